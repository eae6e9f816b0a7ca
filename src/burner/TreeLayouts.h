#pragma once

// Folders of many long names and the disc library's layouts of them.
//
// Debian 12's image library (libisofs 1.5.4) can miscount the Rock Ridge
// continuation area of a folder whose names are too long for their directory
// records: the disc it writes then has every block after the directory trees
// off its address. Whether it does depends on that folder's own entries and
// on the layout of the tree (the plain ISO 9660 names and the Rock Ridge
// version, which Rock Ridge and Joliet readers never see). The burning layer
// tries its layouts in turn before every write; the grouping asks the same
// question of the folders it plans, so that each disc's part of a folder is
// one the library lays out soundly.

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

namespace burner {

// How many tree layouts the burning layer knows.
constexpr int kLayoutCount = 10;

// The most a name of that many UTF-8 bytes can put into its folder's
// continuation area in any layout (0: it always fits its record).
constexpr qint64 continuationBound(qint64 nameBytes)
{
    // A record holds 81 bytes of a name at the least (a 37-character ISO
    // name, the PX and TF entries and the pointer to the area); the rest
    // and the name entry's head of 5 bytes go to the area. A name of up to
    // 109 bytes fits the record without the pointer.
    return nameBytes > 109 ? nameBytes - 76 : 0;
}
// A folder whose names' bounds add up to no more than this has a
// continuation area within one block, which the library never miscounts.
constexpr qint64 kSoundContinuation = 2000;

// One folder as a disc would hold it: its entries' names (UTF-8), each a
// file or a sub-folder. Those of `entries` are in the order a disc takes
// them; the last of them are the ones it can do without.
struct FolderNames {
    struct Entry {
        QByteArray name;
        bool folder = false;
    };
    QVector<Entry> fixed; // entries it keeps whatever happens
    QVector<Entry> entries;
};

struct FolderFit {
    // The layouts that lay every folder out soundly with the files kept
    // (bit i for layout i); 0 when the folders that cannot do without a file
    // are laid out soundly in no layout together.
    quint32 layouts = 0;
    // For each folder, how many of its `entries` (the first ones) one disc
    // can hold together with the folders before it.
    QVector<int> kept;
};

// Which of the folders' entries one disc can hold, the earlier folders first,
// in layouts that can hold files of `largestFile` bytes. Runs the library on
// the folders' names alone (on the burning layer's thread).
FolderFit fitFolders(const QVector<FolderNames>& folders, qint64 largestFile = 0);

} // namespace burner
