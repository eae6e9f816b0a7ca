// Every window of the program shows its controls whole: each visible label,
// value box and button at no less than its minimum size and wholly inside
// the window, at every size the program gives the window and in every view
// it shows. The walks drive the real windows as a user (or a scheduled run)
// does, and every state a window shows on the way is judged as it is shown.

#include "EndToEnd.h"

#include "discs/DiscDialog.h"
#include "largefile/LargeFile.h"
#include "listing/ListingWindow.h"
#include "platform/Clock.h"
#include "shell/ACCDATA.h"
#include "shell/Form.h"
#include "app/FormCatalog.h"
#include "shell/RunContext.h"
#include "shell/StatusWindows.h"
#include "support/ScriptedBurner.h"
#include "support/WindowFit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <map>
#include <memory>

namespace {

using Sizes = QVector<QSize>;
using WindowSizes = QMap<QString, Sizes>;

// The windows each walk brings up, each with every client size the program
// gives it on the way (pixels; the designs give them in twips, 15 a pixel).
// A window listed without sizes is never shown.
const std::map<std::string, WindowSizes>& walks()
{
    // The disc dialogs: 5160 x 3915 twips while they offer their buttons,
    // 3270 high while they work (the frame takes 90 x 375 twips).
    const Sizes discDialog = {QSize(338, 236), QSize(338, 193)};
    static const std::map<std::string, WindowSizes> table = {
        {"FirstStart",
         {
             {QStringLiteral("Welcome"), {QSize(480, 280)}},
             {QStringLiteral("EULA"), {QSize(560, 470)}},
             {QStringLiteral("AutoDetect"), {QSize(318, 178)}},
             {QStringLiteral("ChangeDev"), {QSize(318, 178)}},
             // 10905 twips wide; 3240 high to configure, 4410 to test.
             {QStringLiteral("CONFIG"), {QSize(721, 191), QSize(721, 269)}},
             {QStringLiteral("InsertDisk"), discDialog},
             {QStringLiteral("Success"), {QSize(318, 178)}},
         }},
        {"ManualFullBackup",
         {
             // The hidden main window is never shown; its stand-in for the
             // notification-area icon is.
             {QStringLiteral("Menu"), {}},
             {QStringLiteral("IconStandIn"), {QSize(88, 32)}},
             {QStringLiteral("Tbackup"), {QSize(480, 204)}},
             {QStringLiteral("InsertDisk"), discDialog},
             // 6195 twips high.
             {QStringLiteral("Filelisting"), {QSize(721, 413)}},
             {QStringLiteral("CreatingList"), {QSize(318, 200)}},
             {QStringLiteral("LoadBackupList"), {QSize(318, 200)}},
             {QStringLiteral("WriteFiles"), {QSize(656, 300)}},
             {QStringLiteral("InsertNextDisk"), discDialog},
             {QStringLiteral("Loadin"), {QSize(320, 120)}},
             {QStringLiteral("Loggings"), {QSize(920, 520)}},
         }},
        {"ScheduledFullBackup",
         {
             // A client area of 5070 x 2895 twips, 3105 high while it works.
             {QStringLiteral("InsertDiskAUTO"), {QSize(338, 193), QSize(338, 182)}},
             // 3810 twips high: the banner and one panel.
             {QStringLiteral("FilelistingAuto"), {QSize(721, 254)}},
             {QStringLiteral("WriteFiles"), {QSize(656, 300)}},
         }},
        {"EncryptedBackups",
         {
             {QStringLiteral("Passkeyconfig"), {QSize(495, 191)}},
             {QStringLiteral("tidying"), {QSize(304, 204)}},
             // 5760 twips high; 3705 while it enciphers.
             {QStringLiteral("FilelistingMANEncrypt"), {QSize(721, 384), QSize(721, 247)}},
             // 3795 twips high throughout.
             {QStringLiteral("FilelistingAutoEncrypt"), {QSize(721, 253)}},
         }},
        {"IncrementalBackups",
         {
             {QStringLiteral("Nothing2Backup"), {QSize(322, 182)}},
             // 6195 twips high.
             {QStringLiteral("Incremental"), {QSize(721, 413)}},
             // 3795 twips high.
             {QStringLiteral("IncrementalAuto"), {QSize(721, 253)}},
         }},
        {"LargeFileBackup",
         {
             {QStringLiteral("LargeFile"), {QSize(721, 413)}},
         }},
        {"Settings",
         {
             // 10830 x 3360 twips.
             {QStringLiteral("CONFIGDRIVE"), {QSize(722, 224)}},
             // 5835 twips high.
             {QStringLiteral("ConfigList"), {QSize(620, 389)}},
             {QStringLiteral("InsertErase"), discDialog},
             {QStringLiteral("Faulty"), {QSize(324, 218)}},
         }},
        {"FailedBurns",
         {
             {QStringLiteral("CONFIG"), {QSize(721, 191), QSize(721, 269)}},
             {QStringLiteral("WriteFiles"), {QSize(656, 300)}},
         }},
        {"FailedErases",
         {
             // 4930 twips wide after a failed erase.
             {QStringLiteral("InsertDisk"), {QSize(338, 236), QSize(338, 193), QSize(322, 236)}},
             {QStringLiteral("InsertNextDisk"), discDialog},
             {QStringLiteral("InsertErase"), discDialog},
         }},
    };
    return table;
}

class WindowsFit : public EndToEnd {
protected:
    void SetUp() override
    {
        EndToEnd::SetUp();
        watch = std::make_unique<windowfit::Watch>();
    }
    void TearDown() override
    {
        watch.reset();
        // A walk that failed half-way leaves no scripted writer behind for
        // the tests after it.
        ScriptedBurner::uninstall();
        EndToEnd::TearDown();
    }

    // After a walk: nothing was seen cut or squashed, and each window of the
    // walk was seen at each size the program gives it, and at no other.
    void expectEverySizeFits(const char* walk)
    {
        watch->lookNow();
        EXPECT_TRUE(watch->faults().isEmpty()) << watch->faults().join(QLatin1Char('\n')).toStdString();
        const auto it = walks().find(walk);
        ASSERT_NE(it, walks().end()) << walk;
        for (auto w = it->second.cbegin(); w != it->second.cend(); ++w)
            EXPECT_EQ(windowfit::sizesText(watch->sizesOf(w.key())), windowfit::sizesText(w.value()))
                << w.key().toStdString();
    }

    template <class T = QWidget>
    T* child(const QString& form, const char* name)
    {
        Form* f = forms::get(form);
        return f ? f->findChild<T*>(QLatin1String(name)) : nullptr;
    }

    // A click on a control as the user makes it.
    void clickOn(const QString& form, const char* name)
    {
        auto* w = child(form, name);
        ASSERT_NE(w, nullptr) << form.toStdString() << "." << name;
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }

    // A click in a list view's rows.
    void clickInList(const QString& form, const char* name)
    {
        auto* v = child<QAbstractItemView>(form, name);
        ASSERT_NE(v, nullptr) << form.toStdString() << "." << name;
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    }

    // A double click on the first row of list1 that has selected files.
    void doubleClickSelectedExtension(const QString& form)
    {
        auto* list = child<QTreeWidget>(form, "list1");
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* it = list->topLevelItem(i);
            if (it->text(3).toLongLong() <= 0)
                continue;
            list->scrollToItem(it);
            const QRect r = list->visualItemRect(it);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
            return;
        }
        FAIL() << "no extension with files";
    }

    // The manual listing window's views, as the user goes through them once
    // the filter has run: the oversized list and back, the files of one
    // extension and back, the extension editor and back (the filter runs
    // again), the media panel and the listing again.
    void everyListingView(const QString& form, bool hasEditor)
    {
        ASSERT_TRUE(waitForButton(form, "Command6", 60000)) << where();
        clickOn(form, "Label28");
        EXPECT_TRUE(child(form, "LFDISPLAY")->isVisible());
        clickInList(form, "LFDISPLAY");
        EXPECT_TRUE(child(form, "list1")->isVisible());
        ASSERT_NO_FATAL_FAILURE(doubleClickSelectedExtension(form));
        EXPECT_TRUE(child(form, "ListView2")->isVisible());
        clickInList(form, "ListView2");
        EXPECT_TRUE(child(form, "list1")->isVisible());
        if (hasEditor) {
            press(form, "Command5"); // "Add File Extension"
            EXPECT_TRUE(child(form, "Frame9")->isVisible());
            ASSERT_TRUE(waitForButton(form, "Command9")) << where();
            press(form, "Command9"); // "Rescan File List"
            ASSERT_TRUE(waitForButton(form, "Command6", 60000)) << where();
        }
        press(form, "Command6"); // back to the media panel
        EXPECT_TRUE(child(form, "Frame7")->isVisible());
        ASSERT_TRUE(waitForButton(form, "Command1")) << where();
        press(form, "Command1"); // "List Backup Files >>" again
        ASSERT_TRUE(waitForButton(form, "Command6", 60000)) << where();
    }

    std::unique_ptr<windowfit::Watch> watch;
};

TEST_F(WindowsFit, EveryWindowOfTheCatalogueIsWalked)
{
    QStringList walked;
    for (const auto& w : walks())
        walked << w.second.keys();
    for (const QString& name : forms::registeredNames())
        EXPECT_TRUE(walked.contains(name)) << name.toStdString() << " is in no walk";
}

// The first start: splash, licence, the writers looked for, the writer
// configuration with a change of writer and its test burn.
class WindowsFitFirstStart : public WindowsFit {
protected:
    void SetUp() override
    {
        firstStart = true;
        WindowsFit::SetUp();
    }
};

TEST_F(WindowsFitFirstStart, FirstStart)
{
    startProgram(QString());
    ASSERT_TRUE(waitForButton(QStringLiteral("EULA"), "Command2")) << where();
    child<QCheckBox>(QStringLiteral("EULA"), "Check1")->click();
    press(QStringLiteral("EULA"), "Command2");
    ASSERT_TRUE(waitUntil([] { return forms::isLoaded(QStringLiteral("Menu")) && ctx().WriterIndex != 1000; }, 30000))
        << where();
    ASSERT_TRUE(waitForIdleMenu()) << where();
    ASSERT_NO_FATAL_FAILURE(chooseMenuItem("CONDEV"));
    ASSERT_TRUE(waitForButton(QStringLiteral("CONFIG"), "Command4")) << where();
    // The user picks the writer in the list: the window waits behind the
    // "changing writer" picture.
    auto* devices = child<QComboBox>(QStringLiteral("CONFIG"), "cbDevices");
    ASSERT_NE(devices, nullptr);
    emit devices->activated(devices->currentIndex());
    ASSERT_TRUE(waitForButton(QStringLiteral("CONFIG"), "Command4")) << where();
    press(QStringLiteral("CONFIG"), "Command4"); // "Test Device & Save as Default"
    ASSERT_TRUE(waitForButton(QStringLiteral("InsertDisk"), "Command1")) << where();
    press(QStringLiteral("InsertDisk"), "Command1");
    ASSERT_TRUE(waitUntil([] { return !forms::isLoaded(QStringLiteral("CONFIG")) && ctx().BusyFlag == 0; }, 60000))
        << where();
    expectEverySizeFits("FirstStart");
}

// A manual full backup of three discs with every view of the listing window
// on the way, then the event log with the log of one burn.
TEST_F(WindowsFit, ManualFullBackup)
{
    prepareHome();
    // A long name, for the writer's fields that show the file at hand.
    makeFile(QStringLiteral("Documents/Reports/Annual report 2023, final version as sent to the board and the "
                            "auditors with every appendix.doc"),
             QByteArray(70000, 'a'));
    startProgram(QString());
    ASSERT_TRUE(waitForIdleMenu()) << where();
    ASSERT_NO_FATAL_FAILURE(chooseMenuItem("FBA"));
    ASSERT_TRUE(waitLoaded(QStringLiteral("Tbackup"))) << where();
    press(QStringLiteral("Tbackup"), "Command1"); // Manual
    ASSERT_TRUE(waitForButton(QStringLiteral("InsertDisk"), "Command1")) << where();
    press(QStringLiteral("InsertDisk"), "Command1");
    const QString listing = QStringLiteral("Filelisting");
    ASSERT_TRUE(waitForButton(listing, "Command1", 60000)) << where();
    press(listing, "Command1");
    ASSERT_NO_FATAL_FAILURE(everyListingView(listing, true));
    ASSERT_TRUE(waitForButton(listing, "Command7", 60000)) << where();
    press(listing, "Command7"); // "Backup Files >>"
    ASSERT_TRUE(waitForButton(QStringLiteral("InsertNextDisk"), "Command1", 180000)) << where();
    ASSERT_NO_FATAL_FAILURE(continueWithNextDisc(false));
    ASSERT_NO_FATAL_FAILURE(continueWithNextDisc(true));

    ASSERT_NO_FATAL_FAILURE(chooseMenuItem("logs"));
    ASSERT_TRUE(waitUntil([] {
        Form* f = forms::get(QStringLiteral("Loggings"));
        return f && f->isVisible();
    })) << where();
    auto* list1 = child<QAbstractItemView>(QStringLiteral("Loggings"), "list1");
    ASSERT_NE(list1, nullptr);
    const QAbstractItemModel* lines = list1->model();
    QModelIndex burn;
    for (int i = 0; i < lines->rowCount() && !burn.isValid(); ++i) {
        if (!lines->index(i, 7).data().toString().isEmpty())
            burn = lines->index(i, 1);
    }
    ASSERT_TRUE(burn.isValid()) << "no line with a burn's log";
    list1->scrollTo(burn);
    QTest::mouseClick(list1->viewport(), Qt::LeftButton, {}, list1->visualRect(burn).center());
    // Shown once its lines are read: the list then takes the user's keys
    // and clicks.
    ASSERT_TRUE(waitUntil([&] {
        const QWidget* lv2 = child(QStringLiteral("Loggings"), "LV2");
        return lv2->isVisible() && lv2->isEnabled();
    })) << where();
    clickInList(QStringLiteral("Loggings"), "LV2");
    EXPECT_TRUE(list1->isVisible());
    expectEverySizeFits("ManualFullBackup");
}

// A scheduled full backup on a desktop: the unattended windows show their
// panels whole at their own heights.
TEST_F(WindowsFit, ScheduledFullBackup)
{
    prepareHome();
    ASSERT_TRUE(burner::VirtualDrives::insertBlank(drive));
    const int endedBefore = programEnded;
    startProgram(QStringLiteral("/full"));
    // Continue, which only the keyboard reaches, before the dialog looks
    // for the disc by itself: its own start is stopped first, as Continue's
    // first yield would otherwise let it run on a slow machine (the clock
    // of the tests makes its three seconds a few milliseconds) and the
    // dialog would be gone before it took its working height.
    ASSERT_TRUE(forms::isLoaded(QStringLiteral("InsertDiskAUTO"))) << where();
    auto* dialog = forms::get<DiscDialog>(QStringLiteral("InsertDiskAUTO"));
    ASSERT_TRUE(dialog && dialog->timerArmed(1)) << where();
    dialog->timer(1)->stop();
    auto* next = child<QPushButton>(QStringLiteral("InsertDiskAUTO"), "Command1");
    next->setFocus();
    QTest::keyClick(forms::get(QStringLiteral("InsertDiskAUTO")), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return programEnded > endedBefore; }, 180000)) << where();
    expectEverySizeFits("ScheduledFullBackup");
}

// The manual encrypted window with the key made on the way, each of its
// views and its encryption pass; then a scheduled encrypted start up to
// its writer.
TEST_F(WindowsFit, EncryptedBackups)
{
    prepareHome();
    const QString password = QStringLiteral("Tax papers 2024, kept safe");
    ASSERT_NO_FATAL_FAILURE(startAndChoose("EAB"));
    ASSERT_TRUE(waitLoaded(QStringLiteral("Passkeyconfig"))) << where();
    child<QLineEdit>(QStringLiteral("Passkeyconfig"), "Text1")->setText(password);
    child<QLineEdit>(QStringLiteral("Passkeyconfig"), "Text2")->setText(password);
    press(QStringLiteral("Passkeyconfig"), "Command2");
    ASSERT_TRUE(waitLoaded(QStringLiteral("Tbackup"))) << where();
    press(QStringLiteral("Tbackup"), "Command1"); // Manual
    ASSERT_TRUE(waitForButton(QStringLiteral("InsertDisk"), "Command1")) << where();
    press(QStringLiteral("InsertDisk"), "Command1");
    const QString manual = QStringLiteral("FilelistingMANEncrypt");
    ASSERT_TRUE(waitForButton(manual, "Command1", 60000)) << where();
    press(manual, "Command1");
    ASSERT_NO_FATAL_FAILURE(everyListingView(manual, true));
    ASSERT_TRUE(waitForButton(manual, "Command7", 60000)) << where();
    press(manual, "Command7"); // "Encrypt && Backup Files >>"
    ASSERT_TRUE(waitLoaded(QStringLiteral("WriteFiles"), 300000)) << where();
    endProgram();
    // The set left unfinished is reset, so the scheduled start lists anew.
    ASSERT_NO_FATAL_FAILURE(startAndChoose("EBR"));
    ASSERT_TRUE(waitForIdleMenu()) << where();

    ASSERT_TRUE(burner::VirtualDrives::insertBlank(drive));
    startProgram(QStringLiteral("/encrypt"));
    ASSERT_TRUE(waitLoaded(QStringLiteral("WriteFiles"), 300000)) << where();
    endProgram();
    expectEverySizeFits("EncryptedBackups");
}

// The incremental windows: an Auto run that finds nothing changed, the
// manual window's views, and an Auto run up to its writer.
TEST_F(WindowsFit, IncrementalBackups)
{
    prepareHome();
    auto fullSetOf = [](const QDate& day) {
        return ACCDATA::WriteStateRow(QStringLiteral("CDWRITE"),
                                      {{QStringLiteral("CDNUM"), 3},
                                       {QStringLiteral("CURRENTCD"), 0},
                                       {QStringLiteral("dateoflist"), day.toString(QStringLiteral("dd/MM/yyyy"))},
                                       {QStringLiteral("numcd"), QStringLiteral("3/3")}});
    };
    auto autoRun = [this] {
        ASSERT_NO_FATAL_FAILURE(startAndChoose("IB"));
        ASSERT_TRUE(waitLoaded(QStringLiteral("Tbackup"))) << where();
        press(QStringLiteral("Tbackup"), "Command2"); // Automatic
        ASSERT_TRUE(waitForButton(QStringLiteral("InsertDisk"), "Command1")) << where();
        press(QStringLiteral("InsertDisk"), "Command1");
    };
    // A full set completed tomorrow: nothing changed since.
    const QDate today = platform::clock().now().date();
    ASSERT_TRUE(fullSetOf(today.addDays(1)));
    ASSERT_NO_FATAL_FAILURE(autoRun());
    ASSERT_TRUE(waitUntil([] { return ctx().BusyFlag == 0 && !forms::isLoaded(QStringLiteral("IncrementalAuto")); },
                          60000))
        << where();
    endProgram();

    // A full set completed yesterday: everything changed since.
    ASSERT_TRUE(fullSetOf(today.addDays(-1)));
    ASSERT_NO_FATAL_FAILURE(startAndChoose("IB"));
    ASSERT_TRUE(waitLoaded(QStringLiteral("Tbackup"))) << where();
    press(QStringLiteral("Tbackup"), "Command1"); // Manual
    ASSERT_TRUE(waitForButton(QStringLiteral("InsertDisk"), "Command1")) << where();
    press(QStringLiteral("InsertDisk"), "Command1");
    const QString manual = QStringLiteral("Incremental");
    ASSERT_TRUE(waitForButton(manual, "Command1", 60000)) << where();
    press(manual, "Command1");
    ASSERT_NO_FATAL_FAILURE(everyListingView(manual, true));
    endProgram();

    ASSERT_TRUE(burner::VirtualDrives::eject(drive));
    ASSERT_NO_FATAL_FAILURE(autoRun());
    ASSERT_TRUE(waitLoaded(QStringLiteral("WriteFiles"), 120000)) << where();
    endProgram();
    expectEverySizeFits("IncrementalBackups");
}

// The large-file window: its lists, the files of one extension and the
// split panel once a file is split.
TEST_F(WindowsFit, LargeFileBackup)
{
    savePrivateKey(QStringLiteral("an e2e password"), 1000);
    const QString scans = makeFile(QStringLiteral("Archive/scans of the years 1990 to 2020, all of them.pdf"),
                                   QByteArray(4096, 's'));
    ASSERT_TRUE(QFile::resize(scans, 720000000));
    makeFile(QStringLiteral("Archive/letter.pdf"), QByteArray(5000, 'l'));
    startProgram(QString());
    ASSERT_TRUE(waitForIdleMenu()) << where();
    ASSERT_NO_FATAL_FAILURE(largeFileListing());
    auto* w = forms::get<LargeFile>(QStringLiteral("LargeFile"));
    ASSERT_NE(w, nullptr);
    // The extension list and back to the file list.
    emit w->findChild<ClickLabel*>(QStringLiteral("Label34"))->clicked();
    EXPECT_TRUE(child(QStringLiteral("LargeFile"), "list1")->isVisible());
    ASSERT_NO_FATAL_FAILURE(doubleClickSelectedExtension(QStringLiteral("LargeFile")));
    emit w->findChild<ClickLabel*>(QStringLiteral("Label34"))->clicked();
    TickedFileList* files = w->oversizedFiles();
    ASSERT_GE(files->rowCount(), 1);
    ASSERT_TRUE(files->setData(files->index(0, 0), Qt::Checked, Qt::CheckStateRole));
    press(QStringLiteral("LargeFile"), "Command7"); // "Split File && Backup >>"
    ASSERT_TRUE(waitUntil([&] { return child(QStringLiteral("LargeFile"), "Frame1")->isVisible(); }, 60000))
        << where();
    endProgram();
    expectEverySizeFits("LargeFileBackup");
}

// The windows of the settings: the drives to search, the extension
// catalogue with its scan, the erase of a rewritable disc and the failure
// window of a run.
TEST_F(WindowsFit, Settings)
{
    prepareHome();
    startProgram(QString());
    ASSERT_TRUE(waitForIdleMenu()) << where();
    ASSERT_NO_FATAL_FAILURE(chooseMenuItem("CDTS"));
    ASSERT_TRUE(waitForButton(QStringLiteral("CONFIGDRIVE"), "Command3")) << where();
    press(QStringLiteral("CONFIGDRIVE"), "Command3"); // Exit
    ASSERT_TRUE(waitForIdleMenu()) << where();

    ASSERT_NO_FATAL_FAILURE(chooseMenuItem("CFE"));
    ASSERT_TRUE(waitForButton(QStringLiteral("ConfigList"), "Command9")) << where();
    press(QStringLiteral("ConfigList"), "Command9"); // "Search File List"
    ASSERT_TRUE(waitForButton(QStringLiteral("ConfigList"), "Command5", 60000)) << where();
    press(QStringLiteral("ConfigList"), "Command5"); // back to the editor
    ASSERT_TRUE(waitForButton(QStringLiteral("ConfigList"), "Command1")) << where();
    press(QStringLiteral("ConfigList"), "Command1"); // Exit
    ASSERT_TRUE(waitForIdleMenu()) << where();

    ASSERT_TRUE(burner::VirtualDrives::insertBlank(drive, burner::MediumKind::CdRw));
    ASSERT_NO_FATAL_FAILURE(chooseMenuItem("FED"));
    ASSERT_TRUE(waitForButton(QStringLiteral("InsertErase"), "Command1")) << where();
    press(QStringLiteral("InsertErase"), "Command1");
    ASSERT_TRUE(waitForButton(QStringLiteral("InsertErase"), "Command2", 60000)) << where();
    press(QStringLiteral("InsertErase"), "Command2");
    ASSERT_TRUE(waitForIdleMenu()) << where();

    statuswindows::showFault(QStringLiteral("FullBackup Auto"),
                             QStringLiteral("FullBackup Auto - the list of disc 2 could not be written: "
                                            "No space left on device (/home/ann/.local/share/Corvane/bin/"
                                            "Fullbackuplist2.csv)"));
    ASSERT_TRUE(waitLoaded(QStringLiteral("Faulty"))) << where();
    press(QStringLiteral("Faulty"), "Command1");
    expectEverySizeFits("Settings");
}

// The failure panels of the writer and of the writer test, after a write
// that failed.
TEST_F(WindowsFit, FailedBurns)
{
    ScriptedBurner::install([](ScriptedBurner* b) {
        b->script.burn.failed = true;
        b->script.burn.error = QStringLiteral("Write error: the disc could not be written at sector 123456 "
                                              "(medium error, the laser could not focus)");
    });
    // The scripted writer is the configured one.
    ACCDATA::SaveWriterIndexValue(0, QStringLiteral("scripted:0"));
    ACCDATA::CloseAll();
    makeFile(QStringLiteral("Documents/report.doc"), QByteArray(5000, 'r'));
    startProgram(QString());
    ASSERT_TRUE(waitForIdleMenu()) << where();

    ASSERT_NO_FATAL_FAILURE(chooseMenuItem("CONDEV"));
    ASSERT_TRUE(waitForButton(QStringLiteral("CONFIG"), "Command4")) << where();
    press(QStringLiteral("CONFIG"), "Command4"); // the test
    ASSERT_TRUE(waitForButton(QStringLiteral("InsertDisk"), "Command1")) << where();
    press(QStringLiteral("InsertDisk"), "Command1");
    ASSERT_TRUE(waitUntil([this] { return child(QStringLiteral("CONFIG"), "Frame6")
                                       && child(QStringLiteral("CONFIG"), "Frame6")->isVisible(); },
                          60000))
        << where();
    endProgram();

    startProgram(QString());
    ASSERT_TRUE(waitForIdleMenu()) << where();
    ASSERT_NO_FATAL_FAILURE(chooseMenuItem("FBA"));
    ASSERT_TRUE(waitLoaded(QStringLiteral("Tbackup"))) << where();
    press(QStringLiteral("Tbackup"), "Command1");
    ASSERT_TRUE(waitForButton(QStringLiteral("InsertDisk"), "Command1")) << where();
    press(QStringLiteral("InsertDisk"), "Command1");
    ASSERT_TRUE(waitForButton(QStringLiteral("Filelisting"), "Command1", 60000)) << where();
    press(QStringLiteral("Filelisting"), "Command1");
    ASSERT_TRUE(waitForButton(QStringLiteral("Filelisting"), "Command7", 60000)) << where();
    press(QStringLiteral("Filelisting"), "Command7");
    ASSERT_TRUE(waitUntil([this] { return child(QStringLiteral("WriteFiles"), "Frame6")
                                       && child(QStringLiteral("WriteFiles"), "Frame6")->isVisible(); },
                          60000))
        << where();
    endProgram();
    ScriptedBurner::uninstall();
    expectEverySizeFits("FailedBurns");
}

// The disc dialogs after an erase that failed.
TEST_F(WindowsFit, FailedErases)
{
    ScriptedBurner::install([](ScriptedBurner* b) {
        b->medium.free = 1000;
        b->medium.sessions = 1;
        b->medium.writable = false;
        b->medium.erasable = true;
        b->script.erase.failed = true;
        b->script.erase.error = QStringLiteral("Erase error");
    });
    ctx().WriterIndex = 0;
    ctx().BusyFlag = 1;
    for (const char* name : {"InsertDisk", "InsertNextDisk", "InsertErase"}) {
        SCOPED_TRACE(name);
        ctx().BackupMode = 2;
        boxes.shown.clear();
        ASSERT_NE(forms::load(QLatin1String(name)), nullptr);
        ASSERT_TRUE(waitForButton(QLatin1String(name), "Command1")) << where();
        press(QLatin1String(name), "Command1");
        ASSERT_TRUE(waitUntil([&] { return !boxes.shown.isEmpty(); }, 60000)) << where();
        ASSERT_TRUE(waitForButton(QLatin1String(name), "Command2")) << where();
        forms::unload(QLatin1String(name));
        settle();
    }
    ScriptedBurner::uninstall();
    expectEverySizeFits("FailedErases");
}

} // namespace
