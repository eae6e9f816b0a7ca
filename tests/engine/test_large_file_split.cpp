// The engine's split of a large file: the pieces and catalogues the readers
// expect, the leftovers of an earlier split, a source that cannot be read or
// is not the listed file, a stop, a short write, and the times and holes
// the pieces keep of the file.
#include "SplitFixture.h"
#include "support/FileSizeLimit.h"
#include "support/SwappedFile.h"

#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using splitjob::kChunkBytes;
using splitjob::SplitJob;

namespace {

struct Piece {
    int disc;
    qint64 realSize; // as the catalogue gives it too
    qint64 limit; // the counted size at which it was to be closed
};

struct SplitCase {
    const char* label;
    qint64 size;
    qint64 capacity;
    bool sparse; // gigabytes: a sparse source with marked bytes
    QVector<Piece> pieces;
    int discs;
};

// The catalogue lines as the readers expect them, written out by hand: each
// piece with its real size, so the pieces add up to the file.
QByteArray backupLines(const QString& name, const QVector<Piece>& pieces)
{
    QByteArray out;
    for (int i = 0; i < pieces.size(); ++i)
        out += "\"C:\\Videos\\\",\"" + name.toUtf8() + "\"," + QByteArray::number(pieces[i].realSize) + ","
            + QByteArray::number(i + 1) + "," + QByteArray::number(pieces[i].disc) + "\r\n";
    return out;
}

QByteArray fullLine(const QString& name, qint64 sizeText, int pieces, int discs)
{
    return "\"SUCCESS\",\"" + name.toUtf8() + "\",\"" + QByteArray::number(sizeText) + "\",\"C:\\Videos\\\",\"14/03/2024\","
        + QByteArray::number(pieces) + "," + QByteArray::number(discs) + "\r\n";
}

const QVector<SplitCase> kCases = {
    // Two pieces a disc: one of 3,887 chunks, one filling the room left.
    {"TenGigabytesOnDiscsOf4570MB", 10000000000LL, 4570000000LL, true,
     {{1, 3980288000LL, 3980000000LL},
      {1, 589824000LL, 589712000LL},
      {2, 3980288000LL, 3980000000LL},
      {2, 589824000LL, 589712000LL},
      {3, 859776000LL, 859776000LL}},
     3},
    {"FourPointTwoGigabytesOnOneDisc", 4200000000LL, 4570000000LL, true,
     {{1, 3980288000LL, 3980000000LL}, {1, 219712000LL, 589712000LL}},
     1},
    // The file ends on the piece limit: no empty trailing piece.
    {"EndsExactlyOnTheLargestPiece", 3980288000LL, 4570000000LL, true, {{1, 3980288000LL, 3980000000LL}}, 1},
    {"EndsExactlyOnADiscOfThreeChunks", 6144000, 3072000, false,
     {{1, 3072000, 3072000}, {2, 3072000, 3072000}},
     2},
    // 50,000 bytes of room left: the next piece still takes one chunk.
    {"RoomSmallerThanAChunk", 5000000000LL, 3980338000LL, true,
     {{1, 3980288000LL, 3980000000LL},
      {1, 1024000, 50000},
      {2, 1018688000LL, 1018688000LL}},
     2},
    // A CD: the piece limit is the capacity, one piece a disc.
    {"CapacityBelowThePieceLimit", 1600000000LL, 699688000LL, true,
     {{1, 700416000LL, 699688000LL},
      {2, 700416000LL, 699688000LL},
      {3, 199168000LL, 199168000LL}},
     3},
    // A short last chunk of real data.
    {"ShortLastChunk", 2500000, 1100000, false, {{1, 2048000, 1100000}, {2, 452000, 452000}}, 2},
};

class SplitCases : public SplitFixture, public ::testing::WithParamInterface<SplitCase> {};

} // namespace

TEST_P(SplitCases, PiecesAndCataloguesAsTheReadersExpect)
{
    const SplitCase& c = GetParam();
    const QString name = QStringLiteral("movie.iso");
    // The piece boundaries, the chunk boundaries around them and the ends.
    QVector<qint64> marks;
    if (c.sparse) {
        qint64 at = 0;
        for (const Piece& p : c.pieces) {
            for (qint64 m : {at, at + 1, at + kChunkBytes - 1, at + p.realSize - 1})
                if (m >= 0 && m < c.size && !marks.contains(m))
                    marks << m;
            at += p.realSize;
        }
        if (!writeSparse(source(name), c.size, marks))
            GTEST_SKIP() << "the temporary folder's file system keeps no sparse files";
        if (!roomFor(c.size))
            GTEST_SKIP() << "the temporary folder has no room for " << c.size << " bytes";
    } else {
        writeDense(source(name), c.size);
    }
    // The list shows the size the file has.
    const qint64 listed = c.size;
    SplitJob job(request(row(name, listed), c.capacity));
    QVector<QVector<qint64>> started;
    QObject::connect(&job, &SplitJob::pieceStarted, [&](int p, int d, qint64 limit) { started.push_back({p, d, limit}); });
    QSignalSpy steps(&job, &platform::Job::step);
    finish(job);

    ASSERT_TRUE(job.succeeded()) << job.errorString().toStdString();
    EXPECT_EQ(job.outcome(), SplitJob::Outcome::Split);
    const splitjob::SplitState st = job.state();
    EXPECT_EQ(st.SplitError, QString());
    EXPECT_EQ(st.SplitPieceNumber, c.pieces.size());
    EXPECT_EQ(st.SplitDiscNumber, c.discs);
    EXPECT_EQ(st.SplitDiscsUsed, c.discs);
    EXPECT_EQ(st.discText(), QString::number(c.discs) + QStringLiteral("/3"));
    ASSERT_EQ(steps.size(), 1);
    EXPECT_EQ(steps.first().at(0).toLongLong(), 1);
    EXPECT_EQ(steps.first().at(1).toString(), name);

    QStringList expectedNames;
    for (int i = 1; i <= c.pieces.size(); ++i)
        expectedNames << name + QLatin1Char('.') + QString::number(i);
    QStringList got = pieceFiles();
    std::sort(got.begin(), got.end(), [](const QString& a, const QString& b) {
        return a.section(QLatin1Char('.'), -1).toInt() < b.section(QLatin1Char('.'), -1).toInt();
    });
    EXPECT_EQ(got, expectedNames); // nothing else: no temporary file

    ASSERT_EQ(started.size(), c.pieces.size());
    qint64 at = 0;
    QByteArray joined;
    for (int i = 0; i < c.pieces.size(); ++i) {
        const Piece& p = c.pieces[i];
        EXPECT_EQ(started[i][0], i + 1);
        EXPECT_EQ(started[i][1], p.disc) << "piece " << i + 1;
        EXPECT_EQ(started[i][2], p.limit) << "piece " << i + 1;
        const QString path = pieces() + QLatin1Char('/') + expectedNames[i];
        EXPECT_EQ(QFileInfo(path).size(), p.realSize) << "piece " << i + 1;
        if (c.sparse) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            for (qint64 m : marks) {
                if (m < at || m >= at + p.realSize)
                    continue;
                ASSERT_TRUE(f.seek(m - at));
                EXPECT_EQ(f.read(1), QByteArray(1, markByte(m))) << "byte " << m << " in piece " << i + 1;
            }
            // And a byte between the marks is the hole's zero.
            if (p.realSize > 2 * kChunkBytes) {
                ASSERT_TRUE(f.seek(kChunkBytes + 12345));
                EXPECT_EQ(f.read(1), QByteArray(1, '\0'));
            }
        } else {
            joined += readAll(path);
        }
        at += p.realSize;
    }
    if (!c.sparse) {
        ASSERT_EQ(joined.size(), c.size);
        EXPECT_TRUE(joined == readAll(source(name)));
    }

    EXPECT_EQ(readAll(splitjob::backupCataloguePath(data)), backupLines(name, c.pieces));
    EXPECT_EQ(readAll(splitjob::fullListPath(data)), fullLine(name, listed, c.pieces.size(), c.discs));
    EXPECT_EQ(st.fileBytes, c.size);
    EXPECT_EQ(st.SplitRemaining, 0);
}

INSTANTIATE_TEST_SUITE_P(Splitter, SplitCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SplitCase>& i) { return std::string(i.param.label); });

TEST_F(SplitFixture, LeftoversOfAnEarlierSplitAreRemovedAndEveryPieceStartsEmpty)
{
    // An earlier split of another file, a longer piece under the name the
    // new first piece takes, a temporary file of a broken run, and both
    // catalogues spelt another way.
    ASSERT_TRUE(QDir().mkpath(pieces()));
    auto put = [](const QString& path, const QByteArray& content) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    };
    put(pieces() + QStringLiteral("/old.vob.1"), QByteArray(1000, 'o'));
    put(pieces() + QStringLiteral("/movie.iso.1"), QByteArray(5000000, 'x'));
    put(pieces() + QStringLiteral("/.movie.iso.2.part-AbCdEf"), QByteArray(10, 'x'));
    put(bin() + QStringLiteral("/largefilebackup.csv"), "\"C:\\Old\\\",\"old.vob\",1024000,1,1\r\n");
    put(bin() + QStringLiteral("/LARGEFULLLIST.csv"), "\"SUCCESS\",\"old.vob\",\"1000\",\"C:\\Old\\\",\"01/01/2020\",1,1\r\n");

    writeDense(source(QStringLiteral("movie.iso")), 4000000);
    SplitJob job(request(row(QStringLiteral("movie.iso"), 4000000), 3072000));
    finish(job);
    ASSERT_TRUE(job.succeeded()) << job.errorString().toStdString();

    EXPECT_EQ(pieceFiles(), (QStringList{QStringLiteral("movie.iso.1"), QStringLiteral("movie.iso.2")}));
    const QByteArray src = readAll(source(QStringLiteral("movie.iso")));
    EXPECT_TRUE(readAll(pieces() + QStringLiteral("/movie.iso.1")) == src.left(3072000));
    EXPECT_TRUE(readAll(pieces() + QStringLiteral("/movie.iso.2")) == src.mid(3072000));
    EXPECT_EQ(workEntries(), (QStringList{QStringLiteral("LARGEFILEBACKUP.csv"), QStringLiteral("LargefullList.csv"),
                                          QStringLiteral("largefiles")}));
    EXPECT_EQ(readAll(splitjob::backupCataloguePath(data)),
              QByteArray("\"C:\\Videos\\\",\"movie.iso\",3072000,1,1\r\n\"C:\\Videos\\\",\"movie.iso\",928000,2,2\r\n"));
}

TEST_F(SplitFixture, ALeftoverThatCannotBeRemovedFailsTheSplit)
{
    struct Blocker {
        const char* label;
        std::function<QString(SplitFixture&)> make; // returns the path that stays
        bool needsNonRoot;
    };
    const QVector<Blocker> blockers = {
        // Something that is not a catalogue stands under a catalogue's name.
        {"folder under the catalogue's name",
         [](SplitFixture& f) {
             const QString d = f.bin() + QStringLiteral("/LargeFileBackup.csv");
             QDir().mkpath(d);
             QFile keep(d + QStringLiteral("/keep"));
             keep.open(QIODevice::WriteOnly);
             return d;
         },
         false},
        // A piece in a folder the user may not change.
        {"piece in a read-only folder",
         [](SplitFixture& f) {
             QDir().mkpath(f.pieces());
             QFile p(f.pieces() + QStringLiteral("/old.vob.1"));
             p.open(QIODevice::WriteOnly);
             p.close();
             QFile::setPermissions(f.pieces(), QFile::ReadOwner | QFile::ExeOwner);
             return f.pieces();
         },
         true},
    };
    writeDense(source(QStringLiteral("movie.iso")), 2000000);
    for (const Blocker& b : blockers) {
        SCOPED_TRACE(b.label);
        if (b.needsNonRoot && ::geteuid() == 0) {
            std::cout << "[ SKIPPED  ] " << b.label << ": root may remove it anyway\n";
            continue;
        }
        const QString stays = b.make(*this);
        SplitJob job(request(row(QStringLiteral("movie.iso"), 2000000), 1500000));
        finish(job);
        EXPECT_FALSE(job.succeeded());
        EXPECT_EQ(job.outcome(), SplitJob::Outcome::Failed);
        EXPECT_EQ(job.state().SplitError, QStringLiteral("Failed to Delete Old Split Files - ") + stays);
        EXPECT_FALSE(QFileInfo::exists(pieces() + QStringLiteral("/movie.iso.1")));
        EXPECT_FALSE(QFileInfo::exists(splitjob::fullListPath(data)));
        QFile::setPermissions(pieces(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir(stays).removeRecursively();
        QFile::remove(stays);
    }
}

TEST_F(SplitFixture, AWorkFolderWithoutRoomForTheFileRefusesTheSplit)
{
    const qint64 freeBytes = QStorageInfo(data).bytesAvailable();
    ASSERT_GT(freeBytes, 0);
    const qint64 size = freeBytes * 2 + 1000000000LL;
    if (!writeSparse(source(QStringLiteral("huge.img")), size))
        GTEST_SKIP() << "the temporary folder's file system keeps no sparse file of " << size << " bytes";
    SplitJob job(request(row(QStringLiteral("huge.img"), size), 4570000000LL));
    finish(job);
    EXPECT_FALSE(job.succeeded());
    EXPECT_EQ(job.outcome(), SplitJob::Outcome::NoRoom);
    const QString err = job.state().SplitError;
    EXPECT_TRUE(err.startsWith(QStringLiteral("Insufficient Disk Space to Split Files.\n\nDiskspace = "))) << err.toStdString();
    EXPECT_TRUE(err.endsWith(QStringLiteral("\nRequired =  ") + QString::number(size))) << err.toStdString();
    expectNothingLeft();
}

TEST_F(SplitFixture, SourcesThatCannotBeReadWriteNothing)
{
    const struct {
        const char* label;
        QString folder;
        std::function<void(SplitFixture&)> make;
        QString error;
    } cases[] = {
        // Each says why, after the text of the failure.
        {"vanished", QStringLiteral("C:\\Videos\\"), [](SplitFixture&) {},
         QStringLiteral("Failed to Open File for Reading - No such file or directory")},
        {"drive not mapped", QStringLiteral("Q:\\Videos\\"), [](SplitFixture& f) { f.writeDense(f.source(QStringLiteral("movie.iso")), 10); },
         QStringLiteral("Failed to Open File for Reading - the drive Q: is not present")},
        // No plain file: not opened to be read.
        {"a folder in its place", QStringLiteral("C:\\Videos\\"),
         [](SplitFixture& f) { QDir().mkpath(f.source(QStringLiteral("movie.iso"))); },
         QStringLiteral("Failed to Open File for Reading - the file is no longer a plain file - a folder")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QDir(source(QStringLiteral("movie.iso"))).removeRecursively();
        QFile::remove(source(QStringLiteral("movie.iso")));
        c.make(*this);
        SplitJob job(request(row(QStringLiteral("movie.iso"), 5000000000LL, c.folder), 4570000000LL));
        finish(job);
        EXPECT_FALSE(job.succeeded());
        EXPECT_EQ(job.outcome(), SplitJob::Outcome::Failed);
        EXPECT_EQ(job.state().SplitError, c.error);
        EXPECT_EQ(job.errorString(), c.error);
        expectNothingLeft();
    }
}

TEST_F(SplitFixture, ARunThatSplitsNothingIsAFailure)
{
    writeDense(source(QStringLiteral("small.iso")), 10000);
    // Ticked, but not larger than a disc.
    SplitJob small(request(row(QStringLiteral("small.iso"), 10000), 4570000000LL));
    finish(small);
    // Nothing ticked.
    splitjob::SplitRequest none = request(row(QStringLiteral("small.iso"), 10000), 4570000000LL);
    none.rows.first().ticked = false;
    none.selectedBytes = 0;
    SplitJob unticked(none);
    finish(unticked);
    for (SplitJob* job : {&small, &unticked}) {
        EXPECT_FALSE(job->succeeded());
        EXPECT_EQ(job->state().SplitError, QStringLiteral("Failed to Split Files - No File larger than the Media Selected"));
        EXPECT_EQ(job->state().SplitDiscsUsed, 1);
        expectNothingLeft();
    }
}

TEST_F(SplitFixture, OnlyTickedRowsFromTheStartRowAreSplit)
{
    // The list's rows: an unticked one first, the ticked one second.
    writeDense(source(QStringLiteral("b.iso")), 2100000);
    splitjob::SplitRequest q = request(row(QStringLiteral("b.iso"), 2100000), 1024000);
    splitjob::LargeFileRow other = row(QStringLiteral("a.iso"), 9000000);
    other.ticked = false;
    q.rows.prepend(other);
    SplitJob job(q);
    QSignalSpy steps(&job, &platform::Job::step);
    finish(job);
    ASSERT_TRUE(job.succeeded()) << job.errorString().toStdString();
    EXPECT_EQ(job.state().SplitStartRow, 2);
    ASSERT_EQ(steps.size(), 1);
    EXPECT_EQ(steps.first().at(0).toLongLong(), 2);
    EXPECT_EQ(pieceFiles(), (QStringList{QStringLiteral("b.iso.1"), QStringLiteral("b.iso.2"), QStringLiteral("b.iso.3")}));
}

TEST_F(SplitFixture, AStopMidwayLeavesNoPieceAndNoCatalogue)
{
    writeDense(source(QStringLiteral("movie.iso")), 8000000);
    HookedSplitJob job(request(row(QStringLiteral("movie.iso"), 8000000), 2048000));
    // Piece 1 is complete and under its name, piece 2 half written.
    bool sawFirstPiece = false;
    job.onChunk = [&](HookedSplitJob& j, qint64 read) {
        if (read == 3 * kChunkBytes) {
            sawFirstPiece = QFileInfo::exists(pieces() + QStringLiteral("/movie.iso.1"));
            j.requestStop();
        }
    };
    finish(job);
    EXPECT_TRUE(sawFirstPiece);
    EXPECT_FALSE(job.succeeded());
    EXPECT_EQ(job.state().SplitError, QStringLiteral("stopped"));
    EXPECT_EQ(job.outcome(), SplitJob::Outcome::Failed);
    expectNothingLeft();
}

TEST_F(SplitFixture, ASourceWhoseSizeIsNotTheListedOneIsNotSplit)
{
    // LargefullList.csv gives the listed size, and Cvrj rejoins the pieces
    // to it: pieces of any other length would make a set that burns and
    // cannot be rejoined. Each case: the listed size, the size the file has
    // when the split starts, a change while it is split (at the bytes read
    // so far), and why the split fails.
    const struct {
        const char* label;
        qint64 listed;
        qint64 atStart;
        qint64 changeAt;   // -1: none
        qint64 changeTo;   // the size it is cut to; -1: four bytes appended
        const char* error;
    } cases[] = {
        {"shrank after the listing", 6144000, 3072000, -1, 0,
         "Failed to Split Large File - movie.iso changed since the listing (listed 6144000 bytes, now 3072000 bytes)"},
        {"grew after the listing", 6144000, 6144100, -1, 0,
         "Failed to Split Large File - movie.iso changed since the listing (listed 6144000 bytes, now 6144100 bytes)"},
        {"emptied after the listing", 5000000000LL, 0, -1, 0,
         "Failed to Split Large File - movie.iso changed since the listing (listed 5000000000 bytes, now 0 bytes)"},
        // Shorter than its size said, with a piece started just before the
        // end it has now.
        {"shrinks while it is split", 6144000, 6144000, 3072000, 3072000,
         "Failed to Read Large File - movie.iso (the file shrank while it was split)"},
        {"shrinks inside a piece while it is split", 6144000, 6144000, 1024000, 1500000,
         "Failed to Read Large File - movie.iso (the file shrank while it was split)"},
        // Longer than its size said, past the last piece's close or inside
        // a piece: the pieces would hold only part of it.
        {"grows while it is split", 6144000, 6144000, 6144000, -1,
         "Failed to Read Large File - movie.iso (the file grew while it was split)"},
        {"grows inside a piece while it is split", 5000000, 5000000, 1024000, -1,
         "Failed to Read Large File - movie.iso (the file grew while it was split)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        writeDense(source(QStringLiteral("movie.iso")), c.atStart);
        HookedSplitJob job(request(row(QStringLiteral("movie.iso"), c.listed), 3072000));
        job.onChunk = [&](HookedSplitJob&, qint64 read) {
            if (read != c.changeAt)
                return;
            QFile f(source(QStringLiteral("movie.iso")));
            if (c.changeTo >= 0) {
                f.resize(c.changeTo);
            } else {
                f.open(QIODevice::Append);
                f.write("more");
            }
        };
        finish(job);
        EXPECT_FALSE(job.succeeded());
        EXPECT_EQ(job.outcome(), SplitJob::Outcome::Failed);
        EXPECT_EQ(job.state().SplitError, QString::fromLatin1(c.error));
        EXPECT_EQ(job.state().SplitDiscsUsed, 1);
        expectNothingLeft();
    }
}

TEST_F(SplitFixture, ASourceThatIsNotTheListedFileIsNotSplit)
{
    // What stands at the listed name once the listing saw the file: a link
    // to a file outside the drive, a link in place of its folder, another
    // file renamed over it (each of the listed size). None is split: its
    // pieces would carry bytes the user never chose, as root anybody's.
    using support::Swap;
    const struct {
        const char* label;
        Swap swap;
        const char* error;
    } cases[] = {
        {"a link to a file outside the drive", Swap::FileLink,
         "Failed to Open File for Reading - the file or its folder is now a link"},
        {"a link in place of its folder", Swap::FolderLink,
         "Failed to Open File for Reading - the file or its folder is now a link"},
        {"another file renamed over it", Swap::OtherFile,
         "Failed to Open File for Reading - the file was replaced since the listing"},
    };
    const qint64 size = 3072000;
    const QString outside = data + QStringLiteral("/outside/Videos/movie.iso"); // not below the drive C:
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QDir(home).removeRecursively();
        QDir(data + QStringLiteral("/outside")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/Videos")));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(outside).path()));
        const QString listed = source(QStringLiteral("movie.iso"));
        writeDense(listed, size);
        writeDense(outside, size);
        writeDense(home + QStringLiteral("/other.bin"), size);
        splitjob::LargeFileRow r = row(QStringLiteral("movie.iso"), size);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(listed).constData(), &st), 0);
        r.listed = platform::FileIdentity::of(st);
        ASSERT_NO_FATAL_FAILURE(support::swapListedFile(c.swap, listed, outside, home + QStringLiteral("/other.bin")));
        SplitJob job(request(r, 1024000));
        finish(job);
        EXPECT_FALSE(job.succeeded());
        EXPECT_EQ(job.state().SplitError, QString::fromLatin1(c.error));
        expectNothingLeft();
    }
}

TEST_F(SplitFixture, AShortWriteFailsTheSplit)
{
    writeDense(source(QStringLiteral("movie.iso")), 5000000);
    HookedSplitJob job(request(row(QStringLiteral("movie.iso"), 5000000), 3072000));
    // The second chunk of piece 1 gets 476,000 of its 1,024,000 bytes down.
    std::atomic<qint64> lastRead{0};
    job.onChunk = [&](HookedSplitJob&, qint64 read) { lastRead = read; };
    {
        FileSizeLimit limit(1500000);
        ASSERT_TRUE(limit.ok());
        finish(job);
    }
    EXPECT_FALSE(job.succeeded());
    // The text of the failure, and the system's reason: the disc is full.
    EXPECT_EQ(job.state().SplitError, QStringLiteral("Failed to Write to Split File - 1 - File too large"));
    EXPECT_EQ(lastRead.load(), 1024000); // the first chunk went down whole
    expectNothingLeft();
}

// Every piece carries the file's access and modification times, so a disc
// holds the file's own dates and a rejoin gives them back.
TEST_F(SplitFixture, EveryPieceCarriesTheTimesOfTheFile)
{
    const QString name = QStringLiteral("movie.iso");
    writeDense(source(name), 5000000);
    const timespec times[2] = {{1300086400, 123456789}, {1300000000, 987654321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(source(name)).constData(), times, 0), 0);
    SplitJob job(request(row(name, 5000000), 2048000));
    finish(job);
    ASSERT_TRUE(job.succeeded()) << job.errorString().toStdString();
    ASSERT_EQ(job.state().SplitPieceNumber, 3);
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(pieces() + QLatin1Char('/') + splitjob::pieceName(name, i)).constData(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, times[1].tv_sec);
        EXPECT_EQ(st.st_mtim.tv_nsec, times[1].tv_nsec);
        EXPECT_EQ(st.st_atim.tv_sec, times[0].tv_sec);
        EXPECT_EQ(st.st_atim.tv_nsec, times[0].tv_nsec);
    }
}

// The pieces are the file's bytes whether the kernel copies them within one
// file system or they are carried across two, and a stretch the file holds
// no data for (a hole) takes no room in its piece.
TEST_F(SplitFixture, PiecesHoldTheFilesBytesWithinOneFileSystemAndAcrossTwoAndItsHolesStayHoles)
{
    const QString name = QStringLiteral("disk.img");
    const qint64 size = 40 * kChunkBytes + 777;
    // Data at the start, in the middle and at the end, holes between.
    const QVector<qint64> marks = {0, 1, kChunkBytes - 1, 20 * kChunkBytes + 5, size - 1};
    for (bool beside : {false, true}) {
        SCOPED_TRACE(beside ? "one file system" : "the file on a file system of its own where there is one");
        if (beside)
            homeBesideTheWork();
        QDir(pieces()).removeRecursively();
        for (bool sparse : {false, true}) {
            SCOPED_TRACE(sparse ? "sparse" : "dense");
            if (sparse) {
                if (!writeSparse(source(name), size, marks))
                    continue; // a file system without holes
            } else {
                writeDense(source(name), size);
            }
            SplitJob job(request(row(name, size), 16 * kChunkBytes));
            finish(job);
            ASSERT_TRUE(job.succeeded()) << job.errorString().toStdString();
            const int count = job.state().SplitPieceNumber;
            ASSERT_EQ(count, 3);
            QByteArray joined;
            qint64 taken = 0;
            for (int i = 1; i <= count; ++i) {
                const QString piece = pieces() + QLatin1Char('/') + splitjob::pieceName(name, i);
                joined += readAll(piece);
                struct stat st {};
                ASSERT_EQ(::stat(QFile::encodeName(piece).constData(), &st), 0);
                taken += qint64(st.st_blocks) * 512;
            }
            EXPECT_TRUE(joined == readAll(source(name)));
            // The five marked bytes lie in three chunks: where the file
            // keeps its holes, its pieces keep them too.
            struct stat src {};
            ASSERT_EQ(::stat(QFile::encodeName(source(name)).constData(), &src), 0);
            if (sparse && qint64(src.st_blocks) * 512 < kChunkBytes) {
                EXPECT_LE(taken, 3 * kChunkBytes + 4 * 4096) << "bytes taken by the pieces";
            }
            QFile::remove(source(name));
        }
    }
}

// A file written again while it is split, at its size, in place: its pieces
// would join to its old bytes and its new side by side, a file it never was.
// Whether its modification time moved or was put back (its status-change
// time moves all the same), the split says so and leaves nothing.
TEST_F(SplitFixture, AFileWrittenAgainAtItsSizeWhileItIsSplitIsNotSplit)
{
    const QString name = QStringLiteral("movie.iso");
    const qint64 size = 5000000;
    for (bool timesPutBack : {false, true}) {
        SCOPED_TRACE(timesPutBack ? "its modification time put back" : "its modification time moved");
        writeDense(source(name), size);
        struct stat listed {};
        ASSERT_EQ(::stat(QFile::encodeName(source(name)).constData(), &listed), 0);
        HookedSplitJob job(request(row(name, size), 3072000));
        job.onChunk = [&](HookedSplitJob&, qint64 read) {
            // Once the first chunk is in its piece: written over, the bytes
            // read and those still to come.
            if (read == kChunkBytes)
                support::rewriteInPlace(source(name), QByteArray(size, 'n'), listed, timesPutBack);
        };
        finish(job);
        EXPECT_FALSE(job.succeeded());
        EXPECT_EQ(job.outcome(), SplitJob::Outcome::Failed);
        EXPECT_EQ(job.state().SplitError,
                  QStringLiteral("Failed to Read Large File - movie.iso (the file changed while it was split)"));
        expectNothingLeft();
    }
}

// No piece is wider than its file: each is made with the file's read and
// write bits (less the creation mask) from its first byte and keeps them, so
// the pieces of a private file, which stay in the work folder until the
// set's last disc is written, are its owner's alone throughout.
TEST_F(SplitFixture, EveryPieceHasTheModeOfItsFileFromItsFirstByte)
{
    const QString name = QStringLiteral("movie.iso");
    const mode_t mask = ::umask(0);
    ::umask(mask);
    for (mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0644), mode_t(0444)}) {
        SCOPED_TRACE(QString::number(mode, 8).toStdString());
        QDir(pieces()).removeRecursively();
        QFile::remove(source(name));
        writeDense(source(name), 2500000);
        ASSERT_EQ(::chmod(QFile::encodeName(source(name)).constData(), mode), 0);
        const mode_t expected = mode & 0666 & ~mask;
        // The modes of the pieces folder's files, made or being written.
        const auto modes = [this] {
            QVector<mode_t> out;
            for (const QString& f : pieceFiles()) {
                struct stat st {};
                if (::stat(QFile::encodeName(pieces() + QLatin1Char('/') + f).constData(), &st) == 0)
                    out << (st.st_mode & 07777);
            }
            return out;
        };
        QVector<mode_t> whileWritten;
        HookedSplitJob job(request(row(name, 2500000), 1024000));
        job.onChunk = [&](HookedSplitJob&, qint64) { whileWritten += modes(); };
        finish(job);
        ASSERT_TRUE(job.succeeded()) << job.errorString().toStdString();
        ASSERT_FALSE(whileWritten.isEmpty());
        for (mode_t m : std::as_const(whileWritten))
            EXPECT_EQ(m, expected) << "while written: " << QString::number(m, 8).toStdString();
        EXPECT_EQ(modes(), QVector<mode_t>(3, expected));
    }
}
