/*
 * Checks how GLOB::RecordBurnErrors turns the csv lists left in the data folder's bin into lines
 * of the burn log and counts in the run context, and how GLOB::BurnCompletedText words those
 * counts. A recording test first sets BackupMode, CurrentDisc and BurnLogName in ctx(), since
 * these settle which lists are read, which of them are deleted and which log takes their lines. It
 * then puts lists into bin, makes the call, and compares the counts, the log and the files still
 * there. A list may go only once its lines are in the log, so two tests make the log fail. The
 * closing text is also tested alone, from counts filled in by hand.
 */
#include "shell/BurnLog.h"
#include "shell/RunContext.h"
#include "support/Fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "base/ListFile.h"
#include "support/FileSizeLimit.h"

namespace {

// The source lists of every kind, as the listing and writer windows write
// them (names spelled as each writer spells them).
const QByteArray kFullOversize = "\"Oversized File for Disk\",\"big.iso\",\"9000000000\",\"C:\\Images\\\"\r\n"
                                 "\"Oversized File for Disk\",\"b, c.mkv\",\"8000000000\",\"C:\\Video\\\"\r\n"
                                 "\"Oversized File for Disk\",\"d.vhd\",\"7000000000\",\"C:\\VM\\\"\r\n";
// Each kind's oversize list names a different file, so a line taken from the wrong kind's list
// shows up in the log comparison and not just in the count.
const QByteArray kIncOversize = "\"Oversized File for Disk\",\"inc.iso\",\"9000000000\",\"C:\\Inc\\\"\r\n";
const QByteArray kEncOversize = "\"Oversized File for Disk\",\"enc.iso\",\"9000000000\",\"C:\\Enc\\\"\r\n";
// The fields stand in another order here: the name comes first and the event is the sixth field.
// The expected log line is still event first, then folder and name joined: "Failed to
// Encrypt|C:\Data\a.doc".
const QByteArray kEncErrors = "\"a.doc\",\"120\",\"C:\\Data\\\",\"doc\",\"01/02/2026\",\"Failed to Encrypt\"\r\n";
// These records have three fields, event, name and folder, with no size between them as in the
// oversize lists. The folder is the third field here and the fourth there.
const QByteArray kDisc3Errors = "\"Error adding file\",\"x.txt\",\"C:\\Docs\\\"\r\n"
                                "\"Error adding file\",\"y.txt\",\"C:\\Docs\\\"\r\n";
const QByteArray kDisc1Errors = "\"Error adding file\",\"one.txt\",\"C:\\One\\\"\r\n";
// The second record is well formed on purpose. The expected count of 1 with no log line shows that
// reading ends at the first record's empty field and never reaches "z".
const QByteArray kEmptyFirst = "\"\",\"x\",\"1\",\"C:\\\"\r\n\"Oversized File for Disk\",\"z\",\"1\",\"C:\\\"\r\n";

// One row of the table test: the state before the call and what must hold after it. expectCount
// covers records read from the lists, not lines of the log, so verification failures already in
// the log do not add to it.
struct BurnCase {
    const char* what;
    int backupMode;
    int currentDisc;
    QVector<QPair<const char*, QByteArray>> lists; // name in bin/, content
    QByteArray verifyLines;                         // already in the log
    int expectCount;
    QStringList expectLog;                          // "event|file"; empty: no log file
    QStringList expectKept;                         // lists still in bin/ afterwards
};

} // namespace

// Holds the helpers for filling bin, reading the log back and listing what is left. They read
// ctx() at each call, so they follow a test that changes DataFolder or BurnLogName midway.
class BurnLogTest : public CorvaneTest {
protected:
    QString bin() const { return ctx().DataFolder + QStringLiteral("/bin"); }
    void put(const QString& name, const QByteArray& content)
    {
        // Opening a file does not create its folder, so bin must exist before this is called. The
        // file is closed, and its content written out, when f goes out of scope, which is before
        // the code under test reads it.
        QFile f(bin() + QLatin1Char('/') + name);
        // A failed ASSERT leaves only this helper; the calling test carries on without the list.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QStringList logLines()
    {
        QStringList out;
        // Joining the parsed fields with a bar lets a test state a line without csv quoting. A
        // name with a comma, such as "b, c.mkv", must come back as one field to match.
        for (const QStringList& l : listfile::readAllLines(GLOB::BurnLogPath()))
            out << l.join(QLatin1Char('|'));
        return out;
    }
    QStringList csvInBin()
    {
        QStringList l = QDir(bin()).entryList({QStringLiteral("*.csv")}, QDir::Files);
        // The names mix upper and lower case, and the order a folder listing gives need not be
        // that of a string sort. Sorting here, and sorting the expected names the same way, makes
        // the comparison one of content.
        l.sort();
        return l;
    }
};

TEST_F(BurnLogTest, CopiesCountsAndDeletesTheCurrentKindsListsOnly)
{
    // Lists of all three kinds and of two discs lie in bin together, so a case that uses this set
    // also proves that the lists of other kinds and other discs are neither read nor deleted.
    const QVector<QPair<const char*, QByteArray>> all = {
        {"Fulllargelist.csv", kFullOversize}, {"Inclargelist.csv", kIncOversize},
        {"elargelist.csv", kEncOversize},     {"ErrorEncrypt.csv", kEncErrors},
        {"errorlist3.csv", kDisc3Errors},     {"errorlist1.csv", kDisc1Errors}};
    const QStringList fullLines = {
        QStringLiteral("Oversized File for Disk|C:\\Images\\big.iso"),
        QStringLiteral("Oversized File for Disk|C:\\Video\\b, c.mkv"),
        QStringLiteral("Oversized File for Disk|C:\\VM\\d.vhd")};
    const QStringList disc3Lines = {QStringLiteral("Error adding file|C:\\Docs\\x.txt"),
                                    QStringLiteral("Error adding file|C:\\Docs\\y.txt")};
    const QString verify = QStringLiteral("File Verification Failed|C:\\Docs\\bad.txt");
    // The same failure as verify above, but in the raw form the log file holds. The two must be
    // changed together.
    const QByteArray verifyLine = "\"File Verification Failed\",\"C:\\Docs\\bad.txt\"\r\n";

    // CurrentDisc picks the error list one above it: 2 reads errorlist3.csv, 0 reads
    // errorlist1.csv. At 0 the set is complete and the oversize and encryption lists that were
    // copied are deleted; above 0 they stay for the next disc, while the disc's own error list
    // goes either way. First case: 3 oversize records and 2 of disc 3 give 5. The oversize list
    // appears as both Fulllargelist.csv and fulllargelist.csv, and either spelling must be found.
    const BurnCase cases[] = {
        {"full, set goes on: oversize list copied and kept, disc 3's errors copied and deleted", 2, 2, all, {}, 5,
         fullLines + disc3Lines,
         {"ErrorEncrypt.csv", "Fulllargelist.csv", "Inclargelist.csv", "elargelist.csv", "errorlist1.csv"}},
        {"full, set complete: three oversize lines, list deleted", 3, 0,
         {{"Fulllargelist.csv", kFullOversize}, {"Inclargelist.csv", kIncOversize}}, {}, 3, fullLines,
         {"Inclargelist.csv"}},
        {"full, set complete: disc 1's error list read too", 5, 0, all, {}, 4,
         fullLines + QStringList{QStringLiteral("Error adding file|C:\\One\\one.txt")},
         {"ErrorEncrypt.csv", "Inclargelist.csv", "elargelist.csv", "errorlist3.csv"}},
        {"incremental, set complete: only the incremental oversize list", 7, 0, all, {}, 2,
         {QStringLiteral("Oversized File for Disk|C:\\Inc\\inc.iso"), QStringLiteral("Error adding file|C:\\One\\one.txt")},
         {"ErrorEncrypt.csv", "Fulllargelist.csv", "elargelist.csv", "errorlist3.csv"}},
        {"encrypted, set complete: oversize then encryption errors", 20, 0, all, {}, 3,
         {QStringLiteral("Oversized File for Disk|C:\\Enc\\enc.iso"), QStringLiteral("Failed to Encrypt|C:\\Data\\a.doc"),
          QStringLiteral("Error adding file|C:\\One\\one.txt")},
         {"Fulllargelist.csv", "Inclargelist.csv", "errorlist3.csv"}},
        {"encrypted, set goes on: encryption lists kept", 22, 2, all, {}, 4,
         QStringList{QStringLiteral("Oversized File for Disk|C:\\Enc\\enc.iso"),
                     QStringLiteral("Failed to Encrypt|C:\\Data\\a.doc")} + disc3Lines,
         {"ErrorEncrypt.csv", "Fulllargelist.csv", "Inclargelist.csv", "elargelist.csv", "errorlist1.csv"}},
        {"large file: no oversize list of any kind is touched", 12, 0, all, {}, 1,
         {QStringLiteral("Error adding file|C:\\One\\one.txt")},
         {"ErrorEncrypt.csv", "Fulllargelist.csv", "Inclargelist.csv", "elargelist.csv", "errorlist3.csv"}},
        {"no list at all: count 0, no log", 2, 0, {}, {}, 0, {}, {}},
        {"no list, but verification failures in the log: the log stays as it was", 2, 0, {}, verifyLine, 0, {verify},
         {}},
        {"verification failures come first, copied lines follow", 2, 2, {{"errorlist3.csv", kDisc3Errors}}, verifyLine,
         2, QStringList{verify} + disc3Lines, {}},
        {"first record with an empty first field: counted, nothing copied, list kept even at the end of the set", 2, 0,
         {{"fulllargelist.csv", kEmptyFirst}}, {}, 1, {}, {"fulllargelist.csv"}},
        {"an empty list is skipped and stays", 2, 0, {{"fulllargelist.csv", QByteArray()}}, {}, 0, {},
         {"fulllargelist.csv"}},
    };

    int n = 0;
    for (const BurnCase& c : cases) {
        SCOPED_TRACE(c.what);
        resetContext();
        // A folder beside the program's, not the program's own, so the lists are found only if the
        // lookup goes by DataFolder. It has to be set before bin() is used below.
        ctx().DataFolder = programDir() + QStringLiteral("-data");
        // Lists kept by one case would be counted in the next: the first case alone leaves five
        // files behind.
        QDir(bin()).removeRecursively();
        // The removal above took everything under bin, so the folders are made again before put()
        // and the log need them.
        QDir().mkpath(bin() + QStringLiteral("/logs"));
        ctx().BackupMode = c.backupMode;
        ctx().CurrentDisc = c.currentDisc;
        // The counter is padded to three digits, giving 20260301120000, then 20260301120001 and so
        // on, so each case has a log name of its own.
        ctx().BurnLogName = QStringLiteral("20260301120%1").arg(n++, 3, 10, QLatin1Char('0'));
        for (const auto& l : c.lists)
            put(QString::fromLatin1(l.first), l.second);
        // Stands for failures the verification wrote before the lists are copied. The file is
        // closed at the end of this block, so the line is on disk before the call appends to the
        // same log.
        if (!c.verifyLines.isEmpty()) {
            QFile f(GLOB::BurnLogPath());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.verifyLines);
        }
        // A value no case expects, so that a call finding no list must set the count to 0 and not
        // just leave it alone.
        ctx().BurnErrorCount = 99;

        GLOB::RecordBurnErrors();

        EXPECT_EQ(ctx().BurnErrorCount, c.expectCount);
        // No log may be created when nothing was counted. The record with an empty first field
        // gives a count of 1 and no lines, so it takes the other branch, which asks only that no
        // line can be read.
        if (c.expectLog.isEmpty() && c.expectCount == 0)
            EXPECT_FALSE(QFileInfo::exists(GLOB::BurnLogPath()));
        else
            EXPECT_EQ(logLines(), c.expectLog);
        QStringList kept = c.expectKept;
        kept.sort();
        EXPECT_EQ(csvInBin(), kept);
    }
}

TEST_F(BurnLogTest, AFailedVerifyNamesTheDiscItWasWriting)
{
    ctx().BackupMode = 2;
    // Going by CurrentDisc as in the table above, 3 would lead to errorlist4.csv. The number
    // passed to the call below names disc 3 outright.
    ctx().CurrentDisc = 3; // not counted down after a failed verify
    ctx().BurnLogName = QStringLiteral("20260301130000");
    QDir().mkpath(bin() + QStringLiteral("/logs"));
    put(QStringLiteral("errorlist3.csv"), kDisc3Errors);
    put(QStringLiteral("fulllargelist.csv"), kFullOversize);
    ASSERT_TRUE(GLOB::AppendBurnLogLine(QStringLiteral("File Verification Failed"), QStringLiteral("C:\\q.txt")));

    GLOB::RecordBurnErrors(3);

    // 3 oversize records and 2 of disc 3. The verification failure is in the log but not in this
    // count, hence 6 lines against 5 records.
    EXPECT_EQ(ctx().BurnErrorCount, 5);
    EXPECT_EQ(logLines().size(), 6);
    EXPECT_EQ(logLines().first(), QStringLiteral("File Verification Failed|C:\\q.txt"));
    // The set is not complete, so the oversize list stays; only the disc's own error list is gone.
    EXPECT_EQ(csvInBin(), QStringList{QStringLiteral("fulllargelist.csv")});
}

TEST_F(BurnLogTest, ALogThatCannotBeOpenedLeavesEveryListInPlace)
{
    ctx().BackupMode = 2;
    ctx().CurrentDisc = 0;
    ctx().BurnLogName = QStringLiteral("20260301140000");
    put(QStringLiteral("errorlist1.csv"), kDisc1Errors);
    put(QStringLiteral("fulllargelist.csv"), kFullOversize);
    // A folder where the log file should be: it cannot be opened for appending.
    QDir().mkpath(GLOB::BurnLogPath());

    GLOB::RecordBurnErrors();

    // The two lists hold 4 records, yet none is counted, because none reached the log.
    EXPECT_EQ(ctx().BurnErrorCount, 0);
    EXPECT_EQ(csvInBin(), (QStringList{QStringLiteral("errorlist1.csv"), QStringLiteral("fulllargelist.csv")}));
}

TEST_F(BurnLogTest, ALogThatCannotTakeTheLinesLeavesEveryListInPlace)
{
    ctx().BackupMode = 2;
    ctx().CurrentDisc = 0;
    ctx().BurnLogName = QStringLiteral("20260301150000");
    QDir().mkpath(bin() + QStringLiteral("/logs"));
    put(QStringLiteral("errorlist1.csv"), kDisc1Errors);
    put(QStringLiteral("fulllargelist.csv"), kFullOversize);
    ASSERT_TRUE(GLOB::AppendBurnLogLine(QStringLiteral("File Verification Failed"), QStringLiteral("C:\\q.txt")));
    // Measured after the first line is written, so the limit below equals the file's present size
    // and a single further byte goes over it.
    const qint64 before = QFileInfo(GLOB::BurnLogPath()).size();

    {
        // The disc that holds the log is full: it opens, but takes no more.
        FileSizeLimit full{rlim_t(before)};
        ASSERT_TRUE(full.ok());
        GLOB::RecordBurnErrors();
    }

    // The lists are the only record of what the set left out: they stay
    // for the next burn's log to take.
    EXPECT_EQ(csvInBin(), (QStringList{QStringLiteral("errorlist1.csv"), QStringLiteral("fulllargelist.csv")}));
    // The failed append must not cost the log what it already held.
    EXPECT_EQ(logLines().first(), QStringLiteral("File Verification Failed|C:\\q.txt"));
}

// A record of the error list that names a folder (no file name) is counted
// as a folder, and the burn's closing text says so: a folder the listing
// could not read may have held many files.
TEST_F(BurnLogTest, ARecordOfAFolderIsCountedAsAFolder)
{
    ctx().BackupMode = 2;
    ctx().CurrentDisc = 0;
    ctx().BurnLogName = QStringLiteral("20260301160000");
    QDir().mkpath(bin() + QStringLiteral("/logs"));
    // A record counts as a folder when its name is empty and its folder is not. The last record
    // has neither, so it counts as a file: 4 records, 2 of them folders.
    put(QStringLiteral("errorlist1.csv"),
        "\"Could Not Copy, FOLDER NOT READABLE - Permission denied\",\"\",\"C:\\Private\\\"\r\n"
        "\"Could Not Copy, FOLDER NAME CANNOT BE WRITTEN TO A BACKUP LIST\",\"\",\"C:\\a\\b\\\"\r\n"
        "\"Could Not Copy, FILE IN USE\",\"x.doc\",\"C:\\Docs\\\"\r\n"
        "\"FAILED TO IMPORT PREVIOUS SESSION\",\"\",\"\"\r\n");

    GLOB::RecordBurnErrors(1);

    EXPECT_EQ(ctx().BurnErrorCount, 4);
    EXPECT_EQ(ctx().BurnErrorFolders, 2);
    EXPECT_EQ(logLines().value(0), QStringLiteral("Could Not Copy, FOLDER NOT READABLE - Permission denied|C:\\Private\\"));
    // The unreadable folder and the file in use make up the "not readable" part. The folder whose
    // name cannot be listed and the failed import make up "could not be written/verified", and
    // those two are what turn the text into "with errors".
    EXPECT_EQ(GLOB::BurnCompletedText(ctx().BurnRecords),
              QStringLiteral("Burn Completed with errors, 1 file(s) and 1 folder(s) could not be written/verified, 1 "
                             "file(s) and 1 folder(s) not readable, not copied, Verify the disk to ensure data quality"));
}

// Each record of a burn's log counts by what kept its file from the disc:
// the list it comes from, and an error list's record by its own words.
TEST_F(BurnLogTest, EachRecordCountsByWhatKeptItsFileFromTheDisc)
{
    ctx().BackupMode = 20; // encrypted: its oversize and encryption lists too
    ctx().CurrentDisc = 0;
    ctx().BurnLogName = QStringLiteral("20260301170000");
    QDir().mkpath(bin() + QStringLiteral("/logs"));
    put(QStringLiteral("elargelist.csv"), kEncOversize);
    put(QStringLiteral("ErrorEncrypt.csv"),
        kEncErrors + "\"b.doc\",\"9\",\"C:\\Data\\\",\"doc\",\"01/02/2026\",\"the file changed since the listing\"\r\n");
    // The words after "Could Not Copy" decide the count. A file replaced, turned into a link or no
    // longer a plain file counts as changed, a file in use as unreadable, and a taken place on the
    // disc or a plain "Could Not Copy to CD" as not written.
    put(QStringLiteral("errorlist1.csv"),
        "\"Could Not Copy, FILE CHANGED SINCE THE LISTING\",\"c.doc\",\"C:\\D\\\"\r\n"
        "\"Could Not Copy, FILE REPLACED SINCE THE LISTING\",\"d.doc\",\"C:\\D\\\"\r\n"
        "\"Could Not Copy, FILE OR ITS FOLDER IS NOW A LINK\",\"e.doc\",\"C:\\D\\\"\r\n"
        "\"Could Not Copy, FILE IS NO LONGER A PLAIN FILE - a named pipe (FIFO)\",\"f.doc\",\"C:\\D\\\"\r\n"
        "\"Could Not Copy, FILE IS NO LONGER A PLAIN FILE - a socket\",\"s.doc\",\"C:\\D\\\"\r\n"
        "\"File Changed During the Burn, Not Verified\",\"w.doc\",\"C:\\D\\\"\r\n"
        "\"Could Not Copy, FILE NOT FOUND\",\"g.doc\",\"C:\\D\\\"\r\n"
        "\"Could Not Copy, FILE NOT READABLE - Permission denied\",\"h.doc\",\"C:\\D\\\"\r\n"
        "\"Could Not Copy, FILE IN USE\",\"i.doc\",\"C:\\D\\\"\r\n"
        "\"Could Not Copy, FOLDER NOT READ WHOLE - Input/output error\",\"\",\"C:\\Cut\\\"\r\n"
        "\"Could Not Copy, ITS PLACE ON THE DISC IS TAKEN\",\"j.doc\",\"C:\\D\\\"\r\n"
        "\"Could Not Copy to CD\",\"k.doc\",\"C:\\\"\r\n");

    GLOB::RecordBurnErrors(1);

    const BurnRecordCounts& n = ctx().BurnRecords;
    EXPECT_EQ(n.tooLarge, 1);
    EXPECT_EQ(n.notEnciphered, 1);
    // Five from errorlist1.csv, c, d, e, f and s.doc, and b.doc from ErrorEncrypt.csv, whose own
    // words outweigh the list it stands in. That leaves a.doc alone as not enciphered.
    EXPECT_EQ(n.changed, 6);
    EXPECT_EQ(n.changedInBurn, 1);
    EXPECT_EQ(n.notFound, 1);
    EXPECT_EQ(n.unreadable, 2);
    EXPECT_EQ(n.unreadableFolders, 1);
    EXPECT_EQ(n.notWritten, 2);
    EXPECT_EQ(n.notWrittenFolders, 0);
    // 1 oversize, 2 encryption and 12 error list records. The separate counts above add up to the
    // same 15, so no record is dropped or counted twice.
    EXPECT_EQ(ctx().BurnErrorCount, 15);
    EXPECT_EQ(ctx().BurnErrorFolders, 1);
}

// The event text that ends a verified burn gives the cause of each file it
// did not write; only what the disc could not take is an error of the burn.
TEST_F(BurnLogTest, TheClosingTextGivesTheCauseOfWhatTheDiscLacks)
{
    // Only notWritten and notWrittenFolders bring in "with errors" and the other closing sentence,
    // and their part comes before the other causes. A count of 0 leaves out its words, so a folder
    // alone reads "1 folder(s)" with no "0 file(s) and". Fields not named in a row are zero, and
    // the named ones must follow the order in which BurnRecordCounts declares them.
    const struct {
        const char* what;
        BurnRecordCounts n;
        const char* text;
    } texts[] = {
        {"nothing", {}, "Burn Completed, verify data on disk to ensure data quality"},
        {"a file set aside for its size", {.tooLarge = 1},
         "Burn Completed, 1 file(s) too large for the disk, not backed up, verify data on disk to ensure data quality"},
        {"files changed, gone, unreadable, not enciphered",
         {.changed = 2, .notFound = 1, .unreadable = 1, .unreadableFolders = 1, .notEnciphered = 1},
         "Burn Completed, 2 file(s) changed since the listing, not copied, 1 file(s) not found, not copied, 1 file(s) "
         "and 1 folder(s) not readable, not copied, 1 file(s) could not be enciphered, not copied, verify data on disk "
         "to ensure data quality"},
        {"a folder not read", {.unreadableFolders = 1},
         "Burn Completed, 1 folder(s) not readable, not copied, verify data on disk to ensure data quality"},
        {"a file whose source changed between the write and the verification", {.changedSinceBurn = 1},
         "Burn Completed, 1 file(s) changed since the burn, not verified, verify data on disk to ensure data quality"},
        {"files that changed while the disc was written", {.changedInBurn = 2},
         "Burn Completed, 2 file(s) changed during the burn, not verified, verify data on disk to ensure data "
         "quality"},
        {"files the disc could not take", {.notWritten = 3},
         "Burn Completed with errors, 3 file(s) could not be written/verified, Verify the disk to ensure data quality"},
        {"a folder the disc could not take", {.notWrittenFolders = 1},
         "Burn Completed with errors, 1 folder(s) could not be written/verified, Verify the disk to ensure data "
         "quality"},
        {"files and folders the disc could not take", {.notWritten = 2, .notWrittenFolders = 2},
         "Burn Completed with errors, 2 file(s) and 2 folder(s) could not be written/verified, Verify the disk to "
         "ensure data quality"},
        {"a file the disc could not take and one set aside", {.tooLarge = 1, .notWritten = 1},
         "Burn Completed with errors, 1 file(s) could not be written/verified, 1 file(s) too large for the disk, not "
         "backed up, Verify the disk to ensure data quality"},
    };
    for (const auto& t : texts)
        EXPECT_EQ(GLOB::BurnCompletedText(t.n), QString::fromUtf8(t.text)) << t.what;
}
