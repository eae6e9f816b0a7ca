#include "engine/DiscRoom.h"

#include "base/PlaceMap.h"
#include "base/encypher.h"
#include "engine/ListingRules.h"
#include "platform/Paths.h"

#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace discplan {

namespace discroom {

namespace {

// The longest directory record of each kind, and what a continuation area
// entry can take: a block holds at least its size less one such record (a
// record that does not fit the rest of a block starts the next one).
constexpr qint64 kIsoRecordMax = 254;
constexpr qint64 kJolietRecordMax = 34 + 2 * 104;
// A name's last Rock Ridge field in a continuation area, and the pointer to
// the next block that ends an area that cannot take it whole.
constexpr qint64 kContinuationEntryMax = 5 + 255 + 28;

// Rock Ridge fields of every record: POSIX attributes (PX) and time stamps
// (TF); the name (NM) follows.
constexpr qint64 kRockRidgeFixed = 44 + 26;
constexpr qint64 kNameFieldHead = 5;
// The records "." and ".." of a folder: Rock Ridge fields with an empty name
// in the ISO tree, bare in the Joliet tree.
constexpr qint64 kIsoDots = 2 * (34 + kRockRidgeFixed + kNameFieldHead + 1);
constexpr qint64 kJolietDots = 2 * 34;
// The root's "." also holds the fields that announce Rock Ridge (SP) and the
// pointer to its continuation area (CE).
constexpr qint64 kRootIsoDots = kIsoDots + 7 + 28;

// Joliet names are cut to 103 UTF-16 units, a file's with its "." besides
// (the library shortens a longer one); ISO 9660 names hold at most 31
// characters with ";1", or 37 without, as the burner's layouts make them.
constexpr int kJolietNameMax = 103;
constexpr int kJolietFileNameMax = kJolietNameMax + 1;
constexpr int kIsoNameMax = 31;
constexpr int kIsoNameLongest = 37;
// A name that collides with another is changed to end in up to seven digits;
// a file name without a dot gets one.
constexpr int kIsoNameGrowth = 7;

// The longest path the file systems give a file, in bytes: it bounds how
// many folders a file can lie in.
constexpr qint64 kPathMax = 4096;

qint64 ceilDiv(qint64 a, qint64 b)
{
    return (a + b - 1) / b;
}

// Bytes a record of at most `largest` bytes is charged so that the records of
// a folder, packed into blocks none of them straddles, never take more.
qint64 withBlockEnds(qint64 bytes, qint64 largest)
{
    return bytes <= 0 ? 0 : ceilDiv(bytes * kBlock, kBlock - largest + 1);
}

// The longest ISO 9660 identifier any layout of the burner gives the name.
int isoIdLength(qint64 units, bool folder)
{
    const qint64 wanted = units + kIsoNameGrowth + (folder ? 0 : 1);
    const int chars = int(std::min<qint64>(kIsoNameMax, wanted));
    const int longest = int(std::min<qint64>(kIsoNameLongest, wanted));
    return std::max(folder ? chars : chars + 2, longest); // ";1", or none
}

qint64 digitsOf(qint64 v)
{
    // 1 below 10, 2 below 100, ...: a 64-bit number has at most 19.
    qint64 d = 1;
    for (qint64 bound = 10; v >= bound; bound *= 10) {
        if (++d == 19)
            break;
    }
    return d;
}

} // namespace

NameLengths nameLengths(QStringView name)
{
    NameLengths n;
    n.units = name.size();
    const char16_t* s = name.utf16();
    qsizetype i = 0;
    // Most names are plain ASCII, a byte each: four characters at a time
    // while they are, their double quotes counted lane by lane (a quote's
    // lane is 0 once the quote is taken out; the top bit of each lane that
    // is 0 is set, moved to the lane's lowest bit and the lanes added up).
    constexpr quint64 kPastAscii = 0xff80ff80ff80ff80ull;
    constexpr quint64 kLow = 0x7fff7fff7fff7fffull;
    constexpr quint64 kQuotes = 0x0022002200220022ull;
    for (; i + 4 <= n.units; i += 4) {
        quint64 w;
        std::memcpy(&w, s + i, sizeof w);
        if (w & kPastAscii)
            break;
        const quint64 x = w ^ kQuotes;
        const quint64 zero = ~(((x & kLow) + kLow) | x | kLow);
        n.quotes += qint64(((zero >> 15) * 0x0001000100010001ull) >> 48);
    }
    n.bytes = i;
    // The rest one by one: a character of a surrogate pair takes 4 bytes in
    // UTF-8, a lone surrogate 3.
    for (; i < n.units; ++i) {
        const char16_t c = s[i];
        if (c < 0x80) {
            n.bytes += 1;
            n.quotes += c == u'"' ? 1 : 0;
        } else if (c < 0x800) {
            n.bytes += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < n.units && QChar::isLowSurrogate(s[i + 1])) {
            n.bytes += 4;
            ++i;
        } else {
            n.bytes += 3;
        }
    }
    return n;
}

Records recordsFor(qint64 units, qint64 bytes, bool folder)
{
    Records r;
    const int id = isoIdLength(units, folder);
    const qint64 fixed = 33 + id + (id % 2 == 0 ? 1 : 0);
    const qint64 space = kIsoRecordMax - fixed;
    const qint64 rockRidge = kRockRidgeFixed + kNameFieldHead + bytes;
    if (rockRidge <= space) {
        r.iso = fixed + rockRidge + rockRidge % 2;
    } else {
        // The record is filled; the name goes on in the continuation area.
        r.iso = kIsoRecordMax;
        r.continuation = kNameFieldHead + bytes;
    }
    r.joliet = 34 + 2 * std::min<qint64>(folder ? kJolietNameMax : kJolietFileNameMax, units);
    return r;
}

Records recordsOf(QStringView name, bool folder)
{
    return recordsFor(name.size(), nameLengths(name).bytes, folder);
}

qint64 recordRoom(const Records& r)
{
    return withBlockEnds(r.iso, kIsoRecordMax) + withBlockEnds(r.joliet, kJolietRecordMax)
        + withBlockEnds(r.continuation, kContinuationEntryMax);
}

qint64 folderRoom(QStringView name)
{
    const int id = isoIdLength(name.size(), true);
    const qint64 pathTables = 2 * (8 + id + id % 2) + 2 * (8 + 2 * std::min<qsizetype>(kJolietNameMax, name.size()));
    return recordRoom(recordsOf(name, true)) + kBlock + withBlockEnds(kIsoDots, kIsoRecordMax) + kBlock
        + withBlockEnds(kJolietDots, kJolietRecordMax) + pathTables;
}

bool folderNameFits(QStringView name)
{
    return placerule::isFolderLevelName(name);
}

qint64 textFieldBytes(QStringView s)
{
    const NameLengths n = nameLengths(s);
    return 2 + n.bytes + n.quotes;
}

qint64 largestOverhead()
{
    const QString longest(255, QLatin1Char('x'));
    const qint64 name = textFieldBytes(longest);
    const qint64 folder = 2 + kPathMax;
    const qint64 own = recordRoom(recordsOf(longest, false))
        + recordBytes({name, 2 + 20, folder, name, 12}) + recordBytes({13, name, folder, name});
    // Every folder of the path (a name and its "\" each) with a
    // continuation block, the suffix folder and an Errors folder besides;
    // the file's records and lines counted twice over.
    const qint64 folders = (kPathMax / 2 + 2) * (folderRoom(longest) + kContinuationBlock);
    return 2 * own + folders;
}

} // namespace discroom

using namespace discroom;

namespace {

// A root file's name with its disc number at its widest.
QString widest(const kinds::RootFile& f)
{
    return QString(f.name).replace(QStringLiteral("%1"), QStringLiteral("2147483647"));
}

qint64 fileSizeIn(const QString& folder, const QString& name, bool* isDir = nullptr)
{
    const QFileInfo fi(platform::findNoCase(folder, name));
    if (isDir)
        *isDir = fi.isDir();
    return fi.isFile() ? fi.size() : 0;
}

} // namespace

qint64 discOwnRoom(kinds::Family family, const QString& programBin, const QString& dataBin)
{
    const kinds::FamilySpec& spec = kinds::family(family);
    // The session, a block more for each of the four path tables, the
    // root's own records.
    qint64 room = kSessionBytes + 4 * kBlock + withBlockEnds(kRootIsoDots, kIsoRecordMax)
                  + withBlockEnds(kJolietDots, kJolietRecordMax);
    auto isSetWide = [&spec](const QString& name) {
        for (const QString& s : {spec.setList, spec.oversizedList, spec.pieceCatalogue, QStringLiteral("errorencrypt.csv")}) {
            if (!s.isEmpty() && name.compare(s, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    for (const kinds::RootFile& f : spec.rootFiles) {
        const QString name = widest(f);
        if (f.fromProgram) {
            bool dir = false;
            const qint64 size = fileSizeIn(programBin, f.name, &dir);
            // The runtime folder: the usable capacity leaves it free.
            if (dir)
                continue;
            room += recordRoom(recordsOf(name, false)) + inBlocks(size);
        } else if (f.name.contains(QStringLiteral("%1"))) {
            // The disc's own list: its lines come with its files.
            room += recordRoom(recordsOf(name, false)) + kBlock;
        } else if (isSetWide(name)) {
            // The lists of the whole set grow with it: counted by the set.
            room += recordRoom(recordsOf(name, false));
        } else {
            // The key: a block at least, even before it is made.
            room += recordRoom(recordsOf(name, false)) + inBlocks(std::max<qint64>(1, fileSizeIn(dataBin, f.name)));
        }
    }
    // The error list, the copy list and the disc information of every disc.
    for (const QString& name : {QStringLiteral("Errorlist2147483647.csv"), QStringLiteral("CDlist.csv"),
                                QStringLiteral("DISK.NFO")})
        room += recordRoom(recordsOf(name, false)) + kBlock;
    return room;
}

namespace {

// The capacity less the most any of the three kinds carries on every disc.
qint64 roomLeftBy(qint64 capacity, const QString& programBin, const QString& dataBin)
{
    qint64 own = 0;
    for (kinds::Family f : {kinds::Family::Full, kinds::Family::Incremental, kinds::Family::Encrypted})
        own = std::max(own, discOwnRoom(f, programBin, dataBin));
    return std::max<qint64>(0, capacity - own);
}

} // namespace

qint64 emptyDiscRoom(qint64 totalBlocks, const QString& programBin, const QString& dataBin)
{
    return roomLeftBy(capacityBytes(totalBlocks, discRuntimeReserveOf(programBin)), programBin, dataBin);
}

qint64 emptyDiscRoom(qint64 totalBlocks, const QString& dataFolder)
{
    // The runtime folder's room as measured once for this installation; the
    // key lies in the data folder's bin/.
    return roomLeftBy(capacityBytes(totalBlocks), platform::programBin(), dataFolder + QStringLiteral("/bin"));
}

// ---------------------------------------------------------------- DiscRoom

namespace {

enum PseudoKind : quint32 {
    Continuation = 1, // a block of the folder's continuation area
    ErrorsOnly = 2,   // the extension's Errors folder, which holds the file
};

// A file's line in the list of files set aside: "Oversized File for Disk",
// its name, size and folder.
qint64 asideLineOf(qint64 nameField, qint64 sizeField, qint64 folderField)
{
    return recordBytes({2 + 23, nameField, sizeField, folderField});
}

} // namespace

DiscRoom::DiscRoom(kinds::Family family, qint64 emptyRoom)
    : m_family(family)
    , m_emptyRoom(emptyRoom)
{
}

DiscRoom DiscRoom::forDisc(kinds::Family family, qint64 totalBlocks, const QString& dataFolder)
{
    return DiscRoom(family, emptyDiscRoom(totalBlocks, dataFolder));
}

namespace {

// A 64-bit key spread over 32 bits (the finaliser of MurmurHash3).
quint32 spread(quint64 k)
{
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdull;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ull;
    k ^= k >> 33;
    return quint32(k);
}

quint32 textHash(QStringView s)
{
    return spread(qHash(s, 0));
}

// The keys of the nodes that are no folder of their own.
constexpr char16_t kPseudoKeys[][2] = {{u'/', u'0'}, {u'/', u'1'}, {u'/', u'2'}, {u'/', u'3'}};

QStringView pseudoKey(int kind)
{
    return QStringView(kPseudoKeys[kind], 2);
}

quint32 pseudoHash(int kind)
{
    static const quint32 hashes[] = {textHash(pseudoKey(0)), textHash(pseudoKey(1)), textHash(pseudoKey(2)),
                                     textHash(pseudoKey(3))};
    return hashes[kind];
}

} // namespace

quint64 DiscRoom::FileNames::keyOf(quint32 folder, quint32 nameHash)
{
    // The folder's node and the name's hash, never 0: a file's folder is a
    // node, never kTop (the disc's root, where no file lies).
    return (quint64(folder) << 32 | nameHash) + 1;
}

size_t DiscRoom::FileNames::slotOf(quint64 key) const
{
    return spread(key) & (m_slots.size() - 1);
}

bool DiscRoom::FileNames::contains(quint32 folder, quint32 nameHash)
{
    takeWaiting();
    if (m_slots.empty() || folder == kTop)
        return false;
    const quint64 key = keyOf(folder, nameHash);
    const size_t mask = m_slots.size() - 1;
    for (size_t i = slotOf(key);; i = (i + 1) & mask) {
        if (m_slots[i] == key)
            return true;
        if (m_slots[i] == 0)
            return false;
    }
}

void DiscRoom::FileNames::insert(quint32 folder, quint32 nameHash)
{
    const quint64 key = keyOf(folder, nameHash);
    if (4 * (m_used + m_waitingCount + 1) > 3 * m_slots.size()) {
        // Doubled when three quarters full: three eighths to three quarters
        // of the slots in use, so the table, looked at once for every file,
        // stays as small as its probes allow (a probe past the first slot
        // most often stays in the same cache line) and grows with the files.
        takeWaiting();
        LargeTable<quint64> old(std::max<size_t>(64, 2 * m_slots.size()));
        old.swap(m_slots);
        const size_t mask = m_slots.size() - 1;
        for (quint64 k : old) {
            if (k == 0)
                continue;
            size_t i = slotOf(k);
            while (m_slots[i] != 0)
                i = (i + 1) & mask;
            m_slots[i] = k;
        }
    }
#if defined(__GNUC__)
    __builtin_prefetch(m_slots.data() + slotOf(key), 1);
#endif
    m_waiting[m_waitingCount++] = key;
    if (m_waitingCount == kWaiting)
        takeWaiting();
}

void DiscRoom::FileNames::takeWaiting()
{
    for (size_t k = 0; k < m_waitingCount; ++k)
        add(m_waiting[k]);
    m_waitingCount = 0;
}

void DiscRoom::FileNames::add(quint64 key)
{
    const size_t mask = m_slots.size() - 1;
    for (size_t i = slotOf(key);; i = (i + 1) & mask) {
        if (m_slots[i] == key)
            return;
        if (m_slots[i] == 0) {
            m_slots[i] = key;
            ++m_used;
            return;
        }
    }
}

void DiscRoom::IdIndex::insert(quint32 hash, quint32 id)
{
    // Doubled when three quarters full, as the table of names.
    if (4 * (m_used + 1) > 3 * m_slots.size()) {
        LargeTable<Slot> old(std::max<size_t>(16, 2 * m_slots.size()));
        old.swap(m_slots);
        m_mask = m_slots.size() - 1;
        for (const Slot& s : old) {
            if (s.id == kTop)
                continue;
            size_t i = s.hash & m_mask;
            while (m_slots[i].id != kTop)
                i = (i + 1) & m_mask;
            m_slots[i] = s;
        }
    }
    size_t i = hash & m_mask;
    while (m_slots[i].id != kTop)
        i = (i + 1) & m_mask;
    m_slots[i] = Slot{hash, id};
    ++m_used;
}

DiscRoom::Level DiscRoom::levelOf(QStringView name)
{
    Level l;
    l.name = name;
    l.hash = textHash(name);
    l.room = folderRoom(name);
    l.continued = recordsOf(name, true).continuation > 0;
    return l;
}

quint32 DiscRoom::node(quint32 parent, QStringView name, quint32 nameHash, qint64 room)
{
    const quint32 hash = spread(quint64(parent) << 32 ^ nameHash);
    IdIndex& index = treeBelow(parent).nodes;
    const quint32 found = index.find(hash, [&](quint32 n) {
        const Node& k = m_nodes[n];
        return k.parent == parent && keyOf(k) == name;
    });
    if (found != kTop)
        return found;
    // A key name is a folder's (a level of at most 255 bytes, or an
    // extension a file's name ends with), or a pseudo key.
    if (name.size() >= (qsizetype(1) << 24) || m_nodeText.size() + size_t(name.size()) > 0xffffffffu)
        throw std::length_error("folder names past the room's tables");
    const quint32 id = quint32(m_nodes.size());
    Node k;
    k.room = room;
    k.chain = room + chainRoom(parent);
    k.parent = parent;
    k.textAt = quint32(m_nodeText.size());
    k.textSize = quint32(name.size());
    k.bits = name == pseudoKey(Continuation) ? kContinuationNode : 0;
    // A folder at the root starts a tree of its own (made once `index`, a
    // tree's, is done with).
    k.tree = parent == kTop ? quint32(m_trees.size()) : m_nodes[parent].tree;
    m_nodeText.insert(m_nodeText.end(), name.utf16(), name.utf16() + name.size());
    m_nodes.push_back(k);
    index.insert(hash, id);
    if (parent == kTop)
        m_trees.emplace_back();
    m_nodeNames.add(nameHash);
    return id;
}

QStringView DiscRoom::folderNameView(quint32 node) const
{
    if (node == kTop)
        return QStringView();
    if (m_nodes[node].bits & kErrorsNode)
        return u"Errors";
    const QStringView key = keyOf(m_nodes[node]);
    return key.startsWith(u'/') ? QStringView() : key;
}

quint32 DiscRoom::findNode(quint32 parent, QStringView name, quint32 nameHash) const
{
    const quint32 hash = spread(quint64(parent) << 32 ^ nameHash);
    return treeBelow(parent).nodes.find(hash, [&](quint32 n) {
        const Node& k = m_nodes[n];
        return k.parent == parent && keyOf(k) == name;
    });
}

quint32 DiscRoom::folder(quint32 parent, const Level& level)
{
    // A folder whose name needs the continuation area has its records there:
    // its parent's continuation block comes with it.
    const quint32 above = level.continued ? pseudoNode(parent, Continuation, kContinuationBlock) : parent;
    // Where a file of the set has its name in the folder above, the two meet
    // on a disc that holds both: one of them goes to the Errors folder.
    qint64 room = level.room;
    if (treeBelow(parent).fileNames.contains(parent, level.hash) && findNode(above, level.name, level.hash) == kTop)
        room += folderRoom(placerule::kErrorsFolder);
    return node(above, level.name, level.hash, room);
}

quint32 DiscRoom::pseudoNode(quint32 parent, int kind, qint64 room)
{
    // A folder's name never holds "/": such a name keys what is not a folder.
    const quint32 id = node(parent, pseudoKey(kind), pseudoHash(kind), room);
    if (kind == ErrorsOnly)
        m_nodes[id].bits |= kErrorsNode;
    return id;
}

quint32 DiscRoom::suffixId(QStringView suffix)
{
    // A selection has few extensions, and asks for one after another.
    if (m_lastSuffix < m_suffixes.size() && m_suffixes[m_lastSuffix].text == suffix)
        return m_lastSuffix;
    for (size_t i = 0; i < m_suffixes.size(); ++i) {
        if (m_suffixes[i].text == suffix)
            return m_lastSuffix = quint32(i);
    }
    Suffix x;
    x.text = suffix.toString();
    x.field = textFieldBytes(suffix);
    m_suffixes.push_back(std::move(x));
    return m_lastSuffix = quint32(m_suffixes.size() - 1);
}

quint32 DiscRoom::suffixNode(quint32 suffix)
{
    if (m_suffixes[suffix].node == kTop)
        m_suffixes[suffix].node = folder(kTop, levelOf(m_suffixes[suffix].text));
    return m_suffixes[suffix].node;
}

QStringView DiscRoom::driveFolderText(quint32 id) const
{
    const DriveFolder& d = m_driveFolders[id];
    return QStringView(m_folderText.data() + d.textAt, d.textSize);
}

quint32 DiscRoom::driveFolderId(QStringView driveFolder)
{
    const quint32 hash = textHash(driveFolder);
    const quint32 found =
        m_driveFolderIndex.find(hash, [&](quint32 id) { return driveFolderText(id) == driveFolder; });
    if (found != kTop)
        return found;

    // A file lies in \<suffix>\<its folder without the drive>\ on the disc;
    // a folder that layout cannot carry sends the file to \<suffix>\Errors
    // (placerule's layout). A folder is the folder above it and one level
    // more.
    DriveFolder d;
    const QChar bs = QLatin1Char('\\');
    switch (placerule::folderShape(driveFolder)) {
    case placerule::FolderShape::Outside:
        d.shape = Shape::Outside;
        break;
    case placerule::FolderShape::DriveRoot:
        d.shape = Shape::DriveRoot;
        break;
    case placerule::FolderShape::Levels: {
        const qsizetype cut = driveFolder.lastIndexOf(bs, driveFolder.size() - 2) + 1;
        d.above = driveFolderId(driveFolder.left(cut));
        d.levelAt = cut;
        const QStringView level = driveFolder.mid(cut, driveFolder.size() - 1 - cut);
        if (placerule::isFolderLevelName(level)) {
            const Level l = levelOf(level);
            d.shape = Shape::Level;
            d.levelHash = l.hash;
            d.levelRoom = l.room;
            d.continued = l.continued;
        } else {
            d.shape = Shape::Unmade;
        }
        break;
    }
    }
    d.field = textFieldBytes(driveFolder);
    d.textAt = qsizetype(m_folderText.size());
    d.textSize = driveFolder.size();
    m_folderText.insert(m_folderText.end(), driveFolder.utf16(), driveFolder.utf16() + driveFolder.size());
    const quint32 id = quint32(m_driveFolders.size());
    m_driveFolders.push_back(d);
    m_driveFolderIndex.insert(hash, id);
    return id;
}

quint32 DiscRoom::place(QStringView suffix, QStringView driveFolder)
{
    const quint32 s = suffixId(suffix);
    return placeOf(s, driveFolderId(driveFolder));
}

quint32 DiscRoom::placeOf(quint32 suffix, quint32 driveFolder)
{
    return m_placeIds.find(suffix, driveFolder, [&](quint32&) { return makePlace(suffix, driveFolder); });
}

quint32 DiscRoom::makePlace(quint32 suffix, quint32 driveFolder)
{
    const DriveFolder d = m_driveFolders[driveFolder];
    quint32 n = kTop;
    switch (d.shape) {
    case Shape::Outside:
    case Shape::Unmade:
        // Its extension's Errors folder, and no folder of its own.
        n = pseudoNode(suffixNode(suffix), ErrorsOnly, folderRoom(placerule::kErrorsFolder));
        break;
    case Shape::DriveRoot:
        n = suffixNode(suffix);
        break;
    case Shape::Level: {
        const Place& parent = m_places[placeOf(suffix, d.above)];
        const quint32 above = parent.node;
        if (parent.flags & kErrorsNode) {
            n = above; // a folder above could not be made: the same Errors folder
        } else {
            const QStringView text = driveFolderText(driveFolder);
            Level l;
            l.name = text.mid(d.levelAt, text.size() - 1 - d.levelAt);
            l.hash = d.levelHash;
            l.room = d.levelRoom;
            l.continued = d.continued;
            n = folder(above, l);
        }
        break;
    }
    }
    Place p;
    p.node = n;
    p.flags = quint8(m_nodes[n].bits & kErrorsNode);
    p.folderField = d.field;
    p.suffixField = m_suffixes[suffix].field;
    p.driveRoot = d.shape == Shape::DriveRoot;
    const quint32 id = quint32(m_places.size());
    m_places.push_back(p);
    return id;
}

DiscRoom::File DiscRoom::fileAt(quint32 place, QStringView name, qint64 size)
{
    Place& p = m_places[place];
    // The name's lengths in every layout and list, from one look at it.
    const NameLengths n = nameLengths(name);
    // An enciphered copy: its cipher buffer, under its name with ".dec".
    const bool enciphered = m_family == kinds::Family::Encrypted;
    const qint64 data = enciphered ? cipher::encypher::bufferLength(size) : size;
    const Records r = recordsFor(n.units + (enciphered ? 4 : 0), n.bytes + (enciphered ? 4 : 0), false);
    const qint64 nameField = 2 + n.bytes + n.quotes;
    const qint64 sizeField = 2 + digitsOf(size);
    // Its line in the disc's list (the date at its longest), and in the copy
    // list (with the suffix for an enciphered copy and for a file from the
    // root of its drive).
    const qint64 discLine = recordBytes({nameField, sizeField, p.folderField, p.suffixField, 12});
    const qint64 copyLine = enciphered || p.driveRoot ? recordBytes({13, nameField, p.folderField, p.suffixField})
                                                      : recordBytes({13, nameField, p.folderField});
    const qint64 records = recordRoom(r) + discLine + copyLine;
    File f;
    f.own = inBlocks(data) + records;
    if (!(p.flags & kErrorsNode)) {
        // Its name on the disc in its folder. Where a folder of the set has
        // that name there, the two meet on a disc that holds both: one of
        // them goes to the Errors folder.
        QVarLengthArray<char16_t, 256> buffer;
        QStringView leaf = name;
        if (enciphered) {
            buffer.append(name.utf16(), name.size());
            for (const QChar c : placerule::kEncipheredEnding)
                buffer.append(c.unicode());
            leaf = QStringView(buffer.constData(), buffer.size());
        }
        const quint32 hash = textHash(leaf);
        const bool continued = recordsFor(leaf.size(), n.bytes + (enciphered ? 4 : 0), true).continuation > 0;
        const quint32 above = continued ? findNode(p.node, pseudoKey(Continuation), pseudoHash(Continuation)) : p.node;
        if (above != kTop && m_nodeNames.mayHold(hash) && findNode(above, leaf, hash) != kTop)
            f.own += folderRoom(placerule::kErrorsFolder);
        treeBelow(p.node).fileNames.insert(p.node, hash);
    }
    f.folder = p.node;
    f.nameBytes = quint32(std::min<qint64>(n.bytes, std::numeric_limits<quint32>::max()));
    if (r.continuation > 0) {
        // Its name needs the folder's continuation area.
        if (p.continued == kTop)
            p.continued = pseudoNode(p.node, Continuation, kContinuationBlock);
        f.folder = p.continued;
    }
    // The set's list: the disc list's fields, the incremental set's creation
    // date, and "Disk " with the disc's number.
    const qint64 setLine = discLine + 1 + 2 + 5 + (m_family == kinds::Family::Incremental ? 1 + 12 : 0);
    const qint64 asideLine = asideLineOf(nameField, sizeField, p.folderField);
    if (std::max(setLine, asideLine) > std::numeric_limits<qint32>::max())
        throw std::length_error("a list line past 2 GB");
    f.setLine = qint32(setLine);
    f.asideLine = qint32(asideLine);
    return f;
}

qint64 DiscRoom::oversizedLine(QStringView name, qint64 size, QStringView driveFolder)
{
    return asideLineOf(textFieldBytes(name), 2 + digitsOf(size), textFieldBytes(driveFolder));
}

void DiscRoom::select(const File& f)
{
    m_selected += f.own;
    for (quint32 n = f.folder; n != kTop && !(m_nodes[n].bits & kCountedNode); n = m_nodes[n].parent) {
        m_nodes[n].bits |= kCountedNode;
        m_selected += m_nodes[n].room;
    }
    m_setLines += f.setLine;
    ++m_selectedFiles;
}

qint64 DiscRoom::minimumDiscs() const
{
    // Counted as the grouping counts: first with one-digit disc numbers,
    // with more when the discs need them.
    for (int digits = 1;; ++digits) {
        const qint64 room =
            setDiscRoom(m_emptyRoom, m_everyDisc, m_setLines + digits * m_selectedFiles, m_asideBytes);
        const qint64 discs = minimumDiscsFor(m_selected, room);
        if (digitsOf(discs) <= digits)
            return discs;
    }
}

void DiscRoom::clearSelection()
{
    m_nodes.forEach([](Node& n) { n.bits &= ~kCountedNode; });
    m_selected = 0;
    m_selectedFiles = 0;
    m_setLines = 0;
    m_asideBytes = 0;
}

GroupingInput groupingInput(const DiscRoom& room, const DiscRoom::Files& files)
{
    GroupingInput in;
    in.own.reserve(files.size());
    in.folder.reserve(files.size());
    for (const DiscRoom::File& f : files) {
        in.own.push_back(f.own);
        in.folder.push_back(f.folder);
    }
    const size_t nodes = room.nodeCount();
    in.folderRoom.reserve(nodes);
    in.parent.reserve(nodes);
    for (size_t n = 0; n < nodes; ++n) {
        in.folderRoom.push_back(room.nodeRoom(quint32(n)));
        in.parent.push_back(room.parentOf(quint32(n)));
    }
    return in;
}

qint64 setDiscRoom(qint64 emptyRoom, qint64 everyDisc, qint64 setList, qint64 asideList)
{
    return emptyRoom - everyDisc - inBlocks(setList) - inBlocks(asideList);
}

int setListDigits(size_t files)
{
    return int(digitsOf(qint64(std::max<size_t>(1, files))));
}

namespace {

template <class AsideLine>
SetAside setAsideBy(const DiscRoom& room, const DiscRoom::Files& files, AsideLine asideLine,
                    qint64 everyDisc, qint64 alreadyAside, int digits)
{
    SetAside out;
    out.aside.assign(files.size(), 0);
    out.asideBytes = alreadyAside;
    qint64 setList = 0;
    for (const DiscRoom::File& f : files)
        setList += f.setLine + digits;
    for (;;) {
        out.discRoom = setDiscRoom(room.emptyRoom(), everyDisc, setList, out.asideBytes);
        bool more = false;
        for (size_t i = 0; i < files.size(); ++i) {
            if (out.aside[i] || room.onEmptyDisc(files[i]) < out.discRoom)
                continue;
            out.aside[i] = 1;
            out.asideBytes += asideLine(i);
            setList -= files[i].setLine + digits;
            more = true;
        }
        if (!more)
            return out;
    }
}

} // namespace

SetAside setAside(const DiscRoom& room, const DiscRoom::Files& files, qint64 everyDisc,
                  qint64 alreadyAside, int digits)
{
    return setAsideBy(
        room, files, [&files](size_t i) { return files[i].asideLine; }, everyDisc, alreadyAside, digits);
}

SetAside setAside(const DiscRoom& room, const DiscRoom::Files& files,
                  const std::vector<qint64>& asideLines, qint64 everyDisc, qint64 alreadyAside, int digits)
{
    return setAsideBy(
        room, files, [&asideLines](size_t i) { return asideLines[i]; }, everyDisc, alreadyAside, digits);
}

} // namespace discplan
