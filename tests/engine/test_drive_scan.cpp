// The scan of a drive as every listing runs it: each folder entered from its
// parent's open folder, never through a link, and a folder whose place was
// taken by something else between the reading of its parent and its own
// entry named as a folder the scan could not read; the run's own folders
// left out in either form; every folder's entries read before any of its
// subfolders is entered.
#include "engine/DriveScan.h"

#include "platform/Drives.h"
#include "support/Fixture.h"
#include "support/ListedPaths.h"
#include "support/ZoneScope.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace drivescan;

namespace {

QStringList unreadable(const DriveList& l)
{
    QStringList out;
    for (const DriveList::UnreadableFolder& u : l.unreadableFolders())
        out << u.folder + QLatin1Char('=') + u.reason;
    return out;
}

// What takes the place of a folder once its parent has been read.
enum class Taken { Link, File, Pipe, Gone };

struct SwapCase {
    const char* name;
    Taken by;
    const char* reason; // what the scan names the folder with
};

class DriveScanTest : public CorvaneTest {};
class SwappedFolder : public CorvaneTest, public ::testing::WithParamInterface<SwapCase> {};

} // namespace

// The folder Docs\Swap is replaced once the scan has read Docs and before it
// enters Swap: by a link to a folder outside the drive, by a file, by a pipe,
// or by nothing. The scan enters none of them, lists nothing of what the
// link leads to, and names the folder with what stands there now; the rest
// of the tree is listed as ever.
TEST_P(SwappedFolder, IsNamedAndNeverEntered)
{
    const SwapCase& k = GetParam();
    makeFile(QStringLiteral("Docs/Swap/in.doc"), "inside");
    makeFile(QStringLiteral("Docs/kept/k.doc"), "kept");
    const QString outside = tmpPath(QStringLiteral("outside"));
    QDir().mkpath(outside);
    QFile secret(outside + QStringLiteral("/secret.doc"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("what the user never had");
    secret.close();

    const QByteArray swap = QFile::encodeName(homeDir() + QStringLiteral("/Docs/Swap"));
    bool swapped = false;
    Surroundings run;
    run.folderRead = [&](const QString& folder) {
        if (folder != QLatin1String("C:\\Docs\\"))
            return;
        swapped = true;
        ASSERT_EQ(::rename(swap.constData(), (swap + "-gone").constData()), 0);
        switch (k.by) {
        case Taken::Link:
            ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), swap.constData()), 0);
            break;
        case Taken::File: {
            const int fd = ::open(swap.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, "file", 4), 4);
            ::close(fd);
            break;
        }
        case Taken::Pipe:
            ASSERT_EQ(::mkfifo(swap.constData(), 0644), 0);
            break;
        case Taken::Gone:
            break;
        }
    };
    DriveList list;
    Report rep;
    ASSERT_TRUE(scanDrive(list, QStringLiteral("C:\\"), Options(), ListingTest(), run, &rep));
    ASSERT_TRUE(swapped);
    EXPECT_EQ(sortedPathsOf(list), QStringList{QStringLiteral("C:\\Docs\\kept\\k.doc")});
    EXPECT_EQ(unreadable(list), QStringList{QStringLiteral("C:\\Docs\\Swap\\=") + QLatin1String(k.reason)});
    EXPECT_EQ(rep.unreadableFolders, 1);
}

INSTANTIATE_TEST_SUITE_P(, SwappedFolder,
                         ::testing::Values(SwapCase{"ALink", Taken::Link, "it is now a symbolic link"},
                                           SwapCase{"AFile", Taken::File, "it is now a file"},
                                           SwapCase{"APipe", Taken::Pipe, "it is now a named pipe (FIFO)"},
                                           SwapCase{"Nothing", Taken::Gone, "No such file or directory"}),
                         [](const ::testing::TestParamInfo<SwapCase>& i) { return std::string(i.param.name); });

// Below an excluded folder a swapped folder is passed over as its files
// are: no disc would have named anything of it.
TEST_F(DriveScanTest, AFolderSwappedBelowAnExcludedFolderIsNotNamed)
{
    makeFile(QStringLiteral("Temp/Swap/in.doc"), "inside");
    makeFile(QStringLiteral("a.doc"), "a");
    const QByteArray swap = QFile::encodeName(homeDir() + QStringLiteral("/Temp/Swap"));
    Surroundings run;
    run.folderRead = [&](const QString& folder) {
        if (folder == QLatin1String("C:\\Temp\\")) {
            ASSERT_EQ(::rename(swap.constData(), (swap + "-gone").constData()), 0);
            ASSERT_EQ(::symlink("/", swap.constData()), 0);
        }
    };
    DriveList list;
    Report rep;
    ASSERT_TRUE(scanDrive(list, QStringLiteral("C:\\"), Options(), ListingTest(), run, &rep));
    EXPECT_EQ(sortedPathsOf(list), QStringList{QStringLiteral("C:\\a.doc")});
    EXPECT_TRUE(list.unreadableFolders().isEmpty());
    EXPECT_EQ(rep.unreadableFolders, 1);
}

// The drive's own folder may lie behind a link (where the user put the
// drive); below it no link is followed.
TEST_F(DriveScanTest, TheDrivesFolderMayBeALinkItsFoldersNot)
{
    makeFile(QStringLiteral("real/Docs/a.doc"), "a");
    makeFile(QStringLiteral("elsewhere/b.doc"), "b");
    ASSERT_EQ(::symlink(QFile::encodeName(homeDir() + QStringLiteral("/real")).constData(),
                        QFile::encodeName(homeDir() + QStringLiteral("/drive")).constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(homeDir() + QStringLiteral("/elsewhere")).constData(),
                        QFile::encodeName(homeDir() + QStringLiteral("/real/Docs/more")).constData()),
              0);
    platform::DriveMap::setOverride(QStringLiteral("C:=%1/drive:fixed").arg(homeDir()));
    DriveList list;
    Report rep;
    ASSERT_TRUE(scanDrive(list, QStringLiteral("C:\\"), Options(), ListingTest(), Surroundings(), &rep));
    EXPECT_EQ(sortedPathsOf(list), QStringList{QStringLiteral("C:\\Docs\\a.doc")});
    EXPECT_EQ(rep.linksSkipped, 1);
    EXPECT_TRUE(list.unreadableFolders().isEmpty());
    // The list keeps which folder it was and that the drive map led there
    // through a link: the burns of the set open it only as such.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(homeDir() + QStringLiteral("/real")).constData(), &st), 0);
    ASSERT_EQ(list.driveFolders().size(), 1);
    EXPECT_EQ(list.driveFolders().first().drive, QStringLiteral("C:"));
    EXPECT_TRUE(list.driveFolders().first().seen.found);
    EXPECT_EQ(list.driveFolders().first().seen.id, platform::FileIdentity::of(st));
    EXPECT_TRUE(list.driveFolders().first().seen.throughLink);
    EXPECT_TRUE(list.listedAt().isValid());
}

// Every folder's entries are read before any of its subfolders is entered,
// and each folder is read once, after its parent.
TEST_F(DriveScanTest, EachFolderIsReadWholeBeforeItsSubfoldersAreEntered)
{
    for (const char* f : {"a/b/c/1.doc", "a/2.doc", "a/d/3.doc", "e/4.doc"})
        makeFile(QLatin1String(f), "x");
    QStringList read;
    Surroundings run;
    run.folderRead = [&](const QString& folder) { read << folder; };
    DriveList list;
    ASSERT_TRUE(scanDrive(list, QStringLiteral("C:\\"), Options(), ListingTest(), run));
    QStringList sorted = read;
    sorted.sort();
    EXPECT_EQ(sorted, (QStringList{QStringLiteral("C:\\"), QStringLiteral("C:\\a\\"), QStringLiteral("C:\\a\\b\\"),
                                   QStringLiteral("C:\\a\\b\\c\\"), QStringLiteral("C:\\a\\d\\"),
                                   QStringLiteral("C:\\e\\")}));
    for (int i = 1; i < read.size(); ++i) {
        const QString parent = read[i].left(read[i].lastIndexOf(QLatin1Char('\\'), -2) + 1);
        EXPECT_LT(read.indexOf(parent), i) << read[i].toStdString();
    }
    EXPECT_EQ(list.count(), 4);
}

// The run's own folders (the program and data folders and the like) are
// left out with everything below them, named in drive form or natively.
TEST_F(DriveScanTest, TheRunsOwnFoldersAreLeftOutInEitherForm)
{
    for (const char* f : {"Prog/bin/p.doc", "Data/bin/d.doc", "Docs/a.doc", "Program/x.doc"})
        makeFile(QLatin1String(f), "x");
    Surroundings run;
    run.excludedFolders = {QStringLiteral("C:\\Prog"), homeDir() + QStringLiteral("/Data"), QString()};
    DriveList list;
    Report rep;
    ASSERT_TRUE(scanDrive(list, QStringLiteral("C:\\"), Options(), ListingTest(), run, &rep));
    EXPECT_EQ(sortedPathsOf(list), (QStringList{QStringLiteral("C:\\Docs\\a.doc"), QStringLiteral("C:\\Program\\x.doc")}));
    // Entered all the same: their entries count as searched.
    EXPECT_EQ(rep.entriesStored, 10);
}

// A row carries when the scan saw its file last written, to the
// nanosecond, for the burn to judge whether it changed since.
TEST_F(DriveScanTest, ARowKeepsTheInstantItsFileWasLastWritten)
{
    const QString path = makeFile(QStringLiteral("a.doc"), "x");
    const struct timespec t[2] = {{1718452800, 123456789}, {1718452800, 987654321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), t, 0), 0);
    DriveList list;
    ASSERT_TRUE(scanDrive(list, QStringLiteral("C:\\"), Options(), ListingTest(), Surroundings()));
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.writtenAt(0), platform::writtenAt(1718452800, 987654321));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(list.writtenAt(0), platform::writtenAt(st));
}

// A file last written at the very start of 1970 keeps that instant: it is
// known, as every other.
TEST_F(DriveScanTest, AFileWrittenAtTheStartOf1970KeepsThatInstant)
{
    const QString path = makeFile(QStringLiteral("a.doc"), "x");
    const struct timespec t[2] = {{0, 0}, {0, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), t, 0), 0);
    DriveList list;
    ASSERT_TRUE(scanDrive(list, QStringLiteral("C:\\"), Options(), ListingTest(), Surroundings()));
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.writtenAt(0), std::optional<quint64>(0));
}

// A file is dated by its own day wherever its zone's offset from UTC puts
// midnight, also where that is no whole number of quarter hours (Monrovia's
// -0:44:30 of old): files a few seconds either side of a local midnight are
// dated a day apart, whichever the scan meets first.
TEST_F(DriveScanTest, AFileIsDatedByItsOwnDayWhateverTheZonesOffset)
{
    const struct {
        const char* tz;
        qint64 ahead; // seconds ahead of UTC
    } zones[] = {{"<-004430>0:44:30", -2670}, {"<+0545>-5:45", 20700}, {"<+01>-1", 3600}};
    // A local midnight of 15/06/2024 in each zone.
    const qint64 utcMidnight = QDateTime(QDate(2024, 6, 15), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    for (const auto& z : zones) {
        SCOPED_TRACE(z.tz);
        const ZoneScope zone(z.tz);
        QDir(homeDir()).removeRecursively();
        const qint64 midnight = utcMidnight - z.ahead;
        const struct {
            const char* name;
            qint64 at;
            PackedDate day;
        } files[] = {{"before.doc", midnight - 10, listdate::pack(2024, 6, 14)},
                     {"after.doc", midnight + 10, listdate::pack(2024, 6, 15)},
                     {"also-before.doc", midnight - 1, listdate::pack(2024, 6, 14)}};
        for (const auto& f : files) {
            const QString path = makeFile(QStringLiteral("Docs/") + QLatin1String(f.name), "x");
            const struct timespec t[2] = {{time_t(f.at), 0}, {time_t(f.at), 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), t, 0), 0);
        }
        ListingTest test;
        test.dateTexts = true;
        DriveList list;
        ASSERT_TRUE(scanDrive(list, QStringLiteral("C:\\"), Options(), test, Surroundings()));
        ASSERT_EQ(list.count(), 3);
        for (qint64 row = 0; row < list.count(); ++row) {
            for (const auto& f : files) {
                if (list.name(row) == QLatin1String(f.name)) {
                    EXPECT_EQ(list.modified(row), f.day) << f.name;
                }
            }
        }
    }
}
