/*
 * Questions about an image each start one xorriso process, whose printed text is then parsed into
 * paths, a volume id or sessions; extract has it write the files itself. sameBytes needs no
 * xorriso and compares two files piece by piece. Failures come back as an empty or false result,
 * with the reason in the caller's string if there is one. An empty result alone may also mean that
 * nothing matched, so only the string tells the two apart.
 */
#include "support/DiscImage.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstring>
#include <QFile>
#include <QProcess>

namespace discimage {

namespace {

// Runs xorriso on an image; false (with the reason) when it fails.
bool xorriso(const QStringList& args, QByteArray* out, QString* error)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Names come out as the UTF-8 they are stored in.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xorriso"), args);
    if (!p.waitForStarted(10000)) {
        if (error)
            *error = QStringLiteral("xorriso does not start: ") + p.errorString();
        return false;
    }
    // The run gets five minutes, and its output is buffered meanwhile, so a long listing does not
    // block on a full pipe. The second wait lets a killed process end before `p` is destroyed.
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished(5000);
        if (error)
            *error = QStringLiteral("xorriso did not finish");
        return false;
    }
    // Filled before the exit code is looked at, so a failed run may leave part of a listing here;
    // the callers drop it.
    if (out)
        *out = p.readAllStandardOutput();
    // The exit code means something only after a normal exit, so a crash is tested for first.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("xorriso failed (%1): %2")
                         .arg(p.exitCode())
                         .arg(QString::fromUtf8(p.readAllStandardError()).right(2000));
        return false;
    }
    return true;
}

} // namespace

QStringList paths(const QString& image, QString* error)
{
    QByteArray out;
    if (!xorriso({QStringLiteral("-abort_on"), QStringLiteral("FAILURE"), QStringLiteral("-indev"),
                  QStringLiteral("stdio:") + image, QStringLiteral("-find"), QStringLiteral("/")},
                 &out, error))
        return {};
    QStringList list;
    for (const QByteArray& raw : out.split('\n')) {
        // Trimmed while the quotes are still on, so spaces at the ends of a quoted name survive.
        QString path = QString::fromUtf8(raw).trimmed();
        if (path.isEmpty())
            continue;
        // xorriso quotes every path and writes a quote inside one as '"'"'.
        if (path.startsWith(QLatin1Char('\'')) && path.endsWith(QLatin1Char('\'')))
            path = path.mid(1, path.size() - 2);
        // The outer quotes are off by now: 'it'"'"'s' has become it'"'"'s, and this turns it into
        // it's.
        path.replace(QStringLiteral("'\"'\"'"), QStringLiteral("'"));
        list << path;
    }
    return list;
}

QString volumeId(const QString& image, QString* error)
{
    QByteArray out;
    if (!xorriso({QStringLiteral("-abort_on"), QStringLiteral("FAILURE"), QStringLiteral("-indev"),
                  QStringLiteral("stdio:") + image, QStringLiteral("-pvd_info")},
                 &out, error))
        return QString();
    for (const QByteArray& line : out.split('\n')) {
        // Cut at the first colon, so an id such as "A:B" stays whole; blanks around the id are
        // lost.
        if (line.startsWith("Volume Id"))
            return QString::fromUtf8(line.mid(line.indexOf(':') + 1)).trimmed();
    }
    return QString();
}

QVector<Session> sessions(const QString& image, QString* error)
{
    QByteArray out;
    if (!xorriso({QStringLiteral("-abort_on"), QStringLiteral("FAILURE"), QStringLiteral("-indev"),
                  QStringLiteral("stdio:") + image, QStringLiteral("-toc")},
                 &out, error))
        return {};
    // "ISO session  :   1 ,        32 ,       245s , VOLUME"
    static const QRegularExpression row(QStringLiteral("^ISO session\\s*:\\s*\\d+\\s*,\\s*(\\d+)\\s*,\\s*(\\d+)s"));
    QVector<Session> list;
    for (const QByteArray& line : out.split('\n')) {
        const QRegularExpressionMatch m = row.match(QString::fromUtf8(line));
        // The sample row gives start 32 and 245 blocks; the session's number is matched but not
        // kept. Headings and other lines do not match and are skipped.
        if (m.hasMatch())
            list.append({m.captured(1).toLongLong(), m.captured(2).toLongLong()});
    }
    return list;
}

bool extract(const QString& image, const QString& folder, QString* error)
{
    // Only the parent is made here; the folder itself is left to xorriso.
    QDir().mkpath(QFileInfo(folder).path());
    // xorriso works through its arguments in order: -osirrox, which permits copying out of the
    // image, has to stand before -extract.
    return xorriso({QStringLiteral("-abort_on"), QStringLiteral("FAILURE"), QStringLiteral("-osirrox"),
                    QStringLiteral("on:sparse=1m"), QStringLiteral("-indev"), QStringLiteral("stdio:") + image,
                    QStringLiteral("-extract"), QStringLiteral("/"), folder},
                   nullptr, error);
}

bool sameBytes(const QString& a, const QString& b, QString* why)
{
    QFile fa(a);
    QFile fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly)) {
        // `b` is not tried when `a` fails to open, so fa.isOpen() tells which of the two to name.
        if (why)
            *why = QStringLiteral("cannot open ") + (fa.isOpen() ? b : a);
        return false;
    }
    // Once the sizes agree, reads of unequal length further down mean a read error, not a shorter
    // file.
    if (fa.size() != fb.size()) {
        if (why)
            *why = QStringLiteral("sizes %1 and %2").arg(fa.size()).arg(fb.size());
        return false;
    }
    constexpr qint64 kPiece = 1 << 20;
    QByteArray pa(kPiece, Qt::Uninitialized);
    QByteArray pb(kPiece, Qt::Uninitialized);
    qint64 at = 0;
    for (;;) {
        const qint64 na = fa.read(pa.data(), kPiece);
        const qint64 nb = fb.read(pb.data(), kPiece);
        // Two failed reads both give -1 and so count as equal, hence the separate test for a
        // negative length.
        if (na != nb || na < 0) {
            if (why)
                *why = QStringLiteral("read error at %1").arg(at);
            return false;
        }
        if (na == 0)
            return true;
        if (memcmp(pa.constData(), pb.constData(), size_t(na)) != 0) {
            // `at` is where the piece starts, not the differing byte: a difference at byte
            // 1,500,000 is reported at 1048576.
            if (why)
                *why = QStringLiteral("bytes differ in the piece at %1").arg(at);
            return false;
        }
        at += na;
    }
}

} // namespace discimage
