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
// BurnErrorCount (and those that name a folder, not a file, in
// BurnErrorFolders) and removes the log when it holds nothing. Only the lists
// of the current BackupMode's kind are read. The disc just written is
// CurrentDisc + 1 (the counter has counted down past it).
void RecordBurnErrors();
// The same for a given disc just written (its error list is
// errorlist<disc>.csv), for a caller whose counter was not counted down.
void RecordBurnErrors(int discJustWritten);
// The event text that ends a verified burn: "Burn Completed, verify data on
// disk to ensure data quality" with no record, else what the records count
// ("Burn Completed with errors, 2 file(s) could not be written/verified,
// Verify the disk to ensure data quality"; a record of a folder counted as
// a folder: "... 1 file(s) and 1 folder(s) could not ...").
QString BurnCompletedText(int records, int folders);
} // namespace GLOB
