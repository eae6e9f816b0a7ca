// The encryption pass over a mixed tree against OpenSSL's Blowfish-CBC,
// measured in one run.
//
//   encrypt_pass_bench [folder] [megabytes] [rounds] [small files] [large files]
//
// Makes a tree of pseudo-random files in folder (default /dev/shm; give a
// tmpfs folder so the disc stays out): by default 1000 MB, 3 large files
// sharing 60 % of it and 4000 small ones. Each round runs
//   openssl speed -provider legacy -provider default -evp bf-cbc -bytes 16384
// and then the pass over the tree into an empty work tree, as the encrypted
// windows run it (encrypted::EncryptPassJob: folders made, every file
// enciphered under a 72-byte file key into <name>.dec, each copy written
// under a temporary name and renamed), once with one file at a time and
// once with one file per processor. It prints every round, the medians of
// the throughputs (plain bytes per second), their ratios to OpenSSL's and
// the process's peak resident memory.

#include "BenchCommon.h"
#include "base/encypher.h"
#include "encrypted/EncryptPass.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QVector>

#include <algorithm>
#include <cstdio>

namespace {

struct Tree {
    encrypted::PassFiles files;
    qint64 bytes = 0;
};

// The pass's files as a window lists them: under the extension each was
// selected by, in its folder below the home folder.
Tree listTree(const QString& home, const QString& work)
{
    Tree t;
    // The order of `EXLIST`: by extension, then in the order found.
    QDirIterator it(home, QDir::Files, QDirIterator::Subdirectories);
    QStringList paths;
    while (it.hasNext())
        paths << it.next();
    std::stable_sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
        return QFileInfo(a).suffix() < QFileInfo(b).suffix();
    });
    for (const QString& p : paths) {
        const QFileInfo fi(p);
        const QString rel = fi.path().mid(home.size()); // "/a/b" or ""
        const QString driveForm = QStringLiteral("C:") + QString(rel).replace(QLatin1Char('/'), QLatin1Char('\\'))
            + QLatin1Char('\\');
        t.files.add(home, fi.path() + QLatin1Char('/'), encrypted::copyFolder(work, fi.suffix(), driveForm),
                    fi.fileName(), fi.size());
        t.bytes += fi.size();
    }
    return t;
}

// Runs one pass; its throughput in MB/s, or 0 when a file failed.
double runPass(const Tree& t, const QString& work, int workers)
{
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    const QByteArray key = QByteArray("benchmark file key: 72 bytes of it, as the key store derives one.......").left(72);
    encrypted::EncryptPassJob job(t.files, key, workers);
    qint64 done = 0;
    bool allOk = true;
    QObject::connect(&job, &encrypted::EncryptPassJob::filesDone,
                     [&](qint64, const QVector<encrypted::FileOutcome>& o) {
                         for (const encrypted::FileOutcome& f : o)
                             allOk = allOk && f.ok;
                         done += o.size();
                     });
    // The window thread idles in its event loop meanwhile, as a window's does.
    QEventLoop loop;
    QObject::connect(&job, &platform::Job::finished, [&](bool ok) {
        allOk = allOk && ok;
        loop.quit();
    });
    QElapsedTimer timer;
    timer.start();
    job.start();
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!allOk || done != t.files.count())
        return 0;
    return t.bytes / 1e6 / seconds;
}

} // namespace

int main(int argc, char** argv)
{
    const bench::CommandLine line(
        argc, argv,
        "Makes a tree of pseudo-random files (a few large ones sharing 60 % of it, many\n"
        "small ones) and runs the encryption pass over it into an empty work tree, as\n"
        "the encrypted windows run it, once with one file at a time and once with one\n"
        "file per processor; each round after OpenSSL's Blowfish-CBC figure:\n"
        "  openssl speed -provider legacy -provider default -evp bf-cbc -bytes 16384\n"
        "\n"
        "Prints each round's MB/s (plain bytes) of openssl and of both passes, then the\n"
        "medians, their ratios to OpenSSL's and the peak resident memory.\n",
        {{"FOLDER", bench::Value::Text, "where the tree goes (default /dev/shm, a tmpfs)"},
         {"MB", bench::Value::Count, "size of the tree in MB of 10^6 bytes (default 1000)"},
         {"ROUNDS", bench::Value::Count, "rounds, medians printed (default 3)"},
         {"SMALL", bench::Value::Count, "small files (default 4000)"},
         {"LARGE", bench::Value::Count, "large files (default 3)"}});
    QCoreApplication app(argc, argv);
    const QString folder = line.text("FOLDER", QStringLiteral("/dev/shm"));
    const qint64 megabytes = line.count("MB", 1000);
    const int rounds = int(qMax<qint64>(1, line.count("ROUNDS", 3)));
    const int small = int(line.count("SMALL", 4000));
    const int large = int(line.count("LARGE", 3));
    const int cores = qMax(1, QThread::idealThreadCount());

    QTemporaryDir dir(folder + QStringLiteral("/encrypt_pass_bench-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(folder));
        return 1;
    }
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString work = dir.filePath(QStringLiteral("bin/ENCODE"));
    std::printf("making %lld MB: %d large and %d small files in %s ...\n", static_cast<long long>(megabytes), large,
                small, qPrintable(folder));
    std::fflush(stdout);
    const QString exts[] = {QStringLiteral("doc"), QStringLiteral("jpg"), QStringLiteral("pdf"), QStringLiteral("txt")};
    bench::makeTree(
        megabytes, large, small, [&](int i) { return home + QStringLiteral("/Large/big%1.pdf").arg(i); },
        [&](int i) {
            return home + QStringLiteral("/Docs/d%1/e%2/f%3.%4").arg(i % 20).arg(i % 7).arg(i).arg(exts[i % 4]);
        });
    const Tree t = listTree(home, work);
    std::printf("%lld files, %lld bytes\n", static_cast<long long>(t.files.count()), static_cast<long long>(t.bytes));

    const long rssBefore = bench::peakRssKb();
    QVector<double> ossl, one, all;
    for (int r = 0; r < rounds; ++r) {
        ossl << bench::opensslMBps();
        one << runPass(t, work, 1);
        all << runPass(t, work, cores);
        std::printf("round %d: openssl %7.1f MB/s  pass, 1 file at a time %7.1f MB/s  pass, %d at a time %7.1f MB/s\n",
                    r + 1, ossl.last(), one.last(), cores, all.last());
        std::fflush(stdout);
        if (one.last() == 0 || all.last() == 0) {
            std::fprintf(stderr, "a file failed\n");
            return 1;
        }
    }
    const long rssAfter = bench::peakRssKb();
    QDir(work).removeRecursively();
    const double o = bench::median(ossl), s = bench::median(one), m = bench::median(all);
    std::printf("medians of %d round(s):\n", rounds);
    std::printf("openssl bf-cbc (16384-byte blocks): %7.1f MB/s\n", o);
    std::printf("pass, 1 file at a time:  %7.1f MB/s  ratio %.2f\n", s, o > 0 ? s / o : 0.0);
    std::printf("pass, %d files at a time: %7.1f MB/s  ratio %.2f\n", cores, m, o > 0 ? m / o : 0.0);
    std::printf("peak resident memory: %.1f MB (before the passes %.1f MB)\n", rssAfter / 1024.0, rssBefore / 1024.0);
    return 0;
}
