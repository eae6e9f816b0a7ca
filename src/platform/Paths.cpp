/*
 * Works out the folders the program uses from environment variables, the user database and what
 * stands on disc. Each function tries its sources in a fixed order and takes the first that
 * qualifies; several return an empty string when none does, so callers must test for that before
 * appending a name. The data folder builds on the per-user store, which builds on the home folder,
 * and falls back to the program folder. The only state kept here is the program folder override;
 * the rest is worked out afresh on each call.
 */
#include "platform/Paths.h"

#include "platform/OwnEnvironment.h"
#include "platform/OwnPlace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // The override wins over the environment variable, and that over the executable's own folder.
    if (!programFolderOverride().isEmpty())
        return programFolderOverride();
    const QString env = qEnvironmentVariable("CORVANE_PROGRAM_FOLDER");
    if (!env.isEmpty())
        return QDir::cleanPath(env);
    // applicationDirPath() needs the application object. Before that exists the current folder
    // answers, so an early call can give another result than a later one.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}

void setProgramFolder(const QString& folder)
{
    // An empty folder removes the override; cleaning it would not name a folder.
    programFolderOverride() = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
}

QString programBin()
{
    return programFolder() + QStringLiteral("/bin");
}

namespace {
// A home folder as a path to use: absolute, and not the root itself.
QString usableHome(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return QString();
    // Cleaned before the comparison, so that a roundabout root is caught too: "/home/.." becomes
    // "/" and is refused.
    const QString clean = QDir::cleanPath(path);
    return clean == QLatin1String("/") ? QString() : clean;
}
} // namespace

QString homeFolder()
{
    const QString env = usableHome(givenVariable("HOME"));
    if (!env.isEmpty())
        return env;
    return usableHome(databaseHomeFolder());
}

QString settingsHomeFolder()
{
    const QString env = usableHome(qEnvironmentVariable("HOME"));
    if (!env.isEmpty())
        return env;
    return usableHome(databaseHomeFolder());
}

QString databaseHomeFolder()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no figure; 16384 bytes are the start then.
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    for (;;) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        const int err = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit. The buffer doubles up to 1 MiB (from 16384 that is
        // six times); ERANGE at that size ends in an empty result.
        if (err == ERANGE && buffer.size() < (size_t(1) << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A user without an entry is no error to getpwuid_r: it returns 0 and leaves found null.
        if (err != 0 || !found || !found->pw_dir)
            return QString();
        // pw_dir points into buffer, so it is turned into a QString before the buffer goes.
        return QFile::decodeName(found->pw_dir);
    }
}

QString perUserStore()
{
    QString base = givenVariable("XDG_DATA_HOME");
    if (base.isEmpty()) {
        const QString home = homeFolder();
        if (home.isEmpty())
            return QString();
        base = home + QStringLiteral("/.local/share");
    }
    return QDir::cleanPath(base + QStringLiteral("/Corvane"));
}

QString computeDataFolder()
{
    // Only a store of the user's is his: another user's at that path (root
    // started with a user's HOME, as `sudo -E` keeps it), or one in another
    // user's folder, is not taken.
    const QString p = perUserStore();
    // whyNotUsersFolder gives a reason for refusal; an empty one means the folder is accepted.
    if (!p.isEmpty() && QFileInfo(p).isDir() && whyNotUsersFolder(p).isEmpty())
        return p;
    return programFolder();
}

QString joinPath(const QString& folder, const QString& relative)
{
    QString rel = relative;
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Leading separators go, so "\Data\a.txt" under "/x" gives "/x/Data/a.txt", and with an empty
    // folder the result stays relative.
    while (rel.startsWith(QLatin1Char('/')))
        rel.remove(0, 1);
    if (folder.isEmpty())
        return rel;
    return QDir::cleanPath(folder + QLatin1Char('/') + rel);
}

QString findNoCase(const QString& folder, const QString& name)
{
    const QString exact = folder + QLatin1Char('/') + name;
    // The exact spelling comes first: where "Key" and "KEY" both exist, the one asked for is
    // found, without listing the folder.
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
    // The folder as the user names it ($TMPDIR): one that is missing stays
    // named, to be refused for what it is (QDir::tempPath() makes it an
    // empty path, which would read as the root folder).
    const QString named = qEnvironmentVariable("TMPDIR");
    return named.isEmpty() ? QStringLiteral("/tmp") : QDir::cleanPath(named);
}

QString runtimeFolder()
{
    const QString named = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!named.isEmpty() && QFileInfo(named).isDir())
        return named;
    const QString session = QStringLiteral("/run/user/") + QString::number(::getuid());
    struct stat st {};
    // A folder derived from the user id counts only when it is a directory that this user owns.
    if (::stat(QFile::encodeName(session).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
        return session;
    return QString();
}

QString cacheFolder()
{
    const QString named = qEnvironmentVariable("XDG_CACHE_HOME");
    if (named.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(named);
    const QString home = settingsHomeFolder();
    return home.isEmpty() ? QString() : home + QStringLiteral("/.cache");
}

} // namespace platform
