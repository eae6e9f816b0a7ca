#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVarLengthArray>
#include <optional>
#include <vector>

// The map of a backup disc's places: where a record of a disc's list goes,
// and what each entry of the disc's tree is, one folder or one file of one
// record. The writer asks it before it puts anything on a disc, the room
// count of the listing counts by its layout, and the disc tools find a
// record's file by it.
//
// A listed file C:\Users\Owner\Docs\report.doc of the extension doc lies at
// \doc\Users\Owner\Docs\report.doc (an enciphered copy: report.doc.dec), a
// file from the root of its drive at \doc\report.doc. A file that cannot lie
// at its folder (its folder has no place in that layout, the disc cannot
// hold one of its folders' names, or another record's file or folder is in
// the way) goes into its extension's Errors folder, \doc\Errors\report.doc,
// when that name is free; a file whose extension can be no folder goes
// nowhere. The disc keeps no drive letter, so the files of two drives meet
// on it: one place, or a file where the other's folder goes.
namespace placerule {

// ---------------------------------------------------------------- the layout

// Whether a character may stand in an extension, which becomes a folder's
// name on a disc: letters, digits and ._+~-.
bool isExtensionFolderChar(QChar c);
// Whether a name can be an extension's folder, in the work tree and on a
// disc: letters, digits and ._+~- only, never empty, "." or holding "..".
// (Extensions are stored so; the writer burns nothing of another.)
bool isExtensionFolderName(QStringView name);
// Whether the disc can hold a folder of that name: a name a list carries,
// of at most Rock Ridge's 255 bytes. (A name longer than Joliet's 103
// characters is made: Joliet carries it shortened.)
bool isFolderLevelName(QStringView name);

// The folder below an extension's folder that takes the files that cannot
// lie at their own folders.
extern const QString kErrorsFolder;
// What an enciphered copy's name has after its file's.
extern const QString kEncipheredEnding;

// The folder a burn onto a disc that already holds sessions puts the
// disc's earlier content in, at the root of the new session: "Session" and
// the number of sessions the disc held, in decimal ("Session1",
// "Session2"). Only the writer makes a folder of such a name: an
// extension's folder is named in lower case.
QString sessionFolderName(int sessionsBefore);
// The number a folder's name gives when it is one that rule makes, letter
// case and all ("session1", "Session01", "Session0", "mysession" and
// "Session1 old" are none); nullopt for any other name. Both disc tools know
// an older session by it, so a user's folder of any name never stands for
// one.
std::optional<int> sessionFolderNumber(QStringView name);

// The shape of a folder in drive form ("C:\Docs\Work\") on a disc.
enum class FolderShape : quint8 {
    Outside,   // no drive form ("\\server\share\", no "\" at either end): no place of its own
    DriveRoot, // "C:\": its files lie in the extension's folder itself
    Levels,    // "C:\Docs\Work\": the folders Docs and Work below the extension's folder
};
FolderShape folderShape(QStringView driveFolder);
// The folders of a folder of shape Levels below the drive ("Docs\Work\"
// without its drive): "Docs", "Work".
QVarLengthArray<QStringView, 8> folderLevels(QStringView driveFolder);

// A place below a session folder, '/' joined: the extension's folder, the
// folders below the drive as a list gives them ("Docs\Work\", empty for the
// drive's root), and the name (an enciphered copy's with ".dec"):
// "doc/Docs/Work/a.doc".
QString pathBelowSession(QStringView suffix, QStringView foldersBelowDrive, QStringView name, bool enciphered);

// Where a record of a disc's list goes: its extension (suffix), folder in
// drive form and name, as the list gives them. Each text is a view of the
// caller's, which must outlive the layout.
struct Layout {
    enum class Shape : quint8 {
        Own,        // at \<suffix>\<levels>\<leaf>
        ErrorsOnly, // its folder has no place: \<suffix>\Errors\<leaf>, if free
        Nowhere,    // its extension can be no folder (or its name no file)
    };
    Shape shape = Shape::Nowhere;
    QStringView suffix;
    QStringView folder; // as the list gives it, drive form
    // Its folders below the extension's folder (Own), or as many as the
    // disc could hold before the first it cannot (ErrorsOnly).
    QVarLengthArray<QStringView, 8> levels;
    QStringView name;
    bool enciphered = false;

    // The name it has on the disc: its own, or its enciphered copy's.
    QString leaf() const;
    bool atDriveRoot() const { return shape == Shape::Own && levels.isEmpty(); }
    // Its place below a session folder, '/' joined ("doc/Docs/a.doc",
    // "doc/Docs/a.doc.dec"); empty unless Own.
    QString relativePath() const;
};
Layout layoutOf(QStringView suffix, QStringView driveFolder, QStringView name, bool enciphered);

// ---------------------------------------------------------------- the tree

// The entries of one disc's tree as the writer fills it. Each entry is one
// folder, or one file of one record, or a name the disc keeps for its own
// (the folder of its earlier sessions, its lists and programs); nothing is
// ever put where something already is. A record is told by its number in
// the disc's list.
//
// Before any file is placed, every record of the list reserves the entries
// of its own place (its folders and its file): a file that cannot lie at its
// own folder goes into an Errors folder only under a name no record of the
// list has there (a user's own folder C:\Errors\ is \doc\Errors\ too), and
// only under a name no file there has yet. The records themselves take their
// places in list order, the first come first.
class PlaceMap {
public:
    using Record = qint64;
    static constexpr Record kNoRecord = -1;

    PlaceMap();

    // A name at the disc's root that is the disc's own: no record's folder
    // or file goes there.
    void keepForDisc(QStringView rootName);
    // What a record names as its own place (Own layouts only), as far as a
    // file of the Errors fallback could meet it.
    void reserve(const Layout& l);

    // What lies in the way of a record's own place.
    struct Ask {
        enum What : quint8 {
            Free,         // its folders can be made (or are), its file's entry is free
            Taken,        // another record's file is at its place (owner)
            FolderThere,  // a folder (or the disc's own) is at its place
            FileOnTheWay, // a file (or the disc's own) is where one of its folders goes
        };
        What what = Free;
        Record owner = kNoRecord;
    };
    Ask ask(const Layout& l, Record self) const;
    // Takes the record's own place: its folders and its file. (Asked Free.)
    void take(const Layout& l, Record self);

    // Whether the record's file may go into its extension's Errors folder:
    // the extension's folder and the Errors folder are folders (or can be),
    // and no record reserves, and no file has, its name there.
    bool errorsFree(const Layout& l, Record self) const;
    void takeErrors(const Layout& l, Record self);

    // What an entry is, by its names from the root ("txt", "Docs", "a.txt").
    enum class Entry : quint8 { None, Folder, File, DiscOwn };
    Entry entryAt(const QStringList& path, Record* owner = nullptr) const;

private:
    static constexpr quint32 kNone = 0xffffffffu;
    static constexpr quint8 kReservedAsFolder = 1;
    static constexpr quint8 kReservedAsFile = 2;
    // A disc may hold a million files: an entry is a few numbers, its name
    // in one arena, found through one table of open addressing.
    struct Node {
        quint32 parent = kNone;
        quint32 nameAt = 0;
        quint32 nameLength = 0;
        Entry entry = Entry::None;
        quint8 reserved = 0;
        Record owner = kNoRecord;
    };
    struct Slot {
        quint32 hash = 0;
        quint32 node = kNone;
    };
    static quint32 hashOf(quint32 parent, QStringView name);
    QStringView nameOf(quint32 n) const;
    quint32 find(quint32 parent, QStringView name) const;
    quint32 make(quint32 parent, QStringView name);
    bool isFileLike(quint32 n) const;
    // The folder a record's file lies in when every folder of its place is
    // made (the records of a list come folder by folder: the last one is
    // kept), else kNone.
    quint32 madeFolderOf(const Layout& l) const;
    void keepMadeFolder(const Layout& l, quint32 node);

    std::vector<Node> m_nodes; // [0]: the root
    std::vector<char16_t> m_names;
    std::vector<Slot> m_slots;
    QString m_madeSuffix;
    QString m_madeFolder;
    quint32 m_madeNode = kNone;
};

} // namespace placerule
