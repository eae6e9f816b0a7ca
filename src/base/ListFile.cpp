/*
 * Writes and reads lists of comma-separated records, one to a line, and judges which names such a
 * list can hold. Writer encodes fields into a buffer and sends it to a new private file, kept only
 * by commit(), or to the end of an existing one. The other way, LineReader cuts a file into lines,
 * splitLine() cuts a line into fields, and readLines() or Reader passes them on with word of any
 * damage. Fields on this path are views into the reader's buffer or a scratch array, so they hold
 * only until the next line is read.
 */
#include "base/ListFile.h"

#include "platform/PlainFile.h"
#include "platform/PrivateFile.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace listfile {

Field number(double v, int decimals)
{
    // The field is left unquoted, which works because QString::number writes a point and no
    // grouping in every locale: 2.5 with 2 decimals gives 2.50, never a comma that would split the
    // field.
    return {QString::number(v, 'f', decimals), false};
}

// LineReader ends a line at any CR or LF, even between quotes, so such text would come back as two
// broken records. Quotes are no obstacle, since encodeRecord() doubles them in quoted fields.
bool isWritable(const QString& s)
{
    return !s.contains(QLatin1Char('\r')) && !s.contains(QLatin1Char('\n'));
}

// ---------------------------------------------------------------- names

NameFault nameFault(QStringView name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return NameFault::Empty;
    NameFault fault = NameFault::None;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        // A line break returns at once while a separator is only noted, because a break may still
        // follow and outranks it: "a/b" with a CR at its end is LineBreak, not Separator.
        if (u == u'\r' || u == u'\n')
            return NameFault::LineBreak;
        if (u == u'\\' || u == u'/' || u == 0)
            fault = NameFault::Separator;
    }
    // Looked at last, so the other faults win. An unpaired surrogate has no UTF-8 form, and the
    // name written to the list would not be the name read back.
    if (fault == NameFault::None && !name.isValidUtf16())
        fault = NameFault::NotText;
    return fault;
}

// Gives nameFault()'s verdict straight from the bytes when all are ASCII, and nullopt as soon as
// one is not; the caller must then decode first. The two functions have to stay in step, in their
// kinds and in the order they rank them.
std::optional<NameFault> asciiNameFault(QByteArrayView bytes)
{
    // Each byte's kind, gathered over the name in one pass.
    enum : unsigned char { kBreak = 1, kSeparator = 2, kOther = 4 };
    // Built at compile time; a byte with no entry stays 0 and adds nothing to the gathered bits.
    static constexpr auto kKinds = [] {
        std::array<unsigned char, 256> k{};
        for (int c = 0x80; c < 0x100; ++c)
            k[size_t(c)] = kOther;
        k['\r'] = k['\n'] = kBreak;
        k['\\'] = k['/'] = k[0] = kSeparator;
        return k;
    }();
    unsigned char seen = 0;
    for (const char c : bytes)
        seen |= kKinds[static_cast<unsigned char>(c)];
    // Comes before the other verdicts, since a name with other bytes has to be judged after
    // decoding. For "a/b" and a CR, `seen` is 1 | 2 = 3, and the break is tested first.
    if (seen & kOther)
        return std::nullopt;
    if (bytes.isEmpty() || bytes == "." || bytes == "..")
        return NameFault::Empty;
    if (seen & kBreak)
        return NameFault::LineBreak;
    if (seen & kSeparator)
        return NameFault::Separator;
    return NameFault::None;
}

// Every name needs its closing backslash: "a\b\" is taken apart into "a" and "b", while "a\b"
// fails because no backslash follows "b". An empty text holds no names and passes.
bool areListableFolderNames(QStringView names)
{
    qsizetype start = 0;
    while (start < names.size()) {
        const qsizetype end = names.indexOf(u'\\', start);
        if (end < 0 || !isListableName(names.sliced(start, end - start)))
            return false;
        start = end + 1;
    }
    return true;
}

// isLetter() accepts letters of every script, so the bound of 127 narrows the drive to A-Z and
// a-z. "C:\" alone is listable, its list of names being empty.
bool isListableFolder(QStringView folder)
{
    // A drive letter, a colon, "\" and zero or more names each followed by "\".
    if (folder.size() < 3 || !folder.at(0).isLetter() || folder.at(0).unicode() > 127 || folder.at(1) != u':'
        || folder.at(2) != u'\\')
        return false;
    return areListableFolderNames(folder.sliced(3));
}

// The byte counterpart of isListableFolder(), with nullopt for text that must be decoded first.
// All bytes are checked before any verdict, so false is only said of pure ASCII.
std::optional<bool> asciiListableFolder(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return std::nullopt;
    }
    if (bytes.size() < 3 || !QChar::isLetter(char16_t(bytes[0])) || bytes[1] != ':' || bytes[2] != '\\')
        return false;
    // Starts behind "C:\". In "C:\a\\b\" the first name is bytes 3 to 4; the next search starts at
    // 5 and finds a backslash there, so the name is empty and the folder is refused.
    qsizetype start = 3;
    while (start < bytes.size()) {
        const qsizetype end = bytes.indexOf('\\', start);
        if (end < 0 || asciiNameFault(bytes.sliced(start, end - start)) != NameFault::None)
            return false;
        start = end + 1;
    }
    return true;
}

// Decodes without losing a leading U+FEFF, which fromUtf8() would drop: EF BB BF 61 gives two
// characters. Invalid bytes raise no error here but turn into replacement characters, so a caller
// that cares must test the bytes itself.
QString decodeText(QByteArrayView utf8)
{
    // Only a leading U+FEFF is taken for a byte-order mark, so only bytes
    // that begin with one need the decoder that keeps it.
    static constexpr char kMark[] = "\xef\xbb\xbf";
    if (!utf8.startsWith(QByteArrayView(kMark, 3)))
        return QString::fromUtf8(utf8);
    QStringDecoder whole(QStringDecoder::Utf8,
                         QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    return whole.decode(utf8);
}

// Fills `out` whatever the verdict, so a faulty name can still be reported. For ASCII each byte is
// one UTF-16 unit, which is why `length` is also the length of the text.
NameFault decodeName(const char* bytes, qsizetype length, QString& out)
{
    if (const std::optional<NameFault> fault = asciiNameFault(QByteArrayView(bytes, length))) {
        // The usual name, decoded in place.
        out.resize(length);
        QChar* d = out.data();
        for (qsizetype i = 0; i < length; ++i)
            d[i] = QChar(char16_t(static_cast<unsigned char>(bytes[i])));
        return *fault;
    }
    out = decodeText(QByteArrayView(bytes, length));
    // Bytes that are no UTF-8 would not find the file again.
    if (!QByteArrayView(bytes, length).isValidUtf8())
        return NameFault::NotText;
    return nameFault(out);
}

namespace {

// Control characters, and U+FEFF, which shows as nothing.
bool hiddenCharacter(char16_t u)
{
    return u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0xfeff;
}

// "<E9>" for a byte, "<U+0085>" for a character.
QString marked(const QString& prefix, uint value, int digits)
{
    return QLatin1Char('<') + prefix + QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'))
        + QLatin1Char('>');
}

} // namespace

// Uses the same test as shownName(), so it is true exactly when that would change the name.
bool shownOtherwise(QStringView name)
{
    return std::any_of(name.begin(), name.end(), [](QChar c) { return hiddenCharacter(c.unicode()); });
}

// A tab between "a" and "b" gives "a<TAB>b". A name that really contains "<TAB>" looks the same,
// so the result is for showing and not for finding a file.
QString shownName(QStringView name)
{
    qsizetype i = 0;
    while (i < name.size() && !hiddenCharacter(name[i].unicode()))
        ++i;
    if (i == name.size())
        return name.toString();
    // The names of the control characters, in letters every font has.
    static const char* const kNames[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                           "BS",  "TAB", "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                           "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                           "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
    QString out;
    out.reserve(name.size() + 8);
    out.append(name.first(i));
    for (; i < name.size(); ++i) {
        const char16_t u = name[i].unicode();
        // The bound also keeps the index inside the 32 entries of kNames.
        if (u < 0x20)
            out += QLatin1Char('<') + QLatin1String(kNames[u]) + QLatin1Char('>');
        else if (u == 0x7f)
            out += QStringLiteral("<DEL>");
        else if ((u >= 0x80 && u < 0xa0) || u == 0xfeff)
            out += marked(QStringLiteral("U+"), u, 4);
        else
            out += QChar(u);
    }
    return out;
}

// Valid stretches are decoded and each byte that fits nowhere is marked by itself: "caf" followed
// by the byte E9 gives "caf<E9>".
QString shownName(const char* bytes, qsizetype length)
{
    if (QByteArrayView(bytes, length).isValidUtf8())
        return shownName(decodeText(QByteArrayView(bytes, length)));
    // The length of the UTF-8 sequence a byte starts; 0: it starts none.
    auto sequenceLength = [](unsigned char c) -> qsizetype {
        if (c < 0x80)
            return 1;
        // C0 and C1 could only start overlong forms, and bytes above F4 would pass U+10FFFF, so
        // neither starts a sequence.
        if (c >= 0xc2 && c <= 0xdf)
            return 2;
        if (c >= 0xe0 && c <= 0xef)
            return 3;
        if (c >= 0xf0 && c <= 0xf4)
            return 4;
        return 0;
    };
    QString text;
    text.reserve(length);
    qsizetype i = 0;
    while (i < length) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        const qsizetype n = sequenceLength(c);
        // The first byte only suggests a length; the bytes behind it are checked too. E0 80 80
        // suggests 3 but is invalid, so E0 is marked and the search goes on one byte later.
        if (n > 0 && i + n <= length && QByteArrayView(bytes + i, n).isValidUtf8()) {
            text += decodeText(QByteArrayView(bytes + i, n));
            i += n;
        } else {
            text += marked(QString(), c, 2);
            ++i;
        }
    }
    // The other overload now replaces control characters. The byte marks are plain printable text
    // and pass through it unchanged.
    return shownName(text);
}

// A quoted a"b and an unquoted 12 give "a""b",12 and CR LF, which splitLine() turns back into the
// same two texts. Unquoted text is written as it stands, so it must hold no comma or quote.
QByteArray encodeRecord(const QVector<Field>& fields)
{
    QByteArray out;
    for (int i = 0; i < fields.size(); ++i) {
        if (i)
            out += ',';
        const Field& f = fields[i];
        if (f.quoted) {
            QByteArray t = f.text.toUtf8();
            t.replace('"', "\"\"");
            out += '"';
            out += t;
            out += '"';
        } else {
            out += f.text.toUtf8();
        }
    }
    out += "\r\n";
    return out;
}

Writer::Writer(const QString& path, Mode mode)
    : m_path(path)
    , m_mode(mode)
{
    // A list names its user's files: it is its owner's alone from its first
    // byte, and so is a folder made for it.
    if (mode == Replace) {
        m_new = std::make_unique<platform::PrivateFile>(path);
        m_opened = m_new->open();
        if (!m_opened) {
            m_ok = false;
            m_error = m_new->errorString();
        }
    } else {
        m_appendFd = platform::openPrivateForAppend(path);
        m_opened = m_appendFd >= 0;
        if (!m_opened) {
            m_ok = false;
            m_error = platform::errnoText(errno);
        }
    }
}

// Without commit() a new file is given up, but an appended list still gets its buffered records,
// as earlier ones may already be in the file. A failure here can no longer be reported.
Writer::~Writer()
{
    if (!m_committed) {
        if (m_appendFd >= 0 && m_opened)
            flushBuffer();
        release();
    }
}

bool Writer::closeAppended()
{
    // The descriptor is forgotten before it is closed, so a second call does nothing and cannot
    // close a number the system has since given to another file. With nothing open the answer is
    // true.
    const int fd = m_appendFd;
    m_appendFd = -1;
    // The result counts: some file systems report a failed write only at close.
    return fd < 0 || ::close(fd) == 0;
}

void Writer::release()
{
    if (m_new) {
        // Going away closes the file and removes it (an unnamed one holds
        // its room until it is closed), with no sync on the way.
        m_new->discard();
        m_new.reset();
    }
    closeAppended();
}

void Writer::discard()
{
    // Marking the list as finished keeps the destructor from flushing, and with m_ok false a later
    // commit() returns false. Appended records that were already flushed stay in the file.
    m_committed = true;
    m_ok = false;
    m_buffer.clear();
    release();
}

// The buffer is emptied whether or not the write succeeds, and after a failure nothing more is
// written, so a list never continues behind a gap.
bool Writer::flushBuffer()
{
    if (m_buffer.isEmpty())
        return m_ok;
    if (!m_ok || (!m_new && m_appendFd < 0)) {
        m_buffer.clear();
        return false;
    }
    if (m_new) {
        if (!m_new->write(m_buffer.constData(), m_buffer.size())) {
            m_ok = false;
            m_error = m_new->errorString();
        }
        m_buffer.clear();
        return m_ok;
    }
    // A write the system cuts short (the disc filled up) is followed by one
    // for the rest, which fails with the system's reason.
    qint64 done = 0;
    while (m_ok && done < m_buffer.size()) {
        const ssize_t n = ::write(m_appendFd, m_buffer.constData() + done, size_t(m_buffer.size() - done));
        // A signal came before anything was written; the same bytes are tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_ok = false;
            // A write of 0 bytes sets no errno, so it is reported as a full disc.
            m_error = platform::errnoText(n < 0 ? errno : ENOSPC);
        } else {
            done += n;
        }
    }
    m_buffer.clear();
    return m_ok;
}

// True means the record was accepted, not that it is on the disc; only commit() tells that.
bool Writer::write(const QVector<Field>& fields)
{
    if (!m_ok || !m_opened)
        return false;
    // All fields are checked before any is encoded, so a refused record leaves no trace, and the
    // writer can go on with the next one.
    for (const Field& f : fields) {
        if (!isWritable(f.text))
            return false;
    }
    m_buffer += encodeRecord(fields);
    ++m_records;
    // Tested after a whole record, so each flush ends at a record's end.
    if (m_buffer.size() >= 64 * 1024)
        return flushBuffer();
    return true;
}

bool Writer::commit()
{
    // A repeated call only gives the first result again.
    if (m_committed)
        return m_ok;
    m_committed = true;
    if (!m_opened)
        return false;
    // Its result is not needed here, since a failure is kept in m_ok, which then stops the new
    // file from being committed below.
    flushBuffer();
    if (m_new) {
        if (m_ok && !m_new->commit()) {
            m_ok = false;
            m_error = m_new->errorString();
        }
        // A list that failed goes at once, with the room it took.
        if (!m_ok)
            release();
        return m_ok;
    }
    // The first error is the one kept; a failing close only counts when all writes went well.
    if (!closeAppended() && m_ok) {
        m_ok = false;
        m_error = platform::errnoText(errno);
    }
    return m_ok;
}

QVector<QStringList> readAllLines(const QString& path, bool* ok)
{
    QVector<QStringList> out;
    Reader r(path);
    // Says only whether the file could be opened: an empty file gives true and an empty list.
    if (ok)
        *ok = r.isOpen();
    QStringList line;
    while (r.readLine(line))
        out << line;
    return out;
}

// ---------------------------------------------------------------- from a disc

bool LineReader::next(QByteArrayView& line)
{
    // Unread bytes lie from m_pos to the buffer's end; each turn of the loop cuts a line from them
    // or reads another piece. The view handed out points into the buffer, which the next call may
    // move. An overlong line is given as its first kLongestLine bytes, and the next call skips the
    // rest.
    m_overlong = false;
    for (;;) {
        if (m_skipping) {
            const char* from = m_buf.constData() + m_pos;
            const size_t left = size_t(m_buf.size() - m_pos);
            const char* lf = left ? static_cast<const char*>(std::memchr(from, '\n', left)) : nullptr;
            // The CR is sought only as far as the LF. Otherwise a file with LF alone would have
            // its whole buffer searched again for every line.
            const char* cr = left ? static_cast<const char*>(std::memchr(from, '\r', lf ? size_t(lf - from) : left))
                                  : nullptr;
            if (const char* e = cr ? cr : lf) {
                m_pos = e - m_buf.constData();
                m_skipping = false;
            } else {
                m_pos = m_buf.size();
            }
        }
        while (m_pos < m_buf.size() && (m_buf[m_pos] == '\r' || m_buf[m_pos] == '\n'))
            ++m_pos;
        // The line ends at its first CR or LF.
        qsizetype end = -1;
        const char* from = m_buf.constData() + m_pos;
        const size_t left = size_t(m_buf.size() - m_pos);
        if (left > 0) {
            const char* lf = static_cast<const char*>(std::memchr(from, '\n', left));
            const char* cr = static_cast<const char*>(std::memchr(from, '\r', lf ? size_t(lf - from) : left));
            const char* e = cr ? cr : lf;
            if (e)
                end = e - m_buf.constData();
        }
        if (end >= 0 && end - m_pos <= kLongestLine) {
            line = QByteArrayView(m_buf.constData() + m_pos, end - m_pos);
            // The file position is that of the buffer's end. At position 1000 with 300 bytes
            // buffered and m_pos at 20, the line starts at 1000 - 300 + 20 = 720.
            m_lineAt = m_file.pos() - m_buf.size() + m_pos;
            m_pos = end + 1;
            ++m_line;
            return true;
        }
        // Also reached when a break was found beyond the limit. A line of exactly kLongestLine
        // bytes is not caught here and may still find its break in the next piece.
        if (m_buf.size() - m_pos > kLongestLine) {
            line = QByteArrayView(m_buf.constData() + m_pos, kLongestLine);
            m_lineAt = m_file.pos() - m_buf.size() + m_pos;
            m_skipping = true;
            m_overlong = true;
            m_pos += kLongestLine;
            ++m_line;
            return true;
        }
        if (m_eof) {
            // The last line may lack a break; it is given as it is.
            if (m_pos < m_buf.size()) {
                line = QByteArrayView(m_buf.constData() + m_pos, m_buf.size() - m_pos);
                m_lineAt = m_file.pos() - m_buf.size() + m_pos;
                m_pos = m_buf.size();
                ++m_line;
                return true;
            }
            return false;
        }
        // Keep the part line at the front, read the next piece straight
        // behind it (the room of the buffer serves every piece).
        const qsizetype kept = m_buf.size() - m_pos;
        if (m_pos > 0 && kept > 0)
            std::memmove(m_buf.data(), m_buf.constData() + m_pos, size_t(kept));
        m_pos = 0;
        m_buf.resize(kept + kPiece);
        const qint64 got = m_file.read(m_buf.data() + kept, kPiece);
        m_buf.resize(kept + qMax<qint64>(got, 0));
        // An error ends the reading as the end of the file does, and the loop turns once more so
        // that bytes already held are still handed out. Only m_failed tells the two apart.
        if (got <= 0) {
            m_eof = true;
            if (m_file.error() != QFileDevice::NoError)
                m_failed = true;
        }
    }
}

// Always splits the whole line, and returns false if a quote was out of place or left open. The
// views point into `line` or `scratch`, so both must outlive their use.
bool splitLine(QByteArrayView line, QVector<QByteArrayView>& fields, QByteArray& scratch)
{
    fields.clear();
    // A field written with doubled quotes is copied here without them; the
    // unquoted text is never longer than the line, so the copies never move.
    // (Emptied, not cleared: its room serves the next line.)
    scratch.resize(0);
    scratch.reserve(line.size());
    bool sound = true;
    // The fields are handed over a few at a time (a list's line has a
    // handful): appended one by one they cost more than the splitting.
    std::array<QByteArrayView, 16> found;
    size_t count = 0;
    auto handOver = [&fields, &found, &count] {
        const qsizetype at = fields.size();
        fields.resize(at + qsizetype(count));
        std::copy_n(found.data(), count, fields.data() + at);
        count = 0;
    };
    const char* p = line.data();
    const qsizetype n = line.size();
    qsizetype i = 0;
    auto trimmed = [p](qsizetype from, qsizetype to) {
        while (from < to && (p[from] == ' ' || p[from] == '\t'))
            ++from;
        while (to > from && (p[to - 1] == ' ' || p[to - 1] == '\t'))
            --to;
        return QByteArrayView(p + from, to - from);
    };
    for (;;) {
        while (i < n && (p[i] == ' ' || p[i] == '\t'))
            ++i;
        QByteArrayView field;
        if (i < n && p[i] == '"') {
            const qsizetype start = ++i;
            const char* q = static_cast<const char*>(std::memchr(p + i, '"', size_t(n - i)));
            // A quote followed by another is a doubled one and not the end, so such a field goes
            // the longer way through scratch.
            if (q && (q + 1 == p + n || q[1] != '"')) {
                // The usual field: no quote inside.
                field = QByteArrayView(p + start, q - (p + start));
                i = q - p + 1;
            } else {
                const qsizetype from = scratch.size();
                bool closed = false;
                while (i < n) {
                    q = static_cast<const char*>(std::memchr(p + i, '"', size_t(n - i)));
                    if (!q) {
                        scratch.append(p + i, n - i);
                        i = n;
                        break;
                    }
                    // For "a""b" this copies a, the doubled quote adds one ", then b is copied and
                    // the last quote closes the field: a"b.
                    scratch.append(p + i, q - (p + i));
                    i = q - p + 1;
                    if (i < n && p[i] == '"') {
                        scratch.append('"');
                        ++i;
                        continue;
                    }
                    closed = true;
                    break;
                }
                if (!closed)
                    sound = false;
                field = QByteArrayView(scratch.constData() + from, scratch.size() - from);
            }
            while (i < n && (p[i] == ' ' || p[i] == '\t'))
                ++i;
            if (i < n && p[i] != ',') {
                sound = false; // text after the closing quote
                while (i < n && p[i] != ',')
                    ++i;
            }
        } else {
            const qsizetype start = i;
            const char* c = i < n ? static_cast<const char*>(std::memchr(p + i, ',', size_t(n - i))) : nullptr;
            i = c ? c - p : n;
            field = trimmed(start, i);
            // Text such as 5"x was not opened by a quote; the field is kept as written but the
            // line is reported as unsound.
            if (field.contains('"'))
                sound = false;
        }
        if (count == found.size())
            handOver();
        found[count++] = field;
        // So "a," gives two fields, and an empty line gives one empty field.
        if (i < n && p[i] == ',') {
            ++i;
            continue; // a comma at the end leaves one more, empty field
        }
        break;
    }
    handOver();
    return sound;
}

LinesRead readLines(const QString& path, const std::function<bool(const Line&)>& take)
{
    QFile file;
    platform::PlainFile plain = platform::PlainFile::open(path);
    if (!plain.openIn(file)) {
        LinesRead result;
        // Two things can fail: the path was no readable plain file, or it was and the QFile could
        // not take it over. Each has its own message.
        result.error = plain.isOpen() ? file.errorString() : plain.problem();
        return result;
    }
    return readLines(file, take);
}

LinesRead readLines(QFile& file, const std::function<bool(const Line&)>& take)
{
    LinesRead result;
    if (!file.isOpen()) {
        result.error = file.errorString();
        return result;
    }
    result.opened = true;
    LineReader lines(file);
    QVector<QByteArrayView> fields;
    QByteArray scratch;
    QByteArrayView line;
    while (lines.next(line)) {
        // Fields and scratch are used again for every line, so `take` must copy whatever it wants
        // to keep.
        const bool sound = splitLine(line, fields, scratch);
        ++result.lines;
        if (!take(Line{fields, sound, lines.overlong(), lines.lineNumber()}))
            break;
    }
    // Lines before the failure have already gone to `take`; a caller that needs the whole list
    // must look at readFailed.
    if (lines.failed()) {
        result.readFailed = true;
        result.error = file.errorString();
    }
    return result;
}

// Names the first damage found, or gives an empty text. Overlong comes first because a line cut
// short often has an open quote or too few fields as a mere result. More fields than asked for are
// no damage.
QString lineDamage(const Line& line, QStringView file, int fields)
{
    const char* why = nullptr;
    if (line.overlong)
        why = "is longer than any line Corvane writes";
    else if (!line.sound)
        why = "holds a stray double quote";
    else if (std::any_of(line.fields.cbegin(), line.fields.cend(), [](QByteArrayView f) { return !f.isValidUtf8(); }))
        why = "holds text that is no UTF-8";
    else if (line.fields.size() < fields)
        why = "is missing fields";
    if (!why)
        return QString();
    return QStringLiteral("Line %1 of %2 %3").arg(line.number).arg(file).arg(QLatin1String(why));
}

// A file that does not open raises nothing here; readRecord() then returns false from the first
// call.
Reader::Reader(const QString& path)
    : m_name(QFileInfo(path).fileName())
    , m_lines(m_file)
{
    // Only a plain file, never waited on.
    platform::PlainFile::open(path).openIn(m_file);
}

// Gives at least n fields, the missing ones empty, so a caller can index up to n - 1 even on a
// damaged line and learn of the damage from m_damage. The texts are decoded copies and outlast the
// buffer.
bool Reader::readRecord(int n, QStringList& out)
{
    out.clear();
    m_damage.clear();
    QByteArrayView line;
    if (!m_file.isOpen() || !m_lines.next(line))
        return false;
    const bool sound = splitLine(line, m_fields, m_scratch);
    m_damage = lineDamage(Line{m_fields, sound, m_lines.overlong(), m_lines.lineNumber()}, m_name, n);
    out.reserve(std::max<qsizetype>(n, m_fields.size()));
    for (const QByteArrayView f : std::as_const(m_fields))
        out << decodeText(f);
    while (out.size() < n)
        out << QString();
    return true;
}

// The ellipsis counts towards `most`, which must be at least 1: "abcdef" cut to 4 gives "abc" and
// the ellipsis. If the cut would fall inside a surrogate pair, the result is one unit shorter.
QString cutText(const QString& text, qsizetype most)
{
    if (text.size() <= most)
        return text;
    qsizetype keep = most - 1;
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep; // a character is kept whole or not at all
    return text.left(keep) + QChar(0x2026);
}

} // namespace listfile
