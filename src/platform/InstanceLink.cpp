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

// The socket folders this process holds, one for each place it was looked
// for in (a test changes the runtime folder between its cases). A folder is
// opened and checked once and used through what is held from then on: a
// name its user cannot keep (a temporary folder others may write in
// without the sticky bit) is never looked up again, so another user who
// moves the folder away and puts his own, or a link, at its name gets no
// socket, lock or answer of ours. Folders are never let go: a path made
// through one (a socket's) must never name another folder later.
struct Held {
    QString place; // where it was looked for (the runtime folder, or the fallback)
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

// Opens the socket folder of that place: the runtime folder (named by the
// user's environment, links followed) when it is the user's alone, else a
// private folder corvane-<uid> of our own below it; without a runtime
// folder, corvane-run-<uid> of our own in the temporary folder. A folder of
// our own is opened without following a link at its name and taken only
// when it is the user's and nobody else may enter it.
Held openSocketFolder(const QString& place, const QString& runtime)
{
    Held h;
    h.place = place;
    std::shared_ptr<OpenFolder> base;
    QString ownName;
    int error = 0;
    if (!runtime.isEmpty()) {
        base = OpenFolder::open(runtime, &error, true);
        if (!base) {
            h.folder.problem = kNoFolder + QStringLiteral(" (%1 - %2)").arg(runtime, errnoText(error));
            return h;
        }
        // A runtime folder that is not the user's alone (shared, or
        // another's) keeps its mode: the sockets go into a private folder of
        // our own below it, never made private by changing a folder Corvane
        // did not make.
        if (privateToUser(base->fd()))
            h.open = base;
        else
            ownName = QStringLiteral("corvane-") + QString::number(::getuid());
    } else {
        base = OpenFolder::open(QDir::tempPath(), &error, true);
        if (!base) {
            h.folder.problem = kNoFolder + QStringLiteral(" (%1 - %2)").arg(QDir::tempPath(), errnoText(error));
            return h;
        }
        ownName = QStringLiteral("corvane-run-") + QString::number(::getuid());
    }
    if (!h.open) {
        QString why;
        h.open = openPrivateFolderAt(base->fd(), base->path(), ownName, true, &why);
        if (!h.open) {
            h.folder.problem = kNoFolder + QStringLiteral(" (") + why + QLatin1Char(')');
            return h;
        }
    }
    h.folder.named = h.open->path();
    h.folder.path = reachOf(*h.open);
    return h;
}

} // namespace

SocketFolder heldSocketFolder()
{
    const QString runtime = runtimeFolder();
    const QString place = runtime.isEmpty()
                              ? QDir::tempPath() + QStringLiteral("/corvane-run-") + QString::number(::getuid())
                              : runtime;
    QMutexLocker lock(&heldMutex());
    std::vector<Held>& held = heldFolders();
    for (const Held& h : held) {
        struct stat st {};
        // A folder removed meanwhile (a session's runtime folder at a
        // logout) is looked for again.
        if (h.place == place && ::fstat(h.open->fd(), &st) == 0 && st.st_nlink > 0)
            return h.folder;
    }
    Held h = openSocketFolder(place, runtime);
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
    const QString folder = socketFolder();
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
