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

TEST(DiscFile, TheFilesOfADiscFolderOpenAsEachAloneWould)
{
    // The restore and the check open thousands of files of one session
    // through a DiscFolder: every path gives what openDiscFile gives it, a
    // folder kept open is never taken for one that was moved or swapped
    // for a link since, and a link is followed only as far as the disc.
    QTemporaryDir tmp;
    const QString disc = tmp.filePath(QStringLiteral("disc"));
    write(disc + QStringLiteral("/txt/Docs/a.txt"), "a");
    write(disc + QStringLiteral("/txt/Docs/Sub/b.txt"), "b");
    write(tmp.filePath(QStringLiteral("home/secret.txt")), "not the disc's");
    write(tmp.filePath(QStringLiteral("home/a.txt")), "not the disc's either");
    ::mkfifo(QFile::encodeName(disc + QStringLiteral("/txt/Docs/pipe.txt")).constData(), 0644);
    auto link = [](const QString& target, const QString& at) {
        QDir().mkpath(QFileInfo(at).path());
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
    };
    link(QStringLiteral("Docs"), disc + QStringLiteral("/txt/Linked"));            // a folder link on the disc
    link(QStringLiteral("../../home"), disc + QStringLiteral("/txt/Out"));          // a folder link off it
    link(QStringLiteral("../Docs/a.txt"), disc + QStringLiteral("/txt/Sub2/a.txt")); // a file link on it
    link(QStringLiteral("../../../home/secret.txt"), disc + QStringLiteral("/txt/Docs/up.txt"));
    const struct {
        const char* path; // below the temporary folder
        DiscFile::Fault fault;
        const char* bytes;
    } cases[] = {
        {"disc/txt/Docs/a.txt", DiscFile::Fault::None, "a"},
        {"disc/txt/Docs/a.txt", DiscFile::Fault::None, "a"}, // its folder kept open
        {"disc/txt/Docs/Sub/b.txt", DiscFile::Fault::None, "b"},
        {"disc/txt/Linked/a.txt", DiscFile::Fault::None, "a"},
        {"disc/txt/Sub2/a.txt", DiscFile::Fault::None, "a"},
        {"disc/txt/Docs/../Docs/a.txt", DiscFile::Fault::None, "a"},
        {"disc/txt/Out/secret.txt", DiscFile::Fault::LeadsOff, ""},
        {"disc/txt/Docs/up.txt", DiscFile::Fault::LeadsOff, ""},
        {"disc/txt/Docs/../../../home/secret.txt", DiscFile::Fault::LeadsOff, ""},
        {"home/secret.txt", DiscFile::Fault::LeadsOff, ""},
        {"disc/txt/Docs/pipe.txt", DiscFile::Fault::NotPlain, ""},
        {"disc/txt/Docs/Sub", DiscFile::Fault::NotPlain, ""},
        {"disc/txt/Docs/gone.txt", DiscFile::Fault::Missing, ""},
        {"disc/txt/Gone/a.txt", DiscFile::Fault::Missing, ""},
        {"disc/txt/Docs/a.txt/x", DiscFile::Fault::Missing, ""},
    };
    disctools::DiscFolder folder(disc);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const QString path = tmp.filePath(QLatin1String(c.path));
        DiscFile f = folder.open(path);
        EXPECT_EQ(f.fault(), c.fault);
        EXPECT_EQ(openDiscFile(path, disc).fault(), c.fault);
        EXPECT_EQ(f.why(QStringLiteral("x")), openDiscFile(path, disc).why(QStringLiteral("x")));
        if (f.isOpen()) {
            QFile file;
            ASSERT_TRUE(f.openIn(file));
            EXPECT_EQ(file.readAll(), QByteArray(c.bytes));
        }
    }

    // The folder kept open is moved off the disc and a link to another
    // folder off it takes its name: neither the moved folder's file nor the
    // link's is opened as the disc's.
    ASSERT_TRUE(folder.open(disc + QStringLiteral("/txt/Docs/a.txt")).isOpen());
    ASSERT_TRUE(QDir().rename(disc + QStringLiteral("/txt/Docs"), tmp.filePath(QStringLiteral("moved"))));
    link(QStringLiteral("../../home"), disc + QStringLiteral("/txt/Docs"));
    EXPECT_EQ(folder.open(disc + QStringLiteral("/txt/Docs/a.txt")).fault(), DiscFile::Fault::LeadsOff);
    // Moved within the disc: the file at the path now is the one opened.
    ASSERT_TRUE(QFile::remove(disc + QStringLiteral("/txt/Docs")));
    write(disc + QStringLiteral("/txt/Docs/a.txt"), "the new a");
    ASSERT_TRUE(QDir().rename(tmp.filePath(QStringLiteral("moved")), disc + QStringLiteral("/txt/Old")));
    DiscFile now = folder.open(disc + QStringLiteral("/txt/Docs/a.txt"));
    QFile file;
    ASSERT_TRUE(now.openIn(file));
    EXPECT_EQ(file.readAll(), QByteArray("the new a"));

    // A disc reached through a link of its own is the same disc.
    link(disc, tmp.filePath(QStringLiteral("mounted")));
    disctools::DiscFolder mounted(tmp.filePath(QStringLiteral("mounted")));
    EXPECT_TRUE(mounted.open(tmp.filePath(QStringLiteral("mounted/txt/Old/a.txt"))).isOpen());
    EXPECT_EQ(mounted.open(tmp.filePath(QStringLiteral("mounted/txt/Out/secret.txt"))).fault(), DiscFile::Fault::LeadsOff);
}
