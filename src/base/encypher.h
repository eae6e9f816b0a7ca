#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QFile;

// The cipher of all three programs: Blowfish with this system's key packing,
// chained in CBC mode (zero initial vector) over a cipher buffer:
//
//   [random word 1][random word 2][n, 32-bit LE][n data bytes][zero padding]
//
// padded to a multiple of 8 bytes (L = n + 12 rounded up), enciphered in
// place, so the stored form is as long as the plain buffer. Blocks are read
// big-endian, left word first.
//
// Lengths of 2 GiB and more keep the low 32 bits of n in the descriptor; the
// reader recovers n from the buffer length, since L - n always lies in 12..19.
// Below 2 GiB the bytes are exactly those of the classic 32-bit format.

namespace cipher {

// Progress and failure flags of the cipher, one set per process. The class
// sets them and never clears EncryptFailed or DecryptFailed: a caller clears
// the flag it tests before its call. DecryptFile clears DecryptError itself.
struct CipherFlags {
    // Offset of the block being processed by the running call; the buffer
    // length L once the loop has ended. Windows copy it into their progress
    // bars from their timers while a call runs.
    std::int64_t CipherBytesDone = 0;
    int EncryptFailed = 0;
    int DecryptFailed = 0;
    int DecryptError = 0;
};
CipherFlags& flags();

// Progress hooks of a program, run once per call after the key is set and
// before the block loop, with the buffer length L (Corvane sets the encrypted
// listing window's bar, CvViewer its restore bar). Empty = none.
using BufferLengthHook = std::function<void(std::int64_t bufferLength)>;
void setEncryptProgressHook(BufferLengthHook hook);
void setDecryptProgressHook(BufferLengthHook hook);

// What the block loops call to let window events run (every 64 KiB, and at
// the first block of every call). The default processes the Qt events of the
// thread when an application object exists. Empty = the default.
void setYieldHook(std::function<void()> hook);

// Where the two random words of a new buffer come from; each call gives one
// value in 0..2,147,483,647. The default is the system's random source;
// tests install a fixed one. Empty = the default.
void setRandomWordSource(std::function<std::uint32_t()> source);

// Text <-> bytes, one byte per character. Latin-1 maps all 256 byte values
// one to one, so cipher text held as text gives back exactly its bytes.
QByteArray ansiBytes(const QString& text);
QString ansiText(const QByteArray& bytes);

// How key bytes are packed into the 18 key words: the system's accumulating
// rule, or standard Blowfish (big-endian, four bytes to a word). Everything
// the programs store uses System; Standard exists to check the block cipher
// against the published Blowfish vectors.
enum class KeyPacking { System, Standard };

class encypher {
public:
    explicit encypher(KeyPacking packing = KeyPacking::System);

    // The buffer becomes its cipher buffer (grown to L bytes).
    void EncryptByte(QByteArray& byteArray, const QByteArray& key);
    // The cipher buffer becomes the data it holds (cut to n bytes). On a
    // failure (length not a multiple of 8, shorter than 12 bytes, a size
    // descriptor outside the rule) DecryptFailed and DecryptError are set to 1;
    // the blocks already done stay deciphered and the buffer is not cut.
    void DecryptByte(QByteArray& byteArray, const QByteArray& key);

    // The cipher buffer of the text's bytes as text (one character per byte),
    // or as upper-case hexadecimal digits when OutputInHex is true.
    QString EncryptString(const QString& Text, const QByteArray& key, bool OutputInHex);
    // The inverse of EncryptString. After a failure the result is the buffer
    // as the failure left it; callers test DecryptFailed, not the result.
    QString DecryptString(const QString& Text, const QByteArray& key, bool IsTextInHex);

    // Sets the key schedule from the key bytes (only the first 72 count).
    // Does nothing when the bytes equal the last key given, or are empty.
    // A different key builds on the current tables: one instance, one key.
    void key(const QByteArray& New_Value);

    // OutFile receives the cipher buffer of the whole of InFile. False, with
    // nothing written and no flag set, when InFile does not exist or OutFile
    // exists and Overwrite is false. Any other failure gives false with
    // EncryptFailed set, and leaves no output: the buffer streams through a
    // temporary file beside OutFile that replaces it only when complete.
    // OutFile is a copy of InFile, never wider: it is made with InFile's
    // read and write bits (less the creation mask) from its first byte.
    bool EncryptFile(const QString& InFile, const QString& OutFile, bool Overwrite, const QByteArray& key);
    // The same, for a caller that knows the length InFile should have:
    // `accept` gets the length n InFile has once it is open, before anything
    // is written; false refuses the file (false, EncryptFailed set, no
    // output). Only those n bytes are read, so the buffer is always that of
    // the n accepted: a file that grows while it is read gives its first n
    // bytes, one that shrinks fails.
    bool EncryptFile(const QString& InFile, const QString& OutFile, bool Overwrite, const QByteArray& key,
                     const std::function<bool(std::int64_t n)>& accept);
    // The same from a file the caller opened for reading (as a file listed
    // for a backup is opened, platform/ListedFile.h): it reads from the
    // descriptor and closes it, whatever the outcome. The copy of a listed
    // file takes the file's access and modification times as well, and is
    // held to the file as it was opened: when, its last byte read, the file
    // has another size, modification or status-change time (it was written
    // while it was read, also at its size), its bytes may be old and new
    // side by side, and the call fails with lastFileError().changed, leaving
    // no output.
    bool EncryptFile(int inFd, const QString& OutFile, bool Overwrite, const QByteArray& key,
                     const std::function<bool(std::int64_t n)>& accept);
    // Why the last EncryptFile failed, as the system gave it ("No space
    // left on device"), and whether it was the output that failed, or the
    // listed file that changed while it was read; an empty reason when there
    // is none to give (a refused length, a stop, a change).
    struct FileError {
        bool output = false;
        QString reason;
        bool changed = false;
    };
    const FileError& lastFileError() const { return m_fileError; }
    // OutFile receives the data held in the cipher buffer file InFile.
    // Clears DecryptError first. False without writing when InFile does not
    // exist or OutFile exists and Overwrite is false. A malformed buffer
    // (length, size descriptor) or an I/O failure gives false with
    // DecryptError set (and DecryptFailed for a malformed buffer), and leaves
    // no output. Files are streamed in bounded memory.
    bool DecryptFile(const QString& InFile, const QString& OutFile, bool Overwrite, const QByteArray& key);
    // The same, with the output going where the caller says: `begin` gets
    // the data length n the buffer declares once its size descriptor has
    // been checked, before any data (false refuses the file: the caller
    // expected another length, or cannot open its output), then `write`
    // gets the data in pieces, in order (false: the output failed). False
    // with DecryptError set on any failure, DecryptFailed too for a
    // malformed buffer; the caller throws away what it received.
    bool DecryptFileTo(const QString& InFile, const std::function<bool(std::int64_t n)>& begin,
                       const std::function<bool(const char* data, std::int64_t size)>& write,
                       const QByteArray& key);
    // The same from a file already open for reading (a disc's file, opened
    // by the disc tools' own rules), read from its start.
    bool DecryptFileTo(QFile& in, const std::function<bool(std::int64_t n)>& begin,
                       const std::function<bool(const char* data, std::int64_t size)>& write,
                       const QByteArray& key);
    // A file's buffer is malformed when its length, its size descriptor or
    // its padding is not what the format writes: the padding is zero bytes,
    // so a last block garbled on the disc deciphers to a buffer that says so
    // (where the data fills the last block to its end, nothing can tell).
    // Why the last file method failed with a malformed buffer; empty when it
    // did not.
    const QString& lastMalformation() const { return m_malformation; }

    // Whether the cipher buffer in `in` (open for reading, `length` bytes)
    // is framed as the format writes it under the key: its length, the size
    // descriptor of its first blocks and the zero padding of its last block,
    // found by deciphering those blocks alone (a block needs only the cipher
    // block before it). Reads at most four blocks; sets no flag. The data
    // length it declares goes to *n.
    enum class Frame { Sound, Malformed, Unreadable };
    Frame checkFrame(QFile& in, std::int64_t length, const QByteArray& key, std::int64_t* n = nullptr);

    // The class's progress event: Percent after the block at an offset that
    // reaches the next whole percent, and 100 at the end of a successful call.
    std::function<void(int Percent)> CipherProgress;

    // An object that works off the window thread (a job enciphering files on
    // several threads at once, one object each) must not touch what the
    // process shares: once detached, its calls let no window events run, set
    // none of the flags of flags() and call none of the process-wide hooks.
    // They report the offset reached to `progress` instead (at the start,
    // every 64 KiB and L at the end), and a file method gives up, leaving no
    // output, as soon as `stop` answers true (asked between chunks).
    struct Detached {
        std::function<void(std::int64_t offset)> progress;
        std::function<bool()> stop;
    };
    void detach(Detached detached);

    // One 64-bit block in place (left word, right word).
    void EncipherBlock(std::uint32_t& left, std::uint32_t& right) const;
    void DecipherBlock(std::uint32_t& left, std::uint32_t& right) const;

    // The 18 words the key bytes pack into under a packing rule (the key
    // bytes taken in a cycle, 72 in all).
    static std::array<std::uint32_t, 18> packKeyWords(const QByteArray& keyBytes, KeyPacking packing);

    static std::uint32_t UnsignedAdd(std::uint32_t a, std::uint32_t b) { return a + b; }
    // The word in the four bytes at `bytes`, the first most significant.
    static std::uint32_t ReadBlockWord(const unsigned char* bytes);
    static void WriteBlockWord(std::uint32_t word, unsigned char* bytes);

    // Upper-case hexadecimal digits of the text's bytes, two per byte.
    static QString ToHex(const QString& text);
    // Back from hexadecimal digits: each pair read as far as its digits go;
    // a pair not starting with a digit gives code 0; a lone last character is
    // read alone.
    static QString FromHex(const QString& hex);

    // The cipher buffer length for n data bytes: n + 12 rounded up to 8.
    static std::int64_t bufferLength(std::int64_t n) { return (n + 12 + 7) / 8 * 8; }
    // The data length a buffer of length L holds whose descriptor stores
    // `stored` (the low 32 bits of n); -1 when no n in L-19..L-12 fits.
    static std::int64_t dataLengthFromDescriptor(std::uint32_t stored, std::int64_t L);

private:
    struct LoopState;
    std::uint32_t RoundFunction(std::uint32_t x) const;
    void cbcEncipher(unsigned char* p, std::int64_t bytes, std::uint32_t& chainL, std::uint32_t& chainR) const;
    void cbcDecipher(unsigned char* p, std::int64_t bytes, std::uint32_t& chainL, std::uint32_t& chainR) const;
    // The block loop over [o, o + bytes) of a buffer of length state.L whose
    // first byte in memory is at p (the block at offset o): chaining,
    // CipherBytesDone, yields and progress events.
    void runBlocks(LoopState& state, unsigned char* p, std::int64_t o, std::int64_t bytes, bool encipher);
    void finishProgress(LoopState& state);
    void setKeyIfGiven(const QByteArray& keyBytes);
    void fillHeader(unsigned char* header, std::int64_t n) const;
    // EncryptFile from the open file in; listed: in is a file listed for a
    // backup (its copy keeps its times and is held to the file as opened).
    bool encryptOpen(QFile& in, const QString& OutFile, bool Overwrite, const QByteArray& key,
                     const std::function<bool(std::int64_t n)>& accept, bool listed);

    // The flags this object sets: the process's, or its own once detached.
    CipherFlags& ownFlags() { return m_detached ? m_localFlags : flags(); }
    void reportOffset(std::int64_t offset);
    bool stopped() const;

    KeyPacking m_packing;
    bool m_detached = false;
    Detached m_detachedHooks;
    CipherFlags m_localFlags;
    alignas(64) std::uint32_t m_p[18];
    alignas(64) std::uint32_t m_s[4][256];
    QByteArray m_keyText;
    std::unique_ptr<unsigned char[]> m_chunk; // a detached object's file buffer, made once
    FileError m_fileError;
    QString m_malformation;
};

} // namespace cipher
