// The burn session on its own, driven as a window's poll drives it: every
// reading of the scripted control handed to observe(), settle() on an idle
// reading, the verification asked for when the write check lets it go on
// and the burn ended at the verdict. Each case records the states the burn
// went through and the session's outcomes.

#include "engine/BurnSession.h"
#include "platform/Clock.h"
#include "support/ScriptedBurner.h"

#include <QCoreApplication>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

using engine::BurnSession;
using Step = ScriptedBurner::Step;
using Fault = BurnSession::WriteFault;

const qint64 kImage = 1000;

struct SessionCase {
    const char* name;
    std::function<void(ScriptedBurner&)> setup;
    qint64 image = kImage;             // what the window asks to be written
    bool abortWhileWriting = false;    // the user stops the write once it is seen writing
    QVector<int> states;               // every state the burn went through, in order
    QStringList outcomes;              // the session's signals, in order
    int verifies = 0;                  // VerifyDisc asked for
};

class BurnSessionRun : public ::testing::TestWithParam<SessionCase> {
protected:
    void SetUp() override { burner.SelectDevice(0); }
    ScriptedBurner burner;
};

QString faultName(Fault f)
{
    return QString::number(BurnSession::faultNumber(f));
}

TEST_P(BurnSessionRun, GoesThroughTheStatesToItsOutcome)
{
    const SessionCase& c = GetParam();
    burner.imageSize = kImage;
    burner.script.verifyFileNames = {QStringLiteral("/home/ann/help.pdf")};
    if (c.setup)
        c.setup(burner);

    BurnSession session(burner, BurnSession::Span::OneBurn);
    QVector<int> states;
    QStringList outcomes;
    bool over = false;
    QObject::connect(&session, &BurnSession::stateChanged, [&](int s) { states << s; });
    QObject::connect(&session, &BurnSession::writeEnded,
                     [&](int, bool failed) {
                         outcomes << QStringLiteral("writeEnded %1").arg(failed);
                         if (failed)
                             over = true;
                     });
    QObject::connect(&session, &BurnSession::writeChecked, [&](Fault f) {
        outcomes << QStringLiteral("writeChecked %1").arg(faultName(f));
        if (f == Fault::None)
            session.verify();
        else
            over = true;
    });
    QObject::connect(&session, &BurnSession::fileVerified, [&](int, int fileId, bool failed) {
        outcomes << QStringLiteral("fileVerified %1 %2").arg(fileId).arg(failed);
    });
    QObject::connect(&session, &BurnSession::verifyEnded,
                     [&](int, bool failed) { outcomes << QStringLiteral("verifyEnded %1").arg(failed); });
    QObject::connect(&session, &BurnSession::verdict, [&](bool verified) {
        outcomes << QStringLiteral("verdict %1").arg(verified);
        session.end();
        over = true;
    });

    // The window's poll.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const int reading = burner.State();
        const int before = session.observe(reading);
        if (c.abortWhileWriting && before == BurnSession::Writing && reading == MCDBControl::StateWriting)
            burner.AbortOperation();
        if (reading == MCDBControl::StateIdle)
            session.settle();
    });

    session.prepare();
    ASSERT_EQ(session.write(c.image), true);
    poll.start(platform::clock().scaled(100));
    // Once over, the control has finished too (its done event came in).
    ASSERT_TRUE(platform::clock().waitFor([&] { return over && burner.State() == MCDBControl::StateIdle; },
                                          3000000, 1));
    poll.stop();
    QCoreApplication::processEvents();

    EXPECT_EQ(states, c.states);
    EXPECT_EQ(session.state(), c.states.last());
    EXPECT_EQ(outcomes, c.outcomes);
    EXPECT_EQ(burner.calls.filter(QStringLiteral("VerifyDisc")).size(), c.verifies);
}

const QVector<Step> kWrite = {Step{MCDBControl::StateWriting, 1, 0, 5000, kImage / 2, -1},
                              Step{MCDBControl::StateWriting, 1, 0, 5000, kImage, -1},
                              Step{MCDBControl::StateClosingSession, 1, 0, 5000, kImage, -1}};

INSTANTIATE_TEST_SUITE_P(
    Burns, BurnSessionRun,
    ::testing::Values(
        SessionCase{"Verified", {}, kImage, false, {7, 1, 2, 3, 4, 5, 0},
                    {"writeEnded 0", "writeChecked 0", "fileVerified 0 0", "verifyEnded 0", "verdict 1"}, 1},
        SessionCase{"WriteFailed",
                    [](ScriptedBurner& b) {
                        b.script.burn.failed = true;
                        b.script.burn.error = QStringLiteral("Write error");
                    },
                    kImage, false, {7, 1, 2, 3, 0}, {"writeEnded 1"}, 0},
        // The drive reads idle after closing the session, before the done
        // event says the write failed: nothing is judged before the event.
        SessionCase{"IdleBeforeAFailedDoneEvent",
                    [](ScriptedBurner& b) {
                        b.script.burn.failed = true;
                        b.script.burn.steps = kWrite;
                        b.script.burn.steps << Step{MCDBControl::StateIdle, 3, 0, 1000000, kImage, -1};
                    },
                    kImage, false, {7, 1, 2, 3, 0}, {"writeEnded 1"}, 0},
        // The control wrote fewer blocks than the image asked for.
        SessionCase{"WriteFellShort", {}, kImage + 200, false, {7, 1, 2, 3, 0},
                    {"writeEnded 0", "writeChecked 123"}, 0},
        SessionCase{"VerifyFailed", [](ScriptedBurner& b) { b.script.verifyFailedFiles = {0}; }, kImage, false,
                    {7, 1, 2, 3, 4, 5, 0},
                    {"writeEnded 0", "writeChecked 0", "fileVerified 0 1", "verifyEnded 1", "verdict 0"}, 1},
        // Stopped by the user while writing: the aborting reading ends the
        // burn, the done event says the write failed.
        SessionCase{"Stopped",
                    [](ScriptedBurner& b) {
                        b.script.burn.steps = {Step{MCDBControl::StateWriting, 1, 0, 5000, kImage / 2, -1},
                                               Step{MCDBControl::StateWriting, 1000000, 0, 1000000, kImage / 2, -1}};
                    },
                    kImage, true, {7, 1, 2, 0}, {"writeEnded 1"}, 0}),
    [](const ::testing::TestParamInfo<SessionCase>& i) { return std::string(i.param.name); });

// Readings that are no part of a burn leave it where it is; the write check
// judges by the control's own counters.
TEST(BurnSession, ReadingsOutsideABurnMoveNothing)
{
    ScriptedBurner burner;
    burner.SelectDevice(0);
    burner.imageSize = kImage;
    // The burn plays nothing until the test's own events run.
    burner.script.burn.steps = {Step{MCDBControl::StateWriting, 1000000, 0, 1000000, kImage / 2, -1}};
    BurnSession session(burner, BurnSession::Span::OneBurn);
    EXPECT_EQ(session.state(), BurnSession::NoBurn);
    session.prepare();
    for (int reading : {0, 2, 3, 4, 5, 9, 10, 11}) {
        EXPECT_EQ(session.observe(reading), BurnSession::Preparing) << reading;
        EXPECT_FALSE(session.settle()) << reading;
    }
    EXPECT_EQ(session.state(), BurnSession::Preparing);
    // The session moves on only by its own steps: the write asked for, then
    // seen writing.
    ASSERT_TRUE(session.write(kImage));
    EXPECT_EQ(session.observe(MCDBControl::StateWriting), BurnSession::WriteAsked);
    EXPECT_EQ(session.observe(MCDBControl::StateClosingSession), BurnSession::Writing);
    EXPECT_EQ(session.state(), BurnSession::Written);
    // Written, but no done event yet: nothing to judge.
    EXPECT_FALSE(session.settle());
    EXPECT_EQ(session.state(), BurnSession::Written);
}

// Whether this program has a burn in progress, at every stage of a run: the
// disc tools ask it and do not start while it says so. The writer of a
// run's set has the drive for its whole life (also hidden while it composes
// the image, and between the discs); the writer configuration's test only
// from its preparation to its end.
TEST(BurnSession, ABurnInProgressAtEveryStageOfARun)
{
    struct Stage {
        const char* what;
        int state;       // the session's state at the stage (-1: no session)
        bool writer;     // the answer with the writer of a run's set
        bool testBurn;   // the answer with the writer configuration's test
    };
    const Stage stages[] = {
        {"no window of a burn", -1, false, false},
        {"the window loaded, no burn begun", BurnSession::NoBurn, true, false},
        {"the disc checked and the image composed, the writer hidden", BurnSession::Preparing, true, true},
        {"the write asked for", BurnSession::WriteAsked, true, true},
        {"writing", BurnSession::Writing, true, true},
        {"closing the session", BurnSession::Written, true, true},
        {"the write checked, the verification asked for", BurnSession::VerifyAsked, true, true},
        {"verifying", BurnSession::Verifying, true, true},
        {"the verdict shown, the burn ended", BurnSession::NoBurn, true, false},
        {"between the discs of a set", BurnSession::NoBurn, true, false},
        {"the window gone", -1, false, false},
    };
    for (const BurnSession::Span span : {BurnSession::Span::WholeLife, BurnSession::Span::OneBurn}) {
        const bool writer = span == BurnSession::Span::WholeLife;
        SCOPED_TRACE(writer ? "the writer of a run's set" : "the writer configuration's test");
        ScriptedBurner burner;
        burner.SelectDevice(0);
        burner.imageSize = kImage;
        burner.script.verifyFileNames = {QStringLiteral("/home/ann/help.pdf")};
        // What the session answered at each state it reached, in order.
        QVector<QPair<int, bool>> seen;
        seen.push_back({-1, BurnSession::anyInProgress()});
        bool over = false;
        {
            BurnSession session(burner, span);
            seen.push_back({session.state(), BurnSession::anyInProgress()});
            QObject::connect(&session, &BurnSession::stateChanged,
                             [&](int s) { seen.push_back({s, BurnSession::anyInProgress()}); });
            QObject::connect(&session, &BurnSession::writeChecked, [&](Fault f) {
                ASSERT_EQ(f, Fault::None);
                session.verify();
            });
            QObject::connect(&session, &BurnSession::verdict, [&](bool verified) {
                EXPECT_TRUE(verified);
                session.end();
                over = true;
            });
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                const int reading = burner.State();
                session.observe(reading);
                if (reading == MCDBControl::StateIdle)
                    session.settle();
            });
            session.prepare();
            ASSERT_TRUE(session.write(kImage));
            poll.start(platform::clock().scaled(100));
            ASSERT_TRUE(platform::clock().waitFor([&] { return over && burner.State() == MCDBControl::StateIdle; },
                                                  3000000, 1));
            poll.stop();
            // Between the discs of a set, or after the test.
            seen.push_back({session.state(), BurnSession::anyInProgress()});
        }
        seen.push_back({-1, BurnSession::anyInProgress()});

        QVector<QPair<int, bool>> expected;
        for (const Stage& st : stages)
            expected.push_back({st.state, writer ? st.writer : st.testBurn});
        EXPECT_EQ(seen, expected);
    }
}

} // namespace
