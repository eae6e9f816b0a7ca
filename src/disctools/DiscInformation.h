#pragma once

#include <QString>

namespace disctools {

// The disc information file of a disc (DISK.NFO at its root or in a
// session folder) as both disc tools read it: its three items, the first
// three fields of the file (one a line as Corvane writes them), each line
// read as every list is (no line costs more memory than a list's longest).
struct DiscInformation {
    bool present = false; // a DISK.NFO is there (whatever it is)
    QString kind;  // "FullBackup Manual"; a large-file run's contains "LargeFile"
    QString place; // "2 of 3"
    QString dated; // "Dated 14/05/2011"
    // Why a DISK.NFO that is there cannot be read as Corvane wrote it: it is
    // no plain file of the disc or cannot be read, it is empty, or a line up
    // to the third item is damaged (listfile::lineDamage). Without a full
    // stop; empty when the file is sound or missing. The items are then
    // those read before the damage.
    QString damage;
};

// Reads DISK.NFO of a folder (the name found without regard to case).
DiscInformation readDiscInformation(const QString& folder);

} // namespace disctools
