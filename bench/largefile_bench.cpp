// Large-file split throughput against split(1), measured in one run.
//
//   largefile_bench [folder] [megabytes] [sparse|dense] [rounds]
//
// Makes one test file of the given size (default 10000 MB, sparse) in folder
// (default /dev/shm): sparse is a file of holes, as a disc image or a virtual
// machine's disk mostly is; dense is pseudo-random data throughout. Each
// round (default 3) runs
//   split -b 1024000 <file> <folder>/largefile-bench/split/x
// and the splitter (pieces and catalogues for discs of 4,570,000,000 bytes)
// on the same file, each timed from start to end and its output removed
// after it. It prints every round, the medians, the ratio of our throughput
// to split's and the peak resident memory of this process (split runs in
// its own). A dense file needs its size in free room twice (the file and
// one output at a time); a sparse one needs its size once, for split's
// output.

#include "BenchCommon.h"
#include "largefile/LGEFILE.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QVector>

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv)
{
    const bench::FileBenchArgs a = bench::fileBenchArgs(
        argc, argv,
        "Makes one test file of MB megabytes in FOLDER and splits it, each round, with\n"
        "  split -b 1024000 FILE FOLDER/largefile-bench/split/x\n"
        "and with the splitter (pieces and catalogues for discs of 4,570,000,000 bytes),\n"
        "each timed from start to end and its output removed after it. A dense file\n"
        "needs its size in free room twice, a sparse one once.\n"
        "\n"
        "Prints each round's seconds and MB/s of split and ours, then the medians, the\n"
        "ratio of our throughput to split's and the peak resident memory (split runs in\n"
        "a process of its own).\n");
    QCoreApplication app(argc, argv);

    const QString root = a.folder + QStringLiteral("/largefile-bench");
    QDir(root).removeRecursively();
    const QString home = root + QStringLiteral("/home");
    const QString data = root + QStringLiteral("/data");
    const QString splitOut = root + QStringLiteral("/split");
    QDir().mkpath(home);
    QDir().mkpath(data + QStringLiteral("/bin"));
    const QString file = home + QStringLiteral("/movie.iso");
    std::printf("making a %s file of %lld MB in %s\n", a.dense ? "dense" : "sparse", a.mb, qPrintable(a.folder));
    quint64 seed = 0x9E3779B97F4A7C15ull;
    if (!bench::makeDataFile(file, a.bytes, a.dense, seed)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return 1;
    }

    QVector<double> ours, theirs;
    for (int round = 1; round <= a.rounds; ++round) {
        QDir().mkpath(splitOut);
        QElapsedTimer t;
        t.start();
        const int rc = QProcess::execute(QStringLiteral("split"), {QStringLiteral("-b"), QStringLiteral("1024000"), file,
                                                                   splitOut + QStringLiteral("/x")});
        const double splitSec = t.nsecsElapsed() / 1e9;
        QDir(splitOut).removeRecursively();
        if (rc != 0) {
            std::fprintf(stderr, "split failed (%d)\n", rc);
            return 1;
        }

        largefile::LargeFileRow row;
        row.name = QStringLiteral("movie.iso");
        row.sizeText = QString::number(a.bytes);
        row.folder = QStringLiteral("C:\\");
        row.dateText = QStringLiteral("01/02/2024");
        largefile::SplitRequest req = largefile::SplitRequest::forFile(row, 4570000000LL, data, 3);
        req.drives = platform::DriveMap::parse(QStringLiteral("C:=") + home);
        if (req.selectedBytes <= req.capacity && req.selectedBytes < largefile::kPieceLimitBytes)
            req.capacity = qMax<qint64>(largefile::kChunkBytes, a.bytes / 3); // a small file still makes pieces
        largefile::SplitJob job(req);
        const double ourSec = bench::timeJob(job);
        if (!job.succeeded()) {
            std::fprintf(stderr, "split job failed: %s\n", qPrintable(job.errorString()));
            return 1;
        }
        const int pieces = job.state().SplitPieceNumber;
        QDir(largefile::piecesFolder(data)).removeRecursively();
        QFile::remove(largefile::backupCataloguePath(data));
        QFile::remove(largefile::fullListPath(data));

        theirs << a.bytes / splitSec / 1e6;
        ours << a.bytes / ourSec / 1e6;
        std::printf("round %d: split %.2f s (%.0f MB/s), ours %.2f s (%.0f MB/s, %d pieces)\n", round, splitSec,
                    theirs.last(), ourSec, ours.last(), pieces);
    }
    QDir(root).removeRecursively();
    const double o = bench::median(ours), s = bench::median(theirs);
    std::printf("median: split %.0f MB/s, ours %.0f MB/s, ratio %.2f\n", s, o, s > 0 ? o / s : 0);
    std::printf("peak resident memory: %.1f MB\n", bench::peakRssKb() / 1024.0);
    return 0;
}
