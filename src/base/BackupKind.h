#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// What a kind of backup is, in one table that every window, the writer and
// the disc dialogs read: its family with the state row, work lists, work
// folder, disc program and texts, and every operation code with its family,
// how it runs, its titles and the windows it goes through. No widget here:
// the disc tools link this too.
namespace kinds {

// The four families; the values are those of `BackupFamily`.
enum class Family { Incremental = 0, Full = 1, LargeFile = 2, Encrypted = 3 };

// How the scan of a family's listing window tests an entry.
enum class ScanTest {
    None,              // every file
    ChangedSinceFull,  // created or written since the last complete full set
    LargerThanOneDisc, // bigger than a disc can hold
};

// How the grouping orders the selection before it fills discs.
enum class GroupingOrder {
    ByExtension,  // ascending extension, the filter's order within one
    LargestFirst, // descending size
};

// A file the writer puts into the root of each disc of the family (a folder
// of the program goes onto the disc with everything in it).
struct RootFile {
    bool fromProgram; // shipped with the program (bin/ of the program folder); else a work file of the data folder
    QString name;     // "%1" stands for the number of the disc being written
    // The disc's own tool cannot open the disc without it: no disc of the
    // family is begun while it is not there to go on it, sound (the tool and
    // its runtime folder; the key file, the private key's own, for a tool
    // that asks for the private key's password). Else a disc without it is
    // a disc all the same.
    bool toolNeeds = false;
};

// The key file: the record a disc tool checks a typed password against and
// derives the file key from (base/KeyStore.h).
inline const QString kKeyFile = QStringLiteral("KEY");

// The folder of libraries and Qt plugins the disc tools need beyond a base
// desktop: the build lays it out in the program folder's bin/ and the writer
// puts it beside the disc tool on every disc (a root file of each family).
// Its name comes from the build (the programs' run path names it too).
inline const QString kDiscRuntimeFolder = QStringLiteral(CORVANE_DISC_RUNTIME_FOLDER);

struct FamilySpec {
    Family family{};
    QString title{};          // "Full Backup": names the kind in failure rows
    QString stateTable{};     // its row in files.mde
    QString perDiscList{};    // "<prefix><N>.csv"; empty when the family has none
    QString setList{};        // the list of the whole set
    QString oversizedList{};  // the files set aside as too large; empty when none
    QString pieceCatalogue{}; // the large-file piece catalogue; empty for the others
    QString loadPattern{};    // work lists a listing window deletes when it opens
    QStringList tidyPatterns{}; // work lists deleted when the set is complete
    // Work files a complete set keeps for the sets built on it (the full
    // set's list of the whole set, its times file and what its verified
    // discs hold, which the next incremental sets hold files against):
    // neither its completion nor a listing window that opens deletes them;
    // the next set's own replace them. Spelt as written: a file of the name
    // in other letters is deleted.
    QStringList keptForNext{};
    QString workFolder{};     // a work folder under bin/ deleted with them ("ENCODE", "largefiles")
    QString discTool{};       // the program every disc carries
    QVector<RootFile> rootFiles{}; // what goes into each disc's root besides the disc's own lists
    ScanTest scanTest{};
    GroupingOrder grouping{};
    int setListFields{};      // fields of a set-list record; the disc field is the last
    bool plainDates{};        // list dates as "D/M/YYYY" (else "DD/MM/YYYY")
    QString nothingToBackupText{};
    QString completeSetRefusal{}; // the writer's refusal of a set already complete
    QString listCountFailure{};   // the writer's text for a missing or damaged disc list
    QString listReadFailure{};    // ... for a record without a name
    qint64 fileLimit{};           // a file this large or larger is set aside; 0: the listing's own limit
    // The folders the listing could not read, as error-list records the
    // writer puts on every disc of the set; empty when the family has none.
    QString unreadableList{};
};

// How an operation code runs.
enum class Start {
    Manual,           // the user steps through the listing window
    Auto,             // a new set without a user
    AutoShutdown,     // ... that powers the computer off at its end
    Continue,         // the next disc of an interrupted set
    ContinueShutdown, // ... that powers the computer off at its end
};

struct RunCode {
    int code;
    Family family;
    Start start;
    QString kindText;          // the title as the mode chooser gives it
    QString scheduledKindText; // the title of a scheduled start; empty when there is none
    QString listingForm;       // the listing window of a new set; empty for a continued set
};

// A listing window: the writer's start request it arms and what the writer
// does with it.
struct ListingForm {
    QString form;
    Family family;
    bool unattended;
    QString writerRequest;  // short name on `WriteFiles`
    QString writerTimer;    // the writer's timer that carries the request
    bool writerUnloadsFirst; // the writer unloads the window before it resets its frames
};

const QVector<FamilySpec>& families();
const FamilySpec& family(Family f);
const QVector<RunCode>& codes();
const QVector<ListingForm>& listingForms();

// The code's row; nullptr for 0 (no run), 1 (the writer test) and codes
// that name no run.
const RunCode* code(int backupMode);
// The family of a code; false when the code names no backup run.
bool familyOf(int backupMode, Family* out);
// The family spec of a code, or nullptr.
const FamilySpec* familySpecOf(int backupMode);
// The listing window's row, or nullptr.
const ListingForm* listingForm(const QString& form);

bool isShutdownCode(int backupMode);
bool isContinueCode(int backupMode);
bool isUnattendedCode(int backupMode);

// The per-disc list of disc n ("Fullbackuplist3.csv"); empty for a family
// without per-disc lists.
QString perDiscListName(Family f, int disc);
// A root file's name for the disc being written.
QString rootFileName(const RootFile& r, int disc);

} // namespace kinds
