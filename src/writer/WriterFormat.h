#pragma once

#include "base/BackupKind.h"
#include "engine/WriteSpeed.h"

#include <QString>
#include <QtGlobal>

// Number and time texts of the writer window, and the small rules it shares
// with its tests and the writer configuration: speeds in steps of 176.46
// KB/s, media classes by block count, the backup kind of an operation code.
namespace writer {

// Speeds in steps and their rounding (engine/WriteSpeed.h).
using engine::factorOf;
using engine::kSpeedStep;
using engine::roundHalfEven;
using engine::speedOf;
// A speed label: "4x(706 KB/s)", "8x(1411.68 KB/s)".
QString speedLabel(double kbs);

// "#,##0.000": thousands separators, three decimals, at least one whole digit.
QString formatGrouped3(double v);
// The shortest decimal form, no separators and no trailing zeros.
QString formatGeneral(double v);
// A size in blocks as whole MB for the messages ("###": 0 gives "").
QString formatWholeMB(qint64 blocks);
// m:ss from seconds (754 -> 12:34, 65 -> 1:05, 42 -> 0:42, 7 -> 0:07).
QString clockText(qint64 seconds);
// Seconds still needed for (total - done) MB at speed KB/s; 0 when the
// speed is not positive.
qint64 remainingSeconds(qint64 totalMB, qint64 doneMB, qint64 speedKBs);

// How far a write or a verification is, as the last poll found it.
struct Progress {
    qint64 totalBlocks = 0; // the image
    qint64 doneBlocks = 0;  // written or verified
    qint64 speedKBs = 0;    // the drive's speed
    // The time still needed for the rest, by the whole MB the counters
    // show; 0 without a speed.
    qint64 remainingSeconds() const;
};

// The media class text of the writer window for a disc of that many blocks
// (discplan::mediaClassOf); an empty text means "leave the label as it is"
// (exact borders and discs above the dual-layer DVD).
QString mediaClassText(qint64 totalBlocks);

// The kinds of backup a disc can belong to: the families of the kind table.
using Kind = kinds::Family;
// The refusal text of a complete set for a code; empty for a code that
// names no backup run.
QString completeSetRefusal(int backupMode);

} // namespace writer
