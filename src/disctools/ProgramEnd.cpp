#include "disctools/ProgramEnd.h"

#include "platform/Job.h"

#include <QApplication>
#include <QMetaObject>
#include <QWidget>

#include <QSet>

#include <algorithm>

namespace disctools {

namespace {
std::function<void()>& handler()
{
    static std::function<void()> h;
    return h;
}
bool& ending()
{
    static bool b = false;
    return b;
}
int& status()
{
    static int s = kExitDone;
    return s;
}
// The jobs let go that have not ended yet (window thread only).
QSet<platform::Job*>& letGoJobs()
{
    static QSet<platform::Job*> jobs;
    return jobs;
}
} // namespace

void EndProgram(int exitStatus)
{
    ending() = true;
    status() = std::max(status(), exitStatus);
    if (handler()) {
        handler()();
        return;
    }
    for (QWidget* w : QApplication::topLevelWidgets())
        w->hide();
    // exit() does nothing before the event loop runs; the queued exit ends
    // the loop as soon as it starts. Both give the status as it is when
    // they run, so a later end never takes back a refusal.
    QCoreApplication::exit(status());
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(status()); }, Qt::QueuedConnection);
}

void noteRefused()
{
    status() = kExitRefused;
}

bool programEnding()
{
    return ending();
}

int exitStatus()
{
    return status();
}

void letGo(platform::Job* job)
{
    if (!job)
        return;
    job->requestStop();
    QObject::disconnect(job, nullptr, nullptr, nullptr);
    job->setParent(nullptr);
    if (!job->isRunning()) {
        job->deleteLater();
        return;
    }
    letGoJobs().insert(job);
    QObject::connect(job, &platform::Job::finished, job, [job] {
        letGoJobs().remove(job);
        job->deleteLater();
    });
}

bool readsStillRunning()
{
    for (platform::Job* job : std::as_const(letGoJobs())) {
        if (job->isRunning())
            return true;
    }
    return false;
}

void setEndProgramHandler(std::function<void()> h)
{
    handler() = std::move(h);
}

void resetProgramEnding()
{
    ending() = false;
    status() = kExitDone;
}

} // namespace disctools
