#pragma once

#include "engine/DriveList.h"
#include "engine/SetMoment.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>
#include <functional>
#include <utility>

// The scan of a drive: walks one drive root and adds a row to a listing's
// `DRIVELIST` for every file a backup may take. It is the one scan of the
// program: every listing (full, incremental, encrypted, large file, the scope
// preview) runs it, each bound to its own list and counters by its window
// (listing/FILELISTER.h), which only shows what the scan counted.
//
// Paths are in drive form ("C:\Docs\"): the root is a drive of the drive map
// (platform/Drives.h) and every folder below it is reported relative to it.
// The root is opened as the drive map names it (the user may have put the
// drive behind a link); every folder below it is entered from its parent's
// open folder, by name, without following a link. So the scan reads only
// what lies in the drive's tree: a link is never followed, and a folder
// that another program replaced by a link (or a file, or anything else)
// between the reading of its parent and its own entry is not entered but
// named as a folder the scan could not read, with what stands there now.
//
// The walk never enters the root folder of another mapped drive (that drive
// is scanned as itself), never enters a folder twice on one path
// (bind-mount loops), nor a folder whose path is longer than the system
// opens by path (nothing below it could be opened for the burn), and passes
// over a folder it may not read, counting it and keeping it in the list
// (DriveList::unreadableFolders) for the error list of every disc of the
// set; so does a folder whose reading fails part-way (an input/output error
// of a failing disc or a network file system), whose entries read so far
// are listed as usual. A file it finds by name but cannot look at (in a
// folder that may be read but not searched) is kept the same way
// (DriveList::unreadableFiles); only an entry gone meanwhile is passed over.
// A file or folder whose name cannot stand in a list (listfile::nameFault: a
// line break, a "\" that the drive form would take for a folder separator,
// or bytes that are no valid text) is set aside: it gets no row, the run is
// told (Surroundings::setAside), and the list keeps it
// (DriveList::setAsideNames) for the error list of every disc of the set.
// Every other name is listed as it is, control characters and all.
//
// Excluded paths: a file is not listed when one of the folders on its path
// (below the drive root) is named like a system, temporary, recycle-bin,
// profile-settings or program folder, or lies inside one of the folders the
// run excludes (the program folder, the data folder, the all-users profile,
// the system folder). The texts are matched against folder names only,
// never against the file's own name, so "D:\Recipes\cookies.doc" is backed
// up while "C:\Cookies\a.txt" is not:
//   - a whole folder name equal (without regard to case) to one of
//     "system volume restore", "temp", "appdata", "recycler", "cookies",
//     "temporary internet files", "$recycle.bin", "default user",
//     "local settings", "common files", "application data";
//   - a folder name holding "{";
//   - the file's folder being, or lying below, an excluded folder.
// Every folder is entered all the same, and its entries count as searched.
namespace drivescan {

// The attribute bits an entry keeps.
enum Attribute : quint32 { ReadOnly = 1, Hidden = 2, System = 4, Folder = 16, Archive = 32 };

// One folder entry the scan stored (files and folders alike).
struct FileEntry {
    QString Name;     // a folder's name ends with "\"
    QString Path;     // the folder searched, drive form with trailing "\"
    QString FullPath; // Path + Name
    qint64 Size = 0;  // bytes; 0 for a folder
    quint32 Attributes = 0;
    QString CreatedText;  // "D/M/YYYY" local, only when the scan builds dates
    QString ModifiedText; // likewise
};

// The six attribute options of a scan (the windows' hidden check boxes).
struct Options {
    bool OnlyFiles = true;
    bool OnlyFolders = false;
    bool OnlyReadOnly = false;
    bool OnlyArchive = false;
    bool OnlyHidden = false;
    bool OnlySystem = false;
};

// The extra test of an entry.
struct ListingTest {
    enum Kind { None, DateTest, SizeThreshold };
    Kind kind = None;
    // Date test: an entry passes when the reference takes it as changed
    // (engine::ChangeReference: any of its times at or after the full set's
    // instant, or on or after its day, or not held by the full set as it is
    // now); no reference lets every entry pass. Without the full set's
    // record to hold files against, a folder is judged by its own times: one
    // whose status changed since the set (it was moved or renamed, or its
    // entries changed: a folder moved in and then given a new file is told
    // from neither) is kept in the list (DriveList::movedFolders), and every
    // file below it counts as changed when it was.
    engine::ChangeReference reference;
    // Size threshold: an entry is listed when its size is greater than this;
    // without a valid threshold nothing is listed.
    qint64 threshold = 0;
    bool thresholdValid = false;
    // Whether the date test lets a file whose times say `change` pass;
    // found() gives what the scan found of it beside them
    // (engine::FileAsFound), asked only when the times do not decide.
    template <class Found>
    bool datePasses(const FileChange& change, Found&& found) const
    {
        return !reference.known() || reference.takes(change, std::forward<Found>(found));
    }
    // Build the creation and last-write date texts (the incremental family); the
    // date test builds them always.
    bool dateTexts = false;
    // Count the rows in FilesFound as they are added (a window that
    // filters the rows itself may count what it keeps instead).
    bool countFound = true;
};

// What a scan found besides its rows.
struct Report {
    qint64 entriesStored = 0;     // what FilesSearched counts
    qint64 rowsAdded = 0;         // what FilesFound counts
    qint64 unreadableFolders = 0; // folders that could not be searched
    qint64 unreadableFiles = 0;   // files found by name that could not be looked at
    qint64 foldersCut = 0;        // folders whose reading failed part-way (a failing disc)
    bool rootSearched = false;    // the root could be opened (false: not mapped, missing, unreadable)
    qint64 linksSkipped = 0;      // symbolic links, never followed
    qint64 drivesNotEntered = 0;  // roots of other drives met on the way
    QStringList setAside;         // drive-form paths of files (and folders) set aside, as decoded
};

// What the scan needs of the run it serves.
struct Surroundings {
    // Folders whose files are never listed, with everything below them (the
    // program folder, the data folder, ...): each a drive-form text
    // ("C:\Windows") or a native folder; an empty one excludes nothing.
    QStringList excludedFolders;
    // Every few milliseconds, once the list has shown its new rows: the
    // run's events run (the window's counters, from the report so far).
    // False stops the scan at once; the list is not touched again (its
    // window may be gone).
    std::function<bool(const Report& sofar)> yield;
    // A file or folder set aside for its name: its drive-form path as
    // decoded, and as shown (listfile::shownName).
    std::function<void(const QString& path, const QString& shown)> setAside;
    // A folder's entries have been read (its drive form) and none of its
    // subfolders has been entered yet. Tests hold the scan here.
    std::function<void(const QString& driveFolder)> folderRead;
};

// Scans the drive root ("C:\", "C:" or "C:\Docs\") into the list. True when
// it stored at least one entry; false when the root cannot be searched (not
// mapped, missing, unreadable) or holds nothing, and then no row was added.
// `entries`, when given, receives every stored entry (only tests want that:
// a whole tree is large).
bool scanDrive(DriveList& list, const QString& root, const Options& options, const ListingTest& test,
               const Surroundings& run, Report* report = nullptr, QVector<FileEntry>* entries = nullptr);

// Whether a folder name excludes the files below it.
bool isExcludedFolderName(QStringView name);

// The date test of the incremental listings from that reference (none:
// every entry passes), or from the day a "DD/MM/YYYY" text gives.
ListingTest incrementalTest(const engine::ChangeReference& reference);
ListingTest incrementalTest(const QString& referenceText);
// The size test of the large-file scan for discs whose empty room
// (discplan::emptyDiscRoom) is that: every file that can be too large for
// such a disc, or that reaches 4,000,000,000 bytes, is bigger than its
// threshold; the window's filter then applies the room itself.
ListingTest tooLargeTest(qint64 emptyDiscRoom, bool dateTexts);

} // namespace drivescan
