#include "disctools/ProgramEnd.h"

#include "platform/Job.h"

#include <QApplication>
#include <QMetaObject>
#include <QSet>
#include <QSocketNotifier>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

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

// The system's requests to end: the handler writes the signal's number
// here, the window thread reads it.
int requestPipe[2] = {-1, -1};
volatile std::sig_atomic_t requestedSignal = 0;

void onSystemRequest(int signal)
{
    if (requestedSignal != 0) {
        // A write of the program's own to a closed output while it ends
        // fails as it is; it is no request.
        if (signal == SIGPIPE)
            return;
        // A second request: it ends the program at once, as its default
        // does.
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        ::sigemptyset(&byDefault.sa_mask);
        ::sigaction(signal, &byDefault, nullptr);
        ::raise(signal);
        return;
    }
    const int saved = errno;
    requestedSignal = signal;
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(requestPipe[1], &byte, 1);
    errno = saved;
}

// The signals whose default action ends a program and that come from
// outside it: a logout, a shutdown, kill, Ctrl+C and Ctrl+\, a closed
// terminal or output, a timer's alarm, a limit reached, and the real-time
// signals. (The signals of a fault of the program itself, SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT, SIGTRAP and SIGSYS, cannot be ended cleanly from:
// what it holds is removed by the next start.)
std::vector<int> endingSignals()
{
    std::vector<int> list{SIGTERM, SIGINT,  SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM,
                          SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
        list.push_back(s);
    return list;
}
} // namespace

void endOnSystemRequests()
{
    if (requestPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, requestPipe) != 0) {
        requestPipe[0] = requestPipe[1] = -1;
        return;
    }
    auto* notifier = new QSocketNotifier(requestPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        while (::read(requestPipe[0], bytes, sizeof bytes) > 0) {
        }
        if (!programEnding())
            EndProgram(status());
    });
    struct sigaction action {};
    action.sa_handler = onSystemRequest;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : endingSignals()) {
        // A request the program was started to ignore (nohup, a background
        // start), or one a library of the program handles itself, is left
        // as it is.
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) != 0 || (before.sa_flags & SA_SIGINFO)
            || before.sa_handler != SIG_DFL)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}

void finishSystemRequest()
{
    const int signal = requestedSignal;
    if (signal == 0)
        return;
    std::fflush(nullptr);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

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
