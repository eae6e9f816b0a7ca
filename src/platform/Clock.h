#pragma once

#include <QDateTime>
#include <functional>

namespace platform {

// Every fixed pause, wait and timer delay of the programs goes through this
// clock. A factor below 1 shortens them all alike (tests run at 0.01 or so),
// so the order of events stays what it is at real speed.
class Clock {
public:
    static Clock& instance();

    // Scale factor applied to every delay; 1.0 is real time.
    void setSpeed(double factor);
    double speed() const { return m_speed; }

    // A delay in milliseconds as it is to be armed on a timer: at least 1 ms
    // for any positive delay, so an order of timers is kept.
    int scaled(int ms) const;

    // Sleep without processing events (the described "Sleep").
    void sleepMs(int ms) const;
    // Wait while processing window events, in steps of stepMs.
    void waitMs(int ms, int stepMs = 100) const;
    // Wait until cond() is true or timeoutMs passed, processing events.
    // Returns cond()'s last answer.
    bool waitFor(const std::function<bool()>& cond, int timeoutMs, int stepMs = 20) const;

    // The current local date and time. Tests may pin it, or move it on by
    // some seconds (it keeps running then).
    QDateTime now() const;
    void setFixedNow(const QDateTime& t) { m_fixedNow = t; }
    void clearFixedNow() { m_fixedNow = QDateTime(); }
    void setShift(qint64 seconds) { m_shiftSecs = seconds; }

private:
    double m_speed = 1.0;
    QDateTime m_fixedNow;
    qint64 m_shiftSecs = 0;
};

inline Clock& clock() { return Clock::instance(); }

} // namespace platform
