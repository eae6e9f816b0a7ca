#pragma once

#include "guibase/InstanceServer.h"

#include <QMetaObject>
#include <QVector>
#include <QThread>
#include <gtest/gtest.h>

// A Corvane instance socket answering on a thread of its own whether it
// writes a disc, as another process would (a server on the disc tool's own
// thread could not answer while the tool waits for it).
class OtherInstance {
public:
    explicit OtherInstance(bool writing)
    {
        m_thread.start();
        m_server = new platform::InstanceServer;
        m_server->setWritingSource([writing] { return writing; });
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

// What a disc tool meets at its start: a Corvane that writes a disc or not,
// and whether the tool ends at once.
struct WritingCase {
    const char* what;
    bool writing;
    bool ends;
};
inline const QVector<WritingCase>& writingCases()
{
    static const QVector<WritingCase> cases = {
        {"writing", true, true},
        {"not writing", false, false},
    };
    return cases;
}
