// The built corvane program started as a timer starts it ("/full"), in
// processes of its own: the exit status a timer sees, a busy marker left by a
// killed run, one held by a live run, and starts at the same moment, of
// which exactly one may run.
#include "ProgramProcess.h"

#include "burner/VirtualDrives.h"
#include "platform/Settings.h"
#include "shell/ACCDATA.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"
#include "support/DiscImage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <memory>
#include <vector>

namespace {

const QString kLocked = QStringLiteral("Corvane is locked and could be already in use, error 127365a");
const QString kNoWriter = QStringLiteral(
    "Your default Writer has not been configured, please configure your device before using backup arguments");

class ScheduledProcess : public ProgramProcessTest {
protected:
    void SetUp() override
    {
        ProgramProcessTest::SetUp();
        ASSERT_TRUE(QFile::exists(program())) << program().toStdString();
        platform::setSetting(QStringLiteral("Burner/ScanRealDrives"), false);
        // A first start's databases: the agreement accepted, no writer.
        ctx().EulaAccepted = 1;
        ACCDATA::SaveEulaFlag();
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
    // The same drive used for the first time: it gets a blank.
    void configureWriterWithBlank()
    {
        configureWriterWithEmptyTray();
        QDir(tmpPath(QStringLiteral("drive"))).removeRecursively();
    }
    void configureNoWriter()
    {
        ACCDATA::SaveWriterIndexValue(1000, QString());
        ACCDATA::CloseAll();
    }

    std::unique_ptr<QProcess> start()
    {
        auto p = std::make_unique<QProcess>();
        startScheduledFull(*p);
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }
    static int finish(QProcess& p)
    {
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        return p.exitCode();
    }

    QByteArray marker()
    {
        QFile f(busymarker::path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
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
    EXPECT_EQ(finish(*next), 1); // refused: no writer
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
    const QByteArray held = marker();
    auto refused = start();
    EXPECT_EQ(finish(*refused), 1);
    EXPECT_EQ(marker(), held);
    EXPECT_EQ(logTexts().filter(kLocked).size(), 1);
    // The running one ends its run (no disc) and takes its marker along.
    EXPECT_EQ(finish(*running), 1);
    EXPECT_FALSE(busymarker::isSet());
    EXPECT_EQ(logTexts().filter(QStringLiteral("Error No Media detected, error 6100")).size(), 1);
}

TEST_F(ScheduledProcess, OfStartsAtTheSameMomentExactlyOneRuns)
{
    // Each start that gets the marker runs until it finds no writer and
    // ends; the others are refused as busy at once.
    constexpr int kRounds = 8;
    constexpr int kStarts = 3;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        ACCDATA::ClearLogs();
        ACCDATA::CloseAll();
        std::vector<std::unique_ptr<QProcess>> starts;
        for (int i = 0; i < kStarts; ++i)
            starts.push_back(start());
        for (auto& p : starts)
            EXPECT_EQ(finish(*p), 1);
        const QStringList texts = logTexts();
        EXPECT_EQ(texts.filter(kNoWriter).size(), 1) << texts.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(texts.filter(kLocked).size(), kStarts - 1) << texts.join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(busymarker::isSet());
    }
}

TEST_F(ScheduledProcess, AWrittenAndVerifiedDiscEndsWithStatusZero)
{
    makeFile(QStringLiteral("Docs/a.doc"), QByteArray(4000, 'a'));
    configureWriterWithBlank();
    auto run = start();
    EXPECT_EQ(finish(*run), 0);
    const QStringList texts = logTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Burn Completed, verify data on disk to ensure data quality")))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(busymarker::isSet());
}

// Started as cron starts it: no DISPLAY, no WAYLAND_DISPLAY, no
// XDG_RUNTIME_DIR (and no Qt platform named). The scheduled run shows its
// windows to nobody, burns and verifies its disc as ever and ends with 0; the
// disc reads back. An interactive start there has nothing to show its
// windows on: it says so and ends with 1, never aborting.
TEST_F(ScheduledProcess, WithNoDesktopAScheduledRunBurnsItsDiscAndAnInteractiveStartSaysWhyItCannotRun)
{
    const QStringList files = {QStringLiteral("Docs/a.doc"), QStringLiteral("Docs/Work/b.txt")};
    for (int i = 0; i < files.size(); ++i)
        makeFile(files.at(i), QByteArray(4000 + 1000 * i, char('p' + i)));
    configureWriterWithBlank();
    QProcessEnvironment env = programEnvironment();
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(v));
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
        {"scheduled", {QStringLiteral("/full")}, 0, nullptr},
        {"interactive", {}, 1, "no desktop"},
        {"interactive restart", {QStringLiteral("/nosplash")}, 1, "no desktop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program(), c.args);
        ASSERT_TRUE(p.waitForStarted(10000));
        ASSERT_TRUE(p.waitForFinished(120000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_EQ(p.exitCode(), c.status) << err.toStdString();
        if (c.says)
            EXPECT_TRUE(err.contains(QLatin1String(c.says))) << err.toStdString();
    }
    const QStringList texts = logTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Burn Completed, verify data on disk to ensure data quality")))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(busymarker::isSet());
    const QString read = tmpPath(QStringLiteral("readback"));
    ASSERT_TRUE(discimage::extract(burner::VirtualDrives::trayImage(QStringLiteral("Process Test CD")), read));
    for (const QString& f : files) {
        QString why;
        EXPECT_TRUE(discimage::sameBytes(read + QLatin1Char('/') + QFileInfo(f).suffix() + QLatin1Char('/') + f,
                                         homeDir() + QLatin1Char('/') + f, &why))
            << f.toStdString() << ": " << why.toStdString();
    }
}
