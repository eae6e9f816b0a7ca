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
// set (Fulllist.csv) and its times file (Fulllist.times) keep them. The
// incremental holds every file it finds against it, as an archiver's
// listed-incremental snapshot does: a file the set did not list at its
// place, or listed as another file, at another size or last written at
// another instant, is one the full set does not hold as it is now.
//
// A million files take about 48 bytes each: the keys in ascending order
// with what the set kept of each, and an index by the keys' first bits, so
// a file is found in one or two reads of memory.
class FullSetRecord {
public:
    struct Loaded {
        std::shared_ptr<const FullSetRecord> record; // none: no record to use (`problem` says why)
        QString problem;                             // "Fulllist.times is missing", ...
    };
    // Reads the record of the full set whose lists are in `bin`: its times
    // file, which must be the whole, sound file of those lists (tied to them
    // by `stamp`, where the set keeps its moment; neither followed if a link
    // nor waited on if a pipe), and its list of the whole set, read as every
    // list is, which must name the files the times file names. Anything else
    // gives no record, and names the file and why. `yield` is called now and
    // then (a million files take a few tenths of a second).
    static Loaded load(const QString& bin, std::optional<quint64> stamp, const std::function<void()>& yield = {});

    // Whether the set holds the file as it is now: it listed a file at its
    // place, the same file (its device and inode, where the set knows them:
    // a device its drive's folder lay on counts as the one that folder lies
    // on now, which a remount may change), at its size, last written at the
    // same instant (where the set knows it). A place the set listed two
    // files of (two places of one key) is held by neither.
    bool holds(const FileAsFound& file) const;

    qint64 count() const { return qint64(m_kept.size()); }
    // Bytes the record holds, for measurements.
    qint64 bytesUsed() const;

private:
    struct Kept {
        quint64 key;
        quint64 writtenAt;
        quint64 inode;
        qint64 size;
        quint32 device; // into m_devices
        quint8 flags;
    };
    static constexpr quint8 kTimeKnown = 1;
    static constexpr quint8 kIdKnown = 2;
    static constexpr quint8 kSizeKnown = 4;
    static constexpr quint8 kTwoSizes = 8;

    const Kept* find(quint64 key) const;
    Kept* find(quint64 key) { return const_cast<Kept*>(std::as_const(*this).find(key)); }
    quint32 deviceIndex(quint64 device);
    void index();

    std::vector<Kept> m_kept;       // by ascending key
    std::vector<quint32> m_start;   // first entry of each bucket of keys; one more at the end
    int m_shift = 64;               // a key's bucket: key >> m_shift
    std::vector<quint64> m_devices; // the devices the files lay on
    std::vector<bool> m_driveDevice; // per device: a drive's folder lay on it
};

} // namespace engine
