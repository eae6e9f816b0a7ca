// The encryption pass as a job: the work tree's layout, the room the copies
// take, and a pass over prepared files on one and on several threads, with
// files that fail, a copy that cannot be written, a stop in the middle of a
// large file, files written while they are read, and the modes and times of
// the copies.

#include "encrypted/EncryptedTestSupport.h"
#include "base/encypher.h"
#include "engine/EncryptPass.h"
#include "support/QtPrint.h"
#include "support/SwappedFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using encryptpass::EncryptPassJob;
using encryptpass::FileOutcome;
using encryptpass::PassFiles;

namespace {

const QByteArray kKey = QByteArray("file key of this test, seventy-two bytes long........................").left(72);

using encryptedtest::decipher;
using encryptedtest::filesBelow;
using encryptedtest::pattern;
using encryptedtest::readAll;

// What a pass told its window, in the order told.
struct Seen {
    QVector<qint64> steps;
    QVector<QPair<qint64, qint64>> batches; // first file, files
    QVector<FileOutcome> outcomes;
    QVector<QPair<qint64, qint64>> progress;
    int finished = 0;
    bool ok = false;
};

void watch(EncryptPassJob& job, Seen& seen)
{
    QObject::connect(&job, &platform::Job::step, [&](qint64 i, const QString&) { seen.steps << i; });
    QObject::connect(&job, &platform::Job::progress, [&](qint64 d, qint64 t) { seen.progress << qMakePair(d, t); });
    QObject::connect(&job, &EncryptPassJob::filesDone, [&](qint64 first, const QVector<FileOutcome>& o) {
        seen.batches << qMakePair(first, qint64(o.size()));
        seen.outcomes += o;
    });
    QObject::connect(&job, &platform::Job::finished, [&](bool ok) {
        ++seen.finished;
        seen.ok = ok;
    });
}

class EncryptPass : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        home = tmp.filePath(QStringLiteral("home"));
        tree = tmp.filePath(QStringLiteral("bin/ENCODE"));
        QDir().mkpath(home);
        QDir().mkpath(tree);
    }

    // The folder of a drive: C: is the home folder.
    QString driveRoot(QChar drive) const
    {
        return drive == u'C' ? home : tmp.filePath(QStringLiteral("drive-") + drive);
    }

    // A file under the home folder (or another drive's folder) with `bytes`
    // in it, listed under `suffix`; returns its index in the pass.
    qint64 addFile(const QString& rel, const QByteArray& bytes, const QString& suffix, QChar drive = u'C')
    {
        const QString path = driveRoot(drive) + QLatin1Char('/') + rel;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        const qint64 i = addListed(rel, bytes.size(), suffix, drive);
        contents[i] = bytes;
        return i;
    }
    // A file as the list has it, whether or not it is there.
    qint64 addListed(const QString& rel, qint64 size, const QString& suffix, QChar drive = u'C')
    {
        const int slash = rel.lastIndexOf(QLatin1Char('/'));
        const QString folder = slash < 0 ? QString() : rel.left(slash + 1);
        const QString driveForm =
            drive + QStringLiteral(":\\") + QString(folder).replace(QLatin1Char('/'), QLatin1Char('\\'));
        files.add(driveRoot(drive), driveRoot(drive) + QLatin1Char('/') + folder,
                  encryptpass::copyFolder(tree, suffix, driveForm), rel.mid(slash + 1), size);
        // The content of a file listed twice is the first listing's.
        contents << QByteArray();
        for (qint64 k = 0; k + 1 < files.count(); ++k) {
            if (files.sourcePath(k) == files.sourcePath(files.count() - 1))
                contents.last() = contents[k];
        }
        return files.count() - 1;
    }

    // A file of `size` bytes of hole, listed under "doc".
    void addHole(const QString& rel, qint64 size)
    {
        QFile f(home + QLatin1Char('/') + rel);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(size));
        f.close();
        addListed(rel, size, QStringLiteral("doc"));
    }

    bool runPass(int workers, Seen& seen, int timeoutMs = 60000)
    {
        EncryptPassJob job(files, kKey, workers);
        watch(job, seen);
        job.start();
        return QTest::qWaitFor([&] { return seen.finished > 0; }, timeoutMs);
    }

    QTemporaryDir tmp;
    QString home, tree;
    PassFiles files;
    QVector<QByteArray> contents;
};

} // namespace

// Each file's copy lies under its extension, its drive's letter and its
// folder without the drive: the files of one folder and name on two drives,
// which have one place on a disc, have a copy each.
TEST(EncryptPassLayout, CopiesLieUnderTheirExtensionTheirDriveAndTheirFolder)
{
    const struct {
        const char* suffix;
        const char* folder;
        const char* expected;
    } cases[] = {
        {"doc", "C:\\Work\\Reports\\", "/t/ENCODE/doc/C/Work/Reports/"},
        {"doc", "D:\\Work\\Reports\\", "/t/ENCODE/doc/D/Work/Reports/"},
        {"doc", "C:\\", "/t/ENCODE/doc/C/"},
        {"jpg", "D:\\A\\B\\C\\", "/t/ENCODE/jpg/D/A/B/C/"},
        {"tar.gz", "C:\\Übersicht\\café\\", "/t/ENCODE/tar.gz/C/Übersicht/café/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encryptpass::copyFolder(QStringLiteral("/t/ENCODE"), QString::fromUtf8(c.suffix),
                                        QString::fromUtf8(c.folder)),
                  QString::fromUtf8(c.expected))
            << c.folder;
    EXPECT_EQ(encryptpass::copyName(u"summary.doc"), QStringLiteral("summary.doc.dec"));
}

TEST(EncryptPassLayout, RoomIsTheSumOfTheCipherBuffers)
{
    // Each copy is its file plus 12, rounded up to a multiple of 8.
    EXPECT_EQ(encryptpass::roomNeeded({}), 0);
    EXPECT_EQ(encryptpass::roomNeeded({0}), 16);
    EXPECT_EQ(encryptpass::roomNeeded({4}), 16);
    EXPECT_EQ(encryptpass::roomNeeded({5}), 24);
    EXPECT_EQ(encryptpass::roomNeeded({1999999999, 1}), 2000000016LL + 16);
    EXPECT_EQ(encryptpass::roomNeeded(std::vector<qint64>(100000, 1000)), 100000LL * 1016);
}

TEST_F(EncryptPass, EveryFileIsEncipheredInListOrderAndFailuresLeaveNoCopy)
{
    // Sizes around the cipher's chunk and yield steps, empty files, a deep
    // folder, the root folder, one name listed under two extensions.
    const qint64 sizes[] = {0, 1, 4, 5, 65536 - 12, 65536, 262144 - 12, 262144 + 3, 700001};
    QVector<qint64> good;
    for (qint64 k = 0; k < qint64(std::size(sizes)); ++k)
        good << addFile(QStringLiteral("A/B/C/f%1.doc").arg(k), pattern(quint32(k), sizes[k]), QStringLiteral("doc"));
    good << addFile(QStringLiteral("root.txt"), pattern(99, 3000), QStringLiteral("txt"));
    const qint64 gone = addListed(QStringLiteral("Docs/gone.doc"), 100, QStringLiteral("doc"));
    good << addFile(QStringLiteral("Docs/a.tar.gz"), pattern(7, 5000), QStringLiteral("tar.gz"));
    good << addListed(QStringLiteral("Docs/a.tar.gz"), 5000, QStringLiteral("gz"));
    // The copy's folder cannot be made: a file stands where it would be.
    QFile blocker(tree + QStringLiteral("/pdf"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const qint64 blocked = addFile(QStringLiteral("Docs/x.pdf"), pattern(8, 10), QStringLiteral("pdf"));
    good << addFile(QStringLiteral("Docs/last.doc"), pattern(9, 123456), QStringLiteral("doc"));

    QVector<QVector<FileOutcome>> runs;
    for (int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        QDir(tree).removeRecursively();
        QDir().mkpath(tree);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Seen seen;
        ASSERT_TRUE(runPass(workers, seen));
        EXPECT_EQ(seen.finished, 1);
        EXPECT_TRUE(seen.ok);
        ASSERT_EQ(seen.outcomes.size(), files.count());
        // Batches follow one another without gaps or overlap.
        qint64 expectedFirst = 0;
        for (const auto& b : seen.batches) {
            EXPECT_EQ(b.first, expectedFirst);
            EXPECT_GT(b.second, 0);
            expectedFirst += b.second;
        }
        // The current file only moves on.
        EXPECT_TRUE(std::is_sorted(seen.steps.begin(), seen.steps.end()));
        EXPECT_EQ(seen.steps.value(0), 0);
        EXPECT_EQ(seen.steps.last(), files.count() - 1);
        // The last figure is the last file's full buffer.
        ASSERT_FALSE(seen.progress.isEmpty());
        const qint64 lastL = cipher::encypher::bufferLength(files.size(files.count() - 1));
        EXPECT_EQ(seen.progress.last(), qMakePair(lastL, lastL));

        for (qint64 i : good) {
            EXPECT_TRUE(seen.outcomes[i].ok) << files.copyPath(i).toStdString();
            EXPECT_EQ(QFileInfo(files.copyPath(i)).size(), cipher::encypher::bufferLength(files.size(i)));
            EXPECT_EQ(decipher(files.copyPath(i), kKey), contents[i]) << files.copyPath(i).toStdString();
        }
        EXPECT_FALSE(seen.outcomes[gone].ok);
        EXPECT_EQ(seen.outcomes[gone].error, QStringLiteral("the file no longer exists"));
        EXPECT_FALSE(seen.outcomes[blocked].ok);
        EXPECT_TRUE(seen.outcomes[blocked].error.contains(QStringLiteral("could not be made")))
            << seen.outcomes[blocked].error.toStdString();
        // Nothing but the complete copies (and the blocking file) is left.
        QStringList expected{QStringLiteral("pdf")};
        for (qint64 i : good)
            expected << files.copyPath(i).mid(tree.size() + 1);
        expected.sort();
        EXPECT_EQ(filesBelow(tree), expected);
        EXPECT_TRUE(QFileInfo(tree + QStringLiteral("/doc/C/A/B/C")).isDir());
        EXPECT_TRUE(QFileInfo(tree + QStringLiteral("/txt/C/root.txt.dec")).isFile());
        runs << seen.outcomes;
    }
    // One thread or four: the same outcomes.
    ASSERT_EQ(runs.size(), 2);
    for (qint64 i = 0; i < files.count(); ++i)
        EXPECT_EQ(runs[0][i].ok, runs[1][i].ok) << i;
}

TEST_F(EncryptPass, TheSameFileTwiceGivesDifferentCopiesOfTheSameContent)
{
    addFile(QStringLiteral("a.doc"), pattern(1, 4096), QStringLiteral("doc"));
    addListed(QStringLiteral("a.doc"), 4096, QStringLiteral("txt"));
    Seen seen;
    ASSERT_TRUE(runPass(2, seen));
    ASSERT_TRUE(seen.ok);
    const QByteArray one = readAll(files.copyPath(0));
    const QByteArray two = readAll(files.copyPath(1));
    EXPECT_EQ(one.size(), two.size());
    EXPECT_NE(one, two); // the buffers begin with random words
    EXPECT_EQ(decipher(files.copyPath(0), kKey), decipher(files.copyPath(1), kKey));
    EXPECT_NE(decipher(files.copyPath(0), QByteArray(72, 'x')), contents[0]);
}

// The files of one folder and name on two drives (one place on a disc), of
// one size and of two, behind many others so that the workers reach them
// side by side: each gets a copy of its own that holds its own bytes, and
// neither is taken for changed. Done several times, so that two workers
// writing one copy would show.
TEST_F(EncryptPass, FilesOfOnePlaceOnTwoDrivesGetACopyEach)
{
    for (int i = 0; i < 60; ++i)
        addFile(QStringLiteral("Notes/n%1.txt").arg(i), pattern(quint32(100 + i), 3000 + 7 * i), QStringLiteral("txt"));
    QVector<QPair<qint64, qint64>> pairs;
    for (int k = 0; k < 4; ++k) {
        const QString rel = QStringLiteral("Docs/same%1.txt").arg(k);
        const int otherSize = k % 2 ? 6000 : 9000; // one size, or two
        pairs << qMakePair(addFile(rel, pattern(quint32(10 * k + 1), 6000), QStringLiteral("txt"), u'C'),
                           addFile(rel, pattern(quint32(10 * k + 2), otherSize), QStringLiteral("txt"), u'D'));
    }
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        QDir(tree).removeRecursively();
        QDir().mkpath(tree);
        Seen seen;
        ASSERT_TRUE(runPass(8, seen));
        ASSERT_TRUE(seen.ok);
        ASSERT_EQ(seen.outcomes.size(), files.count());
        for (const auto& [c, d] : pairs) {
            EXPECT_NE(files.copyPath(c), files.copyPath(d));
            for (qint64 i : {c, d}) {
                EXPECT_TRUE(seen.outcomes[i].ok) << seen.outcomes[i].error.toStdString();
                EXPECT_EQ(decipher(files.copyPath(i), kKey), contents[i]) << files.copyPath(i).toStdString();
            }
        }
    }
}

TEST_F(EncryptPass, AStopInTheMiddleOfALargeFileLeavesNoPartialCopy)
{
    // Long enough to be stopped in the middle.
    addHole(QStringLiteral("big.doc"), 400000000);
    addFile(QStringLiteral("small.doc"), pattern(3, 100), QStringLiteral("doc"));

    Seen seen;
    auto job = std::make_unique<EncryptPassJob>(files, kKey, 1);
    watch(*job, seen);
    job->start();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !seen.progress.isEmpty() && seen.progress.last().first > 0; }, 30000));
    job->requestStop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.finished > 0; }, 30000));
    EXPECT_FALSE(seen.ok);
    EXPECT_TRUE(seen.outcomes.isEmpty());
    EXPECT_EQ(filesBelow(tree), QStringList());
}

TEST_F(EncryptPass, DestroyingARunningPassStopsItAndLeavesNoPartialCopy)
{
    addHole(QStringLiteral("big.doc"), 400000000);
    Seen seen;
    {
        EncryptPassJob job(files, kKey, 1);
        watch(job, seen);
        job.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.progress.isEmpty(); }, 30000));
    }
    EXPECT_EQ(filesBelow(tree), QStringList());
    // Also at once after the start, before its thread has begun.
    for (int k = 0; k < 20; ++k) {
        EncryptPassJob job(files, kKey, 2);
        job.start();
    }
    EXPECT_EQ(filesBelow(tree), QStringList());
}

// A listed file whose place a pipe took before the pass is named as what it
// is now, not as gone; nothing waits on the pipe.
TEST_F(EncryptPass, AListedFileThatIsNoLongerAPlainFileIsNamedInWords)
{
    const qint64 pipe = addFile(QStringLiteral("Docs/pipe.doc"), pattern(1, 3000), QStringLiteral("doc"));
    const QByteArray path = QFile::encodeName(files.sourcePath(pipe));
    ASSERT_EQ(::unlink(path.constData()), 0);
    ASSERT_EQ(::mkfifo(path.constData(), 0644), 0);
    const qint64 gone = addListed(QStringLiteral("Docs/gone.doc"), 100, QStringLiteral("doc"));
    Seen seen;
    ASSERT_TRUE(runPass(1, seen));
    ASSERT_EQ(seen.outcomes.size(), files.count());
    EXPECT_FALSE(seen.outcomes[pipe].ok);
    EXPECT_FALSE(seen.outcomes[pipe].changed);
    EXPECT_EQ(seen.outcomes[pipe].error, QStringLiteral("the file is no longer a plain file - a named pipe (FIFO)"));
    EXPECT_EQ(seen.outcomes[gone].error, QStringLiteral("the file no longer exists"));
    EXPECT_EQ(filesBelow(tree), QStringList());
}

TEST_F(EncryptPass, AFileWhoseSizeIsNotTheListedOneFailsAsChangedAndLeavesNoCopy)
{
    // The lists give the listed size; a copy of another length would be
    // burnt under a size that is not its own.
    auto resize = [&](qint64 i, qint64 size) {
        ASSERT_TRUE(QFile::resize(files.sourcePath(i), size));
    };
    const qint64 grown = addFile(QStringLiteral("Docs/grown.doc"), pattern(1, 5000), QStringLiteral("doc"));
    resize(grown, 5700);
    const qint64 kept = addFile(QStringLiteral("Docs/kept.doc"), pattern(2, 3000), QStringLiteral("doc"));
    const qint64 shrunk = addFile(QStringLiteral("Docs/shrunk.txt"), pattern(3, 4000), QStringLiteral("txt"));
    resize(shrunk, 3999);
    const qint64 emptied = addFile(QStringLiteral("emptied.txt"), pattern(4, 100), QStringLiteral("txt"));
    resize(emptied, 0);
    // Within the same cipher block as its listed size.
    const qint64 nudged = addFile(QStringLiteral("Docs/nudged.doc"), pattern(5, 5000), QStringLiteral("doc"));
    resize(nudged, 5001);
    ASSERT_EQ(cipher::encypher::bufferLength(5000), cipher::encypher::bufferLength(5001));
    const qint64 gone = addListed(QStringLiteral("Docs/gone.doc"), 100, QStringLiteral("doc"));

    for (int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        QDir(tree).removeRecursively();
        QDir().mkpath(tree);
        Seen seen;
        ASSERT_TRUE(runPass(workers, seen));
        EXPECT_TRUE(seen.ok);
        ASSERT_EQ(seen.outcomes.size(), files.count());
        for (qint64 i : {grown, shrunk, emptied, nudged}) {
            EXPECT_FALSE(seen.outcomes[i].ok) << i;
            EXPECT_TRUE(seen.outcomes[i].changed) << i;
            EXPECT_EQ(seen.outcomes[i].error, QStringLiteral("the file changed since the listing")) << i;
        }
        EXPECT_TRUE(seen.outcomes[kept].ok);
        EXPECT_FALSE(seen.outcomes[kept].changed);
        // A file that is gone did not change: it failed.
        EXPECT_FALSE(seen.outcomes[gone].ok);
        EXPECT_FALSE(seen.outcomes[gone].changed);
        EXPECT_EQ(seen.outcomes[gone].error, QStringLiteral("the file no longer exists"));
        EXPECT_EQ(filesBelow(tree), QStringList{QStringLiteral("doc/C/Docs/kept.doc.dec")});
        EXPECT_EQ(decipher(files.copyPath(kept), kKey), contents[kept]);
    }
}

// The cipher's file method for a caller that knows the length the file
// should have: it is told the length at open and reads no further, so a
// copy always holds exactly the bytes it was accepted with.
class EncryptAtListedLength : public EncryptPass {
protected:
    QString src() const { return home + QStringLiteral("/f.doc"); }
    QString out() const { return tree + QStringLiteral("/f.doc.dec"); }
    void write(const QByteArray& bytes)
    {
        QFile f(src());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // Enciphers src() on a detached object; `during` runs once, when the
    // cipher has got past the first 64 KiB.
    bool encipher(qint64* accepted, const std::function<void()>& during, bool accept = true)
    {
        cipher::encypher e;
        bool done = false;
        e.detach({[&](std::int64_t offset) {
                      if (offset >= 65536 && !done && during) {
                          done = true;
                          during();
                      }
                  },
                  {}});
        return e.EncryptFile(src(), out(), true, kKey, [&](std::int64_t n) {
            *accepted = n;
            return accept;
        });
    }
};

TEST_F(EncryptAtListedLength, AFileThatGrowsWhileItIsReadGivesTheCopyOfTheLengthAccepted)
{
    const QByteArray original = pattern(11, 1000000);
    write(original);
    qint64 accepted = -1;
    ASSERT_TRUE(encipher(&accepted, [&] {
        QFile f(src());
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(pattern(12, 70000));
    }));
    EXPECT_EQ(QFileInfo(src()).size(), 1070000);
    EXPECT_EQ(accepted, 1000000);
    EXPECT_EQ(QFileInfo(out()).size(), cipher::encypher::bufferLength(1000000));
    EXPECT_EQ(decipher(out(), kKey), original);
}

TEST_F(EncryptAtListedLength, ARefusedLengthOrAFileThatShrinksWhileItIsReadLeavesNoCopy)
{
    write(pattern(13, 1000000));
    qint64 accepted = -1;
    EXPECT_FALSE(encipher(&accepted, {}, false));
    EXPECT_EQ(accepted, 1000000);
    EXPECT_EQ(filesBelow(tree), QStringList());

    EXPECT_FALSE(encipher(&accepted, [&] { ASSERT_TRUE(QFile::resize(src(), 100000)); }));
    EXPECT_EQ(filesBelow(tree), QStringList());
}

// A file listed for a backup, opened as the pass opens it, is held to what
// it was then: written again while it is read (in place, at its size, with
// its modification time moved or put back), or grown, its copy would hold
// bytes the file never held at once. The cipher fails it as changed and
// leaves no copy; a file left alone gives its copy.
TEST_F(EncryptAtListedLength, AListedFileWrittenWhileItIsReadLeavesNoCopyAndIsChanged)
{
    const qint64 size = 1000000;
    const struct {
        const char* label;
        std::function<void(const struct stat& opened)> change; // none: left alone
    } cases[] = {
        {"left alone", {}},
        {"written again at its size",
         [&](const struct stat& opened) { support::rewriteInPlace(src(), pattern(21, size), opened, false); }},
        {"written again at its size, its times put back",
         [&](const struct stat& opened) { support::rewriteInPlace(src(), pattern(22, size), opened, true); }},
        {"grown",
         [&](const struct stat&) {
             QFile f(src());
             ASSERT_TRUE(f.open(QIODevice::Append));
             ASSERT_EQ(f.write(pattern(23, 70000)), 70000);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QFile::remove(out());
        write(pattern(20, size));
        struct stat opened {};
        ASSERT_EQ(::stat(QFile::encodeName(src()).constData(), &opened), 0);
        cipher::encypher e;
        bool done = false;
        e.detach({[&](std::int64_t offset) {
                      if (offset >= 65536 && !done && c.change) {
                          done = true;
                          c.change(opened);
                      }
                  },
                  {}});
        const int fd = ::open(QFile::encodeName(src()).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const bool ok = e.EncryptFile(fd, out(), true, kKey, [&](std::int64_t n) { return n == size; });
        if (!c.change) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(decipher(out(), kKey), pattern(20, size));
            continue;
        }
        EXPECT_TRUE(done);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(e.lastFileError().changed);
        EXPECT_FALSE(e.lastFileError().output);
        EXPECT_EQ(filesBelow(tree), QStringList());
    }
}

// A copy is never wider than its file: each is made with the file's read
// and write bits (less the creation mask), so the copies of a private file,
// which stay in the work tree until the set's last disc is written, are its
// owner's alone; and it takes the file's times onto the disc.
TEST_F(EncryptPass, EveryCopyHasTheModeAndTheTimesOfItsFile)
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const mode_t modes[] = {0600, 0640, 0644, 0444};
    const timespec times[2] = {{1300086400, 123456789}, {1300000000, 987654321}};
    for (mode_t mode : modes) {
        const qint64 i = addFile(QStringLiteral("Docs/m%1.doc").arg(mode, 0, 8), pattern(mode, 70000 + mode),
                                 QStringLiteral("doc"));
        const QByteArray path = QFile::encodeName(files.sourcePath(i));
        ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
        ASSERT_EQ(::chmod(path.constData(), mode), 0);
    }
    Seen seen;
    ASSERT_TRUE(runPass(2, seen));
    ASSERT_EQ(seen.outcomes.size(), files.count());
    for (qint64 i = 0; i < files.count(); ++i) {
        SCOPED_TRACE(QString::number(modes[i], 8).toStdString());
        EXPECT_TRUE(seen.outcomes[i].ok) << seen.outcomes[i].error.toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(files.copyPath(i)).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, modes[i] & 0666 & ~mask);
        EXPECT_EQ(st.st_mtim.tv_sec, times[1].tv_sec);
        EXPECT_EQ(st.st_mtim.tv_nsec, times[1].tv_nsec);
        EXPECT_EQ(decipher(files.copyPath(i), kKey), contents[i]);
    }
}
