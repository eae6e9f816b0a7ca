#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace platform {

class OpenFolder;

// A place of one's own: a folder a program runs from, or keeps a socket, a
// lock or work files in, is out of every other user's reach. Nobody but its
// user (and root) may rename or replace it, nor anything above it: code a
// program loads by path from there (the loader follows $ORIGIN by path) and
// files it hands to another program by path (the desktop opens a file by
// its path) are then the ones it put there. The folder itself is opened
// without following a link and held, and what is made in it is made
// through what is held.

// Why another user than this one or root could rename or replace what the
// folder at `path` holds: some folder from the root down to it (its path as
// the system resolves it, links followed) is another user's, or others may
// write in it and it has no sticky bit (in a sticky folder, such as /tmp,
// each user may rename or remove only what is his own). Empty when nobody
// could. `resolved`, when given, receives the path as resolved.
QString whyNotOwnPlace(const QString& path, QString* resolved = nullptr);

// The folder at `path` opened as a place of one's own (checked as above, a
// folder at a time from the root, never through a link) and held; its path
// is the resolved one. Null with *why when it is no such place or cannot be
// opened; `error`, when given, receives the system's reason (errno) when it
// could not be opened, 0 when it was refused.
std::shared_ptr<OpenFolder> openOwnPlace(const QString& path, QString* why, int* error = nullptr);

// Whether the folder open as `fd` is this user's and no other user may
// enter or read it (no group or other bits in its mode).
bool privateToUser(int fd);

// The folder `name` in the folder open as `parentFd` (whose path is
// `parentPath`, for texts), made with mode 0700 when it is missing and
// `make`, opened without following a link at its name and held: only a
// folder of this user's that no other user may enter or read (no group or
// other bits in its mode). Null with *why ("/tmp/x is a symbolic link",
// "/tmp/x is another user's folder", ...) otherwise.
std::shared_ptr<OpenFolder> openPrivateFolderAt(int parentFd, const QString& parentPath, const QString& name,
                                                bool make, QString* why);

// Whether a file or folder of that owner is this user's: its owner is the
// user the program runs as (its real, effective or file-system user). Root's
// is another user's for every user but root.
bool ownedByThisUser(unsigned owner);

// A folder of the user's, to keep and make his things in (a data folder, a
// virtual drive's folder): whose it is, not who may write in it (a folder
// his own group may write in stays his). Why the folder at `path`, there
// already, is none: it, or a folder on its way from the root (its path as
// the system resolves it, links followed), is another user's (root's
// folders on the way are not); with `itself`, the folder itself must be
// this user's (root's is another's for every user but root), else root's
// will do too. Empty when it is one; the reason otherwise ("/home/ann is
// another user's folder").
QString whyNotUsersFolder(const QString& path, bool itself = true);
// The same folder opened (a folder at a time from the root, never through
// a link) and held, its path the resolved one; null with *why. `error`,
// when given, receives the system's reason (errno) when it could not be
// opened, 0 when it was refused.
std::shared_ptr<OpenFolder> openUsersFolder(const QString& path, QString* why, int* error = nullptr,
                                            bool itself = true);

// A folder the user's files are brought back into (a restore's target, a
// join's): reached from the root a folder at a time, each opened from the
// one held before it, so that what is written there is written where the
// user stands, whoever runs the program (root too).
//
// A symbolic link on the way is followed only where nobody but root and
// this user could have put it: a link of root's or this user's, in a folder
// of root's or this user's that no other user may write in (sticky or not;
// its group's write bit counts unless the group is this user's own, of his
// name and nobody else's). Any other link (one in another user's folder, in a folder others may
// write, or another user's own) is refused, and so is any link at the
// target's own name: nothing is written through it.
// A folder on the way that is another user's (neither this user's nor
// root's) is refused, unless the program runs as root: an administrator
// brings back a user's files into the user's folders, and following no link
// another could have put is what keeps that safe. Only into the folders of
// the user whose file it brings back, though (`owner`: the file's owner as
// the disc records it; not known: nobody's but root's): a folder on the way
// that is any other user's is named, first of them, for the caller to ask
// about, as that user may read, remove or replace what is put there (a
// folder another user made where root's or the file's own user's was). A
// folder on the way that other users may write in without the sticky bit
// (its group's the same way) is named, first of them, for the caller to say
// or ask about: another may remove or replace what is put there.
struct TargetFolder {
    enum class Refusal {
        None,
        Link,         // `where` is a link that is not followed
        AnotherUsers, // `where` is another user's folder
        NotReached,   // `error` says why (ENOENT: `where` is missing)
    };
    // The folder, held; null when refused or not reached. Its path is the
    // one reached (any link followed resolved).
    std::shared_ptr<OpenFolder> folder;
    Refusal refusal = Refusal::None;
    QString where;
    int error = 0;
    // The first folder on the way other users may write in without the
    // sticky bit, and its words ("/srv/x may be written by other users and
    // is not sticky"); empty when none.
    QString openToOthers;
    QString openToOthersWhy;
    // As root: the first folder on the way that is neither root's nor the
    // file's own user's, and its words ("/srv/x is another user's folder");
    // empty when none.
    QString anotherUsers;
    QString anotherUsersWhy;
    // The words of each folder named on the way for the caller to ask
    // about before anything is put there (another user's first): none, one
    // or both of the above.
    QStringList doubts() const;
};
// A relative `path` is taken from the working folder; its "." and ".." are
// taken as written.
TargetFolder openTargetFolder(const QString& path, std::optional<unsigned> owner);

} // namespace platform
