#include "rejoin/JoinCatalogue.h"

#include "base/ListFile.h"
#include "disctools/DiscFile.h"
#include "disctools/DiscInformation.h"
#include "platform/Paths.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace rejoin {

namespace {

const QString kBackupCatalogue = QStringLiteral("LARGEFILEBACKUP.csv");
const QString kFullList = QStringLiteral("LargefullList.csv");

// The entry of that name at a disc's root, whatever it is (what it is, and
// where it leads, is looked at when it is read); empty when there is none.
QString existing(const QString& root, const QString& name)
{
    const QString p = platform::findNoCase(root, name);
    const QFileInfo entry(p);
    return entry.exists() || entry.isSymLink() ? p : QString();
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

// Why a line of a disc's file cannot be taken as written, as a sentence of
// a message; empty when it can.
QString damageOf(const listfile::Line& line, QStringView file)
{
    const QString why = listfile::lineDamage(line, file);
    return why.isEmpty() ? why : why + QLatin1Char('.');
}

// A text of the catalogue as a message names it: no longer than a name on
// a disc, whatever the catalogue holds.
QString quoted(const QString& text)
{
    return listfile::cutText(text, listfile::kLongestDiscName);
}

// The size and digest of a file, read a piece at a time; size -1 when it is
// not there or cannot be read to its end.
FileDigest digestOf(const QString& path)
{
    FileDigest d;
    disctools::DiscFile opened = disctools::openDiscFile(path);
    QFile f;
    if (path.isEmpty() || !opened.openIn(f))
        return d;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f) || f.error() != QFileDevice::NoError)
        return d;
    d.size = f.pos();
    d.sha256 = hash.result();
    return d;
}

// Whether a file is the one the digest was made of: its bytes are read only
// when its size is the digest's.
bool isFile(const QString& path, const FileDigest& d)
{
    if (d.size < 0 || path.isEmpty() || QFileInfo(path).size() != d.size)
        return false;
    return digestOf(path) == d;
}

// The set's date from the disc information file (its third item; empty
// when it is missing or shorter), read as both disc tools read it. Its
// damage is named in damage, as a sentence.
QString readSetDate(const QString& root, QString& damage)
{
    const disctools::DiscInformation info = disctools::readDiscInformation(root);
    damage = info.damage.isEmpty() ? QString() : info.damage + QLatin1Char('.');
    return damage.isEmpty() ? info.dated : QString();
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
    // Sizes read from a disc: a sum that would wrap gives no size.
    qint64 before = 0;
    for (int i = 0; i + 1 < pieces.size(); ++i) {
        if (pieces.at(i).pieceBytes < 0 || __builtin_add_overflow(before, pieces.at(i).pieceBytes, &before))
            return -1;
    }
    const qint64 size = fileBytes();
    return size < 0 || before > size ? -1 : size - before;
}

CatalogueRead readCatalogue(const QString& root, Catalogue& out)
{
    out = Catalogue();
    // Lines of one file share its folder's and name's text, so the pieces
    // of a set of any size take little room.
    PieceEntry previous;
    const auto shared = [](const QString& text, const QString& before) { return text == before ? before : text; };
    bool unreadable = false;
    const listfile::LinesRead pieces = disctools::readDiscLines(backupCataloguePath(root), [&](const listfile::Line& l) {
        out.damage = damageOf(l, kBackupCatalogue);
        if (!out.damage.isEmpty())
            return false;
        const auto field = [&l](int i) { return listfile::decodeText(l.fields.value(i)); };
        if (l.fields.size() == 1 && l.fields.first().isEmpty())
            return true; // a blank line
        PieceEntry e;
        e.folder = shared(field(0), previous.folder);
        if (e.folder.isEmpty()) {
            unreadable = true;
            return false;
        }
        e.name = shared(field(1), previous.name);
        bool n1 = false, n2 = false, n3 = false;
        const QString bytes = field(2);
        e.pieceBytes = bytes.toLongLong(&n1);
        e.piece = field(3).toInt(&n2);
        e.disc = field(4).toInt(&n3);
        if (!n1 || digits(bytes) < 0)
            e.pieceBytes = -1;
        if (!n2)
            e.piece = -1;
        if (!n3)
            e.disc = -1;
        out.pieces << e;
        previous = e;
        return true;
    }, kBackupCatalogue);
    if (!pieces.opened || pieces.readFailed || unreadable) {
        if (!pieces.opened || pieces.readFailed)
            out.unreadable = pieces.error + QLatin1Char('.');
        return CatalogueRead::Unreadable;
    }
    if (!out.pieces.isEmpty()) {
        const PieceEntry& last = out.pieces.last();
        out.SplitFileFolder = last.folder;
        out.SplitFileName = last.name;
        out.PieceCount = last.piece;
        out.DiscTotal = last.disc;
    }
    if (!out.damage.isEmpty())
        return CatalogueRead::Read;

    // The list of split files: its first line only.
    bool first = false;
    const listfile::LinesRead files = disctools::readDiscLines(fullListPath(root), [&](const listfile::Line& l) {
        first = true;
        out.damage = damageOf(l, kFullList);
        if (!out.damage.isEmpty())
            return false;
        const auto field = [&l](int i) { return listfile::decodeText(l.fields.value(i)); };
        out.SplitStatus = field(0);
        out.listedName = field(1);
        out.SplitFileSize = field(2);
        out.listedPieces = field(5);
        out.listedDiscs = field(6);
        return false;
    }, kFullList);
    if (!files.opened || files.readFailed || !first) {
        if (!files.opened || files.readFailed)
            out.unreadable = files.error + QLatin1Char('.');
        return CatalogueRead::Unreadable;
    }
    return CatalogueRead::Read;
}

QString checkCatalogue(const Catalogue& c)
{
    if (!c.damage.isEmpty())
        return c.damage;
    if (c.pieces.isEmpty())
        return QStringLiteral("The catalogue lists no piece.");
    // The name is the joined file's in the user's folder and, with a dot
    // and its number, each piece's on a disc.
    const QString& name = c.SplitFileName;
    if (!listfile::isListableName(name))
        return QStringLiteral("The catalogue names the file \"%1\", which is not a plain file name.").arg(quoted(name));
    const QString lastPiece = name + QLatin1Char('.') + QString::number(qMax(c.PieceCount, 1));
    if (lastPiece.toUtf8().size() > listfile::kLongestDiscName)
        return QStringLiteral("The catalogue names the file \"%1\", whose pieces' names are longer than the %2 bytes "
                              "a name on a disc may have.")
            .arg(quoted(name))
            .arg(listfile::kLongestDiscName);
    const qint64 size = c.fileBytes();
    if (size < 0)
        return QStringLiteral("The list of split files gives the size \"%1\", which is not a number of bytes.")
            .arg(quoted(c.SplitFileSize));
    if (c.listedName != name)
        return QStringLiteral("The list of split files names \"%1\", the piece catalogue \"%2\".")
            .arg(quoted(c.listedName), name);
    const QString sizesDiffer =
        QStringLiteral("The pieces' sizes in the catalogue do not add up to the file's size of %1 bytes.").arg(size);
    int disc = 1;
    qint64 sum = 0; // never more than the file's size, so it never wraps
    for (int i = 0; i < c.pieces.size(); ++i) {
        const PieceEntry& e = c.pieces.at(i);
        if (e.name != name || e.folder != c.SplitFileFolder)
            return QStringLiteral("The catalogue lists pieces of more than one file (\"%1\" and \"%2\").")
                .arg(quoted(e.folder + e.name), quoted(c.SplitFileFolder + name));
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
            // Held against what is left of the file before it is added:
            // pieces of 10^18 bytes each would wrap a sum past 2^63.
            if (e.pieceBytes > size - sum)
                return sizesDiffer;
            sum += e.pieceBytes;
        }
    }
    if (QString::number(c.PieceCount) != c.listedPieces || QString::number(c.DiscTotal) != c.listedDiscs)
        return QStringLiteral("The catalogue lists %1 pieces on %2 discs; the list of split files says %3 on %4.")
            .arg(c.PieceCount)
            .arg(c.DiscTotal)
            .arg(quoted(c.listedPieces), quoted(c.listedDiscs));
    // The last piece holds what is left of the file: its size as the
    // catalogue gives it, or, counted by chunk as an earlier version gave
    // it, less than one chunk below that.
    const qint64 lastCounted = c.pieces.last().pieceBytes;
    const qint64 left = size - sum;
    if (left > lastCounted || (lastCounted > 0 && left <= lastCounted - kChunkBytes))
        return sizesDiffer;
    return QString();
}

QString shownText(const QString& text)
{
    return listfile::cutText(text, kShownTextLength);
}

SetIdentity readSetIdentity(const QString& root)
{
    SetIdentity id;
    id.backupCatalogue = digestOf(backupCataloguePath(root));
    id.fullList = digestOf(fullListPath(root));
    id.dated = readSetDate(root, id.damage);
    return id;
}

bool isOfSet(const QString& root, const SetIdentity& set)
{
    if (!set.damage.isEmpty())
        return false;
    // The cheap tests first: the sizes of both catalogues.
    if (!isFile(fullListPath(root), set.fullList) || !isFile(backupCataloguePath(root), set.backupCatalogue))
        return false;
    QString damage;
    const QString dated = readSetDate(root, damage);
    return damage.isEmpty() && dated == set.dated;
}

} // namespace rejoin
