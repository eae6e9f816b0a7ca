#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

// The three database files behind the database layer: where they are, their
// tables and their first content. Whether this is a first start is judged
// once, at the first look at the databases (the start's, before anything is
// opened): only a data folder that holds none of the three is one, and only
// then are they made. After that nothing makes a database: one missing
// beside the others, or all three removed while the program runs, is never
// made again with its defaults, which would forget the settings, the
// catalogue or a set in progress. An existing file is never changed here, so
// a damaged file shows as a failure at its use.
namespace databases {

enum Which { Logs, Files, Data };

QString path(Which w);
// The database's file name ("files.mde").
QString fileName(Which w);
// Opens the database and returns the connection name. At the first look of
// the program at its databases, when none of the three files is there, they
// are all made first (a first start); a missing one leaves the connection
// closed (closedReason says why).
QString open(Which w);
// Closes every connection; the next look at the databases judges afresh
// (tests switch program folders).
void closeAll();

// A connection of the calling thread (a job's: Qt's connections belong to
// the thread that made them) to the database file at `file`, opened as
// open() opens the window thread's: an existing file only, never made, and
// no wait inside the database library (a busy database is waited for by
// the layer). Made, used and destroyed on one thread. The window thread
// looks at the databases first (open()), which judges a first start, and
// hands the job the file's path.
class ThreadConnection {
public:
    ThreadConnection(Which w, const QString& file);
    ~ThreadConnection();
    ThreadConnection(const ThreadConnection&) = delete;
    ThreadConnection& operator=(const ThreadConnection&) = delete;

    // The connection name (QSqlDatabase::database).
    const QString& name() const { return m_name; }
    // The database's file name ("logs.mde").
    QString fileName() const { return databases::fileName(m_which); }
    bool isOpen() const;
    // Why it is not open, as open() leaves it said (closedReason) or as the
    // database library says it.
    QString closedReason() const;

private:
    Which m_which;
    QString m_name;
    QString m_missing;
};

// The file name of the database behind a connection open() gave ("" for
// another connection).
QString fileNameOf(const QString& connection);
// Why open() left that connection closed: its file is missing ("" when
// open() did not find it so).
QString closedReason(const QString& connection);

// The start's look at the databases: true when all three are there, or none
// was at the first look and all three were made then (a first start). False,
// with the reason, when one or two are missing beside the others (nothing is
// made), or when a first start could not make them.
bool prepare(QString* why);
// Whether the first look found none of the three (a first start).
bool firstStart();

// Creates a database file with its tables and first content, its owner's
// alone (0600) from its first byte.
bool create(Which w, const QString& path, QString* error = nullptr);

// The database files open() created in this run of the program (a start
// that ends at once, declining the licence, takes them away again).
QStringList createdThisRun();

// A column of a table that keeps a value the program needs: a suffix and
// its tick, a drive slot, a setting, the key's stored value, a set's counts
// and dates, an event's time. Read back without a value (NULL, a text torn
// by a NUL character, or no number where one is kept), or with a number the
// program never stores there (a tick of 2, a count below 0, a number that
// is not whole, or one too large for the integer it is read into, which
// would wrap), its row is not whole and the read fails. The other columns
// only describe (a catalogue row's description and category, an event's
// details) and may hold nothing.
struct Kept {
    QString column;
    bool number = false; // an integer
    // The integers the program stores in it, least to most.
    qint64 least = 0;
    qint64 most = 0;
};
// The kept columns of a table (its name in any letter case); none for a
// table the databases do not hold.
QVector<Kept> keptColumns(const QString& table);
// What a value read back lacks where its column keeps one: empty when it
// holds one, else the reason with "%1" for the column ("holds no value in
// %1", "holds 2 in %1, which Corvane never stores"). Told by whoever read
// it: whether it is NULL, for a number column the value as read (an
// integer, a real or a text), for a text column whether its text holds a
// NUL character.
QString lackOf(const Kept& kept, bool isNull, const QVariant& number, bool tornText);
// The failed read of such a row, without its database: "The table logs is
// damaged, its row 2 holds no value in dte" (its row counted from 1 in the
// table's order).
QString damagedRowText(const QString& table, qint64 row, const QString& column, const QString& lack);

// Whether SQLite's own check of the table (PRAGMA quick_check) found it
// whole on this connection since the connection was opened; checkedWhole
// remembers that it did. A table is checked once a connection: the check
// reads every page of it.
bool checkedWhole(const QString& connection, const QString& table);
void setCheckedWhole(const QString& connection, const QString& table);

} // namespace databases
