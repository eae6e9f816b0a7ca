/*
 * Finds the roots of the discs now at hand and the root of the disc or tree that holds a path. The
 * kernel's mount table is parsed into points and types; those of disc file systems, joined with
 * the folders of CORVANE_MEDIA, are the disc roots. driveOf tries these roots first and otherwise
 * climbs from the path's folder, at most to its mount point. Nothing is kept between calls: each
 * look at the mounts reads the table afresh.
 */
#include "viewer/DiscFinder.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace disctools::discs {

namespace {

struct Mount {
    QString point;
    QString type;
};

// mountinfo writes blanks, tabs, newlines and backslashes as octal escapes.
QString unescapeMountField(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        // A backslash needs three more characters that read as octal: "\040" gives 32, a blank.
        // Otherwise it is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int v = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += char(v);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return QFile::decodeName(out);
}

QVector<Mount> parseMounts(const QByteArray& mountInfo)
{
    QVector<Mount> out;
    const QList<QByteArray> lines = mountInfo.split('\n');
    for (const QByteArray& line : lines) {
        // id parent major:minor root mount-point options [optional...] - type source super
        const QList<QByteArray> fields = line.split(' ');
        // The number of optional fields varies, so the type is found from the lone "-": in "36 35
        // 98:0 / /mnt/cd rw shared:1 - iso9660 /dev/sr0 ro" the dash is field 7 and the type field
        // 8, counted from 0.
        const int dash = fields.indexOf(QByteArray("-"));
        if (fields.size() < 5 || dash < 0 || dash + 1 >= fields.size())
            continue;
        out << Mount{unescapeMountField(fields.at(4)), QString::fromLatin1(fields.at(dash + 1))};
    }
    return out;
}

QVector<Mount> mounts()
{
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return parseMounts(f.readAll());
}

QString clean(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Whether path is root itself or lies below it.
bool within(const QString& path, const QString& root)
{
    if (root == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    // The added slash keeps "/mnt/cdrom" from counting as below "/mnt/cd".
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

bool holdsDiscInformation(const QString& folder)
{
    return QFileInfo(platform::findNoCase(folder, QStringLiteral("DISK.NFO"))).isFile();
}

} // namespace

QStringList discMountPoints(const QByteArray& mountInfo)
{
    QStringList out;
    for (const Mount& m : parseMounts(mountInfo)) {
        if (m.type == QLatin1String("iso9660") || m.type == QLatin1String("udf"))
            out << m.point;
    }
    return out;
}

QStringList discRoots()
{
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    QStringList out = f.open(QIODevice::ReadOnly) ? discMountPoints(f.readAll()) : QStringList();
    const QStringList media = qEnvironmentVariable("CORVANE_MEDIA").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& m : media) {
        if (QFileInfo(m).isDir())
            out << clean(m);
    }
    // Keeps the first of equal entries, so a mounted disc also named in CORVANE_MEDIA holds its
    // place among the mounts.
    out.removeDuplicates();
    return out;
}

QString mountPointOf(const QString& path)
{
    const QString p = clean(path);
    QString best = QStringLiteral("/");
    for (const Mount& m : mounts()) {
        // Mounts nest, so the longest point that holds the path is the one.
        if (within(p, m.point) && m.point.size() >= best.size())
            best = m.point;
    }
    return best;
}

QString driveOf(const QString& path)
{
    const QString p = clean(path);
    QString best;
    for (const QString& root : discRoots()) {
        if (within(p, root) && root.size() > best.size())
            best = root;
    }
    if (!best.isEmpty())
        return best;
    // Not on a disc (a disc copied to a hard disc, say): the top of its tree.
    const QString limit = mountPointOf(p);
    QString folder = QFileInfo(p).isDir() ? p : QFileInfo(p).absolutePath();
    // Climbs only while the folder's name holds "session" and its parent has a DISK.NFO: from
    // /data/copy/Session2/Session1 to /data/copy when both upper folders have one.
    while (folder != limit && folder != QLatin1String("/")) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (!QFileInfo(folder).fileName().contains(QLatin1String("session"), Qt::CaseInsensitive)
            || !holdsDiscInformation(parent))
            break;
        folder = parent;
    }
    return folder;
}

QString programFolder()
{
    return clean(platform::programFolder());
}

} // namespace disctools::discs
