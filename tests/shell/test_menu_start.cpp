// The menu items that start a backup run or continue a set.
#include "MenuTestSupport.h"

#include "shell/Tbackup.h"

using namespace menutest;

namespace {
const QString kNoWriter = QStringLiteral("Your default Writer has not been configured, please test your device now");
const QString kNoDrives = QStringLiteral("No Disks to backup have been selected");
const QString kFullFirst = QStringLiteral("A Full Backup must be completed prior to using Incremental Backups");
const QString kNoKey = QStringLiteral("A private encryption key should be created first");

using Click = void (Menu::*)();
// Ties an item's object name to its Click method, so one string picks the method, labels the trace
// and, in the table test below, finds the QAction.
struct Named {
    const char* name;
    Click click;
};
const Named kItems[] = {
    {"FBA", &Menu::FBA_Click}, {"CFB", &Menu::CFB_Click},   {"IB", &Menu::IB_Click},   {"CIB", &Menu::CIB_Click},
    {"EAB", &Menu::EAB_Click}, {"CEFB", &Menu::CEFB_Click}, {"LFB", &Menu::LFB_Click}, {"CLFB", &Menu::CLFB_Click},
};
// Compares by content with qstrcmp. A name without a row in kItems gives a null member pointer,
// which run() would call through unchecked, so a new item needs its row here first.
Click clickOf(const char* name)
{
    for (const Named& n : kItems) {
        if (qstrcmp(n.name, name) == 0)
            return n.click;
    }
    return nullptr;
}
} // namespace

// Loads one menu per test over registered next windows. The tests share a pattern: idle() puts the
// RunContext into a known state, one item runs, and the boxes, the loaded forms, the arm log and
// the context show what it did.
class MenuStartTest : public CorvaneTest {
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        menutest::registerLaterKindWindows();
        // Writer 0 and a key other than "0" let the writer and key checks pass. Tests of a refusal
        // override them with WriterIndex 1000 or PrivateKey "0".
        setWriterAndKey(0, QStringLiteral("key"));
        FakeWindow::loads.clear();
        registerFake(QStringLiteral("Passkeyconfig"));
        registerFake(QStringLiteral("InsertDisk"), {QStringLiteral("CloseModeChooser")});
        registerFake(QStringLiteral("InsertNextDisk"), {QStringLiteral("CloseModeChooser")});
        registerFake(QStringLiteral("CONFIG"), {QStringLiteral("StartDeviceDetection")});
        m = loadMenu();
        // A fatal failure in SetUp keeps googletest from running the test body, so the tests can
        // use m without checking it.
        ASSERT_TRUE(m);
        boxes.clear();
    }
    // Back to idle between two items.
    void idle()
    {
        for (const char* w : {"Tbackup", "InsertDisk", "Passkeyconfig", "CONFIG"})
            forms::unload(QLatin1String(w));
        // Settling comes before the clearing below, so a box or request that closing the windows
        // still causes is not counted against the next item.
        settle();
        boxes.clear();
        requests::armLog().clear();
        RunContext& c = ctx();
        c.BusyFlag = 0;
        // Values an item must leave alone when it refuses.
        c.BackupFamily = kinds::Family(99);
        // 99 lies outside what the tests expect an item to store (families 0 to 3, ContinueFlag 0
        // or 1, modes 1, 12 and 21), so a 99 that survives shows the item wrote nothing.
        c.ContinueFlag = 99;
        c.BackupMode = 99;
        c.BackupKindText = QStringLiteral("before");
        c.DiscCount = 99;
        c.CurrentDisc = 99;
        c.PasskeyReturnTo = 99;
    }
    // Calls the method itself, past the QAction and its enabled state. The table test below goes
    // through trigger() instead.
    void run(const char* name) { (m->*clickOf(name))(); }
    // Compares with the markers set by idle(), so it must follow an idle() and one run. The mode
    // is a parameter because opening the writer configuration stores BackupMode 1, while the other
    // refusals keep 99. PasskeyReturnTo is left out, since the key refusal does change it.
    void expectUntouched(int mode = 99)
    {
        const RunContext& c = ctx();
        EXPECT_EQ(int(c.BackupFamily), 99);
        EXPECT_EQ(c.ContinueFlag, 99);
        EXPECT_EQ(c.DiscCount, 99);
        EXPECT_EQ(c.CurrentDisc, 99);
        EXPECT_EQ(c.BackupMode, mode);
        EXPECT_FALSE(forms::isLoaded(QStringLiteral("Tbackup")));
        EXPECT_FALSE(forms::isLoaded(QStringLiteral("InsertDisk")));
    }
    Menu* m = nullptr;
};

TEST_F(MenuStartTest, WithoutAWriterFourItemsRefuseAndOpenTheWriterConfiguration)
{
    // 1000 is the index that stands for no configured writer; 0 is a real one.
    ctx().WriterIndex = 1000;
    for (const char* name : {"FBA", "CFB", "EAB", "LFB"}) {
        SCOPED_TRACE(name);
        idle();
        run(name);
        EXPECT_EQ(boxes.texts(), QStringList{kNoWriter});
        // Fatal, because shown[0] is indexed next and an empty list would end the whole run
        // instead of failing this test.
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].icon, platform::MsgIcon::Critical);
        EXPECT_TRUE(forms::isLoaded(QStringLiteral("CONFIG")));
        EXPECT_TRUE(requests::armLog().contains(QStringLiteral("CONFIG.StartDeviceDetection 100")));
        // The writer configuration now owns the program (code 1).
        EXPECT_EQ(ctx().BusyFlag, 1);
        expectUntouched(1);
        EXPECT_FALSE(forms::isLoaded(QStringLiteral("Passkeyconfig")));
    }
    // The others do not ask for a writer.
    for (const char* name : {"IB", "CIB", "CEFB", "CLFB"}) {
        SCOPED_TRACE(name);
        idle();
        run(name);
        EXPECT_TRUE(boxes.texts().isEmpty());
        EXPECT_TRUE(forms::isLoaded(QStringLiteral("Tbackup")));
        EXPECT_EQ(ctx().BusyFlag, 1);
    }
}

TEST_F(MenuStartTest, WithNoConfiguredDrivePresentTheItemsRefuseAndLeaveTheProgramIdle)
{
    setDrives({QStringLiteral("NONE")});
    for (const char* name : {"FBA", "CFB", "IB", "CIB", "EAB", "CEFB", "LFB"}) {
        SCOPED_TRACE(name);
        idle();
        // As after Menu.ResumeLargeFileBackup / Menu.ResumeEncryptedBackup.
        ctx().BusyFlag = 1;
        run(name);
        EXPECT_EQ(boxes.texts(), QStringList{kNoDrives});
        // BusyFlag was raised to 1 before the click, so 0 shows that the refusal itself gave the
        // program back. Starting from idle()'s 0, this check would prove nothing.
        EXPECT_EQ(ctx().BusyFlag, 0);
        expectUntouched();
    }
    // "Continue Large File Backup" checks no drives.
    idle();
    run("CLFB");
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_TRUE(forms::isLoaded(QStringLiteral("Tbackup")));
}

// The drives to search cannot be read when an item refreshes (the table is
// gone, or another program holds files.mde): the items say so, not that no
// drive was chosen, and leave the program idle.
TEST_F(MenuStartTest, DrivesToSearchThatCannotBeReadAreSaidAsSuch)
{
    // DbConnection() is read after this call, so the DROP goes to the database that holds the
    // drives table.
    ACCDATA::OpenFilesDatabase();
    ASSERT_TRUE(QSqlQuery(QSqlDatabase::database(ACCDATA::DbConnection())).exec(QStringLiteral("DROP TABLE drives")));
    for (const char* name : {"FBA", "CFB", "IB", "CIB", "EAB", "CEFB", "LFB"}) {
        SCOPED_TRACE(name);
        idle();
        ctx().BusyFlag = 1;
        run(name);
        ASSERT_EQ(boxes.shown.size(), 1) << boxes.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(boxes.shown[0].text.startsWith(QStringLiteral("The drives to search could not be read - ")))
            << boxes.shown[0].text.toStdString();
        // The database's own reason has to follow the program's prefix, or the user could not tell
        // a lost table from a locked file.
        EXPECT_TRUE(boxes.shown[0].text.contains(QStringLiteral("no such table"))) << boxes.shown[0].text.toStdString();
        EXPECT_EQ(boxes.shown[0].icon, platform::MsgIcon::Critical);
        EXPECT_EQ(ctx().BusyFlag, 0);
        expectUntouched();
    }
}

TEST_F(MenuStartTest, IncrementalItemsRefuseWhileTheFullSetWaitsWithoutRefreshing)
{
    // The stored full set is complete; the copy of the last refresh still
    // shows it in continue mode, and that copy decides.
    setRow("CDWRITE", {3, 0, "05/03/2026", "0/3"});
    for (const char* name : {"IB", "CIB"}) {
        SCOPED_TRACE(name);
        idle();
        ctx().BusyFlag = 1;
        // The copy disagrees with the stored row on purpose: disc 2 of 3 and still to be
        // continued, against 0 in the row. It is set again on each pass so that the first item
        // cannot change the outcome of the second.
        ctx().FullState = {3, 2, QStringLiteral("05/03/2026"), QStringLiteral("2/3"), true};
        run(name);
        EXPECT_EQ(boxes.texts(), QStringList{kFullFirst});
        EXPECT_EQ(ctx().BusyFlag, 0);
        // A refresh ahead of the check would have read the stored row and turned the 2 into 0.
        EXPECT_EQ(ctx().FullState.CURRENTCD, 2) << "refreshed before the check";
        expectUntouched();
    }
}

TEST_F(MenuStartTest, WithoutAPrivateKeyTheKeyDialogOpensFirst)
{
    ctx().PrivateKey = QStringLiteral("0");
    // "Encrypt and Backup" passes the writer, refresh and drive checks first.
    idle();
    run("EAB");
    EXPECT_EQ(boxes.texts(), QStringList{kNoKey});
    // The refusal notes which item asked for the key: 2 for EAB here, 1 for LFB below.
    EXPECT_EQ(ctx().PasskeyReturnTo, 2);
    EXPECT_TRUE(forms::isLoaded(QStringLiteral("Passkeyconfig")));
    EXPECT_EQ(ctx().BusyFlag, 0);
    expectUntouched();

    setDrives({QStringLiteral("NONE")});
    idle();
    run("EAB");
    // Both the key and the drives are missing now. The drive message alone appears, which fixes
    // the order of EAB's checks.
    EXPECT_EQ(boxes.texts(), QStringList{kNoDrives});
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("Passkeyconfig")));

    // "Large File Backup" asks for the key before it refreshes or checks
    // drives.
    idle();
    run("LFB");
    // The drives are still "NONE", so getting the key message here shows that LFB looks at the key
    // first.
    EXPECT_EQ(boxes.texts(), QStringList{kNoKey});
    EXPECT_EQ(ctx().PasskeyReturnTo, 1);
    EXPECT_TRUE(forms::isLoaded(QStringLiteral("Passkeyconfig")));
    expectUntouched();

    // "Continue Encrypted File backup" has no key check.
    setDrives({QStringLiteral("C:")});
    idle();
    run("CEFB");
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_TRUE(forms::isLoaded(QStringLiteral("Tbackup")));
}

TEST_F(MenuStartTest, EachItemSetsItsRunAndOpensItsNextWindow)
{
    // The four rows are the stored sets before the click, the rest is what the item must leave in
    // the context; 99 and "before" mean idle()'s value stays. A continued set takes its counters
    // from its own row: CIB with full {3, 0} and inc {4, 3} ends with 4 discs and disc 3, not with
    // the full set's 3 and 0.
    struct Case {
        const char* name;
        Row full, inc, large, enc;
        int family, cont, discs, current, mode;
        const char* kind;
        const char* window;
    } cases[] = {
        // A new set has no discs until it is planned.
        {"FBA", {}, {}, {}, {}, 1, 0, 0, 0, 99, "before", "Tbackup"},
        {"CFB", {3, 2, "05/03/2026", "2/3"}, {}, {}, {}, 1, 1, 3, 2, 99, "before", "Tbackup"},
        {"IB", {3, 0, "05/03/2026", "0/3"}, {}, {}, {}, 0, 0, 0, 0, 99, "before", "Tbackup"},
        {"CIB", {3, 0, "05/03/2026", "0/3"}, {4, 3, "07/03/2026", "3/4"}, {}, {}, 0, 1, 4, 3, 99, "before", "Tbackup"},
        {"EAB", {}, {}, {}, {}, 3, 0, 0, 0, 99, "before", "Tbackup"},
        {"CEFB", {}, {}, {}, {2, 1, "08/03/2026", "1/2"}, 3, 1, 2, 1, 21, "FullBackup ENCRYPT - Continued", "Tbackup"},
        {"LFB", {}, {}, {}, {}, 2, 0, 0, 0, 12, "LargeFile Backup Manual", "InsertDisk"},
        {"CLFB", {}, {}, {5, 2, "06/03/2026", "2/5"}, {}, 2, 1, 5, 2, 99, "LargeFile Backup Continued", "Tbackup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setStateRows(c.full, c.inc, c.large, c.enc);
        // The refresh has to see the rows just stored, because CLFB uses the counters of the last
        // refresh. idle() comes afterwards so that its markers are in place when the item runs.
        m->REFRES();
        idle();
        // idle() does not set this field. It is 1 rather than 0 so that an item which clears it is
        // caught.
        ctx().UnattendedRun = 1;
        QAction* a = item(m, c.name);
        // trigger() does nothing on a disabled action, so without this check a wrong enabled state
        // would show up as a row of misleading failures.
        ASSERT_TRUE(a->isEnabled());
        a->trigger(); // through the menu's own wiring
        const RunContext& x = ctx();
        EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(x.BusyFlag, 1);
        EXPECT_EQ(int(x.BackupFamily), int(c.family));
        EXPECT_EQ(x.ContinueFlag, c.cont);
        EXPECT_EQ(x.DiscCount, c.discs);
        EXPECT_EQ(x.CurrentDisc, c.current);
        EXPECT_EQ(x.BackupMode, c.mode);
        EXPECT_EQ(x.BackupKindText, QLatin1String(c.kind));
        EXPECT_EQ(x.UnattendedRun, 1) << "no start item changes it";
        Form* w = forms::get(QLatin1String(c.window));
        ASSERT_TRUE(w);
        if (qstrcmp(c.window, "Tbackup") == 0) {
            EXPECT_TRUE(w->isVisible());
        }
        // LFB alone resets the return code, to 0; the other items leave the 99.
        EXPECT_EQ(x.PasskeyReturnTo, qstrcmp(c.name, "LFB") == 0 ? 0 : 99);
        // "Large File Backup" arms none of the dialog's requests.
        EXPECT_TRUE(requests::armLog().isEmpty()) << requests::armLog().join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(MenuStartTest, ContinueLargeFileTakesTheCountersOfTheLastRefresh)
{
    setRow("CDWRITELGE", {5, 2, "06/03/2026", "2/5"});
    m->REFRES();
    // The stored row moves on to 7 of 7 after the refresh. Ending with 5 and 2 shows that CLFB did
    // not read it again.
    setRow("CDWRITELGE", {7, 7, "06/03/2026", "7/7"});
    setDrives({QStringLiteral("NONE")});
    idle();
    run("CLFB");
    EXPECT_EQ(ctx().DiscCount, 5);
    EXPECT_EQ(ctx().CurrentDisc, 2);
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_TRUE(forms::isLoaded(QStringLiteral("Tbackup")));
}

TEST_F(MenuStartTest, ANextWindowThatIsNotBuiltGivesTheProgramBack)
{
    forms::unregisterForm(QStringLiteral("InsertDisk"));
    idle();
    run("LFB");
    EXPECT_EQ(ctx().BusyFlag, 0);
    // The log shows that the item got as far as opening the window. An earlier refusal would also
    // leave BusyFlag at 0, so that check alone is not enough.
    EXPECT_TRUE(requests::standInLog().contains(QStringLiteral("InsertDisk")));
}
