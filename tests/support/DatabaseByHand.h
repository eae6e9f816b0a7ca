#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// A database file changed by hand, as another program or a user with
// sqlite3 changes it: the statements run in order on a connection of the
// test's own, closed again before it returns. Nothing of the program may
// hold the file open meanwhile.
inline void changeDatabase(const QString& file, const QStringList& statements)
{
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("by-hand"));
        d.setDatabaseName(file);
        ASSERT_TRUE(d.open()) << file.toStdString();
        QSqlQuery q(d);
        for (const QString& s : statements)
            ASSERT_TRUE(q.exec(s)) << s.toStdString() << ": " << q.lastError().text().toStdString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("by-hand"));
}
