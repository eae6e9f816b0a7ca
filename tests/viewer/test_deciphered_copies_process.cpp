// "Open Files" on an encrypted disc deciphers each file into a private
// folder of the temporary folder ($TMPDIR/cvviewer-XXXXXX) for the desktop
// to open. Nothing deciphered outlives the run that made it: the disc's own
// viewer, a process of its own worked through the window driver, opens its
// files and is then ended as a logout, a shutdown, kill or Ctrl+C end it;
// its private folder is gone with it. A start removes what a run that could
// not end so left, and never a folder a running viewer holds.
#include "ViewerProcess.h"

#include "base/KeyStore.h"
#include "base/encypher.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kPassword = QStringLiteral("deciphered password");
const QStringList kNames = {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")};
QByteArray contentOf(const QString& name)
{
    return "the plain text of " + name.toUtf8() + "\n";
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

    // The viewer's folders in the temporary folder.
    QStringList viewerFolders() const
    {
        return QDir(runTemp).entryList({QStringLiteral("cvviewer-*")}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    std::optional<cipher::NewPrivateKey> m_key;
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

TEST_F(DecipheredCopiesProcess, AStartRemovesWhatAKilledViewerLeftAndNothingARunningOneHolds)
{
    // What a viewer that was killed (SIGKILL, a power cut) left: its folder
    // with a deciphered file, held by nobody.
    const QString left = runTemp + QStringLiteral("/cvviewer-Ab12Cd");
    writeBytes(left + QStringLiteral("/7/secret.txt"), "plain text");
    // A running viewer's folder, held as it holds it.
    const QString running = runTemp + QStringLiteral("/cvviewer-Zz99Yy");
    writeBytes(running + QStringLiteral("/3/open.txt"), "in use");
    const int hold = ::open(QFile::encodeName(running).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(hold, 0);
    ASSERT_TRUE(platform::holdInUse(hold, running));
    // A user's folder and file of names like them.
    const QString other = runTemp + QStringLiteral("/cvviewer-notes");
    writeBytes(other + QStringLiteral("/keep.txt"), "mine");
    const QString file = runTemp + QStringLiteral("/cvviewer-a1b2c3");
    writeBytes(file, "a file, not a folder");

    const Run r = run(disc(QStringLiteral("sweep")));
    EXPECT_EQ(r.exitCode, 0) << r.said().toStdString();
    EXPECT_FALSE(QFileInfo::exists(left));
    EXPECT_TRUE(QFileInfo::exists(running + QStringLiteral("/3/open.txt")));
    EXPECT_TRUE(QFileInfo::exists(other + QStringLiteral("/keep.txt")));
    EXPECT_TRUE(QFileInfo::exists(file));
    ::close(hold);
}
