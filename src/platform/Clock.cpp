/*
 * Stretches or shortens pauses by one shared factor held in a single process-wide object. The
 * sleep and both waits turn their times into real milliseconds through scaled(), and the waits
 * measure them with an elapsed timer. now() is not scaled.
 */
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cmath>

namespace platform {

Clock& Clock::instance()
{
    static Clock c;
    return c;
}

void Clock::setSpeed(double factor)
{
    // Zero, negative and NaN factors all fail the comparison and fall back to real time.
    m_speed = factor > 0 ? factor : 1.0;
}

int Clock::scaled(int ms) const
{
    if (ms <= 0)
        return 0;
    // Rounds up: 250 ms at 0.01 is 2.5, so 3 ms.
    const double v = std::ceil(ms * m_speed);
    return v < 1 ? 1 : static_cast<int>(v);
}

void Clock::sleepMs(int ms) const
{
    const int s = scaled(ms);
    if (s > 0)
        QThread::msleep(static_cast<unsigned long>(s));
}

void Clock::waitMs(int ms, int stepMs) const
{
    QElapsedTimer t;
    t.start();
    const int total = scaled(ms);
    const int step = qMax(1, scaled(stepMs));
    // The body comes first, so even a zero wait processes pending events.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, step);
        const qint64 left = total - t.elapsed();
        if (left <= 0)
            break;
        QThread::msleep(static_cast<unsigned long>(qMin<qint64>(left, step)));
    } while (t.elapsed() < total);
    QCoreApplication::processEvents();
}

bool Clock::waitFor(const std::function<bool()>& cond, int timeoutMs, int stepMs) const
{
    QElapsedTimer t;
    t.start();
    const int total = scaled(timeoutMs);
    while (!cond()) {
        // Asks once more at the deadline, so a condition met just then still counts.
        if (t.elapsed() >= total)
            return cond();
        QCoreApplication::processEvents(QEventLoop::AllEvents, stepMs);
        QThread::msleep(static_cast<unsigned long>(qMax(1, qMin(stepMs, scaled(stepMs)))));
    }
    return true;
}

QDateTime Clock::now() const
{
    return m_fixedNow.isValid() ? m_fixedNow : QDateTime::currentDateTime().addSecs(m_shiftSecs);
}

} // namespace platform
