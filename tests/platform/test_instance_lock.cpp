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

// No runtime folder (a start from cron), the temporary folder and the cache
// folder given, for the life of the object; the folders as they were after.
class NoRuntimeFolder {
public:
    explicit NoRuntimeFolder(const QString& temp, const QString& cache)
        : m_runtime(qgetenv("XDG_RUNTIME_DIR"))
        , m_temp(qgetenv("TMPDIR"))
        , m_cache(qgetenv("XDG_CACHE_HOME"))
    {
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(temp));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    }
    ~NoRuntimeFolder()
    {
        qputenv("XDG_RUNTIME_DIR", m_runtime);
        for (const auto& [name, value] : {std::pair{"TMPDIR", &m_temp}, std::pair{"XDG_CACHE_HOME", &m_cache}}) {
            if (value->isEmpty())
                qunsetenv(name);
            else
                qputenv(name, *value);
        }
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
    QByteArray m_cache;
};

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

// Without a runtime folder the sockets and the lock go into a folder of the
// user's own in the temporary folder, corvane-run-<uid>. In a temporary
// folder all users may write in (sticky, as /tmp), another user may have
// put something at that name first: a link to a folder of the user's (which
// would pass every check made through it), a folder of his own, or one of
// the user's that others may enter. None is written through or locked, and
// none stops the start: the sockets and the lock go to the next place of
// the user's own, his cache folder (made when missing). A temporary folder
// all may write in without the sticky bit is no place of his own: nothing is
// made in it. Only where no place serves is the lock refused, each place's
// reason said.
TEST_F(InstanceLockTest, WithoutARuntimeFolderANameAnotherUserTookSendsTheLockToAPlaceOfTheUsersOwn)
{
    if (NoRuntimeFolder::sessionFolderThere())
        GTEST_SKIP() << "the user's session folder /run/user/" << ::getuid() << " is taken before the temporary folder";
    const QString name = QStringLiteral("corvane-run-") + QString::number(::getuid());
    const QString lockName = QStringLiteral("corvane-%1.lock").arg(::getuid());
    // A folder of the user's that the link leads to.
    const QString linked = tmpPath(QStringLiteral("users-own"));
    QDir().mkpath(linked);
    ASSERT_TRUE(QFile::setPermissions(linked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    struct Case {
        const char* what;
        mode_t tempMode;                            // of the temporary folder
        std::function<bool(const QString& at)> put; // what stands at the name before
        bool inTemp;                                // the lock there; else in the cache folder
    };
    const Case cases[] = {
        {"nothing: a private folder is made", 01777, [](const QString&) { return true; }, true},
        {"a link to a private folder of the user's", 01777, [&](const QString& at) { return QFile::link(linked, at); },
         false},
        {"another user's folder", 01777,
         [](const QString& at) {
             const struct passwd* nobody = ::getpwnam("nobody");
             return nobody && QDir().mkpath(at) && ::chmod(QFile::encodeName(at).constData(), 0700) == 0
                    && ::chown(QFile::encodeName(at).constData(), nobody->pw_uid, nobody->pw_gid) == 0;
         },
         false},
        {"a folder of the user's that others may enter", 01777,
         [](const QString& at) { return QDir().mkpath(at) && ::chmod(QFile::encodeName(at).constData(), 0755) == 0; },
         false},
        {"nothing, in a temporary folder all may write in without the sticky bit", 0777,
         [](const QString&) { return true; }, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (::geteuid() != 0 && QString::fromLatin1(c.what).startsWith(QLatin1String("another")))
            continue; // only root gives a folder to another user
        const QString temp = tmpPath(QStringLiteral("temp%1").arg(++n));
        const QString cache = tmpPath(QStringLiteral("home%1/.cache").arg(n));
        QDir().mkpath(temp);
        QDir().mkpath(QFileInfo(cache).path());
        ASSERT_EQ(::chmod(QFile::encodeName(temp).constData(), c.tempMode), 0);
        const QString at = temp + QLatin1Char('/') + name;
        ASSERT_TRUE(c.put(at));
        const QStringList before = entriesOf(temp);
        const NoRuntimeFolder noRuntime(temp, cache);
        InstanceLock lock;
        QString error;
        EXPECT_EQ(lock.take(&error), InstanceLock::Taken) << error.toStdString();
        const QString used = c.inTemp ? at : cache + QLatin1Char('/') + name;
        EXPECT_EQ(QFileInfo(platform::instances::socketFolder()).canonicalFilePath(), used);
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(used).constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(entriesOf(used), QStringList{lockName});
        EXPECT_EQ(InstanceLock::holder(), QCoreApplication::applicationPid());
        // Nothing made through what stood at the name, nor beside it.
        EXPECT_EQ(entriesOf(linked), QStringList());
        if (!c.inTemp) {
            EXPECT_EQ(entriesOf(temp), before);
            if (!QFileInfo(at).isSymLink() && QFileInfo(at).isDir()) {
                EXPECT_EQ(entriesOf(at), QStringList());
            }
        }
        // A second start of the user meets the same folder and finds it held.
        InstanceLock second;
        EXPECT_EQ(second.take(), InstanceLock::Held);
    }

    // No place of the user's own at all: a link at the name in the
    // temporary folder, and a cache folder all may write in without the
    // sticky bit. Refused, saying why for each place; nothing made.
    const QString temp = tmpPath(QStringLiteral("temp-last"));
    const QString cache = tmpPath(QStringLiteral("shared-cache"));
    QDir().mkpath(temp);
    QDir().mkpath(cache);
    ASSERT_EQ(::chmod(QFile::encodeName(temp).constData(), 01777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(cache).constData(), 0777), 0);
    const QString at = temp + QLatin1Char('/') + name;
    ASSERT_TRUE(QFile::link(linked, at));
    const NoRuntimeFolder noRuntime(temp, cache);
    InstanceLock lock;
    QString error;
    EXPECT_EQ(lock.take(&error), InstanceLock::Failed);
    EXPECT_EQ(error, QStringLiteral("no folder for the instance sockets that only this user may enter (%1 is a symbolic "
                                    "link; %2 may be written by other users and is not sticky)")
                         .arg(at, cache));
    EXPECT_EQ(platform::instances::socketFolder(), QString());
    EXPECT_EQ(platform::instances::socketPaths(), QStringList());
    EXPECT_EQ(platform::instances::socketPathFor(QCoreApplication::applicationPid()), QString());
    EXPECT_EQ(InstanceLock::holder(), 0);
    EXPECT_EQ(entriesOf(linked), QStringList());
    EXPECT_EQ(entriesOf(temp), QStringList{name});
    EXPECT_EQ(entriesOf(cache), QStringList());
}

// Once taken, the folder is held: moved away (its user may, and a folder
// cleaner) with a folder open to all put at its name, another user's, gets
// nothing. The lock stays where it is held (a second taker finds it held),
// its holder is read there, and nothing is made in his folder.
TEST_F(InstanceLockTest, AFolderMovedAwayAndReplacedAfterItWasTakenGetsNothing)
{
    if (NoRuntimeFolder::sessionFolderThere())
        GTEST_SKIP() << "the user's session folder /run/user/" << ::getuid() << " is taken before the temporary folder";
    const QString temp = tmpPath(QStringLiteral("shared"));
    QDir().mkpath(temp);
    ASSERT_EQ(::chmod(QFile::encodeName(temp).constData(), 01777), 0);
    const NoRuntimeFolder noRuntime(temp, tmpPath(QStringLiteral("home/.cache")));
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
