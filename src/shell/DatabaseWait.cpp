#include "shell/DatabaseWait.h"

#include "platform/Clock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSqlError>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace databasewait {

namespace {

int g_depth = 0;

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

// file name -> when its last wait ran out
QHash<QString, qint64>& refusedAt()
{
    static QHash<QString, qint64> m;
    return m;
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

void sayWaiting(const QString& file)
{
    const QString text = waitText(file);
    const QByteArray line = QStringLiteral("corvane: %1\n").arg(text).toLocal8Bit();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    if (!notice())
        notice() = new Notice;
    notice()->say(text);
}

void endWaiting()
{
    if (notice() && g_depth == 0)
        notice()->hide();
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
    refusedAt().clear();
}

bool waiting()
{
    return g_depth > 0;
}

bool attempt(const QString& file, const std::function<bool(QSqlError*)>& tryOnce, QSqlError* error)
{
    QSqlError last;
    if (tryOnce(&last)) {
        refusedAt().remove(file);
        return true;
    }
    const int bound = platform::clock().scaled(kWaitMs);
    const auto refused = refusedAt().constFind(file);
    const bool recentlyRefused = refused != refusedAt().constEnd() && nowMs() - *refused < bound;
    if (!isBusy(last) || recentlyRefused) {
        if (error)
            *error = last;
        return false;
    }
    ++g_depth;
    sayWaiting(file);
    const int step = qMax(1, platform::clock().scaled(100));
    QElapsedTimer waited;
    waited.start();
    bool done = false;
    while (true) {
        letWindowsDraw();
        QThread::msleep(static_cast<unsigned long>(step));
        if (tryOnce(&last)) {
            done = true;
            break;
        }
        if (!isBusy(last) || waited.elapsed() >= bound)
            break;
    }
    --g_depth;
    endWaiting();
    if (done) {
        refusedAt().remove(file);
        return true;
    }
    if (isBusy(last))
        refusedAt().insert(file, nowMs());
    if (error)
        *error = last;
    return false;
}

} // namespace databasewait
