#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <memory>

// What a program keeps that names or holds its user's private things (a
// database, the work lists that name the user's files, the key) is its
// owner's alone from its first byte, and so is every folder it makes to keep
// such files in. A mode given once the file is there comes too late: another
// user who opened it in that moment keeps reading what is written after.
// Made so whatever the creation mask lets others have; never through a link
// at the file's name.
namespace platform {

class OpenFolder;

// Makes the folder at `path` and every folder missing above it, each its
// owner's alone (0700), each made from its parent's open folder; a folder
// that is there stays as it is. False with *error (errno) when `path` is no
// folder afterwards.
bool makePrivateFolders(const QString& path, int* error = nullptr);

// Makes the new file `name` in the folder open as dirFd, its owner's alone
// (0600), opened with `flags` (O_WRONLY, O_RDWR): the descriptor, or -1 with
// errno set (EEXIST when anything, a link too, has that name).
int createPrivateAt(int dirFd, const QByteArray& name, int flags);
// The same for the file at `path` (its folder made as makePrivateFolders
// makes it).
int createPrivate(const QString& path, int flags);
// Opens the file at `path` to append to it, never through a link; made as
// createPrivate makes it when there is none. -1 with errno set.
int openPrivateForAppend(const QString& path);

// A new file that takes its name only when it is complete, its owner's alone
// from its first byte to the end: written unnamed (or, where the file system
// cannot, under a hidden temporary name) in the folder of the target opened
// once, synced, then put in place over whatever has the name. Anything short
// of commit() leaves the target as it was and nothing behind.
class PrivateFile {
public:
    explicit PrivateFile(const QString& target);
    ~PrivateFile();
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;

    // Makes the file (and the target's folder, as makePrivateFolders does).
    bool open();
    bool write(const char* data, qint64 size);
    // Syncs it and puts it in place; false (and nothing left of it) when
    // that fails.
    bool commit();
    // Lets go of it: the target stays as it was.
    void discard();

    // Why it failed: the system's reason alone ("No space left on device").
    const QString& errorString() const { return m_error; }

private:
    bool failWith(int err);
    // Gives the unnamed file a hidden name of its own beside the target.
    bool nameIt();

    QString m_target;
    QByteArray m_name;     // the target's name in its folder
    QByteArray m_tempName; // the hidden name while it has one
    std::shared_ptr<OpenFolder> m_folder;
    int m_fd = -1;
    bool m_unnamed = false;
    QString m_error;
};

} // namespace platform
