#pragma once

#include "base/PlaceRule.h"
#include "platform/Job.h"
#include "viewer/DiscLists.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// How far a disc session is intact: what its own logs say went wrong when
// the set was made, and a check of every file its backup list names.
namespace cipher {
class encypher;
}
namespace disctools {
class DiscFolder;
}

namespace viewer::verify {

// ---------------------------------------------------------------- the logs

// A row of the error-log view: the error, the file's name, its folder.
struct LogRow {
    QString error;
    QString name;
    QString folder;
};

struct ErrorLogs {
    bool ok = true; // false: a list could not be read, or a record was cut short
    std::vector<LogRow> rows;
};

// Reads the session's oversized-file list, error list and encryption-failure
// list (the last of each kind among `files`, the names of the session
// folder's files) into rows: the oversized files and the error list's
// records as they are, then each encryption failure merged into the first
// row of the same file name ("Failed Encrypt/Missing") or added. yield runs
// between records; false from it stops the reading (ok stays true).
ErrorLogs readErrorLogs(const QString& sessionPath, const QStringList& files, const std::function<bool()>& yield = {});

// The records of the session's error list (the first among `files`): the
// message and the file it names. ok false when it cannot be read.
struct ErrorListRecord {
    QString message;
    QString name;
    QString folder; // may be empty
    QString file() const { return folder + name; }
};
struct ErrorListRecords {
    bool present = false; // the session holds an error list
    bool ok = true;
    std::vector<ErrorListRecord> rows;
};
ErrorListRecords readErrorList(const QString& sessionPath, const QStringList& files);
// What the session's error list says of the records of its lists (placerule):
// which records' files the writer did not put at their places, and whether
// the list is there and whole (one that is empty, cut or cannot be read
// whole is damaged: what could be read of it is kept). Where it says of a
// file that its folder could not be made, the session's copy list is read
// as well (an older version also put such a file into a folder above).
placerule::ErrorListNames errorListNames(const QString& sessionPath);

// ---------------------------------------------------------------- the disc's list and the set's

enum class Problem : quint8;

// A fault of a session's lists as the disc check names it: its problem
// ("List Incomplete") and what it is ("Fullbackuplist1.csv names no file").
struct ListFault {
    Problem problem;
    QString text;
    bool ofSetList = false; // a fault of the set's list itself
};

// What a session's lists lack, held against each other. The listing writes
// a disc's list and the set's lines for that disc from the same files, and
// the writer changes neither whatever it fails to put on the disc (its error
// list names those), so the two name one number of files:
// - a disc's list that names fewer files than the list of the whole set in
//   the same session gives this disc ("Disk 1"), or none at all, is
//   damaged: the files it lost are on the disc, unseen;
// - a session that holds no list of the whole set of its kind cannot tell
//   what its disc list should name: that is a shortfall too;
// - the set's list is read as the disc's own lists are: one that gives this
//   disc fewer files than the disc's list names (or none), holds damaged
//   records, or gives a disc the set has not ("Disk 2" on a disc "1 of 1")
//   is damaged, and "Search Complete List" shows it as it is.
struct ListShortfall {
    QString list;        // the disc's list, "Fullbackuplist1.csv"
    qint64 records = 0;  // the records it holds
    qint64 named = 0;    // the files they name (filesNamed: a record listed twice names one)
    QString setList;     // the set's list, "Fulllist.csv"; empty when the session has none
    qint64 expected = 0; // the records the set's list gives this disc
    int disc = 0;
    int discsInSet = 0;  // as DISK.NFO gives it (0: unknown)
    // The session holds no set's list; setList is the name its kind gives it.
    bool setListMissing = false;
    // The disc's list names fewer files than the set's list gives its disc,
    // or none.
    bool discListShort = false;
    // The set's list as read for this disc (when the session holds one).
    SetListSurvey set;

    // What the disc's list lacks: "Fullbackuplist1.csv names 40 of the 66
    // files Fulllist.csv gives Disk 1", "Fullbackuplist1.csv names no file",
    // or "This session holds no Fulllist.csv to hold Fullbackuplist1.csv
    // against"; empty when only the set's list is at fault.
    QString text() const;
    // The problem it is in the disc check: List Incomplete or List Missing.
    Problem problem() const;
    // The set's list's own faults: "Fulllist.csv names no file of Disk 1",
    // "Fulllist.csv gives Disk 1 only 5 of the 11 files Fullbackuplist1.csv
    // names" (List Incomplete: fewer records than the files the disc's list
    // names; a disc list that names a file twice is not held against it), "Fulllist.csv holds 1 damaged record of 11:
    // record 4", "Fulllist.csv gives 11 records to "Disk 2", and this Disk
    // is 1 of 1: records 1, 2, 3, 4, 5 and 6 more" (List Damaged).
    std::vector<ListFault> setListFaults() const;
    // Every fault: the disc list's first, then the set's list's.
    std::vector<ListFault> faults() const;
};

// Holds a disc list (its file name, `records` records read from it) against
// the set's list of the session that goes with it (the kind table's set's
// list of the kind whose disc lists are named so: the first among `files`,
// the names of the session folder's files), reading the set's list for disc
// `disc` of `discsInSet` (0: not known); `named` is the files the records
// name. The shortfall, or nullopt when both lists are whole (or the reading
// was stopped: yield returned false).
std::optional<ListShortfall> listShortfall(const QString& sessionPath, const QStringList& files,
                                           const QString& listName, qint64 records, qint64 named, int disc,
                                           int discsInSet, const std::function<bool()>& yield = {});

// What a disc list's damaged records are, from its load: "Fullbackuplist1.csv
// holds 3 damaged records of 66: records 4, 31 and 61" (the first few
// numbers, and how many more).
QString damagedRecordsText(const QString& listName, const ListStore::LoadResult& loaded);

// ---------------------------------------------------------------- the check

enum class Problem : quint8 {
    None,
    Missing,       // not there, or cannot be opened
    SizeIncorrect, // another size than the list gives (or its enciphered form)
    Unreadable,    // a read failed or ended before the file's end
    LeadsOffDisc,  // a link on the disc that points off it (the restore refuses it)
    Unusable,      // a record of the list that names no file (damaged, or no place on the disc)
    ListedTwice,    // an earlier record's file has its place: the disc holds one file for both
    OwnerUnknown,   // the disc's lists cannot say whose file lies at its place
    ListIncomplete, // the backup list itself names fewer files than it must (a row of no file's)
    ListMissing,    // the session holds no list of the whole set to hold the backup list against
    ListDamaged,    // the set's list holds damaged records, or gives a disc the set has not
    NotListed,      // a file of the disc's backup folders that no record names (a row of no record's)
    DecryptFailed,  // an enciphered copy whose frame (size descriptor, padding) the key does not give
};
// "File Missing", "Size Incorrect", "File Unreadable", "Leads outside the disc",
// "Record Unusable", "File Listed Twice", "Owner Unknown", "List Incomplete",
// "List Missing", "List Damaged", "File Not Listed", "Failed to Decrypt".
QString problemText(Problem p);
// The text of a problem of a record: problemText, and for a record refused
// for its place, which record ("File Listed Twice (D:\Docs\)", its folder
// with its drive): the disc keeps no drive letter, so the disc's name of the
// file says not which of the records it is.
QString problemText(Problem p, const ListStore& list, int row);

// A checked row of the backup list.
struct Check {
    qint32 row;
    Problem problem;
    placerule::Doubt doubt = placerule::Doubt::None; // OwnerUnknown: why
};
// The text of a checked row's problem: problemText, and for an owner
// unknown, why ("Owner Unknown (no error list)").
QString problemText(const Check& c, const ListStore& list);

// How many of the problems the error list accounts for: a problem counts
// only when a record of the list names its file exactly, folder and name as
// the disc names them (names that differ in letter case are other files).
// `list` is the backup list the problems' rows index.
qint64 accountedFor(const ListStore& list, const std::vector<Check>& problems, const ErrorListRecords& records);

// The status text that ends a check: the disc is clean when nothing was
// found; else whether the error list accounts for every problem.
QString verdict(qint64 problems, qint64 accounted);

// The check off the window thread: it reads the session's error logs (the
// error-log load), then stage 1 reads the backup list, stage 2
// opens and reads every file it names (a file the restore would refuse as
// leading off the disc is a problem, and is not opened; a record that names
// no file is a problem, and the check goes on). The list read is handed to
// the window (listLoaded), then the results follow in batches, in row order.
// A record whose file is not at its place on the disc (placerule: the
// session's error list names it as not copied, an earlier record's file has
// the place, as for the same folder and name of another drive, or the
// session's lists cannot say whose file the place holds) is a problem, "File
// Missing", "File Listed Twice" or "Owner Unknown", and the disc's file at
// its place is not read for it.
//
// Then the files the session's backup folders hold (every folder of the
// session but its older session and the disc tools' own) are counted
// against the records whose file is there: a file that no record of the
// session's lists names is a problem. A file the disc list lost but the
// set's list gives this disc is the disc list's problem (incomplete, or a
// damaged record), not the file's; a file the writer put in an extension's
// Errors folder is named by the disc's error list.
class VerifyJob : public platform::Job {
    Q_OBJECT
public:
    enum class Failure {
        None,
        ListFailed,  // the backup list cannot be opened or read
        Stopped,
    };
    VerifyJob(const QString& sessionPath, const QString& listPath, bool enciphered, QObject* parent = nullptr);
    ~VerifyJob() override;

    // Why it failed; valid once finished() came.
    Failure failure() const { return m_failure; }
    // Holds the backup list against the set's list of the session for this
    // disc of its set before its files are checked (listShort says what
    // they lack).
    void setDiscNumber(int disc, int discsInSet)
    {
        m_disc = disc;
        m_discsInSet = discsInSet;
    }
    // The key of the session's enciphered copies: each copy's first and last
    // blocks are deciphered, and one the format did not write is named.
    void setFileKey(const QByteArray& fileKey) { m_fileKey = fileKey; }

signals:
    // The session's error logs, read first (the error-log load).
    void errorLogsRead(const viewer::verify::ErrorLogs& logs);
    // The backup list as read (in a stop during stage 1: what was read,
    // and complete false; else the check of the files starts now).
    void listLoaded(std::shared_ptr<const viewer::ListStore> store, bool complete);
    // Rows checked since the last batch.
    void checked(const std::vector<viewer::verify::Check>& batch);
    // The backup list names fewer files than it must, or the set's list is
    // at fault (after listLoaded).
    void listShort(const viewer::verify::ListShortfall& shortfall);
    // Files of the disc that no record names, as the check shows them
    // ("\doc\Docs\a.doc"), after the last batch.
    void notListed(const QStringList& files);
    // Stage 3, when the check found a problem: the session's error list is
    // read now, and as read.
    void readingErrorList();
    void errorListRead(const viewer::verify::ErrorListRecords& records);

protected:
    bool run() override;

private:
    Problem checkFile(const QString& path, qint64 expectedSize);
    void send(bool now);
    // The files of the backup folders no record names, given how many
    // records' files are there; false when stopped.
    bool findNotListed(const ListStore& list, qint64 filesThere, QStringList& notListed);

    QString m_sessionPath;
    QString m_listPath;
    bool m_enciphered;
    int m_disc = 0;
    int m_discsInSet = 0;
    QByteArray m_fileKey;
    std::unique_ptr<cipher::encypher> m_cipher;
    std::unique_ptr<disctools::DiscFolder> m_discFolder; // the session's, for stage 2
    Failure m_failure = Failure::None;
    std::vector<Check> m_batch;
    QElapsedTimer m_sinceSent;
    std::vector<char> m_buffer;
    int m_null = -1; // the null device, where the bytes read go; -1: read into m_buffer
};

} // namespace viewer::verify
