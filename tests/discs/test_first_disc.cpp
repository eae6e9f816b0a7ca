// The disc-dialog family on its reference dialog, the first-disc dialog:
// media class, the decision table with its erase steps, a failed erase, the
// readiness test, Cancel, and the hand-on by operation code.

#include "DiscTestSupport.h"

#include "discs/InsertDisk.h"
#include "shell/ShellHelpers.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>

namespace {

// The refusal tests compare these texts with the box word for word. kNoDisk is also the beginning
// of a longer text when the folder of a virtual drive is missing.
const QString kNoDisk = QStringLiteral("No Disk Detected, Check disk is inserted correctly");
const QString kNotWritable = QStringLiteral("Disk is not Writable, try another disk");
const QString kEraseFailedNotWritable = QStringLiteral("Erase Failed, disk is not Writable, try another disk");
const QString kNoInfo = QStringLiteral("Disk Information not available, try another disk");

// Adds to DiscTest the run that most detection tests share: load the dialog, press Continue, wait
// for an end state. Tests that must watch a step in between load the dialog themselves.
class FirstDisc : public DiscTest {
protected:
    // Opens the dialog for `code`, presses Continue and waits until the disc
    // is refused or handed on.
    InsertDisk* runOnce(int code)
    {
        ctx().BackupMode = code;
        auto* d = forms::load<InsertDisk>(QStringLiteral("InsertDisk"));
        EXPECT_NE(d, nullptr);
        if (!d)
            return nullptr;
        press(d, "Command1");
        // Three ends are possible: a box for a refusal, an armed request for a hand-on, or the
        // resting state of code 0. Code 0 arms no request, so without handedOn such a run would
        // wait until the time limit.
        EXPECT_TRUE(waitUntil([&] { return !boxes.shown.isEmpty() || requests::armLog().size() > 0 || handedOn(d); }));
        // Looked up again instead of returning d, because the receiver's request can unload the
        // dialog while events run. Callers that use the result check it for null first.
        return forms::get<InsertDisk>(QStringLiteral("InsertDisk"));
    }
    // Reads the end of a code 0 run from the dialog itself. A filled Label25 shows that the
    // detection has answered, which stopped timers alone would not, and the disabled Command1
    // tells this state from a refusal, which enables the button again.
    static bool handedOn(InsertDisk* d)
    {
        // A dialog with code 0 hands on to nobody: all its timers stop and
        // it stays as it is.
        return ctx().BackupMode == 0 && !d->timerArmed(1) && !d->timerArmed(5) && !d->timerArmed(6)
            && !d->panelText(QStringLiteral("Label25")).isEmpty() && d->timerArmed(4) == false
            && !d->findChild<QPushButton*>(QStringLiteral("Command1"))->isEnabled();
    }
};

// ---- Media class by total blocks ----

struct ClassCase {
    qint64 blocks;
    const char* label;
    const char* box; // ticked box, "" for none
};

class MediaClass : public FirstDisc, public ::testing::WithParamInterface<ClassCase> {};

TEST_P(MediaClass, ClassifiesByTotalBlocks)
{
    const ClassCase& c = GetParam();
    // With free equal to total and erasable 0 no erase step is due, so the run shows the
    // classification alone.
    script->total = c.blocks;
    script->free = c.blocks;
    script->writable = 1;
    script->erasable = 0;
    useScript();
    InsertDisk* d = runOnce(0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->panelText(QStringLiteral("Label16")), QLatin1String(c.label));
    QStringList ticked;
    // Collects every ticked box rather than looking at the expected one, so a second box left
    // ticked fails the comparison as well.
    for (QCheckBox* b : d->findChildren<QCheckBox*>())
        if (b->isChecked())
            ticked << b->objectName();
    EXPECT_EQ(ticked, QString::fromLatin1(c.box).isEmpty() ? QStringList() : QStringList{QLatin1String(c.box)});
    // Only a total of zero is refused. Totals without a class, such as 400000 or -5, leave the
    // label empty and tick nothing, yet raise no box.
    if (c.blocks == 0)
        EXPECT_EQ(boxes.texts(), QStringList{kNoDisk});
    else
        EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
}

// The limits 400000, 2300000 and 4200000 belong to neither neighbour: 399999 is a CD, 400000 has
// no class, 400001 is a DVD. Each limit is therefore tested from both sides and on the value
// itself.
INSTANTIATE_TEST_SUITE_P(
    Blocks, MediaClass,
    ::testing::Values(ClassCase{0, "Not Detected", "Check9"}, ClassCase{1, "CD Detected", "Check8"},
                      ClassCase{359844, "CD Detected", "Check8"}, ClassCase{399999, "CD Detected", "Check8"},
                      ClassCase{400000, "", ""}, ClassCase{400001, "DVD Detected", "Check7"},
                      ClassCase{2295104, "DVD Detected", "Check7"}, ClassCase{2300000, "", ""},
                      ClassCase{2300001, "DVD DL Detected", "Check6"},
                      ClassCase{4173824, "DVD DL Detected", "Check6"}, ClassCase{4200000, "", ""},
                      ClassCase{4200001, "Blu Ray", "Check5"}, ClassCase{12219392, "Blu Ray", "Check5"},
                      ClassCase{-5, "", ""}));

TEST_F(FirstDisc, PanelHoldsTheDetectionTexts)
{
    // The panel shows blocks times 2, divided by 1000, with KB after it. 2295104 blocks give
    // 4590208 and so 4590.208KB; 2000000 free blocks give 4000000, shown as 4000KB without
    // decimals.
    script->total = 2295104;
    script->free = 2000000;
    script->sessions = 2;
    script->label = QStringLiteral("BACKUP 1");
    script->writable = 1;
    script->erasable = 0;
    useScript();
    // Emptied first, so that the name checked at the end can only have come from this run.
    ctx().WriterName.clear();
    InsertDisk* d = runOnce(0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->panelText(QStringLiteral("Label31")), QStringLiteral("BACKUP 1"));
    EXPECT_EQ(d->panelText(QStringLiteral("Label18")), QStringLiteral("2"));
    EXPECT_EQ(d->panelText(QStringLiteral("Label22")), QStringLiteral("4590.208KB"));
    EXPECT_EQ(d->panelText(QStringLiteral("Label20")), QStringLiteral("4000KB"));
    EXPECT_EQ(d->panelText(QStringLiteral("Label25")), QStringLiteral("True"));
    EXPECT_EQ(d->panelText(QStringLiteral("Label27")), QStringLiteral("False"));
    EXPECT_EQ(ctx().WriterName, QStringLiteral("Scripted Writer"));
}

// ---- The decision table ----

enum class After { Blank, KeepsData, StaysClosed, FullOpens };

// One row of the table: the answers the drive gives, what an erase does to them, and the erase
// calls and box that must follow.
struct DecisionCase {
    const char* name;
    qint64 free; // total is a DVD's 2,295,104 blocks
    // 1 is yes, 0 is no and -1 is an answer the drive does not give; the same holds for erasable.
    int writable;
    int erasable;
    After after;
    QStringList erases; // expected erase calls with the caption shown then
    QString box;        // expected refusal, empty for a hand-on
};

// Chooses what the scripted disc looks like after an erase. Blank installs no hook; the other
// choices install one that changes the script's answers for the next detection.
void applyAfter(DiscScript& s, After a)
{
    switch (a) {
    case After::Blank: s.afterErase = nullptr; break;
    // Only writable is set, so free stays at 1000 and the disc still looks used after the erase.
    // The dialog must hand it on all the same and not erase it again.
    case After::KeepsData:
        s.afterErase = [](DiscScript& d, bool) { d.writable = 1; };
        break;
    case After::StaysClosed:
        s.afterErase = [](DiscScript& d, bool) { d.writable = 0; };
        break;
    case After::FullOpens:
        // The quick erase leaves the disc closed, which forces the second step. Only the full
        // erase opens it and gives all its blocks back.
        s.afterErase = [](DiscScript& d, bool quick) {
            d.writable = quick ? 0 : 1;
            if (!quick)
                d.free = d.total;
        };
        break;
    }
}

// Each text joins the erase call with the window caption at that moment. Q1 belongs to a writable
// disc that holds data, Q2 to one that is not writable; both are quick erases and differ only in
// the caption.
const QString Q1 = QStringLiteral("quick erase: Quick Erase Disk");
const QString Q2 = QStringLiteral("quick erase: Quick reErase Disk");
const QString F = QStringLiteral("full erase: Full Erase Disk");

class Decisions : public FirstDisc, public ::testing::WithParamInterface<DecisionCase> {};

// Runs one row with operation code 3, whose receiver is FilelistingAuto. The erase calls are
// compared as a list, so their order and number count as well as their kind.
TEST_P(Decisions, DecideByWritableErasableAndEraseStep)
{
    const DecisionCase& c = GetParam();
    script->free = c.free;
    // A row with free 0 stands for an empty tray, so the total is cleared too. Left at a DVD's
    // size it would describe a full disc instead.
    if (c.free == 0)
        script->total = 0; // no disc
    script->writable = c.writable;
    script->erasable = c.erasable;
    applyAfter(*script, c.after);
    useScript();
    // The last argument names the window that the fake receiver unloads when its request fires.
    // Tests that still read the dialog after the hand-on pass an empty name.
    registerFake(QStringLiteral("FilelistingAuto"), {QStringLiteral("CloseInsertDisk")}, QStringLiteral("InsertDisk"));
    InsertDisk* d = runOnce(3);
    EXPECT_EQ(erases(), c.erases);
    // After a hand-on d may already be null or about to go, so the dialog is examined only in the
    // refusal branch.
    if (c.box.isEmpty()) {
        EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(requests::armLog(), QStringList{QStringLiteral("FilelistingAuto.CloseInsertDisk 1000")});
        // The receiver unloads the dialog when its request fires.
        EXPECT_TRUE(waitUntil([] { return !forms::isLoaded(QStringLiteral("InsertDisk")); }));
    } else {
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(boxes.texts(), QStringList{c.box});
        EXPECT_EQ(boxes.shown.first().icon, platform::MsgIcon::Critical);
        EXPECT_TRUE(requests::armLog().isEmpty());
        // Back in the insert state, the disc's panel kept.
        EXPECT_TRUE(waitUntil([&] { return d->isVisible(); }));
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Insert Disk"));
        // 3915 is the height of the insert state; while the dialog detects or erases it is 3270.
        EXPECT_EQ(d->heightTwips(), 3915);
        EXPECT_TRUE(d->findChild<QPushButton*>(QStringLiteral("Command1"))->isEnabled());
        EXPECT_TRUE(d->findChild<QPushButton*>(QStringLiteral("Command2"))->isEnabled());
        EXPECT_FALSE(d->panelText(QStringLiteral("Label16")).isEmpty());
    }
}

// ClosedRewritableThenFullErased shows the longest way to a hand-on: writable 0 and erasable 1
// lead to the quick erase Q2, the disc is still closed, the full erase F sets writable to 1 and
// free to total, and the disc is accepted. A missing erasable answer matters only when the disc is
// not writable: with writable 1 it is handed on without an erase, with writable 0 it is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, Decisions,
    ::testing::Values(
        DecisionCase{"BlankRewritableHandedOn", 2295104, 1, 1, After::Blank, {}, {}},
        DecisionCase{"BlankWriteOnceHandedOn", 2295104, 1, 0, After::Blank, {}, {}},
        DecisionCase{"WriteOnceWithDataHandedOn", 1000, 1, 0, After::Blank, {}, {}},
        DecisionCase{"RewritableWithDataQuickErasedOnce", 1000, 1, 1, After::Blank, {Q1}, {}},
        DecisionCase{"QuickEraseKeepsDataStillHandedOn", 1000, 1, 1, After::KeepsData, {Q1}, {}},
        DecisionCase{"ClosedRewritableQuickErased", 1000, 0, 1, After::Blank, {Q2}, {}},
        DecisionCase{"ClosedRewritableThenFullErased", 1000, 0, 1, After::FullOpens, {Q2, F}, {}},
        DecisionCase{"StaysClosedAfterFullErase", 1000, 0, 1, After::StaysClosed, {Q2, F}, kEraseFailedNotWritable},
        DecisionCase{"ClosedWriteOnceRefused", 1000, 0, 0, After::Blank, {}, kNotWritable},
        DecisionCase{"WritableAnswerMissing", 1000, -1, 1, After::Blank, {}, kNoInfo},
        DecisionCase{"ErasableAnswerMissingNotWritable", 1000, 0, -1, After::Blank, {}, kNoInfo},
        DecisionCase{"ErasableAnswerMissingWritableHandedOn", 1000, 1, -1, After::Blank, {}, {}},
        DecisionCase{"NoDisc", 0, 0, 0, After::Blank, {}, kNoDisk}),
    [](const ::testing::TestParamInfo<DecisionCase>& i) { return std::string(i.param.name); });

TEST_F(FirstDisc, NoClassDiscIsJudgedByItsAnswers)
{
    // 400000 blocks lie exactly on a class limit, so the disc gets no label. The erase and the
    // hand-on must follow from writable and erasable alone.
    script->total = 400000;
    script->free = 1000;
    script->writable = 0;
    script->erasable = 1;
    applyAfter(*script, After::Blank);
    useScript();
    registerFake(QStringLiteral("FilelistingAuto"), {QStringLiteral("CloseInsertDisk")}, QStringLiteral("InsertDisk"));
    runOnce(3);
    EXPECT_EQ(erases(), QStringList{Q2});
    EXPECT_TRUE(armed(QStringLiteral("FilelistingAuto.CloseInsertDisk 1000")));
}

TEST_F(FirstDisc, SecondDiscMeetsTheEraseStepTheFirstLeft)
{
    // A rewritable disc that stays closed is refused after the full erase;
    // a second disc holding data is then handed on without an erase.
    script->free = 1000;
    script->writable = 0;
    script->erasable = 1;
    applyAfter(*script, After::StaysClosed);
    useScript();
    registerFake(QStringLiteral("FilelistingAuto"), {QStringLiteral("CloseInsertDisk")}, QStringLiteral("InsertDisk"));
    InsertDisk* d = runOnce(3);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(boxes.texts(), QStringList{kEraseFailedNotWritable});
    // Step 2 means that both the quick and the full erase have been tried. The refusal keeps this
    // step, and that is why the next disc is not erased although it is erasable and holds data; in
    // a fresh dialog the same answers lead to one quick erase.
    EXPECT_EQ(d->EraseStep(), 2);
    ASSERT_TRUE(waitUntil([&] { return d->isVisible() && d->findChild<QPushButton*>("Command1")->isEnabled(); }));

    script->writable = 1;
    script->free = 1000;
    // The first disc's two erases are dropped from the log, so the check at the end sees only what
    // the second disc caused.
    calls.clear();
    press(d, "Command1");
    // Waits for the request alone. The first refusal is still in boxes.shown, so a wait that also
    // accepted a box would end at once.
    EXPECT_TRUE(waitUntil([&] { return armed(QStringLiteral("FilelistingAuto.CloseInsertDisk 1000")); }));
    EXPECT_TRUE(erases().isEmpty());
}

TEST_F(FirstDisc, EraseAnimationAndSuccessPause)
{
    script->free = 1000;
    script->writable = 1;
    script->erasable = 1;
    script->eraseMs = -1; // ends once the animation has been watched
    useScript();
    // Code 0 has no receiver, so the dialog stays loaded and can be followed through the pause and
    // the second detection.
    ctx().BackupMode = 0;
    auto* d = forms::load<InsertDisk>(QStringLiteral("InsertDisk"));
    ASSERT_NE(d, nullptr);
    // Every frame from the first: the wait below runs the window's events,
    // so on a loaded machine the animation may already have moved on.
    QStringList frames;
    QObject::connect(d->timer(5), &QTimer::timeout, d, [&] { frames << d->picture(); });
    press(d, "Command1");
    ASSERT_TRUE(waitUntil([&] { return d->timerArmed(5); }));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Quick Erase Disk"));
    EXPECT_EQ(d->heightTwips(), 3270);
    EXPECT_FALSE(d->findChild<QPushButton*>("Command1")->isEnabled());
    EXPECT_FALSE(d->findChild<QPushButton*>("Command2")->isEnabled());
    // Six frames make up one run forwards and back: 1, 2, 3, 4, 3, 2. The erase is held open until
    // they have been seen, so the count does not depend on the machine's speed.
    ASSERT_TRUE(waitUntil([&] { return frames.size() >= 6; }));
    // Taken out before it runs: the erase ends once.
    const std::function<void()> endErase = std::exchange(script->endErase, nullptr);
    ASSERT_TRUE(endErase);
    endErase();
    ASSERT_TRUE(waitUntil([&] { return d->windowTitle() == QStringLiteral("Erase Complete"); }));
    EXPECT_EQ(d->picture(), QStringLiteral("ERASE Success"));
    EXPECT_FALSE(d->timerArmed(5));
    // The frames run forwards and back.
    ASSERT_GE(frames.size(), 6);
    EXPECT_EQ(frames.mid(0, 6), (QStringList{QStringLiteral("ERASE 1"), QStringLiteral("ERASE 2"), QStringLiteral("ERASE 3"),
                                             QStringLiteral("ERASE 4"), QStringLiteral("ERASE 3"), QStringLiteral("ERASE 2")}));
    // Detected again after the pause, then handed on to nobody (code 0).
    EXPECT_TRUE(waitUntil([&] { return d->windowTitle() == QStringLiteral("Detecting Disk") && !d->timerArmed(1); }));
}

TEST_F(FirstDisc, FailedEraseReturnsToInsertStateWithStepZero)
{
    script->free = 1000;
    script->writable = 0;
    script->erasable = 1;
    // Makes the first erase report a failure. That is a different case from an erase that succeeds
    // but leaves the disc closed, which goes on to the full erase.
    script->eraseFails = {true};
    useScript();
    ctx().BackupMode = 3;
    auto* d = forms::load<InsertDisk>(QStringLiteral("InsertDisk"));
    ASSERT_NE(d, nullptr);
    press(d, "Command1");
    ASSERT_TRUE(waitUntil([&] { return !boxes.shown.isEmpty(); }));
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Erase Failed")});
    ASSERT_TRUE(waitUntil([&] { return d->isVisible(); }));
    // Unlike the refusal after a full erase, a failed erase sets the step back to 0, so the next
    // Continue starts again with the quick erase.
    EXPECT_EQ(d->EraseStep(), 0);
    // The caption of the failed erase stays; the other refusals put Insert Disk back. The width is
    // 4930 here too, not the 5160 of a freshly loaded dialog.
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Quick reErase Disk"));
    EXPECT_EQ(d->widthTwips(), 4930);
    EXPECT_EQ(d->heightTwips(), 3915);
    EXPECT_EQ(d->picture(), QStringLiteral("Insert 4"));
    EXPECT_FALSE(d->timerArmed(4)); // the insert animation does not restart
    EXPECT_FALSE(d->timerArmed(5));
    EXPECT_TRUE(d->findChild<QPushButton*>("Command1")->isEnabled());
    EXPECT_TRUE(requests::armLog().isEmpty());
}

TEST_F(FirstDisc, OnlyOneDoneEventPerEraseIsActedOn)
{
    script->free = 1000;
    script->writable = 1;
    script->erasable = 1;
    script->eraseFails = {true};
    useScript();
    ctx().BackupMode = 0;
    auto* d = forms::load<InsertDisk>(QStringLiteral("InsertDisk"));
    ASSERT_NE(d, nullptr);
    press(d, "Command1");
    ASSERT_TRUE(waitUntil([&] { return !boxes.shown.isEmpty(); }));
    // A stray second event (no erase is running) changes nothing.
    emit d->mcdb()->OnEraseDone(0, true);
    emit d->mcdb()->OnEraseDone(0, false);
    settle();
    EXPECT_EQ(boxes.shown.size(), 1);
    EXPECT_FALSE(d->timerArmed(1));
}

TEST_F(FirstDisc, InsertAnimationPlaysOnceAfterLoad)
{
    useScript();
    ctx().BackupMode = 2;
    auto* d = forms::load<InsertDisk>(QStringLiteral("InsertDisk"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("   Corvane"));
    EXPECT_EQ(d->widthTwips(), 5160);
    EXPECT_EQ(d->heightTwips(), 3915);
    EXPECT_TRUE(d->isVisible());
    QStringList frames;
    QObject::connect(d->timer(4), &QTimer::timeout, d, [&] { frames << d->picture(); });
    // Timer 4 drives the insert animation and stops by itself after one round, with picture and
    // step back at 1.
    ASSERT_TRUE(waitUntil([&] { return !d->timerArmed(4); }));
    EXPECT_EQ(d->picture(), QStringLiteral("Insert 1"));
    EXPECT_EQ(d->PictureStep(), 1);
    EXPECT_FALSE(d->busyPointer());
    EXPECT_EQ(frames.last(), QStringLiteral("Insert 1"));
    // Only the insert animation ran.
    EXPECT_TRUE(calls.filter(QStringLiteral("TestUnitReady")).isEmpty());
    // Loading selects the writer once. The readiness test belongs to Continue, so none may be
    // logged yet.
    EXPECT_EQ(calls.filter(QStringLiteral("SelectDevice")).size(), 1);
}

TEST_F(FirstDisc, WriterNotReadyDelaysTheDetection)
{
    // The writer answers its one readiness test with not ready. The dialog does not ask again; it
    // only gives the writer more time before the detection.
    script->ready = {0};
    script->writable = 1;
    script->erasable = 0;
    useScript();
    ctx().BackupMode = 0;
    auto* d = forms::load<InsertDisk>(QStringLiteral("InsertDisk"));
    ASSERT_NE(d, nullptr);
    press(d, "Command1");
    // One selection comes from loading the dialog, the second from Continue.
    EXPECT_EQ(calls.filter(QStringLiteral("SelectDevice")).size(), 2);
    ASSERT_TRUE(waitUntil([&] { return d->timerArmed(1); }));
    EXPECT_EQ(calls.filter(QStringLiteral("TestUnitReady")), QStringList{QStringLiteral("TestUnitReady 0")});
    // 2000 is the long delay before the detection; a ready writer gets 100. Both go through the
    // clock's scaling, because the tests do not run at the nominal times.
    EXPECT_EQ(d->timer(1)->interval(), platform::clock().scaled(2000));
    EXPECT_FALSE(d->busyPointer());
    EXPECT_EQ(d->TickStep(), 1);
    // The detection still follows, and the test is not repeated.
    EXPECT_TRUE(waitUntil([&] { return d->panelText(QStringLiteral("Label25")) == QStringLiteral("True"); }));
    EXPECT_EQ(calls.filter(QStringLiteral("TestUnitReady")).size(), 1);
}

TEST_F(FirstDisc, ReadyWriterDetectsAfterFourTicks)
{
    useScript();
    ctx().BackupMode = 0;
    auto* d = forms::load<InsertDisk>(QStringLiteral("InsertDisk"));
    ASSERT_NE(d, nullptr);
    int ticks = 0;
    // Timer 6 carries the steps between Continue and the detection. Its ticks are counted from
    // outside, so the test does not depend on the dialog's own counter.
    QObject::connect(d->timer(6), &QTimer::timeout, d, [&] { ++ticks; });
    press(d, "Command1");
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Detecting Disk"));
    EXPECT_EQ(d->heightTwips(), 3270);
    // Timer 1 runs so briefly here that it can fire between two looks, so a filled Label25 is
    // accepted too. The interval can still be read after the timer has stopped.
    ASSERT_TRUE(waitUntil([&] { return d->timerArmed(1) || !d->panelText("Label25").isEmpty(); }));
    EXPECT_EQ(ticks, 4);
    EXPECT_EQ(d->timer(1)->interval(), platform::clock().scaled(100));
}

TEST_F(FirstDisc, CancelEndsTheDialogAndClearsBusy)
{
    useScript();
    ctx().BackupMode = 2;
    ctx().BusyFlag = 1;
    // The busy state is kept twice, as a flag in the context and as a marker file. Both are set
    // here so that the test can see Cancel clear both.
    ASSERT_TRUE(busymarker::write());
    auto* d = forms::load<InsertDisk>(QStringLiteral("InsertDisk"));
    ASSERT_NE(d, nullptr);
    press(d, "Command2");
    // Cancel unloads the dialog, so d must not be used after this call; the checks below ask by
    // name.
    settle();
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("InsertDisk")));
    EXPECT_EQ(ctx().BusyFlag, 0);
    // Cancel leaves the operation code alone for a backup. With code 1, the writer test, it sets
    // the code back to 0.
    EXPECT_EQ(ctx().BackupMode, 2);
    EXPECT_FALSE(QFile::exists(busymarker::path()));
}

TEST_F(FirstDisc, CancelOfTheWriterTestEndsTheConfiguration)
{
    useScript();
    registerFake(QStringLiteral("CONFIG"), {QStringLiteral("StartTestBurn")}, QStringLiteral("InsertDisk"));
    // The configuration window must be loaded beforehand, or the check that Cancel closes it would
    // hold without Cancel doing anything.
    forms::load(QStringLiteral("CONFIG"));
    ctx().BackupMode = 1;
    ctx().BusyFlag = 1;
    auto* d = forms::load<InsertDisk>(QStringLiteral("InsertDisk"));
    ASSERT_NE(d, nullptr);
    press(d, "Command2");
    settle();
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("CONFIG")));
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("InsertDisk")));
    EXPECT_EQ(ctx().BackupMode, 0);
    EXPECT_EQ(ctx().BusyFlag, 0);
}

TEST_F(FirstDisc, CloseModeChooserUnloadsTheChooserOnce)
{
    useScript();
    registerFake(QStringLiteral("Tbackup"), {}, QString());
    forms::load(QStringLiteral("Tbackup"));
    ctx().BackupMode = 2;
    forms::load(QStringLiteral("InsertDisk"));
    // The request is addressed to the dialog itself, which then unloads Tbackup. It must not stay
    // armed afterwards, and the dialog must remain.
    ASSERT_TRUE(requests::arm(QStringLiteral("InsertDisk.CloseModeChooser"), 10));
    EXPECT_TRUE(waitUntil([] { return !forms::isLoaded(QStringLiteral("Tbackup")); }));
    EXPECT_FALSE(requests::isArmed(QStringLiteral("InsertDisk.CloseModeChooser")));
    EXPECT_TRUE(forms::isLoaded(QStringLiteral("InsertDisk")));
}

// ---- Over the virtual drive ----

TEST_F(FirstDisc, ContinuePutsABlankIntoTheEmptyVirtualTrayAndItIsHandedOn)
{
    // The false leaves the tray empty, so that the disc found later can only be the blank that
    // Continue puts in.
    useVirtualDrive(burner::MediumKind::CdR, false);
    registerFake(QStringLiteral("Filelisting"), {QStringLiteral("TakeOverFromInsertDisk")}, QString());
    ctx().BackupMode = 2;
    auto* d = forms::load<InsertDisk>(QStringLiteral("InsertDisk"));
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(burner::VirtualDrives::hasDisc(driveName));
    press(d, "Command1");
    // Checked straight after the press, without a wait: the blank is in the tray before the
    // detection begins.
    EXPECT_TRUE(burner::VirtualDrives::hasDisc(driveName));
    ASSERT_TRUE(waitUntil([&] { return !requests::armLog().isEmpty() || !boxes.shown.isEmpty(); }, 30000));
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(requests::armLog(), QStringList{QStringLiteral("Filelisting.TakeOverFromInsertDisk 1000")});
    EXPECT_EQ(d->panelText(QStringLiteral("Label16")), QStringLiteral("CD Detected"));
    // 359844 blocks times 2 are 719688, shown as 719.688KB. On a blank disc the free space in
    // Label20 is the same figure.
    EXPECT_EQ(d->panelText(QStringLiteral("Label22")), QStringLiteral("719.688KB"));
    EXPECT_EQ(d->panelText(QStringLiteral("Label20")), d->panelText(QStringLiteral("Label22")));
    EXPECT_EQ(ctx().WriterName, driveName);
    // The manual listing window is shown at once.
    EXPECT_TRUE(forms::get(QStringLiteral("Filelisting"))->isVisible());
}

// The drive's folder is not there (it lies on a disc not plugged in): a
// user's Continue makes neither the folder nor a blank in it, and the box
// says which folder is missing; plugged in, the next Continue goes on.
TEST_F(FirstDisc, ContinueMakesNoFolderForADriveWhoseFolderIsNotThere)
{
    useVirtualDrive(burner::MediumKind::CdR, false);
    const QString mount = tmpPath(QStringLiteral("mnt/backup"));
    const QString folder = mount + QStringLiteral("/cd");
    // Points the drive at a folder whose parent does not exist either, as when the disc carrying
    // it is not mounted.
    burner::VirtualDrives::setConfigured({{driveName, folder, burner::MediumKind::CdR}});
    registerFake(QStringLiteral("Filelisting"), {QStringLiteral("TakeOverFromInsertDisk")}, QString());
    ctx().BackupMode = 2;
    auto* d = forms::load<InsertDisk>(QStringLiteral("InsertDisk"));
    ASSERT_NE(d, nullptr);
    press(d, "Command1");
    ASSERT_TRUE(waitUntil([&] { return !requests::armLog().isEmpty() || !boxes.shown.isEmpty(); }, 30000));
    EXPECT_EQ(boxes.texts(), QStringList{kNoDisk + QStringLiteral(" - The folder %1 of the virtual drive %2 is not there")
                                                       .arg(folder, driveName)});
    EXPECT_TRUE(requests::armLog().isEmpty());
    // Looks at the topmost missing folder, so creating any part of the path would fail the test.
    EXPECT_FALSE(QFileInfo::exists(tmpPath(QStringLiteral("mnt"))));

    // The disc is plugged in: the folder is there, its tray empty.
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(waitUntil([&] { return d->findChild<QPushButton*>(QStringLiteral("Command1"))->isEnabled(); }));
    press(d, "Command1");
    // The box from the first try is still recorded, so a new refusal shows as a second entry and
    // not merely as a list that is not empty.
    ASSERT_TRUE(waitUntil([&] { return !requests::armLog().isEmpty() || boxes.shown.size() > 1; }, 30000));
    EXPECT_EQ(boxes.shown.size(), 1) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(requests::armLog(), QStringList{QStringLiteral("Filelisting.TakeOverFromInsertDisk 1000")});
    EXPECT_TRUE(burner::VirtualDrives::hasDisc(driveName));
}

TEST_F(FirstDisc, VirtualDiscHoldingDataIsQuickErasedThenHandedOn)
{
    useVirtualDrive(burner::MediumKind::DvdRw, true);
    putDataOnVirtualDisc();
    registerFake(QStringLiteral("FilelistingAuto"), {QStringLiteral("CloseInsertDisk")}, QString());
    ctx().BackupMode = 4;
    auto* d = forms::load<InsertDisk>(QStringLiteral("InsertDisk"));
    ASSERT_NE(d, nullptr);
    QStringList captions;
    // The captions pass by while the test waits, so they are collected as they change and looked
    // up afterwards.
    QObject::connect(d, &QWidget::windowTitleChanged, d, [&](const QString& t) { captions << t; });
    press(d, "Command1");
    ASSERT_TRUE(waitUntil([&] { return !requests::armLog().isEmpty() || !boxes.shown.isEmpty(); }, 60000));
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(requests::armLog(), QStringList{QStringLiteral("FilelistingAuto.CloseInsertDisk 1000")});
    // One quick erase was enough; a full erase would have left step 2.
    EXPECT_EQ(d->EraseStep(), 1);
    EXPECT_TRUE(captions.contains(QStringLiteral("Quick Erase Disk")));
    EXPECT_TRUE(captions.contains(QStringLiteral("Erase Complete")));
    EXPECT_EQ(d->panelText(QStringLiteral("Label20")), d->panelText(QStringLiteral("Label22")));
    // Code 4 is one of the codes that lock, and it does so once even though the disc was detected
    // twice, before and after the erase.
    EXPECT_EQ(sys.count(QStringLiteral("lock")), 1);
}

// ---- The hand-on by operation code ----

struct HandOnCase {
    int code;
    const char* window;  // receiver window
    const char* request; // short name
    int delay;
    int lock; // 0 none, 1 before the receiver loads, 2 after it loaded
};

class HandOnByCode : public FirstDisc, public ::testing::WithParamInterface<HandOnCase> {};

// Checks for each code which window gets which request, after what delay, and whether the lock
// comes before or after that window loads. Code 9, for example, must log
// IncrementalAuto.CloseInsertDisk 100 and have locked before the load.
TEST_P(HandOnByCode, ArmsTheReceiverWithItsDelayAndLocksForItsCodes)
{
    const HandOnCase& c = GetParam();
    const QString window = QLatin1String(c.window);
    const QString request = window + QLatin1Char('.') + QLatin1String(c.request);
    useScript();
    // With an empty name the fake leaves the dialog loaded, so d stays valid for the checks after
    // the request.
    registerFake(window, {QLatin1String(c.request)}, QString());
    if (c.code == 1)
        forms::load(window)->hide(); // the configuration waits, hidden
    ctx().BackupMode = c.code;
    auto* d = forms::load<InsertDisk>(QStringLiteral("InsertDisk"));
    ASSERT_NE(d, nullptr);
    press(d, "Command1");
    ASSERT_TRUE(waitUntil([&] { return !requests::armLog().isEmpty(); }));
    EXPECT_EQ(requests::armLog(), QStringList{request + QLatin1Char(' ') + QString::number(c.delay)});
    auto* receiver = forms::get<FakeReceiver>(window);
    ASSERT_NE(receiver, nullptr);
    EXPECT_EQ(sys.count(QStringLiteral("lock")), c.lock ? 1 : 0);
    // locksAtLoad is the number of locks made by the time the receiver loaded. It tells code 4,
    // with 1, from code 22, with 0, although both end with one lock in total.
    if (c.lock == 1) {
        EXPECT_EQ(receiver->locksAtLoad, 1);
    }
    if (c.lock == 2) {
        EXPECT_EQ(receiver->locksAtLoad, 0);
    }
    if (c.code == 1) {
        // The dialog stays on screen, working, until the test burn starts.
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->heightTwips(), 3270);
        // The receiver is hidden, so isVisible would be false for anything in it. isVisibleTo asks
        // whether the frame would show once its window does.
        EXPECT_TRUE(receiver->findChild<QWidget*>(QStringLiteral("Frame5"))->isVisibleTo(receiver));
    } else {
        EXPECT_FALSE(d->isVisible());
    }
    // Of the codes listed, only 2 shows its receiver at once; the others leave it hidden.
    EXPECT_EQ(receiver->isVisible(), c.code == 2);
    // Nothing else runs while the dialog waits to be unloaded.
    for (int n : {1, 2, 4, 5, 6})
        EXPECT_FALSE(d->timerArmed(n)) << n;
    // Waits for the armed request to really fire, which also shows that the receiver got it
    // exactly once up to then.
    EXPECT_TRUE(waitUntil([&] { return receiver->fired.size() == 1; }));
    EXPECT_TRUE(boxes.shown.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Codes, HandOnByCode,
    ::testing::Values(HandOnCase{1, "CONFIG", "StartTestBurn", 1000, 0},
                      HandOnCase{2, "Filelisting", "TakeOverFromInsertDisk", 1000, 0},
                      HandOnCase{3, "FilelistingAuto", "CloseInsertDisk", 1000, 0},
                      HandOnCase{4, "FilelistingAuto", "CloseInsertDisk", 1000, 1},
                      HandOnCase{7, "Incremental", "TakeOverFromInsertDisk", 1000, 0},
                      HandOnCase{8, "IncrementalAuto", "CloseInsertDisk", 100, 0},
                      HandOnCase{9, "IncrementalAuto", "CloseInsertDisk", 100, 1},
                      HandOnCase{12, "LargeFile", "TakeOverFromInsertDisk", 100, 0},
                      HandOnCase{20, "FilelistingMANEncrypt", "CloseInsertDisk", 100, 0},
                      HandOnCase{21, "FilelistingAutoEncrypt", "CloseInsertDisk", 100, 0},
                      HandOnCase{22, "FilelistingAutoEncrypt", "CloseInsertDisk", 100, 2}),
    [](const ::testing::TestParamInfo<HandOnCase>& i) { return "Code" + std::to_string(i.param.code); });

TEST_F(FirstDisc, ReceiverNotBuiltGoesToTheStandIn)
{
    useScript();
    // Takes the window out of the registry, so this case is the same whether or not the program
    // has a real LargeFile.
    forms::unregisterForm(QStringLiteral("LargeFile"));
    fakes << QStringLiteral("LargeFile");
    ctx().BackupMode = 12;
    auto* d = forms::load<InsertDisk>(QStringLiteral("InsertDisk"));
    ASSERT_NE(d, nullptr);
    press(d, "Command1");
    ASSERT_TRUE(waitUntil([&] { return !requests::armLog().isEmpty(); }));
    EXPECT_EQ(requests::standInLog(), QStringList{QStringLiteral("LargeFile.TakeOverFromInsertDisk")});
    EXPECT_FALSE(d->isVisible());
}

} // namespace
