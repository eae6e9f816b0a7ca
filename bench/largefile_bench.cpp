// Large-file split throughput against split(1), in pairs of runs.
//
//   largefile_bench [FOLDER] [MB] [dense|sparse] [ROUNDS]
//
// Makes one test file of MB (default 6000) in a work folder below FOLDER
// (default /dev/shm): dense (the default) is pseudo-random data
// throughout; sparse is a file of holes, as a disc image or a virtual
// machine's disk mostly is (then ours leaves holes where the file has them
// and split writes zeros: no like-for-like figure, a look at the holes
// only). Each round (default 4) runs, taking turns to go first,
//   split -b 3980000000 FILE OUT/x && sync OUT/x*
// (pieces of the splitter's largest size, each synced) and the splitter
// (pieces for discs of 4,570,000,000 bytes, each synced and renamed when
// complete, and its catalogues) on the same file. The pieces of each side,
// one after the other, are compared byte for byte with the file, then
// removed (exit status 1 when they differ). Prints each pair, the bytes
// each side's pieces take on their file system, the min / median / max of
// the pairs' speed ratios and the peak resident memory of this process
// (split runs in its own). A dense file needs its size in free room twice
// (the file and one side's pieces at a time); the work folder goes however
// the program ends.

#include "BenchCommon.h"
#include "engine/LargeFileSplit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QVector>

#include <algorithm>
#include <cstdio>

namespace {

// The total bytes the files take on their file system.
qint64 allocated(const QStringList& files)
{
    qint64 n = 0;
    for (const QString& f : files)
        n += bench::allocatedBytes(f);
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    const bench::FileBenchArgs a = bench::fileBenchArgs(
        argc, argv,
        "Makes one test file of MB megabytes in a work folder below FOLDER and splits it\n"
        "each round with\n"
        "  split -b 3980000000 FILE OUT/x && sync OUT/x*\n"
        "and with the splitter (pieces and catalogues for discs of 4,570,000,000 bytes,\n"
        "each piece synced), taking turns to go first. Each side's pieces, one after the\n"
        "other, are compared byte for byte with the file, then removed; exit status 1\n"
        "when they differ. A dense file needs its size in free room twice; the work\n"
        "folder goes however the program ends.\n"
        "\n"
        "Prints each pair's seconds and MB/s, the bytes each side's pieces take on their\n"
        "file system, the min / median / max of the pairs' speed ratios (split's seconds\n"
        "over ours) and the peak resident memory (split runs in a process of its own).\n",
        "ours then leaves holes and split writes zeros, so the ratio is not like for like");
    QCoreApplication app(argc, argv);

    bench::needRoom(a.folder, (a.dense ? 2 : 1) * a.bytes, QStringLiteral("the file and one side's pieces"));
    const bench::TempFolder root(a.folder, QStringLiteral("largefile-bench"));
    const QString home = root.filePath(QStringLiteral("home"));
    const QString data = root.filePath(QStringLiteral("data"));
    const QString splitOut = root.filePath(QStringLiteral("split"));
    QDir().mkpath(home);
    QDir().mkpath(data + QStringLiteral("/bin"));
    const QString file = home + QStringLiteral("/movie.iso");
    std::printf("making a %s file of %lld MB in %s\n", a.dense ? "dense" : "sparse", a.mb, qPrintable(root.path()));
    std::fflush(stdout);
    quint64 seed = 0x9E3779B97F4A7C15ull;
    if (!bench::makeDataFile(file, a.bytes, a.dense, seed)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return 1;
    }

    qint64 oursTakes = 0, splitTakes = 0;
    int pieceCount = 0, splitCount = 0;
    auto checkPieces = [&](const QStringList& pieces, const char* who) {
        const QString d = bench::difference(pieces, {file});
        bench::check(!pieces.isEmpty() && d.isEmpty(),
                     QStringLiteral("%1's pieces are not the file: %2").arg(QLatin1String(who), d));
    };
    bench::Paired split(QStringLiteral("split"), QStringLiteral("split + sync"), a.bytes / 1e6);
    for (int round = 0; round < a.rounds && !bench::failing(); ++round) {
        split.run(
            round,
            [&] {
                splitjob::LargeFileRow row;
                row.name = QStringLiteral("movie.iso");
                row.sizeText = QString::number(a.bytes);
                row.folder = QStringLiteral("C:\\");
                row.dateText = QStringLiteral("01/02/2024");
                splitjob::SplitRequest req = splitjob::SplitRequest::forFile(row, 4570000000LL, data, 3);
                req.drives = platform::DriveMap::parse(QStringLiteral("C:=") + home);
                if (req.selectedBytes <= req.capacity && req.selectedBytes < splitjob::kPieceLimitBytes)
                    req.capacity = qMax<qint64>(splitjob::kChunkBytes, a.bytes / 3); // a small file still makes pieces
                splitjob::SplitJob job(req);
                const double s = bench::timeJob(job);
                if (!bench::check(job.succeeded(), QStringLiteral("the split job failed: %1").arg(job.errorString())))
                    return -1.0;
                pieceCount = job.state().SplitPieceNumber;
                QStringList pieces;
                for (int i = 1; i <= pieceCount; ++i)
                    pieces << splitjob::piecesFolder(data) + QLatin1Char('/') + splitjob::pieceName(row.name, i);
                oursTakes = allocated(pieces);
                checkPieces(pieces, "the splitter");
                QDir(splitjob::piecesFolder(data)).removeRecursively();
                QFile::remove(splitjob::backupCataloguePath(data));
                QFile::remove(splitjob::fullListPath(data));
                return s;
            },
            [&] {
                QDir().mkpath(splitOut);
                const QString x = splitOut + QStringLiteral("/x");
                const double s = bench::timedShell(QStringLiteral("split -b %1 %2 %3 && sync %3*")
                                                       .arg(splitjob::kPieceLimitBytes)
                                                       .arg(bench::quoted(file), bench::quoted(x)));
                QStringList pieces;
                for (const QString& f : bench::filesBelow(splitOut))
                    pieces << splitOut + QLatin1Char('/') + f;
                splitCount = int(pieces.size());
                splitTakes = allocated(pieces);
                checkPieces(pieces, "split");
                QDir(splitOut).removeRecursively();
                return s;
            });
    }
    std::printf("\n%lld bytes, %s; ours %d pieces taking %.1f MB on their file system, split %d taking %.1f MB\n",
                static_cast<long long>(a.bytes), a.dense ? "dense" : "sparse (holes against zeros: not like for like)",
                pieceCount, oursTakes / 1e6, splitCount, splitTakes / 1e6);
    split.print();
    std::printf("peak resident memory: %.1f MB\n", bench::peakRssKb() / 1024.0);
    return bench::finish();
}
