#pragma once

#include "platform/Drives.h"

#include <QString>
#include <QStringList>
#include <array>

namespace engine {

// The kinds of drive the backups search, four slots of each in the `drives`
// row (HD1..HD4, REM1..REM4, NET1..NET4).
enum class DriveKind { Hard = 0, Removable = 1, Network = 2 };

// The kind a drive of the platform's map is searched as: a fixed disk as a
// hard disk, a removable disk or a RAM disk as a removable one, a network
// drive as a network one. False for a drive that is never searched (an
// optical drive, a letter whose folder is not there, a drive of no known
// type).
bool searchedKind(platform::DriveType type, DriveKind* kind);

// The drives the backups search: the twelve fields of the `drives` row (a
// letter "C:", or "NONE") held against the platform's drive map. The run
// searches the drives of its slots that are there now; the drives window
// shows the slots and edits which are searched, and the row it stores is
// this value's.
class SearchDrives {
public:
    static constexpr int kPerKind = 4;
    static constexpr int kSlots = 12;

    struct Slot {
        QString letter;        // what the slot holds ("C:"); "NONE" or empty: no drive
        bool searched = false; // the backups search it
        bool present = false;  // the map has it now, of the slot's kind, its folder there
    };

    // The drives a run searches. A field is a drive of the map only by its
    // very letter ("d:" is no "D:") and only in a slot of the drive's kind.
    // A row that is not twelve fields (it could not be read) searches
    // nothing and is not readable().
    static SearchDrives ofRow(const QStringList& row, const platform::DriveMap& map);

    // What the drives window offers: each kind's drives of the map in their
    // slots, in letter order, ticked when the row or the run's last search
    // (`lastRoots`, the ScanRoots it found) names them in a slot of their
    // kind; a drive the row names that is not there now keeps a slot of its
    // kind, ticked and not present, so that a save does not drop it
    // silently. More drives than slots: the searched ones keep theirs and
    // the others with the last letters give way.
    static SearchDrives forChoosing(const QStringList& row, const std::array<QString, kSlots>& lastRoots,
                                    const platform::DriveMap& map);

    bool readable() const { return m_readable; }
    const Slot& slot(int k) const { return m_slots.at(k); }
    static DriveKind kindOfSlot(int k) { return static_cast<DriveKind>(k / kPerKind); }

    // The drives to search that are there, by slot (empty where none): the
    // run's ScanRoots. A drive named in several slots is searched once, from
    // the first of them: searched twice, each of its files would be listed
    // twice for one place on the disc.
    std::array<QString, kSlots> roots() const;
    // Whether a run's roots (as roots() gave them) hold a drive to search.
    // None (every slot "NONE" or empty, or no drive named there now) is a
    // backup refused with noDriveText(), never one that searches nothing and
    // finds nothing to back up.
    static bool anyToSearch(const std::array<QString, kSlots>& roots);
    static QString noDriveText();
    // The drives to search that are not there, in slot order ("C:").
    QStringList missing() const;
    // The row to store: each searched slot's letter, "NONE" elsewhere.
    QStringList row() const;

    // The user ticks or unticks the drive of a slot (a slot without a drive
    // stays unsearched).
    void setSearched(int k, bool on);

private:
    std::array<Slot, kSlots> m_slots;
    bool m_readable = true;
};

} // namespace engine
