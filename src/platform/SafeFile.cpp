#include "platform/SafeFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <vector>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QString notPlainFileText(unsigned mode)
{
    switch (mode & S_IFMT) {
    case S_IFREG:
        return QString();
    case S_IFDIR:
        return QStringLiteral("a folder");
    case S_IFIFO:
        return QStringLiteral("a named pipe (FIFO)");
    case S_IFCHR:
        return QStringLiteral("a character device");
    case S_IFBLK:
        return QStringLiteral("a block device");
    case S_IFSOCK:
        return QStringLiteral("a socket");
    case S_IFLNK:
        return QStringLiteral("a symbolic link");
    default:
        return QStringLiteral("no plain file");
    }
}

LockOutcome openLocked(const QByteArray& path, unsigned mode, int* fd, int* error)
{
    *fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, mode_t(mode));
    if (*fd < 0) {
        *error = errno;
        return LockOutcome::Failed;
    }
    if (::flock(*fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(*fd);
        *fd = -1;
        if (e == EWOULDBLOCK)
            return LockOutcome::Busy;
        *error = e;
        return LockOutcome::Failed;
    }
    return LockOutcome::Locked;
}

namespace {

// The process's file-creation mask, read without changing it (umask() would
// set it for every thread for a moment).
mode_t creationMask()
{
    static const mode_t mask = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("Umask:")) {
                    bool ok = false;
                    const uint v = line.mid(6).trimmed().toUInt(&ok, 8);
                    if (ok)
                        return mode_t(v);
                }
            }
        }
        return mode_t(022);
    }();
    return mask;
}

// A file is written out behind its copy once it holds this much.
constexpr qint64 kWriteBehindBytes = 8LL << 20;

bool allZero(const char* data, qint64 size)
{
    // A chunk of real data ends this at its first bytes; only a zero
    // chunk is read through.
    if (size <= 0)
        return true;
    if (data[0] != 0)
        return false;
    return std::memcmp(data, data + 1, size_t(size - 1)) == 0;
}

} // namespace

namespace {

// renameat without replacing an existing `to` (atomic where the file system
// supports it). False with errno set when it fails.
bool renameNoReplaceAt(int fromDir, const QByteArray& f, int toDir, const QByteArray& t)
{
#ifdef SYS_renameat2
    if (::syscall(SYS_renameat2, fromDir, f.constData(), toDir, t.constData(), 1 /* RENAME_NOREPLACE */) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    // A file system without the atomic form: a hard link fails on an
    // existing name; one without hard links gets the check and the rename.
    if (::linkat(fromDir, f.constData(), toDir, t.constData(), 0) == 0) {
        ::unlinkat(fromDir, f.constData(), 0);
        return true;
    }
    if (errno == EEXIST)
        return false;
    struct stat st;
    if (::fstatat(toDir, t.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(fromDir, f.constData(), toDir, t.constData()) == 0;
}

// Whether an open for an unnamed file failed as the file system (or the
// kernel) makes none.
bool makesNoUnnamedFiles(int err)
{
    return err == EOPNOTSUPP || err == EISDIR || err == EINVAL || err == ENOSYS;
}

// Links the unnamed file open as fd under `name` in the folder dirFd, never
// over an existing name. False with errno set when it fails.
bool linkUnnamed(int fd, int dirFd, const QByteArray& name)
{
    // Through the process's own entry for the descriptor, as any user may;
    // where /proc is not there, by the descriptor itself (a right root has).
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    if (::linkat(AT_FDCWD, self.constData(), dirFd, name.constData(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno != ENOENT)
        return false;
    return ::linkat(fd, "", dirFd, name.constData(), AT_EMPTY_PATH) == 0;
}

} // namespace

int flushFolder(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno;
    int err = 0;
    if (::fsync(fd) != 0) {
        err = errno;
        // A file system that cannot flush a folder on its own (some network
        // and user-space ones) says so; its entries go down as it keeps them.
        if (err == EINVAL || err == ENOTSUP || err == ENOSYS)
            err = 0;
    }
    ::close(fd);
    return err;
}

bool renameNoReplace(const QString& from, const QString& to)
{
    return renameNoReplaceAt(AT_FDCWD, QFile::encodeName(from), AT_FDCWD, QFile::encodeName(to));
}

bool namesSameFile(int fd, int dirFd, const QByteArray& name)
{
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::fstatat(dirFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

namespace {

bool namesSamePath(int fd, const QByteArray& path)
{
    return platform::namesSameFile(fd, AT_FDCWD, path);
}

} // namespace

bool holdInUseAt(int fd, int dirFd, const QByteArray& name)
{
    int r;
    do {
        r = ::flock(fd, LOCK_EX);
    } while (r != 0 && errno == EINTR);
    // Without locks (ENOLCK, EOPNOTSUPP) nobody can take it either.
    return namesSameFile(fd, dirFd, name);
}

QString uniqueNamePart()
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString s(6, QLatin1Char('X'));
    for (QChar& c : s)
        c = QLatin1Char(kLetters[QRandomGenerator::system()->bounded(int(sizeof kLetters) - 1)]);
    return s;
}

namespace {

// The one who is told of each temporary file made.
QMutex& noticeMutex()
{
    static QMutex m;
    return m;
}
PartialFile::MadeNotice& madeNotice()
{
    static PartialFile::MadeNotice n;
    return n;
}

// Removes the temporary file `name` in the folder dirFd when it is one a
// writer of this user made and nobody holds, never a link: a plain file of
// this user, mode 0600, or, when what it was made as is known (`made`),
// still that file as it was made.
bool removeAbandonedPart(int dirFd, const QByteArray& name, const PartialFile::Made* made)
{
    const OpenFd fd(::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const bool asMade = made ? st.st_ino == made->inode && st.st_uid == made->owner && (st.st_mode & 07777) == made->mode
                             : st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0600;
    if (!asMade)
        return false;
    // Held by a running writer, or no lock to tell: it stays.
    if (::flock(fd.fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    if (!platform::namesSameFile(fd.fd, dirFd, name))
        return false;
    return ::unlinkat(dirFd, name.constData(), 0) == 0;
}

// The temporary names PartialFile gives a target's files: "." and the
// target's name (as much of it as 200 bytes of UTF-8 hold, whole
// characters) and ".part-" and six characters, so that a target of the
// longest name a file system takes (255 bytes) has a temporary name too.
QString partPrefix(const QString& fileName)
{
    qsizetype bytes = 0;
    qsizetype cut = 0;
    while (cut < fileName.size()) {
        const char16_t c = fileName.at(cut).unicode();
        const bool pair = QChar::isHighSurrogate(c) && cut + 1 < fileName.size()
                          && QChar::isLowSurrogate(fileName.at(cut + 1).unicode());
        const int size = pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        if (bytes + size > 200)
            break;
        bytes += size;
        cut += pair ? 2 : 1;
    }
    return QLatin1Char('.') + fileName.left(cut) + QStringLiteral(".part-");
}

} // namespace

bool holdInUse(int fd, const QString& path)
{
    return holdInUseAt(fd, AT_FDCWD, QFile::encodeName(path));
}

bool removeIfAbandoned(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    const OpenFd fd(::open(p.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.fd < 0)
        return false;
    // Held by a running program, or no lock to tell: it stays.
    if (::flock(fd.fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    if (!namesSamePath(fd.fd, p))
        return false;
    struct stat st {};
    if (::fstat(fd.fd, &st) != 0)
        return false;
    if (S_ISDIR(st.st_mode))
        return removeContentsAt(fd.fd) && ::rmdir(p.constData()) == 0;
    return ::unlink(p.constData()) == 0;
}

int PartialFile::removeAbandoned(const QString& target)
{
    const QFileInfo fi(target);
    int error = 0;
    const std::shared_ptr<OpenFolder> folder = OpenFolder::open(fi.absolutePath(), &error, true);
    if (!folder)
        return 0;
    return removeAbandoned(*folder, fi.fileName());
}

int PartialFile::removeAbandoned(const OpenFolder& folder, const QString& name)
{
    const QByteArray prefix = QFile::encodeName(partPrefix(name));
    DIR* dir = ::fdopendir(::fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0));
    if (!dir)
        return 0;
    std::vector<QByteArray> names;
    while (const struct dirent* e = ::readdir(dir)) {
        const QByteArray entry(e->d_name);
        if (entry.size() == prefix.size() + 6 && entry.startsWith(prefix))
            names.push_back(entry);
    }
    ::closedir(dir);
    int removed = 0;
    for (const QByteArray& part : names)
        removed += removeAbandonedPart(folder.fd(), part, nullptr) ? 1 : 0;
    return removed;
}

bool PartialFile::removeAbandonedAt(int dirFd, const QString& name, const Made& made)
{
    return removeAbandonedPart(dirFd, QFile::encodeName(name), &made);
}

void PartialFile::setMadeNotice(MadeNotice notice)
{
    const QMutexLocker lock(&noticeMutex());
    madeNotice() = std::move(notice);
}

PartialFile::PartialFile(std::shared_ptr<const OpenFolder> folder, const QString& name)
    : m_target(folder ? folder->path() + QLatin1Char('/') + name : name)
    , m_name(name)
    , m_folder(std::move(folder))
    , m_folderGiven(true)
{
}

PartialFile::PartialFile(const QString& target)
    : m_target(target)
{
}

PartialFile::~PartialFile()
{
    discard();
}

bool PartialFile::failWith(const QString& what, int err)
{
    m_errno = err;
    m_reason = errnoText(err);
    m_error = what + QStringLiteral(": ") + m_reason;
    discard();
    return false;
}

bool PartialFile::failWithText(const QString& why, int err)
{
    m_errno = err;
    m_reason = why;
    m_error = m_target + QStringLiteral(": ") + why;
    discard();
    return false;
}

bool PartialFile::open()
{
    discard();
    m_error.clear();
    m_reason.clear();
    m_errno = 0;
    m_written = 0;
    m_endsInHole = false;
    m_flushed = false;
    m_timesRefusal.clear();
    if (!m_folderGiven) {
        // The folder of a path is opened once, as the caller named it.
        const QFileInfo fi(m_target);
        int error = 0;
        m_name = fi.fileName();
        m_folder = OpenFolder::open(fi.absolutePath(), &error, true);
        if (!m_folder)
            return failWith(m_target, error);
    }
    if (!m_folder)
        return failWith(m_target, ENOENT);
    // Made without a name where the file system can: nobody finds it, swaps
    // it or takes it away until it is complete and linked under its name,
    // and a writer that is killed leaves nothing. It is made with its mode
    // (the creation mask takes its share).
    const mode_t unnamedMode = m_copyMode ? mode_t(*m_copyMode) : m_broughtMode ? mode_t(*m_broughtMode) : mode_t(0666);
    const int unnamed = ::openat(m_folder->fd(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC | O_NOCTTY, unnamedMode);
    if (unnamed >= 0) {
        m_fd = unnamed;
        m_unnamed = true;
        return true;
    }
    if (!makesNoUnnamedFiles(errno))
        return failWith(m_target, errno);
    const QString prefix = partPrefix(m_name);
    // The file is held from the moment it is made, so another program
    // cleaning up after a killed one leaves it alone.
    struct stat made {};
    // A copy is made with the bits of the file it copies (the creation mask
    // takes its share as for any new file), never with more.
    const mode_t mode = m_copyMode ? mode_t(*m_copyMode) : mode_t(0600);
    for (int attempt = 0;; ++attempt) {
        const QString name = prefix + uniqueNamePart();
        const QByteArray n = QFile::encodeName(name);
        const int fd = ::openat(m_folder->fd(), n.constData(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
        if (fd < 0) {
            if (errno == EEXIST && attempt < 64)
                continue;
            return failWith(m_target, errno);
        }
        int r;
        do {
            r = ::flock(fd, LOCK_EX);
        } while (r != 0 && errno == EINTR);
        struct stat named {};
        if (::fstat(fd, &made) == 0 && ::fstatat(m_folder->fd(), n.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
            && made.st_dev == named.st_dev && made.st_ino == named.st_ino) {
            m_fd = fd;
            m_tempName = name;
            m_temp = m_folder->path() + QLatin1Char('/') + name;
            break;
        }
        // Taken away before it could be held: a new name.
        ::close(fd);
        if (attempt == 16)
            return failWith(m_target, EAGAIN);
    }
    // Its owner's alone while it is written, whatever the creation mask
    // left of 0600: that mode tells it from a user's file of a like name.
    // (A file system that keeps no modes shows what it shows for every
    // file: the notice is told what this one shows.)
    if (!m_copyMode && (made.st_mode & 07777) != 0600 && ::fchmod(m_fd, 0600) == 0)
        ::fstat(m_fd, &made);
    const QMutexLocker lock(&noticeMutex());
    if (madeNotice())
        madeNotice()(*m_folder, m_tempName, made);
    return true;
}

bool PartialFile::write(const char* data, qint64 size)
{
    if (m_fd < 0) {
        if (m_error.isEmpty())
            m_error = m_target + QStringLiteral(": not open");
        return false;
    }
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(qMin<qint64>(size, 1 << 30)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failWith(m_target, errno);
        }
        if (n == 0)
            return failWith(m_target, ENOSPC);
        data += n;
        size -= n;
        m_written += n;
        m_endsInHole = false;
        m_flushed = false;
    }
    return true;
}

bool PartialFile::writeSparse(const char* data, qint64 size)
{
    if (m_fd < 0 || !allZero(data, size))
        return write(data, size);
    return writeHole(size);
}

bool PartialFile::writeHole(qint64 size)
{
    if (m_fd < 0) {
        if (m_error.isEmpty())
            m_error = m_target + QStringLiteral(": not open");
        return false;
    }
    if (size == 0)
        return true;
    if (::lseek(m_fd, off_t(size), SEEK_CUR) == off_t(-1))
        return failWith(m_target, errno);
    m_written += size;
    m_endsInHole = true;
    m_flushed = false;
    return true;
}

bool PartialFile::setLength()
{
    if (m_endsInHole && ::ftruncate(m_fd, off_t(m_written)) != 0)
        return failWith(m_target, errno);
    m_endsInHole = false;
    return true;
}

void PartialFile::keepTimes(const timespec& accessed, const timespec& modified)
{
    m_times = std::make_pair(accessed, modified);
}

void PartialFile::applyTimes()
{
    if (!m_times || m_fd < 0)
        return;
    const timespec times[2] = {m_times->first, m_times->second};
    if (::futimens(m_fd, times) != 0)
        m_timesRefusal = errnoText(errno);
    else
        m_timesRefusal.clear();
}

bool PartialFile::commit(bool mayReplace)
{
    if (m_fd < 0) {
        if (m_error.isEmpty())
            m_error = m_target + QStringLiteral(": not open");
        return false;
    }
    // A file that ends in a hole gets its length here, then its times; its
    // name last.
    if (!setLength())
        return false;
    applyTimes();
    if (::fsync(m_fd) != 0)
        return failWith(m_target, errno);
    return nameIt(mayReplace);
}

bool PartialFile::commitFlushed(bool mayReplace)
{
    if (!m_flushed || m_fd < 0)
        return commit(mayReplace);
    return nameIt(mayReplace);
}

void PartialFile::copyOf(unsigned sourceMode)
{
    m_copyMode = sourceMode & 0666u;
}

void PartialFile::bringsBack(unsigned sourceMode)
{
    const unsigned bits = sourceMode & 0777u;
    if (m_fd < 0) {
        m_broughtMode = bits;
        return;
    }
    // Open already: only the bits both give. A file made without a name
    // has its mode from the start and is narrowed now; one written under a
    // temporary name gets it when it takes its own.
    const unsigned before = m_broughtMode.value_or(0666u);
    m_broughtMode = before & bits;
    if (m_unnamed && *m_broughtMode != before && !m_copyMode)
        ::fchmod(m_fd, finalMode());
}

mode_t PartialFile::finalMode() const
{
    const unsigned bits = m_copyMode ? *m_copyMode : m_broughtMode.value_or(0666u);
    return mode_t(bits) & ~creationMask();
}

bool PartialFile::nameIt(bool mayReplace)
{
    const QByteArray dst = QFile::encodeName(m_name);
    const int dir = m_folder->fd();
    if (!m_unnamed)
        return renameWritten(QFile::encodeName(m_tempName), mayReplace);
    // The file written takes the name: nothing else can be linked from its
    // descriptor, and an existing name is never replaced by a link.
    if (!linkUnnamed(m_fd, dir, dst)) {
        if (errno != EEXIST || !mayReplace)
            return failWith(m_target, errno);
        // An existing file the user said may go: the complete file takes a
        // hidden name of its own first and replaces the target from there
        // (held, as a temporary file is, for the moment it has that name).
        int r;
        do {
            r = ::flock(m_fd, LOCK_EX);
        } while (r != 0 && errno == EINTR);
        const QString prefix = partPrefix(m_name);
        for (int attempt = 0;; ++attempt) {
            const QString name = prefix + uniqueNamePart();
            if (linkUnnamed(m_fd, dir, QFile::encodeName(name))) {
                m_unnamed = false;
                m_tempName = name;
                m_temp = m_folder->path() + QLatin1Char('/') + name;
                return renameWritten(QFile::encodeName(name), true);
            }
            if (errno != EEXIST || attempt == 64)
                return failWith(m_target, errno);
        }
    }
    m_unnamed = false;
    // Synced before: a close has nothing more to say of the file.
    ::close(m_fd);
    m_fd = -1;
    return true;
}

bool PartialFile::renameWritten(const QByteArray& tempName, bool mayReplace)
{
    const QByteArray dst = QFile::encodeName(m_name);
    const int dir = m_folder->fd();
    // Only the file written takes the name: a temporary name that holds
    // another (the file renamed away and another put in its place, in a
    // folder others may write) is not renamed, and the file written keeps
    // the mode of its owner's alone wherever it went.
    if (!namesSameFile(m_fd, dir, tempName))
        return failWithText(
            QStringLiteral("its temporary file %1 was moved or replaced while it was written: it was not given its name")
                .arg(m_temp),
            0);
    const bool renamed = mayReplace ? ::renameat(dir, tempName.constData(), dir, dst.constData()) == 0
                                    : renameNoReplaceAt(dir, tempName, dir, dst);
    if (!renamed)
        return failWith(m_target, errno);
    m_tempName.clear();
    m_temp.clear();
    if (!namesSameFile(m_fd, dir, dst)) {
        // Swapped between the look and the rename: the name holds what was
        // put in the file's place. A name that was free before is freed
        // again; what the user agreed to replace is gone either way.
        struct stat st {};
        if (!mayReplace && ::fstatat(dir, dst.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && !namesSameFile(m_fd, dir, dst))
            ::unlinkat(dir, dst.constData(), 0);
        return failWithText(QStringLiteral("another file was put in its place as it was named: it was not given its "
                                           "name"),
                            0);
    }
    // Its name holds it: it gets its mode through the descriptor written.
    // A copy was made with its own.
    if (!m_copyMode) {
        struct stat st {};
        if (::fstat(m_fd, &st) == 0 && (st.st_mode & 07777) != finalMode())
            ::fchmod(m_fd, finalMode());
    }
    ::close(m_fd);
    m_fd = -1;
    return true;
}

bool PartialFile::flushAll(const std::vector<PartialFile*>& files)
{
    // One open file of each file system stands for it in the flush.
    struct FileSystem {
        dev_t device;
        int fd;
        std::vector<PartialFile*> files;
    };
    std::vector<FileSystem> systems;
    bool ok = true;
    for (PartialFile* f : files) {
        if (!f || f->m_fd < 0)
            continue;
        if (!f->setLength()) {
            ok = false;
            continue;
        }
        f->applyTimes();
        struct stat st;
        if (::fstat(f->m_fd, &st) != 0) {
            f->failWith(f->m_target, errno);
            ok = false;
            continue;
        }
        auto it = std::find_if(systems.begin(), systems.end(),
                               [&st](const FileSystem& s) { return s.device == st.st_dev; });
        if (it == systems.end())
            it = systems.insert(systems.end(), FileSystem{st.st_dev, f->m_fd, {}});
        it->files.push_back(f);
    }
    for (FileSystem& s : systems) {
        const bool flushed = ::syncfs(s.fd) == 0;
        const int err = errno;
        for (PartialFile* f : s.files) {
            if (flushed)
                f->m_flushed = true;
            else
                f->failWith(f->m_target, err);
        }
        ok = ok && flushed;
    }
    return ok;
}

qint64 PartialFile::copyFrom(int source, qint64 size, bool* readFailed)
{
    if (readFailed)
        *readFailed = false;
    if (m_fd < 0) {
        if (m_error.isEmpty())
            m_error = m_target + QStringLiteral(": not open");
        return -1;
    }
    m_flushed = false;
    qint64 done = 0;
    bool inKernel = true;
    while (done < size) {
        ssize_t n = -1;
        if (inKernel) {
            n = ::copy_file_range(source, nullptr, m_fd, nullptr, size_t(size - done), 0);
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP
                          || errno == EBADF)) {
                // File systems that cannot copy between them: through a buffer.
                inKernel = false;
                continue;
            }
            if (n < 0 && errno != EINTR) {
                // The kernel's copy does not say which side failed: a full
                // or refusing target is the writing side.
                const int err = errno;
                const bool writing = err == ENOSPC || err == EFBIG || err == EDQUOT || err == EROFS;
                if (readFailed)
                    *readFailed = !writing;
                failWith(m_target, err);
                return -1;
            }
        } else {
            // A buffer the processor's cache holds: each byte is copied in
            // and out of it, and a larger one would send both copies to
            // memory.
            static thread_local std::vector<char> buffer(128 << 10);
            n = ::read(source, buffer.data(), size_t(qMin<qint64>(size - done, qint64(buffer.size()))));
            if (n < 0 && errno != EINTR) {
                if (readFailed)
                    *readFailed = true;
                failWith(m_target, errno);
                return -1;
            }
            if (n > 0 && !write(buffer.data(), n))
                return -1;
            if (n > 0) {
                done += n;
                continue;
            }
        }
        if (n < 0)
            continue; // EINTR
        if (n == 0)
            break; // the source's end
        // The disc starts writing what was copied of a large file while the
        // next chunk is read, so the flush before the rename finds little
        // left to do. A small file is left to the flush of its batch: a
        // write started for each would wait for the device each time.
        if (m_written + n >= kWriteBehindBytes)
            ::sync_file_range(m_fd, off_t(m_written), off_t(n), SYNC_FILE_RANGE_WRITE);
        done += n;
        m_written += n;
        m_endsInHole = false;
    }
    return done;
}

OpenFd::~OpenFd()
{
    if (fd >= 0)
        ::close(fd);
}

void PartialFile::discard()
{
    if (!m_tempName.isEmpty()) {
        // Only the file written goes: what another put at its name
        // meanwhile is not ours to remove.
        const QByteArray name = QFile::encodeName(m_tempName);
        if (m_folder && (m_fd < 0 || namesSameFile(m_fd, m_folder->fd(), name)))
            ::unlinkat(m_folder->fd(), name.constData(), 0);
        m_tempName.clear();
        m_temp.clear();
    }
    // A file without a name goes with its descriptor.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_unnamed = false;
}

// ---------------------------------------------------------------- OpenFolder

OpenFolder::OpenFolder(int fd, const QString& path, const struct stat& st)
    : m_fd(fd)
    , m_path(path)
    , m_device(st.st_dev)
    , m_inode(st.st_ino)
{
}

OpenFolder::~OpenFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::shared_ptr<OpenFolder> OpenFolder::adopt(int fd, const QString& path)
{
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<OpenFolder>(new OpenFolder(fd, path, st));
}

std::shared_ptr<OpenFolder> OpenFolder::open(const QString& path, int* error, bool followLinkAtName)
{
    const QByteArray p = QFile::encodeName(path);
    const int fd = ::open(p.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | (followLinkAtName ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        int e = errno;
        // A link at its name reads as no folder to O_DIRECTORY: it is named
        // for what it is.
        struct stat st {};
        if (!followLinkAtName && (e == ENOTDIR || e == ELOOP) && ::lstat(p.constData(), &st) == 0 && S_ISLNK(st.st_mode))
            e = ELOOP;
        *error = e;
        return nullptr;
    }
    auto folder = adopt(fd, path);
    if (!folder)
        *error = ENOTDIR;
    return folder;
}

bool OpenFolder::stillAtItsPath() const
{
    struct stat st {};
    return ::lstat(QFile::encodeName(m_path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == m_device
           && st.st_ino == m_inode;
}

std::shared_ptr<OpenFolder> OpenFolder::folder(const QString& name, unsigned mode, int* error) const
{
    const QByteArray n = QFile::encodeName(name);
    if (::mkdirat(m_fd, n.constData(), mode_t(mode)) != 0 && errno != EEXIST) {
        *error = errno;
        return nullptr;
    }
    const int fd = ::openat(m_fd, n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *error = errno;
        return nullptr;
    }
    auto folder = adopt(fd, m_path + QLatin1Char('/') + name);
    if (!folder)
        *error = ENOTDIR;
    return folder;
}

bool OpenFolder::holds(const QString& name) const
{
    struct stat st;
    return ::fstatat(m_fd, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

bool OpenFolder::removeContents() const
{
    return removeContentsAt(m_fd);
}

bool removeContentsAt(int fd)
{
    DIR* dir = ::fdopendir(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!dir)
        return false;
    ::rewinddir(dir);
    bool ok = true;
    std::vector<QByteArray> folders;
    while (const struct dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        if (e->d_type == DT_DIR || (::unlinkat(fd, name.constData(), 0) != 0 && (errno == EISDIR || errno == EPERM)))
            folders.push_back(name);
    }
    ::closedir(dir);
    for (const QByteArray& name : folders) {
        const OpenFd below(::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
        if (below.fd < 0 || !removeContentsAt(below.fd) || ::unlinkat(fd, name.constData(), AT_REMOVEDIR) != 0)
            ok = false;
    }
    // Whatever could not go is still there.
    struct stat st {};
    DIR* again = ::fdopendir(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!again)
        return false;
    ::rewinddir(again);
    while (const struct dirent* e = ::readdir(again)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0
            && ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            ok = false;
    }
    ::closedir(again);
    return ok;
}

} // namespace platform
