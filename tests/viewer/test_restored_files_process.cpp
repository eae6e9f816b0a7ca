// What a restore brings back is the user's: the disc's own viewer, a process
// of its own worked through the window driver, gives each file it restores
// (plain, or deciphered from an encrypted disc; to the original folder or a
// chosen one) the mode of its copy on the disc less the creation mask, as cp
// and tar do; it reaches its target a folder at a time and writes nothing
// through a link another could have put on the way, root included; and a
// file takes its name from what was written, so another user who may write
// in the target folder gets neither the user's bytes nor the user's name.
// Each runs where the file system makes files without a name and where it
// makes none (the file-faults library refuses them).
#include "ViewerProcess.h"

#include "../programs/PartSwap.h"

#include "base/KeyStore.h"
#include "base/encypher.h"
#include "encrypted/EncryptedTestSupport.h"
#include "viewer/DiscRestore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kPassword = QStringLiteral("restored password");

int modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

uid_t ownerOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
}

// The two ways a part file is written: without a name (where the file
// system makes such files), or under a hidden name of its own.
struct Naming {
    const char* what;
    bool unnamed;
};
const Naming kNamings[] = {{"files made without a name", true}, {"a file system that makes none", false}};

} // namespace

class RestoredFilesProcess : public ViewerProcessTest {
protected:
    // A disc of the files `modes` names (name and mode on the disc), in
    // C:\Docs\ (or `folder`), each of its own bytes: a full backup, or an
    // encrypted one whose enciphered copies have those modes.
    QString discOf(const QString& name, const QList<QPair<QString, int>>& modes, bool encrypted,
                   const QString& folder = QStringLiteral("C:\\Docs\\"))
    {
        const QString d = discFolder(name);
        writeNfo(d, encrypted ? QStringLiteral("ENCRYPT Backup Manual") : QStringLiteral("FullBackup Manual"),
                 QStringLiteral("1 of 1"), QStringLiteral("Dated 01/02/2024"));
        QString below = folder.mid(3);
        below.replace(QLatin1Char('\\'), QLatin1Char('/'));
        QVector<QStringList> records;
        for (const auto& [file, mode] : modes) {
            const QByteArray bytes = contentOf(file);
            records << rec(file, bytes.size(), folder, QStringLiteral("txt"));
            const QString onDisc = d + QStringLiteral("/txt/") + below + file;
            if (encrypted) {
                if (!m_key) {
                    m_key = cipher::createPrivateKey(kPassword, 1000);
                    EXPECT_TRUE(m_key);
                }
                const QString plain = tmpPath(QStringLiteral("plain/") + name + QLatin1Char('/') + file);
                writeBytes(plain, bytes);
                QDir().mkpath(QFileInfo(onDisc).path());
                EXPECT_TRUE(cipher::encypher().EncryptFile(plain, onDisc + QStringLiteral(".dec"), true, m_key->fileKey));
                EXPECT_EQ(::chmod(QFile::encodeName(onDisc + QStringLiteral(".dec")).constData(), mode_t(mode)), 0);
            } else {
                writeBytes(onDisc, bytes);
                EXPECT_EQ(::chmod(QFile::encodeName(onDisc).constData(), mode_t(mode)), 0);
            }
        }
        if (encrypted) {
            writeList(d + QStringLiteral("/Ebackuplist1.csv"), records);
            QVector<QStringList> set;
            for (const QStringList& r : records)
                set << setRow(r, 1);
            writeList(d + QStringLiteral("/EFulllist.csv"), set);
            EXPECT_TRUE(cipher::writeKeyFile(d + QStringLiteral("/KEY"), m_key->record));
        } else {
            writeFullLists(d, records);
        }
        EXPECT_TRUE(QFile::copy(buildBin() + QStringLiteral("/Cvviewer.exe"), d + QStringLiteral("/Cvviewer.exe")));
        EXPECT_TRUE(QFile::link(buildBin() + QStringLiteral("/Cvlibs"), d + QStringLiteral("/Cvlibs")));
        return d;
    }
    // Each file's bytes: its name, many times (a file of its own length).
    static QByteArray contentOf(const QString& name)
    {
        return QByteArray("the bytes of " + name.toUtf8() + "\n").repeated(100 + int(qHash(name) % 50));
    }

    // The steps that restore every file of the disc: to the chosen folder,
    // or (empty) to the original folders; a question is answered `answer`.
    static QStringList restoreAll(bool encrypted, const QString& chosen, const QString& answer = QStringLiteral("Yes"))
    {
        QStringList s{QStringLiteral("answer ") + answer + QStringLiteral("|OK")};
        if (encrypted)
            s << QStringLiteral("type Passkey.Text1 ") + kPassword << QStringLiteral("click Passkey.Command2");
        s << QStringLiteral("choose Combo2 All Files") << QStringLiteral("tickall List3") << QStringLiteral("click Command2");
        if (!chosen.isEmpty())
            s << QStringLiteral("click Check2") << QStringLiteral("folder ") + chosen;
        s << QStringLiteral("click Command8") << QStringLiteral("wait Command10") << QStringLiteral("rows list9")
          << QStringLiteral("click Command7");
        return s;
    }
    static QMap<QString, QString> namingFaults(const Naming& n)
    {
        return n.unnamed ? QMap<QString, QString>{}
                         : QMap<QString, QString>{{QStringLiteral("CVTEST_NO_UNNAMED_FILES"), QStringLiteral("1")}};
    }

    // A folder beside the test's in the system's temporary folder that only
    // root may change and every user may pass (the test's own is its
    // user's alone).
    QString places()
    {
        if (!m_places) {
            m_places = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/cvrestored-XXXXXX"));
            EXPECT_TRUE(m_places->isValid());
            EXPECT_EQ(::chmod(QFile::encodeName(m_places->path()).constData(), 0755), 0);
        }
        return m_places->path();
    }

    std::optional<cipher::NewPrivateKey> m_key;
    std::unique_ptr<QTemporaryDir> m_places;
};

// A private file on the disc comes back private whatever the creation mask
// leaves a new file, from a plain disc and deciphered from an encrypted one,
// to its original folder and to a chosen one; every file gets its copy's
// mode less the mask, never more.
TEST_F(RestoredFilesProcess, AFileComesBackNoWiderThanItsCopyOnTheDisc)
{
    const QList<QPair<QString, int>> files{{QStringLiteral("private.txt"), 0600},
                                          {QStringLiteral("shared.txt"), 0644},
                                          {QStringLiteral("group.txt"), 0640},
                                          {QStringLiteral("tool.txt"), 0755}};
    struct Case {
        const char* what;
        bool encrypted;
        bool original;
        mode_t mask;
    };
    const Case cases[] = {
        {"plain, to a chosen folder", false, false, 022},
        {"plain, to the original folder", false, true, 022},
        {"deciphered, to a chosen folder", true, false, 022},
        {"deciphered, to the original folder", true, true, 022},
        {"plain, a mask that takes more", false, false, 077},
    };
    int n = 0;
    for (const Naming& naming : kNamings) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(naming.what) + ", " + c.what);
            ++n;
            const QString d = discOf(QStringLiteral("modes%1").arg(n), files, c.encrypted);
            const QString home = tmpPath(QStringLiteral("home%1").arg(n));
            const QString target = c.original ? home + QStringLiteral("/Docs") : tmpPath(QStringLiteral("chosen%1").arg(n));
            QDir().mkpath(target);
            runEnvironment = {{QStringLiteral("CORVANE_DRIVES"), QStringLiteral("C:=") + home + QStringLiteral(":fixed")}};
            const mode_t mask = c.mask;
            beforeStart = [mask] { ::umask(mask); };
            const Run r = runDriven(d, restoreAll(c.encrypted, c.original ? QString() : target), kRunDeadlineMs,
                                    namingFaults(naming));
            beforeStart = nullptr;
            const std::string said = r.said().toStdString();
            EXPECT_EQ(r.exitCode, 0) << said;
            for (const auto& [file, mode] : files) {
                SCOPED_TRACE(file.toStdString());
                const QString restored = target + QLatin1Char('/') + file;
                EXPECT_TRUE(r.report.contains(QStringLiteral("list9.row=") + file
                                              + (c.encrypted ? QStringLiteral(".dec|Decrypted|") : QStringLiteral("|Copy Success|"))
                                              + QStringLiteral("C:\\Docs\\|txt")))
                    << said;
                EXPECT_EQ(encryptedtest::readAll(restored), contentOf(file));
                EXPECT_EQ(modeOf(restored), int(mode & ~mask & 0777)) << said;
            }
            // Nothing else in the folder.
            EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
                      files.size());
        }
    }
    runEnvironment.clear();
}

// Root restores a user's disc to its original folders, an administrator's
// work: into the user's own folders it restores, and through a link of
// root's own above the home folder; a link the user put at the target's
// place or above it, to a folder of root's, gets nothing through it, and
// every row of it says where the link is.
TEST_F(RestoredFilesProcess, RootRestoringToTheOriginalFoldersWritesNothingThroughAUsersLink)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "root restores another user's disc";
    const struct passwd* user = ::getpwnam("nobody");
    ASSERT_NE(user, nullptr);
    const uid_t uid = user->pw_uid;
    const gid_t gid = user->pw_gid;
    const auto give = [uid, gid](const QString& path) {
        return ::lchown(QFile::encodeName(path).constData(), uid, gid) == 0;
    };
    // Root's own folder, with something of the system's in it.
    const QString rootOnly = tmpPath(QStringLiteral("root-only"));
    QDir().mkpath(rootOnly + QStringLiteral("/profile.d/Work"));
    ASSERT_EQ(::chmod(QFile::encodeName(rootOnly).constData(), 0700), 0);
    struct Case {
        const char* what;
        QString folder;          // the record's original folder
        QString linkAt;          // below the home: the user's link to root's folder (empty: none)
        bool homeThroughRootsLink; // C: is reached through a link of root's
        bool restored;
    };
    const Case cases[] = {
        {"the user's own folders", QStringLiteral("C:\\Docs\\Work\\"), QString(), false, true},
        {"the home reached through a link of root's", QStringLiteral("C:\\Docs\\Work\\"), QString(), true, true},
        {"a link of the user's at the target's place", QStringLiteral("C:\\Docs\\"), QStringLiteral("Docs"), false, false},
        {"a link of the user's above the target", QStringLiteral("C:\\Docs\\Work\\"), QStringLiteral("Docs"), false,
         false},
    };
    int n = 0;
    for (const Naming& naming : kNamings) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(naming.what) + ", " + c.what);
            ++n;
            const QString d = discOf(QStringLiteral("root%1").arg(n), {{QStringLiteral("evil.txt"), 0644}}, false, c.folder);
            // The user's file, as the disc records it.
            QString onDisc = c.folder.mid(3);
            onDisc.replace(QLatin1Char('\\'), QLatin1Char('/'));
            ASSERT_TRUE(give(d + QStringLiteral("/txt/") + onDisc + QStringLiteral("evil.txt")));
            // The user's home, the user's.
            const QString homes = tmpPath(QStringLiteral("homes%1").arg(n));
            const QString home = homes + QStringLiteral("/user");
            QDir().mkpath(home);
            ASSERT_TRUE(give(home));
            QString below = c.folder.mid(3);
            below.replace(QLatin1Char('\\'), QLatin1Char('/'));
            QString expected = home + QLatin1Char('/') + below + QStringLiteral("evil.txt");
            if (c.linkAt.isEmpty()) {
                QDir().mkpath(home + QLatin1Char('/') + below);
                ASSERT_TRUE(give(home + QStringLiteral("/Docs")));
                ASSERT_TRUE(give(home + QLatin1Char('/') + below));
            } else {
                const QString at = home + QLatin1Char('/') + c.linkAt;
                ASSERT_TRUE(QFile::link(rootOnly + QStringLiteral("/profile.d"), at));
                ASSERT_TRUE(give(at));
            }
            QString drive = home;
            if (c.homeThroughRootsLink) {
                drive = tmpPath(QStringLiteral("via%1").arg(n));
                ASSERT_TRUE(QFile::link(homes, drive));
                drive += QStringLiteral("/user");
            }
            runEnvironment = {{QStringLiteral("CORVANE_DRIVES"), QStringLiteral("C:=") + drive + QStringLiteral(":fixed")}};
            const Run r = runDriven(d, restoreAll(false, QString()), kRunDeadlineMs, namingFaults(naming));
            const std::string said = r.said().toStdString();
            // Nothing was written into root's folder.
            EXPECT_EQ(encryptedtest::filesBelow(rootOnly), QStringList()) << said;
            if (c.restored) {
                EXPECT_EQ(r.exitCode, 0) << said;
                EXPECT_EQ(encryptedtest::readAll(expected), contentOf(QStringLiteral("evil.txt"))) << said;
                EXPECT_EQ(modeOf(expected), 0644);
                // Into the folders of the file's own user without a question.
                EXPECT_TRUE(r.report.filter(QStringLiteral("box=")).isEmpty()) << said;
            } else {
                EXPECT_EQ(r.exitCode, 1) << said;
                // The row names the link.
                EXPECT_TRUE(r.report.contains(QStringLiteral("list9.row=evil.txt|") + home + QLatin1Char('/') + c.linkAt
                                              + QStringLiteral(" is a symbolic link: nothing is restored through it|")
                                              + c.folder + QStringLiteral("|txt")))
                    << said;
            }
        }
    }
    runEnvironment.clear();
}

// A target folder every user may write in, without the sticky bit: the
// viewer asks before it restores there. Another user ("nobody") who renames
// the part file away while it is written and puts a file of his own at its
// name gets neither: the restored name holds the user's bytes or nothing
// (and the row says so), and no file he may read holds them.
TEST_F(RestoredFilesProcess, AnotherUserWhoSwapsThePartFileInASharedFolderGetsNeitherTheBytesNorTheName)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "two users are needed: the test runs as root to be both";
    // A file of several chunks, the user's alone.
    const QByteArray bytes = QByteArray("the user's own private bytes, none of them another's\n").repeated(60000);
    int n = 0;
    for (const Naming& naming : kNamings) {
        SCOPED_TRACE(naming.what);
        ++n;
        const QString d = discFolder(QStringLiteral("swap%1").arg(n));
        writeNfo(d, QStringLiteral("FullBackup Manual"), QStringLiteral("1 of 1"), QStringLiteral("Dated 01/02/2024"));
        writeFullLists(d, {rec(QStringLiteral("a.txt"), bytes.size(), QStringLiteral("C:\\Docs\\"), QStringLiteral("txt"))});
        const QString source = d + QStringLiteral("/txt/Docs/a.txt");
        writeBytes(source, bytes);
        ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0600), 0);
        EXPECT_TRUE(QFile::copy(buildBin() + QStringLiteral("/Cvviewer.exe"), d + QStringLiteral("/Cvviewer.exe")));
        EXPECT_TRUE(QFile::link(buildBin() + QStringLiteral("/Cvlibs"), d + QStringLiteral("/Cvlibs")));
        const QString shared = places() + QStringLiteral("/shared%1").arg(n);
        QDir().mkpath(shared);
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
        const QString held = tmpPath(QStringLiteral("held%1").arg(n));
        QMap<QString, QString> faults = namingFaults(naming);
        // Held in the middle of the copy: a chunk written, the rest to come.
        faults.insert(QStringLiteral("CVTEST_HOLD_READ"), source);
        faults.insert(QStringLiteral("CVTEST_HOLD_READ_FROM"), QString::number(viewer::restore::kChunkBytes));
        faults.insert(QStringLiteral("CVTEST_HOLD_MARK"), held);
        beforeStart = [] { ::umask(022); };
        Started s = startDriven(d, restoreAll(false, shared), faults);
        beforeStart = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QFileInfo::exists(held) || s.process->state() == QProcess::NotRunning; }, kRunDeadlineMs));
        ASSERT_TRUE(QFileInfo::exists(held)) << s.report().join('\n').toStdString();
        // The other user: every part file in the folder renamed to a name
        // of his, a file of his own put at its name. With a name to swap,
        // he swaps it; without one, there is none.
        EXPECT_EQ(partswap::swapPartFiles(shared, QStringLiteral(".a.txt.part-")), naming.unnamed ? 0 : 1);
        QFile::remove(held);
        ASSERT_TRUE(s.process->waitForFinished(kRunDeadlineMs)) << s.report().join('\n').toStdString();
        const QStringList report = s.report();
        const std::string said = report.join('\n').toStdString();
        // The viewer asked before it restored there.
        EXPECT_TRUE(report.contains(QStringLiteral("box=") + shared
                                    + QStringLiteral(" may be written by other users and is not sticky: other users "
                                                     "could remove or replace the files restored there.")))
            << said;
        EXPECT_TRUE(report.contains(QStringLiteral("Restore into ") + shared + QStringLiteral(" all the same?"))) << said;
        // The user's name: the user's bytes, the user's alone, or nothing.
        const QString restored = shared + QStringLiteral("/a.txt");
        if (QFileInfo::exists(restored)) {
            EXPECT_EQ(encryptedtest::readAll(restored), bytes);
            EXPECT_EQ(ownerOf(restored), ::geteuid());
            EXPECT_EQ(modeOf(restored), 0600);
            EXPECT_TRUE(report.contains(QStringLiteral("list9.row=a.txt|Copy Success|C:\\Docs\\|txt"))) << said;
            EXPECT_EQ(s.process->exitCode(), 0) << said;
        } else {
            EXPECT_TRUE(report.contains(QStringLiteral("list9.row=a.txt|Failed to Copy|C:\\Docs\\|txt"))) << said;
            EXPECT_EQ(s.process->exitCode(), 1) << said;
        }
        EXPECT_EQ(naming.unnamed, QFileInfo::exists(restored)) << said;
        // No file the other user may read holds any of the user's bytes.
        EXPECT_EQ(partswap::readableHolding(shared, bytes.left(64)), QStringList()) << said;
    }
}

// "Original Location" into a shared sticky folder (as /tmp) where the
// user's folder was moved away and another user made his own of that name:
// the viewer, run by the user ("nobody"), restores nothing into the other's
// folder and says why; into a folder of the user's own there it restores.
TEST_F(RestoredFilesProcess, TheOriginalFolderNowAnotherUsersGetsNothingAndTheRowSaysSo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "folders of two other users are made as root";
    const struct passwd* user = ::getpwnam("nobody");
    ASSERT_NE(user, nullptr);
    const uid_t uid = user->pw_uid;
    const gid_t gid = user->pw_gid;
    const uid_t stranger = 4242; // another user, neither nobody nor root
    // The run's script, report and disc where the user reads and writes them.
    WithoutRootFileRights::openUp(tmpPath(QString()), true);
    const QString sticky = places() + QStringLiteral("/sticky");
    QDir().mkpath(sticky);
    ASSERT_EQ(::chmod(QFile::encodeName(sticky).constData(), 01777), 0);
    runTemp = places() + QStringLiteral("/temp-of-the-user");
    QDir().mkpath(runTemp);
    ASSERT_EQ(::chown(QFile::encodeName(runTemp).constData(), uid, gid), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(runTemp).constData(), 0700), 0);
    runEnvironment = {{QStringLiteral("CORVANE_DRIVES"), QStringLiteral("C:=") + places() + QStringLiteral(":fixed;D:=")
                                                             + sticky + QStringLiteral(":fixed")},
                      {QStringLiteral("HOME"), runTemp}};
    beforeStart = [uid, gid] {
        ::umask(022);
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(90);
    };
    const struct {
        const char* what;
        uid_t owner;
        bool restored;
    } cases[] = {{"the user's own folder", uid, true}, {"another user's folder at its name", stranger, false}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        const QString proj = sticky + QStringLiteral("/proj%1").arg(n);
        QDir().mkpath(proj);
        ASSERT_EQ(::chown(QFile::encodeName(proj).constData(), c.owner, gid_t(-1)), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(proj).constData(), 0777), 0);
        const QString folder = QStringLiteral("D:\\proj%1\\").arg(n);
        const QString d = discOf(QStringLiteral("theirs%1").arg(n), {{QStringLiteral("plan.txt"), 0600}}, false, folder);
        ASSERT_EQ(QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a+rX"), d}), 0);
        // The user's own private file on the disc.
        const QByteArray onDisc = QFile::encodeName(d + QStringLiteral("/txt/proj%1/plan.txt").arg(n));
        ASSERT_EQ(::chown(onDisc.constData(), uid, gid), 0);
        ASSERT_EQ(::chmod(onDisc.constData(), 0600), 0);
        const Run r = runDriven(d, restoreAll(false, QString()));
        const std::string said = r.said().toStdString();
        const QString restored = proj + QStringLiteral("/plan.txt");
        if (c.restored) {
            EXPECT_EQ(r.exitCode, 0) << said;
            EXPECT_TRUE(r.report.contains(QStringLiteral("list9.row=plan.txt|Copy Success|") + folder
                                          + QStringLiteral("|txt")))
                << said;
            EXPECT_EQ(ownerOf(restored), uid);
            EXPECT_EQ(modeOf(restored), 0600);
        } else {
            EXPECT_EQ(r.exitCode, 1) << said;
            EXPECT_TRUE(r.report.contains(QStringLiteral("list9.row=plan.txt|") + proj
                                          + QStringLiteral(" is another user's folder: nothing is restored into it|")
                                          + folder + QStringLiteral("|txt")))
                << said;
            EXPECT_EQ(QDir(proj).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        }
    }
    beforeStart = nullptr;
    runEnvironment.clear();
}

// Root restores a file only into folders of root's and of the file's own
// user (its owner as the disc records it). Root's private folder C:\Priv is
// gone, and in a folder all may write in (sticky, as /tmp) another user
// ("nobody") made his own of that name: root's file restored to its
// Original Location, or to a Different Location that is that user's, is
// asked about first, and No writes nothing there and the row says why; Yes
// restores, as into a folder others may write in. The user's own file goes
// into his folders without a question. Plain and deciphered alike.
TEST_F(RestoredFilesProcess, RootRestoringIntoAnotherUsersFolderAsksAndNoWritesNothingThere)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "root restores into folders of another user's";
    const struct passwd* user = ::getpwnam("nobody");
    ASSERT_NE(user, nullptr);
    const uid_t uid = user->pw_uid;
    const gid_t gid = user->pw_gid;
    const struct {
        const char* what;
        bool encrypted;
        bool original;
        bool usersFile; // the file on the disc is the folder's user's, not root's
        const char* answer;
        bool restored;
    } cases[] = {
        {"root's file to its original folder, No", false, true, false, "No", false},
        {"root's file to its original folder, Yes", false, true, false, "Yes", true},
        {"root's file deciphered to its original folder, No", true, true, false, "No", false},
        {"root's file to a chosen folder of the user's, No", false, false, false, "No", false},
        {"root's file deciphered to a chosen folder of the user's, Yes", true, false, false, "Yes", true},
        {"the user's file to his folder at its original place", false, true, true, "No", true},
        {"the user's file deciphered to a chosen folder of his", true, false, true, "No", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        const QString d = discOf(QStringLiteral("priv%1").arg(n), {{QStringLiteral("inner.txt"), 0644}}, c.encrypted,
                                 QStringLiteral("C:\\Priv\\"));
        if (c.usersFile) {
            const QString onDisc =
                d + QStringLiteral("/txt/Priv/inner.txt") + (c.encrypted ? QStringLiteral(".dec") : QString());
            ASSERT_EQ(::chown(QFile::encodeName(onDisc).constData(), uid, gid), 0);
        }
        // The drive all may write in; the folder at C:\Priv the user's.
        const QString drive = places() + QStringLiteral("/drive%1").arg(n);
        QDir().mkpath(drive);
        ASSERT_EQ(::chmod(QFile::encodeName(drive).constData(), 01777), 0);
        const QString target = c.original ? drive + QStringLiteral("/Priv") : places() + QStringLiteral("/chosen%1").arg(n);
        QDir().mkpath(target);
        ASSERT_EQ(::chown(QFile::encodeName(target).constData(), uid, gid), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0755), 0);
        runEnvironment = {{QStringLiteral("CORVANE_DRIVES"), QStringLiteral("C:=") + drive + QStringLiteral(":fixed")}};
        const Run r = runDriven(d, restoreAll(c.encrypted, c.original ? QString() : target, QLatin1String(c.answer)));
        const std::string said = r.said().toStdString();
        const QString row = QStringLiteral("list9.row=inner.txt") + (c.encrypted ? QStringLiteral(".dec|") : QStringLiteral("|"));
        const QString restored = target + QStringLiteral("/inner.txt");
        // Root's file is asked about, the user's is not.
        const bool asked = r.report.contains(QStringLiteral("box=") + target
                                             + QStringLiteral(" is another user's folder: other users could remove or "
                                                              "replace the files restored there."));
        EXPECT_EQ(asked, !c.usersFile) << said;
        if (asked) {
            EXPECT_TRUE(r.report.contains(QStringLiteral("Restore into ") + target + QStringLiteral(" all the same?")))
                << said;
        }
        EXPECT_EQ(r.report.filter(QStringLiteral("box=")).size(), c.usersFile ? 0 : 1) << said;
        if (c.restored) {
            EXPECT_EQ(r.exitCode, 0) << said;
            EXPECT_TRUE(r.report.contains(row + (c.encrypted ? QStringLiteral("Decrypted|") : QStringLiteral("Copy Success|"))
                                          + QStringLiteral("C:\\Priv\\|txt")))
                << said;
            EXPECT_EQ(encryptedtest::readAll(restored), contentOf(QStringLiteral("inner.txt"))) << said;
            EXPECT_EQ(ownerOf(restored), 0u);
        } else {
            EXPECT_EQ(r.exitCode, 1) << said;
            EXPECT_TRUE(r.report.contains(row + target
                                          + QStringLiteral(" is another user's folder: nothing is restored into it|")
                                          + QStringLiteral("C:\\Priv\\|txt")))
                << said;
            // Nothing at all in the user's folder, no part file either.
            EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList())
                << said;
        }
    }
    runEnvironment.clear();
}
