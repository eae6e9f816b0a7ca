#include "platform/ToolkitPlaces.h"

#include "platform/OwnPlace.h"
#include "platform/Paths.h"
#include "platform/PlainFile.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

// A path below a device: no folder can be made there, by root neither.
const QString kNowhere = QStringLiteral("/dev/null");

// A path as a library that takes it writes there: a relative one from the
// working folder.
QString absolute(const QString& path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

// The folder `named` names, as it is reached: resolved (links followed) up
// to the nearest folder on its way that is there, with the names below it
// that are not there yet. Null when it is no folder of the user's (with
// `mustBeThere`, also when it is not there; with `itself`, when the folder
// itself is root's and the user is not root).
QString ownFolder(const QString& named, bool mustBeThere, bool itself)
{
    if (named.isEmpty())
        return QString();
    QString there = absolute(named);
    QStringList below;
    struct stat st {};
    while (::lstat(QFile::encodeName(there).constData(), &st) != 0) {
        if (errno != ENOENT || mustBeThere || there == QLatin1String("/"))
            return QString();
        const qsizetype cut = there.lastIndexOf(QLatin1Char('/'));
        below.prepend(there.mid(cut + 1));
        there = cut == 0 ? QStringLiteral("/") : there.left(cut);
    }
    char* real = ::realpath(QFile::encodeName(there).constData(), nullptr);
    if (!real)
        return QString(); // a link that leads nowhere
    QString resolved = QFile::decodeName(real);
    std::free(real);
    // Where it is not there yet, the folder that is there is one above it,
    // which may be root's.
    if (!whyNotUsersFolder(resolved, itself && below.isEmpty()).isEmpty())
        return QString();
    for (const QString& name : below)
        resolved = (resolved == QLatin1String("/") ? QString() : resolved) + QLatin1Char('/') + name;
    return resolved;
}

// The home folder as the toolkit takes it: $HOME, else the root folder.
QString toolkitHome()
{
    const QString home = qEnvironmentVariable("HOME");
    return home.isEmpty() ? QStringLiteral("/") : home;
}

QString below(const QString& folder, const QString& name)
{
    return (folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')) + name;
}

// The variable named anew when the folder it names (`named`) is not the
// user's own (to `elsewhere`, null: unset) or is named through a link.
void judge(std::vector<ToolkitPlace>& out, const char* variable, const QString& named, bool mustBeThere,
           bool itself, const QString& elsewhere)
{
    const QString own = ownFolder(named, mustBeThere, itself);
    if (own.isNull()) {
        out.push_back({variable, elsewhere});
        return;
    }
    if (own != absolute(named))
        out.push_back({variable, own});
}

// The settings' or a cache's folder: `name` in the home the database gives
// the user when that is his, else nowhere.
QString inDatabaseHome(const QString& name)
{
    const QString home = databaseHomeFolder();
    const QString own = home.startsWith(QLatin1Char('/')) ? ownFolder(below(home, name), false, true) : QString();
    return own.isNull() ? kNowhere : own;
}

} // namespace

std::vector<ToolkitPlace> toolkitPlaceChanges()
{
    std::vector<ToolkitPlace> out;
    // The temporary folder first: without a runtime folder the toolkit makes
    // its own there. It may be root's (the system's /tmp is).
    if (const QString temp = qEnvironmentVariable("TMPDIR"); !temp.isEmpty())
        judge(out, "TMPDIR", temp, false, false, QString());
    if (const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR"); !runtime.isEmpty()) {
        const QString session = ownFolder(QStringLiteral("/run/user/") + QString::number(::getuid()), true, true);
        judge(out, "XDG_RUNTIME_DIR", runtime, true, true, session);
    }
    // Without a variable of their own, the settings and caches are kept in
    // the home folder.
    for (const auto& [variable, name] : {std::pair{"XDG_CONFIG_HOME", QStringLiteral(".config")},
                                         std::pair{"XDG_CACHE_HOME", QStringLiteral(".cache")}}) {
        const QString named = qEnvironmentVariable(variable);
        // A relative one names no folder (XDG says it is ignored), only
        // wherever a program was started: the home's is taken.
        const bool taken = QDir::isAbsolutePath(named);
        const size_t before = out.size();
        judge(out, variable, taken ? named : below(toolkitHome(), name), false, true, inDatabaseHome(name));
        if (!named.isEmpty() && !taken && out.size() == before)
            out.push_back({variable, QString()});
    }
    return out;
}

QString toolkitSettingsRefusal()
{
    // Where the toolkit's user settings are, as it finds them.
    const QString file = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                         + QStringLiteral("/QtProject.conf");
    const PlainFile plain = PlainFile::open(file);
    if (plain.fault() == PlainFile::Fault::None || plain.fault() == PlainFile::Fault::Missing)
        return QString();
    return plain.why(QStringLiteral("The toolkit's settings file ") + file)
           + QStringLiteral(", it is not read and the folder picker keeps no history in this run");
}

void keepToolkitPlacesOwn()
{
    for (const ToolkitPlace& p : toolkitPlaceChanges()) {
        if (p.value.isNull())
            ::unsetenv(p.variable.constData());
        else
            ::setenv(p.variable.constData(), QFile::encodeName(p.value).constData(), 1);
    }
    if (const QString why = toolkitSettingsRefusal(); !why.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, why.toLocal8Bit().constData());
        for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, kNowhere);
    }
}

} // namespace platform
