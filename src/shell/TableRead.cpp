#include "shell/TableRead.h"

#include "shell/DatabaseRules.h"
#include "shell/DatabaseWait.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <atomic>
#include <cstring>
#include <future>
#include <optional>
#include <sqlite3.h>

namespace ACCDATA {

namespace {

// The database library's own handle of a connection: the rows of a long
// table are read through it, each cell's bytes taken as they are, where the
// toolkit's query would make an object of every value first (several times
// slower than the library reads).
sqlite3* handleOf(const QString& connection)
{
    const QVariant v = QSqlDatabase::database(connection, false).driver()->handle();
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3* const*>(v.constData());
    return nullptr;
}

// A failure of the library as the toolkit says it: its text, then what
// failed ("file is not a database Unable to fetch row"), with its code.
QSqlError errorOf(sqlite3* handle, int code, const char* what)
{
    return QSqlError(QString::fromLatin1(what), QString::fromUtf8(sqlite3_errmsg(handle)),
                     QSqlError::ConnectionError, QString::number(code));
}

// A statement of the library, finalized when it goes.
struct Statement {
    sqlite3_stmt* s = nullptr;
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(s); }
};

// A number column's value as SQLite holds it, for the rule of what the
// column keeps.
QVariant numberAt(sqlite3_stmt* s, int column)
{
    switch (sqlite3_column_type(s, column)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(s, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(s, column));
    default:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, column)),
                                          sqlite3_column_bytes(s, column)));
    }
}

// Whether the check beside the read is no longer wanted: the read failed,
// or the job was stopped.
struct CheckWanted {
    const platform::Job* job;
    std::atomic<bool> givenUp{false};
    bool operator()() const { return !givenUp.load() && !job->stopRequested(); }
};

// Asked by the library now and then while the check runs: non-zero ends it.
int checkUnwanted(void* wanted)
{
    return (*static_cast<const CheckWanted*>(wanted))() ? 0 : 1;
}

// Why a connection could not be opened, as the layer's recordset says it.
QString openFailure(const databases::ThreadConnection& conn)
{
    const QString why = conn.closedReason();
    return rules::named(conn.fileName(), QStringLiteral("The database could not be opened")
                                             + (why.isEmpty() ? QString() : QStringLiteral(" - ") + why));
}

} // namespace

TableReadJob::TableReadJob(databases::Which which, const QString& table, const QVector<int>& positions, bool check,
                           QObject* parent)
    : platform::Job(parent)
    , m_which(which)
    , m_file(databases::path(which))
    , m_table(table)
    , m_positions(positions)
    , m_check(check)
    , m_rows(int(positions.size()))
{
}

TableReadJob::~TableReadJob()
{
    requestStop();
    wait();
}

bool TableReadJob::run()
{
    const auto go = [this] { return !stopRequested(); };
    databases::ThreadConnection conn(m_which, m_file);
    const QString file = conn.fileName();
    if (!conn.isOpen())
        return fail(openFailure(conn));
    // The table and its columns, as the layer's recordset opens it.
    QStringList columns;
    {
        QSqlQuery q;
        QString why;
        if (!rules::execWaiting(
                conn.name(), file, q,
                [&](QSqlQuery& s) {
                    s.setForwardOnly(true);
                    return s.exec(QStringLiteral("SELECT * FROM %1 LIMIT 0").arg(rules::quoteIdent(m_table)));
                },
                &why, go))
            return fail(why);
        const QSqlRecord rec = q.record();
        for (int i = 0; i < rec.count(); ++i)
            columns << rec.fieldName(i);
    }
    sqlite3* handle = handleOf(conn.name());
    if (!handle)
        return fail(rules::named(file, QStringLiteral("The database library gives no handle of its own")));

    // SQLite's check reads every page of the table: on a connection of its
    // own beside the read, so the two take the time of the longer.
    CheckWanted wanted{this};
    std::optional<std::future<QString>> checked;
    if (m_check) {
        checked = std::async(std::launch::async, [&] {
            databases::ThreadConnection second(m_which, m_file);
            if (!second.isOpen())
                return openFailure(second);
            if (sqlite3* h = handleOf(second.name()))
                sqlite3_progress_handler(h, 10000, checkUnwanted, &wanted);
            return rules::tableCheck(second.name(), file, m_table, [&] { return wanted(); });
        });
    }
    // The check's word; with giveUp, it is not waited for to its end.
    const auto endCheck = [&](bool giveUp) {
        if (!checked)
            return QString();
        if (giveUp)
            wanted.givenUp = true;
        return checked->get();
    };

    // The kept columns, by their place in the statement (the rowid first).
    QVector<QPair<int, databases::Kept>> kept;
    for (const databases::Kept& k : databases::keptColumns(m_table)) {
        for (int i = 0; i < columns.size(); ++i) {
            if (columns[i].compare(k.column, Qt::CaseInsensitive) == 0)
                kept.push_back({i + 1, k});
        }
    }
    const QByteArray sql =
        QStringLiteral("SELECT rowid, * FROM %1 ORDER BY rowid").arg(rules::quoteIdent(m_table)).toUtf8();
    Statement st;
    int rc = SQLITE_OK;
    QSqlError failure;
    // The first row, as any statement of the layer: a busy database is
    // waited for.
    const bool started = databasewait::attempt(
        file,
        [&](QSqlError* e) {
            if (!st.s) {
                rc = sqlite3_prepare_v2(handle, sql.constData(), int(sql.size()), &st.s, nullptr);
                if (rc != SQLITE_OK) {
                    *e = errorOf(handle, rc, "Unable to execute statement");
                    sqlite3_finalize(st.s);
                    st.s = nullptr;
                    return false;
                }
            }
            rc = sqlite3_step(st.s);
            if (rc == SQLITE_ROW || rc == SQLITE_DONE)
                return true;
            *e = errorOf(handle, rc, "Unable to fetch row");
            sqlite3_reset(st.s);
            return false;
        },
        &failure, go);
    if (!started) {
        endCheck(true);
        return fail(stopRequested() ? QStringLiteral("stopped") : rules::named(file, failure.text().trimmed()));
    }

    const int statementColumns = sqlite3_column_count(st.s);
    QString damage;
    qint64 row = 0;
    while (rc == SQLITE_ROW) {
        ++row;
        for (const auto& [c, k] : std::as_const(kept)) {
            const bool null = sqlite3_column_type(st.s, c) == SQLITE_NULL;
            const QVariant number = !null && k.number ? numberAt(st.s, c) : QVariant();
            bool torn = false;
            if (!null && !k.number) {
                const void* text = sqlite3_column_text(st.s, c);
                torn = text && std::memchr(text, 0, size_t(sqlite3_column_bytes(st.s, c)));
            }
            const QString lack = databases::lackOf(k, null, number, torn);
            if (!lack.isEmpty()) {
                damage = rules::named(file, databases::damagedRowText(m_table, row, columns[c - 1], lack));
                break;
            }
        }
        if (!damage.isEmpty())
            break;
        for (int p : std::as_const(m_positions)) {
            const int c = p + 1;
            if (p < 0 || c >= statementColumns) {
                m_rows.addCell(QByteArrayView());
                continue;
            }
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st.s, c));
            m_rows.addCell(QByteArrayView(text, text ? sqlite3_column_bytes(st.s, c) : 0));
        }
        m_rows.endRow();
        if ((row & 0xfff) == 0 && stopRequested()) {
            endCheck(true);
            m_rows.clear();
            return fail(QStringLiteral("stopped"));
        }
        rc = sqlite3_step(st.s);
    }
    // A read that broke off part-way (a damaged page) is no shorter table.
    if (damage.isEmpty() && rc != SQLITE_DONE) {
        const QString why = rules::named(file, errorOf(handle, rc, "Unable to fetch row").text().trimmed());
        endCheck(true);
        m_rows.clear();
        return fail(why);
    }
    // The check's word first, as the layer's recordset takes it: a damaged
    // page explains rows that lack their values.
    const QString checkWhy = endCheck(false);
    if (stopRequested()) {
        m_rows.clear();
        return fail(QStringLiteral("stopped"));
    }
    if (!checkWhy.isEmpty() || !damage.isEmpty()) {
        m_rows.clear();
        return fail(!checkWhy.isEmpty() ? checkWhy : damage);
    }
    m_rows.squeeze();
    return true;
}

} // namespace ACCDATA
