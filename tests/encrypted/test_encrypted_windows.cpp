// The two encrypted-backup windows on a virtual or scripted drive: the load
// step, detection without erase, the selection limits, the encryption pass
// with its failures, the room check, the key check and the grouping into
// the encrypted-backup lists.

#include "EncryptedFixture.h"

#include "engine/DiscRoom.h"
#include "engine/WorkTree.h"
#include "listing/ExtensionCatalogue.h"
#include "base/ListFile.h"
#include "engine/ListingRules.h"
#include "platform/Drives.h"
#include "platform/Paths.h"
#include "engine/DiscComposer.h"
#include "shell/ShellHelpers.h"
#include "support/FileSizeLimit.h"
#include "support/PlannedDisc.h"

#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStorageInfo>
#include <sys/stat.h>

namespace {

const QString kDate = QStringLiteral("05/03/2009");

QStringList record(const QString& name, qint64 size, const QString& folder, const QString& suffix)
{
    return {name, QString::number(size), folder, suffix, kDate};
}

} // namespace

TEST_F(EncryptedTest, LoadEmptiesTheWorkTreeAndTheEncryptedListsAndShowsTheFreeSpace)
{
    // A work tree left behind, under another spelling of its name.
    makeFile(QStringLiteral("../program/bin/encode/doc/Old/stale.doc.dec"), "old");
    for (const char* f : {"EFULLLIST.csv", "Ebackuplist2.csv", "elargelist.csv", "ErrorEncrypt.csv", "errorlist3.csv"})
        makeFile(QStringLiteral("../program/bin/") + QLatin1String(f), "old");
    makeFile(QStringLiteral("../program/bin/Fulllist.csv"), "another kind's");

    EncryptedListing* w = openManual();
    ASSERT_TRUE(w);
    EXPECT_TRUE(busymarker::isSet());
    EXPECT_TRUE(QFileInfo(encode()).isDir());
    EXPECT_TRUE(workTreeFiles().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(bin(QStringLiteral("encode"))));
    QStringList left = QDir(binDir()).entryList({QStringLiteral("*.csv")}, QDir::Files);
    EXPECT_EQ(left, QStringList{QStringLiteral("Fulllist.csv")});
    // The free bytes of the data folder's file system, grouped by thousands.
    const QString shown = text(w, "Label56");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[1-9][0-9]{0,2}(,[0-9]{3})*$")).match(shown).hasMatch())
        << shown.toStdString();
    // Detection ran from the load: a blank DVD-R is ready to list.
    EXPECT_EQ(text(w, "Label16"), QStringLiteral("DVD Detected"));
    EXPECT_TRUE(enabled(w, "Command1"));
    EXPECT_TRUE(enabled(w, "Command2"));
    EXPECT_EQ(child<QPushButton>(w, "Command7")->text(), QStringLiteral("Encrypt && Backup Files >>"));
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(EncryptedTest, ManualRunEnciphersEveryFileAndWritesTheListsLargestFirst)
{
    const QByteArray report = pattern(1, 5000), notes = pattern(2, 300), photo = pattern(3, 7000);
    file(QStringLiteral("Docs/report.doc"), report);
    file(QStringLiteral("Docs/Deep/A/B/notes.txt"), notes);
    file(QStringLiteral("photo.JPG"), photo);
    sized(QStringLiteral("Docs/big.pdf"), 2000000000LL); // the encrypted limit
    file(QStringLiteral("Docs/data.csv"), "not selected");
    ASSERT_TRUE(ACCDATA::WriteStateRow(QStringLiteral("CDWRITEENC"), {{QStringLiteral("FAULT"), QStringLiteral("TRUE")}}));

    EncryptedListing* w = openManual();
    ASSERT_TRUE(w);
    listFiles(w);
    EXPECT_EQ(w->selectedFileCount(), 3);
    EXPECT_EQ(w->oversizedCount(), 1);
    click(w, "Command7");
    ASSERT_TRUE(waitUntil([&] { return !writerFired.isEmpty(); }, 30000)) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(writerFired, QStringList{QStringLiteral("StartBurnFromEncryptManual")});
    EXPECT_TRUE(boxes.shown.isEmpty());

    // What the "Encrypting Files" panel showed last.
    EXPECT_EQ(passText(w, "Label33"), QStringLiteral("3"));
    EXPECT_EQ(passText(w, "Label45"), QStringLiteral("3"));
    EXPECT_EQ(passText(w, "Label47"), QStringLiteral("0"));

    // The lists: largest first, the set's list with the disc, the file left
    // out, no failures.
    const QVector<QStringList> disc1 = {record(QStringLiteral("photo.JPG"), 7000, QStringLiteral("C:\\"), QStringLiteral("jpg")),
                                        record(QStringLiteral("report.doc"), 5000, QStringLiteral("C:\\Docs\\"), QStringLiteral("doc")),
                                        record(QStringLiteral("notes.txt"), 300, QStringLiteral("C:\\Docs\\Deep\\A\\B\\"), QStringLiteral("txt"))};
    EXPECT_EQ(lines(QStringLiteral("Ebackuplist1.csv")), disc1);
    QVector<QStringList> set = disc1;
    for (QStringList& l : set)
        l << QStringLiteral("Disk 1");
    EXPECT_EQ(lines(QStringLiteral("EFulllist.csv")), set);
    EXPECT_EQ(lines(QStringLiteral("elargelist.csv")),
              (QVector<QStringList>{{QStringLiteral("Oversized File for Disk"), QStringLiteral("big.pdf"),
                                     QStringLiteral("2000000000"), QStringLiteral("C:\\Docs\\")}}));
    EXPECT_FALSE(QFileInfo::exists(bin(QStringLiteral("ErrorEncrypt.csv"))));
    EXPECT_FALSE(QFileInfo::exists(bin(QStringLiteral("Ebackuplist2.csv"))));
    const ACCDATA::StateRow row = ACCDATA::ReadStateRow(QStringLiteral("CDWRITEENC"));
    EXPECT_EQ(row.CDNUM, 1);
    EXPECT_EQ(row.CURRENTCD, 1);
    EXPECT_EQ(row.numcd, QStringLiteral("1/1"));
    EXPECT_TRUE(dayOfThisTest(row.dateoflist)) << row.dateoflist.toStdString();
    EXPECT_EQ(ctx().DiscCount, 1);
    EXPECT_EQ(ctx().CurrentDisc, 1);

    // The work tree: one copy per file under its extension, drive and folder,
    // each the cipher buffer of the file under the file key; the tree says
    // it is of that layout.
    EXPECT_TRUE(placerule::isMarkedWorkTree(encode()));
    EXPECT_EQ(workTreeFiles(), (QStringList{QStringLiteral("doc/C/Docs/report.doc.dec"), QStringLiteral("jpg/C/photo.JPG.dec"),
                                            QStringLiteral("txt/C/Docs/Deep/A/B/notes.txt.dec")}));
    EXPECT_EQ(decipher(encode(QStringLiteral("doc/C/Docs/report.doc.dec")), fileKey), report);
    EXPECT_EQ(decipher(encode(QStringLiteral("txt/C/Docs/Deep/A/B/notes.txt.dec")), fileKey), notes);
    EXPECT_EQ(decipher(encode(QStringLiteral("jpg/C/photo.JPG.dec")), fileKey), photo);
    EXPECT_EQ(QFileInfo(encode(QStringLiteral("jpg/C/photo.JPG.dec"))).size(), cipher::encypher::bufferLength(7000));
}

// "Overall Progress" and "Bytes Completed" count the whole run: they only
// grow, file after file, and end full at the cipher buffers of every file.
TEST_F(EncryptedTest, TheOverallBarAndTheBytesCountEveryFileOfTheRun)
{
    const qint64 sizes[] = {3000000, 700000, 1500000, 90000, 2500, 1200000};
    qint64 run = 0;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        sized(QStringLiteral("Docs/part%1.doc").arg(i), sizes[i]);
        run += cipher::encypher::bufferLength(sizes[i]);
    }
    // Several files at once: the window is told of them in list order.
    EncryptedListing::setPassWorkers(3);
    EncryptedListing* w = openManual();
    ASSERT_TRUE(w);
    listFiles(w);
    ASSERT_EQ(w->selectedFileCount(), qint64(std::size(sizes)));
    auto* bar = child<QProgressBar>(w, "Progress");
    ASSERT_TRUE(bar);
    int lowered = 0;
    int last = 0;
    QObject::connect(bar, &QProgressBar::valueChanged, w, [&](int v) {
        if (v < last)
            ++lowered;
        last = v;
    });
    qint64 lastBytes = 0;
    int bytesLowered = 0;
    click(w, "Command7");
    ASSERT_TRUE(waitUntil(
        [&] {
            const qint64 b = passText(w, "Label15").toLongLong();
            if (b < lastBytes)
                ++bytesLowered;
            lastBytes = b;
            return !writerFired.isEmpty();
        },
        60000));
    EXPECT_EQ(passText(w, "Label45"), QString::number(std::size(sizes)));
    EXPECT_EQ(lowered, 0);
    EXPECT_EQ(bytesLowered, 0);
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(passText(w, "Label15"), QString::number(run));
}

TEST_F(EncryptedTest, AFileMadeUnreadableMidRunIsRecordedUnmarkedAndLeftOut)
{
    if (!continueAsUnprivileged())
        return;
    // One file at a time, a long first file: the third becomes unreadable
    // while the first is enciphered.
    EncryptedListing::setPassWorkers(1);
    sized(QStringLiteral("Big/first.doc"), 200000000);
    const QString secret = file(QStringLiteral("Private/secret.txt"), pattern(5, 4000));
    const QByteArray later = pattern(6, 1234);
    file(QStringLiteral("later.pdf"), later);

    EncryptedListing* w = openManual();
    ASSERT_TRUE(w);
    listFiles(w);
    ASSERT_EQ(w->exList()->count(), 3);
    qint64 secretRow = -1;
    for (qint64 i = 0; i < w->exList()->count(); ++i) {
        if (w->exList()->cellText(i, 0) == QStringLiteral("secret.txt"))
            secretRow = i;
    }
    ASSERT_GE(secretRow, 1);
    EXPECT_EQ(w->exList()->cellText(0, 0), QStringLiteral("first.doc"));
    click(w, "Command7");
    ASSERT_TRUE(waitUntil([&] { return passText(w, "Label32") == QStringLiteral("first.doc"); }, 10000));
    ASSERT_TRUE(w->passRunning());
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0), 0);
    bool markedWhenFailed = true;
    ASSERT_TRUE(waitUntil(
        [&] {
            if (passText(w, "Label47") != QStringLiteral("1"))
                return false;
            markedWhenFailed = w->isMarked(secretRow);
            return true;
        },
        60000));
    EXPECT_FALSE(markedWhenFailed);
    ASSERT_TRUE(waitUntil([&] { return !writerFired.isEmpty(); }, 30000)) << logRows().size();
    ::chmod(QFile::encodeName(secret).constData(), 0644);

    EXPECT_EQ(passText(w, "Label45"), QStringLiteral("2"));
    EXPECT_EQ(passText(w, "Label47"), QStringLiteral("1"));
    EXPECT_EQ(lines(QStringLiteral("ErrorEncrypt.csv")),
              (QVector<QStringList>{{QStringLiteral("secret.txt"), QStringLiteral("4000"), QStringLiteral("C:\\Private\\"),
                                     QStringLiteral("txt"), kDate, QStringLiteral("Failed to Encrypt")}}));
    EXPECT_EQ(names(QStringLiteral("Ebackuplist1.csv")),
              (QStringList{QStringLiteral("first.doc"), QStringLiteral("later.pdf")}));
    EXPECT_EQ(names(QStringLiteral("EFulllist.csv")), (QStringList{QStringLiteral("first.doc"), QStringLiteral("later.pdf")}));
    EXPECT_EQ(workTreeFiles(), (QStringList{QStringLiteral("doc/C/Big/first.doc.dec"), QStringLiteral("pdf/C/later.pdf.dec")}));
    EXPECT_EQ(decipher(encode(QStringLiteral("pdf/C/later.pdf.dec")), fileKey), later);
    // The list keeps its field; the event log says why.
    EXPECT_EQ(loggedCount(QStringLiteral("Failed to Encrypt C:\\Private\\secret.txt - Permission denied")), 1);
}

TEST_F(EncryptedTest, CopiesTheDataFolderCannotHoldAreLoggedWithTheSystemsReason)
{
    // Two files whose copies cannot grow past the limit (a file-size limit
    // stands in for a full disc), one that fits.
    const QByteArray small = pattern(7, 3000);
    file(QStringLiteral("Docs/small.txt"), small);
    file(QStringLiteral("Docs/large.doc"), pattern(8, 600000));
    file(QStringLiteral("Docs/Sub/larger.pdf"), pattern(9, 900000));
    EncryptedListing* w = openManual();
    ASSERT_TRUE(w);
    listFiles(w);
    ASSERT_EQ(w->selectedFileCount(), 3);
    {
        FileSizeLimit limit(200000);
        ASSERT_TRUE(limit.ok());
        click(w, "Command7");
        ASSERT_TRUE(waitUntil([&] { return !writerFired.isEmpty(); }, 30000))
            << boxes.texts().join(QLatin1Char('|')).toStdString();
    }
    EXPECT_EQ(passText(w, "Label45"), QStringLiteral("1"));
    EXPECT_EQ(passText(w, "Label47"), QStringLiteral("2"));
    // The list's field stays as it is.
    for (const QStringList& l : lines(QStringLiteral("ErrorEncrypt.csv")))
        EXPECT_EQ(l.value(5), QStringLiteral("Failed to Encrypt")) << l.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(lines(QStringLiteral("ErrorEncrypt.csv")).size(), 2);
    // One row for the cause, with how many files it took and the first.
    int rows = 0;
    for (const QStringList& r : logRows()) {
        if (!r.value(6).startsWith(QLatin1String("Failed to Encrypt")))
            continue;
        ++rows;
        EXPECT_EQ(r.value(6), QStringLiteral("Failed to Encrypt 2 files, the first C:\\Docs\\%1 - File too large")
                                  .arg(r.value(6).contains(QLatin1String("larger.pdf")) ? QStringLiteral("Sub\\larger.pdf")
                                                                                         : QStringLiteral("large.doc")));
        EXPECT_EQ(r.value(2), QStringLiteral("ENCRYPT Backup Manual"));
    }
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(names(QStringLiteral("Ebackuplist1.csv")), QStringList{QStringLiteral("small.txt")});
    EXPECT_EQ(workTreeFiles(), QStringList{QStringLiteral("txt/C/Docs/small.txt.dec")});
    EXPECT_EQ(decipher(encode(QStringLiteral("txt/C/Docs/small.txt.dec")), fileKey), small);
}

// The grouping examples: each case's files (size as a share of what a disc
// of the set gives its files, and whether the file is gone when the pass
// comes) on a scripted disc of 12,000 blocks.
struct GroupingCase {
    const char* title;
    QVector<QPair<QString, double>> files;
    QStringList goneBeforePass;
    QVector<QStringList> discs; // names per disc; names of equal size in any order
};

class EncryptedGrouping : public EncryptedTest, public ::testing::WithParamInterface<GroupingCase> {};

TEST_P(EncryptedGrouping, FillsDiscsLargestFirstWithTheFilesThatWereEnciphered)
{
    const GroupingCase& c = GetParam();
    // A small disc that gives the files 2,400,000 bytes (26 MB with the disc
    // tools of a plain build: 6 MB of usable capacity, 2 of them the room the
    // installation's (empty) runtime folder keeps on every disc).
    const qint64 kBlocks = support::discBlocksGiving(2400000);
    ScriptedBurner::install([kBlocks](ScriptedBurner* b) {
        b->medium.total = kBlocks;
        b->medium.free = kBlocks;
    });
    // What each disc gives the files: the room of an empty disc less the
    // set's list, which every disc carries (a few bytes either way do not
    // change the cases).
    discplan::DiscRoom rule = discplan::DiscRoom::forDisc(kinds::Family::Encrypted, kBlocks, ctx().DataFolder);
    qint64 setList = 0;
    for (const auto& f : c.files)
        setList += rule.file(f.first, 9999999, u"C:\\G\\", u"doc").setLine + 1;
    const qint64 room = rule.emptyRoom() - discplan::discroom::inBlocks(setList);
    ASSERT_GT(room, 1000000);
    QMap<QString, qint64> sizeOf;
    QMap<QString, QString> pathOf;
    quint32 seed = 1;
    for (const auto& f : c.files) {
        sizeOf[f.first] = qint64(f.second * double(room));
        pathOf[f.first] = file(QStringLiteral("G/") + f.first, pattern(seed++, int(sizeOf[f.first])));
    }
    EncryptedListing* w = openManual();
    ASSERT_TRUE(w);
    EXPECT_EQ(text(w, "Label22"), discplan::mbText(kBlocks)); // the disc in the drive, in MB
    listFiles(w);
    for (const QString& gone : c.goneBeforePass)
        ASSERT_TRUE(QFile::remove(pathOf[gone]));
    click(w, "Command7");
    ASSERT_TRUE(waitUntil([&] { return !writerFired.isEmpty(); }, 30000)) << logRows().size();

    const int n = int(c.discs.size());
    QStringList inOrder;
    for (int d = 1; d <= n + 1; ++d) {
        const QString list = QStringLiteral("Ebackuplist%1.csv").arg(d);
        if (d == n + 1) {
            EXPECT_FALSE(QFileInfo::exists(bin(list)));
            break;
        }
        const QStringList got = names(list);
        inOrder += got;
        // Sizes never grow along a disc's list; the names are the case's.
        for (int k = 1; k < got.size(); ++k)
            EXPECT_GE(sizeOf[got[k - 1]], sizeOf[got[k]]) << list.toStdString();
        QStringList a = got, b = c.discs[d - 1];
        a.sort();
        b.sort();
        EXPECT_EQ(a, b) << list.toStdString();
        qint64 total = 0;
        for (const QString& f : got)
            total += sizeOf[f];
        EXPECT_LT(total, room) << list.toStdString();
    }
    // The set's list: disc 1's lines, then disc 2's, each with its disc.
    QVector<QStringList> set = lines(QStringLiteral("EFulllist.csv"));
    ASSERT_EQ(set.size(), inOrder.size());
    int k = 0;
    for (int d = 1; d <= n; ++d) {
        for (int i = 0; i < c.discs[d - 1].size(); ++i, ++k) {
            EXPECT_EQ(set[k].value(0), inOrder[k]);
            EXPECT_EQ(set[k].value(5), QStringLiteral("Disk %1").arg(d));
        }
    }
    const ACCDATA::StateRow row = ACCDATA::ReadStateRow(QStringLiteral("CDWRITEENC"));
    EXPECT_EQ(row.CDNUM, n);
    EXPECT_EQ(row.CURRENTCD, n);
    EXPECT_EQ(row.numcd, QStringLiteral("%1/%1").arg(n));
    QStringList failed;
    if (!c.goneBeforePass.isEmpty())
        for (const QStringList& l : lines(QStringLiteral("ErrorEncrypt.csv")))
            failed << l.value(0);
    EXPECT_EQ(failed, c.goneBeforePass);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, EncryptedGrouping,
    ::testing::Values(
        // 3, 2, 2 and 1 units on discs of 4.5 units: 3 and 1, then 2 and 2.
        GroupingCase{"ThreeTwoTwoOne",
                     {{QStringLiteral("b2.doc"), 2 / 4.5}, {QStringLiteral("d1.doc"), 1 / 4.5},
                      {QStringLiteral("a3.doc"), 3 / 4.5}, {QStringLiteral("c2.doc"), 2 / 4.5}},
                     {},
                     {{QStringLiteral("a3.doc"), QStringLiteral("d1.doc")}, {QStringLiteral("b2.doc"), QStringLiteral("c2.doc")}}},
        // A file larger than the space left waits for the next disc; a
        // smaller one behind it still goes on. (Whether a file exactly as
        // large waits is the grouping rule's, tested with it.)
        GroupingCase{"TooLargeForWhatIsLeftWaits",
                     {{QStringLiteral("x.doc"), 0.6}, {QStringLiteral("y.doc"), 0.4}, {QStringLiteral("z.doc"), 0.3}},
                     {},
                     {{QStringLiteral("x.doc"), QStringLiteral("z.doc")}, {QStringLiteral("y.doc")}}},
        // A file that failed in the pass, last after the sort, is dropped.
        GroupingCase{"FailedLastRowDropped",
                     {{QStringLiteral("p.doc"), 0.5}, {QStringLiteral("q.doc"), 0.25}, {QStringLiteral("gone.doc"), 0.00001}},
                     {QStringLiteral("gone.doc")},
                     {{QStringLiteral("p.doc"), QStringLiteral("q.doc")}}}),
    [](const ::testing::TestParamInfo<GroupingCase>& i) { return std::string(i.param.title); });

TEST_F(EncryptedTest, SelectionLimitIsTwoBillionBytesOrTheRoomOfAnEmptyDisc)
{
    // On a CD the room decides: the largest file whose enciphered copy, with
    // its records, lines and folder, fits an empty disc beside the set's own
    // lists (here its one line), and one byte more.
    const qint64 cd = burner::capacityBlocks(burner::MediumKind::CdR);
    discplan::DiscRoom room = discplan::DiscRoom::forDisc(kinds::Family::Encrypted, cd, ctx().DataFolder);
    auto setAside = [&room](qint64 size) {
        return discplan::setAside(room, {room.file(u"f.doc", size, u"C:\\", u"doc")},
                                 {discplan::DiscRoom::oversizedLine(u"f.doc", size, u"C:\\")}, 0, 0, 1)
                   .aside[0]
            != 0;
    };
    qint64 fits = 0, over = room.emptyRoom();
    while (fits + 1 < over) {
        const qint64 mid = (fits + over) / 2;
        (setAside(mid) ? over : fits) = mid;
    }
    // A file alone on an empty disc would leave it no room for that line.
    EXPECT_FALSE(room.tooLarge(room.file(u"f.doc", fits + 1, u"C:\\", u"doc")));
    // Less than the usable capacity by what every disc carries besides.
    EXPECT_LT(over, discplan::capacityBytes(cd));
    struct Case {
        burner::MediumKind medium;
        qint64 size;
        bool oversized;
    } cases[] = {{burner::MediumKind::DvdR, 2000000000LL, true},
                 {burner::MediumKind::DvdR, 1999999999LL, false},
                 {burner::MediumKind::CdR, over, true},
                 {burner::MediumKind::CdR, fits, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        forms::unloadAll();
        settle();
        useDrive(c.medium);
        ASSERT_TRUE(burner::VirtualDrives::insertBlank(QStringLiteral("Listing Test Drive"), c.medium));
        QDir(homeDir()).removeRecursively();
        QDir().mkpath(homeDir());
        sized(QStringLiteral("f.doc"), c.size);
        EncryptedListing* w = openManual();
        ASSERT_TRUE(w);
        listFiles(w);
        EXPECT_EQ(w->oversizedCount(), c.oversized ? 1 : 0);
        EXPECT_EQ(w->selectedFileCount(), c.oversized ? 0 : 1);
    }
}

// Enciphered copies take their cipher buffer: 2,037 bytes become 2,056,
// two blocks on the disc, under their names with ".dec". A set of such files,
// each in two folders of its own, grouped onto small discs: every disc is
// composed as the writer composes an encrypted disc and burnt onto a blank
// of that size.
TEST_F(EncryptedTest, EveryDiscOfASetOfEncipheredCopiesIsBurntWithinItsCapacity)
{
    const QString drive = QStringLiteral("Listing Test Drive");
    // A disc that gives the files 4,400,000 bytes (28 MB with the disc tools
    // of a plain build).
    const qint64 kBlocks = support::discBlocksGiving(4400000);
    auto blank = [&] { support::insertSmallBlank(drive, kBlocks); };
    for (int i = 0; i < 2600; ++i)
        file(QStringLiteral("Mail/m%1/att/note.doc").arg(i, 5, 10, QLatin1Char('0')), QByteArray(2037, 'e'));
    ASSERT_NO_FATAL_FAILURE(blank());
    EncryptedListing* w = openManual();
    ASSERT_TRUE(w);
    listFiles(w);
    ASSERT_EQ(w->selectedFileCount(), 2600);
    click(w, "Command7");
    ASSERT_TRUE(waitUntil([&] { return !writerFired.isEmpty(); }, 60000)) << logRows().size();
    const int discs = ctx().DiscCount;
    ASSERT_GE(discs, 3);
    forms::unloadAll();
    settle();

    ctx().BackupMode = 20;
    for (int n = discs; n >= 1; --n) {
        ASSERT_NO_FATAL_FAILURE(blank());
        const support::PlannedDiscResult r = support::burnPlannedDisc(drive, n, discs, kBlocks);
        EXPECT_EQ(r.problems, 0);
        EXPECT_EQ(r.filesAdded, r.rowsCounted);
    }
}

TEST_F(EncryptedTest, DetectionNeverErasesAndAsksForAWritableDisc)
{
    ScriptedBurner::install([](ScriptedBurner* b) {
        b->medium.writable = false;
        b->medium.erasable = true; // a rewritable disc that is not writable
    });
    EncryptedListing* w = openManual();
    ASSERT_TRUE(w);
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Insert a Writable Disk")});
    EXPECT_FALSE(enabled(w, "Command1"));
    EXPECT_TRUE(enabled(w, "Command3"));
    const QString calls = ScriptedBurner::last()->calls.join(QLatin1Char(' '));
    EXPECT_FALSE(calls.contains(QStringLiteral("EraseDisc"))) << calls.toStdString();
    EXPECT_FALSE(calls.contains(QStringLiteral("LoadMedium"))) << calls.toStdString();

    // No disc: "Not Detected", the same box.
    ScriptedBurner::last()->medium.total = 0;
    click(w, "Command3");
    EXPECT_EQ(text(w, "Label16"), QStringLiteral("Not Detected"));
    EXPECT_EQ(boxes.texts().size(), 2);
    EXPECT_FALSE(enabled(w, "Command1"));

    // A writable disc: listing may start.
    ScriptedBurner::last()->medium = ScriptedBurner::Medium();
    click(w, "Command3");
    EXPECT_EQ(boxes.texts().size(), 2);
    EXPECT_TRUE(enabled(w, "Command1"));
    EXPECT_TRUE(enabled(w, "Command2"));
}

// The room check looks at the work tree's file system when the command is
// pressed, against the enciphered sizes; the figure shown at load plays no
// part. The selection is made larger than the free space with holes.
class EncryptedRoom : public EncryptedTest, public ::testing::WithParamInterface<bool> {};

TEST_P(EncryptedRoom, TooLittleFreeSpaceEnciphersNothing)
{
    const bool auto_ = GetParam();
    ScriptedBurner::install([](ScriptedBurner* b) {
        b->medium.total = 12219392; // a Blu-ray disc
        b->medium.free = 12219392;
    });
    EncryptedListing::setPassWorkers(1);
    constexpr qint64 kSize = 1999999000LL;
    const qint64 free = QStorageInfo(tmpPath(QString())).bytesAvailable();
    const qint64 count = free / kSize + 3;
    for (qint64 i = 0; i < count; ++i)
        sized(QStringLiteral("Huge/h%1.doc").arg(i), kSize);
    const QString required = discplan::selectedMBText(count * cipher::encypher::bufferLength(kSize));

    QPointer<EncryptedListing> w;
    if (auto_) {
        unattended(21, QStringLiteral("ENCRYPT"));
        w = forms::load<EncryptedListing>(QStringLiteral("FilelistingAutoEncrypt"));
        ASSERT_TRUE(w);
        ASSERT_TRUE(waitUntil([&] { return forms::isLoaded(QStringLiteral("Faulty")) || w->passRunning(); }, 30000));
    } else {
        w = openManual();
        ASSERT_TRUE(w);
        listFiles(w);
        // Whatever the labels say.
        child<QLabel>(w, "Label56")->setText(QStringLiteral("999,999,999,999,999"));
        child<QLabel>(w, "Label6")->setText(QStringLiteral("0"));
        click(w, "Command7");
    }
    if (w && w->passRunning()) {
        forms::unloadAll(); // it would fill the file system
        FAIL() << "the pass started";
    }
    EXPECT_TRUE(workTreeFiles().isEmpty());
    EXPECT_TRUE(writerFired.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(bin(QStringLiteral("EFulllist.csv"))));
    if (auto_) {
        // Nobody can make room: logged, the failure shown, the run ended.
        QString row;
        for (const QStringList& r : logRows())
            if (r.value(6).contains(QStringLiteral("Insufficient Disk Space to Encrypt Files.")))
                row = r.value(6);
        EXPECT_TRUE(row.startsWith(QStringLiteral("Encrypted Backup - Insufficient Disk Space to Encrypt Files. Diskspace = ")))
            << row.toStdString();
        EXPECT_TRUE(row.endsWith(QStringLiteral(", Required =  ") + required)) << row.toStdString();
        EXPECT_TRUE(requests::armLog().contains(QStringLiteral("Menu.FinishBackupRun 5000")));
        EXPECT_EQ(ctx().BusyFlag, 0);
        EXPECT_TRUE(boxes.shown.isEmpty());
    } else {
        ASSERT_EQ(boxes.texts().size(), 1);
        const QString box = boxes.texts().first();
        EXPECT_TRUE(box.startsWith(QStringLiteral("Insufficient Disk Space to Encrypt Files.\n\nDiskspace = ")))
            << box.toStdString();
        EXPECT_TRUE(box.endsWith(QStringLiteral("\nRequired =  ") + required)) << box.toStdString();
        const qint64 shownFree = box.section(QLatin1Char('\n'), 2, 2).mid(12).toLongLong();
        EXPECT_GT(shownFree, 0);
        EXPECT_LT(shownFree, count * kSize);
        // The selection stays; the user may change it or leave.
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(shown(w, "Frame6"));
        EXPECT_FALSE(shown(w, "Frame2"));
        EXPECT_EQ(w->exList()->count(), count);
        EXPECT_TRUE(enabled(w, "Command7"));
        EXPECT_FALSE(forms::isLoaded(QStringLiteral("Faulty")));
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, EncryptedRoom, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Unattended" : "Manual"; });

// Every file fails: no list, no state row, the failure shown and the run
// ended. The copies' folder cannot be made: a file stands in its place.
class EncryptedAllFail : public EncryptedTest, public ::testing::WithParamInterface<bool> {};

TEST_P(EncryptedAllFail, APassInWhichEveryFileFailedWritesNoListAndEndsTheRun)
{
    const bool auto_ = GetParam();
    file(QStringLiteral("a.doc"), pattern(1, 100));
    file(QStringLiteral("Sub/b.doc"), pattern(2, 200));
    const ACCDATA::StateRow before = ACCDATA::ReadStateRow(QStringLiteral("CDWRITEENC"));
    QPointer<EncryptedListing> w;
    if (auto_) {
        unattended(22, QStringLiteral("ENCRYPTSHUT"));
        w = forms::load<EncryptedListing>(QStringLiteral("FilelistingAutoEncrypt"));
    } else {
        w = openManual();
    }
    ASSERT_TRUE(w);
    // After the load made the work tree afresh.
    makeFile(QStringLiteral("../program/bin/ENCODE/doc"), "in the way");
    if (!auto_) {
        listFiles(w);
        click(w, "Command7");
    }
    ASSERT_TRUE(waitUntil([&] { return forms::isLoaded(QStringLiteral("Faulty")); }, 30000));
    QString row;
    for (const QStringList& r : logRows())
        row += r.value(6);
    EXPECT_TRUE(row.contains(QStringLiteral("Encrypted Backup - none of the 2 selected files could be enciphered (C:\\")))
        << row.toStdString();
    EXPECT_TRUE(row.contains(QStringLiteral(".doc: the folder "))) << row.toStdString();
    EXPECT_TRUE(row.endsWith(QStringLiteral("no backup list was written"))) << row.toStdString();
    for (const char* f : {"Ebackuplist1.csv", "EFulllist.csv", "ErrorEncrypt.csv", "elargelist.csv"})
        EXPECT_FALSE(QFileInfo::exists(bin(QLatin1String(f)))) << f;
    EXPECT_FALSE(QFileInfo::exists(encode()));
    const ACCDATA::StateRow after = ACCDATA::ReadStateRow(QStringLiteral("CDWRITEENC"));
    EXPECT_EQ(after.CDNUM, before.CDNUM);
    EXPECT_EQ(after.numcd, before.numcd);
    EXPECT_TRUE(writerFired.isEmpty());
    EXPECT_EQ(ctx().BusyFlag, 0);
    EXPECT_TRUE(requests::armLog().contains(auto_ ? QStringLiteral("Menu.FinishBackupRun 5000")
                                                  : QStringLiteral("Menu.CloseListingRun 100")));
}

INSTANTIATE_TEST_SUITE_P(Windows, EncryptedAllFail, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Unattended" : "Manual"; });

// The data folder holds the copies but not the backup list (a file-size
// limit stands in for the full disc): the run ends without a set, and what
// it made goes with it, so the next run of any kind does not meet the same
// full disc. One extension's copies cannot be made (a file stands where
// their folder goes), so there is an ErrorEncrypt.csv to remove as well.
class EncryptedListNotWritten : public EncryptedTest, public ::testing::WithParamInterface<bool> {};

TEST_P(EncryptedListNotWritten, ARunWhoseListCannotBeWrittenLeavesNoCopiesAndNoErrorList)
{
    const bool auto_ = GetParam();
    for (int i = 0; i < 600; ++i)
        file(QStringLiteral("Docs/a document with a name of some length %1.doc").arg(i), pattern(quint32(i), 500));
    file(QStringLiteral("Docs/notes.txt"), pattern(1000, 300));
    QPointer<EncryptedListing> w;
    if (auto_) {
        unattended(21, QStringLiteral("ENCRYPT"));
        w = forms::load<EncryptedListing>(QStringLiteral("FilelistingAutoEncrypt"));
    } else {
        w = openManual();
    }
    ASSERT_TRUE(w);
    // After the load made the work tree afresh.
    makeFile(QStringLiteral("../program/bin/ENCODE/txt"), "in the way");
    {
        FileSizeLimit limit(32 * 1024);
        ASSERT_TRUE(limit.ok());
        if (!auto_) {
            listFiles(w);
            click(w, "Command7");
        }
        ASSERT_TRUE(waitUntil([&] { return forms::isLoaded(QStringLiteral("Faulty")); }, 60000));
    }
    QStringList failures, texts;
    for (const QStringList& r : logRows()) {
        texts << r.value(6);
        if (r.value(6).contains(QStringLiteral("the backup list could not be written: ")))
            failures << r.value(6);
    }
    // The file that failed was recorded before the list failed.
    EXPECT_EQ(texts.filter(QStringLiteral("Failed to Encrypt C:\\Docs\\notes.txt - ")).size(), 1)
        << texts.join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(failures.size(), 1) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(failures.first().contains(QStringLiteral("Ebackuplist1.csv File too large"))) << failures.first().toStdString();
    for (const char* f : {"Ebackuplist1.csv", "EFulllist.csv", "ErrorEncrypt.csv", "elargelist.csv"})
        EXPECT_FALSE(QFileInfo::exists(bin(QLatin1String(f)))) << f;
    EXPECT_FALSE(QFileInfo::exists(encode())) << workTreeFiles().size() << " copies left";
    EXPECT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITEENC")).CDNUM, 0);
    EXPECT_TRUE(writerFired.isEmpty());
    EXPECT_EQ(ctx().BusyFlag, 0);
}

INSTANTIATE_TEST_SUITE_P(Windows, EncryptedListNotWritten, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Unattended" : "Manual"; });

TEST_F(EncryptedTest, AKeyFileThatDoesNotMatchStopsTheRunBeforeAnythingIsEnciphered)
{
    file(QStringLiteral("a.doc"), pattern(1, 100));
    // Another key's record in KEY (the settings keep this test's key).
    auto other = cipher::createPrivateKey(QStringLiteral("another password"), 1000);
    ASSERT_TRUE(other);
    ASSERT_TRUE(cipher::writeKeyFile(ACCDATA::KeyFilePath(), other->record));

    QPointer<EncryptedListing> w = openManual();
    ASSERT_TRUE(w);
    listFiles(w);
    click(w, "Command7");
    EXPECT_FALSE(w->passRunning());
    ASSERT_TRUE(waitUntil([&] { return forms::isLoaded(QStringLiteral("Faulty")); }, 30000));
    EXPECT_TRUE(logged(QStringLiteral("Encrypted Backup - the key file ") + ACCDATA::KeyFilePath()
                       + QStringLiteral(" does not belong to the private key, nothing was enciphered or burnt")));
    EXPECT_FALSE(QFileInfo::exists(encode()));
    EXPECT_FALSE(QFileInfo::exists(bin(QStringLiteral("Ebackuplist1.csv"))));
    EXPECT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITEENC")).CDNUM, 0);
    EXPECT_TRUE(writerFired.isEmpty());
    EXPECT_TRUE(requests::armLog().contains(QStringLiteral("Menu.CloseListingRun 100")));

    // No key file at all.
    forms::unloadAll();
    settle();
    ASSERT_TRUE(QFile::remove(ACCDATA::KeyFilePath()));
    w = openManual();
    ASSERT_TRUE(w);
    listFiles(w);
    click(w, "Command7");
    ASSERT_TRUE(waitUntil([&] { return logged(QStringLiteral("Encrypted Backup - the key file ") + ACCDATA::KeyFilePath()
                                              + QStringLiteral(" is missing or damaged, nothing was enciphered or burnt")); },
                          30000));
    EXPECT_TRUE(writerFired.isEmpty());
}

TEST_F(EncryptedTest, AKeyFileReplacedDuringThePassStopsTheRunBeforeAnyBurn)
{
    EncryptedListing::setPassWorkers(1);
    sized(QStringLiteral("first.doc"), 200000000);
    file(QStringLiteral("second.doc"), pattern(1, 100));
    EncryptedListing* w = openManual();
    ASSERT_TRUE(w);
    listFiles(w);
    click(w, "Command7");
    ASSERT_TRUE(waitUntil([&] { return passText(w, "Label32") == QStringLiteral("first.doc"); }, 10000));
    ASSERT_TRUE(w->passRunning());
    auto other = cipher::createPrivateKey(QStringLiteral("another password"), 1000);
    ASSERT_TRUE(other);
    ASSERT_TRUE(cipher::writeKeyFile(ACCDATA::KeyFilePath(), other->record));
    ASSERT_TRUE(waitUntil([&] { return forms::isLoaded(QStringLiteral("Faulty")); }, 60000));
    EXPECT_TRUE(logged(QStringLiteral("Encrypted Backup - the key file ") + ACCDATA::KeyFilePath()
                       + QStringLiteral(" does not belong to the private key, nothing was burnt")));
    EXPECT_FALSE(QFileInfo::exists(encode()));
    for (const char* f : {"Ebackuplist1.csv", "EFulllist.csv"})
        EXPECT_FALSE(QFileInfo::exists(bin(QLatin1String(f)))) << f;
    EXPECT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITEENC")).CDNUM, 0);
    EXPECT_TRUE(writerFired.isEmpty());
}

TEST_F(EncryptedTest, UnattendedWindowListsEnciphersAndHandsTheSetToTheWriterByItself)
{
    unattended(21, QString());
    const QByteArray a = pattern(1, 3000);
    file(QStringLiteral("Docs/a.doc"), a);
    file(QStringLiteral("Docs/b.txt"), pattern(2, 30000));
    auto* w = forms::load<EncryptedListing>(QStringLiteral("FilelistingAutoEncrypt"));
    ASSERT_TRUE(w);
    w->request(QStringLiteral("CloseInsertDisk"))->arm(100);
    ASSERT_TRUE(waitUntil([&] { return !writerFired.isEmpty(); }, 30000));
    EXPECT_EQ(writerFired, QStringList{QStringLiteral("StartBurnFromEncryptAuto")});
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_EQ(names(QStringLiteral("Ebackuplist1.csv")), (QStringList{QStringLiteral("b.txt"), QStringLiteral("a.doc")}));
    EXPECT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITEENC")).numcd, QStringLiteral("1/1"));
    EXPECT_EQ(decipher(encode(QStringLiteral("doc/C/Docs/a.doc.dec")), fileKey), a);
    EXPECT_EQ(child<QLabel>(w, "Image4")->property("picture").toString(), QStringLiteral("DVD"));
}

TEST_F(EncryptedTest, UnattendedWindowWithNothingToBackUpReturnsToTheMenu)
{
    unattended(21, QString());
    file(QStringLiteral("only.csv"), "not selected");
    auto* w = forms::load<EncryptedListing>(QStringLiteral("FilelistingAutoEncrypt"));
    ASSERT_TRUE(w);
    ASSERT_TRUE(waitUntil([&] { return requests::armLog().contains(QStringLiteral("Menu.CloseListingRun 100")); }, 20000));
    EXPECT_TRUE(logged(QStringLiteral("Full Backup - Nothing to Backup")));
    EXPECT_FALSE(QFileInfo::exists(bin(QStringLiteral("EFulllist.csv"))));
    EXPECT_TRUE(workTreeFiles().isEmpty());
    EXPECT_TRUE(writerFired.isEmpty());
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(EncryptedTest, ManualWindowStoresTheTicksOfItsExtensionList)
{
    file(QStringLiteral("Docs/a.doc"), pattern(1, 100));
    file(QStringLiteral("Docs/b.txt"), pattern(2, 200));
    file(QStringLiteral("Docs/c.csv"), pattern(3, 300));
    // The catalogue's ticks as a new list would show them.
    auto storedTick = [](const QString& suffix) {
        QTreeWidget list;
        extcatalogue::load(&list);
        const QTreeWidgetItem* row = rowOf(&list, suffix);
        return row ? row->checkState(0) : Qt::PartiallyChecked;
    };
    ASSERT_EQ(storedTick(QStringLiteral(".txt")), Qt::Checked);
    ASSERT_EQ(storedTick(QStringLiteral(".csv")), Qt::Unchecked);

    EncryptedListing* w = openManual();
    ASSERT_TRUE(w);
    listFiles(w);
    EXPECT_EQ(w->selectedFileCount(), 2);
    auto* list1 = child<QTreeWidget>(w, "list1");
    ASSERT_TRUE(list1);
    rowOf(list1, QStringLiteral(".txt"))->setCheckState(0, Qt::Unchecked);
    rowOf(list1, QStringLiteral(".csv"))->setCheckState(0, Qt::Checked);
    // Each tick is in the catalogue at once, and asks for a new filter pass.
    EXPECT_EQ(storedTick(QStringLiteral(".txt")), Qt::Unchecked);
    EXPECT_EQ(storedTick(QStringLiteral(".csv")), Qt::Checked);
    EXPECT_TRUE(enabled(w, "cmdSearch"));
    EXPECT_FALSE(enabled(w, "Command7"));
    EXPECT_EQ(storedTick(QStringLiteral(".doc")), Qt::Checked);

    // "Rescan File List" of the editor reloads the list from the catalogue.
    click(w, "Command5");
    click(w, "Command9");
    ASSERT_TRUE(waitUntil([&] { return enabled(w, "Command7"); }, 30000));
    EXPECT_EQ(rowOf(list1, QStringLiteral(".txt"))->checkState(0), Qt::Unchecked);
    EXPECT_EQ(rowOf(list1, QStringLiteral(".csv"))->checkState(0), Qt::Checked);
    EXPECT_EQ(w->selectedFileCount(), 2); // a.doc and c.csv
    QStringList selected;
    for (qint64 i = 0; i < w->exList()->count(); ++i)
        selected << w->exList()->cellText(i, 0);
    selected.sort();
    EXPECT_EQ(selected, (QStringList{QStringLiteral("a.doc"), QStringLiteral("c.csv")}));

    // And the next window starts from them.
    forms::unloadAll();
    settle();
    ASSERT_TRUE(burner::VirtualDrives::insertBlank(QStringLiteral("Listing Test Drive"), burner::MediumKind::DvdR));
    w = openManual();
    ASSERT_TRUE(w);
    listFiles(w);
    EXPECT_EQ(w->selectedFileCount(), 2);
    list1 = child<QTreeWidget>(w, "list1");
    EXPECT_EQ(rowOf(list1, QStringLiteral(".txt"))->checkState(0), Qt::Unchecked);
    EXPECT_EQ(rowOf(list1, QStringLiteral(".csv"))->checkState(0), Qt::Checked);
    EXPECT_EQ(rowOf(list1, QStringLiteral(".doc"))->checkState(0), Qt::Checked);
}

TEST_F(EncryptedTest, AFileWhoseSizeChangedSinceTheListingIsRecordedAndGoesOnNoDisc)
{
    // One file grows and one shrinks between "List Backup Files >>" and the
    // pass: enciphered as they are now, the lists would give sizes their
    // copies do not hold.
    const QString grown = file(QStringLiteral("Docs/grown.doc"), pattern(1, 5000));
    const QString shrunk = file(QStringLiteral("Docs/shrunk.txt"), pattern(2, 4000));
    const QByteArray kept = pattern(3, 3000);
    file(QStringLiteral("Docs/kept.pdf"), kept);

    EncryptedListing* w = openManual();
    ASSERT_TRUE(w);
    listFiles(w);
    ASSERT_EQ(w->selectedFileCount(), 3);
    {
        QFile f(grown);
        ASSERT_TRUE(f.open(QIODevice::Append));
        ASSERT_EQ(f.write(pattern(4, 700)), 700);
    }
    ASSERT_TRUE(QFile::resize(shrunk, 3000));
    click(w, "Command7");
    ASSERT_TRUE(waitUntil([&] { return !writerFired.isEmpty(); }, 30000)) << boxes.texts().join(QLatin1Char('|')).toStdString();

    EXPECT_EQ(passText(w, "Label45"), QStringLiteral("1"));
    EXPECT_EQ(passText(w, "Label47"), QStringLiteral("2"));
    // One record each, as listed, saying why.
    QVector<QStringList> errors = lines(QStringLiteral("ErrorEncrypt.csv"));
    std::sort(errors.begin(), errors.end());
    const QString why = QStringLiteral("the file changed since the listing");
    EXPECT_EQ(errors, (QVector<QStringList>{
                          {QStringLiteral("grown.doc"), QStringLiteral("5000"), QStringLiteral("C:\\Docs\\"), QStringLiteral("doc"), kDate, why},
                          {QStringLiteral("shrunk.txt"), QStringLiteral("4000"), QStringLiteral("C:\\Docs\\"), QStringLiteral("txt"), kDate, why}}));
    // Neither is on any disc.
    EXPECT_EQ(lines(QStringLiteral("Ebackuplist1.csv")),
              (QVector<QStringList>{record(QStringLiteral("kept.pdf"), 3000, QStringLiteral("C:\\Docs\\"), QStringLiteral("pdf"))}));
    EXPECT_EQ(names(QStringLiteral("EFulllist.csv")), QStringList{QStringLiteral("kept.pdf")});
    EXPECT_FALSE(QFileInfo::exists(bin(QStringLiteral("Ebackuplist2.csv"))));
    EXPECT_EQ(workTreeFiles(), QStringList{QStringLiteral("pdf/C/Docs/kept.pdf.dec")});
    EXPECT_EQ(decipher(encode(QStringLiteral("pdf/C/Docs/kept.pdf.dec")), fileKey), kept);
}
