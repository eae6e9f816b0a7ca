// CvViewer's restore and disc check against the system's own tools, in
// pairs of runs.
//
//   restore_bench [FOLDER] [ROUNDS] [CIPHER_MB]
//
// Writes (once; kept for later runs, each under its name only when whole)
// under FOLDER (default /tmp/corvane-restore-bench) an extracted disc
// session, DISC/, laid out as the writer lays it out: 1 GB of mixed files
// (3 large files of 300 MB and 4,000 small ones of 1 to 49 KB in 200
// folders) with its backup list; an encrypted session, EDISC/, of 3
// enciphered files of CIPHER_MB / 3 each (default 300 MB in all) with its
// list; and PEERENC/, the same plain files enciphered by openssl
// (Blowfish-CBC), for the peer.
//
// Then each round (default 4) runs, ours and the peer taking turns to go
// first, each into a fresh folder below FOLDER (the same file system):
//   restore   the restore job copying every file of DISC (each file
//             complete under its name, flushed to the disc); peer:
//             cp -r of the session's top folders + sync -f (the same files
//             into the same layout, flushed to the same disc)
//   decipher  the restore job deciphering every file of EDISC under the
//             file key (flushed); peer: openssl enc -d -bf-cbc (a megabyte
//             at a time) of each file of PEERENC + sync -f
//   verify    the disc check job over DISC's backup list (every file opened,
//             its size checked and every byte read); peer:
//             find DISC -type f -exec cat {} + > /dev/null
// After each pair the two restored trees are compared file by file and byte
// for byte, and the check must have checked every file and found nothing
// wrong. Prints every pair, then the min / median / max of the pairs'
// speed ratios; exit status 1 when an output differs.

#include "BenchCommon.h"
#include "base/encypher.h"
#include "base/ListFile.h"
#include "viewer/DiscRestore.h"
#include "viewer/DiscVerify.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>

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
    return f.flush();
}

// The file's folder below the drive, "/" separated ("Big/").
QString folderRel(const DiscFile& f)
{
    QString rel = f.folder.mid(3);
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return rel;
}

QString relOf(const DiscFile& f)
{
    return f.suffix + QLatin1Char('/') + folderRel(f) + f.name;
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

QString opensslEnc(bool decipher, const QString& in, const QString& out)
{
    return bench::opensslBlowfish(decipher) + QStringLiteral(" -in %1 -out %2").arg(bench::quoted(in), bench::quoted(out));
}

// Writes a session folder whole under `target`: made in a work folder
// beside it, which takes the name only when complete (and goes however the
// program ends before). `write` fills the folder. True when `target` holds
// the session (also one another run finished meanwhile).
bool writeOnce(const QString& target, const QString& stamp, const std::function<bool(const QString&)>& write)
{
    if (QFileInfo::exists(target + QLatin1Char('/') + stamp))
        return true;
    std::printf("writing %s ...\n", qPrintable(target));
    std::fflush(stdout);
    bench::TempFolder work(QFileInfo(target).path(), QFileInfo(target).fileName() + QStringLiteral(".partial"));
    if (!write(work.path()))
        return false;
    if (work.moveTo(target))
        return true;
    return QFileInfo::exists(target + QLatin1Char('/') + stamp);
}

// Runs the restore of `files` from a session into `out`, timed from the
// items' making (their target folders made as the window makes them) to the
// job's end; -1 (a failed check) when a file did not come back.
double restoreAll(const QString& session, const std::vector<DiscFile>& files, const QString& out, bool enciphered,
                  const QByteArray& key)
{
    QElapsedTimer t;
    t.start();
    std::vector<viewer::restore::Item> items;
    items.reserve(files.size());
    QSet<QString> made;
    for (const DiscFile& f : files) {
        viewer::restore::Item item;
        item.source = viewer::restore::discPath(session, f.folder, f.suffix, f.name, enciphered);
        item.targetFolder = out + QLatin1Char('/') + folderRel(f);
        if (!made.contains(item.targetFolder)) {
            QDir().mkpath(item.targetFolder);
            made.insert(item.targetFolder);
        }
        item.name = f.name;
        item.suffix = f.suffix;
        item.listedSize = f.size;
        item.enciphered = enciphered;
        items.push_back(item);
    }
    viewer::restore::RestoreJob job(std::move(items), session, key);
    int restored = 0;
    QString firstError;
    QObject::connect(&job, &viewer::restore::RestoreJob::rowFinished,
                     [&](int, const viewer::restore::Result& r) {
                         if (r.outcome == viewer::restore::Outcome::Restored)
                             ++restored;
                         else if (firstError.isEmpty())
                             firstError = r.error;
                     });
    bench::timeJob(job);
    const double seconds = t.nsecsElapsed() / 1e9;
    if (!bench::check(job.succeeded() && restored == int(files.size()),
                      QStringLiteral("the restore brought back %1 of %2 files (%3)")
                          .arg(restored)
                          .arg(files.size())
                          .arg(firstError)))
        return -1;
    return seconds;
}

// The disc check of the session's list: its seconds, or -1 (a failed
// check) when it did not check every file or found a problem.
double verifyAll(const QString& disc, qint64 files)
{
    QElapsedTimer t;
    t.start();
    viewer::verify::VerifyJob check(disc, disc + QStringLiteral("/Fullbackuplist1.csv"), false);
    qint64 problems = 0, checked = 0;
    QObject::connect(&check, &viewer::verify::VerifyJob::checked,
                     [&](const std::vector<viewer::verify::Check>& batch) {
                         checked += qint64(batch.size());
                         for (const auto& c : batch)
                             problems += c.problem != viewer::verify::Problem::None;
                     });
    bench::timeJob(check);
    const double seconds = t.nsecsElapsed() / 1e9;
    if (!bench::check(check.succeeded() && problems == 0 && checked == files,
                      QStringLiteral("the disc check checked %1 of %2 files and found %3 problem(s)")
                          .arg(checked)
                          .arg(files)
                          .arg(problems)))
        return -1;
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    const bench::CommandLine line(
        argc, argv,
        "Writes once (kept for later runs) under FOLDER an extracted disc session of 1 GB\n"
        "of mixed files with its backup list, an encrypted session of three enciphered\n"
        "files of CIPHER_MB in all, and the same plain files enciphered by openssl. Then\n"
        "each round runs ours and the peer, taking turns to go first, each into a fresh\n"
        "folder below FOLDER:\n"
        "  restore   CvViewer's restore job copying every file of the session, each\n"
        "            flushed; peer cp -r of the session's top folders, then sync -f\n"
        "  decipher  the restore job deciphering the encrypted session; peer\n"
        "            openssl enc -d -bf-cbc of each of the same plain files' openssl\n"
        "            copies, then sync -f\n"
        "  verify    the disc check job over the session's list (every byte read);\n"
        "            peer find DISC -type f -exec cat {} + > /dev/null\n"
        "The two restored trees are compared byte for byte after each pair, and the\n"
        "check must check every file and find no problem; exit status 1 otherwise.\n"
        "\n"
        "Prints each pair's seconds and MB/s, then for each work the min / median / max\n"
        "of the pairs' speed ratios (the peer's seconds over ours) and the peak resident\n"
        "memory.\n",
        {{"FOLDER", bench::Value::Text, "where the sessions are kept (default /tmp/corvane-restore-bench)"},
         {"ROUNDS", bench::Value::Count, "pairs of runs (default 4)"},
         {"CIPHER_MB", bench::Value::Count, "MB of the encrypted session, at least 3 (default 300)"}});
    QCoreApplication app(argc, argv);
    const QString folder = QFileInfo(line.text("FOLDER", QStringLiteral("/tmp/corvane-restore-bench")))
                               .absoluteFilePath();
    const int rounds = int(std::max<qint64>(1, line.count("ROUNDS", 4)));
    const qint64 cipherMB = std::max<qint64>(3, line.count("CIPHER_MB", 300));

    const QString disc = folder + QStringLiteral("/DISC");
    const QString edisc = folder + QStringLiteral("/EDISC-%1").arg(cipherMB);
    const QString peerEnc = folder + QStringLiteral("/PEERENC-%1").arg(cipherMB);
    const std::vector<DiscFile> mixed = mixedFiles();
    std::vector<DiscFile> enc;
    for (int i = 0; i < 3; ++i)
        enc.push_back({QStringLiteral("C:\\Work\\"), QStringLiteral("secret%1.dat").arg(i), QStringLiteral("dat"),
                       cipherMB * 1000 * 1000 / 3});
    const QByteArray key = QByteArray(32, '\x5a');
    const qint64 mixedBytes = totalBytes(mixed), encBytes = totalBytes(enc);

    // The sessions, each written once, whole.
    const bool haveDisc = QFileInfo::exists(disc + QStringLiteral("/Fullbackuplist1.csv"));
    const bool haveEnc = QFileInfo::exists(edisc + QStringLiteral("/Ebackuplist1.csv"))
        && QFileInfo::exists(peerEnc + QStringLiteral("/.complete"));
    bench::needRoom(folder, (haveDisc ? 0 : mixedBytes) + (haveEnc ? 0 : 3 * encBytes) + 2 * mixedBytes,
                    QStringLiteral("the sessions and two restored copies"));
    const bool written
        = writeOnce(disc, QStringLiteral("Fullbackuplist1.csv"),
                    [&](const QString& to) {
                        quint32 seed = 1;
                        for (const DiscFile& f : mixed) {
                            if (!writeRandom(to + QLatin1Char('/') + relOf(f), f.size, seed++))
                                return false;
                        }
                        return writeList(to + QStringLiteral("/Fullbackuplist1.csv"), mixed);
                    })
        && writeOnce(edisc, QStringLiteral("Ebackuplist1.csv"),
                     [&](const QString& to) {
                         const QString plain = to + QStringLiteral("/plain.tmp");
                         for (const DiscFile& f : enc) {
                             const QString target = to + QLatin1Char('/') + relOf(f) + QStringLiteral(".dec");
                             QDir().mkpath(QFileInfo(target).path());
                             if (!writeRandom(plain, f.size, 99)
                                 || !cipher::encypher().EncryptFile(plain, target, true, key))
                                 return false;
                         }
                         QFile::remove(plain);
                         return writeList(to + QStringLiteral("/Ebackuplist1.csv"), enc);
                     })
        && writeOnce(peerEnc, QStringLiteral(".complete"), [&](const QString& to) {
               const QString plain = to + QStringLiteral("/plain.tmp");
               for (const DiscFile& f : enc) {
                   const QString target = to + QLatin1Char('/') + folderRel(f) + f.name + QStringLiteral(".enc");
                   QDir().mkpath(QFileInfo(target).path());
                   if (!writeRandom(plain, f.size, 99) || !bench::shell(opensslEnc(false, plain, target)).ok())
                       return false;
               }
               QFile::remove(plain);
               QFile done(to + QStringLiteral("/.complete"));
               return done.open(QIODevice::WriteOnly);
           });
    if (!written) {
        std::fprintf(stderr, "cannot write the sessions under %s\n", qPrintable(folder));
        return 1;
    }
    // What the disc holds besides its list is what the list names.
    bench::check(bench::filesBelow(disc).size() == qsizetype(mixed.size()) + 1,
                 QStringLiteral("%1 holds %2 files, not the %3 its list names and the list")
                     .arg(disc)
                     .arg(bench::filesBelow(disc).size())
                     .arg(mixed.size()));

    // The peer copies the session's top folders (below each extension's
    // folder) into the same layout as ours.
    QStringList tops;
    for (const DiscFile& f : mixed) {
        const QString top = disc + QLatin1Char('/') + f.suffix + QLatin1Char('/') + folderRel(f).section(QLatin1Char('/'), 0, 0);
        if (!tops.contains(top))
            tops << top;
    }
    QString quotedTops;
    for (const QString& t : std::as_const(tops))
        quotedTops += bench::quoted(t) + QLatin1Char(' ');

    const bench::TempFolder outs(folder, QStringLiteral("out"));
    const QString oursOut = outs.filePath(QStringLiteral("ours"));
    const QString peerOut = outs.filePath(QStringLiteral("peer"));
    auto fresh = [&](const QString& out) {
        QDir(out).removeRecursively();
        bench::syncFileSystem(outs.path());
    };
    auto compareOutputs = [&](const char* what) {
        const QString difference = bench::treeDifference(oursOut, peerOut);
        bench::check(difference.isEmpty(), QStringLiteral("%1: ours and the peer's output differ: %2")
                                               .arg(QLatin1String(what), difference));
        QDir(oursOut).removeRecursively();
        QDir(peerOut).removeRecursively();
    };

    bench::Paired restore(QStringLiteral("restore"), QStringLiteral("cp -r + sync -f"), mixedBytes / 1e6);
    bench::Paired decipher(QStringLiteral("decipher"), QStringLiteral("openssl enc -d -bf-cbc + sync -f"),
                           encBytes / 1e6);
    bench::Paired verify(QStringLiteral("verify"), QStringLiteral("find -exec cat"), mixedBytes / 1e6);
    for (int r = 0; r < rounds && !bench::failing(); ++r) {
        restore.run(
            r,
            [&] {
                fresh(oursOut);
                return restoreAll(disc, mixed, oursOut, false, QByteArray());
            },
            [&] {
                fresh(peerOut);
                return bench::timedShell(QStringLiteral("mkdir %1 && cp -r %2 %1/ && sync -f %1")
                                             .arg(bench::quoted(peerOut), quotedTops));
            });
        compareOutputs("restore");

        decipher.run(
            r,
            [&] {
                fresh(oursOut);
                return restoreAll(edisc, enc, oursOut, true, key);
            },
            [&] {
                fresh(peerOut);
                QString command;
                for (const DiscFile& f : enc) {
                    const QString to = peerOut + QLatin1Char('/') + folderRel(f);
                    command += QStringLiteral("mkdir -p %1 && ").arg(bench::quoted(to))
                        + opensslEnc(true, peerEnc + QLatin1Char('/') + folderRel(f) + f.name + QStringLiteral(".enc"),
                                     to + f.name)
                        + QStringLiteral(" && ");
                }
                return bench::timedShell(command + QStringLiteral("sync -f ") + bench::quoted(peerOut));
            });
        compareOutputs("decipher");

        // Both sides read the files from memory: one pass first.
        const QString cat = QStringLiteral("find %1 -type f -exec cat {} + > /dev/null").arg(bench::quoted(disc));
        bench::shell(cat);
        verify.run(
            r, [&] { return verifyAll(disc, qint64(mixed.size())); }, [&] { return bench::timedShell(cat); });
    }
    std::printf("\nmixed: %lld bytes in %zu files; enciphered: %lld bytes in %zu files; below %s\n",
                static_cast<long long>(mixedBytes), mixed.size(), static_cast<long long>(encBytes), enc.size(),
                qPrintable(folder));
    restore.print();
    decipher.print();
    verify.print();
    std::printf("peak resident memory: %.1f MB\n", bench::peakRssKb() / 1024.0);
    return bench::finish();
}
