#include "burner/VirtualTray.h"

#include "platform/OwnPlace.h"
#include "platform/PlainFile.h"
#include "platform/PrivateFile.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace burner::tray {

namespace {

constexpr qint64 kBlock = 2048;

QString metaPath(const QString& image)
{
    return image + QStringLiteral(".medium");
}

QString ejectedName(int n)
{
    return QStringLiteral("disc%1.iso").arg(n, 4, 10, QLatin1Char('0'));
}

qint64 mtimeNs(const QString& path, bool* exists = nullptr, qint64* size = nullptr)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        if (exists)
            *exists = false;
        return 0;
    }
    if (exists)
        *exists = true;
    if (size)
        *size = st.st_size;
    return static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

bool writeMeta(const QString& image, MediumKind kind, bool closed, qint64 capacity, qint64 openWrite = -1,
               QString* error = nullptr)
{
    QSaveFile f(metaPath(image));
    QString text = QStringLiteral("kind=%1\nclosed=%2\n").arg(kindName(kind)).arg(closed ? 1 : 0);
    if (capacity > 0 && capacity != capacityBlocks(kind))
        text += QStringLiteral("blocks=%1\n").arg(capacity);
    if (openWrite >= 0)
        text += QStringLiteral("open=%1\n").arg(openWrite);
    if (f.open(QIODevice::WriteOnly | QIODevice::Text) && f.write(text.toUtf8()) >= 0 && f.commit())
        return true;
    if (error)
        *error = f.errorString();
    return false;
}

// " of the virtual drive NAME", or without a name.
QString ofTheDrive(const QString& driveName)
{
    return driveName.isEmpty() ? QStringLiteral("the virtual drive")
                               : QStringLiteral("the virtual drive %1").arg(driveName);
}

// Why the drive's folder holds no disc for this user although something is
// at its name: a link that leads nowhere, a file, a pipe or a device, a
// folder that is not the user's own. Empty when it is a folder of his, or
// when nothing is there (no disc is there then). *exists: a folder is there.
QString folderRefusal(const QString& folder, const QString& driveName, bool* exists)
{
    const QByteArray name = QFile::encodeName(folder);
    const QString shown = QDir::toNativeSeparators(folder);
    struct stat st {};
    *exists = false;
    if (::stat(name.constData(), &st) != 0) {
        struct stat entry {};
        if (::lstat(name.constData(), &entry) == 0 && S_ISLNK(entry.st_mode))
            return QStringLiteral("The folder %1 of %2 is a symbolic link that leads nowhere")
                .arg(shown, ofTheDrive(driveName));
        return QString();
    }
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("The folder %1 of %2 is %3, not a folder")
            .arg(shown, ofTheDrive(driveName),
                 S_ISREG(st.st_mode) ? QStringLiteral("a file") : platform::notPlainFileText(st.st_mode));
    *exists = true;
    const QString why = platform::whyNotUsersFolder(folder);
    return why.isEmpty() ? QString()
                         : QStringLiteral("The folder %1 of %2 is not a folder of your own - %3")
                               .arg(shown, ofTheDrive(driveName), why);
}

// Opens the disc in the tray without following a link and without waiting:
// *present when it is a plain file of the user's (fd and st then hold it),
// else why it is refused (empty when there is no disc: nothing at its name).
QString openImage(const QString& image, const QString& driveName, platform::OpenFd* fd, struct stat* st,
                  bool* present)
{
    *present = false;
    platform::PlainFile disc = platform::PlainFile::open(image, platform::PlainFile::Links::Refuse);
    const QString shown = QDir::toNativeSeparators(image);
    switch (disc.fault()) {
    case platform::PlainFile::Fault::None:
        break;
    case platform::PlainFile::Fault::Missing:
        return QString();
    case platform::PlainFile::Fault::NotPlain:
        if (disc.type() == S_IFLNK)
            return QStringLiteral("The disc %1 in %2 is a symbolic link").arg(shown, ofTheDrive(driveName));
        [[fallthrough]];
    case platform::PlainFile::Fault::Unreadable:
        return QStringLiteral("The disc %1 in %2 %3").arg(shown, ofTheDrive(driveName), disc.problem());
    }
    fd->fd = disc.release();
    if (::fstat(fd->fd, st) != 0)
        return QStringLiteral("The disc %1 in %2 could not be read - %3")
            .arg(shown, ofTheDrive(driveName), platform::errnoText(errno));
    if (!platform::ownedByThisUser(st->st_uid))
        return QStringLiteral("The disc %1 in %2 is another user's file").arg(shown, ofTheDrive(driveName));
    *present = true;
    return QString();
}

// The note beside the disc, read without waiting: its bytes (empty when
// there is none), or why it cannot be read (something that is no plain file
// stands at its name, or it cannot be read): the disc's kind and state are
// not known then, and the tray holds no disc to write.
QString readNote(const QString& image, const QString& driveName, QByteArray* bytes)
{
    bytes->clear();
    platform::PlainFile note = platform::PlainFile::open(metaPath(image));
    if (note.fault() == platform::PlainFile::Fault::Missing)
        return QString();
    // A note is a few short lines.
    if (note.readAll(bytes, 65536))
        return QString();
    return QStringLiteral("The note %1 of the disc in %2 %3")
        .arg(QDir::toNativeSeparators(metaPath(image)), ofTheDrive(driveName), note.problem());
}

} // namespace

QString imagePath(const QString& folder)
{
    return QDir::cleanPath(folder) + QStringLiteral("/tray.iso");
}

QString refusal(const QString& folder, const QString& driveName)
{
    bool exists = false;
    const QString why = folderRefusal(folder, driveName, &exists);
    if (!exists || !why.isEmpty())
        return why;
    platform::OpenFd fd;
    struct stat st {};
    bool present = false;
    const QString image = imagePath(folder);
    if (const QString why = openImage(image, driveName, &fd, &st, &present); !present)
        return why;
    QByteArray note;
    return readNote(image, driveName, &note);
}

TrayInfo read(const QString& folder, MediumKind driveKind)
{
    TrayInfo t;
    t.image = imagePath(folder);
    t.kind = driveKind;
    bool exists = false;
    t.refusal = folderRefusal(folder, QString(), &exists);
    if (!exists || !t.refusal.isEmpty())
        return t;
    platform::OpenFd fd;
    struct stat st {};
    t.refusal = openImage(t.image, QString(), &fd, &st, &t.present);
    if (!t.present)
        return t;
    // A disc holds copies of the user's files whatever their modes: one that
    // others may read (a blank made by hand) is made his alone through the
    // file as opened, before the library writes a byte into it. Only its
    // status changes, so it is still the same disc to whoever looks.
    if ((st.st_mode & 077) != 0 && ::fchmod(fd.fd, st.st_mode & 0700) != 0) {
        t.refusal = QStringLiteral("The disc %1 in the virtual drive could not be made yours alone - %2")
                        .arg(QDir::toNativeSeparators(t.image), platform::errnoText(errno));
        t.present = false;
        return t;
    }
    qint64 blocks = 0;
    QByteArray note;
    t.refusal = readNote(t.image, QString(), &note);
    if (!t.refusal.isEmpty()) {
        t.present = false;
        return t;
    }
    {
        const QStringList lines = QString::fromUtf8(note).split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            const int eq = line.indexOf(QLatin1Char('='));
            if (eq < 0)
                continue;
            const QString key = line.left(eq).trimmed();
            const QString value = line.mid(eq + 1).trimmed();
            MediumKind k;
            if (key == QLatin1String("kind") && kindFromName(value, &k))
                t.kind = k;
            else if (key == QLatin1String("closed"))
                t.closed = value == QLatin1String("1");
            else if (key == QLatin1String("open")) {
                bool ok = false;
                const qint64 lba = value.toLongLong(&ok);
                if (ok && lba >= 0)
                    t.openWrite = lba;
            } else if (key == QLatin1String("blocks")) {
                bool ok = false;
                const qint64 n = value.toLongLong(&ok);
                if (ok && n > 0)
                    blocks = n;
            }
        }
    }
    t.capacity = blocks > 0 ? qMin(blocks, capacityBlocks(t.kind)) : capacityBlocks(t.kind);
    t.rewritable = isRewritable(t.kind) && isRewritable(driveKind);
    return t;
}

TraySignature signature(const QString& folder)
{
    TraySignature s;
    const QString image = imagePath(folder);
    s.mtimeNs = mtimeNs(image, &s.exists, &s.size);
    s.metaMtimeNs = mtimeNs(metaPath(image));
    return s;
}

bool folderThere(const QString& folder)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(folder).constData(), &st) == 0;
}

QString notThereText(const QString& folder, const QString& driveName)
{
    return QStringLiteral("The folder %1 of %2 is not there").arg(QDir::toNativeSeparators(folder), ofTheDrive(driveName));
}

bool makeFolder(const QString& folder, QString* error)
{
    // The drive's folder is the user's, or is made below a folder of his (or
    // root's): never in another user's folder (root's run with a user's
    // HOME).
    bool exists = false;
    QString why = folderRefusal(folder, QString(), &exists);
    if (why.isEmpty() && exists)
        return true;
    if (why.isEmpty()) {
        QString there = QFileInfo(folder).absoluteFilePath();
        struct stat st {};
        while (::lstat(QFile::encodeName(there).constData(), &st) != 0 && errno == ENOENT
               && QFileInfo(there).absolutePath() != there)
            there = QFileInfo(there).absolutePath();
        // (One that cannot be reached at all is said as the folder that
        // could not be made.)
        QString place;
        int unreachable = 0;
        if (!platform::openUsersFolder(there, &place, &unreachable, false) && unreachable == 0)
            why = QStringLiteral("The folder %1 of the virtual drive cannot be made in a folder of your own - %2")
                      .arg(QDir::toNativeSeparators(folder), place);
    }
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    // A disc holds copies of the user's files whatever their modes: the
    // drive's folder and every disc in it are the user's alone.
    if (!platform::makePrivateFolders(folder)) {
        if (error)
            *error = QStringLiteral("The folder %1 could not be created").arg(folder);
        return false;
    }
    return true;
}

bool putBlank(const QString& folder, MediumKind kind, QString* error, qint64 blocks)
{
    const qint64 capacity = blocks > 0 ? qMin(blocks, capacityBlocks(kind)) : capacityBlocks(kind);
    bool exists = false;
    QString why = folderRefusal(folder, QString(), &exists);
    if (why.isEmpty() && !exists)
        why = notThereText(folder);
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    const QString image = imagePath(folder);
    struct stat there {};
    if (::lstat(QFile::encodeName(image).constData(), &there) == 0) {
        if (error)
            *error = QStringLiteral("The tray already holds a disc");
        return false;
    }
    // Written under a temporary name so a half-made blank is never in the
    // tray.
    const QString tmp = image + QStringLiteral(".new");
    const QByteArray tmpName = QFile::encodeName(tmp);
    // Made anew: a leftover of an earlier try keeps neither its mode nor a
    // link at its name.
    ::unlink(tmpName.constData());
    const int fd = ::open(tmpName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 || ::ftruncate(fd, capacity * kBlock) != 0) {
        if (error)
            *error = QStringLiteral("The blank could not be made: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        if (fd >= 0)
            ::close(fd);
        ::unlink(tmpName.constData());
        return false;
    }
    ::close(fd);
    if (!writeMeta(image, kind, false, capacity) || ::rename(tmpName.constData(), QFile::encodeName(image).constData()) != 0) {
        if (error)
            *error = QStringLiteral("The blank could not be put in the tray");
        ::unlink(tmpName.constData());
        QFile::remove(metaPath(image));
        return false;
    }
    return true;
}

QStringList ejected(const QString& folder)
{
    QStringList out;
    const QRegularExpression re(QStringLiteral("^disc(\\d{4,})\\.iso$"));
    QList<QPair<int, QString>> found;
    const QStringList names = QDir(folder).entryList({QStringLiteral("disc*.iso")}, QDir::Files);
    for (const QString& n : names) {
        const auto m = re.match(n);
        if (m.hasMatch())
            found.append({m.captured(1).toInt(), QDir(folder).filePath(n)});
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& p : found)
        out.append(p.second);
    return out;
}

bool eject(const QString& folder, QString* error)
{
    // Another user's disc, or one in another user's folder, stays where it
    // is: it is not this drive's to take out.
    if (const QString why = refusal(folder); !why.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    const QString image = imagePath(folder);
    if (!QFileInfo::exists(image))
        return true; // the tray opens empty
    const QStringList before = ejected(folder);
    int next = 1;
    if (!before.isEmpty()) {
        const QString last = QFileInfo(before.last()).fileName();
        next = last.mid(4, last.size() - 8).toInt() + 1;
    }
    const QString target = QDir(folder).filePath(ejectedName(next));
    if (::rename(QFile::encodeName(image).constData(), QFile::encodeName(target).constData()) != 0) {
        if (error)
            *error = QStringLiteral("The disc could not be ejected: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    if (QFileInfo::exists(metaPath(image)))
        ::rename(QFile::encodeName(metaPath(image)).constData(), QFile::encodeName(metaPath(target)).constData());
    return true;
}

bool setClosed(const QString& folder, MediumKind driveKind, bool closed)
{
    const TrayInfo t = read(folder, driveKind);
    if (!t.present)
        return false;
    if (t.closed == closed && QFileInfo::exists(metaPath(t.image)))
        return true;
    return writeMeta(t.image, t.kind, closed, t.capacity, t.openWrite);
}

bool beginWrite(const QString& folder, MediumKind driveKind, qint64 lba, QString* error)
{
    const TrayInfo t = read(folder, driveKind);
    if (!t.present) {
        if (error)
            *error = QStringLiteral("No disc in the drive");
        return false;
    }
    return writeMeta(t.image, t.kind, t.closed, t.capacity, lba, error);
}

bool endWrite(const QString& folder, MediumKind driveKind, bool keepNote)
{
    const TrayInfo t = read(folder, driveKind);
    if (!t.present || keepNote || t.openWrite < 0)
        return t.present;
    return writeMeta(t.image, t.kind, t.closed, t.capacity);
}

bool holdsDataFrom(const QString& image, qint64 lba)
{
    const platform::PlainFile disc = platform::PlainFile::open(image, platform::PlainFile::Links::Refuse);
    if (!disc.isOpen())
        return true;
    const off_t at = ::lseek(disc.fd(), off_t(lba * kBlock), SEEK_DATA);
    const int err = errno;
    // No data from there to the end: ENXIO. Anything else (a file system
    // that cannot tell) counts as written.
    return at >= 0 || err != ENXIO;
}

bool zeroImage(const QString& image, QString* error)
{
    const QByteArray name = QFile::encodeName(image);
    const int fd = ::open(name.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (error)
            *error = QStringLiteral("The disc could not be opened: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    bool ok = ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, st.st_size) == 0;
    if (!ok) // file systems without holes: cut to nothing and grow again
        ok = ::ftruncate(fd, 0) == 0 && ::ftruncate(fd, st.st_size) == 0;
    if (ok)
        ok = ::fsync(fd) == 0;
    if (!ok && error)
        *error = QStringLiteral("The disc could not be cleared: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    ::close(fd);
    return ok;
}

bool zeroBlocks(const QString& image, qint64 lba, qint64 count)
{
    const int fd = ::open(QFile::encodeName(image).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const QByteArray zeros(static_cast<int>(count * kBlock), '\0');
    const bool ok = ::pwrite(fd, zeros.constData(), static_cast<size_t>(zeros.size()), lba * kBlock) == zeros.size()
                    && ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace burner::tray
