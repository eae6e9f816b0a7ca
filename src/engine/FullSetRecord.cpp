#include "engine/FullSetRecord.h"

#include "base/BackupKind.h"
#include "base/ListFile.h"
#include "engine/DriveList.h"
#include "engine/ListingRules.h"
#include "engine/VerifiedDiscs.h"
#include "platform/LargePages.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace {

using platform::listedfiles::isAscii;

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
    if (p)
        ::munmap(p, bytes);
}

void FullSetRecord::makeTable(quint64 places)
{
    // At most half full, so a look rarely goes past its own slot.
    const int bits = std::max(4, int(std::bit_width(places)) + 1);
    m_shift = 64 - bits;
    m_mask = (quint64(1) << bits) - 1;
    const size_t bytes = size_t(m_mask + 1) * sizeof(Slot);
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    platform::adviseLargePages(p, bytes);
    m_slots = std::unique_ptr<Slot[], FreeSlots>(static_cast<Slot*>(p), FreeSlots{bytes});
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

bool FullSetRecord::giveSize(quint64 key, qint64 size, bool onDiscs, bool* first)
{
    Slot* k = find(key);
    if (!k)
        return false;
    // Only the size and the flags of a slot change once the times file is
    // read, by whichever reader gives its place a size.
    std::atomic_ref<quint64> packed(k->packed);
    quint64 was = packed.load(std::memory_order_relaxed);
    quint64 now = 0;
    do {
        const bool sized = quint8(was >> 56) & kSizeKnown;
        now = (was & ~kSizeMask) | (quint64(size) & kSizeMask) | (quint64(kSizeKnown) << 56);
        if ((sized && qint64(was & kSizeMask) != size) || quint64(size) > kSizeMask)
            now |= quint64(kUntold) << 56;
        if (!onDiscs)
            now |= quint64(kNotOnDiscs) << 56;
        *first = !sized;
    } while (!packed.compare_exchange_weak(was, now, std::memory_order_relaxed));
    return true;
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

bool FullSetRecord::holds(const FileAsFound& file) const
{
    if (!file.located)
        return false;
    const Slot* k = find(file.key);
    if (!k)
        return false;
    const quint8 flags = flagsOf(*k);
    // Two files of one place, or a place listed at two sizes: neither is
    // told apart, so neither is held; nor is a file no verified disc holds.
    if (!(flags & (kTimeKnown | kIdKnown)) || !(flags & kSizeKnown) || (flags & (kUntold | kNotOnDiscs)))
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

bool FullSetRecord::notOnItsDiscs(quint64 key) const
{
    const Slot* k = find(key);
    return k && (flagsOf(*k) & kNotOnDiscs);
}

namespace {

// A place of the list, the size it gives and whether a verified disc of the
// set holds it (the top bit of `sized`; a list's size has 18 digits at most).
struct Sized {
    quint64 key;
    quint64 sized;

    static constexpr quint64 kNotOnDiscs = quint64(1) << 63;
    qint64 size() const { return qint64(sized & ~kNotOnDiscs); }
    bool onDiscs() const { return !(sized & kNotOnDiscs); }
};

// One part of the list: the lines that begin in [from, to).
struct ListPart {
    qint64 from = 0;
    qint64 to = 0;
    std::vector<Sized> sized;
    bool sound = true; // every line a sound record of a name, a size and a folder
    QString error;     // why it could not be read (the system's reason)
    // Once the record's table is made: the places the part gave a size
    // first, and whether it named a place the times file does not.
    qint64 sizedPlaces = 0;
    bool unnamed = false;
};

// A description of its own of the list open as fd (the same file, read
// from a place of its own: parts are read side by side); -1 where the
// system gives none.
int ownDescription(int fd)
{
    struct stat listed {};
    struct stat own {};
    const int ownFd = ::open(("/proc/self/fd/" + QByteArray::number(fd)).constData(),
                             O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (ownFd >= 0 && ::fstat(fd, &listed) == 0 && ::fstat(ownFd, &own) == 0 && own.st_dev == listed.st_dev
        && own.st_ino == listed.st_ino)
        return ownFd;
    if (ownFd >= 0)
        ::close(ownFd);
    return -1;
}

// Reads the places and sizes of the lines that begin in the part, each line
// by the list reader's rules (listfile::LineReader, splitLine, lineDamage),
// and whether the disc each line names (its last field) is a verified one,
// from the list open as ownFd (which it closes).
void readPart(int ownFd, ListPart& part, const verifieddiscs::Kept& discs)
{
    if (ownFd < 0) {
        part.error = platform::errnoText(EBADF);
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
    // A list's line is some 80 bytes.
    part.sized.reserve(size_t((part.to - part.from) / 64));
    QVector<QByteArrayView> fields;
    QByteArray scratch;
    QByteArray folderBytes;
    platform::listedfiles::FolderKey folderKey;
    bool folderKnown = false;
    QByteArrayView line;
    while (lines.next(line) && lines.lineOffset() < part.to) {
        const bool sound = listfile::splitLine(line, fields, scratch);
        const qint64 size = fields.size() > 1 ? sizeOfField(fields.at(1)) : -1;
        // (A sound line of ASCII text and enough fields is no damaged one:
        // the usual line is judged without its fields being looked at
        // again.)
        const bool plain = sound && !lines.overlong() && fields.size() >= 3 && isAscii(line);
        if (size < 0
            || (!plain && !listfile::lineDamage({fields, sound, lines.overlong(), lines.lineNumber()}, u"", 3).isEmpty())) {
            part.sound = false;
            return;
        }
        const QByteArrayView name = fields.at(0);
        const QByteArrayView folder = fields.at(2);
        // The files of one folder come one after another: its key is made
        // once.
        if (!folderKnown || folder != QByteArrayView(folderBytes)) {
            folderBytes = folder.toByteArray();
            folderKey = plain || isAscii(folder) ? platform::listedfiles::FolderKey::ofAsciiFolder(folder)
                                        : platform::listedfiles::FolderKey(listfile::decodeText(folder));
            folderKnown = true;
        }
        const bool onDiscs = discs.isVerified(verifieddiscs::discOfField(fields.constLast()));
        part.sized.push_back({plain || isAscii(name) ? folderKey.ofAscii(name) : folderKey.of(listfile::decodeText(name)),
                              quint64(size) | (onDiscs ? 0 : Sized::kNotOnDiscs)});
    }
    if (lines.failed())
        part.error = file.errorString();
    // Near the order of the record's table, by the keys' first 16 bits (its
    // slots lie by their first bits): the table is then filled front to
    // back, a few slots apart (in no order each place would wait for
    // memory).
    std::vector<quint32> at(size_t(1) << 16, 0);
    for (const Sized& b : part.sized)
        ++at[size_t(b.key >> 48)];
    quint32 sum = 0;
    for (quint32& a : at) {
        const quint32 n = a;
        a = sum;
        sum += n;
    }
    std::vector<Sized> ordered(part.sized.size());
    for (const Sized& b : part.sized)
        ordered[at[size_t(b.key >> 48)]++] = b;
    part.sized.swap(ordered);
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
    // What is missing or wrong of each part, all of it named: the list's,
    // the times file's, what its verified discs hold.
    QString listProblem, timesProblem, discsProblem;
    const auto problems = [&] {
        QStringList all;
        for (const QString* p : {&listProblem, &timesProblem, &discsProblem}) {
            if (!p->isEmpty())
                all << *p;
        }
        return all.join(QStringLiteral(", "));
    };
    // Which of its discs were verified, and what they did not copy whole.
    const verifieddiscs::Kept discs = verifieddiscs::load(kinds::Family::Full, bin, stamp);
    if (!discs.problem.isEmpty())
        discsProblem = verifieddiscs::fileName(kinds::Family::Full) + QLatin1Char(' ') + discs.problem;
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
    platform::listedfiles::Loaded opened;
    struct stat listSt {};
    const int fd = platform::listedfiles::openPlain(platform::findNoCase(bin, listName), &opened, &listSt);
    if (fd < 0)
        listProblem = listName + QLatin1Char(' ') + opened.problem();
    const qint64 listBytes = fd < 0 ? 0 : qint64(listSt.st_size);
    // A part of a few megabytes at least, a few at most; one part alone
    // where the list cannot be read from several places at once.
    int wanted = int(std::clamp<qint64>(listBytes / (8 << 20), 1, std::clamp(int(std::thread::hardware_concurrency()), 1, 4)));
    if (fd < 0)
        wanted = 0; // no list to read: the times file is read alone
    if (wanted > 1) {
        const int probe = ownDescription(fd);
        if (probe < 0)
            wanted = 1;
        else
            ::close(probe);
    }
    const std::vector<qint64> cuts = fd < 0 ? std::vector<qint64>{0} : cutsOf(fd, listBytes, wanted);
    std::vector<ListPart> parts(cuts.size() - 1);
    std::mutex lock;
    std::condition_variable changed;
    size_t done = 0;
    // Whether the table the sizes go into is made (false: the times file
    // could not be read, and no size is given).
    std::optional<bool> tableMade;
    std::vector<std::thread> readers;
    for (size_t i = 0; i < parts.size(); ++i) {
        parts[i].from = cuts[i];
        parts[i].to = cuts[i + 1];
        readers.emplace_back([&, i] {
            ListPart& part = parts[i];
            readPart(parts.size() > 1 ? ownDescription(fd) : ::fcntl(fd, F_DUPFD_CLOEXEC, 0), part, discs);
            bool made = false;
            {
                std::unique_lock<std::mutex> l(lock);
                changed.wait(l, [&] { return tableMade.has_value(); });
                made = *tableMade;
            }
            // Each reader gives its own places their sizes, in the order of
            // the table's slots.
            if (made && part.sound && part.error.isEmpty()) {
                for (const Sized& b : part.sized) {
                    bool first = false;
                    if (!r.giveSize(b.key, b.size(), b.onDiscs(), &first))
                        part.unnamed = true;
                    else if (first)
                        ++part.sizedPlaces;
                }
            }
            const std::lock_guard<std::mutex> l(lock);
            ++done;
            changed.notify_all();
        });
    }
    const auto tableIs = [&](bool made) {
        const std::lock_guard<std::mutex> l(lock);
        tableMade = made;
        changed.notify_all();
    };
    const auto joinReaders = [&] {
        {
            std::unique_lock<std::mutex> l(lock);
            while (done < readers.size()) {
                changed.wait_for(l, std::chrono::milliseconds(20));
                l.unlock();
                maybeYield();
                l.lock();
            }
        }
        for (std::thread& t : readers)
            t.join();
        readers.clear();
        if (fd >= 0)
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
    if (times.outcome == L::Read && !r.m_slots)
        r.makeTable(0);
    tableIs(times.outcome == L::Read);
    joinReaders();
    const QString what = times.problem();
    if (!what.isEmpty())
        timesProblem = timesName + QLatin1Char(' ') + what;

    // A list that cannot be read, or damaged: named as its reader names it,
    // line by line from its start.
    for (const ListPart& p : parts) {
        if (listProblem.isEmpty() && !p.error.isEmpty())
            listProblem = listName + QStringLiteral(" could not be read - ") + p.error;
    }
    if (listProblem.isEmpty() && std::any_of(parts.cbegin(), parts.cend(), [](const ListPart& p) { return !p.sound; })) {
        QString why;
        listfile::readLines(platform::findNoCase(bin, listName), [&](const listfile::Line& line) {
            why = listfile::lineDamage(line, listName, 3);
            if (why.isEmpty() && sizeOfField(line.fields.at(1)) < 0)
                why = QStringLiteral("Line %1 of %2 gives no size").arg(line.number).arg(listName);
            return why.isEmpty();
        });
        listProblem = listName + QStringLiteral(" is damaged, ")
                      + (why.isEmpty() ? QStringLiteral("it changed while it was read") : why);
    }
    if (!listProblem.isEmpty() || !timesProblem.isEmpty() || !discsProblem.isEmpty()) {
        out.problem = problems();
        return out;
    }

    // Every place the times file names has its size.
    qint64 sized = 0;
    bool unnamed = false;
    for (const ListPart& p : parts) {
        sized += p.sizedPlaces;
        unnamed = unnamed || p.unnamed;
    }
    if (unnamed || sized != r.m_count) {
        out.problem = listName + QStringLiteral(" does not name the files ") + timesName + QStringLiteral(" names");
        return out;
    }
    // What a verified disc did not copy whole (a place of the list the set
    // does not name stands for nothing it holds).
    for (const quint64 key : discs.notCopied) {
        if (Slot* k = r.find(key))
            k->packed |= quint64(kNotOnDiscs) << 56;
    }
    out.record = std::move(record);
    return out;
}

} // namespace engine
