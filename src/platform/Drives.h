#pragma once

#include <QString>
#include <QVector>

namespace platform {

// Kinds of drive, numbered as the Windows drive types the stored settings
// and the drive slots are built on.
enum class DriveType {
    Unknown = 0,
    NoRootDir = 1,
    Removable = 2,
    Fixed = 3,
    Remote = 4,
    CdRom = 5,
    RamDisk = 6,
};

struct Drive {
    QString letter;   // "C:" (upper case, with the colon)
    QString root;     // native folder the letter stands for, without trailing '/'
    DriveType type = DriveType::Fixed;
};

// The map from drive letters to folders. "C:" is the user's home folder;
// every other mounted file system a user would back up gets the next free
// letter from "D:" in mount-point order. CORVANE_DRIVES replaces the
// detected map, for example "C:=/home/ann;D:=/mnt/photos:removable".
class DriveMap {
public:
    // The map as it stands now (detected again at every call unless set).
    static DriveMap current();
    // Tests and the environment variable pin the map.
    static void setOverride(const QString& mapText);
    static void clearOverride();

    static DriveMap parse(const QString& mapText);

    const QVector<Drive>& drives() const { return m_drives; }
    const Drive* find(const QString& letter) const;
    // The map with one more letter (a folder the user gave for a letter this
    // machine has no drive for); a letter already mapped keeps its folder.
    DriveMap withDrive(const QString& letter, const QString& root) const;

    // The type of a drive ("C:" or "C:\"); NoRootDir when the letter is not
    // mapped or its folder is missing.
    DriveType typeOf(const QString& letter) const;
    bool isPresent(const QString& letter) const;

    // Native path -> drive form. A folder comes back with a trailing "\"
    // ("C:\Docs\Work\"), a file without it. Empty when no drive holds it.
    QString toDriveForm(const QString& nativePath, bool isFolder) const;
    // Drive form ("C:\Docs\a.txt", "C:\Docs\", "C:") -> native path. Empty
    // when the letter is not mapped. A folder keeps a trailing '/'.
    QString toNative(const QString& driveForm) const;
    // Drive form of a file -> its drive's folder and the file's path below
    // it ('/'-separated), to open it without following a link below the
    // drive's folder (platform/ListedFile.h). False when the letter is not
    // mapped or the path does not lie below the drive's folder.
    bool toNativeBelowRoot(const QString& driveForm, QString* root, QByteArray* relative) const;

private:
    QVector<Drive> m_drives;
};

// "C:" from "c", "c:", "C:\", "c:\docs": the upper-case letter and colon.
QString normaliseLetter(const QString& text);

// One line of the mount table: where a file system is mounted, its type and
// its source ("/dev/sdb1").
struct MountEntry {
    QString point;
    QString fs;
    QString source;
};
// The entries of a mount table text as /proc/self/mountinfo gives it, in
// its order (blanks and the like written \ooo are read back).
QVector<MountEntry> parseMountInfo(const QString& mountInfo);
// The running system's mount table; empty when it cannot be read.
QVector<MountEntry> mountTable();

} // namespace platform
