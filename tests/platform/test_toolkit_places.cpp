// The toolkit's places (its settings, runtime folder, caches and the
// temporary folder) are taken from the environment only where they are the
// user's own; one of another user's is named anew in a place of the user's
// own, one named through a link as resolved.
#include "platform/ToolkitPlaces.h"
#include "support/Fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QScopeGuard>
#include <QSettings>

#include <functional>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kVariables[] = {"HOME", "TMPDIR", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"};

// The changes as lines: "NAME=value", or "NAME unset".
QStringList lines(const std::vector<platform::ToolkitPlace>& changes)
{
    QStringList out;
    for (const platform::ToolkitPlace& p : changes)
        out << QString::fromLatin1(p.variable) + (p.value.isNull() ? QStringLiteral(" unset") : QLatin1Char('=') + p.value);
    return out;
}

// The variables as they were, back when it goes.
class SavedVariables {
public:
    SavedVariables()
    {
        for (const char* v : kVariables)
            m_saved.insert(v, qgetenv(v));
    }
    ~SavedVariables()
    {
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
            if (it.value().isNull())
                qunsetenv(it.key().constData());
            else
                qputenv(it.key().constData(), it.value());
        }
    }
    SavedVariables(const SavedVariables&) = delete;
    SavedVariables& operator=(const SavedVariables&) = delete;

private:
    QMap<QByteArray, QByteArray> m_saved;
};

bool makeFolder(const QString& path, mode_t mode, uid_t owner = uid_t(-1))
{
    const QByteArray p = QFile::encodeName(path);
    return QDir().mkpath(path) && ::chmod(p.constData(), mode) == 0
           && (owner == uid_t(-1) || ::chown(p.constData(), owner, gid_t(-1)) == 0);
}

} // namespace

class ToolkitPlacesTest : public CorvaneTest {};

TEST_F(ToolkitPlacesTest, EachPlaceIsTheUsersOwnOrNamedAnewInOneOfHis)
{
    const SavedVariables saved;
    const struct passwd* nobody = ::getpwnam("nobody");
    const uid_t other = ::geteuid() == 0 && nobody ? nobody->pw_uid : uid_t(-1);
    // Where the user's own settings and caches go instead: in the home the
    // user database gives him; his session folder when it is there, else
    // none.
    const struct passwd* me = ::getpwuid(::getuid());
    ASSERT_NE(me, nullptr);
    const QString databaseHome = QFileInfo(QFile::decodeName(me->pw_dir)).canonicalFilePath();
    ASSERT_FALSE(databaseHome.isEmpty());
    const QString ownConfig = QStringLiteral("XDG_CONFIG_HOME=") + databaseHome + QStringLiteral("/.config");
    const QString ownCache = QStringLiteral("XDG_CACHE_HOME=") + databaseHome + QStringLiteral("/.cache");
    const QString session = QStringLiteral("/run/user/") + QString::number(::getuid());
    struct stat sessionStat {};
    const QString ownRuntime = ::stat(QFile::encodeName(session).constData(), &sessionStat) == 0
                                       && S_ISDIR(sessionStat.st_mode) && sessionStat.st_uid == ::getuid()
                                   ? QStringLiteral("XDG_RUNTIME_DIR=") + session
                                   : QStringLiteral("XDG_RUNTIME_DIR unset");

    ASSERT_TRUE(QDir().mkpath(tmpPath(QStringLiteral("places"))));
    const QString top = QFileInfo(tmpPath(QStringLiteral("places"))).canonicalFilePath();
    const QString mine = top + QStringLiteral("/mine");
    const QString others = top + QStringLiteral("/others");
    ASSERT_TRUE(makeFolder(mine + QStringLiteral("/tmp"), 0700));
    ASSERT_TRUE(makeFolder(mine + QStringLiteral("/run"), 0700));
    ASSERT_TRUE(QFile::link(mine, top + QStringLiteral("/mylink")));
    if (other != uid_t(-1)) {
        ASSERT_TRUE(makeFolder(others, 0755, other));
        ASSERT_TRUE(makeFolder(others + QStringLiteral("/run"), 0700, other));
        ASSERT_TRUE(QFile::link(others, top + QStringLiteral("/link")));
    }
    struct Case {
        const char* what;
        QMap<QByteArray, QString> env; // a variable not named is unset
        QStringList changes;
        bool othersFolders = false;
    };
    const Case cases[] = {
        {"all the user's own, settings and caches not there yet",
         {{"HOME", mine}, {"TMPDIR", mine + QStringLiteral("/tmp")}, {"XDG_RUNTIME_DIR", mine + QStringLiteral("/run")}},
         {}},
        {"a temporary folder not there yet in a folder of his",
         {{"HOME", mine}, {"TMPDIR", mine + QStringLiteral("/none/tmp")}},
         {}},
        {"his own, named through a link of his",
         {{"HOME", mine},
          {"XDG_CONFIG_HOME", top + QStringLiteral("/mylink/settings")},
          {"XDG_CACHE_HOME", top + QStringLiteral("/mylink")}},
         {QStringLiteral("XDG_CONFIG_HOME=") + mine + QStringLiteral("/settings"), QStringLiteral("XDG_CACHE_HOME=") + mine}},
        {"his runtime folder not there", {{"HOME", mine}, {"XDG_RUNTIME_DIR", mine + QStringLiteral("/none")}}, {ownRuntime}},
        {"settings and caches named by relative paths",
         {{"HOME", mine}, {"XDG_CONFIG_HOME", QStringLiteral("settings")}, {"XDG_CACHE_HOME", QStringLiteral("./cache")}},
         {QStringLiteral("XDG_CONFIG_HOME unset"), QStringLiteral("XDG_CACHE_HOME unset")}},
        {"another user's home", {{"HOME", others}}, {ownConfig, ownCache}, true},
        {"another user's home, his settings and caches not there yet",
         {{"HOME", others + QStringLiteral("/none")}},
         {ownConfig, ownCache},
         true},
        {"another user's temporary folder",
         {{"HOME", mine}, {"TMPDIR", others}},
         {QStringLiteral("TMPDIR unset")},
         true},
        {"a temporary folder not there yet in another user's",
         {{"HOME", mine}, {"TMPDIR", others + QStringLiteral("/none/tmp")}},
         {QStringLiteral("TMPDIR unset")},
         true},
        {"another user's runtime folder",
         {{"HOME", mine}, {"XDG_RUNTIME_DIR", others + QStringLiteral("/run")}},
         {ownRuntime},
         true},
        {"another user's settings and cache folders named",
         {{"HOME", mine},
          {"XDG_CONFIG_HOME", others + QStringLiteral("/settings")},
          {"XDG_CACHE_HOME", others + QStringLiteral("/cache")}},
         {ownConfig, ownCache},
         true},
        {"a link to another user's folder",
         {{"HOME", mine}, {"TMPDIR", top + QStringLiteral("/link")}, {"XDG_CONFIG_HOME", top + QStringLiteral("/link")}},
         {QStringLiteral("TMPDIR unset"), ownConfig},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.othersFolders && other == uid_t(-1))
            continue; // another user's folder is made by root only
        for (const char* v : kVariables) {
            if (c.env.contains(v))
                qputenv(v, QFile::encodeName(c.env.value(v)));
            else
                qunsetenv(v);
        }
        const std::vector<platform::ToolkitPlace> changes = platform::toolkitPlaceChanges();
        EXPECT_EQ(lines(changes), c.changes);
        // Made so, every place is the user's own.
        platform::keepToolkitPlacesOwn();
        for (const platform::ToolkitPlace& p : changes) {
            if (p.value.isNull()) {
                EXPECT_FALSE(qEnvironmentVariableIsSet(p.variable.constData())) << p.variable.constData();
            } else {
                EXPECT_EQ(qEnvironmentVariable(p.variable.constData()), p.value);
            }
        }
        EXPECT_EQ(lines(platform::toolkitPlaceChanges()), QStringList());
    }
}

// For a user who is not root, root's folders are another user's too: his
// settings, caches and runtime folder are not taken in them (the system's
// temporary folder, root's, is); they are named anew in the home the user
// database gives him. Run as "nobody" when the tests run as root.
TEST_F(ToolkitPlacesTest, RootsFoldersAreNoSettingsCachesNorRuntimeFolderOfAnotherUser)
{
    if (!continueAsUnprivileged())
        return;
    const SavedVariables saved;
    struct stat etc {};
    ASSERT_EQ(::stat("/etc", &etc), 0);
    ASSERT_EQ(etc.st_uid, 0u) << "the system's /etc is root's";
    const struct passwd* me = ::getpwuid(::getuid());
    ASSERT_NE(me, nullptr);
    const QString databaseHome = QFile::decodeName(me->pw_dir);
    // His home from the user database, as it would be reached (a home that
    // is not there is made below the folder above it that is).
    QString there = databaseHome;
    QString missing;
    while (!QFileInfo::exists(there)) {
        missing.prepend(QLatin1Char('/') + QFileInfo(there).fileName());
        there = QFileInfo(there).path();
    }
    const QString reached = QDir::cleanPath(QFileInfo(there).canonicalFilePath() + missing);
    const QString base = reached == QLatin1String("/") ? QString() : reached;
    qputenv("HOME", QFile::encodeName(tmpPath(QStringLiteral("home"))));
    qputenv("TMPDIR", "/tmp");
    qputenv("XDG_RUNTIME_DIR", "/etc");
    qputenv("XDG_CONFIG_HOME", "/etc");
    qputenv("XDG_CACHE_HOME", "/etc");
    const QString session = QStringLiteral("/run/user/") + QString::number(::getuid());
    const QStringList expected{QFileInfo(session).isDir() && QFileInfo(session).ownerId() == ::getuid()
                                   ? QStringLiteral("XDG_RUNTIME_DIR=") + session
                                   : QStringLiteral("XDG_RUNTIME_DIR unset"),
                               QStringLiteral("XDG_CONFIG_HOME=") + base + QStringLiteral("/.config"),
                               QStringLiteral("XDG_CACHE_HOME=") + base + QStringLiteral("/.cache")};
    EXPECT_EQ(lines(platform::toolkitPlaceChanges()), expected);
}

// The toolkit reads its own settings file (the folder picker's history) the
// usual way, which waits for ever on a named pipe at its name: it is given
// that file only where it is a plain file or not there yet. Anything else
// is named, and the toolkit's settings go nowhere for the run: the folder
// picker's read of them ends at once.
TEST_F(ToolkitPlacesTest, ASettingsFileOfTheToolkitThatIsNoPlainFileIsNamedAndNotGivenToIt)
{
    const SavedVariables saved;
    const QString pickers = QFileInfo(QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName()).path();
    const auto restore = qScopeGuard([&] {
        for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, pickers);
    });
    const QString refused = QStringLiteral("The toolkit's settings file %1 %2, it is not read and the folder picker "
                                           "keeps no history in this run");
    const struct {
        const char* what;
        std::function<bool(const QString& file)> make;
        const char* problem; // empty: given to the toolkit
    } cases[] = {
        {"none there yet", [](const QString&) { return true; }, ""},
        {"a plain file",
         [](const QString& f) {
             QFile file(f);
             return file.open(QIODevice::WriteOnly) && file.write("[FileDialog]\n") > 0;
         },
         ""},
        {"a named pipe", [](const QString& f) { return ::mkfifo(QFile::encodeName(f).constData(), 0600) == 0; },
         "is a named pipe (FIFO), not a file"},
        {"a link to a named pipe",
         [](const QString& f) {
             return ::mkfifo(QFile::encodeName(f + QStringLiteral(".pipe")).constData(), 0600) == 0
                    && QFile::link(f + QStringLiteral(".pipe"), f);
         },
         "is a named pipe (FIFO), not a file"},
        {"a folder", [](const QString& f) { return QDir().mkpath(f); }, "is a folder, not a file"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString config = tmpPath(QStringLiteral("config-%1").arg(++n));
        ASSERT_TRUE(QDir().mkpath(config));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        const QString file = config + QStringLiteral("/QtProject.conf");
        ASSERT_TRUE(c.make(file));
        EXPECT_EQ(platform::toolkitSettingsRefusal(),
                  *c.problem ? refused.arg(file, QLatin1String(c.problem)) : QString());
    }

    // The pipe refused at the start: the picker's settings are read from
    // nowhere, at once.
    const QString pipe = tmpPath(QStringLiteral("config-3/QtProject.conf"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(QFileInfo(pipe).path()));
    platform::keepToolkitPlacesOwn();
    QSettings picker(QSettings::UserScope, QStringLiteral("QtProject"));
    EXPECT_FALSE(picker.fileName().startsWith(QFileInfo(pipe).path())) << picker.fileName().toStdString();
    EXPECT_EQ(picker.value(QStringLiteral("FileDialog/lastVisited"), QStringLiteral("none")).toString(),
              QStringLiteral("none"));
}
