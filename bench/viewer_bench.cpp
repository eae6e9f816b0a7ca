// CvViewer: a complete list of a million files, and the start from a disc.
//
//   viewer_bench [FOLDER] [records] [rounds]
//
// Writes (once; kept for later runs) under FOLDER (default
// /tmp/corvane-viewer-bench) a disc session as Corvane writes it: DISK.NFO,
// a per-disc list of 20,000 files and a complete list Fulllist.csv of
// `records` files (default 1,000,000; names of 10 to 40 characters, one in a
// hundred holding "report", 30,000 folders, 50 discs), and beside them this
// build's bin/Cvviewer.exe with its runtime folder, as on a disc.
//
// Then, best of `rounds` (default 5), alternating with the reference runs:
//   load    "Search Complete List" on the real window (offscreen) until the
//           complete list is shown with its count (goal: under 2 s);
//           references: grep -c '' Fulllist.csv (reading the file once) and,
//           where python3 is installed, its csv module reading the list
//           into memory
//   search  "report" and "Search   >>" until the results are shown (goal:
//           under 0.5 s); reference: grep -ci report Fulllist.csv
//   files   "All Files" chosen in the extension chooser until the disc's
//           20,000 files are shown in its file list
//   count   the records of the complete list that name disc 1 counted, as
//           every load of a session and every disc check does to hold the
//           disc's list against the set's (goal: under 0.1 s, a tenth of a
//           load of the complete list); reference: grep -c '"Disk 1"$'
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
//           per record (goal: under 300 bytes)
//   start   FOLDER/Cvviewer.exe started offscreen until its newest session
//           and the disc's file list are loaded (the start-up report of
//           CORVANE_VIEWER_REPORT); reference: the build tree's cvviewer on
//           the system's Qt on the same session.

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

bool writeSession(const QString& folder, int records)
{
    const QString stamp = folder + QStringLiteral("/.complete-%1").arg(records);
    if (QFile::exists(stamp))
        return true;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    std::printf("writing a session of %d records under %s ...\n", records, qPrintable(folder));
    QFile nfo(folder + QStringLiteral("/DISK.NFO"));
    if (!nfo.open(QIODevice::WriteOnly))
        return false;
    nfo.write("\"FullBackup Manual\"\r\n\"1 of 50\"\r\n\"Dated 14/05/2011\"\r\n");
    nfo.close();
    QRandomGenerator rng(42);
    QFile disc(folder + QStringLiteral("/Fullbackuplist1.csv"));
    if (!disc.open(QIODevice::WriteOnly))
        return false;
    for (int i = 0; i < 20000; ++i)
        disc.write(record(rng, i, false));
    disc.close();
    QFile all(folder + QStringLiteral("/Fulllist.csv"));
    if (!all.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk;
    for (int i = 0; i < records; ++i) {
        chunk += record(rng, i, true);
        if (chunk.size() > (1 << 20)) {
            all.write(chunk);
            chunk.clear();
        }
    }
    all.write(chunk);
    all.close();
    // The disc tool with its runtime, as the writer puts them on a disc.
    const QString bin = QStringLiteral(CORVANE_BUILD_PROGRAM_DIR) + QStringLiteral("/bin");
    if (std::system(qPrintable(QStringLiteral("cp -a '%1/Cvviewer.exe' '%1/%2' '%3/'")
                                   .arg(bin, kinds::kDiscRuntimeFolder, folder)))
        != 0)
        return false;
    QFile s(stamp);
    return s.open(QIODevice::WriteOnly);
}

double timeCommand(const QString& cmd)
{
    QElapsedTimer t;
    t.start();
    if (std::system(cmd.toLocal8Bit().constData()) < 0)
        return -1;
    return t.nsecsElapsed() / 1e9;
}

// Starts a viewer program on the session; seconds until it has written its
// start-up report and ended, or -1.
double timeStart(const QString& program, const QString& folder, QString* report)
{
    const QString reportPath = folder + QStringLiteral("/../viewer-report.txt");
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
    if (!p.waitForFinished(60000))
        return -1;
    const double s = t.nsecsElapsed() / 1e9;
    QFile f(reportPath);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    *report = QString::fromUtf8(f.readAll());
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    const bench::CommandLine line(
        argc, argv,
        "Writes once (kept for later runs) under FOLDER a disc session as Corvane writes\n"
        "it, with a complete list Fulllist.csv of RECORDS files and a disc list of 20,000,\n"
        "and this build's Cvviewer.exe with its runtime folder beside them. Then, best of\n"
        "ROUNDS, taking turns with the references:\n"
        "  load    \"Search Complete List\" on the real window (offscreen) until the list\n"
        "          is shown (goal: under 2 s); references grep -c '' Fulllist.csv and,\n"
        "          where installed, python3's csv module reading it into memory\n"
        "  search  \"report\" until the results are shown (goal: under 0.5 s);\n"
        "          reference grep -ci report Fulllist.csv\n"
        "  files   \"All Files\" until the disc's 20,000 files are shown\n"
        "  places  the records of the complete list whose place on the disc an earlier\n"
        "          one names, among one record asked and all; and every place looked up\n"
        "  memory  peak resident size of one load above the size before it, per record\n"
        "          (goal: under 300 bytes)\n"
        "  start   FOLDER's Cvviewer.exe until the disc's file list is loaded;\n"
        "          reference the build's cvviewer on the system's Qt\n"
        "\n"
        "Prints each figure with its goal and its ratio to the reference.\n",
        {{"FOLDER", bench::Value::Text, "where the session is kept (default /tmp/corvane-viewer-bench)"},
         {"RECORDS", bench::Value::Count, "records of the complete list (default 1000000)"},
         {"ROUNDS", bench::Value::Count, "rounds, the best printed (default 5)"}});
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = QDir::cleanPath(line.text("FOLDER", QStringLiteral("/tmp/corvane-viewer-bench")));
    const int records = int(line.count("RECORDS", 1000000));
    const int rounds = int(qMax<qint64>(1, line.count("ROUNDS", 5)));
    const QString session = folder + QStringLiteral("/disc");
    if (!writeSession(session, records)) {
        std::fprintf(stderr, "cannot write the session\n");
        return 1;
    }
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
    auto search = [&] {
        text2->setText(QStringLiteral("report"));
        QElapsedTimer t;
        t.start();
        window.Command12_Click();
        window.findChild<QTreeView*>(QStringLiteral("ListView1"))->viewport()->repaint();
        QCoreApplication::processEvents();
        const double s = t.nsecsElapsed() / 1e9;
        window.Command12_Click(); // "New Search"
        return s;
    };

    // Memory first: the peak of one load above the size before it.
    QCoreApplication::processEvents();
    bench::resetPeak();
    const long idleKb = long(bench::residentKb("VmRSS:"));
    load();
    const long peakKb = long(bench::residentKb("VmHWM:"));
    const int shown = window.setListModel()->count();
    std::printf("memory: idle %ld KiB, peak %ld KiB, store %lld bytes, %.1f bytes per record above idle\n", idleKb,
                peakKb, static_cast<long long>(window.setList().memoryBytes()),
                (peakKb - idleKb) * 1024.0 / double(shown));

    double bestFiles = 1e9;
    for (int r = 0; r < rounds; ++r)
        bestFiles = std::min(bestFiles, allFiles());
    const int filesShown = window.discFileModel()->count();
    double bestLoad = 1e9, bestSearch = 1e9, bestRead = 1e9, bestGrep = 1e9, bestPython = 1e9;
    const bool python = std::system("python3 -c pass > /dev/null 2>&1") == 0;
    int found = 0;
    for (int r = 0; r < rounds; ++r) {
        bestRead = std::min(bestRead, timeCommand(QStringLiteral("grep -c '' '") + list + QStringLiteral("' > /dev/null")));
        if (python)
            bestPython = std::min(bestPython, timeCommand(QStringLiteral("python3 -c \"import csv,sys; "
                                                                         "r=list(csv.reader(open(sys.argv[1], newline='', "
                                                                         "encoding='utf-8')))\" '")
                                                          + list + QStringLiteral("'")));
        bestLoad = std::min(bestLoad, load());
        bestGrep = std::min(bestGrep, timeCommand(QStringLiteral("grep -ci report '") + list + QStringLiteral("' > /dev/null")));
        bestSearch = std::min(bestSearch, search());
    }
    text2->setText(QStringLiteral("report"));
    window.Command12_Click();
    found = window.searchResultModel()->count();
    std::printf("load:   %.3f s for %d rows shown (goal < 2 s); grep -c '' %.3f s; ratio %.2f\n", bestLoad, shown,
                bestRead, bestLoad / bestRead);
    if (python)
        std::printf("        python3 csv.reader into a list %.3f s; ratio %.2f\n", bestPython, bestLoad / bestPython);
    std::printf("search: %.3f s, %d found (goal < 0.5 s); grep -ci report %.3f s; ratio %.2f\n", bestSearch, found,
                bestGrep, bestSearch / bestGrep);
    std::printf("files:  %.3f s for %d rows of the disc's file list\n", bestFiles, filesShown);

    double bestCount = 1e9, bestCountGrep = 1e9;
    qint64 counted = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        counted = viewer::countDiscRecords(list, viewer::ListStore::Layout::CompleteList, QByteArrayView("Disk 1")).records;
        bestCount = std::min(bestCount, t.nsecsElapsed() / 1e9);
        bestCountGrep = std::min(bestCountGrep, timeCommand(QStringLiteral("grep -c '\"Disk 1\"\r$' '") + list
                                                            + QStringLiteral("' > /dev/null")));
    }
    std::printf("count:  %.3f s for %lld records of disc 1 (goal < 0.1 s); grep -c %.3f s; ratio %.2f\n", bestCount,
                static_cast<long long>(counted), bestCountGrep, bestCount / bestCountGrep);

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
    double bestOne = 1e9, bestPlaces = 1e9, bestEveryPlace = 1e9;
    size_t later = 0, laterOfAll = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        viewer::restore::recordsNotAtTheirPlace(all, byName, said, {quint32(all.count() / 2)});
        bestOne = std::min(bestOne, t.nsecsElapsed() / 1e9);
        t.restart();
        later = viewer::restore::recordsNotAtTheirPlace(all, byName, said, every).size();
        bestPlaces = std::min(bestPlaces, t.nsecsElapsed() / 1e9);
        t.restart();
        const std::vector<quint32> sorted = viewer::restore::recordsGroupedByName(all);
        laterOfAll = viewer::restore::recordsNotAtTheirPlace(all, sorted, said, sorted).size();
        bestEveryPlace = std::min(bestEveryPlace, t.nsecsElapsed() / 1e9);
    }
    std::printf("places: one record asked %.6f s; all %d asked %.3f s (%zu records not at their place); every place "
                "as the check finds them, the records of one name put together first %.3f s (%zu); a load %.3f s\n",
                bestOne, all.count(), bestPlaces, later, bestEveryPlace, laterOfAll, bestLoad);

    // The start from the disc, against the same program on the system's Qt.
    const QString build = QStringLiteral(CORVANE_BUILD_PROGRAM_DIR);
    double bestDisc = 1e9, bestSystem = 1e9;
    QString report;
    for (int r = 0; r < rounds; ++r) {
        bestSystem = std::min(bestSystem, timeStart(build + QStringLiteral("/cvviewer"), session, &report));
        bestDisc = std::min(bestDisc, timeStart(session + QStringLiteral("/Cvviewer.exe"), session, &report));
    }
    std::printf("start to a loaded list of 20,000 files: from the disc %.3f s; on the system's Qt %.3f s; ratio %.2f\n",
                bestDisc, bestSystem, bestDisc / bestSystem);
    std::printf("last start-up report:\n%s", qPrintable(report));
    return 0;
}
