#pragma once

#include "platform/InstanceLink.h"

#include <QString>
#include <functional>

class MCDBControl;
class QWidget;

// Small helpers the windows share.
namespace GLOB {
// Waits 10 x n + 1 steps of 100 ms while window events go on (through the
// program clock). 10 x n is reckoned in 16 bits: above 32,767 it returns at
// once.
void WaitSeconds(int n);
// The number of 100 ms steps WaitSeconds(n) takes.
int WaitSecondsSteps(int n);
// Starts a program and returns when it has ended, events going on meanwhile.
void ShellAndWait(const QString& program, const QStringList& args);
// The status the program ends with: ctx().ExitStatus, or 1 when an
// event-log row could not be stored, or when a scheduled run's search kept
// files from the backup (ctx().SearchFailed).
int ProgramExitStatus();
// Ends the program (every window unloaded, the event loop left with
// ProgramExitStatus()). Tests put a recorder in its place.
void EndProgram();
void setEndProgramHandler(std::function<void()> handler);
} // namespace GLOB

namespace configuredwriter {
// Drives can change their order (a burner plugged in or removed); the address
// stored beside the index finds the configured writer (ctx().WriterIndex and
// WriterAddress) among the control's devices again. A run uses that writer
// or none: when the address names no device now, the stored index would name
// another drive (or none), so WriterIndex becomes 1000, no writer configured,
// and the answer is false. A writer stored without an address (an older
// settings row) stays as it is; with `placeMustBeThere` (a run about to use
// it) it is none (false) when the list does not reach its place.
bool findAgain(MCDBControl* mcdb, bool placeMustBeThere = false);
// The configured writer as a row names it: a virtual drive by its name,
// another by its address, one stored by its place only by its number.
QString shownName();
// Why the configured writer, a virtual drive, is not found although the
// user may have meant it there (the settings file cannot be read, or names
// the drive without a usable folder), or one stored by its place only is
// not (the list does not reach it), to follow the refusal after " - ";
// empty when there is nothing more to say.
QString whyNotFound();
} // namespace configuredwriter

namespace shellmenu {
// Runs the main window's refresh (Menu.REFRES) when the main window is
// loaded; windows reach it by name, without depending on its class.
void refresh();
} // namespace shellmenu

namespace ONTOP {
// Shows the window without activating it; true keeps it in front of normal
// windows, false releases that again.
void SetTopMost(QWidget* window, bool topMost);
} // namespace ONTOP

namespace WIND {
// The system folder the scanner must never enter. A Linux home holds no such
// folder, so this is empty (and an empty text excludes nothing).
QString ReadWindowsDir();
} // namespace WIND

// Deletes a folder with its contents when it exists (a link is left
// alone); false when some of it could not be deleted.
bool DeleteFolderIfExists(const QString& folder);

namespace checkwindow {
// Asks the interactive instance to close (through its local socket) and
// then takes the instance lock (instance::takeLock) once the instance that
// held it has ended. Returns whether the start may go on: it may once this
// program holds the lock, after the instance agreed or when none listens
// ("Corvane application not running, error 100928" logged); it may not when
// the instance refused (a run, a test burn or an erase is going on), took
// the request and did not answer within the wait, or when the lock stays
// another's for kClosedEndWaitMs (asked again every second meanwhile); the
// row logged says which.
bool CloseWindow();
} // namespace checkwindow

// The busy marker: the file bin/running of the program folder. Its first
// line is "NOW" (a reader that only checks its length sees it set); the
// second names the holder (process id and boot id). The holder is the
// process that keeps an exclusive advisory lock on the file for as long as
// it uses the drive, so a marker whose process has ended (crash, power cut)
// is known as stale, and of two processes that take it at the same moment
// exactly one gets it.
//
// Whatever uses the drive holds it: a backup run (from its first disc
// dialog, its listing window or its scheduled start to the end of the run,
// the writer's time between the discs of a set included), the test burn of
// the writer configuration and the full-erase dialog. A scheduled start
// finds it held and refuses before it asks anything of this program. The
// uses are counted apart: the marker goes when the last one ends, so the end
// of one (a reset, a backup run) never frees the drive under another.
namespace busymarker {
enum class Use {
    Run,      // a backup run
    TestBurn, // the writer configuration's test burn
    Erase,    // the full-erase dialog
};
QString path();
// The use begins (again): this process takes the marker when it does not
// hold it yet and writes it. False when another live process holds it or it
// cannot be written; the use then does not begin (it goes on only when it
// holds the marker: see holdOrRefuse).
bool hold(Use use);
// The use is over; when no other use of this process goes on, the marker is
// deleted. Ending a use that never began changes nothing.
void release(Use use);
// Whether a use of the drive goes on in this process.
bool inUse();
// The backup run's use: hold(Use::Run).
bool write();
// The backup run is over (release(Use::Run)). With no use left here, the
// marker is deleted when this process holds it, or when nobody does (a
// stale one); a marker another live process holds stays.
void remove();
// True when the marker exists with a length other than 0.
bool isSet();

// What a start that wants the program to itself finds.
struct Claim {
    enum Outcome {
        Taken,      // free (missing or empty): now this process holds it
        TakenStale, // left by a process that has ended: removed, now held here
        Busy,       // a live process holds it
        Failed,     // it could not be created or locked
    };
    Outcome outcome = Failed;
    QString detail; // Stale: the holder line the ended process left; Failed: the reason
};
// Takes the marker at once, atomically: exclusive lock first, then the
// content, so two starts at the same moment never both get it. Once taken,
// the backup run holds it.
Claim claim();
// Whether this process holds the marker.
bool heldHere();
// What the end of the process does to a marker it holds: the lock goes, the
// file stays, no use goes on (tests that play several program starts in one
// process).
void dropHold();
} // namespace busymarker

namespace platform {
class InstanceServer;
}

namespace busymarker {
// A use of the drive that finds the marker held by another live process (or
// cannot make it) does not begin: the text that says why, logged and, where
// someone is there, shown in a box; nothing touches the disc, the work lists
// or the set's state. True when the use may go on.
bool holdOrRefuse(Use use);
// The text of that refusal for the outcome of a hold that failed.
QString refusalText();
} // namespace busymarker

// The program's own local socket (the caller's own instance is left out of
// every question to the other instances).
namespace instance {
void setOwnSocket(const QString& path);
QString ownSocket();
// What this program answers another instance that asks it to close: only
// the interactive program (ctx().Interactive) is asked, and it closes only
// while idle: busy while a use of the drive goes on (a run, a test burn, an
// erase) or BusyFlag is 1 (a dialog or a run owns it).
platform::instances::CloseReply closeReply();
// Makes the server answer for this program (closeReply, and the end of the
// program when it agrees; whether one of its burns is in progress) and
// listens; on success the socket is the program's own.
bool serve(platform::InstanceServer& server);

// The program's instance lock (platform/InstanceLock.h): one Corvane per
// user. A start without a switch, "/nosplash" and "-install" take it before
// anything else and end when another instance holds it; a scheduled start
// takes it once the instance it asked to close has ended. Taking it clears
// away the sockets that instances ended by a signal left.
enum class LockOutcome {
    Taken,  // this process holds it
    Held,   // another instance holds it
    Failed, // it could not be taken (why: the reason)
};
LockOutcome takeLock(QString* why = nullptr);
bool holdsLock();
// Lets go of it: before this program waits for an instance it starts, and
// (tests) where a program's end would.
void releaseLock();
// The process that started this one, when it is a Corvane that ends right
// after (the self-start of a finished scheduled run): "/nosplash" waits while
// the instance lock is held and names it. 0 when none. The environment
// variable kStarterVariable carries it from the starter; main() reads it once
// and puts its own id there for the programs it starts.
constexpr const char* kStarterVariable = "CORVANE_STARTED_BY";
void setStarter(qint64 pid);
qint64 starter();
// How long "/nosplash" waits for its starter to let go of the instance
// lock, and a scheduled start for the instance it asked to close to end
// (program clock).
constexpr int kStarterEndWaitMs = 30000;
constexpr int kClosedEndWaitMs = 10000;
} // namespace instance
