#include "viewer/DiscVerify.h"

#include "base/BackupKind.h"
#include "base/encypher.h"
#include "base/ListFile.h"
#include "base/PlaceMap.h"
#include "disctools/DiscFile.h"
#include "platform/SafeFile.h"
#include "viewer/DiscInfo.h"
#include "viewer/DiscRestore.h"
#include "viewer/ViewerModels.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <fts.h>
#include <fcntl.h>
#include <sys/sendfile.h>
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

// Reads a list's records of at least `fields` fields, each line read as
// every list's is (no longer than a list's longest); false when it cannot be
// opened or read, or a record is cut short or longer than any.
bool readRecords(const QString& path, int fields, const std::function<bool(const QStringList&)>& take)
{
    bool whole = true;
    QStringList line;
    const listfile::LinesRead read = disctools::readDiscLines(path, [&](const listfile::Line& l) {
        if (l.overlong || l.fields.size() < fields) {
            whole = false;
            return false;
        }
        line.clear();
        for (const QByteArrayView f : l.fields)
            line << listfile::decodeText(f);
        return take(line);
    });
    return read.opened && !read.readFailed && whole;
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
    out.present = true;
    out.ok = readRecords(joined(sessionPath, list), 3, [&out](const QStringList& f) {
        out.rows.push_back({f.at(0), f.at(1), f.at(2)});
        return true;
    });
    return out;
}

placerule::ErrorListNames errorListNames(const QString& sessionPath)
{
    placerule::ErrorListNames names;
    const QStringList sessionFiles = files(sessionPath);
    const ErrorListRecords read = readErrorList(sessionPath, sessionFiles);
    for (const ErrorListRecord& r : read.rows)
        names.add(r.message, r.name, r.folder);
    // The writer makes the list with its first record: an empty one is as
    // damaged as one cut short.
    if (read.present)
        names.setState(read.ok && !read.rows.empty() ? placerule::ErrorListNames::State::Whole
                                                     : placerule::ErrorListNames::State::Damaged);
    if (names.wantsCopyList()) {
        // "File Copied", name, folder (and the extension): the files the
        // writer put at their places, or a version before this one into a
        // folder above a folder it could not make.
        // A list of every file of the disc: only the records of the files
        // asked about are decoded.
        const QString copyList = sessionFile(sessionFiles, QStringLiteral("CDlist.csv"));
        bool whole = !copyList.isEmpty();
        const QSet<QByteArray>& wanted = names.copyListNames();
        const listfile::LinesRead read = whole ? listfile::readLines(joined(sessionPath, copyList), [&](const listfile::Line& l) {
            if (l.overlong || !l.sound || l.fields.size() < 3) {
                whole = false;
                return false;
            }
            if (l.fields.at(0) == "File Copied" && wanted.contains(l.fields.at(1).toByteArray()))
                names.addCopied(listfile::decodeText(l.fields.at(2)), listfile::decodeText(l.fields.at(1)));
            return true;
        })
                                               : listfile::LinesRead{};
        if (!whole || !read.opened || read.readFailed)
            names.setCopyListUnreadable();
    }
    return names;
}

QString ListShortfall::text() const
{
    if (setListMissing)
        return QStringLiteral("This session holds no %1 to hold %2 against").arg(setList, list);
    if (!discListShort)
        return QString();
    if (!setList.isEmpty() && expected > records)
        return QStringLiteral("%1 names %2 of the %3 %4 %5 gives Disk %6")
            .arg(list)
            .arg(records)
            .arg(expected)
            .arg(expected == 1 ? QStringLiteral("file") : QStringLiteral("files"), setList)
            .arg(disc);
    return list + QStringLiteral(" names no file");
}

Problem ListShortfall::problem() const
{
    return setListMissing ? Problem::ListMissing : Problem::ListIncomplete;
}

namespace {
// The first numbers of some records and how many more: "4, 31 and 61",
// "1, 2, 3, 4, 5 and 6 more".
QString recordNumbers(const QList<qint64>& first, qint64 count)
{
    QStringList numbers;
    for (qint64 n : first)
        numbers << QString::number(n);
    const qint64 more = count - qint64(numbers.size());
    if (more > 0)
        return numbers.join(QStringLiteral(", ")) + QStringLiteral(" and %1 more").arg(more);
    if (numbers.size() > 1)
        return QStringList(numbers.mid(0, numbers.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" and ")
               + numbers.last();
    return numbers.value(0);
}
QString recordWord(qint64 n)
{
    return n == 1 ? QStringLiteral("record") : QStringLiteral("records");
}
} // namespace

std::vector<ListFault> ListShortfall::setListFaults() const
{
    std::vector<ListFault> out;
    if (setList.isEmpty() || !set.read.opened)
        return out;
    // Fewer files for this disc than its own list names (the disc list
    // that names none is its own fault).
    if (named > 0 && expected < named) {
        if (expected == 0)
            out.push_back({Problem::ListIncomplete, QStringLiteral("%1 names no file of Disk %2").arg(setList).arg(disc),
                           true});
        else
            out.push_back({Problem::ListIncomplete,
                           QStringLiteral("%1 gives Disk %2 only %3 of the %4 files %5 names")
                               .arg(setList)
                               .arg(disc)
                               .arg(expected)
                               .arg(named)
                               .arg(list),
                           true});
    }
    if (set.read.damaged > 0)
        out.push_back({Problem::ListDamaged, damagedRecordsText(setList, set.read), true});
    if (set.otherDisc > 0)
        out.push_back({Problem::ListDamaged,
                       QStringLiteral("%1 gives %2 %3 to \"%4\", and this Disk is %5 of %6: %3 %7")
                           .arg(setList, QString::number(set.otherDisc), recordWord(set.otherDisc),
                                listfile::shownName(set.otherDiscText), QString::number(disc),
                                QString::number(discsInSet), recordNumbers(set.otherDiscNumbers, set.otherDisc)),
                       true});
    return out;
}

std::vector<ListFault> ListShortfall::faults() const
{
    std::vector<ListFault> out;
    if (setListMissing || discListShort)
        out.push_back({problem(), text()});
    for (ListFault& f : setListFaults())
        out.push_back(std::move(f));
    return out;
}

namespace {
// The kind whose disc lists are named so, and the layout of its set's list.
const kinds::FamilySpec* kindOfDiscList(const QString& listName)
{
    const QString lower = listName.toLower();
    for (const kinds::FamilySpec& f : kinds::families()) {
        if (!f.perDiscList.isEmpty() && lower.startsWith(f.perDiscList.toLower()))
            return &f;
    }
    return nullptr;
}

ListStore::Layout setListLayout(const kinds::FamilySpec& f)
{
    return f.setListFields == 7 ? ListStore::Layout::IncrementalCompleteList : ListStore::Layout::CompleteList;
}
} // namespace

std::optional<ListShortfall> listShortfall(const QString& sessionPath, const QStringList& files,
                                           const QString& listName, qint64 records, qint64 named, int disc,
                                           int discsInSet, const std::function<bool()>& yield)
{
    ListShortfall s;
    s.list = listName;
    s.records = records;
    s.named = named;
    s.disc = disc;
    s.discsInSet = discsInSet;
    const kinds::FamilySpec* kind = kindOfDiscList(listName);
    if (kind && disc >= 1) {
        const QString setList = sessionFile(files, kind->setList);
        if (setList.isEmpty()) {
            // Nothing to hold the list against: what it should name cannot
            // be told.
            s.setList = kind->setList;
            s.setListMissing = true;
            return s;
        }
        s.set = surveySetList(joined(sessionPath, setList), setListLayout(*kind), disc, discsInSet, yield);
        if (s.set.read.stopped)
            return std::nullopt;
        if (s.set.read.opened) {
            s.setList = setList;
            s.expected = s.set.ofDisc;
        }
    }
    s.discListShort = records == 0 || records < s.expected;
    if (!s.discListShort && s.setListFaults().empty())
        return std::nullopt;
    return s;
}

QString damagedRecordsText(const QString& listName, const ListStore::LoadResult& loaded)
{
    return QStringLiteral("%1 holds %2 damaged %3 of %4: %3 %5")
        .arg(listName, QString::number(loaded.damaged), recordWord(loaded.damaged), QString::number(loaded.records),
             recordNumbers(loaded.damagedNumbers, loaded.damaged));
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
    case Problem::OwnerUnknown:
        return QStringLiteral("Owner Unknown");
    case Problem::ListIncomplete:
        return QStringLiteral("List Incomplete");
    case Problem::ListMissing:
        return QStringLiteral("List Missing");
    case Problem::ListDamaged:
        return QStringLiteral("List Damaged");
    case Problem::NotListed:
        return QStringLiteral("File Not Listed");
    case Problem::DecryptFailed:
        return QStringLiteral("Failed to Decrypt");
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

QString problemText(const Check& c, const ListStore& list)
{
    if (c.problem != Problem::OwnerUnknown || c.doubt == placerule::Doubt::None)
        return problemText(c.problem, list, c.row);
    return problemText(c.problem) + QStringLiteral(" (") + restore::doubtText(c.doubt).brief + QLatin1Char(')');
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
        // A record that names no file names nothing the logs could name; a
        // place the logs cannot give to any record they do not account for.
        if (c.problem == Problem::None || c.problem == Problem::Unusable || c.problem == Problem::OwnerUnknown
            || c.row < 0 || c.row >= list.count() || list.damaged(c.row))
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
    , m_listPath(listPath)
    , m_enciphered(enciphered)
{
}

VerifyJob::~VerifyJob()
{
    requestStop();
    wait();
    if (m_null >= 0)
        ::close(m_null);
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
    // Only a plain file of the session is read: a pipe, a folder or a link
    // in its place is no file of the disc, and a link off the disc is what
    // the restore refuses.
    disctools::DiscFile opened = m_discFolder->open(path);
    if (opened.fault() == disctools::DiscFile::Fault::LeadsOff)
        return Problem::LeadsOffDisc;
    if (!opened.isOpen())
        return Problem::Missing;
    const int fd = opened.fd();
    const qint64 length = opened.size();
    if (m_enciphered ? length != cipher::encypher::bufferLength(expectedSize) : length != expectedSize)
        return Problem::SizeIncorrect;
    // Every byte is read: a damaged disc shows itself only when read. A
    // file of more than one read is read ahead further.
    if (length > qint64(m_buffer.size()))
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // The bytes are wanted for nothing else, so the system reads them into
    // its cache, failing as a read fails, and hands them to the null device
    // without copying them here; a file system that cannot do that is read
    // the plain way.
    qint64 done = 0;
    while (done < length) {
        if (stopRequested())
            return Problem::None;
        ssize_t n = -1;
        if (m_null >= 0) {
            n = ::sendfile(m_null, fd, nullptr, size_t(std::min<qint64>(length - done, qint64(m_buffer.size()))));
            if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
                ::close(m_null);
                m_null = -1;
                continue;
            }
        } else {
            n = ::read(fd, m_buffer.data(), m_buffer.size());
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Problem::Unreadable;
        done += n;
        restore::chunkDone(path, done);
    }
    // An enciphered copy is read as the restore deciphers it: its size
    // descriptor and the padding of its last block must be the format's.
    if (m_enciphered && !m_fileKey.isEmpty()) {
        QFile in;
        if (!opened.openIn(in))
            return Problem::Unreadable;
        std::int64_t declared = -1;
        switch (m_cipher->checkFrame(in, length, m_fileKey, &declared)) {
        case cipher::encypher::Frame::Sound:
            return declared == expectedSize ? Problem::None : Problem::SizeIncorrect;
        case cipher::encypher::Frame::Malformed:
            return Problem::DecryptFailed;
        case cipher::encypher::Frame::Unreadable:
            return Problem::Unreadable;
        }
    }
    return Problem::None;
}

bool VerifyJob::run()
{
    // The error-log load: what the session's own logs say went wrong.
    {
        const ErrorLogs logs = readErrorLogs(m_sessionPath, files(m_sessionPath), [this] { return !stopRequested(); });
        post([this, logs] { emit errorLogsRead(logs); });
    }
    if (m_enciphered && !m_fileKey.isEmpty()) {
        // One key schedule for the run, made off the window thread.
        m_cipher = std::make_unique<cipher::encypher>();
        m_cipher->detach({});
    }
    qint64 problems = 0;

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
                                  filesNamed(*store), m_disc, m_discsInSet, [this] { return !stopRequested(); });
    const bool stopped = loaded.stopped || stopRequested();
    post([this, store, stopped] { emit listLoaded(store, !stopped); });
    if (stopped) {
        m_failure = Failure::Stopped;
        return fail(QStringLiteral("stopped"));
    }
    if (shortfall) {
        problems += qint64(shortfall->faults().size());
        post([this, s = *shortfall] { emit listShort(s); });
    }

    // Stage 2: every file the list names. The store is only read from here
    // on, by this thread and the window alike.
    m_buffer.resize(1 << 20);
    if (m_null < 0)
        m_null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    m_discFolder = std::make_unique<disctools::DiscFolder>(m_sessionPath);
    m_sinceSent.start();
    const QString session = m_sessionPath.endsWith(QLatin1Char('/')) ? m_sessionPath : m_sessionPath + QLatin1Char('/');
    qint64 filesThere = 0; // records whose own file the disc holds (each file once)
    // Whose file lies at each place: the session's error list names the
    // records whose file the writer did not put at their place.
    const placerule::ErrorListNames said = errorListNames(m_sessionPath);
    std::vector<restore::Refused> refused;
    {
        const std::vector<quint32> byName = restore::recordsGroupedByName(*store);
        refused = restore::recordsNotAtTheirPlace(*store, byName, said, byName, [this] { return !stopRequested(); });
    }
    if (stopRequested()) {
        m_failure = Failure::Stopped;
        return fail(QStringLiteral("stopped"));
    }
    for (int i = 0; i < store->count(); ++i) {
        const restore::Place place = restore::placeOf(*store, i);
        if (place.isNull()) {
            // A record that names no file is one problem; the others are
            // still checked.
            m_batch.push_back({qint32(i), Problem::Unusable});
            ++problems;
            send(false);
            continue;
        }
        // The disc's file at the place of a record whose file is not there
        // is checked only for the record whose file it is.
        if (const restore::Refused* r = restore::refusalOf(refused, quint32(i))) {
            const Problem p = r->fate == placerule::Fate::PlaceTaken ? Problem::ListedTwice
                              : r->fate == placerule::Fate::Unknown  ? Problem::OwnerUnknown
                                                                     : Problem::Missing;
            ++problems;
            m_batch.push_back({qint32(i), p, r->doubt});
            send(false);
            continue;
        }
        const QString rel = restore::relativePath(place, m_enciphered);
        // What the restore would refuse is no sound file of the disc.
        const Problem p = checkFile(session + rel, store->size(i));
        if (stopRequested()) {
            send(true);
            m_failure = Failure::Stopped;
            return fail(QStringLiteral("stopped"));
        }
        if (p != Problem::Missing)
            ++filesThere;
        if (p != Problem::None)
            ++problems;
        m_batch.push_back({qint32(i), p});
        send(false);
    }
    send(true);

    // Stage 2, its end: the files of the disc that no record names.
    QStringList unnamed;
    if (!findNotListed(*store, filesThere, unnamed)) {
        m_failure = Failure::Stopped;
        return fail(QStringLiteral("stopped"));
    }
    if (!unnamed.isEmpty())
        post([this, unnamed] { emit notListed(unnamed); });
    problems += unnamed.size();

    // Stage 3: the error list, when something was found.
    if (problems > 0 && !stopRequested()) {
        post([this] { emit readingErrorList(); });
        const ErrorListRecords records = readErrorList(m_sessionPath, files(m_sessionPath));
        post([this, records] { emit errorListRead(records); });
    }
    return true;
}

namespace {

// A session's backup folders walked without following a link: each entry
// that is no folder, below a folder of the session's own but the older
// session's (placerule::sessionFolderNumber, as the writer names it) and the disc
// tools' (a folder the kind table puts in each disc's root). `found` gets
// the entry's path below the session ("doc/Docs/a.doc"), as bytes; false
// from it, or from go, stops the walk (and the walk says false).
bool walkBackupFolders(const QString& session, const std::function<bool()>& go,
                       const std::function<bool(QByteArrayView rel)>& found)
{
    QByteArray root = QFile::encodeName(session);
    while (root.size() > 1 && root.endsWith('/'))
        root.chop(1);
    // Where a path below the session begins in the walk's paths.
    const qsizetype below = root.endsWith('/') ? root.size() : root.size() + 1;
    char* paths[] = {root.data(), nullptr};
    FTS* fts = ::fts_open(paths, FTS_PHYSICAL | FTS_NOCHDIR | FTS_NOSTAT, nullptr);
    if (!fts)
        return true; // no session folder: no file of it
    QSet<QString> ownFolders;
    for (const kinds::FamilySpec& f : kinds::families()) {
        for (const kinds::RootFile& r : f.rootFiles) {
            if (r.fromProgram)
                ownFolders.insert(r.name.toLower());
        }
    }
    bool whole = true;
    qint64 seen = 0;
    while (FTSENT* e = ::fts_read(fts)) {
        if ((++seen & 0x3ff) == 0 && !go()) {
            whole = false;
            break;
        }
        if (e->fts_level < 1)
            continue;
        if (e->fts_info == FTS_D) {
            if (e->fts_level == 1) {
                const QString name = listfile::decodeText(QByteArrayView(e->fts_name, e->fts_namelen));
                if (placerule::sessionFolderNumber(name) || ownFolders.contains(name.toLower()))
                    ::fts_set(fts, e, FTS_SKIP);
            }
            continue;
        }
        if (e->fts_info == FTS_DP || e->fts_info == FTS_DC || e->fts_info == FTS_DNR || e->fts_info == FTS_ERR
            || e->fts_level < 2)
            continue; // the session's own root files lie in no backup folder
        const QByteArrayView path(e->fts_path, e->fts_pathlen);
        if (!found(path.sliced(below))) {
            whole = false;
            break;
        }
    }
    ::fts_close(fts);
    return whole;
}

// The place a file of the backup folders lies at, from its path below the
// session ("doc/Docs/a.doc"): its extension's folder, its folder below the
// drive as a list gives it ("Docs\"), its name (an enciphered copy's
// without ".dec"). The texts are kept in `parts`.
restore::Place placeOfFile(QByteArrayView rel, bool enciphered, QStringList& parts)
{
    parts = listfile::decodeText(rel).split(QLatin1Char('/'));
    if (parts.size() < 2)
        return {};
    QString& name = parts.last();
    if (enciphered) {
        if (!name.endsWith(placerule::kEncipheredEnding))
            return {};
        name.chop(placerule::kEncipheredEnding.size());
    }
    QString folder;
    for (qsizetype i = 1; i + 1 < parts.size(); ++i)
        folder += parts.at(i) + QLatin1Char('\\');
    parts.insert(parts.size() - 1, folder); // [suffix, names..., folder, name]
    return restore::Place{parts.first(), parts.at(parts.size() - 2), parts.last()};
}

} // namespace

bool VerifyJob::findNotListed(const ListStore& list, qint64 filesThere, QStringList& notListed)
{
    auto go = [this] { return !stopRequested(); };
    // The count first: on a sound disc the files there are the records'
    // files, one each, and nothing more is needed.
    qint64 onDisc = 0;
    if (!walkBackupFolders(m_sessionPath, go, [&onDisc](QByteArrayView) {
            ++onDisc;
            return true;
        }))
        return false;
    if (onDisc <= filesThere)
        return true;

    // Which files they are: those whose place no record of the list names.
    QMultiHash<size_t, qint32> places;
    places.reserve(list.count());
    for (int i = 0; i < list.count(); ++i) {
        const restore::Place p = restore::placeOf(list, i);
        if (!p.isNull())
            places.insert(restore::qHash(p), qint32(i));
    }
    struct Candidate {
        QString rel;    // "doc/Docs/a.doc", as the disc has it
        QString suffix; // its first folder
        QString name;   // its name (an enciphered copy's without ".dec")
        bool inErrorsFolder = false;
    };
    std::vector<Candidate> candidates;
    QStringList parts;
    if (!walkBackupFolders(m_sessionPath, go, [&](QByteArrayView rel) {
            const restore::Place p = placeOfFile(rel, m_enciphered, parts);
            if (!p.isNull()) {
                for (auto it = places.constFind(restore::qHash(p)); it != places.cend() && it.key() == restore::qHash(p);
                     ++it) {
                    if (restore::placeOf(list, it.value()) == p)
                        return true;
                }
            }
            Candidate c;
            c.rel = listfile::decodeText(rel);
            if (!p.isNull()) {
                c.suffix = p.suffix.toString();
                c.name = p.name.toString();
                c.inErrorsFolder = p.folder == QString(placerule::kErrorsFolder + QLatin1Char('\\'));
            }
            candidates.push_back(std::move(c));
            return true;
        }))
        return false;
    places.clear();
    if (candidates.empty())
        return true;

    // A file the writer could not put in its folder it put in its
    // extension's Errors folder, and named on the error list.
    const QStringList sessionFiles = files(m_sessionPath);
    QSet<QString> inErrors;
    for (const ErrorListRecord& r : readErrorList(m_sessionPath, sessionFiles).rows)
        inErrors.insert(r.name + QChar(u'\0') + r.message);
    // A file the set's list gives this disc is one the disc list should
    // name: its loss is the disc list's problem, named as such.
    QSet<QString> inSetList;
    const kinds::FamilySpec* kind = kindOfDiscList(QFileInfo(m_listPath).fileName());
    const QString setList = kind ? sessionFile(sessionFiles, kind->setList) : QString();
    if (!setList.isEmpty() && m_disc >= 1) {
        const int fields = kind->setListFields;
        const QByteArray disc = QStringLiteral("Disk %1").arg(m_disc).toUtf8();
        const bool incremental = setListLayout(*kind) == ListStore::Layout::IncrementalCompleteList;
        qint64 read = 0;
        bool stopped = false;
        disctools::readDiscLines(joined(m_sessionPath, setList), [&](const listfile::Line& line) {
            if ((++read & 0xfff) == 0 && stopRequested()) {
                stopped = true;
                return false;
            }
            if (incremental && !line.fields.isEmpty() && line.fields.first().isEmpty())
                return false; // the incremental list ends at its first record without a name
            if (line.overlong || !line.sound || line.fields.size() != fields || line.fields.last() != disc)
                return true;
            const QString rel = restore::discRelativePath(listfile::decodeText(line.fields.at(2)),
                                                          listfile::decodeText(line.fields.at(3)),
                                                          listfile::decodeText(line.fields.at(0)), m_enciphered);
            if (!rel.isEmpty())
                inSetList.insert(rel);
            return true;
        });
        if (stopped)
            return false;
    }
    for (const Candidate& c : candidates) {
        if (inSetList.contains(c.rel))
            continue;
        if (c.inErrorsFolder) {
            bool named = false;
            for (const QString& text : {placerule::copiedToErrorsText(c.suffix), placerule::copiedErrorsText(c.suffix)})
                named = named || inErrors.contains(c.name + QChar(u'\0') + text);
            if (named)
                continue;
        }
        QString shown = c.rel;
        shown.replace(QLatin1Char('/'), QLatin1Char('\\'));
        notListed << listfile::shownName(QLatin1Char('\\') + shown);
    }
    std::sort(notListed.begin(), notListed.end(),
              [](const QString& a, const QString& b) { return compareListText(a, b) < 0; });
    return true;
}

} // namespace viewer::verify
