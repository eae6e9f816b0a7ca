#include "platform/ListedFile.h"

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

quint64 writtenAt(qint64 seconds, quint32 nanoseconds)
{
    return quint64(seconds) * 1000000000ULL + nanoseconds;
}

quint64 writtenAt(const struct stat& st)
{
    return writtenAt(qint64(st.st_mtim.tv_sec), quint32(st.st_mtim.tv_nsec));
}

// ---------------------------------------------------------------- listedfiles

namespace listedfiles {

namespace {

// A file by the hash of its folder and name: a table of a million files
// costs 32 bytes each. Two files whose hashes meet are both unknown.
struct Entry {
    quint64 key;
    FileIdentity id;
    quint64 writtenAt;
};

struct Table {
    std::vector<Entry> seen;
    bool sorted = true;
};

// The file of a kind's instants: this header, then one record of the key
// and the instant per file, by ascending key, all little-endian.
constexpr char kMagic[8] = {'C', 'V', 'L', 'T', 'I', 'M', 'E', '1'};
constexpr qint64 kHeaderBytes = 16;
constexpr qint64 kRecordBytes = 16;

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

// The same in every start of the program, whatever the Qt version (the
// instants are kept from one start to the next): FNV-1a over the UTF-16
// units, the folder and the name apart, then mixed.
quint64 keyOf(QStringView driveFolder, QStringView name)
{
    constexpr quint64 kPrime = 0x100000001b3ULL;
    quint64 h = 0xcbf29ce484222325ULL;
    auto feed = [&h](QStringView text) {
        for (const QChar c : text) {
            h ^= c.unicode();
            h *= kPrime;
        }
        // One unit no text holds ends each part.
        h ^= 0x1ffffULL;
        h *= kPrime;
    };
    feed(driveFolder);
    feed(name);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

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
            same = same && t.seen[j].id == t.seen[i].id && t.seen[j].writtenAt == t.seen[i].writtenAt;
            ++j;
        }
        out.push_back(same ? t.seen[i] : Entry{t.seen[i].key, FileIdentity(), 0});
        i = j;
    }
    out.shrink_to_fit();
    t.seen = std::move(out);
    t.sorted = true;
}

} // namespace

void begin(int kind)
{
    const QMutexLocker l(&lock());
    tables()[kind] = Table();
}

void add(int kind, QStringView driveFolder, QStringView name, const FileIdentity& id, quint64 writtenAt)
{
    if (!id.known() && writtenAt == 0)
        return;
    const QMutexLocker l(&lock());
    Table& t = tables()[kind];
    t.seen.push_back({keyOf(driveFolder, name), id, writtenAt});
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
    return {at->id, at->writtenAt};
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

bool save(int kind, const QString& path)
{
    std::vector<char> records;
    {
        const QMutexLocker l(&lock());
        auto it = tables().find(kind);
        if (it == tables().end())
            return false;
        Table& t = it->second;
        sortTable(t);
        records.reserve(t.seen.size() * size_t(kRecordBytes));
        for (const Entry& e : t.seen) {
            if (e.writtenAt == 0)
                continue;
            char r[kRecordBytes];
            qToLittleEndian(e.key, r);
            qToLittleEndian(e.writtenAt, r + 8);
            records.insert(records.end(), r, r + kRecordBytes);
        }
    }
    char header[kHeaderBytes];
    std::memcpy(header, kMagic, sizeof kMagic);
    qToLittleEndian(quint64(records.size()) / quint64(kRecordBytes), header + 8);
    PartialFile f(path);
    return f.open() && f.write(header, kHeaderBytes) && f.write(records.data(), qint64(records.size()))
           && f.commit(true);
}

bool load(int kind, const QString& path)
{
    forget(kind);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    char header[kHeaderBytes];
    if (f.read(header, kHeaderBytes) != kHeaderBytes || std::memcmp(header, kMagic, sizeof kMagic) != 0)
        return false;
    const quint64 count = qFromLittleEndian<quint64>(header + 8);
    if (count > quint64(std::numeric_limits<qint64>::max() / kRecordBytes)
        || f.size() != kHeaderBytes + qint64(count) * kRecordBytes)
        return false;
    Table t;
    t.seen.reserve(size_t(count));
    std::vector<char> chunk(size_t(4096 * kRecordBytes));
    quint64 left = count;
    while (left > 0) {
        const qint64 want = qint64(qMin<quint64>(left, 4096)) * kRecordBytes;
        if (f.read(chunk.data(), want) != want)
            return false;
        for (qint64 at = 0; at < want; at += kRecordBytes) {
            const quint64 key = qFromLittleEndian<quint64>(chunk.data() + at);
            const quint64 instant = qFromLittleEndian<quint64>(chunk.data() + at + 8);
            if (!t.seen.empty() && key <= t.seen.back().key)
                t.sorted = false;
            t.seen.push_back({key, FileIdentity(), instant});
        }
        left -= quint64(want / kRecordBytes);
    }
    const QMutexLocker l(&lock());
    sortTable(t);
    tables()[kind] = std::move(t);
    return true;
}

} // namespace listedfiles

} // namespace platform
