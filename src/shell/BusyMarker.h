#pragma once

#include <QByteArray>
#include <QString>

// The mechanism under the busy marker (shell/ShellHelpers.h): a file held by
// an open descriptor with an exclusive advisory lock (flock). The kernel
// drops the lock when the holding process ends, however it ends, so a marker
// nobody holds was left by a process that is gone. The descriptor is not
// inherited by programs this one starts.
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
};
