#include "largefile/LargeFileRules.h"

#include <cmath>

namespace largefile {

qint64 discsRequired(qint64 fileBytes, qint64 capacityBytes)
{
    if (fileBytes <= 0)
        return 0;
    // The file in thousandths of MB (bytes / 1,000 rounded), the capacity
    // in bytes less 20: exact whole numbers, so no decimal separator or
    // floating point can move a boundary.
    const __int128 fileMilli = (fileBytes + 500) / 1000;
    const __int128 room = __int128(capacityBytes) - 20;
    if (fileMilli * 1000 <= room)
        return 1;
    if (room <= 0)
        return 0;
    // (file MB / capacity MB) to four decimals, halves up.
    const __int128 q4 = (fileMilli * 1000 * 10000 * 2 + room) / (2 * room);
    return qint64(q4 / 10000 + (q4 % 10000 ? 1 : 0));
}

QString minutesText(qint64 seconds)
{
    return QString::number(seconds / 60) + QLatin1Char(':') + QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString SplitClock::tick(qint64 pieceBytes, qint64 remainingBytes)
{
    if (m_last > 0)
        m_before = m_last;
    m_last = pieceBytes;
    if (m_before <= 0)
        return QString();
    const qint64 grown = m_last - m_before;
    if (grown == 0)
        return QString();
    const qint64 seconds = std::llround(double(remainingBytes) / double(grown));
    if (seconds <= 0)
        return QString();
    return minutesText(seconds);
}

} // namespace largefile
