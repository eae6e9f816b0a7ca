#include "platform/Settings.h"

#include "platform/Paths.h"
#include "platform/PrivateFile.h"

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

void setSetting(const QString& key, const QVariant& value)
{
    // Its folder is the data folder's bin/, where the work lists are kept.
    makePrivateFolders(QFileInfo(settingsFile()).path());
    QSettings s(settingsFile(), QSettings::IniFormat);
    s.setValue(key, value);
    s.sync();
}

} // namespace platform
