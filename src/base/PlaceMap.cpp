/*
 * Turns a record's extension, drive folder and name into a place on the disc, and keeps a tree of
 * what already lies there. layoutOf() decides the shape once, from the texts alone; PlaceMap then
 * works on that Layout without judging the names again. Nodes are made both for reservations and
 * for real entries, so a node that exists may still have the entry None. Reservations come first,
 * for the whole list; then each record goes through ask() and take(), or errorsFree() and
 * takeErrors(). The two questions change nothing, and the two takes overwrite the file's entry
 * without looking.
 */
#include "base/PlaceMap.h"

#include "base/ListFile.h"

namespace placerule {

const QString kErrorsFolder = QStringLiteral("Errors");
const QString kEncipheredEnding = QStringLiteral(".dec");

// ---------------------------------------------------------------- the layout

QString sessionFolderName(int sessionsBefore)
{
    return QStringLiteral("Session") + QString::number(sessionsBefore);
}

std::optional<int> sessionFolderNumber(QStringView name)
{
    static constexpr QStringView kStem = u"Session";
    // A disc holds at most a few hundred sessions: nine digits at most.
    if (!name.startsWith(kStem) || name.size() == kStem.size() || name.size() > kStem.size() + 9)
        return std::nullopt;
    // Nine digits give at most 999,999,999, which an int holds, so the sum below cannot overflow.
    // "Session12" gives 1, then 1 * 10 + 2 = 12.
    int n = 0;
    for (const QChar c : name.sliced(kStem.size())) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        n = n * 10 + (c.unicode() - u'0');
    }
    // As QString::number writes it: no leading zero, and at least one session.
    if (name.at(kStem.size()) == u'0')
        return std::nullopt;
    return n;
}

bool isExtensionFolderChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'.' || c == u'_' || c == u'+' || c == u'~' || c == u'-';
}

bool isExtensionFolderName(QStringView name)
{
    // "." alone and ".." anywhere are refused although each character would pass the loop:
    // "tar.gz" is a folder name, "a..b" is not.
    if (name.isEmpty() || name == u"." || name.contains(u".."))
        return false;
    for (const QChar c : name) {
        if (!isExtensionFolderChar(c))
            return false;
    }
    return true;
}

bool isFolderLevelName(QStringView name)
{
    // One UTF-16 unit becomes at most three bytes of UTF-8 (a surrogate pair takes four for its
    // two units), so a name of up to 85 units fits in 255 bytes without being converted.
    if (!listfile::isListableName(name))
        return false;
    // Most names are short: no need to count their bytes.
    if (name.size() * 3 <= listfile::kLongestDiscName)
        return true;
    return name.toUtf8().size() <= listfile::kLongestDiscName;
}

FolderShape folderShape(QStringView driveFolder)
{
    // The first two characters are dropped unread, whatever they are. "C:\" leaves "\", which both
    // starts and ends with the separator and is the drive's root; "\\server\share\" leaves
    // "server\share\", which has no separator in front and is Outside.
    const QStringView rel = driveFolder.size() >= 2 ? driveFolder.sliced(2) : QStringView();
    if (!rel.startsWith(u'\\') || !rel.endsWith(u'\\'))
        return FolderShape::Outside;
    return rel.size() == 1 ? FolderShape::DriveRoot : FolderShape::Levels;
}

QVarLengthArray<QStringView, 8> folderLevels(QStringView driveFolder)
{
    QVarLengthArray<QStringView, 8> levels;
    if (folderShape(driveFolder) != FolderShape::Levels)
        return levels;
    // "C:\Docs\Work\": the names between the separators after the drive.
    qsizetype start = 3;
    // Each separator closes the name before it, and Levels folders end with one, so the last name
    // is not lost. In "C:\Docs\Work\" the separator at 7 gives the four characters from 3, "Docs",
    // and the one at 12 gives the four from 8, "Work". The views point into driveFolder.
    for (qsizetype i = start; i < driveFolder.size(); ++i) {
        if (driveFolder.at(i) == u'\\') {
            levels.append(driveFolder.sliced(start, i - start));
            start = i + 1;
        }
    }
    return levels;
}

QString Layout::leaf() const
{
    return enciphered ? name.toString() + kEncipheredEnding : name.toString();
}

QString pathBelowSession(QStringView suffix, QStringView foldersBelowDrive, QStringView name, bool enciphered)
{
    QString rel;
    rel.reserve(suffix.size() + foldersBelowDrive.size() + name.size() + 6);
    rel += suffix;
    rel += QLatin1Char('/');
    // The folders end with "\", so their last separator becomes the "/" before the name; with no
    // folders, the one after the suffix serves.
    for (QChar c : foldersBelowDrive)
        rel += c == u'\\' ? QLatin1Char('/') : c;
    rel += name;
    if (enciphered)
        rel += kEncipheredEnding;
    return rel;
}

QString Layout::relativePath() const
{
    if (shape != Shape::Own)
        return QString();
    return pathBelowSession(suffix, levels.isEmpty() ? QStringView() : folder.sliced(3), name, enciphered);
}

Layout layoutOf(QStringView suffix, QStringView driveFolder, QStringView name, bool enciphered)
{
    // The shape starts as Nowhere, so the early return below needs to set nothing.
    Layout l;
    l.suffix = suffix;
    l.folder = driveFolder;
    l.name = name;
    l.enciphered = enciphered;
    // Neither a folder of its own nor an Errors folder can be made for a
    // file of an extension that is no folder name.
    if (!isExtensionFolderName(suffix) || !listfile::isListableName(name))
        return l;
    switch (folderShape(driveFolder)) {
    case FolderShape::Outside:
        l.shape = Layout::Shape::ErrorsOnly;
        return l;
    case FolderShape::DriveRoot:
        l.shape = Layout::Shape::Own;
        return l;
    case FolderShape::Levels:
        break;
    }
    // Levels are added until the first one the disc cannot hold. An ErrorsOnly layout may
    // therefore carry only some of its folders, and its levels are not a path to use.
    for (QStringView level : folderLevels(driveFolder)) {
        if (!isFolderLevelName(level)) {
            l.shape = Layout::Shape::ErrorsOnly;
            return l;
        }
        l.levels.append(level);
    }
    l.shape = Layout::Shape::Own;
    return l;
}

// ---------------------------------------------------------------- the tree

PlaceMap::PlaceMap()
{
    // Node 0 is the root: the walks start from it, and the disc's top names have it as parent.
    m_nodes.emplace_back();
    m_nodes.front().entry = Entry::Folder;
}

quint32 PlaceMap::hashOf(quint32 parent, QStringView name)
{
    // The upper half is folded into the 32 bits a slot keeps. The cast to quint64 keeps the shift
    // defined where size_t has only 32 bits.
    const size_t h = qHashMulti(0, parent, name);
    return quint32(h ^ (quint64(h) >> 32));
}

QStringView PlaceMap::nameOf(quint32 n) const
{
    // The view points into the arena, which make() may move when it adds a name: use it at once
    // and do not keep it across a make().
    return QStringView(m_names.data() + m_nodes[n].nameAt, qsizetype(m_nodes[n].nameLength));
}

quint32 PlaceMap::find(quint32 parent, QStringView name) const
{
    if (m_slots.empty())
        return kNone;
    const quint32 hash = hashOf(parent, name);
    const size_t mask = m_slots.size() - 1;
    // Linear probing: the walk ends because make() leaves at least half the slots free, and
    // entries are never removed, so a free slot proves the name is absent. The mask works because
    // the table's size is a power of two, 64 and then doubled.
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& s = m_slots[i];
        if (s.node == kNone)
            return kNone;
        if (s.hash == hash && m_nodes[s.node].parent == parent && nameOf(s.node) == name)
            return s.node;
    }
}

quint32 PlaceMap::make(quint32 parent, QStringView name)
{
    // At most half the table in use.
    if (2 * (m_nodes.size() + 1) >= m_slots.size()) {
        // After the swap, `old` holds the previous slots and m_slots the larger empty table. The
        // first call makes 64 slots; with 31 nodes, 2 * 32 reaches 64 and the table grows to 128.
        std::vector<Slot> old(std::max<size_t>(64, 2 * m_slots.size()));
        old.swap(m_slots);
        const size_t mask = m_slots.size() - 1;
        for (const Slot& s : old) {
            if (s.node == kNone)
                continue;
            // The kept hash is enough to place a slot again: the entries are already distinct, so
            // no names are compared.
            size_t i = s.hash & mask;
            while (m_slots[i].node != kNone)
                i = (i + 1) & mask;
            m_slots[i] = s;
        }
    }
    // One walk: the entry, or the free slot it goes into.
    const quint32 hash = hashOf(parent, name);
    const size_t mask = m_slots.size() - 1;
    size_t i = hash & mask;
    for (;; i = (i + 1) & mask) {
        const Slot& s = m_slots[i];
        if (s.node == kNone)
            break;
        if (s.hash == hash && m_nodes[s.node].parent == parent && nameOf(s.node) == name)
            return s.node;
    }
    const quint32 n = quint32(m_nodes.size());
    Node node;
    node.parent = parent;
    node.nameAt = quint32(m_names.size());
    node.nameLength = quint32(name.size());
    m_names.insert(m_names.end(), name.utf16(), name.utf16() + name.size());
    // This may move the nodes, so a Node reference does not survive a make(); callers keep the
    // number instead.
    m_nodes.push_back(node);
    m_slots[i] = Slot{hash, n};
    return n;
}

bool PlaceMap::isFileLike(quint32 n) const
{
    return m_nodes[n].entry == Entry::File || m_nodes[n].entry == Entry::DiscOwn;
}

quint32 PlaceMap::madeFolderOf(const Layout& l) const
{
    // A folder is a folder for good: the chain kept needs no second look.
    if (m_madeNode != kNone && l.folder == m_madeFolder && l.suffix == m_madeSuffix)
        return m_madeNode;
    return kNone;
}

void PlaceMap::keepMadeFolder(const Layout& l, quint32 node)
{
    // Copies, because the layout holds views of the caller's texts, which may be gone when the
    // next record is compared.
    m_madeSuffix = l.suffix.toString();
    m_madeFolder = l.folder.toString();
    m_madeNode = node;
}

void PlaceMap::keepForDisc(QStringView rootName)
{
    // Replaces whatever the entry was, so the disc's own names must be kept before any record
    // takes its place.
    m_nodes[make(0, rootName)].entry = Entry::DiscOwn;
}

namespace {
// The name a record's file has on the disc, in `buffer` when it is not the
// record's own name.
using LeafBuffer = QVarLengthArray<char16_t, 256>;
QStringView leafOf(const Layout& l, LeafBuffer& buffer)
{
    // The result points either at the record's name or into the buffer, so both must outlive it.
    if (!l.enciphered)
        return l.name;
    buffer.clear();
    buffer.append(l.name.utf16(), l.name.size());
    for (const QChar c : kEncipheredEnding)
        buffer.append(c.unicode());
    return QStringView(buffer.constData(), buffer.size());
}
} // namespace

void PlaceMap::reserve(const Layout& l)
{
    // A file that cannot lie at its own folder only ever goes to
    // \<suffix>\Errors\<its name>: what a record names there is all a
    // reservation keeps.
    if (l.shape != Layout::Shape::Own)
        return;
    LeafBuffer buffer;
    const QStringView leaf = leafOf(l, buffer);
    if (l.levels.isEmpty()) {
        // A file named so at the root of its drive is where the Errors
        // folder goes.
        if (leaf == kErrorsFolder) {
            const quint32 s = make(0, l.suffix);
            m_nodes[s].reserved |= kReservedAsFolder;
            m_nodes[make(s, leaf)].reserved |= kReservedAsFile;
        }
        return;
    }
    if (l.levels.front() != kErrorsFolder)
        return;
    const quint32 s = make(0, l.suffix);
    m_nodes[s].reserved |= kReservedAsFolder;
    const quint32 e = make(s, kErrorsFolder);
    m_nodes[e].reserved |= kReservedAsFolder;
    // An Errors fallback file lies directly in Errors, so one level below it is enough.
    // C:\Errors\a.doc reserves a.doc as a file; C:\Errors\Work\a.doc reserves only Work, as a
    // folder. The flags are or-ed since two records may name one entry both ways.
    if (l.levels.size() == 1)
        m_nodes[make(e, leaf)].reserved |= kReservedAsFile;
    else
        m_nodes[make(e, l.levels.at(1))].reserved |= kReservedAsFolder;
}

PlaceMap::Ask PlaceMap::ask(const Layout& l, Record self) const
{
    Ask a;
    quint32 n = madeFolderOf(l);
    if (n == kNone) {
        // The extension's folder, then each folder of the place: nothing is
        // below a folder not made yet, and nothing where a file is.
        n = 0;
        auto down = [&](QStringView name) {
            n = find(n, name);
            if (n != kNone && isFileLike(n)) {
                a.what = Ask::FileOnTheWay;
                a.owner = m_nodes[n].owner;
            }
            return n != kNone && a.what == Ask::Free;
        };
        if (!down(l.suffix))
            return a;
        for (QStringView level : l.levels) {
            if (!down(level))
                return a;
        }
    }
    LeafBuffer buffer;
    const quint32 leaf = find(n, leafOf(l, buffer));
    if (leaf == kNone)
        return a;
    const Node& at = m_nodes[leaf];
    switch (at.entry) {
    case Entry::None:
        break;
    case Entry::File:
        // A record that finds its own file there is still told Free, so asking again after take()
        // gives the same answer.
        if (at.owner != self) {
            a.what = Ask::Taken;
            a.owner = at.owner;
        }
        break;
    case Entry::Folder:
    case Entry::DiscOwn:
        a.what = Ask::FolderThere;
        break;
    }
    return a;
}

void PlaceMap::take(const Layout& l, Record self)
{
    quint32 n = madeFolderOf(l);
    if (n == kNone) {
        n = make(0, l.suffix);
        if (m_nodes[n].entry == Entry::None)
            m_nodes[n].entry = Entry::Folder;
        for (QStringView level : l.levels) {
            n = make(n, level);
            // Only an empty entry is made a folder, so one that is already there stays as it is.
            // The file's entry below is overwritten in any case, which is why ask() must have said
            // Free.
            if (m_nodes[n].entry == Entry::None)
                m_nodes[n].entry = Entry::Folder;
        }
        keepMadeFolder(l, n);
    }
    LeafBuffer buffer;
    Node& leaf = m_nodes[make(n, leafOf(l, buffer))];
    leaf.entry = Entry::File;
    leaf.owner = self;
}

bool PlaceMap::errorsFree(const Layout& l, Record self) const
{
    if (l.shape == Layout::Shape::Nowhere)
        return false;
    // The extension's folder and its Errors folder: folders, or free.
    auto folderOk = [this](quint32 n) {
        // An entry some record reserves as a file is refused even while it is empty: a later
        // C:\Errors of this extension would need that very name.
        const Node& f = m_nodes[n];
        return f.entry != Entry::File && f.entry != Entry::DiscOwn && !(f.reserved & kReservedAsFile);
    };
    const quint32 s = find(0, l.suffix);
    if (s == kNone)
        return true;
    if (!folderOk(s))
        return false;
    const quint32 e = find(s, kErrorsFolder);
    if (e == kNone)
        return true;
    if (!folderOk(e))
        return false;
    LeafBuffer buffer;
    const quint32 leaf = find(e, leafOf(l, buffer));
    if (leaf == kNone)
        return true;
    const Node& at = m_nodes[leaf];
    // Tested before the reservations, so a file this record already has there still counts as its
    // own even when the name is reserved.
    if (at.entry == Entry::File && at.owner == self)
        return true;
    // A record's own place, or a file already there.
    return at.entry == Entry::None && at.reserved == 0;
}

void PlaceMap::takeErrors(const Layout& l, Record self)
{
    const quint32 s = make(0, l.suffix);
    if (m_nodes[s].entry == Entry::None)
        m_nodes[s].entry = Entry::Folder;
    const quint32 e = make(s, kErrorsFolder);
    if (m_nodes[e].entry == Entry::None)
        m_nodes[e].entry = Entry::Folder;
    LeafBuffer buffer;
    Node& leaf = m_nodes[make(e, leafOf(l, buffer))];
    leaf.entry = Entry::File;
    leaf.owner = self;
}

PlaceMap::Entry PlaceMap::entryAt(const QStringList& path, Record* owner) const
{
    quint32 n = 0;
    for (const QString& name : path) {
        n = find(n, name);
        if (n == kNone)
            return Entry::None;
    }
    // The owner is written only when the whole path is in the tree; otherwise the caller's value
    // stays. An empty path gives the root, a Folder, and a name that is only reserved gives None.
    if (owner)
        *owner = m_nodes[n].owner;
    return m_nodes[n].entry;
}

} // namespace placerule
