#pragma once

#include <functional>

namespace platform {
class Job;
}

// Where a disc tool ends: at once, with all its windows, hidden ones too.
namespace disctools {

// The exit status tells a script or a desktop launcher how it ended.
inline constexpr int kExitDone = 0;    // its work done, or the user's Exit
inline constexpr int kExitRefused = 1; // a refusal or a failure

// Ends the program with a status: every window goes and the event loop is
// left (also when it has not started yet). Long loops test programEnding()
// and stop. Once an end was a refusal, the program exits with kExitRefused
// whatever ends it afterwards.
void EndProgram(int status = kExitDone);
// Marks the run as refused or failed before the end that follows it (a
// message still to be read, a timer still to fire, a restore that left a
// file behind before the user's Exit): the program then exits with
// kExitRefused whatever ends it.
void noteRefused();
bool programEnding();
// The status the program exits with (kExitDone until an end says otherwise).
int exitStatus();

// Every signal from outside whose default ends the program (SIGTERM,
// SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, the limits'
// and the real-time ones: a logout, a shutdown, kill, Ctrl+C or Ctrl+\, a
// closed terminal or output) ends it as EndProgram does, on the window
// thread, so that everything it holds goes as at any end (its private
// folders and part files included); a second request ends it at once.
// Call once the application object exists.
void endOnSystemRequests();
// Once all is gone: when a request of the system ended the program, ends
// the process by its signal, so whoever waits for it sees how it ended
// (a SIGQUIT so writes no core: the tools are not dumpable,
// platform::keepMemoryPrivate); otherwise returns.
void finishSystemRequest();

// A job that only reads a disc is never waited for: a read a damaged disc
// holds up must not keep the window from going on, nor the program from
// ending. letGo() asks the job to stop, cuts it off from whatever it would
// tell (its signals go nowhere) and leaves it to end on its own; it is
// deleted when it has. A job that writes (a restore, a join) is not let go:
// it is stopped and waited for, so it never leaves a file half written.
void letGo(platform::Job* job);
// Whether a job let go is still running. The program then ends without
// waiting for it (nothing it holds needs an end of its own).
bool readsStillRunning();

// Tests put a recorder in place of the real end (nullptr restores it) and
// clear the ending state between cases.
void setEndProgramHandler(std::function<void()> handler);
void resetProgramEnding();

} // namespace disctools
