/*
 * Checks the size helpers of BIGFILE and then the file object Random against real files. A Random
 * holds one open file with a current position that seeks move and reads and writes advance, so the
 * steps in a test depend on their order. Misuse, a failed open and a failed seek raise a
 * RandomFileError, which raised() turns into a value to compare; a failed write returns false
 * instead.
 */
#include "platform/BIGFILE.h"
#include "platform/Random.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include "support/QtPrint.h"

#include <fcntl.h>
#include <unistd.h>

using platform::Random;
using platform::RandomFileError;

TEST(BIGFILE, CombinesTheTwoWordsOfASizeWithTheLowWordUnsigned)
{
    // The high word counts units of 4,294,967,296: the first row is 1 x 4,294,967,296 +
    // 705,032,704 = 5,000,000,000.
    const struct {
        qint32 low, high;
        qint64 size;
    } cases[] = {
        {705032704, 1, 5000000000LL},
        {0, 0, 0},
        {-1, 0, 4294967295LL},                   // bit 31 set: adds 4,294,967,296
        {qint32(0x80000000u), 2, 10737418240LL}, // 2 x 2^32 + 2^31
        {-1294967296, 2, 11589934592LL},         // 3,000,000,000 as a negative low word
    };
    for (const auto& c : cases) {
        qint64 size = -7;
        EXPECT_EQ(BIGFILE::CombineSizeWords(c.low, c.high, size), c.size) << c.low << " " << c.high;
        EXPECT_EQ(size, c.size);
    }
}

TEST(BIGFILE, ReadsTheFullSizeOfAnOpenFileOfManyGigabytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.img"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The size lies above 4,294,967,296, so one cut to 32 bits would not match.
        if (!f.resize(5000000001LL))
            GTEST_SKIP() << "the temporary folder holds no file of 5 GB";
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    qint64 size = 0;
    EXPECT_EQ(BIGFILE::GetLargeFileSize(fd, size), 5000000001LL);
    EXPECT_EQ(size, 5000000001LL);
    BIGFILE::CloseFileHandle(fd);
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1); // closed
}

namespace {

// Runs f and returns the error it raised (number 0 when none).
template<class F>
RandomFileError raised(F f)
{
    // Another type of exception is not caught here and fails the test that called.
    try {
        f();
    } catch (const RandomFileError& e) {
        return e;
    }
    return RandomFileError(0, QString());
}

} // namespace

TEST(Random, ANewObjectHasNoFileAndSaysSo)
{
    Random r;
    EXPECT_FALSE(r.IsOpen());
    // Each call runs in its own lambda, so the error of one does not keep the next from being
    // tried.
    for (const RandomFileError& e : {raised([&] { r.FileName(); }), raised([&] { r.FileHandle(); }),
                                     raised([&] { r.ReadBytes(1); }), raised([&] { r.CloseFile(); }),
                                     raised([&] { r.SeekRelative(1); }), raised([&] { r.setAutoFlush(true); })}) {
        EXPECT_EQ(e.number(), 45603);
        EXPECT_EQ(e.description(), QStringLiteral("There is no open file."));
        EXPECT_EQ(e.source(), QStringLiteral("Win32File Object"));
    }
}

TEST(Random, OpensOrCreatesOneFileAtATime)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.bin"));
    const QString b = dir.filePath(QStringLiteral("b.bin"));
    {
        QFile f(b);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    Random r;
    r.OpenFile(a); // does not exist: created empty
    EXPECT_TRUE(r.IsOpen());
    EXPECT_EQ(r.FileName(), a);
    EXPECT_EQ(QFileInfo(a).size(), 0);
    // The refusal names the file that is held, a, not the b asked for.
    const RandomFileError again = raised([&] { r.OpenFile(b); });
    EXPECT_EQ(again.number(), 45601);
    EXPECT_EQ(again.description(), QStringLiteral("The file '") + a + QStringLiteral("' is already open."));
    EXPECT_EQ(r.FileName(), a); // still the first
    // Switched on before the close so that the check after the next open shows the setting does
    // not carry over.
    r.setAutoFlush(true);
    r.CloseFile();
    EXPECT_FALSE(r.IsOpen());
    r.OpenFile(b); // an existing file keeps its content
    EXPECT_FALSE(r.AutoFlush());
    EXPECT_EQ(r.ReadBytes(4), QByteArray("keep"));

    Random missing;
    const QString nowhere = dir.filePath(QStringLiteral("no/such/folder/x.bin"));
    const RandomFileError e = raised([&] { missing.OpenFile(nowhere); });
    EXPECT_EQ(e.number(), 45602);
    EXPECT_EQ(e.description(), QStringLiteral("Error opening '") + nowhere + QStringLiteral("'.\r\nError 2\r\nNo such file or directory"));
    EXPECT_FALSE(missing.IsOpen());
}

TEST(Random, ReadsWritesAndSeeksBeyondFourGigabytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.bin"));
    Random r;
    r.OpenFile(path);
    r.setAutoFlush(true);
    EXPECT_TRUE(r.WriteBytes(QByteArray("0123456789")));
    // A read 4 bytes before the end: 10 bytes, the last 6 of them 0.
    ASSERT_TRUE(r.SeekAbsolute(0, 6));
    // Ten bytes were written and the position is 6, so bytes 6 to 9 are read and the count is 4.
    qint64 got = -1;
    EXPECT_EQ(r.ReadBytes(10, &got), QByteArray("6789\0\0\0\0\0\0", 10));
    EXPECT_EQ(got, 4);
    // (1, 0) is byte 4,294,967,296.
    ASSERT_TRUE(r.SeekAbsolute(1, 0));
    EXPECT_TRUE(r.WriteBytes(QByteArray("X")));
    EXPECT_EQ(QFileInfo(path).size(), 4294967297LL);
    ASSERT_TRUE(r.SeekAbsolute(Q_INT64_C(4294967296)));
    EXPECT_EQ(r.ReadBytes(1), QByteArray("X"));
    // The read left the position at 4,294,967,297; two back is the last byte of the unwritten gap,
    // which reads as 0.
    r.SeekRelative(-2);
    EXPECT_EQ(r.ReadBytes(2), QByteArray("\0X", 2));
    // A negative low word counts unsigned: byte 4,294,967,295.
    ASSERT_TRUE(r.SeekAbsolute(0, -1));
    EXPECT_EQ(r.ReadBytes(2), QByteArray("\0X", 2));

    // From 4,294,967,297 this would land below byte 0, which the system refuses with error 22.
    const RandomFileError e = raised([&] { r.SeekRelative(-Q_INT64_C(10000000000)); });
    EXPECT_EQ(e.number(), 45604);
    EXPECT_EQ(e.description(), QStringLiteral("Seek Error.\r\nError 22.\r\n22"));
    EXPECT_EQ(r.ReadBytes(0), QByteArray()); // still open, where it was
}

TEST(Random, AWriteThatDoesNotGoDownSaysSo)
{
    Random r;
    // This Linux device can be opened, but every write to it fails for lack of space.
    r.OpenFile(QStringLiteral("/dev/full"));
    EXPECT_FALSE(r.WriteBytes(QByteArray(100, 'x')));
    EXPECT_TRUE(r.IsOpen());
}
