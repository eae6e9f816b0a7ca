#include "largefile/LGEFILE.h"

#include "base/ListFile.h"
#include "platform/BIGFILE.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStorageInfo>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace largefile {

namespace {

const QString kBackupCatalogue = QStringLiteral("LARGEFILEBACKUP.csv");
const QString kFullList = QStringLiteral("LargefullList.csv");
const QString kPiecesFolder = QStringLiteral("largefiles");

QString binFolder(const QString& dataFolder)
{
    return dataFolder + QStringLiteral("/bin");
}

// Reads until the chunk is full or the file ends (a regular file delivers
// all it has, but an interrupted read must not end a chunk early: every
// piece but the last holds whole chunks). -1 on a read error.
qint64 readChunk(int fd, char* buf, qint64 chunk)
{
    qint64 got = 0;
    while (got < chunk) {
        const ssize_t n = ::read(fd, buf + got, size_t(chunk - got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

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
    QDir().mkpath(piecesFolder(m_req.dataFolder));
    bool ok = SplitCheckedLargeFiles() && writeCatalogues();
    if (ok && stopRequested())
        ok = failSplit(QStringLiteral("stopped"));
    if (!ok)
        removeWork(nullptr);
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

    const QString readFailure = QStringLiteral("Failed to Read Large File - ") + name;
    // A read that failed says why.
    auto readFailed = [&] { return failSplit(readFailure + QStringLiteral(" - ") + platform::errnoText(errno)); };
    // One buffer serves every chunk.
    std::unique_ptr<char[]> buffer(new char[size_t(chunk)]);
    qint64 bytesRead = 0;
    qint64 last = readChunk(src.fd, buffer.get(), chunk);
    if (last < 0)
        return readFailed();
    bytesRead += last;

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
    auto startPiece = [&] {
        piece = std::make_unique<platform::PartialFile>(dir + QLatin1Char('/') + pieceName(name, s.SplitPieceNumber));
        pieceOpen = piece->open();
        publish();
        post([this, p = s.SplitPieceNumber, d = s.SplitDiscNumber, l = s.SplitPieceLimit] {
            emit pieceStarted(p, d, l);
        });
    };
    auto closePiece = [&] {
        if (!piece->commit(false))
            return false;
        m_pieceLines.push_back({folder, name, s.SplitPieceBytes, s.SplitPieceNumber, s.SplitDiscNumber});
        return true;
    };
    // A piece that could not be made or written says why: on a full disc,
    // that the disc is full.
    auto pieceFailed = [&](const QString& text) {
        return failSplit(text + QString::number(s.SplitPieceNumber) + QStringLiteral(" - ") + piece->reason());
    };
    const QString writeFailure = QStringLiteral("Failed to Write to Split File - ");
    const QString pieceOpenFailure = QStringLiteral("Failed to Open Split Writing File - ");
    startPiece();
    int lastRecorded = 0;
    setProgress(0, s.fileBytes);

    for (;;) {
        if (last == 0)
            break; // the file ended inside this piece
        if (stopRequested())
            return failSplit(QStringLiteral("stopped"));
        if (!pieceOpen)
            return pieceFailed(pieceOpenFailure);
        // Every byte must go down; a write that cannot finish fails the
        // split. The piece is synced once, when it is complete.
        if (!piece->writeSparse(buffer.get(), last))
            return pieceFailed(writeFailure);
        s.SplitPieceBytes += kChunkBytes;
        s.SplitRemaining = s.SplitRemaining <= kChunkBytes ? 0 : s.SplitRemaining - kChunkBytes;
        publish();
        setProgress(bytesRead, s.fileBytes);
        chunkWritten(bytesRead);

        last = readChunk(src.fd, buffer.get(), chunk);
        if (last < 0)
            return readFailed();
        bytesRead += last;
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
            if (last > 0)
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
    auto write = [this](const QString& path, const QVector<QVector<listfile::Field>>& records) {
        listfile::Writer w(path);
        for (const auto& r : records)
            w.write(r);
        if (w.commit() && w.records() == records.size())
            return true;
        const QString why = w.errorString();
        return failSplit(QStringLiteral("Failed to Write Large File Catalogue - ") + QFileInfo(path).fileName()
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

} // namespace largefile
