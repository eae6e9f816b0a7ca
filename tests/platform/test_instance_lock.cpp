// The instance lock: one holder at a time, the holder named in its file, the
// lock gone with its holder however it ends, in a folder of the user's own
// that nobody else can swap; and which processes are alive.
#include "platform/InstanceLink.h"
#include "platform/InstanceLock.h"
#include "platform/Process.h"
#include "support/Fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::InstanceLock;

class InstanceLockTest : public CorvaneTest {};

TEST_F(InstanceLockTest, OneHolderAtATimeNamedInItsFileAndFreedWithItsHolder)
{
    // Beside the instance sockets of this user.
    EXPECT_EQ(QFileInfo(InstanceLock::path()).path(), platform::instances::socketFolder());
    InstanceLock first;
    InstanceLock second;
    ASSERT_EQ(first.take(), InstanceLock::Taken);
    EXPECT_EQ(first.take(), InstanceLock::Taken); // held already
    EXPECT_EQ(second.take(), InstanceLock::Held);
    EXPECT_EQ(InstanceLock::holder(), QCoreApplication::applicationPid());
    first.release();
    EXPECT_EQ(second.take(), InstanceLock::Taken);
    second.release();

    // A holder that is killed lets go of it at once. (The other process
    // locks the file with plain calls: nothing but those is safe in a child
    // of a process with threads.)
    const QByteArray path = QFile::encodeName(InstanceLock::path());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(path.constData(), O_RDWR);
        const char c = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
        (void)!::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, '1');
    EXPECT_EQ(first.take(), InstanceLock::Held);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(first.take(), InstanceLock::Taken);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(InstanceLockTest, AProcessThatHasEndedIsNotAliveAlsoBeforeItIsWaitedFor)
{
    EXPECT_TRUE(platform::processAlive(QCoreApplication::applicationPid()));
    EXPECT_TRUE(platform::processAlive(1)); // another user's may be alive too
    EXPECT_FALSE(platform::processAlive(0));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    // Ended, not yet waited for.
    EXPECT_TRUE(waitUntil([&] { return !platform::processAlive(child); }, 5000));
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(platform::processAlive(child));
}

namespace {

// No runtime folder (a start from cron) and the temporary folder given, for
// the life of the object; the folders as they were after.
class NoRuntimeFolder {
public:
    explicit NoRuntimeFolder(const QString& temp)
        : m_runtime(qgetenv("XDG_RUNTIME_DIR"))
        , m_temp(qgetenv("TMPDIR"))
    {
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(temp));
    }
    ~NoRuntimeFolder()
    {
        qputenv("XDG_RUNTIME_DIR", m_runtime);
        if (m_temp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_temp);
    }
    NoRuntimeFolder(const NoRuntimeFolder&) = delete;
    NoRuntimeFolder& operator=(const NoRuntimeFolder&) = delete;
    // The user's session folder is taken before the temporary folder: with
    // one, the temporary folder is never used.
    static bool sessionFolderThere()
    {
        return QFileInfo(QStringLiteral("/run/user/") + QString::number(::getuid())).isDir();
    }

private:
    QByteArray m_runtime;
    QByteArray m_temp;
};

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

// Without a runtime folder the sockets and the lock go into a folder of the
// user's own in the temporary folder, corvane-run-<uid>. In a temporary
// folder all users may write in without the sticky bit, another user may
// have put something at that name first: a link to a folder of the user's
// (which would pass every check made through it), a folder of his own, or
// one that others may enter. Each is refused, saying what it is, and
// nothing is made or locked through it; a folder of the user's, private,
// is taken, and one made when there is none.
TEST_F(InstanceLockTest, WithoutARuntimeFolderOnlyAPrivateFolderOfTheUsersAtItsNameIsTaken)
{
    if (NoRuntimeFolder::sessionFolderThere())
        GTEST_SKIP() << "the user's session folder /run/user/" << ::getuid() << " is taken before the temporary folder";
    const QString name = QStringLiteral("corvane-run-") + QString::number(::getuid());
    // A folder of the user's that the link leads to.
    const QString linked = tmpPath(QStringLiteral("users-own"));
    QDir().mkpath(linked);
    ASSERT_TRUE(QFile::setPermissions(linked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    struct Case {
        const char* what;
        std::function<bool(const QString& at)> put; // what stands at the name before
        QString refused;                           // "%1" the name's path; empty: taken
    };
    const Case cases[] = {
        {"nothing: a private folder is made", [](const QString&) { return true; }, QString()},
        {"a link to a private folder of the user's", [&](const QString& at) { return QFile::link(linked, at); },
         QStringLiteral("%1 is a symbolic link")},
        {"another user's folder",
         [](const QString& at) {
             const struct passwd* nobody = ::getpwnam("nobody");
             return nobody && QDir().mkpath(at) && ::chmod(QFile::encodeName(at).constData(), 0700) == 0
                    && ::chown(QFile::encodeName(at).constData(), nobody->pw_uid, nobody->pw_gid) == 0;
         },
         QStringLiteral("%1 is another user's folder")},
        {"a folder of the user's that others may enter",
         [](const QString& at) { return QDir().mkpath(at) && ::chmod(QFile::encodeName(at).constData(), 0755) == 0; },
         QStringLiteral("%1 may be entered by other users (mode 0755)")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (::geteuid() != 0 && QString::fromLatin1(c.what).startsWith(QLatin1String("another")))
            continue; // only root gives a folder to another user
        // Shared by all users, without the sticky bit.
        const QString temp = tmpPath(QStringLiteral("temp%1").arg(++n));
        QDir().mkpath(temp);
        ASSERT_EQ(::chmod(QFile::encodeName(temp).constData(), 0777), 0);
        const QString at = temp + QLatin1Char('/') + name;
        ASSERT_TRUE(c.put(at));
        const NoRuntimeFolder noRuntime(temp);
        InstanceLock lock;
        QString error;
        if (c.refused.isEmpty()) {
            EXPECT_EQ(lock.take(&error), InstanceLock::Taken) << error.toStdString();
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(at).constData(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 07777, 0700u);
            EXPECT_EQ(entriesOf(at), QStringList{QStringLiteral("corvane-%1.lock").arg(::getuid())});
        } else {
            EXPECT_EQ(lock.take(&error), InstanceLock::Failed);
            EXPECT_EQ(error, QStringLiteral("no folder for the instance sockets that only this user may enter (")
                                 + c.refused.arg(at) + QLatin1Char(')'));
            EXPECT_EQ(platform::instances::socketFolder(), QString());
            EXPECT_EQ(platform::instances::socketPaths(), QStringList());
            EXPECT_EQ(platform::instances::socketPathFor(QCoreApplication::applicationPid()), QString());
            EXPECT_EQ(InstanceLock::holder(), 0);
            // Nothing made through it, nor beside it.
            EXPECT_EQ(entriesOf(linked), QStringList());
            if (!QFileInfo(at).isSymLink()) {
                EXPECT_EQ(entriesOf(at), QStringList());
            }
            EXPECT_EQ(entriesOf(temp), QStringList{name});
        }
    }
}

// Once taken, the folder is held: another user who moves it away in a
// temporary folder all may write in without the sticky bit and puts a
// folder of his own at its name gets nothing. The lock stays where it is
// held (a second taker finds it held), its holder is read there, and
// nothing is made in his folder.
TEST_F(InstanceLockTest, AFolderMovedAwayAndReplacedAfterItWasTakenGetsNothing)
{
    if (NoRuntimeFolder::sessionFolderThere())
        GTEST_SKIP() << "the user's session folder /run/user/" << ::getuid() << " is taken before the temporary folder";
    const QString temp = tmpPath(QStringLiteral("shared"));
    QDir().mkpath(temp);
    ASSERT_EQ(::chmod(QFile::encodeName(temp).constData(), 0777), 0);
    const NoRuntimeFolder noRuntime(temp);
    const QString at = temp + QStringLiteral("/corvane-run-") + QString::number(::getuid());
    InstanceLock first;
    ASSERT_EQ(first.take(), InstanceLock::Taken);
    const QString socket = platform::instances::socketPathFor(QCoreApplication::applicationPid());
    ASSERT_FALSE(socket.isEmpty());

    // Moved away; a folder open to all at its name.
    const QString moved = temp + QStringLiteral("/moved");
    ASSERT_EQ(::rename(QFile::encodeName(at).constData(), QFile::encodeName(moved).constData()), 0);
    ASSERT_TRUE(QDir().mkpath(at));
    ASSERT_EQ(::chmod(QFile::encodeName(at).constData(), 0777), 0);
    if (const struct passwd* nobody = ::getpwnam("nobody"); nobody && ::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(at).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    }

    InstanceLock second;
    QString error;
    EXPECT_EQ(second.take(&error), InstanceLock::Held) << error.toStdString();
    EXPECT_EQ(InstanceLock::holder(), QCoreApplication::applicationPid());
    EXPECT_EQ(platform::instances::socketPathFor(QCoreApplication::applicationPid()), socket);
    EXPECT_EQ(entriesOf(at), QStringList());
    EXPECT_EQ(entriesOf(moved), QStringList{QStringLiteral("corvane-%1.lock").arg(::getuid())});
}
