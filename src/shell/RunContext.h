#pragma once

#include "base/BackupKind.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

// The process-wide values every window of Corvane reads and writes: one
// instance, living from start to end. Flags hold 0 or 1.
struct BackupStateRow {
    int CDNUM = 0;       // discs in the set
    int CURRENTCD = 0;   // discs still to write; 0 = complete
    QString dateoflist;  // "DD/MM/YYYY"
    QString numcd;       // "CURRENTCD/CDNUM"
    bool readOk = false; // the row could be read
    QString datecd{};    // the set's moment (engine/SetMoment.h)
};

// The records of a burn's log by what kept each from the disc. Each counts
// the records of files; a record of a folder counts in the folders of its
// kind.
struct BurnRecordCounts {
    std::int32_t tooLarge = 0;      // set aside for its size (the set's list)
    std::int32_t changed = 0;       // changed, replaced or made a link since the listing
    std::int32_t notFound = 0;      // gone, or its enciphered copy with it
    std::int32_t unreadable = 0;    // could not be read (or opened: in use)
    std::int32_t unreadableFolders = 0;
    std::int32_t notEnciphered = 0; // the encryption pass could not encipher it
    std::int32_t changedSinceBurn = 0; // written, but its source changed before the verification
    std::int32_t changedInBurn = 0;    // written as far as it still was: it changed while the disc was written
    std::int32_t notWritten = 0;    // the disc could not take it as listed
    std::int32_t notWrittenFolders = 0;
};

struct RunContext {
    // The run
    int BackupMode = 0;    // operation code
    kinds::Family BackupFamily = kinds::Family::Incremental;
    int ContinueFlag = 0;
    int UnattendedRun = 0;
    QString StartMode;     // "", or the switch / "FULL", "FULLSHUT", "ENCRYPT", "ENCRYPTSHUT"
    // The backup switch this program was started with ("/full", "/fullshut",
    // "/encrypt", "/encryptshut"), from its first step to its end; empty for
    // every other start.
    QString StartSwitch;
    // This program is the interactive one: started without a backup switch
    // (or as "/nosplash"), from the moment its main window is up. Only the
    // interactive program closes when another start asks it to.
    bool Interactive = false;
    // 1 while a dialog or a run owns the program (the icon ignores clicks
    // then, and a request to close is refused).
    int BusyFlag = 0;
    QString BackupKindText;
    QString LastMessage;
    QString DataFolder;
    int DiscCount = 0;
    int CurrentDisc = 0;
    QString ListDate;

    // The main window's copies of the state rows
    BackupStateRow FullState;
    BackupStateRow IncState;
    BackupStateRow LargeState;
    BackupStateRow EncState;
    int MenuState = 0; // 0 none, 1 full, 2 incremental, 3 large file, 4 encrypted
    std::array<QString, 12> ScanRoots; // HD1-HD4, REM1-REM4, NET1-NET4
    // What the search could not reach when ScanRoots was last filled: each
    // drive configured to be searched that was not there ("C:"), or "drives"
    // when the drives to search could not be read; each logged then.
    QStringList SearchGaps;

    // Writer settings
    int WriterIndex = 1000;   // 1000 = none chosen
    int WriteSpeedFactor = 0; // units of 176.46 KB/s
    QString WriterName;
    QString WriterAddress;    // the drive's address, to find it again when the order changes

    // Settings mirrors
    int EulaAccepted = 0;
    int SkipWelcomeScreen = 0;
    QString PrivateKey = QStringLiteral("0"); // "0" = no key configured

    // Writing (the state of a burn is its session's: engine/BurnSession.h)
    int EraseTried = 0;
    int DeviceChangeAllowed = 0;
    QString BurnLogName;
    std::int32_t BurnErrorCount = 0;
    // Of those, records that name a folder rather than a file (a folder the
    // listing could not read, or whose name no list can carry).
    std::int32_t BurnErrorFolders = 0;
    // The same records by what kept each from the disc.
    BurnRecordCounts BurnRecords;
    // The files the run's set leaves out for their size ("C:\Films\big.iso"),
    // named in the event log once a burn of the run has its log, which names
    // them too (GLOB::LogSetAsideForSize).
    QStringList SetAsideForSize;
    int PasskeyReturnTo = 0;

    // Listing
    std::int32_t ExtensionFileCount = 0;
    std::int32_t FilesSearched = 0;
    std::int32_t FilesFound = 0;
    QString EditExtension;
    QString EditDescription;

    QString WindowsDir;
    QString VersionText;

    // The program's exit status: 0, except for a scheduled start, which ends
    // with 0 only when its disc was written and verified or there was
    // nothing to back up.
    int ExitStatus = 0;
    // An event-log row could not be stored (the run said so on its standard
    // error): the program then ends with 1 whatever the run's outcome.
    bool EventLogFailed = false;
    // The last search logged a failure that kept files from the backup (a
    // drive to search not there, the extension catalogue not read, a folder
    // whose reading failed part-way, what it could not read or set aside
    // as too large when no disc names it): a scheduled run then ends with 1
    // whatever it wrote.
    bool SearchFailed = false;
};

// The one instance.
RunContext& ctx();
// Back to the values of a fresh start (tests).
void resetContext();

// The run titles and codes shared by the mode chooser and the scheduled
// start, read from the table of backup kinds (base/BackupKind.h).
namespace runcodes {
// The title of a code as the mode chooser gives it; empty for unknown codes.
QString kindText(int backupMode);
// The title of a code as a scheduled start gives it; empty when it has none.
QString scheduledKindText(int backupMode);
// Codes whose run powers the computer off at its end.
bool isShutdownCode(int backupMode);
// The family of a code (0 incremental, 1 full, 2 large file, 3 encrypted), -1 for none.
int familyOf(int backupMode);
// The state table of a code ("CDWRITE", "CDWRITEINC", "CDWRITELGE", "CDWRITEENC"), empty for none.
QString stateTableOf(int backupMode);
} // namespace runcodes
