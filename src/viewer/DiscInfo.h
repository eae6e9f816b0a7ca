#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What CvViewer reads of a disc before its lists: the disc information file,
// the sessions nested in one another, the names of a session's files. Rules
// only; no window.
namespace viewer {

// The three items of DISK.NFO (empty when missing); item 2 is empty when
// the file is missing, unreadable or too short.
struct DiscInformation {
    QString kind;  // "FullBackup Manual"; a large-file run's contains "LargeFile"
    QString place; // "2 of 3"
    QString dated; // "Dated 14/05/2011"
    // Why a DISK.NFO that is there cannot be used: it cannot be read, it
    // ends before item 2, or item 2 gives no disc number and number of
    // discs of at least 1 each. Empty when the file is sound, or missing.
    // A disc read with a damaged one would name its lists after a disc
    // that is not there.
    QString damage;
};
// Reads DISK.NFO of a folder (the name found without regard to case).
DiscInformation readDiscInformation(const QString& folder);

// The disc's number and the set's size from item 2: the value of what
// stands before the first "of", and of what follows "of" and one more
// character. A part that holds no number gives nullopt.
struct DiscPlace {
    std::optional<int> discNumber;
    std::optional<int> discsInSet;
};
DiscPlace parseDiscPlace(const QString& place);

// The window caption: two blanks, item 1, "  [", item 2, "]  ", item 3.
QString captionOf(const DiscInformation& info);

// Names of the subfolders or files of a folder in ascending order of name
// without regard to case (symbolic links left out).
QStringList subfolders(const QString& folder);
QStringList files(const QString& folder);

// The older sessions of a disc, newest first, as the session chooser lists
// them after "Last Session": "Session2", "Session1", ... At each level the
// first subfolder whose name contains "session" (case ignored) is the next
// older session.
QStringList olderSessions(const QString& discRoot);

// The number a session folder's name gives: the digits after its last "n"
// that has something after it; nullopt when there are none.
std::optional<int> sessionNumber(const QString& folderName);

// The folder of a chosen entry of the session chooser: walking down from the
// disc root, the first subfolder at a level whose path ends with the entry's
// text (case ignored); the walk enters the first subfolder whose name
// contains "session". Empty when the walk finds none.
QString sessionFolder(const QString& discRoot, const QString& entry);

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

} // namespace viewer
