#include "platform/OwnPlace.h"

#include "platform/SafeFile.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The user the files this thread makes belong to (its file-system user,
// which is the effective one unless a test, or a server acting for a user,
// set it apart).
uid_t filesUser()
{
    QFile status(QStringLiteral("/proc/thread-self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (!line.startsWith("Uid:"))
                continue;
            const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
            bool ok = false;
            const uint fs = ids.size() == 4 ? ids.at(3).toUInt(&ok) : 0;
            if (ok)
                return uid_t(fs);
        }
    }
    return ::geteuid();
}

bool thisUser(uid_t uid)
{
    return uid == ::getuid() || uid == ::geteuid() || uid == filesUser();
}

// Why another user could change what the folder of that status holds
// (`where` names it); empty when only its user and root can.
QString whyNotOwnFolder(const struct stat& st, const QString& where)
{
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("%1 is no folder").arg(where);
    if (st.st_uid != 0 && !thisUser(st.st_uid))
        return QStringLiteral("%1 is another user's folder").arg(where);
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
        return QStringLiteral("%1 may be written by other users and is not sticky").arg(where);
    return QString();
}

} // namespace

namespace {

// Walks the resolved path from the root, a folder at a time, never through
// a link: the last folder open for reading, or null with *why (and *error
// when it could not be opened).
std::shared_ptr<OpenFolder> walk(const QString& path, QString* resolvedOut, QString* why, int* error)
{
    *error = 0;
    char* real = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!real) {
        *error = errno;
        *why = QStringLiteral("%1 - %2").arg(path, errnoText(*error));
        return nullptr;
    }
    const QByteArray resolved(real);
    std::free(real);
    if (resolvedOut)
        *resolvedOut = QFile::decodeName(resolved);
    const QList<QByteArray> parts = resolved.split('/');
    QList<QByteArray> names;
    for (const QByteArray& p : parts) {
        if (!p.isEmpty())
            names << p;
    }
    int fd = ::open("/", (names.isEmpty() ? O_RDONLY : O_PATH) | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    QByteArray sofar = "/";
    for (qsizetype i = 0;; ++i) {
        if (fd < 0) {
            *error = errno;
            *why = QStringLiteral("%1 - %2").arg(QFile::decodeName(sofar), errnoText(*error));
            return nullptr;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            *error = errno;
            ::close(fd);
            *why = QStringLiteral("%1 - %2").arg(QFile::decodeName(sofar), errnoText(*error));
            return nullptr;
        }
        const QString refused = whyNotOwnFolder(st, QFile::decodeName(sofar));
        if (!refused.isEmpty()) {
            ::close(fd);
            *why = refused;
            return nullptr;
        }
        if (i == names.size())
            return OpenFolder::adopt(fd, QFile::decodeName(resolved));
        const bool last = i + 1 == names.size();
        const int next = ::openat(fd, names.at(i).constData(),
                                  (last ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        const int saved = errno;
        ::close(fd);
        errno = saved;
        fd = next;
        sofar = (sofar == "/" ? QByteArray("/") : sofar + '/') + names.at(i);
    }
}

} // namespace

QString whyNotOwnPlace(const QString& path, QString* resolved)
{
    QString why;
    int error = 0;
    return walk(path, resolved, &why, &error) ? QString() : why;
}

std::shared_ptr<OpenFolder> openOwnPlace(const QString& path, QString* why, int* error)
{
    int e = 0;
    std::shared_ptr<OpenFolder> folder = walk(path, nullptr, why, &e);
    if (error)
        *error = e;
    return folder;
}

bool privateToUser(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && thisUser(st.st_uid) && (st.st_mode & 077) == 0;
}

std::shared_ptr<OpenFolder> openPrivateFolderAt(int parentFd, const QString& parentPath, const QString& name,
                                                bool make, QString* why)
{
    const QByteArray n = QFile::encodeName(name);
    const QString path = (parentPath.endsWith(QLatin1Char('/')) ? parentPath : parentPath + QLatin1Char('/')) + name;
    if (make && ::mkdirat(parentFd, n.constData(), 0700) != 0 && errno != EEXIST) {
        *why = QStringLiteral("%1 - %2").arg(path, errnoText(errno));
        return nullptr;
    }
    const int fd = ::openat(parentFd, n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int e = errno;
        struct stat st {};
        if (::fstatat(parentFd, n.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            *why = QStringLiteral("%1 is a symbolic link").arg(path);
        else if (e == ENOTDIR)
            *why = QStringLiteral("%1 is no folder").arg(path);
        else
            *why = QStringLiteral("%1 - %2").arg(path, errnoText(e));
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !thisUser(st.st_uid)) {
        ::close(fd);
        *why = QStringLiteral("%1 is another user's folder").arg(path);
        return nullptr;
    }
    if ((st.st_mode & 077) != 0) {
        ::close(fd);
        *why = QStringLiteral("%1 may be entered by other users (mode %2)")
                   .arg(path)
                   .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
        return nullptr;
    }
    return OpenFolder::adopt(fd, path);
}

bool ownedByThisUser(unsigned owner)
{
    return thisUser(uid_t(owner));
}

std::shared_ptr<OpenFolder> openUsersFolder(const QString& path, QString* why, int* error, bool itself)
{
    if (error)
        *error = 0;
    const auto failed = [&](const QString& where, int e) {
        if (error)
            *error = e;
        *why = QStringLiteral("%1 - %2").arg(where, errnoText(e));
        return nullptr;
    };
    char* real = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!real)
        return failed(path, errno);
    const QByteArray resolved(real);
    std::free(real);
    QList<QByteArray> names;
    for (const QByteArray& p : resolved.split('/')) {
        if (!p.isEmpty())
            names << p;
    }
    // From the root down, each folder entered from the one above without
    // following a link: only this user's and root's on the way.
    int fd = ::open("/", (names.isEmpty() ? O_RDONLY : O_PATH) | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    QByteArray sofar = "/";
    for (qsizetype i = 0;; ++i) {
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            const int e = errno;
            if (fd >= 0)
                ::close(fd);
            return failed(QFile::decodeName(sofar), e);
        }
        const bool last = i == names.size();
        const bool users = thisUser(st.st_uid) || (st.st_uid == 0 && !(last && itself));
        if (!S_ISDIR(st.st_mode) || !users) {
            ::close(fd);
            *why = S_ISDIR(st.st_mode) ? QStringLiteral("%1 is another user's folder").arg(QFile::decodeName(sofar))
                                       : QStringLiteral("%1 is no folder").arg(QFile::decodeName(sofar));
            return nullptr;
        }
        if (last)
            return OpenFolder::adopt(fd, QFile::decodeName(resolved));
        const int next = ::openat(fd, names.at(i).constData(),
                                  (i + 1 == names.size() ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC
                                      | O_NOCTTY);
        const int saved = errno;
        ::close(fd);
        errno = saved;
        fd = next;
        sofar = (sofar == "/" ? QByteArray("/") : sofar + '/') + names.at(i);
    }
}

QString whyNotUsersFolder(const QString& path, bool itself)
{
    QString why;
    return openUsersFolder(path, &why, nullptr, itself) ? QString() : why;
}

} // namespace platform
