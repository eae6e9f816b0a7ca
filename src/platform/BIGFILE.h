#pragma once

#include <QtGlobal>

// The 64-bit file-size routines that Corvane's splitter and next-disc dialog,
// CvViewer's disc check and copy, and Cvrj's joiner share. A size is a plain
// byte count; files of many gigabytes are the rule, not the exception.
namespace BIGFILE {

// The size of the open file `handle` (a file descriptor, as QFile::handle()
// gives it), stored into `size` and returned. The caller passes only a
// handle that opened; a handle the system refuses gives -1.
qint64 GetLargeFileSize(int handle, qint64& size);

// Closes the handle.
void CloseFileHandle(int handle);

// A size given as two 32-bit words: high x 4,294,967,296 + low, the low
// word taken unsigned (a negative low word counts as low + 4,294,967,296).
// Stored into `size` and returned.
qint64 CombineSizeWords(qint32 low, qint32 high, qint64& size);

} // namespace BIGFILE
