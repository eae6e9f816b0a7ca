#include "platform/ListedFile.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <cerrno>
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

// ---------------------------------------------------------------- listedfiles

namespace listedfiles {

namespace {

// A file by the hash of its folder and name: a table of a million files
// costs 24 bytes each. Two files whose hashes meet are both unknown.
struct Seen {
    quint64 key;
    FileIdentity id;
};

struct Table {
    std::vector<Seen> seen;
    bool sorted = true;
};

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

quint64 keyOf(QStringView driveFolder, QStringView name)
{
    return quint64(qHashMulti(0x43564c46u, driveFolder, name));
}

void sortTable(Table& t)
{
    if (t.sorted)
        return;
    std::sort(t.seen.begin(), t.seen.end(), [](const Seen& a, const Seen& b) { return a.key < b.key; });
    // One key, two files: neither is told.
    std::vector<Seen> out;
    out.reserve(t.seen.size());
    for (size_t i = 0; i < t.seen.size();) {
        size_t j = i + 1;
        bool same = true;
        while (j < t.seen.size() && t.seen[j].key == t.seen[i].key) {
            same = same && t.seen[j].id == t.seen[i].id;
            ++j;
        }
        out.push_back({t.seen[i].key, same ? t.seen[i].id : FileIdentity()});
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

void add(int kind, QStringView driveFolder, QStringView name, const FileIdentity& id)
{
    if (!id.known())
        return;
    const QMutexLocker l(&lock());
    Table& t = tables()[kind];
    t.seen.push_back({keyOf(driveFolder, name), id});
    t.sorted = false;
}

void end(int kind)
{
    const QMutexLocker l(&lock());
    sortTable(tables()[kind]);
}

FileIdentity find(int kind, QStringView driveFolder, QStringView name)
{
    const QMutexLocker l(&lock());
    auto it = tables().find(kind);
    if (it == tables().end())
        return {};
    Table& t = it->second;
    sortTable(t);
    const quint64 key = keyOf(driveFolder, name);
    const auto at = std::lower_bound(t.seen.begin(), t.seen.end(), key,
                                     [](const Seen& s, quint64 k) { return s.key < k; });
    return at != t.seen.end() && at->key == key ? at->id : FileIdentity();
}

void forget(int kind)
{
    const QMutexLocker l(&lock());
    tables().erase(kind);
}

} // namespace listedfiles

} // namespace platform
