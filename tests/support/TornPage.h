#pragma once

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

// A write to a database file that was lost or torn (a crash, a failing disc,
// a copy cut short): the end of one table page holds zeros. The rows whose
// cells lay there read back as rows of NULLs, and SQLite says nothing of it
// as it reads them; only its own check (PRAGMA quick_check) names the page.
namespace tornpage {

// Zeroes the last `bytes` bytes of the one page that holds the table of the
// database file (a table small enough for one page, as every table of a
// first start is). Nothing of the program may hold the file open meanwhile
// (its page cache would not see the change). False with why when the table
// is not one page of its own.
inline bool zeroTail(const QString& file, const QString& table, int bytes, QString* why)
{
    const QString conn = QStringLiteral("torn-page");
    qint64 root = 0, pageSize = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = ?"));
            q.addBindValue(table);
            if (q.exec() && q.next())
                root = q.value(0).toLongLong();
            QSqlQuery size(db);
            if (size.exec(QStringLiteral("PRAGMA page_size")) && size.next())
                pageSize = size.value(0).toLongLong();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(conn);
    if (root < 2 || pageSize <= 0 || bytes <= 0 || bytes >= pageSize) {
        *why = QStringLiteral("no page of the table %1 in %2").arg(table, file);
        return false;
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadWrite)) {
        *why = f.errorString();
        return false;
    }
    // A leaf page of a table (0x0D) holds rows, no pointers to other pages.
    const qint64 start = (root - 1) * pageSize;
    char kind = 0;
    if (!f.seek(start) || f.read(&kind, 1) != 1 || kind != 0x0D) {
        *why = QStringLiteral("the table %1 is not one page of its own").arg(table);
        return false;
    }
    if (!f.seek(start + pageSize - bytes) || f.write(QByteArray(bytes, '\0')) != bytes || !f.flush()) {
        *why = f.errorString();
        return false;
    }
    return true;
}

} // namespace tornpage
