#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// What Cvrj reads of a large-file disc before it joins: the two catalogues
// the splitter wrote and every disc of the set carries at its root,
//
//   LARGEFILEBACKUP.csv  one line per piece, in piece order:
//       "folder","name",piece bytes,piece number,disc number
//     (every piece but the last holds whole chunks; the last piece's bytes
//     are its real size, or, as an earlier version wrote them, its size
//     counted by chunk, rounded up)
//   LargefullList.csv    one line per file split:
//       "SUCCESS","name","size text","folder","date text",pieces,discs
//
// and the test that the set they describe can be joined at all. Both are
// read as the disc tools read every list, a line at a time and no line
// longer than the longest a list holds, whatever the disc holds. Rules only;
// no window.
namespace rejoin {

// The splitter counts every piece by chunks of this size.
constexpr qint64 kChunkBytes = 1024000;

struct PieceEntry {
    QString folder;
    QString name;
    qint64 pieceBytes = 0; // the last piece's may be rounded up to a whole chunk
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
    // Why the files are damaged as read: a line longer than any Corvane
    // writes, a stray double quote or text that is no UTF-8 (the reading
    // stops there). Empty when they are not.
    QString damage;
    // Why a catalogue could not be read (Unreadable): what stands in its
    // place, or the system's reason, naming it. Empty when it is read, or
    // when a line is what made it unreadable.
    QString unreadable;

    // The size of the file in bytes; -1 when the size text is no number.
    qint64 fileBytes() const;
    // The real size piece n (1-based) must have: its counted size for every
    // piece but the last, and what is left of the file for the last one
    // (-1 when the pieces before it hold more than the file, or their sum
    // would wrap).
    qint64 expectedBytes(int piece) const;
};

// The catalogues' paths at the root of a disc (names without regard to
// case); empty when there is no entry of that name (one that is there is
// read only when it is a plain file of the disc).
QString fullListPath(const QString& root);
QString backupCataloguePath(const QString& root);

enum class CatalogueRead {
    Read,       // damage may still say the files are damaged
    Unreadable, // a file cannot be read (unreadable says why), or a piece line has no folder
};
// Reads both catalogues of a disc root as the rejoin window does (the piece
// catalogue to its end, the first line of the list of split files).
CatalogueRead readCatalogue(const QString& root, Catalogue& out);

// Whether the set can be joined: files that are not damaged, one file,
// pieces 1..N in order without a gap, discs from 1 rising by at most one,
// the counts and the name as the list of split files gives them, every piece
// but the last a whole number of chunks, and the pieces' sizes adding up to
// the file's size (each size held against what is left of the file before
// it is added, so no sum of a disc's sizes wraps); a catalogue without a
// piece is refused. The name must be
// one the name rule of the lists takes for a file's (it names the file made
// in the user's folder) and short enough for its pieces' names to be on a
// disc (kLongestDiscName bytes). Empty when sound, else why not; a text of
// the catalogue in it is cut to kLongestDiscName characters, so no
// catalogue makes it long.
QString checkCatalogue(const Catalogue& c);

// A text of a catalogue as the window and its messages show it: whole up
// to kShownTextLength characters (every folder and name a split set holds
// in practice), else its start and an ellipsis, so no disc makes a window
// or a message enormous.
inline constexpr qsizetype kShownTextLength = 1024;
QString shownText(const QString& text);

// A file as a set's identity holds it: its size and a digest of its bytes,
// read a piece at a time (size -1: there is none, or it cannot be read).
struct FileDigest {
    qint64 size = -1;
    QByteArray sha256;
    bool operator==(const FileDigest&) const = default;
};

// What tells the discs of one set from those of another: both catalogues as
// written and the date of the set in the disc information file (the first
// field of its third line). Two splits of one file on one day, the same
// size, write the same catalogues; the set date of a different burn tells
// them apart where it can. No file is read into memory whole.
struct SetIdentity {
    FileDigest backupCatalogue;
    FileDigest fullList;
    QString dated;
    // Why the disc information file is damaged as read (a line longer than
    // any Corvane writes, a stray double quote or text that is no UTF-8 up
    // to its third line); empty when it is sound or missing. A disc of a
    // damaged one is of no set.
    QString damage;
    bool operator==(const SetIdentity&) const = default;
};
SetIdentity readSetIdentity(const QString& root);
// Whether the disc at root is of the set (one without damage): the same
// identity, a catalogue's bytes read only when its size is the set's.
bool isOfSet(const QString& root, const SetIdentity& set);

} // namespace rejoin
