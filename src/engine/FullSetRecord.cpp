#include "engine/FullSetRecord.h"

#include "base/BackupKind.h"
#include "base/ListFile.h"
#include "engine/DriveList.h"
#include "engine/ListingRules.h"
#include "platform/LargePages.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace {

// A list field of decimal digits as a size; -1 when it is none.
qint64 sizeOfField(QByteArrayView field)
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

void FullSetRecord::FreeSlots::operator()(Slot* p) const
{
    std::free(p);
}

void FullSetRecord::makeTable(quint64 places)
{
    // At most half full, so a look rarely goes past its own slot.
    const int bits = std::max(4, int(std::bit_width(places)) + 1);
    m_shift = 64 - bits;
    m_mask = (quint64(1) << bits) - 1;
    const size_t bytes = size_t(m_mask + 1) * sizeof(Slot);
    m_slots.reset(static_cast<Slot*>(platform::allocateLargePages(bytes)));
    std::memset(static_cast<void*>(m_slots.get()), 0, bytes);
}

const FullSetRecord::Slot* FullSetRecord::find(quint64 key) const
{
    if (!m_slots)
        return nullptr;
    for (quint64 i = key >> m_shift;; i = (i + 1) & m_mask) {
        const Slot& s = m_slots[i];
        if (!(flagsOf(s) & kUsed))
            return nullptr;
        if (s.key == key)
            return &s;
    }
}

FullSetRecord::Slot* FullSetRecord::insert(quint64 key)
{
    // The times file gives the keys in ascending order: their slots, by the
    // keys' first bits, are filled front to back.
    for (quint64 i = key >> m_shift;; i = (i + 1) & m_mask) {
        Slot& s = m_slots[i];
        if (!(flagsOf(s) & kUsed)) {
            s.key = key;
            s.packed = quint64(kUsed) << 56;
            ++m_count;
            return &s;
        }
        if (s.key == key)
            return nullptr;
    }
}

quint32 FullSetRecord::deviceIndex(quint64 device)
{
    // A set's files lie on a few devices: the last one found is most often
    // the next one's.
    for (size_t i = m_devices.size(); i-- > 0;) {
        if (m_devices[i] == device)
            return quint32(i);
    }
    if (m_devices.size() >= 255)
        return 255;
    m_devices.push_back(device);
    m_driveDevice.push_back(false);
    return quint32(m_devices.size() - 1);
}

qint64 FullSetRecord::bytesUsed() const
{
    return qint64((m_slots ? (m_mask + 1) * sizeof(Slot) : 0) + m_devices.capacity() * sizeof(quint64));
}

bool FullSetRecord::holds(const FileAsFound& file) const
{
    if (!file.located)
        return false;
    const Slot* k = find(file.key);
    if (!k)
        return false;
    const quint8 flags = flagsOf(*k);
    // Two files of one place, or a place listed at two sizes: neither is
    // told apart, so neither is held.
    if (!(flags & (kTimeKnown | kIdKnown)) || !(flags & kSizeKnown) || (flags & kUntold))
        return false;
    if (sizeOf(*k) != file.size)
        return false;
    if ((flags & kTimeKnown) && file.writtenAt != k->writtenAt)
        return false;
    if (flags & kIdKnown) {
        if (k->inode != file.id.inode)
            return false;
        const quint32 d = deviceOf(*k);
        if (m_devices[d] != file.id.device
            && !(m_driveDevice[d] && file.driveDevice != 0 && file.id.device == file.driveDevice))
            return false;
    }
    return true;
}

namespace {

// A place of the list and the size it gives.
struct Sized {
    quint64 key;
    qint64 size;
};

// One part of the list: the lines that begin in [from, to).
struct ListPart {
    qint64 from = 0;
    qint64 to = 0;
    std::vector<Sized> sized;
    bool sound = true; // every line a sound record of a name, a size and a folder
    QString error;     // why it could not be read (the system's reason)
};

// Reads the places and sizes of the lines that begin in the part, each line
// by the list reader's rules (listfile::LineReader, splitLine, lineDamage),
// from a description of its own of the list open as fd (the same file: parts
// are read side by side).
void readPart(int fd, ListPart& part)
{
    struct stat listed {};
    struct stat own {};
    const int ownFd = ::open(("/proc/self/fd/" + QByteArray::number(fd)).constData(),
                             O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (ownFd < 0 || ::fstat(fd, &listed) != 0 || ::fstat(ownFd, &own) != 0 || own.st_dev != listed.st_dev
        || own.st_ino != listed.st_ino) {
        part.error = platform::errnoText(ownFd < 0 ? errno : EBADF);
        if (ownFd >= 0)
            ::close(ownFd);
        return;
    }
    QFile file;
    if (!file.open(ownFd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle) || !file.seek(part.from)) {
        part.error = file.errorString();
        if (!file.isOpen())
            ::close(ownFd);
        return;
    }
    listfile::LineReader lines(file);
    QVector<QByteArrayView> fields;
    QByteArray scratch;
    QByteArray folderBytes;
    platform::listedfiles::FolderKey folderKey;
    bool folderKnown = false;
    QByteArrayView line;
    while (lines.next(line) && lines.lineOffset() < part.to) {
        const bool sound = listfile::splitLine(line, fields, scratch);
        const qint64 size = fields.size() > 1 ? sizeOfField(fields.at(1)) : -1;
        if (size < 0 || !listfile::lineDamage({fields, sound, lines.overlong(), lines.lineNumber()}, u"", 3).isEmpty()) {
            part.sound = false;
            return;
        }
        const QByteArrayView name = fields.at(0);
        const QByteArrayView folder = fields.at(2);
        // The files of one folder come one after another: its key is made
        // once.
        if (!folderKnown || folder != QByteArrayView(folderBytes)) {
            folderBytes = folder.toByteArray();
            folderKey = isAscii(folder) ? platform::listedfiles::FolderKey::ofAsciiFolder(folder)
                                        : platform::listedfiles::FolderKey(listfile::decodeText(folder));
            folderKnown = true;
        }
        part.sized.push_back({isAscii(name) ? folderKey.ofAscii(name) : folderKey.of(listfile::decodeText(name)), size});
    }
    if (lines.failed())
        part.error = file.errorString();
}

// Where the list is cut into `parts` parts, each at a line's start: the
// parts' bounds, first to last (fewer where no line end is found near a cut).
std::vector<qint64> cutsOf(int fd, qint64 bytes, int parts)
{
    std::vector<qint64> cuts{0};
    std::vector<char> window(size_t(listfile::kLongestLine) + 2);
    for (int i = 1; i < parts; ++i) {
        const qint64 at = std::max(cuts.back(), bytes / parts * i);
        const ssize_t got = ::pread(fd, window.data(), window.size(), off_t(at));
        const char* lf = got > 0 ? static_cast<const char*>(std::memchr(window.data(), '\n', size_t(got))) : nullptr;
        if (!lf)
            break;
        const qint64 cut = at + (lf - window.data()) + 1;
        if (cut >= bytes)
            break;
        if (cut > cuts.back())
            cuts.push_back(cut);
    }
    cuts.push_back(bytes);
    return cuts;
}

} // namespace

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

    // The list of the whole set gives each place's size: it is read in
    // parts side by side (a million files take a few tenths of a second
    // alone) while the times file is read here.
    QString why;
    const int fd = openList(platform::findNoCase(bin, listName), &why);
    if (fd < 0) {
        out.problem = listName + QLatin1Char(' ') + why;
        return out;
    }
    struct stat listSt {};
    const qint64 listBytes = ::fstat(fd, &listSt) == 0 ? qint64(listSt.st_size) : 0;
    // A part of a few megabytes at least, a few at most.
    const int wanted = int(std::clamp<qint64>(listBytes / (8 << 20), 1, std::clamp(int(std::thread::hardware_concurrency()), 1, 4)));
    const std::vector<qint64> cuts = cutsOf(fd, listBytes, wanted);
    std::vector<ListPart> parts(cuts.size() - 1);
    std::mutex lock;
    std::condition_variable ended;
    size_t done = 0;
    std::vector<std::thread> readers;
    for (size_t i = 0; i < parts.size(); ++i) {
        parts[i].from = cuts[i];
        parts[i].to = cuts[i + 1];
        readers.emplace_back([&, i] {
            readPart(fd, parts[i]);
            const std::lock_guard<std::mutex> l(lock);
            ++done;
            ended.notify_all();
        });
    }
    const auto joinReaders = [&] {
        {
            std::unique_lock<std::mutex> l(lock);
            while (done < readers.size()) {
                ended.wait_for(l, std::chrono::milliseconds(20));
                l.unlock();
                maybeYield();
                l.lock();
            }
        }
        for (std::thread& t : readers)
            t.join();
        readers.clear();
        ::close(fd);
    };

    // The times file: which file each place was, and when it was last
    // written.
    using L = platform::listedfiles::Loaded;
    platform::listedfiles::Reading reading;
    reading.expect = [&r](quint64 files, quint64) { r.makeTable(files); };
    reading.driveFolder = [&r](quint64, const platform::DriveFolderSeen& seen) {
        const quint32 d = seen.found && seen.id.known() ? r.deviceIndex(seen.id.device) : 255;
        if (d < 255)
            r.m_driveDevice[d] = true;
    };
    quint64 files = 0;
    reading.file = [&](const platform::listedfiles::KeptFile& f) {
        // The times file gives each place once, in ascending order.
        Slot* k = r.insert(f.key);
        if (!k)
            return;
        quint8 flags = kUsed;
        quint32 device = 0;
        if (f.writtenAt) {
            k->writtenAt = *f.writtenAt;
            flags |= kTimeKnown;
        }
        if (f.id.known()) {
            device = r.deviceIndex(f.id.device);
            if (device < 255) {
                k->inode = f.id.inode;
                flags |= kIdKnown;
            } else {
                device = 0;
            }
        }
        k->packed = (quint64(flags) << 56) | (quint64(device) << kSizeBits);
        if ((++files & 0xffff) == 0)
            maybeYield();
    };
    const L times = platform::listedfiles::read(platform::findNoCase(bin, timesName), stamp, reading);
    joinReaders();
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
    if (!r.m_slots)
        r.makeTable(0);

    // A list that cannot be read, or damaged: named as its reader names it,
    // line by line from its start.
    for (const ListPart& p : parts) {
        if (!p.error.isEmpty()) {
            out.problem = listName + QStringLiteral(" could not be read - ") + p.error;
            return out;
        }
    }
    if (std::any_of(parts.cbegin(), parts.cend(), [](const ListPart& p) { return !p.sound; })) {
        listfile::readLines(platform::findNoCase(bin, listName), [&](const listfile::Line& line) {
            why = listfile::lineDamage(line, listName, 3);
            if (why.isEmpty() && sizeOfField(line.fields.at(1)) < 0)
                why = QStringLiteral("Line %1 of %2 gives no size").arg(line.number).arg(listName);
            return why.isEmpty();
        });
        out.problem = listName + QStringLiteral(" is damaged, ")
                      + (why.isEmpty() ? QStringLiteral("it changed while it was read") : why);
        return out;
    }

    // Each place's size, a batch of places at a time, each asked for ahead.
    bool unnamed = false;
    constexpr size_t kBatch = 64;
    for (const ListPart& p : parts) {
        for (size_t at = 0; at < p.sized.size(); at += kBatch) {
            const size_t end = std::min(p.sized.size(), at + kBatch);
            for (size_t i = at; i < end; ++i)
                r.prefetch(p.sized[i].key);
            for (size_t i = at; i < end; ++i) {
                const Sized& b = p.sized[i];
                Slot* k = r.find(b.key);
                if (!k) {
                    unnamed = true;
                    continue;
                }
                quint64 packed = k->packed;
                if (((flagsOf(*k) & kSizeKnown) && sizeOf(*k) != b.size) || quint64(b.size) > kSizeMask)
                    packed |= quint64(kUntold) << 56;
                k->packed = (packed & ~kSizeMask) | (quint64(b.size) & kSizeMask) | (quint64(kSizeKnown) << 56);
            }
        }
        maybeYield();
    }
    bool allSized = !unnamed;
    for (quint64 i = 0; allSized && i <= r.m_mask; ++i) {
        const quint8 flags = flagsOf(r.m_slots[i]);
        allSized = !(flags & kUsed) || (flags & kSizeKnown);
    }
    if (!allSized) {
        out.problem = listName + QStringLiteral(" does not name the files ") + timesName + QStringLiteral(" names");
        return out;
    }
    out.record = std::move(record);
    return out;
}

} // namespace engine
