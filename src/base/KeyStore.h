#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

// The private key.
//
// The user's password is never stored, not even enciphered. The file key
// (FileCipherKey: the key of every enciphered file) is derived from the
// password and a random salt:
//
//   master        = PBKDF2-HMAC-SHA256(UTF-8 password, salt, iterations, 32 bytes)
//   FileCipherKey = HKDF-Expand-SHA256(master, "Corvane file key", 72 bytes)
//   verifier      = HMAC-SHA256(FileCipherKey, "Corvane key verifier")
//
// The key file KEY (burnt onto encrypted and large-file discs) holds the salt,
// the iteration count and the verifier, so a disc tool can check a typed
// password and derive the file key from it, while the disc alone yields
// neither. Corvane keeps the derived file key in the settings row for its
// unattended runs (PrivateKey, the text form below).
//
// KEY keeps the framing [16-bit little-endian length L][L bytes]; the L bytes
// are the record:
//
//   offset 0  4 bytes  format tag "CVK1"
//   offset 4  4 bytes  iteration count, 32-bit little-endian
//   offset 8  16 bytes salt
//   offset 24 32 bytes verifier
//
// Readers take L and then exactly L bytes.

namespace cipher {

inline constexpr int kFileKeyLength = 72;  // only the first 72 key bytes reach the schedule
inline constexpr int kSaltLength = 16;
inline constexpr int kVerifierLength = 32;
inline constexpr int kKeyRecordLength = 4 + 4 + kSaltLength + kVerifierLength;
// About 0.2 s of derivation on the reference machine.
inline constexpr std::uint32_t kDefaultIterations = 160000;
// The most a key file may ask for (a few seconds): a disc cannot make a
// program hang on an absurd count.
inline constexpr std::uint32_t kMaxIterations = 10000000;

// The private-key password: 6 to 50 characters, a character being one
// Unicode code point (an emoji written as a surrogate pair is one and is
// never cut in half). The key window and the disc tools' prompts take up to
// 250 UTF-16 units into their boxes and both keep the same first 50
// characters of it as the password; the key window says so when it cuts.
// (Code points and not what a reader sees as one character: where those
// end depends on the Unicode tables of the Qt a program is built with,
// and a disc must open with the password as typed in every later build.)
inline constexpr int kPasswordMinCharacters = 6;
inline constexpr int kPasswordMaxCharacters = 50;
inline constexpr int kPasswordBoxLength = 250;

// The characters (code points) of a typed password.
qsizetype passwordCharacters(const QString& typed);
// The password a typed text gives: its first kPasswordMaxCharacters
// characters. This is what a key is made from.
QString passwordOf(const QString& typed);

struct KeyRecord {
    std::uint32_t iterations = 0;
    QByteArray salt;     // kSaltLength bytes
    QByteArray verifier; // kVerifierLength bytes
};

struct NewPrivateKey {
    KeyRecord record;     // what KEY holds
    QByteArray fileKey;   // FileCipherKey, kFileKeyLength bytes
};

// The file key of a password under a salt and count; empty on failure.
QByteArray deriveFileKey(const QString& password, const QByteArray& salt, std::uint32_t iterations);
// The verifier that a file key gives.
QByteArray verifierOf(const QByteArray& fileKey);

// A new key for a password: a fresh random salt from the system's random
// source, the file key and the record. Empty on failure.
std::optional<NewPrivateKey> createPrivateKey(const QString& password,
                                              std::uint32_t iterations = kDefaultIterations);

// Checks a typed password against a record (the verifiers are compared in
// constant time): the password it gives (passwordOf), and for a key made
// before the key window cut at characters, what that window kept of the
// same typing (its first 50 UTF-16 units, a split surrogate pair ending in
// "?" as the UTF-8 encoding makes it). The file key when the password is
// right, else empty.
QByteArray unlockFileKey(const KeyRecord& record, const QString& typed);

// True when the record belongs to this file key (Corvane checks its stored
// key against KEY with it; no password needed).
bool recordMatchesFileKey(const KeyRecord& record, const QByteArray& fileKey);

// The record bytes (inside the framing) and back; nullopt for anything that
// is not a well-formed record of this format.
QByteArray encodeKeyRecord(const KeyRecord& record);
std::optional<KeyRecord> decodeKeyRecord(const QByteArray& bytes);

// The whole content of a key file for a record: [LE16 length][record].
QByteArray keyFileBytes(const KeyRecord& record);
// Reads a key file: the length, then exactly that many bytes, decoded, and
// nothing after them (as the disc tools take it). Only a plain file is read,
// and never waited on (platform::PlainFile). nullopt when the file is
// missing, short, longer, not a record or no plain file; *problem then says
// why after the file's name ("is missing or damaged", "is a named pipe
// (FIFO), not a file", "could not be read - ..."). (Callers find the file's
// name without regard to case, platform::findNoCase.)
std::optional<KeyRecord> readKeyFile(const QString& path, QString* problem = nullptr);
// Whether the key file at `path` opens what the file key enciphers: a plain
// file of one sound key record, nothing after it, and the record of that
// key. Empty when it does, else why as the runs say it: "the key file
// /x/bin/KEY is missing or damaged" (or "... is a named pipe (FIFO), not a
// file", "... could not be read - ..."), "the key file /x/bin/KEY does not
// belong to the private key".
QString keyFileProblem(const QString& path, const QByteArray& fileKey);
// Writes a key file safely: a temporary file beside it, flushed to disc, read
// back and compared, then renamed over the final name. On failure the old
// file is untouched, no temporary is left and *error says what failed.
bool writeKeyFile(const QString& path, const KeyRecord& record, QString* error = nullptr);

// The settings-row form of a file key (the field UPASSWORD, PrivateKey):
// "CVK1:" followed by 144 upper-case hexadecimal digits. "0" means no key.
QString privateKeyText(const QByteArray& fileKey);
// The file key held by a settings-row text; empty for "0" or anything that
// is not a key of this format.
QByteArray fileCipherKey(const QString& privateKey);

// Equal contents, in time that depends only on the lengths.
bool constantTimeEquals(const QByteArray& a, const QByteArray& b);

} // namespace cipher
