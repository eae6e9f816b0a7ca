#pragma once

#include "base/PlaceMap.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>
#include <QVector>
#include <functional>

// One place on a disc, one file.
//
// A backup disc files a listed file at its place (PlaceMap.h): its
// extension's folder, its folder without the drive, its name. It keeps no
// drive letter, so C:\Docs\a.doc and D:\Docs\a.doc name one place, as does a
// file listed twice. One rule says which record of a disc's list has its
// file there, the same for the writer that composes the disc and for the
// disc tools that check, restore and open its files:
//
//   a place belongs to the first record of the list that names it whose
//   file the writer could copy; every later record that names it is
//   refused, and named on the disc's error list with kPlaceTakenText.
//
// A record whose file could not be copied (gone, in use, unreadable, changed
// since the listing) or could not go to its place (a file or folder of
// another record in the way) is named on the error list with why and takes
// no place, so a later record of the place may have it. The disc tools learn
// whose file lies at a place from what every disc carries: its list, in list
// order, and its error list, which names every record whose file the writer
// did not put at its place. Where a place is named by more than one record,
// they give its file to a record only when those lists account for every
// record that names it (readPlace); a place named by one record is that
// record's, whatever the error list.
//
// An enciphered copy is made in a work tree first (engine/WorkTree.h), where
// every record has a copy of its own (the drive is part of its path there):
// no record is ever burnt from another record's copy, and the copy of each
// record lies at the record's place on the disc as ever.
namespace placerule {

// The error-list text of a record whose place an earlier record's file has.
extern const QString kPlaceTakenText;
// The error-list text of a record that could go neither to its place (a
// file or folder of another record is in the way, or its folder has none)
// nor into its extension's Errors folder (its name is taken there).
extern const QString kNoFreePlaceText;
// The error-list texts of a file the writer put into its extension's Errors
// folder, for that extension ("doc"): "File Copied to Error Dirdoc\Errors" and
// "File Copied doc\Errors" (which of them says what differs by kind).
QString copiedToErrorsText(const QString& suffix);
QString copiedErrorsText(const QString& suffix);

// What became of a record of a disc's list when the disc was written.
enum class Fate : quint8 {
    Owner,      // its file is the one at its place
    NotCopied,  // its file is on the disc nowhere at its place: it could not be copied there
    PlaceTaken, // an earlier record's file is at its place
    Unknown,    // the disc's lists cannot say whose file is at its place (readPlace)
};

// The rule for one record, the records of its place taken in list order:
// whether an earlier record has the place already, and whether its own file
// could be copied (asked only when the place is free).
template <class Copied>
Fate fate(bool placeTaken, Copied&& copied)
{
    if (placeTaken)
        return Fate::PlaceTaken;
    return copied() ? Fate::Owner : Fate::NotCopied;
}

// What a disc's error list says of the records of the disc's list: which
// files (folder in drive form and name, letter case and all) it names as not
// copied, and which as refused for a taken place, and how often each; which
// it says it put into an Errors folder (and of which extension); and
// whether the list is there and whole. A record that names a file listed
// nowhere (a name set aside at the listing) or no file at all (a folder, a
// session) says nothing of a record.
class ErrorListNames {
public:
    enum class State : quint8 {
        Missing, // the disc holds none
        Whole,
        Damaged, // empty, cut, a line longer than any, unreadable
    };
    State state() const { return m_state; }
    void setState(State s) { m_state = s; }

    // One record of the error list (the list is there: Whole, unless it was
    // found damaged).
    void add(const QString& message, const QString& name, const QString& folder);
    bool isEmpty() const { return m_files.isEmpty(); }
    // Whether it may name a file of that name (a quick look, by name alone).
    bool mayName(QStringView name) const;
    // Whether it names the file.
    bool names(QStringView folder, QStringView name) const;
    // What it says of record `k` (from 0) of the `of` records of the disc's
    // list that name this file, in list order. The writer met them in that
    // order and took the place for at most one of them, so those it could
    // not copy come first and those it refused last; of the records the
    // error list does not name, each had its file copied: Owner, as far as
    // the error list can tell.
    Fate said(QStringView folder, QStringView name, qsizetype k, qsizetype of) const;

    // A file it says the writer put into an Errors folder: that folder's
    // place is the file's (name) too.
    struct ErrorsCopy {
        QString folder; // the file's own, drive form
        QString suffix; // the Errors folder's extension
    };
    // Those of files of that name (none when it names none).
    const QVector<ErrorsCopy>& errorsCopiesOf(QStringView name) const;

    // A version before this one put a file whose folder it could not make
    // into the Errors folder and also into the deepest of its folders it
    // made, and said so on the copy list as well ("File Copied"). Such a
    // file may lie at the place of a file of that name in any folder above
    // its own. Whether the error list says the writer could not make the
    // file's folder, and the copy list (CDlist.csv) names it as copied
    // too (or cannot say).
    bool mayHaveSecondCopy(QStringView folder, QStringView name) const;
    // Whether the copy list must be read for that: the error list says of a
    // file that its folder could not be made.
    bool wantsCopyList() const { return !m_folderFailed.isEmpty(); }
    // The names (UTF-8, as a list holds them) of the files whose copy-list
    // records it wants: only those need be decoded.
    const QSet<QByteArray>& copyListNames() const { return m_folderFailedNames; }
    // A record of the copy list; or that it cannot be read whole.
    void addCopied(QStringView folder, QStringView name);
    void setCopyListUnreadable() { m_copyListUnreadable = true; }

private:
    struct Count {
        qsizetype notCopied = 0;
        qsizetype placeTaken = 0;
    };
    static QString fileKey(QStringView folder, QStringView name);
    QHash<QString, Count> m_files;
    QSet<size_t> m_nameHashes;
    QHash<QString, QVector<ErrorsCopy>> m_errorsCopies; // by name
    QSet<QString> m_folderFailed;                        // file keys
    QSet<QByteArray> m_folderFailedNames;                // their names
    QSet<QString> m_alsoCopied;                          // of them, those the copy list names
    bool m_copyListUnreadable = false;
    State m_state = State::Missing;
};

// A record's fate by what its disc carries: what the error list says of it
// and, for a record it does not name (whose file was copied), whether an
// earlier record has its place already (asked only then: the writer takes a
// place only for such a record, and never burns a second file there).
template <class TakenBefore>
Fate fateOnDisc(Fate said, TakenBefore&& takenBefore)
{
    if (said != Fate::Owner)
        return said;
    return fate(takenBefore(), [] { return true; });
}

// Why the disc's lists cannot say whose file lies at a place.
enum class Doubt : quint8 {
    None,
    NoErrorList,      // more than one record names it, and the disc holds no error list
    ErrorListDamaged, // ... and its error list is damaged
    ErrorListSilent,  // ... and its error list names too few of them
    ListedTwice,      // the disc's list names one of its files twice
    AnotherCopy,      // the error list puts another file there (an Errors copy, an older version's second copy)
};

// Whose file lies at one place of a disc, by its lists: `said` holds what
// the error list says of each record whose own place it is, in list order
// (Owner where it names the record not); `listedTwice` whether one of those
// is the same file as another; `others` how many files more the error list
// puts there. A place of one record and nothing more is that record's (or
// nobody's, where the error list names it), whatever the error list. A place
// of more has its file given only where the error list is whole and names
// every record of it but at most one: that one's.
struct PlaceReading {
    Doubt doubt = Doubt::None;
    qsizetype owner = -1; // the index in `said` of the record whose file it holds; -1: none
    // The fate of record `i` of the place.
    Fate fateOf(qsizetype i, Fate said) const
    {
        if (doubt != Doubt::None)
            return Fate::Unknown;
        return i == owner ? Fate::Owner : (said == Fate::Owner ? Fate::PlaceTaken : said);
    }
};
PlaceReading readPlace(const QVarLengthArray<Fate, 4>& said, bool listedTwice, qsizetype others,
                       ErrorListNames::State errorList);

} // namespace placerule
