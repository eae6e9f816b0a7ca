// Burning-layer benchmark: burns a tree of mixed files (a few large, thousands
// of small; 1 GB by default) to a virtual disc and verifies it, and lets
// xorriso write the same tree to a stdio file of the same size and compare
// it, in pairs of runs; prints both times, the spread of the pairs' ratios
// and the peak memory of each.
//
//   burner_bench [--mb 1000] [--small 4000] [--large 3] [--rounds 3]
//                [--kind DVD-RW] [--dir /tmp/x] [--keep] [--check-cost]
//
// --check-cost times what the check of the directory tree before each write
// costs instead: each round burns the tree with the check and without it
// (taking turns to go first) and prints both and the spread of the pairs'
// ratios; no xorriso.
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
// Each round burns and verifies a fresh blank, and lets xorriso write a
// fresh file with one sync at the end (-stdio_sync end, as the virtual drive
// syncs) and compare it with the tree (-compare_r); the sides take turns to
// go first. xorriso's write with its default sync every 16 MB runs too,
// last in one round and first in the next. Our verify must pass, and
// xorriso must end with status 0 and say that its image and the tree match
// (-compare_r ends with 0 also when they differ); exit status 1 otherwise.
// The work folder (the tree, our disc image and xorriso's, several GB) goes
// however the program ends, unless --keep; the room for it is looked at
// first. The min / median / max of the pairs' ratios are printed last.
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
    "stdio file of the same size, with one sync at the end, and compares it\n"
    "(-compare_r), the sides taking turns to go first; and once more with its\n"
    "default sync every 16 MB. Our verify must pass and xorriso must say its image\n"
    "matches the tree; exit status 1 otherwise. The work folder goes however the\n"
    "program ends, unless --keep.\n"
    "\n"
    "Prints each pair's times (ours: composing, preparing, writing, verify) and\n"
    "speed ratio (xorriso's seconds over ours), then the image's size, the min /\n"
    "median / max of the pairs' ratios and the peak memory of both sides.\n"
    "\n"
    "--check-cost: each round burns the tree with and without the check of the\n"
    "directory tree made before every write, and prints both and the spread of\n"
    "the pairs' ratios.\n"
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
         {"--rounds N", bench::Value::Count, "pairs of runs (default 3)"},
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
    const bool burnt = bench::burnAndWait(*c, 50);
    r.burn = burnt ? t.elapsed() / 1000.0 : -1;
    r.peakBurnt = bench::residentKb();
    if (!burnt)
        return r;
    t.restart();
    r.verify = bench::verifyAndWait(*c, 50) ? t.elapsed() / 1000.0 : -1;
    return r;
}

// xorriso writes the tree to a fresh stdio file of the disc's capacity; a
// write that fails is a failed check (and -1 seconds).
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
    bench::ChildRun r = bench::runChild(args);
    if (!bench::check(r.exitCode == 0, QStringLiteral("xorriso's write ended with status %1").arg(r.exitCode)))
        r.seconds = -1;
    return r;
}

// xorriso compares its image with the tree. It ends with status 0 also
// when they differ, so its verdict is read too: "Both file objects match"
// or "Differences detected". One that does not say they match is a failed
// check (and -1 seconds).
bench::ChildRun runCompare(const QString& root, const QString& image, const QString& report)
{
    bench::ChildRun r = bench::runChild({QStringLiteral("xorriso"), QStringLiteral("-abort_on"),
                                         QStringLiteral("FAILURE"), QStringLiteral("-indev"),
                                         QStringLiteral("stdio:") + image, QStringLiteral("-compare_r"), root,
                                         QStringLiteral("/")},
                                        report);
    QFile f(report);
    const QByteArray said = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    if (!bench::check(r.exitCode == 0 && said.contains("Both file objects match") && !said.contains("Differences"),
                      QStringLiteral("xorriso -compare_r (status %1) says: %2")
                          .arg(r.exitCode)
                          .arg(QString::fromLocal8Bit(said.right(2000)))))
        r.seconds = -1;
    return r;
}

void treeCheck(bool on)
{
    burner::engine::Engine::instance().call([on] { burner::engine::ops::setTreeCheck(on); });
}

// Each round burns the tree with the tree check and without it, taking
// turns to go first; prints the times (sizing, where the check runs, and
// the whole write) and the spread of the pairs' ratios.
int checkCost(const Args& a, const QString& root)
{
    bench::Paired write(QStringLiteral("write with the check"), QStringLiteral("the write without it"));
    bench::Paired sizing(QStringLiteral("sizing with the check"), QStringLiteral("the sizing without it"));
    QVector<double> extras;
    Ours last;
    for (int round = 0; round < a.rounds && !bench::failing(); ++round) {
        Ours on, off;
        for (int side = 0; side < 2; ++side) {
            const bool check = (round + side) % 2 == 0;
            treeCheck(check);
            (check ? on : off) = runOurs(a, root);
        }
        treeCheck(true);
        write.add(round, on.burn, off.burn, round % 2 == 0);
        sizing.add(round, on.prepare, off.prepare, round % 2 == 0);
        extras << on.prepare - off.prepare;
        last = on;
    }
    std::printf("\nimage: %lld blocks (%.1f MB) on a %s, %d files\n", static_cast<long long>(last.blocks),
                last.blocks * 2048 / 1e6, qPrintable(burner::kindName(a.kind)), a.large + a.small);
    // The rounds' own ratios and differences: the two burns of a round ran
    // on the machine as it was then.
    write.print();
    sizing.print();
    bench::printSeries("the sizing's extra seconds with the check", extras);
    return bench::finish();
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
    const auto median = [](const QVector<double>& v) { return bench::spread(v).median; };
    const auto spread = [](const QVector<double>& v) { return bench::spreadText(bench::spread(v)).toLatin1(); };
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
    std::printf("\nmedian: the report's folders 4 layouts %.3f s, 10 layouts %.3f s, the rounds' ratios min / "
                "median / max %s (images of %lld and %lld blocks)\n",
                median(four), median(all), spread(ratios).constData(), static_cast<long long>(fourBlocks),
                static_cast<long long>(allBlocks));
    std::printf("median: the library 4 layouts %.3f s, 10 layouts and the files left out %.3f s, the rounds' "
                "ratios min / median / max %s (%lld blocks with what is left)\n",
                median(libFour), median(libAll), spread(libRatios).constData(), static_cast<long long>(libBlocks));
    std::printf("median: ordinary names with the look %.3f s (the look itself %.3f s), without %.3f s, the "
                "rounds' ratios min / median / max %s\n",
                median(plainWith), median(skipShare), median(plainWithout), spread(plainRatios).constData());
    return bench::finish();
}

} // namespace

int main(int argc, char** argv)
{
    bench::runChildIfAsked(argc, argv);
    const Args a = parse(argc, argv);
    QCoreApplication app(argc, argv);
    // The tree, our disc image and xorriso's.
    if (!a.longNames)
        bench::needRoom(a.dir.isEmpty() ? QDir::tempPath() : a.dir, 3 * a.mb * 1000 * 1000,
                        QStringLiteral("the tree and both images"));
    const bench::TempFolder tmp(a.dir, QStringLiteral("burner_bench"), a.keep);
    if (a.keep)
        std::printf("the work folder %s is kept\n", qPrintable(tmp.path()));
    const QString root = tmp.filePath(QStringLiteral("tree"));
    platform::setSettingsFile(tmp.filePath(QStringLiteral("bench.ini")));

    if (a.longNames) {
        burner::VirtualDrives::setConfigured({{kDrive, tmp.filePath(QStringLiteral("vd")), a.kind}});
        return longNames(a, root);
    }
    std::printf("making a tree of %lld MB: %d large and %d small files ...\n", static_cast<long long>(a.mb), a.large,
                a.small);
    std::fflush(stdout);
    if (!bench::makeTree(
            a.mb, a.large, a.small,
            [&](int i) { return root + QLatin1Char('/') + folderOf(a, i) + QLatin1Char('/') + nameOf(a, i); },
            [&](int i) {
                return root + QLatin1Char('/') + folderOf(a, a.large + i) + QLatin1Char('/') + nameOf(a, a.large + i);
            }))
        return 1;
    ::sync();

    burner::VirtualDrives::setConfigured({{kDrive, tmp.filePath(QStringLiteral("vd")), a.kind}});
    if (a.checkCost)
        return checkCost(a, root);
    const qint64 rssBefore = bench::residentKb();
    const QString out = tmp.filePath(QStringLiteral("xorriso.iso"));
    const QString report = tmp.filePath(QStringLiteral("compare.txt"));

    // Each round: our burn and verify, and xorriso's write (one sync at the
    // end) and compare, taking turns to go first; xorriso's write with its
    // default sync goes last in one round and first in the next.
    bench::Paired burnEnd(QStringLiteral("burn"), QStringLiteral("xorriso -stdio_sync end"), a.mb);
    bench::Paired burnDefault(QStringLiteral("burn"), QStringLiteral("xorriso, sync every 16 MB"), a.mb);
    bench::Paired verify(QStringLiteral("verify"), QStringLiteral("xorriso -compare_r"), a.mb);
    long xorrisoPeakKb = 0, comparePeakKb = 0;
    Ours last;
    for (int round = 0; round < a.rounds && !bench::failing(); ++round) {
        Ours o;
        bench::ChildRun xe, xd, xc;
        const bool oursFirst = round % 2 == 0;
        if (!oursFirst)
            xd = runXorriso(a, root, out, false);
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == oursFirst) {
                o = runOurs(a, root);
            } else {
                xe = runXorriso(a, root, out, true);
                if (xe.seconds > 0)
                    xc = runCompare(root, out, report);
            }
        }
        if (oursFirst)
            xd = runXorriso(a, root, out, false);
        QFile::remove(out);
        xorrisoPeakKb = std::max({xorrisoPeakKb, xe.maxRssKb, xd.maxRssKb});
        comparePeakKb = std::max(comparePeakKb, xc.maxRssKb);
        std::printf("round %d: ours composing %.2f s, preparing %.2f s, writing %.2f s\n", round + 1, o.compose,
                    o.prepare, o.burn - o.compose - o.prepare);
        burnEnd.add(round, o.burn, xe.seconds, oursFirst);
        burnDefault.add(round, o.burn, xd.seconds, oursFirst);
        verify.add(round, o.verify, xc.seconds, oursFirst);
        last = o;
    }
    const qint64 peak = bench::residentKb();

    std::printf("\nimage: %lld blocks (%.1f MB) on a %s, %d files\n", static_cast<long long>(last.blocks),
                last.blocks * 2048 / 1e6, qPrintable(burner::kindName(a.kind)), a.large + a.small);
    burnEnd.print();
    burnDefault.print();
    verify.print();
    std::printf("peak memory: ours %.1f MB (%.1f MB before the first burn, %.1f MB resident once the last image "
                "was composed), xorriso %.1f MB writing, %.1f MB comparing\n",
                peak / 1024.0, rssBefore / 1024.0, last.rssComposed / 1024.0, xorrisoPeakKb / 1024.0,
                comparePeakKb / 1024.0);
    return bench::finish();
}
