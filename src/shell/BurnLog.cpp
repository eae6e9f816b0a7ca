#include "shell/BurnLog.h"

#include "listing/ListFile.h"
#include "shell/RunContext.h"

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

} // namespace GLOB
