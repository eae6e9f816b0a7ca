#include "viewer/DiscRestore.h"

#include "base/LetterCase.h"
#include "base/encypher.h"
#include "disctools/DiscFile.h"
#include "viewer/DiscLists.h"
#include "viewer/DiscVerify.h"
#include "viewer/ViewerModels.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace viewer::restore {

namespace {

const QChar kBs = QLatin1Char('\\');

// Flush the files written so far once this many wait, or this many bytes.
constexpr size_t kBatchFiles = 256;
constexpr qint64 kBatchBytes = 64LL << 20;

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
    // without one has no place on the disc.
    if (!isSoundFolder(folder) || suffix.isEmpty() || !isSoundExtension(suffix) || !isSoundFileName(name))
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
    QString rel;
    rel.reserve(place.suffix.size() + place.folder.size() + place.name.size() + 5);
    rel += place.suffix;
    rel += QLatin1Char('/');
    for (QChar c : place.folder)
        rel += c == kBs ? QLatin1Char('/') : c;
    rel += place.name;
    if (enciphered)
        rel += QLatin1String(".dec");
    return rel;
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

PlacesNamed::PlacesNamed(const ListStore& list, qsizetype records)
    : m_list(list)
{
    m_first.reserve(records);
}

bool PlacesNamed::namedBefore(const Place& place, int row)
{
    const size_t h = qHash(place);
    const auto it = m_first.constFind(h);
    if (it == m_first.cend()) {
        m_first.insert(h, qint32(row));
        return false;
    }
    if (placeOf(m_list, it.value()) == place)
        return true;
    for (auto other = m_others.constFind(h); other != m_others.cend() && other.key() == h; ++other) {
        if (placeOf(m_list, other.value()) == place)
            return true;
    }
    m_others.insert(h, qint32(row));
    return false;
}

PlaceOwners::PlaceOwners(const ListStore& list, const placerule::ErrorListNames& said, qsizetype records)
    : m_list(list)
    , m_said(said)
    , m_taken(list, records)
{
}

PlaceOwners::Seen* PlaceOwners::seenOf(int row)
{
    const QStringView name = m_list.name(row);
    if (!m_said.mayName(name) || m_list.damaged(row) || !m_said.names(m_list.folder(row), name))
        return nullptr;
    QString key = m_list.folder(row);
    key += QChar(u'\0');
    key += name;
    return &m_named[key];
}

void PlaceOwners::count(int row)
{
    // Only the records next() is given, those that name a place, count.
    if (Seen* s = seenOf(row); s && !placeOf(m_list, row).isNull())
        ++s->of;
}

placerule::Fate PlaceOwners::next(int row, const Place& place)
{
    placerule::Fate said = placerule::Fate::Owner;
    if (Seen* s = seenOf(row))
        said = m_said.said(m_list.folder(row), m_list.name(row), s->seen++, s->of);
    return placerule::fateOnDisc(said, [&] { return m_taken.namedBefore(place, row); });
}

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
    // The records of the name of byName[from], each looked at up to the
    // last one asked; where the next name begins.
    auto oneName = [&](size_t from) {
        const QStringView name = nameOf(byName[from]);
        size_t end = from + 1, last = isAsked[byName[from]] ? from : count;
        for (; end < count && nameOf(byName[end]) == name; ++end) {
            if (isAsked[byName[end]])
                last = end;
        }
        // A record alone with its name that the error list does not name
        // has its file at its place.
        if (last == count || (end - from < 2 && !said.mayName(name)))
            return end;
        PlaceOwners owners(list, said);
        if (said.mayName(name)) {
            for (size_t k = from; k < end; ++k)
                owners.count(int(byName[k]));
        }
        for (size_t k = from; k <= last; ++k) {
            const int row = int(byName[k]);
            const Place place = placeOf(list, row);
            if (place.isNull())
                continue;
            const placerule::Fate f = owners.next(row, place);
            if (f != placerule::Fate::Owner && isAsked[size_t(row)])
                refused.push_back({quint32(row), f});
        }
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

std::optional<placerule::Fate> refusedFate(const std::vector<Refused>& refused, quint32 record)
{
    const auto it = std::lower_bound(refused.begin(), refused.end(), record,
                                     [](const Refused& r, quint32 rec) { return r.record < rec; });
    if (it == refused.end() || it->record != record)
        return std::nullopt;
    return it->fate;
}

QString placeTakenText(const QString& source)
{
    return source + QStringLiteral(": holds the file of an earlier record of the list");
}

QString notCopiedText(const QString& source)
{
    return source + QStringLiteral(": not this file's, the disc's error list names this file as not copied");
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

bool leadsOffDisc(const QString& source, const QString& canonicalSessionFolder)
{
    const QString real = QFileInfo(source).canonicalFilePath();
    return !real.isEmpty() && !insideFolder(real, canonicalSessionFolder);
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
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    auto taken = [&reserved](const QString& p) { return reserved.contains(p) || nameTaken(p); };
    Destination d;
    if (!taken(base + name)) {
        d.found = true;
        d.path = base + name;
        d.name = name;
        return d;
    }
    for (int k = 1; k <= kMaxNumberedNames; ++k) {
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
};

RestoreJob::RestoreJob(std::vector<Item> items, const QString& sessionFolder, const QByteArray& fileKey,
                       QObject* parent)
    : platform::Job(parent)
    , m_items(std::move(items))
    , m_sessionFolder(canonicalFolder(sessionFolder))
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

void RestoreJob::finishRow(int row, const Result& result)
{
    // Results go out in row order: behind a file still waiting for its
    // flush, a result waits too.
    if (!m_pending.empty() || m_flushing) {
        m_waiting.emplace_back(row, result);
        return;
    }
    post([this, row, result] { emit rowFinished(row, result); });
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
    // The disc writes this batch out while the next one is copied; the
    // names stay reserved until finishFlush() has seen them appear.
    m_flusher = std::thread([batch = m_flushing.get()] {
        std::vector<platform::PartialFile*> files;
        files.reserve(batch->files.size());
        for (Pending& p : batch->files)
            files.push_back(p.file.get());
        platform::PartialFile::flushAll(files);
        for (Pending& p : batch->files) {
            // A name another program took meanwhile is never replaced.
            if (!p.file->commitFlushed(false)) {
                p.result.outcome = Outcome::Failed;
                p.result.error = p.file->errorString();
            }
        }
    });
}

void RestoreJob::finishFlush()
{
    if (!m_flushing)
        return;
    m_flusher.join();
    std::vector<std::pair<int, Result>> out;
    out.reserve(m_flushing->files.size() + m_flushing->waiting.size());
    for (Pending& p : m_flushing->files) {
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
        post([this, row, result] { emit rowFinished(row, result); });
}

bool RestoreJob::copyPlain(const Item& item, platform::PartialFile& out, QString& error)
{
    // Only a plain file of the session is read (a pipe in its place would
    // hold the copy for ever).
    const disctools::DiscFile in = disctools::openDiscFile(item.source, m_sessionFolder);
    if (!in.isOpen()) {
        error = in.why(item.source);
        return false;
    }
    // What lies on the disc must be the file the list names.
    if (in.size() != item.listedSize) {
        error = item.source + QStringLiteral(": %1 bytes on the disc, %2 in the list").arg(in.size()).arg(item.listedSize);
        return false;
    }
    ::posix_fadvise(in.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
    if (!out.open()) {
        error = out.errorString();
        return false;
    }
    const qint64 size = in.size();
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
            return false;
        }
        if (n == 0)
            break;
        done += n;
        setProgress(done, size);
        chunkDone(item.source, done);
    }
    if (done != size) {
        error = item.source + QStringLiteral(": the file ended early (the disc was removed or is damaged)");
        return false;
    }
    return true;
}

bool RestoreJob::decipher(int row, const Item& item, platform::PartialFile& out, QString& error)
{
    // Only a plain file of the session is read; an enciphered copy is
    // exactly the cipher buffer of the listed size.
    disctools::DiscFile opened = disctools::openDiscFile(item.source, m_sessionFolder);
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
        return false;
    }
    m_cipherBytesDone = 0;
    post([this, row, length] { emit decipherStarted(row, length); });
    if (!m_cipher) {
        // One cipher object for the run: the key schedule is made once.
        m_cipher = std::make_unique<cipher::encypher>();
        m_cipher->detach({[this](std::int64_t offset) { m_cipherBytesDone = offset; },
                          [this] {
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
    else if (!out.errorString().isEmpty())
        error = out.errorString();
    else if (stopRequested())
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
        // size: an earlier record's, or none.
        if (const auto fate = item.record >= 0 ? refusedFate(refused, quint32(item.record)) : std::nullopt) {
            r.outcome = Outcome::Failed;
            r.error = *fate == placerule::Fate::PlaceTaken ? placeTakenText(item.source) : notCopiedText(item.source);
            finishRow(row, r);
            continue;
        }
        if (item.targetFolder.isEmpty() || !QFileInfo(item.targetFolder).isDir()) {
            r.outcome = Outcome::NoTargetFolder;
            finishRow(row, r);
            continue;
        }
        // A link on the disc must not lead the copy to a file elsewhere.
        if (leadsOffDisc(item.source, m_sessionFolder)) {
            r.outcome = Outcome::Unsafe;
            r.error = leadsOffDiscText(item.source);
            finishRow(row, r);
            continue;
        }
        const Destination d = freeDestination(item.targetFolder, item.name, item.suffix, m_reserved);
        if (!d.found || !insideFolder(d.path, item.targetFolder)) {
            r.outcome = d.found ? Outcome::Unsafe : Outcome::NoFreeName;
            finishRow(row, r);
            continue;
        }
        r.name = d.name;
        r.number = d.number;
        post([this, row] { emit rowStarted(row); });
        auto file = std::make_unique<platform::PartialFile>(d.path);
        QString error;
        const bool ok = item.enciphered ? decipher(row, item, *file, error) : copyPlain(item, *file, error);
        if (!ok) {
            file->discard();
            r.outcome = Outcome::Failed;
            r.error = error;
            finishRow(row, r);
            continue;
        }
        r.outcome = Outcome::Restored;
        m_reserved.insert(d.path);
        m_pendingBytes += file->written();
        m_pending.push_back({row, std::move(file), r});
        if (m_pending.size() >= kBatchFiles || m_pendingBytes >= kBatchBytes)
            flushPending();
    }
    if (stopRequested()) {
        // The window is going: the batch already being flushed was complete
        // and gets its names; nothing more appears under a name.
        finishFlush();
        m_pending.clear();
        m_waiting.clear();
        m_reserved.clear();
        return fail(QStringLiteral("stopped"));
    }
    flushPending();
    finishFlush();
    return true;
}

} // namespace viewer::restore
