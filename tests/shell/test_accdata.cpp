#include "shell/ACCDATA.h"
#include "engine/BackupSet.h"
#include "support/FreshDatabase.h"
#include "shell/Databases.h"
#include "shell/RunContext.h"
#include "support/Fixture.h"
#include "support/ReadOnlyDatabase.h"
#include "support/TornPage.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

using namespace ACCDATA;

namespace {

QVector<QStringList> suffixRows()
{
    QVector<QStringList> out;
    OpenFilesDatabase();
    Recordset& rs = DbRecordset();
    EXPECT_TRUE(rs.open(QStringLiteral("SUFFIX")));
    for (rs.moveFirst(); !rs.eof(); rs.moveNext())
        out << QStringList{rs.field(1).toString(), rs.field(2).toString(), rs.field(3).toString(),
                           rs.field(4).toString()};
    rs.close();
    return out;
}

int countSuffix(const QString& suf)
{
    int n = 0;
    for (const QStringList& r : suffixRows())
        n += r[0] == suf ? 1 : 0;
    return n;
}

} // namespace

class AccdataTest : public CorvaneTest {};

TEST_F(AccdataTest, FirstStartCreatesPrivateDatabasesWithTheirFirstContent)
{
    EnsureDatabases();
    for (const QString& f : {logsFile(), filesFile(), dataFile()}) {
        QFileInfo fi(f);
        ASSERT_TRUE(fi.exists()) << f.toStdString();
        EXPECT_EQ(fi.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther), 0);
    }
    ctx().WriterIndex = 5;
    ctx().EulaAccepted = 1;
    LoadUserData();
    EXPECT_EQ(ctx().WriterIndex, 1000);
    EXPECT_EQ(ctx().EulaAccepted, 0);
    EXPECT_EQ(ctx().WriteSpeedFactor, 0);
    EXPECT_EQ(ctx().PrivateKey, QStringLiteral("0"));
    EXPECT_TRUE(boxes.shown.isEmpty());

    for (const char* t : {"CDWRITE", "CDWRITEINC", "CDWRITELGE", "CDWRITEENC"}) {
        const StateRow r = ReadStateRow(QString::fromLatin1(t));
        EXPECT_TRUE(r.ok) << t;
        EXPECT_EQ(r.CDNUM, 0);
        EXPECT_EQ(r.CURRENTCD, 0);
        EXPECT_EQ(r.dateoflist, QStringLiteral("00/00/0000"));
        EXPECT_EQ(r.numcd, QStringLiteral("0"));
    }
    const QStringList drives = ReadSearchDrives();
    ASSERT_EQ(drives.size(), 12);
    EXPECT_EQ(drives[0], QStringLiteral("C:"));
    EXPECT_EQ(drives[11], QStringLiteral("NONE"));
    const auto rows = suffixRows();
    EXPECT_GT(rows.size(), 30);
    int selected = 0;
    for (const QStringList& r : rows) {
        EXPECT_TRUE(r[0].startsWith(QLatin1Char('.')));
        EXPECT_EQ(r[0], r[0].toLower());
        selected += r[3] == QLatin1String("1") ? 1 : 0;
    }
    EXPECT_GT(selected, 3);
    EXPECT_LT(selected, rows.size());
    EXPECT_TRUE(logRows().isEmpty());
}

TEST_F(AccdataTest, SettingsSaveOneColumnEachAndLoadBack)
{
    ctx().EulaAccepted = 1;
    SaveEulaFlag();
    ctx().SkipWelcomeScreen = 1;
    SaveWelcomeVideoFlag();
    ctx().WriteSpeedFactor = 8;
    SaveWriteSpeed();
    SaveWriterIndexValue(2, QStringLiteral("virtual:Corvane Virtual DVD-RW"));
    resetContext();
    LoadUserData();
    EXPECT_EQ(ctx().EulaAccepted, 1);
    EXPECT_EQ(ctx().SkipWelcomeScreen, 1);
    EXPECT_EQ(ctx().WriteSpeedFactor, 8);
    EXPECT_EQ(ctx().WriterIndex, 2);
    EXPECT_EQ(ctx().WriterAddress, QStringLiteral("virtual:Corvane Virtual DVD-RW"));
    EXPECT_EQ(ctx().PrivateKey, QStringLiteral("0"));
}

TEST_F(AccdataTest, ASettingsRowWithoutItsWriterIsNoneReadAndAMissingRowShowsTheFailure)
{
    EnsureDatabases();
    {
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("corvane-data.mde"));
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE userdata SET WRITEDEV = NULL, EULA = 1")));
    }
    // Read and said, naming the database; the run context keeps what it
    // had, nothing of a first start.
    ctx().EulaAccepted = 0;
    ctx().WriterIndex = 3;
    const int taken = SettingsTaken();
    LoadUserData();
    EXPECT_EQ(ctx().EulaAccepted, 0);
    EXPECT_EQ(ctx().WriterIndex, 3);
    EXPECT_EQ(SettingsTaken(), taken);
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("The table userdata is damaged, its row 1 holds no value in "
                                                        "WRITEDEV (data.mde)")});
    boxes.clear();
    {
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("corvane-data.mde"));
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("DELETE FROM userdata")));
    }
    // Saving into a table without a row stores nothing and says so, with
    // the reason reading it gives, after what was not stored.
    ctx().EulaAccepted = 1;
    EXPECT_FALSE(SaveEulaFlag());
    ASSERT_EQ(boxes.shown.size(), 1);
    LoadUserData();
    ASSERT_EQ(boxes.shown.size(), 2);
    for (const auto& b : boxes.shown)
        EXPECT_EQ(b.icon, platform::MsgIcon::Critical);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("The acceptance of the End User License Agreement could not be "
                                                  "saved, it holds for this start only: ")
                                       + boxes.shown[1].text);
}

// The writer in use is the one stored: a save that does not reach the
// settings row leaves the program on the writer it had.
TEST_F(AccdataTest, AWriterSaveThatFailsKeepsTheWriterInUse)
{
    const struct {
        const char* name;
        const char* sql; // makes the save fail
        bool box;        // the failure is shown
    } cases[] = {
        {"no settings table", "DROP TABLE userdata", true},
        {"no settings row", "DELETE FROM userdata", true},
        {"the row refuses the update",
         "CREATE TRIGGER keep BEFORE UPDATE ON userdata BEGIN SELECT RAISE(ABORT, 'read-only settings'); END",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh settings database with a writer saved in it.
        freshDatabase(databases::Data);
        SaveWriterIndexValue(3, QStringLiteral("virtual:Old Writer"));
        ASSERT_EQ(ctx().WriterIndex, 3);
        {
            QSqlDatabase db = QSqlDatabase::database(QStringLiteral("corvane-data.mde"));
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(QLatin1String(c.sql))) << q.lastError().text().toStdString();
        }
        boxes.clear();
        SaveWriterIndexValue(5, QStringLiteral("virtual:New Writer"));
        EXPECT_EQ(ctx().WriterIndex, 3);
        EXPECT_EQ(ctx().WriterAddress, QStringLiteral("virtual:Old Writer"));
        EXPECT_EQ(boxes.shown.size(), c.box ? 1 : 0);
    }
    // A save that works takes the new writer.
    freshDatabase(databases::Data);
    SaveWriterIndexValue(5, QStringLiteral("virtual:New Writer"));
    EXPECT_EQ(ctx().WriterIndex, 5);
    EXPECT_EQ(ctx().WriterAddress, QStringLiteral("virtual:New Writer"));
}

TEST_F(AccdataTest, AddExtensionRefusesADuplicateInAnyCaseAndStoresLowerCase)
{
    EnsureDatabases();
    const int jpg = countSuffix(QStringLiteral(".jpg"));
    ASSERT_EQ(jpg, 1);
    ctx().EditExtension = QStringLiteral("jpg");
    ctx().EditDescription = QStringLiteral("again");
    AddExtension();
    ASSERT_EQ(boxes.texts(), QStringList{QStringLiteral("jpg: suffix already exists")});
    EXPECT_EQ(countSuffix(QStringLiteral(".jpg")), 1);
    // Another letter case is the same extension.
    ctx().EditExtension = QStringLiteral("JPG");
    AddExtension();
    EXPECT_EQ(boxes.texts().last(), QStringLiteral("JPG: suffix already exists"));
    EXPECT_EQ(countSuffix(QStringLiteral(".jpg")), 1);

    ctx().EditExtension = QStringLiteral("Mp5");
    ctx().EditDescription = QStringLiteral("Odd video");
    AddExtension();
    bool found = false;
    for (const QStringList& r : suffixRows()) {
        if (r[0] == QLatin1String(".mp5")) {
            found = true;
            EXPECT_EQ(r[1], QStringLiteral("Odd video"));
            EXPECT_EQ(r[2], QStringLiteral("User Defined"));
            EXPECT_EQ(r[3], QStringLiteral("1"));
        }
    }
    EXPECT_TRUE(found);
}

// A deletion removes the row it is given (by its rowid) while that row
// still holds the suffix, and says how it ended.
TEST_F(AccdataTest, DeleteExtensionRemovesTheRowItIsGivenAndSaysHowItEnded)
{
    EnsureDatabases();
    const auto rowOf = [](const QString& suf) {
        OpenFilesDatabase();
        Recordset& rs = DbRecordset();
        qint64 id = -1;
        EXPECT_TRUE(rs.open(QStringLiteral("SUFFIX")));
        for (rs.moveFirst(); !rs.eof() && id < 0; rs.moveNext()) {
            if (rs.field(1).toString() == suf)
                id = rs.rowId();
        }
        rs.close();
        return id;
    };
    const qint64 doc = rowOf(QStringLiteral(".doc"));
    ASSERT_GE(doc, 0);
    const int before = suffixRows().size();
    struct Case {
        const char* name;
        QString suffix;
        qint64 row;
    };
    for (const Case& c : {Case{"a suffix the row no longer holds", QStringLiteral(".docx"), doc},
                          Case{"no such row", QStringLiteral(".doc"), doc + 100000},
                          Case{"no row chosen", QStringLiteral(".doc"), -1}}) {
        SCOPED_TRACE(c.name);
        ctx().EditExtension = c.suffix;
        EXPECT_EQ(DeleteExtension(c.row), Deletion::NotFound);
        EXPECT_EQ(ctx().EditExtension, c.suffix);
        EXPECT_EQ(suffixRows().size(), before);
    }

    // A database that refuses the deletion says why.
    ReadOnlyDatabase readOnly(OpenFilesDatabase);
    ctx().EditExtension = QStringLiteral(".doc");
    EXPECT_EQ(DeleteExtension(doc), Deletion::Failed);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].icon, platform::MsgIcon::Critical);
    EXPECT_EQ(ctx().EditExtension, QStringLiteral(".doc"));
    readOnly.end();
    EXPECT_EQ(suffixRows().size(), before);

    EXPECT_EQ(DeleteExtension(doc), Deletion::Deleted);
    EXPECT_TRUE(ctx().EditExtension.isEmpty());
    EXPECT_EQ(suffixRows().size(), before - 1);
    EXPECT_EQ(countSuffix(QStringLiteral(".doc")), 0);
    EXPECT_EQ(countSuffix(QStringLiteral(".docx")), 1);
}

TEST_F(AccdataTest, StateRowsAreReadByPositionAndWrittenByName)
{
    ASSERT_TRUE(WriteStateRow(QStringLiteral("CDWRITEINC"),
                              {{QStringLiteral("CDNUM"), 3},
                               {QStringLiteral("CURRENTCD"), 2},
                               {QStringLiteral("dateoflist"), QStringLiteral("05/03/2008")},
                               {QStringLiteral("numcd"), QStringLiteral("2/3")},
                               {QStringLiteral("FAULT"), QStringLiteral("FALSE")}}));
    const StateRow inc = ReadStateRow(QStringLiteral("CDWRITEINC"));
    EXPECT_TRUE(inc.ok);
    EXPECT_EQ(inc.CDNUM, 3);
    EXPECT_EQ(inc.CURRENTCD, 2);
    EXPECT_EQ(inc.dateoflist, QStringLiteral("05/03/2008"));
    EXPECT_EQ(inc.numcd, QStringLiteral("2/3"));
    // The other kinds are untouched.
    EXPECT_EQ(ReadStateRow(QStringLiteral("CDWRITE")).CDNUM, 0);
}

TEST_F(AccdataTest, AMissingTableIsAFailureNotAnEmptyAnswer)
{
    EnsureDatabases();
    {
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("corvane-files.mde"));
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("DROP TABLE CDWRITELGE")));
    }
    const StateRow r = ReadStateRow(QStringLiteral("CDWRITELGE"));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_FALSE(WriteStateRow(QStringLiteral("CDWRITELGE"), {{QStringLiteral("CDNUM"), 1}}));
    // Other tables of the same file still work.
    EXPECT_TRUE(ReadStateRow(QStringLiteral("CDWRITE")).ok);
}

// The engine's sets reach the state rows through the layer: a row read as
// the rows are, written by name, and a table that cannot be read named with
// its reason.
TEST_F(AccdataTest, TheSetsStoreReadsAndWritesTheStateRows)
{
    engine::SetStore& store = setStore();
    ASSERT_TRUE(store.writeRow(QStringLiteral("CDWRITEENC"), {{QStringLiteral("CDNUM"), 4},
                                                              {QStringLiteral("CURRENTCD"), 1},
                                                              {QStringLiteral("dateoflist"), QStringLiteral("05/03/2026")},
                                                              {QStringLiteral("numcd"), QStringLiteral("1/4")}}));
    QString error = QStringLiteral("not asked");
    const engine::SetRow enc = store.readRow(QStringLiteral("CDWRITEENC"), &error);
    EXPECT_TRUE(enc.read);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(enc.discs, 4);
    EXPECT_EQ(enc.current, 1);
    EXPECT_EQ(enc.date, QStringLiteral("05/03/2026"));
    EXPECT_EQ(enc.numcd, QStringLiteral("1/4"));
    EXPECT_EQ(ReadStateRow(QStringLiteral("CDWRITEENC")).CURRENTCD, 1);

    {
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("corvane-files.mde"));
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("DROP TABLE CDWRITELGE")));
    }
    const engine::SetRow large = store.readRow(QStringLiteral("CDWRITELGE"), &error);
    EXPECT_FALSE(large.read);
    EXPECT_TRUE(error.contains(QStringLiteral("files.mde"))) << error.toStdString();
    EXPECT_FALSE(store.writeRow(QStringLiteral("CDWRITELGE"), {{QStringLiteral("CDNUM"), 1}}));
    EXPECT_TRUE(store.lastError().contains(QStringLiteral("files.mde"))) << store.lastError().toStdString();
}

TEST_F(AccdataTest, AFileThatIsNotADatabaseFailsAndIsKept)
{
    QDir().mkpath(binDir());
    QFile f(dataFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    LoadUserData();
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].icon, platform::MsgIcon::Critical);
    EXPECT_EQ(ctx().WriterIndex, 1000);
    // The damaged file is not replaced behind the user's back.
    EXPECT_EQ(QFileInfo(dataFile()).size(), 4096);
}

TEST_F(AccdataTest, SqlTextFromOutsideIsBoundNotExecuted)
{
    EnsureDatabases();
    ctx().EditExtension = QStringLiteral("x'); DROP TABLE SUFFIX; --");
    ctx().EditDescription = QStringLiteral("\"; DELETE FROM drives; --");
    AddExtension();
    EXPECT_EQ(countSuffix(QStringLiteral(".x'); drop table suffix; --")), 1);
    EXPECT_EQ(ReadSearchDrives().size(), 12);
}

namespace {

// A statement on the program's own connection to the database.
void onConnection(void (*open)(), const QString& sql)
{
    open();
    QSqlQuery q(QSqlDatabase::database(DbConnection()));
    ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
}

struct TableOf {
    void (*open)();
    const char* file;
    const char* table;
    QStringList kept;      // the columns whose values the program keeps
    QStringList describes; // the columns that only describe
};

} // namespace

// Each value a table keeps, read back NULL (a row a torn page left, or one
// put in by hand without it), or no number where a number is kept, or a
// text a NUL character cut: the read of the table fails with its database,
// the table, the row and the column, as a read SQLite refuses does. A
// column that only describes may be NULL, and the row is read.
TEST_F(AccdataTest, ARowWithoutAKeptValueIsNoRowRead)
{
    EnsureDatabases();
    ctx().LastMessage = QStringLiteral("Burn Completed, verify data on disk to ensure data quality");
    WriteLogEvent();
    const QStringList drives{"HD1", "HD2", "HD3", "HD4", "REM1", "REM2", "REM3", "REM4", "NET1", "NET2", "NET3", "NET4"};
    const QStringList state{"CDNUM", "CURRENTCD", "dateoflist", "datecd", "numcd"};
    const TableOf tables[] = {
        {OpenDataDatabase, "data.mde", "userdata", {"WRITEDEV", "EULA", "WELVID", "WRITESPEED", "UPASSWORD"},
         {"WRITEADDR"}},
        {OpenFilesDatabase, "files.mde", "SUFFIX", {"suf", "SEL"}, {"Desc", "CAT"}},
        {OpenFilesDatabase, "files.mde", "drives", drives, {}},
        {OpenFilesDatabase, "files.mde", "CDWRITE", state, {"FAULT"}},
        {OpenFilesDatabase, "files.mde", "CDWRITEINC", state, {"FAULT"}},
        {OpenFilesDatabase, "files.mde", "CDWRITELGE", state, {"FAULT"}},
        {OpenFilesDatabase, "files.mde", "CDWRITEENC", state, {"FAULT"}},
        {OpenLogsDatabase, "logs.mde", "logs", {"id", "dte"}, {"Type", "dterun", "device", "disknum", "Error", "LOGFILE"}},
    };
    const QStringList numbers{"WRITEDEV", "EULA", "WELVID", "WRITESPEED", "SEL", "CDNUM", "CURRENTCD"};
    for (const TableOf& t : tables) {
        const QString table = QLatin1String(t.table);
        for (const QString& column : t.kept + t.describes) {
            const bool kept = t.kept.contains(column);
            // A NULL, and where a column keeps a number, a text; where it
            // keeps a text, one cut by a NUL character.
            QStringList values{QStringLiteral("NULL")};
            if (kept)
                values << (numbers.contains(column) ? QStringLiteral("'yes'") : QStringLiteral("'.t' || char(0) || 'xt'"));
            for (const QString& value : values) {
                SCOPED_TRACE((table + QLatin1Char('.') + column + QLatin1Char('=') + value).toStdString());
                // The row of the table (the catalogue's second), changed for
                // this read only.
                ASSERT_NO_FATAL_FAILURE(onConnection(t.open, QStringLiteral("SAVEPOINT torn")));
                ASSERT_NO_FATAL_FAILURE(onConnection(
                    t.open, QStringLiteral("UPDATE %1 SET %2 = %3 WHERE rowid = (SELECT rowid FROM %1 ORDER BY rowid "
                                           "LIMIT 1 OFFSET %4)")
                                .arg(table, column, value)
                                .arg(table == QLatin1String("SUFFIX") ? 1 : 0)));
                t.open();
                Recordset& rs = DbRecordset();
                const bool read = rs.open(table);
                const QString why = rs.lastError();
                rs.close();
                EXPECT_EQ(read, !kept) << why.toStdString();
                if (kept) {
                    const QString lacks = value == QLatin1String("NULL") ? QStringLiteral("holds no value in")
                        : numbers.contains(column)                      ? QStringLiteral("holds no number in")
                                                                        : QStringLiteral("holds a torn text in");
                    EXPECT_EQ(why, QStringLiteral("The table %1 is damaged, its row %2 %3 %4 (%5)")
                                       .arg(table)
                                       .arg(table == QLatin1String("SUFFIX") ? 2 : 1)
                                       .arg(lacks, column, QLatin1String(t.file)));
                }
                ASSERT_NO_FATAL_FAILURE(onConnection(t.open, QStringLiteral("ROLLBACK TO torn")));
                ASSERT_NO_FATAL_FAILURE(onConnection(t.open, QStringLiteral("RELEASE torn")));
            }
        }
    }
    EXPECT_TRUE(boxes.texts().isEmpty());
}

namespace {

// A number column that keeps a value: what Corvane stores in it, and values
// it never stores (out of its range, not whole, or a 64-bit number whose
// lower bits are a stored value: read into the program's integers it would
// wrap to one).
struct NumberKept {
    void (*open)();
    const char* file;
    const char* table;
    const char* column;
    QStringList stored;
    QStringList neverStored;
};

} // namespace

// Each number a table keeps, read back as a value Corvane never stores
// there: the read of the table fails, naming the table, the row, the column,
// the value and the database, as a read of a NULL does. Every value Corvane
// stores there is read as it is.
TEST_F(AccdataTest, ANumberCorvaneNeverStoresIsNoRowRead)
{
    EnsureDatabases();
    // A tick, a licence's acceptance, the splash's choice: 0 or 1.
    const QStringList flagStored{"0", "1"};
    const QStringList flagNever{"2", "-1", "65537", "4294967296", "4294967297", "0.5"};
    // A device's place in the writer list, 1000 for none, a 16-bit setting.
    const QStringList writerStored{"0", "1", "5", "1000", "32767"};
    const QStringList writerNever{"-1", "32768", "65536", "4294967296", "-4294967295", "1.5"};
    // A write speed in steps, 0 for none set.
    const QStringList speedStored{"0", "4", "32767"};
    const QStringList speedNever{"-1", "32768", "65540", "4294967300", "2.5"};
    // A set's discs and discs still to write: 0 or more, as the program
    // counts them.
    const QStringList countStored{"0", "1", "3", "2147483647"};
    const QStringList countNever{"-1", "2147483648", "4294967296", "4294967299", "1.5"};
    QVector<NumberKept> cases{
        {OpenDataDatabase, "data.mde", "userdata", "WRITEDEV", writerStored, writerNever},
        {OpenDataDatabase, "data.mde", "userdata", "EULA", flagStored, flagNever},
        {OpenDataDatabase, "data.mde", "userdata", "WELVID", flagStored, flagNever},
        {OpenDataDatabase, "data.mde", "userdata", "WRITESPEED", speedStored, speedNever},
        {OpenFilesDatabase, "files.mde", "SUFFIX", "SEL", flagStored, flagNever},
    };
    for (const char* t : {"CDWRITE", "CDWRITEINC", "CDWRITELGE", "CDWRITEENC"}) {
        for (const char* column : {"CDNUM", "CURRENTCD"})
            cases.push_back({OpenFilesDatabase, "files.mde", t, column, countStored, countNever});
    }
    for (const NumberKept& k : cases) {
        const QString table = QLatin1String(k.table);
        // The catalogue's second row; the one row of the others.
        const int row = table == QLatin1String("SUFFIX") ? 2 : 1;
        for (const QString& value : k.stored + k.neverStored) {
            const bool stored = k.stored.contains(value);
            SCOPED_TRACE((table + QLatin1Char('.') + QLatin1String(k.column) + QLatin1Char('=') + value).toStdString());
            ASSERT_NO_FATAL_FAILURE(onConnection(k.open, QStringLiteral("SAVEPOINT never")));
            ASSERT_NO_FATAL_FAILURE(onConnection(
                k.open, QStringLiteral("UPDATE %1 SET %2 = %3 WHERE rowid = (SELECT rowid FROM %1 ORDER BY rowid "
                                       "LIMIT 1 OFFSET %4)")
                            .arg(table, QLatin1String(k.column), value)
                            .arg(row - 1)));
            k.open();
            Recordset& rs = DbRecordset();
            const bool read = rs.open(table);
            const QString why = rs.lastError();
            rs.moveFirst();
            for (int r = 1; r < row; ++r)
                rs.moveNext();
            const QVariant held = read ? rs.field(QLatin1String(k.column)) : QVariant();
            rs.close();
            EXPECT_EQ(read, stored) << why.toStdString();
            if (stored) {
                EXPECT_EQ(held.toLongLong(), value.toLongLong());
            } else {
                EXPECT_EQ(why, QStringLiteral("The table %1 is damaged, its row %2 holds %3 in %4, which Corvane never "
                                              "stores (%5)")
                                   .arg(table)
                                   .arg(row)
                                   .arg(value, QLatin1String(k.column), QLatin1String(k.file)));
            }
            ASSERT_NO_FATAL_FAILURE(onConnection(k.open, QStringLiteral("ROLLBACK TO never")));
            ASSERT_NO_FATAL_FAILURE(onConnection(k.open, QStringLiteral("RELEASE never")));
        }
    }
    EXPECT_TRUE(boxes.texts().isEmpty());
}

// The readers of kept values fail on a row without one, each naming its
// database, and take nothing of it: the settings, the drives to search and
// a set's state row.
TEST_F(AccdataTest, TheReadersOfKeptValuesFailOnARowWithoutThem)
{
    EnsureDatabases();
    ASSERT_NO_FATAL_FAILURE(onConnection(OpenDataDatabase, QStringLiteral("UPDATE userdata SET EULA = NULL, WRITEDEV = 2")));
    ASSERT_NO_FATAL_FAILURE(onConnection(OpenFilesDatabase, QStringLiteral("UPDATE drives SET HD1 = NULL")));
    ASSERT_NO_FATAL_FAILURE(onConnection(OpenFilesDatabase, QStringLiteral("UPDATE CDWRITE SET numcd = NULL, CDNUM = 2")));

    ctx().EulaAccepted = 1;
    ctx().WriterIndex = 1000;
    QString why;
    EXPECT_FALSE(ReadUserData(&why));
    EXPECT_EQ(why, QStringLiteral("The table userdata is damaged, its row 1 holds no value in EULA (data.mde)"));
    EXPECT_EQ(ctx().EulaAccepted, 1);
    EXPECT_EQ(ctx().WriterIndex, 1000);

    why.clear();
    EXPECT_EQ(ReadSearchDrives(&why), QStringList());
    EXPECT_EQ(why, QStringLiteral("The table drives is damaged, its row 1 holds no value in HD1 (files.mde)"));

    const StateRow row = ReadStateRow(QStringLiteral("CDWRITE"));
    EXPECT_FALSE(row.ok);
    EXPECT_EQ(row.error, QStringLiteral("The table CDWRITE is damaged, its row 1 holds no value in numcd (files.mde)"));
    EXPECT_FALSE(setStore().readRow(QStringLiteral("CDWRITE"), &why).read);

    // Nothing is stored over such a row.
    ctx().WriteSpeedFactor = 4;
    EXPECT_FALSE(SaveWriteSpeed());
    EXPECT_FALSE(SaveSearchDrives(QStringList(12, QStringLiteral("NONE")), &why));
    EXPECT_TRUE(why.contains(QStringLiteral("files.mde"))) << why.toStdString();
    OpenDataDatabase();
    QSqlQuery q(QSqlDatabase::database(DbConnection()));
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT WRITESPEED FROM userdata")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 0);
}

// A torn page of one table (the catalogue's): its read fails, naming
// what SQLite's own check found and the database; the other tables of the
// same database, which the program may still use, are read.
TEST_F(AccdataTest, ATornTablePageFailsItsReadAndOnlyItsOwn)
{
    EnsureDatabases();
    CloseAll();
    QString why;
    ASSERT_TRUE(tornpage::zeroTail(filesFile(), QStringLiteral("SUFFIX"), 520, &why)) << why.toStdString();
    OpenFilesDatabase();
    Recordset& rs = DbRecordset();
    EXPECT_FALSE(rs.open(QStringLiteral("SUFFIX")));
    why = rs.lastError();
    rs.close();
    EXPECT_TRUE(why.startsWith(QStringLiteral("The table SUFFIX is damaged: On tree page "))) << why.toStdString();
    EXPECT_TRUE(why.endsWith(QStringLiteral(" (files.mde)"))) << why.toStdString();
    EXPECT_EQ(ReadSearchDrives().size(), 12);
    EXPECT_TRUE(ReadStateRow(QStringLiteral("CDWRITE")).ok);
}

// A row another program deleted after it was read takes nothing: the save
// says so, and nothing is stored in its place.
TEST_F(AccdataTest, AnUpdateOfARowGoneSinceItWasReadIsNoSave)
{
    EnsureDatabases();
    OpenFilesDatabase();
    Recordset& rs = DbRecordset();
    ASSERT_TRUE(rs.open(QStringLiteral("drives")));
    ASSERT_FALSE(rs.eof());
    {
        QSqlQuery q(QSqlDatabase::database(DbConnection()));
        ASSERT_TRUE(q.exec(QStringLiteral("DELETE FROM drives")));
    }
    rs.setField(QStringLiteral("HD2"), QStringLiteral("D:"));
    EXPECT_FALSE(rs.update());
    EXPECT_EQ(rs.lastError(), QStringLiteral("Either BOF or EOF is True, or the current record has been deleted "
                                             "(files.mde)"));
    rs.close();
    QSqlQuery q(QSqlDatabase::database(DbConnection()));
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT count(*) FROM drives")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 0);
}
