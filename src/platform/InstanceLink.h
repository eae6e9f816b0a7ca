#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// The client side of the per-user instance sockets (the disc tools use it
// too, so it needs no widgets): every running Corvane instance listens on a
// local socket of its own in a folder only its user can reach (under
// $XDG_RUNTIME_DIR, named with the numeric user id). Through it the other
// programs ask for the captions of its windows, and a scheduled start asks the
// interactive instance to close. The listening side is InstanceServer.
//
// Requests are one line: "CAPTIONS" (answer: one caption per line) or
// "CLOSE" (answer "OK" when the instance agreed to close, else "NO").
namespace instances {

// The folder of the per-user sockets (created 0700 when missing).
QString socketFolder();
// The socket path of the instance with that process id (empty when the
// folder is not the user's own).
QString socketPathFor(qint64 pid);
// Socket paths of every instance of this user, oldest first.
QStringList socketPaths();
// One request to one socket; empty answer when it does not answer in time.
QStringList ask(const QString& socketPath, const QString& request, int timeoutMs = 1500);
// The captions of every answering instance (those that do not answer count
// as no window). The caller's own instance is left out when it listens.
QStringList allCaptions(const QString& ownSocket = QString());
// Whether any other instance answers.
bool anyOtherRunning(const QString& ownSocket = QString());
// Asks the instances in turn to close until one agrees; true when one did.
bool askToClose(const QString& ownSocket = QString());

// The rule the disc tools apply: a caption that, lower-cased, contains
// "backup disk" means Corvane is writing a disc.
bool writerRunning(const QStringList& captions);

} // namespace instances

} // namespace platform
