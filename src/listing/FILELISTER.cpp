#include "listing/FILELISTER.h"
#include "engine/DiscRoom.h"
#include "base/ListFile.h"
#include "engine/ListingRules.h"
#include "listing/ListingWindow.h"

#include "platform/Drives.h"
#include "platform/ListedFile.h"
#include "platform/Paths.h"
#include "shell/ACCDATA.h"
#include "shell/Form.h"
#include "shell/RunContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QVariant>

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace FILELISTER {

namespace {

SetAsideHandler& setAsideHandler()
{
    static SetAsideHandler h;
    return h;
}

void reportSetAside(const QString& path, const QString& shown)
{
    if (setAsideHandler()) {
        setAsideHandler()(path);
        return;
    }
    ctx().LastMessage = QStringLiteral("File set aside, its name cannot be written to a backup list: ") + shown;
    ACCDATA::WriteLogEvent();
}

// Folder names that exclude every file below them (compared without regard
// to case, as whole names).
const char* const kExcludedNames[] = {
    "system volume restore", "temp", "appdata", "recycler", "cookies", "temporary internet files",
    "$recycle.bin", "default user", "local settings", "common files", "application data",
};

// Local calendar dates of file times, cached by quarter hour (every time
// zone offset is a whole number of quarter hours, so a bucket never spans a
// local midnight).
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
        const time_t tt = time_t(t);
        struct tm tmv;
        PackedDate p = 0;
        if (localtime_r(&tt, &tmv))
            p = listdate::pack(tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday);
        m_key[slot] = bucket;
        m_val[slot] = p;
        return p;
    }

private:
    static constexpr size_t kSlots = 1024;
    qint64 m_key[kSlots];
    PackedDate m_val[kSlots];
};

class Scanner {
public:
    Scanner(DriveList& list, const Options& opt, const ListingTest& test, Report& rep, QVector<FileEntry>* entries)
        : m_list(&list)
        , m_opt(opt)
        , m_test(test)
        , m_rep(rep)
        , m_entries(entries)
        , m_dates(test.dateTexts || test.kind == ListingTest::DateTest)
    {
        m_yield.start();
    }

    bool run(const QString& rootIn);

private:
    enum Kind : quint8 { KFile, KFolder, KOther };
    struct Item {
        quint32 nameOff;
        quint16 nameLen;
        Kind kind;
        bool statOk;
        int lookError; // why an entry that is there could not be looked at (errno), else 0
        quint32 attrs;
        qint64 size;
        qint64 mtime;
        qint64 ctime; // creation (birth) time, else status change time
        platform::FileIdentity id; // which file the scan saw (a file's)
    };
    struct Level {
        QByteArray names;
        std::vector<Item> items;
    };

    void scanFolder(const QByteArray& native, const QString& drive, bool excluded, size_t depth);
    // Decodes a name; false when it cannot stand in a list.
    bool decode(const char* bytes, int len, QString& out);
    // A file (or folder) in the folder `drive` whose name cannot stand in a
    // list: reported, and kept in the list for the disc's error list.
    void setAside(const QString& drive, const char* bytes, int len, const QString& decoded, bool folder);
    bool pathTextMatch(const QString& driveFolder) const;
    void count();
    void maybeYield();

    QPointer<DriveList> m_list;
    Options m_opt;
    ListingTest m_test;
    Report& m_rep;
    QVector<FileEntry>* m_entries;
    bool m_dates;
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

bool Scanner::decode(const char* bytes, int len, QString& out)
{
    return listfile::decodeName(bytes, len, out) == listfile::NameFault::None;
}

void Scanner::setAside(const QString& drive, const char* bytes, int len, const QString& decoded, bool folder)
{
    const QString shown = listfile::shownName(bytes, len) + (folder ? QStringLiteral("\\") : QString());
    const QString path = drive + decoded + (folder ? QStringLiteral("\\") : QString());
    m_rep.setAside << path;
    if (m_list)
        m_list->addSetAside(drive, shown, folder);
    reportSetAside(path, drive + shown);
}

bool Scanner::pathTextMatch(const QString& driveFolder) const
{
    for (const QString& t : m_pathTexts) {
        if (driveFolder.startsWith(t, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

void Scanner::count()
{
    ++m_rep.entriesStored;
    ++ctx().FilesSearched;
    maybeYield();
}

void Scanner::maybeYield()
{
    if (++m_sinceCheck < 128)
        return;
    m_sinceCheck = 0;
    if (m_yield.elapsed() < 20)
        return;
    if (m_list)
        m_list->publish();
    QCoreApplication::processEvents();
    m_yield.restart();
    // The window (and its list) may have gone while events ran.
    if (!m_list)
        m_aborted = true;
}

bool Scanner::run(const QString& rootIn)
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
    const QString letter = platform::normaliseLetter(root);
    for (const platform::Drive& d : map.drives()) {
        if (d.letter != letter)
            m_otherRoots << QFile::encodeName(QDir::cleanPath(d.root));
    }
    const QString texts[] = {qEnvironmentVariable("ALLUSERSPROFILE"), ctx().WindowsDir, platform::programFolder(),
                             ctx().DataFolder};
    for (const QString& t : texts) {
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
    QByteArray nativeBytes = QFile::encodeName(native);
    if (!nativeBytes.endsWith('/'))
        nativeBytes += '/';
    // The root itself may lie inside an excluded folder (a drive mapped
    // onto the data folder): nothing of it is listed then.
    scanFolder(nativeBytes, root, pathTextMatch(root), 0);
    if (m_list)
        m_list->publish();
    return m_rep.entriesStored > 0;
}

void Scanner::scanFolder(const QByteArray& native, const QString& drive, bool excluded, size_t depth)
{
    DIR* dir = opendir(native.constData());
    if (!dir) {
        const int e = errno;
        ++m_rep.unreadableFolders;
        // A folder whose files would have been listed: the backup must not
        // look complete. (A root that cannot be read is the scan's failure.)
        if (depth > 0 && !excluded && m_list)
            m_list->addUnreadableFolder(drive, QString::fromLocal8Bit(std::strerror(e)));
        return;
    }
    if (depth == 0)
        m_rep.rootSearched = true;
    const int dfd = dirfd(dir);
    struct stat self;
    if (fstat(dfd, &self) == 0) {
        for (const auto& s : m_stack) {
            if (s.first == self.st_dev && s.second == self.st_ino) {
                closedir(dir);
                return;
            }
        }
        m_stack.emplace_back(self.st_dev, self.st_ino);
    } else {
        m_stack.emplace_back(dev_t(0), ino_t(0));
    }
    if (m_levels.size() <= depth)
        m_levels.emplace_back();
    Level& lv = m_levels[depth];
    lv.names.clear();
    lv.items.clear();

    // Phase 1: store the folder's entries; the search is closed before any
    // subfolder is entered.
    const unsigned int mask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_INO
        | (m_dates ? (STATX_BTIME | STATX_CTIME) : 0u);
    // The end of a folder's entries and a failure to read them (a failing
    // disc, a network file system gone) both end the reading; only errno
    // tells them apart, read before anything else may change it.
    int readError = 0;
    for (;;) {
        errno = 0;
        struct dirent* de = readdir(dir);
        if (!de) {
            readError = errno;
            break;
        }
        const char* n = de->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        const size_t len = std::strlen(n);
        Item it{};
        it.nameOff = quint32(lv.names.size());
        it.nameLen = quint16(len);
        lv.names.append(n, qsizetype(len));
        unsigned char type = de->d_type;
        if (type == DT_LNK) {
            ++m_rep.linksSkipped;
            count();
            continue;
        }
        if (type == DT_DIR) {
            it.kind = KFolder;
            it.attrs = Folder | (n[0] == '.' ? Hidden : 0u);
            it.statOk = true;
        } else if (type == DT_REG || type == DT_UNKNOWN) {
            struct statx sx;
            if (statx(dfd, n, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &sx) == 0) {
                const mode_t m = sx.stx_mode;
                if (S_ISLNK(m)) {
                    ++m_rep.linksSkipped;
                    count();
                    continue;
                }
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
                    if (m_dates)
                        it.ctime = (sx.stx_mask & STATX_BTIME) ? qint64(sx.stx_btime.tv_sec)
                                                               : qint64(sx.stx_ctime.tv_sec);
                } else {
                    it.kind = KOther;
                }
                if ((m & 0222) == 0)
                    it.attrs |= ReadOnly;
                if (n[0] == '.')
                    it.attrs |= Hidden;
            } else {
                // Gone meanwhile: stored, never listed. An entry that is
                // there but cannot be looked at (its folder may be read but
                // not searched) is never passed over in silence: nothing
                // tells a file from what a backup leaves out, so it counts
                // as a file the scan could not read.
                const int e = errno;
                it.kind = e == ENOENT && type == DT_UNKNOWN ? KOther : KFile;
                it.statOk = false;
                it.lookError = e == ENOENT ? 0 : e;
            }
        } else {
            it.kind = KOther;
        }
        lv.items.push_back(it);
        count();
        if (m_aborted)
            break;
    }
    closedir(dir);
    if (readError != 0 && !m_aborted) {
        // The folder gave only part of its entries: those are examined as
        // usual, and the folder is named as one not read whole, so neither
        // its disc nor the run passes for complete. (Below an excluded
        // folder nothing would have been listed.)
        ++m_rep.foldersCut;
        if (!excluded && m_list)
            m_list->addUnreadableFolder(drive, QString::fromLocal8Bit(std::strerror(readError)), true);
    }

    // Phase 2: examine the stored entries in order; a folder's whole subtree
    // is scanned before the next entry.
    qint64 folderId = -1;
    const size_t n = lv.items.size();
    for (size_t i = 0; i < n && !m_aborted; ++i) {
        // lv stays valid: deeper folders use later levels of the deque.
        const Item it = lv.items[i];
        const char* bytes = lv.names.constData() + it.nameOff;
        if (m_entries) {
            FileEntry e;
            decode(bytes, it.nameLen, e.Name);
            if (it.kind == KFolder)
                e.Name += QLatin1Char('\\');
            e.Path = drive;
            e.FullPath = drive + e.Name;
            e.Size = it.kind == KFile ? it.size : 0;
            e.Attributes = it.attrs;
            if (m_dates && it.kind == KFile && it.statOk) {
                e.ModifiedText = listdate::plain(m_dateCache(it.mtime));
                e.CreatedText = listdate::plain(m_dateCache(it.ctime));
            }
            m_entries->push_back(e);
        }
        if (it.kind == KFile && !it.statOk) {
            // Below an excluded folder nothing would have been listed.
            if (it.lookError != 0 && !excluded) {
                ++m_rep.unreadableFiles;
                if (!decode(bytes, it.nameLen, m_name))
                    setAside(drive, bytes, it.nameLen, m_name, false);
                else if (m_list)
                    m_list->addUnreadableFile(drive, m_name, QString::fromLocal8Bit(std::strerror(it.lookError)));
            }
        } else if (it.kind == KFile) {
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
            if (pass && excluded)
                pass = false;
            PackedDate mdate = 0, cdate = 0;
            if (pass) {
                mdate = m_dateCache(it.mtime);
                if (m_dates)
                    cdate = m_dateCache(it.ctime);
                if (m_test.kind == ListingTest::DateTest)
                    pass = datePasses(cdate, mdate, m_test.reference);
            }
            if (pass) {
                if (!decode(bytes, it.nameLen, m_name)) {
                    setAside(drive, bytes, it.nameLen, m_name, false);
                } else if (m_list) {
                    if (folderId < 0)
                        folderId = m_list->addFolder(drive);
                    m_list->append(m_name, it.size, quint32(folderId), mdate, m_dates ? cdate : 0, it.id);
                    ++m_rep.rowsAdded;
                    if (m_test.countFound)
                        ++ctx().FilesFound;
                }
            }
        } else if (it.kind == KFolder) {
            QByteArray childNative = native;
            childNative.append(bytes, it.nameLen);
            QString nameText;
            if (!decode(bytes, it.nameLen, nameText)) {
                // Nothing below a folder whose name the drive form cannot
                // carry could be listed or found again. (Below an excluded
                // folder nothing would have been listed anyway.)
                if (!excluded)
                    setAside(drive, bytes, it.nameLen, nameText, true);
                continue;
            }
            if (m_otherRoots.contains(childNative)) {
                ++m_rep.drivesNotEntered;
                continue;
            }
            childNative += '/';
            const QString childDrive = drive + nameText + QLatin1Char('\\');
            const bool childExcluded = excluded || isExcludedFolderName(nameText) || pathTextMatch(childDrive);
            scanFolder(childNative, childDrive, childExcluded, depth + 1);
        }
        maybeYield();
    }
    m_stack.pop_back();
}

bool runEntry(const QString& formName, const QString& root, bool OnlyFiles, bool OnlyFolders, bool OnlyReadOnly,
              bool OnlyArchive, bool OnlyHidden, bool OnlySystem, const ListingTest& test, bool plainDates)
{
    DriveList* list = driveListOf(formName);
    if (!list)
        return false;
    list->setDateStyle(plainDates ? DriveList::DateStyle::Plain : DriveList::DateStyle::Padded);
    Options o;
    o.OnlyFiles = OnlyFiles;
    o.OnlyFolders = OnlyFolders;
    o.OnlyReadOnly = OnlyReadOnly;
    o.OnlyArchive = OnlyArchive;
    o.OnlyHidden = OnlyHidden;
    o.OnlySystem = OnlySystem;
    return ListFiles(*list, root, o, test);
}

ListingTest familyTest()
{
    ListingTest t;
    t.dateTexts = ctx().BackupFamily == 0;
    return t;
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

void setSetAsideHandler(SetAsideHandler handler)
{
    setAsideHandler() = std::move(handler);
}

bool ListFiles(DriveList& target, const QString& root, const Options& options, const ListingTest& test, Report* report,
               QVector<FileEntry>* entries)
{
    Report local;
    Report& rep = report ? *report : local;
    Scanner s(target, options, test, rep, entries);
    return s.run(root);
}

DriveList* driveListOf(const QString& formName)
{
    Form* f = forms::get(formName);
    return f ? f->findChild<DriveList*>(QStringLiteral("DRIVELIST")) : nullptr;
}

ListingTest incrementalTest(const QString& referenceText)
{
    ListingTest t;
    t.kind = ListingTest::DateTest;
    t.reference = listdate::parse(referenceText);
    t.dateTexts = true;
    return t;
}

ListingTest tooLargeTest(qint64 emptyDiscRoom)
{
    ListingTest t;
    t.kind = ListingTest::SizeThreshold;
    t.thresholdValid = true;
    // A file's data takes at most a block more than its size, and its
    // records, lines and folders at most largestOverhead(): a file not
    // bigger than the room less both fits an empty disc.
    const qint64 fits = emptyDiscRoom - listing::discroom::largestOverhead() - listing::discroom::kBlock;
    t.threshold = std::clamp<qint64>(fits, 0, listing::kFileLimit - 1);
    t.dateTexts = ctx().BackupFamily == 0;
    return t;
}

#define CORVANE_ENTRY_ARGS                                                                                             \
    QObject*, const QString &root, const QString &, qint32, qint32, bool OnlyFiles, bool OnlyFolders,                  \
        bool OnlyReadOnly, bool OnlyArchive, bool OnlyHidden, bool OnlySystem
#define CORVANE_ENTRY_FLAGS OnlyFiles, OnlyFolders, OnlyReadOnly, OnlyArchive, OnlyHidden, OnlySystem

bool ListFilesFull(CORVANE_ENTRY_ARGS)
{
    return runEntry(QStringLiteral("Filelisting"), root, CORVANE_ENTRY_FLAGS, familyTest(), false);
}

bool ListFilesFullAuto(CORVANE_ENTRY_ARGS)
{
    return runEntry(QStringLiteral("FilelistingAuto"), root, CORVANE_ENTRY_FLAGS, familyTest(), false);
}

bool ListFilesConfigList(CORVANE_ENTRY_ARGS)
{
    return runEntry(QStringLiteral("ConfigList"), root, CORVANE_ENTRY_FLAGS, familyTest(), false);
}

bool ListFilesEncryptAuto(CORVANE_ENTRY_ARGS)
{
    return runEntry(QStringLiteral("FilelistingAutoEncrypt"), root, CORVANE_ENTRY_FLAGS, familyTest(), false);
}

bool ListFilesEncryptManual(CORVANE_ENTRY_ARGS)
{
    return runEntry(QStringLiteral("FilelistingMANEncrypt"), root, CORVANE_ENTRY_FLAGS, familyTest(), false);
}

bool ListFilesIncremental(CORVANE_ENTRY_ARGS)
{
    return runEntry(QStringLiteral("Incremental"), root, CORVANE_ENTRY_FLAGS,
                    incrementalTest(ctx().FullState.dateoflist), true);
}

bool ListFilesIncrementalAuto(CORVANE_ENTRY_ARGS)
{
    return runEntry(QStringLiteral("IncrementalAuto"), root, CORVANE_ENTRY_FLAGS,
                    incrementalTest(ctx().FullState.dateoflist), true);
}

bool ListFilesLargeFile(CORVANE_ENTRY_ARGS)
{
    ListingTest t;
    t.kind = ListingTest::SizeThreshold; // no window: nothing passes
    if (auto* w = qobject_cast<ListingWindow*>(forms::get(QStringLiteral("LargeFile"))))
        t = w->scanTest();
    return runEntry(QStringLiteral("LargeFile"), root, CORVANE_ENTRY_FLAGS, t, false);
}

#undef CORVANE_ENTRY_ARGS
#undef CORVANE_ENTRY_FLAGS

} // namespace FILELISTER
