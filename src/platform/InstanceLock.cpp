/*
 * Treats one open, locked descriptor as the sign that this object holds the user's lock. take()
 * locks the file first, keeps the descriptor in m_fd and only then writes its process id; holder()
 * reads that id back without testing the lock. release() and the destructor give the lock up by
 * closing the descriptor.
 */
#include "platform/InstanceLock.h"

#include "platform/InstanceLink.h"
#include "platform/PlainFile.h"
#include "platform/SafeFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

InstanceLock::~InstanceLock()
{
    release();
}

namespace {
// "corvane-<uid>.lock"
QString fileName()
{
    return QStringLiteral("corvane-") + QString::number(::getuid()) + QStringLiteral(".lock");
}
} // namespace

QString InstanceLock::path()
{
    const QString folder = instances::socketFolder();
    if (folder.isEmpty())
        return QString();
    return folder + QLatin1Char('/') + fileName();
}

qint64 InstanceLock::holder()
{
    const QString p = path();
    if (p.isEmpty())
        return 0;
    QFile f;
    if (!PlainFile::open(p).openIn(f))
        return 0;
    // The whole trimmed text must parse as a number above zero: "4711\n" gives 4711, an empty file
    // gives 0.
    bool ok = false;
    const qint64 pid = f.read(64).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

InstanceLock::Outcome InstanceLock::take(QString* error)
{
    // Under flock a second open of the file would conflict with this object's own lock, so a
    // repeated call ends here.
    if (m_fd >= 0)
        return Taken;
    const instances::SocketFolder folder = instances::heldSocketFolder();
    if (folder.path.isEmpty()) {
        if (error)
            *error = folder.problem;
        return Failed;
    }
    int fd = -1;
    int e = 0;
    switch (openLocked(QFile::encodeName(folder.path + QLatin1Char('/') + fileName()), 0600, &fd, &e)) {
    case LockOutcome::Locked:
        break;
    case LockOutcome::Busy:
        return Held;
    case LockOutcome::Failed:
        if (error)
            *error = folder.named + QLatin1Char('/') + fileName() + QStringLiteral(" - ") + errnoText(e);
        return Failed;
    }
    m_fd = fd;
    // Who holds it; a failed write leaves the lock as good as ever.
    const QByteArray line = QByteArray::number(qint64(::getpid())) + '\n';
    // Emptied first, since a shorter id would leave old digits behind: "99\n" over "12345\n" gives
    // "99\n45\n", which holder() turns into 0.
    if (::ftruncate(fd, 0) == 0) {
        const ssize_t n = ::pwrite(fd, line.constData(), size_t(line.size()), 0);
        Q_UNUSED(n);
    }
    return Taken;
}

void InstanceLock::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace platform
