#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform {

namespace {
QString& programFolderOverride()
{
    static QString s;
    return s;
}
} // namespace

QString programFolder()
{
    if (!programFolderOverride().isEmpty())
        return programFolderOverride();
    const QString env = qEnvironmentVariable("CORVANE_PROGRAM_FOLDER");
    if (!env.isEmpty())
        return QDir::cleanPath(env);
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}

void setProgramFolder(const QString& folder)
{
    programFolderOverride() = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
}

QString programBin()
{
    return programFolder() + QStringLiteral("/bin");
}

QString perUserStore()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/Corvane"));
}

QString computeDataFolder()
{
    const QString p = perUserStore();
    if (QFileInfo(p).isDir())
        return p;
    return programFolder();
}

QString joinPath(const QString& folder, const QString& relative)
{
    QString rel = relative;
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (rel.startsWith(QLatin1Char('/')))
        rel.remove(0, 1);
    if (folder.isEmpty())
        return rel;
    return QDir::cleanPath(folder + QLatin1Char('/') + rel);
}

QString findNoCase(const QString& folder, const QString& name)
{
    const QString exact = folder + QLatin1Char('/') + name;
    if (QFileInfo::exists(exact))
        return exact;
    const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& e : entries) {
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return folder + QLatin1Char('/') + e;
    }
    return exact;
}

QString tempFolder()
{
    return QDir::tempPath();
}

} // namespace platform
