// The last full set's record stands until a new set is whole, with the
// built corvane in processes of their own. A full set A ("corvane /full",
// both drives searched) whose disc could not copy D:\Docs\same.txt, its
// place on the disc taken by C:\Docs\same.txt: A's record holds that file as
// on none of its discs, so the next incremental takes it. A new full set B
// that does not become the set, its state row refused (files.mde held by
// another program past the wait) or the program killed at a step of its
// write, must leave A's record and row as they were, byte for byte; a kill
// once B's row is stored leaves B's record whole with its row. Either way
// the file goes on the next incremental (Automatic, from the menu), which
// names it: no file of the user's is in no backup with nothing said.
#include "ProgramProcess.h"

#include "burner/VirtualDrives.h"
#include "engine/FullSetRecord.h"
#include "engine/SetMoment.h"
#include "shell/ACCDATA.h"
#include "shell/ShellHelpers.h"
#include "shell/Databases.h"
#include "shell/MenuTestSupport.h"
#include "support/DiscImage.h"
#include "support/HeldDatabase.h"
#include "support/ZoneScope.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

const QString kDrive = QStringLiteral("Last Set Stands CD");
const QString kTaken = QStringLiteral("Not on the last Full Backup's discs, taken - D:\\Docs\\same.txt");
// What a full set keeps for the incrementals built on it.
const QStringList kRecord = {QStringLiteral("Fulllist.csv"), QStringLiteral("Fulllist.times"),
                             QStringLiteral("Fulllist.discs")};

class LastSetStands : public ProgramProcessTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ProgramProcessTest::SetUp());
        m_shipped = QDir(binDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        freshDatabasesAndWriter(kDrive, burner::MediumKind::CdRw);
        ASSERT_NO_FATAL_FAILURE(menutest::setDrives({QStringLiteral("C:"), QStringLiteral("D:")}));
        ACCDATA::CloseAll();
        // A month old: no date takes them for the incremental.
        const qint64 monthAgo = QDateTime::currentSecsSinceEpoch() - 30 * 86400;
        ASSERT_TRUE(QDir().mkpath(driveD() + QStringLiteral("/Docs")));
        const QStringList files = {makeFile(QStringLiteral("Docs/same.txt"), QByteArray(3000, 'c')),
                                   makeFile(QStringLiteral("Docs/kept.txt"), QByteArray(3000, 'k')),
                                   dFile()};
        QFile d(dFile());
        ASSERT_TRUE(d.open(QIODevice::WriteOnly));
        ASSERT_EQ(d.write(dBytes()), dBytes().size());
        d.close();
        for (const QString& f : files) {
            const struct timespec t[2] = {{time_t(monthAgo), 0}, {time_t(monthAgo), 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(f).constData(), t, 0), 0) << f.toStdString();
        }
        // Every start runs in a zone whose midnight fell right after the
        // files were made: their status changed the day before every set.
        const qint64 midnight = QDateTime::currentSecsSinceEpoch() + 1;
        m_zone = QString::fromLatin1(zoneAhead(aheadWithMidnightAt(midnight)));
        ASSERT_TRUE(waitUntil([midnight] { return QDateTime::currentMSecsSinceEpoch() >= midnight * 1000; }));
    }

    QString driveD() const { return tmpPath(QStringLiteral("drive-d")); }
    QString dFile() const { return driveD() + QStringLiteral("/Docs/same.txt"); }
    static QByteArray dBytes() { return QByteArray(3000, 'd'); }

    // Both drives, the program's clock fast (a busy database is waited for
    // some seconds).
    QProcessEnvironment env() const
    {
        QProcessEnvironment e = programEnvironment();
        e.insert(QStringLiteral("CORVANE_DRIVES"),
                 QStringLiteral("C:=%1:fixed;D:=%2:fixed").arg(homeDir(), driveD()));
        e.insert(QStringLiteral("CORVANE_CLOCK_SPEED"), QStringLiteral("0.1"));
        e.insert(QStringLiteral("TZ"), m_zone);
        return e;
    }

    // "corvane /full" with that environment, to its end: its exit status.
    int runFull(const QProcessEnvironment& e)
    {
        QProcess p;
        startScheduledFull(p, e);
        return runToEnd(p, 180000);
    }

    // What the data folder's bin/ holds but what the program ships, the
    // databases and the per-burn logs: each entry with its bytes ("(folder)"
    // for a folder).
    QMap<QString, QByteArray> workFiles()
    {
        ACCDATA::CloseAll();
        QMap<QString, QByteArray> out;
        for (const QString& n : QDir(binDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (m_shipped.contains(n) || n.endsWith(QLatin1String(".mde")) || n.contains(QLatin1String(".mde-"))
                || n == QLatin1String("logs") || n == QFileInfo(busymarker::path()).fileName())
                continue;
            QFile f(binDir() + QLatin1Char('/') + n);
            out.insert(n, QFileInfo(f).isDir() ? QByteArray("(folder)") : f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
        }
        return out;
    }
    static ACCDATA::StateRow fullRow()
    {
        const ACCDATA::StateRow r = ACCDATA::ReadStateRow(QStringLiteral("CDWRITE"));
        ACCDATA::CloseAll();
        return r;
    }
    static QString rowText(const ACCDATA::StateRow& r)
    {
        return QStringLiteral("%1 %2 %3 %4 %5").arg(r.CDNUM).arg(r.CURRENTCD).arg(r.dateoflist, r.numcd, r.datecd);
    }

    // The full set A: burnt, verified and complete, D:\Docs\same.txt on none
    // of its discs; then a blank in the tray. What A keeps into *kept, its
    // row into *row.
    void fullSetA(QMap<QString, QByteArray>* kept, ACCDATA::StateRow* row)
    {
        ASSERT_NO_FATAL_FAILURE(blank());
        ASSERT_EQ(runFull(env()), 0) << logTexts().join(QLatin1Char('|')).toStdString();
        const QString disc = readBack(tray());
        bool ok = false;
        const QVector<QStringList> errors =
            listfile::readAllLines(platform::findNoCase(disc, QStringLiteral("errorlist1.csv")), &ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(errors, (QVector<QStringList>{{QStringLiteral("Could Not Copy, ITS PLACE ON THE DISC IS TAKEN"),
                                                 QStringLiteral("same.txt"), QStringLiteral("D:\\Docs\\")}}));
        *kept = workFiles();
        for (const QString& n : kRecord)
            ASSERT_TRUE(kept->contains(n)) << n.toStdString() << " is not kept";
        *row = fullRow();
        ASSERT_EQ(row->CDNUM, 1);
        ASSERT_EQ(row->CURRENTCD, 0);
        ASSERT_TRUE(burner::VirtualDrives::eject(kDrive));
        ASSERT_NO_FATAL_FAILURE(blank());
    }

    // The incremental set (Automatic, from the menu) on the blank in the
    // tray: it takes D:\Docs\same.txt, burns it with its own bytes and names
    // it in the event log.
    void incrementalTakesTheFile()
    {
        const qsizetype before = logTexts().size();
        const qsizetype ejected = burner::VirtualDrives::ejectedImages(kDrive).size();
        atTheMenu(env(), QStringLiteral("answer OK\ntrigger IB\nclick Tbackup.Command2\nclick InsertDisk.Command1\nend\n"),
                  [&](const QStringList&) {
                      const QStringList t = logTexts().mid(before);
                      return !t.filter(QStringLiteral("Nothing to Backup")).isEmpty()
                             || (!t.filter(QStringLiteral("Burn Completed")).isEmpty()
                                 && burner::VirtualDrives::ejectedImages(kDrive).size() > ejected
                                 && burner::VirtualDrives::hasDisc(kDrive));
                  });
        const QStringList texts = logTexts().mid(before);
        const QString said = texts.join(QLatin1Char('|'));
        EXPECT_TRUE(texts.contains(kTaken)) << said.toStdString();
        const QStringList images = burner::VirtualDrives::ejectedImages(kDrive);
        ASSERT_GT(images.size(), ejected) << "no incremental disc was burnt: " << said.toStdString();
        QStringList onDisc;
        for (const QString& path : discimage::paths(images.last())) {
            if (path.startsWith(QLatin1String("/txt/")) && path.endsWith(QLatin1String(".txt")))
                onDisc << path;
        }
        EXPECT_EQ(onDisc, QStringList{QStringLiteral("/txt/Docs/same.txt")}) << said.toStdString();
        QFile burnt(readBack(images.last()) + QStringLiteral("/txt/Docs/same.txt"));
        ASSERT_TRUE(burnt.open(QIODevice::ReadOnly));
        EXPECT_TRUE(burnt.readAll() == dBytes()) << "the incremental disc holds another file's bytes";
    }

    // A new full set started, held where `holds` says (the file-faults
    // library's settings), and at the hold `there` asked; then killed there.
    // False when it ended before it was held.
    bool heldThenKilled(const QList<QPair<const char*, QString>>& holds, const std::function<void()>& there)
    {
        const QString mark = tmpPath(QStringLiteral("held"));
        QList<QPair<const char*, QString>> faults = holds;
        faults.append({"CVTEST_HOLD_MARK", mark});
        QProcess p;
        if (!startHeld(p, withFaults(env(), faults), mark))
            return false;
        there();
        p.kill();
        EXPECT_TRUE(p.waitForFinished(30000));
        QFile::remove(mark);
        return true;
    }

    // The interactive program started and ended at its menu, as a user
    // starts it: whatever a start settles is settled.
    void startAndEnd()
    {
        int status = 0;
        const QStringList reported =
            atTheMenu(env(), QStringLiteral("end\n"),
                      [](const QStringList& r) { return r.contains(QStringLiteral("end")); }, nullptr, &status);
        ASSERT_TRUE(reported.contains(QStringLiteral("end"))) << reported.join(QLatin1Char('\n')).toStdString();
    }

    // The file (its inode) of that name in bin/; 0 when there is none.
    quint64 inodeOf(const QString& name) const
    {
        struct stat st {};
        return ::lstat(QFile::encodeName(binDir() + QLatin1Char('/') + name).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
    }
    // A file of that name lies somewhere below bin/ that is not `last` (an
    // inode): the new set being written got that far. (A new set of the
    // same files may write a list of the same bytes as the last one.)
    bool newCopyOf(const QString& name, quint64 last) const
    {
        QDirIterator it(binDir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            struct stat st {};
            if (QFileInfo(path).fileName() == name && ::lstat(QFile::encodeName(path).constData(), &st) == 0
                && quint64(st.st_ino) != last)
                return true;
        }
        return false;
    }

    // What differs between two such pictures of bin/, by name.
    static std::string differences(const QMap<QString, QByteArray>& a, const QMap<QString, QByteArray>& b)
    {
        QStringList out;
        for (const QString& n : a.keys() + b.keys()) {
            if (!out.contains(n) && a.value(n, "(none)") != b.value(n, "(none)"))
                out << n;
        }
        return out.join(QLatin1Char(' ')).toStdString();
    }

private:
    QString m_zone;
    QStringList m_shipped;
};

} // namespace

// A new "corvane /full" whose state row the database refuses (another
// program holds files.mde past the wait, as it meets the row): the run says
// so and ends with 1, and A's lists, record and row are as they were, byte
// for byte, nothing of B's beside them; the next incremental takes the file
// A's discs do not hold, and names it.
TEST_F(LastSetStands, ANewSetWhoseRowIsRefusedLeavesTheLastSetsRecordAndTheIncrementalTakesTheFile)
{
    QMap<QString, QByteArray> kept;
    ACCDATA::StateRow row;
    ASSERT_NO_FATAL_FAILURE(fullSetA(&kept, &row));
    const qsizetype before = logTexts().size();

    // Held once what B's discs hold is written (the last of its record's
    // parts, right before its row), then the database taken.
    const QString mark = tmpPath(QStringLiteral("held"));
    QProcess p;
    ASSERT_TRUE(startHeld(p,
                          withFaults(env(), {{"CVTEST_HOLD_NAMING", QStringLiteral("Fulllist.discs")},
                                             {"CVTEST_HOLD_MARK", mark}}),
                          mark));
    {
        HeldDatabase held(databases::path(databases::Files));
        ASSERT_TRUE(held.held());
        ASSERT_TRUE(QFile::remove(mark));
        EXPECT_EQ(exitCodeAtEnd(p, 180000), 1);
    }
    const QStringList texts = logTexts().mid(before);
    EXPECT_EQ(texts.filter(QStringLiteral("Full Backup - the backup state could not be written: database is locked"))
                  .size(),
              1)
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(workFiles() == kept) << differences(workFiles(), kept);
    EXPECT_EQ(rowText(fullRow()), rowText(row));

    ASSERT_NO_FATAL_FAILURE(incrementalTakesTheFile());
}

namespace {

// A step of B's write the program is killed at, and whose record stands
// after the next start: A's (killed before B's row was stored) or B's.
struct KillPoint {
    const char* label;
    const char* naming;  // held at the rename that gives a file this name ...
    bool intoBin;        // ... into bin/ itself (else anywhere)
    const char* opening; // or held at the first open of this file
    const char* written; // at the hold, B's copy of this list is written
    bool bStands;
};

void PrintTo(const KillPoint& k, std::ostream* os)
{
    *os << k.label;
}

const KillPoint kKillPoints[] = {
    {"BeforeTheFirstList", "Fullbackuplist1.csv", false, nullptr, nullptr, false},
    {"BetweenTheDiscsListAndTheSetsList", "Fulllist.csv", false, nullptr, "Fullbackuplist1.csv", false},
    {"BeforeTheTimesFile", "Fulllist.times", false, nullptr, "Fulllist.csv", false},
    {"BeforeWhatItsDiscsHold", "Fulllist.discs", false, nullptr, "Fulllist.times", false},
    {"BeforeTheStateRow", nullptr, false, "files.mde-journal", "Fulllist.discs", false},
    {"AfterTheStateRow", "Fullbackuplist1.csv", true, nullptr, "Fulllist.discs", true},
    {"WhileItsListsArePutInPlace", "Fulllist.discs", true, nullptr, "Fulllist.discs", true},
};

class KilledWhileListed : public LastSetStands, public ::testing::WithParamInterface<KillPoint> {};

} // namespace

// B killed at each step of its write (SIGKILL: a power cut, a logout, a
// scheduled run ended). After the next start A's record stands whole, byte
// for byte, with its row, or, once B's row was stored, B's whole with its
// own; never a mix, never none. With A's the next incremental takes the
// file; with B's the set goes on to its disc (the scheduled run continues
// it), and the incremental after it takes the file all the same.
TEST_P(KilledWhileListed, AStartFindsOneWholeRecordWithItsRowAndTheFileGoesOnTheIncremental)
{
    const KillPoint& k = GetParam();
    QMap<QString, QByteArray> kept;
    ACCDATA::StateRow rowA;
    ASSERT_NO_FATAL_FAILURE(fullSetA(&kept, &rowA));
    QMap<QString, quint64> inodesA;
    for (const QString& n : kRecord)
        inodesA.insert(n, inodeOf(n));

    QList<QPair<const char*, QString>> holds;
    if (k.naming)
        holds.append({"CVTEST_HOLD_NAMING", QLatin1String(k.naming)});
    if (k.intoBin)
        holds.append({"CVTEST_HOLD_NAMING_IN", binDir()});
    if (k.opening)
        holds.append({"CVTEST_HOLD_OPEN", QLatin1String(k.opening)});
    ASSERT_TRUE(heldThenKilled(holds, [&] {
        // Where the program is held: how far B's write got, and whether its
        // row was stored.
        if (k.written) {
            EXPECT_TRUE(newCopyOf(QLatin1String(k.written), inodesA.value(QLatin1String(k.written))))
                << "B's " << k.written << " is not written yet";
        }
        const ACCDATA::StateRow now = fullRow();
        EXPECT_EQ(now.CURRENTCD, k.bStands ? 1 : 0) << rowText(now).toStdString();
    }));

    ASSERT_NO_FATAL_FAILURE(startAndEnd());
    const QMap<QString, QByteArray> files = workFiles();
    const ACCDATA::StateRow row = fullRow();
    if (!k.bStands) {
        EXPECT_TRUE(files == kept) << differences(files, kept);
        EXPECT_EQ(rowText(row), rowText(rowA));
        ASSERT_NO_FATAL_FAILURE(incrementalTakesTheFile());
        return;
    }
    // B's record, whole, with its own row: its lists name both files of the
    // one place, and its times file and what its discs hold are its own.
    ASSERT_EQ(row.CDNUM, 1);
    ASSERT_EQ(row.CURRENTCD, 1);
    // (and what A's disc left, which the next burn replaces; nothing else)
    QStringList names = kept.keys() + QStringList{QStringLiteral("Fullbackuplist1.csv")};
    names.sort();
    EXPECT_EQ(files.keys(), names);
    for (const QString& n : kRecord)
        EXPECT_NE(inodeOf(n), inodesA.value(n)) << n.toStdString() << " is still A's";
    for (const QString& n : {QStringLiteral("Fulllist.times"), QStringLiteral("Fulllist.discs")})
        EXPECT_NE(files.value(n), kept.value(n)) << n.toStdString() << " holds A's bytes";
    engine::SetRow b;
    b.date = row.dateoflist;
    b.datecd = row.datecd;
    const engine::SetMoment moment = engine::SetMoment::of(b);
    ASSERT_TRUE(moment.known());
    const engine::FullSetRecord::Loaded record = engine::FullSetRecord::load(binDir(), moment.stamp());
    // No disc of B is verified yet: its record holds nothing, and names no
    // part missing.
    EXPECT_TRUE(record.problem.isEmpty()) << record.problem.toStdString();
    QStringList sames;
    for (const QStringList& r : listfile::readAllLines(binDir() + QStringLiteral("/Fulllist.csv"))) {
        if (r.value(0) == QLatin1String("same.txt"))
            sames << r.value(2);
    }
    sames.sort();
    EXPECT_EQ(sames, (QStringList{QStringLiteral("C:\\Docs\\"), QStringLiteral("D:\\Docs\\")}));

    // The scheduled run continues B onto its disc; the incremental after it.
    ASSERT_EQ(runFull(env()), 0) << logTexts().join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(fullRow().CURRENTCD, 0);
    ASSERT_TRUE(burner::VirtualDrives::eject(kDrive));
    ASSERT_NO_FATAL_FAILURE(blank());
    ASSERT_NO_FATAL_FAILURE(incrementalTakesTheFile());
}

INSTANTIATE_TEST_SUITE_P(, KilledWhileListed, ::testing::ValuesIn(kKillPoints),
                         [](const ::testing::TestParamInfo<KillPoint>& i) { return std::string(i.param.label); });
