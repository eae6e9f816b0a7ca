#pragma once

#include "base/BackupKind.h"
#include "burner/MCDBControl.h"
#include "engine/LargeTable.h"

#include <QHash>
#include <QString>
#include <QStringView>
#include <algorithm>
#include <initializer_list>
#include <vector>

// The room things take on a backup disc, counted as the disc holds them.
//
// The burner writes each session as ISO 9660 with Rock Ridge and Joliet, in
// blocks of 2,048 bytes. A file takes its size rounded up to
// whole blocks, its directory records in both trees and its lines in the
// disc's own lists (the disc's list and the copy list). A folder takes, the
// first time a disc holds it, its records in its parent, a directory block
// of its own in each tree and its path-table entries. What every disc of a
// set carries besides its files counts as what it will be: the session's
// own blocks, the disc tool, its icon and autorun file, the key, the disc
// information, the lists of the whole set.
//
// Every figure is an upper bound of what the burner writes in any of its
// tree layouts: a directory record never straddles a block, so each record
// is charged with the share of a block such a gap can leave unused; ISO
// names are counted at the longest a layout may make them, and a name
// longer than Joliet's 103 characters at the shortened Joliet name the
// library gives it.
//
// One room serves the grouping of every kind, "Minimum disks Required", the
// test that sets a file aside as too large for a disc, and the large-file
// window's choice of the files it offers to split.
namespace discplan {

namespace discroom {

constexpr qint64 kBlock = 2048;

// Bytes rounded up to whole blocks.
constexpr qint64 inBlocks(qint64 bytes)
{
    return bytes <= 0 ? 0 : (bytes + kBlock - 1) / kBlock * kBlock;
}

// What a session takes before any file: an empty session's blocks, and a
// blank disc starts its first session 32 blocks in.
constexpr qint64 kSessionBytes = (MCDBControl::kEmptySessionBlocks + 32) * kBlock;

// A name's directory records as the burner writes them: the ISO 9660 record
// with its Rock Ridge fields, the part of those fields that goes to the
// folder's continuation area when the record cannot hold them, and the
// Joliet record.
struct Records {
    qint64 iso = 0;
    qint64 continuation = 0;
    qint64 joliet = 0;
};
// A name's lengths as each tree layout and list counts it, from one look at
// its characters: its UTF-16 units (ISO 9660 and Joliet names), its UTF-8
// bytes (Rock Ridge names, list fields) and its double quotes (which a list
// field doubles).
struct NameLengths {
    qint64 units = 0;
    qint64 bytes = 0;
    qint64 quotes = 0;
};
NameLengths nameLengths(QStringView name);

Records recordsOf(QStringView name, bool folder);
// The same for a name of that many UTF-16 units and UTF-8 bytes.
Records recordsFor(qint64 units, qint64 bytes, bool folder);
// The room records take in their folder, the waste at block ends included.
qint64 recordRoom(const Records& r);
// What a folder of that name takes the first time a disc holds it: its
// records in its parent, a directory block in each tree with its "." and
// ".." records, and its entries in the four path tables.
qint64 folderRoom(QStringView name);
// A block of a folder's continuation area (Rock Ridge fields of long names).
constexpr qint64 kContinuationBlock = kBlock;

// Whether the disc layout can make a folder of that name (the writer's
// limits for a name on the disc: placerule::isFolderLevelName).
bool folderNameFits(QStringView name);

// Bytes of one list record as the list codec writes it: quoted text fields
// (a double quote doubled), commas between, CR LF at the end.
qint64 textFieldBytes(QStringView s);
inline qint64 recordBytes(std::initializer_list<qint64> fieldBytes)
{
    qint64 n = 2 + qint64(fieldBytes.size()) - 1;
    for (qint64 f : fieldBytes)
        n += f;
    return n;
}

// The largest room any file's records, lines and folders can take beyond its
// data (a name of 255 bytes at the end of the longest path the file systems
// take): a file not larger than what an empty disc gives less this is never
// too large for it.
qint64 largestOverhead();

} // namespace discroom

// What every disc of a set of that kind carries besides its files, as it
// takes the disc, apart from the disc tools' runtime folder (which the
// usable capacity already leaves free) and the lists of the whole set (which
// grow with it): the session's own blocks, the root folder's records, the
// disc tool, icon, autorun file and key, the disc information, and the
// disc's own lists when they hold nothing yet.
qint64 discOwnRoom(kinds::Family family, const QString& programBin, const QString& dataBin);

// The room an empty disc of that many blocks gives a full, incremental or
// encrypted backup: the usable capacity less what every disc of those kinds
// carries (the most any of them carries, so the three kinds and the
// large-file window share one threshold). A file that does not fit it is too
// large for that disc.
qint64 emptyDiscRoom(qint64 totalBlocks, const QString& programBin, const QString& dataBin);
// The same for this installation and the data folder it keeps the key in.
qint64 emptyDiscRoom(qint64 totalBlocks, const QString& dataFolder);

// The places of files by ids of their extension and folder (small numbers
// counted from 0, as a list of files gives them): the files of one folder
// and extension share their place, and finding it again is one look at the
// folder's entry, however many folders there are. Each folder's entry also
// keeps a note for whoever makes its places (the room's own id of the
// folder, worked out from its text once).
class PlaceIds {
public:
    static constexpr quint32 kNone = 0xffffffffu;
    // The place of the files of that folder selected by that extension;
    // make(note) gives it the first time, with the folder's note (kNone
    // until a make() sets it).
    template <class Make>
    quint32 find(quint32 suffix, quint32 folder, Make make)
    {
        if (folder >= m_last.size()) {
            const size_t n = std::max<size_t>(size_t(folder) + 1, 2 * m_last.size());
            m_last.resize(n);
            m_folders.resize(n);
        }
        // Files come an extension at a time: the place a folder gave last
        // is most often the one asked for, and the small entries that keep
        // it stay in the cache where the folders' whole entries would not.
        const Last last = m_last[folder];
        if (last.place != kNone && last.suffix == suffix)
            return last.place;
        const quint32 place = findInFolder(suffix, folder, make);
        m_last[folder] = Last{suffix, place};
        return place;
    }
    void clear()
    {
        m_last.clear();
        m_folders.clear();
        m_more.clear();
    }

private:
    template <class Make>
    quint32 findInFolder(quint32 suffix, quint32 folder, Make make)
    {
        Folder& f = m_folders[folder];
        const quint32 inEntry = std::min<quint32>(f.count, kInEntry);
        for (quint32 k = 0; k < inEntry; ++k) {
            if (f.suffix[k] == suffix)
                return f.place[k];
        }
        const quint64 key = quint64(suffix) << 32 | folder;
        if (f.count > kInEntry) {
            const auto more = m_more.constFind(key);
            if (more != m_more.cend())
                return more.value();
        }
        quint32 note = f.note;
        const quint32 place = make(note);
        Folder& g = m_folders[folder]; // make() may have asked for other places
        g.note = note;
        if (g.count < kInEntry) {
            g.suffix[g.count] = suffix;
            g.place[g.count] = place;
        } else {
            m_more.insert(key, place);
        }
        ++g.count;
        return place;
    }
    // The place a folder gave last, and its extension.
    struct Last {
        quint32 suffix = 0;
        quint32 place = kNone;
    };
    // A folder holds files of a few extensions most often: those in its
    // entry (a cache line of 64 bytes), any more by folder and extension.
    static constexpr quint32 kInEntry = 7;
    struct Folder {
        quint32 suffix[kInEntry] = {};
        quint32 place[kInEntry] = {};
        quint32 count = 0;
        quint32 note = kNone;
    };
    static_assert(sizeof(Folder) == 64);
    LargeTable<Last> m_last;
    LargeTable<Folder> m_folders;
    QHash<quint64, quint32> m_more;
};

// The files of one backup set and the folders they go into on a disc, with
// the room each takes, laid out as the writer lays them out (placerule's
// layout). Folders form a tree whose top nodes are the suffix folders at the
// disc's root; a file's node is the folder it lies in (or a node that
// stands for a continuation block, or for the Errors folder of a file whose
// folder has no place). A folder and a file of one name in one folder meet
// on a disc that holds both, and one of them goes to the Errors folder: the
// later of the two in the set is charged an Errors folder besides.
class DiscRoom {
public:
    static constexpr quint32 kTop = 0xffffffffu;

    // A set of that kind on discs whose empty room (emptyDiscRoom) is that.
    DiscRoom(kinds::Family family, qint64 emptyRoom);
    // For a disc of that many blocks in this installation, with that data
    // folder.
    static DiscRoom forDisc(kinds::Family family, qint64 totalBlocks, const QString& dataFolder);

    kinds::Family family() const { return m_family; }
    qint64 emptyRoom() const { return m_emptyRoom; }

    // ---- Files ----
    // Everything the plan of a set needs of one file, worked out at once: the
    // grouping, "Minimum disks Required" and the set-aside rule share it.
    // A line of a list is a few hundred bytes, a path's at most: 32 bits
    // hold it, and the table of every file of a set is a quarter smaller.
    struct File {
        qint64 own = 0;         // data, records and lines of the file itself
        quint32 folder = kTop;  // the node its records go into
        quint32 nameBytes = 0;  // its name's UTF-8 bytes (for the crowded-folder look)
        qint32 setLine = 0;     // its line in the set's list, without the disc's number
        qint32 asideLine = 0;   // its line in the list of files set aside (oversizedLine)
    };
    static_assert(sizeof(File) == 24);
    // The files of a set, in large pages as every table of them.
    using Files = LargeTable<File>;
    // Where the files of a folder in drive form ("C:\Docs\"), selected by an
    // extension (without the dot), go on a disc: an id for fileAt (made when
    // new, with the folders above it).
    quint32 place(QStringView suffix, QStringView driveFolder);
    // The same for a caller that knows its files' folders by number and
    // keeps the room's id of each in `driveFolder` (PlaceIds' note of the
    // folder; PlaceIds::kNone until this sets it): the folder's text is
    // looked at once, not for each extension.
    quint32 place(QStringView suffix, quint32& driveFolder, QStringView driveFolderText)
    {
        if (driveFolder == PlaceIds::kNone)
            driveFolder = driveFolderId(driveFolderText);
        return placeOf(suffixId(suffix), driveFolder);
    }
    // A selected file of that place: its name and size.
    File fileAt(quint32 place, QStringView name, qint64 size);
    // The same without a place at hand.
    File file(QStringView name, qint64 size, QStringView driveFolder, QStringView suffix)
    {
        return fileAt(place(suffix, driveFolder), name, size);
    }
    // What the file takes on an empty disc: itself and every folder above it.
    qint64 onEmptyDisc(const File& f) const { return f.own + chainRoom(f.folder); }
    // A file that does not fit an empty disc.
    bool tooLarge(const File& f) const { return onEmptyDisc(f) >= m_emptyRoom; }

    // ---- Folder tree ----
    size_t nodeCount() const { return m_nodes.size(); }
    qint64 nodeRoom(quint32 node) const { return m_nodes[node].room; }
    quint32 parentOf(quint32 node) const { return m_nodes[node].parent; }
    qint64 chainRoom(quint32 node) const { return node == kTop ? 0 : m_nodes[node].chain; }
    // The folder on the disc a node stands for (a continuation block stands
    // for the folder above it), or kTop for the disc's root.
    quint32 discFolder(quint32 node) const
    {
        while (node != kTop && (m_nodes[node].bits & kContinuationNode))
            node = m_nodes[node].parent;
        return node;
    }
    // The name of a folder on the disc ("Errors" for an Errors folder).
    QString folderName(quint32 node) const { return folderNameView(node).toString(); }
    // The same without a copy (valid until the room makes another node).
    QStringView folderNameView(quint32 node) const;

    // ---- The lists of the whole set, on every disc ----
    // A file's line in the list of files set aside.
    static qint64 oversizedLine(QStringView name, qint64 size, QStringView driveFolder);

    // ---- A running total while files are selected ----
    // Adds a selected file (each folder counted once) and its line in the
    // set's list.
    void select(const File& f);
    // Adds a line of the list of files set aside, or any other bytes that
    // every disc of the set carries with that list.
    void addSetBytes(qint64 bytes) { m_asideBytes += bytes; }
    // What every disc of the set carries besides its files and the set's
    // two lists (setAside's everyDisc).
    void setEveryDisc(qint64 bytes) { m_everyDisc = bytes; }
    qint64 selectedRoom() const { return m_selected; }
    // "Minimum disks Required" for what was selected so far, on discs that
    // give the files the room the grouping counts with (setDiscRoom), the
    // set's list numbering them with as many digits as that many discs take.
    qint64 minimumDiscs() const;
    void clearSelection();

private:
    // Ids found by a hash of their key, each key held by the room itself:
    // open addressing over one array, nothing allocated per entry.
    class IdIndex {
    public:
        template <class Same>
        quint32 find(quint32 hash, Same same) const
        {
            if (m_slots.empty())
                return kTop;
            for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
                const Slot& s = m_slots[i];
                if (s.id == kTop)
                    return kTop;
                if (s.hash == hash && same(s.id))
                    return s.id;
            }
        }
        void insert(quint32 hash, quint32 id);

    private:
        struct Slot {
            quint32 hash = 0;
            quint32 id = kTop;
        };
        LargeTable<Slot> m_slots;
        size_t m_mask = 0;
        size_t m_used = 0;
    };

    // A folder's name figures as its node needs them.
    struct Level {
        QStringView name;
        quint32 hash = 0;
        qint64 room = 0;        // folderRoom(name)
        bool continued = false; // its records need the continuation area of the folder above
    };
    static Level levelOf(QStringView name);

    // The names of the files in each folder, by a hash of each: where a
    // folder has a file's name in the same folder, the two meet on a disc
    // that holds both (two names of one folder with the same hash only
    // count room that is not taken). A key holds the folder and the hash
    // whole, so what is found does not depend on how the names are spread
    // over tables. Nothing is allocated per file. A file's name goes in a
    // few files later: its slot is fetched from memory meanwhile, so the
    // files' look-ups overlap instead of each waiting for its own; a look
    // for a folder's name first takes in every name still waiting.
    class FileNames {
    public:
        bool contains(quint32 folder, quint32 nameHash);
        void insert(quint32 folder, quint32 nameHash);

    private:
        static quint64 keyOf(quint32 folder, quint32 nameHash);
        size_t slotOf(quint64 key) const;
        void add(quint64 key);
        void takeWaiting();
        static constexpr size_t kWaiting = 16;
        LargeTable<quint64> m_slots; // 0: empty
        size_t m_used = 0;
        quint64 m_waiting[kWaiting] = {};
        size_t m_waitingCount = 0;
    };

    // The hashes of the names the nodes have, as bits: a file's name whose
    // bits are not both set names no folder anywhere, and its folder need
    // not be looked up (most names are no folder's; the bits stay in the
    // cache, the node index, as large as the tree, does not). Two bits a
    // name: where one bit lets through as many names as there are bits set
    // (one in twenty for a tree of 60,000 folders), two let through the
    // square of twice that (one in a hundred).
    class NameBits {
    public:
        void add(quint32 nameHash)
        {
            set(nameHash);
            set(second(nameHash));
        }
        bool mayHold(quint32 nameHash) const { return isSet(nameHash) && isSet(second(nameHash)); }

    private:
        static constexpr quint32 kWords = 1u << 14; // 2^20 bits, 128 KB
        static constexpr quint32 kMask = kWords - 1;
        // The second bit from the high bits of the hash times an odd constant.
        static quint32 second(quint32 h) { return (h * 0x9e3779b1u) >> 12; }
        void set(quint32 h) { m_bits[(h >> 6) & kMask] |= quint64(1) << (h & 63); }
        bool isSet(quint32 h) const { return m_bits[(h >> 6) & kMask] >> (h & 63) & 1; }
        std::vector<quint64> m_bits = std::vector<quint64>(kWords, 0);
    };

    quint32 findNode(quint32 parent, QStringView name, quint32 nameHash) const;
    quint32 node(quint32 parent, QStringView name, quint32 nameHash, qint64 room);
    quint32 folder(quint32 parent, const Level& level);
    quint32 pseudoNode(quint32 parent, int kind, qint64 room);

    // An extension's folder at the disc's root and its field in the lists.
    struct Suffix {
        QString text;
        qint64 field = 0;
        quint32 node = kTop; // made with the first place below it
    };
    quint32 suffixId(QStringView suffix);
    quint32 suffixNode(quint32 suffix);

    // A folder in drive form ("C:\Docs\"), with what the folder alone gives
    // whatever extension selects its files: its field in the lists and its
    // last level's room, worked out once per folder.
    enum class Shape : quint8 {
        Outside,   // not in drive form: the suffix folder's Errors folder
        DriveRoot, // the root of its drive: the suffix folder itself
        Level,     // a level below the folder above it
        Unmade,    // a level the disc cannot make
    };
    struct DriveFolder {
        qsizetype textAt = 0; // its text in m_folderText
        qsizetype textSize = 0;
        qsizetype levelAt = 0; // where the level's name starts in the text
        quint32 above = kTop;  // the drive folder above a level
        Shape shape = Shape::Outside;
        bool continued = false; // the level's records need its parent's continuation area
        quint32 levelHash = 0;
        qint64 field = 0;
        qint64 levelRoom = 0;
    };
    quint32 driveFolderId(QStringView driveFolder);
    QStringView driveFolderText(quint32 id) const;
    quint32 placeOf(quint32 suffix, quint32 driveFolder);
    quint32 makePlace(quint32 suffix, quint32 driveFolder);

    // A folder with the sizes its fields take in the lists: what a file of
    // it needs, looked at for every file (half a cache line).
    struct Place {
        quint32 node = kTop;
        quint32 continued = kTop; // its continuation block, once a name needs it
        qint64 folderField = 0;
        qint64 suffixField = 0;
        quint8 flags = 0; // its node's
        bool driveRoot = false;
    };

    kinds::Family m_family;
    qint64 m_emptyRoom;
    // A node of the folder tree: what a file looks at (its room, the room of
    // the chain above it), what finding it again looks at (its parent, its
    // key name), and what it is. Its key name (a folder's name; "/" and a
    // digit for the others) is m_nodeText[textAt, textAt + textSize).
    struct Node {
        qint64 room = 0;
        qint64 chain = 0;
        quint32 parent = kTop;
        quint32 tree = 0; // the tree its children lie in
        quint32 textAt = 0;
        quint32 textSize : 24;
        quint32 bits : 8;
    };
    static_assert(sizeof(Node) == 32);
    static constexpr quint32 kErrorsNode = 2;       // an Errors folder
    static constexpr quint32 kContinuationNode = 4; // a folder's continuation block
    static constexpr quint32 kCountedNode = 8;      // counted in the running total
    QStringView keyOf(const Node& n) const
    {
        return QStringView(m_nodeText.data() + n.textAt, qsizetype(n.textSize));
    }
    ChunkedTable<Node> m_nodes;
    LargeTable<char16_t> m_nodeText;
    // The nodes by parent and name, and the names of the files in the
    // folders, apart for each tree below a folder at the disc's root (an
    // extension's folder) and for the root's own: the files come an
    // extension at a time, a table of every file or folder of the set is
    // looked at in no order, and a look at memory costs more the larger the
    // table; the tables of the tree the files go into stay in the cache.
    struct Tree {
        IdIndex nodes;
        FileNames fileNames;
    };
    Tree& treeBelow(quint32 node) { return m_trees[node == kTop ? 0 : m_nodes[node].tree]; }
    const Tree& treeBelow(quint32 node) const { return m_trees[node == kTop ? 0 : m_nodes[node].tree]; }
    std::vector<Tree> m_trees = std::vector<Tree>(1);
    NameBits m_nodeNames;
    std::vector<Suffix> m_suffixes;
    quint32 m_lastSuffix = 0;
    std::vector<DriveFolder> m_driveFolders;
    std::vector<char16_t> m_folderText;
    IdIndex m_driveFolderIndex; // by text
    ChunkedTable<Place> m_places;
    PlaceIds m_placeIds; // by suffix and drive folder
    qint64 m_selected = 0;
    qint64 m_selectedFiles = 0;
    qint64 m_setLines = 0; // the selected files' lines in the set's list, without the disc's number
    qint64 m_asideBytes = 0;
    qint64 m_everyDisc = 0;
};

struct GroupingInput;
// What the grouping into discs needs of the files of a set in that room, in
// their order: each file's own room and node, each node's room and parent.
GroupingInput groupingInput(const DiscRoom& room, const DiscRoom::Files& files);

// The room an empty disc of a set gives its files: the empty disc's
// (emptyRoom) less what every disc of the set carries for it: `everyDisc`
// bytes, the set's list of files (setList bytes) and the list of the files
// set aside (asideList bytes), each list in whole blocks.
qint64 setDiscRoom(qint64 emptyRoom, qint64 everyDisc, qint64 setList, qint64 asideList);

// The digits of the disc numbers a set's list is counted with before its
// discs are planned: as many as the number of its files has (a set has no
// more discs than files). The grouping counts with its own discs' numbers,
// never more digits, so it sets aside nothing that a rule counted so kept.
int setListDigits(size_t files);

// The rule that sets a file of a set aside as too large for its discs, for
// the grouping of every kind and the large-file window alike: a file is set
// aside when it does not fit an empty disc of the set, whose room is the
// empty disc's (emptyRoom) less what every disc of the set carries for it:
// the set's list of files (each kept file's line, with a disc number of
// `digits` digits), the list of the files set aside (which grows with each
// one) and `everyDisc` bytes more. A file set aside leaves the set's list; a
// file once set aside stays aside.
struct SetAside {
    LargeTable<quint8> aside;  // per file
    qint64 discRoom = 0;       // the room of an empty disc of the set then
    qint64 asideBytes = 0;     // the list of files set aside, in bytes
};
// files: the set's files (each with its line in the list of files set
// aside); alreadyAside: the lines of files set aside before (none of
// `files`).
SetAside setAside(const DiscRoom& room, const DiscRoom::Files& files, qint64 everyDisc,
                  qint64 alreadyAside, int digits);
// The same with each file's line in the list of files set aside given apart.
SetAside setAside(const DiscRoom& room, const DiscRoom::Files& files,
                  const std::vector<qint64>& asideLines, qint64 everyDisc, qint64 alreadyAside, int digits);

} // namespace discplan
