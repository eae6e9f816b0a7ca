#pragma once

#include "base/BackupKind.h"
#include "base/LetterCase.h"
#include "engine/LargeTable.h"

#include <QString>
#include <QStringView>
#include <functional>
#include <vector>

// The rules of the listing windows that need no window: the media classes,
// the texts of the disc panel and the counters, the usable capacity of a
// disc, the minimum number of discs, the extension match and the grouping
// of the selected files into discs. Sizes are whole bytes in 64 bits and
// media sizes whole 2048-byte blocks, so nothing depends on floating point or
// on the user's decimal separator.
namespace listing {

// The media class of a disc by its total 2048-byte blocks.
enum class MediaClass {
    NotDetected, // 0 blocks: no disc
    CD,          // 1 - 399,999
    DVD,         // 400,001 - 2,299,999
    DVDDL,       // 2,300,001 - 4,199,999
    BluRay,      // 4,200,001 and more
    Unclassed,   // exactly 400,000, 2,300,000 or 4,200,000, or negative
};
MediaClass mediaClassOf(qint64 totalBlocks);
// "Not Detected", "CD Detected", "DVD Detected", "DVD DL Detected", "Blu Ray";
// empty for Unclassed (the panel's class text is left as it is).
QString classText(MediaClass c);
// The stored picture of a class ("NONE", "CD", "DVD", "DVD DL", "BLURAY");
// the unattended windows show "DETECT" for no disc. Empty for Unclassed.
QString pictureName(MediaClass c, bool unattended);

// Blocks x 0.002 in the general number format: "4590.208", "719.694",
// "720", "0".
QString mbText(qint64 blocks);
// The room the disc tools' runtime folder of the installation whose bin/
// folder that is takes on a disc: its files in whole 2048-byte blocks and a
// block for each folder, rounded up to a whole MB and one MB more for the
// folder records; 0 when the installation ships no runtime folder.
qint64 discRuntimeReserveOf(const QString& programBin);
// The same for this installation (measured once per program folder).
qint64 discRuntimeReserve();
// The usable capacity of one disc of that many blocks: (media MB - 20) x
// 1,000,000 bytes (exact: one block is 2,000 bytes of media MB), less the
// runtime folder's room; never below 0. What the disc gives its files is
// counted from it (engine/DiscRoom.h).
inline qint64 capacityBytes(qint64 totalBlocks, qint64 runtimeReserve)
{
    const qint64 c = totalBlocks * 2000 - 20000000 - runtimeReserve;
    return c > 0 ? c : 0;
}
// The same for this installation.
inline qint64 capacityBytes(qint64 totalBlocks)
{
    return capacityBytes(totalBlocks, discRuntimeReserve());
}
// The same for a media size given in MB (read with four decimals at most).
qint64 capacityFromMediaMB(double mediaMB);
// No selected file may reach 4,000,000,000 bytes.
constexpr qint64 kFileLimit = 4000000000LL;

// The file in the data folder's bin/, beside the set's lists, where a
// listing of the family keeps when each file it listed was last written
// (platform::listedfiles::save): every start that burns a disc of the set
// judges by it whether a file changed since the listing, whatever the time
// zone of either start. Empty for a family whose burn reads no listed day
// (the encrypted and large-file sets check their files' sizes).
QString listedTimesName(kinds::Family family);

// Number patterns with "." as the decimal point and "," grouping, at most
// three decimals, no zero before the point, the point always shown:
// "####.###" (group false) and "###,###,###,###.###" (group true). The value
// is given in thousandths (1234500 shows as 1234.5 or 1,234.5).
QString formatThousandths(qint64 thousandths, bool group);
// Whole numbers in the grouped patterns: "###,###" (zeroShows false: 0
// shows as nothing) and "###,###,###,##0" (zeroShows true: "0"). A
// negative number keeps its sign: "-1,024,000".
QString groupedWhole(qint64 v, bool zeroShows);
// "Total Backup Files (MB)": bytes / 1,000,000 as "####.###".
QString selectedMBText(qint64 selectedBytes);
// "Size (KB)" of an extension row: bytes / 1,000 as "###,###,###,###.###".
QString sizeKBText(qint64 bytes);
// "Minimum disks Required" for a selection that takes that much room on
// discs that each give it that much (engine/DiscRoom.h): 0 without a
// selection, 1 while the selection (in MB, to three decimals) fits one disc's
// room, else the quotient to four decimals rounded up. 0 when a disc has no
// room.
qint64 minimumDiscsFor(qint64 selectedRoom, qint64 discRoom);

// Whether a file name ends with the extension text (".doc"), without regard
// to case (lettercase::hasExtension); a name shorter than the text never
// matches.
inline bool extensionMatches(QStringView fileName, QStringView extension)
{
    return lettercase::hasExtension(fileName, extension);
}
// The same, with regard to case (the per-extension file list).
inline bool extensionMatchesExactly(QStringView fileName, QStringView extension)
{
    return !extension.isEmpty() && fileName.endsWith(extension, Qt::CaseSensitive);
}

// Grouping into discs, first fit disc by disc: each disc walks the files
// still waiting, in their order, and takes every file that is strictly
// smaller than the room left on it (a file that would leave exactly 0 bytes
// waits).
//
// A file takes room of its own and the room of the folders it lies in on the
// disc, each folder only the first time the disc holds it. Whether it fits is
// judged by what it would take on an empty disc (itself and all its folders),
// so the judgement does not depend on what the disc holds; what it takes from
// the room left is what the disc does not hold yet. A file can therefore wait
// for the next disc although the folders it needs are on this one, when the
// room left is less than one chain of its folders: a few KB at a disc's end.
//
// The result lists, for disc 1, 2, ..., the positions of its files in the
// order placed, and the room each disc's files take. A file that does not fit
// an empty disc can never be placed: it is left out and reported in
// `unplaced`. Runs in O(n log n) plus the folders' chains, whatever the number
// of discs, with the result of the plain walk.
struct GroupingInput {
    // Per file, in the order the discs are filled: its own room and the node
    // of the folder it lies in (kNoFolder: the disc's root). Tables of every
    // file and folder of a set are in large pages (engine/LargeTable.h).
    LargeTable<qint64> own;
    LargeTable<quint32> folder;
    // Per folder node: its room and the node above it (kNoFolder: none).
    LargeTable<qint64> folderRoom;
    LargeTable<quint32> parent;
    static constexpr quint32 kNoFolder = 0xffffffffu;
    // Files in folders of so many long names that the disc library may not
    // write a disc's part of them soundly (per file, 1 for such a file; may
    // be empty when settle is not set). When a disc holding such files is
    // full, settle is given its files in the order placed and answers those
    // it must give back; they wait for a later disc, and the disc takes no
    // more such files, only others for the room they left.
    LargeTable<quint8> guarded;
    std::function<std::vector<quint32>(const std::vector<quint32>& disc)> settle;
};
struct DiscGroups {
    std::vector<std::vector<quint32>> discs;
    std::vector<qint64> used;
    std::vector<quint32> unplaced;
};
DiscGroups groupIntoDiscs(const GroupingInput& files, qint64 room);
// The plain walk itself (quadratic in the number of discs), for tests and
// the benchmark.
DiscGroups groupIntoDiscsByWalk(const GroupingInput& files, qint64 room);
// Files that take only their size, in no folder.
DiscGroups groupIntoDiscs(const std::vector<qint64>& sizes, qint64 capacity);
DiscGroups groupIntoDiscsByWalk(const std::vector<qint64>& sizes, qint64 capacity);

} // namespace listing
