#include "engine/FullSetRecord.h"

#include "base/BackupKind.h"
#include "base/ListFile.h"
#include "engine/DriveList.h"
#include "engine/ListingRules.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <bit>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace {

// A list field of decimal digits as a size; -1 when it is none.
qint64 sizeOf(QByteArrayView field)
{
    if (field.isEmpty() || field.size() > 18)
        return -1;
    qint64 n = 0;
    for (const char c : field) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
}

// Opens a list as its set's lists are checked: never through a link, never
// waiting on a pipe, only a plain file. -1 with *why.
int openList(const QString& path, QString* why)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat there {};
    if (::lstat(native.constData(), &there) != 0) {
        *why = errno == ENOENT || errno == ENOTDIR ? QStringLiteral("is missing")
                                                   : QStringLiteral("could not be read - ") + platform::errnoText(errno);
        return -1;
    }
    if (!S_ISREG(there.st_mode)) {
        *why = QStringLiteral("is no plain file, it is ") + platform::notPlainFileText(there.st_mode);
        return -1;
    }
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int e = errno;
        *why = e == ELOOP    ? QStringLiteral("is no plain file, it is ") + platform::notPlainFileText(S_IFLNK)
               : e == ENOENT ? QStringLiteral("is missing")
                             : QStringLiteral("could not be read - ") + platform::errnoText(e);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = errno;
        const bool looked = ::fstat(fd, &st) == 0;
        ::close(fd);
        *why = looked ? QStringLiteral("is no plain file, it is ") + platform::notPlainFileText(st.st_mode)
                      : QStringLiteral("could not be read - ") + platform::errnoText(e);
        return -1;
    }
    return fd;
}

} // namespace

FileAsFound FileAsFound::ofRow(const DriveList& list, qint64 row)
{
    FileAsFound f;
    const QString& folder = list.folder(row);
    f.located = true;
    f.key = platform::listedfiles::keyOf(folder, list.name(row));
    f.id = list.identity(row);
    f.size = list.size(row);
    f.writtenAt = list.writtenAt(row);
    const QStringView drive = QStringView(folder).left(2);
    for (const DriveList::DriveFolder& d : list.driveFolders()) {
        if (d.seen.found && QStringView(d.drive).left(2).compare(drive, Qt::CaseInsensitive) == 0) {
            f.driveDevice = d.seen.id.device;
            break;
        }
    }
    return f;
}

quint32 FullSetRecord::deviceIndex(quint64 device)
{
    // A set's files lie on a few devices: the last one found is most often
    // the next one's.
    for (size_t i = m_devices.size(); i-- > 0;) {
        if (m_devices[i] == device)
            return quint32(i);
    }
    m_devices.push_back(device);
    m_driveDevice.push_back(false);
    return quint32(m_devices.size() - 1);
}

void FullSetRecord::index()
{
    const size_t n = m_kept.size();
    // About one key per bucket, at least two buckets.
    const int bits = std::max(1, int(std::bit_width(n)));
    m_shift = 64 - bits;
    const size_t buckets = size_t(1) << bits;
    m_start.assign(buckets + 1, quint32(n));
    size_t at = 0;
    for (size_t b = 0; b < buckets; ++b) {
        while (at < n && (m_kept[at].key >> m_shift) < b)
            ++at;
        m_start[b] = quint32(at);
    }
}

const FullSetRecord::Kept* FullSetRecord::find(quint64 key) const
{
    if (m_kept.empty())
        return nullptr;
    const size_t b = size_t(key >> m_shift);
    for (quint32 i = m_start[b], end = m_start[b + 1]; i < end; ++i) {
        if (m_kept[i].key == key)
            return &m_kept[i];
        if (m_kept[i].key > key)
            break;
    }
    return nullptr;
}

qint64 FullSetRecord::bytesUsed() const
{
    return qint64(m_kept.capacity() * sizeof(Kept) + m_start.capacity() * sizeof(quint32)
                  + m_devices.capacity() * sizeof(quint64));
}

bool FullSetRecord::holds(const FileAsFound& file) const
{
    if (!file.located)
        return false;
    const Kept* k = find(file.key);
    // Two files of one place, or a place listed at two sizes: neither is
    // told apart, so neither is held.
    if (!k || !(k->flags & (kTimeKnown | kIdKnown)) || !(k->flags & kSizeKnown) || (k->flags & kTwoSizes))
        return false;
    if (k->size != file.size)
        return false;
    if ((k->flags & kTimeKnown) && file.writtenAt != k->writtenAt)
        return false;
    if (k->flags & kIdKnown) {
        if (k->inode != file.id.inode)
            return false;
        const quint64 device = m_devices[k->device];
        if (device != file.id.device
            && !(m_driveDevice[k->device] && file.driveDevice != 0 && file.id.device == file.driveDevice))
            return false;
    }
    return true;
}

FullSetRecord::Loaded FullSetRecord::load(const QString& bin, std::optional<quint64> stamp,
                                          const std::function<void()>& yield)
{
    Loaded out;
    const QString timesName = discplan::listedTimesName(kinds::Family::Full);
    const QString listName = kinds::family(kinds::Family::Full).setList;
    auto record = std::make_shared<FullSetRecord>();
    FullSetRecord& r = *record;
    QElapsedTimer sinceYield;
    sinceYield.start();
    const auto maybeYield = [&] {
        if (yield && sinceYield.elapsed() >= 20) {
            yield();
            sinceYield.restart();
        }
    };

    // The times file: which file each place was, and when it was last
    // written.
    using L = platform::listedfiles::Loaded;
    platform::listedfiles::Reading reading;
    reading.expect = [&r](quint64 files, quint64) { r.m_kept.reserve(size_t(files)); };
    reading.driveFolder = [&r](quint64, const platform::DriveFolderSeen& seen) {
        if (seen.found && seen.id.known())
            r.m_driveDevice[r.deviceIndex(seen.id.device)] = true;
    };
    quint64 files = 0;
    reading.file = [&](const platform::listedfiles::KeptFile& f) {
        Kept k{};
        k.key = f.key;
        if (f.writtenAt) {
            k.writtenAt = *f.writtenAt;
            k.flags |= kTimeKnown;
        }
        if (f.id.known()) {
            k.inode = f.id.inode;
            k.device = r.deviceIndex(f.id.device);
            k.flags |= kIdKnown;
        }
        r.m_kept.push_back(k);
        if ((++files & 0xffff) == 0)
            maybeYield();
    };
    const L times = platform::listedfiles::read(platform::findNoCase(bin, timesName), stamp, reading);
    QString what;
    switch (times.outcome) {
    case L::Read:
        break;
    case L::Missing:
        what = QStringLiteral("is missing");
        break;
    case L::Link:
    case L::NotPlain:
        what = QStringLiteral("is no plain file, it is ") + times.why;
        break;
    case L::Unreadable:
        what = QStringLiteral("could not be read - ") + times.why;
        break;
    case L::Damaged:
        what = QStringLiteral("is damaged, ") + times.why;
        break;
    case L::OtherListing:
        what = QStringLiteral("was made with other lists");
        break;
    }
    if (!what.isEmpty()) {
        out.problem = timesName + QLatin1Char(' ') + what;
        return out;
    }
    r.index();
    maybeYield();

    // The list of the whole set: each place's size.
    QString why;
    const int fd = openList(platform::findNoCase(bin, listName), &why);
    if (fd < 0) {
        out.problem = listName + QLatin1Char(' ') + why;
        return out;
    }
    QFile list;
    if (!list.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        out.problem = listName + QStringLiteral(" could not be read - ") + list.errorString();
        return out;
    }
    // The files of one folder come one after another: its key is made once.
    QByteArray folderBytes;
    platform::listedfiles::FolderKey folderKey;
    bool folderKnown = false;
    qint64 lines = 0;
    const listfile::LinesRead read = listfile::readLines(list, [&](const listfile::Line& line) {
        const QString damage = listfile::lineDamage(line, listName, 3);
        if (!damage.isEmpty()) {
            why = damage;
            return false;
        }
        const QByteArrayView name = line.fields.at(0);
        const QByteArrayView folder = line.fields.at(2);
        const qint64 size = sizeOf(line.fields.at(1));
        if (size < 0) {
            why = QStringLiteral("Line %1 of %2 gives no size").arg(line.number).arg(listName);
            return false;
        }
        if (!folderKnown || folder != QByteArrayView(folderBytes)) {
            folderBytes = folder.toByteArray();
            folderKey = isAscii(folder) ? platform::listedfiles::FolderKey::ofAsciiFolder(folder)
                                        : platform::listedfiles::FolderKey(listfile::decodeText(folder));
            folderKnown = true;
        }
        const quint64 key = isAscii(name) ? folderKey.ofAscii(name) : folderKey.of(listfile::decodeText(name));
        Kept* k = r.find(key);
        if (!k) {
            why = listName + QStringLiteral(" does not name the files ") + timesName + QStringLiteral(" names");
            return false;
        }
        if ((k->flags & kSizeKnown) && k->size != size)
            k->flags |= kTwoSizes;
        k->size = size;
        k->flags |= kSizeKnown;
        if ((++lines & 0xffff) == 0)
            maybeYield();
        return true;
    });
    if (read.readFailed || !read.opened) {
        out.problem = listName + QStringLiteral(" could not be read - ") + read.error;
        return out;
    }
    if (!why.isEmpty()) {
        out.problem = why.startsWith(listName) ? why : listName + QStringLiteral(" is damaged, ") + why;
        return out;
    }
    if (std::any_of(r.m_kept.cbegin(), r.m_kept.cend(), [](const Kept& k) { return !(k.flags & kSizeKnown); })) {
        out.problem = listName + QStringLiteral(" does not name the files ") + timesName + QStringLiteral(" names");
        return out;
    }
    out.record = std::move(record);
    return out;
}

} // namespace engine
