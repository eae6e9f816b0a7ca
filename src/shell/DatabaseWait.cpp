#include "shell/DatabaseWait.h"

#include "platform/Clock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QLabel>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QScreen>
#include <QSqlError>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace databasewait {

namespace {

// The window thread's waits going on.
int g_depth = 0;
// The waits, the window thread's own and the jobs', that keep the window
// saying what the program waits for (the window thread's count).
int g_noticeHolders = 0;

bool onWindowThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// A monotonic time of the process, in real milliseconds.
qint64 nowMs()
{
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t.elapsed();
}

// file name -> when its last wait ran out; the window thread and jobs alike
// look at it, under its lock.
QHash<QString, qint64>& refusedAt()
{
    static QHash<QString, qint64> m;
    return m;
}
QMutex& refusedLock()
{
    static QMutex m;
    return m;
}
void forget(const QString& file)
{
    QMutexLocker lock(&refusedLock());
    refusedAt().remove(file);
}

QString waitText(const QString& file)
{
    return QStringLiteral("Waiting for %1, which another program is using (up to %2 seconds)")
        .arg(file)
        .arg(kWaitMs / 1000);
}

// The small window that says what the program waits for, on top of the
// others; it has nothing to press.
class Notice : public QWidget {
public:
    Notice()
        : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
    {
        setObjectName(QStringLiteral("DatabaseWait"));
        setWindowTitle(QStringLiteral("   Corvane"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        auto* lay = new QVBoxLayout(this);
        lay->setContentsMargins(24, 18, 24, 18);
        m_text = new QLabel(this);
        m_text->setObjectName(QStringLiteral("WaitText"));
        lay->addWidget(m_text);
    }
    void say(const QString& text)
    {
        m_text->setText(text);
        adjustSize();
        if (QScreen* s = QGuiApplication::primaryScreen())
            move(s->availableGeometry().center() - rect().center());
        show();
        raise();
        repaint();
    }

private:
    QLabel* m_text = nullptr;
};

QPointer<Notice>& notice()
{
    static QPointer<Notice> n;
    return n;
}

// On the window thread.
void holdNotice(const QString& text)
{
    ++g_noticeHolders;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    if (!notice())
        notice() = new Notice;
    notice()->say(text);
}
void releaseNotice()
{
    if (--g_noticeHolders == 0 && notice())
        notice()->hide();
}

// Runs f on the window thread: now when this is it, else once the window
// thread comes to it (a job's wait goes on meanwhile).
void onTheWindowThread(std::function<void()> f)
{
    if (onWindowThread())
        f();
    else if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(f), Qt::QueuedConnection);
}

void sayWaiting(const QString& file)
{
    const QString text = waitText(file);
    const QByteArray line = QStringLiteral("corvane: %1\n").arg(text).toLocal8Bit();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
    onTheWindowThread([text] { holdNotice(text); });
}

void endWaiting()
{
    onTheWindowThread([] { releaseNotice(); });
}

// Window events, without the user's input, the timers and the sockets: the
// window that says what the program waits for is drawn, and nothing the
// program arranged runs in the middle of a statement.
void letWindowsDraw()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers
                                    | QEventLoop::X11ExcludeTimers);
}

} // namespace

bool isBusy(const QSqlError& e)
{
    // SQLite's SQLITE_BUSY (5) and SQLITE_LOCKED (6).
    const QString code = e.nativeErrorCode();
    if (code == QLatin1String("5") || code == QLatin1String("6"))
        return true;
    return code.isEmpty() && e.databaseText().contains(QLatin1String("database is locked"));
}

void forgetRefusals()
{
    QMutexLocker lock(&refusedLock());
    refusedAt().clear();
}

bool waiting()
{
    return g_depth > 0;
}

bool attempt(const QString& file, const std::function<bool(QSqlError*)>& tryOnce, QSqlError* error,
             const std::function<bool()>& go)
{
    QSqlError last;
    if (tryOnce(&last)) {
        forget(file);
        return true;
    }
    const int bound = platform::clock().scaled(kWaitMs);
    bool recentlyRefused = false;
    {
        QMutexLocker lock(&refusedLock());
        const auto refused = refusedAt().constFind(file);
        recentlyRefused = refused != refusedAt().constEnd() && nowMs() - *refused < bound;
    }
    if (!isBusy(last) || recentlyRefused) {
        if (error)
            *error = last;
        return false;
    }
    const bool windowThread = onWindowThread();
    if (windowThread)
        ++g_depth;
    sayWaiting(file);
    const int step = qMax(1, platform::clock().scaled(100));
    QElapsedTimer waited;
    waited.start();
    bool done = false;
    bool stopped = false;
    while (true) {
        if (windowThread)
            letWindowsDraw();
        QThread::msleep(static_cast<unsigned long>(step));
        if (go && !go()) {
            stopped = true;
            break;
        }
        if (tryOnce(&last)) {
            done = true;
            break;
        }
        if (!isBusy(last) || waited.elapsed() >= bound)
            break;
    }
    if (windowThread)
        --g_depth;
    endWaiting();
    if (done) {
        forget(file);
        return true;
    }
    // A wait given up by its job says nothing of how long the database
    // stays busy.
    if (isBusy(last) && !stopped) {
        QMutexLocker lock(&refusedLock());
        refusedAt().insert(file, nowMs());
    }
    if (error)
        *error = last;
    return false;
}

} // namespace databasewait
