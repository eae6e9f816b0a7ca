#pragma once

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWaitCondition>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QThread;

namespace platform {

// Long work runs as a job off the window thread.
//
// Work that reads or writes gigabytes (enciphering a selection, splitting or
// joining a large file, restoring or verifying a disc) must not run inside
// the window thread with event-loop yields sprinkled through it: every yield
// lets a click re-enter the window halfway through a step, and every window
// then needs "am I still there" checks after each one. Such work is a Job:
//
//   - run() does the work on a thread of its own. It touches no widget, no
//     window and no database connection of the window thread; what it needs
//     it gets when it is made, what it finds it reports through signals.
//   - progress(), step() and finished() reach the window thread as queued
//     signals; the window shows them in its labels and bars and stays
//     responsive. finished() comes exactly once, after run() has returned,
//     also when the job was stopped.
//   - A question for the user (insert the next disc, overwrite a file) is
//     ask()ed: the job waits while the window thread shows it and calls
//     answer(). A stopped job's pending question is answered with the
//     default it gave.
//   - Stopping is cooperative: requestStop() sets a flag that run() reads
//     through stopRequested() between chunks. Destroying a job stops it and
//     waits for its thread, so a window that goes away never leaves work
//     writing behind its back. A job with members of its own does that in
//     its own destructor (requestStop(); wait();): by the time this base
//     destructor runs, the members run() reads are gone.
//
// A window keeps its buttons in the state a running step wants (the step's
// own buttons disabled) from start() until finished(); nothing else is
// needed to keep a second step from starting meanwhile.
//
// See FileCopyJob below for a complete small job.
class Job : public QObject {
    Q_OBJECT
public:
    explicit Job(QObject* parent = nullptr);
    // Stops the job and waits for its thread.
    ~Job() override;

    // Runs run() on a thread of its own; a job runs once.
    void start();
    bool isRunning() const { return m_running.load(); }
    bool hasFinished() const { return m_finished; }

    // Asks run() to stop at its next check; a pending question gets its
    // default answer.
    void requestStop();
    bool stopRequested() const { return m_stop.load(); }

    // The result, valid once finished() was emitted.
    bool succeeded() const { return m_ok; }
    const QString& errorString() const { return m_error; }

    // The window thread's answer to the question with this id.
    void answer(int questionId, int value);

    // Blocks the calling thread (not the window thread) until the job has
    // finished or timeoutMs passed; true when it has finished. For programs
    // without an event loop and for tests; a window waits for finished().
    bool wait(int timeoutMs = -1);

signals:
    // How far the work is, in the job's own unit (bytes, as a rule).
    // Emitted at most every few milliseconds, and always with the final
    // figures before finished().
    void progress(qint64 done, qint64 total);
    // The job moved on to its next item (a file, a piece), with its index.
    void step(qint64 index, const QString& item);
    // A question for the user; answer(id, value) lets the job go on.
    void question(int id, const QString& text, const QStringList& choices);
    // The job is over: true when run() succeeded.
    void finished(bool ok);

protected:
    // The work, on the job's own thread. Returns true on success; on failure
    // it sets the reason with fail(). Read stopRequested() between chunks.
    virtual bool run() = 0;

    // From run(): the progress, thrown out when the last one went out less
    // than a few milliseconds ago (the final figures are always sent).
    void setProgress(qint64 done, qint64 total);
    // From run(): the next item.
    void setStep(qint64 index, const QString& item);
    // From run(): the reason of the failure; returns false for `return fail(...)`.
    bool fail(const QString& error);
    // From run(): asks the window thread and waits for the answer; returns
    // defaultAnswer when the job is stopped before an answer comes.
    int ask(const QString& text, const QStringList& choices, int defaultAnswer);
    // From run(): runs f on the window thread, after everything sent before
    // (a job's own signals go out this way, in order with finished()).
    void post(std::function<void()> f);
    // From run(): from now on what the job sends (post(), setProgress()) is
    // gathered and goes out together, in one wake-up of the window thread,
    // once a few of the clock's milliseconds have passed since the last
    // send: for work of thousands of small items, each of which would
    // otherwise wake the window thread several times. The order stays;
    // sendGathered() sends at once (before a step that may wait or take
    // long; onlyIfDue: only when that time has passed, for a long step's
    // chunks), and the end of run() sends the rest.
    void gatherPosts();
    void sendGathered(bool onlyIfDue = false);

private:
    void runOnThread();

    QThread* m_thread = nullptr;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    bool m_finished = false; // window thread only
    bool m_ok = false;
    QString m_error;

    QElapsedTimer m_progressClock;
    qint64 m_lastDone = -1, m_lastTotal = -1;
    bool m_gathering = false; // the job's thread only
    std::vector<std::function<void()>> m_gathered;
    QElapsedTimer m_sinceSent;

    QMutex m_askMutex;
    QWaitCondition m_answered;
    int m_questionId = 0;
    bool m_hasAnswer = false;
    int m_answer = 0;
};

// A small complete job: copies one file in chunks to a temporary name in
// the target's folder and renames it to the target when the whole file is
// there, so the target never holds a partial copy. An existing target is
// replaced only when the job was told it may be; every failure (source gone,
// read error, target full, a stop) removes the temporary file.
class FileCopyJob : public Job {
    Q_OBJECT
public:
    FileCopyJob(const QString& source, const QString& target, bool mayReplace, QObject* parent = nullptr);
    ~FileCopyJob() override;

protected:
    bool run() override;

private:
    QString m_source;
    QString m_target;
    bool m_mayReplace;
};

} // namespace platform
