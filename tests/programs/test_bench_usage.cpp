// The benchmark programs as built, each started the way a user tries a
// program first: --help and -h give its usage and end with 0; an unknown
// option, an option without its value or an argument too many are refused
// with the usage and status 2. None of them writes a file on the way (a
// benchmark that took "--help" for its work folder would fill it with
// gigabytes of test files). And a benchmark killed while it works leaves
// no work folder behind.
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include "support/QtPrint.h"

#ifdef CORVANE_BENCH_DIR

namespace {

const QString kBenchSources = QStringLiteral(CORVANE_SOURCE_DIR) + QStringLiteral("/bench");

// Each benchmark with what refuses it beyond an unknown option: an option
// left without its value (empty for a program that has none), one argument
// more than it takes, and whether it needs an argument at all; and the
// options its usage must list.
struct Bench {
    const char* program; // as built in the build's bench/, or a script of bench/
    QStringList missingValue;
    QStringList tooMany;
    bool needsArgument = false;
    QStringList listed = {};
};

const Bench kBenches[] = {
    {"burner_bench", {"--rounds", "1", "--mb"}, {"1"}, false, {"--rounds N", "--keep", "--check-cost"}},
    {"writer_bench", {"--kind"}, {"1"}, false, {"--rounds N"}},
    {"cipher_bench", {}, {"dir", "1", "1", "1"}},
    {"eventlog_bench", {"--rounds", "1", "--rows"}, {"1"}, false, {"--rows N", "--rounds R", "--dir FOLDER"}},
    {"encrypt_pass_bench", {}, {"dir", "1", "1", "1", "1", "1"}},
    // The plan of N files, as --files N or the first argument.
    {"grouping_bench", {"--files"}, {"1", "1", "1"}, false, {"--files N", "--rounds N"}},
    {"grouping_bench", {"--rounds", "2", "--files"}, {"--files", "3", "1", "1", "1"}},
    {"largefile_bench", {}, {"dir", "1", "sparse", "1", "1"}},
    {"rejoin_bench", {}, {"dir", "1", "sparse", "1", "1"}},
    {"restore_bench", {}, {"dir", "1", "3", "1"}},
    {"scanner_bench", {}, {"dir", "1", "1", "1", "1"}},
    {"setwrite_bench", {"--rounds", "1", "--files"}, {"dir", "1"}, false, {"--files N", "--rounds R"}},
    {"viewer_bench", {}, {"dir", "1", "1", "1"}},
    // The script's first argument is the program it measures.
    {"scheduled_run_memory.sh", {}, {"/bin/true", "/bin/true", "1", "dir", "1"}, true},
};

struct BenchRun {
    bool finished = false;
    int status = -1;
    QString out;
    QString err;
    QStringList written; // what appeared in its working, home and temporary folders
};

// Runs the benchmark with those arguments in empty working, home and
// temporary folders; gives up after a minute (a benchmark that took the
// arguments for work would run for long).
BenchRun runBench(const Bench& b, const QStringList& args)
{
    BenchRun r;
    QTemporaryDir root;
    if (!root.isValid())
        return r;
    const QStringList folders = {root.filePath(QStringLiteral("cwd")), root.filePath(QStringLiteral("home")),
                                 root.filePath(QStringLiteral("tmp"))};
    for (const QString& f : folders)
        QDir().mkpath(f);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), folders.at(1));
    env.insert(QStringLiteral("TMPDIR"), folders.at(2));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folders.at(0));
    const QString name = QString::fromLatin1(b.program);
    if (name.endsWith(QLatin1String(".sh")))
        p.start(QStringLiteral("/bin/sh"), QStringList{kBenchSources + QLatin1Char('/') + name} + args);
    else
        p.start(QStringLiteral(CORVANE_BENCH_DIR) + QLatin1Char('/') + name, args);
    r.finished = p.waitForStarted(30000) && p.waitForFinished(60000);
    if (!r.finished) {
        p.kill();
        p.waitForFinished(10000);
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    for (const QString& f : folders) {
        QDirIterator it(f, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            r.written << it.next();
    }
    return r;
}

} // namespace

// The table holds every benchmark of bench/, and each one was built.
TEST(BenchUsage, TheTableHoldsEveryBenchmark)
{
    QSet<QString> inTable;
    for (const Bench& b : kBenches)
        inTable.insert(QString::fromLatin1(b.program));
    QSet<QString> inBench;
    for (const QFileInfo& f : QDir(kBenchSources).entryInfoList({QStringLiteral("*.cpp"), QStringLiteral("*.sh")},
                                                                QDir::Files)) {
        inBench.insert(f.suffix() == QLatin1String("cpp") ? f.completeBaseName() : f.fileName());
        if (f.suffix() == QLatin1String("cpp")) {
            const QString built = QStringLiteral(CORVANE_BENCH_DIR) + QLatin1Char('/') + f.completeBaseName();
            EXPECT_TRUE(QFileInfo(built).isExecutable()) << built.toStdString();
        }
    }
    EXPECT_EQ(inTable, inBench);
}

TEST(BenchUsage, HelpGivesTheUsageAndARefusalEndsWithStatusTwoAndNeitherWritesAFile)
{
    for (const Bench& b : kBenches) {
        const QString name = QString::fromLatin1(b.program);
        SCOPED_TRACE(b.program);
        for (const char* help : {"--help", "-h"}) {
            SCOPED_TRACE(help);
            const BenchRun r = runBench(b, {QLatin1String(help)});
            EXPECT_TRUE(r.finished) << "still running after a minute";
            EXPECT_EQ(r.status, 0) << r.err.toStdString();
            // The usage names the program, says what it prints and what it
            // compares against, and lists this very option.
            EXPECT_TRUE(r.out.startsWith(QStringLiteral("usage: ") + name)) << r.out.toStdString();
            EXPECT_TRUE(r.out.contains(QLatin1String("Prints"))) << r.out.toStdString();
            EXPECT_TRUE(r.out.contains(QLatin1String("-h, --help"))) << r.out.toStdString();
            for (const QString& option : b.listed)
                EXPECT_TRUE(r.out.contains(QLatin1String("  ") + option + QLatin1Char(' '))) << option.toStdString();
            EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
            EXPECT_TRUE(r.written.isEmpty()) << r.written.join(QLatin1Char('\n')).toStdString();
        }
        struct Refused {
            const char* what;
            QStringList args;
        };
        QVector<Refused> refusals = {{"an unknown option", {QStringLiteral("--no-such-option")}},
                                     {"an unknown short option", {QStringLiteral("-x")}},
                                     {"an argument too many", b.tooMany}};
        if (!b.missingValue.isEmpty())
            refusals.append(Refused{"an option without its value", b.missingValue});
        if (b.needsArgument)
            refusals.append(Refused{"no argument", {}});
        for (const Refused& c : refusals) {
            SCOPED_TRACE(c.what);
            const BenchRun r = runBench(b, c.args);
            EXPECT_TRUE(r.finished) << "still running after a minute";
            EXPECT_EQ(r.status, 2) << r.out.toStdString() << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(QStringLiteral("usage: ") + name)) << r.err.toStdString();
            EXPECT_TRUE(r.written.isEmpty()) << r.written.join(QLatin1Char('\n')).toStdString();
        }
    }
}

// A benchmark writes its files into a work folder that goes however the
// program ends: killed (SIGKILL, which it cannot see) while it writes the
// pieces of a split file, its work folder is gone soon after.
TEST(BenchUsage, AKilledBenchmarkLeavesNoWorkFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.filePath(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(folder));
    auto workFolders = [&] {
        return QDir(folder).entryList({QStringLiteral("rejoin-bench-*")}, QDir::Dirs | QDir::Hidden);
    };
    auto waitFor = [](const std::function<bool()>& cond, qint64 ms) {
        QElapsedTimer t;
        t.start();
        while (!cond()) {
            if (t.elapsed() > ms)
                return cond();
            QThread::msleep(5);
        }
        return true;
    };
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    // 300 MB of pieces, joined 50 times: far longer than the test waits.
    p.start(QStringLiteral(CORVANE_BENCH_DIR) + QStringLiteral("/rejoin_bench"),
            {folder, QStringLiteral("300"), QStringLiteral("dense"), QStringLiteral("50")});
    ASSERT_TRUE(p.waitForStarted(30000));
    // It says it makes the pieces once it works in its folder.
    QByteArray said;
    const bool working = waitFor(
        [&] {
            p.waitForReadyRead(5);
            said += p.readAllStandardOutput();
            return said.contains("making") || p.state() == QProcess::NotRunning;
        },
        120000);
    ASSERT_TRUE(working);
    ASSERT_EQ(p.state(), QProcess::Running) << said.toStdString() << p.readAllStandardError().toStdString();
    ASSERT_EQ(workFolders().size(), 1);
    p.kill();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_TRUE(waitFor([&] { return workFolders().isEmpty(); }, 120000)) << workFolders().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

#else

TEST(BenchUsage, TheBenchmarksAreNotBuilt)
{
    GTEST_SKIP() << "configured with CORVANE_BUILD_BENCH off";
}

#endif
