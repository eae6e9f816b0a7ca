#include "shell/ACCDATA.h"

#include "base/LetterCase.h"
#include "engine/BackupSet.h"
#include "platform/Clock.h"
#include "guibase/MessageBox.h"
#include "platform/Paths.h"
#include "shell/DatabaseRules.h"
#include "shell/DatabaseWait.h"
#include "shell/Databases.h"
#include "shell/Form.h"
#include "shell/RunContext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace ACCDATA {

// ---------------------------------------------------------------- rules

namespace rules {

QString quoteIdent(const QString& name)
{
    QString n = name;
    n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

QString named(const QString& file, const QString& what)
{
    if (file.isEmpty() || what.contains(file))
        return what;
    return what + QStringLiteral(" (") + file + QLatin1Char(')');
}

bool execWaiting(const QString& connection, const QString& file, QSqlQuery& q,
                 const std::function<bool(QSqlQuery&)>& statement, QString* why, const std::function<bool()>& go)
{
    QSqlError failure;
    const bool done = databasewait::attempt(
        file.isEmpty() ? connection : file,
        [&](QSqlError* e) {
            q = QSqlQuery(QSqlDatabase::database(connection, false));
            if (statement(q))
                return true;
            *e = q.lastError();
            return false;
        },
        &failure, go);
    if (!done && why)
        *why = named(file, failure.text().trimmed());
    return done;
}

QString tableCheck(const QString& connection, const QString& file, const QString& table,
                   const std::function<bool()>& go)
{
    QSqlQuery q;
    QString why;
    QString found;
    if (!execWaiting(
            connection, file, q,
            [&](QSqlQuery& s) {
                s.setForwardOnly(true);
                return s.exec(QStringLiteral("PRAGMA quick_check(%1)").arg(quoteIdent(table)));
            },
            &why, go))
        return why;
    // "ok", or the damage, one line a problem; the first says where.
    while (q.next() && found.isEmpty()) {
        for (const QString& line : q.value(0).toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (!line.startsWith(QLatin1String("***"))) {
                found = line.trimmed();
                break;
            }
        }
    }
    if (q.lastError().isValid())
        return named(file, q.lastError().text().trimmed());
    if (found.isEmpty() || found != QLatin1String("ok"))
        return named(file, QStringLiteral("The table %1 is damaged: %2")
                               .arg(table, found.isEmpty() ? QStringLiteral("its check says nothing") : found));
    return QString();
}

} // namespace rules

using rules::quoteIdent;

namespace {

QString g_connection;
std::unique_ptr<Recordset> g_recordset;
// Recordsets replaced while a statement waited for a busy database: the
// waiting caller still holds its own, so none goes before the wait is over.
std::vector<std::unique_ptr<Recordset>> g_replacedDuringWait;
QString g_lastError;
// How many times the run context took its settings from the settings row
// or stored them there.
int g_settingsTaken = 0;

void setError(const QString& e)
{
    g_lastError = e;
}

void replaceHandles(const QString& connection)
{
    g_connection = connection;
    if (databasewait::waiting()) {
        if (g_recordset)
            g_replacedDuringWait.push_back(std::move(g_recordset));
    } else {
        g_replacedDuringWait.clear();
    }
    g_recordset = std::make_unique<Recordset>();
}

QString named(const QString& connection, const QString& what)
{
    return rules::named(databases::fileNameOf(connection), what);
}

void criticalBox(const QString& text)
{
    platform::MsgBox(text, platform::MsgIcon::Critical);
}

// What is said of a table without its row, naming its database.
QString noRow(const QString& connection, const QString& table)
{
    return named(connection, QStringLiteral("The table %1 has no row").arg(table));
}

bool execWaiting(const QString& connection, QSqlQuery& q, const std::function<bool(QSqlQuery&)>& statement,
                 QString* why)
{
    return rules::execWaiting(connection, databases::fileNameOf(connection), q, statement, why);
}

// Whether the rows just read are whole: SQLite's own check of the table
// (once a connection) and every value the table keeps (Databases.h,
// keptColumns). A lost or torn write of a page reads back as rows of NULLs,
// or of texts cut by NUL characters, and a turned bit as a number the
// program never stores, without an error from SQLite: such a read is a
// failure, never a row of defaults nor a number taken for another. "" when
// whole; else why, naming the table, its row and the database.
QString damageOf(const QString& connection, const QString& table, const QStringList& columns,
                 const QVector<QVector<QVariant>>& rows)
{
    if (!databases::checkedWhole(connection, table)) {
        const QString why = rules::tableCheck(connection, databases::fileNameOf(connection), table);
        if (!why.isEmpty())
            return why;
        databases::setCheckedWhole(connection, table);
    }
    QVector<QPair<int, databases::Kept>> kept;
    for (const databases::Kept& k : databases::keptColumns(table)) {
        for (int i = 0; i < columns.size(); ++i) {
            if (columns[i].compare(k.column, Qt::CaseInsensitive) == 0)
                kept.push_back({i, k});
        }
    }
    for (int r = 0; r < rows.size(); ++r) {
        for (const auto& [i, k] : std::as_const(kept)) {
            const QVariant& v = rows[r][i];
            const QString lacks = databases::lackOf(k, v.isNull(), v,
                                                    !k.number && !v.isNull() && v.toString().contains(QChar(0)));
            if (!lacks.isEmpty())
                return named(connection, databases::damagedRowText(table, r + 1, columns[i], lacks));
        }
    }
    return QString();
}

} // namespace

QString LastError()
{
    return g_lastError;
}

// ---------------------------------------------------------------- Recordset

bool Recordset::fail(const QString& what)
{
    m_error = named(m_connection, what);
    setError(m_error);
    return false;
}

bool Recordset::open(const QString& table)
{
    if (!openWithoutRows(table))
        return false;
    // The rows now: a read that fails is the open's failure, never a table
    // that looks empty.
    ensureLoaded();
    if (m_readFailed) {
        const QString why = m_error;
        close();
        return fail(why);
    }
    return true;
}

bool Recordset::openWithoutRows(const QString& table)
{
    close();
    m_connection = g_connection;
    m_error.clear();
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.isValid() || !db.isOpen()) {
        // Why: a missing file, or as the database library says it (a
        // damaged file).
        QString why = databases::closedReason(m_connection);
        if (why.isEmpty() && db.isValid())
            why = db.lastError().text().trimmed();
        return fail(QStringLiteral("The database could not be opened") + (why.isEmpty() ? QString() : QStringLiteral(" - ") + why));
    }
    // The table name comes from the program, never from outside; it is still
    // quoted as an identifier.
    QSqlQuery q;
    QString why;
    if (!execWaiting(
            m_connection, q,
            [&](QSqlQuery& s) {
                s.setForwardOnly(true);
                return s.exec(QStringLiteral("SELECT * FROM %1 LIMIT 0").arg(quoteIdent(table)));
            },
            &why))
        return fail(why);
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        m_columns << rec.fieldName(i);
    m_table = table;
    m_open = true;
    m_loaded = false;
    m_readFailed = false;
    m_pos = 0;
    return true;
}

// Rows are read by open(), or at the first look at them after
// openWithoutRows (a caller that only adds a row, the event log, does not
// read the whole table).
void Recordset::ensureLoaded() const
{
    if (!m_open || m_loaded)
        return;
    m_loaded = true;
    QSqlQuery q;
    QString why;
    const bool read = execWaiting(
        m_connection, q,
        [&](QSqlQuery& s) {
            s.setForwardOnly(true);
            return s.exec(QStringLiteral("SELECT rowid, * FROM %1 ORDER BY rowid").arg(quoteIdent(m_table)));
        },
        &why);
    if (read) {
        const int n = q.record().count();
        while (q.next()) {
            m_rowids.push_back(q.value(0).toLongLong());
            QVector<QVariant> row;
            row.reserve(n - 1);
            for (int i = 1; i < n; ++i)
                row.push_back(q.value(i));
            m_rows.push_back(std::move(row));
        }
        // A read that broke off part-way (a damaged page) is no shorter
        // table, and rows that are not whole are no rows of defaults.
        if (q.lastError().isValid())
            why = named(m_connection, q.lastError().text().trimmed());
        else
            why = damageOf(m_connection, m_table, m_columns, m_rows);
    }
    if (!read || !why.isEmpty()) {
        m_rowids.clear();
        m_rows.clear();
        m_error = why;
        m_readFailed = true;
        setError(m_error);
    }
}

bool Recordset::deleteAll()
{
    if (!m_open)
        return fail(QStringLiteral("The table is not open"));
    QSqlQuery q;
    QString why;
    if (!execWaiting(
            m_connection, q, [&](QSqlQuery& s) { return s.exec(QStringLiteral("DELETE FROM %1").arg(quoteIdent(m_table))); },
            &why))
        return fail(why);
    m_rowids.clear();
    m_rows.clear();
    m_loaded = true;
    m_pos = 0;
    return true;
}

bool Recordset::readFailed() const
{
    ensureLoaded();
    return m_readFailed;
}

void Recordset::close()
{
    m_open = false;
    m_loaded = false;
    m_readFailed = false;
    m_columns.clear();
    m_rowids.clear();
    m_rows.clear();
    m_pending.clear();
    m_adding = false;
    m_pos = -1;
}

bool Recordset::eof() const
{
    ensureLoaded();
    return !m_open || m_pos >= m_rows.size() || m_pos < 0;
}

void Recordset::moveFirst()
{
    m_pos = 0;
}

void Recordset::moveNext()
{
    ensureLoaded();
    if (m_pos < m_rows.size())
        ++m_pos;
}

int Recordset::columnIndex(const QString& name) const
{
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QVariant Recordset::field(int position) const
{
    if (eof() || position < 0 || position >= m_columns.size())
        return QVariant();
    return m_rows[m_pos][position];
}

QVariant Recordset::field(const QString& name) const
{
    return field(columnIndex(name));
}

qint64 Recordset::rowId() const
{
    return eof() ? -1 : m_rowids[m_pos];
}

void Recordset::addNew()
{
    m_adding = true;
    m_pending.clear();
}

void Recordset::setField(const QString& name, const QVariant& value)
{
    m_pending.push_back({name, value});
}

bool Recordset::update()
{
    if (!m_open)
        return fail(QStringLiteral("The table is not open"));
    // What the statement stores, taken now: window events run while a busy
    // database is waited for.
    const QVector<QPair<QString, QVariant>> pending = m_pending;
    QSqlQuery q;
    QString why;
    if (m_adding) {
        QStringList names, marks;
        for (const auto& p : pending) {
            if (columnIndex(p.first) < 0)
                return fail(QStringLiteral("Item cannot be found in the collection: %1").arg(p.first));
            names << quoteIdent(m_columns[columnIndex(p.first)]);
            marks << QStringLiteral("?");
        }
        const QString sql = names.isEmpty()
            ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteIdent(m_table))
            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(quoteIdent(m_table), names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        if (!execWaiting(
                m_connection, q,
                [&](QSqlQuery& s) {
                    if (!s.prepare(sql))
                        return false;
                    for (const auto& p : pending)
                        s.addBindValue(p.second);
                    return s.exec();
                },
                &why))
            return fail(why);
        if (m_loaded) {
            QVector<QVariant> row(m_columns.size());
            for (const auto& p : pending)
                row[columnIndex(p.first)] = p.second;
            m_rowids.push_back(q.lastInsertId().toLongLong());
            m_rows.push_back(row);
            m_pos = m_rows.size() - 1;
        }
        m_adding = false;
        m_pending.clear();
        return true;
    }
    if (pending.isEmpty())
        return true;
    if (eof())
        return fail(QStringLiteral("Either BOF or EOF is True, or the current record has been deleted"));
    QStringList sets;
    for (const auto& p : pending) {
        if (columnIndex(p.first) < 0)
            return fail(QStringLiteral("Item cannot be found in the collection: %1").arg(p.first));
        sets << quoteIdent(m_columns[columnIndex(p.first)]) + QStringLiteral("=?");
    }
    const int pos = m_pos;
    const qint64 rowid = m_rowids[pos];
    const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE rowid=?").arg(quoteIdent(m_table), sets.join(QLatin1Char(',')));
    if (!execWaiting(
            m_connection, q,
            [&](QSqlQuery& s) {
                if (!s.prepare(sql))
                    return false;
                for (const auto& p : pending)
                    s.addBindValue(p.second);
                s.addBindValue(rowid);
                return s.exec();
            },
            &why))
        return fail(why);
    // A row that is gone since it was read (another program deleted it)
    // took nothing: no save.
    if (q.numRowsAffected() == 0)
        return fail(QStringLiteral("Either BOF or EOF is True, or the current record has been deleted"));
    if (pos < m_rows.size() && m_rowids[pos] == rowid) {
        for (const auto& p : pending)
            m_rows[pos][columnIndex(p.first)] = p.second;
    }
    m_pending.clear();
    return true;
}

bool Recordset::deleteCurrent()
{
    if (eof())
        return fail(QStringLiteral("Either BOF or EOF is True, or the current record has been deleted"));
    const qint64 rowid = m_rowids[m_pos];
    QSqlQuery q;
    QString why;
    if (!execWaiting(
            m_connection, q,
            [&](QSqlQuery& s) {
                if (!s.prepare(QStringLiteral("DELETE FROM %1 WHERE rowid=?").arg(quoteIdent(m_table))))
                    return false;
                s.addBindValue(rowid);
                return s.exec();
            },
            &why))
        return fail(why);
    const int pos = m_rowids.indexOf(rowid);
    if (pos < 0)
        return true;
    m_rowids.remove(pos);
    m_rows.remove(pos);
    // The next row moves into the current position; moveNext would skip it,
    // so step back so that the caller's moveNext lands on it.
    m_pos = pos - 1;
    return true;
}

// ---------------------------------------------------------------- connections

QString logsFile() { return platform::programBin() + QStringLiteral("/logs.mde"); }
QString filesFile() { return platform::programBin() + QStringLiteral("/files.mde"); }
QString dataFile() { return platform::programBin() + QStringLiteral("/data.mde"); }

void OpenLogsDatabase() { replaceHandles(databases::open(databases::Logs)); }
void OpenFilesDatabase() { replaceHandles(databases::open(databases::Files)); }
void OpenDataDatabase() { replaceHandles(databases::open(databases::Data)); }

Recordset& DbRecordset()
{
    if (!g_recordset)
        g_recordset = std::make_unique<Recordset>();
    return *g_recordset;
}

QString DbConnection()
{
    return g_connection;
}

Transaction::Transaction()
    : m_connection(g_connection)
{
    // The write lock from the outset: a change of several rows never finds
    // another program's write between its reading and its writing.
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // A database that is not open says why (a missing file).
    QString why = databases::closedReason(m_connection);
    if (why.isEmpty())
        why = QStringLiteral("The database is not open");
    QSqlQuery q;
    m_begun = db.isOpen()
        && execWaiting(m_connection, q, [](QSqlQuery& s) { return s.exec(QStringLiteral("BEGIN IMMEDIATE")); }, &why);
    if (!m_begun)
        setError(named(m_connection, why));
}

Transaction::~Transaction()
{
    if (m_begun && !m_done)
        QSqlQuery(QSqlDatabase::database(m_connection, false)).exec(QStringLiteral("ROLLBACK"));
}

bool Transaction::commit()
{
    if (!m_begun || m_done)
        return false;
    m_done = true;
    QSqlQuery q;
    QString why;
    if (execWaiting(m_connection, q, [](QSqlQuery& s) { return s.exec(QStringLiteral("COMMIT")); }, &why))
        return true;
    setError(why);
    QSqlQuery(QSqlDatabase::database(m_connection, false)).exec(QStringLiteral("ROLLBACK"));
    return false;
}

void EnsureDatabases()
{
    databases::open(databases::Logs);
    databases::open(databases::Files);
    databases::open(databases::Data);
}

bool CheckDatabase(databases::Which which, QString* error)
{
    replaceHandles(databases::open(which));
    // A table every database of its kind holds, its rows left unread.
    const QString table = which == databases::Logs ? QStringLiteral("logs")
        : which == databases::Files                ? QStringLiteral("CDWRITE")
                                                   : QStringLiteral("userdata");
    Recordset& rs = DbRecordset();
    const bool answers = rs.openWithoutRows(table);
    if (!answers && error)
        *error = rs.lastError();
    rs.close();
    return answers;
}

void CloseAll()
{
    g_recordset.reset();
    g_connection.clear();
    databases::closeAll();
}

// ---------------------------------------------------------------- settings row

void LoadUserData()
{
    QString error;
    if (!ReadUserData(&error))
        criticalBox(error);
}

bool ReadUserData(QString* error)
{
    OpenDataDatabase();
    Recordset& rs = DbRecordset();
    if (!rs.open(QStringLiteral("userdata"))) {
        if (error)
            *error = rs.lastError();
        return false;
    }
    if (rs.eof()) {
        if (error)
            *error = noRow(rs.connection(), QStringLiteral("userdata"));
        rs.close();
        return false;
    }
    // The row as read is whole (the open refuses one without its values):
    // it is taken as it is, never left to the defaults of a first start.
    RunContext& c = ctx();
    c.WriterIndex = static_cast<qint16>(rs.field(1).toInt());
    c.EulaAccepted = static_cast<qint16>(rs.field(2).toInt());
    c.SkipWelcomeScreen = static_cast<qint16>(rs.field(3).toInt());
    c.WriteSpeedFactor = static_cast<qint16>(rs.field(4).toInt());
    c.PrivateKey = rs.field(5).toString();
    if (rs.columns().contains(QStringLiteral("WRITEADDR"), Qt::CaseInsensitive))
        c.WriterAddress = rs.field(QStringLiteral("WRITEADDR")).toString();
    ++g_settingsTaken;
    rs.close();
    return true;
}

namespace {
// The one shape of the settings' saves: set columns of the settings row. A
// row that refuses them (or is gone) is said in one box, which names what
// was not stored and what stays in force (`notStored`), then why. True when
// the row holds the values now.
bool saveSetting(const QVector<QPair<QString, QVariant>>& values, const QString& notStored)
{
    OpenDataDatabase();
    Recordset& rs = DbRecordset();
    const auto refuse = [&notStored](const QString& why) {
        criticalBox(notStored + QStringLiteral(": ") + why);
        return false;
    };
    if (!rs.open(QStringLiteral("userdata")))
        return refuse(rs.lastError());
    if (rs.eof()) {
        // Without its row the settings hold nothing: said as the reading of
        // the row says it.
        const QString why = noRow(rs.connection(), QStringLiteral("userdata"));
        rs.close();
        setError(why);
        return refuse(why);
    }
    for (const auto& v : values)
        rs.setField(v.first, v.second);
    if (!rs.update()) {
        const QString why = rs.lastError();
        rs.close();
        return refuse(why);
    }
    rs.close();
    ++g_settingsTaken;
    return true;
}

const QString kWriterNotStored =
    QStringLiteral("The writer settings could not be saved, the previous writer and write speed stay in force");
} // namespace

bool SaveWriterSettings(int index, const QString& address, int speedFactor)
{
    // One update of the row: the writer and its speed are stored together
    // or not at all.
    if (!saveSetting({{QStringLiteral("WRITEDEV"), static_cast<qint16>(index)},
                      {QStringLiteral("WRITEADDR"), address},
                      {QStringLiteral("WRITESPEED"), speedFactor}},
                     kWriterNotStored))
        return false;
    ctx().WriterIndex = index;
    ctx().WriterAddress = address;
    ctx().WriteSpeedFactor = speedFactor;
    return true;
}

bool SaveWriterIndexValue(int index, const QString& address)
{
    // The program goes on with the writer the settings hold: one that could
    // not be stored is not taken up.
    if (!saveSetting({{QStringLiteral("WRITEDEV"), static_cast<qint16>(index)},
                      {QStringLiteral("WRITEADDR"), address}},
                     kWriterNotStored))
        return false;
    ctx().WriterIndex = index;
    ctx().WriterAddress = address;
    return true;
}

bool SaveEulaFlag()
{
    return saveSetting({{QStringLiteral("EULA"), ctx().EulaAccepted}},
                       QStringLiteral("The acceptance of the End User License Agreement could not be saved, it holds "
                                      "for this start only"));
}

bool SaveWelcomeVideoFlag()
{
    return saveSetting({{QStringLiteral("WELVID"), ctx().SkipWelcomeScreen}},
                       QStringLiteral("The Play Welcome Screen choice could not be saved, the previous choice stays in "
                                      "force"));
}

bool SaveWriteSpeed()
{
    return saveSetting({{QStringLiteral("WRITESPEED"), ctx().WriteSpeedFactor}},
                       QStringLiteral("The write speed could not be saved, the previous write speed stays in force"));
}

int SettingsTaken()
{
    return g_settingsTaken;
}

// ---------------------------------------------------------------- extensions

bool AddExtension()
{
    RunContext& c = ctx();
    // A refusal says which extension was not added and that the catalogue
    // stays as it was.
    const auto refuse = [&c](const QString& why) {
        criticalBox(QStringLiteral("The file extension .") + c.EditExtension
                    + QStringLiteral(" could not be added, the previous file extensions stay in force: ") + why);
    };
    OpenFilesDatabase();
    Recordset& rs = DbRecordset();
    if (!rs.open(QStringLiteral("SUFFIX"))) {
        refuse(rs.lastError());
        return false;
    }
    // Extensions become folder names on a disc, where the case of a letter
    // does not tell two apart: ".JPG" is the same extension as ".jpg".
    const QString dotted = QLatin1Char('.') + c.EditExtension;
    for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
        if (rs.field(1).toString().compare(dotted, Qt::CaseInsensitive) == 0) {
            criticalBox(c.EditExtension + QStringLiteral(": suffix already exists"));
            rs.close();
            return false;
        }
    }
    rs.close();
    OpenFilesDatabase();
    Recordset& rs2 = DbRecordset();
    if (!rs2.open(QStringLiteral("SUFFIX"))) {
        refuse(rs2.lastError());
        return false;
    }
    rs2.addNew();
    rs2.setField(QStringLiteral("suf"), QLatin1Char('.') + lettercase::lowerEach(c.EditExtension));
    rs2.setField(QStringLiteral("Desc"), c.EditDescription);
    rs2.setField(QStringLiteral("CAT"), QStringLiteral("User Defined"));
    rs2.setField(QStringLiteral("SEL"), 1);
    const bool added = rs2.update();
    const QString why = added ? QString() : rs2.lastError();
    rs2.close();
    if (!added)
        refuse(why);
    return added;
}

Deletion DeleteExtension(qint64 row)
{
    RunContext& c = ctx();
    const auto refuse = [&c](const QString& why) {
        criticalBox(QStringLiteral("The file extension ") + c.EditExtension
                    + QStringLiteral(" could not be deleted, the previous file extensions stay in force: ") + why);
        return Deletion::Failed;
    };
    OpenFilesDatabase();
    Recordset& rs = DbRecordset();
    if (!rs.open(QStringLiteral("Suffix")))
        return refuse(rs.lastError());
    // The row the user chose, by its rowid: two rows may carry the same
    // suffix, and a suffix is never cut to find its row.
    for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
        QCoreApplication::processEvents();
        if (rs.rowId() != row)
            continue;
        if (rs.field(1).toString() != c.EditExtension)
            break;
        if (!rs.deleteCurrent()) {
            const QString why = rs.lastError();
            rs.close();
            return refuse(why);
        }
        rs.close();
        c.EditExtension.clear();
        return Deletion::Deleted;
    }
    rs.close();
    return Deletion::NotFound;
}

// ---------------------------------------------------------------- drives

QStringList ReadSearchDrives(QString* error)
{
    OpenFilesDatabase();
    Recordset& rs = DbRecordset();
    QStringList out;
    if (!rs.open(QStringLiteral("drives")) || rs.eof()) {
        if (error)
            *error = rs.isOpen() ? noRow(rs.connection(), QStringLiteral("drives")) : rs.lastError();
        rs.close();
        return out;
    }
    for (int k = 1; k <= 12; ++k)
        out << rs.field(k).toString();
    rs.close();
    return out;
}

QString SearchDrivesUnreadText(const QString& reason)
{
    return QStringLiteral("The drives to search could not be read - ") + reason;
}

bool SaveSearchDrives(const QStringList& drives, QString* error)
{
    static const char* cols[12] = {"HD1", "HD2", "HD3", "HD4", "REM1", "REM2", "REM3", "REM4",
                                   "NET1", "NET2", "NET3", "NET4"};
    OpenFilesDatabase();
    Recordset& rs = DbRecordset();
    QString why;
    if (drives.size() != 12) {
        why = QStringLiteral("The drives to search are not twelve fields");
    } else if (!rs.open(QStringLiteral("drives"))) {
        why = rs.lastError();
    } else if (rs.eof()) {
        why = noRow(rs.connection(), QStringLiteral("drives"));
    } else {
        for (int k = 0; k < 12; ++k)
            rs.setField(QString::fromLatin1(cols[k]), drives.at(k));
        if (!rs.update())
            why = rs.lastError();
    }
    rs.close();
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    // Logged once the row holds the drives, never for a save that failed.
    ctx().LastMessage = QStringLiteral("Disks Reconfigured for Backup Search");
    WriteLogEvent();
    return true;
}

// ---------------------------------------------------------------- state rows

StateRow ReadStateRow(const QString& table)
{
    StateRow r;
    OpenFilesDatabase();
    Recordset& rs = DbRecordset();
    if (!rs.open(table)) {
        r.error = rs.lastError();
        return r;
    }
    if (rs.eof()) {
        r.error = noRow(rs.connection(), table);
        rs.close();
        return r;
    }
    bool ok1 = false, ok2 = false;
    r.CDNUM = rs.field(1).toInt(&ok1);
    r.CURRENTCD = rs.field(2).toInt(&ok2);
    r.dateoflist = rs.field(3).toString();
    r.datecd = rs.field(4).toString();
    r.numcd = rs.field(5).toString();
    r.ok = ok1 && ok2;
    if (!r.ok)
        r.error = named(rs.connection(), QStringLiteral("The row of %1 holds no disc counts").arg(table));
    rs.close();
    return r;
}

bool WriteStateRow(const QString& table, const QVector<QPair<QString, QVariant>>& values)
{
    OpenFilesDatabase();
    Recordset& rs = DbRecordset();
    if (!rs.open(table))
        return false;
    if (rs.eof()) {
        setError(noRow(rs.connection(), table));
        rs.close();
        return false;
    }
    for (const auto& v : values)
        rs.setField(v.first, v.second);
    const bool ok = rs.update();
    rs.close();
    return ok;
}

namespace {

class DatabaseSetStore : public engine::SetStore {
public:
    engine::SetRow readRow(const QString& table, QString* error) override
    {
        const StateRow r = ReadStateRow(table);
        if (error)
            *error = r.error;
        engine::SetRow row;
        row.read = r.ok;
        row.discs = r.CDNUM;
        row.current = r.CURRENTCD;
        row.date = r.dateoflist;
        row.numcd = r.numcd;
        row.datecd = r.datecd;
        return row;
    }
    bool writeRow(const QString& table, const Values& values) override { return WriteStateRow(table, values); }
    bool writeRows(const QStringList& tables, const Values& values) override { return WriteStateRows(tables, values); }
    QString lastError() const override { return LastError(); }
};

} // namespace

engine::SetStore& setStore()
{
    static DatabaseSetStore store;
    return store;
}

bool WriteStateRows(const QStringList& tables, const QVector<QPair<QString, QVariant>>& values)
{
    OpenFilesDatabase();
    Transaction change;
    if (!change.begun())
        return false;
    for (const QString& table : tables) {
        if (!WriteStateRow(table, values))
            return false;
    }
    return change.commit();
}

} // namespace ACCDATA
