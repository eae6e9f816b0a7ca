// Root started with another user's environment runs on one of its own: the
// environment is another user's when a variable names a place of his, and
// the one root runs on instead is built from a short list.
#include "platform/OwnEnvironment.h"
#include "platform/Paths.h"
#include "support/Fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool makeFolder(const QString& path, uid_t owner)
{
    return QDir().mkpath(path) && ::chown(QFile::encodeName(path).constData(), owner, gid_t(-1)) == 0;
}

QList<QByteArray> entries(const QStringList& lines)
{
    QList<QByteArray> out;
    for (const QString& l : lines)
        out << QFile::encodeName(l);
    return out;
}

QStringList lines(const QList<QByteArray>& environment)
{
    QStringList out;
    for (const QByteArray& e : environment)
        out << QFile::decodeName(e);
    return out;
}

} // namespace

class OwnEnvironmentTest : public CorvaneTest {};

// Which variable makes an environment another user's for root: one that
// names a place of his (his folder, a place not there yet in it, his link,
// his file, one of a list), never one kept as given or the shell's note of
// where it stands.
TEST_F(OwnEnvironmentTest, RootsEnvironmentIsAnotherUsersWhereAVariableNamesAPlaceOfHis)
{
    const struct passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody)
        GTEST_SKIP() << "two users are needed: the test runs as root to be both";
    const uid_t his = nobody->pw_uid;
    ASSERT_TRUE(QDir().mkpath(tmpPath(QStringLiteral("places"))));
    const QString top = QFileInfo(tmpPath(QStringLiteral("places"))).canonicalFilePath();
    const QString roots = top + QStringLiteral("/roots");
    const QString others = top + QStringLiteral("/others");
    ASSERT_TRUE(makeFolder(roots + QStringLiteral("/home"), 0));
    ASSERT_TRUE(makeFolder(others, his));
    ASSERT_TRUE(makeFolder(others + QStringLiteral("/home"), his));
    ASSERT_TRUE(makeFolder(others + QStringLiteral("/plugins"), his));
    // His link, in a folder of root's, to a folder of root's; his file.
    ASSERT_TRUE(QFile::link(roots + QStringLiteral("/home"), roots + QStringLiteral("/his-link")));
    ASSERT_EQ(::lchown(QFile::encodeName(roots + QStringLiteral("/his-link")).constData(), his, gid_t(-1)), 0);
    const QString zone = roots + QStringLiteral("/zone");
    {
        QFile f(zone);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(::chown(QFile::encodeName(zone).constData(), his, gid_t(-1)), 0);
    const QStringList own{QStringLiteral("HOME=") + roots + QStringLiteral("/home"),
                          QStringLiteral("PATH=/usr/local/bin:/usr/bin:/bin"), QStringLiteral("LANG=C.UTF-8"),
                          QStringLiteral("TZ=Europe/Paris"), QStringLiteral("TMPDIR=/tmp")};
    const struct {
        const char* what;
        QStringList env;
        QString variable; // empty: root's own
    } cases[] = {
        {"root's own", own, QString()},
        {"his HOME", own + QStringList{QStringLiteral("HOME=") + others + QStringLiteral("/home")}, QStringLiteral("HOME")},
        {"his plugin folder alone",
         own + QStringList{QStringLiteral("QT_PLUGIN_PATH=") + others + QStringLiteral("/plugins")},
         QStringLiteral("QT_PLUGIN_PATH")},
        {"a place not there yet in his folder",
         own + QStringList{QStringLiteral("FONTCONFIG_FILE=") + others + QStringLiteral("/none/fonts.conf")},
         QStringLiteral("FONTCONFIG_FILE")},
        {"his folder in a list",
         own + QStringList{QStringLiteral("XCURSOR_PATH=/usr/share/icons:") + others + QStringLiteral("/home")},
         QStringLiteral("XCURSOR_PATH")},
        {"his link to a folder of root's",
         own + QStringList{QStringLiteral("GTK_PATH=") + roots + QStringLiteral("/his-link/gtk")},
         QStringLiteral("GTK_PATH")},
        {"his zone file", own + QStringList{QStringLiteral("TZ=:") + zone}, QStringLiteral("TZ")},
        {"his folder after a name", own + QStringList{QStringLiteral("DBUS_X=unix:path=") + others + QStringLiteral("/bus")},
         QStringLiteral("DBUS_X")},
        {"the display, the program's own settings, the shell's working folders",
         own + QStringList{QStringLiteral("XAUTHORITY=") + others + QStringLiteral("/home/.Xauthority"),
                           QStringLiteral("WAYLAND_DISPLAY=") + others + QStringLiteral("/wayland-0"),
                           QStringLiteral("CORVANE_MEDIA=") + others + QStringLiteral("/home"),
                           QStringLiteral("PWD=") + others + QStringLiteral("/home"),
                           QStringLiteral("OLDPWD=") + others, QStringLiteral("_=") + others + QStringLiteral("/x")},
         QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(QString::fromLatin1(platform::anotherUsersVariable(entries(c.env))), c.variable);
    }
}

// The environment root runs on instead of a user's: HOME root's own from
// the user database, the display, the language and zone, a fixed PATH, the
// program's own settings and platform, the XDG places of root's own (root's
// session folder for a runtime folder of his); nothing else.
TEST_F(OwnEnvironmentTest, RootsOwnEnvironmentIsBuiltFromTheShortList)
{
    const struct passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody)
        GTEST_SKIP() << "two users are needed: the test runs as root to be both";
    const uid_t his = nobody->pw_uid;
    ASSERT_TRUE(QDir().mkpath(tmpPath(QStringLiteral("places"))));
    const QString top = QFileInfo(tmpPath(QStringLiteral("places"))).canonicalFilePath();
    const QString roots = top + QStringLiteral("/roots");
    const QString others = top + QStringLiteral("/others");
    ASSERT_TRUE(makeFolder(roots + QStringLiteral("/config"), 0));
    ASSERT_TRUE(makeFolder(others + QStringLiteral("/home"), his));
    const QString hisHome = others + QStringLiteral("/home");
    const QString databaseHome = platform::databaseHomeFolder();
    ASSERT_TRUE(databaseHome.startsWith(QLatin1Char('/')));
    struct stat st {};
    const QString session = QStringLiteral("/run/user/0");
    const QStringList ownRuntime = ::stat("/run/user/0", &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0
                                       ? QStringList{QStringLiteral("XDG_RUNTIME_DIR=") + session}
                                       : QStringList();
    const QStringList given{
        QStringLiteral("HOME=") + hisHome,
        QStringLiteral("PATH=") + hisHome + QStringLiteral("/bin:/usr/bin:/bin"),
        QStringLiteral("TMPDIR=") + hisHome + QStringLiteral("/tmp"),
        QStringLiteral("DISPLAY=:7"),
        QStringLiteral("XAUTHORITY=") + hisHome + QStringLiteral("/.Xauthority"),
        QStringLiteral("WAYLAND_DISPLAY=wayland-0"),
        QStringLiteral("LANG=de_DE.UTF-8"),
        QStringLiteral("LC_TIME=en_GB.UTF-8"),
        QStringLiteral("LC_MESSAGES=") + hisHome + QStringLiteral("/locale"),
        QStringLiteral("TZ=Europe/Berlin"),
        QStringLiteral("CORVANE_DRIVES=C:=") + hisHome + QStringLiteral(":fixed"),
        QStringLiteral("QT_QPA_PLATFORM=xcb"),
        QStringLiteral("QT_PLUGIN_PATH=") + hisHome + QStringLiteral("/plugins"),
        QStringLiteral("LD_PRELOAD=") + hisHome + QStringLiteral("/lib.so"),
        QStringLiteral("XDG_RUNTIME_DIR=") + hisHome + QStringLiteral("/run"),
        QStringLiteral("XDG_CONFIG_HOME=") + roots + QStringLiteral("/config"),
        QStringLiteral("XDG_CACHE_HOME=") + hisHome + QStringLiteral("/.cache"),
        QStringLiteral("XDG_DATA_HOME=") + hisHome + QStringLiteral("/.local/share"),
        QStringLiteral("XDG_DATA_DIRS=") + hisHome + QStringLiteral("/share:/usr/share"),
        QStringLiteral("XDG_CONFIG_DIRS=/etc/xdg"),
        QStringLiteral("XDG_SESSION_TYPE=x11"),
        QStringLiteral("SHELL=/bin/bash"),
    };
    const QStringList expected = QStringList{QStringLiteral("HOME=") + databaseHome,
                                             QStringLiteral("PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"),
                                             QStringLiteral("DISPLAY=:7"),
                                             QStringLiteral("XAUTHORITY=") + hisHome + QStringLiteral("/.Xauthority"),
                                             QStringLiteral("LANG=de_DE.UTF-8"),
                                             QStringLiteral("LC_TIME=en_GB.UTF-8"),
                                             QStringLiteral("TZ=Europe/Berlin"),
                                             QStringLiteral("CORVANE_DRIVES=C:=") + hisHome + QStringLiteral(":fixed"),
                                             QStringLiteral("QT_QPA_PLATFORM=xcb"),
                                             QStringLiteral("XDG_CONFIG_HOME=") + roots + QStringLiteral("/config"),
                                             QStringLiteral("XDG_CONFIG_DIRS=/etc/xdg")}
                                 + ownRuntime;
    EXPECT_EQ(lines(platform::ownEnvironment(entries(given))), expected);

    // A Wayland display named by its own path stays; one named in the
    // runtime folder given stays with that folder alone.
    const QStringList wayland{QStringLiteral("HOME=") + hisHome, QStringLiteral("WAYLAND_DISPLAY=/run/wayland-1")};
    EXPECT_TRUE(lines(platform::ownEnvironment(entries(wayland))).contains(QStringLiteral("WAYLAND_DISPLAY=/run/wayland-1")));
    const QStringList ownRuntimeGiven{QStringLiteral("HOME=") + hisHome,
                                      QStringLiteral("XDG_RUNTIME_DIR=") + roots + QStringLiteral("/config"),
                                      QStringLiteral("WAYLAND_DISPLAY=wayland-0")};
    EXPECT_TRUE(lines(platform::ownEnvironment(entries(ownRuntimeGiven))).contains(QStringLiteral("WAYLAND_DISPLAY=wayland-0")));
}

// A user who is not root keeps his environment whole, whatever it names:
// root's places (the toolkit's places have a rule of their own for him) and
// a third user's. Run as "nobody" when the tests run as root, which makes
// the third user's folder for it (and names it to it in the environment it
// inherits).
TEST_F(OwnEnvironmentTest, AUserWhoIsNotRootKeepsHisEnvironment)
{
    constexpr char kThird[] = "CVTEST_THIRD_USERS_FOLDER";
    QString made;
    if (::geteuid() == 0) {
        made = QDir::tempPath() + QStringLiteral("/cvtest-third-") + QString::number(::getpid());
        ASSERT_TRUE(QDir().mkpath(made));
        ASSERT_EQ(::chmod(QFile::encodeName(made).constData(), 0755), 0);
        ASSERT_EQ(::chown(QFile::encodeName(made).constData(), 12345, 12345), 0);
        qputenv(kThird, QFile::encodeName(made));
    }
    const auto removed = qScopeGuard([&made, &kThird] {
        if (!made.isEmpty()) {
            QDir().rmdir(made);
            qunsetenv(kThird);
        }
    });
    if (!continueAsUnprivileged())
        return;
    QStringList env{QStringLiteral("HOME=/root"), QStringLiteral("QT_PLUGIN_PATH=/root/plugins")};
    if (const QString third = qEnvironmentVariable(kThird); !third.isEmpty()) {
        ASSERT_EQ(QFileInfo(third).ownerId(), 12345u);
        env << QStringLiteral("XDG_DATA_DIRS=") + third;
    }
    EXPECT_EQ(platform::anotherUsersVariable(entries(env)), QByteArray());
}
