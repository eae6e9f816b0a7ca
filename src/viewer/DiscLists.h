#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <functional>
#include <vector>

// The lists CvViewer reads from a disc, held compactly enough for a complete
// list of a million files: the names in one text arena, folders, extensions,
// disc texts and dates each stored once, sizes as numbers.
//
// A record is read from one line of the list. A line whose fields are not
// all there (or more than there should be), that holds a stray double quote,
// or whose name, folder, size or extension could not be what Corvane wrote
// (a name the name rule of the lists refuses, such as one with a separator;
// a folder that is not a drive-form folder or holds "." or ".."; a size that
// is not a number; an extension a disc folder cannot have) is kept as a
// damaged record: shown for what it is, never taken as a file, a folder or
// a path.
namespace viewer {

// Texts stored once each; ids count from 0.
class TextPool {
public:
    TextPool();
    quint32 intern(QByteArrayView utf8) { return intern(utf8, hashOf(utf8)); }
    quint32 intern(const QString& text);
    const QString& text(quint32 id) const { return m_texts.at(id); }
    qsizetype size() const { return m_texts.size(); }
    void clear();
    qint64 memoryBytes() const;

    // The same looked up in steps, for a reader with other work between
    // them: a text's hash, whose slot is then fetched; the text the slot
    // holds, fetched in its turn; then intern(). A pool of many texts has
    // them all over its memory, and each step otherwise waits for it.
    quint32 hashOf(QByteArrayView utf8) const;
    void fetchSlot(quint32 hash) const { __builtin_prefetch(&m_slots[hash & (m_slots.size() - 1)]); }
    void fetchText(quint32 hash) const
    {
        const Slot& s = m_slots[hash & (m_slots.size() - 1)];
        if (s.id)
            __builtin_prefetch(m_bytes.constData() + s.at);
    }
    quint32 intern(QByteArrayView utf8, quint32 hash);

private:
    // An open-addressing table of the texts by their bytes' hash. A slot
    // keeps the hash and where the bytes lie beside the id, so a probe past
    // another text looks at no bytes, and a text found is compared where it
    // lies. In m_bytes each text's bytes follow their length.
    struct Slot {
        quint32 hash = 0;
        quint32 id = 0;   // id + 1; 0: empty
        qsizetype at = 0; // where its length lies in m_bytes
    };
    void grow();

    std::vector<Slot> m_slots;
    qsizetype m_used = 0;
    QByteArray m_bytes;
    QVector<QString> m_texts;
    size_t m_seed = 0;
};

class ListStore {
public:
    // The record layouts: a per-disc list (name, size, folder, extension,
    // date), the complete list of a full or encrypted set (the same and the
    // disc text), and the complete list of an incremental set (name, size,
    // folder, extension, last-write date, creation date, disc text).
    enum class Layout { DiscList, CompleteList, IncrementalCompleteList };

    struct LoadResult {
        bool opened = false;
        bool readFailed = false; // the file failed while it was read
        bool stopped = false;    // the program ended meanwhile
        qint64 records = 0;
        qint64 damaged = 0;
        // The numbers of the first damaged records (lines of the list, blank
        // ones not counted), at most kDamagedNumbersKept of them.
        QList<qint64> damagedNumbers;
        QString error;
    };
    static constexpr int kDamagedNumbersKept = 5;

    // Reads a list to its end (an incremental complete list to its first
    // record without a name), adding every record. yield is called about
    // every 30 ms of work; it returns false to stop the reading.
    LoadResult load(const QString& path, Layout layout, const std::function<bool()>& yield = {});
    void clear();

    int count() const { return int(m_records.size()); }
    QStringView name(int i) const;
    QString nameText(int i) const { return name(i).toString(); }
    const QString& folder(int i) const { return m_pool.text(m_records[i].folder); }
    const QString& extension(int i) const { return m_pool.text(m_records[i].extension); }
    const QString& discText(int i) const { return m_pool.text(m_records[i].disc); }
    const QString& date(int i) const { return m_pool.text(m_records[i].date); }
    // The size in bytes; -1 for a damaged record.
    qint64 size(int i) const { return m_records[i].size; }
    // The size as the list holds it, and zero-padded to eleven characters
    // (a size of twelve digits and more keeps all its digits).
    QString sizeText(int i) const;
    QString paddedSize(int i) const;
    bool damaged(int i) const { return m_records[i].size < 0; }

    // Bytes the store holds (for the memory budget).
    qint64 memoryBytes() const;

private:
    struct Record {
        quint32 nameStart = 0;
        quint32 nameLength = 0;
        quint32 folder = 0;
        quint32 extension = 0;
        quint32 disc = 0;
        quint32 date = 0;
        qint64 size = -1; // -1: a damaged record
    };
    void addDamaged(qint64 number, const QByteArray& raw, const char* why);
    // Whether a pooled text passes a check (folder or extension), each
    // text checked once for each kind of use.
    static constexpr unsigned char kSoundFolder = 1;
    static constexpr unsigned char kSoundExtension = 4;
    bool checked(quint32 id, unsigned char kind, bool (*check)(QStringView));

    std::vector<Record> m_records;
    QString m_names;
    TextPool m_pool;
    std::vector<unsigned char> m_checks; // per pooled text: bit k = passed, bit k << 1 = checked
};

// What a complete list (Layout CompleteList or IncrementalCompleteList)
// says of one disc of its set, read as ListStore::load reads a list: every
// record is judged as load judges it (a line cut short, a stray quote, a
// name, folder, size or extension Corvane could not have written is
// damaged), and an incremental list ends at its first record without a
// name. Of the sound records, those whose disc text is the disc's ("Disk 3")
// are counted, and so are those that give a disc the set has not ("Disk 2"
// in a set of 1 Disk, or no "Disk" and number at all): the listing writes a
// line for every file of a disc of the set, numbered from 1. Nothing is
// kept.
struct SetListSurvey {
    // opened, readFailed, stopped and error as for load; records: every
    // record read; damaged: those damaged, the first of them by number.
    ListStore::LoadResult read;
    qint64 ofDisc = 0;
    // Sound records that give a disc the set has not (discsInSet > 0 only),
    // the first of them by number, and the disc text of the first.
    qint64 otherDisc = 0;
    QList<qint64> otherDiscNumbers;
    QString otherDiscText;
};
SetListSurvey surveySetList(const QString& path, ListStore::Layout layout, int disc, int discsInSet,
                            const std::function<bool()>& yield = {});

// The files a list's records name: a record of the folder and name of one
// before it (letter case and all) names no other file; each damaged record
// counts as one.
qint64 filesNamed(const ListStore& list);

// The checks a record's texts must pass (see above); names and folders
// by the one name rule of the lists (listfile::isListableName).
bool isSoundFileName(QStringView name);
bool isSoundFolder(QStringView folder);   // "C:\", "C:\Docs\Work\"
bool isSoundExtension(QStringView ext);   // empty, or letters, digits and ._+~- without ".."

} // namespace viewer
