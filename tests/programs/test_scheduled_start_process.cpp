// The built corvane program started as a timer starts it ("/full"), in
// processes of its own: the exit status a timer sees, a busy marker left by a
// killed run, one held by a live run, starts at the same moment, of which
// exactly one may run, and the crontab line the README gives.
#include "ProgramProcess.h"

#include "burner/VirtualDrives.h"
#include "platform/InstanceLock.h"
#include "shell/ACCDATA.h"
#include "shell/ShellHelpers.h"
#include "support/DiscImage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <csignal>
#include <unistd.h>

namespace {

// The processes that run the program at that path (as the run starts the
// interactive program again: the program folder's corvane).
QList<pid_t> programProcesses(const QString& path)
{
    QList<pid_t> out;
    const QByteArray want = QFile::encodeName(path);
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile f(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        if (!pid.at(0).isDigit() || !f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray cmd = f.readAll();
        QFile st(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
        const bool zombie = st.open(QIODevice::ReadOnly) && st.readAll().contains(") Z ");
        if (!zombie && cmd.left(cmd.indexOf('\0')) == want)
            out << pid_t(pid.toInt());
    }
    return out;
}

const QString kLocked = QStringLiteral("Corvane is locked and could be already in use, error 127365a");
const QString kNoWriter = QStringLiteral(
    "Your default Writer has not been configured, please configure your device before using backup arguments");

class ScheduledProcess : public ProgramProcessTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ProgramProcessTest::SetUp());
        // A first start's databases: the agreement accepted, no writer.
        ACCDATA::ClearLogs();
        ACCDATA::CloseAll();
    }

    // A virtual drive with an empty tray as the configured writer: a
    // scheduled start then holds the busy marker for about five seconds
    // (three before it looks for a disc, two before the end of its run).
    void configureWriterWithEmptyTray()
    {
        // This process leaves the drive alone; the started programs use it.
        configureVirtualWriter(QStringLiteral("Process Test CD"), burner::MediumKind::CdRw);
        ACCDATA::CloseAll();
    }
    // The same drive with a blank in its tray.
    void configureWriterWithBlank()
    {
        configureWriterWithEmptyTray();
        blank();
    }
    void configureNoWriter()
    {
        ACCDATA::SaveWriterIndexValue(1000, QString());
        ACCDATA::CloseAll();
    }

    std::unique_ptr<QProcess> start() { return start(programEnvironment()); }
    std::unique_ptr<QProcess> start(const QProcessEnvironment& env)
    {
        auto p = std::make_unique<QProcess>();
        startScheduledFull(*p, env);
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }

    QByteArray marker()
    {
        QFile f(busymarker::path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Stops the process at a moment it holds none of the databases (SQLite
    // locks them with record locks; the program's own locks are flock()s),
    // so that the next start can still write its event-log row.
    static bool stopOutsideTheDatabases(qint64 pid)
    {
        const QByteArray id = QByteArray::number(pid);
        for (int attempt = 0; attempt < 100000; ++attempt) {
            if (::kill(pid_t(pid), SIGSTOP) != 0)
                return false;
            QFile locks(QStringLiteral("/proc/locks"));
            if (!locks.open(QIODevice::ReadOnly))
                return false;
            bool holds = false;
            for (const QByteArray& line : locks.readAll().split('\n')) {
                const QList<QByteArray> f = line.simplified().split(' ');
                // "N: POSIX ADVISORY WRITE pid dev:inode start end"; a
                // waiter's line has "->" after the number.
                if (f.size() > 4 && f.at(1) == "POSIX" && f.at(4) == id)
                    holds = true;
            }
            if (!holds)
                return true;
            ::kill(pid_t(pid), SIGCONT);
            QThread::yieldCurrentThread();
        }
        return false;
    }
    // Waits until the marker names the process.
    bool markerHeldBy(qint64 pid)
    {
        const QByteArray line = "\r\n" + QByteArray::number(pid) + ' ';
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 15000) {
            if (marker().contains(line))
                return true;
            QThread::msleep(10);
        }
        return false;
    }
};

} // namespace

TEST_F(ScheduledProcess, AMarkerLeftByAKilledRunIsRemovedAndTheStartGoesOn)
{
    configureWriterWithEmptyTray();
    auto killed = start();
    const qint64 pid = killed->processId();
    ASSERT_TRUE(markerHeldBy(pid)) << marker().constData();
    killed->kill(); // SIGKILL: nothing of the program runs any more
    ASSERT_TRUE(killed->waitForFinished(10000));
    ASSERT_TRUE(busymarker::isSet());

    configureNoWriter();
    auto next = start();
    EXPECT_EQ(exitCodeAtEnd(*next, 60000), 1); // refused: no writer
    const QStringList texts = logTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("stale busy marker removed, left by process %1").arg(pid)))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts.contains(kNoWriter));
    EXPECT_FALSE(texts.contains(kLocked));
    EXPECT_FALSE(busymarker::isSet());
}

TEST_F(ScheduledProcess, ALiveRunsMarkerRefusesTheNextStartWithStatusOne)
{
    configureWriterWithEmptyTray();
    auto running = start();
    ASSERT_TRUE(markerHeldBy(running->processId()));
    // Held still while the next start looks: its run would otherwise end of
    // itself (no disc) before a slow start on a loaded machine gets there. A
    // stopped process keeps its lock, as a frozen run does.
    ASSERT_TRUE(stopOutsideTheDatabases(running->processId()));
    const QByteArray held = marker();
    auto refused = start();
    EXPECT_EQ(exitCodeAtEnd(*refused, 60000), 1);
    EXPECT_EQ(marker(), held);
    EXPECT_EQ(logTexts().filter(kLocked).size(), 1);
    ASSERT_EQ(::kill(pid_t(running->processId()), SIGCONT), 0);
    // The running one ends its run (no disc) and takes its marker along.
    EXPECT_EQ(exitCodeAtEnd(*running, 60000), 1);
    EXPECT_FALSE(busymarker::isSet());
    EXPECT_EQ(logTexts().filter(QStringLiteral("Error No Media detected, error 6100")).size(), 1);
}

TEST_F(ScheduledProcess, OfStartsAtTheSameMomentExactlyOneRuns)
{
    // Each start that gets the marker goes on to take the instance lock,
    // which a refused start never opens; it is held at that open until the
    // others have ended: its run would otherwise end of itself (no writer)
    // before a slow start on a loaded machine gets to the marker. Each
    // start holds at its own mark, so that starts that all got the marker
    // are seen as such, not waited for.
    constexpr int kRounds = 8;
    constexpr int kStarts = 3;
    const QString lockName = QFileInfo(platform::InstanceLock::path()).fileName();
    ASSERT_FALSE(lockName.isEmpty());
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        ACCDATA::ClearLogs();
        ACCDATA::CloseAll();
        const QString marks = tmpPath(QStringLiteral("held-%1-%p").arg(round));
        const QProcessEnvironment env =
            withFaults(programEnvironment(), {{"CVTEST_HOLD_OPEN", lockName}, {"CVTEST_HOLD_MARK", marks}});
        struct Start {
            std::unique_ptr<QProcess> process;
            QString mark; // there while it is held
        };
        std::vector<Start> starts;
        for (int i = 0; i < kStarts; ++i) {
            auto p = start(env);
            const QString mark = QString(marks).replace(QStringLiteral("%p"), QString::number(p->processId()));
            starts.push_back({std::move(p), mark});
        }
        // Each one is either held inside its run or has ended.
        auto heldOrEnded = [](const Start& s) {
            return QFileInfo::exists(s.mark) || s.process->state() == QProcess::NotRunning;
        };
        EXPECT_TRUE(waitUntil([&] { return std::all_of(starts.begin(), starts.end(), heldOrEnded); }, 60000));
        std::vector<const Start*> held;
        for (const Start& s : starts) {
            if (s.process->state() != QProcess::NotRunning && QFileInfo::exists(s.mark))
                held.push_back(&s);
        }
        EXPECT_EQ(held.size(), 1u);
        if (held.size() == 1) {
            // The one that runs holds the marker, and the others were
            // refused as busy while it did.
            EXPECT_TRUE(markerHeldBy(held.front()->process->processId())) << marker().constData();
            for (const Start& s : starts) {
                if (&s != held.front()) {
                    EXPECT_EQ(exitCodeAtEnd(*s.process, 60000), 1);
                }
            }
            const QStringList texts = logTexts();
            EXPECT_EQ(texts.filter(kLocked).size(), kStarts - 1) << texts.join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(texts.filter(kNoWriter).size(), 0) << texts.join(QLatin1Char('|')).toStdString();
        }
        // Let go: the one that runs finds no writer and ends, taking its
        // marker along.
        for (const Start& s : starts)
            QFile::remove(s.mark);
        for (const Start& s : starts)
            EXPECT_EQ(exitCodeAtEnd(*s.process, 60000), 1);
        const QStringList texts = logTexts();
        EXPECT_EQ(texts.filter(kNoWriter).size(), 1) << texts.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(texts.filter(kLocked).size(), kStarts - 1) << texts.join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(busymarker::isSet());
        if (HasFailure())
            break;
    }
}

TEST_F(ScheduledProcess, AWrittenAndVerifiedDiscEndsWithStatusZero)
{
    makeFile(QStringLiteral("Docs/a.doc"), QByteArray(4000, 'a'));
    configureWriterWithBlank();
    auto run = start();
    EXPECT_EQ(exitCodeAtEnd(*run, 60000), 0);
    const QStringList texts = logTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Burn Completed, verify data on disk to ensure data quality")))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(busymarker::isSet());
}

// Every row a scheduled start writes has its Type, also those written before
// the start has chosen its run, when no desktop Corvane runs to be closed
// ("Corvane application not running, error 100928") or the start is refused:
// they name the backup of the switch; once the run is chosen its rows carry
// its title.
TEST_F(ScheduledProcess, EveryRowOfAScheduledStartHasItsType)
{
    const QString notRunning = QStringLiteral("Corvane application not running, error 100928");
    const QString noKey = QStringLiteral(
        "Your private encryption key is not configured, please configure your key before using backup arguments");
    const QString noDisc = QStringLiteral("Error No Media detected, error 6100");
    const struct {
        const char* what;
        const char* startSwitch;
        std::function<void()> writer;
        QList<QPair<QString, QString>> rows; // the start of a row's text, its Type
    } cases[] = {
        {"no writer", "/full", [this] { configureNoWriter(); },
         {{notRunning, QStringLiteral("FullScheduled")}, {kNoWriter, QStringLiteral("FullScheduled")}}},
        {"no private key", "/encryptshut", [this] { configureWriterWithEmptyTray(); },
         {{notRunning, QStringLiteral("Encrypt Scheduled & Shutdown")},
          {noKey, QStringLiteral("Encrypt Scheduled & Shutdown")}}},
        // The run chosen, its rows carry its title.
        {"no disc in the tray", "/full", [this] { configureWriterWithEmptyTray(); },
         {{notRunning, QStringLiteral("FullScheduled")}, {noDisc, QStringLiteral("FullScheduled Auto")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.writer();
        ACCDATA::ClearLogs();
        ACCDATA::CloseAll();
        QProcess p;
        p.setProcessEnvironment(programEnvironment());
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(program(), {QLatin1String(c.startSwitch)});
        EXPECT_EQ(runToEnd(p, 60000), 1);
        const QVector<QStringList> rows = logRows();
        ACCDATA::CloseAll();
        QStringList seen;
        for (const QStringList& r : rows) {
            seen << r.value(2) + QStringLiteral(": ") + r.value(6);
            EXPECT_FALSE(r.value(2).isEmpty()) << r.value(6).toStdString();
        }
        for (const auto& [text, type] : c.rows) {
            const QString row = type + QStringLiteral(": ") + text;
            EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const QString& s) { return s.startsWith(row); }))
                << row.toStdString() << "\n" << seen.join(QLatin1Char('\n')).toStdString();
        }
    }
}

// Started as cron starts it: no DISPLAY, no WAYLAND_DISPLAY, no
// XDG_RUNTIME_DIR (and no Qt platform named). The scheduled run shows its
// windows to nobody, burns and verifies its disc as ever and ends with 0; the
// disc reads back. An interactive start there has nothing to show its
// windows on: it says so and ends with 1, never aborting. What any of them
// writes to standard error is Corvane's own words only.
TEST_F(ScheduledProcess, WithNoDesktopAScheduledRunBurnsItsDiscAndAnInteractiveStartSaysWhyItCannotRun)
{
    const QStringList files = {QStringLiteral("Docs/a.doc"), QStringLiteral("Docs/Work/b.txt")};
    for (int i = 0; i < files.size(); ++i)
        makeFile(files.at(i), QByteArray(4000 + 1000 * i, char('p' + i)));

    // As cron starts it: no desktop named at all; and after the user logged
    // out: a display named that nobody serves.
    const struct {
        const char* what;
        const char* display;
    } desktops[] = {{"no desktop named", nullptr}, {"a display nobody serves", ":4093"}};
    // The run starts the interactive program again from its program folder.
    ASSERT_TRUE(QFile::link(program(), programDir() + QStringLiteral("/corvane")));
    for (const auto& d : desktops) {
        SCOPED_TRACE(d.what);
        configureWriterWithBlank();
        ACCDATA::ClearLogs();
        ACCDATA::CloseAll();
        QProcessEnvironment env = programEnvironment();
        for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(v));
        if (d.display)
            env.insert(QStringLiteral("DISPLAY"), QLatin1String(d.display));
        // Without a runtime folder the instance sockets and lock go to the
        // temporary folder: this test's own.
        const QString tmp = tmpPath(QStringLiteral("tmp"));
        QDir().mkpath(tmp);
        env.insert(QStringLiteral("TMPDIR"), tmp);

        const struct {
            const char* what;
            QStringList args;
            int status;
            const char* says; // on its standard error
        } cases[] = {
            // What the interactive program it starts again says comes into
            // the same standard error.
            {"scheduled", {QStringLiteral("/full")}, 0, "no desktop"},
            {"interactive", {}, 1, "no desktop"},
            {"interactive restart", {QStringLiteral("/nosplash")}, 1, "no desktop"},
        };
        // The interactive program the run starts again.
        const QString restarted = programDir() + QStringLiteral("/corvane");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            QProcess p;
            p.setProcessEnvironment(env);
            // Into files, as cron and systemd keep them: the program the run
            // starts again inherits them and lives on after the run.
            const QString errFile = tmpPath(QStringLiteral("stderr"));
            QFile::remove(errFile);
            p.setStandardOutputFile(tmpPath(QStringLiteral("stdout")), QIODevice::Append);
            p.setStandardErrorFile(errFile);
            p.start(program(), c.args);
            ASSERT_TRUE(p.waitForStarted(10000));
            ASSERT_TRUE(p.waitForFinished(120000));
            // That program has no desktop either: it must end, not stay up
            // unseen holding the instance lock.
            EXPECT_TRUE(QTest::qWaitFor([&] { return programProcesses(restarted).isEmpty(); }, 40000));
            for (pid_t pid : programProcesses(restarted))
                ::kill(pid, SIGKILL);
            QFile ef(errFile);
            const QString err = ef.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(ef.readAll()) : QString();
            EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << err.toStdString();
            EXPECT_EQ(p.exitCode(), c.status) << err.toStdString();
            if (c.says) {
                EXPECT_TRUE(err.contains(QLatin1String(c.says))) << err.toStdString();
            }
            // A log a scheduler keeps holds what Corvane says, not what Qt
            // says of the desktop that is not there: a night that went well
            // leaves only the restart's one line.
            for (const QString& line : err.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                EXPECT_TRUE(line.startsWith(QLatin1String("corvane: "))) << line.toStdString();
        }
        const QStringList texts = logTexts();
        EXPECT_TRUE(texts.contains(QStringLiteral("Burn Completed, verify data on disk to ensure data quality")))
            << texts.join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(busymarker::isSet());
        const QString read = tmpPath(QStringLiteral("readback"));
        QDir(read).removeRecursively();
        ASSERT_TRUE(discimage::extract(burner::VirtualDrives::trayImage(QStringLiteral("Process Test CD")), read));
        for (const QString& f : files) {
            QString why;
            EXPECT_TRUE(discimage::sameBytes(read + QLatin1Char('/') + QFileInfo(f).suffix() + QLatin1Char('/') + f,
                                             homeDir() + QLatin1Char('/') + f, &why))
                << f.toStdString() << ": " << why.toStdString();
        }
    }
}

// The crontab line the README gives, run as cron runs it: by sh, with a
// small environment and the account's home, here a fresh one without
// ~/.local. It must reach Corvane (which, with no writer configured, logs why
// it does not run and ends with 1), its standard error kept where the line
// says.
TEST_F(ScheduledProcess, TheReadmesCrontabLineReachesCorvaneOnAFreshAccount)
{
    QFile readme(QStringLiteral(CORVANE_SOURCE_DIR) + QStringLiteral("/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString installed = QStringLiteral("/opt/corvane/corvane");
    // Five time fields, then the command.
    const QRegularExpression cronLine(QStringLiteral("^\\S+ \\S+ \\S+ \\S+ \\S+ (.*%1 /full.*)$")
                                          .arg(QRegularExpression::escape(installed)));
    QStringList commands;
    for (const QString& l : QString::fromUtf8(readme.readAll()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = cronLine.match(l);
        if (m.hasMatch())
            commands << m.captured(1);
    }
    ASSERT_EQ(commands.size(), 1) << commands.join(QLatin1Char('\n')).toStdString();
    QString command = commands.first();
    // The program as built, where the line names it as installed.
    command.replace(installed, program());

    configureNoWriter();
    const QString home = tmpPath(QStringLiteral("fresh-home"));
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_FALSE(QFileInfo::exists(home + QStringLiteral("/.local")));
    const QString tmp = tmpPath(QStringLiteral("tmp"));
    QDir().mkpath(tmp);
    // What cron gives a job, and what makes the program use this test's
    // folders; no desktop, no runtime folder.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("LOGNAME"), qEnvironmentVariable("LOGNAME", QStringLiteral("root")));
    env.insert(QStringLiteral("TMPDIR"), tmp);
    const QProcessEnvironment test = programEnvironment();
    for (const char* v : {"CORVANE_PROGRAM_FOLDER", "CORVANE_SETTINGS", "CORVANE_DRIVES"})
        env.insert(QLatin1String(v), test.value(QLatin1String(v)));

    QProcess sh;
    sh.setProcessEnvironment(env);
    sh.setProcessChannelMode(QProcess::MergedChannels);
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    ASSERT_TRUE(sh.waitForStarted(10000));
    ASSERT_TRUE(sh.waitForFinished(60000));
    const QString said = QString::fromLocal8Bit(sh.readAll());
    EXPECT_EQ(sh.exitStatus(), QProcess::NormalExit);
    // Corvane's status (1: refused for want of a writer), not the shell's.
    EXPECT_EQ(sh.exitCode(), 1) << command.toStdString() << "\n" << said.toStdString();
    EXPECT_TRUE(logTexts().contains(kNoWriter)) << command.toStdString() << "\n" << said.toStdString();
    // The standard error went where the line keeps it.
    const QRegularExpression kept(QStringLiteral("2>>\\s*\"?([^\"\\s]+)"));
    const QRegularExpressionMatch m = kept.match(commands.first());
    ASSERT_TRUE(m.hasMatch()) << commands.first().toStdString();
    const QString log = QString(m.captured(1)).replace(QStringLiteral("$HOME"), home);
    EXPECT_TRUE(QFileInfo(log).isFile()) << log.toStdString();
}

// The README's lines that put a blank into the virtual drive's tray for a
// scheduled run, run as a user runs them: by sh, in the drive's folder (the
// line that goes there names the default folder; here it is this test's
// drive, a DVD-RW as the default drive is). A scheduled start with the tray
// empty finds no disc and ends with 1; after the lines the next one writes
// and verifies its disc, which reads back; the same lines again leave that
// disc as it is.
TEST_F(ScheduledProcess, TheReadmesBlankLetsAScheduledRunWriteItsDisc)
{
    // Into the drive's folder: this test's.
    const QString folder = tmpPath(QStringLiteral("drive"));
    const QStringList lines = readmeBlankLines(folder);
    ASSERT_FALSE(lines.isEmpty());
    // The capacities it gives are the drive's.
    const QString text = lines.join(QLatin1Char('\n'));
    for (const auto& [kindName, kind] : {std::pair{"CD", burner::MediumKind::CdR},
                                         std::pair{"DVD", burner::MediumKind::DvdR},
                                         std::pair{"DVD DL", burner::MediumKind::DvdRDl},
                                         std::pair{"Blu-ray", burner::MediumKind::BdR}})
        EXPECT_TRUE(text.contains(QStringLiteral("%1 %2").arg(QLatin1String(kindName)).arg(burner::capacityBlocks(kind))))
            << kindName << "\n" << text.toStdString();

    makeFile(QStringLiteral("Docs/a.doc"), QByteArray(4000, 'a'));
    configureVirtualWriter(QStringLiteral("Process Test DVD"), burner::MediumKind::DvdRw);
    ACCDATA::CloseAll();
    const QString tray = folder + QStringLiteral("/tray.iso");
    ASSERT_FALSE(QFileInfo::exists(tray));
    auto empty = start();
    EXPECT_EQ(exitCodeAtEnd(*empty, 60000), 1);
    EXPECT_TRUE(logTexts().contains(QStringLiteral("Error No Media detected, error 6100")));

    ASSERT_NO_FATAL_FAILURE(runShellLines(lines));
    EXPECT_EQ(QFileInfo(tray).size(), burner::capacityBlocks(burner::MediumKind::DvdRw) * 2048);
    ACCDATA::ClearLogs();
    ACCDATA::CloseAll();
    auto run = start();
    EXPECT_EQ(exitCodeAtEnd(*run, 60000), 0);
    const QStringList texts = logTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Burn Completed, verify data on disk to ensure data quality")))
        << texts.join(QLatin1Char('|')).toStdString();

    // The written disc stays in the tray, and the lines leave it there.
    ASSERT_NO_FATAL_FAILURE(runShellLines(lines));
    const QString read = tmpPath(QStringLiteral("readback"));
    ASSERT_TRUE(discimage::extract(tray, read));
    QString why;
    EXPECT_TRUE(discimage::sameBytes(read + QStringLiteral("/doc/Docs/a.doc"), homeDir() + QStringLiteral("/Docs/a.doc"),
                                     &why))
        << why.toStdString();
}
