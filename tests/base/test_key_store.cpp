#include "CipherTestSupport.h"
#include "base/KeyStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <sys/stat.h>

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

// A password is the first 50 characters of what is typed, a character being
// a code point: a surrogate pair is never cut in half. A key made while the
// key window kept 50 UTF-16 units opens with the same typing as then, and
// still with what that window stored.
TEST_F(KeyStore, APasswordIsItsFirstFiftyCharactersAndOlderKeysOpenAsTypedThen)
{
    const QString emoji = QStringLiteral("\U0001F600");
    const QString letters60 = QStringLiteral("0123456789").repeated(6);
    const QString emojiAtTheCut = QString(49, QLatin1Char('a')) + emoji + QStringLiteral("bcdef");

    EXPECT_EQ(passwordCharacters(QStringLiteral("abc")), 3);
    EXPECT_EQ(passwordCharacters(emoji.repeated(3)), 3);
    EXPECT_EQ(passwordCharacters(QString(QChar(0xD83D)) + QStringLiteral("x")), 2) << "a lone half counts once";
    EXPECT_EQ(passwordOf(letters60), letters60.left(50));
    EXPECT_EQ(passwordOf(emojiAtTheCut), QString(49, QLatin1Char('a')) + emoji);
    EXPECT_EQ(passwordOf(emoji.repeated(60)), emoji.repeated(50));
    EXPECT_EQ(passwordOf(QStringLiteral("short")), QStringLiteral("short"));

    // New keys: made from passwordOf, opened with the typing whole or cut.
    for (const QString& typed : {letters60, emojiAtTheCut, emoji.repeated(60)}) {
        SCOPED_TRACE(typed.toStdString());
        const auto key = createPrivateKey(passwordOf(typed), kQuick);
        ASSERT_TRUE(key);
        EXPECT_EQ(unlockFileKey(key->record, typed), key->fileKey);
        EXPECT_EQ(unlockFileKey(key->record, passwordOf(typed)), key->fileKey);
        EXPECT_TRUE(unlockFileKey(key->record, passwordOf(typed).chopped(1)).isEmpty());
    }

    // Keys of the key window that kept 50 UTF-16 units: it stored a split
    // emoji's first half, which UTF-8 writes as "?".
    const QString halfCut = emojiAtTheCut.left(50);
    ASSERT_EQ(halfCut.toUtf8(), QByteArray(49, 'a') + '?');
    struct Older {
        const char* name;
        QString typed;  // what the user typed then
        QString stored; // what the window kept
    };
    const Older older[] = {
        {"60 letters", letters60, letters60.left(50)},
        {"an emoji at the cut", emojiAtTheCut, halfCut},
        {"an emoji before the cut", emoji + letters60, (emoji + letters60).left(50)},
    };
    for (const Older& o : older) {
        SCOPED_TRACE(o.name);
        const auto key = createPrivateKey(o.stored, kQuick);
        ASSERT_TRUE(key);
        EXPECT_EQ(unlockFileKey(key->record, o.typed), key->fileKey) << "as typed then";
        EXPECT_EQ(unlockFileKey(key->record, QString::fromUtf8(o.stored.toUtf8())), key->fileKey)
            << "as it opens today";
        EXPECT_TRUE(unlockFileKey(key->record, o.typed.left(40)).isEmpty());
    }
    // What opens such a disc today still does, and nothing near it.
    const auto cut = createPrivateKey(halfCut, kQuick);
    ASSERT_TRUE(cut);
    EXPECT_EQ(unlockFileKey(cut->record, QString(49, QLatin1Char('a')) + QLatin1Char('?')), cut->fileKey);
    EXPECT_TRUE(unlockFileKey(cut->record, QString(49, QLatin1Char('a'))).isEmpty());
    EXPECT_TRUE(unlockFileKey(cut->record, QString(48, QLatin1Char('a')) + QStringLiteral("??")).isEmpty());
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
    writeFile(path, bytes);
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
        // The disc tools refuse what follows the record: a disc would
        // carry a key file its own tool does not open.
        {"bytes after the record", good + "anything after the record"},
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

namespace {

struct KeyFileCase {
    const char* label;
    // Puts what stands at the key file's name (the sound file's bytes, and
    // another key's, given).
    std::function<void(const QString& path, const QByteArray& sound, const QByteArray& another)> make;
    const char* problem; // after "the key file <path> "; empty: none
};

class KeyFileOnADisc : public KeyStore, public ::testing::WithParamInterface<KeyFileCase> {};

} // namespace

// What a disc of an encrypted or large-file set carries for its tool: the
// key file there, a plain file of one sound record and nothing after it,
// the record of the stored key. Anything else is named as the runs say it,
// and a named pipe at its name is never waited on.
TEST_P(KeyFileOnADisc, IsOneSoundRecordOfThePrivateKeyOrNamed)
{
    const KeyFileCase& k = GetParam();
    const auto key = createPrivateKey(QStringLiteral("the private key"), kQuick);
    const auto other = createPrivateKey(QStringLiteral("the private key"), kQuick);
    ASSERT_TRUE(key && other);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("KEY"));
    ASSERT_NO_FATAL_FAILURE(k.make(path, keyFileBytes(key->record), keyFileBytes(other->record)));
    const QString expected =
        *k.problem ? QStringLiteral("the key file %1 %2").arg(path, QLatin1String(k.problem)) : QString();
    EXPECT_EQ(keyFileProblem(path, key->fileKey), expected);
}

INSTANTIATE_TEST_SUITE_P(
    , KeyFileOnADisc,
    ::testing::Values(
        KeyFileCase{"Sound", [](const QString& p, const QByteArray& s, const QByteArray&) { writeFile(p, s); }, ""},
        KeyFileCase{"Missing", [](const QString&, const QByteArray&, const QByteArray&) {}, "is missing or damaged"},
        KeyFileCase{"ANamedPipe",
                    [](const QString& p, const QByteArray&, const QByteArray&) {
                        ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0);
                    },
                    "is a named pipe (FIFO), not a file"},
        KeyFileCase{"AFolder",
                    [](const QString& p, const QByteArray&, const QByteArray&) { ASSERT_TRUE(QDir().mkdir(p)); },
                    "is a folder, not a file"},
        KeyFileCase{"Empty", [](const QString& p, const QByteArray&, const QByteArray&) { writeFile(p, {}); },
                    "is missing or damaged"},
        KeyFileCase{"CutShort",
                    [](const QString& p, const QByteArray& s, const QByteArray&) { writeFile(p, s.left(s.size() - 1)); },
                    "is missing or damaged"},
        KeyFileCase{"BytesAfterTheRecord",
                    [](const QString& p, const QByteArray& s, const QByteArray&) { writeFile(p, s + '\0'); },
                    "is missing or damaged"},
        KeyFileCase{"AnotherKeys",
                    [](const QString& p, const QByteArray&, const QByteArray& a) { writeFile(p, a); },
                    "does not belong to the private key"}),
    [](const ::testing::TestParamInfo<KeyFileCase>& i) { return std::string(i.param.label); });
