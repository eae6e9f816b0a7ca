#include "disctools/DiscFile.h"

#include "platform/SafeFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace disctools {

namespace {

// A path with every link on its way followed; empty (errno set) when it
// leads nowhere.
QByteArray realPath(const QByteArray& path)
{
    char* real = ::realpath(path.constData(), nullptr);
    if (!real)
        return QByteArray();
    QByteArray out(real);
    std::free(real);
    return out;
}

// Whether a real path is the folder itself or lies below it.
bool within(const QByteArray& path, const QByteArray& folder)
{
    if (folder == "/")
        return path.startsWith('/');
    return path == folder || (path.startsWith(folder) && path.size() > folder.size() && path.at(folder.size()) == '/');
}

// The path of what an open descriptor holds, as the system names it (on a
// system without /proc, empty: the path looked at before stands).
QByteArray heldPath(int fd)
{
    char buffer[PATH_MAX + 1];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), buffer, PATH_MAX);
    if (n <= 0)
        return QByteArray();
    return QByteArray(buffer, int(n));
}

} // namespace

DiscFile::DiscFile(DiscFile&& other) noexcept
    : m_fd(other.m_fd)
    , m_size(other.m_size)
    , m_fault(other.m_fault)
    , m_what(std::move(other.m_what))
    , m_reason(std::move(other.m_reason))
{
    other.m_fd = -1;
}

DiscFile& DiscFile::operator=(DiscFile&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        m_size = other.m_size;
        m_fault = other.m_fault;
        m_what = std::move(other.m_what);
        m_reason = std::move(other.m_reason);
        other.m_fd = -1;
    }
    return *this;
}

DiscFile::~DiscFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int DiscFile::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

bool DiscFile::openIn(QFile& file)
{
    if (m_fd < 0)
        return false;
    if (!file.open(m_fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return false;
    m_fd = -1;
    return true;
}

QString DiscFile::why(const QString& name) const
{
    switch (m_fault) {
    case Fault::None:
        break;
    case Fault::Missing:
        return name + QStringLiteral(" is not on the disc");
    case Fault::NotPlain:
        return name + QStringLiteral(" is ") + m_what + QStringLiteral(", not a file");
    case Fault::LeadsOff:
        return name + QStringLiteral(" leads outside the disc");
    case Fault::Unreadable:
        return name + QStringLiteral(" cannot be read: ") + m_reason;
    }
    return QString();
}

DiscFile openDiscFile(const QString& path, const QString& disc)
{
    DiscFile f;
    auto refuse = [&f](DiscFile::Fault fault, int err = 0) {
        f.m_fault = fault;
        if (err)
            f.m_reason = platform::errnoText(err);
        return std::move(f);
    };
    const QByteArray p = QFile::encodeName(path);
    struct stat entry {};
    if (p.isEmpty() || ::lstat(p.constData(), &entry) != 0)
        return refuse(errno == ENOENT || errno == ENOTDIR || p.isEmpty() ? DiscFile::Fault::Missing
                                                                         : DiscFile::Fault::Unreadable,
                      errno);
    // Where it leads: a link that leads nowhere is no file; one that leads
    // off the disc is never followed there.
    const QByteArray real = realPath(p);
    if (real.isEmpty())
        return refuse(errno == ENOENT || errno == ENOTDIR ? DiscFile::Fault::Missing : DiscFile::Fault::Unreadable,
                      errno);
    const QByteArray folder =
        realPath(QFile::encodeName(disc.isEmpty() ? QFileInfo(path).absolutePath() : disc));
    if (folder.isEmpty() || !within(real, folder))
        return refuse(DiscFile::Fault::LeadsOff);
    // Looked at before it is opened: a pipe or a device is never opened.
    struct stat st {};
    if (::stat(real.constData(), &st) != 0)
        return refuse(DiscFile::Fault::Unreadable, errno);
    if (!S_ISREG(st.st_mode)) {
        f.m_what = platform::notPlainFileText(st.st_mode);
        return refuse(DiscFile::Fault::NotPlain);
    }
    // Whatever takes its place meanwhile makes the open return at once,
    // and is looked at again through the descriptor.
    const int fd = ::open(real.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return refuse(DiscFile::Fault::Unreadable, errno);
    platform::OpenFd held(fd);
    struct stat opened {};
    if (::fstat(fd, &opened) != 0)
        return refuse(DiscFile::Fault::Unreadable, errno);
    if (!S_ISREG(opened.st_mode)) {
        f.m_what = platform::notPlainFileText(opened.st_mode);
        return refuse(DiscFile::Fault::NotPlain);
    }
    if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        f.m_reason = QStringLiteral("it changed while it was opened");
        return refuse(DiscFile::Fault::Unreadable);
    }
    const QByteArray heldAt = heldPath(fd);
    if (!heldAt.isEmpty() && !within(heldAt, folder))
        return refuse(DiscFile::Fault::LeadsOff);
    // Reads wait for the disc as reads of a file do.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return refuse(DiscFile::Fault::Unreadable, errno);
    f.m_fd = held.fd;
    held.fd = -1;
    f.m_size = qint64(opened.st_size);
    f.m_fault = DiscFile::Fault::None;
    return f;
}

DiscFolder::DiscFolder(const QString& disc)
    : m_disc(disc)
{
    QByteArray given = QFile::encodeName(disc);
    while (given.size() > 1 && given.endsWith('/'))
        given.chop(1);
    if (given.isEmpty())
        return;
    m_prefix = given == "/" ? given : given + '/';
    const QByteArray realRoot = realPath(given);
    if (!realRoot.isEmpty())
        m_root = ::open(realRoot.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

DiscFolder::~DiscFolder()
{
    if (m_root >= 0)
        ::close(m_root);
}

DiscFile DiscFolder::open(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    if (m_root < 0 || !m_beneathWorks || !p.startsWith(m_prefix))
        return openDiscFile(path, m_disc);
    const QByteArray rel = p.sliced(m_prefix.size());
    // Plain steps only: a "." or ".." or an empty step takes the long way.
    qsizetype at = 0;
    for (;;) {
        const qsizetype end = rel.indexOf('/', at);
        const QByteArrayView step = QByteArrayView(rel).sliced(at, (end < 0 ? rel.size() : end) - at);
        if (step.isEmpty() || step == "." || step == "..")
            return openDiscFile(path, m_disc);
        if (end < 0)
            break;
        at = end + 1;
    }
    // Looked at before it is opened: only a plain file is opened here, and
    // anything else (a link, a pipe, a folder, nothing at all) is named the
    // long way, which knows where a link on the way leads.
    struct stat entry {};
    if (::fstatat(m_root, rel.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(entry.st_mode))
        return openDiscFile(path, m_disc);
    // The system walks the path from the disc's folder and refuses every
    // link and every step that would leave it, so what it opens lies on
    // the disc, at that very place, whatever was moved before.
    open_how how{};
    how.flags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, m_root, rel.constData(), &how, sizeof how);
    if (fd < 0) {
        if (errno == ENOSYS || errno == EPERM)
            m_beneathWorks = false; // an older system, or one that forbids the call
        return openDiscFile(path, m_disc); // a link on the way, or whatever took its place meanwhile
    }
    platform::OpenFd held{int(fd)};
    DiscFile f;
    struct stat opened {};
    if (::fstat(held.fd, &opened) != 0) {
        f.m_fault = DiscFile::Fault::Unreadable;
        f.m_reason = platform::errnoText(errno);
        return f;
    }
    if (!S_ISREG(opened.st_mode)) {
        f.m_fault = DiscFile::Fault::NotPlain;
        f.m_what = platform::notPlainFileText(opened.st_mode);
        return f;
    }
    if (opened.st_dev != entry.st_dev || opened.st_ino != entry.st_ino) {
        f.m_fault = DiscFile::Fault::Unreadable;
        f.m_reason = QStringLiteral("it changed while it was opened");
        return f;
    }
    // Reads wait for the disc as reads of a file do (the open set no other
    // status flag).
    if (::fcntl(held.fd, F_SETFL, 0) != 0) {
        f.m_fault = DiscFile::Fault::Unreadable;
        f.m_reason = platform::errnoText(errno);
        return f;
    }
    f.m_fd = held.fd;
    held.fd = -1;
    f.m_size = qint64(opened.st_size);
    f.m_fault = DiscFile::Fault::None;
    return f;
}

listfile::LinesRead readDiscLines(const QString& path, const std::function<bool(const listfile::Line&)>& take,
                                  const QString& name)
{
    const QString named = name.isEmpty() ? QFileInfo(path).fileName() : name;
    DiscFile opened = openDiscFile(path);
    QFile file;
    if (!opened.openIn(file)) {
        listfile::LinesRead refused;
        refused.error = opened.isOpen() ? named + QStringLiteral(" cannot be read: ") + file.errorString() : opened.why(named);
        return refused;
    }
    listfile::LinesRead read = listfile::readLines(file, take);
    if (read.readFailed)
        read.error = named + QStringLiteral(" cannot be read: ") + read.error;
    return read;
}

} // namespace disctools
