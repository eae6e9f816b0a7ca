#include "shell/RunContext.h"

RunContext& ctx()
{
    static RunContext c;
    return c;
}

void resetContext()
{
    ctx() = RunContext();
}

namespace runcodes {

QString kindText(int m)
{
    switch (m) {
    case 2: return QStringLiteral("FullBackup Manual");
    case 3: return QStringLiteral("FullBackup Auto");
    case 4: return QStringLiteral("FullBackup & Shutdown");
    case 5: return QStringLiteral("FullBackup Continued");
    case 6: return QStringLiteral("FullBackup Continued & Shutdown");
    case 7: return QStringLiteral("Incremental Manual");
    case 8: return QStringLiteral("Incremental Backup Auto");
    case 9: return QStringLiteral("Incremental Auto & Shutdown");
    case 10: return QStringLiteral("Incremental Continued");
    case 11: return QStringLiteral("Incremental Continued & Shutdown");
    case 12: return QStringLiteral("LargeFile Backup Manual");
    case 14: return QStringLiteral("LargeFile Continued");
    case 16: return QStringLiteral("LargeFile Continued & Shutdown");
    case 20: return QStringLiteral("ENCRYPT Backup Manual");
    case 21: return QStringLiteral("ENCRYPT Backup Auto");
    case 22: return QStringLiteral("ENCRYPT Auto & Shutdown");
    case 23: return QStringLiteral("ENCRYPT Continued");
    case 24: return QStringLiteral("ENCRYPT Auto Continued & Shutdown");
    default: return QString();
    }
}

QString scheduledKindText(int m)
{
    switch (m) {
    case 3: return QStringLiteral("FullScheduled Auto");
    case 4: return QStringLiteral("FullScheduled & Shutdown");
    case 5: return QStringLiteral("FullScheduled Continued");
    case 6: return QStringLiteral("FullScheduled Continued & Shutdown");
    case 21: return QStringLiteral("Encrypt Scheduled");
    case 22: return QStringLiteral("Encrypt Scheduled & Shutdown");
    case 23: return QStringLiteral("Encrypt Scheduled Continued");
    case 24: return QStringLiteral("Encrypt Scheduled Continued & Shutdown");
    default: return QString();
    }
}

bool isShutdownCode(int m)
{
    return m == 4 || m == 6 || m == 9 || m == 11 || m == 16 || m == 22 || m == 24;
}

int familyOf(int m)
{
    if (m >= 2 && m <= 6)
        return 1;
    if (m >= 7 && m <= 11)
        return 0;
    if (m >= 12 && m <= 16)
        return 2;
    if (m >= 20 && m <= 24)
        return 3;
    return -1;
}

QString stateTableOf(int m)
{
    switch (familyOf(m)) {
    case 1: return QStringLiteral("CDWRITE");
    case 0: return QStringLiteral("CDWRITEINC");
    case 2: return QStringLiteral("CDWRITELGE");
    case 3: return QStringLiteral("CDWRITEENC");
    default: return QString();
    }
}

} // namespace runcodes
