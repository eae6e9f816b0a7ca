// The viewer as a program of its own, started from a disc as a user or a
// script starts it: its exit status tells how it ended, 0 after its work,
// 1 after a refusal. The start-up report (CORVANE_VIEWER_REPORT) answers its
// message boxes and ends it once the newest session is loaded.
#include "support/OtherInstance.h"
#include "ViewerProcess.h"

#include "base/KeyStore.h"
#include "encrypted/EncryptedTestSupport.h"
#include "guibase/InstanceServer.h"
#include "support/OwnXServer.h"

#include <QDirIterator>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <optional>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

TEST_F(ViewerProcessTest, ItExitsWithZeroAfterItsWorkAndOneAfterARefusal)
{
    const std::optional<cipher::NewPrivateKey> key = cipher::createPrivateKey(QStringLiteral("a password"));
    ASSERT_TRUE(key);
    auto encrypted = [](const QString& d) {
        QFile::rename(d + QStringLiteral("/Fullbackuplist1.csv"), d + QStringLiteral("/Ebackuplist1.csv"));
        QFile::rename(d + QStringLiteral("/Fulllist.csv"), d + QStringLiteral("/EFulllist.csv"));
    };
    struct Case {
        const char* what;
        std::function<void(const QString&)> make;
        int exitCode;
        QString message; // the start's only message (empty: none)
    };
    const Case cases[] = {
        {"a sound disc, loaded", [](const QString&) {}, 0, QString()},
        {"an encrypted disc, up to its password prompt",
         [&](const QString& d) {
             encrypted(d);
             ASSERT_TRUE(cipher::writeKeyFile(d + QStringLiteral("/KEY"), key->record));
         },
         0, QString()},
        {"a damaged KEY",
         [&](const QString& d) {
             encrypted(d);
             writeBytes(d + QStringLiteral("/KEY"), QByteArray("\x05\x00""ab", 4));
         },
         1, QStringLiteral("Private Key failure to load")},
        {"no disc information", [](const QString& d) { QFile::remove(d + QStringLiteral("/DISK.NFO")); }, 1,
         QStringLiteral("Disk Information file not found")},
        {"only the complete list", [](const QString& d) { QFile::remove(d + QStringLiteral("/Fullbackuplist1.csv")); }, 1,
         QStringLiteral("No Logs found on Disk ??")},
        {"an encrypted list without its key", encrypted, 1,
         QStringLiteral("Failed to find decryption key on disk, can not continue error 910")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString d = disc(QStringLiteral("disc%1").arg(++n));
        c.make(d);
        const Run r = run(d);
        const std::string said = (r.report.join(QLatin1Char('\n')) + QStringLiteral("\n--- output:\n") + r.output).toStdString();
        EXPECT_EQ(r.exitCode, c.exitCode) << said;
        if (c.message.isEmpty())
            EXPECT_EQ(reported(r, QStringLiteral("messages")), QString()) << said;
        else
            EXPECT_TRUE(reported(r, QStringLiteral("messages")).startsWith(c.message)) << said;
    }

    // While Corvane writes a disc the viewer ends at once, without a word.
    SCOPED_TRACE("Corvane writing a disc");
    // A Corvane instance writing a disc.
    OtherInstance corvane(true);
    const Run r = run(disc(QStringLiteral("while-writing")));
    EXPECT_EQ(r.exitCode, 1) << r.output.toStdString();
    EXPECT_EQ(reported(r, QStringLiteral("messages")), QString());
}

TEST_F(ViewerProcessTest, ARestoreThatLeftAFileBehindEndsWithOneHoweverTheViewerEnds)
{
    struct Case {
        const char* what;
        bool damaged;      // a.doc on the disc shorter than its list says
        const char* last;  // how the user ends the viewer
        int exitCode;
        const char* failed; // the restore's "Failed" count
    };
    const Case cases[] = {
        {"every file restored, then Exit", false, "click Command7", 0, "0"},
        {"a file failed, then Exit", true, "click Command7", 1, "1"},
        {"a file failed, then the desktop's close", true, "close Command7", 1, "1"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString d = disc(QStringLiteral("restore%1").arg(++n));
        if (c.damaged)
            writeBytes(d + QStringLiteral("/doc/Docs/a.doc"), QByteArray());
        const QString target = tmpPath(QStringLiteral("target%1").arg(n));
        QDir().mkpath(target);
        const Run r = runDriven(d, {QStringLiteral("choose Combo2 All Files"), QStringLiteral("tickall List3"),
                                    QStringLiteral("click Command2"), QStringLiteral("click Check2"),
                                    QStringLiteral("folder ") + target, QStringLiteral("click Command8"),
                                    QStringLiteral("wait Command10"), QStringLiteral("text Label14"),
                                    QString::fromLatin1(c.last)});
        const std::string said = (r.report.join(QLatin1Char('\n')) + QStringLiteral("\n--- output:\n") + r.output).toStdString();
        EXPECT_TRUE(r.report.contains(QStringLiteral("Label14=") + QLatin1String(c.failed))) << said;
        EXPECT_TRUE(r.report.contains(QStringLiteral("done ") + QLatin1String(c.last))) << said;
        EXPECT_EQ(r.exitCode, c.exitCode) << said;
    }
}

// A target that refuses a restored file the dates of its file on the disc
// (a file system that keeps no times of its own): the file comes back all
// the same, counted a success, and its row says what it lacks.
TEST_F(ViewerProcessTest, ATargetThatRefusesTheDiscsDatesStillGetsTheFileAndItsRowSaysSo)
{
    const QString d = disc(QStringLiteral("dates"));
    const QString target = tmpPath(QStringLiteral("dates-target"));
    QDir().mkpath(target);
    const Run r = runDriven(d,
                            {QStringLiteral("choose Combo2 All Files"), QStringLiteral("tickall List3"),
                             QStringLiteral("click Command2"), QStringLiteral("click Check2"),
                             QStringLiteral("folder ") + target, QStringLiteral("click Command8"),
                             QStringLiteral("wait Command10"), QStringLiteral("rows list9"),
                             QStringLiteral("text Label23"), QStringLiteral("text Label14"),
                             QStringLiteral("click Command7")},
                            kRunDeadlineMs, {{QStringLiteral("CVTEST_REFUSE_TIMES"), QStringLiteral("1")}});
    const std::string said = r.said().toStdString();
    EXPECT_TRUE(r.report.contains(QStringLiteral("list9.row=a.doc|Copy Success (dates not kept)|C:\\Docs\\|doc")))
        << said;
    EXPECT_TRUE(r.report.contains(QStringLiteral("Label23=1"))) << said;
    EXPECT_TRUE(r.report.contains(QStringLiteral("Label14=0"))) << said;
    QFile restored(target + QStringLiteral("/a.doc"));
    ASSERT_TRUE(restored.open(QIODevice::ReadOnly)) << said;
    EXPECT_EQ(restored.readAll(), QByteArray("a"));
    EXPECT_EQ(r.exitCode, 0) << said;
}

// A disc's information file with a line of any length, read on a real X
// display: what the caption takes of it is what a caption can show, and a
// line no list holds is damage named, never an end of the program (a title
// of 20 MB broke the connection to the X server).
TEST_F(ViewerProcessTest, ALongLineOfTheDiscInformationEndsNothingOnARealDisplay)
{
    if (!OwnXServer::available())
        GTEST_SKIP() << "no Xvfb";
    OwnXServer x;
    ASSERT_FALSE(x.display().isEmpty()) << "Xvfb gave no display";
    const QString dated = QStringLiteral("Dated 01/02/2024");
    struct Case {
        const char* what;
        QByteArray firstLine;
        int exitCode;
        QString message; // empty: none
        QString caption; // when loaded
    };
    const Case cases[] = {
        {"a first line of 20 MB", QByteArray(20 << 20, 'F'), 1,
         QStringLiteral("Disk Information file damaged  Line 1 of DISK.NFO is longer than any line Corvane writes"),
         QString()},
        {"a kind of 60,000 characters", "\"" + QByteArray(60000, 'F') + "\"", 0, QString(),
         QStringLiteral("  ") + QString(79, QLatin1Char('F')) + QChar(0x2026) + QStringLiteral("  [1 of 1]  ") + dated},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString d = disc(QStringLiteral("long%1").arg(++n));
        writeBytes(d + QStringLiteral("/DISK.NFO"), c.firstLine + "\r\n\"1 of 1\"\r\n\"" + dated.toUtf8() + "\"\r\n");
        const Run r = run(d, x.display());
        const std::string said = (r.report.join(QLatin1Char('\n')) + QStringLiteral("\n--- output:\n") + r.output.left(2000)).toStdString();
        EXPECT_EQ(r.exitCode, c.exitCode) << said;
        EXPECT_FALSE(r.output.contains(QLatin1String("X11 connection"))) << said;
        EXPECT_EQ(reported(r, QStringLiteral("messages")), c.message) << said;
        if (!c.caption.isEmpty()) {
            EXPECT_EQ(reported(r, QStringLiteral("caption")), c.caption) << said;
        }
    }
}

// A restore opens each target folder once, never through a link at its
// name, and makes every file through it. A chosen folder renamed while the
// restore runs and a link to another folder put at its name: nothing is
// written through the link; the files not restored say the folder is no
// longer the one the restore began with, and the real folder keeps no part
// file. An original folder that is a link (put there after the backup):
// nothing is restored through it, and the rows say so.
TEST_F(ViewerProcessTest, ARestoreWritesNothingThroughALinkAtItsTargetsName)
{
    const QStringList names{QStringLiteral("a.doc"), QStringLiteral("b.doc"), QStringLiteral("c.doc")};
    auto threeFiles = [&](const QString& name) {
        const QString d = discFolder(name);
        writeNfo(d, QStringLiteral("FullBackup Manual"), QStringLiteral("1 of 1"), QStringLiteral("Dated 01/02/2024"));
        QVector<QStringList> records;
        for (int i = 0; i < names.size(); ++i) {
            records << rec(names[i], 1000 * (i + 1), QStringLiteral("C:\\Docs\\"), QStringLiteral("doc"));
            writeBytes(d + QStringLiteral("/doc/Docs/") + names[i], QByteArray(1000 * (i + 1), char('a' + i)));
        }
        writeFullLists(d, records);
        EXPECT_TRUE(QFile::copy(buildBin() + QStringLiteral("/Cvviewer.exe"), d + QStringLiteral("/Cvviewer.exe")));
        EXPECT_TRUE(QFile::link(buildBin() + QStringLiteral("/Cvlibs"), d + QStringLiteral("/Cvlibs")));
        return d;
    };
    const struct {
        const char* what;
        bool swappedMidway; // else the original folder is a link from the start
        QString rowSays;
    } cases[] = {
        {"a chosen folder swapped for a link while the restore runs", true,
         QStringLiteral("is no longer the folder the restore began with")},
        {"an original folder that is a link", false, QStringLiteral("is a symbolic link: nothing is restored through it")},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        const QString d = threeFiles(QStringLiteral("swap%1").arg(n));
        const QString home = tmpPath(QStringLiteral("home%1").arg(n));
        const QString target = c.swappedMidway ? tmpPath(QStringLiteral("target%1").arg(n)) : home + QStringLiteral("/Docs");
        const QString moved = target + QStringLiteral(" moved");
        const QString elsewhere = tmpPath(QStringLiteral("elsewhere%1").arg(n));
        QDir().mkpath(target);
        QDir().mkpath(elsewhere);
        auto swap = [&] {
            ASSERT_TRUE(QFile::rename(target, moved));
            ASSERT_TRUE(QFile::link(elsewhere, target));
        };
        runEnvironment = {{QStringLiteral("CORVANE_DRIVES"), QStringLiteral("C:=") + home + QStringLiteral(":fixed")}};
        QStringList script{QStringLiteral("choose Combo2 All Files"), QStringLiteral("tickall List3"),
                           QStringLiteral("click Command2")};
        if (c.swappedMidway)
            script << QStringLiteral("click Check2") << QStringLiteral("folder ") + target;
        script << QStringLiteral("click Command8") << QStringLiteral("wait Command10") << QStringLiteral("rows list9")
               << QStringLiteral("click Command7");
        const QString held = tmpPath(QStringLiteral("held%1").arg(n));
        QMap<QString, QString> faults;
        if (c.swappedMidway) {
            // Held as the second file is opened on the disc: the first is
            // written, waiting for its flush.
            faults = {{QStringLiteral("CVTEST_HOLD_OPEN"), QStringLiteral("b.doc")},
                      {QStringLiteral("CVTEST_HOLD_READ_ONLY"), QStringLiteral("1")},
                      {QStringLiteral("CVTEST_HOLD_MARK"), held}};
        } else {
            swap();
        }
        Started s = startDriven(d, script, faults);
        if (c.swappedMidway) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return QFileInfo::exists(held) || s.process->state() == QProcess::NotRunning; }, kRunDeadlineMs));
            ASSERT_TRUE(QFileInfo::exists(held)) << s.report().join('\n').toStdString();
            swap();
            QFile::remove(held);
        }
        ASSERT_TRUE(s.process->waitForFinished(kRunDeadlineMs)) << s.report().join('\n').toStdString();
        const QStringList report = s.report();
        const std::string said = report.join('\n').toStdString();
        // Files left behind: the viewer ends with 1.
        EXPECT_EQ(s.process->exitCode(), 1) << said;
        // Nothing went through the link.
        EXPECT_EQ(encryptedtest::filesBelow(elsewhere), QStringList()) << said;
        // The real folder holds no part file.
        for (const QString& f : encryptedtest::filesBelow(c.swappedMidway ? moved : target))
            EXPECT_FALSE(f.contains(QLatin1String(".part-"))) << f.toStdString();
        // Every file that did not come back names its target and why.
        const QStringList rows = report.filter(QRegularExpression(QStringLiteral("^list9.row=")));
        EXPECT_EQ(rows.size(), names.size()) << said;
        for (const QString& row : rows) {
            if (!row.contains(QLatin1String("|Copy Success|"))) {
                EXPECT_TRUE(row.contains(c.rowSays)) << row.toStdString();
            }
        }
        EXPECT_FALSE(rows.filter(c.rowSays).isEmpty()) << said;
        runEnvironment.clear();
    }
}

namespace {

// The steps that restore the disc's one file to a folder chosen in the
// folder picker.
QStringList restoreToPicked(const QString& folder)
{
    return {QStringLiteral("choose Combo2 All Files"), QStringLiteral("tickall List3"), QStringLiteral("click Command2"),
            QStringLiteral("click Check2"),            QStringLiteral("folder ") + folder,  QStringLiteral("click Command8"),
            QStringLiteral("wait Command10"),          QStringLiteral("rows list9"),       QStringLiteral("click Command7")};
}

const QString kRestored = QStringLiteral("list9.row=a.doc|Copy Success|C:\\Docs\\|doc");

} // namespace

// Root starts the disc's viewer with a user's folders in its environment
// (as `sudo -E` keeps them) and picks the restore's folder in the folder
// picker. However the user's settings stand, nothing of root's is made,
// changed or replaced in his folders (the picker's settings, the toolkit's
// runtime folder, its caches) and no link of his is written through: a file
// only root may write that his link leads to stays as it was. Root's picker
// keeps its history in root's own settings.
TEST_F(ViewerProcessTest, RootWithAUsersFoldersPicksAFolderAndLeavesNothingInThem)
{
    if (!UsersFolders::twoUsers())
        GTEST_SKIP() << "two users are needed: the test runs as root to be both";
    // Root's own places, where the tool looks for a Corvane that writes a
    // disc, are every such test's.
    const RootsOwnInstance instance;
    ASSERT_TRUE(instance.held());
    UsersFolders::checkEachCase(tmpPath(QStringLiteral("users")), [&](const UsersFolders& his, int n, std::string* said) {
        const QString d = disc(QStringLiteral("picked%1").arg(n));
        const QString target = tmpPath(QStringLiteral("target%1").arg(n));
        EXPECT_TRUE(QDir().mkpath(target));
        runEnvironment = his.environment();
        const Run r = runDriven(d, restoreToPicked(target), kRunDeadlineMs, his.faults());
        runEnvironment.clear();
        *said = r.said().toStdString();
        EXPECT_EQ(r.exitCode, 0) << *said;
        EXPECT_TRUE(r.report.contains(kRestored)) << *said;
        return target;
    });
}

// A user whose environment names his own folders keeps the folder picker's
// history in his own settings, as always: root with his, and another user
// (nobody) with his.
TEST_F(ViewerProcessTest, AUserWithHisOwnFoldersKeepsThePickersHistoryInHisSettings)
{
    const struct passwd* nobody = ::getpwnam("nobody");
    const bool asRoot = ::geteuid() == 0;
    // (Each look-up gives its answer in one place: it is read at once.)
    const uid_t nobodyUid = nobody ? nobody->pw_uid : 0;
    const gid_t nobodyGid = nobody ? nobody->pw_gid : 0;
    struct Case {
        const char* what;
        bool asNobody;     // else as the test's own user
        bool namedConfig;  // XDG_CONFIG_HOME names his settings folder, else ~/.config
    };
    const Case cases[] = {
        {"his settings in his home", false, false},
        {"his settings folder named", false, true},
        {"another user, his settings in his home", true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        if (c.asNobody && (!asRoot || !nobody))
            continue; // two users are needed
        const QString home = tmpPath(QStringLiteral("own%1/home").arg(n));
        ASSERT_TRUE(QDir().mkpath(home));
        runEnvironment = {{QStringLiteral("HOME"), home}, {QStringLiteral("XDG_CONFIG_HOME"), QString()},
                          {QStringLiteral("XDG_CACHE_HOME"), QString()}};
        QString settings = home + QStringLiteral("/.config");
        if (c.namedConfig) {
            settings = tmpPath(QStringLiteral("own%1/settings").arg(n));
            ASSERT_TRUE(QDir().mkpath(settings));
            runEnvironment.insert(QStringLiteral("XDG_CONFIG_HOME"), settings);
        }
        const QString target = tmpPath(QStringLiteral("own%1/target").arg(n));
        ASSERT_TRUE(QDir().mkpath(target));
        const QString d = disc(QStringLiteral("own%1").arg(n));
        std::optional<UsersFolders> his;
        if (c.asNobody) {
            // His own home, temporary and runtime folders, and the folder he
            // restores into; the disc, the script and the report where he
            // reads and writes them.
            his.emplace(tmpPath(QStringLiteral("own%1").arg(n)), UsersFolders::Settings::NoFolder);
            ASSERT_TRUE(his->ok());
            runEnvironment.insert(his->environment());
            ASSERT_EQ(::chown(QFile::encodeName(target).constData(), nobodyUid, nobodyGid), 0);
            WithoutRootFileRights::openUp(tmpPath(QString()), true);
            QDirIterator it(d, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (it.hasNext())
                WithoutRootFileRights::openUp(it.next());
            settings = his->home() + QStringLiteral("/.config");
            beforeStart = [nobodyUid, nobodyGid] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(nobodyGid) != 0 || ::setuid(nobodyUid) != 0)
                    ::_exit(90);
            };
        }
        // (The test's folders are open to all for the run as another user:
        // the restore into them is asked about.)
        const Run r = runDriven(d, QStringList{QStringLiteral("answer Yes")} + restoreToPicked(target));
        beforeStart = nullptr;
        runEnvironment.clear();
        const std::string said = r.said().toStdString();
        EXPECT_EQ(r.exitCode, 0) << said;
        EXPECT_TRUE(r.report.contains(kRestored)) << said;
        EXPECT_EQ(UsersFolders::lastVisited(settings), target) << said;
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(settings + QStringLiteral("/QtProject.conf")).constData(), &st), 0) << said;
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, c.asNobody ? nobodyUid : ::geteuid());
    }
}

// A named pipe at the toolkit's settings file, where the folder picker
// keeps its history: the viewer names it as it starts and gives the toolkit
// no settings file for the run, so the picker opens at once, the restore
// goes on and the pipe, never opened, stays as it was.
TEST_F(ViewerProcessTest, APipeAtThePickersSettingsFileIsNamedAndNeverWaitedOn)
{
    const QString home = tmpPath(QStringLiteral("pipe/home"));
    const QString settings = home + QStringLiteral("/.config");
    ASSERT_TRUE(QDir().mkpath(settings));
    const QString pipe = settings + QStringLiteral("/QtProject.conf");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    runEnvironment = {{QStringLiteral("HOME"), home}, {QStringLiteral("XDG_CONFIG_HOME"), QString()},
                      {QStringLiteral("XDG_CACHE_HOME"), QString()}};
    const QString target = tmpPath(QStringLiteral("pipe/target"));
    ASSERT_TRUE(QDir().mkpath(target));
    const Run r = runDriven(disc(QStringLiteral("pipe")), restoreToPicked(target));
    runEnvironment.clear();
    const std::string said = r.said().toStdString();
    EXPECT_TRUE(r.ended) << said;
    EXPECT_EQ(r.exitCode, 0) << said;
    EXPECT_TRUE(r.report.contains(kRestored)) << said;
    EXPECT_TRUE(r.output.contains(QStringLiteral("The toolkit's settings file %1 is a named pipe (FIFO), not a file, "
                                                 "it is not read and the folder picker keeps no history in this run")
                                      .arg(pipe)))
        << said;
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(pipe).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}
