#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

class MCDBControl;

// The number rules of the writer configuration: write speeds in steps of
// 176.46 KB/s, the speed entries of its choosers and the probe that finds
// them, and the texts of its disc panel.
namespace configspeeds {

constexpr double kSpeedStep = 176.46; // KB/s of 1x

// Rounds to the nearest whole number, an exact half to the even neighbour
// (on the double as it is, as every speed conversion here does).
qint64 roundHalfEven(double v);
// The step factor of a speed in KB/s, rounded.
int factorOf(double kbs);
// The speed in KB/s of a factor, rounded (the argument SetDeviceSpeed gets).
int speedOf(int factor);

// A chooser entry: F "x(" W " KB/s)", F the rounded factor of W.
QString entryText(int writeSpeed);
// The whole number before the first "x" of an entry (0 when there is none).
int leadingFactor(const QString& text);

// What the probe found: the entries after "Max", and the index (into
// entries) of the one shown because its factor is the configured one, or -1.
struct Probe {
    QStringList entries;
    int shown = -1;
    int lastSpeed = 0; // the speed the device was left at (the last probed)
};
// Asks the selected device for every whole step up to its maximum speed and
// notes what it settles on; only consecutive repeats are dropped.
Probe probeSpeeds(MCDBControl& mcdb, int writeSpeedFactor);

// A speed label of the test: "4x(706 KB/s)", "8x(1411.68 KB/s)".
QString speedLabel(double kbs);
// The status text of a device name: what follows the first comma, or
// "Device: " and the whole name.
QString statusTextOf(const QString& deviceName);
// The disc class of the test by total blocks (up to DVD DL); empty for a
// count that has no class (the label then keeps what it held).
QString classText(qint64 totalBlocks);
// The shortest decimal form of a number, no separators, no trailing zeros.
QString general(double v);
// An amount: blocks x 0.002 as "#,##0.000" followed by " KB".
QString amountText(double blocks);

} // namespace configspeeds
