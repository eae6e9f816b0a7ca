// The encryption pass over a mixed tree against openssl enc processes
// (Blowfish-CBC) on the same bytes, in pairs of runs.
//
//   encrypt_pass_bench [FOLDER] [MB] [ROUNDS] [SMALL] [LARGE]
//
// Makes a tree of pseudo-random files in a work folder below FOLDER
// (default /dev/shm; give a tmpfs folder so the disc stays out): by default
// 1000 MB, 3 large files sharing 60 % of it and 4000 small ones. Each round
// (default 4) runs, ours and the peer taking turns to go first, the pass
// over the tree into an empty work tree as the encrypted windows run it
// (encryptpass::EncryptPassJob: folders made, every file enciphered under a
// 72-byte file key into <name>.dec, each copy written under a temporary
// name, flushed and renamed), once with one file at a time and once with
// one file per processor (N); and its peer on the same bytes: the tree's
// files shared out by their bytes among 1 and N openssl processes running
// at once, each enciphering the files of its share as one stream into one
// file, flushed:
//   FEED SHARE | openssl enc -e -bf-cbc -bufsize 1M -K KEY -iv IV -out OUT && sync -d OUT
// where FEED is this program reading the share's files one after the other
// through one buffer (openssl takes one input a run, and its start, about
// 50 ms here, would outweigh a small file's work; cat allocates a buffer
// for every file, which costs more than the file on a machine where a page
// fault is dear). After each pass every copy of ours is deciphered and
// compared with its file, and every peer's output is deciphered and
// compared with its share (exit status 1 when one differs). Prints every
// pair, the min / median / max of the pairs' speed ratios (goal: N workers
// at least 0.8 of N openssl processes) and the process's peak resident
// memory.

#include "BenchCommon.h"
#include "base/encypher.h"
#include "engine/EncryptPass.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>

namespace {

struct Tree {
    encryptpass::PassFiles files;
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
        t.files.add(home, fi.path() + QLatin1Char('/'), encryptpass::copyFolder(work, fi.suffix(), driveForm),
                    fi.fileName(), fi.size());
        t.bytes += fi.size();
    }
    return t;
}

// Runs one pass; its seconds, or -1 (a failed check) when a file failed.
double runPass(const Tree& t, const QString& work, int workers, const QByteArray& key)
{
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    encryptpass::EncryptPassJob job(t.files, key, workers);
    qint64 done = 0;
    bool allOk = true;
    QObject::connect(&job, &encryptpass::EncryptPassJob::filesDone,
                     [&](qint64, const QVector<encryptpass::FileOutcome>& o) {
                         for (const encryptpass::FileOutcome& f : o)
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
    if (!bench::check(allOk && done == t.files.count(),
                      QStringLiteral("the pass with %1 worker(s) did %2 of %3 files, %4")
                          .arg(workers)
                          .arg(done)
                          .arg(t.files.count())
                          .arg(allOk ? QStringLiteral("all well") : QStringLiteral("one failed"))))
        return -1;
    return seconds;
}

// Every copy of the pass deciphered and compared with its file, streamed;
// one check for the pass.
void checkCopies(const Tree& t, const QByteArray& key)
{
    std::vector<char> buf;
    QString wrong;
    for (qint64 i = 0; i < t.files.count() && wrong.isEmpty(); ++i) {
        QFile source(t.files.sourcePath(i));
        bool same = source.open(QIODevice::ReadOnly);
        cipher::encypher e;
        const bool read = e.DecryptFileTo(
            t.files.copyPath(i), [&](std::int64_t n) { return n == source.size(); },
            [&](const char* data, std::int64_t size) {
                buf.resize(size_t(size));
                same = same && source.read(buf.data(), size) == size && std::memcmp(buf.data(), data, size_t(size)) == 0;
                return same;
            },
            key);
        if (!read || !same || !source.atEnd())
            wrong = t.files.copyPath(i);
    }
    bench::check(wrong.isEmpty(), QStringLiteral("the copy %1 is not its file's bytes").arg(wrong));
}

// The tree's files shared out among `n` shares of about the same bytes
// (the largest file first to the least filled share).
QVector<QStringList> shares(const Tree& t, int n)
{
    std::vector<qint64> order(size_t(t.files.count()));
    std::iota(order.begin(), order.end(), qint64(0));
    std::stable_sort(order.begin(), order.end(), [&t](qint64 a, qint64 b) { return t.files.size(a) > t.files.size(b); });
    QVector<QStringList> out(n);
    std::vector<qint64> bytes(size_t(n), 0);
    for (qint64 i : order) {
        const size_t k = size_t(std::min_element(bytes.begin(), bytes.end()) - bytes.begin());
        out[int(k)] << t.files.sourcePath(i);
        bytes[k] += t.files.size(i);
    }
    return out;
}

// The peer: one openssl enc process per share, all at once, each reading
// its share's files one after the other (their names from a list file);
// its seconds, or -1 (a failed check).
double runPeer(const QVector<QStringList>& parts, const QString& peerWork, const QString& self)
{
    QDir(peerWork).removeRecursively();
    QDir().mkpath(peerWork);
    QString script = QStringLiteral("s=0; p=''; ");
    for (int k = 0; k < parts.size(); ++k) {
        const QString list = peerWork + QStringLiteral("/share%1.list").arg(k);
        QFile f(list);
        if (!f.open(QIODevice::WriteOnly) || f.write(QFile::encodeName(parts[k].join(QLatin1Char('\n'))) + '\n') < 0)
            return bench::check(false, QStringLiteral("cannot write %1").arg(list)) ? 0 : -1;
        f.close();
        const QString out = bench::quoted(peerWork + QStringLiteral("/share%1.openssl").arg(k));
        script += QStringLiteral("( set -o pipefail; %1 --bench-feed %2 | %3 -out %4 && sync -d %4 ) & p=\"$p $!\"; ")
                      .arg(bench::quoted(self), bench::quoted(list), bench::opensslBlowfish(false), out);
    }
    script += QStringLiteral("for q in $p; do wait $q || s=1; done; exit $s");
    return bench::timedShell(QStringLiteral("exec bash -c %1").arg(bench::quoted(script)));
}

// Every output of the peer deciphered and compared with its share.
void checkPeer(const QVector<QStringList>& parts, const QString& peerWork)
{
    for (int k = 0; k < parts.size(); ++k) {
        const QString out = peerWork + QStringLiteral("/share%1.openssl").arg(k);
        const QString back = out + QStringLiteral(".back");
        const bool read = bench::shell(bench::opensslBlowfish(true)
                                       + QStringLiteral(" -in %1 -out %2").arg(bench::quoted(out), bench::quoted(back)))
                              .ok();
        const QString d = read ? bench::difference({back}, parts[k]) : QStringLiteral("cannot decipher it");
        QFile::remove(back);
        if (!bench::check(d.isEmpty(), QStringLiteral("the peer's %1 is not its share: %2").arg(out, d)))
            return;
    }
}

} // namespace

int main(int argc, char** argv)
{
    bench::feedIfAsked(argc, argv);
    const bench::CommandLine line(
        argc, argv,
        "Makes a tree of pseudo-random files (a few large ones sharing 60 % of it, many\n"
        "small ones) in a work folder below FOLDER and runs the encryption pass over it\n"
        "into an empty work tree, as the encrypted windows run it, once with one file\n"
        "at a time and once with one file per processor (N); each against its peer on\n"
        "the same bytes, taking turns to go first: the files shared out by bytes among\n"
        "1 and N openssl processes at once, each enciphering its share as one stream,\n"
        "read by this program through one buffer (FEED):\n"
        "  FEED SHARE | openssl enc -e -bf-cbc -bufsize 1M -K KEY -iv IV -out OUT\n"
        "    && sync -d OUT\n"
        "Every copy of ours is deciphered and compared with its file, every output of\n"
        "the peer with its share; exit status 1 when one differs.\n"
        "\n"
        "Prints each pair's seconds and MB/s (plain bytes), then the min / median / max\n"
        "of the pairs' speed ratios (the peer's seconds over ours; goal: N workers at\n"
        "least 0.8 of N openssl processes) and the peak resident memory.\n",
        {{"FOLDER", bench::Value::Text, "where the work folder goes (default /dev/shm, a tmpfs)"},
         {"MB", bench::Value::Count, "size of the tree in MB of 10^6 bytes (default 1000)"},
         {"ROUNDS", bench::Value::Count, "pairs of runs (default 4)"},
         {"SMALL", bench::Value::Count, "small files (default 4000)"},
         {"LARGE", bench::Value::Count, "large files (default 3)"}});
    QCoreApplication app(argc, argv);
    const QString folder = line.text("FOLDER", QStringLiteral("/dev/shm"));
    const qint64 megabytes = qMax<qint64>(1, line.count("MB", 1000));
    const int rounds = int(qMax<qint64>(1, line.count("ROUNDS", 4)));
    const int small = int(line.count("SMALL", 4000));
    const int large = int(line.count("LARGE", 3));
    const int cores = qMax(1, QThread::idealThreadCount());
    const QString self = bench::selfPath();

    // The tree, our copies and the peer's outputs.
    bench::needRoom(folder, 3 * megabytes * 1000 * 1000, QStringLiteral("the tree and both sides' outputs"));
    const bench::TempFolder dir(folder, QStringLiteral("encrypt_pass_bench"));
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString work = dir.filePath(QStringLiteral("bin/ENCODE"));
    const QString peerWork = dir.filePath(QStringLiteral("peer"));
    std::printf("making %lld MB: %d large and %d small files in %s ...\n", static_cast<long long>(megabytes), large,
                small, qPrintable(dir.path()));
    std::fflush(stdout);
    const QString exts[] = {QStringLiteral("doc"), QStringLiteral("jpg"), QStringLiteral("pdf"), QStringLiteral("txt")};
    if (!bench::makeTree(
            megabytes, large, small, [&](int i) { return home + QStringLiteral("/Large/big%1.pdf").arg(i); },
            [&](int i) {
                return home + QStringLiteral("/Docs/d%1/e%2/f%3.%4").arg(i % 20).arg(i % 7).arg(i).arg(exts[i % 4]);
            }))
        return 1;
    const Tree t = listTree(home, work);
    std::printf("%lld files, %lld bytes\n", static_cast<long long>(t.files.count()), static_cast<long long>(t.bytes));

    const QByteArray key = QByteArray("benchmark file key: 72 bytes of it, as the key store derives one.......").left(72);
    const long rssBefore = bench::peakRssKb();
    bench::Paired one(QStringLiteral("pass, 1 file at a time"), QStringLiteral("1 openssl process"), t.bytes / 1e6);
    bench::Paired all(QStringLiteral("pass, %1 files at a time").arg(cores),
                      QStringLiteral("%1 openssl processes").arg(cores), t.bytes / 1e6);
    const QVector<QStringList> oneShare = shares(t, 1), coreShares = shares(t, cores);
    for (int r = 0; r < rounds && !bench::failing(); ++r) {
        for (bench::Paired* p : {&one, &all}) {
            const int workers = p == &one ? 1 : cores;
            const QVector<QStringList>& parts = p == &one ? oneShare : coreShares;
            p->run(
                r, [&] { return runPass(t, work, workers, key); }, [&] { return runPeer(parts, peerWork, self); });
            checkCopies(t, key);
            checkPeer(parts, peerWork);
        }
    }
    const long rssAfter = bench::peakRssKb();
    QDir(work).removeRecursively();
    QDir(peerWork).removeRecursively();
    std::printf("\n");
    one.print();
    all.print();
    std::printf("    goal: %d workers at least 0.8 of %d openssl processes\n", cores, cores);
    std::printf("peak resident memory: %.1f MB (before the passes %.1f MB)\n", rssAfter / 1024.0, rssBefore / 1024.0);
    return bench::finish();
}
