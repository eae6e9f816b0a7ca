#pragma once

#include <QString>
#include <QStringList>

// The three database files behind the database layer: where they are, their
// tables and their first content. A missing file is created; an existing one
// is never changed here, so a damaged file shows as a failure at its use.
namespace databases {

enum Which { Logs, Files, Data };

QString path(Which w);
// Opens (creating when missing) and returns the connection name.
QString open(Which w);
void closeAll();

// Creates a database file with its tables and first content (mode 0600).
bool create(Which w, const QString& path, QString* error = nullptr);

// The database files open() created in this run of the program (a start
// that ends at once, declining the licence, takes them away again).
QStringList createdThisRun();

} // namespace databases
