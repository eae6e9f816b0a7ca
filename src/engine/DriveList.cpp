/*
 * Holds a drive listing of very many files in compact form and shows it, or a chosen part of it,
 * to Qt views. Files are appended one by one into fixed-size chunks, with folders and devices kept
 * in side tables that rows refer to by index; views see new rows only once publish() announces
 * them. The second model keeps just row numbers into the first, plus a suffix index, and fetches
 * each cell from it on demand, so the source list must outlive those references. A matcher run
 * over the list yields such row numbers, grouped by file extension.
 */
#include "engine/DriveList.h"

#include "base/LetterCase.h"

#include <QElapsedTimer>
#include <QHash>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace listdate {

// Date 0 stands for no date and gives empty text; 5 March 2011 gives "05/03/2011", and plain()
// gives "5/3/2011".
QString padded(PackedDate p)
{
    if (p == 0)
        return QString();
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", day(p), month(p), year(p));
    return QString::fromLatin1(buf);
}

QString plain(PackedDate p)
{
    if (p == 0)
        return QString();
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d/%d/%d", day(p), month(p), year(p));
    return QString::fromLatin1(buf);
}

// Reads day/month/year and returns 0 for whatever is not a real calendar date. "29/02/2012" is
// accepted, "29/02/2011" is not; a two-digit year is taken literally, so "11" means year 11.
PackedDate parse(QStringView text)
{
    const QStringView t = text.trimmed();
    int parts[3] = {0, 0, 0};
    int n = 0;
    int digits = 0;
    for (QChar c : t) {
        if (c.isDigit()) {
            // At most four digits a part, which also keeps the sums far from overflow.
            if (n >= 3 || digits >= 4)
                return 0;
            parts[n] = parts[n] * 10 + c.digitValue();
            ++digits;
        } else if (c == QLatin1Char('/')) {
            // An empty part ("1//2011") or a third slash ends the parse; n is the index of the
            // part being filled.
            if (digits == 0 || ++n >= 3)
                return 0;
            digits = 0;
        } else {
            return 0;
        }
    }
    if (n != 2 || digits == 0)
        return 0;
    const int d = parts[0], m = parts[1], y = parts[2];
    if (y < 1 || m < 1 || m > 12 || d < 1)
        return 0;
    static const int len[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // February gains its 29th day only in a leap year: 2000 passes the 400 rule, 1900 fails the
    // 100 rule.
    if (d > len[m - 1] + (m == 2 && leap ? 1 : 0))
        return 0;
    return pack(y, m, d);
}

} // namespace listdate

// ---------------------------------------------------------------- DriveList

DriveList::DriveList(bool hasCreatedColumn, QObject* parent)
    : QAbstractTableModel(parent)
    , m_hasCreated(hasCreatedColumn)
{
}

DriveList::~DriveList() = default;

void DriveList::FreeChunk::operator()(void* p) const
{
    std::free(p);
}

// Both kinds of memory end in FreeChunk, which calls std::free, so the large-page allocator must
// return memory that std::free accepts.
void* DriveList::chunkMemory(std::size_t bytes, bool large)
{
    if (large)
        return platform::allocateLargePages(bytes);
    void* p = std::malloc(bytes);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void DriveList::clear()
{
    beginResetModel();
    m_rows.clear();
    m_names.clear();
    // Marking the name chunk as full makes the next append allocate one, as none is left.
    m_nameUsed = kNameChunk;
    m_folders.clear();
    // Entry 0 stays in the table as the fallback for rows without a known device, and append()
    // counts on the table never being empty.
    m_devices = {0};
    m_unreadable.clear();
    m_unreadableFiles.clear();
    m_setAside.clear();
    m_driveFolders.clear();
    m_moved.clear();
    m_listedAt = QDateTime();
    m_count = 0;
    m_published = 0;
    endResetModel();
}

void DriveList::addUnreadableFolder(const QString& driveFormFolder, const QString& reason, bool cut)
{
    m_unreadable.push_back({driveFormFolder, reason, cut});
}

// Keeps one entry per drive: a second report for the same drive replaces the first.
void DriveList::addDriveFolder(const QString& drive, const platform::DriveFolderSeen& seen)
{
    for (DriveFolder& f : m_driveFolders) {
        if (f.drive == drive) {
            f.seen = seen;
            return;
        }
    }
    m_driveFolders.push_back({drive, seen});
}

void DriveList::addUnreadableFile(const QString& driveFormFolder, const QString& name, const QString& reason)
{
    m_unreadableFiles.push_back({driveFormFolder, name, reason});
}

void DriveList::addSetAside(const QString& driveFormFolder, const QString& shownName, bool isFolder)
{
    m_setAside.push_back({driveFormFolder, shownName, isFolder});
}

// The returned index is what append() expects as its folder. Equal paths are not merged, so a
// caller should add a folder once and reuse its index.
quint32 DriveList::addFolder(const QString& driveFormFolder)
{
    m_folders.push_back(driveFormFolder);
    return quint32(m_folders.size() - 1);
}

// Stores one file without telling the views; publish() does that. The count goes up last, so an
// allocation that throws leaves no half-filled row behind.
void DriveList::append(QStringView name, qint64 size, quint32 folder, PackedDate modified, PackedDate created,
                       const platform::FileIdentity& id, std::optional<quint64> writtenAt, const FileChange& change)
{
    // Few devices: the last one met, else a look through them.
    qsizetype device = m_devices.size() - 1;
    if (m_devices.at(device) != id.device) {
        device = m_devices.indexOf(id.device);
        // The limit keeps each index within the 16 bits a row has for it. With the table full,
        // device stays -1.
        if (device < 0 && m_devices.size() < 0xffff) {
            device = m_devices.size();
            m_devices.push_back(id.device);
        }
    }
    const qint64 len = name.size();
    // A name never straddles two chunks: if it does not fit, the rest of the current chunk is left
    // unused. Only the second and later chunks ask for large pages.
    if (m_nameUsed + len > kNameChunk) {
        m_names.emplace_back(static_cast<char16_t*>(
            chunkMemory(size_t(kNameChunk) * sizeof(char16_t), !m_names.empty())));
        m_nameUsed = 0;
    }
    char16_t* dst = m_names.back().get() + m_nameUsed;
    std::memcpy(dst, name.utf16(), size_t(len) * sizeof(char16_t));
    // The chunk number goes in the high bits and the offset in the low kNameChunkBits; name()
    // takes them apart again, which needs kNameChunk to be that power of two.
    const quint32 ref = quint32((qint64(m_names.size() - 1) << kNameChunkBits) | m_nameUsed);
    m_nameUsed += len;

    // Row kRowChunk - 1 is the last of chunk 0 and row kRowChunk the first of chunk 1. Existing
    // rows do not move when a chunk is added.
    const size_t chunk = size_t(m_count / kRowChunk);
    if (chunk >= m_rows.size())
        m_rows.emplace_back(static_cast<Row*>(chunkMemory(size_t(kRowChunk) * sizeof(Row), !m_rows.empty())));
    Row& r = m_rows[chunk][size_t(m_count % kRowChunk)];
    r.size = size;
    r.nameRef = ref;
    r.folder = folder;
    r.modified = modified;
    r.created = created;
    r.nameLen = quint16(len);
    // An inode means nothing without its device, so both fall back to 0 together.
    r.inode = device < 0 ? 0 : id.inode;
    r.writtenAt = writtenAt.value_or(0);
    // Tells a real written time of 0 from one that is not known.
    r.writtenKnown = writtenAt.has_value();
    r.changedAt = change.latest;
    // The latest of the three days; this relies on packed dates comparing in calendar order.
    r.changedDay = std::max({modified, created, change.latestDay});
    r.device = quint16(device < 0 ? 0 : device);
    ++m_count;
}

void DriveList::publish()
{
    if (m_published == m_count)
        return;
    // Qt wants the last row inclusive: with 100 rows published and 250 held, rows 100 to 249 are
    // announced. An equal count has to return earlier, or the range would run backwards.
    beginInsertRows(QModelIndex(), int(m_published), int(m_count - 1));
    m_published = m_count;
    endInsertRows();
}

// The view points into the name chunk and is valid until clear() or destruction; later appends do
// not disturb it.
QStringView DriveList::name(qint64 row) const
{
    const Row& r = at(row);
    const char16_t* base = m_names[r.nameRef >> kNameChunkBits].get() + (r.nameRef & (kNameChunk - 1));
    return QStringView(base, r.nameLen);
}

QString DriveList::dateText(qint64 row) const
{
    return listdate::padded(at(row).modified);
}

// Does not check the row, and also works for rows not yet published. The created date is shown
// only in the plain style.
QString DriveList::cellText(qint64 row, int column) const
{
    switch (column) {
    case File:
        return name(row).toString();
    case Size:
        return QString::number(size(row));
    case DirectoryPath:
        return folder(row);
    case Date:
        return m_dateStyle == DateStyle::Plain ? listdate::plain(modified(row)) : listdate::padded(modified(row));
    case Created:
        return m_dateStyle == DateStyle::Plain ? listdate::plain(created(row)) : QString();
    default:
        return QString();
    }
}

// An estimate: chunks count in full even when partly filled, and the lists of unreadable and
// set-aside items are left out.
qint64 DriveList::bytesUsed() const
{
    qint64 b = qint64(m_rows.size()) * kRowChunk * qint64(sizeof(Row));
    b += qint64(m_names.size()) * kNameChunk * 2;
    for (const QString& f : m_folders)
        b += qint64(sizeof(QString)) + 32 + f.size() * 2;
    return b;
}

int DriveList::rowCount(const QModelIndex& parent) const
{
    // Only published rows count; a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_published);
}

int DriveList::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : (m_hasCreated ? 6 : 5);
}

QVariant DriveList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_published || role != Qt::DisplayRole)
        return QVariant();
    return cellText(index.row(), index.column());
}

QVariant DriveList::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char* const names[] = {"File", "Size", "Directory Path", "Date", "drive", "Created"};
    // Without the Created column columnCount() is 5, so the last heading is out of reach.
    if (section < 0 || section >= columnCount())
        return QVariant();
    return QString::fromLatin1(names[section]);
}

// ---------------------------------------------------------------- FileRefList

FileRefList::FileRefList(const DriveList* source, QVector<ColumnSpec> columns, QObject* parent)
    : QAbstractTableModel(parent)
    , m_source(source)
    , m_columns(std::move(columns))
{
}

void FileRefList::clear()
{
    beginResetModel();
    m_refs.clear();
    m_refs.shrink_to_fit();
    // Index 0 is the empty suffix, for references that carry none.
    m_suffixes = QStringList{QString()};
    m_published = 0;
    endResetModel();
}

void FileRefList::append(quint32 driveRow, quint32 suffix)
{
    m_refs.push_back({driveRow, suffix});
}

void FileRefList::publish()
{
    const qint64 n = qint64(m_refs.size());
    if (m_published == n)
        return;
    // With fewer references than the views know of, nothing tells which rows went, so the whole
    // model is reset. An equal count is taken as no change.
    if (n < m_published) {
        beginResetModel();
        m_published = n;
        endResetModel();
        return;
    }
    beginInsertRows(QModelIndex(), int(m_published), int(n - 1));
    m_published = n;
    endInsertRows();
}

quint32 FileRefList::addSuffix(const QString& suffixWithoutDot)
{
    // The search starts past the empty entry. Adding "pdf", "doc", "pdf" to a fresh list returns
    // 1, 2, 1.
    const int i = m_suffixes.indexOf(suffixWithoutDot, 1);
    if (i > 0)
        return quint32(i);
    m_suffixes << suffixWithoutDot;
    return quint32(m_suffixes.size() - 1);
}

// Replaces all references and shows them at once, with no publish() needed. The suffix table is
// kept, so the suffix indexes in refs must come from addSuffix() on this list.
void FileRefList::setRefs(Refs refs)
{
    beginResetModel();
    m_refs = std::move(refs);
    m_published = qint64(m_refs.size());
    endResetModel();
}

// Pads with zeros to 11 characters, "1234" becoming "00000001234", so that sizes of up to 11
// digits sort as text in numeric order.
QString FileRefList::sizeString(const QString& sizeText)
{
    return (QStringLiteral("00000000000") + sizeText).right(11);
}

QString FileRefList::cellText(qint64 i, int column) const
{
    if (column < 0 || column >= m_columns.size())
        return QString();
    const Ref& r = m_refs[size_t(i)];
    switch (m_columns[column].cell) {
    case Cell::File:
        return m_source->name(r.row).toString();
    case Cell::Size:
        return QString::number(m_source->size(r.row));
    case Cell::DirectoryPath:
        return m_source->folder(r.row);
    case Cell::Suffix:
        return m_suffixes.value(int(r.suffix));
    case Cell::Date:
        return m_source->cellText(r.row, DriveList::Date);
    case Cell::SizeString:
        return sizeString(QString::number(m_source->size(r.row)));
    case Cell::Created:
        return m_source->cellText(r.row, DriveList::Created);
    case Cell::Empty:
        break;
    case Cell::FullPath:
        // No separator is added, so the folder text has to end with one.
        return m_source->folder(r.row) + m_source->name(r.row).toString();
    }
    return QString();
}

int FileRefList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_published);
}

int FileRefList::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_columns.size();
}

QVariant FileRefList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_published || role != Qt::DisplayRole)
        return QVariant();
    return cellText(index.row(), index.column());
}

QVariant FileRefList::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section < 0 || section >= m_columns.size())
        return QVariant();
    return m_columns[section].header;
}

// Fills one vector per extension text, holding the matching list rows in ascending order; unticked
// or empty texts keep an empty vector. Returns false when keepGoing stops it, leaving the matches
// found so far.
bool matchExtensions(const DriveList& list, const QVector<QString>& extText, const QVector<bool>& ticked,
                     QVector<std::vector<quint32>>* matches, const std::function<bool()>& keepGoing)
{
    const int rows = int(extText.size());
    *matches = QVector<std::vector<quint32>>(rows);
    // Texts that fold alike share a key, and each of their rows receives the match.
    QHash<QString, QVector<int>> byEnding; // folded text -> ticked rows
    QVector<int> undotted;                 // ticked texts not starting with "."
    for (int i = 0; i < rows; ++i) {
        if (!ticked.value(i) || extText[i].isEmpty())
            continue;
        if (extText[i].startsWith(QLatin1Char('.')))
            byEnding[lettercase::folded(extText[i])].push_back(i);
        else
            undotted.push_back(i);
    }
    if (byEnding.isEmpty() && undotted.isEmpty())
        return true;
    QElapsedTimer yieldClock;
    yieldClock.start();
    // Taken once, so rows appended while keepGoing runs are not searched. The callback must not
    // clear the list, since the loop goes on reading it.
    const qint64 n = list.count();
    for (qint64 r = 0; r < n; ++r) {
        const QStringView name = list.name(r);
        qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // Each ending from a "." is cut from the name itself and then folded
        // (the case-changed whole name may be longer than the name, so its
        // positions are not the name's).
        while (dot >= 0 && !byEnding.isEmpty()) {
            // For "a.tar.gz" this looks up ".gz" and then ".tar.gz", so texts with several dots
            // match too, at the cost of one hash lookup per dot rather than one comparison per
            // text.
            auto hit = byEnding.constFind(lettercase::folded(name.sliced(dot)));
            if (hit != byEnding.constEnd()) {
                for (int i : *hit)
                    (*matches)[i].push_back(quint32(r));
            }
            // A dot at position 0 must end the loop here: lastIndexOf takes -1 as "from the end"
            // and would find the same dots again without end.
            dot = dot == 0 ? -1 : name.lastIndexOf(QLatin1Char('.'), dot - 1);
        }
        for (int i : undotted) {
            if (lettercase::hasExtension(name, extText[i]))
                (*matches)[i].push_back(quint32(r));
        }
        // The clock is read only every 256 rows, and keepGoing is called only if more than 20 ms
        // have passed, so a short search may never call it.
        if ((r & 255) == 0 && yieldClock.elapsed() > 20) {
            if (!keepGoing())
                return false;
            yieldClock.restart();
        }
    }
    return true;
}
