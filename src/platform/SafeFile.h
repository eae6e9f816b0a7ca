#pragma once

#include <QString>
#include <QtGlobal>
#include <ctime>
#include <optional>
#include <vector>

namespace platform {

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
class PartialFile {
public:
    explicit PartialFile(const QString& target);
    ~PartialFile();
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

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
    // holds: those of a writer that was killed. The temporary file of a
    // PartialFile is held (holdInUse) from open() until it is committed or
    // removed, so one being written is never taken. Returns how many went.
    static int removeAbandoned(const QString& target);

    const QString& target() const { return m_target; }
    const QString& tempPath() const { return m_temp; }
    qint64 written() const { return m_written; }
    const QString& errorString() const { return m_error; }
    // The system's reason alone ("No space left on device"), without the
    // file's name; empty while nothing failed.
    const QString& reason() const { return m_reason; }

private:
    bool failWith(const QString& what, int err);
    // Gives a file that ends in a hole its length.
    bool setLength();
    // Gives the file the times it is to keep, if any.
    void applyTimes();
    // Closes the synced file and renames it to the target.
    bool renameIntoPlace(bool mayReplace);

    QString m_target;
    QString m_temp;
    int m_fd = -1;
    qint64 m_written = 0;
    bool m_endsInHole = false;
    bool m_flushed = false;
    std::optional<std::pair<timespec, timespec>> m_times;
    QString m_timesRefusal;
    QString m_error;
    QString m_reason;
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
// Removes `path` (a file, or a folder with all it holds, never following a
// link) when no running program holds it in use. True when it was removed.
bool removeIfAbandoned(const QString& path);

// Renames `from` to `to` without replacing an existing `to` (atomic where
// the file system supports it). False with errno set when it fails.
bool renameNoReplace(const QString& from, const QString& to);

} // namespace platform
