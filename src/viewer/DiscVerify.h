#pragma once

#include "platform/Job.h"
#include "viewer/DiscLists.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

// How far a disc session is intact: what its own logs say went wrong when
// the set was made, and a check of every file its backup list names.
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
    bool ok = true;
    std::vector<ErrorListRecord> rows;
};
ErrorListRecords readErrorList(const QString& sessionPath, const QStringList& files);

// ---------------------------------------------------------------- the check

enum class Problem : quint8 {
    None,
    Missing,       // not there, or cannot be opened
    SizeIncorrect, // another size than the list gives (or its enciphered form)
    Unreadable,    // a read failed or ended before the file's end
    LeadsOffDisc,  // a link on the disc that points off it (the restore refuses it)
    Unusable,      // a record of the list that names no file (damaged, or no place on the disc)
    ListedTwice,   // names the file of the disc an earlier record names: the disc holds one for both
};
// "File Missing", "Size Incorrect", "File Unreadable", "Leads outside the disc",
// "Record Unusable", "File Listed Twice".
QString problemText(Problem p);

// A checked row of the backup list.
struct Check {
    qint32 row;
    Problem problem;
};

// How many of the problems the error list accounts for: a problem counts
// only when a record of the list names its file exactly, folder and name as
// the disc names them (names that differ in letter case are other files).
// `list` is the backup list the problems' rows index.
qint64 accountedFor(const ListStore& list, const std::vector<Check>& problems, const ErrorListRecords& records);

// The status text that ends a check: the disc is clean when nothing was
// found; else whether the error list accounts for every problem.
QString verdict(qint64 problems, qint64 accounted);

// The check off the window thread: stage 1 reads the backup list, stage 2
// opens and reads every file it names (a file the restore would refuse as
// leading off the disc is a problem, and is not opened; a record that names
// no file is a problem, and the check goes on). The list read is handed to
// the window (listLoaded), then the results follow in batches, in row order.
// A record that names the file of the disc an earlier record names (the same
// folder and name, or the same folder of another drive) is a problem, and
// that file is not read again.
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

signals:
    // The backup list as read (in a stop during stage 1: what was read,
    // and complete false; else the check of the files starts now).
    void listLoaded(std::shared_ptr<const viewer::ListStore> store, bool complete);
    // Rows checked since the last batch.
    void checked(const std::vector<viewer::verify::Check>& batch);

protected:
    bool run() override;

private:
    Problem checkFile(const QString& path, qint64 expectedSize);
    void send(bool now);

    QString m_sessionPath;
    QString m_sessionFolder; // with every link in it followed
    QString m_listPath;
    bool m_enciphered;
    Failure m_failure = Failure::None;
    std::vector<Check> m_batch;
    QElapsedTimer m_sinceSent;
    std::vector<char> m_buffer;
};

} // namespace viewer::verify
