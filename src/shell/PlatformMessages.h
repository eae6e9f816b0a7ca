#pragma once

#include <QString>
#include <QtGlobal>

// What Qt says on standard error about a desktop that is not there. A start
// from cron, or after the user logged out, names no platform: Corvane
// chooses one itself and falls back to drawing off-screen, and then Qt
// reports the display it could not reach, the runtime folder no session made
// and every window call the off-screen platform leaves out. None of it is
// news in that case, and a scheduler keeps standard error as the run's log:
// only what Corvane says belongs there, so that a log that is not empty
// means something happened.
namespace platformmessages {

// Whether a message is one of those: the platform layer's categories
// ("qt.qpa.*"), the runtime-folder warning and the "This plugin does not
// support ..." warnings of a platform without windows.
// Debug, info and warning messages only; nothing graver is ever held back.
bool isMissingDesktopNoise(QtMsgType type, const char* category, const QString& message);

// Called before the application object is made, when Corvane chooses the
// platform: such messages are held back from then on (the others pass as
// ever) until settle() knows which platform came up.
void holdBack();
// Off-screen: the held ones are dropped, and so is every later one of the
// kind, for the life of the program. Any other platform: the held ones are
// handed on as they came and nothing is held back any more.
void settle(bool offscreen);

} // namespace platformmessages
