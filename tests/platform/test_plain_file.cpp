// The one reader of a file a program reads by its name: only a plain file
// is opened and read; whatever else stands at the name (a named pipe nobody
// writes into, a folder, a device, a link to any of them, nothing) is named
// for what it is, and the open never waits.
#include "platform/PlainFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::PlainFile;

namespace {

struct StandsCase {
    const char* label;
    // Puts what stands at `path` (in a folder of the test's own).
    std::function<void(const QString& path, const QString& folder)> make;
    PlainFile::Links links;
    PlainFile::Fault fault;
    const char* problem; // what follows the file's name
};

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

void fifo(const QString& path)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
}

void linkTo(const QString& target, const QString& path)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
}

const QByteArray kContent = QByteArrayLiteral("kind=CD-R\nclosed=0\n");

class StandingAtTheName : public ::testing::TestWithParam<StandsCase> {};

} // namespace

TEST_P(StandingAtTheName, OnlyAPlainFileIsOpenedAndNothingWaits)
{
    const StandsCase& k = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("tray.iso.medium"));
    ASSERT_NO_FATAL_FAILURE(k.make(path, dir.path()));

    // (A named pipe opened the usual way would hold this test here.)
    PlainFile f = PlainFile::open(path, k.links);
    EXPECT_EQ(f.fault(), k.fault);
    EXPECT_EQ(f.problem(), QLatin1String(k.problem));
    if (k.fault != PlainFile::Fault::None) {
        EXPECT_FALSE(f.isOpen());
        EXPECT_EQ(f.why(QStringLiteral("The note")), QStringLiteral("The note ") + QLatin1String(k.problem));
        QByteArray read = "left";
        EXPECT_FALSE(f.readAll(&read, 1 << 20));
        EXPECT_TRUE(read.isEmpty());
        return;
    }
    ASSERT_TRUE(f.isOpen());
    EXPECT_EQ(f.size(), kContent.size());
    // Reads wait as a file's do: the descriptor is no longer non-blocking.
    EXPECT_EQ(::fcntl(f.fd(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(f.why(QStringLiteral("The note")), QString());
    QByteArray read;
    EXPECT_TRUE(f.readAll(&read, 1 << 20));
    EXPECT_EQ(read, kContent);
}

INSTANTIATE_TEST_SUITE_P(
    , StandingAtTheName,
    ::testing::Values(
        StandsCase{"PlainFile", [](const QString& p, const QString&) { writeFile(p, kContent); },
                   PlainFile::Links::Follow, PlainFile::Fault::None, ""},
        StandsCase{"LinkToAPlainFile",
                   [](const QString& p, const QString& d) {
                       writeFile(d + QStringLiteral("/file"), kContent);
                       linkTo(d + QStringLiteral("/file"), p);
                   },
                   PlainFile::Links::Follow, PlainFile::Fault::None, ""},
        StandsCase{"PipeWithNoWriter", [](const QString& p, const QString&) { fifo(p); }, PlainFile::Links::Follow,
                   PlainFile::Fault::NotPlain, "is a named pipe (FIFO), not a file"},
        StandsCase{"Folder", [](const QString& p, const QString&) { ASSERT_TRUE(QDir().mkdir(p)); },
                   PlainFile::Links::Follow, PlainFile::Fault::NotPlain, "is a folder, not a file"},
        StandsCase{"LinkToAPipe",
                   [](const QString& p, const QString& d) {
                       fifo(d + QStringLiteral("/pipe"));
                       linkTo(d + QStringLiteral("/pipe"), p);
                   },
                   PlainFile::Links::Follow, PlainFile::Fault::NotPlain, "is a named pipe (FIFO), not a file"},
        StandsCase{"Device", [](const QString& p, const QString&) { linkTo(QStringLiteral("/dev/null"), p); },
                   PlainFile::Links::Follow, PlainFile::Fault::NotPlain, "is a character device, not a file"},
        StandsCase{"Missing", [](const QString&, const QString&) {}, PlainFile::Links::Follow,
                   PlainFile::Fault::Missing, "is not there"},
        StandsCase{"LinkThatLeadsNowhere",
                   [](const QString& p, const QString& d) { linkTo(d + QStringLiteral("/gone"), p); },
                   PlainFile::Links::Follow, PlainFile::Fault::Unreadable,
                   "could not be read - No such file or directory"},
        StandsCase{"LinkWhereNoneIsTaken",
                   [](const QString& p, const QString& d) {
                       writeFile(d + QStringLiteral("/file"), kContent);
                       linkTo(d + QStringLiteral("/file"), p);
                   },
                   PlainFile::Links::Refuse, PlainFile::Fault::NotPlain, "is a symbolic link, not a file"},
        StandsCase{"PlainFileWhereNoLinkIsTaken", [](const QString& p, const QString&) { writeFile(p, kContent); },
                   PlainFile::Links::Refuse, PlainFile::Fault::None, ""}),
    [](const ::testing::TestParamInfo<StandsCase>& i) { return std::string(i.param.label); });

// A path through a file (a folder on the way is none) cannot be read.
TEST(PlainFileTest, AFileBelowAFileCannotBeRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeFile(dir.filePath(QStringLiteral("x")), "x");
    for (const PlainFile::Links links : {PlainFile::Links::Follow, PlainFile::Links::Refuse}) {
        const PlainFile f = PlainFile::open(dir.filePath(QStringLiteral("x/KEY")), links);
        EXPECT_EQ(f.fault(), PlainFile::Fault::Unreadable);
        EXPECT_EQ(f.problem(), QStringLiteral("could not be read - Not a directory"));
    }
}

// A small file is read whole; one larger than its reader takes is refused
// as unreadable, its bytes not handed over.
TEST(PlainFileTest, ASmallFileIsReadWholeAndALargerOneRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("KEY"));
    writeFile(path, QByteArray(58, 'k'));
    QByteArray bytes;
    PlainFile exact = PlainFile::open(path);
    EXPECT_TRUE(exact.readAll(&bytes, 58));
    EXPECT_EQ(bytes, QByteArray(58, 'k'));
    PlainFile larger = PlainFile::open(path);
    EXPECT_FALSE(larger.readAll(&bytes, 57));
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_EQ(larger.fault(), PlainFile::Fault::Unreadable);
    EXPECT_EQ(larger.problem(), QStringLiteral("could not be read - File too large"));
    PlainFile empty = PlainFile::open(dir.filePath(QStringLiteral("none")));
    EXPECT_FALSE(empty.readAll(&bytes, 58));
}
