#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringView>

// One place on a disc, one file.
//
// A backup disc files a listed file at \<extension>\<folder without its
// drive>\<name> (an enciphered copy with ".dec" added). It keeps no drive
// letter, so C:\Docs\a.doc and D:\Docs\a.doc name one place, as does a file
// listed twice. One rule says which record of a disc's list has its file
// there, the same for the writer that composes the disc and for the disc
// tools that check, restore and open its files:
//
//   a place belongs to the first record of the list that names it whose
//   file the writer could copy; every later record that names it is
//   refused, and named on the disc's error list with kPlaceTakenText.
//
// A record whose file could not be copied (gone, in use, unreadable, changed
// since the listing) is named on the error list with why and takes no
// place, so a later record of the place may have it. The disc tools learn
// whose file lies at a place from what every disc carries: its list, in list
// order, and its error list, which names every record whose file the writer
// did not put at its place. Discs written before the writer refused a later
// record read the same way.
//
// An enciphered copy is made in a work tree first, where every record has a
// copy of its own (the drive is part of its path there): no record is ever
// burnt from another record's copy, and the copy of each record lies at the
// record's place on the disc as ever.
namespace placerule {

// The error-list text of a record whose place an earlier record's file has.
extern const QString kPlaceTakenText;

// What became of a record of a disc's list when the disc was written.
enum class Fate : quint8 {
    Owner,      // its file is the one at its place
    NotCopied,  // its file is on the disc nowhere at its place: it could not be copied
    PlaceTaken, // an earlier record's file is at its place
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

// The places the records of a disc's list have taken, as the writer goes
// through the list: a record's place is its suffix, its folder (drive form,
// "C:\Docs\") without the drive and its name, letter case and all.
class Places {
public:
    bool taken(const QString& suffix, const QString& folder, const QString& name) const;
    void take(const QString& suffix, const QString& folder, const QString& name);

private:
    static QString folderKey(const QString& suffix, const QString& folder);
    QHash<QString, QSet<QString>> m_names; // suffix, NUL, folder without drive -> names
};

// What a disc's error list says of the records of the disc's list: which
// files (folder in drive form and name, letter case and all) it names as not
// copied, and which as refused for a taken place, and how often each. A
// record that names a file listed nowhere (a name set aside at the listing)
// or no file at all (a folder, a session) says nothing of a record.
class ErrorListNames {
public:
    // One record of the error list.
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

private:
    struct Count {
        qsizetype notCopied = 0;
        qsizetype placeTaken = 0;
    };
    static QString fileKey(QStringView folder, QStringView name);
    QHash<QString, Count> m_files;
    QSet<size_t> m_nameHashes;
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

// Where a record's enciphered copy is made in the work tree `tree`:
// <tree>/<suffix>/<drive letter>/<folder without its drive>/ ('/' at the
// end; "C:\Work\Reports\" under doc gives <tree>/doc/C/Work/Reports/), so
// the copies of C:\Docs\a.doc and D:\Docs\a.doc are two files.
QString workCopyFolder(const QString& tree, const QString& suffix, const QString& folder);
// The name of a file's enciphered copy: its name and ".dec", the name it has
// on the disc.
QString workCopyName(QStringView name);

} // namespace placerule
