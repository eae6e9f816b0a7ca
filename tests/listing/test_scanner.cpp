#include "listing/FILELISTER.h"
#include "engine/DiscRoom.h"

#include "platform/Drives.h"
#include "shell/Form.h"
#include "shell/RunContext.h"
#include "support/Fixture.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

using namespace FILELISTER;

namespace {

struct Row {
    QString name, size, folder, date, created;
};

QVector<Row> rowsOf(const DriveList& l)
{
    QVector<Row> out;
    for (qint64 i = 0; i < l.count(); ++i)
        out.push_back({l.cellText(i, DriveList::File), l.cellText(i, DriveList::Size),
                       l.cellText(i, DriveList::DirectoryPath), l.cellText(i, DriveList::Date),
                       l.cellText(i, DriveList::Created)});
    return out;
}

QStringList fullPaths(const DriveList& l)
{
    QStringList out;
    for (qint64 i = 0; i < l.count(); ++i)
        out << l.folder(i) + l.name(i).toString();
    return out;
}

// Removes a tree by descriptors, so paths longer than PATH_MAX and names
// that are no UTF-8 go too (QDir cannot remove those).
void removeTreeAt(int parent, const char* name)
{
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) {
        ::unlinkat(parent, name, 0);
        return;
    }
    DIR* d = ::fdopendir(fd);
    std::vector<std::string> names;
    while (struct dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
            names.emplace_back(e->d_name);
    }
    for (const std::string& n : names)
        removeTreeAt(dirfd(d), n.c_str());
    ::closedir(d);
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

void setMtime(const QString& path, const QDateTime& t)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(t, QFileDevice::FileModificationTime));
}

} // namespace

class ScannerTest : public CorvaneTest {
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        setSetAsideHandler([this](const QString& p) { setAside << p; });
    }
    void TearDown() override
    {
        setSetAsideHandler(nullptr);
        CorvaneTest::TearDown();
    }
    bool scan(DriveList& l, const QString& root = QStringLiteral("C:\\"), const ListingTest& t = ListingTest(),
              Report* rep = nullptr)
    {
        return ListFiles(l, root, Options(), t, rep);
    }

    // Where the test runs as root (whom no mode binds), lets another user
    // reach home and these folders below it.
    void openToOthers(std::initializer_list<const char*> below) const
    {
        if (::geteuid() != 0)
            return;
        for (const char* f : below)
            WithoutRootFileRights::openUp(homeDir() + QLatin1String(f));
    }
    // What `scan` answers when it runs as a user the modes bind: in this
    // process, or where the test runs as root, in a child process run as
    // the user "nobody", who must reach the test's folders.
    static void asBoundUser(const std::function<QByteArray()>& scan, QByteArray& answer)
    {
        if (::geteuid() != 0) {
            answer = scan();
            return;
        }
        const QString cannot = unprivileged::whyNot(QDir::tempPath(), false);
        ASSERT_TRUE(cannot.isEmpty()) << cannot.toStdString();
        QString why;
        ASSERT_TRUE(unprivileged::run(scan, &answer, &why)) << why.toStdString();
    }
    QStringList setAside;
};

TEST_F(ScannerTest, ListsFilesInDriveFormAndCountsEveryEntry)
{
    makeFile(QStringLiteral("a.doc"), "12345");
    makeFile(QStringLiteral("Docs/Work/b.txt"), QByteArray(1000, 'x'));
    makeFile(QStringLiteral("Docs/empty.doc"));
    setMtime(homeDir() + QStringLiteral("/Docs/Work/b.txt"), QDateTime(QDate(2024, 3, 5), QTime(12, 0)));
    ctx().FilesSearched = 7; // the callers reset the counters, the scan only adds
    ctx().FilesFound = 2;
    DriveList l;
    Report rep;
    ASSERT_TRUE(scan(l, QStringLiteral("C:"), ListingTest(), &rep)); // the "\" is added
    QStringList paths = fullPaths(l);
    paths.sort();
    EXPECT_EQ(paths, (QStringList{QStringLiteral("C:\\Docs\\Work\\b.txt"), QStringLiteral("C:\\a.doc")}));
    // Entries: a.doc, Docs\, Work\, b.txt, empty.doc.
    EXPECT_EQ(rep.entriesStored, 5);
    EXPECT_EQ(ctx().FilesSearched, 7 + 5);
    EXPECT_EQ(ctx().FilesFound, 2 + 2);
    for (const Row& r : rowsOf(l)) {
        if (r.name == QLatin1String("b.txt")) {
            EXPECT_EQ(r.size, QStringLiteral("1000"));
            EXPECT_EQ(r.folder, QStringLiteral("C:\\Docs\\Work\\"));
            EXPECT_EQ(r.date, QStringLiteral("05/03/2024"));
            EXPECT_EQ(r.created, QString()); // full-backup rows leave it empty
        }
    }
    EXPECT_EQ(l.rowCount(), 2); // published to views
    EXPECT_EQ(l.headerData(5, Qt::Horizontal).toString(), QStringLiteral("Created"));
}

TEST_F(ScannerTest, EntriesCarryNamesPathsSizesAndAttributes)
{
    makeFile(QStringLiteral("Sub/x.doc"), "abc");
    QVector<FileEntry> entries;
    DriveList l;
    ASSERT_TRUE(ListFiles(l, QStringLiteral("C:\\"), Options(), ListingTest(), nullptr, &entries));
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].Name, QStringLiteral("Sub\\"));
    EXPECT_EQ(entries[0].Path, QStringLiteral("C:\\"));
    EXPECT_EQ(entries[0].FullPath, QStringLiteral("C:\\Sub\\"));
    EXPECT_EQ(entries[0].Size, 0);
    EXPECT_TRUE(entries[0].Attributes & Folder);
    EXPECT_EQ(entries[1].FullPath, QStringLiteral("C:\\Sub\\x.doc"));
    EXPECT_EQ(entries[1].Size, 3);
    EXPECT_FALSE(entries[1].Attributes & Folder);
}

TEST_F(ScannerTest, EmptyUnmappedOrMissingRootFailsWithoutRows)
{
    DriveList l;
    ctx().FilesSearched = 0;
    EXPECT_FALSE(scan(l)); // the home folder is empty
    EXPECT_FALSE(scan(l, QStringLiteral("Q:\\")));
    platform::DriveMap::setOverride(QStringLiteral("C:=%1;E:=%1/gone:removable").arg(homeDir()));
    EXPECT_FALSE(scan(l, QStringLiteral("E:\\")));
    EXPECT_EQ(l.count(), 0);
    EXPECT_EQ(ctx().FilesSearched, 0);
    // A root holding only an empty file stores an entry: success, no row.
    makeFile(QStringLiteral("zero.doc"));
    EXPECT_TRUE(scan(l));
    EXPECT_EQ(l.count(), 0);
    EXPECT_EQ(ctx().FilesSearched, 1);
}

// How each excluded text is matched: against folder names on the path, never
// against the file's own name.
TEST_F(ScannerTest, ExclusionsMatchFolderNamesNotTheFileName)
{
    qputenv("ALLUSERSPROFILE", (homeDir() + QStringLiteral("/Shared")).toUtf8());
    ctx().DataFolder = homeDir() + QStringLiteral("/.local/share/Corvane");
    struct Case {
        const char* path;
        bool listed;
    };
    const Case cases[] = {
        {"Recipes/cookies.doc", true},
        {"Cookies/a.doc", false},
        {"MyAppData.txt", true},
        {"AppData/Roaming/x.doc", false},
        {"Docs/APPDATA/x.doc", false},
        {"{Live}/a.doc", false},
        {"Docs/x{y}/a.doc", false},
        {"a{1}.doc", true},
        {"Temporary/a.doc", true},
        {"TEMP/a.doc", false},
        {"temp.doc", true},
        {"Docs/Local Settings/x.doc", false},
        {"$Recycle.Bin/x.doc", false},
        {"RECYCLER/x.doc", false},
        {"Temporary Internet Files/x.doc", false},
        {"Default User/x.doc", false},
        {"Common Files/x.doc", false},
        {"Application Data/x.doc", false},
        {"System Volume Restore/x.doc", false},
        {"Shared/a.doc", false},
        {"Shared/deep/b.doc", false},
        {"SharedX/a.doc", true},
        {".local/share/Corvane/bin/Fulllist.csv", false},
        {".local/share/other.doc", true},
    };
    for (const Case& c : cases)
        makeFile(QString::fromUtf8(c.path), "x");
    DriveList l;
    Report rep;
    ASSERT_TRUE(scan(l, QStringLiteral("C:\\"), ListingTest(), &rep));
    const QStringList paths = fullPaths(l);
    for (const Case& c : cases) {
        const QString p = QStringLiteral("C:\\") + QString::fromUtf8(c.path).replace(QLatin1Char('/'), QLatin1Char('\\'));
        EXPECT_EQ(paths.contains(p), c.listed) << c.path;
    }
    // Excluded folders are still entered: their files count as searched.
    EXPECT_GE(rep.entriesStored, qint64(std::size(cases)));
    qunsetenv("ALLUSERSPROFILE");
}

TEST_F(ScannerTest, UnsetAllUsersProfileExcludesNothing)
{
    qunsetenv("ALLUSERSPROFILE");
    makeFile(QStringLiteral("Shared/a.doc"), "x");
    DriveList l;
    ASSERT_TRUE(scan(l));
    EXPECT_EQ(fullPaths(l), QStringList{QStringLiteral("C:\\Shared\\a.doc")});
}

TEST_F(ScannerTest, SparseFilesAbove4GiBKeepTheirFullSize)
{
    const struct {
        const char* name;
        qint64 size;
    } files[] = {{"four.iso", 4294967296LL}, {"three.iso", 3000000000LL}, {"five.iso", 5000000000LL}};
    for (const auto& f : files) {
        const QString p = makeFile(QString::fromLatin1(f.name));
        ASSERT_EQ(::truncate(QFile::encodeName(p).constData(), f.size), 0);
    }
    DriveList l;
    ASSERT_TRUE(scan(l));
    ASSERT_EQ(l.count(), 3);
    for (const Row& r : rowsOf(l)) {
        for (const auto& f : files) {
            if (r.name == QLatin1String(f.name)) {
                EXPECT_EQ(r.size, QString::number(f.size));
            }
        }
    }
}

TEST_F(ScannerTest, NeverFollowsSymbolicLinksAndSurvivesLoops)
{
    makeFile(QStringLiteral("real/a.doc"), "x");
    const QByteArray home = QFile::encodeName(homeDir());
    ASSERT_EQ(::symlink(".", (home + "/real/loop").constData()), 0);
    ASSERT_EQ(::symlink("..", (home + "/real/up").constData()), 0);
    ASSERT_EQ(::symlink("a.doc", (home + "/real/link.doc").constData()), 0);
    ASSERT_EQ(::symlink("/etc", (home + "/etc-link").constData()), 0);
    DriveList l;
    Report rep;
    ASSERT_TRUE(scan(l, QStringLiteral("C:\\"), ListingTest(), &rep));
    EXPECT_EQ(fullPaths(l), QStringList{QStringLiteral("C:\\real\\a.doc")});
    EXPECT_EQ(rep.linksSkipped, 4);
}

TEST_F(ScannerTest, AnotherDrivesRootIsNotEntered)
{
    makeFile(QStringLiteral("a.doc"), "x");
    makeFile(QStringLiteral("mnt/photos/p.jpg"), "x");
    platform::DriveMap::setOverride(
        QStringLiteral("C:=%1:fixed;D:=%1/mnt/photos:removable").arg(homeDir()));
    DriveList l;
    Report rep;
    ASSERT_TRUE(scan(l, QStringLiteral("C:\\"), ListingTest(), &rep));
    EXPECT_EQ(fullPaths(l), QStringList{QStringLiteral("C:\\a.doc")});
    EXPECT_EQ(rep.drivesNotEntered, 1);
    DriveList d;
    ASSERT_TRUE(scan(d, QStringLiteral("D:\\")));
    EXPECT_EQ(fullPaths(d), QStringList{QStringLiteral("D:\\p.jpg")});
}

TEST_F(ScannerTest, CommasQuotesAndNonAsciiNamesAreListedAsTheyAre)
{
    const QStringList names = {QStringLiteral("a,b.doc"), QStringLiteral("say \"hi\".doc"),
                               QStringLiteral("Grüße, Ångström.doc"), QStringLiteral("日本語.txt")};
    for (const QString& n : names)
        makeFile(QStringLiteral("Ünï, \"q\"/") + n, "x");
    DriveList l;
    ASSERT_TRUE(scan(l));
    QStringList got;
    for (const Row& r : rowsOf(l)) {
        got << r.name;
        EXPECT_EQ(r.folder, QStringLiteral("C:\\Ünï, \"q\"\\"));
    }
    got.sort();
    QStringList want = names;
    want.sort();
    EXPECT_EQ(got, want);
    EXPECT_TRUE(setAside.isEmpty());
}

// Every name a list carries is listed as it is; one it cannot carry (a line
// break, a "\\" the drive form would take for a folder separator, bytes that
// are no UTF-8) is set aside: no row, a report, and a record in the list
// for the disc's error list with the name shown as people see it.
TEST_F(ScannerTest, NamesThatCannotStandInAListAreSetAside)
{
    const QStringList listed = {QStringLiteral("ok.doc"),          QStringLiteral("tab\there.doc"),
                                QStringLiteral("esc\x1b[0m.doc"),   QStringLiteral("\x01start.doc"),
                                QStringLiteral("del\x7f.doc"),      QStringLiteral("trailing blank.doc "),
                                QStringLiteral(" leading blank.doc"), QStringLiteral("-dash.doc"),
                                QStringLiteral("tab\tfolder/in.doc")};
    for (const QString& n : listed)
        makeFile(n, "x");
    makeFile(QStringLiteral("line\nbreak.doc"), "x");
    makeFile(QStringLiteral("carriage\rreturn.doc"), "x");
    makeFile(QStringLiteral("back\\slash.doc"), "x");
    makeFile(QStringLiteral("bad\nfolder/inner.doc"), "x");
    makeFile(QStringLiteral("empty\n.doc")); // 0 bytes: not listed anyway, no record
    // Bytes that are no UTF-8.
    const QByteArray raw = QFile::encodeName(homeDir()) + "/latin1-\xe9t\xe9.doc";
    const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);
    DriveList l;
    Report rep;
    ASSERT_TRUE(scan(l, QStringLiteral("C:\\"), ListingTest(), &rep));
    QStringList want;
    for (const QString& n : listed)
        want << QStringLiteral("C:\\") + QString(n).replace(QLatin1Char('/'), QLatin1Char('\\'));
    want.sort();
    QStringList got = fullPaths(l);
    got.sort();
    EXPECT_EQ(got, want);
    EXPECT_EQ(rep.setAside.size(), 5);
    EXPECT_EQ(setAside.size(), 5);
    EXPECT_TRUE(setAside.contains(QStringLiteral("C:\\line\nbreak.doc")));
    EXPECT_TRUE(setAside.contains(QStringLiteral("C:\\back\\slash.doc")));
    EXPECT_TRUE(setAside.contains(QStringLiteral("C:\\bad\nfolder\\")));
    QStringList kept;
    for (const DriveList::SetAsideName& a : l.setAsideNames())
        kept << a.folder + QLatin1Char('|') + a.shown + (a.isFolder ? QStringLiteral("|folder") : QString());
    kept.sort();
    EXPECT_EQ(kept, (QStringList{QStringLiteral("C:\\|back\\slash.doc"), QStringLiteral("C:\\|bad<LF>folder\\|folder"),
                                 QStringLiteral("C:\\|carriage<CR>return.doc"), QStringLiteral("C:\\|latin1-<E9>t<E9>.doc"),
                                 QStringLiteral("C:\\|line<LF>break.doc")}));
    ::unlink(raw.constData());
}

TEST_F(ScannerTest, SetAsideFilesGetAnEventLogRowByDefault)
{
    setSetAsideHandler(nullptr);
    ctx().BackupKindText = QStringLiteral("FullBackup Manual");
    makeFile(QStringLiteral("two\nlines.doc"), "x");
    DriveList l;
    EXPECT_TRUE(scan(l));
    bool found = false;
    for (const QStringList& row : logRows())
        found = found || row.join(QLatin1Char('|')).contains(QStringLiteral("C:\\two<LF>lines.doc"));
    EXPECT_TRUE(found);
}

TEST_F(ScannerTest, PathsTooLongToOpenArePassedOverAndCounted)
{
    makeFile(QStringLiteral("first.doc"), "x");
    // Build a chain of folders whose full path exceeds what opendir takes.
    int fd = ::open(QFile::encodeName(homeDir()).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    const std::string part(200, 'd');
    for (int i = 0; i < 25; ++i) {
        ASSERT_EQ(::mkdirat(fd, part.c_str(), 0755), 0);
        const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    const int f = ::openat(fd, "deep.doc", O_CREAT | O_WRONLY, 0644);
    ASSERT_EQ(::write(f, "x", 1), 1);
    ::close(f);
    ::close(fd);
    DriveList l;
    Report rep;
    ASSERT_TRUE(scan(l, QStringLiteral("C:\\"), ListingTest(), &rep));
    EXPECT_EQ(fullPaths(l), QStringList{QStringLiteral("C:\\first.doc")});
    EXPECT_GE(rep.unreadableFolders, 1);
    removeTreeAt(AT_FDCWD, QFile::encodeName(homeDir() + QLatin1Char('/') + QString::fromStdString(part)).constData());
}

TEST_F(ScannerTest, FoldersWithoutReadPermissionArePassedOverAndCounted)
{
    makeFile(QStringLiteral("open/a.doc"), "x");
    makeFile(QStringLiteral("locked/secret.doc"), "x");
    makeFile(QStringLiteral("z.doc"), "x");
    const QByteArray locked = QFile::encodeName(homeDir() + QStringLiteral("/locked"));
    ASSERT_EQ(::chmod(locked.constData(), 0), 0);
    // The scan must run as a user the permissions bind; root is not one.
    openToOthers({"/open"});
    QByteArray got;
    ASSERT_NO_FATAL_FAILURE(asBoundUser(
        [] {
            DriveList l;
            Report rep;
            const bool ok = ListFiles(l, QStringLiteral("C:\\"), Options(), ListingTest(), &rep);
            QStringList paths = fullPaths(l);
            paths.sort();
            // The folder is remembered with its reason, for the backup's error lists.
            QStringList unreadable;
            for (const DriveList::UnreadableFolder& u : l.unreadableFolders())
                unreadable << u.folder + QLatin1Char('=') + u.reason;
            return (QString::number(ok) + QLatin1Char('|') + QString::number(rep.unreadableFolders) + QLatin1Char('|')
                    + paths.join(QLatin1Char(';')) + QLatin1Char('|') + unreadable.join(QLatin1Char(';')))
                .toUtf8();
        },
        got));
    EXPECT_EQ(got, QByteArray("1|1|C:\\open\\a.doc;C:\\z.doc|C:\\locked\\=Permission denied"));
    ::chmod(locked.constData(), 0755);
}

// A folder of mode 644 may be listed but not searched: its entries' names
// are known, nothing else about them. Each scan, whatever its test, keeps
// its file as one it could not read (an excluded folder's file excepted), its
// subfolder as a folder it could not read; only what the scan never takes
// (a link, a pipe) is passed over.
TEST_F(ScannerTest, FilesOfAFolderThatCannotBeSearchedAreKeptAsUnreadable)
{
    makeFile(QStringLiteral("open/a.doc"), "x");
    makeFile(QStringLiteral("shut/s.doc"), "x");
    makeFile(QStringLiteral("shut/inner/t.doc"), "x");
    makeFile(QStringLiteral("Temp/shut/u.doc"), "x");
    const QString shut = homeDir() + QStringLiteral("/shut");
    ASSERT_EQ(::mkfifo(QFile::encodeName(shut + QStringLiteral("/pipe.doc")).constData(), 0644), 0);
    ASSERT_EQ(::symlink("s.doc", QFile::encodeName(shut + QStringLiteral("/link.doc")).constData()), 0);
    for (const QString& f : {shut, homeDir() + QStringLiteral("/Temp/shut")})
        ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 0644), 0);
    openToOthers({"/open", "/Temp"});
    struct Case {
        const char* what;
        ListingTest test;
    } cases[] = {
        {"full", ListingTest()},
        {"incremental", incrementalTest(QStringLiteral("01/01/2000"))},
        {"large file", tooLargeTest(700000000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The scan must run as a user the permissions bind; root is not one.
        QByteArray got;
        ASSERT_NO_FATAL_FAILURE(asBoundUser(
            [&c] {
                DriveList l;
                Report rep;
                ListFiles(l, QStringLiteral("C:\\"), Options(), c.test, &rep);
                QStringList out;
                for (const DriveList::UnreadableFile& u : l.unreadableFiles())
                    out << u.folder + u.name + QLatin1Char('=') + u.reason;
                for (const DriveList::UnreadableFolder& u : l.unreadableFolders())
                    out << u.folder + QLatin1Char('=') + u.reason;
                out << QString::number(rep.unreadableFiles) << QString::number(rep.linksSkipped);
                return out.join(QLatin1Char('|')).toUtf8();
            },
            got));
        EXPECT_EQ(got, QByteArray("C:\\shut\\s.doc=Permission denied|C:\\shut\\inner\\=Permission denied|1|1"));
    }
    for (const QString& f : {shut, homeDir() + QStringLiteral("/Temp/shut")})
        ::chmod(QFile::encodeName(f).constData(), 0755);
}

TEST(DateTest, CountsTheReferenceDayAsChanged)
{
    const PackedDate ref = listdate::pack(2024, 3, 5);
    struct Case {
        PackedDate created, modified, reference;
        bool passes;
    };
    const Case cases[] = {
        {listdate::pack(2024, 3, 1), listdate::pack(2024, 3, 5), ref, true},  // written on the day itself
        {listdate::pack(2024, 3, 1), listdate::pack(2024, 3, 4), ref, false}, // older
        {listdate::pack(2024, 3, 1), listdate::pack(2024, 3, 6), ref, true},
        {listdate::pack(2024, 3, 7), listdate::pack(2023, 1, 1), ref, true},  // copied in later
        {listdate::pack(2024, 3, 5), listdate::pack(2024, 3, 4), ref, true},
        {listdate::pack(2023, 12, 31), listdate::pack(2024, 2, 29), ref, false},
        {listdate::pack(2024, 3, 4), listdate::pack(2025, 1, 1), ref, true},
        {listdate::pack(1999, 1, 1), listdate::pack(1999, 1, 1), 0, true}, // no reference
    };
    // A file the scan dated so, as the list keeps it.
    DriveList rows;
    const quint32 folder = rows.addFolder(QStringLiteral("C:\\"));
    for (const Case& c : cases) {
        rows.append(u"f.doc", 1, folder, c.modified, c.created);
        const qint64 row = rows.count() - 1;
        EXPECT_EQ(incrementalTest(engine::ChangeReference::ofDay(c.reference))
                      .datePasses(rows.change(row), [&] { return engine::FileAsFound::ofRow(rows, row); }),
                  c.passes)
            << c.created << " " << c.modified << " " << c.reference;
    }
    // The reference text of a reset row or an empty one counts as earliest.
    EXPECT_EQ(incrementalTest(QStringLiteral("00/00/0000")).reference.day(), 0u);
    EXPECT_EQ(incrementalTest(QString()).reference.day(), 0u);
    EXPECT_EQ(incrementalTest(QStringLiteral("05/03/2024")).reference.day(), ref);
    EXPECT_EQ(incrementalTest(QStringLiteral("5/3/2024")).reference.day(), ref);
    EXPECT_EQ(incrementalTest(QStringLiteral("31/02/2024")).reference.day(), 0u);
}

TEST(SizeThreshold, ListsEveryFileThatCanBeTooLargeForAnEmptyDisc)
{
    // A file takes at most a block more than its size and largestOverhead()
    // beside it: whatever is not bigger than the room less both fits.
    const qint64 overhead = discplan::discroom::largestOverhead() + discplan::discroom::kBlock;
    struct Case {
        qint64 room;
        qint64 threshold;
    };
    const Case cases[] = {
        {699000000LL, 699000000LL - overhead},
        {4000000000LL + overhead, 4000000000LL - 1}, // the file limit: 4,000,000,000 bytes are listed
        {4570208000LL, 4000000000LL - 1},
        {overhead, 0},
        {0, 0}, // a disc without room: every file
    };
    for (const Case& c : cases) {
        const ListingTest t = tooLargeTest(c.room);
        EXPECT_EQ(t.kind, ListingTest::SizeThreshold);
        EXPECT_TRUE(t.thresholdValid);
        EXPECT_EQ(t.threshold, c.threshold) << c.room;
    }
    // Deep folders and long names never take more than that allowance.
    EXPECT_GT(overhead, 4096 / 2 * discplan::discroom::folderRoom(u"x"));
}

TEST_F(ScannerTest, LargeFileThresholdListsOnlyBiggerFiles)
{
    const qint64 room = 699692000LL;
    const qint64 threshold = tooLargeTest(room).threshold;
    const struct {
        QString name;
        qint64 size;
        bool listed;
    } files[] = {{QStringLiteral("at.iso"), threshold, false},
                 {QStringLiteral("above.iso"), threshold + 1, true},
                 {QStringLiteral("small.doc"), 10, false}};
    for (const auto& f : files)
        ASSERT_EQ(::truncate(QFile::encodeName(makeFile(f.name)).constData(), f.size), 0);
    DriveList l;
    ASSERT_TRUE(scan(l, QStringLiteral("C:\\"), tooLargeTest(room)));
    EXPECT_EQ(fullPaths(l), QStringList{QStringLiteral("C:\\above.iso")});
    // An invalid test lists nothing.
    DriveList none;
    ListingTest invalid;
    invalid.kind = ListingTest::SizeThreshold;
    EXPECT_TRUE(scan(none, QStringLiteral("C:\\"), invalid));
    EXPECT_EQ(none.count(), 0);
    // 4,000,000,000 bytes exactly reach the file limit of a DVD: listed, as
    // the other windows set such a file aside.
    DriveList dvd;
    ASSERT_EQ(::truncate(QFile::encodeName(makeFile(QStringLiteral("four.iso"))).constData(), 4000000000LL), 0);
    ASSERT_EQ(::truncate(QFile::encodeName(makeFile(QStringLiteral("under.iso"))).constData(), 3999999999LL), 0);
    ASSERT_TRUE(scan(dvd, QStringLiteral("C:\\"), tooLargeTest(4570208000LL)));
    EXPECT_EQ(fullPaths(dvd), QStringList{QStringLiteral("C:\\four.iso")});
}

TEST_F(ScannerTest, IncrementalScanUsesTheDateTestAndPlainDateTexts)
{
    const QString older = makeFile(QStringLiteral("old/older.doc"), "x");
    const QString future = makeFile(QStringLiteral("old/future.doc"), "x");
    const QDate today = QDate::currentDate();
    const QDate later = today.addDays(10);
    setMtime(older, QDateTime(QDate(2020, 3, 7), QTime(12, 0)));
    setMtime(future, QDateTime(later, QTime(12, 0)));
    // The reference in the future: only a file written on or after it passes.
    DriveList l;
    l.setDateStyle(DriveList::DateStyle::Plain);
    ASSERT_TRUE(scan(l, QStringLiteral("C:\\"), incrementalTest(later.toString(QStringLiteral("dd/MM/yyyy")))));
    ASSERT_EQ(fullPaths(l), QStringList{QStringLiteral("C:\\old\\future.doc")});
    EXPECT_EQ(l.cellText(0, DriveList::Date),
              QStringLiteral("%1/%2/%3").arg(later.day()).arg(later.month()).arg(later.year()));
    // Created today (birth or status-change time): passes a reference of today.
    DriveList t;
    t.setDateStyle(DriveList::DateStyle::Plain);
    ASSERT_TRUE(scan(t, QStringLiteral("C:\\"), incrementalTest(today.toString(QStringLiteral("dd/MM/yyyy")))));
    EXPECT_EQ(t.count(), 2);
    for (qint64 i = 0; i < t.count(); ++i) {
        if (t.name(i) == QLatin1String("older.doc")) {
            EXPECT_EQ(t.cellText(i, DriveList::Date), QStringLiteral("7/3/2020"));
            EXPECT_EQ(t.cellText(i, DriveList::Created),
                      QStringLiteral("%1/%2/%3").arg(today.day()).arg(today.month()).arg(today.year()));
        }
    }
    // A reset row's reference lets every file through.
    DriveList all;
    ASSERT_TRUE(scan(all, QStringLiteral("C:\\"), incrementalTest(QStringLiteral("00/00/0000"))));
    EXPECT_EQ(all.count(), 2);
}

TEST_F(ScannerTest, ThePreviewsEntryFillsItsWindowsList)
{
    makeFile(QStringLiteral("a.doc"), "x");
    // No such window loaded: the entry fails and lists nothing.
    EXPECT_FALSE(ListFilesConfigList(nullptr, QStringLiteral("C:\\"), QString(), 0, -1, true, false, false, false,
                                     false, false));
    // Loaded: its own list takes the drive's files.
    forms::registerForm(QStringLiteral("ConfigList"), [] {
        auto* f = new Form(QStringLiteral("ConfigList"));
        (new DriveList(true, f))->setObjectName(QStringLiteral("DRIVELIST"));
        return f;
    });
    Form* preview = forms::load(QStringLiteral("ConfigList"));
    ASSERT_TRUE(preview);
    EXPECT_TRUE(ListFilesConfigList(nullptr, QStringLiteral("C:\\"), QString(), 0, -1, true, false, false, false,
                                    false, false));
    ASSERT_EQ(driveListOf(QStringLiteral("ConfigList"))->count(), 1);
    EXPECT_EQ(driveListOf(QStringLiteral("ConfigList"))->name(0), QStringLiteral("a.doc"));
    forms::unload(QStringLiteral("ConfigList"));
    forms::unregisterForm(QStringLiteral("ConfigList"));
}
