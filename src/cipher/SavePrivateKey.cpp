#include "cipher/SavePrivateKey.h"

#include "platform/Paths.h"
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
    // A key file under another spelling of the name counts as the old one.
    const QString existing = platform::findNoCase(bin, QStringLiteral("KEY"));
    const bool hadOwn = QFileInfo(path).isFile();
    QByteArray oldBytes;
    if (hadOwn) {
        QFile old(path);
        if (!old.open(QIODevice::ReadOnly)) {
            setError(error, old.errorString());
            return false;
        }
        oldBytes = old.readAll();
    }

    // 1. The key file.
    QString why;
    if (!cipher::writeKeyFile(path, record, &why)) {
        setError(error, why);
        return false;
    }

    // 2. The settings row.
    OpenDataDatabase();
    Recordset& rs = DbRecordset();
    QString dbError;
    if (!rs.open(QStringLiteral("userdata"))) {
        dbError = rs.lastError();
    } else if (rs.eof()) {
        dbError = QStringLiteral("The settings row is missing");
        rs.close();
    } else {
        rs.setField(QStringLiteral("UPASSWORD"), privateKeyText);
        if (!rs.update())
            dbError = rs.lastError();
        rs.close();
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
