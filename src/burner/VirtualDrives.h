#pragma once

#include <QString>
#include <QVector>

namespace burner {

// Kinds of medium a virtual drive takes, each write-once or rewritable.
enum class MediumKind {
    CdR,
    CdRw,
    DvdR,
    DvdRw,
    DvdRDl,
    DvdRwDl,
    BdR,
    BdRe,
};

// Capacity of a blank of that kind in 2048-byte blocks (CD 359,844;
// DVD 2,295,104; DVD DL 4,173,824; Blu-ray 12,219,392).
qint64 capacityBlocks(MediumKind kind);
bool isRewritable(MediumKind kind);
// "CD-R", "CD-RW", "DVD-R", "DVD-RW", "DVD-R DL", "DVD-RW DL", "BD-R", "BD-RE"
QString kindName(MediumKind kind);
// Parses a kind name (case and blanks do not matter); false when unknown.
bool kindFromName(const QString& name, MediumKind* kind);
// The fastest write speed a drive of that kind reports, in KB/s.
int maxWriteSpeedOf(MediumKind kind);

// One virtual drive: a folder that holds the disc "in the tray" as a sparse
// image file (tray.iso) sized to the medium's capacity. Ejected discs are
// kept beside it as disc0001.iso, disc0002.iso, ...
struct VirtualDriveConfig {
    QString name;
    QString folder;
    MediumKind kind = MediumKind::DvdRw;
};

// The configured virtual drives and their trays. Settings (platform
// settings file): VirtualDrives/size and VirtualDrives/<n>/name, /folder,
// /kind for n = 1..size. Without settings there is one virtual DVD-RW named
// "Corvane Virtual DVD-RW" in <data folder>/virtualdrive. A drive the file
// gives no folder, or a folder that is no absolute path (which would be
// taken from wherever a run was started), is no drive; a settings file that
// cannot be read gives none (whyNotListed says why).
//
// A drive's folder and its first blank are made only when the user makes
// the drive (makeDrive: the first start, the writer configuration); a run
// that finds the folder missing makes nothing and says so (unusable).
//
// The tray calls go through the burning layer's worker, so they never race
// a burn; they refuse (false) while that drive is busy. A tray call that
// fails gives its reason in *error when asked.
class VirtualDrives {
public:
    static VirtualDriveConfig defaultDrive();
    static QVector<VirtualDriveConfig> configured();
    // Why the settings list no drive of that name although the user may
    // have meant one: the settings file cannot be read, or the drive of that
    // name in it has no folder or one that is no absolute path. Names the
    // settings file; empty when none of these is so.
    static QString whyNotListed(const QString& name);
    // Stores the list in the settings and makes it the list every burning
    // control sees from now on.
    static void setConfigured(const QVector<VirtualDriveConfig>& drives);
    // Reads the settings again (after someone else changed them).
    static void reload();

    // Device address of a virtual drive as MCDBControl::DeviceAddress gives
    // it: "virtual:<name>".
    static QString address(const QString& name);
    // The name of the virtual drive at that device address; false when it is
    // no virtual drive's address.
    static bool nameAt(const QString& address, QString* name);

    // Full path of the image in the tray, or empty when the tray is empty or
    // the drive is unknown.
    static QString trayImage(const QString& name);
    static bool hasDisc(const QString& name);
    // Why the drive of that name can hold no disc at all, in words (its
    // folder is not there or is a file, or it or the disc in its tray is not
    // the user's own); empty when nothing stands in the way of one (or no
    // virtual drive has that name).
    static QString unusable(const QString& name);
    // Makes the drive as the user who configures it does: its folder, when
    // it is not there, with a blank of the drive's kind in its tray. A folder
    // that is there stays as it is. True when the folder is there afterwards.
    static bool makeDrive(const QString& name, QString* error = nullptr);
    // Puts a fresh blank of the drive's kind in when the tray is empty (what
    // a user's Continue in an insert dialog does). True when the tray holds
    // a disc afterwards. The drive's folder is never made here.
    static bool loadBlank(const QString& name, QString* error = nullptr);
    // Ejects whatever is in the tray and puts in a fresh blank of the given
    // kind, or of the drive's own (tests, and a user who swaps discs); the
    // folder is made when it is not there.
    static bool insertBlank(const QString& name, MediumKind kind, QString* error = nullptr);
    static bool insertBlank(const QString& name, QString* error = nullptr);
    // The same with a smaller disc of the kind, of that many blocks (tests
    // make small discs so; every other blank holds its kind's capacity).
    static bool insertSmallBlank(const QString& name, MediumKind kind, qint64 blocks, QString* error = nullptr);
    // Moves the disc in the tray to the next numbered image beside it.
    static bool eject(const QString& name, QString* error = nullptr);
    // The images ejected so far, oldest first.
    static QStringList ejectedImages(const QString& name);
};

} // namespace burner
