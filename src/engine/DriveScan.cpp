#include "engine/DriveScan.h"

#include "base/ListFile.h"
#include "engine/DiscRoom.h"
#include "engine/ListingRules.h"
#include "platform/Clock.h"
#include "platform/Drives.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace drivescan {

namespace {

// Folder names that exclude every file below them (compared without regard
// to case, as whole names).
const char* const kExcludedNames[] = {
    "system volume restore", "temp", "appdata", "recycler", "cookies", "temporary internet files",
    "$recycle.bin", "default user", "local settings", "common files", "application data",
};

// How a folder below the root is opened: from its parent's open folder, by
// its name, only if a folder stands there (never a link to one, and nothing
// that an open could block on or start).
constexpr int kSubfolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// The root is opened as the drive map names it.
constexpr int kRootFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// The entries of a folder are asked for in batches of this many bytes.
constexpr size_t kBatchBytes = 32768;

// Local calendar dates of file times, cached by quarter hour. A zone's
// offset need not be a whole number of quarter hours (local mean times of
// old: Monrovia's -0:44:30), so a quarter hour may hold a local midnight: a
// quarter whose first and last second fall on one day is cached, any other
// is looked up second by second.
class DateCache {
public:
    DateCache()
    {
        tzset();
        std::fill(std::begin(m_key), std::end(m_key), std::numeric_limits<qint64>::min());
    }
    PackedDate operator()(qint64 t)
    {
        const qint64 bucket = t >= 0 ? t / 900 : (t - 899) / 900;
        const size_t slot = size_t(bucket) & (kSlots - 1);
        if (m_key[slot] == bucket)
            return m_val[slot];
        const PackedDate p = dayOf(t);
        const qint64 first = bucket * 900;
        const PackedDate a = first == t ? p : dayOf(first);
        const PackedDate b = first + 899 == t ? p : dayOf(first + 899);
        if (a == b && a != 0) {
            m_key[slot] = bucket;
            m_val[slot] = a;
        }
        return p;
    }

private:
    static PackedDate dayOf(qint64 t)
    {
        const time_t tt = time_t(t);
        struct tm tmv;
        return localtime_r(&tt, &tmv) ? listdate::pack(tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday) : 0;
    }
    static constexpr size_t kSlots = 1024;
    qint64 m_key[kSlots];
    PackedDate m_val[kSlots];
};

// What stands where a folder was, in words.
QString nowStanding(mode_t mode)
{
    if (S_ISREG(mode))
        return QStringLiteral("it is now a file");
    return QStringLiteral("it is now ") + platform::notPlainFileText(mode);
}

// One walk over one drive root.
class Walk {
public:
    Walk(DriveList& list, const Options& opt, const ListingTest& test, const Surroundings& run, Report& rep,
         QVector<FileEntry>* entries)
        : m_list(list)
        , m_opt(opt)
        , m_test(test)
        , m_run(run)
        , m_rep(rep)
        , m_entries(entries)
        , m_dates(test.dateTexts || test.kind == ListingTest::DateTest)
        , m_record(test.kind == ListingTest::DateTest && test.reference.holdsAgainstTheSet())
        , m_foldersByTimes(test.kind == ListingTest::DateTest && test.reference.judgesFoldersByTheirTimes())
    {
        m_yield.start();
    }

    bool run(const QString& root);

private:
    enum Kind : quint8 { KFile, KFolder, KOther };
    // An entry of a folder as its reading found it.
    struct Item {
        quint32 nameOff; // in Level::names, which ends each name with a NUL
        quint16 nameLen;
        Kind kind;
        bool statOk;
        int lookError; // why an entry that is there could not be looked at (errno), else 0
        quint32 attrs;
        qint64 size;
        qint64 mtime;
        quint32 mtimeNsec;
        qint64 ctime; // creation (birth) time, else status change time
        qint64 statusChanged; // status change time (FileChange::kNever: not known)
        platform::FileIdentity id; // which file the scan saw (a file's)
        // Its place, for the full set's record (when there is one): its key,
        // and whether its name could be read to make one.
        quint64 key;
        bool located;
    };
    // The entries of one folder; one per depth, used again by the next
    // folder at that depth, as is the buffer the system gives them in.
    struct Level {
        QByteArray names;
        std::vector<Item> items;
        std::vector<char> batch;
    };
    // A folder being walked.
    struct OpenFolder {
        int fd;            // open; it opens the subfolders
        QByteArray native; // its native path, with a trailing '/'
        QString drive;     // its drive form, with a trailing "\"
        bool excluded;     // nothing below it is listed
        size_t depth;      // 0 for the root
        // Its files' places, for the full set's record (when there is one).
        platform::listedfiles::FolderKey key;
        // The latest move or rename of it or a folder above it since the
        // full set, judged by their own times (without the set's record).
        FileChange moved;
    };

    // The drive's roots and folders that bound the walk.
    void learnBounds(const platform::DriveMap& map, const QString& letter);
    bool pathTextMatch(const QString& driveFolder) const;

    // Opens the subfolder `name` of the open folder `parent` (a folder and
    // nothing else, reached without a link); -1 once it is counted and named
    // as a folder the scan could not read.
    int enter(const OpenFolder& parent, const char* name, const QByteArray& native, const QString& drive,
               bool excluded);
    // Walks an open folder: its entries first, then each subfolder's tree in
    // turn. Closes the folder.
    void walkFolder(OpenFolder& f);
    // Whether the folder is already open further up the path (a bind-mount
    // loop); if not, it is now.
    bool alreadyOnPath(int fd);
    // Reads every entry of the open folder into the level; the system's
    // reason when the reading stopped part-way, else 0.
    int readEntries(const OpenFolder& f, Level& lv);
    // Looks at one entry the reading gave; false for a link (counted, not
    // kept).
    bool lookAt(int dfd, const char* name, unsigned char type, Item& it);
    // The stored entry for a test that asked for every one.
    void keepEntry(const Item& it, const char* bytes, const OpenFolder& f);
    // A file entry: listed when it passes, kept as unreadable when it could
    // not be looked at.
    void examineFile(const Item& it, const char* bytes, const OpenFolder& f, qint64& folderId);
    // A folder entry: entered and walked, unless it is another drive's root
    // or its name cannot be carried.
    void examineFolder(const Item& it, const char* bytes, const OpenFolder& f);
    // A file's place in the full set's record (its key).
    void locate(Item& it, const char* bytes, const OpenFolder& f);
    // What the change test reads of a file besides its times.
    engine::FileAsFound found(const Item& it) const;
    // The folder open as fd, its drive form `drive`, entered from one whose
    // moves are `above`: its own move added when it was moved or renamed
    // since the full set, by its own times.
    FileChange movedSince(int fd, const QString& drive, const FileChange& above);

    // A folder of the set that could not be read (whole).
    void folderFailed(const QString& drive, bool excluded, size_t depth, const QString& reason, bool cut = false);
    // Decodes a name; false when it cannot stand in a list.
    bool decode(const char* bytes, int len, QString& out);
    // A file (or folder) in the folder `drive` whose name cannot stand in a
    // list: reported, and kept in the list for the disc's error list.
    void setAside(const QString& drive, const char* bytes, int len, const QString& decoded, bool folder);
    void count();
    void maybeYield();

    DriveList& m_list;
    Options m_opt;
    ListingTest m_test;
    const Surroundings& m_run;
    Report& m_rep;
    QVector<FileEntry>* m_entries;
    bool m_dates;
    // The date test holds files against the full set's record; judges
    // folders by their own times.
    bool m_record = false;
    bool m_foldersByTimes = false;
    // The device the drive's folder lies on.
    quint64 m_driveDevice = 0;
    bool m_aborted = false;
    DateCache m_dateCache;
    std::deque<Level> m_levels;
    std::vector<std::pair<dev_t, ino_t>> m_stack;
    QVector<QByteArray> m_otherRoots;
    QStringList m_pathTexts;
    QElapsedTimer m_yield;
    int m_sinceCheck = 0;
    QString m_name;
};

bool Walk::decode(const char* bytes, int len, QString& out)
{
    return listfile::decodeName(bytes, len, out) == listfile::NameFault::None;
}

void Walk::setAside(const QString& drive, const char* bytes, int len, const QString& decoded, bool folder)
{
    const QString shown = listfile::shownName(bytes, len) + (folder ? QStringLiteral("\\") : QString());
    const QString path = drive + decoded + (folder ? QStringLiteral("\\") : QString());
    m_rep.setAside << path;
    m_list.addSetAside(drive, shown, folder);
    if (m_run.setAside)
        m_run.setAside(path, drive + shown);
}

void Walk::folderFailed(const QString& drive, bool excluded, size_t depth, const QString& reason, bool cut)
{
    if (cut)
        ++m_rep.foldersCut;
    else
        ++m_rep.unreadableFolders;
    // A folder whose files would have been listed: the backup must not look
    // complete. (A root that cannot be read is the scan's failure; below an
    // excluded folder nothing would have been listed.)
    if ((depth > 0 || cut) && !excluded)
        m_list.addUnreadableFolder(drive, reason, cut);
}

bool Walk::pathTextMatch(const QString& driveFolder) const
{
    for (const QString& t : m_pathTexts) {
        if (driveFolder.startsWith(t, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

void Walk::count()
{
    ++m_rep.entriesStored;
    maybeYield();
}

void Walk::maybeYield()
{
    if (++m_sinceCheck < 128)
        return;
    m_sinceCheck = 0;
    if (m_aborted || m_yield.elapsed() < 20)
        return;
    m_list.publish();
    // The window (and its list) may go while the events run.
    if (m_run.yield && !m_run.yield(m_rep))
        m_aborted = true;
    m_yield.restart();
}

void Walk::learnBounds(const platform::DriveMap& map, const QString& letter)
{
    for (const platform::Drive& d : map.drives()) {
        if (d.letter != letter)
            m_otherRoots << QFile::encodeName(QDir::cleanPath(d.root));
    }
    for (const QString& t : m_run.excludedFolders) {
        if (t.trimmed().isEmpty())
            continue;
        QString form;
        if (t.size() >= 2 && t[1] == QLatin1Char(':') && t[0].isLetter())
            form = t;
        else
            form = map.toDriveForm(QFileInfo(t).absoluteFilePath(), true);
        if (form.isEmpty())
            continue;
        if (!form.endsWith(QLatin1Char('\\')))
            form += QLatin1Char('\\');
        m_pathTexts << form;
    }
}

bool Walk::run(const QString& rootIn)
{
    const platform::DriveMap map = platform::DriveMap::current();
    QString root = rootIn.trimmed();
    if (!root.endsWith(QLatin1Char('\\')))
        root += QLatin1Char('\\');
    if (root.size() < 3 || root[1] != QLatin1Char(':'))
        return false;
    const QString native = map.toNative(root);
    if (native.isEmpty() || !QFileInfo(native).isDir())
        return false;
    learnBounds(map, platform::normaliseLetter(root));
    QByteArray nativeBytes = QFile::encodeName(native);
    if (!nativeBytes.endsWith('/'))
        nativeBytes += '/';
    // The listing's moment: when its first drive's walk began.
    if (!m_list.listedAt().isValid())
        m_list.setListedAt(platform::clock().now());
    const int fd = ::open(nativeBytes.constData(), kRootFlags);
    if (fd < 0) {
        ++m_rep.unreadableFolders;
        return false;
    }
    m_rep.rootSearched = true;
    // Which folder the drive's files lie below, and whether the drive map
    // led to it through a link: its burns open it only as such.
    {
        platform::DriveFolderSeen seen;
        struct stat st {};
        if (::fstat(fd, &st) == 0) {
            seen.found = true;
            seen.id = platform::FileIdentity::of(st);
            m_driveDevice = seen.id.device;
            QByteArray p = nativeBytes;
            while (p.size() > 1 && p.endsWith('/'))
                p.chop(1);
            struct stat at {};
            seen.throughLink = ::lstat(p.constData(), &at) == 0 && S_ISLNK(at.st_mode);
            m_list.addDriveFolder(platform::normaliseLetter(root), seen);
        }
    }
    // The root itself may lie inside an excluded folder (a drive mapped
    // onto the data folder): nothing of it is listed then.
    OpenFolder top{fd, nativeBytes, root, pathTextMatch(root), 0,
                   m_record ? platform::listedfiles::FolderKey(root) : platform::listedfiles::FolderKey(), {}};
    walkFolder(top);
    if (!m_aborted)
        m_list.publish();
    return m_rep.entriesStored > 0;
}

int Walk::enter(const OpenFolder& parent, const char* name, const QByteArray& native, const QString& drive,
                bool excluded)
{
    const size_t depth = parent.depth + 1;
    // The burn opens a listed file by its path: below a folder whose path
    // is longer than the system takes, nothing could be opened.
    if (native.size() >= PATH_MAX) {
        folderFailed(drive, excluded, depth, platform::errnoText(ENAMETOOLONG));
        return -1;
    }
    const int parentFd = parent.fd;
    const int fd = ::openat(parentFd, name, kSubfolderFlags);
    if (fd < 0) {
        const int e = errno;
        // The reading of the parent found a folder here: whatever stands
        // in its place now (a link, a file, a pipe) is not entered.
        struct stat st {};
        if ((e == ELOOP || e == ENOTDIR) && ::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0
            && !S_ISDIR(st.st_mode))
            folderFailed(drive, excluded, depth, nowStanding(st.st_mode));
        else
            folderFailed(drive, excluded, depth, platform::errnoText(e));
        return -1;
    }
    return fd;
}

bool Walk::alreadyOnPath(int fd)
{
    struct stat self;
    if (::fstat(fd, &self) != 0) {
        m_stack.emplace_back(dev_t(0), ino_t(0));
        return false;
    }
    for (const auto& s : m_stack) {
        if (s.first == self.st_dev && s.second == self.st_ino)
            return true;
    }
    m_stack.emplace_back(self.st_dev, self.st_ino);
    return false;
}

bool Walk::lookAt(int dfd, const char* n, unsigned char type, Item& it)
{
    if (type == DT_LNK)
        return false;
    if (type == DT_DIR) {
        it.kind = KFolder;
        it.attrs = Folder | (n[0] == '.' ? Hidden : 0u);
        it.statOk = true;
        return true;
    }
    if (type != DT_REG && type != DT_UNKNOWN) {
        it.kind = KOther;
        return true;
    }
    const unsigned int mask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_INO
                              | (m_dates ? (STATX_BTIME | STATX_CTIME) : 0u);
    struct statx sx;
    if (statx(dfd, n, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &sx) != 0) {
        // Gone meanwhile: stored, never listed. An entry that is there but
        // cannot be looked at (its folder may be read but not searched) is
        // never passed over in silence: nothing tells a file from what a
        // backup leaves out, so it counts as a file the scan could not read.
        const int e = errno;
        it.kind = e == ENOENT && type == DT_UNKNOWN ? KOther : KFile;
        it.statOk = false;
        it.lookError = e == ENOENT ? 0 : e;
        return true;
    }
    const mode_t m = sx.stx_mode;
    if (S_ISLNK(m))
        return false;
    it.statOk = true;
    it.id = {quint64(makedev(sx.stx_dev_major, sx.stx_dev_minor)), quint64(sx.stx_ino)};
    if (S_ISDIR(m)) {
        it.kind = KFolder;
        it.attrs = Folder;
    } else if (S_ISREG(m)) {
        it.kind = KFile;
        it.attrs = Archive;
        it.size = qint64(sx.stx_size);
        it.mtime = sx.stx_mtime.tv_sec;
        it.mtimeNsec = sx.stx_mtime.tv_nsec;
        if (m_dates) {
            it.ctime = (sx.stx_mask & STATX_BTIME) ? qint64(sx.stx_btime.tv_sec) : qint64(sx.stx_ctime.tv_sec);
            it.statusChanged = (sx.stx_mask & STATX_CTIME) ? qint64(sx.stx_ctime.tv_sec) : FileChange::kNever;
        }
    } else {
        it.kind = KOther;
    }
    if ((m & 0222) == 0)
        it.attrs |= ReadOnly;
    if (n[0] == '.')
        it.attrs |= Hidden;
    return true;
}

int Walk::readEntries(const OpenFolder& f, Level& lv)
{
    const int fd = f.fd;
    // Each file's place in the full set's record, made as it is read.
    const bool locating = m_record && !f.excluded;
    lv.names.clear();
    lv.items.clear();
    if (lv.batch.empty())
        lv.batch.resize(kBatchBytes);
    // The entries come from the system in batches; a failure to read them
    // (a failing disc, a network file system gone) ends the reading, with
    // the entries read so far kept.
    for (;;) {
        const ssize_t got = ::getdents64(fd, lv.batch.data(), lv.batch.size());
        if (got < 0 && errno == EINTR)
            continue;
        // A folder removed while it is read has simply ended.
        if (got < 0)
            return errno == ENOENT ? 0 : errno;
        if (got == 0)
            return 0;
        for (ssize_t at = 0; at < got;) {
            const auto* de = reinterpret_cast<const struct dirent64*>(lv.batch.data() + at);
            at += de->d_reclen;
            const char* n = de->d_name;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
                continue;
            const size_t len = std::strlen(n);
            Item it{};
            it.nameOff = quint32(lv.names.size());
            it.nameLen = quint16(len);
            lv.names.append(n, qsizetype(len) + 1);
            if (lookAt(fd, n, de->d_type, it)) {
                if (locating && it.kind == KFile && it.statOk)
                    locate(it, n, f);
                lv.items.push_back(it);
            } else {
                ++m_rep.linksSkipped;
                lv.names.truncate(it.nameOff);
            }
            count();
            if (m_aborted)
                return 0;
        }
    }
}

void Walk::walkFolder(OpenFolder& f)
{
    if (alreadyOnPath(f.fd)) {
        ::close(f.fd);
        return;
    }
    if (m_levels.size() <= f.depth)
        m_levels.emplace_back();
    // Stays valid: deeper folders use later levels of the deque.
    Level& lv = m_levels[f.depth];

    // The folder's entries, all read before any subfolder is entered.
    const int readError = readEntries(f, lv);
    if (readError != 0 && !m_aborted) {
        // The folder gave only part of its entries: those are examined as
        // usual, and the folder is named as one not read whole, so neither
        // its disc nor the run passes for complete.
        folderFailed(f.drive, f.excluded, f.depth, platform::errnoText(readError), true);
    }
    if (m_run.folderRead && !m_aborted)
        m_run.folderRead(f.drive);

    // The places of the folder's files in the full set's record, all asked
    // for at once before any is looked at, so the waits for memory overlap.
    const size_t n = lv.items.size();
    if (m_record) {
        for (size_t i = 0; i < n; ++i) {
            if (lv.items[i].located)
                m_test.reference.prefetch(lv.items[i].key);
        }
    }

    // Each entry in turn; a subfolder's whole tree before the next entry.
    qint64 folderId = -1;
    for (size_t i = 0; i < n && !m_aborted; ++i) {
        const Item& it = lv.items[i];
        const char* bytes = lv.names.constData() + it.nameOff;
        if (m_entries)
            keepEntry(it, bytes, f);
        if (it.kind == KFile)
            examineFile(it, bytes, f, folderId);
        else if (it.kind == KFolder)
            examineFolder(it, bytes, f);
        maybeYield();
    }
    ::close(f.fd);
    f.fd = -1;
    m_stack.pop_back();
}

void Walk::keepEntry(const Item& it, const char* bytes, const OpenFolder& f)
{
    FileEntry e;
    decode(bytes, it.nameLen, e.Name);
    if (it.kind == KFolder)
        e.Name += QLatin1Char('\\');
    e.Path = f.drive;
    e.FullPath = f.drive + e.Name;
    e.Size = it.kind == KFile ? it.size : 0;
    e.Attributes = it.attrs;
    if (m_dates && it.kind == KFile && it.statOk) {
        e.ModifiedText = listdate::plain(m_dateCache(it.mtime));
        e.CreatedText = listdate::plain(m_dateCache(it.ctime));
    }
    m_entries->push_back(e);
}

void Walk::examineFile(const Item& it, const char* bytes, const OpenFolder& f, qint64& folderId)
{
    if (!it.statOk) {
        // Below an excluded folder nothing would have been listed.
        if (it.lookError != 0 && !f.excluded) {
            ++m_rep.unreadableFiles;
            if (!decode(bytes, it.nameLen, m_name))
                setAside(f.drive, bytes, it.nameLen, m_name, false);
            else
                m_list.addUnreadableFile(f.drive, m_name, platform::errnoText(it.lookError));
        }
        return;
    }
    bool pass = m_test.kind == ListingTest::SizeThreshold ? (m_test.thresholdValid && it.size > m_test.threshold)
                                                          : it.size > 0;
    if (pass && m_opt.OnlyFolders)
        pass = false;
    if (pass && m_opt.OnlyReadOnly)
        pass = it.attrs & ReadOnly;
    if (pass && m_opt.OnlyArchive)
        pass = it.attrs & Archive;
    if (pass && m_opt.OnlyHidden)
        pass = it.attrs & Hidden;
    if (pass && m_opt.OnlySystem)
        pass = it.attrs & System;
    if (pass && f.excluded)
        pass = false;
    if (!pass)
        return;
    const PackedDate mdate = m_dateCache(it.mtime);
    const PackedDate cdate = m_dates ? m_dateCache(it.ctime) : 0;
    FileChange change;
    if (m_dates) {
        change.latest = std::max({it.mtime, it.ctime, it.statusChanged});
        // The days of the times the row keeps, and the status change's.
        PackedDate statusDay = 0;
        if (it.statusChanged == it.ctime)
            statusDay = cdate;
        else if (it.statusChanged != FileChange::kNever)
            statusDay = it.statusChanged == it.mtime ? mdate : m_dateCache(it.statusChanged);
        change.latestDay = std::max({mdate, cdate, statusDay});
        // A folder above it moved or renamed since the full set.
        change.latest = std::max(change.latest, f.moved.latest);
        change.latestDay = std::max(change.latestDay, f.moved.latestDay);
    }
    if (m_test.kind == ListingTest::DateTest && !m_test.datePasses(change, [&] { return found(it); }))
        return;
    if (!decode(bytes, it.nameLen, m_name)) {
        setAside(f.drive, bytes, it.nameLen, m_name, false);
        return;
    }
    if (folderId < 0)
        folderId = m_list.addFolder(f.drive);
    m_list.append(m_name, it.size, quint32(folderId), mdate, cdate, it.id,
                  platform::writtenAt(it.mtime, it.mtimeNsec), change);
    ++m_rep.rowsAdded;
}

void Walk::examineFolder(const Item& it, const char* bytes, const OpenFolder& f)
{
    QString nameText;
    if (!decode(bytes, it.nameLen, nameText)) {
        // Nothing below a folder whose name the drive form cannot carry
        // could be listed or found again. (Below an excluded folder nothing
        // would have been listed anyway.)
        if (!f.excluded)
            setAside(f.drive, bytes, it.nameLen, nameText, true);
        return;
    }
    QByteArray native = f.native;
    native.append(bytes, it.nameLen);
    if (m_otherRoots.contains(native)) {
        ++m_rep.drivesNotEntered;
        return;
    }
    native += '/';
    const QString drive = f.drive + nameText + QLatin1Char('\\');
    const bool excluded = f.excluded || isExcludedFolderName(nameText) || pathTextMatch(drive);
    const int fd = enter(f, bytes, native, drive, excluded);
    if (fd < 0)
        return;
    OpenFolder sub{fd,
                   native,
                   drive,
                   excluded,
                   f.depth + 1,
                   m_record ? platform::listedfiles::FolderKey(drive) : platform::listedfiles::FolderKey(),
                   m_foldersByTimes && !excluded ? movedSince(fd, drive, f.moved) : f.moved};
    walkFolder(sub);
}

void Walk::locate(Item& it, const char* bytes, const OpenFolder& f)
{
    // The usual name is ASCII: its key is made from its bytes.
    const QByteArrayView name(bytes, it.nameLen);
    if (platform::listedfiles::isAscii(name)) {
        it.key = f.key.ofAscii(name);
        it.located = true;
    } else if (decode(bytes, it.nameLen, m_name)) {
        it.key = f.key.of(m_name);
        it.located = true;
    }
}

engine::FileAsFound Walk::found(const Item& it) const
{
    engine::FileAsFound a;
    a.located = it.located;
    a.key = it.key;
    a.id = it.id;
    a.size = it.size;
    a.writtenAt = platform::writtenAt(it.mtime, it.mtimeNsec);
    a.driveDevice = m_driveDevice;
    return a;
}

FileChange Walk::movedSince(int fd, const QString& drive, const FileChange& above)
{
    // A move or rename changes the folder's status, not anything below it.
    // Whether its entries changed too (a folder moved in, then given a new
    // file, has its last write moved as well) tells nothing: a folder whose
    // status changed since the set has every file below it taken. One below
    // such a folder is taken with it, and named with it only.
    const engine::ChangeReference& ref = m_test.reference;
    if (ref.takenByTimes(above))
        return above;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return above;
    const FileChange status{qint64(st.st_ctime), m_dateCache(qint64(st.st_ctime))};
    if (!ref.takenByTimes(status))
        return above;
    m_list.addMovedFolder(drive);
    return {std::max(above.latest, status.latest), std::max(above.latestDay, status.latestDay)};
}

} // namespace

bool isExcludedFolderName(QStringView name)
{
    if (name.contains(QLatin1Char('{')))
        return true;
    for (const char* t : kExcludedNames) {
        if (name.compare(QLatin1String(t), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool scanDrive(DriveList& list, const QString& root, const Options& options, const ListingTest& test,
               const Surroundings& run, Report* report, QVector<FileEntry>* entries)
{
    Report local;
    Report& rep = report ? *report : local;
    Walk w(list, options, test, run, rep, entries);
    return w.run(root);
}

ListingTest incrementalTest(const engine::ChangeReference& reference)
{
    ListingTest t;
    t.kind = ListingTest::DateTest;
    t.reference = reference;
    t.dateTexts = true;
    return t;
}

ListingTest incrementalTest(const QString& referenceText)
{
    return incrementalTest(engine::ChangeReference::ofDay(listdate::parse(referenceText)));
}

ListingTest tooLargeTest(qint64 emptyDiscRoom, bool dateTexts)
{
    ListingTest t;
    t.kind = ListingTest::SizeThreshold;
    t.thresholdValid = true;
    // A file's data takes at most a block more than its size, and its
    // records, lines and folders at most largestOverhead(): a file not
    // bigger than the room less both fits an empty disc.
    const qint64 fits = emptyDiscRoom - discplan::discroom::largestOverhead() - discplan::discroom::kBlock;
    t.threshold = std::clamp<qint64>(fits, 0, discplan::kFileLimit - 1);
    t.dateTexts = dateTexts;
    return t;
}

} // namespace drivescan
