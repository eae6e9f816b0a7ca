#include "disctools/PrivateFolder.h"

#include "platform/OwnPlace.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QStringList>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace disctools {

namespace {

constexpr int kUniquePart = 6; // as mkdtemp's XXXXXX

// The marker its maker writes into a private folder, and what it holds: a
// folder without it is no tool's.
const char kMarkerName[] = ".corvane-private";
const QByteArray kMarkerText = QByteArrayLiteral("A private folder of Corvane's disc tools; removed when it ends.\n");
// The ledger of the part files the run made outside the folder.
const char kLedgerName[] = ".corvane-parts";
constexpr qint64 kLongestLedgerLine = 16 * 1024;

bool uniqueName(const QByteArray& name, const QByteArray& prefix)
{
    if (name.size() != prefix.size() + kUniquePart || !name.startsWith(prefix))
        return false;
    for (qsizetype i = prefix.size(); i < name.size(); ++i) {
        const char c = name.at(i);
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Whether the folder open as fd is one a tool of this user made: its own,
// mode 0700, holding the marker its maker wrote.
bool madeByATool(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700)
        return false;
    const platform::OpenFd marker(::openat(fd, kMarkerName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat ms {};
    if (marker.fd < 0 || ::fstat(marker.fd, &ms) != 0 || !S_ISREG(ms.st_mode) || ms.st_uid != ::geteuid()
        || (ms.st_mode & 07777) != 0600 || ms.st_size != kMarkerText.size())
        return false;
    QByteArray text(kMarkerText.size(), '\0');
    return ::pread(marker.fd, text.data(), size_t(text.size()), 0) == ssize_t(text.size()) && text == kMarkerText;
}

// Writes all of data to fd; false with errno set.
bool writeAll(int fd, const QByteArray& data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

// ---------------------------------------------------------------- the ledger's lines
//
// "F <n> <device> <inode> <path>": the folder numbered n (its path percent
// encoded) is the one of that device and inode; "P <n> <inode> <owner>
// <mode> <name>": a part file made in folder n, and the owner and mode
// (octal) it showed once made. (A ledger of a run before owners and modes
// were noted has "P <n> <inode> <name>": its part file is this user's, mode
// 0600.)

QByteArray folderLine(int number, const platform::OpenFolder& folder)
{
    return "F " + QByteArray::number(number) + ' ' + QByteArray::number(quint64(folder.device())) + ' '
           + QByteArray::number(quint64(folder.inode())) + ' '
           + QFile::encodeName(folder.path()).toPercentEncoding("/") + '\n';
}

QByteArray partLine(int number, const QString& name, const struct stat& made)
{
    return "P " + QByteArray::number(number) + ' ' + QByteArray::number(quint64(made.st_ino)) + ' '
           + QByteArray::number(quint64(made.st_uid)) + ' ' + QByteArray::number(uint(made.st_mode & 07777), 8) + ' '
           + QFile::encodeName(name).toPercentEncoding() + '\n';
}

// Removes the part files the ledger of the folder open as fd names that are
// still there, still the files made, and held by nobody.
void removeLedgerParts(int fd)
{
    const int ledgerFd = ::openat(fd, kLedgerName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (ledgerFd < 0)
        return;
    QFile ledger;
    if (!ledger.open(ledgerFd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(ledgerFd);
        return;
    }
    struct Folder {
        dev_t device = 0;
        ino_t inode = 0;
        QByteArray path;
        std::shared_ptr<platform::OpenFolder> open; // once asked for
        bool looked = false;
    };
    QHash<int, Folder> folders;
    while (!ledger.atEnd()) {
        const QByteArray line = ledger.readLine(kLongestLedgerLine).trimmed();
        const QList<QByteArray> f = line.split(' ');
        if (f.size() == 5 && f[0] == "F") {
            Folder& folder = folders[f[1].toInt()];
            folder.device = dev_t(f[2].toULongLong());
            folder.inode = ino_t(f[3].toULongLong());
            folder.path = QByteArray::fromPercentEncoding(f[4]);
        } else if ((f.size() == 4 || f.size() == 6) && f[0] == "P") {
            const auto it = folders.find(f[1].toInt());
            if (it == folders.end())
                continue;
            Folder& folder = *it;
            if (!folder.looked) {
                // Where it was, and still the folder it was: else what it
                // holds is out of reach, and stays.
                folder.looked = true;
                int error = 0;
                folder.open = platform::OpenFolder::open(QFile::decodeName(folder.path), &error);
                if (folder.open && (folder.open->device() != folder.device || folder.open->inode() != folder.inode))
                    folder.open.reset();
            }
            platform::PartialFile::Made made;
            bool ok = true;
            made.inode = ino_t(f[2].toULongLong());
            made.owner = unsigned(::geteuid());
            made.mode = 0600u;
            if (f.size() == 6) {
                bool modeOk = false;
                made.owner = f[3].toUInt(&ok);
                made.mode = f[4].toUInt(&modeOk, 8);
                ok = ok && modeOk;
            }
            if (ok && folder.open)
                platform::PartialFile::removeAbandonedAt(
                    folder.open->fd(), QFile::decodeName(QByteArray::fromPercentEncoding(f.last())), made);
        }
    }
}

} // namespace

struct PrivateFolder::Ledger {
    platform::OpenFd file;
    QString inside; // the private folder's path and '/': what lies there is not noted
    QHash<QPair<quint64, quint64>, int> numbers; // folder (device, inode) -> its number
};

namespace {

// What is said of a folder that could not hold a private folder, for the
// system's reason `error`: `what` names it ("the temporary folder /tmp").
QString placeProblem(const QString& what, int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("%1 does not exist").arg(what);
    case EROFS:
    case EACCES:
    case EPERM:
        return QStringLiteral("%1 cannot be written - %2").arg(what, platform::errnoText(error));
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("%1 is full - %2").arg(what, platform::errnoText(error));
    default:
        return QStringLiteral("nothing can be made in %1 - %2").arg(what, platform::errnoText(error));
    }
}

// The folders a private folder may be made in, in the order they are
// tried: the temporary folder, the user's runtime folder, the user's cache
// folder.
struct Place {
    QString path;
    bool temporary;
    bool cache;
};
std::vector<Place> places()
{
    std::vector<Place> out{{platform::tempFolder(), true, false}};
    if (const QString runtime = platform::runtimeFolder(); !runtime.isEmpty())
        out.push_back({runtime, false, false});
    if (const QString cache = platform::cacheFolder(); !cache.isEmpty())
        out.push_back({cache, false, true});
    return out;
}

// The place opened as a place of the user's own, nothing made before it is
// known to be one: the cache folder, made when the user has none yet, is
// made only below a folder of his own (root started with a user's HOME
// leaves nothing in it). Null with *why (and *error) otherwise.
std::shared_ptr<platform::OpenFolder> openPlace(const Place& place, QString* why, int* error)
{
    if (place.cache) {
        struct stat st {};
        const QByteArray path = QFile::encodeName(place.path);
        if (::lstat(path.constData(), &st) != 0 && errno == ENOENT) {
            const QFileInfo fi(place.path);
            const std::shared_ptr<platform::OpenFolder> above = platform::openOwnPlace(fi.path(), why, error);
            if (!above)
                return nullptr;
            ::mkdirat(above->fd(), QFile::encodeName(fi.fileName()).constData(), 0700);
        }
    }
    return platform::openOwnPlace(place.path, why, error);
}

// Whether programs may run from the folder open as fd: its file system is
// not mounted noexec.
bool runsPrograms(int fd)
{
    struct statvfs vfs {};
    return ::fstatvfs(fd, &vfs) != 0 || (vfs.f_flag & ST_NOEXEC) == 0;
}

} // namespace

QString PrivateFolder::problemWith(int error) const
{
    return placeProblem(m_inTemporary ? QStringLiteral("the temporary folder ") + platform::tempFolder()
                                      : QStringLiteral("the folder ") + QFileInfo(m_path).path(),
                        error);
}

PrivateFolder::PrivateFolder(const QString& prefix, bool keepOverExec, const QHash<QString, QString>& passOver)
{
    // The first place of the user's own that takes it. The temporary folder
    // comes first; one that others may change things in (shared by all
    // users without the sticky bit, or another's) is passed over, as
    // whatever it holds could be renamed and replaced under the path the
    // folder is known by, and nothing is made in it. A folder a program is
    // to run from is made only where programs may run.
    int temporaryError = 0;
    QString temporaryShared;
    QString temporaryNoPrograms;
    QString temporaryPassed;
    for (const Place& place : places()) {
        QString why;
        int error = 0;
        const std::shared_ptr<platform::OpenFolder> folder = openPlace(place, &why, &error);
        if (!folder) {
            if (place.temporary) {
                temporaryError = error;
                temporaryShared = error == 0 ? why : QString();
            }
            continue;
        }
        if (passOver.contains(folder->path())) {
            if (place.temporary)
                temporaryPassed = passOver.value(folder->path());
            continue;
        }
        if (keepOverExec && !runsPrograms(folder->fd())) {
            if (place.temporary)
                temporaryNoPrograms = QStringLiteral("its file system is mounted noexec");
            continue;
        }
        m_temporary = folder;
        m_inTemporary = place.temporary;
        error = makeIn(prefix, keepOverExec);
        if (error == 0)
            return;
        m_temporary.reset();
        if (place.temporary)
            temporaryError = error;
    }
    // None: what keeps the temporary folder from it is said.
    m_problem = !temporaryShared.isEmpty()
                    ? QStringLiteral("the temporary folder %1 is open to other users (%2) and no other folder of "
                                     "your own was found")
                          .arg(platform::tempFolder(), temporaryShared)
                : !temporaryNoPrograms.isEmpty()
                    ? QStringLiteral("the temporary folder %1 runs no programs (%2) and no other folder of your own "
                                     "was found")
                          .arg(platform::tempFolder(), temporaryNoPrograms)
                : !temporaryPassed.isEmpty()
                    ? QStringLiteral("in the temporary folder %1 %2 and no other folder of your own was found")
                          .arg(platform::tempFolder(), temporaryPassed)
                    : placeProblem(QStringLiteral("the temporary folder ") + platform::tempFolder(),
                                   temporaryError != 0 ? temporaryError : EEXIST);
}

QString PrivateFolder::place() const
{
    return m_temporary ? m_temporary->path() : QString();
}

int PrivateFolder::makeIn(const QString& prefix, bool keepOverExec)
{
    const int temp = m_temporary->fd();
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = prefix + platform::uniqueNamePart();
        const QByteArray n = QFile::encodeName(name);
        if (::mkdirat(temp, n.constData(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        const int fd = ::openat(temp, n.constData(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NOCTTY | (keepOverExec ? 0 : O_CLOEXEC));
        // Only a folder of this user's is taken.
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
            if (fd >= 0)
                ::close(fd);
            continue;
        }
        // Another run took it for one left behind before it was held.
        if (!platform::holdInUseAt(fd, temp, n)) {
            ::close(fd);
            continue;
        }
        ::fchmod(fd, 0700);
        const platform::OpenFd marker(
            ::openat(fd, kMarkerName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
        if (marker.fd < 0 || ::fchmod(marker.fd, 0600) != 0 || !writeAll(marker.fd, kMarkerText)) {
            const int error = errno != 0 ? errno : EIO;
            platform::removeContentsAt(fd);
            ::unlinkat(temp, n.constData(), AT_REMOVEDIR);
            ::close(fd);
            return error;
        }
        m_name = name;
        m_path = m_temporary->path() + QLatin1Char('/') + name;
        m_folder = platform::OpenFolder::adopt(fd, m_path);
        return 0;
    }
    return EEXIST;
}

std::unique_ptr<PrivateFolder> PrivateFolder::adopt(int fd, const QString& path)
{
    std::unique_ptr<PrivateFolder> f(new PrivateFolder);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    int error = 0;
    if (fd < 0 || slash < 0)
        return f;
    // Only the folder the run before made: this user's, private and marked.
    // It is the one held, wherever it is by now (its user may have moved
    // it): its name is let go at the end only while it still names it.
    if (!madeByATool(fd))
        return f;
    f->m_temporary = platform::OpenFolder::open(slash == 0 ? QStringLiteral("/") : path.left(slash), &error, true);
    f->m_name = path.mid(slash + 1);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    f->m_path = path;
    f->m_folder = platform::OpenFolder::adopt(fd, path);
    return f;
}

PrivateFolder::~PrivateFolder()
{
    remove();
}

void PrivateFolder::remove()
{
    if (m_ledger) {
        platform::PartialFile::setMadeNotice({});
        m_ledger.reset();
    }
    if (!m_folder)
        return;
    // Everything goes through the held descriptor; the folder's name goes
    // only while it still names this folder (moved, the empty folder stays
    // where it was moved). It is let go only once it is gone: a start
    // meanwhile leaves it alone.
    m_folder->removeContents();
    if (m_temporary && platform::namesSameFile(m_folder->fd(), m_temporary->fd(), QFile::encodeName(m_name)))
        ::unlinkat(m_temporary->fd(), QFile::encodeName(m_name).constData(), AT_REMOVEDIR);
    m_folder.reset();
}

bool PrivateFolder::stillAtItsPath() const
{
    return m_folder && m_folder->stillAtItsPath();
}

std::shared_ptr<platform::OpenFolder> PrivateFolder::subfolder(const QString& name, int* error) const
{
    if (!m_folder) {
        *error = ENOENT;
        return nullptr;
    }
    return m_folder->folder(name, 0700, error);
}

void PrivateFolder::notePartFiles()
{
    if (!m_folder || m_ledger)
        return;
    auto ledger = std::make_unique<Ledger>();
    ledger->file.fd = ::openat(m_folder->fd(), kLedgerName,
                               O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (ledger->file.fd < 0)
        return;
    ledger->inside = m_path + QLatin1Char('/');
    Ledger* l = ledger.get();
    // Told on the writer's thread, one at a time.
    platform::PartialFile::setMadeNotice([l](const platform::OpenFolder& folder, const QString& name,
                                             const struct stat& made) {
        if (folder.path().startsWith(l->inside))
            return;
        const QPair<quint64, quint64> key(quint64(folder.device()), quint64(folder.inode()));
        QByteArray lines;
        auto it = l->numbers.constFind(key);
        if (it == l->numbers.cend()) {
            it = l->numbers.insert(key, int(l->numbers.size()));
            lines = folderLine(*it, folder);
        }
        lines += partLine(*it, name, made);
        writeAll(l->file.fd, lines);
    });
    m_ledger = std::move(ledger);
}

namespace {

// Removes the folders "<prefix>XXXXXX" of the folder `place` that one of
// the tools made and no running program holds.
void removeAbandonedIn(const platform::OpenFolder& place, const QString& prefix)
{
    const platform::OpenFolder* temp = &place;
    const QByteArray p = QFile::encodeName(prefix);
    std::vector<QByteArray> names;
    if (DIR* dir = ::fdopendir(::fcntl(temp->fd(), F_DUPFD_CLOEXEC, 0))) {
        while (const struct dirent* e = ::readdir(dir)) {
            const QByteArray name(e->d_name);
            if (uniqueName(name, p))
                names.push_back(name);
        }
        ::closedir(dir);
    }
    for (const QByteArray& name : names) {
        const platform::OpenFd fd(
            ::openat(temp->fd(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (fd.fd < 0 || !madeByATool(fd.fd))
            continue;
        // Held by a running program, or no lock to tell: it stays.
        if (::flock(fd.fd, LOCK_EX | LOCK_NB) != 0 || !platform::namesSameFile(fd.fd, temp->fd(), name))
            continue;
        removeLedgerParts(fd.fd);
        platform::removeContentsAt(fd.fd);
        if (platform::namesSameFile(fd.fd, temp->fd(), name))
            ::unlinkat(temp->fd(), name.constData(), AT_REMOVEDIR);
    }
}

} // namespace

void removeAbandonedFolders(const QString& prefix)
{
    // In every place one may be made in (none is made here).
    QSet<QPair<quint64, quint64>> swept;
    for (const Place& place : places()) {
        // Only a place of the user's own can hold a folder of his.
        QString why;
        int error = 0;
        const std::shared_ptr<platform::OpenFolder> folder = platform::openOwnPlace(place.path, &why, &error);
        if (folder && !swept.contains({quint64(folder->device()), quint64(folder->inode())})) {
            swept.insert({quint64(folder->device()), quint64(folder->inode())});
            removeAbandonedIn(*folder, prefix);
        }
    }
}

} // namespace disctools
