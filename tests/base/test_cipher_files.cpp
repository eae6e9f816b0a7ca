#include "CipherTestSupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <sys/resource.h>

using cipher::encypher;
using cipher::flags;
using namespace cipher_test;

namespace {

const QByteArray kKey = "the key of the file tests";

QByteArray randomBytes(qsizetype n, quint32 seed)
{
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator rng(seed);
    for (auto& c : b)
        c = char(rng.bounded(256));
    return b;
}

class CipherFiles : public CipherTest {
protected:
    void SetUp() override
    {
        CipherTest::SetUp();
        ASSERT_TRUE(dir.isValid());
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    // The names in the folder, to see that nothing (no temporary) was left.
    QStringList names() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(CipherFiles, RoundTripsWithTheSameBytesAsTheWholeBufferForm)
{
    // Sizes around the streaming chunk (256 KiB) and the ones the format cares for.
    const qsizetype sizes[] = {0, 1, 3, 4, 5, 262132, 262133, 262144, 1024001};
    for (qsizetype n : sizes) {
        const QByteArray data = randomBytes(n, quint32(n) + 7);
        writeFile(path("plain"), data);

        fixRandomWords({0x12345678, 0x0BADBEEF});
        flags() = {};
        ASSERT_TRUE(encypher().EncryptFile(path("plain"), path("plain.dec"), true, kKey)) << n;
        EXPECT_EQ(flags().EncryptFailed, 0);
        EXPECT_EQ(flags().CipherBytesDone, encypher::bufferLength(n));

        fixRandomWords({0x12345678, 0x0BADBEEF});
        QByteArray whole = data;
        encypher().EncryptByte(whole, kKey);
        EXPECT_EQ(readAll(path("plain.dec")), whole) << "n=" << n;

        ASSERT_TRUE(encypher().DecryptFile(path("plain.dec"), path("back"), true, kKey)) << n;
        EXPECT_EQ(flags().DecryptError, 0);
        EXPECT_EQ(readAll(path("back")), data) << "n=" << n;
        EXPECT_EQ(names(), (QStringList{"back", "plain", "plain.dec"}));
    }
}

TEST_F(CipherFiles, ProgressAndYieldsWhileAFileStreams)
{
    writeFile(path("plain"), randomBytes(600000, 3));
    std::vector<std::int64_t> seenAtYield;
    cipher::setYieldHook([&] { seenAtYield.push_back(flags().CipherBytesDone); });
    std::int64_t hookL = -1;
    cipher::setEncryptProgressHook([&](std::int64_t L) { hookL = L; });
    ASSERT_TRUE(encypher().EncryptFile(path("plain"), path("plain.dec"), true, kKey));
    EXPECT_EQ(hookL, 600016);
    ASSERT_GE(seenAtYield.size(), 9u); // every 64 KiB
    EXPECT_EQ(seenAtYield.front(), 0);
    for (size_t i = 1; i < seenAtYield.size(); ++i)
        EXPECT_EQ(seenAtYield[i] - seenAtYield[i - 1], 65536);
    EXPECT_EQ(flags().CipherBytesDone, 600016);
}

TEST_F(CipherFiles, ADetachedObjectTouchesNothingTheProcessSharesAndStopsWhenAsked)
{
    const QByteArray data = randomBytes(600000, 4);
    writeFile(path("plain"), data);
    int yields = 0, hooks = 0;
    cipher::setYieldHook([&] { ++yields; });
    cipher::setEncryptProgressHook([&](std::int64_t) { ++hooks; });
    cipher::setDecryptProgressHook([&](std::int64_t) { ++hooks; });
    flags() = {};

    std::vector<std::int64_t> offsets;
    encypher e;
    e.detach({[&](std::int64_t o) { offsets.push_back(o); }, {}});
    ASSERT_TRUE(e.EncryptFile(path("plain"), path("plain.dec"), true, kKey));
    ASSERT_TRUE(e.DecryptFile(path("plain.dec"), path("back"), true, kKey));
    EXPECT_EQ(readAll(path("back")), data);
    // A missing file and a malformed buffer set none of the process's flags.
    EXPECT_FALSE(e.EncryptFile(path("nothing"), path("x.dec"), true, kKey));
    writeFile(path("bad"), QByteArray(13, 'x'));
    EXPECT_FALSE(e.DecryptFile(path("bad"), path("x"), true, kKey));
    EXPECT_EQ(yields, 0);
    EXPECT_EQ(hooks, 0);
    EXPECT_EQ(flags().CipherBytesDone, 0);
    EXPECT_EQ(flags().DecryptError, 0);
    EXPECT_EQ(flags().DecryptFailed, 0);
    // The offsets reached go to the object's own hook: every 64 KiB, then L,
    // once for each way.
    ASSERT_GE(offsets.size(), 20u);
    EXPECT_EQ(offsets[0], 0);
    EXPECT_EQ(offsets[1], 65536);
    EXPECT_EQ(std::count(offsets.begin(), offsets.end(), std::int64_t(600016)), 2);

    // Asked to stop, a file method gives up between chunks and leaves nothing.
    int asked = 0;
    encypher s;
    s.detach({{}, [&] { return ++asked > 1; }});
    EXPECT_FALSE(s.EncryptFile(path("plain"), path("stopped.dec"), true, kKey));
    EXPECT_FALSE(s.DecryptFile(path("plain.dec"), path("stopped"), true, kKey));
    EXPECT_EQ(flags().EncryptFailed, 0);
    EXPECT_EQ(names(), (QStringList{"back", "bad", "plain", "plain.dec"}));
}

TEST_F(CipherFiles, OverwriteRules)
{
    writeFile(path("plain"), "some data");
    writeFile(path("out"), "an older, longer file that was here before the call");

    EXPECT_FALSE(encypher().EncryptFile(path("plain"), path("out"), false, kKey));
    EXPECT_EQ(readAll(path("out")), QByteArray("an older, longer file that was here before the call"));
    EXPECT_EQ(flags().EncryptFailed, 0); // no flag for a refusal

    ASSERT_TRUE(encypher().EncryptFile(path("plain"), path("out"), true, kKey));
    EXPECT_EQ(QFileInfo(path("out")).size(), 24);

    writeFile(path("back"), "an older, longer file that was here before the call");
    EXPECT_FALSE(encypher().DecryptFile(path("out"), path("back"), false, kKey));
    EXPECT_EQ(readAll(path("back")), QByteArray("an older, longer file that was here before the call"));
    ASSERT_TRUE(encypher().DecryptFile(path("out"), path("back"), true, kKey));
    EXPECT_EQ(readAll(path("back")), QByteArray("some data"));

    // Enciphering a file onto itself replaces it only when complete.
    ASSERT_TRUE(encypher().EncryptFile(path("plain"), path("plain"), true, kKey));
    ASSERT_TRUE(encypher().DecryptFile(path("plain"), path("plain"), true, kKey));
    EXPECT_EQ(readAll(path("plain")), QByteArray("some data"));
    EXPECT_EQ(names(), (QStringList{"back", "out", "plain"}));
}

TEST_F(CipherFiles, MissingInputGivesFalseWithoutFlags)
{
    EXPECT_FALSE(encypher().EncryptFile(path("nothing"), path("out"), true, kKey));
    EXPECT_FALSE(encypher().DecryptFile(path("nothing"), path("out"), true, kKey));
    EXPECT_FALSE(encypher().EncryptFile(dir.path(), path("out"), true, kKey)); // a folder is no file
    EXPECT_EQ(flags().EncryptFailed, 0);
    EXPECT_EQ(flags().DecryptError, 0);
    EXPECT_TRUE(names().isEmpty());
}

TEST_F(CipherFiles, EveryMalformedBufferFailsAndLeavesNoOutput)
{
    fixRandomWords({5, 6, 5, 6});
    const QByteArray data = "0123456789AB"; // 24-byte buffer
    QByteArray good = data;
    encypher().EncryptByte(good, kKey);

    struct Case {
        const char* what;
        QByteArray bytes;
        const char* key;
    };
    const Case cases[] = {
        {"empty", QByteArray(), kKey.constData()},
        {"shorter than 12 bytes", good.left(8), kKey.constData()},
        {"not a multiple of 8", good.left(20), kKey.constData()},
        {"L - n = 11", cbcEncipherRaw(plainBuffer(1, 2, 13, data, 24), kKey), kKey.constData()},
        {"L - n = 20", cbcEncipherRaw(plainBuffer(1, 2, 4, data, 24), kKey), kKey.constData()},
        {"negative n", cbcEncipherRaw(plainBuffer(1, 2, 0xFFFFFFF0, data, 24), kKey), kKey.constData()},
        {"wrong key", good, "not the key"},
        {"one byte longer", good + QByteArray(8, '\0'), kKey.constData()},
    };
    for (const Case& c : cases) {
        writeFile(path("in.dec"), c.bytes);
        for (bool outExists : {false, true}) {
            if (outExists)
                writeFile(path("out"), "the previous file");
            flags() = {};
            flags().DecryptError = 0;
            EXPECT_FALSE(encypher().DecryptFile(path("in.dec"), path("out"), true, QByteArray(c.key))) << c.what;
            EXPECT_EQ(flags().DecryptError, 1) << c.what;
            if (outExists) {
                EXPECT_EQ(readAll(path("out")), QByteArray("the previous file")) << c.what;
                QFile::remove(path("out"));
            }
            EXPECT_EQ(names(), QStringList{"in.dec"}) << c.what;
        }
    }
    // The same descriptor bytes that fail above pass when they are right.
    writeFile(path("in.dec"), cbcEncipherRaw(plainBuffer(1, 2, 12, data, 24), kKey));
    EXPECT_TRUE(encypher().DecryptFile(path("in.dec"), path("out"), true, kKey));
    EXPECT_EQ(readAll(path("out")), data);
}

// The padding after a file's data is zero by the format: a copy whose last
// block was garbled on the disc deciphers to a buffer that says so, and is
// refused (nothing of it is handed on) rather than given back as the file
// with wrong last bytes. A copy whose data fills its last block to the end
// has no padding to tell by; a garbled block there cannot be told.
TEST_F(CipherFiles, AGarbledLastBlockIsRefusedWhereThePaddingTells)
{
    struct Case {
        qsizetype n;     // data bytes
        bool tells;      // the last block holds padding
    };
    // 12 + n rounded up to 8: 45 leaves 7 bytes of padding, 300000 (two
    // chunks) 4, 12 and 300004 none.
    const Case cases[] = {{45, true}, {300000, true}, {12, false}, {300004, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        const QByteArray data = randomBytes(c.n, quint32(c.n));
        writeFile(path("plain"), data);
        ASSERT_TRUE(encypher().EncryptFile(path("plain"), path("p.dec"), true, kKey));
        QByteArray copy = readAll(path("p.dec"));
        for (qsizetype i = copy.size() - 8; i < copy.size(); ++i)
            copy[i] = char(~copy[i]);
        writeFile(path("p.dec"), copy);

        flags() = {};
        QByteArray received;
        encypher e;
        const bool ok = e.DecryptFileTo(
            path("p.dec"), [](std::int64_t) { return true; },
            [&received](const char* d, std::int64_t size) {
                received.append(d, qsizetype(size));
                return true;
            },
            kKey);
        EXPECT_EQ(ok, !c.tells);
        EXPECT_EQ(flags().DecryptFailed, c.tells ? 1 : 0);
        EXPECT_EQ(e.lastMalformation().isEmpty(), !c.tells);
        // What was handed on before the last chunk is the caller's to throw
        // away; the last chunk, which holds the garbled block, never is.
        if (c.tells)
            EXPECT_LT(received.size(), c.n);
        else
            EXPECT_EQ(received.size(), c.n);
        // The frame's own check, which deciphers the first and last blocks
        // only, tells the same.
        QFile in(path("p.dec"));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        std::int64_t declared = -1;
        EXPECT_EQ(e.checkFrame(in, in.size(), kKey, &declared),
                  c.tells ? encypher::Frame::Malformed : encypher::Frame::Sound);
        if (!c.tells) {
            EXPECT_EQ(declared, c.n);
        }
        // The same file whole reads sound.
        writeFile(path("p.dec"), QByteArray());
        ASSERT_TRUE(encypher().EncryptFile(path("plain"), path("p.dec"), true, kKey));
        QFile sound(path("p.dec"));
        ASSERT_TRUE(sound.open(QIODevice::ReadOnly));
        EXPECT_EQ(e.checkFrame(sound, sound.size(), kKey, &declared), encypher::Frame::Sound);
        EXPECT_EQ(declared, c.n);
        flags() = {};
        EXPECT_TRUE(encypher().DecryptFile(path("p.dec"), path("back"), true, kKey));
        EXPECT_EQ(readAll(path("back")), data);
    }
}

TEST_F(CipherFiles, DecryptFileClearsDecryptErrorAtItsStart)
{
    writeFile(path("plain"), "abc");
    ASSERT_TRUE(encypher().EncryptFile(path("plain"), path("p.dec"), true, kKey));
    flags().DecryptError = 1;
    EXPECT_TRUE(encypher().DecryptFile(path("p.dec"), path("back"), true, kKey));
    EXPECT_EQ(flags().DecryptError, 0);
}

TEST_F(CipherFiles, WriteFailuresFailClosed)
{
    writeFile(path("plain"), "abc");
    // The output's folder does not exist.
    EXPECT_FALSE(encypher().EncryptFile(path("plain"), path("no/such/folder/out"), true, kKey));
    EXPECT_EQ(flags().EncryptFailed, 1);
    // The output name is a folder: nothing can replace it.
    QDir(dir.path()).mkdir("taken");
    flags() = {};
    EXPECT_FALSE(encypher().EncryptFile(path("plain"), path("taken"), true, kKey));
    EXPECT_EQ(flags().EncryptFailed, 1);
    ASSERT_TRUE(encypher().EncryptFile(path("plain"), path("p.dec"), true, kKey));
    EXPECT_FALSE(encypher().DecryptFile(path("p.dec"), path("taken"), true, kKey));
    EXPECT_EQ(flags().DecryptError, 1);
    EXPECT_TRUE(QFileInfo(path("taken")).isDir());
    EXPECT_EQ(names(), (QStringList{"p.dec", "plain"}));
}

namespace {

// Offsets of the marks in the 3 GB file: around 2^31 and 2^32 as well.
const qint64 kBig = 3000000000LL;
const qint64 kMarks[] = {0, 1, 262131, 2147483647LL, 2147483648LL, 2999999999LL};

// A folder with room for the sparse plain file and two written copies.
QString roomyFolder()
{
    const qint64 need = 7LL * 1000 * 1000 * 1000;
    for (const QString& candidate : {QStringLiteral("/dev/shm"), QDir::tempPath()}) {
        QStorageInfo info(candidate);
        if (QFileInfo(candidate).isDir() && QFileInfo(candidate).isWritable() && info.isValid()
            && info.bytesAvailable() > need)
            return candidate;
    }
    return {};
}

long peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

} // namespace

TEST_F(CipherFiles, SparseThreeGigabyteFileStreamsInBoundedMemory)
{
    const QString folder = roomyFolder();
    if (folder.isEmpty())
        GTEST_SKIP() << "no folder with 7 GB free for the 3 GB round trip";
    QTemporaryDir big(folder + QStringLiteral("/cipher-3gb-XXXXXX"));
    ASSERT_TRUE(big.isValid());
    const QString plain = big.filePath("big"), enc = big.filePath("big.dec"), back = big.filePath("back");
    {
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(kBig)); // sparse: zeros except the marks
        for (qint64 at : kMarks) {
            ASSERT_TRUE(f.seek(at));
            ASSERT_EQ(f.write(QByteArray(1, char(0xA5 ^ (at & 0xFF)))), 1);
        }
    }
    const long before = peakRssMb();
    ASSERT_TRUE(encypher().EncryptFile(plain, enc, true, kKey));
    EXPECT_EQ(QFileInfo(enc).size(), encypher::bufferLength(kBig));
    QFile::remove(plain);
    ASSERT_TRUE(encypher().DecryptFile(enc, back, true, kKey));
    QFile::remove(enc);
    EXPECT_LT(peakRssMb() - before, 32) << "the file must not be held in memory";

    QFile f(back);
    ASSERT_EQ(f.size(), kBig);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Every byte: zero, except the marks.
    const QByteArray zeros(1 << 20, '\0');
    QByteArray chunk;
    qint64 at = 0, wrongChunks = 0;
    size_t mark = 0;
    while (!(chunk = f.read(zeros.size())).isEmpty()) {
        for (; mark < std::size(kMarks) && kMarks[mark] < at + chunk.size(); ++mark) {
            char& c = chunk[kMarks[mark] - at];
            EXPECT_EQ(c, char(0xA5 ^ (kMarks[mark] & 0xFF))) << "mark at " << kMarks[mark];
            c = '\0';
        }
        if (memcmp(chunk.constData(), zeros.constData(), size_t(chunk.size())) != 0)
            ++wrongChunks;
        at += chunk.size();
    }
    EXPECT_EQ(wrongChunks, 0);
    EXPECT_EQ(at, kBig);
    EXPECT_EQ(mark, std::size(kMarks));
}
