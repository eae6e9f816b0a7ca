// Texts the windows of fixed size show cut in their lists and choosers are
// read whole by pointing at them: the event log's results, the listing
// windows' and the catalogue's descriptions, the large-file window's folders
// and CvViewer's lists and its "Select Drive" chooser. Each window is driven
// as a user drives it, with texts longer than its columns, and every cut text
// of every view it shows on the way is pointed at.

#include "EndToEnd.h"
#include "../viewer/ViewerFixture.h"

#include "disctools/Desktop.h"
#include "platform/Drives.h"
#include "platform/Paths.h"
#include "largefile/LargeFile.h"
#include "shell/ACCDATA.h"
#include "shell/Form.h"
#include "shell/RunContext.h"
#include "support/WindowFit.h"

#include <QCheckBox>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

using viewer::FILINF;

namespace {

// Every cut text the window shows now reads whole on pointing at it; at
// least `leastCut` of them were looked at.
void expectWholeOnHover(QWidget* window, const char* state, int leastCut = 1)
{
    SCOPED_TRACE(state);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    int cut = 0;
    const QStringList faults = windowfit::cutTextsNotWholeOnHover(window, &cut);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    EXPECT_GE(cut, leastCut) << "no text shown cut: the state shows nothing of what is tested";
}

} // namespace

class CutTexts : public EndToEnd {};

TEST_F(CutTexts, CorvaneListsTellTheirCutTextsWhole)
{
    prepareHome();
    // Folders and names longer than the lists' columns.
    const QString deep = QStringLiteral("Archive/Scans of every letter from the council, 1990 to 2020/Sorted by year");
    makeFile(deep + QStringLiteral("/the whole correspondence with the council in one volume.pdf"), QByteArray(4096, 's'));
    ASSERT_TRUE(QFile::resize(homeDir() + QLatin1Char('/') + deep
                                  + QStringLiteral("/the whole correspondence with the council in one volume.pdf"),
                              720000000));
    // The first burn's own log names a file of a long folder.
    {
        const QString burnLog = platform::computeDataFolder() + QStringLiteral("/bin/logs/20240501120000.csv");
        QDir().mkpath(QFileInfo(burnLog).path());
        QFile f(burnLog);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\"Oversized File for Disk\",\"C:\\Archive\\Scans of every letter from the council, 1990 to "
                "2020\\Sorted by year\\the whole correspondence with the council in one volume.pdf\"\r\n");
    }
    // The event log: burns and changes of the settings, as weeks of use
    // leave it (the rows of the later burns name no log: those burns kept
    // none).
    RunContext& c = ctx();
    c.WriterName = drive;
    for (int i = 1; i <= 3; ++i) {
        c.BackupKindText = QStringLiteral("FullBackup Manual");
        c.CurrentDisc = i - 1;
        c.DiscCount = 3;
        c.ListDate = QStringLiteral("01/05/2024");
        c.BurnLogName = QStringLiteral("2024050") + QString::number(i) + QStringLiteral("120000");
        c.LastMessage = QStringLiteral("Burn Completed, verify data on disk to ensure data quality");
        ACCDATA::WriteLogEvent();
    }
    c.BackupKindText.clear();
    c.BurnLogName.clear();
    c.LastMessage = QStringLiteral("File Extension added [.odt] into Backup Search");
    ACCDATA::WriteLogEvent();
    // An extension of the user's with a long description, in every list of
    // extensions.
    c.EditExtension = QStringLiteral("plan");
    // (the longest the box takes, 100 characters)
    c.EditDescription = QStringLiteral("drawings of the new bridge over the river, with every plan, section and "
                                       "detail the council asked for");
    ACCDATA::AddExtension();
    makeFile(QStringLiteral("Documents/Correspondence with the council about the new bridge/bridge.plan"),
             QByteArray(3000, 'p'));

    startProgram(QString());
    ASSERT_TRUE(waitForIdleMenu()) << where();
    ASSERT_NO_FATAL_FAILURE(chooseMenuItem("logs"));
    ASSERT_TRUE(waitUntil([] {
        Form* f = forms::get(QStringLiteral("Loggings"));
        return f && f->isVisible();
    })) << where();
    Form* logs = forms::get(QStringLiteral("Loggings"));
    ASSERT_NO_FATAL_FAILURE(expectWholeOnHover(logs, "the event log", 3));
    // A burn's own log, with a long folder.
    auto* list1 = logs->findChild<QAbstractItemView*>(QStringLiteral("list1"));
    ASSERT_NE(list1, nullptr);
    QTest::mouseClick(list1->viewport(), Qt::LeftButton, {}, list1->visualRect(list1->model()->index(0, 1)).center());
    // Shown once its lines are read: the list then takes the user's keys
    // and clicks.
    ASSERT_TRUE(waitUntil([&] {
        const QWidget* lv2 = logs->findChild<QWidget*>(QStringLiteral("LV2"));
        return lv2->isVisible() && lv2->isEnabled();
    })) << where();
    ASSERT_NO_FATAL_FAILURE(expectWholeOnHover(logs, "a burn's log"));
    logs->close();
    ASSERT_TRUE(waitUntil([] { return ctx().BusyFlag == 0; })) << where();

    // The full backup's search panel and its extension editor.
    ASSERT_NO_FATAL_FAILURE(manualRunToListing());
    const QString listing = QStringLiteral("Filelisting");
    ASSERT_NO_FATAL_FAILURE(expectWholeOnHover(forms::get(listing), "the full backup's extensions"));
    // The files of the user's extension, and the files too large for a disc.
    auto* extensions = forms::get(listing)->findChild<QTreeWidget*>(QStringLiteral("list1"));
    ASSERT_NE(extensions, nullptr);
    for (int i = 0; i < extensions->topLevelItemCount(); ++i) {
        if (extensions->topLevelItem(i)->text(0) == QLatin1String(".plan")) {
            extensions->scrollToItem(extensions->topLevelItem(i));
            const QPoint at = extensions->visualItemRect(extensions->topLevelItem(i)).center();
            QTest::mouseClick(extensions->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(extensions->viewport(), Qt::LeftButton, {}, at);
        }
    }
    ASSERT_TRUE(forms::get(listing)->findChild<QWidget*>(QStringLiteral("ListView2"))->isVisible());
    ASSERT_NO_FATAL_FAILURE(expectWholeOnHover(forms::get(listing), "the files of one extension"));
    QTest::mouseClick(forms::get(listing)->findChild<QAbstractItemView*>(QStringLiteral("ListView2"))->viewport(),
                      Qt::LeftButton, {}, QPoint(5, 5));
    auto* oversized = forms::get(listing)->findChild<QWidget*>(QStringLiteral("Label28"));
    QTest::mouseClick(oversized, Qt::LeftButton, {}, oversized->rect().center());
    ASSERT_TRUE(forms::get(listing)->findChild<QWidget*>(QStringLiteral("LFDISPLAY"))->isVisible());
    ASSERT_NO_FATAL_FAILURE(expectWholeOnHover(forms::get(listing), "the files too large for a disc"));
    QTest::mouseClick(forms::get(listing)->findChild<QAbstractItemView*>(QStringLiteral("LFDISPLAY"))->viewport(),
                      Qt::LeftButton, {}, QPoint(5, 5));
    press(listing, "Command5"); // "Add File Extension"
    ASSERT_TRUE(waitForButton(listing, "Command9")) << where();
    ASSERT_NO_FATAL_FAILURE(expectWholeOnHover(forms::get(listing), "the full backup's extension editor"));
    press(listing, "Command9"); // "Search File List": back to the search panel
    ASSERT_TRUE(waitForButton(listing, "Command6", 60000)) << where();
    press(listing, "Command6"); // back to the media panel
    ASSERT_TRUE(waitForButton(listing, "Command2")) << where();
    press(listing, "Command2"); // Exit
    ASSERT_TRUE(waitForIdleMenu()) << where();

    // The extension catalogue: its editor and its scan.
    ASSERT_NO_FATAL_FAILURE(chooseMenuItem("CFE"));
    ASSERT_TRUE(waitForButton(QStringLiteral("ConfigList"), "Command9")) << where();
    ASSERT_NO_FATAL_FAILURE(expectWholeOnHover(forms::get(QStringLiteral("ConfigList")), "the catalogue's editor"));
    press(QStringLiteral("ConfigList"), "Command9"); // "Search File List"
    ASSERT_TRUE(waitForButton(QStringLiteral("ConfigList"), "Command5", 60000)) << where();
    ASSERT_NO_FATAL_FAILURE(expectWholeOnHover(forms::get(QStringLiteral("ConfigList")), "the catalogue's scan"));
    press(QStringLiteral("ConfigList"), "Command2"); // Exit
    ASSERT_TRUE(waitForIdleMenu()) << where();

    // The large-file window: the files it offers, and its extensions.
    savePrivateKey(QStringLiteral("an e2e password"), 1000);
    ASSERT_NO_FATAL_FAILURE(largeFileListing());
    auto* large = forms::get<LargeFile>(QStringLiteral("LargeFile"));
    ASSERT_NE(large, nullptr);
    ASSERT_NO_FATAL_FAILURE(expectWholeOnHover(large, "the large files offered"));
    emit large->findChild<ClickLabel*>(QStringLiteral("Label34"))->clicked();
    ASSERT_NO_FATAL_FAILURE(expectWholeOnHover(large, "the large-file window's extensions"));
    endProgram();
}

class CutTextsViewer : public ViewerFixture<CorvaneTest> {
protected:
    void SetUp() override
    {
        ViewerFixture<CorvaneTest>::SetUp();
        disctools::setDesktop(&desktop);
    }
    void TearDown() override
    {
        closeViewer();
        ViewerFixture<CorvaneTest>::TearDown();
        disctools::setDesktop(nullptr);
    }
    disctools::RecordingDesktop desktop;
};

TEST_F(CutTextsViewer, CvViewerListsAndItsDriveChooserTellTheirCutTextsWhole)
{
    // A disc whose files have long names in deep folders; two of them
    // missing, so the check has problems to list.
    const QString d = discFolder(QStringLiteral("long names"));
    writeNfo(d, QStringLiteral("FullBackup Manual"), QStringLiteral("1 of 1"), QStringLiteral("Dated 01/02/2024"));
    const QString folder = QStringLiteral("C:\\Users\\Ann\\Documents\\Correspondence with the council\\1990 to 2020\\");
    QVector<QStringList> records;
    for (int i = 1; i <= 6; ++i) {
        const QString name = QStringLiteral("letter %1 about the new bridge over the river, with its plans.doc").arg(i);
        const QByteArray bytes = name.toUtf8();
        records << rec(name, bytes.size(), folder, QStringLiteral("doc"));
        if (i > 2)
            writeBytes(d + QStringLiteral("/doc/Users/Ann/Documents/Correspondence with the council/1990 to 2020/") + name,
                       bytes);
    }
    writeFullLists(d, records);
    writeList(d + QStringLiteral("/errorlist1.csv"),
              {{QStringLiteral("Could Not Copy, FILE NOT FOUND"), records[0][0], folder},
               {QStringLiteral("Could Not Copy, FILE NOT FOUND"), records[1][0], folder}});
    // A drive whose folder is longer than the chooser.
    const QString longRoot = tmpPath(QStringLiteral("a drive mounted under a folder with a long name, for photos"));
    QDir().mkpath(longRoot);
    platform::DriveMap::setOverride(QStringLiteral("C:=") + homeDir() + QStringLiteral(":fixed;D:=") + longRoot
                                    + QStringLiteral(":fixed"));

    FILINF* v = startViewer(d);
    ASSERT_TRUE(startupLoaded());
    choose("Combo2", QStringLiteral("All Files"));
    ASSERT_NO_FATAL_FAILURE(expectWholeOnHover(v, "the disc's files"));
    button("Command11")->click(); // "Search Complete List"
    ASSERT_NO_FATAL_FAILURE(expectWholeOnHover(v, "the set's list"));
    button("Command13")->click();
    button("Command1")->click(); // "View Disk Error Log"
    ASSERT_NO_FATAL_FAILURE(expectWholeOnHover(v, "the disc's error log"));

    QSignalSpy checked(v, &FILINF::verifyEnded);
    button("Command3")->click(); // "Verify Files on Disk"
    ASSERT_TRUE(waitUntil([&] { return checked.count() > 0; }, 30000));
    ASSERT_NO_FATAL_FAILURE(expectWholeOnHover(v, "the check's lists"));
    button("Command6")->click();

    choose("Combo2", QStringLiteral("All Files"));
    v->List3_DblClick(); // every file ticked
    button("Command2")->click();
    const QString target = longRoot + QStringLiteral("/restored");
    QDir().mkpath(target);
    desktop.folders.push_back(target);
    child<QCheckBox>("Check2")->click(); // "Different Location"
    ASSERT_NO_FATAL_FAILURE(expectWholeOnHover(v, "the copy frame's drive chooser"));
    QSignalSpy restored(v, &FILINF::restoreEnded);
    button("Command8")->click();
    ASSERT_TRUE(waitUntil([&] { return restored.count() > 0; }, 30000));
    ASSERT_NO_FATAL_FAILURE(expectWholeOnHover(v, "the restore's results"));
}
