#include "platform/Clock.h"
#include "shell/Form.h"
#include "shell/ShellHelpers.h"
#include "support/Fixture.h"

#include <QElapsedTimer>
#include <QFile>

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
    forms::registerForm(QStringLiteral("Receiver"), [&] {
        auto* f = new Form(QStringLiteral("Receiver"));
        struct Access : Form {
            using Form::addRequest;
        };
        static_cast<Access*>(f)->addRequest(QStringLiteral("Go"), [&] { ++runs; });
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

TEST_F(BusyMarkerTest, HoldsNowAndOnlyAMarkerWithContentCounts)
{
    EXPECT_FALSE(busymarker::isSet());
    ASSERT_TRUE(busymarker::write());
    QFile f(busymarker::path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("NOW\r\n"));
    f.close();
    EXPECT_TRUE(busymarker::isSet());
    busymarker::remove();
    EXPECT_FALSE(busymarker::isSet());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_FALSE(busymarker::isSet());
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
