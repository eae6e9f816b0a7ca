#pragma once

#include "engine/NewSetLists.h"
#include "platform/Drives.h"
#include "platform/ListedFile.h"
#include "platform/Job.h"

#include <QMutex>
#include <QString>
#include <QVector>

#include <memory>

// Splitting one file that is larger than a disc into numbered pieces, and
// the two catalogues the writer, the next-disc dialog and Cvrj work from:
// the engine's job, which the large-file window starts and whose progress it
// shows.
//
// The file is read in chunks of 1,024,000 bytes. A piece is closed at the
// first chunk at which its size counted by chunk reaches its limit; the
// first limit is the disc's capacity, at most 3,980,000,000 bytes. Each
// closed piece is charged to its disc; the next piece gets what is left of
// the disc (at most 3,980,000,000), or a new disc starts when nothing is
// left. A piece never spans two discs, and the pieces of one disc can exceed
// its capacity by less than one chunk (the capacity's 20 MB margin takes it).
//
//   <DataFolder>/bin/largefiles/<name>.<n>   the pieces, n from 1
//   <DataFolder>/bin/LARGEFILEBACKUP.csv    one line per piece, in order:
//       "folder","name",piece bytes,piece number,disc number
//     (piece bytes: the piece's real size, so the pieces add up to the file;
//     every piece but the last holds whole chunks. An earlier version gave
//     the last piece its size counted by chunk, rounded up: Cvrj reads
//     both.)
//   <DataFolder>/bin/LargefullList.csv      one line per file split:
//       "SUCCESS","name","size text","folder","date text",pieces,discs
//
// Folders are in drive form ("C:\Videos\") as the large-file list shows
// them; the source is found through the drive map. Every piece carries the
// file's access and modification times, so a disc holds the file's own
// dates and a rejoin gives them back, and is made with the file's mode: no
// piece is readable by anyone the file is not (a piece stays in the work
// folder until the set's last disc is written).
namespace splitjob {

constexpr qint64 kChunkBytes = 1024000;
constexpr qint64 kPieceLimitBytes = 3980000000;

// The work files of a large-file set.
QString piecesFolder(const QString& dataFolder);
QString backupCataloguePath(const QString& dataFolder);
QString fullListPath(const QString& dataFolder);
// "movie.iso", 3 -> "movie.iso.3"
QString pieceName(const QString& name, int piece);

// One row of the large-file window's list of oversized files.
struct LargeFileRow {
    bool ticked = true;
    QString name;     // file name with its extension
    QString sizeText; // size in bytes, decimal digits
    QString folder;   // drive form with trailing "\"
    QString dateText; // "DD/MM/YYYY", last write
    platform::FileIdentity listed{}; // the file the listing saw (none: not known)
};

// The split as the window shows it. The job keeps these up to date while it
// runs (state() gives a copy at any time, for a once-a-second refresh) and
// leaves the last values when it ends.
struct SplitState {
    int SplitDiscsRequired = 0; // as the window computed it; only shown
    int SplitPieceNumber = 0;   // piece being written; after a split, the pieces
    qint64 SplitPieceBytes = 0; // size of the current piece counted by chunk
    qint64 SplitRemaining = 0;  // bytes not yet read, counted by chunk
    qint64 SplitPieceLimit = 0; // counted size at which the piece is closed
    qint64 SplitDiscLeft = 0;   // room left on the current disc, counted
    int SplitDiscNumber = 0;    // disc of the current piece; after a split, the discs
    int SplitDiscsUsed = 1;     // discs of the finished split; 1 until it succeeds
    int SplitStartRow = 1;      // row being split (1-based, list order)
    QString SplitError;         // "" after a split, else why it failed
    qint64 fileBytes = 0;       // size of the file being split

    // "disc/required", as the "Current Media" label shows it.
    QString discText() const;
};

struct SplitRequest {
    // The list's rows in its current order; unticked rows are passed over.
    QVector<LargeFileRow> rows;
    int startRow = 1;
    // Size in bytes of the ticked file; a ticked row is split only when this
    // is at least 3,980,000,000 or above the capacity.
    qint64 selectedBytes = 0;
    // Usable capacity of one disc in bytes, (media MB - 20) x 1,000,000.
    qint64 capacity = 0;
    QString dataFolder;
    int discsRequired = 0;
    platform::DriveMap drives = platform::DriveMap::current();
    // The new set's lists the catalogues are written as (beside the last
    // set's, put in place when the set's row is stored); none: straight
    // into bin/.
    std::shared_ptr<engine::NewSetLists> lists;

    // The usual call: the one ticked row, its size text as the selection.
    static SplitRequest forFile(const LargeFileRow& row, qint64 capacity, const QString& dataFolder,
                                int discsRequired);
};

// The split as a job off the window thread. It removes what an earlier split
// left (the pieces and both catalogues; it fails when it cannot), checks that
// the work folder has more room than the file's size and that the file still
// has the size its list row gives (the size the catalogues carry; a file
// that grows or shrinks while it is read fails too, and so does one written
// while it is read at its size: once it is read, its size, modification and
// status-change times must be those it was opened with), writes every piece
// under a temporary name that becomes its final name only when the piece is
// complete and on the device, and writes the catalogues when every piece is
// there (as the new set's lists, where the request gives them: the set's
// row puts them in place). Any failure or a stop removes all it wrote, so a
// failed split never leaves a set behind; SplitError says why.
//
// Signals: step(row, name) when a ticked row is taken up; pieceStarted() for
// every new piece; progress(bytes read, file size); finished(ok).
class SplitJob : public platform::Job {
    Q_OBJECT
public:
    enum class Outcome {
        Split,  // pieces and catalogues are in place
        NoRoom, // refused: the work folder has no more room than the file's size
        Failed, // SplitError says why
    };

    explicit SplitJob(SplitRequest request, QObject* parent = nullptr);
    ~SplitJob() override;

    // A copy of the split state (any thread, any time).
    SplitState state() const;
    // After finished().
    Outcome outcome() const;

    // The refusal for want of room ("Diskspace" the free bytes of the work
    // folder, "Required" the file's size).
    static QString noRoomText(qint64 freeBytes, qint64 fileBytes);

signals:
    // A piece was started: its number, its disc, the counted size at which
    // it will be closed.
    void pieceStarted(int piece, int disc, qint64 pieceLimit);

protected:
    bool run() override;
    // Called on the job's thread after each chunk went into its piece, with
    // the bytes read so far.
    virtual void chunkWritten(qint64 bytesRead);

private:
    bool SplitCheckedLargeFiles();
    // listedBytes: the size the list gives the file (-1: none that reads as
    // a number); a file of another size when it is opened is not split. It
    // is opened as every listed file is for a burn (platform/ListedFile.h):
    // a link below its drive's folder, or a file other than the one the
    // listing saw (listed), is not split either.
    bool SplitLargeFile(const QString& folder, const QString& name, qint64 listedBytes,
                        const platform::FileIdentity& listed, qint64 chunk);
    bool removeWork(QString* remaining);
    bool writeCatalogues();
    bool failSplit(const QString& text);
    void publish();

    SplitRequest m_req;
    SplitState m_work; // the job's thread only
    mutable QMutex m_stateMutex;
    SplitState m_shared;
    bool m_noRoom = false;
    struct PieceLine {
        QString folder;
        QString name;
        qint64 pieceBytes;
        int piece;
        int disc;
    };
    QVector<PieceLine> m_pieceLines;
    struct FileLine {
        LargeFileRow row;
        int pieces;
        int discs;
    };
    QVector<FileLine> m_fileLines;
};

} // namespace splitjob
