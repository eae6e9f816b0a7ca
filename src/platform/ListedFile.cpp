#include "platform/ListedFile.h"

#include "platform/PlainFile.h"
#include "platform/PrivateFile.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QtEndian>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

// 1: try the kernel's lookup; 0: the walk (no such call here, or turned off).
std::atomic<int> g_kernelLookup{1};

constexpr int kFileFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;

// Whether every part of the path is a name.
bool namesOnly(const QByteArray& relative)
{
    if (relative.isEmpty() || relative.startsWith('/') || relative.endsWith('/'))
        return false;
    qsizetype from = 0;
    while (from <= relative.size()) {
        qsizetype to = relative.indexOf('/', from);
        if (to < 0)
            to = relative.size();
        const qsizetype len = to - from;
        if (len == 0 || (len == 1 && relative[from] == '.')
            || (len == 2 && relative[from] == '.' && relative[from + 1] == '.'))
            return false;
        from = to + 1;
    }
    return true;
}

// The kernel's lookup: no link at any level, nothing outside the folder.
// -1 with *err; ENOSYS (or the like) when the kernel cannot do it.
int kernelOpen(int folderFd, const char* relative, int flags, int* err)
{
    struct open_how how {};
    how.flags = quint64(flags & ~O_NOFOLLOW);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (;;) {
        const long fd = ::syscall(SYS_openat2, folderFd, relative, &how, sizeof how);
        if (fd >= 0)
            return int(fd);
        if (errno != EINTR) {
            *err = errno;
            return -1;
        }
    }
}

// Whether the entry `name` of the folder is a symbolic link.
bool isLinkIn(int folderFd, const char* name)
{
    struct stat st {};
    return ::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// The walk: each folder of the path opened from the one above without
// following a link, the last part with `lastFlags` (which hold O_NOFOLLOW).
// -1 with *err, and *link when a link stood in the way.
int walkOpen(int folderFd, const QByteArray& relative, int lastFlags, int* err, bool* link)
{
    const QList<QByteArray> parts = relative.split('/');
    int at = folderFd;
    auto leave = [&](int result) {
        if (at != folderFd)
            ::close(at);
        return result;
    };
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        const int fd = ::openat(at, parts[i].constData(), last ? lastFlags : kFolderFlags);
        if (fd < 0) {
            *err = errno;
            // O_NOFOLLOW refuses a link with ELOOP; asked for a folder, a
            // path descriptor of a link is no folder.
            *link = *err == ELOOP || ((*err == ENOTDIR) && isLinkIn(at, parts[i].constData()));
            return leave(-1);
        }
        if (last) {
            leave(0);
            return fd;
        }
        if (at != folderFd)
            ::close(at);
        at = fd;
    }
    *err = EINVAL;
    return leave(-1);
}

// Opens the path below the folder; the outcome without the plain-file and
// identity checks.
ListedOpen openBelow(int folderFd, const QByteArray& relative, int flags)
{
    ListedOpen o;
    if (!namesOnly(relative)) {
        o.outcome = ListedOpen::Link;
        return o;
    }
    int err = 0;
    bool link = false;
    int fd = -1;
    if (g_kernelLookup.load(std::memory_order_relaxed)) {
        fd = kernelOpen(folderFd, relative.constData(), flags, &err);
        if (fd < 0 && (err == ENOSYS || err == EPERM || err == E2BIG || err == EINVAL)) {
            // No such call here (an older kernel, or one a sandbox hides):
            // the walk from now on. (EPERM from a sandbox; a real one the
            // walk meets again.)
            if (err == ENOSYS)
                g_kernelLookup.store(0, std::memory_order_relaxed);
            fd = walkOpen(folderFd, relative, flags, &err, &link);
        } else if (fd < 0) {
            // A link at any level, or a way out of the folder.
            link = err == ELOOP || err == EXDEV;
        }
    } else {
        fd = walkOpen(folderFd, relative, flags, &err, &link);
    }
    if (fd < 0) {
        o.outcome = link ? ListedOpen::Link : ListedOpen::Failed;
        o.error = err;
        return o;
    }
    o.fd = fd;
    if (::fstat(fd, &o.status) != 0) {
        o.error = errno;
        ::close(fd);
        o.fd = -1;
        o.outcome = ListedOpen::Failed;
        return o;
    }
    o.outcome = ListedOpen::Opened;
    return o;
}

} // namespace

ListedOpen openListedFile(int folderFd, const QByteArray& relative, const FileIdentity& expected)
{
    ListedOpen o = openBelow(folderFd, relative, kFileFlags);
    if (o.outcome == ListedOpen::Failed && o.error == ENXIO) {
        // What cannot be opened for reading at all (a socket, a device
        // without its driver) is looked at where it stands: no plain file.
        ListedOpen at = openBelow(folderFd, relative, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (at.outcome == ListedOpen::Opened) {
            ::close(at.fd);
            if (!S_ISREG(at.status.st_mode)) {
                o.outcome = ListedOpen::NotPlain;
                o.status = at.status;
            }
        }
    }
    if (o.outcome != ListedOpen::Opened)
        return o;
    if (!S_ISREG(o.status.st_mode))
        o.outcome = ListedOpen::NotPlain;
    else if (expected.known() && FileIdentity::of(o.status) != expected)
        o.outcome = ListedOpen::Replaced;
    if (o.outcome != ListedOpen::Opened) {
        ::close(o.fd);
        o.fd = -1;
    }
    return o;
}

ListedOpen openListedFile(const QByteArray& folder, const QByteArray& relative, const FileIdentity& expected)
{
    const int dir = ::open(folder.isEmpty() ? "/" : folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        ListedOpen o;
        o.error = errno;
        return o;
    }
    const ListedOpen o = openListedFile(dir, relative, expected);
    ::close(dir);
    return o;
}

int openListedFolder(int folderFd, const QByteArray& relative, ListedOpen* why)
{
    ListedOpen o = openBelow(folderFd, relative, kFolderFlags);
    if (o.outcome == ListedOpen::Failed && o.error == ENOTDIR)
        o.outcome = ListedOpen::NotPlain;
    if (why)
        *why = o;
    return o.outcome == ListedOpen::Opened ? o.fd : -1;
}

QByteArray pathBelow(const QString& folder, const QString& path)
{
    QByteArray f = QFile::encodeName(QDir::cleanPath(folder));
    const QByteArray p = QFile::encodeName(QDir::cleanPath(path));
    if (!f.endsWith('/'))
        f += '/';
    if (!p.startsWith(f) || p.size() == f.size())
        return QByteArray();
    return p.mid(f.size());
}

void useKernelBeneathLookup(bool use)
{
    g_kernelLookup.store(use ? 1 : 0, std::memory_order_relaxed);
}

// ---------------------------------------------------------------- instants

FileStamp FileStamp::of(const struct stat& st)
{
    return {qint64(st.st_size), st.st_mtim, st.st_ctim};
}

bool FileStamp::matches(const struct stat& st) const
{
    const auto same = [](const struct timespec& a, const struct timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return qint64(st.st_size) == size && same(st.st_mtim, modified) && same(st.st_ctim, statusChanged);
}

bool FileStamp::matchesOpen(int fd) const
{
    struct stat st {};
    return fd >= 0 && ::fstat(fd, &st) == 0 && matches(st);
}

quint64 writtenAt(qint64 seconds, quint32 nanoseconds)
{
    return quint64(seconds) * 1000000000ULL + nanoseconds;
}

quint64 writtenAt(const struct stat& st)
{
    return writtenAt(qint64(st.st_mtim.tv_sec), quint32(st.st_mtim.tv_nsec));
}

// ---------------------------------------------------------------- drive folders

namespace {

QByteArray withoutTrailingSlash(QByteArray path)
{
    // A trailing "/" makes the system follow a link at the last part.
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

bool isLinkAt(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

} // namespace

int openDriveFolder(const QByteArray& path, const DriveFolderSeen& seen, ListedOpen* why)
{
    ListedOpen o;
    auto answer = [&](ListedOpen::Outcome outcome, int error) {
        o.outcome = outcome;
        o.error = error;
        if (why)
            *why = o;
        return outcome == ListedOpen::Opened ? o.fd : -1;
    };
    const QByteArray p = withoutTrailingSlash(path);
    if (p.isEmpty())
        return answer(ListedOpen::Failed, ENOENT);
    int fd = ::open(p.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        // A link asked for as a folder without being followed: ELOOP, or
        // ENOTDIR for the link itself.
        const bool link = e == ELOOP || (e == ENOTDIR && isLinkAt(p));
        if (!link)
            return answer(e == ENOTDIR ? ListedOpen::NotPlain : ListedOpen::Failed, e);
        if (!seen.found || !seen.throughLink)
            return answer(ListedOpen::Link, e);
        fd = ::open(p.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return answer(ListedOpen::Failed, errno);
    }
    if (::fstat(fd, &o.status) != 0) {
        const int e = errno;
        ::close(fd);
        return answer(ListedOpen::Failed, e);
    }
    if (seen.found && seen.id.known() && FileIdentity::of(o.status) != seen.id) {
        ::close(fd);
        return answer(ListedOpen::Replaced, 0);
    }
    o.fd = fd;
    return answer(ListedOpen::Opened, 0);
}

// ---------------------------------------------------------------- listedfiles

namespace listedfiles {

namespace {

// A file by the hash of its folder and name: a table of a million files
// costs 40 bytes each. Two files whose hashes meet are both unknown.
struct Entry {
    quint64 key;
    FileIdentity id;
    quint64 writtenAt;
    quint8 flags; // kTimeKnown, kIdKnown
};
constexpr quint8 kTimeKnown = 1;
constexpr quint8 kIdKnown = 2;

struct Root {
    quint64 key;
    DriveFolderSeen seen;
};

struct Table {
    std::vector<Entry> seen;
    std::vector<Root> roots;
    bool sorted = true;
};

// The times file of a kind. This version's: a header (the name and
// version, the number of files and of drive folders, the stamp of the
// lists it was made with, a check sum of everything after the header, 8
// bytes unused), the drive folders (key, device, inode, flags) and the
// files (key, instant, device, inode, flags), each by ascending key, all
// little-endian. An earlier version's: its header (name and version, the
// number of files), then the key and the instant of each file.
constexpr char kMagic1[8] = {'C', 'V', 'L', 'T', 'I', 'M', 'E', '1'};
constexpr char kMagic2[8] = {'C', 'V', 'L', 'T', 'I', 'M', 'E', '2'};
constexpr qint64 kHeader1Bytes = 16;
constexpr qint64 kRecord1Bytes = 16;
constexpr qint64 kHeader2Bytes = 48;
constexpr qint64 kRoot2Bytes = 32;
constexpr qint64 kRecord2Bytes = 40;
constexpr quint64 kRootThroughLink = 1;

QMutex& lock()
{
    static QMutex m;
    return m;
}

std::map<int, Table>& tables()
{
    static std::map<int, Table> t;
    return t;
}

// The check sum of a times file: FNV-1a over its words.
class CheckSum {
public:
    void add(const char* data, qint64 bytes)
    {
        for (qint64 i = 0; i + 8 <= bytes; i += 8) {
            m_h ^= qFromLittleEndian<quint64>(data + i);
            m_h *= 0x100000001b3ULL;
        }
    }
    quint64 value() const { return m_h; }

private:
    quint64 m_h = 0xcbf29ce484222325ULL;
};

void sortTable(Table& t)
{
    if (t.sorted)
        return;
    std::sort(t.seen.begin(), t.seen.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    // One key, two files: neither is told.
    std::vector<Entry> out;
    out.reserve(t.seen.size());
    for (size_t i = 0; i < t.seen.size();) {
        size_t j = i + 1;
        bool same = true;
        while (j < t.seen.size() && t.seen[j].key == t.seen[i].key) {
            same = same && t.seen[j].id == t.seen[i].id && t.seen[j].writtenAt == t.seen[i].writtenAt
                   && t.seen[j].flags == t.seen[i].flags;
            ++j;
        }
        out.push_back(same ? t.seen[i] : Entry{t.seen[i].key, FileIdentity(), 0, 0});
        i = j;
    }
    out.shrink_to_fit();
    t.seen = std::move(out);
    std::sort(t.roots.begin(), t.roots.end(), [](const Root& a, const Root& b) { return a.key < b.key; });
    t.sorted = true;
}

// Reads exactly `bytes` from fd; false at its end or on a failure (*err).
bool readWhole(int fd, char* to, qint64 bytes, int* err)
{
    qint64 got = 0;
    while (got < bytes) {
        const ssize_t r = ::read(fd, to + got, size_t(bytes - got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            *err = r < 0 ? errno : 0;
            return false;
        }
        got += r;
    }
    return true;
}

} // namespace

namespace {

// FNV-1a over UTF-16 units: the same in every start of the program,
// whatever the Qt version (the table is kept from one start to the next).
constexpr quint64 kPrime = 0x100000001b3ULL;
constexpr quint64 kBasis = 0xcbf29ce484222325ULL;

template <class Units>
quint64 feed(quint64 h, const Units& units)
{
    for (const auto u : units) {
        h ^= quint16(u);
        h *= kPrime;
    }
    // One unit no text holds ends each part.
    h ^= 0x1ffffULL;
    h *= kPrime;
    return h;
}

quint64 mixed(quint64 h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

// The units of a text of ASCII bytes: each byte one unit.
struct AsciiUnits {
    QByteArrayView bytes;
    const char* begin() const { return bytes.data(); }
    const char* end() const { return bytes.data() + bytes.size(); }
};
struct TextUnits {
    QStringView text;
    const char16_t* begin() const { return text.utf16(); }
    const char16_t* end() const { return text.utf16() + text.size(); }
};

} // namespace

FolderKey::FolderKey(QStringView driveFolder)
    : m_h(feed(kBasis, TextUnits{driveFolder}))
{
}

FolderKey FolderKey::ofAsciiFolder(QByteArrayView driveFolder)
{
    FolderKey k;
    k.m_h = feed(kBasis, AsciiUnits{driveFolder});
    return k;
}

quint64 FolderKey::of(QStringView name) const
{
    return mixed(feed(m_h, TextUnits{name}));
}

quint64 FolderKey::ofAscii(QByteArrayView name) const
{
    return mixed(feed(m_h, AsciiUnits{name}));
}

quint64 keyOf(QStringView driveFolder, QStringView name)
{
    return FolderKey(driveFolder).of(name);
}

bool isAscii(QByteArrayView bytes)
{
    // Eight bytes at a time.
    const char* p = bytes.data();
    qsizetype n = bytes.size();
    quint64 high = 0;
    for (; n >= 8; p += 8, n -= 8) {
        quint64 w;
        std::memcpy(&w, p, 8);
        high |= w;
    }
    for (; n > 0; ++p, --n)
        high |= uchar(*p);
    return (high & 0x8080808080808080ULL) == 0;
}

quint64 driveKeyOf(QStringView drive)
{
    return keyOf(drive.left(2).toString().toUpper(), QStringView());
}

void begin(int kind)
{
    const QMutexLocker l(&lock());
    tables()[kind] = Table();
}

void add(int kind, QStringView driveFolder, QStringView name, const FileIdentity& id,
         std::optional<quint64> writtenAt)
{
    const QMutexLocker l(&lock());
    Table& t = tables()[kind];
    t.seen.push_back({keyOf(driveFolder, name), id, writtenAt.value_or(0),
                      quint8((writtenAt ? kTimeKnown : 0) | (id.known() ? kIdKnown : 0))});
    t.sorted = false;
}

void addDriveFolder(int kind, QStringView drive, const DriveFolderSeen& seen)
{
    const QMutexLocker l(&lock());
    Table& t = tables()[kind];
    const quint64 key = driveKeyOf(drive);
    for (Root& r : t.roots) {
        if (r.key == key) {
            r.seen = seen;
            return;
        }
    }
    t.roots.push_back({key, seen});
    t.sorted = false;
}

void end(int kind)
{
    const QMutexLocker l(&lock());
    sortTable(tables()[kind]);
}

Seen find(int kind, QStringView driveFolder, QStringView name)
{
    const QMutexLocker l(&lock());
    auto it = tables().find(kind);
    if (it == tables().end())
        return {};
    Table& t = it->second;
    sortTable(t);
    const quint64 key = keyOf(driveFolder, name);
    const auto at = std::lower_bound(t.seen.begin(), t.seen.end(), key,
                                     [](const Entry& s, quint64 k) { return s.key < k; });
    if (at == t.seen.end() || at->key != key)
        return {};
    Seen s;
    s.found = true;
    if (at->flags & kIdKnown)
        s.id = at->id;
    if (at->flags & kTimeKnown)
        s.writtenAt = at->writtenAt;
    return s;
}

DriveFolderSeen findDriveFolder(int kind, QStringView drive)
{
    const QMutexLocker l(&lock());
    auto it = tables().find(kind);
    if (it == tables().end())
        return {};
    const quint64 key = driveKeyOf(drive);
    for (const Root& r : it->second.roots) {
        if (r.key == key)
            return r.seen;
    }
    return {};
}

void forget(int kind)
{
    const QMutexLocker l(&lock());
    tables().erase(kind);
}

bool known(int kind)
{
    const QMutexLocker l(&lock());
    return tables().count(kind) != 0;
}

namespace {

void encodeRoot(const Root& r, char* b)
{
    qToLittleEndian(r.key, b);
    qToLittleEndian(r.seen.id.device, b + 8);
    qToLittleEndian(r.seen.id.inode, b + 16);
    qToLittleEndian(quint64(r.seen.throughLink ? kRootThroughLink : 0), b + 24);
}

void encodeFile(const Entry& e, char* b)
{
    qToLittleEndian(e.key, b);
    qToLittleEndian(e.writtenAt, b + 8);
    qToLittleEndian(e.id.device, b + 16);
    qToLittleEndian(e.id.inode, b + 24);
    qToLittleEndian(quint64(e.flags), b + 32);
}

} // namespace

bool save(int kind, const QString& path, quint64 stamp)
{
    const QMutexLocker l(&lock());
    auto it = tables().find(kind);
    if (it == tables().end())
        return false;
    Table& t = it->second;
    sortTable(t);
    // The check sum first, then the file a few thousand records at a time:
    // a set of a million files needs no buffer of its size.
    CheckSum sum;
    char one[kRecord2Bytes];
    for (const Root& r : t.roots) {
        encodeRoot(r, one);
        sum.add(one, kRoot2Bytes);
    }
    for (const Entry& e : t.seen) {
        encodeFile(e, one);
        sum.add(one, kRecord2Bytes);
    }
    char header[kHeader2Bytes] = {};
    std::memcpy(header, kMagic2, sizeof kMagic2);
    qToLittleEndian(quint64(t.seen.size()), header + 8);
    qToLittleEndian(quint64(t.roots.size()), header + 16);
    qToLittleEndian(stamp, header + 24);
    qToLittleEndian(sum.value(), header + 32);
    // It names where the user's files lie: its owner's alone.
    PrivateFile f(path);
    if (!f.open() || !f.write(header, kHeader2Bytes))
        return false;
    for (const Root& r : t.roots) {
        encodeRoot(r, one);
        if (!f.write(one, kRoot2Bytes))
            return false;
    }
    std::vector<char> chunk(size_t(4096 * kRecord2Bytes));
    size_t used = 0;
    for (const Entry& e : t.seen) {
        encodeFile(e, chunk.data() + used);
        used += size_t(kRecord2Bytes);
        if (used == chunk.size()) {
            if (!f.write(chunk.data(), qint64(used)))
                return false;
            used = 0;
        }
    }
    return f.write(chunk.data(), qint64(used)) && f.commit();
}

namespace {

Loaded damaged(const QString& why)
{
    Loaded l;
    l.outcome = Loaded::Damaged;
    l.why = why;
    return l;
}

// Where what a times file keeps goes as it is read: a kind's table, or a
// caller's own (read()). Each drive folder and file in ascending order of
// key, checked to be so.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void expect(quint64 files, quint64 roots) = 0;
    virtual void root(const Root& r) = 0;
    virtual void file(const Entry& e) = 0;
};

class TableSink : public Sink {
public:
    explicit TableSink(Table& t)
        : m_t(t)
    {
    }
    void expect(quint64 files, quint64 roots) override
    {
        m_t.seen.reserve(size_t(files));
        m_t.roots.reserve(size_t(roots));
    }
    void root(const Root& r) override { m_t.roots.push_back(r); }
    void file(const Entry& e) override { m_t.seen.push_back(e); }

private:
    Table& m_t;
};

class ReadingSink : public Sink {
public:
    explicit ReadingSink(const Reading& r)
        : m_r(r)
    {
    }
    void expect(quint64 files, quint64 roots) override
    {
        if (m_r.expect)
            m_r.expect(files, roots);
    }
    void root(const Root& r) override
    {
        if (m_r.driveFolder)
            m_r.driveFolder(r.key, r.seen);
    }
    void file(const Entry& e) override
    {
        if (!m_r.file)
            return;
        KeptFile k;
        k.key = e.key;
        if (e.flags & kIdKnown)
            k.id = e.id;
        if (e.flags & kTimeKnown)
            k.writtenAt = e.writtenAt;
        m_r.file(k);
    }

private:
    const Reading& m_r;
};

// An earlier version's times file, its header read: the instants alone.
Loaded loadEarlier(int fd, qint64 size, const char* header, Sink& t)
{
    const quint64 count = qFromLittleEndian<quint64>(header + 8);
    if (count > quint64((size - kHeader1Bytes) / kRecord1Bytes) || size != kHeader1Bytes + qint64(count) * kRecord1Bytes)
        return damaged(QStringLiteral("its size does not match the files it names"));
    t.expect(count, 0);
    std::vector<char> chunk(size_t(4096 * kRecord1Bytes));
    quint64 left = count;
    bool any = false;
    quint64 last = 0;
    int err = 0;
    while (left > 0) {
        const qint64 want = qint64(qMin<quint64>(left, 4096)) * kRecord1Bytes;
        if (!readWhole(fd, chunk.data(), want, &err))
            return damaged(QStringLiteral("it ends before the files it names"));
        for (qint64 at = 0; at < want; at += kRecord1Bytes) {
            const quint64 key = qFromLittleEndian<quint64>(chunk.data() + at);
            if (any && key <= last)
                return damaged(QStringLiteral("its files are out of order or named twice"));
            any = true;
            last = key;
            // That version kept no file written at the start of 1970.
            t.file({key, FileIdentity(), qFromLittleEndian<quint64>(chunk.data() + at + 8), kTimeKnown});
        }
        left -= quint64(want / kRecord1Bytes);
    }
    Loaded l;
    l.outcome = Loaded::Read;
    return l;
}

Loaded loadCurrent(int fd, qint64 size, const char* header, std::optional<quint64> stamp, Sink& t)
{
    const quint64 files = qFromLittleEndian<quint64>(header + 8);
    const quint64 roots = qFromLittleEndian<quint64>(header + 16);
    const quint64 listed = qFromLittleEndian<quint64>(header + 24);
    const quint64 expectedSum = qFromLittleEndian<quint64>(header + 32);
    const qint64 room = size - kHeader2Bytes;
    if (room < 0 || files > quint64(room / kRecord2Bytes) || roots > quint64(room / kRoot2Bytes)
        || size != kHeader2Bytes + qint64(roots) * kRoot2Bytes + qint64(files) * kRecord2Bytes)
        return damaged(QStringLiteral("its size does not match the files it names"));
    t.expect(files, roots);
    CheckSum sum;
    int err = 0;
    std::vector<char> chunk(size_t(4096 * kRecord2Bytes));
    bool any = false;
    quint64 last = 0;
    for (quint64 i = 0; i < roots; ++i) {
        char b[kRoot2Bytes];
        if (!readWhole(fd, b, kRoot2Bytes, &err))
            return damaged(QStringLiteral("it ends before the files it names"));
        sum.add(b, kRoot2Bytes);
        Root r;
        r.key = qFromLittleEndian<quint64>(b);
        if (any && r.key <= last)
            return damaged(QStringLiteral("its drive folders are out of order or named twice"));
        any = true;
        last = r.key;
        r.seen.found = true;
        r.seen.id = {qFromLittleEndian<quint64>(b + 8), qFromLittleEndian<quint64>(b + 16)};
        r.seen.throughLink = qFromLittleEndian<quint64>(b + 24) & kRootThroughLink;
        t.root(r);
    }
    any = false;
    quint64 left = files;
    while (left > 0) {
        const qint64 want = qint64(qMin<quint64>(left, 4096)) * kRecord2Bytes;
        if (!readWhole(fd, chunk.data(), want, &err))
            return damaged(QStringLiteral("it ends before the files it names"));
        sum.add(chunk.data(), want);
        for (qint64 at = 0; at < want; at += kRecord2Bytes) {
            const char* b = chunk.data() + at;
            Entry e;
            e.key = qFromLittleEndian<quint64>(b);
            if (any && e.key <= last)
                return damaged(QStringLiteral("its files are out of order or named twice"));
            any = true;
            last = e.key;
            e.writtenAt = qFromLittleEndian<quint64>(b + 8);
            e.id = {qFromLittleEndian<quint64>(b + 16), qFromLittleEndian<quint64>(b + 24)};
            const quint64 flags = qFromLittleEndian<quint64>(b + 32);
            if (flags & ~quint64(kTimeKnown | kIdKnown))
                return damaged(QStringLiteral("a file's record is not one this version writes"));
            e.flags = quint8(flags);
            t.file(e);
        }
        left -= quint64(want / kRecord2Bytes);
    }
    if (sum.value() != expectedSum)
        return damaged(QStringLiteral("its check sum does not match its content"));
    Loaded l;
    if (stamp && *stamp != listed) {
        l.outcome = Loaded::OtherListing;
        l.why = QStringLiteral("it was made with other lists");
        return l;
    }
    l.outcome = Loaded::Read;
    l.whole = true;
    return l;
}

// Reads the times file at path into the sink, with every check.
Loaded readInto(const QString& path, std::optional<quint64> stamp, Sink& sink)
{
    Loaded l;
    struct stat st {};
    const OpenFd fd(openPlain(path, &l, &st));
    if (fd.fd < 0)
        return l;
    char header[kHeader2Bytes];
    int err = 0;
    if (qint64(st.st_size) < kHeader1Bytes || !readWhole(fd.fd, header, kHeader1Bytes, &err)) {
        if (err != 0) {
            l.outcome = Loaded::Unreadable;
            l.why = errnoText(err);
            return l;
        }
        return damaged(QStringLiteral("it is too short to be one"));
    }
    if (std::memcmp(header, kMagic1, sizeof kMagic1) == 0)
        return loadEarlier(fd.fd, qint64(st.st_size), header, sink);
    if (std::memcmp(header, kMagic2, sizeof kMagic2) == 0) {
        if (qint64(st.st_size) < kHeader2Bytes
            || !readWhole(fd.fd, header + kHeader1Bytes, kHeader2Bytes - kHeader1Bytes, &err))
            return damaged(QStringLiteral("it is too short to be one"));
        return loadCurrent(fd.fd, qint64(st.st_size), header, stamp, sink);
    }
    return damaged(QStringLiteral("it does not begin as one"));
}

} // namespace

int openPlain(const QString& path, Loaded* l, struct stat* st)
{
    // Never through a link, never a named pipe or a device, never waited on.
    PlainFile plain = PlainFile::open(path, PlainFile::Links::Refuse);
    switch (plain.fault()) {
    case PlainFile::Fault::None:
        break;
    case PlainFile::Fault::Missing:
        l->outcome = Loaded::Missing;
        return -1;
    case PlainFile::Fault::NotPlain:
        l->outcome = plain.type() == S_IFLNK ? Loaded::Link : Loaded::NotPlain;
        l->why = notPlainFileText(plain.type());
        return -1;
    case PlainFile::Fault::Unreadable:
        // A work file below a folder that is none is not there.
        l->outcome = plain.error() == ENOTDIR ? Loaded::Missing : Loaded::Unreadable;
        l->why = plain.error() == ENOTDIR ? QString() : errnoText(plain.error());
        return -1;
    }
    if (::fstat(plain.fd(), st) != 0) {
        l->outcome = Loaded::Unreadable;
        l->why = errnoText(errno);
        return -1;
    }
    return plain.release();
}

QString Loaded::problem() const
{
    switch (outcome) {
    case Read:
        break;
    case Missing:
        return QStringLiteral("is missing");
    case Link:
    case NotPlain:
        return QStringLiteral("is no plain file, it is ") + why;
    case Unreadable:
        return QStringLiteral("could not be read - ") + why;
    case Damaged:
        return QStringLiteral("is damaged, ") + why;
    case OtherListing:
        return QStringLiteral("was made with other lists");
    }
    return {};
}

Loaded load(int kind, const QString& path, std::optional<quint64> stamp)
{
    forget(kind);
    Table t;
    TableSink sink(t);
    const Loaded l = readInto(path, stamp, sink);
    if (l.outcome != Loaded::Read)
        return l;
    t.sorted = true;
    const QMutexLocker lk(&lock());
    tables()[kind] = std::move(t);
    return l;
}

Loaded read(const QString& path, std::optional<quint64> stamp, const Reading& reading)
{
    ReadingSink sink(reading);
    return readInto(path, stamp, sink);
}

} // namespace listedfiles

} // namespace platform
