// CvViewer's restore through its window, its decipher and its disc check
// against the system's own tools, in pairs of runs.
//
//   restore_bench [FOLDER] [ROUNDS] [CIPHER_MB] [--only WORKS]
//
// Writes (once; kept for later runs, each under its name only when whole)
// under FOLDER (default /tmp/corvane-restore-bench) disc sessions laid out
// as the writer lays them out, each with DISK.NFO, its backup list and the
// set's list: SMALL/, 20,000 small files (1 to 16 KB) in 200 folders that
// each hold the same 100 names; LARGE/, 3 files of 300 MB; DISC/, 1 GB of
// mixed files (3 of 300 MB and 4,000 of 1 to 49 KB in 200 folders); an
// encrypted session, EDISC/, of 3 enciphered files of CIPHER_MB / 3 each
// (default 300 MB in all); and PEERENC/, the same plain files enciphered by
// openssl (Blowfish-CBC), for the peer.
//
// Then each round (default 4) runs, ours and the peer taking turns to go
// first, each into a fresh folder below FOLDER (the same file system):
//   small     CvViewer's real window (offscreen) on SMALL: "All Files", every
//             file ticked, "Copy Files", "Different Location" (one folder),
//             timed from "Copy File(s)" to the end of the run (each file
//             complete under its name, flushed to the disc); the files of
//             one name get the numbered names. Peer: cp -r of the session's
//             folders + sync -f (the same bytes, flushed to the same disc).
//             Both read the disc's files from memory (one pass first); the
//             window thread's processor time is printed beside each pair
//   large     the same on LARGE
//   decipher  the restore job deciphering every file of EDISC under the
//             file key (flushed); peer: openssl enc -d -bf-cbc (a megabyte
//             at a time) of each file of PEERENC + sync -f
//   verify    the disc check job over DISC's backup list (every file opened,
//             its size checked and every byte read); peer:
//             find DISC -type f -exec cat {} + > /dev/null
// After each pair every file the window restored is looked up by the name
// its row gives it and compared byte for byte with its file on the disc
// (every file of the folder accounted for, the numbers of each name 1 to
// 199 once each), the peer's copy is compared with the disc, the two
// deciphered trees with each other, and the check must have checked every
// file and found nothing wrong. Prints every pair, then the min / median /
// max of the pairs' speed ratios; exit status 1 when an output differs.

#include "BenchCommon.h"
#include "base/encypher.h"
#include "base/ListFile.h"
#include "disctools/Desktop.h"
#include "disctools/ProgramEnd.h"
#include "guibase/MessageBox.h"
#include "platform/Paths.h"
#include "viewer/DiscRestore.h"
#include "viewer/DiscVerify.h"
#include "viewer/FILINF.h"
#include "viewer/ViewerModels.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSet>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <ctime>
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

// The lists of a one-disc full backup: the disc's list, the set's list
// (each record with its disc) and the disc information.
bool writeSessionLists(const QString& to, const std::vector<DiscFile>& files)
{
    if (!writeList(to + QStringLiteral("/Fullbackuplist1.csv"), files))
        return false;
    listfile::Writer set(to + QStringLiteral("/Fulllist.csv"));
    for (const DiscFile& f : files) {
        if (!set.write({listfile::text(f.name), listfile::text(QString::number(f.size)), listfile::text(f.folder),
                        listfile::text(f.suffix), listfile::text(QStringLiteral("01/01/2024")),
                        listfile::text(QStringLiteral("Disk 1"))}))
            return false;
    }
    if (!set.commit())
        return false;
    QFile nfo(to + QStringLiteral("/DISK.NFO"));
    return nfo.open(QIODevice::WriteOnly)
        && nfo.write("\"FullBackup Manual\"\r\n\"1 of 1\"\r\n\"Dated 01/01/2024\"\r\n") > 0;
}

// 200 folders, each holding the same 100 names: restored to one folder,
// every name but the first of each is numbered.
std::vector<DiscFile> smallFiles()
{
    std::vector<DiscFile> files;
    QRandomGenerator rng(11);
    for (int d = 0; d < 200; ++d) {
        for (int n = 0; n < 100; ++n)
            files.push_back({QStringLiteral("C:\\Notes\\d%1\\").arg(d), QStringLiteral("note%1.txt").arg(n),
                             QStringLiteral("txt"), qint64(1024 + rng.bounded(15 * 1024))});
    }
    return files;
}

std::vector<DiscFile> largeFiles()
{
    std::vector<DiscFile> files;
    for (int i = 0; i < 3; ++i)
        files.push_back({QStringLiteral("C:\\Films\\"), QStringLiteral("film%1.bin").arg(i), QStringLiteral("bin"),
                         300LL * 1000 * 1000});
    return files;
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

// The processor seconds the calling thread has used so far.
double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// CvViewer's window started from a disc session, worked as its user works
// it: every file shown ("All Files") and ticked (a double click on the
// list), "Copy Files", "Different Location" with a folder picked, then
// "Copy File(s)".
class ViewerAtDisc {
public:
    explicit ViewerAtDisc(const QString& session)
        : m_session(session)
    {
        qputenv("CORVANE_MEDIA", session.toUtf8());
        platform::setProgramFolder(session);
        m_window = std::make_unique<viewer::FILINF>();
        bool loaded = false;
        QObject::connect(m_window.get(), &viewer::FILINF::startupLoaded, [&] { loaded = true; });
        m_window->Form_Load();
        while (!loaded)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        auto* combo2 = child<QComboBox>("Combo2");
        const int all = combo2->findText(QStringLiteral("All Files"));
        combo2->setCurrentIndex(all);
        emit combo2->activated(all);
        while (m_window->jobRunning())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }

    // Restores every file of the disc into `target` (made empty); the
    // seconds from the click on "Copy File(s)" to the end of the run, or -1
    // (a failed check) when the window could not be worked.
    double restoreTo(const QString& target, disctools::RecordingDesktop& desktop)
    {
        viewer::DiscFileModel* files = m_window->discFileModel();
        if (!files->isTicked(0))
            m_window->List3_DblClick();
        bool all = true;
        for (int r = 0; r < files->count(); ++r)
            all = all && files->isTicked(r);
        if (!bench::check(all && files->count() > 0, QStringLiteral("the window ticked not every file of %1").arg(m_session)))
            return -1;
        child<QPushButton>("Command2")->click();
        desktop.folders.push_back(target);
        child<QCheckBox>("Check2")->click();
        auto* copy = child<QPushButton>("Command8");
        if (!bench::check(copy->isEnabled(), QStringLiteral("\"Copy File(s)\" is not enabled")))
            return -1;
        bool ended = false;
        const QMetaObject::Connection c
            = QObject::connect(m_window.get(), &viewer::FILINF::restoreEnded, [&] { ended = true; });
        QElapsedTimer t;
        t.start();
        const double cpu = threadCpuSeconds();
        copy->click();
        while (!ended)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double seconds = t.nsecsElapsed() / 1e9;
        m_windowCpu = threadCpuSeconds() - cpu;
        QObject::disconnect(c);
        return seconds;
    }

    // Every row of the run's result list names a file restored into
    // `target` (under its own name or the numbered one its row gives) that
    // holds the bytes of its file on the disc, the folder holds nothing
    // else, and each name's numbers run from 1 without a gap. Empty when
    // so, else the first thing wrong.
    QString restoredDifference(const QString& target) const
    {
        const auto* results = static_cast<const viewer::RestoreResultsModel*>(child<QTreeView>("list9")->model());
        const viewer::ListStore& list = m_window->discList();
        const QString copiedAs = QStringLiteral("Copied as ");
        QSet<QString> names;
        QHash<QString, QVector<int>> numbers; // a name of the list -> the numbers given to it
        for (int row = 0; row < results->count(); ++row) {
            const int record = int(results->rows()[size_t(row)].record);
            const QString own = list.nameText(record);
            const QString result = results->rows()[size_t(row)].result;
            QString name;
            if (result == QLatin1String("Copy Success")) {
                name = own;
                numbers[own] << 0;
            } else if (result.startsWith(copiedAs)) {
                name = result.mid(copiedAs.size());
                const QString opening = own.left(own.lastIndexOf(QLatin1Char('.'))) + QLatin1Char('(');
                if (!name.startsWith(opening))
                    return QStringLiteral("row %1: %2 is no numbered name of %3").arg(row).arg(name, own);
                numbers[own] << name.mid(opening.size()).section(QLatin1Char(')'), 0, 0).toInt();
            } else {
                return QStringLiteral("row %1 (%2): %3").arg(row).arg(own, result);
            }
            if (names.contains(name))
                return QStringLiteral("two rows name %1").arg(name);
            names.insert(name);
            const QString onDisc = viewer::restore::discPath(m_session, list.folder(record), list.extension(record), own,
                                                             false);
            const QString d = bench::fileDifference(target + QLatin1Char('/') + name, onDisc);
            if (!d.isEmpty())
                return QStringLiteral("%1 (row %2): %3").arg(name).arg(row).arg(d);
        }
        if (names.size() != list.count())
            return QStringLiteral("%1 rows restored of the disc's %2 files").arg(names.size()).arg(list.count());
        const QStringList there = bench::filesBelow(target);
        if (there.size() != names.size())
            return QStringLiteral("%1 holds %2 files, the rows name %3").arg(target).arg(there.size()).arg(names.size());
        for (auto it = numbers.begin(); it != numbers.end(); ++it) {
            std::sort(it->begin(), it->end());
            for (int k = 0; k < it->size(); ++k) {
                if (it->at(k) != k)
                    return QStringLiteral("%1: numbered %2 where %3 was due").arg(it.key()).arg(it->at(k)).arg(k);
            }
        }
        return QString();
    }

    // Back to the disc's list, for the next round.
    void back() { child<QPushButton>("Command10")->click(); }
    // The processor seconds the window thread spent in the last run.
    double windowCpu() const { return m_windowCpu; }

private:
    template <class T>
    T* child(const char* name) const
    {
        T* c = m_window->findChild<T*>(QLatin1String(name));
        if (!c) {
            std::fprintf(stderr, "the window has no %s\n", name);
            std::exit(1);
        }
        return c;
    }

    QString m_session;
    std::unique_ptr<viewer::FILINF> m_window;
    double m_windowCpu = 0;
};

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
    QObject::connect(&job, &viewer::restore::RestoreJob::reported, [&](const viewer::restore::Report& report) {
        for (const viewer::restore::Report::End& e : report.ended) {
            if (e.result.outcome == viewer::restore::Outcome::Restored)
                ++restored;
            else if (firstError.isEmpty())
                firstError = e.result.error;
        }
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
        "Writes once (kept for later runs) under FOLDER extracted disc sessions with\n"
        "their lists: SMALL, 20,000 small files in 200 folders of the same 100 names;\n"
        "LARGE, 3 files of 300 MB; DISC, 1 GB of mixed files; an encrypted session of\n"
        "three enciphered files of CIPHER_MB in all, and the same plain files enciphered\n"
        "by openssl. Then each round runs ours and the peer, taking turns to go first,\n"
        "each into a fresh folder below FOLDER:\n"
        "  small     CvViewer's window (offscreen) on SMALL: \"All Files\", every file\n"
        "            ticked, \"Copy Files\", \"Different Location\" (one folder), timed\n"
        "            from \"Copy File(s)\" to the end, each file flushed; peer cp -r of\n"
        "            the session's folders, then sync -f\n"
        "  large     the same on LARGE\n"
        "  decipher  the restore job deciphering the encrypted session; peer\n"
        "            openssl enc -d -bf-cbc of each of the same plain files' openssl\n"
        "            copies, then sync -f\n"
        "  verify    the disc check job over DISC's list (every byte read); peer\n"
        "            find DISC -type f -exec cat {} + > /dev/null\n"
        "Every file the window restored is found under the name its row gives and\n"
        "compared byte for byte with the disc's (nothing else in the folder, each\n"
        "name's numbers without a gap), the peer's copies with the disc, the two\n"
        "deciphered trees with each other, and the check must check every file and\n"
        "find no problem; exit status 1 otherwise.\n"
        "\n"
        "Prints each pair's seconds and MB/s, then for each work the min / median / max\n"
        "of the pairs' speed ratios (the peer's seconds over ours) and the peak resident\n"
        "memory.\n",
        {{"FOLDER", bench::Value::Text, "where the sessions are kept (default /tmp/corvane-restore-bench)"},
         {"ROUNDS", bench::Value::Count, "pairs of runs (default 4)"},
         {"CIPHER_MB", bench::Value::Count, "MB of the encrypted session, at least 3 (default 300)"},
         {"--only WORKS", bench::Value::Text,
          "the works to run, comma-separated: small, large, decipher, verify (default all)"}});
    const QStringList works = line.text("--only", QStringLiteral("small,large,decipher,verify"))
                                  .split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& w : works) {
        if (!QStringList{QStringLiteral("small"), QStringLiteral("large"), QStringLiteral("decipher"),
                         QStringLiteral("verify")}
                 .contains(w))
            line.refuse(QStringLiteral("--only takes small, large, decipher and verify, not %1").arg(w));
    }
    auto runs = [&works](const char* w) { return works.contains(QLatin1String(w)); };
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = QFileInfo(line.text("FOLDER", QStringLiteral("/tmp/corvane-restore-bench")))
                               .absoluteFilePath();
    const int rounds = int(std::max<qint64>(1, line.count("ROUNDS", 4)));
    const qint64 cipherMB = std::max<qint64>(3, line.count("CIPHER_MB", 300));

    const QString smallDisc = folder + QStringLiteral("/SMALL");
    const QString largeDisc = folder + QStringLiteral("/LARGE");
    const QString disc = folder + QStringLiteral("/DISC");
    const QString edisc = folder + QStringLiteral("/EDISC-%1").arg(cipherMB);
    const QString peerEnc = folder + QStringLiteral("/PEERENC-%1").arg(cipherMB);
    const std::vector<DiscFile> small = smallFiles();
    const std::vector<DiscFile> large = largeFiles();
    const std::vector<DiscFile> mixed = mixedFiles();
    std::vector<DiscFile> enc;
    for (int i = 0; i < 3; ++i)
        enc.push_back({QStringLiteral("C:\\Work\\"), QStringLiteral("secret%1.dat").arg(i), QStringLiteral("dat"),
                       cipherMB * 1000 * 1000 / 3});
    const QByteArray key = QByteArray(32, '\x5a');
    const qint64 smallBytes = totalBytes(small), largeBytes = totalBytes(large), mixedBytes = totalBytes(mixed),
                 encBytes = totalBytes(enc);

    // The sessions the works use, each written once, whole; the room for
    // them and for two restored copies of the largest work.
    const QString listed = QStringLiteral("Fullbackuplist1.csv");
    auto have = [&](const QString& session, const QString& stamp) {
        return QFileInfo::exists(session + QLatin1Char('/') + stamp);
    };
    qint64 room = 0, copies = 0;
    if (runs("small")) {
        room += have(smallDisc, listed) ? 0 : smallBytes;
        copies = std::max(copies, smallBytes);
    }
    if (runs("large")) {
        room += have(largeDisc, listed) ? 0 : largeBytes;
        copies = std::max(copies, largeBytes);
    }
    if (runs("verify"))
        room += have(disc, listed) ? 0 : mixedBytes;
    if (runs("decipher")) {
        room += have(edisc, QStringLiteral("Ebackuplist1.csv")) && have(peerEnc, QStringLiteral(".complete"))
            ? 0
            : 3 * encBytes;
        copies = std::max(copies, encBytes);
    }
    bench::needRoom(folder, room + 2 * copies, QStringLiteral("the sessions and two restored copies"));
    auto plainSession = [&](const std::vector<DiscFile>& files) {
        return [&files](const QString& to) {
            quint32 seed = 1;
            for (const DiscFile& f : files) {
                if (!writeRandom(to + QLatin1Char('/') + relOf(f), f.size, seed++))
                    return false;
            }
            return writeSessionLists(to, files);
        };
    };
    const bool written
        = (!runs("small") || writeOnce(smallDisc, listed, plainSession(small)))
        && (!runs("large") || writeOnce(largeDisc, listed, plainSession(large)))
        && (!runs("verify") || writeOnce(disc, listed, plainSession(mixed)))
        && (!runs("decipher")
            || (writeOnce(edisc, QStringLiteral("Ebackuplist1.csv"),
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
                   })));
    if (!written) {
        std::fprintf(stderr, "cannot write the sessions under %s\n", qPrintable(folder));
        return 1;
    }
    // What a session holds below its root is what its list names.
    auto holdsItsFiles = [](const QString& session, const std::vector<DiscFile>& files) {
        qsizetype held = 0;
        for (const QString& f : bench::filesBelow(session))
            held += f.contains(QLatin1Char('/'));
        bench::check(held == qsizetype(files.size()),
                     QStringLiteral("%1 holds %2 files below its root, not the %3 its list names")
                         .arg(session)
                         .arg(held)
                         .arg(files.size()));
    };
    if (runs("small"))
        holdsItsFiles(smallDisc, small);
    if (runs("large"))
        holdsItsFiles(largeDisc, large);
    if (runs("verify"))
        holdsItsFiles(disc, mixed);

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
    };
    // The peer copies the session's folders (below each extension's folder)
    // as cp -r does; its copy must be the disc's.
    auto peerCopy = [&](const QString& session, const QString& top) {
        fresh(peerOut);
        return bench::timedShell(QStringLiteral("mkdir %1 && cp -r %2 %1/ && sync -f %1")
                                     .arg(bench::quoted(peerOut), bench::quoted(session + QLatin1Char('/') + top)));
    };
    auto peerIsTheDisc = [&](const char* what, const QString& session, const QString& top) {
        const QString name = top.section(QLatin1Char('/'), -1);
        const QString d = bench::treeDifference(peerOut + QLatin1Char('/') + name, session + QLatin1Char('/') + top);
        bench::check(d.isEmpty(), QStringLiteral("%1: the peer's copy is not the disc's: %2").arg(QLatin1String(what), d));
    };

    platform::RecordingMessageBoxes boxes;
    platform::setMessageBoxes(&boxes);
    disctools::RecordingDesktop desktop;
    disctools::setDesktop(&desktop);
    disctools::setEndProgramHandler([] {});

    // Through the window: one disc at a time, the window started from it.
    auto throughTheWindow = [&](const char* what, const QString& session, const QString& top, qint64 bytes,
                                const QString& peerName) {
        bench::Paired pairs(QString::fromLatin1(what), peerName, bytes / 1e6);
        // Both sides read the disc's files from memory: one pass first.
        bench::shell(QStringLiteral("find %1 -type f -exec cat {} + > /dev/null").arg(bench::quoted(session)));
        ViewerAtDisc viewer(session);
        for (int r = 0; r < rounds && !bench::failing(); ++r) {
            pairs.run(
                r,
                [&] {
                    fresh(oursOut);
                    QDir().mkpath(oursOut);
                    const double s = viewer.restoreTo(oursOut, desktop);
                    const QString d = s > 0 ? viewer.restoredDifference(oursOut) : QString();
                    if (!bench::check(d.isEmpty(), QStringLiteral("%1: %2").arg(QLatin1String(what), d)))
                        return -1.0;
                    std::printf("    the window thread: %.3f s of processor time\n", viewer.windowCpu());
                    viewer.back();
                    return s;
                },
                [&] {
                    const double s = peerCopy(session, top);
                    peerIsTheDisc(what, session, top);
                    return s;
                });
            bench::check(boxes.shown.isEmpty(), QStringLiteral("%1: the window said %2")
                                                    .arg(QLatin1String(what), boxes.texts().join(QStringLiteral("; "))));
            boxes.clear();
            QDir(oursOut).removeRecursively();
            QDir(peerOut).removeRecursively();
        }
        return pairs;
    };
    std::vector<bench::Paired> printed;
    if (runs("small"))
        printed.push_back(throughTheWindow("small files through the window", smallDisc, QStringLiteral("txt/Notes"),
                                           smallBytes, QStringLiteral("cp -r + sync -f")));
    if (runs("large"))
        printed.push_back(throughTheWindow("large files through the window", largeDisc, QStringLiteral("bin/Films"),
                                           largeBytes, QStringLiteral("cp -r + sync -f")));

    bench::Paired decipher(QStringLiteral("decipher"), QStringLiteral("openssl enc -d -bf-cbc + sync -f"),
                           encBytes / 1e6);
    bench::Paired verify(QStringLiteral("verify"), QStringLiteral("find -exec cat"), mixedBytes / 1e6);
    for (int r = 0; r < rounds && !bench::failing() && (runs("decipher") || runs("verify")); ++r) {
        if (runs("decipher")) {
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
                            + opensslEnc(true,
                                         peerEnc + QLatin1Char('/') + folderRel(f) + f.name + QStringLiteral(".enc"),
                                         to + f.name)
                            + QStringLiteral(" && ");
                    }
                    return bench::timedShell(command + QStringLiteral("sync -f ") + bench::quoted(peerOut));
                });
            compareOutputs("decipher");
            QDir(oursOut).removeRecursively();
            QDir(peerOut).removeRecursively();
        }
        if (runs("verify")) {
            // Both sides read the files from memory: one pass first.
            const QString cat = QStringLiteral("find %1 -type f -exec cat {} + > /dev/null").arg(bench::quoted(disc));
            bench::shell(cat);
            verify.run(
                r, [&] { return verifyAll(disc, qint64(mixed.size())); }, [&] { return bench::timedShell(cat); });
        }
    }
    std::printf("\nsmall: %lld bytes in %zu files; large: %lld bytes in %zu files; mixed: %lld bytes in %zu files; "
                "enciphered: %lld bytes in %zu files; below %s\n",
                static_cast<long long>(smallBytes), small.size(), static_cast<long long>(largeBytes), large.size(),
                static_cast<long long>(mixedBytes), mixed.size(), static_cast<long long>(encBytes), enc.size(),
                qPrintable(folder));
    for (const bench::Paired& p : printed)
        p.print();
    if (runs("decipher"))
        decipher.print();
    if (runs("verify"))
        verify.print();
    std::printf("peak resident memory: %.1f MB\n", bench::peakRssKb() / 1024.0);
    disctools::setDesktop(nullptr);
    return bench::finish();
}
