// The first disc of a scheduled run: started by itself, failures logged and
// the run ended, new sets to the unattended listing windows, continued sets
// straight to the writer.

#include "DiscTestSupport.h"
#include "shell/ACCDATA.h"

#include "discs/InsertDiskAUTO.h"
#include "shell/ShellHelpers.h"

#include <QFile>
#include <QKeyEvent>

namespace {

// Fixture for the dialog that handles the disc of a scheduled run without a user. open fills the
// run context as a scheduled start would and loads the dialog; no button is pressed, as detection
// starts on a timer. The hand-on and the end of the run both arm a request, so waitOutcome waits
// for the first entry in the arm log.
class ScheduledDisc : public DiscTest {
protected:
    void scheduled(int code)
    {
        RunContext& c = ctx();
        c.BackupMode = code;
        // Shutdown codes get the same start text as the plain ones, FULL or ENCRYPT, so a lock in
        // these tests cannot come from that text.
        c.StartMode = code >= 21 ? QStringLiteral("ENCRYPT") : QStringLiteral("FULL");
        c.UnattendedRun = 1;
        c.BusyFlag = 1;
        c.BackupKindText = runcodes::scheduledKindText(code);
    }
    InsertDiskAUTO* open(int code)
    {
        scheduled(code);
        return forms::load<InsertDiskAUTO>(QStringLiteral("InsertDiskAUTO"));
    }
    // Waits until the dialog has handed on or ended the run.
    bool waitOutcome() { return waitUntil([] { return !requests::armLog().isEmpty(); }); }
};

TEST_F(ScheduledDisc, NoDiscWritesOneErrorRowAndEndsTheRun)
{
    useVirtualDrive(burner::MediumKind::DvdRw, false);
    ASSERT_FALSE(burner::VirtualDrives::hasDisc(driveName));
    auto* d = open(3);
    ASSERT_NE(d, nullptr);
    // The busy marker is written at once; nothing happens for 3 seconds.
    EXPECT_TRUE(busymarker::isSet());
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->picture(), QStringLiteral("DETECTING 1"));
    ASSERT_TRUE(d->timerArmed(1));
    EXPECT_EQ(d->timer(1)->interval(), platform::clock().scaled(3000));

    ASSERT_TRUE(waitOutcome());
    EXPECT_EQ(requests::armLog(), QStringList{QStringLiteral("Menu.FinishBackupRun 2000")});
    EXPECT_EQ(logCount(QStringLiteral("Error No Media detected, error 6100")), 1);
    EXPECT_TRUE(boxes.shown.isEmpty());
    if (forms::isRegistered(QStringLiteral("Menu"))) {
        // A scheduled run that is not shut down starts the program again
        // and ends this instance.
        EXPECT_TRUE(waitUntil([&] { return programEnded > 0 || !sys.calls.filter(QStringLiteral("nosplash")).isEmpty(); }));
        EXPECT_EQ(sys.count(QStringLiteral("powerOff")), 0);
    } else {
        EXPECT_TRUE(requests::standInLog().contains(QStringLiteral("Menu.FinishBackupRun")));
    }
    // No second row, whatever happens after the end of the run.
    platform::clock().waitMs(6000, 100);
    EXPECT_EQ(logCount(QStringLiteral("Error No Media detected, error 6100")), 1);
    EXPECT_EQ(requests::armLog().filter(QStringLiteral("InsertDiskAUTO")).size(), 0);
}

TEST_F(ScheduledDisc, BlankVirtualDiscIsHandedOnAtTheFirstDetection)
{
    useVirtualDrive(burner::MediumKind::DvdR, true);
    registerFake(QStringLiteral("FilelistingAuto"), {QStringLiteral("CloseInsertDiskAUTO")}, QString());
    auto* d = open(3);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(waitOutcome());
    EXPECT_EQ(requests::armLog(), QStringList{QStringLiteral("FilelistingAuto.CloseInsertDiskAUTO 10")});
    EXPECT_EQ(d->panelText(QStringLiteral("Label16")), QStringLiteral("DVD Detected"));
    EXPECT_EQ(d->panelText(QStringLiteral("Label27")), QStringLiteral("False"));
    EXPECT_EQ(sys.count(QStringLiteral("lock")), 0);
    EXPECT_TRUE(logRows().isEmpty());
}

// ---- Refusals of the decision table ----

struct RefusalCase {
    const char* name;
    qint64 total;
    int writable;
    int erasable;
    bool staysClosed;
    // Has to equal a whole field of the log row, because contains on a string list compares full
    // entries.
    const char* row;
    int erases;
};

class ScheduledRefusals : public ScheduledDisc, public ::testing::WithParamInterface<RefusalCase> {};

// Code 4 locks on a successful hand-on, so a lock count of 0 shows that a refusal comes before the
// lock. The refusal leaves one log row and arms the end of the run, where the next-disc dialog
// shows a box.
TEST_P(ScheduledRefusals, AreLoggedWithoutABoxAndEndTheRun)
{
    const RefusalCase& c = GetParam();
    script->total = c.total;
    // Without a disc there is nothing free either; 1000 of 2,295,104 blocks means data on the
    // disc.
    script->free = c.total == 0 ? 0 : 1000;
    script->writable = c.writable;
    script->erasable = c.erasable;
    if (c.staysClosed)
        script->afterErase = [](DiscScript& s, bool) { s.writable = 0; };
    useScript();
    auto* d = open(4);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(waitOutcome());
    EXPECT_EQ(requests::armLog(), QStringList{QStringLiteral("Menu.FinishBackupRun 2000")});
    EXPECT_EQ(erases().size(), c.erases);
    const QVector<QStringList> rows = logRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows.first().contains(QLatin1String(c.row))) << rows.first().join(QLatin1Char('|')).toStdString();
    // A default row: the run's title and the writer.
    EXPECT_TRUE(rows.first().contains(QStringLiteral("FullScheduled & Shutdown")));
    EXPECT_TRUE(rows.first().contains(QStringLiteral("Scripted Writer")));
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_EQ(sys.count(QStringLiteral("lock")), 0);
    // The dialog stays as the detection left it.
    if (forms::isLoaded(QStringLiteral("InsertDiskAUTO")) && !forms::isRegistered(QStringLiteral("Menu"))) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Detecting Disk"));
        EXPECT_TRUE(d->busyPointer());
    }
}

// The drive's answers decide the error number. A total of 0 gives 6100. A disc neither writable
// nor erasable gives 6102 without an erase; an erasable one is erased twice and, still closed,
// gives 6103. The rows with a missing answer give 6106 and no erase, although the other answer is
// known.
INSTANTIATE_TEST_SUITE_P(
    Rows, ScheduledRefusals,
    ::testing::Values(RefusalCase{"NoMedia", 0, 0, 0, false, "Error No Media detected, error 6100", 0},
                      RefusalCase{"NotWritableNotErasable", 2295104, 0, 0, false, "Error Can not write to disk, error 6102", 0},
                      RefusalCase{"StillClosedAfterFullErase", 2295104, 0, 1, true, "Error Disk is not writabled, error 6103", 2},
                      RefusalCase{"WritableAnswerMissing", 2295104, -1, 1, false, "Error Can not detect a disk, error 6106", 0},
                      RefusalCase{"ErasableMissingNotWritable", 2295104, 0, -1, false, "Error Can not detect a disk, error 6106", 0}),
    [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

// One failed quick erase is final here: no second try and no full erase follow, and the run ends
// with its log row. The next-disc dialog shows a box and waits instead, which would hold up an
// unattended run.
TEST_F(ScheduledDisc, FailedEraseIsLoggedAndEndsTheRunWithoutWaiting)
{
    script->free = 1000;
    script->writable = 1;
    script->erasable = 1;
    script->eraseFails = {true};
    useScript();
    auto* d = open(5);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(waitOutcome());
    EXPECT_EQ(requests::armLog(), QStringList{QStringLiteral("Menu.FinishBackupRun 2000")});
    EXPECT_EQ(erases(), QStringList{QStringLiteral("quick erase: Quick Erase Disk")});
    EXPECT_EQ(logCount(QStringLiteral("Erase Failed")), 1);
    // No box waits for a user who is not there.
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_FALSE(d->timerArmed(5));
}

// After the erase 2000 free blocks still differ from the total, so the disc looks as if it held
// data. The dialog must not erase again because of that: EraseStep 1 records the quick erase as
// used, and the disc goes to the writer.
TEST_F(ScheduledDisc, RewritableWithDataIsQuickErasedThenHandedOn)
{
    script->free = 1000;
    script->writable = 1;
    script->erasable = 1;
    // The quick erase leaves the space texts unequal: handed on anyway.
    script->afterErase = [](DiscScript& s, bool) { s.free = 2000; };
    useScript();
    registerFake(QStringLiteral("WriteFiles"), {QStringLiteral("StartBurnScheduledFullContinue")}, QString());
    auto* d = open(5);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(waitOutcome());
    EXPECT_EQ(erases(), QStringList{QStringLiteral("quick erase: Quick Erase Disk")});
    EXPECT_EQ(requests::armLog(), QStringList{QStringLiteral("WriteFiles.StartBurnScheduledFullContinue 1000")});
    EXPECT_EQ(d->EraseStep(), 1);
    EXPECT_TRUE(logRows().isEmpty());
}

// ---- The hand-on by code ----

struct AutoHandOn {
    int code;
    const char* window;
    const char* request;
    int delay;
    bool lock;
};

class ScheduledHandOn : public ScheduledDisc, public ::testing::WithParamInterface<AutoHandOn> {};

// The fake window notes the lock count when it is loaded. A lock taken later would show in the
// total but not in locksAtLoad. The request must also arrive once, since an entry in the arm log
// tells no more than that it was armed.
TEST_P(ScheduledHandOn, GoesToTheListingOrTheWriterLockingFirstForShutdownCodes)
{
    const AutoHandOn& c = GetParam();
    const QString window = QLatin1String(c.window);
    useScript();
    registerFake(window, {QLatin1String(c.request)}, QString());
    auto* d = open(c.code);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(waitOutcome());
    EXPECT_EQ(requests::armLog(), QStringList{window + QLatin1Char('.') + QLatin1String(c.request) + QLatin1Char(' ')
                                              + QString::number(c.delay)});
    auto* receiver = forms::get<FakeReceiver>(window);
    ASSERT_NE(receiver, nullptr);
    EXPECT_EQ(sys.count(QStringLiteral("lock")), c.lock ? 1 : 0);
    // The lock comes before the next window is loaded.
    EXPECT_EQ(receiver->locksAtLoad, c.lock ? 1 : 0);
    EXPECT_FALSE(d->isVisible());
    EXPECT_TRUE(waitUntil([&] { return receiver->fired.size() == 1; }));
}

// Codes 3, 4, 21 and 22 start a new set and go to a listing window; 5, 6, 23 and 24 continue one
// and go to the writer. From 21 on the encrypting window or request is used. The even codes lock.
INSTANTIATE_TEST_SUITE_P(
    Codes, ScheduledHandOn,
    ::testing::Values(AutoHandOn{3, "FilelistingAuto", "CloseInsertDiskAUTO", 10, false},
                      AutoHandOn{4, "FilelistingAuto", "CloseInsertDiskAUTO", 1000, true},
                      AutoHandOn{5, "WriteFiles", "StartBurnScheduledFullContinue", 1000, false},
                      AutoHandOn{6, "WriteFiles", "StartBurnScheduledFullContinue", 1000, true},
                      AutoHandOn{21, "FilelistingAutoEncrypt", "CloseInsertDiskAUTO", 1000, false},
                      AutoHandOn{22, "FilelistingAutoEncrypt", "CloseInsertDiskAUTO", 1000, true},
                      AutoHandOn{23, "WriteFiles", "StartBurnScheduledEncryptContinue", 1000, false},
                      AutoHandOn{24, "WriteFiles", "StartBurnScheduledEncryptContinue", 1000, true}),
    [](const ::testing::TestParamInfo<AutoHandOn>& i) { return "Code" + std::to_string(i.param.code); });

// No request comes for this code, so waitOutcome would run out. The test waits for Label25 to read
// True with timer 1 stopped instead, then lets pending events run to catch a late hand-on.
TEST_F(ScheduledDisc, UnknownCodeShowsTheDialogAgainAndDoesNothing)
{
    useScript();
    auto* d = open(2);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(waitUntil([&] { return d->panelText(QStringLiteral("Label25")) == QStringLiteral("True") && !d->timerArmed(1); }));
    settle();
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(requests::armLog().isEmpty());
    EXPECT_TRUE(logRows().isEmpty());
}

// Cancel clears the busy flag but leaves the marker that the dialog wrote on loading; Cancel in
// the next-disc dialog removes both.
TEST_F(ScheduledDisc, CancelFromTheKeyboardClearsBusyAndLeavesTheMarker)
{
    useScript();
    auto* d = open(3);
    ASSERT_NE(d, nullptr);
    // The buttons lie below the window's edge.
    auto* cancel = d->findChild<QPushButton*>(QStringLiteral("Command2"));
    EXPECT_GE(cancel->y(), d->height());
    d->timer(1)->stop(); // before the detection starts
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // With the focus taken off the button, Return is sent to the dialog itself, which has to treat
    // it as Cancel.
    cancel->clearFocus();
    QCoreApplication::sendEvent(d, &enter);
    settle();
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("InsertDiskAUTO")));
    EXPECT_EQ(ctx().BusyFlag, 0);
    EXPECT_TRUE(busymarker::isSet());
}

} // namespace

// The stored row names disc 2 of 3 as current; the label matches its date and count but has disc
// number 3. The empty erase list shows that such a disc keeps its data, and the log row is the
// message of the next-disc dialog with Error in front.
TEST_F(ScheduledDisc, ContinuedRunRefusesADiscOfTheSetAlreadyWritten)
{
    // The disc written by the last scheduled start is still in the tray.
    ASSERT_TRUE(ACCDATA::WriteStateRow(QStringLiteral("CDWRITE"),
                                       {{QStringLiteral("CDNUM"), 3},
                                        {QStringLiteral("CURRENTCD"), 2},
                                        {QStringLiteral("dateoflist"), QStringLiteral("14/05/2011")},
                                        {QStringLiteral("numcd"), QStringLiteral("2/3")}}));
    script->free = 1000;
    script->label = QStringLiteral("3/3 14/05/2011");
    useScript();
    registerFake(QStringLiteral("WriteFiles"), {QStringLiteral("StartBurnScheduledFullContinue")}, QString());
    auto* d = open(5);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(waitOutcome());
    EXPECT_TRUE(erases().isEmpty());
    EXPECT_EQ(requests::armLog(), QStringList{QStringLiteral("Menu.FinishBackupRun 2000")});
    EXPECT_EQ(logCount(QStringLiteral("Error This disk is already disk 3 of the backup set being written, insert another disk")), 1);
    EXPECT_TRUE(boxes.shown.isEmpty());
}
