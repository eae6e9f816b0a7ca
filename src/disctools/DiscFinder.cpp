/*
 * Works out which disc, or which copied disc folder, a path belongs to. Candidate roots are the
 * iso9660 and udf mounts plus the folders named in CORVANE_MEDIA, gathered anew on each query.
 * Paths are compared with links followed, and the deepest enclosing root wins. A path under none
 * of them is climbed through session folders instead.
 */
#include "disctools/DiscFinder.h"

#include "base/PlaceMap.h"
#include "platform/Drives.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace disctools::discs {

namespace {

QString clean(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Whether path is root itself or lies below it.
bool within(const QString& path, const QString& root)
{
    if (root == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    // The added slash keeps /mnt/cd10 from counting as below /mnt/cd1.
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

bool holdsDiscInformation(const QString& folder)
{
    return QFileInfo(platform::findNoCase(folder, QStringLiteral("DISK.NFO"))).isFile();
}

QStringList opticalMountPoints(const QVector<platform::MountEntry>& mounts)
{
    QStringList out;
    for (const platform::MountEntry& m : mounts) {
        if (m.fs == QLatin1String("iso9660") || m.fs == QLatin1String("udf"))
            out << m.point;
    }
    return out;
}

} // namespace

QStringList discMountPoints(const QString& mountInfo)
{
    return opticalMountPoints(platform::parseMountInfo(mountInfo));
}

QStringList discRoots()
{
    QStringList out = opticalMountPoints(platform::mountTable());
    const QStringList media = qEnvironmentVariable("CORVANE_MEDIA").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& m : media) {
        if (QFileInfo(m).isDir())
            out << clean(m);
    }
    out.removeDuplicates();
    return out;
}

QString resolvedPath(const QString& path)
{
    // The longest part of the path that is there, links followed, and the
    // rest as written.
    QString there = clean(path);
    QString rest;
    for (;;) {
        // Empty for a path that does not exist, so names move into rest one at a time: with /mnt/x
        // linking to /data and no a in it, /mnt/x/a/b leaves b, then a/b, and ends as /data/a/b.
        const QString real = QFileInfo(there).canonicalFilePath();
        if (!real.isEmpty()) {
            if (rest.isEmpty())
                return real;
            return real.endsWith(QLatin1Char('/')) ? real + rest : real + QLatin1Char('/') + rest;
        }
        const QString parent = QFileInfo(there).path();
        if (parent == there)
            return clean(path);
        const QString name = QFileInfo(there).fileName();
        rest = rest.isEmpty() ? name : name + QLatin1Char('/') + rest;
        there = parent;
    }
}

QString discRootOf(const QString& path)
{
    const QString p = resolvedPath(path);
    QString best;
    qsizetype bestLength = -1;
    for (const QString& root : discRoots()) {
        const QString r = resolvedPath(root);
        // When roots nest, the longer resolved one wins; the result is the root as listed, not its
        // resolved form.
        if (within(p, r) && r.size() > bestLength) {
            best = root;
            bestLength = r.size();
        }
    }
    return best;
}

QString mountPointOf(const QString& path)
{
    const QString p = resolvedPath(path);
    QString best = QStringLiteral("/");
    for (const platform::MountEntry& m : platform::mountTable()) {
        if (within(p, m.point) && m.point.size() >= best.size())
            best = m.point;
    }
    return best;
}

QString driveOf(const QString& path)
{
    const QString best = discRootOf(path);
    if (!best.isEmpty())
        return best;
    const QString p = clean(path);
    // Not on a disc (a disc copied to a hard disc, say): the top of its tree.
    const QString limit = mountPointOf(p);
    QString folder = QFileInfo(p).isDir() ? p : QFileInfo(p).absolutePath();
    // The limit comes from a path with links followed but folder does not, so a climb through a
    // link may never meet it; the test for / ends it then.
    while (folder != limit && folder != QLatin1String("/")) {
        const QString parent = QFileInfo(folder).absolutePath();
        // Goes up only while the name is a session folder's and the parent holds DISK.NFO, so a
        // file in an ordinary subfolder yields that subfolder.
        if (!placerule::sessionFolderNumber(QFileInfo(folder).fileName()) || !holdsDiscInformation(parent))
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
