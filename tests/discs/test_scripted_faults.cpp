// Faults a virtual disc cannot show, played by the burning layer's scripted
// control: failed erases (also one that cannot start) and a writer that is
// not ready. No dialog may wait for ever.

#include "DiscTestSupport.h"

#include "support/ScriptedBurner.h"
#include "discs/InsertDisk.h"
#include "discs/InsertDiskAUTO.h"
#include "discs/InsertErase.h"
#include "discs/InsertNextDisk.h"

#include <QLabel>

namespace {

// Fixture that lets a scripted control play the drive. In each test install runs before the form
// is loaded, so that the dialog meets the prepared medium and script from its start.
class ScriptedFaults : public DiscTest {
protected:
    // Forms go first and pending events are run, so that no dialog is still using a scripted
    // control when it is uninstalled; the base clean-up comes last.
    void TearDown() override
    {
        forms::unloadAll();
        settle();
        ScriptedBurner::uninstall();
        DiscTest::TearDown();
    }
    void install(const std::function<void(ScriptedBurner*)>& setup)
    {
        ScriptedBurner::install(setup);
        ctx().WriterIndex = 0;
    }
    // A rewritable disc with a session on it and little room left: the state that leads to a quick
    // erase.
    static void holdingData(ScriptedBurner* b)
    {
        b->medium.free = 1000;
        b->medium.sessions = 1;
        b->medium.writable = true;
        b->medium.erasable = true;
    }
};

// Code 6 would lock on a hand-on; the failed erase ends the run before that, so the lock count
// stays 0. The log gets the fixed text Erase Failed, which is not the control's own error text.
TEST_F(ScriptedFaults, ScheduledRunEndsAfterAFailedErase)
{
    install([](ScriptedBurner* b) {
        holdingData(b);
        b->script.erase.failed = true;
        b->script.erase.error = QStringLiteral("Erase error");
    });
    RunContext& c = ctx();
    c.BackupMode = 6;
    c.StartMode = QStringLiteral("FULLSHUT");
    c.UnattendedRun = 1;
    c.BusyFlag = 1;
    c.BackupKindText = runcodes::scheduledKindText(6);
    ASSERT_NE(forms::load(QStringLiteral("InsertDiskAUTO")), nullptr);
    ASSERT_TRUE(waitUntil([] { return !requests::armLog().isEmpty(); }));
    // The first entry is compared because the end of the run may arm further requests.
    EXPECT_EQ(requests::armLog().first(), QStringLiteral("Menu.FinishBackupRun 2000"));
    // The run's end may already have unloaded the dialog and its control.
    EXPECT_EQ(ScriptedBurner::lastCalls().filter(QStringLiteral("EraseDisc")), QStringList{QStringLiteral("EraseDisc(1)")});
    EXPECT_EQ(logCount(QStringLiteral("Erase Failed")), 1);
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_EQ(sys.count(QStringLiteral("lock")), 0);
    if (forms::isRegistered(QStringLiteral("Menu"))) {
        // A "& Shutdown" code powers the machine off at the end of the run.
        EXPECT_TRUE(waitUntil([&] { return sys.count(QStringLiteral("powerOff")) == 1; }));
    }
}

// When the erase does not start, the dialog must still reach its end state: box, ejected disc,
// button back, EraseStep 0 and timers 5 and 7 stopped. Waiting for a completion that does not come
// would leave it hanging.
TEST_F(ScriptedFaults, EraseThatCannotStartStillEndsTheErase)
{
    install([](ScriptedBurner* b) {
        b->script.eraseStarts = false;
        b->script.erase.error = QStringLiteral("The drive is busy");
    });
    auto* d = forms::load<InsertErase>(QStringLiteral("InsertErase"));
    ASSERT_NE(d, nullptr);
    press(d, "Command1");
    ASSERT_TRUE(waitUntil([&] { return !boxes.shown.isEmpty(); }));
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral(" Erase Failed")});
    ASSERT_TRUE(waitUntil([&] { return d->isVisible() && d->findChild<QPushButton*>("Command2")->isEnabled(); }));
    EXPECT_EQ(d->EraseStep(), 0);
    EXPECT_TRUE(ScriptedBurner::last()->calls.contains(QStringLiteral("EjectMedium()")));
    EXPECT_TRUE(waitUntil([&] { return !d->timerArmed(5) && !d->timerArmed(7); }));
}

// The attended first disc is handed to the same listing window as a scheduled one with code 3, but
// through CloseInsertDisk and with a delay of 1000. EraseStep 1 shows that the quick erase was
// used.
TEST_F(ScriptedFaults, FirstDiscQuickErasesADiscHoldingDataThenHandsOn)
{
    install([](ScriptedBurner* b) { holdingData(b); });
    registerFake(QStringLiteral("FilelistingAuto"), {QStringLiteral("CloseInsertDisk")}, QString());
    ctx().BackupMode = 3;
    auto* d = forms::load<InsertDisk>(QStringLiteral("InsertDisk"));
    ASSERT_NE(d, nullptr);
    press(d, "Command1");
    ASSERT_TRUE(waitUntil([&] { return !requests::armLog().isEmpty() || !boxes.shown.isEmpty(); }));
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(requests::armLog(), QStringList{QStringLiteral("FilelistingAuto.CloseInsertDisk 1000")});
    EXPECT_EQ(ScriptedBurner::last()->calls.filter(QStringLiteral("EraseDisc")), QStringList{QStringLiteral("EraseDisc(1)")});
    EXPECT_EQ(d->EraseStep(), 1);
}

// ready stays false however often the drive is asked, so two questions show that the dialog gives
// up by count. It returns to waiting with Command1 enabled, no box and nothing armed.
TEST_F(ScriptedFaults, NextDiscWithAWriterNeverReadyWaitsAgainWithoutAWord)
{
    install([](ScriptedBurner* b) { b->medium.ready = false; });
    ctx().BackupMode = 2;
    ctx().CurrentDisc = 1;
    ctx().DiscCount = 2;
    auto* d = forms::load<InsertNextDisk>(QStringLiteral("InsertNextDisk"));
    ASSERT_NE(d, nullptr);
    press(d, "Command1");
    ASSERT_TRUE(waitUntil([&] { return d->findChild<QPushButton*>(QStringLiteral("Command1"))->isEnabled(); }));
    EXPECT_EQ(ScriptedBurner::last()->calls.filter(QStringLiteral("TestUnitReady")).size(), 2);
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_TRUE(d->panelText(QStringLiteral("Label16")).isEmpty()); // no detection ran
    EXPECT_TRUE(requests::armLog().isEmpty());
}

} // namespace
