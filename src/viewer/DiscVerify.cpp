#include "viewer/DiscVerify.h"

#include "base/encypher.h"
#include "base/ListFile.h"
#include "platform/SafeFile.h"
#include "viewer/DiscInfo.h"
#include "viewer/DiscRestore.h"

#include <QFile>
#include <QFileInfo>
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

placerule::ErrorListNames errorListNames(const QString& sessionPath)
{
    placerule::ErrorListNames names;
    for (const ErrorListRecord& r : readErrorList(sessionPath, files(sessionPath)).rows)
        names.add(r.message, r.name, r.folder);
    return names;
}

QString ListShortfall::text() const
{
    if (!setList.isEmpty() && expected > records)
        return QStringLiteral("%1 names %2 of the %3 %4 %5 gives Disk %6")
            .arg(list)
            .arg(records)
            .arg(expected)
            .arg(expected == 1 ? QStringLiteral("file") : QStringLiteral("files"), setList)
            .arg(disc);
    return list + QStringLiteral(" names no file");
}

std::optional<ListShortfall> listShortfall(const QString& sessionPath, const QStringList& files,
                                           const QString& listName, qint64 records, int disc,
                                           const std::function<bool()>& yield)
{
    static const struct {
        const char* list;
        const char* setList;
        ListStore::Layout layout;
    } pairs[] = {
        {"fullbackuplist", "fulllist", ListStore::Layout::CompleteList},
        {"incbackuplist", "incfulllist", ListStore::Layout::IncrementalCompleteList},
        {"ebackuplist", "efulllist", ListStore::Layout::CompleteList},
    };
    ListShortfall s;
    s.list = listName;
    s.records = records;
    s.disc = disc;
    const QString lower = listName.toLower();
    for (const auto& p : pairs) {
        if (!lower.startsWith(QLatin1String(p.list)) || disc < 1)
            continue;
        for (const QString& name : files) {
            if (!name.toLower().startsWith(QLatin1String(p.setList)))
                continue;
            const ListStore::LoadResult counted = countDiscRecords(
                joined(sessionPath, name), p.layout, QStringLiteral("Disk %1").arg(disc).toUtf8(), yield);
            if (counted.stopped)
                return std::nullopt;
            if (counted.opened) {
                s.setList = name;
                s.expected = counted.records;
            }
            break;
        }
        break;
    }
    if (records > 0 && records >= s.expected)
        return std::nullopt;
    return s;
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
    case Problem::ListedTwice:
        return QStringLiteral("File Listed Twice");
    case Problem::ListIncomplete:
        return QStringLiteral("List Incomplete");
    case Problem::None:
        break;
    }
    return QString();
}

QString problemText(Problem p, const ListStore& list, int row)
{
    if (p != Problem::ListedTwice || row < 0 || row >= list.count() || list.damaged(row))
        return problemText(p);
    return problemText(p) + QStringLiteral(" (") + listfile::shownName(list.folder(row)) + QLatin1Char(')');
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
    // A list that lost records is held against the set's list of the
    // session: what it lost is no file the check can see.
    std::optional<ListShortfall> shortfall;
    if (!loaded.stopped && !stopRequested())
        shortfall = listShortfall(m_sessionPath, files(m_sessionPath), QFileInfo(m_listPath).fileName(), store->count(),
                                  m_disc, [this] { return !stopRequested(); });
    const bool stopped = loaded.stopped || stopRequested();
    post([this, store, stopped] { emit listLoaded(store, !stopped); });
    if (stopped) {
        m_failure = Failure::Stopped;
        return fail(QStringLiteral("stopped"));
    }
    if (shortfall)
        post([this, s = *shortfall] { emit listShort(s); });

    // Stage 2: every file the list names. The store is only read from here
    // on, by this thread and the window alike.
    m_buffer.resize(1 << 20);
    m_sinceSent.start();
    const QString session = m_sessionPath.endsWith(QLatin1Char('/')) ? m_sessionPath : m_sessionPath + QLatin1Char('/');
    // Whose file lies at each place: the session's error list names the
    // records whose file the writer did not put at their place.
    const placerule::ErrorListNames said = errorListNames(m_sessionPath);
    restore::PlaceOwners owners(*store, said, store->count());
    if (!said.isEmpty()) {
        for (int i = 0; i < store->count(); ++i)
            owners.count(i);
    }
    for (int i = 0; i < store->count(); ++i) {
        const restore::Place place = restore::placeOf(*store, i);
        if (place.isNull()) {
            // A record that names no file is one problem; the others are
            // still checked.
            m_batch.push_back({qint32(i), Problem::Unusable});
            send(false);
            continue;
        }
        // The disc's file at the place of a record whose file is not there
        // is checked only for the record whose file it is.
        const placerule::Fate fate = owners.next(i, place);
        if (fate != placerule::Fate::Owner) {
            m_batch.push_back({qint32(i), fate == placerule::Fate::PlaceTaken ? Problem::ListedTwice : Problem::Missing});
            send(false);
            continue;
        }
        const QString rel = restore::relativePath(place, m_enciphered);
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
