#include "BurnerFixture.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

struct VerifyEvent {
    int fileId;
    bool failed;
};

// Runs a verification and collects its events up to the last one; fails the
// test when the last one does not come.
QVector<VerifyEvent> verify(MCDBControl* c, bool stopOnMismatch, bool allFiles, bool* started = nullptr)
{
    QVector<VerifyEvent> events;
    QObject ctx;
    QObject::connect(c, &MCDBControl::OnVerifyDone, &ctx,
                     [&](int, int fileId, bool failed) { events.append({fileId, failed}); });
    const bool s = c->VerifyDisc(stopOnMismatch, allFiles);
    if (started)
        *started = s;
    EXPECT_TRUE(events.isEmpty()); // queued, never inside the call
    EXPECT_TRUE(QTest::qWaitFor([&] { return !events.isEmpty() && events.last().fileId == -1; }, 60000));
    QTest::qWait(30);
    return events;
}

} // namespace

class VerifyTest : public BurnerFixture {
protected:
    QStringList sources;
    QVector<QByteArray> contents;

    // Burns three files of different sizes (one of them empty).
    std::unique_ptr<MCDBControl> burnt()
    {
        auto c = control();
        contents = {pattern(300000, 7), QByteArray(), pattern(4097, 8)};
        sources = {source(QStringLiteral("a/big.bin"), contents[0]), source(QStringLiteral("a/empty.txt"), contents[1]),
                   source(QStringLiteral("b/small.bin"), contents[2])};
        EXPECT_EQ(1, c->CreateDir(QStringLiteral("\\"), QStringLiteral("x\\y")));
        for (const QString& s : sources)
            EXPECT_EQ(1, c->InsertFile(QStringLiteral("\\x\\y"), s));
        EXPECT_TRUE(burn(c.get()));
        return c;
    }
};

TEST_F(VerifyTest, AGoodDiscReportsEveryFileThenTheEnd)
{
    auto c = burnt();
    bool started = false;
    const QVector<VerifyEvent> ev = verify(c.get(), false, true, &started);
    EXPECT_TRUE(started);
    ASSERT_EQ(4, ev.size());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(i, ev[i].fileId);
        EXPECT_FALSE(ev[i].failed);
        EXPECT_EQ(sources[i], c->FileName(i));
    }
    EXPECT_EQ(-1, ev[3].fileId);
    EXPECT_FALSE(ev[3].failed);
    EXPECT_TRUE(c->ErrorString().isEmpty());
    EXPECT_EQ((300000 + 2047) / 2048 + 0 + 3, c->VerifyDataSize());
    EXPECT_EQ(c->VerifyDataSize(), c->VerifyProgress());
    EXPECT_EQ(QString(), c->FileName(3));
    EXPECT_EQ(0, c->State());
}

TEST_F(VerifyTest, ASourceChangedAfterTheBurnIsCaught)
{
    auto c = burnt();
    // Same size, one byte different, in the middle of the big file.
    QByteArray changed = contents[0];
    changed[150001] = static_cast<char>(changed[150001] ^ 0x40);
    QFile f(sources[0]);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(changed);
    f.close();

    const QVector<VerifyEvent> ev = verify(c.get(), false, true);
    ASSERT_EQ(4, ev.size());
    EXPECT_TRUE(ev[0].failed);
    EXPECT_FALSE(ev[1].failed);
    EXPECT_FALSE(ev[2].failed);
    EXPECT_TRUE(ev[3].failed);
    EXPECT_EQ(-1, ev[3].fileId);
    EXPECT_TRUE(c->ErrorString().contains(QStringLiteral("big.bin"))) << c->ErrorString().toStdString();
}

TEST_F(VerifyTest, AMissingOrResizedSourceFails)
{
    auto c = burnt();
    QFile::remove(sources[1]);
    QFile f(sources[2]);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("more");
    f.close();
    const QVector<VerifyEvent> ev = verify(c.get(), false, true);
    ASSERT_EQ(4, ev.size());
    EXPECT_FALSE(ev[0].failed);
    EXPECT_TRUE(ev[1].failed);
    EXPECT_TRUE(ev[2].failed);
    EXPECT_TRUE(ev[3].failed);
}

TEST_F(VerifyTest, StopOnMismatchAndOnlyFailedFiles)
{
    auto c = burnt();
    QFile::remove(sources[0]);
    QFile::remove(sources[2]);

    // Only the failing files raise file events.
    QVector<VerifyEvent> ev = verify(c.get(), false, false);
    ASSERT_EQ(3, ev.size());
    EXPECT_EQ(0, ev[0].fileId);
    EXPECT_EQ(2, ev[1].fileId);
    EXPECT_EQ(-1, ev[2].fileId);
    EXPECT_TRUE(ev[2].failed);

    // Stopping at the first mismatch.
    ev = verify(c.get(), true, true);
    ASSERT_EQ(2, ev.size());
    EXPECT_EQ(0, ev[0].fileId);
    EXPECT_TRUE(ev[0].failed);
    EXPECT_EQ(-1, ev[1].fileId);
    EXPECT_TRUE(ev[1].failed);
}

TEST_F(VerifyTest, NothingToVerifyStillEndsWithTheLastEvent)
{
    auto c = control();
    bool started = true;
    QVector<VerifyEvent> ev = verify(c.get(), false, true, &started);
    EXPECT_FALSE(started);
    ASSERT_EQ(1, ev.size());
    EXPECT_EQ(-1, ev[0].fileId);
    EXPECT_TRUE(ev[0].failed);
    EXPECT_FALSE(c->ErrorString().isEmpty());

    // A disc ejected after its burn cannot be verified against it.
    auto d = burnt();
    ASSERT_TRUE(d->EjectMedium());
    ASSERT_TRUE(d->LoadMedium());
    ev = verify(d.get(), false, true, &started);
    EXPECT_FALSE(started);
    ASSERT_EQ(1, ev.size());
    EXPECT_TRUE(ev[0].failed);
}

TEST_F(VerifyTest, VerifyReadsTheDiscNotTheImageInMemory)
{
    auto c = burnt();
    // Damage the written data of the big file on the disc itself (keeping
    // the file's time, so it still counts as the disc just written).
    const QString img = image();
    struct stat before;
    ASSERT_EQ(0, ::stat(QFile::encodeName(img).constData(), &before));
    QFile disc(img);
    ASSERT_TRUE(disc.open(QIODevice::ReadWrite));
    const QByteArray head = disc.read(8 << 20);
    const qint64 at = head.indexOf(contents[0].mid(100000, 64));
    ASSERT_GT(at, 0);
    disc.seek(at);
    disc.write("XXXX");
    disc.close();
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, QFile::encodeName(img).constData(), times, 0));

    const QVector<VerifyEvent> ev = verify(c.get(), false, true);
    ASSERT_EQ(4, ev.size());
    EXPECT_TRUE(ev[0].failed);
    EXPECT_FALSE(ev[2].failed);
    EXPECT_TRUE(ev[3].failed);
}
