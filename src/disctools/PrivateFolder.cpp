#include "disctools/PrivateFolder.h"

#include "platform/Paths.h"
#include "platform/SafeFile.h"

#include <QByteArray>
#include <QFile>
#include <QHash>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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
// encoded) is the one of that device and inode; "P <n> <inode> <name>": a
// part file made in folder n.

QByteArray folderLine(int number, const platform::OpenFolder& folder)
{
    return "F " + QByteArray::number(number) + ' ' + QByteArray::number(quint64(folder.device())) + ' '
           + QByteArray::number(quint64(folder.inode())) + ' '
           + QFile::encodeName(folder.path()).toPercentEncoding("/") + '\n';
}

QByteArray partLine(int number, const QString& name, const struct stat& made)
{
    return "P " + QByteArray::number(number) + ' ' + QByteArray::number(quint64(made.st_ino)) + ' '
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
        } else if (f.size() == 4 && f[0] == "P") {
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
            if (folder.open)
                platform::PartialFile::removeAbandonedAt(folder.open->fd(),
                                                         QFile::decodeName(QByteArray::fromPercentEncoding(f[3])),
                                                         ino_t(f[2].toULongLong()));
        }
    }
}

} // namespace

struct PrivateFolder::Ledger {
    platform::OpenFd file;
    QString inside; // the private folder's path and '/': what lies there is not noted
    QHash<QPair<quint64, quint64>, int> numbers; // folder (device, inode) -> its number
};

QString temporaryFolderProblem(int error)
{
    const QString folder = platform::tempFolder();
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("the temporary folder %1 does not exist").arg(folder);
    case EROFS:
    case EACCES:
    case EPERM:
        return QStringLiteral("the temporary folder %1 cannot be written - %2").arg(folder, platform::errnoText(error));
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("the temporary folder %1 is full - %2").arg(folder, platform::errnoText(error));
    default:
        return QStringLiteral("nothing can be made in the temporary folder %1 - %2")
            .arg(folder, platform::errnoText(error));
    }
}

PrivateFolder::PrivateFolder(const QString& prefix, bool keepOverExec)
{
    int error = 0;
    // The temporary folder as the user names it (it may be a link).
    m_temporary = platform::OpenFolder::open(platform::tempFolder(), &error, true);
    if (!m_temporary) {
        m_problem = temporaryFolderProblem(error);
        return;
    }
    const int temp = m_temporary->fd();
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = prefix + platform::uniqueNamePart();
        const QByteArray n = QFile::encodeName(name);
        if (::mkdirat(temp, n.constData(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            m_problem = temporaryFolderProblem(errno);
            return;
        }
        const int fd = ::openat(temp, n.constData(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NOCTTY | (keepOverExec ? 0 : O_CLOEXEC));
        // Only a folder of this user's is taken: another user who put his
        // own at its name meanwhile gets nothing of the run's.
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
            m_problem = temporaryFolderProblem(errno);
            platform::removeContentsAt(fd);
            ::unlinkat(temp, n.constData(), AT_REMOVEDIR);
            ::close(fd);
            return;
        }
        m_name = name;
        m_path = m_temporary->path() + QLatin1Char('/') + name;
        m_folder = platform::OpenFolder::adopt(fd, m_path);
        return;
    }
    m_problem = temporaryFolderProblem(EEXIST);
}

std::unique_ptr<PrivateFolder> PrivateFolder::adopt(int fd, const QString& path)
{
    std::unique_ptr<PrivateFolder> f(new PrivateFolder);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    int error = 0;
    if (fd < 0 || slash < 0)
        return f;
    f->m_temporary = platform::OpenFolder::open(slash == 0 ? QStringLiteral("/") : path.left(slash), &error, true);
    f->m_name = path.mid(slash + 1);
    // Only the folder the run before made: this user's, private, marked,
    // and still at its name.
    if (!f->m_temporary || !madeByATool(fd) || !platform::namesSameFile(fd, f->m_temporary->fd(), QFile::encodeName(f->m_name)))
        return f;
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

void removeAbandonedFolders(const QString& prefix)
{
    int error = 0;
    const std::shared_ptr<platform::OpenFolder> temp = platform::OpenFolder::open(platform::tempFolder(), &error, true);
    if (!temp)
        return;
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

} // namespace disctools
