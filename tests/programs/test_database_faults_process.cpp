// A database that is gone or refuses, met by the built corvane in a process
// of its own ("/full", as a timer starts it): each of the three databases
// missing, empty, garbage, read-only (run by an ordinary user, whom the
// file's mode binds) or locked by another process's write transaction, at a
// first start, at a later start after a completed set and with a set in
// progress. Nothing is made in place of a lost database, a failed read is
// named as such with its database, and no disc is written without the
// catalogue. And one locked mid-run, once the start has read the set's row:
// the run names the database and gives no advice that would throw the set
// away, and the set goes on once the lock is gone.
#include "ProgramProcess.h"

#include "base/ListFile.h"
#include "burner/VirtualDrives.h"
#include "platform/Paths.h"
#include "shell/ACCDATA.h"
#include "shell/Databases.h"
#include "shell/Form.h"
#include "shell/ShellHelpers.h"
#include "support/DiscImage.h"
#include "support/ReadOnlyDatabase.h"
#include "support/TornPage.h"

#include <QAction>
#include <QDirIterator>
#include <optional>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <sys/stat.h>

namespace {

const QString kDrive = QStringLiteral("Database Fault CD");
const QString kBurnt = QStringLiteral("/txt/Docs/a.txt");
const QString kFirstStartNoWriter = QStringLiteral(
    "Your default Writer has not been configured, please configure your device before using backup arguments");

enum class Fault { Missing, Empty, Garbage, ReadOnly, Locked };
enum class Stage { FirstStart, LaterStart, SetInProgress };

struct Cell {
    databases::Which db;
    Fault fault;
    Stage stage;
};

// What a cell ends with: the exit status, whether the disc in the tray was
// written, and the texts one line says, in the event log or (where the event
// log cannot take it) on standard error.
struct Outcome {
    int exit = 1;
    bool disc = false;
    bool onStandardError = false;
    QStringList line;
};

QString reasonOf(Fault f)
{
    switch (f) {
    case Fault::Missing: return QStringLiteral("is missing");
    case Fault::Empty: return QStringLiteral("no such table");
    case Fault::Garbage: return QStringLiteral("file is not a database");
    case Fault::ReadOnly: return QStringLiteral("attempt to write a readonly database");
    case Fault::Locked: return QStringLiteral("database is locked");
    }
    return QString();
}

Outcome expected(const Cell& c)
{
    const QString name = databases::fileName(c.db);
    Outcome o;
    if (c.stage == Stage::FirstStart) {
        if (c.fault == Fault::Missing) {
            // Nothing there: the first start makes all three, and without a
            // writer configured the run does not go on.
            o.line = {kFirstStartNoWriter};
            return o;
        }
        // Only this one there: the other two are missing, and nothing is
        // made in their place. The event log is either missing or the
        // database at fault.
        o.onStandardError = true;
        o.line = {QStringLiteral("are missing")};
        for (databases::Which w : {databases::Logs, databases::Files, databases::Data}) {
            if (w != c.db)
                o.line << databases::fileName(w);
        }
        return o;
    }
    if (c.fault == Fault::Missing) {
        o.onStandardError = c.db == databases::Logs;
        o.line = {name + QStringLiteral(" is missing")};
        return o;
    }
    if (c.db == databases::Logs) {
        // The run needs no event log to back up: its disc is written, every
        // row goes to standard error, and the run ends with 1.
        o.disc = true;
        o.onStandardError = true;
        o.line = {QStringLiteral("Burn Completed"), name, reasonOf(c.fault)};
        return o;
    }
    if (c.db == databases::Data && c.fault == Fault::ReadOnly) {
        // The settings are only read.
        o.exit = 0;
        o.disc = true;
        o.line = {QStringLiteral("Burn Completed")};
        return o;
    }
    o.line = {name, reasonOf(c.fault)};
    return o;
}

const char* label(databases::Which w)
{
    switch (w) {
    case databases::Logs: return "Logs";
    case databases::Files: return "Files";
    case databases::Data: return "Data";
    }
    return "";
}

const char* label(Fault f)
{
    switch (f) {
    case Fault::Missing: return "Missing";
    case Fault::Empty: return "Empty";
    case Fault::Garbage: return "Garbage";
    case Fault::ReadOnly: return "ReadOnly";
    case Fault::Locked: return "Locked";
    }
    return "";
}

const char* label(Stage s)
{
    switch (s) {
    case Stage::FirstStart: return "FirstStart";
    case Stage::LaterStart: return "LaterStart";
    case Stage::SetInProgress: return "SetInProgress";
    }
    return "";
}

void PrintTo(const Cell& c, std::ostream* os)
{
    *os << label(c.db) << ' ' << label(c.fault) << ' ' << label(c.stage);
}

class DatabaseFaults : public ProgramProcessTest {
protected:
    void TearDown() override
    {
        unlock();
        ProgramProcessTest::TearDown();
    }

    QString bin() const { return binDir(); }

    // A document to back up and the test's drive with a blank in its tray,
    // the configured writer; then the stage.
    void prepare(Stage stage)
    {
        makeFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'));
        configureVirtualWriter(kDrive, burner::MediumKind::CdRw);
        ASSERT_TRUE(burner::VirtualDrives::insertBlank(kDrive));
        ACCDATA::ClearLogs();
        switch (stage) {
        case Stage::FirstStart:
            ACCDATA::CloseAll();
            for (databases::Which w : {databases::Logs, databases::Files, databases::Data}) {
                QFile::remove(databases::path(w));
                ASSERT_FALSE(QFileInfo::exists(databases::path(w)));
            }
            break;
        case Stage::LaterStart:
            ASSERT_TRUE(ACCDATA::WriteStateRow(QStringLiteral("CDWRITE"), {{QStringLiteral("CDNUM"), 1},
                                                                          {QStringLiteral("CURRENTCD"), 0},
                                                                          {QStringLiteral("dateoflist"),
                                                                           QStringLiteral("02/01/2025")},
                                                                          {QStringLiteral("numcd"),
                                                                           QStringLiteral("0/1")}}));
            break;
        case Stage::SetInProgress:
            ASSERT_NO_FATAL_FAILURE(setInProgress());
            break;
        }
        ACCDATA::CloseAll();
    }

    // Disc 2 of 2 was written; disc 1, which holds the document, is left.
    void setInProgress()
    {
        const QString date = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
        for (const QString& list : kSetLists) {
            listfile::Writer out(bin() + QLatin1Char('/') + list);
            ASSERT_TRUE(out.write({listfile::text(QStringLiteral("a.txt")), listfile::text(QStringLiteral("3000")),
                                   listfile::text(QStringLiteral("C:\\Docs\\")), listfile::text(QStringLiteral("txt")),
                                   listfile::text(date)}));
            ASSERT_TRUE(out.commit());
        }
        ASSERT_TRUE(ACCDATA::WriteStateRow(QStringLiteral("CDWRITE"), {{QStringLiteral("CDNUM"), 2},
                                                                      {QStringLiteral("CURRENTCD"), 1},
                                                                      {QStringLiteral("dateoflist"), date},
                                                                      {QStringLiteral("numcd"), QStringLiteral("1/2")},
                                                                      {QStringLiteral("FAULT"), QStringLiteral("FALSE")}}));
    }

    // The database in its fault, as the user, another program or a failed
    // copy left it; its bytes then into *bytes. (Read before the lock: a
    // file closed in this process would let go of this process's lock.)
    void makeFault(databases::Which db, Fault fault, QByteArray* bytes)
    {
        ACCDATA::CloseAll();
        const QString file = databases::path(db);
        if (fault != Fault::Missing && !QFileInfo::exists(file)) {
            QString why;
            ASSERT_TRUE(databases::create(db, file, &why)) << why.toStdString();
        }
        switch (fault) {
        case Fault::Missing:
            QFile::remove(file);
            break;
        case Fault::Empty:
        case Fault::Garbage: {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            if (fault == Fault::Garbage)
                f.write(QByteArray("this is not a database, whatever its name says\n").repeated(100));
            break;
        }
        case Fault::ReadOnly:
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
            break;
        case Fault::Locked:
            break;
        }
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
            *bytes = f.readAll();
        f.close();
        if (fault == Fault::Locked) {
            ASSERT_NO_FATAL_FAILURE(lock(file));
        }
    }

    // Another process holds a write transaction on the file: this one, while
    // the program runs in its own.
    void lock(const QString& file, const char* begin = "BEGIN EXCLUSIVE")
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kHolder);
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QLatin1String(begin))) << q.lastError().text().toStdString();
        m_locked = true;
    }
    void unlock()
    {
        if (!m_locked)
            return;
        {
            QSqlDatabase db = QSqlDatabase::database(kHolder, false);
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
        QSqlDatabase::removeDatabase(kHolder);
        m_locked = false;
    }

    // The test's environment with the program's clock run fast: a busy
    // database is waited for kBusyWaitMs of that clock, some seconds here.
    QProcessEnvironment fastEnvironment() const
    {
        QProcessEnvironment env = programEnvironment();
        env.insert(QStringLiteral("CORVANE_CLOCK_SPEED"), QStringLiteral("0.1"));
        return env;
    }

    // corvane /full on that clock, held as it opens the disc in the tray
    // (its standard error kept for the test): false when it ended before.
    bool startHeldAtTheTray(QProcess& p, const QString& mark)
    {
        return startHeld(p,
                         withFaults(fastEnvironment(), {{"CVTEST_HOLD_OPEN", QStringLiteral("tray.iso")},
                                                        {"CVTEST_HOLD_MARK", mark}}),
                         mark, QStringLiteral("/full"), QProcess::SeparateChannels);
    }

    // The switch in a process of its own; its exit status, what it said on
    // its standard error into *err.
    int run(QString* err, const QProcessEnvironment& env = QProcessEnvironment())
    {
        QProcess p;
        p.setProcessEnvironment(env.isEmpty() ? fastEnvironment() : env);
        p.start(program(), {QStringLiteral("/full")});
        const int status = runToEnd(p, 180000);
        *err = QString::fromLocal8Bit(p.readAllStandardError());
        return status;
    }

    // The database files the bin folder holds.
    QStringList databasesThere() const
    {
        return QDir(bin()).entryList({QStringLiteral("*.mde")}, QDir::Files, QDir::Name);
    }

    // The texts of the event log, read as another program reads them (the
    // program's layer would make the databases where none is).
    QStringList eventTexts()
    {
        QStringList out;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
            db.setDatabaseName(databases::path(databases::Logs));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("SELECT Error FROM logs ORDER BY rowid"))) {
                    while (q.next())
                        out << q.value(0).toString();
                }
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("reader"));
        return out;
    }

    // The set's state row, read as another program reads it: "CURRENTCD/CDNUM".
    QString stateOfTheSet() { return stateOf(QStringLiteral("CDWRITE")); }

    static bool oneLineHoldsAll(const QStringList& lines, const QStringList& parts)
    {
        for (const QString& l : lines) {
            bool all = true;
            for (const QString& p : parts)
                all = all && l.contains(p);
            if (all)
                return true;
        }
        return false;
    }

    const QStringList kSetLists = {QStringLiteral("Fulllist.csv"), QStringLiteral("Fullbackuplist1.csv")};

    // A set of two discs, neither written: disc 2 (b.txt) is written first,
    // then disc 1 (a.txt).
    void twoDiscSet()
    {
        makeFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'));
        makeFile(QStringLiteral("Docs/b.txt"), QByteArray(2000, 'b'));
        configureVirtualWriter(kDrive, burner::MediumKind::CdRw);
        ASSERT_TRUE(burner::VirtualDrives::insertBlank(kDrive));
        ACCDATA::ClearLogs();
        const QString date = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
        const auto record = [&](const char* file, const char* size) {
            return QVector<listfile::Field>{listfile::text(QLatin1String(file)), listfile::text(QLatin1String(size)),
                                            listfile::text(QStringLiteral("C:\\Docs\\")),
                                            listfile::text(QStringLiteral("txt")), listfile::text(date)};
        };
        {
            listfile::Writer all(bin() + QStringLiteral("/Fulllist.csv"));
            ASSERT_TRUE(all.write(record("a.txt", "3000") << listfile::text(QStringLiteral("1"))));
            ASSERT_TRUE(all.write(record("b.txt", "2000") << listfile::text(QStringLiteral("2"))));
            ASSERT_TRUE(all.commit());
        }
        for (const auto& [disc, file, size] : {std::tuple{1, "a.txt", "3000"}, std::tuple{2, "b.txt", "2000"}}) {
            listfile::Writer out(bin() + QStringLiteral("/Fullbackuplist%1.csv").arg(disc));
            ASSERT_TRUE(out.write(record(file, size)));
            ASSERT_TRUE(out.commit());
        }
        ASSERT_TRUE(ACCDATA::WriteStateRow(QStringLiteral("CDWRITE"), {{QStringLiteral("CDNUM"), 2},
                                                                      {QStringLiteral("CURRENTCD"), 2},
                                                                      {QStringLiteral("dateoflist"), date},
                                                                      {QStringLiteral("numcd"), QStringLiteral("2/2")},
                                                                      {QStringLiteral("FAULT"), QStringLiteral("FALSE")}}));
        ACCDATA::CloseAll();
    }

    // ---- The interactive program, driven as a user at its windows ----

    // Starts corvane without a switch, its windows worked through the
    // script's steps (tests/e2e/restore/driver); what the driver saw goes
    // into report(), what the program says on standard error into p.
    void startInteractive(QProcess& p, const QString& steps, const QProcessEnvironment& base = QProcessEnvironment())
    {
        const QString script = tmpPath(QStringLiteral("script"));
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(steps.toUtf8());
        f.close();
        QFile::remove(report());
        QProcessEnvironment env = base.isEmpty() ? fastEnvironment() : base;
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(CORVANE_WINDOW_DRIVER));
        env.insert(QStringLiteral("CORVANE_DRIVER_SCRIPT"), script);
        env.insert(QStringLiteral("CORVANE_DRIVER_REPORT"), report());
        p.setProcessEnvironment(env);
        p.start(program(), QStringList());
        ASSERT_TRUE(p.waitForStarted(10000));
    }
    QString report() const { return tmpPath(QStringLiteral("report")); }
    QStringList reportLines() const
    {
        QFile f(report());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                           : QStringList();
    }
    // The program's end, the script done or not: its exit code (-1 when it
    // had to be ended).
    int interactiveEnd(QProcess& p, QString* err)
    {
        int status = -1;
        if (waitUntil([&] { return p.state() == QProcess::NotRunning; }, 180000)) {
            status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        } else {
            ADD_FAILURE() << "the program did not end; the driver saw:\n"
                          << reportLines().join(QLatin1Char('\n')).toStdString();
            p.kill();
            p.waitForFinished(30000);
        }
        *err += QString::fromLocal8Bit(p.readAllStandardError());
        return status;
    }
    // Waits until the program said on standard error that it waits for that
    // database (or ended); what it said so far goes on into *err.
    bool saidItWaitsFor(QProcess& p, const QString& name, QString* err)
    {
        const QString line = QStringLiteral("Waiting for ") + name;
        waitUntil(
            [&] {
                *err += QString::fromLocal8Bit(p.readAllStandardError());
                return err->contains(line) || p.state() == QProcess::NotRunning;
            },
            120000);
        return err->contains(line);
    }

    // What the databases keep of a user's settings and sets, read as another
    // program reads them, with the key file: "" for a database that cannot
    // be read.
    QString storedValues(databases::Which w)
    {
        QString out;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("values"));
            db.setDatabaseName(databases::path(w));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            const QStringList tables = w == databases::Data
                ? QStringList{QStringLiteral("userdata")}
                : w == databases::Files ? QStringList{QStringLiteral("CDWRITE"), QStringLiteral("CDWRITEINC"),
                                                      QStringLiteral("CDWRITELGE"), QStringLiteral("CDWRITEENC"),
                                                      QStringLiteral("drives"), QStringLiteral("SUFFIX")}
                                        : QStringList{};
            if (db.open()) {
                for (const QString& t : tables) {
                    QSqlQuery q(db);
                    if (!q.exec(QStringLiteral("SELECT * FROM ") + t + QStringLiteral(" ORDER BY rowid")))
                        return QString();
                    while (q.next()) {
                        out += t;
                        for (int i = 0; i < q.record().count(); ++i)
                            out += QLatin1Char('|') + q.value(i).toString();
                        out += QLatin1Char('\n');
                    }
                }
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("values"));
        return out;
    }
    QByteArray keyFile() const
    {
        QFile f(bin() + QStringLiteral("/KEY"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The set's state row as another program reads it, of any kind's table.
    QString stateOf(const QString& table)
    {
        QString out;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
            db.setDatabaseName(databases::path(databases::Files));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("SELECT CURRENTCD, CDNUM FROM ") + table) && q.next())
                    out = q.value(0).toString() + QLatin1Char('/') + q.value(1).toString();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("reader"));
        return out;
    }

private:
    const QString kHolder = QStringLiteral("another-program");
    bool m_locked = false;
};

class DatabaseFault : public DatabaseFaults, public ::testing::WithParamInterface<Cell> {};

} // namespace

TEST_P(DatabaseFault, TheRunEndsAsTheDatabaseAllows)
{
    const Cell& c = GetParam();
    // Root writes into any file: a read-only database binds an ordinary user.
    if (c.fault == Fault::ReadOnly && !continueAsUnprivileged())
        return;
    const Outcome want = expected(c);
    ASSERT_NO_FATAL_FAILURE(prepare(c.stage));
    QByteArray faultBytes;
    ASSERT_NO_FATAL_FAILURE(makeFault(c.db, c.fault, &faultBytes));
    const QStringList before = databasesThere();

    QString err;
    EXPECT_EQ(run(&err), want.exit) << err.toStdString();
    unlock();
    ::chmod(QFile::encodeName(databases::path(c.db)).constData(), 0600);

    // What it said, where it could.
    const QStringList lines = want.onStandardError ? err.split(QLatin1Char('\n')) : eventTexts();
    EXPECT_TRUE(oneLineHoldsAll(lines, want.line))
        << "wanted one line with: " << want.line.join(QStringLiteral(" + ")).toStdString() << "\n"
        << (want.onStandardError ? "standard error:\n" : "event log:\n")
        << lines.join(QLatin1Char('\n')).toStdString() << "\nstandard error:\n"
        << err.toStdString();

    // The disc, and only where the run may write one.
    const QStringList onDisc = discimage::paths(tray());
    if (want.disc)
        EXPECT_TRUE(onDisc.contains(kBurnt)) << onDisc.join(QLatin1Char(' ')).toStdString();
    else
        EXPECT_EQ(onDisc, QStringList{QStringLiteral("/")}) << err.toStdString();

    if (c.stage == Stage::FirstStart && c.fault == Fault::Missing) {
        // A first start makes all three.
        EXPECT_EQ(databasesThere(), (QStringList{QStringLiteral("data.mde"), QStringLiteral("files.mde"),
                                                 QStringLiteral("logs.mde")}));
        return;
    }
    // Nothing is made in place of a lost database, and the one at fault is
    // left as it was.
    EXPECT_EQ(databasesThere(), before);
    if (c.fault != Fault::Missing) {
        QFile f(databases::path(c.db));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll() == faultBytes) << "the database at fault was changed";
    }
    if (c.stage == Stage::SetInProgress) {
        // The set stays where it was, its lists with it, or its last disc
        // completed it (and its lists are tidied away, but its list of the
        // whole set, which the incremental sets built on it hold files
        // against).
        for (const QString& list : kSetLists)
            EXPECT_EQ(QFileInfo::exists(bin() + QLatin1Char('/') + list),
                      !want.disc || list == QLatin1String("Fulllist.csv"))
                << list.toStdString();
        if (c.db != databases::Files) {
            EXPECT_EQ(stateOfTheSet(), want.disc ? QStringLiteral("0/2") : QStringLiteral("1/2"));
        }
    }
}

namespace {

std::vector<Cell> everyCell()
{
    std::vector<Cell> out;
    for (databases::Which db : {databases::Logs, databases::Files, databases::Data}) {
        for (Fault f : {Fault::Missing, Fault::Empty, Fault::Garbage, Fault::ReadOnly, Fault::Locked}) {
            for (Stage s : {Stage::FirstStart, Stage::LaterStart, Stage::SetInProgress})
                out.push_back({db, f, s});
        }
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(, DatabaseFault, ::testing::ValuesIn(everyCell()),
                         [](const ::testing::TestParamInfo<Cell>& i) {
                             return std::string(label(i.param.db)) + label(i.param.fault) + label(i.param.stage);
                         });

} // namespace

// ---------------------------------------------------------------- mid-run

namespace {

struct MidRunCase {
    const char* label;
    bool garbled; // else locked
    const char* reason;
};

void PrintTo(const MidRunCase& c, std::ostream* os)
{
    *os << c.label;
}

class MidRun : public DatabaseFaults, public ::testing::WithParamInterface<MidRunCase> {};

} // namespace

// Disc 1 of a set waits. The start has read the set's row and found the
// disc in the tray when files.mde is locked by another program, or garbled:
// the run names the database and why, advises no reset, writes nothing and
// leaves the set as it was. Once the database is back, the next start
// writes the disc the set waited for.
TEST_P(MidRun, TheRunNamesTheDatabaseAndTheSetGoesOnOnceItIsBack)
{
    const MidRunCase& k = GetParam();
    ASSERT_NO_FATAL_FAILURE(prepare(Stage::SetInProgress));
    const QString files = databases::path(databases::Files);
    const QString copy = tmpPath(QStringLiteral("files.mde.copy"));
    ASSERT_TRUE(QFile::copy(files, copy));
    const QString mark = tmpPath(QStringLiteral("held"));
    QProcess p;
    ASSERT_TRUE(startHeldAtTheTray(p, mark)) << p.readAllStandardError().toStdString();
    // The start has read the set's row: the menu offers to continue it.
    EXPECT_TRUE(eventTexts().filter(QStringLiteral("could not be read")).isEmpty());
    if (k.garbled) {
        QFile f(files);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("garbled by a failed copy\n").repeated(200));
    } else {
        ASSERT_NO_FATAL_FAILURE(lock(files));
    }
    ASSERT_TRUE(QFile::remove(mark));
    EXPECT_EQ(exitCodeAtEnd(p, 180000), 1);
    unlock();
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());

    const QStringList texts = eventTexts();
    const QString all = texts.join(QLatin1Char('\n'));
    EXPECT_TRUE(oneLineHoldsAll(texts, {QStringLiteral("Error Burn Failed, the backup state CDWRITE could not be read"),
                                        QLatin1String(k.reason), QStringLiteral("files.mde")}))
        << all.toStdString() << "\n" << err.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("Reset"), Qt::CaseInsensitive)) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("does not exist"))) << all.toStdString();
    EXPECT_EQ(discimage::paths(tray()), QStringList{QStringLiteral("/")});
    for (const QString& list : kSetLists)
        EXPECT_TRUE(QFileInfo::exists(bin() + QLatin1Char('/') + list)) << list.toStdString();

    // The database back as it was (a copy put back, the lock gone): the set
    // goes on with its disc 1.
    if (k.garbled) {
        ASSERT_TRUE(QFile::remove(files));
        ASSERT_TRUE(QFile::copy(copy, files));
    }
    EXPECT_EQ(stateOfTheSet(), QStringLiteral("1/2"));
    QString again;
    EXPECT_EQ(run(&again), 0) << again.toStdString();
    EXPECT_EQ(stateOfTheSet(), QStringLiteral("0/2"));
    EXPECT_TRUE(discimage::paths(tray()).contains(kBurnt));
}

INSTANTIATE_TEST_SUITE_P(, MidRun,
                         ::testing::Values(MidRunCase{"Locked", false, "database is locked"},
                                           MidRunCase{"Garbled", true, "file is not a database"}),
                         [](const ::testing::TestParamInfo<MidRunCase>& i) { return std::string(i.param.label); });

// ---------------------------------------------------------------- resets

namespace {

struct ResetItem {
    const char* item;    // the menu's item
    const char* title;   // as the box names the reset
    databases::Which db; // where the reset is stored
};

const ResetItem kResets[] = {
    {"RALL", "All Backups", databases::Files},
    {"RFB", "Full Backup", databases::Files},
    {"RIB", "Incremental Backup", databases::Files},
    {"EBR", "Encrypted Backup", databases::Files},
    {"RLFB", "Large File Backup", databases::Files},
    {"RESETLOG", "Logs", databases::Logs},
};

const char* const kStateTables[] = {"CDWRITE", "CDWRITEINC", "CDWRITELGE", "CDWRITEENC"};

class Resets : public DatabaseFaults {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DatabaseFaults::SetUp());
        ctx().DataFolder = platform::computeDataFolder();
        ASSERT_NE(forms::load(QStringLiteral("Menu")), nullptr);
    }

    void put(const QString& rel)
    {
        const QString path = bin() + QLatin1Char('/') + rel;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(rel.toUtf8());
    }

    // A set of every kind in progress with its lists and work folders, a
    // burn's log and its row, and the busy marker.
    void everyKindInProgress()
    {
        for (const char* t : kStateTables) {
            ASSERT_TRUE(ACCDATA::WriteStateRow(QLatin1String(t), {{QStringLiteral("CDNUM"), 3},
                                                                  {QStringLiteral("CURRENTCD"), 2},
                                                                  {QStringLiteral("dateoflist"), QStringLiteral("01/02/2026")},
                                                                  {QStringLiteral("numcd"), QStringLiteral("2/3")}}));
        }
        for (const char* f : {"Fulllist.csv", "Fullbackuplist1.csv", "Fullbackuplist2.csv", "IncFulllist.csv",
                              "Incbackuplist1.csv", "LARGEFULLLIST.csv", "LARGEFILEBACKUP.csv", "EFulllist.csv",
                              "Ebackuplist1.csv", "errorlist1.csv", "largefiles/big.mkv.001",
                              "ENCODE/C/Docs/a.doc.dec", "logs/20260102101010.csv"})
            ASSERT_NO_FATAL_FAILURE(put(QLatin1String(f)));
        ASSERT_TRUE(busymarker::write());
        ctx().LastMessage = QStringLiteral("Burn Completed, verify data on disk to ensure data quality");
        ctx().BurnLogName = QStringLiteral("20260102101010");
        ACCDATA::WriteLogEvent();
        ctx().BurnLogName.clear();
    }

    // The set as a user would find it: every file under bin but the
    // databases, the state rows, the event log and the busy marker.
    QStringList theSet()
    {
        QStringList out;
        QDirIterator it(bin(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            if (!f.contains(QLatin1String(".mde")))
                out << f.mid(bin().size());
        }
        out.sort();
        for (const char* t : kStateTables) {
            const ACCDATA::StateRow r = ACCDATA::ReadStateRow(QLatin1String(t));
            out << QStringLiteral("%1 %2/%3 %4").arg(QLatin1String(t)).arg(r.CURRENTCD).arg(r.CDNUM).arg(r.dateoflist);
        }
        out << eventTexts();
        out << QStringLiteral("marker %1").arg(busymarker::isSet());
        return out;
    }

    QAction* item(const char* name)
    {
        Form* menu = forms::get(QStringLiteral("Menu"));
        return menu ? menu->findChild<QAction*>(QLatin1String(name)) : nullptr;
    }
};

} // namespace

// Every reset of the menu against a database that refuses to store it
// (read-only, or another program holding a write transaction): one box says
// which reset and why, and the set is as it was, its lists, work folders,
// logs and busy marker with it.
TEST_F(Resets, AResetTheDatabaseRefusesSaysSoAndChangesNothing)
{
    for (const ResetItem& r : kResets) {
        for (bool locked : {false, true}) {
            SCOPED_TRACE(std::string(r.item) + (locked ? " locked" : " read-only"));
            ASSERT_NO_FATAL_FAILURE(everyKindInProgress());
            QMetaObject::invokeMethod(forms::get(QStringLiteral("Menu")), "REFRES");
            const QStringList before = theSet();
            boxes.clear();
            QAction* a = item(r.item);
            ASSERT_NE(a, nullptr);
            ASSERT_TRUE(a->isEnabled());
            {
                std::optional<ReadOnlyDatabase> readOnly;
                if (locked)
                    ASSERT_NO_FATAL_FAILURE(lock(databases::path(r.db), "BEGIN IMMEDIATE"));
                else
                    readOnly.emplace(r.db == databases::Logs ? ACCDATA::OpenLogsDatabase : ACCDATA::OpenFilesDatabase);
                a->trigger();
                unlock();
            }
            ASSERT_EQ(boxes.shown.size(), 1) << boxes.texts().join(QLatin1Char('|')).toStdString();
            const QString text = boxes.shown[0].text;
            EXPECT_EQ(boxes.shown[0].icon, platform::MsgIcon::Critical);
            EXPECT_TRUE(text.startsWith(QStringLiteral("The reset of %1 could not be stored, nothing was changed - ")
                                            .arg(QLatin1String(r.title))))
                << text.toStdString();
            EXPECT_TRUE(text.contains(locked ? QStringLiteral("database is locked")
                                             : QStringLiteral("attempt to write a readonly database")))
                << text.toStdString();
            EXPECT_TRUE(text.contains(databases::fileName(r.db))) << text.toStdString();
            EXPECT_EQ(theSet(), before);
            EXPECT_EQ(ctx().BusyFlag, 0);
            for (const char* w : {"tidying", "Loadin"})
                EXPECT_FALSE(forms::isLoaded(QLatin1String(w))) << w;
        }
    }
}

// A stored reset whose files cannot all be deleted (run by an ordinary user,
// whom a folder's mode binds) names what is left; what could go is gone.
TEST_F(Resets, WhatAStoredResetCouldNotDeleteIsNamed)
{
    if (!continueAsUnprivileged())
        return;
    const struct {
        const char* item;
        const char* title;
        const char* keptFolder; // made unwritable, its file cannot go
        const char* named;      // what the box names
        const char* gone;       // a file of the reset that went
    } cases[] = {
        {"EBR", "Encrypted Backup", "ENCODE/C/Docs", "ENCODE", "Ebackuplist1.csv"},
        {"RESETLOG", "Logs", "logs", "logs/20260102101010.csv", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        ASSERT_NO_FATAL_FAILURE(everyKindInProgress());
        QMetaObject::invokeMethod(forms::get(QStringLiteral("Menu")), "REFRES");
        const QString kept = bin() + QLatin1Char('/') + QLatin1String(c.keptFolder);
        ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0555), 0);
        boxes.clear();
        QAction* a = item(c.item);
        ASSERT_NE(a, nullptr);
        a->trigger();
        ::chmod(QFile::encodeName(kept).constData(), 0755);
        ASSERT_EQ(boxes.shown.size(), 1) << boxes.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(boxes.shown[0].text, QStringLiteral("The reset of %1 is stored, but these could not be deleted:\n%2")
                                           .arg(QLatin1String(c.title),
                                                QDir::toNativeSeparators(bin() + QLatin1Char('/') + QLatin1String(c.named))));
        if (c.gone) {
            EXPECT_FALSE(QFileInfo::exists(bin() + QLatin1Char('/') + QLatin1String(c.gone)));
        }
        if (qstrcmp(c.item, "RESETLOG") == 0)
            EXPECT_TRUE(eventTexts().isEmpty());
        else
            EXPECT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITEENC")).CDNUM, 0);
        EXPECT_EQ(ctx().BusyFlag, 0);
    }
}

// ---------------------------------------------------------------- an interactive start

namespace {

enum class Hold { LockedAFewSeconds, LockedLong, Garbled };

struct StartCell {
    databases::Which db;
    Hold hold;
};

const char* label(Hold h)
{
    switch (h) {
    case Hold::LockedAFewSeconds: return "LockedAFewSeconds";
    case Hold::LockedLong: return "LockedLong";
    case Hold::Garbled: return "Garbled";
    }
    return "";
}

void PrintTo(const StartCell& c, std::ostream* os)
{
    *os << label(c.db) << ' ' << label(c.hold);
}

class InteractiveStart : public DatabaseFaults, public ::testing::WithParamInterface<StartCell> {
protected:
    // A user who has set Corvane up: the licence accepted, the writer
    // configured with write speed 7, a private key, the drives and the
    // catalogue as a first start made them, a set of two discs in progress.
    void setUpUser()
    {
        ASSERT_NO_FATAL_FAILURE(prepare(Stage::SetInProgress));
        ctx().WriteSpeedFactor = 7;
        ASSERT_TRUE(ACCDATA::SaveWriteSpeed());
        ASSERT_NO_FATAL_FAILURE(savePrivateKey(QStringLiteral("a private password"), 1000));
        ACCDATA::CloseAll();
    }
};

} // namespace

// A user starts Corvane from the desktop while another program holds one of
// its databases for a few seconds or long, or has left it garbled. A busy
// database is waited for (the program says which); one that still refuses
// is named with its reason in a box, and the start ends (the event log: the
// program goes on without it). Never is the licence asked again, nor is
// anything stored over what the user set: the settings, the key, the sets.
TEST_P(InteractiveStart, NoLicenceAgainAndTheStoredValuesStay)
{
    const StartCell& c = GetParam();
    const QString name = databases::fileName(c.db);
    ASSERT_NO_FATAL_FAILURE(setUpUser());
    const QString data = storedValues(databases::Data);
    const QString files = storedValues(databases::Files);
    const QByteArray key = keyFile();
    ASSERT_TRUE(data.contains(QStringLiteral("|7|"))) << data.toStdString();
    ASSERT_FALSE(key.isEmpty());
    QByteArray garbled;
    if (c.hold == Hold::Garbled) {
        ASSERT_NO_FATAL_FAILURE(makeFault(c.db, Fault::Garbage, &garbled));
    } else {
        ASSERT_NO_FATAL_FAILURE(lock(databases::path(c.db)));
    }

    // The start goes on to the menu (and ends there), or a box names the
    // database and the start ends.
    const bool startGoesOn = c.hold == Hold::LockedAFewSeconds || c.db == databases::Logs;
    const bool box = c.hold != Hold::LockedAFewSeconds;
    QString steps;
    if (box)
        steps += QStringLiteral("box OK\n");
    if (startGoesOn)
        steps += QStringLiteral("wait MenuButton\nend\ntrigger EX\n");
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(startInteractive(p, steps));
    QString err;
    if (c.hold != Hold::Garbled) {
        EXPECT_TRUE(saidItWaitsFor(p, name, &err)) << err.toStdString();
        if (c.hold == Hold::LockedAFewSeconds)
            unlock();
    }
    const int status = interactiveEnd(p, &err);
    unlock();
    const QStringList seen = reportLines();
    const QString said = seen.join(QLatin1Char('\n'));
    // The script done: the menu reached, or the box answered (the start
    // ends with it).
    EXPECT_TRUE(seen.contains(startGoesOn ? QStringLiteral("end") : QStringLiteral("done box OK")))
        << said.toStdString() << "\n" << err.toStdString();
    EXPECT_TRUE(seen.filter(QStringLiteral("unexpected")).isEmpty()) << said.toStdString();
    EXPECT_EQ(status, startGoesOn ? 0 : 1) << said.toStdString() << "\n" << err.toStdString();
    if (box) {
        const QStringList boxes = seen.filter(QStringLiteral("box="));
        ASSERT_EQ(boxes.size(), 1) << said.toStdString();
        EXPECT_TRUE(boxes[0].contains(name)) << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains(c.hold == Hold::Garbled ? QStringLiteral("file is not a database")
                                                              : QStringLiteral("database is locked")))
            << boxes[0].toStdString();
    }

    // What the user set is as it was.
    if (c.hold == Hold::Garbled) {
        QFile f(databases::path(c.db));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll() == garbled) << "the garbled database was changed";
    }
    if (c.hold != Hold::Garbled || c.db != databases::Data) {
        EXPECT_EQ(storedValues(databases::Data), data);
    }
    if (c.hold != Hold::Garbled || c.db != databases::Files) {
        EXPECT_EQ(storedValues(databases::Files), files);
    }
    EXPECT_EQ(keyFile(), key);
    for (const QString& t : eventTexts())
        EXPECT_FALSE(t.contains(QStringLiteral("License"), Qt::CaseInsensitive)) << t.toStdString();
    EXPECT_EQ(databasesThere(), (QStringList{QStringLiteral("data.mde"), QStringLiteral("files.mde"),
                                             QStringLiteral("logs.mde")}));
}

namespace {

std::vector<StartCell> everyStartCell()
{
    std::vector<StartCell> out;
    for (databases::Which db : {databases::Logs, databases::Files, databases::Data}) {
        for (Hold h : {Hold::LockedAFewSeconds, Hold::LockedLong, Hold::Garbled})
            out.push_back({db, h});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(, InteractiveStart, ::testing::ValuesIn(everyStartCell()),
                         [](const ::testing::TestParamInfo<StartCell>& i) {
                             return std::string(label(i.param.db)) + label(i.param.hold);
                         });

} // namespace

// ---------------------------------------------------------------- all three gone mid-run

// All three databases removed while a scheduled run goes on (it has read the
// set's row and found the disc): the run makes none of them again, names
// what is missing on standard error (the event log is gone too), writes no
// disc and ends with 1.
TEST_F(DatabaseFaults, AllThreeRemovedMidRunAreNotMadeAgainByAScheduledRun)
{
    ASSERT_NO_FATAL_FAILURE(prepare(Stage::SetInProgress));
    const QString mark = tmpPath(QStringLiteral("held"));
    QProcess p;
    ASSERT_TRUE(startHeldAtTheTray(p, mark)) << p.readAllStandardError().toStdString();
    for (databases::Which w : {databases::Logs, databases::Files, databases::Data})
        ASSERT_TRUE(QFile::remove(databases::path(w)));
    ASSERT_TRUE(QFile::remove(mark));
    EXPECT_EQ(exitCodeAtEnd(p, 180000), 1);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());

    EXPECT_EQ(databasesThere(), QStringList());
    EXPECT_TRUE(oneLineHoldsAll(err.split(QLatin1Char('\n')), {QStringLiteral("files.mde is missing")}))
        << err.toStdString();
    EXPECT_EQ(discimage::paths(tray()), QStringList{QStringLiteral("/")});
    for (const QString& list : kSetLists)
        EXPECT_TRUE(QFileInfo::exists(bin() + QLatin1Char('/') + list)) << list.toStdString();
}

// The same while the interactive program runs, and the user resets the
// full backup: the reset says the database is missing and that nothing was
// changed, and none is made again.
TEST_F(DatabaseFaults, AllThreeRemovedMidRunAreNotMadeAgainByTheInteractiveProgram)
{
    ASSERT_NO_FATAL_FAILURE(prepare(Stage::SetInProgress));
    const QString mark = tmpPath(QStringLiteral("removed"));
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(startInteractive(
        p, QStringLiteral("wait MenuButton\nwaitfile %1\ntrigger RFB\nbox OK\nend\ntrigger EX\n").arg(mark)));
    ASSERT_TRUE(waitUntil(
        [&] {
            return reportLines().contains(QStringLiteral("done wait MenuButton")) || p.state() == QProcess::NotRunning;
        },
        120000));
    ASSERT_EQ(p.state(), QProcess::Running) << reportLines().join(QLatin1Char('\n')).toStdString();
    for (databases::Which w : {databases::Logs, databases::Files, databases::Data})
        ASSERT_TRUE(QFile::remove(databases::path(w)));
    {
        QFile f(mark);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QString err;
    interactiveEnd(p, &err);
    const QStringList seen = reportLines();
    const QStringList said = seen.filter(QStringLiteral("box="));
    ASSERT_EQ(said.size(), 1) << seen.join(QLatin1Char('\n')).toStdString() << "\n" << err.toStdString();
    EXPECT_TRUE(said[0].startsWith(QStringLiteral("box=The reset of Full Backup could not be stored, nothing was "
                                                  "changed - ")))
        << said[0].toStdString();
    EXPECT_TRUE(said[0].contains(QStringLiteral("files.mde is missing"))) << said[0].toStdString();
    EXPECT_EQ(databasesThere(), QStringList());
    for (const QString& list : kSetLists)
        EXPECT_TRUE(QFileInfo::exists(bin() + QLatin1Char('/') + list)) << list.toStdString();
}

// ---------------------------------------------------------------- a verified disc is counted

namespace {

struct CountCase {
    const char* label;
    const char* holdOpen;   // the open the run is held at when the lock is taken
    bool onceWritten;       // only an open once the disc is written
    bool readOnly;          // only an open for reading
};

void PrintTo(const CountCase& c, std::ostream* os)
{
    *os << c.label;
}

class CountDown : public DatabaseFaults, public ::testing::WithParamInterface<CountCase> {};

} // namespace

// Another program takes files.mde, and holds it, once the run has written
// the set's state row (before the burn), or once the disc is written (before
// its count-down). The disc is burnt and verified: the run keeps its count
// and says so (never "Burn Failed" of a verified disc), and the next start
// stores it first and burns the set's other disc, not the same one again.
TEST_P(CountDown, AVerifiedDiscIsCountedAndNeverBurntTwice)
{
    const CountCase& k = GetParam();
    ASSERT_NO_FATAL_FAILURE(twoDiscSet());
    const QString mark = tmpPath(QStringLiteral("held"));
    QList<QPair<const char*, QString>> faults{{"CVTEST_HOLD_OPEN", QLatin1String(k.holdOpen)},
                                              {"CVTEST_HOLD_MARK", mark}};
    if (k.onceWritten)
        faults.append({"CVTEST_HOLD_ONCE_WRITTEN", tray()});
    if (k.readOnly)
        faults.append({"CVTEST_HOLD_READ_ONLY", QStringLiteral("1")});
    QProcess p;
    ASSERT_TRUE(startHeld(p, withFaults(fastEnvironment(), faults), mark, QStringLiteral("/full"),
                          QProcess::SeparateChannels))
        << p.readAllStandardError().toStdString();
    ASSERT_NO_FATAL_FAILURE(lock(databases::path(databases::Files)));
    ASSERT_TRUE(QFile::remove(mark));
    EXPECT_EQ(exitCodeAtEnd(p, 180000), 1);
    unlock();
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());

    // Disc 2 is written and verified, and the run says it kept its count.
    const QStringList texts = eventTexts();
    const QString all = texts.join(QLatin1Char('\n'));
    EXPECT_TRUE(texts.contains(QStringLiteral("Burn Completed, verify data on disk to ensure data quality")))
        << all.toStdString() << "\n" << err.toStdString();
    EXPECT_TRUE(oneLineHoldsAll(texts, {QStringLiteral("kept"), QStringLiteral("database is locked"),
                                        QStringLiteral("files.mde")}))
        << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("Burn Failed"))) << all.toStdString();
    EXPECT_TRUE(discimage::paths(tray()).contains(QStringLiteral("/txt/Docs/b.txt")));
    EXPECT_EQ(stateOfTheSet(), QStringLiteral("2/2"));

    // Disc 2 taken out, a blank in: the next start writes disc 1 and
    // completes the set.
    const QString folder = tmpPath(QStringLiteral("drive"));
    ASSERT_TRUE(QFile::rename(tray(), folder + QStringLiteral("/disc2.iso")));
    QFile::remove(tray() + QStringLiteral(".medium"));
    ASSERT_TRUE(burner::VirtualDrives::insertBlank(kDrive));
    ACCDATA::CloseAll();
    QString again;
    EXPECT_EQ(run(&again), 0) << again.toStdString();
    const QStringList second = discimage::paths(tray());
    EXPECT_TRUE(second.contains(QStringLiteral("/txt/Docs/a.txt"))) << second.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(second.contains(QStringLiteral("/txt/Docs/b.txt"))) << second.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(stateOfTheSet(), QStringLiteral("0/2"));
}

INSTANTIATE_TEST_SUITE_P(
    , CountDown,
    ::testing::Values(CountCase{"LockedBeforeTheBurn", "Fullbackuplist2.csv", false, true},
                      CountCase{"LockedBeforeTheCountDown", "tray.iso", true, false}),
    [](const ::testing::TestParamInfo<CountCase>& i) { return std::string(i.param.label); });

// ---------------------------------------------------------------- detection

namespace {

struct DetectionCase {
    const char* label;
    bool discOfTheSet; // disc 2 of the set in the tray, else a blank for a new set
};

void PrintTo(const DetectionCase& c, std::ostream* os)
{
    *os << c.label;
}

class Detection : public DatabaseFaults, public ::testing::WithParamInterface<DetectionCase> {};

} // namespace

// files.mde is taken by another program while the run detects the disc in
// the tray, and held: the run names the read that failed and its database,
// and never says there was nothing to back up. A disc of the set in the tray
// (its label says so, but the set's row cannot say whether the set still
// needs it) is never erased on a guess.
TEST_P(Detection, ALockWhileTheDiscIsDetectedIsNamed)
{
    const DetectionCase& k = GetParam();
    QStringList before = {QStringLiteral("/")};
    if (k.discOfTheSet) {
        ASSERT_NO_FATAL_FAILURE(twoDiscSet());
        QString first;
        ASSERT_EQ(run(&first), 0) << first.toStdString();
        ASSERT_EQ(stateOfTheSet(), QStringLiteral("1/2"));
        before = discimage::paths(tray());
        ASSERT_TRUE(before.contains(QStringLiteral("/txt/Docs/b.txt")));
        ACCDATA::ClearLogs();
        ACCDATA::CloseAll();
    } else {
        ASSERT_NO_FATAL_FAILURE(prepare(Stage::LaterStart));
    }
    const QString mark = tmpPath(QStringLiteral("held"));
    QProcess p;
    ASSERT_TRUE(startHeldAtTheTray(p, mark)) << p.readAllStandardError().toStdString();
    ASSERT_NO_FATAL_FAILURE(lock(databases::path(databases::Files)));
    ASSERT_TRUE(QFile::remove(mark));
    EXPECT_EQ(exitCodeAtEnd(p, 180000), 1);
    unlock();
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());

    const QStringList texts = eventTexts();
    const QString all = texts.join(QLatin1Char('\n'));
    EXPECT_TRUE(oneLineHoldsAll(texts, {QStringLiteral("could not be read"), QStringLiteral("database is locked"),
                                        QStringLiteral("files.mde")}))
        << all.toStdString() << "\n" << err.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("Nothing to Backup"))) << all.toStdString();
    EXPECT_EQ(discimage::paths(tray()), before);
    if (k.discOfTheSet) {
        EXPECT_EQ(stateOfTheSet(), QStringLiteral("1/2"));
    }
}

INSTANTIATE_TEST_SUITE_P(, Detection,
                         ::testing::Values(DetectionCase{"ABlankForANewSet", false},
                                           DetectionCase{"ADiscOfTheSet", true}),
                         [](const ::testing::TestParamInfo<DetectionCase>& i) { return std::string(i.param.label); });

// ---------------------------------------------------------------- the event log's window

namespace {

class EventLogWindow : public DatabaseFaults, public ::testing::WithParamInterface<Hold> {};

} // namespace

// The event log becomes unreadable after the start (garbled by a failed
// copy, or held by another program): its window says so, naming logs.mde and
// why, instead of showing an empty list.
TEST_P(EventLogWindow, AnUnreadableEventLogIsSaidNotShownEmpty)
{
    const Hold hold = GetParam();
    ASSERT_NO_FATAL_FAILURE(prepare(Stage::LaterStart));
    ctx().LastMessage = QStringLiteral("Drive Error E: is not Available");
    ACCDATA::WriteLogEvent();
    ACCDATA::CloseAll();
    const QString mark = tmpPath(QStringLiteral("taken"));
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(startInteractive(
        p, QStringLiteral("wait MenuButton\nwaitfile %1\ntrigger logs\nbox OK\nend\ntrigger EX\n").arg(mark)));
    ASSERT_TRUE(waitUntil(
        [&] {
            return reportLines().contains(QStringLiteral("done wait MenuButton")) || p.state() == QProcess::NotRunning;
        },
        120000));
    ASSERT_EQ(p.state(), QProcess::Running) << reportLines().join(QLatin1Char('\n')).toStdString();
    const QString logs = databases::path(databases::Logs);
    if (hold == Hold::Garbled) {
        QFile f(logs);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("garbled by a failed copy\n").repeated(200));
    } else {
        ASSERT_NO_FATAL_FAILURE(lock(logs));
    }
    {
        QFile f(mark);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QString err;
    interactiveEnd(p, &err);
    unlock();
    const QStringList seen = reportLines();
    const QStringList said = seen.filter(QStringLiteral("box="));
    ASSERT_EQ(said.size(), 1) << seen.join(QLatin1Char('\n')).toStdString() << "\n" << err.toStdString();
    EXPECT_TRUE(said[0].startsWith(QStringLiteral("box=The event log could not be read - "))) << said[0].toStdString();
    EXPECT_TRUE(said[0].contains(QStringLiteral("logs.mde"))) << said[0].toStdString();
    EXPECT_TRUE(said[0].contains(hold == Hold::Garbled ? QStringLiteral("file is not a database")
                                                       : QStringLiteral("database is locked")))
        << said[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(, EventLogWindow, ::testing::Values(Hold::LockedLong, Hold::Garbled),
                         [](const ::testing::TestParamInfo<Hold>& i) { return std::string(label(i.param)); });

// ---------------------------------------------------------------- windows under a held database

namespace {

// Something the test does once the program has come to a point: when `when`
// holds, `act` runs (once).
struct Mark {
    std::function<bool()> when;
    std::function<void()> act;
};

class HeldAtTheWindows : public DatabaseFaults {
protected:
    // Works the interactive program through the script, its clock fast,
    // while the test does at each mark what another program or the user
    // away from the screen does; the program ends with the script's
    // "trigger EX" (or by a step it could not do). The lines the driver
    // reported, what the program said on standard error into *err.
    QStringList worked(const QString& steps, const QVector<Mark>& marks, QString* err)
    {
        QProcess p;
        startInteractive(p, steps);
        if (p.state() != QProcess::Running) {
            ADD_FAILURE() << "the program did not start";
            return {};
        }
        int next = 0;
        waitUntil(
            [&] {
                while (next < marks.size() && marks[next].when()) {
                    marks[next].act();
                    ++next;
                }
                return p.state() == QProcess::NotRunning;
            },
            240000);
        interactiveEnd(p, err);
        unlock();
        EXPECT_EQ(next, marks.size()) << "the program ended before the test's marks:\n"
                                      << reportLines().join(QLatin1Char('\n')).toStdString();
        return reportLines();
    }
    // The driver has reported that line.
    std::function<bool()> reported(const QString& line) const
    {
        return [this, line] { return reportLines().contains(line); };
    }
    // The mark file the script waits for ("waitfile"), made.
    static void make(const QString& path)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    }
    // At that point another program takes the database and holds it, and
    // the script is told by its mark.
    Mark takeAt(std::function<bool()> when, const QString& file, const QString& mark)
    {
        return {std::move(when), [this, file, mark] {
                    lock(file);
                    make(mark);
                }};
    }
    // At that point it lets go.
    Mark releaseAt(std::function<bool()> when, const QString& mark)
    {
        return {std::move(when), [this, mark] {
                    unlock();
                    make(mark);
                }};
    }
    // The drives row as another program reads it.
    QStringList storedDrives()
    {
        const QStringList row = ACCDATA::ReadSearchDrives();
        ACCDATA::CloseAll();
        return row;
    }
};

} // namespace

// The drives to search are C: and E:, and E: is not mounted now. Another
// program holds files.mde while the user opens the drives window: the
// window says that it could not read the drives to search, and why, and
// offers nothing to save. Once the database is free again the window shows
// both drives, and a Save without a change keeps E:.
TEST_F(HeldAtTheWindows, TheDrivesWindowSaysItCouldNotReadAndTheSavedDriveStays)
{
    const QStringList row{QStringLiteral("C:"),   QStringLiteral("E:"),   QStringLiteral("NONE"),
                          QStringLiteral("NONE"), QStringLiteral("NONE"), QStringLiteral("NONE"),
                          QStringLiteral("NONE"), QStringLiteral("NONE"), QStringLiteral("NONE"),
                          QStringLiteral("NONE"), QStringLiteral("NONE"), QStringLiteral("NONE")};
    configureVirtualWriter(kDrive, burner::MediumKind::CdRw);
    ASSERT_TRUE(ACCDATA::SaveSearchDrives(row));
    ACCDATA::ClearLogs();
    ACCDATA::CloseAll();
    const QString held = tmpPath(QStringLiteral("held"));
    const QString free = tmpPath(QStringLiteral("free"));
    const QString files = databases::path(databases::Files);
    QString err;
    const QStringList seen = worked(QStringLiteral("wait MenuButton\nwaitfile %1\ntrigger CDTS\nbox OK\n"
                                                   "waitfile %2\ntrigger CDTS\nwait CONFIGDRIVE.Command2\n"
                                                   "text CONFIGDRIVE.Label4\ntext CONFIGDRIVE.Label5\n"
                                                   "click CONFIGDRIVE.Command2\nend\ntrigger EX\n")
                                        .arg(held, free),
                                    {takeAt(reported(QStringLiteral("done wait MenuButton")), files, held),
                                     releaseAt(reported(QStringLiteral("done box OK")), free)},
                                    &err);
    const QString said = seen.join(QLatin1Char('\n'));
    const QStringList boxes = seen.filter(QStringLiteral("box="));
    ASSERT_EQ(boxes.size(), 1) << said.toStdString() << "\n" << err.toStdString();
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("box=The drives to search could not be read - ")))
        << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("database is locked"))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("files.mde"))) << boxes[0].toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("CONFIGDRIVE.Label4=C:"))) << said.toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("CONFIGDRIVE.Label5=E:"))) << said.toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("end"))) << said.toStdString();
    // Stored once, by the Save of the window that read them.
    EXPECT_EQ(storedDrives(), row);
    EXPECT_EQ(eventTexts().filter(QStringLiteral("Disks Reconfigured for Backup Search")).size(), 1)
        << eventTexts().join(QLatin1Char('\n')).toStdString();
}

// A set of two discs is continued; another program holds files.mde when
// the user presses Continue in the next-disc dialog, and still while the
// run ends and the menu is brought up to date. Once it lets go, the menu
// offers to continue the set again, in the same session.
TEST_F(HeldAtTheWindows, AfterARefusedNextDiscTheMenuOffersTheSetAgain)
{
    ASSERT_NO_FATAL_FAILURE(twoDiscSet());
    const QString held = tmpPath(QStringLiteral("held"));
    const QString free = tmpPath(QStringLiteral("free"));
    const QString files = databases::path(databases::Files);
    // The refresh at the end of the refused run has looked at the drives
    // to search, its last read, while the database was still held.
    const auto refreshedWhileHeld = [this] {
        return !eventTexts().filter(QStringLiteral("Drive Error, the drives to search could not be read")).isEmpty();
    };
    QString err;
    const QStringList seen = worked(
        QStringLiteral("trigger CFB\nclick Tbackup.Command2\nwait InsertNextDisk.Command1\nwaitfile %1\n"
                       "click InsertNextDisk.Command1\nwaitfile %2\nclick MenuButton\ntrigger CFB\n"
                       "wait Tbackup.Command2\nend\ntrigger EX\n")
            .arg(held, free),
        {takeAt(reported(QStringLiteral("done wait InsertNextDisk.Command1")), files, held),
         releaseAt(refreshedWhileHeld, free)},
        &err);
    const QString said = seen.join(QLatin1Char('\n'));
    const QStringList texts = eventTexts();
    EXPECT_TRUE(oneLineHoldsAll(texts, {QStringLiteral("Error Burn Failed, the backup state CDWRITE could not be read"),
                                        QStringLiteral("database is locked"), QStringLiteral("files.mde")}))
        << texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("done wait Tbackup.Command2")))
        << said.toStdString() << "\n" << err.toStdString();
    // Nothing was burnt, and the set waits as it did.
    EXPECT_EQ(discimage::paths(tray()), QStringList{QStringLiteral("/")});
    EXPECT_EQ(stateOfTheSet(), QStringLiteral("2/2"));
}

// The Device Writer and File Extensions windows, their save refused by a
// database another program holds: the box says what was not stored, what
// stays in force, and why.
TEST_F(HeldAtTheWindows, ARefusedSaveSaysWhatWasNotStoredAndWhatStays)
{
    configureVirtualWriter(kDrive, burner::MediumKind::CdRw);
    ACCDATA::CloseAll();
    const struct {
        const char* what;
        databases::Which db;
        const char* steps; // %1: the mark the save waits for
        const char* said;
    } cases[] = {
        {"the writer", databases::Data,
         "trigger CONDEV\nwait CONFIG.Command9\nwaitfile %1\nclick CONFIG.Command9\nbox OK\nclick CONFIG.Command5\n",
         "The writer settings could not be saved, the previous writer and write speed stay in force: "},
        {"a new file extension", databases::Files,
         "trigger CFE\nwait ConfigList.Command8\nwaitfile %1\ntype ConfigList.Text2 zqx\n"
         "type ConfigList.Text3 Test files\nclick ConfigList.Command8\nbox OK\nanswer OK\n"
         "click ConfigList.Command1\n",
         "The file extension .zqx could not be added, the previous file extensions stay in force: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString held = tmpPath(QStringLiteral("held-") + QLatin1String(c.what));
        const QString before = storedValues(c.db);
        const QString waitStep = QString::fromLatin1(c.steps).section(QLatin1Char('\n'), 1, 1);
        QString err;
        const QStringList seen = worked(QString::fromLatin1(c.steps).arg(held) + QStringLiteral("end\ntrigger EX\n"),
                                        {takeAt(reported(QStringLiteral("done ") + waitStep),
                                                databases::path(c.db), held)},
                                        &err);
        const QString said = seen.join(QLatin1Char('\n'));
        const QStringList boxes = seen.filter(QStringLiteral("box="));
        ASSERT_FALSE(boxes.isEmpty()) << said.toStdString() << "\n" << err.toStdString();
        EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("box=") + QLatin1String(c.said))) << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains(QStringLiteral("database is locked"))) << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains(databases::fileName(c.db))) << boxes[0].toStdString();
        EXPECT_TRUE(seen.contains(QStringLiteral("end"))) << said.toStdString();
        EXPECT_EQ(storedValues(c.db), before);
    }
}

// ---------------------------------------------------------------- a torn page

namespace {

// One table page of a database whose end a lost or torn write left zeroed:
// its last rows read back as rows of NULLs, without an error.
struct TornCase {
    const char* label;
    databases::Which db;
    const char* table;
    int bytes;        // zeroed at the end of the table's page
    const char* said; // what the run's line says, beside the database's name
};

void PrintTo(const TornCase& c, std::ostream* os)
{
    *os << c.label;
}

// 520 bytes of the catalogue's page are its first 13 rows, `.txt` (ticked)
// among them; the drives and the settings are one row each.
const TornCase kTorn[] = {
    {"Catalogue", databases::Files, "SUFFIX", 520, "the file extensions could not be read, nothing was searched"},
    {"Drives", databases::Files, "drives", 200, "the drives to search could not be read"},
    {"Settings", databases::Data, "userdata", 200, "The settings could not be read, the scheduled backup does not run"},
};

class TornPages : public DatabaseFaults {
protected:
    // The table's page torn, every connection of this process closed first;
    // the file's bytes then into *bytes. The damage is the one meant: rows
    // of NULLs that SQLite reads without an error, and a page its own check
    // names.
    void tear(databases::Which db, const char* table, int bytes, QByteArray* fileBytes)
    {
        ACCDATA::CloseAll();
        const QString file = databases::path(db);
        QString why;
        ASSERT_TRUE(tornpage::zeroTail(file, QLatin1String(table), bytes, &why)) << why.toStdString();
        const Raw raw = rawRead(file, QLatin1String(table));
        ASSERT_TRUE(raw.read);
        EXPECT_GT(raw.nullRows, 0);
        EXPECT_NE(raw.check, QStringLiteral("ok"));
        if (qstrcmp(table, "SUFFIX") == 0) {
            EXPECT_EQ(raw.nullRows, 13);
            EXPECT_FALSE(raw.firsts.contains(QStringLiteral(".txt")));
        }
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        *fileBytes = f.readAll();
    }

    struct Raw {
        bool read = false;  // every row read without an error
        int nullRows = 0;   // rows whose first column after the key is NULL
        QStringList firsts; // that column's values
        QString check;      // the first line of PRAGMA quick_check
    };
    // The table as another program reads it.
    static Raw rawRead(const QString& file, const QString& table)
    {
        Raw out;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
            db.setDatabaseName(file);
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("SELECT * FROM ") + table)) {
                    while (q.next()) {
                        out.nullRows += q.value(1).isNull() ? 1 : 0;
                        out.firsts << q.value(1).toString();
                    }
                    out.read = !q.lastError().isValid();
                }
                QSqlQuery c(db);
                if (c.exec(QStringLiteral("PRAGMA quick_check")) && c.next())
                    out.check = c.value(0).toString();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));
        return out;
    }

    QByteArray bytesOf(databases::Which db) const
    {
        QFile f(databases::path(db));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

class TornPage : public TornPages, public ::testing::WithParamInterface<TornCase> {};

} // namespace

// A scheduled full backup meets a torn page of the catalogue, of the drives
// to search or of the settings: the run names the read that failed and its
// database, searches nothing, writes no disc, stores nothing over the
// damaged rows and ends with 1. Never "Nothing to Backup", never a writer
// taken for one not configured.
TEST_P(TornPage, TheScheduledRunNamesTheDatabaseAndSearchesNothing)
{
    const TornCase& k = GetParam();
    ASSERT_NO_FATAL_FAILURE(prepare(Stage::LaterStart));
    QByteArray torn;
    ASSERT_NO_FATAL_FAILURE(tear(k.db, k.table, k.bytes, &torn));

    QString err;
    EXPECT_EQ(run(&err), 1) << err.toStdString();
    const QStringList texts = eventTexts();
    const QString all = texts.join(QLatin1Char('\n'));
    EXPECT_TRUE(oneLineHoldsAll(texts, {QLatin1String(k.said), databases::fileName(k.db)}))
        << all.toStdString() << "\n" << err.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("Nothing to Backup"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("has not been configured"))) << all.toStdString();
    EXPECT_EQ(discimage::paths(tray()), QStringList{QStringLiteral("/")});
    EXPECT_TRUE(bytesOf(k.db) == torn) << "the torn database was changed";
}

INSTANTIATE_TEST_SUITE_P(, TornPage, ::testing::ValuesIn(kTorn),
                         [](const ::testing::TestParamInfo<TornCase>& i) { return std::string(i.param.label); });

// The settings' page torn: a start from the desktop says which database it
// could not read and ends with 1. The licence is not asked again, and
// nothing is stored over the row: the settings, the key and the event log
// say nothing of a licence or a writer.
TEST_F(TornPages, ATornSettingsRowIsNoFirstStart)
{
    ASSERT_NO_FATAL_FAILURE(prepare(Stage::LaterStart));
    ctx().WriteSpeedFactor = 7;
    ASSERT_TRUE(ACCDATA::SaveWriteSpeed());
    ASSERT_NO_FATAL_FAILURE(savePrivateKey(QStringLiteral("a private password"), 1000));
    const QByteArray key = keyFile();
    ASSERT_FALSE(key.isEmpty());
    QByteArray torn;
    ASSERT_NO_FATAL_FAILURE(tear(databases::Data, "userdata", 200, &torn));

    QProcess p;
    ASSERT_NO_FATAL_FAILURE(startInteractive(p, QStringLiteral("box OK\n")));
    QString err;
    EXPECT_EQ(interactiveEnd(p, &err), 1);
    const QStringList seen = reportLines();
    const QString said = seen.join(QLatin1Char('\n'));
    const QStringList boxes = seen.filter(QStringLiteral("box="));
    ASSERT_EQ(boxes.size(), 1) << said.toStdString() << "\n" << err.toStdString();
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("box=Corvane does not start, its settings could not be read - ")))
        << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("data.mde"))) << boxes[0].toStdString();
    EXPECT_TRUE(bytesOf(databases::Data) == torn) << "the torn settings were stored over";
    EXPECT_EQ(keyFile(), key);
    for (const QString& t : eventTexts()) {
        EXPECT_FALSE(t.contains(QStringLiteral("License"), Qt::CaseInsensitive)) << t.toStdString();
        EXPECT_FALSE(t.contains(QStringLiteral("Writer"), Qt::CaseInsensitive)) << t.toStdString();
    }
}

// The drives row torn: the drives window says it could not read the drives
// to search, naming files.mde, and closes with nothing to save; nothing is
// stored over the row.
TEST_F(TornPages, TheDrivesWindowOffersNothingToSaveOverATornRow)
{
    ASSERT_NO_FATAL_FAILURE(prepare(Stage::LaterStart));
    QByteArray torn;
    ASSERT_NO_FATAL_FAILURE(tear(databases::Files, "drives", 200, &torn));

    QProcess p;
    ASSERT_NO_FATAL_FAILURE(
        startInteractive(p, QStringLiteral("wait MenuButton\ntrigger CDTS\nbox OK\nend\ntrigger EX\n")));
    QString err;
    interactiveEnd(p, &err);
    const QStringList seen = reportLines();
    const QString said = seen.join(QLatin1Char('\n'));
    EXPECT_TRUE(seen.contains(QStringLiteral("end"))) << said.toStdString() << "\n" << err.toStdString();
    const QStringList boxes = seen.filter(QStringLiteral("box="));
    ASSERT_EQ(boxes.size(), 1) << said.toStdString() << "\n" << err.toStdString();
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("box=The drives to search could not be read - ")))
        << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("files.mde"))) << boxes[0].toStdString();
    EXPECT_TRUE(bytesOf(databases::Files) == torn) << "the torn drives row was stored over";
    EXPECT_TRUE(eventTexts().filter(QStringLiteral("Disks Reconfigured")).isEmpty());
}

// A catalogue row put in by hand the short way, with neither description
// nor category: the File Extensions window shows it, ticked, beside the
// others, and a scheduled full backup takes its files.
TEST_F(TornPages, AHandMadeRowIsShownAndItsFilesTaken)
{
    ASSERT_NO_FATAL_FAILURE(prepare(Stage::LaterStart));
    makeFile(QStringLiteral("Docs/plan.zqx"), QByteArray(1500, 'z'));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("by-hand"));
        db.setDatabaseName(databases::path(databases::Files));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO SUFFIX (suf,SEL) VALUES ('.zqx',1)")))
            << q.lastError().text().toStdString();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("by-hand"));

    QProcess p;
    ASSERT_NO_FATAL_FAILURE(startInteractive(
        p, QStringLiteral("wait MenuButton\ntrigger CFE\nrows ConfigList.List3\nclick ConfigList.Command1\n"
                          "end\ntrigger EX\n")));
    QString err;
    interactiveEnd(p, &err);
    const QStringList seen = reportLines();
    const QString said = seen.join(QLatin1Char('\n'));
    EXPECT_TRUE(seen.filter(QStringLiteral("box=")).isEmpty()) << said.toStdString();
    const QStringList rows = seen.filter(QStringLiteral("ConfigList.List3.row="));
    EXPECT_EQ(rows.size(), 53) << said.toStdString();
    // Its suffix, and nothing in the columns after it.
    EXPECT_EQ(rows.filter(QRegularExpression(QStringLiteral("^ConfigList\\.List3\\.row=\\.zqx\\|*$"))).size(), 1)
        << said.toStdString();

    QString run1;
    EXPECT_EQ(run(&run1), 0) << run1.toStdString();
    const QStringList onDisc = discimage::paths(tray());
    EXPECT_TRUE(onDisc.contains(QStringLiteral("/zqx/Docs/plan.zqx"))) << onDisc.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(onDisc.contains(kBurnt)) << onDisc.join(QLatin1Char(' ')).toStdString();
}
