#include "engine/ListingRules.h"
#include "engine/LargeTable.h"

#include "platform/Paths.h"
#include "base/BackupKind.h"

#include <QDirIterator>
#include <QFileInfo>
#include <algorithm>
#include <unordered_set>
#include <cmath>
#include <limits>

namespace listing {

MediaClass mediaClassOf(qint64 b)
{
    if (b == 0)
        return MediaClass::NotDetected;
    if (b < 0 || b == 400000 || b == 2300000 || b == 4200000)
        return MediaClass::Unclassed;
    if (b < 400000)
        return MediaClass::CD;
    if (b < 2300000)
        return MediaClass::DVD;
    if (b < 4200000)
        return MediaClass::DVDDL;
    return MediaClass::BluRay;
}

QString classText(MediaClass c)
{
    switch (c) {
    case MediaClass::NotDetected: return QStringLiteral("Not Detected");
    case MediaClass::CD: return QStringLiteral("CD Detected");
    case MediaClass::DVD: return QStringLiteral("DVD Detected");
    case MediaClass::DVDDL: return QStringLiteral("DVD DL Detected");
    case MediaClass::BluRay: return QStringLiteral("Blu Ray");
    case MediaClass::Unclassed: break;
    }
    return QString();
}

QString pictureName(MediaClass c, bool unattended)
{
    switch (c) {
    case MediaClass::NotDetected: return unattended ? QStringLiteral("DETECT") : QStringLiteral("NONE");
    case MediaClass::CD: return QStringLiteral("CD");
    case MediaClass::DVD: return QStringLiteral("DVD");
    case MediaClass::DVDDL: return QStringLiteral("DVD DL");
    case MediaClass::BluRay: return QStringLiteral("BLURAY");
    case MediaClass::Unclassed: break;
    }
    return QString();
}

namespace {

QString fraction(qint64 frac) // 0..999 -> "208", "5", ""
{
    QString f = QStringLiteral("%1").arg(frac, 3, 10, QLatin1Char('0'));
    while (f.endsWith(QLatin1Char('0')))
        f.chop(1);
    return f;
}

QString grouped(qint64 whole)
{
    QString s = QString::number(whole);
    for (int i = s.size() - 3; i > 0; i -= 3)
        s.insert(i, QLatin1Char(','));
    return s;
}

} // namespace

QString mbText(qint64 blocks)
{
    const bool neg = blocks < 0;
    const qint64 v = (neg ? -blocks : blocks) * 2; // thousandths of MB
    QString out = QString::number(v / 1000);
    const QString f = fraction(v % 1000);
    if (!f.isEmpty())
        out += QLatin1Char('.') + f;
    return neg ? QLatin1Char('-') + out : out;
}

qint64 discRuntimeReserveOf(const QString& programBin)
{
    const QString root = programBin + QLatin1Char('/') + kinds::kDiscRuntimeFolder;
    if (!QFileInfo(root).isDir())
        return 0;
    qint64 bytes = 2048; // the folder itself
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        bytes += fi.isDir() ? 2048 : (fi.size() + 2047) / 2048 * 2048;
    }
    constexpr qint64 kMB = 1000000;
    return (bytes + kMB - 1) / kMB * kMB + kMB;
}

qint64 discRuntimeReserve()
{
    // One walk per installation: the folder does not change while the
    // program runs.
    static QString measuredBin;
    static qint64 measured = 0;
    const QString bin = platform::programBin();
    if (bin != measuredBin) {
        measured = discRuntimeReserveOf(bin);
        measuredBin = bin;
    }
    return measured;
}

qint64 capacityFromMediaMB(double mediaMB)
{
    if (!std::isfinite(mediaMB))
        return 0;
    return (std::llround(mediaMB * 10000.0) - 200000) * 100;
}

QString formatThousandths(qint64 t, bool group)
{
    const bool neg = t < 0;
    if (neg)
        t = -t;
    const qint64 whole = t / 1000;
    QString out;
    if (whole != 0)
        out = group ? grouped(whole) : QString::number(whole);
    out += QLatin1Char('.') + fraction(t % 1000);
    return neg ? QLatin1Char('-') + out : out;
}

QString groupedWhole(qint64 v, bool zeroShows)
{
    if (v == 0)
        return zeroShows ? QStringLiteral("0") : QString();
    if (v < 0)
        return QLatin1Char('-') + grouped(-v);
    return grouped(v);
}

QString selectedMBText(qint64 selectedBytes)
{
    return formatThousandths((selectedBytes + 500) / 1000, false);
}

QString sizeKBText(qint64 bytes)
{
    return formatThousandths(bytes, true);
}

qint64 minimumDiscsFor(qint64 selectedRoom, qint64 discRoom)
{
    if (selectedRoom <= 0)
        return 0;
    const qint64 selected = (selectedRoom + 500) / 1000; // MB to three decimals, in thousandths
    const qint64 usable = discRoom / 1000;               // likewise
    if (usable <= 0)
        return 0;
    if (selected <= usable)
        return 1;
    // The quotient held to four decimals, then rounded up.
    const qint64 q4 = (selected * 10000 + usable / 2) / usable;
    return (q4 + 9999) / 10000;
}

// ---------------------------------------------------------------- grouping

namespace {

// More than any disc gives.
constexpr qint64 kNeverFits = (qint64(1) << 62) - 1;

// Minimum of the sizes still waiting, over a tree of kFan-wide spans: the
// sizes themselves, then the minimum of each span of them, the minimum of
// each span of those, and so on up to one. A placed position keeps its size
// with a high bit set, so it is larger than any room asked for and comes
// back as it was; the tree holds the sizes it is given, not a copy of them.
// It takes a fifteenth more than the sizes whatever their number (a binary
// tree rounded up to a power of two can take four times the memory for three
// times the files), and a span is a few neighbouring words to look through.
class MinTree {
public:
    // Sizes below kPlaced, each one.
    explicit MinTree(LargeTable<qint64> sizes)
    {
        m_levels.push_back(std::move(sizes));
        while (m_levels.back().size() > 1) {
            const LargeTable<qint64>& below = m_levels.back();
            LargeTable<qint64> level((below.size() + kFan - 1) / kFan, kInf);
            for (size_t k = 0; k < below.size(); ++k)
                level[k / kFan] = std::min(level[k / kFan], below[k]);
            m_levels.push_back(std::move(level));
        }
    }
    // Above every size (kNeverFits at most) and every room asked for.
    static constexpr qint64 kPlaced = kNeverFits + 1;
    size_t size() const { return m_levels.front().size(); }
    // A placed position's size only grows: a span's least changes only where
    // it was that size, and files are placed mostly in order, so most spans
    // are looked through a few times, not once for each of their files.
    void remove(size_t pos)
    {
        const qint64 size = m_levels[0][pos];
        m_levels[0][pos] = size | kPlaced;
        for (size_t level = 1; level < m_levels.size(); ++level) {
            const size_t span = pos / kFan;
            qint64& least = m_levels[level][span];
            if (least != size)
                return; // the span's least is another, smaller size
            const qint64 now = spanLeast(level - 1, span);
            if (now == size)
                return; // another position of the span has that size
            least = now;
            pos = span;
        }
    }
    // A removed position waits again: its size only shrinks, so each span
    // above takes it where it is below the span's least.
    void restore(size_t pos)
    {
        const qint64 size = m_levels[0][pos] & ~kPlaced;
        m_levels[0][pos] = size;
        for (size_t level = 1; level < m_levels.size(); ++level) {
            pos /= kFan;
            qint64& least = m_levels[level][pos];
            if (least <= size)
                return;
            least = size;
        }
    }
    bool waits(size_t pos) const { return !(m_levels[0][pos] & kPlaced); }
    // The first position >= from whose size is below limit; npos if none.
    // Most often that is `from` itself or one close after it, in its own
    // span: the search climbs only as far as the first level whose rest of
    // the span holds such a size, then goes down that span's leftmost such
    // path (a search from the top would walk every level for each file).
    size_t firstBelow(size_t from, qint64 limit) const
    {
        size_t level = 0;
        size_t k = from;
        // Up: the rest of the span on each level, then the spans after it.
        for (;;) {
            k = below(level, k, limit);
            if (k != npos)
                break;
            if (level + 1 == m_levels.size())
                return npos;
            k = from / kFan + 1;
            from = k;
            ++level;
        }
        // Down: the first such size in the span under each one found.
        while (level > 0) {
            --level;
            k = below(level, k * kFan, limit);
        }
        return k;
    }
    static constexpr size_t npos = size_t(-1);

private:
    static constexpr qint64 kInf = std::numeric_limits<qint64>::max();
    static constexpr size_t kFan = 16;
    // The first place from `from` to the end of its span on that level whose
    // value is below limit; npos if none.
    size_t below(size_t level, size_t from, qint64 limit) const
    {
        const LargeTable<qint64>& v = m_levels[level];
        const size_t end = std::min(v.size(), (from / kFan + 1) * kFan);
        for (size_t k = from; k < end; ++k) {
            if (v[k] < limit)
                return k;
        }
        return npos;
    }
    // The least size of a span of that level.
    qint64 spanLeast(size_t level, size_t span) const
    {
        const LargeTable<qint64>& v = m_levels[level];
        const size_t end = std::min(v.size(), (span + 1) * kFan);
        qint64 least = kInf;
        for (size_t k = span * kFan; k < end; ++k)
            least = std::min(least, v[k]);
        return least;
    }
    std::vector<LargeTable<qint64>> m_levels; // [0]: per position
};

} // namespace

namespace {

// What each file takes on an empty disc: itself and every folder above it;
// kNeverFits for one that takes more (no disc gives that much room).
LargeTable<qint64> onEmptyDisc(const GroupingInput& in)
{
    const size_t nodes = in.folderRoom.size();
    LargeTable<qint64> chain(nodes, -1);
    // Nodes are made below their parents, but the chain is worked out
    // without relying on it.
    std::vector<quint32> path;
    for (size_t n = 0; n < nodes; ++n) {
        quint32 k = quint32(n);
        while (k != GroupingInput::kNoFolder && chain[k] < 0) {
            path.push_back(k);
            k = in.parent[k];
        }
        qint64 above = k == GroupingInput::kNoFolder ? 0 : chain[k];
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            above += in.folderRoom[*it];
            chain[*it] = above;
        }
        path.clear();
    }
    LargeTable<qint64> u(in.own.size());
    for (size_t i = 0; i < u.size(); ++i)
        u[i] = std::min(in.own[i] + (in.folder[i] == GroupingInput::kNoFolder ? 0 : chain[in.folder[i]]),
                        kNeverFits);
    return u;
}

// The room a file takes from a disc that holds the folders marked with its
// number; marks the file's folders as held.
qint64 place(const GroupingInput& in, size_t i, LargeTable<quint32>& heldBy, quint32 disc)
{
    qint64 taken = in.own[i];
    for (quint32 n = in.folder[i]; n != GroupingInput::kNoFolder && heldBy[n] != disc; n = in.parent[n]) {
        heldBy[n] = disc;
        taken += in.folderRoom[n];
    }
    return taken;
}

GroupingInput plainFiles(const std::vector<qint64>& sizes)
{
    GroupingInput in;
    in.own.assign(sizes.begin(), sizes.end());
    in.folder.assign(sizes.size(), GroupingInput::kNoFolder);
    return in;
}

} // namespace

DiscGroups groupIntoDiscs(const GroupingInput& in, qint64 room)
{
    DiscGroups out;
    LargeTable<quint32> heldBy(in.folderRoom.size(), 0);
    MinTree tree(onEmptyDisc(in));
    size_t left = tree.size();
    while (left > 0) {
        std::vector<quint32> disc;
        const quint32 number = quint32(out.discs.size() + 1);
        qint64 roomLeft = room;
        size_t pos = 0;
        bool settled = false;
        for (;;) {
            // The walk takes the next waiting file that is strictly smaller
            // than the room left; the files it passes stay too big for this
            // disc, since the room only shrinks.
            const size_t i = tree.firstBelow(pos, roomLeft);
            if (i == MinTree::npos) {
                if (settled || !in.settle)
                    break;
                // A full disc with files of folders the disc library may
                // lay out wrongly gives back those it cannot hold; the room
                // they leave goes to other files.
                settled = true;
                bool any = false;
                for (quint32 k : disc)
                    any = any || in.guarded[k];
                if (!any)
                    break;
                const std::vector<quint32> back = in.settle(disc);
                if (back.empty())
                    break;
                std::vector<quint32> kept;
                kept.reserve(disc.size());
                std::unordered_set<quint32> gone(back.begin(), back.end());
                for (quint32 k : disc) {
                    if (!gone.count(k)) {
                        kept.push_back(k);
                        continue;
                    }
                    tree.restore(k);
                    ++left;
                    roomLeft += in.own[k];
                }
                disc.swap(kept);
                pos = 0;
                continue;
            }
            if (settled && in.guarded[i]) {
                // A settled disc takes no more of those folders.
                pos = i + 1;
                continue;
            }
            disc.push_back(quint32(i));
            roomLeft -= place(in, i, heldBy, number);
            tree.remove(i);
            --left;
            pos = i + 1;
        }
        if (disc.empty())
            break; // what waits can never be placed
        out.discs.push_back(std::move(disc));
        out.used.push_back(room - roomLeft);
    }
    if (left > 0) {
        for (size_t i = 0; i < tree.size(); ++i) {
            if (tree.waits(i))
                out.unplaced.push_back(quint32(i));
        }
    }
    return out;
}

DiscGroups groupIntoDiscsByWalk(const GroupingInput& in, qint64 room)
{
    DiscGroups out;
    const LargeTable<qint64> u = onEmptyDisc(in);
    LargeTable<quint32> heldBy(in.folderRoom.size(), 0);
    std::vector<quint32> waiting(u.size());
    for (size_t i = 0; i < u.size(); ++i)
        waiting[i] = quint32(i);
    while (!waiting.empty()) {
        std::vector<quint32> disc, rest;
        const quint32 number = quint32(out.discs.size() + 1);
        qint64 roomLeft = room;
        for (quint32 i : waiting) {
            if (u[i] < room && roomLeft - u[i] > 0) {
                roomLeft -= place(in, i, heldBy, number);
                disc.push_back(i);
            } else {
                rest.push_back(i);
            }
        }
        if (disc.empty()) {
            out.unplaced = rest;
            break;
        }
        out.discs.push_back(std::move(disc));
        out.used.push_back(room - roomLeft);
        waiting.swap(rest);
    }
    return out;
}

DiscGroups groupIntoDiscs(const std::vector<qint64>& sizes, qint64 capacity)
{
    return groupIntoDiscs(plainFiles(sizes), capacity);
}

DiscGroups groupIntoDiscsByWalk(const std::vector<qint64>& sizes, qint64 capacity)
{
    return groupIntoDiscsByWalk(plainFiles(sizes), capacity);
}

QString listedTimesName(kinds::Family family)
{
    switch (family) {
    case kinds::Family::Full:
    case kinds::Family::Incremental:
        return QFileInfo(kinds::family(family).setList).completeBaseName() + QStringLiteral(".times");
    case kinds::Family::LargeFile:
    case kinds::Family::Encrypted:
        break;
    }
    return QString();
}

} // namespace listing
