/*
 * Enciphers and deciphers byte arrays, strings and files with Blowfish in cipher block chaining. A
 * framed buffer is a 12-byte header (two random words, then the data's length), the data, and
 * zeros up to a whole block. The key schedule lives in the object and must be set before data goes
 * through. The buffer and file methods frame or unframe the data and pass it to runBlocks, which
 * carries the chain from call to call in a LoopState and breaks the work up for progress and
 * window events. Failures are told through flags, and for files also through return values and
 * stored reasons. Hooks and the random source are shared by the whole process, and a detached
 * object bypasses the window-related ones.
 */
#include "base/encypher.h"

#include "base/BlowfishTables.h"
#include "platform/ListedFile.h"
#include "platform/SafeFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include <sys/stat.h>
#include <unistd.h>

namespace cipher {

namespace {

// Files stream through a buffer of this size (a multiple of the yield step).
constexpr std::int64_t kChunkBytes = 1 << 18;
// Window events run at every multiple of this offset.
constexpr std::int64_t kYieldBytes = 1 << 16;
// Bytes ahead of the data in a buffer: two random words and the length.
constexpr std::int64_t kHeaderBytes = 12;

// Why a file's buffer is malformed.
constexpr const char* kLengthMalformed = "its length is not that of an enciphered file";
constexpr const char* kDescriptorMalformed = "its size descriptor does not fit its length";
constexpr const char* kPaddingMalformed = "its last block is damaged: it does not end as the format writes it";

// The hook lives inside the function so that it is built on first use, whatever order static
// objects are initialised in. The other accessors below do the same.
BufferLengthHook& encryptHook()
{
    static BufferLengthHook hook;
    return hook;
}

BufferLengthHook& decryptHook()
{
    static BufferLengthHook hook;
    return hook;
}

std::function<void()>& yieldHook()
{
    static std::function<void()> hook;
    return hook;
}

// Replaces the system generator when set. It is read without a lock by whichever thread enciphers,
// so it has to be in place before worker threads start.
std::function<std::uint32_t()>& randomSource()
{
    static std::function<std::uint32_t()> source;
    return source;
}

// A yield hook takes the place of Qt's event processing altogether. With neither a hook nor an
// application object nothing happens, so the cipher also runs in a program without an event loop.
void yieldToEvents()
{
    if (yieldHook()) {
        yieldHook()();
        return;
    }
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

// Gives 31 random bits, 0 to 2147483647, from either source: the mask cuts a replaced source down
// to the range that bounded() gives.
std::uint32_t randomWord()
{
    if (randomSource())
        return randomSource()() & 0x7FFFFFFFu;
    return QRandomGenerator::system()->bounded(2147483648u);
}

// Header words are stored low byte first, while the cipher reads its blocks high byte first
// (loadBE32). The two orders are part of the format and must not be mixed up.
void storeLE32(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

std::uint32_t loadLE32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// The copy through memcpy allows any alignment of p. The swap is unconditional, so this gives the
// right word on a little-endian processor only.
inline std::uint32_t loadBE32(const unsigned char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}

inline void storeBE32(unsigned char* p, std::uint32_t v)
{
    v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

// The round function over the four S-boxes.
#define CV_F(S, x) \
    ((((S)[0][(x) >> 24] + (S)[1][((x) >> 16) & 0xFF]) ^ (S)[2][((x) >> 8) & 0xFF]) + (S)[3][(x) & 0xFF])

// Sixteen rounds, two per pass, with the halves trading roles instead of being swapped. That is
// why the result crosses over at the end: left comes from R and right from L.
inline __attribute__((always_inline)) void encipherWords(const std::uint32_t* P, const std::uint32_t (*S)[256],
                                                         std::uint32_t& left, std::uint32_t& right)
{
    std::uint32_t L = left, R = right;
    for (int i = 0; i < 16; i += 2) {
        L ^= P[i];
        R ^= CV_F(S, L) ^ P[i + 1];
        L ^= CV_F(S, R);
    }
    left = R ^ P[17];
    right = L ^ P[16];
}

// Undoes encipherWords step by step: it first takes off P[16] and P[17] from the crossed halves,
// then runs the pairs of rounds from 14 down to 0.
inline __attribute__((always_inline)) void decipherWords(const std::uint32_t* P, const std::uint32_t (*S)[256],
                                                         std::uint32_t& left, std::uint32_t& right)
{
    std::uint32_t L = right ^ P[16];
    std::uint32_t R = left ^ P[17];
    for (int i = 14; i >= 0; i -= 2) {
        L ^= CV_F(S, R);
        R ^= P[i + 1] ^ CV_F(S, L);
        L ^= P[i];
    }
    left = L;
    right = R;
}

// Reads exactly `want` bytes; false on an error or an early end.
bool readFully(QFile& in, unsigned char* p, std::int64_t want)
{
    // A read may return fewer bytes than asked for without being at the end, so it is repeated
    // until all are in. The end of the file counts as failure here, and in.error() lets the caller
    // tell it from a read error.
    while (want > 0) {
        const qint64 got = in.read(reinterpret_cast<char*>(p), want);
        if (got <= 0)
            return false;
        p += got;
        want -= got;
    }
    return true;
}

// False for an empty path and for a folder, so neither gets as far as being opened.
bool fileExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// Anything at the path blocks it, a folder included, not just a regular file. The file methods ask
// both before the work and again before the commit, since something may appear there meanwhile.
bool outputBlocked(const QString& OutFile, bool Overwrite)
{
    return !Overwrite && QFileInfo::exists(OutFile);
}

} // namespace

CipherFlags& flags()
{
    static CipherFlags f;
    return f;
}

void setEncryptProgressHook(BufferLengthHook hook) { encryptHook() = std::move(hook); }
void setDecryptProgressHook(BufferLengthHook hook) { decryptHook() = std::move(hook); }
void setYieldHook(std::function<void()> hook) { yieldHook() = std::move(hook); }
void setRandomWordSource(std::function<std::uint32_t()> source) { randomSource() = std::move(source); }

// Latin-1 maps each byte 0 to 255 to the character of the same code, so cipher bytes survive the
// way through a QString and back. Characters above U+00FF have no byte of their own and are lost
// here.
QByteArray ansiBytes(const QString& text) { return text.toLatin1(); }
QString ansiText(const QByteArray& bytes) { return QString::fromLatin1(bytes); }

// What one buffer's run carries between calls of runBlocks. It sits on the caller's stack, so a
// call made from within window events has a chain and progress of its own.
struct encypher::LoopState {
    std::int64_t L = 0;
    // The chain starts at zero in both directions. The random words that fill the first block are
    // what make two encipherings of the same data differ.
    std::uint32_t chainL = 0;
    std::uint32_t chainR = 0;
    std::int64_t next = 0;  // offset from which the next progress event is due
    int lastPercent = -1;   // last percent raised
};

// Starts from the cipher's fixed initial tables: the first 18 words are the P-array, the next 1024
// the four S-boxes. key() mixes the key into these.
encypher::encypher(KeyPacking packing)
    : m_packing(packing)
{
    std::memcpy(m_p, kPiWords, sizeof m_p);
    std::memcpy(m_s, kPiWords + 18, sizeof m_s);
}

std::uint32_t encypher::RoundFunction(std::uint32_t x) const
{
    return CV_F(m_s, x);
}

void encypher::EncipherBlock(std::uint32_t& left, std::uint32_t& right) const
{
    encipherWords(m_p, m_s, left, right);
}

void encypher::DecipherBlock(std::uint32_t& left, std::uint32_t& right) const
{
    decipherWords(m_p, m_s, left, right);
}

std::uint32_t encypher::ReadBlockWord(const unsigned char* bytes) { return loadBE32(bytes); }
void encypher::WriteBlockWord(std::uint32_t word, unsigned char* bytes) { storeBE32(bytes, word); }

// Fills 18 words with the key's bytes, starting over at the first byte when they run out: with
// plain packing "ABC" gives 0x41424341, then 0x42434142. Only the first 72 bytes of a longer key
// have an effect.
std::array<std::uint32_t, 18> encypher::packKeyWords(const QByteArray& keyBytes, KeyPacking packing)
{
    std::array<std::uint32_t, 18> words{};
    const int n = int(keyBytes.size());
    // Without this the loop below would read byte 0 of an empty array.
    if (n == 0)
        return words;
    int cursor = 0;
    for (auto& word : words) {
        std::uint32_t d = 0;
        for (int k = 0; k < 4; ++k) {
            const std::uint32_t c = static_cast<unsigned char>(keyBytes[cursor]);
            if (++cursor == n)
                cursor = 0;
            // The low byte is also merged with the incoming one. "ABCD" becomes 0x41, 0x4143,
            // 0x414343 and finally 0x41434347, where the other packing gives 0x41424344. Data
            // enciphered with one packing needs the same packing to be read.
            if (packing == KeyPacking::System)
                d = (d << 8) | (d & 0xFF) | c; // the low byte survives the shift
            else
                d = (d << 8) | c;
        }
        word = d;
    }
    return words;
}

// Setting the same key again costs nothing, which matters as callers pass the key with every
// buffer. A different key is mixed into the schedule as it stands, not into the initial tables, so
// the result depends on the keys set on this object before.
void encypher::key(const QByteArray& New_Value)
{
    // An empty key never replaces a schedule: no caller sets one, and an empty
    // cycle of key bytes has no meaning.
    if (New_Value.isEmpty() || New_Value == m_keyText)
        return;
    m_keyText = New_Value;
    const auto words = packKeyWords(New_Value, m_packing);
    for (int i = 0; i < 18; ++i)
        m_p[i] ^= words[i];
    // Each output is the next input, and the tables being replaced are already used for the
    // following step. The order, P-array first and then the boxes one by one, is therefore part of
    // the result.
    std::uint32_t L = 0, R = 0;
    for (int i = 0; i < 18; i += 2) {
        encipherWords(m_p, m_s, L, R);
        m_p[i] = L;
        m_p[i + 1] = R;
    }
    for (int box = 0; box < 4; ++box) {
        for (int entry = 0; entry < 256; entry += 2) {
            encipherWords(m_p, m_s, L, R);
            m_s[box][entry] = L;
            m_s[box][entry + 1] = R;
        }
    }
}

// An empty key means "go on with the schedule the object has", so a caller can set the key once
// and leave it out afterwards.
void encypher::setKeyIfGiven(const QByteArray& keyBytes)
{
    if (!keyBytes.isEmpty())
        key(keyBytes);
}

// Works in place and leaves the last cipher block in the chain, so a buffer can be handed over in
// pieces with the same result as in one. The length must be a multiple of 8: the loop takes whole
// blocks and would run past the end otherwise.
void encypher::cbcEncipher(unsigned char* p, std::int64_t bytes, std::uint32_t& chainL, std::uint32_t& chainR) const
{
    // The chain makes every block wait for the one before: the rounds are
    // written out, the P-array is held in locals, and each round combines
    // the P word first so that only one exclusive-or follows the S-box sum
    // on the critical path.
    std::uint32_t P[18];
    std::memcpy(P, m_p, sizeof P);
    const std::uint32_t(*S)[256] = m_s;
    std::uint32_t cl = chainL, cr = chainR;
    for (unsigned char* end = p + bytes; p < end; p += 8) {
        std::uint32_t L = loadBE32(p) ^ cl ^ P[0];
        std::uint32_t R = loadBE32(p + 4) ^ cr;
        R = (R ^ P[1]) ^ CV_F(S, L);
        L = (L ^ P[2]) ^ CV_F(S, R);
        R = (R ^ P[3]) ^ CV_F(S, L);
        L = (L ^ P[4]) ^ CV_F(S, R);
        R = (R ^ P[5]) ^ CV_F(S, L);
        L = (L ^ P[6]) ^ CV_F(S, R);
        R = (R ^ P[7]) ^ CV_F(S, L);
        L = (L ^ P[8]) ^ CV_F(S, R);
        R = (R ^ P[9]) ^ CV_F(S, L);
        L = (L ^ P[10]) ^ CV_F(S, R);
        R = (R ^ P[11]) ^ CV_F(S, L);
        L = (L ^ P[12]) ^ CV_F(S, R);
        R = (R ^ P[13]) ^ CV_F(S, L);
        L = (L ^ P[14]) ^ CV_F(S, R);
        R = (R ^ P[15]) ^ CV_F(S, L);
        L = (L ^ P[16]) ^ CV_F(S, R);
        // The halves cross over as in encipherWords, and the finished cipher block becomes the
        // chain for the next one.
        cl = R ^ P[17];
        cr = L;
        storeBE32(p, cl);
        storeBE32(p + 4, cr);
    }
    chainL = cl;
    chainR = cr;
}

// In place, whole blocks only, and resumable through the chain like cbcEncipher.
void encypher::cbcDecipher(unsigned char* p, std::int64_t bytes, std::uint32_t& chainL, std::uint32_t& chainR) const
{
    // Deciphering a block needs only cipher text, so four blocks go through
    // the rounds side by side and the processor overlaps their table loads.
    std::uint32_t P[18];
    std::memcpy(P, m_p, sizeof P);
    const std::uint32_t(*S)[256] = m_s;
    std::uint32_t cl = chainL, cr = chainR;
    unsigned char* const end = p + bytes;
    for (; end - p >= 32; p += 32) {
        // The cipher words are kept because the results overwrite them in the buffer, and blocks 1
        // to 3 are still to be combined with the cipher block before them.
        std::uint32_t c[8];
        for (int k = 0; k < 8; ++k)
            c[k] = loadBE32(p + 4 * k);
        std::uint32_t L0 = c[1] ^ P[16], R0 = c[0] ^ P[17];
        std::uint32_t L1 = c[3] ^ P[16], R1 = c[2] ^ P[17];
        std::uint32_t L2 = c[5] ^ P[16], R2 = c[4] ^ P[17];
        std::uint32_t L3 = c[7] ^ P[16], R3 = c[6] ^ P[17];
        for (int i = 14; i >= 0; i -= 2) {
            L0 ^= CV_F(S, R0); L1 ^= CV_F(S, R1); L2 ^= CV_F(S, R2); L3 ^= CV_F(S, R3);
            R0 = (R0 ^ P[i + 1]) ^ CV_F(S, L0);
            R1 = (R1 ^ P[i + 1]) ^ CV_F(S, L1);
            R2 = (R2 ^ P[i + 1]) ^ CV_F(S, L2);
            R3 = (R3 ^ P[i + 1]) ^ CV_F(S, L3);
            L0 ^= P[i]; L1 ^= P[i]; L2 ^= P[i]; L3 ^= P[i];
        }
        storeBE32(p, L0 ^ cl);
        storeBE32(p + 4, R0 ^ cr);
        storeBE32(p + 8, L1 ^ c[0]);
        storeBE32(p + 12, R1 ^ c[1]);
        storeBE32(p + 16, L2 ^ c[2]);
        storeBE32(p + 20, R2 ^ c[3]);
        storeBE32(p + 24, L3 ^ c[4]);
        storeBE32(p + 28, R3 ^ c[5]);
        // The fourth cipher block is the chain for what follows, be it the next four blocks, the
        // rest below or the next call.
        cl = c[6];
        cr = c[7];
    }
    // The one to three blocks left over, or a short call such as checkFrame's single block.
    for (; p < end; p += 8) {
        const std::uint32_t cipherL = loadBE32(p);
        const std::uint32_t cipherR = loadBE32(p + 4);
        std::uint32_t L = cipherL, R = cipherR;
        decipherWords(P, S, L, R);
        storeBE32(p, L ^ cl);
        storeBE32(p + 4, R ^ cr);
        cl = cipherL;
        cr = cipherR;
    }
    chainL = cl;
    chainR = cr;
}

// Runs the bytes at p, which lie at offset o of the whole buffer, and stops at multiples of 64 KiB
// for reportOffset and after blocks where a percent is due. Both o and bytes must be multiples of
// 8. Chunks of 256 KiB start on a yield step, so splitting a file into them changes neither its
// events nor its cipher text.
void encypher::runBlocks(LoopState& state, unsigned char* p, std::int64_t o, std::int64_t bytes, bool encipher)
{
    const std::int64_t end = o + bytes;
    auto process = [&](std::int64_t count) {
        if (encipher)
            cbcEncipher(p, count, state.chainL, state.chainR);
        else
            cbcDecipher(p, count, state.chainL, state.chainR);
        p += count;
        o += count;
    };
    while (o < end) {
        if (o % kYieldBytes == 0)
            reportOffset(o);
        const std::int64_t stop = std::min(end, (o / kYieldBytes + 1) * kYieldBytes);
        // The first block at or after the offset where the next event is due.
        const std::int64_t due = state.next <= o ? o : (state.next + 7) / 8 * 8;
        if (due < stop) {
            // Goes through the due block itself, then raises the event. Both due and stop are
            // multiples of 8, so due + 8 never passes stop.
            process(due + 8 - o);
            const int percent = int(due * 100 / state.L);
            // The offset from which the next whole percent counts. With L = 100000 the event at 0
            // gives 1001, so the next comes with the block at 1008 and says 1. With L = 800 it
            // gives 9, the next block is at 16 and says 2: small buffers skip percents.
            state.next = ((percent + 1) * state.L + 50) / 100 + 1;
            state.lastPercent = percent;
            if (CipherProgress)
                CipherProgress(percent);
        } else {
            process(stop - o);
        }
    }
}

// From here on the object runs no window events and calls none of the process-wide length hooks;
// offsets go to the given progress hook. The stop hook is asked between chunks of a file only, as
// EncryptByte and DecryptByte never look at it.
void encypher::detach(Detached detached)
{
    m_detached = true;
    m_detachedHooks = std::move(detached);
}

// Without detachment, window events run in the middle of a buffer. Code reached from there must
// not set another key on this object, as the rest of the buffer would go through the changed
// schedule.
void encypher::reportOffset(std::int64_t offset)
{
    ownFlags().CipherBytesDone = offset;
    if (!m_detached)
        yieldToEvents();
    else if (m_detachedHooks.progress)
        m_detachedHooks.progress(offset);
}

bool encypher::stopped() const
{
    return m_detached && m_detachedHooks.stop && m_detachedHooks.stop();
}

// Called only once the work has succeeded. The events in runBlocks are worked out from offsets
// below L and so end at 99 at most; the 100 comes from here.
void encypher::finishProgress(LoopState& state)
{
    ownFlags().CipherBytesDone = state.L;
    if (m_detached && m_detachedHooks.progress)
        m_detachedHooks.progress(state.L);
    if (state.lastPercent != 100) {
        state.lastPercent = 100;
        if (CipherProgress)
            CipherProgress(100);
    }
}

// Writes the 12 bytes ahead of the data. The random words fill the first cipher block exactly, and
// the length opens the second, which is where checkFrame looks for it.
void encypher::fillHeader(unsigned char* header, std::int64_t n) const
{
    const std::uint32_t word1 = randomWord();
    const std::uint32_t word2 = randomWord();
    storeLE32(header, word1);
    storeLE32(header + 4, word2);
    storeLE32(header + 8, static_cast<std::uint32_t>(n)); // the low 32 bits (see the header)
}

// Recovers the data length from its low 32 bits and the buffer length. At most 7 bytes of padding
// follow the 12 of the header, so n lies from L - 19 to L - 12; for L = 24 that is 5 to 12. Gives
// -1 when the stored word fits none of these, which is also how a wrong key usually shows.
std::int64_t encypher::dataLengthFromDescriptor(std::uint32_t stored, std::int64_t L)
{
    const std::int64_t low = std::max<std::int64_t>(0, L - 19);
    const std::int64_t high = L - kHeaderBytes;
    if (high < low)
        return -1;
    // The unsigned difference wraps, which restores the high bits. For n = 4294967301 the word
    // holds 5, L is 4294967320 and low is n itself, so step is 0. A stored word just below the
    // range wraps to a huge step and fails the check against high.
    const std::uint32_t step = stored - static_cast<std::uint32_t>(low);
    const std::int64_t n = low + step;
    return n <= high ? n : -1;
}

void encypher::EncryptByte(QByteArray& byteArray, const QByteArray& keyBytes)
{
    try {
        setKeyIfGiven(keyBytes);
        const std::int64_t n = byteArray.size();
        LoopState state;
        state.L = bufferLength(n);
        byteArray.resize(state.L);
        auto* p = reinterpret_cast<unsigned char*>(byteArray.data());
        // The data moves up before the header is written, or the header would overwrite its first
        // 12 bytes. The ranges overlap, hence memmove. Five bytes of data end at 17, and 7 zeros
        // fill the buffer up to 24.
        std::memmove(p + kHeaderBytes, p, size_t(n));
        std::memset(p + kHeaderBytes + n, 0, size_t(state.L - kHeaderBytes - n));
        fillHeader(p, n);
        if (encryptHook() && !m_detached)
            encryptHook()(state.L);
        runBlocks(state, p, 0, state.L, true);
        finishProgress(state);
    } catch (const std::bad_alloc&) {
        ownFlags().EncryptFailed = 1;
    }
}

// Replaces the buffer by its data, or raises both flags. After a failure the array is not put
// back: it keeps its full length with its whole blocks deciphered. The padding is not looked at
// here, unlike in DecryptFileTo.
void encypher::DecryptByte(QByteArray& byteArray, const QByteArray& keyBytes)
{
    auto fail = [this] {
        ownFlags().DecryptFailed = 1;
        ownFlags().DecryptError = 1;
    };
    try {
        setKeyIfGiven(keyBytes);
        LoopState state;
        state.L = byteArray.size();
        if (decryptHook() && !m_detached)
            decryptHook()(state.L);
        auto* p = reinterpret_cast<unsigned char*>(byteArray.data());
        const std::int64_t whole = state.L / 8 * 8;
        runBlocks(state, p, 0, whole, false);
        if (whole != state.L) {
            // The last block is incomplete: the blocks done stay deciphered.
            ownFlags().CipherBytesDone = whole;
            fail();
            return;
        }
        // Zero or eight bytes are whole blocks but hold no complete header, so the descriptor at
        // offset 8 could not be read.
        if (state.L < kHeaderBytes) {
            fail();
            return;
        }
        const std::int64_t n = dataLengthFromDescriptor(loadLE32(p + 8), state.L);
        if (n < 0) {
            fail(); // "Incorrect size descriptor in decryption"
            return;
        }
        std::memmove(p, p + kHeaderBytes, size_t(n));
        byteArray.resize(n);
        finishProgress(state);
    } catch (const std::bad_alloc&) {
        fail();
    }
}

// The cipher text comes back as Latin-1 characters, one per byte, or as two hex digits each.
// Failure shows in the flags only.
QString encypher::EncryptString(const QString& Text, const QByteArray& keyBytes, bool OutputInHex)
{
    QByteArray bytes = ansiBytes(Text);
    EncryptByte(bytes, keyBytes);
    const QString result = ansiText(bytes);
    return OutputInHex ? ToHex(result) : result;
}

// The inverse of EncryptString, given the same hex choice. After a failure the text is whatever
// DecryptByte left in the buffer, so the flags have to be looked at before it is used.
QString encypher::DecryptString(const QString& Text, const QByteArray& keyBytes, bool IsTextInHex)
{
    QByteArray bytes = ansiBytes(IsTextInHex ? FromHex(Text) : Text);
    DecryptByte(bytes, keyBytes);
    return ansiText(bytes);
}

QString encypher::ToHex(const QString& text)
{
    return ansiText(ansiBytes(text).toHex().toUpper());
}

// Never fails: each pair of characters gives one byte, whatever it holds. A bad first digit gives
// 0, a bad or absent second one leaves the first digit's value alone: "414" gives 0x41 and 0x04,
// "4G" gives 0x04, "G1" gives 0.
QString encypher::FromHex(const QString& hex)
{
    auto digit = [](QChar c) -> int {
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9')
            return u - '0';
        if (u >= 'a' && u <= 'f')
            return u - 'a' + 10;
        if (u >= 'A' && u <= 'F')
            return u - 'A' + 10;
        return -1;
    };
    QByteArray out;
    out.reserve(hex.size() / 2 + 1);
    for (qsizetype i = 0; i < hex.size(); i += 2) {
        const int a = digit(hex[i]);
        int code = 0;
        if (a >= 0) {
            code = a;
            const int b = i + 1 < hex.size() ? digit(hex[i + 1]) : -1;
            if (b >= 0)
                code = a * 16 + b;
        }
        out.append(char(code));
    }
    return ansiText(out);
}

bool encypher::EncryptFile(const QString& InFile, const QString& OutFile, bool Overwrite, const QByteArray& keyBytes)
{
    return EncryptFile(InFile, OutFile, Overwrite, keyBytes, {});
}

// A source that is no file or an output path that is taken gives false with no flag raised and an
// empty file error. A source that cannot be opened sets both.
bool encypher::EncryptFile(const QString& InFile, const QString& OutFile, bool Overwrite, const QByteArray& keyBytes,
                           const std::function<bool(std::int64_t n)>& accept)
{
    m_fileError = FileError();
    if (!fileExists(InFile) || outputBlocked(OutFile, Overwrite))
        return false;
    QFile in(InFile);
    if (!in.open(QIODevice::ReadOnly)) {
        ownFlags().EncryptFailed = 1;
        m_fileError = FileError{false, in.errorString()};
        return false;
    }
    return encryptOpen(in, OutFile, Overwrite, keyBytes, accept, false);
}

// Takes over inFd: it is closed on every path out, whether the copy succeeds or not. The file
// counts as listed, so it must stay unchanged while it is read.
bool encypher::EncryptFile(int inFd, const QString& OutFile, bool Overwrite, const QByteArray& keyBytes,
                           const std::function<bool(std::int64_t n)>& accept)
{
    m_fileError = FileError();
    QFile in;
    if (inFd < 0 || !in.open(inFd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        // A failed open does not take the descriptor over, so it is closed by hand.
        if (inFd >= 0)
            ::close(inFd);
        return false;
    }
    if (outputBlocked(OutFile, Overwrite))
        return false;
    return encryptOpen(in, OutFile, Overwrite, keyBytes, accept, true);
}

// Does the work for both EncryptFile forms on a file already open. `accept` may turn the file down
// once its size is known, before any output exists; an empty one lets every size through.
bool encypher::encryptOpen(QFile& in, const QString& OutFile, bool Overwrite, const QByteArray& keyBytes,
                           const std::function<bool(std::int64_t n)>& accept, bool listed)
{
    // `output` tells a failure of the copy's side from one of the source's. An empty reason means
    // that nothing from the system explains it: a refusal, a stop or a file that got shorter.
    auto fail = [this](const QString& why = QString(), bool output = false) {
        ownFlags().EncryptFailed = 1;
        m_fileError = FileError{output, why};
        return false;
    };
    try {
        setKeyIfGiven(keyBytes);
        // The file as the copy begins: its size, its mode for the copy, and
        // for a listed file the times the copy keeps and is held to.
        struct stat began {};
        // Asked of the open file and not of its path, so size, mode and times belong to the very
        // file that is read even if the path comes to name another.
        if (::fstat(in.handle(), &began) != 0)
            return fail(platform::errnoText(errno));
        const platform::FileStamp stamp = platform::FileStamp::of(began);
        // Whether a listed file moved while it was read: its copy is no copy
        // of one file as it was.
        const auto changed = [&] {
            if (!listed || stamp.matchesOpen(in.handle()))
                return false;
            // fail() replaces the whole error record, so the mark has to be set after it.
            fail();
            m_fileError.changed = true;
            return true;
        };
        const std::int64_t n = std::int64_t(began.st_size);
        if (accept && !accept(n))
            return fail();
        LoopState state;
        state.L = bufferLength(n);

        // Chunks go straight to the system, each write's failure with its
        // reason.
        platform::PartialFile out(OutFile);
        out.copyOf(began.st_mode);
        if (listed)
            out.keepTimes(began.st_atim, began.st_mtim);
        if (!out.open())
            return fail(out.reason(), true);
        // A detached object (a worker of a pass over thousands of files)
        // streams every file through one buffer made once: a fresh one per
        // file is mapped and unmapped, and every unmap stops the process's
        // other threads. It never lets window events run, so no other call
        // uses the buffer meanwhile.
        std::unique_ptr<unsigned char[]> own;
        if (m_detached && !m_chunk)
            m_chunk.reset(new unsigned char[size_t(kChunkBytes)]);
        else if (!m_detached)
            own.reset(new unsigned char[size_t(std::min(kChunkBytes, state.L))]);
        unsigned char* const buffer = m_detached ? m_chunk.get() : own.get();
        if (encryptHook() && !m_detached)
            encryptHook()(state.L);
        // Each chunk holds the buffer's bytes [o, o + size): the header in the
        // first, then data, then the zero padding in the last.
        for (std::int64_t o = 0; o < state.L;) {
            if (stopped())
                return fail();
            const std::int64_t size = std::min(kChunkBytes, state.L - o);
            unsigned char* p = buffer;
            std::int64_t at = o;
            if (at == 0) {
                fillHeader(p, n);
                at = kHeaderBytes;
            }
            // Buffer offset o lies at p, so offset at lies at p + (at - o). With n = 300000, L is
            // 300016: the first chunk takes the header and 262132 bytes of data, the second the
            // other 37868 and 4 zeros. An empty file has dataEnd equal to at and reads nothing.
            const std::int64_t dataEnd = std::min(o + size, kHeaderBytes + n);
            if (dataEnd > at) {
                // The file shrank or could not be read.
                if (!readFully(in, p + (at - o), dataEnd - at)) {
                    // Asked first, so that a listed file cut short during the copy is reported as
                    // changed and not as a read failure.
                    if (changed())
                        return false;
                    return fail(in.error() != QFileDevice::NoError ? in.errorString() : QString());
                }
                at = dataEnd;
            }
            // Clears nothing in the chunks before the last. In the last it also wipes what an
            // earlier chunk or file left in the buffer, as DecryptFileTo demands zeros there.
            std::memset(p + (at - o), 0, size_t(o + size - at));
            runBlocks(state, p, o, size, true);
            if (!out.write(reinterpret_cast<const char*>(p), size))
                return fail(out.reason(), true);
            o += size;
        }
        // Every byte is read: the copy holds the file only as it was opened.
        if (changed())
            return false;
        if (outputBlocked(OutFile, Overwrite))
            return fail();
        if (!out.commit(Overwrite))
            return fail(out.reason(), true);
        // Comes after the commit, so 100 percent is not reported for a copy that did not get to
        // its place.
        finishProgress(state);
        return true;
    } catch (const std::bad_alloc&) {
        return fail(QStringLiteral("out of memory"));
    }
}

// The output is opened from the begin callback, after length and descriptor have been found to
// fit, so a malformed frame of that kind creates nothing. QSaveFile writes beside the target and
// replaces it only on commit; a failure on the way leaves an existing file as it was.
bool encypher::DecryptFile(const QString& InFile, const QString& OutFile, bool Overwrite, const QByteArray& keyBytes)
{
    ownFlags().DecryptError = 0;
    if (!fileExists(InFile) || outputBlocked(OutFile, Overwrite))
        return false;
    QSaveFile out(OutFile);
    const bool ok = DecryptFileTo(
        InFile, [&out](std::int64_t) { return out.open(QIODevice::WriteOnly); },
        [&out](const char* data, std::int64_t size) { return out.write(data, size) == size; }, keyBytes);
    if (!ok)
        return false;
    if (outputBlocked(OutFile, Overwrite) || !out.commit()) {
        ownFlags().DecryptError = 1;
        return false;
    }
    return true;
}

bool encypher::DecryptFileTo(const QString& InFile, const std::function<bool(std::int64_t n)>& begin,
                             const std::function<bool(const char* data, std::int64_t size)>& write,
                             const QByteArray& keyBytes)
{
    m_malformation.clear();
    ownFlags().DecryptError = 0;
    QFile in(InFile);
    if (!fileExists(InFile) || !in.open(QIODevice::ReadOnly)) {
        ownFlags().DecryptError = 1;
        return false;
    }
    return DecryptFileTo(in, begin, write, keyBytes);
}

// Calls begin once with the data length, then write with consecutive pieces of at most 256 KiB;
// for empty data write is never called. Padding is checked with the last chunk only, so earlier
// pieces may be out already when this returns false, and the caller must discard them. Both
// callbacks must be set.
bool encypher::DecryptFileTo(QFile& in, const std::function<bool(std::int64_t n)>& begin,
                             const std::function<bool(const char* data, std::int64_t size)>& write,
                             const QByteArray& keyBytes)
{
    m_malformation.clear();
    ownFlags().DecryptError = 0;
    auto ioFail = [this] {
        ownFlags().DecryptError = 1;
        return false;
    };
    // Sets DecryptFailed and a reason, while ioFail sets DecryptError alone. That is how a caller
    // tells a damaged file or wrong key from one that could not be read or written, or a stop.
    auto malformed = [this](const char* why) {
        m_malformation = QString::fromLatin1(why);
        ownFlags().DecryptFailed = 1;
        ownFlags().DecryptError = 1;
        return false;
    };
    // Starts from the beginning wherever the file stands, so the same open file can come here
    // after checkFrame has moved about in it.
    if (!in.isOpen() || !in.seek(0))
        return ioFail();
    try {
        setKeyIfGiven(keyBytes);
        LoopState state;
        state.L = in.size();
        if (decryptHook() && !m_detached)
            decryptHook()(state.L);
        // A buffer is a whole number of blocks and holds at least the header.
        if (state.L % 8 != 0 || state.L < 16)
            return malformed(kLengthMalformed);

        std::unique_ptr<unsigned char[]> buffer(new unsigned char[size_t(std::min(kChunkBytes, state.L))]);
        std::int64_t n = -1;
        for (std::int64_t o = 0; o < state.L;) {
            if (stopped())
                return ioFail();
            const std::int64_t size = std::min(kChunkBytes, state.L - o);
            unsigned char* p = buffer.get();
            if (!readFully(in, p, size))
                return ioFail();
            runBlocks(state, p, o, size, false);
            if (o == 0) {
                // The size descriptor is checked before anything is written.
                n = dataLengthFromDescriptor(loadLE32(p + 8), state.L);
                if (n < 0)
                    return malformed(kDescriptorMalformed);
                if (!begin(n))
                    return ioFail();
            }
            // The padding the last chunk ends with is zero, or the chunk is
            // not the one enciphered: nothing of it is handed on.
            if (o + size == state.L) {
                // n is at least L - 19, so this looks at 7 bytes at most, all of them in the last
                // block.
                for (std::int64_t b = std::max(o, kHeaderBytes + n); b < state.L; ++b) {
                    if (p[b - o] != 0)
                        return malformed(kPaddingMalformed);
                }
            }
            // Cuts the header off the first chunk and the padding off the last; chunks in between
            // are handed on whole.
            const std::int64_t from = std::max(o, kHeaderBytes);
            const std::int64_t to = std::min(o + size, kHeaderBytes + n);
            if (to > from && !write(reinterpret_cast<const char*>(p + (from - o)), to - from))
                return ioFail();
            o += size;
        }
        finishProgress(state);
        return true;
    } catch (const std::bad_alloc&) {
        return ioFail();
    }
}

// Judges a file by two blocks, without deciphering the rest, so damage between them goes
// unnoticed. It raises no flags, moves the file's position and fills in n only for Frame::Sound.
encypher::Frame encypher::checkFrame(QFile& in, std::int64_t length, const QByteArray& keyBytes, std::int64_t* n)
{
    if (length % 8 != 0 || length < 16)
        return Frame::Malformed;
    setKeyIfGiven(keyBytes);
    // A block deciphers with the cipher block before it as its chain.
    auto decipherAt = [&](std::int64_t offset, unsigned char* plain) {
        unsigned char two[16];
        if (!in.seek(offset - 8) || !readFully(in, two, 16))
            return false;
        std::uint32_t cl = loadBE32(two), cr = loadBE32(two + 4);
        std::memcpy(plain, two + 8, 8);
        cbcDecipher(plain, 8, cl, cr);
        return true;
    };
    unsigned char block[8];
    // The descriptor, in the second block.
    if (!decipherAt(8, block))
        return Frame::Unreadable;
    const std::int64_t declared = dataLengthFromDescriptor(loadLE32(block), length);
    if (declared < 0)
        return Frame::Malformed;
    // The padding, at the end of the last block.
    if (!decipherAt(length - 8, block))
        return Frame::Unreadable;
    // Index 0 of the block stands for offset length - 8. With length 24 and 5 bytes declared,
    // offsets 17 to 23 are checked, which are indexes 1 to 7. The descriptor's range keeps the
    // index from going below 1.
    for (std::int64_t b = kHeaderBytes + declared; b < length; ++b) {
        if (block[b - (length - 8)] != 0)
            return Frame::Malformed;
    }
    if (n)
        *n = declared;
    return Frame::Sound;
}

} // namespace cipher
