/*
 * Reads and writes bytes of one file at a time through a POSIX descriptor, with no buffer of its
 * own. OpenFile must succeed before the other operations, which otherwise throw RandomFileError; a
 * handle of -1 stands for no open file. Reads, writes and seeks share the descriptor's single
 * position, so their order matters. Writes, flushes and absolute seeks report a system failure as
 * false, while opening and relative seeks throw.
 */
#include "platform/Random.h"

#include "platform/BIGFILE.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {
const QString kCrLf = QStringLiteral("\r\n");
} // namespace

RandomFileError::RandomFileError(int number, const QString& description)
    : std::runtime_error(description.toStdString())
    , m_number(number)
    , m_description(description)
{
}

Random::~Random()
{
    // Closes directly rather than through CloseFile, which throws when no file is open.
    if (m_handle != -1)
        ::close(m_handle);
}

QString Random::SystemErrorText(int code)
{
    const QString text = QString::fromLocal8Bit(std::strerror(code)).left(256);
    return text.isEmpty() ? QStringLiteral("Unknown Error.") : text;
}

// Turns an error number into an exception and never returns. The system's reason comes from errno,
// so a caller with no failed system call behind it sets errno to 0 first. With errno 2 the suffix
// is a line "Error 2" and then the system's text for it.
void Random::RaiseFileError(int number, const QString& value) const
{
    // Read before any string is built, since that work may change errno.
    const int n = errno;
    const QString suffix = n == 0 ? QString()
                                  : kCrLf + QStringLiteral("Error ") + QString::number(n) + kCrLf + SystemErrorText(n);
    switch (number) {
    case 45601:
        throw RandomFileError(number, QStringLiteral("The file '") + value + QStringLiteral("' is already open.") + suffix);
    case 45602:
        throw RandomFileError(number, QStringLiteral("Error opening '") + value + QStringLiteral("'.") + suffix);
    case 45603:
        throw RandomFileError(number, QStringLiteral("There is no open file."));
    case 45604:
        throw RandomFileError(number, QStringLiteral("Seek Error.") + kCrLf + value);
    default:
        throw RandomFileError(45600, QStringLiteral("Unknown error.") + suffix);
    }
}

void Random::requireOpen() const
{
    if (m_handle == -1) {
        errno = 0;
        RaiseFileError(45603);
    }
}

int Random::FileHandle() const
{
    requireOpen();
    return m_handle;
}

const QString& Random::FileName() const
{
    requireOpen();
    return m_name;
}

bool Random::AutoFlush() const
{
    requireOpen();
    return m_autoFlush;
}

void Random::setAutoFlush(bool NewVal)
{
    requireOpen();
    m_autoFlush = NewVal;
}

void Random::OpenFile(const QString& sFileName)
{
    if (m_handle != -1) {
        errno = 0;
        RaiseFileError(45601, m_name);
    }
    errno = 0;
    // A missing file is created, and an existing one keeps its content.
    const int fd = ::open(QFile::encodeName(sFileName).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        RaiseFileError(45602, sFileName);
    m_handle = fd;
    m_name = sFileName;
}

void Random::CloseFile()
{
    requireOpen();
    BIGFILE::CloseFileHandle(m_handle);
    m_name.clear();
    // Auto flush ends with the file, so it must be set again after each OpenFile.
    m_autoFlush = false;
    m_handle = -1;
}

QByteArray Random::ReadBytes(qint64 ByteCount, qint64* delivered)
{
    requireOpen();
    // The result has the full length asked for, zero-filled past what was read: 10 bytes asked
    // with 4 left give 4 bytes and 6 zeros, and delivered is 4. A negative count gives an empty
    // array.
    QByteArray out(qMax<qint64>(ByteCount, 0), '\0');
    qint64 got = 0;
    // One read of a regular file delivers all that is there up to its end;
    // an interrupted read goes on where it stopped.
    while (got < out.size()) {
        const ssize_t n = ::read(m_handle, out.data() + got, size_t(out.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    if (delivered)
        *delivered = got;
    return out;
}

bool Random::WriteBytes(const QByteArray& DataBytes)
{
    requireOpen();
    const char* p = DataBytes.constData();
    qint64 left = DataBytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_handle, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        // Bytes written before a failure stay in the file, and the position stays after them.
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return m_autoFlush ? Flush() : true;
}

bool Random::Flush()
{
    requireOpen();
    return ::fsync(m_handle) == 0;
}

bool Random::SeekAbsolute(qint32 HighPos, qint32 LowPos)
{
    qint64 position = 0;
    // The low word is passed first here, the reverse of this method's own parameters.
    return SeekAbsolute(BIGFILE::CombineSizeWords(LowPos, HighPos, position));
}

bool Random::SeekAbsolute(qint64 position)
{
    requireOpen();
    return ::lseek(m_handle, off_t(position), SEEK_SET) == off_t(position);
}

void Random::SeekRelative(qint64 Offset)
{
    requireOpen();
    errno = 0;
    if (::lseek(m_handle, off_t(Offset), SEEK_CUR) == off_t(-1) && errno != 0) {
        // Taken as text before the raise, because 45604 shows the value passed in and not the
        // errno suffix.
        const QString n = QString::number(errno);
        RaiseFileError(45604, QStringLiteral("Error ") + n + QStringLiteral(".") + kCrLf + n);
    }
}

} // namespace platform
