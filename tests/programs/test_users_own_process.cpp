// What the real corvane keeps, locks and burns is its user's, and nothing
// another user does to a name he may use stops its runs: a busy marker an
// older build left readable that another user holds a shared lock on, a
// name of the instance folder another user took first in a temporary folder
// all may write in, a HOME of another user's (root started as `sudo -E`
// keeps it) whose data folder and virtual drive are that user's. The
// second user is "nobody"; the tests run as root to be both.
#include "ProgramProcess.h"

#include "burner/VirtualDrives.h"
#include "shell/ACCDATA.h"
#include "shell/ShellHelpers.h"
#include "support/DiscImage.h"
#include "support/OwnXServer.h"
#include "support/UsersFolders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kBurnDone = QStringLiteral("Burn Completed, verify data on disk to ensure data quality");
const QString kDrive = QStringLiteral("Users Own CD");

// The user "nobody".
const struct passwd* nobody()
{
    return ::getpwnam("nobody");
}

// Every entry of a tree (the tree's root too) with its owner, for what a
// run left there.
QStringList ownersIn(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
            out << path.mid(root.size()) + QStringLiteral(" uid ") + QString::number(st.st_uid);
    }
    out.sort();
    return out;
}

class UsersOwnProcess : public ProgramProcessTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ProgramProcessTest::SetUp());
        if (::geteuid() != 0 || !nobody())
            GTEST_SKIP() << "two users are needed: the test runs as root to be both";
        makeFile(QStringLiteral("Docs/a.doc"), QByteArray(3000, 'a'));
    }

    // A scheduled "/full" with that environment, to its end: its status.
    int runFull(const QProcessEnvironment& env)
    {
        QProcess p;
        startScheduledFull(p, env);
        return runToEnd(p, 180000);
    }

    // That disc read back: whether it holds Docs/a.doc with its bytes.
    bool holdsTheDocument(const QString& image)
    {
        const QString read = readBack(image);
        QString why;
        const bool same = discimage::sameBytes(read + QStringLiteral("/doc/Docs/a.doc"),
                                               homeDir() + QStringLiteral("/Docs/a.doc"), &why);
        EXPECT_TRUE(same) << why.toStdString();
        return same;
    }
};

// A process of nobody's that holds a shared lock on a file it opened
// read-only, as `flock -s` does, until the object goes.
class SharedLockOfNobodys {
public:
    explicit SharedLockOfNobodys(const QString& file)
    {
        m_p.setProcessChannelMode(QProcess::SeparateChannels);
        m_p.start(QStringLiteral("setpriv"),
                  {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"),
                   QStringLiteral("sh"), QStringLiteral("-c"),
                   QStringLiteral("flock -s -n \"$1\" sh -c 'echo held && exec cat'"), QStringLiteral("sh"),
                   file});
        m_held = m_p.waitForStarted(10000) && m_p.waitForReadyRead(30000) && m_p.readLine().trimmed() == "held";
    }
    ~SharedLockOfNobodys()
    {
        m_p.closeWriteChannel();
        if (!m_p.waitForFinished(10000))
            m_p.kill();
        m_p.waitForFinished(10000);
    }
    SharedLockOfNobodys(const SharedLockOfNobodys&) = delete;
    SharedLockOfNobodys& operator=(const SharedLockOfNobodys&) = delete;
    bool held() const { return m_held && m_p.state() == QProcess::Running; }

private:
    QProcess m_p;
    bool m_held = false;
};

} // namespace

// A run of an earlier build that was killed left bin/running behind, mode
// 0644 in the program folder's bin/ (0755): another user opens it read-only
// and holds a shared lock on it. That lock is no run of this user's: the
// scheduled run goes on, says the marker it took over was stale, writes its
// disc and takes its marker away with it, and never stops at "Corvane is
// locked".
TEST_F(UsersOwnProcess, ALockAnotherUserHoldsOnALeftoverBusyMarkerStopsNoRun)
{
    configureVirtualWriter(kDrive, burner::MediumKind::CdRw);
    ASSERT_TRUE(burner::VirtualDrives::insertBlank(kDrive));
    ACCDATA::CloseAll();
    const QString marker = busymarker::path();
    {
        QFile f(marker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("NOW\r\n4242 0f0e-boot\r\n");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(marker).constData(), 0644), 0);
    WithoutRootFileRights::openUp(binDir());
    const SharedLockOfNobodys lock(marker);
    ASSERT_TRUE(lock.held());

    EXPECT_EQ(runFull(programEnvironment()), 0);
    const QStringList texts = logTexts();
    EXPECT_FALSE(texts.contains(QStringLiteral("Corvane is locked and could be already in use, error 127365a")))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("stale busy marker removed, left by process 4242")))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts.contains(kBurnDone)) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(marker));
    holdsTheDocument(tray());
}

// Started from cron (no runtime folder), Corvane keeps its instance lock and
// socket in corvane-run-<uid> of the temporary folder. In a temporary folder
// all users may write in (sticky, as /tmp), another user made that name
// first: a folder of his, or a link to a private folder of the user's. The
// scheduled run writes nothing through it and is not stopped: it takes a
// place of the user's own (his cache folder) and writes its disc.
TEST_F(UsersOwnProcess, AnInstanceFolderNameAnotherUserTookFirstStopsNoRun)
{
    if (QFileInfo(QStringLiteral("/run/user/") + QString::number(::getuid())).isDir())
        GTEST_SKIP() << "the user's session folder /run/user/" << ::getuid() << " is taken before the temporary folder";
    configureVirtualWriter(kDrive, burner::MediumKind::CdRw);
    ACCDATA::CloseAll();
    const QString name = QStringLiteral("corvane-run-") + QString::number(::getuid());
    const QString own = tmpPath(QStringLiteral("users-own"));
    QDir().mkpath(own);
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0700), 0);
    const struct {
        const char* what;
        QString script; // nobody's; $1 the name's path, $2 the user's private folder
    } cases[] = {
        {"a folder of his own", QStringLiteral("mkdir -m 700 \"$1\"")},
        {"a link to a private folder of the user's", QStringLiteral("ln -s \"$2\" \"$1\"")},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString temp = tmpPath(QStringLiteral("temp%1").arg(++n));
        QDir().mkpath(temp);
        WithoutRootFileRights::openUp(temp);
        ASSERT_EQ(::chmod(QFile::encodeName(temp).constData(), 01777), 0);
        const QString at = temp + QLatin1Char('/') + name;
        ASSERT_TRUE(unprivileged::shell(c.script, {at, own}));
        ASSERT_TRUE(burner::VirtualDrives::insertBlank(kDrive));
        ACCDATA::ClearLogs();
        ACCDATA::CloseAll();

        QProcessEnvironment env = programEnvironment();
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.remove(QStringLiteral("XDG_CACHE_HOME"));
        env.insert(QStringLiteral("TMPDIR"), temp);
        EXPECT_EQ(runFull(env), 0);
        const QStringList texts = logTexts();
        EXPECT_TRUE(texts.contains(kBurnDone)) << texts.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(texts.filter(QStringLiteral("instance lock")).isEmpty()) << texts.join(QLatin1Char('|')).toStdString();
        holdsTheDocument(tray());
        // Its lock went to the user's cache folder; nothing went through
        // what stood at the name.
        EXPECT_TRUE(QFileInfo::exists(homeDir() + QStringLiteral("/.cache/") + name + QLatin1Char('/')
                                      + QStringLiteral("corvane-%1.lock").arg(::getuid())));
        EXPECT_EQ(QDir(own).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        if (!QFileInfo(at).isSymLink()) {
            EXPECT_EQ(QDir(at).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        }
        // Nothing of Corvane's beside it. (Qt makes its own runtime folder
        // there, runtime-root, as every Qt program started without a
        // runtime folder does.)
        QStringList inTemp = QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        inTemp.removeAll(QStringLiteral("runtime-root"));
        EXPECT_EQ(inTemp, QStringList{name});
    }
}

// Root's scheduled run started with the HOME of a user (nobody here), as
// `sudo -E` keeps it. That user has a data folder of his own
// (~/.local/share/Corvane, with his settings and his virtual drive holding
// a blank). Root's run takes none of it: its lists and its disc go into
// its own program folder (its data folder), and nothing of root's is left
// in the user's home; his blank is as it was.
TEST_F(UsersOwnProcess, RootWithAUsersHomeTakesNothingOfHis)
{
    const QString usersHome = tmpPath(QStringLiteral("users-home"));
    const QString store = usersHome + QStringLiteral("/.local/share/Corvane");
    const QString usersTray = store + QStringLiteral("/virtualdrive/tray.iso");
    QDir().mkpath(store + QStringLiteral("/bin"));
    QDir().mkpath(store + QStringLiteral("/virtualdrive"));
    // The default drive in both settings (the user's and root's), and no
    // real drive looked for.
    for (const QString& bin : {store + QStringLiteral("/bin"), binDir()}) {
        QSettings s(bin + QStringLiteral("/corvane.ini"), QSettings::IniFormat);
        s.setValue(QStringLiteral("Burner/ScanRealDrives"), false);
    }
    {
        QFile blank(usersTray);
        ASSERT_TRUE(blank.open(QIODevice::WriteOnly));
        ASSERT_TRUE(blank.resize(burner::capacityBlocks(burner::MediumKind::DvdRw) * 2048));
    }
    WithoutRootFileRights::openUp(usersHome);
    ASSERT_EQ(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("nobody"), usersHome}), 0);
    struct stat trayBefore {};
    ASSERT_EQ(::stat(QFile::encodeName(usersTray).constData(), &trayBefore), 0);
    const QStringList before = ownersIn(usersHome);
    // Root's writer: the default virtual drive, in root's data folder, made
    // with a blank in its tray as root's first start made it.
    ACCDATA::SaveWriterIndexValue(0, burner::VirtualDrives::address(QStringLiteral("Corvane Virtual DVD-RW")));
    ASSERT_TRUE(burner::VirtualDrives::makeDrive(QStringLiteral("Corvane Virtual DVD-RW")));
    ASSERT_TRUE(QFileInfo::exists(programDir() + QStringLiteral("/virtualdrive/tray.iso")));
    ACCDATA::CloseAll();
    // A file of root's alone to back up.
    const QString secret = makeFile(QStringLiteral("Docs/r.txt"), "root's own");
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);

    QProcessEnvironment env = programEnvironment();
    env.insert(QStringLiteral("HOME"), usersHome);
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    env.remove(QStringLiteral("XDG_CACHE_HOME"));
    env.remove(QStringLiteral("CORVANE_SETTINGS"));
    EXPECT_EQ(runFull(env), 0);
    const QStringList texts = logTexts();
    EXPECT_TRUE(texts.contains(kBurnDone)) << texts.join(QLatin1Char('|')).toStdString();

    // The user's home holds what it held, all his, and his blank is a blank.
    EXPECT_EQ(ownersIn(usersHome), before);
    struct stat trayAfter {};
    ASSERT_EQ(::stat(QFile::encodeName(usersTray).constData(), &trayAfter), 0);
    EXPECT_EQ(trayAfter.st_mtim.tv_sec, trayBefore.st_mtim.tv_sec);
    EXPECT_EQ(trayAfter.st_mtim.tv_nsec, trayBefore.st_mtim.tv_nsec);
    EXPECT_EQ(trayAfter.st_mode, trayBefore.st_mode);
    EXPECT_EQ(trayAfter.st_blocks, 0);
    // Root's disc and what went on it are in root's own data folder, the
    // program folder.
    EXPECT_TRUE(QFileInfo::exists(binDir() + QStringLiteral("/DISK.NFO")));
    const QString rootsTray = programDir() + QStringLiteral("/virtualdrive/tray.iso");
    ASSERT_TRUE(QFileInfo::exists(rootsTray));
    EXPECT_TRUE(holdsTheDocument(rootsTray));
}

// Root's scheduled run started with a user's folders in its environment (as
// `sudo -E` keeps them): his HOME, TMPDIR and runtime folder, with a link of
// his at the folder picker's settings to a file only root may write. The run
// writes its disc, and nothing of root's is made, changed or replaced in his
// folders (the toolkit's runtime folder, settings and caches, the instance
// lock and sockets), nor in the file his link leads to.
TEST_F(UsersOwnProcess, RootWithAUsersFoldersLeavesNothingInThem)
{
    configureVirtualWriter(kDrive, burner::MediumKind::CdRw);
    ASSERT_TRUE(burner::VirtualDrives::insertBlank(kDrive));
    ACCDATA::CloseAll();
    const UsersFolders his(tmpPath(QStringLiteral("users")), UsersFolders::Settings::LinkToRootsFile);
    ASSERT_TRUE(his.ok());
    const QStringList before = his.state();
    QProcessEnvironment env = withFaults(programEnvironment(), {{"CVTEST_PASSWD_HOME", his.rootsHome()}});
    setVariables(env, his.environment());
    const RootsOwnInstance instance;
    ASSERT_TRUE(instance.held());
    EXPECT_EQ(runFull(env), 0);
    const QStringList texts = logTexts();
    EXPECT_TRUE(texts.contains(kBurnDone)) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(his.state(), before);
    holdsTheDocument(tray());
}

// Root's interactive Corvane started with a user's HOME, temporary and
// runtime folders on a real display, the user having chosen his own script
// for PDF files: Help, "View Manual" opens the manual with root's own
// choice, never his script, and his folders hold what they held.
TEST_F(UsersOwnProcess, RootWithAUsersEnvironmentViewsTheManualWithItsOwnChoice)
{
    if (!OwnXServer::available())
        GTEST_SKIP() << "no Xvfb: the desktop's opener needs a display";
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        GTEST_SKIP() << "no xdg-open (xdg-utils)";
    OwnXServer x;
    ASSERT_FALSE(x.display().isEmpty()) << "Xvfb gave no display";
    configureVirtualWriter(kDrive, burner::MediumKind::CdRw);
    ACCDATA::CloseAll();
    UsersFolders his(tmpPath(QStringLiteral("users")), UsersFolders::Settings::LinkToRootsFile);
    ASSERT_TRUE(his.ok());
    ASSERT_TRUE(his.addLibrarySettings(QStringLiteral(CORVANE_MARKING_PLUGIN)));
    ASSERT_TRUE(QFileInfo(binDir() + QStringLiteral("/help.pdf")).isFile());
    const QStringList before = his.state();

    QProcessEnvironment env = withFaults(programEnvironment(), {{"CVTEST_PASSWD_HOME", his.rootsHome()}});
    setVariables(env, his.environment());
    env.remove(QStringLiteral("XDG_DATA_HOME")); // he names none
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), x.display());
    const RootsOwnInstance instance;
    ASSERT_TRUE(instance.held());
    const QStringList seen = atTheMenu(env, QStringLiteral("answer OK\ndesktop\ntrigger VMAN\n"),
                                       [&his](const QStringList&) { return !his.openedBy().isEmpty(); });
    const std::string said = seen.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("opened=") + binDir() + QStringLiteral("/help.pdf"))) << said;
    EXPECT_TRUE(seen.contains(QStringLiteral("handed=1"))) << said;
    EXPECT_EQ(his.openedBy(), QStringList{QStringLiteral("root's 0")}) << said;
    EXPECT_EQ(his.state(), before) << said;
}

// Root's scheduled run started with a user's environment, the user's
// ~/.fonts.conf naming a font folder of his and, as fontconfig's cache
// folder, his link to a folder only root may enter: the run writes its
// disc, nothing is written there, and his folders hold what they held.
TEST_F(UsersOwnProcess, RootWithAUsersFontSettingsWritesNoFontCacheThroughHisLink)
{
    configureVirtualWriter(kDrive, burner::MediumKind::CdRw);
    ASSERT_TRUE(burner::VirtualDrives::insertBlank(kDrive));
    ACCDATA::CloseAll();
    UsersFolders his(tmpPath(QStringLiteral("users")), UsersFolders::Settings::LinkToRootsFile);
    ASSERT_TRUE(his.ok());
    ASSERT_TRUE(his.addLibrarySettings(QStringLiteral(CORVANE_MARKING_PLUGIN)));
    const QStringList before = his.state();
    QProcessEnvironment env = withFaults(programEnvironment(), {{"CVTEST_PASSWD_HOME", his.rootsHome()}});
    setVariables(env, his.environment());
    const RootsOwnInstance instance;
    ASSERT_TRUE(instance.held());
    EXPECT_EQ(runFull(env), 0);
    const QStringList texts = logTexts();
    EXPECT_TRUE(texts.contains(kBurnDone)) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(his.inRootsFonts(), QStringList());
    EXPECT_EQ(his.state(), before);
    holdsTheDocument(tray());
}
