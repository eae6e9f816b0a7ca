#pragma once

#include "engine/LargeTable.h"
#include "platform/LargePages.h"
#include "platform/ListedFile.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

// A local calendar date packed as year * 10000 + month * 100 + day; 0 stands
// for "unknown" and shows as an empty cell.
using PackedDate = quint32;

namespace listdate {
inline PackedDate pack(int y, int m, int d) { return PackedDate(y * 10000 + m * 100 + d); }
inline int year(PackedDate p) { return int(p / 10000); }
inline int month(PackedDate p) { return int(p / 100 % 100); }
inline int day(PackedDate p) { return int(p % 100); }
// "DD/MM/YYYY"; empty for 0.
QString padded(PackedDate p);
// "D/M/YYYY" without leading zeros; empty for 0.
QString plain(PackedDate p);
// Reads "D/M/YYYY" or "DD/MM/YYYY" (day first); 0 when it is no valid date.
PackedDate parse(QStringView text);
} // namespace listdate

// What a file's times say of its last change, as the incremental's change
// test reads them (engine::ChangeReference): the latest of its times (its
// birth, its last write and its status change, which every write, rename
// and link moves and no user sets back) as an instant, and the latest of the
// local days they fall on. A file known by its days alone has no instant
// (kNever).
struct FileChange {
    static constexpr qint64 kNever = std::numeric_limits<qint64>::min();
    qint64 latest = kNever; // seconds since 1970 (UTC)
    PackedDate latestDay = 0;
};

// The scanner's file list of a listing window (`DRIVELIST`): every file a
// scan listed, with the columns "File", "Size", "Directory Path", "Date",
// "drive" and, on most windows, "Created".
//
// It is a compact table, not a widget: the names live in one shared UTF-16
// store, every folder once in a folder table, and a row is a few numbers
// (about 48 bytes plus its name), so a scan of hundreds of thousands of
// files stays small. Rows are appended in chunks that never move, so growth
// never copies the table. Views see new rows when publish() is called (the
// scanner does so whenever it lets window events run).
class DriveList : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { File = 0, Size = 1, DirectoryPath = 2, Date = 3, Drive = 4, Created = 5 };
    // How "Date" and "Created" read: the full-backup form "DD/MM/YYYY", or
    // the incremental form "D/M/YYYY" with "Created" filled as well.
    enum class DateStyle { Padded, Plain };

    explicit DriveList(bool hasCreatedColumn = true, QObject* parent = nullptr);
    ~DriveList() override;

    void setDateStyle(DateStyle s) { m_dateStyle = s; }
    DateStyle dateStyle() const { return m_dateStyle; }
    bool hasCreatedColumn() const { return m_hasCreated; }

    // ---- Filling ----
    void clear();
    // A folder (drive form with trailing "\"); returns its id for append().
    quint32 addFolder(const QString& driveFormFolder);
    // Appends a row (id: the file the scan saw; writtenAt: when it was last
    // written, platform::writtenAt, if known; change: what its times say of
    // its last change, of which its two days are part); views see it after
    // publish().
    void append(QStringView name, qint64 size, quint32 folder, PackedDate modified, PackedDate created,
                const platform::FileIdentity& id = {}, std::optional<quint64> writtenAt = std::nullopt,
                const FileChange& change = {});
    // Makes every row appended so far visible to views.
    void publish();
    // A folder the scan could not read (drive form with trailing "\") and
    // why: nothing below it is listed, and the backup must say so. A folder
    // whose reading failed part-way (cut) had the entries read so far
    // listed.
    struct UnreadableFolder {
        QString folder;
        QString reason;
        bool cut = false;
    };
    void addUnreadableFolder(const QString& driveFormFolder, const QString& reason, bool cut = false);
    const QVector<UnreadableFolder>& unreadableFolders() const { return m_unreadable; }
    // A file the scan found by its name but could not look at (its folder
    // may be read but not searched) and why: it is not listed, and the
    // backup must say so.
    struct UnreadableFile {
        QString folder; // drive form with trailing "\"
        QString name;
        QString reason;
    };
    void addUnreadableFile(const QString& driveFormFolder, const QString& name, const QString& reason);
    const QVector<UnreadableFile>& unreadableFiles() const { return m_unreadableFiles; }
    // A file, or a folder, the scan set aside because its name cannot stand
    // in a list: nothing of it is listed, and the backup must say so.
    struct SetAsideName {
        QString folder; // the folder it lies in (drive form with trailing "\")
        QString shown;  // its name as shown (listfile::shownName); a folder's ends with "\"
        bool isFolder = false;
    };
    void addSetAside(const QString& driveFormFolder, const QString& shownName, bool isFolder);
    const QVector<SetAsideName>& setAsideNames() const { return m_setAside; }
    // A folder the incremental's scan found moved, renamed or changed since
    // the full set by its own times (its status changed since; drive form
    // with trailing "\"), judged so for want of the full set's record: the
    // files below it were taken whatever their dates, and the run names it
    // (a folder below it is taken with it, not named again).
    void addMovedFolder(const QString& driveFormFolder) { m_moved.push_back(driveFormFolder); }
    const QStringList& movedFolders() const { return m_moved; }
    // The folder of a drive ("C:") the scan walked, as it found it: the
    // burns of the set open it only as such (platform::openDriveFolder).
    struct DriveFolder {
        QString drive;
        platform::DriveFolderSeen seen;
    };
    void addDriveFolder(const QString& drive, const platform::DriveFolderSeen& seen);
    const QVector<DriveFolder>& driveFolders() const { return m_driveFolders; }
    // When the listing began (the program's clock): the moment of a set
    // made of it. Invalid before a scan.
    void setListedAt(const QDateTime& t) { m_listedAt = t; }
    const QDateTime& listedAt() const { return m_listedAt; }

    // ---- Reading ----
    qint64 count() const { return m_count; }
    QStringView name(qint64 row) const;
    // For a walk over `rows` that lie far apart in the table (the files of
    // one extension), before it takes rows[k]: asks for the record of the
    // row kAhead entries on and for the name of the one half as far (whose
    // record, asked for before, says where the name lies), so the walk's
    // waits for memory overlap instead of coming one after another. rowOf
    // gives an entry's row.
    template <class Rows, class RowOf>
    void fetchAhead(const Rows& rows, size_t k, RowOf rowOf) const
    {
        if (k + kAhead < rows.size())
            prefetch(rowOf(rows[k + kAhead]));
        if (k + kAhead / 2 < rows.size())
            prefetchName(rowOf(rows[k + kAhead / 2]));
    }
    void fetchAhead(const std::vector<quint32>& rows, size_t k) const
    {
        fetchAhead(rows, k, [](quint32 r) { return r; });
    }
    qint64 size(qint64 row) const { return at(row).size; }
    quint32 folderId(qint64 row) const { return at(row).folder; }
    const QString& folder(qint64 row) const { return m_folders[at(row).folder]; }
    const QString& folderById(quint32 id) const { return m_folders[id]; }
    PackedDate modified(qint64 row) const { return at(row).modified; }
    PackedDate created(qint64 row) const { return at(row).created; }
    FileChange change(qint64 row) const
    {
        const Row& r = at(row);
        return {r.changedAt, r.changedDay};
    }
    // The file the scan saw (device and inode), for the burn to tell it
    // from one put in its place since.
    platform::FileIdentity identity(qint64 row) const
    {
        const Row& r = at(row);
        return {m_devices.value(r.device), r.inode};
    }
    // When the scan saw the file last written (platform::writtenAt; none:
    // not known): whether it changed since is judged by this instant,
    // whatever the time zone of the start that checks it.
    std::optional<quint64> writtenAt(qint64 row) const
    {
        const Row& r = at(row);
        return r.writtenKnown ? std::optional<quint64>(r.writtenAt) : std::nullopt;
    }
    // The cells as the list shows them.
    QString cellText(qint64 row, int column) const;
    // "Date" as the full-backup lists carry it ("DD/MM/YYYY").
    QString dateText(qint64 row) const;

    // Bytes held by the table (rows, names and folders), for measurements.
    qint64 bytesUsed() const;

    // ---- QAbstractTableModel ----
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Row {
        qint64 size;
        quint64 inode;
        quint64 writtenAt;
        qint64 changedAt; // FileChange::latest
        quint32 nameRef;  // chunk << kNameChunkBits | offset
        quint32 folder;
        PackedDate modified;
        PackedDate created;
        // FileChange::latestDay; a date needs 27 bits.
        PackedDate changedDay : 31;
        PackedDate writtenKnown : 1;
        quint16 nameLen;
        quint16 device; // index into m_devices
    };
    // A chunk of rows and one of names each fill a large page: the rows of
    // one extension, read one after another over the whole table, wait for
    // a page's address once in a few thousand rows, not at nearly every one.
    static_assert(std::is_trivially_default_constructible_v<Row> && std::is_trivially_destructible_v<Row>);
    static constexpr qint64 kRowChunk = qint64(platform::kLargePage / sizeof(Row));
    static constexpr int kNameChunkBits = 20;
    static constexpr qint64 kNameChunk = qint64(1) << kNameChunkBits;

    const Row& at(qint64 row) const { return m_rows[size_t(row / kRowChunk)][size_t(row % kRowChunk)]; }

    static constexpr size_t kAhead = 16;
    void prefetch(qint64 row) const
    {
#if defined(__GNUC__)
        __builtin_prefetch(&at(row));
#else
        (void)row;
#endif
    }
    void prefetchName(qint64 row) const
    {
#if defined(__GNUC__)
        const Row& r = at(row);
        __builtin_prefetch(m_names[r.nameRef >> kNameChunkBits].get() + (r.nameRef & (kNameChunk - 1)));
#else
        (void)row;
#endif
    }

    // A chunk's memory: past the table's first chunk in the system's large
    // pages, so a small list stays small (a large page is taken whole once
    // written to).
    struct FreeChunk {
        void operator()(void* p) const;
    };
    template <class T>
    using Chunk = std::unique_ptr<T[], FreeChunk>;
    static void* chunkMemory(std::size_t bytes, bool large);

    bool m_hasCreated;
    DateStyle m_dateStyle = DateStyle::Padded;
    std::vector<Chunk<Row>> m_rows;
    std::vector<Chunk<char16_t>> m_names;
    qint64 m_nameUsed = kNameChunk; // in the last name chunk; full = none yet
    QVector<QString> m_folders;
    QVector<quint64> m_devices{0}; // the devices rows lie on (few); 0 for none known
    QVector<UnreadableFolder> m_unreadable;
    QVector<UnreadableFile> m_unreadableFiles;
    QVector<SetAsideName> m_setAside;
    QVector<DriveFolder> m_driveFolders;
    QStringList m_moved;
    QDateTime m_listedAt;
    qint64 m_count = 0;
    qint64 m_published = 0;
};

// A list that refers to rows of a DriveList: the selection `EXLIST` (with the
// extension each row was selected by), the oversized list `LFDISPLAY` and the
// per-extension list `ListView2`. A row is a DriveList row number and an
// extension number, so a selection costs a few bytes per file.
class FileRefList : public QAbstractTableModel {
    Q_OBJECT
public:
    // What a column shows.
    // FullPath: the folder followed by the name ("C:\Films\clip.avi").
    enum class Cell { File, Size, DirectoryPath, Suffix, Date, SizeString, Empty, FullPath, Created };
    struct ColumnSpec {
        QString header;
        Cell cell;
    };
    struct Ref {
        quint32 row;    // DriveList row
        quint32 suffix; // index into suffixes(); 0 when none
    };
    // The rows of a list of files, in large pages as every table of them.
    using Refs = discplan::LargeTable<Ref>;

    FileRefList(const DriveList* source, QVector<ColumnSpec> columns, QObject* parent = nullptr);

    const DriveList* source() const { return m_source; }
    void clear();
    void append(quint32 driveRow, quint32 suffix = 0);
    void publish();
    // The extension texts (without the dot) the rows refer to; index 0 is "".
    quint32 addSuffix(const QString& suffixWithoutDot);
    const QString& suffixText(quint32 id) const { return m_suffixes[int(id)]; }
    int suffixCount() const { return int(m_suffixes.size()); }

    qint64 count() const { return qint64(m_refs.size()); }
    const Ref& ref(qint64 i) const { return m_refs[size_t(i)]; }
    Refs& refs() { return m_refs; }
    const Refs& refs() const { return m_refs; }
    // Replaces the rows (sorting, grouping); views are reset.
    void setRefs(Refs refs);

    QString cellText(qint64 i, int column) const;
    // "sizestring": the size padded on the left with zeros to 11 characters.
    static QString sizeString(const QString& sizeText);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    const DriveList* m_source;
    QVector<ColumnSpec> m_columns;
    Refs m_refs;
    QStringList m_suffixes{QString()};
    qint64 m_published = 0;
};

// The rows of a DriveList whose names end with each ticked extension text
// without regard to case (lettercase::hasExtension; matches[i] for extension
// row i, in the list's order), every row looked at once: a text starting
// with "." can only match at a "." of the name, so the name's endings from
// each "." are looked up. keepGoing is asked now and then, so the window
// stays responsive; false from it stops the look, and the function returns
// false.
bool matchExtensions(const DriveList& list, const QVector<QString>& extText, const QVector<bool>& ticked,
                     QVector<std::vector<quint32>>* matches, const std::function<bool()>& keepGoing);
