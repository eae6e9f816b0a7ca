/*
 * Clicks the reset items of the menu and checks on disk and in the state tables that a reset
 * clears its own kind of backup and leaves the rest. The fixture fills the four tables, the work
 * files and folders, the busy marker and the log; a table of cases names what a click must remove,
 * and whatever it does not name must still be there. Two further tests cover a data folder that
 * changes during a reset and a state row that cannot be stored. Paths come from the shared run
 * context, so a click can change where the fixture looks.
 */
#include "ShellFakes.h"
#include "platform/Paths.h"
#include "shell/ACCDATA.h"
#include "shell/MenuItems.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"
#include "support/Fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

const char* const kTables[] = {"CDWRITE", "CDWRITEINC", "CDWRITELGE", "CDWRITEENC"};

// The work files of every kind, spelled as their writers spell them (the
// times file of a set's listing, and what a full set's verified discs hold,
// with its lists), and a few files no reset
// touches.
const QStringList kFull = {"Fullbackuplist1.csv", "Fullbackuplist2.csv", "Fulllist.csv", "FULLLARGELIST.csv",
                           "Fulllist.times", "Fulllist.discs"};
// The mixed case matters: the names are compared case-sensitively with filesGone, and on a
// case-sensitive file system another spelling would be another file.
const QStringList kInc = {"Incbackuplist1.csv", "IncFulllist.csv", "Inclargelist.csv", "IncFulllist.times"};
const QStringList kLarge = {"LargefullList.csv", "LARGEFILEBACKUP.csv"};
const QStringList kEnc = {"Ebackuplist1.csv", "EFulllist.csv", "elargelist.csv", "ErrorEncrypt.csv",
                          "errorlist1.csv", "errorlist2.csv"};
const QStringList kOthers = {"CDlist.csv", "DISK.NFO", "KEY", "notes.csv"};

// One menu item and what its click must leave behind. The lists work both ways: a table, file or
// folder that is filled but not listed must survive the click.
struct ResetCase {
    const char* item;
    void (*click)();
    QStringList rowsReset;     // tables back at zero
    QStringList filesGone;
    QStringList foldersGone;   // under the recomputed data folder
    bool markerGone;
    bool logsGone;
    // The values are compared in order, so {1, 0} wants two refreshes, the first while busy and
    // the second after, and an empty list wants none.
    QVector<int> busyAtRefres; // one entry per Menu.REFRES
    // Several windows are joined by a space in the order shown, as in "Loadin tidying"; an empty
    // string means that none may be shown.
    const char* statusWindow;  // the window shown while it works
};

} // namespace

// Gives the tests a loaded menu window over the fake forms, and helpers to fill and read back what
// a reset touches.
class ResetTest : public CorvaneTest {
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        fakes::registerAll();
        // Comes after registerAll, since a form has to be registered before it can be loaded by
        // name.
        ASSERT_TRUE(forms::load(QStringLiteral("Menu")));
    }
    // Worked out anew at each call from the current DataFolder, so the same call can name another
    // folder after a reset has recomputed it.
    QString bin() const { return ctx().DataFolder + QStringLiteral("/bin"); }
    // Creates missing parent folders first. The file is closed when f goes out of scope, so its
    // content is written out by the time the caller goes on.
    void put(const QString& path, const QByteArray& content = "x")
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // Puts every kind into a used state, with values that all differ from a reset row except
    // FAULT, which a reset is expected to keep.
    void fillEverything()
    {
        for (const char* t : kTables) {
            ASSERT_TRUE(ACCDATA::WriteStateRow(QLatin1String(t),
                                               {{"CDNUM", 3},
                                                {"CURRENTCD", 2},
                                                {"dateoflist", "01/02/2026"},
                                                {"datecd", "01/02/2026"},
                                                {"numcd", "2/3"},
                                                {"FAULT", "TRUE"}}));
        }
        for (const QString& f : kFull + kInc + kLarge + kEnc + kOthers)
            put(bin() + QLatin1Char('/') + f);
        put(bin() + QStringLiteral("/largefiles/big.mkv.001"));
        put(bin() + QStringLiteral("/ENCODE/C/Docs/a.doc.dec"));
        put(bin() + QStringLiteral("/logs/20260102101010.csv"));
        ASSERT_TRUE(busymarker::write());
        // The message is set before the event is written. This gives the log the one row that the
        // Logs case must clear and the other cases must keep.
        ctx().LastMessage = QStringLiteral("Burn Completed, verify data on disk to ensure data quality");
        ACCDATA::WriteLogEvent();
    }
    // Returns the six columns in the order the expected lists use. A table that cannot be opened
    // or has no row gives an empty list, which fails the comparison instead of passing unnoticed.
    QStringList rowOf(const QString& table)
    {
        ACCDATA::OpenFilesDatabase();
        ACCDATA::Recordset& rs = ACCDATA::DbRecordset();
        if (!rs.open(table) || rs.eof())
            return {};
        QStringList out;
        for (const char* c : {"CDNUM", "CURRENTCD", "dateoflist", "datecd", "numcd", "FAULT"})
            out << rs.field(QLatin1String(c)).toString();
        rs.close();
        return out;
    }
};

TEST_F(ResetTest, EachResetClearsItsKindAndLeavesTheOthers)
{
    const ResetCase cases[] = {
        {"All Backups", &MenuItems::RALL_Click, {"CDWRITE", "CDWRITEINC", "CDWRITELGE", "CDWRITEENC"},
         kFull + kInc + kLarge + kEnc, {"largefiles", "ENCODE"}, true, false, {1}, "Loadin tidying"},
        {"Full Backup", &MenuItems::RFB_Click, {"CDWRITE"}, kFull, {}, true, false, {1, 0}, "tidying"},
        {"Incremental Backup", &MenuItems::RIB_Click, {"CDWRITEINC"}, kInc, {}, true, false, {1}, ""},
        {"Encrypted Backup", &MenuItems::EBR_Click, {"CDWRITEENC"}, kEnc, {"ENCODE"}, true, false, {1}, "tidying"},
        {"Large File Backup", &MenuItems::RLFB_Click, {"CDWRITELGE"}, kLarge, {"largefiles"}, true, false, {1},
         "tidying"},
        {"Logs", &MenuItems::RESETLOG_Click, {}, {}, {}, false, true, {}, ""},
    };
    for (const ResetCase& c : cases) {
        SCOPED_TRACE(c.item);
        forms::unload(QStringLiteral("Loadin"));
        // The cases share one fixture, so leftovers of the previous one are cleared before
        // filling; otherwise log rows would add up and break the limit of one row below.
        QDir(bin() + QStringLiteral("/logs")).removeRecursively();
        ACCDATA::ClearLogs();
        fillEverything();
        fakes::record().refres = 0;
        fakes::record().busyAtRefres.clear();
        // Created inside the loop and after the filling, so it starts empty for each case.
        fakes::ShowRecorder shows;
        ctx().BusyFlag = 0;

        c.click();

        for (const char* t : kTables) {
            const QString table = QLatin1String(t);
            if (c.rowsReset.contains(table))
                EXPECT_EQ(rowOf(table), (QStringList{"0", "0", "00/00/0000", "0", "0", "TRUE"})) << t;
            else
                EXPECT_EQ(rowOf(table), (QStringList{"3", "2", "01/02/2026", "01/02/2026", "2/3", "TRUE"})) << t;
        }
        // Checks both directions at once: after the Full Backup case Fulllist.csv must be gone,
        // while Incbackuplist1.csv and notes.csv must still exist.
        for (const QString& f : kFull + kInc + kLarge + kEnc + kOthers)
            EXPECT_EQ(QFileInfo::exists(bin() + QLatin1Char('/') + f), !c.filesGone.contains(f)) << qPrintable(f);
        for (const char* d : {"largefiles", "ENCODE"})
            EXPECT_EQ(QFileInfo::exists(bin() + QLatin1Char('/') + QLatin1String(d)),
                      !c.foldersGone.contains(QLatin1String(d)))
                << d;
        EXPECT_EQ(busymarker::isSet(), !c.markerGone);
        EXPECT_EQ(QFileInfo::exists(bin() + QStringLiteral("/logs/20260102101010.csv")), !c.logsGone);
        // Together with the limit of one row below, this means exactly one row is left in every
        // case but Logs, which leaves none.
        EXPECT_EQ(logRows().isEmpty(), c.logsGone);
        EXPECT_EQ(fakes::record().busyAtRefres, c.busyAtRefres);
        EXPECT_EQ(shows.shown.join(QLatin1Char(' ')), QString::fromLatin1(c.statusWindow));
        EXPECT_EQ(ctx().BusyFlag, 0);
        EXPECT_FALSE(forms::isLoaded(QStringLiteral("tidying")));
        EXPECT_FALSE(forms::isLoaded(QStringLiteral("Loadin")));
        EXPECT_TRUE(boxes.shown.isEmpty());
        // No reset writes a row of its own into the event log.
        EXPECT_LE(logRows().size(), 1);
    }
}

TEST_F(ResetTest, WorkFilesGoUnderTheOldDataFolderAndWorkFoldersUnderTheRecomputedOne)
{
    // The data folder in force is the program folder; the per-user store has
    // come into being since it was computed.
    const QString store = platform::perUserStore();
    put(store + QStringLiteral("/bin/ENCODE/C/b.dec"));
    put(store + QStringLiteral("/bin/Ebackuplist1.csv"));
    put(bin() + QStringLiteral("/Ebackuplist1.csv"));
    put(bin() + QStringLiteral("/ENCODE/C/a.dec"));
    // Guards the premise: creating the store must not have moved the data folder yet, or both
    // halves of the test would look in the same place.
    ASSERT_EQ(ctx().DataFolder, programDir());

    MenuItems::EBR_Click();

    // Spelled with programDir() because the click has changed DataFolder, and bin() would now name
    // the store. The list goes from the old folder and ENCODE from the new one, so the files are
    // removed before the folder is recomputed and the work folders after it.
    EXPECT_FALSE(QFileInfo::exists(programDir() + QStringLiteral("/bin/Ebackuplist1.csv")));
    EXPECT_TRUE(QFileInfo::exists(programDir() + QStringLiteral("/bin/ENCODE/C/a.dec")));
    EXPECT_TRUE(QFileInfo::exists(store + QStringLiteral("/bin/Ebackuplist1.csv")));
    EXPECT_FALSE(QFileInfo::exists(store + QStringLiteral("/bin/ENCODE")));
    EXPECT_EQ(ctx().DataFolder, store);
}

TEST_F(ResetTest, AResetWhoseRowCannotBeStoredChangesNothingAndSaysSo)
{
    // The state table is gone: the reset cannot be stored, so nothing else
    // goes either, and a box says why.
    {
        ACCDATA::OpenFilesDatabase();
        // Uses the shell's own connection, which OpenFilesDatabase has to open first.
        QSqlQuery q(QSqlDatabase::database(ACCDATA::DbConnection()));
        ASSERT_TRUE(q.exec(QStringLiteral("DROP TABLE CDWRITELGE")));
    }
    put(bin() + QStringLiteral("/LargefullList.csv"));
    put(bin() + QStringLiteral("/largefiles/p.001"));
    ASSERT_TRUE(busymarker::write());
    fakes::record().refres = 0;

    MenuItems::RLFB_Click();

    EXPECT_TRUE(QFileInfo::exists(bin() + QStringLiteral("/LargefullList.csv")));
    EXPECT_TRUE(QFileInfo::exists(bin() + QStringLiteral("/largefiles/p.001")));
    EXPECT_TRUE(busymarker::isSet());
    EXPECT_EQ(ctx().BusyFlag, 0);
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("tidying")));
    // A refused reset does not even refresh the menu.
    EXPECT_EQ(fakes::record().refres, 0);
    // Stops the test here if there is no box, since the lines below index the first one.
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].icon, platform::MsgIcon::Critical);
    EXPECT_TRUE(boxes.shown[0].text.startsWith(
        QStringLiteral("The reset of Large File Backup could not be stored, nothing was changed - no such table: "
                       "CDWRITELGE")))
        << boxes.shown[0].text.toStdString();
    EXPECT_TRUE(boxes.shown[0].text.contains(QStringLiteral("files.mde")));

    // A kind with no set and no files: the zero row is written all the same,
    // and nothing is said.
    boxes.clear();
    busymarker::remove();
    fakes::record().refres = 0;
    MenuItems::RIB_Click();
    // This test never filled the row, so FAULT reads FALSE here, unlike the TRUE that filled rows
    // keep through a reset.
    EXPECT_EQ(rowOf(QStringLiteral("CDWRITEINC")), (QStringList{"0", "0", "00/00/0000", "0", "0", "FALSE"}));
    EXPECT_EQ(fakes::record().refres, 1);
    EXPECT_EQ(ctx().BusyFlag, 0);
    EXPECT_TRUE(boxes.shown.isEmpty());
}
