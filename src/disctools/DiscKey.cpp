/*
 * Turns the framed key file into a decoded key record, or into one sentence saying why it was
 * refused. The checks run from the outside in: the file opens, its length field is whole and
 * agrees with the file size, the record has the fixed length, and only then is it decoded. The
 * first check that fails decides the message, so a later one can rely on those before it.
 */
#include "disctools/DiscKey.h"

#include "disctools/DiscFile.h"

#include <QFile>

namespace disctools {

namespace {
DiscKey refused(const QString& why)
{
    DiscKey k;
    k.failure = why;
    return k;
}
} // namespace

DiscKey readDiscKey(const QString& path)
{
    // Only a plain file of the disc is read: a pipe, a folder or a link
    // off the disc in its place is named for what it is.
    DiscFile opened = openDiscFile(path);
    QFile f;
    if (!opened.openIn(f))
        return refused(opened.isOpen() ? QStringLiteral("The key file KEY cannot be read: %1.").arg(f.errorString())
                                       : opened.why(QStringLiteral("The key file KEY")) + QLatin1Char('.'));
    const qint64 size = f.size();
    const QByteArray head = f.read(2);
    if (head.size() != 2)
        return refused(QStringLiteral("The key file KEY is %1 byte(s) long, too short to hold its length.").arg(size));
    // Low byte first: 0x34 0x01 gives 52 + 256 = 308. Without the casts a byte from 0x80 up would
    // be sign-extended where char is signed, and spoil the result.
    const qint64 length =
        static_cast<unsigned char>(head[0]) | (qint64(static_cast<unsigned char>(head[1])) << 8);
    if (length == 0)
        return refused(QStringLiteral("The key file KEY announces an empty key record."));
    if (size < 2 + length)
        return refused(QStringLiteral("The key file KEY is cut short: it announces %1 bytes of key record but "
                                      "holds only %2.")
                           .arg(length)
                           .arg(size - 2));
    if (size > 2 + length)
        return refused(QStringLiteral("The key file KEY holds %1 byte(s) after its %2-byte key record.")
                           .arg(size - 2 - length)
                           .arg(length));
    const QByteArray body = f.read(length);
    // The sizes already agree, so a short read here is a read error and not a cut file.
    if (body.size() != length)
        return refused(QStringLiteral("The key file KEY cannot be read: %1.").arg(f.errorString()));
    if (length != cipher::kKeyRecordLength)
        return refused(QStringLiteral("The key record in KEY is %1 bytes long; a key record is %2 bytes.")
                           .arg(length)
                           .arg(cipher::kKeyRecordLength));
    const std::optional<cipher::KeyRecord> record = cipher::decodeKeyRecord(body);
    // The length is right by now, so a failed decode is put down to the tag or, when the tag
    // matches, to the iteration count.
    if (!record) {
        // The format tag is what any record of this format starts with.
        if (!body.startsWith(cipher::encodeKeyRecord(cipher::KeyRecord{}).left(4)))
            return refused(QStringLiteral("The key record in KEY is not of a format this program knows."));
        return refused(QStringLiteral("The key record in KEY asks for an iteration count outside 1 to %1.")
                           .arg(cipher::kMaxIterations));
    }
    DiscKey k;
    k.record = record;
    return k;
}

} // namespace disctools
