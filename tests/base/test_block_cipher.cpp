/*
 * Checks the block operations, key packing and key schedule of encypher against published results
 * and against each other. Most tests key an instance, run a block through encipherEcb and compare
 * the output, often of an all-zero block, which serves as a fingerprint of the schedule. Since
 * keying builds on the schedule an instance already has, tests that compare keys start from new
 * instances. The random word source is process-wide, so the test that sets it also clears it.
 */
#include "CipherTestSupport.h"

#include <QRandomGenerator>

using cipher::encypher;
using cipher::KeyPacking;
using cipher_test::hexBytes;

namespace {

// All three fields are hex text. The cipher field is compared as text with upper-case output, so
// new entries must be written in upper case.
struct Vector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// The published Blowfish test vectors (8-byte keys, ECB).
const Vector kPublished[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
};

// Works on a copy, so the caller's block stays as it was. The block needs at least 8 bytes, of
// which only the first 8 are enciphered, and the instance must already be keyed.
QByteArray encipherEcb(encypher& e, const QByteArray& block)
{
    QByteArray out = block;
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    std::uint32_t l = encypher::ReadBlockWord(p), r = encypher::ReadBlockWord(p + 4);
    e.EncipherBlock(l, r);
    encypher::WriteBlockWord(l, p);
    encypher::WriteBlockWord(r, p + 4);
    return out;
}

} // namespace

TEST(BlockCipher, PublishedVectorsHoldWithStandardPacking)
{
    for (const Vector& v : kPublished) {
        // A new instance for each vector, so that no earlier key shapes the schedule.
        encypher e(KeyPacking::Standard);
        e.key(hexBytes(v.key));
        const QByteArray c = encipherEcb(e, hexBytes(v.plain));
        EXPECT_EQ(c.toHex().toUpper(), QByteArray(v.cipher)) << "key " << v.key;
        // and back
        auto* p = reinterpret_cast<const unsigned char*>(c.constData());
        std::uint32_t l = encypher::ReadBlockWord(p), r = encypher::ReadBlockWord(p + 4);
        e.DecipherBlock(l, r);
        // QByteArray::number drops leading zeros, so each half is padded: 0x01A1D6D0 comes out as
        // 1a1d6d0 and becomes 01a1d6d0.
        EXPECT_EQ(QByteArray::number(l, 16).rightJustified(8, '0') + QByteArray::number(r, 16).rightJustified(8, '0'),
                  QByteArray(v.plain).toLower());
    }
    // A 26-byte key: the key bytes are taken in a cycle over their own length.
    encypher e(KeyPacking::Standard);
    // The schedule takes 18 words, or 72 bytes: the alphabet twice, then its first 20 letters.
    e.key("abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(encipherEcb(e, "BLOWFISH").toHex().toUpper(), QByteArray("324ED0FEF413A203"));
}

TEST(BlockCipher, PublishedCbcChainHoldsOverTheBlockOperations)
{
    // The published CBC vector (16-byte key, initial vector FEDCBA9876543210).
    encypher e(KeyPacking::Standard);
    e.key(hexBytes("0123456789ABCDEFF0E1D2C3B4A59687"));
    QByteArray data("7654321 Now is the time for ");
    // The text has 28 bytes; four zeros make it 32, or four whole blocks. The loop below has no
    // check for a partial block.
    data.append(QByteArray(4, '\0'));
    auto* p = reinterpret_cast<unsigned char*>(data.data());
    std::uint32_t cl = 0xFEDCBA98, cr = 0x76543210;
    for (int o = 0; o < data.size(); o += 8) {
        std::uint32_t l = encypher::ReadBlockWord(p + o) ^ cl, r = encypher::ReadBlockWord(p + o + 4) ^ cr;
        e.EncipherBlock(l, r);
        encypher::WriteBlockWord(l, p + o);
        encypher::WriteBlockWord(r, p + o + 4);
        // Each cipher block is mixed into the next plain block, so a wrong block spoils those
        // after it.
        cl = l;
        cr = r;
    }
    EXPECT_EQ(data.toHex().toUpper(),
              QByteArray("6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC"));
}

TEST(BlockCipher, BufferWithStandardPackingIsStandardBlowfishCbcWithZeroVector)
{
    // The buffer methods add nothing to CBC: with standard packing the output
    // is what any Blowfish-CBC gives for the same plain buffer (reference
    // bytes from OpenSSL's bf-cbc with a zero initial vector).
    std::deque<std::uint32_t> words{0x01020304, 0x0A0B0C0D};
    // The queue holds just two words and the lambda does not check for an empty one, so a third
    // draw would be undefined behaviour.
    cipher::setRandomWordSource([&] {
        const auto w = words.front();
        words.pop_front();
        return w;
    });
    encypher e(KeyPacking::Standard);
    QByteArray data("7654321 Now is the time for ");
    e.EncryptByte(data, hexBytes("0123456789ABCDEFF0E1D2C3B4A59687"));
    // The source refers to the local queue and must be gone before that queue is destroyed.
    cipher::setRandomWordSource({});
    // The result is 40 bytes: the 28 of text and 12 more, the size of two header words and a
    // descriptor.
    EXPECT_EQ(data.toHex().toUpper(), QByteArray("8393A8EB43B5C95C3D6B45F9436BB6B7934DCDB4C17F3A04FC2FE191DBA1A24F"
                                                 "AD17BE44533B1E6B"));
}

TEST(BlockCipher, SystemKeyPackingTable)
{
    struct Case {
        QByteArray key;
        std::uint32_t w0, w1, w2;
    };
    // Within a word each byte is ORed with those before it, and the next word starts afresh. For
    // "abcd" that is 61, 61|62 = 63, 63|63 = 63, 63|64 = 67. For "abc" the second word starts at
    // the key's second byte, giving 62636363.
    const Case cases[] = {
        {"A", 0x41414141, 0x41414141, 0x41414141},            // one character: its byte four times
        {"abcd", 0x61636367, 0x61636367, 0x61636367},         // c0, c0|c1, c0|c1|c2, c0|..|c3
        {QByteArray("\x01\x02\x04\x08", 4), 0x0103070F, 0x0103070F, 0x0103070F},
        {"abc", 0x61636363, 0x62636363, 0x63636363},          // the cycle runs across words
        {QByteArray("\x80\x01", 2), 0x80818181, 0x80818181, 0x80818181},
        {QByteArray("\x00\xFF", 2), 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF},
    };
    for (const Case& c : cases) {
        const auto w = encypher::packKeyWords(c.key, KeyPacking::System);
        EXPECT_EQ(w[0], c.w0) << c.key.toHex().constData();
        EXPECT_EQ(w[1], c.w1) << c.key.toHex().constData();
        EXPECT_EQ(w[2], c.w2) << c.key.toHex().constData();
        // The pattern repeats with the key's cycle through all 18 words.
        const int period = c.key.size() % 4 == 0 ? 1 : int(c.key.size());
        for (int i = period; i < 18; ++i)
            EXPECT_EQ(w[i], w[i - period]) << c.key.toHex().constData() << " word " << i;
    }
    EXPECT_EQ(encypher::packKeyWords("abcd", KeyPacking::Standard)[0], 0x61626364u);
    // Same key, other packing: the variant's output is its own.
    encypher sys, std_(KeyPacking::Standard);
    sys.key("abcd");
    std_.key("abcd");
    EXPECT_NE(encipherEcb(sys, QByteArray(8, '\0')), encipherEcb(std_, QByteArray(8, '\0')));
}

TEST(BlockCipher, DecipherInvertsEncipherForRandomBlocksAndKeys)
{
    // The fixed seed makes a failure repeatable.
    QRandomGenerator rng(12345);
    for (int k = 0; k < 20; ++k) {
        // Lengths run from 1 to 100, so some keys may pass the 72 bytes that count.
        QByteArray key(1 + int(rng.bounded(100)), '\0');
        for (auto& c : key)
            c = char(rng.bounded(256));
        encypher e;
        e.key(key);
        for (int b = 0; b < 50; ++b) {
            const std::uint32_t l0 = rng.generate(), r0 = rng.generate();
            std::uint32_t l = l0, r = r0;
            e.EncipherBlock(l, r);
            // Without this check, two operations that both did nothing would pass the round trip.
            EXPECT_FALSE(l == l0 && r == r0);
            e.DecipherBlock(l, r);
            EXPECT_EQ(l, l0);
            EXPECT_EQ(r, r0);
        }
    }
}

TEST(BlockCipher, OnlyTheFirst72KeyBytesCount)
{
    const QByteArray base(72, 'k');
    auto zeroBlock = [](const QByteArray& key) {
        encypher e;
        e.key(key);
        return encipherEcb(e, QByteArray(8, '\0'));
    };
    EXPECT_EQ(zeroBlock(base + "tail one"), zeroBlock(base + "other tail, longer"));
    QByteArray changed71 = base;
    // Index 71 is the last byte that counts, so this pins the limit from below.
    changed71[71] = 'x';
    EXPECT_NE(zeroBlock(base + "tail"), zeroBlock(changed71 + "tail"));
}

TEST(BlockCipher, KeysBuildOnTheScheduleTheInstanceHas)
{
    // Takes the instance by reference, because its keying history is what is tested.
    auto zeroBlock = [](encypher& e) { return encipherEcb(e, QByteArray(8, '\0')); };
    encypher fresh;
    fresh.key("key A");
    const QByteArray a = zeroBlock(fresh);

    encypher twice;
    twice.key("key A");
    twice.key("key A"); // the same text again changes nothing
    EXPECT_EQ(zeroBlock(twice), a);

    encypher aba;
    aba.key("key A");
    aba.key("key B");
    aba.key("key A"); // scheduled again on top of B
    EXPECT_NE(zeroBlock(aba), a);

    // Two 72-byte-equal keys on one instance are still two keys.
    const QByteArray base(72, 'z');
    encypher one, two;
    one.key(base + "1");
    two.key(base + "1");
    // Both keys agree in their first 72 bytes, yet the second is scheduled on top of the first.
    // The test for a repeated key must therefore look at the whole text.
    two.key(base + "2");
    EXPECT_NE(zeroBlock(one), zeroBlock(two));

    // An empty key leaves a schedule alone.
    encypher withEmpty;
    withEmpty.key("key A");
    withEmpty.key(QByteArray());
    EXPECT_EQ(zeroBlock(withEmpty), a);
}

TEST(BlockCipher, WordArithmeticAndByteOrder)
{
    EXPECT_EQ(encypher::UnsignedAdd(0xFFFFFFFFu, 1), 0u);
    EXPECT_EQ(encypher::UnsignedAdd(0x80000000u, 0x80000000u), 0u);
    // The sum is 0x1FFFFFFFE, and the carry out of 32 bits is dropped.
    EXPECT_EQ(encypher::UnsignedAdd(0xFFFFFFFFu, 0xFFFFFFFFu), 0xFFFFFFFEu);
    const unsigned char bytes[4] = {0x01, 0x02, 0x03, 0x04};
    // The first byte in memory is the highest of the word, whatever the machine's own byte order.
    EXPECT_EQ(encypher::ReadBlockWord(bytes), 0x01020304u);
    unsigned char back[4] = {};
    encypher::WriteBlockWord(0x01020304u, back);
    EXPECT_EQ(0, memcmp(back, bytes, 4));
}
