#pragma once

#include <QByteArray>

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
