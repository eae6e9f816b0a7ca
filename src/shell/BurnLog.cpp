#include "shell/BurnLog.h"

#include "base/ListFile.h"
#include "platform/Paths.h"
#include "base/BackupKind.h"
#include "shell/ACCDATA.h"
#include "shell/RunContext.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <utility>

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

// What a source list holds: the files set aside for their size, the files
// the encryption pass left out, a disc's errors.
enum class ListKind { SetAside, Enciphering, Errors };

// One source list: its name, the fields of a record, which fields make the
// log line (event text; folder, then name), whether it belongs to the whole
// set (kept until the set completes) or to the disc just written, and what
// it holds.
struct SourceList {
    QString name;
    int fields;
    int eventField;  // 0-based
    int folderField;
    int nameField;
    bool wholeSet;
    ListKind kind;
};

// Counts one record by what kept its file (or folder) from the disc: the
// list it comes from, and for the error lists the record's own words.
void countRecord(BurnRecordCounts& n, ListKind list, const QString& event, bool folder)
{
    switch (list) {
    case ListKind::SetAside:
        ++n.tooLarge;
        return;
    case ListKind::Enciphering:
        // The pass names a file it did not encipher "Failed to Encrypt",
        // and one that changed since the listing by how it changed.
        if (event == QLatin1String("Failed to Encrypt"))
            ++n.notEnciphered;
        else
            ++n.changed;
        return;
    case ListKind::Errors:
        break;
    }
    static const struct {
        QLatin1String head;
        std::int32_t BurnRecordCounts::*files;
    } causes[] = {
        {QLatin1String("Could Not Copy, FILE CHANGED SINCE THE LISTING"), &BurnRecordCounts::changed},
        {QLatin1String("Could Not Copy, FILE REPLACED SINCE THE LISTING"), &BurnRecordCounts::changed},
        {QLatin1String("Could Not Copy, FILE OR ITS FOLDER IS NOW A LINK"), &BurnRecordCounts::changed},
        {QLatin1String("Could Not Copy, FILE IS NO LONGER A PLAIN FILE"), &BurnRecordCounts::changed},
        {QLatin1String("Could Not Copy, FILE NOT FOUND"), &BurnRecordCounts::notFound},
        {QLatin1String("Could Not Copy, FILE NOT READABLE"), &BurnRecordCounts::unreadable},
        {QLatin1String("Could Not Copy, FILE IN USE"), &BurnRecordCounts::unreadable},
        {QLatin1String("Could Not Copy, FOLDER NOT READABLE"), &BurnRecordCounts::unreadable},
        {QLatin1String("Could Not Copy, FOLDER NOT READ WHOLE"), &BurnRecordCounts::unreadable},
        {QLatin1String("File Changed During the Burn"), &BurnRecordCounts::changedInBurn},
    };
    for (const auto& c : causes) {
        if (!event.startsWith(c.head))
            continue;
        if (c.files == &BurnRecordCounts::unreadable && folder)
            ++n.unreadableFolders;
        else
            ++(n.*c.files);
        return;
    }
    if (folder)
        ++n.notWrittenFolders;
    else
        ++n.notWritten;
}

// The lists of one backup kind, in the order they are copied. Each kind
// reads only its own lists: another kind's lists belong to a set that may
// still be waiting to be continued, and must neither be copied into this
// burn's log nor deleted by it.
QVector<SourceList> listsOfFamily(int backupMode, int discJustWritten)
{
    QVector<SourceList> out;
    // Large-file sets and the test burn have no oversized lists.
    if (const kinds::FamilySpec* spec = kinds::familySpecOf(backupMode); spec && !spec->oversizedList.isEmpty()) {
        out << SourceList{spec->oversizedList, 4, 0, 3, 1, true, ListKind::SetAside};
        if (spec->family == kinds::Family::Encrypted)
            out << SourceList{QStringLiteral("errorencrypt.csv"), 6, 5, 2, 0, true, ListKind::Enciphering};
    }
    out << SourceList{QStringLiteral("errorlist%1.csv").arg(discJustWritten), 3, 0, 2, 1, false, ListKind::Errors};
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
    c.BurnRecords = BurnRecordCounts();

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
                // A record that says nothing of its cause.
                ++c.BurnRecords.notWritten;
                readToEnd = false;
                break;
            }
            // A record with a folder and no name stands for a folder.
            const bool folder = rec.value(src.nameField).isEmpty() && !rec.value(src.folderField).isEmpty();
            if (folder)
                ++c.BurnErrorFolders;
            countRecord(c.BurnRecords, src.kind, rec.value(src.eventField), folder);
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

QString BurnCompletedText(const BurnRecordCounts& n)
{
    // "2 file(s)", "1 folder(s)", "2 file(s) and 1 folder(s)".
    const auto counted = [](std::int32_t files, std::int32_t folders) {
        QStringList what;
        if (files > 0)
            what << QString::number(files) + QStringLiteral(" file(s)");
        if (folders > 0)
            what << QString::number(folders) + QStringLiteral(" folder(s)");
        return what.join(QStringLiteral(" and "));
    };
    QStringList causes;
    const auto cause = [&](std::int32_t files, std::int32_t folders, const char* why) {
        if (files > 0 || folders > 0)
            causes << counted(files, folders) + QLatin1Char(' ') + QLatin1String(why);
    };
    cause(n.tooLarge, 0, "too large for the disk, not backed up");
    cause(n.changed, 0, "changed since the listing, not copied");
    cause(n.notFound, 0, "not found, not copied");
    cause(n.unreadable, n.unreadableFolders, "not readable, not copied");
    cause(n.notEnciphered, 0, "could not be enciphered, not copied");
    cause(n.changedInBurn, 0, "changed during the burn, not verified");
    cause(n.changedSinceBurn, 0, "changed since the burn, not verified");
    if (n.notWritten > 0 || n.notWrittenFolders > 0) {
        causes.prepend(counted(n.notWritten, n.notWrittenFolders) + QStringLiteral(" could not be written/verified"));
        return QStringLiteral("Burn Completed with errors, ") + causes.join(QStringLiteral(", "))
            + QStringLiteral(", Verify the disk to ensure data quality");
    }
    if (causes.isEmpty())
        return QStringLiteral("Burn Completed, verify data on disk to ensure data quality");
    return QStringLiteral("Burn Completed, ") + causes.join(QStringLiteral(", "))
        + QStringLiteral(", verify data on disk to ensure data quality");
}

void LogSetAsideForSize(int disc)
{
    RunContext& c = ctx();
    const QStringList files = std::exchange(c.SetAsideForSize, QStringList());
    for (const QString& file : files) {
        c.LastMessage = QStringLiteral("Oversized File for Disk, not backed up - ") + file;
        ACCDATA::WriteLogEventOfDisc(disc);
    }
}

} // namespace GLOB
