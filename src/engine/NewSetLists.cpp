#include "engine/NewSetLists.h"

#include "base/ListFile.h"
#include "engine/BackupSet.h"
#include "engine/ListingRules.h"
#include "engine/VerifiedDiscs.h"
#include "platform/OwnPlace.h"
#include "platform/PrivateFile.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace {

// What the new lists and the row they go with are (its own name: no list of
// any kind is so named).
const QString kSeal = QStringLiteral("newset.csv");
const QString kSetRecord = QStringLiteral("set");
const QString kListRecord = QStringLiteral("list");

// A path that reaches the folder open as `folder` through its descriptor,
// for the writers that take a path: whatever is put at the folder's name
// meanwhile, what is written there lands in the folder held. Without /proc
// the folder's own path stands in.
QString throughDescriptor(const platform::OpenFolder& folder)
{
    static const bool proc = ::access("/proc/self/fd", X_OK) == 0;
    return proc ? QStringLiteral("/proc/self/fd/%1").arg(folder.fd()) : folder.path();
}

// What the last set of the kind keeps for the sets built on it, each of
// which a new set's lists replace or, where the new set has none of it,
// remove: what the kind table keeps, its times file and what its verified
// discs hold.
QStringList keptNames(kinds::Family family)
{
    QStringList names = kinds::family(family).keptForNext;
    for (const QString& n : {discplan::listedTimesName(family), verifieddiscs::fileName(family)}) {
        if (!n.isEmpty() && !names.contains(n, Qt::CaseInsensitive))
            names << n;
    }
    return names;
}

// Whether `name` is one name of a folder's (no folder step in it).
bool isPlainName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// Puts what was made, renamed or removed in the folder open as fd on the
// device; the system's reason, or 0 (also where the file system keeps no
// such flush of a folder).
int flushHeld(int fd)
{
    if (::fsync(fd) == 0)
        return 0;
    const int err = errno;
    return err == EINVAL || err == ENOTSUP || err == ENOSYS ? 0 : err;
}

// Removes `name` in the folder open as parentFd: a folder with all it
// holds, anything else as it is, never following a link. True when nothing
// has the name any more.
bool removeAt(int parentFd, const QString& name)
{
    const QByteArray n = QFile::encodeName(name);
    const int fd = ::openat(parentFd, n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        return ::unlinkat(parentFd, n.constData(), 0) == 0 || errno == ENOENT;
    }
    const platform::OpenFd held(fd);
    const bool emptied = platform::removeContentsAt(fd);
    return (::unlinkat(parentFd, n.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT) && emptied;
}

// The names in the folder open as fd.
QStringList entriesOf(int fd, bool* ok)
{
    QStringList out;
    DIR* dir = ::fdopendir(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    *ok = dir != nullptr;
    if (!dir)
        return out;
    ::rewinddir(dir);
    while (const struct dirent* e = ::readdir(dir)) {
        const QByteArray n(e->d_name);
        if (n != "." && n != "..")
            out << QFile::decodeName(n);
    }
    ::closedir(dir);
    return out;
}

struct Failed {
    QString name;
    int error = 0;
};

// Puts the new lists `names` of the folder open as listsFd in place in bin
// (open as binFd), each over the last set's of its name; then removes what
// the last set kept that the new set has none of, and every other spelling
// of a name put in place (a reader that ignores letter case would take
// either), and puts it all on the device. A list no longer in the folder was
// put in place before. False with the list and the system's reason when
// something could not be done: what is done stays done, the rest is done by
// the next call.
bool putInPlace(kinds::Family family, int binFd, int listsFd, const QStringList& names, Failed* failed)
{
    for (const QString& name : names) {
        const QByteArray n = QFile::encodeName(name);
        if (::renameat(listsFd, n.constData(), binFd, n.constData()) != 0 && errno != ENOENT) {
            *failed = {name, errno};
            return false;
        }
    }
    // Looked up by name for every entry of bin/: a set of many discs has
    // as many lists.
    QSet<QString> exact, folded;
    for (const QString& name : names) {
        exact.insert(name);
        folded.insert(name.toCaseFolded());
    }
    for (const QString& name : keptNames(family))
        folded.insert(name.toCaseFolded());
    bool listed = false;
    const QStringList entries = entriesOf(binFd, &listed);
    if (!listed) {
        *failed = {QString(), errno};
        return false;
    }
    for (const QString& e : entries) {
        if (exact.contains(e) || !folded.contains(e.toCaseFolded()))
            continue;
        // (A folder of such a name is none of the set's.)
        if (::unlinkat(binFd, QFile::encodeName(e).constData(), 0) != 0 && errno != ENOENT && errno != EISDIR) {
            *failed = {e, errno};
            return false;
        }
    }
    if (const int err = flushHeld(binFd); err != 0) {
        *failed = {QString(), err};
        return false;
    }
    return true;
}

// What a seal says: the row, then how many lists and their names.
struct Seal {
    bool read = false;
    QString table;
    SetRow row;
    QStringList names;
};

Seal readSeal(const QString& path)
{
    Seal s;
    bool ok = false;
    const QVector<QStringList> lines = listfile::readAllLines(path, &ok);
    if (!ok || lines.isEmpty())
        return s;
    const QStringList& head = lines.first();
    if (head.size() != 8 || head.at(0) != kSetRecord || head.at(7) != QString::number(lines.size() - 1))
        return s;
    bool discs = false;
    bool current = false;
    s.table = head.at(1);
    s.row.discs = head.at(2).toInt(&discs);
    s.row.current = head.at(3).toInt(&current);
    s.row.date = head.at(4);
    s.row.numcd = head.at(5);
    s.row.datecd = head.at(6);
    // A new set's row has discs still to write.
    if (!discs || !current || s.row.current <= 0)
        return s;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList& l = lines.at(i);
        if (l.size() != 2 || l.at(0) != kListRecord || !isPlainName(l.at(1)) || l.at(1) == kSeal)
            return s;
        s.names << l.at(1);
    }
    s.read = true;
    return s;
}

bool sameRow(const SetRow& stored, const SetRow& sealed)
{
    return stored.read && stored.discs == sealed.discs && stored.current == sealed.current
           && stored.date == sealed.date && stored.numcd == sealed.numcd && stored.datecd == sealed.datecd;
}

QString failedText(const Failed& f, const QString& bin)
{
    return (f.name.isEmpty() ? QString() : f.name + QStringLiteral(" could not be put in place - "))
           + platform::errnoText(f.error) + QStringLiteral(" (") + QDir::toNativeSeparators(bin) + QLatin1Char(')');
}

} // namespace

QString NewSetLists::folderName(kinds::Family family)
{
    return kinds::family(family).stateTable + QStringLiteral(".new");
}

NewSetLists::NewSetLists(kinds::Family family, const QString& bin)
    : m_family(family)
    , m_bin(bin)
{
    int err = 0;
    if (!platform::makePrivateFolders(bin, &err) || !(m_binFolder = platform::OpenFolder::open(bin, &err, true))) {
        m_error = platform::errnoText(err);
        return;
    }
    const QString name = folderName(family);
    if (!removeAt(m_binFolder->fd(), name)) {
        m_error = platform::errnoText(errno);
        return;
    }
    QString why;
    m_folder = platform::openPrivateFolderAt(m_binFolder->fd(), bin, name, true, &why);
    if (!m_folder) {
        // Said of the folder's place, as a list's failure is of its own.
        const QString place = placeOf(name);
        m_error = why.startsWith(place + QStringLiteral(" - ")) ? why.mid(place.size() + 3)
                  : why.startsWith(place + QLatin1Char(' ')) ? why.mid(place.size() + 1)
                                                             : why;
        return;
    }
    m_through = throughDescriptor(*m_folder);
}

NewSetLists::~NewSetLists()
{
    discard();
}

void NewSetLists::add(const QString& name)
{
    if (!m_added.contains(name)) {
        m_added.insert(name);
        m_names << name;
    }
}

void NewSetLists::discard()
{
    if (m_became || !m_folder)
        return;
    m_folder.reset();
    removeAt(m_binFolder->fd(), folderName(m_family));
}

NewSetLists::Became NewSetLists::becomeTheSet(const SetRow& row, const std::function<bool(QString* why)>& storeRow)
{
    using Outcome = Became::Outcome;
    Became b;
    const auto notSealed = [&](const QString& name, const QString& why) {
        discard();
        b.outcome = Outcome::NotSealed;
        b.name = name;
        b.error = why;
        return b;
    };
    if (!m_folder)
        return notSealed(QString(), m_error);
    const int binFd = m_binFolder->fd();
    const int listsFd = m_folder->fd();
    // A list goes over the last set's file of its name; a folder there takes
    // no file, and the row would then stand without its list.
    for (const QString& name : std::as_const(m_names)) {
        struct stat st {};
        if (::fstatat(binFd, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            return notSealed(name, platform::errnoText(EISDIR));
    }
    // The lists' names are on the device, then the seal (whole or not at
    // all), then its name and the folder's.
    if (const int err = flushHeld(listsFd); err != 0)
        return notSealed(QString(), platform::errnoText(err));
    {
        listfile::Writer seal(path(kSeal));
        seal.write({listfile::text(kSetRecord), listfile::text(kinds::family(m_family).stateTable),
                    listfile::number(row.discs), listfile::number(row.current), listfile::text(row.date),
                    listfile::text(row.numcd), listfile::text(row.datecd), listfile::number(m_names.size())});
        for (const QString& name : std::as_const(m_names))
            seal.write({listfile::text(kListRecord), listfile::text(name)});
        if (!seal.commit() || seal.records() != m_names.size() + 1)
            return notSealed(kSeal, seal.errorString());
    }
    for (const int fd : {listsFd, binFd}) {
        if (const int err = flushHeld(fd); err != 0)
            return notSealed(kSeal, platform::errnoText(err));
    }
    QString why;
    if (!storeRow(&why)) {
        discard();
        b.outcome = Outcome::RowRefused;
        b.error = why;
        return b;
    }
    // The set is the new one: from here on what is sealed goes in place,
    // now or at the next start.
    m_became = true;
    Failed failed;
    if (!putInPlace(m_family, binFd, listsFd, m_names, &failed)) {
        b.outcome = Outcome::Later;
        b.name = failed.name;
        b.error = platform::errnoText(failed.error);
        return b;
    }
    // Without its seal the folder is nobody's: the next start removes what
    // could not be removed now.
    ::unlinkat(listsFd, QFile::encodeName(kSeal).constData(), 0);
    m_folder.reset();
    removeAt(binFd, folderName(m_family));
    return b;
}

NewSetLists::Settled NewSetLists::settle(SetStore& store, const QString& bin)
{
    Settled out;
    int err = 0;
    const std::shared_ptr<platform::OpenFolder> binFolder = platform::OpenFolder::open(bin, &err, true);
    if (!binFolder)
        return out; // no bin/: nothing was left there
    for (kinds::Family family :
         {kinds::Family::Full, kinds::Family::Incremental, kinds::Family::LargeFile, kinds::Family::Encrypted}) {
        const QString name = folderName(family);
        const QByteArray n = QFile::encodeName(name);
        struct stat st {};
        if (::fstatat(binFolder->fd(), n.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const auto failedToRemove = [&] {
            out.ok = false;
            out.error = name + QStringLiteral(" could not be removed - ") + platform::errnoText(errno) + QStringLiteral(" (")
                        + QDir::toNativeSeparators(bin) + QLatin1Char(')');
        };
        QString why;
        const std::shared_ptr<platform::OpenFolder> lists =
            S_ISDIR(st.st_mode) ? platform::openPrivateFolderAt(binFolder->fd(), bin, name, false, &why) : nullptr;
        const QString sealPath = lists ? throughDescriptor(*lists) + QLatin1Char('/') + kSeal : QString();
        const bool sealed = lists && ::fstatat(lists->fd(), QFile::encodeName(kSeal).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        // Killed before its seal was there, or not ours: nothing of it was
        // ever the set's (or, its seal gone, all of it is in place).
        if (!sealed) {
            if (!removeAt(binFolder->fd(), name))
                failedToRemove();
            continue;
        }
        const BackupSet set(family);
        QString error;
        const SetRow row = set.readRow(store, &error);
        if (!row.read) {
            out.ok = false;
            out.error = QStringLiteral("the backup state ") + set.stateTable() + QStringLiteral(" could not be read")
                        + (error.isEmpty() ? QString() : QStringLiteral(" - ") + error);
            continue;
        }
        const Seal seal = readSeal(sealPath);
        if (!seal.read || seal.table != set.stateTable()) {
            // A seal goes down whole or not at all: one that cannot be read
            // was damaged since. A row with no disc to write is no new
            // set's; one with discs to write may be this one's, and nothing
            // is guessed.
            if (row.current > 0) {
                out.ok = false;
                out.error = name + QLatin1Char('/') + kSeal + QStringLiteral(" is damaged (")
                            + QDir::toNativeSeparators(bin) + QLatin1Char(')');
            } else if (!removeAt(binFolder->fd(), name)) {
                failedToRemove();
            }
            continue;
        }
        if (!sameRow(row, seal.row)) {
            // The row is the last set's (or one stored since): the lists
            // sealed with another never became the set.
            if (!removeAt(binFolder->fd(), name))
                failedToRemove();
            continue;
        }
        Failed failed;
        if (!putInPlace(family, binFolder->fd(), lists->fd(), seal.names, &failed)) {
            out.ok = false;
            out.error = failedText(failed, bin);
            continue;
        }
        ::unlinkat(lists->fd(), QFile::encodeName(kSeal).constData(), 0);
        removeAt(binFolder->fd(), name);
        out.putInPlace << family;
    }
    return out;
}

} // namespace engine
