#pragma once

#include <QString>

namespace platform {

// One Corvane per user: whether another instance runs is a lock the kernel
// holds for the life of the process (an exclusive advisory lock, flock, on
// a per-user file beside the instance sockets), never a timed answer. The
// kernel drops it when the holder ends, however it ends; a holder that is
// stopped or too busy to answer still holds it. The file is never deleted
// (deleting a locked file would let a second holder lock a new one), and
// it names the process that holds it, for a person who looks. The
// descriptor is not inherited by programs the holder starts.
class InstanceLock {
public:
    enum Outcome {
        Taken,  // this object holds it now (or held it already)
        Held,   // another open holder has it: another instance runs
        Failed, // it could not be created, opened or locked
    };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // The lock file of this user: in the folder of the instance sockets
    // (platform/InstanceLink.h), so every start of one user meets the same
    // one, also a start from cron that has no XDG_RUNTIME_DIR; the path
    // reaches it through that folder as held. Empty when that folder is
    // refused.
    static QString path();
    // The process id the file names (its holder while one holds it); 0 when
    // it names none.
    static qint64 holder();

    // Takes the lock without waiting; error receives the reason of a
    // failure. (The program that takes it clears away the sockets ended
    // instances left: instances::removeSocketsOfEndedInstances.)
    Outcome take(QString* error = nullptr);
    bool held() const { return m_fd >= 0; }
    // Lets go of the lock (the file stays).
    void release();

private:
    int m_fd = -1;
};

} // namespace platform
