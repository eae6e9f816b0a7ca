// What the real corvane keeps of its user's (the databases, which hold the
// file key, and their journals; the work lists that name the user's files;
// the folders it makes for them) is its owner's alone from the moment it is
// made, whatever the creation mask would let others have: another user who
// opened a file in a moment it was readable would keep reading whatever is
// written to it after. And a signal that ends the program while it holds the
// key leaves no core with the key in it.
#include "ProgramProcess.h"

#include "burner/VirtualDrives.h"
#include "shell/ACCDATA.h"
#include "shell/Databases.h"
#include "shell/ShellHelpers.h"
#include "support/DiscImage.h"
#include "support/EndingSignals.h"
#include "support/PlannedDisc.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kDrive = QStringLiteral("Private Files CD");

// One file or folder the program made or gave a mode, and its mode then.
struct Made {
    unsigned mode;
    QString path;
};

class PrivateFiles : public ProgramProcessTest {
protected:
    // The drive of this test, the configured writer, with a blank in its
    // tray (of `blocks`, or the kind's).
    void writerWithBlank(qint64 blocks = 0)
    {
        configureVirtualWriter(kDrive, burner::MediumKind::CdRw);
        ASSERT_TRUE(blocks > 0 ? burner::VirtualDrives::insertSmallBlank(kDrive, burner::MediumKind::CdRw, blocks)
                               : burner::VirtualDrives::insertBlank(kDrive));
        ACCDATA::CloseAll();
    }

    // Runs the switch to its end under the creation mask most users have
    // (022: what is made with the default mode is readable by everyone),
    // noting what it makes and every mode it gives; its exit code into
    // *exitCode.
    QVector<Made> runNotingWhatIsMade(const QString& sw, int* exitCode)
    {
        const QString record = tmpPath(QStringLiteral("made-%1").arg(++m_runs));
        QProcess p;
        p.setProcessEnvironment(withFaults(programEnvironment(), {{"CVTEST_RECORD_MADE", record}}));
        p.setChildProcessModifier([] { ::umask(022); });
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(program(), {sw});
        *exitCode = runToEnd(p, 180000);
        QVector<Made> made;
        QFile f(record);
        if (f.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : f.readAll().split('\n')) {
                const qsizetype blank = line.indexOf(' ');
                if (blank > 0)
                    made.push_back({line.left(blank).toUInt(nullptr, 8), QFile::decodeName(line.mid(blank + 1))});
            }
        }
        return made;
    }

private:
    int m_runs = 0;
};

// A run of each kind, and what it leaves in bin/ (the databases are there as
// well: the data folder is the program folder here): the first disc of a set
// of two, whose lists stay for the second, and the disc's own lists.
struct RunCase {
    const char* label;
    const char* sw;
    enum Setup { FirstStart, Full, Encrypted } setup;
    int exitCode;
    std::vector<const char*> left; // what it makes and leaves in bin/
};

class MadePrivate : public PrivateFiles, public ::testing::WithParamInterface<RunCase> {};

} // namespace

// Every file and folder the run makes in bin/ is its owner's alone the moment
// it is made (an unnamed list file, put in place later, included) and at
// every moment after; what it leaves is so still. The drive's busy marker is
// too: no other user can open it to hold a lock on it. Not looked at here:
// what lies below the enciphered copies' folder (copies of the user's files,
// no one else's to reach once their folder is private).
TEST_P(MadePrivate, FromTheFirstByte)
{
    const RunCase& k = GetParam();
    if (k.setup == RunCase::FirstStart) {
        // No databases: the start makes all three.
        ACCDATA::CloseAll();
        for (const databases::Which w : {databases::Logs, databases::Files, databases::Data})
            ASSERT_TRUE(QFile::remove(databases::path(w)));
    } else {
        // Discs that leave some 4 MB for files beside the disc's own: six
        // files of 1 MB take two.
        for (int i = 0; i < 6; ++i)
            makeFile(QStringLiteral("Docs/Work/part%1.txt").arg(i), QByteArray(1000000, char('a' + i)));
        ASSERT_NO_FATAL_FAILURE(writerWithBlank(support::discBlocksGiving(4200000)));
        QDir(binDir() + QStringLiteral("/logs")).removeRecursively();
        if (k.setup == RunCase::Encrypted)
            savePrivateKey(QStringLiteral("a private key"), 1000);
    }

    int exitCode = -1;
    const QVector<Made> made = runNotingWhatIsMade(QLatin1String(k.sw), &exitCode);
    EXPECT_EQ(exitCode, k.exitCode);

    const QString bin = binDir() + QLatin1Char('/');
    const QString copies = bin + QStringLiteral("ENCODE/");
    int unnamed = 0;
    for (const Made& m : made) {
        if (!m.path.startsWith(bin) || m.path.startsWith(copies))
            continue;
        unnamed += m.path.endsWith(QLatin1String(" (deleted)")) ? 1 : 0;
        EXPECT_EQ(m.mode & 07777, S_ISDIR(m.mode) ? 0700u : 0600u)
            << m.path.toStdString() << " had mode " << std::oct << (m.mode & 07777);
    }
    // The lists written whole are made unnamed and put in place when
    // complete: those were looked at too.
    if (k.setup != RunCase::FirstStart) {
        EXPECT_GE(unnamed, 3);
    }
    // None of them was there before the run.
    for (const char* name : k.left) {
        const QString path = bin + QLatin1String(name);
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << name << " is not there";
        EXPECT_EQ(st.st_mode & 07777, S_ISDIR(st.st_mode) ? 0700u : 0600u)
            << name << " has mode " << std::oct << (st.st_mode & 07777);
    }
}

INSTANTIATE_TEST_SUITE_P(
    , MadePrivate,
    ::testing::Values(
        // A scheduled first start makes the databases (and ends: nobody has
        // accepted the licence or configured a writer).
        RunCase{"FirstStart", "/full", RunCase::FirstStart, 1, {"logs.mde", "files.mde", "data.mde"}},
        RunCase{"FullBackup",
                "/full",
                RunCase::Full,
                0,
                {"Fulllist.csv", "Fullbackuplist1.csv", "Fullbackuplist2.csv", "Fulllist.times", "Fulllist.discs",
                 "CDlist.csv", "DISK.NFO", "logs"}},
        RunCase{"EncryptedBackup",
                "/encrypt",
                RunCase::Encrypted,
                0,
                {"EFulllist.csv", "Ebackuplist1.csv", "Ebackuplist2.csv", "CDlist.csv", "DISK.NFO", "logs",
                 "ENCODE"}}),
    [](const ::testing::TestParamInfo<RunCase>& i) { return std::string(i.param.label); });

// The README's blank for a scheduled run, made as a user makes it (by sh,
// under the creation mask most users have, 022: `truncate` makes it 0644) in
// a drive folder another user may enter. The scheduled run burns a file of
// the user's alone into it (a full backup), or an encrypted backup and its
// KEY: the disc is made the user's alone (0600) before anything is written
// into it, and so it stays once taken out of the tray; the other user reads
// neither.
TEST_F(PrivateFiles, ABlankMadeByHandHoldsTheUsersFilesOnlyAsHisAlone)
{
    const struct {
        const char* what;
        const char* sw;
        const char* onDisc; // the end of a path on the disc that was the user's alone
    } cases[] = {
        {"a full backup of a private file", "/full", "/Docs/r.txt"},
        {"an encrypted backup and its key", "/encrypt", "/KEY"},
    };
    const QString secret = makeFile(QStringLiteral("Docs/r.txt"), "the user's alone");
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
    savePrivateKey(QStringLiteral("a private key"), 1000);
    configureVirtualWriter(kDrive, burner::MediumKind::DvdRw);
    const QString folder = QFileInfo(tray()).path();
    // A folder the other user may enter (one the user made himself).
    WithoutRootFileRights::openUp(folder);
    QStringList lines = readmeBlankLines(folder);
    ASSERT_FALSE(lines.isEmpty());
    lines.prepend(QStringLiteral("umask 022"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(burner::VirtualDrives::eject(kDrive));
        ACCDATA::CloseAll();
        ASSERT_NO_FATAL_FAILURE(runShellLines(lines));
        ASSERT_TRUE(QFileInfo::exists(tray()));
        QProcess p;
        p.setProcessEnvironment(programEnvironment());
        p.setChildProcessModifier([] { ::umask(022); });
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(program(), {QLatin1String(c.sw)});
        EXPECT_EQ(runToEnd(p, 180000), 0);
        // On the disc, and in the tray as the user's alone.
        const QStringList onDisc = discimage::paths(tray());
        const QRegularExpression ending(QRegularExpression::escape(QLatin1String(c.onDisc)) + QLatin1Char('$'));
        EXPECT_FALSE(onDisc.filter(ending).isEmpty()) << onDisc.join(QLatin1Char(' ')).toStdString();
        const auto privateAndUnread = [](const QString& image) {
            struct stat st {};
            EXPECT_EQ(::stat(QFile::encodeName(image).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0600u) << image.toStdString();
            if (::geteuid() == 0) {
                EXPECT_FALSE(unprivileged::shell(QStringLiteral("cat \"$1\" >/dev/null"), {image}))
                    << image.toStdString() << " was read by another user";
            }
        };
        privateAndUnread(tray());
        // Taken out of the tray.
        const QStringList before = burner::VirtualDrives::ejectedImages(kDrive);
        ASSERT_TRUE(burner::VirtualDrives::eject(kDrive));
        const QStringList after = burner::VirtualDrives::ejectedImages(kDrive);
        ASSERT_EQ(after.size(), before.size() + 1);
        privateAndUnread(after.last());
    }
}

// A scheduled encrypted run, held in its encryption pass with the file key in
// its memory, ended by SIGQUIT (Ctrl+\) with cores allowed: no core, and
// while it ran no other process of its user could read its memory (the
// kernel gives its /proc files to root). Run as an ordinary user, whom
// that binds.
TEST_F(PrivateFiles, AQuitWhileTheKeyIsHeldLeavesNoCore)
{
    const CoreFiles cores;
    if (!continueAsUnprivileged())
        return;
    ASSERT_TRUE(cores.allowed()) << "cores of any size cannot be allowed here";
    makeFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'));
    ASSERT_NO_FATAL_FAILURE(writerWithBlank());
    QByteArray fileKey;
    savePrivateKey(QStringLiteral("a private key"), 1000, &fileKey);
    // Where a core of the pattern "core" goes.
    const QString folder = tmpPath(QStringLiteral("working"));
    ASSERT_TRUE(QDir().mkpath(folder));

    const QString mark = tmpPath(QStringLiteral("held"));
    QProcess p;
    p.setProcessEnvironment(withFaults(programEnvironment(), {{"CVTEST_HOLD_OPEN", QStringLiteral("#drive-letter-layout")},
                                                              {"CVTEST_HOLD_READ_ONLY", QStringLiteral("0")},
                                                              {"CVTEST_HOLD_MARK", mark}}));
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(program(), {QStringLiteral("/encrypt")});
    ASSERT_TRUE(p.waitForStarted(10000));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(mark) || p.state() == QProcess::NotRunning; }, 180000));
    ASSERT_TRUE(QFileInfo::exists(mark)) << "the run ended before its encryption pass";

    struct stat st {};
    ASSERT_EQ(::stat(QStringLiteral("/proc/%1/status").arg(p.processId()).toLatin1().constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << "the program holding the key may dump its memory";

    ASSERT_EQ(::kill(pid_t(p.processId()), SIGQUIT), 0);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(p.exitCode(), SIGQUIT);
    const QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : left) {
        QFile core(folder + QLatin1Char('/') + name);
        bool holdsKey = false;
        if (core.open(QIODevice::ReadOnly)) {
            // Read in pieces that overlap by the key's length.
            QByteArray tail;
            while (!holdsKey && !core.atEnd()) {
                const QByteArray piece = tail + core.read(1 << 20);
                holdsKey = piece.contains(fileKey) || piece.contains(fileKey.toHex().toUpper());
                tail = piece.right(2 * fileKey.size());
            }
        }
        ADD_FAILURE() << "left in the working folder: " << name.toStdString() << " (" << core.size() << " bytes"
                      << (holdsKey ? ", the file key in it)" : ")");
    }
}
