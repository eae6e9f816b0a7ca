#pragma once

#include "guibase/InstanceServer.h"

#include <QMetaObject>
#include <QStringList>
#include <QThread>
#include <gtest/gtest.h>

// A Corvane instance socket answering on a thread of its own with those
// window captions, as another process would (a server on the viewer's own
// thread could not answer while the viewer waits for it).
class OtherInstance {
public:
    explicit OtherInstance(const QStringList& captions)
    {
        m_thread.start();
        m_server = new platform::InstanceServer;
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
