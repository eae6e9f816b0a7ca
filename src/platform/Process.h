#pragma once

#include <QtGlobal>

namespace platform {

// Whether a process of that id is alive (it may belong to another user); a
// process that has ended and was not yet waited for is not.
bool processAlive(qint64 pid);

// Keeps this process's memory out of core dumps and out of the reach of the
// user's other programs (it is made not dumpable): a program that holds a
// password or a key writes it into no core file, whatever signal or fault
// ends it, and no debugger of the user's reads it. The process's entries in
// /proc then belong to root. Holds until the program is replaced (exec);
// false when the system refused.
bool keepMemoryPrivate();

} // namespace platform
