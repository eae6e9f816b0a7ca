/*
 * Puts a scripted burner control through the calls a window makes and checks its answers, its
 * signals and its record of calls. A test hands over a setup function that edits the medium and
 * the script, takes the control from MCDBControl::create() and starts a burn, an erase or a
 * verification. Starting returns at once; the end comes as a signal once the event loop runs, so
 * the tests wait on a QSignalSpy or poll State(). What is installed and recorded is static and
 * outlives a control, so the fixture uninstalls after each test.
 */
#include "burner/IsoBurnControl.h"
#include "support/ScriptedBurner.h"
#include "support/QtPrint.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

class Scripted : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, so a later test in the same process does not get a scripted
    // control from create().
    void TearDown() override { ScriptedBurner::uninstall(); }

    // A scripted control as the windows get it, with the first device selected.
    std::unique_ptr<MCDBControl> make(std::function<void(ScriptedBurner*)> setup = {})
    {
        // Has to come before create(), which gives a ScriptedBurner while one is installed and an
        // IsoBurnControl after uninstall().
        ScriptedBurner::install(std::move(setup));
        std::unique_ptr<MCDBControl> c(MCDBControl::create());
        c->SelectDevice(0);
        return c;
    }

    // Polls State() like a window until `done` holds; returns what it read.
    static QVector<int> pollUntil(MCDBControl* c, const std::function<bool()>& done)
    {
        QVector<int> seen;
        // qWaitFor runs the event loop between two tries, so queued signals arrive while it polls.
        // State() is read before `done` is asked, so the list ends with the reading made when
        // `done` turned true. A timeout of 10 seconds fails the test but still returns the list:
        // an ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                seen.append(c->State());
                return done();
            },
            10000));
        return seen;
    }
};

} // namespace

TEST_F(Scripted, InstallReplacesWhatCreateGives)
{
    auto c = make([](ScriptedBurner* b) { b->devices[0].name = QStringLiteral("Lab Burner"); });
    auto* b = dynamic_cast<ScriptedBurner*>(c.get());
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(b, ScriptedBurner::last());
    EXPECT_EQ(1, ScriptedBurner::instances().size());
    EXPECT_EQ(QStringLiteral("Lab Burner"), c->DeviceName(0));
    EXPECT_EQ((QStringList{QStringLiteral("SelectDevice(0)"), QStringLiteral("DeviceName(0)")}), b->calls);
    // Uninstalled here, with c still alive, to show that the next create() gives the real control;
    // TearDown() then uninstalls a second time.
    ScriptedBurner::uninstall();
    std::unique_ptr<MCDBControl> real(MCDBControl::create());
    EXPECT_NE(nullptr, dynamic_cast<IsoBurnControl*>(real.get()));
}

// A window deletes its control when it goes, which the end of a run may do
// before a test looks: what each control was asked stays readable.
TEST_F(Scripted, TheCallsOfAControlOutliveIt)
{
    auto first = make();
    first->DeviceCount();
    std::unique_ptr<MCDBControl> second(MCDBControl::create());
    second->TestUnitReady();
    const QStringList firstCalls{QStringLiteral("SelectDevice(0)"), QStringLiteral("DeviceCount()")};
    const QStringList secondCalls{QStringLiteral("TestUnitReady()")};
    EXPECT_EQ(ScriptedBurner::lastCalls(), secondCalls);
    second.reset();
    first.reset();
    EXPECT_EQ(ScriptedBurner::last(), nullptr);
    EXPECT_EQ(ScriptedBurner::lastCalls(), secondCalls);
    // In the order the controls were created, not deleted: the second went first and is still
    // listed last.
    EXPECT_EQ(ScriptedBurner::recordedCalls(), (QList<QStringList>{firstCalls, secondCalls}));
    // A new installation starts a new record.
    ScriptedBurner::install();
    EXPECT_TRUE(ScriptedBurner::recordedCalls().isEmpty());
    EXPECT_TRUE(ScriptedBurner::lastCalls().isEmpty());
}

TEST_F(Scripted, ANotReadyDriveAndTheDiscPanel)
{
    auto c = make([](ScriptedBurner* b) {
        b->medium.ready = false;
        b->medium.total = 2295104;
        b->medium.free = 1000000;
        b->medium.sessions = 2;
        // Held in the reverse order of ReadVolumeLabelOfDisc(): with these two labels, session 0
        // reads the second entry and session 1 the first.
        b->medium.labels = {QStringLiteral("2/3 01/01/2020"), QStringLiteral("1/3 01/01/2020")};
        b->medium.writable = false;
    });
    EXPECT_EQ(0, c->TestUnitReady());
    EXPECT_FALSE(c->ErrorString().isEmpty());
    EXPECT_EQ(2295104, c->TotalBlocksOnDisc());
    EXPECT_EQ(1000000, c->FreeBlocksOnDisc());
    EXPECT_EQ(2, c->SessionsOnDisc());
    EXPECT_EQ(QStringLiteral("1/3 01/01/2020"), c->ReadVolumeLabelOfDisc(0));
    EXPECT_EQ(QStringLiteral("2/3 01/01/2020"), c->ReadVolumeLabelOfDisc(1));
    EXPECT_EQ(0, c->Writable());
    EXPECT_EQ(1, c->Erasable());
    // No device selected: no disc.
    EXPECT_FALSE(c->SelectDevice(1000));
    // The failed selection also drops device 0, so its 2295104 blocks are no longer reported.
    EXPECT_EQ(0, c->TotalBlocksOnDisc());
}

TEST_F(Scripted, AGoodBurnPlaysItsStatesThenRaisesOneQueuedEvent)
{
    auto c = make();
    auto* b = ScriptedBurner::last();
    c->ClearAll();
    c->VolumeId = QStringLiteral("1/1 02/02/2022");
    EXPECT_EQ(1, c->CreateDir(QStringLiteral("\\"), QStringLiteral("doc")));
    EXPECT_EQ(1, c->InsertFile(QStringLiteral("\\doc"), QStringLiteral("/nonexistent/a.txt")));
    const qint64 size = c->ImageSize();
    EXPECT_EQ(161, size);
    QSignalSpy done(c.get(), &MCDBControl::OnWriteDone);
    EXPECT_EQ(1, c->Burn());
    EXPECT_EQ(0, done.count());
    // Preparing, writing, closing, in that order: each reading shows the
    // next state. (Read back to back: with window events going on between
    // two readings, a step also ends when its time is up, so a poller the
    // machine holds up can miss one.)
    QVector<int> seen;
    // No event loop runs between these readings, so it is the calls to State() that move the
    // script on; writing lasts for two of them.
    for (int i = 0; i < 4; ++i)
        seen.append(c->State());
    const QVector<int> want{MCDBControl::StatePreparing, MCDBControl::StateWriting, MCDBControl::StateWriting,
                            MCDBControl::StateClosingSession};
    EXPECT_EQ(want, seen);
    // Then one queued event, and idle.
    EXPECT_EQ(0, done.count());
    ASSERT_TRUE(done.wait(10000));
    EXPECT_EQ(1, done.count());
    EXPECT_FALSE(done.first().at(1).toBool());
    EXPECT_EQ(size, c->BlocksWritten());
    EXPECT_EQ(0, c->State());
    EXPECT_EQ(1, c->SessionsOnDisc());
    EXPECT_EQ(QStringLiteral("1/1 02/02/2022"), c->ReadVolumeLabelOfDisc(0));
    EXPECT_EQ(QStringLiteral("1/1 02/02/2022"), b->burnOptions.volumeId);
    EXPECT_TRUE(b->calls.contains(QStringLiteral("InsertFile(\\doc,/nonexistent/a.txt)")));
    EXPECT_TRUE(b->calls.contains(QStringLiteral("Burn()")));
}

TEST_F(Scripted, ABurnErrorIsPlayedAndStaysReadable)
{
    auto c = make([](ScriptedBurner* b) {
        b->script.burn.failed = true;
        b->script.burn.error = QStringLiteral("Write error at block 1234");
        b->script.burn.errorNumber = 42;
        b->script.burn.steps = {ScriptedBurner::Step{MCDBControl::StateWriting, 1, 0, 5000, 100, -1}};
    });
    QSignalSpy done(c.get(), &MCDBControl::OnWriteDone);
    ASSERT_EQ(1, c->Burn());
    EXPECT_EQ(MCDBControl::StateWriting, c->State());
    ASSERT_TRUE(done.wait(5000));
    EXPECT_TRUE(done.first().at(1).toBool());
    EXPECT_EQ(QStringLiteral("Write error at block 1234"), c->ErrorString());
    EXPECT_EQ(42, c->ErrorNumber());
    EXPECT_EQ(100, c->BlocksWritten());
    // Reading the state uses it up: the error shows once, then the control is idle, so these two
    // lines cannot be swapped or repeated.
    EXPECT_EQ(MCDBControl::StateBurnError, c->State());
    EXPECT_EQ(0, c->State());
    EXPECT_EQ(0, c->SessionsOnDisc());
}

TEST_F(Scripted, ABurnThatCannotStartRaisesNothing)
{
    auto c = make([](ScriptedBurner* b) {
        // This is what Burn() returns; with 0 no write begins, the reason is in ErrorString() and
        // no OnWriteDone follows.
        b->script.burnStart = 0;
        b->script.burnStartError = QStringLiteral("No writer");
    });
    QSignalSpy done(c.get(), &MCDBControl::OnWriteDone);
    EXPECT_EQ(0, c->Burn());
    EXPECT_EQ(QStringLiteral("No writer"), c->ErrorString());
    EXPECT_FALSE(done.wait(200));
}

TEST_F(Scripted, AFailedEraseAndAGoodOneWithoutPolling)
{
    auto c = make([](ScriptedBurner* b) {
        b->medium.sessions = 1;
        b->medium.free = 100;
        b->script.erase.failed = true;
        b->script.erase.error = QStringLiteral("Erase failed");
    });
    QSignalSpy erased(c.get(), &MCDBControl::OnEraseDone);
    EXPECT_TRUE(c->EraseDisc(true));
    EXPECT_EQ(0, erased.count());
    ASSERT_TRUE(erased.wait(5000)); // no State() calls at all
    EXPECT_TRUE(erased.first().at(1).toBool());
    EXPECT_EQ(QStringLiteral("Erase failed"), c->ErrorString());
    EXPECT_EQ(1, c->SessionsOnDisc());

    ScriptedBurner::last()->script.erase.failed = false;
    // Without this, first() below would still be the failed event of the first erase.
    erased.clear();
    EXPECT_TRUE(c->EraseDisc(false));
    ASSERT_TRUE(erased.wait(5000));
    EXPECT_FALSE(erased.first().at(1).toBool());
    EXPECT_EQ(0, c->SessionsOnDisc());
    EXPECT_EQ(c->TotalBlocksOnDisc(), c->FreeBlocksOnDisc());
    EXPECT_TRUE(ScriptedBurner::last()->calls.contains(QStringLiteral("EraseDisc(0)")));
}

TEST_F(Scripted, AVerifyMismatchReportsTheFileAndTheEnd)
{
    // The number is the file's place in the order of insertion, from 0, so b.txt is the one that
    // fails.
    auto c = make([](ScriptedBurner* b) { b->script.verifyFailedFiles = {1}; });
    for (const char* f : {"/h/a.txt", "/h/b.txt", "/h/c.txt"})
        ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), QString::fromLatin1(f)));
    QSignalSpy written(c.get(), &MCDBControl::OnWriteDone);
    ASSERT_EQ(1, c->Burn());
    pollUntil(c.get(), [&] { return !written.isEmpty(); });

    QVector<QPair<int, bool>> events;
    QVector<int> stateAtEvent;
    // Declared after the two vectors and so destroyed before them, which disconnects the lambda
    // while what it captures still exists.
    QObject ctx;
    QObject::connect(c.get(), &MCDBControl::OnVerifyDone, &ctx, [&](int, int id, bool failed) {
        events.append({id, failed});
        // The end event has id -1 and no file, so its state is left out; three files give three
        // readings of 9.
        if (id != -1)
            stateAtEvent.append(c->State());
    });
    // The first argument, false, goes on after a mismatch; the second, true, raises an event for
    // matching files too, here 0 and 2.
    EXPECT_TRUE(c->VerifyDisc(false, true));
    EXPECT_TRUE(events.isEmpty());
    pollUntil(c.get(), [&] { return !events.isEmpty() && events.last().first == -1; });
    const QVector<QPair<int, bool>> want{{0, false}, {1, true}, {2, false}, {-1, true}};
    EXPECT_EQ(want, events);
    EXPECT_EQ((QVector<int>{9, 9, 9}), stateAtEvent);
    EXPECT_EQ(QStringLiteral("/h/b.txt"), c->FileName(1));
    EXPECT_EQ(c->VerifyDataSize(), c->VerifyProgress());
    EXPECT_EQ(0, c->State());
}

TEST_F(Scripted, AbortEndsTheBurnFailedAndStaysReadable)
{
    auto c = make();
    QSignalSpy done(c.get(), &MCDBControl::OnWriteDone);
    ASSERT_EQ(1, c->Burn());
    c->AbortOperation();
    ASSERT_TRUE(done.wait(5000));
    EXPECT_TRUE(done.first().at(1).toBool());
    EXPECT_FALSE(c->ErrorString().isEmpty());
    // Like an error, the aborting state is read once, after the event, and then gives way to idle.
    EXPECT_EQ(MCDBControl::StateAborting, c->State());
    EXPECT_EQ(0, c->State());
}

TEST_F(Scripted, EjectEmptiesTheTrayAndLoadPutsTheScriptedBlankIn)
{
    auto c = make([](ScriptedBurner* b) {
        // LoadMedium() puts this blank in after the eject, so 359844 has to come back from
        // TotalBlocksOnDisc().
        b->script.blank.total = 359844;
        b->script.blank.free = 359844;
    });
    EXPECT_TRUE(c->EjectMedium());
    EXPECT_EQ(0, c->TotalBlocksOnDisc());
    EXPECT_EQ(0, c->TestUnitReady());
    EXPECT_TRUE(c->LoadMedium());
    EXPECT_EQ(359844, c->TotalBlocksOnDisc());
    EXPECT_EQ(1, c->TestUnitReady());
    EXPECT_EQ(1, c->Writable());
}
