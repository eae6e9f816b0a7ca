// Scanner speed and memory against find(1), in pairs of runs.
//
//   scanner_bench [TREE] [FILES] [FOLDERS] [ROUNDS] [--only WORKS]
//
// Builds (once; kept for later runs, under its name only when whole) a tree
// of 200,000 non-empty files in 20,000 folders at TREE (default
// /tmp/corvane-scan-tree), warms the cache, then runs ROUNDS (default 5)
// pairs, ours and the peer taking turns to go first, of
//   find TREE -type f -size +0c -printf '%s %TY%Tm%Td %p\n' | wc -l
// (with the time zone as it is, and with TZ set, the faster, stricter
// yardstick) and FILELISTER::ListFiles of the same tree mapped as drive C:.
// Each pair's rows must be find's lines (exit status 1 otherwise). Prints
// each pair, the min / median / max of the pairs' speed ratios (goal:
// scanner >= 0.8 x find), and the scanner's peak memory above the program's
// idle size per listed file (goal: <= 150 bytes), measured with the
// kernel's peak-RSS counter reset just before one extra scan.
//
// Then the incremental scan, in the same way: the change test against a
// reference day (the day before the tree was made, so every file passes and
// both list the whole tree) against
//   find TREE -type f -size +0c -newermt DATE -printf '%s %TY%Tm%Td %p\n' | wc -l
// (goal: scanner >= 0.8 x find).
//
// Then the incremental scan against a full set of the same tree: a full
// set's list of the whole set and times file, as its listing keeps them, of
// every file but one in a hundred (files made since the set), listed two
// days after the tree was made, so no file's dates take it and every file is
// held against the set's record. ROUNDS pairs of that scan (the record read
// and every file held against it) and the same scan by the dates alone (as
// before the record was kept), taking turns; the rows must be the files the
// set did not list, and none by the dates alone. Prints the pairs' speed
// ratios (goal: the scan against the record at most 1.3 x the time of the
// one by the dates alone, a ratio >= 0.77) and the peak memory of the scan
// against the record above the program's idle size (goal: a whole process
// under 300 MB for a million files). Built against a Corvane without the
// record, the section runs the dates alone on both sides: run it in turns
// with this build's for a ratio across the two (--only against-full).

#include "base/ListFile.h"
#include "engine/SetMoment.h"
#include "listing/FILELISTER.h"
#include "platform/Drives.h"
#include "platform/ListedFile.h"
#include "shell/RunContext.h"

#if __has_include("engine/FullSetRecord.h")
#define CORVANE_FULL_SET_RECORD 1
#endif
#if __has_include("engine/VerifiedDiscs.h")
#include "engine/VerifiedDiscs.h"
#define CORVANE_VERIFIED_DISCS 1
#endif

#include "BenchCommon.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString stampName(int files, int folders)
{
    return QStringLiteral(".complete-%1-%2").arg(files).arg(folders);
}

// Builds the tree in a work folder beside `tree`, which takes its name only
// when whole.
bool buildTree(const QString& tree, int files, int folders)
{
    if (QFile::exists(tree + QLatin1Char('/') + stampName(files, folders)))
        return true;
    QDir(tree).removeRecursively();
    const int top = 100;
    const int perTop = std::max(1, folders / top);
    const int perFolder = files / std::max(1, folders);
    std::printf("building %d files in %d folders at %s ...\n", files, folders, qPrintable(tree));
    std::fflush(stdout);
    bench::needRoom(QFileInfo(tree).absolutePath(), qint64(files) * 4096 + qint64(folders) * 4096,
                    QStringLiteral("the tree"));
    bench::TempFolder work(QFileInfo(tree).absolutePath(), QFileInfo(tree).fileName() + QStringLiteral(".partial"));
    for (int t = 0; t < top; ++t) {
        for (int s = 0; s < perTop; ++s) {
            const QByteArray dir = QFile::encodeName(QStringLiteral("%1/Projects %2/Folder_%3")
                                                         .arg(work.path())
                                                         .arg(t, 3, 10, QLatin1Char('0'))
                                                         .arg(s, 4, 10, QLatin1Char('0')));
            if (!QDir().mkpath(QString::fromUtf8(dir)))
                return false;
            for (int i = 0; i < perFolder; ++i) {
                static const char* const ext[] = {"doc", "jpg", "txt", "pdf", "xls"};
                char name[64];
                std::snprintf(name, sizeof name, "/document_%06d.%s", (t * perTop + s) * perFolder + i, ext[i % 5]);
                const int fd = ::open((dir + name).constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
                if (fd < 0)
                    return false;
                const bool written = ::write(fd, name, 8) == 8;
                if (::close(fd) != 0 || !written)
                    return false;
            }
        }
    }
    QFile s(work.filePath(stampName(files, folders)));
    if (!s.open(QIODevice::WriteOnly))
        return false;
    s.close();
    return work.moveTo(tree) || QFile::exists(tree + QLatin1Char('/') + stampName(files, folders));
}

// find over the tree with `test` (empty, or "-newermt DATE") before the
// printing, its lines counted; its seconds, or -1 (a failed check).
double timeFind(const QString& tree, bool tzSet, const QString& test, qint64* lines)
{
    // With TZ unset, find's localtime() checks the zone file for every
    // file; with TZ set it does not.
    const QString cmd = QString::fromLatin1(tzSet ? "TZ=:/etc/localtime " : "") + QStringLiteral("find ")
        + bench::quoted(tree) + QStringLiteral(" -type f -size +0c ") + test
        + QStringLiteral(" -printf '%s %TY%Tm%Td %p\\n' | wc -l");
    const bench::ShellRun r = bench::shell(cmd);
    *lines = r.ok() ? r.out.trimmed().toLongLong() : -1;
    if (!bench::check(r.ok(), QStringLiteral("`%1` failed: %2").arg(cmd, QString::fromLocal8Bit(r.err))))
        return -1;
    return r.seconds;
}

double timeScan(qint64* rows, const FILELISTER::ListingTest& test = FILELISTER::ListingTest())
{
    DriveList list;
    ctx().FilesSearched = 0;
    ctx().FilesFound = 0;
    QElapsedTimer t;
    t.start();
    FILELISTER::ListFiles(list, QStringLiteral("C:\\"), FILELISTER::Options(), test);
    const double s = t.nsecsElapsed() / 1e9;
    *rows = list.count();
    return s;
}

// ROUNDS pairs of the scanner and find (the time zone as it is, then set),
// each pair's rows held against find's lines; prints each pair and the
// spread of their ratios.
void race(const char* title, const QString& tree, int files, int rounds, const QString& findTest,
          const FILELISTER::ListingTest& scanTest)
{
    qint64 rows = 0;
    timeScan(&rows, scanTest);
    std::printf("%s\n", title);
    bench::Paired asIs(QStringLiteral("%1, find with TZ as is").arg(QLatin1String(title)),
                       QStringLiteral("find %1(TZ as is)").arg(findTest.isEmpty() ? QString() : findTest + QLatin1Char(' ')));
    bench::Paired set(QStringLiteral("%1, find with TZ set").arg(QLatin1String(title)),
                      QStringLiteral("find %1(TZ set)").arg(findTest.isEmpty() ? QString() : findTest + QLatin1Char(' ')));
    for (int r = 0; r < rounds && !bench::failing(); ++r) {
        for (bench::Paired* p : {&asIs, &set}) {
            qint64 lines = -1;
            p->run(
                r, [&] { return timeScan(&rows, scanTest); },
                [&] { return timeFind(tree, p == &set, findTest, &lines); });
            bench::check(rows == lines && rows >= files,
                         QStringLiteral("%1: the scanner listed %2 rows, find %3 lines (the tree has %4 files)")
                             .arg(QLatin1String(title))
                             .arg(rows)
                             .arg(lines)
                             .arg(files));
        }
    }
    asIs.print();
    set.print();
    std::printf("    files per second at the median: scanner %.0f, find (TZ set) %.0f; goal: scanner >= 0.8 x find\n",
                files / set.ours().median, files / set.peer().median);
}

// A full set of the tree kept in `bin` as its listing keeps it (its list of
// the whole set and its times file, and, where this build keeps it, what its
// one verified disc holds), of every file but every hundredth;
// the number of files it left out, or -1.
qint64 keepFullSet(const QString& bin, const engine::SetMoment& moment)
{
    DriveList all;
    FILELISTER::ListFiles(all, QStringLiteral("C:\\"), FILELISTER::Options());
    constexpr int kKind = 99;
    platform::listedfiles::begin(kKind);
    for (const DriveList::DriveFolder& d : all.driveFolders())
        platform::listedfiles::addDriveFolder(kKind, d.drive, d.seen);
    listfile::Writer list(bin + QStringLiteral("/Fulllist.csv"));
    qint64 leftOut = 0;
    for (qint64 i = 0; i < all.count(); ++i) {
        if (i % 100 == 99) {
            ++leftOut;
            continue;
        }
        const QString name = all.name(i).toString();
        platform::listedfiles::add(kKind, all.folder(i), name, all.identity(i), all.writtenAt(i));
        list.write({listfile::text(name), listfile::text(QString::number(all.size(i))), listfile::text(all.folder(i)),
                    listfile::text(name.section(QLatin1Char('.'), -1)), listfile::text(all.dateText(i)),
                    listfile::text(QStringLiteral("Disk 1"))});
    }
    platform::listedfiles::end(kKind);
    bool kept = list.commit()
                && platform::listedfiles::save(kKind, bin + QStringLiteral("/Fulllist.times"), moment.stamp());
#ifdef CORVANE_VERIFIED_DISCS
    // Its one disc verified, holding every file of the list.
    kept = kept && engine::verifieddiscs::begin(kinds::Family::Full, bin, moment.stamp(), nullptr)
           && engine::verifieddiscs::keepVerified(kinds::Family::Full, bin, moment, 1, {}, nullptr);
#endif
    platform::listedfiles::forget(kKind);
    return bench::check(kept, QStringLiteral("the full set's record could not be written in %1").arg(bin)) ? leftOut : -1;
}

// The incremental scan of the tree against the full set listed at `moment`:
// with its record in bin (where this build keeps one), or by the dates
// alone. Its seconds, the record's read included; its rows into *rows.
double timeAgainstFull(const QString& date, const engine::SetMoment& moment, const QString& bin, bool record,
                       qint64* rows)
{
    ctx().FilesSearched = 0;
    ctx().FilesFound = 0;
    DriveList list;
    QElapsedTimer t;
    t.start();
#ifdef CORVANE_FULL_SET_RECORD
    const engine::ChangeReference reference = record ? engine::ChangeReference::ofFullSet(date, moment.text(), bin)
                                                     : engine::ChangeReference::ofFullSet(date, moment.text());
    if (record && !bench::check(reference.holdsAgainstTheSet(), reference.recordProblemText()))
        return -1;
#else
    Q_UNUSED(bin);
    Q_UNUSED(record);
    const engine::ChangeReference reference = engine::ChangeReference::ofFullSet(date, moment.text());
#endif
    FILELISTER::ListFiles(list, QStringLiteral("C:\\"), FILELISTER::Options(), FILELISTER::incrementalTest(reference));
    const double s = t.nsecsElapsed() / 1e9;
    *rows = list.count();
    return s;
}

// Started as `scanner_bench --scan-against-full TREE BIN DATE MOMENT` (by
// the benchmark itself, to measure a process that does nothing else): one
// incremental scan of TREE against the full set listed at MOMENT on DATE,
// with its record in BIN; prints the rows and ends.
void scanAgainstFullIfAsked(int argc, char** argv)
{
    if (argc != 6 || std::strcmp(argv[1], "--scan-against-full") != 0)
        return;
    QCoreApplication app(argc, argv);
    platform::DriveMap::setOverride(QStringLiteral("C:=") + QString::fromLocal8Bit(argv[2]) + QStringLiteral(":fixed"));
    ctx().DataFolder = QStringLiteral("/nonexistent-data-folder");
    const QString moment = QString::fromLocal8Bit(argv[5]);
    engine::SetRow row;
    row.date = QString::fromLocal8Bit(argv[4]);
    row.datecd = moment;
    qint64 rows = -1;
    const double seconds =
        timeAgainstFull(row.date, engine::SetMoment::of(row), QString::fromLocal8Bit(argv[3]), true, &rows);
    std::printf("%lld %.6f\n", static_cast<long long>(rows), seconds);
    std::fflush(stdout);
    std::_Exit(seconds > 0 ? 0 : 1);
}

} // namespace

int main(int argc, char** argv)
{
    bench::runChildIfAsked(argc, argv);
    scanAgainstFullIfAsked(argc, argv);
    const bench::CommandLine line(
        argc, argv,
        "Builds once (kept for later runs) a tree of FILES non-empty files in FOLDERS\n"
        "folders at TREE, warms the cache, then runs ROUNDS pairs, ours and the peer\n"
        "taking turns to go first, of\n"
        "  find TREE -type f -size +0c -printf '%s %TY%Tm%Td %p\\n' | wc -l\n"
        "(with the time zone as it is, and set) and the scanner over the same tree\n"
        "mapped as drive C:; then the incremental scan's change test against find\n"
        "-newermt DATE the same way. The scanner's rows must be find's lines; exit\n"
        "status 1 otherwise.\n"
        "\n"
        "Prints the scanner's peak memory above the program's idle size per listed file\n"
        "(goal: at most 150 bytes), each pair's seconds and the min / median / max of\n"
        "the pairs' speed ratios (the peer's seconds over ours; goal: the scanner at\n"
        "least 0.8 x find).\n"
        "\n"
        "Then the incremental scan against a full set's list of the same tree (every\n"
        "file but one in a hundred, listed two days after the tree was made): the\n"
        "scan that reads the set's record and holds every file against it, in pairs\n"
        "with the same scan by the dates alone (goal: a ratio >= 0.77, at most 1.3 x\n"
        "its time), and the whole process's peak memory (goal: under 300 MB for a\n"
        "million files). Its rows must be the files the set did not list.\n",
        {{"TREE", bench::Value::Text, "where the tree is kept (default /tmp/corvane-scan-tree)"},
         {"FILES", bench::Value::Count, "files of the tree (default 200000)"},
         {"FOLDERS", bench::Value::Count, "folders of the tree (default 20000)"},
         {"ROUNDS", bench::Value::Count, "pairs of runs (default 5)"},
         {"--only WORKS", bench::Value::Text,
          "the works to run, comma-separated: full, incremental, against-full (default all)"}});
    const QStringList works = line.text("--only", QStringLiteral("full,incremental,against-full"))
                                  .split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& w : works) {
        if (!QStringList{QStringLiteral("full"), QStringLiteral("incremental"), QStringLiteral("against-full")}.contains(w))
            line.refuse(QStringLiteral("--only takes full, incremental and against-full, not %1").arg(w));
    }
    auto runs = [&works](const char* w) { return works.contains(QLatin1String(w)); };
    QCoreApplication app(argc, argv);
    const QString tree = QFileInfo(line.text("TREE", QStringLiteral("/tmp/corvane-scan-tree"))).absoluteFilePath();
    const int folders = int(qMax<qint64>(100, line.count("FOLDERS", 20000)));
    const int files = int(qMax<qint64>(folders, line.count("FILES", 200000)));
    const int rounds = int(qMax<qint64>(1, line.count("ROUNDS", 5)));
    if (!buildTree(tree, files, folders)) {
        std::fprintf(stderr, "cannot build the tree\n");
        return 1;
    }
    platform::DriveMap::setOverride(QStringLiteral("C:=") + tree + QStringLiteral(":fixed"));
    ctx().DataFolder = QStringLiteral("/nonexistent-data-folder");

    // Warm the cache.
    qint64 lines = 0;
    timeFind(tree, true, QString(), &lines);
    qint64 rows = 0;

    // Memory first, in a process that has not scanned yet: peak resident
    // size during the scan above the size before it.
    if (runs("full")) {
        bench::resetPeak();
        const long idleKb = long(bench::residentKb("VmRSS:"));
        {
            DriveList list;
            FILELISTER::ListFiles(list, QStringLiteral("C:\\"), FILELISTER::Options());
            rows = list.count();
            const long peakKb = long(bench::residentKb("VmHWM:"));
            std::printf("memory: idle %ld KiB, peak %ld KiB, table %lld bytes, %.1f bytes per listed file above idle "
                        "(goal <= 150)\n",
                        idleKb, peakKb, static_cast<long long>(list.bytesUsed()),
                        (peakKb - idleKb) * 1024.0 / double(rows));
        }
        race("full scan", tree, files, rounds, QString(), FILELISTER::ListingTest());
    }

    // The incremental scan: every file made on or after the day before the
    // tree was finished.
    const QDateTime made = QFileInfo(tree + QLatin1Char('/') + stampName(files, folders)).lastModified();
    const QDate day = made.date().addDays(-1);
    if (runs("incremental"))
        race("incremental scan, the change test", tree, files, rounds,
             QStringLiteral("-newermt ") + day.toString(Qt::ISODate),
             FILELISTER::incrementalTest(day.toString(QStringLiteral("dd/MM/yyyy"))));

    // The incremental scan against a full set of the tree, listed two days
    // after it was made: no file's dates take it.
    if (runs("against-full")) {
        const QDateTime listedAt(made.date().addDays(2), QTime(12, 0));
        engine::SetMoment moment = engine::SetMoment::at(listedAt);
        moment.setTimesKept(true);
        const QString date = listedAt.date().toString(QStringLiteral("dd/MM/yyyy"));
        bench::TempFolder bin(QFileInfo(tree).absolutePath(), QStringLiteral("corvane-scan-full-set"));
        const qint64 leftOut = keepFullSet(bin.path(), moment);
        if (leftOut < 0)
            return bench::finish();
#ifdef CORVANE_FULL_SET_RECORD
        const qint64 expected = leftOut;
        std::printf("incremental scan against the full set's list (%lld of %lld files made since the set)\n",
                    static_cast<long long>(leftOut), static_cast<long long>(files));
#else
        const qint64 expected = 0;
        std::printf("incremental scan against the full set's list: this build keeps no record, both sides by the "
                    "dates alone\n");
#endif
        // Its memory: a process that does that scan and nothing else.
        {
            const QString out = bin.filePath(QStringLiteral("scan-rows.txt"));
            const bench::ChildRun child = bench::runChild(
                {bench::selfPath(), QStringLiteral("--scan-against-full"), tree, bin.path(), date, moment.text()}, out);
            QFile f(out);
            const QList<QByteArray> said = f.open(QIODevice::ReadOnly) ? f.readAll().split(' ') : QList<QByteArray>();
            bench::check(child.exitCode == 0 && said.value(0).toLongLong() == expected,
                         QStringLiteral("the scan against the full set's list in a process of its own ended with %1 "
                                        "and listed %2 rows, not %3")
                             .arg(child.exitCode)
                             .arg(QString::fromLatin1(said.value(0)))
                             .arg(expected));
            std::printf("memory: the scan against the full set's list in a process of its own: peak %ld KiB "
                        "(%.1f bytes per file of the tree; goal: under 300 MB), %.3f s\n",
                        child.maxRssKb, child.maxRssKb * 1024.0 / double(files), said.value(1).toDouble());
        }
        bench::Paired against(QStringLiteral("incremental scan against the full set's list"),
                              QStringLiteral("the same scan by the dates alone"));
        for (int r = 0; r < rounds && !bench::failing(); ++r) {
            qint64 byRecord = -1;
            qint64 byDates = -1;
            against.run(
                r, [&] { return timeAgainstFull(date, moment, bin.path(), true, &byRecord); },
                [&] { return timeAgainstFull(date, moment, bin.path(), false, &byDates); });
            bench::check(byRecord == expected && byDates == 0,
                         QStringLiteral("against the full set's list the scanner listed %1 rows (%2 files are not on "
                                        "it), by the dates alone %3")
                             .arg(byRecord)
                             .arg(expected)
                             .arg(byDates));
        }
        against.print();
        std::printf("    goal: against the full set's list at most 1.3 x the time by the dates alone (ratio >= 0.77)\n");
    }
    return bench::finish();
}
