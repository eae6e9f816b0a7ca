#pragma once

#include "listing/ListingWindow.h"

// The manual full-backup listing window: the user checks the detected disc
// (a rewritable disc that is not writable is erased, quickly, then fully),
// lets it scan the configured drives and filter them by the ticked
// extensions, may edit the extension catalogue, and "Backup Files >>"
// groups the selection into discs, writes the lists and the state row and
// hands the set to the writer.
class Filelisting : public ListingWindow {
    Q_OBJECT
public:
    Filelisting();
    static ListingProfile makeProfile();

    // `Filelisting.TakeOverFromInsertDisk`: unloads the first-disc dialog
    // and detects the disc.
    void TakeOverFromInsertDisk();
};

// The unattended full-backup listing window: it detects the disc by itself
// (every 100 ms until a writable one is in), scans, filters, groups and
// hands the set to the writer without a user.
class FilelistingAuto : public ListingWindow {
    Q_OBJECT
public:
    FilelistingAuto();
    static ListingProfile makeProfile();
};
