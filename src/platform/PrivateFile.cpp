#include "platform/PrivateFile.h"

#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr mode_t kPrivateFile = 0600;
constexpr mode_t kPrivateFolder = 0700;

// The folder of a path.
QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

// The folder a file is made in: made as makePrivateFolders makes it, then
// opened once (as the caller named it).
std::shared_ptr<OpenFolder> openFolderOf(const QString& path, int* error)
{
    const QString folder = folderOf(path);
    if (!makePrivateFolders(folder, error))
        return nullptr;
    return OpenFolder::open(folder, error, true);
}

// An unnamed file is given its name through /proc/self/fd; without /proc a
// hidden temporary name stands in from the start.
bool canNameUnnamedFiles()
{
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

// The file just made as fd gets 0600 where the creation mask took more of it
// (an owner who could not write to it): never more than its owner's.
void ownersAlone(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_mode & 07777) != kPrivateFile)
        ::fchmod(fd, kPrivateFile);
}

// A hidden name beside the target's for the moment before the rename.
QByteArray hiddenNameFor(const QByteArray& name)
{
    return '.' + name + '.' + QFile::encodeName(uniqueNamePart());
}

} // namespace

bool makePrivateFolders(const QString& path, int* error)
{
    int ignored = 0;
    int& err = error ? *error : ignored;
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(clean).isDir())
        return true;
    // The deepest folder that is there, and the names to make below it.
    QStringList missing;
    QString there = clean;
    struct stat st {};
    while (::lstat(QFile::encodeName(there).constData(), &st) != 0 && errno == ENOENT) {
        const QFileInfo fi(there);
        if (fi.absolutePath() == there) // the root
            break;
        missing.prepend(fi.fileName());
        there = fi.absolutePath();
    }
    std::shared_ptr<OpenFolder> folder = OpenFolder::open(there, &err, true);
    for (const QString& name : std::as_const(missing)) {
        if (!folder)
            return false;
        folder = folder->folder(name, kPrivateFolder, &err);
    }
    return folder != nullptr;
}

int createPrivateAt(int dirFd, const QByteArray& name, int flags)
{
    const int fd = ::openat(dirFd, name.constData(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                            kPrivateFile);
    if (fd >= 0)
        ownersAlone(fd);
    return fd;
}

int createPrivate(const QString& path, int flags)
{
    int error = 0;
    const std::shared_ptr<OpenFolder> folder = openFolderOf(path, &error);
    if (!folder) {
        errno = error;
        return -1;
    }
    return createPrivateAt(folder->fd(), QFile::encodeName(QFileInfo(path).fileName()), flags);
}

int openPrivateForAppend(const QString& path)
{
    int error = 0;
    const std::shared_ptr<OpenFolder> folder = openFolderOf(path, &error);
    if (!folder) {
        errno = error;
        return -1;
    }
    const QByteArray name = QFile::encodeName(QFileInfo(path).fileName());
    // Made when there is none; one removed between the two looks is made.
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = createPrivateAt(folder->fd(), name, O_WRONLY | O_APPEND);
        if (fd >= 0 || errno != EEXIST)
            return fd;
        fd = ::openat(folder->fd(), name.constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0 || errno != ENOENT)
            return fd;
    }
    return -1;
}

// ---------------------------------------------------------------- PrivateFile

PrivateFile::PrivateFile(const QString& target)
    : m_target(target)
    , m_name(QFile::encodeName(QFileInfo(target).fileName()))
{
}

PrivateFile::~PrivateFile()
{
    discard();
}

bool PrivateFile::failWith(int err)
{
    m_error = errnoText(err);
    discard();
    return false;
}

bool PrivateFile::open()
{
    discard();
    m_error.clear();
    int error = 0;
    m_folder = openFolderOf(m_target, &error);
    if (!m_folder)
        return failWith(error);
    if (canNameUnnamedFiles()) {
        m_fd = ::openat(m_folder->fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC | O_NOCTTY, kPrivateFile);
        if (m_fd >= 0) {
            ownersAlone(m_fd);
            m_unnamed = true;
            return true;
        }
    }
    // A file system without unnamed files: a hidden name from the start.
    for (int attempt = 0; attempt < 64; ++attempt) {
        const QByteArray name = hiddenNameFor(m_name);
        m_fd = createPrivateAt(m_folder->fd(), name, O_WRONLY);
        if (m_fd >= 0) {
            m_tempName = name;
            m_unnamed = false;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    return failWith(errno);
}

bool PrivateFile::write(const char* data, qint64 size)
{
    if (m_fd < 0)
        return failWith(EBADF);
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(qMin<qint64>(size, 1 << 30)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failWith(errno);
        }
        if (n == 0)
            return failWith(ENOSPC);
        data += n;
        size -= n;
    }
    return true;
}

bool PrivateFile::nameIt()
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
    for (int attempt = 0; attempt < 64; ++attempt) {
        const QByteArray name = hiddenNameFor(m_name);
        if (::linkat(AT_FDCWD, self.constData(), m_folder->fd(), name.constData(), AT_SYMLINK_FOLLOW) == 0) {
            m_tempName = name;
            return true;
        }
        if (errno != EEXIST)
            return failWith(errno);
    }
    return failWith(EEXIST);
}

bool PrivateFile::commit()
{
    if (m_fd < 0)
        return failWith(EBADF);
    if (::fsync(m_fd) != 0)
        return failWith(errno);
    if (m_unnamed && !nameIt())
        return false;
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        return failWith(errno);
    if (::renameat(m_folder->fd(), m_tempName.constData(), m_folder->fd(), m_name.constData()) != 0)
        return failWith(errno);
    m_tempName.clear();
    m_folder.reset();
    return true;
}

void PrivateFile::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempName.isEmpty() && m_folder)
        ::unlinkat(m_folder->fd(), m_tempName.constData(), 0);
    m_tempName.clear();
    m_unnamed = false;
    m_folder.reset();
}

} // namespace platform
