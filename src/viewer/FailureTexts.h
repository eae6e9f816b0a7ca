#pragma once

#include <QString>
#include <vector>

// What CvViewer's failure boxes say besides their own first words: the file
// each is about and, where there is one, what the user can do next. Rules
// only; no window.
namespace viewer::texts {

// Where to start the viewer when the folder it was started from is no
// session of a backup disc.
QString startFromDisc();

// "Disk Information file not found" and the file that is not there (a
// session folder, ending with '/'); at the start, where to start the viewer
// instead.
QString noDiscInformation(const QString& sessionFolder, bool atStart);

// "No Logs found on Disk ??", the folder that holds no list of a disc, and
// where to start the viewer instead.
QString noLogs(const QString& sessionFolder);

// "No Disk Lists found, error 811721!" and what the session lacks.
QString noSetList(const QString& sessionFolder);

// A file of the disc "Open Files" did not open, and why.
struct OpenFailure {
    QString file; // its name and folder as shown ("a.doc (C:\Docs\)"), or the damaged record as shown
    QString why;  // a sentence
    bool noProgram = false; // the desktop has no program that opens it
};
// One box for the files of one "Open Files" that did not open: "Failed to
// open file : " and each file with why (the first kShownOpenFailures of
// them, and how many more), then the next step for a file the desktop has
// no program for: copying it ("Copy Files", or "Decrypt & Copy" on an
// encrypted disc).
inline constexpr int kShownOpenFailures = 10;
QString openFailures(const std::vector<OpenFailure>& failures, bool enciphered);

} // namespace viewer::texts
