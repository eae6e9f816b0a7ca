#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace platform {

// Root started with another user's environment (`sudo -E` keeps HOME,
// TMPDIR, XDG_RUNTIME_DIR and every other variable of his) would have every
// library below the toolkit, and every program it starts, take that user's
// files for root's own: fontconfig his ~/.fonts.conf and the cache folder he
// names there (writing root's caches through his link), the toolkit his
// plugin folders, the desktop's opener his choice of program for a file
// (his script run as root), Xlib his ~/.Xdefaults, and so on, one library
// after another. Judging their places one by one always misses the next
// library's.
//
// So such a program runs on an environment of root's own, built from a
// short list and nothing else: HOME root's own from the user database; the
// display (DISPLAY, XAUTHORITY, and WAYLAND_DISPLAY where it still names the
// same socket: an absolute one, or one in the runtime folder given when that
// is kept); the language and zone (LANG, LANGUAGE, LC_*, TZ) where they name
// no place of another user's; a fixed PATH; the program's own CORVANE_*
// settings and QT_QPA_PLATFORM; the XDG_* places where they are root's own
// (XDG_RUNTIME_DIR else root's session folder /run/user/0 when that is
// root's, the others else unset). The temporary folder is then the
// system's. The HOME and XDG_DATA_HOME given are kept for the program's own
// reading alone: drive C: and the data folder's rule read them
// (platform/Paths.h), as they always did.
//
// A user with his own environment, and root with its own, keep it whole.
// An entry of an environment is "NAME=value", as the system keeps it.

// Why the environment is another user's to this program: the name of the
// first variable that names a place of another user's while the program
// runs as root; empty when it does not run as root or none does. A value
// names a place where it, or a part of it between ':', ';', ',', '=' or a
// blank, is an absolute path; that place is another user's when it, or
// where it is not there yet the nearest folder above it that is, or a
// folder or link on its way from the root (links followed), is neither
// root's nor this user's. The variables kept as given do not count
// (DISPLAY, XAUTHORITY, WAYLAND_DISPLAY, QT_QPA_PLATFORM, CORVANE_*), nor
// the shell's note of where it stands and what it ran (PWD, OLDPWD, _).
QByteArray anotherUsersVariable(const QList<QByteArray>& environment);

// The environment of root's own built from the one given (see above).
QList<QByteArray> ownEnvironment(const QList<QByteArray>& given);

// Decides once, before any thread and before the application object, and
// replaces the process's environment by ownEnvironment() where the one it
// was given is another user's. True when it did.
bool keepEnvironmentOwn();

// The value of HOME or XDG_DATA_HOME as the program was given it, for the
// program's own reading (drive C:, the data folder): the environment's own
// unless it was replaced. Null when it was not set.
QString givenVariable(const char* name);

// The environment the program was given, as it was given: for the program
// to go on as itself (Cvrj running on from its private copy), which decides
// anew as it starts. The environment as it is when it was not replaced.
QList<QByteArray> givenEnvironment();

// The environment one of our own programs that this one starts gets (the
// interactive Corvane after a scheduled run): the environment as it is,
// with HOME and XDG_DATA_HOME as given, so that it reads drive C: and the
// data folder where this one does and decides on its environment as this
// one did. Every other program this one starts gets the environment as it
// is.
QList<QByteArray> ownProgramsEnvironment();

// The environment as it is now.
QList<QByteArray> currentEnvironment();

// That environment with a variable set to that value (none: removed).
QList<QByteArray> withVariable(QList<QByteArray> environment, const QByteArray& name,
                               const std::optional<QByteArray>& value);

} // namespace platform
