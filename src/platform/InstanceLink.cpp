#include "platform/InstanceLink.h"

#include "platform/Clock.h"
#include "platform/Process.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <algorithm>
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
// The user's runtime folder that logind keeps while the user has a session:
// a start from cron has no XDG_RUNTIME_DIR but must meet the instance of the
// desktop session all the same.
QString sessionRuntimeFolder()
{
    const QString run = QStringLiteral("/run/user/") + QString::number(::getuid());
    struct stat st {};
    if (::stat(QFile::encodeName(run).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
        return run;
    return QString();
}

// The user the files this thread makes belong to (its file-system user,
// which is the effective one unless a test, or a server acting for a user,
// set it apart).
uid_t filesUser()
{
    QFile status(QStringLiteral("/proc/thread-self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (!line.startsWith("Uid:"))
                continue;
            const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
            bool ok = false;
            const uint fs = ids.size() == 4 ? ids.at(3).toUInt(&ok) : 0;
            if (ok)
                return uid_t(fs);
        }
    }
    return ::geteuid();
}

// Whether the folder is ours alone: a folder (not a link), of this user,
// that nobody else may enter.
bool privateFolder(const QByteArray& path, bool followLink)
{
    struct stat st {};
    const int r = followLink ? ::stat(path.constData(), &st) : ::lstat(path.constData(), &st);
    return r == 0 && S_ISDIR(st.st_mode) && (st.st_uid == ::getuid() || st.st_uid == filesUser())
        && (st.st_mode & 077) == 0;
}
} // namespace

QString socketFolder()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QFileInfo(base).isDir())
        base = sessionRuntimeFolder();
    if (base.isEmpty()) {
        // A folder of our own, made private from the start.
        base = QDir::tempPath() + QStringLiteral("/corvane-run-") + QString::number(::getuid());
        ::mkdir(QFile::encodeName(base).constData(), 0700);
    }
    // Only the user may reach the sockets. A runtime folder that is not the
    // user's alone (shared, or another's) keeps its mode: the sockets go
    // into a private folder of our own below it, never made private by
    // changing a folder Corvane did not make.
    if (privateFolder(QFile::encodeName(base), true))
        return base;
    const QString own = base + QStringLiteral("/corvane-") + QString::number(::getuid());
    const QByteArray ownPath = QFile::encodeName(own);
    ::mkdir(ownPath.constData(), 0700);
    return privateFolder(ownPath, false) ? own : QString();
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
