/*
 * Finds the running program's own file and, from its folder, the plugin folder Qt is to search,
 * without needing an application object.
 */
#include "disctools/DiscRuntime.h"

#include "base/BackupKind.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace disctools {

QString runningProgramPath(const char* argv0)
{
    char buf[PATH_MAX + 1];
    // readlink() writes no terminating zero, so the buffer has one byte more than it may fill.
    const ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
    if (n > 0) {
        buf[n] = '\0';
        return QString::fromLocal8Bit(buf);
    }
    // No /proc (a bare root file system): the path the program was started by.
    if (!argv0 || !*argv0)
        return QString();
    const QString given = QString::fromLocal8Bit(argv0);
    // A bare name was looked up through PATH; made absolute it would point into the current
    // folder, so it gives no answer.
    if (!given.contains(QLatin1Char('/')))
        return QString();
    return QFileInfo(given).absoluteFilePath();
}

QString prepareRuntime(const char* argv0)
{
    const QString program = runningProgramPath(argv0);
    if (program.isEmpty())
        return QString();
    const QString plugins = QFileInfo(program).absolutePath() + QLatin1Char('/') + kinds::kDiscRuntimeFolder
                            + QStringLiteral("/plugins");
    if (!QFileInfo(plugins).isDir())
        return QString();
    QCoreApplication::setLibraryPaths(QStringList{plugins});
    return plugins;
}

} // namespace disctools
