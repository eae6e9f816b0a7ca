#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <functional>

#include <optional>

#include <sys/stat.h>

namespace platform {

// Which file a path led to: its device and inode (0 and 0: not known).
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;

    bool known() const { return device != 0 || inode != 0; }
    static FileIdentity of(const struct stat& st) { return {quint64(st.st_dev), quint64(st.st_ino)}; }
    friend bool operator==(const FileIdentity& a, const FileIdentity& b)
    {
        return a.device == b.device && a.inode == b.inode;
    }
    friend bool operator!=(const FileIdentity& a, const FileIdentity& b) { return !(a == b); }
};

// Opening a file a backup listed, to burn it: the writer's look before it
// places the file, the burning layer's read while it writes the disc and the
// encryption pass all open it so, and only so. The file is reached from the
// folder it was listed below (the drive's folder; for Corvane's own work
// copies, their work folder) without a symbolic link at any level below that
// folder (the folder itself may be reached through one: it is where the user
// put the drive), is a plain file, and, where the caller knows which file the
// listing saw, is that file. Whatever was put in its place since (a link to a
// file the user never meant to back up, a link in place of one of its
// folders, another file renamed or linked over it) is refused, never opened
// and read. The kernel's own lookup beneath a folder (openat2) does it where
// the kernel has one; elsewhere a walk a level at a time, each folder opened
// from the one above without following a link.
struct ListedOpen {
    enum Outcome {
        Opened,   // fd is the file, open for reading (non-blocking); the caller closes it
        Link,     // a link stands at a level of its path below the folder (or the path leads out of it)
        NotPlain, // no plain file stands there (status says what does)
        Replaced, // a plain file stands there, but not the one the listing saw
        Failed,   // it could not be opened: error is the system's reason (errno)
    };
    Outcome outcome = Failed;
    int fd = -1;
    int error = 0;
    struct stat status {};
};

// What a copy the program makes of a listed file (the encryption pass, the
// split, the burn) holds the file to once it has read it: the size and the
// modification and status-change times the file had when the copy began. A
// file written meanwhile has moved in one of them at least, also when it was
// written again at its size and its modification time put back (its
// status-change time, which no user sets back, moved with it): the copy may
// hold its old bytes and its new side by side, bytes it never held at once.
struct FileStamp {
    qint64 size = 0;
    struct timespec modified {};
    struct timespec statusChanged {};

    static FileStamp of(const struct stat& st);
    // Whether the status shows the file as it was when it was stamped.
    bool matches(const struct stat& st) const;
    // The same for the file open as fd; false when it cannot be looked at.
    bool matchesOpen(int fd) const;
};

// relative: the file's path below the folder, '/'-separated, without a
// leading '/', each part a name (neither "." nor ".."). folderFd: the folder,
// open (a path descriptor, O_PATH, will do). expected: the file the listing
// saw, or none.
ListedOpen openListedFile(int folderFd, const QByteArray& relative, const FileIdentity& expected = {});
// The same below the folder at that path.
ListedOpen openListedFile(const QByteArray& folder, const QByteArray& relative, const FileIdentity& expected = {});
// A folder below folderFd reached in the same way, open as a path descriptor
// (O_PATH) for opening several of its files in turn; -1 when it cannot be,
// with *why saying why (Link; NotPlain for something that is no folder;
// Failed).
int openListedFolder(int folderFd, const QByteArray& relative, ListedOpen* why);

// The path of `path` below `folder` (both taken as written, "." and ".."
// resolved by name), '/'-separated, for the calls above; empty when it does
// not lie below it.
QByteArray pathBelow(const QString& folder, const QString& path);

// Whether the kernel's own lookup is used where the kernel has one (the
// default), or the walk that stands in for it elsewhere. Tests run both.
void useKernelBeneathLookup(bool use);

// When a file was last written, to the nanosecond, as one number: the
// nanoseconds since the start of 1970 (UTC), modulo 2^64, so two instants
// give two numbers unless they lie centuries apart. An instant is the same
// in every time zone: whether a file changed since the listing is judged by
// it, never by a day taken in the zone of either moment. Every value is an
// instant, the start of 1970 too: where an instant is not known, the callers
// say so (std::optional).
quint64 writtenAt(qint64 seconds, quint32 nanoseconds);
quint64 writtenAt(const struct stat& st);

// Opening the folder of a drive a listing saw, for the burn of its files:
// without following a link, unless the drive map led the listing to it
// through one (the user put the drive behind a link), and, where the
// listing saw which folder it was, only that folder. A folder replaced by a
// link since (to a copy of the drive, to a folder the user never had), or
// by another folder, is refused. A path descriptor (O_PATH) or -1, with
// *why saying why (Link, NotPlain, Replaced, or Failed with the system's
// reason).
struct DriveFolderSeen {
    bool found = false;       // the listing saw the drive's folder
    FileIdentity id;          // which folder it was
    bool throughLink = false; // the drive map led to it through a link
};
int openDriveFolder(const QByteArray& path, const DriveFolderSeen& seen, ListedOpen* why);
// What the listing saw of the files it put into the lists of a kind of
// backup (kinds::Family), by each file's folder in drive form and name: the
// file itself (device and inode), so that no burn of the set reads another
// file put in its place since, and when it was last written, for every burn
// of the set to tell whether it changed since; and the drive folders the
// files lie below. It is kept in a file beside the lists (the listing's
// times file: save, load), so a later start of the set (another program
// start, maybe under another time zone) judges by the same. The lists
// themselves keep their format.
namespace listedfiles {
struct Seen {
    bool found = false;               // the listing kept the file
    FileIdentity id;                  // not known in an earlier version's times file
    std::optional<quint64> writtenAt; // when it was last written; none: not known
};
// A new listing of the kind: what an earlier one saw is forgotten.
void begin(int kind);
void add(int kind, QStringView driveFolder, QStringView name, const FileIdentity& id,
         std::optional<quint64> writtenAt);
// The folder of a drive ("C:") its files lie below.
void addDriveFolder(int kind, QStringView drive, const DriveFolderSeen& seen);
// The listing is complete.
void end(int kind);
// What the listing saw of that file; nothing found when it saw none (or the
// kind was listed by another start whose times file was not loaded).
Seen find(int kind, QStringView driveFolder, QStringView name);
DriveFolderSeen findDriveFolder(int kind, QStringView drive);
void forget(int kind);
// Whether what a listing of the kind saw is known in this run (it listed
// here, or load() read its file).
bool known(int kind);
// The key a file is kept under: the same in every start of the program.
quint64 keyOf(QStringView driveFolder, QStringView name);
// The keys of the files of one folder, many names in turn:
// FolderKey(folder).of(name) is keyOf(folder, name).
class FolderKey {
public:
    FolderKey() = default;
    explicit FolderKey(QStringView driveFolder);
    // The same for a folder of ASCII bytes (each byte a character).
    static FolderKey ofAsciiFolder(QByteArrayView driveFolder);
    quint64 of(QStringView name) const;
    // The same for a name of ASCII bytes.
    quint64 ofAscii(QByteArrayView name) const;

private:
    quint64 m_h = 0;
};
// Whether every byte is ASCII: a name or folder the ...Ascii keys take.
bool isAscii(QByteArrayView bytes);
// The key a drive's folder ("C:", "c:\\") is kept under.
quint64 driveKeyOf(QStringView drive);

// Writes what the kind's listing saw into the times file at path (in full,
// or not at all), tied to its lists by `stamp` (the set's own, as its state
// row keeps it); false when it could not be written.
bool save(int kind, const QString& path, quint64 stamp);
// Reads a times file for a start that did not list the kind. It is checked
// as the lists are: it is opened without following a link and without
// waiting (a named pipe in its place never holds the start), must be a
// plain file, whole and sound, and, where the stamp of its lists is given,
// made with them. Anything else is named; nothing is known then. A times
// file of an earlier version (instants only) is read as it is.
struct Loaded {
    enum Outcome {
        Read,         // known now
        Missing,      // no such file
        Link,         // a symbolic link stands there
        NotPlain,     // something that is no plain file (why says what)
        Unreadable,   // it could not be read (why: the system's reason)
        Damaged,      // its content is no whole times file (why says how)
        OtherListing, // a sound times file of another listing
    };
    Outcome outcome = Missing;
    QString why;
    // A times file of this version: it keeps every listed file, with its
    // identity; an earlier version's kept instants only.
    bool whole = false;
    // What the event log says after the file's name of an outcome other
    // than Read ("is missing", "is damaged, ..."); empty for Read.
    QString problem() const;
};
// Opens the file at path as a times file or a set's list is opened: what
// stands there is looked at first, and a link, a named pipe or a device is
// named, never opened nor waited on. The descriptor with *st, or -1 with *l
// saying why (Missing, Link, NotPlain or Unreadable).
int openPlain(const QString& path, Loaded* l, struct stat* st);
Loaded load(int kind, const QString& path, std::optional<quint64> stamp);

// What a times file keeps of one file, as read() hands it over.
struct KeptFile {
    quint64 key = 0;                  // keyOf(its folder, its name)
    FileIdentity id;                  // not known: an earlier version's, or two files of one key
    std::optional<quint64> writtenAt; // not known: two files of one key
};
struct Reading {
    // First, how many drive folders and files follow.
    std::function<void(quint64 files, quint64 driveFolders)> expect;
    // Each drive folder by its key (driveKeyOf), then each file, each in
    // ascending order of key.
    std::function<void(quint64 key, const DriveFolderSeen& seen)> driveFolder;
    std::function<void(const KeptFile& file)> file;
};
// Reads a times file with the checks and outcomes of load(), handing what it
// keeps to the caller instead of making it known for a kind (what an earlier
// listing of the kind saw stays as it is). What was handed over counts only
// when the outcome is Read.
Loaded read(const QString& path, std::optional<quint64> stamp, const Reading& reading);
} // namespace listedfiles

} // namespace platform
