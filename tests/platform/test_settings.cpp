// The settings file of our own making: a setting is stored whatever lock
// file a writer that was killed left beside it, and whoever holds a lock
// on that file.
#include "platform/Settings.h"
#include "support/Fixture.h"

#include <QFile>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

class SettingsTest : public CorvaneTest {};

// A writer of the settings was killed while it held them: its lock file
// stays, readable by all (it was made with the creation mask's mode), and
// another program (another user, who may open it) holds a shared lock on
// it. The next setting is stored all the same, and at once: the lock file of
// an ended writer is nobody's lock.
TEST_F(SettingsTest, ALockFileAnEndedWriterLeftAndAnotherHoldsStopsNoSetting)
{
    const QString file = platform::settingsFile();
    platform::setSetting(QStringLiteral("Test/before"), 1);
    // The process id of a writer that has ended.
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    {
        QFile lock(file + QStringLiteral(".lock"));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(qint64(ended)) + "\nCorvane\n" + QSysInfo::machineHostName().toUtf8() + '\n');
    }
    const int held = ::open(QFile::encodeName(file + QStringLiteral(".lock")).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_SH | LOCK_NB), 0);

    std::mutex m;
    std::condition_variable changed;
    bool stored = false;
    std::thread writer([&] {
        platform::setSetting(QStringLiteral("Test/after"), 2);
        const std::lock_guard<std::mutex> l(m);
        stored = true;
        changed.notify_all();
    });
    bool storedWhileHeld = false;
    {
        std::unique_lock<std::mutex> l(m);
        // A writer that waits for the lock waits for as long as it is held:
        // it is not waited for beyond a bound.
        storedWhileHeld = changed.wait_for(l, std::chrono::seconds(30), [&] { return stored; });
    }
    // Let go: a writer still waiting gets the lock now and ends.
    ::close(held);
    writer.join();
    EXPECT_TRUE(storedWhileHeld) << "the setting waited for a lock that a writer which has ended left";
    EXPECT_EQ(platform::setting(QStringLiteral("Test/after")).toInt(), 2);
    EXPECT_EQ(platform::setting(QStringLiteral("Test/before")).toInt(), 1);
}
