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
#include <QtEndian>

#include <fcntl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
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
    // Written at the very start of 1970: an instant like any other.
    add(7, u"D:\\Docs\\", u"epoch.txt", {2, 12}, 0);
    end(7);
    EXPECT_EQ(find(7, u"C:\\Docs\\", u"a.txt").id, (platform::FileIdentity{1, 10}));
    EXPECT_EQ(find(7, u"C:\\Docs\\", u"a.txt").writtenAt, 5000u);
    EXPECT_EQ(find(7, u"D:\\Docs\\", u"a.txt").id, (platform::FileIdentity{2, 10}));
    EXPECT_EQ(find(7, u"D:\\Docs\\", u"a.txt").writtenAt, 7000u);
    EXPECT_TRUE(find(7, u"D:\\Docs\\", u"epoch.txt").found);
    EXPECT_EQ(find(7, u"D:\\Docs\\", u"epoch.txt").writtenAt, std::optional<quint64>(0));
    EXPECT_FALSE(find(7, u"C:\\Docs\\", u"c.txt").found);
    EXPECT_FALSE(find(7, u"C:\\Docs\\", u"c.txt").id.known());
    EXPECT_FALSE(find(7, u"C:\\Docs\\", u"c.txt").writtenAt);
    EXPECT_FALSE(find(8, u"C:\\Docs\\", u"a.txt").id.known());
    EXPECT_TRUE(known(7));
    EXPECT_FALSE(known(8));
    begin(7);
    end(7);
    EXPECT_FALSE(find(7, u"C:\\Docs\\", u"a.txt").id.known());
    forget(7);
    EXPECT_FALSE(known(7));
}

namespace {

// A times file of 3000 files and a drive folder, saved with that stamp.
void saveThreeThousand(const QString& path, quint64 stamp)
{
    using namespace platform::listedfiles;
    begin(7);
    for (int i = 0; i < 3000; ++i)
        add(7, u"C:\\Docs\\", QStringLiteral("f%1.txt").arg(i), {1, quint64(100 + i)},
            platform::writtenAt(1718452800 + i, quint32(i)));
    // The start of 1970 is kept as the instant it is.
    add(7, u"C:\\Docs\\", u"epoch.txt", {1, 99}, 0);
    addDriveFolder(7, u"C:", {true, {1, 2}, true});
    end(7);
    ASSERT_TRUE(save(7, path, stamp));
    forget(7);
}

QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void putContent(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

} // namespace

// What a listing saw of its files and drive folders outlives the start that
// listed it: a later start reads it back from the times file the listing
// kept, tied to its lists by their stamp.
TEST(ListedFiles, WhatTheListingSawIsKeptForALaterStart)
{
    using namespace platform::listedfiles;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Fulllist.times"));
    ASSERT_NO_FATAL_FAILURE(saveThreeThousand(path, 1718452800123ULL));
    EXPECT_FALSE(find(7, u"C:\\Docs\\", u"f5.txt").writtenAt);

    const Loaded l = load(7, path, 1718452800123ULL);
    ASSERT_EQ(l.outcome, Loaded::Read) << l.why.toStdString();
    EXPECT_TRUE(l.whole);
    for (int i : {0, 5, 2999}) {
        const Seen s = find(7, u"C:\\Docs\\", QStringLiteral("f%1.txt").arg(i));
        EXPECT_EQ(s.writtenAt, platform::writtenAt(1718452800 + i, quint32(i))) << i;
        EXPECT_EQ(s.id, (platform::FileIdentity{1, quint64(100 + i)})) << i;
    }
    EXPECT_EQ(find(7, u"C:\\Docs\\", u"epoch.txt").writtenAt, std::optional<quint64>(0));
    EXPECT_FALSE(find(7, u"C:\\Docs\\", u"f3000.txt").found);
    EXPECT_FALSE(find(7, u"D:\\Docs\\", u"f5.txt").found);
    const platform::DriveFolderSeen drive = findDriveFolder(7, u"c:");
    EXPECT_TRUE(drive.found);
    EXPECT_EQ(drive.id, (platform::FileIdentity{1, 2}));
    EXPECT_TRUE(drive.throughLink);
    EXPECT_FALSE(findDriveFolder(7, u"D:").found);
    // Without the stamp of its lists it is read as it is.
    EXPECT_EQ(load(7, path, std::nullopt).outcome, Loaded::Read);
    forget(7);
}

// A times file is checked as the lists are: whatever stands in its place
// that is not the whole, sound file made with the set's lists is named,
// and nothing of it is taken. Nothing waits on a pipe in its place.
TEST(ListedFiles, ATimesFileThatIsNotTheSetsOwnIsNamedAndTellsNothing)
{
    using namespace platform::listedfiles;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Fulllist.times"));
    const quint64 stamp = 1718452800123ULL;
    ASSERT_NO_FATAL_FAILURE(saveThreeThousand(path, stamp));
    const QByteArray sound = contentOf(path);
    const QByteArray p = QFile::encodeName(path);
    const struct {
        const char* label;
        std::function<void()> fault;
        Loaded::Outcome outcome;
        const char* why;
    } cases[] = {
        {"missing", [&] { QFile::remove(path); }, Loaded::Missing, ""},
        {"cut", [&] { putContent(path, sound.left(sound.size() / 2)); }, Loaded::Damaged,
         "its size does not match the files it names"},
        {"a record more", [&] { putContent(path, sound + sound.right(40)); }, Loaded::Damaged,
         "its size does not match the files it names"},
        {"garbled", [&] { QByteArray b = sound; b[b.size() / 2] = char(b[b.size() / 2] ^ 0x5a); putContent(path, b); },
         Loaded::Damaged, "its check sum does not match its content"},
        {"a file named twice",
         [&] {
             // The last record twice, in place of the one before it.
             QByteArray b = sound;
             b.replace(b.size() - 80, 40, b.right(40));
             putContent(path, b);
         },
         Loaded::Damaged, "its files are out of order or named twice"},
        {"a huge count", [&] { QByteArray b = sound; b.replace(8, 8, QByteArray("\0\0\0\0\0\0\0\x10", 8)); putContent(path, b); },
         Loaded::Damaged, "its size does not match the files it names"},
        {"no times file at all", [&] { putContent(path, QByteArray(4096, 'x')); }, Loaded::Damaged,
         "it does not begin as one"},
        {"empty", [&] { putContent(path, QByteArray()); }, Loaded::Damaged, "it is too short to be one"},
        {"another listing's", [&] { ASSERT_NO_FATAL_FAILURE(saveThreeThousand(path, stamp + 1)); }, Loaded::OtherListing,
         "it was made with other lists"},
        {"a folder", [&] { QFile::remove(path); ASSERT_EQ(::mkdir(p.constData(), 0700), 0); }, Loaded::NotPlain,
         "a folder"},
        {"a link to a device", [&] { QFile::remove(path); ASSERT_EQ(::symlink("/dev/zero", p.constData()), 0); },
         Loaded::Link, "a symbolic link"},
        {"a named pipe", [&] { QFile::remove(path); ASSERT_EQ(::mkfifo(p.constData(), 0600), 0); }, Loaded::NotPlain,
         "a named pipe (FIFO)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QDir(path).removeRecursively();
        QFile::remove(path);
        putContent(path, sound);
        c.fault();
        const Loaded l = load(7, path, stamp);
        EXPECT_EQ(l.outcome, c.outcome);
        EXPECT_EQ(l.why, QString::fromLatin1(c.why));
        EXPECT_FALSE(l.whole);
        EXPECT_FALSE(known(7));
        EXPECT_FALSE(find(7, u"C:\\Docs\\", u"f5.txt").found);
        EXPECT_FALSE(findDriveFolder(7, u"C:").found);
    }
    QFile::remove(path);
    QDir(path).removeRecursively();
}

// A times file an earlier version kept (the instants alone, without the
// files' identity) is read as it is: a set it began is judged by them.
TEST(ListedFiles, AnEarlierVersionsTimesFileIsReadAsItIs)
{
    using namespace platform::listedfiles;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Fulllist.times"));
    std::vector<std::pair<quint64, quint64>> records;
    for (int i = 0; i < 10; ++i)
        records.push_back({keyOf(u"C:\\Docs\\", QStringLiteral("f%1.txt").arg(i)), platform::writtenAt(1718452800 + i, 7)});
    std::sort(records.begin(), records.end());
    QByteArray bytes("CVLTIME1", 8);
    char n[8];
    qToLittleEndian(quint64(records.size()), n);
    bytes.append(n, 8);
    for (const auto& [key, instant] : records) {
        qToLittleEndian(key, n);
        bytes.append(n, 8);
        qToLittleEndian(instant, n);
        bytes.append(n, 8);
    }
    putContent(path, bytes);
    const Loaded l = load(7, path, 1718452800123ULL);
    ASSERT_EQ(l.outcome, Loaded::Read);
    EXPECT_FALSE(l.whole);
    const Seen s = find(7, u"C:\\Docs\\", u"f3.txt");
    EXPECT_TRUE(s.found);
    EXPECT_EQ(s.writtenAt, platform::writtenAt(1718452803, 7));
    EXPECT_FALSE(s.id.known());
    forget(7);
}

// A drive's folder is opened without following a link, unless the drive
// map led its listing through one; and only as the folder the listing saw.
TEST(ListedFiles, ADrivesFolderIsOpenedOnlyAsItsListingSawIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString drive = dir.filePath(QStringLiteral("home"));
    const QString other = dir.filePath(QStringLiteral("copy"));
    const QString link = dir.filePath(QStringLiteral("via"));
    ASSERT_TRUE(QDir().mkpath(drive));
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_EQ(::symlink(QFile::encodeName(drive).constData(), QFile::encodeName(link).constData()), 0);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(drive).constData(), &st), 0);
    const platform::FileIdentity id = platform::FileIdentity::of(st);
    const struct {
        const char* label;
        QString path;
        platform::DriveFolderSeen seen;
        ListedOpen::Outcome outcome;
    } cases[] = {
        {"the folder the listing saw", drive, {true, id, false}, ListedOpen::Opened},
        {"the folder, nothing known of it", drive, {}, ListedOpen::Opened},
        {"the folder with a slash", drive + QLatin1Char('/'), {true, id, false}, ListedOpen::Opened},
        {"a link the listing went through", link, {true, id, true}, ListedOpen::Opened},
        {"a link where the listing found the folder", link, {true, id, false}, ListedOpen::Link},
        {"a link with a slash", link + QLatin1Char('/'), {true, id, false}, ListedOpen::Link},
        {"a link, nothing known of it", link, {}, ListedOpen::Link},
        {"another folder", other, {true, id, false}, ListedOpen::Replaced},
        {"a missing folder", dir.filePath(QStringLiteral("gone")), {true, id, false}, ListedOpen::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ListedOpen why;
        const int fd = platform::openDriveFolder(QFile::encodeName(c.path), c.seen, &why);
        EXPECT_EQ(why.outcome, c.outcome);
        EXPECT_EQ(fd >= 0, c.outcome == ListedOpen::Opened);
        if (fd >= 0)
            ::close(fd);
    }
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
