// Opening a file a backup listed, as every opener of the burn does: below the
// folder it was listed below, never through a link, only a plain file, only
// the file the listing saw. The kernel's lookup and the walk that stands in
// for it where the kernel has none give the same answers.
#include "platform/ListedFile.h"
#include "platform/Paths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::ListedOpen;

struct Lookup {
    const char* label;
    bool kernel;
};

class ListedFile : public ::testing::TestWithParam<Lookup> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        platform::useKernelBeneathLookup(GetParam().kernel);
        root = m_tmp.path() + QStringLiteral("/drive");
        outside = m_tmp.path() + QStringLiteral("/outside");
        for (const QString& d : {root + QStringLiteral("/Docs/Z"), outside + QStringLiteral("/Z")})
            ASSERT_TRUE(QDir().mkpath(d));
        write(root + QStringLiteral("/Docs/Z/t.txt"), "listed");
        write(outside + QStringLiteral("/Z/t.txt"), "secret");
        write(outside + QStringLiteral("/secret.txt"), "secret");
    }
    void TearDown() override { platform::useKernelBeneathLookup(true); }

    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QByteArray enc(const QString& s) { return QFile::encodeName(s); }
    platform::FileIdentity identityOf(const QString& path) const
    {
        struct stat st {};
        EXPECT_EQ(::stat(enc(path).constData(), &st), 0);
        return platform::FileIdentity::of(st);
    }
    // Opens and reads it; the outcome, and what it read when it opened.
    ListedOpen::Outcome open(const QByteArray& rel, const platform::FileIdentity& expected = {},
                             QByteArray* read = nullptr, int* error = nullptr)
    {
        const ListedOpen o = platform::openListedFile(enc(root), rel, expected);
        if (o.outcome == ListedOpen::Opened) {
            char buf[64];
            const ssize_t n = ::read(o.fd, buf, sizeof buf);
            if (read)
                *read = QByteArray(buf, int(qMax<ssize_t>(0, n)));
            ::close(o.fd);
        } else {
            EXPECT_EQ(o.fd, -1);
        }
        if (error)
            *error = o.error;
        return o.outcome;
    }

    QString root;
    QString outside;

private:
    QTemporaryDir m_tmp;
};

} // namespace

TEST_P(ListedFile, ThePlainFileBelowTheFolderIsOpenedAndOnlyIt)
{
    const QString t = root + QStringLiteral("/Docs/Z/t.txt");
    QByteArray read;
    EXPECT_EQ(open("Docs/Z/t.txt", {}, &read), ListedOpen::Opened);
    EXPECT_EQ(read, QByteArray("listed"));
    // The file the listing saw.
    EXPECT_EQ(open("Docs/Z/t.txt", identityOf(t), &read), ListedOpen::Opened);
    EXPECT_EQ(read, QByteArray("listed"));
    // Another file in its place: a hard link to a file outside, or another
    // file renamed over it. (The listed file is kept, so no new file takes
    // its inode number.)
    const platform::FileIdentity listed = identityOf(t);
    ASSERT_EQ(::rename(enc(t).constData(), enc(root + QStringLiteral("/kept")).constData()), 0);
    ASSERT_EQ(::link(enc(outside + QStringLiteral("/secret.txt")).constData(), enc(t).constData()), 0);
    EXPECT_EQ(open("Docs/Z/t.txt", listed), ListedOpen::Replaced);
    write(root + QStringLiteral("/other"), "other");
    ASSERT_EQ(::rename(enc(root + QStringLiteral("/other")).constData(), enc(t).constData()), 0);
    EXPECT_EQ(open("Docs/Z/t.txt", listed), ListedOpen::Replaced);
}

TEST_P(ListedFile, ALinkAtAnyLevelBelowTheFolderIsRefused)
{
    const QString t = root + QStringLiteral("/Docs/Z/t.txt");
    write(root + QStringLiteral("/Docs/Z/u.txt"), "plain");
    // The file itself.
    ASSERT_EQ(::unlink(enc(t).constData()), 0);
    ASSERT_EQ(::symlink(enc(outside + QStringLiteral("/secret.txt")).constData(), enc(t).constData()), 0);
    EXPECT_EQ(open("Docs/Z/t.txt"), ListedOpen::Link);
    // Its folder, and a folder above it.
    ASSERT_EQ(::rename(enc(root + QStringLiteral("/Docs/Z")).constData(), enc(root + QStringLiteral("/Z-gone")).constData()), 0);
    ASSERT_EQ(::symlink(enc(outside + QStringLiteral("/Z")).constData(), enc(root + QStringLiteral("/Docs/Z")).constData()), 0);
    EXPECT_EQ(open("Docs/Z/t.txt"), ListedOpen::Link);
    ASSERT_EQ(::rename(enc(root + QStringLiteral("/Docs")).constData(), enc(root + QStringLiteral("/Docs-gone")).constData()), 0);
    ASSERT_EQ(::symlink(enc(outside).constData(), enc(root + QStringLiteral("/Docs")).constData()), 0);
    EXPECT_EQ(open("Docs/Z/t.txt"), ListedOpen::Link);
    // A way out of the folder.
    EXPECT_EQ(open("../outside/secret.txt"), ListedOpen::Link);
    EXPECT_EQ(open("Docs-gone/./Z"), ListedOpen::Link);
    // Asked for as a folder to open its files in.
    ListedOpen why;
    const int dir = ::open(enc(root).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    EXPECT_EQ(platform::openListedFolder(dir, "Docs/Z", &why), -1);
    EXPECT_EQ(why.outcome, ListedOpen::Link);
    const int z = platform::openListedFolder(dir, "Z-gone", &why);
    ASSERT_GE(z, 0);
    EXPECT_EQ(platform::openListedFile(z, "u.txt").outcome, ListedOpen::Opened);
    EXPECT_EQ(platform::openListedFile(z, "t.txt").outcome, ListedOpen::Link);
    ::close(z);
    ::close(dir);
}

TEST_P(ListedFile, TheFolderItselfMayBeReachedThroughALink)
{
    // Where the user put the drive: a link to the folder is the folder.
    const QString via = root + QStringLiteral("-link");
    ASSERT_EQ(::symlink(enc(root).constData(), enc(via).constData()), 0);
    EXPECT_EQ(platform::openListedFile(enc(via), "Docs/Z/t.txt").outcome, ListedOpen::Opened);
}

TEST_P(ListedFile, WhatIsNoPlainFileOrIsNotThereIsNamedSo)
{
    ASSERT_EQ(::mkfifo(enc(root + QStringLiteral("/Docs/pipe")).constData(), 0600), 0);
    EXPECT_EQ(open("Docs/pipe"), ListedOpen::NotPlain);
    EXPECT_EQ(open("Docs/Z"), ListedOpen::NotPlain);
    int error = 0;
    EXPECT_EQ(open("Docs/missing.txt", {}, nullptr, &error), ListedOpen::Failed);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(open("Docs/Z/t.txt/more", {}, nullptr, &error), ListedOpen::Failed);
    EXPECT_EQ(error, ENOTDIR);
}

INSTANTIATE_TEST_SUITE_P(, ListedFile,
                         ::testing::Values(Lookup{"KernelLookup", true}, Lookup{"LevelByLevel", false}),
                         [](const ::testing::TestParamInfo<Lookup>& i) { return std::string(i.param.label); });

// What the listing saw is kept per kind of backup, by folder and name, until
// the next listing of that kind.
TEST(ListedFiles, WhatTheListingSawIsFoundByFolderAndName)
{
    using namespace platform::listedfiles;
    begin(7);
    add(7, u"C:\\Docs\\", u"a.txt", {1, 10}, 5000);
    add(7, u"C:\\Docs\\", u"b.txt", {1, 11}, 6000);
    add(7, u"D:\\Docs\\", u"a.txt", {2, 10}, 7000);
    end(7);
    EXPECT_EQ(find(7, u"C:\\Docs\\", u"a.txt").id, (platform::FileIdentity{1, 10}));
    EXPECT_EQ(find(7, u"C:\\Docs\\", u"a.txt").writtenAt, 5000u);
    EXPECT_EQ(find(7, u"D:\\Docs\\", u"a.txt").id, (platform::FileIdentity{2, 10}));
    EXPECT_EQ(find(7, u"D:\\Docs\\", u"a.txt").writtenAt, 7000u);
    EXPECT_FALSE(find(7, u"C:\\Docs\\", u"c.txt").id.known());
    EXPECT_EQ(find(7, u"C:\\Docs\\", u"c.txt").writtenAt, 0u);
    EXPECT_FALSE(find(8, u"C:\\Docs\\", u"a.txt").id.known());
    EXPECT_TRUE(known(7));
    EXPECT_FALSE(known(8));
    begin(7);
    end(7);
    EXPECT_FALSE(find(7, u"C:\\Docs\\", u"a.txt").id.known());
    forget(7);
    EXPECT_FALSE(known(7));
}

// When each listed file was last written outlives the start that listed
// it: a later start reads it back from the file the listing kept (the
// files themselves it does not know), and a file that is not whole gives
// nothing rather than what it holds.
TEST(ListedFiles, TheInstantsAreKeptForALaterStart)
{
    using namespace platform::listedfiles;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Fulllist.times"));
    begin(7);
    for (int i = 0; i < 3000; ++i)
        add(7, u"C:\\Docs\\", QStringLiteral("f%1.txt").arg(i), {1, quint64(100 + i)},
            platform::writtenAt(1718452800 + i, quint32(i)));
    end(7);
    ASSERT_TRUE(save(7, path));
    forget(7);
    EXPECT_FALSE(find(7, u"C:\\Docs\\", u"f5.txt").writtenAt);

    ASSERT_TRUE(load(7, path));
    for (int i : {0, 5, 2999}) {
        const Seen s = find(7, u"C:\\Docs\\", QStringLiteral("f%1.txt").arg(i));
        EXPECT_EQ(s.writtenAt, platform::writtenAt(1718452800 + i, quint32(i))) << i;
        EXPECT_FALSE(s.id.known());
    }
    EXPECT_EQ(find(7, u"C:\\Docs\\", u"f3000.txt").writtenAt, 0u);
    EXPECT_EQ(find(7, u"D:\\Docs\\", u"f5.txt").writtenAt, 0u);

    // Cut short: nothing of it.
    QFile f(path);
    ASSERT_TRUE(f.resize(f.size() - 3));
    EXPECT_FALSE(load(7, path));
    EXPECT_FALSE(known(7));
    EXPECT_EQ(find(7, u"C:\\Docs\\", u"f5.txt").writtenAt, 0u);
    EXPECT_FALSE(load(7, dir.filePath(QStringLiteral("missing.times"))));
    forget(7);
}

// An instant is one number for one moment, to the nanosecond.
TEST(ListedFiles, AnInstantTellsNanosecondsApart)
{
    EXPECT_NE(platform::writtenAt(1718452800, 1), platform::writtenAt(1718452800, 2));
    EXPECT_NE(platform::writtenAt(1718452800, 0), platform::writtenAt(1718452801, 0));
    EXPECT_NE(platform::writtenAt(-1, 0), platform::writtenAt(0, 0));
    EXPECT_EQ(platform::writtenAt(1, 500), 1000000500u);
}

namespace {

// HOME as the test found it, put back at the end.
class WithHome {
public:
    explicit WithHome(const char* value)
    {
        if (const char* h = std::getenv("HOME"))
            m_saved = QByteArray(h);
        if (value)
            ::setenv("HOME", value, 1);
        else
            ::unsetenv("HOME");
    }
    ~WithHome()
    {
        if (m_saved)
            ::setenv("HOME", m_saved->constData(), 1);
        else
            ::unsetenv("HOME");
    }

private:
    std::optional<QByteArray> m_saved;
};

} // namespace

// The home folder is HOME, else what the user database gives; never the
// root of the file system.
TEST(HomeFolder, FromHomeOrElseTheUserDatabaseNeverTheRoot)
{
    const struct passwd* me = ::getpwuid(::getuid());
    const QString database = me && me->pw_dir && QByteArray(me->pw_dir) != "/" ? QFile::decodeName(me->pw_dir)
                                                                                 : QString();
    {
        WithHome h("/home/someone/");
        EXPECT_EQ(platform::homeFolder(), QStringLiteral("/home/someone"));
    }
    for (const char* notAHome : {static_cast<const char*>(nullptr), "", "/", "relative/home"}) {
        SCOPED_TRACE(notAHome ? notAHome : "(unset)");
        WithHome h(notAHome);
        EXPECT_EQ(platform::homeFolder(), database);
        EXPECT_NE(platform::homeFolder(), QStringLiteral("/"));
    }
}
