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

// The mount point of the file system that holds a path (from
// /proc/self/mountinfo; "/" when that cannot be read).
QString mountPointOf(const QString& path);

// "The drive" of a path on a disc: the disc root that holds it (the longest
// one of discRoots()); else, when the path is not on a disc, the root of the
// disc tree it lies in: its folder, or the newer session folder above it
// while a folder is a nested session ("Session<n>" inside a folder that
// holds a disc information file), never above its mount point.
QString driveOf(const QString& path);

// The folder that holds the running program: the session folder the disc
// tools start from.
QString programFolder();

// The mount points of the iso9660 and udf file systems a mountinfo text
// (as /proc/self/mountinfo gives it) names, in its order.
QStringList discMountPoints(const QString& mountInfo);

} // namespace disctools::discs
