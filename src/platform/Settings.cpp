#include "platform/Settings.h"

#include "platform/Paths.h"
#include "platform/PrivateFile.h"
#include "platform/Process.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace platform {

namespace {
QString& fileOverride()
{
    static QString s;
    return s;
}
} // namespace

QString settingsFile()
{
    if (!fileOverride().isEmpty())
        return fileOverride();
    const QString env = qEnvironmentVariable("CORVANE_SETTINGS");
    if (!env.isEmpty())
        return env;
    return computeDataFolder() + QStringLiteral("/bin/corvane.ini");
}

void setSettingsFile(const QString& path)
{
    fileOverride() = path;
}

QVariant setting(const QString& key, const QVariant& defaultValue)
{
    QSettings s(settingsFile(), QSettings::IniFormat);
    return s.value(key, defaultValue);
}

namespace {
// QSettings locks the file while it writes it: a lock file beside it, made
// with the creation mask's mode, which it removes when it is done. One left
// by a writer that was killed is removed by the next writer only when it
// can lock it, so another user who opened it (readable by all in a folder
// all may enter) and holds a lock on it would keep every later setting out.
// A lock file whose writer has ended is no writer's: it goes, whoever holds
// a lock on it.
void removeEndedWritersLock(const QString& file)
{
    const QString lock = file + QStringLiteral(".lock");
    QFile f(lock);
    if (!f.open(QIODevice::ReadOnly))
        return;
    bool ok = false;
    const qint64 pid = f.readLine(64).trimmed().toLongLong(&ok);
    if (ok && pid > 0 && !processAlive(pid))
        QFile::remove(lock);
}
} // namespace

void setSetting(const QString& key, const QVariant& value)
{
    // Its folder is the data folder's bin/, where the work lists are kept.
    makePrivateFolders(QFileInfo(settingsFile()).path());
    removeEndedWritersLock(settingsFile());
    QSettings s(settingsFile(), QSettings::IniFormat);
    s.setValue(key, value);
    s.sync();
}

} // namespace platform
