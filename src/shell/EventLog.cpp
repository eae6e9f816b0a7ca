// The event log: one writer (WriteLogEvent) that stamps, classifies and
// stores the text the caller put into LastMessage.
#include "platform/Clock.h"
#include "shell/ACCDATA.h"
#include "shell/BurnLog.h"
#include "shell/RunContext.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace ACCDATA {

namespace {

struct Rule {
    const char* prefix;
    const char* type; // nullptr: the run's title (runType)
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

// The Type of a row of a scheduled start before its run has a title (it
// has not yet chosen between a new set and a continued one, or is refused
// before that), by the switch it was started with.
const struct {
    const char* startSwitch;
    const char* type;
} kScheduledStarts[] = {
    {"/full", "FullScheduled"},
    {"/fullshut", "FullScheduled & Shutdown"},
    {"/encrypt", "Encrypt Scheduled"},
    {"/encryptshut", "Encrypt Scheduled & Shutdown"},
};

// The Type of a row the run names: the run's title. Every row has a Type,
// also one written while no run has a title: a scheduled start's row names
// its switch's backup, any other names the program.
QString runType(const RunContext& c)
{
    if (!c.BackupKindText.isEmpty())
        return c.BackupKindText;
    for (const auto& s : kScheduledStarts) {
        if (c.StartSwitch == QLatin1String(s.startSwitch))
            return QString::fromLatin1(s.type);
    }
    return QStringLiteral("Corvane");
}

} // namespace

namespace {

// A row the event log cannot take (the disc that holds it is full, the
// file is damaged) must not vanish: a run nobody watches has its standard
// error, which a scheduler keeps, and it ends with 1.
void reportUnloggedRow(const QString& text, const QString& why)
{
    RunContext& c = ctx();
    c.EventLogFailed = true;
    const QByteArray line = QStringLiteral("Corvane: the event log could not be written (%1): %2\n")
                                .arg(why.trimmed(), text)
                                .toLocal8Bit();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace

namespace {

// The row; `disc` names its disc where the caller knows it (0: none; -1:
// the rule of the text decides).
void writeRow(int disc)
{
    const RunContext& c = ctx();
    OpenLogsDatabase();
    Recordset& rs = DbRecordset();
    if (!rs.openWithoutRows(QStringLiteral("logs"))) {
        // The failure stays with the caller too; nothing is shown.
        reportUnloggedRow(c.LastMessage, rs.lastError());
        return;
    }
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
        rs.setField(QStringLiteral("Type"), match->type ? QString::fromLatin1(match->type) : runType(c));
        rs.setField(QStringLiteral("Error"), c.LastMessage);
        if (match->device)
            rs.setField(QStringLiteral("device"), c.WriterName);
    } else {
        rs.setField(QStringLiteral("Type"), runType(c));
        rs.setField(QStringLiteral("device"), c.WriterName);
        // A run without a set of discs names none.
        QString disknum;
        if (c.DiscCount == 0 || disc == 0)
            disknum.clear();
        else if (disc > 0)
            disknum = QStringLiteral("%1/%2").arg(disc).arg(c.DiscCount);
        else if (probe.startsWith(QLatin1String("error")))
            disknum = QStringLiteral("%1/%2").arg(c.CurrentDisc).arg(c.DiscCount);
        else if (c.CurrentDisc >= 0 && c.CurrentDisc <= c.DiscCount)
            disknum = QStringLiteral("%1/%2").arg(c.CurrentDisc + 1).arg(c.DiscCount);
        else
            disknum = QStringLiteral("%1/%2").arg(c.CurrentDisc).arg(c.DiscCount);
        rs.setField(QStringLiteral("disknum"), disknum);
        rs.setField(QStringLiteral("Error"), c.LastMessage);
        // A row sends its reader to the per-burn log it names: only to one
        // that is there with something in it (a burn that recorded nothing
        // keeps none).
        if (!c.BurnLogName.isEmpty()) {
            const QFileInfo log(GLOB::BurnLogPath());
            if (log.isFile() && log.size() > 0)
                rs.setField(QStringLiteral("LOGFILE"), c.BurnLogName);
        }
        if (!c.ListDate.isEmpty() && c.ListDate != QLatin1String("00/00/00"))
            rs.setField(QStringLiteral("dterun"), now.toString(QStringLiteral("dd/MM/yyyy")));
        else
            rs.setField(QStringLiteral("dterun"), c.ListDate);
    }
    if (!rs.update())
        reportUnloggedRow(c.LastMessage, rs.lastError());
    rs.close();
}

} // namespace

void WriteLogEvent()
{
    writeRow(-1);
}

void WriteLogEventOfDisc(int disc)
{
    writeRow(qMax(0, disc));
}

bool ClearLogs()
{
    OpenLogsDatabase();
    Recordset& rs = DbRecordset();
    if (!rs.openWithoutRows(QStringLiteral("logs")))
        return false;
    QCoreApplication::processEvents();
    const bool cleared = rs.deleteAll();
    rs.close();
    return cleared;
}

} // namespace ACCDATA
