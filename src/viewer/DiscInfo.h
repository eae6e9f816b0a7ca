#pragma once

#include "base/BackupKind.h"
#include "disctools/DiscInformation.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// What CvViewer reads of a disc before its lists: the disc information file,
// the sessions nested in one another, the names of a session's files. Rules
// only; no window.
namespace viewer {

using disctools::DiscInformation;
// Reads DISK.NFO of a folder as both disc tools do
// (disctools::readDiscInformation), and what CvViewer needs of it besides:
// its damage also names a file that ends before item 2, or whose item 2
// gives no disc number and number of discs of at least 1 each, or a disc
// number larger than the number of discs. A disc read with such a one
// would name its lists after a disc that is not there.
DiscInformation readDiscInformation(const QString& folder);

// The disc's number and the set's size from item 2: the value of what
// stands before the first "of", and of what follows "of" and one more
// character. A part that holds no number gives nullopt.
struct DiscPlace {
    std::optional<int> discNumber;
    std::optional<int> discsInSet;
};
DiscPlace parseDiscPlace(const QString& place);

// The window caption: two blanks, item 1, "  [", item 2, "]  ", item 3,
// each item cut to what a caption can show (shownItem).
QString captionOf(const DiscInformation& info);
// A text of the disc as a caption shows it: whole when it is no longer than
// kShownItemLength characters, else its start and an ellipsis. (A title of
// megabytes is more than a window system takes.)
inline constexpr qsizetype kShownItemLength = 80;
QString shownItem(const QString& item);

// Names of the subfolders or files of a folder in ascending order of name
// without regard to case (symbolic links left out).
QStringList subfolders(const QString& folder);
QStringList files(const QString& folder);

// An entry of the session chooser: an older session, with the folder it
// stands for (each entry shows its own session's files).
struct SessionEntry {
    QString text;   // "Session2", named where the writer would not have made it so
    QString folder; // its folder
};

// The older sessions of a disc, newest first, as the session chooser lists
// them after "Last Session" (the session walk): at each level the next
// older session is the subfolder the writer made for it, named by its rule
// (placerule::sessionFolderNumber: "Session" and a number, letter case and
// all), the first such that holds a backup (a disc information file or a
// list of the disc), else the first such. A folder of backed-up files is
// never one, whatever its name ("session", "mysession") and whatever it
// holds. Its text is "Session" and its number. An entry is named for what it
// is where the writer would not have made it so: a session that holds no
// backup (the writer test's own session on a write-once disc) "Session1 (no
// backup)", one whose text an entry before has (the disc holds that session
// again) with its place below the disc's root, "Session1 (held again:
// Session1\Session1)".
std::vector<SessionEntry> sessionEntries(const QString& discRoot);

// Whether a folder holds a backup session: a disc information file (of any
// kind; reading it says whether it can be used) or a file of the disc's
// lists or key.
bool holdsBackup(const QString& folder);

// What a file of a session is, by the start of its lower-cased name (the
// first rule that fits).
enum class SessionFile {
    Other,
    FullOversized,      // fulllargelist
    FullDiscList,       // fullbackuplist
    ErrorList,          // errorlist
    EncryptFailures,    // errorencrypt
    FullSetList,        // fulllist
    IncrementalSetList, // incfulllist
    IncrementalDiscList, // incbackuplist
    IncrementalOversized, // inclargelist
    Key,                // key
    EncryptedSetList,   // efulllist
    EncryptedDiscList,  // ebackuplist
    EncryptedOversized, // elargelist
};
SessionFile classify(const QString& fileName);

// The lists a session holds for one disc, known by what the session holds
// (the kinds and their lists are those of the kind table): the kind of the
// disc lists it holds (of several kinds, the one with a list for this disc's
// number), else of its set's list, else of another of the kind's own files
// (an oversized-file list; an encrypted session's KEY or list of files that
// failed to be enciphered). A session is never taken for another kind
// because one of its files is gone. Each list is the first file of the
// session, in `files` order, whose name begins with the list's name
// (letter case ignored).
struct SessionLists {
    const kinds::FamilySpec* family = nullptr; // none: the session holds no file of any kind
    QString discListName;  // this disc's list as the kind names it ("Incbackuplist1.csv")
    QString discList;      // the session's file of that name; empty: the session has none
    QString otherDiscList; // without one: a list of the kind for another disc, if any
    QString setListName;   // the kind's set's list ("IncFulllist.csv")
    QString setList;       // the session's file of that name; empty: the session has none
};
SessionLists sessionLists(const QStringList& files, int disc);
// The first of the files whose name begins with a name of the kind table
// ("IncFulllist.csv", "Incbackuplist%1.csv"), its ".csv" and "%1" left
// out, letter case ignored; empty when none does.
QString sessionFile(const QStringList& files, const QString& kindsName);

} // namespace viewer
