// "Verify Files on Disk" on sessions laid out by hand: a link on the disc
// that points off it is a problem, as the restore refuses it, and the
// verdict says the disc's logs account for the problems only when the error
// list names each problem's file.
#include "ViewerFixture.h"

#include <QLabel>
#include <QSignalSpy>

using viewer::FILINF;

namespace {

QStringList error(const QString& message, const QString& name, const QString& folder)
{
    return {message, name, folder};
}

} // namespace

class ViewerVerifyTest : public ViewerTest {
protected:
    // A full-backup session of one disc: a sound file, a missing one, a link
    // to a file elsewhere and a file below a linked folder that lies
    // elsewhere. Both linked files have the listed size.
    QString hostileSession(const QString& name)
    {
        const QString outside = tmpPath(name + QStringLiteral("-outside"));
        writeBytes(outside + QStringLiteral("/passwd"), "root:x:0:0");
        writeBytes(outside + QStringLiteral("/Private/diary.txt"), "dear diary");
        const QString d = discFolder(name);
        writeNfo(d, QStringLiteral("FullBackup Manual"), QStringLiteral("1 of 1"), QStringLiteral("Dated 01/02/2024"));
        writeFullLists(d,
                  {rec(QStringLiteral("fine.txt"), 4, QStringLiteral("C:\\Docs\\"), QStringLiteral("txt")),
                   rec(QStringLiteral("gone.doc"), 7, QStringLiteral("C:\\Docs\\"), QStringLiteral("doc")),
                   rec(QStringLiteral("passwd.txt"), 10, QStringLiteral("C:\\Docs\\"), QStringLiteral("txt")),
                   rec(QStringLiteral("diary.txt"), 10, QStringLiteral("C:\\Linked\\"), QStringLiteral("txt"))});
        writeBytes(d + QStringLiteral("/txt/Docs/fine.txt"), "fine");
        EXPECT_TRUE(QFile::link(outside + QStringLiteral("/passwd"), d + QStringLiteral("/txt/Docs/passwd.txt")));
        EXPECT_TRUE(QFile::link(outside + QStringLiteral("/Private"), d + QStringLiteral("/txt/Linked")));
        return d;
    }

    // A full-backup session of one disc with two problems: a file missing
    // and one shorter than listed.
    QString damagedSession(const QString& name)
    {
        const QString d = discFolder(name);
        writeNfo(d, QStringLiteral("FullBackup Manual"), QStringLiteral("1 of 1"), QStringLiteral("Dated 01/02/2024"));
        writeFullLists(d,
                  {rec(QStringLiteral("fine.txt"), 4, QStringLiteral("C:\\Docs\\"), QStringLiteral("txt")),
                   rec(QStringLiteral("gone.doc"), 7, QStringLiteral("C:\\Docs\\"), QStringLiteral("doc")),
                   rec(QStringLiteral("short.txt"), 9, QStringLiteral("C:\\Notes\\"), QStringLiteral("txt"))});
        writeBytes(d + QStringLiteral("/txt/Docs/fine.txt"), "fine");
        writeBytes(d + QStringLiteral("/txt/Notes/short.txt"), "short");
        return d;
    }

    // Runs the check to its end.
    void check()
    {
        QSignalSpy ended(viewerWindow(), &FILINF::verifyEnded);
        ASSERT_TRUE(button("Command3")->isEnabled());
        button("Command3")->click();
        ASSERT_TRUE(waitUntil([&] { return ended.count() > 0; }, 30000));
    }
    QString label(const char* name) const { return child<QLabel>(name)->text(); }
};

TEST_F(ViewerVerifyTest, ALinkLeadingOffTheDiscIsAProblemNamedWithItsReason)
{
    startViewer(hostileSession(QStringLiteral("links")));
    ASSERT_TRUE(startupLoaded());
    check();
    EXPECT_EQ(rows("List6"),
              (QVector<QStringList>{{QStringLiteral("\\doc\\Docs\\gone.doc"), QStringLiteral("File Missing")},
                                    {QStringLiteral("\\txt\\Docs\\passwd.txt"), QStringLiteral("Leads outside the disc")},
                                    {QStringLiteral("\\txt\\Linked\\diary.txt"), QStringLiteral("Leads outside the disc")}}));
    EXPECT_EQ(label("Label20"), QStringLiteral("4")); // Files in Backup
    EXPECT_EQ(label("Label22"), QStringLiteral("1")); // Files OK: fine.txt only
    EXPECT_EQ(label("Label16"), QStringLiteral("3")); // Errors Found
    auto* list5 = child<QTreeView>("List5");
    QStringList ticked;
    for (int r = 0; r < list5->model()->rowCount(); ++r) {
        if (list5->model()->index(r, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked)
            ticked << list5->model()->index(r, 0).data().toString();
    }
    EXPECT_EQ(ticked, QStringList{QStringLiteral("\\txt\\Docs\\fine.txt")});
    EXPECT_EQ(viewerWindow()->statusText(), QStringLiteral("File Check Completed, Disk logs are incorrect"));
    EXPECT_EQ(viewerEnded, 0);
}

TEST_F(ViewerVerifyTest, TheLogsAccountForTheProblemsOnlyWhenTheyNameEachProblemsFile)
{
    const QString docs = QStringLiteral("C:\\Docs\\");
    const QStringList goneRecord = error(QStringLiteral("Could Not Copy, FILE NOT FOUND"), QStringLiteral("gone.doc"), docs);
    const QStringList shortRecord =
        error(QStringLiteral("Could Not Copy"), QStringLiteral("short.txt"), QStringLiteral("C:\\Notes\\"));
    struct Case {
        const char* what;
        QVector<QStringList> errorList; // empty: the session has none
        const char* verdict;
    };
    const Case cases[] = {
        {"no error list", {}, "File Check Completed, Disk logs are incorrect"},
        {"as many records as problems, for other files",
         {error(QStringLiteral("Could Not Copy"), QStringLiteral("other.doc"), docs),
          error(QStringLiteral("FAILED TO IMPORT PREVIOUS SESSION"), QString(), QString())},
         "File Check Completed, Disk logs are incorrect"},
        {"each problem's file named", {goneRecord, shortRecord}, "File Check Completed"},
        {"each named among other records",
         {error(QStringLiteral("Could Not Copy"), QStringLiteral("other.doc"), docs), goneRecord, shortRecord},
         "File Check Completed"},
        // Names on a disc read on Linux differ by their letter case.
        {"one's name in other letter case",
         {error(QStringLiteral("Could Not Copy"), QStringLiteral("GONE.DOC"), docs), shortRecord},
         "File Check Completed, Disk logs are incorrect"},
        {"one's folder in other letter case",
         {error(QStringLiteral("Could Not Copy"), QStringLiteral("gone.doc"), QStringLiteral("c:\\docs\\")), shortRecord},
         "File Check Completed, Disk logs are incorrect"},
        {"one named in another folder",
         {error(QStringLiteral("Could Not Copy"), QStringLiteral("gone.doc"), QStringLiteral("C:\\Other\\")), shortRecord},
         "File Check Completed, Disk logs are incorrect"},
        {"one's folder and name run together otherwise",
         {error(QStringLiteral("Could Not Copy"), QStringLiteral("Docs\\gone.doc"), QStringLiteral("C:\\")), shortRecord},
         "File Check Completed, Disk logs are incorrect"},
        {"one problem not named", {goneRecord}, "File Check Completed, Disk logs are incorrect"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString d = damagedSession(QStringLiteral("logs%1").arg(++n));
        if (!c.errorList.isEmpty())
            writeList(d + QStringLiteral("/errorlist1.csv"), c.errorList);
        forgetLastStart();
        startViewer(d);
        ASSERT_TRUE(startupLoaded());
        check();
        // A file the error list names as not copied is not the one at its
        // place on the disc: it is missing, whatever lies there.
        const bool shortNamed = c.errorList.contains(shortRecord);
        EXPECT_EQ(rows("List6"),
                  (QVector<QStringList>{{QStringLiteral("\\doc\\Docs\\gone.doc"), QStringLiteral("File Missing")},
                                        {QStringLiteral("\\txt\\Notes\\short.txt"),
                                         shortNamed ? QStringLiteral("File Missing") : QStringLiteral("Size Incorrect")}}));
        EXPECT_EQ(viewerWindow()->statusText(), QString::fromUtf8(c.verdict));
        // The same check again gives the same verdict.
        button("Command6")->click();
        check();
        EXPECT_EQ(viewerWindow()->statusText(), QString::fromUtf8(c.verdict));
        EXPECT_EQ(viewerEnded, 0);
    }
}

TEST_F(ViewerVerifyTest, FilesWhoseNamesDifferInLetterCaseAreDifferentFiles)
{
    // Report.DOC and report.doc lie side by side on the disc; the first is
    // a link to a file elsewhere, and gone.txt is missing. The error list
    // names gone.txt, and one of the other two as not copied: that one is
    // missing, whatever lies at its place, and the other is looked at.
    const QString docs = QStringLiteral("C:\\Docs\\");
    const QStringList goneRecord = error(QStringLiteral("Could Not Copy"), QStringLiteral("gone.txt"), docs);
    struct Case {
        const char* what;
        QVector<QStringList> errorList;
        QVector<QStringList> problems;
        const char* filesOk;
        const char* verdict;
    };
    const QStringList linkOff{QStringLiteral("\\doc\\Docs\\Report.DOC"), QStringLiteral("Leads outside the disc")};
    const QStringList linkMissing{QStringLiteral("\\doc\\Docs\\Report.DOC"), QStringLiteral("File Missing")};
    const QStringList reportMissing{QStringLiteral("\\doc\\Docs\\report.doc"), QStringLiteral("File Missing")};
    const QStringList goneMissing{QStringLiteral("\\txt\\Docs\\gone.txt"), QStringLiteral("File Missing")};
    const Case cases[] = {
        {"the link's namesake in other letter case named",
         {error(QStringLiteral("Could Not Copy"), QStringLiteral("report.doc"), docs), goneRecord},
         {linkOff, reportMissing, goneMissing},
         "0",
         "File Check Completed, Disk logs are incorrect"},
        {"the link named as the disc names it",
         {error(QStringLiteral("Could Not Copy"), QStringLiteral("Report.DOC"), docs), goneRecord},
         {linkMissing, goneMissing},
         "1",
         "File Check Completed"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString outside = tmpPath(QStringLiteral("case%1-outside").arg(++n));
        writeBytes(outside + QStringLiteral("/passwd"), "root:x:0:0");
        const QString d = discFolder(QStringLiteral("case%1").arg(n));
        writeNfo(d, QStringLiteral("FullBackup Manual"), QStringLiteral("1 of 1"), QStringLiteral("Dated 01/02/2024"));
        writeFullLists(d,
                  {rec(QStringLiteral("Report.DOC"), 10, docs, QStringLiteral("doc")),
                   rec(QStringLiteral("report.doc"), 6, docs, QStringLiteral("doc")),
                   rec(QStringLiteral("gone.txt"), 4, docs, QStringLiteral("txt"))});
        writeBytes(d + QStringLiteral("/doc/Docs/report.doc"), "report");
        ASSERT_TRUE(QFile::link(outside + QStringLiteral("/passwd"), d + QStringLiteral("/doc/Docs/Report.DOC")));
        writeList(d + QStringLiteral("/errorlist1.csv"), c.errorList);
        forgetLastStart();
        startViewer(d);
        ASSERT_TRUE(startupLoaded());
        check();
        EXPECT_EQ(rows("List6"), c.problems);
        EXPECT_EQ(label("Label16"), QString::number(c.problems.size())); // Errors Found
        EXPECT_EQ(label("Label22"), QString::fromUtf8(c.filesOk));       // Files OK: report.doc, when not named
        EXPECT_EQ(viewerWindow()->statusText(), QString::fromUtf8(c.verdict));
    }
}

// Two records that name one place of the disc (one file listed twice, or
// the same folder of two drives): the disc's error list says whose file the
// place holds, the other record is a problem and named with its drive and
// folder. Where the error list is missing, damaged (empty, cut, a line
// longer than any) or names neither, or the one file is listed twice, the
// disc's lists cannot say whose file it is: both records are problems, the
// disc's file is checked for neither, and the logs do not account for them.
TEST_F(ViewerVerifyTest, TwoRecordsNamingOneFileOfTheDiscAreAProblem)
{
    const QString docs = QStringLiteral("C:\\Docs\\");
    const QString other = QStringLiteral("D:\\Docs\\");
    const QString taken = QStringLiteral("Could Not Copy, ITS PLACE ON THE DISC IS TAKEN");
    const QString unreadable = QStringLiteral("Could Not Copy, FILE NOT READABLE - Permission denied");
    auto line = [](const QString& message, const QString& name, const QString& folder) {
        return (QStringLiteral("\"%1\",\"%2\",\"%3\"\r\n").arg(message, name, folder)).toUtf8();
    };
    const QByteArray unreadableFirst = line(unreadable, QStringLiteral("twice.doc"), docs);
    struct Case {
        const char* what;
        QString secondFolder;
        QByteArray errorList; // null: the session has none
        QVector<QPair<int, QString>> problems; // the records that are problems, and why
        const char* verdict;
        int status;
    };
    const QString unknownWhy = QStringLiteral("Owner Unknown (%1)");
    const Case cases[] = {
        {"the same file twice, no error list", docs, QByteArray(),
         {{0, unknownWhy.arg(QStringLiteral("listed twice"))}, {2, unknownWhy.arg(QStringLiteral("listed twice"))}},
         "File Check Completed, Disk logs are incorrect", disctools::kExitRefused},
        {"the same file twice, the second named", docs, line(taken, QStringLiteral("twice.doc"), docs),
         {{0, unknownWhy.arg(QStringLiteral("listed twice"))}, {2, unknownWhy.arg(QStringLiteral("listed twice"))}},
         "File Check Completed, Disk logs are incorrect", disctools::kExitRefused},
        {"one folder of two drives, no error list", other, QByteArray(),
         {{0, unknownWhy.arg(QStringLiteral("no error list"))}, {2, unknownWhy.arg(QStringLiteral("no error list"))}},
         "File Check Completed, Disk logs are incorrect", disctools::kExitRefused},
        {"one folder of two drives, the second named", other, line(taken, QStringLiteral("twice.doc"), other),
         {{2, QStringLiteral("File Listed Twice (D:\\Docs\\)")}}, "File Check Completed", disctools::kExitDone},
        // The first could not be read: the disc holds the second one's file.
        {"one folder of two drives, the first not copied", other, unreadableFirst,
         {{0, QStringLiteral("File Missing")}}, "File Check Completed", disctools::kExitDone},
        {"one folder of two drives, the error list empty", other, QByteArray(""),
         {{0, unknownWhy.arg(QStringLiteral("error list damaged"))},
          {2, unknownWhy.arg(QStringLiteral("error list damaged"))}},
         "File Check Completed, Disk logs are incorrect", disctools::kExitRefused},
        // (The check's own reading of the error list fails: no verdict.)
        {"one folder of two drives, the error list cut inside its first record", other, unreadableFirst.left(20),
         {{0, unknownWhy.arg(QStringLiteral("error list damaged"))},
          {2, unknownWhy.arg(QStringLiteral("error list damaged"))}},
         "Failed to Load errorlist from Disk", disctools::kExitRefused},
        {"one folder of two drives, the error list's first line over-long", other,
         line(QString(70 * 1024, QLatin1Char('x')), QStringLiteral("twice.doc"), other) + unreadableFirst,
         {{0, unknownWhy.arg(QStringLiteral("error list damaged"))},
          {2, unknownWhy.arg(QStringLiteral("error list damaged"))}},
         "Failed to Load errorlist from Disk", disctools::kExitRefused},
        {"one folder of two drives, the error list naming neither", other,
         line(unreadable, QStringLiteral("gone.txt"), docs),
         {{0, unknownWhy.arg(QStringLiteral("error list silent"))},
          {2, unknownWhy.arg(QStringLiteral("error list silent"))}},
         "File Check Completed, Disk logs are incorrect", disctools::kExitRefused},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString d = discFolder(QStringLiteral("twice%1").arg(++n));
        writeNfo(d, QStringLiteral("FullBackup Manual"), QStringLiteral("1 of 1"), QStringLiteral("Dated 01/02/2024"));
        writeFullLists(d,
                  {rec(QStringLiteral("twice.doc"), 5, docs, QStringLiteral("doc")),
                   rec(QStringLiteral("fine.txt"), 4, docs, QStringLiteral("txt")),
                   rec(QStringLiteral("twice.doc"), 5, c.secondFolder, QStringLiteral("doc"))});
        writeBytes(d + QStringLiteral("/doc/Docs/twice.doc"), "twice");
        writeBytes(d + QStringLiteral("/txt/Docs/fine.txt"), "fine");
        if (!c.errorList.isNull())
            writeBytes(d + QStringLiteral("/errorlist1.csv"), c.errorList);
        forgetLastStart();
        startViewer(d);
        ASSERT_TRUE(startupLoaded());
        check();
        // A record refused for its place is named with its drive and
        // folder: the disc's name of the file says not which it is.
        QVector<QStringList> problems;
        for (const auto& [row, why] : c.problems)
            problems.push_back({QStringLiteral("\\doc\\Docs\\twice.doc"), why});
        EXPECT_EQ(rows("List6"), problems);
        // Only a record whose file the disc holds is ticked.
        QAbstractItemModel* verified = child<QTreeView>("List5")->model();
        auto ticked = [verified](int row) { return verified->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked; };
        for (int row : {0, 2}) {
            const bool problem = std::any_of(c.problems.begin(), c.problems.end(),
                                             [row](const auto& p) { return p.first == row; });
            EXPECT_EQ(ticked(row), !problem) << row;
        }
        EXPECT_EQ(label("Label20"), QStringLiteral("3")); // Files in Backup
        EXPECT_EQ(label("Label22"), QString::number(3 - c.problems.size())); // Files OK
        EXPECT_EQ(label("Label16"), QString::number(c.problems.size())); // Errors Found
        EXPECT_EQ(viewerWindow()->statusText(), QString::fromUtf8(c.verdict));
        EXPECT_EQ(disctools::exitStatus(), c.status);
        EXPECT_EQ(viewerEnded, 0);
    }
}

// The check counts the files of the session's backup folders against the
// records whose files they are: a file no list of the session names is a
// problem, whatever the lists say of each other. The older session, the disc
// tools' folder and the root's own files are not backup folders; a file the
// writer put in its extension's Errors folder is named by the error list; a
// file the set's list gives the disc is the disc list's loss, named once.
TEST_F(ViewerVerifyTest, TheFilesOfTheDiscAreCountedAgainstTheRecordsThatNameThem)
{
    const QString docs = QStringLiteral("C:\\Docs\\");
    const QVector<QStringList> records = {rec(QStringLiteral("a.doc"), 1, docs, QStringLiteral("doc")),
                                          rec(QStringLiteral("b.txt"), 2, QStringLiteral("C:\\"), QStringLiteral("txt")),
                                          rec(QStringLiteral("c.doc"), 3, docs, QStringLiteral("doc"))};
    const QStringList inErrorsFolder =
        error(QStringLiteral("File Copied to Error Dirdoc\\Errors"), QStringLiteral("c.doc"), docs);
    auto toErrorsFolder = [](const QString& d) {
        QDir().mkpath(d + QStringLiteral("/doc/Errors"));
        ASSERT_TRUE(QFile::rename(d + QStringLiteral("/doc/Docs/c.doc"), d + QStringLiteral("/doc/Errors/c.doc")));
    };
    struct Case {
        const char* what;
        std::function<void(const QString&)> make;
        QVector<QStringList> problems; // List6's rows
        const char* verdict;
        int status;
    };
    const Case cases[] = {
        {"sound", [](const QString&) {}, {}, "File Check Completed, every file on the Disk verified", 0},
        {"a file no list names",
         [](const QString& d) {
             writeBytes(d + QStringLiteral("/txt/Docs/extra.txt"), "x");
             writeBytes(d + QStringLiteral("/pdf/Old/Deep/more.pdf"), "x");
         },
         {{QStringLiteral("\\pdf\\Old\\Deep\\more.pdf"), QStringLiteral("File Not Listed")},
          {QStringLiteral("\\txt\\Docs\\extra.txt"), QStringLiteral("File Not Listed")}},
         "File Check Completed, Disk logs are incorrect", 1},
        {"files of the older session, the disc tools and the root",
         [](const QString& d) {
             writeBytes(d + QStringLiteral("/Session1/doc/Docs/old.doc"), "old");
             writeBytes(d + QStringLiteral("/Session1/DISK.NFO"), "\"FullBackup Manual\"\r\n\"1 of 1\"\r\n");
             writeBytes(d + QStringLiteral("/Cvlibs/platforms/libqxcb.so"), "lib");
             writeBytes(d + QStringLiteral("/Autorun.inf"), "[autorun]");
             writeBytes(d + QStringLiteral("/CDlist.csv"), "");
         },
         {}, "File Check Completed, every file on the Disk verified", 0},
        {"a file in its extension's Errors folder, the error list naming it",
         [&](const QString& d) {
             toErrorsFolder(d);
             writeList(d + QStringLiteral("/errorlist1.csv"), {inErrorsFolder});
         },
         {{QStringLiteral("\\doc\\Docs\\c.doc"), QStringLiteral("File Missing")}}, "File Check Completed", 0},
        {"the same, no error list",
         toErrorsFolder,
         {{QStringLiteral("\\doc\\Docs\\c.doc"), QStringLiteral("File Missing")},
          {QStringLiteral("\\doc\\Errors\\c.doc"), QStringLiteral("File Not Listed")}},
         "File Check Completed, Disk logs are incorrect", 1},
        {"a file the disc list lost and the set's list gives the disc",
         [&](const QString& d) { writeList(d + QStringLiteral("/Fullbackuplist1.csv"), records.mid(0, 2)); },
         {{QStringLiteral("Fullbackuplist1.csv names 2 of the 3 files Fulllist.csv gives Disk 1"),
           QStringLiteral("List Incomplete")}},
         "File Check Completed, Disk logs are incorrect", 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString d = discFolder(QStringLiteral("counted%1").arg(++n));
        writeNfo(d, QStringLiteral("FullBackup Manual"), QStringLiteral("1 of 1"), QStringLiteral("Dated 01/02/2024"));
        writeFullLists(d, records);
        writeBytes(d + QStringLiteral("/doc/Docs/a.doc"), "a");
        writeBytes(d + QStringLiteral("/txt/b.txt"), "bb");
        writeBytes(d + QStringLiteral("/doc/Docs/c.doc"), "ccc");
        writeBytes(d + QStringLiteral("/Cvviewer.exe"), "program");
        c.make(d);
        forgetLastStart();
        startViewer(d);
        ASSERT_TRUE(startupLoaded());
        check();
        EXPECT_EQ(rows("List6"), c.problems);
        EXPECT_EQ(label("Label16"), QString::number(c.problems.size())); // Errors Found
        EXPECT_EQ(viewerWindow()->statusText(), QString::fromUtf8(c.verdict));
        button("Command4")->click(); // the check view's Exit
        EXPECT_EQ(disctools::exitStatus(), c.status);
    }
}
