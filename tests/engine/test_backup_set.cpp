// The life of a backup set without a window: how a state row stands for the
// menu, the start of a burn and the count-down after a verified disc, the
// fault record and the row of a new set; which scanned files a set takes and
// which it sets aside (the incremental change test among them), the order its
// discs are filled in, its plan and its lists.

#include "support/Fixture.h"

#include "engine/BackupSet.h"
#include "engine/VerifiedDiscs.h"
#include "platform/ListedFile.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QSet>

#include <optional>

using engine::BackupSet;
using engine::ChangeReference;
using engine::SetRow;
using engine::SetMoment;
using engine::SetStore;
using engine::Standing;
using kinds::Family;

namespace {

// The state rows in memory: what was read and written, and a database that
// refuses when told to.
class MemoryStore : public SetStore {
public:
    struct Stored {
        SetRow row;
        QString fault = QStringLiteral("FALSE");
        QString datecd;
    };
    QHash<QString, Stored> rows;
    QSet<QString> unreadable;
    bool refuseWrites = false;
    int reads = 0;
    QVector<QPair<QString, Values>> writes;

    SetRow readRow(const QString& table, QString* error) override
    {
        ++reads;
        if (unreadable.contains(table)) {
            *error = QStringLiteral("database is locked (files.mde)");
            return SetRow();
        }
        error->clear();
        SetRow r = rows.value(table).row;
        r.read = true;
        return r;
    }
    bool writeRow(const QString& table, const Values& values) override
    {
        if (refuseWrites) {
            m_error = QStringLiteral("attempt to write a readonly database (files.mde)");
            return false;
        }
        writes.push_back({table, values});
        Stored& s = rows[table];
        for (const auto& [column, value] : values) {
            if (column == QLatin1String("CDNUM"))
                s.row.discs = value.toInt();
            else if (column == QLatin1String("CURRENTCD"))
                s.row.current = value.toInt();
            else if (column == QLatin1String("dateoflist"))
                s.row.date = value.toString();
            else if (column == QLatin1String("numcd"))
                s.row.numcd = value.toString();
            else if (column == QLatin1String("datecd"))
                s.row.datecd = value.toString();
            else if (column == QLatin1String("FAULT"))
                s.fault = value.toString();
            else if (column == QLatin1String("datecd"))
                s.datecd = value.toString();
            else
                ADD_FAILURE() << "unknown column " << column.toStdString();
        }
        return true;
    }
    // Every row or none, as the database's transaction stores them.
    bool writeRows(const QStringList& tables, const Values& values) override
    {
        if (refuseWrites) {
            m_error = QStringLiteral("attempt to write a readonly database (files.mde)");
            return false;
        }
        ++transactions;
        for (const QString& t : tables)
            writeRow(t, values);
        return true;
    }
    QString lastError() const override { return m_error; }
    int transactions = 0;

private:
    QString m_error;
};

// A row as read.
SetRow row(int discs, int current, const char* numcd = nullptr)
{
    SetRow r;
    r.read = true;
    r.discs = discs;
    r.current = current;
    r.date = QStringLiteral("05/03/2026");
    r.numcd = numcd ? QString::fromLatin1(numcd) : QStringLiteral("%1/%2").arg(current).arg(discs);
    return r;
}

const char* nameOf(Standing s)
{
    switch (s) {
    case Standing::Unreadable: return "Unreadable";
    case Standing::NoSet: return "NoSet";
    case Standing::Barred: return "Barred";
    case Standing::Incomplete: return "Incomplete";
    case Standing::Complete: return "Complete";
    }
    return "?";
}

QString valuesText(const SetStore::Values& values)
{
    QStringList out;
    for (const auto& [column, value] : values)
        out << column + QLatin1Char('=') + value.toString();
    return out.join(QLatin1Char(' '));
}

} // namespace

// ============================================================ how a set stands

TEST(BackupSetStanding, EachKindByItsOwnRule)
{
    struct Case {
        const char* what;
        Family family;
        bool readable;
        SetRow row;
        bool fullComplete;
        Standing standing;
    };
    const Case cases[] = {
        {"full: no set", Family::Full, true, row(0, 0), false, Standing::NoSet},
        {"full: complete", Family::Full, true, row(3, 0), false, Standing::Complete},
        {"full: discs to write", Family::Full, true, row(3, 2), false, Standing::Incomplete},
        {"full: discs to write of no set", Family::Full, true, row(0, 2), false, Standing::NoSet},
        {"full: unreadable", Family::Full, false, row(3, 2), true, Standing::Unreadable},
        {"incremental: no full set", Family::Incremental, true, row(0, 0), false, Standing::Barred},
        {"incremental: continued without a full set", Family::Incremental, true, row(2, 1), false, Standing::Barred},
        {"incremental: complete without a full set", Family::Incremental, true, row(2, 0), false, Standing::Barred},
        {"incremental: no set", Family::Incremental, true, row(0, 0), true, Standing::NoSet},
        {"incremental: complete", Family::Incremental, true, row(2, 0), true, Standing::Complete},
        {"incremental: discs to write", Family::Incremental, true, row(2, 1), true, Standing::Incomplete},
        {"incremental: discs to write of no set", Family::Incremental, true, row(0, 1), true, Standing::Barred},
        {"incremental: unreadable", Family::Incremental, false, row(0, 0), true, Standing::Unreadable},
        {"large file: no set", Family::LargeFile, true, row(0, 0), false, Standing::NoSet},
        {"large file: complete", Family::LargeFile, true, row(3, 0), false, Standing::Complete},
        {"large file: discs to write", Family::LargeFile, true, row(4, 1), false, Standing::Incomplete},
        {"large file: discs to write of no set", Family::LargeFile, true, row(0, 1), false, Standing::Incomplete},
        {"large file: unreadable", Family::LargeFile, false, row(4, 1), false, Standing::Unreadable},
        {"encrypted: no set", Family::Encrypted, true, row(0, 0, "0"), false, Standing::NoSet},
        {"encrypted: complete", Family::Encrypted, true, row(2, 0), false, Standing::Complete},
        {"encrypted: discs to write", Family::Encrypted, true, row(2, 1), false, Standing::Incomplete},
        {"encrypted: numcd 0 holds no set", Family::Encrypted, true, row(2, 1, "0"), false, Standing::NoSet},
        {"encrypted: unreadable", Family::Encrypted, false, row(2, 1), false, Standing::Unreadable},
    };
    for (const Case& c : cases) {
        SetRow r = c.row;
        r.read = c.readable;
        EXPECT_STREQ(nameOf(BackupSet(c.family).standing(r, c.fullComplete)), nameOf(c.standing)) << c.what;
    }
}

TEST(BackupSetStanding, WhatEachStandingOffers)
{
    struct Case {
        Standing standing;
        bool startNew;
        bool continueSet;
    };
    const Case cases[] = {
        {Standing::Unreadable, false, false}, {Standing::NoSet, true, false},    {Standing::Barred, false, false},
        {Standing::Incomplete, false, true},  {Standing::Complete, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BackupSet::mayStartNew(c.standing), c.startNew) << nameOf(c.standing);
        EXPECT_EQ(BackupSet::mayContinue(c.standing), c.continueSet) << nameOf(c.standing);
    }
}

// ============================================================ the writer

TEST(BackupSetBurn, TheStartReadsTheRowClearsTheFaultAndRefusesACompleteSet)
{
    using Outcome = BackupSet::BurnStart::Outcome;
    struct Case {
        const char* what;
        SetRow stored;
        bool unreadable;
        bool refuseWrites;
        Outcome outcome;
        const char* written; // the values stored, or "" for none
    };
    const Case cases[] = {
        {"discs to write", row(3, 2), false, false, Outcome::Burn, "FAULT=FALSE"},
        {"the last disc", row(3, 1), false, false, Outcome::Burn, "FAULT=FALSE"},
        {"complete", row(3, 0), false, false, Outcome::Complete, "FAULT=FALSE"},
        {"a row of no discs", row(0, 0), false, false, Outcome::Burn, "FAULT=FALSE"},
        {"unreadable", row(3, 2), true, false, Outcome::Unreadable, ""},
        {"the fault mark refused", row(3, 2), false, true, Outcome::NotStored, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStore store;
        store.rows[QStringLiteral("CDWRITEENC")].row = c.stored;
        store.rows[QStringLiteral("CDWRITEENC")].fault = QStringLiteral("TRUE");
        if (c.unreadable)
            store.unreadable << QStringLiteral("CDWRITEENC");
        store.refuseWrites = c.refuseWrites;
        const BackupSet::BurnStart s = BackupSet(Family::Encrypted).startBurn(store);
        EXPECT_EQ(int(s.outcome), int(c.outcome));
        QStringList written;
        for (const auto& w : store.writes) {
            EXPECT_EQ(w.first, QStringLiteral("CDWRITEENC"));
            written << valuesText(w.second);
        }
        EXPECT_EQ(written.join(QLatin1Char('|')), QLatin1String(c.written));
        switch (c.outcome) {
        case Outcome::Burn:
        case Outcome::Complete:
            EXPECT_EQ(s.row.discs, c.stored.discs);
            EXPECT_EQ(s.row.current, c.stored.current);
            EXPECT_EQ(s.row.date, c.stored.date);
            EXPECT_TRUE(s.error.isEmpty());
            break;
        case Outcome::Unreadable:
            EXPECT_EQ(s.error, QStringLiteral("database is locked (files.mde)"));
            break;
        case Outcome::NotStored:
            EXPECT_EQ(s.error, QStringLiteral("attempt to write a readonly database (files.mde)"));
            break;
        }
    }
}

TEST(BackupSetBurn, AVerifiedDiscCountsTheSetDown)
{
    struct Case {
        const char* what;
        int current;
        int discs;
        bool refuseWrites;
        bool stored;
        int left;
        bool completed;
        const char* written;
    };
    const Case cases[] = {
        {"first of three", 3, 3, false, true, 2, false, "CURRENTCD=2 numcd=2/3 FAULT=FALSE"},
        {"the last", 1, 3, false, true, 0, true, "CURRENTCD=0 numcd=0/3 FAULT=FALSE"},
        {"a set of one", 1, 1, false, true, 0, true, "CURRENTCD=0 numcd=0/1 FAULT=FALSE"},
        {"nothing left to count", 0, 3, false, true, 0, false, ""},
        {"the row refused", 2, 3, true, false, 2, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStore store;
        store.refuseWrites = c.refuseWrites;
        const BackupSet::CountDown d = BackupSet(Family::Full).countDown(store, c.current, c.discs);
        EXPECT_EQ(d.stored, c.stored);
        EXPECT_EQ(d.current, c.left);
        EXPECT_EQ(d.completed, c.completed);
        EXPECT_EQ(d.error.isEmpty(), c.stored);
        QStringList written;
        for (const auto& w : store.writes) {
            EXPECT_EQ(w.first, QStringLiteral("CDWRITE"));
            written << valuesText(w.second);
        }
        EXPECT_EQ(written.join(QLatin1Char('|')), QLatin1String(c.written));
        EXPECT_EQ(store.reads, 0);
    }
}

TEST(BackupSetBurn, ARunOfNoKindHasNoRowToReadOrCount)
{
    MemoryStore store;
    const BackupSet set = BackupSet::ofRun(1); // the writer's own test
    EXPECT_FALSE(set.hasKind());
    EXPECT_TRUE(set.stateTable().isEmpty());
    const BackupSet::BurnStart s = set.startBurn(store);
    EXPECT_EQ(int(s.outcome), int(BackupSet::BurnStart::Outcome::Burn));
    EXPECT_EQ(s.row.discs, 0);
    EXPECT_EQ(s.row.current, 0);
    const BackupSet::CountDown d = set.countDown(store, 2, 2);
    EXPECT_TRUE(d.stored);
    EXPECT_EQ(d.current, 1);
    EXPECT_FALSE(d.completed);
    EXPECT_TRUE(set.recordFault(store));
    EXPECT_EQ(store.reads, 0);
    EXPECT_TRUE(store.writes.isEmpty());

    // Each code of a kind reaches its kind's row.
    struct Code {
        int mode;
        const char* table;
    };
    for (const Code& c : {Code{2, "CDWRITE"}, Code{9, "CDWRITEINC"}, Code{22, "CDWRITEENC"}}) {
        EXPECT_EQ(BackupSet::ofRun(c.mode).stateTable(), QLatin1String(c.table)) << c.mode;
    }
}

TEST(BackupSetBurn, AFaultMarksTheRowAndNothingElse)
{
    MemoryStore store;
    store.rows[QStringLiteral("CDWRITEINC")].row = row(3, 1);
    EXPECT_TRUE(BackupSet(Family::Incremental).recordFault(store));
    ASSERT_EQ(store.writes.size(), 1);
    EXPECT_EQ(valuesText(store.writes[0].second), QStringLiteral("FAULT=TRUE"));
    EXPECT_EQ(store.rows[QStringLiteral("CDWRITEINC")].row.current, 1);
    EXPECT_EQ(store.rows[QStringLiteral("CDWRITEINC")].row.discs, 3);
    store.refuseWrites = true;
    EXPECT_FALSE(BackupSet(Family::Incremental).recordFault(store));
}

TEST(BackupSetBurn, ANewSetIsRecordedWithAllItsDiscsToWrite)
{
    MemoryStore store;
    EXPECT_TRUE(BackupSet(Family::LargeFile).recordNewSet(store, 12, QDate(2026, 3, 5)));
    ASSERT_EQ(store.writes.size(), 1);
    EXPECT_EQ(store.writes[0].first, QStringLiteral("CDWRITELGE"));
    EXPECT_EQ(valuesText(store.writes[0].second),
              QStringLiteral("CDNUM=12 CURRENTCD=12 dateoflist=05/03/2026 datecd=0 numcd=12/12"));
    // The moment its listing began, where it ran, and the day that held it,
    // however long after it the set's lists were written: a moment whose day
    // is not the row's is no moment.
    const SetMoment listed = SetMoment::at(QDateTime(QDate(2026, 3, 4), QTime(23, 59, 30)));
    for (const QDate& written : {QDate(2026, 3, 4), QDate(2026, 3, 5), QDate(2026, 3, 7)}) {
        SCOPED_TRACE(written.toString(Qt::ISODate).toStdString());
        store.writes.clear();
        EXPECT_TRUE(BackupSet(Family::Full).recordNewSet(store, 2, written, listed));
        ASSERT_EQ(store.writes.size(), 1);
        EXPECT_EQ(valuesText(store.writes[0].second),
                  QStringLiteral("CDNUM=2 CURRENTCD=2 dateoflist=04/03/2026 datecd=") + listed.text()
                      + QStringLiteral(" numcd=2/2"));
        EXPECT_EQ(SetMoment::of(store.rows[QStringLiteral("CDWRITE")].row).text(), listed.text());
    }
    store.refuseWrites = true;
    EXPECT_FALSE(BackupSet(Family::LargeFile).recordNewSet(store, 1, QDate(2026, 3, 5)));
}

TEST(BackupSetBurn, AResetEmptiesTheRowsOfItsKindsInOneStoreOrNone)
{
    const QString emptied = QStringLiteral("CDNUM=0 CURRENTCD=0 dateoflist=00/00/0000 datecd=0 numcd=0");
    struct Case {
        const char* what;
        QVector<Family> families;
        bool refuse;
        QStringList tables; // the rows emptied, in order
    };
    const Case cases[] = {
        {"every kind", {Family::Full, Family::LargeFile, Family::Incremental, Family::Encrypted}, false,
         {"CDWRITE", "CDWRITELGE", "CDWRITEINC", "CDWRITEENC"}},
        {"the full set", {Family::Full}, false, {"CDWRITE"}},
        {"the incremental set", {Family::Incremental}, false, {"CDWRITEINC"}},
        {"the encrypted set", {Family::Encrypted}, false, {"CDWRITEENC"}},
        {"the large-file set", {Family::LargeFile}, false, {"CDWRITELGE"}},
        {"a database that refuses", {Family::Full, Family::Incremental}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStore store;
        for (const char* t : {"CDWRITE", "CDWRITEINC", "CDWRITELGE", "CDWRITEENC"}) {
            store.rows[QLatin1String(t)].row = row(4, 2);
            store.rows[QLatin1String(t)].row.date = QStringLiteral("05/03/2026");
        }
        store.refuseWrites = c.refuse;
        EXPECT_EQ(BackupSet::reset(store, c.families), !c.refuse);
        EXPECT_EQ(store.transactions, c.refuse ? 0 : 1);
        EXPECT_EQ(store.lastError().isEmpty(), !c.refuse);
        QStringList tables;
        for (const auto& w : store.writes) {
            tables << w.first;
            EXPECT_EQ(valuesText(w.second), emptied);
        }
        EXPECT_EQ(tables, c.tables);
        for (const auto& [table, stored] : store.rows.asKeyValueRange()) {
            const bool reset = c.tables.contains(table);
            EXPECT_EQ(stored.row.discs, reset ? 0 : 4) << table.toStdString();
            EXPECT_EQ(stored.row.date, reset ? QStringLiteral("00/00/0000") : QStringLiteral("05/03/2026"));
        }
        EXPECT_EQ(store.reads, 0);
    }
}

// ============================================================ choosing the files

// A row the scan gave its two days (created and written) is changed on or
// after the day of the full set.
TEST(BackupSetChoice, TheChangeTestTakesTheDayOfTheFullSetAsChanged)
{
    const PackedDate day = listdate::pack(2026, 3, 5);
    struct Case {
        const char* what;
        PackedDate created;
        PackedDate written;
        PackedDate reference;
        bool changed;
    };
    const Case cases[] = {
        {"both the day before", listdate::pack(2026, 3, 4), listdate::pack(2026, 3, 4), day, false},
        {"written on the day", listdate::pack(2025, 1, 1), day, day, true},
        {"written after", listdate::pack(2025, 1, 1), listdate::pack(2026, 3, 6), day, true},
        {"created after, written before", listdate::pack(2026, 3, 6), listdate::pack(2025, 1, 1), day, true},
        {"created on the day", day, listdate::pack(2025, 1, 1), day, true},
        {"creation unknown, written before", 0, listdate::pack(2026, 3, 4), day, false},
        {"years before", listdate::pack(2009, 3, 5), listdate::pack(2009, 3, 5), day, false},
        {"the next year", listdate::pack(2027, 1, 1), listdate::pack(2027, 1, 1), day, true},
        {"no reference", listdate::pack(2027, 1, 1), listdate::pack(2027, 1, 1), 0, false},
    };
    DriveList rows;
    const quint32 folder = rows.addFolder(QStringLiteral("C:\\Docs\\"));
    for (const Case& c : cases) {
        rows.append(QString::fromLatin1(c.what), 10, folder, c.written, c.created);
        EXPECT_EQ(ChangeReference::ofDay(c.reference).takes(rows, rows.count() - 1), c.changed) << c.what;
    }
}

class BackupSetTest : public CorvaneTest {
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        QDir().mkpath(bin());
        QDir().mkpath(lists());
    }
    QString bin() const { return programDir() + QStringLiteral("/bin"); }
    QString bin(const QString& name) const { return bin() + QLatin1Char('/') + name; }
    // Where the lists of a set are written.
    QString lists() const { return tmpPath(QStringLiteral("lists")); }
    QString lists(const QString& name) const { return lists() + QLatin1Char('/') + name; }

    // A set of that kind on discs of that many blocks over the lists given.
    void begin(BackupSet& set, qint64 blocks, PackedDate reference = 0, qint64 everyDisc = 0)
    {
        set.attach(scan, selection, aside);
        BackupSet::Discs d;
        d.totalBlocks = blocks;
        d.dataFolder = programDir();
        d.roomFamily = set.family();
        d.everyDisc = everyDisc;
        d.reference = ChangeReference::ofDay(reference);
        set.beginChoice(d);
    }
    QStringList names(const FileRefList& list) const
    {
        QStringList out;
        for (const FileRefList::Ref& r : list.refs())
            out << scan.name(r.row).toString();
        return out;
    }

    DriveList scan{true};
    FileRefList selection{&scan, {}};
    FileRefList aside{&scan, {}};
};

// Which of an extension's files an incremental set takes, which it sets
// aside as too large, and which it passes over as unchanged.
TEST_F(BackupSetTest, AnIncrementalChoiceTakesTheChangedFilesAndSetsAsideTheTooLargeOnes)
{
    const PackedDate day = listdate::pack(2026, 3, 5);
    using Choice = BackupSet::Choice;
    struct Case {
        const char* name;
        qint64 size;
        PackedDate created;
        PackedDate written;
        Choice choice;
    };
    const Case cases[] = {
        {"day-before.doc", 10, listdate::pack(2026, 3, 4), listdate::pack(2026, 3, 4), Choice::Passed},
        {"written-on-the-day.doc", 10, listdate::pack(2026, 2, 3), day, Choice::Selected},
        {"written-after.doc", 10, listdate::pack(2026, 2, 3), listdate::pack(2026, 3, 6), Choice::Selected},
        {"created-after-written-before.doc", 10, listdate::pack(2026, 3, 6), listdate::pack(2025, 5, 9),
         Choice::Selected},
        {"created-on-the-day.doc", 10, day, listdate::pack(2025, 5, 9), Choice::Selected},
        {"creation-unknown.doc", 10, 0, listdate::pack(2026, 3, 4), Choice::Passed},
        {"years-before.doc", 10, listdate::pack(2009, 3, 5), listdate::pack(2009, 3, 5), Choice::Passed},
        {"too-big-unchanged.doc", 4000000000LL, listdate::pack(2026, 3, 3), listdate::pack(2026, 3, 3),
         Choice::Passed},
        {"too-big-changed.doc", 4000000000LL, listdate::pack(2026, 3, 3), day, Choice::Aside},
    };
    const quint32 folder = scan.addFolder(QStringLiteral("C:\\Cases\\"));
    for (const Case& c : cases)
        scan.append(QString::fromLatin1(c.name), c.size, folder, c.written, c.created);
    scan.publish();
    BackupSet set(Family::Incremental);
    begin(set, 2295104, day);
    const quint32 doc = selection.addSuffix(QStringLiteral("doc"));
    qint64 bytes = 0;
    for (qint64 i = 0; i < scan.count(); ++i) {
        EXPECT_EQ(int(set.offer(quint32(i), doc)), int(cases[i].choice)) << cases[i].name;
        if (cases[i].choice == Choice::Selected)
            bytes += cases[i].size;
    }
    EXPECT_EQ(set.selectedCount(), 4);
    EXPECT_EQ(set.selectedBytes(), bytes);
    EXPECT_EQ(set.asideCount(), 1);
    EXPECT_EQ(names(aside), QStringList{QStringLiteral("too-big-changed.doc")});
    EXPECT_EQ(selection.count(), 4);
    EXPECT_EQ(set.setAsideForSize(), QStringList{QStringLiteral("C:\\Cases\\too-big-changed.doc")});
    EXPECT_EQ(set.minimumDiscs(), 1);
}

// The choice takes what the file system says changed since the full set's
// listing, whatever the days of the file's times: a file copied over a
// listed one with its old date kept, one dated back to 1960 or moved in
// from outside after the set has its status changed after the set's
// instant. A file whose every time lies before it, on earlier days, is
// passed over.
TEST_F(BackupSetTest, AnIncrementalChoiceTakesAFileWhoseTimesSayItChangedAfterTheFullSetsInstant)
{
    using Choice = BackupSet::Choice;
    const QDateTime listedAt(QDate(2026, 3, 5), QTime(0, 0, 12));
    const SetMoment moment = SetMoment::at(listedAt);
    const qint64 listed = listedAt.toSecsSinceEpoch();
    const PackedDate day = listdate::pack(2026, 3, 5);
    const PackedDate monthBefore = listdate::pack(2026, 2, 5);
    const PackedDate dayBefore = listdate::pack(2026, 3, 4);
    const struct {
        const char* name;
        PackedDate created;
        PackedDate written;
        qint64 latest; // the latest of its times
        Choice choice;
    } cases[] = {
        {"copied-over-with-its-date.txt", monthBefore, monthBefore, listed + 60, Choice::Selected},
        {"dated-1960.txt", monthBefore, listdate::pack(1960, 1, 1), listed + 3600, Choice::Selected},
        {"moved-in.txt", monthBefore, monthBefore, listed + 1, Choice::Selected},
        {"status-changed-as-listed.txt", dayBefore, dayBefore, listed, Choice::Selected},
        {"unchanged.txt", monthBefore, monthBefore, listed - 3600, Choice::Passed},
    };
    const quint32 folder = scan.addFolder(QStringLiteral("C:\\Docs\\"));
    for (const auto& c : cases)
        scan.append(QString::fromLatin1(c.name), 10, folder, c.written, c.created, {}, std::nullopt,
                    FileChange{c.latest, std::max(c.created, c.written)});
    scan.publish();
    BackupSet set(Family::Incremental);
    set.attach(scan, selection, aside);
    BackupSet::Discs d;
    d.totalBlocks = 2295104;
    d.dataFolder = programDir();
    d.roomFamily = Family::Incremental;
    d.reference = ChangeReference::ofFullSet(QStringLiteral("05/03/2026"), moment.text());
    ASSERT_EQ(d.reference.day(), day);
    set.beginChoice(d);
    const quint32 txt = selection.addSuffix(QStringLiteral("txt"));
    for (qint64 i = 0; i < scan.count(); ++i)
        EXPECT_EQ(int(set.offer(quint32(i), txt)), int(cases[i].choice)) << cases[i].name;
    EXPECT_EQ(set.selectedCount(), 4);
}

// The largest file each kind takes: 4,000,000,000 bytes less one, an
// encrypted set's 2,000,000,000 less one, and never more than an empty disc.
TEST_F(BackupSetTest, EachKindSetsAsideWhatReachesItsLimitOrDoesNotFitAnEmptyDisc)
{
    struct Case {
        Family family;
        qint64 blocks;
        qint64 size;
        bool aside;
    };
    const Case cases[] = {
        {Family::Full, 12219392, 3999999999LL, false},      {Family::Full, 12219392, 4000000000LL, true},
        {Family::Encrypted, 12219392, 1999999999LL, false}, {Family::Encrypted, 12219392, 2000000000LL, true},
        {Family::Full, 359844, 700000000LL, true},          {Family::Full, 359844, 600000000LL, false},
    };
    for (const Case& c : cases) {
        scan.clear();
        const quint32 folder = scan.addFolder(QStringLiteral("C:\\Films\\"));
        scan.append(QStringLiteral("film.avi"), c.size, folder, listdate::pack(2026, 3, 5), 0);
        scan.publish();
        BackupSet set(c.family);
        begin(set, c.blocks);
        const BackupSet::Choice got = set.offer(0, selection.addSuffix(QStringLiteral("avi")));
        EXPECT_EQ(got == BackupSet::Choice::Aside, c.aside) << int(c.family) << " " << c.size << " on " << c.blocks;
        EXPECT_EQ(set.asideCount(), c.aside ? 1 : 0);
        EXPECT_EQ(set.selectedCount(), c.aside ? 0 : 1);
    }
}

// Files that fit an empty disc alone but not beside the lists every disc of
// the set carries: the choice, once settled, sets them aside as the plan
// would, and its counts and "Minimum disks Required" are what the plan
// burns.
TEST_F(BackupSetTest, TheSettledChoiceIsWhatThePlanBurns)
{
    // The fewest blocks whose disc gives the set 3 MB: the room left beside
    // what every disc carries, the disc tools of this build above all.
    qint64 lo = 0, hi = 359844;
    while (hi - lo > 1) {
        const qint64 mid = (lo + hi) / 2;
        (discplan::DiscRoom::forDisc(Family::Full, mid, programDir()).emptyRoom() >= 3000000 ? hi : lo) = mid;
    }
    const qint64 kDisc = hi;
    discplan::DiscRoom room = discplan::DiscRoom::forDisc(Family::Full, kDisc, programDir());
    ASSERT_GT(room.emptyRoom(), 2000000);
    const QString photos = QStringLiteral("C:\\Photos\\");
    auto fits = [&](const QString& name, qint64 size) { return !room.tooLarge(room.file(name, size, photos, u"jpg")); };
    lo = 0;
    hi = room.emptyRoom();
    while (hi - lo > 1) {
        const qint64 mid = (lo + hi) / 2;
        (fits(QStringLiteral("band1.jpg"), mid) ? lo : hi) = mid;
    }
    const qint64 fitsEmpty = lo;
    const qint64 kept = fitsEmpty * 55 / 100;

    // 150 documents of long names: the set's list takes some 20 blocks.
    const quint32 docs = scan.addFolder(QStringLiteral("C:\\Docs\\") + QString(100, QLatin1Char('d')) + QLatin1Char('\\'));
    for (int i = 0; i < 150; ++i)
        scan.append(QString(120, QLatin1Char('n')) + QString::number(1000 + i) + QStringLiteral(".doc"), 100, docs,
                    listdate::pack(2026, 3, 5), 0);
    const quint32 pics = scan.addFolder(photos);
    const struct {
        const char* name;
        qint64 size;
    } pictures[] = {{"whole.jpg", fitsEmpty + 3 * 2048},
                    {"band1.jpg", fitsEmpty},
                    {"band2.jpg", fitsEmpty - 2048},
                    {"keep1.jpg", kept},
                    {"keep2.jpg", kept + 1}};
    for (const auto& p : pictures)
        scan.append(QString::fromLatin1(p.name), p.size, pics, listdate::pack(2026, 3, 5), 0);
    scan.publish();

    BackupSet set(Family::Full);
    begin(set, kDisc);
    const quint32 doc = selection.addSuffix(QStringLiteral("doc"));
    const quint32 jpg = selection.addSuffix(QStringLiteral("jpg"));
    for (qint64 i = 0; i < scan.count(); ++i)
        set.offer(quint32(i), i < 150 ? doc : jpg);
    // Only the picture larger than an empty disc is aside so far.
    EXPECT_EQ(names(aside), QStringList{QStringLiteral("whole.jpg")});
    EXPECT_EQ(set.selectedCount(), 154);

    const BackupSet::Settled lost = set.settleChoice();
    EXPECT_TRUE(lost.any);
    EXPECT_EQ(lost.files[doc], 0);
    EXPECT_EQ(lost.files[jpg], 2);
    EXPECT_EQ(lost.bytes[jpg], 2 * fitsEmpty - 2048);
    EXPECT_EQ(names(aside),
              (QStringList{QStringLiteral("whole.jpg"), QStringLiteral("band1.jpg"), QStringLiteral("band2.jpg")}));
    EXPECT_EQ(set.asideCount(), 3);
    EXPECT_EQ(set.selectedCount(), 152);
    EXPECT_EQ(selection.count(), 152);
    EXPECT_EQ(set.selectedBytes(), 150 * 100 + 2 * kept + 1);
    const qint64 minimum = set.minimumDiscs();

    const discplan::DiscGroups groups = set.planSet(0);
    EXPECT_TRUE(groups.unplaced.empty());
    EXPECT_EQ(qint64(groups.discs.size()), minimum);
    EXPECT_EQ(groups.discs.size(), 2u);
    // The plan set nothing more aside.
    EXPECT_EQ(set.asideCount(), 3);
    EXPECT_EQ(selection.count(), 152);

    // A choice that loses nothing says so.
    BackupSet again(Family::Full);
    begin(again, kDisc);
    again.offer(153, selection.addSuffix(QStringLiteral("jpg"))); // keep1.jpg
    EXPECT_FALSE(again.settleChoice().any);
    EXPECT_EQ(again.selectedCount(), 1);
}

// The discs are filled by extension (without regard to case, then with it),
// the choice's order kept within one, or, for an encrypted set, largest
// first, files of one size in the choice's order.
TEST_F(BackupSetTest, TheDiscsAreFilledInTheOrderOfTheKind)
{
    const quint32 folder = scan.addFolder(QStringLiteral("C:\\Docs\\"));
    const struct {
        const char* name;
        qint64 size;
        const char* suffix;
    } files[] = {{"a.txt", 30, "txt"}, {"b.DOC", 50, "DOC"}, {"c.doc", 10, "doc"}, {"d.Pdf", 50, "Pdf"},
                 {"e.txt", 70, "txt"}, {"f.doc", 20, "doc"}, {"g.pdf", 50, "pdf"}};
    for (const auto& f : files)
        scan.append(QString::fromLatin1(f.name), f.size, folder, listdate::pack(2026, 3, 5), 0);
    scan.publish();
    struct Case {
        Family family;
        const char* order;
    };
    const Case cases[] = {
        {Family::Full, "b.DOC c.doc f.doc d.Pdf g.pdf a.txt e.txt"},
        {Family::Incremental, "b.DOC c.doc f.doc d.Pdf g.pdf a.txt e.txt"},
        {Family::Encrypted, "e.txt b.DOC d.Pdf g.pdf a.txt f.doc c.doc"},
    };
    for (const Case& c : cases) {
        BackupSet set(c.family);
        begin(set, 2295104);
        FileRefList::Refs refs;
        for (qint64 i = 0; i < scan.count(); ++i)
            refs.push_back({quint32(i), selection.addSuffix(QString::fromLatin1(files[i].suffix))});
        set.orderForFilling(refs);
        QStringList order;
        for (const FileRefList::Ref& r : refs)
            order << scan.name(r.row).toString();
        EXPECT_EQ(order.join(QLatin1Char(' ')), QLatin1String(c.order)) << int(c.family);
    }
}

// What the scan left out goes on every disc: the folders it could not read
// or read whole, and of the ticked extensions only, the files it could not
// look at and the files whose names no list can carry; every folder whose
// name no list can carry.
TEST_F(BackupSetTest, WhatTheScanLeftOutIsNamedForTheTickedExtensions)
{
    scan.addUnreadableFolder(QStringLiteral("C:\\Locked\\"), QStringLiteral("Permission denied"));
    scan.addUnreadableFolder(QStringLiteral("C:\\Failing\\"), QStringLiteral("Input/output error"), true);
    scan.addUnreadableFile(QStringLiteral("C:\\Blind\\"), QStringLiteral("seen.doc"), QStringLiteral("Permission denied"));
    scan.addUnreadableFile(QStringLiteral("C:\\Blind\\"), QStringLiteral("other.xls"), QStringLiteral("Permission denied"));
    scan.addSetAside(QStringLiteral("C:\\Odd\\"), QStringLiteral("line<LF>break.DOC"), false);
    scan.addSetAside(QStringLiteral("C:\\Odd\\"), QStringLiteral("line<LF>break.xls"), false);
    scan.addSetAside(QStringLiteral("C:\\"), QStringLiteral("back\\slash\\"), true);
    BackupSet set(Family::Full);
    set.attach(scan, selection, aside);
    const QStringList ticked{QStringLiteral(".doc"), QStringLiteral(".txt")};
    const QVector<QStringList> unreadable{
        {QStringLiteral("Could Not Copy, FOLDER NOT READABLE - Permission denied"), QString(), QStringLiteral("C:\\Locked\\")},
        {QStringLiteral("Could Not Copy, FOLDER NOT READ WHOLE - Input/output error"), QString(),
         QStringLiteral("C:\\Failing\\")},
        {QStringLiteral("Could Not Copy, FILE NOT READABLE - Permission denied"), QStringLiteral("seen.doc"),
         QStringLiteral("C:\\Blind\\")}};
    EXPECT_EQ(set.unreadableByTheScan(ticked), unreadable);
    QVector<QStringList> leftOut = unreadable;
    leftOut.push_back({listfile::nameSetAsideText(), QStringLiteral("line<LF>break.DOC"), QStringLiteral("C:\\Odd\\")});
    leftOut.push_back({listfile::folderNameSetAsideText(), QString(), QStringLiteral("C:\\back\\slash\\")});
    EXPECT_EQ(set.leftOutByTheScan(ticked), leftOut);
    // Nothing ticked: only the folders.
    EXPECT_EQ(set.leftOutByTheScan({}).size(), 3);

    // Every disc carries a record of each; an encrypted set's discs the list
    // of what failed to encrypt besides, in whole blocks.
    using namespace discplan::discroom;
    qint64 records = 0;
    for (const QStringList& r : leftOut)
        records += recordBytes({textFieldBytes(r.at(0)), textFieldBytes(r.at(1)), textFieldBytes(r.at(2))});
    EXPECT_GT(records, 0);
    EXPECT_EQ(BackupSet::everyDiscBytes(Family::Full, leftOut, bin()), records);
    QFile failed(bin(QStringLiteral("errorencrypt.CSV")));
    ASSERT_TRUE(failed.open(QIODevice::WriteOnly));
    failed.write(QByteArray(3000, 'x'));
    failed.close();
    EXPECT_EQ(BackupSet::everyDiscBytes(Family::Full, leftOut, bin()), records);
    EXPECT_EQ(BackupSet::everyDiscBytes(Family::Encrypted, leftOut, bin()), records + 4096);
    EXPECT_EQ(BackupSet::everyDiscBytes(Family::Encrypted, {}, bin()), 4096);
}

// A planned set's lists, byte for byte as the writer and the disc tools read
// them, and its row; each list that fails takes the others with it and
// leaves the row as it was.
TEST_F(BackupSetTest, ThePlannedSetsListsAndRow)
{
    const quint32 docs = scan.addFolder(QStringLiteral("C:\\Docs\\"));
    const quint32 root = scan.addFolder(QStringLiteral("C:\\"));
    scan.append(QStringLiteral("report.doc"), 1200, docs, listdate::pack(2026, 3, 5), listdate::pack(2026, 1, 2),
                {7, 41}, 1772697600123456789ULL);
    scan.append(QStringLiteral("a,b \"q\".txt"), 10, root, listdate::pack(2026, 3, 6), listdate::pack(2026, 3, 6),
                {7, 42});
    scan.append(QStringLiteral("huge.pdf"), 4000000000LL, docs, listdate::pack(2026, 3, 6), 0, {7, 43});
    scan.publish();
    scan.setDateStyle(DriveList::DateStyle::Plain);
    const QVector<QStringList> leftOut{
        {QStringLiteral("Could Not Copy, FOLDER NOT READABLE - Permission denied"), QString(), QStringLiteral("C:\\Locked\\")}};

    struct Case {
        const char* what;
        const char* blocked; // a list whose place is taken by a folder
        bool refuseRow;
        BackupSet::Written::Fault fault;
    };
    using Fault = BackupSet::Written::Fault;
    const Case cases[] = {
        {"written", nullptr, false, Fault::None},
        {"a disc's list", "Incbackuplist1.csv", false, Fault::DiscList},
        {"the set's list", "IncFulllist.csv", false, Fault::SetList},
        {"the list of files set aside", "Inclargelist.csv", false, Fault::OversizedList},
        {"the list of what the scan left out", "Incunreadable.csv", false, Fault::UnreadableList},
        {"the row", nullptr, true, Fault::StateRow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(lists()).removeRecursively();
        QDir().mkpath(lists());
        if (c.blocked) {
            ASSERT_TRUE(QDir().mkpath(lists(QString::fromLatin1(c.blocked))));
        }
        MemoryStore store;
        store.refuseWrites = c.refuseRow;
        BackupSet set(Family::Incremental);
        begin(set, 2295104, listdate::pack(2026, 3, 1));
        const quint32 doc = selection.addSuffix(QStringLiteral("doc"));
        const quint32 txt = selection.addSuffix(QStringLiteral("txt"));
        const quint32 pdf = selection.addSuffix(QStringLiteral("pdf"));
        set.offer(1, txt);
        set.offer(0, doc);
        set.offer(2, pdf);
        set.settleChoice();
        const discplan::DiscGroups groups = set.planSet(0);
        ASSERT_EQ(groups.discs.size(), 1u);
        qint64 asked = 0;
        const BackupSet::Written w =
            set.writeSet(groups, lists(), leftOut, store, QDate(2026, 3, 7), [&](qint64 placed) {
                EXPECT_EQ(placed, ++asked);
                return true;
            });
        EXPECT_EQ(int(w.fault), int(c.fault));
        EXPECT_EQ(w.placed, 2);
        if (c.fault != Fault::None) {
            EXPECT_FALSE(w.error.isEmpty());
            // Nothing of the set stays but the folder in the way.
            QStringList left = QDir(lists()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
            left.removeAll(QString::fromLatin1(c.blocked));
            EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
            EXPECT_TRUE(store.writes.isEmpty());
            if (c.blocked) {
                EXPECT_EQ(w.path, lists(QString::fromLatin1(c.blocked)));
            }
            continue;
        }
        EXPECT_EQ(w.discs, 1);
        // By extension: the document before the text.
        const QVector<QStringList> disc{
            {QStringLiteral("report.doc"), QStringLiteral("1200"), QStringLiteral("C:\\Docs\\"), QStringLiteral("doc"),
             QStringLiteral("5/3/2026")},
            {QStringLiteral("a,b \"q\".txt"), QStringLiteral("10"), QStringLiteral("C:\\"), QStringLiteral("txt"),
             QStringLiteral("6/3/2026")}};
        EXPECT_EQ(listfile::readAllLines(lists(QStringLiteral("Incbackuplist1.csv"))), disc);
        QVector<QStringList> whole = disc;
        whole[0] << QStringLiteral("2/1/2026") << QStringLiteral("Disk 1");
        whole[1] << QStringLiteral("6/3/2026") << QStringLiteral("Disk 1");
        EXPECT_EQ(listfile::readAllLines(lists(QStringLiteral("IncFulllist.csv"))), whole);
        EXPECT_EQ(listfile::readAllLines(lists(QStringLiteral("Inclargelist.csv"))),
                  (QVector<QStringList>{{QStringLiteral("Oversized File for Disk"), QStringLiteral("huge.pdf"),
                                         QStringLiteral("4000000000"), QStringLiteral("C:\\Docs\\")}}));
        EXPECT_EQ(listfile::readAllLines(lists(kinds::family(Family::Incremental).unreadableList)), leftOut);
        ASSERT_EQ(store.writes.size(), 1);
        EXPECT_EQ(store.writes[0].first, QStringLiteral("CDWRITEINC"));
        // The set's moment: the start of the day, as the scan's list does not
        // say when it began; its times file is kept.
        SetMoment moment = SetMoment::at(QDateTime(QDate(2026, 3, 7), QTime(0, 0)));
        moment.setTimesKept(true);
        EXPECT_EQ(valuesText(store.writes[0].second),
                  QStringLiteral("CDNUM=1 CURRENTCD=1 dateoflist=07/03/2026 datecd=") + moment.text()
                      + QStringLiteral(" numcd=1/1"));
        // The burn of this run tells each listed file by what the scan saw,
        // and a later start by the instants kept beside the lists.
        const platform::listedfiles::Seen seen =
            platform::listedfiles::find(int(Family::Incremental), u"C:\\Docs\\", u"report.doc");
        EXPECT_EQ(seen.id, (platform::FileIdentity{7, 41}));
        EXPECT_EQ(seen.writtenAt, 1772697600123456789ULL);
        platform::listedfiles::forget(int(Family::Incremental));
        ASSERT_EQ(platform::listedfiles::load(int(Family::Incremental),
                                              lists(discplan::listedTimesName(Family::Incremental)), moment.stamp())
                      .outcome,
                  platform::listedfiles::Loaded::Read);
        EXPECT_EQ(platform::listedfiles::find(int(Family::Incremental), u"C:\\Docs\\", u"report.doc").writtenAt,
                  1772697600123456789ULL);
        EXPECT_EQ(set.setAsideForSize(), QStringList{QStringLiteral("C:\\Docs\\huge.pdf")});
    }
}

// A set whose window stayed open for days before its lists were written is
// of its listing: its row keeps the moment the scan began and that day, for
// every kind whose lists the set writes, and the large-file set's own row
// alike; so its moment reads back, and the changes are counted from it.
TEST_F(BackupSetTest, ASetWrittenDaysAfterItsListingKeepsTheDayAndMomentOfItsListing)
{
    const QDateTime listedAt(QDate(2026, 3, 5), QTime(23, 58, 10));
    const QDate written(2026, 3, 7);
    const quint32 docs = scan.addFolder(QStringLiteral("C:\\Docs\\"));
    scan.append(QStringLiteral("a.doc"), 100, docs, listdate::pack(2026, 3, 1), 0);
    scan.publish();
    scan.setListedAt(listedAt);
    for (Family family : {Family::Full, Family::Incremental, Family::Encrypted, Family::LargeFile}) {
        const kinds::FamilySpec& spec = kinds::family(family);
        SCOPED_TRACE(spec.stateTable.toStdString());
        QDir(lists()).removeRecursively();
        QDir().mkpath(lists());
        MemoryStore store;
        BackupSet set(family);
        // (an incremental set's full set: of the year's start)
        begin(set, 2295104, listdate::pack(2026, 1, 1));
        if (family == Family::LargeFile) {
            ASSERT_TRUE(set.recordNewSet(store, 1, written, set.listingMoment()));
        } else {
            set.offer(0, selection.addSuffix(QStringLiteral("doc")));
            set.settleChoice();
            const BackupSet::Written w =
                set.writeSet(set.planSet(0), lists(), {}, store, written, [](qint64) { return true; });
            ASSERT_EQ(int(w.fault), int(BackupSet::Written::Fault::None));
        }
        const SetRow& row = store.rows[spec.stateTable].row;
        EXPECT_EQ(row.date, QStringLiteral("05/03/2026"));
        const SetMoment moment = SetMoment::of(row);
        ASSERT_TRUE(moment.known()) << row.datecd.toStdString();
        EXPECT_EQ(moment.here(), listedAt);
        const ChangeReference reference = ChangeReference::ofFullSet(row.date, row.datecd);
        EXPECT_EQ(reference.day(), listdate::pack(2026, 3, 5));
        EXPECT_FALSE(reference.listedAfter(QDateTime(written, QTime(9, 0))));
    }
}

// A plan that places nothing writes no list; a window gone while the lists
// are written stops them at once.
TEST_F(BackupSetTest, NothingPlacedOrAStopWritesNoRow)
{
    const quint32 docs = scan.addFolder(QStringLiteral("C:\\Docs\\"));
    for (int i = 0; i < 3; ++i)
        scan.append(QStringLiteral("f%1.doc").arg(i), 100, docs, listdate::pack(2026, 3, 5), 0);
    scan.publish();
    MemoryStore store;
    BackupSet set(Family::Full);
    begin(set, 2295104);
    const quint32 doc = selection.addSuffix(QStringLiteral("doc"));
    for (quint32 i = 0; i < 3; ++i)
        set.offer(i, doc);
    set.settleChoice();
    const discplan::DiscGroups none;
    EXPECT_EQ(int(set.writeSet(none, lists(), {}, store, QDate(2026, 3, 7), [](qint64) { return true; }).fault),
              int(BackupSet::Written::Fault::DoesNotFit));
    EXPECT_TRUE(QDir(lists()).entryList(QDir::Files).isEmpty());
    const discplan::DiscGroups groups = set.planSet(0);
    const BackupSet::Written w =
        set.writeSet(groups, lists(), {}, store, QDate(2026, 3, 7), [](qint64 placed) { return placed < 2; });
    EXPECT_EQ(int(w.fault), int(BackupSet::Written::Fault::Abandoned));
    EXPECT_EQ(w.placed, 2);
    EXPECT_TRUE(store.writes.isEmpty());
}

// The last set's lists and record stand until the new set's row is stored,
// for every kind whose listing writes its lists here: a list that cannot be
// written (the data folder full), a row the database refuses or a stop
// leave every file of bin/ as it was, byte for byte, the row as it was and
// nothing of the new lists. Once the row is stored the new lists stand in
// the last set's place, and nothing of them is left beside.
TEST_F(BackupSetTest, TheLastSetsListsStandUntilTheNewSetsRowIsStored)
{
    const quint32 docs = scan.addFolder(QStringLiteral("C:\\Docs\\") + QString(60, QLatin1Char('d')) + QLatin1Char('\\'));
    for (int i = 0; i < 40; ++i)
        scan.append(QStringLiteral("document number %1 of the new set.doc").arg(i), 1000 + i, docs,
                    listdate::pack(2026, 3, 5), listdate::pack(2026, 3, 5), {7, quint64(100 + i)},
                    1772697600000000000ULL + quint64(i));
    scan.publish();
    const auto binFiles = [&] {
        QMap<QString, QByteArray> out;
        for (const QString& n : QDir(lists()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            QFile f(lists(n));
            out.insert(n, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(no plain file)"));
        }
        return out;
    };
    struct Case {
        const char* what;
        bool fullFolder;   // no list file may grow past a few hundred bytes
        bool refuseRow;    // the database refuses the row
        qint64 stopAt;     // keepGoing says stop after that many files (0: never)
        BackupSet::Written::Fault fault;
    };
    using Fault = BackupSet::Written::Fault;
    const Case cases[] = {
        {"a list that cannot be written", true, false, 0, Fault::DiscList},
        {"a row the database refuses", false, true, 0, Fault::StateRow},
        {"a stop while the lists are written", false, false, 2, Fault::Abandoned},
        {"the new set's row stored", false, false, 0, Fault::None},
    };
    for (Family family : {Family::Full, Family::Incremental, Family::Encrypted}) {
        const kinds::FamilySpec& spec = kinds::family(family);
        // What the kind's last set left: its lists, its times file and what
        // its verified discs hold (as far as the kind keeps them), and a
        // file of the user's.
        QStringList last{spec.setList, kinds::perDiscListName(family, 1), kinds::perDiscListName(family, 2)};
        for (const QString& n : {discplan::listedTimesName(family), engine::verifieddiscs::fileName(family)}) {
            if (!n.isEmpty())
                last << n;
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(spec.stateTable.toStdString() + ": " + c.what);
            QDir(lists()).removeRecursively();
            QDir().mkpath(lists());
            for (const QString& n : last + QStringList{QStringLiteral("notes.txt")}) {
                QFile f(lists(n));
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write("the last set's " + n.toUtf8() + "\r\n");
            }
            const QMap<QString, QByteArray> before = binFiles();
            MemoryStore store;
            store.rows[spec.stateTable].row = row(2, 0);
            store.refuseWrites = c.refuseRow;
            BackupSet set(family);
            begin(set, 2295104, listdate::pack(2026, 1, 1));
            const quint32 doc = selection.addSuffix(QStringLiteral("doc"));
            for (quint32 i = 0; i < 40; ++i)
                set.offer(i, doc);
            set.settleChoice();
            const discplan::DiscGroups groups = set.planSet(0);
            ASSERT_EQ(groups.discs.size(), 1u);
            BackupSet::Written w;
            {
                std::optional<FileSizeLimit> full;
                if (c.fullFolder) {
                    full.emplace(600);
                    ASSERT_TRUE(full->ok());
                }
                w = set.writeSet(groups, lists(), {}, store, QDate(2026, 3, 7),
                                 [&](qint64 placed) { return c.stopAt == 0 || placed < c.stopAt; });
            }
            EXPECT_EQ(int(w.fault), int(c.fault)) << w.path.toStdString() << " " << w.error.toStdString();
            if (c.fault != Fault::None) {
                EXPECT_EQ(binFiles(), before);
                EXPECT_TRUE(store.writes.isEmpty());
                EXPECT_EQ(store.rows[spec.stateTable].row.numcd, QStringLiteral("0/2"));
                continue;
            }
            // The new set's own lists stand in the last set's place; the
            // last set's disc list the new set has none of stays, as the
            // listing window that opens takes it (the full set's own kept
            // files are all replaced); the user's file as it was.
            const QMap<QString, QByteArray> after = binFiles();
            QStringList names = after.keys();
            QStringList expected = before.keys();
            EXPECT_EQ(names, expected);
            for (const QString& n : last) {
                if (n == kinds::perDiscListName(family, 2))
                    EXPECT_EQ(after.value(n), before.value(n)) << n.toStdString();
                else
                    EXPECT_NE(after.value(n), before.value(n)) << n.toStdString();
            }
            EXPECT_EQ(after.value(QStringLiteral("notes.txt")), before.value(QStringLiteral("notes.txt")));
            EXPECT_EQ(listfile::readAllLines(lists(spec.setList)).size(), 40);
            EXPECT_EQ(store.rows[spec.stateTable].row.numcd, QStringLiteral("1/1"));
        }
    }
}

// A large-file set offers the files any other kind sets aside for its
// discs: those too large for an empty disc or reaching the file limit, an
// incremental set's only when changed (and only with a full set to count
// from), an encrypted set's at its own room.
TEST_F(BackupSetTest, ALargeFileSetOffersWhatAnyOtherKindSetsAside)
{
    constexpr qint64 kCD = 359844;
    const qint64 fullRoom = discplan::DiscRoom::forDisc(Family::Full, kCD, programDir()).emptyRoom();
    const PackedDate day = listdate::pack(2026, 3, 5);
    const quint32 folder = scan.addFolder(QStringLiteral("C:\\Films\\"));
    const struct {
        const char* name;
        qint64 size;
        PackedDate written;
        bool offered;
    } files[] = {
        {"small.avi", 1000, day, false},
        {"half.avi", fullRoom / 2, day, false},
        {"whole.avi", fullRoom + 1, listdate::pack(2020, 1, 1), true},
        {"limit.avi", 4000000000LL, listdate::pack(2020, 1, 1), true},
    };
    for (const auto& f : files)
        scan.append(QString::fromLatin1(f.name), f.size, folder, f.written, 0);
    scan.publish();
    BackupSet set(Family::LargeFile);
    set.attach(scan, selection, aside);
    const QVector<std::vector<quint32>> matches{{0, 1, 2, 3}};
    const std::vector<quint8> offered = set.offeredForSplitting(matches, {QStringLiteral(".avi")}, kCD, programDir(),
                                                                ChangeReference::ofDay(day),
                                                                [](Family) { return qint64(0); });
    ASSERT_EQ(offered.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(offered[i] != 0, files[i].offered) << files[i].name;

    // What every disc of a set carries counts: a disc that carries as much
    // as half a disc of every kind's cannot take half.avi.
    const std::vector<quint8> crowded = set.offeredForSplitting(
        matches, {QStringLiteral(".avi")}, kCD, programDir(), ChangeReference(), [&](Family) { return fullRoom / 2; });
    EXPECT_EQ(crowded[1], 1);
    EXPECT_EQ(crowded[0], 0);
}
