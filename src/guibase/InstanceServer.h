#pragma once

#include "platform/InstanceLink.h"

#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;

namespace platform {

// The listening side of the per-user instance sockets (platform/InstanceLink.h
// holds the requests and the client). Only Corvane listens, and answers from
// what its program says (whether it writes a disc, whether it closes), never
// from its windows' captions.
class InstanceServer : public QObject {
    Q_OBJECT
public:
    explicit InstanceServer(QObject* parent = nullptr);
    ~InstanceServer() override;

    bool listen();
    QString socketPath() const;

    // Whether the instance writes a disc ("WRITING"); by default it does not.
    void setWritingSource(std::function<bool()> f) { m_writing = std::move(f); }
    // Called for "CLOSE": the instance's answer (and, when it agrees, it
    // sees to its own end after the answer has gone).
    void setCloseHandler(std::function<instances::CloseReply()> f) { m_close = std::move(f); }

private:
    void onConnection();

    QLocalServer* m_server = nullptr;
    std::function<bool()> m_writing;
    std::function<instances::CloseReply()> m_close;
};

} // namespace platform
