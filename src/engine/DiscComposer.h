#pragma once

#include "base/BackupKind.h"
#include "base/PlaceMap.h"
#include "burner/MCDBControl.h"
#include "engine/SetMoment.h"
#include "platform/Drives.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace listfile {
class Writer;
}

namespace compose {

// The kinds of backup a disc can belong to: the families of the kind table.
using Kind = kinds::Family;

// What the composition asks of the window around it.
struct ComposeHooks {
    std::function<void()> yield;                      // process window events
    std::function<void()> loadListWindow;             // show the list-loading window
    std::function<void()> unloadListWindow;           // and remove it again
    std::function<void(double)> setProgressMax;       // its bar (incremental: loads the window)
    std::function<void(double)> setProgressValue;
    std::function<void(const QString&)> setStatus;    // status-bar text
    std::function<bool()> abandoned;                  // the window went away meanwhile
};

struct ComposeResult {
    enum Outcome {
        Composed,     // the image holds the disc; go on to prepare and burn
        ListFailure,  // the work list is missing or damaged (quiet end of the run)
        PieceFailure, // a large-file piece cannot be read or added (fault window)
        WriteFailure, // a per-disc list or the work tree could not be written (fault window)
        Abandoned,    // the window was unloaded while composing
    };
    Outcome outcome = Composed;
    QString eventText; // the event-log text of a failure
    qint64 filesAdded = 0;
    qint64 problems = 0;
    // Files left out because they changed since the listing (drive form),
    // for the event log.
    QStringList changedFiles;
    // Files of the discs still to come (drive form) that have no enciphered
    // copy because an older version's work tree held one copy for them and
    // another drive's file of the same folder and name, for the event log.
    QStringList sharedOlderCopies;
    // Folders (drive form) whose files the disc library could not write
    // all together, with how many of their files were left out.
    QVector<QPair<QString, int>> crowdedFolders;
    // Files (drive form) that could go neither to their places nor into
    // their extensions' Errors folders, for the event log.
    QStringList noFreePlace;
    // A record of the work list was left out under no name of the set's
    // list (a damaged line, a name no list carries, named as shown): what
    // the disc holds of the set cannot be told by its error list.
    bool leftOutUnnamed = false;
    // What the set's times file could not tell (it is missing where it was
    // kept, damaged, no plain file, made with other lists, or names some
    // listed files not), for the event log; empty when it told all, or the
    // set keeps none.
    QString listedTimesProblem;
};

// The event-log text of a times file that could not tell when some or all
// of the listed files were last written (those are judged by the days their
// list gives, where the set was listed): its name and what is wrong with it.
QString listedTimesProblemText(const QString& timesFile, const QString& what);

// The error-list text of a file left out because its folder holds more long
// names than the disc library can write in one folder.
extern const QString kCrowdedFolderText;

// Whether the name a listed file has on the disc of that kind is longer than
// Rock Ridge's 255 bytes ("Filename too long"): an enciphered copy's name
// ends in ".dec". A name longer than Joliet's 103 characters is not: the
// disc holds it.
bool discNameTooLong(const QString& name, Kind kind);

// Fills the burning control's image with one disc of a backup set: the
// previous session under \Session<n>, every file of the disc's work list at
// its place (placerule::PlaceMap: \<suffix>\<folder without drive>\, or in
// \<suffix>\Errors), the root files of the kind and the per-disc lists. Every
// placed file gets a row in CDlist.csv, every problem a row in
// errorlist<N>.csv, in list order. Nothing is put where something already
// is: the map of the disc's places is asked before every file goes in.
class DiscComposer {
public:
    DiscComposer(MCDBControl& mcdb, int backupMode, int currentDisc, const QString& dataFolder,
                 const QString& programBin, const platform::DriveMap& drives);
    ~DiscComposer();

    ComposeResult run(const ComposeHooks& hooks);
    // The moment the set was listed, as its state row keeps it: its times
    // file must be the one made with its lists, and a file its times file
    // cannot tell is judged by its day where the set was listed. Without
    // it (an earlier version's set), by its day here.
    void setSetMoment(const engine::SetMoment& moment) { m_moment = moment; }

    // The files of the kind's work list and of the per-disc lists.
    QString workListPath() const;
    QString errorListPath() const;
    QString copyListPath() const;
    // Rows counted in the count pass (0 for the large-file catalogue).
    qint64 rowsCounted() const { return m_rows; }

private:
    // A listed file's source: the folder it lies below (its drive's, or
    // the work folder of its copy), its path below it, the file the listing
    // saw there when this run knows it, and when the listing saw it last
    // written (none: not known). For a user's file, the drive ("C:") whose
    // folder that is.
    struct Source {
        QString root;
        QByteArray relative;
        platform::FileIdentity listed;
        std::optional<quint64> writtenAt;
        QString drive;
        bool usable() const { return !root.isEmpty() && !relative.isEmpty(); }
    };
    Source sourceBelow(const QString& root, const QString& nativePath) const;
    struct OpenCheck {
        enum Result { Ok, InUse, NotFound, Changed, Link, Replaced, NotPlain, Other } result = Ok;
        QString message;
        platform::FileIdentity identity; // Ok: the file it opened
    };
    // Opens the source for reading once (as every open of a listed file for
    // the burn does: no link below its folder, a plain file, the file the
    // listing saw; platform/ListedFile.h), looks at what it opened, and
    // closes it again. A link is Link, another file in its place Replaced.
    // With a listed size, a file whose size now differs is Changed, and so
    // is one written since the listing: the lists would claim what is not
    // on the disc. Whether it was written since is judged by the instant
    // the listing saw (Source::writtenAt), the same whatever the time zone
    // of the listing's start and of this one; only a list the listing's
    // instants do not cover (one made by an earlier version) is judged by
    // its date ("DD/MM/YYYY" or "D/M/YYYY") against the file's day here.
    // For an enciphered copy the size is the cipher buffer length of the
    // listed size, and no day is given.
    OpenCheck openCheck(const Source& source, qint64 listedSize = -1, const QString& listedDate = QString());
    // A file or drive folder the open refused as another than the listing
    // saw (a link, another file): Link or Replaced, said so; false for any
    // other outcome.
    static bool refusedAsAnother(const platform::ListedOpen& o, OpenCheck& c);
    // The folder of a source root, open (kept while the root stays): a
    // drive's folder as its listing saw it (platform::openDriveFolder), a
    // work folder as it is. -1 with *why.
    int rootFolder(const Source& source, platform::ListedOpen* why);
    // Reads the set's times file when this start did not list the set;
    // what it could not tell goes into r.
    void loadListedTimes(ComposeResult& r);

    ComposeResult runStages(const ComposeHooks& hooks);
    bool sessionImport();
    // The folders the listing could not read: one error-list record each.
    bool recordUnreadableFolders(ComposeResult& r);
    bool countPass(QString* failure);
    bool readPassLists(const ComposeHooks& hooks, ComposeResult& r);
    bool readPassLarge(const ComposeHooks& hooks, ComposeResult& r);
    // Where a file of the list goes: its own place (free when planned), or
    // its extension's Errors folder because a folder of its place cannot be
    // made or because its place is a folder.
    enum class Route : quint8 { Own, ErrorsAfterFolder, ErrorsAfterInsert };
    struct PendingRow;
    bool placeFile(const PendingRow& row, ComposeResult& r);
    bool errorsCopy(const PendingRow& row, bool afterFolderFailure, ComposeResult& r);
    // The names at the disc's root that are the disc's own, and what the
    // records of the list reserve of the Errors folders (read in the count
    // pass, from the lines that name one).
    void keepDiscOwnNames();
    void reserveFromLine(QByteArrayView line);
    // The files the image had to do without (MCDBControl::
    // SkipUnwritableFolders): their copy-list rows become error-list rows,
    // in the order of the work list.
    bool leaveOutUnwritable(ComposeResult& r);
    void addRootFiles();
    // A folder of the program (the disc tools' runtime) with all it holds.
    void addRootFolder(const QString& nativeDir, const QString& imageParent, const QString& name);

    // CreateDir through a memory of the folders made in this image (the
    // control answers non-zero for a folder that exists, so a repeated call
    // is only cost).
    bool createDir(const QString& path, const QString& name);

    // The files of a list reach the control in batches. Each row is placed
    // by placeFile as if every call to the control succeeded, its calls
    // collected and its list rows held back; a batch goes to the control in
    // one call, which stops at the first call that fails, and the next batch
    // is planned while the control takes it. The rows before a failed call
    // are done as planned; the row that made it is placed again with the
    // answers its calls got (so no call is made twice and the failure is
    // handled as always), and the rows after it are planned anew. The
    // control sees the calls it would have seen one by one.
    struct Output {
        bool copyList = false;
        QStringList fields;
    };
    struct PendingRow {
        QString name, folder, suffix, source;
        // Where the source is read from, and which file it was when checked.
        QString sourceRoot;
        platform::FileIdentity identity;
        Route route = Route::Own;
        qint64 record = -1;   // its number in the work list
        bool placed = false;  // false: an error row that only keeps its place
        qint64 firstStep = 0; // its calls, numbered from the first of the list
        qint64 endStep = 0;
        QVector<Output> outputs;
        QStringList dirsMade; // folders it counts as made
        qint64 added = 0;
        qint64 problems = 0;
        QStringList noFreePlace;
    };
    // CreateDir (a folder step) or InsertFile: planned, answered from the
    // replay, or made.
    int callControl(MCDBControl::ImageEntry step);
    void planRow(PendingRow row);
    void holdError(const QString& text, const QString& name, const QString& folder);
    qint64 nextStep() const;
    void sendBatch();
    bool finishBatch(ComposeResult& r);
    bool flushBatch(ComposeResult& r);
    bool commitRow(const PendingRow& row, ComposeResult& r);
    bool commitUpTo(qint64 step, ComposeResult& r);

    // The copy and error lists stay open for appending while the list is
    // loaded and are put on the hard disc before the root files are added.
    bool appendError(const QString& text, const QString& name, const QString& folder);
    bool appendCopy(const QStringList& fields);
    bool appendRow(std::unique_ptr<listfile::Writer>& w, const QString& path, const QStringList& fields);
    bool closeLists();
    // Yields to window events about every 10 ms of work (the rows waiting
    // in the batch are placed first).
    bool yieldSometimes(const ComposeHooks& hooks, ComposeResult& r);

    QString binFile(const QString& name) const;
    QString sourceOf(const QString& name, const QString& folder, const QString& suffix) const;


    MCDBControl& m_mcdb;
    int m_mode;
    const kinds::FamilySpec* m_spec; // nullptr for a code that names no backup
    Kind m_kind;
    int m_disc;
    QString m_dataFolder;
    QString m_bin;        // <DataFolder>/bin
    QString m_programBin; // <program folder>/bin
    platform::DriveMap m_drives;
    QString m_encodeDir;
    QSet<QString> m_madeDirs;
    QHash<QString, QString> m_madeChains; // "\<suffix>\<folder>\" whose levels are all made -> its path below the suffix
    // What each entry of the image is (placerule: the first record of a
    // place whose file passes its open check has it).
    placerule::PlaceMap m_map;
    qint64 m_rows = 0;
    qint64 m_recordsRead = 0; // records of the work list read in the read pass
    QString m_writeError;
    qint64 m_errorRows = 0;       // rows the error list got in this run
    qint64 m_errorRowsBefore = 0; // of them, before the work list's
    std::unique_ptr<listfile::Writer> m_errorWriter;
    std::unique_ptr<listfile::Writer> m_copyWriter;
    QElapsedTimer m_sinceYield;
    QElapsedTimer m_sinceBar;
    engine::SetMoment m_moment;
    bool m_timesWhole = false; // the times known name every listed file
    qint64 m_notInTimes = 0;   // listed files they do not name
    QString m_rootPath;   // the source root of the last file checked
    int m_rootFd = -1;    // and that folder, open
    platform::ListedOpen m_rootWhy; // why it could not be opened
    QByteArray m_dirPath; // the folder of the last file checked, below its root
    int m_dirFd = -1;     // and the folder itself once a second file came from it
    double m_barValue = -1; // the list-loading bar's value, shown at the next yield
    QVector<MCDBControl::ImageEntry> m_steps; // planned, not yet sent
    qint64 m_stepBase = 0;                    // number of the first of them
    bool m_inFlight = false;                  // a batch is with the control
    qint64 m_flightFirst = 0;                 // number of its first call
    qint64 m_flightEnd = 0;                   // number after its last call
    QVector<PendingRow> m_pending;
    PendingRow* m_planning = nullptr; // the row being planned
    const PendingRow* m_replaying = nullptr; // the row placed again after a failed call
    QVector<int> m_replay;            // answers of the calls a failed row already made
    int m_replayAt = 0;
};

// The restore tools a disc of that operation code must carry (its program
// and the program's runtime folder) that the program folder's bin/ lacks:
// their paths; empty when all are there.
QStringList missingDiscTools(int backupMode, const QString& programBin);

// Whether the key file a disc of that kind carries for its tool (the kind
// table's root file the tool needs from the data folder) is fit to go on
// it: in `dataBin`, a plain file of one sound key record and nothing after
// it, and the record of the stored private key (`privateKey`, the settings
// row's text). Empty when it is, or when the kind's discs need none; else
// why, as the runs say it: "the private key is missing or damaged", "the key
// file /x/bin/KEY is missing or damaged" ("... is a named pipe (FIFO), not a
// file", ...), "the key file /x/bin/KEY does not belong to the private key".
// Asked before every disc of the kind is begun, and before the work that
// makes a new set's discs.
QString discKeyProblem(const kinds::FamilySpec& spec, const QString& dataBin, const QString& privateKey);

// The error list of disc `disc` in <DataFolder>/bin (errorlist<disc>.csv).
QString errorListOf(const QString& dataFolder, int disc);

// Deletes the per-disc lists of the previous burn: errorlist<disc>.csv,
// every errorlist*.csv and CDlist.csv in <DataFolder>/bin (names without
// regard to case).
void removePerDiscLists(const QString& dataFolder, int currentDisc);

// Deletes every file of folder whose name matches the wildcard pattern
// without regard to case ("full*.csv"), but those named in `keep`, spelt as
// there (a file of the name in other letters is another list's, which a
// reader that ignores case could take for it); yields through yield after
// each.
void deleteMatching(const QString& folder, const QString& pattern, const std::function<void()>& yield = {},
                    const QStringList& keep = {});

} // namespace compose
