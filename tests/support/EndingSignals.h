#pragma once

// The signals whose default action ends a program, as the system, a user or
// a script sends them to a disc tool: a logout or a shutdown, kill, Ctrl+C,
// a closed terminal, Ctrl+\, the user signals, a closed output, a timer's
// alarm; and SIGKILL, which no program can answer: what a killed tool left
// is for its next start.

#include <csignal>
#include <sys/resource.h>
#include <vector>

struct EndingSignal {
    const char* name;
    int number;
    bool killed() const { return number == SIGKILL; }
};

inline const std::vector<EndingSignal>& endingSignals()
{
    static const std::vector<EndingSignal> all = {
        {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT},   {"SIGHUP", SIGHUP},   {"SIGQUIT", SIGQUIT}, {"SIGUSR1", SIGUSR1},
        {"SIGUSR2", SIGUSR2}, {"SIGPIPE", SIGPIPE}, {"SIGALRM", SIGALRM}, {"SIGKILL", SIGKILL},
    };
    return all;
}

// While it lives, a program this process starts writes no core file when a
// signal ends it (SIGQUIT's default does).
class NoCoreFiles {
public:
    NoCoreFiles()
    {
        m_ok = ::getrlimit(RLIMIT_CORE, &m_before) == 0;
        if (m_ok) {
            struct rlimit none = m_before;
            none.rlim_cur = 0;
            ::setrlimit(RLIMIT_CORE, &none);
        }
    }
    ~NoCoreFiles()
    {
        if (m_ok)
            ::setrlimit(RLIMIT_CORE, &m_before);
    }
    NoCoreFiles(const NoCoreFiles&) = delete;
    NoCoreFiles& operator=(const NoCoreFiles&) = delete;

private:
    struct rlimit m_before {};
    bool m_ok = false;
};
