#include "platform/OwnPlace.h"

#include "platform/SafeFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// Why the folder of that status (`where` names it; `last`: the one walked
// to) is not to be walked through or taken; empty when it may.
using FolderRule = QString (*)(const struct stat& st, const QString& where, bool last, bool itself);

QString ownFolderRule(const struct stat& st, const QString& where, bool, bool)
{
    return whyNotOwnFolder(st, where);
}

// Whose the folder is, not who may write in it: this user's, or root's on
// the way (and for the last one too unless `itself`).
QString usersFolderRule(const struct stat& st, const QString& where, bool last, bool itself)
{
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("%1 is no folder").arg(where);
    if (!thisUser(st.st_uid) && !(st.st_uid == 0 && !(last && itself)))
        return QStringLiteral("%1 is another user's folder").arg(where);
    return QString();
}

// Walks the resolved path from the root, a folder at a time, never through
// a link, each folder as `rule` allows: the last folder open for reading, or
// null with *why (and *error when it could not be opened).
std::shared_ptr<OpenFolder> walk(const QString& path, QString* resolvedOut, QString* why, int* error,
                                 FolderRule rule = ownFolderRule, bool itself = true)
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
        const QString refused = rule(st, QFile::decodeName(sofar), i == names.size(), itself);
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
    int e = 0;
    std::shared_ptr<OpenFolder> folder = walk(path, nullptr, why, &e, usersFolderRule, itself);
    if (error)
        *error = e;
    return folder;
}

QString whyNotUsersFolder(const QString& path, bool itself)
{
    QString why;
    return openUsersFolder(path, &why, nullptr, itself) ? QString() : why;
}

namespace {

// Whether the group of the folder of that status is this user's own: his
// primary group, of his name, listing nobody else (a user's private group,
// as a creation mask of 002 leaves his folders writable by it).
bool groupOfOurOwn(const struct stat& st)
{
    // Looked up on whatever thread walks (the reentrant look-ups).
    std::vector<char> buffer(16384);
    struct passwd pw {};
    struct passwd* user = nullptr;
    if (::getpwuid_r(filesUser(), &pw, buffer.data(), buffer.size(), &user) != 0 || !user || user->pw_gid != st.st_gid)
        return false;
    const QByteArray name(user->pw_name);
    std::vector<char> groupBuffer(65536);
    struct group gr {};
    struct group* group = nullptr;
    if (::getgrgid_r(st.st_gid, &gr, groupBuffer.data(), groupBuffer.size(), &group) != 0 || !group
        || name != group->gr_name)
        return false;
    for (char* const* member = group->gr_mem; member && *member; ++member) {
        if (name != *member)
            return false;
    }
    return true;
}

// Whether a user other than this one (and root) may make or remove entries
// in the folder of that status (its group's write bit counts unless the
// group is this user's own).
bool othersMayEnter(const struct stat& st)
{
    return (st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && !groupOfOurOwn(st));
}

// The same, without the sticky bit holding him to his own entries.
bool othersMayWrite(const struct stat& st)
{
    return (st.st_mode & S_ISVTX) == 0 && othersMayEnter(st);
}

// Whether a link found in the folder of status `folder`, of status `link`,
// is one only root or this user could have put there.
bool linkOfOurOwn(const struct stat& folder, const struct stat& link)
{
    return (link.st_uid == 0 || thisUser(link.st_uid)) && (folder.st_uid == 0 || thisUser(folder.st_uid))
           && !othersMayEnter(folder);
}

QByteArray joined(const QByteArray& folder, const QByteArray& name)
{
    return folder == "/" ? "/" + name : folder + '/' + name;
}

} // namespace

QStringList TargetFolder::doubts() const
{
    QStringList out;
    if (!anotherUsersWhy.isEmpty())
        out << anotherUsersWhy;
    if (!openToOthersWhy.isEmpty())
        out << openToOthersWhy;
    return out;
}

TargetFolder openTargetFolder(const QString& path, std::optional<unsigned> owner)
{
    TargetFolder t;
    const bool asRoot = filesUser() == 0;
    // What is left to walk, the next name first.
    std::vector<QByteArray> left;
    for (const QByteArray& part : QFile::encodeName(QDir::cleanPath(QDir::current().absoluteFilePath(path))).split('/')) {
        if (!part.isEmpty())
            left.insert(left.begin(), part);
    }
    auto notReached = [&t](const QByteArray& where, int error) {
        t.refusal = TargetFolder::Refusal::NotReached;
        t.where = QFile::decodeName(where);
        t.error = error;
        return t;
    };
    OpenFd held(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
    QByteArray at = "/"; // the path of the folder held
    struct stat folder {};
    int links = 0;
    // Looks at the folder just reached: refused, or noted when others may
    // write in it.
    auto reached = [&]() -> bool {
        if (::fstat(held.fd, &folder) != 0) {
            notReached(at, errno);
            return false;
        }
        if (folder.st_uid != 0 && !thisUser(folder.st_uid)) {
            if (!asRoot) {
                t.refusal = TargetFolder::Refusal::AnotherUsers;
                t.where = QFile::decodeName(at);
                return false;
            }
            // Root passes through the folders of the file's own user; any
            // other's is asked about.
            if (t.anotherUsers.isEmpty() && (!owner || uid_t(*owner) != folder.st_uid)) {
                t.anotherUsers = QFile::decodeName(at);
                t.anotherUsersWhy = QStringLiteral("%1 is another user's folder").arg(t.anotherUsers);
            }
        }
        if (t.openToOthers.isEmpty() && othersMayWrite(folder)) {
            t.openToOthers = QFile::decodeName(at);
            t.openToOthersWhy = QStringLiteral("%1 may be written by other users and is not sticky").arg(t.openToOthers);
        }
        return true;
    };
    if (held.fd < 0)
        return notReached(at, errno);
    if (!reached())
        return t;
    while (!left.empty()) {
        const QByteArray name = left.back();
        left.pop_back();
        if (name == ".")
            continue;
        const QByteArray next = name == ".." ? (at.lastIndexOf('/') <= 0 ? QByteArray("/") : at.left(at.lastIndexOf('/')))
                                             : joined(at, name);
        OpenFd entry(::openat(held.fd, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
        if (entry.fd < 0)
            return notReached(next, errno);
        struct stat st {};
        if (::fstat(entry.fd, &st) != 0)
            return notReached(next, errno);
        if (S_ISLNK(st.st_mode)) {
            // A link at the target's own name is never followed: the folder
            // asked for is that name's.
            if (left.empty() || ++links > 40 || !linkOfOurOwn(folder, st)) {
                t.refusal = TargetFolder::Refusal::Link;
                t.where = QFile::decodeName(next);
                return t;
            }
            // The link held is the one read, whatever is put at its name
            // meanwhile.
            QByteArray text(4096, Qt::Uninitialized);
            const ssize_t n = ::readlinkat(entry.fd, "", text.data(), size_t(text.size()));
            if (n <= 0 || n >= text.size())
                return notReached(next, n < 0 ? errno : ENAMETOOLONG);
            text.truncate(n);
            const QList<QByteArray> parts = text.split('/');
            for (qsizetype i = parts.size() - 1; i >= 0; --i) {
                if (!parts.at(i).isEmpty())
                    left.push_back(parts.at(i));
            }
            if (text.startsWith('/')) {
                OpenFd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
                if (root.fd < 0)
                    return notReached("/", errno);
                std::swap(held.fd, root.fd);
                at = "/";
                if (!reached())
                    return t;
            }
            continue;
        }
        if (!S_ISDIR(st.st_mode))
            return notReached(next, ENOTDIR);
        std::swap(held.fd, entry.fd);
        at = next;
        if (!reached())
            return t;
    }
    // The folder reached, opened for reading through what is held.
    const int fd = ::openat(held.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return notReached(at, errno);
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || opened.st_dev != folder.st_dev || opened.st_ino != folder.st_ino) {
        ::close(fd);
        return notReached(at, EAGAIN);
    }
    t.folder = OpenFolder::adopt(fd, QFile::decodeName(at));
    if (!t.folder)
        return notReached(at, ENOTDIR);
    return t;
}

} // namespace platform
