#include "shell/Databases.h"

#include "platform/Paths.h"
#include "platform/PrivateFile.h"
#include "platform/SafeFile.h"
#include "shell/DatabaseWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <limits>
#include <fcntl.h>

namespace databases {

namespace {

const char* nameOf(Which w)
{
    switch (w) {
    case Logs: return "logs.mde";
    case Files: return "files.mde";
    case Data: return "data.mde";
    }
    return "";
}

constexpr Which kAll[] = {Logs, Files, Data};

QHash<QString, QString>& openPaths() // connection name -> file path
{
    static QHash<QString, QString> m;
    return m;
}

QHash<QString, QString>& closedReasons() // connection name -> why it is not open
{
    static QHash<QString, QString> m;
    return m;
}

QHash<QString, QSet<QString>>& wholeTables() // connection name -> tables checked whole (lower case)
{
    static QHash<QString, QSet<QString>> m;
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

// What each table keeps (see keptColumns), beside the tables above.
struct KeptOf {
    const char* table;
    QVector<Kept> columns;
};
const QVector<KeptOf>& keptTables()
{
    static const QVector<KeptOf> kept = [] {
        const auto text = [](const char* c) { return Kept{QLatin1String(c), false, 0, 0}; };
        const auto number = [](const char* c, qint64 least, qint64 most) {
            return Kept{QLatin1String(c), true, least, most};
        };
        // Ticks and flags are 0 or 1. A setting is read into 16 bits: the
        // writer's place in the device list (1000 for none chosen) and a
        // write speed in steps (0 for none set). A set's discs and the discs
        // it has still to write are counted from 0 in the program's int.
        const auto tick = [&](const char* c) { return number(c, 0, 1); };
        const auto setting = [&](const char* c) { return number(c, 0, std::numeric_limits<qint16>::max()); };
        const auto count = [&](const char* c) { return number(c, 0, std::numeric_limits<int>::max()); };
        QVector<KeptOf> out{
            {"logs", {text("id"), text("dte")}},
            // WRITEADDR is not kept: an older settings row has none, and an
            // empty one finds the writer by its place in the list.
            {"userdata", {setting("WRITEDEV"), tick("EULA"), tick("WELVID"), setting("WRITESPEED"), text("UPASSWORD")}},
            {"SUFFIX", {text("suf"), tick("SEL")}},
            {"drives", {text("HD1"), text("HD2"), text("HD3"), text("HD4"), text("REM1"), text("REM2"), text("REM3"),
                        text("REM4"), text("NET1"), text("NET2"), text("NET3"), text("NET4")}},
        };
        for (const char* t : {"CDWRITE", "CDWRITEINC", "CDWRITELGE", "CDWRITEENC"})
            out.push_back({t, {count("CDNUM"), count("CURRENTCD"), text("dateoflist"), text("datecd"), text("numcd")}});
        return out;
    }();
    return kept;
}

} // namespace

QVector<Kept> keptColumns(const QString& table)
{
    for (const KeptOf& k : keptTables()) {
        if (table.compare(QLatin1String(k.table), Qt::CaseInsensitive) == 0)
            return k.columns;
    }
    return {};
}

namespace {

// What a number column read back holds: an integer, a number that is not
// a whole one (SQLite keeps 1.5 or a number beyond 64 bits as a real), or
// no number at all (a text that reads as none).
enum class Integer { Whole, NotWhole, None };
Integer integerOf(const QVariant& v, qint64* n)
{
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        const double d = v.toDouble();
        // 2^63 is the first double past the 64-bit integers.
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            return Integer::NotWhole;
        *n = static_cast<qint64>(d);
        return Integer::Whole;
    }
    bool number = false;
    *n = v.toLongLong(&number);
    return number ? Integer::Whole : Integer::None;
}

} // namespace

QString lackOf(const Kept& kept, bool isNull, const QVariant& number, bool tornText)
{
    if (isNull)
        return QStringLiteral("holds no value in %1");
    if (!kept.number)
        return tornText ? QStringLiteral("holds a torn text in %1") : QString();
    qint64 n = 0;
    switch (integerOf(number, &n)) {
    case Integer::None:
        return QStringLiteral("holds no number in %1");
    case Integer::Whole:
        if (n >= kept.least && n <= kept.most)
            return QString();
        break;
    case Integer::NotWhole:
        break;
    }
    return QStringLiteral("holds ") + number.toString() + QStringLiteral(" in %1, which Corvane never stores");
}

QString damagedRowText(const QString& table, qint64 row, const QString& column, const QString& lack)
{
    return QStringLiteral("The table %1 is damaged, its row %2 ").arg(table).arg(row) + lack.arg(column);
}

bool checkedWhole(const QString& connection, const QString& table)
{
    const auto it = wholeTables().constFind(connection);
    return it != wholeTables().constEnd() && it->contains(table.toLower());
}

void setCheckedWhole(const QString& connection, const QString& table)
{
    wholeTables()[connection].insert(table.toLower());
}

QString path(Which w)
{
    return platform::programBin() + QLatin1Char('/') + QLatin1String(nameOf(w));
}

QString fileName(Which w)
{
    return QLatin1String(nameOf(w));
}

bool create(Which w, const QString& file, QString* error)
{
    {
        // The file is made empty and its owner's alone before SQLite fills
        // it (its journal takes the file's mode): the settings row holds the
        // file key.
        const platform::OpenFd made(platform::createPrivate(file, O_WRONLY));
        if (made.fd < 0) {
            if (error)
                *error = platform::errnoText(errno);
            return false;
        }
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

// The first look at the databases of a program folder: not made yet, a
// first start (none of the three was there) or a later one.
enum class Look { NotYet, FirstStart, Later };
struct Judgement {
    Look look = Look::NotYet;
    QString folder; // the bin folder it was made for
    QString error;  // why a first start could not make them
};
Judgement& judgement()
{
    static Judgement j;
    return j;
}

bool noneThere()
{
    for (Which w : kAll) {
        if (QFileInfo::exists(path(w)))
            return false;
    }
    return true;
}

// The first start's databases, all three or none.
bool createAll(QString* error)
{
    QStringList made;
    for (Which w : kAll) {
        const QString file = path(w);
        if (!create(w, file, error)) {
            for (const QString& f : std::as_const(made))
                QFile::remove(f);
            if (error)
                *error = QStringLiteral("%1 could not be made - %2").arg(file, *error);
            return false;
        }
        made << file;
    }
    created() << made;
    return true;
}

// Judged once, at the first look: a data folder without any of the three is
// a first start, which makes them; every later look finds what is there.
void judge()
{
    Judgement& j = judgement();
    const QString bin = platform::programBin();
    if (j.look != Look::NotYet && j.folder == bin)
        return;
    j = Judgement();
    j.folder = bin;
    if (!noneThere()) {
        j.look = Look::Later;
        return;
    }
    j.look = Look::FirstStart;
    createAll(&j.error);
}

// Opens an existing file for reading and writing and never makes one: an
// SQLite URI with mode=rw (a plain name would be created empty).
QString uriOf(const QString& file)
{
    return QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=rw");
}

// Every connection to a database file is made so: the existing file only,
// and no wait inside the database library (the layer waits for a busy
// database itself, by the program's clock, and says what it waits for).
void configure(QSqlDatabase& db, const QString& file)
{
    db.setDatabaseName(uriOf(file));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=0"));
}

// Why a connection to the database is left closed: its file is missing.
QString missingText(Which w, const QString& file)
{
    return QStringLiteral("%1 is missing from %2").arg(fileName(w), QDir::toNativeSeparators(QFileInfo(file).path()));
}
} // namespace

QStringList createdThisRun()
{
    return created();
}

bool firstStart()
{
    judge();
    return judgement().look == Look::FirstStart;
}

bool prepare(QString* why)
{
    judge();
    if (!judgement().error.isEmpty()) {
        if (why)
            *why = QStringLiteral("Corvane does not start, its databases could not be made: ") + judgement().error;
        return false;
    }
    QStringList there, missing;
    for (Which w : kAll)
        (QFileInfo::exists(path(w)) ? there : missing) << fileName(w);
    if (missing.isEmpty())
        return true;
    if (why)
        *why = (missing.size() == 1 ? QStringLiteral("Corvane does not start, the database %1 is missing from %2 "
                                                     "beside %3: none is made again in its place, which would forget "
                                                     "your settings and backup sets; put it back from a copy")
                                    : QStringLiteral("Corvane does not start, the databases %1 are missing from %2 "
                                                     "beside %3: none is made again in their place, which would forget "
                                                     "your settings and backup sets; put them back from a copy"))
                   .arg(missing.join(QStringLiteral(" and ")), QDir::toNativeSeparators(platform::programBin()),
                        there.join(QStringLiteral(" and ")));
    return false;
}

QString open(Which w)
{
    const QString file = path(w);
    const QString conn = QStringLiteral("corvane-") + fileName(w);
    // Made only by the first look, where none of them was (a first start,
    // or a test's fresh program folder): never again while the program runs.
    judge();
    const bool exists = QFileInfo::exists(file);
    if (QSqlDatabase::contains(conn)) {
        QSqlDatabase db = QSqlDatabase::database(conn, false);
        // A connection to a file that has gone since would write where
        // nobody ever reads again.
        if (openPaths().value(conn) == file && db.isOpen() && exists)
            return conn;
        db.close();
    }
    QSqlDatabase db = QSqlDatabase::contains(conn) ? QSqlDatabase::database(conn, false)
                                                   : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
    configure(db, file);
    openPaths().insert(conn, file);
    closedReasons().remove(conn);
    // A connection opened afresh checks its tables afresh.
    wholeTables().remove(conn);
    if (!exists) {
        closedReasons().insert(conn, missingText(w, file));
        return conn;
    }
    db.open();
    return conn;
}

QString fileNameOf(const QString& connection)
{
    const QString file = openPaths().value(connection);
    return file.isEmpty() ? QString() : QFileInfo(file).fileName();
}

QString closedReason(const QString& connection)
{
    return closedReasons().value(connection);
}

ThreadConnection::ThreadConnection(Which w, const QString& file)
    : m_which(w)
{
    static std::atomic<quint64> made{0};
    m_name = QStringLiteral("corvane-%1-thread-%2").arg(databases::fileName(w)).arg(++made);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    configure(db, file);
    if (!QFileInfo::exists(file)) {
        m_missing = missingText(w, file);
        return;
    }
    db.open();
}

ThreadConnection::~ThreadConnection()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

bool ThreadConnection::isOpen() const
{
    return m_missing.isEmpty() && QSqlDatabase::database(m_name, false).isOpen();
}

QString ThreadConnection::closedReason() const
{
    if (!m_missing.isEmpty())
        return m_missing;
    return QSqlDatabase::database(m_name, false).lastError().text().trimmed();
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
    closedReasons().clear();
    wholeTables().clear();
    judgement() = Judgement();
    databasewait::forgetRefusals();
}

} // namespace databases
