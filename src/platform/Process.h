#pragma once

#include <QtGlobal>

namespace platform {

// Whether a process of that id is alive (it may belong to another user); a
// process that has ended and was not yet waited for is not.
bool processAlive(qint64 pid);

} // namespace platform
