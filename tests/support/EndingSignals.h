#pragma once

// The signals whose default action ends a program, as the system, a user or
// a script sends them to a disc tool: a logout or a shutdown, kill, Ctrl+C,
// a closed terminal, Ctrl+\, the user signals, a closed output, a timer's
// alarm; and SIGKILL, which no program can answer: what a killed tool left
// is for its next start.

#include <QDir>
#include <QFile>
#include <QStringList>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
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

// While it lives, the programs this process starts get a limit of the size
// of their core files: none (0), or as large as the system allows (root:
// any size); the limit is as it was once it goes.
class CoreLimit {
public:
    explicit CoreLimit(bool allow)
    {
        m_ok = ::getrlimit(RLIMIT_CORE, &m_before) == 0;
        if (m_ok) {
            struct rlimit now = m_before;
            // Root raises the hard limit too, so that a program the test
            // runs as another user, who inherits it, may dump as well.
            if (allow && ::geteuid() == 0)
                now.rlim_max = RLIM_INFINITY;
            now.rlim_cur = allow ? now.rlim_max : 0;
            m_ok = ::setrlimit(RLIMIT_CORE, &now) == 0;
            m_limit = now.rlim_cur;
        }
    }
    ~CoreLimit()
    {
        if (m_ok)
            ::setrlimit(RLIMIT_CORE, &m_before);
    }
    CoreLimit(const CoreLimit&) = delete;
    CoreLimit& operator=(const CoreLimit&) = delete;

protected:
    bool m_ok = false;
    rlim_t m_limit = 0;

private:
    struct rlimit m_before {};
};

// While it lives, a program this process starts writes no core file when a
// signal ends it (SIGQUIT's default does).
class NoCoreFiles : public CoreLimit {
public:
    NoCoreFiles()
        : CoreLimit(false)
    {
    }
};

// While it lives, a program this process starts may write a core file when
// a signal ends it.
class CoreFiles : public CoreLimit {
public:
    CoreFiles()
        : CoreLimit(true)
    {
        QFile pattern(QStringLiteral("/proc/sys/kernel/core_pattern"));
        if (pattern.open(QIODevice::ReadOnly))
            m_pattern = QString::fromLocal8Bit(pattern.readAll()).trimmed();
    }

    // Whether a core of a program of some size may be written.
    bool allowed() const { return m_ok && (m_limit == RLIM_INFINITY || m_limit >= (rlim_t(1) << 30)); }
    // Whether the system writes a core as a file into the working folder of
    // the program (a name, not a path nor a pipe to a handler).
    bool writtenAsFiles() const
    {
        return !m_pattern.isEmpty() && !m_pattern.contains(QLatin1Char('/')) && !m_pattern.startsWith(QLatin1Char('|'));
    }
    // The core files in a folder, by the beginning the pattern gives them.
    QStringList coresIn(const QString& folder) const
    {
        const QString begins = m_pattern.section(QLatin1Char('%'), 0, 0);
        QStringList out;
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (!begins.isEmpty() && name.startsWith(begins))
                out << name;
        }
        return out;
    }

private:
    QString m_pattern;
};
