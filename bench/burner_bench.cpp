// Burning-layer benchmark: burns a tree of mixed files (a few large, thousands
// of small; 1 GB by default) to a virtual DVD and verifies it, then lets
// xorriso write the same tree to a stdio file of the same size and compare it,
// and prints both times, their ratios and the peak memory of each.
//
//   burner_bench [--mb 1000] [--small 4000] [--large 3] [--dir /tmp/x] [--keep]
//
// The tree is made of pseudo-random bytes (no holes, nothing compressible);
// it is written once and read from the page cache by both sides alike.

#include "BenchCommon.h"
#include "burner/MCDBControl.h"
#include "burner/VirtualDrives.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Args {
    qint64 mb = 1000;
    int small = 4000;
    int large = 3;
    QString dir;
    bool keep = false;
};

Args parse(const QStringList& a)
{
    Args r;
    for (int i = 1; i < a.size(); ++i) {
        const QString k = a[i];
        const QString v = i + 1 < a.size() ? a[i + 1] : QString();
        if (k == QLatin1String("--mb")) {
            r.mb = v.toLongLong();
            ++i;
        } else if (k == QLatin1String("--small")) {
            r.small = v.toInt();
            ++i;
        } else if (k == QLatin1String("--large")) {
            r.large = v.toInt();
            ++i;
        } else if (k == QLatin1String("--dir")) {
            r.dir = v;
            ++i;
        } else if (k == QLatin1String("--keep")) {
            r.keep = true;
        }
    }
    return r;
}

qint64 peakRssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Writes the tree; returns the native paths of its files.
QStringList makeTree(const QString& root, const Args& a)
{
    QStringList out;
    auto listed = [&out](const QString& path) {
        out << path;
        return path;
    };
    bench::makeTree(
        a.mb, a.large, a.small, [&](int i) { return listed(QStringLiteral("%1/video/big%2.bin").arg(root).arg(i)); },
        [&](int i) {
            return listed(QStringLiteral("%1/docs/d%2/s%3/file%4.dat").arg(root).arg(i % 40).arg(i % 7).arg(i));
        });
    return out;
}

struct ChildRun {
    double seconds = 0;
    long maxRssKb = 0;
    int exitCode = -1;
};

ChildRun runChild(const QStringList& args)
{
    ChildRun r;
    QElapsedTimer t;
    t.start();
    const pid_t pid = fork();
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        std::vector<QByteArray> store;
        std::vector<char*> argv;
        for (const QString& s : args)
            store.push_back(s.toLocal8Bit());
        for (QByteArray& b : store)
            argv.push_back(b.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage ru;
    std::memset(&ru, 0, sizeof ru);
    wait4(pid, &status, 0, &ru);
    r.seconds = t.elapsed() / 1000.0;
    r.maxRssKb = ru.ru_maxrss;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const Args a = parse(app.arguments());
    QTemporaryDir tmp(a.dir.isEmpty() ? QDir::tempPath() + QStringLiteral("/burner_bench-XXXXXX")
                                      : a.dir + QStringLiteral("/burner_bench-XXXXXX"));
    tmp.setAutoRemove(!a.keep);
    const QString root = tmp.filePath(QStringLiteral("tree"));
    platform::setSettingsFile(tmp.filePath(QStringLiteral("bench.ini")));

    std::printf("making a tree of %lld MB: %d large and %d small files ...\n", static_cast<long long>(a.mb), a.large,
                a.small);
    std::fflush(stdout);
    const QStringList paths = makeTree(root, a);
    ::sync();

    burner::VirtualDrives::setConfigured(
        {{QStringLiteral("Bench DVD-RW"), tmp.filePath(QStringLiteral("vd")), burner::MediumKind::DvdRw}});
    const qint64 rssBefore = peakRssKb();

    // ---- ours: compose, burn, verify ----
    std::unique_ptr<MCDBControl> c(MCDBControl::create());
    c->SelectDevice(c->FindDevice(burner::VirtualDrives::address(QStringLiteral("Bench DVD-RW"))));
    QElapsedTimer t;
    t.start();
    c->ClearAll();
    c->VolumeId = QStringLiteral("bench");
    // Each folder is made once, as the disc composer does.
    QSet<QString> madeDirs;
    for (const QString& p : paths) {
        const QString rel = QDir(root).relativeFilePath(QFileInfo(p).path());
        if (!madeDirs.contains(rel)) {
            c->CreateDir(QStringLiteral("\\"), rel);
            madeDirs.insert(rel);
        }
        if (c->InsertFile(rel, p) == 0)
            qFatal("InsertFile failed: %s", qPrintable(c->ErrorString()));
    }
    const double composeSeconds = t.elapsed() / 1000.0;
    c->Prepare();
    const qint64 blocks = c->ImageSize();
    const double prepareSeconds = t.elapsed() / 1000.0 - composeSeconds;
    bench::burnAndWait(*c, 50);
    const double oursBurn = t.elapsed() / 1000.0;
    const qint64 rssBurn = peakRssKb();

    t.restart();
    bench::verifyAndWait(*c, 50);
    const double oursVerify = t.elapsed() / 1000.0;
    const qint64 rssOurs = peakRssKb();
    c.reset();

    // ---- xorriso: the same tree onto a stdio file of the same capacity ----
    const QString out = tmp.filePath(QStringLiteral("xorriso.iso"));
    QFile f(out);
    f.open(QIODevice::WriteOnly);
    f.resize(burner::capacityBlocks(burner::MediumKind::DvdRw) * 2048);
    f.close();
    const ChildRun xw = runChild({QStringLiteral("xorriso"), QStringLiteral("-abort_on"), QStringLiteral("FAILURE"),
                                  QStringLiteral("-outdev"), QStringLiteral("stdio:") + out, QStringLiteral("-volid"),
                                  QStringLiteral("bench"), QStringLiteral("-joliet"), QStringLiteral("on"),
                                  QStringLiteral("-map"), root, QStringLiteral("/")});
    const ChildRun xc = runChild({QStringLiteral("xorriso"), QStringLiteral("-abort_on"), QStringLiteral("FAILURE"),
                                  QStringLiteral("-indev"), QStringLiteral("stdio:") + out, QStringLiteral("-compare_r"),
                                  root, QStringLiteral("/")});
    // The same write with one sync at the end, as the virtual drive does.
    QFile::remove(out);
    f.open(QIODevice::WriteOnly);
    f.resize(burner::capacityBlocks(burner::MediumKind::DvdRw) * 2048);
    f.close();
    const ChildRun xe = runChild({QStringLiteral("xorriso"), QStringLiteral("-abort_on"), QStringLiteral("FAILURE"),
                                  QStringLiteral("-stdio_sync"), QStringLiteral("end"), QStringLiteral("-outdev"),
                                  QStringLiteral("stdio:") + out, QStringLiteral("-volid"), QStringLiteral("bench"),
                                  QStringLiteral("-joliet"), QStringLiteral("on"), QStringLiteral("-map"), root,
                                  QStringLiteral("/")});
    if (xw.exitCode != 0 || xc.exitCode != 0 || xe.exitCode != 0)
        std::printf("warning: xorriso exit codes %d %d %d\n", xw.exitCode, xc.exitCode, xe.exitCode);

    std::printf("\nimage: %lld blocks (%.1f MB), %lld files\n", static_cast<long long>(blocks), blocks * 2048 / 1e6,
                static_cast<long long>(paths.size()));
    std::printf("ours: composing %.2f s, preparing %.2f s, writing %.2f s\n", composeSeconds, prepareSeconds,
                oursBurn - composeSeconds - prepareSeconds);
    std::printf("burn    ours %7.2f s   xorriso %7.2f s (sync every 16 MB)  ratio %.2f\n", oursBurn, xw.seconds,
                oursBurn / xw.seconds);
    std::printf("                          xorriso %7.2f s (sync at the end)   ratio %.2f\n", xe.seconds,
                oursBurn / xe.seconds);
    std::printf("verify  ours %7.2f s   xorriso %7.2f s (-compare_r)        ratio %.2f\n", oursVerify, xc.seconds,
                oursVerify / xc.seconds);
    std::printf("peak memory: ours %.1f MB (%.1f MB before the burn, %.1f MB after it), xorriso %.1f MB\n",
                rssOurs / 1024.0, rssBefore / 1024.0, rssBurn / 1024.0, qMax(xw.maxRssKb, xc.maxRssKb) / 1024.0);
    return 0;
}
