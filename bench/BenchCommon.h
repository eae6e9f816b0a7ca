#pragma once

// What the benchmarks share: the process's memory figures; and for the
// burning benchmarks the tree of pseudo-random files they burn, the wait for
// an event with the window events going on, and the burn and verification
// of a composed image through the burning control.

#include "burner/MCDBControl.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace bench {

// A figure of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); -1 when unread.
inline long statusKb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray k(key);
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(k))
            return line.mid(k.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Resets the kernel's peak resident size (VmHWM) to the size now.
inline void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Pseudo-random bytes (xorshift) for n rounded down to whole 8-byte words.
inline void fill(char* buf, qint64 n, quint64& x)
{
    auto* w = reinterpret_cast<quint64*>(buf);
    for (qint64 i = 0; i < n / 8; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        w[i] = x;
    }
}

// Writes a tree of mb MB of pseudo-random bytes (no holes, nothing
// compressible): `large` files sharing 60 % of it first, then `small` files
// of sizes from a few hundred bytes to about twice the mean of the rest.
// largePath(i) and smallPath(i) name each file (its folders are made).
inline void makeTree(qint64 mb, int large, int small, const std::function<QString(int)>& largePath,
                     const std::function<QString(int)>& smallPath)
{
    const qint64 total = mb * 1000 * 1000;
    const qint64 largeSize = large > 0 ? total * 6 / 10 / large : 0;
    const qint64 smallSize = small > 0 ? (total - largeSize * large) / small : 0;
    quint64 x = 88172645463325252ULL;
    QByteArray buf(1 << 20, '\0');
    auto writeFile = [&](const QString& path, qint64 size) {
        QDir().mkpath(QFileInfo(path).path());
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        qint64 left = size;
        while (left > 0) {
            const qint64 n = qMin<qint64>(left, buf.size());
            fill(buf.data(), (n + 7) & ~7LL, x);
            if (::write(fd, buf.constData(), static_cast<size_t>(n)) != n)
                qFatal("write failed");
            left -= n;
        }
        ::close(fd);
    };
    for (int i = 0; i < large; ++i)
        writeFile(largePath(i), largeSize);
    for (int i = 0; i < small; ++i) {
        const qint64 size = qMax<qint64>(300, smallSize / 2 + static_cast<qint64>(x % (smallSize + 1)));
        writeFile(smallPath(i), size);
    }
}

// Lets events run, each wait at most sliceMs, until cond holds (true) or
// ms have passed (false).
inline bool waitFor(const std::function<bool()>& cond, int ms, int sliceMs)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, sliceMs);
    }
    return true;
}

// Burns the composed image and waits up to an hour for its done event,
// polling the state every 20 ms as a window does (it sees the session
// close); a refused or failed burn ends the program.
inline void burnAndWait(MCDBControl& c, int sliceMs)
{
    bool done = false;
    bool failed = true;
    const QMetaObject::Connection conn = QObject::connect(&c, &MCDBControl::OnWriteDone, [&](int, bool f) {
        done = true;
        failed = f;
    });
    if (c.Burn() == 0)
        qFatal("Burn refused: %s", qPrintable(c.ErrorString()));
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] { c.State(); });
    poll.start(20);
    if (!waitFor([&] { return done; }, 3600 * 1000, sliceMs) || failed)
        qFatal("burn failed: %s", qPrintable(c.ErrorString()));
    QObject::disconnect(conn);
}

// Verifies the disc and waits up to an hour for the final event; a failed
// verification ends the program.
inline void verifyAndWait(MCDBControl& c, int sliceMs)
{
    bool done = false;
    bool failed = true;
    const QMetaObject::Connection conn = QObject::connect(&c, &MCDBControl::OnVerifyDone, [&](int, int fileId, bool f) {
        if (fileId == -1) {
            done = true;
            failed = f;
        }
    });
    c.VerifyDisc(false, true);
    if (!waitFor([&] { return done; }, 3600 * 1000, sliceMs) || failed)
        qFatal("verify failed: %s", qPrintable(c.ErrorString()));
    QObject::disconnect(conn);
}

} // namespace bench
