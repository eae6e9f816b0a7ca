#pragma once

#include <QString>

// The large-file window's figures that need no window: the discs a file
// needs and the split panel's time to complete.
namespace largefile {

// "Disk Required" for a file on discs of `capacityBytes` usable bytes: 0
// without a file; 1 while the file (in MB to three decimals) is not above
// the capacity less 20 bytes (in MB); else the quotient of the two held to
// four decimals, rounded up to a whole number (a quotient that is whole at
// four decimals stays as it is). 0 when the capacity leaves no room.
qint64 discsRequired(qint64 fileBytes, qint64 capacityBytes);

// "m:ss", the seconds always with two digits: 65 -> "1:05", 754 -> "12:34".
QString minutesText(qint64 seconds);

// The "Time to complete" of the split panel, one tick a second: the rate is
// how much the current piece grew between the last two ticks.
class SplitClock {
public:
    // The text for this tick, or an empty text when the label keeps what it
    // shows (no rate yet, the piece did not grow, a new piece began).
    QString tick(qint64 pieceBytes, qint64 remainingBytes);

private:
    qint64 m_last = 0;
    qint64 m_before = 0;
};

} // namespace largefile
