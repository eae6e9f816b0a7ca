#pragma once

#include "base/PlaceRule.h"
#include "platform/Drives.h"
#include "platform/Job.h"
#include "platform/OwnPlace.h"
#include "platform/SafeFile.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringView>
#include <atomic>
#include <ctime>
#include <sys/types.h>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

// Bringing files back from a disc: where a list record's file lies on the
// disc, where it goes, the name it gets when its own is taken, and the job
// that copies (or deciphers) the files off the window thread.
//
// Every path built from a list stays inside its folder: a record whose
// folder, extension or name could lead anywhere else (a "..", an absolute
// part, a separator in a name) names no file and no target at all, and a
// file that lies outside the session folder once links are followed is not
// taken. A restored file appears under its name only when complete (a
// temporary name in the target folder, renamed when the last byte is on the
// disc); nothing existing is ever replaced.
//
// A target folder is reached once, a folder at a time from the root without
// following a link another could have put there (platform::openTargetFolder),
// and every file is made, named and removed through that descriptor: a
// target renamed and replaced meanwhile (by a link to elsewhere, by another
// folder) is named for it, and nothing is written through what took its
// place. A target on whose way another user's folder lies is refused (but
// to root, who is asked about a folder of any other user's than the file's
// own); one on whose way others may write without the sticky bit is asked
// about once a run. A restored file takes its name from what was
// written and the mode of its copy on the disc, less the creation mask.
namespace cipher {
class encypher;
}
namespace disctools {
class DiscFile;
class DiscFolder;
}
namespace viewer {
class ListStore;
}

namespace viewer::restore {

// The bytes the copy moves at a time.
inline constexpr qint64 kChunkBytes = 1024000;

// Where the file of a list record lies on the disc (placerule::layoutOf),
// in its parts: the folder of its extension, its folder without the drive
// ("Docs\Work\", empty for the drive's root) and its name, each a view of the
// texts it was made from. Two records name one place when the parts are the
// same, letter case and all (the disc is read where Report.DOC and
// report.doc are two files): C:\Docs\a.doc and D:\Docs\a.doc name one place,
// as the disc keeps no drive letter. Null when the record can name no place
// of its own: one without an extension (the writer files every file under
// its extension's folder), whose folder the disc cannot hold, or whose
// folder, extension or name could lead anywhere else.
struct Place {
    QStringView suffix;
    QStringView folder;
    QStringView name;
    bool isNull() const { return name.isEmpty(); }
    friend bool operator==(const Place& a, const Place& b)
    {
        return a.name == b.name && a.suffix == b.suffix && a.folder == b.folder;
    }
};
size_t qHash(const Place& place, size_t seed = 0);
Place placeOf(QStringView folder, QStringView suffix, QStringView name);
// The place of record `row` of a list (null for a damaged record).
Place placeOf(const ListStore& list, int row);
// Where the place lies below its session folder: "<extension>/<folder
// without its drive>/<name>" (".dec" added for an enciphered copy); empty
// for none.
QString relativePath(const Place& place, bool enciphered);

// The same from a record's texts. Empty when the record cannot name a place
// there.
QString discRelativePath(const QString& folder, const QString& suffix, const QString& name, bool enciphered);
// The same below a session folder (native, with or without its '/').
QString discPath(const QString& sessionPath, const QString& folder, const QString& suffix, const QString& name,
                 bool enciphered);

// A record of the list whose file is not at its place, and why.
struct Refused {
    quint32 record;
    placerule::Fate fate;   // NotCopied, PlaceTaken or Unknown
    placerule::Doubt doubt; // for Unknown: why the disc's lists cannot say
};

// The disc holds one file at a place, by the one rule of placerule. The
// disc's error list names every record whose file the writer did not put at
// its place (it could not copy it, or something was in the way, or the
// place was taken); a place more than one record names, or where the error
// list puts a file besides, is given to a record only when the disc's lists
// account for every one of them (placerule::readPlace). A record whose file
// is not at its place has no file of its own on the disc: the check counts
// it as a problem, the restore and "Open Files" refuse it.
//
// Of the records `asked` of a list, those whose file is not at their place,
// in increasing order of record. byName holds every record of the list
// ordered by name (compareListText), the records of one name in list order,
// as the disc's file list orders them: an asked record is held only against
// the records of its name (every record that can share its place has its
// name); where every record is asked, byName may be recordsGroupedByName's.
// `said` is what the disc's error list says. go() is asked now and then
// whether to go on (false: what was found so far).
std::vector<Refused> recordsNotAtTheirPlace(const ListStore& list, const std::vector<quint32>& byName,
                                            const placerule::ErrorListNames& said, const std::vector<quint32>& asked,
                                            const std::function<bool()>& go = {});
// The refusal of a record among those found (nullptr: its file is at its place).
const Refused* refusalOf(const std::vector<Refused>& refused, quint32 record);
// Every record of a list ordered by name, the records of one name in list
// order (compareListText).
std::vector<quint32> recordsByName(const ListStore& list);
// Every record of a list, the records of one name together in list order,
// the names in no order a user would read: as recordsNotAtTheirPlace takes
// them where every record is asked (a check of every record), at a fraction
// of the cost of an order by name.
std::vector<quint32> recordsGroupedByName(const ListStore& list);

// What is said of a record whose place an earlier record's file has.
QString placeTakenText(const QString& source);
// What is said of a record whose file the disc's error list names as not
// copied.
QString notCopiedText(const QString& source);
// Why the disc's lists cannot say whose file a place holds, in a few words
// ("no error list") and in a sentence ("more than one record names this
// place and the disc holds no error list").
struct DoubtText {
    QString brief;
    QString whole;
};
DoubtText doubtText(placerule::Doubt doubt);
// What is said of a record whose place's file the disc's lists cannot give
// to any record, and why.
QString ownerUnknownText(const QString& source, placerule::Doubt doubt);
// The same for one refused record.
QString refusedText(const QString& source, const Refused& r);

// What is said of a restored file whose target refused it the times of its
// file on the disc (`reason` the system's words).
QString timesRefusedText(const QString& name, const QString& reason);

// What is said of a file whose target folder is a symbolic link (nothing
// is restored through it), and of one whose target was moved or replaced
// since the restore opened it.
QString targetIsALinkText(const QString& folder);
QString targetMovedText(const QString& folder);
// What is said of a file whose target lies in another user's folder, and
// of one whose target lies below a folder another user may change (`why`,
// one of platform::TargetFolder::doubts: where others may write without the
// sticky bit, or, as root, a folder of another user's than the file's own)
// when the user would not restore there; the question asked first.
QString anotherUsersFolderText(const QString& folder);
QString openToOthersText(const QString& why);
QString openToOthersQuestion(const QString& why, const QString& target);

// The modification time a file deciphered from its enciphered copy on a
// disc takes. A disc burnt since the encryption pass gave each copy its
// file's times carries the file's own; an older one carries the moment the
// copy was enciphered, which lies on another day than the one the disc's
// list gives the file. The copy's time is taken when it can be on the
// listed day ("dd/MM/yyyy" or "d/M/yyyy", in any time zone); otherwise the
// listed day's start in this machine's zone; when the list gives no
// day, the copy's.
timespec decipheredFileTime(const timespec& copyTime, const QString& listedDate);

// Whether a native path is the folder itself or lies below it (compared
// after "." and ".." are taken out; no link is followed).
bool insideFolder(const QString& path, const QString& folder);

// The session folder with every link in it followed (empty when it is not there).
QString canonicalFolder(const QString& folder);
// What is said of such a file.
QString leadsOffDiscText(const QString& source);

// The native folder a record's original folder ("C:\Docs\") stands for on
// this machine; empty when its letter is not mapped or the folder is not a
// sound drive folder.
QString originalFolder(const platform::DriveMap& drives, const QString& folder);

// The name a file gets when its own is taken, k = 1, 2, ...: "report.doc"
// becomes "report(k).doc" (the name's own extension kept as it is written),
// and a name without the extension, "Makefile", becomes "Makefile(k)".
QString numberedName(const QString& name, const QString& suffix, int k);

// Whether anything, a dangling link included, has this name.
bool nameTaken(const QString& path);

// The first free name for a file in a folder: its own, else the first
// numbered one of 10000; `reserved` holds names being written meanwhile.
struct Destination {
    bool found = false;
    QString path;
    QString name;
    int number = 0; // 0: its own name
};
inline constexpr int kMaxNumberedNames = 10000;
Destination freeDestination(const QString& folder, const QString& name, const QString& suffix,
                            const QSet<QString>& reserved = {});

// The names a run gave, per folder and name: the next file of a name whose
// own is taken is given the first free number after the last one this run
// gave it, so a thousand files of one name cost a look or two each, not a
// look at every number below theirs. Each number is still looked at on the
// disc (a file already there under it is never replaced: the next free one
// is taken), and a name is remembered only once the run has used it.
class NameNumbers {
public:
    // As freeDestination, from the last number given to this name in this
    // folder (its own name first when none was). With `held`, the folder
    // as opened: its names are looked at through it.
    Destination next(const QString& folder, const QString& name, const QString& suffix,
                     const QSet<QString>& reserved = {}, const platform::OpenFolder* held = nullptr) const;
    // The destination was used: a file is written under it.
    void given(const QString& folder, const QString& name, const Destination& d);

private:
    static QString key(const QString& folder, const QString& name);
    QHash<QString, int> m_last; // folder '/' name -> the last number given (0: its own name)
};

// One file to bring back.
struct Item {
    QString source;       // its file on the disc; empty when the record names none
    QString targetFolder; // the native folder it goes to; empty when there is none
    // The folder it goes to, opened already (a folder of a private folder);
    // null: the job opens targetFolder.
    std::shared_ptr<const platform::OpenFolder> folder;
    QString listedDate; // the date its list record gives it
    QString name;         // the plain file's name
    QString suffix;       // its extension, as the list gives it
    qint64 listedSize = 0;
    bool enciphered = false;
    qint64 record = -1; // its record in the job's list (RestoreJob::setList); -1: none
};

// How one file ended.
enum class Outcome {
    Restored,       // under `name` (numbered when `number` > 0)
    Failed,         // `error` says why; nothing was left behind
    NoTargetFolder, // its target folder does not exist (none is made)
    NoFreeName,     // its own name and every numbered one are taken
    Unsafe,         // the record or the disc would lead outside the disc or the target
};
struct Result {
    Outcome outcome = Outcome::Failed;
    QString name;
    int number = 0;
    QString error;
    // A restored file whose target refused it the disc's times: why (it is
    // restored all the same).
    QString timesRefused;
    // A file that failed as its target could not be written: the system's
    // reason (errno); 0 for any other failure.
    int writeError = 0;
};

// What the job tells the window at once: the rows whose file is being
// copied or deciphered now, and the rows that ended, each in row order; a
// row may be in both (it began and ended since the last report). A row
// ends only once its file is complete under its name and on the disc.
struct Report {
    struct End {
        int row;
        Result result;
    };
    std::vector<int> started;
    std::vector<End> ended;
    // The last enciphered file begun (row -1: none since the last report):
    // the length of its cipher buffer.
    int decipherRow = -1;
    qint64 decipherLength = 0;
    // Whether the last row begun is a file of more than one chunk, whose
    // progress is told as it goes (a smaller one is copied in one go).
    bool lastStartedLong = false;
    bool isEmpty() const { return started.empty() && ended.empty() && decipherRow < 0; }
};

// Copies, or deciphers under the file key, each item in order. A plain
// file's size on the disc, and a deciphered file's length, must be the size
// its list record gives; an enciphered copy's length must be exactly the
// cipher buffer of that size. Each file gets the access and modification
// times its file on the disc has. Thousands of small files are flushed to
// disc in batches before their names appear, so their results come in
// bursts. A batch is flushed on a thread of the job's own while the next
// one is copied (one batch at a time), then named by the job (the names of
// one folder are looked up and given by one thread, which never waits for
// the other); its names stay reserved until then. What the window is told
// goes out in reports, at most one every few of the clock's milliseconds
// however many files they tell of, and at once when a long file begins.
class RestoreJob : public platform::Job {
    Q_OBJECT
public:
    // sessionFolder: the disc's session folder every source must lie in.
    RestoreJob(std::vector<Item> items, const QString& sessionFolder, const QByteArray& fileKey,
               QObject* parent = nullptr);
    ~RestoreJob() override;

    // The list the items' records belong to, with its records by name (as
    // recordsNotAtTheirPlace takes them): an item whose file is not at its
    // place on the disc (the session's error list says so, or an earlier
    // record's file has the place) fails, as the disc's file there is not
    // its own. Both are read on the job's thread and must stay as they are
    // until it has finished; the job reads the session's error list itself.
    void setList(const ListStore* list, const std::vector<quint32>* byName);

    // The offset the decipher of the current file has reached (its cipher
    // buffer's length once done): the window's timer reads it.
    qint64 cipherBytesDone() const { return m_cipherBytesDone.load(); }

signals:
    // Rows whose file began (its target folder exists and it has a name to
    // go to) and rows that ended, since the last report; every row ends in
    // one report or another, in row order.
    void reported(const viewer::restore::Report& report);

protected:
    bool run() override;

private:
    bool restoreAll();
    struct Pending;
    struct Batch;
    // `in` is the item's file of the disc, as opened (or refused).
    // The target folder of an item as opened for a file of that owner (as
    // the disc records it; null: r says why).
    std::shared_ptr<const platform::OpenFolder> targetOf(const Item& item, std::optional<unsigned> owner, Result& r);
    // Whether the user restores into `target` all the same, below the
    // folder `why` names (platform::TargetFolder::doubts: another user's
    // folder, or one others may write in): asked once a run for each.
    bool restoresInto(const QString& why, const QString& target);
    bool copyPlain(const Item& item, disctools::DiscFile& in, platform::PartialFile& out, QString& error);
    bool decipher(int row, const Item& item, disctools::DiscFile& in, platform::PartialFile& out, QString& error);
    void startRow(int row, bool longFile);
    void finishRow(int row, const Result& result);
    // Sends what the window has not been told (only when a report is due).
    void sendReport(bool onlyIfDue = false);
    // Hands the files written so far to the flusher (after the batch before
    // them is done).
    void flushPending();
    // Waits for the batch being flushed, names its files, frees their names
    // and sends its rows.
    void finishFlush();

    std::vector<Item> m_items;
    const ListStore* m_list = nullptr;
    const std::vector<quint32>* m_byName = nullptr;
    QString m_sessionFolder; // canonical
    QString m_sessionGiven;  // as given
    std::unique_ptr<disctools::DiscFolder> m_disc; // the session's files, on the job's thread
    QByteArray m_fileKey;
    std::atomic<qint64> m_cipherBytesDone{0};
    std::vector<Pending> m_pending;
    std::vector<std::pair<int, Result>> m_waiting; // results behind a pending row
    QSet<QString> m_reserved; // names of the pending and the flushing files
    // The target folders opened, by path: what each was when first opened
    // (a folder opened again must be that one), and the folder while
    // anything holds it.
    struct Target {
        std::weak_ptr<const platform::OpenFolder> open;
        dev_t device = 0;
        ino_t inode = 0;
        // The owners of the files its way was walked for (-1: not known).
        QSet<qint64> owners;
    };
    QHash<QString, Target> m_targets;
    QHash<QString, bool> m_doubtAnswers; // the user's answer for each folder asked about
    std::shared_ptr<const platform::OpenFolder> m_lastTarget;
    std::optional<unsigned> m_lastOwner; // whose file it was opened for
    // The descriptors the files waiting for their flush hold: theirs and
    // their folders'.
    size_t m_pendingDescriptors = 0;
    QSet<const platform::OpenFolder*> m_pendingFolders;
    // The targets found where they were since the last batch was handed over.
    QSet<const platform::OpenFolder*> m_targetsSeen;
    NameNumbers m_numbers;
    Report m_report; // not yet sent
    QElapsedTimer m_sinceReport;
    std::unique_ptr<Batch> m_flushing;
    std::thread m_flusher;
    qint64 m_pendingBytes = 0;
    std::unique_ptr<cipher::encypher> m_cipher;
    QString m_current; // the file being deciphered
    int m_writeError = 0; // the current file's target could not be written (errno)
};

// Tests look between the chunks of the disc jobs (on the job's thread):
// the file being read and the bytes done. Empty = none.
void setChunkHook(std::function<void(const QString& file, qint64 done)> hook);
void chunkDone(const QString& file, qint64 done);

} // namespace viewer::restore
