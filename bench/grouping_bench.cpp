// Grouping of the selection into discs.
//
//   grouping_bench [files] [rounds]
//
// Makes `files` (default 1,000,000) selected files with sizes spread
// log-uniformly from 1 KB to 50 MB under 20 extensions, in a tree of folders
// of about 50 files each, then times, best of `rounds` (default 5),
// what "Backup Files >>" does before writing the lists: the stable sort by
// extension, the room each file takes on a DVD as the disc holds it (blocks,
// directory records, folders once per disc, list lines; listing/DiscRoom.h)
// and the first-fit grouping. Goal: under 1 second. Beside it, the set-aside
// step with which the listing filter ends, over the same selection. The result is compared
// with the plain disc-by-disc walk over the same sorted files, which must
// place every file on the same disc in the same order.
//
// Then the discs each selection needs under the old rule (file sizes in
// bytes against the usable capacity) and under the room a disc really
// gives, with how many of the old rule's discs the burner could not write
// (what they hold, counted as the disc holds it, is more than the disc), and
// the fewest discs that could hold the selection at all (all it takes, each
// folder once, over the whole of a disc less what every disc carries):
//   - the ordinary files above, on DVDs, and 50,000 such files;
//   - tiny files of 1 to 16 KB (mail folders, source trees): 1,000,000 on
//     DVDs, 300,000 on CDs;
//   - 42,000 files of 16,385 bytes (just over 8 blocks) in 420 folders, on CDs.
// The program folder is the build's (its disc tools and runtime folder).

#include "BenchCommon.h"
#include "listing/CrowdedFolders.h"
#include "listing/DiscRoom.h"
#include "listing/ListingRules.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace {

const char* const kExts[] = {"doc", "jpg", "pdf", "txt", "xls", "png", "odt", "mp3", "zip", "eml",
                             "docx", "xlsx", "pptx", "jpeg", "csv", "ods", "rtf", "msg", "vcf", "ics"};
constexpr int kExtCount = 20;

struct Selection {
    std::vector<quint32> ext;
    std::vector<qint64> size;
    std::vector<quint32> folder;
    std::vector<QString> name;
    QStringList folders; // drive form, "C:\...\"
};

QString word(QRandomGenerator& rng, int minLen, int maxLen)
{
    const int n = minLen + rng.bounded(maxLen - minLen + 1);
    QString s(n, QLatin1Char('a'));
    for (QChar& c : s)
        c = QLatin1Char(char('a' + rng.bounded(26)));
    return s;
}

// Files in a tree of folders of about `perFolder` files each, each folder
// made below one made before it (up to eight deep); a folder holds files of
// its own two or three extensions, and now and then one of another.
Selection makeSelection(int files, int perFolder, const std::function<qint64(QRandomGenerator&)>& sizeOf, quint32 seed)
{
    QRandomGenerator rng(seed);
    Selection s;
    const int folders = std::max(1, files / perFolder);
    std::vector<int> depth;
    std::vector<std::array<quint32, 3>> own;
    for (int f = 0; f < folders; ++f) {
        const int parent = f == 0 ? -1 : rng.bounded(f);
        const bool deeper = parent >= 0 && depth[size_t(parent)] < 8;
        s.folders << (deeper ? s.folders[parent] : QStringLiteral("C:\\")) + word(rng, 4, 14) + QLatin1Char('\\');
        depth.push_back(deeper ? depth[size_t(parent)] + 1 : 1);
        own.push_back({quint32(rng.bounded(kExtCount)), quint32(rng.bounded(kExtCount)), quint32(rng.bounded(kExtCount))});
    }
    s.ext.resize(size_t(files));
    s.size.resize(size_t(files));
    s.folder.resize(size_t(files));
    s.name.resize(size_t(files));
    for (int i = 0; i < files; ++i) {
        const quint32 folder = quint32(rng.bounded(folders));
        s.folder[size_t(i)] = folder;
        s.ext[size_t(i)] = rng.bounded(10) == 0 ? quint32(rng.bounded(kExtCount)) : own[folder][size_t(rng.bounded(3))];
        s.size[size_t(i)] = sizeOf(rng);
        s.name[size_t(i)] = word(rng, 5, 25) + QLatin1Char('.') + QLatin1String(kExts[s.ext[size_t(i)]]);
    }
    return s;
}

// The order of the grouping: by extension (text order), the selection's order
// within one.
std::vector<quint32> groupingOrder(const Selection& s)
{
    std::vector<quint32> order(kExtCount);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [](quint32 a, quint32 b) { return qstrcmp(kExts[a], kExts[b]) < 0; });
    std::vector<quint32> rank(kExtCount);
    for (quint32 k = 0; k < kExtCount; ++k)
        rank[order[k]] = k;
    std::vector<quint32> idx(s.size.size());
    std::iota(idx.begin(), idx.end(), 0u);
    std::stable_sort(idx.begin(), idx.end(), [&](quint32 a, quint32 b) { return rank[s.ext[a]] < rank[s.ext[b]]; });
    return idx;
}

// What the full-backup grouping does with the room a disc gives: each file
// as the disc holds it, the set's list on every disc, first fit.
struct Plan {
    listing::GroupingInput input;
    qint64 room = 0;
    listing::DiscGroups groups;
    double roomSeconds = 0;     // the room of every file
    double groupingSeconds = 0; // the first fit
};

Plan planByRoom(const Selection& s, const std::vector<quint32>& idx, qint64 totalBlocks)
{
    Plan p;
    QElapsedTimer t;
    t.start();
    listing::DiscRoom room = listing::DiscRoom::forDisc(kinds::Family::Full, totalBlocks);
    QHash<quint64, quint32> nodes;
    qint64 setList = 0;
    p.input.own.reserve(idx.size());
    p.input.folder.reserve(idx.size());
    for (quint32 i : idx) {
        const quint64 key = quint64(s.ext[i]) << 32 | s.folder[i];
        auto n = nodes.constFind(key);
        if (n == nodes.cend())
            n = nodes.insert(key, room.place(QString::fromLatin1(kExts[s.ext[i]]), s.folders[int(s.folder[i])]));
        const listing::DiscRoom::File f = room.fileAt(n.value(), s.name[i], s.size[i]);
        p.input.own.push_back(f.own);
        p.input.folder.push_back(f.folder);
        setList += f.setLine + 4;
    }
    p.input.folderRoom = room.nodeRooms();
    p.input.parent = room.parents();
    p.room = room.emptyRoom() - listing::discroom::inBlocks(setList);
    p.roomSeconds = t.nsecsElapsed() / 1e9;
    t.restart();
    p.groups = listing::groupIntoDiscs(p.input, p.room);
    p.groupingSeconds = t.nsecsElapsed() / 1e9;
    return p;
}

// How many of the old rule's discs hold more than the disc: each counted as
// the disc holds it (its files, their folders once, what every disc carries
// with the session and the set's list, the runtime folder) against the
// disc's blocks. The old discs are of the same sorted files as the plan.
int overflowing(const listing::DiscGroups& old, const Plan& byRoom, qint64 totalBlocks)
{
    const qint64 own = listing::capacityBytes(totalBlocks) - byRoom.room; // what every disc carries
    const qint64 disc = totalBlocks * listing::discroom::kBlock - listing::discRuntimeReserve();
    std::vector<quint32> held(byRoom.input.folderRoom.size(), 0);
    int over = 0;
    quint32 number = 0;
    for (const auto& files : old.discs) {
        ++number;
        qint64 takes = own;
        for (quint32 pos : files) {
            takes += byRoom.input.own[pos];
            for (quint32 n = byRoom.input.folder[pos]; n != listing::GroupingInput::kNoFolder && held[n] != number;
                 n = byRoom.input.parent[n]) {
                held[n] = number;
                takes += byRoom.input.folderRoom[n];
            }
        }
        over += takes > disc ? 1 : 0;
    }
    return over;
}

// The fewest discs that could hold the selection as counted: everything it
// takes (each folder once) over what a whole disc gives besides what every
// disc carries.
qint64 fewestDiscs(const Plan& byRoom, qint64 totalBlocks)
{
    qint64 total = std::accumulate(byRoom.input.own.begin(), byRoom.input.own.end(), qint64(0));
    total += std::accumulate(byRoom.input.folderRoom.begin(), byRoom.input.folderRoom.end(), qint64(0));
    const qint64 disc = totalBlocks * listing::discroom::kBlock - listing::discRuntimeReserve()
        - (listing::capacityBytes(totalBlocks) - byRoom.room);
    return (total + disc - 1) / disc;
}

void compare(const char* what, const Selection& s, qint64 totalBlocks)
{
    const std::vector<quint32> idx = groupingOrder(s);
    std::vector<qint64> sorted(idx.size());
    for (size_t i = 0; i < idx.size(); ++i)
        sorted[i] = s.size[idx[i]];
    const listing::DiscGroups old = listing::groupIntoDiscs(sorted, listing::capacityBytes(totalBlocks));
    const Plan byRoom = planByRoom(s, idx, totalBlocks);
    const qint64 total = std::accumulate(s.size.begin(), s.size.end(), qint64(0));
    const double extra = old.discs.empty() ? 0 : 100.0 * double(qint64(byRoom.groups.discs.size()) - qint64(old.discs.size()))
                                                     / double(old.discs.size());
    std::printf("%-36s %8zu files %8.2f GB  old rule %5zu discs (%d overfull)  room %5zu discs (%+.1f%%)  "
                "at least %lld\n",
                what, s.size.size(), total / 1e9, old.discs.size(), overflowing(old, byRoom, totalBlocks),
                byRoom.groups.discs.size(), extra, fewestDiscs(byRoom, totalBlocks));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    platform::setProgramFolder(QStringLiteral(CORVANE_BUILD_PROGRAM_DIR));
    const bench::CommandLine line(
        argc, argv,
        "Prints, best of ROUNDS, the time of what \"Backup Files >>\" does before it\n"
        "writes the lists (the order by extension, the room each file takes on a DVD as\n"
        "the disc holds it, the first-fit grouping) over FILES selected files, against\n"
        "its goal of 1 second, and of the listing filter's set-aside step over the same\n"
        "selection; compares the grouping with the plain disc-by-disc walk (same discs,\n"
        "same order; exit status 1 when they differ).\n"
        "\n"
        "Then, for several selections (ordinary files on DVDs, tiny files on DVDs and\n"
        "CDs, files just over 8 blocks on CDs), the discs the old rule (file sizes\n"
        "against the usable capacity) plans, how many of them could not be written,\n"
        "the discs the room rule plans, and the fewest that could hold the selection.\n",
        {{"FILES", bench::Value::Count, "selected files (default 1000000)"},
         {"ROUNDS", bench::Value::Count, "rounds, the best printed (default 5)"}});
    const int files = int(line.count("FILES", 1000000));
    const int rounds = int(qMax<qint64>(1, line.count("ROUNDS", 5)));
    constexpr qint64 kDvd = 2295104;
    constexpr qint64 kCd = 359844;

    const auto ordinarySize = [](QRandomGenerator& rng) {
        return qint64(std::exp(std::log(1000.0) + rng.generateDouble() * (std::log(5e7) - std::log(1000.0))));
    };
    const Selection ordinary = makeSelection(files, 50, ordinarySize, 1234);

    double best = 1e9, bestSort = 1e9, bestRoom = 1e9, bestGrouping = 1e9;
    Plan result;
    std::vector<quint32> idx;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        idx = groupingOrder(ordinary);
        const double sorted = t.nsecsElapsed() / 1e9;
        result = planByRoom(ordinary, idx, kDvd);
        best = std::min(best, t.nsecsElapsed() / 1e9);
        bestSort = std::min(bestSort, sorted);
        bestRoom = std::min(bestRoom, result.roomSeconds);
        bestGrouping = std::min(bestGrouping, result.groupingSeconds);
    }
    const qint64 total = std::accumulate(ordinary.size.begin(), ordinary.size.end(), qint64(0));
    std::printf("%d files, %.1f GB, %zu discs\n", files, total / 1e9, result.groups.discs.size());
    std::printf("sort + room + grouping: best %.3f s of %d (goal < 1 s: %.2f of the budget)\n", best, rounds, best / 1.0);
    std::printf("  best of each: sort %.3f s, room of every file %.3f s, first fit %.3f s\n", bestSort, bestRoom,
                bestGrouping);

    // The look for folders of more long names than the disc library writes
    // in one folder (none here: no name of them needs the folder's Rock
    // Ridge continuation area), which every grouping makes, against the room
    // and the grouping above.
    {
        listing::DiscRoom room = listing::DiscRoom::forDisc(kinds::Family::Full, kDvd);
        QHash<quint64, quint32> nodes;
        std::vector<listing::DiscRoom::File> files;
        files.reserve(idx.size());
        for (quint32 i : idx) {
            const quint64 key = quint64(ordinary.ext[i]) << 32 | ordinary.folder[i];
            auto n = nodes.constFind(key);
            if (n == nodes.cend())
                n = nodes.insert(key, room.place(QString::fromLatin1(kExts[ordinary.ext[i]]),
                                                 ordinary.folders[int(ordinary.folder[i])]));
            files.push_back(room.fileAt(n.value(), ordinary.name[i], ordinary.size[i]));
        }
        double bestLook = 1e9;
        bool any = false;
        for (int r = 0; r < rounds; ++r) {
            QElapsedTimer look;
            look.start();
            const listing::CrowdedFolders crowded(room, files,
                                                  [&](size_t k) { return QStringView(ordinary.name[idx[k]]); });
            bestLook = std::min(bestLook, look.nsecsElapsed() / 1e9);
            any = crowded.any();
        }
        std::printf("the look for crowded folders: best %.3f s of %d (%.2f of the room + grouping's %.3f s); "
                    "crowded folders found: %s\n",
                    bestLook, rounds, bestLook / (bestRoom + bestGrouping), bestRoom + bestGrouping,
                    any ? "yes" : "none");

        // The listing filter's last step: the set-aside rule over the whole
        // selection (each file's line in the list of files set aside, the
        // rule, the running room counted again for what is kept and its
        // "Minimum disks Required").
        double bestAside = 1e9;
        qint64 minimum = 0;
        size_t aside = 0;
        for (int r = 0; r < rounds; ++r) {
            QElapsedTimer step;
            step.start();
            std::vector<qint64> lines(files.size());
            for (size_t k = 0; k < files.size(); ++k) {
                const quint32 i = idx[k];
                lines[k] = listing::DiscRoom::oversizedLine(ordinary.name[i], ordinary.size[i],
                                                            ordinary.folders[int(ordinary.folder[i])]);
            }
            const listing::SetAside rule =
                listing::setAside(room, files, lines, 0, 0, listing::setListDigits(files.size()));
            room.clearSelection();
            aside = 0;
            for (size_t k = 0; k < files.size(); ++k) {
                if (rule.aside[k])
                    ++aside;
                else
                    room.select(files[k]);
            }
            room.addSetBytes(rule.asideBytes);
            minimum = room.minimumDiscs();
            bestAside = std::min(bestAside, step.nsecsElapsed() / 1e9);
        }
        std::printf("the filter's set-aside step: best %.3f s of %d (%.2f of the room + grouping's %.3f s); "
                    "%zu set aside, minimum %lld discs\n",
                    bestAside, rounds, bestAside / (bestRoom + bestGrouping), bestRoom + bestGrouping, aside,
                    static_cast<long long>(minimum));
    }

    QElapsedTimer t;
    t.start();
    const listing::DiscGroups walk = listing::groupIntoDiscsByWalk(result.input, result.room);
    const double walkS = t.nsecsElapsed() / 1e9;
    const bool same = walk.discs == result.groups.discs && walk.unplaced == result.groups.unplaced
        && walk.used == result.groups.used;
    std::printf("plain walk: %.3f s (%.1f x the first fit); same discs, same order: %s\n\n", walkS,
                walkS / bestGrouping, same ? "yes" : "NO");

    compare("ordinary files, DVD", ordinary, kDvd);
    compare("ordinary files, 50,000 of them, DVD", makeSelection(50000, 50, ordinarySize, 4321), kDvd);
    const auto tinySize = [](QRandomGenerator& rng) { return qint64(1000 + rng.bounded(15000)); };
    compare("tiny files (1-16 KB), DVD", makeSelection(1000000, 60, tinySize, 99), kDvd);
    compare("tiny files (1-16 KB), CD", makeSelection(300000, 60, tinySize, 98), kCd);
    const Selection justOver = makeSelection(42000, 100, [](QRandomGenerator&) { return qint64(16385); }, 7);
    compare("42,000 files of 16,385 bytes, CD", justOver, kCd);
    return same ? 0 : 1;
}
