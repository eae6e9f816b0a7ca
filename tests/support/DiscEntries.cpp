/*
 * Swaps a file for an entry of another kind under the same name. replaceWith keeps the file's
 * bytes in memory, removes the file and then makes the new entry, with makeSocket and linkTo for
 * sockets and links. Each step that fails writes its reason and ends the work with false. Nothing
 * is rolled back, so after a failure the original file is gone.
 */
#include "support/DiscEntries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace discentries {

namespace {

// Reads errno, so it has to be called straight after the failed system call, before another one
// can change it.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A socket file at `path`: bound where the name fits a socket address (a
// short folder of its own), then moved into place.
bool makeSocket(const QString& path, QString* why)
{
    // The folder goes with this object on every return, along with a socket still left in it.
    QTemporaryDir shortFolder(QStringLiteral("/tmp/cvsock-XXXXXX"));
    if (!shortFolder.isValid()) {
        *why = QStringLiteral("no folder for the socket");
        return false;
    }
    const QByteArray bound = QFile::encodeName(shortFolder.path() + QStringLiteral("/s"));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // With >= one byte stays free for the closing zero, which the zeroed address already holds.
    if (size_t(bound.size()) >= sizeof address.sun_path) {
        *why = QStringLiteral("the socket's name is too long");
        return false;
    }
    std::memcpy(address.sun_path, bound.constData(), size_t(bound.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) {
        *why = systemError();
        return false;
    }
    const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // The reason is taken before close, which may set errno anew.
    if (!ok)
        *why = systemError();
    ::close(fd);
    if (!ok)
        return false;
    // A bound socket's file outlasts its descriptor, so it can still be moved after the close. A
    // rename works only within one file system, so `path` must lie on the one that holds the
    // folder in /tmp.
    if (::rename(bound.constData(), QFile::encodeName(path).constData()) != 0) {
        *why = systemError();
        return false;
    }
    return true;
}

bool linkTo(const QString& target, const QString& path, QString* why)
{
    if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) != 0) {
        *why = systemError();
        return false;
    }
    return true;
}

} // namespace

const std::vector<KindCase>& kinds()
{
    static const std::vector<KindCase> all = {{Kind::NamedPipe, "named pipe"},
                                              {Kind::Socket, "socket"},
                                              {Kind::Folder, "folder"},
                                              {Kind::LinkInside, "link inside the disc"},
                                              {Kind::LinkOutside, "link off the disc"}};
    return all;
}

bool replaceWith(Kind kind, const QString& path, const QString& discRoot, const QString& outsideFolder, QString* why)
{
    // Gives the helpers a string to write to when the caller passes null, so none of them tests
    // for it.
    QString ignored;
    if (!why)
        why = &ignored;
    QDir().mkpath(QFileInfo(path).path());
    QByteArray bytes;
    {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            bytes = f.readAll();
    }
    // mkfifo, symlink and mkpath all fail on a name that a file still holds, so the removal comes
    // first, but after the read that fills `bytes`.
    QFile::remove(path);
    auto copyTo = [&](const QString& copy) {
        QDir().mkpath(QFileInfo(copy).path());
        QFile f(copy);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            *why = copy + QStringLiteral(": ") + f.errorString();
            return false;
        }
        return true;
    };
    const QString name = QFileInfo(path).fileName();
    switch (kind) {
    case Kind::NamedPipe:
        if (::mkfifo(QFile::encodeName(path).constData(), 0644) != 0) {
            *why = systemError();
            return false;
        }
        return true;
    case Kind::Socket:
        return makeSocket(path, why);
    case Kind::Folder:
        if (!QDir().mkpath(path)) {
            *why = QStringLiteral("the folder cannot be made");
            return false;
        }
        return true;
    case Kind::LinkInside: {
        // As a disc holds a link: relative, so it leads where the disc is.
        const QString copy = discRoot + QStringLiteral("/inside-") + name;
        // For /d/doc/a.doc on the disc /d the copy is /d/inside-a.doc and the link holds
        // "../inside-a.doc". The link is made only once its copy is written.
        return copyTo(copy) && linkTo(QDir(QFileInfo(path).path()).relativeFilePath(copy), path, why);
    }
    case Kind::LinkOutside: {
        const QString copy = outsideFolder + QLatin1Char('/') + name;
        // The link holds the copy's path as given; a relative `outsideFolder` would be looked up
        // from the link's own folder.
        return copyTo(copy) && linkTo(copy, path, why);
    }
    }
    return false;
}

} // namespace discentries
