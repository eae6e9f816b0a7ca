#include "viewer/DiscRestore.h"

#include "base/LetterCase.h"
#include "base/encypher.h"
#include "platform/Clock.h"
#include "disctools/DiscFile.h"
#include "viewer/DiscLists.h"
#include "viewer/DiscVerify.h"
#include "viewer/ViewerModels.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace viewer::restore {

namespace {

const QChar kBs = QLatin1Char('\\');

// The window is told what happened at most this often (the clock's
// milliseconds): it repaints no faster.
constexpr int kReportEveryMs = 40;

// Flush the files written so far once they hold this many descriptors (a
// file's and, once, its folder's), or this many bytes; while the batch
// before is still being flushed, the files go on gathering (a slow flush
// makes fewer, larger batches) up to as many as the process may hold open.
constexpr size_t kBatchFiles = 256;
constexpr qint64 kBatchBytes = 64LL << 20;
constexpr size_t kMostPendingFiles = 4096;

// How many descriptors the written files waiting for their flush may hold
// (each its own, and its folder's once): a quarter of what the process may
// open.
size_t mostPendingFiles()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kMostPendingFiles;
    return std::clamp<size_t>(size_t(limit.rlim_cur / 4), kBatchFiles, kMostPendingFiles);
}

std::function<void(const QString&, qint64)>& hook()
{
    static std::function<void(const QString&, qint64)> h;
    return h;
}

} // namespace

void setChunkHook(std::function<void(const QString&, qint64)> h)
{
    hook() = std::move(h);
}

void chunkDone(const QString& file, qint64 done)
{
    if (hook())
        hook()(file, done);
}

// ---------------------------------------------------------------- paths

size_t qHash(const Place& place, size_t seed)
{
    return qHashMulti(seed, place.suffix, place.folder, place.name);
}

Place placeOf(QStringView folder, QStringView suffix, QStringView name)
{
    // The writer files every file under its extension's folder; a record
    // without one has no place on the disc, nor one whose folder it cannot
    // hold.
    if (!isSoundFolder(folder) || !isSoundFileName(name)
        || placerule::layoutOf(suffix, folder, name, false).shape != placerule::Layout::Shape::Own)
        return Place();
    return Place{suffix, folder.sliced(3), name};
}

Place placeOf(const ListStore& list, int row)
{
    return list.damaged(row) ? Place() : placeOf(list.folder(row), list.extension(row), list.name(row));
}

QString relativePath(const Place& place, bool enciphered)
{
    if (place.isNull())
        return QString();
    return placerule::pathBelowSession(place.suffix, place.folder, place.name, enciphered);
}

QString discRelativePath(const QString& folder, const QString& suffix, const QString& name, bool enciphered)
{
    return relativePath(placeOf(folder, suffix, name), enciphered);
}

QString discPath(const QString& sessionPath, const QString& folder, const QString& suffix, const QString& name,
                 bool enciphered)
{
    const QString rel = discRelativePath(folder, suffix, name, enciphered);
    if (rel.isEmpty() || sessionPath.isEmpty())
        return QString();
    return sessionPath.endsWith(QLatin1Char('/')) ? sessionPath + rel : sessionPath + QLatin1Char('/') + rel;
}

namespace {

// The records of one name (byName[from, end)), each with its place and what
// the error list says of it, in list order; those whose file is not at
// their place and are asked go to `refused`.
void placesOfOneName(const ListStore& list, const std::vector<quint32>& byName, size_t from, size_t end,
                     const placerule::ErrorListNames& said, const std::vector<bool>& isAsked,
                     std::vector<Refused>& refused)
{
    using placerule::Fate;
    const QStringView name = list.name(int(byName[from]));
    const bool named = said.mayName(name);
    struct Record {
        int row;
        Place place;
        Fate said = Fate::Owner;
    };
    QVarLengthArray<Record, 4> records;
    for (size_t k = from; k < end; ++k) {
        const int row = int(byName[k]);
        const Place place = placeOf(list, row);
        if (!place.isNull())
            records.append({row, place});
    }
    // What the error list says of each, the records of one file (its folder
    // and name) in list order: only records that name a place count.
    if (named) {
        QHash<QStringView, std::pair<qsizetype, qsizetype>> files; // folder -> of, seen
        for (const Record& r : records) {
            if (said.names(list.folder(r.row), name))
                ++files[list.folder(r.row)].first;
        }
        for (Record& r : records) {
            const auto it = files.find(list.folder(r.row));
            if (it != files.end())
                r.said = said.said(list.folder(r.row), name, it->second++, it->first);
        }
    }
    // The files the error list puts at a place besides its records' own: a
    // file it put into an Errors folder, and a second copy an older version
    // may have put into a folder above the file's own.
    static const QString errorsLevel = placerule::kErrorsFolder + kBs;
    QHash<Place, qsizetype> others;
    if (named) {
        for (const placerule::ErrorListNames::ErrorsCopy& e : said.errorsCopiesOf(name))
            ++others[Place{e.suffix, errorsLevel, name}];
        for (size_t k = from; k < end; ++k) {
            const int row = int(byName[k]);
            if (list.damaged(row) || !said.mayHaveSecondCopy(list.folder(row), name))
                continue;
            const QString& folder = list.folder(row);
            const QVarLengthArray<QStringView, 8> levels = placerule::folderLevels(folder);
            // Into the deepest of its folders that could be made: one above
            // its own, at least one below the extension's folder.
            qsizetype length = 0;
            for (qsizetype j = 0; j + 1 < levels.size(); ++j) {
                if (!placerule::isFolderLevelName(levels.at(j)))
                    break;
                length += levels.at(j).size() + 1;
                ++others[Place{list.extension(row), QStringView(folder).sliced(3, length), name}];
            }
        }
    }
    // Each place, its records in list order.
    QHash<Place, QVarLengthArray<qsizetype, 2>> places;
    for (qsizetype i = 0; i < records.size(); ++i)
        places[records[i].place].append(i);
    for (auto it = places.cbegin(); it != places.cend(); ++it) {
        const QVarLengthArray<qsizetype, 2>& at = it.value();
        const qsizetype more = others.value(it.key());
        if (at.size() == 1 && more == 0 && records[at.front()].said == Fate::Owner)
            continue;
        QVarLengthArray<Fate, 4> saidOf;
        bool twice = false;
        QSet<QStringView> folders;
        for (qsizetype i : at) {
            saidOf.append(records[i].said);
            const QStringView folder = list.folder(records[i].row);
            if (folders.contains(folder))
                twice = true;
            folders.insert(folder);
        }
        const placerule::PlaceReading reading = placerule::readPlace(saidOf, twice, more, said.state());
        for (qsizetype i = 0; i < at.size(); ++i) {
            const Record& r = records[at[i]];
            const Fate fate = reading.fateOf(i, saidOf[i]);
            if (fate != Fate::Owner && isAsked[size_t(r.row)])
                refused.push_back({quint32(r.row), fate, reading.doubt});
        }
    }
}

} // namespace

std::vector<Refused> recordsNotAtTheirPlace(const ListStore& list, const std::vector<quint32>& byName,
                                            const placerule::ErrorListNames& said, const std::vector<quint32>& asked,
                                            const std::function<bool()>& go)
{
    std::vector<Refused> refused;
    const size_t count = byName.size();
    if (asked.empty() || count != size_t(list.count()))
        return refused;
    std::vector<bool> isAsked(count);
    for (quint32 r : asked) {
        if (r < count)
            isAsked[r] = true;
    }
    auto nameOf = [&list](quint32 record) { return list.name(int(record)); };
    qint64 looked = 0;
    auto goOn = [&] { return !go || (++looked & 0xfff) != 0 || go(); };
    // The records of the name of byName[from]; where the next name begins.
    auto oneName = [&](size_t from) {
        const QStringView name = nameOf(byName[from]);
        size_t end = from + 1;
        bool anyAsked = isAsked[byName[from]];
        for (; end < count && nameOf(byName[end]) == name; ++end)
            anyAsked = anyAsked || isAsked[byName[end]];
        // A record alone with its name that the error list does not name
        // has its file at its place.
        if (!anyAsked || (end - from < 2 && !said.mayName(name)))
            return end;
        placesOfOneName(list, byName, from, end, said, isAsked, refused);
        return end;
    };
    // A name is found by a binary search, about twenty comparisons for a
    // million records: for many records asked one walk of every name costs
    // less.
    if (asked.size() * 32 < count) {
        std::vector<size_t> starts;
        starts.reserve(asked.size());
        for (quint32 r : asked) {
            if (r >= count)
                continue;
            const QStringView name = nameOf(r);
            starts.push_back(size_t(std::lower_bound(byName.begin(), byName.end(), name,
                                                     [&](quint32 b, QStringView n) {
                                                         return compareListText(nameOf(b), n) < 0;
                                                     })
                                    - byName.begin()));
        }
        std::sort(starts.begin(), starts.end());
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        for (size_t from : starts) {
            oneName(from);
            if (go && !go())
                break;
        }
    } else {
        for (size_t from = 0; from < count && goOn();)
            from = oneName(from);
    }
    std::sort(refused.begin(), refused.end(), [](const Refused& a, const Refused& b) { return a.record < b.record; });
    return refused;
}

const Refused* refusalOf(const std::vector<Refused>& refused, quint32 record)
{
    const auto it = std::lower_bound(refused.begin(), refused.end(), record,
                                     [](const Refused& r, quint32 rec) { return r.record < rec; });
    if (it == refused.end() || it->record != record)
        return nullptr;
    return &*it;
}

std::vector<quint32> recordsGroupedByName(const ListStore& list)
{
    struct Keyed {
        size_t hash;
        quint32 record;
    };
    std::vector<Keyed> keyed(size_t(list.count()));
    for (size_t i = 0; i < keyed.size(); ++i)
        keyed[i] = {qHash(list.name(int(i))), quint32(i)};
    std::sort(keyed.begin(), keyed.end(), [&list](const Keyed& a, const Keyed& b) {
        if (a.hash != b.hash)
            return a.hash < b.hash;
        const int c = list.name(int(a.record)).compare(list.name(int(b.record)));
        return c != 0 ? c < 0 : a.record < b.record;
    });
    std::vector<quint32> grouped(keyed.size());
    for (size_t i = 0; i < keyed.size(); ++i)
        grouped[i] = keyed[i].record;
    return grouped;
}

std::vector<quint32> recordsByName(const ListStore& list)
{
    std::vector<quint32> byName(size_t(list.count()));
    for (size_t i = 0; i < byName.size(); ++i)
        byName[i] = quint32(i);
    std::stable_sort(byName.begin(), byName.end(), [&list](quint32 a, quint32 b) {
        return compareListText(list.name(int(a)), list.name(int(b))) < 0;
    });
    return byName;
}

QString placeTakenText(const QString& source)
{
    return source + QStringLiteral(": holds the file of an earlier record of the list");
}

QString notCopiedText(const QString& source)
{
    return source + QStringLiteral(": not this file's, the disc's error list names this file as not copied");
}

DoubtText doubtText(placerule::Doubt doubt)
{
    switch (doubt) {
    case placerule::Doubt::NoErrorList:
        return {QStringLiteral("no error list"),
                QStringLiteral("more than one record names this place and the disc holds no error list")};
    case placerule::Doubt::ErrorListDamaged:
        return {QStringLiteral("error list damaged"),
                QStringLiteral("more than one record names this place and the disc's error list is damaged")};
    case placerule::Doubt::ErrorListSilent:
        return {QStringLiteral("error list silent"),
                QStringLiteral("the disc's error list names too few of the records that name this place")};
    case placerule::Doubt::ListedTwice:
        return {QStringLiteral("listed twice"), QStringLiteral("the disc's list names a file of this place twice")};
    case placerule::Doubt::AnotherCopy:
        return {QStringLiteral("another file there"),
                QStringLiteral("the disc's error list puts another file at this place")};
    case placerule::Doubt::None:
        break;
    }
    return {};
}

QString ownerUnknownText(const QString& source, placerule::Doubt doubt)
{
    return source + QStringLiteral(": whose file this is the disc's lists cannot say, ") + doubtText(doubt).whole;
}

QString refusedText(const QString& source, const Refused& r)
{
    switch (r.fate) {
    case placerule::Fate::PlaceTaken:
        return placeTakenText(source);
    case placerule::Fate::Unknown:
        return ownerUnknownText(source, r.doubt);
    case placerule::Fate::NotCopied:
    case placerule::Fate::Owner:
        break;
    }
    return notCopiedText(source);
}

QString timesRefusedText(const QString& name, const QString& reason)
{
    return name + QStringLiteral(": restored, but its target refused it the dates of its file on the disc - ") + reason;
}

QString targetIsALinkText(const QString& folder)
{
    return folder + QStringLiteral(" is a symbolic link: nothing is restored through it");
}

QString anotherUsersFolderText(const QString& folder)
{
    return folder + QStringLiteral(" is another user's folder: nothing is restored into it");
}

QString openToOthersText(const QString& why)
{
    return why + QStringLiteral(": nothing is restored into it");
}

QString openToOthersQuestion(const QString& why, const QString& target)
{
    return why + QStringLiteral(": other users could remove or replace the files restored there.\n\nRestore into ")
           + target + QStringLiteral(" all the same?");
}

QString targetMovedText(const QString& folder)
{
    return folder
           + QStringLiteral(" is no longer the folder the restore began with (it was moved or replaced): nothing is "
                            "written through what is there now");
}

timespec decipheredFileTime(const timespec& copyTime, const QString& listedDate)
{
    const QDate day = QDate::fromString(listedDate, QStringLiteral("d/M/yyyy"));
    if (!day.isValid())
        return copyTime;
    // The instants that are on that day in some time zone (UTC-12 to
    // UTC+14).
    const qint64 dayStartUtc = QDateTime(day, QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    const qint64 from = dayStartUtc - 14 * 3600;
    const qint64 to = dayStartUtc + 24 * 3600 + 12 * 3600;
    if (qint64(copyTime.tv_sec) >= from && qint64(copyTime.tv_sec) < to)
        return copyTime;
    timespec t {};
    t.tv_sec = time_t(day.startOfDay().toSecsSinceEpoch());
    return t;
}

bool insideFolder(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QString p = QDir::cleanPath(path);
    const QString f = QDir::cleanPath(folder);
    if (f == QLatin1String("/"))
        return p.startsWith(QLatin1Char('/'));
    return p == f || p.startsWith(f + QLatin1Char('/'));
}

QString canonicalFolder(const QString& folder)
{
    return QFileInfo(folder).canonicalFilePath();
}

QString leadsOffDiscText(const QString& source)
{
    return source + QStringLiteral(" leads outside the disc");
}

QString originalFolder(const platform::DriveMap& drives, const QString& folder)
{
    if (!isSoundFolder(folder))
        return QString();
    const platform::Drive* d = drives.find(folder.left(2));
    if (!d)
        return QString();
    QString native = drives.toNative(folder);
    if (native.isEmpty() || !insideFolder(native, d->root))
        return QString();
    while (native.size() > 1 && native.endsWith(QLatin1Char('/')))
        native.chop(1);
    return native;
}

QString numberedName(const QString& name, const QString& suffix, int k)
{
    const QString number = QLatin1Char('(') + QString::number(k) + QLatin1Char(')');
    const qsizetype extLength = suffix.size() + 1;
    if (!suffix.isEmpty() && name.size() > extLength && lettercase::hasExtension(name, QLatin1Char('.') + suffix))
        return name.left(name.size() - extLength) + number + name.right(extLength);
    return name + number;
}

bool nameTaken(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 || errno != ENOENT;
}

Destination freeDestination(const QString& folder, const QString& name, const QString& suffix,
                            const QSet<QString>& reserved)
{
    return NameNumbers().next(folder, name, suffix, reserved);
}

QString NameNumbers::key(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

Destination NameNumbers::next(const QString& folder, const QString& name, const QString& suffix,
                              const QSet<QString>& reserved, const platform::OpenFolder* held) const
{
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    auto taken = [&reserved, &base, held](const QString& p) {
        return reserved.contains(p) || (held ? held->holds(p.mid(base.size())) : nameTaken(p));
    };
    Destination d;
    // A name this run gave is taken: its numbers go on from the last one
    // given.
    const auto last = m_last.constFind(base + name);
    if (last == m_last.cend() && !taken(base + name)) {
        d.found = true;
        d.path = base + name;
        d.name = name;
        return d;
    }
    for (int k = last == m_last.cend() ? 1 : *last + 1; k <= kMaxNumberedNames; ++k) {
        const QString candidate = numberedName(name, suffix, k);
        if (!taken(base + candidate)) {
            d.found = true;
            d.path = base + candidate;
            d.name = candidate;
            d.number = k;
            return d;
        }
    }
    return d;
}

void NameNumbers::given(const QString& folder, const QString& name, const Destination& d)
{
    int& last = m_last[key(folder, name)];
    last = std::max(last, d.number);
}

// ---------------------------------------------------------------- the job

struct RestoreJob::Pending {
    int row;
    std::unique_ptr<platform::PartialFile> file;
    Result result;
};

// Files handed to the flusher, with the results of the rows between them.
struct RestoreJob::Batch {
    std::vector<Pending> files;
    std::vector<std::pair<int, Result>> waiting;
    std::atomic<bool> done{false}; // the flusher is through with it
};

RestoreJob::RestoreJob(std::vector<Item> items, const QString& sessionFolder, const QByteArray& fileKey,
                       QObject* parent)
    : platform::Job(parent)
    , m_items(std::move(items))
    , m_sessionFolder(canonicalFolder(sessionFolder))
    , m_sessionGiven(sessionFolder)
    , m_fileKey(fileKey)
{
}

void RestoreJob::setList(const ListStore* list, const std::vector<quint32>* byName)
{
    m_list = list;
    m_byName = byName;
}

RestoreJob::~RestoreJob()
{
    requestStop();
    wait();
    // run() waits for its flusher; this is for a run() that never returned.
    if (m_flusher.joinable())
        m_flusher.join();
}

void RestoreJob::sendReport(bool onlyIfDue)
{
    if (m_report.isEmpty())
        return;
    if (onlyIfDue && m_sinceReport.isValid() && m_sinceReport.elapsed() < platform::clock().scaled(kReportEveryMs))
        return;
    m_sinceReport.restart();
    Report report;
    std::swap(report, m_report);
    post([this, report = std::move(report)] { emit reported(report); });
    // What was gathered with it goes out together, now.
    sendGathered();
}

void RestoreJob::startRow(int row, bool longFile)
{
    m_report.started.push_back(row);
    m_report.lastStartedLong = longFile;
    // A file that takes a while is told of at once.
    sendReport(!longFile);
}

void RestoreJob::finishRow(int row, const Result& result)
{
    // Results go out in row order: behind a file still waiting for its
    // flush, a result waits too.
    if (!m_pending.empty() || m_flushing) {
        m_waiting.emplace_back(row, result);
        return;
    }
    m_report.ended.push_back({row, result});
    sendReport(true);
}

void RestoreJob::flushPending()
{
    if (m_pending.empty())
        return;
    finishFlush();
    m_flushing = std::make_unique<Batch>();
    m_flushing->files = std::move(m_pending);
    m_flushing->waiting = std::move(m_waiting);
    m_pending.clear();
    m_waiting.clear();
    m_pendingBytes = 0;
    m_pendingDescriptors = 0;
    m_pendingFolders.clear();
    m_targetsSeen.clear();
    // The disc writes this batch out while the next one is copied; the
    // files take their names in finishFlush(), and the names stay reserved
    // until then.
    m_flusher = std::thread([batch = m_flushing.get()] {
        std::vector<platform::PartialFile*> files;
        files.reserve(batch->files.size());
        for (Pending& p : batch->files)
            files.push_back(p.file.get());
        platform::PartialFile::flushAll(files);
        batch->done = true;
    });
}

void RestoreJob::finishFlush()
{
    if (!m_flushing)
        return;
    // What was gathered goes to the window before the wait.
    sendReport();
    sendGathered();
    m_flusher.join();
    std::vector<std::pair<int, Result>> out;
    out.reserve(m_flushing->files.size() + m_flushing->waiting.size());
    // Whether each folder is where it was: a file whose folder was moved or
    // replaced meanwhile is not named there (nor anywhere).
    QHash<const platform::OpenFolder*, bool> inPlace;
    for (Pending& p : m_flushing->files) {
        const platform::OpenFolder* folder = p.file->folder().get();
        auto at = inPlace.find(folder);
        if (at == inPlace.end())
            at = inPlace.insert(folder, folder && folder->stillAtItsPath());
        if (!*at) {
            p.file->discard();
            p.result.outcome = Outcome::Unsafe;
            p.result.error = targetMovedText(folder ? folder->path() : p.file->target());
            m_reserved.remove(p.file->target());
            out.emplace_back(p.row, p.result);
            continue;
        }
        // A name another program took meanwhile is never replaced.
        if (!p.file->commitFlushed(false)) {
            p.result.outcome = Outcome::Failed;
            p.result.error = p.file->errorString();
            p.result.writeError = p.file->errorNumber();
        } else {
            p.result.timesRefused = p.file->timesRefusal();
        }
        m_reserved.remove(p.file->target());
        out.emplace_back(p.row, p.result);
    }
    for (auto& w : m_flushing->waiting)
        out.push_back(std::move(w));
    m_flushing.reset();
    // Rows that finished after the batch, with no file pending before them,
    // need wait no longer.
    if (m_pending.empty()) {
        for (auto& w : m_waiting)
            out.push_back(std::move(w));
        m_waiting.clear();
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [row, result] : out)
        m_report.ended.push_back({row, std::move(result)});
    sendReport(true);
}

std::shared_ptr<const platform::OpenFolder> RestoreJob::targetOf(const Item& item, std::optional<unsigned> owner,
                                                                  Result& r)
{
    if (item.folder)
        return item.folder;
    if (item.targetFolder.isEmpty()) {
        r.outcome = Outcome::NoTargetFolder;
        return nullptr;
    }
    if (m_lastTarget && m_lastTarget->path() == item.targetFolder && m_lastOwner == owner)
        return m_lastTarget;
    Target& known = m_targets[item.targetFolder];
    std::shared_ptr<const platform::OpenFolder> folder = known.open.lock();
    // Whose file it is decides whose folders it may go through: the way is
    // walked again for a file of another owner.
    const qint64 whose = owner ? qint64(*owner) : -1;
    if (!folder || !known.owners.contains(whose)) {
        // Reached a folder at a time, never through a link another could
        // have put on the way.
        platform::TargetFolder reached = platform::openTargetFolder(item.targetFolder, owner);
        if (!reached.folder) {
            switch (reached.refusal) {
            case platform::TargetFolder::Refusal::Link:
                r.outcome = Outcome::Unsafe;
                r.error = targetIsALinkText(reached.where);
                break;
            case platform::TargetFolder::Refusal::AnotherUsers:
                r.outcome = Outcome::Unsafe;
                r.error = anotherUsersFolderText(reached.where);
                break;
            case platform::TargetFolder::Refusal::NotReached:
            case platform::TargetFolder::Refusal::None:
                if (reached.error == ENOENT || reached.error == ENOTDIR) {
                    r.outcome = Outcome::NoTargetFolder;
                } else {
                    r.outcome = Outcome::Failed;
                    r.error = item.targetFolder + QStringLiteral(": ") + platform::errnoText(reached.error);
                }
                break;
            }
            return nullptr;
        }
        for (const QString& why : reached.doubts()) {
            if (!restoresInto(why, item.targetFolder)) {
                r.outcome = Outcome::Unsafe;
                r.error = openToOthersText(why);
                return nullptr;
            }
        }
        std::shared_ptr<platform::OpenFolder> opened = std::move(reached.folder);
        // Opened again (nothing held it meanwhile): it must be the folder it
        // was.
        if (known.device != 0 || known.inode != 0) {
            if (opened->device() != known.device || opened->inode() != known.inode) {
                r.outcome = Outcome::Unsafe;
                r.error = targetMovedText(item.targetFolder);
                return nullptr;
            }
        }
        known.device = opened->device();
        known.inode = opened->inode();
        known.owners.insert(whose);
        // The folder held already is the one reached (the same device and
        // inode): it stays the one written through.
        if (!folder) {
            known.open = opened;
            folder = std::move(opened);
        }
    }
    m_lastTarget = folder;
    m_lastOwner = owner;
    return folder;
}

bool RestoreJob::restoresInto(const QString& why, const QString& target)
{
    const auto known = m_doubtAnswers.constFind(why);
    if (known != m_doubtAnswers.cend())
        return *known;
    // The window shows what is done before it asks.
    sendReport();
    const bool yes = ask(openToOthersQuestion(why, target), {QStringLiteral("Yes"), QStringLiteral("No")}, 1) == 0;
    m_doubtAnswers.insert(why, yes);
    return yes;
}

bool RestoreJob::copyPlain(const Item& item, disctools::DiscFile& in, platform::PartialFile& out, QString& error)
{
    // Only a plain file of the session is read (a pipe in its place would
    // hold the copy for ever).
    if (!in.isOpen()) {
        error = in.why(item.source);
        return false;
    }
    // What lies on the disc must be the file the list names.
    if (in.size() != item.listedSize) {
        error = item.source + QStringLiteral(": %1 bytes on the disc, %2 in the list").arg(in.size()).arg(item.listedSize);
        return false;
    }
    // A file of more than one chunk is read ahead further.
    const bool longFile = in.size() > kChunkBytes;
    if (longFile)
        ::posix_fadvise(in.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
    if (!out.open()) {
        error = out.errorString();
        m_writeError = out.errorNumber();
        return false;
    }
    const qint64 size = in.size();
    if (longFile)
        setProgress(0, size);
    qint64 done = 0;
    while (done < size) {
        if (stopRequested()) {
            error = QStringLiteral("stopped");
            return false;
        }
        bool readFailed = false;
        const qint64 n = out.copyFrom(in.fd(), qMin(kChunkBytes, size - done), &readFailed);
        if (n < 0) {
            error = (readFailed ? item.source + QStringLiteral(" cannot be read - ") : QString()) + out.errorString();
            if (!readFailed)
                m_writeError = out.errorNumber();
            return false;
        }
        if (n == 0)
            break;
        done += n;
        if (longFile)
            setProgress(done, size);
        // One who looks between the chunks sees what the window was sent.
        if (hook()) {
            sendReport();
            sendGathered();
        }
        chunkDone(item.source, done);
    }
    if (done != size) {
        error = item.source + QStringLiteral(": the file ended early (the disc was removed or is damaged)");
        return false;
    }
    return true;
}

bool RestoreJob::decipher(int row, const Item& item, disctools::DiscFile& opened, platform::PartialFile& out,
                          QString& error)
{
    // Only a plain file of the session is read; an enciphered copy is
    // exactly the cipher buffer of the listed size.
    QFile in;
    if (!opened.openIn(in)) {
        error = opened.isOpen() ? item.source + QStringLiteral(": ") + in.errorString() : opened.why(item.source);
        return false;
    }
    const qint64 length = in.size();
    if (length != cipher::encypher::bufferLength(item.listedSize)) {
        error = item.source + QStringLiteral(": %1 bytes on the disc, not the enciphered form of %2 bytes")
                                  .arg(length)
                                  .arg(item.listedSize);
        return false;
    }
    if (!out.open()) {
        error = out.errorString();
        m_writeError = out.errorNumber();
        return false;
    }
    m_cipherBytesDone = 0;
    m_report.decipherRow = row;
    m_report.decipherLength = length;
    // A long decipher: the window hears of it now.
    if (length > kChunkBytes)
        sendReport();
    if (!m_cipher) {
        // One cipher object for the run: the key schedule is made once.
        m_cipher = std::make_unique<cipher::encypher>();
        m_cipher->detach({[this](std::int64_t offset) { m_cipherBytesDone = offset; },
                          [this] {
                              // A long decipher: what was gathered goes out meanwhile.
                              sendReport(!hook());
                              sendGathered(!hook());
                              chunkDone(m_current, m_cipherBytesDone.load());
                              return stopRequested();
                          }});
    }
    m_current = item.source;
    qint64 declared = -1;
    const bool ok = m_cipher->DecryptFileTo(
        in,
        [&declared, &item](std::int64_t n) {
            declared = n;
            return n == item.listedSize;
        },
        [&out](const char* data, std::int64_t size) { return out.write(data, size); }, m_fileKey);
    if (ok && out.written() == item.listedSize)
        return true;
    if (declared >= 0 && declared != item.listedSize)
        error = item.source + QStringLiteral(": holds %1 bytes, the list says %2").arg(declared).arg(item.listedSize);
    else if (!out.errorString().isEmpty()) {
        error = out.errorString();
        m_writeError = out.errorNumber();
    } else if (stopRequested())
        error = QStringLiteral("stopped");
    else if (!m_cipher->lastMalformation().isEmpty())
        // Garbled on the disc: what it deciphers to is not the file.
        error = item.source + QStringLiteral(": ") + m_cipher->lastMalformation();
    else
        error = item.source + QStringLiteral(": cannot be deciphered with this key");
    out.discard();
    return false;
}

bool RestoreJob::run()
{
    const bool ok = restoreAll();
    // The rest of what the window was not told.
    sendReport();
    return ok;
}

bool RestoreJob::restoreAll()
{
    // Thousands of small files: their rows go out together.
    gatherPosts();
    m_sinceReport.start();
    m_disc = std::make_unique<disctools::DiscFolder>(m_sessionGiven);
    const size_t mostPending = mostPendingFiles();
    // The records whose file is not at their place on the disc: the disc's
    // file there, if any, is not theirs.
    std::vector<Refused> refused;
    if (m_list && m_byName) {
        std::vector<quint32> asked;
        for (const Item& item : m_items) {
            if (item.record >= 0 && !item.source.isEmpty())
                asked.push_back(quint32(item.record));
        }
        if (!asked.empty()) {
            const placerule::ErrorListNames said = verify::errorListNames(m_sessionFolder);
            refused = recordsNotAtTheirPlace(*m_list, *m_byName, said, asked, [this] { return !stopRequested(); });
        }
    }
    for (int row = 0; row < int(m_items.size()); ++row) {
        if (stopRequested())
            break;
        const Item& item = m_items[size_t(row)];
        Result r;
        if (item.source.isEmpty()) {
            r.outcome = Outcome::Unsafe;
            r.error = QStringLiteral("the disc list names no place on the disc for this file");
            finishRow(row, r);
            continue;
        }
        // The disc's file at this place is never this one's, whatever its
        // size: an earlier record's, none, or one the disc's lists cannot
        // give to any record.
        if (const Refused* refusal = item.record >= 0 ? refusalOf(refused, quint32(item.record)) : nullptr) {
            r.outcome = Outcome::Failed;
            r.error = refusedText(item.source, *refusal);
            finishRow(row, r);
            continue;
        }
        // A link on the disc must not lead the copy to a file elsewhere, and
        // only a plain file of the disc is read (a pipe in its place would
        // hold the copy for ever).
        disctools::DiscFile in = m_disc->open(item.source);
        if (!in.isOpen()) {
            r.outcome = in.fault() == disctools::DiscFile::Fault::LeadsOff ? Outcome::Unsafe : Outcome::Failed;
            r.error = r.outcome == Outcome::Unsafe ? leadsOffDiscText(item.source) : in.why(item.source);
            finishRow(row, r);
            continue;
        }
        // The disc's times, looked at before a byte is read (a read may
        // change the access time of a copied disc), and whose file it is.
        struct stat times {};
        const bool timed = ::fstat(in.fd(), &times) == 0;
        // The target folder, opened once: a link at its name is refused, one
        // moved or replaced since gets nothing more, and root puts a user's
        // file only into that user's folders and root's unless told to.
        const std::shared_ptr<const platform::OpenFolder> target =
            targetOf(item, timed ? std::optional<unsigned>(times.st_uid) : std::nullopt, r);
        if (!target) {
            finishRow(row, r);
            continue;
        }
        // Whether the target is still where it was, looked at once a batch
        // and before each long file (a batch's files are looked at again
        // before they take their names).
        const bool longFile = in.size() > kChunkBytes;
        if (longFile || !m_targetsSeen.contains(target.get())) {
            if (!target->stillAtItsPath()) {
                r.outcome = Outcome::Unsafe;
                r.error = targetMovedText(target->path());
                finishRow(row, r);
                continue;
            }
            m_targetsSeen.insert(target.get());
        }
        const Destination d = m_numbers.next(target->path(), item.name, item.suffix, m_reserved, target.get());
        if (!d.found || !insideFolder(d.path, target->path()) || d.name.contains(QLatin1Char('/'))) {
            r.outcome = d.found ? Outcome::Unsafe : Outcome::NoFreeName;
            finishRow(row, r);
            continue;
        }
        r.name = d.name;
        r.number = d.number;
        startRow(row, longFile);
        auto file = std::make_unique<platform::PartialFile>(target, d.name);
        // Never wider than its copy on the disc; one whose mode is not known
        // is its owner's alone.
        file->bringsBack(timed ? unsigned(times.st_mode) : 0600u);
        QString error;
        m_writeError = 0;
        const bool ok = item.enciphered ? decipher(row, item, in, *file, error) : copyPlain(item, in, *file, error);
        if (!ok) {
            file->discard();
            r.outcome = Outcome::Failed;
            r.error = error;
            r.writeError = m_writeError;
            finishRow(row, r);
            continue;
        }
        r.outcome = Outcome::Restored;
        // A deciphered file takes its own time, as far as the disc keeps it.
        if (timed)
            file->keepTimes(times.st_atim,
                            item.enciphered ? decipheredFileTime(times.st_mtim, item.listedDate) : times.st_mtim);
        m_numbers.given(target->path(), item.name, d);
        m_reserved.insert(d.path);
        m_pendingBytes += file->written();
        // Each file waiting holds its descriptor, and its folder's.
        ++m_pendingDescriptors;
        if (!m_pendingFolders.contains(target.get())) {
            m_pendingFolders.insert(target.get());
            ++m_pendingDescriptors;
        }
        m_pending.push_back({row, std::move(file), r});
        if (m_flushing && m_flushing->done)
            finishFlush();
        // A batch is handed over once it is large enough and the one before
        // is through, or the files waiting would hold too many descriptors.
        if ((m_pendingDescriptors >= kBatchFiles || m_pendingBytes >= kBatchBytes)
            && (!m_flushing || m_pendingDescriptors >= mostPending))
            flushPending();
    }
    if (stopRequested()) {
        // The window is going: the batch already being flushed was complete
        // and gets its names; nothing more appears under a name.
        finishFlush();
        m_pending.clear();
        m_pendingDescriptors = 0;
        m_pendingFolders.clear();
        m_waiting.clear();
        m_reserved.clear();
        return fail(QStringLiteral("stopped"));
    }
    flushPending();
    finishFlush();
    return true;
}

} // namespace viewer::restore
