#include "BurnerFixture.h"

#include "burner/BurnEngine.h"

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <fcntl.h>
#include <unistd.h>

using burner::MediumKind;
using burner::VirtualDrives;

namespace {

QString sparse(const QString& path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(0, ::ftruncate(fd, size));
    ::close(fd);
    return path;
}

// Reads State() every millisecond and keeps what it read.
class StatePoller {
public:
    explicit StatePoller(MCDBControl* c) : m_c(c)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { seen.append(m_c->State()); });
        m_timer.start(1);
    }
    void stop() { m_timer.stop(); }
    QVector<int> seen;

private:
    MCDBControl* m_c;
    QTimer m_timer;
};

void setHook(std::function<void()> hook)
{
    burner::engine::Engine::instance().run([&] { burner::engine::ops::setPollHook(hook); });
}

} // namespace

class EventOrder : public BurnerFixture {
protected:
    void TearDown() override
    {
        setHook({});
        BurnerFixture::TearDown();
    }

    void compose(MCDBControl* c, int n = 3)
    {
        c->ClearAll();
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"),
                                       source(QStringLiteral("f%1.bin").arg(i), pattern(20000 + i * 1000, i))));
    }
};

// 1. Events are queued, never raised inside the starting call; a handler may
//    call the control again (an erase-done handler restarts a burn).
TEST_F(EventOrder, EventsAreQueuedAndAHandlerMayStartTheNextOperation)
{
    auto c = control();
    compose(c.get());
    ASSERT_TRUE(burn(c.get()));

    bool inCall = false;
    int raisedInCall = 0;
    int burnStarted = -1;
    QObject ctx;
    auto note = [&] {
        if (inCall)
            raisedInCall++;
    };
    QObject::connect(c.get(), &MCDBControl::OnWriteDone, &ctx, note);
    QObject::connect(c.get(), &MCDBControl::OnVerifyDone, &ctx, note);
    QObject::connect(c.get(), &MCDBControl::OnEraseDone, &ctx, [&](int, bool failed) {
        note();
        EXPECT_FALSE(failed);
        // The erased disc is written again from inside the handler.
        compose(c.get(), 1);
        burnStarted = c->Burn();
    });
    QSignalSpy written(c.get(), &MCDBControl::OnWriteDone);

    inCall = true;
    EXPECT_TRUE(c->EraseDisc(true));
    inCall = false;
    ASSERT_TRUE(written.wait(20000));
    EXPECT_EQ(1, burnStarted);
    EXPECT_FALSE(written.first().at(1).toBool());
    EXPECT_EQ(1, c->SessionsOnDisc());

    // The same for a verification and for operations refused at once.
    QSignalSpy verified(c.get(), &MCDBControl::OnVerifyDone);
    inCall = true;
    c->VerifyDisc(false, true);
    inCall = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !verified.isEmpty() && verified.last().at(1).toInt() == -1; }, 20000));

    ASSERT_TRUE(VirtualDrives::insertBlank(driveName, MediumKind::CdR));
    QSignalSpy erased(c.get(), &MCDBControl::OnEraseDone);
    QObject::disconnect(c.get(), &MCDBControl::OnEraseDone, &ctx, nullptr);
    inCall = true;
    EXPECT_FALSE(c->EraseDisc(true)); // write-once
    inCall = false;
    EXPECT_EQ(0, erased.count());
    ASSERT_TRUE(erased.wait(5000));
    EXPECT_EQ(0, raisedInCall);
}

// 2. Exactly one done event per erase, write and verify, Failed on failure.
struct OneEventCase {
    const char* name;
    std::function<void(EventOrder*, MCDBControl*)> prepare;
    std::function<void(MCDBControl*)> start;
    int which; // 0 write, 1 erase, 2 verify
    bool failed;
    bool burnAlongside = false; // a burn runs as well and ends with its own event
};

class OneEvent : public EventOrder, public ::testing::WithParamInterface<OneEventCase> {
public:
    void composeOn(MCDBControl* c) { compose(c); }
};

TEST_P(OneEvent, ExactlyOneDoneEvent)
{
    const OneEventCase& k = GetParam();
    auto c = control();
    k.prepare(this, c.get());
    QSignalSpy writes(c.get(), &MCDBControl::OnWriteDone);
    QSignalSpy erases(c.get(), &MCDBControl::OnEraseDone);
    QVector<int> verifyEnds;
    int verifyFiles = 0;
    QObject ctx;
    QObject::connect(c.get(), &MCDBControl::OnVerifyDone, &ctx, [&](int, int fileId, bool failed) {
        if (fileId == -1)
            verifyEnds.append(failed ? 1 : 0);
        else
            verifyFiles++;
    });
    k.start(c.get());
    const auto count = [&] { return k.which == 0 ? writes.count() : k.which == 1 ? erases.count() : verifyEnds.size(); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return count() >= 1; }, 20000)) << k.name;
    QTest::qWait(300); // nothing more may follow
    EXPECT_EQ(1, count()) << k.name;
    bool failed = false;
    if (k.which == 0)
        failed = writes.first().at(1).toBool();
    else if (k.which == 1)
        failed = erases.first().at(1).toBool();
    else
        failed = verifyEnds.first() == 1;
    EXPECT_EQ(k.failed, failed) << k.name;
    if (k.which != 2) {
        EXPECT_TRUE(verifyEnds.isEmpty());
    }
    if (k.burnAlongside) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return writes.count() >= 1; }, 20000));
        QTest::qWait(100);
        EXPECT_EQ(1, writes.count());
        return;
    }
    EXPECT_EQ(k.failed, !c->ErrorString().isEmpty()) << k.name << ": " << c->ErrorString().toStdString();
    EXPECT_EQ(0, k.which == 0 ? 0 : writes.count()) << k.name;
}

static void burnt(EventOrder* t, MCDBControl* c)
{
    static_cast<OneEvent*>(t)->composeOn(c);
    QSignalSpy spy(c, &MCDBControl::OnWriteDone);
    ASSERT_EQ(1, c->Burn());
    ASSERT_TRUE(spy.wait(20000));
}

INSTANTIATE_TEST_SUITE_P(
    Operations, OneEvent,
    ::testing::Values(
        OneEventCase{"good burn", [](EventOrder* t, MCDBControl* c) { static_cast<OneEvent*>(t)->composeOn(c); },
                     [](MCDBControl* c) { c->Burn(); }, 0, false},
        OneEventCase{"quick erase", burnt, [](MCDBControl* c) { c->EraseDisc(true); }, 1, false},
        OneEventCase{"full erase", burnt, [](MCDBControl* c) { c->EraseDisc(false); }, 1, false},
        OneEventCase{"erase without a disc", [](EventOrder*, MCDBControl* c) { c->EjectMedium(); },
                     [](MCDBControl* c) { c->EraseDisc(true); }, 1, true},
        OneEventCase{"erase while a burn runs",
                     [](EventOrder* t, MCDBControl* c) {
                         static_cast<OneEvent*>(t)->composeOn(c);
                         ASSERT_EQ(1, c->Burn());
                     },
                     [](MCDBControl* c) { c->EraseDisc(true); }, 1, true, true},
        OneEventCase{"good verify", burnt, [](MCDBControl* c) { c->VerifyDisc(false, true); }, 2, false},
        OneEventCase{"verify with nothing written", [](EventOrder*, MCDBControl*) {},
                     [](MCDBControl* c) { c->VerifyDisc(false, true); }, 2, true},
        OneEventCase{"verify after a change on the disc",
                     [](EventOrder* t, MCDBControl* c) {
                         burnt(t, c);
                         c->EjectMedium();
                         c->LoadMedium();
                     },
                     [](MCDBControl* c) { c->VerifyDisc(true, false); }, 2, true}),
    caseName<OneEventCase>);

// 3. After a good burn OnWriteDone comes after the closing state, with
//    BlocksWritten equal to ImageSize.
TEST_F(EventOrder, WriteDoneComesAfterTheClosingStateWithAllBlocksWritten)
{
    auto c = control();
    compose(c.get());
    ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), source(QStringLiteral("big.bin"), pattern(3 << 20, 9))));
    const qint64 size = c->ImageSize();
    StatePoller poll(c.get());
    QVector<int> seenAtDone;
    qint64 blocksAtDone = -1;
    int stateInHandler = -1;
    QObject ctx;
    QObject::connect(c.get(), &MCDBControl::OnWriteDone, &ctx, [&](int, bool failed) {
        EXPECT_FALSE(failed);
        seenAtDone = poll.seen;
        blocksAtDone = c->BlocksWritten();
        stateInHandler = c->State();
    });
    QSignalSpy done(c.get(), &MCDBControl::OnWriteDone);
    ASSERT_EQ(1, c->Burn());
    ASSERT_TRUE(done.wait(30000));
    poll.stop();
    EXPECT_EQ(size, blocksAtDone);
    EXPECT_EQ(size, c->BlocksWritten());
    EXPECT_EQ(0, stateInHandler);
    ASSERT_FALSE(seenAtDone.isEmpty());
    // Nothing but busy states before the event, ending with "closing".
    EXPECT_EQ(MCDBControl::StateClosingSession, seenAtDone.last());
    for (int s : seenAtDone) {
        EXPECT_TRUE(s == MCDBControl::StatePreparing || s == MCDBControl::StateWriting
                    || s == MCDBControl::StateClosingSession)
            << s;
    }
    const int firstClosing = seenAtDone.indexOf(MCDBControl::StateClosingSession);
    for (int i = firstClosing; i < seenAtDone.size(); ++i)
        EXPECT_EQ(MCDBControl::StateClosingSession, seenAtDone[i]);
    EXPECT_EQ(0, c->State());
    EXPECT_EQ(0, c->DeviceBufferPosition());
    EXPECT_EQ(0, c->CachePosition());
}

// 4. OnVerifyDone(-1) arrives before State reads idle again.
TEST_F(EventOrder, TheLastVerifyEventComesBeforeStateReadsIdle)
{
    auto c = control();
    compose(c.get(), 40);
    ASSERT_TRUE(burn(c.get()));
    StatePoller poll(c.get());
    int seenBeforeEnd = -1;
    int filesBeforeEnd = 0;
    QObject ctx;
    QObject::connect(c.get(), &MCDBControl::OnVerifyDone, &ctx, [&](int, int fileId, bool) {
        if (fileId == -1)
            seenBeforeEnd = poll.seen.size();
        else
            filesBeforeEnd++;
    });
    poll.seen.clear();
    ASSERT_TRUE(c->VerifyDisc(false, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return seenBeforeEnd >= 0; }, 20000));
    QTest::qWait(20);
    poll.stop();
    EXPECT_EQ(40, filesBeforeEnd);
    for (int i = 0; i < seenBeforeEnd; ++i)
        EXPECT_EQ(MCDBControl::StateVerifying, poll.seen[i]) << "read " << i << " of " << seenBeforeEnd;
    for (int i = seenBeforeEnd; i < poll.seen.size(); ++i)
        EXPECT_EQ(0, poll.seen[i]);
}

// 5. The abort state stays readable until polled; an aborted write leaves
//    the disc as it was, readable, and ready for the next session.
TEST_F(EventOrder, AbortDuringAWriteLeavesTheDiscReadable)
{
    auto c = control();
    compose(c.get());
    c->VolumeId = QStringLiteral("first");
    ASSERT_TRUE(burn(c.get()));
    const QStringList before = files(image());
    const qint64 freeBefore = c->FreeBlocksOnDisc();

    c->ClearAll();
    ASSERT_EQ(1, c->CreateDir(QStringLiteral("\\"), QStringLiteral("Session1")));
    ASSERT_TRUE(c->ImportSession(0, QStringLiteral("Session1")));
    ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), sparse(tmp.filePath(QStringLiteral("src/huge.bin")), 3LL << 30)));
    c->VolumeId = QStringLiteral("second");
    QSignalSpy done(c.get(), &MCDBControl::OnWriteDone);
    ASSERT_EQ(1, c->Burn());
    // Wait for data to flow without reading State.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->BlocksWritten() > 2000 || !done.isEmpty(); }, 30000));
    ASSERT_TRUE(done.isEmpty()) << "the write ended before it could be aborted";
    c->AbortOperation();
    ASSERT_TRUE(done.wait(30000));
    EXPECT_TRUE(done.first().at(1).toBool());
    EXPECT_FALSE(c->ErrorString().isEmpty());
    EXPECT_EQ(MCDBControl::StateAborting, c->State());
    EXPECT_EQ(0, c->State());
    QTest::qWait(200);
    EXPECT_EQ(1, done.count());

    EXPECT_EQ(1, c->SessionsOnDisc());
    EXPECT_EQ(freeBefore, c->FreeBlocksOnDisc());
    EXPECT_EQ(QStringLiteral("first"), c->ReadVolumeLabelOfDisc(0));
    EXPECT_EQ(before, files(image()));
    const QString toc = xorriso({QStringLiteral("-indev"), QStringLiteral("stdio:") + image(), QStringLiteral("-toc")});
    EXPECT_TRUE(toc.contains(QStringLiteral("1 session"))) << toc.toStdString();

    // The next attempt imports again and writes its session.
    c->ClearAll();
    ASSERT_EQ(1, c->CreateDir(QStringLiteral("\\"), QStringLiteral("Session1")));
    ASSERT_TRUE(c->ImportSession(0, QStringLiteral("Session1")));
    ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), source(QStringLiteral("later.txt"), "later")));
    ASSERT_TRUE(burn(c.get()));
    EXPECT_EQ(2, c->SessionsOnDisc());
    const QStringList after = files(image());
    EXPECT_TRUE(after.contains(QStringLiteral("/later.txt")));
    EXPECT_TRUE(after.contains(QStringLiteral("/Session1") + before.first())) << after.join(QLatin1Char(' ')).toStdString();
}

// 5. The burn-error state stays readable until polled.
TEST_F(EventOrder, ABurnErrorIsReportedAndStaysReadableUntilPolled)
{
    auto c = control();
    compose(c.get());
    const QString vanishing = source(QStringLiteral("vanishing.bin"), pattern(100000, 3));
    ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), vanishing));
    const qint64 freeBefore = c->FreeBlocksOnDisc();
    ASSERT_TRUE(QFile::remove(vanishing)); // gone before its data is written
    QSignalSpy done(c.get(), &MCDBControl::OnWriteDone);
    ASSERT_EQ(1, c->Burn());
    ASSERT_TRUE(done.wait(30000));
    EXPECT_TRUE(done.first().at(1).toBool());
    EXPECT_FALSE(c->ErrorString().isEmpty());
    EXPECT_NE(0, c->ErrorNumber());
    EXPECT_EQ(MCDBControl::StateBurnError, c->State());
    EXPECT_EQ(0, c->State());
    QTest::qWait(200);
    EXPECT_EQ(1, done.count());
    // The disc does not show the failed session.
    EXPECT_EQ(0, c->SessionsOnDisc());
    EXPECT_EQ(freeBefore, c->FreeBlocksOnDisc());
}

// The image writer reads the first files as soon as the image is prepared,
// before the write is under way: a source it cannot open then must fail the
// burn as surely as one it meets later.
TEST_F(EventOrder, ASourceMissingWhenTheWriterStartsFailsTheBurn)
{
    auto c = control();
    compose(c.get());
    const QString vanishing = source(QStringLiteral("first.bin"), pattern(100000, 5));
    ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), vanishing));
    ASSERT_TRUE(QFile::remove(vanishing));
    // Give the writer time to report the file before that step is collected.
    burner::engine::Engine::instance().run(
        [] { burner::engine::ops::setPreparedHook([] { QThread::msleep(300); }); });
    QSignalSpy done(c.get(), &MCDBControl::OnWriteDone);
    const int started = c->Burn();
    burner::engine::Engine::instance().run([] { burner::engine::ops::setPreparedHook({}); });
    ASSERT_EQ(1, started);
    ASSERT_TRUE(done.wait(30000));
    EXPECT_TRUE(done.first().at(1).toBool());
    EXPECT_TRUE(c->ErrorString().contains(QStringLiteral("first.bin"))) << qPrintable(c->ErrorString());
    EXPECT_EQ(MCDBControl::StateBurnError, c->State());
    EXPECT_EQ(0, c->SessionsOnDisc());
}

// Time-outs: an operation whose drive stops answering ends with one failed
// event; the late end of the stuck work is dropped.
TEST_F(EventOrder, AStuckOperationTimesOutWithOneFailedEvent)
{
    IsoBurnControl::setStallTimeoutMs(20000); // 200 ms at the tests' clock
    auto c = control();
    compose(c.get());
    std::atomic<int> stalls{0};
    setHook([&] {
        if (stalls.fetch_add(1) == 0)
            QThread::msleep(1500); // the worker hangs once
    });
    QSignalSpy done(c.get(), &MCDBControl::OnWriteDone);
    QElapsedTimer t;
    t.start();
    ASSERT_EQ(1, c->Burn());
    ASSERT_TRUE(done.wait(10000));
    EXPECT_LT(t.elapsed(), 1400); // not waiting for the stuck worker
    EXPECT_TRUE(done.first().at(1).toBool());
    EXPECT_EQ(burner::engine::ErrTimeout, c->ErrorNumber());
    EXPECT_EQ(MCDBControl::StateBurnError, c->State());
    // The worker comes back and finishes; no second event.
    QTest::qWait(2500);
    EXPECT_EQ(1, done.count());
    setHook({});

    // The control is usable again (with the usual time-out: a good burn on a
    // busy machine may well stand still for 200 ms).
    IsoBurnControl::setStallTimeoutMs(0);
    c->ClearAll();
    ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), source(QStringLiteral("again.txt"), "again")));
    QSignalSpy again(c.get(), &MCDBControl::OnWriteDone);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->Burn() == 1; }, 10000)) << c->ErrorString().toStdString();
    ASSERT_TRUE(again.wait(10000));
    EXPECT_FALSE(again.first().at(1).toBool()) << c->ErrorString().toStdString();
}
