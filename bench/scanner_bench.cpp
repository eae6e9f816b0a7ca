// Scanner speed and memory against find(1).
//
//   scanner_bench [TREE] [files] [folders] [rounds]
//
// Builds (once; kept for later runs) a tree of 200,000 non-empty files in
// 20,000 folders under TREE (default /tmp/corvane-scan-tree), warms the
// cache, then times, alternately and `rounds` times each (default 5):
//   find TREE -printf '%s %TY%Tm%Td %p\n' > /dev/null
// and FILELISTER::ListFiles of the same tree mapped as drive C:. Prints the
// best files/s of each and their ratio (goal: scanner >= 0.8 x find), and the
// scanner's peak memory above the program's idle size per listed file
// (goal: <= 150 bytes), measured with the kernel's peak-RSS counter reset
// just before one extra scan.
//
// Then the incremental scan, in the same way: the change test against a
// reference day (the day before the tree was made, so every file passes and
// both list the whole tree) against
//   find TREE -newermt DATE -printf '%s %TY%Tm%Td %p\n' > /dev/null
// (goal: scanner >= 0.8 x find).

#include "listing/FILELISTER.h"
#include "platform/Drives.h"
#include "shell/RunContext.h"

#include "BenchCommon.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool buildTree(const QString& tree, int files, int folders)
{
    const QString stamp = tree + QStringLiteral("/.complete-%1-%2").arg(files).arg(folders);
    if (QFile::exists(stamp))
        return true;
    QDir(tree).removeRecursively();
    const int top = 100;
    const int perTop = folders / top;
    const int perFolder = files / folders;
    std::printf("building %d files in %d folders under %s ...\n", files, folders, qPrintable(tree));
    for (int t = 0; t < top; ++t) {
        for (int s = 0; s < perTop; ++s) {
            const QByteArray dir = QFile::encodeName(
                QStringLiteral("%1/Projects %2/Folder_%3").arg(tree).arg(t, 3, 10, QLatin1Char('0')).arg(s, 4, 10, QLatin1Char('0')));
            if (!QDir().mkpath(QString::fromUtf8(dir)))
                return false;
            for (int i = 0; i < perFolder; ++i) {
                static const char* const ext[] = {"doc", "jpg", "txt", "pdf", "xls"};
                char name[64];
                std::snprintf(name, sizeof name, "/document_%06d.%s", (t * perTop + s) * perFolder + i, ext[i % 5]);
                const int fd = ::open((dir + name).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
                if (fd < 0)
                    return false;
                if (::write(fd, name, 8) != 8) {
                    ::close(fd);
                    return false;
                }
                ::close(fd);
            }
        }
    }
    QFile s(stamp);
    return s.open(QIODevice::WriteOnly);
}

// find over the tree with `test` (empty, or "-newermt DATE") before the
// printing.
double timeFind(const QString& tree, bool tzSet, const QString& test = QString())
{
    QElapsedTimer t;
    t.start();
    // With TZ unset, find's localtime() checks the zone file for every
    // file; with TZ set it does not (the faster, stricter yardstick).
    const QString cmd = QString::fromLatin1(tzSet ? "TZ=:/etc/localtime " : "") + QStringLiteral("find '") + tree
        + QStringLiteral("' ") + test + QStringLiteral(" -printf '%s %TY%Tm%Td %p\\n' > /dev/null");
    if (std::system(cmd.toLocal8Bit().constData()) != 0)
        return -1;
    return t.nsecsElapsed() / 1e9;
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

// The best of `rounds` alternating runs of find (TZ as is and set) and of
// the scanner with the same test; prints files per second and the ratios.
void race(const char* title, const QString& tree, int files, int rounds, const QString& findTest,
          const FILELISTER::ListingTest& scanTest)
{
    qint64 rows = 0;
    timeScan(&rows, scanTest);
    double bestFind = 1e9, bestFindTz = 1e9, bestScan = 1e9;
    for (int r = 0; r < rounds; ++r) {
        bestFind = std::min(bestFind, timeFind(tree, false, findTest));
        bestFindTz = std::min(bestFindTz, timeFind(tree, true, findTest));
        bestScan = std::min(bestScan, timeScan(&rows, scanTest));
    }
    std::printf("%s\n", title);
    std::printf("  find %s (TZ as is):  %.3f s  %.0f files/s\n", qPrintable(findTest), bestFind, files / bestFind);
    std::printf("  find %s (TZ set):    %.3f s  %.0f files/s\n", qPrintable(findTest), bestFindTz, files / bestFindTz);
    std::printf("  scanner:          %.3f s  %.0f files/s, %lld rows\n", bestScan, files / bestScan,
                static_cast<long long>(rows));
    std::printf("  speed ratio scanner/find (files per second): %.2f (TZ as is), %.2f (TZ set)\n",
                bestFind / bestScan, bestFindTz / bestScan);
}

} // namespace

int main(int argc, char** argv)
{
    const bench::CommandLine line(
        argc, argv,
        "Builds once (kept for later runs) a tree of FILES non-empty files in FOLDERS\n"
        "folders under TREE, warms the cache, then times, taking turns ROUNDS times each,\n"
        "  find TREE -printf '%s %TY%Tm%Td %p\\n' > /dev/null\n"
        "and the scanner over the same tree mapped as drive C:; then the incremental\n"
        "scan's change test against find -newermt DATE the same way.\n"
        "\n"
        "Prints the scanner's peak memory above the program's idle size per listed file\n"
        "(goal: at most 150 bytes), and for each scan the best files/s of find (with the\n"
        "time zone as it is and set) and of the scanner, and their ratios (goal: the\n"
        "scanner at least 0.8 x find).\n",
        {{"TREE", bench::Value::Text, "where the tree is kept (default /tmp/corvane-scan-tree)"},
         {"FILES", bench::Value::Count, "files of the tree (default 200000)"},
         {"FOLDERS", bench::Value::Count, "folders of the tree (default 20000)"},
         {"ROUNDS", bench::Value::Count, "rounds, the best printed (default 5)"}});
    QCoreApplication app(argc, argv);
    const QString tree = line.text("TREE", QStringLiteral("/tmp/corvane-scan-tree"));
    const int files = int(line.count("FILES", 200000));
    const int folders = int(qMax<qint64>(1, line.count("FOLDERS", 20000)));
    const int rounds = int(qMax<qint64>(1, line.count("ROUNDS", 5)));
    if (!buildTree(tree, files, folders)) {
        std::fprintf(stderr, "cannot build the tree\n");
        return 1;
    }
    platform::DriveMap::setOverride(QStringLiteral("C:=") + tree + QStringLiteral(":fixed"));
    ctx().DataFolder = QStringLiteral("/nonexistent-data-folder");

    // Warm the cache.
    timeFind(tree, true);
    qint64 rows = 0;

    // Memory first, in a process that has not scanned yet: peak resident
    // size during the scan above the size before it.
    bench::resetPeak();
    const long idleKb = long(bench::residentKb("VmRSS:"));
    {
        DriveList list;
        FILELISTER::ListFiles(list, QStringLiteral("C:\\"), FILELISTER::Options());
        rows = list.count();
        const long peakKb = long(bench::residentKb("VmHWM:"));
        std::printf("memory: idle %ld KiB, peak %ld KiB, table %lld bytes, %.1f bytes per listed file above idle\n",
                    idleKb, peakKb, static_cast<long long>(list.bytesUsed()),
                    (peakKb - idleKb) * 1024.0 / double(rows));
    }
    race("full scan:", tree, files, rounds, QString(), FILELISTER::ListingTest());

    // The incremental scan: every file made on or after the day before the
    // tree was finished.
    const QDate day = QFileInfo(tree + QStringLiteral("/.complete-%1-%2").arg(files).arg(folders))
                          .lastModified()
                          .date()
                          .addDays(-1);
    race("incremental scan, the change test:", tree, files, rounds,
         QStringLiteral("-newermt ") + day.toString(Qt::ISODate),
         FILELISTER::incrementalTest(day.toString(QStringLiteral("dd/MM/yyyy"))));

    return 0;
}
