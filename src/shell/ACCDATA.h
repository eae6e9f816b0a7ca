#pragma once

#include "shell/Databases.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <memory>

namespace engine {
class SetStore;
}

// The database layer: the only way into the stored state. Three SQLite files
// in the program folder's bin/ (logs.mde, files.mde, data.mde) keep the
// tables; a caller opens the database it needs, then opens its table on the
// shared recordset, reads columns by position and writes them by name.
namespace ACCDATA {

// A table's rows as the caller walks them: read in insertion order, columns
// by position (0-based, position 0 being the key column except in `logs`),
// written by name. Every value from outside reaches SQL as a bound value.
class Recordset {
public:
    // Opens the table on the current connection and reads its rows; false
    // (with lastError(), naming the database) when the database, the table
    // or its rows cannot be read: a failed read is never an empty table. Rows
    // that are not whole are no rows read: a table SQLite's own check (PRAGMA
    // quick_check, once a connection) finds damaged, or a row without a value
    // the table keeps or with one the program never stores there (Databases.h,
    // keptColumns), fails the read as a refusal does. A database another program holds is waited for first
    // (DatabaseWait.h), as at every statement of the layer.
    bool open(const QString& table);
    // The same without reading the rows now, for a caller that only adds
    // rows or deletes them all (the event log).
    bool openWithoutRows(const QString& table);
    bool isOpen() const { return m_open; }
    void close();

    bool eof() const;
    // The rows could not be read (lastError() says why): eof() then holds
    // at once, and tells of a failed read, not of an empty table. Only after
    // openWithoutRows: open() fails instead.
    bool readFailed() const;
    bool bof() const { return m_pos < 0; }
    int rowCount() const { return m_rows.size(); }
    void moveFirst();
    void moveNext();

    // The current row's column by position or by name (null past the end).
    QVariant field(int position) const;
    QVariant field(const QString& name) const;
    // The current row's SQLite rowid: what names the row whatever its
    // columns hold (-1 past the end).
    qint64 rowId() const;
    int fieldCount() const { return m_columns.size(); }
    QStringList columns() const { return m_columns; }

    // Starts a new row; setField then fills it and update() stores it.
    void addNew();
    void setField(const QString& name, const QVariant& value);
    // Stores the pending change of the current or the new row.
    bool update();
    // Deletes the current row.
    bool deleteCurrent();

    // Deletes every row of the table.
    bool deleteAll();

    QString lastError() const { return m_error; }
    QString table() const { return m_table; }
    QString connection() const { return m_connection; }

private:
    bool fail(const QString& what);
    void ensureLoaded() const;
    int columnIndex(const QString& name) const;

    QString m_connection;
    QString m_table;
    QStringList m_columns; // without the rowid
    mutable QVector<qint64> m_rowids;
    mutable QVector<QVector<QVariant>> m_rows;
    mutable bool m_loaded = false;
    mutable bool m_readFailed = false;
    int m_pos = -1;
    bool m_open = false;
    bool m_adding = false;
    QVector<QPair<QString, QVariant>> m_pending;
    mutable QString m_error;
};

// The database files.
QString logsFile();
QString filesFile();
QString dataFile();

// Replace the shared connection and recordset with those of one database.
// A missing file is never made here (but at the first look of a first
// start, Databases.h): its recordset's open says it is missing.
void OpenLogsDatabase();
void OpenFilesDatabase();
void OpenDataDatabase();

// The shared recordset of the database opened last.
Recordset& DbRecordset();
// The connection name of the database opened last.
QString DbConnection();

// A change of several rows of the database opened last, stored all or not
// at all: what the rows were given is kept only by commit(); a transaction
// that ends without it leaves every row as it was.
class Transaction {
public:
    Transaction();
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    // Whether the transaction could begin (false: LastError() says why).
    bool begun() const { return m_begun; }
    // Stores every change; false (LastError() says why, nothing stored)
    // when the database refuses.
    bool commit();

private:
    QString m_connection;
    bool m_begun = false;
    bool m_done = false;
};

// Opens the three databases, made first when none of them is there (a
// first start).
void EnsureDatabases();
// Whether the database answers: its file can be read now (one another
// program holds is waited for). False with the reason, naming its file.
bool CheckDatabase(databases::Which which, QString* error);
// Drops every cached connection (tests switch program folders).
void CloseAll();

// Settings row
void LoadUserData();
// The same read without the box: false with the reason when the row cannot
// be read or is not whole (a start that nobody watches logs it instead);
// the run context keeps what it had then, and nothing is taken for a first
// start's settings.
bool ReadUserData(QString* error);
// The saves of the settings below each say a refusal in one critical box:
// what was not stored and what stays in force, then why.
// Stores the writer; the run context takes it only once it is stored (false
// otherwise, the old writer kept).
bool SaveWriterIndexValue(int index, const QString& address);
// EULA := EulaAccepted; false when the row does not hold it (the failure,
// a missing row too, shown in a critical box; LastError() says why).
bool SaveEulaFlag();
// WELVID := SkipWelcomeScreen; the same.
bool SaveWelcomeVideoFlag();
bool SaveWriteSpeed();
// The writer and its speed in one update of the settings row: both stored
// or neither (the failure shown in a critical box); the run context takes
// them only once they are stored.
bool SaveWriterSettings(int index, const QString& address, int speedFactor);
// How many times the run context has taken its settings from the settings
// row (ReadUserData) or stored them there: a window tells by it whether
// what it chose and did not store still stands in the run context.
int SettingsTaken();

// Extension catalogue (EditExtension / EditDescription of the run context):
// adds the row "." + EditExtension in lower case, unless the catalogue holds
// that suffix in any letter case ("<EditExtension>: suffix already exists")
// or refuses the row (its description); either is shown in a critical box.
// True when the row was added.
bool AddExtension();
// How a deletion of a catalogue row ended.
enum class Deletion { Deleted, NotFound, Failed };
// Deletes the catalogue row whose rowid is `row` (Recordset::rowId), when
// its suffix is still EditExtension (the suffix with its dot, letter case
// counting), and then empties EditExtension. A row that is gone, or that
// holds another suffix now, is NotFound: nothing is deleted and
// EditExtension keeps its text. A database that refuses the deletion is
// Failed, said in a critical box (as a refused AddExtension is): the
// extension was not deleted, the catalogue stays as it was, and why.
Deletion DeleteExtension(qint64 row);

// Drives to search
// Stores the twelve fields of the drives to search (HD1..NET4, as
// engine::SearchDrives::row() gives them) in the drives row and then logs
// "Disks Reconfigured for Backup Search". False, with the reason, when the
// row could not be written: the row stays as it was and nothing is logged.
bool SaveSearchDrives(const QStringList& drives, QString* error = nullptr);
// The drives row (12 texts, HD1..NET4); empty list when it cannot be read
// (*error, when given, says why).
QStringList ReadSearchDrives(QString* error = nullptr);
// What a window says when that read failed, with its reason.
QString SearchDrivesUnreadText(const QString& reason);

// Event log
// A row of LastMessage with the run's kind, writer, disc and per-burn log.
// The log is named only where it exists, and a row of a run that has no set
// of discs (DiscCount 0) names no disc.
void WriteLogEvent();
// Deletes every row of the event log; false (LastError() says why, every
// row kept) when the database refuses.
bool ClearLogs();
// The same row as of disc `disc` of the set ("disc/DiscCount"; 0: of no
// disc).
void WriteLogEventOfDisc(int disc);

// A backup-state row by table name ("CDWRITE", ...), read by position.
struct StateRow {
    int CDNUM = 0;
    int CURRENTCD = 0;
    QString dateoflist;
    QString datecd;
    QString numcd;
    bool ok = false;
    QString error;
};
StateRow ReadStateRow(const QString& table);
// Sets named columns of the one row of a state table; false on failure.
bool WriteStateRow(const QString& table, const QVector<QPair<QString, QVariant>>& values);
// The same columns of the rows of several state tables, all stored or none
// (false, LastError() says why).
bool WriteStateRows(const QStringList& tables, const QVector<QPair<QString, QVariant>>& values);

// The state rows as the engine's backup sets read and write them
// (engine/BackupSet.h): ReadStateRow, WriteStateRow and LastError.
engine::SetStore& setStore();

// The text of the last failure of the layer (for the failure boxes).
QString LastError();

} // namespace ACCDATA
