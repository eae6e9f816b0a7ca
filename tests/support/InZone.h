#pragma once

#include <QByteArray>

#include <cstdlib>
#include <ctime>

// While it lives, this process runs in the time zone TZ names (a POSIX rule
// such as "<-12>12", or a zone's name); the zone before comes back after.
class InZone {
public:
    explicit InZone(const char* tz)
    {
        const char* before = std::getenv("TZ");
        m_had = before != nullptr;
        if (m_had)
            m_before = before;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~InZone()
    {
        if (m_had)
            ::setenv("TZ", m_before.constData(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    InZone(const InZone&) = delete;
    InZone& operator=(const InZone&) = delete;

private:
    bool m_had = false;
    QByteArray m_before;
};
