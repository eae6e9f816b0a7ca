// Cvrj as a process of its own, started from a disc as a user starts it and
// worked through a small library preloaded for the test only: the status it
// ends with, what it holds on the disc it was started from while it runs,
// and what a run that was killed leaves behind for the next one to remove.
#include "RejoinFixture.h"

#include "../programs/PartSwap.h"

#include "base/BackupKind.h"
#include "rejoin/JOINMOD.h"
#include "support/DiscEntries.h"
#include "support/EndingSignals.h"
#include "support/FatMount.h"
#include "support/OwnXServer.h"
#include "support/UsersFolders.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>

#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>

#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

const QString kBuildBin = QStringLiteral(CORVANE_BUILD_PROGRAM_DIR "/bin");
// Discs of 2,048,000 bytes: 5,000,000 bytes give three pieces, one a disc.
constexpr qint64 kCapacity = 2048000;
constexpr qint64 kSize = 5000000;
const QString kName = QStringLiteral("film.avi");

// The link a /proc entry holds, as a path.
QString linkOf(const QString& path)
{
    return QFileInfo(path).symLinkTarget();
}

bool within(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

class CvrjProcessTest : public RejoinTest {
protected:
    void SetUp() override
    {
        RejoinTest::SetUp();
        ASSERT_TRUE(QFileInfo(kBuildBin + QStringLiteral("/Cvrj.exe")).isExecutable());
        set = splitFile(QStringLiteral("a"), kName, kSize, kCapacity, 1);
        ASSERT_EQ(set.pieces, 3);
        ASSERT_EQ(set.discs, 3);
        temp = tmpPath(QStringLiteral("tool-tmp"));
        QDir().mkpath(temp);
        target = tmpPath(QStringLiteral("restore"));
        QDir().mkpath(target);
        QDir().mkpath(tmpPath(QStringLiteral("user")));
    }

    // Disc `disc` of the set as the writer lays it out, Cvrj.exe and its
    // runtime folder on it.
    QString toolDisc(int disc, const QString& folderName)
    {
        const QString folder = layDisc(set, disc, folderName, false);
        EXPECT_TRUE(QFile::copy(kBuildBin + QStringLiteral("/Cvrj.exe"), folder + QStringLiteral("/Cvrj.exe")));
        EXPECT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), kBuildBin + QLatin1Char('/')
                                                                                     + kinds::kDiscRuntimeFolder,
                                                           folder}),
                  0);
        return folder;
    }

    // A run of Cvrj.exe from `disc` in a process of its own, the folders
    // `media` standing for the discs in the drives, its windows worked by
    // `script` (steps of the window driver); on an X display when one is
    // named (":7"), else offscreen.
    struct Run {
        std::unique_ptr<QProcess> process;
        QString reportFile;
        qint64 pid = 0;
    };
    // `faults` turns on what the file faults library makes the machine do
    // (its variables).
    std::unique_ptr<Run> start(const QString& disc, const QStringList& media, const QStringList& script,
                               const QString& workingFolder = QString(), const QString& display = QString(),
                               QMap<QString, QString> faults = {})
    {
        for (auto it = everyRunFaults.cbegin(); it != everyRunFaults.cend(); ++it)
            faults.insert(it.key(), it.value());
        auto run = std::make_unique<Run>();
        const QString n = QString::number(++m_runs);
        const QString scriptFile = tmpPath(QStringLiteral("script-") + n);
        run->reportFile = tmpPath(QStringLiteral("report-") + n);
        QFile f(scriptFile);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(script.join(QLatin1Char('\n')).toUtf8());
        f.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("LD_LIBRARY_PATH"));
        env.remove(QStringLiteral("QT_PLUGIN_PATH"));
        env.remove(QStringLiteral("CORVANE_REJOIN_REPORT"));
        OwnXServer::chooseDisplay(env, display);
        env.insert(QStringLiteral("HOME"), tmpPath(QStringLiteral("user")));
        env.insert(QStringLiteral("TMPDIR"), temp);
        env.insert(QStringLiteral("CORVANE_MEDIA"), media.join(QLatin1Char(':')));
        env.insert(QStringLiteral("CORVANE_DRIVES"), QStringLiteral("C:=") + homeDir() + QStringLiteral(":fixed"));
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(CORVANE_WINDOW_DRIVER)
                                                     + (faults.isEmpty() ? QString()
                                                                         : QStringLiteral(":" CORVANE_FILE_FAULTS)));
        for (auto it = faults.cbegin(); it != faults.cend(); ++it)
            env.insert(it.key(), it.value());
        setVariables(env, runEnvironment);
        env.insert(QStringLiteral("CORVANE_DRIVER_SCRIPT"), scriptFile);
        env.insert(QStringLiteral("CORVANE_DRIVER_REPORT"), run->reportFile);
        run->process = std::make_unique<QProcess>();
        run->process->setProcessEnvironment(env);
        run->process->setWorkingDirectory(workingFolder.isEmpty() ? disc : workingFolder);
        run->process->setProcessChannelMode(QProcess::MergedChannels);
        if (beforeStart)
            run->process->setChildProcessModifier(beforeStart);
        run->process->start(disc + QStringLiteral("/Cvrj.exe"), QStringList());
        EXPECT_TRUE(run->process->waitForStarted(30000));
        run->pid = run->process->processId();
        return run;
    }
    static QStringList report(const Run& run)
    {
        QFile r(run.reportFile);
        return r.open(QIODevice::ReadOnly) ? QString::fromUtf8(r.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                           : QStringList();
    }
    static std::string said(const Run& run)
    {
        return (report(run).join(QLatin1Char('\n')) + QStringLiteral("\n--- output:\n")
                + QString::fromLocal8Bit(run.process->readAll()))
            .toStdString();
    }
    // Waits until the driver reported a line beginning with `line`.
    bool reported(const Run& run, const QString& line, int ms = 60000)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            if (!report(run).filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(line))).isEmpty())
                return true;
            if (run.process->state() == QProcess::NotRunning)
                return false;
            run.process->waitForFinished(50);
        }
        return false;
    }
    // The status the run ended with; -1 when it crashed or did not end
    // within the deadline.
    static int finish(Run& run, int deadlineMs = 120000)
    {
        if (!run.process->waitForFinished(deadlineMs)) {
            run.process->kill();
            run.process->waitForFinished(10000);
            return -1;
        }
        return run.process->exitStatus() == QProcess::NormalExit ? run.process->exitCode() : -1;
    }

    // Where the last box's report begins (its text, then what followed it);
    // the end when no box was reported.
    static qsizetype lastBoxAt(const QStringList& lines)
    {
        for (qsizetype i = lines.size() - 1; i >= 0; --i) {
            if (lines.at(i).startsWith(QLatin1String("box=")))
                return i;
        }
        return lines.size();
    }

    // The private folders of the runs in the temporary folder.
    QStringList copies() const
    {
        QStringList names = QDir(temp).entryList({QStringLiteral("cvrj-*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        names.sort();
        return names;
    }
    // The partial files in the target folder.
    QStringList partFiles() const
    {
        QStringList names = QDir(target).entryList({QLatin1Char('.') + kName + QStringLiteral(".part-*")},
                                                   QDir::Files | QDir::Hidden | QDir::System);
        names.sort();
        return names;
    }
    // The private folder a running Cvrj runs from.
    static QString copyOf(const Run& run)
    {
        return QFileInfo(linkOf(QStringLiteral("/proc/%1/exe").arg(run.pid))).fileName() == QLatin1String("Cvrj.exe")
                   ? QFileInfo(QFileInfo(linkOf(QStringLiteral("/proc/%1/exe").arg(run.pid))).path()).fileName()
                   : QString();
    }
    // The partial file a running Cvrj has open.
    QString partOf(const Run& run) const
    {
        QDirIterator it(QStringLiteral("/proc/%1/fd").arg(run.pid), QDir::AllEntries | QDir::System);
        while (it.hasNext()) {
            const QString held = linkOf(it.next());
            if (QFileInfo(held).path() == target)
                return QFileInfo(held).fileName();
        }
        return QString();
    }

    QStringList loginAndJoin() const
    {
        return {QStringLiteral("type Passkey.Text1 ") + QString::fromLatin1(kPassword), QStringLiteral("click Passkey.Command2"),
                QStringLiteral("click Frame1.Command2"), QStringLiteral("folder ") + target};
    }

    SplitSet set;
    QString temp;
    QString target;
    // Run in the started process before Cvrj (a creation mask, say); none
    // when empty.
    std::function<void()> beforeStart;
    // What the file-faults library makes the machine do in every run
    // besides what a run is given.
    QMap<QString, QString> everyRunFaults;
    // Set in Cvrj's environment besides (its user's folders, say); one given
    // a null value is removed from it.
    QMap<QString, QString> runEnvironment;

private:
    int m_runs = 0;
};

namespace {

// What a running Cvrj holds on the folder `disc`: its working folder, open
// files and mapped files there.
QStringList heldOn(const QString& disc, qint64 pid)
{
    const QString proc = QStringLiteral("/proc/%1").arg(pid);
    QStringList held;
    if (within(linkOf(proc + QStringLiteral("/cwd")), disc))
        held << QStringLiteral("working folder ") + linkOf(proc + QStringLiteral("/cwd"));
    QDirIterator fds(proc + QStringLiteral("/fd"), QDir::AllEntries | QDir::System);
    int descriptors = 0;
    while (fds.hasNext()) {
        const QString link = linkOf(fds.next());
        ++descriptors;
        if (within(link, disc))
            held << QStringLiteral("open ") + link;
    }
    QFile maps(proc + QStringLiteral("/maps"));
    int mapped = 0;
    if (maps.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : maps.readAll().split('\n')) {
            const int at = line.indexOf('/');
            if (at < 0)
                continue;
            ++mapped;
            if (within(QString::fromLocal8Bit(line.mid(at)), disc))
                held << QStringLiteral("mapped ") + QString::fromLocal8Bit(line.mid(at));
        }
    }
    // A process that could not be looked at holds something unknown.
    if (descriptors == 0 || mapped == 0)
        held << QStringLiteral("<cannot look at process %1>").arg(pid);
    return held;
}

} // namespace

// A user who starts Cvrj in a terminal in a folder of the disc: once it runs
// from its private copy, nothing of it is on that disc (working folder, open
// files, mapped libraries), so the disc can be unmounted while it waits for
// the password and while it asks for the next disc.
TEST_F(CvrjProcessTest, RunningFromItsCopyItHoldsNothingOnTheDiscItStartedFrom)
{
    const QString disc = toolDisc(1, QStringLiteral("disc1"));
    QDir().mkpath(disc + QStringLiteral("/Extras"));
    const QString go = tmpPath(QStringLiteral("go"));
    const QString giveUp = tmpPath(QStringLiteral("give up"));
    auto run = start(disc, {disc},
                     QStringList{QStringLiteral("wait Passkey.Text1"), QStringLiteral("waitfile ") + go}
                         + loginAndJoin()
                         + QStringList{QStringLiteral("waitfile ") + giveUp, QStringLiteral("box No"),
                                       QStringLiteral("box OK")},
                     disc + QStringLiteral("/Extras"));
    ASSERT_TRUE(reported(*run, QStringLiteral("done wait Passkey.Text1"))) << said(*run);
    const QString exe = linkOf(QStringLiteral("/proc/%1/exe").arg(run->pid));
    EXPECT_TRUE(within(exe, temp)) << exe.toStdString();
    EXPECT_EQ(heldOn(disc, run->pid), QStringList()) << said(*run);

    // Piece 1 joined from this disc, Cvrj asks for the disc of piece 2.
    QFile(go).open(QIODevice::WriteOnly);
    ASSERT_TRUE(reported(*run, QStringLiteral("asked=Insert Disk For File - ") + kName + QStringLiteral(".2")))
        << said(*run);
    EXPECT_EQ(heldOn(disc, run->pid), QStringList()) << said(*run);
    EXPECT_EQ(run->process->state(), QProcess::Running);

    QFile(giveUp).open(QIODevice::WriteOnly);
    EXPECT_EQ(finish(*run), 1) << said(*run);
    EXPECT_EQ(copies(), QStringList());
    EXPECT_EQ(entries(target), QStringList());
}

// How Cvrj ends tells a script or a desktop launcher whether it did its
// work: 0 after the file was joined or when the user chose Exit, 1 after a
// refusal or a failure.
TEST_F(CvrjProcessTest, ItEndsWithStatus0AfterAJoinOrTheUsersExitAnd1AfterARefusalOrFailure)
{
    const QString pw = QStringLiteral("type Passkey.Text1 ") + QString::fromLatin1(kPassword);
    const QString login = QStringLiteral("click Passkey.Command2");
    struct Case {
        const char* name;
        // Changes the discs (1, 2, 3) after they are laid out.
        std::function<void(const QStringList& discs)> damage;
        bool allDiscs; // all three in drives (else only disc 1)
        QStringList script;
        int status;
        QString box; // the last box's text begins so (its lines, blank ones left out)
    };
    const auto rewrite = [](const QString& path, const QByteArray& content) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    };
    const QVector<Case> cases = {
        {"joined", {}, true, loginAndJoin() << QStringLiteral("box OK"), 0, QStringLiteral("File Merged ")},
        {"exit at the password prompt", {}, true, {QStringLiteral("click Passkey.Command1")}, 0, QString()},
        {"exit in the join view", {}, true, {pw, login, QStringLiteral("click Frame1.Command1")}, 0, QString()},
        {"no key file",
         [](const QStringList& d) { QFile::remove(d[0] + QStringLiteral("/KEY")); },
         true,
         {QStringLiteral("box OK")},
         1,
         QStringLiteral("NO KEY FOUND ON DISK ?")},
        {"damaged key file",
         [&](const QStringList& d) { rewrite(d[0] + QStringLiteral("/KEY"), QByteArray("\x40\x00short", 7)); },
         true,
         {QStringLiteral("box OK")},
         1,
         QStringLiteral("Private Key failure to load")},
        {"no list of split files",
         [](const QStringList& d) { QFile::remove(d[0] + QStringLiteral("/LargefullList.csv")); },
         true,
         {QStringLiteral("box OK")},
         1,
         QStringLiteral("Log File not Found, unable to continue")},
        {"unreadable catalogue",
         [&](const QStringList& d) {
             rewrite(d[0] + QStringLiteral("/LARGEFILEBACKUP.csv"), "\"\",\"film.avi\",2048000,1,1\r\n");
         },
         true,
         {pw, login, QStringLiteral("box Abort")},
         1,
         QStringLiteral("Could not find largefulllist.csv")},
        {"refused catalogue",
         [&](const QStringList& d) {
             QFile f(d[0] + QStringLiteral("/LARGEFILEBACKUP.csv"));
             ASSERT_TRUE(f.open(QIODevice::ReadOnly));
             QList<QByteArray> lines = f.readAll().split('\n');
             f.close();
             lines.removeAt(1); // piece 2 is not in the catalogue
             rewrite(d[0] + QStringLiteral("/LARGEFILEBACKUP.csv"), lines.join('\n'));
         },
         true,
         {pw, login, QStringLiteral("box OK")},
         1,
         QStringLiteral("The split file cannot be rejoined from this disc set")},
        // A damaged catalogue, and one that names a file no disc can hold
        // the pieces of: refused before a file is made in the user's folder.
        {"catalogue with a stray double quote",
         [&](const QStringList& d) {
             replaceInFile(d[0] + QStringLiteral("/LARGEFILEBACKUP.csv"), "\"film.avi\"", "\"fi\"lm.avi\"");
         },
         true,
         {pw, login, QStringLiteral("box OK")},
         1,
         QStringLiteral("The split file cannot be rejoined from this disc set:\nLine 1 of LARGEFILEBACKUP.csv holds a "
                        "stray double quote.")},
        {"name too long for its pieces",
         [&](const QStringList& d) {
             for (const char* name : {"/LARGEFILEBACKUP.csv", "/LargefullList.csv"})
                 replaceInFile(d[0] + QLatin1String(name), "\"film.avi\"", "\"" + QByteArray(300, 'n') + "\"");
         },
         true,
         {pw, login, QStringLiteral("box OK")},
         1,
         QStringLiteral("The split file cannot be rejoined from this disc set:\nThe catalogue names the file")},
        {"split that failed",
         [&](const QStringList& d) {
             replaceInFile(d[0] + QStringLiteral("/LargefullList.csv"), "\"SUCCESS\"", "\"FAILED\"");
         },
         true,
         {pw, login, QStringLiteral("click Frame1.Command2"), QStringLiteral("box OK")},
         1,
         QStringLiteral("Split Failed according to log files")},
        {"damaged piece",
         [&](const QStringList& d) { rewrite(d[1] + QLatin1Char('/') + kName + QStringLiteral(".2"), "short"); },
         true,
         loginAndJoin() << QStringLiteral("box OK"),
         1,
         QStringLiteral("Error Encountered during Merge File")},
        {"disc given up", {}, false, loginAndJoin() << QStringLiteral("box No") << QStringLiteral("box OK"), 1,
         QStringLiteral("Error encountered, can not rejoin files")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString tag = QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-'));
        QStringList discs{toolDisc(1, tag + QStringLiteral("-1"))};
        for (int d = 2; d <= 3; ++d)
            discs << layDisc(set, d, tag + QStringLiteral("-%1").arg(d), false);
        if (c.damage)
            c.damage(discs);
        for (const QString& f : entries(target))
            QFile::remove(target + QLatin1Char('/') + f);
        auto run = start(discs[0], c.allDiscs ? discs : QStringList{discs[0]}, c.script);
        EXPECT_EQ(finish(*run), c.status) << said(*run);
        const QStringList lines = report(*run);
        const QStringList boxes = lines.filter(QRegularExpression(QStringLiteral("^box=")));
        // The last box's lines and what was reported after it.
        const QString lastBox = lines.mid(lastBoxAt(lines)).join(QLatin1Char('\n'));
        if (c.box.isEmpty())
            EXPECT_EQ(boxes, QStringList()) << said(*run);
        else
            EXPECT_TRUE(!boxes.isEmpty() && lastBox.startsWith(QStringLiteral("box=") + c.box)) << said(*run);
        // Nothing but a joined file is left behind.
        const bool joined = c.box == QLatin1String("File Merged ");
        EXPECT_EQ(entries(target), joined ? QStringList{kName} : QStringList());
        if (joined) {
            EXPECT_EQ(sha256(target + QLatin1Char('/') + kName), sha256(set.original));
        }
        EXPECT_EQ(copies(), QStringList());
    }
}

// A target that refuses the joined file the dates of its pieces on the disc
// (a file system that keeps no times of its own): the file is joined all the
// same, the run ends as a join does, and its message says what it lacks.
TEST_F(CvrjProcessTest, ATargetThatRefusesTheDiscsDatesStillGetsTheJoinedFileAndTheMessageSaysSo)
{
    QStringList discs{toolDisc(1, QStringLiteral("dates-1"))};
    for (int d = 2; d <= 3; ++d)
        discs << layDisc(set, d, QStringLiteral("dates-%1").arg(d), false);
    auto run = start(discs[0], discs, loginAndJoin() << QStringLiteral("box OK"), QString(), QString(),
                     {{QStringLiteral("CVTEST_REFUSE_TIMES"), QStringLiteral("1")}});
    EXPECT_EQ(finish(*run), 0) << said(*run);
    const QStringList lines = report(*run);
    const QString lastBox = lines.mid(lastBoxAt(lines)).join(QLatin1Char('\n'));
    const QString joined = target + QLatin1Char('/') + kName;
    EXPECT_TRUE(lastBox.startsWith(QStringLiteral("box=File Merged ")))
        << said(*run);
    EXPECT_TRUE(lastBox.contains(rejoin::JoinJob::timesRefusedText(joined, QStringLiteral("Operation not permitted"))))
        << said(*run);
    EXPECT_EQ(entries(target), QStringList{kName});
    EXPECT_EQ(sha256(joined), sha256(set.original));
}

// A run that is killed leaves its private copy in the temporary folder and
// its partial file in the target folder; each is held by the run that made
// it, so the next start of Cvrj removes a copy nobody holds, and the next
// join into that folder the partial files of that file nobody holds, never
// those of a run still going.
TEST_F(CvrjProcessTest, WhatAKilledRunLeftIsRemovedByTheNextButNothingARunningOneHolds)
{
    // Partial files with a name, as on a file system that makes no file
    // without one (a killed run leaves nothing of one without a name).
    everyRunFaults = {{QStringLiteral("CVTEST_NO_UNNAMED_FILES"), QStringLiteral("1")}};
    QStringList discs{toolDisc(1, QStringLiteral("disc1"))};
    for (int d = 2; d <= 3; ++d)
        discs << layDisc(set, d, QStringLiteral("disc%1").arg(d), false);

    // Two joins into the same folder, each waiting for disc 2.
    const QString goOn = tmpPath(QStringLiteral("go on"));
    const QStringList waiting = loginAndJoin() << QStringLiteral("waitfile ") + goOn << QStringLiteral("box No")
                                               << QStringLiteral("box OK");
    auto killed = start(discs[0], {discs[0]}, waiting);
    ASSERT_TRUE(reported(*killed, QStringLiteral("asked=Insert Disk For File - "))) << said(*killed);
    const QString killedCopy = copyOf(*killed);
    const QString killedPart = partOf(*killed);
    ASSERT_FALSE(killedCopy.isEmpty());
    ASSERT_FALSE(killedPart.isEmpty());
    auto running = start(discs[0], {discs[0]}, waiting);
    ASSERT_TRUE(reported(*running, QStringLiteral("asked=Insert Disk For File - "))) << said(*running);
    const QString runningCopy = copyOf(*running);
    const QString runningPart = partOf(*running);
    ASSERT_FALSE(runningCopy.isEmpty());
    ASSERT_FALSE(runningPart.isEmpty());
    // The second start and join took nothing of the first, which runs.
    QStringList both{killedCopy, runningCopy};
    both.sort();
    EXPECT_EQ(copies(), both);
    QStringList parts{killedPart, runningPart};
    parts.sort();
    EXPECT_EQ(partFiles(), parts);

    ::kill(pid_t(killed->pid), SIGKILL);
    EXPECT_EQ(finish(*killed), -1);
    // The killed run's copy and partial file are still there.
    EXPECT_EQ(copies().size(), 2);
    EXPECT_EQ(partFiles().size(), 2);

    // A third run, every disc at hand, joins the file into the same folder.
    auto third = start(discs[0], discs, loginAndJoin() << QStringLiteral("box OK"));
    EXPECT_EQ(finish(*third), 0) << said(*third);
    EXPECT_TRUE(report(*third).contains(QStringLiteral("box=File Merged "))) << said(*third);
    EXPECT_EQ(sha256(target + QLatin1Char('/') + kName), sha256(set.original));
    // The killed run's leftovers are gone, the running one's are not.
    EXPECT_EQ(copies(), QStringList{runningCopy});
    EXPECT_EQ(partFiles(), QStringList{runningPart});

    // The running join is given up: it removes its own.
    QFile(goOn).open(QIODevice::WriteOnly);
    EXPECT_EQ(finish(*running), 1) << said(*running);
    EXPECT_EQ(copies(), QStringList());
    EXPECT_EQ(entries(target), QStringList{kName});
}

// Every signal whose default ends a program, sent while Cvrj joins (piece 1
// written into its part file, Cvrj asking for the disc of piece 2), ends it
// by that signal once the join has stopped, its part file is gone and its
// private copy too. SIGKILL leaves both, and the next start of Cvrj, before
// any join, removes them.
TEST_F(CvrjProcessTest, EverySignalThatEndsItLeavesNoPartFileNorCopyBehind)
{
    // Partial files with a name, as on a file system that makes no file
    // without one (a killed run leaves nothing of one without a name).
    everyRunFaults = {{QStringLiteral("CVTEST_NO_UNNAMED_FILES"), QStringLiteral("1")}};
    const NoCoreFiles noCores;
    const QString disc = toolDisc(1, QStringLiteral("disc1"));
    const QStringList waiting = loginAndJoin() << QStringLiteral("waitfile ") + tmpPath(QStringLiteral("never"));
    for (const EndingSignal& sig : endingSignals()) {
        SCOPED_TRACE(sig.name);
        auto run = start(disc, {disc}, waiting);
        ASSERT_TRUE(reported(*run, QStringLiteral("asked=Insert Disk For File - "))) << said(*run);
        // Half way: its copy runs, piece 1 is in the part file.
        ASSERT_EQ(copies().size(), 1);
        ASSERT_EQ(partFiles().size(), 1);
        ASSERT_EQ(::kill(pid_t(run->pid), sig.number), 0);
        ASSERT_TRUE(run->process->waitForFinished(60000)) << said(*run);
        // It ended by the signal.
        EXPECT_EQ(run->process->exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(run->process->exitCode(), sig.number);
        if (sig.killed()) {
            EXPECT_EQ(copies().size(), 1);
            EXPECT_EQ(partFiles().size(), 1);
            auto next = start(disc, {disc}, {QStringLiteral("click Passkey.Command1")});
            EXPECT_EQ(finish(*next), 0) << said(*next);
        }
        EXPECT_EQ(copies(), QStringList());
        EXPECT_EQ(partFiles(), QStringList());
        EXPECT_EQ(entries(target), QStringList());
    }
}

// A disc's catalogues and disc information with a line of any length, read
// on a real X display: a line no list holds makes a damaged catalogue,
// refused with its reason and status 1, and a long value a list can hold is
// shown as far as the window shows it; no text from the disc ends the
// program (a name of 20 MB as the folder picker's title broke the
// connection to the X server).
TEST_F(CvrjProcessTest, ALongLineOfACatalogueEndsNothingOnARealDisplay)
{
    if (!OwnXServer::available())
        GTEST_SKIP() << "no Xvfb";
    OwnXServer x;
    ASSERT_FALSE(x.display().isEmpty()) << "Xvfb gave no display";
    const QString pw = QStringLiteral("type Passkey.Text1 ") + QString::fromLatin1(kPassword);
    const QString login = QStringLiteral("click Passkey.Command2");
    // Every disc's file `name`, the text `from` in it replaced by `to`.
    const auto replaced = [](const char* name, const QByteArray& from, const QByteArray& to) {
        return [=](const QStringList& discs) {
            for (const QString& d : discs)
                replaceInFile(d + QLatin1Char('/') + QLatin1String(name), from, to);
        };
    };
    const QByteArray folder60k = "C:\\" + QByteArray(60000, 'F') + "\\";
    struct Case {
        const char* what;
        std::function<void(const QStringList& discs)> damage;
        QStringList script;
        int status;
        QStringList box;     // the last box's lines
        QString shownFolder; // what Label5 holds (empty: not looked at)
    };
    const Case cases[] = {
        {"a name of 20 MB", replaced("LARGEFILEBACKUP.csv", "\"film.avi\"", "\"" + QByteArray(20 << 20, 'n') + "\""),
         {pw, login, QStringLiteral("box OK")}, 1,
         {QStringLiteral("The split file cannot be rejoined from this disc set:"),
          QStringLiteral("Line 1 of LARGEFILEBACKUP.csv is longer than any line Corvane writes.")},
         {}},
        // A line a list holds: the folder (shown only) is shown up to the
        // length the window shows, and the file is joined.
        {"a folder of 60,000 characters", replaced("LARGEFILEBACKUP.csv", "\"C:\\Videos\\\"", "\"" + folder60k + "\""),
         {pw, login, QStringLiteral("text Label5"), QStringLiteral("click Frame1.Command2"),
          QStringLiteral("folder ") + target, QStringLiteral("box OK")},
         0, {QStringLiteral("File Merged ")},
         QString::fromLatin1(folder60k.left(1023)) + QChar(0x2026)},
        {"a first line of 20 MB in the disc information",
         replaced("DISK.NFO", "\"LargeFile Backup Manual\"", QByteArray(20 << 20, 'F')),
         {pw, login, QStringLiteral("box OK")}, 1,
         {QStringLiteral("The split file cannot be rejoined from this disc set:"),
          QStringLiteral("Line 1 of DISK.NFO is longer than any line Corvane writes.")},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString tag = QString::fromLatin1(c.what).replace(QLatin1Char(' '), QLatin1Char('-'));
        QStringList discs{toolDisc(1, tag + QStringLiteral("-1"))};
        for (int d = 2; d <= 3; ++d)
            discs << layDisc(set, d, tag + QStringLiteral("-%1").arg(d), false);
        c.damage(discs);
        for (const QString& f : entries(target))
            QFile::remove(target + QLatin1Char('/') + f);
        auto run = start(discs[0], discs, c.script, QString(), x.display());
        const int status = finish(*run);
        const QStringList said = report(*run);
        const QString output = QString::fromLocal8Bit(run->process->readAll());
        const std::string told = (said.join(QLatin1Char('\n')).left(3000) + QStringLiteral("\n--- output:\n")
                                  + output.left(2000)).toStdString();
        EXPECT_EQ(status, c.status) << told;
        EXPECT_FALSE(output.contains(QLatin1String("X11 connection"))) << told;
        // The last box, line by line as the driver reports it.
        const qsizetype at = lastBoxAt(said);
        ASSERT_LT(at, said.size()) << told;
        QStringList box = said.mid(at, c.box.size());
        box[0].remove(0, 4);
        EXPECT_EQ(box, c.box) << told;
        if (c.status == 0) {
            EXPECT_EQ(entries(target), QStringList{kName});
            EXPECT_EQ(sha256(target + QLatin1Char('/') + kName), sha256(set.original));
        } else {
            EXPECT_EQ(entries(target), QStringList());
        }
        if (!c.shownFolder.isEmpty()) {
            EXPECT_TRUE(said.contains(QStringLiteral("Label5=") + c.shownFolder)) << told;
        }
        EXPECT_EQ(copies(), QStringList());
    }
}

// What stands on a disc where Cvrj reads a file is not always a file: a
// damaged, badly copied or hostile disc holds a named pipe, a socket, a
// folder or a symbolic link under the name of the key, a catalogue, the
// disc information or a piece. Each run ends within its deadline (one that
// hangs is killed and fails), names the entry for what it is and ends with
// 1, makes nothing in the user's folder, and never takes bytes from off the
// disc; a link that stays on the disc is read as the file it leads to, and
// the file is joined.
TEST_F(CvrjProcessTest, EachEntryOfADiscIsNamedAndNoRunHangs)
{
    const QString pw = QStringLiteral("type Passkey.Text1 ") + QString::fromLatin1(kPassword);
    const QString login = QStringLiteral("click Passkey.Command2");
    const QStringList toJoinView{QStringLiteral("answer OK|Abort"), pw, login, QStringLiteral("wait Frame1.Command1"),
                            QStringLiteral("click Frame1.Command1")};
    const QStringList join = QStringList{QStringLiteral("answer OK|Abort")} + loginAndJoin();
    struct Place {
        const char* what;
        int disc;          // the disc that holds the entry
        const char* entry; // its name at the disc's root
        QStringList script;
        // What the last box says of each kind (named pipe, socket, folder,
        // link outside); a link inside is read as the file.
        std::array<QString, 4> said;
    };
    const QString piece = kName + QStringLiteral(".2");
    // The box's text for each kind of entry: what it begins with, then the
    // entry named for what it is.
    const auto named = [](const QString& box, const QString& entry) {
        const QString at = box.isEmpty() ? QString() : box + QStringLiteral("\n\n") + entry;
        return std::array<QString, 4>{at + QStringLiteral(" is a named pipe (FIFO), not a file."),
                                      at + QStringLiteral(" is a socket, not a file."),
                                      at + QStringLiteral(" is a folder, not a file."),
                                      at + QStringLiteral(" leads outside the disc.")};
    };
    const Place places[] = {
        {"key", 1, "KEY", toJoinView, named(QStringLiteral("Private Key failure to load"), QStringLiteral("The key file KEY"))},
        {"list of split files", 1, "LargefullList.csv", toJoinView,
         named(QStringLiteral("Log File not Found, unable to continue"), QStringLiteral("LargefullList.csv"))},
        {"piece catalogue", 1, "LARGEFILEBACKUP.csv", toJoinView,
         named(QStringLiteral("Could not find largefulllist.csv"), QStringLiteral("LARGEFILEBACKUP.csv"))},
        {"disc information", 1, "DISK.NFO", toJoinView,
         named(QStringLiteral("The split file cannot be rejoined from this disc set:"), QStringLiteral("DISK.NFO"))},
        // The piece's path depends on where the disc is: its end is enough.
        {"piece on the second disc", 2, "", join, named(QString(), QString())},
    };
    // A run that does not end within this hung: it is killed and fails.
    constexpr int kDeadlineMs = 30000;
    int n = 0;
    for (const Place& p : places) {
        SCOPED_TRACE(p.what);
        for (const discentries::KindCase& k : discentries::kinds()) {
            SCOPED_TRACE(k.name);
            const QString tag = QStringLiteral("entries%1").arg(++n);
            QStringList discs{toolDisc(1, tag + QStringLiteral("-1"))};
            for (int d = 2; d <= 3; ++d)
                discs << layDisc(set, d, tag + QStringLiteral("-%1").arg(d), false);
            const QString disc = discs.at(p.disc - 1);
            const QString name = *p.entry ? QString::fromLatin1(p.entry) : piece;
            QString why;
            ASSERT_TRUE(discentries::replaceWith(k.kind, disc + QLatin1Char('/') + name, disc,
                                                 tmpPath(QStringLiteral("outside/") + tag), &why))
                << why.toStdString();
            for (const QString& f : entries(target))
                QFile::remove(target + QLatin1Char('/') + f);
            const bool linkInside = k.kind == discentries::Kind::LinkInside;
            auto run = start(discs[0], discs, p.script);
            const int status = finish(*run, kDeadlineMs);
            const QStringList lines = report(*run);
            const QString lastBox = lines.mid(lastBoxAt(lines)).join(QLatin1Char('\n'));
            if (linkInside) {
                // Read as the file: the join view, or the file joined.
                EXPECT_EQ(status, 0) << said(*run);
                if (p.script == join) {
                    EXPECT_TRUE(lastBox.startsWith(QStringLiteral("box=File Merged "))) << said(*run);
                    EXPECT_EQ(sha256(target + QLatin1Char('/') + kName), sha256(set.original));
                } else {
                    EXPECT_TRUE(lines.contains(QStringLiteral("done click Frame1.Command1"))) << said(*run);
                }
                continue;
            }
            const size_t i = k.kind == discentries::Kind::NamedPipe ? 0
                             : k.kind == discentries::Kind::Socket  ? 1
                             : k.kind == discentries::Kind::Folder  ? 2
                                                                    : 3;
            EXPECT_EQ(status, 1) << said(*run);
            // The driver reports a box line by line, blank lines left out.
            const QString box = QString(p.said.at(i)).replace(QStringLiteral("\n\n"), QStringLiteral("\n"));
            EXPECT_TRUE(lastBox.contains(box)) << box.toStdString() << "\n" << said(*run);
            if (p.script == join) {
                EXPECT_TRUE(lastBox.contains(QStringLiteral("Error Encountered during Merge File"))) << said(*run);
            }
            EXPECT_EQ(entries(target), QStringList());
            EXPECT_EQ(copies(), QStringList());
        }
    }
}

// Started from a disc, Cvrj copies itself and its runtime folder before it
// runs; a named pipe in that folder (or anything else that is no file or
// folder) is not copied and never waited for: Cvrj runs from the disc, as it
// can when no copy can be made.
TEST_F(CvrjProcessTest, ANamedPipeInTheRuntimeFolderHoldsNothingUp)
{
    const QString disc = toolDisc(1, QStringLiteral("pipe-in-runtime"));
    const QString pipe = disc + QLatin1Char('/') + kinds::kDiscRuntimeFolder + QStringLiteral("/zz-pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    auto run = start(disc, {disc}, {QStringLiteral("click Passkey.Command1")});
    EXPECT_EQ(finish(*run, 30000), 0) << said(*run);
    EXPECT_EQ(copies(), QStringList());
}

namespace {

// The files a process has mapped (its code among them), as "device:inode"
// the way /proc/<pid>/maps names them.
QSet<QString> mappedFiles(qint64 pid)
{
    QSet<QString> out;
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 6 && f.at(4) != "0")
            out.insert(QString::fromLatin1(f.at(3) + ':' + f.at(4)));
    }
    return out;
}

// Every file below a folder as "device:inode", as mappedFiles() names them.
QMap<QString, QString> filesBelow(const QString& folder)
{
    QMap<QString, QString> out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
            out.insert(QString::asprintf("%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                                         static_cast<unsigned long long>(st.st_ino)),
                       path);
    }
    return out;
}

} // namespace

// A temporary folder shared by all users without the sticky bit (a shared
// mount's, a lab machine's /tmp), and Cvrj started from a disc by one user
// (root here). Another user ("nobody") moves the folder Cvrj's copy runs
// from away and puts a folder of his own at its name, holding the disc's
// program and libraries as his own files, at the moments the copy finds
// its code by path: as it takes over its folder just after the switch to
// the copy, and as it loads its platform plugin from its runtime folder;
// twice each. Every time the copy runs only what it copied: none of his
// files is mapped into it, it asks for the password of the disc it was
// started from, and it ends as its Exit ends it, leaving no copy behind.
TEST_F(CvrjProcessTest, AnotherUserWhoSwapsItsFolderInASharedTemporaryFolderGetsNothingLoaded)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "two users are needed: the test runs as root to be both";
    const QString disc = toolDisc(1, QStringLiteral("attacked"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a+rX"), disc}), 0);
    WithoutRootFileRights::openUp(disc);
    // Shared by everybody, without the sticky bit.
    temp = tmpPath(QStringLiteral("shared"));
    QDir().mkpath(temp);
    WithoutRootFileRights::openUp(temp, true);
    ASSERT_EQ(::chmod(QFile::encodeName(temp).constData(), 0777), 0);
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const struct {
        const char* when;
        const char* open; // the copy's open it is held at
    } moments[] = {
        {"as the copy takes over its folder", ".corvane-private"},
        {"as the copy loads its platform plugin", "libqoffscreen.so"},
    };
    int n = 0;
    for (int round = 1; round <= 2; ++round) {
        for (const auto& m : moments) {
            SCOPED_TRACE(std::string(m.when) + ", try " + std::to_string(round));
            const QString tag = QString::number(++n);
            const QString mark = tmpPath(QStringLiteral("held-") + tag);
            const QString looked = tmpPath(QStringLiteral("looked-") + tag);
            auto run = start(disc, {disc},
                             {QStringLiteral("wait Passkey.Text1"), QStringLiteral("waitfile ") + looked,
                              QStringLiteral("click Passkey.Command1")},
                             QString(), QString(),
                             {{QStringLiteral("CVTEST_HOLD_OPEN"), QString::fromLatin1(m.open)},
                              {QStringLiteral("CVTEST_HOLD_READ_ONLY"), QStringLiteral("1")},
                              {QStringLiteral("CVTEST_HOLD_IN"), QStringLiteral("cvrj-*")},
                              {QStringLiteral("CVTEST_HOLD_MARK"), mark}});
            ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(mark) || run->process->state() == QProcess::NotRunning; },
                                  60000));
            ASSERT_TRUE(QFileInfo::exists(mark)) << said(*run);
            // The folder the copy runs from; the other user's swap.
            const QString folder = QFileInfo(linkOf(QStringLiteral("/proc/%1/exe").arg(run->pid))).path();
            ASSERT_TRUE(QFileInfo(folder).fileName().startsWith(QLatin1String("cvrj-"))) << folder.toStdString();
            const QString moved = temp + QStringLiteral("/moved-") + tag;
            const bool swapped = unprivileged::shell(QStringLiteral("mv \"$1\" \"$2\" && mkdir \"$1\" && cp -r \"$3/Cvlibs\" "
                                                         "\"$3/Cvrj.exe\" \"$1/\""),
                                          {folder, moved, disc});
            const QMap<QString, QString> his = swapped ? filesBelow(folder) : QMap<QString, QString>();
            QFile::remove(mark);

            // (A try that fails here still lets the others run.)
            EXPECT_TRUE(reported(*run, QStringLiteral("done wait Passkey.Text1"))) << said(*run);
            QStringList loaded;
            for (const QString& file : mappedFiles(run->pid)) {
                if (his.contains(file))
                    loaded << his.value(file);
            }
            EXPECT_EQ(loaded, QStringList()) << "the other user's files run in the user's Cvrj";
            QFile(looked).open(QIODevice::WriteOnly);
            EXPECT_EQ(finish(*run), 0) << said(*run);
            // No copy of the user's is left, wherever it was.
            for (const QString& place : {temp, runtime}) {
                QDirIterator it(place, {QStringLiteral("cvrj-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
                while (it.hasNext()) {
                    const QString left = it.next();
                    EXPECT_TRUE(swapped && left == folder) << left.toStdString() << " is left";
                }
            }
            if (swapped)
                QDir(folder).removeRecursively();
            QDir(moved).removeRecursively();
        }
    }
}

// The user (or a cleaner of the temporary folder) moves the folder Cvrj's
// copy runs from just after the switch to the copy: the copy still reads
// the disc it was started from (it asks for that disc's password, and never
// says there is no key), runs from what it holds, and at its end removes
// what it had there.
TEST_F(CvrjProcessTest, ACopyWhoseFolderWasMovedStillReadsTheDiscItStartedFrom)
{
    const QString disc = toolDisc(1, QStringLiteral("moved"));
    const QString mark = tmpPath(QStringLiteral("held"));
    const QString looked = tmpPath(QStringLiteral("looked"));
    auto run = start(disc, {disc},
                     {QStringLiteral("wait Passkey.Text1"), QStringLiteral("waitfile ") + looked,
                      QStringLiteral("click Passkey.Command1")},
                     QString(), QString(),
                     {{QStringLiteral("CVTEST_HOLD_OPEN"), QStringLiteral(".corvane-private")},
                      {QStringLiteral("CVTEST_HOLD_READ_ONLY"), QStringLiteral("1")},
                      {QStringLiteral("CVTEST_HOLD_IN"), QStringLiteral("cvrj-*")},
                      {QStringLiteral("CVTEST_HOLD_MARK"), mark}});
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(mark) || run->process->state() == QProcess::NotRunning; }, 60000));
    ASSERT_TRUE(QFileInfo::exists(mark)) << said(*run);
    const QString folder = QFileInfo(linkOf(QStringLiteral("/proc/%1/exe").arg(run->pid))).path();
    const QString moved = QFileInfo(folder).path() + QStringLiteral("/moved-away");
    ASSERT_EQ(::rename(QFile::encodeName(folder).constData(), QFile::encodeName(moved).constData()), 0);
    QFile::remove(mark);
    ASSERT_TRUE(reported(*run, QStringLiteral("done wait Passkey.Text1"))) << said(*run);
    EXPECT_EQ(report(*run).filter(QStringLiteral("NO KEY FOUND")), QStringList()) << said(*run);
    QFile(looked).open(QIODevice::WriteOnly);
    EXPECT_EQ(finish(*run), 0) << said(*run);
    EXPECT_EQ(entries(moved), QStringList());
    QDir(moved).removeRecursively();
    EXPECT_EQ(copies(), QStringList());
}

// "No" to "Overwrite Warning" is the user's choice, not an error: the file
// there is kept, Cvrj says so and ends with 0, and offers no restart. A
// second Cvrj joining the same file into the same folder meanwhile (the
// first waits at its last piece while the second joins it all) makes the
// first find the file there at its end: it asks as it does at the start,
// and keeps or replaces it as the user answers.
TEST_F(CvrjProcessTest, KeepingAFileOfTheTargetsNameIsNoErrorAlsoWhenASecondCvrjJoinedIt)
{
    QStringList discs{toolDisc(1, QStringLiteral("kept-1"))};
    for (int d = 2; d <= 3; ++d)
        discs << layDisc(set, d, QStringLiteral("kept-%1").arg(d), false);
    const QString joined = target + QLatin1Char('/') + kName;
    const QString kept = QStringLiteral("box=Output file (") + joined + QStringLiteral(") already exists.");
    const auto noError = [](const QStringList& lines) {
        return lines.filter(QStringLiteral("Error")).isEmpty() && lines.filter(QStringLiteral("restart")).isEmpty();
    };

    // A file of that name there at the start.
    {
        SCOPED_TRACE("a file there at the start, kept");
        QFile old(joined);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older file of the same name");
        old.close();
        auto run = start(discs[0], discs, loginAndJoin() << QStringLiteral("box No") << QStringLiteral("box OK"));
        EXPECT_EQ(finish(*run), 0) << said(*run);
        const QStringList lines = report(*run);
        const QStringList last = lines.mid(lastBoxAt(lines));
        EXPECT_TRUE(!last.isEmpty() && last.first() == kept) << said(*run);
        EXPECT_TRUE(last.contains(QStringLiteral("It was kept as it is, and nothing was joined over it."))) << said(*run);
        EXPECT_TRUE(noError(lines)) << said(*run);
        QFile f(joined);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("an older file of the same name"));
        EXPECT_EQ(entries(target), QStringList{kName});
        QFile::remove(joined);
    }

    // Joined by a second Cvrj while the first waited at its last piece.
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "joined meanwhile, replaced" : "joined meanwhile, kept");
        const QString mark = tmpPath(replace ? QStringLiteral("held-yes") : QStringLiteral("held-no"));
        auto first = start(discs[0], discs,
                           loginAndJoin() << (replace ? QStringLiteral("box Yes") : QStringLiteral("box No"))
                                          << QStringLiteral("box OK"),
                           QString(), QString(),
                           {{QStringLiteral("CVTEST_HOLD_OPEN"), kName + QStringLiteral(".3")},
                            {QStringLiteral("CVTEST_HOLD_MARK"), mark}});
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(mark) || first->process->state() == QProcess::NotRunning; },
                              60000));
        ASSERT_TRUE(QFileInfo::exists(mark)) << said(*first);
        auto second = start(discs[0], discs, loginAndJoin() << QStringLiteral("box OK"));
        EXPECT_EQ(finish(*second), 0) << said(*second);
        ASSERT_TRUE(report(*second).contains(QStringLiteral("box=File Merged "))) << said(*second);
        QFile::remove(mark);
        EXPECT_EQ(finish(*first), 0) << said(*first);
        const QStringList lines = report(*first);
        // Asked as at the start, then told what came of it.
        EXPECT_TRUE(lines.contains(QStringLiteral("Are you sure you want to overwrite it?"))) << said(*first);
        const QStringList last = lines.mid(lastBoxAt(lines));
        EXPECT_TRUE(!last.isEmpty() && last.first() == (replace ? QStringLiteral("box=File Merged ") : kept))
            << said(*first);
        EXPECT_TRUE(noError(lines)) << said(*first);
        EXPECT_EQ(sha256(joined), sha256(set.original));
        EXPECT_EQ(entries(target), QStringList{kName});
        EXPECT_EQ(copies(), QStringList());
        QFile::remove(joined);
    }
}

// Ctrl+\ (SIGQUIT) ends a program by default with a core dump of its
// memory: Cvrj, ended so once the password is given (its key derived from
// it is held), ends by the signal as it does, but is not dumpable while it
// runs and leaves no core file, where core dumps are allowed and the
// system writes them as files into the working folder.
TEST_F(CvrjProcessTest, AQuitLeavesNoCoreHoldingTheKey)
{
    const CoreFiles cores;
    ASSERT_TRUE(cores.allowed()) << "core dumps cannot be allowed here";
    // Started from a folder that is no disc it runs where it is, in its
    // working folder (a copy's working folder is removed with it).
    const QString folder = toolDisc(1, QStringLiteral("quit"));
    const QString pw = QStringLiteral("type Passkey.Text1 ") + QString::fromLatin1(kPassword);
    auto run = start(folder, {}, {pw, QStringLiteral("click Passkey.Command2"), QStringLiteral("wait Frame1.Command2"),
                                  QStringLiteral("dumpable"), QStringLiteral("waitfile ") + tmpPath(QStringLiteral("never"))},
                     folder);
    ASSERT_TRUE(reported(*run, QStringLiteral("dumpable="))) << said(*run);
    EXPECT_TRUE(report(*run).contains(QStringLiteral("dumpable=0"))) << said(*run);
    ASSERT_EQ(::kill(pid_t(run->pid), SIGQUIT), 0);
    ASSERT_TRUE(run->process->waitForFinished(60000)) << said(*run);
    EXPECT_EQ(run->process->exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(run->process->exitCode(), SIGQUIT);
    if (cores.writtenAsFiles()) {
        EXPECT_EQ(cores.coresIn(folder), QStringList());
    }
}

namespace {

int modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QByteArray headOf(const QString& path, qint64 n)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray();
}

// Where the part file is written: without a name (where the file system
// makes such files), or under a hidden name of its own.
struct Naming {
    const char* what;
    bool unnamed;
};
const Naming kNamings[] = {{"files made without a name", true}, {"a file system that makes none", false}};

QMap<QString, QString> namingFaults(const Naming& n)
{
    return n.unnamed ? QMap<QString, QString>{}
                     : QMap<QString, QString>{{QStringLiteral("CVTEST_NO_UNNAMED_FILES"), QStringLiteral("1")}};
}

} // namespace

// The joined file gets the mode of its pieces on the discs (the file's own,
// which the splitter gave each piece) less the creation mask, as cp and tar
// give one: a private file comes back private under a mask that leaves a
// new file readable by all.
TEST_F(CvrjProcessTest, AJoinedFileIsNoWiderThanItsPiecesOnTheDiscs)
{
    struct Case {
        const char* what;
        int pieces; // the pieces' mode on the discs
        mode_t mask;
        int joined;
    };
    const Case cases[] = {
        {"private pieces", 0600, 022, 0600},
        {"pieces its group may read", 0640, 022, 0640},
        {"pieces all may read and write", 0666, 022, 0644},
    };
    int n = 0;
    for (const Naming& naming : kNamings) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(naming.what) + ", " + c.what);
            ++n;
            QStringList discs{toolDisc(1, QStringLiteral("modes%1-1").arg(n))};
            for (int d = 2; d <= 3; ++d)
                discs << layDisc(set, d, QStringLiteral("modes%1-%2").arg(n).arg(d), false);
            for (int d = 1; d <= 3; ++d) {
                const QString piece = discs[d - 1] + QLatin1Char('/') + kName + QLatin1Char('.') + QString::number(d);
                ASSERT_EQ(::chmod(QFile::encodeName(piece).constData(), mode_t(c.pieces)), 0);
            }
            target = tmpPath(QStringLiteral("joined%1").arg(n));
            QDir().mkpath(target);
            const mode_t mask = c.mask;
            beforeStart = [mask] { ::umask(mask); };
            auto run = start(discs[0], discs, loginAndJoin() << QStringLiteral("box OK"), QString(), QString(),
                             namingFaults(naming));
            beforeStart = nullptr;
            EXPECT_EQ(finish(*run), 0) << said(*run);
            EXPECT_TRUE(report(*run).contains(QStringLiteral("box=File Merged "))) << said(*run);
            const QString joined = target + QLatin1Char('/') + kName;
            EXPECT_EQ(sha256(joined), sha256(set.original));
            EXPECT_EQ(modeOf(joined), c.joined);
            EXPECT_EQ(entries(target), QStringList{kName});
        }
    }
}

// A target folder every user may write in, without the sticky bit: Cvrj
// asks before it joins the file there. Another user ("nobody") who renames
// the part file away while the pieces are joined and puts a file of his own
// at its name gets neither: the joined name holds the joined file, the
// user's alone, or nothing (and the join says it failed), and no file he may
// read holds any of its bytes.
TEST_F(CvrjProcessTest, AnotherUserWhoSwapsThePartFileInASharedFolderGetsNeitherTheBytesNorTheName)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "two users are needed: the test runs as root to be both";
    // Beside the test's folder, which is its user's alone: a folder only
    // root may change and every user may pass.
    QTemporaryDir places(QDir::tempPath() + QStringLiteral("/cvjoined-XXXXXX"));
    ASSERT_TRUE(places.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(places.path()).constData(), 0755), 0);
    const QByteArray head = headOf(set.original, 4096);
    ASSERT_EQ(head.size(), 4096);
    int n = 0;
    for (const Naming& naming : kNamings) {
        SCOPED_TRACE(naming.what);
        ++n;
        QStringList discs{toolDisc(1, QStringLiteral("swap%1-1").arg(n))};
        for (int d = 2; d <= 3; ++d)
            discs << layDisc(set, d, QStringLiteral("swap%1-%2").arg(n).arg(d), false);
        for (int d = 1; d <= 3; ++d) {
            const QString piece = discs[d - 1] + QLatin1Char('/') + kName + QLatin1Char('.') + QString::number(d);
            ASSERT_EQ(::chmod(QFile::encodeName(piece).constData(), 0600), 0);
        }
        target = places.path() + QStringLiteral("/shared%1").arg(n);
        QDir().mkpath(target);
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0777), 0);
        const QString held = tmpPath(QStringLiteral("held%1").arg(n));
        // Held as the second piece is read: the first is in the part file.
        QMap<QString, QString> faults = namingFaults(naming);
        faults.insert(QStringLiteral("CVTEST_HOLD_READ"), discs[1] + QLatin1Char('/') + kName + QStringLiteral(".2"));
        faults.insert(QStringLiteral("CVTEST_HOLD_READ_FROM"), QStringLiteral("0"));
        faults.insert(QStringLiteral("CVTEST_HOLD_MARK"), held);
        beforeStart = [] { ::umask(022); };
        auto run = start(discs[0], discs, QStringList{QStringLiteral("answer Yes|OK")} + loginAndJoin(), QString(),
                         QString(), faults);
        beforeStart = nullptr;
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(held) || run->process->state() == QProcess::NotRunning; },
                              120000));
        ASSERT_TRUE(QFileInfo::exists(held)) << said(*run);
        // With a name to swap, he swaps it; without one, there is none.
        EXPECT_EQ(partswap::swapPartFiles(target, QLatin1Char('.') + kName + QStringLiteral(".part-")),
                  naming.unnamed ? 0 : 1);
        QFile::remove(held);
        const int status = finish(*run);
        const QStringList lines = report(*run);
        // Cvrj asked before it joined there, then said how the join ended.
        const QString asked = QStringLiteral("box=") + target
                              + QStringLiteral(" may be written by other users and is not sticky: other users could "
                                               "remove or replace the joined file there.");
        EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [&](const QString& l) { return l.startsWith(asked); }))
            << said(*run);
        const QString joined = target + QLatin1Char('/') + kName;
        if (naming.unnamed) {
            EXPECT_EQ(status, 0) << said(*run);
            EXPECT_TRUE(lines.contains(QStringLiteral("box=File Merged "))) << said(*run);
            EXPECT_EQ(sha256(joined), sha256(set.original));
            EXPECT_EQ(modeOf(joined), 0600);
        } else {
            EXPECT_EQ(status, 1) << said(*run);
            EXPECT_FALSE(lines.filter(QStringLiteral("box=Error Encountered during Merge File")).isEmpty()) << said(*run);
            EXPECT_FALSE(QFileInfo::exists(joined)) << said(*run);
        }
        // Nothing he may read holds the file's bytes.
        EXPECT_EQ(partswap::readableHolding(target, head), QStringList()) << said(*run);
    }
}

// Root joins a file only into folders of root's and of its pieces' own user
// (their owner as the discs record it): into a folder of another user's
// ("nobody"), root's pieces are asked about first; No joins nothing there
// and is no error, Yes joins the file. The user's own pieces are joined into
// his folder without a question.
TEST_F(CvrjProcessTest, RootJoiningIntoAnotherUsersFolderAsksAndNoJoinsNothingThere)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "root joins into a folder of another user's";
    const struct passwd* user = ::getpwnam("nobody");
    ASSERT_NE(user, nullptr);
    const uid_t uid = user->pw_uid;
    const gid_t gid = user->pw_gid;
    // Beside the test's folder, which is its user's alone: a folder only
    // root may change and every user may pass.
    QTemporaryDir places(QDir::tempPath() + QStringLiteral("/cvtheirs-XXXXXX"));
    ASSERT_TRUE(places.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(places.path()).constData(), 0755), 0);
    const struct {
        const char* what;
        bool usersPieces; // the pieces on the discs are the folder's user's, not root's
        const char* answer;
        bool joined;
    } cases[] = {
        {"root's pieces, No", false, "No", false},
        {"root's pieces, Yes", false, "Yes", true},
        {"the user's pieces", true, "No", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        QStringList discs{toolDisc(1, QStringLiteral("theirs%1-1").arg(n))};
        for (int d = 2; d <= 3; ++d)
            discs << layDisc(set, d, QStringLiteral("theirs%1-%2").arg(n).arg(d), false);
        if (c.usersPieces) {
            for (int d = 1; d <= 3; ++d) {
                const QString piece = discs[d - 1] + QLatin1Char('/') + kName + QLatin1Char('.') + QString::number(d);
                ASSERT_EQ(::chown(QFile::encodeName(piece).constData(), uid, gid), 0);
            }
        }
        target = places.path() + QStringLiteral("/theirs%1").arg(n);
        QDir().mkpath(target);
        ASSERT_EQ(::chown(QFile::encodeName(target).constData(), uid, gid), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0755), 0);
        auto run = start(discs[0], discs,
                         QStringList{QStringLiteral("answer ") + QLatin1String(c.answer) + QStringLiteral("|OK")}
                             + loginAndJoin());
        const int status = finish(*run);
        const QStringList lines = report(*run);
        const QString asked = QStringLiteral("box=") + target
                              + QStringLiteral(" is another user's folder: other users could remove or replace the "
                                               "joined file there.");
        EXPECT_EQ(std::any_of(lines.cbegin(), lines.cend(), [&](const QString& l) { return l.startsWith(asked); }),
                  !c.usersPieces)
            << said(*run);
        // The user's answer, no failure.
        EXPECT_EQ(status, 0) << said(*run);
        const QString joined = target + QLatin1Char('/') + kName;
        if (c.joined) {
            EXPECT_TRUE(lines.contains(QStringLiteral("box=File Merged "))) << said(*run);
            EXPECT_EQ(sha256(joined), sha256(set.original));
            EXPECT_EQ(entries(target), QStringList{kName});
        } else {
            EXPECT_TRUE(lines.contains(QStringLiteral("box=Nothing was joined: ") + target
                                       + QStringLiteral(" is another user's folder.")))
                << said(*run);
            EXPECT_EQ(entries(target), QStringList()) << said(*run);
        }
    }
}

// A join onto a FAT file system (a USB stick, a memory card), where every
// file shows one owner and one mode (0700) whatever it was made with: a
// Cvrj killed there (piece 1 in its part file, the disc of piece 2 asked
// for) leaves its part file, and the next start of Cvrj removes it. A user's
// own file of a like name there, which shows the same owner and mode, stays.
TEST_F(CvrjProcessTest, AJoinKilledOnAFatTargetLeavesNoPartFileAfterTheNextStart)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root mounts a file system";
    // Room for the file and the 1,000,000,000 bytes a join wants free.
    const FatMount fat(tmpPath(QStringLiteral("fat.img")), tmpPath(QStringLiteral("fat")), 1200);
    if (fat.unavailable())
        GTEST_SKIP() << fat.why().toStdString();
    ASSERT_TRUE(fat.ok()) << fat.why().toStdString();
    target = fat.path() + QStringLiteral("/joined");
    ASSERT_TRUE(QDir().mkpath(target));
    const QString mine = QLatin1Char('.') + kName + QStringLiteral(".part-Mine01");
    {
        QFile f(target + QLatin1Char('/') + mine);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mine");
    }
    const QString disc = toolDisc(1, QStringLiteral("fat1"));
    auto run = start(disc, {disc}, loginAndJoin() << QStringLiteral("waitfile ") + tmpPath(QStringLiteral("never")));
    ASSERT_TRUE(reported(*run, QStringLiteral("asked=Insert Disk For File - "))) << said(*run);
    // Half way: its part file beside the user's, as every file there of
    // mode 0700.
    const QStringList both = partFiles();
    ASSERT_EQ(both.size(), 2) << said(*run);
    for (const QString& f : both) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(target + QLatin1Char('/') + f).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << f.toStdString();
    }
    ASSERT_EQ(::kill(pid_t(run->pid), SIGKILL), 0);
    EXPECT_EQ(finish(*run), -1);
    EXPECT_EQ(partFiles(), both) << "the killed Cvrj left its part file";
    auto next = start(disc, {disc}, {QStringLiteral("click Passkey.Command1")});
    EXPECT_EQ(finish(*next), 0) << said(*next);
    EXPECT_EQ(partFiles(), QStringList{mine});
}

// Root starts Cvrj from a disc with a user's folders in its environment (as
// `sudo -E` keeps them) and picks the join's folder in the folder picker.
// However the user's settings stand, nothing of root's is made, changed or
// replaced in his folders (the picker's settings, the toolkit's runtime
// folder, its caches, Cvrj's copy of itself) and no link of his is written
// through: a file only root may write that his link leads to stays as it
// was. Root's picker keeps its history in root's own settings.
TEST_F(CvrjProcessTest, RootWithAUsersFoldersPicksAFolderAndLeavesNothingInThem)
{
    if (!UsersFolders::twoUsers())
        GTEST_SKIP() << "two users are needed: the test runs as root to be both";
    // Root's own places, where the tool looks for a Corvane that writes a
    // disc, are every such test's.
    const RootsOwnInstance instance;
    ASSERT_TRUE(instance.held());
    UsersFolders::checkEachCase(tmpPath(QStringLiteral("users")), [&](const UsersFolders& his, int n, std::string* output) {
        QStringList discs{toolDisc(1, QStringLiteral("users%1-1").arg(n))};
        for (int d = 2; d <= 3; ++d)
            discs << layDisc(set, d, QStringLiteral("users%1-%2").arg(n).arg(d), false);
        for (const QString& f : entries(target))
            QFile::remove(target + QLatin1Char('/') + f);
        runEnvironment = his.environment();
        // (A note that it runs from the disc would be answered: the picker
        // comes all the same.)
        auto run = start(discs[0], discs, QStringList{QStringLiteral("answer OK")} + loginAndJoin() << QStringLiteral("box OK"),
                         QString(), QString(), his.faults());
        runEnvironment.clear();
        const int status = finish(*run);
        *output = said(*run);
        EXPECT_EQ(status, 0) << *output;
        EXPECT_EQ(entries(target), QStringList{kName}) << *output;
        return target;
    });
}

// A plugin in a folder of the user's that QT_PLUGIN_PATH names is loaded by
// the Cvrj the user starts with his own environment (it leaves its mark
// with his user id): Cvrj as root, started with that folder named, with the
// rest of the user's environment or with its own, loads nothing from there,
// nor does its private copy, which goes on with the environment it was
// given and decides on it anew. (Cvrj as installed, without a library
// folder of its own beside it, takes Qt's plugins where Qt finds them.)
TEST_F(CvrjProcessTest, RootLoadsNoPluginFromAUsersFolderThatQtPluginPathNames)
{
    if (!UsersFolders::twoUsers())
        GTEST_SKIP() << "two users are needed: the test runs as root to be both";
    // Root's own places, where the tool looks for a Corvane that writes a
    // disc, are every such test's.
    const RootsOwnInstance instance;
    ASSERT_TRUE(instance.held());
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
        UsersFolders his(tmpPath(QStringLiteral("users%1").arg(n)), UsersFolders::Settings::LinkToRootsFile);
        ASSERT_TRUE(his.ok());
        ASSERT_TRUE(his.addLibrarySettings(QStringLiteral(CORVANE_MARKING_PLUGIN)));
        const QString disc = toolDisc(1, QStringLiteral("plugin%1").arg(n));
        ASSERT_TRUE(QDir(disc + QLatin1Char('/') + kinds::kDiscRuntimeFolder).removeRecursively());
        runEnvironment = c.hisFolders ? his.environment() : QMap<QString, QString>();
        runEnvironment.insert(QStringLiteral("QT_PLUGIN_PATH"), his.pluginFolder());
        if (c.asNobody) {
            // The disc, the script and the report where he reads and writes
            // them.
            WithoutRootFileRights::openUp(tmpPath(QString()), true);
            QDirIterator it(disc, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (it.hasNext())
                WithoutRootFileRights::openUp(it.next());
            beforeStart = [nobodyUid, nobodyGid] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(nobodyGid) != 0 || ::setuid(nobodyUid) != 0)
                    ::_exit(90);
            };
        }
        const QStringList before = his.state();
        // (A note that it runs from the disc would be answered.)
        auto run = start(disc, {disc}, {QStringLiteral("answer OK"), QStringLiteral("click Passkey.Command1")});
        beforeStart = nullptr;
        runEnvironment.clear();
        const int status = finish(*run);
        const std::string output = said(*run);
        EXPECT_EQ(status, 0) << output;
        QFile mark(his.pluginMark());
        EXPECT_EQ(mark.open(QIODevice::ReadOnly) ? mark.readAll().trimmed() : QByteArray(), c.mark.toUtf8()) << output;
        if (!c.asNobody) {
            EXPECT_EQ(his.state(), before) << output;
        }
    }
}
