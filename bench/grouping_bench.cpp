// Grouping of the selection into discs.
//
//   grouping_bench [--files N] [--rounds N] [--against N] [--step] [--scattered] [FILES] [ROUNDS]
//
// Makes N (--files or FILES; default 1,000,000) selected files with sizes
// spread log-uniformly from 1 KB to 50 MB under 20 extensions, in a tree of
// folders of about 50 files each (their rows in the scan's table, as the
// listing window holds them: folder by folder in the order a scan walks the
// drive; --scattered lays the same files out in the order they were made,
// each folder's files over the whole table), then times, min / median / max
// of the rounds (default 5), the whole step a user waits for from the
// listing filter's end to the plan of the set, and each part of it: the
// order by extension (the filter's order within one); the room each file
// takes on a DVD as the disc holds it (blocks, directory records, folders
// once per disc, list lines; engine/DiscRoom.h), worked out once per file
// from what the window's room of a file reads; the set-aside rule over the
// whole selection, with the running room counted again for what is kept and
// its "Minimum disks Required"; the look for crowded folders; and the
// first-fit grouping. Goal: the whole step under 1 second for a million
// files, and growing with the files, not faster (run it with --files
// 1000000 and 3000000). The peak resident memory of the step above the size
// before it is printed per file. A digest of every figure of the plan lets
// two builds be compared. Checked in every round: the plan holds every file
// kept once, on a disc or as unplaced, and each disc, counted again from
// its files (their room, each folder once), holds what the plan says and no
// more than a disc's room; and the discs are those of the plain
// disc-by-disc walk over the same sorted files, which must place every file
// on the same disc in the same order. Exit status 1 when one fails.
//
// With --against N, each round of the whole step is paired with one over a
// selection of N files made the same way, the two taken in turn (the smaller
// first in every other round), and the ratio of each pair is printed, min /
// median / max: how the step grows with the files, each pair under the same
// load of the machine (--files 3000000 --against 1000000: at most 3). The
// allocator may give a step memory the step before it freed, which a first
// plan does not have: GLIBC_TUNABLES=glibc.malloc.mmap_threshold=1048576
// gives every step fresh memory. --step times the step alone, without the
// walk and the selections below.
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
#include "engine/CrowdedFolders.h"
#include "engine/DiscRoom.h"
#include "engine/DriveList.h"
#include "engine/ListingRules.h"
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
#include <memory>
#include <numeric>

namespace {

const char* const kExts[] = {"doc", "jpg", "pdf", "txt", "xls", "png", "odt", "mp3", "zip", "eml",
                             "docx", "xlsx", "pptx", "jpeg", "csv", "ods", "rtf", "msg", "vcf", "ics"};
constexpr int kExtCount = 20;

struct Selection {
    std::vector<quint32> ext;
    std::vector<qint64> size;
    // The rows as the listing window holds them, in the scan's table: each
    // file's name, size and folder (drive form, "C:\...\").
    std::shared_ptr<DriveList> list;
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
// its own two or three extensions, and now and then one of another. The
// table is in the order a scan lists it: folder by folder, depth first,
// each folder's files together, as the scanner appends them while it walks
// the drive. With `scattered`, the same files lie in the order they were
// made, each beside files of any folder (an order no scan gives).
Selection makeSelection(int files, int perFolder, const std::function<qint64(QRandomGenerator&)>& sizeOf, quint32 seed,
                        bool scattered)
{
    QRandomGenerator rng(seed);
    Selection s;
    const int folders = std::max(1, files / perFolder);
    QStringList paths;
    std::vector<int> depth;
    std::vector<int> above; // the folder each is made below, -1 for one at the drive's root
    std::vector<std::array<quint32, 3>> own;
    for (int f = 0; f < folders; ++f) {
        const int parent = f == 0 ? -1 : rng.bounded(f);
        const bool deeper = parent >= 0 && depth[size_t(parent)] < 8;
        paths << (deeper ? paths[parent] : QStringLiteral("C:\\")) + word(rng, 4, 14) + QLatin1Char('\\');
        depth.push_back(deeper ? depth[size_t(parent)] + 1 : 1);
        above.push_back(deeper ? parent : -1);
        own.push_back({quint32(rng.bounded(kExtCount)), quint32(rng.bounded(kExtCount)), quint32(rng.bounded(kExtCount))});
    }
    // The files in the order they are made.
    DriveList made;
    for (int f = 0; f < folders; ++f)
        made.addFolder(paths[f]);
    std::vector<quint32> ext(static_cast<size_t>(files));
    for (int i = 0; i < files; ++i) {
        const quint32 folder = quint32(rng.bounded(folders));
        ext[size_t(i)] = rng.bounded(10) == 0 ? quint32(rng.bounded(kExtCount)) : own[folder][size_t(rng.bounded(3))];
        const qint64 size = sizeOf(rng);
        const QString name = word(rng, 5, 25) + QLatin1Char('.') + QLatin1String(kExts[ext[size_t(i)]]);
        made.append(name, size, folder, 0, 0);
    }
    made.publish();

    // The folders in the order a depth-first walk meets them, and the rows
    // of each (counted per folder, the order they were made kept).
    std::vector<quint32> walkOrder;
    walkOrder.reserve(size_t(folders));
    std::vector<quint32> rows(static_cast<size_t>(files));
    if (scattered) {
        walkOrder.resize(size_t(folders));
        std::iota(walkOrder.begin(), walkOrder.end(), 0u);
        std::iota(rows.begin(), rows.end(), 0u);
    } else {
        std::vector<std::vector<quint32>> below(static_cast<size_t>(folders));
        std::vector<quint32> stack;
        for (int f = folders - 1; f >= 0; --f) {
            if (above[size_t(f)] < 0)
                stack.push_back(quint32(f));
            else
                below[size_t(above[size_t(f)])].push_back(quint32(f));
        }
        while (!stack.empty()) {
            const quint32 f = stack.back();
            stack.pop_back();
            walkOrder.push_back(f);
            for (auto it = below[f].rbegin(); it != below[f].rend(); ++it)
                stack.push_back(*it);
        }
        std::vector<quint32> rank(static_cast<size_t>(folders));
        for (size_t k = 0; k < walkOrder.size(); ++k)
            rank[walkOrder[k]] = quint32(k);
        std::vector<size_t> at(size_t(folders) + 1, 0);
        for (int i = 0; i < files; ++i)
            ++at[rank[made.folderId(i)] + 1];
        for (size_t k = 1; k < at.size(); ++k)
            at[k] += at[k - 1];
        for (int i = 0; i < files; ++i)
            rows[at[rank[made.folderId(i)]]++] = quint32(i);
    }

    // The scan's table: each folder added when the walk reaches it.
    s.ext.resize(size_t(files));
    s.size.resize(size_t(files));
    s.list = std::make_shared<DriveList>();
    std::vector<quint32> idOf(static_cast<size_t>(folders));
    for (quint32 f : walkOrder)
        idOf[f] = s.list->addFolder(paths[int(f)]);
    for (size_t k = 0; k < rows.size(); ++k) {
        const quint32 i = rows[k];
        s.ext[k] = ext[i];
        s.size[k] = made.size(i);
        s.list->append(made.name(i), s.size[k], idOf[made.folderId(i)], 0, 0);
    }
    s.list->publish();
    return s;
}

// The selection as the listing window holds it after the filter: each file's
// row in the scan's table and its extension.
using Ref = FileRefList::Ref;
using Refs = FileRefList::Refs;

// The order of the grouping: by extension (text order), the selection's order
// within one.
Refs groupingOrder(const Selection& s)
{
    std::vector<quint32> order(kExtCount);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [](quint32 a, quint32 b) { return qstrcmp(kExts[a], kExts[b]) < 0; });
    std::vector<quint32> rank(kExtCount);
    for (quint32 k = 0; k < kExtCount; ++k)
        rank[order[k]] = k;
    // As the listing window orders them: counted per extension, each file
    // put straight in its place.
    std::vector<size_t> at(kExtCount + 1, 0);
    for (quint32 e : s.ext)
        ++at[rank[e] + 1];
    for (size_t k = 1; k < at.size(); ++k)
        at[k] += at[k - 1];
    Refs refs(s.size.size());
    for (size_t i = 0; i < s.ext.size(); ++i)
        refs[at[rank[s.ext[i]]]++] = Ref{quint32(i), s.ext[i]};
    return refs;
}

// The room of every file in the grouping order, each file worked out once:
// what it takes on the disc, its line in the set's list and its line in the
// list of the files set aside. The files of one folder and extension share
// a place, as the listing window's do.
discplan::DiscRoom::Files roomOfEveryFile(const Selection& s, const Refs& refs, discplan::DiscRoom& room)
{
    QStringList exts;
    for (const char* e : kExts)
        exts << QString::fromLatin1(e);
    discplan::PlaceIds places;
    discplan::DiscRoom::Files files;
    files.reserve(refs.size());
    const DriveList& list = *s.list;
    for (size_t k = 0; k < refs.size(); ++k) {
        const Ref& r = refs[k];
        // What the window's room of a file reads: the extension its row was
        // selected by, the row's folder, name and size, each row's fetched
        // a few rows ahead as the window's walk over an extension's files
        // does.
        list.fetchAhead(refs, k, [](const Ref& ref) { return ref.row; });
        const quint32 place = places.find(r.suffix, list.folderId(r.row), [&](quint32& folder) {
            return room.place(exts[int(r.suffix)], folder, list.folder(r.row));
        });
        files.push_back(room.fileAt(place, list.name(r.row), list.size(r.row)));
    }
    return files;
}

// What the full-backup grouping does with the room a disc gives: each file
// as the disc holds it, the set's list on every disc (its disc numbers of
// four digits), first fit.
struct Plan {
    discplan::GroupingInput input;
    qint64 room = 0;
    discplan::DiscGroups groups;
};

qint64 groupingRoom(const discplan::DiscRoom& room, const discplan::DiscRoom::Files& files)
{
    qint64 setList = 0;
    for (const discplan::DiscRoom::File& f : files)
        setList += f.setLine + 4;
    return room.emptyRoom() - discplan::discroom::inBlocks(setList);
}

Plan planByRoom(const Selection& s, const Refs& refs, qint64 totalBlocks)
{
    discplan::DiscRoom room = discplan::DiscRoom::forDisc(kinds::Family::Full, totalBlocks, QString());
    const discplan::DiscRoom::Files files = roomOfEveryFile(s, refs, room);
    Plan p;
    p.input = discplan::groupingInput(room, files);
    p.room = groupingRoom(room, files);
    p.groups = discplan::groupIntoDiscs(p.input, p.room);
    return p;
}

// The whole step from the listing filter's end to the plan of the set, as a
// user waits for it: the order of the grouping, the room of every file, the
// set-aside rule over the whole selection with the running room counted
// again for what is kept and its "Minimum disks Required", the look for
// folders of more long names than the disc library writes in one folder,
// and the first fit of what is kept.
struct Step {
    Refs refs; // the grouping order
    Plan plan;
    size_t aside = 0;
    qint64 minimum = 0;
    bool crowded = false;
    quint64 digest = 0; // of every figure of the plan, to compare builds by
    double sort = 0, room = 0, setAside = 0, crowdedLook = 0, grouping = 0, whole = 0;
};

// FNV-1a over 64-bit values.
void mix(quint64& h, qint64 v)
{
    for (int b = 0; b < 8; ++b) {
        h ^= quint64(v >> (8 * b)) & 0xff;
        h *= 0x100000001b3ull;
    }
}

Step wholeStep(const Selection& s, qint64 totalBlocks)
{
    Step st;
    QElapsedTimer whole, t;
    whole.start();
    t.start();
    const auto lap = [&t] {
        const double seconds = t.nsecsElapsed() / 1e9;
        t.restart();
        return seconds;
    };
    st.refs = groupingOrder(s);
    st.sort = lap();

    discplan::DiscRoom room = discplan::DiscRoom::forDisc(kinds::Family::Full, totalBlocks, QString());
    discplan::DiscRoom::Files files = roomOfEveryFile(s, st.refs, room);
    st.room = lap();

    const discplan::SetAside rule = discplan::setAside(room, files, 0, 0, discplan::setListDigits(files.size()));
    room.clearSelection();
    discplan::LargeTable<quint32> kept; // each kept file's selection index
    kept.reserve(files.size());
    for (size_t k = 0; k < files.size(); ++k) {
        if (rule.aside[k]) {
            ++st.aside;
            continue;
        }
        room.select(files[k]);
        files[kept.size()] = files[k];
        kept.push_back(st.refs[k].row);
    }
    files.resize(kept.size());
    room.addSetBytes(rule.asideBytes);
    st.minimum = room.minimumDiscs();
    st.setAside = lap();

    const discplan::CrowdedFolders crowded(room, files, [&](size_t k) { return s.list->name(kept[k]); });
    st.crowded = crowded.any();
    st.crowdedLook = lap();

    Plan& p = st.plan;
    p.input = discplan::groupingInput(room, files);
    p.room = groupingRoom(room, files);
    if (crowded.any()) {
        p.input.guarded = crowded.guarded();
        p.input.settle = [&crowded](const std::vector<quint32>& disc) { return crowded.settle(disc); };
    }
    p.groups = discplan::groupIntoDiscs(p.input, p.room);
    p.input.settle = nullptr;
    st.grouping = lap();
    st.whole = whole.nsecsElapsed() / 1e9;

    quint64 h = 0xcbf29ce484222325ull;
    for (size_t k = 0; k < files.size(); ++k) {
        mix(h, files[k].own);
        mix(h, room.onEmptyDisc(files[k]));
        mix(h, files[k].setLine);
        mix(h, files[k].asideLine);
    }
    mix(h, qint64(st.aside));
    mix(h, rule.asideBytes);
    mix(h, rule.discRoom);
    mix(h, st.minimum);
    for (size_t d = 0; d < p.groups.discs.size(); ++d) {
        mix(h, p.groups.used[d]);
        for (quint32 k : p.groups.discs[d])
            mix(h, k);
    }
    for (quint32 k : p.groups.unplaced)
        mix(h, k);
    st.digest = h;
    return st;
}

// How many of the old rule's discs hold more than the disc: each counted as
// the disc holds it (its files, their folders once, what every disc carries
// with the session and the set's list, the runtime folder) against the
// disc's blocks. The old discs are of the same sorted files as the plan.
int overflowing(const discplan::DiscGroups& old, const Plan& byRoom, qint64 totalBlocks)
{
    const qint64 own = discplan::capacityBytes(totalBlocks) - byRoom.room; // what every disc carries
    const qint64 disc = totalBlocks * discplan::discroom::kBlock - discplan::discRuntimeReserve();
    std::vector<quint32> held(byRoom.input.folderRoom.size(), 0);
    int over = 0;
    quint32 number = 0;
    for (const auto& files : old.discs) {
        ++number;
        qint64 takes = own;
        for (quint32 pos : files) {
            takes += byRoom.input.own[pos];
            for (quint32 n = byRoom.input.folder[pos]; n != discplan::GroupingInput::kNoFolder && held[n] != number;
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
    const qint64 disc = totalBlocks * discplan::discroom::kBlock - discplan::discRuntimeReserve()
        - (discplan::capacityBytes(totalBlocks) - byRoom.room);
    return (total + disc - 1) / disc;
}

void compare(const char* what, const Selection& s, qint64 totalBlocks)
{
    const Refs refs = groupingOrder(s);
    std::vector<qint64> sorted(refs.size());
    for (size_t i = 0; i < refs.size(); ++i)
        sorted[i] = s.size[refs[i].row];
    const discplan::DiscGroups old = discplan::groupIntoDiscs(sorted, discplan::capacityBytes(totalBlocks));
    const Plan byRoom = planByRoom(s, refs, totalBlocks);
    const qint64 total = std::accumulate(s.size.begin(), s.size.end(), qint64(0));
    const double extra = old.discs.empty() ? 0 : 100.0 * double(qint64(byRoom.groups.discs.size()) - qint64(old.discs.size()))
                                                     / double(old.discs.size());
    std::printf("%-36s %8zu files %8.2f GB  old rule %5zu discs (%d overfull)  room %5zu discs (%+.1f%%)  "
                "at least %lld\n",
                what, s.size.size(), total / 1e9, old.discs.size(), overflowing(old, byRoom, totalBlocks),
                byRoom.groups.discs.size(), extra, fewestDiscs(byRoom, totalBlocks));
}

// The plan holds every one of `files` kept files once (on a disc or
// unplaced), and each disc, counted again from its files (their own room,
// each folder on the way up once), holds what the plan says it uses, no
// more than `room`.
QString planFault(const Plan& p, size_t files)
{
    std::vector<quint8> seen(files, 0);
    auto take = [&](quint32 k) {
        if (k >= files || seen[k])
            return false;
        seen[k] = 1;
        return true;
    };
    std::vector<quint32> held(p.input.folderRoom.size(), 0);
    for (size_t d = 0; d < p.groups.discs.size(); ++d) {
        qint64 takes = 0;
        for (quint32 k : p.groups.discs[d]) {
            if (!take(k))
                return QStringLiteral("file %1 is on disc %2 and once before (or is none of the files)").arg(k).arg(d + 1);
            takes += p.input.own[k];
            for (quint32 n = p.input.folder[k]; n != discplan::GroupingInput::kNoFolder && held[n] != d + 1;
                 n = p.input.parent[n]) {
                held[n] = quint32(d + 1);
                takes += p.input.folderRoom[n];
            }
        }
        if (d >= p.groups.used.size() || takes != p.groups.used[d])
            return QStringLiteral("disc %1 holds %2 bytes, the plan says %3")
                .arg(d + 1)
                .arg(takes)
                .arg(d < p.groups.used.size() ? p.groups.used[d] : -1);
        if (takes > p.room)
            return QStringLiteral("disc %1 holds %2 bytes, more than the %3 of a disc").arg(d + 1).arg(takes).arg(p.room);
    }
    for (quint32 k : p.groups.unplaced)
        if (!take(k))
            return QStringLiteral("unplaced file %1 is placed too (or is none of the files)").arg(k);
    const auto missing = std::find(seen.begin(), seen.end(), quint8(0));
    if (missing != seen.end())
        return QStringLiteral("file %1 is on no disc and not unplaced").arg(missing - seen.begin());
    return QString();
}

} // namespace

int main(int argc, char** argv)
{
    const bench::CommandLine line(
        argc, argv,
        "Times, min / median / max of ROUNDS, the whole step from the listing filter's\n"
        "end to the plan of the set over FILES selected files, against its goal of 1\n"
        "second for a million, and each part of it (the order by extension, the room\n"
        "each file takes on a DVD as the disc holds it, the set-aside step, the look\n"
        "for crowded folders, the first-fit grouping), with the step's peak memory per\n"
        "file and a digest of the plan so two builds can be compared. Checks in every\n"
        "round that the plan holds every file once and no disc more than its room, and\n"
        "compares the grouping with the plain disc-by-disc walk (same discs, same\n"
        "order); exit status 1 when one fails.\n"
        "\n"
        "Then, for several selections (ordinary files on DVDs, tiny files on DVDs and\n"
        "CDs, files just over 8 blocks on CDs), the discs the old rule (file sizes\n"
        "against the usable capacity) plans, how many of them could not be written,\n"
        "the discs the room rule plans, and the fewest that could hold the selection.\n"
        "Prints the times; --files 3000000 --against 1000000 pairs each round with one\n"
        "over a million files, the two in turn, and prints the ratio of each pair: how\n"
        "the plan grows.\n",
        {{"--files N", bench::Value::Count, "selected files (default 1000000; FILES says the same)"},
         {"--rounds N", bench::Value::Count, "rounds (default 5; ROUNDS says the same)"},
         {"--against N", bench::Value::Count, "pairs each round with one over N files, and prints the ratios"},
         {"--step", bench::Value::None, "the whole step alone, without the walk and the other selections"},
         {"--scattered", bench::Value::None,
          "the scan's table in the order its files were made, not folder by folder as a scan lists them"},
         {"FILES", bench::Value::Count, "selected files (default 1000000)"},
         {"ROUNDS", bench::Value::Count, "rounds (default 5)"}});
    QCoreApplication app(argc, argv);
    platform::setProgramFolder(QStringLiteral(CORVANE_BUILD_PROGRAM_DIR));
    const int files = int(qMax<qint64>(1, line.count("--files", line.count("FILES", 1000000))));
    const int rounds = int(qMax<qint64>(1, line.count("--rounds", line.count("ROUNDS", 5))));
    const int against = int(qMax<qint64>(0, line.count("--against", 0)));
    const bool scattered = line.has("--scattered");
    constexpr qint64 kDvd = 2295104;
    constexpr qint64 kCd = 359844;

    const auto ordinarySize = [](QRandomGenerator& rng) {
        return qint64(std::exp(std::log(1000.0) + rng.generateDouble() * (std::log(5e7) - std::log(1000.0))));
    };
    const Selection ordinary = makeSelection(files, 50, ordinarySize, 1234, scattered);
    Selection smaller;
    if (against > 0)
        smaller = makeSelection(against, 50, ordinarySize, 1234, scattered);

    // The whole step and each part of it, every round; the first round's
    // peak memory above the size before it.
    QVector<double> whole, sort, roomOf, setAside, crowdedLook, grouping, smallerWhole, growth;
    Step result;
    quint64 smallerDigest = 0;
    long stepKb = 0;
    // The step over the smaller selection, checked as the other.
    const auto smallerStep = [&](int r) {
        const Step st = wholeStep(smaller, kDvd);
        const QString fault = planFault(st.plan, st.plan.input.own.size());
        bench::check(fault.isEmpty(), QStringLiteral("round %1 of %2 files: %3").arg(r + 1).arg(against).arg(fault));
        smallerDigest = st.digest;
        return st.whole;
    };
    for (int r = 0; r < rounds && !bench::failing(); ++r) {
        const bool smallerFirst = against > 0 && r % 2 == 0;
        double smallerSeconds = smallerFirst ? smallerStep(r) : 0;
        result = Step();
        bench::resetPeak();
        const long before = long(bench::residentKb("VmRSS:"));
        result = wholeStep(ordinary, kDvd);
        if (r == 0)
            stepKb = long(bench::residentKb("VmHWM:")) - before;
        if (against > 0 && !smallerFirst)
            smallerSeconds = smallerStep(r);
        whole << result.whole;
        sort << result.sort;
        roomOf << result.room;
        setAside << result.setAside;
        crowdedLook << result.crowdedLook;
        grouping << result.grouping;
        bench::check(planFault(result.plan, result.plan.input.own.size()).isEmpty(),
                     QStringLiteral("round %1: %2").arg(r + 1).arg(planFault(result.plan, result.plan.input.own.size())));
        if (against > 0) {
            smallerWhole << smallerSeconds;
            growth << result.whole / smallerSeconds;
            std::printf("  round %d: the whole step %.3f s; over %d files %.3f s; ratio %.3f\n", r + 1, result.whole,
                        against, smallerSeconds, growth.last());
        } else {
            std::printf("  round %d: the whole step %.3f s\n", r + 1, result.whole);
        }
        std::fflush(stdout);
    }
    const qint64 total = std::accumulate(ordinary.size.begin(), ordinary.size.end(), qint64(0));
    std::printf("%d files, %.1f GB, %zu discs\n", files, total / 1e9, result.plan.groups.discs.size());
    const bench::Spread w = bench::spread(whole);
    std::printf("the whole step (sort, room, set-aside, crowded look, grouping): min / median / max %s s over %d "
                "round(s) (goal < 1 s for 1,000,000 files: the median is %.2f of it)\n",
                qPrintable(bench::spreadText(w, 3)), w.count, w.median / 1.0);
    bench::printSeries("  sort", sort);
    bench::printSeries("  room of every file", roomOf);
    bench::printSeries("  set-aside", setAside);
    bench::printSeries("  crowded look", crowdedLook);
    bench::printSeries("  first fit", grouping);
    std::printf("  %zu set aside, minimum %lld discs, crowded folders found: %s; plan digest %016llx\n",
                result.aside, static_cast<long long>(result.minimum), result.crowded ? "yes" : "none",
                static_cast<unsigned long long>(result.digest));
    std::printf("  peak resident memory of the step above the size before it: %.1f MB, %.0f bytes per file\n",
                stepKb / 1024.0, stepKb * 1024.0 / files);
    if (against > 0) {
        bench::printSeries("  the whole step over the smaller selection", smallerWhole);
        std::printf("growth: the whole step of %d files over that of %d, paired rounds: min / median / max %s "
                    "(%.2f times the files); the smaller plan's digest %016llx\n",
                    files, against, qPrintable(bench::spreadText(bench::spread(growth), 3)), double(files) / against,
                    static_cast<unsigned long long>(smallerDigest));
    }

    if (line.has("--step"))
        return bench::finish();
    QElapsedTimer t;
    t.start();
    const discplan::DiscGroups walk = discplan::groupIntoDiscsByWalk(result.plan.input, result.plan.room);
    const double walkS = t.nsecsElapsed() / 1e9;
    const bool same = walk.discs == result.plan.groups.discs && walk.unplaced == result.plan.groups.unplaced
        && walk.used == result.plan.groups.used;
    std::printf("plain walk: %.3f s (%.1f x the median first fit); same discs, same order: %s\n\n", walkS,
                walkS / bench::spread(grouping).median, same ? "yes" : "NO");
    bench::check(same, QStringLiteral("the first fit and the plain walk plan different discs"));

    compare("ordinary files, DVD", ordinary, kDvd);
    compare("ordinary files, 50,000 of them, DVD", makeSelection(50000, 50, ordinarySize, 4321, scattered), kDvd);
    const auto tinySize = [](QRandomGenerator& rng) { return qint64(1000 + rng.bounded(15000)); };
    compare("tiny files (1-16 KB), DVD", makeSelection(1000000, 60, tinySize, 99, scattered), kDvd);
    compare("tiny files (1-16 KB), CD", makeSelection(300000, 60, tinySize, 98, scattered), kCd);
    const Selection justOver = makeSelection(
        42000, 100, [](QRandomGenerator&) { return qint64(16385); }, 7, scattered);
    compare("42,000 files of 16,385 bytes, CD", justOver, kCd);
    return bench::finish();
}
