// CvViewer: a complete list of a million files, and the start from a disc.
//
//   viewer_bench [FOLDER] [RECORDS] [ROUNDS]
//
// Writes (once; kept for later runs, under its name only when whole) under
// FOLDER (default /tmp/corvane-viewer-bench) a disc session as Corvane
// writes it: DISK.NFO, a per-disc list of 20,000 files and a complete list
// Fulllist.csv of RECORDS files (default 1,000,000; names of 10 to 40
// characters, one in a hundred holding "report", 30,000 folders, 50 discs),
// and beside them this build's bin/Cvviewer.exe with its runtime folder, as
// on a disc.
//
// Then ROUNDS (default 5) rounds, ours and the peer taking turns to go
// first:
//   load    "Search Complete List" on the real window (offscreen) until the
//           complete list is shown with its count (goal: under 1.2 s);
//           peer: python3's csv module parsing every record of Fulllist.csv
//           into a list (its own clock, the interpreter's start left out)
//   search  "report" and "Search   >>" until the results are shown (goal:
//           under 0.5 s); peer: the same python3 run looking for "report"
//           in the names of the records it parsed, case ignored
//   count   the complete list read as every load of a session and every
//           disc check reads it to hold the disc's list against the set's:
//           each record judged, those that name disc 1 counted (goal: under
//           0.3 s); peer: grep -c '"Disk 1"<CR>$' Fulllist.csv
//   start   FOLDER/Cvviewer.exe started offscreen until its newest session
//           and the disc's file list are loaded (the start-up report of
//           CORVANE_VIEWER_REPORT); peer: the build tree's cvviewer on the
//           system's Qt on the same session
// and, ours alone, min / median / max over the rounds:
//   files   "All Files" chosen in the extension chooser until the disc's
//           20,000 files are shown in its file list
//   places  which of the records asked have their file not at their place
//           on the disc (placerule: the error list names them, or an
//           earlier record of the list has the place; here a disc whose
//           error list names no file), found from the records by name: one
//           record asked (as "Open Files" of one file on the window thread;
//           goal: under a millisecond) and all of them (as the restore job
//           of every file); and every record's, the records of one name
//           put together first, as the disc check does. On the complete
//           list's records.
//   memory  peak resident size during one load above the size before it,
//           per record (goal: under 300 bytes), once
// Checked each round: the rows shown, the results found and the records
// counted are the peer's (and the list's); both starts report the same
// session and 20,000 files. Exit status 1 when one differs.

#include "guibase/MessageBox.h"
#include "platform/Paths.h"
#include "base/BackupKind.h"
#include "viewer/DiscLists.h"
#include "viewer/DiscRestore.h"
#include "viewer/FILINF.h"
#include "disctools/ProgramEnd.h"
#include "viewer/ViewerModels.h"

#include "BenchCommon.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>

namespace {

QByteArray record(QRandomGenerator& rng, int i, bool withDisc)
{
    static const char* const words[] = {"notes", "holiday", "invoice", "letter", "budget", "photo", "minutes",
                                        "draft", "scan", "summary", "plan", "thesis", "song", "recipe"};
    static const char* const exts[] = {"doc", "jpg", "pdf", "txt", "xls", "png", "odt", "mp3", "eml", "docx"};
    QByteArray name = (i % 100 == 0) ? QByteArray("Report ") : QByteArray();
    const int parts = 1 + int(rng.bounded(4));
    for (int p = 0; p < parts; ++p)
        name += QByteArray(words[rng.bounded(14)]) + (p + 1 < parts ? " " : "");
    name += "_" + QByteArray::number(i);
    const char* ext = exts[rng.bounded(10)];
    name += QByteArray(".") + ext;
    const int folder = int(rng.bounded(30000));
    QByteArray r = "\"" + name + "\",\"" + QByteArray::number(qint64(rng.bounded(1000000000))) + "\",\"C:\\Users\\Owner\\Projects\\P"
                   + QByteArray::number(folder / 100) + "\\Sub" + QByteArray::number(folder % 100) + "\\\",\"" + ext
                   + "\",\"" + QByteArray::number(1 + rng.bounded(28)).rightJustified(2, '0') + "/"
                   + QByteArray::number(1 + rng.bounded(12)).rightJustified(2, '0') + "/2024\"";
    if (withDisc)
        r += ",\"Disk " + QByteArray::number(1 + i % 50) + "\"";
    return r + "\r\n";
}

// The session's lists, written once for a count of records: made in a work
// folder beside `folder` that takes its name only when whole.
bool writeLists(const QString& folder, int records)
{
    const QString stamp = folder + QStringLiteral("/.complete-%1").arg(records);
    if (QFile::exists(stamp))
        return true;
    QDir(folder).removeRecursively();
    std::printf("writing a session of %d records under %s ...\n", records, qPrintable(folder));
    std::fflush(stdout);
    bench::needRoom(QFileInfo(folder).path(), qint64(records) * 200, QStringLiteral("the session"));
    bench::TempFolder work(QFileInfo(folder).path(), QFileInfo(folder).fileName() + QStringLiteral(".partial"));
    const QString to = work.path();
    QFile nfo(to + QStringLiteral("/DISK.NFO"));
    if (!nfo.open(QIODevice::WriteOnly))
        return false;
    nfo.write("\"FullBackup Manual\"\r\n\"1 of 50\"\r\n\"Dated 14/05/2011\"\r\n");
    nfo.close();
    QRandomGenerator rng(42);
    QFile disc(to + QStringLiteral("/Fullbackuplist1.csv"));
    if (!disc.open(QIODevice::WriteOnly))
        return false;
    for (int i = 0; i < 20000; ++i)
        disc.write(record(rng, i, false));
    if (!disc.flush())
        return false;
    disc.close();
    QFile all(to + QStringLiteral("/Fulllist.csv"));
    if (!all.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk;
    for (int i = 0; i < records; ++i) {
        chunk += record(rng, i, true);
        if (chunk.size() > (1 << 20)) {
            if (all.write(chunk) != chunk.size())
                return false;
            chunk.clear();
        }
    }
    if (all.write(chunk) != chunk.size() || !all.flush())
        return false;
    all.close();
    QFile s(to + QStringLiteral("/.complete-%1").arg(records));
    if (!s.open(QIODevice::WriteOnly))
        return false;
    s.close();
    return work.moveTo(folder) || QFile::exists(stamp);
}

// This build's disc tool with its runtime, as the writer puts them on a
// disc: copied anew each run, so the start measures the build at hand.
bool copyDiscTool(const QString& folder)
{
    const QString bin = QStringLiteral(CORVANE_BUILD_PROGRAM_DIR) + QStringLiteral("/bin");
    QDir(folder + QLatin1Char('/') + kinds::kDiscRuntimeFolder).removeRecursively();
    QFile::remove(folder + QStringLiteral("/Cvviewer.exe"));
    return bench::shell(QStringLiteral("cp -a %1 %2 %3/")
                            .arg(bench::quoted(bin + QStringLiteral("/Cvviewer.exe")),
                                 bench::quoted(bin + QLatin1Char('/') + kinds::kDiscRuntimeFolder),
                                 bench::quoted(folder)))
        .ok();
}

// Starts a viewer program on the session; seconds until it has written its
// start-up report (to reportPath) and ended, or -1 (a failed check).
double timeStart(const QString& program, const QString& folder, const QString& reportPath, QString* report)
{
    QFile::remove(reportPath);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("CORVANE_MEDIA"), folder);
    env.insert(QStringLiteral("CORVANE_PROGRAM_FOLDER"), folder);
    env.insert(QStringLiteral("CORVANE_VIEWER_REPORT"), reportPath);
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(program, {});
    const bool ended = p.waitForFinished(60000);
    const double s = t.nsecsElapsed() / 1e9;
    QFile f(reportPath);
    if (!bench::check(ended && f.open(QIODevice::ReadOnly),
                      QStringLiteral("%1 wrote no start-up report within a minute").arg(program)))
        return -1;
    // The report without its own clock.
    *report = QString::fromUtf8(f.readAll()).remove(QRegularExpression(QStringLiteral("(?m)^elapsedMs=.*\n?")));
    return s;
}

// The peer of the load and the search: python3 parses every record of the
// complete list into a list with its csv module, then looks for the text in
// the names of the records, case ignored. It prints the records, the
// records found and the seconds of each step by its own clock (the
// interpreter's start is no part of the work).
const char* const kPythonPeer = "import csv, sys, time\n"
                                "t0 = time.perf_counter()\n"
                                "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                "    rows = list(csv.reader(f))\n"
                                "t1 = time.perf_counter()\n"
                                "text = sys.argv[2].lower()\n"
                                "found = sum(1 for r in rows if text in r[0].lower())\n"
                                "t2 = time.perf_counter()\n"
                                "print(len(rows), found, t1 - t0, t2 - t1)\n";

struct PeerRun {
    qint64 rows = -1, found = -1;
    double load = -1, search = -1;
};

PeerRun pythonPeer(const QString& list, const QString& text)
{
    PeerRun r;
    const bench::ShellRun run = bench::shell(QStringLiteral("python3 -c %1 %2 %3")
                                                 .arg(bench::quoted(QString::fromLatin1(kPythonPeer)),
                                                      bench::quoted(list), bench::quoted(text)));
    const QList<QByteArray> out = run.out.trimmed().split(' ');
    if (!bench::check(run.ok() && out.size() == 4, QStringLiteral("the python3 peer failed: %1")
                                                        .arg(QString::fromLocal8Bit(run.err).trimmed())))
        return r;
    r.rows = out[0].toLongLong();
    r.found = out[1].toLongLong();
    r.load = out[2].toDouble();
    r.search = out[3].toDouble();
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    const bench::CommandLine line(
        argc, argv,
        "Writes once (kept for later runs) under FOLDER a disc session as Corvane writes\n"
        "it, with a complete list Fulllist.csv of RECORDS files and a disc list of 20,000,\n"
        "and copies this build's Cvviewer.exe with its runtime folder beside them. Then,\n"
        "ROUNDS times, ours and the peer taking turns to go first:\n"
        "  load    \"Search Complete List\" on the real window (offscreen) until the list\n"
        "          is shown (goal: under 1.2 s); peer python3's csv module parsing every\n"
        "          record into a list (by its own clock)\n"
        "  search  \"report\" until the results are shown (goal: under 0.5 s); peer the\n"
        "          same python3 run looking for it in the names it parsed\n"
        "  count   the list's records judged, those naming disc 1 counted (goal: under\n"
        "          0.3 s); peer grep -c of the records ending in \"Disk 1\"\n"
        "  start   FOLDER's Cvviewer.exe until the disc's file list is loaded; peer the\n"
        "          build's cvviewer on the system's Qt\n"
        "and ours alone: \"All Files\" until the disc's 20,000 files are shown; the\n"
        "records whose place on the disc an earlier one names, among one record asked\n"
        "and all, and every place looked up; the peak resident size of one load above\n"
        "the size before it, per record (goal: under 300 bytes). The rows shown, the\n"
        "results found and the records counted must be the peer's, and both starts must\n"
        "report the same; exit status 1 otherwise. Needs python3.\n"
        "\n"
        "Prints each pair's seconds, then the min / median / max of the pairs' speed\n"
        "ratios (the peer's seconds over ours) and of ours alone, with the goals.\n",
        {{"FOLDER", bench::Value::Text, "where the session is kept (default /tmp/corvane-viewer-bench)"},
         {"RECORDS", bench::Value::Count, "records of the complete list (default 1000000)"},
         {"ROUNDS", bench::Value::Count, "rounds (default 5)"}});
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = QDir::cleanPath(QFileInfo(line.text("FOLDER", QStringLiteral("/tmp/corvane-viewer-bench")))
                                               .absoluteFilePath());
    const int records = int(line.count("RECORDS", 1000000));
    const int rounds = int(qMax<qint64>(1, line.count("ROUNDS", 5)));
    if (!bench::shell(QStringLiteral("python3 -c pass")).ok()) {
        std::fprintf(stderr, "python3 is needed: it is the peer of the load and the search\n");
        return 1;
    }
    const QString session = folder + QStringLiteral("/disc");
    QDir().mkpath(folder);
    if (!writeLists(session, records) || !copyDiscTool(session)) {
        std::fprintf(stderr, "cannot write the session\n");
        return 1;
    }
    const bench::TempFolder reports(folder, QStringLiteral("reports"));
    const QString list = session + QStringLiteral("/Fulllist.csv");
    std::printf("complete list: %lld bytes, %d records\n", static_cast<long long>(QFileInfo(list).size()), records);

    platform::RecordingMessageBoxes boxes;
    platform::setMessageBoxes(&boxes);
    disctools::setEndProgramHandler([] {});
    qputenv("CORVANE_MEDIA", session.toUtf8());
    platform::setProgramFolder(session);
    viewer::FILINF window;
    bool loaded = false;
    QObject::connect(&window, &viewer::FILINF::startupLoaded, [&] { loaded = true; });
    window.Form_Load();
    while (!loaded)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    auto* command11 = window.findChild<QPushButton*>(QStringLiteral("Command11"));
    auto* command13 = window.findChild<QPushButton*>(QStringLiteral("Command13"));
    auto* text2 = window.findChild<QLineEdit*>(QStringLiteral("Text2"));
    auto* list8 = window.findChild<QTreeView*>(QStringLiteral("List8"));

    auto load = [&] {
        command13->click();
        QElapsedTimer t;
        t.start();
        command11->click();
        list8->viewport()->repaint();
        QCoreApplication::processEvents();
        return t.nsecsElapsed() / 1e9;
    };
    auto* combo2 = window.findChild<QComboBox*>(QStringLiteral("Combo2"));
    auto* list3 = window.findChild<QTreeView*>(QStringLiteral("List3"));
    auto allFiles = [&] {
        QElapsedTimer t;
        t.start();
        const int i = combo2->findText(QStringLiteral("All Files"));
        combo2->setCurrentIndex(i);
        emit combo2->activated(i);
        list3->viewport()->repaint();
        QCoreApplication::processEvents();
        return t.nsecsElapsed() / 1e9;
    };
    const QString text = QStringLiteral("report");
    // The search's seconds; what it found in *found (then "New Search").
    auto search = [&](int* found) {
        text2->setText(text);
        QElapsedTimer t;
        t.start();
        window.Command12_Click();
        window.findChild<QTreeView*>(QStringLiteral("ListView1"))->viewport()->repaint();
        QCoreApplication::processEvents();
        const double s = t.nsecsElapsed() / 1e9;
        *found = window.searchResultModel()->count();
        window.Command12_Click(); // "New Search"
        return s;
    };

    // Memory first: the peak of one load above the size before it.
    QCoreApplication::processEvents();
    bench::resetPeak();
    const long idleKb = long(bench::residentKb("VmRSS:"));
    load();
    const long peakKb = long(bench::residentKb("VmHWM:"));
    const int shownFirst = window.setListModel()->count();
    std::printf("memory: idle %ld KiB, peak %ld KiB, store %lld bytes, %.1f bytes per record above idle "
                "(goal < 300)\n",
                idleKb, peakKb, static_cast<long long>(window.setList().memoryBytes()),
                (peakKb - idleKb) * 1024.0 / double(shownFirst));

    // Load and search against python3, count against grep, in pairs.
    bench::Paired loads(QStringLiteral("load"), QStringLiteral("python3 csv.reader into a list"));
    bench::Paired searches(QStringLiteral("search"), QStringLiteral("python3 over the parsed names"));
    bench::Paired counts(QStringLiteral("count"), QStringLiteral("grep -c"));
    QVector<double> filesTimes;
    for (int r = 0; r < rounds && !bench::failing(); ++r) {
        const bool oursFirst = r % 2 == 0;
        double oursLoad = -1, oursSearch = -1;
        int shown = -1, found = -1;
        PeerRun peer;
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == oursFirst) {
                oursLoad = load();
                shown = window.setListModel()->count();
                oursSearch = search(&found);
            } else {
                peer = pythonPeer(list, text);
            }
        }
        bench::check(shown == records && peer.rows == records,
                     QStringLiteral("load: ours shows %1 rows, the peer parsed %2, the list has %3")
                         .arg(shown)
                         .arg(peer.rows)
                         .arg(records));
        bench::check(found == peer.found && found > 0,
                     QStringLiteral("search: ours found %1, the peer %2").arg(found).arg(peer.found));
        loads.add(r, oursLoad, peer.load, oursFirst);
        searches.add(r, oursSearch, peer.search, oursFirst);

        qint64 counted = -1;
        bench::ShellRun grep;
        counts.run(
            r,
            [&] {
                QElapsedTimer t;
                t.start();
                const viewer::SetListSurvey survey =
                    viewer::surveySetList(list, viewer::ListStore::Layout::CompleteList, 1, 50);
                counted = survey.read.damaged == 0 && survey.otherDisc == 0 ? survey.ofDisc : -1;
                return t.nsecsElapsed() / 1e9;
            },
            [&] {
                grep = bench::shell(QStringLiteral("grep -c ") + bench::quoted(QStringLiteral("\"Disk 1\"\r$"))
                                    + QLatin1Char(' ') + bench::quoted(list));
                return grep.ok() ? grep.seconds : -1;
            });
        bench::check(grep.ok() && counted == grep.out.trimmed().toLongLong() && counted > 0,
                     QStringLiteral("count: ours counted %1 records of disc 1, grep %2")
                         .arg(counted)
                         .arg(QString::fromLatin1(grep.out.trimmed())));

        filesTimes << allFiles();
    }
    const int filesShown = window.discFileModel()->count();
    bench::check(filesShown == 20000, QStringLiteral("files: %1 rows shown, not 20000").arg(filesShown));

    // The records whose file is not at their place among those asked, as
    // "Open Files" (one file) and the restore job (every file ticked) find
    // them from the list by name, and as the disc check does (every record,
    // those of one name put together first) (of a disc whose error list
    // names no file).
    const viewer::ListStore& all = window.setList();
    std::vector<quint32> byName(size_t(all.count()));
    std::iota(byName.begin(), byName.end(), quint32(0));
    std::stable_sort(byName.begin(), byName.end(), [&all](quint32 a, quint32 b) {
        return viewer::compareListText(all.name(int(a)), all.name(int(b))) < 0;
    });
    std::vector<quint32> every(byName.size());
    std::iota(every.begin(), every.end(), quint32(0));
    const placerule::ErrorListNames said;
    QVector<double> oneTimes, placesTimes, everyTimes;
    size_t later = 0, laterOfAll = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        viewer::restore::recordsNotAtTheirPlace(all, byName, said, {quint32(all.count() / 2)});
        oneTimes << t.nsecsElapsed() / 1e9;
        t.restart();
        later = viewer::restore::recordsNotAtTheirPlace(all, byName, said, every).size();
        placesTimes << t.nsecsElapsed() / 1e9;
        t.restart();
        const std::vector<quint32> sorted = viewer::restore::recordsGroupedByName(all);
        laterOfAll = viewer::restore::recordsNotAtTheirPlace(all, sorted, said, sorted).size();
        everyTimes << t.nsecsElapsed() / 1e9;
    }
    bench::check(later == laterOfAll, QStringLiteral("places: %1 records not at their place among all asked, %2 with "
                                                     "the records of one name put together")
                                          .arg(later)
                                          .arg(laterOfAll));

    // The start from the disc, against the same program on the system's Qt.
    const QString build = QStringLiteral(CORVANE_BUILD_PROGRAM_DIR);
    bench::Paired starts(QStringLiteral("start"), QStringLiteral("cvviewer on the system's Qt"));
    QString report, systemReport;
    for (int r = 0; r < rounds && !bench::failing(); ++r) {
        starts.run(
            r,
            [&] {
                return timeStart(session + QStringLiteral("/Cvviewer.exe"), session,
                                 reports.filePath(QStringLiteral("disc.txt")), &report);
            },
            [&] {
                return timeStart(build + QStringLiteral("/cvviewer"), session,
                                 reports.filePath(QStringLiteral("system.txt")), &systemReport);
            });
        bench::check(report == systemReport && report.contains(QStringLiteral("\nfiles=20000\n")),
                     QStringLiteral("start: the two programs report differently:\n%1\n----\n%2")
                         .arg(report, systemReport));
    }

    std::printf("\n");
    loads.print();
    std::printf("    goal: under 1.2 s\n");
    searches.print();
    std::printf("    goal: under 0.5 s\n");
    counts.print();
    std::printf("    goal: under 0.3 s\n");
    starts.print();
    bench::printSeries("files: \"All Files\" to 20,000 rows shown", filesTimes);
    bench::printSeries("places: one record asked (goal < 0.001 s)", oneTimes, "s", 6);
    bench::printSeries(qPrintable(QStringLiteral("places: all %1 records asked (%2 not at their place)")
                                      .arg(all.count())
                                      .arg(later)),
                       placesTimes);
    bench::printSeries("places: every place as the check finds them, the records of one name put together", everyTimes);
    std::printf("last start-up report:\n%s", qPrintable(report));
    return bench::finish();
}
