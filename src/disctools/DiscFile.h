#pragma once

#include "base/ListFile.h"

#include <QString>
#include <QtGlobal>
#include <functional>

class QFile;

// The one way the disc tools open a file of a disc: its lists, its disc
// information, its key, its catalogues, a backed-up file, an enciphered
// copy or a piece.
//
// A disc is read as it is, and a damaged, badly copied or hostile one holds
// entries that only have a file's name: a named pipe (opened for reading, it
// waits for a writer that never comes), a socket, a device, a folder, or a
// symbolic link that leads off the disc to some file of the machine. Only a
// plain file that lies on the disc once every link on its way is followed is
// opened, and never in a way that can block; anything else is refused and
// named for what it is.
namespace disctools {

class DiscFile {
public:
    enum class Fault {
        None,
        Missing,    // nothing of that name (or a link that leads nowhere)
        NotPlain,   // a named pipe, a socket, a device, a folder
        LeadsOff,   // a link that leads off the disc
        Unreadable, // it cannot be opened, or changed while it was
    };

    DiscFile() = default;
    DiscFile(DiscFile&& other) noexcept;
    DiscFile& operator=(DiscFile&& other) noexcept;
    DiscFile(const DiscFile&) = delete;
    DiscFile& operator=(const DiscFile&) = delete;
    ~DiscFile();

    bool isOpen() const { return m_fd >= 0; }
    Fault fault() const { return m_fault; }
    // The open descriptor (read only, blocking reads); -1 when refused.
    int fd() const { return m_fd; }
    // Its size in bytes when it was opened.
    qint64 size() const { return m_size; }
    // The descriptor, no longer closed by this object.
    int release();
    // Hands the descriptor to a QFile (which closes it); false when refused.
    bool openIn(QFile& file);

    // Why it was refused, as a sentence about `name` (the file as the
    // message names it): "DISK.NFO is a named pipe (FIFO), not a file",
    // "... leads outside the disc", "... is not on the disc", "... cannot be
    // read: <the system's reason>". Empty when it is open.
    QString why(const QString& name) const;

private:
    friend DiscFile openDiscFile(const QString& path, const QString& disc);
    friend class DiscFolder;
    int m_fd = -1;
    qint64 m_size = -1;
    Fault m_fault = Fault::Missing;
    QString m_what;   // what the entry is, for NotPlain ("a named pipe (FIFO)")
    QString m_reason; // the system's reason, for Unreadable
};

// Opens the file at `path` for reading when it is a plain file that lies in
// the folder `disc` (the disc's root or the session folder the file belongs
// to) once every link is followed; `disc` empty: the folder that holds the
// file. Nothing else is opened, and nothing is opened in a way that waits:
// a named pipe, socket, device or folder is looked at, not opened, and the
// file opened is looked at again through its descriptor.
DiscFile openDiscFile(const QString& path, const QString& disc = QString());

// The files of one disc (or session) folder opened one after the other, as
// a restore or a check opens thousands: by the same rules as openDiscFile,
// and with the same result, at a fraction of its cost. The folder is looked
// up once and kept open; a plain file reached from it through plain folders
// only (no link on the way, no "." or "..") is looked at and opened by its
// path below that folder, the system refusing any step that would leave the
// folder or follow a link. Anything else (a link, something not a plain
// file, a path outside the folder, a system without those refusals) takes
// openDiscFile's own way. One object per thread.
class DiscFolder {
public:
    explicit DiscFolder(const QString& disc);
    ~DiscFolder();
    DiscFolder(const DiscFolder&) = delete;
    DiscFolder& operator=(const DiscFolder&) = delete;

    // openDiscFile(path, disc).
    DiscFile open(const QString& path);

private:
    QString m_disc;
    QByteArray m_prefix; // the disc's path as given, with its '/'
    int m_root = -1;     // the disc's folder, every link followed
    bool m_beneathWorks = true;
};

// Reads the lines of a disc's file opened so (listfile::readLines). When it
// is refused (opened false) or fails while it is read, error says why as a
// sentence about `name` (its file name when empty), without a full stop.
listfile::LinesRead readDiscLines(const QString& path, const std::function<bool(const listfile::Line&)>& take,
                                  const QString& name = QString());

} // namespace disctools
