// The mode chooser: (family, continue state, button) to the run's code and
// title, and the hand-over to the first-disc or next-disc dialog.
#include "MenuTestSupport.h"

#include "shell/Tbackup.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace menutest;

// Opens the chooser from a known run context and puts fake dialogs behind it, so a test can check
// both what a button writes and which dialog takes over.
class TbackupTest : public CorvaneTest {
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        // The counts are static and outlast a single test, so they are emptied here and again in
        // open().
        FakeWindow::loads.clear();
        // The dialogs close the chooser through their request, as the real
        // ones do.
        auto closeChooser = [] { forms::unload(QStringLiteral("Tbackup")); };
        registerFake(QStringLiteral("InsertDisk"), {QStringLiteral("CloseModeChooser")}, closeChooser);
        registerFake(QStringLiteral("InsertNextDisk"), {QStringLiteral("CloseModeChooser")}, closeChooser);
    }
    // Loads a fresh chooser for one family and continue state. Both go into the context before the
    // load, since the chooser reads them while it opens. Anything a test wants to preset
    // differently must be set after this call.
    Tbackup* open(int family, int cont)
    {
        forms::unloadAll();
        // Lets work left over from the previous chooser finish before the logs are cleared, so it
        // is not counted against the next one.
        settle();
        requests::armLog().clear();
        FakeWindow::loads.clear();
        RunContext& c = ctx();
        c.BackupFamily = kinds::Family(family);
        c.ContinueFlag = cont;
        c.BusyFlag = 1; // set by the start item
        // No tested way writes 99, so a field that still holds it was left alone.
        c.PasskeyReturnTo = 99;
        c.UnattendedRun = 99;
        c.BackupMode = 99;
        c.BackupKindText = QStringLiteral("before");
        return forms::load<Tbackup>(QStringLiteral("Tbackup"));
    }
    QPushButton* button(Tbackup* t, int k) { return t->findChild<QPushButton*>(QStringLiteral("Command%1").arg(k)); }
};

TEST_F(TbackupTest, EveryFamilyContinueStateAndButtonGivesItsCodeAndTitle)
{
    // The codes must be looked up, not calculated: large-file sets go from 14 to 16 between
    // buttons 2 and 3. Continued sets have no row for button 1, and family 2 has none for a new
    // set.
    struct Case {
        int family, cont, button, mode;
        const char* kind;
    } cases[] = {
        {1, 0, 1, 2, "FullBackup Manual"},
        {1, 0, 2, 3, "FullBackup Auto"},
        {1, 0, 3, 4, "FullBackup & Shutdown"},
        {1, 1, 2, 5, "FullBackup Continued"},
        {1, 1, 3, 6, "FullBackup Continued & Shutdown"},
        {0, 0, 1, 7, "Incremental Manual"},
        {0, 0, 2, 8, "Incremental Backup Auto"},
        {0, 0, 3, 9, "Incremental Auto & Shutdown"},
        {0, 1, 2, 10, "Incremental Continued"},
        {0, 1, 3, 11, "Incremental Continued & Shutdown"},
        {2, 1, 2, 14, "LargeFile Continued"},
        {2, 1, 3, 16, "LargeFile Continued & Shutdown"},
        {3, 0, 1, 20, "ENCRYPT Backup Manual"},
        {3, 0, 2, 21, "ENCRYPT Backup Auto"},
        {3, 0, 3, 22, "ENCRYPT Auto & Shutdown"},
        {3, 1, 2, 23, "ENCRYPT Continued"},
        {3, 1, 3, 24, "ENCRYPT Auto Continued & Shutdown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("family %1 continue %2 button %3").arg(c.family).arg(c.cont).arg(c.button).toStdString());
        Tbackup* t = open(c.family, c.cont);
        ASSERT_TRUE(t);
        EXPECT_TRUE(t->isVisible());
        // The previous row ended with 1, so a 0 here shows that a new load resets the choice.
        EXPECT_EQ(Tbackup::ModeChosen(), 0);
        // A continued set has no manual way.
        EXPECT_EQ(button(t, 1)->isEnabled(), c.cont == 0);
        QTest::mouseClick(button(t, c.button), Qt::LeftButton);
        const RunContext& x = ctx();
        EXPECT_EQ(x.BackupMode, c.mode);
        EXPECT_EQ(x.BackupKindText, QLatin1String(c.kind));
        // Button 1 is the manual way. Buttons 2 and 3 both run unattended, with or without the
        // shutdown.
        EXPECT_EQ(x.UnattendedRun, c.button == 1 ? 0 : 1);
        // Only the encrypted family resets this field; for the others the 99 from open() must
        // remain.
        EXPECT_EQ(x.PasskeyReturnTo, c.family == 3 ? 0 : 99);
        EXPECT_EQ(Tbackup::ModeChosen(), 1);
        // The chooser is hidden but still loaded until the dialog's request runs. Its buttons are
        // disabled as well, so no second choice can be made in between.
        EXPECT_FALSE(t->isVisible());
        for (int k = 1; k <= 3; ++k)
            EXPECT_FALSE(button(t, k)->isEnabled());
        const QString dialog = c.cont ? QStringLiteral("InsertNextDisk") : QStringLiteral("InsertDisk");
        EXPECT_EQ(FakeWindow::loads.value(dialog), 1);
        // The whole log is compared, so a second armed request would fail as well.
        EXPECT_EQ(requests::armLog(), QStringList{dialog + QStringLiteral(".CloseModeChooser 10")});
        // The dialog's request unloads the chooser; the run stays busy.
        EXPECT_TRUE(waitUntil([] { return !forms::isLoaded(QStringLiteral("Tbackup")); }, 5000));
        // x refers to the run context and not to the chooser, so it can still be read after the
        // unload.
        EXPECT_EQ(x.BusyFlag, 1);
    }
}

TEST_F(TbackupTest, EnterChoosesTheManualWayOnlyWhenItIsOffered)
{
    Tbackup* t = open(1, 0);
    QTest::keyClick(t, Qt::Key_Return);
    EXPECT_EQ(ctx().BackupMode, 2);

    // Command1 is disabled for a continued set. Enter must then do nothing, and not fall through
    // to button 2 or 3: the mode stays 99.
    t = open(1, 1);
    QTest::keyClick(t, Qt::Key_Return);
    EXPECT_EQ(ctx().BackupMode, 99);
    EXPECT_EQ(Tbackup::ModeChosen(), 0);
    EXPECT_TRUE(t->isVisible());
}

TEST_F(TbackupTest, ClosingWithoutAChoiceMakesTheProgramIdleAndKeepsTheStartItemsPresets)
{
    Tbackup* t = open(3, 1);
    // Set after open(), which would overwrite them with 99 and "before". Closing must leave both
    // as they are.
    ctx().BackupMode = 21;
    ctx().BackupKindText = QStringLiteral("FullBackup ENCRYPT - Continued");
    t->close(); // the close box
    settle();
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("Tbackup")));
    EXPECT_EQ(ctx().BusyFlag, 0);
    EXPECT_EQ(ctx().BackupMode, 21);
    EXPECT_EQ(ctx().BackupKindText, QStringLiteral("FullBackup ENCRYPT - Continued"));
    EXPECT_TRUE(requests::armLog().isEmpty());

    // After a choice, closing leaves the run busy.
    t = open(1, 0);
    button(t, 2)->click();
    // Unloads the chooser directly, without waiting for the dialog's request. The choice already
    // made is what keeps BusyFlag at 1.
    forms::unload(QStringLiteral("Tbackup"));
    settle();
    EXPECT_EQ(ctx().BusyFlag, 1);
}

TEST_F(TbackupTest, LoadReadsTheFullSetsDateForEveryFamilyAndShowsTheFamilysTitle)
{
    // The third value is the one that must arrive in dateoflist.
    setRow("CDWRITE", {3, 0, "09/09/2026", "0/3"});
    const struct {
        int family;
        const char* strip;
    } cases[] = {{1, "Image5"}, {0, "Image3"}, {2, "Image1"}, {3, "Image2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        // Reset for each family, so the date must come from a new read and not from the previous
        // round.
        ctx().FullState.dateoflist = QStringLiteral("old");
        // A large-file set is opened as continued, because a new one has no way in the chooser.
        Tbackup* t = open(c.family, c.family == 2 ? 1 : 0);
        ASSERT_TRUE(t);
        EXPECT_EQ(ctx().FullState.dateoflist, QStringLiteral("09/09/2026"));
        auto* strip = t->findChild<QLabel*>(QStringLiteral("Image6"));
        auto* from = t->findChild<QLabel*>(QLatin1String(c.strip));
        ASSERT_TRUE(strip && from);
        // Image6 must show the very picture of the family's label, by the shared cache key, while
        // that label itself stays hidden.
        EXPECT_EQ(strip->pixmap().cacheKey(), from->pixmap().cacheKey());
        EXPECT_FALSE(from->isVisible());
    }
    // A row that cannot be read leaves the date; the chooser still opens.
    removeRow("CDWRITE");
    ctx().FullState.dateoflist = QStringLiteral("old");
    Tbackup* t = open(1, 0);
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->isVisible());
    EXPECT_EQ(ctx().FullState.dateoflist, QStringLiteral("old"));
}

// The full set's row that cannot be read is said in the event log, never
// taken for a date; a new incremental set, which counts its changes from
// that date, does not begin.
TEST_F(TbackupTest, AFullRowThatCannotBeReadIsSaidAndANewIncrementalSetDoesNotBegin)
{
    // The same missing row meets each kind of set. The new incremental set is the one case that
    // must be refused.
    const struct {
        const char* what;
        int family, cont;
        bool opens;
    } cases[] = {
        {"a new full set", 1, 0, true},
        {"a continued full set", 1, 1, true},
        {"a new incremental set", 0, 0, false},
        {"a continued incremental set", 0, 1, true},
        {"a continued large-file set", 2, 1, true},
        {"a new encrypted set", 3, 0, true},
    };
    removeRow("CDWRITE");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        // The log grows from row to row of the table, so the count taken here lets mid() pick out
        // what this opening added.
        const int logged = logRows().size();
        ctx().FullState.dateoflist = QStringLiteral("old");
        Tbackup* t = open(c.family, c.cont);
        settle();
        EXPECT_EQ(ctx().FullState.dateoflist, QStringLiteral("old"));
        const QStringList rows = errorColumn(logRows().mid(logged));
        // One failed read gives one log entry, whether or not the chooser opens.
        ASSERT_EQ(rows.size(), 1);
        EXPECT_TRUE(rows[0].startsWith(QStringLiteral("Backup state CDWRITE could not be read - "))) << rows[0].toStdString();
        EXPECT_EQ(forms::isLoaded(QStringLiteral("Tbackup")), c.opens);
        EXPECT_EQ(t != nullptr && t->isVisible(), c.opens);
        if (c.opens) {
            // A set that may go on gets the log entry without a box, and the run stays busy.
            EXPECT_TRUE(boxes.shown.isEmpty());
            EXPECT_EQ(ctx().BusyFlag, 1);
        } else {
            ASSERT_EQ(boxes.shown.size(), 1);
            // A refusal shows the user the same text that was logged, and the busy flag set by
            // open() is released.
            EXPECT_EQ(boxes.shown[0].text, rows[0]);
            EXPECT_EQ(boxes.shown[0].icon, platform::MsgIcon::Critical);
            EXPECT_EQ(ctx().BusyFlag, 0);
        }
    }
}

TEST_F(TbackupTest, ADialogThatIsNotBuiltLeavesTheProgramIdle)
{
    // Without InsertDisk there is no request to close the chooser, so the chooser has to go by
    // itself and release the busy flag. The mode is still written: 3, the automatic full backup.
    // SetUp registers the dialog again for the next test.
    forms::unregisterForm(QStringLiteral("InsertDisk"));
    Tbackup* t = open(1, 0);
    button(t, 2)->click();
    settle();
    EXPECT_EQ(ctx().BackupMode, 3);
    EXPECT_EQ(ctx().BusyFlag, 0);
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("Tbackup")));
    EXPECT_TRUE(requests::standInLog().contains(QStringLiteral("InsertDisk")));
}

// Uses TEST without the fixture, as modeFor is static and is called here with no window or
// context.
TEST(TbackupTable, CombinationsWithoutAWayGiveNoCode)
{
    // A new large-file set never comes to the chooser; a continued set has
    // no manual way.
    for (int b = 1; b <= 3; ++b)
        EXPECT_EQ(Tbackup::modeFor(2, 0, b), 0) << b;
    for (int f = 0; f <= 3; ++f)
        EXPECT_EQ(Tbackup::modeFor(f, 1, 1), 0) << f;
    // Family 4 and button 4 lie just past the table's last ones and must give 0 as well.
    EXPECT_EQ(Tbackup::modeFor(4, 0, 1), 0);
    EXPECT_EQ(Tbackup::modeFor(1, 0, 4), 0);
}
