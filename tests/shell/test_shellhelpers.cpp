#include "platform/Clock.h"
#include "shell/Form.h"
#include "shell/BusyMarker.h"
#include "shell/ShellHelpers.h"
#include "support/Fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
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
