// The disc tools' runtime folder: what the build lays out beside Cvviewer.exe
// and Cvrj.exe, that it fits the room every disc keeps for it, that a disc
// filled to its last listed byte still takes it, and that the viewer of a
// burnt disc reads the disc in a root file system holding only a base
// desktop's libraries.
#include "ViewerDiscFixture.h"

#include "engine/ListingRules.h"
#include "base/BackupKind.h"
#include "engine/DiscComposer.h"
#include "writer/FakeBurner.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <iostream>
#include <unistd.h>

namespace {

const QString kBuildBin = QStringLiteral(CORVANE_BUILD_PROGRAM_DIR) + QStringLiteral("/bin");
const QString kRuntime = kBuildBin + QLatin1Char('/') + kinds::kDiscRuntimeFolder;

QString run(const QString& program, const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
}

// "soname -> path" of every library a file needs, as the dynamic loader
// finds them here.
QMap<QString, QString> needs(const QString& file)
{
    QMap<QString, QString> out;
    static const QRegularExpression arrow(QStringLiteral(R"(^\s*(\S+)\s+=>\s+(/\S+))"));
    static const QRegularExpression plain(QStringLiteral(R"(^\s*(/\S+)\s+\()"));
    for (const QString& line : run(QStringLiteral("ldd"), {file}).split(QLatin1Char('\n'))) {
        const auto a = arrow.match(line);
        if (a.hasMatch()) {
            out.insert(a.captured(1), a.captured(2));
            continue;
        }
        const auto p = plain.match(line);
        if (p.hasMatch())
            out.insert(QFileInfo(p.captured(1)).fileName(), p.captured(1));
    }
    return out;
}

QString findLibrary(const QString& soname)
{
    for (const char* d : {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64", "/usr/lib64", "/lib", "/usr/lib"}) {
        const QString p = QLatin1String(d) + QLatin1Char('/') + soname;
        if (QFileInfo::exists(p))
            return p;
    }
    return QString();
}

// The base desktop: the libraries of the shared base list present here and
// everything they need, by soname with their paths here.
QMap<QString, QString> baseLibraries()
{
    QMap<QString, QString> base;
    QFile list(QStringLiteral(CORVANE_SOURCE_DIR) + QStringLiteral("/tools/discruntime/base-libraries.txt"));
    EXPECT_TRUE(list.open(QIODevice::ReadOnly));
    for (const QByteArray& raw : list.readAll().split('\n')) {
        const QString soname = QString::fromUtf8(raw).trimmed();
        if (soname.isEmpty() || soname.startsWith(QLatin1Char('#')))
            continue;
        const QString path = findLibrary(soname);
        if (path.isEmpty())
            continue;
        base.insert(soname, path);
        const QMap<QString, QString> deps = needs(path);
        for (auto it = deps.begin(); it != deps.end(); ++it)
            base.insert(it.key(), it.value());
    }
    return base;
}

QStringList runtimeFiles()
{
    QStringList out;
    QDirIterator it(kRuntime, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    out.sort();
    return out;
}

} // namespace

TEST(DiscRuntime, HoldsWhatTheDiscToolsNeedBeyondTheBaseAndFitsItsRoom)
{
    const QStringList files = runtimeFiles();
    ASSERT_FALSE(files.isEmpty()) << kRuntime.toStdString();
    const QMap<QString, QString> base = baseLibraries();
    ASSERT_TRUE(base.contains(QStringLiteral("libc.so.6")));

    qint64 footprint = 0;
    QStringList subfolders;
    for (const QString& f : files) {
        SCOPED_TRACE(f.toStdString());
        const QFileInfo fi(f);
        EXPECT_FALSE(fi.isSymLink());
        footprint += (fi.size() + 2047) / 2048 * 2048; // whole blocks on a disc
        if (fi.absolutePath() != kRuntime)
            subfolders << fi.absolutePath();
        // Each finds what it needs beside it.
        const QString dyn = run(QStringLiteral("readelf"), {QStringLiteral("-d"), f});
        const bool plugin = f.contains(QLatin1String("/plugins/"));
        EXPECT_TRUE(dyn.contains(plugin ? QStringLiteral("Library runpath: [$ORIGIN/../..]")
                                        : QStringLiteral("Library runpath: [$ORIGIN]")))
            << dyn.toStdString();
        // Nothing of the base desktop, no database, printing or burning library.
        EXPECT_FALSE(base.contains(fi.fileName()));
        EXPECT_FALSE(fi.fileName().contains(QRegularExpression(QStringLiteral("Qt6Sql|Qt6PrintSupport|isofs|burn"))));
    }
    subfolders.removeDuplicates();
    footprint += 2048 * (subfolders.size() + 1);
    // The room the grouping keeps on every disc for the folder holds it.
    EXPECT_LE(footprint, discplan::discRuntimeReserveOf(kBuildBin))
        << "the runtime folder takes " << footprint << " bytes on a disc, more than the grouping keeps for it";
    RecordProperty("runtime_bytes", QString::number(footprint).toStdString());

    // The programs on a disc (and the plugins) find every library they need
    // in the folder or in the base; the folder holds no library they do not need.
    QSet<QString> used;
    QStringList users = {kBuildBin + QStringLiteral("/Cvviewer.exe"), kBuildBin + QStringLiteral("/Cvrj.exe")};
    users += files.filter(QStringLiteral("/plugins/"));
    for (const QString& user : users) {
        SCOPED_TRACE(user.toStdString());
        const QString all = run(QStringLiteral("ldd"), {user});
        EXPECT_FALSE(all.contains(QLatin1String("not found"))) << all.toStdString();
        const QMap<QString, QString> deps = needs(user);
        for (auto it = deps.begin(); it != deps.end(); ++it) {
            if (it.value().startsWith(kRuntime + QLatin1Char('/')))
                used << it.key();
            else
                EXPECT_TRUE(base.contains(it.key())) << it.key().toStdString() << " from " << it.value().toStdString();
        }
    }
    for (const QString& f : files) {
        if (!f.contains(QLatin1String("/plugins/"))) {
            EXPECT_TRUE(used.contains(QFileInfo(f).fileName())) << f.toStdString() << " is carried but not needed";
        }
    }
}

class DiscRuntimeDiscTest : public ViewerDiscTest {
protected:
    void SetUp() override
    {
        ViewerDiscTest::SetUp();
        // This installation ships the runtime folder as the build laid it out.
        ASSERT_NO_FATAL_FAILURE(shipBuiltDiscRuntime());
        ctx().BackupMode = 2;
        ctx().BackupKindText = QStringLiteral("FullBackup Manual");
    }

    // A sparse file of the size under the home folder, and its list record.
    QStringList sparseRow(const QString& rel, qint64 size)
    {
        const QString path = makeFile(rel);
        QFile f(path);
        EXPECT_TRUE(f.resize(size));
        return {QFileInfo(rel).fileName(), QString::number(size),
                QStringLiteral("C:\\") + QFileInfo(rel).path().replace(QLatin1Char('/'), QLatin1Char('\\'))
                    + QLatin1Char('\\'),
                QFileInfo(rel).suffix(),
                // The day the file was last written, as the listing gives it.
                QFileInfo(path).lastModified().date().toString(QStringLiteral("dd/MM/yyyy"))};
    }
};

TEST_F(DiscRuntimeDiscTest, EveryKindOfDiscCarriesTheRuntimeBesideItsTool)
{
    const QStringList files = runtimeFiles();
    ASSERT_FALSE(files.isEmpty());
    // Each kind's work list for disc 1, empty: a disc of root files only.
    for (const char* list : {"Fullbackuplist1.csv", "Incbackuplist1.csv", "Ebackuplist1.csv", "LARGEFILEBACKUP.csv"})
        writeBytes(bin() + QLatin1Char('/') + QLatin1String(list), QByteArray());
    for (int mode : {2, 7, 12, 20}) {
        SCOPED_TRACE(mode);
        const kinds::FamilySpec* spec = kinds::familySpecOf(mode);
        ASSERT_NE(spec, nullptr);
        FakeBurner b;
        compose::DiscComposer c(b, mode, 1, ctx().DataFolder, platform::programBin(), platform::DriveMap::current());
        ASSERT_EQ(c.run(compose::ComposeHooks{}).outcome, compose::ComposeResult::Composed);
        EXPECT_TRUE(b.calls.contains(QStringLiteral("CreateDir(\\,") + kinds::kDiscRuntimeFolder + QLatin1Char(')')))
            << b.calls.join(QLatin1Char('\n')).toStdString();
        // Every file of the folder, subfolders too, in its place.
        for (const QString& f : files) {
            const QString rel = f.mid(kRuntime.size());
            const QString folder = QLatin1Char('\\') + kinds::kDiscRuntimeFolder
                                   + QFileInfo(rel).path().replace(QLatin1Char('/'), QLatin1Char('\\'));
            const QString want = QStringLiteral("InsertFile(%1,%2)")
                                     .arg(folder.endsWith(QLatin1Char('\\')) ? folder.chopped(1) : folder,
                                          QFileInfo(rel).fileName());
            EXPECT_TRUE(b.calls.contains(want)) << want.toStdString();
        }
        // Beside the disc's tool: the runtime comes right after it.
        QStringList roots;
        for (const QString& call : b.calls) {
            if (call.startsWith(QLatin1String("InsertFile(\\,")) || call.startsWith(QLatin1String("CreateDir(\\,")))
                roots << call.section(QLatin1Char(','), 1).chopped(1);
        }
        const qsizetype tool = roots.indexOf(spec->discTool);
        ASSERT_GE(tool, 0) << roots.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(roots.value(tool + 1), kinds::kDiscRuntimeFolder);
    }
}

TEST_F(DiscRuntimeDiscTest, ADiscFilledToItsLastListedByteStillTakesTheRuntime)
{
    // The grouping's capacity of a CD, filled to its last byte (a file must
    // be smaller than the room left, so the list holds capacity - 1 bytes).
    const qint64 capacity = discplan::capacityBytes(burner::capacityBlocks(burner::MediumKind::CdRw));
    const std::vector<qint64> sizes = {300000000, 300000000, capacity - 600000001};
    const discplan::DiscGroups groups = discplan::groupIntoDiscs(sizes, capacity);
    ASSERT_EQ(groups.discs.size(), 1u);
    ASSERT_EQ(groups.discs.front().size(), 3u);
    const QVector<QStringList> rows = {sparseRow(QStringLiteral("Films/a.avi"), sizes[0]),
                                       sparseRow(QStringLiteral("Films/b.avi"), sizes[1]),
                                       sparseRow(QStringLiteral("Films/c.avi"), sizes[2])};
    writeFullSet({{1, rows}});
    const QString image =
        burnOneDisc(QStringLiteral("CDWRITE"), QStringLiteral("StartBurnFromFilelisting"), QStringLiteral("01/02/2024"));
    ASSERT_FALSE(image.isEmpty());
    EXPECT_EQ(logTexts().filter(QStringLiteral("Burn Completed, verify data")).size(), 1)
        << logTexts().join(" | ").toStdString();
    const QStringList onDisc = discimage::paths(image);
    EXPECT_TRUE(onDisc.contains(QStringLiteral("/avi/Films/c.avi")));
    for (const QString& f : runtimeFiles()) {
        const QString rel = QLatin1Char('/') + kinds::kDiscRuntimeFolder + f.mid(kRuntime.size());
        EXPECT_TRUE(onDisc.contains(rel)) << rel.toStdString();
    }
}

TEST_F(DiscRuntimeDiscTest, TheViewerOfABurntDiscReadsItInABareSystem)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the disc's viewer in a root file system of its own (chroot)";

    const QVector<QStringList> rows = {listRow(QStringLiteral("Docs/report.doc"), "report"),
                                       listRow(QStringLiteral("Docs/notes.txt"), "notes"),
                                       listRow(QStringLiteral("Pictures/holiday.jpg"), "jpeg")};
    writeFullSet({{1, rows}});
    const QString image =
        burnOneDisc(QStringLiteral("CDWRITE"), QStringLiteral("StartBurnFromFilelisting"), QStringLiteral("14/05/2011"));
    ASSERT_FALSE(image.isEmpty());

    // A root file system of the base desktop's libraries as this machine
    // has them, fonts, and the disc read back into /media/disc.
    const QString root = tmpPath(QStringLiteral("rootfs"));
    const QMap<QString, QString> base = baseLibraries();
    for (const QString& path : base) {
        const QString target = root + path;
        QDir().mkpath(QFileInfo(target).path());
        ASSERT_TRUE(QFile::copy(QFileInfo(path).canonicalFilePath(), target)) << path.toStdString();
    }
    ASSERT_EQ(run(QStringLiteral("cp"), {QStringLiteral("-a"), QStringLiteral("/etc/fonts"), root + QStringLiteral("/etc/")}),
              QString());
    if (QFileInfo(QStringLiteral("/usr/share/fonts/truetype/dejavu")).isDir()) {
        QDir().mkpath(root + QStringLiteral("/usr/share/fonts/truetype"));
        run(QStringLiteral("cp"), {QStringLiteral("-a"), QStringLiteral("/usr/share/fonts/truetype/dejavu"),
                                   root + QStringLiteral("/usr/share/fonts/truetype/")});
    }
    QDir().mkpath(root + QStringLiteral("/tmp/run"));
    QFile::setPermissions(root + QStringLiteral("/tmp/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QString error;
    ASSERT_TRUE(discimage::extract(image, root + QStringLiteral("/media/disc"), &error)) << error.toStdString();
    // No Qt in it but the disc's (looked at before /proc is mounted).
    QDirIterator all_(root, QDir::Files, QDirIterator::Subdirectories);
    while (all_.hasNext()) {
        const QString f = all_.next();
        if (QFileInfo(f).fileName().startsWith(QLatin1String("libQt6"))) {
            EXPECT_TRUE(f.startsWith(root + QStringLiteral("/media/disc/"))) << f.toStdString();
        }
    }

    // A running system has /proc (the loader finds the program's own folder
    // through it).
    QDir().mkpath(root + QStringLiteral("/proc"));
    int mounted = -1;
    run(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("proc"), QStringLiteral("proc"),
                                  root + QStringLiteral("/proc")},
        &mounted);
    if (mounted != 0)
        GTEST_SKIP() << "cannot mount /proc in the root file system";
    struct Unmount {
        QString point;
        ~Unmount() { run(QStringLiteral("umount"), {QStringLiteral("-l"), point}); }
    } unmount{root + QStringLiteral("/proc")};

    QProcess viewer;
    QProcessEnvironment env;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), QStringLiteral("/tmp"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("/tmp/run"));
    env.insert(QStringLiteral("CORVANE_MEDIA"), QStringLiteral("/media/disc"));
    env.insert(QStringLiteral("CORVANE_VIEWER_REPORT"), QStringLiteral("/tmp/report.txt"));
    viewer.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    viewer.start(QStringLiteral("chroot"), {root, QStringLiteral("/media/disc/Cvviewer.exe")});
    ASSERT_TRUE(viewer.waitForFinished(60000));
    const qint64 ms = t.elapsed();
    const QString output = QString::fromLocal8Bit(viewer.readAllStandardOutput() + viewer.readAllStandardError());
    EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(viewer.exitCode(), 0) << output.toStdString();

    QFile report(root + QStringLiteral("/tmp/report.txt"));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly)) << output.toStdString();
    const QStringList lines = QString::fromUtf8(report.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_TRUE(lines.contains(QStringLiteral("caption=  FullBackup Manual  [1 of 1]  Dated 14/05/2011")))
        << lines.join(QLatin1Char('\n')).toStdString() << "\n" << output.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("status=Disk Logs have been Loaded")));
    EXPECT_TRUE(lines.contains(QStringLiteral("files=3")));
    EXPECT_TRUE(lines.contains(QStringLiteral("extensions=All Files|doc|jpg|txt")));
    EXPECT_TRUE(lines.contains(QStringLiteral("sessions=Last Session")));
    EXPECT_TRUE(lines.contains(QStringLiteral("messages=")));
    RecordProperty("start_to_loaded_list_ms", QString::number(ms).toStdString());
    std::cout << "[          ] the disc's viewer started and loaded its list in " << ms << " ms ("
              << lines.filter(QStringLiteral("elapsedMs=")).join(QString()).toStdString() << " after main)\n";
}
