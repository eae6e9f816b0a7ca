// Scheduled full backups ("/full": the built corvane in a process of its
// own) that read only what the user has and judge a file by what happened to
// it: a folder swapped for a link to a folder the user never had while the
// scan is inside its neighbour, a folder of the burnt tree swapped for such
// a link between the write and the verification, and a set whose second
// start runs under another time zone.
#include "ProgramProcess.h"

#include "base/ListFile.h"
#include "burner/VirtualDrives.h"
#include "shell/ACCDATA.h"
#include "support/DiscImage.h"
#include "support/PlannedDisc.h"
#include "support/SwappedFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kDrive = QStringLiteral("Swaps And Zones CD");

class SwapsAndZones : public ProgramProcessTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ProgramProcessTest::SetUp());
        ACCDATA::ClearLogs();
        ACCDATA::EnsureDatabases();
        ACCDATA::CloseAll();
        configureVirtualWriter(kDrive, burner::MediumKind::CdRw);
        ACCDATA::CloseAll();
    }

    QString tray() const { return tmpPath(QStringLiteral("drive")) + QStringLiteral("/tray.iso"); }

    // A blank in the tray (of that many blocks; 0: the kind's capacity).
    void blank(qint64 blocks = 0)
    {
        ASSERT_TRUE(blocks > 0 ? burner::VirtualDrives::insertSmallBlank(kDrive, burner::MediumKind::CdRw, blocks)
                               : burner::VirtualDrives::insertBlank(kDrive));
    }

    // "corvane /full" held where the environment says: started, and the
    // test goes on once the run is held (false: the run ended before).
    bool startHeld(QProcess& p, const QProcessEnvironment& env, const QString& mark)
    {
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(program(), {QStringLiteral("/full")});
        if (!p.waitForStarted(10000))
            return false;
        return waitUntil([&] { return QFileInfo::exists(mark) || p.state() == QProcess::NotRunning; }, 180000)
               && QFileInfo::exists(mark);
    }

    // "corvane /full" run to its end under the time zone TZ; its exit status.
    int runUnder(const QString& tz)
    {
        QProcessEnvironment env = programEnvironment();
        env.insert(QStringLiteral("TZ"), tz);
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(program(), {QStringLiteral("/full")});
        return runToEnd(p, 180000);
    }

    // The disc in the tray read back into a folder of its own.
    QString readBack(const QString& image)
    {
        const QString dir = tmpPath(QStringLiteral("read-%1").arg(++m_reads));
        QString why;
        EXPECT_TRUE(discimage::extract(image, dir, &why)) << why.toStdString();
        return dir;
    }

    // The burn's row in the event log and the lines of its own log.
    QString burnRow(QVector<QStringList>* burnLog)
    {
        QString text;
        QString log;
        for (const QStringList& r : logRows()) {
            if (r.value(6).startsWith(QLatin1String("Burn Completed"))) {
                text = r.value(6);
                log = r.value(7);
            }
        }
        ACCDATA::CloseAll();
        if (!log.isEmpty())
            *burnLog = listfile::readAllLines(binDir() + QStringLiteral("/logs/") + log + QStringLiteral(".csv"));
        return text;
    }

    // A folder only its owner may enter, outside the drive's folder, holding
    // a file of that name and content: what a user never had (as root, the
    // stand-in for a folder only root may read).
    QString foreignFolder(const QString& name, const QString& file, const QByteArray& content)
    {
        const QString folder = tmpPath(name);
        EXPECT_TRUE(QDir().mkpath(folder));
        QFile f(folder + QLatin1Char('/') + file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        return folder;
    }

private:
    int m_reads = 0;
};

// The subfolders of a folder in the order the system gives them (the order
// a scan meets them in).
QStringList foldersInReadingOrder(const QString& folder)
{
    QStringList out;
    DIR* d = ::opendir(QFile::encodeName(folder).constData());
    if (!d)
        return out;
    while (const struct dirent* e = ::readdir(d)) {
        const QString n = QFile::decodeName(e->d_name);
        if (n != QLatin1String(".") && n != QLatin1String("..") && QFileInfo(folder + QLatin1Char('/') + n).isDir())
            out << n;
    }
    ::closedir(d);
    return out;
}

void setTimes(const QString& path, qint64 accessed, qint64 written)
{
    const struct timespec t[2] = {{time_t(accessed), 0}, {time_t(written), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), t, 0), 0) << path.toStdString();
}

} // namespace

// While the scan is inside one folder of C:\Docs (its parent's entries
// read), each other folder there is replaced by a link to a folder the user
// never had. The scan enters none of them: their place is named on the
// disc's error list as a folder it could not read, and nothing of the
// foreign folder is listed or burnt.
TEST_F(SwapsAndZones, TheScanEntersNoFolderSwappedForALinkWhileItWalks)
{
    for (int i = 0; i < 20; ++i)
        makeFile(QStringLiteral("Docs/sub%1/note%1.txt").arg(i, 2, 10, QLatin1Char('0')),
                 QByteArray(1000 + i, char('a' + i % 20)));
    const QString foreign =
        foreignFolder(QStringLiteral("foreign"), QStringLiteral("secret.txt"), QByteArray(2000, 'S'));
    ASSERT_NO_FATAL_FAILURE(blank());
    const QString docs = homeDir() + QStringLiteral("/Docs");
    const QStringList order = foldersInReadingOrder(docs);
    ASSERT_EQ(order.size(), 20);
    // The scan is held inside the first folder it enters.
    const QString mark = tmpPath(QStringLiteral("held"));
    QProcess p;
    ASSERT_TRUE(startHeld(p,
                          withFaults(programEnvironment(), {{"CVTEST_HOLD_FOLDER", docs + QLatin1Char('/') + order.first()},
                                                            {"CVTEST_HOLD_MARK", mark}}),
                          mark))
        << "the scan never entered " << order.first().toStdString();
    for (const QString& sub : order.mid(1)) {
        const QByteArray path = QFile::encodeName(docs + QLatin1Char('/') + sub);
        ASSERT_EQ(::rename(path.constData(), (path + "-gone").constData()), 0);
        ASSERT_EQ(::symlink(QFile::encodeName(foreign).constData(), path.constData()), 0);
    }
    ASSERT_TRUE(QFile::remove(mark));
    EXPECT_EQ(exitCodeAtEnd(p, 180000), 0);

    const QString disc = readBack(tray());
    const QStringList onDisc = discimage::paths(tray());
    EXPECT_TRUE(onDisc.contains(QStringLiteral("/txt/Docs/%1/note%2.txt").arg(order.first(), order.first().mid(3))))
        << onDisc.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(onDisc.filter(QStringLiteral("secret")).isEmpty()) << onDisc.join(QLatin1Char(' ')).toStdString();
    bool ok = false;
    QString setList;
    for (const QString& path : onDisc) {
        if (path.compare(QLatin1String("/FullList.csv"), Qt::CaseInsensitive) == 0)
            setList = path;
    }
    ASSERT_FALSE(setList.isEmpty()) << onDisc.join(QLatin1Char(' ')).toStdString();
    const QVector<QStringList> listed = listfile::readAllLines(disc + setList, &ok);
    EXPECT_TRUE(ok);
    QStringList names;
    for (const QStringList& r : listed)
        names << r.value(0);
    EXPECT_EQ(names, QStringList{QStringLiteral("note%1.txt").arg(order.first().mid(3))});
    QVector<QStringList> wanted;
    for (const QString& sub : order.mid(1))
        wanted.push_back({QStringLiteral("Could Not Copy, FOLDER NOT READABLE - it is now a symbolic link"), QString(),
                          QStringLiteral("C:\\Docs\\") + sub + QLatin1Char('\\')});
    QVector<QStringList> errors = listfile::readAllLines(disc + QStringLiteral("/errorlist1.csv"), &ok);
    EXPECT_TRUE(ok);
    const auto byFolder = [](const QStringList& a, const QStringList& b) { return a.value(2) < b.value(2); };
    std::sort(errors.begin(), errors.end(), byFolder);
    std::sort(wanted.begin(), wanted.end(), byFolder);
    EXPECT_EQ(errors, wanted);
}

// Between the write of the disc and its verification, the folder of a burnt
// file is replaced by a link to a folder the user never had, holding a file
// of the same name and size. The verification reads nothing there (the
// foreign file is not even read: its access time stays), names the file as
// changed since the burn, in the burn's log and the event log, and the disc,
// which holds the listed bytes, counts as verified.
TEST_F(SwapsAndZones, TheCheckAfterTheBurnReadsNothingSwappedInAndNamesTheFileChanged)
{
    makeFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'));
    const QByteArray listed(4096, 'L');
    const QString target = makeFile(QStringLiteral("Docs/Z/t.txt"), listed);
    const QString foreign = foreignFolder(QStringLiteral("outside/Z"), QStringLiteral("t.txt"), QByteArray(4096, 'S'));
    const QString foreignFile = foreign + QStringLiteral("/t.txt");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    ASSERT_NO_FATAL_FAILURE(setTimes(foreignFile, now - 2 * 86400, now - 3 * 86400));
    ASSERT_NO_FATAL_FAILURE(blank());

    const QString mark = tmpPath(QStringLiteral("held"));
    QProcess p;
    ASSERT_TRUE(startHeld(p,
                          withFaults(programEnvironment(), {{"CVTEST_HOLD_OPEN", QStringLiteral("t.txt")},
                                                            {"CVTEST_HOLD_READ_ONLY", QStringLiteral("1")},
                                                            {"CVTEST_HOLD_ONCE_WRITTEN", tray()},
                                                            {"CVTEST_HOLD_MARK", mark}}),
                          mark))
        << "the run never looked at the burnt file again";
    ASSERT_NO_FATAL_FAILURE(support::swapListedFile(support::Swap::FolderLink, target, foreignFile));
    ASSERT_TRUE(QFile::remove(mark));
    EXPECT_EQ(exitCodeAtEnd(p, 180000), 0);

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(foreignFile).constData(), &st), 0);
    EXPECT_EQ(qint64(st.st_atim.tv_sec), now - 2 * 86400) << "the foreign file was read";
    const QString disc = readBack(tray());
    QFile burnt(disc + QStringLiteral("/txt/Docs/Z/t.txt"));
    ASSERT_TRUE(burnt.open(QIODevice::ReadOnly));
    EXPECT_EQ(burnt.readAll(), listed);

    const QString file = QStringLiteral("C:\\Docs\\Z\\t.txt");
    const QStringList texts = logTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("File changed since it was burnt, not verified - ") + file))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("Error Disk Verification Failed - BQError 102")))
        << texts.join(QLatin1Char('|')).toStdString();
    QVector<QStringList> burnLog;
    EXPECT_EQ(burnRow(&burnLog), QStringLiteral("Burn Completed, 1 file(s) changed since the burn, not verified, "
                                                "verify data on disk to ensure data quality"));
    EXPECT_EQ(burnLog, (QVector<QStringList>{{QStringLiteral("File Changed Since the Burn, Not Verified"), file}}));
}

// A set of two discs whose second start runs 26 hours of time zone away
// from the first (each file written on another day there): no file changed,
// so the second disc holds every file of its list; the one file really
// written after the listing (same size, same day where it was listed) is
// named as changed and left out.
TEST_F(SwapsAndZones, AStartUnderAnotherTimeZoneFindsNoFileChangedThatWasNot)
{
    // Discs that leave some 4 MB for files beside the disc's own (sized by
    // the room they give, so larger disc tools leave the set as it is): 6
    // files of 1 MB take two.
    const qint64 kDiscBlocks = support::discBlocksGiving(4200000);
    const qint64 written = QDateTime(QDate(2024, 6, 15), QTime(12, 0), Qt::UTC).toSecsSinceEpoch();
    QStringList files;
    for (int i = 0; i < 6; ++i) {
        const QString rel = QStringLiteral("Docs/part%1.txt").arg(i);
        const QString path = makeFile(rel, QByteArray(1000000, char('a' + i)));
        ASSERT_NO_FATAL_FAILURE(setTimes(path, written, written));
        files << QFileInfo(rel).fileName();
    }
    ASSERT_NO_FATAL_FAILURE(blank(kDiscBlocks));
    // Twelve hours behind UTC: the files were written on 15/06/2024.
    ASSERT_EQ(runUnder(QStringLiteral("<-12>12")), 0);
    ASSERT_EQ(QDir(binDir()).entryList({QStringLiteral("Fullbackuplist*.csv")}, QDir::Files).size(), 2)
        << "the set is not one of two discs";
    QStringList first;
    for (const QString& path : discimage::paths(tray())) {
        if (path.startsWith(QLatin1String("/txt/Docs/")))
            first << QFileInfo(path).fileName();
    }
    ASSERT_FALSE(first.isEmpty());
    ASSERT_LT(first.size(), files.size()) << "the set holds one disc";
    QStringList second;
    for (const QString& f : std::as_const(files)) {
        if (!first.contains(f))
            second << f;
    }
    // Written again after the listing, its size and day as listed.
    const QString touched = homeDir() + QStringLiteral("/Docs/") + second.first();
    {
        QFile f(touched);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write("changed");
    }
    ASSERT_NO_FATAL_FAILURE(setTimes(touched, written + 60, written + 60));
    ASSERT_TRUE(burner::VirtualDrives::eject(kDrive));
    ASSERT_NO_FATAL_FAILURE(blank(kDiscBlocks));

    // Fourteen hours ahead of UTC: the files were written on 16/06/2024.
    EXPECT_EQ(runUnder(QStringLiteral("<+14>-14")), 0);
    QStringList onSecond;
    for (const QString& path : discimage::paths(tray())) {
        if (path.startsWith(QLatin1String("/txt/Docs/")))
            onSecond << QFileInfo(path).fileName();
    }
    onSecond.sort();
    QStringList expected = second.mid(1);
    expected.sort();
    EXPECT_EQ(onSecond, expected);
    const QString disc = readBack(tray());
    QStringList changed;
    for (const QString& name : QDir(disc).entryList({QStringLiteral("errorlist*.csv")}, QDir::Files)) {
        for (const QStringList& r : listfile::readAllLines(disc + QLatin1Char('/') + name))
            changed << r.value(0) + QLatin1Char('|') + r.value(1);
    }
    EXPECT_EQ(changed, QStringList{QStringLiteral("Could Not Copy, FILE CHANGED SINCE THE LISTING|") + second.first()});
}
