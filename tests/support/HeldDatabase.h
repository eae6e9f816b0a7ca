#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <gtest/gtest.h>

// While it holds, a database file of the program is held by another
// connection in a write transaction, as another program holds it (sqlite3 in
// a terminal, a backup tool, a sync client): every read and write of the
// program meets "database is locked", waits the program's time for it (the
// tests' clock runs that wait fast) and is refused. `file` is the database's
// path (ACCDATA::filesFile() and the like).
class HeldDatabase {
public:
    explicit HeldDatabase(const QString& file)
        : m_name(QStringLiteral("held-by-another-program"))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(file);
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery q(db);
        m_held = q.exec(QStringLiteral("BEGIN EXCLUSIVE"));
        EXPECT_TRUE(m_held) << q.lastError().text().toStdString();
    }
    ~HeldDatabase() { release(); }
    HeldDatabase(const HeldDatabase&) = delete;
    HeldDatabase& operator=(const HeldDatabase&) = delete;

    bool held() const { return m_held; }

    // The other program lets go: the database is the program's again.
    void release()
    {
        if (m_name.isEmpty())
            return;
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            if (m_held)
                QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
        m_name.clear();
        m_held = false;
    }

private:
    QString m_name;
    bool m_held = false;
};
