// The power-off request of the real system layer: it waits for the
// command's answer and passes a refusal on with its reason. A stand-in
// command answers in place of systemctl. And where its autostart entry goes.
#include "platform/Clock.h"
#include "platform/System.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <pwd.h>
#include <unistd.h>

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

// The autostart entry goes into the user's own settings (his config
// folder, made when missing), never into another user's: root started with
// a user's HOME (as `sudo -E` keeps it) makes nothing in that user's home.
TEST(RealSystemTest, TheAutostartEntryGoesOnlyIntoTheUsersOwnSettings)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QByteArray homeBefore = qgetenv("HOME");
    const QByteArray configBefore = qgetenv("XDG_CONFIG_HOME");
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", homeBefore);
        if (configBefore.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", configBefore);
    });
    qunsetenv("XDG_CONFIG_HOME");
    platform::RealSystem system;

    const QString own = tmp.filePath(QStringLiteral("own"));
    ASSERT_TRUE(QDir().mkpath(own));
    qputenv("HOME", QFile::encodeName(own));
    EXPECT_TRUE(system.installAutostart(QStringLiteral("/opt/corvane/corvane"), nullptr));
    EXPECT_TRUE(QFileInfo(own + QStringLiteral("/.config/autostart/corvane.desktop")).isFile());

    const struct passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody)
        GTEST_SKIP() << "another user is needed: the test runs as root to give him a home";
    const QString others = tmp.filePath(QStringLiteral("others"));
    ASSERT_TRUE(QDir().mkpath(others));
    ASSERT_EQ(::chown(QFile::encodeName(others).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    qputenv("HOME", QFile::encodeName(others));
    EXPECT_FALSE(system.installAutostart(QStringLiteral("/opt/corvane/corvane"), nullptr));
    EXPECT_EQ(QDir(others).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// An entry that cannot be made is said, with why, and nothing is made: a
// file where the settings folder or the entry's folder would be, a link
// that leads nowhere in its place. A settings folder named by a relative
// path is none (XDG says so): the entry goes into the home's.
TEST(RealSystemTest, AnAutostartEntryThatCannotBeMadeIsSaidAndARelativeSettingsFolderIsNotTaken)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QByteArray homeBefore = qgetenv("HOME");
    const QByteArray configBefore = qgetenv("XDG_CONFIG_HOME");
    const QString workBefore = QDir::currentPath();
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", homeBefore);
        if (configBefore.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", configBefore);
        QDir::setCurrent(workBefore);
    });
    platform::RealSystem system;
    const QString home = tmp.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home));
    qputenv("HOME", QFile::encodeName(home));
    const auto makeFile = [](const QString& path) {
        QFile f(path);
        return QDir().mkpath(QFileInfo(path).path()) && f.open(QIODevice::WriteOnly);
    };
    const QString settings = tmp.filePath(QStringLiteral("settings"));
    const struct {
        const char* what;
        std::function<bool()> make;
        const char* reason; // %1 the settings folder
    } refused[] = {
        {"a file as the settings folder", [&] { return makeFile(settings); },
         "its folder %1/autostart could not be made - "},
        {"a file where the entry's folder would be", [&] { return makeFile(settings + QStringLiteral("/autostart")); },
         "its folder %1/autostart could not be made - "},
        {"a link that leads nowhere as the settings folder",
         [&] { return QFile::link(settings + QStringLiteral(".gone"), settings); },
         "its folder %1/autostart could not be made - "},
    };
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings));
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        // What the case before put there goes.
        QDir(settings).removeRecursively();
        QFile::remove(settings);
        ASSERT_FALSE(QFileInfo(settings).isSymLink() || QFileInfo::exists(settings));
        ASSERT_TRUE(c.make());
        QString why;
        EXPECT_FALSE(system.installAutostart(QStringLiteral("/opt/corvane/corvane"), &why));
        EXPECT_TRUE(why.startsWith(QString::fromLatin1(c.reason).arg(settings))) << why.toStdString();
        EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/.config")));
    }

    const QString work = tmp.filePath(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(work));
    ASSERT_TRUE(QDir::setCurrent(work));
    qputenv("XDG_CONFIG_HOME", "settings");
    QString why;
    EXPECT_TRUE(system.installAutostart(QStringLiteral("/opt/corvane/corvane"), &why)) << why.toStdString();
    EXPECT_TRUE(QFileInfo(home + QStringLiteral("/.config/autostart/corvane.desktop")).isFile());
    EXPECT_EQ(QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}
