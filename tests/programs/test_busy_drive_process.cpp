// A scheduled start ("/full", the built corvane in a process of its own)
// while the interactive program is in the middle of something: its test
// burn, a disc of a continued set, its mode chooser, or a moment in which it
// does not answer. The interactive program is this test's process, with its
// real windows, its instance socket served as the program serves it and its
// real burning control on a virtual drive; only the moment its windows learn
// that the disc was written (or verified) is held back until the scheduled
// start has ended (HeldBurnControl), so the start is sure to come in the
// middle of that phase. The two programs meet only where real ones do: the
// busy marker's lock, the instance socket, the databases and the drive.
#include "ProgramProcess.h"

#include "burner/VirtualDrives.h"
#include "discs/CONFIG.h"
#include "base/ListFile.h"
#include "platform/InstanceLink.h"
#include "guibase/InstanceServer.h"
#include "platform/Paths.h"
#include "shell/ACCDATA.h"
#include "shell/Form.h"
#include "shell/MenuItems.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"
#include "support/DiscImage.h"
#include "support/HeldBurnControl.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QPushButton>

#include <csignal>
#include <memory>

namespace {

const QString kLocked = QStringLiteral("Corvane is locked and could be already in use, error 127365a");
const QString kNotRunning = QStringLiteral("Corvane application not running, error 100928");
const QString kRefused =
    QStringLiteral("Corvane application is in use and refused to close, the scheduled backup does not run");
const QString kNoAnswer =
    QStringLiteral("Corvane application did not answer the request to close, the scheduled backup does not run");
const QString kTestBurnDone = QStringLiteral("Write Device Configured, Success");
const QString kBurnDone = QStringLiteral("Burn Completed, verify data on disk to ensure data quality");
const QString kDrive = QStringLiteral("Busy Test CD");

class BusyDriveProcess : public ProgramProcessTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ProgramProcessTest::SetUp());
        // One virtual CD-RW, the configured writer of both programs.
        configureVirtualWriter(kDrive, burner::MediumKind::CdRw);
        ACCDATA::LoadUserData();
        ACCDATA::ClearLogs();
        ACCDATA::CloseAll();
        HeldBurnControl::install();
        // This process is the interactive program: its socket answers as
        // the program's does, and its main window is up.
        m_server = std::make_unique<platform::InstanceServer>();
        ASSERT_TRUE(instance::serve(*m_server));
        ASSERT_NE(forms::load(QStringLiteral("Menu")), nullptr);
    }
    void TearDown() override
    {
        HeldBurnControl::letGo();
        forms::unloadAll();
        settle();
        m_server.reset();
        HeldBurnControl::uninstall();
        ProgramProcessTest::TearDown();
    }

    // The scheduled start, run to its end while this program goes on with
    // its window events (its socket answers unless `answering` is false);
    // returns its exit status.
    int scheduledStart(bool answering = true)
    {
        ACCDATA::CloseAll();
        QProcess p;
        startScheduledFull(p);
        EXPECT_TRUE(p.waitForStarted(10000));
        if (answering)
            EXPECT_TRUE(waitUntil([&] { return p.state() == QProcess::NotRunning; }, 60000));
        else
            EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        return p.exitCode();
    }

    std::string logText() { return logTexts().join(QStringLiteral(" | ")).toStdString(); }

    static QPushButton* button(const QString& form, const char* name)
    {
        Form* f = forms::get(form);
        return f ? f->findChild<QPushButton*>(QLatin1String(name)) : nullptr;
    }
    bool press(const QString& form, const char* name)
    {
        if (!waitUntil([&] {
                QPushButton* b = button(form, name);
                return b && b->isEnabled();
            }, 30000))
            return false;
        button(form, name)->click();
        return true;
    }

    // The disc in the tray: its volume label and files.
    QString trayLabel() const { return discimage::volumeId(burner::VirtualDrives::trayImage(kDrive)); }

    // A file's bytes, read in pieces.
    static QByteArray digest(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray("<unreadable>");
        QCryptographicHash h(QCryptographicHash::Md5);
        h.addData(&f);
        return h.result();
    }
    // Every file of a folder (not below it) with its bytes: the work lists
    // and the disc's files; the databases (whose event log gets the
    // refusal's row) are looked at row by row instead.
    static QMap<QString, QByteArray> folderDigests(const QString& folder)
    {
        QMap<QString, QByteArray> out;
        for (const QString& n : QDir(folder).entryList(QDir::Files)) {
            if (!n.contains(QLatin1String(".mde")))
                out.insert(n, digest(folder + QLatin1Char('/') + n));
        }
        return out;
    }
    // The full set's state row, every column.
    static QStringList stateRow()
    {
        QStringList out;
        ACCDATA::OpenFilesDatabase();
        ACCDATA::Recordset& rs = ACCDATA::DbRecordset();
        if (!rs.open(QStringLiteral("CDWRITE")))
            return {QStringLiteral("<unreadable>")};
        for (int i = 0; i < rs.fieldCount(); ++i)
            out << rs.field(i).toString();
        rs.close();
        ACCDATA::CloseAll();
        return out;
    }

    std::unique_ptr<platform::InstanceServer> m_server;
};

} // namespace

// "Configure Device Writer", "Test Device & Save as Default", Continue: the
// scheduled start comes while the test disc is written, and while it is
// verified. It is refused at its busy check and touches nothing; the test
// burn goes on to its end.
TEST_F(BusyDriveProcess, AScheduledStartDuringTheTestBurnIsRefusedAndTheTestBurnCompletes)
{
    const struct {
        const char* phase;
        HeldBurnControl::Phase held;
        QStringList panel; // what the test burn shows meanwhile
    } cases[] = {
        {"write", HeldBurnControl::Phase::Write,
         {QStringLiteral("Writing Data ..."), QStringLiteral("Finalising Session")}},
        {"verify", HeldBurnControl::Phase::Verify, {QStringLiteral("Verifying Data ...")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase);
        ACCDATA::ClearLogs();
        ACCDATA::CloseAll();
        ASSERT_TRUE(burner::VirtualDrives::insertBlank(kDrive, burner::MediumKind::CdRw));
        programEnded = 0;

        ctx().DeviceChangeAllowed = 0;
        MenuItems::CONDEV_Click();
        ASSERT_TRUE(waitUntil([] {
            CONFIG* w = forms::get<CONFIG>(QStringLiteral("CONFIG"));
            return w && w->isVisible() && ctx().DeviceChangeAllowed == 1;
        }));
        HeldBurnControl::holdNext(c.held);
        ASSERT_TRUE(press(QStringLiteral("CONFIG"), "Command4"));
        ASSERT_TRUE(press(QStringLiteral("InsertDisk"), "Command1"));
        ASSERT_TRUE(waitUntil([] { return HeldBurnControl::holding(); }, 60000));
        CONFIG* w = forms::get<CONFIG>(QStringLiteral("CONFIG"));
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(waitUntil([&] { return c.panel.contains(w->panelText(2)); }))
            << w->panelText(2).toStdString();

        EXPECT_EQ(scheduledStart(), 1);
        QStringList texts = logTexts();
        EXPECT_EQ(texts, QStringList{kLocked}) << logText();
        // This program was not asked to close and is still in its test.
        EXPECT_EQ(programEnded, 0);
        EXPECT_TRUE(forms::isLoaded(QStringLiteral("CONFIG")));
        EXPECT_EQ(HeldBurnControl::heldPhase(), c.held);

        HeldBurnControl::letGo();
        ASSERT_TRUE(waitUntil([] { return forms::isLoaded(QStringLiteral("Success")); }, 60000))
            << w->panelText(2).toStdString() << "; " << logText();
        ASSERT_TRUE(waitUntil([] {
            return !forms::isLoaded(QStringLiteral("CONFIG")) && !forms::isLoaded(QStringLiteral("Success"));
        }));
        texts = logTexts();
        EXPECT_EQ(texts, (QStringList{kLocked, kTestBurnDone})) << logText();
        // The disc holds the test and nothing of a backup.
        EXPECT_EQ(trayLabel(), QStringLiteral("TESTCD"));
        const QStringList onDisc = discimage::paths(burner::VirtualDrives::trayImage(kDrive));
        EXPECT_TRUE(onDisc.contains(QStringLiteral("/help.pdf"))) << onDisc.join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(onDisc.contains(QStringLiteral("/DISK.NFO"))) << onDisc.join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(busymarker::isSet());
        EXPECT_EQ(ctx().BusyFlag, 0);
    }
}

// "Continue Full Backup" of a set whose first disc is left: the scheduled
// start comes while that disc is written; the burn goes on, is verified and
// ends the set.
TEST_F(BusyDriveProcess, AScheduledStartWhileAContinuedSetIsBurntLeavesTheBurnCompleteAndVerified)
{
    // Disc 2 of 2 was written before; disc 1 is left.
    const QString bin = platform::computeDataFolder() + QStringLiteral("/bin");
    QDir().mkpath(bin + QStringLiteral("/logs"));
    ctx().DataFolder = platform::computeDataFolder();
    const QString date = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
    const QVector<QStringList> disc1 = {
        {QStringLiteral("report.doc"), QStringLiteral("5000"), QStringLiteral("C:\\Docs\\"), QStringLiteral("doc"), date},
        {QStringLiteral("notes.txt"), QStringLiteral("17"), QStringLiteral("C:\\"), QStringLiteral("txt"), date},
    };
    makeFile(QStringLiteral("Docs/report.doc"), QByteArray(5000, 'r'));
    makeFile(QStringLiteral("notes.txt"), "remember the milk");
    for (const QString& list : {QStringLiteral("Fullbackuplist1.csv"), QStringLiteral("Fulllist.csv")}) {
        listfile::Writer out(bin + QLatin1Char('/') + list);
        for (const QStringList& row : disc1) {
            QVector<listfile::Field> f;
            for (const QString& v : row)
                f << listfile::text(v);
            ASSERT_TRUE(out.write(f));
        }
        ASSERT_TRUE(out.commit());
    }
    ASSERT_TRUE(ACCDATA::WriteStateRow(QStringLiteral("CDWRITE"),
                                       {{QStringLiteral("CDNUM"), 2},
                                        {QStringLiteral("CURRENTCD"), 1},
                                        {QStringLiteral("dateoflist"), date},
                                        {QStringLiteral("numcd"), QStringLiteral("1/2")},
                                        {QStringLiteral("FAULT"), QStringLiteral("FALSE")}}));
    ACCDATA::CloseAll();

    Form* menu = forms::get(QStringLiteral("Menu"));
    QMetaObject::invokeMethod(menu, "REFRES");
    auto* cfb = menu->findChild<QAction*>(QStringLiteral("CFB"));
    ASSERT_NE(cfb, nullptr);
    ASSERT_TRUE(cfb->isEnabled());
    cfb->trigger();
    ASSERT_TRUE(press(QStringLiteral("Tbackup"), "Command2")); // Automatic
    HeldBurnControl::holdNext(HeldBurnControl::Phase::Write);
    ASSERT_TRUE(press(QStringLiteral("InsertNextDisk"), "Command1"));
    ASSERT_TRUE(waitUntil([] { return HeldBurnControl::holding(); }, 60000)) << logText();
    ASSERT_TRUE(forms::isLoaded(QStringLiteral("WriteFiles")));

    EXPECT_EQ(scheduledStart(), 1);
    EXPECT_EQ(logTexts(), QStringList{kLocked});
    EXPECT_EQ(programEnded, 0);

    HeldBurnControl::letGo();
    ASSERT_TRUE(waitUntil([] { return !forms::isLoaded(QStringLiteral("WriteFiles")) && ctx().BusyFlag == 0; }, 60000))
        << logText();
    EXPECT_EQ(logTexts(), (QStringList{kLocked, kBurnDone})) << logText();
    const ACCDATA::StateRow row = ACCDATA::ReadStateRow(QStringLiteral("CDWRITE"));
    EXPECT_EQ(row.CDNUM, 2);
    EXPECT_EQ(row.CURRENTCD, 0);
    // The disc written is disc 1 of the set, with its two files.
    const QStringList images = burner::VirtualDrives::ejectedImages(kDrive);
    ASSERT_FALSE(images.isEmpty());
    const QStringList files = discimage::paths(images.last());
    EXPECT_TRUE(files.contains(QStringLiteral("/doc/Docs/report.doc"))) << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(files.contains(QStringLiteral("/txt/notes.txt"))) << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(files.contains(QStringLiteral("/Fullbackuplist1.csv")));
    EXPECT_FALSE(busymarker::isSet());
}

// The interactive program holds no marker: idle, it agrees to close and the
// scheduled run goes on; with a run begun (the mode chooser up) it refuses;
// while it cannot answer, the start counts that as a refusal, and the
// request it finds afterwards does not end it.
TEST_F(BusyDriveProcess, TheInteractiveProgramClosesOnlyWhenIdleAndAnUnansweredRequestIsARefusal)
{
    const struct {
        const char* what;
        bool runBegun;  // "Full Backup" chosen: the mode chooser is up
        bool answering; // this program's window events go on meanwhile
        QString row;    // the scheduled start's row about the close
        int status;
        int ended; // this program ended
    } cases[] = {
        {"idle", false, true, QString(), 1, 1},
        {"a run begun", true, true, kRefused, 1, 0},
        {"not answering", false, false, kNoAnswer, 1, 0},
    };
    // No disc in the tray: a scheduled run that goes on ends at its disc.
    QFile::remove(burner::VirtualDrives::trayImage(kDrive));
    ASSERT_FALSE(burner::VirtualDrives::hasDisc(kDrive));
    makeFile(QStringLiteral("notes.txt"), "remember the milk");
    Form* menu = forms::get(QStringLiteral("Menu"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ACCDATA::ClearLogs();
        programEnded = 0;
        if (c.runBegun) {
            menu->findChild<QAction*>(QStringLiteral("FBA"))->trigger();
            ASSERT_TRUE(waitUntil([] { return forms::isLoaded(QStringLiteral("Tbackup")); }));
        }
        const int status = scheduledStart(c.answering);
        // What the request left behind is handled now.
        waitUntil([] { return false; }, 300);
        EXPECT_EQ(status, c.status);
        const QStringList texts = logTexts();
        if (c.row.isEmpty()) {
            // It closed; the run went on and found no disc.
            EXPECT_TRUE(texts.contains(QStringLiteral("Error No Media detected, error 6100"))) << logText();
            EXPECT_FALSE(texts.contains(kNotRunning)) << logText();
        } else {
            EXPECT_EQ(texts, QStringList{c.row}) << logText();
        }
        EXPECT_EQ(programEnded, c.ended);
        EXPECT_FALSE(busymarker::isSet());
        if (c.runBegun) {
            EXPECT_TRUE(forms::isLoaded(QStringLiteral("Tbackup")));
            forms::unload(QStringLiteral("Tbackup"));
            ctx().BusyFlag = 0;
        }
    }
}

// A scheduled run burns its disc; a second interactive program (which the
// instance lock no longer lets come up; here this test's own) chooses Full
// Backup, Manual meanwhile, with the scheduled run paused mid-burn. It is
// refused with a message that names the run that has the drive, and touches
// nothing: the disc, the work lists and the set's state are as they were. The
// scheduled run then ends its disc, which reads back byte for byte.
TEST_F(BusyDriveProcess, AnInteractiveFullBackupDuringAScheduledBurnIsRefusedAndTheDiscReadsBackWhole)
{
    const QStringList files = {QStringLiteral("Docs/a.doc"), QStringLiteral("Docs/Work/b.txt"),
                               QStringLiteral("notes.txt")};
    for (int i = 0; i < files.size(); ++i) {
        QByteArray content;
        for (int n = 0; n < 3000 * (i + 1); ++n)
            content += char('a' + (n * 7 + i) % 26);
        makeFile(files.at(i), content);
    }
    ASSERT_TRUE(burner::VirtualDrives::insertBlank(kDrive, burner::MediumKind::CdRw));
    const QString tray = burner::VirtualDrives::trayImage(kDrive);
    ACCDATA::CloseAll();

    QProcess scheduled;
    startScheduledFull(scheduled);
    ASSERT_TRUE(scheduled.waitForStarted(10000));
    const qint64 pid = scheduled.processId();
    // It asks this program to close (idle: it agrees), then burns: it
    // answers that it writes a disc.
    ASSERT_TRUE(waitUntil([&] { return programEnded > 0; }, 30000)) << logText();
    const QString socket = platform::instances::socketPathFor(pid);
    ASSERT_TRUE(waitUntil(
        [&] { return platform::instances::writing(socket); },
        60000))
        << logText();
    ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);

    // What there is while it is paused.
    const QByteArray disc = digest(tray);
    const QString bin = platform::computeDataFolder() + QStringLiteral("/bin");
    const QMap<QString, QByteArray> lists = folderDigests(bin);
    const QStringList row = stateRow();
    const QStringList rowsBefore = logTexts();
    ASSERT_FALSE(lists.isEmpty());

    boxes.clear();
    // The menu as it was shown before the scheduled run wrote its set.
    Form* menu = forms::get(QStringLiteral("Menu"));
    auto* fba = menu->findChild<QAction*>(QStringLiteral("FBA"));
    ASSERT_NE(fba, nullptr);
    ASSERT_TRUE(fba->isEnabled());
    fba->trigger();
    ASSERT_TRUE(press(QStringLiteral("Tbackup"), "Command1")); // Manual
    settle();

    const QString refusal = QStringLiteral("The drive is in use by another Corvane run (process %1)").arg(pid);
    ASSERT_EQ(boxes.shown.size(), 1) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(boxes.shown.first().text.startsWith(refusal)) << boxes.shown.first().text.toStdString();
    for (const char* w : {"Tbackup", "InsertDisk", "Filelisting", "WriteFiles"})
        EXPECT_FALSE(forms::isLoaded(QLatin1String(w))) << w;
    EXPECT_EQ(ctx().BusyFlag, 0);
    EXPECT_FALSE(busymarker::heldHere());
    EXPECT_EQ(digest(tray), disc);
    EXPECT_EQ(folderDigests(bin), lists);
    EXPECT_EQ(stateRow(), row);
    const QStringList rowsAfter = logTexts();
    ASSERT_EQ(rowsAfter.size(), rowsBefore.size() + 1);
    EXPECT_TRUE(rowsAfter.last().startsWith(refusal)) << rowsAfter.last().toStdString();

    ASSERT_EQ(::kill(pid_t(pid), SIGCONT), 0);
    ASSERT_TRUE(waitUntil([&] { return scheduled.state() == QProcess::NotRunning; }, 120000)) << logText();
    EXPECT_EQ(scheduled.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(scheduled.exitCode(), 0) << logText();
    EXPECT_TRUE(logTexts().contains(kBurnDone)) << logText();

    // The disc holds the set's one disc, every file byte for byte.
    const QString read = tmpPath(QStringLiteral("readback"));
    ASSERT_TRUE(discimage::extract(tray, read));
    for (const QString& f : files) {
        const QString ext = QFileInfo(f).suffix();
        QString why;
        EXPECT_TRUE(discimage::sameBytes(read + QLatin1Char('/') + ext + QLatin1Char('/') + f,
                                         homeDir() + QLatin1Char('/') + f, &why))
            << f.toStdString() << ": " << why.toStdString();
    }
}
