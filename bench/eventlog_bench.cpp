// The event log's window: a log of many rows, opened as a user opens it.
//
//   eventlog_bench [--rows N] [--rounds R] [--dir FOLDER]
//
// Writes, in a work folder under FOLDER (default the temporary folder), a
// program folder whose logs.mde holds N rows (default 1,000,000) as busy
// runs write them: a row for each file a run could not copy, with its
// folder and name, now and then a burn's own row naming its log. Then R
// rounds (default 3), ours and the peer taking turns to go first:
//   ours  the main window's "Logs" item chosen (offscreen), from the choice
//         until the event log's window is shown with its lines; each round
//         opens the database afresh, so SQLite's check of the table (which
//         the window's first read of a run makes) is in every round
//   peer  sqlite3 logs.mde "SELECT * FROM logs" > /dev/null
// and prints the spread of the pairs' speed ratios (the peer's seconds over
// ours: 0.33 is three times the peer's time), and of ours alone, over the
// rounds, from the choice until the table is shown:
//   gap     the longest time the window thread handled no event: a timer of
//           the window thread ticking every 5 ms, the largest time between
//           two of its ticks
//   answer  the longest time a second start waited for the instance
//           socket's answer, asking again and again from a thread of its own
//   memory  the resident size once the table is shown above the size before
//           the choice, against the bytes of the rows' own text (the first
//           round, in a process that has read no table before)
// Checked each round: the window's lines are the table's rows in the
// table's order, every cell of every line against sqlite3's own reading of
// the table (its -ascii output), and the first line is selected. Exit
// status 1 when one differs.

#include "BenchCommon.h"

#include "app/FormCatalog.h"
#include "platform/Drives.h"
#include "platform/InstanceLink.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "shell/ACCDATA.h"
#include "shell/Form.h"
#include "shell/RunContext.h"
#include "guibase/InstanceServer.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// The rows, made by SQLite itself from their number: a run's row for each
// file it could not copy (Type, device, disc and list date of the run; the
// file's folder and name in the result), and every 500th a burn's own row
// naming its log.
QString fillScript(qint64 rows)
{
    QString script = QStringLiteral(R"(PRAGMA journal_mode = DELETE;
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ROWS)
INSERT INTO logs (id, dte, Type, dterun, device, disknum, Error, LOGFILE)
SELECT printf('202612%02d%02d%02d%02d%02d', 1 + i / 86400 % 28, i / 3600 % 24, i / 60 % 60, i % 60, i / 60 % 60),
       printf('%02d/12/2026-%02d:%02d:%02d', 1 + i / 86400 % 28, i / 3600 % 24, i / 60 % 60, i % 60),
       CASE i % 3 WHEN 0 THEN 'FullBackup Manual' WHEN 1 THEN 'Incremental Backup' ELSE 'FullScheduled Auto' END,
       printf('%02d/12/2026', 1 + i / 86400 % 28),
       'Corvane Virtual DVD-RW',
       printf('%d/4', 1 + i % 4),
       CASE WHEN i % 500 = 0 THEN 'Burn Completed with errors, 500 file(s) could not be written/verified'
            ELSE printf('Could Not Copy, FILE NOT FOUND - C:\Users\Owner\Documents\Projects\P%d\Drafts %d\report of the week %d.docx',
                        i % 300, i % 97, i) END,
       CASE WHEN i % 500 = 0 THEN printf('2026120%d%06d', i % 9 + 1, i % 1000000) END
FROM n;
COMMIT;
)");
    return script.replace(QStringLiteral("ROWS"), QString::number(rows));
}

// The table as sqlite3 reads it: its -ascii output, one record a row (0x1E
// after each), its cells between 0x1F.
struct PeerRows {
    QByteArray text;
    QVector<qsizetype> rowStarts; // and the end of the last one
    qint64 textBytes = 0;         // the cells' own bytes, without separators
    // The cells of a row.
    QList<QByteArrayView> cells(qsizetype row) const
    {
        QByteArrayView line(text.constData() + rowStarts[row], rowStarts[row + 1] - rowStarts[row] - 1);
        QList<QByteArrayView> out;
        qsizetype from = 0;
        for (qsizetype i = 0; i <= line.size(); ++i) {
            if (i == line.size() || line[i] == '\x1f') {
                out << line.sliced(from, i - from);
                from = i + 1;
            }
        }
        return out;
    }
};

bool readPeerRows(const QString& db, const QString& out, PeerRows* rows)
{
    const bench::ShellRun r = bench::shell(QStringLiteral("sqlite3 -ascii %1 'SELECT * FROM logs ORDER BY rowid' > %2")
                                               .arg(bench::quoted(db), bench::quoted(out)));
    if (!bench::check(r.ok(), QStringLiteral("sqlite3 could not read the table: %1").arg(QString::fromLocal8Bit(r.err))))
        return false;
    QFile f(out);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    rows->text = f.readAll();
    rows->rowStarts = {0};
    for (qsizetype i = 0; i < rows->text.size(); ++i) {
        if (rows->text[i] == '\x1e')
            rows->rowStarts << i + 1;
        else if (rows->text[i] != '\x1f')
            ++rows->textBytes;
    }
    QFile::remove(out);
    return true;
}

// The columns of `logs` each column of the window shows.
constexpr int kShown[] = {0, 1, 2, 3, 6, 5, 4, 7};

// Whether every line of the window is its row of the table, in order, and
// the first line is selected; the first difference is a failed check.
bool linesAreTheRows(const QAbstractItemView* list, const PeerRows& rows)
{
    const QAbstractItemModel* m = list->model();
    const qsizetype count = rows.rowStarts.size() - 1;
    if (!bench::check(m->rowCount() == count,
                      QStringLiteral("the window shows %1 lines of %2 rows").arg(m->rowCount()).arg(count)))
        return false;
    for (qsizetype r = 0; r < count; ++r) {
        const QList<QByteArrayView> cells = rows.cells(r);
        for (int c = 0; c < 8; ++c) {
            const QString shown = m->index(int(r), c).data().toString();
            const QString stored = QString::fromUtf8(cells.value(kShown[c]));
            if (shown != stored)
                return bench::check(false, QStringLiteral("line %1, column %2 shows \"%3\", the row holds \"%4\"")
                                               .arg(r + 1)
                                               .arg(c)
                                               .arg(shown, stored));
        }
    }
    return bench::check(count == 0 || list->selectionModel()->isRowSelected(0, QModelIndex()),
                        QStringLiteral("the first line is not selected"));
}

// A timer of the window thread: the longest time between two of its ticks
// since it was started.
class Gaps {
public:
    Gaps()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = qMax(m_longest, m_since.nsecsElapsed());
            m_since.restart();
        });
    }
    void start()
    {
        m_longest = 0;
        m_since.start();
        m_timer.start(5);
    }
    double stop()
    {
        m_timer.stop();
        return qMax(m_longest, m_since.nsecsElapsed()) / 1e9;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

// A second start asking the instance socket again and again from a thread
// of its own: the longest time it waited for an answer.
class SecondStarts {
public:
    explicit SecondStarts(const QString& socket)
        : m_socket(socket)
    {
    }
    void start()
    {
        m_stop = false;
        m_longest = 0;
        m_unanswered = 0;
        m_done = false;
        m_asker = std::thread([this] {
            while (!m_stop) {
                // A start now and then, as a user's.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                QElapsedTimer t;
                t.start();
                const bool answered = !platform::instances::ask(m_socket, QStringLiteral("WRITING"), 30000).isEmpty();
                m_longest = qMax<qint64>(m_longest, t.nsecsElapsed());
                if (!answered)
                    ++m_unanswered;
            }
            m_done = true;
        });
    }
    double stop()
    {
        m_stop = true;
        // Its last question is answered by the window thread: not a join
        // that would keep that thread from answering.
        bench::waitFor([this] { return m_done.load(); }, 3600 * 1000, 20);
        m_asker.join();
        return m_longest / 1e9;
    }
    int unanswered() const { return m_unanswered; }

private:
    QString m_socket;
    std::thread m_asker;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    std::atomic<qint64> m_longest{0};
    std::atomic<int> m_unanswered{0};
};

// The "Logs" item of the main window, chosen as a user does, until the
// event log's window is shown (or a box said why not): its seconds.
double openTheLog(QAction* item)
{
    QElapsedTimer t;
    t.start();
    item->trigger();
    const bool shown = bench::waitFor(
        [] {
            const Form* f = forms::get(QStringLiteral("Loggings"));
            return (f && f->isVisible() && !forms::isLoaded(QStringLiteral("Loadin"))) || ctx().BusyFlag == 0;
        },
        3600 * 1000, 20);
    const double seconds = t.nsecsElapsed() / 1e9;
    const Form* f = forms::get(QStringLiteral("Loggings"));
    if (!bench::check(shown && f && f->isVisible(), QStringLiteral("the event log's window was not shown")))
        return -1;
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    const bench::CommandLine line(
        argc, argv,
        "Opens the event log's window through the main window's \"Logs\" item on a log of many rows\n"
        "(offscreen), until its lines are shown, against sqlite3 reading the table, the two taking turns to\n"
        "go first. Prints the pairs' speed ratios (min / median / max), the longest time the window thread\n"
        "handled no event and a second start waited for its answer while the log loaded, and the memory of\n"
        "the shown table against the rows' own text; each round the lines are checked against sqlite3's\n"
        "reading of the table, row by row (exit status 1 when one differs).",
        {{"--rows N", bench::Value::Count, "rows of the event log (default 1000000)"},
         {"--rounds R", bench::Value::Count, "pairs of runs (default 3)"},
         {"--dir FOLDER", bench::Value::Text, "where the work folder goes (default the temporary folder)"}});
    const qint64 rowCount = qMax<qint64>(1, line.count("--rows", 1000000));
    const int rounds = int(qMax<qint64>(1, line.count("--rounds", 3)));
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString dir = line.text("--dir", QString());
    bench::needRoom(dir.isEmpty() ? QDir::tempPath() : dir, rowCount * 600, QStringLiteral("the event log"));
    const bench::TempFolder tmp(dir, QStringLiteral("eventlog_bench"));
    const QString program = tmp.filePath(QStringLiteral("program"));
    QDir().mkpath(program + QStringLiteral("/bin/logs"));
    const QString runtime = tmp.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    qputenv("XDG_DATA_HOME", tmp.filePath(QStringLiteral("xdg")).toUtf8());
    platform::setProgramFolder(program);
    platform::setSettingsFile(tmp.filePath(QStringLiteral("bench.ini")));
    platform::DriveMap::setOverride(QStringLiteral("C:=") + tmp.path() + QStringLiteral(":fixed"));

    // A first start makes the databases; the log is filled as another
    // program would, with nothing of ours holding it.
    ACCDATA::EnsureDatabases();
    ctx().DataFolder = platform::computeDataFolder();
    ACCDATA::CloseAll();
    const QString db = ACCDATA::logsFile();
    std::printf("writing %lld rows into %s ...\n", static_cast<long long>(rowCount), qPrintable(db));
    std::fflush(stdout);
    {
        const QString script = tmp.filePath(QStringLiteral("fill.sql"));
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly) || f.write(fillScript(rowCount).toUtf8()) < 0)
            qFatal("cannot write %s", qPrintable(script));
        f.close();
        const bench::ShellRun r = bench::shell(QStringLiteral("sqlite3 %1 < %2").arg(bench::quoted(db), bench::quoted(script)));
        if (!r.ok())
            qFatal("sqlite3 could not fill the log: %s", r.err.constData());
    }
    PeerRows rows;
    if (!readPeerRows(db, tmp.filePath(QStringLiteral("rows.txt")), &rows))
        return bench::finish();
    std::printf("%lld rows, %.1f MB of text (%.0f bytes a row), logs.mde %.1f MB\n",
                static_cast<long long>(rows.rowStarts.size() - 1), rows.textBytes / 1e6,
                double(rows.textBytes) / double(qMax<qsizetype>(1, rows.rowStarts.size() - 1)),
                QFileInfo(db).size() / 1e6);
    std::fflush(stdout);

    // The program as it runs: its windows, its main window hidden behind
    // its icon, its instance socket.
    registerCorvaneForms();
    forms::load(QStringLiteral("Menu"));
    platform::InstanceServer server;
    if (!server.listen())
        qFatal("the instance socket could not listen");
    Form* menu = forms::get(QStringLiteral("Menu"));
    QAction* logs = menu ? menu->findChild<QAction*>(QStringLiteral("logs")) : nullptr;
    if (!logs)
        qFatal("the main window has no \"Logs\" item");

    bench::Paired pairs(QStringLiteral("event log shown"), QStringLiteral("sqlite3 SELECT * FROM logs"));
    QVector<double> gaps, answers;
    double memoryRatio = -1;
    qint64 grownKb = 0;
    Gaps gap;
    SecondStarts asker(server.socketPath());
    for (int r = 0; r < rounds && !bench::failing(); ++r) {
        double g = 0, a = 0;
        pairs.run(
            r,
            [&] {
                ACCDATA::CloseAll();
                bench::waitFor([] { return false; }, 200, 20); // the program idle first
                const qint64 before = bench::residentKb("VmRSS:");
                asker.start();
                gap.start();
                const double s = openTheLog(logs);
                g = gap.stop();
                a = asker.stop();
                const qint64 after = bench::residentKb("VmRSS:");
                if (r == 0) {
                    grownKb = after - before;
                    memoryRatio = grownKb * 1024.0 / double(qMax<qint64>(1, rows.textBytes));
                }
                bench::check(asker.unanswered() == 0,
                             QStringLiteral("%1 questions of a second start went unanswered").arg(asker.unanswered()));
                const Form* f = forms::get(QStringLiteral("Loggings"));
                const auto* list = f ? f->findChild<QAbstractItemView*>(QStringLiteral("list1")) : nullptr;
                if (s > 0 && bench::check(list, QStringLiteral("the window has no list1")))
                    linesAreTheRows(list, rows);
                forms::unload(QStringLiteral("Loggings"));
                bench::waitFor([] { return !forms::isLoaded(QStringLiteral("Loggings")); }, 60000, 20);
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                ctx().BusyFlag = 0;
                return s;
            },
            [&] { return bench::timedShell(QStringLiteral("sqlite3 %1 'SELECT * FROM logs' > /dev/null").arg(bench::quoted(db))); });
        gaps << g;
        answers << a;
        std::printf("    longest gap between two events of the window thread %.3f s, longest wait of a second "
                    "start for its answer %.3f s\n",
                    g, a);
        std::fflush(stdout);
    }
    std::printf("\n%lld rows\n", static_cast<long long>(rows.rowStarts.size() - 1));
    pairs.print();
    bench::printSeries("longest gap between two events of the window thread", gaps);
    bench::printSeries("longest wait of a second start for its answer", answers);
    std::printf("memory of the shown table: %.1f MB resident above the size before, %.2f times the rows' %.1f MB "
                "of text\n",
                grownKb / 1024.0, memoryRatio, rows.textBytes / 1e6);
    forms::unloadAll();
    return bench::finish();
}
