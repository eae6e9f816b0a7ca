/*
 * Answers other processes of the same user over a local socket whose path comes from this
 * process's id. listen() opens it, and onConnection() then gives each connection one answer to one
 * line and hangs up. The answers come from the two callbacks, which are looked up at each request
 * and may be set after listening starts.
 */
#include "guibase/InstanceServer.h"

#include "platform/InstanceLink.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

namespace platform {

InstanceServer::InstanceServer(QObject* parent)
    : QObject(parent)
{
}

InstanceServer::~InstanceServer()
{
    if (m_server) {
        // The path is read first because close() clears the server's name.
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
    const QString path = instances::socketPathFor(QCoreApplication::applicationPid());
    if (path.isEmpty())
        return false;
    // A socket file left by a crashed process that had the same id would make listen() fail.
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    // Access is limited to the user when the socket is created, so this has to come before
    // listen().
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        // A null m_server means not listening: socketPath() is then empty and the destructor
        // removes nothing.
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
            // A request may arrive in parts; without its line end it stays buffered until the next
            // readyRead.
            if (!s->canReadLine())
                return;
            const QString req = QString::fromUtf8(s->readLine()).trimmed();
            QByteArray answer;
            if (req == QLatin1String("WRITING")) {
                answer = m_writing && m_writing() ? "WRITING\nYES\n" : "WRITING\nNO\n";
            } else if (req == QLatin1String("CLOSE") || req.startsWith(QLatin1String("CLOSE "))) {
                // An asker that has given up waiting (this program was too
                // busy to read its socket) has gone on as refused: acting on
                // its request now would end a program it no longer counts on.
                bool ok = false;
                // The deadline is in milliseconds since the epoch: "CLOSE 5000" is dropped
                // unanswered once the clock reads 5000. A bare "CLOSE" leaves ok false and has no
                // time limit.
                const qint64 deadline = req.mid(6).trimmed().toLongLong(&ok);
                if (ok && QDateTime::currentMSecsSinceEpoch() >= deadline) {
                    s->disconnectFromServer();
                    return;
                }
                const instances::CloseReply reply = m_close ? m_close() : instances::CloseReply::NotInteractive;
                answer = reply == instances::CloseReply::Agreed ? "OK\n"
                    : reply == instances::CloseReply::Busy      ? "BUSY\n"
                                                                : "NO\n";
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
