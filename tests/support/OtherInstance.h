#pragma once

#include "guibase/InstanceServer.h"

#include <QMetaObject>
#include <QStringList>
#include <QThread>
#include <gtest/gtest.h>

// A Corvane instance socket answering on a thread of its own whether it
// writes a disc, and with those window captions, as another process would (a
// server on the disc tool's own thread could not answer while the tool waits
// for it).
class OtherInstance {
public:
    explicit OtherInstance(bool writing, const QStringList& captions = {})
    {
        m_thread.start();
        m_server = new platform::InstanceServer;
        m_server->setWritingSource([writing] { return writing; });
        m_server->setCaptionSource([captions] { return captions; });
        m_server->moveToThread(&m_thread);
        bool ok = false;
        QMetaObject::invokeMethod(m_server, [this, &ok] { ok = m_server->listen(); }, Qt::BlockingQueuedConnection);
        EXPECT_TRUE(ok);
    }
    ~OtherInstance()
    {
        QMetaObject::invokeMethod(m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    OtherInstance(const OtherInstance&) = delete;
    OtherInstance& operator=(const OtherInstance&) = delete;

private:
    QThread m_thread;
    platform::InstanceServer* m_server = nullptr;
};
