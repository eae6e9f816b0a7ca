#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <optional>

// What Cvrj reads of a large-file disc before it joins: the two catalogues
// the splitter wrote and every disc of the set carries at its root,
//
//   LARGEFILEBACKUP.csv  one line per piece, in piece order:
//       "folder","name",piece bytes counted by chunk,piece number,disc number
//   LargefullList.csv    one line per file split:
//       "SUCCESS","name","size text","folder","date text",pieces,discs
//
// and the test that the set they describe can be joined at all. Rules only;
// no window.
namespace rejoin {

// The splitter counts every piece by chunks of this size.
constexpr qint64 kChunkBytes = 1024000;

struct PieceEntry {
    QString folder;
    QString name;
    qint64 pieceBytes = 0; // counted by chunk: the last piece's is rounded up
    int piece = 0;
    int disc = 0;
};

struct Catalogue {
    // LARGEFILEBACKUP.csv, every line; the last line's values as the window
    // shows them.
    QVector<PieceEntry> pieces;
    QString SplitFileFolder;
    QString SplitFileName;
    int PieceCount = 0;
    int DiscTotal = 0;
    // LargefullList.csv, its first line.
    QString SplitStatus;
    QString listedName;
    QString SplitFileSize; // the size text, decimal digits
    QString listedPieces;  // the piece count as written
    QString listedDiscs;   // the disc count as written

    // The size of the file in bytes; -1 when the size text is no number.
    qint64 fileBytes() const;
    // The real size piece n (1-based) must have: its counted size for every
    // piece but the last, and what is left of the file for the last one.
    qint64 expectedBytes(int piece) const;
};

// The catalogues' paths at the root of a disc (names without regard to
// case); empty when there is none.
QString fullListPath(const QString& root);
QString backupCataloguePath(const QString& root);

enum class CatalogueRead {
    Read,
    Unreadable, // a file cannot be read, or a piece line has no folder
};
// Reads both catalogues of a disc root as the rejoin window does (the piece
// catalogue to its end, the first line of the list of split files).
CatalogueRead readCatalogue(const QString& root, Catalogue& out);

// Whether the set can be joined: one file, pieces 1..N in order without a
// gap, discs from 1 rising by at most one, the counts and the name as the
// list of split files gives them, every piece but the last a whole number of
// chunks, and the pieces' sizes adding up to the file's size; a catalogue
// without a piece is refused. The name must be a plain file name, since it
// names the file made in the user's folder. Empty when sound, else why not.
QString checkCatalogue(const Catalogue& c);

// What tells the discs of one set from those of another: both catalogues as
// written and the date of the set in the disc information file. Two splits
// of one file on one day, the same size, write the same catalogues; the set
// date of a different burn tells them apart where it can.
struct SetIdentity {
    QByteArray backupCatalogue;
    QByteArray fullList;
    QString dated;
    bool operator==(const SetIdentity&) const = default;
    bool isEmpty() const { return backupCatalogue.isEmpty() && fullList.isEmpty(); }
};
SetIdentity readSetIdentity(const QString& root);

} // namespace rejoin
