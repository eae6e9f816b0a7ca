#pragma once

// File work behind a virtual drive's tray: the disc in the tray is
// <folder>/tray.iso with a small note beside it (tray.iso.medium) that says
// what kind of blank it was, whether it was closed, and where a write began
// that was not seen to end. Internal to the burning layer; the worker calls
// these.

#include "burner/VirtualDrives.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace burner::tray {

struct TrayInfo {
    bool present = false;
    QString image;
    // Why the tray holds no disc this user may use although something is
    // there (the drive's folder or the image is another user's, the image is
    // a link, something that is no folder or no file stands at the folder's
    // or the image's name, the note beside the disc cannot be read): empty
    // when there is none or it is usable.
    QString refusal;
    // The disc's kind as its note names it; a disc without a note is of the
    // drive's kind.
    MediumKind kind = MediumKind::DvdRw;
    // Whether the disc can be erased and written over: a rewritable disc in
    // a drive of a rewritable kind. A write-once drive takes every disc as
    // write-once, whatever its note says (an older build noted its first
    // written disc as a DVD-RW).
    bool rewritable = false;
    bool closed = false;
    // The block at which a write began that has not been seen to end (the
    // program was killed, or the write failed after it had begun), -1 for
    // none. On a write-once disc its blocks cannot be written again.
    qint64 openWrite = -1;
    // What the disc holds, in blocks: its kind's capacity, whatever the size
    // of the image (a blank a user made smaller holds as much as any disc of
    // its kind: the image grows as it is written), unless its note names a
    // smaller disc of the kind.
    qint64 capacity = 0;
};

// What changes when the disc in the tray changes or is written.
struct TraySignature {
    bool exists = false;
    qint64 size = -1;
    qint64 mtimeNs = 0;
    qint64 metaMtimeNs = 0;
    bool operator==(const TraySignature& o) const
    {
        return exists == o.exists && size == o.size && mtimeNs == o.mtimeNs && metaMtimeNs == o.metaMtimeNs;
    }
};

QString imagePath(const QString& folder);
// What the drive holds is its user's: its folder, once there, is a folder of
// his (platform::whyNotUsersFolder), and the disc in its tray a plain
// file of his, never a link. A disc a user put in by hand (the blank made
// with `truncate`, whatever his creation mask gave it) is made his alone
// (0600) through the file as opened before anything is written into it. Why
// the tray's folder or disc is refused; empty when it is the user's (or
// there is none yet), naming the drive when its name is given. What stands
// in their place is named too: a link that leads nowhere, a file, a pipe or
// a device at the folder's name, a pipe or a folder at the disc's, and a
// note beside the disc that is no plain file or cannot be read (the disc's
// files are read without waiting, platform::PlainFile). Changes nothing.
QString refusal(const QString& folder, const QString& driveName = QString());
// Every call that reads the tray takes the drive's kind: the kind of a disc
// that has no note yet (a blank a user made), kept in every note written
// for it. A disc that is not the user's is not present (its refusal says
// why); one of his that others may read is made his alone.
TrayInfo read(const QString& folder, MediumKind driveKind);
TraySignature signature(const QString& folder);
// Whether the drive's folder is there (anything at its name counts: a file
// there is said by the drive's refusal, and nothing is made over it).
bool folderThere(const QString& folder);
// Why the drive's folder is not there, naming the drive when its name is
// given.
QString notThereText(const QString& folder, const QString& driveName = QString());
// Makes the drive's folder (0700, and every folder missing above it) below a
// folder of the user's (or root's) only: what the user does who makes the
// drive, never a run that finds it missing. True when it is there.
bool makeFolder(const QString& folder, QString* error);
// A fresh blank in the drive's folder: a sparse file of the kind's capacity,
// or of `blocks` (a smaller disc of the kind, which its note names) when
// given. A folder that is not there is not made: the blank is refused.
bool putBlank(const QString& folder, MediumKind kind, QString* error, qint64 blocks = 0);
// Moves the disc to the next numbered image beside the tray (a disc that is
// not the user's stays where it is).
bool eject(const QString& folder, QString* error);
QStringList ejected(const QString& folder);
bool setClosed(const QString& folder, MediumKind driveKind, bool closed);
// A write begins at block lba of the disc in the tray: noted before a block
// is written, so a program killed meanwhile leaves the note behind.
bool beginWrite(const QString& folder, MediumKind driveKind, qint64 lba, QString* error);
// The write has ended; keepNote leaves the note (a write-once disc that a
// failed write has written to).
bool endWrite(const QString& folder, MediumKind driveKind, bool keepNote);
// Whether the image holds data at or after block lba (a write reached it).
// True when that cannot be told.
bool holdsDataFrom(const QString& image, qint64 lba);
// Clears the whole image (it stays sparse) / count blocks from lba.
bool zeroImage(const QString& image, QString* error);
bool zeroBlocks(const QString& image, qint64 lba, qint64 count);

} // namespace burner::tray

namespace burner::engine {
using tray::TrayInfo;
using tray::TraySignature;
} // namespace burner::engine
