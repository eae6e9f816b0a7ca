#include "engine/VerifiedDiscs.h"

#include "base/ListFile.h"
#include "platform/ListedFile.h"
#include "platform/Paths.h"
#include "platform/PrivateFile.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace engine::verifieddiscs {

namespace {

// The file: a header (name and version, the stamp of the lists it goes
// with, the number of discs kept, a check sum of everything after the
// header), then for each verified disc its number, how many places it did
// not copy whole and their keys; all 64-bit words, little-endian.
constexpr char kMagic[8] = {'C', 'V', 'L', 'D', 'I', 'S', 'C', '1'};
constexpr qint64 kHeaderBytes = 32;
constexpr qint64 kWord = 8;
// A set has at most as many discs as its state row counts (16 bits).
constexpr quint64 kMostDiscs = 65535;

// FNV-1a over the file's words after its header.
quint64 checkSum(const QByteArray& body)
{
    quint64 h = 0xcbf29ce484222325ULL;
    for (qsizetype i = 0; i + kWord <= body.size(); i += kWord) {
        h ^= qFromLittleEndian<quint64>(body.constData() + i);
        h *= 0x100000001b3ULL;
    }
    return h;
}

void putWord(QByteArray& to, quint64 w)
{
    char b[kWord];
    qToLittleEndian(w, b);
    to.append(b, kWord);
}

// One disc as kept.
struct Disc {
    quint64 number = 0;
    std::vector<quint64> notCopied;
};

// What the file at path holds, read with every check: its discs, or the
// problem (as platform::listedfiles::Loaded words it).
struct Read {
    platform::listedfiles::Loaded loaded;
    std::vector<Disc> discs;
};

Read readFile(const QString& path, std::optional<quint64> stamp)
{
    using L = platform::listedfiles::Loaded;
    Read r;
    const auto damaged = [&r](const QString& why) {
        r.loaded.outcome = L::Damaged;
        r.loaded.why = why;
        r.discs.clear();
        return r;
    };
    struct stat st {};
    const platform::OpenFd fd(platform::listedfiles::openPlain(path, &r.loaded, &st));
    if (fd.fd < 0)
        return r;
    // A few words a disc: read whole.
    if (st.st_size < kHeaderBytes || (st.st_size - kHeaderBytes) % kWord != 0 || st.st_size > (qint64(1) << 30))
        return damaged(QStringLiteral("its size is not one this version writes"));
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    qint64 got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            r.loaded.outcome = L::Unreadable;
            r.loaded.why = platform::errnoText(errno);
            return r;
        }
        if (n == 0)
            return damaged(QStringLiteral("it ends before the discs it names"));
        got += n;
    }
    if (std::memcmp(bytes.constData(), kMagic, sizeof kMagic) != 0)
        return damaged(QStringLiteral("it does not begin as one"));
    const quint64 listed = qFromLittleEndian<quint64>(bytes.constData() + 8);
    const quint64 count = qFromLittleEndian<quint64>(bytes.constData() + 16);
    const quint64 sum = qFromLittleEndian<quint64>(bytes.constData() + 24);
    const QByteArray body = bytes.mid(kHeaderBytes);
    if (checkSum(body) != sum)
        return damaged(QStringLiteral("its check sum does not match its content"));
    qint64 at = 0;
    const qint64 words = body.size() / kWord;
    const auto word = [&body](qint64 i) { return qFromLittleEndian<quint64>(body.constData() + i * kWord); };
    for (quint64 d = 0; d < count; ++d) {
        if (at + 2 > words)
            return damaged(QStringLiteral("it ends before the discs it names"));
        Disc disc;
        disc.number = word(at);
        const quint64 n = word(at + 1);
        at += 2;
        if (disc.number == 0 || disc.number > kMostDiscs || n > quint64(words - at))
            return damaged(QStringLiteral("a disc's record is not one this version writes"));
        disc.notCopied.reserve(size_t(n));
        for (quint64 k = 0; k < n; ++k)
            disc.notCopied.push_back(word(at + qint64(k)));
        at += qint64(n);
        r.discs.push_back(std::move(disc));
    }
    if (at != words)
        return damaged(QStringLiteral("its size does not match the discs it names"));
    if (!stamp || *stamp != listed) {
        r.loaded.outcome = L::OtherListing;
        r.discs.clear();
        return r;
    }
    r.loaded.outcome = L::Read;
    return r;
}

// Writes the file whole (in place once it is complete and synced) and puts
// its name on the device.
bool writeFile(const QString& bin, const QString& path, quint64 stamp, const std::vector<Disc>& discs, QString* why)
{
    QByteArray body;
    for (const Disc& d : discs) {
        putWord(body, d.number);
        putWord(body, quint64(d.notCopied.size()));
        for (quint64 k : d.notCopied)
            putWord(body, k);
    }
    QByteArray header(kMagic, sizeof kMagic);
    putWord(header, stamp);
    putWord(header, quint64(discs.size()));
    putWord(header, checkSum(body));
    // It names where the user's files lie: its owner's alone.
    platform::PrivateFile f(path);
    if (!f.open() || !f.write(header.constData(), header.size()) || !f.write(body.constData(), body.size())
        || !f.commit()) {
        if (why)
            *why = f.errorString();
        return false;
    }
    if (const int err = platform::flushFolder(bin); err != 0) {
        if (why)
            *why = platform::errnoText(err) + QStringLiteral(" (") + QDir::toNativeSeparators(bin) + QLatin1Char(')');
        return false;
    }
    return true;
}

} // namespace

QString fileName(kinds::Family family)
{
    // The sets an incremental set holds files against.
    if (family == kinds::Family::Full)
        return QFileInfo(kinds::family(family).setList).completeBaseName() + QStringLiteral(".discs");
    return QString();
}

bool begin(kinds::Family family, const QString& bin, quint64 stamp, QString* why)
{
    const QString name = fileName(family);
    if (name.isEmpty())
        return true;
    // An earlier set's file, in whatever letters, goes first: it never
    // stands beside lists it does not describe.
    QFile::remove(platform::findNoCase(bin, name));
    return writeFile(bin, bin + QLatin1Char('/') + name, stamp, {}, why);
}

bool notCopiedBy(const QString& errorList, const QStringList& named, std::vector<quint64>* keys)
{
    keys->clear();
    if (QFileInfo::exists(errorList)) {
        listfile::Reader reader(errorList);
        if (!reader.isOpen())
            return false;
        QStringList row;
        while (reader.readRecord(3, row)) {
            if (!reader.damage().isEmpty())
                return false;
            // A row of a folder (no name) stands for files the set's list
            // does not name.
            if (!row.at(1).isEmpty())
                keys->push_back(platform::listedfiles::keyOf(row.at(2), row.at(1)));
        }
        if (reader.failed())
            return false;
    }
    for (const QString& path : named) {
        const qsizetype cut = path.lastIndexOf(QLatin1Char('\\')) + 1;
        keys->push_back(platform::listedfiles::keyOf(QStringView(path).left(cut), QStringView(path).mid(cut)));
    }
    std::sort(keys->begin(), keys->end());
    keys->erase(std::unique(keys->begin(), keys->end()), keys->end());
    return true;
}

bool keepVerified(kinds::Family family, const QString& bin, const SetMoment& moment, int disc,
                  const std::vector<quint64>& notCopied, QString* why)
{
    const QString name = fileName(family);
    if (name.isEmpty() || !moment.known())
        return true;
    if (disc <= 0 || quint64(disc) > kMostDiscs) {
        if (why)
            *why = QStringLiteral("there is no disk %1 of a set").arg(disc);
        return false;
    }
    const QString path = platform::findNoCase(bin, name);
    Read r = readFile(path, moment.stamp());
    if (r.loaded.outcome != platform::listedfiles::Loaded::Read) {
        if (why)
            *why = QStringLiteral("it ") + r.loaded.problem();
        return false;
    }
    // A disc burnt again (its first burn verified but not counted) keeps
    // what each burn left out.
    r.discs.push_back({quint64(disc), notCopied});
    return writeFile(bin, path, moment.stamp(), r.discs, why);
}

Kept load(kinds::Family family, const QString& bin, std::optional<quint64> stamp)
{
    Kept out;
    const QString name = fileName(family);
    if (name.isEmpty())
        return out;
    const Read r = readFile(platform::findNoCase(bin, name), stamp);
    if (r.loaded.outcome != platform::listedfiles::Loaded::Read) {
        out.problem = r.loaded.problem();
        return out;
    }
    for (const Disc& d : r.discs) {
        if (d.number >= out.verified.size())
            out.verified.resize(size_t(d.number) + 1, false);
        out.verified[size_t(d.number)] = true;
        out.notCopied.insert(out.notCopied.end(), d.notCopied.begin(), d.notCopied.end());
    }
    return out;
}

qint64 discOfField(QByteArrayView field)
{
    constexpr QByteArrayView kDisk("Disk ");
    if (!field.startsWith(kDisk) || field.size() == kDisk.size() || field.size() > kDisk.size() + 9)
        return 0;
    qint64 n = 0;
    for (const char c : field.sliced(kDisk.size())) {
        if (c < '0' || c > '9')
            return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

} // namespace engine::verifieddiscs
