#pragma once

#include <QString>

// The disc tools run from a disc on a desktop that has neither Corvane nor
// Qt: beside Cvviewer.exe and Cvrj.exe every disc carries one folder of the
// libraries and Qt plugins they need beyond a base desktop. The programs find
// the libraries through their relative run path ($ORIGIN/<folder>); the
// plugins are found here, before the application object exists.
namespace disctools {

// The native path of the running program (from /proc/self/exe, else argv[0]
// made absolute); empty when neither tells.
QString runningProgramPath(const char* argv0);

// Points Qt's plugin search at <program folder>/<runtime folder>/plugins
// when that folder exists (a program started from a disc or from the
// program folder's bin/), and at nothing else, so a Qt of another version
// on the machine is never mixed in. Returns the plugin folder used, or an
// empty text when the program runs on the machine's own Qt (the build tree).
// Call before the application object is made.
QString prepareRuntime(const char* argv0);

} // namespace disctools
