// The write of a new full set's lists, as its listing ends.
//
//   setwrite_bench [--files N] [--rounds R] [FOLDER]
//
// Scans nothing: a scan of N files (default 1,000,000) in folders of ten is
// made in memory, every file chosen and the set planned for DVDs, once. Then
// R rounds (default 3), each in a fresh data folder under a work folder in
// FOLDER (default the temporary folder): BackupSet::writeSet of that plan,
// from the call until the set is the set (every disc's list, the list of the
// whole set, the times file, the state row, each on the device), timed.
// The state row goes to a store that keeps it in memory, so the figure is
// the lists' alone. Prints each round and the min / median / max of the
// rounds. Built against an earlier Corvane (same source), run in turns with
// this build's for a ratio across the two.
// Checked each round: the write ends without a fault, and the list of the
// whole set holds a line for every file. Exit status 1 when one does not.

#include "BenchCommon.h"

#include "base/ListFile.h"
#include "engine/BackupSet.h"
#include "engine/DriveList.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The set's state row, kept in memory: the write's own time is measured.
class MemoryStore : public engine::SetStore {
public:
    engine::SetRow readRow(const QString&, QString* error) override
    {
        error->clear();
        engine::SetRow r;
        r.read = true;
        return r;
    }
    bool writeRow(const QString&, const Values&) override { return true; }
    bool writeRows(const QStringList&, const Values&) override { return true; }
    QString lastError() const override { return {}; }
};

// The lines of a list.
qint64 linesOf(const QString& path)
{
    listfile::Reader r(path);
    if (!r.isOpen())
        return -1;
    qint64 n = 0;
    QStringList fields;
    while (r.readLine(fields))
        ++n;
    return r.failed() ? -1 : n;
}

} // namespace

int main(int argc, char** argv)
{
    const bench::CommandLine line(
        argc, argv,
        "Times BackupSet::writeSet of a planned full set of N files (every disc's list, the list of\n"
        "the whole set, the times file, the state row kept in memory) in R fresh data folders under\n"
        "FOLDER. Prints each round and the min / median / max of the rounds, in seconds: built\n"
        "against an earlier Corvane from the same source, run it in turns with this build's for a\n"
        "ratio across the two. Exit status 1 when a write fails or the list of the whole set lacks\n"
        "a file.\n",
        {{"--files N", bench::Value::Count, "the files of the set (default 1000000)"},
         {"--rounds R", bench::Value::Count, "the rounds (default 3)"},
         {"FOLDER", bench::Value::Text, "where the work folder is made (default the temporary folder)"}});
    QCoreApplication app(argc, argv);
    const qint64 files = line.count("--files", 1000000);
    const qint64 rounds = line.count("--rounds", 3);
    if (files < 1 || files > 50000000)
        line.refuse(QStringLiteral("--files takes 1 to 50000000"));
    if (rounds < 1)
        line.refuse(QStringLiteral("--rounds takes 1 or more"));
    const QString base = line.text("FOLDER", QString());
    // A line of each list is some 150 bytes, written twice (the disc's list
    // and the set's).
    bench::needRoom(base.isEmpty() ? QDir::tempPath() : base, files * 400, QStringLiteral("the set's lists"));
    const bench::TempFolder work(base, QStringLiteral("setwrite_bench"));

    DriveList scan{true};
    quint32 folder = 0;
    for (qint64 i = 0; i < files; ++i) {
        if (i % 10 == 0)
            folder = scan.addFolder(QStringLiteral("C:\\Docs\\Projects\\Folder number %1\\").arg(i / 10));
        scan.append(QStringLiteral("document number %1 of the set.doc").arg(i), 1000 + (i % 5000), folder,
                    listdate::pack(2026, 3, 5), listdate::pack(2026, 3, 5), {7, quint64(100 + i)},
                    1772697600000000000ULL + quint64(i));
    }
    scan.publish();
    FileRefList selection{&scan, {}};
    FileRefList aside{&scan, {}};
    engine::BackupSet set(kinds::Family::Full);
    set.attach(scan, selection, aside);
    engine::BackupSet::Discs discs;
    discs.totalBlocks = 2295104; // a DVD
    discs.dataFolder = work.path();
    discs.roomFamily = kinds::Family::Full;
    set.beginChoice(discs);
    const quint32 doc = selection.addSuffix(QStringLiteral("doc"));
    for (qint64 i = 0; i < files; ++i)
        set.offer(quint32(i), doc);
    set.settleChoice();
    const discplan::DiscGroups groups = set.planSet(0);

    std::vector<double> seconds;
    bool sound = true;
    for (qint64 r = 0; r < rounds; ++r) {
        const QString bin = work.filePath(QStringLiteral("round%1/bin").arg(r));
        if (!QDir().mkpath(bin)) {
            std::fprintf(stderr, "cannot make %s\n", qPrintable(bin));
            return 1;
        }
        MemoryStore store;
        QElapsedTimer t;
        t.start();
        const engine::BackupSet::Written w =
            set.writeSet(groups, bin, {}, store, QDate(2026, 3, 7), [](qint64) { return true; });
        seconds.push_back(t.nsecsElapsed() / 1e9);
        const qint64 listed = linesOf(bin + QStringLiteral("/Fulllist.csv"));
        const bool ok = w.fault == engine::BackupSet::Written::Fault::None && listed >= files;
        sound = sound && ok;
        std::printf("round %lld: %lld files on %zu discs written in %.3f s%s\n", static_cast<long long>(r + 1),
                    static_cast<long long>(files), groups.discs.size(), seconds.back(),
                    ok ? "" : " - FAILED (a fault, or the list of the whole set lacks files)");
        std::fflush(stdout);
        QDir(work.filePath(QStringLiteral("round%1").arg(r))).removeRecursively();
    }
    std::vector<double> sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    std::printf("writeSet of %lld files, min / median / max of %lld rounds: %.3f / %.3f / %.3f s\n",
                static_cast<long long>(files), static_cast<long long>(rounds), sorted.front(),
                sorted[sorted.size() / 2], sorted.back());
    return sound ? 0 : 1;
}
