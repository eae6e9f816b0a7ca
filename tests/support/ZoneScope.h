#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <cstdlib>
#include <ctime>

// While it lives, this process (the scanner and every date conversion of the
// program) runs in the time zone TZ names (a POSIX rule such as "<-12>12",
// or a zone's name); the zone before comes back after.
class ZoneScope {
public:
    explicit ZoneScope(const char* tz)
    {
        const char* before = std::getenv("TZ");
        m_had = before != nullptr;
        if (m_had)
            m_before = before;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~ZoneScope()
    {
        if (m_had)
            ::setenv("TZ", m_before.constData(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

private:
    bool m_had = false;
    QByteArray m_before;
};

// How far ahead of UTC (within half a day either way) a zone is whose
// midnight falls at that instant (seconds since 1970).
inline qint64 aheadWithMidnightAt(qint64 instant)
{
    const qint64 ahead = (86400 - instant % 86400) % 86400;
    return ahead > 43200 ? ahead - 86400 : ahead;
}

// A time zone that many seconds ahead of UTC, as TZ names it (POSIX counts
// the other way).
inline QByteArray zoneAhead(qint64 ahead)
{
    const qint64 a = qAbs(ahead);
    return "<CVZ>" + QByteArray(ahead > 0 ? "-" : "+") + QByteArray::number(a / 3600).rightJustified(2, '0') + ':'
           + QByteArray::number(a / 60 % 60).rightJustified(2, '0') + ':'
           + QByteArray::number(a % 60).rightJustified(2, '0');
}

// A POSIX TZ rule whose summer time, `summerAhead` seconds ahead of UTC (its
// winter time an hour less), begins at the instant `begins` and ends at the
// instant `ends` (seconds since 1970, each within a year of the other): at
// `ends` the clocks go back an hour. Each change is named by its day of the
// year (from 0, leap days counted) and its time there, so it falls on the
// second given.
inline QByteArray summerTimeRule(qint64 summerAhead, qint64 begins, qint64 ends)
{
    const auto offset = [](qint64 ahead) {
        // POSIX counts west of UTC as positive.
        const qint64 a = qAbs(ahead);
        return QByteArray(ahead > 0 ? "-" : "+") + QByteArray::number(a / 3600) + ':'
               + QByteArray::number(a / 60 % 60).rightJustified(2, '0') + ':'
               + QByteArray::number(a % 60).rightJustified(2, '0');
    };
    // The day and time of a change, told in the time in force before it.
    const auto change = [](qint64 instant, qint64 aheadBefore) {
        const time_t local = time_t(instant + aheadBefore);
        struct tm t {};
        ::gmtime_r(&local, &t);
        return QByteArray::number(t.tm_yday) + '/' + QByteArray::number(t.tm_hour) + ':'
               + QByteArray::number(t.tm_min).rightJustified(2, '0') + ':'
               + QByteArray::number(t.tm_sec).rightJustified(2, '0');
    };
    const qint64 winterAhead = summerAhead - 3600;
    return "<CVW>" + offset(winterAhead) + "<CVS>" + offset(summerAhead) + ',' + change(begins, winterAhead) + ','
           + change(ends, summerAhead);
}
