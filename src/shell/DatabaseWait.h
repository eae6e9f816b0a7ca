#pragma once

#include <QString>
#include <functional>

class QSqlError;

// A database another program holds (SQLite's "database is locked": a backup
// tool, a sync client, sqlite3 in a terminal) is waited for, never taken for
// none. A statement that meets it is tried again for up to kWaitMs of the
// program's clock while a small window, and standard error (which a
// scheduler keeps), say which database the program waits for; then it fails
// with the database's own reason. A database that stayed busy that long is
// not waited for again until it answered once or as long again has passed,
// so a run that meets it at every row is not held at each.
namespace databasewait {

constexpr int kWaitMs = 30000;

// Whether the failure is another program holding the database.
bool isBusy(const QSqlError& e);

// Runs tryOnce (true: done; false: failed, *error says why) until it is
// done, fails for another reason than a busy database, or the wait for the
// database `file` (its file name, "files.mde") ran out. False with the last
// failure in *error.
//
// On the window thread the window that says what the program waits for is
// drawn meanwhile. A job waits on its own thread (the window thread shows
// that window for it and goes on answering); `go`, when given, is asked
// between the tries, and a wait it ends fails with the last failure.
bool attempt(const QString& file, const std::function<bool(QSqlError*)>& tryOnce, QSqlError* error,
             const std::function<bool()>& go = {});

// Forgets which databases stayed busy (a new look at the databases: tests
// switch program folders).
void forgetRefusals();

// Whether a wait of the window thread is going on: window events run
// meanwhile (no user input, no timers), and what they do with the databases
// must not pull the layer from under the statement that waits. A job's wait
// is none of these.
bool waiting();

} // namespace databasewait
