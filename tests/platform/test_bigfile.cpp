/*
 * Checks that a size beyond 32 bits survives both ways of getting it, joined from a low and a high
 * word or read from an open descriptor, with the result compared as return value and as reference
 * argument.
 */
#include "platform/BIGFILE.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include "support/QtPrint.h"

#include <fcntl.h>
#include <unistd.h>

TEST(BIGFILE, CombinesTheTwoWordsOfASizeWithTheLowWordUnsigned)
{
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
        // Starts at a value no row expects, so a call that returns the size without storing it
        // fails, even in the zero row.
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
        // A size cut to 32 bits would come back as 705,032,705.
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
