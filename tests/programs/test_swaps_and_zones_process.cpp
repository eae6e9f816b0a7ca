// Backups made by the built corvane in a process of its own ("/full", and
// incremental sets from the menu of the interactive program) that read only
// what the user has and judge a file by what happened to it: a folder
// swapped for a link to a folder the user never had while the scan is
// inside its neighbour, a folder of the burnt tree swapped for such a link
// between the write and the verification, a set whose second start runs
// under another time zone (with its times file sound or not), another file
// at a listed path between two starts, files changed while the disc is
// written, an incremental set after a move of time zone across midnight or
// after the clock went back across it, an incremental set of what the file
// system says changed whatever its dates, and the resets that take a set's
// work files with it.
#include "ProgramProcess.h"

#include "base/ListFile.h"
#include "burner/VirtualDrives.h"
#include "engine/SetMoment.h"
#include "shell/ACCDATA.h"
#include "support/DiscImage.h"
#include "support/PlannedDisc.h"
#include "support/SwappedFile.h"
#include "support/ZoneScope.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QtEndian>
#include <functional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kDrive = QStringLiteral("Swaps And Zones CD");

// What a second start finds in place of its set's times file, and the
// event-log row that names it (empty: none).
struct TimesFault {
    const char* label;
    std::function<void(const QString& times, const QByteArray& sound)> fault;
    QString row;
};

const QString kTimesNamed =
    QStringLiteral("Times of the listing not used, files judged by their listed days - Fulllist.times ");


class SwapsAndZones : public ProgramProcessTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ProgramProcessTest::SetUp());
        freshDatabasesAndWriter(kDrive, burner::MediumKind::CdRw);
    }

    // "corvane /full" run to its end under the time zone TZ; its exit status.
    int runUnder(const QString& tz) { return runFull(inZone(programEnvironment(), tz)); }
    // ... with that environment, within that time (its process id into
    // *pid, where given).
    int runFull(const QProcessEnvironment& env, int timeoutMs = 180000, qint64* pid = nullptr)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(program(), {QStringLiteral("/full")});
        if (pid && p.waitForStarted(10000))
            *pid = p.processId();
        return runToEnd(p, timeoutMs);
    }
    static QProcessEnvironment inZone(QProcessEnvironment env, const QString& tz)
    {
        env.insert(QStringLiteral("TZ"), tz);
        return env;
    }
    // A time zone that many seconds ahead of UTC, as TZ names it.
    static QString zoneAhead(qint64 ahead) { return QString::fromLatin1(::zoneAhead(ahead)); }

#ifdef CORVANE_FAKETIME
    // That environment with the program's clock put ahead `by` (libfaketime's
    // FAKETIME: "+8h"); the files' times and the timers as the system gives
    // them.
    static QProcessEnvironment clockAhead(QProcessEnvironment env, const char* by)
    {
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(CORVANE_FAKETIME));
        env.insert(QStringLiteral("FAKETIME"), QLatin1String(by));
        env.insert(QStringLiteral("NO_FAKE_STAT"), QStringLiteral("1"));
        env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
        return env;
    }
#endif
    // A program started with the clock put ahead: what the library leaves
    // of a program that started others (its shared memory and semaphore,
    // named by the program's process id) goes with the test, for a later
    // process of the same id would be refused it.
    void startedWithClockAhead(qint64 pid) { m_clockAhead << pid; }
    void TearDown() override
    {
        for (qint64 pid : std::as_const(m_clockAhead)) {
            QFile::remove(QStringLiteral("/dev/shm/faketime_shm_%1").arg(pid));
            QFile::remove(QStringLiteral("/dev/shm/sem.faketime_sem_%1").arg(pid));
        }
        ProgramProcessTest::TearDown();
    }

    // The instant the last full set's listing began, as its state row keeps
    // it (milliseconds since 1970; -1 when the row keeps none).
    qint64 fullSetListedMs()
    {
        const ACCDATA::StateRow full = ACCDATA::ReadStateRow(QStringLiteral("CDWRITE"));
        ACCDATA::CloseAll();
        engine::SetRow row;
        row.date = full.dateoflist;
        row.datecd = full.datecd;
        const engine::SetMoment moment = engine::SetMoment::of(row);
        return moment.known() ? moment.here().toMSecsSinceEpoch() : -1;
    }
    // Until this computer's clock has reached that instant (seconds since
    // 1970), which is at most a second or two away.
    bool clockReaches(qint64 instant)
    {
        return waitUntil([instant] { return QDateTime::currentMSecsSinceEpoch() >= instant * 1000; });
    }
    // The incremental set (Auto, from the menu) with that environment; the
    // event log's rows it wrote.
    QStringList incrementalAuto(const QProcessEnvironment& env, qint64* pid = nullptr)
    {
        const qsizetype before = logTexts().size();
        atTheMenu(env, QStringLiteral("answer OK\ntrigger IB\nclick Tbackup.Command2\nclick InsertDisk.Command1\nend\n"),
                  incrementalEnded(before), pid);
        return logTextsFrom(before);
    }
    // The full set ("corvane /full" on a blank) run in a zone whose
    // midnight fell a moment before, so every file made before it is of the
    // day before; that zone into *zone.
    void fullSetJustAfterMidnight(QProcessEnvironment* zone)
    {
        const qint64 midnight = QDateTime::currentSecsSinceEpoch() + 1;
        *zone = inZone(programEnvironment(), zoneAhead(aheadWithMidnightAt(midnight)));
        ASSERT_TRUE(clockReaches(midnight));
        ASSERT_NO_FATAL_FAILURE(blank());
        ASSERT_EQ(runFull(*zone), 0);
    }
    // The disc in the tray taken out and a blank put in, the incremental set
    // (Auto, from the menu) with that environment: the image of the disc it
    // burnt, empty (a failure) when it burnt none. `texts` gets the event
    // log's rows it wrote, `pid` the program's process id.
    QString incrementalOnABlank(const QProcessEnvironment& env, QStringList* texts, qint64* pid = nullptr)
    {
        if (!burner::VirtualDrives::eject(kDrive)) {
            ADD_FAILURE() << "the disc in the tray could not be taken out";
            return {};
        }
        blank();
        if (HasFatalFailure())
            return {};
        const qsizetype ejected = burner::VirtualDrives::ejectedImages(kDrive).size();
        *texts = incrementalAuto(env, pid);
        if (burner::VirtualDrives::ejectedImages(kDrive).size() <= ejected) {
            ADD_FAILURE() << "no incremental disc was burnt: " << texts->join(QLatin1Char('|')).toStdString();
            return {};
        }
        return burner::VirtualDrives::ejectedImages(kDrive).last();
    }

    // The texts of the event log's rows from the row `from` on.
    QStringList logTextsFrom(qsizetype from) { return logTexts().mid(from); }

    // Whether an incremental set of one disc begun at the menu once the
    // event log had `before` rows has ended: nothing to back up, or its
    // disc burnt and taken out of the tray for the next.
    std::function<bool(const QStringList&)> incrementalEnded(qsizetype before)
    {
        const qsizetype ejected = burner::VirtualDrives::ejectedImages(kDrive).size();
        return [this, before, ejected](const QStringList&) {
            const QStringList t = logTextsFrom(before);
            return !t.filter(QStringLiteral("Nothing to Backup")).isEmpty()
                   || (!t.filter(QStringLiteral("Burn Completed")).isEmpty()
                       && burner::VirtualDrives::ejectedImages(kDrive).size() > ejected
                       && burner::VirtualDrives::hasDisc(kDrive));
        };
    }

    // The files of the disc image below /txt/Docs/, by name.
    static QStringList docsOn(const QString& image)
    {
        QStringList out;
        for (const QString& path : discimage::paths(image)) {
            if (path.startsWith(QLatin1String("/txt/Docs/")))
                out << QFileInfo(path).fileName();
        }
        out.sort();
        return out;
    }

    // What a start leaves in the data folder for the next (the databases,
    // the set's lists and times file, the disc's information), name and
    // bytes, and the same put back in place of what is there then.
    QMap<QString, QByteArray> workFiles()
    {
        ACCDATA::CloseAll();
        QMap<QString, QByteArray> out;
        const QDir bin(binDir());
        for (const QString& n : bin.entryList(kWorkFiles, QDir::Files)) {
            QFile f(bin.filePath(n));
            EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << n.toStdString();
            out.insert(n, f.readAll());
        }
        return out;
    }
    void putBack(const QMap<QString, QByteArray>& files)
    {
        ACCDATA::CloseAll();
        QDir bin(binDir());
        for (const QString& n : bin.entryList(kWorkFiles, QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot)) {
            const QString path = bin.filePath(n);
            if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
                QDir(path).removeRecursively();
            else
                QFile::remove(path);
        }
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            QFile f(bin.filePath(it.key()));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << it.key().toStdString();
            ASSERT_EQ(f.write(it.value()), it.value().size());
        }
    }
    inline static const QStringList kWorkFiles = {QStringLiteral("*.mde"), QStringLiteral("*.csv"),
                                                  QStringLiteral("*.times"), QStringLiteral("DISK.NFO")};

private:
    QList<qint64> m_clockAhead;

protected:

    // The names of the second disc's files of a two-disc set whose first
    // disc is in the tray.
    QStringList secondDisc(const QStringList& files)
    {
        const QStringList first = docsOn(tray());
        QStringList second;
        for (const QString& f : files) {
            if (!first.contains(f))
                second << f;
        }
        return second;
    }

    // A folder only its owner may enter, outside the drive's folder, holding
    // a file of that name and content: what a user never had (as root, the
    // stand-in for a folder only root may read).
    QString foreignFolder(const QString& name, const QString& file, const QByteArray& content)
    {
        const QString folder = tmpPath(name);
        EXPECT_TRUE(QDir().mkpath(folder));
        QFile f(folder + QLatin1Char('/') + file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        return folder;
    }
};

// The subfolders of a folder in the order the system gives them (the order
// a scan meets them in).
QStringList foldersInReadingOrder(const QString& folder)
{
    QStringList out;
    DIR* d = ::opendir(QFile::encodeName(folder).constData());
    if (!d)
        return out;
    while (const struct dirent* e = ::readdir(d)) {
        const QString n = QFile::decodeName(e->d_name);
        if (n != QLatin1String(".") && n != QLatin1String("..") && QFileInfo(folder + QLatin1Char('/') + n).isDir())
            out << n;
    }
    ::closedir(d);
    return out;
}

void setTimes(const QString& path, qint64 accessed, qint64 written)
{
    const struct timespec t[2] = {{time_t(accessed), 0}, {time_t(written), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), t, 0), 0) << path.toStdString();
}

// The file last written at that instant, in milliseconds since 1970.
void setWrittenMs(const QString& path, qint64 ms)
{
    const struct timespec t[2] = {{time_t(ms / 1000), long(ms % 1000) * 1000000}, {time_t(ms / 1000), long(ms % 1000) * 1000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), t, 0), 0) << path.toStdString();
}

void writeWhole(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The bytes a failure shows of what a test compares: how many, and their
// digest.
std::string shown(const QByteArray& bytes)
{
    return QStringLiteral("%1 bytes %2")
        .arg(bytes.size())
        .arg(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16)))
        .toStdString();
}

// A times file of this version as an earlier version kept it: the instants
// of the files whose instant it knows, without the files' identity (empty
// when the file is none of this version's).
QByteArray asAnEarlierVersionKeptIt(const QByteArray& times)
{
    constexpr qint64 kHeader = 48, kRoot = 32, kRecord = 40;
    if (!times.startsWith("CVLTIME2") || times.size() < kHeader)
        return QByteArray();
    const quint64 files = qFromLittleEndian<quint64>(times.constData() + 8);
    const quint64 roots = qFromLittleEndian<quint64>(times.constData() + 16);
    if (qint64(kHeader + roots * kRoot + files * kRecord) != times.size())
        return QByteArray();
    QByteArray records;
    quint64 kept = 0;
    for (quint64 i = 0; i < files; ++i) {
        const char* r = times.constData() + kHeader + roots * kRoot + i * kRecord;
        if (!(qFromLittleEndian<quint64>(r + 32) & 1))
            continue;
        records.append(r, 16);
        ++kept;
    }
    char count[8];
    qToLittleEndian(kept, count);
    return QByteArray("CVLTIME1") + QByteArray(count, 8) + records;
}

} // namespace

// While the scan is inside one folder of C:\Docs (its parent's entries
// read), each other folder there is replaced by a link to a folder the user
// never had. The scan enters none of them: their place is named on the
// disc's error list as a folder it could not read, and nothing of the
// foreign folder is listed or burnt.
TEST_F(SwapsAndZones, TheScanEntersNoFolderSwappedForALinkWhileItWalks)
{
    for (int i = 0; i < 20; ++i)
        makeFile(QStringLiteral("Docs/sub%1/note%1.txt").arg(i, 2, 10, QLatin1Char('0')),
                 QByteArray(1000 + i, char('a' + i % 20)));
    const QString foreign =
        foreignFolder(QStringLiteral("foreign"), QStringLiteral("secret.txt"), QByteArray(2000, 'S'));
    ASSERT_NO_FATAL_FAILURE(blank());
    const QString docs = homeDir() + QStringLiteral("/Docs");
    const QStringList order = foldersInReadingOrder(docs);
    ASSERT_EQ(order.size(), 20);
    // The scan is held inside the first folder it enters.
    const QString mark = tmpPath(QStringLiteral("held"));
    QProcess p;
    ASSERT_TRUE(startHeld(p,
                          withFaults(programEnvironment(), {{"CVTEST_HOLD_FOLDER", docs + QLatin1Char('/') + order.first()},
                                                            {"CVTEST_HOLD_MARK", mark}}),
                          mark))
        << "the scan never entered " << order.first().toStdString();
    for (const QString& sub : order.mid(1)) {
        const QByteArray path = QFile::encodeName(docs + QLatin1Char('/') + sub);
        ASSERT_EQ(::rename(path.constData(), (path + "-gone").constData()), 0);
        ASSERT_EQ(::symlink(QFile::encodeName(foreign).constData(), path.constData()), 0);
    }
    ASSERT_TRUE(QFile::remove(mark));
    EXPECT_EQ(exitCodeAtEnd(p, 180000), 0);

    const QString disc = readBack(tray());
    const QStringList onDisc = discimage::paths(tray());
    EXPECT_TRUE(onDisc.contains(QStringLiteral("/txt/Docs/%1/note%2.txt").arg(order.first(), order.first().mid(3))))
        << onDisc.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(onDisc.filter(QStringLiteral("secret")).isEmpty()) << onDisc.join(QLatin1Char(' ')).toStdString();
    bool ok = false;
    QString setList;
    for (const QString& path : onDisc) {
        if (path.compare(QLatin1String("/FullList.csv"), Qt::CaseInsensitive) == 0)
            setList = path;
    }
    ASSERT_FALSE(setList.isEmpty()) << onDisc.join(QLatin1Char(' ')).toStdString();
    const QVector<QStringList> listed = listfile::readAllLines(disc + setList, &ok);
    EXPECT_TRUE(ok);
    QStringList names;
    for (const QStringList& r : listed)
        names << r.value(0);
    EXPECT_EQ(names, QStringList{QStringLiteral("note%1.txt").arg(order.first().mid(3))});
    QVector<QStringList> wanted;
    for (const QString& sub : order.mid(1))
        wanted.push_back({QStringLiteral("Could Not Copy, FOLDER NOT READABLE - it is now a symbolic link"), QString(),
                          QStringLiteral("C:\\Docs\\") + sub + QLatin1Char('\\')});
    QVector<QStringList> errors = listfile::readAllLines(disc + QStringLiteral("/errorlist1.csv"), &ok);
    EXPECT_TRUE(ok);
    const auto byFolder = [](const QStringList& a, const QStringList& b) { return a.value(2) < b.value(2); };
    std::sort(errors.begin(), errors.end(), byFolder);
    std::sort(wanted.begin(), wanted.end(), byFolder);
    EXPECT_EQ(errors, wanted);
}

// Between the write of the disc and its verification, the folder of a burnt
// file is replaced by a link to a folder the user never had, holding a file
// of the same name and size. The verification reads nothing there (the
// foreign file is not even read: its access time stays), names the file as
// changed since the burn, in the burn's log and the event log, and the disc,
// which holds the listed bytes, counts as verified.
TEST_F(SwapsAndZones, TheCheckAfterTheBurnReadsNothingSwappedInAndNamesTheFileChanged)
{
    makeFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'));
    const QByteArray listed(4096, 'L');
    const QString target = makeFile(QStringLiteral("Docs/Z/t.txt"), listed);
    const QString foreign = foreignFolder(QStringLiteral("outside/Z"), QStringLiteral("t.txt"), QByteArray(4096, 'S'));
    const QString foreignFile = foreign + QStringLiteral("/t.txt");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    ASSERT_NO_FATAL_FAILURE(setTimes(foreignFile, now - 2 * 86400, now - 3 * 86400));
    ASSERT_NO_FATAL_FAILURE(blank());

    const QString mark = tmpPath(QStringLiteral("held"));
    QProcess p;
    ASSERT_TRUE(startHeld(p,
                          withFaults(programEnvironment(), {{"CVTEST_HOLD_OPEN", QStringLiteral("t.txt")},
                                                            {"CVTEST_HOLD_READ_ONLY", QStringLiteral("1")},
                                                            {"CVTEST_HOLD_ONCE_WRITTEN", tray()},
                                                            {"CVTEST_HOLD_MARK", mark}}),
                          mark))
        << "the run never looked at the burnt file again";
    ASSERT_NO_FATAL_FAILURE(support::swapListedFile(support::Swap::FolderLink, target, foreignFile));
    ASSERT_TRUE(QFile::remove(mark));
    EXPECT_EQ(exitCodeAtEnd(p, 180000), 0);

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(foreignFile).constData(), &st), 0);
    EXPECT_EQ(qint64(st.st_atim.tv_sec), now - 2 * 86400) << "the foreign file was read";
    const QString disc = readBack(tray());
    QFile burnt(disc + QStringLiteral("/txt/Docs/Z/t.txt"));
    ASSERT_TRUE(burnt.open(QIODevice::ReadOnly));
    EXPECT_EQ(burnt.readAll(), listed);

    const QString file = QStringLiteral("C:\\Docs\\Z\\t.txt");
    const QStringList texts = logTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("File changed since it was burnt, not verified - ") + file))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("Error Disk Verification Failed - BQError 102")))
        << texts.join(QLatin1Char('|')).toStdString();
    QVector<QStringList> burnLog;
    EXPECT_EQ(burnRow(&burnLog), QStringLiteral("Burn Completed, 1 file(s) changed since the burn, not verified, "
                                                "verify data on disk to ensure data quality"));
    EXPECT_EQ(burnLog, (QVector<QStringList>{{QStringLiteral("File Changed Since the Burn, Not Verified"), file}}));
}

// A set of two discs whose second start runs 26 hours of time zone away
// from the first (each file written on another day there): no file changed,
// so the second disc holds every file of its list; the one file really
// written after the listing (same size, same day where it was listed) is
// named as changed and left out.
TEST_F(SwapsAndZones, AStartUnderAnotherTimeZoneFindsNoFileChangedThatWasNot)
{
    // Discs that leave some 4 MB for files beside the disc's own (sized by
    // the room they give, so larger disc tools leave the set as it is): 6
    // files of 1 MB take two.
    const qint64 kDiscBlocks = support::discBlocksGiving(4200000);
    const qint64 written = QDateTime(QDate(2024, 6, 15), QTime(12, 0), Qt::UTC).toSecsSinceEpoch();
    QStringList files;
    for (int i = 0; i < 6; ++i) {
        const QString rel = QStringLiteral("Docs/part%1.txt").arg(i);
        const QString path = makeFile(rel, QByteArray(1000000, char('a' + i)));
        ASSERT_NO_FATAL_FAILURE(setTimes(path, written, written));
        files << QFileInfo(rel).fileName();
    }
    ASSERT_NO_FATAL_FAILURE(blank(kDiscBlocks));
    // Twelve hours behind UTC: the files were written on 15/06/2024.
    ASSERT_EQ(runUnder(QStringLiteral("<-12>12")), 0);
    ASSERT_EQ(QDir(binDir()).entryList({QStringLiteral("Fullbackuplist*.csv")}, QDir::Files).size(), 2)
        << "the set is not one of two discs";
    QStringList first;
    for (const QString& path : discimage::paths(tray())) {
        if (path.startsWith(QLatin1String("/txt/Docs/")))
            first << QFileInfo(path).fileName();
    }
    ASSERT_FALSE(first.isEmpty());
    ASSERT_LT(first.size(), files.size()) << "the set holds one disc";
    QStringList second;
    for (const QString& f : std::as_const(files)) {
        if (!first.contains(f))
            second << f;
    }
    // Written again after the listing, its size and day as listed.
    const QString touched = homeDir() + QStringLiteral("/Docs/") + second.first();
    {
        QFile f(touched);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write("changed");
    }
    ASSERT_NO_FATAL_FAILURE(setTimes(touched, written + 60, written + 60));
    ASSERT_TRUE(burner::VirtualDrives::eject(kDrive));
    ASSERT_NO_FATAL_FAILURE(blank(kDiscBlocks));

    // Fourteen hours ahead of UTC: the files were written on 16/06/2024.
    EXPECT_EQ(runUnder(QStringLiteral("<+14>-14")), 0);
    QStringList onSecond;
    for (const QString& path : discimage::paths(tray())) {
        if (path.startsWith(QLatin1String("/txt/Docs/")))
            onSecond << QFileInfo(path).fileName();
    }
    onSecond.sort();
    QStringList expected = second.mid(1);
    expected.sort();
    EXPECT_EQ(onSecond, expected);
    const QString disc = readBack(tray());
    QStringList changed;
    for (const QString& name : QDir(disc).entryList({QStringLiteral("errorlist*.csv")}, QDir::Files)) {
        for (const QStringList& r : listfile::readAllLines(disc + QLatin1Char('/') + name))
            changed << r.value(0) + QLatin1Char('|') + r.value(1);
    }
    EXPECT_EQ(changed, QStringList{QStringLiteral("Could Not Copy, FILE CHANGED SINCE THE LISTING|") + second.first()});
}

// The first start of a set of two discs runs twelve hours behind UTC, the
// second, once for each fault, fourteen hours ahead of it, where each file
// was last written on another day (every other file at the very start of
// 1970). Whatever stands in place of the set's times file then is named in
// the event log, and each file is judged by its day where the set was
// listed: the second disc holds all of its files, and nothing waits on a
// pipe; the row names the disc being burnt. A sound times file, and an
// earlier version's, tell every file's instant.
TEST_F(SwapsAndZones, ASecondStartJudgesItsFilesWhereTheSetWasListedWhateverItsTimesFile)
{
    const std::vector<TimesFault> faults = {
        {"sound", [](const QString&, const QByteArray&) {}, QString()},
        {"missing", [](const QString& times, const QByteArray&) { QFile::remove(times); },
         kTimesNamed + QStringLiteral("is missing")},
        {"garbled",
         [](const QString& times, const QByteArray& sound) {
             QByteArray b = sound;
             b[b.size() - 30] = char(b[b.size() - 30] ^ 0x5a);
             writeWhole(times, b);
         },
         kTimesNamed + QStringLiteral("is damaged, its check sum does not match its content")},
        {"a named pipe",
         [](const QString& times, const QByteArray&) {
             QFile::remove(times);
             ASSERT_EQ(::mkfifo(QFile::encodeName(times).constData(), 0600), 0);
         },
         kTimesNamed + QStringLiteral("is no plain file, it is a named pipe (FIFO)")},
        {"another listing's",
         [](const QString& times, const QByteArray& sound) {
             QByteArray b = sound;
             b[24] = char(b[24] ^ 1);
             writeWhole(times, b);
         },
         kTimesNamed + QStringLiteral("was made with other lists")},
        {"an earlier version's",
         [](const QString& times, const QByteArray& sound) {
             const QByteArray earlier = asAnEarlierVersionKeptIt(sound);
             ASSERT_FALSE(earlier.isEmpty()) << "no times file of this version";
             writeWhole(times, earlier);
         },
         QString()},
    };
    const qint64 kDiscBlocks = support::discBlocksGiving(4200000);
    const qint64 noon = QDateTime(QDate(2024, 6, 15), QTime(12, 0), Qt::UTC).toSecsSinceEpoch();
    QStringList files;
    for (int i = 0; i < 6; ++i) {
        const QString rel = QStringLiteral("Docs/part%1.txt").arg(i);
        const QString path = makeFile(rel, QByteArray(1000000, char('a' + i)));
        const qint64 at = i % 2 ? 0 : noon;
        ASSERT_NO_FATAL_FAILURE(setTimes(path, at, at));
        files << QFileInfo(rel).fileName();
    }
    ASSERT_NO_FATAL_FAILURE(blank(kDiscBlocks));
    ASSERT_EQ(runUnder(QStringLiteral("<-12>12")), 0);
    const QStringList second = secondDisc(files);
    ASSERT_FALSE(second.isEmpty());
    ASSERT_LT(second.size(), files.size()) << "the set holds one disc";
    const QMap<QString, QByteArray> afterFirst = workFiles();
    const QString times = binDir() + QStringLiteral("/Fulllist.times");
    ASSERT_TRUE(afterFirst.contains(QStringLiteral("Fulllist.times")));
    for (const TimesFault& c : faults) {
        SCOPED_TRACE(c.label);
        ASSERT_NO_FATAL_FAILURE(putBack(afterFirst));
        ASSERT_NO_FATAL_FAILURE(c.fault(times, afterFirst.value(QStringLiteral("Fulllist.times"))));
        ASSERT_TRUE(burner::VirtualDrives::eject(kDrive));
        ASSERT_NO_FATAL_FAILURE(blank(kDiscBlocks));
        const qsizetype before = logTexts().size();
        // Nothing holds the start: it ends within two minutes.
        EXPECT_EQ(runFull(inZone(programEnvironment(), QStringLiteral("<+14>-14")), 120000), 0);
        EXPECT_EQ(docsOn(tray()), second);
        const QStringList texts = logTextsFrom(before);
        if (c.row.isEmpty()) {
            EXPECT_TRUE(texts.filter(QStringLiteral("Times of the listing")).isEmpty())
                << texts.join(QLatin1Char('|')).toStdString();
        } else {
            EXPECT_TRUE(texts.contains(c.row)) << texts.join(QLatin1Char('|')).toStdString();
            // Said of the disc this start burns, the set's last: 1/2.
            QStringList numbered;
            for (const QStringList& r : logRows().mid(before)) {
                if (r.value(6) == c.row)
                    numbered << r.value(5);
            }
            ACCDATA::CloseAll();
            EXPECT_EQ(numbered, QStringList{QStringLiteral("1/2")});
        }
        EXPECT_TRUE(texts.filter(QStringLiteral("changed since the listing")).isEmpty())
            << texts.join(QLatin1Char('|')).toStdString();
    }
}

// Between the starts of a set of three discs, a file of the second disc is
// replaced by a hard link to a file the user never had (of its size and
// time), then, before the third, the drive's folder by a link to a copy of
// it (each file of its size and time). Neither start burns any of those
// bytes: each such file is named on the disc's error list and in the event
// log as changed since the listing.
TEST_F(SwapsAndZones, ALaterStartBurnsNoOtherFileAtAListedPath)
{
    const qint64 kDiscBlocks = support::discBlocksGiving(4200000);
    const qint64 written = QDateTime(QDate(2024, 6, 15), QTime(12, 0), Qt::UTC).toSecsSinceEpoch();
    const QString home = homeDir();
    const QString listedHome = tmpPath(QStringLiteral("home-listed"));
    const QString copy = tmpPath(QStringLiteral("home-copy"));
    for (int i = 0; i < 9; ++i) {
        ASSERT_NO_FATAL_FAILURE(setTimes(makeFile(QStringLiteral("Docs/part%1.txt").arg(i),
                                                  QByteArray(1000000, char('a' + i))),
                                         written, written));
    }
    ASSERT_NO_FATAL_FAILURE(blank(kDiscBlocks));
    ASSERT_EQ(runFull(programEnvironment()), 0);
    // The files of each disc to come, as its list names them (the set is
    // written from its last disc to its first).
    const auto discList = [this](int disc) {
        QStringList names;
        for (const QStringList& r :
             listfile::readAllLines(binDir() + QStringLiteral("/Fullbackuplist%1.csv").arg(disc)))
            names << r.value(0);
        names.sort();
        return names;
    };
    ASSERT_FALSE(discList(3).isEmpty()) << "the set holds fewer than three discs";
    const QStringList second = discList(2);
    const QStringList third = discList(1);
    ASSERT_FALSE(second.isEmpty());
    ASSERT_FALSE(third.isEmpty());
    // The next start's disc: what it holds of its files, what its error list
    // names, and the event log's rows of it.
    const auto nextStart = [&](const QStringList& files, const QStringList& refused, const QString& why) {
        ASSERT_TRUE(burner::VirtualDrives::eject(kDrive));
        ASSERT_NO_FATAL_FAILURE(blank(kDiscBlocks));
        const qsizetype before = logTexts().size();
        EXPECT_EQ(runFull(programEnvironment()), 0);
        const QString disc = readBack(tray());
        QStringList burnt;
        for (const QString& f : files) {
            if (!refused.contains(f))
                burnt << f;
        }
        EXPECT_EQ(docsOn(tray()), burnt);
        QStringList named;
        for (const QString& name : QDir(disc).entryList({QStringLiteral("errorlist*.csv")}, QDir::Files)) {
            for (const QStringList& r : listfile::readAllLines(disc + QLatin1Char('/') + name))
                named << r.value(0) + QLatin1Char('|') + r.value(1);
        }
        QStringList expected;
        for (const QString& f : refused)
            expected << why + QLatin1Char('|') + f;
        named.sort();
        EXPECT_EQ(named, expected);
        const QStringList texts = logTextsFrom(before);
        for (const QString& f : refused) {
            EXPECT_TRUE(texts.contains(QStringLiteral("File changed since the listing, not copied - C:\\Docs\\") + f))
                << texts.join(QLatin1Char('|')).toStdString();
        }
    };

    {
        SCOPED_TRACE("a hard link to another file");
        const QString foreign =
            foreignFolder(QStringLiteral("foreign"), second.first(), QByteArray(1000000, 'S')) + QLatin1Char('/')
            + second.first();
        ASSERT_NO_FATAL_FAILURE(setTimes(foreign, written, written));
        const QByteArray listed = QFile::encodeName(home + QStringLiteral("/Docs/") + second.first());
        ASSERT_EQ(::unlink(listed.constData()), 0);
        ASSERT_EQ(::link(QFile::encodeName(foreign).constData(), listed.constData()), 0);
        ASSERT_NO_FATAL_FAILURE(
            nextStart(second, {second.first()}, QStringLiteral("Could Not Copy, FILE REPLACED SINCE THE LISTING")));
    }
    {
        SCOPED_TRACE("the drive's folder a link to a copy");
        ASSERT_EQ(::rename(QFile::encodeName(home).constData(), QFile::encodeName(listedHome).constData()), 0);
        for (const QString& f : third) {
            const QString path = copy + QStringLiteral("/Docs/") + f;
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
            ASSERT_NO_FATAL_FAILURE(writeWhole(path, QByteArray(1000000, 'C')));
            ASSERT_NO_FATAL_FAILURE(setTimes(path, written, written));
        }
        ASSERT_EQ(::symlink(QFile::encodeName(copy).constData(), QFile::encodeName(home).constData()), 0);
        ASSERT_NO_FATAL_FAILURE(nextStart(third, third, QStringLiteral("Could Not Copy, FILE OR ITS FOLDER IS NOW A LINK")));
        ASSERT_TRUE(QFile::remove(home));
        ASSERT_EQ(::rename(QFile::encodeName(listedHome).constData(), QFile::encodeName(home).constData()), 0);
    }
}

// While the disc is written (the burn in the middle of the first of the
// set's files it reads), the files it comes to next change: one is saved
// again, one cut, one grown, one replaced by another file, one deleted and
// one replaced by a named pipe. None of it fails the disc, on a rewritable
// disc or a write-once one: each such disc file holds what its file still
// had of its listed size, at most, and zeros for the rest, the file is
// named changed during the burn (the event log, the burn's log, the burn's
// row), every other file is burnt and verified, and the disc is closed as
// usual (the write-once one takes the next session).
TEST_F(SwapsAndZones, AFileChangedWhileTheDiscIsWrittenIsNamedAndTheDiscIsBurnt)
{
    // Each file larger than what the burn reads of the disc's head while it
    // sizes the disc, so the hold past that comes in the write, in the
    // first file the write reads (a disc holds its files in an order of its
    // own).
    constexpr int kListed = 6 * 1024 * 1024;
    constexpr int kHeldFrom = 4 * 1024 * 1024;
    const struct {
        burner::MediumKind kind;
        const char* label;
    } media[] = {{burner::MediumKind::CdRw, "CD-RW"}, {burner::MediumKind::CdR, "CD-R"}};
    enum Role { Saved, Cut, Grown, Replaced, Deleted, Pipe, Kept };
    const char* const roleNames[] = {"saved", "cut", "grown", "replaced", "deleted", "pipe", "kept"};
    const QString docs = homeDir() + QStringLiteral("/Docs/");
    for (const auto& m : media) {
        SCOPED_TRACE(m.label);
        QDir(docs).removeRecursively();
        QStringList names;
        for (char letter = 'a'; letter <= 'h'; ++letter) {
            names << QStringLiteral("%1.txt").arg(QLatin1Char(letter));
            makeFile(QStringLiteral("Docs/") + names.last(), QByteArray(kListed, letter));
        }
        ASSERT_TRUE(burner::VirtualDrives::insertBlank(kDrive, m.kind));

        const QString mark = tmpPath(QStringLiteral("held-%1").arg(m.label));
        QProcess p;
        ASSERT_TRUE(startHeld(p,
                              withFaults(programEnvironment(), {{"CVTEST_HOLD_READ", docs.chopped(1)},
                                                                {"CVTEST_HOLD_READ_FROM", QString::number(kHeldFrom)},
                                                                {"CVTEST_HOLD_MARK", mark}}),
                              mark))
            << "the burn never read a file past its head";
        const qsizetype before = logTexts().size();
        // The file it is reading stays as it is; the others (all after it)
        // take their roles in the order of their names.
        const QString reading = QFileInfo(QString::fromUtf8(bytesOf(mark + QStringLiteral(".file")))).fileName();
        ASSERT_TRUE(names.contains(reading)) << reading.toStdString();
        QStringList next = names;
        next.removeOne(reading);
        const auto listedBytes = [](const QString& name) { return QByteArray(kListed, name.at(0).toLatin1()); };
        const QString other = tmpPath(QStringLiteral("other-%1.txt").arg(m.label));
        ASSERT_NO_FATAL_FAILURE(writeWhole(other, QByteArray(kListed, 'X')));
        {
            const QString saved = docs + next[Saved];
            ASSERT_NO_FATAL_FAILURE(writeWhole(saved, QByteArray(kListed, 'S')));
            const qint64 later = QDateTime::currentSecsSinceEpoch() + 60;
            ASSERT_NO_FATAL_FAILURE(setTimes(saved, later, later));
            ASSERT_TRUE(QFile::resize(docs + next[Cut], 2000));
            QFile grown(docs + next[Grown]);
            ASSERT_TRUE(grown.open(QIODevice::Append));
            ASSERT_EQ(grown.write(QByteArray(3000, 'G')), 3000);
            grown.close();
            ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(docs + next[Replaced]).constData()),
                      0);
            ASSERT_TRUE(QFile::remove(docs + next[Deleted]));
            ASSERT_TRUE(QFile::remove(docs + next[Pipe]));
            ASSERT_EQ(::mkfifo(QFile::encodeName(docs + next[Pipe]).constData(), 0644), 0);
        }
        ASSERT_TRUE(QFile::remove(mark));
        EXPECT_EQ(exitCodeAtEnd(p, 180000), 0);

        const QString disc = readBack(tray());
        const QString onDisc = disc + QStringLiteral("/txt/Docs/");
        const QByteArray zeros(kListed, '\0');
        for (const QString& name : {reading, next[Kept]})
            EXPECT_EQ(shown(bytesOf(onDisc + name)), shown(listedBytes(name))) << name.toStdString();
        EXPECT_EQ(shown(bytesOf(onDisc + next[Saved])), shown(QByteArray(kListed, 'S')));
        EXPECT_EQ(shown(bytesOf(onDisc + next[Cut])), shown(listedBytes(next[Cut]).left(2000) + zeros.left(kListed - 2000)));
        EXPECT_EQ(shown(bytesOf(onDisc + next[Grown])), shown(listedBytes(next[Grown])));
        for (Role gone : {Replaced, Deleted, Pipe})
            EXPECT_EQ(shown(bytesOf(onDisc + next[gone])), shown(zeros)) << roleNames[gone];

        const QStringList texts = logTextsFrom(before);
        QVector<QStringList> wanted;
        for (Role r : {Saved, Cut, Grown, Replaced, Deleted, Pipe}) {
            const QString file = QStringLiteral("C:\\Docs\\") + next[r];
            EXPECT_TRUE(texts.contains(QStringLiteral("File changed while it was burnt, not verified - ") + file))
                << roleNames[r] << ' ' << texts.join(QLatin1Char('|')).toStdString();
            wanted.push_back({QStringLiteral("File Changed During the Burn, Not Verified"), file});
        }
        std::sort(wanted.begin(), wanted.end());
        QVector<QStringList> burnLog;
        EXPECT_EQ(burnRow(&burnLog), QStringLiteral("Burn Completed, 6 file(s) changed during the burn, not verified, "
                                                    "verify data on disk to ensure data quality"));
        std::sort(burnLog.begin(), burnLog.end());
        EXPECT_EQ(burnLog, wanted);
        EXPECT_TRUE(texts.filter(QStringLiteral("Error")).isEmpty()) << texts.join(QLatin1Char('|')).toStdString();
        if (m.kind == burner::MediumKind::CdR) {
            // The next start writes its session after this one.
            ASSERT_TRUE(QFile::remove(docs + next[Pipe]));
            EXPECT_EQ(runFull(programEnvironment()), 0);
            EXPECT_FALSE(discimage::paths(tray()).filter(QStringLiteral("/Session1/")).isEmpty())
                << "the write-once disc took no second session";
        }
    }
}

// A full set listed just after midnight where it ran; a file of it written
// again afterwards. The incremental backup (Auto, from the menu) runs in a
// zone west of it, where the set was listed the day before and the new
// zone's midnight has passed between that change and the run: it takes the
// changed file, and says nothing of a set dated after today. Its set, once
// complete, keeps its lists for the next full set, not its times file.
TEST_F(SwapsAndZones, AnIncrementalAfterAMoveWestAcrossMidnightTakesTheFileChangedAfterTheFullSet)
{
    const qint64 old = QDateTime::currentSecsSinceEpoch() - 10 * 86400;
    for (const char* f : {"Docs/kept.txt", "Docs/changed.txt"})
        ASSERT_NO_FATAL_FAILURE(setTimes(makeFile(QLatin1String(f), QByteArray(3000, 'o')), old, old));
    ASSERT_NO_FATAL_FAILURE(blank());
    const qint64 midnightA = QDateTime::currentSecsSinceEpoch() - 5;
    const qint64 aheadA = aheadWithMidnightAt(midnightA);
    // Held while the scan reads Docs: the listing began before this.
    const QString mark = tmpPath(QStringLiteral("held"));
    QProcess p;
    ASSERT_TRUE(startHeld(p,
                          withFaults(inZone(programEnvironment(), zoneAhead(aheadA)),
                                     {{"CVTEST_HOLD_FOLDER", homeDir() + QStringLiteral("/Docs")},
                                      {"CVTEST_HOLD_MARK", mark}}),
                          mark));
    const qint64 listedBefore = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(QFile::remove(mark));
    ASSERT_EQ(exitCodeAtEnd(p, 180000), 0);
    // The new zone's midnight falls now, after the change, before the run.
    const qint64 midnightB = QDateTime::currentSecsSinceEpoch();
    ASSERT_GT(midnightB * 1000 - 500, listedBefore) << "the full set took less than a second after its scan";
    const QString changed = homeDir() + QStringLiteral("/Docs/changed.txt");
    ASSERT_NO_FATAL_FAILURE(writeWhole(changed, QByteArray(4000, 'N')));
    ASSERT_NO_FATAL_FAILURE(setWrittenMs(changed, midnightB * 1000 - 500));
    const qint64 aheadB = aheadA - (midnightB - midnightA);
    ASSERT_TRUE(burner::VirtualDrives::eject(kDrive));
    ASSERT_NO_FATAL_FAILURE(blank());
    const qsizetype before = logTexts().size();
    const QStringList reported = atTheMenu(inZone(programEnvironment(), zoneAhead(aheadB)),
                                           QStringLiteral("answer OK\ntrigger IB\nclick Tbackup.Command2\nclick InsertDisk.Command1\nend\n"),
                                           incrementalEnded(before));
    const QStringList texts = logTextsFrom(before);
    EXPECT_TRUE(texts.filter(QStringLiteral("after today's date")).isEmpty()) << texts.join(QLatin1Char('|')).toStdString();
    const QString incremental = burner::VirtualDrives::ejectedImages(kDrive).last();
    const QString disc = readBack(incremental);
    EXPECT_EQ(shown(bytesOf(disc + QStringLiteral("/txt/Docs/changed.txt"))), shown(QByteArray(4000, 'N')))
        << texts.join(QLatin1Char('|')).toStdString() << reported.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(QFileInfo::exists(binDir() + QStringLiteral("/IncFulllist.csv")));
    EXPECT_FALSE(QFileInfo::exists(binDir() + QStringLiteral("/IncFulllist.times")));
}

// A full set listed fourteen hours ahead of UTC; a file of it written again
// afterwards; the incremental backup (Auto, from the menu) twelve hours
// behind UTC, where the set was listed a day or two before today's date
// there. It takes the changed file and says nothing of a set dated after
// today, nor of this computer's clock; its complete set leaves no times
// file.
TEST_F(SwapsAndZones, AnIncrementalFarWestOfItsFullSetTakesTheFileChangedAfterIt)
{
    const qint64 old = QDateTime::currentSecsSinceEpoch() - 10 * 86400;
    for (const char* f : {"Docs/kept.txt", "Docs/changed.txt"})
        ASSERT_NO_FATAL_FAILURE(setTimes(makeFile(QLatin1String(f), QByteArray(3000, 'o')), old, old));
    ASSERT_NO_FATAL_FAILURE(blank());
    ASSERT_EQ(runUnder(QStringLiteral("<+14>-14")), 0);
    const QString changed = homeDir() + QStringLiteral("/Docs/changed.txt");
    ASSERT_NO_FATAL_FAILURE(writeWhole(changed, QByteArray(4000, 'N')));
    ASSERT_TRUE(burner::VirtualDrives::eject(kDrive));
    ASSERT_NO_FATAL_FAILURE(blank());
    const qsizetype before = logTexts().size();
    atTheMenu(inZone(programEnvironment(), QStringLiteral("<-12>12")),
              QStringLiteral("answer OK\ntrigger IB\nclick Tbackup.Command2\nclick InsertDisk.Command1\nend\n"),
              incrementalEnded(before));
    const QStringList texts = logTextsFrom(before);
    EXPECT_TRUE(texts.filter(QStringLiteral("after today's date")).isEmpty()) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts.filter(QStringLiteral("date of this computer")).isEmpty());
    const QString disc = readBack(burner::VirtualDrives::ejectedImages(kDrive).last());
    EXPECT_EQ(shown(bytesOf(disc + QStringLiteral("/txt/Docs/changed.txt"))), shown(QByteArray(4000, 'N')))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(binDir() + QStringLiteral("/IncFulllist.times")));
}

// After a complete full set, a file the file system says changed goes on the
// next incremental set (Auto, from the menu), whatever its dates: a listed
// file copied over with its source's date kept (as `cp -p` does: new
// content, its last write a month back), a listed file written again and
// dated 1960 (as `touch -d` does), and a file made before the set outside
// the drive's searched folders and moved in after it (as `mv` does on one
// file system). The file left as it was is not taken. Both starts run in a
// zone whose midnight fell between the making of the files and the full set
// (a file's birth cannot be put back): no file was made on the set's day.
TEST_F(SwapsAndZones, AnIncrementalTakesWhatTheFileSystemSaysChangedAfterTheFullSetWhateverItsDates)
{
    const qint64 monthAgo = QDateTime::currentSecsSinceEpoch() - 30 * 86400;
    const QString docs = homeDir() + QStringLiteral("/Docs/");
    const QString listed = makeFile(QStringLiteral("Docs/listed.txt"), "ten bytes!");
    const QString dated = makeFile(QStringLiteral("Docs/dated.txt"), QByteArray(3000, 'd'));
    const QString kept = makeFile(QStringLiteral("Docs/kept.txt"), QByteArray(3000, 'k'));
    ASSERT_TRUE(QDir().mkpath(tmpPath(QStringLiteral("elsewhere"))));
    const QString source = tmpPath(QStringLiteral("elsewhere/old.txt"));
    const QString outside = tmpPath(QStringLiteral("elsewhere/moved.txt"));
    const QByteArray copied("twenty-three new bytes.");
    const QByteArray rewritten(4000, 'N');
    ASSERT_NO_FATAL_FAILURE(writeWhole(source, copied));
    ASSERT_NO_FATAL_FAILURE(writeWhole(outside, QByteArray(2000, 'm')));
    for (const QString& f : {listed, dated, kept, source, outside})
        ASSERT_NO_FATAL_FAILURE(setTimes(f, monthAgo, monthAgo));
    QProcessEnvironment zone;
    ASSERT_NO_FATAL_FAILURE(fullSetJustAfterMidnight(&zone));
    ASSERT_EQ(docsOn(tray()), (QStringList{QStringLiteral("dated.txt"), QStringLiteral("kept.txt"),
                                           QStringLiteral("listed.txt")}));

    // cp -p old.txt listed.txt
    ASSERT_NO_FATAL_FAILURE(writeWhole(listed, copied));
    ASSERT_NO_FATAL_FAILURE(setTimes(listed, monthAgo, monthAgo));
    // Written again, then touch -d 1960-01-01
    const qint64 in1960 = QDateTime(QDate(1960, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    ASSERT_NO_FATAL_FAILURE(writeWhole(dated, rewritten));
    ASSERT_NO_FATAL_FAILURE(setTimes(dated, in1960, in1960));
    // mv ../elsewhere/moved.txt Docs/
    ASSERT_EQ(::rename(QFile::encodeName(outside).constData(), QFile::encodeName(docs + QStringLiteral("moved.txt")).constData()),
              0);
    QStringList texts;
    const QString image = incrementalOnABlank(zone, &texts);
    ASSERT_FALSE(image.isEmpty());
    EXPECT_EQ(docsOn(image), (QStringList{QStringLiteral("dated.txt"), QStringLiteral("listed.txt"),
                                          QStringLiteral("moved.txt")}))
        << texts.join(QLatin1Char('|')).toStdString();
    const QString disc = readBack(image) + QStringLiteral("/txt/Docs/");
    EXPECT_EQ(shown(bytesOf(disc + QStringLiteral("listed.txt"))), shown(copied));
    EXPECT_EQ(shown(bytesOf(disc + QStringLiteral("dated.txt"))), shown(rewritten));
    EXPECT_EQ(shown(bytesOf(disc + QStringLiteral("moved.txt"))), shown(QByteArray(2000, 'm')));
}

// After a complete full set, folders given their place since go on the next
// incremental set (Auto, from the menu) with every file in them, though no
// file's times changed: a folder moved in from outside the drive's folder
// (`mv` on one file system), a temporary folder the set left out moved to an
// ordinary name, and a folder the set left out for its name (bytes that are
// no UTF-8) renamed to a good one. The file left as it was is not taken. Both
// starts run in a zone whose midnight fell between the making of the files
// and the full set (a file's birth cannot be put back).
TEST_F(SwapsAndZones, AnIncrementalTakesTheFilesOfFoldersMovedInOrRenamedAfterTheFullSet)
{
    const qint64 monthAgo = QDateTime::currentSecsSinceEpoch() - 30 * 86400;
    const QString home = homeDir();
    const QByteArray moved("made before the full set, outside the drive");
    const QByteArray downloaded("kept in a temporary folder");
    const QByteArray named("in a folder of a name no list can carry");
    QStringList made = {makeFile(QStringLiteral("Docs/kept.txt"), QByteArray(3000, 'k')),
                        makeFile(QStringLiteral("Temp/Dl/b.txt"), downloaded)};
    const QByteArray badName = QFile::encodeName(home) + "/bad\xe9name";
    ASSERT_EQ(::mkdir(badName.constData(), 0755), 0);
    {
        // Its bytes as they are: no text holds them.
        const int fd = ::open((badName + "/n.txt").constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, named.constData(), size_t(named.size())), named.size());
        ::close(fd);
        const struct timespec t[2] = {{time_t(monthAgo), 0}, {time_t(monthAgo), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (badName + "/n.txt").constData(), t, 0), 0);
    }
    ASSERT_TRUE(QDir().mkpath(tmpPath(QStringLiteral("out/ProjA"))));
    made << tmpPath(QStringLiteral("out/ProjA/a.txt"));
    ASSERT_NO_FATAL_FAILURE(writeWhole(made.last(), moved));
    for (const QString& f : made)
        ASSERT_NO_FATAL_FAILURE(setTimes(f, monthAgo, monthAgo));
    QProcessEnvironment zone;
    ASSERT_NO_FATAL_FAILURE(fullSetJustAfterMidnight(&zone));
    ASSERT_EQ(docsOn(tray()), QStringList{QStringLiteral("kept.txt")});

    // mv ../out/ProjA Docs/; mv Temp/Dl Docs/; mv bad?name goodname
    const auto move = [](const QByteArray& from, const QString& to) {
        return ::rename(from.constData(), QFile::encodeName(to).constData()) == 0;
    };
    ASSERT_TRUE(move(QFile::encodeName(tmpPath(QStringLiteral("out/ProjA"))), home + QStringLiteral("/Docs/ProjA")));
    ASSERT_TRUE(move(QFile::encodeName(home + QStringLiteral("/Temp/Dl")), home + QStringLiteral("/Docs/Dl")));
    ASSERT_TRUE(move(badName, home + QStringLiteral("/goodname")));
    QStringList texts;
    const QString image = incrementalOnABlank(zone, &texts);
    ASSERT_FALSE(image.isEmpty());
    QStringList files;
    for (const QString& path : discimage::paths(image)) {
        if (path.startsWith(QLatin1String("/txt/")) && path.endsWith(QLatin1String(".txt")))
            files << path;
    }
    files.sort();
    EXPECT_EQ(files, (QStringList{QStringLiteral("/txt/Docs/Dl/b.txt"), QStringLiteral("/txt/Docs/ProjA/a.txt"),
                                  QStringLiteral("/txt/goodname/n.txt")}))
        << texts.join(QLatin1Char('|')).toStdString();
    const QString disc = readBack(image) + QStringLiteral("/txt/");
    EXPECT_EQ(shown(bytesOf(disc + QStringLiteral("Docs/ProjA/a.txt"))), shown(moved));
    EXPECT_EQ(shown(bytesOf(disc + QStringLiteral("Docs/Dl/b.txt"))), shown(downloaded));
    EXPECT_EQ(shown(bytesOf(disc + QStringLiteral("goodname/n.txt"))), shown(named));
}

// A machine whose clock runs eight hours ahead when the full set is made (no
// network yet, a flat clock battery), then is put right: a file made and a
// listed file written again by another program at the true time, before the
// set's instant by the clock and on the day before its day, go on the next
// incremental set (Auto, from the menu), run when the clock is nine hours
// ahead. The program's clock is put ahead with libfaketime; the files' times
// are the system's. The zone's midnight falls four hours from now, so the
// set's day is the day after the files'.
TEST_F(SwapsAndZones, AnIncrementalAfterAFullSetListedWithTheClockHoursAheadTakesWhatChangedAtTheTrueTime)
{
#ifndef CORVANE_FAKETIME
    GTEST_FAIL() << "libfaketime was not found when the build was configured: tools/deps.sh installs it (faketime)";
#else
    const qint64 monthAgo = QDateTime::currentSecsSinceEpoch() - 30 * 86400;
    const QString kept = makeFile(QStringLiteral("Docs/kept.txt"), QByteArray(3000, 'k'));
    const QString rewritten = makeFile(QStringLiteral("Docs/rewritten.txt"), QByteArray(3000, 'o'));
    for (const QString& f : {kept, rewritten})
        ASSERT_NO_FATAL_FAILURE(setTimes(f, monthAgo, monthAgo));
    const qint64 start = QDateTime::currentSecsSinceEpoch();
    const QProcessEnvironment zone = inZone(programEnvironment(), zoneAhead(aheadWithMidnightAt(start + 4 * 3600)));
    ASSERT_NO_FATAL_FAILURE(blank());
    {
        qint64 pid = 0;
        const int status = runFull(clockAhead(zone, "+8h"), 180000, &pid);
        startedWithClockAhead(pid);
        ASSERT_EQ(status, 0);
    }
    ASSERT_EQ(docsOn(tray()), (QStringList{QStringLiteral("kept.txt"), QStringLiteral("rewritten.txt")}));
    const qint64 listedMs = fullSetListedMs();
    ASSERT_GE(listedMs, (start + 8 * 3600) * 1000) << "the program's clock was not put ahead";

    // The clock put right: at the true time, a new file, and a listed file
    // written again at its size.
    const QByteArray fresh("made at the true time");
    const QByteArray again(3000, 'N');
    ASSERT_NO_FATAL_FAILURE(writeWhole(homeDir() + QStringLiteral("/Docs/new.txt"), fresh));
    ASSERT_NO_FATAL_FAILURE(writeWhole(rewritten, again));
    ASSERT_LT(QFileInfo(rewritten).lastModified().toMSecsSinceEpoch(), listedMs);
    QStringList texts;
    qint64 pid = 0;
    const QString image = incrementalOnABlank(clockAhead(zone, "+9h"), &texts, &pid);
    startedWithClockAhead(pid);
    ASSERT_FALSE(image.isEmpty());
    EXPECT_EQ(docsOn(image), (QStringList{QStringLiteral("new.txt"), QStringLiteral("rewritten.txt")}))
        << texts.join(QLatin1Char('|')).toStdString();
    const QString disc = readBack(image) + QStringLiteral("/txt/Docs/");
    EXPECT_EQ(shown(bytesOf(disc + QStringLiteral("new.txt"))), shown(fresh));
    EXPECT_EQ(shown(bytesOf(disc + QStringLiteral("rewritten.txt"))), shown(again));
#endif
}

// A full set of two discs made by two scheduled starts: the folder of the
// files the second start burns is away at its start (a drive not plugged in,
// a folder moved away) and back after it, so that disc names them not found.
// The next incremental set (Auto, from the menu) takes each of them, naming
// why, and none of the first disc's, which the set holds. The starts run in
// a zone whose midnight fell between the making of the files and the full
// set (a file's birth cannot be put back).
TEST_F(SwapsAndZones, FilesTheSecondStartDidNotFindGoOnTheNextIncremental)
{
    const qint64 kDiscBlocks = support::discBlocksGiving(4200000);
    const qint64 old = QDateTime::currentSecsSinceEpoch() - 10 * 86400;
    QStringList files;
    for (int i = 0; i < 6; ++i) {
        const QString rel = QStringLiteral("Docs/part%1.txt").arg(i);
        ASSERT_NO_FATAL_FAILURE(setTimes(makeFile(rel, QByteArray(1000000, char('a' + i))), old, old));
        files << QFileInfo(rel).fileName();
    }
    const qint64 midnight = QDateTime::currentSecsSinceEpoch() + 1;
    const QProcessEnvironment zone = inZone(programEnvironment(), zoneAhead(aheadWithMidnightAt(midnight)));
    ASSERT_TRUE(clockReaches(midnight));
    ASSERT_NO_FATAL_FAILURE(blank(kDiscBlocks));
    ASSERT_EQ(runFull(zone), 0);
    const QStringList second = secondDisc(files);
    ASSERT_FALSE(second.isEmpty());
    ASSERT_LT(second.size(), files.size()) << "the set holds one disc";

    // mv Docs ../away; the second start; mv ../away Docs
    const QString docs = homeDir() + QStringLiteral("/Docs");
    const QString away = tmpPath(QStringLiteral("away"));
    ASSERT_EQ(::rename(QFile::encodeName(docs).constData(), QFile::encodeName(away).constData()), 0);
    ASSERT_TRUE(burner::VirtualDrives::eject(kDrive));
    ASSERT_NO_FATAL_FAILURE(blank(kDiscBlocks));
    const qsizetype before = logTexts().size();
    runFull(zone);
    ASSERT_EQ(::rename(QFile::encodeName(away).constData(), QFile::encodeName(docs).constData()), 0);
    const QStringList secondTexts = logTextsFrom(before);
    ASSERT_FALSE(secondTexts.filter(QStringLiteral("not found, not copied")).isEmpty())
        << secondTexts.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(docsOn(tray()).isEmpty());
    ASSERT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITE")).CURRENTCD, 0) << "the set is not complete";
    ACCDATA::CloseAll();

    QStringList texts;
    const QString image = incrementalOnABlank(zone, &texts);
    ASSERT_FALSE(image.isEmpty());
    EXPECT_EQ(docsOn(image), second) << texts.join(QLatin1Char('|')).toStdString();
    const QString disc = readBack(image) + QStringLiteral("/txt/Docs/");
    for (const QString& f : second) {
        SCOPED_TRACE(f.toStdString());
        EXPECT_EQ(shown(bytesOf(disc + f)), shown(bytesOf(docs + QLatin1Char('/') + f)));
        EXPECT_TRUE(texts.contains(QStringLiteral("Not on the last Full Backup's discs, taken - C:\\Docs\\") + f))
            << texts.join(QLatin1Char('|')).toStdString();
    }
    EXPECT_EQ(texts.filter(QStringLiteral("Not on the last Full Backup's discs")).size(), second.size());
}

namespace {

// What happens to the folder of a file at the moment the burn reaches it,
// and what puts it right once the burn is over.
struct AtTheBurn {
    const char* label;
    std::function<void(const QString& folder, const QString& elsewhere)> then;
    std::function<void(const QString& folder, const QString& elsewhere)> after;
};

void PrintTo(const AtTheBurn& k, std::ostream* os)
{
    *os << k.label;
}

class FolderAtTheBurn : public SwapsAndZones, public ::testing::WithParamInterface<AtTheBurn> {
protected:
    // The backed-up files of a disc image (below /txt/), by path.
    static QStringList filesOn(const QString& image)
    {
        QStringList out;
        for (const QString& path : discimage::paths(image)) {
            if (path.startsWith(QLatin1String("/txt/")) && path.endsWith(QLatin1String(".txt")))
                out << path;
        }
        out.sort();
        return out;
    }
};

} // namespace

// A full set of one disc ("corvane /full") whose burn reaches C:\Docs\B\b.txt
// while the folder of it is made unreadable (run by an ordinary user, whom a
// folder's mode binds) or moved away, and readable or back after it: the
// disc names the file as not copied, and the next incremental set (Auto,
// from the menu) takes it, naming why, and not the file the set holds. The
// starts run in a zone whose midnight fell between the making of the files
// and the full set.
TEST_P(FolderAtTheBurn, ItsFileGoesOnTheNextIncremental)
{
    if (!continueAsUnprivileged())
        return;
    const AtTheBurn& k = GetParam();
    const qint64 old = QDateTime::currentSecsSinceEpoch() - 10 * 86400;
    const QByteArray content(3000, 'b');
    ASSERT_NO_FATAL_FAILURE(setTimes(makeFile(QStringLiteral("Docs/A/a.txt"), QByteArray(3000, 'a')), old, old));
    ASSERT_NO_FATAL_FAILURE(setTimes(makeFile(QStringLiteral("Docs/B/b.txt"), content), old, old));
    const QString folder = homeDir() + QStringLiteral("/Docs/B");
    const QString elsewhere = tmpPath(QStringLiteral("B elsewhere"));
    const qint64 midnight = QDateTime::currentSecsSinceEpoch() + 1;
    const QProcessEnvironment zone = inZone(programEnvironment(), zoneAhead(aheadWithMidnightAt(midnight)));
    ASSERT_TRUE(clockReaches(midnight));
    ASSERT_NO_FATAL_FAILURE(blank());
    // Held at the burn's first look at b.txt (the scan looks at no file's
    // bytes).
    const QString mark = tmpPath(QStringLiteral("held"));
    QProcess p;
    ASSERT_TRUE(startHeld(p,
                          withFaults(zone, {{"CVTEST_HOLD_OPEN", QStringLiteral("b.txt")},
                                            {"CVTEST_HOLD_READ_ONLY", QStringLiteral("1")},
                                            {"CVTEST_HOLD_MARK", mark}}),
                          mark));
    ASSERT_NO_FATAL_FAILURE(k.then(folder, elsewhere));
    ASSERT_TRUE(QFile::remove(mark));
    const int status = exitCodeAtEnd(p, 180000);
    ASSERT_NO_FATAL_FAILURE(k.after(folder, elsewhere));
    ASSERT_EQ(status, 0);
    ASSERT_EQ(filesOn(tray()), QStringList{QStringLiteral("/txt/Docs/A/a.txt")});

    QStringList texts;
    const QString image = incrementalOnABlank(zone, &texts);
    ASSERT_FALSE(image.isEmpty());
    EXPECT_EQ(filesOn(image), QStringList{QStringLiteral("/txt/Docs/B/b.txt")}) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(shown(bytesOf(readBack(image) + QStringLiteral("/txt/Docs/B/b.txt"))), shown(content));
    EXPECT_EQ(texts.filter(QStringLiteral("Not on the last Full Backup's discs")),
              QStringList{QStringLiteral("Not on the last Full Backup's discs, taken - C:\\Docs\\B\\b.txt")});
}

INSTANTIATE_TEST_SUITE_P(
    , FolderAtTheBurn,
    ::testing::Values(
        AtTheBurn{"MadeUnreadable",
                  [](const QString& folder, const QString&) {
                      ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0), 0);
                  },
                  [](const QString& folder, const QString&) {
                      ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
                  }},
        AtTheBurn{"MovedAway",
                  [](const QString& folder, const QString& elsewhere) {
                      ASSERT_EQ(::rename(QFile::encodeName(folder).constData(), QFile::encodeName(elsewhere).constData()),
                                0);
                  },
                  [](const QString& folder, const QString& elsewhere) {
                      ASSERT_EQ(::rename(QFile::encodeName(elsewhere).constData(), QFile::encodeName(folder).constData()),
                                0);
                  }}),
    [](const ::testing::TestParamInfo<AtTheBurn>& i) { return std::string(i.param.label); });

// The clock a day ahead when the full set is made ("corvane /full" under
// libfaketime), put right afterwards; a listed file is written again at its
// size in that day and its time given back (as `touch -r` or an editor that
// keeps times does). The set's record holds that file as it was, and its
// times are before the set's: the incremental backup a user begins at the
// menu (Manual) says, in a message and in the event log, before it looks,
// that the set is dated after today and what it cannot take.
TEST_F(SwapsAndZones, AnIncrementalFromAFullSetListedWithTheClockADayAheadSaysSo)
{
#ifndef CORVANE_FAKETIME
    GTEST_FAIL() << "libfaketime was not found when the build was configured: tools/deps.sh installs it (faketime)";
#else
    const qint64 monthAgo = QDateTime::currentSecsSinceEpoch() - 30 * 86400;
    const QString rewritten = makeFile(QStringLiteral("Docs/rewritten.txt"), QByteArray(3000, 'o'));
    ASSERT_NO_FATAL_FAILURE(setTimes(makeFile(QStringLiteral("Docs/kept.txt"), QByteArray(3000, 'k')), monthAgo, monthAgo));
    ASSERT_NO_FATAL_FAILURE(setTimes(rewritten, monthAgo, monthAgo));
    const qint64 start = QDateTime::currentSecsSinceEpoch();
    ASSERT_NO_FATAL_FAILURE(blank());
    {
        qint64 pid = 0;
        const int status = runFull(clockAhead(programEnvironment(), "+1d"), 180000, &pid);
        startedWithClockAhead(pid);
        ASSERT_EQ(status, 0);
    }
    ASSERT_EQ(docsOn(tray()), (QStringList{QStringLiteral("kept.txt"), QStringLiteral("rewritten.txt")}));
    const qint64 listedMs = fullSetListedMs();
    ASSERT_GE(listedMs, (start + 86400) * 1000) << "the program's clock was not put ahead";

    // The clock put right: the file written again at its size, its time
    // given back.
    ASSERT_NO_FATAL_FAILURE(writeWhole(rewritten, QByteArray(3000, 'N')));
    ASSERT_NO_FATAL_FAILURE(setTimes(rewritten, monthAgo, monthAgo));
    ASSERT_TRUE(burner::VirtualDrives::eject(kDrive));
    ASSERT_NO_FATAL_FAILURE(blank());
    const qsizetype before = logTexts().size();
    const QStringList lines =
        atTheMenu(programEnvironment(),
                  QStringLiteral("trigger IB\nclick Tbackup.Command1\nclick InsertDisk.Command1\nclick Incremental.Command1\n"
                                 "box OK\nwait Incremental.Command6\nend\n"),
                  [](const QStringList& reported) { return reported.contains(QStringLiteral("end")); });
    const QString said =
        QStringLiteral("The last Full Backup is dated ")
        + QDateTime::fromMSecsSinceEpoch(listedMs).date().toString(QStringLiteral("dd/MM/yyyy"))
        + QStringLiteral(", after today's date: the Incremental Backup takes the files changed on or after that day "
                         "and those the Full Backup does not hold as they are, and a file written again before it at "
                         "its size, its time given back, is in neither backup. Make a new Full Backup to back up every "
                         "file");
    EXPECT_TRUE(lines.contains(QStringLiteral("box=") + said)) << lines.join(QLatin1Char('\n')).toStdString();
    const QStringList texts = logTextsFrom(before);
    EXPECT_TRUE(texts.contains(said)) << texts.join(QLatin1Char('|')).toStdString();
    // Said before the scan, with the set's record in use.
    EXPECT_TRUE(texts.filter(QStringLiteral("List of the last Full Backup not used")).isEmpty())
        << texts.join(QLatin1Char('|')).toStdString();
#endif
}

// Summer time ends right after a full set listed just after midnight: the
// clock goes back an hour, to the day before (as it did where the clocks
// changed at 00:01). A file written then, on the day before by the clock,
// goes on the next incremental set (Auto, from the menu), and nothing is
// said of a set dated after today; the file of the full set left as it was
// is not taken. The full set's start knows the same summer time ending
// later: what it read of the clock, before the change, is alike.
TEST_F(SwapsAndZones, AnIncrementalTakesAFileWrittenAfterTheClockWentBackAcrossMidnightRightAfterTheFullSet)
{
    const qint64 monthAgo = QDateTime::currentSecsSinceEpoch() - 30 * 86400;
    ASSERT_NO_FATAL_FAILURE(setTimes(makeFile(QStringLiteral("Docs/kept.txt"), QByteArray(3000, 'k')), monthAgo, monthAgo));
    // Midnight of summer time a whole second after the file was made.
    const qint64 midnight = QDateTime::currentSecsSinceEpoch() + 1;
    const qint64 ahead = aheadWithMidnightAt(midnight);
    const qint64 begins = midnight - 60 * 86400;
    ASSERT_TRUE(clockReaches(midnight));
    ASSERT_NO_FATAL_FAILURE(blank());
    ASSERT_EQ(runFull(inZone(programEnvironment(), QString::fromLatin1(summerTimeRule(ahead, begins, midnight + 2 * 86400)))),
              0);
    // The clock goes back once the full set's start has ended, and at least
    // a second after its listing began.
    const qint64 listedMs = fullSetListedMs();
    ASSERT_GE(listedMs, midnight * 1000);
    const qint64 back = std::max(QDateTime::currentSecsSinceEpoch(), listedMs / 1000 + 1);
    ASSERT_LT(back - midnight, 3600) << "the full set took an hour";
    ASSERT_TRUE(clockReaches(back));
    const QString written = makeFile(QStringLiteral("Docs/written.txt"), QByteArray(4000, 'N'));
    QStringList texts;
    const QString image =
        incrementalOnABlank(inZone(programEnvironment(), QString::fromLatin1(summerTimeRule(ahead, begins, back))), &texts);
    EXPECT_TRUE(texts.filter(QStringLiteral("after today's date")).isEmpty()) << texts.join(QLatin1Char('|')).toStdString();
    ASSERT_FALSE(image.isEmpty());
    EXPECT_EQ(docsOn(image), QStringList{QStringLiteral("written.txt")}) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(shown(bytesOf(readBack(image) + QStringLiteral("/txt/Docs/written.txt"))), shown(bytesOf(written)));
}

// Resets, Incremental Backup in the middle of an incremental set of two
// discs (its first burnt, the request for the second cancelled) leaves none
// of the set's lists and no times file.
TEST_F(SwapsAndZones, AResetOfTheIncrementalTakesEveryWorkFileOfItsSet)
{
    const qint64 old = QDateTime::currentSecsSinceEpoch() - 10 * 86400;
    for (int i = 0; i < 6; ++i)
        ASSERT_NO_FATAL_FAILURE(
            setTimes(makeFile(QStringLiteral("Docs/part%1.txt").arg(i), QByteArray(1000000, char('a' + i))), old, old));
    const auto left = [this] {
        return QDir(binDir()).entryList({QStringLiteral("inc*.csv"), QStringLiteral("inc*.times")}, QDir::Files);
    };
    ASSERT_NO_FATAL_FAILURE(blank());
    ASSERT_EQ(runFull(programEnvironment()), 0);
    ASSERT_TRUE(burner::VirtualDrives::eject(kDrive));
    ASSERT_NO_FATAL_FAILURE(blank(support::discBlocksGiving(4200000)));
    const QString go = tmpPath(QStringLiteral("reset-now"));
    bool keptWhileInProgress = false;
    const QStringList reported = atTheMenu(
        programEnvironment(),
        QStringLiteral("answer OK\ntrigger IB\nclick Tbackup.Command2\nclick InsertDisk.Command1\n"
                       "click InsertNextDisk.Command2\nwaitfile %1\ntrigger RIB\nend\n")
            .arg(go),
        [&](const QStringList& reported) {
            if (!QFileInfo::exists(go) && reported.contains(QStringLiteral("done click InsertNextDisk.Command2"))) {
                keptWhileInProgress = left().contains(QStringLiteral("IncFulllist.times"));
                QFile(go).open(QIODevice::WriteOnly);
            }
            // The reset has run once the lists are gone (the driver's end
            // comes as soon as the menu item is chosen).
            return reported.contains(QStringLiteral("end")) && left().filter(QStringLiteral(".csv")).isEmpty();
        });
    EXPECT_TRUE(keptWhileInProgress) << reported.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(left().isEmpty()) << left().join(QLatin1Char(' ')).toStdString();
}
