// One Corvane per user, with the built program in processes of its own: a
// start beside the running instance ends at once, also while that instance
// is stopped and cannot answer; a scheduled run that found nothing to back
// up ends with status 0 and leaves exactly one interactive instance, which
// the next scheduled start closes; "/nosplash" takes over from the Corvane
// that started it also when that one's threads end one after the other, and
// waits for no other program. The programs meet where real ones do: the
// instance lock, the instance sockets, the databases and the drive.
#include "ProgramProcess.h"

#include "platform/InstanceLink.h"
#include "platform/InstanceLock.h"
#include "platform/Process.h"
#include "platform/System.h"
#include "shell/ACCDATA.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/inotify.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kNothing = QStringLiteral("Full Backup - Nothing to Backup");
const QString kNotRunning = QStringLiteral("Corvane application not running, error 100928");

// A socket file at path that nobody listens on, as a process leaves it when
// a signal ends it.
bool leaveSocketFile(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    sockaddr_un a {};
    if (size_t(p.size()) >= sizeof a.sun_path)
        return false;
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, p.constData(), size_t(p.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// Counts the openings of a file: every try of the instance lock opens it.
class Openings {
public:
    explicit Openings(const QString& path)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        m_ok = m_fd >= 0 && ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN) >= 0;
    }
    ~Openings()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Openings(const Openings&) = delete;
    Openings& operator=(const Openings&) = delete;

    bool ok() const { return m_ok; }
    // The openings since the start or the last restart().
    int count()
    {
        alignas(inotify_event) char buf[4096];
        for (ssize_t n; (n = ::read(m_fd, buf, sizeof buf)) > 0;) {
            for (char* p = buf; p < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                if (e->mask & IN_OPEN)
                    ++m_count;
                p += sizeof(inotify_event) + e->len;
            }
        }
        return m_count;
    }
    void restart()
    {
        count();
        m_count = 0;
    }

private:
    int m_fd = -1;
    bool m_ok = false;
    int m_count = 0;
};

// One thread of another process, held at its exit by this process as its
// tracer: once the process is killed the thread stops there, before it lets
// go of what the process holds, and stays until release(). The main thread
// is gone by then (a zombie), the process is not.
class HeldAtExit {
public:
    HeldAtExit() = default;
    HeldAtExit(const HeldAtExit&) = delete;
    HeldAtExit& operator=(const HeldAtExit&) = delete;
    ~HeldAtExit() { release(); }

    bool seize(pid_t thread)
    {
        if (::ptrace(PTRACE_SEIZE, thread, nullptr, reinterpret_cast<void*>(long(PTRACE_O_TRACEEXIT))) != 0)
            return false;
        m_thread = thread;
        return true;
    }
    // Whether it has stopped at its exit (without waiting); a stop of any
    // other kind is let go on at once, its signal delivered.
    bool atExit()
    {
        int status = 0;
        while (!m_atExit && m_thread > 0 && ::waitpid(m_thread, &status, WNOHANG | __WALL) == m_thread) {
            if (!WIFSTOPPED(status))
                break;
            if ((status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8)))
                m_atExit = true;
            else
                ::ptrace(PTRACE_CONT, m_thread, nullptr, reinterpret_cast<void*>(long(WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status))));
        }
        return m_atExit;
    }
    // Lets it go on (and end).
    void release()
    {
        if (m_thread <= 0)
            return;
        if (!atExit()) {
            // Stop it first: only a stopped thread can be let go.
            int status = 0;
            ::ptrace(PTRACE_INTERRUPT, m_thread, nullptr, nullptr);
            ::waitpid(m_thread, &status, __WALL);
        }
        ::ptrace(PTRACE_DETACH, m_thread, nullptr, nullptr);
        m_thread = 0;
    }

private:
    pid_t m_thread = 0;
    bool m_atExit = false;
};

// The thread of that process the preloaded held-thread library started.
pid_t heldThreadOf(qint64 pid)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& t : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + QLatin1Char('/') + t + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "cv-held")
            return pid_t(t.toLongLong());
    }
    return 0;
}

class OneInstanceProcess : public ProgramProcessTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ProgramProcessTest::SetUp());
        // The program in its program folder: a scheduled run starts the
        // interactive program again from there.
        ASSERT_TRUE(QFile::link(program(), programDir() + QStringLiteral("/corvane")));
        // No splash: an interactive start comes up at once.
        ctx().SkipWelcomeScreen = 1;
        ACCDATA::SaveWelcomeVideoFlag();
        // A virtual CD-RW with a blank in its tray.
        configureVirtualWriter(QStringLiteral("Instance Test CD"), burner::MediumKind::CdRw);
        ASSERT_NO_FATAL_FAILURE(blank());
        ACCDATA::ClearLogs();
        ACCDATA::CloseAll();
    }
    void TearDown() override
    {
        // Every Corvane of this test (the sockets of its own runtime folder
        // name them), those its programs started included.
        for (const qint64 pid : instancePids()) {
            if (platform::processAlive(pid)) {
                ::kill(pid_t(pid), SIGCONT);
                ::kill(pid_t(pid), SIGKILL);
            }
        }
        m_started.clear();
        ProgramProcessTest::TearDown();
    }

    // Every program this test starts, and those they start in turn, is
    // watched by the window driver: each says in a report of its own
    // (report-<pid>) when its main window is up.
    QProcess& launch(const QStringList& args, const QProcessEnvironment& extra = {})
    {
        m_started.push_back(std::make_unique<QProcess>());
        QProcess& p = *m_started.back();
        QProcessEnvironment env = programEnvironment();
        const QString script = tmpPath(QStringLiteral("menu-up"));
        if (!QFileInfo::exists(script)) {
            QFile f(script);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("wait MenuButton\n");
        }
        env.insert(QStringLiteral("CORVANE_DRIVER_SCRIPT"), script);
        env.insert(QStringLiteral("CORVANE_DRIVER_REPORT"), tmpPath(QStringLiteral("report-%p")));
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(CORVANE_WINDOW_DRIVER));
        for (const QString& name : extra.keys()) {
            env.insert(name, name == QLatin1String("LD_PRELOAD")
                                 ? extra.value(name) + QLatin1Char(':') + QStringLiteral(CORVANE_WINDOW_DRIVER)
                                 : extra.value(name));
        }
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(program(), args);
        EXPECT_TRUE(p.waitForStarted(10000));
        return p;
    }

    // The process ids of this test's Corvane sockets.
    static QList<qint64> instancePids()
    {
        QList<qint64> out;
        for (const QString& s : platform::instances::socketPaths())
            out << s.section(QLatin1Char('-'), -1).toLongLong();
        return out;
    }
    // The Corvanes of this test whose socket answers.
    static QList<qint64> answeringInstances()
    {
        QList<qint64> out;
        for (const QString& s : platform::instances::socketPaths()) {
            if (platform::instances::ask(s, QStringLiteral("WRITING")).value(0) == QLatin1String("WRITING"))
                out << s.section(QLatin1Char('-'), -1).toLongLong();
        }
        return out;
    }
    // The Corvanes of this test that run with their main window up.
    QList<qint64> withTheirMenuUp() const
    {
        QList<qint64> out;
        for (const QString& name : QDir(tmpPath(QString())).entryList({QStringLiteral("report-*")}, QDir::Files)) {
            const qint64 pid = name.section(QLatin1Char('-'), 1).toLongLong();
            QFile f(tmpPath(name));
            if (pid > 0 && platform::processAlive(pid) && f.open(QIODevice::ReadOnly)
                && f.readAll().contains("done wait MenuButton\n"))
                out << pid;
        }
        return out;
    }
    // The process that holds the instance lock (0: nobody holds it). Asked
    // only while no Corvane starts: a start that found the lock taken by
    // this question would end at once.
    static qint64 lockHolder()
    {
        platform::InstanceLock probe;
        if (probe.take() != platform::InstanceLock::Held)
            return 0;
        return platform::InstanceLock::holder();
    }
    // Waits until exactly one Corvane runs with its main window up (other
    // than notThis, and once any scheduled run has ended): the interactive
    // instance. Its id.
    qint64 theOneInteractiveInstance(qint64 notThis = 0)
    {
        qint64 pid = 0;
        waitUntil(
            [&] {
                QList<qint64> up = withTheirMenuUp();
                up.removeAll(notThis);
                pid = up.size() == 1 ? up.first() : 0;
                return pid != 0;
            },
            30000);
        return pid;
    }

    static int finished(QProcess& p, int withinMs, qint64* tookMs = nullptr)
    {
        QElapsedTimer t;
        t.start();
        const bool ended = p.waitForFinished(withinMs);
        if (tookMs)
            *tookMs = t.elapsed();
        EXPECT_TRUE(ended) << "still running after " << withinMs << " ms";
        if (!ended)
            return -1;
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        return p.exitCode();
    }

    std::vector<std::unique_ptr<QProcess>> m_started;
};

} // namespace

// The running instance is stopped (SIGSTOP, as a program far too busy to
// answer) while a start without a switch comes; "/nosplash" (started by
// hand, not by a scheduled run) and "-install" come while it runs. Each ends
// at once with status 0, and the running instance stays the only one.
TEST_F(OneInstanceProcess, AStartBesideTheRunningInstanceEndsAtOnceAlsoWhileThatInstanceCannotAnswer)
{
    QProcess& first = launch({});
    const qint64 running = first.processId();
    ASSERT_EQ(theOneInteractiveInstance(), running);
    EXPECT_EQ(lockHolder(), running);

    const struct {
        const char* what;
        QStringList args;
        bool stopped;
    } cases[] = {
        {"no switch, the running instance stopped", {}, true},
        {"/nosplash", {QStringLiteral("/nosplash")}, false},
        {"-install", {QStringLiteral("-install")}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.stopped) {
            ASSERT_EQ(::kill(pid_t(running), SIGSTOP), 0);
        }
        QProcess& second = launch(c.args);
        qint64 took = 0;
        EXPECT_EQ(finished(second, 15000, &took), 0);
        // Ended at once: it never waited for an answer.
        EXPECT_LT(took, 10000);
        if (c.stopped) {
            ASSERT_EQ(::kill(pid_t(running), SIGCONT), 0);
        }
        second.kill();
        second.waitForFinished(5000);
        // The running instance is the only one there.
        EXPECT_EQ(instancePids(), QList<qint64>{running});
        EXPECT_EQ(lockHolder(), running);
        EXPECT_FALSE(QFile::exists(platform::autostartEntryPath()));
    }
}

// A scheduled run that finds nothing to back up ends as every scheduled run
// ends: the interactive program started again, this one gone, status 0. The
// next scheduled start closes that interactive instance, and leaves one
// interactive instance again.
TEST_F(OneInstanceProcess, AScheduledRunWithNothingToBackUpEndsWithZeroAndLeavesOneInteractiveInstance)
{
    // The home holds nothing of a selected extension.
    makeFile(QStringLiteral("scratch.zzq"), "nothing anyone backs up");

    QProcess& run1 = launch({QStringLiteral("/full")});
    // (Read while it runs: a QProcess that has ended names no process.)
    const qint64 run1Id = run1.processId();
    ASSERT_GT(run1Id, 0);
    qint64 took = 0;
    EXPECT_EQ(finished(run1, 45000, &took), 0);
    std::cout << "[ measure ] scheduled run with nothing to back up ended after " << took << " ms\n";
    const qint64 first = theOneInteractiveInstance();
    ASSERT_NE(first, 0) << logTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_NE(first, run1Id);
    EXPECT_EQ(lockHolder(), first);
    QStringList texts = logTexts();
    EXPECT_EQ(texts.filter(kNothing).size(), 1) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(texts.filter(kNotRunning).size(), 1) << texts.join(QLatin1Char('|')).toStdString();

    QProcess& run2 = launch({QStringLiteral("/full")});
    EXPECT_EQ(finished(run2, 45000), 0);
    // The interactive instance it found was closed; the one it started is
    // the only one now.
    EXPECT_TRUE(waitUntil([&] { return !platform::processAlive(first); }, 10000));
    const qint64 second = theOneInteractiveInstance(first);
    ASSERT_NE(second, 0);
    EXPECT_EQ(lockHolder(), second);
    texts = logTexts();
    EXPECT_EQ(texts.filter(kNothing).size(), 2) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(texts.filter(kNotRunning).size(), 1) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(busymarker::isSet());
}

// Instances ended by a signal leave their sockets (corvane-<uid>-<pid>)
// behind. The next start that takes the instance lock deletes those of
// processes that no longer run; the socket of a process that runs stays.
TEST_F(OneInstanceProcess, AStartThatTakesTheLockRemovesTheSocketsOfEndedInstancesOnly)
{
    using platform::instances::socketPathFor;
    // An instance killed outright.
    QProcess& killed = launch({});
    const qint64 killedPid = killed.processId();
    ASSERT_EQ(theOneInteractiveInstance(), killedPid);
    killed.kill();
    ASSERT_TRUE(killed.waitForFinished(10000));
    ASSERT_TRUE(QFileInfo::exists(socketPathFor(killedPid)));
    // A process that has ended and been waited for, whose socket is there.
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    // A process that runs, with a socket of its own.
    const pid_t alive = ::fork();
    ASSERT_GE(alive, 0);
    if (alive == 0) {
        ::pause();
        ::_exit(0);
    }
    const QString endedSocket = socketPathFor(ended);
    const QString aliveSocket = socketPathFor(alive);
    // The end of the test never takes those two names for Corvanes to kill.
    const auto cleanUp = qScopeGuard([&] {
        ::kill(alive, SIGKILL);
        ::waitpid(alive, nullptr, 0);
        QFile::remove(aliveSocket);
        QFile::remove(endedSocket);
    });
    ASSERT_TRUE(leaveSocketFile(endedSocket));
    ASSERT_TRUE(leaveSocketFile(aliveSocket));

    QProcess& next = launch({});
    const qint64 nextPid = next.processId();
    ASSERT_EQ(theOneInteractiveInstance(), nextPid);
    EXPECT_EQ(lockHolder(), nextPid);
    const QStringList sockets = platform::instances::socketPaths();
    EXPECT_EQ(sockets, (QStringList{socketPathFor(std::min<qint64>(alive, nextPid)),
                                    socketPathFor(std::max<qint64>(alive, nextPid))}))
        << sockets.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(QFileInfo::exists(platform::InstanceLock::path()));
}

// "/nosplash" started by a Corvane that ends right after (a finished
// scheduled run) comes up while that one's threads end one after the other:
// its main thread is gone (a zombie, the process looks ended) while another
// of its threads still holds the instance lock for a moment. The restart
// keeps trying the lock until that one lets go, and is the interactive
// instance then. Here the starter is killed while the tracer this test is
// holds one of its threads at its exit.
TEST_F(OneInstanceProcess, TheRestartTakesOverFromItsStarterWhileTheStartersLastThreadEnds)
{
    QProcessEnvironment held;
    held.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(CORVANE_HELD_THREAD));
    QProcess& starterProcess = launch({}, held);
    const qint64 starter = starterProcess.processId();
    ASSERT_EQ(theOneInteractiveInstance(), starter);
    ASSERT_EQ(lockHolder(), starter);
    const pid_t thread = heldThreadOf(starter);
    ASSERT_GT(thread, 0) << "the preloaded thread is not there";
    HeldAtExit hold;
    ASSERT_TRUE(hold.seize(thread)) << "cannot trace the starter's thread: " << std::strerror(errno);

    // The restart it starts (its id in the environment, as main() passes it
    // on) finds the lock held and waits: it tries the lock again and again.
    Openings tries(platform::InstanceLock::path());
    ASSERT_TRUE(tries.ok());
    QProcessEnvironment startedBy;
    startedBy.insert(QString::fromLatin1(instance::kStarterVariable), QString::number(starter));
    QProcess& restart = launch({QStringLiteral("/nosplash")}, startedBy);
    const qint64 restarted = restart.processId();
    ASSERT_GT(restarted, 0);
    ASSERT_TRUE(waitUntil([&] { return tries.count() >= 3 || restart.state() == QProcess::NotRunning; }, 30000));
    ASSERT_EQ(restart.state(), QProcess::Running);

    // The starter is killed; its held thread stops at its exit, its main
    // thread is gone: the starter looks ended, and still holds the lock.
    ASSERT_EQ(::kill(pid_t(starter), SIGKILL), 0);
    ASSERT_TRUE(waitUntil([&] { return hold.atExit(); }, 30000));
    ASSERT_TRUE(waitUntil([&] { return !platform::processAlive(starter); }, 30000));
    // The restart goes on trying (rather than ending at once).
    tries.restart();
    EXPECT_TRUE(waitUntil([&] { return tries.count() >= 3 || restart.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(restart.state(), QProcess::Running) << "the restart ended with " << restart.exitCode()
                                                  << " while its starter's last thread still held the lock";

    // The last thread ends: the restart takes the lock and is the one
    // interactive instance.
    hold.release();
    EXPECT_TRUE(starterProcess.waitForFinished(30000));
    EXPECT_EQ(theOneInteractiveInstance(starter), restarted);
    EXPECT_EQ(lockHolder(), restarted);
}

// A "/nosplash" whose environment names as its starter a live program that
// is no Corvane (this test) waits for nobody: another instance holds the
// lock, so it ends at once with 0 and that instance stays the only one.
TEST_F(OneInstanceProcess, ARestartWhoseStarterIsNoCorvaneWaitsForNobody)
{
    QProcess& first = launch({});
    const qint64 running = first.processId();
    ASSERT_EQ(theOneInteractiveInstance(), running);
    ASSERT_EQ(lockHolder(), running);

    QProcessEnvironment startedBy;
    startedBy.insert(QString::fromLatin1(instance::kStarterVariable),
                     QString::number(QCoreApplication::applicationPid()));
    QProcess& restart = launch({QStringLiteral("/nosplash")}, startedBy);
    // Well within the time it would wait for a starter of its own.
    EXPECT_EQ(finished(restart, instance::kStarterEndWaitMs / 2), 0);
    EXPECT_EQ(instancePids(), QList<qint64>{running});
    EXPECT_EQ(lockHolder(), running);
}

namespace {

// The folders in it, hidden ones too.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

// A start from cron has no runtime folder: the instance sockets and lock go
// into corvane-run-<uid> of the user's own in the temporary folder. In a
// temporary folder all users may write in (sticky, as /tmp), another user
// ("nobody") puts something at that name before Corvane starts: a link to a
// private folder of the user's, or a folder of his own. Corvane writes
// nothing through either and comes up all the same, its socket and lock in
// a place of the user's own, his cache folder; every later start meets it
// there. A temporary folder all may write in without the sticky bit is
// passed over from the start, so nobody can move Corvane's folder away
// there: the folder he puts at the name gets nothing, and a second start
// does not run beside the first.
TEST_F(OneInstanceProcess, AnotherUsersLinkOrFolderAtTheInstanceFoldersNameGetsNothingAndStopsNoStart)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "two users are needed: the test runs as root to be both";
    if (QFileInfo(QStringLiteral("/run/user/") + QString::number(::getuid())).isDir())
        GTEST_SKIP() << "the user's session folder /run/user/" << ::getuid() << " is taken before the temporary folder";
    const QString name = QStringLiteral("corvane-run-") + QString::number(::getuid());
    // Where the started programs' cache folder is (their HOME is the test's).
    const QString cache = homeDir() + QStringLiteral("/.cache");
    // A private folder of the user's, where the link leads.
    const QString own = tmpPath(QStringLiteral("users-own"));
    QDir().mkpath(own);
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0700), 0);
    // Corvane started from cron: no runtime folder, the temporary folder
    // given. This test looks for the instances where they do.
    const auto environment = [this](const QString& temp) {
        QProcessEnvironment env = programEnvironment();
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.remove(QStringLiteral("XDG_CACHE_HOME"));
        env.insert(QStringLiteral("TMPDIR"), temp);
        return env;
    };
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray tempBefore = qgetenv("TMPDIR");
    const QByteArray cacheBefore = qgetenv("XDG_CACHE_HOME");
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_RUNTIME_DIR", runtimeBefore);
        for (const auto& [variable, value] :
             {std::pair{"TMPDIR", &tempBefore}, std::pair{"XDG_CACHE_HOME", &cacheBefore}}) {
            if (value->isEmpty())
                qunsetenv(variable);
            else
                qputenv(variable, *value);
        }
    });
    const auto lookIn = [&](const QString& temp) {
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(temp));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    };
    // A temporary folder shared by all users, with the sticky bit or not.
    const auto sharedTemp = [this](const QString& folder, mode_t mode) {
        const QString temp = tmpPath(folder);
        QDir().mkpath(temp);
        WithoutRootFileRights::openUp(temp, true);
        ::chmod(QFile::encodeName(temp).constData(), mode);
        return temp;
    };
    const auto startAndEnd = [this](const QProcessEnvironment& env, QString* said) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program(), QStringList());
        const int status = finished(p, 30000);
        *said = QString::fromLocal8Bit(p.readAll());
        return status;
    };

    const struct {
        const char* what;
        QString script; // the other user's, $1 the name's path, $2 the user's folder
    } before[] = {
        {"a link to a private folder of the user's", QStringLiteral("ln -s \"$2\" \"$1\"")},
        {"a folder of his own", QStringLiteral("mkdir -m 700 \"$1\"")},
    };
    int n = 0;
    for (const auto& c : before) {
        SCOPED_TRACE(c.what);
        const QString temp = sharedTemp(QStringLiteral("shared%1").arg(++n), 01777);
        const QString at = temp + QLatin1Char('/') + name;
        ASSERT_TRUE(unprivileged::shell(c.script, {at, own}));
        lookIn(temp);
        QProcess& started = launch({}, environment(temp));
        const qint64 pid = started.processId();
        EXPECT_EQ(theOneInteractiveInstance(), pid);
        EXPECT_EQ(answeringInstances(), QList<qint64>{pid});
        EXPECT_EQ(lockHolder(), pid);
        EXPECT_EQ(entriesOf(cache + QLatin1Char('/') + name),
                  (QStringList{QStringLiteral("corvane-%1-%2").arg(::getuid()).arg(pid),
                               QStringLiteral("corvane-%1.lock").arg(::getuid())}));
        // A second start meets it there.
        QString said;
        EXPECT_EQ(startAndEnd(environment(temp), &said), 0) << said.toStdString();
        EXPECT_EQ(instancePids(), QList<qint64>{pid});
        // Nothing through the link, nothing in his folder.
        EXPECT_EQ(entriesOf(own), QStringList());
        if (!QFileInfo(at).isSymLink()) {
            EXPECT_EQ(entriesOf(at), QStringList());
        }
        ::kill(pid_t(pid), SIGKILL);
        started.waitForFinished(30000);
    }

    // Without the sticky bit: nothing is made there. The folder he puts at
    // the name while Corvane runs gets nothing, and stops nothing.
    const QString temp = sharedTemp(QStringLiteral("swapped"), 0777);
    const QString at = temp + QLatin1Char('/') + name;
    lookIn(temp);
    QProcess& running = launch({}, environment(temp));
    const qint64 runningPid = running.processId();
    ASSERT_EQ(theOneInteractiveInstance(), runningPid);
    // Nothing of Corvane's there. (Qt makes its own runtime folder there,
    // runtime-root, as every Qt program started without a runtime folder
    // does.)
    QStringList inTemp = entriesOf(temp);
    inTemp.removeAll(QStringLiteral("runtime-root"));
    EXPECT_EQ(inTemp, QStringList());
    ASSERT_TRUE(unprivileged::shell(QStringLiteral("mkdir -m 777 \"$1\""), {at}));
    QString said;
    EXPECT_EQ(startAndEnd(environment(temp), &said), 0) << said.toStdString();
    EXPECT_EQ(entriesOf(at), QStringList());
    // The running one goes on where it is, answering and holding the lock.
    EXPECT_EQ(answeringInstances(), QList<qint64>{runningPid});
    EXPECT_EQ(lockHolder(), runningPid);
    EXPECT_TRUE(entriesOf(cache + QLatin1Char('/') + name)
                    .contains(QStringLiteral("corvane-%1-%2").arg(::getuid()).arg(runningPid)));
}
