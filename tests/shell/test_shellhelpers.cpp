#include "platform/Clock.h"
#include "shell/Form.h"
#include "shell/BusyMarker.h"
#include "shell/ShellHelpers.h"
#include "support/Fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

TEST(WaitSeconds, StepsAreTenTimesNPlusOneAndOverflowReturnsAtOnce)
{
    const struct {
        int n, steps;
    } cases[] = {{0, 1}, {1, 11}, {2, 21}, {5, 51}, {3276, 32761}, {3277, 0}, {-1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(GLOB::WaitSecondsSteps(c.n), c.steps) << c.n;
}

TEST(WaitSeconds, WaitsThroughTheClockWhileEventsGoOn)
{
    platform::clock().setSpeed(0.01);
    int fired = 0;
    QTimer::singleShot(1, [&] { ++fired; });
    QElapsedTimer t;
    t.start();
    GLOB::WaitSeconds(5); // 51 steps of 1 ms at this speed
    EXPECT_EQ(fired, 1);
    EXPECT_GE(t.elapsed(), 40);
    EXPECT_LT(t.elapsed(), 2000);
}

class DeferredRequestTest : public CorvaneTest {};

namespace {
class Receiver : public Form {
public:
    int runs = 0;
    DeferredRequest* r;
    Receiver()
        : Form(QStringLiteral("Receiver"))
    {
        r = addRequest(QStringLiteral("Go"), [this] { ++runs; });
    }
};
} // namespace

TEST_F(DeferredRequestTest, FiresOnceOnlyWhileArmedAndLoadsItsWindow)
{
    forms::registerForm(QStringLiteral("Receiver"), [] { return new Receiver; });
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("Receiver")));
    ASSERT_TRUE(requests::arm(QStringLiteral("Receiver.Go"), 100));
    auto* rec = static_cast<Receiver*>(forms::get(QStringLiteral("Receiver")));
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->runs, 0); // never inside the call that armed it
    EXPECT_TRUE(waitUntil([&] { return rec->runs == 1; }, 2000));
    EXPECT_FALSE(rec->r->isArmed());
    // A disarmed request does nothing, even when its timer event comes.
    rec->r->arm(100);
    rec->r->disarm();
    rec->r->fire();
    platform::clock().waitMs(500);
    EXPECT_EQ(rec->runs, 1);
    // Arming twice before it fires still runs once.
    rec->r->arm(50);
    rec->r->arm(50);
    EXPECT_TRUE(waitUntil([&] { return rec->runs == 2; }, 2000));
    platform::clock().waitMs(300);
    EXPECT_EQ(rec->runs, 2);
    forms::unregisterForm(QStringLiteral("Receiver"));
}

TEST_F(DeferredRequestTest, UnloadingTheReceiverDropsItsPendingRequest)
{
    int runs = 0;
    // A window with a request of its own.
    struct Receiver : Form {
        Receiver()
            : Form(QStringLiteral("Receiver"))
        {
        }
        using Form::addRequest;
    };
    forms::registerForm(QStringLiteral("Receiver"), [&] {
        auto* f = new Receiver;
        f->addRequest(QStringLiteral("Go"), [&] { ++runs; });
        return f;
    });
    requests::arm(QStringLiteral("Receiver.Go"), 50);
    forms::unload(QStringLiteral("Receiver"));
    platform::clock().waitMs(300);
    settle();
    EXPECT_EQ(runs, 0);
    forms::unregisterForm(QStringLiteral("Receiver"));
}

TEST_F(DeferredRequestTest, RequestToAWindowNotBuiltIsRecordedByTheStandIn)
{
    EXPECT_FALSE(requests::arm(QStringLiteral("NoSuchWindow.DoIt"), 10));
    EXPECT_EQ(requests::standInLog(), QStringList{QStringLiteral("NoSuchWindow.DoIt")});
}

class BusyMarkerTest : public CorvaneTest {};

TEST_F(BusyMarkerTest, HoldsNowAndItsHolderAndOnlyAMarkerWithContentCounts)
{
    EXPECT_FALSE(busymarker::isSet());
    ASSERT_TRUE(busymarker::write());
    EXPECT_TRUE(busymarker::heldHere());
    QFile f(busymarker::path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    f.close();
    // "NOW" first, for readers that only look at the length; then who holds it.
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.at(0), QByteArray("NOW\r"));
    EXPECT_TRUE(lines.at(1).startsWith(QByteArray::number(qint64(::getpid())) + ' ')) << lines.at(1).constData();
    EXPECT_TRUE(busymarker::isSet());
    busymarker::remove();
    EXPECT_FALSE(busymarker::isSet());
    EXPECT_FALSE(busymarker::heldHere());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_FALSE(busymarker::isSet());
}

namespace {
void writeMarkerFile(const QByteArray& content)
{
    QFile f(busymarker::path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}
} // namespace

TEST_F(BusyMarkerTest, AStartTakesAFreeOrStaleMarkerAndNeverALiveOne)
{
    // A live holder is any other open holder of the lock: another process
    // here, played by a second lock in this one.
    struct Case {
        const char* what;
        bool exists;
        QByteArray content;
        bool liveHolder;
        busymarker::Claim::Outcome outcome;
        const char* detail;
    };
    const Case cases[] = {
        {"missing", false, {}, false, busymarker::Claim::Taken, ""},
        {"empty", true, {}, false, busymarker::Claim::Taken, ""},
        {"left by an ended process", true, "NOW\r\n4242 0f0e-boot\r\n", false, busymarker::Claim::TakenStale, "4242"},
        {"left by an older version", true, "NOW\r\n", false, busymarker::Claim::TakenStale, ""},
        {"held by a live process", true, "NOW\r\n4243 0f0e-boot\r\n", true, busymarker::Claim::Busy, ""},
        {"held, not written yet", true, {}, true, busymarker::Claim::Busy, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        busymarker::dropHold();
        QFile::remove(busymarker::path());
        if (c.exists)
            writeMarkerFile(c.content);
        MarkerLock other;
        if (c.liveHolder) {
            ASSERT_EQ(other.take(busymarker::path()), MarkerLock::Taken);
        }
        const busymarker::Claim claim = busymarker::claim();
        EXPECT_EQ(claim.outcome, c.outcome);
        EXPECT_EQ(claim.detail, QString::fromLatin1(c.detail));
        EXPECT_EQ(busymarker::heldHere(), !c.liveHolder);
        if (c.liveHolder) {
            // The live holder's marker is left as it is, also by a removal.
            busymarker::remove();
            QFile f(busymarker::path());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), c.content);
        } else {
            EXPECT_TRUE(busymarker::isSet());
        }
    }
    // A marker nobody holds is removed by anyone; the place of one that
    // cannot be created refuses.
    busymarker::dropHold();
    writeMarkerFile("NOW\r\n");
    busymarker::remove();
    EXPECT_FALSE(QFileInfo::exists(busymarker::path()));
    ASSERT_TRUE(QDir().mkpath(busymarker::path()));
    const busymarker::Claim blocked = busymarker::claim();
    EXPECT_EQ(blocked.outcome, busymarker::Claim::Failed);
    EXPECT_FALSE(blocked.detail.isEmpty());
    QDir().rmdir(busymarker::path());
}

namespace {
// A process that holds a shared lock on a file it opened read-only (as
// `flock -s` does), as the user "nobody" or as this user, until it goes.
class SharedLock {
public:
    SharedLock(const QString& file, bool asNobody)
    {
        const QString script = QStringLiteral("flock -s -n \"$1\" sh -c 'echo held && exec cat'");
        QStringList args{QStringLiteral("-c"), script, QStringLiteral("sh"), file};
        if (asNobody)
            m_p.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                                          QStringLiteral("--clear-groups"), QStringLiteral("sh")}
                                                + args);
        else
            m_p.start(QStringLiteral("sh"), args);
        m_held = m_p.waitForStarted(10000) && m_p.waitForReadyRead(30000) && m_p.readLine().trimmed() == "held";
    }
    ~SharedLock()
    {
        m_p.closeWriteChannel();
        if (!m_p.waitForFinished(10000))
            m_p.kill();
        m_p.waitForFinished(10000);
    }
    SharedLock(const SharedLock&) = delete;
    SharedLock& operator=(const SharedLock&) = delete;
    bool held() const { return m_held; }

private:
    QProcess m_p;
    bool m_held = false;
};
} // namespace

// The marker is its user's alone from its first byte (0600), so only his
// runs can hold a lock on it. One an earlier build made readable by all
// (0644) may be held by anybody: held by another user only, it is no run
// and is taken over (replaced by one of the user's alone that holds what it
// held, his lock left on the old file); held by a process of the user's, it
// is one of his runs, and stays.
TEST_F(BusyMarkerTest, AMarkerIsTheUsersAloneAndAnotherUsersLockOnAnOldOneIsNoRun)
{
    busymarker::dropHold();
    QFile::remove(busymarker::path());
    ASSERT_EQ(busymarker::claim().outcome, busymarker::Claim::Taken);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(busymarker::path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    busymarker::remove();

    if (::geteuid() != 0 || !::getpwnam("nobody"))
        GTEST_SKIP() << "two users are needed: the test runs as root to be both";
    WithoutRootFileRights::openUp(binDir());
    for (const bool othersLock : {true, false}) {
        SCOPED_TRACE(othersLock ? "another user's lock" : "a lock of the user's");
        busymarker::dropHold();
        QFile::remove(busymarker::path());
        writeMarkerFile("NOW\r\n4242 0f0e-boot\r\n");
        ASSERT_EQ(::chmod(QFile::encodeName(busymarker::path()).constData(), 0644), 0);
        struct stat old {};
        ASSERT_EQ(::stat(QFile::encodeName(busymarker::path()).constData(), &old), 0);
        const SharedLock lock(busymarker::path(), othersLock);
        ASSERT_TRUE(lock.held());
        const busymarker::Claim claim = busymarker::claim();
        struct stat now {};
        ASSERT_EQ(::stat(QFile::encodeName(busymarker::path()).constData(), &now), 0);
        if (othersLock) {
            EXPECT_EQ(claim.outcome, busymarker::Claim::TakenStale);
            EXPECT_EQ(claim.detail, QStringLiteral("4242"));
            EXPECT_TRUE(busymarker::heldHere());
            EXPECT_NE(now.st_ino, old.st_ino);
            EXPECT_EQ(now.st_mode & 07777, 0600u);
        } else {
            EXPECT_EQ(claim.outcome, busymarker::Claim::Busy);
            EXPECT_FALSE(busymarker::heldHere());
            EXPECT_EQ(now.st_ino, old.st_ino);
            EXPECT_EQ(now.st_mode & 07777, 0644u);
        }
        busymarker::remove();
    }
}

TEST_F(BusyMarkerTest, OfManyTakingTheMarkerAtOnceExactlyOneGetsIt)
{
    // Threads stand in for processes: the lock belongs to each open file, so
    // two of them in one process exclude each other as two processes do.
    const QString path = busymarker::path();
    QDir().mkpath(QFileInfo(path).path());
    constexpr int kRounds = 400;
    constexpr int kContenders = 4;
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::array<MarkerLock, kContenders> locks;
        std::array<MarkerLock::Outcome, kContenders> got{};
        std::vector<std::thread> threads;
        for (int i = 0; i < kContenders; ++i) {
            threads.emplace_back([&, i] {
                ++ready;
                while (!go.load())
                    std::this_thread::yield();
                got[size_t(i)] = locks[size_t(i)].take(path);
                if (got[size_t(i)] == MarkerLock::Taken)
                    locks[size_t(i)].write("NOW\r\n");
            });
        }
        while (ready.load() < kContenders)
            std::this_thread::yield();
        go = true;
        for (auto& t : threads)
            t.join();
        const int taken = int(std::count(got.begin(), got.end(), MarkerLock::Taken));
        const int busy = int(std::count(got.begin(), got.end(), MarkerLock::Busy));
        ASSERT_EQ(taken, 1) << "round " << round;
        ASSERT_EQ(busy, kContenders - 1) << "round " << round;
        // The winner ends its run: the next round starts from no marker, as
        // when the run removes it, or from its file left behind.
        for (MarkerLock& l : locks) {
            if (round % 2 == 0)
                l.removeAndRelease();
            else
                l.release();
        }
    }
}

TEST_F(BusyMarkerTest, DeleteFolderIfExistsIgnoresMissingFoldersAndFollowsNoLinks)
{
    const QString target = tmpPath(QStringLiteral("keep"));
    QDir().mkpath(target);
    makeFile(QStringLiteral("x/a.txt"), "a");
    QFile::link(target, homeDir() + QStringLiteral("/x/link"));
    DeleteFolderIfExists(homeDir() + QStringLiteral("/x"));
    EXPECT_FALSE(QFileInfo::exists(homeDir() + QStringLiteral("/x")));
    EXPECT_TRUE(QFileInfo(target).isDir());
    DeleteFolderIfExists(homeDir() + QStringLiteral("/none")); // nothing happens
}
