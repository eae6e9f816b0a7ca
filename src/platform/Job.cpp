/*
 * Runs a subclass's run() on a worker thread and carries its reports back as queued calls on the
 * job object. start() creates the thread, runOnThread() wraps run() and settles the result, and
 * post() is the way out for progress, steps and questions, singly or in gathered batches.
 * Questions go the other way too: ask() blocks the worker on m_answered until answer() or
 * requestStop() wakes it, with m_askMutex guarding the shared answer. FileCopyJob shows the
 * pattern with a chunked copy.
 */
#include "platform/Job.h"

#include "platform/Clock.h"
#include "platform/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>

#include <sys/stat.h>

namespace platform {

namespace {
// Progress goes out at most this often; a window repaints no faster anyway.
constexpr qint64 kProgressEveryMs = 40;
} // namespace

Job::Job(QObject* parent)
    : QObject(parent)
{
}

Job::~Job()
{
    requestStop();
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

void Job::start()
{
    // m_thread stays set after the work ends, so a later call does nothing either.
    if (m_thread)
        return;
    m_running = true;
    m_thread = QThread::create([this] { runOnThread(); });
    // The thread's end reaches the window thread after everything the job
    // sent before it, so the final progress is shown before finished().
    connect(m_thread, &QThread::finished, this, [this] {
        m_running = false;
        m_finished = true;
        emit finished(m_ok);
    });
    m_thread->start();
}

void Job::post(std::function<void()> f)
{
    // While gathering, f only joins the batch; the batch leaves here if the interval has passed,
    // otherwise with a later send.
    if (m_gathering) {
        m_gathered.push_back(std::move(f));
        sendGathered(true);
        return;
    }
    // Every signal leaves from the window thread, in the order the job sent
    // them, whatever way a receiver connected; a job destroyed meanwhile
    // takes its pending signals with it.
    QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
}

void Job::gatherPosts()
{
    m_gathering = true;
    m_sinceSent.start();
}

void Job::sendGathered(bool onlyIfDue)
{
    if (onlyIfDue && m_sinceSent.isValid() && m_sinceSent.elapsed() < clock().scaled(int(kProgressEveryMs)))
        return;
    m_sinceSent.restart();
    if (m_gathered.empty())
        return;
    // The swap hands the batch to the queued call and leaves m_gathered empty, so the worker can
    // go on filling it while the window thread runs the old one.
    std::vector<std::function<void()>> sent;
    sent.swap(m_gathered);
    QMetaObject::invokeMethod(
        this,
        [sent = std::move(sent)] {
            for (const auto& f : sent)
                f();
        },
        Qt::QueuedConnection);
}

void Job::runOnThread()
{
    m_progressClock.start();
    bool ok = false;
    try {
        ok = run();
    } catch (const std::exception& e) {
        m_error = QString::fromLocal8Bit(e.what());
        ok = false;
    } catch (...) {
        m_error = QStringLiteral("unexpected failure");
        ok = false;
    }
    if (!ok && m_error.isEmpty() && stopRequested())
        m_error = QStringLiteral("stopped");
    // The batch must leave before gathering ends, to keep the order. With gathering still on, the
    // last progress below could stay in m_gathered with nothing left to send it.
    sendGathered();
    m_gathering = false;
    // -1 means setProgress() was never called. Otherwise the last figures go out even if the
    // interval had held them back.
    if (m_lastDone >= 0)
        post([this, d = m_lastDone, t = m_lastTotal] { emit progress(d, t); });
    m_ok = ok;
}

void Job::requestStop()
{
    // The flag is set before the mutex is taken: ask() either sees it in its check or is already
    // waiting when wakeAll() comes, so the wake-up cannot be lost.
    m_stop = true;
    QMutexLocker lock(&m_askMutex);
    m_answered.wakeAll();
}

void Job::answer(int questionId, int value)
{
    QMutexLocker lock(&m_askMutex);
    // A late answer to an earlier question, or a second one to the same question, is dropped.
    if (questionId != m_questionId || m_hasAnswer)
        return;
    m_answer = value;
    m_hasAnswer = true;
    m_answered.wakeAll();
}

// True means the thread has ended; hasFinished() can still be false then, as it changes only when
// the queued finished handler runs.
bool Job::wait(int timeoutMs)
{
    if (!m_thread)
        return false;
    return timeoutMs < 0 ? m_thread->wait() : m_thread->wait(QDeadlineTimer(timeoutMs));
}

void Job::setProgress(qint64 done, qint64 total)
{
    const bool changed = done != m_lastDone || total != m_lastTotal;
    // Recorded before the interval check, so runOnThread() knows even figures that were not sent:
    // 40 of 100 after 10 ms is only kept, 100 of 100 goes out at once.
    m_lastDone = done;
    m_lastTotal = total;
    if (!changed)
        return;
    if (done != total && m_progressClock.elapsed() < kProgressEveryMs)
        return;
    m_progressClock.restart();
    post([this, done, total] { emit progress(done, total); });
}

void Job::setStep(qint64 index, const QString& item)
{
    post([this, index, item] { emit step(index, item); });
}

bool Job::fail(const QString& error)
{
    // The first reason stays; later failures that follow from it do not overwrite it.
    if (m_error.isEmpty())
        m_error = error;
    return false;
}

int Job::ask(const QString& text, const QStringList& choices, int defaultAnswer)
{
    QMutexLocker lock(&m_askMutex);
    if (stopRequested())
        return defaultAnswer;
    const int id = ++m_questionId;
    m_hasAnswer = false;
    // Unlocked while the question is sent, so answer() can get in. An answer that comes before the
    // relock is kept in m_hasAnswer, and the loop below then never waits.
    lock.unlock();
    post([this, id, text, choices] { emit question(id, text, choices); });
    // The job waits for the answer: the question goes out now.
    sendGathered();
    lock.relock();
    while (!m_hasAnswer && !stopRequested())
        m_answered.wait(&m_askMutex);
    return m_hasAnswer ? m_answer : defaultAnswer;
}

// ---------------------------------------------------------------- FileCopyJob

FileCopyJob::FileCopyJob(const QString& source, const QString& target, bool mayReplace, QObject* parent)
    : Job(parent)
    , m_source(source)
    , m_target(target)
    , m_mayReplace(mayReplace)
{
}

FileCopyJob::~FileCopyJob()
{
    requestStop();
    wait();
}

bool FileCopyJob::run()
{
    QFile in(m_source);
    if (!in.open(QIODevice::ReadOnly))
        return fail(m_source + QStringLiteral(": ") + in.errorString());
    const qint64 total = in.size();
    PartialFile out(m_target);
    // Never wider than the file it copies.
    struct stat st {};
    out.bringsBack(::fstat(in.handle(), &st) == 0 ? unsigned(st.st_mode) : 0600u);
    if (!out.open())
        return fail(out.errorString());
    setStep(0, QFileInfo(m_source).fileName());
    setProgress(0, total);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    qint64 done = 0;
    for (;;) {
        // Checked once per chunk, so a stop takes effect after at most one more read and write of
        // up to 1 MiB.
        if (stopRequested())
            return fail(QStringLiteral("stopped"));
        const qint64 n = in.read(chunk.data(), chunk.size());
        if (n < 0)
            return fail(m_source + QStringLiteral(": ") + in.errorString());
        if (n == 0)
            break;
        if (!out.write(chunk.constData(), n))
            return fail(out.errorString());
        done += n;
        setProgress(done, total);
    }
    // total was taken before the first read; a file that grew or shrank since gives another count
    // and must not reach commit().
    if (done != total)
        return fail(m_source + QStringLiteral(": the file changed while it was copied"));
    if (!out.commit(m_mayReplace))
        return fail(out.errorString());
    return true;
}

} // namespace platform
