#include "BurnerFixture.h"
#include "support/SwappedFile.h"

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

namespace {

// What becomes of a file a backup listed between its burn and the
// verification.
enum class AfterTheBurn { Untouched, FolderLink, Rewritten, Removed, Grown, DiscDamaged };

struct ListedCase {
    const char* name;
    AfterTheBurn after;
    bool changed;    // the file is named as changed since the burn
    bool discFailed; // the verification fails the disc
};

class VerifyListedTest : public VerifyTest, public ::testing::WithParamInterface<ListedCase> {};

} // namespace

// A file a backup listed is read back as the burn read it: never through a
// link below the drive's folder, only while it is the file the burn wrote.
// One that is no longer that file (its folder now a link to another folder
// with a file of the same name and size, rewritten, removed, grown) is
// named as changed and does not fail the disc, and what took its place is
// not read; a disc that holds other bytes than an untouched file fails.
TEST_P(VerifyListedTest, ASourceNoLongerWhatTheBurnWroteIsChangedNotAFaultOfTheDisc)
{
    const ListedCase& k = GetParam();
    const QString drive = tmp.filePath(QStringLiteral("drive"));
    const QByteArray bytes = pattern(300000, 11);
    const QString listed = drive + QStringLiteral("/Docs/t.bin");
    QDir().mkpath(QFileInfo(listed).path());
    {
        QFile f(listed);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const QString outside = tmp.filePath(QStringLiteral("outside/Docs/t.bin"));
    QDir().mkpath(QFileInfo(outside).path());
    {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pattern(300000, 12));
    }
    // An access time long past: a read of the file moves it.
    const struct timespec old[2] = {{1000000000, 0}, {999000000, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, QFile::encodeName(outside).constData(), old, 0));
    auto c = control();
    MCDBControl::ImageEntry e{false, QStringLiteral("\\"), listed};
    e.beneath = drive;
    ASSERT_EQ(1, c->InsertEntries({e}));
    ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), source(QStringLiteral("own.bin"), pattern(3000, 5))));
    ASSERT_TRUE(burn(c.get()));

    switch (k.after) {
    case AfterTheBurn::Untouched:
        break;
    case AfterTheBurn::FolderLink:
        ASSERT_NO_FATAL_FAILURE(support::swapListedFile(support::Swap::FolderLink, listed, outside));
        break;
    case AfterTheBurn::Rewritten: {
        QFile f(listed);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write("other");
        break;
    }
    case AfterTheBurn::Removed:
        ASSERT_TRUE(QFile::remove(listed));
        break;
    case AfterTheBurn::Grown: {
        QFile f(listed);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("more");
        break;
    }
    case AfterTheBurn::DiscDamaged: {
        const QString img = image();
        struct stat before;
        ASSERT_EQ(0, ::stat(QFile::encodeName(img).constData(), &before));
        QFile disc(img);
        ASSERT_TRUE(disc.open(QIODevice::ReadWrite));
        const qint64 at = disc.read(8 << 20).indexOf(bytes.mid(100000, 64));
        ASSERT_GT(at, 0);
        disc.seek(at);
        disc.write("XXXX");
        disc.close();
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(0, ::utimensat(AT_FDCWD, QFile::encodeName(img).constData(), times, 0));
        break;
    }
    }

    const QVector<VerifyEvent> ev = verify(c.get(), false, true);
    ASSERT_EQ(3, ev.size());
    int listedId = -1;
    for (int i = 0; i < 2; ++i) {
        if (c->FileName(ev[i].fileId).endsWith(QLatin1String("t.bin")))
            listedId = i;
    }
    ASSERT_GE(listedId, 0);
    EXPECT_EQ(ev[listedId].failed, k.changed || k.discFailed);
    EXPECT_EQ(c->FileChanged(ev[listedId].fileId), k.changed);
    EXPECT_FALSE(ev[1 - listedId].failed);
    EXPECT_FALSE(c->FileChanged(ev[1 - listedId].fileId));
    EXPECT_EQ(-1, ev[2].fileId);
    EXPECT_EQ(ev[2].failed, k.discFailed);
    struct stat st {};
    ASSERT_EQ(0, ::stat(QFile::encodeName(outside).constData(), &st));
    EXPECT_EQ(st.st_atim.tv_sec, 1000000000) << "the file in the other folder was read";
}

INSTANTIATE_TEST_SUITE_P(, VerifyListedTest,
                         ::testing::Values(ListedCase{"Untouched", AfterTheBurn::Untouched, false, false},
                                           ListedCase{"FolderLink", AfterTheBurn::FolderLink, true, false},
                                           ListedCase{"Rewritten", AfterTheBurn::Rewritten, true, false},
                                           ListedCase{"Removed", AfterTheBurn::Removed, true, false},
                                           ListedCase{"Grown", AfterTheBurn::Grown, true, false},
                                           ListedCase{"DiscDamaged", AfterTheBurn::DiscDamaged, false, true}),
                         caseName<ListedCase>);
