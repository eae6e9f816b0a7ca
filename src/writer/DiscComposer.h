#pragma once

#include "platform/Drives.h"
#include "writer/WriterFormat.h"

#include <QElapsedTimer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace listfile {
class Writer;
}

class MCDBControl;

namespace writer {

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
        WriteFailure, // a per-disc list could not be written (fault window)
        Abandoned,    // the window was unloaded while composing
    };
    Outcome outcome = Composed;
    QString eventText; // the event-log text of a failure
    qint64 filesAdded = 0;
    qint64 problems = 0;
    // Files left out because they changed since the listing (drive form),
    // for the event log.
    QStringList changedFiles;
};

// Fills the burning control's image with one disc of a backup set: the
// previous session under \Session<n>, every file of the disc's work list at
// \<suffix>\<folder without drive>\ (or in \<suffix>\Errors), the root files
// of the kind and the per-disc lists. Every placed file gets a row in
// CDlist.csv, every problem a row in errorlist<N>.csv, in list order.
class DiscComposer {
public:
    DiscComposer(MCDBControl& mcdb, int backupMode, int currentDisc, const QString& dataFolder,
                 const QString& programBin, const platform::DriveMap& drives);
    ~DiscComposer();

    ComposeResult run(const ComposeHooks& hooks);

    // The files of the kind's work list and of the per-disc lists.
    QString workListPath() const;
    QString errorListPath() const;
    QString copyListPath() const;
    // Rows counted in the count pass (0 for the large-file catalogue).
    qint64 rowsCounted() const { return m_rows; }

private:
    struct OpenCheck {
        enum Result { Ok, InUse, NotFound, Changed, Other } result = Ok;
        QString message;
    };
    // Opens the source for reading and closes it again. The folder of the
    // last check stays open, so the files of one folder (lists come folder
    // by folder) are opened relative to it. With a listed size (and date,
    // "DD/MM/YYYY" or "D/M/YYYY"), a file whose size or last-write day now
    // differs is Changed: the lists would claim what is not on the disc.
    OpenCheck openCheck(const QString& nativePath, qint64 listedSize = -1, const QString& listedDate = QString());

    ComposeResult runStages(const ComposeHooks& hooks);
    bool sessionImport();
    // The folders the listing could not read: one error-list record each.
    bool recordUnreadableFolders(ComposeResult& r);
    bool countPass(QString* failure);
    bool readPassLists(const ComposeHooks& hooks, ComposeResult& r);
    bool readPassLarge(const ComposeHooks& hooks, ComposeResult& r);
    bool placeFile(const QString& name, const QString& folder, const QString& suffix, const QString& source,
                   ComposeResult& r);
    bool errorsCopy(const QString& name, const QString& folder, const QString& suffix, const QString& source,
                    bool afterFolderFailure, ComposeResult& r);
    void addRootFiles();

    // CreateDir through a memory of the folders made in this image (the
    // control answers non-zero for a folder that exists, so a repeated call
    // is only cost).
    bool createDir(const QString& path, const QString& name);

    // The copy and error lists stay open for appending while the list is
    // loaded and are put on the hard disc before the root files are added.
    bool appendError(const QString& text, const QString& name, const QString& folder);
    bool appendCopy(const QStringList& fields);
    bool appendRow(std::unique_ptr<listfile::Writer>& w, const QString& path, const QStringList& fields);
    bool closeLists();
    // Yields to window events about every 10 ms of work.
    void yieldSometimes(const ComposeHooks& hooks);

    QString binFile(const QString& name) const;
    QString sourceOf(const QString& name, const QString& folder, const QString& suffix) const;
    int nameLimit() const { return m_kind == Kind::Encrypted ? 90 : 100; }

    MCDBControl& m_mcdb;
    int m_mode;
    const kinds::FamilySpec* m_spec; // nullptr for a code that names no backup
    Kind m_kind;
    int m_disc;
    QString m_bin;        // <DataFolder>/bin
    QString m_programBin; // <program folder>/bin
    platform::DriveMap m_drives;
    QString m_encodeDir;
    QSet<QString> m_madeDirs;
    qint64 m_rows = 0;
    QString m_writeError;
    std::unique_ptr<listfile::Writer> m_errorWriter;
    std::unique_ptr<listfile::Writer> m_copyWriter;
    QElapsedTimer m_sinceYield;
    int m_dirFd = -1;
    int m_dirErrno = 0;
    QByteArray m_dirPath;
    double m_barValue = -1; // the list-loading bar's value, shown at the next yield
};

// Deletes the per-disc lists of the previous burn: errorlist<disc>.csv,
// every errorlist*.csv and CDlist.csv in <DataFolder>/bin (names without
// regard to case).
void removePerDiscLists(const QString& dataFolder, int currentDisc);

// Deletes every file of folder whose name matches the wildcard pattern
// without regard to case ("full*.csv"); yields through yield after each.
void deleteMatching(const QString& folder, const QString& pattern, const std::function<void()>& yield = {});

} // namespace writer
