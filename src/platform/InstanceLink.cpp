#include "platform/InstanceLink.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
const char* kPrefix = "corvane-";

QStringList visibleCaptions()
{
    QStringList out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && !w->windowTitle().isEmpty())
            out << w->windowTitle();
    }
    return out;
}
} // namespace

namespace instances {

QString socketFolder()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QFileInfo(base).isDir())
        base = QDir::tempPath() + QStringLiteral("/corvane-run-") + QString::number(::getuid());
    QDir().mkpath(base);
    // Only the user may reach the sockets; refuse a folder someone else owns.
    struct stat st {};
    if (::stat(QFile::encodeName(base).constData(), &st) == 0) {
        if (st.st_uid != ::getuid())
            return QString();
        if ((st.st_mode & 077) != 0)
            ::chmod(QFile::encodeName(base).constData(), 0700);
    }
    return base;
}

QStringList socketPaths()
{
    const QString folder = socketFolder();
    if (folder.isEmpty())
        return {};
    const QString prefix = QString::fromLatin1(kPrefix) + QString::number(::getuid()) + QLatin1Char('-');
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

QStringList allCaptions(const QString& ownSocket)
{
    QStringList out;
    for (const QString& p : otherSockets(ownSocket)) {
        const QStringList a = ask(p, QStringLiteral("CAPTIONS"));
        if (answered(a, "CAPTIONS"))
            out << a.mid(1);
    }
    return out;
}

bool anyOtherRunning(const QString& ownSocket)
{
    for (const QString& p : otherSockets(ownSocket)) {
        if (answered(ask(p, QStringLiteral("CAPTIONS")), "CAPTIONS"))
            return true;
    }
    return false;
}

bool askToClose(const QString& ownSocket)
{
    for (const QString& p : otherSockets(ownSocket)) {
        if (answered(ask(p, QStringLiteral("CLOSE")), "OK"))
            return true;
    }
    return false;
}

bool writerRunning(const QStringList& captions)
{
    for (const QString& c : captions) {
        if (c.toLower().contains(QLatin1String("backup disk")))
            return true;
    }
    return false;
}

} // namespace instances

InstanceServer::InstanceServer(QObject* parent)
    : QObject(parent)
    , m_captions(visibleCaptions)
{
}

InstanceServer::~InstanceServer()
{
    if (m_server) {
        const QString path = m_server->fullServerName();
        m_server->close();
        QFile::remove(path);
    }
}

QString InstanceServer::socketPath() const
{
    return m_server ? m_server->fullServerName() : QString();
}

bool InstanceServer::listen()
{
    const QString folder = instances::socketFolder();
    if (folder.isEmpty())
        return false;
    const QString path = folder + QLatin1Char('/') + QString::fromLatin1(kPrefix) + QString::number(::getuid())
        + QLatin1Char('-') + QString::number(QCoreApplication::applicationPid());
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &InstanceServer::onConnection);
    return true;
}

void InstanceServer::onConnection()
{
    while (QLocalSocket* s = m_server->nextPendingConnection()) {
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QLocalSocket::readyRead, this, [this, s] {
            if (!s->canReadLine())
                return;
            const QString req = QString::fromUtf8(s->readLine()).trimmed();
            QByteArray answer;
            bool closeAfter = false;
            if (req == QLatin1String("CAPTIONS")) {
                answer = "CAPTIONS\n";
                for (const QString& c : m_captions())
                    answer += c.toUtf8().replace('\n', ' ') + '\n';
            } else if (req == QLatin1String("CLOSE")) {
                closeAfter = m_close && m_close();
                answer = closeAfter ? "OK\n" : "NO\n";
            } else {
                answer = "UNKNOWN\n";
            }
            s->write(answer);
            s->flush();
            s->disconnectFromServer();
        });
    }
}

} // namespace platform
