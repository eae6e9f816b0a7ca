#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// Reads a disc image back as a user would, with xorriso (the newest session,
// Rock Ridge names), independent of our own burning layer.
namespace discimage {

// Every path of the newest session, rooted at "/" ("/DISK.NFO",
// "/doc/Docs/a.doc", folders too). Empty when xorriso cannot read it.
QStringList paths(const QString& image, QString* error = nullptr);

// The volume id of the newest session; empty when xorriso cannot read it.
QString volumeId(const QString& image, QString* error = nullptr);

// Copies the newest session into folder (created when missing); holes of
// 1 MB and more stay holes, so large zero-filled files cost no disc space.
bool extract(const QString& image, const QString& folder, QString* error = nullptr);

// One session of a disc as xorriso's table of contents gives it.
struct Session {
    qint64 start = 0;  // its first block (2,048 bytes)
    qint64 blocks = 0; // its size in blocks
};
// The sessions of a disc, oldest first; empty when xorriso cannot read it.
QVector<Session> sessions(const QString& image, QString* error = nullptr);

// Whether two files hold the same bytes (read in pieces, never whole).
// On a difference, *why says where.
bool sameBytes(const QString& a, const QString& b, QString* why = nullptr);

} // namespace discimage
