#pragma once

#include "guibase/InstanceServer.h"

#include <QMetaObject>
#include <QVector>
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

// What a disc tool meets at its start: a Corvane that writes a disc or not,
// whatever its windows' captions say, and whether the tool ends at once.
struct WritingCase {
    const char* what;
    bool writing;
    QStringList captions;
    bool ends;
};
inline const QVector<WritingCase>& writingCases()
{
    static const QVector<WritingCase> cases = {
        {"writing, its writer window shown", true,
         {QStringLiteral("Corvane Menu"), QStringLiteral("  Backup Disk 2 of 3 - Dated 14/05/2011")}, true},
        // The writer hides while it composes a disc's image.
        {"writing, composing with no window shown", true, {QStringLiteral("Corvane Menu")}, true},
        // A caption alone is no burn.
        {"a caption that says backup disk, no burn", false, {QStringLiteral("  Backup Disk 1 of 2 - Dated 01/02/2024")},
         false},
        {"a caption that says backup disks, no burn", false, {QStringLiteral("BACKUP DISKS")}, false},
        {"not writing", false, {QStringLiteral("Corvane Menu"), QStringLiteral("   Corvane - Disk Eraser")}, false},
        {"nothing at all", false, {}, false},
    };
    return cases;
}
