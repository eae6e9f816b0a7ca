// Full backups from end to end, as a user runs them: the real start-up,
// menu, mode chooser, disc dialogs, listing and writer windows on the real
// databases, writing virtual CDs that are read back with xorriso.

#include "EndToEnd.h"

#include "burner/VirtualDrives.h"
#include "shell/ACCDATA.h"
#include "shell/Form.h"
#include "shell/Menu.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"

#include "platform/Paths.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QWindow>

namespace burner {
// Test names show the medium by its name.
inline void PrintTo(MediumKind k, std::ostream* os)
{
    *os << kindName(k).toStdString();
}
} // namespace burner

namespace {

const QString kManual = QStringLiteral("FullBackup Manual");

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

// Write-once and rewritable CDs take the same road.
class InteractiveFullBackup : public EndToEnd, public ::testing::WithParamInterface<burner::MediumKind> {
protected:
    void SetUp() override
    {
        kind = GetParam();
        EndToEnd::SetUp();
    }
};

TEST_P(InteractiveFullBackup, WritesEveryDiscOfTheSet)
{
    prepareHome();
    startProgram(QString());
    ASSERT_TRUE(waitForIdleMenu()) << where();
    EXPECT_TRUE(boxes.shown.isEmpty()) << where();

    manualRunToFirstNextDiscDialog();
    EXPECT_EQ(ctx().DiscCount, 3);
    EXPECT_EQ(ctx().CurrentDisc, 2);
    Form* next = forms::get(QStringLiteral("InsertNextDisk"));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->findChild<QLabel*>(QStringLiteral("Label2"))->text(), QStringLiteral("2"));
    EXPECT_EQ(next->findChild<QLabel*>(QStringLiteral("Label3"))->text(), QStringLiteral("3"));
    const ACCDATA::StateRow afterFirst = ACCDATA::ReadStateRow(QStringLiteral("CDWRITE"));
    EXPECT_EQ(afterFirst.CDNUM, 3);
    EXPECT_EQ(afterFirst.CURRENTCD, 2);

    continueWithNextDisc(false);
    EXPECT_EQ(ctx().CurrentDisc, 1);
    continueWithNextDisc(true);

    // The end of the run: the menu idle again, the set complete.
    EXPECT_TRUE(boxes.shown.isEmpty()) << where();
    EXPECT_EQ(ctx().BusyFlag, 0);
    EXPECT_EQ(ctx().UnattendedRun, 0);
    EXPECT_FALSE(busymarker::isSet());
    EXPECT_TRUE(forms::isLoaded(QStringLiteral("Menu")));
    for (const char* w : {"Tbackup", "InsertDisk", "Filelisting", "WriteFiles", "InsertNextDisk"})
        EXPECT_FALSE(forms::isLoaded(QLatin1String(w))) << w;
    const ACCDATA::StateRow row = ACCDATA::ReadStateRow(QStringLiteral("CDWRITE"));
    EXPECT_EQ(row.CDNUM, 3);
    EXPECT_EQ(row.CURRENTCD, 0);
    ASSERT_NE(menuItem("CFB"), nullptr);
    EXPECT_FALSE(menuItem("CFB")->isEnabled());
    EXPECT_TRUE(menuItem("FBA")->isEnabled());
    EXPECT_EQ(sys.count(QStringLiteral("powerOff")), 0);
    EXPECT_EQ(programEnded, 0);

    const QStringList images = ejected();
    ASSERT_EQ(images.size(), 3);
    expectBurnRows(3, {kManual, kManual, kManual});
    expectDiscSet(images, 3, {{1, kManual}, {2, kManual}, {3, kManual}});
}

INSTANTIATE_TEST_SUITE_P(Cd, InteractiveFullBackup,
                         ::testing::Values(burner::MediumKind::CdRw, burner::MediumKind::CdR),
                         [](const ::testing::TestParamInfo<burner::MediumKind>& i) {
                             return i.param == burner::MediumKind::CdR ? std::string("CdR") : std::string("CdRw");
                         });

TEST_F(EndToEnd, InterruptedSetIsContinuedFromTheMenu)
{
    prepareHome();
    startProgram(QString());
    ASSERT_TRUE(waitForIdleMenu()) << where();
    manualRunToFirstNextDiscDialog();
    ASSERT_EQ(ejected().size(), 1);

    // The program ends while it asks for the next disc; the busy marker
    // stays behind.
    endProgram();
    EXPECT_TRUE(busymarker::isSet());
    const ACCDATA::StateRow interrupted = ACCDATA::ReadStateRow(QStringLiteral("CDWRITE"));
    EXPECT_EQ(interrupted.CDNUM, 3);
    EXPECT_EQ(interrupted.CURRENTCD, 2);

    // The next start offers to continue the set.
    ASSERT_NO_FATAL_FAILURE(continueFromMenu("CFB", "FBA", QStringLiteral("Continue Full Backup - Disk 2/3"), 5, 2, 3));
    continueWithNextDisc(false);
    continueWithNextDisc(true);

    EXPECT_TRUE(boxes.shown.isEmpty()) << where();
    EXPECT_EQ(ctx().BusyFlag, 0);
    EXPECT_FALSE(busymarker::isSet());
    const ACCDATA::StateRow row = ACCDATA::ReadStateRow(QStringLiteral("CDWRITE"));
    EXPECT_EQ(row.CDNUM, 3);
    EXPECT_EQ(row.CURRENTCD, 0);
    EXPECT_FALSE(menuItem("CFB")->isEnabled());

    const QStringList images = ejected();
    ASSERT_EQ(images.size(), 3);
    const QString continued = QStringLiteral("FullBackup Continued");
    expectBurnRows(3, {kManual, continued, continued});
    expectDiscSet(images, 3, {{3, kManual}, {2, continued}, {1, continued}});
}

// The desktop's close (the window manager's close button, Alt+F4) reaches
// the writer window as a close event from the window system; while the
// window is loaded it refuses it, so the burn goes on and the run ends as
// every run does.
TEST_F(EndToEnd, ClosingTheWriterFromTheDesktopMidBurnLeavesTheBurnToFinish)
{
    prepareHome();
    // A set of one disc: of the large files only one is left.
    removeFromHome(QStringLiteral("Scans/scan-a.pdf"));
    removeFromHome(QStringLiteral("Scans/2019/scan-b.jpg"));
    startProgram(QString());
    ASSERT_TRUE(waitForIdleMenu()) << where();
    ASSERT_NO_FATAL_FAILURE(manualRunToBurn(ManualStart()));

    // Mid-burn: the disc is being written and its end has not come.
    auto task = [](const char* name) {
        Form* w = forms::get(QStringLiteral("WriteFiles"));
        auto* box = w ? w->findChild<QCheckBox*>(QLatin1String(name)) : nullptr;
        return box && box->isChecked();
    };
    ASSERT_TRUE(waitUntil([&] { return task("Check4"); }, 60000)) << where();
    ASSERT_FALSE(task("Check5")) << "the burn ended before the close";
    Form* writer = forms::get(QStringLiteral("WriteFiles"));
    ASSERT_TRUE(writer->isVisible());
    ASSERT_NE(writer->windowHandle(), nullptr);
    writer->windowHandle()->close();
    settle();
    EXPECT_TRUE(forms::isLoaded(QStringLiteral("WriteFiles")));
    EXPECT_TRUE(writer->isVisible());

    // The disc is written, verified and ejected; the run ends.
    ASSERT_TRUE(waitUntil([] { return ctx().BusyFlag == 0 && !forms::isLoaded(QStringLiteral("WriteFiles")); },
                          180000))
        << where();
    EXPECT_TRUE(boxes.shown.isEmpty()) << where();
    EXPECT_FALSE(busymarker::isSet());
    EXPECT_EQ(ctx().UnattendedRun, 0);
    const ACCDATA::StateRow row = ACCDATA::ReadStateRow(QStringLiteral("CDWRITE"));
    EXPECT_EQ(row.CDNUM, 1);
    EXPECT_EQ(row.CURRENTCD, 0);
    // The menu answers again and offers a new set.
    ASSERT_NE(menuItem("FBA"), nullptr);
    EXPECT_TRUE(menuItem("FBA")->isEnabled());
    EXPECT_FALSE(menuItem("CFB")->isEnabled());
    const QStringList images = ejected();
    ASSERT_EQ(images.size(), 1);
    expectBurnRows(1, {kManual});
    expectDiscSet(images, 1, {{1, kManual}});
}

// The per-user store is the data folder: the work lists of a set in
// continue mode, the per-burn logs and the key file live there, and an
// installation leaves them where they are.
TEST_F(EndToEnd, ASetInContinueModeIsContinuedAfterAnInstallation)
{
    const QString store = platform::perUserStore();
    ASSERT_TRUE(QDir().mkpath(store + QStringLiteral("/bin")));
    ASSERT_NO_FATAL_FAILURE(savePrivateKey(QStringLiteral("install keeps me"), 1000));
    const QString keyFile = store + QStringLiteral("/bin/KEY");
    const QByteArray key = contents(keyFile);
    ASSERT_FALSE(key.isEmpty());
    prepareHome();
    startProgram(QString());
    ASSERT_TRUE(waitForIdleMenu()) << where();
    EXPECT_EQ(ctx().DataFolder, store);
    manualRunToFirstNextDiscDialog();
    endProgram();

    // What the interrupted set left in the data folder.
    const QDir bin(store + QStringLiteral("/bin"));
    const QStringList lists = bin.entryList({QStringLiteral("full*.csv")}, QDir::Files);
    ASSERT_TRUE(lists.contains(QStringLiteral("Fulllist.csv"))) << lists.join(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(lists.contains(QStringLiteral("Fullbackuplist1.csv"))) << lists.join(QLatin1Char(' ')).toStdString();
    QMap<QString, QByteArray> before;
    for (const QString& l : lists)
        before.insert(l, contents(bin.filePath(l)));
    const QStringList burnLogs = QDir(bin.filePath(QStringLiteral("logs"))).entryList(QDir::Files);
    ASSERT_EQ(burnLogs.size(), 1);

    startProgram(QStringLiteral("-install"));
    EXPECT_EQ(sys.count(QStringLiteral("autostart ")), 1) << where();
    EXPECT_EQ(programEnded, 1);
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("Menu")));
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_EQ(contents(bin.filePath(it.key())), it.value()) << it.key().toStdString();
    EXPECT_EQ(contents(keyFile), key);
    EXPECT_EQ(QDir(bin.filePath(QStringLiteral("logs"))).entryList(QDir::Files), burnLogs);

    // The next start offers to continue the set, and it is completed.
    ASSERT_NO_FATAL_FAILURE(continueFromMenu("CFB", "FBA", QStringLiteral("Continue Full Backup - Disk 2/3"), 5, 2, 3));
    continueWithNextDisc(false);
    continueWithNextDisc(true);
    EXPECT_TRUE(boxes.shown.isEmpty()) << where();
    EXPECT_EQ(ctx().BusyFlag, 0);
    const ACCDATA::StateRow row = ACCDATA::ReadStateRow(QStringLiteral("CDWRITE"));
    EXPECT_EQ(row.CDNUM, 3);
    EXPECT_EQ(row.CURRENTCD, 0);
    EXPECT_EQ(contents(keyFile), key);
    const QStringList images = ejected();
    ASSERT_EQ(images.size(), 3);
    const QString continued = QStringLiteral("FullBackup Continued");
    expectBurnRows(3, {kManual, continued, continued});
    expectDiscSet(images, 3, {{3, kManual}, {2, continued}, {1, continued}});
}

TEST_F(EndToEnd, ScheduledRunsWriteOneDiscPerStartUntilTheSetIsComplete)
{
    prepareHome();
    // Before each scheduled start the user swaps the disc in the tray for a
    // blank (a scheduled run leaves its disc in the tray). After its disc
    // the program starts itself again without the splash and quits; that
    // program's menu shows the set waiting to be continued. The last start
    // asks for power-off instead.
    struct Start {
        QString line;
        int mode;
        int discsLeftAfter;
    };
    const Start starts[] = {{QStringLiteral("/full"), 3, 2},
                            {QStringLiteral("/full"), 5, 1},
                            {QStringLiteral("/fullshut"), 6, 0}};
    int n = 0;
    for (const Start& s : starts) {
        SCOPED_TRACE(QStringLiteral("start %1: %2").arg(++n).arg(s.line).toStdString());
        ASSERT_TRUE(burner::VirtualDrives::insertBlank(drive));
        ASSERT_EQ(ejected().size(), n - 1);
        const int endedBefore = programEnded;
        const int selfStartsBefore = sys.count(QStringLiteral("start "));
        const int locksBefore = sys.count(QStringLiteral("lock"));
        startProgram(s.line);
        ASSERT_TRUE(waitUntil([&] { return ctx().BackupMode == s.mode || programEnded > endedBefore; }, 20000))
            << where();
        EXPECT_EQ(ctx().BackupMode, s.mode);
        EXPECT_EQ(ctx().UnattendedRun, 1);
        EXPECT_EQ(ctx().StartMode, s.line.mid(1).toUpper());
        if (s.discsLeftAfter > 0) {
            ASSERT_TRUE(waitUntil([&] { return programEnded > endedBefore; }, 180000)) << where();
            ASSERT_EQ(sys.count(QStringLiteral("start ")), selfStartsBefore + 1) << where();
            EXPECT_EQ(sys.calls.last(), QStringLiteral("start ") + programDir() + QStringLiteral("/corvane /nosplash"));
            EXPECT_EQ(sys.count(QStringLiteral("powerOff")), 0);
            EXPECT_EQ(sys.count(QStringLiteral("lock")), locksBefore);
        } else {
            ASSERT_TRUE(waitUntil([&] { return sys.count(QStringLiteral("powerOff")) > 0; }, 180000)) << where();
            EXPECT_EQ(sys.count(QStringLiteral("powerOff")), 1);
            EXPECT_EQ(sys.count(QStringLiteral("start ")), selfStartsBefore);
            EXPECT_EQ(programEnded, endedBefore);
            // A continued run with power-off locks the session before it
            // writes.
            EXPECT_EQ(sys.count(QStringLiteral("lock")), locksBefore + 1);
        }
        EXPECT_TRUE(boxes.shown.isEmpty()) << where();
        // The written disc stays in the tray.
        EXPECT_TRUE(trayHoldsDisc());
        EXPECT_EQ(ejected().size(), n - 1);
        EXPECT_FALSE(busymarker::isSet());
        const ACCDATA::StateRow row = ACCDATA::ReadStateRow(QStringLiteral("CDWRITE"));
        EXPECT_EQ(row.CDNUM, 3);
        EXPECT_EQ(row.CURRENTCD, s.discsLeftAfter);

        if (s.discsLeftAfter > 0) {
            // The program it started: the idle menu, offering to continue.
            startProgram(QStringLiteral("/nosplash"));
            ASSERT_TRUE(waitForIdleMenu()) << where();
            ASSERT_NE(menuItem("CFB"), nullptr);
            EXPECT_TRUE(menuItem("CFB")->isEnabled());
            EXPECT_EQ(menuItem("CFB")->text(),
                      QStringLiteral("Continue Full Backup - Disk %1/3").arg(s.discsLeftAfter));
            EXPECT_EQ(programEnded, endedBefore + 1);
        }
    }
    expectBurnRows(3, {QStringLiteral("FullScheduled Auto"), QStringLiteral("FullScheduled Continued"),
                       QStringLiteral("FullScheduled Continued & Shutdown")});
    // The user takes the last disc out.
    ASSERT_TRUE(burner::VirtualDrives::eject(drive));
    const QStringList images = ejected();
    ASSERT_EQ(images.size(), 3);
    expectDiscSet(images, 3,
                  {{3, QStringLiteral("FullScheduled Auto")},
                   {2, QStringLiteral("FullScheduled Continued")},
                   {1, QStringLiteral("FullScheduled Continued & Shutdown")}});
}
