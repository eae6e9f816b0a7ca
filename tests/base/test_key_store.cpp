#include "CipherTestSupport.h"
#include "base/KeyStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace cipher;
using namespace cipher_test;

namespace {

// Few iterations keep the tests quick; the count travels in the record.
constexpr std::uint32_t kQuick = 1000;

class KeyStore : public CipherTest {};

} // namespace

TEST_F(KeyStore, TheRightPasswordUnlocksTheFileKeyAndNoOtherDoes)
{
    const auto key = createPrivateKey(QStringLiteral("Correct Horse 9"), kQuick);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->fileKey.size(), kFileKeyLength);
    EXPECT_EQ(key->record.salt.size(), kSaltLength);
    EXPECT_EQ(key->record.iterations, kQuick);

    EXPECT_EQ(unlockFileKey(key->record, QStringLiteral("Correct Horse 9")), key->fileKey);
    for (const QString& wrong : {QStringLiteral("correct horse 9"), QStringLiteral("Correct Horse 9 "),
                                 QStringLiteral("Correct Horse"), QString()})
        EXPECT_TRUE(unlockFileKey(key->record, wrong).isEmpty()) << qPrintable(wrong);

    // A record whose verifier was tampered with refuses the right password too.
    KeyRecord tampered = key->record;
    tampered.verifier[0] = char(tampered.verifier[0] ^ 1);
    EXPECT_TRUE(unlockFileKey(tampered, QStringLiteral("Correct Horse 9")).isEmpty());
    EXPECT_TRUE(recordMatchesFileKey(key->record, key->fileKey));
    EXPECT_FALSE(recordMatchesFileKey(tampered, key->fileKey));
}

TEST_F(KeyStore, EveryKeyHasItsOwnSaltAndPasswordsKeepAllTheirCharacters)
{
    const auto a = createPrivateKey(QStringLiteral("same password"), kQuick);
    const auto b = createPrivateKey(QStringLiteral("same password"), kQuick);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->record.salt, b->record.salt);
    EXPECT_NE(a->fileKey, b->fileKey);
    // Characters outside one code page do not fold into "?".
    const QByteArray salt(kSaltLength, 's');
    EXPECT_NE(deriveFileKey(QStringLiteral("\u20AC\u20AC\u20AC\u20AC\u20AC\u20AC"), salt, kQuick),
              deriveFileKey(QStringLiteral("??????"), salt, kQuick));
    // The default count is what a new key gets.
    const auto d = createPrivateKey(QStringLiteral("default count"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->record.iterations, kDefaultIterations);
    EXPECT_EQ(unlockFileKey(d->record, QStringLiteral("default count")), d->fileKey);
}

TEST_F(KeyStore, KeyFileKeepsItsFramingAndHoldsTheRecord)
{
    const auto key = createPrivateKey(QStringLiteral("framing test"), kQuick);
    ASSERT_TRUE(key);
    const QByteArray bytes = keyFileBytes(key->record);
    ASSERT_EQ(bytes.size(), 2 + kKeyRecordLength);
    EXPECT_EQ(quint8(bytes[0]) | quint8(bytes[1]) << 8, kKeyRecordLength); // 16-bit little-endian length
    EXPECT_EQ(bytes.mid(2, 4), QByteArray("CVK1"));
    EXPECT_EQ(bytes.mid(6, 4), QByteArray("\xE8\x03\x00\x00", 4)); // 1000, little-endian
    EXPECT_EQ(bytes.mid(10, kSaltLength), key->record.salt);
    EXPECT_EQ(bytes.mid(10 + kSaltLength), key->record.verifier);

    QTemporaryDir dir;
    const QString path = dir.filePath("KEY");
    writeFile(path, bytes + "anything after the record is not read");
    const auto read = readKeyFile(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->iterations, kQuick);
    EXPECT_EQ(read->salt, key->record.salt);
    EXPECT_EQ(read->verifier, key->record.verifier);
    EXPECT_EQ(unlockFileKey(*read, QStringLiteral("framing test")), key->fileKey);
}

TEST_F(KeyStore, MalformedKeyFilesAreRefused)
{
    const auto key = createPrivateKey(QStringLiteral("malformed"), kQuick);
    ASSERT_TRUE(key);
    const QByteArray good = keyFileBytes(key->record);
    auto withIterations = [&](std::uint32_t n) {
        QByteArray b = good;
        for (int i = 0; i < 4; ++i)
            b[6 + i] = char((n >> (8 * i)) & 0xFF);
        return b;
    };
    QByteArray otherTag = good;
    otherTag[5] = '2';
    // A key file of the described form: the 24-byte cipher buffer of a password.
    QString oldStyle;
    {
        encypher e;
        oldStyle = e.EncryptString(QStringLiteral("secret"), "some fixed key text", false);
    }
    QByteArray old = QByteArray("\x18\x00", 2) + ansiBytes(oldStyle);

    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"empty", QByteArray()},
        {"length only", good.left(2)},
        {"short", good.left(good.size() - 1)},
        {"zero length", QByteArray("\x00\x00", 2)},
        {"negative length", QByteArray("\xFF\xFF", 2) + good.mid(2)},
        {"other format tag", otherTag},
        {"zero iterations", withIterations(0)},
        {"absurd iterations", withIterations(kMaxIterations + 1)},
        {"old cipher-buffer key file", old},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        writeFile(dir.filePath("KEY"), c.bytes);
        EXPECT_FALSE(readKeyFile(dir.filePath("KEY"))) << c.what;
    }
    EXPECT_FALSE(readKeyFile(dir.filePath("missing")));
}

TEST_F(KeyStore, TheKeyFileAloneDoesNotGiveTheKey)
{
    const QString password = QStringLiteral("only the user knows");
    const auto key = createPrivateKey(password, kQuick);
    ASSERT_TRUE(key);
    const QByteArray keyFile = keyFileBytes(key->record);

    // 1. No part of the file key is in KEY: no 4-byte run of it occurs there.
    for (int i = 0; i + 4 <= key->fileKey.size(); ++i)
        EXPECT_FALSE(keyFile.contains(key->fileKey.mid(i, 4))) << "file key bytes at " << i;

    // 2. A file enciphered under the file key cannot be read with any key
    //    made from KEY and the program's constants, including the described
    //    rule (the key file's text followed by a fixed text).
    QByteArray secret = "what the backup protects";
    encypher().EncryptByte(secret, key->fileKey);
    const QByteArray body = keyFile.mid(2);
    const QList<QByteArray> guesses = {
        body,
        keyFile,
        body + QByteArray(250 - body.size(), 'x'),
        key->record.salt,
        key->record.verifier,
        key->record.salt + key->record.verifier,
        QByteArray("CVK1"),
        QByteArray("Corvane file key"),
        QByteArray("Corvane key verifier"),
    };
    for (const QByteArray& guess : guesses) {
        QByteArray attempt = secret;
        flags() = {};
        encypher().DecryptByte(attempt, guess);
        EXPECT_TRUE(flags().DecryptFailed == 1 || attempt != "what the backup protects") << guess.toHex().constData();
    }

    // 3. Without the password, the record's own contents do not pass its
    //    verifier: the derivation needs the password itself.
    for (const QByteArray& guess : guesses)
        EXPECT_TRUE(unlockFileKey(key->record, QString::fromLatin1(guess)).isEmpty());
    EXPECT_TRUE(unlockFileKey(key->record, QString()).isEmpty());

    // 4. The derived key is a function of the password: the same KEY with the
    //    password gives it, as the disc tools do.
    EXPECT_EQ(unlockFileKey(*decodeKeyRecord(body), password), key->fileKey);
}

TEST_F(KeyStore, SettingsTextHoldsTheFileKey)
{
    const auto key = createPrivateKey(QStringLiteral("settings row"), kQuick);
    ASSERT_TRUE(key);
    const QString text = privateKeyText(key->fileKey);
    EXPECT_TRUE(text.startsWith(QStringLiteral("CVK1:")));
    EXPECT_EQ(text.size(), 5 + 144);
    EXPECT_EQ(fileCipherKey(text), key->fileKey);
    for (const QString& bad : {QStringLiteral("0"), QString(), text.left(text.size() - 1), text.toLower(),
                               QString(text).replace(10, 1, QStringLiteral("g")),
                               QString(text).replace(10, 1, QChar(0x0660)) /* a non-Latin digit */})
        EXPECT_TRUE(fileCipherKey(bad).isEmpty()) << qPrintable(bad);
}

TEST_F(KeyStore, WritingTheKeyFileIsAllOrNothing)
{
    QTemporaryDir dir;
    const auto first = createPrivateKey(QStringLiteral("first key"), kQuick);
    const auto second = createPrivateKey(QStringLiteral("second key"), kQuick);
    ASSERT_TRUE(first && second);
    const QString path = dir.filePath("KEY");

    QString error;
    ASSERT_TRUE(writeKeyFile(path, first->record, &error)) << qPrintable(error);
    EXPECT_EQ(readAll(path), keyFileBytes(first->record));
    // An older, longer file is replaced whole.
    writeFile(path, QByteArray(300, 'o'));
    ASSERT_TRUE(writeKeyFile(path, second->record, &error));
    EXPECT_EQ(readAll(path), keyFileBytes(second->record));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"KEY"});

    // A name that cannot be replaced (a folder) and a missing folder fail,
    // say why, and leave no temporary behind.
    QDir(dir.path()).mkdir("taken");
    error.clear();
    EXPECT_FALSE(writeKeyFile(dir.filePath("taken"), first->record, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(dir.filePath("taken")).isDir());
    error.clear();
    EXPECT_FALSE(writeKeyFile(dir.filePath("no/such/KEY"), first->record, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"KEY"});
    EXPECT_EQ(readAll(path), keyFileBytes(second->record));
}

TEST_F(KeyStore, ConstantTimeEquality)
{
    EXPECT_TRUE(constantTimeEquals(QByteArray(), QByteArray()));
    EXPECT_TRUE(constantTimeEquals("abc", "abc"));
    EXPECT_FALSE(constantTimeEquals("abc", "abd"));
    EXPECT_FALSE(constantTimeEquals("abc", "ab"));
    EXPECT_FALSE(constantTimeEquals(QByteArray("\x00", 1), QByteArray()));
}
