#pragma once

#include <QString>
#include <QStringList>

// Where the disc tools find discs. A disc is any mounted iso9660 or udf file
// system, or a folder named in CORVANE_MEDIA (a colon-separated list of
// folders that stand for mounted discs: a disc image extracted with xorriso,
// or a loop mount).
namespace disctools::discs {

// The roots of every disc found now: mount points first (in mount order),
// then the CORVANE_MEDIA folders that exist. Native paths without a trailing
// separator.
QStringList discRoots();

// A path with every link on its way followed, for deciding where a path
// lies: a disc may be named through a link (a CORVANE_MEDIA folder, a
// desktop's link to its mount point) while the running program's own path
// is the real one. Of a path that is not there, the part that is there is
// resolved and the rest taken as written.
QString resolvedPath(const QString& path);

// The disc root that holds a path, as discRoots() names it (the longest such
// root, links followed on both sides); empty when the path is on no disc.
QString discRootOf(const QString& path);

// The mount point of the file system that holds a path, links followed
// (from /proc/self/mountinfo; "/" when that cannot be read).
QString mountPointOf(const QString& path);

// "The drive" of a path on a disc: the disc root that holds it (discRootOf());
// else, when the path is not on a disc, the root of the
// disc tree it lies in: its folder, or the newer session folder above it
// while a folder is a nested session (named as the writer names one,
// placerule::sessionFolderNumber, inside a folder that holds a disc
// information file), never above its mount point.
QString driveOf(const QString& path);

// The folder that holds the running program: the session folder the disc
// tools start from.
QString programFolder();

// The mount points of the iso9660 and udf file systems a mountinfo text
// (as /proc/self/mountinfo gives it) names, in its order.
QStringList discMountPoints(const QString& mountInfo);

} // namespace disctools::discs
