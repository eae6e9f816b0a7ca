#pragma once

#include <QString>
#include <functional>

class QSqlQuery;

// The rules of the database layer that hold on whatever connection a
// statement runs, the window thread's or a job's own (ACCDATA.h): what is
// said names the database, a busy database is waited for, and SQLite's own
// check finds a damaged table. `file` is the database's file name
// ("logs.mde"); `go`, when given, is asked while a busy database is waited
// for (a job that is stopped ends its wait).
namespace ACCDATA::rules {

// A name from the program (a table's) as an SQL identifier.
QString quoteIdent(const QString& name);

// A reason naming the database: "database is locked (files.mde)". A user
// with three databases is told which one refused.
QString named(const QString& file, const QString& what);

// Runs a statement on the connection: `statement` prepares and executes it
// on the query it is given (a fresh one at each try). A database another
// program holds is waited for; false, with the failure naming the
// database, when it refused.
bool execWaiting(const QString& connection, const QString& file, QSqlQuery& q,
                 const std::function<bool(QSqlQuery&)>& statement, QString* why,
                 const std::function<bool()>& go = {});

// SQLite's own check of the table (PRAGMA quick_check), which reads every
// page of it: "" when whole, else why, naming the table and the database.
QString tableCheck(const QString& connection, const QString& file, const QString& table,
                   const std::function<bool()>& go = {});

} // namespace ACCDATA::rules
