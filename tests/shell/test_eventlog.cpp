/*
 * Checks the rows the event log gets. A test puts the run's state and the message into the shared
 * context, has ACCDATA write a row from them, and reads the table back by column: 0 id, 1 time, 2
 * type, 3 run date, 4 device, 5 disc, 6 message, 7 per-burn log. The clock is fixed, so ids and
 * times can be compared exactly. The context keeps its values from one table case to the next, so
 * each loop sets again whatever its cases vary.
 */
#include "platform/Clock.h"
#include "shell/ACCDATA.h"
#include "shell/RunContext.h"
#include "support/Fixture.h"

#include <QDir>
#include <QFile>

using namespace ACCDATA;

class EventLogTest : public CorvaneTest {
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        // Day and month differ, so a row that swapped them would not read 05/03/2008.
        platform::clock().setFixedNow(QDateTime(QDate(2008, 3, 5), QTime(14, 5, 33)));
        ctx().BackupKindText = QStringLiteral("FullBackup Manual");
        ctx().WriterName = QStringLiteral("Virtual DVD-RW");
        ctx().CurrentDisc = 2;
        ctx().DiscCount = 3;
    }
    void TearDown() override
    {
        // Without this the fixed time could outlast the test and reach others that use the same
        // clock.
        platform::clock().clearFixedNow();
        CorvaneTest::TearDown();
    }
    // The message travels through LastMessage, as WriteLogEvent takes no argument. The result is
    // the last row of the table, or an empty list if there is none, so callers check for 8 columns
    // before they index into it.
    QStringList writeOne(const QString& message)
    {
        ctx().LastMessage = message;
        WriteLogEvent();
        const auto rows = logRows();
        return rows.isEmpty() ? QStringList() : rows.last();
    }
};

struct RuleCase {
    const char* message;
    const char* type; // nullptr: BackupKindText
    // True when column 4 must name the context's writer, false when it must stay empty although a
    // writer is set.
    bool device;
};

TEST_F(EventLogTest, ClassifiesByTheStartOfTheText)
{
    const RuleCase cases[] = {
        {"New File Extension [.abc]", "New File Extension", false},
        {"File Extension added [.abc]", "Change to File Extensions", false},
        {"End User License Accepted, Success", "EULA", false},
        {"Drive Error E: is not Available", "Selected Disk ERROR", false},
        {"Drives reconfigured", "Selected Disk ERROR", false},
        {"No Disk found in drive E:", "Disk ERROR", false},
        {"File Verification Failed", nullptr, false},
        {"Write Device Configured, Success", "Configuring Device Writer", true},
        {"Disks Reconfigured for Backup Search", "Backup Search Reconfigured", false},
        {"Disk configured", "Backup Search Reconfigured", false},
    };
    for (const RuleCase& c : cases) {
        const QStringList row = writeOne(QString::fromUtf8(c.message));
        ASSERT_EQ(row.size(), 8) << c.message;
        // The id starts with the fixed date and time, 20080305 and 140533.
        EXPECT_EQ(row[0], QStringLiteral("2008030514053305")) << c.message;
        EXPECT_EQ(row[1], QStringLiteral("05/03/2008-14:05:33"));
        EXPECT_EQ(row[2], c.type ? QString::fromUtf8(c.type) : QStringLiteral("FullBackup Manual")) << c.message;
        EXPECT_EQ(row[3], QString()) << c.message;
        EXPECT_EQ(row[4], c.device ? QStringLiteral("Virtual DVD-RW") : QString()) << c.message;
        // The context stands at disc 2 of 3, yet a row classified by its text names no disc.
        EXPECT_EQ(row[5], QString()) << c.message;
        EXPECT_EQ(row[6], QString::fromUtf8(c.message));
        EXPECT_EQ(row[7], QString()) << c.message;
    }
}

TEST_F(EventLogTest, DefaultRowCarriesDeviceDiscLogFileAndRunDate)
{
    struct Case {
        const char* message;
        int current, count;
        const char* listDate;
        const char* burnLog;
        const char* logLines; // the per-burn log's content; nullptr: there is none
        // Column 5, as current/count. Disc 2 of 3 gives "2/3", but a text that starts with "Burn
        // Completed" gives "3/3" from the same context. Numbers outside the set are not clipped: 5
        // of 3 stays "5/3".
        const char* disknum;
        // Column 3. An empty list date leaves it empty and "00/00/00" is carried over as it
        // stands, while "01/02/2008" and "00/00/0000" both give the day of the fixed clock,
        // 05/03/2008.
        const char* dterun;
        const char* logFile; // what the row names
    } cases[] = {
        {"Error Disk Verification Failed", 2, 3, "", "", nullptr, "2/3", "", ""},
        {"Burn Completed, verify data on disk to ensure data quality", 2, 3, "", "", nullptr, "3/3", "", ""},
        // A run without a set of discs names none.
        {"Something", 0, 0, "", "", nullptr, "", "", ""},
        {"Error Something", 0, 0, "", "", nullptr, "", "", ""},
        {"Something", 5, 3, "", "", nullptr, "5/3", "", ""},
        {"Something", -1, 3, "", "", nullptr, "-1/3", "", ""},
        {"Burn Completed", 1, 2, "01/02/2008", "20080305140533", "\"Oversized File for Disk\",\"C:\\big.iso\"\r\n",
         "2/2", "05/03/2008", "20080305140533"},
        // A per-burn log that is not there, or holds nothing, is named by no
        // row: a clean burn keeps none.
        {"Burn Completed", 1, 2, "01/02/2008", "20080305140534", nullptr, "2/2", "05/03/2008", ""},
        {"Burn Completed", 1, 2, "01/02/2008", "20080305140535", "", "2/2", "05/03/2008", ""},
        {"Burn Completed", 1, 2, "00/00/0000", "", nullptr, "2/2", "05/03/2008", ""},
        {"Burn Completed", 1, 2, "00/00/00", "", nullptr, "2/2", "00/00/00", ""},
    };
    // Opening a file for writing does not create its folders.
    QDir().mkpath(ctx().DataFolder + QStringLiteral("/bin/logs"));
    for (const Case& c : cases) {
        ctx().CurrentDisc = c.current;
        ctx().DiscCount = c.count;
        ctx().ListDate = QString::fromLatin1(c.listDate);
        ctx().BurnLogName = QString::fromLatin1(c.burnLog);
        if (c.logLines) {
            // The log has to be on disk before the row is written, and leaving this block closes
            // it. An empty logLines still creates the file, which tests the empty log apart from
            // the absent one. Each case with a log has its own name, so none finds the file of an
            // earlier case.
            QFile log(ctx().DataFolder + QStringLiteral("/bin/logs/") + ctx().BurnLogName + QStringLiteral(".csv"));
            ASSERT_TRUE(log.open(QIODevice::WriteOnly));
            log.write(c.logLines);
        }
        const QStringList row = writeOne(QString::fromLatin1(c.message));
        ASSERT_EQ(row.size(), 8);
        EXPECT_EQ(row[2], QStringLiteral("FullBackup Manual"));
        EXPECT_EQ(row[4], QStringLiteral("Virtual DVD-RW"));
        EXPECT_EQ(row[5], QString::fromLatin1(c.disknum)) << c.message << " " << c.current;
        EXPECT_EQ(row[3], QString::fromLatin1(c.dterun)) << c.listDate;
        EXPECT_EQ(row[7], QString::fromLatin1(c.logFile)) << c.burnLog;
    }
}

// A row of a given disc of the set names that disc, whatever its text.
TEST_F(EventLogTest, ARowOfAGivenDiscNamesThatDisc)
{
    const struct {
        const char* message;
        // The disc passed in wins over the current one: disc 2 while the context stands at 1 of 2
        // gives "2/2". Disc 0, or a set of 0 discs, leaves the column empty.
        int disc, current, count;
        const char* disknum;
    } cases[] = {
        {"Oversized File for Disk, not backed up - C:\\big.iso", 2, 1, 2, "2/2"},
        {"Oversized File for Disk, not backed up - C:\\big.iso", 2, 2, 2, "2/2"},
        {"Error Something", 1, 3, 3, "1/3"},
        {"Oversized File for Disk, not backed up - C:\\big.iso", 0, 1, 2, ""},
        {"Oversized File for Disk, not backed up - C:\\big.iso", 1, 0, 0, ""},
    };
    for (const auto& c : cases) {
        ctx().CurrentDisc = c.current;
        ctx().DiscCount = c.count;
        ctx().LastMessage = QString::fromLatin1(c.message);
        WriteLogEventOfDisc(c.disc);
        const auto rows = logRows();
        ASSERT_FALSE(rows.isEmpty());
        EXPECT_EQ(rows.last().value(5), QString::fromLatin1(c.disknum)) << c.message << " " << c.disc;
        EXPECT_EQ(rows.last().value(6), QString::fromLatin1(c.message));
    }
}

TEST_F(EventLogTest, RowsOfTheSameSecondShareAnIdAndKeepTheirOrder)
{
    writeOne(QStringLiteral("first"));
    writeOne(QStringLiteral("second"));
    const auto rows = logRows();
    ASSERT_EQ(rows.size(), 2);
    // Both rows are written at the same fixed time, so an id does not tell rows apart; their order
    // in the table does.
    EXPECT_EQ(rows[0][0], rows[1][0]);
    EXPECT_EQ(rows[0][6], QStringLiteral("first"));
    EXPECT_EQ(rows[1][6], QStringLiteral("second"));
}

TEST_F(EventLogTest, ClearLogsEmptiesTheTable)
{
    writeOne(QStringLiteral("a"));
    writeOne(QStringLiteral("b"));
    ClearLogs();
    EXPECT_TRUE(logRows().isEmpty());
    // The table must still take rows after clearing, and a count of 1 shows that "a" and "b" did
    // not come back.
    writeOne(QStringLiteral("c"));
    EXPECT_EQ(logRows().size(), 1);
}

// Every row has its Type, also one written before any run has a title: the
// rows a scheduled start writes before it has chosen its run (no desktop
// program to close, a refusal) name the backup its switch starts; a row of
// any other start names the program. A run's title, once there, is the Type.
TEST_F(EventLogTest, ARowWrittenBeforeTheRunHasATitleStillHasItsType)
{
    const struct {
        const char* kindText;
        // Counts only while kindText is empty: "/full" alone gives "FullScheduled", but with the
        // title "FullScheduled Continued" the title stays. "/fullshut" also begins with "/full"
        // and still needs its own type.
        const char* startSwitch;
        const char* type;
    } cases[] = {
        {"", "/full", "FullScheduled"},
        {"", "/fullshut", "FullScheduled & Shutdown"},
        {"", "/encrypt", "Encrypt Scheduled"},
        {"", "/encryptshut", "Encrypt Scheduled & Shutdown"},
        {"", "", "Corvane"},
        {"FullScheduled Continued", "/full", "FullScheduled Continued"},
        {"FullBackup Manual", "", "FullBackup Manual"},
    };
    // A text no prefix classifies, and one whose rule takes the run's title.
    for (const char* message : {"Corvane application not running, error 100928", "File Verification Failed"}) {
        for (const auto& c : cases) {
            // Replaces the title given by SetUp, so that an empty kindText stands for a run
            // without one.
            ctx().BackupKindText = QString::fromLatin1(c.kindText);
            ctx().StartSwitch = QString::fromLatin1(c.startSwitch);
            const QStringList row = writeOne(QString::fromLatin1(message));
            ASSERT_EQ(row.size(), 8);
            EXPECT_EQ(row[2], QString::fromLatin1(c.type)) << message << " " << c.kindText << " " << c.startSwitch;
            EXPECT_EQ(row[6], QString::fromLatin1(message));
        }
    }
}
