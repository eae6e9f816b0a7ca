// "Open Files" on an encrypted disc deciphers each file into a private
// folder of the temporary folder ($TMPDIR/cvviewer-XXXXXX) for the desktop
// to open. Nothing deciphered outlives the run that made it: the disc's own
// viewer, a process of its own worked through the window driver, opens its
// files and is then ended as a logout, a shutdown, kill or Ctrl+C end it,
// or any other signal whose default ends a program; its private folder is
// gone with it, and so are the part files of a restore it was making. A
// start removes what a run that could not end so left (SIGKILL), and never
// a folder a running viewer holds nor a user's own of a like name. The
// private folder is written through what the viewer holds: another user who
// renames it in a shared temporary folder gets nothing; so is a restore's
// target: one swapped for a link gets nothing through it.
#include "ViewerProcess.h"

#include "base/KeyStore.h"
#include "base/encypher.h"
#include "encrypted/EncryptedTestSupport.h"
#include "platform/SafeFile.h"
#include "support/EndingSignals.h"
#include "support/FatMount.h"
#include "viewer/DiscRestore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kPassword = QStringLiteral("deciphered password");
const QStringList kNames = {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")};
// Each file of its own length: a restore, which takes the files by size,
// takes them in the order of their names.
QByteArray contentOf(const QString& name)
{
    return QByteArray("the plain text of " + name.toUtf8() + "\n").repeated(1 + int(kNames.indexOf(name)));
}

} // namespace

class DecipheredCopiesProcess : public ViewerProcessTest {
protected:
    void SetUp() override
    {
        ViewerProcessTest::SetUp();
        runTemp = tmpPath(QStringLiteral("temp"));
        QDir().mkpath(runTemp);
    }

    // An encrypted disc of three files with its viewer.
    QString encryptedDisc(const QString& name)
    {
        const QString d = discFolder(name);
        writeNfo(d, QStringLiteral("ENCRYPT Backup Manual"), QStringLiteral("1 of 1"), QStringLiteral("Dated 01/02/2024"));
        QVector<QStringList> records, set;
        for (const QString& n : kNames) {
            records << rec(n, contentOf(n).size(), QStringLiteral("C:\\Docs\\"), QStringLiteral("txt"));
            set << setRow(records.last(), 1);
        }
        writeList(d + QStringLiteral("/Ebackuplist1.csv"), records);
        writeList(d + QStringLiteral("/EFulllist.csv"), set);
        if (!m_key) {
            m_key = cipher::createPrivateKey(kPassword, 1000);
            EXPECT_TRUE(m_key);
        }
        EXPECT_TRUE(cipher::writeKeyFile(d + QStringLiteral("/KEY"), m_key->record));
        QDir().mkpath(d + QStringLiteral("/txt/Docs"));
        for (const QString& n : kNames) {
            const QString plain = tmpPath(QStringLiteral("plain/") + n);
            writeBytes(plain, contentOf(n));
            EXPECT_TRUE(cipher::encypher().EncryptFile(plain, d + QStringLiteral("/txt/Docs/") + n + QStringLiteral(".dec"),
                                                       true, m_key->fileKey));
        }
        EXPECT_TRUE(QFile::copy(buildBin() + QStringLiteral("/Cvviewer.exe"), d + QStringLiteral("/Cvviewer.exe")));
        EXPECT_TRUE(QFile::link(buildBin() + QStringLiteral("/Cvlibs"), d + QStringLiteral("/Cvlibs")));
        return d;
    }

    // Every folder and file of a tree readable by every user (a disc is).
    static void openUpTree(const QString& root)
    {
        WithoutRootFileRights::openUp(root, false);
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            WithoutRootFileRights::openUp(it.next(), false);
    }

    // The viewer's folders in the temporary folder.
    QStringList viewerFolders() const
    {
        return QDir(runTemp).entryList({QStringLiteral("cvviewer-*")}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // What a viewer's work left: every file in the temporary folder, and the
    // hidden part files of a target folder.
    QStringList workLeft(const QString& target) const
    {
        QStringList left;
        for (const QString& f : encryptedtest::filesBelow(runTemp))
            left << QStringLiteral("temp: ") + f;
        for (const QString& f : encryptedtest::filesBelow(target)) {
            if (f.contains(QLatin1String(".part-")))
                left << QStringLiteral("target: ") + f;
        }
        return left;
    }

    // The lines of the driver's report that begin with "opened=", as paths.
    static QStringList openedFiles(const Started& s)
    {
        QStringList opened;
        for (const QString& l : s.report()) {
            if (l.startsWith(QLatin1String("opened=")))
                opened << l.mid(7);
        }
        return opened;
    }

    // A folder beside the test's in the system's temporary folder, only
    // root may change anything in (the test's own is opened up to all for
    // the runs as another user): what is made in it is a place of its
    // user's own but for what it is.
    QString places()
    {
        if (!m_places) {
            m_places = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/cvplaces-XXXXXX"));
            EXPECT_TRUE(m_places->isValid());
            EXPECT_EQ(::chmod(QFile::encodeName(m_places->path()).constData(), 0755), 0);
        }
        return m_places->path();
    }

    std::optional<cipher::NewPrivateKey> m_key;
    std::unique_ptr<QTemporaryDir> m_places;
};

TEST_F(DecipheredCopiesProcess, TheDecipheredCopiesGoWithTheViewerHoweverTheSystemEndsIt)
{
    const struct {
        const char* what;
        int signal; // 0: the user's Exit
    } cases[] = {{"the user's Exit", 0}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString d = encryptedDisc(QStringLiteral("disc%1").arg(++n));
        QStringList script{QStringLiteral("answer Yes|OK"),
                           QStringLiteral("type Passkey.Text1 ") + kPassword,
                           QStringLiteral("click Passkey.Command2"),
                           QStringLiteral("choose Combo2 All Files"),
                           QStringLiteral("tickall List3"),
                           QStringLiteral("click Command9"),
                           QStringLiteral("wait Command5")};
        script << (c.signal == 0 ? QStringLiteral("click Command5")
                                 : QStringLiteral("waitfile ") + tmpPath(QStringLiteral("never")));
        Started s = startDriven(d, script);
        // Every file deciphered and handed to the desktop.
        QStringList opened;
        const bool allOpened = QTest::qWaitFor(
            [&] {
                opened.clear();
                for (const QString& l : s.report()) {
                    if (l.startsWith(QLatin1String("opened=")))
                        opened << l.mid(7);
                }
                return opened.size() == kNames.size() || s.process->state() == QProcess::NotRunning;
            },
            kRunDeadlineMs);
        ASSERT_TRUE(allOpened && opened.size() == kNames.size()) << s.report().join('\n').toStdString();
        if (c.signal != 0) {
            // While the viewer runs its copies are there, plain, in its folder.
            for (const QString& path : opened) {
                EXPECT_TRUE(path.startsWith(runTemp + QStringLiteral("/cvviewer-"))) << path.toStdString();
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
                EXPECT_EQ(f.readAll(), contentOf(QFileInfo(path).fileName()));
            }
            ASSERT_EQ(::kill(pid_t(s.process->processId()), c.signal), 0);
        }
        ASSERT_TRUE(s.process->waitForFinished(kRunDeadlineMs)) << s.report().join('\n').toStdString();
        // Ended by the system, it ends by that signal once all went.
        if (c.signal != 0)
            EXPECT_EQ(s.process->exitStatus(), QProcess::CrashExit);
        else
            EXPECT_EQ(s.process->exitCode(), 0);
        for (const QString& path : opened)
            EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
        EXPECT_EQ(viewerFolders(), QStringList()) << s.report().join('\n').toStdString();
    }
}

// What a viewer that was killed left (SIGKILL: its folder, with the files it
// deciphered) goes at the next start; a running viewer's folder stays, and
// so does every folder or file of a like name that no viewer made and
// marked: a user's own "cvviewer-notes1" (the length of a viewer's name),
// a private folder of the user's that is no viewer's, a file.
TEST_F(DecipheredCopiesProcess, AStartRemovesWhatAKilledViewerLeftAndNothingARunningOneHoldsNorAUsersFolder)
{
    const QStringList openAll{QStringLiteral("answer Yes|OK"), QStringLiteral("type Passkey.Text1 ") + kPassword,
                              QStringLiteral("click Passkey.Command2"), QStringLiteral("choose Combo2 All Files"),
                              QStringLiteral("tickall List3"), QStringLiteral("click Command9"),
                              QStringLiteral("wait Command5"), QStringLiteral("waitfile ") + tmpPath(QStringLiteral("never"))};
    auto opened = [this](Started& s) {
        QStringList files;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                files = openedFiles(s);
                return files.size() == kNames.size() || s.process->state() == QProcess::NotRunning;
            },
            kRunDeadlineMs));
        return files;
    };
    Started killed = startDriven(encryptedDisc(QStringLiteral("killed")), openAll);
    const QStringList killedFiles = opened(killed);
    ASSERT_EQ(killedFiles.size(), kNames.size()) << killed.report().join('\n').toStdString();
    ASSERT_EQ(::kill(pid_t(killed.process->processId()), SIGKILL), 0);
    ASSERT_TRUE(killed.process->waitForFinished(kRunDeadlineMs));
    // Its deciphered files are still there.
    for (const QString& f : killedFiles)
        EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
    Started running = startDriven(encryptedDisc(QStringLiteral("running")), openAll);
    const QStringList runningFiles = opened(running);
    ASSERT_EQ(runningFiles.size(), kNames.size()) << running.report().join('\n').toStdString();

    // A user's folders and file of names like the viewer's.
    const QString notes = runTemp + QStringLiteral("/cvviewer-notes1");
    writeBytes(notes + QStringLiteral("/keep.txt"), "mine");
    const QString shortName = runTemp + QStringLiteral("/cvviewer-notes");
    writeBytes(shortName + QStringLiteral("/keep.txt"), "mine");
    const QString privateOne = runTemp + QStringLiteral("/cvviewer-Zz99Yy");
    writeBytes(privateOne + QStringLiteral("/3/keep.txt"), "mine");
    ASSERT_TRUE(QFile::setPermissions(privateOne, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QString file = runTemp + QStringLiteral("/cvviewer-a1b2c3");
    writeBytes(file, "a file, not a folder");

    const Run r = run(disc(QStringLiteral("sweep")));
    EXPECT_EQ(r.exitCode, 0) << r.said().toStdString();
    for (const QString& f : killedFiles)
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(f).path())) << f.toStdString();
    for (const QString& f : runningFiles)
        EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
    for (const QString& kept : {notes + QStringLiteral("/keep.txt"), shortName + QStringLiteral("/keep.txt"),
                                privateOne + QStringLiteral("/3/keep.txt"), file})
        EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();
    ASSERT_EQ(::kill(pid_t(running.process->processId()), SIGTERM), 0);
    ASSERT_TRUE(running.process->waitForFinished(kRunDeadlineMs));
    for (const QString& f : runningFiles)
        EXPECT_FALSE(QFileInfo::exists(f)) << f.toStdString();
}

// Every signal whose default ends a program, sent while the viewer is half
// way through its work, ends it by that signal once nothing of the work is
// left: no deciphered file, no part file of a restore in its target, no
// private folder. SIGKILL leaves them, and the next start of the viewer
// removes them all, the restore's part files in the target included. The
// viewer is held at a point of its work (an open the file-faults library
// holds) while the signal goes.
TEST_F(DecipheredCopiesProcess, EverySignalThatEndsTheViewerLeavesNoPlaintextNorPartFileBehind)
{
    const NoCoreFiles noCores;
    const QString target = tmpPath(QStringLiteral("restored"));
    const QStringList login{QStringLiteral("answer Yes|OK"), QStringLiteral("type Passkey.Text1 ") + kPassword,
                            QStringLiteral("click Passkey.Command2"), QStringLiteral("choose Combo2 All Files")};
    const struct {
        const char* what;
        QStringList steps;
        QString heldAt; // the open the viewer is held at, its work half done
    } works[] = {
        // Files deciphered for the desktop: held as the last one's copy is
        // made, the others' written.
        {"decipher",
         {QStringLiteral("tickall List3"), QStringLiteral("click Command9"), QStringLiteral("wait Command5")},
         QStringLiteral(".c.txt.part-*")},
        // Deciphered into a chosen folder: held as the last file's part
        // file is made, the others' written and waiting for their flush.
        {"restore",
         {QStringLiteral("tickall List3"), QStringLiteral("click Command2"), QStringLiteral("click Check2"),
          QStringLiteral("folder ") + target, QStringLiteral("click Command8"), QStringLiteral("wait Command10")},
         QStringLiteral(".c.txt.part-*")},
        // The disc checked after two files were opened: held as the check
        // reads the third.
        {"verify",
         {QStringLiteral("tick List3 a.txt"), QStringLiteral("tick List3 b.txt"), QStringLiteral("click Command9"),
          QStringLiteral("wait Command5"), QStringLiteral("click Command3"), QStringLiteral("wait Command4")},
         QStringLiteral("c.txt.dec")},
    };
    int n = 0;
    for (const auto& w : works) {
        for (const EndingSignal& sig : endingSignals()) {
            SCOPED_TRACE(std::string(w.what) + ", " + sig.name);
            ++n;
            QDir(target).removeRecursively();
            QDir().mkpath(target);
            const QString d = encryptedDisc(QStringLiteral("ends%1").arg(n));
            const QString held = tmpPath(QStringLiteral("held-%1").arg(n));
            // Part files with a name, as on a file system that makes no file
            // without one (one without a name leaves nothing to look at, nor
            // behind).
            Started s = startDriven(d, login + w.steps + QStringList{QStringLiteral("waitfile ") + tmpPath(QStringLiteral("never"))},
                                    {{QStringLiteral("CVTEST_HOLD_OPEN"), w.heldAt},
                                     {QStringLiteral("CVTEST_HOLD_MARK"), held},
                                     {QStringLiteral("CVTEST_NO_UNNAMED_FILES"), QStringLiteral("1")}});
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return QFileInfo::exists(held) || s.process->state() == QProcess::NotRunning; }, kRunDeadlineMs))
                << s.report().join('\n').toStdString() << "\n" << s.process->readAll().toStdString();
            ASSERT_TRUE(QFileInfo::exists(held)) << s.report().join('\n').toStdString();
            // Half way: deciphered files in its folder, or part files in the
            // target.
            EXPECT_FALSE(workLeft(target).isEmpty()) << s.report().join('\n').toStdString();
            ASSERT_EQ(::kill(pid_t(s.process->processId()), sig.number), 0);
            // The held open goes on (a stop waits for it).
            QFile::remove(held);
            ASSERT_TRUE(s.process->waitForFinished(kRunDeadlineMs)) << s.report().join('\n').toStdString();
            // It ended by the signal.
            EXPECT_EQ(s.process->exitStatus(), QProcess::CrashExit);
            EXPECT_EQ(s.process->exitCode(), sig.number);
            if (sig.killed()) {
                EXPECT_FALSE(workLeft(target).isEmpty()) << "a killed viewer left nothing for its next start";
                const Run next = run(d);
                EXPECT_TRUE(next.ended) << next.said().toStdString();
            }
            EXPECT_EQ(workLeft(target), QStringList()) << s.report().join('\n').toStdString();
        }
    }
}

// A restore onto a FAT file system (a USB stick, a memory card), where
// every file shows one owner and one mode (0700) whatever it was made with:
// a viewer killed there (SIGKILL: a plain file half copied, or deciphered
// files waiting for their flush) leaves its part files, and the next start
// of the viewer removes them. A user's own file of a like name there, which
// shows the same owner and mode, stays.
TEST_F(DecipheredCopiesProcess, ARestoreKilledOnAFatTargetLeavesNoPartFileAfterTheNextStart)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root mounts a file system";
    const FatMount fat(tmpPath(QStringLiteral("fat.img")), tmpPath(QStringLiteral("fat")));
    if (fat.unavailable())
        GTEST_SKIP() << fat.why().toStdString();
    ASSERT_TRUE(fat.ok()) << fat.why().toStdString();
    // A plain disc of one file of three chunks.
    const QString plain = discFolder(QStringLiteral("plain"));
    writeNfo(plain, QStringLiteral("FullBackup Manual"), QStringLiteral("1 of 1"), QStringLiteral("Dated 01/02/2024"));
    const QByteArray big = QByteArray("the bytes of big3.txt\n").repeated(int(3 * viewer::restore::kChunkBytes / 22));
    writeFullLists(plain, {rec(QStringLiteral("big3.txt"), big.size(), QStringLiteral("C:\\Docs\\"), QStringLiteral("txt"))});
    const QString bigOnDisc = plain + QStringLiteral("/txt/Docs/big3.txt");
    writeBytes(bigOnDisc, big);
    ASSERT_TRUE(QFile::copy(buildBin() + QStringLiteral("/Cvviewer.exe"), plain + QStringLiteral("/Cvviewer.exe")));
    ASSERT_TRUE(QFile::link(buildBin() + QStringLiteral("/Cvlibs"), plain + QStringLiteral("/Cvlibs")));
    const QStringList restoreTo{QStringLiteral("choose Combo2 All Files"), QStringLiteral("tickall List3"),
                                QStringLiteral("click Command2"), QStringLiteral("click Check2")};
    const struct {
        const char* what;
        QString disc;
        QStringList login;
        QMap<QString, QString> heldAt; // where the viewer is held, its work half done
        QString name;                  // a file it restores
    } works[] = {
        {"a plain file held half copied", plain, {},
         {{QStringLiteral("CVTEST_HOLD_READ"), bigOnDisc},
          {QStringLiteral("CVTEST_HOLD_READ_FROM"), QString::number(viewer::restore::kChunkBytes)}},
         QStringLiteral("big3.txt")},
        {"deciphered files waiting for their flush", encryptedDisc(QStringLiteral("ciphered")),
         {QStringLiteral("answer Yes|OK"), QStringLiteral("type Passkey.Text1 ") + kPassword,
          QStringLiteral("click Passkey.Command2")},
         {{QStringLiteral("CVTEST_HOLD_OPEN"), QStringLiteral(".c.txt.part-*")}},
         QStringLiteral("a.txt")},
    };
    int n = 0;
    for (const auto& w : works) {
        SCOPED_TRACE(w.what);
        ++n;
        const QString target = fat.path() + QStringLiteral("/restored%1").arg(n);
        ASSERT_TRUE(QDir().mkpath(target));
        // The user's own file of a name like a part file's.
        const QString mine = target + QStringLiteral("/.") + w.name + QStringLiteral(".part-Mine01");
        writeBytes(mine, "mine");
        const auto parts = [&target] {
            QStringList found;
            for (const QString& f : QDir(target).entryList(QDir::Files | QDir::Hidden)) {
                if (f.contains(QLatin1String(".part-")) && !f.endsWith(QLatin1String("-Mine01")))
                    found << f;
            }
            return found;
        };
        const QString held = tmpPath(QStringLiteral("held-fat%1").arg(n));
        QMap<QString, QString> faults = w.heldAt;
        faults.insert(QStringLiteral("CVTEST_HOLD_MARK"), held);
        Started s = startDriven(w.disc,
                                w.login + restoreTo
                                    + QStringList{QStringLiteral("folder ") + target, QStringLiteral("click Command8"),
                                                  QStringLiteral("waitfile ") + tmpPath(QStringLiteral("never"))},
                                faults);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QFileInfo::exists(held) || s.process->state() == QProcess::NotRunning; }, kRunDeadlineMs))
            << s.report().join('\n').toStdString();
        ASSERT_TRUE(QFileInfo::exists(held)) << s.report().join('\n').toStdString();
        // Half way: its part files on the FAT, as every file there, root's
        // and of mode 0700.
        const QStringList left = parts();
        ASSERT_FALSE(left.isEmpty()) << s.report().join('\n').toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(target + QLatin1Char('/') + left.first()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        ASSERT_EQ(::kill(pid_t(s.process->processId()), SIGKILL), 0);
        ASSERT_TRUE(s.process->waitForFinished(kRunDeadlineMs));
        EXPECT_EQ(parts(), left) << "the killed viewer left its part files";
        const Run next = run(w.disc);
        EXPECT_TRUE(next.ended) << next.said().toStdString();
        EXPECT_EQ(parts(), QStringList()) << next.said().toStdString();
        EXPECT_TRUE(QFileInfo::exists(mine));
    }
}

// A temporary folder shared by all users without the sticky bit (a shared
// mount's, a lab machine's /tmp): another user may rename what lies in it,
// and the desktop opens each deciphered copy by its path. The viewer, run
// as one user ("nobody"), makes no copy there: with a runtime folder of its
// user's own it deciphers into that, where another user ("daemon") can
// neither rename its folder nor read a copy; without one (and no cache
// folder of its own) it deciphers nothing and says why. Its own user (or a
// cleaner of his) who moves its folder away and puts another at its name
// gets the viewer's next files in a new private folder, never in the one
// at the name, and the moved one emptied: the viewer writes through the
// folder it holds.
TEST_F(DecipheredCopiesProcess, AnotherUserWhoRenamesItsFolderInASharedTemporaryFolderGetsNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "two users are needed: the test runs as root to be both";
    // (Each look-up gives its answer in one place: it is read at once.)
    const struct passwd* victim = ::getpwnam("nobody");
    ASSERT_NE(victim, nullptr);
    const uid_t victimUid = victim->pw_uid;
    const gid_t victimGid = victim->pw_gid;
    const struct passwd* other = ::getpwnam("daemon");
    ASSERT_NE(other, nullptr);
    const uid_t otherUid = other->pw_uid;
    const gid_t otherGid = other->pw_gid;
    ASSERT_NE(victimUid, otherUid);
    // Shared by everybody, without the sticky bit.
    runTemp = tmpPath(QStringLiteral("shared"));
    QDir().mkpath(runTemp);
    ASSERT_EQ(::chmod(QFile::encodeName(runTemp).constData(), 0777), 0);
    // The viewer's disc, script and report where it reads and writes them.
    const QString d = encryptedDisc(QStringLiteral("attacked"));
    WithoutRootFileRights::openUp(tmpPath(QString()), true);
    openUpTree(d);
    // Its user's runtime folder, in a folder only root may change.
    const QString runtime = places() + QStringLiteral("/run-nobody");
    QDir().mkpath(runtime);
    ASSERT_EQ(::chown(QFile::encodeName(runtime).constData(), victimUid, victimGid), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
    runEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    runEnvironment.insert(QStringLiteral("HOME"), places() + QStringLiteral("/no-home"));
    const QString go = tmpPath(QStringLiteral("go"));
    beforeStart = [victimUid, victimGid] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(victimGid) != 0 || ::setuid(victimUid) != 0)
            ::_exit(90);
    };
    const QStringList openAll{QStringLiteral("tickall List3"), QStringLiteral("click Command9"),
                              QStringLiteral("wait Command5")};
    Started s = startDriven(d, QStringList{QStringLiteral("answer Yes|OK"), QStringLiteral("type Passkey.Text1 ") + kPassword,
                                           QStringLiteral("click Passkey.Command2"), QStringLiteral("choose Combo2 All Files")}
                                   + openAll + QStringList{QStringLiteral("waitfile ") + go} + openAll
                                   + QStringList{QStringLiteral("waitfile ") + tmpPath(QStringLiteral("never"))});
    QStringList opened;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            opened = openedFiles(s);
            return opened.size() >= kNames.size() || s.process->state() == QProcess::NotRunning;
        },
        kRunDeadlineMs));
    ASSERT_EQ(opened.size(), kNames.size()) << s.report().join('\n').toStdString();
    // The viewer's folder, as its first files name it: in its user's
    // runtime folder, not in the shared one.
    const QString live = QFileInfo(QFileInfo(opened.first()).path()).path();
    ASSERT_EQ(QFileInfo(live).path(), runtime);
    EXPECT_EQ(encryptedtest::filesBelow(runTemp), QStringList());
    // Neither the other user nor the viewer's own can be swapped by another.
    const QString stolen = runTemp + QStringLiteral("/moved-away");
    const auto swap = [&](uid_t uid, gid_t gid) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(2);
            const QByteArray from = QFile::encodeName(live);
            if (::rename(from.constData(), QFile::encodeName(stolen).constData()) != 0)
                ::_exit(3);
            if (::mkdir(from.constData(), 0777) != 0 || ::chmod(from.constData(), 0777) != 0)
                ::_exit(4);
            ::_exit(0);
        }
        int status = 0;
        return ::waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(swap(otherUid, otherGid), 3) << "another user moved the viewer's folder";
    // Its own user moves it and puts a folder open to all at its name.
    ASSERT_EQ(swap(victimUid, victimGid), 0);
    // The viewer opens the files again.
    writeBytes(go, "go");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            opened = openedFiles(s);
            return opened.size() >= 2 * kNames.size() || s.process->state() == QProcess::NotRunning;
        },
        kRunDeadlineMs));
    ASSERT_EQ(opened.size(), 2 * kNames.size()) << s.report().join('\n').toStdString();
    // Nothing in the folder at the name; the files opened the second time
    // lie in a folder of the viewer's own, private.
    EXPECT_EQ(encryptedtest::filesBelow(live), QStringList());
    for (const QString& path : opened.mid(kNames.size())) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(path.startsWith(live + QLatin1Char('/')));
        const QString folder = QFileInfo(QFileInfo(path).path()).path();
        EXPECT_EQ(QFileInfo(folder).path(), runtime);
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, victimUid);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(encryptedtest::readAll(path), contentOf(QFileInfo(path).fileName()));
    }
    // The moved folder was let go: what it held is gone.
    EXPECT_EQ(encryptedtest::filesBelow(stolen), QStringList());
    ASSERT_EQ(::kill(pid_t(s.process->processId()), SIGTERM), 0);
    ASSERT_TRUE(s.process->waitForFinished(kRunDeadlineMs));
    // Nothing deciphered is left anywhere.
    EXPECT_EQ(encryptedtest::filesBelow(runTemp), QStringList());
    EXPECT_EQ(encryptedtest::filesBelow(runtime), QStringList());

    // Without a runtime folder of its own (nor a cache folder): nothing is
    // deciphered, and the viewer says why.
    runEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"), places() + QStringLiteral("/no-runtime"));
    const Run r = runDriven(d, {QStringLiteral("type Passkey.Text1 ") + kPassword, QStringLiteral("click Passkey.Command2"),
                                QStringLiteral("choose Combo2 All Files"), QStringLiteral("tick List3 a.txt"),
                                QStringLiteral("click Command9"), QStringLiteral("box OK"), QStringLiteral("click Command5")});
    beforeStart = nullptr;
    // (The folder of the test above it is open to all, for the runs as
    // another user: the refusal names the first folder of the path that is.)
    const QString said = r.report.join(QLatin1Char('\n'));
    EXPECT_TRUE(said.contains(QStringLiteral("box=Failed to open file : a.txt (C:\\Docs\\)\nNo deciphered copy of it "
                                             "can be made: the temporary folder %1 is open to other users (")
                                  .arg(runTemp)))
        << r.said().toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral(" may be written by other users and is not sticky) and no other folder of "
                                             "your own was found.")))
        << r.said().toStdString();
    EXPECT_EQ(encryptedtest::filesBelow(runTemp), QStringList());
}

// A temporary folder that cannot hold the deciphered copies is named for
// what it is: missing, or read-only (for the user the viewer runs as); the
// disc and the password are fine, and nothing says they are not.
TEST_F(DecipheredCopiesProcess, ATemporaryFolderThatIsMissingOrReadOnlyIsNamedAsTheReason)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a folder read-only for its user is made as root for nobody";
    const struct passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    WithoutRootFileRights::openUp(tmpPath(QString()), true);
    beforeStart = [uid, gid] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(90);
    };
    // In a folder only root may change: the temporary folder is a place of
    // the user's own but for what it is.
    const QString missing = places() + QStringLiteral("/no such folder");
    const QString readOnly = places() + QStringLiteral("/read-only");
    QDir().mkpath(readOnly);
    ASSERT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0555), 0);
    const struct {
        const char* what;
        QString temp;
        QString why;
    } cases[] = {
        {"missing", missing, QStringLiteral("No deciphered copy of it can be made: the temporary folder %1 does not exist.").arg(missing)},
        {"read-only", readOnly,
         QStringLiteral("No deciphered copy of it can be made: the temporary folder %1 cannot be written - Permission denied.")
             .arg(readOnly)},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        runTemp = c.temp;
        const QString d = encryptedDisc(QStringLiteral("temp%1").arg(++n));
        openUpTree(d);
        const Run r = runDriven(d, {QStringLiteral("type Passkey.Text1 ") + kPassword, QStringLiteral("click Passkey.Command2"),
                                    QStringLiteral("choose Combo2 All Files"), QStringLiteral("tick List3 a.txt"),
                                    QStringLiteral("click Command9"), QStringLiteral("box OK"), QStringLiteral("click Command5")});
        EXPECT_TRUE(r.report.join(QLatin1Char('\n')).contains(QStringLiteral("box=Failed to open file : a.txt (C:\\Docs\\)\n") + c.why))
            << r.said().toStdString();
        EXPECT_FALSE(r.said().contains(QStringLiteral("could not be deciphered"))) << r.said().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_EQ(QDir(readOnly).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// Ctrl+\ (SIGQUIT) ends a program by default with a core dump of its
// memory. The viewer, ended so while it holds the key of an encrypted disc
// (the password given, files deciphered and opened), ends by the signal as
// it does, but is not dumpable while it runs and leaves no core file,
// where core dumps are allowed and the system writes them as files into the
// working folder.
TEST_F(DecipheredCopiesProcess, AQuitLeavesNoCoreHoldingTheKey)
{
    const CoreFiles cores;
    ASSERT_TRUE(cores.allowed()) << "core dumps cannot be allowed here";
    const QString d = encryptedDisc(QStringLiteral("quit"));
    Started s = startDriven(d, {QStringLiteral("answer Yes|OK"), QStringLiteral("type Passkey.Text1 ") + kPassword,
                                QStringLiteral("click Passkey.Command2"), QStringLiteral("choose Combo2 All Files"),
                                QStringLiteral("tickall List3"), QStringLiteral("click Command9"),
                                QStringLiteral("wait Command5"), QStringLiteral("dumpable"),
                                QStringLiteral("waitfile ") + tmpPath(QStringLiteral("never"))});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !s.report().filter(QStringLiteral("dumpable=")).isEmpty() || s.process->state() == QProcess::NotRunning;
        },
        kRunDeadlineMs));
    // Its files were deciphered with the key it holds.
    EXPECT_EQ(openedFiles(s).size(), kNames.size()) << s.report().join('\n').toStdString();
    EXPECT_TRUE(s.report().contains(QStringLiteral("dumpable=0"))) << s.report().join('\n').toStdString();
    ASSERT_EQ(::kill(pid_t(s.process->processId()), SIGQUIT), 0);
    ASSERT_TRUE(s.process->waitForFinished(kRunDeadlineMs)) << s.report().join('\n').toStdString();
    EXPECT_EQ(s.process->exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(s.process->exitCode(), SIGQUIT);
    if (cores.writtenAsFiles()) {
        EXPECT_EQ(cores.coresIn(d), QStringList());
    }
    EXPECT_EQ(viewerFolders(), QStringList());
}
