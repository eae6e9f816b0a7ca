#pragma once

#include "base/BackupKind.h"
#include "base/ListFile.h"
#include "engine/DiscRoom.h"
#include "engine/DriveList.h"
#include "engine/ListingRules.h"
#include "engine/NewSetLists.h"
#include "engine/SetMoment.h"

#include <QDate>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include "engine/SetRow.h"

#include <functional>
#include <memory>
#include <vector>

namespace engine {

// What a set needs of the database: the state row of its kind's table, read
// and written by named columns. The database layer of the windows stands
// behind it; the engine's tests hold the rows in memory.
class SetStore {
public:
    using Values = QVector<QPair<QString, QVariant>>;
    virtual ~SetStore() = default;
    // The table's row; one not `read` when it could not be read (*error
    // says why, naming the database).
    virtual SetRow readRow(const QString& table, QString* error) = 0;
    // Stores the columns of the table's row; false, with lastError(), when
    // the database refused and nothing was stored.
    virtual bool writeRow(const QString& table, const Values& values) = 0;
    // Stores the same columns in the rows of several tables, all or none
    // (false, with lastError(), when the database refused: no row changed).
    virtual bool writeRows(const QStringList& tables, const Values& values) = 0;
    virtual QString lastError() const = 0;
};

// How a kind's set stands by its state row, for the menu: whether a new set
// may be started or one continued. The menu words it.
enum class Standing {
    Unreadable, // the row could not be read: neither a new set nor a continued one
    NoSet,      // no set: a new one may start
    Barred,     // (incremental) no complete full set to count the changes from, or
                // a row that counts discs of no set: neither
    Incomplete, // discs still to write: the set is continued, no new one starts
    Complete,   // complete: a new one may start
};

// The life of one kind's backup set, from the choice of its files to its
// last disc: which of the scanned files it takes and which it sets aside,
// the order its discs are filled in and their plan, the lists and the state
// row of a new set, the start of a burn (a complete set is refused), the
// count-down after a verified disc, the fault record, and how the set stands
// for the menu. The listing windows, the writer and the menu ask it and show
// what it says; the database is reached through a SetStore, the window's
// lists of files are the ones it is given.
class BackupSet {
public:
    explicit BackupSet(kinds::Family family);
    // The set of a run's operation code; a code of no kind (the writer's own
    // test) gives a set without a state row: its burn starts with no discs
    // and its count-down is stored nowhere.
    static BackupSet ofRun(int backupMode);

    bool hasKind() const { return m_kind != nullptr; }
    kinds::Family family() const { return m_family; }
    const kinds::FamilySpec& kind() const { return *m_kind; }
    // The table of its state row; empty for a set without one.
    QString stateTable() const;
    // The work files the kind's set keeps in the data folder's bin/
    // (wildcards, without regard to case): its lists and what its listing
    // kept of its files (discplan::listedTimesName). A reset of the kind
    // deletes them all (its work folder apart).
    QStringList workFiles() const;

    // ---- How the set stands ----
    // Its state row as stored (not read: a set without a row).
    SetRow readRow(SetStore& store, QString* error) const;
    // The verdict on a row as read (fullComplete: whether a complete full
    // set is there, which an incremental set counts its changes from).
    Standing standing(const SetRow& row, bool fullComplete) const;
    static bool mayStartNew(Standing s) { return s == Standing::NoSet || s == Standing::Complete; }
    static bool mayContinue(Standing s) { return s == Standing::Incomplete; }

    // ---- The writer ----
    // Before a disc is burnt: the row is read and its fault mark cleared.
    struct BurnStart {
        enum class Outcome {
            Burn,       // `row` says which disc
            Unreadable, // the row could not be read (`error`): nothing is burnt, the set stays as it is
            NotStored,  // the row cannot be written (`error`), so the disc could not be counted: nothing is burnt
            Complete,   // the set is complete already: refused
        };
        Outcome outcome = Outcome::Burn;
        SetRow row;
        QString error;
    };
    BurnStart startBurn(SetStore& store) const;
    // After a verified disc: one disc fewer to write, stored with the fault
    // mark cleared. `current` and `discs` are the run's counts.
    struct CountDown {
        bool stored = true;     // false: the row refused (`error`); the set stays as the row says
        int current = 0;        // the discs left to write now (as before when not stored)
        bool completed = false; // that was the set's last disc
        QString error;
    };
    CountDown countDown(SetStore& store, int current, int discs) const;
    // A burn or a verification that failed: the row is marked and nothing
    // else, so the set can be continued (a fault never completes a set).
    bool recordFault(SetStore& store) const;
    // A new set of that many discs: N discs, N to write, and the moment its
    // listing began (none: "0") with the day that held it where it ran,
    // however many days later its lists are written (a window left open);
    // `today` for a set that keeps no moment.
    bool recordNewSet(SetStore& store, int discs, const QDate& today, const SetMoment& listed = SetMoment()) const;
    // The row recordNewSet stores, and its store (false: refused, with
    // store.lastError()): a new set's lists are sealed with the row they
    // become the set with (NewSetLists).
    SetRow newSetRow(int discs, const QDate& today, const SetMoment& listed = SetMoment()) const;
    bool storeNewSet(SetStore& store, const SetRow& row) const;
    // The new set whose lists are `lists` becomes the set: its row stored,
    // its lists put in place of the last set's (NewSetLists::becomeTheSet).
    NewSetLists::Became becomeTheSet(NewSetLists& lists, SetStore& store, const SetRow& row) const;
    // The moment the listing of the scan the set was given began (none
    // before a scan): what the row of a set made of it keeps.
    SetMoment listingMoment() const;
    // The reset of the sets of those kinds: each row back to no set (no
    // discs, no date), all stored or none (false, store.lastError() says
    // why). Their lists and work folders are the caller's to delete, once
    // this is stored.
    static bool reset(SetStore& store, const QVector<kinds::Family>& families);

    // ---- Choosing the files of a new set ----
    // The window's lists the choice goes into: the scan's list of files,
    // the selection (each file with the extension that took it) and the
    // files set aside as too large.
    void attach(const DriveList& scan, FileRefList& selection, FileRefList& aside);
    // The discs a choice is made for.
    struct Discs {
        qint64 totalBlocks = 0;
        QString dataFolder;
        // The kind whose discs the room is counted for (the set's own but
        // for the large-file window, which offers what a full set sets aside).
        kinds::Family roomFamily = kinds::Family::Full;
        // What every disc carries besides its files and the set's lists
        // (everyDiscBytes).
        qint64 everyDisc = 0;
        // What an incremental set counts its changes from (none: nothing
        // changed).
        ChangeReference reference;
    };
    // A new choice: the selection and the files set aside are emptied.
    void beginChoice(const Discs& discs);
    enum class Choice {
        Passed,   // not taken (unchanged since the reference)
        Aside,    // too large for a disc of the set: into the files set aside
        Selected, // into the selection
    };
    // A file of the scan found by an extension of the selection (`suffix`,
    // an id of the selection's extensions).
    Choice offer(quint32 scanRow, quint32 suffix);
    // After the last offer: the selected files that the set's discs cannot
    // hold beside the set's own lists go to the files set aside, as the plan
    // would find them, so the counts say what the plan burns. Per extension
    // id of the selection, what each lost.
    struct Settled {
        std::vector<qint64> files;
        std::vector<qint64> bytes;
        bool any = false;
    };
    Settled settleChoice();
    qint64 selectedBytes() const { return m_selectedBytes; }
    qint64 selectedCount() const { return m_selectedCount; }
    qint64 asideCount() const { return m_asideCount; }
    // "Minimum disks Required" of the choice so far; 0 before one.
    qint64 minimumDiscs() const { return m_room ? m_room->minimumDiscs() : 0; }
    // The room of the discs of the last choice (nullptr before one).
    discplan::DiscRoom* room() const { return m_room.get(); }
    // The selection is the one the window gives (the encryption pass keeps
    // only the files it enciphered).
    void takeSelection(FileRefList::Refs refs);

    // What the scan left out that every disc of the set names (message,
    // name, folder), for the extensions ticked now: the folders it could not
    // read, the files of those extensions it could not look at, the folders
    // whose names cannot stand in a list, and the files of those extensions
    // whose names cannot.
    QVector<QStringList> leftOutByTheScan(const QStringList& ticked) const;
    // Of those, the folders it could not read and the files it could not
    // look at.
    QVector<QStringList> unreadableByTheScan(const QStringList& ticked) const;
    // What every disc of a set of that kind carries besides its files and the
    // set's lists: the records of what the scan left out, and for an
    // encrypted set the list of the files that failed to encrypt (in `bin`).
    static qint64 everyDiscBytes(kinds::Family family, const QVector<QStringList>& leftOut, const QString& bin);
    // The files set aside for their size ("C:\Films\big.iso"); none for a
    // kind without a list of them.
    QStringList setAsideForSize() const;
    // The files of an incremental set's selection that the last full set
    // listed though no verified disc of it holds them whole (drive form),
    // as the choice's reference tells them; none for another kind.
    QStringList notOnTheFullSetsDiscs() const;

    // The files of the scan a large-file set offers to split: those a full,
    // an incremental (changed since `fullReference`, when there is one) or
    // an encrypted set of the ticked extensions (matches: each extension
    // row's files; extText: the rows' texts) sets aside as too large for a
    // disc of that many blocks, each counted as that set's own plan counts
    // it. Per row of the scan, 1 when offered.
    std::vector<quint8> offeredForSplitting(const QVector<std::vector<quint32>>& matches,
                                            const QVector<QString>& extText, qint64 totalBlocks,
                                            const QString& dataFolder, const ChangeReference& fullReference,
                                            const std::function<qint64(kinds::Family)>& everyDisc) const;

    // ---- The plan ----
    // The selection in the order the kind fills its discs: by extension (the
    // choice's order within one) or largest first.
    void orderForFilling(FileRefList::Refs& refs) const;
    // Orders the selection and groups it into discs, first fit, each file
    // counted as the disc holds it; a file that does not fit an empty disc of
    // the set beside its lists goes to the files set aside. The selection
    // keeps the order of the discs.
    discplan::DiscGroups planSet(qint64 everyDisc);

    // ---- The set's lists and its state row ----
    // A file's record in its disc's list, and in the list of the whole set
    // (which adds what the kind keeps of it and the disc's number).
    QVector<listfile::Field> discRecord(const FileRefList::Ref& r) const;
    QVector<listfile::Field> setRecord(const FileRefList::Ref& r, int disc) const;
    struct Written {
        enum class Fault {
            None,
            DoesNotFit,     // nothing placed, or a file left over: no list written
            DiscList,       // a disc's list
            SetList,        // the list of the whole set
            OversizedList,  // the list of the files set aside
            UnreadableList, // the list of what the scan left out
            StateRow,       // the state row of the new set
            Abandoned,      // keepGoing said stop
            InPlaceLater,   // the row is stored, a list (`path`) could not be put in place yet: the next start does
        };
        Fault fault = Fault::None;
        QString path;  // the list that failed
        QString error; // why
        int discs = 0;
        qint64 placed = 0; // files written into the lists
    };
    // Writes the lists of the planned set (each disc's, the whole set's, the
    // files set aside, what the scan left out) beside what the kind's last
    // set keeps in `bin`, then its state row with the moment its listing
    // began and that day (when the scan's list began, else the start of
    // `today`), and only then puts them in place of the last set's
    // (NewSetLists); remembers which file each listed name is and when it was
    // last written, and keeps that in the set's times file for its later
    // starts. A list that fails, a row refused or a stop (keepGoing, asked
    // after every file placed with the count so far) leaves the last set's
    // lists, record and row as they were, and nothing of the new ones; a
    // kill leaves either the last set whole with its row or the new one.
    Written writeSet(const discplan::DiscGroups& groups, const QString& bin, const QVector<QStringList>& leftOut,
                     SetStore& store, const QDate& today, const std::function<bool(qint64 placed)>& keepGoing);

private:
    BackupSet() = default;
    discplan::DiscRoom::File roomOf(quint32 scanRow, quint32 suffix);
    qint64 asideListBytes() const;
    void makeRoom();
    void addSetFields(QVector<listfile::Field>& f, const FileRefList::Ref& r, int disc) const;

    kinds::Family m_family = kinds::Family::Full;
    const kinds::FamilySpec* m_kind = nullptr;

    const DriveList* m_scan = nullptr;
    FileRefList* m_selection = nullptr;
    FileRefList* m_aside = nullptr;

    Discs m_discs;
    std::unique_ptr<discplan::DiscRoom> m_room;
    discplan::PlaceIds m_roomFolders; // suffix id, scan folder id -> place
    // What each selected file takes on a disc, in the order of the selection.
    discplan::DiscRoom::Files m_selectedRooms;
    qint64 m_selectedBytes = 0;
    qint64 m_selectedCount = 0;
    qint64 m_asideCount = 0;
};

} // namespace engine
