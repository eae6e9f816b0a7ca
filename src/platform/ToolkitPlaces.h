#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace platform {

// Where the toolkit and the libraries below it keep files of their own: the
// folder picker's settings (QtProject.conf in $XDG_CONFIG_HOME, else
// ~/.config), the runtime folder ($XDG_RUNTIME_DIR, else runtime-<user> in
// $TMPDIR, made when missing), the caches of fonts and shaders
// ($XDG_CACHE_HOME, else ~/.cache), and the temporary folder ($TMPDIR).
// Each is named by the environment, which another user's may be: root
// started with a user's environment (`sudo -E` keeps HOME, TMPDIR and
// XDG_RUNTIME_DIR) would make, change or replace files of root's in that
// user's folders, and write through a link he put there.
//
// So a program takes them from the environment only where they are the
// running user's own: the folder each names (or, where it is not there yet,
// the nearest folder above it that is, which is where it would be made) and
// every folder on the way from the root, links followed, is this user's or
// root's (platform::whyNotUsersFolder), and the settings', the caches' and
// the runtime folder itself, when there, this user's; the runtime folder
// must be there. One that is not is named anew, in a place of the
// user's own: the temporary folder the system's (/tmp); the runtime folder
// the user's session folder /run/user/<uid> when it is his, else none (the
// toolkit then makes its own in the temporary folder); the settings and
// caches .config and .cache in the home the user database gives the user,
// or, when that is no folder of his either, a path nothing can be made
// below, so that nothing is written. One that is the user's but named
// through a link is named as resolved: the files go where the folder was
// judged, whatever the link leads to later. A settings or cache folder
// named by a relative path is none (XDG says so): it is unset, and the
// home's is judged in its place. HOME itself stays as it is
// (drive C: and the data folder's rule read it). A user whose environment
// names his own folders keeps them: the picker's history stays where it was.

// One variable named anew: its new value, or unset when `value` is null.
struct ToolkitPlace {
    QByteArray variable;
    QString value;
};

// What the environment would need changed (nothing when every place is the
// user's own), in the order of the list above.
std::vector<ToolkitPlace> toolkitPlaceChanges();

// Why the toolkit's own settings file (the folder picker's history,
// QtProject.conf in the settings folder the environment gives it) is not
// given to the toolkit: it reads the file the usual way, which waits for
// ever on a named pipe at its name, so anything but a plain file there is
// named ("The toolkit's settings file /home/ann/.config/QtProject.conf is a
// named pipe (FIFO), not a file, ..."). Empty when it is a plain file or not
// there.
QString toolkitSettingsRefusal();

// Changes the environment so. Call first in main, before any thread and the
// application object: the toolkit and the programs this one starts read
// the changed variables. A toolkit settings file it refuses
// (toolkitSettingsRefusal) is said on standard error, and the toolkit is
// given none to read or write in this run (its user settings are named
// below a path nothing can be made under).
void keepToolkitPlacesOwn();

} // namespace platform
