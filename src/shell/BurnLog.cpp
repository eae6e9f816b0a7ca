#include "shell/BurnLog.h"

#include "base/ListFile.h"
#include "platform/Paths.h"
#include "base/BackupKind.h"
#include "shell/RunContext.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace GLOB {

QString BurnLogPath()
{
    return ctx().DataFolder + QStringLiteral("/bin/logs/") + ctx().BurnLogName + QStringLiteral(".csv");
}

bool AppendBurnLogLine(const QString& eventText, const QString& file)
{
    listfile::Writer w(BurnLogPath(), listfile::Writer::Append);
    w.write({listfile::text(eventText), listfile::text(file)});
    return w.commit();
}

namespace {

// One source list: its name, the fields of a record, which fields make the
// log line (event text; folder, then name), and whether it belongs to the
// whole set (kept until the set completes) or to the disc just written.
struct SourceList {
    QString name;
    int fields;
    int eventField;  // 0-based
    int folderField;
    int nameField;
    bool wholeSet;
};

// The lists of one backup kind, in the order they are copied. Each kind
// reads only its own lists: another kind's lists belong to a set that may
// still be waiting to be continued, and must neither be copied into this
// burn's log nor deleted by it.
QVector<SourceList> listsOfFamily(int backupMode, int discJustWritten)
{
    QVector<SourceList> out;
    // Large-file sets and the test burn have no oversized lists.
    if (const kinds::FamilySpec* spec = kinds::familySpecOf(backupMode); spec && !spec->oversizedList.isEmpty()) {
        out << SourceList{spec->oversizedList, 4, 0, 3, 1, true};
        if (spec->family == kinds::Family::Encrypted)
            out << SourceList{QStringLiteral("errorencrypt.csv"), 6, 5, 2, 0, true};
    }
    out << SourceList{QStringLiteral("errorlist%1.csv").arg(discJustWritten), 3, 0, 2, 1, false};
    return out;
}

} // namespace

void RecordBurnErrors()
{
    RecordBurnErrors(ctx().CurrentDisc + 1);
}

void RecordBurnErrors(int discJustWritten)
{
    RunContext& c = ctx();
    c.BurnErrorCount = 0;
    c.BurnErrorFolders = 0;

    const QString logPath = BurnLogPath();
    listfile::Writer log(logPath, listfile::Writer::Append);
    if (!log.isOpen())
        return;

    const QString bin = c.DataFolder + QStringLiteral("/bin");
    const bool setComplete = c.CurrentDisc == 0;
    // A list goes only once its lines stand in the log: when the log cannot
    // take them (its disc is full), the list is the only record of what the
    // set left out, and the next burn's log takes it again.
    QStringList copied;
    for (const SourceList& src : listsOfFamily(c.BackupMode, discJustWritten)) {
        const QString path = platform::findNoCase(bin, src.name);
        const QFileInfo fi(path);
        if (!fi.isFile() || fi.size() == 0)
            continue;
        listfile::Reader reader(path);
        if (!reader.isOpen())
            continue;
        bool readToEnd = true;
        QStringList rec;
        for (;;) {
            QCoreApplication::processEvents();
            if (!reader.readRecord(src.fields, rec))
                break;
            ++c.BurnErrorCount;
            if (rec.value(0).isEmpty()) {
                readToEnd = false;
                break;
            }
            // A record with a folder and no name stands for a folder.
            if (rec.value(src.nameField).isEmpty() && !rec.value(src.folderField).isEmpty())
                ++c.BurnErrorFolders;
            log.write({listfile::text(rec.value(src.eventField)),
                       listfile::text(rec.value(src.folderField) + rec.value(src.nameField))});
        }
        if (readToEnd && (!src.wholeSet || setComplete))
            copied << path;
    }

    if (log.commit()) {
        for (const QString& path : copied)
            QFile::remove(path);
    }
    // A log that nothing was copied into is removed, unless the writer's
    // verification failures already stand in it: those must never be lost.
    if (c.BurnErrorCount == 0 && QFileInfo(logPath).size() == 0)
        QFile::remove(logPath);
}

QString BurnCompletedText(int records, int folders)
{
    if (records <= 0)
        return QStringLiteral("Burn Completed, verify data on disk to ensure data quality");
    const int files = records - folders;
    QStringList what;
    if (files > 0 || folders <= 0)
        what << QString::number(files) + QStringLiteral(" file(s)");
    if (folders > 0)
        what << QString::number(folders) + QStringLiteral(" folder(s)");
    return QStringLiteral("Burn Completed with errors, ") + what.join(QStringLiteral(" and "))
        + QStringLiteral(" could not be written/verified, Verify the disk to ensure data quality");
}

} // namespace GLOB
