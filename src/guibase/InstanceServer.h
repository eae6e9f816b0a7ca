#pragma once

#include "platform/InstanceLink.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QLocalServer;

namespace platform {

// The listening side of the per-user instance sockets (platform/InstanceLink.h
// holds the requests and the client). Only Corvane listens; its default
// caption source reads the top-level windows, which is why the server lives
// with the widget code and the client does not.
class InstanceServer : public QObject {
    Q_OBJECT
public:
    explicit InstanceServer(QObject* parent = nullptr);
    ~InstanceServer() override;

    bool listen();
    QString socketPath() const;

    // Captions to publish; by default those of the visible top-level windows.
    void setCaptionSource(std::function<QStringList()> f) { m_captions = std::move(f); }
    // Whether the instance writes a disc ("WRITING"); by default it does not.
    void setWritingSource(std::function<bool()> f) { m_writing = std::move(f); }
    // Called for "CLOSE": the instance's answer (and, when it agrees, it
    // sees to its own end after the answer has gone).
    void setCloseHandler(std::function<instances::CloseReply()> f) { m_close = std::move(f); }

private:
    void onConnection();

    QLocalServer* m_server = nullptr;
    std::function<QStringList()> m_captions;
    std::function<bool()> m_writing;
    std::function<instances::CloseReply()> m_close;
};

} // namespace platform
