// The event log: one writer (WriteLogEvent) that stamps, classifies and
// stores the text the caller put into LastMessage.
#include "platform/Clock.h"
#include "shell/ACCDATA.h"
#include "shell/RunContext.h"

#include <QCoreApplication>

namespace ACCDATA {

namespace {

struct Rule {
    const char* prefix;
    const char* type; // nullptr: BackupKindText
    bool device;
};

const Rule kRules[] = {
    {"new file", "New File Extension", false},
    {"file extension", "Change to File Extensions", false},
    {"end user", "EULA", false},
    {"drive", "Selected Disk ERROR", false},
    {"no disk", "Disk ERROR", false},
    {"file verification", nullptr, false},
    {"write device configured", "Configuring Device Writer", true},
    {"disks reconfigured", "Backup Search Reconfigured", false},
    {"disk configured", "Backup Search Reconfigured", false},
};

} // namespace

void WriteLogEvent()
{
    const RunContext& c = ctx();
    OpenLogsDatabase();
    Recordset& rs = DbRecordset();
    if (!rs.open(QStringLiteral("logs")))
        return; // the failure stays with the caller; nothing is shown
    rs.addNew();
    const QDateTime now = platform::clock().now();
    const QString minutes = now.toString(QStringLiteral("mm"));
    rs.setField(QStringLiteral("id"), now.toString(QStringLiteral("yyyyMMddHHmmss")) + minutes);
    rs.setField(QStringLiteral("dte"), now.toString(QStringLiteral("dd/MM/yyyy-HH:mm:ss")));

    const QString probe = c.LastMessage.toLower();
    const Rule* match = nullptr;
    for (const Rule& r : kRules) {
        if (probe.startsWith(QLatin1String(r.prefix))) {
            match = &r;
            break;
        }
    }
    if (match) {
        rs.setField(QStringLiteral("Type"), match->type ? QString::fromLatin1(match->type) : c.BackupKindText);
        rs.setField(QStringLiteral("Error"), c.LastMessage);
        if (match->device)
            rs.setField(QStringLiteral("device"), c.WriterName);
    } else {
        rs.setField(QStringLiteral("Type"), c.BackupKindText);
        rs.setField(QStringLiteral("device"), c.WriterName);
        QString disknum;
        if (probe.startsWith(QLatin1String("error")))
            disknum = QStringLiteral("%1/%2").arg(c.CurrentDisc).arg(c.DiscCount);
        else if (c.CurrentDisc >= 0 && c.CurrentDisc <= c.DiscCount)
            disknum = QStringLiteral("%1/%2").arg(c.CurrentDisc + 1).arg(c.DiscCount);
        else
            disknum = QStringLiteral("%1/%2").arg(c.CurrentDisc).arg(c.DiscCount);
        rs.setField(QStringLiteral("disknum"), disknum);
        rs.setField(QStringLiteral("Error"), c.LastMessage);
        if (!c.BurnLogName.isEmpty())
            rs.setField(QStringLiteral("LOGFILE"), c.BurnLogName);
        if (!c.ListDate.isEmpty() && c.ListDate != QLatin1String("00/00/00"))
            rs.setField(QStringLiteral("dterun"), now.toString(QStringLiteral("dd/MM/yyyy")));
        else
            rs.setField(QStringLiteral("dterun"), c.ListDate);
    }
    rs.update();
    rs.close();
}

void ClearLogs()
{
    OpenLogsDatabase();
    Recordset& rs = DbRecordset();
    if (!rs.open(QStringLiteral("logs")))
        return;
    QCoreApplication::processEvents();
    rs.deleteAll();
    rs.close();
}

} // namespace ACCDATA
