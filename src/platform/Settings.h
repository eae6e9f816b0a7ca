#pragma once

#include <QString>
#include <QVariant>

namespace platform {

// Settings of our own making that the stored settings row has no column for
// (the virtual drives, the updates address). They live in an INI file in the
// per-user store, or beside the databases when there is none, and each has a
// default, so a first start needs none of them.
QString settingsFile();
void setSettingsFile(const QString& path); // tests
// Why the settings file cannot be read: it is there (a name at its place, a
// link that leads nowhere too) but cannot be opened or read, is no plain
// file, or holds bytes that are no text (the file is damaged). Empty when it
// can be read, or when there is none (every setting has its default then).
// Names the file. Lines of text the INI reader passes over (a "#" comment)
// are no damage: the settings around them are read as written.
QString settingsUnreadable();
// A setting, or its default when the file does not hold it (or is no plain
// file: the file is read only when it is one, never waited on). Where the
// file cannot be read (settingsUnreadable) a caller that must not take a
// default for the user's setting asks that first.
QVariant setting(const QString& key, const QVariant& defaultValue = QVariant());
// Stores a setting. A file that cannot be read is never written over (the
// write would keep only what it could read, dropping the user's settings):
// false, with why in *error when given, and so is a write that failed.
bool setSetting(const QString& key, const QVariant& value, QString* error = nullptr);

} // namespace platform
