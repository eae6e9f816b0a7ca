#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QFile;

// The one way a program opens a file it reads by its name: its settings,
// its work lists, the times file and what the verified discs of a set hold,
// the key file, a virtual drive's disc and the note beside it, the
// toolkit's settings file, the lists and files of a disc.
//
// Whatever stands at such a name is what is there: a named pipe (opened
// for reading the usual way, it waits for a writer that may never come, and
// the program with it, holding its locks), a device, a socket or a folder
// as well as the file. Only a plain file is read: the name is looked at
// before anything is opened (a pipe or a device is never opened), the file
// is opened without waiting and looked at again through its descriptor
// (something put in its place meanwhile is refused as what it is), and only
// then are reads made to wait for the disc, as reads of a file do. Anything
// else is named for what it is and never read.
namespace platform {

class PlainFile {
public:
    enum class Fault {
        None,
        Missing,    // nothing at all at the name
        NotPlain,   // a named pipe, a socket, a device, a folder; a symbolic link where none is taken
        Unreadable, // it cannot be looked at or opened, or read (error() says why); a link that leads
                    // nowhere, a folder on its way that is none
    };
    // Whether a symbolic link at the name is followed to the file it leads
    // to, or is itself refused (a file only the program itself makes there,
    // which a link never stands for).
    enum class Links { Follow, Refuse };

    // Opens the file at `path` for reading, as said above.
    static PlainFile open(const QString& path, Links links = Links::Follow);

    PlainFile() = default;
    PlainFile(PlainFile&& other) noexcept;
    PlainFile& operator=(PlainFile&& other) noexcept;
    PlainFile(const PlainFile&) = delete;
    PlainFile& operator=(const PlainFile&) = delete;
    ~PlainFile();

    bool isOpen() const { return m_fd >= 0; }
    Fault fault() const { return m_fault; }
    // The open descriptor (read only, reads wait as a file's do); -1 when
    // refused.
    int fd() const { return m_fd; }
    // Its size in bytes when it was opened.
    qint64 size() const { return m_size; }
    // The type bits (of st_mode) of what stands at the name, for a refusal
    // NotPlain (S_IFLNK for a link that is not taken); 0 otherwise.
    unsigned type() const { return m_type; }
    // The system's reason (errno) of a refusal Unreadable.
    int error() const { return m_error; }

    // Why it is refused, after the file's name: "is not there", "is a named
    // pipe (FIFO), not a file", "is a folder, not a file", "could not be read
    // - Permission denied". Empty when it is open.
    QString problem() const;
    // The same as a sentence about the file as a message names it ("The key
    // file /x/bin/KEY is a named pipe (FIFO), not a file").
    QString why(const QString& name) const;

    // The descriptor, no longer closed by this object.
    int release();
    // Hands the descriptor to a QFile (which closes it); false when refused.
    bool openIn(QFile& file);
    // Reads the whole file when it holds at most `most` bytes (a small file:
    // a note, a key); false (refused as Unreadable: too large, or the read
    // failed) otherwise. The descriptor is closed either way.
    bool readAll(QByteArray* bytes, qint64 most);

private:
    PlainFile& refuse(Fault fault, int err = 0, unsigned type = 0);

    int m_fd = -1;
    qint64 m_size = -1;
    Fault m_fault = Fault::Missing;
    unsigned m_type = 0;
    int m_error = 0;
};

} // namespace platform
