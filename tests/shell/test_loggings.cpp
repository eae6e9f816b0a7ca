#include "ShellFakes.h"
#include "platform/Clock.h"
#include "shell/ACCDATA.h"
#include "shell/Loggings.h"
#include "shell/MenuItems.h"
#include "shell/RunContext.h"
#include "support/Fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTreeWidget>

class LoggingsTest : public CorvaneTest {
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        fakes::registerAll();
        ASSERT_TRUE(forms::load(QStringLiteral("Menu")));
    }
    // A row as the event log writes it, at a given moment. A row names only a
    // per-burn log that is there: one of a line is made first where there is
    // none (a test gives its lines with burnLog).
    void logAt(const QDateTime& when, const QString& message, const QString& logName = QString())
    {
        if (!logName.isEmpty() && !QFileInfo::exists(logPath(logName)))
            burnLog(logName, "\"Error adding file\",\"C:\\first.txt\"\r\n");
        platform::clock().setFixedNow(when);
        ctx().LastMessage = message;
        ctx().BurnLogName = logName;
        ACCDATA::WriteLogEvent();
        platform::clock().clearFixedNow();
    }
    QString logPath(const QString& name) const
    {
        return ctx().DataFolder + QStringLiteral("/bin/logs/") + name + QStringLiteral(".csv");
    }
    void burnLog(const QString& name, const QByteArray& content)
    {
        QDir().mkpath(ctx().DataFolder + QStringLiteral("/bin/logs"));
        QFile f(logPath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    Loggings* viewer() { return forms::get<Loggings>(QStringLiteral("Loggings")); }
    QStringList lv2Lines()
    {
        QStringList out;
        QTreeWidget* lv2 = viewer()->LV2();
        for (int i = 0; i < lv2->topLevelItemCount(); ++i)
            out << lv2->topLevelItem(i)->text(0) + QLatin1Char('|') + lv2->topLevelItem(i)->text(1);
        return out;
    }
    bool tableShown() { return viewer()->list1()->isVisible() && viewer()->list1()->isEnabled() && !viewer()->LV2()->isVisible() && !viewer()->LV2()->isEnabled(); }
    bool burnLogShown() { return !viewer()->list1()->isVisible() && !viewer()->list1()->isEnabled() && viewer()->LV2()->isVisible() && viewer()->LV2()->isEnabled(); }
    QTreeWidgetItem* line(int i) { return viewer()->list1()->topLevelItem(i); }

    const QDateTime t1{QDate(2026, 3, 1), QTime(10, 0, 0)};
    const QDateTime t2{QDate(2026, 3, 1), QTime(11, 30, 0)};
    const QDateTime t3{QDate(2026, 3, 2), QTime(9, 15, 0)};
    const QByteArray twoLines = "\"File Verification Failed\",\"C:\\Docs\\bad.txt\"\r\n"
                                "\"Oversized File for Disk\",\"C:\\Images\\big.iso\"\r\n";
};

TEST_F(LoggingsTest, TheLogsItemShowsEveryRowInItsColumns)
{
    ctx().BackupKindText = QStringLiteral("FullBackup Manual");
    ctx().WriterName = QStringLiteral("Virtual DVD writer");
    ctx().DiscCount = 2;
    ctx().CurrentDisc = 0;
    ctx().ListDate = QStringLiteral("01/03/2026");
    logAt(t1, QStringLiteral("End User License Accepted, Success"));
    logAt(t2, QStringLiteral("Burn Completed with errors, 2 file(s) could not be written/verified"),
          QStringLiteral("20260301113000"));
    fakes::ShowRecorder shows;

    MenuItems::logs_Click();

    ASSERT_TRUE(viewer());
    EXPECT_TRUE(viewer()->isVisible());
    EXPECT_EQ(viewer()->windowTitle(), QStringLiteral("   Corvane"));
    EXPECT_EQ(shows.shown, (QStringList{QStringLiteral("Loadin"), QStringLiteral("Loggings")}));
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("Loadin")));
    EXPECT_EQ(ctx().BusyFlag, 1);
    EXPECT_TRUE(tableShown());

    QTreeWidget* list1 = viewer()->list1();
    QStringList headers;
    for (int c = 0; c < list1->columnCount(); ++c)
        headers << list1->headerItem()->text(c);
    EXPECT_EQ(headers, (QStringList{"ID", "Date and Time", "Type of Event", "Date Backup Created", "Result", "Disk",
                                    "Device", "FILELOG"}));
    EXPECT_TRUE(list1->isColumnHidden(0));
    EXPECT_TRUE(list1->isColumnHidden(7));
    ASSERT_EQ(list1->topLevelItemCount(), 2);
    // Each line shows its row's columns in the list's order.
    const QVector<QStringList> rows = logRows();
    for (int i = 0; i < 2; ++i) {
        const QStringList& r = rows[i];
        QStringList shown;
        for (int c = 0; c < 8; ++c)
            shown << line(i)->text(c);
        EXPECT_EQ(shown, (QStringList{r[0], r[1], r[2], r[3], r[6], r[5], r[4], r[7]}));
    }
    EXPECT_EQ(line(0)->text(2), QStringLiteral("EULA"));
    EXPECT_EQ(line(1)->text(4), QStringLiteral("Burn Completed with errors, 2 file(s) could not be written/verified"));
    EXPECT_EQ(line(1)->text(6), QStringLiteral("Virtual DVD writer"));
    EXPECT_EQ(line(1)->text(7), QStringLiteral("20260301113000"));
    // The first line is selected.
    EXPECT_EQ(list1->currentItem(), line(0));
    EXPECT_TRUE(line(0)->isSelected());

    // Closing the viewer frees the program again.
    viewer()->close();
    settle();
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("Loggings")));
    EXPECT_EQ(ctx().BusyFlag, 0);
}

TEST_F(LoggingsTest, AClickDrillsIntoThatBurnsLogAndAReleaseComesBack)
{
    ctx().BackupKindText = QStringLiteral("FullBackup Manual");
    logAt(t1, QStringLiteral("Burn Completed, verify data on disk to ensure data quality"),
          QStringLiteral("20260301100000"));
    logAt(t2, QStringLiteral("Burn Completed with errors, 2 file(s) could not be written/verified"),
          QStringLiteral("20260301113000"));
    burnLog(QStringLiteral("20260301100000"), "\"Error adding file\",\"C:\\Other\\x.txt\"\r\n");
    burnLog(QStringLiteral("20260301113000"), twoLines);
    MenuItems::logs_Click();
    ASSERT_TRUE(viewer());

    // A real click on the second line.
    QTreeWidget* list1 = viewer()->list1();
    const QRect r = list1->visualItemRect(line(1));
    QTest::mouseClick(list1->viewport(), Qt::LeftButton, {}, r.center());

    EXPECT_TRUE(burnLogShown());
    EXPECT_EQ(lv2Lines(), (QStringList{QStringLiteral("File Verification Failed|C:\\Docs\\bad.txt"),
                                       QStringLiteral("Oversized File for Disk|C:\\Images\\big.iso")}));
    EXPECT_EQ(viewer()->LV2()->headerItem()->text(0), QStringLiteral("Error Event"));
    EXPECT_EQ(viewer()->LV2()->headerItem()->text(1), QStringLiteral("Filename"));
    EXPECT_TRUE(boxes.shown.isEmpty());

    // Any key released over the burn's log returns to the table; its lines
    // stay until the next click.
    QTest::keyClick(viewer()->LV2(), Qt::Key_X);
    EXPECT_TRUE(tableShown());
    EXPECT_EQ(lv2Lines().size(), 2);

    viewer()->list1_ItemClick(line(0));
    EXPECT_TRUE(burnLogShown());
    EXPECT_EQ(lv2Lines(), QStringList{QStringLiteral("Error adding file|C:\\Other\\x.txt")});
    // So does a mouse button released over it.
    QTest::mouseClick(viewer()->LV2()->viewport(), Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_TRUE(tableShown());
}

TEST_F(LoggingsTest, ALineWithoutABurnLogSaysSo)
{
    ctx().BackupKindText = QStringLiteral("FullBackup Manual");
    logAt(t1, QStringLiteral("Drive Error D:"));
    logAt(t2, QStringLiteral("Burn Completed, verify data on disk to ensure data quality"),
          QStringLiteral("20260301113000"));
    ASSERT_TRUE(QFile::remove(logPath(QStringLiteral("20260301113000")))); // its log was removed since
    logAt(t3, QStringLiteral("Burn Completed, verify data on disk to ensure data quality"),
          QStringLiteral("..\\..\\data")); // not a log of ours
    MenuItems::logs_Click();
    ASSERT_TRUE(viewer());

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        boxes.clear();
        viewer()->list1_ItemClick(line(i));
        EXPECT_EQ(boxes.texts(), QStringList{line(i)->text(4)
                                             + QStringLiteral("\n\nThere are no additional logs recorded for this event")});
        EXPECT_EQ(boxes.shown.value(0).icon, platform::MsgIcon::Critical);
        EXPECT_TRUE(viewer()->isVisible());
        EXPECT_TRUE(tableShown());
    }
}

TEST_F(LoggingsTest, LinesWithTheSameIdAreTriedInTableOrder)
{
    ctx().BackupKindText = QStringLiteral("FullBackup Manual");
    // Three rows of the same second share an id.
    logAt(t2, QStringLiteral("Drive Error E:"));
    logAt(t2, QStringLiteral("Burn Completed with errors, 2 file(s) could not be written/verified"),
          QStringLiteral("20260301113000"));
    logAt(t2, QStringLiteral("Burn Completed, verify data on disk to ensure data quality"),
          QStringLiteral("20260301113001"));
    burnLog(QStringLiteral("20260301113000"), twoLines);
    burnLog(QStringLiteral("20260301113001"), "\"Error adding file\",\"C:\\y.txt\"\r\n");
    MenuItems::logs_Click();
    ASSERT_TRUE(viewer());
    ASSERT_EQ(line(0)->text(0), line(2)->text(0));

    viewer()->list1_ItemClick(line(2));

    // The line without a log says so, the first readable log is shown.
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Drive Error E:\n\nThere are no additional logs recorded for "
                                                        "this event")});
    EXPECT_TRUE(burnLogShown());
    EXPECT_EQ(lv2Lines().size(), 2);
}

// An event log that cannot be read is said, naming logs.mde and why, and
// never shown as an empty list; the program is idle again.
TEST_F(LoggingsTest, AnUnreadableEventLogIsSaidNotShownEmpty)
{
    ACCDATA::CloseAll();
    QFile f(ACCDATA::logsFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray("this is not a database\n").repeated(100));
    f.close();

    MenuItems::logs_Click();

    EXPECT_FALSE(viewer());
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("Loadin")));
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].icon, platform::MsgIcon::Critical);
    EXPECT_TRUE(boxes.shown[0].text.startsWith(QStringLiteral("The event log could not be read - ")))
        << boxes.shown[0].text.toStdString();
    EXPECT_TRUE(boxes.shown[0].text.contains(QStringLiteral("file is not a database")))
        << boxes.shown[0].text.toStdString();
    EXPECT_TRUE(boxes.shown[0].text.contains(QStringLiteral("logs.mde"))) << boxes.shown[0].text.toStdString();
    EXPECT_EQ(ctx().BusyFlag, 0);
}
