#pragma once

#include "listing/ListingWindow.h"

// What the two incremental listing windows share beyond the skeleton: the
// reference of the change test (the listing of the last complete full set,
// engine::ChangeReference), checked before anything is scanned, which the
// set's choice then applies (engine::BackupSet). The scan lists only files
// whose times say they changed since; the lists carry plain "D/M/YYYY"
// dates, and the list of the whole set the creation date before the disc.
class IncrementalListing : public ListingWindow {
    Q_OBJECT
public:
    explicit IncrementalListing(ListingProfile profile);

    // The reference day of the last scan; 0 before one.
    PackedDate referenceDate() const { return m_reference.day(); }

protected:
    // A reference that is no date ("00/00/0000" after a reset) is refused
    // with a logged failure: it would otherwise take every file as changed.
    bool readyToScan() override;
    // The set takes the files changed since it.
    engine::ChangeReference changeReference() const override { return m_reference; }

    // The profile parts both windows share.
    static ListingProfile baseProfile(const QString& formName);

private:
    engine::ChangeReference m_reference;
};

// The manual incremental-backup window (operation code 7): the user checks
// the detected disc (a rewritable disc that is not writable is erased,
// quickly, then fully), lets it scan for the files changed since the last
// full backup and filter them by the ticked extensions, may edit the
// extension catalogue, and "Backup Files >>" groups the selection into
// discs and hands the set to the writer.
class Incremental : public IncrementalListing {
    Q_OBJECT
public:
    Incremental();
    static ListingProfile makeProfile();

    // `Incremental.TakeOverFromInsertDisk`: unloads the first-disc dialog
    // and detects the disc.
    void TakeOverFromInsertDisk();
};

// The unattended incremental-backup window (codes 8 and 9): it polls for a
// writable disc, never erases one, scans, filters, groups and hands the set
// to the writer by itself.
class IncrementalAuto : public IncrementalListing {
    Q_OBJECT
public:
    IncrementalAuto();
    static ListingProfile makeProfile();

protected:
    // The extension list and its commands answer again until the grouping.
    void afterFilter() override;
    // The lists are written from a clean folder.
    void beforeGrouping() override;
};
