// The backup-state display of the main window's menu and the drive check.
#include "MenuTestSupport.h"
#include "support/FreshDatabase.h"
#include "app/FormCatalog.h"

#include "platform/Drives.h"

#include <QCheckBox>
#include <QDir>

using namespace menutest;

namespace {

// One row of the display table: four stored state rows go in, the rest is what the menu must show
// after a refresh. The initializers rely on field order, and the four rows stand in the order
// setStateRows takes them, so a swapped pair would still compile and test the wrong kind.
struct DisplayCase {
    const char* what;
    Row full, inc, large, enc;
    const char* enabled; // the start items that are enabled, blank-separated, in menu order
    // From here the fields carry the lower-case names of the menu items whose text they hold. A
    // field ending in Check holds the tick of the same item.
    const char* cfb;
    const char* cib;
    const char* cefb;
    const char* clfb;
    const char* lfbd;
    bool lfbdCheck;
    const char* nib;
    bool nibCheck;
    const char* nebc;
    bool nebcCheck;
    // 0 when no kind waits to be continued, 1 for full, 2 for incremental, 3 for large file, 4 for
    // encrypted. When several wait the highest number wins: full and large file together give 3,
    // incremental, large file and encrypted together give 4.
    int menuState;
};

// The order matters: enabledItems joins the names in this order and the cases compare the whole
// string, so "FBA EAB LFB" matches where "FBA LFB EAB" would not.
const char* const kStartItems[8] = {"FBA", "CFB", "IB", "CIB", "EAB", "CEFB", "LFB", "CLFB"};

// Folds eight flags into one string, so an item enabled by mistake fails the comparison just as a
// missing one does, and the failure message shows the whole set.
QString enabledItems(Menu* m)
{
    QStringList on;
    for (const char* n : kStartItems) {
        if (item(m, n)->isEnabled())
            on << QLatin1String(n);
    }
    return on.join(QLatin1Char(' '));
}

} // namespace

class MenuRefreshTest : public CorvaneTest {
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        // The items of the later kinds are offered only while their windows are registered.
        // Without this call the cases that expect IB, EAB or LFB would find them disabled whatever
        // the state rows say.
        menutest::registerLaterKindWindows();
    }
};

// The incremental row counts only on top of a complete full set. With the full row reset or still
// in progress, incCont is expected to show "No Incremental Backup Completed" and to leave CIB
// disabled.
TEST_F(MenuRefreshTest, StateRowsDecideItemsCaptionsChecksIconAndMenuState)
{
    const Row none;
    // The values are cdnum, currentcd, date and numcd. A currentcd of 0 beside a nonzero cdnum
    // means the set is complete, while {3, 2} means it waits to be continued and its caption ends
    // in "Disk 2/3".
    const Row fullDone{3, 0, "05/03/2026", "0/3"};
    const Row fullCont{3, 2, "05/03/2026", "2/3"};
    const Row incCont{2, 1, "07/03/2026", "1/2"};
    const Row incDone{2, 0, "07/03/2026", "0/2"};
    const Row largeCont{4, 1, "06/03/2026", "1/4"};
    // The three status lines cover the full, incremental and encrypted kinds, so a complete
    // large-file set has nowhere to show and gives the same display as no set.
    const Row largeDone{3, 0, "06/03/2026", "0/3"};
    const Row encCont{2, 1, "08/03/2026", "1/2"};
    const Row encDone{2, 0, "08/03/2026", "0/2"};
    // The counts alone would say "in progress", but a numcd of "0" outweighs them: the display
    // must be the one for no encrypted set, with EAB offered and CEFB disabled.
    const Row encNoNumcd{2, 1, "08/03/2026", "0"};
    // Counts past what 16 bits hold are the row's counts all the same.
    const Row fullLarge{70000, 40000, "05/03/2026", "40000/70000"};

    // Captions are compared letter by letter, including the three spellings for the full kind:
    // "Full backup" without a set, "Fullbackup" when complete, "Full Backup - Disk" when waiting.
    // In the case with large counts, a 16-bit field would turn 40000 into -25536 and 70000 into
    // 4464, so both the caption and the copies would fail.
    const DisplayCase cases[] = {
        {"fresh installation", none, none, none, none, "FBA EAB LFB", "Continue Full backup",
         "Continue Incremental Backup", "Continue Encrypted backup", "Continue Large File Backup",
         "Log: No Full Backup Completed", false, "Log: No Incremental Backup Completed", false,
         "Log: No Encrypted Backup Completed", false, 0},
        {"full complete", fullDone, none, none, none, "FBA IB EAB LFB", "Continue Fullbackup",
         "Continue Incremental Backup", "Continue Encrypted backup", "Continue Large File Backup",
         "Log: Full Backup Complete - 05/03/2026", true, "Log: No Incremental Backup Completed", false,
         "Log: No Encrypted Backup Completed", false, 0},
        {"full in continue mode", fullCont, incCont, none, none, "CFB", "Continue Full Backup - Disk 2/3",
         "Continue Incremental Backup", "Continue Encrypted backup", "Continue Large File Backup",
         "Log: Full Backup Incomplete - 05/03/2026", false, "Log: No Incremental Backup Completed", false,
         "Log: No Encrypted Backup Completed", false, 1},
        {"full in continue mode with counts past 16 bits", fullLarge, none, none, none, "CFB",
         "Continue Full Backup - Disk 40000/70000", "Continue Incremental Backup", "Continue Encrypted backup",
         "Continue Large File Backup", "Log: Full Backup Incomplete - 05/03/2026", false,
         "Log: No Incremental Backup Completed", false, "Log: No Encrypted Backup Completed", false, 1},
        {"full and large file in continue mode", fullCont, none, largeCont, none, "CLFB",
         "Continue Full Backup - Disk 2/3", "Continue Incremental Backup", "Continue Encrypted backup",
         "Continue Large File Backup - Disk 1/4", "Log: Full Backup Incomplete - 05/03/2026", false,
         "Log: No Incremental Backup Completed", false, "Log: No Encrypted Backup Completed", false, 3},
        {"incremental in continue mode, full reset", none, incCont, none, none, "FBA EAB LFB",
         "Continue Full backup", "Continue Incremental Backup", "Continue Encrypted backup",
         "Continue Large File Backup", "Log: No Full Backup Completed", false,
         "Log: No Incremental Backup Completed", false, "Log: No Encrypted Backup Completed", false, 0},
        {"incremental in continue mode, full complete", fullDone, incCont, none, none, "CIB",
         "Continue Fullbackup", "Continue Incremental Backup - Disk 1/2", "Continue Encrypted backup",
         "Continue Large File Backup", "Log: Full Backup Complete - 05/03/2026", true,
         "Log: Incremental Backup Incomplete - 07/03/2026", false, "Log: No Encrypted Backup Completed", false, 2},
        {"incremental completed after continuing", fullDone, incDone, none, none, "FBA IB EAB LFB",
         "Continue Fullbackup", "Continue Incremental Backup", "Continue Encrypted backup",
         "Continue Large File Backup", "Log: Full Backup Complete - 05/03/2026", true,
         "Log: Incremental Backup Complete - 07/03/2026", true, "Log: No Encrypted Backup Completed", false, 0},
        {"encrypted in continue mode", none, none, none, encCont, "CEFB", "Continue Full backup",
         "Continue Incremental Backup", "Continue Encrypted backup - Disk 1/2", "Continue Large File Backup",
         "Log: No Full Backup Completed", false, "Log: No Incremental Backup Completed", false,
         "Log: Encrypted Backup Incomplete - 08/03/2026", false, 4},
        {"encrypted complete", none, none, none, encDone, "FBA EAB LFB", "Continue Full backup",
         "Continue Incremental Backup", "Continue Encrypted backup", "Continue Large File Backup",
         "Log: No Full Backup Completed", false, "Log: No Incremental Backup Completed", false,
         "Log: Encrypted Backup Complete - 08/03/2026", true, 0},
        {"encrypted row with numcd 0", none, none, none, encNoNumcd, "FBA EAB LFB", "Continue Full backup",
         "Continue Incremental Backup", "Continue Encrypted backup", "Continue Large File Backup",
         "Log: No Full Backup Completed", false, "Log: No Incremental Backup Completed", false,
         "Log: No Encrypted Backup Completed", false, 0},
        {"large file completed looks like no set", none, none, largeDone, none, "FBA EAB LFB",
         "Continue Full backup", "Continue Incremental Backup", "Continue Encrypted backup",
         "Continue Large File Backup", "Log: No Full Backup Completed", false,
         "Log: No Incremental Backup Completed", false, "Log: No Encrypted Backup Completed", false, 0},
        {"every kind in continue mode: encrypted wins", fullDone, incCont, largeCont, encCont, "CEFB",
         "Continue Fullbackup", "Continue Incremental Backup - Disk 1/2", "Continue Encrypted backup - Disk 1/2",
         "Continue Large File Backup - Disk 1/4", "Log: Full Backup Complete - 05/03/2026", true,
         "Log: Incremental Backup Incomplete - 07/03/2026", false, "Log: Encrypted Backup Incomplete - 08/03/2026",
         false, 4},
    };

    Menu* m = loadMenu();
    ASSERT_TRUE(m);
    // One window for every case: each refresh recomputes the whole display.
    for (const DisplayCase& c : cases) {
        SCOPED_TRACE(c.what);
        // This changes the database and not the window, which goes on showing the previous case
        // until REFRES reads the rows again.
        setStateRows(c.full, c.inc, c.large, c.enc);
        m->REFRES();
        EXPECT_EQ(enabledItems(m), QLatin1String(c.enabled));
        EXPECT_EQ(item(m, "CFB")->text(), QLatin1String(c.cfb));
        EXPECT_EQ(item(m, "CIB")->text(), QLatin1String(c.cib));
        EXPECT_EQ(item(m, "CEFB")->text(), QLatin1String(c.cefb));
        EXPECT_EQ(item(m, "CLFB")->text(), QLatin1String(c.clfb));
        EXPECT_EQ(item(m, "lfbd")->text(), QLatin1String(c.lfbd));
        // A tick stands for a complete set. An incomplete one shows its date in the text but stays
        // unticked.
        EXPECT_EQ(item(m, "lfbd")->isChecked(), c.lfbdCheck);
        EXPECT_EQ(item(m, "NIB")->text(), QLatin1String(c.nib));
        EXPECT_EQ(item(m, "NIB")->isChecked(), c.nibCheck);
        EXPECT_EQ(item(m, "NEBC")->text(), QLatin1String(c.nebc));
        EXPECT_EQ(item(m, "NEBC")->isChecked(), c.nebcCheck);
        // The status lines never carry an action.
        for (const char* s : {"lfbd", "NIB", "NEBC"})
            EXPECT_FALSE(item(m, s)->isEnabled()) << s;
        EXPECT_EQ(ctx().MenuState, c.menuState);
        // There are two pictures for five states: 1 when nothing waits, 2 for whichever kind
        // waits, so the icon does not tell the kinds apart.
        EXPECT_EQ(m->iconPicture(), c.menuState == 0 ? 1 : 2);
        // The copies the start items and the scheduled start take.
        EXPECT_EQ(ctx().FullState.CDNUM, c.full.cdnum);
        EXPECT_EQ(ctx().FullState.CURRENTCD, c.full.currentcd);
        EXPECT_EQ(ctx().FullState.dateoflist, QLatin1String(c.full.date));
        // The copy follows the stored row even where the display ignores it. With the full set
        // reset, incCont is shown as no set, yet numcd must still be "1/2" here.
        EXPECT_EQ(ctx().IncState.numcd, QLatin1String(c.inc.numcd));
        EXPECT_EQ(ctx().LargeState.CURRENTCD, c.large.currentcd);
        EXPECT_EQ(ctx().EncState.CDNUM, c.enc.cdnum);
    }
    // The other items are never touched.
    for (const char* n : {"cfg", "logs", "RAB", "About", "EX", "CONDEV", "RALL", "FED", "VER"})
        EXPECT_TRUE(item(m, n)->isEnabled()) << n;
}

TEST_F(MenuRefreshTest, RefreshDoesNotTouchTheDiscCountersNorTheRows)
{
    Menu* m = loadMenu();
    setRow("CDWRITE", {3, 2, "05/03/2026", "2/3"});
    // 9 and 7 differ from the row's 3 and 2, so a refresh that copied the stored counts into the
    // running counters would be noticed.
    ctx().DiscCount = 9;
    ctx().CurrentDisc = 7;
    m->REFRES();
    EXPECT_EQ(ctx().DiscCount, 9);
    EXPECT_EQ(ctx().CurrentDisc, 7);
    // Reads the database again and not the context copy, to show that a refresh leaves the stored
    // row as it was.
    const ACCDATA::StateRow r = ACCDATA::ReadStateRow(QStringLiteral("CDWRITE"));
    EXPECT_EQ(r.CDNUM, 3);
    EXPECT_EQ(r.CURRENTCD, 2);
}

// A kind whose row cannot be read is not offered: a new set would delete
// the lists of a set that may wait to be continued.
TEST_F(MenuRefreshTest, UnreadableRowShowsItsKindUnavailableAndIsLogged)
{
    // Names the table that loses its row, the start and continue items that must become
    // unavailable, and one item of another kind that must stay enabled, which shows the failure is
    // confined to its own kind.
    struct Case {
        const char* table;
        const char* disabled[2];
        const char* stillEnabled;
    } cases[] = {
        {"CDWRITE", {"FBA", "CFB"}, "EAB"},
        {"CDWRITEINC", {"IB", "CIB"}, "FBA"},
        {"CDWRITELGE", {"LFB", "CLFB"}, "FBA"},
        {"CDWRITEENC", {"EAB", "CEFB"}, "FBA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        // The previous case removed a row, so a new database is needed. The windows are closed and
        // their pending events handled first, so that no menu from the old case is open while the
        // database is replaced.
        forms::unloadAll();
        settle();
        freshDatabase(databases::Files);
        // The full set complete, so every kind would otherwise offer a start.
        setRow("CDWRITE", {3, 0, "05/03/2026", "0/3"});
        Menu* m = loadMenu();
        ASSERT_TRUE(m);
        // Counted after the load, because loading refreshes too. What lies past this count then
        // comes from the refresh that meets the missing row.
        const int before = logRows().size();
        removeRow(c.table);
        m->REFRES();
        for (const char* n : c.disabled)
            EXPECT_FALSE(item(m, n)->isEnabled()) << n;
        EXPECT_TRUE(item(m, c.stillEnabled)->isEnabled());
        const QStringList logs = errorColumn(logRows()).mid(before);
        // One failed read gives exactly one log row. The check is fatal because logs[0] below
        // would be out of range on an empty list.
        ASSERT_EQ(logs.size(), 1) << logs.join(QLatin1String(" | ")).toStdString();
        EXPECT_TRUE(logs[0].startsWith(QStringLiteral("Backup state %1 could not be read").arg(QLatin1String(c.table))))
            << logs[0].toStdString();
    }
}

TEST_F(MenuRefreshTest, UnreadableLargeFileRowKeepsTheLastGoodCopy)
{
    setRow("CDWRITELGE", {4, 1, "06/03/2026", "1/4"});
    Menu* m = loadMenu();
    // State 3 proves that the load read the row {4, 1}, so there is a good copy to keep before the
    // row is removed.
    EXPECT_EQ(ctx().MenuState, 3);
    removeRow("CDWRITELGE");
    m->REFRES();
    // A failed read must not overwrite the copy with zeros: it still says 4 and 1. The display
    // does not trust that copy, which is why both large-file items are disabled although CURRENTCD
    // is nonzero.
    EXPECT_EQ(ctx().LargeState.CDNUM, 4);
    EXPECT_EQ(ctx().LargeState.CURRENTCD, 1);
    EXPECT_FALSE(item(m, "LFB")->isEnabled());
    EXPECT_FALSE(item(m, "CLFB")->isEnabled());
    // An unreadable kind is no kind waiting: the others are offered.
    EXPECT_EQ(ctx().MenuState, 0);
    EXPECT_TRUE(item(m, "FBA")->isEnabled());
}

// Replaces the machine's drives by six letters of known kinds, so that the outcome of the drive
// check does not depend on where the tests run.
class MenuDriveTest : public CorvaneTest {
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        // Creates a folder for the drive and returns its path, so that a mapped letter leads to a
        // directory that exists.
        auto dir = [this](const char* n) {
            const QString p = tmpPath(QLatin1String(n));
            QDir().mkpath(p);
            return p;
        };
        // Entries have the form letter, "=", folder, ":" and kind, separated by semicolons. All
        // six paths go into one arg call, which replaces the markers in a single pass, so a path
        // that itself contains "%2" is left alone.
        platform::DriveMap::setOverride(QStringLiteral("C:=%1:fixed;D:=%2:fixed;E:=%3:removable;F:=%4:network;"
                                                       "G:=%5:cdrom;H:=%6:ramdisk")
                                            .arg(homeDir(), dir("d"), dir("e"), dir("f"), dir("g"), dir("h")));
    }
    // Keeps the drive messages and drops other log texts, in the order they were logged, so that a
    // case can compare them as a list.
    QStringList driveErrors()
    {
        return errorColumn(logRows()).filter(QStringLiteral("Drive Error"));
    }
};

TEST_F(MenuDriveTest, PresentDrivesOfTheirSlotKindBecomeScanRoots)
{
    struct Case {
        const char* what;
        // The position in the list is the slot. Slots past its end count as NONE. The first four
        // take fixed disks, so "D:" is accepted at index 1 but reported as not available at index
        // 4, where the slots for other drives begin.
        QStringList slotTexts;
        // Holds the drive's text at the index of its slot and an empty string elsewhere. For "C:"
        // in two slots the first keeps the root and the second stays empty, so the drive is not
        // searched twice.
        QStringList roots;
        QStringList errors;
        // The slots marked present in the hidden panel, where not the roots.
        QStringList present{};
    } cases[] = {
        {"fixed disk in an HD slot", {"NONE", "D:"}, {"", "D:"}, {}},
        {"fixed disk in a REM slot", {"NONE", "NONE", "NONE", "NONE", "D:"}, {}, {"Drive Error D: is not Available"}},
        {"lower-case slot text", {"d:"}, {}, {"Drive Error d: is not Available"}},
        {"removable, flash and network drives",
         {"NONE", "NONE", "NONE", "NONE", "H:", "NONE", "E:", "NONE", "F:"},
         {"", "", "", "", "H:", "", "E:", "", "F:"},
         {}},
        {"a CD-ROM drive and an unknown letter are never present",
         {"C:", "G:", "X:"},
         {"C:"},
         {"Drive Error G: is not Available", "Drive Error X: is not Available"}},
        {"one drive in two slots of its kind is searched once, present in both", {"C:", "C:"}, {"C:"}, {},
         {"C:", "C:"}},
        {"every slot NONE", {}, {}, {}},
        {"empty slot texts are no drives", {"", "", "", "", "", "", "", "", "", "", "", ""}, {}, {}},
    };
    Menu* m = loadMenu();
    ASSERT_TRUE(m);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setDrives(c.slotTexts);
        // The log grows over the cases, which share one window. Remembering the count lets the
        // check below see the messages of this refresh alone.
        const int before = driveErrors().size();
        m->REFRES();
        QStringList roots(ctx().ScanRoots.begin(), ctx().ScanRoots.end());
        QStringList expected = c.roots;
        // ScanRoots has one entry per slot, twelve in all, so the shorter lists of the cases are
        // filled up. A null QString compares equal to an empty one.
        while (expected.size() < 12)
            expected << QString();
        EXPECT_EQ(roots, expected);
        // A slot is normally marked present exactly when it has a root. The doubled "C:" is the
        // exception and brings its own list.
        const QStringList present = c.present.isEmpty() ? expected : c.present;
        for (int n = 0; n < 12; ++n) {
            // The boxes are numbered from 1 and the slots from 0: slot 4 is Check5. value(n) gives
            // an empty string past the end of a short list, which reads as not present.
            auto* box = m->findChild<QCheckBox*>(QStringLiteral("Check%1").arg(n + 1));
            ASSERT_TRUE(box);
            EXPECT_EQ(box->isChecked(), !present.value(n).isEmpty()) << n;
        }
        EXPECT_EQ(driveErrors().mid(before), c.errors);
    }
}

TEST_F(MenuDriveTest, AMissingDriveIsLoggedAtEveryRefresh)
{
    setDrives({"C:", "NONE", "NONE", "NONE", "D:"});
    Menu* m = loadMenu(); // the load refreshes once
    m->REFRES();
    // One message from the load and one from the refresh: a drive already reported as missing is
    // reported again and not suppressed.
    EXPECT_EQ(driveErrors(), QStringList(2, QStringLiteral("Drive Error D: is not Available")));
    // The row's type comes from the text.
    const QVector<QStringList> rows = logRows();
    EXPECT_EQ(rows.last().value(2), QStringLiteral("Selected Disk ERROR"));
}

// Drives whose letters change length in another letter case ("ß" upper-cases
// to "SS", U+0130 lower-cases to "i" and U+0307): each is found by its own
// letter.
TEST_F(MenuDriveTest, ALetterWhoseCaseMappingIsLongerIsFoundByItself)
{
    const QString sharp = tmpPath(QStringLiteral("sharp")), dotted = tmpPath(QStringLiteral("dotted"));
    QDir().mkpath(sharp);
    QDir().mkpath(dotted);
    // Both letters get a kind that fits their slot below, the first fixed for index 1, the second
    // removable for index 4, so a failure can come only from the letter comparison.
    platform::DriveMap::setOverride(QStringLiteral("C:=%1:fixed;\u00df=%2:fixed;\u0130=%3:removable")
                                        .arg(homeDir(), sharp, dotted));
    setDrives({"C:", "\u00df:", "NONE", "NONE", "\u0130:"});
    Menu* m = loadMenu();
    ASSERT_TRUE(m);
    m->REFRES();
    QStringList roots(ctx().ScanRoots.begin(), ctx().ScanRoots.end());
    // The texts must come back unchanged. Upper-casing would make "SS:" of the second entry, three
    // characters where the slot text has two, and a lookup that expects one letter before the
    // colon would miss it.
    EXPECT_EQ(roots, (QStringList{"C:", "\u00df:", "", "", "\u0130:", "", "", "", "", "", "", ""}));
    EXPECT_EQ(driveErrors(), QStringList());
}

// Does not register the windows of the later kinds, unlike MenuRefreshTest, because their absence
// is what is tested.
class MenuLaterKindsTest : public CorvaneTest {};

TEST_F(MenuLaterKindsTest, KindsWhoseWindowsAreNotBuiltAreShownButNotOffered)
{
    // Every kind in a state that would offer its items, in a program that
    // does not hold the listing windows of the later kinds.
    menutest::setStateRows({2, 0, "01/02/2026", "0/2"}, {1, 0, "02/02/2026", "0/1"}, {0, 0}, {0, 0});
    // Unregistering by name gives the same starting point whatever was registered before.
    for (const char* name : {"Incremental", "IncrementalAuto", "FilelistingMANEncrypt", "FilelistingAutoEncrypt",
                             "LargeFile"})
        forms::unregisterForm(QLatin1String(name));
    Menu* m = forms::load<Menu>(QStringLiteral("Menu"));
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->item(QStringLiteral("FBA"))->isEnabled());
    // An item without its window stays visible but disabled. IB is the telling one here: the full
    // set is complete, so its state alone would enable it.
    for (const char* name : {"IB", "CIB", "LFB", "CLFB", "EAB"}) {
        ASSERT_NE(m->item(QLatin1String(name)), nullptr) << name;
        EXPECT_TRUE(m->item(QLatin1String(name))->isVisible()) << name;
        EXPECT_FALSE(m->item(QLatin1String(name))->isEnabled()) << name;
    }
    // Once the windows of a kind are there, the refresh offers it again.
    menutest::registerFake(QStringLiteral("Incremental"));
    // Both windows of the incremental kind, the manual and the automatic one, are registered
    // before the refresh. Registering alone does not change the menu, since the items are decided
    // in REFRES.
    menutest::registerFake(QStringLiteral("IncrementalAuto"));
    m->REFRES();
    EXPECT_TRUE(m->item(QStringLiteral("IB"))->isEnabled());
    // Registering one kind must not release the others: these two still lack their windows.
    EXPECT_FALSE(m->item(QStringLiteral("EAB"))->isEnabled());
    EXPECT_FALSE(m->item(QStringLiteral("LFB"))->isEnabled());
    // The program's own large-file and encrypted windows.
    registerLargefileForms();
    registerEncryptedForms();
    m->REFRES();
    EXPECT_TRUE(m->item(QStringLiteral("LFB"))->isEnabled());
    EXPECT_TRUE(m->item(QStringLiteral("EAB"))->isEnabled());
}
