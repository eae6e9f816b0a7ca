#include "cipher/SavePrivateKey.h"

#include "platform/Paths.h"
#include "platform/PlainFile.h"
#include "shell/ACCDATA.h"
#include "shell/RunContext.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace ACCDATA {

namespace {

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// Puts the previous key file back after the settings row refused the new
// key: its old bytes, or no file when there was none.
bool restoreKeyFile(const QString& path, bool existed, const QByteArray& oldBytes)
{
    if (!existed)
        return QFile::remove(path) || !QFileInfo::exists(path);
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(oldBytes) == oldBytes.size() && f.commit();
}

} // namespace

QString KeyFilePath()
{
    return platform::joinPath(ctx().DataFolder, QStringLiteral("bin/KEY"));
}

bool SavePrivateKey(const cipher::KeyRecord& record, const QString& privateKeyText, QString* error)
{
    const QString path = KeyFilePath();
    const QString bin = QFileInfo(path).path();

    // 1. The settings row, read first: a key once stored is never replaced
    // (discs written with it would ask for a password nobody checks any
    // more), whatever the window was told.
    OpenDataDatabase();
    Recordset& rs = DbRecordset();
    if (!rs.open(QStringLiteral("userdata"))) {
        setError(error, rs.lastError());
        return false;
    }
    if (rs.eof()) {
        setError(error, QStringLiteral("The table userdata has no row (%1)").arg(databases::fileName(databases::Data)));
        rs.close();
        return false;
    }
    if (rs.field(QStringLiteral("UPASSWORD")).toString() != QLatin1String("0")) {
        setError(error, QStringLiteral("A private key is stored already, it is not replaced (%1)").arg(databases::fileName(databases::Data)));
        rs.close();
        return false;
    }
    rs.close();

    // A key file under another spelling of the name counts as the old one.
    const QString existing = platform::findNoCase(bin, QStringLiteral("KEY"));
    platform::PlainFile old = platform::PlainFile::open(path);
    const bool hadOwn = old.isOpen();
    QByteArray oldBytes;
    // (Its framing holds at most 65,535 bytes of record.)
    if (hadOwn && !old.readAll(&oldBytes, 2 + 0xFFFF)) {
        setError(error, old.problem());
        return false;
    }

    // 2. The key file.
    QString why;
    if (!cipher::writeKeyFile(path, record, &why)) {
        setError(error, why);
        return false;
    }

    // 3. The settings row.
    OpenDataDatabase();
    Recordset& row = DbRecordset();
    QString dbError;
    if (!row.open(QStringLiteral("userdata"))) {
        dbError = row.lastError();
    } else if (row.eof()) {
        dbError = QStringLiteral("The table userdata has no row (%1)").arg(databases::fileName(databases::Data));
        row.close();
    } else {
        row.setField(QStringLiteral("UPASSWORD"), privateKeyText);
        if (!row.update())
            dbError = row.lastError();
        row.close();
    }
    if (!dbError.isEmpty()) {
        if (!restoreKeyFile(path, hadOwn, oldBytes))
            dbError += QStringLiteral(" (the previous key file could not be put back)");
        setError(error, dbError);
        return false;
    }

    if (existing != path && QFileInfo(existing).isFile())
        QFile::remove(existing);
    ctx().PrivateKey = privateKeyText;
    return true;
}

} // namespace ACCDATA
