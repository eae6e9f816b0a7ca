#include "rejoin/JoinCatalogue.h"

#include "base/ListFile.h"
#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>

namespace rejoin {

namespace {

const QString kBackupCatalogue = QStringLiteral("LARGEFILEBACKUP.csv");
const QString kFullList = QStringLiteral("LargefullList.csv");

QString existing(const QString& root, const QString& name)
{
    const QString p = platform::findNoCase(root, name);
    return QFileInfo(p).isFile() ? p : QString();
}

// A whole number in plain digits; -1 otherwise.
qint64 digits(const QString& s)
{
    if (s.isEmpty() || s.size() > 18)
        return -1;
    for (QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
    }
    return s.toLongLong();
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

} // namespace

QString fullListPath(const QString& root)
{
    return existing(root, kFullList);
}

QString backupCataloguePath(const QString& root)
{
    return existing(root, kBackupCatalogue);
}

qint64 Catalogue::fileBytes() const
{
    return digits(SplitFileSize);
}

qint64 Catalogue::expectedBytes(int piece) const
{
    if (piece < 1 || piece > pieces.size())
        return -1;
    if (piece < pieces.size())
        return pieces.at(piece - 1).pieceBytes;
    qint64 before = 0;
    for (int i = 0; i + 1 < pieces.size(); ++i)
        before += pieces.at(i).pieceBytes;
    return fileBytes() - before;
}

CatalogueRead readCatalogue(const QString& root, Catalogue& out)
{
    out = Catalogue();
    bool ok = false;
    const QVector<QStringList> lines = listfile::readAllLines(backupCataloguePath(root), &ok);
    if (!ok)
        return CatalogueRead::Unreadable;
    for (const QStringList& l : lines) {
        if (l.size() == 1 && l.first().isEmpty())
            continue; // a blank line
        PieceEntry e;
        e.folder = l.value(0);
        if (e.folder.isEmpty())
            return CatalogueRead::Unreadable;
        e.name = l.value(1);
        bool n1 = false, n2 = false, n3 = false;
        e.pieceBytes = l.value(2).toLongLong(&n1);
        e.piece = l.value(3).toInt(&n2);
        e.disc = l.value(4).toInt(&n3);
        if (!n1 || digits(l.value(2)) < 0)
            e.pieceBytes = -1;
        if (!n2)
            e.piece = -1;
        if (!n3)
            e.disc = -1;
        out.pieces << e;
        out.SplitFileFolder = e.folder;
        out.SplitFileName = e.name;
        out.PieceCount = e.piece;
        out.DiscTotal = e.disc;
    }
    const QVector<QStringList> files = listfile::readAllLines(fullListPath(root), &ok);
    if (!ok || files.isEmpty())
        return CatalogueRead::Unreadable;
    const QStringList& first = files.first();
    out.SplitStatus = first.value(0);
    out.listedName = first.value(1);
    out.SplitFileSize = first.value(2);
    out.listedPieces = first.value(5);
    out.listedDiscs = first.value(6);
    return CatalogueRead::Read;
}

QString checkCatalogue(const Catalogue& c)
{
    if (c.pieces.isEmpty())
        return QStringLiteral("The catalogue lists no piece.");
    const QString& name = c.SplitFileName;
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/'))
        || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
        return QStringLiteral("The catalogue names the file \"%1\", which is not a plain file name.").arg(name);
    const qint64 size = c.fileBytes();
    if (size < 0)
        return QStringLiteral("The list of split files gives the size \"%1\", which is not a number of bytes.")
            .arg(c.SplitFileSize);
    if (c.listedName != name)
        return QStringLiteral("The list of split files names \"%1\", the piece catalogue \"%2\".").arg(c.listedName, name);
    int disc = 1;
    qint64 sum = 0;
    for (int i = 0; i < c.pieces.size(); ++i) {
        const PieceEntry& e = c.pieces.at(i);
        if (e.name != name || e.folder != c.SplitFileFolder)
            return QStringLiteral("The catalogue lists pieces of more than one file (\"%1\" and \"%2\").")
                .arg(e.folder + e.name, c.SplitFileFolder + name);
        if (e.piece != i + 1)
            return QStringLiteral("The catalogue lists piece %1 where piece %2 belongs: a piece is missing or out of order.")
                .arg(e.piece)
                .arg(i + 1);
        if (e.disc != disc && e.disc != disc + 1)
            return QStringLiteral("The catalogue puts piece %1 on disc %2 after disc %3.").arg(e.piece).arg(e.disc).arg(disc);
        if (i == 0 && e.disc != 1)
            return QStringLiteral("The catalogue puts the first piece on disc %1.").arg(e.disc);
        disc = e.disc;
        if (e.pieceBytes < 0)
            return QStringLiteral("The catalogue gives no size for piece %1.").arg(e.piece);
        const bool last = i + 1 == c.pieces.size();
        if (!last) {
            if (e.pieceBytes == 0 || e.pieceBytes % kChunkBytes != 0)
                return QStringLiteral("The catalogue gives piece %1 a size of %2 bytes, which no split makes.")
                    .arg(e.piece)
                    .arg(e.pieceBytes);
            sum += e.pieceBytes;
        }
    }
    if (QString::number(c.PieceCount) != c.listedPieces || QString::number(c.DiscTotal) != c.listedDiscs)
        return QStringLiteral("The catalogue lists %1 pieces on %2 discs; the list of split files says %3 on %4.")
            .arg(c.PieceCount)
            .arg(c.DiscTotal)
            .arg(c.listedPieces, c.listedDiscs);
    // The last piece holds what is left of the file: at most its counted
    // size, and less than one chunk below it.
    const qint64 lastCounted = c.pieces.last().pieceBytes;
    const qint64 left = size - sum;
    if (left < 0 || left > lastCounted || (lastCounted > 0 && left <= lastCounted - kChunkBytes))
        return QStringLiteral("The pieces' sizes in the catalogue do not add up to the file's size of %1 bytes.")
            .arg(size);
    return QString();
}

SetIdentity readSetIdentity(const QString& root)
{
    SetIdentity id;
    id.backupCatalogue = contents(backupCataloguePath(root));
    id.fullList = contents(fullListPath(root));
    const QString info = existing(root, QStringLiteral("DISK.NFO"));
    bool ok = false;
    const QVector<QStringList> nfo = info.isEmpty() ? QVector<QStringList>() : listfile::readAllLines(info, &ok);
    if (ok && nfo.size() >= 3)
        id.dated = nfo.at(2).value(0);
    return id;
}

} // namespace rejoin
