#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace platform {
class OpenFolder;
}

// The mechanism under the busy marker (shell/ShellHelpers.h): a file held by
// an open descriptor with an exclusive advisory lock (flock). The kernel
// drops the lock when the holding process ends, however it ends, so a marker
// nobody holds was left by a process that is gone. The descriptor is not
// inherited by programs this one starts.
//
// Only a lock of its user's runs counts: the file is his alone (mode 0600)
// from its first byte, in a folder of his (platform::openUsersFolder), so no
// other user can open it to hold a lock of his. A marker others could open
// (one an older build made 0644, left by a run that was killed) tells
// nothing of a run when only another user's process holds it: it is
// replaced by one of the user's alone, with what it held, and the other
// user's lock goes with the old file.
class MarkerLock {
public:
    enum Outcome {
        Taken,  // this object holds the file now
        Busy,   // another open holder (another process) has it
        Failed, // it could not be created, opened or locked
    };

    MarkerLock() = default;
    ~MarkerLock();
    MarkerLock(const MarkerLock&) = delete;
    MarkerLock& operator=(const MarkerLock&) = delete;

    // Opens the file at path (creating it) and locks it without waiting.
    // On Taken, previous receives what the file held before (empty for a new
    // or empty file). error receives the reason of a failure.
    Outcome take(const QString& path, QByteArray* previous = nullptr, QString* error = nullptr);
    bool held() const { return m_fd >= 0; }
    const QString& path() const { return m_path; }

    // Replaces the content of the held file.
    bool write(const QByteArray& content);
    // Deletes the file (when the name still leads to the held one) and lets
    // go of it.
    void removeAndRelease();
    // Lets go of the file and leaves it where it is.
    void release();

private:
    int m_fd = -1;
    QString m_path;
    std::shared_ptr<platform::OpenFolder> m_folder; // the marker's folder, held
    QByteArray m_name;                              // the marker's name in it
};
