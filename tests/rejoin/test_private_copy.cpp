// Cvrj lets its disc go: started from a disc it goes on as a private copy of
// itself and its runtime folder, reads the disc it was started from, and
// removes the copy when it ends. The built program is run as a user runs it,
// from a disc folder it cannot write to.
#include "RejoinFixture.h"

#include <QDirIterator>
#include <QProcess>
#include <QScopeGuard>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kBuildBin = QStringLiteral(CORVANE_BUILD_PROGRAM_DIR "/bin");

// Every file of a tree with its size, to see that nothing changed.
QStringList tree(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        out << it.filePath().mid(root.size()) + QLatin1Char(' ') + QString::number(it.fileInfo().size());
    }
    out.sort();
    return out;
}

QMap<QString, QString> readReport(const QString& path)
{
    QMap<QString, QString> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        out.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    return out;
}

} // namespace

class PrivateCopyTest : public RejoinTest {
protected:
    // Runs a Cvrj.exe with the start report, as the user `nobody` when the
    // test runs as root (root writes where it likes: a read-only folder
    // would not stop it). Returns the report. `tmpLink`: the temporary
    // folder is named through a link to a folder above it.
    QMap<QString, QString> run(const QString& program, const QString& media, bool tmpLink = false,
                               const QMap<QString, QString>& extra = {})
    {
        const QString scratch = tmpPath(QStringLiteral("scratch"));
        QDir().mkpath(scratch + QStringLiteral("/tmp"));
        QDir().mkpath(scratch + QStringLiteral("/runtime"));
        QFile::setPermissions(scratch + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("CORVANE_MEDIA"), media);
        env.insert(QStringLiteral("CORVANE_REJOIN_REPORT"), scratch + QStringLiteral("/report.txt"));
        env.insert(QStringLiteral("TMPDIR"), scratch + QStringLiteral("/tmp"));
        if (tmpLink) {
            QFile::link(scratch, scratch + QStringLiteral("/link"));
            env.insert(QStringLiteral("TMPDIR"), scratch + QStringLiteral("/link/tmp"));
        }
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("HOME"), scratch);
        env.remove(QStringLiteral("CORVANE_PROGRAM_FOLDER"));
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            env.insert(it.key(), it.value());
        QProcess p;
        p.setProcessEnvironment(env);
        if (::geteuid() == 0) {
            // The folders the program needs are nobody's; the test's folders
            // up to them may be passed through, never a folder above the
            // temporary folder: where that user cannot reach it, the test
            // fails saying so.
            const QString cannot = unprivileged::whyNot(QDir::tempPath(), false);
            if (!cannot.isEmpty()) {
                ADD_FAILURE() << cannot.toStdString();
                return {};
            }
            WithoutRootFileRights::openUp(scratch);
            QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("nobody"), scratch});
            p.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                                QStringLiteral("--clear-groups"), program});
        } else {
            p.start(program, {});
        }
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return readReport(scratch + QStringLiteral("/report.txt"));
    }
    QString scratchTmp() { return tmpPath(QStringLiteral("scratch/tmp")); }

    // Disc 1 of a split file with this build's Cvrj.exe and its runtime
    // folder, as a disc is: nothing on it may be written, everybody reads it.
    QString readOnlyDisc()
    {
        const SplitSet set = splitFile(QStringLiteral("a"), QStringLiteral("film.avi"), 3000000, 2048000, 1);
        const QString disc = layDisc(set, 1, QStringLiteral("disc1"), false);
        EXPECT_TRUE(QFile::copy(kBuildBin + QStringLiteral("/Cvrj.exe"), disc + QStringLiteral("/Cvrj.exe")));
        EXPECT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), kBuildBin + QStringLiteral("/Cvlibs"), disc}),
                  0);
        EXPECT_EQ(QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a-w,a+rX"), disc}), 0);
        WithoutRootFileRights::openUp(QFileInfo(disc).path());
        return disc;
    }
};

TEST_F(PrivateCopyTest, StartedFromAReadOnlyDiscItRunsFromAPrivateCopyAndRemovesIt)
{
    ASSERT_TRUE(QFileInfo(kBuildBin + QStringLiteral("/Cvrj.exe")).isExecutable());
    const QString disc = readOnlyDisc();
    const QStringList before = tree(disc);

    const QMap<QString, QString> report = run(disc + QStringLiteral("/Cvrj.exe"), disc);
    // It ran as a copy in its own folder of the temporary folder, read the
    // disc it was started from and asked for the password.
    const QString program = report.value(QStringLiteral("program"));
    EXPECT_TRUE(program.startsWith(scratchTmp() + QStringLiteral("/cvrj-"))) << program.toStdString();
    EXPECT_TRUE(program.endsWith(QStringLiteral("/Cvrj.exe"))) << program.toStdString();
    EXPECT_EQ(report.value(QStringLiteral("disc")), disc);
    EXPECT_EQ(report.value(QStringLiteral("passwordPrompt")), QStringLiteral("1"));
    EXPECT_EQ(report.value(QStringLiteral("messages")), QString());
    // The copy is gone; the disc is as it was.
    EXPECT_EQ(QDir(scratchTmp()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(tree(disc), before);
    QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+w"), disc});
}

TEST_F(PrivateCopyTest, ADiscOrATemporaryFolderReachedThroughALinkChangesNothing)
{
    const QString disc = readOnlyDisc();
    // A link to the disc folder, as CORVANE_MEDIA or a desktop's own link
    // to a mount point may name it.
    const QString link = tmpPath(QStringLiteral("media/disc-link"));
    ASSERT_TRUE(QFile::link(disc, link));
    const QStringList before = tree(disc);
    struct Case {
        const char* what;
        QString program; // as started
        QString media;   // CORVANE_MEDIA
        bool tmpLink;    // TMPDIR names the temporary folder through a link
        QString disc;    // the disc it reads, as the disc list names it
    };
    const Case cases[] = {
        {"the disc named through a link, started through it", link + QStringLiteral("/Cvrj.exe"), link, false, link},
        {"the disc named through a link, started from the disc", disc + QStringLiteral("/Cvrj.exe"), link, false, link},
        {"the temporary folder named through a link", disc + QStringLiteral("/Cvrj.exe"), disc, true, disc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QMap<QString, QString> report = run(c.program, c.media, c.tmpLink);
        const QString program = report.value(QStringLiteral("program"));
        EXPECT_TRUE(program.startsWith(scratchTmp() + QStringLiteral("/cvrj-"))) << program.toStdString();
        EXPECT_EQ(report.value(QStringLiteral("disc")), c.disc);
        EXPECT_EQ(report.value(QStringLiteral("passwordPrompt")), QStringLiteral("1"));
        EXPECT_EQ(report.value(QStringLiteral("messages")), QString());
        EXPECT_EQ(QDir(scratchTmp()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        EXPECT_EQ(tree(disc), before);
        QDir(tmpPath(QStringLiteral("scratch"))).removeRecursively();
    }
    QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+w"), disc});
}

TEST_F(PrivateCopyTest, StartedFromAFolderThatIsNoDiscItRunsWhereItIs)
{
    const SplitSet set = splitFile(QStringLiteral("a"), QStringLiteral("film.avi"), 3000000, 2048000, 1);
    const QString folder = layDisc(set, 1, QStringLiteral("copied"), false);
    ASSERT_TRUE(QFile::copy(kBuildBin + QStringLiteral("/Cvrj.exe"), folder + QStringLiteral("/Cvrj.exe")));
    WithoutRootFileRights::openUp(folder);
    for (const QString& f : QDir(folder).entryList(QDir::Files))
        QFile::setPermissions(folder + QLatin1Char('/') + f, QFile::permissions(folder + QLatin1Char('/') + f) | QFileDevice::ReadOther);
    const QMap<QString, QString> report = run(folder + QStringLiteral("/Cvrj.exe"), QString());
    EXPECT_EQ(report.value(QStringLiteral("program")), folder + QStringLiteral("/Cvrj.exe"));
    EXPECT_EQ(report.value(QStringLiteral("disc")), folder);
    EXPECT_EQ(report.value(QStringLiteral("passwordPrompt")), QStringLiteral("1"));
    EXPECT_EQ(QDir(scratchTmp()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// The temporary folder is shared by all users without the sticky bit (the
// user's copy there could be renamed and replaced by another user's files
// under the path its libraries are loaded by), and the user has no runtime
// or cache folder of his own: Cvrj makes no copy, runs from the disc, and
// says so, with how to let the disc go.
TEST_F(PrivateCopyTest, WithNoPlaceOfTheUsersOwnItRunsFromTheDiscAndSaysSo)
{
    const QString disc = readOnlyDisc();
    // Folders all may write in, without the sticky bit (run() gives them to
    // the user it runs Cvrj as; their mode stays).
    const QString shared = tmpPath(QStringLiteral("scratch/shared"));
    const QString runtime = tmpPath(QStringLiteral("scratch/shared-runtime"));
    const QString cache = tmpPath(QStringLiteral("scratch/shared-cache"));
    for (const QString& f : {shared, runtime, cache}) {
        QDir().mkpath(f);
        ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 0777), 0);
    }
    const QMap<QString, QString> report = run(disc + QStringLiteral("/Cvrj.exe"), disc, false,
                                              {{QStringLiteral("TMPDIR"), shared},
                                               {QStringLiteral("XDG_RUNTIME_DIR"), runtime},
                                               {QStringLiteral("XDG_CACHE_HOME"), cache}});
    EXPECT_EQ(report.value(QStringLiteral("program")), disc + QStringLiteral("/Cvrj.exe"));
    EXPECT_EQ(report.value(QStringLiteral("disc")), disc);
    EXPECT_EQ(report.value(QStringLiteral("passwordPrompt")), QStringLiteral("1"));
    EXPECT_EQ(report.value(QStringLiteral("messages")),
              QStringLiteral("Cvrj runs from the Disk, which stays in use until Cvrj ends: no copy of it can be made, "
                             "the temporary folder %1 is open to other users (%1 may be written by other users and is "
                             "not sticky) and no other folder of your own was found. To change Disks while the file "
                             "is joined, start Cvrj again with TMPDIR naming a folder of your own.")
                  .arg(shared));
    // No copy in any of them.
    for (const QString& f : {shared, runtime, cache})
        EXPECT_EQ(QDir(f).entryList({QStringLiteral("cvrj-*")}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList())
            << f.toStdString();
    QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+w"), disc});
}

// The temporary folder is on a file system mounted noexec: a copy there
// could never run. Cvrj passes it over and runs its copy from the next
// place of the user's own, his runtime folder, leaving nothing in the
// temporary folder.
TEST_F(PrivateCopyTest, WithItsTemporaryFolderOnAFileSystemThatRunsNoProgramsItRunsFromTheNextPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a file system takes root";
    const QString disc = readOnlyDisc();
    const QString temp = scratchTmp();
    ASSERT_TRUE(QDir().mkpath(temp));
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                    QStringLiteral("noexec,size=256m,mode=0755"), QStringLiteral("tmpfs"),
                                                    temp})
        != 0)
        GTEST_SKIP() << "no file system can be mounted here";
    const auto unmount = qScopeGuard([&] {
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), temp});
    });
    const QMap<QString, QString> report = run(disc + QStringLiteral("/Cvrj.exe"), disc);
    const QString program = report.value(QStringLiteral("program"));
    EXPECT_TRUE(program.startsWith(tmpPath(QStringLiteral("scratch/runtime/cvrj-")))) << program.toStdString();
    EXPECT_TRUE(program.endsWith(QStringLiteral("/Cvrj.exe"))) << program.toStdString();
    EXPECT_EQ(report.value(QStringLiteral("disc")), disc);
    EXPECT_EQ(report.value(QStringLiteral("passwordPrompt")), QStringLiteral("1"));
    EXPECT_EQ(report.value(QStringLiteral("messages")), QString());
    EXPECT_EQ(QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(QDir(tmpPath(QStringLiteral("scratch/runtime"))).entryList({QStringLiteral("cvrj-*")}, QDir::AllEntries),
              QStringList());
    QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+w"), disc});
}

// Root starts Cvrj from a disc with a user's HOME, TMPDIR and runtime folder
// (as `sudo -E` keeps them). Each is the user's, none root's own: Cvrj
// makes nothing in any of them (no copy of itself, no cache folder in his
// home, no folder for the instance sockets nor the toolkit's runtime folder
// in his temporary or runtime folder). It runs from a copy of itself in a
// place of root's own, which goes with it.
TEST_F(PrivateCopyTest, RootWithAUsersFoldersLeavesNothingInThem)
{
    const struct passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody)
        GTEST_SKIP() << "two users are needed: the test runs as root to be both";
    const QString disc = readOnlyDisc();
    const QString home = tmpPath(QStringLiteral("users-home"));
    const QString temp = home + QStringLiteral("/tmp");
    const QString runtime = tmpPath(QStringLiteral("users-runtime"));
    for (const QString& f : {home, temp, runtime})
        ASSERT_TRUE(QDir().mkpath(f));
    for (const QString& f : {temp, runtime})
        ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 0700), 0);
    for (const QString& f : {home, temp, runtime})
        ASSERT_EQ(::chown(QFile::encodeName(f).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    const QString reportFile = tmpPath(QStringLiteral("report.txt"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("CORVANE_MEDIA"), disc);
    env.insert(QStringLiteral("CORVANE_REJOIN_REPORT"), reportFile);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("TMPDIR"), temp);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.remove(QStringLiteral("XDG_CACHE_HOME"));
    env.remove(QStringLiteral("CORVANE_PROGRAM_FOLDER"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(disc + QStringLiteral("/Cvrj.exe"), QStringList());
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QMap<QString, QString> report = readReport(reportFile);
    const QString program = report.value(QStringLiteral("program"));
    EXPECT_TRUE(QFileInfo(program).fileName() == QLatin1String("Cvrj.exe")
                && QFileInfo(QFileInfo(program).path()).fileName().startsWith(QStringLiteral("cvrj-")))
        << program.toStdString();
    for (const QString& f : {home, runtime})
        EXPECT_FALSE(program.startsWith(f + QLatin1Char('/'))) << program.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(program).path())) << program.toStdString();
    EXPECT_EQ(report.value(QStringLiteral("messages")), QString());
    // His folders hold what they held.
    const auto entries = [](const QString& f) {
        return QDir(f).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    EXPECT_EQ(entries(home), QStringList{QStringLiteral("tmp")});
    EXPECT_EQ(entries(temp), QStringList());
    EXPECT_EQ(entries(runtime), QStringList());
    QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+w"), disc});
}
