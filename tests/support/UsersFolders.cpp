/*
 * Builds, as root, a small world of two users below a base folder: a home, temporary and runtime
 * folders that belong to nobody, and beside them a file and a home that stay root's. The maps of
 * variables point a program run as root at these folders. A textual snapshot taken before and
 * after the run then shows whether it touched anything of the other user's, or root's file through
 * a link. The lock class is separate: it lets one holder at a time go on, across processes.
 */
#include "support/UsersFolders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One entry as a line: its path below `root`, owner, mode, size, inode,
// times to the nanosecond and link target.
QString entryLine(const QString& path, const QString& root)
{
    // lstat describes a link itself, so a link that is replaced shows up even when its target is
    // unchanged.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return path.mid(root.size()) + QStringLiteral(" missing");
    // Inode and ctime reveal a file that was replaced or rewritten with the same bytes. The access
    // time is left out, so mere reading changes nothing here. Nanoseconds are not padded: second 5
    // and 7 ns reads 5.7, a text to compare and not a decimal number.
    return QStringLiteral("%1 uid %2 mode %3 size %4 inode %5 mtime %6.%7 ctime %8.%9%10")
        .arg(path.mid(root.size()))
        .arg(st.st_uid)
        .arg(st.st_mode, 0, 8)
        .arg(qint64(st.st_size))
        .arg(quint64(st.st_ino))
        .arg(qint64(st.st_mtim.tv_sec))
        .arg(qint64(st.st_mtim.tv_nsec))
        .arg(qint64(st.st_ctim.tv_sec))
        .arg(qint64(st.st_ctim.tv_nsec))
        .arg(S_ISLNK(st.st_mode) ? QStringLiteral(" -> ") + QFileInfo(path).symLinkTarget() : QString());
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Makes a script that adds "<who> <uid>" to `note`.
bool writeScript(const QString& path, const QString& who, const QString& note)
{
    // The shell works out id -u when the script runs, so the line names the user who ran it: "his
    // 0" means root started his opener. The note's path stands in single quotes and must contain
    // none.
    return QDir().mkpath(QFileInfo(path).path())
           && writeFile(path, QStringLiteral("#!/bin/sh\necho \"%1 $(id -u)\" >> '%2'\n").arg(who, note).toUtf8())
           && ::chmod(QFile::encodeName(path).constData(), 0755) == 0;
}

// A choice of program for text, Word and PDF files in that home: the desktop
// entry `name` running `script`, named in the home's mimeapps.list files
// (`inConfig`: also in ~/.config).
bool writeOpenerChoice(const QString& home, const QString& name, const QString& script, bool inConfig)
{
    const QString applications = home + QStringLiteral("/.local/share/applications");
    const QByteArray list = QStringLiteral("[Default Applications]\ntext/plain=%1\napplication/msword=%1\napplication/pdf=%1\n").arg(name).toUtf8();
    // The folder must exist before the files are written. arg() fills %1 and leaves %f alone,
    // which is the desktop entry's own marker for the file to open.
    bool ok = QDir().mkpath(applications)
              && writeFile(applications + QLatin1Char('/') + name,
                           QStringLiteral("[Desktop Entry]\nType=Application\nName=Opener\nExec=%1 %f\n"
                                          "MimeType=text/plain;application/msword;application/pdf;\n")
                               .arg(script)
                               .toUtf8())
              && writeFile(applications + QStringLiteral("/mimeapps.list"), list);
    if (ok && inConfig)
        ok = QDir().mkpath(home + QStringLiteral("/.config")) && writeFile(home + QStringLiteral("/.config/mimeapps.list"), list);
    return ok;
}

// Every entry of that tree (the tree too) given to that user, links
// included.
bool giveTree(const QString& root, uid_t uid, gid_t gid)
{
    // Without FollowSymlinks the iterator lists a link to a folder but does not go into it, so
    // root's folders behind links stay out of the list.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QStringList entries{root};
    while (it.hasNext())
        entries << it.next();
    for (const QString& e : entries) {
        // lchown changes the link and not its target; chown would hand root's file or font folder
        // to nobody.
        if (::lchown(QFile::encodeName(e).constData(), uid, gid) != 0) {
            ADD_FAILURE() << "cannot give " << e.toStdString() << " to nobody";
            return false;
        }
    }
    return true;
}

} // namespace

// Waits until no other holder has the lock, for as long as that takes. A failure is reported as a
// test failure, and the object then holds nothing.
RootsOwnInstance::RootsOwnInstance()
{
    // O_NOFOLLOW refuses a link planted under this name in the shared /tmp. O_CLOEXEC keeps a
    // program started meanwhile from inheriting the descriptor, and with it the lock.
    m_fd = ::open("/tmp/corvane-tests-roots-instance.lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
        ::close(m_fd);
        // Tells the check below and the destructor that there is nothing left to close.
        m_fd = -1;
    }
    if (m_fd < 0)
        ADD_FAILURE() << "cannot hold /tmp/corvane-tests-roots-instance.lock";
}

RootsOwnInstance::~RootsOwnInstance()
{
    // Closing the descriptor releases the lock. The file itself stays, so that later holders lock
    // the same inode.
    if (m_fd >= 0)
        ::close(m_fd);
}

void setVariables(QProcessEnvironment& env, const QMap<QString, QString>& variables)
{
    // A null value removes the variable, while an empty but non-null one sets it to nothing.
    // environment() relies on this to clear folders that a case does not name.
    for (auto it = variables.cbegin(); it != variables.cend(); ++it) {
        if (it.value().isNull())
            env.remove(it.key());
        else
            env.insert(it.key(), it.value());
    }
}

// Needs root, since it gives files away. Each failure returns early with m_ok unset, so check ok()
// before using the folders. The order matters: contents and links are made first, then ownership
// is given, so that nothing made here as root is left in his folders.
UsersFolders::UsersFolders(const QString& base, Settings settings)
{
    const struct passwd* nobody = ::getpwnam("nobody");
    if (!nobody) {
        ADD_FAILURE() << "no user nobody";
        return;
    }
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    m_home = base + QStringLiteral("/home");
    m_temp = base + QStringLiteral("/tmp");
    m_runtime = base + QStringLiteral("/runtime");
    m_rootsOnly = base + QStringLiteral("/roots-only");
    m_rootsHome = base + QStringLiteral("/roots-home");
    QString settingsFolder = m_home + QStringLiteral("/.config");
    if (settings == Settings::NamedFolders) {
        m_config = base + QStringLiteral("/config");
        m_cache = base + QStringLiteral("/cache");
        settingsFolder = m_config;
    }
    QStringList his{m_home, m_temp, m_runtime};
    // With NoFolder the settings folder is not created, so a program that makes one there adds an
    // entry to state().
    if (settings != Settings::NoFolder)
        his << settingsFolder;
    if (!m_cache.isEmpty())
        his << m_cache;
    // Root's home is created along with his folders but is not in the list, so the later change of
    // owner passes it by.
    for (const QString& f : his + QStringList{m_rootsHome}) {
        if (!QDir().mkpath(f)) {
            ADD_FAILURE() << "cannot make " << f.toStdString();
            return;
        }
    }
    if (!writeFile(m_rootsOnly, "root's own\n") || ::chmod(QFile::encodeName(m_rootsOnly).constData(), 0600) != 0
        || ::chmod(QFile::encodeName(m_rootsHome).constData(), 0700) != 0) {
        ADD_FAILURE() << "cannot make " << m_rootsOnly.toStdString();
        return;
    }
    const QString conf = settingsFolder + QStringLiteral("/QtProject.conf");
    if (settings == Settings::OwnFile && !writeFile(conf, "[FileDialog]\nlastVisited=file:///nowhere-of-his\n")) {
        ADD_FAILURE() << "cannot write " << conf.toStdString();
        return;
    }
    // His settings name leads to root's file here. A program running as root that wrote its
    // settings through the link would change root's bytes, which state() records.
    if ((settings == Settings::LinkToRootsFile || settings == Settings::NamedFolders) && !QFile::link(m_rootsOnly, conf)) {
        ADD_FAILURE() << "cannot link " << conf.toStdString();
        return;
    }
    // All his, links included; his temporary and runtime folders his alone.
    for (const QString& f : his) {
        if (!giveTree(f, uid, gid))
            return;
    }
    for (const QString& f : {m_temp, m_runtime}) {
        if (::chmod(QFile::encodeName(f).constData(), 0700) != 0) {
            ADD_FAILURE() << "cannot make " << f.toStdString() << " private";
            return;
        }
    }
    // Set only here, after every step has succeeded.
    m_ok = true;
}

// Adds choices of opener, font settings and a plugin to his home. It works once per object,
// because QFile::link and QFile::copy refuse a target that exists. Take state() after it, as it
// adds entries to the home.
bool UsersFolders::addLibrarySettings(const QString& plugin)
{
    const struct passwd* nobody = ::getpwnam("nobody");
    if (!m_ok || !nobody)
        return false;
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    // The home is base/home, so its parent gives the base back. The note and root's font folder
    // lie beside the home, outside the trees state() walks.
    const QString base = QFileInfo(m_home).path();
    m_opened = base + QStringLiteral("/opened");
    m_rootsFonts = base + QStringLiteral("/roots-fonts");
    const QString fonts = m_home + QStringLiteral("/.fonts-of-his");
    m_plugin = pluginFolder() + QStringLiteral("/platformthemes/") + QFileInfo(plugin).fileName();
    // The chain stops at the first step that fails, and folders come before what goes into them.
    // His .fontcache leads to a folder only root may enter, so a font cache written by root under
    // his font settings lands there, where inRootsFonts() shows it.
    const bool made
        = writeScript(m_home + QStringLiteral("/bin/open-it"), QStringLiteral("his"), m_opened)
          && writeOpenerChoice(m_home, QStringLiteral("cvtest-his.desktop"), m_home + QStringLiteral("/bin/open-it"), true)
          && writeScript(m_rootsHome + QStringLiteral("/bin/open-it"), QStringLiteral("root's"), m_opened)
          && writeOpenerChoice(m_rootsHome, QStringLiteral("cvtest-roots.desktop"),
                               m_rootsHome + QStringLiteral("/bin/open-it"), false)
          && QDir().mkpath(m_rootsFonts) && ::chmod(QFile::encodeName(m_rootsFonts).constData(), 0700) == 0
          && QFile::link(m_rootsFonts, m_home + QStringLiteral("/.fontcache")) && QDir().mkpath(fonts)
          && QFile::copy(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
                         fonts + QStringLiteral("/DejaVuSans.ttf"))
          && writeFile(m_home + QStringLiteral("/.fonts.conf"),
                       "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                       "  <dir>~/.fonts-of-his</dir>\n  <cachedir>~/.fontcache</cachedir>\n</fontconfig>\n")
          && QDir().mkpath(QFileInfo(m_plugin).path()) && QFile::copy(plugin, m_plugin);
    if (!made) {
        ADD_FAILURE() << "cannot make the settings of his libraries in " << m_home.toStdString();
        return false;
    }
    // The new entries were made by root, so the whole home is given to him again.
    return giveTree(m_home, uid, gid);
}

QString UsersFolders::pluginMark() const
{
    // Means something only after addLibrarySettings() has set the plugin's path: a copy named x.so
    // has its mark at x.so.loaded beside it.
    return m_plugin + QStringLiteral(".loaded");
}

QStringList UsersFolders::openedBy() const
{
    // One entry for each run of an opener, such as "his 0". Skipping empty parts drops the piece
    // after the last newline, and a note that cannot be opened gives an empty list.
    QFile f(m_opened);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                       : QStringList();
}

QStringList UsersFolders::inRootsFonts() const
{
    // Call addLibrarySettings() first: with an empty path QDir would list the current folder.
    return QDir(m_rootsFonts).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QMap<QString, QString> UsersFolders::environment() const
{
    // The two XDG folders are null unless the case names them. setVariables() then removes them,
    // so values inherited from the tester's own session do not lead the program elsewhere.
    return {{QStringLiteral("HOME"), m_home},
            {QStringLiteral("TMPDIR"), m_temp},
            {QStringLiteral("XDG_RUNTIME_DIR"), m_runtime},
            {QStringLiteral("XDG_CONFIG_HOME"), m_config.isEmpty() ? QString() : m_config},
            {QStringLiteral("XDG_CACHE_HOME"), m_cache.isEmpty() ? QString() : m_cache}};
}

QMap<QString, QString> UsersFolders::faults() const
{
    return {{QStringLiteral("CVTEST_PASSWD_HOME"), m_rootsHome}};
}

QStringList UsersFolders::state() const
{
    QStringList out;
    for (const QString& f : {m_home, m_temp, m_runtime, m_config, m_cache}) {
        // The config and cache folders are empty strings in cases that do not name them.
        if (f.isEmpty())
            continue;
        QStringList entries{entryLine(f, f)};
        QDirIterator it(f, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            entries << entryLine(it.next(), f);
        // The iterator promises no order, so two snapshots of an unchanged tree could differ
        // without sorting.
        entries.sort();
        out << QFileInfo(f).fileName() + QStringLiteral(":") << entries;
    }
    out << QStringLiteral("only root's: ") + entryLine(m_rootsOnly, m_rootsOnly);
    QFile f(m_rootsOnly);
    // Hex keeps any bytes readable in a failure message; "root" shows as 726f6f74.
    out << QStringLiteral("only root's, its bytes: ")
               + QString::fromUtf8((f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>")).toHex());
    return out;
}

QString UsersFolders::lastVisited(const QString& settingsFolder)
{
    const QString file = settingsFolder + QStringLiteral("/QtProject.conf");
    if (!QFileInfo(file).isFile())
        return QString();
    const QSettings s(file, QSettings::IniFormat);
    return QUrl(s.value(QStringLiteral("FileDialog/lastVisited")).toString()).toLocalFile();
}

bool UsersFolders::twoUsers()
{
    // Giving files away takes root, and there must be a second user to give them to.
    return ::geteuid() == 0 && ::getpwnam("nobody");
}

// run starts the program and returns the folder that root's settings should name afterwards, or an
// empty string for none. What it puts into said is printed when a check fails.
void UsersFolders::checkEachCase(const QString& base,
                                 const std::function<QString(const UsersFolders& his, int n, std::string* said)>& run)
{
    int n = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ++n;
        // Each case gets a fresh tree: base "t" gives t1, t2 and so on.
        const UsersFolders his(base + QString::number(n), c.settings);
        // Without the folders the comparison means nothing, so this ends the remaining cases too;
        // the two checks below let them go on.
        ASSERT_TRUE(his.ok());
        const QStringList before = his.state();
        std::string said;
        const QString picked = run(his, n, &said);
        EXPECT_EQ(his.state(), before) << said;
        // The choice must have reached the settings in root's home, which together with the
        // unchanged snapshot shows that his were not used for it.
        EXPECT_EQ(lastVisited(his.rootsHome() + QStringLiteral("/.config")), picked) << said;
    }
}
