#pragma once

#include <QString>
#include <functional>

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
// Ends the program (every window unloaded, the event loop left). Tests put
// a recorder in its place.
void EndProgram();
void setEndProgramHandler(std::function<void()> handler);
} // namespace GLOB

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

// Deletes a folder with its contents when it exists; errors are ignored.
void DeleteFolderIfExists(const QString& folder);

namespace checkwindow {
// Asks the interactive instance to close (through its local socket) and does
// not wait for it; logs "Corvane application not running, error 100928"
// when none agreed.
void CloseWindow(const QString& captionText);
} // namespace checkwindow

// The busy marker: the file bin/running of the program folder holding "NOW".
namespace busymarker {
QString path();
bool write();
void remove();
// True when the marker exists with a length other than 0.
bool isSet();
} // namespace busymarker

// The program's own local socket (the caller's own instance is left out of
// every question to the other instances).
namespace instance {
void setOwnSocket(const QString& path);
QString ownSocket();
} // namespace instance
