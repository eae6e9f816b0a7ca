/*
 * Finds a burner's speeds by trial, setting each step on the device and reading back what it
 * settles on, and formats texts for the window.
 */
#include "discs/ConfigSpeeds.h"

#include "burner/MCDBControl.h"
#include "writer/WriterFormat.h"

namespace configspeeds {

QString entryText(int writeSpeed)
{
    return QString::number(writer::factorOf(writeSpeed)) + QStringLiteral("x(") + QString::number(writeSpeed)
        + QStringLiteral(" KB/s)");
}

Probe probeSpeeds(MCDBControl& mcdb, int writeSpeedFactor)
{
    Probe p;
    // If this factor is 0, the loop never runs and the result stays empty, with shown at -1.
    const int n = writer::factorOf(mcdb.MaxWriteSpeed());
    QString last;
    for (int i = 1; i <= n; ++i) {
        const int s = writer::speedOf(i);
        // This changes the device itself and nothing here restores it.
        mcdb.SetDeviceSpeed(s, s);
        p.lastSpeed = s;
        const int w = mcdb.WriteSpeed();
        const QString t = entryText(w);
        if (t == last)
            continue;
        p.entries << t;
        p.factors << writer::factorOf(w);
        last = t;
        // If several entries round to the configured factor, the last one wins.
        if (writer::factorOf(w) == writeSpeedFactor)
            p.shown = static_cast<int>(p.entries.size()) - 1;
    }
    return p;
}

QString statusTextOf(const QString& deviceName)
{
    const int comma = deviceName.indexOf(QLatin1Char(','));
    if (comma < 0)
        return QStringLiteral("Device: ") + deviceName;
    // A space after the comma is kept: "A, B" gives " B".
    return deviceName.mid(comma + 1);
}

QString amountText(double blocks)
{
    return writer::formatGrouped3(blocks * 0.002) + QStringLiteral(" KB");
}

} // namespace configspeeds
