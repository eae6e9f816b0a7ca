// How the disc tools open a disc's file: only a plain file that lies on the
// disc once every link is followed, never in a way that waits, and what
// stands in its place named for what it is.
#include "disctools/DiscFile.h"
#include "support/DiscEntries.h"
#include "support/QtPrint.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

using disctools::DiscFile;
using disctools::openDiscFile;

namespace {

// Stands by a named pipe while a test opens it: should the opener wait for
// a writer, the guard opens the pipe for writing once the deadline has
// passed, which lets the open return, and says so. The test then fails
// instead of hanging.
class PipeGuard {
public:
    PipeGuard(const QString& pipe, std::chrono::milliseconds deadline)
        : m_pipe(QFile::encodeName(pipe))
        , m_thread([this, deadline] { watch(deadline); })
    {
    }
    ~PipeGuard()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    // Whether a reader was found waiting at the deadline.
    bool releasedAReader() const { return m_released; }

private:
    void watch(std::chrono::milliseconds deadline)
    {
        const auto until = std::chrono::steady_clock::now() + deadline;
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_done) {
            if (m_wake.wait_until(lock, until) == std::cv_status::timeout)
                break;
        }
        if (m_done)
            return;
        // A writer's open succeeds only while a reader holds the pipe open.
        const int fd = ::open(m_pipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            m_released = true;
            ::close(fd);
        }
    }

    QByteArray m_pipe;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::atomic<bool> m_released{false};
    std::thread m_thread;
};

void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(DiscFile, OnlyAPlainFileOfTheDiscIsOpenedAndTheRestIsNamed)
{
    QTemporaryDir tmp;
    const QString disc = tmp.filePath(QStringLiteral("disc"));
    const QString outside = tmp.filePath(QStringLiteral("outside"));
    const QByteArray bytes = "the list as it was written\r\n";
    struct Case {
        discentries::Kind kind;
        DiscFile::Fault fault;
        QString why; // of "Fulllist.csv"
    };
    const Case cases[] = {
        {discentries::Kind::NamedPipe, DiscFile::Fault::NotPlain,
         QStringLiteral("Fulllist.csv is a named pipe (FIFO), not a file")},
        {discentries::Kind::Socket, DiscFile::Fault::NotPlain, QStringLiteral("Fulllist.csv is a socket, not a file")},
        {discentries::Kind::Folder, DiscFile::Fault::NotPlain, QStringLiteral("Fulllist.csv is a folder, not a file")},
        {discentries::Kind::LinkInside, DiscFile::Fault::None, QString()},
        {discentries::Kind::LinkOutside, DiscFile::Fault::LeadsOff, QStringLiteral("Fulllist.csv leads outside the disc")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        const QString root = disc + QString::number(++n);
        const QString path = root + QStringLiteral("/Fulllist.csv");
        write(path, bytes);
        QString why;
        ASSERT_TRUE(discentries::replaceWith(c.kind, path, root, outside + QString::number(n), &why)) << why.toStdString();
        std::unique_ptr<PipeGuard> guard;
        if (c.kind == discentries::Kind::NamedPipe)
            guard = std::make_unique<PipeGuard>(path, std::chrono::seconds(10));
        DiscFile f = openDiscFile(path, root);
        if (guard) {
            const bool waited = guard->releasedAReader();
            guard.reset();
            EXPECT_FALSE(waited) << "the open waited for a writer";
        }
        EXPECT_EQ(f.fault(), c.fault);
        EXPECT_EQ(f.isOpen(), c.fault == DiscFile::Fault::None);
        EXPECT_EQ(f.why(QStringLiteral("Fulllist.csv")), c.why);
        if (f.isOpen()) {
            // Read as a file is read: every byte, then its end.
            EXPECT_EQ(f.size(), bytes.size());
            QFile file;
            ASSERT_TRUE(f.openIn(file));
            EXPECT_EQ(file.readAll(), bytes);
        }
        // The disc bound is the file's own folder when none is given.
        EXPECT_EQ(openDiscFile(path).fault(), c.fault);
    }
}

TEST(DiscFile, ALinkIsFollowedOnlyAsFarAsTheDisc)
{
    QTemporaryDir tmp;
    const QString disc = tmp.filePath(QStringLiteral("disc"));
    write(disc + QStringLiteral("/txt/Docs/a.txt"), "a");
    write(tmp.filePath(QStringLiteral("home/secret.txt")), "not the disc's");
    ::mkfifo(QFile::encodeName(disc + QStringLiteral("/pipe")).constData(), 0644);
    QDir().mkpath(disc + QStringLiteral("/Session1"));
    auto link = [](const QString& target, const QString& at) {
        QDir().mkpath(QFileInfo(at).path());
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
    };
    link(QStringLiteral("../Docs/a.txt"), disc + QStringLiteral("/txt/Other/a.txt"));            // stays on the disc
    link(QStringLiteral("../../../home/secret.txt"), disc + QStringLiteral("/txt/Docs/up.txt")); // climbs off it
    link(tmp.filePath(QStringLiteral("home/secret.txt")), disc + QStringLiteral("/txt/Docs/abs.txt"));
    link(QStringLiteral("../../pipe"), disc + QStringLiteral("/txt/Docs/pipe.txt"));             // a pipe behind a link
    link(QStringLiteral("nowhere.txt"), disc + QStringLiteral("/txt/Docs/dangling.txt"));
    link(QStringLiteral("../txt/Docs/a.txt"), disc + QStringLiteral("/Session1/a.txt"));         // off its session
    const struct {
        const char* path;
        const char* within; // below the disc; empty: the disc
        DiscFile::Fault fault;
    } cases[] = {
        {"txt/Docs/a.txt", "", DiscFile::Fault::None},
        {"txt/Other/a.txt", "", DiscFile::Fault::None},
        {"txt/Docs/up.txt", "", DiscFile::Fault::LeadsOff},
        {"txt/Docs/abs.txt", "", DiscFile::Fault::LeadsOff},
        {"txt/Docs/pipe.txt", "", DiscFile::Fault::NotPlain},
        {"txt/Docs/dangling.txt", "", DiscFile::Fault::Missing},
        {"txt/Docs/gone.txt", "", DiscFile::Fault::Missing},
        {"Session1/a.txt", "Session1", DiscFile::Fault::LeadsOff},
        {"Session1/a.txt", "", DiscFile::Fault::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const QString within = *c.within ? disc + QLatin1Char('/') + QLatin1String(c.within) : disc;
        EXPECT_EQ(openDiscFile(disc + QLatin1Char('/') + QLatin1String(c.path), within).fault(), c.fault);
    }
    // A disc reached through a link of its own is the same disc.
    link(disc, tmp.filePath(QStringLiteral("mounted")));
    EXPECT_TRUE(openDiscFile(tmp.filePath(QStringLiteral("mounted/txt/Other/a.txt")), tmp.filePath(QStringLiteral("mounted")))
                    .isOpen());
}
