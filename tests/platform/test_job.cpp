#include "platform/Clock.h"
#include "platform/Job.h"
#include "platform/SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <functional>
#include <iostream>
#include <memory>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <pwd.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include "support/QtPrint.h"

namespace {

// A job whose run() is scripted by the test.
class ScriptJob : public platform::Job {
public:
    ~ScriptJob() override
    {
        requestStop();
        wait();
    }
    std::function<bool(ScriptJob&)> body;
    std::atomic<bool> ranOnWindowThread{false};
    using Job::ask;
    using Job::fail;
    using Job::gatherPosts;
    using Job::setProgress;
    using Job::setStep;

protected:
    bool run() override
    {
        ranOnWindowThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        return body ? body(*this) : true;
    }
};

QByteArray pattern(qint64 n)
{
    QByteArray b(int(n), Qt::Uninitialized);
    for (qint64 i = 0; i < n; ++i)
        b[int(i)] = char((i * 131 + 7) & 0xff);
    return b;
}

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

TEST(Job, RunsOffTheWindowThreadAndFinishesOnceAfterTheLastProgress)
{
    ScriptJob job;
    job.body = [](ScriptJob& j) {
        for (qint64 i = 1; i <= 1000; ++i)
            j.setProgress(i, 1000);
        return true;
    };
    QVector<qint64> seen;
    int finishedCount = 0;
    bool progressAfterFinish = false;
    QObject::connect(&job, &platform::Job::progress, [&](qint64 done, qint64) {
        progressAfterFinish = progressAfterFinish || finishedCount > 0;
        seen.push_back(done);
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
    });
    QObject::connect(&job, &platform::Job::finished, [&](bool) { ++finishedCount; });
    job.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return job.hasFinished(); }, 10000));
    QTest::qWait(20);
    EXPECT_FALSE(job.ranOnWindowThread.load());
    EXPECT_TRUE(job.succeeded());
    EXPECT_EQ(finishedCount, 1);
    EXPECT_FALSE(progressAfterFinish);
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.last(), 1000); // the final figures always reach the window
    EXPECT_LT(seen.size(), 1000); // throttled
}

TEST(Job, AFailureCarriesItsReasonAndAStopEndsTheJobAsFailed)
{
    ScriptJob failing;
    failing.body = [](ScriptJob& j) { return j.fail(QStringLiteral("disc removed")); };
    QSignalSpy done(&failing, &platform::Job::finished);
    failing.start();
    ASSERT_TRUE(done.wait(10000));
    EXPECT_FALSE(done.first().first().toBool());
    EXPECT_EQ(failing.errorString(), QStringLiteral("disc removed"));

    ScriptJob endless;
    std::atomic<bool> started{false};
    endless.body = [&](ScriptJob& j) {
        started = true;
        while (!j.stopRequested())
            QThread::msleep(1);
        return false; // a stopped job without a reason of its own is "stopped"
    };
    QSignalSpy stopped(&endless, &platform::Job::finished);
    endless.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, 10000));
    endless.requestStop();
    ASSERT_TRUE(stopped.wait(10000));
    EXPECT_FALSE(stopped.first().first().toBool());
    EXPECT_EQ(endless.errorString(), QStringLiteral("stopped"));
}

TEST(Job, AQuestionWaitsForTheWindowThreadsAnswer)
{
    ScriptJob job;
    std::atomic<int> got{-1};
    job.body = [&](ScriptJob& j) {
        got = j.ask(QStringLiteral("Insert Disk 2"), {QStringLiteral("OK"), QStringLiteral("Cancel")}, 1);
        return true;
    };
    QObject::connect(&job, &platform::Job::question, &job,
                     [&](int id, const QString& text, const QStringList& choices) {
                         EXPECT_EQ(text, QStringLiteral("Insert Disk 2"));
                         EXPECT_EQ(choices.size(), 2);
                         job.answer(id + 1, 7); // an answer to another question is ignored
                         job.answer(id, 0);
                     });
    QSignalSpy done(&job, &platform::Job::finished);
    job.start();
    ASSERT_TRUE(done.wait(10000));
    EXPECT_EQ(got.load(), 0);
}

TEST(Job, GatheredSignalsGoOutTogetherInOrderBeforeAQuestionAndTheEnd)
{
    // A job of thousands of small items wakes the window thread a few
    // times, not once for each; nothing is lost, nothing comes out of
    // order, a question comes after what was sent before it, and the end
    // after everything.
    const double speed = platform::clock().speed();
    platform::clock().setSpeed(1.0);
    constexpr int kSteps = 5000;
    ScriptJob job;
    job.body = [](ScriptJob& j) {
        j.gatherPosts();
        for (int i = 0; i < kSteps; ++i)
            j.setStep(i, QString());
        j.ask(QStringLiteral("Insert Disk 2"), {QStringLiteral("OK")}, 0);
        for (int i = kSteps; i < 2 * kSteps; ++i)
            j.setStep(i, QString());
        return true;
    };
    struct Deliveries : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            count += e->type() == QEvent::MetaCall;
            return false;
        }
    } deliveries;
    job.installEventFilter(&deliveries);
    std::vector<qint64> steps;
    qsizetype beforeQuestion = -1;
    bool afterEnd = false;
    bool ended = false;
    QObject::connect(&job, &platform::Job::step, [&](qint64 i, const QString&) {
        afterEnd = afterEnd || ended;
        steps.push_back(i);
    });
    QObject::connect(&job, &platform::Job::question, &job, [&](int id, const QString&, const QStringList&) {
        beforeQuestion = qsizetype(steps.size());
        job.answer(id, 0);
    });
    QObject::connect(&job, &platform::Job::finished, [&](bool) { ended = true; });
    job.start();
    const bool finished = QTest::qWaitFor([&] { return job.hasFinished(); }, 60000);
    platform::clock().setSpeed(speed);
    ASSERT_TRUE(finished);
    EXPECT_EQ(beforeQuestion, kSteps);
    ASSERT_EQ(steps.size(), size_t(2 * kSteps));
    for (int i = 0; i < 2 * kSteps; ++i)
        ASSERT_EQ(steps[size_t(i)], i);
    EXPECT_FALSE(afterEnd);
    EXPECT_LT(deliveries.count, 1000) << "the window thread was woken for each step";
}

TEST(Job, AStoppedJobsQuestionGetsItsDefaultAndDestroyingARunningJobWaitsForIt)
{
    std::atomic<int> got{-1};
    std::atomic<bool> asked{false};
    {
        ScriptJob job;
        job.body = [&](ScriptJob& j) {
            asked = true;
            got = j.ask(QStringLiteral("Overwrite?"), {}, 42);
            return true;
        };
        job.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return asked.load(); }, 10000));
        // Nobody answers: the window goes away with the job.
    }
    EXPECT_EQ(got.load(), 42);
}

TEST(SafeFile, TheTargetAppearsOnlyWhenCompleteAndNeverReplacesUnlessTold)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a.txt"));
    {
        platform::PartialFile f(target);
        ASSERT_TRUE(f.open());
        ASSERT_TRUE(f.write("hello", 5));
        EXPECT_FALSE(QFile::exists(target));
        // Written without a name where the file system makes such files,
        // else under a hidden name of its own.
        if (f.unnamed()) {
            EXPECT_TRUE(f.tempPath().isEmpty());
            EXPECT_TRUE(entries(dir.path()).isEmpty());
        } else {
            EXPECT_TRUE(QFile::exists(f.tempPath()));
        }
        // Dropped without commit: nothing is left.
    }
    EXPECT_TRUE(entries(dir.path()).isEmpty());

    platform::PartialFile first(target);
    ASSERT_TRUE(first.open());
    ASSERT_TRUE(first.write("one", 3));
    ASSERT_TRUE(first.commit(false)) << first.errorString().toStdString();

    platform::PartialFile second(target);
    ASSERT_TRUE(second.open());
    ASSERT_TRUE(second.write("two", 3));
    EXPECT_FALSE(second.commit(false));
    EXPECT_FALSE(second.errorString().isEmpty());
    QFile check(target);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("one"));
    check.close();
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("a.txt")}); // no temporary file left

    platform::PartialFile third(target);
    ASSERT_TRUE(third.open());
    ASSERT_TRUE(third.write("three", 5));
    ASSERT_TRUE(third.commit(true));
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("three"));
}

namespace {

// The mode (permission bits) of a file, or -1.
int modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The process's creation mask set for a test and given back after.
struct CreationMask {
    explicit CreationMask(mode_t mask)
        : before(::umask(mask))
    {
    }
    ~CreationMask() { ::umask(before); }
    mode_t before;
};

} // namespace

// A file brought back (restored, deciphered, joined) gets the mode of the
// copy it comes from less the creation mask, as cp and tar give one, and
// never a set-id or sticky bit; a later piece with fewer bits takes them
// away. A copy keeps its file's read and write bits; any other file gets
// the mode any new file gets.
TEST(SafeFile, AFileBroughtBackIsNeverWiderThanTheCopyItComesFrom)
{
    const CreationMask mask(022);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* what;
        std::function<void(platform::PartialFile&)> before; // before open()
        std::function<void(platform::PartialFile&)> after;  // once open
        int mode;
    };
    const auto brings = [](unsigned m) { return [m](platform::PartialFile& f) { f.bringsBack(S_IFREG | m); }; };
    const auto none = [](platform::PartialFile&) {};
    const Case cases[] = {
        {"a private file", brings(0600), none, 0600},
        {"a file all may read", brings(0644), none, 0644},
        {"a file all may write, less the mask", brings(0666), none, 0644},
        {"a file its group may read", brings(0640), none, 0640},
        {"a program", brings(0755), none, 0755},
        {"a set-user-id program", brings(04755), none, 0755},
        {"a read-only file", brings(0444), none, 0444},
        {"a later piece with fewer bits", brings(0644), brings(0600), 0600},
        {"a later piece with more bits", brings(0600), brings(0644), 0600},
        {"a copy of a program", [](platform::PartialFile& f) { f.copyOf(S_IFREG | 0755); }, none, 0644},
        {"any other file", none, none, 0644},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString target = dir.filePath(QStringLiteral("file%1").arg(++n));
        platform::PartialFile f(target);
        c.before(f);
        ASSERT_TRUE(f.open()) << f.errorString().toStdString();
        c.after(f);
        ASSERT_TRUE(f.write("bytes", 5));
        ASSERT_TRUE(f.commit(false)) << f.errorString().toStdString();
        EXPECT_EQ(modeOf(target), c.mode);
    }
    // Many flushed together, the same.
    platform::PartialFile a(dir.filePath(QStringLiteral("a"))), b(dir.filePath(QStringLiteral("b")));
    a.bringsBack(S_IFREG | 0600);
    b.bringsBack(S_IFREG | 0640);
    ASSERT_TRUE(a.open() && b.open());
    ASSERT_TRUE(a.write("a", 1) && b.write("b", 1));
    ASSERT_TRUE(platform::PartialFile::flushAll({&a, &b}));
    ASSERT_TRUE(a.commitFlushed(false) && b.commitFlushed(false));
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("a"))), 0600);
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("b"))), 0640);
}

// A file takes its name from what was written: a name another program took
// while it was written is never replaced unless the caller may replace the
// target, and then by the file written, leaving nothing else behind.
TEST(SafeFile, ATargetTakesItsNameFromTheFileWritten)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("t.txt"));
    const auto put = [&target](const QByteArray& bytes) {
        QFile f(target);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    const auto read = [&target] {
        QFile f(target);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    for (const bool mayReplace : {false, true}) {
        SCOPED_TRACE(mayReplace ? "it may replace the target" : "it may not");
        QFile::remove(target);
        platform::PartialFile f(target);
        f.bringsBack(S_IFREG | 0600);
        ASSERT_TRUE(f.open());
        ASSERT_TRUE(f.write("the user's bytes", 16));
        // Another program takes the name meanwhile.
        ASSERT_TRUE(put("another's"));
        EXPECT_EQ(f.commit(mayReplace), mayReplace) << f.errorString().toStdString();
        EXPECT_EQ(read(), mayReplace ? QByteArray("the user's bytes") : QByteArray("another's"));
        if (!mayReplace) {
            EXPECT_EQ(f.errorNumber(), EEXIST);
        }
        EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("t.txt")});
    }
}

TEST(SafeFile, ATargetOfTheLongestNameAFileSystemTakesIsWrittenTooAndItsLeftoversFound)
{
    QTemporaryDir dir;
    // 255 bytes: ASCII, and 85 characters of three bytes each.
    for (const QString& name : {QString(251, QLatin1Char('n')) + QStringLiteral(".pdf"),
                                QString(QChar(char16_t(0x4E2D))).repeated(83) + QStringLiteral(".pdf")}) {
        SCOPED_TRACE(name.size());
        ASSERT_EQ(name.toUtf8().size(), name.size() > 200 ? 255 : 253);
        const QString target = dir.filePath(name);
        platform::PartialFile f(target);
        ASSERT_TRUE(f.open()) << f.errorString().toStdString();
        if (!f.unnamed()) {
            EXPECT_LE(QFile::encodeName(QFileInfo(f.tempPath()).fileName()).size(), 255);
        }
        ASSERT_TRUE(f.write("long", 4));
        ASSERT_TRUE(f.commit(false)) << f.errorString().toStdString();
        QFile check(target);
        ASSERT_TRUE(check.open(QIODevice::ReadOnly));
        EXPECT_EQ(check.readAll(), QByteArray("long"));
        // A temporary file a killed writer left (where the file system
        // makes no unnamed files) is found by its target: "." and as much of
        // its name as 200 bytes hold, whole characters, ".part-" and six.
        QString kept;
        qsizetype bytes = 0;
        for (const QChar c : name) {
            bytes += QString(c).toUtf8().size();
            if (bytes > 200)
                break;
            kept += c;
        }
        const QString left = dir.filePath(QLatin1Char('.') + kept + QStringLiteral(".part-ZZZZZZ"));
        ASSERT_LE(QFile::encodeName(QFileInfo(left).fileName()).size(), 255);
        {
            QFile l(left);
            ASSERT_TRUE(l.open(QIODevice::WriteOnly));
            ASSERT_TRUE(l.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        }
        EXPECT_EQ(platform::PartialFile::removeAbandoned(target), 1);
    }
    EXPECT_EQ(entries(dir.path()).size(), 2);
}

TEST(SafeFile, ZeroRunsBecomeHolesAndAFileEndingInOneKeepsItsLength)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("piece.1"));
    const QByteArray zeros(1 << 20, '\0');
    QByteArray data = pattern(1 << 20);
    data[0] = 0; // starts like a zero run, then is not one
    platform::PartialFile f(target);
    ASSERT_TRUE(f.open());
    ASSERT_TRUE(f.writeSparse(zeros.constData(), zeros.size()));
    ASSERT_TRUE(f.writeSparse(data.constData(), data.size()));
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(f.writeSparse(zeros.constData(), zeros.size()));
    EXPECT_EQ(f.written(), 10 << 20);
    ASSERT_TRUE(f.commit(false)) << f.errorString().toStdString();

    QFile check(target);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.size(), 10 << 20);
    const QByteArray back = check.readAll();
    EXPECT_TRUE(back.left(1 << 20) == zeros);
    EXPECT_TRUE(back.mid(1 << 20, 1 << 20) == data);
    EXPECT_TRUE(back.mid(2 << 20) == QByteArray(8 << 20, '\0'));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    if (qint64(st.st_blocks) * 512 >= (10 << 20))
        std::cout << "[   NOTE   ] the temporary folder's file system keeps no holes\n";
    else
        EXPECT_LT(qint64(st.st_blocks) * 512, 3 << 20);
}

TEST(SafeFile, CopiesFromAnOpenFileInTheKernelOrThroughABufferAndStopsAtItsEnd)
{
    QTemporaryDir dir;
    const QByteArray data = pattern(3 * (1 << 20) + 4321);
    const QString src = dir.filePath(QStringLiteral("src.bin"));
    {
        QFile f(src);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(data), data.size());
    }
    // A regular file (the kernel copies) and a pipe (which it cannot copy
    // from): both give the same bytes after what was written before.
    for (const bool throughPipe : {false, true}) {
        SCOPED_TRACE(throughPipe ? "pipe" : "file");
        const QString target = dir.filePath(throughPipe ? QStringLiteral("b.bin") : QStringLiteral("a.bin"));
        int fd = ::open(QFile::encodeName(src).constData(), O_RDONLY);
        ASSERT_GE(fd, 0);
        int pipeEnds[2] = {-1, -1};
        std::unique_ptr<QThread> feeder;
        if (throughPipe) {
            ASSERT_EQ(::pipe(pipeEnds), 0);
            feeder.reset(QThread::create([fd, out = pipeEnds[1]] {
                char b[65536];
                ssize_t n;
                while ((n = ::read(fd, b, sizeof b)) > 0)
                    if (::write(out, b, size_t(n)) != n)
                        break;
                ::close(out);
            }));
            feeder->start();
        }
        const int from = throughPipe ? pipeEnds[0] : fd;
        platform::PartialFile f(target);
        ASSERT_TRUE(f.open());
        ASSERT_TRUE(f.write("head", 4));
        bool readFailed = true;
        EXPECT_EQ(f.copyFrom(from, 1 << 20, &readFailed), 1 << 20);
        EXPECT_FALSE(readFailed);
        // More asked than there is: the rest, then nothing.
        EXPECT_EQ(f.copyFrom(from, 8 << 20, &readFailed), data.size() - (1 << 20));
        EXPECT_EQ(f.copyFrom(from, 8 << 20, &readFailed), 0);
        EXPECT_EQ(f.written(), data.size() + 4);
        ASSERT_TRUE(f.commit(false)) << f.errorString().toStdString();
        if (feeder) {
            EXPECT_TRUE(feeder->wait(10000));
            ::close(pipeEnds[0]);
        }
        ::close(fd);
        QFile check(target);
        ASSERT_TRUE(check.open(QIODevice::ReadOnly));
        EXPECT_TRUE(check.readAll() == QByteArray("head") + data);
    }

    // A source that cannot be read: the failure is the reading side's and
    // nothing is left.
    const QString target = dir.filePath(QStringLiteral("c.bin"));
    const int writeOnly = ::open(QFile::encodeName(src).constData(), O_WRONLY);
    ASSERT_GE(writeOnly, 0);
    platform::PartialFile f(target);
    ASSERT_TRUE(f.open());
    bool readFailed = false;
    EXPECT_EQ(f.copyFrom(writeOnly, 100, &readFailed), -1);
    EXPECT_TRUE(readFailed);
    ::close(writeOnly);
    EXPECT_FALSE(f.errorString().isEmpty());
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(entries(dir.path()), (QStringList{QStringLiteral("a.bin"), QStringLiteral("b.bin"), QStringLiteral("src.bin")}));
}

TEST(FileCopyJob, CopiesWholeFilesAndLeavesNothingBehindOnFailure)
{
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("src.bin"));
    const QByteArray data = pattern(3 * (1 << 20) + 17);
    {
        QFile f(src);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    QDir().mkpath(dir.filePath(QStringLiteral("out")));
    const QString dst = dir.filePath(QStringLiteral("out/copy.bin"));

    platform::FileCopyJob copy(src, dst, false);
    QSignalSpy done(&copy, &platform::Job::finished);
    copy.start();
    ASSERT_TRUE(done.wait(10000));
    ASSERT_TRUE(copy.succeeded()) << copy.errorString().toStdString();
    QFile out(dst);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), data);
    out.close();

    // The target exists and may not be replaced; a missing source; a target
    // folder that is not there: each fails and leaves the folder as it was.
    struct Case {
        QString source, target;
    } cases[] = {{src, dst},
                 {dir.filePath(QStringLiteral("missing.bin")), dir.filePath(QStringLiteral("out/other.bin"))},
                 {src, dir.filePath(QStringLiteral("nofolder/x.bin"))}};
    for (const Case& c : cases) {
        platform::FileCopyJob job(c.source, c.target, false);
        QSignalSpy end(&job, &platform::Job::finished);
        job.start();
        ASSERT_TRUE(end.wait(10000));
        EXPECT_FALSE(job.succeeded()) << c.target.toStdString();
        EXPECT_FALSE(job.errorString().isEmpty());
        EXPECT_EQ(entries(dir.filePath(QStringLiteral("out"))), QStringList{QStringLiteral("copy.bin")});
    }
}

TEST(FileCopyJob, ACopyDestroyedAsItStartsEndsCleanly)
{
    // The job's own members are read by its thread: destroying it at any
    // moment (before its thread got going, or in the middle) must neither
    // crash nor leave a partial file.
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("src.bin"));
    {
        QFile f(src);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pattern(4 * (1 << 20)));
    }
    QDir().mkpath(dir.filePath(QStringLiteral("out")));
    for (int i = 0; i < 20; ++i) {
        auto* job = new platform::FileCopyJob(src, dir.filePath(QStringLiteral("out/c%1.bin").arg(i)), false);
        job->start();
        if (i % 2)
            QThread::usleep(200);
        delete job;
    }
    // Whatever finished is whole; nothing half-written is left.
    for (const QString& name : entries(dir.filePath(QStringLiteral("out")))) {
        EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << name.toStdString();
        EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("out/") + name)).size(), 4 * (1 << 20));
    }
}

TEST(SafeFile, ManyFilesFlushedTogetherAppearCompleteAndAreCopiedFromADescriptor)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.bin"));
    const QByteArray data = pattern(3 << 20);
    {
        QFile s(source);
        ASSERT_TRUE(s.open(QIODevice::WriteOnly));
        s.write(data);
    }
    const int fd = ::open(QFile::encodeName(source).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    platform::PartialFile copied(dir.filePath(QStringLiteral("copy.bin")));
    platform::PartialFile written(dir.filePath(QStringLiteral("small.txt")));
    ASSERT_TRUE(copied.open());
    ASSERT_TRUE(written.open());
    bool readFailed = true;
    // More than the source holds: what is there, and the short count says so.
    EXPECT_EQ(copied.copyFrom(fd, 4 << 20, &readFailed), qint64(3 << 20));
    EXPECT_FALSE(readFailed);
    ::close(fd);
    ASSERT_TRUE(written.write("before", 6));
    ASSERT_TRUE(platform::PartialFile::flushAll({&copied, &written}));
    // Written after the flush: its commit syncs it as commit() does.
    ASSERT_TRUE(written.write(" after", 6));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("copy.bin"))));
    ASSERT_TRUE(copied.commitFlushed(false)) << copied.errorString().toStdString();
    ASSERT_TRUE(written.commitFlushed(false)) << written.errorString().toStdString();
    QFile c(dir.filePath(QStringLiteral("copy.bin")));
    ASSERT_TRUE(c.open(QIODevice::ReadOnly));
    EXPECT_TRUE(c.readAll() == data);
    QFile w(dir.filePath(QStringLiteral("small.txt")));
    ASSERT_TRUE(w.open(QIODevice::ReadOnly));
    EXPECT_EQ(w.readAll(), QByteArray("before after"));

    // A flushed file still never replaces a name taken meanwhile.
    platform::PartialFile late(dir.filePath(QStringLiteral("small.txt")));
    ASSERT_TRUE(late.open());
    ASSERT_TRUE(late.write("late", 4));
    ASSERT_TRUE(platform::PartialFile::flushAll({&late}));
    EXPECT_FALSE(late.commitFlushed(false));
    EXPECT_EQ(entries(dir.path()),
              (QStringList{QStringLiteral("copy.bin"), QStringLiteral("small.txt"), QStringLiteral("source.bin")}));
}

// A partial file is held by its writer while it is open, and its writer's
// alone (mode 0600) until it is complete: removing what killed writers left
// of a target takes only that target's partial files nobody holds, never a
// link, another file's, a user's file of a like name (another mode, another
// owner) or one being written.
TEST(SafeFile, OnlyThePartialFilesOfATargetThatNobodyHoldsAreRemoved)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("film.avi"));
    const auto make = [&dir](const QString& name, QFileDevice::Permissions mode = QFileDevice::ReadOwner
                                                                                   | QFileDevice::WriteOwner) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("left");
        EXPECT_TRUE(f.setPermissions(mode));
    };
    // Left behind by writers that are gone.
    make(QStringLiteral(".film.avi.part-Ab12Cd"));
    make(QStringLiteral(".film.avi.part-zzzzzz"));
    // A user's files of such names: readable by others, or another user's.
    make(QStringLiteral(".film.avi.part-Mine01"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        make(QStringLiteral(".film.avi.part-Other1"));
        const struct passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        ASSERT_EQ(::chown(QFile::encodeName(dir.filePath(QStringLiteral(".film.avi.part-Other1"))).constData(),
                          nobody->pw_uid, nobody->pw_gid),
                  0);
    }
    // Not partial files of this target.
    make(QStringLiteral("film.avi"));
    make(QStringLiteral(".film.avi.part-short"));
    make(QStringLiteral(".film.avi.part-toolong1"));
    make(QStringLiteral(".other.avi.part-Ab12Cd"));
    make(QStringLiteral("film.avi.part-Ab12Cd"));
    ASSERT_EQ(::symlink("film.avi", QFile::encodeName(dir.filePath(QStringLiteral(".film.avi.part-link01"))).constData()), 0);
    // Being written.
    platform::PartialFile writing(target);
    ASSERT_TRUE(writing.open());
    ASSERT_TRUE(writing.write("new", 3));

    EXPECT_EQ(platform::PartialFile::removeAbandoned(target), 2);
    QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QStringList expected{QStringLiteral("film.avi"), QStringLiteral(".film.avi.part-short"),
                         QStringLiteral(".film.avi.part-Mine01"),
                         QStringLiteral(".film.avi.part-toolong1"), QStringLiteral(".other.avi.part-Ab12Cd"),
                         QStringLiteral("film.avi.part-Ab12Cd"), QStringLiteral(".film.avi.part-link01")};
    if (!writing.unnamed())
        expected << QFileInfo(writing.tempPath()).fileName();
    if (asRoot)
        expected << QStringLiteral(".film.avi.part-Other1");
    left.sort();
    expected.sort();
    EXPECT_EQ(left, expected);
    // The one being written goes on to its end.
    ASSERT_TRUE(writing.commit(true));
    QFile done(target);
    ASSERT_TRUE(done.open(QIODevice::ReadOnly));
    EXPECT_EQ(done.readAll(), QByteArray("new"));
}

// A part file its maker noted as made (its inode, and the owner and mode it
// showed then) goes while it is still that file as it showed then and
// nobody holds it: also where every file shows a mode of the file system's
// (0700 on a FAT mount) rather than the 0600 it was made with. Never
// another file put at its name, one whose mode or owner changed since, one
// a running writer holds, nor a link.
TEST(SafeFile, ANotedPartFileGoesOnlyWhileItIsTheFileMadeAsItShowedThen)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray name = ".film.avi.part-Ab12Cd";
    const QString path = dir.filePath(QString::fromLatin1(name));
    struct Case {
        const char* what;
        mode_t madeMode;                   // as made (and noted)
        std::function<void(platform::PartialFile::Made&)> change; // what happened since
        bool removed;
    };
    const Case cases[] = {
        {"as made, where modes are kept", 0600, [](platform::PartialFile::Made&) {}, true},
        {"as made, where every file shows 0700", 0700, [](platform::PartialFile::Made&) {}, true},
        {"its mode changed since", 0600, [&](platform::PartialFile::Made&) { ::chmod(QFile::encodeName(path).constData(), 0644); },
         false},
        {"another owner noted", 0600, [](platform::PartialFile::Made& m) { m.owner += 1; }, false},
        {"another file at its name", 0600,
         [&](platform::PartialFile::Made&) {
             const QString other = path + QStringLiteral(".other");
             QFile f(other);
             EXPECT_TRUE(f.open(QIODevice::WriteOnly));
             f.close();
             ::chmod(QFile::encodeName(other).constData(), 0600);
             EXPECT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
         },
         false},
        {"a link at its name", 0600,
         [&](platform::PartialFile::Made&) {
             ::unlink(QFile::encodeName(path).constData());
             EXPECT_EQ(::symlink("film.avi", QFile::encodeName(path).constData()), 0);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(QFile::encodeName(path).constData());
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("left");
        }
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.madeMode), 0);
        struct stat made {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &made), 0);
        platform::PartialFile::Made noted{made.st_ino, unsigned(made.st_uid), unsigned(made.st_mode & 07777)};
        c.change(noted);
        const platform::OpenFd folder(::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_GE(folder.fd, 0);
        EXPECT_EQ(platform::PartialFile::removeAbandonedAt(folder.fd, QString::fromLatin1(name), noted), c.removed);
        struct stat st {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st) == 0, !c.removed);
    }
    // Held by a running writer: it stays until the writer lets go.
    ::unlink(QFile::encodeName(path).constData());
    const platform::OpenFd writer(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0700));
    ASSERT_GE(writer.fd, 0);
    ASSERT_EQ(::fchmod(writer.fd, 0700), 0);
    ASSERT_EQ(::flock(writer.fd, LOCK_EX), 0);
    struct stat made {};
    ASSERT_EQ(::fstat(writer.fd, &made), 0);
    const platform::PartialFile::Made noted{made.st_ino, unsigned(made.st_uid), 0700u};
    const platform::OpenFd folder(::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_FALSE(platform::PartialFile::removeAbandonedAt(folder.fd, QString::fromLatin1(name), noted));
    EXPECT_TRUE(QFileInfo::exists(path));
    ASSERT_EQ(::flock(writer.fd, LOCK_UN), 0);
    EXPECT_TRUE(platform::PartialFile::removeAbandonedAt(folder.fd, QString::fromLatin1(name), noted));
    EXPECT_FALSE(QFileInfo::exists(path));
}

// A folder or file held in use stays while its holder has it open, and goes
// once the holder lets go; a link is never followed.
TEST(SafeFile, WhatIsHeldInUseIsRemovedOnlyWhenNobodyHoldsIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("copy"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/lib")));
    QFile(folder + QStringLiteral("/lib/a.so")).open(QIODevice::WriteOnly);
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_EQ(::symlink(QFile::encodeName(folder).constData(), QFile::encodeName(link).constData()), 0);
    {
        platform::OpenFd hold(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_GE(hold.fd, 0);
        ASSERT_TRUE(platform::holdInUse(hold.fd, folder));
        EXPECT_FALSE(platform::removeIfAbandoned(folder));
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/lib/a.so")));
    }
    EXPECT_FALSE(platform::removeIfAbandoned(link));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/lib/a.so")));
    EXPECT_TRUE(platform::removeIfAbandoned(folder));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(platform::removeIfAbandoned(folder));
}
