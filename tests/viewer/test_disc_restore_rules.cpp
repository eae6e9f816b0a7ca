// The rules of getting files back from a disc, without a window: where a
// record's file lies, where it may go, the name it gets when its own is
// taken, what the disc's logs say and the check's verdict.
#include "platform/Drives.h"
#include "viewer/DiscRestore.h"
#include "viewer/DiscLists.h"
#include "viewer/DiscVerify.h"
#include "viewer/ViewerModels.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include "support/QtPrint.h"

using namespace viewer;

namespace {
void touch(const QString& path, const QByteArray& bytes = QByteArray())
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

TEST(DiscRestoreRules, ATakenNameGetsTheNextNumberWithOrWithoutItsExtension)
{
    struct Case {
        const char* name;
        const char* suffix;
        int k;
        const char* numbered;
    };
    const Case cases[] = {
        {"report.doc", "doc", 2, "report(2).doc"},
        {"REPORT.DOC", "doc", 3, "REPORT(3).DOC"}, // the name keeps its own spelling
        {"archive.tar.gz", "gz", 1, "archive.tar(1).gz"},
        {"Makefile", "", 1, "Makefile(1)"},
        {"README", "txt", 4, "README(4)"}, // a list whose extension the name does not end with
        {".doc", "doc", 1, ".doc(1)"},     // no name before the extension
        // U+0130 lower-cases to two characters: the number still goes
        // before the extension's own characters.
        {"\u0130stanbul.TXT", "txt", 1, "\u0130stanbul(1).TXT"},
        {"photo.\u0130MG", "\u0130mg", 2, "photo(2).\u0130MG"},
        {"photo.\u0130MG", "img", 1, "photo.\u0130MG(1)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(restore::numberedName(QString::fromUtf8(c.name), QString::fromUtf8(c.suffix), c.k),
                  QString::fromUtf8(c.numbered))
            << c.name;
}

TEST(DiscRestoreRules, TheFirstFreeNameSkipsFilesLinksAndNamesBeingWritten)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    touch(d + QStringLiteral("/a.txt"));
    touch(d + QStringLiteral("/a(1).txt"));
    ASSERT_TRUE(QFile::link(d + QStringLiteral("/nowhere"), d + QStringLiteral("/a(2).txt"))); // dangling
    restore::Destination r = restore::freeDestination(d, QStringLiteral("a.txt"), QStringLiteral("txt"),
                                                      {d + QStringLiteral("/a(3).txt")});
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.name, QStringLiteral("a(4).txt"));
    EXPECT_EQ(r.number, 4);
    r = restore::freeDestination(d, QStringLiteral("b"), QString());
    EXPECT_EQ(r.name, QStringLiteral("b"));
    EXPECT_EQ(r.number, 0);
    touch(d + QStringLiteral("/b"));
    EXPECT_EQ(restore::freeDestination(d, QStringLiteral("b"), QString()).name, QStringLiteral("b(1)"));
}

TEST(DiscRestoreRules, ARunNumbersANameOnFromTheLastNumberItGaveAndStillStepsOverAFileThere)
{
    QTemporaryDir dir;
    const QString d = dir.path(), other = dir.path() + QStringLiteral("/other");
    touch(d + QStringLiteral("/a.txt"));
    touch(d + QStringLiteral("/a(3).txt")); // a clash further on
    touch(other + QStringLiteral("/a.txt"));
    restore::NameNumbers names;
    // Each name the run uses is written under it (as the restore does).
    auto use = [&](const QString& folder, const QString& name) {
        const restore::Destination dest = names.next(folder, name, QStringLiteral("txt"));
        EXPECT_TRUE(dest.found);
        if (dest.found) {
            names.given(folder, name, dest);
            touch(dest.path);
        }
        return dest.name;
    };
    EXPECT_EQ(use(d, QStringLiteral("a.txt")), QStringLiteral("a(1).txt"));
    EXPECT_EQ(use(d, QStringLiteral("a.txt")), QStringLiteral("a(2).txt"));
    EXPECT_EQ(use(d, QStringLiteral("a.txt")), QStringLiteral("a(4).txt")); // a(3).txt was there already
    // A number given is never looked at again, even when its file went
    // meanwhile: the run goes on from the last one it gave.
    QFile::remove(d + QStringLiteral("/a(1).txt"));
    QFile::remove(d + QStringLiteral("/a(2).txt"));
    EXPECT_EQ(restore::freeDestination(d, QStringLiteral("a.txt"), QStringLiteral("txt")).name, QStringLiteral("a(1).txt"));
    touch(d + QStringLiteral("/a(5).txt")); // a file that came meanwhile
    EXPECT_EQ(names.next(d, QStringLiteral("a.txt"), QStringLiteral("txt")).name, QStringLiteral("a(6).txt"));
    // A destination the run did not use is offered again.
    EXPECT_EQ(names.next(d, QStringLiteral("a.txt"), QStringLiteral("txt")).name, QStringLiteral("a(6).txt"));
    // A free name is the file's own; once given, the next file of that name
    // is numbered. Each folder and name keeps its own numbers.
    EXPECT_EQ(use(d, QStringLiteral("b.txt")), QStringLiteral("b.txt"));
    EXPECT_EQ(use(d, QStringLiteral("b.txt")), QStringLiteral("b(1).txt"));
    EXPECT_EQ(use(other, QStringLiteral("a.txt")), QStringLiteral("a(1).txt"));
    EXPECT_EQ(use(other + QLatin1Char('/'), QStringLiteral("a.txt")), QStringLiteral("a(2).txt"));
    // The numbers end where freeDestination's end.
    restore::NameNumbers full;
    const QString e = dir.path() + QStringLiteral("/full");
    touch(e + QStringLiteral("/c.txt"));
    full.given(e, QStringLiteral("c.txt"), {true, e + QStringLiteral("/c(10000).txt"), QStringLiteral("c(10000).txt"),
                                            restore::kMaxNumberedNames});
    EXPECT_FALSE(full.next(e, QStringLiteral("c.txt"), QStringLiteral("txt")).found);
}

// A file deciphered from its enciphered copy takes the copy's time when the
// copy could be dated on the day the list gives the file, in any time zone
// (the encryption pass gives each copy its file's times); a copy dated on
// another day was burnt as it was made by an older pass, and the file takes
// the start of its listed day here. Without a listed day, the copy's time.
TEST(DiscRestoreRules, ADecipheredFileTakesItsCopysTimeWhenItCanBeOnTheListedDayElseThatDaysStart)
{
    const QDate day(2021, 3, 14);
    const qint64 dayUtc = QDateTime(day, QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    const qint64 dayHere = day.startOfDay().toSecsSinceEpoch();
    const struct {
        const char* what;
        qint64 copy;
        const char* listed;
        qint64 expected; // -1: the copy's own
    } cases[] = {
        {"on the day in UTC", dayUtc + 10 * 3600, "14/03/2021", -1},
        {"on the day fourteen hours east", dayUtc - 14 * 3600, "14/03/2021", -1},
        {"on the day twelve hours west", dayUtc + 24 * 3600 + 12 * 3600 - 1, "14/3/2021", -1},
        {"the day before everywhere", dayUtc - 14 * 3600 - 1, "14/03/2021", dayHere},
        {"the day after everywhere", dayUtc + 24 * 3600 + 12 * 3600, "14/03/2021", dayHere},
        {"enciphered years later", dayUtc + 3 * 365 * 86400, "14/03/2021", dayHere},
        {"no day listed", dayUtc + 3 * 365 * 86400, "", -1},
        {"no date listed", dayUtc + 3 * 365 * 86400, "31/02/2021", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const timespec copy{time_t(c.copy), 250000000};
        const timespec got = restore::decipheredFileTime(copy, QString::fromLatin1(c.listed));
        if (c.expected < 0) {
            EXPECT_EQ(got.tv_sec, copy.tv_sec);
            EXPECT_EQ(got.tv_nsec, copy.tv_nsec);
        } else {
            EXPECT_EQ(got.tv_sec, time_t(c.expected));
            EXPECT_EQ(got.tv_nsec, 0);
        }
    }
}

TEST(DiscRestoreRules, NoPathBuiltFromAListLeavesItsFolder)
{
    // Where a record's file lies below the session folder.
    struct Place {
        const char* folder;
        const char* suffix;
        const char* name;
        const char* rel; // empty: none
    };
    const Place places[] = {
        {"C:\\Docs\\Work\\", "doc", "a.doc", "doc/Docs/Work/a.doc"},
        {"C:\\", "pdf", "c.pdf", "pdf/c.pdf"},
        {"C:\\..\\etc\\", "txt", "a.txt", ""},
        {"C:\\Docs\\", "txt", "..", ""},
        {"C:\\Docs\\", "txt", "a/../../b.txt", ""},
        {"C:\\Docs\\", "../txt", "a.txt", ""},
        {"C:\\Docs\\", "", "Makefile", ""}, // the writer files nothing without an extension
        {"/etc/", "txt", "passwd", ""},
        {"C:Docs\\", "txt", "a.txt", ""},
    };
    for (const Place& p : places)
        EXPECT_EQ(restore::discRelativePath(QString::fromUtf8(p.folder), QString::fromUtf8(p.suffix),
                                            QString::fromUtf8(p.name), false),
                  QString::fromUtf8(p.rel))
            << p.folder << " " << p.name;
    EXPECT_EQ(restore::discRelativePath(QStringLiteral("C:\\Docs\\"), QStringLiteral("doc"), QStringLiteral("a.doc"), true),
              QStringLiteral("doc/Docs/a.doc.dec"));

    // Where its original folder is on this machine.
    const platform::DriveMap map = platform::DriveMap::parse(QStringLiteral("C:=/home/ann;E:=/mnt/usb"));
    EXPECT_EQ(restore::originalFolder(map, QStringLiteral("C:\\Docs\\")), QStringLiteral("/home/ann/Docs"));
    EXPECT_EQ(restore::originalFolder(map, QStringLiteral("e:\\")), QStringLiteral("/mnt/usb"));
    EXPECT_EQ(restore::originalFolder(map, QStringLiteral("D:\\Docs\\")), QString()); // not mapped
    EXPECT_EQ(restore::originalFolder(map, QStringLiteral("C:\\..\\bob\\")), QString());
    EXPECT_EQ(restore::originalFolder(map.withDrive(QStringLiteral("d"), QStringLiteral("/srv/d/")),
                                      QStringLiteral("D:\\Docs\\")),
              QStringLiteral("/srv/d/Docs"));
    // A letter already mapped keeps its folder.
    EXPECT_EQ(restore::originalFolder(map.withDrive(QStringLiteral("C:"), QStringLiteral("/tmp")),
                                      QStringLiteral("C:\\")),
              QStringLiteral("/home/ann"));

    EXPECT_TRUE(restore::insideFolder(QStringLiteral("/a/b/c"), QStringLiteral("/a/b")));
    EXPECT_TRUE(restore::insideFolder(QStringLiteral("/a/b"), QStringLiteral("/a/b/")));
    EXPECT_FALSE(restore::insideFolder(QStringLiteral("/a/bc"), QStringLiteral("/a/b")));
    EXPECT_FALSE(restore::insideFolder(QStringLiteral("/a/b/../../etc"), QStringLiteral("/a/b")));
}

// The records that name one place (the same folder and name, the same
// folder of another drive) are told apart; letter case, another folder or
// another extension is another place, and a record naming no place names
// none twice. Where the disc's error list names every record of a place but
// one, that one has it and the others are refused as the error list says;
// where there is no error list, or one file of the place is listed twice,
// the disc's lists cannot say whose file the place holds, and every record
// of it is refused. Found for the records asked, from the records by name as
// the viewer orders them, each is held against the whole list.
TEST(DiscRestoreRules, TheRecordsOfAPlaceAreToldApartOnlyWhereTheDiscsListsAccountForEveryOne)
{
    using placerule::Doubt;
    using placerule::Fate;
    const struct {
        const char* line;
        Fate none;    // with no error list
        Fate written; // with the error list the writer wrote
        Doubt doubt;  // why an Unknown, where both say so
    } records[] = {
        {R"("a.doc","5","C:\Docs\","doc","01/02/2024")", Fate::Unknown, Fate::Unknown, Doubt::ListedTwice},
        {R"("b.txt","5","C:\Docs\","txt","01/02/2024")", Fate::Unknown, Fate::Owner, Doubt::None},
        {R"("a.doc","5","D:\Docs\","doc","01/02/2024")", Fate::Unknown, Fate::Unknown, Doubt::ListedTwice}, // no drive on the disc
        {R"("A.doc","5","C:\Docs\","doc","01/02/2024")", Fate::Owner, Fate::Owner, Doubt::None},
        {R"("a.doc","5","C:\Docs\Sub\","doc","01/02/2024")", Fate::Owner, Fate::Owner, Doubt::None},
        {R"("a.doc","5","C:\Docs\","txt","01/02/2024")", Fate::Owner, Fate::Owner, Doubt::None},
        {R"("a.doc","5","C:\Docs\","doc")", Fate::Owner, Fate::Owner, Doubt::None}, // damaged: names nothing
        {R"("a.doc","5","C:\Docs\","doc","01/02/2024")", Fate::Unknown, Fate::Unknown, Doubt::ListedTwice},
        {R"("Makefile","5","C:\Src\","","01/02/2024")", Fate::Owner, Fate::Owner, Doubt::None}, // no extension: no place
        {R"("Makefile","5","C:\Src\","","01/02/2024")", Fate::Owner, Fate::Owner, Doubt::None},
        {R"("b.txt","7","E:\Docs\","txt","01/02/2024")", Fate::Unknown, Fate::PlaceTaken, Doubt::None}, // whatever its size
        {R"("c.pdf","5","C:\","pdf","01/02/2024")", Fate::Owner, Fate::Owner, Doubt::None},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Fullbackuplist1.csv"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (const auto& r : records)
            f.write(QByteArray(r.line) + "\r\n");
        // Other files after them, so that a few records asked are looked
        // for by name and all of them by a walk of every name.
        for (int i = 0; i < 500; ++i)
            f.write(QStringLiteral("\"other %1.txt\",\"5\",\"C:\\Docs\\\",\"txt\",\"01/02/2024\"\r\n").arg(i).toUtf8());
    }
    ListStore list;
    ASSERT_TRUE(list.load(path, ListStore::Layout::DiscList).opened);
    ASSERT_EQ(list.count(), int(std::size(records)) + 500);
    ASSERT_TRUE(list.damaged(6));

    const std::vector<quint32> byName = restore::recordsByName(list);
    std::vector<quint32> every(byName.size());
    for (size_t i = 0; i < every.size(); ++i)
        every[i] = quint32(every.size() - 1 - i);
    // The error list the writer wrote: the later records of each place
    // refused.
    placerule::ErrorListNames written;
    for (const char* folder : {"D:\\Docs\\", "C:\\Docs\\"})
        written.add(placerule::kPlaceTakenText, QStringLiteral("a.doc"), QString::fromLatin1(folder));
    written.add(placerule::kPlaceTakenText, QStringLiteral("b.txt"), QStringLiteral("E:\\Docs\\"));
    for (const bool withList : {false, true}) {
        SCOPED_TRACE(withList ? "the writer's error list" : "no error list");
        const placerule::ErrorListNames none;
        const placerule::ErrorListNames& said = withList ? written : none;
        std::vector<quint32> expected;
        for (size_t i = 0; i < std::size(records); ++i) {
            if ((withList ? records[i].written : records[i].none) != Fate::Owner)
                expected.push_back(quint32(i));
        }
        auto refusedOf = [&](const std::vector<quint32>& asked) {
            std::vector<quint32> out;
            for (const restore::Refused& r : restore::recordsNotAtTheirPlace(list, byName, said, asked)) {
                const auto& t = records[r.record];
                EXPECT_EQ(r.fate, withList ? t.written : t.none) << r.record;
                if (r.fate == Fate::Unknown) {
                    EXPECT_EQ(r.doubt, t.doubt == Doubt::None ? Doubt::NoErrorList : t.doubt) << r.record;
                }
                out.push_back(r.record);
            }
            return out;
        };
        EXPECT_EQ(refusedOf(every), expected);
        // Asked of some records, each is held against the whole list.
        auto keep = [&expected](std::vector<quint32> asked) {
            std::sort(asked.begin(), asked.end());
            asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
            std::erase_if(asked, [&](quint32 r) { return !std::binary_search(expected.begin(), expected.end(), r); });
            return asked;
        };
        for (const std::vector<quint32>& asked : std::vector<std::vector<quint32>>{
                 {7}, {2, 0}, {0, 3, 4, 5}, {10, 10, 1}, {6, 9}, {}})
            EXPECT_EQ(refusedOf(asked), keep(asked)) << asked.size();
        std::vector<quint32> allBut7;
        for (quint32 r = 0; r < quint32(list.count()); ++r)
            if (r != 7)
                allBut7.push_back(r);
        EXPECT_EQ(refusedOf(allBut7), keep(allBut7));
    }

    EXPECT_EQ(restore::relativePath(restore::placeOf(list, 2), true), QStringLiteral("doc/Docs/a.doc.dec"));
    EXPECT_EQ(restore::relativePath(restore::placeOf(list, 11), false), QStringLiteral("pdf/c.pdf"));
    EXPECT_TRUE(restore::placeOf(list, 6).isNull()); // damaged
    EXPECT_TRUE(restore::placeOf(list, 8).isNull()); // no extension
}

// A disc an older version wrote: a file whose folder it could not make it
// put into the Errors folder and into the deepest folder it made as well
// (the copy list names it "File Copied" too), over another record's file of
// that name there; a file it could not put at its place went into the
// Errors folder over a user's own file of the same place. The error list
// names such a file as put into an Errors folder: the place it may have
// taken is given to nobody, where the copy list says the second copy was
// made or cannot be read. A disc of this version, whose copy list does not
// name the file, reads as its lists say.
TEST(DiscRestoreRules, APlaceAnOlderVersionMayHaveFilledTwiceIsGivenToNobody)
{
    const QByteArray list = "\"x.txt\",\"1\",\"C:\\A\\\",\"txt\",\"01/02/2024\"\r\n"
                            "\"y.txt\",\"1\",\"C:\\A\\\",\"txt\",\"01/02/2024\"\r\n"
                            "\"y.txt\",\"1\",\"D:\\A\\x.txt\\\",\"txt\",\"01/02/2024\"\r\n"
                            "\"x.txt\",\"1\",\"C:\\Errors\\\",\"txt\",\"01/02/2024\"\r\n"
                            "\"x.txt\",\"1\",\"D:\\B\\\",\"txt\",\"01/02/2024\"\r\n"
                            "\"z.txt\",\"1\",\"C:\\B\\x.txt\\\",\"txt\",\"01/02/2024\"\r\n";
    const QByteArray errors = "\"File Copied to Error Dirtxt\\Errors\",\"y.txt\",\"D:\\A\\x.txt\\\"\r\n"
                              "\"File Copied txt\\Errors\",\"x.txt\",\"D:\\B\\\"\r\n";
    const QByteArray copied = "\"File Copied\",\"x.txt\",\"C:\\A\\\"\r\n"
                              "\"File Copied\",\"y.txt\",\"C:\\A\\\"\r\n"
                              "\"File Copied\",\"x.txt\",\"C:\\Errors\\\"\r\n"
                              "\"File Copied\",\"z.txt\",\"C:\\B\\x.txt\\\"\r\n";
    const QByteArray deepest = "\"File Copied\",\"y.txt\",\"D:\\A\\x.txt\\\"\r\n";
    using placerule::Doubt;
    using placerule::Fate;
    const struct {
        const char* what;
        QByteArray copyList; // null: the session has none
        bool cYRefused;      // C:\A\y.txt's place may hold D:'s second copy
    } cases[] = {
        {"the copy list names the second copy", copied + deepest, true},
        {"no copy list", QByteArray(), true},
        {"a copy list cut inside its second record", (copied + deepest).left(45), true},
        {"the copy list names no second copy", copied, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString session = dir.path() + QStringLiteral("/session");
        touch(session + QStringLiteral("/Fullbackuplist1.csv"), list);
        touch(session + QStringLiteral("/errorlist1.csv"), errors);
        if (!c.copyList.isNull())
            touch(session + QStringLiteral("/CDlist.csv"), c.copyList);
        ListStore store;
        ASSERT_TRUE(store.load(session + QStringLiteral("/Fullbackuplist1.csv"), ListStore::Layout::DiscList).opened);
        const std::vector<quint32> byName = restore::recordsByName(store);
        const std::vector<restore::Refused> refused =
            restore::recordsNotAtTheirPlace(store, byName, verify::errorListNames(session), byName);
        std::vector<std::pair<quint32, Fate>> got;
        for (const restore::Refused& r : refused) {
            got.emplace_back(r.record, r.fate);
            if (r.fate == Fate::Unknown) {
                EXPECT_EQ(r.doubt, Doubt::AnotherCopy) << r.record;
            }
        }
        // D:'s files are not at their places; C:\Errors\x.txt's place holds
        // the Errors copy of D:\B\x.txt as well.
        std::vector<std::pair<quint32, Fate>> expected;
        if (c.cYRefused)
            expected.emplace_back(1, Fate::Unknown);
        expected.emplace_back(2, Fate::NotCopied);
        expected.emplace_back(3, Fate::Unknown);
        expected.emplace_back(4, Fate::NotCopied);
        EXPECT_EQ(got, expected);
    }
}

// The restore job reads the session's error list: of C:\Docs\same.txt and
// D:\Docs\same.txt, which have one place on the disc, the one whose file
// lies there comes back, the other fails and says why, whichever of the two
// the writer could copy and whether both are asked or one.
TEST(DiscRestoreRules, TheRestoreGivesAPlacesFileOnlyToTheRecordWhoseFileItIs)
{
    const QString c = QStringLiteral("C:\\Docs\\"), d = QStringLiteral("D:\\Docs\\");
    const QByteArray cBytes("the file of drive C:"), dBytes("the file of drive D:");
    const struct {
        const char* what;
        QByteArray errorList; // the session's
        bool cAtPlace;
    } cases[] = {
        {"the first copied, the second refused",
         "\"Could Not Copy, ITS PLACE ON THE DISC IS TAKEN\",\"same.txt\",\"D:\\Docs\\\"\r\n", true},
        {"the first in use, the second copied", "\"Could Not Copy, FILE IN USE\",\"same.txt\",\"C:\\Docs\\\"\r\n",
         false},
    };
    int n = 0;
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        QTemporaryDir dir;
        const QString session = dir.path() + QStringLiteral("/session");
        touch(session + QStringLiteral("/Fullbackuplist1.csv"),
              QByteArray("\"same.txt\",\"20\",\"C:\\Docs\\\",\"txt\",\"01/02/2024\"\r\n"
                         "\"same.txt\",\"20\",\"D:\\Docs\\\",\"txt\",\"01/02/2024\"\r\n"));
        touch(session + QStringLiteral("/errorlist1.csv"), t.errorList);
        const QString place = restore::discPath(session, c, QStringLiteral("txt"), QStringLiteral("same.txt"), false);
        touch(place, t.cAtPlace ? cBytes : dBytes);
        ListStore list;
        ASSERT_TRUE(list.load(session + QStringLiteral("/Fullbackuplist1.csv"), ListStore::Layout::DiscList).opened);
        const std::vector<quint32> byName{0, 1};
        for (const std::vector<int>& asked : {std::vector<int>{0, 1}, std::vector<int>{0}, std::vector<int>{1}}) {
            SCOPED_TRACE(asked.size());
            const QString target = dir.path() + QStringLiteral("/target%1").arg(++n);
            ASSERT_TRUE(QDir().mkpath(target));
            std::vector<restore::Item> items;
            for (int record : asked) {
                restore::Item item;
                item.source = place;
                item.targetFolder = target + QLatin1Char('/') + QString(record == 0 ? c : d).left(1);
                ASSERT_TRUE(QDir().mkpath(item.targetFolder));
                item.name = QStringLiteral("same.txt");
                item.suffix = QStringLiteral("txt");
                item.listedSize = 20;
                item.record = record;
                items.push_back(item);
            }
            restore::RestoreJob job(std::move(items), session, QByteArray());
            job.setList(&list, &byName);
            std::vector<restore::Result> results;
            QObject::connect(&job, &restore::RestoreJob::reported, [&results](const restore::Report& report) {
                for (const restore::Report::End& e : report.ended)
                    results.push_back(e.result);
            });
            job.start();
            ASSERT_TRUE(QTest::qWaitFor([&job] { return job.hasFinished(); }, 30000));
            ASSERT_EQ(results.size(), asked.size());
            for (size_t i = 0; i < asked.size(); ++i) {
                const bool itsFile = (asked[i] == 0) == t.cAtPlace;
                const QString restored = target + QLatin1Char('/') + QString(asked[i] == 0 ? c : d).left(1)
                                         + QStringLiteral("/same.txt");
                if (itsFile) {
                    EXPECT_EQ(results[i].outcome, restore::Outcome::Restored) << qPrintable(results[i].error);
                    QFile f(restored);
                    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
                    EXPECT_EQ(f.readAll(), t.cAtPlace ? cBytes : dBytes);
                } else {
                    EXPECT_EQ(results[i].outcome, restore::Outcome::Failed);
                    EXPECT_EQ(results[i].error, t.cAtPlace ? restore::placeTakenText(place) : restore::notCopiedText(place));
                    EXPECT_FALSE(QFileInfo::exists(restored));
                }
            }
        }
    }
}

TEST(DiscRestoreRules, ManyFilesOfOneNameEachGetTheirOwnNameInRowOrderAcrossBatches)
{
    // More files of one name than three flush batches hold, into one folder:
    // while a batch is still being flushed, the next batch's files are
    // copied, and the names of the batch being flushed must stay taken. A
    // row whose file does not match its list goes out between the others.
    QTemporaryDir dir;
    const QString session = dir.path() + QStringLiteral("/session");
    const QString target = dir.path() + QStringLiteral("/target");
    ASSERT_TRUE(QDir().mkpath(target));
    const QByteArray bytes("the same file, many times\n");
    const QString source = restore::discPath(session, QStringLiteral("C:\\Docs\\"), QStringLiteral("txt"),
                                             QStringLiteral("same.txt"), false);
    touch(source, bytes);
    constexpr int kRows = 3 * 256 + 40;
    auto mismatched = [](int row) { return row % 97 == 50; };
    std::vector<restore::Item> items;
    for (int row = 0; row < kRows; ++row) {
        restore::Item item;
        item.source = source;
        item.targetFolder = target;
        item.name = QStringLiteral("same.txt");
        item.suffix = QStringLiteral("txt");
        item.listedSize = mismatched(row) ? bytes.size() + 1 : bytes.size();
        items.push_back(item);
    }
    restore::RestoreJob job(std::move(items), session, QByteArray());
    std::vector<std::pair<int, restore::Result>> rows;
    QObject::connect(&job, &restore::RestoreJob::reported, [&rows](const restore::Report& report) {
        for (const restore::Report::End& e : report.ended)
            rows.emplace_back(e.row, e.result);
    });
    job.start();
    ASSERT_TRUE(QTest::qWaitFor([&job] { return job.hasFinished(); }, 120000));
    EXPECT_TRUE(job.succeeded()) << qPrintable(job.errorString());

    ASSERT_EQ(rows.size(), size_t(kRows));
    int restored = 0;
    for (int row = 0; row < kRows; ++row) {
        const auto& [gotRow, r] = rows[size_t(row)];
        ASSERT_EQ(gotRow, row);
        if (mismatched(row)) {
            EXPECT_EQ(r.outcome, restore::Outcome::Failed) << row;
            continue;
        }
        ASSERT_EQ(r.outcome, restore::Outcome::Restored) << row << " " << qPrintable(r.error);
        EXPECT_EQ(r.number, restored) << row;
        EXPECT_EQ(r.name, restored == 0 ? QStringLiteral("same.txt")
                                        : restore::numberedName(QStringLiteral("same.txt"), QStringLiteral("txt"), restored));
        ++restored;
    }
    // Every restored file under its own name, whole, and nothing else.
    int files = 0;
    for (QDirIterator it(target, QDir::Files | QDir::Hidden); it.hasNext(); ++files) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), bytes) << qPrintable(f.fileName());
    }
    EXPECT_EQ(files, restored);
}

TEST(DiscVerifyRules, TheVerdictSaysACleanDiscIsCleanAndWhetherTheLogsAccountForEveryProblem)
{
    struct Case {
        qint64 problems, accounted;
        const char* verdict;
    };
    const Case cases[] = {
        {0, 0, "File Check Completed, every file on the Disk verified"},
        {1, 1, "File Check Completed"},
        {3, 3, "File Check Completed"},
        {2, 1, "File Check Completed, Disk logs are incorrect"},
        {2, 0, "File Check Completed, Disk logs are incorrect"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(verify::verdict(c.problems, c.accounted), QString::fromUtf8(c.verdict)) << c.problems << "/" << c.accounted;
}

TEST(DiscVerifyRules, AProblemIsAccountedForOnlyByARecordThatNamesItsFile)
{
    QTemporaryDir dir;
    const QString s = dir.path() + QLatin1Char('/');
    touch(s + QStringLiteral("Fullbackuplist1.csv"),
          "\"a.doc\",\"1\",\"C:\\Docs\\\",\"doc\",\"01/02/2024\"\r\n"
          "\"b.doc\",\"1\",\"C:\\Docs\\\",\"doc\",\"01/02/2024\"\r\n"
          "\"a.doc\",\"1\",\"C:\\Old\\\",\"doc\",\"01/02/2024\"\r\n"
          "\"cut.doc\",\"1\"\r\n");
    ListStore list;
    ASSERT_TRUE(list.load(s + QStringLiteral("Fullbackuplist1.csv"), ListStore::Layout::DiscList).opened);
    ASSERT_EQ(list.count(), 4);
    ASSERT_TRUE(list.damaged(3));
    auto record = [](const char* name, const char* folder) {
        return verify::ErrorListRecord{QStringLiteral("Could Not Copy"), QString::fromUtf8(name), QString::fromUtf8(folder)};
    };
    using P = verify::Problem;
    const std::vector<verify::Check> all = {{0, P::Missing}, {1, P::SizeIncorrect}, {2, P::LeadsOffDisc}};
    struct Case {
        const char* what;
        std::vector<verify::Check> problems;
        std::vector<verify::ErrorListRecord> records;
        qint64 accounted;
    };
    const Case cases[] = {
        {"no records", all, {}, 0},
        {"as many records, other files", all,
         {record("c.doc", "C:\\Docs\\"), record("d.doc", "C:\\Docs\\"), record("", "")}, 0},
        {"each file named", all,
         {record("a.doc", "C:\\Docs\\"), record("b.doc", "C:\\Docs\\"), record("a.doc", "C:\\Old\\")}, 3},
        {"a name or folder in other letter case is another file", all,
         {record("A.DOC", "C:\\Docs\\"), record("a.doc", "c:\\docs\\"), record("B.doc", "C:\\Docs\\"),
          record("b.doc", "C:\\Docs\\")},
         1},
        {"one name in two folders is two files", all, {record("a.doc", "C:\\Docs\\")}, 1},
        {"folder and name run together otherwise", all, {record("Docs\\a.doc", "C:\\")}, 0},
        {"a problem counts once however many records name it", {{0, P::Missing}},
         {record("a.doc", "C:\\Docs\\"), record("a.doc", "C:\\Docs\\")}, 1},
        {"a damaged row names no file", {{3, P::Missing}}, {record("cut.doc", "")}, 0},
    };
    for (const Case& c : cases) {
        verify::ErrorListRecords records;
        records.rows = c.records;
        EXPECT_EQ(verify::accountedFor(list, c.problems, records), c.accounted) << c.what;
    }
}

TEST(DiscVerifyRules, TheErrorLogsMergeEachEncryptionFailureIntoTheRowOfItsFile)
{
    QTemporaryDir dir;
    const QString s = dir.path() + QLatin1Char('/');
    touch(s + QStringLiteral("elargelist.csv"), "\"Oversized File for Disk\",\"film.mkv\",\"900000000\",\"C:\\Films\\\"\r\n");
    touch(s + QStringLiteral("errorlist1.csv"),
          "\"Could Not Copy\",\"locked.doc\",\"C:\\Work\\\"\r\n\"Could Not Copy\",\"gone.txt\",\"\"\r\n");
    touch(s + QStringLiteral("ErrorEncrypt.csv"),
          "\"locked.doc\",\"10\",\"C:\\Work\\\",\"doc\",\"01/02/2024\",\"Failed to Encrypt\"\r\n"
          "\"Locked.doc\",\"12\",\"C:\\Other\\\",\"doc\",\"01/02/2024\",\"Failed to Encrypt\"\r\n");
    const QStringList files = QDir(s).entryList(QDir::Files);
    const verify::ErrorLogs logs = verify::readErrorLogs(s, files);
    ASSERT_TRUE(logs.ok);
    std::vector<QStringList> got;
    for (const verify::LogRow& r : logs.rows)
        got.push_back({r.error, r.name, r.folder});
    const std::vector<QStringList> want = {
        {QStringLiteral("Oversized File for Disk"), QStringLiteral("film.mkv"), QStringLiteral("C:\\Films\\")},
        {QStringLiteral("Failed Encrypt/Missing"), QStringLiteral("locked.doc"), QStringLiteral("C:\\Work\\")},
        {QStringLiteral("Could Not Copy"), QStringLiteral("gone.txt"), QString()},
        {QStringLiteral("Failed to Encrypt"), QStringLiteral("Locked.doc"), QStringLiteral("C:\\Other\\")},
    };
    EXPECT_EQ(got, want);
    const verify::ErrorListRecords records = verify::readErrorList(s, files);
    ASSERT_TRUE(records.ok);
    ASSERT_EQ(records.rows.size(), 2u);
    EXPECT_EQ(records.rows[0].file(), QStringLiteral("C:\\Work\\locked.doc"));

    // A record cut short is a list that failed to load.
    touch(s + QStringLiteral("errorlist1.csv"), "\"Could Not Copy\",\"locked.doc\"\r\n");
    EXPECT_FALSE(verify::readErrorLogs(s, files).ok);
    // So is a line longer than any a list holds (a quote never closed, a
    // file without line ends): it is never read whole into memory.
    for (const QByteArray& line : {"\"Could Not Copy\",\"" + QByteArray(8 << 20, 'n') + "\",\"C:\\\"\r\n",
                                   "\"Could Not Copy,\"locked.doc\",\"C:\\Work\\\"" + QByteArray(200000, ' ')}) {
        touch(s + QStringLiteral("errorlist1.csv"), line);
        EXPECT_FALSE(verify::readErrorLogs(s, files).ok);
        EXPECT_FALSE(verify::readErrorList(s, files).ok);
    }
}
