#include "disctools/PrivateFolder.h"

#include "platform/Paths.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace disctools {

namespace {
constexpr int kUniquePart = 6; // mkdtemp's XXXXXX
} // namespace

QString makeHeldFolder(const QString& prefix, int* hold, bool keepOverExec)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        QByteArray templ = QFile::encodeName(platform::tempFolder() + QLatin1Char('/') + prefix
                                             + QString(kUniquePart, QLatin1Char('X')));
        if (!::mkdtemp(templ.data()))
            return QString();
        const QString folder = QFile::decodeName(templ);
        const int fd = ::open(templ.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | (keepOverExec ? 0 : O_CLOEXEC));
        if (fd >= 0 && platform::holdInUse(fd, folder)) {
            *hold = fd;
            return folder;
        }
        // Another run took it for one left behind before it was held.
        if (fd >= 0)
            ::close(fd);
    }
    return QString();
}

void removeAbandonedFolders(const QString& prefix)
{
    QDirIterator it(platform::tempFolder(), {prefix + QLatin1Char('*')},
                    QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName().size() != prefix.size() + kUniquePart)
            continue;
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            continue;
        platform::removeIfAbandoned(path);
    }
}

PrivateFolder::PrivateFolder(const QString& prefix)
{
    m_path = makeHeldFolder(prefix, &m_hold, false);
}

PrivateFolder::~PrivateFolder()
{
    // Let go only once it is gone: a start meanwhile leaves it alone.
    if (!m_path.isEmpty())
        QDir(m_path).removeRecursively();
    if (m_hold >= 0)
        ::close(m_hold);
}

} // namespace disctools
