#include "platform/InstanceLink.h"

#include "platform/Clock.h"
#include "platform/OwnPlace.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/SafeFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QMutex>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
// "corvane-<uid>-": every socket of this user starts so; the process id follows.
QString userPrefix()
{
    return QStringLiteral("corvane-") + QString::number(::getuid()) + QLatin1Char('-');
}
} // namespace

namespace instances {

namespace {

// The socket folders this process holds, one for each set of places it was
// looked for in (a test changes the runtime or temporary folder between its
// cases). A folder is opened and checked once and used through what is held
// from then on, never looked up again by its name: whatever becomes of the
// name, no socket, lock or answer of ours goes anywhere else. Folders are
// never let go: a path made through one (a socket's) must never name
// another folder later.
struct Held {
    QString place; // where it was looked for (the runtime, temporary and cache folders)
    SocketFolder folder;
    std::shared_ptr<OpenFolder> open;
};

QMutex& heldMutex()
{
    static QMutex m;
    return m;
}

std::vector<Held>& heldFolders()
{
    static std::vector<Held> held;
    return held;
}

// The path through which the held folder is reached: the process's own
// descriptor of it, so the system goes through the folder as held whatever
// lies at its name by now. The named path where that way does not lead to
// it (no /proc).
QString reachOf(const OpenFolder& folder)
{
    const QString through = QStringLiteral("/proc/self/fd/") + QString::number(folder.fd());
    struct stat st {};
    if (::stat(QFile::encodeName(through).constData(), &st) == 0 && st.st_dev == folder.device()
        && st.st_ino == folder.inode())
        return through;
    return folder.path();
}

const QString kNoFolder = QStringLiteral("no folder for the instance sockets that only this user may enter");

// A place the folder of the sockets may be in, in the order they are
// tried: the runtime folder, the temporary folder, the user's cache folder.
struct Place {
    QString path;
    QString ownName;      // the folder of our own below it
    bool runtime = false; // the runtime folder: itself, when it is the user's alone
    bool cache = false;   // the cache folder: made when missing
};

std::vector<Place> places()
{
    const QString uid = QString::number(::getuid());
    std::vector<Place> out;
    if (const QString runtime = runtimeFolder(); !runtime.isEmpty())
        out.push_back({runtime, QStringLiteral("corvane-") + uid, true, false});
    out.push_back({QDir::tempPath(), QStringLiteral("corvane-run-") + uid, false, false});
    if (const QString cache = cacheFolder(); !cache.isEmpty())
        out.push_back({cache, QStringLiteral("corvane-run-") + uid, false, true});
    return out;
}

// The place opened as a place of the user's own (a folder no other user
// can rename or replace anything in: platform::openOwnPlace); the cache
// folder made first when `make` and it is missing, below a place of his
// own only. Null with *why when it is no such place (nothing is made in it
// then), or is not there (*why empty).
std::shared_ptr<OpenFolder> openPlace(const Place& place, bool make, QString* why)
{
    why->clear();
    if (place.cache && make && !QFileInfo::exists(place.path)) {
        QString above;
        const std::shared_ptr<OpenFolder> parent = openOwnPlace(QFileInfo(place.path).path(), &above);
        if (!parent) {
            *why = above;
            return nullptr;
        }
        ::mkdirat(parent->fd(), QFile::encodeName(QFileInfo(place.path).fileName()).constData(), 0700);
    }
    int error = 0;
    QString refused;
    std::shared_ptr<OpenFolder> base = openOwnPlace(place.path, &refused, &error);
    if (!base && !(error == ENOENT && place.cache))
        *why = refused;
    return base;
}

// Opens the socket folder: the first folder of the user's own that is
// there already, in the order of the places (so every start of the user
// meets the same one whatever another user put at a name meanwhile); with
// none, and `make`, the first that can be made. In each place: the runtime
// folder itself when it is the user's alone; else a private folder of our
// own below it, never made private by changing a folder Corvane did not
// make. A place that is not the user's own (another's, or one others may
// write in without the sticky bit) is passed over and nothing is made in
// it; so is a name there that another user took first (a link, a folder of
// his, one others may enter): it is never written through, and never stops
// a start for ever while a place of the user's own is left.
Held openSocketFolder(const QString& key, bool make)
{
    Held h;
    h.place = key;
    QStringList whys;
    const auto note = [&whys](const QString& why) {
        if (!why.isEmpty() && !whys.contains(why))
            whys << why;
    };
    for (const bool making : {false, true}) {
        if (making && !make)
            break;
        for (const Place& place : places()) {
            QString why;
            const std::shared_ptr<OpenFolder> base = openPlace(place, making, &why);
            note(why);
            if (!base)
                continue;
            if (place.runtime && privateToUser(base->fd())) {
                h.open = base;
            } else {
                h.open = openPrivateFolderAt(base->fd(), base->path(), place.ownName, making, &why);
                // Not there yet is no reason (looked at only).
                if (!h.open && (making || base->holds(place.ownName)))
                    note(why);
            }
            if (h.open) {
                h.folder.named = h.open->path();
                h.folder.path = reachOf(*h.open);
                return h;
            }
        }
    }
    h.folder.problem = kNoFolder;
    if (!whys.isEmpty())
        h.folder.problem += QStringLiteral(" (") + whys.join(QStringLiteral("; ")) + QLatin1Char(')');
    return h;
}

} // namespace

SocketFolder heldSocketFolder(bool make)
{
    const QString key = runtimeFolder() + QLatin1Char('\n') + QDir::tempPath() + QLatin1Char('\n') + cacheFolder();
    QMutexLocker lock(&heldMutex());
    std::vector<Held>& held = heldFolders();
    for (const Held& h : held) {
        struct stat st {};
        // A folder removed meanwhile (a session's runtime folder at a
        // logout) is looked for again.
        if (h.place == key && ::fstat(h.open->fd(), &st) == 0 && st.st_nlink > 0)
            return h.folder;
    }
    Held h = openSocketFolder(key, make);
    if (!h.open)
        return h.folder;
    held.push_back(h);
    return h.folder;
}

QString socketFolder()
{
    return heldSocketFolder().path;
}

QString socketPathFor(qint64 pid)
{
    const QString folder = socketFolder();
    if (folder.isEmpty())
        return QString();
    return folder + QLatin1Char('/') + userPrefix() + QString::number(pid);
}

QStringList socketPaths()
{
    // Looked for, never made: where there is no folder there is no socket.
    const QString folder = heldSocketFolder(false).path;
    if (folder.isEmpty())
        return {};
    const QString prefix = userPrefix();
    QStringList names = QDir(folder).entryList({prefix + QLatin1Char('*')}, QDir::System | QDir::Files);
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
        return a.mid(prefix.size()).toLongLong() < b.mid(prefix.size()).toLongLong();
    });
    QStringList out;
    for (const QString& n : names)
        out << folder + QLatin1Char('/') + n;
    return out;
}

QStringList ask(const QString& socketPath, const QString& request, int timeoutMs)
{
    QLocalSocket s;
    s.connectToServer(socketPath);
    if (!s.waitForConnected(timeoutMs))
        return {};
    s.write((request + QLatin1Char('\n')).toUtf8());
    s.flush();
    QByteArray data;
    while (s.state() == QLocalSocket::ConnectedState && s.waitForReadyRead(timeoutMs))
        data += s.readAll();
    data += s.readAll();
    if (data.isEmpty())
        return {};
    QStringList lines = QString::fromUtf8(data).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

namespace {
// The sockets of the other instances, oldest first.
QStringList otherSockets(const QString& ownSocket)
{
    QStringList out = socketPaths();
    out.removeAll(ownSocket);
    return out;
}

// Whether an instance's answer starts with the word.
bool answered(const QStringList& answer, const char* word)
{
    return !answer.isEmpty() && answer.first() == QLatin1String(word);
}
} // namespace

bool writing(const QString& socketPath, int timeoutMs)
{
    const QStringList a = ask(socketPath, QStringLiteral("WRITING"), timeoutMs);
    return answered(a, "WRITING") && a.value(1) == QLatin1String("YES");
}

bool anyWriting(const QString& ownSocket)
{
    const QStringList sockets = otherSockets(ownSocket);
    return std::any_of(sockets.begin(), sockets.end(), [](const QString& p) { return writing(p); });
}

CloseOutcome askToClose(const QString& ownSocket, int timeoutMs)
{
    const int wait = timeoutMs >= 0 ? timeoutMs : clock().scaled(kCloseWaitMs);
    for (const QString& p : otherSockets(ownSocket)) {
        QLocalSocket s;
        s.connectToServer(p);
        // Nobody listens there (a program that ended left its name).
        if (!s.waitForConnected(wait))
            continue;
        // The deadline sent is the very moment this asker stops waiting,
        // read once and on the clock the instance compares it with: an
        // instance that finds the request in time agrees only while its
        // answer is still waited for. (A deadline taken apart from the start
        // of the wait could lie after the asker had given up.)
        const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + wait;
        s.write(QStringLiteral("CLOSE %1\n").arg(deadline).toUtf8());
        s.flush();
        QByteArray answer;
        bool timedOut = false;
        while (!answer.contains('\n') && s.state() == QLocalSocket::ConnectedState) {
            const qint64 left = deadline - QDateTime::currentMSecsSinceEpoch();
            if (left <= 0) {
                timedOut = true;
                // An answer given in time and already here still counts.
                if (s.waitForReadyRead(0))
                    answer += s.readAll();
                break;
            }
            if (s.waitForReadyRead(int(left)))
                answer += s.readAll();
        }
        answer += s.readAll();
        const QByteArray word = answer.left(answer.indexOf('\n')).trimmed();
        if (word == "OK")
            return CloseOutcome::Closed;
        if (word == "BUSY")
            return CloseOutcome::Refused;
        // Taken and not answered within the wait: that program may be in
        // the middle of anything, so this counts as its refusal.
        if (!answer.contains('\n') && timedOut)
            return CloseOutcome::NoAnswer;
        // "NO" (a scheduled instance, or one still starting), or the
        // program ended without a word (a start refused at the same moment).
    }
    return CloseOutcome::NotRunning;
}

void removeSocketsOfEndedInstances()
{
    for (const QString& p : socketPaths()) {
        bool ok = false;
        const qint64 pid = p.section(QLatin1Char('-'), -1).toLongLong(&ok);
        // Only a name of the form corvane-<uid>-<pid>, and only a socket.
        struct stat st {};
        if (!ok || pid <= 0 || ::lstat(QFile::encodeName(p).constData(), &st) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        if (!processAlive(pid))
            QFile::remove(p);
    }
}

} // namespace instances

} // namespace platform
