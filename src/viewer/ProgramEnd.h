#pragma once

#include <functional>

// Where a disc tool ends: at once, with all its windows, hidden ones too.
namespace disctools {

// Ends the program: every window goes and the event loop is left (also
// when it has not started yet). Long loops test programEnding() and stop.
void EndProgram();
bool programEnding();

// Tests put a recorder in place of the real end (nullptr restores it) and
// clear the ending state between cases.
void setEndProgramHandler(std::function<void()> handler);
void resetProgramEnding();

} // namespace disctools
