#pragma once

#include <QString>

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

} // namespace support
