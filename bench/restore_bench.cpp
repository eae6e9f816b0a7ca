// CvViewer's restore and disc check against the system's own tools.
//
//   restore_bench [FOLDER] [rounds] [cipher MB]
//
// Writes (once; kept for later runs) under FOLDER (default
// /tmp/corvane-restore-bench) an extracted disc session, DISC/, laid out as
// the writer lays it out: 1 GB of mixed files (3 large files of 300 MB and
// 4,000 small ones of 1 to 49 KB in 200 folders) with its backup list, and
// an encrypted session, EDISC/, of 3 enciphered files of `cipher MB` / 3
// each (default 300 MB in all) with its list.
//
// Then each round (default 3; medians printed, so a busy machine affects
// both sides alike) runs:
//   restore   the restore job copying every file of DISC to a new folder
//             (each file complete under its name, flushed to the disc);
//             reference: cp -r DISC OUT, and cp -r then sync
//   decipher  the restore job deciphering every file of EDISC under the
//             file key; reference:
//             openssl speed -provider legacy -provider default -evp bf-cbc -bytes 16384
//   verify    the disc check job over DISC's backup list (every file opened,
//             its size checked and every byte read); reference:
//             find DISC -type f -exec cat {} + > /dev/null
// and prints the throughputs and the ratios (ours / reference).

#include "BenchCommon.h"
#include "base/encypher.h"
#include "base/ListFile.h"
#include "viewer/DiscRestore.h"
#include "viewer/DiscVerify.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct DiscFile {
    QString folder; // "C:\Big\"
    QString name;
    QString suffix;
    qint64 size;
};

bool writeRandom(const QString& path, qint64 size, quint32 seed)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QRandomGenerator rng(seed);
    std::vector<quint32> block(1 << 18); // 1 MB
    for (qint64 done = 0; done < size;) {
        rng.fillRange(block.data(), block.size());
        const qint64 n = std::min<qint64>(size - done, qint64(block.size() * 4));
        if (f.write(reinterpret_cast<const char*>(block.data()), n) != n)
            return false;
        done += n;
    }
    return true;
}

QString relOf(const DiscFile& f)
{
    QString rel = f.folder.mid(3);
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return f.suffix + QLatin1Char('/') + rel + f.name;
}

bool writeList(const QString& path, const std::vector<DiscFile>& files)
{
    listfile::Writer w(path);
    for (const DiscFile& f : files) {
        if (!w.write({listfile::text(f.name), listfile::text(QString::number(f.size)), listfile::text(f.folder),
                      listfile::text(f.suffix), listfile::text(QStringLiteral("01/01/2024"))}))
            return false;
    }
    return w.commit();
}

std::vector<DiscFile> mixedFiles()
{
    std::vector<DiscFile> files;
    for (int i = 0; i < 3; ++i)
        files.push_back({QStringLiteral("C:\\Big\\"), QStringLiteral("large%1.bin").arg(i), QStringLiteral("bin"),
                         300LL * 1000 * 1000});
    QRandomGenerator rng(7);
    for (int i = 0; i < 4000; ++i)
        files.push_back({QStringLiteral("C:\\Small\\d%1\\").arg(i % 200), QStringLiteral("f%1.txt").arg(i),
                         QStringLiteral("txt"), qint64(1024 + rng.bounded(48 * 1024))});
    return files;
}

qint64 totalBytes(const std::vector<DiscFile>& files)
{
    qint64 n = 0;
    for (const DiscFile& f : files)
        n += f.size;
    return n;
}

bool runShell(const QString& command)
{
    QProcess p;
    p.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

double seconds(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e9;
}

// Runs the restore of `files` from a session into `out`; false when a file
// did not come back.
bool restoreAll(const QString& session, const std::vector<DiscFile>& files, const QString& out, bool enciphered,
                const QByteArray& key)
{
    std::vector<viewer::restore::Item> items;
    items.reserve(files.size());
    for (const DiscFile& f : files) {
        viewer::restore::Item item;
        item.source = viewer::restore::discPath(session, f.folder, f.suffix, f.name, enciphered);
        QString rel = f.folder.mid(3);
        rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
        item.targetFolder = out + QLatin1Char('/') + rel;
        QDir().mkpath(item.targetFolder);
        item.name = f.name;
        item.suffix = f.suffix;
        item.listedSize = f.size;
        item.enciphered = enciphered;
        items.push_back(item);
    }
    viewer::restore::RestoreJob job(std::move(items), session, key);
    int restored = 0;
    QObject::connect(&job, &viewer::restore::RestoreJob::rowFinished,
                     [&restored](int, const viewer::restore::Result& r) {
                         if (r.outcome == viewer::restore::Outcome::Restored)
                             ++restored;
                         else
                             std::printf("  not restored: %s\n", qPrintable(r.error));
                     });
    bool finished = false;
    QObject::connect(&job, &platform::Job::finished, [&finished] { finished = true; });
    job.start();
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return job.succeeded() && restored == int(files.size());
}

} // namespace

int main(int argc, char** argv)
{
    const bench::CommandLine line(
        argc, argv,
        "Writes once (kept for later runs) under FOLDER an extracted disc session of 1 GB\n"
        "of mixed files with its backup list, and an encrypted session of three\n"
        "enciphered files of CIPHER_MB in all. Then each round runs, against the\n"
        "system's own tools:\n"
        "  restore   CvViewer's restore job copying every file of the session;\n"
        "            reference cp -r, and cp -r then sync\n"
        "  decipher  the restore job deciphering the encrypted session; reference\n"
        "            openssl speed -provider legacy -provider default -evp bf-cbc -bytes 16384\n"
        "  verify    the disc check job over the session's list (every byte read);\n"
        "            reference find DISC -type f -exec cat {} + > /dev/null\n"
        "\n"
        "Prints each round's MB/s of every side, then the medians, the ratios ours /\n"
        "reference and the peak resident memory.\n",
        {{"FOLDER", bench::Value::Text, "where the sessions are kept (default /tmp/corvane-restore-bench)"},
         {"ROUNDS", bench::Value::Count, "rounds, medians printed (default 3)"},
         {"CIPHER_MB", bench::Value::Count, "MB of the encrypted session, at least 3 (default 300)"}});
    QCoreApplication app(argc, argv);
    const QString folder = line.text("FOLDER", QStringLiteral("/tmp/corvane-restore-bench"));
    const int rounds = int(std::max<qint64>(1, line.count("ROUNDS", 3)));
    const qint64 cipherMB = std::max<qint64>(3, line.count("CIPHER_MB", 300));

    const QString disc = folder + QStringLiteral("/DISC");
    const QString edisc = folder + QStringLiteral("/EDISC");
    const std::vector<DiscFile> mixed = mixedFiles();
    std::vector<DiscFile> enc;
    for (int i = 0; i < 3; ++i)
        enc.push_back({QStringLiteral("C:\\Work\\"), QStringLiteral("secret%1.dat").arg(i), QStringLiteral("dat"),
                       cipherMB * 1000 * 1000 / 3});
    const QByteArray key = QByteArray(32, '\x5a');

    // The sessions, written once.
    if (!QFileInfo::exists(disc + QStringLiteral("/Fullbackuplist1.csv"))) {
        std::printf("writing %s ...\n", qPrintable(disc));
        std::fflush(stdout);
        quint32 seed = 1;
        for (const DiscFile& f : mixed) {
            if (!writeRandom(disc + QLatin1Char('/') + relOf(f), f.size, seed++))
                return 2;
        }
        if (!writeList(disc + QStringLiteral("/Fullbackuplist1.csv"), mixed))
            return 2;
    }
    if (!QFileInfo::exists(edisc + QStringLiteral("/Ebackuplist1.csv"))) {
        std::printf("writing %s ...\n", qPrintable(edisc));
        std::fflush(stdout);
        const QString plain = folder + QStringLiteral("/plain.tmp");
        for (const DiscFile& f : enc) {
            const QString target = edisc + QLatin1Char('/') + relOf(f) + QStringLiteral(".dec");
            QDir().mkpath(QFileInfo(target).path());
            if (!writeRandom(plain, f.size, 99) || !cipher::encypher().EncryptFile(plain, target, true, key))
                return 2;
        }
        QFile::remove(plain);
        if (!writeList(edisc + QStringLiteral("/Ebackuplist1.csv"), enc))
            return 2;
    }
    const qint64 mixedBytes = totalBytes(mixed), encBytes = totalBytes(enc);
    const QString out = folder + QStringLiteral("/out");

    QVector<double> cpRate, cpSyncRate, restoreRate, osslRate, decipherRate, catRate, verifyRate;
    bool ok = true;
    for (int r = 0; r < rounds && ok; ++r) {
        QDir(out).removeRecursively();
        runShell(QStringLiteral("sync"));
        QElapsedTimer t;
        t.start();
        ok = ok && runShell(QStringLiteral("cp -r '%1' '%2'").arg(disc, out));
        cpRate.append(mixedBytes / 1e6 / seconds(t));
        QDir(out).removeRecursively();
        runShell(QStringLiteral("sync"));
        t.restart();
        ok = ok && runShell(QStringLiteral("cp -r '%1' '%2' && sync").arg(disc, out));
        cpSyncRate.append(mixedBytes / 1e6 / seconds(t));
        QDir(out).removeRecursively();
        runShell(QStringLiteral("sync"));

        t.restart();
        ok = ok && restoreAll(disc, mixed, out, false, QByteArray());
        restoreRate.append(mixedBytes / 1e6 / seconds(t));
        QDir(out).removeRecursively();
        runShell(QStringLiteral("sync"));

        osslRate.append(bench::opensslMBps());
        t.restart();
        ok = ok && restoreAll(edisc, enc, out, true, key);
        decipherRate.append(encBytes / 1e6 / seconds(t));
        QDir(out).removeRecursively();
        runShell(QStringLiteral("sync"));

        // Both sides read the files from memory: one pass first.
        runShell(QStringLiteral("find '%1' -type f -exec cat {} + > /dev/null").arg(disc));
        t.restart();
        ok = ok && runShell(QStringLiteral("find '%1' -type f -exec cat {} + > /dev/null").arg(disc));
        catRate.append(mixedBytes / 1e6 / seconds(t));
        t.restart();
        viewer::verify::VerifyJob check(disc, disc + QStringLiteral("/Fullbackuplist1.csv"), false);
        qint64 problems = 0, checked = 0;
        QObject::connect(&check, &viewer::verify::VerifyJob::checked,
                         [&](const std::vector<viewer::verify::Check>& batch) {
                             checked += qint64(batch.size());
                             for (const auto& c : batch)
                                 problems += c.problem != viewer::verify::Problem::None;
                         });
        bool finished = false;
        QObject::connect(&check, &platform::Job::finished, [&finished] { finished = true; });
        check.start();
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        verifyRate.append(mixedBytes / 1e6 / seconds(t));
        ok = ok && check.succeeded() && problems == 0 && checked == qint64(mixed.size());

        std::printf("round %d: cp -r %7.1f  cp -r+sync %7.1f  restore %7.1f | openssl %7.1f  decipher %7.1f | "
                    "find+cat %7.1f  verify %7.1f MB/s  %s\n",
                    r + 1, cpRate.last(), cpSyncRate.last(), restoreRate.last(), osslRate.last(), decipherRate.last(),
                    catRate.last(), verifyRate.last(), ok ? "ok" : "FAILED");
        std::fflush(stdout);
    }
    QDir(out).removeRecursively();
    const double cp = bench::median(cpRate), cps = bench::median(cpSyncRate), rs = bench::median(restoreRate),
                 os = bench::median(osslRate), dc = bench::median(decipherRate), ct = bench::median(catRate),
                 vf = bench::median(verifyRate);
    std::printf("mixed: %lld bytes in %zu files; enciphered: %lld bytes in %zu files; %d round(s), medians:\n",
                static_cast<long long>(mixedBytes), mixed.size(), static_cast<long long>(encBytes), enc.size(),
                int(restoreRate.size()));
    std::printf("restore  %7.1f MB/s  vs cp -r %7.1f: ratio %.2f  (vs cp -r + sync %7.1f: ratio %.2f)\n", rs, cp,
                cp > 0 ? rs / cp : 0.0, cps, cps > 0 ? rs / cps : 0.0);
    std::printf("decipher %7.1f MB/s  vs openssl bf-cbc %7.1f: ratio %.2f\n", dc, os, os > 0 ? dc / os : 0.0);
    std::printf("verify   %7.1f MB/s  vs find -exec cat %7.1f: ratio %.2f\n", vf, ct, ct > 0 ? vf / ct : 0.0);
    std::printf("peak resident memory: %.1f MB\n", bench::peakRssKb() / 1024.0);
    return ok ? 0 : 1;
}
