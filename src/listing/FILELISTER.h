#pragma once

#include "engine/DriveList.h"
#include "engine/DriveScan.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

class QObject;

// The file scanner as the listing windows call it: the engine's scan of a
// drive (engine/DriveScan.h, where its rules are told) bound to a listing
// window's `DRIVELIST` and to the run's counters `FilesSearched` and
// `FilesFound`, which the windows' timers show. One scan serves every
// listing window; each window has its own entry, which is the scan bound to
// that window's list.
//
// The folders the run excludes besides the folder names of the rule are the
// folder named by ALLUSERSPROFILE, the system folder (WindowsDir), the
// program folder and the data folder (DataFolder); an empty or unset one
// excludes nothing.
namespace FILELISTER {

using drivescan::Archive;
using drivescan::Attribute;
using drivescan::FileEntry;
using drivescan::Folder;
using drivescan::Hidden;
using drivescan::ListingTest;
using drivescan::Options;
using drivescan::ReadOnly;
using drivescan::Report;
using drivescan::System;
using drivescan::incrementalTest;
using drivescan::isExcludedFolderName;

// The scan itself: scans the drive root ("C:\", "C:" or "C:\Docs\") into the
// list. True when it stored at least one entry; false when the root cannot
// be searched (not mapped, missing, unreadable) or holds nothing, and then no
// row was added. Adds to ctx().FilesSearched and ctx().FilesFound, and lets
// window events run every few milliseconds. `entries`, when given, receives
// every stored entry (only tests want that: a whole tree is large).
bool ListFiles(DriveList& target, const QString& root, const Options& options, const ListingTest& test = ListingTest(),
               Report* report = nullptr, QVector<FileEntry>* entries = nullptr);

// What the listing windows pass as the maximum size (-1).
constexpr qint32 kNoMaximum = 2147483647;

// The scope preview's entry: the scan bound to the `DRIVELIST` of the
// `ConfigList` window, with the arguments its caller passes (the list box
// and the pattern are not used; minimum 0 and maximum -1). False when the
// window is not loaded or the scan failed. The listing windows run the scan
// on their own list (ListingWindow).
bool ListFilesConfigList(QObject* lstresult, const QString& root, const QString& pattern, qint32 minSize,
                         qint32 maxSize, bool OnlyFiles, bool OnlyFolders, bool OnlyReadOnly, bool OnlyArchive,
                         bool OnlyHidden, bool OnlySystem);
// The `DRIVELIST` of a loaded window, or nullptr.
DriveList* driveListOf(const QString& formName);

// The size test of the large-file scan (drivescan::tooLargeTest), with
// the date texts of the incremental family.
ListingTest tooLargeTest(qint64 emptyDiscRoom);
// Where set-aside files are reported; the default writes one event-log row
// each. Tests and benchmarks may replace it (an empty handler restores the
// default).
using SetAsideHandler = std::function<void(const QString& driveFormPath)>;
void setSetAsideHandler(SetAsideHandler handler);

} // namespace FILELISTER
