#include "platform/PlainFile.h"

#include "platform/SafeFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

PlainFile::PlainFile(PlainFile&& other) noexcept
    : m_fd(other.m_fd)
    , m_size(other.m_size)
    , m_fault(other.m_fault)
    , m_type(other.m_type)
    , m_error(other.m_error)
{
    other.m_fd = -1;
}

PlainFile& PlainFile::operator=(PlainFile&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        m_size = other.m_size;
        m_fault = other.m_fault;
        m_type = other.m_type;
        m_error = other.m_error;
        other.m_fd = -1;
    }
    return *this;
}

PlainFile::~PlainFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

PlainFile& PlainFile::refuse(Fault fault, int err, unsigned type)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = -1;
    m_fault = fault;
    m_error = err;
    m_type = type;
    return *this;
}

PlainFile PlainFile::open(const QString& path, Links links)
{
    PlainFile f;
    const QByteArray p = QFile::encodeName(path);
    if (p.isEmpty())
        return std::move(f.refuse(Fault::Missing));
    const bool follow = links == Links::Follow;
    // Looked at before it is opened: a pipe or a device is never opened.
    struct stat there {};
    if ((follow ? ::stat(p.constData(), &there) : ::lstat(p.constData(), &there)) != 0) {
        const int e = errno;
        // (A folder on its way that is none is something there that
        // cannot be read.)
        if (e != ENOENT)
            return std::move(f.refuse(Fault::Unreadable, e));
        // Nothing there at all; or a link that leads nowhere, which is
        // something there that cannot be read.
        struct stat entry {};
        if (follow && ::lstat(p.constData(), &entry) == 0)
            return std::move(f.refuse(Fault::Unreadable, e));
        return std::move(f.refuse(Fault::Missing));
    }
    if (!S_ISREG(there.st_mode))
        return std::move(f.refuse(Fault::NotPlain, 0, there.st_mode & S_IFMT));
    // Whatever takes its place meanwhile makes the open return at once, and
    // is looked at again through the descriptor.
    const int fd =
        ::open(p.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        const int e = errno;
        if (!follow && e == ELOOP)
            return std::move(f.refuse(Fault::NotPlain, 0, S_IFLNK));
        return std::move(f.refuse(e == ENOENT ? Fault::Missing : Fault::Unreadable, e == ENOENT ? 0 : e));
    }
    f.m_fd = fd;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0)
        return std::move(f.refuse(Fault::Unreadable, errno));
    if (!S_ISREG(opened.st_mode))
        return std::move(f.refuse(Fault::NotPlain, 0, opened.st_mode & S_IFMT));
    // Reads wait for the disc as reads of a file do.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return std::move(f.refuse(Fault::Unreadable, errno));
    f.m_size = qint64(opened.st_size);
    f.m_fault = Fault::None;
    return f;
}

QString PlainFile::problem() const
{
    switch (m_fault) {
    case Fault::None:
        break;
    case Fault::Missing:
        return QStringLiteral("is not there");
    case Fault::NotPlain:
        return QStringLiteral("is ") + notPlainFileText(m_type) + QStringLiteral(", not a file");
    case Fault::Unreadable:
        return QStringLiteral("could not be read - ") + errnoText(m_error);
    }
    return QString();
}

QString PlainFile::why(const QString& name) const
{
    return m_fault == Fault::None ? QString() : name + QLatin1Char(' ') + problem();
}

int PlainFile::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

bool PlainFile::openIn(QFile& file)
{
    if (m_fd < 0)
        return false;
    if (!file.open(m_fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return false;
    m_fd = -1;
    return true;
}

bool PlainFile::readAll(QByteArray* bytes, qint64 most)
{
    bytes->clear();
    if (m_fd < 0)
        return false;
    // One byte past the most tells a file too large.
    QByteArray read(qMax<qint64>(0, qMin(m_size, most)) + 1, Qt::Uninitialized);
    qint64 got = 0;
    for (;;) {
        if (got == read.size()) {
            if (got > most)
                break;
            read.resize(qMin<qint64>(most + 1, got * 2 + 64));
        }
        const ssize_t n = ::read(m_fd, read.data() + got, size_t(read.size() - got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            refuse(Fault::Unreadable, errno);
            return false;
        }
        if (n == 0)
            break;
        got += n;
    }
    if (got > most) {
        refuse(Fault::Unreadable, EFBIG);
        return false;
    }
    read.truncate(got);
    *bytes = std::move(read);
    ::close(m_fd);
    m_fd = -1;
    return true;
}

} // namespace platform
