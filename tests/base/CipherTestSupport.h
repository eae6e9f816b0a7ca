#pragma once

#include "base/encypher.h"

#include <QByteArray>
#include <QFile>
#include <gtest/gtest.h>
#include <deque>

namespace cipher_test {

inline QByteArray hexBytes(const char* hex) { return QByteArray::fromHex(hex); }

// A whole (small) test file; empty when it cannot be read.
inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// CBC with a zero initial vector straight over the block operations of a new
// instance: the reference the class's buffer methods are checked against.
inline QByteArray cbcEncipherRaw(QByteArray plain, const QByteArray& key,
                                 cipher::KeyPacking packing = cipher::KeyPacking::System)
{
    cipher::encypher e(packing);
    e.key(key);
    auto* p = reinterpret_cast<unsigned char*>(plain.data());
    std::uint32_t cl = 0, cr = 0;
    for (qsizetype o = 0; o + 8 <= plain.size(); o += 8) {
        std::uint32_t l = cipher::encypher::ReadBlockWord(p + o) ^ cl;
        std::uint32_t r = cipher::encypher::ReadBlockWord(p + o + 4) ^ cr;
        e.EncipherBlock(l, r);
        cipher::encypher::WriteBlockWord(l, p + o);
        cipher::encypher::WriteBlockWord(r, p + o + 4);
        cl = l;
        cr = r;
    }
    return plain;
}

inline QByteArray cbcDecipherRaw(QByteArray data, const QByteArray& key)
{
    cipher::encypher e;
    e.key(key);
    auto* p = reinterpret_cast<unsigned char*>(data.data());
    std::uint32_t cl = 0, cr = 0;
    for (qsizetype o = 0; o + 8 <= data.size(); o += 8) {
        const std::uint32_t l0 = cipher::encypher::ReadBlockWord(p + o);
        const std::uint32_t r0 = cipher::encypher::ReadBlockWord(p + o + 4);
        std::uint32_t l = l0, r = r0;
        e.DecipherBlock(l, r);
        cipher::encypher::WriteBlockWord(l ^ cl, p + o);
        cipher::encypher::WriteBlockWord(r ^ cr, p + o + 4);
        cl = l0;
        cr = r0;
    }
    return data;
}

// A plain cipher buffer with chosen header words and descriptor.
inline QByteArray plainBuffer(std::uint32_t word1, std::uint32_t word2, std::uint32_t descriptor,
                              const QByteArray& data, qsizetype totalLength)
{
    QByteArray b;
    for (std::uint32_t w : {word1, word2, descriptor})
        for (int i = 0; i < 4; ++i)
            b.append(char((w >> (8 * i)) & 0xFF));
    b += data;
    b.append(QByteArray(totalLength - b.size(), '\0'));
    return b;
}

// Resets the process-wide cipher state around every test.
class CipherTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        cipher::flags() = cipher::CipherFlags{};
        cipher::setRandomWordSource({});
        cipher::setYieldHook({});
        cipher::setEncryptProgressHook({});
        cipher::setDecryptProgressHook({});
    }
    // The random words come from a queue (then 0).
    void fixRandomWords(std::deque<std::uint32_t> words)
    {
        m_words = std::move(words);
        cipher::setRandomWordSource([this] {
            if (m_words.empty())
                return std::uint32_t(0);
            const std::uint32_t w = m_words.front();
            m_words.pop_front();
            return w;
        });
    }

private:
    std::deque<std::uint32_t> m_words;
};

} // namespace cipher_test
