/*
 * Checks how the burner counts space, on virtual drives and with sparse source files, so that
 * images the size of a disc take almost no real storage. Two tests build an image that does not
 * fit, one larger than the disc and one a few blocks smaller, and expect Burn() to refuse it with
 * no session written. The third burns a file beyond 4 GiB and reads it back both with xorriso and
 * with VerifyDisc(). File sizes are in bytes, disc and image sizes in blocks of 2048, hence the
 * conversions.
 */
#include "BurnerFixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using burner::MediumKind;
using burner::VirtualDrives;

namespace {

// A sparse file of the given size with the given bytes written at offsets.
QString sparseFile(const QString& path, qint64 size, const QVector<QPair<qint64, QByteArray>>& marks = {})
{
    QDir().mkpath(QFileInfo(path).path());
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    // Grows the empty file to its size without writing data; the gap reads as zeros. Marks are
    // written after this and must end within the size, or they would make the file longer.
    EXPECT_EQ(0, ::ftruncate(fd, size));
    for (const auto& m : marks)
        EXPECT_EQ(m.second.size(), ::pwrite(fd, m.second.constData(), static_cast<size_t>(m.second.size()), m.first));
    ::close(fd);
    return path;
}

qint64 allocatedBytes(const QString& path)
{
    struct stat st;
    // st_blocks counts units of 512 bytes, whatever the block size of the file system.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? static_cast<qint64>(st.st_blocks) * 512 : -1;
}

} // namespace

TEST_F(BurnerFixture, AnImageLargerThanTheDiscIsRefusedBeforeWriting)
{
    ASSERT_TRUE(VirtualDrives::insertBlank(driveName, MediumKind::CdR));
    auto c = control();
    const qint64 total = c->TotalBlocksOnDisc();
    ASSERT_EQ(359844, total);
    const QString big = sparseFile(tmp.filePath(QStringLiteral("src/too-big.bin")), (total + 1000) * 2048);
    ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), big));
    const qint64 size = c->ImageSize();
    EXPECT_GT(size, c->FreeBlocksOnDisc());

    QSignalSpy done(c.get(), &MCDBControl::OnWriteDone);
    EXPECT_EQ(0, c->Burn());
    EXPECT_TRUE(c->ErrorString().contains(QStringLiteral("space"))) << c->ErrorString().toStdString();
    EXPECT_FALSE(done.wait(300)); // a burn that did not start raises no event
    EXPECT_EQ(0, c->State());
    EXPECT_EQ(0, c->SessionsOnDisc());
    EXPECT_EQ(total, c->FreeBlocksOnDisc());
    EXPECT_LT(allocatedBytes(image()), 1 << 20); // nothing was written
}

TEST_F(BurnerFixture, AnImageThatOnlySeemsToFitABlankIsRefused)
{
    // A blank reads as free over its whole capacity, but the first session
    // starts a few blocks in: an image filling the capacity must not start.
    ASSERT_TRUE(VirtualDrives::insertBlank(driveName, MediumKind::CdR));
    auto c = control();
    const qint64 total = c->TotalBlocksOnDisc();
    const QString path = tmp.filePath(QStringLiteral("src/edge.bin"));
    sparseFile(path, (total - 400) * 2048);
    ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), path));
    // What the image adds to the file's own data, in blocks. Were it 170, the file would next get
    // 359844 - 10 - 170 = 359664 blocks and the image 359834. This needs the overhead to be the
    // same for both file sizes, which the ASSERT on ImageSize() below confirms.
    const qint64 overhead = c->ImageSize() - (total - 400);
    // Now exactly as large as the capacity less 10 blocks.
    sparseFile(path, (total - 10 - overhead) * 2048);
    c->ClearAll();
    ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), path));
    ASSERT_EQ(total - 10, c->ImageSize());
    EXPECT_LT(c->ImageSize(), c->FreeBlocksOnDisc());
    EXPECT_EQ(0, c->Burn());
    EXPECT_TRUE(c->ErrorString().contains(QStringLiteral("space"))) << c->ErrorString().toStdString();
    EXPECT_EQ(0, c->SessionsOnDisc());
}

TEST_F(BurnerFixture, AFileOfMoreThan4GiBOnABluRayDisc)
{
    ASSERT_TRUE(VirtualDrives::insertBlank(driveName, MediumKind::BdRe));
    const qint64 size = (4LL << 30) + (3 << 20) + 123;
    const QByteArray head("head-of-the-big-file");
    const QByteArray across("across-the-4GiB-line");
    const QByteArray tail("tail-end");
    // 7 of the 20 bytes of `across` lie before the 4 GiB line and 13 after it, so an offset cut to
    // 32 bits would show in the piece read back.
    const qint64 acrossAt = (4LL << 30) - 7;
    const QString big = sparseFile(tmp.filePath(QStringLiteral("src/video.avi")), size,
                                   {{0, head}, {acrossAt, across}, {size - tail.size(), tail}});
    auto c = control();
    ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), big)) << c->ErrorString().toStdString();
    const qint64 blocks = c->ImageSize();
    EXPECT_GT(blocks, size / 2048);
    ASSERT_TRUE(burn(c.get(), 300000)) << c->ErrorString().toStdString();
    EXPECT_EQ(blocks, c->BlocksWritten());

    // Its size and the bytes around the 4 GiB line, read back by xorriso.
    const QString cut = tmp.filePath(QStringLiteral("cut.bin"));
    const QString lsl = xorriso({QStringLiteral("-osirrox"), QStringLiteral("on"), QStringLiteral("-indev"),
                                 QStringLiteral("stdio:") + image(), QStringLiteral("-lsl"), QStringLiteral("/video.avi"),
                                 QStringLiteral("--"), QStringLiteral("-extract_cut"), QStringLiteral("/video.avi"), QString::number(acrossAt),
                                 QString::number(across.size()), cut});
    EXPECT_TRUE(lsl.contains(QString::number(size))) << lsl.toStdString();
    QFile f(cut);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(across, f.readAll());

    // And our own verification reads all of it back.
    QSignalSpy verified(c.get(), &MCDBControl::OnVerifyDone);
    c->VerifyDisc(false, true);
    // Here argument 1 is the file id, -1 for the end, and argument 2 the failed flag.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !verified.isEmpty() && verified.last().at(1).toInt() == -1; }, 300000));
    EXPECT_FALSE(verified.last().at(2).toBool()) << c->ErrorString().toStdString();
    // Rounded up to whole blocks: 4298113147 bytes are 2098688 blocks and 123 bytes, so 2098689.
    EXPECT_EQ((size + 2047) / 2048, c->VerifyDataSize());
}
