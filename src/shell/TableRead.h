#pragma once

#include "platform/Job.h"
#include "shell/Databases.h"
#include "shell/TextRows.h"

#include <QString>
#include <QVector>

namespace ACCDATA {

// A long table read off the window thread, by the rules of the database
// layer (ACCDATA.h) on a connection of the job's own: the file opened the
// one way and never made, a database another program holds waited for (the
// window says what for, and goes on answering), a read that breaks off, a
// table SQLite's own check finds damaged or a row without a value the table
// keeps a failed read naming the database, never a shorter table. The rows
// are kept as compact text (TextRows): a table of a million rows costs about
// what its text takes.
class TableReadJob : public platform::Job {
    Q_OBJECT
public:
    // The columns at `positions` (counted as Recordset::field counts them,
    // a position the table does not have giving an empty cell) of every row
    // of `table` of the database `which`, in the table's order (rowid).
    // With `check`, SQLite's own check of the table runs beside the read, on
    // a second connection, and the rows count only once it found the table
    // whole. Made on the window thread, once that thread has looked at the
    // databases (databases::open).
    TableReadJob(databases::Which which, const QString& table, const QVector<int>& positions, bool check,
                 QObject* parent = nullptr);
    ~TableReadJob() override;

    // Once finished(): the rows read, when it succeeded; errorString() says
    // why not, naming the database.
    TextRows& rows() { return m_rows; }

protected:
    bool run() override;

private:
    databases::Which m_which;
    QString m_file;
    QString m_table;
    QVector<int> m_positions;
    bool m_check;
    TextRows m_rows;
};

} // namespace ACCDATA
