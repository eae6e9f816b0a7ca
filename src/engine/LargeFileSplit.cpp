#include "engine/LargeFileSplit.h"

#include "base/ListFile.h"
#include "platform/BIGFILE.h"
#include "platform/PrivateFile.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStorageInfo>

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace splitjob {

namespace {

const QString kBackupCatalogue = QStringLiteral("LARGEFILEBACKUP.csv");
const QString kFullList = QStringLiteral("LargefullList.csv");
const QString kPiecesFolder = QStringLiteral("largefiles");

QString binFolder(const QString& dataFolder)
{
    return dataFolder + QStringLiteral("/bin");
}

// The file being split, read a chunk at a time from its start.
class ChunkSource {
public:
    explicit ChunkSource(int fd)
        : m_fd(fd)
    {
    }

    // Copies the next chunk (fewer bytes at the file's end) into `out`, as
    // a hole where the file has one; the bytes it holds, 0 at the file's
    // end, -1 when the copy failed (*readFailed: on the file's side; the
    // system's reason is out's).
    qint64 copyChunk(platform::PartialFile& out, qint64 chunk, bool* readFailed)
    {
        *readFailed = false;
        if (m_pos >= m_dataEnds)
            lookForData();
        if (m_dataAt >= m_pos + chunk) {
            // Nothing but a hole up to the chunk's end, or to the file's.
            struct stat st {};
            if (::fstat(m_fd, &st) != 0) {
                *readFailed = true;
                return failed(out, errno);
            }
            const qint64 n = qMin<qint64>(chunk, qint64(st.st_size) - m_pos);
            if (n <= 0)
                return 0;
            if (!out.writeHole(n))
                return -1;
            m_pos += n;
            return n;
        }
        if (::lseek(m_fd, off_t(m_pos), SEEK_SET) == off_t(-1)) {
            *readFailed = true;
            return failed(out, errno);
        }
        const qint64 n = out.copyFrom(m_fd, chunk, readFailed);
        if (n > 0)
            m_pos += n;
        return n;
    }

    // Why the file could not be read, when the failure was the source's own
    // (else the piece's reason says it).
    const QString& reason() const { return m_reason; }

    // Whether the file holds a byte at `offset` (it grew past its size).
    bool moreAfter(qint64 offset) const
    {
        char b;
        return ::pread(m_fd, &b, 1, off_t(offset)) > 0;
    }

private:
    // Where the next data lies from here on, and where that stretch ends.
    void lookForData()
    {
        const off_t data = ::lseek(m_fd, off_t(m_pos), SEEK_DATA);
        if (data == off_t(-1)) {
            // ENXIO: nothing but a hole from here to the end; a file system
            // that cannot tell: data throughout.
            m_dataAt = errno == ENXIO ? std::numeric_limits<qint64>::max() : m_pos;
            m_dataEnds = std::numeric_limits<qint64>::max();
            return;
        }
        m_dataAt = qint64(data);
        const off_t hole = ::lseek(m_fd, data, SEEK_HOLE);
        m_dataEnds = hole == off_t(-1) ? std::numeric_limits<qint64>::max() : qint64(hole);
    }
    qint64 failed(platform::PartialFile&, int err)
    {
        m_reason = platform::errnoText(err);
        return -1;
    }

    int m_fd;
    QString m_reason;
    qint64 m_pos = 0;
    qint64 m_dataAt = 0;
    qint64 m_dataEnds = -1; // looked at before the first chunk
};

// A name from the list is one file name: it cannot lead out of the pieces'
// folder.
bool isPlainName(const QString& name)
{
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..")
        && !name.contains(QLatin1Char('/'));
}

} // namespace

QString piecesFolder(const QString& dataFolder)
{
    return binFolder(dataFolder) + QLatin1Char('/') + kPiecesFolder;
}

QString backupCataloguePath(const QString& dataFolder)
{
    return binFolder(dataFolder) + QLatin1Char('/') + kBackupCatalogue;
}

QString fullListPath(const QString& dataFolder)
{
    return binFolder(dataFolder) + QLatin1Char('/') + kFullList;
}

QString pieceName(const QString& name, int piece)
{
    return name + QLatin1Char('.') + QString::number(piece);
}

QString SplitState::discText() const
{
    return QString::number(SplitDiscNumber) + QLatin1Char('/') + QString::number(SplitDiscsRequired);
}

SplitRequest SplitRequest::forFile(const LargeFileRow& row, qint64 capacity, const QString& dataFolder,
                                   int discsRequired)
{
    SplitRequest r;
    r.rows = {row};
    r.rows.first().ticked = true;
    r.selectedBytes = row.sizeText.trimmed().toLongLong();
    r.capacity = capacity;
    r.dataFolder = dataFolder;
    r.discsRequired = discsRequired;
    return r;
}

SplitJob::SplitJob(SplitRequest request, QObject* parent)
    : Job(parent)
    , m_req(std::move(request))
{
    m_work.SplitDiscsRequired = m_req.discsRequired;
    m_work.SplitStartRow = m_req.startRow;
    m_shared = m_work;
}

SplitJob::~SplitJob()
{
    // The work reads this job's members: it ends before they go.
    requestStop();
    wait();
}

SplitState SplitJob::state() const
{
    QMutexLocker lock(&m_stateMutex);
    SplitState s = m_shared;
    // A stop that came after the last step still ends the job as failed.
    if (hasFinished() && !succeeded() && s.SplitError.isEmpty())
        s.SplitError = errorString();
    return s;
}

SplitJob::Outcome SplitJob::outcome() const
{
    if (hasFinished() && succeeded())
        return Outcome::Split;
    return m_noRoom ? Outcome::NoRoom : Outcome::Failed;
}

QString SplitJob::noRoomText(qint64 freeBytes, qint64 fileBytes)
{
    return QStringLiteral("Insufficient Disk Space to Split Files.\n\nDiskspace = ") + QString::number(freeBytes)
        + QStringLiteral("\nRequired =  ") + QString::number(fileBytes);
}

void SplitJob::chunkWritten(qint64)
{
}

void SplitJob::publish()
{
    QMutexLocker lock(&m_stateMutex);
    m_shared = m_work;
}

bool SplitJob::failSplit(const QString& text)
{
    m_work.SplitError = text;
    publish();
    return fail(text);
}

bool SplitJob::run()
{
    m_work.SplitError.clear();
    publish();
    if (m_req.capacity <= 0)
        return failSplit(QStringLiteral("Failed to Split Files - No Media Size Detected"));
    QString remaining;
    if (!removeWork(&remaining))
        return failSplit(QStringLiteral("Failed to Delete Old Split Files - ") + remaining);
    // The pieces bear the file's name: their folder is its owner's alone.
    platform::makePrivateFolders(piecesFolder(m_req.dataFolder));
    bool ok = SplitCheckedLargeFiles() && writeCatalogues();
    if (ok && stopRequested())
        ok = failSplit(QStringLiteral("stopped"));
    if (!ok) {
        removeWork(nullptr);
        if (m_req.lists)
            m_req.lists->discard();
    }
    return ok;
}

// Removes the pieces folder and both catalogues, whatever the letter case of
// their names. False (and the first name that stays in *remaining) when
// something cannot be removed.
bool SplitJob::removeWork(QString* remaining)
{
    const QString bin = binFolder(m_req.dataFolder);
    const QStringList names = QDir(bin).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& n : names) {
        const bool pieces = n.compare(kPiecesFolder, Qt::CaseInsensitive) == 0;
        if (!pieces && n.compare(kBackupCatalogue, Qt::CaseInsensitive) != 0
            && n.compare(kFullList, Qt::CaseInsensitive) != 0)
            continue;
        const QString path = bin + QLatin1Char('/') + n;
        const QFileInfo fi(path);
        // Only the pieces folder is emptied with its content; anything else
        // in a catalogue's place is not ours to remove.
        if (pieces && fi.isDir() && !fi.isSymLink())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
        if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
            if (remaining)
                *remaining = path;
            return false;
        }
    }
    return true;
}

bool SplitJob::SplitCheckedLargeFiles()
{
    bool splitAny = false;
    for (int i = qMax(1, m_req.startRow); i <= m_req.rows.size(); ++i) {
        const LargeFileRow& row = m_req.rows.at(i - 1);
        if (!row.ticked)
            continue;
        setStep(i, row.name);
        if (m_req.selectedBytes >= kPieceLimitBytes || m_req.selectedBytes > m_req.capacity) {
            m_work.SplitStartRow = i;
            publish();
            bool listed = false;
            const qint64 listedBytes = row.sizeText.trimmed().toLongLong(&listed);
            if (!SplitLargeFile(row.folder, row.name, listed ? listedBytes : -1, row.listed, kChunkBytes))
                return false;
            m_fileLines.push_back({row, m_work.SplitPieceNumber, m_work.SplitDiscNumber});
            splitAny = true;
        }
    }
    // A run that split nothing is no set.
    if (!splitAny)
        return failSplit(QStringLiteral("Failed to Split Files - No File larger than the Media Selected"));
    return true;
}

bool SplitJob::SplitLargeFile(const QString& folder, const QString& name, qint64 listedBytes,
                              const platform::FileIdentity& listed, qint64 chunk)
{
    SplitState& s = m_work;
    const qint64 capacity = m_req.capacity;
    s.SplitDiscNumber = 1;
    s.SplitDiscLeft = capacity;
    s.SplitPieceLimit = qMin(capacity, kPieceLimitBytes);
    s.SplitPieceBytes = 0;
    s.SplitPieceNumber = 1;
    s.SplitDiscsUsed = 1;
    s.SplitRemaining = 0;
    s.fileBytes = 0;
    publish();

    // The source: read only, and it must exist; nothing is created in its
    // place.
    platform::OpenFd src;
    QString root;
    QByteArray below;
    const bool onDrive = !m_req.drives.toNative(folder).isEmpty();
    // Why it cannot be opened: the system's reason, or the list's.
    QString openFailure = !onDrive ? QStringLiteral("the drive %1 is not present").arg(folder.left(2))
                                   : QStringLiteral("not a file name");
    if (onDrive && isPlainName(name) && m_req.drives.toNativeBelowRoot(folder + name, &root, &below)) {
        const platform::ListedOpen o = platform::openListedFile(QFile::encodeName(root), below, listed);
        switch (o.outcome) {
        case platform::ListedOpen::Opened: src.fd = o.fd; break;
        case platform::ListedOpen::Link: openFailure = QStringLiteral("the file or its folder is now a link"); break;
        case platform::ListedOpen::Replaced: openFailure = QStringLiteral("the file was replaced since the listing"); break;
        case platform::ListedOpen::NotPlain:
            openFailure = QStringLiteral("the file is no longer a plain file - ")
                + platform::notPlainFileText(o.status.st_mode);
            break;
        case platform::ListedOpen::Failed: openFailure = platform::errnoText(o.error); break;
        }
    }
    if (src.fd < 0)
        return failSplit(QStringLiteral("Failed to Open File for Reading - ") + openFailure);
    const QString readFailure = QStringLiteral("Failed to Read Large File - ") + name;
    // The file as the split begins, looked at before a byte is read: every
    // piece carries its times, so the disc holds the file's own dates and a
    // rejoin gives them back, and its mode, so no piece is wider than the
    // file; once it is read, it must still be as it was.
    struct stat opened {};
    if (::fstat(src.fd, &opened) != 0)
        return failSplit(readFailure + QStringLiteral(" - ") + platform::errnoText(errno));
    BIGFILE::GetLargeFileSize(src.fd, s.SplitRemaining);
    s.fileBytes = s.SplitRemaining;
    publish();

    // The pieces take as much room as the file.
    const QString dir = piecesFolder(m_req.dataFolder);
    const QStorageInfo storage(dir);
    const qint64 freeBytes = storage.isValid() ? storage.bytesAvailable() : 0;
    if (!(freeBytes > s.fileBytes)) {
        m_noRoom = true;
        return failSplit(noRoomText(freeBytes, s.fileBytes));
    }

    // The catalogues give the listed size, and Cvrj rejoins the pieces to
    // it: a file that has another size now is not the file that was listed.
    if (s.fileBytes != listedBytes)
        return failSplit(QStringLiteral("Failed to Split Large File - %1 changed since the listing (listed %2 bytes, "
                                        "now %3 bytes)")
                             .arg(name, listedBytes < 0 ? QStringLiteral("?") : QString::number(listedBytes))
                             .arg(s.fileBytes));

    // Each piece is a new file under a temporary name; it takes its final
    // name when it is complete and synced, and never replaces a file there.
    std::unique_ptr<platform::PartialFile> piece;
    bool pieceOpen = false;
    qint64 pieceHolds = 0; // the bytes of the file in the piece being written
    auto startPiece = [&] {
        piece = std::make_unique<platform::PartialFile>(dir + QLatin1Char('/') + pieceName(name, s.SplitPieceNumber));
        piece->copyOf(opened.st_mode);
        pieceOpen = piece->open();
        pieceHolds = 0;
        publish();
        post([this, p = s.SplitPieceNumber, d = s.SplitDiscNumber, l = s.SplitPieceLimit] {
            emit pieceStarted(p, d, l);
        });
    };
    // The catalogue gives each piece its real size: the pieces add up to
    // the file (a last piece holds less than its count by chunk).
    auto closePiece = [&] {
        piece->keepTimes(opened.st_atim, opened.st_mtim);
        if (!piece->commit(false))
            return false;
        m_pieceLines.push_back({folder, name, pieceHolds, s.SplitPieceNumber, s.SplitDiscNumber});
        return true;
    };
    // A piece that could not be made or written says why: on a full disc,
    // that the disc is full.
    auto pieceFailed = [&](const QString& text) {
        return failSplit(text + QString::number(s.SplitPieceNumber) + QStringLiteral(" - ") + piece->reason());
    };
    const QString writeFailure = QStringLiteral("Failed to Write to Split File - ");
    const QString pieceOpenFailure = QStringLiteral("Failed to Open Split Writing File - ");

    // The file is copied a chunk at a time by the kernel (no byte passes
    // through this program where the file systems allow it); a chunk that
    // lies in a hole of the file becomes a hole of its piece, so a sparse
    // file (a disc image, a virtual machine's disk) takes no room where it
    // has none. Where the file's data lies is asked once for each stretch
    // of data.
    ChunkSource source(src.fd);
    qint64 bytesRead = 0;
    startPiece();
    setProgress(0, s.fileBytes);
    int lastRecorded = 0;
    for (;;) {
        if (stopRequested())
            return failSplit(QStringLiteral("stopped"));
        if (!pieceOpen)
            return pieceFailed(pieceOpenFailure);
        // Every byte must go down; a copy that cannot finish fails the
        // split. The piece is synced once, when it is complete.
        // Never past the size the file had when it was opened: bytes beyond
        // it mean it grew meanwhile, and the pieces would hold only part.
        if (bytesRead >= s.fileBytes) {
            if (source.moreAfter(bytesRead))
                return failSplit(readFailure + QStringLiteral(" (the file grew while it was split)"));
            break;
        }
        bool readFailed = false;
        const qint64 got = source.copyChunk(*piece, qMin(chunk, s.fileBytes - bytesRead), &readFailed);
        if (got < 0)
            return readFailed ? failSplit(readFailure + QStringLiteral(" - ")
                                          + (source.reason().isEmpty() ? piece->reason() : source.reason()))
                              : pieceFailed(writeFailure);
        if (got == 0)
            break; // the file ended inside this piece
        bytesRead += got;
        pieceHolds += got;
        s.SplitPieceBytes += kChunkBytes;
        s.SplitRemaining = s.SplitRemaining <= kChunkBytes ? 0 : s.SplitRemaining - kChunkBytes;
        publish();
        setProgress(bytesRead, s.fileBytes);
        chunkWritten(bytesRead);

        if (s.SplitPieceLimit > s.SplitPieceBytes)
            continue;

        if (!closePiece())
            return pieceFailed(writeFailure);
        lastRecorded = s.SplitPieceNumber;

        if (s.SplitRemaining > 0) {
            s.SplitDiscLeft -= s.SplitPieceBytes;
            if (s.SplitDiscLeft >= kPieceLimitBytes) {
                s.SplitPieceLimit = kPieceLimitBytes;
            } else if (s.SplitDiscLeft > 0) {
                s.SplitPieceLimit = s.SplitDiscLeft;
            } else {
                s.SplitDiscLeft = capacity;
                s.SplitPieceLimit = qMin(capacity, kPieceLimitBytes);
                s.SplitDiscNumber += 1;
                s.SplitPieceLimit = qMin(s.SplitPieceLimit, s.SplitRemaining);
            }
        }
        if (s.SplitRemaining <= 0) {
            // Bytes beyond the size the file had when it was opened: it grew
            // meanwhile, and the pieces would hold only part of it.
            if (source.moreAfter(bytesRead))
                return failSplit(readFailure + QStringLiteral(" (the file grew while it was split)"));
            break;
        }
        s.SplitPieceNumber += 1;
        s.SplitPieceBytes = 0;
        startPiece();
    }

    // The file ended before the size it had when it was opened: the pieces
    // would join to a shorter file than the catalogues give.
    if (bytesRead != s.fileBytes)
        return failSplit(readFailure + QStringLiteral(" (the file shrank while it was split)"));
    // Written while it was read, at its size too: the pieces would join to
    // its old bytes and its new side by side, a file it never was.
    if (!platform::FileStamp::of(opened).matchesOpen(src.fd))
        return failSplit(readFailure + QStringLiteral(" (the file changed while it was split)"));
    if (s.SplitPieceNumber > lastRecorded) {
        if (!pieceOpen)
            return pieceFailed(pieceOpenFailure);
        if (!closePiece())
            return pieceFailed(writeFailure);
    }
    s.SplitDiscsUsed = s.SplitDiscNumber;
    publish();
    setProgress(bytesRead, s.fileBytes);
    return true;
}

bool SplitJob::writeCatalogues()
{
    using listfile::number;
    using listfile::text;
    engine::NewSetLists* lists = m_req.lists.get();
    if (lists && !lists->isOpen())
        return failSplit(QStringLiteral("Failed to Write Large File Catalogue - ") + lists->place() + QStringLiteral(" - ")
                         + lists->errorString());
    auto write = [this, lists](const QString& path, const QVector<QVector<listfile::Field>>& records) {
        const QString name = QFileInfo(path).fileName();
        listfile::Writer w(lists ? lists->path(name) : path);
        for (const auto& r : records)
            w.write(r);
        if (w.commit() && w.records() == records.size()) {
            if (lists)
                lists->add(name);
            return true;
        }
        const QString why = w.errorString();
        return failSplit(QStringLiteral("Failed to Write Large File Catalogue - ") + name
                         + (why.isEmpty() ? QString() : QStringLiteral(" - ") + why));
    };
    QVector<QVector<listfile::Field>> pieces;
    for (const PieceLine& l : m_pieceLines)
        pieces.push_back({text(l.folder), text(l.name), number(l.pieceBytes), number(qint64(l.piece)), number(qint64(l.disc))});
    QVector<QVector<listfile::Field>> files;
    for (const FileLine& f : m_fileLines) {
        const LargeFileRow& r = f.row;
        files.push_back({text(QStringLiteral("SUCCESS")), text(r.name), text(r.sizeText), text(r.folder), text(r.dateText),
                         number(qint64(f.pieces)), number(qint64(f.discs))});
    }
    // The list of split files last: it says the set is complete.
    return write(backupCataloguePath(m_req.dataFolder), pieces) && write(fullListPath(m_req.dataFolder), files);
}

} // namespace splitjob
