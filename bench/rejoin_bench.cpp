// Joining throughput against cat(1), measured in one run.
//
//   rejoin_bench [folder] [megabytes] [sparse|dense] [rounds]
//
// Lays out in folder (default /dev/shm) the pieces of a split file of the
// given size (default 10000 MB) as the splitter cuts it for discs of
// 4,570,000,000 bytes, with both catalogues, in one folder that stands for
// the discs: sparse pieces are holes, as a disc image or a virtual
// machine's disk mostly is; dense ones pseudo-random data throughout. Each
// round (default 3) runs
//   cat <piece 1> ... <piece N> > <folder>/rejoin-bench/cat.out
// and the joiner (the job Cvrj runs, to a new file renamed when complete)
// on the same pieces, each timed from start to end and its output removed
// after it. It prints every round, the medians, the ratio of our throughput
// to cat's and the peak resident memory of this process (cat runs in its
// own). A dense set needs its size in free room twice.

#include "BenchCommon.h"
#include "base/ListFile.h"
#include "rejoin/JOINMOD.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QVector>

#include <algorithm>
#include <cstdio>

namespace {

constexpr qint64 kChunk = 1024000;
constexpr qint64 kPieceLimit = 3980288000; // 3,887 chunks
constexpr qint64 kCapacity = 4570000000;

// The real sizes of the pieces, the splitter's rules for the capacity.
QVector<qint64> pieceSizes(qint64 bytes, QVector<int>* discs, QVector<qint64>* counted)
{
    QVector<qint64> sizes;
    qint64 left = bytes;
    int disc = 1;
    qint64 room = kCapacity;
    while (left > 0 || sizes.isEmpty()) {
        qint64 limit = qMin(room >= kPieceLimit ? kPieceLimit : room, kPieceLimit);
        const qint64 chunks = (limit + kChunk - 1) / kChunk;
        const qint64 whole = chunks * kChunk;
        const qint64 real = qMin(whole, left);
        sizes << real;
        counted->push_back((real + kChunk - 1) / kChunk * kChunk);
        discs->push_back(disc);
        left -= real;
        room -= whole;
        if (room <= 0) {
            room = kCapacity;
            ++disc;
        }
    }
    return sizes;
}

} // namespace

int main(int argc, char** argv)
{
    const bench::FileBenchArgs a = bench::fileBenchArgs(
        argc, argv,
        "Lays out in FOLDER the pieces of a split file of MB megabytes as the splitter\n"
        "cuts it for discs of 4,570,000,000 bytes, with both catalogues, and joins them,\n"
        "each round, with\n"
        "  cat PIECE1 ... PIECEN > FOLDER/rejoin-bench/cat.out\n"
        "and with the joiner (the job Cvrj runs), each timed from start to end and its\n"
        "output removed after it. A dense set needs its size in free room twice.\n"
        "\n"
        "Prints each round's seconds and MB/s of cat and ours, then the medians, the\n"
        "ratio of our throughput to cat's and the peak resident memory (cat runs in a\n"
        "process of its own).\n");
    QCoreApplication app(argc, argv);
    qunsetenv("CORVANE_MEDIA");

    const QString root = a.folder + QStringLiteral("/rejoin-bench");
    QDir(root).removeRecursively();
    const QString disc = root + QStringLiteral("/disc");
    const QString out = root + QStringLiteral("/out");
    QDir().mkpath(disc);
    QDir().mkpath(out);

    QVector<int> discs;
    QVector<qint64> counted;
    const QVector<qint64> sizes = pieceSizes(a.bytes, &discs, &counted);
    std::printf("making %lld %s pieces of a %lld MB file in %s\n", qint64(sizes.size()), a.dense ? "dense" : "sparse", a.mb,
                qPrintable(a.folder));
    QStringList pieces;
    quint64 x = 0x9E3779B97F4A7C15ull;
    listfile::Writer cat(disc + QStringLiteral("/LARGEFILEBACKUP.csv"));
    for (int i = 0; i < sizes.size(); ++i) {
        pieces << disc + QStringLiteral("/movie.iso.%1").arg(i + 1);
        if (!bench::makeDataFile(pieces.last(), sizes.at(i), a.dense, x)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(pieces.last()));
            return 1;
        }
        cat.write({listfile::text(QStringLiteral("C:\\")), listfile::text(QStringLiteral("movie.iso")),
                   listfile::number(counted.at(i)), listfile::number(qint64(i + 1)), listfile::number(qint64(discs.at(i)))});
    }
    listfile::Writer list(disc + QStringLiteral("/LargefullList.csv"));
    list.write({listfile::text(QStringLiteral("SUCCESS")), listfile::text(QStringLiteral("movie.iso")),
                listfile::text(QString::number(a.bytes)), listfile::text(QStringLiteral("C:\\")),
                listfile::text(QStringLiteral("01/02/2024")), listfile::number(qint64(sizes.size())),
                listfile::number(qint64(discs.last()))});
    if (!cat.commit() || !list.commit()) {
        std::fprintf(stderr, "cannot write the catalogues\n");
        return 1;
    }

    rejoin::JoinRequest req;
    if (rejoin::readCatalogue(disc, req.catalogue) != rejoin::CatalogueRead::Read
        || !rejoin::checkCatalogue(req.catalogue).isEmpty()) {
        std::fprintf(stderr, "catalogue refused: %s\n", qPrintable(rejoin::checkCatalogue(req.catalogue)));
        return 1;
    }
    req.set = rejoin::readSetIdentity(disc);
    req.startDisc = disc;
    req.target = out + QStringLiteral("/movie.iso");

    QVector<double> ours, theirs;
    for (int round = 1; round <= a.rounds; ++round) {
        const QString catOut = root + QStringLiteral("/cat.out");
        QElapsedTimer t;
        t.start();
        const int rc = QProcess::execute(QStringLiteral("bash"), QStringList{QStringLiteral("-c"),
                                                                             QStringLiteral("out=\"$1\"; shift; cat \"$@\" > \"$out\""),
                                                                             QStringLiteral("cat"), catOut}
                                                                     + pieces);
        const double catSec = t.nsecsElapsed() / 1e9;
        QFile::remove(catOut);
        if (rc != 0) {
            std::fprintf(stderr, "cat failed (%d)\n", rc);
            return 1;
        }

        rejoin::JoinJob job(req);
        const double ourSec = bench::timeJob(job);
        if (!job.succeeded()) {
            std::fprintf(stderr, "join failed: %s\n", qPrintable(job.errorString()));
            return 1;
        }
        const qint64 joined = QFileInfo(req.target).size();
        QFile::remove(req.target);
        if (joined != a.bytes) {
            std::fprintf(stderr, "joined %lld bytes, expected %lld\n", joined, a.bytes);
            return 1;
        }

        theirs << a.bytes / catSec / 1e6;
        ours << a.bytes / ourSec / 1e6;
        std::printf("round %d: cat %.2f s (%.0f MB/s), ours %.2f s (%.0f MB/s)\n", round, catSec, theirs.last(), ourSec,
                    ours.last());
    }
    QDir(root).removeRecursively();
    const double o = bench::median(ours), c = bench::median(theirs);
    std::printf("median: cat %.0f MB/s, ours %.0f MB/s, ratio %.2f\n", c, o, c > 0 ? o / c : 0);
    std::printf("peak resident memory: %.1f MB\n", bench::peakRssKb() / 1024.0);
    return 0;
}
