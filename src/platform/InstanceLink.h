#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// The client side of the per-user instance sockets (the disc tools use it
// too, so it needs no widgets): every running Corvane instance listens on a
// local socket of its own in a folder only its user can reach (under
// $XDG_RUNTIME_DIR, named with the numeric user id). Through it the other
// programs ask whether it writes a disc, and a scheduled start asks the
// interactive instance to close. The listening side is InstanceServer.
//
// Requests are one line: "WRITING" (answer: "WRITING", then "YES" while a
// burn of that instance is in progress, at every stage of it, else "NO") or
// "CLOSE <deadline>" (answer "OK" when the instance agreed to close, "BUSY"
// when it is the interactive instance and refuses, "NO" when it is no
// interactive instance). The deadline (milliseconds since the epoch) is the
// moment the asker stops waiting: a request found then or later is dropped
// unanswered, so an instance that was too busy to answer in time never acts
// on it after the asker has given up.
namespace instances {

// What an instance answers a request to close.
enum class CloseReply {
    Agreed,         // it closes
    Busy,           // the interactive instance, in the middle of something
    NotInteractive, // a scheduled instance, or one still starting
};

// How a request to close the interactive instance ended.
enum class CloseOutcome {
    Closed,     // the interactive instance agreed and closes
    Refused,    // it answered that it is busy and stays
    NoAnswer,   // an instance took the request and gave no answer in time
    NotRunning, // no interactive instance listens
};

// The folder of the per-user sockets: the first of these places that is a
// place of the user's own (platform::openOwnPlace: another user's folder, or
// one others may write in without the sticky bit, is passed over and
// nothing is made in it):
// $XDG_RUNTIME_DIR, without it (a start from cron) the user's session
// folder /run/user/<uid> when there is one; the temporary folder
// ($TMPDIR, else /tmp); the user's cache folder ($XDG_CACHE_HOME, else
// ~/.cache, made when missing). The runtime folder itself holds them when
// it is the user's alone; otherwise they go into a private folder of our
// own below the place (corvane-<uid> in the runtime folder, corvane-run-<uid>
// in the others), never made private by changing a folder Corvane did not
// make. A folder of our own is opened without following a link at its
// name and taken only when it is the user's and nobody else may enter it: a
// link, another user's folder or one others may enter at its name (in a
// temporary folder any user may put one there first) is never written
// through; the next place is taken instead, so such a name never stops a
// start for ever. Every start of the user meets the same folder: the first
// one of our own that is there already, in that order, and only with none
// the first that can be made. The instance lock (platform/InstanceLock.h)
// lives there too.
//
// The folder is held from its first use on, and every later use (a socket's
// listening and every request to one, the lock, the list of instances) goes
// through what is held, never through its name looked up again.
struct SocketFolder {
    QString path;    // the path that reaches it as held (empty when refused)
    QString named;   // its own path, for texts
    QString problem; // why there is none ("no folder for the instance sockets
                     // that only this user may enter (...; ...)", each
                     // place's reason)
};
// Made where there is none when `make`; otherwise only looked for (the disc
// tools, which ask the instances, make nothing: where no folder is there,
// no Corvane listens).
SocketFolder heldSocketFolder(bool make = true);
// Its path as held (empty when the folder is refused).
QString socketFolder();
// The socket path of the instance with that process id (empty when the
// folder is not the user's own).
QString socketPathFor(qint64 pid);
// Socket paths of every instance of this user, oldest first (the folder
// looked for, not made).
QStringList socketPaths();
// One request to one socket; empty answer when it does not answer in time.
QStringList ask(const QString& socketPath, const QString& request, int timeoutMs = 1500);
// (Whether another instance runs is no question to the sockets, whose
// answers can come late: platform/InstanceLock.h.)
// The time an asker waits for the answer to a request to close, in
// milliseconds of the program clock.
constexpr int kCloseWaitMs = 5000;
// Asks the instances in turn to close until one agrees or refuses; an
// instance that takes the request and does not answer within the wait
// (timeoutMs, or kCloseWaitMs of the program clock when negative) ends the
// asking too. Instances that are no interactive one, or that do not listen
// at all, are passed over.
CloseOutcome askToClose(const QString& ownSocket = QString(), int timeoutMs = -1);

// Deletes the sockets of this user's instances whose process no longer
// runs (one ended by a signal leaves its name behind); the sockets of live
// processes stay. The program that takes the instance lock does it then:
// the one instance there is clears them away.
void removeSocketsOfEndedInstances();

// Whether the instance at that socket answers that it writes a disc; one
// that does not answer (in time, or at all) does not.
bool writing(const QString& socketPath, int timeoutMs = 1500);
// Whether any instance of this user writes a disc (the caller's own
// instance left out when it listens): what the disc tools ask before they
// start. An instance that does not answer counts as none writing, so a
// crashed Corvane never locks the disc tools out.
bool anyWriting(const QString& ownSocket = QString());

} // namespace instances

} // namespace platform
