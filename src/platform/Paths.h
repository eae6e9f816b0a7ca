#pragma once

#include <QString>

namespace platform {

// The program folder is the folder of the running executable; its bin/ holds
// the databases and the files the system ships. Tests point it elsewhere.
QString programFolder();
void setProgramFolder(const QString& folder);
// <program folder>/bin
QString programBin();

// The user's home folder, the folder of his files (drive C:) and of his data
// folder: $HOME as the program was given it (root started with another
// user's environment keeps that user's for this alone, see
// platform/OwnEnvironment.h), or without it (some service managers start
// jobs so) the home the system's user database gives the user. Empty when
// neither names one, or only the root of the file system: no caller may take
// the whole file system for the user's files.
QString homeFolder();
// The home folder of the running user's own settings and caches, the one
// the toolkit and the programs this one starts take: $HOME as the program
// runs with it (root's own for root started with another user's
// environment), else as above.
QString settingsHomeFolder();
// The home the system's user database gives the user, as it gives it; empty
// without an entry.
QString databaseHomeFolder();

// The per-user store: $XDG_DATA_HOME/Corvane (default ~/.local/share/Corvane),
// both as the program was given them (see homeFolder()); empty without
// either a data home or a home folder.
QString perUserStore();
// The data folder rule: the per-user store when that folder exists and is a
// folder of the user's (platform::whyNotUsersFolder: his, in no other
// user's folder), else the program folder.
QString computeDataFolder();

// Joins a folder and a relative path written with either separator.
QString joinPath(const QString& folder, const QString& relative);

// Finds an entry of a folder whose name equals name without regard to case
// (a Windows file system compares names so). Returns the full path of the
// existing entry, or folder/name when there is none.
QString findNoCase(const QString& folder, const QString& name);

// The system's temporary-files folder: $TMPDIR as named (not resolved), or
// /tmp.
QString tempFolder();

// The user's runtime folder: $XDG_RUNTIME_DIR when it names a folder, else
// the folder logind keeps for the user while a session lasts
// (/run/user/<uid>) when there is one of this user's; else empty (a start
// from cron has no XDG_RUNTIME_DIR).
QString runtimeFolder();

// The user's cache folder: $XDG_CACHE_HOME when it names an absolute path,
// else .cache in the settings' home folder; empty without either.
QString cacheFolder();

} // namespace platform
