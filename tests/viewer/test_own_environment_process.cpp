// Root started with a user's environment (as `sudo -E` keeps HOME, TMPDIR,
// XDG_RUNTIME_DIR and the rest) runs the disc's viewer on an environment of
// root's own: the libraries below the toolkit and the programs it starts
// take nothing of that user's. His choice of program for a file is not what
// root opens it with, fontconfig writes no cache through the link his
// settings name, and no plugin of his folders is loaded. The user is
// "nobody"; the tests run as root to be both.
#include "ViewerProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

// The lines of a file (none when it is not there).
QStringList linesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                       : QStringList();
}

// The steps that open the disc's one file with the desktop's own opener
// and leave.
const QStringList kOpenTheFile{QStringLiteral("desktop"),         QStringLiteral("choose Combo2 All Files"),
                               QStringLiteral("tickall List3"),   QStringLiteral("click Command9"),
                               QStringLiteral("wait Command5"),   QStringLiteral("click Command5")};

} // namespace

class ViewerOwnEnvironmentTest : public ViewerProcessTest {
protected:
    void SetUp() override
    {
        ViewerProcessTest::SetUp();
        if (!UsersFolders::twoUsers())
            GTEST_SKIP() << "two users are needed: the test runs as root to be both";
        // Root's viewer on an environment of its own looks for a Corvane
        // that writes a disc in root's own places, which another test's
        // root Corvane may be using.
        instance = std::make_unique<RootsOwnInstance>();
        ASSERT_TRUE(instance->held());
    }
    std::unique_ptr<RootsOwnInstance> instance;
    // His folders with the settings of his libraries.
    std::unique_ptr<UsersFolders> hisFolders(const QString& name)
    {
        auto his = std::make_unique<UsersFolders>(tmpPath(name), UsersFolders::Settings::LinkToRootsFile);
        EXPECT_TRUE(his->ok() && his->addLibrarySettings(QStringLiteral(CORVANE_MARKING_PLUGIN)));
        return his;
    }
};

// Root opens the disc's file ("All Files", the file ticked, "Open Files") on
// a real display with the user's HOME, temporary and runtime folders, the
// user having chosen his own script for text files: the desktop's opener
// runs root's own choice, never his script, and his folders hold what they
// held. (The desktop's opener run with his environment takes his script:
// that is what the viewer must not give it.)
TEST_F(ViewerOwnEnvironmentTest, RootWithAUsersEnvironmentOpensAFileWithItsOwnChoice)
{
    if (!OwnXServer::available())
        GTEST_SKIP() << "no Xvfb: the desktop's opener needs a display";
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        GTEST_SKIP() << "no xdg-open (xdg-utils)";
    OwnXServer x;
    ASSERT_FALSE(x.display().isEmpty()) << "Xvfb gave no display";
    const std::unique_ptr<UsersFolders> his = hisFolders(QStringLiteral("users"));
    ASSERT_TRUE(his->ok());
    const QString d = disc(QStringLiteral("open"));
    {
        QProcess opener;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        setVariables(env, his->environment());
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        env.insert(QStringLiteral("DISPLAY"), x.display());
        opener.setProcessEnvironment(env);
        opener.setProcessChannelMode(QProcess::MergedChannels);
        opener.start(QStringLiteral("xdg-open"), {d + QStringLiteral("/doc/Docs/a.doc")});
        ASSERT_TRUE(opener.waitForFinished(kRunDeadlineMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !his->openedBy().isEmpty(); }, kRunDeadlineMs))
            << opener.readAll().constData();
        ASSERT_EQ(his->openedBy(), QStringList{QStringLiteral("his 0")}) << "the fixture: his environment, his choice";
        ASSERT_TRUE(QFile::remove(his->opened()));
    }
    const QStringList before = his->state();

    runEnvironment = his->environment();
    runEnvironment.insert(QStringLiteral("XDG_DATA_HOME"), QString()); // he names none
    runEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    runEnvironment.insert(QStringLiteral("DISPLAY"), x.display());
    const Run r = runDriven(d, kOpenTheFile, kRunDeadlineMs, his->faults());
    runEnvironment.clear();
    const std::string said = r.said().toStdString();
    EXPECT_EQ(r.exitCode, 0) << said;
    EXPECT_TRUE(r.report.contains(QStringLiteral("opened=") + d + QStringLiteral("/doc/Docs/a.doc"))) << said;
    EXPECT_TRUE(r.report.contains(QStringLiteral("handed=1"))) << said;
    // The opener goes on after the viewer: its choice ran once it noted so.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !his->openedBy().isEmpty(); }, kRunDeadlineMs)) << said;
    EXPECT_EQ(his->openedBy(), QStringList{QStringLiteral("root's 0")}) << said;
    EXPECT_EQ(his->state(), before) << said;
}

// Root starts the disc's viewer with the user's environment, the user's
// ~/.fonts.conf naming a font folder of his and, as fontconfig's cache
// folder, his link to a folder only root may enter: nothing is written
// there, and his folders hold what they held.
TEST_F(ViewerOwnEnvironmentTest, RootWithAUsersFontSettingsWritesNoFontCacheThroughHisLink)
{
    const std::unique_ptr<UsersFolders> his = hisFolders(QStringLiteral("users"));
    ASSERT_TRUE(his->ok());
    const QStringList before = his->state();
    const QString d = disc(QStringLiteral("fonts"));
    runEnvironment = his->environment();
    const Run r = runDriven(d, {QStringLiteral("wait Command5"), QStringLiteral("click Command5")}, kRunDeadlineMs,
                            his->faults());
    runEnvironment.clear();
    const std::string said = r.said().toStdString();
    EXPECT_EQ(r.exitCode, 0) << said;
    EXPECT_EQ(his->inRootsFonts(), QStringList()) << said;
    EXPECT_EQ(his->state(), before) << said;
}

// A plugin in a folder of the user's that QT_PLUGIN_PATH names is loaded by
// the viewer the user runs with his own environment (it leaves its mark
// with his user id): the viewer that root runs with that folder named, with
// the rest of the user's environment or with its own, loads nothing from
// there. (The viewer as installed, without a library folder of its own
// beside it, takes Qt's plugins where Qt finds them.)
TEST_F(ViewerOwnEnvironmentTest, RootLoadsNoPluginFromAUsersFolderThatQtPluginPathNames)
{
    const struct passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const uid_t nobodyUid = nobody->pw_uid;
    const gid_t nobodyGid = nobody->pw_gid;
    const struct {
        const char* what;
        bool asNobody;
        bool hisFolders; // his HOME, temporary and runtime folders, else the test's own
        QString mark;    // the plugin's mark afterwards
    } cases[] = {
        {"the user himself with his environment", true, true, QStringLiteral("uid %1").arg(nobodyUid)},
        {"root with the user's environment", false, true, QString()},
        {"root with its own environment but his plugin folder", false, false, QString()},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        const std::unique_ptr<UsersFolders> his = hisFolders(QStringLiteral("users%1").arg(n));
        ASSERT_TRUE(his->ok());
        const QString d = disc(QStringLiteral("plugin%1").arg(n));
        ASSERT_TRUE(QFile::remove(d + QStringLiteral("/Cvlibs")));
        runEnvironment = c.hisFolders ? his->environment() : QMap<QString, QString>();
        runEnvironment.insert(QStringLiteral("QT_PLUGIN_PATH"), his->pluginFolder());
        if (c.asNobody) {
            // The disc, the script and the report where he reads and writes
            // them.
            WithoutRootFileRights::openUp(tmpPath(QString()), true);
            QDirIterator it(d, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (it.hasNext())
                WithoutRootFileRights::openUp(it.next());
            beforeStart = [nobodyUid, nobodyGid] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(nobodyGid) != 0 || ::setuid(nobodyUid) != 0)
                    ::_exit(90);
            };
        }
        const QStringList before = his->state();
        const Run r = runDriven(d, {QStringLiteral("wait Command5"), QStringLiteral("click Command5")});
        beforeStart = nullptr;
        runEnvironment.clear();
        const std::string said = r.said().toStdString();
        EXPECT_EQ(r.exitCode, 0) << said;
        EXPECT_EQ(linesOf(his->pluginMark()), c.mark.isEmpty() ? QStringList() : QStringList{c.mark}) << said;
        if (!c.asNobody) {
            EXPECT_EQ(his->state(), before) << said;
        }
    }
}
