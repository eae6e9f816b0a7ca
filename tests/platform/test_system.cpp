// The power-off request of the real system layer: it waits for the
// command's answer and passes a refusal on with its reason. A stand-in
// command answers in place of systemctl.
#include "platform/Clock.h"
#include "platform/System.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

struct PowerOffCase {
    const char* name;
    QString program;
    QStringList args;
    double clockSpeed; // the answer limit runs on the program clock
    bool done;
    QString reason; // a part of the reason given
};

} // namespace

TEST(RealSystemTest, PowerOffWaitsForTheAnswerAndGivesTheReasonOfARefusal)
{
    const QString sh = QStringLiteral("/bin/sh");
    auto script = [](const char* text) { return QStringList{QStringLiteral("-c"), QLatin1String(text)}; };
    const PowerOffCase cases[] = {
        {"accepted", sh, script("exit 0"), 1.0, true, QString()},
        {"refused with a reason", sh,
         script("echo 'Failed to power off system via logind: Access denied' >&2; exit 1"), 1.0, false,
         QStringLiteral("Failed to power off system via logind: Access denied")},
        {"refused in several lines", sh, script("printf 'Call failed: Inhibited\\n\\nSee the system logs\\n' >&2; exit 1"),
         1.0, false, QStringLiteral("Call failed: Inhibited See the system logs")},
        {"refused without a word", sh, script("exit 3"), 1.0, false, QStringLiteral("status 3")},
        {"ended by a signal", sh, script("kill -9 $$"), 1.0, false, QStringLiteral("ended abnormally")},
        {"cannot be started", QStringLiteral("/nonexistent/systemctl"), {QStringLiteral("poweroff")}, 1.0, false,
         QStringLiteral("could not be started")},
        {"no answer", sh, script("sleep 60"), 0.01, false, QStringLiteral("no answer within 30 seconds")},
    };
    for (const PowerOffCase& c : cases) {
        SCOPED_TRACE(c.name);
        platform::clock().setSpeed(c.clockSpeed);
        platform::RealSystem real;
        real.setPowerOffCommand(c.program, c.args);
        QString why = QStringLiteral("<untouched>");
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(real.powerOff(&why), c.done);
        // Even the command that never answers costs no more than the limit.
        EXPECT_LT(t.elapsed(), 10000);
        if (c.done)
            EXPECT_EQ(why, QStringLiteral("<untouched>"));
        else
            EXPECT_TRUE(why.contains(c.reason)) << why.toStdString();
        // A reason is one line: it goes into an event-log row.
        EXPECT_FALSE(why.contains(QLatin1Char('\n'))) << why.toStdString();
    }
    platform::clock().setSpeed(1.0);
}
