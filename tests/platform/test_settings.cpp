// The settings file of our own making: a setting is stored whatever lock
// file a writer that was killed left beside it, and whoever holds a lock
// on that file; a file that cannot be read is named and never written
// over, and one a user can still use is read as written.
#include "platform/Settings.h"
#include "support/Fixture.h"
#include "support/StandingAt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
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

namespace {

// What stands at the settings file's place (its path given).
struct UnreadableSettingsCase {
    const char* name;
    std::function<bool(const QString& file)> make;
    // What the settings say of it (%1: the file).
    const char* said;
    // Root reads every file: the case binds an ordinary user only.
    bool asUser = false;
};

bool writeFile(const QString& path, const QByteArray& bytes, int mode = 0600)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size()
           && f.setPermissions(QFileDevice::Permissions(mode == 0 ? 0 : QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

class UnreadableSettings : public SettingsTest, public ::testing::WithParamInterface<UnreadableSettingsCase> {};

} // namespace

// A settings file that cannot be read is named with why, and never written
// over: a setting stored then would keep only what could be read, and the
// user's drives with it would be gone.
TEST_P(UnreadableSettings, AreNamedAndNeverWrittenOver)
{
    const UnreadableSettingsCase& k = GetParam();
    if (k.asUser && !continueAsUnprivileged())
        return;
    const QString file = platform::settingsFile();
    ASSERT_TRUE(k.make(file));
    const QByteArray before = whatStandsAt(file);

    EXPECT_EQ(platform::settingsUnreadable(), QString::fromUtf8(k.said).arg(file));
    platform::setSetting(QStringLiteral("VirtualDrives/size"), 0);
    EXPECT_EQ(whatStandsAt(file), before);
    QString why;
    EXPECT_FALSE(platform::setSetting(QStringLiteral("VirtualDrives/size"), 0, &why));
    EXPECT_EQ(why, QString::fromUtf8(k.said).arg(file));
    EXPECT_EQ(whatStandsAt(file), before);
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".lock")));
}

INSTANTIATE_TEST_SUITE_P(
    , UnreadableSettings,
    ::testing::Values(
        UnreadableSettingsCase{"AFolder", [](const QString& f) { return QDir().mkpath(f); },
                               "The settings file %1 is no plain file - a folder"},
        UnreadableSettingsCase{"RandomBytes", [](const QString& f) { return writeFile(f, noiseBytes(4096)); },
                               "The settings file %1 is damaged, it holds bytes that are no text"},
        // A crash that lost the file's blocks leaves zeros in their place.
        UnreadableSettingsCase{"SettingsFollowedByZeros",
                               [](const QString& f) {
                                   return writeFile(f, QByteArray("[VirtualDrives]\nsize=1\n") + QByteArray(8192, '\0'));
                               },
                               "The settings file %1 is damaged, it holds bytes that are no text"},
        // Text of another encoding: its folder names would be others.
        UnreadableSettingsCase{"Latin1Text",
                               [](const QString& f) {
                                   return writeFile(f, "[VirtualDrives]\nsize=1\n1\\name=CD\n1\\folder=/home/ren\xe9/cd\n");
                               },
                               "The settings file %1 is damaged, it holds bytes that are no text"},
        UnreadableSettingsCase{"NotReadableByItsUser",
                               [](const QString& f) { return writeFile(f, "[VirtualDrives]\nsize=0\n", 0); },
                               "The settings file %1 could not be read - Permission denied", true},
        UnreadableSettingsCase{"ANamedPipe",
                               [](const QString& f) { return ::mkfifo(QFile::encodeName(f).constData(), 0600) == 0; },
                               "The settings file %1 is no plain file - a named pipe (FIFO)"},
        UnreadableSettingsCase{"ALinkThatLeadsNowhere",
                               [](const QString& f) { return QFile::link(f + QStringLiteral(".gone"), f); },
                               "The settings file %1 could not be read - No such file or directory"}),
    [](const ::testing::TestParamInfo<UnreadableSettingsCase>& i) { return std::string(i.param.name); });

// A named pipe at the settings file's name, nobody writing into it: a
// setting asked for is its default at once, never waited for (the settings
// reader would wait for a writer for ever); the file is named as no plain
// file.
TEST_F(SettingsTest, APipeAtTheSettingsFilesNameHoldsNoSettingAndIsNotWaitedOn)
{
    const QString file = platform::settingsFile();
    ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    EXPECT_EQ(platform::setting(QStringLiteral("VirtualDrives/size"), 7).toInt(), 7);
    EXPECT_EQ(platform::settingsUnreadable(),
              QStringLiteral("The settings file %1 is no plain file - a named pipe (FIFO)").arg(file));
}

// Settings a user can still use are read as written: none at all, "#"
// comments, Windows line ends, a character of several bytes wherever the
// file is read in pieces; a setting stored afterwards keeps the others.
TEST_F(SettingsTest, SettingsAUserCanUseAreRead)
{
    const QString file = platform::settingsFile();
    EXPECT_EQ(platform::settingsUnreadable(), QString());
    // A name of two-byte characters long enough to cross every boundary of
    // the pieces the file is read in.
    QByteArray folder = "/media/";
    while (folder.size() < 200000)
        folder += "\xc3\xa9";
    ASSERT_TRUE(writeFile(file, "# my drive\r\n[VirtualDrives]\r\nsize=1\r\n1\\name=CD\r\n1\\folder=" + folder + "\r\n"));
    EXPECT_EQ(platform::settingsUnreadable(), QString());
    EXPECT_EQ(platform::setting(QStringLiteral("VirtualDrives/1/folder")).toString(), QString::fromUtf8(folder));
    ASSERT_TRUE(writeFile(file, "[VirtualDrives]\nsize=1\n1\\name=CD\n1\\folder=" + folder + "\n"));
    EXPECT_TRUE(platform::setSetting(QStringLiteral("Burner/ScanRealDrives"), false));
    EXPECT_EQ(platform::settingsUnreadable(), QString());
    EXPECT_EQ(platform::setting(QStringLiteral("VirtualDrives/1/folder")).toString(), QString::fromUtf8(folder));
    EXPECT_FALSE(platform::setting(QStringLiteral("Burner/ScanRealDrives"), true).toBool());
}
