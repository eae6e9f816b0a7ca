#pragma once

#include <QString>
#include <QtGlobal>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

struct stat;

namespace platform {

// A folder opened once, held by its descriptor: what is made in it (a
// restore's files, a private folder's) is made through the descriptor
// (openat, mkdirat, renameat, unlinkat), never through its path looked up
// again. A folder renamed meanwhile and another thing put at its name (a
// link to elsewhere, another user's folder) gets nothing; whether its path
// still names it is asked of stillAtItsPath().
class OpenFolder {
public:
    // Opens the folder at `path`: never through a link at its name unless
    // followLinkAtName. Null with *error (errno; ELOOP for a link at its
    // name) when it cannot be opened or is no folder.
    static std::shared_ptr<OpenFolder> open(const QString& path, int* error, bool followLinkAtName = false);
    // Takes over `fd`, an open descriptor of the folder at `path`.
    static std::shared_ptr<OpenFolder> adopt(int fd, const QString& path);
    ~OpenFolder();
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    int fd() const { return m_fd; }
    // The path it was opened as (for texts and for the desktop).
    const QString& path() const { return m_path; }
    dev_t device() const { return m_device; }
    ino_t inode() const { return m_inode; }
    // Whether its path names this folder still (no link followed at its
    // name): false once it was moved, removed or replaced.
    bool stillAtItsPath() const;
    // The folder `name` in it, made with `mode` when there is none, opened
    // from it without following a link. Null with *error when it cannot be
    // made or opened, or is no folder.
    std::shared_ptr<OpenFolder> folder(const QString& name, unsigned mode, int* error) const;
    // Whether anything, a dangling link included, has this name in it.
    bool holds(const QString& name) const;
    // Removes everything in it, never following a link. False when
    // something could not be removed.
    bool removeContents() const;

private:
    OpenFolder(int fd, const QString& path, const struct stat& st);
    int m_fd = -1;
    QString m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

// Removes everything in the folder open as `fd`, never following a link
// (OpenFolder::removeContents).
bool removeContentsAt(int fd);

// Six letters or digits at random, for a new name as mkstemp makes them.
QString uniqueNamePart();

// A file that appears under its final name only when it is complete.
//
// Restoring, copying, splitting and joining write into a temporary file
// beside the target (a hidden name in the same folder, so the final rename
// never crosses a file system) and rename it over when the last byte is
// written and synced. Anything short of commit() (a failure, a stop, the
// object going away) removes the temporary file, so the target name never
// holds a partial or wrong file. commit() replaces an existing target only
// when told it may; otherwise an existing target makes it fail and nothing
// is overwritten, also when another program creates that name meanwhile.
//
// The file is made and named through the target folder's descriptor (the
// folder given, or the one of the path opened once by open()), so it never
// lands anywhere else, and it takes its name from what was written: it is
// made without a name (O_TMPFILE) and linked under its name once complete,
// so nobody can swap it for his own file meanwhile, nor take it away under
// another name. Where the file system makes no unnamed files, it is written
// under a hidden temporary name, its owner's alone (mode 0600) and held,
// and renamed only while that name holds the file written (looked at again
// at the target's name after the rename); it gets its mode through the
// descriptor written, once its name holds it.
//
// Its mode: a copy of a user's file (copyOf) is made with the file's read
// and write bits from its first byte and keeps them; a file brought back
// (bringsBack: restored, deciphered or joined from a disc) gets the mode of
// its copy on the disc; any other file the mode any new file of the user
// gets. Each less the creation mask, never wider.
class PartialFile {
public:
    explicit PartialFile(const QString& target);
    // The file `name` in a folder opened once.
    PartialFile(std::shared_ptr<const OpenFolder> folder, const QString& name);
    ~PartialFile();
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    // The file is a copy of a file of that mode (st_mode): called before
    // open(), the temporary file is made with the file's read and write
    // bits, less the creation mask, and commit() leaves them as they are. A
    // copy of a private file is its owner's alone throughout; none is ever
    // opened up once complete. (removeAbandoned() takes only temporary
    // files of mode 0600: one of a copy of a wider file stays for the
    // caller, who removes its work folder whole.)
    void copyOf(unsigned sourceMode);
    // The file brings back a file of that mode (st_mode: its copy on a disc,
    // the pieces of a split file): it gets its permission bits (read, write
    // and execute, never a set-id or sticky bit) less the creation mask, as
    // cp and tar give a file they make, so it is never wider than the copy
    // it comes from. Called again once open (a later piece of a joined
    // file), the file keeps only the bits both give.
    void bringsBack(unsigned sourceMode);
    // Creates the temporary file (the target's folder must exist).
    bool open();
    bool write(const char* data, qint64 size);
    // As write(), but bytes that are all zero become a hole: the file reads
    // the same, and a sparse source (a disc image, a virtual machine's disk)
    // costs no room where it has none.
    bool writeSparse(const char* data, qint64 size);
    // `size` bytes of zeros as a hole (the source has a hole there).
    bool writeHole(qint64 size);
    // Copies up to `size` bytes from the open file descriptor `source` at its
    // current offset (in the kernel where the file systems allow it); the
    // number of bytes copied (fewer at the source's end), or -1 when reading
    // (*readFailed set) or writing failed; the temporary file is then gone.
    qint64 copyFrom(int source, qint64 size, bool* readFailed);
    // Syncs and renames to the target; false (and the temporary file gone)
    // when that fails or the target exists and mayReplace is false.
    bool commit(bool mayReplace);

    // Many small files: one flush of each file system the files lie on
    // takes the place of one sync per file (a restore of thousands of files
    // would otherwise wait for the disc thousands of times). After
    // flushAll() succeeded, commitFlushed() only renames; a file that was
    // written to after the flush is synced by it as commit() does. A file
    // that cannot be flushed is discarded (its errorString() says why) and
    // flushAll() returns false; the others stay open for their commit.
    static bool flushAll(const std::vector<PartialFile*>& files);
    bool commitFlushed(bool mayReplace);

    // The access and modification times the file takes when it is complete
    // (given by commit() or flushAll(), after its last byte, so no write
    // changes them again). A file system that refuses them does not fail
    // the file: timesRefusal() then says why.
    void keepTimes(const timespec& accessed, const timespec& modified);
    const QString& timesRefusal() const { return m_timesRefusal; }
    // Removes the temporary file.
    void discard();

    // Removes the temporary files of `target` that no running program
    // holds: those of a writer that was killed (its own, mode 0600, plain
    // files, never a link). The temporary file of a PartialFile is held
    // (holdInUse) from open() until it is committed or removed, so one being
    // written is never taken. Returns how many went.
    static int removeAbandoned(const QString& target);
    // The same for the file `name` of a folder opened once.
    static int removeAbandoned(const OpenFolder& folder, const QString& name);
    // What a temporary file was once made: its inode, and the owner and
    // permission bits it showed. Where the file system keeps modes and
    // owners, that is this user and 0600; one that keeps none (vfat, exFAT,
    // many FUSE file systems) shows every file with the same ones (0700 or
    // 0755, the user who mounted it), and only what was noted of the file
    // itself tells it from a user's file of a like name.
    struct Made {
        ino_t inode = 0;
        unsigned owner = 0;
        unsigned mode = 0;
    };
    // Removes the temporary file `name` in the folder open as dirFd when it
    // is still the file made (a plain file of that inode, showing the owner
    // and mode it showed when made) and nobody holds it. True when it went.
    static bool removeAbandonedAt(int dirFd, const QString& name, const Made& made);

    // Each temporary file made, as it is made (on the writer's thread): its
    // folder, its name and what it is (its status once made its owner's
    // alone, as far as the file system keeps modes). A disc tool notes them
    // where its next start finds what a killed run left. Empty: nobody is
    // told.
    using MadeNotice = std::function<void(const OpenFolder& folder, const QString& tempName, const struct stat& made)>;
    static void setMadeNotice(MadeNotice notice);

    const QString& target() const { return m_target; }
    // The hidden temporary name's path while it is written under one (empty
    // for a file made without a name).
    const QString& tempPath() const { return m_temp; }
    // Whether it is written without a name (false once it has its own).
    bool unnamed() const { return m_unnamed; }
    // The folder it is written in (null before open()).
    const std::shared_ptr<const OpenFolder>& folder() const { return m_folder; }
    qint64 written() const { return m_written; }
    const QString& errorString() const { return m_error; }
    // The system's reason alone ("No space left on device"), without the
    // file's name; empty while nothing failed.
    const QString& reason() const { return m_reason; }
    // The system's reason as its number (errno); 0 while nothing failed.
    int errorNumber() const { return m_errno; }

private:
    bool failWith(const QString& what, int err);
    // The same with words of our own for why.
    bool failWithText(const QString& why, int err);
    // Gives a file that ends in a hole its length.
    bool setLength();
    // The mode the file is to have, less the creation mask.
    mode_t finalMode() const;
    // Gives the file the times it is to keep, if any.
    void applyTimes();
    // Names the synced file (links the unnamed one, renames the one written
    // under a temporary name) and closes it.
    bool nameIt(bool mayReplace);
    // Renames the file written under the temporary name `tempName` to the
    // target while that name holds it, and checks the target's name holds
    // it after.
    bool renameWritten(const QByteArray& tempName, bool mayReplace);

    QString m_target;
    QString m_name;     // the target's name in its folder
    QString m_tempName; // the temporary file's
    QString m_temp;     // its path, for texts
    std::shared_ptr<const OpenFolder> m_folder;
    bool m_folderGiven = false;
    int m_fd = -1;
    bool m_unnamed = false; // made without a name (O_TMPFILE)
    qint64 m_written = 0;
    bool m_endsInHole = false;
    bool m_flushed = false;
    std::optional<std::pair<timespec, timespec>> m_times;
    std::optional<unsigned> m_copyMode;    // the permission bits of the file it copies
    std::optional<unsigned> m_broughtMode; // those of the copy it brings back
    QString m_timesRefusal;
    QString m_error;
    QString m_reason;
    int m_errno = 0;
};

// The system's text for an error number.
QString errnoText(int err);

// What a file system entry that is no plain file is, in words ("a named
// pipe (FIFO)", "a character device", ...), from its mode (st_mode); empty
// for a plain file.
QString notPlainFileText(unsigned mode);

// Opens the file at path (creating it with mode, never through a link) and
// takes an exclusive lock on it (flock) without waiting. Locked: *fd holds
// the lock, which ends when it is closed or the process ends. Busy: another
// open file holds it. Failed: *error is the errno of the failing step.
enum class LockOutcome { Locked, Busy, Failed };
LockOutcome openLocked(const QByteArray& path, unsigned mode, int* fd, int* error);

// A file descriptor that closes itself on every way out.
struct OpenFd {
    OpenFd() = default;
    explicit OpenFd(int descriptor)
        : fd(descriptor)
    {
    }
    OpenFd(const OpenFd&) = delete;
    OpenFd& operator=(const OpenFd&) = delete;
    ~OpenFd();

    int fd = -1;
};

// A file or folder a running program made for itself and removes when it
// ends (a temporary copy, a partial file) is held in use by an exclusive
// advisory lock (flock) on an open descriptor of it. The kernel drops the
// lock when the holder ends, however it ends, so one that nobody holds was
// left by a program that is gone, and a later program may remove it.
//
// Holds the file or folder open as `fd` in use, waiting while another
// program looks at it for a moment. True when it is held and `path` still
// names it (false: someone removed it meanwhile; make a new one). On a file
// system without such locks it counts as held, and nobody removes it.
bool holdInUse(int fd, const QString& path);
// The same for the file `name` of the folder open as dirFd.
bool holdInUseAt(int fd, int dirFd, const QByteArray& name);
// Whether `name` in the folder open as dirFd names the file open as fd
// (no link followed).
bool namesSameFile(int fd, int dirFd, const QByteArray& name);
// Removes `path` (a file, or a folder with all it holds, never following a
// link) when no running program holds it in use. True when it was removed.
bool removeIfAbandoned(const QString& path);

// Renames `from` to `to` without replacing an existing `to` (atomic where
// the file system supports it). False with errno set when it fails.
bool renameNoReplace(const QString& from, const QString& to);

// Puts what was made, renamed or removed in the folder at `path` on the
// device, so it outlasts a crash or a power cut as the files' own bytes do
// once synced: 0 when it is there (or the file system keeps no such flush
// of a folder), else the system's reason (errno).
int flushFolder(const QString& path);

} // namespace platform
