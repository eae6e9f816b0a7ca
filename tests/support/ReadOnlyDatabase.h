#pragma once

#include "shell/ACCDATA.h"

#include <QSqlDatabase>
#include <QSqlQuery>

// While it is held, a database of the program refuses every write, as a
// database file the user may only read does. `open` opens the database
// meant (ACCDATA::OpenFilesDatabase or OpenDataDatabase) as the program's
// connection, before the refusal begins and again before it ends.
class ReadOnlyDatabase {
public:
    explicit ReadOnlyDatabase(void (*open)())
        : m_open(open)
    {
        queryOnly(true);
    }
    ~ReadOnlyDatabase() { end(); }
    ReadOnlyDatabase(const ReadOnlyDatabase&) = delete;
    ReadOnlyDatabase& operator=(const ReadOnlyDatabase&) = delete;

    // Writes are taken again from here on.
    void end()
    {
        if (m_on)
            queryOnly(false);
    }

private:
    void queryOnly(bool on)
    {
        m_open();
        QSqlQuery(QSqlDatabase::database(ACCDATA::DbConnection()))
            .exec(on ? QStringLiteral("PRAGMA query_only = ON") : QStringLiteral("PRAGMA query_only = OFF"));
        m_on = on;
    }

    void (*m_open)();
    bool m_on = false;
};
