#pragma once

#include "platform/ListedFile.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DriveList;

namespace engine {

// What the change test reads of a file a scan found, beside its times
// (FileChange): where it lies, which file it is, its size and when it was
// last written.
struct FileAsFound {
    // Its place, as platform::listedfiles::keyOf gives it of its folder (drive
    // form) and name; not located: its name could not be read as text.
    bool located = false;
    quint64 key = 0;
    platform::FileIdentity id;
    // The device its drive's folder lies on now (0: not known).
    quint64 driveDevice = 0;
    qint64 size = 0;
    std::optional<quint64> writtenAt; // platform::writtenAt; none: not known

    // What a scan's list keeps of its row.
    static FileAsFound ofRow(const DriveList& list, qint64 row);
};

// What the last complete full set holds: each file it put on its discs, by
// its place (folder and name), which file it was (device and inode), its
// size and the instant it was last written, as the set's list of the whole
// set (Fulllist.csv) and its times file (Fulllist.times) keep them, and only
// where a verified disc of the set holds it whole (verifieddiscs: a file on
// a disc not verified, or one a verified disc did not copy whole, is held by
// no record). The incremental holds every file it finds against it, as an
// archiver's listed-incremental snapshot does: a file the set did not list
// at its place, or listed as another file, at another size or last written
// at another instant, or that no verified disc of the set holds, is one the
// full set does not hold as it is now.
//
// A table of places by their keys (which are hashes already): a place's
// slot is found from its key's first bits in one read of memory, and the
// scan asks for the slots of a folder's files before it looks at them, so
// the waits for memory overlap. A million files take 64 MB.
class FullSetRecord {
public:
    struct Loaded {
        std::shared_ptr<const FullSetRecord> record; // none: no record to use (`problem` says why)
        QString problem;                             // "Fulllist.times is missing", ...: every part's, ", " between
    };
    // Reads the record of the full set whose lists are in `bin`: what its
    // verified discs hold (verifieddiscs, tied to its lists by `stamp`), its
    // times file, which must be the whole, sound file of those lists (tied
    // to them by `stamp`, where the set keeps its moment; neither followed
    // if a link nor waited on if a pipe), and its list of the whole set, read
    // as every list is, which must name the files the times file names.
    // Anything else gives no record, and names each file that is missing or
    // wrong and why (the list's, the times file's, then what its discs
    // hold: "Fulllist.csv is missing, Fulllist.times is missing"). `yield` is
    // called now and then (a million files take a few tenths of a second).
    static Loaded load(const QString& bin, std::optional<quint64> stamp, const std::function<void()>& yield = {});

    // Whether the set holds the file as it is now: it listed a file at its
    // place, the same file (its device and inode, where the set knows them:
    // a device its drive's folder lay on counts as the one that folder lies
    // on now, which a remount may change), at its size, last written at the
    // same instant (where the set knows it), and a verified disc of the set
    // holds it. A place the set listed two files of (two places of one key)
    // is held by neither.
    bool holds(const FileAsFound& file) const;
    // Whether the set listed a file at that place (FileAsFound::key) that
    // no verified disc of the set holds whole.
    bool notOnItsDiscs(quint64 key) const;

    // Reads the slot of that key ahead of holds(), which then need not wait
    // for it: a few such reads one after another wait for memory together.
    // (A read, not a hint: a hint the processor drops where the table's page
    // is not at hand does nothing.)
    void prefetch(quint64 key) const
    {
        if (m_slots)
            (void)*static_cast<const volatile quint64*>(&m_slots[size_t(key >> m_shift)].key);
    }

    qint64 count() const { return m_count; }

private:
    // A place the set listed: 32 bytes, two to a line of memory.
    struct Slot {
        quint64 key;
        quint64 writtenAt;
        quint64 inode;
        quint64 packed; // size (48 bits), device (8 bits: into m_devices), flags (8 bits)
    };
    static constexpr quint64 kSizeBits = 48;
    static constexpr quint64 kSizeMask = (quint64(1) << kSizeBits) - 1;
    static constexpr quint8 kUsed = 1;
    static constexpr quint8 kTimeKnown = 2;
    static constexpr quint8 kIdKnown = 4;
    static constexpr quint8 kSizeKnown = 8;
    // Two sizes listed at one place, or one too large to keep: never held.
    static constexpr quint8 kUntold = 16;
    // Listed, but no verified disc of the set holds it whole: never held.
    static constexpr quint8 kNotOnDiscs = 32;
    static quint8 flagsOf(const Slot& s) { return quint8(s.packed >> 56); }
    static quint32 deviceOf(const Slot& s) { return quint32((s.packed >> kSizeBits) & 0xff); }
    static qint64 sizeOf(const Slot& s) { return qint64(s.packed & kSizeMask); }

    // The table's memory, mapped zero (a slot never written takes none).
    struct FreeSlots {
        size_t bytes;
        void operator()(Slot* p) const;
    };
    void makeTable(quint64 places);
    // The slot of the key, or of none (null).
    const Slot* find(quint64 key) const;
    Slot* find(quint64 key) { return const_cast<Slot*>(std::as_const(*this).find(key)); }
    // A new slot for the key; null when the key is there already.
    Slot* insert(quint64 key);
    // The size the list gives a place, and whether a verified disc of the
    // set holds it: false when the record has no such place. Several
    // readers may give sizes at once.
    bool giveSize(quint64 key, qint64 size, bool onDiscs, bool* first);
    quint32 deviceIndex(quint64 device);

    std::unique_ptr<Slot[], FreeSlots> m_slots;
    quint64 m_mask = 0;
    int m_shift = 64;
    qint64 m_count = 0;
    std::vector<quint64> m_devices;  // the devices the files lay on (255 at most)
    std::vector<bool> m_driveDevice; // per device: a drive's folder lay on it
};

} // namespace engine
