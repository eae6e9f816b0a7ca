#pragma once

// Another user's folders as root is started with them: `sudo -E` keeps the
// user's HOME, TMPDIR and XDG_RUNTIME_DIR (and his XDG_CONFIG_HOME and
// XDG_CACHE_HOME where he sets them). Made for a test, owned by the user
// "nobody", with his settings standing one of the ways below. What a run of
// root's made, changed or replaced in them shows in their state before and
// after it; so does a file only root may write that a link of the user's at
// the folder picker's settings (QtProject.conf) leads to.
//
// The run is also given a home of root's own in the user database (the
// file-faults library's CVTEST_PASSWD_HOME), so that what root keeps in his
// own settings stays in the test's folders and can be read back.

#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

// Sets those variables in the environment; one given a null value is
// removed from it.
void setVariables(QProcessEnvironment& env, const QMap<QString, QString>& variables);

// Root's Corvane started with a user's runtime and temporary folders keeps
// its instance lock and sockets in root's own places instead (root's
// session folder /run/user/0, else corvane-run-0 in /tmp), the same ones
// for every test: one instance of root's at a time, as for any user. A test
// holds this while it runs such a Corvane, so that the suite's tests, run
// side by side, never meet another's instance there: it waits until no
// other test holds it.
class RootsOwnInstance {
public:
    RootsOwnInstance();
    ~RootsOwnInstance();
    RootsOwnInstance(const RootsOwnInstance&) = delete;
    RootsOwnInstance& operator=(const RootsOwnInstance&) = delete;
    // False (the test failed) when it could not be taken.
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

class UsersFolders {
public:
    // How the user's settings stand.
    enum class Settings {
        NoFolder,        // no ~/.config, no ~/.cache: a run would make them
        OwnFile,         // ~/.config/QtProject.conf, his own
        LinkToRootsFile, // ~/.config/QtProject.conf a link to a file only root may write
        NamedFolders,    // XDG_CONFIG_HOME and XDG_CACHE_HOME name folders of his, the link in the former
    };
    struct Case {
        const char* what;
        Settings settings;
    };
    static constexpr Case kCases[] = {
        {"no settings folder of his", Settings::NoFolder},
        {"his own settings file", Settings::OwnFile},
        {"his link at the settings file to a file only root may write", Settings::LinkToRootsFile},
        {"his settings and cache folders named, the link in his settings", Settings::NamedFolders},
    };

    // Makes them in `base` (made, root's): base/home, base/tmp, base/runtime
    // (and base/config, base/cache), all nobody's, the temporary and runtime
    // folders private to him; base/roots-only, the file only root may read
    // or write; base/roots-home, root's home in the user database. Fails the
    // test (ok() false) when they could not be made.
    UsersFolders(const QString& base, Settings settings);

    bool ok() const { return m_ok; }
    const QString& home() const { return m_home; }
    const QString& temp() const { return m_temp; }
    const QString& runtime() const { return m_runtime; }
    // Root's own home, as the user database gives it to the run.
    const QString& rootsHome() const { return m_rootsHome; }

    // The variables root is started with; a null value: none (removed).
    QMap<QString, QString> environment() const;
    // What the file-faults library is given (root's home in the user
    // database).
    QMap<QString, QString> faults() const;

    // His settings of the libraries below the toolkit and of the programs a
    // program starts, which they take from his HOME:
    // - the desktop's opener: his choice of program for text, Word and PDF
    //   files, his .desktop in ~/.local/share/applications, named in
    //   mimeapps.list there and in ~/.config (made when missing), whose Exec
    //   is his script; root's own choice the same in root's home, its script
    //   root's. Each script adds a line to opened(): "his <uid>" or "root's
    //   <uid>", the user that ran it;
    // - fontconfig: ~/.fonts.conf names a font folder of his (a font in it)
    //   and, as the folder of its caches, ~/.fontcache: his link to
    //   rootsFonts(), a folder only root may enter;
    // - Qt's plugins: ~/qtplugins (for QT_PLUGIN_PATH) holds the plugin
    //   given (the marking plugin) as a platform theme.
    // All his, but root's choice. False (the test failed) when they could
    // not be made.
    bool addLibrarySettings(const QString& plugin);
    const QString& opened() const { return m_opened; }
    const QString& rootsFonts() const { return m_rootsFonts; }
    QString pluginFolder() const { return m_home + QStringLiteral("/qtplugins"); }
    // The mark the plugin leaves when a program loads it: "uid <uid>".
    QString pluginMark() const;
    // What opened() and rootsFonts() hold (the lines, the entries).
    QStringList openedBy() const;
    QStringList inRootsFonts() const;

    // Every entry of the user's folders (their owner, mode, size, inode,
    // times and link target) and the file only root may write (the same,
    // and its bytes).
    QStringList state() const;

    // The folder the picker's history in the settings file of that
    // settings folder names as the last one visited; empty without one.
    static QString lastVisited(const QString& settingsFolder);

    // Whether the test runs as root and there is a user "nobody".
    static bool twoUsers();
    // For each way of kCases: the user's folders made in `base` and the
    // case's number, and `run` given them and the number. It runs root's
    // program with them, picks a folder in the picker and says what the run
    // said (for the failures) and which folder it picked. Afterwards his
    // folders hold what they held, and root's own settings name that folder
    // as the picker's last.
    static void checkEachCase(const QString& base,
                              const std::function<QString(const UsersFolders& his, int n, std::string* said)>& run);

private:
    bool m_ok = false;
    QString m_home;
    QString m_temp;
    QString m_runtime;
    QString m_config; // named by XDG_CONFIG_HOME; empty: not named
    QString m_cache;  // named by XDG_CACHE_HOME; empty: not named
    QString m_rootsOnly;
    QString m_rootsHome;
    QString m_opened;
    QString m_rootsFonts;
    QString m_plugin;
};
