#include "shell/Databases.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace databases {

namespace {

const char* fileName(Which w)
{
    switch (w) {
    case Logs: return "logs.mde";
    case Files: return "files.mde";
    case Data: return "data.mde";
    }
    return "";
}

QHash<QString, QString>& openPaths() // connection name -> file path
{
    static QHash<QString, QString> m;
    return m;
}

struct Ext {
    const char* suf;
    const char* desc;
    const char* cat;
    int sel;
};

// The catalogue a first start offers: the common kinds of a user's own files,
// with documents and pictures selected.
const Ext kCatalogue[] = {
    {".doc", "Word Document", "Documents", 1},
    {".docx", "Word Document", "Documents", 1},
    {".odt", "OpenDocument Text", "Documents", 1},
    {".rtf", "Rich Text Document", "Documents", 1},
    {".txt", "Text File", "Documents", 1},
    {".pdf", "PDF Document", "Documents", 1},
    {".xls", "Excel Spreadsheet", "Documents", 1},
    {".xlsx", "Excel Spreadsheet", "Documents", 1},
    {".ods", "OpenDocument Spreadsheet", "Documents", 1},
    {".csv", "Comma Separated Values", "Documents", 0},
    {".ppt", "PowerPoint Presentation", "Documents", 1},
    {".pptx", "PowerPoint Presentation", "Documents", 1},
    {".odp", "OpenDocument Presentation", "Documents", 1},
    {".md", "Markdown Text", "Documents", 0},
    {".jpg", "JPEG Picture", "Pictures", 1},
    {".jpeg", "JPEG Picture", "Pictures", 1},
    {".png", "PNG Picture", "Pictures", 1},
    {".gif", "GIF Picture", "Pictures", 0},
    {".bmp", "Bitmap Picture", "Pictures", 0},
    {".tif", "TIFF Picture", "Pictures", 0},
    {".tiff", "TIFF Picture", "Pictures", 0},
    {".heic", "HEIC Picture", "Pictures", 0},
    {".raw", "Camera RAW Picture", "Pictures", 0},
    {".svg", "SVG Drawing", "Pictures", 0},
    {".mp3", "MP3 Audio", "Music", 0},
    {".wav", "Wave Audio", "Music", 0},
    {".flac", "FLAC Audio", "Music", 0},
    {".ogg", "Ogg Audio", "Music", 0},
    {".m4a", "MPEG-4 Audio", "Music", 0},
    {".wma", "Windows Media Audio", "Music", 0},
    {".aac", "AAC Audio", "Music", 0},
    {".mp4", "MPEG-4 Video", "Video", 0},
    {".avi", "AVI Video", "Video", 0},
    {".mkv", "Matroska Video", "Video", 0},
    {".mov", "QuickTime Video", "Video", 0},
    {".wmv", "Windows Media Video", "Video", 0},
    {".mpg", "MPEG Video", "Video", 0},
    {".mpeg", "MPEG Video", "Video", 0},
    {".webm", "WebM Video", "Video", 0},
    {".zip", "ZIP Archive", "Archives", 0},
    {".7z", "7-Zip Archive", "Archives", 0},
    {".rar", "RAR Archive", "Archives", 0},
    {".tar", "Tape Archive", "Archives", 0},
    {".gz", "Gzip Archive", "Archives", 0},
    {".bz2", "Bzip2 Archive", "Archives", 0},
    {".xz", "XZ Archive", "Archives", 0},
    {".eml", "E-mail Message", "Mail", 1},
    {".msg", "Outlook Message", "Mail", 1},
    {".pst", "Outlook Data File", "Mail", 0},
    {".mbox", "Mailbox", "Mail", 0},
    {".vcf", "Contact Card", "Mail", 1},
    {".ics", "Calendar", "Mail", 1},
};

bool exec(QSqlQuery& q, const QString& sql, QString* error)
{
    if (q.exec(sql))
        return true;
    if (error)
        *error = q.lastError().text();
    return false;
}

bool createTables(QSqlDatabase& db, Which w, QString* error)
{
    QSqlQuery q(db);
    const QString stateCols = QStringLiteral(
        "(id INTEGER PRIMARY KEY AUTOINCREMENT, CDNUM INTEGER, CURRENTCD INTEGER, dateoflist TEXT, "
        "datecd TEXT, numcd TEXT, FAULT TEXT)");
    switch (w) {
    case Logs:
        return exec(q, QStringLiteral("CREATE TABLE logs (id TEXT, dte TEXT, Type TEXT, dterun TEXT, "
                                      "device TEXT, disknum TEXT, Error TEXT, LOGFILE TEXT)"),
                    error);
    case Data:
        // WRITEADDR keeps the configured drive's address beside its list
        // index, so the same drive is found again when the order changes.
        if (!exec(q, QStringLiteral("CREATE TABLE userdata (id INTEGER PRIMARY KEY AUTOINCREMENT, WRITEDEV INTEGER, "
                                    "EULA INTEGER, WELVID INTEGER, WRITESPEED INTEGER, UPASSWORD TEXT, "
                                    "WRITEADDR TEXT)"),
                  error))
            return false;
        return exec(q, QStringLiteral("INSERT INTO userdata (WRITEDEV, EULA, WELVID, WRITESPEED, UPASSWORD, WRITEADDR) "
                                      "VALUES (1000, 0, 0, 0, '0', '')"),
                    error);
    case Files: {
        if (!exec(q, QStringLiteral("CREATE TABLE SUFFIX (id INTEGER PRIMARY KEY AUTOINCREMENT, suf TEXT, "
                                    "Desc TEXT, CAT TEXT, SEL INTEGER)"),
                  error))
            return false;
        if (!exec(q, QStringLiteral("CREATE TABLE drives (id INTEGER PRIMARY KEY AUTOINCREMENT, HD1 TEXT, HD2 TEXT, "
                                    "HD3 TEXT, HD4 TEXT, REM1 TEXT, REM2 TEXT, REM3 TEXT, REM4 TEXT, NET1 TEXT, "
                                    "NET2 TEXT, NET3 TEXT, NET4 TEXT)"),
                  error))
            return false;
        // The home folder is the drive C: of the drive map: search it.
        if (!exec(q, QStringLiteral("INSERT INTO drives (HD1, HD2, HD3, HD4, REM1, REM2, REM3, REM4, NET1, NET2, NET3, "
                                    "NET4) VALUES ('C:', 'NONE', 'NONE', 'NONE', 'NONE', 'NONE', 'NONE', 'NONE', "
                                    "'NONE', 'NONE', 'NONE', 'NONE')"),
                  error))
            return false;
        for (const char* t : {"CDWRITE", "CDWRITEINC", "CDWRITELGE", "CDWRITEENC"}) {
            if (!exec(q, QStringLiteral("CREATE TABLE %1 %2").arg(QLatin1String(t), stateCols), error))
                return false;
            if (!exec(q, QStringLiteral("INSERT INTO %1 (CDNUM, CURRENTCD, dateoflist, datecd, numcd, FAULT) "
                                        "VALUES (0, 0, '00/00/0000', '0', '0', 'FALSE')")
                             .arg(QLatin1String(t)),
                      error))
                return false;
        }
        QSqlQuery ins(db);
        ins.prepare(QStringLiteral("INSERT INTO SUFFIX (suf, Desc, CAT, SEL) VALUES (?, ?, ?, ?)"));
        for (const Ext& e : kCatalogue) {
            ins.addBindValue(QString::fromLatin1(e.suf));
            ins.addBindValue(QString::fromLatin1(e.desc));
            ins.addBindValue(QString::fromLatin1(e.cat));
            ins.addBindValue(e.sel);
            if (!ins.exec()) {
                if (error)
                    *error = ins.lastError().text();
                return false;
            }
        }
        return true;
    }
    }
    return false;
}

} // namespace

QString path(Which w)
{
    return platform::programBin() + QLatin1Char('/') + QLatin1String(fileName(w));
}

bool create(Which w, const QString& file, QString* error)
{
    QDir().mkpath(QFileInfo(file).path());
    {
        // Create the file empty and private before SQLite fills it.
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (error)
                *error = f.errorString();
            return false;
        }
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    const QString conn = QStringLiteral("create-") + file;
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        db.setDatabaseName(file);
        if (db.open()) {
            db.transaction();
            ok = createTables(db, w, error);
            ok = ok && db.commit();
            db.close();
        } else if (error) {
            *error = db.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(conn);
    if (!ok)
        QFile::remove(file);
    return ok;
}

namespace {
QStringList& created()
{
    static QStringList files;
    return files;
}
} // namespace

QStringList createdThisRun()
{
    return created();
}

QString open(Which w)
{
    const QString file = path(w);
    const QString conn = QStringLiteral("corvane-") + QLatin1String(fileName(w));
    if (!QFileInfo::exists(file) && create(w, file))
        created() << file;
    if (QSqlDatabase::contains(conn)) {
        QSqlDatabase db = QSqlDatabase::database(conn, false);
        if (openPaths().value(conn) == file && db.isOpen())
            return conn;
        db.close();
    }
    QSqlDatabase db = QSqlDatabase::contains(conn) ? QSqlDatabase::database(conn, false)
                                                   : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
    db.setDatabaseName(file);
    // Never create a database by opening it: a missing file that could not be
    // created shows as a failure at the caller's next step.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READWRITE_NOCREATE;QSQLITE_BUSY_TIMEOUT=5000"));
    db.open();
    openPaths().insert(conn, file);
    return conn;
}

void closeAll()
{
    const QStringList conns = openPaths().keys();
    for (const QString& c : conns) {
        {
            QSqlDatabase db = QSqlDatabase::database(c, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(c);
    }
    openPaths().clear();
}

} // namespace databases
