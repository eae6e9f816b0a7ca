// The request a scheduled start sends the interactive program to close, over
// the real instance socket: the program's answer (it closes only when idle),
// what the asker makes of each answer, of no answer and of nobody
// listening, and a request found only after its asker gave up, which does
// nothing.
#include "platform/InstanceLink.h"
#include "guibase/InstanceServer.h"
#include "shell/Form.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"
#include "support/Fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <algorithm>
#include <future>
#include <memory>

namespace {

using platform::instances::CloseOutcome;
using platform::instances::CloseReply;

class MainWindow : public Form {
public:
    MainWindow()
        : Form(QStringLiteral("Menu"))
    {
        setWindowTitle(QStringLiteral("Corvane Menu"));
    }
};

class CloseRequest : public CorvaneTest {
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        forms::registerForm(QStringLiteral("Menu"), [] { return new MainWindow; });
    }
    void TearDown() override
    {
        m_server.reset();
        CorvaneTest::TearDown();
    }

    // This process listens as the program does, or with the given answer;
    // asked by `ask` as another program would (from a thread of its own,
    // while this one goes on with its window events unless `answering` is
    // false).
    void listen(std::function<CloseReply()> answer = {})
    {
        m_server = std::make_unique<platform::InstanceServer>();
        if (answer) {
            m_server->setCloseHandler([this, answer] {
                ++asked;
                return answer();
            });
            ASSERT_TRUE(m_server->listen());
        } else {
            ASSERT_TRUE(instance::serve(*m_server));
        }
    }
    CloseOutcome ask(int timeoutMs = 10000, bool answering = true)
    {
        auto f = std::async(std::launch::async,
                            [timeoutMs] { return platform::instances::askToClose(QString(), timeoutMs); });
        if (answering) {
            EXPECT_TRUE(waitUntil([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        }
        return f.get();
    }

    std::unique_ptr<platform::InstanceServer> m_server;
    int asked = 0;
};

} // namespace

TEST_F(CloseRequest, TheAskerLearnsWhetherTheProgramClosesRefusesOrIsNotThere)
{
    const struct {
        const char* what;
        CloseReply reply;
        CloseOutcome outcome;
    } cases[] = {
        {"agreed", CloseReply::Agreed, CloseOutcome::Closed},
        {"busy", CloseReply::Busy, CloseOutcome::Refused},
        {"a scheduled instance", CloseReply::NotInteractive, CloseOutcome::NotRunning},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        asked = 0;
        listen([&] { return c.reply; });
        EXPECT_EQ(ask(), c.outcome);
        EXPECT_EQ(asked, 1);
        m_server.reset();
    }
    // A program that ends without a word (a start refused at the same
    // moment) is not there either.
    {
        QLocalServer ending;
        ASSERT_TRUE(ending.listen(platform::instances::socketPathFor(QCoreApplication::applicationPid() + 200000)));
        QObject::connect(&ending, &QLocalServer::newConnection, [&] {
            while (QLocalSocket* s = ending.nextPendingConnection())
                s->abort();
        });
        EXPECT_EQ(ask(), CloseOutcome::NotRunning);
    }
    // Nobody listens: no socket at all, or one a crashed program left.
    EXPECT_EQ(ask(), CloseOutcome::NotRunning);
    QFile dead(platform::instances::socketPathFor(QCoreApplication::applicationPid() + 100000));
    ASSERT_TRUE(dead.open(QIODevice::WriteOnly));
    dead.close();
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(ask(), CloseOutcome::NotRunning);
    EXPECT_LT(t.elapsed(), 5000);
}

TEST_F(CloseRequest, ARequestNotAnsweredInTimeIsNoAnswerAndIsDroppedWhenFoundLater)
{
    listen([] { return CloseReply::Agreed; });
    // The connections the program takes, held to see when it is done with
    // each (it hangs up once it has answered or dropped the request).
    auto* local = m_server->findChild<QLocalServer*>();
    ASSERT_TRUE(local);
    QList<QPointer<QLocalSocket>> taken;
    QObject::connect(local, &QLocalServer::newConnection, [&] {
        for (QLocalSocket* s : local->findChildren<QLocalSocket*>())
            taken << s;
    });
    auto allDone = [&] {
        return !taken.isEmpty() && std::all_of(taken.cbegin(), taken.cend(), [](const QPointer<QLocalSocket>& s) {
            return !s || s->state() == QLocalSocket::UnconnectedState;
        });
    };
    // This program does not get round to its socket while the asker waits.
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(ask(200, false), CloseOutcome::NoAnswer);
    EXPECT_LT(t.elapsed(), 5000);
    // Later it does: the request is past its time and nobody waits for the
    // answer, so it is not even asked.
    ASSERT_TRUE(waitUntil(allDone));
    EXPECT_EQ(asked, 0);
    // A request in time is answered as ever.
    EXPECT_EQ(ask(), CloseOutcome::Closed);
    EXPECT_EQ(asked, 1);
}

TEST_F(CloseRequest, TheProgramClosesOnlyWhileItIsTheIdleInteractiveProgram)
{
    const struct {
        const char* what;
        bool interactive; // the run's own value, whatever its windows' captions say
        const char* caption; // of the main window; null: not loaded
        int busyFlag;
        bool markerHeld; // a run holds the busy marker
        CloseReply reply;
    } cases[] = {
        {"idle", true, "Corvane Menu", 0, false, CloseReply::Agreed},
        {"a dialog or a run owns it", true, "Corvane Menu", 1, false, CloseReply::Busy},
        {"a run holds the drive", true, "Corvane Menu", 0, true, CloseReply::Busy},
        {"a scheduled instance", false, "CQMENU", 0, false, CloseReply::NotInteractive},
        {"a scheduled instance whose main window reads as the interactive one's", false, "Corvane Menu", 0, false,
         CloseReply::NotInteractive},
        {"the interactive program under another caption", true, "CQMENU", 0, false, CloseReply::Agreed},
        {"still starting", false, nullptr, 0, false, CloseReply::NotInteractive},
    };
    listen();
    instance::setOwnSocket(QString()); // asked as another program would
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        forms::unloadAll();
        settle();
        busymarker::dropHold();
        programEnded = 0;
        if (c.caption)
            forms::load(QStringLiteral("Menu"))->setWindowTitle(QLatin1String(c.caption));
        ctx().Interactive = c.interactive;
        ctx().BusyFlag = c.busyFlag;
        if (c.markerHeld) {
            ASSERT_TRUE(busymarker::write());
        }
        EXPECT_EQ(instance::closeReply(), c.reply);
        const CloseOutcome outcome = ask();
        // An agreeing program has posted its end before it answered.
        settle();
        EXPECT_EQ(outcome, c.reply == CloseReply::Agreed  ? CloseOutcome::Closed
                           : c.reply == CloseReply::Busy ? CloseOutcome::Refused
                                                         : CloseOutcome::NotRunning);
        // Only an agreed close ends the program.
        EXPECT_EQ(programEnded, c.reply == CloseReply::Agreed ? 1 : 0);
        if (c.markerHeld) {
            EXPECT_TRUE(busymarker::heldHere());
        }
        busymarker::remove();
    }
}
