#pragma once

#include <QByteArray>
#include <QString>

struct stat;

// What takes the place of a file a backup listed, once the listing saw it:
// the swaps a burn must refuse, made as a user (or an attacker) would make
// them with the files at hand.
namespace support {

enum class Swap {
    FileLink,   // the file is now a symbolic link to `outside`
    FolderLink, // its folder is now a symbolic link to the folder of `outside` (renamed away, "-gone")
    HardLink,   // a hard link to `outside` took its place
    OtherFile,  // the file `other` was renamed over it
};

// Makes the swap; `outside` has the listed file's name when its folder
// stands in for the listed one's. Fails the test when a step fails (call it
// in ASSERT_NO_FATAL_FAILURE).
void swapListedFile(Swap swap, const QString& listed, const QString& outside, const QString& other = QString());

// The listed file written again in place with `bytes` of its size, as a
// program saving it again does, while something reads it: written over
// until its status shows it written since `before` (a file system stamps
// with a clock that may not have moved since), and with timesPutBack its
// access and modification times put back to those of `before`, so that only
// its status-change time tells. Fails the test when a step fails.
void rewriteInPlace(const QString& path, const QByteArray& bytes, const struct stat& before, bool timesPutBack);

} // namespace support
