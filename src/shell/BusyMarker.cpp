#include "shell/BusyMarker.h"

#include "platform/Paths.h"
#include "platform/PrivateFile.h"
#include "platform/SafeFile.h"
#include "shell/ShellHelpers.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::errnoText;

bool sameFile(int fd, const QByteArray& path)
{
    struct stat a {};
    struct stat b {};
    return ::fstat(fd, &a) == 0 && ::stat(path.constData(), &b) == 0 && a.st_dev == b.st_dev
        && a.st_ino == b.st_ino;
}

} // namespace

MarkerLock::~MarkerLock()
{
    release();
}

MarkerLock::Outcome MarkerLock::take(const QString& path, QByteArray* previous, QString* error)
{
    release();
    const QByteArray p = QFile::encodeName(path);
    // A holder that ends deletes the name before it lets go of the lock, so
    // the file just locked may no longer be the marker: then try again.
    for (int attempt = 0; attempt < 16; ++attempt) {
        int fd = -1;
        int e = 0;
        const platform::LockOutcome got = platform::openLocked(p, 0644, &fd, &e);
        if (got == platform::LockOutcome::Busy)
            return Busy;
        if (got == platform::LockOutcome::Failed) {
            if (error)
                *error = errnoText(e);
            return Failed;
        }
        if (!sameFile(fd, p)) {
            ::close(fd);
            continue;
        }
        if (previous) {
            previous->clear();
            char buf[256];
            ssize_t n;
            while ((n = ::pread(fd, buf, sizeof buf, previous->size())) > 0 && previous->size() < 4096)
                previous->append(buf, qsizetype(n));
        }
        m_fd = fd;
        m_path = path;
        return Taken;
    }
    if (error)
        *error = QStringLiteral("the file kept changing");
    return Failed;
}

bool MarkerLock::write(const QByteArray& content)
{
    if (m_fd < 0 || ::ftruncate(m_fd, 0) != 0)
        return false;
    qsizetype done = 0;
    while (done < content.size()) {
        const ssize_t n = ::pwrite(m_fd, content.constData() + done, size_t(content.size() - done), done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

void MarkerLock::removeAndRelease()
{
    if (m_fd < 0)
        return;
    const QByteArray p = QFile::encodeName(m_path);
    if (sameFile(m_fd, p))
        ::unlink(p.constData());
    release();
}

void MarkerLock::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

namespace busymarker {

namespace {

MarkerLock& lock()
{
    static MarkerLock l;
    return l;
}

// "<process id> <boot id>": who holds the marker, for a person who looks.
QByteArray holderLine()
{
    QByteArray boot;
    QFile f(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (f.open(QIODevice::ReadOnly))
        boot = f.readAll().trimmed();
    return QByteArray::number(qint64(::getpid())) + ' ' + (boot.isEmpty() ? QByteArray("-") : boot);
}

QByteArray content()
{
    return QByteArrayLiteral("NOW\r\n") + holderLine() + QByteArrayLiteral("\r\n");
}

// Held here, and for the marker of the present program folder.
bool holding()
{
    return lock().held() && lock().path() == path();
}

// The uses of the drive that go on in this process, one bit each.
unsigned& uses()
{
    static unsigned u = 0;
    return u;
}

unsigned bit(Use use)
{
    return 1u << static_cast<unsigned>(use);
}

bool taken(const Claim& c)
{
    return c.outcome == Claim::Taken || c.outcome == Claim::TakenStale;
}

// Takes (or writes again) the marker for this process.
Claim take()
{
    Claim c;
    if (holding()) {
        // The lock is what holds the drive; the text is for a person who
        // looks, and a failed rewrite of it takes nothing away.
        lock().write(content());
        c.outcome = Claim::Taken;
        return c;
    }
    platform::makePrivateFolders(platform::programBin());
    QByteArray previous;
    switch (lock().take(path(), &previous, &c.detail)) {
    case MarkerLock::Busy:
        c.outcome = Claim::Busy;
        return c;
    case MarkerLock::Failed:
        c.outcome = Claim::Failed;
        return c;
    case MarkerLock::Taken:
        break;
    }
    if (!lock().write(content())) {
        c.detail = errnoText(errno);
        lock().removeAndRelease();
        c.outcome = Claim::Failed;
        return c;
    }
    if (previous.isEmpty()) {
        c.outcome = Claim::Taken;
    } else {
        // What the ended holder wrote after "NOW".
        const QList<QByteArray> lines = previous.split('\n');
        c.detail = lines.size() > 1 ? QString::fromUtf8(lines.at(1)).trimmed().section(QLatin1Char(' '), 0, 0)
                                    : QString();
        c.outcome = Claim::TakenStale;
    }
    return c;
}

} // namespace

QString path()
{
    return platform::programBin() + QStringLiteral("/running");
}

Claim claim()
{
    const Claim c = take();
    if (taken(c))
        uses() |= bit(Use::Run);
    return c;
}

namespace {
// What the last hold that failed found.
Claim& lastRefusal()
{
    static Claim c;
    return c;
}

// The process the marker names ("NOW", then "<pid> <boot id>"); empty when
// it names none.
QString namedHolder()
{
    QFile f(path());
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QList<QByteArray> lines = f.read(4096).split('\n');
    if (lines.size() < 2)
        return QString();
    bool ok = false;
    const qint64 pid = lines.at(1).trimmed().split(' ').value(0).toLongLong(&ok);
    return ok && pid > 0 ? QString::number(pid) : QString();
}
} // namespace

bool hold(Use use)
{
    const Claim c = take();
    if (!taken(c)) {
        lastRefusal() = c;
        return false;
    }
    uses() |= bit(use);
    return true;
}

QString refusalText()
{
    const Claim& c = lastRefusal();
    if (c.outcome == Claim::Failed)
        return QStringLiteral("Corvane could not create its busy marker ") + path() + QStringLiteral(" - ") + c.detail;
    const QString holder = namedHolder();
    return QStringLiteral("The drive is in use by another Corvane run")
        + (holder.isEmpty() ? QString() : QStringLiteral(" (process ") + holder + QLatin1Char(')'))
        + QStringLiteral(", try again when it has ended");
}

void release(Use use)
{
    if (!(uses() & bit(use)))
        return;
    uses() &= ~bit(use);
    if (uses() == 0 && holding())
        lock().removeAndRelease();
}

bool inUse()
{
    return uses() != 0;
}

bool write()
{
    return hold(Use::Run);
}

void remove()
{
    uses() &= ~bit(Use::Run);
    // Another use of this program still has the drive.
    if (uses() != 0)
        return;
    if (holding()) {
        lock().removeAndRelease();
        return;
    }
    // Not ours: only a marker nobody holds may go.
    MarkerLock other;
    if (QFileInfo::exists(path()) && other.take(path()) == MarkerLock::Taken)
        other.removeAndRelease();
}

bool isSet()
{
    QFileInfo fi(path());
    return fi.exists() && fi.size() != 0;
}

bool heldHere()
{
    return holding();
}

void dropHold()
{
    uses() = 0;
    lock().release();
}

} // namespace busymarker
