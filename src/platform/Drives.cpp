/*
 * Builds the table of drive letters and translates paths between the drive form and the native
 * form. The table's text comes from the override, else the environment variable, else detect(),
 * which writes its findings in that same text form, so parse() is the one reader for all three.
 * Lookups then go through find(), which normalises the letter first. The path translations rely on
 * roots that parse() and withDrive() have cleaned, so that a root ends in a slash only when it is
 * "/" itself. The override is a process-wide static; the maps themselves are plain values.
 */
#include "platform/Drives.h"

#include "platform/ListedFile.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>
#include <algorithm>
#include <optional>

namespace platform {

namespace {

// An optional rather than a plain string, because an override set to empty text (a map without
// drives) differs from no override.
std::optional<QString>& overrideMap()
{
    static std::optional<QString> s;
    return s;
}

QString unescapeMount(const QString& s)
{
    // /proc/self/mountinfo writes blanks and a few others as \ooo.
    QString out;
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] == QLatin1Char('\\') && i + 3 < s.size()) {
            bool ok = false;
            // Three octal digits: "my\040disk" gives 040, which is 32, a blank. A backslash not
            // followed by such digits is kept as it stands.
            const int v = s.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += QChar(v);
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

bool isNetworkFs(const QString& fs)
{
    static const QStringList net = {QStringLiteral("nfs"), QStringLiteral("nfs4"), QStringLiteral("cifs"),
                                    QStringLiteral("smb3"), QStringLiteral("smbfs"), QStringLiteral("fuse.sshfs"),
                                    QStringLiteral("sshfs"), QStringLiteral("9p")};
    return net.contains(fs);
}

bool isSystemMount(const QString& mp)
{
    static const QStringList prefixes = {QStringLiteral("/boot"), QStringLiteral("/proc"), QStringLiteral("/sys"),
                                         QStringLiteral("/dev"), QStringLiteral("/usr"), QStringLiteral("/var"),
                                         QStringLiteral("/etc"), QStringLiteral("/snap"), QStringLiteral("/tmp"),
                                         QStringLiteral("/opt"), QStringLiteral("/bin"), QStringLiteral("/sbin"),
                                         QStringLiteral("/lib"), QStringLiteral("/lib64"), QStringLiteral("/root"),
                                         QStringLiteral("/efi")};
    for (const QString& p : prefixes) {
        // The added slash makes this match whole path components: "/dev/shm" is below "/dev",
        // "/devices" is not. That is also why "/lib64" needs its own entry beside "/lib".
        if (mp == p || mp.startsWith(p + QLatin1Char('/')))
            return true;
    }
    if (mp.startsWith(QStringLiteral("/run/")) && !mp.startsWith(QStringLiteral("/run/media/")))
        return true;
    return false;
}

bool isRemovableDevice(const QString& source)
{
    // /dev/sdb1 -> /sys/class/block/sdb1 -> its disk's "removable" flag.
    if (!source.startsWith(QStringLiteral("/dev/")))
        return false;
    // Links are resolved first, since a source may be an alias under /dev while /sys/class/block
    // lists the kernel's own device name.
    const QString dev = QFileInfo(source).canonicalFilePath().section(QLatin1Char('/'), -1);
    QString sys = QStringLiteral("/sys/class/block/") + dev;
    QFileInfo fi(sys);
    if (!fi.exists())
        return false;
    // The class entry is itself a link; only its resolved path has the disk's folder as the parent
    // of the partition's.
    QString path = fi.canonicalFilePath();
    // A partition's removable flag lives on its parent disk.
    for (int depth = 0; depth < 2; ++depth) {
        // The first round answers for a file system on a whole disk, the second for one on a
        // partition.
        QFile f(path + QStringLiteral("/removable"));
        if (f.open(QIODevice::ReadOnly))
            return f.readAll().trimmed() == "1";
        path = QFileInfo(path).path();
    }
    return false;
}

DriveMap detect()
{
    // No home, no drive C: (never the whole file system in its place).
    const QString home = homeFolder();
    QString mapText = home.isEmpty() ? QString() : QStringLiteral("C:=") + home + QStringLiteral(":fixed");

    QVector<MountEntry> mounts = mountTable();
    // Letters are handed out in this order, so the same set of mounts gets the same letters
    // whatever order the system lists them in.
    std::sort(mounts.begin(), mounts.end(),
              [](const MountEntry& a, const MountEntry& b) { return a.point < b.point; });

    QStringList seen;
    QString letters;
    char next = 'D';
    QString extra;
    for (const MountEntry& m : mounts) {
        // D to Z gives 23 letters; mounts after that get none.
        if (next > 'Z')
            break;
        const QString mp = QDir::cleanPath(m.point);
        if (seen.contains(mp))
            continue;
        // The home folder is C:; what holds it would repeat it.
        if (!home.isEmpty() && (mp == home || home.startsWith(mp == QStringLiteral("/") ? mp : mp + QLatin1Char('/'))))
            continue;
        if (isSystemMount(mp))
            continue;
        const bool net = isNetworkFs(m.fs);
        const bool block = m.source.startsWith(QStringLiteral("/dev/"))
            && !m.source.startsWith(QStringLiteral("/dev/loop"))
            && !m.source.startsWith(QStringLiteral("/dev/sr"));
        // Leaves out file systems with neither a network type nor a /dev source, such as tmpfs.
        if (!net && !block)
            continue;
        if (m.fs == QStringLiteral("iso9660") || m.fs == QStringLiteral("udf") || m.fs == QStringLiteral("squashfs"))
            continue;
        QString kind = QStringLiteral("fixed");
        // The network test comes first, so a share mounted below /media is still a network drive.
        if (net)
            kind = QStringLiteral("network");
        else if (mp.startsWith(QStringLiteral("/media/")) || mp.startsWith(QStringLiteral("/run/media/"))
                 || isRemovableDevice(m.source))
            kind = QStringLiteral("removable");
        // Only a mount that passed every test above uses up a letter, so the skipped ones leave no
        // gaps.
        seen << mp;
        // The kind is always written out: parse() cuts at the last colon, so a mount point that
        // contains a colon itself survives.
        extra += QStringLiteral(";%1:=%2:%3").arg(QChar::fromLatin1(next), mp, kind);
        ++next;
    }
    return DriveMap::parse(mapText + extra);
}

} // namespace

QVector<MountEntry> parseMountInfo(const QString& mountInfo)
{
    QVector<MountEntry> mounts;
    for (const QString& line : mountInfo.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // id parent major:minor root mount-point options [optional...] - type source super
        const QStringList parts = line.split(QLatin1Char(' '));
        // The number of optional fields varies, so type and source are counted from the lone "-".
        // In "36 35 8:17 / /mnt/x rw shared:1 - ext4 /dev/sdb1 rw" it is part 7, the type part 8
        // and the source part 9.
        const int sep = parts.indexOf(QStringLiteral("-"));
        if (sep < 0 || parts.size() < sep + 3 || parts.size() < 5)
            continue;
        mounts.push_back({unescapeMount(parts[4]), parts[sep + 1], unescapeMount(parts[sep + 2])});
    }
    return mounts;
}

QVector<MountEntry> mountTable()
{
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return parseMountInfo(QString::fromUtf8(f.readAll()));
}

QString normaliseLetter(const QString& text)
{
    // Only the first character decides, so "docs" gives "D:" just as "d:\docs" does. Callers take
    // an empty result as no letter.
    const QString t = text.trimmed();
    if (t.isEmpty() || !t[0].isLetter())
        return QString();
    // One character's own upper case, never a longer one ("ß" would become
    // "SS"): a letter is one character before its colon.
    return QString(t[0].toUpper()) + QLatin1Char(':');
}

namespace {
void sortByLetter(QVector<Drive>& drives)
{
    std::sort(drives.begin(), drives.end(), [](const Drive& a, const Drive& b) { return a.letter < b.letter; });
}
} // namespace

DriveMap DriveMap::parse(const QString& mapText)
{
    DriveMap map;
    const QStringList entries = mapText.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& raw : entries) {
        // Splits at the first "=", so the folder's name may contain more of them.
        const int eq = raw.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        Drive d;
        d.letter = normaliseLetter(raw.left(eq));
        if (d.letter.isEmpty())
            continue;
        QString path = raw.mid(eq + 1).trimmed();
        d.type = DriveType::Fixed;
        // The kind is optional, so what follows the last colon is cut off only when it is a known
        // word. "/mnt/photos:removable" becomes "/mnt/photos", while "/mnt/a:b" stays whole and
        // counts as fixed.
        const int colon = path.lastIndexOf(QLatin1Char(':'));
        if (colon > 0) {
            const QString kind = path.mid(colon + 1).toLower();
            bool known = true;
            if (kind == QLatin1String("removable"))
                d.type = DriveType::Removable;
            else if (kind == QLatin1String("fixed") || kind == QLatin1String("hard"))
                d.type = DriveType::Fixed;
            else if (kind == QLatin1String("network") || kind == QLatin1String("remote"))
                d.type = DriveType::Remote;
            else if (kind == QLatin1String("ramdisk"))
                d.type = DriveType::RamDisk;
            else if (kind == QLatin1String("cdrom"))
                d.type = DriveType::CdRom;
            else
                known = false;
            if (known)
                path = path.left(colon);
        }
        if (path.isEmpty())
            continue;
        d.root = QDir::cleanPath(path);
        bool dup = false;
        // The first entry for a letter wins; later ones are dropped.
        for (const Drive& e : map.m_drives)
            dup = dup || e.letter == d.letter;
        if (!dup)
            map.m_drives.push_back(d);
    }
    sortByLetter(map.m_drives);
    return map;
}

DriveMap DriveMap::current()
{
    if (overrideMap())
        return parse(*overrideMap());
    // A variable set to empty text counts as unset, unlike an empty override.
    const QString env = qEnvironmentVariable("CORVANE_DRIVES");
    if (!env.isEmpty())
        return parse(env);
    return detect();
}

void DriveMap::setOverride(const QString& mapText)
{
    overrideMap() = mapText;
}

void DriveMap::clearOverride()
{
    overrideMap().reset();
}

// The pointer leads into this map's own list, so it must not outlive the map or a change to it.
const Drive* DriveMap::find(const QString& letter) const
{
    const QString l = normaliseLetter(letter);
    for (const Drive& d : m_drives) {
        if (d.letter == l)
            return &d;
    }
    return nullptr;
}

DriveMap DriveMap::withDrive(const QString& letter, const QString& root) const
{
    DriveMap map = *this;
    Drive d;
    d.letter = normaliseLetter(letter);
    d.root = QDir::cleanPath(root);
    // An unusable letter, an empty folder or a letter already taken returns the copy unchanged.
    // Whether the folder exists is not checked here; typeOf() looks at that.
    if (d.letter.isEmpty() || root.isEmpty() || find(d.letter))
        return map;
    map.m_drives.push_back(d);
    sortByLetter(map.m_drives);
    return map;
}

DriveType DriveMap::typeOf(const QString& letter) const
{
    const Drive* d = find(letter);
    // The folder is looked up on disk at each call, so the answer can change while the map stays
    // the same.
    if (!d || !QFileInfo(d->root).isDir())
        return DriveType::NoRootDir;
    return d->type;
}

bool DriveMap::isPresent(const QString& letter) const
{
    return typeOf(letter) != DriveType::NoRootDir;
}

QString DriveMap::toDriveForm(const QString& nativePath, bool isFolder) const
{
    const QString p = QDir::cleanPath(nativePath);
    const Drive* best = nullptr;
    for (const Drive& d : m_drives) {
        // With the slash added, "/home/anna" does not count as inside "/home/ann". The root "/"
        // already ends in one.
        const bool inside = p == d.root
            || p.startsWith(d.root == QStringLiteral("/") ? d.root : d.root + QLatin1Char('/'));
        // Roots may nest, and the longest wins: with C: at /home/ann and D: at /home/ann/usb,
        // "/home/ann/usb/a.txt" becomes "D:\a.txt".
        if (inside && (!best || d.root.size() > best->root.size()))
            best = &d;
    }
    if (!best)
        return QString();
    QString rest = p.mid(best->root.size());
    if (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    rest.replace(QLatin1Char('/'), QLatin1Char('\\'));
    QString out = best->letter + QLatin1Char('\\') + rest;
    if (isFolder && !out.endsWith(QLatin1Char('\\')))
        out += QLatin1Char('\\');
    return out;
}

QString DriveMap::toNative(const QString& driveForm) const
{
    if (driveForm.size() < 2 || driveForm[1] != QLatin1Char(':'))
        return QString();
    const Drive* d = find(driveForm.left(2));
    if (!d)
        return QString();
    QString rest = driveForm.mid(2);
    // Noted before cleanPath() below drops the trailing slash that marks a folder.
    const bool folder = rest.endsWith(QLatin1Char('\\'));
    rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    QString out = d->root;
    if (!rest.isEmpty()) {
        out = QDir::cleanPath(d->root + QLatin1Char('/') + rest);
        // ".." may not lead out of the drive.
        const QString base = d->root == QStringLiteral("/") ? d->root : d->root + QLatin1Char('/');
        // With C: at /home/ann, "C:\Docs\..\a.txt" stays inside and passes, while "C:\..\bob"
        // gives /home/bob and is refused.
        if (out != d->root && !out.startsWith(base))
            return QString();
    }
    if (folder || rest.isEmpty())
        out += QLatin1Char('/');
    // A drive rooted at "/" asked for its top folder has become "//" by now.
    if (out.startsWith(QStringLiteral("//")))
        out.remove(0, 1);
    return out;
}

bool DriveMap::toNativeBelowRoot(const QString& driveForm, QString* root, QByteArray* relative) const
{
    // toNative() has already refused unmapped letters and paths that climb out, so an empty result
    // ends here with both outputs untouched.
    const QString native = toNative(driveForm);
    const Drive* d = native.isEmpty() ? nullptr : find(driveForm.left(2));
    if (!d)
        return false;
    *relative = pathBelow(d->root, native);
    *root = d->root;
    return !relative->isEmpty();
}

} // namespace platform
