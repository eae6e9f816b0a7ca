// The instance lock: one holder at a time, the holder named in its file, the
// lock gone with its holder however it ends; and which processes are alive.
#include "platform/InstanceLink.h"
#include "platform/InstanceLock.h"
#include "platform/Process.h"
#include "support/Fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <fcntl.h>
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
