// Grouping of the selection into discs.
//
//   grouping_bench [files] [rounds]
//
// Makes `files` (default 1,000,000) selected files with sizes spread
// log-uniformly from 1 KB to 50 MB under 20 extensions, then times, best of
// `rounds` (default 5), what "Backup Files >>" does before writing the lists:
// the stable sort by extension and the first-fit grouping into DVDs
// (capacity 4,530,208,000 bytes). Goal: under 1 second. The result is
// compared with the plain disc-by-disc walk over the same sorted files,
// which must place every file on the same disc in the same order.

#include "listing/ListingRules.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int files = args.value(1, QStringLiteral("1000000")).toInt();
    const int rounds = args.value(2, QStringLiteral("5")).toInt();
    const qint64 capacity = listing::capacityBytes(2295104);

    QRandomGenerator rng(1234);
    static const char* const exts[] = {"doc", "jpg", "pdf", "txt", "xls", "png", "odt", "mp3", "zip", "eml",
                                       "docx", "xlsx", "pptx", "jpeg", "csv", "ods", "rtf", "msg", "vcf", "ics"};
    // The selection as the filter leaves it: extension by extension in the
    // catalogue's order, so the sort has real work.
    std::vector<quint32> ext(static_cast<size_t>(files));
    std::vector<qint64> size(static_cast<size_t>(files));
    for (int i = 0; i < files; ++i) {
        ext[size_t(i)] = quint32(rng.bounded(20));
        size[size_t(i)] = qint64(std::exp(std::log(1000.0) + rng.generateDouble() * (std::log(5e7) - std::log(1000.0))));
    }
    // Rank of each extension in the text order of its name.
    std::vector<quint32> order(20);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [](quint32 a, quint32 b) { return qstrcmp(exts[a], exts[b]) < 0; });
    std::vector<quint32> rank(20);
    for (quint32 k = 0; k < 20; ++k)
        rank[order[k]] = k;

    double best = 1e9;
    listing::DiscGroups result;
    std::vector<qint64> sorted;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        std::vector<quint32> idx(static_cast<size_t>(files));
        std::iota(idx.begin(), idx.end(), 0u);
        std::stable_sort(idx.begin(), idx.end(), [&](quint32 a, quint32 b) { return rank[ext[a]] < rank[ext[b]]; });
        sorted.resize(idx.size());
        for (size_t i = 0; i < idx.size(); ++i)
            sorted[i] = size[idx[i]];
        result = listing::groupIntoDiscs(sorted, capacity);
        best = std::min(best, t.nsecsElapsed() / 1e9);
    }
    qint64 total = std::accumulate(size.begin(), size.end(), qint64(0));
    std::printf("%d files, %.1f GB, %zu discs\n", files, total / 1e9, result.discs.size());
    std::printf("sort + grouping: best %.3f s of %d (goal < 1 s: %.2f of the budget)\n", best, rounds, best / 1.0);

    QElapsedTimer t;
    t.start();
    const listing::DiscGroups walk = listing::groupIntoDiscsByWalk(sorted, capacity);
    const double walkS = t.nsecsElapsed() / 1e9;
    const bool same = walk.discs == result.discs && walk.unplaced == result.unplaced;
    std::printf("plain walk: %.3f s (%.1f x slower); same discs, same order: %s\n", walkS, walkS / best,
                same ? "yes" : "NO");
    return same ? 0 : 1;
}
