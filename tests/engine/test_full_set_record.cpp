// An incremental set takes every file the last complete full set does not
// hold as it is now, beside the files its times say changed: each file found
// is held against what the full set listed at its place (its list of the
// whole set and its times file), and a file the set did not list there, or
// listed as another file, at another size or last written at another
// instant, or that no verified disc of the set holds whole, is taken
// whatever its dates. A record that cannot be used is named, and a folder is
// then judged by its own times.
#include "engine/BackupSet.h"
#include "engine/DriveScan.h"
#include "engine/FullSetRecord.h"
#include "engine/SetMoment.h"
#include "engine/VerifiedDiscs.h"

#include "base/ListFile.h"
#include "platform/ListedFile.h"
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

using engine::ChangeReference;
using engine::FileAsFound;
using engine::FullSetRecord;
using platform::FileIdentity;

namespace {

// A kind of listing no backup uses, for the times files the tests write.
constexpr int kTestKind = 97;
constexpr quint64 kStamp = 1718452800123ULL;

// A file as the full set listed it.
struct Listed {
    QString folder;
    QString name;
    FileIdentity id;
    qint64 size;
    std::optional<quint64> writtenAt;
};

// The moment a state row keeps of a set whose stamp is that.
engine::SetMoment momentOf(quint64 stamp)
{
    return engine::SetMoment::at(QDateTime::fromMSecsSinceEpoch(qint64(stamp)));
}

// What the verified discs of the set tied to `stamp` hold, as the writer
// keeps it: the file begun as the listing begins it, then each disc in
// `verified` with what it did not copy whole (none).
void keepDiscs(const QString& bin, quint64 stamp, const QVector<int>& verified = {1})
{
    namespace vd = engine::verifieddiscs;
    QString why;
    ASSERT_TRUE(vd::begin(kinds::Family::Full, bin, stamp, &why)) << why.toStdString();
    for (int disc : verified)
        ASSERT_TRUE(vd::keepVerified(kinds::Family::Full, bin, momentOf(stamp), disc, {}, &why)) << why.toStdString();
}

// Writes a full set's record into bin as a listing writes it: its times
// file (tied to its lists by `stamp`) and its list of the whole set, each
// listed file once (twice in `twice`), all on its disc 1, which was verified
// and holds them all.
void writeRecord(const QString& bin, const QVector<Listed>& files, const FileIdentity& driveFolder,
                 quint64 stamp = kStamp, const QVector<Listed>& twice = {})
{
    namespace lf = platform::listedfiles;
    lf::begin(kTestKind);
    platform::DriveFolderSeen seen;
    seen.found = true;
    seen.id = driveFolder;
    lf::addDriveFolder(kTestKind, u"C:", seen);
    listfile::Writer list(bin + QStringLiteral("/Fulllist.csv"));
    for (const QVector<Listed>* group : {&files, &twice}) {
        for (const Listed& f : *group) {
            lf::add(kTestKind, f.folder, f.name, f.id, f.writtenAt);
            ASSERT_TRUE(list.write({listfile::text(f.name), listfile::text(QString::number(f.size)),
                                    listfile::text(f.folder), listfile::text(QStringLiteral("txt")),
                                    listfile::text(QStringLiteral("01/06/2024")), listfile::text(QStringLiteral("Disk 1"))}));
        }
    }
    ASSERT_TRUE(list.commit());
    lf::end(kTestKind);
    ASSERT_TRUE(lf::save(kTestKind, bin + QStringLiteral("/Fulllist.times"), stamp));
    lf::forget(kTestKind);
    ASSERT_NO_FATAL_FAILURE(keepDiscs(bin, stamp));
}

FileAsFound foundAt(const QString& folder, const QString& name, const FileIdentity& id, qint64 size,
                    std::optional<quint64> writtenAt, quint64 driveDevice)
{
    FileAsFound f;
    f.located = true;
    f.key = platform::listedfiles::keyOf(folder, name);
    f.id = id;
    f.size = size;
    f.writtenAt = writtenAt;
    f.driveDevice = driveDevice;
    return f;
}

class FullSetRecordTest : public CorvaneTest {
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        QDir().mkpath(bin());
    }
    QString bin() const { return tmpPath(QStringLiteral("data/bin")); }
};

void setTimes(const QString& path, qint64 secs)
{
    const struct timespec t[2] = {{time_t(secs), 0}, {time_t(secs), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), t, 0), 0) << path.toStdString();
}

void renameIn(const QString& from, const QString& to)
{
    ASSERT_EQ(::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0)
        << from.toStdString() << " -> " << to.toStdString();
}

// The state row of a full set listed at that instant (seconds since 1970),
// in the zone this process runs in, which kept its times file.
engine::SetRow fullRowListedAt(qint64 secs)
{
    const QDateTime at = QDateTime::fromSecsSinceEpoch(secs);
    engine::SetMoment m = engine::SetMoment::at(at);
    m.setTimesKept(true);
    engine::SetRow r;
    r.read = true;
    r.date = at.date().toString(QStringLiteral("dd/MM/yyyy"));
    r.datecd = m.text();
    return r;
}

} // namespace

// Each case: a file as a scan finds it, held against a full set that listed
// C:\Docs\a.txt, C:\Docs\Ünï.txt and C:\Docs\b.txt (on the device of the
// drive's folder), C:\Other\far.txt (on a device of its own), two files at
// C:\Docs\twin.txt and C:\Docs\sizes.txt at two sizes.
TEST_F(FullSetRecordTest, AFileIsHeldOnlyWhenTheSetListedItAtItsPlaceAsItIsNow)
{
    const quint64 w = platform::writtenAt(1717200000, 123456789);
    const FileIdentity drive{10, 2};
    const QString docs = QStringLiteral("C:\\Docs\\");
    const QString unicode = QStringLiteral("Ünï.txt");
    ASSERT_NO_FATAL_FAILURE(writeRecord(bin(),
                                        {{docs, QStringLiteral("a.txt"), {10, 100}, 3000, w},
                                         {docs, unicode, {10, 101}, 20, w + 1},
                                         {QStringLiteral("C:\\Other\\"), QStringLiteral("far.txt"), {20, 200}, 5, w},
                                         {docs, QStringLiteral("twin.txt"), {10, 300}, 7, w},
                                         {docs, QStringLiteral("sizes.txt"), {10, 400}, 8, w}},
                                        drive, kStamp,
                                        {{docs, QStringLiteral("twin.txt"), {10, 301}, 7, w},
                                         {docs, QStringLiteral("sizes.txt"), {10, 400}, 9, w}}));
    const FullSetRecord::Loaded loaded = FullSetRecord::load(bin(), kStamp);
    ASSERT_TRUE(loaded.record) << loaded.problem.toStdString();
    EXPECT_EQ(loaded.record->count(), 5);

    const QString a = QStringLiteral("a.txt");
    FileAsFound unlocated = foundAt(docs, a, {10, 100}, 3000, w, 10);
    unlocated.located = false;
    const struct {
        const char* label;
        FileAsFound file;
        bool held;
    } cases[] = {
        {"as listed", foundAt(docs, a, {10, 100}, 3000, w, 10), true},
        {"a name of other letters, as listed", foundAt(docs, unicode, {10, 101}, 20, w + 1, 10), true},
        {"its folder renamed since", foundAt(QStringLiteral("C:\\Docs2\\"), a, {10, 100}, 3000, w, 10), false},
        {"moved in from another folder", foundAt(docs, QStringLiteral("new.txt"), {10, 100}, 3000, w, 10), false},
        {"another file in its place", foundAt(docs, a, {10, 999}, 3000, w, 10), false},
        {"written again at its size, a nanosecond later", foundAt(docs, a, {10, 100}, 3000, w + 1, 10), false},
        {"written again at its instant, another size", foundAt(docs, a, {10, 100}, 2999, w, 10), false},
        {"its instant not known", foundAt(docs, a, {10, 100}, 3000, std::nullopt, 10), false},
        {"the drive remounted on another device, with its folder", foundAt(docs, a, {11, 100}, 3000, w, 11), true},
        {"on another device than its drive's folder", foundAt(docs, a, {11, 100}, 3000, w, 10), false},
        {"a file of a device of its own, as listed", foundAt(QStringLiteral("C:\\Other\\"), QStringLiteral("far.txt"),
                                                             {20, 200}, 5, w, 11),
         true},
        {"a file of a device of its own, now on the drive's new one",
         foundAt(QStringLiteral("C:\\Other\\"), QStringLiteral("far.txt"), {11, 200}, 5, w, 11), false},
        {"its name could not be read", unlocated, false},
        {"a place the set listed two files at", foundAt(docs, QStringLiteral("twin.txt"), {10, 300}, 7, w, 10), false},
        {"a place the set listed at two sizes", foundAt(docs, QStringLiteral("sizes.txt"), {10, 400}, 8, w, 10), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(loaded.record->holds(c.file), c.held);
    }
}

// A set of two discs holds a file only where a verified disc of it holds it
// whole. Disc 1 was verified; each case is a file of it that the disc's
// error list names (as the composition and the burn leave it) or that its
// check named, by what kept it from the disc, and that the set then holds
// at no size or time. The other files of disc 1 are held; those of disc 2,
// which was never verified, are not. A disc burnt twice (verified, not
// counted, burnt again) holds what both burns copied.
TEST_F(FullSetRecordTest, AFileIsHeldOnlyWhereAVerifiedDiscOfTheSetHoldsItWhole)
{
    namespace vd = engine::verifieddiscs;
    const quint64 w = platform::writtenAt(1717200000, 0);
    const QString docs = QStringLiteral("C:\\Docs\\");
    const QString b = QStringLiteral("C:\\Docs\\B\\");
    const struct {
        const char* label;
        const char* errorRow; // the disc's error-list row of the file (null: its check named it)
        QString name;
    } cases[] = {
        {"not found", "Could Not Copy, FILE NOT FOUND", QStringLiteral("b.txt")},
        {"not readable", "Could Not Copy, FILE NOT READABLE - Permission denied", QStringLiteral("r.txt")},
        {"in use", "Could Not Copy, FILE IN USE", QStringLiteral("u.txt")},
        {"changed since the listing", "Could Not Copy, FILE CHANGED SINCE THE LISTING", QStringLiteral("c.txt")},
        {"replaced since the listing", "Could Not Copy, FILE REPLACED SINCE THE LISTING", QStringLiteral("p.txt")},
        {"its place on the disc taken", "Could Not Copy, ITS PLACE ON THE DISC IS TAKEN", QStringLiteral("t.txt")},
        {"no free place", "Could Not Copy, ITS PLACE AND ITS ERRORS FOLDER NAME ARE TAKEN", QStringLiteral("f.txt")},
        {"a folder of too many long names", "Could Not Copy, FOLDER HOLDS TOO MANY LONG NAMES", QStringLiteral("l.txt")},
        {"a name too long", "Filename too long", QStringLiteral("n.txt")},
        {"not written", "Could Not Copy to CD", QStringLiteral("w.txt")},
        {"copied to its Errors folder", "Copied to Errors Folder txt\\Errors", QStringLiteral("e.txt")},
        {"changed while it was burnt", "File Changed During the Burn, Not Verified", QStringLiteral("d.txt")},
        {"changed since it was burnt", nullptr, QStringLiteral("s.txt")},
    };
    QVector<Listed> discOne = {{docs, QStringLiteral("kept.txt"), {10, 100}, 30, w},
                               {b, QStringLiteral("kept.txt"), {10, 101}, 30, w}};
    quint64 inode = 200;
    for (const auto& c : cases)
        discOne.push_back({b, c.name, {10, inode++}, 30, w});
    const QVector<Listed> discTwo = {{docs, QStringLiteral("second.txt"), {10, 900}, 30, w}};
    // The list names each file's disc; the times file every file.
    {
        namespace lf = platform::listedfiles;
        lf::begin(kTestKind);
        listfile::Writer list(bin() + QStringLiteral("/Fulllist.csv"));
        for (int disc : {1, 2}) {
            for (const Listed& f : disc == 1 ? discOne : discTwo) {
                lf::add(kTestKind, f.folder, f.name, f.id, f.writtenAt);
                ASSERT_TRUE(list.write({listfile::text(f.name), listfile::text(QString::number(f.size)),
                                        listfile::text(f.folder), listfile::text(QStringLiteral("txt")),
                                        listfile::text(QStringLiteral("01/06/2024")),
                                        listfile::text(QStringLiteral("Disk %1").arg(disc))}));
            }
        }
        ASSERT_TRUE(list.commit());
        lf::end(kTestKind);
        ASSERT_TRUE(lf::save(kTestKind, bin() + QStringLiteral("/Fulllist.times"), kStamp));
        lf::forget(kTestKind);
    }
    // Disc 1's error list as its burn left it (a folder the listing could
    // not read among its rows), and what its check named.
    const QString errorList = tmpPath(QStringLiteral("errorlist1.csv"));
    QStringList named;
    {
        listfile::Writer errors(errorList);
        ASSERT_TRUE(errors.write({listfile::text(QStringLiteral("Could Not Copy, FOLDER NOT READABLE - Permission denied")),
                                  listfile::text(QString()), listfile::text(QStringLiteral("C:\\Private\\"))}));
        for (const auto& c : cases) {
            if (!c.errorRow)
                named << b + c.name;
            else
                ASSERT_TRUE(errors.write({listfile::text(QString::fromUtf8(c.errorRow)), listfile::text(c.name),
                                          listfile::text(b)}));
        }
        ASSERT_TRUE(errors.commit());
    }
    std::vector<quint64> notCopied;
    ASSERT_TRUE(vd::notCopiedBy(errorList, named, &notCopied));
    QString why;
    ASSERT_TRUE(vd::begin(kinds::Family::Full, bin(), kStamp, &why)) << why.toStdString();
    ASSERT_TRUE(vd::keepVerified(kinds::Family::Full, bin(), momentOf(kStamp), 1, notCopied, &why)) << why.toStdString();

    const FullSetRecord::Loaded loaded = FullSetRecord::load(bin(), kStamp);
    ASSERT_TRUE(loaded.record) << loaded.problem.toStdString();
    const FullSetRecord& record = *loaded.record;
    const auto found = [](const Listed& f) { return foundAt(f.folder, f.name, f.id, f.size, f.writtenAt, 10); };
    for (qsizetype i = 0; i < discOne.size(); ++i) {
        const Listed& f = discOne[i];
        const bool failed = i >= 2;
        SCOPED_TRACE(failed ? cases[i - 2].label : "copied whole");
        EXPECT_EQ(record.holds(found(f)), !failed);
        EXPECT_EQ(record.notOnItsDiscs(platform::listedfiles::keyOf(f.folder, f.name)), failed);
    }
    {
        SCOPED_TRACE("on a disc never verified");
        EXPECT_FALSE(record.holds(found(discTwo[0])));
        EXPECT_TRUE(record.notOnItsDiscs(platform::listedfiles::keyOf(discTwo[0].folder, discTwo[0].name)));
    }
    EXPECT_FALSE(record.notOnItsDiscs(platform::listedfiles::keyOf(docs, QStringLiteral("never listed.txt"))));

    // Disc 2 verified, then burnt again after its first burn was verified
    // but not counted: the second burn did not find kept.txt of C:\Docs\.
    ASSERT_TRUE(vd::keepVerified(kinds::Family::Full, bin(), momentOf(kStamp), 2, {}, &why)) << why.toStdString();
    ASSERT_TRUE(vd::keepVerified(kinds::Family::Full, bin(), momentOf(kStamp), 1,
                                 {platform::listedfiles::keyOf(docs, QStringLiteral("kept.txt"))}, &why))
        << why.toStdString();
    const FullSetRecord::Loaded again = FullSetRecord::load(bin(), kStamp);
    ASSERT_TRUE(again.record) << again.problem.toStdString();
    EXPECT_TRUE(again.record->holds(found(discTwo[0])));
    EXPECT_FALSE(again.record->holds(found(discOne[0])));
    EXPECT_TRUE(again.record->holds(found(discOne[1])));
    EXPECT_FALSE(again.record->holds(found(discOne[2])));

    // An error list that cannot be read whole tells nothing of its disc.
    {
        QFile f(errorList);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("\"stray\" quote\",\"x\"\r\n");
    }
    EXPECT_FALSE(vd::notCopiedBy(errorList, {}, &notCopied));
    // A set that keeps no moment keeps nothing of its discs; a disc of no
    // set is none.
    EXPECT_TRUE(vd::keepVerified(kinds::Family::Full, bin(), engine::SetMoment(), 1, {}, &why));
    EXPECT_FALSE(vd::keepVerified(kinds::Family::Full, bin(), momentOf(kStamp), 0, {}, &why));
    // Nor does another listing's, which the file is not.
    EXPECT_FALSE(vd::keepVerified(kinds::Family::Full, bin(), momentOf(kStamp + 1), 1, {}, &why));
    EXPECT_EQ(why, QStringLiteral("it was made with other lists"));
}

// The change test takes a file its times take, held or not, and a file the
// set does not hold whatever its times; without a record (none asked for) a
// file is judged by its times alone.
TEST_F(FullSetRecordTest, TheChangeTestTakesWhatTheTimesTakeAndWhatTheSetDoesNotHold)
{
    const ZoneScope zone("<+02>-2");
    const qint64 listed = QDateTime(QDate(2024, 6, 15), QTime(10, 0)).toSecsSinceEpoch();
    const engine::SetRow row = fullRowListedAt(listed);
    const quint64 stamp = engine::SetMoment::of(row).stamp();
    const quint64 w = platform::writtenAt(listed - 86400 * 30, 0);
    const QString docs = QStringLiteral("C:\\Docs\\");
    ASSERT_NO_FATAL_FAILURE(writeRecord(bin(), {{docs, QStringLiteral("a.txt"), {10, 100}, 3000, w}}, {10, 2}, stamp));
    const ChangeReference withRecord = ChangeReference::ofFullSet(row.date, row.datecd, bin());
    ASSERT_TRUE(withRecord.holdsAgainstTheSet()) << withRecord.recordProblemText().toStdString();
    EXPECT_FALSE(withRecord.judgesFoldersByTheirTimes());
    EXPECT_TRUE(withRecord.recordProblemText().isEmpty());
    const ChangeReference byTimes = ChangeReference::ofFullSet(row.date, row.datecd);
    ASSERT_FALSE(byTimes.holdsAgainstTheSet());
    EXPECT_TRUE(byTimes.judgesFoldersByTheirTimes());

    const FileChange old{listed - 86400 * 30, listdate::pack(2024, 5, 16)};
    const FileChange after{listed + 60, listdate::pack(2024, 6, 15)};
    const FileAsFound held = foundAt(docs, QStringLiteral("a.txt"), {10, 100}, 3000, w, 10);
    const FileAsFound movedIn = foundAt(docs, QStringLiteral("moved.txt"), {10, 555}, 10, w, 10);
    const struct {
        const char* label;
        FileChange change;
        FileAsFound file;
        bool withRecord;
        bool byTimesAlone;
    } cases[] = {
        {"held, old times", old, held, false, false},
        {"held, changed after the set by its times", after, held, true, true},
        {"not held, old times", old, movedIn, true, false},
        {"not held, changed after the set", after, movedIn, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        int asked = 0;
        EXPECT_EQ(withRecord.takes(c.change, [&] {
            ++asked;
            return c.file;
        }),
                  c.withRecord);
        // What the scan found beside the times is looked at only when the
        // times do not take the file.
        EXPECT_EQ(asked, withRecord.takenByTimes(c.change) ? 0 : 1);
        EXPECT_EQ(byTimes.takes(c.change, [&] { return c.file; }), c.byTimesAlone);
        EXPECT_FALSE(ChangeReference().takes(c.change, [&] { return c.file; }));
    }
}

// A record that is not the full set's own, whole and sound, holds nothing:
// the change test judges by the times, and the run is told which file and
// why.
TEST_F(FullSetRecordTest, ARecordThatCannotBeUsedIsNamedAndHoldsNothing)
{
    const quint64 w = platform::writtenAt(1717200000, 0);
    const QString docs = QStringLiteral("C:\\Docs\\");
    const QVector<Listed> files = {{docs, QStringLiteral("a.txt"), {10, 100}, 3000, w},
                                   {docs, QStringLiteral("b.txt"), {10, 101}, 30, w}};
    const QString times = bin() + QStringLiteral("/Fulllist.times");
    const QString list = bin() + QStringLiteral("/Fulllist.csv");
    const auto writeList = [&](const QByteArray& bytes) {
        QFile f(list);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    const QByteArray line = "\"a.txt\",\"3000\",\"C:\\Docs\\\",\"txt\",\"01/06/2024\",\"Disk 1\"\r\n";
    const QByteArray lineB = "\"b.txt\",\"30\",\"C:\\Docs\\\",\"txt\",\"01/06/2024\",\"Disk 1\"\r\n";
    const struct {
        const char* label;
        std::function<void()> fault;
        const char* problem;
    } cases[] = {
        {"no times file", [&] { QFile::remove(times); }, "Fulllist.times is missing"},
        {"a times file cut short",
         [&] {
             QFile f(times);
             ASSERT_TRUE(f.resize(f.size() - 1));
         },
         "Fulllist.times is damaged, its size does not match the files it names"},
        {"another listing's times file",
         [&] {
             writeRecord(bin(), files, {10, 2}, kStamp + 1);
             keepDiscs(bin(), kStamp);
         },
         "Fulllist.times was made with other lists"},
        {"what its discs hold not kept", [&] { QFile::remove(bin() + QStringLiteral("/Fulllist.discs")); },
         "Fulllist.discs is missing"},
        {"what its discs hold cut short",
         [&] {
             QFile f(bin() + QStringLiteral("/Fulllist.discs"));
             ASSERT_TRUE(f.resize(f.size() - 8));
         },
         "Fulllist.discs is damaged, its check sum does not match its content"},
        {"what its discs hold garbled",
         [&] {
             QFile f(bin() + QStringLiteral("/Fulllist.discs"));
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             ASSERT_TRUE(f.seek(f.size() - 8));
             ASSERT_EQ(f.write("\x01", 1), 1);
         },
         "Fulllist.discs is damaged, its check sum does not match its content"},
        {"what another listing's discs hold", [&] { keepDiscs(bin(), kStamp + 1); },
         "Fulllist.discs was made with other lists"},
        {"a named pipe for what its discs hold",
         [&] {
             QFile::remove(bin() + QStringLiteral("/Fulllist.discs"));
             ASSERT_EQ(::mkfifo(QFile::encodeName(bin() + QStringLiteral("/Fulllist.discs")).constData(), 0600), 0);
         },
         "Fulllist.discs is no plain file, it is a named pipe (FIFO)"},
        {"no list", [&] { QFile::remove(list); }, "Fulllist.csv is missing"},
        {"a named pipe for the list",
         [&] {
             QFile::remove(list);
             ASSERT_EQ(::mkfifo(QFile::encodeName(list).constData(), 0600), 0);
         },
         "Fulllist.csv is no plain file, it is a named pipe (FIFO)"},
        {"a link for the list",
         [&] {
             QFile::remove(list);
             ASSERT_EQ(::symlink("/dev/null", QFile::encodeName(list).constData()), 0);
         },
         "Fulllist.csv is no plain file, it is a symbolic link"},
        {"a list with a stray quote", [&] { writeList(line + "\"b.txt\",\"30\"x,\"C:\\Docs\\\"\r\n"); },
         "Fulllist.csv is damaged, Line 2 of Fulllist.csv holds a stray double quote"},
        {"a list without sizes", [&] { writeList(line + "\"b.txt\",\"thirty\",\"C:\\Docs\\\"\r\n"); },
         "Fulllist.csv is damaged, Line 2 of Fulllist.csv gives no size"},
        {"a list of other files", [&] { writeList(line + "\"c.txt\",\"30\",\"C:\\Docs\\\"\r\n"); },
         "Fulllist.csv does not name the files Fulllist.times names"},
        {"a list short of a file", [&] { writeList(line); }, "Fulllist.csv does not name the files Fulllist.times names"},
        // Every part that is missing or wrong is named, the list's first.
        {"no record at all",
         [&] {
             for (const char* f : {"Fulllist.csv", "Fulllist.times", "Fulllist.discs"})
                 QFile::remove(bin() + QLatin1Char('/') + QLatin1String(f));
         },
         "Fulllist.csv is missing, Fulllist.times is missing, Fulllist.discs is missing"},
        {"a damaged list beside another listing's discs",
         [&] {
             writeList(line + "\"b.txt\",\"thirty\",\"C:\\Docs\\\"\r\n");
             keepDiscs(bin(), kStamp + 1);
         },
         "Fulllist.csv is damaged, Line 2 of Fulllist.csv gives no size, Fulllist.discs was made with other lists"},
        {"a times file cut short without what its discs hold",
         [&] {
             QFile f(times);
             ASSERT_TRUE(f.resize(f.size() - 1));
             QFile::remove(bin() + QStringLiteral("/Fulllist.discs"));
         },
         "Fulllist.times is damaged, its size does not match the files it names, Fulllist.discs is missing"},
        {"a sound record", [&] { writeList(lineB + line); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QFile::remove(list);
        ASSERT_NO_FATAL_FAILURE(writeRecord(bin(), files, {10, 2}));
        ASSERT_NO_FATAL_FAILURE(c.fault());
        const FullSetRecord::Loaded l = FullSetRecord::load(bin(), kStamp);
        EXPECT_EQ(l.problem, QString::fromUtf8(c.problem));
        EXPECT_EQ(l.record == nullptr, *c.problem != 0);
    }
    // The run's words for it.
    QFile::remove(times);
    const ZoneScope zone("<+02>-2");
    const engine::SetRow row = fullRowListedAt(QDateTime(QDate(2024, 6, 15), QTime(10, 0)).toSecsSinceEpoch());
    ASSERT_NO_FATAL_FAILURE(keepDiscs(bin(), engine::SetMoment::of(row).stamp()));
    const ChangeReference r = ChangeReference::ofFullSet(row.date, row.datecd, bin());
    EXPECT_FALSE(r.holdsAgainstTheSet());
    EXPECT_TRUE(r.judgesFoldersByTheirTimes());
    EXPECT_EQ(r.recordProblemText(), QStringLiteral("List of the last Full Backup not used, a file is judged by its dates, "
                                                    "a moved or renamed folder by its own - Fulllist.times is missing"));
    // A record gone whole is named whole, not by its last part alone.
    QFile::remove(list);
    QFile::remove(bin() + QStringLiteral("/Fulllist.discs"));
    EXPECT_EQ(ChangeReference::ofFullSet(row.date, row.datecd, bin()).recordProblemText(),
              QStringLiteral("List of the last Full Backup not used, a file is judged by its dates, a moved or renamed "
                             "folder by its own - Fulllist.csv is missing, Fulllist.times is missing, Fulllist.discs is "
                             "missing"));
}

// A list of hundreds of thousands of files is read in parts side by side:
// every file of every part is held, and a damaged line in a later part is
// named by its place in the whole list.
TEST_F(FullSetRecordTest, AListReadInPartsIsReadWholeAndItsDamageNamedByItsLine)
{
    const quint64 w = platform::writtenAt(1717200000, 0);
    QVector<Listed> files;
    const int n = 220000;
    files.reserve(n);
    for (int i = 0; i < n; ++i)
        files.push_back({QStringLiteral("C:\\Docs\\Folder %1\\").arg(i / 10),
                         QStringLiteral("document number %1 of a long set.txt").arg(i), {10, quint64(1000 + i)},
                         qint64(i + 1), w + quint64(i)});
    ASSERT_NO_FATAL_FAILURE(writeRecord(bin(), files, {10, 2}));
    const QString list = bin() + QStringLiteral("/Fulllist.csv");
    ASSERT_GT(QFileInfo(list).size(), qint64(16) << 20) << "too small a list to be read in parts";
    const FullSetRecord::Loaded loaded = FullSetRecord::load(bin(), kStamp);
    ASSERT_TRUE(loaded.record) << loaded.problem.toStdString();
    EXPECT_EQ(loaded.record->count(), n);
    for (int i = 0; i < n; i += 997) {
        const Listed& f = files[i];
        EXPECT_TRUE(loaded.record->holds(foundAt(f.folder, f.name, f.id, f.size, f.writtenAt, 10))) << i;
        EXPECT_FALSE(loaded.record->holds(foundAt(f.folder, f.name, f.id, f.size + 1, f.writtenAt, 10))) << i;
    }
    const Listed& last = files.last();
    EXPECT_TRUE(loaded.record->holds(foundAt(last.folder, last.name, last.id, last.size, last.writtenAt, 10)));

    // A stray quote in line 200,000.
    QFile f(list);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    qsizetype at = 0;
    for (int line = 1; line < 200000; ++line)
        at = bytes.indexOf('\n', at) + 1;
    ASSERT_EQ(bytes.at(at), '"');
    bytes[at + 1] = '"';
    ASSERT_TRUE(f.seek(0));
    ASSERT_EQ(f.write(bytes), bytes.size());
    f.close();
    EXPECT_EQ(FullSetRecord::load(bin(), kStamp).problem,
              QStringLiteral("Fulllist.csv is damaged, Line 200000 of Fulllist.csv holds a stray double quote"));
}

// After a full set of C:\Docs, listed by a scan and kept as a listing keeps
// it: a folder moved in from outside the drive, a folder the set left out
// (a temporary folder) and one whose name no list can carry, each given an
// ordinary name, a file cut to another size with its dates kept, and a new
// file dated back. Their files are taken whatever their dates, by the scan
// and by the set's choice; the files left as they were are not. The set was
// listed on a later day than every file's times, so no date takes any.
TEST_F(FullSetRecordTest, TheScanAndTheSetsChoiceTakeWhatTheFullSetDoesNotHold)
{
    const qint64 monthAgo = QDateTime::currentSecsSinceEpoch() - 30 * 86400;
    const QString home = homeDir();
    QStringList made;
    for (const char* f : {"Docs/kept.txt", "Docs/cut.txt", "Docs/Deep/kept.txt", "Temp/Dl/b.txt"})
        made << makeFile(QLatin1String(f), QByteArray(3000, 'k'));
    const QByteArray badName = QFile::encodeName(home) + "/bad\xe9name";
    ASSERT_EQ(::mkdir(badName.constData(), 0755), 0);
    {
        // Its bytes as they are: no text holds them.
        const int fd = ::open((badName + "/n.txt").constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "set aside", 9), 9);
        ::close(fd);
    }
    const QString outside = tmpPath(QStringLiteral("out/ProjA"));
    ASSERT_TRUE(QDir().mkpath(outside));
    {
        QFile f(outside + QStringLiteral("/a.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("moved in");
    }
    for (const QString& f : made + QStringList{outside + QStringLiteral("/a.txt")})
        ASSERT_NO_FATAL_FAILURE(setTimes(f, monthAgo));
    {
        const struct timespec t[2] = {{time_t(monthAgo), 0}, {time_t(monthAgo), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (badName + "/n.txt").constData(), t, 0), 0);
    }

    // The full set: what its scan listed, kept as its listing keeps it.
    const qint64 listedAt = QDateTime::currentSecsSinceEpoch() + 2 * 86400;
    const engine::SetRow row = fullRowListedAt(listedAt);
    {
        DriveList full;
        ASSERT_TRUE(drivescan::scanDrive(full, QStringLiteral("C:\\"), drivescan::Options(), drivescan::ListingTest(),
                                         drivescan::Surroundings()));
        ASSERT_EQ(sortedPathsOf(full), (QStringList{QStringLiteral("C:\\Docs\\Deep\\kept.txt"), QStringLiteral("C:\\Docs\\cut.txt"),
                                            QStringLiteral("C:\\Docs\\kept.txt")}));
        QVector<Listed> listed;
        for (qint64 i = 0; i < full.count(); ++i)
            listed.push_back({full.folder(i), full.name(i).toString(), full.identity(i), full.size(i), full.writtenAt(i)});
        ASSERT_NO_FATAL_FAILURE(writeRecord(bin(), listed, full.driveFolders().value(0).seen.id,
                                            engine::SetMoment::of(row).stamp()));
    }

    // mv ../out/ProjA Docs/; mv Temp/Dl Docs/; mv bad?name goodname
    renameIn(outside, home + QStringLiteral("/Docs/ProjA"));
    renameIn(home + QStringLiteral("/Temp/Dl"), home + QStringLiteral("/Docs/Dl"));
    ASSERT_EQ(::rename(badName.constData(), QFile::encodeName(home + QStringLiteral("/goodname")).constData()), 0);
    {
        QFile f(home + QStringLiteral("/Docs/cut.txt"));
        ASSERT_TRUE(f.resize(100));
    }
    ASSERT_NO_FATAL_FAILURE(setTimes(home + QStringLiteral("/Docs/cut.txt"), monthAgo));
    const QString dated = makeFile(QStringLiteral("Docs/dated.txt"), "new, dated back");
    ASSERT_NO_FATAL_FAILURE(setTimes(dated, monthAgo));

    const ChangeReference reference = ChangeReference::ofFullSet(row.date, row.datecd, bin());
    ASSERT_TRUE(reference.holdsAgainstTheSet()) << reference.recordProblemText().toStdString();
    DriveList scan;
    ASSERT_TRUE(drivescan::scanDrive(scan, QStringLiteral("C:\\"), drivescan::Options(),
                                     drivescan::incrementalTest(reference), drivescan::Surroundings()));
    const QStringList taken = {QStringLiteral("C:\\Docs\\Dl\\b.txt"), QStringLiteral("C:\\Docs\\ProjA\\a.txt"),
                               QStringLiteral("C:\\Docs\\cut.txt"), QStringLiteral("C:\\Docs\\dated.txt"),
                               QStringLiteral("C:\\goodname\\n.txt")};
    EXPECT_EQ(sortedPathsOf(scan), taken);
    // The same times alone take none of them.
    DriveList byTimes;
    ASSERT_TRUE(drivescan::scanDrive(byTimes, QStringLiteral("C:\\"), drivescan::Options(),
                                     drivescan::incrementalTest(ChangeReference::ofFullSet(row.date, row.datecd)),
                                     drivescan::Surroundings()));
    EXPECT_EQ(sortedPathsOf(byTimes), QStringList());

    // The set's choice takes each row the scan listed, and passes over a row
    // of a file the set holds.
    const qint64 heldRow = [&] {
        DriveList all;
        drivescan::scanDrive(all, QStringLiteral("C:\\"), drivescan::Options(), drivescan::ListingTest(),
                             drivescan::Surroundings());
        for (qint64 i = 0; i < all.count(); ++i) {
            if (all.folder(i) == QLatin1String("C:\\Docs\\") && all.name(i) == u"kept.txt") {
                scan.append(all.name(i), all.size(i), scan.addFolder(all.folder(i)), all.modified(i), all.created(i),
                            all.identity(i), all.writtenAt(i), all.change(i));
                return scan.count() - 1;
            }
        }
        return qint64(-1);
    }();
    ASSERT_GE(heldRow, 0);
    FileRefList selection(&scan, {});
    FileRefList aside(&scan, {});
    engine::BackupSet set(kinds::Family::Incremental);
    set.attach(scan, selection, aside);
    engine::BackupSet::Discs discs;
    discs.totalBlocks = 359844;
    discs.dataFolder = programDir();
    discs.roomFamily = kinds::Family::Incremental;
    discs.reference = reference;
    set.beginChoice(discs);
    const quint32 suffix = selection.addSuffix(QStringLiteral("txt"));
    for (qint64 i = 0; i < scan.count(); ++i)
        EXPECT_EQ(set.offer(quint32(i), suffix),
                  i == heldRow ? engine::BackupSet::Choice::Passed : engine::BackupSet::Choice::Selected)
            << scan.folder(i).toStdString() << scan.name(i).toString().toStdString();
}

// Without the full set's record a folder is judged by its own times, on the
// safe side: one whose status changed after the set has every file below it
// taken whatever their dates, and is named once (a folder below it is not
// named again), whatever its entries did: a folder renamed, one that got a
// new file, and one moved in from outside the drive that then got a new file
// (its last write moved by the new entry, as a folder's does whose entries
// changed). A folder left as it was has nothing taken. The files were made
// on the day before the set, in a zone whose midnight fell between them and
// the set (a file's birth cannot be put back).
TEST_F(FullSetRecordTest, WithoutTheSetsRecordAFolderWhoseStatusChangedSinceIsNamedAndItsFilesTaken)
{
    for (const char* f : {"Kept/k.txt", "Old/a.txt", "Old/Deeper/b.txt", "Busy/old.txt", "Busy/Sub/deep.txt"})
        makeFile(QLatin1String(f), QByteArray(100, 'o'));
    const QString outside = tmpPath(QStringLiteral("out/ProjA"));
    ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/Sub")));
    for (const char* f : {"/a.txt", "/Sub/s.txt"}) {
        QFile file(outside + QLatin1String(f));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("made outside the drive");
    }
    const qint64 midnight = QDateTime::currentSecsSinceEpoch() + 1;
    const ZoneScope zone(zoneAhead(aheadWithMidnightAt(midnight)).constData());
    // A tenth of a second past it: the times the system gives a file lag
    // the clock by up to a tick.
    ASSERT_TRUE(waitUntil([&] { return QDateTime::currentMSecsSinceEpoch() >= midnight * 1000 + 100; }, 5000));
    const engine::SetRow row = fullRowListedAt(midnight);
    renameIn(homeDir() + QStringLiteral("/Old"), homeDir() + QStringLiteral("/New"));
    makeFile(QStringLiteral("Busy/added.txt"), "new");
    // mv ../out/ProjA .; then a new file in it
    renameIn(outside, homeDir() + QStringLiteral("/ProjA"));
    makeFile(QStringLiteral("ProjA/new.txt"), "new");

    // No times file in bin: the record cannot be used.
    const ChangeReference reference = ChangeReference::ofFullSet(row.date, row.datecd, bin());
    ASSERT_FALSE(reference.holdsAgainstTheSet());
    EXPECT_FALSE(reference.recordProblemText().isEmpty());
    DriveList scan;
    ASSERT_TRUE(drivescan::scanDrive(scan, QStringLiteral("C:\\"), drivescan::Options(),
                                     drivescan::incrementalTest(reference), drivescan::Surroundings()));
    EXPECT_EQ(sortedPathsOf(scan),
              (QStringList{QStringLiteral("C:\\Busy\\Sub\\deep.txt"), QStringLiteral("C:\\Busy\\added.txt"),
                           QStringLiteral("C:\\Busy\\old.txt"), QStringLiteral("C:\\New\\Deeper\\b.txt"),
                           QStringLiteral("C:\\New\\a.txt"), QStringLiteral("C:\\ProjA\\Sub\\s.txt"),
                           QStringLiteral("C:\\ProjA\\a.txt"), QStringLiteral("C:\\ProjA\\new.txt")}));
    QStringList named = scan.movedFolders();
    named.sort();
    EXPECT_EQ(named, (QStringList{QStringLiteral("C:\\Busy\\"), QStringLiteral("C:\\New\\"),
                                  QStringLiteral("C:\\ProjA\\")}));
    EXPECT_EQ(ChangeReference::movedFolderText(QStringLiteral("C:\\New\\")),
              QStringLiteral("Folder moved, renamed or changed since the last Full Backup, its files taken whatever "
                             "their dates - C:\\New\\"));
    // The set's choice reads the same rows the same way.
    for (qint64 i = 0; i < scan.count(); ++i)
        EXPECT_TRUE(reference.takes(scan, i)) << scan.name(i).toString().toStdString();
}
