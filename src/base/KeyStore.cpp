/*
 * Derives a file key from a password and stores what is needed to check that password later: an
 * iteration count, a salt and a verifier, but not the key. createPrivateKey() makes the key and
 * its record, and writeKeyFile() puts the record on disc. On the way back readKeyFile() checks the
 * framing and unlockFileKey() repeats the derivation and compares verifiers. Failure shows as an
 * empty array, an empty optional or false, so callers must test each result before using it.
 */
#include "base/KeyStore.h"

#include "platform/PlainFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QTemporaryFile>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace cipher {

namespace {

// decodeKeyRecord() reads at fixed offsets 4 and 8 that rest on this tag being four bytes long.
const QByteArray kFormatTag = QByteArrayLiteral("CVK1");
const QString kTextTag = QStringLiteral("CVK1:");
// The two labels keep the derived key and its verifier apart. Changing either one makes existing
// records fail to match.
const QByteArray kFileKeyInfo = QByteArrayLiteral("Corvane file key");
const QByteArray kVerifierInfo = QByteArrayLiteral("Corvane key verifier");

QByteArray hmac(const QByteArray& key, const QByteArray& message)
{
    // Qt takes the message first and the key second, the reverse of this helper's own order.
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

// HKDF-Expand (RFC 5869) with SHA-256.
QByteArray hkdfExpand(const QByteArray& prk, const QByteArray& info, int length)
{
    QByteArray out;
    QByteArray block;
    // Each block hashes the one before it, the label and a counter that starts at 1; the first has
    // no predecessor. A length of 40 takes two rounds of 32 bytes, and the 64 bytes are then cut
    // to 40.
    for (char counter = 1; out.size() < length; ++counter) {
        block = hmac(prk, block + info + QByteArray(1, counter));
        out += block;
    }
    out.truncate(length);
    return out;
}

// Writes the lowest byte first whatever the machine's own order: 0x00000102 becomes 02 01 00 00.
void putLE32(QByteArray& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

// The caller must make sure that four bytes exist at the offset. The cast to unsigned char keeps
// bytes from 0x80 up from being sign-extended into the higher ones.
std::uint32_t getLE32(const QByteArray& in, int at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(in[at + i]);
    return v;
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

bool constantTimeEquals(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    // Differences are gathered over the whole length with no early exit, so the time taken does
    // not tell where the first one lies.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

QByteArray deriveFileKey(const QString& password, const QByteArray& salt, std::uint32_t iterations)
{
    // Checked before the slow derivation starts. The empty result also stands for a failure
    // further down.
    if (iterations == 0 || iterations > kMaxIterations || salt.size() != kSaltLength)
        return {};
    const QByteArray master = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(),
                                                                 salt, int(iterations), 32);
    if (master.size() != 32)
        return {};
    return hkdfExpand(master, kFileKeyInfo, kFileKeyLength);
}

QByteArray verifierOf(const QByteArray& fileKey)
{
    return hmac(fileKey, kVerifierInfo);
}

// The password is used as given, while unlockFileKey() shortens what is typed. The caller must
// therefore pass it through passwordOf() first, or an overlong one will not unlock its own key.
// The random salt gives equal passwords different keys.
std::optional<NewPrivateKey> createPrivateKey(const QString& password, std::uint32_t iterations)
{
    NewPrivateKey key;
    key.record.iterations = iterations;
    key.record.salt.resize(kSaltLength);
    QRandomGenerator::system()->generate(key.record.salt.begin(), key.record.salt.end());
    key.fileKey = deriveFileKey(password, key.record.salt, iterations);
    if (key.fileKey.size() != kFileKeyLength)
        return std::nullopt;
    key.record.verifier = verifierOf(key.fileKey);
    return key;
}

// A surrogate pair counts as one character and a lone surrogate also as one: a letter followed by
// an emoji of two units gives 2, not 3.
qsizetype passwordCharacters(const QString& typed)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < typed.size(); ++i, ++n) {
        if (typed[i].isHighSurrogate() && i + 1 < typed.size() && typed[i + 1].isLowSurrogate())
            ++i;
    }
    return n;
}

// Cuts after whole characters, so a pair is not split at the limit. A shorter text comes back
// unchanged.
QString passwordOf(const QString& typed)
{
    qsizetype end = 0;
    for (int n = 0; n < kPasswordMaxCharacters && end < typed.size(); ++n) {
        const bool pair = typed[end].isHighSurrogate() && end + 1 < typed.size() && typed[end + 1].isLowSurrogate();
        end += pair ? 2 : 1;
    }
    return typed.left(end);
}

QByteArray unlockFileKey(const KeyRecord& record, const QString& typed)
{
    const auto tryPassword = [&record](const QString& password) -> QByteArray {
        const QByteArray fileKey = deriveFileKey(password, record.salt, record.iterations);
        // A wrong password and an unusable record both end in an empty array.
        if (fileKey.isEmpty() || !constantTimeEquals(verifierOf(fileKey), record.verifier))
            return {};
        return fileKey;
    };
    const QString password = passwordOf(typed);
    const QByteArray fileKey = tryPassword(password);
    if (!fileKey.isEmpty())
        return fileKey;
    // Keys made while the key window kept 50 UTF-16 units: the same typing
    // gives what that window stored.
    const QString unitsKept = typed.left(kPasswordMaxCharacters);
    // The derivation works on UTF-8, so equal bytes would only repeat the slow attempt that has
    // just failed. The texts differ when pairs occur early enough: of 60 emoji, passwordOf() keeps
    // 50 and the older cut 25.
    if (unitsKept.toUtf8() == password.toUtf8())
        return {};
    return tryPassword(unitsKept);
}

bool recordMatchesFileKey(const KeyRecord& record, const QByteArray& fileKey)
{
    return fileKey.size() == kFileKeyLength && constantTimeEquals(verifierOf(fileKey), record.verifier);
}

QByteArray encodeKeyRecord(const KeyRecord& record)
{
    QByteArray out = kFormatTag;
    putLE32(out, record.iterations);
    out += record.salt;
    out += record.verifier;
    return out;
}

std::optional<KeyRecord> decodeKeyRecord(const QByteArray& bytes)
{
    // The exact length is required first, so the fixed offsets below stay within the bytes.
    if (bytes.size() != kKeyRecordLength || !bytes.startsWith(kFormatTag))
        return std::nullopt;
    KeyRecord record;
    record.iterations = getLE32(bytes, 4);
    if (record.iterations == 0 || record.iterations > kMaxIterations)
        return std::nullopt;
    record.salt = bytes.mid(8, kSaltLength);
    record.verifier = bytes.mid(8 + kSaltLength, kVerifierLength);
    return record;
}

// Puts the length of the record in front, low byte first: 300 would be written as 2C 01.
QByteArray keyFileBytes(const KeyRecord& record)
{
    const QByteArray body = encodeKeyRecord(record);
    QByteArray out;
    out.append(char(body.size() & 0xFF));
    out.append(char((body.size() >> 8) & 0xFF));
    return out + body;
}

std::optional<KeyRecord> readKeyFile(const QString& path, QString* problem)
{
    const auto refused = [problem](const QString& why) -> std::optional<KeyRecord> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    const QString damaged = QStringLiteral("is missing or damaged");
    platform::PlainFile file = platform::PlainFile::open(path);
    if (file.fault() == platform::PlainFile::Fault::Missing)
        return refused(damaged);
    QByteArray bytes;
    // Its framing holds at most 65,535 bytes of record.
    if (!file.readAll(&bytes, 2 + 0xFFFF))
        return refused(file.problem());
    if (bytes.size() < 2)
        return refused(damaged);
    const qsizetype length = static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[1]) << 8;
    // Bytes left over are refused just as missing ones are.
    if (bytes.size() != 2 + length)
        return refused(damaged);
    const std::optional<KeyRecord> record = decodeKeyRecord(bytes.mid(2));
    if (!record)
        return refused(damaged);
    return record;
}

QString keyFileProblem(const QString& path, const QByteArray& fileKey)
{
    QString problem;
    const std::optional<KeyRecord> record = readKeyFile(path, &problem);
    // The problem text continues this sentence, so the texts of readKeyFile() begin with a verb.
    // An empty result from this function means that the file fits the key.
    if (!record)
        return QStringLiteral("the key file %1 %2").arg(path, problem);
    if (!recordMatchesFileKey(*record, fileKey))
        return QStringLiteral("the key file %1 does not belong to the private key").arg(path);
    return QString();
}

bool writeKeyFile(const QString& path, const KeyRecord& record, QString* error)
{
    const QByteArray bytes = keyFileBytes(record);
    const QFileInfo target(path);
    // The temporary file lies in the target's own folder because rename() cannot move a file
    // across file systems.
    QTemporaryFile temp(target.absolutePath() + QStringLiteral("/.KEY.XXXXXX"));
    if (!temp.open()) {
        setError(error, temp.errorString());
        return false;
    }
    // flush() hands Qt's buffer to the system and fsync() then forces it to the disc; both must
    // come before the rename.
    if (temp.write(bytes) != bytes.size() || !temp.flush() || ::fsync(temp.handle()) != 0) {
        setError(error, temp.errorString());
        return false;
    }
    temp.close();

    // Read back what reached the disc before it takes the final name.
    QFile check(temp.fileName());
    if (!check.open(QIODevice::ReadOnly) || check.readAll() != bytes) {
        setError(error, QStringLiteral("The key file could not be read back"));
        return false;
    }
    check.close();

    if (std::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        setError(error, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Switched off only after the rename, so each earlier return still deletes the temporary file
    // and leaves an existing key file as it was.
    temp.setAutoRemove(false);
    return true;
}

QString privateKeyText(const QByteArray& fileKey)
{
    return kTextTag + QString::fromLatin1(fileKey.toHex().toUpper());
}

// Reverses privateKeyText() and also takes lower-case digits.
QByteArray fileCipherKey(const QString& privateKey)
{
    if (!privateKey.startsWith(kTextTag) || privateKey.size() != kTextTag.size() + 2 * kFileKeyLength)
        return {};
    const QString digits = privateKey.mid(kTextTag.size());
    for (QChar c : digits) {
        // fromHex() skips characters that are not digits and would return a shorter key, so they
        // are refused here. The test against 127 comes first because isxdigit() is undefined for
        // values beyond unsigned char.
        if (c.unicode() > 127 || !std::isxdigit(c.unicode()))
            return {};
    }
    return QByteArray::fromHex(digits.toLatin1());
}

} // namespace cipher
