#include "engine/EncryptPass.h"

#include "engine/WorkTree.h"
#include "base/encypher.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <numeric>
#include <thread>

#include <sys/stat.h>

namespace encryptpass {

namespace {

// How often the pass tells the window where it is.
constexpr int kReportEveryMs = 20;

const QString kChanged = QStringLiteral("the file changed since the listing");
const QString kNowALink = QStringLiteral("the file or its folder is now a link");
const QString kReplaced = QStringLiteral("the file was replaced since the listing");

// Opens file i of the pass as a listed file is opened for a burn; -1 with
// why (and *changed for a link or another file in its place) when it is
// not the file the listing saw, or cannot be opened.
int openSource(const PassFiles& files, qint64 i, bool* changed, QString* why)
{
    const QString source = files.sourcePath(i);
    const QByteArray below = platform::pathBelow(files.driveFolderOf(i), source);
    if (source.isEmpty() || below.isEmpty()) {
        *why = QStringLiteral("the file no longer exists");
        return -1;
    }
    const platform::ListedOpen o =
        platform::openListedFile(QFile::encodeName(files.driveFolderOf(i)), below, files.listed(i));
    switch (o.outcome) {
    case platform::ListedOpen::Opened:
        return o.fd;
    case platform::ListedOpen::Link:
        *changed = true;
        *why = kNowALink;
        return -1;
    case platform::ListedOpen::Replaced:
        *changed = true;
        *why = kReplaced;
        return -1;
    case platform::ListedOpen::NotPlain:
        *why = QStringLiteral("the file is no longer a plain file - ") + platform::notPlainFileText(o.status.st_mode);
        return -1;
    case platform::ListedOpen::Failed:
        break;
    }
    *why = o.error == ENOENT || o.error == ENOTDIR ? QStringLiteral("the file no longer exists")
                                                   : platform::errnoText(o.error);
    return -1;
}

// Makes a folder with those above it; false with the system's reason for
// the first that could not be made.
bool makeFolder(const QString& folder, QString* why)
{
    if (QFileInfo(folder).isDir())
        return true;
    const QByteArray path = QFile::encodeName(QDir::cleanPath(folder));
    for (qsizetype at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/')
            continue;
        const QByteArray part = path.left(at);
        if (::mkdir(part.constData(), 0777) != 0 && errno != EEXIST) {
            *why = platform::errnoText(errno);
            return false;
        }
    }
    return true;
}

// Why a file could not be enciphered, found out after the cipher refused it:
// the text for the file, and the cause alone. The file is looked at again
// as it was opened (openSource), never through what took its place.
QString failureReason(const PassFiles& files, qint64 i, const QString& copyFolder,
                      const cipher::encypher::FileError& cipherError, bool* changed, QString* reason)
{
    const int fd = openSource(files, i, changed, reason);
    if (fd < 0)
        return *reason;
    const platform::OpenFd source(fd);
    // It shrank while it was read.
    struct stat st {};
    if (::fstat(source.fd, &st) == 0 && qint64(st.st_size) != files.size(i)) {
        *changed = true;
        *reason = kChanged;
        return kChanged;
    }
    if (!cipherError.output && !cipherError.reason.isEmpty()) {
        *reason = cipherError.reason;
        return cipherError.reason;
    }
    if (!QFileInfo(copyFolder).isDir()) {
        *reason = QStringLiteral("the folder of its enciphered copy could not be made");
        return QStringLiteral("the folder %1 could not be made").arg(copyFolder);
    }
    const QString text = QStringLiteral("its enciphered copy could not be written into %1").arg(copyFolder);
    if (cipherError.reason.isEmpty()) {
        *reason = QStringLiteral("its enciphered copy could not be written");
        return text;
    }
    *reason = cipherError.reason;
    return text + QStringLiteral(" - ") + cipherError.reason;
}

} // namespace

QString workTree(const QString& dataFolder)
{
    return platform::findNoCase(dataFolder + QStringLiteral("/bin"), QStringLiteral("ENCODE"));
}

QString copyFolder(const QString& tree, const QString& suffix, const QString& driveFormFolder)
{
    return placerule::workCopyFolder(tree, suffix, driveFormFolder);
}

QString copyName(QStringView name)
{
    return placerule::workCopyName(name);
}

qint64 roomNeeded(const std::vector<qint64>& sizes)
{
    qint64 sum = 0;
    for (qint64 n : sizes)
        sum += cipher::encypher::bufferLength(n);
    return sum;
}

// ---------------------------------------------------------------- PassFiles

quint32 PassFiles::folderId(const QString& folder)
{
    auto it = m_folderIds.constFind(folder);
    if (it != m_folderIds.constEnd())
        return it.value();
    const quint32 id = quint32(m_folders.size());
    m_folders.push_back(folder);
    m_folderIds.insert(folder, id);
    return id;
}

void PassFiles::add(const QString& driveFolder, const QString& sourceFolder, const QString& copyFolder,
                    QStringView name, qint64 size, const platform::FileIdentity& listed)
{
    File f;
    f.size = size;
    f.listed = listed;
    f.driveFolder = folderId(driveFolder);
    f.sourceFolder = folderId(sourceFolder);
    f.copyFolder = folderId(copyFolder);
    f.nameAt = quint32(m_names.size());
    f.nameLength = quint32(name.size());
    m_names.append(name);
    m_files.push_back(f);
}

QStringView PassFiles::name(qint64 i) const
{
    const File& f = m_files[size_t(i)];
    return QStringView(m_names).mid(f.nameAt, f.nameLength);
}

QString PassFiles::sourcePath(qint64 i) const
{
    // A folder on a drive this machine does not map has no native form: no
    // path, so the file fails rather than being looked for elsewhere.
    const QString& folder = m_folders[int(m_files[size_t(i)].sourceFolder)];
    if (folder.isEmpty())
        return QString();
    QString path = folder;
    path += name(i);
    return path;
}

QString PassFiles::copyPath(qint64 i) const
{
    QString path = copyFolderOf(i);
    path += copyName(name(i));
    return path;
}

// ---------------------------------------------------------------- the job

EncryptPassJob::EncryptPassJob(PassFiles files, QByteArray fileKey, int workers, QObject* parent)
    : Job(parent)
    , m_files(std::move(files))
    , m_key(std::move(fileKey))
    , m_workers(workers > 0 ? workers : qMax(1, QThread::idealThreadCount()))
{
}

EncryptPassJob::~EncryptPassJob()
{
    requestStop();
    wait();
}

std::vector<qint64> EncryptPassJob::schedule(int workers) const
{
    // In list order, so that the first file not yet done is always among
    // those being worked on, and the window sees the pass move on as it
    // would one file after the other. With several workers the largest files
    // (up to one fewer than the workers, each a good share of the pass)
    // start at once: a long file that came last would keep one worker busy
    // after the others have finished.
    const qint64 n = m_files.count();
    std::vector<qint64> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), qint64(0));
    if (workers < 2)
        return order;
    qint64 total = 0;
    for (qint64 i = 0; i < n; ++i)
        total += m_files.size(i);
    const qint64 share = total / (4 * qint64(workers));
    std::vector<qint64> bySize = order;
    const size_t early = size_t(qMin<qint64>(workers - 1, n));
    std::partial_sort(bySize.begin(), bySize.begin() + early, bySize.end(),
                      [this](qint64 a, qint64 b) { return m_files.size(a) > m_files.size(b); });
    std::vector<char> first(static_cast<size_t>(n), 0);
    for (size_t k = 0; k < early; ++k) {
        if (m_files.size(bySize[k]) > 0 && m_files.size(bySize[k]) >= share)
            first[size_t(bySize[k])] = 1;
    }
    std::stable_partition(order.begin(), order.end(), [&](qint64 i) { return first[size_t(i)] != 0; });
    return order;
}

bool EncryptPassJob::run()
{
    const qint64 n = m_files.count();
    if (n == 0)
        return true;
    if (m_key.isEmpty())
        return fail(QStringLiteral("no file key"));

    // What the workers leave for the reporting loop below: per file its
    // state (0 waiting, 1 done, 2 failed, 3 failed as changed; written last,
    // with release), its reason and the offset its cipher has reached.
    std::unique_ptr<std::atomic<int>[]> state(new std::atomic<int>[size_t(n)]);
    std::unique_ptr<std::atomic<qint64>[]> offset(new std::atomic<qint64>[size_t(n)]);
    for (qint64 i = 0; i < n; ++i) {
        state[size_t(i)].store(0, std::memory_order_relaxed);
        offset[size_t(i)].store(0, std::memory_order_relaxed);
    }
    std::vector<QString> errors(static_cast<size_t>(n));
    std::vector<QString> reasons(static_cast<size_t>(n));
    const int count = int(qMin<qint64>(m_workers, n));
    const std::vector<qint64> order = schedule(count);
    std::atomic<qint64> next{0};

    auto worker = [&] {
        cipher::encypher e;
        std::atomic<qint64>* current = nullptr;
        e.detach({[&current](std::int64_t o) {
                      if (current)
                          current->store(o, std::memory_order_relaxed);
                  },
                  [this] { return stopRequested(); }});
        e.key(m_key);
        QString madeFolder;
        QString folderFailure; // why madeFolder could not be made
        for (;;) {
            const qint64 k = next.fetch_add(1);
            if (k >= n || stopRequested())
                break;
            const qint64 i = order[size_t(k)];
            current = &offset[size_t(i)];
            bool ok = false;
            bool changed = false;
            try {
                const QString& folder = m_files.copyFolderOf(i);
                if (folder != madeFolder) {
                    // An existing folder is no error; one that cannot be
                    // made fails the file below.
                    folderFailure.clear();
                    makeFolder(folder, &folderFailure);
                    madeFolder = folder;
                }
                const qint64 listed = m_files.size(i);
                QString refused;
                const int in = openSource(m_files, i, &changed, &refused);
                // The copy takes the file's mode (never wider than the
                // file) and its times onto the disc, so a restore gives the
                // file its own date back; written while it was read (at its
                // size too), the file leaves no copy and is changed.
                if (in >= 0) {
                    ok = e.EncryptFile(in, m_files.copyPath(i), true, QByteArray(), [&](std::int64_t n) {
                        changed = n != listed;
                        return !changed;
                    });
                    changed = changed || (!ok && e.lastFileError().changed);
                }
                if (!ok && stopRequested())
                    break; // the file was not done: the pass as a whole failed
                if (in < 0) {
                    errors[size_t(i)] = refused;
                    reasons[size_t(i)] = refused;
                } else if (!ok && changed) {
                    errors[size_t(i)] = kChanged;
                    reasons[size_t(i)] = kChanged;
                } else if (!ok) {
                    errors[size_t(i)] =
                        failureReason(m_files, i, folder, e.lastFileError(), &changed, &reasons[size_t(i)]);
                    if (!folderFailure.isEmpty() && !QFileInfo(folder).isDir()) {
                        errors[size_t(i)] = QStringLiteral("the folder %1 could not be made - %2").arg(folder, folderFailure);
                        reasons[size_t(i)] = folderFailure;
                    }
                }
            } catch (...) {
                ok = false;
                changed = false;
                errors[size_t(i)] = QStringLiteral("unexpected failure");
                reasons[size_t(i)] = errors[size_t(i)];
            }
            state[size_t(i)].store(ok ? 1 : changed ? 3 : 2, std::memory_order_release);
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(size_t(count));
    for (int k = 0; k < count; ++k)
        threads.emplace_back(worker);

    // Reports in list order: each file when it and all before it are done.
    qint64 front = 0;
    qint64 shown = 0; // the file step() named last
    setStep(0, m_files.name(0).toString());
    while (front < n && !stopRequested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kReportEveryMs));
        const qint64 first = front;
        QVector<FileOutcome> done;
        while (front < n) {
            const int s = state[size_t(front)].load(std::memory_order_acquire);
            if (s == 0)
                break;
            done.push_back({s == 1, errors[size_t(front)], reasons[size_t(front)], s == 3});
            ++front;
        }
        if (!done.isEmpty()) {
            post([this, first, done] { emit filesDone(first, done); });
            shown = qMin(front, n - 1);
            setStep(shown, m_files.name(shown).toString());
        }
        // The last file's buffer is full once the pass is through.
        const qint64 L = cipher::encypher::bufferLength(m_files.size(shown));
        setProgress(front < n ? offset[size_t(front)].load(std::memory_order_relaxed) : L, L);
    }
    for (std::thread& t : threads)
        t.join();
    if (front < n)
        return fail(QStringLiteral("stopped"));
    return true;
}

} // namespace encryptpass
