#include "shell/BusyMarker.h"

#include "platform/OwnPlace.h"
#include "platform/Paths.h"
#include "platform/PlainFile.h"
#include "platform/PrivateFile.h"
#include "platform/SafeFile.h"
#include "shell/ShellHelpers.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using platform::errnoText;

// Whether the name in the folder open as dirFd leads to the file open as fd.
bool sameFileAt(int fd, int dirFd, const QByteArray& name)
{
    struct stat a {};
    struct stat b {};
    return ::fstat(fd, &a) == 0 && ::fstatat(dirFd, name.constData(), &b, AT_SYMLINK_NOFOLLOW) == 0
        && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether a marker of that status can only have been opened by its user
// (and root): his, and no other user's bits in its mode from its first
// byte on. A lock on any other (an older build's, mode 0644) may be
// another user's, who opened it read-only and took a shared lock.
bool usersAlone(const struct stat& st)
{
    return S_ISREG(st.st_mode) && platform::ownedByThisUser(st.st_uid) && (st.st_mode & 077) == 0;
}

// Whether the process with that id runs as this user.
bool processOfThisUser(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (pid <= 0 || !status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        for (const QByteArray& id : line.mid(4).simplified().split(' ')) {
            bool ok = false;
            const uint uid = id.toUInt(&ok);
            if (ok && (uid == ::getuid() || uid == ::geteuid()))
                return true;
        }
        return false;
    }
    return false;
}

// Whether a process of this user holds a lock on the file of that status,
// as the system's table of locks says (a lock of another user's process is
// no run of this user's). True when the table cannot be read: the lock
// then counts as a run's, as it always did.
bool heldByThisUser(const struct stat& st)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return true;
    // "1: FLOCK  ADVISORY  READ  1234 08:02:131 0 EOF"; a waiter's line has
    // "->" after the number.
    const QByteArray file = QByteArray::number(major(st.st_dev), 16).rightJustified(2, '0') + ':'
        + QByteArray::number(minor(st.st_dev), 16).rightJustified(2, '0') + ':'
        + QByteArray::number(quint64(st.st_ino));
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 6 || f.at(1) == "->" || f.at(5) != file)
            continue;
        if (processOfThisUser(f.at(4).toLongLong()))
            return true;
    }
    return false;
}

// Up to 4 KB of what the file open as fd holds.
QByteArray contentOf(int fd)
{
    QByteArray out;
    char buf[256];
    ssize_t n;
    while (out.size() < 4096 && (n = ::pread(fd, buf, sizeof buf, out.size())) > 0)
        out.append(buf, qsizetype(n));
    return out;
}

bool writeAt(int fd, const QByteArray& content)
{
    qsizetype done = 0;
    while (done < content.size()) {
        const ssize_t n = ::pwrite(fd, content.constData() + done, size_t(content.size() - done), done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Puts a marker of the user's alone in the place of `old` (the file of
// status `was` at `name` in the folder dirFd, which others may have open),
// holding what it held: made under a hidden name, locked before it ever
// bears the marker's name, then exchanged with what is at that name. Only
// `old` is taken away: found another there (another start of this user's
// put its own in meanwhile), the exchange is undone. The new marker's
// descriptor, locked; -1 when it is not in place (*error: errno, 0 when the
// marker changed meanwhile and is to be looked at again).
int replaceMarker(int dirFd, const QByteArray& name, const struct stat& was, const QByteArray& content, int* error)
{
    *error = 0;
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        temp = '.' + name + '.' + QFile::encodeName(platform::uniqueNamePart());
        fd = ::openat(dirFd, temp.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd < 0 && errno != EEXIST) {
            *error = errno;
            return -1;
        }
    }
    if (fd < 0) {
        *error = EEXIST;
        return -1;
    }
    struct stat made {};
    // The creation mask may have taken the owner's bits: his, never more.
    if (::fstat(fd, &made) != 0 || ((made.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0)
        || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || !writeAt(fd, content)) {
        *error = errno != 0 ? errno : EIO;
        ::close(fd);
        ::unlinkat(dirFd, temp.constData(), 0);
        return -1;
    }
    if (::renameat2(dirFd, temp.constData(), dirFd, name.constData(), RENAME_EXCHANGE) != 0) {
        // A file system that cannot exchange names: put over it.
        if ((errno != EINVAL && errno != ENOSYS) || ::renameat(dirFd, temp.constData(), dirFd, name.constData()) != 0) {
            *error = errno;
            ::close(fd);
            ::unlinkat(dirFd, temp.constData(), 0);
            return -1;
        }
        return fd;
    }
    struct stat out {};
    if (::fstatat(dirFd, temp.constData(), &out, AT_SYMLINK_NOFOLLOW) == 0 && out.st_dev == was.st_dev
        && out.st_ino == was.st_ino) {
        ::unlinkat(dirFd, temp.constData(), 0);
        return fd;
    }
    // Not the one looked at: back where it was.
    ::renameat2(dirFd, temp.constData(), dirFd, name.constData(), RENAME_EXCHANGE);
    if (sameFileAt(fd, dirFd, temp))
        ::unlinkat(dirFd, temp.constData(), 0);
    ::close(fd);
    return -1;
}

} // namespace

MarkerLock::~MarkerLock()
{
    release();
}

MarkerLock::Outcome MarkerLock::take(const QString& path, QByteArray* previous, QString* error)
{
    release();
    // Its folder is a folder of the user's, opened once and held: every name
    // in it is looked at and made through what is held.
    const QFileInfo fi(path);
    QString why;
    int e = 0;
    const std::shared_ptr<platform::OpenFolder> folder = platform::openUsersFolder(fi.path(), &why, &e);
    if (!folder) {
        if (error)
            *error = e != 0 ? errnoText(e) : why;
        return Failed;
    }
    const QByteArray name = QFile::encodeName(fi.fileName());
    // A holder that ends deletes the name before it lets go of the lock, so
    // the file just locked may no longer be the marker: then try again.
    for (int attempt = 0; attempt < 16; ++attempt) {
        int fd = ::openat(folder->fd(), name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            if (error)
                *error = errnoText(errno);
            if (fd >= 0)
                ::close(fd);
            return Failed;
        }
        const bool own = usersAlone(st);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int lockError = errno;
            // Held: by another run of this user's (the marker's lock), or,
            // on a marker others could open, maybe by another user, whose
            // lock tells nothing of a run and never stops one.
            if (lockError != EWOULDBLOCK || own || heldByThisUser(st)) {
                ::close(fd);
                if (lockError == EWOULDBLOCK)
                    return Busy;
                if (error)
                    *error = errnoText(lockError);
                return Failed;
            }
        }
        if (!sameFileAt(fd, folder->fd(), name)) {
            ::close(fd);
            continue;
        }
        const QByteArray held = contentOf(fd);
        if (!own) {
            // Replaced by one of the user's alone with what it held; the
            // old file goes with its name (and a lock another user keeps on
            // it with it).
            int replaceError = 0;
            const int mine = replaceMarker(folder->fd(), name, st, held, &replaceError);
            ::close(fd);
            if (mine < 0) {
                if (replaceError == 0)
                    continue;
                if (error)
                    *error = errnoText(replaceError);
                return Failed;
            }
            fd = mine;
        }
        if (previous)
            *previous = held;
        m_fd = fd;
        m_path = path;
        m_folder = folder;
        m_name = name;
        return Taken;
    }
    if (error)
        *error = QStringLiteral("the file kept changing");
    return Failed;
}

bool MarkerLock::write(const QByteArray& content)
{
    if (m_fd < 0 || ::ftruncate(m_fd, 0) != 0)
        return false;
    return writeAt(m_fd, content);
}

void MarkerLock::removeAndRelease()
{
    if (m_fd < 0)
        return;
    if (m_folder && sameFileAt(m_fd, m_folder->fd(), m_name))
        ::unlinkat(m_folder->fd(), m_name.constData(), 0);
    release();
}

void MarkerLock::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_path.clear();
    m_folder.reset();
    m_name.clear();
}

namespace busymarker {

namespace {

MarkerLock& lock()
{
    static MarkerLock l;
    return l;
}

// "<process id> <boot id>": who holds the marker, for a person who looks.
QByteArray holderLine()
{
    QByteArray boot;
    QFile f(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (f.open(QIODevice::ReadOnly))
        boot = f.readAll().trimmed();
    return QByteArray::number(qint64(::getpid())) + ' ' + (boot.isEmpty() ? QByteArray("-") : boot);
}

QByteArray content()
{
    return QByteArrayLiteral("NOW\r\n") + holderLine() + QByteArrayLiteral("\r\n");
}

// Held here, and for the marker of the present program folder.
bool holding()
{
    return lock().held() && lock().path() == path();
}

// The uses of the drive that go on in this process, one bit each.
unsigned& uses()
{
    static unsigned u = 0;
    return u;
}

unsigned bit(Use use)
{
    return 1u << static_cast<unsigned>(use);
}

bool taken(const Claim& c)
{
    return c.outcome == Claim::Taken || c.outcome == Claim::TakenStale;
}

// Takes (or writes again) the marker for this process.
Claim take()
{
    Claim c;
    if (holding()) {
        // The lock is what holds the drive; the text is for a person who
        // looks, and a failed rewrite of it takes nothing away.
        lock().write(content());
        c.outcome = Claim::Taken;
        return c;
    }
    platform::makePrivateFolders(platform::programBin());
    QByteArray previous;
    switch (lock().take(path(), &previous, &c.detail)) {
    case MarkerLock::Busy:
        c.outcome = Claim::Busy;
        return c;
    case MarkerLock::Failed:
        c.outcome = Claim::Failed;
        return c;
    case MarkerLock::Taken:
        break;
    }
    if (!lock().write(content())) {
        c.detail = errnoText(errno);
        lock().removeAndRelease();
        c.outcome = Claim::Failed;
        return c;
    }
    if (previous.isEmpty()) {
        c.outcome = Claim::Taken;
    } else {
        // What the ended holder wrote after "NOW".
        const QList<QByteArray> lines = previous.split('\n');
        c.detail = lines.size() > 1 ? QString::fromUtf8(lines.at(1)).trimmed().section(QLatin1Char(' '), 0, 0)
                                    : QString();
        c.outcome = Claim::TakenStale;
    }
    return c;
}

} // namespace

QString path()
{
    return platform::programBin() + QStringLiteral("/running");
}

Claim claim()
{
    const Claim c = take();
    if (taken(c))
        uses() |= bit(Use::Run);
    return c;
}

namespace {
// What the last hold that failed found.
Claim& lastRefusal()
{
    static Claim c;
    return c;
}

// The process the marker names ("NOW", then "<pid> <boot id>"); empty when
// it names none.
QString namedHolder()
{
    QFile f;
    if (!platform::PlainFile::open(path()).openIn(f))
        return QString();
    const QList<QByteArray> lines = f.read(4096).split('\n');
    if (lines.size() < 2)
        return QString();
    bool ok = false;
    const qint64 pid = lines.at(1).trimmed().split(' ').value(0).toLongLong(&ok);
    return ok && pid > 0 ? QString::number(pid) : QString();
}
} // namespace

bool hold(Use use)
{
    const Claim c = take();
    if (!taken(c)) {
        lastRefusal() = c;
        return false;
    }
    uses() |= bit(use);
    return true;
}

QString refusalText()
{
    const Claim& c = lastRefusal();
    if (c.outcome == Claim::Failed)
        return QStringLiteral("Corvane could not create its busy marker ") + path() + QStringLiteral(" - ") + c.detail;
    const QString holder = namedHolder();
    return QStringLiteral("The drive is in use by another Corvane run")
        + (holder.isEmpty() ? QString() : QStringLiteral(" (process ") + holder + QLatin1Char(')'))
        + QStringLiteral(", try again when it has ended");
}

void release(Use use)
{
    if (!(uses() & bit(use)))
        return;
    uses() &= ~bit(use);
    if (uses() == 0 && holding())
        lock().removeAndRelease();
}

bool inUse()
{
    return uses() != 0;
}

bool write()
{
    return hold(Use::Run);
}

void remove()
{
    uses() &= ~bit(Use::Run);
    // Another use of this program still has the drive.
    if (uses() != 0)
        return;
    if (holding()) {
        lock().removeAndRelease();
        return;
    }
    // Not ours: only a marker nobody holds may go.
    MarkerLock other;
    if (QFileInfo::exists(path()) && other.take(path()) == MarkerLock::Taken)
        other.removeAndRelease();
}

bool isSet()
{
    QFileInfo fi(path());
    return fi.exists() && fi.size() != 0;
}

bool heldHere()
{
    return holding();
}

void dropHold()
{
    uses() = 0;
    lock().release();
}

} // namespace busymarker
