#include "ShellFakes.h"
#include "platform/Clock.h"
#include "shell/ACCDATA.h"
#include "shell/Loggings.h"
#include "shell/MenuItems.h"
#include "shell/RunContext.h"
#include "shell/TextRows.h"
#include "support/Fixture.h"
#include "support/HeldDatabase.h"
#include "support/TornPage.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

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
    bool viewerShown() { return viewer() && viewer()->isVisible(); }
    // A statement on the event log, as another program runs it.
    void onTheEventLog(const QString& statement)
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("by-hand"));
            // The file as it is, never one made.
            db.setDatabaseName(QStringLiteral("file:") + ACCDATA::logsFile() + QStringLiteral("?mode=rw"));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
            ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(statement)) << q.lastError().text().toStdString();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("by-hand"));
    }
    QStringList lv2Lines()
    {
        QStringList out;
        const QAbstractItemModel* lv2 = viewer()->LV2()->model();
        for (int i = 0; i < lv2->rowCount(); ++i)
            out << lv2->index(i, 0).data().toString() + QLatin1Char('|') + lv2->index(i, 1).data().toString();
        return out;
    }
    bool tableShown() { return viewer()->list1()->isVisible() && viewer()->list1()->isEnabled() && !viewer()->LV2()->isVisible() && !viewer()->LV2()->isEnabled(); }
    bool burnLogShown() { return !viewer()->list1()->isVisible() && !viewer()->list1()->isEnabled() && viewer()->LV2()->isVisible() && viewer()->LV2()->isEnabled(); }
    // The text of a line of list1 in a column.
    QString cell(int line, int column) { return viewer()->list1()->model()->index(line, column).data().toString(); }
    // The "Logs" item, as the user chooses it, until its window is shown or
    // a box said why not.
    void openLogs()
    {
        MenuItems::logs_Click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return viewerShown() || !boxes.shown.isEmpty(); }, 60000));
    }
    // A click on a line of list1, until its burn's log is shown or a box
    // said there is none.
    void clickLine(int line)
    {
        const qsizetype said = boxes.shown.size();
        viewer()->list1_ItemClick(line);
        ASSERT_TRUE(QTest::qWaitFor([&] { return burnLogShown() || boxes.shown.size() > said; }, 60000));
    }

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

    ASSERT_NO_FATAL_FAILURE(openLogs());

    ASSERT_TRUE(viewer());
    EXPECT_TRUE(viewer()->isVisible());
    EXPECT_EQ(viewer()->windowTitle(), QStringLiteral("   Corvane"));
    EXPECT_EQ(shows.shown, (QStringList{QStringLiteral("Loadin"), QStringLiteral("Loggings")}));
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("Loadin")));
    EXPECT_EQ(ctx().BusyFlag, 1);
    EXPECT_TRUE(tableShown());

    QTableView* list1 = viewer()->list1();
    QStringList headers;
    for (int c = 0; c < list1->model()->columnCount(); ++c)
        headers << list1->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers, (QStringList{"ID", "Date and Time", "Type of Event", "Date Backup Created", "Result", "Disk",
                                    "Device", "FILELOG"}));
    EXPECT_TRUE(list1->isColumnHidden(0));
    EXPECT_TRUE(list1->isColumnHidden(7));
    ASSERT_EQ(list1->model()->rowCount(), 2);
    // Each line shows its row's columns in the list's order.
    const QVector<QStringList> rows = logRows();
    for (int i = 0; i < 2; ++i) {
        const QStringList& r = rows[i];
        QStringList shown;
        for (int c = 0; c < 8; ++c)
            shown << cell(i, c);
        EXPECT_EQ(shown, (QStringList{r[0], r[1], r[2], r[3], r[6], r[5], r[4], r[7]}));
    }
    EXPECT_EQ(cell(0, 2), QStringLiteral("EULA"));
    EXPECT_EQ(cell(1, 4), QStringLiteral("Burn Completed with errors, 2 file(s) could not be written/verified"));
    EXPECT_EQ(cell(1, 6), QStringLiteral("Virtual DVD writer"));
    EXPECT_EQ(cell(1, 7), QStringLiteral("20260301113000"));
    // The first line is selected, the whole of it.
    EXPECT_EQ(list1->currentIndex().row(), 0);
    EXPECT_TRUE(list1->selectionModel()->isRowSelected(0, QModelIndex()));
    EXPECT_EQ(list1->selectionModel()->selectedRows().size(), 1);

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
    ASSERT_NO_FATAL_FAILURE(openLogs());
    ASSERT_TRUE(viewer());

    // A real click on the second line.
    QTableView* list1 = viewer()->list1();
    const QRect r = list1->visualRect(list1->model()->index(1, 1));
    QTest::mouseClick(list1->viewport(), Qt::LeftButton, {}, r.center());

    ASSERT_TRUE(QTest::qWaitFor([&] { return burnLogShown(); }, 60000));
    EXPECT_EQ(lv2Lines(), (QStringList{QStringLiteral("File Verification Failed|C:\\Docs\\bad.txt"),
                                       QStringLiteral("Oversized File for Disk|C:\\Images\\big.iso")}));
    EXPECT_EQ(viewer()->LV2()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Error Event"));
    EXPECT_EQ(viewer()->LV2()->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Filename"));
    EXPECT_TRUE(boxes.shown.isEmpty());

    // Any key released over the burn's log returns to the table; its lines
    // stay until the next click.
    QTest::keyClick(viewer()->LV2(), Qt::Key_X);
    EXPECT_TRUE(tableShown());
    EXPECT_EQ(lv2Lines().size(), 2);

    ASSERT_NO_FATAL_FAILURE(clickLine(0));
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
    ASSERT_NO_FATAL_FAILURE(openLogs());
    ASSERT_TRUE(viewer());

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        boxes.clear();
        ASSERT_NO_FATAL_FAILURE(clickLine(i));
        EXPECT_EQ(boxes.texts(), QStringList{cell(i, 4)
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
    ASSERT_NO_FATAL_FAILURE(openLogs());
    ASSERT_TRUE(viewer());
    ASSERT_EQ(cell(0, 0), cell(2, 0));

    ASSERT_NO_FATAL_FAILURE(clickLine(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return burnLogShown(); }, 60000));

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

    ASSERT_NO_FATAL_FAILURE(openLogs());
    settle();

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

// Whether the window that says what the program waits for is up, naming the
// event log.
static bool waitsForTheEventLog()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("DatabaseWait") && w->isVisible()) {
            const auto* text = w->findChild<QLabel*>(QStringLiteral("WaitText"));
            return text && text->text().contains(QStringLiteral("logs.mde"));
        }
    }
    return false;
}

// The event log is read off the window thread: while another program holds
// it, the program goes on handling its events (a timer of its own, the
// window that says what it waits for), and once the database is free the
// table is shown, every row a line.
TEST_F(LoggingsTest, TheProgramAnswersWhileItWaitsForAHeldEventLog)
{
    ctx().BackupKindText = QStringLiteral("FullBackup Manual");
    logAt(t1, QStringLiteral("End User License Accepted, Success"));
    logAt(t2, QStringLiteral("Drive Error D:"));
    // The wait at its whole length: the test lets go of the database long
    // before it runs out.
    platform::clock().setSpeed(1.0);
    auto held = std::make_unique<HeldDatabase>(ACCDATA::logsFile());
    ASSERT_TRUE(held->held());
    bool answeredWhileWaiting = false;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (waitsForTheEventLog() && boxes.shown.isEmpty() && !viewerShown())
            answeredWhileWaiting = true;
    });
    tick.start(0);

    MenuItems::logs_Click();

    EXPECT_TRUE(QTest::qWaitFor([&] { return answeredWhileWaiting || !boxes.shown.isEmpty(); }, 60000));
    tick.stop();
    EXPECT_TRUE(answeredWhileWaiting) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(forms::isLoaded(QStringLiteral("Loadin")));
    held.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewerShown() || !boxes.shown.isEmpty(); }, 60000));
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(viewerShown());
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("Loadin")));
    EXPECT_FALSE(waitsForTheEventLog());
    const QAbstractItemModel* lines = viewer()->findChild<QAbstractItemView*>(QStringLiteral("list1"))->model();
    ASSERT_EQ(lines->rowCount(), 2);
    EXPECT_EQ(lines->index(0, 4).data().toString(), QStringLiteral("End User License Accepted, Success"));
    EXPECT_EQ(lines->index(1, 4).data().toString(), QStringLiteral("Drive Error D:"));
}

// A damaged event log is refused as a whole, naming the damage and the
// database: a row without a value the table keeps (its number in the
// table's order), a page SQLite's own check finds torn. No window is left,
// the program is free again.
TEST_F(LoggingsTest, ADamagedEventLogIsRefusedNamingTheDamage)
{
    const struct {
        const char* label;
        const char* damage; // a statement; none: a torn page
        const char* said;   // the whole reason, or its start
    } cases[] = {
        {"a row without its time", "UPDATE logs SET dte = NULL WHERE rowid = 2",
         "The table logs is damaged, its row 2 holds no value in dte (logs.mde)"},
        {"an id torn by a NUL", "UPDATE logs SET id = '2026' || char(0) || '0301' WHERE rowid = 3",
         "The table logs is damaged, its row 3 holds a torn text in id (logs.mde)"},
        {"a torn page", nullptr, "The table logs is damaged: "},
    };
    ctx().BackupKindText = QStringLiteral("FullBackup Manual");
    ACCDATA::EnsureDatabases();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        boxes.clear();
        ACCDATA::CloseAll();
        ASSERT_NO_FATAL_FAILURE(onTheEventLog(QStringLiteral("DELETE FROM logs")));
        logAt(t1, QStringLiteral("End User License Accepted, Success"));
        logAt(t2, QStringLiteral("Drive Error D:"));
        logAt(t3, QStringLiteral("Drive Error E:"));
        ACCDATA::CloseAll();
        if (c.damage) {
            ASSERT_NO_FATAL_FAILURE(onTheEventLog(QLatin1String(c.damage)));
        } else {
            QString why;
            ASSERT_TRUE(tornpage::zeroTail(ACCDATA::logsFile(), QStringLiteral("logs"), 200, &why)) << why.toStdString();
        }

        MenuItems::logs_Click();

        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.shown.isEmpty(); }, 60000));
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].icon, platform::MsgIcon::Critical);
        const QString said = boxes.shown[0].text;
        const QString reason = QStringLiteral("The event log could not be read - ") + QLatin1String(c.said);
        if (c.damage)
            EXPECT_EQ(said, reason);
        else
            EXPECT_TRUE(said.startsWith(reason) && said.endsWith(QStringLiteral(" (logs.mde)"))) << said.toStdString();
        settle();
        EXPECT_FALSE(viewer());
        EXPECT_FALSE(forms::isLoaded(QStringLiteral("Loadin")));
        EXPECT_EQ(ctx().BusyFlag, 0);
    }
}

// A long event log (a run that set aside many files writes a row for each)
// is shown whole: every row a line, in the table's order, each cell as the
// layer reads it (texts beyond Latin-1, a NUL in a text the table only
// describes with), the first line in view and selected. A click on a line far
// down shows its burn's log of many lines, every one of them in its order.
TEST_F(LoggingsTest, ALongEventLogAndALongBurnLogAreShownWhole)
{
    ctx().BackupKindText = QStringLiteral("FullBackup Manual");
    ctx().WriterName = QStringLiteral("Virtual DVD writer");
    logAt(t1, QStringLiteral("End User License Accepted, Success"));
    const int many = 30000;
    ASSERT_NO_FATAL_FAILURE(onTheEventLog(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                       "INSERT INTO logs (id, dte, Type, dterun, device, disknum, Error) "
                       "SELECT printf('20260302%06d', i), printf('02/03/2026-10:%02d:%02d', i / 60 % 60, i % 60), "
                       "'FullBackup Manual', '02/03/2026', 'Virtual DVD writer', '1/3', "
                       "printf('Could Not Copy, FILE NOT FOUND - C:\\Dossiers\\déjà vu\\%d.txt', i) FROM n")
            .arg(many)));
    ASSERT_NO_FATAL_FAILURE(onTheEventLog(
        QStringLiteral("INSERT INTO logs (id, dte, Type, Error) VALUES ('20260303000000', '03/03/2026-00:00:00', "
                       "'EULA', 'a result' || char(0) || ' cut by a NUL')")));
    QByteArray lines;
    const int logLines = 50000;
    for (int i = 0; i < logLines; ++i)
        lines += "\"Could Not Copy, FILE NOT FOUND\",\"C:\\Photos\\" + QByteArray::number(i) + ".jpg\"\r\n";
    logAt(t3, QStringLiteral("Burn Completed with errors, 50000 file(s) could not be written/verified"),
          QStringLiteral("20260302091500"));
    burnLog(QStringLiteral("20260302091500"), lines);
    const QVector<QStringList> rows = logRows();
    ASSERT_EQ(rows.size(), many + 3);

    ASSERT_NO_FATAL_FAILURE(openLogs());

    ASSERT_TRUE(viewerShown()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    QTableView* list1 = viewer()->list1();
    ASSERT_EQ(list1->model()->rowCount(), rows.size());
    static const int kColumnOf[] = {0, 1, 2, 3, 6, 5, 4, 7};
    for (int i = 0; i < rows.size(); ++i) {
        for (int c = 0; c < 8; ++c)
            ASSERT_EQ(cell(i, c), rows[i][kColumnOf[c]]) << "line " << i << ", column " << c;
    }
    EXPECT_EQ(cell(many + 1, 4), QStringLiteral("a result") + QChar(0) + QStringLiteral(" cut by a NUL"));
    EXPECT_EQ(list1->currentIndex().row(), 0);
    EXPECT_TRUE(list1->selectionModel()->isRowSelected(0, QModelIndex()));
    EXPECT_TRUE(list1->viewport()->rect().contains(list1->visualRect(list1->model()->index(0, 1)).center()));

    const int last = int(rows.size()) - 1;
    list1->scrollTo(list1->model()->index(last, 1));
    QTest::mouseClick(list1->viewport(), Qt::LeftButton, {}, list1->visualRect(list1->model()->index(last, 1)).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return burnLogShown(); }, 60000));
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    const QAbstractItemModel* lv2 = viewer()->LV2()->model();
    ASSERT_EQ(lv2->rowCount(), logLines);
    for (int i = 0; i < logLines; ++i) {
        ASSERT_EQ(lv2->index(i, 0).data().toString(), QStringLiteral("Could Not Copy, FILE NOT FOUND")) << i;
        ASSERT_EQ(lv2->index(i, 1).data().toString(), QStringLiteral("C:\\Photos\\%1.jpg").arg(i)) << i;
    }
    QTest::keyClick(viewer()->LV2(), Qt::Key_Escape);
    EXPECT_TRUE(tableShown());
}

// The window closed while its rows are still read (the program closes its
// windows as it ends; here while another program holds the event log): the
// read ends, nothing is said, the wait window goes and the program is free
// again; the database let go later brings nothing back.
TEST_F(LoggingsTest, TheWindowClosedWhileItLoadsEndsTheLoad)
{
    logAt(t1, QStringLiteral("Drive Error D:"));
    platform::clock().setSpeed(1.0);
    HeldDatabase held(ACCDATA::logsFile());
    ASSERT_TRUE(held.held());
    MenuItems::logs_Click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return waitsForTheEventLog(); }, 60000));
    ASSERT_TRUE(viewer());
    EXPECT_FALSE(viewer()->isVisible());

    forms::unload(QStringLiteral("Loggings"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !forms::isLoaded(QStringLiteral("Loadin")); }, 60000));
    EXPECT_EQ(ctx().BusyFlag, 0);
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !waitsForTheEventLog(); }, 60000));
    held.release();
    settle();
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("Loggings")));
    EXPECT_EQ(ctx().BusyFlag, 0);
}
