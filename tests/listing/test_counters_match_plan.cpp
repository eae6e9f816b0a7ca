// What every listing window shows once its filter has ended is what "Backup
// Files >>" then burns and sets aside: the oversized list and its count,
// "Total Backup Files", "Total Backup Files (MB)" and "Minimum disks
// Required". The set has files that fit an empty disc alone but not beside
// the lists every disc of the set carries, so only the set's own rule tells
// them apart; each window (full, incremental and encrypted, manual and
// unattended) lists it on a small scripted disc.

#include "encrypted/EncryptedFixture.h"

#include "engine/DiscRoom.h"
#include "engine/ListingRules.h"
#include "base/BackupKind.h"
#include "support/PlannedDisc.h"

#include <QSet>

namespace {

// A small disc that gives the files of a set 2,400,000 bytes (26 MB with the
// disc tools of a plain build, and the 2 MB the installation's empty runtime
// folder keeps on every disc), so a few files of megabytes fill it.
constexpr qint64 kDiscRoom = 2400000;

struct WindowCase {
    const char* form;
    kinds::Family family;
    int mode;
    bool unattended;
    const char* kindText;
};

void PrintTo(const WindowCase& c, std::ostream* os)
{
    *os << c.form;
}

const WindowCase kWindows[] = {
    {"Filelisting", kinds::Family::Full, 2, false, "FullBackup Manual"},
    {"FilelistingAuto", kinds::Family::Full, 3, true, "FullBackup Auto"},
    {"Incremental", kinds::Family::Incremental, 7, false, "Incremental Manual"},
    {"IncrementalAuto", kinds::Family::Incremental, 8, true, "Incremental Backup Auto"},
    {"FilelistingMANEncrypt", kinds::Family::Encrypted, 20, false, "ENCRYPT Backup Manual"},
    {"FilelistingAutoEncrypt", kinds::Family::Encrypted, 21, true, "ENCRYPT Backup Auto"},
};

} // namespace

class CountersMatchPlan : public EncryptedTest, public ::testing::WithParamInterface<WindowCase> {
protected:
    void SetUp() override
    {
        EncryptedTest::SetUp();
        // The hand-over of every kind, not only the encrypted ones.
        forms::registerForm(QStringLiteral("WriteFiles"), [this] { return new WriterStandIn(&writerFired); });
    }
    void TearDown() override
    {
        ScriptedBurner::uninstall();
        EncryptedTest::TearDown();
    }

    // A file of that size (sparse), written after the day of the last full
    // set, so the incremental windows take it too.
    void changed(const QString& rel, qint64 size)
    {
        const QString p = makeFile(rel, size <= 4096 ? QByteArray(int(size), 'c') : QByteArray());
        if (size > 4096) {
            ASSERT_EQ(::truncate(QFile::encodeName(p).constData(), size), 0);
        }
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime(m_reference.addDays(1), QTime(12, 0)), QFileDevice::FileModificationTime));
    }

    QStringList oversizedNames(ListingWindow* w)
    {
        QStringList out;
        const QAbstractItemModel* m = w->oversizedList();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, 0).data().toString();
        return out;
    }
    qint64 extensionRowFiles(ListingWindow* w)
    {
        auto* list = child<QTreeWidget>(w, "list1");
        qint64 n = 0;
        for (int i = 0; list && i < list->topLevelItemCount(); ++i)
            n += list->topLevelItem(i)->text(3).toLongLong();
        return n;
    }

    QDate m_reference = QDate::currentDate().addDays(10);
};

TEST_P(CountersMatchPlan, AfterTheFilterTheCountersAreWhatTheGroupingBurnsAndSetsAside)
{
    const WindowCase& wc = GetParam();
    const kinds::FamilySpec& kind = kinds::family(wc.family);
    RunContext& c = ctx();
    c.BackupMode = wc.mode;
    c.BackupFamily = wc.family;
    c.UnattendedRun = wc.unattended ? 1 : 0;
    c.StartMode.clear();
    c.BackupKindText = QString::fromLatin1(wc.kindText);
    // The complete full set the incremental windows count changes from.
    const QString day = m_reference.toString(QStringLiteral("dd/MM/yyyy"));
    ASSERT_TRUE(ACCDATA::WriteStateRow(QStringLiteral("CDWRITE"), {{QStringLiteral("CDNUM"), 1},
                                                                 {QStringLiteral("CURRENTCD"), 0},
                                                                 {QStringLiteral("dateoflist"), day},
                                                                 {QStringLiteral("numcd"), QStringLiteral("0/1")}}));
    c.FullState.dateoflist = day;
    const qint64 disc = support::discBlocksGiving(kDiscRoom);
    ScriptedBurner::install([disc](ScriptedBurner* b) {
        b->medium.total = disc;
        b->medium.free = disc;
        b->medium.writable = true;
        b->medium.erasable = true;
        b->script.blank = b->medium;
    });

    // 150 documents of long names in a folder of a long name: the set's
    // list, which every disc carries, takes some 20 blocks.
    const QString docs = QStringLiteral("Docs/") + QString(100, QLatin1Char('d'));
    for (int i = 0; i < 150; ++i)
        changed(docs + QLatin1Char('/') + QString(120, QLatin1Char('n')) + QString::number(1000 + i)
                    + QStringLiteral(".doc"),
                100);
    // Photographs, sized by what each takes on an empty disc of this kind.
    const QString photos = QStringLiteral("C:\\Photos\\");
    discplan::DiscRoom room = discplan::DiscRoom::forDisc(wc.family, disc, ctx().DataFolder);
    ASSERT_GT(room.emptyRoom(), 2000000);
    auto fits = [&](const QString& name, qint64 size) { return !room.tooLarge(room.file(name, size, photos, u"jpg")); };
    qint64 lo = 0, hi = room.emptyRoom();
    while (hi - lo > 1) {
        const qint64 mid = (lo + hi) / 2;
        (fits(QStringLiteral("band1.jpg"), mid) ? lo : hi) = mid;
    }
    const qint64 fitsEmpty = lo; // the largest picture that fits an empty disc alone
    // Too large for an empty disc: the filter has always set it aside.
    changed(QStringLiteral("Photos/whole.jpg"), fitsEmpty + 3 * 2048);
    // In the band of the set's lists: each fits an empty disc alone, none
    // beside the lists.
    for (const char* n : {"band1.jpg", "band2.jpg"})
        ASSERT_TRUE(fits(QString::fromLatin1(n), fitsEmpty - 2048));
    changed(QStringLiteral("Photos/band1.jpg"), fitsEmpty);
    changed(QStringLiteral("Photos/band2.jpg"), fitsEmpty - 2048);
    // Two that fit, though not together: a disc each, the documents beside
    // the first.
    const qint64 kept = fitsEmpty * 55 / 100;
    changed(QStringLiteral("Photos/keep1.jpg"), kept);
    changed(QStringLiteral("Photos/keep2.jpg"), kept + 1);

    auto* w = forms::load<ListingWindow>(QString::fromLatin1(wc.form));
    ASSERT_TRUE(w);
    QStringList oversized;
    QString count, files, mb, discs;
    qint64 rowFiles = -1;
    auto readCounters = [&] {
        oversized = oversizedNames(w);
        count = text(w, "Label28");
        files = text(w, "Label34");
        mb = text(w, "Label6");
        discs = text(w, "Label10");
        rowFiles = extensionRowFiles(w);
    };
    if (wc.unattended) {
        // It presses "Backup Files >>" itself; the counters stay as the
        // filter left them.
        ASSERT_TRUE(waitUntil([&] { return !writerFired.isEmpty(); }, 60000));
        readCounters();
    } else {
        w->request(QString::fromLatin1(wc.family == kinds::Family::Encrypted ? "CloseInsertDisk"
                                                                              : "TakeOverFromInsertDisk"))
            ->arm(100);
        ASSERT_TRUE(waitUntil([&] { return enabled(w, "Command1"); }));
        click(w, "Command1");
        ASSERT_TRUE(waitUntil([&] { return enabled(w, "Command7"); }, 60000));
        readCounters();
        click(w, "Command7");
        ASSERT_TRUE(waitUntil([&] { return !writerFired.isEmpty(); }, 60000));
    }

    // What the grouping burns: the set's list, one line a file.
    const QVector<QStringList> set = listfile::readAllLines(bin(kind.setList));
    qint64 setBytes = 0;
    QSet<QString> burnt;
    for (const QStringList& l : set) {
        setBytes += l.value(1).toLongLong();
        burnt.insert(l.value(0));
    }
    EXPECT_TRUE(burnt.contains(QStringLiteral("keep1.jpg")));
    EXPECT_TRUE(burnt.contains(QStringLiteral("keep2.jpg")));
    EXPECT_EQ(files, QString::number(set.size()));
    EXPECT_EQ(rowFiles, set.size());
    EXPECT_EQ(mb, discplan::selectedMBText(setBytes));
    const ACCDATA::StateRow row = ACCDATA::ReadStateRow(kind.stateTable);
    EXPECT_EQ(row.CDNUM, 2);
    EXPECT_EQ(discs, QString::number(row.CDNUM));

    // What it sets aside: the list of the files set aside, as the window
    // listed them.
    QStringList aside;
    for (const QStringList& l : listfile::readAllLines(bin(kind.oversizedList)))
        aside << l.value(1);
    EXPECT_EQ(QSet<QString>(aside.cbegin(), aside.cend()),
              (QSet<QString>{QStringLiteral("whole.jpg"), QStringLiteral("band1.jpg"), QStringLiteral("band2.jpg")}));
    EXPECT_EQ(oversized, aside);
    EXPECT_EQ(count, QString::number(aside.size()));
}

INSTANTIATE_TEST_SUITE_P(EveryListingWindow, CountersMatchPlan, ::testing::ValuesIn(kWindows),
                         [](const ::testing::TestParamInfo<WindowCase>& i) { return std::string(i.param.form); });
