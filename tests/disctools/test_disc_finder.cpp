// Where the disc tools find discs and "the drive" of a path: mounted iso9660
// and udf file systems, the folders of CORVANE_MEDIA, and a disc tree copied
// to a hard disc.
#include "support/QtPrint.h"
#include "disctools/DiscFinder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace disctools::discs;

namespace {

void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

struct MediaVariable {
    explicit MediaVariable(const QString& value) { qputenv("CORVANE_MEDIA", value.toUtf8()); }
    ~MediaVariable() { qunsetenv("CORVANE_MEDIA"); }
};

int run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

TEST(DiscFinder, TheMediaFoldersStandForDiscs)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a"));
    const QString b = dir.filePath(QStringLiteral("b/inner"));
    QDir().mkpath(a);
    QDir().mkpath(b);
    MediaVariable media(a + QStringLiteral("/:") + dir.filePath(QStringLiteral("missing")) + QStringLiteral("::") + b);
    const QStringList roots = discRoots();
    EXPECT_TRUE(roots.contains(a));
    EXPECT_TRUE(roots.contains(b));
    EXPECT_FALSE(roots.contains(dir.filePath(QStringLiteral("missing"))));
    EXPECT_LT(roots.indexOf(a), roots.indexOf(b));
    // The drive of anything on a disc is the disc's root.
    EXPECT_EQ(driveOf(a + QStringLiteral("/Session2/Session1/")), a);
    EXPECT_EQ(driveOf(a), a);
    EXPECT_EQ(driveOf(b + QStringLiteral("/doc/Users/x.doc")), b);
    // A folder beside a disc is not on it.
    EXPECT_NE(driveOf(dir.filePath(QStringLiteral("b"))), b);
}

TEST(DiscFinder, ADiscNamedThroughALinkHoldsWhatLiesInTheFolderItNames)
{
    // The running program's path is the real one; the disc may be named
    // through a link, or the other way round.
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("real"));
    const QString link = dir.filePath(QStringLiteral("link"));
    QDir().mkpath(real + QStringLiteral("/doc/Users"));
    QDir().mkpath(dir.filePath(QStringLiteral("beside")));
    ASSERT_TRUE(QFile::link(real, link));
    const struct {
        QString media; // CORVANE_MEDIA
        QString on;    // the same disc named the other way
    } cases[] = {{link, real}, {real, link}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.media.toStdString());
        MediaVariable media(c.media);
        for (const QString& path : {c.on, c.on + QStringLiteral("/doc/Users"), c.on + QStringLiteral("/doc/Users/x.doc")}) {
            EXPECT_EQ(driveOf(path), c.media) << path.toStdString();
            EXPECT_EQ(discRootOf(path), c.media) << path.toStdString();
        }
        EXPECT_EQ(discRootOf(dir.filePath(QStringLiteral("beside"))), QString());
        EXPECT_NE(driveOf(dir.filePath(QStringLiteral("beside"))), c.media);
    }
}

TEST(DiscFinder, ADiscTreeOnAHardDiscIsItsOwnDrive)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("copy of disc"));
    touch(root + QStringLiteral("/DISK.NFO"));
    touch(root + QStringLiteral("/Session2/DISK.NFO"));
    touch(root + QStringLiteral("/Session2/Session1/disk.nfo"));
    QDir().mkpath(root + QStringLiteral("/doc/Users"));
    MediaVariable none{QString()};
    // Run from any session of the tree, the drive is its top.
    EXPECT_EQ(driveOf(root), root);
    EXPECT_EQ(driveOf(root + QStringLiteral("/Session2")), root);
    EXPECT_EQ(driveOf(root + QStringLiteral("/Session2/Session1/")), root);
    // A "session" folder above which no disc information lies is the top.
    const QString lone = dir.filePath(QStringLiteral("Session7"));
    touch(lone + QStringLiteral("/DISK.NFO"));
    EXPECT_EQ(driveOf(lone), lone);
    // A user's folder of the tree is no session of it, whatever its name:
    // the program's folder is the top of its own tree.
    for (const char* user : {"session", "mysession", "session1", "Session2/OldSession"}) {
        const QString folder = root + QLatin1Char('/') + QLatin1String(user);
        touch(folder + QStringLiteral("/DISK.NFO"));
        EXPECT_EQ(driveOf(folder), folder) << user;
    }
}

TEST(DiscFinder, MountedOpticalFileSystemsAreDiscs)
{
    const QString mountInfo = QStringLiteral(
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "35 22 0:30 / /proc rw,nosuid - proc proc rw\n"
        "61 22 11:0 / /media/ann/BACKUP\\0401_3 ro,nosuid,nodev shared:40 - iso9660 /dev/sr0 ro,uid=1000\n"
        "62 22 7:3 / /mnt/dvd ro,relatime - udf /dev/loop3 ro\n"
        "63 22 7:4 / /mnt/fat rw,relatime - vfat /dev/sdb1 rw\n"
        "broken line\n");
    EXPECT_EQ(discMountPoints(mountInfo),
              (QStringList{QStringLiteral("/media/ann/BACKUP 1_3"), QStringLiteral("/mnt/dvd")}));
}

TEST(DiscFinder, AMountedDiscImageIsFound)
{
    EXPECT_EQ(mountPointOf(QStringLiteral("/")), QStringLiteral("/"));
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a disc image";
    QTemporaryDir dir;
    touch(dir.filePath(QStringLiteral("tree/DISK.NFO")));
    const QString image = dir.filePath(QStringLiteral("disc.iso"));
    ASSERT_EQ(run(QStringLiteral("xorriso"), {QStringLiteral("-outdev"), QStringLiteral("stdio:") + image,
                                              QStringLiteral("-map"), dir.filePath(QStringLiteral("tree")),
                                              QStringLiteral("/")}),
              0);
    const QString point = dir.filePath(QStringLiteral("mnt point"));
    QDir().mkpath(point);
    if (run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop,ro"), image, point}) != 0)
        GTEST_SKIP() << "cannot mount a disc image here (no loop device)";
    struct Unmount {
        QString point;
        ~Unmount() { run(QStringLiteral("umount"), {point}); }
    } unmount{point};
    MediaVariable none{QString()};
    EXPECT_TRUE(discRoots().contains(point)) << discRoots().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(mountPointOf(point + QStringLiteral("/DISK.NFO")), point);
    EXPECT_EQ(driveOf(point + QStringLiteral("/DISK.NFO")), point);
}
