/*
 * Drives the CONFIGDRIVE window through its real check boxes and buttons, with a made-up set of
 * drives and a drives row prepared in the database. A typical test calls mapDrives and setRow
 * first, then open, since the window fills its slots while it loads; then come tick and save, and
 * last a look at the stored row, the log, the message boxes and BusyFlag. One index from 0 to 11
 * ties everything together: the database fields, the lists built by row, the window's slots and
 * ScanRoots are all compared by position. A save that works unloads the window, so what it shows
 * has to be read before that.
 */
#include "platform/Drives.h"
#include "scope/CONFIGDRIVE.h"
#include "shell/ACCDATA.h"
#include "shell/Form.h"
#include "shell/RunContext.h"
#include "support/Fixture.h"
#include "support/ReadOnlyDatabase.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <functional>
#include <optional>

namespace {

// The position in this list is the slot number: 0 to 3 are hard disks, 4 to 7 removable drives, 8
// to 11 network drives. setRow writes by this order and the tests compare the result of
// ReadSearchDrives by position, so a changed order here would store values in the wrong fields.
const char* kFields[12] = {"HD1", "HD2", "HD3", "HD4", "REM1", "REM2", "REM3", "REM4", "NET1", "NET2", "NET3", "NET4"};

// A stand-in main window that records its refreshes, for the builds in which
// the real one is not there.
class RecordingMenu : public Form {
    Q_OBJECT
public:
    RecordingMenu()
        : Form(QStringLiteral("Menu"))
    {
    }
    // Q_INVOKABLE makes the method callable by its name through Qt's meta-object system, without
    // the caller knowing this class. That is what Q_OBJECT and the moc include at the end of the
    // file are for.
    Q_INVOKABLE void REFRES()
    {
        ++refreshes;
        // The row is read at the moment of the call, not at the end of the test, so a refresh that
        // came before the new row was stored would show the old drives here.
        rowAtRefresh = ACCDATA::ReadSearchDrives();
    }
    int refreshes = 0;
    QStringList rowAtRefresh;
};

} // namespace

// Holds the steps the tests share. Assertions inside the void helpers end only the helper on
// failure, not the test that called it.
class ConfigDriveTest : public CorvaneTest {
protected:
    // A drive map with every kind of drive, each on its own folder. Letters
    // whose kind is "missing" are mapped to folders that do not exist.
    void mapDrives(const QStringList& entries)
    {
        // An entry such as "C:=fixed" becomes "C:=<folder>:fixed", with a folder named drives/C
        // under the test's temporary path, and the parts are joined with semicolons. Folders stay
        // between calls, so a letter mapped as present earlier in a test can't be made "missing"
        // later in that same test.
        QStringList mapText;
        for (const QString& e : entries) {
            const QString letter = e.section(QLatin1Char('='), 0, 0);
            const QString kind = e.section(QLatin1Char('='), 1);
            const QString folder = tmpPath(QStringLiteral("drives/") + letter.left(1));
            if (kind != QLatin1String("missing"))
                QDir().mkpath(folder);
            // A missing drive still needs a kind the map understands, so it is entered as fixed;
            // the absence comes only from its folder not being there.
            mapText << letter + QLatin1Char('=') + folder + QLatin1Char(':')
                    + (kind == QLatin1String("missing") ? QStringLiteral("fixed") : kind);
        }
        platform::DriveMap::setOverride(mapText.join(QLatin1Char(';')));
    }

    // Overwrites all twelve fields, with NONE for positions the list doesn't reach, so nothing is
    // left from an earlier case. It edits the row already in the table, which therefore has to
    // exist.
    void setRow(const QStringList& values)
    {
        ACCDATA::OpenFilesDatabase();
        ACCDATA::Recordset& rs = ACCDATA::DbRecordset();
        ASSERT_TRUE(rs.open(QStringLiteral("drives")));
        for (int k = 0; k < 12; ++k)
            rs.setField(QString::fromLatin1(kFields[k]), values.value(k, QStringLiteral("NONE")));
        ASSERT_TRUE(rs.update());
        rs.close();
    }

    // Builds a full row from the few fields that matter: row({{0, "C:"}, {8, "D:"}}) gives C:,
    // seven times NONE, D:, and three times NONE. Indexes must lie within 0 to 11.
    static QStringList row(std::initializer_list<std::pair<int, const char*>> set)
    {
        QStringList r;
        for (int k = 0; k < 12; ++k)
            r << QStringLiteral("NONE");
        for (const auto& s : set)
            r[s.first] = QString::fromLatin1(s.second);
        return r;
    }

    // BusyFlag is raised before loading, as the state in which the window runs; the tests then
    // check that closing the window lowers it. The result is null if the window did not load, and
    // a function returning a value can't use ASSERT, so callers check the pointer themselves.
    CONFIGDRIVE* open()
    {
        ctx().BusyFlag = 1;
        auto* w = forms::load<CONFIGDRIVE>(QStringLiteral("CONFIGDRIVE"));
        EXPECT_NE(w, nullptr);
        return w;
    }

    // Slot texts as "<label>" or "<label>*" when ticked, "" for an empty slot;
    // a filled slot must be enabled, an empty one disabled and unticked.
    static QStringList slotTexts(CONFIGDRIVE* w)
    {
        QStringList out;
        for (int k = 0; k < 12; ++k) {
            // Box and label numbers start at different values: slot 0 is Check1 with Label4, slot
            // 11 is Check12 with Label15.
            auto* box = w->findChild<QCheckBox*>(QStringLiteral("Check%1").arg(k + 1));
            auto* label = w->findChild<QLabel*>(QStringLiteral("Label%1").arg(k + 4));
            if (!box || !label) {
                // The marks "?" for a missing control and "!" for an empty slot that is enabled or
                // ticked match no expected text, so such a slot fails the caller's comparison at
                // its own position.
                out << QStringLiteral("?");
                continue;
            }
            if (label->text().isEmpty()) {
                out << (box->isEnabled() || box->isChecked() ? QStringLiteral("!") : QString());
                continue;
            }
            out << label->text() + (box->isChecked() ? QStringLiteral("*") : QString())
                    + (box->isEnabled() ? QString() : QStringLiteral("(disabled)"));
        }
        return out;
    }

    // The slot counts from 0, so slot 4 is Check5. The box must be enabled, because click() does
    // nothing on a disabled button.
    void tick(CONFIGDRIVE* w, int slot, bool on)
    {
        auto* box = w->findChild<QCheckBox*>(QStringLiteral("Check%1").arg(slot + 1));
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(box->isEnabled());
        // A click toggles the box, so it is sent only when the state differs. It is used instead
        // of setChecked so that handlers of the clicked signal run as they would for a user.
        if (box->isChecked() != on)
            box->click();
        EXPECT_EQ(box->isChecked(), on);
    }

    // After a save that works the window is unloaded, so w must not be used again unless
    // forms::isLoaded still reports it.
    void save(CONFIGDRIVE* w)
    {
        auto* b = w->findChild<QPushButton*>(QStringLiteral("Command2"));
        ASSERT_NE(b, nullptr);
        b->click();
        settle();
    }
};

TEST_F(ConfigDriveTest, WindowHasItsCaptionAndSlotsFilledByKindInLetterOrder)
{
    mapDrives({"C:=fixed", "D:=removable", "E:=network", "F:=cdrom", "G:=fixed", "H:=ramdisk", "K:=missing",
               "M:=network"});
    // M: is stored in the first network field but expected in the second network slot, after E:.
    // The tick follows the drive letter, not the position of the field it was stored in.
    setRow(row({{0, "C:"}, {5, "H:"}, {8, "M:"}}));
    // With no scan roots at all, the expected ticks can come only from the stored row.
    ctx().ScanRoots = {};
    CONFIGDRIVE* w = open();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("   Corvane - Drive Selection"));
    // Hard disks C: and G: (the CD drive F: and the missing K: get no slot);
    // removable D: and H: (drive type 6); network E: and M:. The ticks are
    // the drives to search of each kind.
    EXPECT_EQ(slotTexts(w), (QStringList{"C:*", "G:", "", "", "D:", "H:*", "", "", "E:", "M:*", "", ""}));
}

TEST_F(ConfigDriveTest, SlotCasesAndTheRowSaveWrites)
{
    // The members follow the course of a case: drives present, row stored before the window opens,
    // scan roots of the last refresh, clicks as slot and wanted state, slot texts after the
    // clicks, and the row after Save.
    struct Case {
        const char* name;
        QStringList drives;
        QStringList stored;
        QStringList scanRoots; // 12 entries
        QVector<std::pair<int, bool>> clicks;
        QStringList shown;
        QStringList saved;
    };
    const QStringList none = row({});
    // The sixth case shows how slots are shared out. Five disks C: to G: compete for four slots;
    // G: is stored, so it displaces F: and takes slot 3. Save writes by slot, so G: moves from HD2
    // to HD4. N: has no folder, yet it keeps a network slot because it was stored in a network
    // field.
    const QVector<Case> cases = {
        {"five fixed disks: the fifth cannot be chosen",
         {"C:=fixed", "D:=fixed", "E:=fixed", "F:=fixed", "G:=fixed"},
         row({{0, "C:"}}),
         row({{0, "C:"}}),
         {},
         {"C:*", "D:", "E:", "F:", "", "", "", "", "", "", "", ""},
         row({{0, "C:"}})},
        {"HD1 NONE and HD2 D: with C: and D: present",
         {"C:=fixed", "D:=fixed"},
         row({{1, "D:"}}),
         row({{1, "D:"}}),
         {},
         {"C:", "D:*", "", "", "", "", "", "", "", "", "", ""},
         row({{1, "D:"}})},
        {"a drive stored as removable that is now a hard disk is listed unticked",
         {"C:=fixed", "E:=fixed"},
         row({{0, "C:"}, {4, "E:"}}),
         row({{0, "C:"}}),
         {},
         {"C:*", "E:", "", "", "", "", "", "", "", "", "", ""},
         row({{0, "C:"}})},
        {"a configured removable drive that is absent keeps its slot, ticked",
         {"C:=fixed", "F:=removable"},
         row({{0, "C:"}, {4, "E:"}, {5, "F:"}}),
         row({{0, "C:"}, {5, "F:"}}),
         {},
         {"C:*", "", "", "", "E:*", "F:*", "", "", "", "", "", ""},
         row({{0, "C:"}, {4, "E:"}, {5, "F:"}})},
        {"the user unticks the absent drive: it is no longer searched",
         {"C:=fixed", "F:=removable"},
         row({{0, "C:"}, {4, "E:"}, {5, "F:"}}),
         row({{0, "C:"}, {5, "F:"}}),
         {{4, false}},
         {"C:*", "", "", "", "E:", "F:*", "", "", "", "", "", ""},
         row({{0, "C:"}, {5, "F:"}})},
        {"an absent network drive and a configured fifth hard disk keep their slots",
         {"C:=fixed", "D:=fixed", "E:=fixed", "F:=fixed", "G:=fixed", "N:=missing"},
         row({{0, "C:"}, {1, "G:"}, {8, "N:"}}),
         row({{0, "C:"}, {1, "G:"}}),
         {},
         {"C:*", "D:", "E:", "G:*", "", "", "", "", "N:*", "", "", ""},
         row({{0, "C:"}, {3, "G:"}, {8, "N:"}})},
        {"a configured drive that the last refresh missed is still ticked",
         {"C:=fixed", "D:=removable"},
         row({{0, "C:"}, {4, "D:"}}),
         row({{0, "C:"}}),
         {},
         {"C:*", "", "", "", "D:*", "", "", "", "", "", "", ""},
         row({{0, "C:"}, {4, "D:"}})},
        {"the user ticks drives of every kind",
         {"C:=fixed", "D:=removable", "E:=network"},
         none,
         row({}),
         {{0, true}, {4, true}, {8, true}},
         {"C:*", "", "", "", "D:*", "", "", "", "E:*", "", "", ""},
         row({{0, "C:"}, {4, "D:"}, {8, "E:"}})},
        {"every box unticked: every field NONE",
         {"C:=fixed", "D:=removable"},
         row({{0, "C:"}, {4, "D:"}}),
         row({{0, "C:"}, {4, "D:"}}),
         {{0, false}, {4, false}},
         {"C:", "", "", "", "D:", "", "", "", "", "", "", ""},
         none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mapDrives(c.drives);
        setRow(c.stored);
        // The row spells "no drive" as NONE while ScanRoots uses an empty string, so the value is
        // converted. All twelve entries are assigned, which clears those of the case before.
        for (int k = 0; k < 12; ++k)
            ctx().ScanRoots[k] = c.scanRoots[k] == QLatin1String("NONE") ? QString() : c.scanRoots[k];
        CONFIGDRIVE* w = open();
        ASSERT_NE(w, nullptr);
        for (const auto& click : c.clicks)
            tick(w, click.first, click.second);
        // The slots are read ahead of the save, since the window is gone afterwards.
        EXPECT_EQ(slotTexts(w), c.shown);
        save(w);
        EXPECT_FALSE(forms::isLoaded(QStringLiteral("CONFIGDRIVE")));
        EXPECT_EQ(ctx().BusyFlag, 0);
        EXPECT_EQ(ACCDATA::ReadSearchDrives(), c.saved);
    }
}

TEST_F(ConfigDriveTest, SaveLogsThenRefreshesTheMenuWithTheNewRow)
{
    // Registering the recorder under the name Menu puts it in the main window's place, where its
    // counter shows whether a save asked for a refresh.
    forms::registerForm(QStringLiteral("Menu"), [] { return new RecordingMenu; });
    auto* menu = forms::load<RecordingMenu>(QStringLiteral("Menu"));
    ASSERT_NE(menu, nullptr);
    mapDrives({"C:=fixed", "D:=network"});
    setRow(row({{0, "C:"}}));
    CONFIGDRIVE* w = open();
    ASSERT_NE(w, nullptr);
    tick(w, 8, true);
    save(w);
    EXPECT_EQ(menu->refreshes, 1);
    // D: sits at index 8 because it is the first network drive. Finding it in the row read during
    // the refresh proves that the row was stored before the menu was told.
    EXPECT_EQ(menu->rowAtRefresh, row({{0, "C:"}, {8, "D:"}}));
    EXPECT_EQ(ctx().BusyFlag, 0);
    const QVector<QStringList> log = logRows();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].contains(QStringLiteral("Disks Reconfigured for Backup Search"))) << log[0].join(
        QLatin1Char('|')).toStdString();
    EXPECT_TRUE(boxes.shown.isEmpty());
}

// A save the database refuses says so in a critical box, logs no success
// and leaves the stored drives as they were; the window stays open with the
// user's choice, to save again or leave.
TEST_F(ConfigDriveTest, ASaveThatFailsSaysSoAndLogsNoSuccess)
{
    forms::registerForm(QStringLiteral("Menu"), [] { return new RecordingMenu; });
    auto* menu = forms::load<RecordingMenu>(QStringLiteral("Menu"));
    ASSERT_NE(menu, nullptr);
    mapDrives({"C:=fixed", "D:=removable"});
    const QStringList stored = row({{0, "C:"}, {4, "D:"}});
    const QString files = ACCDATA::filesFile();
    // A second program holding the write lock of files.mde.
    const QString other = QStringLiteral("another-writer");
    struct Case {
        const char* name;
        std::function<void()> fail; // makes the save fail
        std::function<void()> mend; // undoes it
    };
    // Declared outside the cases so that the object made by one function lives until the other
    // destroys it; the read-only state lasts exactly that long.
    std::optional<ReadOnlyDatabase> readOnly;
    const Case cases[] = {
        {"a read-only database", [&] { readOnly.emplace(ACCDATA::OpenFilesDatabase); }, [&] { readOnly.reset(); }},
        {"a database another program holds locked",
         [&] {
             // The connection has its own name, so it is separate from the program's and acts like
             // a second program. BEGIN IMMEDIATE takes SQLite's write lock at once, without
             // waiting for a first change, so another connection can't write until the ROLLBACK.
             QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), other);
             db.setDatabaseName(files);
             ASSERT_TRUE(db.open());
             ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE")));
         },
         [&] {
             {
                 // The inner block ends the life of the handle and the query before removeDatabase
                 // is called; Qt warns about a connection still in use if a copy of it exists at
                 // that point.
                 QSqlDatabase db = QSqlDatabase::database(other);
                 QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
                 db.close();
             }
             QSqlDatabase::removeDatabase(other);
         }},
        {"no drives row", [] {
             ACCDATA::OpenFilesDatabase();
             QSqlQuery(QSqlDatabase::database(ACCDATA::DbConnection())).exec(QStringLiteral("DELETE FROM drives"));
         },
         [&] {
             ACCDATA::OpenFilesDatabase();
             QSqlQuery(QSqlDatabase::database(ACCDATA::DbConnection()))
                 .exec(QStringLiteral("INSERT INTO drives (HD1, HD2, HD3, HD4, REM1, REM2, REM3, REM4, NET1, NET2, "
                                      "NET3, NET4) VALUES ('NONE', 'NONE', 'NONE', 'NONE', 'NONE', 'NONE', 'NONE', "
                                      "'NONE', 'NONE', 'NONE', 'NONE', 'NONE')"));
             // The inserted row holds nothing but NONE. setRow can fill it only now that it
             // exists, and brings back C: and D: for the comparison with the earlier row.
             setRow(stored);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRow(stored);
        const QStringList before = ACCDATA::ReadSearchDrives();
        boxes.clear();
        CONFIGDRIVE* w = open();
        ASSERT_NE(w, nullptr);
        tick(w, 4, false); // D: is no longer to be searched
        // The failure is set up after the window has opened, so the window reads a good row and
        // only the save meets the trouble. The macro is needed because a failed ASSERT inside the
        // function would otherwise just return from it and let the test go on.
        ASSERT_NO_FATAL_FAILURE(c.fail());
        // The recorder and the log keep what earlier cases added, so the checks compare with
        // counts taken just before the save instead of with zero.
        const int refreshes = menu->refreshes;
        const int logged = logRows().size();
        save(w);
        EXPECT_EQ(logRows().size(), logged) << "no success is logged";
        EXPECT_EQ(menu->refreshes, refreshes);
        // The database has to be usable again before the row is read and before the second save.
        ASSERT_NO_FATAL_FAILURE(c.mend());
        EXPECT_EQ(ACCDATA::ReadSearchDrives(), before);
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_TRUE(boxes.shown[0].text.startsWith(QStringLiteral("The drives to search could not be saved")))
            << boxes.shown[0].text.toStdString();
        EXPECT_EQ(boxes.shown[0].icon, platform::MsgIcon::Critical);
        // The window keeps the user's choice; a save that works now stores it.
        ASSERT_TRUE(forms::isLoaded(QStringLiteral("CONFIGDRIVE")));
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(ctx().BusyFlag, 1);
        EXPECT_EQ(slotTexts(w), (QStringList{"C:*", "", "", "", "D:", "", "", "", "", "", "", ""}));
        EXPECT_TRUE(w->findChild<QPushButton*>(QStringLiteral("Command3"))->isEnabled());
        save(w);
        EXPECT_FALSE(forms::isLoaded(QStringLiteral("CONFIGDRIVE")));
        // Nothing is ticked again between the two saves, so a row with C: alone shows that the
        // choice made before the failure was kept and stored.
        EXPECT_EQ(ACCDATA::ReadSearchDrives(), row({{0, "C:"}}));
        EXPECT_EQ(logRows().size(), logged + 1);
        // Still the one box from the failed save: the second save shows none. It also closes the
        // window, so the next case starts with a fresh one.
        EXPECT_EQ(boxes.shown.size(), 1);
    }
}

// Drives to search that cannot be read when the window opens (no drives row
// at all, or a database without the table) are said; the window offers no
// choice to save, since a Save of what it did not read would drop a drive to
// search that is not there now: it closes, the row as it was, the program
// idle again, nothing logged.
TEST_F(ConfigDriveTest, DrivesThatCannotBeReadAreSaidAndTheWindowCloses)
{
    mapDrives({"C:=fixed"});
    // The order matters, because both cases work on the same database: a row can't be deleted from
    // a table that has been dropped. The second reason is SQLite's own error text.
    const struct {
        const char* what;
        const char* statement;
        const char* reason;
    } cases[] = {
        {"no drives row", "DELETE FROM drives", "The table drives has no row"},
        {"no table", "DROP TABLE drives", "no such table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ACCDATA::OpenFilesDatabase();
        ASSERT_TRUE(QSqlQuery(QSqlDatabase::database(ACCDATA::DbConnection())).exec(QLatin1String(c.statement)));
        boxes.clear();
        // BusyFlag is set here instead of through open(), which would report the null window
        // expected below as a failure.
        ctx().BusyFlag = 1;
        EXPECT_EQ(forms::load<CONFIGDRIVE>(QStringLiteral("CONFIGDRIVE")), nullptr);
        EXPECT_FALSE(forms::isLoaded(QStringLiteral("CONFIGDRIVE")));
        ASSERT_EQ(boxes.shown.size(), 1) << boxes.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(boxes.shown[0].text.startsWith(QStringLiteral("The drives to search could not be read - ")))
            << boxes.shown[0].text.toStdString();
        EXPECT_TRUE(boxes.shown[0].text.contains(QLatin1String(c.reason))) << boxes.shown[0].text.toStdString();
        EXPECT_TRUE(boxes.shown[0].text.contains(QStringLiteral("files.mde"))) << boxes.shown[0].text.toStdString();
        EXPECT_EQ(boxes.shown[0].icon, platform::MsgIcon::Critical);
        EXPECT_EQ(ctx().BusyFlag, 0);
        EXPECT_TRUE(logRows().isEmpty());
    }
}

TEST_F(ConfigDriveTest, ExitAndCloseBoxLeaveTheRowAndFreeTheProgram)
{
    mapDrives({"C:=fixed", "D:=removable"});
    const QStringList stored = row({{0, "C:"}, {4, "E:"}});
    setRow(stored);
    for (int road = 0; road < 2; ++road) {
        SCOPED_TRACE(road == 0 ? "Exit" : "close box");
        CONFIGDRIVE* w = open();
        ASSERT_NE(w, nullptr);
        // Unticking C: gives the window a changed choice to discard; the stored row must still
        // name it after leaving.
        tick(w, 0, false);
        tick(w, 4, false);
        if (road == 0) {
            w->findChild<QPushButton*>(QStringLiteral("Command3"))->click();
        } else {
            QCloseEvent e;
            // sendEvent delivers the event directly and returns when it has been handled, so the
            // event can live on the stack. It reaches the window's close handling without going
            // through the Exit button.
            QCoreApplication::sendEvent(w, &e);
        }
        settle();
        EXPECT_FALSE(forms::isLoaded(QStringLiteral("CONFIGDRIVE")));
        EXPECT_EQ(ctx().BusyFlag, 0);
        EXPECT_EQ(ACCDATA::ReadSearchDrives(), stored);
    }
    EXPECT_TRUE(logRows().isEmpty());
}

// With the real main window: Save has it rebuild ScanRoots from the new row
// and the drives present.
TEST_F(ConfigDriveTest, ScanRootsAfterTheMenuRefresh)
{
    // The test needs the real main window's own refresh, so it is skipped where no form is
    // registered under that name.
    if (!forms::isRegistered(QStringLiteral("Menu")))
        GTEST_SKIP() << "the main window is not built into this program";
    mapDrives({"C:=fixed", "D:=removable", "E:=network", "F:=fixed"});
    setRow(row({{0, "C:"}}));
    // The menu is loaded before the save so that it is there to be refreshed.
    Form* menu = forms::load(QStringLiteral("Menu"));
    ASSERT_NE(menu, nullptr);
    settle();
    CONFIGDRIVE* w = open();
    ASSERT_NE(w, nullptr);
    tick(w, 1, true); // F:
    tick(w, 4, true); // D:
    tick(w, 8, true); // E:
    save(w);
    // Drives are grouped by kind and then ordered by letter: C: and F: take slots 0 and 1, D: slot
    // 4 and E: slot 8. Slots without a drive to search stay empty strings, not NONE.
    const std::array<QString, 12> expected = {QStringLiteral("C:"), QStringLiteral("F:"), {}, {},
                                              QStringLiteral("D:"), {}, {}, {},
                                              QStringLiteral("E:"), {}, {}, {}};
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(ctx().ScanRoots[k], expected[k]) << kFields[k];
    EXPECT_EQ(ctx().BusyFlag, 0);
}

#include "test_configdrive.moc"
