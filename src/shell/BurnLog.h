#pragma once

#include <QString>

// The per-burn log: DataFolder/bin/logs/<BurnLogName>.csv, one line per file
// the disc does not hold as it should.
namespace GLOB {
// The file of the current BurnLogName.
QString BurnLogPath();
// Appends one line (event text; folder followed by the name) to the current
// per-burn log; false when it could not be written.
bool AppendBurnLogLine(const QString& eventText, const QString& file);
// Copies the records of the current kind's oversize, encryption-error and
// error lists into the per-burn log at the end of a verify, counts them in
// BurnErrorCount and removes the log when it holds nothing. Only the lists
// of the current BackupMode's kind are read. The disc just written is
// CurrentDisc + 1 (the counter has counted down past it).
void RecordBurnErrors();
// The same for a given disc just written (its error list is
// errorlist<disc>.csv), for a caller whose counter was not counted down.
void RecordBurnErrors(int discJustWritten);
} // namespace GLOB
