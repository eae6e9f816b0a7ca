// A new set's lists replace the last set's only when the new set becomes the
// set: written beside, sealed with the row they go with, put in place once
// that row is stored. What a kill at each step leaves is settled at the next
// start: the new set's lists in place where the row is theirs, gone where it
// is the last set's, so a start finds one whole record with its own row.
// The large-file split writes its catalogues the same way.

#include "SplitFixture.h"

#include "base/ListFile.h"
#include "engine/BackupSet.h"
#include "engine/NewSetLists.h"
#include "support/Fixture.h"

#include <QDir>
#include <QFile>
#include <QMap>

#include <functional>
#include <sys/stat.h>

using engine::NewSetLists;
using engine::SetRow;
using engine::SetStore;
using kinds::Family;

namespace {

// One state row per table, in memory; one that cannot be read, and a
// database that refuses every write, when told.
class RowStore : public SetStore {
public:
    QMap<QString, SetRow> rows;
    bool unreadable = false;
    bool refuse = false;

    SetRow readRow(const QString& table, QString* error) override
    {
        if (unreadable) {
            *error = QStringLiteral("database is locked (files.mde)");
            return SetRow();
        }
        SetRow r = rows.value(table);
        r.read = true;
        return r;
    }
    bool writeRow(const QString& table, const Values& values) override
    {
        if (refuse)
            return false;
        SetRow& r = rows[table];
        for (const auto& [column, value] : values) {
            if (column == QLatin1String("CDNUM"))
                r.discs = value.toInt();
            else if (column == QLatin1String("CURRENTCD"))
                r.current = value.toInt();
            else if (column == QLatin1String("dateoflist"))
                r.date = value.toString();
            else if (column == QLatin1String("numcd"))
                r.numcd = value.toString();
            else if (column == QLatin1String("datecd"))
                r.datecd = value.toString();
        }
        return true;
    }
    bool writeRows(const QStringList& tables, const Values& values) override
    {
        for (const QString& t : tables)
            writeRow(t, values);
        return !refuse;
    }
    QString lastError() const override { return refuse ? QStringLiteral("database is locked (files.mde)") : QString(); }
};

SetRow rowOf(int discs, int current, const char* date, const char* datecd)
{
    SetRow r;
    r.read = true;
    r.discs = discs;
    r.current = current;
    r.date = QString::fromLatin1(date);
    r.numcd = QStringLiteral("%1/%2").arg(current).arg(discs);
    r.datecd = QString::fromLatin1(datecd);
    return r;
}

class NewSetListsTest : public CorvaneTest {
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(bin()));
    }
    QString bin() const { return tmpPath(QStringLiteral("data/bin")); }
    QString bin(const QString& name) const { return bin() + QLatin1Char('/') + name; }
    QString beside() const { return bin(NewSetLists::folderName(Family::Full)); }

    // Every entry of a folder with its bytes (a folder as "(folder)").
    static QMap<QString, QByteArray> filesOf(const QString& folder)
    {
        QMap<QString, QByteArray> out;
        for (const QString& n : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            QFile f(folder + QLatin1Char('/') + n);
            out.insert(n, QFileInfo(f).isDir() ? QByteArray("(folder)")
                                               : (f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)")));
        }
        return out;
    }
    static void put(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // A folder of the user's alone holding those files.
    static void putFolder(const QString& path, const QMap<QString, QByteArray>& files)
    {
        ASSERT_EQ(::mkdir(QFile::encodeName(path).constData(), 0700), 0) << path.toStdString();
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            ASSERT_NO_FATAL_FAILURE(put(path + QLatin1Char('/') + it.key(), it.value()));
    }
};

// What the last full set left, and its row.
const QMap<QString, QByteArray> kLastSet = {
    {QStringLiteral("Fulllist.csv"), "\"a.txt\",\"10\",\"C:\\Docs\\\",\"txt\",\"01/02/2026\",\"Disk 1\"\r\n"},
    {QStringLiteral("Fulllist.times"), "the last set's times"},
    {QStringLiteral("Fulllist.discs"), "what the last set's discs hold"},
    {QStringLiteral("notes.txt"), "a file of the user's"},
};
const SetRow kLastRow = rowOf(2, 0, "01/02/2026", "1769904000000");
// The new set: one disc to write.
const SetRow kNewRow = rowOf(1, 1, "07/03/2026", "1772841600000");
const QMap<QString, QByteArray> kNewLists = {
    {QStringLiteral("Fullbackuplist1.csv"), "\"b.txt\",\"20\",\"C:\\Docs\\\",\"txt\",\"07/03/2026\"\r\n"},
    {QStringLiteral("Fulllist.csv"), "\"b.txt\",\"20\",\"C:\\Docs\\\",\"txt\",\"07/03/2026\",\"Disk 1\"\r\n"},
    {QStringLiteral("Fulllist.discs"), "what the new set's discs hold"},
};

} // namespace

// A kill at each step of a new set's write, and what the next start makes
// of what it left: while the lists were written (no seal), with their seal
// cut short, before the row was stored, after it, while the lists were put
// in place, once the new set was counted down (its lists long in place),
// and with a row that cannot be read. Either the last set's whole record
// with its row, or the new set's with its own (the last set's times file,
// which the new set has none of, gone), never a mix; a row that cannot be
// read decides nothing and leaves everything for the next start.
TEST_F(NewSetListsTest, AStartSettlesWhatAKillLeftAtEachStep)
{
    enum class Stands { Last, New, Undecided };
    struct Case {
        const char* step;
        std::function<void(QMap<QString, QByteArray>& beside, const QString& bin)> leave;
        SetRow row;
        bool unreadable;
        Stands stands;
        const char* why = ""; // what an undecided start says
    };
    const QString seal = QStringLiteral("newset.csv");
    const Case cases[] = {
        {"while the lists were written", [&](QMap<QString, QByteArray>& b, const QString&) { b.remove(seal); }, kLastRow,
         false, Stands::Last},
        {"while the seal was written (under a name of its own until whole)",
         [&](QMap<QString, QByteArray>& b, const QString&) {
             b.insert(QStringLiteral(".newset.csv.AbCdEf"), b.take(seal).left(40));
         },
         kLastRow, false, Stands::Last},
        // (A seal goes down whole or not at all: one damaged since decides
        // nothing where the row may be the new set's.)
        {"with a seal that lost its last line, the new set's row stored",
         [&](QMap<QString, QByteArray>& b, const QString&) {
             QByteArray& bytes = b[seal];
             bytes.chop(2);
             bytes = bytes.left(bytes.lastIndexOf('\n') + 1);
         },
         kNewRow, false, Stands::Undecided, "CDWRITE.new/newset.csv is damaged (%1)"},
        {"with a seal that lost its last line, the last set's row",
         [&](QMap<QString, QByteArray>& b, const QString&) {
             QByteArray& bytes = b[seal];
             bytes.chop(2);
             bytes = bytes.left(bytes.lastIndexOf('\n') + 1);
         },
         kLastRow, false, Stands::Last},
        {"before the row", [](QMap<QString, QByteArray>&, const QString&) {}, kLastRow, false, Stands::Last},
        {"after the row", [](QMap<QString, QByteArray>&, const QString&) {}, kNewRow, false, Stands::New},
        {"while the lists were put in place",
         [&](QMap<QString, QByteArray>& b, const QString& binFolder) {
             const QString first = QStringLiteral("Fullbackuplist1.csv");
             put(binFolder + QLatin1Char('/') + first, b.take(first));
             put(binFolder + QLatin1Char('/') + QStringLiteral("Fulllist.csv"), b.take(QStringLiteral("Fulllist.csv")));
         },
         kNewRow, false, Stands::New},
        {"once the new set was counted down (its seal left behind)",
         [&](QMap<QString, QByteArray>& b, const QString& binFolder) {
             for (const QString& n : kNewLists.keys())
                 put(binFolder + QLatin1Char('/') + n, b.take(n));
             QFile::remove(binFolder + QStringLiteral("/Fulllist.times"));
         },
         rowOf(1, 0, "07/03/2026", "1772841600000"), false, Stands::Last},
        {"with a row that cannot be read", [](QMap<QString, QByteArray>&, const QString&) {}, kNewRow, true,
         Stands::Undecided, "the backup state CDWRITE could not be read - database is locked (files.mde)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        QDir(bin()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(bin()));
        for (auto it = kLastSet.cbegin(); it != kLastSet.cend(); ++it)
            ASSERT_NO_FATAL_FAILURE(put(bin(it.key()), it.value()));
        // The new lists as the listing writes them, and what stands beside
        // at the moment its row is to be stored.
        QMap<QString, QByteArray> left;
        {
            NewSetLists lists(Family::Full, bin());
            ASSERT_TRUE(lists.isOpen()) << lists.errorString().toStdString();
            for (auto it = kNewLists.cbegin(); it != kNewLists.cend(); ++it) {
                ASSERT_NO_FATAL_FAILURE(put(lists.path(it.key()), it.value()));
                lists.add(it.key());
            }
            const NewSetLists::Became b = lists.becomeTheSet(kNewRow, [&](QString* why) {
                left = filesOf(beside());
                *why = QStringLiteral("killed");
                return false;
            });
            ASSERT_EQ(int(b.outcome), int(NewSetLists::Became::Outcome::RowRefused));
        }
        ASSERT_FALSE(QFileInfo::exists(beside()));
        ASSERT_TRUE(left.contains(seal));
        ASSERT_EQ(filesOf(bin()), kLastSet);
        // The kill: the row as it was stored, the lists as they were left.
        c.leave(left, bin());
        ASSERT_NO_FATAL_FAILURE(putFolder(beside(), left));
        const QMap<QString, QByteArray> killed = filesOf(bin());
        RowStore store;
        store.rows[QStringLiteral("CDWRITE")] = c.row;
        store.unreadable = c.unreadable;

        const NewSetLists::Settled settled = NewSetLists::settle(store, bin());
        QMap<QString, QByteArray> expected;
        switch (c.stands) {
        case Stands::Last:
            EXPECT_TRUE(settled.ok) << settled.error.toStdString();
            EXPECT_TRUE(settled.putInPlace.isEmpty());
            // The record that stands with the row, as it was; nothing beside.
            expected = killed;
            expected.remove(NewSetLists::folderName(Family::Full));
            break;
        case Stands::New:
            EXPECT_TRUE(settled.ok) << settled.error.toStdString();
            EXPECT_EQ(settled.putInPlace, QVector<Family>{Family::Full});
            expected = kNewLists;
            expected.insert(QStringLiteral("notes.txt"), kLastSet.value(QStringLiteral("notes.txt")));
            break;
        case Stands::Undecided:
            EXPECT_FALSE(settled.ok);
            EXPECT_EQ(settled.error, QString::fromLatin1(c.why).arg(bin()));
            expected = killed;
            break;
        }
        EXPECT_EQ(filesOf(bin()), expected);
        EXPECT_EQ(QFileInfo::exists(beside()), c.stands == Stands::Undecided);
        // Settled once, a start finds nothing more to do.
        if (c.stands != Stands::Undecided) {
            const NewSetLists::Settled again = NewSetLists::settle(store, bin());
            EXPECT_TRUE(again.ok && again.putInPlace.isEmpty());
            EXPECT_EQ(filesOf(bin()), expected);
        }
    }
}

// The new lists replace the last set's files of their names, and the last
// set's kept files the new set has none of go with the last set, in every
// spelling: a reader that ignores letter case finds one record. A place
// that takes no file (a folder under a list's name) refuses the set before
// its row; a listing that begins finds nothing an earlier one left beside.
TEST_F(NewSetListsTest, TheNewSetsListsTakeThePlaceOfTheLastSetsWhole)
{
    for (auto it = kLastSet.cbegin(); it != kLastSet.cend(); ++it)
        ASSERT_NO_FATAL_FAILURE(put(bin(it.key()), it.value()));
    ASSERT_NO_FATAL_FAILURE(put(bin(QStringLiteral("FULLLIST.CSV")), "the last set's list in other letters"));
    // What a listing killed long ago left beside.
    ASSERT_NO_FATAL_FAILURE(putFolder(beside(), {{QStringLiteral("Fulllist.csv"), "an old listing's"}}));
    {
        NewSetLists lists(Family::Full, bin());
        ASSERT_TRUE(lists.isOpen()) << lists.errorString().toStdString();
        EXPECT_TRUE(QDir(lists.folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(beside()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        for (auto it = kNewLists.cbegin(); it != kNewLists.cend(); ++it) {
            ASSERT_NO_FATAL_FAILURE(put(lists.path(it.key()), it.value()));
            lists.add(it.key());
        }
        // A folder where the per-disc list goes: the set is refused, nothing
        // changes.
        ASSERT_TRUE(QDir().mkpath(bin(QStringLiteral("Fullbackuplist1.csv"))));
        RowStore store;
        store.rows[QStringLiteral("CDWRITE")] = kLastRow;
        const QMap<QString, QByteArray> before = filesOf(bin());
        const NewSetLists::Became refused = lists.becomeTheSet(kNewRow, [&](QString*) {
            ADD_FAILURE() << "the row was stored";
            return true;
        });
        EXPECT_EQ(int(refused.outcome), int(NewSetLists::Became::Outcome::NotSealed));
        EXPECT_EQ(refused.name, QStringLiteral("Fullbackuplist1.csv"));
        EXPECT_EQ(refused.error, QStringLiteral("Is a directory"));
        QMap<QString, QByteArray> now = filesOf(bin());
        EXPECT_FALSE(now.contains(NewSetLists::folderName(Family::Full)));
        now.insert(NewSetLists::folderName(Family::Full), "(folder)");
        EXPECT_EQ(now, before);
        ASSERT_TRUE(QDir().rmdir(bin(QStringLiteral("Fullbackuplist1.csv"))));
    }
    NewSetLists lists(Family::Full, bin());
    for (auto it = kNewLists.cbegin(); it != kNewLists.cend(); ++it) {
        ASSERT_NO_FATAL_FAILURE(put(lists.path(it.key()), it.value()));
        lists.add(it.key());
    }
    RowStore store;
    const NewSetLists::Became became = lists.becomeTheSet(kNewRow, [&](QString*) {
        // The last set stands whole until the row is stored.
        QMap<QString, QByteArray> last = filesOf(bin());
        last.remove(NewSetLists::folderName(Family::Full));
        last.remove(QStringLiteral("FULLLIST.CSV"));
        EXPECT_EQ(last, kLastSet);
        store.rows[QStringLiteral("CDWRITE")] = kNewRow;
        return true;
    });
    EXPECT_EQ(int(became.outcome), int(NewSetLists::Became::Outcome::Set)) << became.error.toStdString();
    QMap<QString, QByteArray> expected = kNewLists;
    expected.insert(QStringLiteral("notes.txt"), kLastSet.value(QStringLiteral("notes.txt")));
    EXPECT_EQ(filesOf(bin()), expected);
}

// The large-file split writes its catalogues as a new set's lists: beside,
// until the set's row is stored; a row refused leaves none of them.
TEST_F(SplitFixture, TheCataloguesOfASplitAreANewSetsListsPutInPlaceWithItsRow)
{
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "row stored" : "row refused");
        writeDense(source(QStringLiteral("movie.iso")), 4000000);
        splitjob::SplitRequest q = request(row(QStringLiteral("movie.iso"), 4000000), 3072000);
        q.lists = std::make_shared<NewSetLists>(Family::LargeFile, bin());
        splitjob::SplitJob job(q);
        finish(job);
        ASSERT_TRUE(job.succeeded()) << job.errorString().toStdString();
        // The pieces are in their work folder; the catalogues beside.
        EXPECT_EQ(workEntries(), QStringList{QStringLiteral("largefiles")});
        EXPECT_EQ(q.lists->names(), (QStringList{QStringLiteral("LARGEFILEBACKUP.csv"), QStringLiteral("LargefullList.csv")}));
        RowStore store;
        store.refuse = !stored;
        const engine::BackupSet set(Family::LargeFile);
        const NewSetLists::Became b = set.becomeTheSet(*q.lists, store, set.newSetRow(2, QDate(2026, 3, 7)));
        EXPECT_EQ(int(b.outcome),
                  int(stored ? NewSetLists::Became::Outcome::Set : NewSetLists::Became::Outcome::RowRefused));
        EXPECT_FALSE(QFileInfo::exists(bin() + QLatin1Char('/') + NewSetLists::folderName(Family::LargeFile)));
        if (stored) {
            EXPECT_EQ(workEntries(), (QStringList{QStringLiteral("LARGEFILEBACKUP.csv"), QStringLiteral("LargefullList.csv"),
                                                  QStringLiteral("largefiles")}));
            EXPECT_EQ(readAll(splitjob::backupCataloguePath(data)),
                      QByteArray("\"C:\\Videos\\\",\"movie.iso\",3072000,1,1\r\n\"C:\\Videos\\\",\"movie.iso\",928000,2,2\r\n"));
            EXPECT_EQ(store.rows.value(QStringLiteral("CDWRITELGE")).numcd, QStringLiteral("2/2"));
        } else {
            EXPECT_EQ(workEntries(), QStringList{QStringLiteral("largefiles")});
        }
    }
}

// A list that cannot be put in place once the row is stored (a folder put
// under its name meanwhile) waits beside with the others not yet moved: the
// set is the new one, and the next start puts them in place.
TEST_F(NewSetListsTest, ListsThatCouldNotBePutInPlaceAfterTheRowArePutThereAtTheNextStart)
{
    for (auto it = kLastSet.cbegin(); it != kLastSet.cend(); ++it)
        ASSERT_NO_FATAL_FAILURE(put(bin(it.key()), it.value()));
    RowStore store;
    store.rows[QStringLiteral("CDWRITE")] = kLastRow;
    {
        NewSetLists lists(Family::Full, bin());
        for (auto it = kNewLists.cbegin(); it != kNewLists.cend(); ++it) {
            ASSERT_NO_FATAL_FAILURE(put(lists.path(it.key()), it.value()));
            lists.add(it.key());
        }
        const NewSetLists::Became b = lists.becomeTheSet(kNewRow, [&](QString*) {
            store.rows[QStringLiteral("CDWRITE")] = kNewRow;
            EXPECT_TRUE(QDir().mkpath(bin(QStringLiteral("Fullbackuplist1.csv/in the way"))));
            return true;
        });
        EXPECT_EQ(int(b.outcome), int(NewSetLists::Became::Outcome::Later));
        EXPECT_EQ(b.name, QStringLiteral("Fullbackuplist1.csv"));
        EXPECT_FALSE(b.error.isEmpty());
    }
    // Nothing of the new set is lost, nothing of it is in place yet.
    EXPECT_TRUE(QFileInfo::exists(beside()));
    EXPECT_EQ(filesOf(beside()).value(QStringLiteral("Fulllist.csv")), kNewLists.value(QStringLiteral("Fulllist.csv")));
    EXPECT_EQ(filesOf(bin()).value(QStringLiteral("Fulllist.csv")), kLastSet.value(QStringLiteral("Fulllist.csv")));
    // While the folder stands there, a start says so and decides nothing.
    const NewSetLists::Settled blocked = NewSetLists::settle(store, bin());
    EXPECT_FALSE(blocked.ok);
    EXPECT_TRUE(blocked.error.startsWith(QStringLiteral("Fullbackuplist1.csv could not be put in place - ")))
        << blocked.error.toStdString();
    ASSERT_TRUE(QDir(bin(QStringLiteral("Fullbackuplist1.csv"))).removeRecursively());
    const NewSetLists::Settled settled = NewSetLists::settle(store, bin());
    EXPECT_TRUE(settled.ok) << settled.error.toStdString();
    EXPECT_EQ(settled.putInPlace, QVector<Family>{Family::Full});
    QMap<QString, QByteArray> expected = kNewLists;
    expected.insert(QStringLiteral("notes.txt"), kLastSet.value(QStringLiteral("notes.txt")));
    EXPECT_EQ(filesOf(bin()), expected);
}
