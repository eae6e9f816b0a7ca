#pragma once

#include "shell/RunContext.h"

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
// disk to ensure data quality" with no record. Otherwise it says what kept
// the records' files from the disc, each cause with its count ("Burn
// Completed, 1 file(s) too large for the disk, not backed up, verify data on
// disk to ensure data quality"); only what the disc could not take as
// listed is a burn's error ("Burn Completed with errors, 2 file(s) could not
// be written/verified, Verify the disk to ensure data quality"; a record of
// a folder counted as a folder: "... 1 file(s) and 1 folder(s) could not
// ...").
QString BurnCompletedText(const BurnRecordCounts& records);

// The event-log rows of the files the run's set leaves out for their size
// (RunContext::SetAsideForSize), each "Oversized File for Disk, not backed
// up - " and the file, as of disc `disc` of the set and with the current
// per-burn log (which names them, once a burn recorded its errors). Each is
// written once: the list is emptied.
void LogSetAsideForSize(int disc);
} // namespace GLOB
