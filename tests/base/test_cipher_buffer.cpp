/*
 * Checks the in-memory cipher calls against an independent block-by-block reference and against
 * round trips. Plain text grows by a 12-byte header, two random words and the length n, and is
 * then padded to a multiple of 8. EncryptByte and DecryptByte work in place, so the tests keep a
 * copy of the data to compare with. Failures come back through the shared flags(), which the tests
 * clear between cases that must not see each other's result.
 */
#include "CipherTestSupport.h"

#include <vector>

using cipher::encypher;
using cipher::flags;
using namespace cipher_test;

namespace {

const QByteArray kKey = "a key of the buffer tests";

class CipherBuffer : public CipherTest {};

} // namespace

TEST_F(CipherBuffer, LengthsAndLayoutForSmallData)
{
    struct Case {
        int n;
        int L;
    };
    // The sizes sit on both sides of a block border: 12 + 4 = 16 fills two blocks exactly, while
    // 12 + 5 = 17 rounds up to 24.
    for (const Case c : {Case{0, 16}, Case{3, 16}, Case{4, 16}, Case{5, 24}, Case{8, 24}, Case{12, 24}, Case{13, 32}}) {
        // The words must be set before enciphering, since the expected plain buffer below is built
        // from the same two values.
        fixRandomWords({0x11223344, 0x7FFFFFFF});
        QByteArray data;
        for (int i = 0; i < c.n; ++i)
            data.append(char('a' + i));
        QByteArray buffer = data;
        encypher().EncryptByte(buffer, kKey);
        ASSERT_EQ(buffer.size(), c.L) << "n=" << c.n;
        EXPECT_EQ(encypher::bufferLength(c.n), c.L);
        // Deciphered block by block, the buffer shows its layout: both random
        // words, n little-endian, the data, zero padding.
        EXPECT_EQ(cbcDecipherRaw(buffer, kKey), plainBuffer(0x11223344, 0x7FFFFFFF, c.n, data, c.L)) << "n=" << c.n;
        QByteArray back = buffer;
        encypher().DecryptByte(back, kKey);
        EXPECT_EQ(back, data) << "n=" << c.n;
        EXPECT_EQ(flags().DecryptFailed, 0);
        // The count covers the whole buffer with header and padding, not the n data bytes.
        EXPECT_EQ(flags().CipherBytesDone, c.L);
    }
}

TEST_F(CipherBuffer, LongBufferMatchesTheBlockReference)
{
    QByteArray data(100003, '\0');
    // The i >> 8 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, byte 256 is
    // 1. Blocks that were swapped or repeated would therefore show.
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + (i >> 8));
    fixRandomWords({0x55, 0x66});
    QByteArray buffer = data;
    encypher().EncryptByte(buffer, kKey);
    const QByteArray plain = plainBuffer(0x55, 0x66, 100003, data, 100016);
    // Each direction is held against the reference, because a round trip alone would also pass if
    // both methods made the same mistake.
    EXPECT_EQ(buffer, cbcEncipherRaw(plain, kKey));
    EXPECT_EQ(cbcDecipherRaw(buffer, kKey), plain);
    encypher().DecryptByte(buffer, kKey);
    EXPECT_EQ(buffer, data);
}

TEST_F(CipherBuffer, RandomWordsVaryTheCipherTextButNotTheData)
{
    const QByteArray data = "the same data, twice over";
    QByteArray a = data, b = data;
    encypher e;
    e.EncryptByte(a, kKey);
    e.EncryptByte(b, kKey);
    // The first block holds nothing but the two random words, so a difference here comes from them
    // alone.
    EXPECT_NE(a.left(8), b.left(8));
    EXPECT_NE(a.right(8), b.right(8)); // the chain carries the difference to the end
    e.DecryptByte(a, kKey);
    e.DecryptByte(b, kKey);
    EXPECT_EQ(a, data);
    EXPECT_EQ(b, data);
    // The system source gives words in 0..2^31-1.
    for (int i = 0; i < 20; ++i) {
        QByteArray x = "x";
        encypher().EncryptByte(x, kKey);
        const QByteArray plain = cbcDecipherRaw(x, kKey);
        // The words are little-endian, so bytes 3 and 7 carry their top bits. Twenty passes look
        // at forty words; a source that used all 32 bits would hardly pass them all.
        EXPECT_EQ(plain[3] & 0x80, 0);
        EXPECT_EQ(plain[7] & 0x80, 0);
    }
}

TEST_F(CipherBuffer, ProgressEventsFollowThePercentRule)
{
    std::vector<int> seen;
    encypher e;
    e.CipherProgress = [&](int percent) { seen.push_back(percent); };
    QByteArray four = "abcd"; // a 16-byte buffer
    e.EncryptByte(four, kKey);
    // Two blocks give three events: 0 at the start, 50 after 8 of 16 bytes, 100 at the end.
    EXPECT_EQ(seen, (std::vector<int>{0, 50, 100}));
    seen.clear();
    e.DecryptByte(four, kKey);
    EXPECT_EQ(seen, (std::vector<int>{0, 50, 100}));

    // A long buffer raises each percent at most once, in order, ending at 100.
    seen.clear();
    QByteArray big(100000, 'q');
    e.EncryptByte(big, kKey);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 100);
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_GT(seen[i], seen[i - 1]);
    // Strictly rising from 0 to 100 with 101 entries means that no percent was skipped.
    EXPECT_EQ(seen.size(), 101u);
}

TEST_F(CipherBuffer, HooksRunOnceWithTheBufferLength)
{
    std::vector<std::int64_t> enc, dec;
    cipher::setEncryptProgressHook([&](std::int64_t L) { enc.push_back(L); });
    cipher::setDecryptProgressHook([&](std::int64_t L) { dec.push_back(L); });
    QByteArray data(1000, 'z');
    encypher e;
    e.EncryptByte(data, kKey);
    e.DecryptByte(data, kKey);
    // 1000 + 12 = 1012 rounds up to 1016. Comparing with a one-element vector checks the number of
    // calls as well as the length.
    EXPECT_EQ(enc, (std::vector<std::int64_t>{1016}));
    EXPECT_EQ(dec, (std::vector<std::int64_t>{1016}));
}

TEST_F(CipherBuffer, SizeDescriptorRule)
{
    // L = 24; the descriptor says n. L - n must lie in 12..19.
    struct Case {
        std::uint32_t n;
        bool ok;
    };
    for (const Case c : {Case{13, false} /* 11 */, Case{4, false} /* 20 */, Case{12, true} /* 12 */,
                         Case{5, true} /* 19 */, Case{0xFFFFFFFB, false} /* negative n */}) {
        flags() = {};
        const QByteArray data = "0123456789AB";
        // The descriptor is forged while the data stays 12 bytes long, so only the length rule
        // decides. With n = 5 the result is cut to "01234".
        QByteArray buffer = cbcEncipherRaw(plainBuffer(7, 9, c.n, data, 24), kKey);
        encypher().DecryptByte(buffer, kKey);
        EXPECT_EQ(flags().DecryptFailed, c.ok ? 0 : 1) << "n=" << c.n;
        EXPECT_EQ(flags().DecryptError, c.ok ? 0 : 1) << "n=" << c.n;
        if (c.ok)
            EXPECT_EQ(buffer, data.left(int(c.n)));
        else
            EXPECT_EQ(buffer.size(), 24); // not cut
    }
}

TEST_F(CipherBuffer, MalformedBuffersFail)
{
    // Not a multiple of 8: the first two blocks are deciphered, the third fails.
    fixRandomWords({1, 2});
    QByteArray good = "abcdefghij"; // 24-byte buffer
    encypher().EncryptByte(good, kKey);
    QByteArray cut = good.left(20);
    encypher().DecryptByte(cut, kKey);
    EXPECT_EQ(flags().DecryptFailed, 1);
    EXPECT_EQ(flags().DecryptError, 1);
    EXPECT_EQ(cut.size(), 20);
    // A failed call leaves the buffer half changed: 16 bytes of plain layout, then the 4 leftover
    // bytes still enciphered. Its content is of no use to a caller once the flags are set.
    EXPECT_EQ(cut.left(16), cbcDecipherRaw(good, kKey).left(16));
    EXPECT_EQ(cut.mid(16), good.mid(16, 4));

    // Empty and shorter than 12 bytes.
    for (const QByteArray& shortOne : {QByteArray(), QByteArray(8, 'x')}) {
        flags() = {};
        QByteArray b = shortOne;
        encypher().DecryptByte(b, kKey);
        EXPECT_EQ(flags().DecryptFailed, 1) << b.size();
        EXPECT_EQ(flags().DecryptError, 1) << b.size();
    }
}

TEST_F(CipherBuffer, DescriptorOfLongBuffersKeepsTheLow32Bits)
{
    struct Case {
        std::uint32_t stored;
        std::int64_t L;
        std::int64_t n;
    };
    // The stored word is read as unsigned and completed from L; -1 means that no length fits. For
    // stored 4 and L = 4294967312, adding 2^32 gives n = 4294967300 and L - n = 12. The -3 case
    // needs its own refusal, since 16 + 3 = 19 would pass the range test.
    const Case cases[] = {
        {3, 16, 3},
        {4, 16, 4},
        {0, 16, 0},
        {5, 16, -1},                                      // L - n = 11
        {0xFFFFFFFD, 16, -1},                             // -3: negative
        {3000000000u, 3000000016LL, 3000000000LL},        // above 2^31
        {4, 4294967312LL, 4294967300LL},                  // above 2^32: 2^32 + 4
        {2147483640u, 2147483656LL, 2147483640LL},
        {2147483641u, 2147483656LL, 2147483641LL},
        {2147483648u, 2147483656LL, -1},                  // L - n = 8
    };
    for (const Case& c : cases)
        EXPECT_EQ(encypher::dataLengthFromDescriptor(c.stored, c.L), c.n) << c.stored << " / " << c.L;
}

TEST_F(CipherBuffer, StringsRoundTripAsTextAndAsHex)
{
    encypher e;
    const QString six = QStringLiteral("Secret");
    const QString hex = e.EncryptString(six, kKey, true);
    // 6 + 12 = 18 rounds up to 24 bytes, at two digits each.
    EXPECT_EQ(hex.size(), 48);
    EXPECT_EQ(hex, hex.toUpper());
    for (QChar c : hex)
        EXPECT_TRUE(QStringLiteral("0123456789ABCDEF").contains(c));
    EXPECT_EQ(e.DecryptString(hex, kKey, true), six);
    EXPECT_EQ(e.DecryptString(hex.toLower(), kKey, true), six);

    // Every byte value survives the text form.
    QString all;
    for (int i = 0; i < 256; ++i)
        all.append(QChar(i));
    const QString text = e.EncryptString(all, kKey, false);
    // One character stands for one byte: 256 + 12 = 268 rounds up to 272.
    EXPECT_EQ(text.size(), 272);
    EXPECT_EQ(e.DecryptString(text, kKey, false), all);
    EXPECT_EQ(flags().DecryptFailed, 0);

    // A failed string decipher sets the flags; the caller does not use the text.
    flags() = {};
    e.DecryptString(QStringLiteral("tooshort"), kKey, false);
    EXPECT_EQ(flags().DecryptFailed, 1);
}

TEST_F(CipherBuffer, HexConversions)
{
    // The literal is split before "A" because a hex escape would otherwise take that letter as a
    // further digit.
    EXPECT_EQ(encypher::ToHex(QString::fromLatin1("\x0A\xFF" "A", 3)), QStringLiteral("0AFF41"));
    struct Case {
        const char* hex;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"0AFF41", QByteArray("\x0A\xFF\x41", 3)},
        {"0aff41", QByteArray("\x0A\xFF\x41", 3)},
        {"4G", QByteArray("\x04", 1)},  // read as far as its digits go
        {"G4", QByteArray("\x00", 1)},  // no leading digit: code 0
        {"414", QByteArray("\x41\x04", 2)}, // a lone last character is read alone
        {"", QByteArray()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cipher::ansiBytes(encypher::FromHex(QString::fromLatin1(c.hex))), c.bytes) << c.hex;
}
