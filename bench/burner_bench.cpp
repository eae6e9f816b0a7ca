// Burning-layer benchmark: burns a tree of mixed files (a few large, thousands
// of small; 1 GB by default) to a virtual disc and verifies it, and lets
// xorriso write the same tree to a stdio file of the same size and compare
// it; prints both times, their ratios and the peak memory of each.
//
//   burner_bench [--mb 1000] [--small 4000] [--large 3] [--rounds 3]
//                [--kind DVD-RW] [--dir /tmp/x] [--keep] [--check-cost]
//
// --check-cost times what the check of the directory tree before each write
// costs instead: each round burns the tree with the check and without it
// (taking turns to go first) and prints both and their ratio; no xorriso.
//
// --long-names measures folders of long names instead (no tree is made):
// with the burning layer's model of the disc library (the library's own
// layout of a folder), for names of several lengths, the smallest folder
// that the first four layouts (all the layer had before) and that all the
// layouts cannot write whole, and how many such names one disc's part of a
// folder holds; then what the layouts cost where they are needed: a disc
// with the folders of 24 names of 81 CJK characters and of 600 of 60 is
// sized with the first four layouts and with all of them (taking turns to
// go first), and a disc of ordinary names with and without the look for
// folders no layout writes whole.
//
// Each round burns a fresh blank and lets xorriso write a fresh file, first
// with one sync at the end (-stdio_sync end, as the virtual drive syncs),
// then with its default sync every 16 MB; the sides take turns to go first.
// xorriso's -compare_r runs in the first round only (it takes long on many
// files). The medians of the rounds are printed last.
//
// The tree is made of pseudo-random bytes (no holes, nothing compressible);
// it is written once and read from the page cache by both sides alike. Its
// file names follow from their number, so the benchmark itself holds no list
// of them (its peak memory is the control's and the program's).

#include "BenchCommon.h"
#include "burner/BurnEngine.h"
#include "burner/MCDBControl.h"
#include "burner/TreeLayouts.h"
#include "burner/VirtualDrives.h"
#include "platform/Settings.h"

#include <libisofs/libisofs.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

struct Args {
    qint64 mb = 1000;
    int small = 4000;
    int large = 3;
    int rounds = 3;
    burner::MediumKind kind = burner::MediumKind::DvdRw;
    QString dir;
    bool keep = false;
    bool checkCost = false;
    bool longNames = false;
};

const char* const kAbout =
    "Burns a tree of pseudo-random files (a few large, many small) to a virtual disc\n"
    "through the burning control and verifies it; xorriso writes the same tree to a\n"
    "stdio file of the same size, with one sync at the end and with its default sync\n"
    "every 16 MB, and compares it (-compare_r, first round). The sides take turns to\n"
    "go first.\n"
    "\n"
    "Prints each round's times (ours: composing, preparing, writing, verify; xorriso\n"
    "both ways) and the ratios ours / xorriso; in the first round our verify against\n"
    "xorriso -compare_r and the peak memory of each; then the image's size, the\n"
    "median burn times with their ratios and the peak memory of both sides.\n"
    "\n"
    "--check-cost: each round burns the tree with and without the check of the\n"
    "directory tree made before every write, and prints both and their ratio.\n"
    "--long-names: no tree; with the burning layer's model of the disc library, the\n"
    "smallest folder of long names that the first four and that all ten tree layouts\n"
    "cannot write whole, for names of several lengths, and what the layouts cost.\n";

Args parse(int argc, char** argv)
{
    const bench::CommandLine line(
        argc, argv, kAbout,
        {{"--mb MB", bench::Value::Count, "size of the tree in MB of 10^6 bytes (default 1000)"},
         {"--small N", bench::Value::Count, "small files (default 4000)"},
         {"--large N", bench::Value::Count, "large files, sharing 60 % of the tree (default 3)"},
         {"--rounds N", bench::Value::Count, "rounds, medians printed (default 3)"},
         {"--kind KIND", bench::Value::Text, "medium of the virtual drive: CD-R ... BD-RE (default DVD-RW)"},
         {"--dir DIR", bench::Value::Text, "where the work folder goes (default the temporary folder)"},
         {"--keep", bench::Value::None, "keep the work folder"},
         {"--check-cost", bench::Value::None, "measure the tree check before each write instead"},
         {"--long-names", bench::Value::None, "measure folders of long names instead"}});
    Args r;
    r.mb = line.count("--mb", r.mb);
    r.small = int(line.count("--small", r.small));
    r.large = int(line.count("--large", r.large));
    r.rounds = int(qMax<qint64>(1, line.count("--rounds", r.rounds)));
    r.dir = line.text("--dir", r.dir);
    r.keep = line.has("--keep");
    r.checkCost = line.has("--check-cost");
    r.longNames = line.has("--long-names");
    const QString kind = line.text("--kind", burner::kindName(r.kind));
    if (!burner::kindFromName(kind, &r.kind))
        line.refuse(QStringLiteral("unknown kind %1").arg(kind));
    return r;
}

// The folder (below the tree) and the name of file i: the large files
// first, then the small ones spread over 280 folders.
QString folderOf(const Args& a, int i)
{
    if (i < a.large)
        return QStringLiteral("video");
    const int s = i - a.large;
    return QStringLiteral("docs/d%1/s%2").arg(s % 40).arg(s % 7);
}

QString nameOf(const Args& a, int i)
{
    return i < a.large ? QStringLiteral("big%1.bin").arg(i) : QStringLiteral("file%1.dat").arg(i - a.large);
}

struct Ours {
    double compose = 0, prepare = 0, burn = 0, verify = 0;
    qint64 blocks = 0;
    qint64 rssComposed = 0; // KB resident once the image is composed
    qint64 peakBurnt = 0;   // KB peak once the image is burnt
};

const QString kDrive = QStringLiteral("Bench drive");

// Composes, burns and verifies the tree on a fresh blank.
Ours runOurs(const Args& a, const QString& root)
{
    Ours r;
    burner::VirtualDrives::insertBlank(kDrive, a.kind);
    for (const QString& img : burner::VirtualDrives::ejectedImages(kDrive))
        QFile::remove(img);
    std::unique_ptr<MCDBControl> c(MCDBControl::create());
    c->SelectDevice(c->FindDevice(burner::VirtualDrives::address(kDrive)));
    QElapsedTimer t;
    t.start();
    c->ClearAll();
    c->VolumeId = QStringLiteral("bench");
    {
        // Each folder is made once, as the disc composer does.
        bench::ImageBatch batch(*c);
        QSet<QString> madeDirs;
        const int files = a.large + a.small;
        for (int i = 0; i < files; ++i) {
            const QString rel = folderOf(a, i);
            if (!madeDirs.contains(rel)) {
                batch.folder(QStringLiteral("\\"), rel);
                madeDirs.insert(rel);
            }
            batch.file(rel, root + QLatin1Char('/') + rel + QLatin1Char('/') + nameOf(a, i));
        }
    }
    r.compose = t.elapsed() / 1000.0;
    r.rssComposed = bench::residentKb("VmRSS:");
    c->Prepare();
    r.blocks = c->ImageSize();
    r.prepare = t.elapsed() / 1000.0 - r.compose;
    bench::burnAndWait(*c, 50);
    r.burn = t.elapsed() / 1000.0;
    r.peakBurnt = bench::residentKb();
    t.restart();
    bench::verifyAndWait(*c, 50);
    r.verify = t.elapsed() / 1000.0;
    return r;
}

// xorriso writes the tree to a fresh stdio file of the disc's capacity.
bench::ChildRun runXorriso(const Args& a, const QString& root, const QString& out, bool syncAtEnd)
{
    QFile::remove(out);
    QFile f(out);
    f.open(QIODevice::WriteOnly);
    f.resize(burner::capacityBlocks(a.kind) * 2048);
    f.close();
    QStringList args = {QStringLiteral("xorriso"), QStringLiteral("-abort_on"), QStringLiteral("FAILURE")};
    if (syncAtEnd)
        args << QStringLiteral("-stdio_sync") << QStringLiteral("end");
    args << QStringLiteral("-outdev") << QStringLiteral("stdio:") + out << QStringLiteral("-volid")
         << QStringLiteral("bench") << QStringLiteral("-joliet") << QStringLiteral("on") << QStringLiteral("-map")
         << root << QStringLiteral("/");
    const bench::ChildRun r = bench::runChild(args);
    if (r.exitCode != 0)
        std::printf("warning: xorriso exit code %d\n", r.exitCode);
    return r;
}

double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

void treeCheck(bool on)
{
    burner::engine::Engine::instance().call([on] { burner::engine::ops::setTreeCheck(on); });
}

// Each round burns the tree with the tree check and without it; prints the
// times (sizing, where the check runs, and the whole write) and the ratios.
int checkCost(const Args& a, const QString& root)
{
    QVector<double> with, without, prepWith, prepWithout, ratios, extras;
    Ours last;
    for (int round = 0; round < a.rounds; ++round) {
        Ours on, off;
        for (int side = 0; side < 2; ++side) {
            const bool check = (round + side) % 2 == 0;
            treeCheck(check);
            (check ? on : off) = runOurs(a, root);
        }
        treeCheck(true);
        std::printf("round %d: with the check %.2f s (preparing %.2f)   without %.2f s (preparing %.2f)   "
                    "ratio %.3f\n",
                    round + 1, on.burn, on.prepare, off.burn, off.prepare, on.burn / off.burn);
        std::fflush(stdout);
        with << on.burn;
        without << off.burn;
        prepWith << on.prepare;
        prepWithout << off.prepare;
        ratios << on.burn / off.burn;
        extras << on.prepare - off.prepare;
        last = on;
    }
    std::printf("\nimage: %lld blocks (%.1f MB) on a %s, %d files\n", static_cast<long long>(last.blocks),
                last.blocks * 2048 / 1e6, qPrintable(burner::kindName(a.kind)), a.large + a.small);
    // The rounds' own ratios and differences: the two burns of a round ran
    // on the machine as it was then.
    std::printf("median write (composing, sizing and writing)  with the check %.2f s   without %.2f s   "
                "median of the rounds' ratios %.3f\n",
                median(with), median(without), median(ratios));
    std::printf("median sizing (where the check runs)           with the check %.2f s   without %.2f s   "
                "median of the rounds' extra %.2f s\n",
                median(prepWith), median(prepWithout), median(extras));
    return 0;
}

// ---------------------------------------------------------------- long names

void layoutCount(int n)
{
    burner::engine::Engine::instance().call([n] { burner::engine::ops::setLayoutCount(n); });
}

// Name i of a folder of names of `chars` characters: CJK characters (three
// bytes each, the last two numbering it) and ".pdf", as the report had them;
// or ASCII letters (then `chars` bytes in all) whose first characters number
// it, so names differ early as most do.
QString longName(int chars, bool cjk, int i)
{
    if (cjk) {
        QString s;
        for (int k = 0; k < chars - 2; ++k)
            s += QChar(char16_t(0x4E00 + (k * 31 + 7) % 500));
        return s + QChar(char16_t(0x4E00 + i / 64)) + QChar(char16_t(0x4E00 + i % 64)) + QStringLiteral(".pdf");
    }
    QString s = QStringLiteral("%1 ").arg(i, 4, 10, QLatin1Char('0'));
    while (s.size() < chars - 4)
        s += QChar(QLatin1Char(char('a' + (s.size() * 7) % 26)));
    return s + QStringLiteral(".pdf");
}

burner::FolderNames folderOfNames(int chars, bool cjk, int count, bool fixed)
{
    burner::FolderNames f;
    for (int i = 0; i < count; ++i)
        (fixed ? f.fixed : f.entries).push_back({longName(chars, cjk, i).toUtf8(), false});
    return f;
}

// The smallest folder of such names that no layout in use writes whole
// (up to `limit`; 0 when none is).
int smallestUnheld(int chars, bool cjk, int limit)
{
    for (int n = 2; n <= limit; ++n) {
        if (burner::fitFolders({folderOfNames(chars, cjk, n, true)}).layouts == 0)
            return n;
    }
    return 0;
}

// Sizes (ImageSize, where the layouts are tried) an image of the given
// folders on a fresh blank; seconds, and the blocks in *blocks.
double sizeImage(const QString& root, const QVector<QPair<QString, int>>& folders, qint64* blocks, bool skip,
                 double* skipSeconds = nullptr)
{
    burner::VirtualDrives::insertBlank(kDrive, burner::MediumKind::DvdRw);
    for (const QString& img : burner::VirtualDrives::ejectedImages(kDrive))
        QFile::remove(img);
    std::unique_ptr<MCDBControl> c(MCDBControl::create());
    c->SelectDevice(c->FindDevice(burner::VirtualDrives::address(kDrive)));
    c->SkipLongFilename = true;
    {
        bench::ImageBatch batch(*c);
        for (const auto& [folder, count] : folders) {
            batch.folder(QStringLiteral("\\"), folder);
            const QDir dir(root + QLatin1Char('/') + folder);
            for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
                batch.file(folder, dir.filePath(name));
        }
    }
    QElapsedTimer t;
    t.start();
    if (skip) {
        c->SkipUnwritableFolders();
        if (skipSeconds)
            *skipSeconds = t.elapsed() / 1000.0;
    }
    *blocks = c->ImageSize();
    return t.elapsed() / 1000.0;
}

int longNames(const Args& a, const QString& root)
{
    std::printf("folders of long names, as the model of the disc library's layouts (libisofs %d.%d.%d) lays "
                "them out:\n",
                iso_lib_header_version_major, iso_lib_header_version_minor, iso_lib_header_version_micro);
    std::printf("%-28s %8s %18s %18s %14s\n", "names", "bytes", "4 layouts: folder", "10 layouts: folder",
                "a disc's part");
    struct Form {
        int chars;
        bool cjk;
        int limit;
    };
    const Form forms[] = {{83, true, 800}, {81, true, 800}, {75, true, 800}, {70, true, 1000}, {65, true, 1500},
                          {60, true, 2000}, {255, false, 2000}, {200, false, 2000}, {150, false, 3000}};
    for (const Form& f : forms) {
        QElapsedTimer t;
        t.start();
        layoutCount(4);
        const int oldUnheld = smallestUnheld(f.chars, f.cjk, f.limit);
        layoutCount(burner::kLayoutCount);
        const int unheld = smallestUnheld(f.chars, f.cjk, f.limit);
        // One disc's part of a folder twice as large as the smallest one no
        // layout writes whole.
        int part = 0;
        if (unheld > 0) {
            const burner::FolderFit fit = burner::fitFolders({folderOfNames(f.chars, f.cjk, 2 * unheld, false)});
            part = fit.kept.value(0);
        }
        const QString what = QStringLiteral("%1 %2 characters").arg(f.chars).arg(f.cjk ? "CJK" : "ASCII");
        const qint64 bytes = longName(f.chars, f.cjk, 0).toUtf8().size();
        std::printf("%-28s %8lld %18s %18s %14s   (%.1f s)\n", qPrintable(what), static_cast<long long>(bytes),
                    qPrintable(oldUnheld > 0 ? QString::number(oldUnheld) : QStringLiteral("> %1").arg(f.limit)),
                    qPrintable(unheld > 0 ? QString::number(unheld) : QStringLiteral("> %1").arg(f.limit)),
                    qPrintable(part > 0 ? QString::number(part) : QStringLiteral("-")), t.elapsed() / 1000.0);
        std::fflush(stdout);
    }

    // What the layouts cost where they are needed. The folders of the
    // report, as files of a few bytes; and a library of 600 names of 81
    // CJK characters, which no layout writes whole.
    const QVector<QPair<QString, int>> crowded = {{QStringLiteral("papers"), 24}, {QStringLiteral("songs"), 600}};
    const QVector<QPair<QString, int>> library = {{QStringLiteral("library"), 600}};
    for (const auto& [folder, count] : crowded + library) {
        QDir().mkpath(root + QLatin1Char('/') + folder);
        for (int i = 0; i < count; ++i) {
            QString name;
            const int chars = folder == QLatin1String("songs") ? 60 : 81;
            for (int k = 0; k < chars - 2; ++k)
                name += QChar(char16_t(0x4E00 + (k * 31 + 7) % 500));
            name += QChar(char16_t(0x4E00 + i / 64));
            name += QChar(char16_t(0x4E00 + i % 64));
            QFile f(root + QLatin1Char('/') + folder + QLatin1Char('/') + name + QStringLiteral(".pdf"));
            f.open(QIODevice::WriteOnly);
            f.write(QByteArray::number(i));
        }
    }
    // Ordinary names: a folder of 4,000 files and 280 folders of a few.
    const QVector<QPair<QString, int>> ordinary = {{QStringLiteral("plain"), a.small}};
    QDir().mkpath(root + QStringLiteral("/plain"));
    for (int i = 0; i < a.small; ++i) {
        QFile f(root + QStringLiteral("/plain/") + QStringLiteral("report %1.doc").arg(i));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray::number(i));
    }
    QVector<double> four, all, ratios, plainWith, plainWithout, plainRatios, skipShare, libFour, libAll, libRatios;
    qint64 fourBlocks = 0, allBlocks = 0, plainBlocks = 0, libBlocks = 0;
    for (int round = 0; round < a.rounds; ++round) {
        double t4 = 0, t10 = 0, l4 = 0, l10 = 0;
        for (int side = 0; side < 2; ++side) {
            const bool old = (round + side) % 2 == 0;
            layoutCount(old ? 4 : burner::kLayoutCount);
            (old ? t4 : t10) = sizeImage(root, crowded, old ? &fourBlocks : &allBlocks, !old);
            (old ? l4 : l10) = sizeImage(root, library, &libBlocks, !old);
        }
        layoutCount(burner::kLayoutCount);
        double w = 0, wo = 0, skip = 0;
        for (int side = 0; side < 2; ++side) {
            const bool with = (round + side) % 2 == 0;
            (with ? w : wo) = sizeImage(root, ordinary, &plainBlocks, with, with ? &skip : nullptr);
        }
        std::printf("round %d: the report's folders sized with 4 layouts %.3f s (none writes them), with 10 "
                    "%.3f s (one does): ratio %.2f;   %d ordinary names sized with the look for crowded "
                    "folders %.3f s (the look %.3f s), without %.3f s: ratio %.3f\n",
                    round + 1, t4, t10, t10 / t4, a.small, w, skip, wo, w / wo);
        std::fflush(stdout);
        std::printf("         a library no layout writes whole sized with 4 layouts %.3f s (its write would "
                    "fail), with 10 and what they cannot hold left out %.3f s: ratio %.2f\n",
                    l4, l10, l10 / l4);
        std::fflush(stdout);
        libFour << l4;
        libAll << l10;
        libRatios << l10 / l4;
        four << t4;
        all << t10;
        ratios << t10 / t4;
        plainWith << w;
        plainWithout << wo;
        plainRatios << w / wo;
        skipShare << skip;
    }
    std::printf("\nmedian: the report's folders 4 layouts %.3f s, 10 layouts %.3f s, median of the rounds' ratios "
                "%.2f (images of %lld and %lld blocks)\n",
                median(four), median(all), median(ratios), static_cast<long long>(fourBlocks),
                static_cast<long long>(allBlocks));
    std::printf("median: the library 4 layouts %.3f s, 10 layouts and the files left out %.3f s, median of the "
                "rounds' ratios %.2f (%lld blocks with what is left)\n",
                median(libFour), median(libAll), median(libRatios), static_cast<long long>(libBlocks));
    std::printf("median: ordinary names with the look %.3f s (the look itself %.3f s), without %.3f s, median of "
                "the rounds' ratios %.3f\n",
                median(plainWith), median(skipShare), median(plainWithout), median(plainRatios));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bench::runChildIfAsked(argc, argv);
    const Args a = parse(argc, argv);
    QCoreApplication app(argc, argv);
    const std::unique_ptr<QTemporaryDir> tmp = bench::workFolder(a.dir, QStringLiteral("burner_bench"));
    tmp->setAutoRemove(!a.keep);
    const QString root = tmp->filePath(QStringLiteral("tree"));
    platform::setSettingsFile(tmp->filePath(QStringLiteral("bench.ini")));

    if (a.longNames) {
        burner::VirtualDrives::setConfigured({{kDrive, tmp->filePath(QStringLiteral("vd")), a.kind}});
        return longNames(a, root);
    }
    std::printf("making a tree of %lld MB: %d large and %d small files ...\n", static_cast<long long>(a.mb), a.large,
                a.small);
    std::fflush(stdout);
    bench::makeTree(
        a.mb, a.large, a.small,
        [&](int i) { return root + QLatin1Char('/') + folderOf(a, i) + QLatin1Char('/') + nameOf(a, i); },
        [&](int i) {
            return root + QLatin1Char('/') + folderOf(a, a.large + i) + QLatin1Char('/') + nameOf(a, a.large + i);
        });
    ::sync();

    burner::VirtualDrives::setConfigured({{kDrive, tmp->filePath(QStringLiteral("vd")), a.kind}});
    if (a.checkCost)
        return checkCost(a, root);
    const qint64 rssBefore = bench::residentKb();
    const QString out = tmp->filePath(QStringLiteral("xorriso.iso"));

    QVector<double> oursBurn, xEnd, xDefault, ratioEnd, ratioDefault;
    long xorrisoPeakKb = 0;
    Ours last;
    for (int round = 0; round < a.rounds; ++round) {
        Ours o;
        bench::ChildRun xe, xd;
        // The sides take turns to go first.
        if (round % 2 == 0) {
            o = runOurs(a, root);
            xe = runXorriso(a, root, out, true);
        } else {
            xe = runXorriso(a, root, out, true);
            o = runOurs(a, root);
        }
        xd = runXorriso(a, root, out, false);
        xorrisoPeakKb = std::max({xorrisoPeakKb, xe.maxRssKb, xd.maxRssKb});
        std::printf("round %d: ours %.2f s (composing %.2f, preparing %.2f, writing %.2f; verify %.2f)   "
                    "xorriso %.2f s (sync at the end) %.2f s (sync every 16 MB)   ratios %.2f / %.2f\n",
                    round + 1, o.burn, o.compose, o.prepare, o.burn - o.compose - o.prepare, o.verify, xe.seconds,
                    xd.seconds, o.burn / xe.seconds, o.burn / xd.seconds);
        std::fflush(stdout);
        if (round == 0) {
            const bench::ChildRun xc = bench::runChild({QStringLiteral("xorriso"), QStringLiteral("-abort_on"),
                                          QStringLiteral("FAILURE"), QStringLiteral("-indev"),
                                          QStringLiteral("stdio:") + out, QStringLiteral("-compare_r"), root,
                                          QStringLiteral("/")});
            xorrisoPeakKb = std::max(xorrisoPeakKb, xc.maxRssKb);
            std::printf("         verify ours %.2f s   xorriso -compare_r %.2f s   ratio %.2f\n", o.verify,
                        xc.seconds, o.verify / xc.seconds);
            std::printf("         peak memory: ours %.1f MB after the burn, %.1f MB after the verify; xorriso %.1f MB "
                        "writing, %.1f MB comparing\n",
                        o.peakBurnt / 1024.0, bench::residentKb() / 1024.0,
                        std::max(xe.maxRssKb, xd.maxRssKb) / 1024.0, xc.maxRssKb / 1024.0);
        }
        oursBurn << o.burn;
        xEnd << xe.seconds;
        xDefault << xd.seconds;
        ratioEnd << o.burn / xe.seconds;
        ratioDefault << o.burn / xd.seconds;
        last = o;
    }
    const qint64 peak = bench::residentKb();

    std::printf("\nimage: %lld blocks (%.1f MB) on a %s, %d files\n", static_cast<long long>(last.blocks),
                last.blocks * 2048 / 1e6, qPrintable(burner::kindName(a.kind)), a.large + a.small);
    std::printf("median burn  ours %7.2f s   xorriso %7.2f s (sync at the end)   ratio %.2f (median of the "
                "rounds' ratios %.2f)\n",
                median(oursBurn), median(xEnd), median(oursBurn) / median(xEnd), median(ratioEnd));
    std::printf("                            xorriso %7.2f s (sync every 16 MB)  ratio %.2f (median of the "
                "rounds' ratios %.2f)\n",
                median(xDefault), median(oursBurn) / median(xDefault), median(ratioDefault));
    std::printf("peak memory: ours %.1f MB (%.1f MB before the first burn, %.1f MB resident once the last image "
                "was composed), xorriso %.1f MB, ratio %.2f\n",
                peak / 1024.0, rssBefore / 1024.0, last.rssComposed / 1024.0, xorrisoPeakKb / 1024.0,
                static_cast<double>(peak) / static_cast<double>(xorrisoPeakKb));
    return 0;
}
