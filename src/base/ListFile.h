#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace platform {
class PrivateFile;
}

// The list files every backup kind writes and the disc tools read: one record
// per line ending in CR LF, fields separated by commas, text fields in double
// quotes, numbers bare with "." as decimal point, UTF-8.
//
// A double quote inside a text field is written doubled, and a reader takes a
// comma inside quotes as text, so names with commas and quotes survive. A
// field holding CR or LF cannot be written; such a record is refused. What
// names a list can carry is the name rule below.
namespace listfile {

// One field as written: quoted text or a bare number.
struct Field {
    QString text;
    bool quoted = true;
};
inline Field text(const QString& s) { return {s, true}; }
inline Field number(qint64 n) { return {QString::number(n), false}; }
Field number(double v, int decimals);

// Whether a text can stand in a field (no CR, no LF).
bool isWritable(const QString& s);

// ---------------------------------------------------------------- names

// What a name may be: one rule for the scanner (what it lists), the writer
// (what it puts on a disc) and the disc tools (what they take for a file).
// A name a list carries is backed up, shown, restored under its own bytes
// and checked; one it cannot carry is set aside at the listing and named.
//
// A text field is quoted and its readers take everything between the
// quotes as it stands, so quotes, commas, blanks at either end, tabs, escapes
// and every other control character but the two below are carried. A list
// cannot carry:
//   - CR or LF: a record is one line, and the disc tools read lines;
//   - "\": the drive form's folder separator ("/" and NUL, which no file
//     system takes in a name, neither);
//   - bytes that are no UTF-8: a list is UTF-8 text, and the name read
//     back would be another file's;
//   - an empty name, "." and "..": folder steps, not names.
enum class NameFault : quint8 {
    None,
    Empty,      // empty, "." or ".."
    LineBreak,  // CR or LF
    Separator,  // "\", "/" or NUL
    NotText,    // bytes that are no UTF-8
};
NameFault nameFault(QStringView name);
// The same rule read from a name's bytes when they are all ASCII (the usual
// name, the same in bytes as in text, so it need not be decoded to be
// judged); nullopt when they hold any other byte.
std::optional<NameFault> asciiNameFault(QByteArrayView bytes);
inline bool isListableName(QStringView name)
{
    return nameFault(name) == NameFault::None;
}
// The most bytes (of UTF-8) a name on a disc may have, Rock Ridge's: a file
// of a longer name is never burnt.
inline constexpr qsizetype kLongestDiscName = 255;
// A folder in drive form ("C:\", "C:\Docs\Work\": a drive letter, a colon,
// "\" and names each followed by "\") whose every name is listable.
bool isListableFolder(QStringView folder);
// The same rule read from a folder's bytes when they are all ASCII (judged
// without being decoded); nullopt when they hold any other byte.
std::optional<bool> asciiListableFolder(QByteArrayView bytes);
// The names of a folder path each followed by "\" ("Docs\Work\", or empty),
// every one listable.
bool areListableFolderNames(QStringView names);
// The text of a name's bytes or of a list field's: every character they
// hold, a leading U+FEFF too. (QString::fromUtf8 and QFile::decodeName take
// a leading U+FEFF for a byte-order mark and drop it, which makes
// "\uFEFFbom.txt" another file's name, "bom.txt".) Every place where such
// bytes become text decodes them here; the other way, QString::toUtf8 and
// QFile::encodeName keep every character. Bytes that are no UTF-8 become
// U+FFFD.
QString decodeText(QByteArrayView utf8);
// A name as the file system gives it (UTF-8 bytes, no NUL): decoded into
// `out`, and why it cannot stand in a list (None when it can). When it
// cannot, `out` holds what could be read of it.
NameFault decodeName(const char* bytes, qsizetype length, QString& out);

// A name as people are shown it: every control character visible, by its
// name in angle brackets (a tab as <TAB>, an escape as <ESC>, DEL as <DEL>,
// a control character of the upper range as <U+0085>) in letters every font
// has, so a list cell shows what the name holds; so is U+FEFF (<U+FEFF>),
// which shows as nothing and would make "\uFEFFbom.txt" look like "bom.txt".
// A name without any comes back unchanged.
QString shownName(QStringView name);
// Whether shownName() shows the name otherwise than it is.
bool shownOtherwise(QStringView name);
// The same for a name as the file system gives it, which may be no UTF-8:
// each byte that is no UTF-8 shown as <E9>.
QString shownName(const char* bytes, qsizetype length);

// The error-list texts of a file, and of a folder, the listing set aside
// because its name cannot stand in a list (the name is given as shown).
inline QString nameSetAsideText()
{
    return QStringLiteral("Could Not Copy, NAME CANNOT BE WRITTEN TO A BACKUP LIST");
}
inline QString folderNameSetAsideText()
{
    return QStringLiteral("Could Not Copy, FOLDER NAME CANNOT BE WRITTEN TO A BACKUP LIST");
}

// Encodes one record with its CR LF.
QByteArray encodeRecord(const QVector<Field>& fields);

// Writes a list file. A new file is written unnamed and only replaces the
// old one when commit() succeeds; append mode adds to the file in place. A
// list names its user's files: a file it makes is its owner's alone (0600)
// from its first byte, and so is a folder it makes for it. Every failure is
// remembered, and commit() reports it. A commit that fails lets go of the
// file at once (the temporary file and the room it holds are gone, an
// appended file is closed), so whoever reports the failure next finds the
// room the list took free again.
class Writer {
public:
    enum Mode { Replace, Append };
    explicit Writer(const QString& path, Mode mode = Replace);
    ~Writer();

    bool isOpen() const { return m_ok && m_opened; }
    // Adds a record; false (and nothing written) when a field holds CR or LF
    // or the file failed.
    bool write(const QVector<Field>& fields);
    // Flushes and puts the file in place; false when anything failed.
    bool commit();
    // Gives the list up: the temporary file goes (append mode: what was
    // added stays, the file is closed). Nothing is written after it.
    void discard();
    // Why the file failed: the system's reason.
    QString errorString() const { return m_error; }
    qint64 records() const { return m_records; }

private:
    bool flushBuffer();
    // Closes whatever file is open, without putting a new one in place.
    void release();
    // Closes the appended file; false (errno set) when the close failed.
    bool closeAppended();

    QString m_path;
    Mode m_mode;
    std::unique_ptr<platform::PrivateFile> m_new;
    int m_appendFd = -1;
    QByteArray m_buffer;
    bool m_ok = true;
    bool m_opened = false;
    bool m_committed = false;
    qint64 m_records = 0;
    QString m_error;
};

// ---------------------------------------------------------------- from a disc

// What the disc tools read from a disc (its lists, catalogues and disc
// information) is read a line at a time, no line longer than the longest a
// list holds: a record's name, folder and the rest. A file without line
// ends, or with a line of megabytes, costs no more memory than that, and no
// more of it reaches a window.
inline constexpr qsizetype kLongestLine = 64 * 1024;

// Reads a file line by line in large pieces; lines end with CR, LF or both.
class LineReader {
public:
    explicit LineReader(QFile& f)
        : m_file(f)
    {
    }
    // The next line that is not blank; false at the end (or on a failure).
    // A line longer than kLongestLine is cut there (overlong() says so) and
    // the rest of it is passed over, so a file without line ends is never
    // read whole into memory.
    bool next(QByteArrayView& line);
    bool failed() const { return m_failed; }
    bool overlong() const { return m_overlong; }
    // The number of the last line read (blank lines are not counted).
    qint64 lineNumber() const { return m_line; }
    // Where in the file the last line read begins (a reader that takes one
    // part of a file, from a line's start, stops at the line of the next).
    qint64 lineOffset() const { return m_lineAt; }

private:
    static constexpr qint64 kPiece = 1 << 20;
    QFile& m_file;
    QByteArray m_buf;
    qsizetype m_pos = 0;
    qint64 m_lineAt = 0;
    bool m_eof = false;
    bool m_failed = false;
    bool m_skipping = false;
    bool m_overlong = false;
    qint64 m_line = 0;
};

// Splits one line into its fields by the conventions above: fields separated
// by commas, text in double quotes with a double quote inside written twice.
// False when a double quote stands where none can (in a field without
// quotes, after a closing quote, or a quote never closed). The fields point
// into the line, or into scratch for a field whose quotes were doubled; both
// must outlive them.
bool splitLine(QByteArrayView line, QVector<QByteArrayView>& fields, QByteArray& scratch);

// One line of a file read by readLines: its fields (as splitLine gives them;
// sound false when a double quote stands where none can), and whether it was
// longer than any line Corvane writes (its fields are then those of its first
// kLongestLine bytes). Its number counts the lines that are not blank.
struct Line {
    const QVector<QByteArrayView>& fields;
    bool sound;
    bool overlong;
    qint64 number;
};
struct LinesRead {
    bool opened = false;
    bool readFailed = false; // the file failed while it was read
    qint64 lines = 0;        // lines handed over
    QString error;           // why it could not be opened or read
};
// Reads a file's lines that are not blank with a LineReader; take returns
// false to stop. Only a plain file is read, never waited on
// (platform::PlainFile): anything else at its name is not opened, and error
// says what it is ("is a named pipe (FIFO), not a file").
LinesRead readLines(const QString& path, const std::function<bool(const Line&)>& take);
// The same for a file already open for reading (a disc's file, opened by
// the disc tools' own rules).
LinesRead readLines(QFile& file, const std::function<bool(const Line&)>& take);

// Why a line read by readLines cannot be taken as Corvane wrote it, named
// with its number and the file's name ("Line 3 of DISK.NFO is longer than
// any line Corvane writes"; "... holds a stray double quote"; "... holds
// text that is no UTF-8"; for a record of `fields` fields, "... is missing
// fields" when it holds fewer), without a full stop; empty when it is sound.
// The one rule of a damaged line, for every program and every list.
QString lineDamage(const Line& line, QStringView file, int fields = 0);

// Reads a list file a record at a time, by the rules above: one record a
// line, read with a LineReader (so no line costs more memory than
// kLongestLine), its fields split by splitLine. A record's fields are those
// of its own line, never the next line's. Every program reads every list,
// its own work lists too, with this one reader, so a damaged line means the
// same to each: what lineDamage names. It opens only a plain file, never
// waiting on what stands at its name (platform::PlainFile): anything else is
// a list that is not open.
class Reader {
public:
    explicit Reader(const QString& path);
    bool isOpen() const { return m_file.isOpen(); }

    // The fields of the next line that is not blank, decoded; false at the
    // end of the file (or when it could not be read on). A record of n
    // fields comes back with n at least (missing ones empty), and the line
    // is damaged (damage()) when it held fewer.
    bool readRecord(int n, QStringList& out);
    bool readLine(QStringList& out) { return readRecord(0, out); }
    // Why the line last read cannot be taken as Corvane wrote it, as
    // lineDamage names it; empty when it is sound.
    const QString& damage() const { return m_damage; }
    bool failed() const { return m_lines.failed(); }

private:
    QFile m_file;
    QString m_name;
    LineReader m_lines;
    QVector<QByteArrayView> m_fields;
    QByteArray m_scratch;
    QString m_damage;
};

// Reads a whole (small) list file into its lines' fields.
QVector<QStringList> readAllLines(const QString& path, bool* ok = nullptr);

// A text from a disc as a window shows it: whole when it is no longer than
// `most` characters, else its start and an ellipsis, a character of two
// UTF-16 units kept whole or left out. (A window title or a message of
// megabytes is more than a window system takes.)
QString cutText(const QString& text, qsizetype most);

} // namespace listfile
