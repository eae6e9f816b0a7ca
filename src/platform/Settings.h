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
QVariant setting(const QString& key, const QVariant& defaultValue = QVariant());
void setSetting(const QString& key, const QVariant& value);

} // namespace platform
