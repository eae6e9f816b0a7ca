// Writer benchmark: what the writer window adds to the burning control's own
// burn and verify. One full-backup set of one disc (a tree of mixed files:
// a few large, many small) is
//   1. composed, burnt and verified by the burning control alone, with the
//      same disc layout (\<extension>\<folders>\name) and the same root files
//      (the disc tools' runtime folder with them), the files handed over in
//      batches as the disc composer hands them;
//   2. burnt by the writer window from its work list (each file listed with
//      its size and the day it was last written, as the listing lists it),
//      through the whole burn job: state row, DISK.NFO, list loading with
//      the open check of every file, copy list, space check, State poll,
//      write check, verification, count-down and tidy-up.
// Each disc must hold every file of the tree at its place (read back with
// xorriso), or the pair is a failed check.
// Each side writes a fresh blank of the same virtual drive. The fixed pauses
// the window makes for its user (about 7 s a disc) go through the program
// clock, which runs at --speed (default 0.01: about 0.07 s a disc, and the
// State poll every 10 ms instead of every second, which is harder on the
// window than the real rate).
//
//   writer_bench [--mb 1000] [--small 4000] [--large 3] [--rounds 3] [--speed 0.01]
//                [--dir /tmp] [--kind DVD-RW]
#include "BenchCommon.h"
#include "burner/IsoBurnControl.h"
#include "burner/MCDBControl.h"
#include "burner/VirtualDrives.h"
#include "base/ListFile.h"
#include "platform/Clock.h"
#include "platform/Drives.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "shell/ACCDATA.h"
#include "shell/Form.h"
#include "app/FormCatalog.h"
#include "shell/RunContext.h"
#include "writer/WriteFiles.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <cstdio>
#include <memory>
#include <ctime>
#include <unistd.h>

namespace {

struct Args {
    qint64 mb = 1000;
    int small = 4000;
    int large = 3;
    int rounds = 3;
    double speed = 0.01;
    QString dir;
    QString kind = QStringLiteral("DVD-RW");
};

Args parse(int argc, char** argv)
{
    const bench::CommandLine line(
        argc, argv,
        "What the writer window adds to the burning control's own burn and verify. One\n"
        "full-backup disc of a tree of mixed files (a few large, many small) is, each\n"
        "round, on a fresh blank of the same virtual drive (the sides taking turns):\n"
        "  1. composed, burnt and verified by the burning control alone, with the same\n"
        "     layout and root files as the writer's;\n"
        "  2. burnt and verified by the writer window from its work list, through the\n"
        "     whole burn job.\n"
        "The window's fixed pauses (about 7 s a disc) go through the program clock,\n"
        "which runs at SPEED. Both discs must be burnt and verified and hold every\n"
        "file of the tree (read back with xorriso); exit status 1 otherwise.\n"
        "\n"
        "Prints each pair's seconds and speed ratio (the control's seconds over the\n"
        "window's), the control's parts (compose, burn, verify, window thread's CPU),\n"
        "then the min / median / max of the pairs' ratios, and the median also without\n"
        "the window's designed waits.\n",
        {{"--mb MB", bench::Value::Count, "size of the tree in MB of 10^6 bytes (default 1000)"},
         {"--small N", bench::Value::Count, "small files (default 4000)"},
         {"--large N", bench::Value::Count, "large files (default 3)"},
         {"--rounds N", bench::Value::Count, "pairs of runs (default 3)"},
         {"--speed SPEED", bench::Value::Number, "speed of the program clock (default 0.01)"},
         {"--dir DIR", bench::Value::Text, "where the work folder goes (default the temporary folder)"},
         {"--kind KIND", bench::Value::Text, "medium of the virtual drive: CD-R ... BD-RE (default DVD-RW)"}});
    Args r;
    r.mb = line.count("--mb", r.mb);
    r.small = int(line.count("--small", r.small));
    r.large = int(line.count("--large", r.large));
    r.rounds = int(qMax<qint64>(1, line.count("--rounds", r.rounds)));
    r.speed = line.number("--speed", r.speed);
    if (r.speed <= 0)
        line.refuse(QStringLiteral("--speed is a number above 0"));
    r.dir = line.text("--dir", r.dir);
    r.kind = line.text("--kind", r.kind);
    burner::MediumKind kind;
    if (!burner::kindFromName(r.kind, &kind))
        line.refuse(QStringLiteral("unknown kind %1").arg(r.kind));
    return r;
}

struct Entry {
    QString native;
    QString name;
    QString rel;    // folder below the drive root, "/" separated, "" for the root
    QString suffix; // lower case
};

// The tree under home: a few large files and many small ones in nested
// folders, with several extensions.
QVector<Entry> makeTree(const QString& home, const Args& a)
{
    QVector<Entry> out;
    auto listed = [&](const QString& rel, const QString& name) {
        const QString folder = rel.isEmpty() ? home : home + QLatin1Char('/') + rel;
        out.push_back({folder + QLatin1Char('/') + name, name, rel, QFileInfo(name).suffix().toLower()});
        return out.last().native;
    };
    static const char* exts[] = {"doc", "xls", "jpg", "txt", "pdf"};
    const bool made = bench::makeTree(
        a.mb, a.large, a.small,
        [&](int i) { return listed(QStringLiteral("Videos"), QStringLiteral("big%1.avi").arg(i)); },
        [&](int i) {
            return listed(QStringLiteral("Users/Owner/Docs/d%1/s%2").arg(i % 40).arg(i % 7),
                          QStringLiteral("file%1.%2").arg(i).arg(QLatin1String(exts[i % 5])));
        });
    if (!made)
        std::exit(1);
    return out;
}

bool waitFor(const std::function<bool()>& cond, int ms)
{
    return bench::waitFor(cond, ms, 5);
}

class EndOfRun : public Form {
public:
    EndOfRun()
        : Form(QStringLiteral("Menu"))
    {
        addRequest(QStringLiteral("FinishBackupRun"), [] {
            ++ended;
            forms::unload(QStringLiteral("WriteFiles"));
        });
    }
    static int ended;
};
int EndOfRun::ended = 0;

const QString kDrive = QStringLiteral("Bench drive");

// CPU seconds the calling (window) thread has used so far.
double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Times {
    double compose = 0, burn = 0, verify = 0;
    double cpu = 0; // window-thread CPU seconds
    bool ok = false; // burnt and verified
    double total() const { return ok ? compose + burn + verify : -1; }
};

// A folder of the program (the disc tools' runtime folder) with all it
// holds, as the writer puts it at the disc's root.
void insertFolder(MCDBControl& c, const QString& parent, const QString& native)
{
    const QString name = QFileInfo(native).fileName();
    c.CreateDir(parent, name);
    const QString here = (parent.endsWith(QLatin1Char('\\')) ? parent : parent + QLatin1Char('\\')) + name;
    for (const QFileInfo& e : QDir(native).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                                                        QDir::Name)) {
        if (e.isDir())
            insertFolder(c, here, e.filePath());
        else
            c.InsertFile(here, e.filePath());
    }
}

// The control alone: the same layout, the same root files.
Times controlAlone(const QVector<Entry>& tree, const QStringList& rootFiles)
{
    Times tm;
    const double cpu0 = threadCpuSeconds();
    std::unique_ptr<MCDBControl> c(MCDBControl::create());
    c->SelectDevice(c->FindDevice(burner::VirtualDrives::address(kDrive)));
    QElapsedTimer t;
    t.start();
    c->ClearAll();
    c->VolumeId = QStringLiteral("1/1 01/01/2024");
    c->JolietFS = true;
    c->SkipLongFilename = true;
    {
        // In batches, as the disc composer hands them over.
        bench::ImageBatch batch(*c);
        QSet<QString> made;
        for (const Entry& e : tree) {
            QString path = QStringLiteral("\\") + e.suffix;
            if (!made.contains(path)) {
                batch.folder(QStringLiteral("\\"), e.suffix);
                made.insert(path);
            }
            for (const QString& part : e.rel.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
                const QString next = path + QLatin1Char('\\') + part;
                if (!made.contains(next)) {
                    batch.folder(path, part);
                    made.insert(next);
                }
                path = next;
            }
            batch.file(path, e.native);
        }
    }
    for (const QString& r : rootFiles) {
        if (QFileInfo(r).isDir())
            insertFolder(*c, QStringLiteral("\\"), r);
        else
            c->InsertFile(QStringLiteral("\\"), r);
    }
    c->Prepare();
    c->ImageSize();
    tm.compose = t.elapsed() / 1000.0;

    t.restart();
    // The burn is over when the drive is idle again.
    tm.ok = bench::burnAndWait(*c, 5)
        && bench::check(waitFor([&] { return c->State() == 0; }, 60000), QStringLiteral("the drive stayed busy"));
    tm.burn = t.elapsed() / 1000.0;

    t.restart();
    tm.ok = tm.ok && bench::verifyAndWait(*c, 5);
    tm.verify = t.elapsed() / 1000.0;
    tm.cpu = threadCpuSeconds() - cpu0;
    return tm;
}

void writeWorkFiles(const QString& bin, const QVector<Entry>& tree)
{
    listfile::Writer w(bin + QStringLiteral("/Fullbackuplist1.csv"));
    for (const Entry& e : tree) {
        QString folder = QStringLiteral("C:\\") + QString(e.rel).replace(QLatin1Char('/'), QLatin1Char('\\'));
        if (!e.rel.isEmpty())
            folder += QLatin1Char('\\');
        // Each file with the day it was last written, as the listing gives
        // it: the writer leaves out a file whose day is another.
        const QFileInfo fi(e.native);
        w.write({listfile::text(e.name), listfile::text(QString::number(fi.size())), listfile::text(folder),
                 listfile::text(e.suffix), listfile::text(fi.lastModified().date().toString(QStringLiteral("dd/MM/yyyy")))});
    }
    if (!w.commit())
        qFatal("cannot write the work list");
    QFile::copy(bin + QStringLiteral("/Fullbackuplist1.csv"), bin + QStringLiteral("/Fulllist.csv"));
    ACCDATA::WriteStateRow(QStringLiteral("CDWRITE"), {{QStringLiteral("CDNUM"), 1},
                                                       {QStringLiteral("CURRENTCD"), 1},
                                                       {QStringLiteral("dateoflist"), QStringLiteral("01/01/2024")},
                                                       {QStringLiteral("numcd"), QStringLiteral("1/1")}});
}

// Whether the disc image holds every file of the tree at its place
// (\<extension>\<folders>\name), as xorriso reads it; empty when so, else
// what is missing.
QString missingFromDisc(const QString& image, const QVector<Entry>& tree)
{
    const bench::ShellRun r = bench::shell(QStringLiteral("xorriso -abort_on FAILURE -indev stdio:%1 -find / -type f")
                                               .arg(bench::quoted(image)));
    if (!r.ok())
        return QStringLiteral("xorriso could not read %1 (status %2)").arg(image).arg(r.status);
    QSet<QString> onDisc;
    for (const QByteArray& line : r.out.split('\n')) {
        if (line.startsWith('\'') && line.endsWith('\''))
            onDisc.insert(QString::fromUtf8(line.mid(1, line.size() - 2)).replace(QStringLiteral("'\\''"), QStringLiteral("'")));
    }
    int missing = 0;
    QString first;
    for (const Entry& e : tree) {
        const QString path = QLatin1Char('/') + e.suffix + (e.rel.isEmpty() ? QString() : QLatin1Char('/') + e.rel)
                             + QLatin1Char('/') + e.name;
        if (!onDisc.contains(path) && missing++ == 0)
            first = path;
    }
    return missing == 0 ? QString()
                        : QStringLiteral("%1 of %2 files are not on the disc, %3 the first").arg(missing).arg(tree.size()).arg(first);
}

// The writer window from its start request to the end of the run.
double throughTheWindow(const QString& bin, const QVector<Entry>& tree, double* cpu)
{
    writeWorkFiles(bin, tree);
    RunContext& c = ctx();
    c.BackupMode = 2;
    c.BackupKindText = QStringLiteral("FullBackup Manual");
    c.UnattendedRun = 0;
    c.StartMode.clear();
    c.BusyFlag = 1;
    const int before = EndOfRun::ended;
    const double cpu0 = threadCpuSeconds();
    QElapsedTimer t;
    t.start();
    forms::load(QStringLiteral("WriteFiles"));
    // Armed as the listing window arms it: one of the window's designed waits.
    requests::arm(QStringLiteral("WriteFiles.StartBurnFromFilelisting"), 1000);
    const bool ended = waitFor([&] { return EndOfRun::ended > before; }, 3600 * 1000);
    const double s = t.elapsed() / 1000.0;
    *cpu = threadCpuSeconds() - cpu0;
    if (!bench::check(ended, QStringLiteral("the writer did not end its run within an hour")))
        return -1;
    // The run ends with the disc verified and the set done.
    const ACCDATA::StateRow row = ACCDATA::ReadStateRow(QStringLiteral("CDWRITE"));
    if (!bench::check(row.CURRENTCD == 0, QStringLiteral("the disc was not verified (log: %1)").arg(ctx().LastMessage)))
        return -1;
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const Args a = parse(argc, argv);
    QApplication app(argc, argv);
    // The tree and one disc image at a time.
    bench::needRoom(a.dir.isEmpty() ? QDir::tempPath() : a.dir, 2 * a.mb * 1000 * 1000,
                    QStringLiteral("the tree and a disc image"));
    const bench::TempFolder tmp(a.dir, QStringLiteral("writer_bench"));
    const QString home = tmp.filePath(QStringLiteral("home"));
    const QString program = tmp.filePath(QStringLiteral("program"));
    QDir().mkpath(program + QStringLiteral("/bin/logs"));
    // The files a build ships (bench/ and program/ are siblings in the build).
    const QString shipped = QCoreApplication::applicationDirPath() + QStringLiteral("/../program/bin");
    for (const char* n : {"Cvviewer.exe", "Cvrj.exe", "CQ.ICO", "Autorun.inf"}) {
        if (!QFile::copy(shipped + QLatin1Char('/') + QLatin1String(n), program + QStringLiteral("/bin/") + QLatin1String(n)))
            std::printf("note: %s not found in %s\n", n, qPrintable(shipped));
    }
    // The disc tools' runtime folder: the writer writes no disc without it.
    const QString runtime = QStringLiteral("/" CORVANE_DISC_RUNTIME_FOLDER);
    QDirIterator shippedRuntime(shipped + runtime, QDir::Files, QDirIterator::Subdirectories);
    while (shippedRuntime.hasNext()) {
        const QString from = shippedRuntime.next();
        const QString to = program + QStringLiteral("/bin") + runtime + from.mid(shipped.size() + runtime.size());
        if (!QDir().mkpath(QFileInfo(to).path()) || !QFile::copy(from, to))
            std::printf("note: %s could not be copied\n", qPrintable(from));
    }
    qputenv("XDG_DATA_HOME", tmp.filePath(QStringLiteral("xdg")).toUtf8());
    platform::setProgramFolder(program);
    platform::setSettingsFile(tmp.filePath(QStringLiteral("bench.ini")));
    platform::DriveMap::setOverride(QStringLiteral("C:=") + home + QStringLiteral(":fixed"));
    platform::clock().setSpeed(a.speed);
    // The control's stall watchdog runs on the same clock; keep it out of
    // the way at a fast clock.
    IsoBurnControl::setStallTimeoutMs(std::numeric_limits<int>::max());
    ACCDATA::EnsureDatabases();
    ctx().DataFolder = platform::computeDataFolder();
    const QString bin = ctx().DataFolder + QStringLiteral("/bin");

    burner::MediumKind kind = burner::MediumKind::DvdRw;
    burner::kindFromName(a.kind, &kind);
    burner::VirtualDrives::setConfigured({{kDrive, tmp.filePath(QStringLiteral("vd")), kind}});
    {
        std::unique_ptr<MCDBControl> probe(MCDBControl::create());
        ctx().WriterIndex = probe->FindDevice(burner::VirtualDrives::address(kDrive));
    }
    // The shell's status windows show while the list loads, as in the program.
    registerShellForms();
    forms::registerForm(QStringLiteral("Menu"), [] { return new EndOfRun; });
    registerWriterForms();
    forms::load(QStringLiteral("Menu"));

    std::printf("making a tree of %lld MB: %d large and %d small files ...\n", static_cast<long long>(a.mb), a.large,
                a.small);
    std::fflush(stdout);
    const QVector<Entry> tree = makeTree(home, a);
    ::sync();

    // The root files the writer adds, for the control-alone run.
    writeWorkFiles(bin, tree);
    const QStringList roots = {bin + QStringLiteral("/Fullbackuplist1.csv"), bin + QStringLiteral("/Fulllist.csv"),
                               program + QStringLiteral("/bin/Cvviewer.exe"), program + QStringLiteral("/bin/CQ.ICO"),
                               program + QStringLiteral("/bin/Autorun.inf"), program + QStringLiteral("/bin") + runtime};

    // Each side gets a fresh blank; the discs written before are removed and
    // the page cache flushed, and the order alternates, so neither side pays
    // for the other's writes.
    auto freshBlank = [] {
        burner::VirtualDrives::insertBlank(kDrive);
        for (const QString& img : burner::VirtualDrives::ejectedImages(kDrive))
            QFile::remove(img);
        ::sync();
    };
    // The writer window against the control alone, in pairs taking turns
    // to go first.
    bench::Paired pairs(QStringLiteral("writer window"), QStringLiteral("the control alone"));
    QVector<double> alone, window;
    for (int r = 0; r < a.rounds && !bench::failing(); ++r) {
        Times tm;
        double wcpu = 0;
        pairs.run(
            r,
            [&] {
                freshBlank();
                const double w = throughTheWindow(bin, tree, &wcpu);
                // The window's disc is ejected at the end of its run.
                const QString missing =
                    w > 0 ? missingFromDisc(burner::VirtualDrives::ejectedImages(kDrive).value(0), tree) : QString();
                if (!bench::check(missing.isEmpty(), QStringLiteral("the writer window's disc: %1").arg(missing)))
                    return -1.0;
                if (w > 0)
                    window << w;
                return w;
            },
            [&] {
                freshBlank();
                tm = controlAlone(tree, roots);
                const QString missing =
                    tm.ok ? missingFromDisc(burner::VirtualDrives::trayImage(kDrive), tree) : QString();
                if (!bench::check(missing.isEmpty(), QStringLiteral("the control's disc: %1").arg(missing)))
                    return -1.0;
                if (tm.ok)
                    alone << tm.total();
                return tm.total();
            });
        std::printf("    control alone: compose %.2f s, burn %.2f s, verify %.2f s (window thread %.2f s CPU); "
                    "writer window: window thread %.2f s CPU\n",
                    tm.compose, tm.burn, tm.verify, tm.cpu, wcpu);
        std::fflush(stdout);
    }
    // The waits the window makes by design, at this clock: its pauses (1 s,
    // 2 s, 1 s, 2 s and 0.1 s), the start request (1 s) and the end-of-run
    // request (5 s).
    const double designed = 12.1 * a.speed;
    std::printf("\n%lld files, %lld MB, clock speed %g\n", static_cast<long long>(tree.size()),
                static_cast<long long>(a.mb), a.speed);
    pairs.print();
    const double a50 = bench::spread(alone).median, w50 = bench::spread(window).median;
    std::printf("    without the window's designed waits (%.3f s): median %.2f s against %.2f s, ratio %.3f\n",
                designed, w50 - designed, a50, a50 / (w50 - designed));
    forms::unloadAll();
    return bench::finish();
}
