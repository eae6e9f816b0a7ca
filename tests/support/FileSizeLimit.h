#pragma once

// The kernel's limit on the size of the files a process writes
// (RLIMIT_FSIZE), as a test's stand-in for a full disc: a write that crosses
// it is cut short and the next one fails with "File too large", as a write
// to a full file system fails with "No space left on device".

#include <csignal>
#include <sys/resource.h>

// While it lives, no file of this process may grow past `bytes` (the
// signal the kernel sends on such a write is ignored, so the write fails).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit l = m_old;
        l.rlim_cur = bytes;
        m_ok = ::setrlimit(RLIMIT_FSIZE, &l) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        ::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return m_ok; }

    // The same for a child process, between its fork and its exec (nothing
    // but system calls: the ignored signal stays ignored in the program it
    // runs).
    static void applyInChild(rlim_t bytes)
    {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit l{bytes, bytes};
        ::setrlimit(RLIMIT_FSIZE, &l);
    }

private:
    rlimit m_old{};
    sighandler_t m_oldHandler = SIG_DFL;
    bool m_ok = false;
};
