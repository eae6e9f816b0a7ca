// Joining throughput against cat(1), in pairs of runs.
//
//   rejoin_bench [FOLDER] [MB] [dense|sparse] [ROUNDS]
//
// Lays out in a work folder below FOLDER (default /dev/shm) the pieces of a
// split file of MB (default 6000) as the splitter cuts it for discs of
// 4,570,000,000 bytes, with both catalogues, in one folder that stands for
// the discs: dense pieces (the default) are pseudo-random data throughout;
// sparse ones holes, as a disc image or a virtual machine's disk mostly is
// (both sides then read holes and write what they read). Each round
// (default 4) runs, taking turns to go first,
//   cat PIECE1 ... PIECEN > OUT && sync OUT
// and the joiner (the job Cvrj runs, to a new file synced and renamed when
// complete) on the same pieces. Each output is compared byte for byte with
// the pieces one after the other, then removed (exit status 1 when one
// differs). Prints each pair, the bytes each output takes on its file
// system, the min / median / max of the pairs' speed ratios and the peak
// resident memory of this process (cat runs in its own). A dense set needs
// its size in free room twice; the work folder goes however the program
// ends.

#include "BenchCommon.h"
#include "base/ListFile.h"
#include "rejoin/JOINMOD.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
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
        "Lays out in a work folder below FOLDER the pieces of a split file of MB\n"
        "megabytes as the splitter cuts it for discs of 4,570,000,000 bytes, with both\n"
        "catalogues, and joins them each round with\n"
        "  cat PIECE1 ... PIECEN > OUT && sync OUT\n"
        "and with the joiner (the job Cvrj runs), taking turns to go first. Each output\n"
        "is compared byte for byte with the pieces, then removed; exit status 1 when\n"
        "one differs. A dense set needs its size in free room twice; the work folder\n"
        "goes however the program ends.\n"
        "\n"
        "Prints each pair's seconds and MB/s, the bytes each output takes on its file\n"
        "system, the min / median / max of the pairs' speed ratios (cat's seconds over\n"
        "ours) and the peak resident memory (cat runs in a process of its own).\n",
        "both sides read the holes and write what they read");
    QCoreApplication app(argc, argv);
    qunsetenv("CORVANE_MEDIA");

    bench::needRoom(a.folder, (a.dense ? 2 : 1) * a.bytes, QStringLiteral("the pieces and one joined file"));
    const bench::TempFolder root(a.folder, QStringLiteral("rejoin-bench"));
    const QString disc = root.filePath(QStringLiteral("disc"));
    const QString out = root.filePath(QStringLiteral("out"));
    QDir().mkpath(disc);
    QDir().mkpath(out);

    QVector<int> discs;
    QVector<qint64> counted;
    const QVector<qint64> sizes = pieceSizes(a.bytes, &discs, &counted);
    std::printf("making %lld %s pieces of a %lld MB file in %s\n", qint64(sizes.size()), a.dense ? "dense" : "sparse",
                a.mb, qPrintable(root.path()));
    std::fflush(stdout);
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
    const QString catOut = out + QStringLiteral("/cat.out");

    // Each output against the pieces, byte for byte; then it goes.
    qint64 oursTakes = 0, catTakes = 0;
    auto checkOutput = [&](const QString& file, const char* who, qint64* takes) {
        *takes = bench::allocatedBytes(file);
        bench::check(bench::difference({file}, pieces).isEmpty(),
                     QStringLiteral("%1's joined file is not the pieces: %2")
                         .arg(QLatin1String(who), bench::difference({file}, pieces)));
        QFile::remove(file);
    };

    bench::Paired join(QStringLiteral("join"), QStringLiteral("cat"), a.bytes / 1e6);
    QString quotedPieces;
    for (const QString& p : std::as_const(pieces))
        quotedPieces += QLatin1Char(' ') + bench::quoted(p);
    for (int round = 0; round < a.rounds && !bench::failing(); ++round) {
        join.run(
            round,
            [&] {
                rejoin::JoinJob job(req);
                const double s = bench::timeJob(job);
                if (!bench::check(job.succeeded(), QStringLiteral("the join failed: %1").arg(job.errorString())))
                    return -1.0;
                checkOutput(req.target, "the joiner", &oursTakes);
                return s;
            },
            [&] {
                const double s = bench::timedShell(QStringLiteral("cat%1 > %2 && sync %2").arg(quotedPieces, bench::quoted(catOut)));
                checkOutput(catOut, "cat", &catTakes);
                return s;
            });
    }
    std::printf("\n%lld bytes in %lld %s pieces; the joined file takes %.1f MB on its file system, cat's %.1f MB\n",
                static_cast<long long>(a.bytes), static_cast<long long>(pieces.size()), a.dense ? "dense" : "sparse",
                oursTakes / 1e6, catTakes / 1e6);
    join.print();
    std::printf("peak resident memory: %.1f MB\n", bench::peakRssKb() / 1024.0);
    return bench::finish();
}
