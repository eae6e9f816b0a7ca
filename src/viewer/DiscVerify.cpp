#include "viewer/DiscVerify.h"

#include "base/encypher.h"
#include "base/ListFile.h"
#include "platform/SafeFile.h"
#include "viewer/DiscRestore.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace viewer::verify {

namespace {

// Results go to the window at most this often.
constexpr qint64 kSendEveryMs = 40;

// The last name of the files that starts with one of the prefixes (lower case).
QString lastStartingWith(const QStringList& files, std::initializer_list<const char*> prefixes)
{
    QString found;
    for (const QString& name : files) {
        const QString lower = name.toLower();
        for (const char* p : prefixes) {
            if (lower.startsWith(QLatin1String(p)))
                found = name;
        }
    }
    return found;
}

QString joined(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Reads a list's records of at least `fields` fields; false when it cannot
// be opened or a record is cut short.
bool readRecords(const QString& path, int fields, const std::function<bool(const QStringList&)>& take)
{
    listfile::Reader r(path);
    if (!r.isOpen())
        return false;
    QStringList line;
    while (r.readLine(line)) {
        if (line.size() < fields)
            return false;
        if (!take(line))
            return true;
    }
    return true;
}

} // namespace

ErrorLogs readErrorLogs(const QString& sessionPath, const QStringList& files, const std::function<bool()>& yield)
{
    ErrorLogs logs;
    const QString oversized = lastStartingWith(files, {"elargelist", "inclargelist", "fulllargelist"});
    const QString errors = lastStartingWith(files, {"errorlist"});
    const QString failures = lastStartingWith(files, {"errorencrypt"});
    auto go = [&yield] { return !yield || yield(); };
    // The first row of each file name, for the merge of the encryption
    // failures (compared exactly, case and all).
    QHash<QString, size_t> firstRow;
    auto add = [&](LogRow row) {
        if (!firstRow.contains(row.name))
            firstRow.insert(row.name, logs.rows.size());
        logs.rows.push_back(std::move(row));
    };
    if (!oversized.isEmpty()) {
        logs.ok = readRecords(joined(sessionPath, oversized), 4, [&](const QStringList& f) {
            add({f.at(0), f.at(1), f.at(3)});
            return go();
        });
    }
    if (logs.ok && !errors.isEmpty()) {
        logs.ok = readRecords(joined(sessionPath, errors), 3, [&](const QStringList& f) {
            add({f.at(0), f.at(1), f.at(2)});
            return go();
        });
    }
    if (logs.ok && !failures.isEmpty()) {
        logs.ok = readRecords(joined(sessionPath, failures), 6, [&](const QStringList& f) {
            const auto it = firstRow.constFind(f.at(0));
            if (it != firstRow.constEnd())
                logs.rows[it.value()].error = QStringLiteral("Failed Encrypt/Missing");
            else
                add({f.at(5), f.at(0), f.at(2)});
            return go();
        });
    }
    return logs;
}

ErrorListRecords readErrorList(const QString& sessionPath, const QStringList& files)
{
    ErrorListRecords out;
    QString list;
    for (const QString& name : files) {
        if (name.toLower().startsWith(QLatin1String("errorlist"))) {
            list = name;
            break;
        }
    }
    if (list.isEmpty())
        return out;
    out.ok = readRecords(joined(sessionPath, list), 3, [&out](const QStringList& f) {
        out.rows.push_back({f.at(0), f.at(1), f.at(2)});
        return true;
    });
    return out;
}

QString problemText(Problem p)
{
    switch (p) {
    case Problem::Missing:
        return QStringLiteral("File Missing");
    case Problem::SizeIncorrect:
        return QStringLiteral("Size Incorrect");
    case Problem::Unreadable:
        return QStringLiteral("File Unreadable");
    case Problem::LeadsOffDisc:
        return QStringLiteral("Leads outside the disc");
    case Problem::Unusable:
        return QStringLiteral("Record Unusable");
    case Problem::None:
        break;
    }
    return QString();
}

namespace {
// A file as the lists name it, letter case and all: the disc is read where
// Report.DOC and report.doc are two files.
QString fileKey(const QString& folder, QStringView name)
{
    // The folder ends with its separator (or is empty), so no two pairs of
    // sound texts give one key; the NUL keeps even unsound ones apart.
    return folder + QChar(u'\0') + name.toString();
}
} // namespace

qint64 accountedFor(const ListStore& list, const std::vector<Check>& problems, const ErrorListRecords& records)
{
    QSet<QString> named;
    named.reserve(qsizetype(records.rows.size()));
    for (const ErrorListRecord& r : records.rows) {
        if (!r.name.isEmpty())
            named.insert(fileKey(r.folder, r.name));
    }
    qint64 accounted = 0;
    for (const Check& c : problems) {
        // A record that names no file names nothing the logs could name.
        if (c.problem == Problem::None || c.problem == Problem::Unusable || c.row < 0 || c.row >= list.count()
            || list.damaged(c.row))
            continue;
        if (named.contains(fileKey(list.folder(c.row), list.name(c.row))))
            ++accounted;
    }
    return accounted;
}

QString verdict(qint64 problems, qint64 accounted)
{
    if (problems == 0)
        return QStringLiteral("File Check Completed, every file on the Disk verified");
    if (accounted == problems)
        return QStringLiteral("File Check Completed");
    return QStringLiteral("File Check Completed, Disk logs are incorrect");
}

// ---------------------------------------------------------------- the job

VerifyJob::VerifyJob(const QString& sessionPath, const QString& listPath, bool enciphered, QObject* parent)
    : platform::Job(parent)
    , m_sessionPath(sessionPath)
    , m_sessionFolder(restore::canonicalFolder(sessionPath))
    , m_listPath(listPath)
    , m_enciphered(enciphered)
{
}

VerifyJob::~VerifyJob()
{
    requestStop();
    wait();
}

void VerifyJob::send(bool now)
{
    if (m_batch.empty() || (!now && m_sinceSent.elapsed() < kSendEveryMs))
        return;
    m_sinceSent.restart();
    post([this, batch = std::move(m_batch)] { emit checked(batch); });
    m_batch.clear();
}

Problem VerifyJob::checkFile(const QString& path, qint64 expectedSize)
{
    const platform::OpenFd file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    const int fd = file.fd;
    if (fd < 0)
        return Problem::Missing;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return Problem::Missing;
    if (qint64(st.st_size) != expectedSize)
        return Problem::SizeIncorrect;
    // Every byte is read: a damaged disc shows itself only when read.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    qint64 done = 0;
    while (done < expectedSize) {
        if (stopRequested())
            return Problem::None;
        const ssize_t n = ::read(fd, m_buffer.data(), m_buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Problem::Unreadable;
        done += n;
        restore::chunkDone(path, done);
    }
    return Problem::None;
}

bool VerifyJob::run()
{
    // Stage 1: the backup list.
    auto store = std::make_shared<ListStore>();
    const ListStore::LoadResult loaded =
        store->load(m_listPath, ListStore::Layout::DiscList, [this] { return !stopRequested(); });
    if (!loaded.opened || loaded.readFailed) {
        m_failure = Failure::ListFailed;
        return fail(loaded.error);
    }
    const bool stopped = loaded.stopped || stopRequested();
    post([this, store, stopped] { emit listLoaded(store, !stopped); });
    if (stopped) {
        m_failure = Failure::Stopped;
        return fail(QStringLiteral("stopped"));
    }

    // Stage 2: every file the list names. The store is only read from here
    // on, by this thread and the window alike.
    m_buffer.resize(1 << 20);
    m_sinceSent.start();
    const QString session = m_sessionPath.endsWith(QLatin1Char('/')) ? m_sessionPath : m_sessionPath + QLatin1Char('/');
    for (int i = 0; i < store->count(); ++i) {
        const QString rel = store->damaged(i) ? QString()
                                              : restore::discRelativePath(store->folder(i), store->extension(i),
                                                                          store->nameText(i), m_enciphered);
        if (rel.isEmpty()) {
            // A record that names no file is one problem; the others are
            // still checked.
            m_batch.push_back({qint32(i), Problem::Unusable});
            send(false);
            continue;
        }
        const qint64 size = m_enciphered ? cipher::encypher::bufferLength(store->size(i)) : store->size(i);
        // What the restore would refuse is no sound file of the disc.
        const Problem p = restore::leadsOffDisc(session + rel, m_sessionFolder) ? Problem::LeadsOffDisc
                                                                              : checkFile(session + rel, size);
        if (stopRequested()) {
            send(true);
            m_failure = Failure::Stopped;
            return fail(QStringLiteral("stopped"));
        }
        m_batch.push_back({qint32(i), p});
        send(false);
    }
    send(true);
    return true;
}

} // namespace viewer::verify
