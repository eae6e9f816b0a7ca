#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

class MCDBControl;

// The number rules of the writer configuration of its own: the speed
// entries of its choosers and the probe that finds them, and the texts of
// its status bar and test panels. The speed steps and the number texts it
// shares with the writer window are in writer/WriterFormat.h.
namespace configspeeds {

// A chooser entry: F "x(" W " KB/s)", F the rounded factor of W.
QString entryText(int writeSpeed);

// What the probe found: the entries after "Max", and the index (into
// entries) of the one shown because its factor is the configured one, or -1.
struct Probe {
    QStringList entries;
    QVector<int> factors; // the steps of each entry's speed

    int shown = -1;
    int lastSpeed = 0; // the speed the device was left at (the last probed)
};
// Asks the selected device for every whole step up to its maximum speed and
// notes what it settles on; only consecutive repeats are dropped.
Probe probeSpeeds(MCDBControl& mcdb, int writeSpeedFactor);

// The status text of a device name: what follows the first comma, or
// "Device: " and the whole name.
QString statusTextOf(const QString& deviceName);
// An amount: blocks x 0.002 as "#,##0.000" followed by " KB".
QString amountText(double blocks);

} // namespace configspeeds
