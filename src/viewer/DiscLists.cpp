#include "viewer/DiscLists.h"

#include "base/ListFile.h"
#include "base/PlaceMap.h"
#include "disctools/DiscFile.h"
#include "platform/LargePages.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHashFunctions>
#include <QSet>
#include <QVarLengthArray>

#include <cstring>

namespace viewer {

// ---------------------------------------------------------------- text pool

TextPool::TextPool()
    : m_slots(64)
    // Seeded per process, so no list can be made to pile its texts into one
    // run of slots.
    , m_seed(QHashSeed::globalSeed())
{
}

quint32 TextPool::hashOf(QByteArrayView utf8) const
{
    return quint32(qHashBits(utf8.data(), size_t(utf8.size()), m_seed));
}

quint32 TextPool::intern(QByteArrayView utf8, quint32 hash)
{
    const size_t mask = m_slots.size() - 1;
    size_t i = hash & mask;
    for (;; i = (i + 1) & mask) {
        const Slot s = m_slots[i];
        if (!s.id)
            break;
        if (s.hash != hash)
            continue;
        qsizetype length;
        std::memcpy(&length, m_bytes.constData() + s.at, sizeof length);
        if (QByteArrayView(m_bytes.constData() + s.at + qsizetype(sizeof length), length) == utf8)
            return s.id - 1;
    }
    const quint32 id = quint32(m_texts.size());
    m_texts << listfile::decodeText(utf8);
    const qsizetype at = m_bytes.size();
    const qsizetype length = utf8.size();
    m_bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
    m_bytes.append(utf8.data(), utf8.size());
    m_slots[i] = {hash, id + 1, at};
    // At most half the slots taken: probes stay short.
    if (2 * ++m_used > qsizetype(m_slots.size()))
        grow();
    return id;
}

void TextPool::grow()
{
    std::vector<Slot> wider(m_slots.size() * 2);
    const size_t mask = wider.size() - 1;
    for (const Slot s : m_slots) {
        if (!s.id)
            continue;
        size_t i = s.hash & mask;
        while (wider[i].id)
            i = (i + 1) & mask;
        wider[i] = s;
    }
    m_slots.swap(wider);
}

quint32 TextPool::intern(const QString& text)
{
    return intern(QByteArrayView(text.toUtf8()));
}

void TextPool::clear()
{
    std::vector<Slot>(64).swap(m_slots);
    m_used = 0;
    m_bytes.clear();
    m_texts.clear();
}

qint64 TextPool::memoryBytes() const
{
    qint64 n = qint64(m_slots.capacity() * sizeof(Slot)) + m_bytes.capacity();
    for (const QString& t : m_texts)
        n += 2 * (t.size() + 1) + 32 /* string header */;
    return n;
}

// ---------------------------------------------------------------- checks

bool isSoundFileName(QStringView name)
{
    return listfile::isListableName(name);
}

bool isSoundFolder(QStringView folder)
{
    return listfile::isListableFolder(folder);
}

bool isSoundExtension(QStringView ext)
{
    // A record without an extension is sound; it only has no place on a disc.
    return ext.isEmpty() || placerule::isExtensionFolderName(ext);
}

// ---------------------------------------------------------------- store

namespace {

// A list's lines for a reader that lets window events run at least every
// 30 ms: it opens the list and says in the result whether it was opened,
// stopped or could not be read to its end.
class ListLines {
public:
    ListLines(const QString& path, ListStore::LoadResult& result, const std::function<bool()>& yield)
        : m_lines(m_file)
        , m_result(result)
        , m_yield(yield)
    {
        // Only a plain file of the disc is read (a pipe in its place would
        // never end the reading).
        disctools::DiscFile opened = disctools::openDiscFile(path);
        if (opened.openIn(m_file))
            m_result.opened = true;
        else
            m_result.error = opened.isOpen() ? m_file.errorString() : opened.why(QFileInfo(path).fileName());
        m_sinceYield.start();
    }
    bool opened() const { return m_result.opened; }
    qint64 size() const { return m_file.size(); }
    bool next(QByteArrayView& line)
    {
        if (!m_lines.next(line))
            return false;
        if (m_yield && m_sinceYield.elapsed() >= 30) {
            if (!m_yield()) {
                m_result.stopped = true;
                return false;
            }
            m_sinceYield.restart();
        }
        return true;
    }
    bool overlong() const { return m_lines.overlong(); }
    qint64 recordNumber() const { return m_lines.lineNumber(); }
    // After the last line: a read that failed is the list's error.
    void finish()
    {
        if (m_lines.failed()) {
            m_result.readFailed = true;
            m_result.error = m_file.errorString();
        }
    }

private:
    QFile m_file;
    listfile::LineReader m_lines;
    ListStore::LoadResult& m_result;
    const std::function<bool()>& m_yield;
    QElapsedTimer m_sinceYield;
};

// The fields a record of each list holds.
int fieldCount(ListStore::Layout layout)
{
    switch (layout) {
    case ListStore::Layout::DiscList:
        return 5;
    case ListStore::Layout::CompleteList:
        return 6;
    case ListStore::Layout::IncrementalCompleteList:
        break;
    }
    return 7;
}

// A size as Corvane writes it: decimal digits (at most 18, so it fits).
qint64 parseSize(QByteArrayView b)
{
    if (b.isEmpty() || b.size() > 18)
        return -1;
    qint64 v = 0;
    for (char c : b) {
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

} // namespace

void ListStore::clear()
{
    m_records.clear();
    m_records.shrink_to_fit();
    m_names.clear();
    m_names.squeeze();
    m_pool.clear();
    m_checks.clear();
}

QStringView ListStore::name(int i) const
{
    const Record& r = m_records[i];
    return QStringView(m_names.constData() + r.nameStart, r.nameLength);
}

QString ListStore::sizeText(int i) const
{
    const Record& r = m_records[i];
    return r.size < 0 ? QString() : QString::number(r.size);
}

QString ListStore::paddedSize(int i) const
{
    const Record& r = m_records[i];
    if (r.size < 0)
        return QString();
    return QStringLiteral("%1").arg(r.size, 11, 10, QLatin1Char('0'));
}

qint64 ListStore::memoryBytes() const
{
    return qint64(m_records.size() * sizeof(Record)) + 2 * qint64(m_names.size()) + m_pool.memoryBytes();
}

void ListStore::addDamaged(qint64 number, const QByteArray& raw, const char* why)
{
    // What the line held, for the user to see; never used as a file.
    const QByteArray head = raw.left(160);
    const QString shown = listfile::shownName(head.constData(), head.size());
    const QString label = QStringLiteral("Damaged list record %1 (%2): %3")
                              .arg(number)
                              .arg(QLatin1String(why), shown);
    Record r;
    r.nameStart = quint32(m_names.size());
    r.nameLength = quint32(label.size());
    m_names += label;
    const quint32 none = m_pool.intern(QByteArrayView());
    r.folder = r.extension = r.disc = r.date = none;
    r.size = -1;
    m_records.push_back(r);
}

bool ListStore::checked(quint32 id, unsigned char kind, bool (*check)(QStringView))
{
    // A pooled text is checked once for each use, when first met.
    if (m_checks.size() <= id)
        m_checks.resize(size_t(id) + 1, 0);
    unsigned char& c = m_checks[id];
    const unsigned char known = kind << 1;
    if (!(c & known)) {
        c |= known;
        if (check(m_pool.text(id)))
            c |= kind;
    }
    return c & kind;
}

ListStore::LoadResult ListStore::load(const QString& path, Layout layout, const std::function<bool()>& yield)
{
    LoadResult result;
    ListLines lines(path, result, yield);
    if (!lines.opened())
        return result;
    const int expected = fieldCount(layout);
    const quint32 noText = m_pool.intern(QByteArrayView());
    // Room for the records and names a list of this size holds: lines are
    // rarely shorter than 48 bytes, names take less than half of a line.
    // What is not used is never touched, so it takes no memory.
    const qint64 fileSize = lines.size();
    m_records.reserve(m_records.size() + size_t(fileSize / 48 + 16));
    m_names.reserve(m_names.size() + qsizetype(fileSize / 2 + 16));
    // Both are written once from front to back: in small pages each 4 KiB
    // costs a page fault, which for a list of a million records took more
    // time than reading it.
    platform::adviseLargePages(m_records.data(), m_records.capacity() * sizeof(Record));
    platform::adviseLargePages(m_names.data(), size_t(m_names.capacity()) * 2);
    // Neighbouring records mostly share their folder, extension, date and
    // disc: the text of the record before is looked at first.
    struct LastText {
        QByteArray bytes;
        quint32 id = 0;
        bool set = false;
    };
    LastText last[7];
    // A text that is not the record before's is looked up in the pool in
    // steps, with the rest of the record read between them: its slot is
    // fetched as soon as the line is split, the text in it once the size and
    // name are read, so that the folders of a list of many folders are at
    // hand when they are looked at.
    struct Ahead {
        QByteArrayView bytes;
        quint32 hash = 0;
        bool same = true;
    };
    auto lookAhead = [this, &last](int column, QByteArrayView bytes) {
        Ahead a{bytes};
        const LastText& l = last[column];
        a.same = l.set && QByteArrayView(l.bytes) == bytes;
        if (!a.same) {
            a.hash = m_pool.hashOf(bytes);
            m_pool.fetchSlot(a.hash);
        }
        return a;
    };
    auto fetchText = [this](const Ahead& a) {
        if (!a.same)
            m_pool.fetchText(a.hash);
    };
    auto intern = [this, &last](int column, const Ahead& a) {
        LastText& l = last[column];
        if (a.same)
            return l.id;
        l.id = m_pool.intern(a.bytes, a.hash);
        l.bytes.resize(a.bytes.size());
        if (!a.bytes.isEmpty())
            std::memcpy(l.bytes.data(), a.bytes.data(), size_t(a.bytes.size()));
        l.set = true;
        return l.id;
    };
    // The columns of the date and the disc text, where the layout has them
    // (the complete list of an incremental set shows no date; a disc's own
    // list names no disc).
    const int dateColumn = layout == Layout::IncrementalCompleteList ? -1 : 4;
    const int discColumn = layout == Layout::DiscList ? -1 : expected - 1;
    QVector<QByteArrayView> fields;
    QByteArray scratch;
    QByteArrayView line;
    while (lines.next(line)) {
        // A damaged record is counted, and the first ones are named by number.
        auto damaged = [&result, &lines] {
            ++result.damaged;
            if (result.damagedNumbers.size() < kDamagedNumbersKept)
                result.damagedNumbers << lines.recordNumber();
        };
        if (lines.overlong()) {
            ++result.records;
            addDamaged(lines.recordNumber(), QByteArray::fromRawData(line.data(), line.size()),
                       "longer than any record");
            damaged();
            continue;
        }
        const bool sound = listfile::splitLine(line, fields, scratch);
        if (layout == Layout::IncrementalCompleteList && !fields.isEmpty() && fields.first().isEmpty())
            break; // the incremental list ends at its first record without a name
        ++result.records;
        const QByteArray raw = QByteArray::fromRawData(line.data(), line.size());
        if (!sound) {
            addDamaged(lines.recordNumber(), raw, "a stray double quote");
            damaged();
            continue;
        }
        if (fields.size() != expected) {
            addDamaged(lines.recordNumber(), raw,
                       fields.size() < expected ? "fields missing" : "more fields than a record holds");
            damaged();
            continue;
        }
        const Ahead folder = lookAhead(2, fields.at(2));
        const Ahead extension = lookAhead(3, fields.at(3));
        const Ahead date = dateColumn < 0 ? Ahead() : lookAhead(dateColumn, fields.at(dateColumn));
        const Ahead disc = discColumn < 0 ? Ahead() : lookAhead(discColumn, fields.at(discColumn));
        const QByteArrayView nameBytes = fields.at(0);
        const qint64 size = parseSize(fields.at(1));
        // The usual name is ASCII, judged on its bytes.
        const std::optional<listfile::NameFault> asciiFault = listfile::asciiNameFault(nameBytes);
        const char* why = nullptr;
        if (!asciiFault && !nameBytes.isValidUtf8())
            why = "a name that is not UTF-8";
        else if (size < 0)
            why = "a size that is not a number";
        for (const Ahead* a : {&folder, &extension, &date, &disc})
            fetchText(*a);
        Record r;
        if (!why) {
            r.nameStart = quint32(m_names.size());
            if (asciiFault)
                m_names.append(QLatin1StringView(nameBytes.data(), nameBytes.size()));
            else
                m_names.append(listfile::decodeText(nameBytes));
            r.nameLength = quint32(m_names.size() - r.nameStart);
            r.folder = intern(2, folder);
            r.extension = intern(3, extension);
            if (asciiFault ? *asciiFault != listfile::NameFault::None
                           : !isSoundFileName(QStringView(m_names).sliced(r.nameStart, r.nameLength)))
                why = "a file name that cannot be a file's";
            else if (!checked(r.folder, kSoundFolder, isSoundFolder))
                why = "a folder that is not a drive folder";
            else if (!checked(r.extension, kSoundExtension, isSoundExtension))
                why = "an extension a disc folder cannot have";
            if (why)
                m_names.truncate(r.nameStart);
        }
        if (why) {
            addDamaged(lines.recordNumber(), raw, why);
            damaged();
            continue;
        }
        r.size = size;
        r.date = dateColumn < 0 ? noText : intern(dateColumn, date);
        r.disc = discColumn < 0 ? noText : intern(discColumn, disc);
        m_records.push_back(r);
    }
    lines.finish();
    return result;
}

namespace {
// Whether a disc text names a disc of a set of that many: "Disk " and its
// number as the listing writes it (no leading zero), from 1.
bool namesDiscOfSet(QByteArrayView text, int discsInSet)
{
    static constexpr QByteArrayView kStem("Disk ");
    if (!text.startsWith(kStem) || text.size() == kStem.size() || text.size() > kStem.size() + 9
        || text.at(kStem.size()) == '0')
        return false;
    qint64 n = 0;
    for (const char c : text.sliced(kStem.size())) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    return n <= discsInSet;
}

// Texts judged once each: a list of a million records names some thousands
// of folders and a few extensions.
class Verdicts {
public:
    explicit Verdicts(bool (*check)(QStringView))
        : m_check(check)
    {
    }
    bool operator()(QByteArrayView text)
    {
        // A list of other texts on every line is judged line by line in
        // bounded room.
        if (m_pool.size() >= kMostKnown) {
            m_pool.clear();
            m_verdicts.clear();
        }
        const quint32 id = m_pool.intern(text);
        if (m_verdicts.size() <= id)
            m_verdicts.resize(size_t(id) + 1, kUnknown);
        unsigned char& v = m_verdicts[id];
        if (v == kUnknown)
            v = m_check(m_pool.text(id)) ? 1 : 0;
        return v == 1;
    }

private:
    static constexpr qsizetype kMostKnown = 1 << 16;
    static constexpr unsigned char kUnknown = 2;
    bool (*m_check)(QStringView);
    TextPool m_pool;
    std::vector<unsigned char> m_verdicts;
};
} // namespace

SetListSurvey surveySetList(const QString& path, ListStore::Layout layout, int disc, int discsInSet,
                            const std::function<bool()>& yield)
{
    SetListSurvey s;
    ListStore::LoadResult& result = s.read;
    ListLines lines(path, result, yield);
    if (!lines.opened())
        return s;
    const int expected = fieldCount(layout);
    const QByteArray discText = "Disk " + QByteArray::number(disc);
    Verdicts folder(isSoundFolder), extension(isSoundExtension);
    // The usual folder and extension are ASCII, judged on their bytes; a
    // folder mostly is the record before's.
    QByteArray lastFolder;
    bool lastFolderSound = false;
    auto soundFolder = [&](QByteArrayView b) {
        if (!lastFolder.isNull() && QByteArrayView(lastFolder) == b)
            return lastFolderSound;
        const std::optional<bool> ascii = listfile::asciiListableFolder(b);
        lastFolderSound = ascii ? *ascii : folder(b);
        lastFolder.resize(b.size());
        if (!b.isEmpty())
            std::memcpy(lastFolder.data(), b.data(), size_t(b.size()));
        return lastFolderSound;
    };
    QVarLengthArray<char16_t, 32> wide;
    auto soundExtension = [&extension, &wide](QByteArrayView b) {
        wide.clear();
        for (const char c : b) {
            if (static_cast<unsigned char>(c) >= 0x80)
                return extension(b);
            wide.append(char16_t(c));
        }
        return isSoundExtension(QStringView(wide.constData(), wide.size()));
    };
    QVector<QByteArrayView> fields;
    QByteArray scratch;
    QByteArrayView line;
    auto note = [&lines](qint64& count, QList<qint64>& numbers) {
        ++count;
        if (numbers.size() < ListStore::kDamagedNumbersKept)
            numbers << lines.recordNumber();
    };
    while (lines.next(line)) {
        // Judged as ListStore::load judges a record.
        if (lines.overlong()) {
            ++result.records;
            note(result.damaged, result.damagedNumbers);
            continue;
        }
        const bool sound = listfile::splitLine(line, fields, scratch);
        if (layout == ListStore::Layout::IncrementalCompleteList && !fields.isEmpty() && fields.first().isEmpty())
            break; // the incremental list ends at its first record without a name
        ++result.records;
        bool whole = sound && fields.size() == expected;
        if (whole) {
            const QByteArrayView name = fields.at(0);
            const std::optional<listfile::NameFault> asciiFault = listfile::asciiNameFault(name);
            whole = asciiFault ? *asciiFault == listfile::NameFault::None
                               : name.isValidUtf8() && isSoundFileName(listfile::decodeText(name));
            whole = whole && parseSize(fields.at(1)) >= 0
                    && soundFolder(fields.at(2)) && soundExtension(fields.at(3));
        }
        if (!whole) {
            note(result.damaged, result.damagedNumbers);
            continue;
        }
        const QByteArrayView text = fields.last();
        if (text == discText) {
            ++s.ofDisc;
        } else if (discsInSet > 0 && !namesDiscOfSet(text, discsInSet)) {
            if (s.otherDisc == 0)
                s.otherDiscText = listfile::decodeText(text.first(std::min<qsizetype>(text.size(), 80)));
            note(s.otherDisc, s.otherDiscNumbers);
        }
    }
    lines.finish();
    return s;
}

qint64 filesNamed(const ListStore& list)
{
    QSet<QString> seen;
    seen.reserve(list.count());
    qint64 files = 0;
    for (int i = 0; i < list.count(); ++i) {
        if (list.damaged(i)) {
            ++files;
            continue;
        }
        // The folder ends with its separator, so no two pairs give one key.
        QString key = list.folder(i);
        key += list.name(i);
        if (!seen.contains(key)) {
            seen.insert(std::move(key));
            ++files;
        }
    }
    return files;
}

} // namespace viewer
