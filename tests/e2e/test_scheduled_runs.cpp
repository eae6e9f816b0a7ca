// Scheduled runs as a timer starts them while nobody is at the machine: the
// status each start ends with, a set that goes on after a run was killed,
// and files and folders the run cannot read, named on the disc and in the
// burn's log. The real program on the virtual drive, discs read back with
// xorriso.
#include "EndToEnd.h"

#include "listing/ListFile.h"
#include "platform/MessageBox.h"
#include "shell/ACCDATA.h"
#include "shell/BusyMarker.h"
#include "shell/Form.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"
#include "support/DiscImage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class ScheduledRuns : public EndToEnd {
protected:
    // A few small documents (one CD).
    void smallHome()
    {
        makeFile(QStringLiteral("Docs/a.doc"), QByteArray(3000, 'a'));
        makeFile(QStringLiteral("Docs/Work/b.txt"), QByteArray(5000, 'b'));
    }
    // A home that needs two CDs: two documents of 400 MB (holes, cheap to
    // make and to burn) that no CD holds together.
    void twoDiscHome()
    {
        for (const char* rel : {"Scans/one.pdf", "Scans/two.pdf"}) {
            const QString path = makeFile(QLatin1String(rel), "head");
            ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), 400000000), 0);
        }
    }
    // Starts "/full" and waits until that program has ended (or, when
    // `ends` is false, until its run returned to the idle menu).
    void runScheduled(bool ends = true)
    {
        const int before = programEnded;
        startProgram(QStringLiteral("/full"));
        if (ends)
            ASSERT_TRUE(waitUntil([&] { return programEnded > before; }, 180000)) << where();
        else
            ASSERT_TRUE(waitUntil([] { return ctx().BusyFlag == 0 && forms::isLoaded(QStringLiteral("Menu")) &&
                                              !forms::isLoaded(QStringLiteral("FilelistingAuto")); },
                                  60000))
                << where();
    }
    QStringList logTexts()
    {
        QStringList out;
        for (const QStringList& r : logRows())
            out << r.value(6);
        return out;
    }
    QString discFile(const QString& image, const QString& isoPath)
    {
        const QString dir = tmpPath(QStringLiteral("read-%1").arg(++m_reads));
        EXPECT_TRUE(discimage::extract(image, dir));
        QFile f(dir + isoPath);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    int m_reads = 0;
};

} // namespace

TEST_F(ScheduledRuns, EachStartEndsWithAStatusThatTellsATimerWhatHappened)
{
    smallHome();
    // No disc in the tray: refused, status 1.
    ASSERT_FALSE(trayHoldsDisc());
    runScheduled();
    EXPECT_EQ(lastExitStatus, 1) << where();
    EXPECT_TRUE(logTexts().contains(QStringLiteral("Error No Media detected, error 6100")));

    // A blank: the disc is written and verified, status 0.
    ASSERT_TRUE(burner::VirtualDrives::insertBlank(drive));
    runScheduled();
    EXPECT_EQ(lastExitStatus, 0) << where();
    EXPECT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITE")).CURRENTCD, 0);

    // Another live program holds the busy marker: refused at once, status 1.
    {
        MarkerLock other;
        ASSERT_EQ(other.take(busymarker::path()), MarkerLock::Taken);
        ASSERT_TRUE(other.write("NOW\r\n"));
        runScheduled();
        EXPECT_EQ(lastExitStatus, 1);
        EXPECT_EQ(logTexts().last(), QStringLiteral("Corvane is locked and could be already in use, error 127365a"));
    }

    // Nothing to back up: the instance stays as the idle menu, and will end
    // with 0.
    for (const char* rel : {"Docs/a.doc", "Docs/Work/b.txt"})
        ASSERT_TRUE(QFile::remove(homeDir() + QLatin1Char('/') + QLatin1String(rel)));
    makeFile(QStringLiteral("Music/song.mp3"), "not selected");
    ASSERT_TRUE(burner::VirtualDrives::insertBlank(drive));
    const int ended = programEnded;
    runScheduled(false);
    EXPECT_TRUE(logTexts().contains(QStringLiteral("Full Backup - Nothing to Backup")));
    EXPECT_EQ(programEnded, ended);
    EXPECT_EQ(ctx().ExitStatus, 0);
    EXPECT_TRUE(boxes.shown.isEmpty()) << where();
}

TEST_F(ScheduledRuns, ASetGoesOnByItselfAfterARunWasKilled)
{
    twoDiscHome();
    ASSERT_TRUE(burner::VirtualDrives::insertBlank(drive));
    runScheduled();
    ASSERT_EQ(lastExitStatus, 0) << where();
    ASSERT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITE")).CURRENTCD, 1);

    // The next start is killed (a power cut) while its run holds the busy
    // marker: the file stays behind.
    ASSERT_TRUE(burner::VirtualDrives::insertBlank(drive));
    startProgram(QStringLiteral("/full"));
    ASSERT_TRUE(waitLoaded(QStringLiteral("InsertDiskAUTO"))) << where();
    ASSERT_EQ(ctx().BackupMode, 5);
    ASSERT_TRUE(busymarker::isSet());
    endProgram();
    ASSERT_TRUE(busymarker::isSet());

    // The following start removes the stale marker, says so, and writes the
    // last disc of the set.
    runScheduled();
    EXPECT_EQ(lastExitStatus, 0) << where();
    const QStringList texts = logTexts();
    EXPECT_EQ(texts.filter(QStringLiteral("stale busy marker removed, left by process ")).size(), 1)
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts.filter(QStringLiteral("Corvane is locked")).isEmpty());
    EXPECT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITE")).CURRENTCD, 0);
    EXPECT_FALSE(busymarker::isSet());
}

TEST_F(ScheduledRuns, FilesAndFoldersTheRunCannotReadAreNamedOnTheDiscAndInTheBurnLog)
{
    makeFile(QStringLiteral("Docs/a.doc"), QByteArray(3000, 'a'));
    const QString lockedFile = makeFile(QStringLiteral("Docs/locked.doc"), QByteArray(2000, 'l'));
    makeFile(QStringLiteral("Private/secret.doc"), QByteArray(1000, 's'));
    ASSERT_EQ(::chmod(QFile::encodeName(lockedFile).constData(), 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(homeDir() + QStringLiteral("/Private")).constData(), 0), 0);
    ASSERT_TRUE(burner::VirtualDrives::insertBlank(drive));
    // The program runs as a user the permissions bind: it must reach its
    // own folders and databases, the home folder and the settings.
    ACCDATA::CloseAll();
    QDir().mkpath(binDir() + QStringLiteral("/logs"));
    for (const QString& f : QDir(binDir()).entryList(QDir::Files))
        ::chmod(QFile::encodeName(binDir() + QLatin1Char('/') + f).constData(), 0666);
    WithoutRootFileRights::openUp(binDir(), true);
    WithoutRootFileRights::openUp(binDir() + QStringLiteral("/logs"), true);
    WithoutRootFileRights::openUp(homeDir() + QStringLiteral("/Docs/a.doc"));
    WithoutRootFileRights::openUp(homeDir() + QStringLiteral("/Docs"));
    ::chmod(QFile::encodeName(tmpPath(QStringLiteral("corvane.ini"))).constData(), 0666);
    // Its runtime folder, where its instance lock lives.
    WithoutRootFileRights::openUp(qEnvironmentVariable("XDG_RUNTIME_DIR"), true);
    {
        WithoutRootFileRights asUser;
        ASSERT_TRUE(asUser.ok());
        runScheduled();
    }
    EXPECT_EQ(lastExitStatus, 0) << where();
    ASSERT_TRUE(burner::VirtualDrives::eject(drive));
    const QStringList images = ejected();
    ASSERT_EQ(images.size(), 1);
    // Neither is on the disc; its error list names both, the folder first
    // (met by the listing), each with why.
    const QStringList paths = discimage::paths(images.first());
    EXPECT_TRUE(paths.contains(QStringLiteral("/doc/Docs/a.doc")));
    EXPECT_FALSE(paths.contains(QStringLiteral("/doc/Docs/locked.doc")));
    EXPECT_TRUE(paths.filter(QStringLiteral("Private")).isEmpty());
    EXPECT_EQ(discFile(images.first(), QStringLiteral("/errorlist1.csv")),
              QStringLiteral("\"Could Not Copy, FOLDER NOT READABLE - Permission denied\",\"\",\"C:\\Private\\\"\r\n"
                             "\"Could Not Copy, FILE NOT READABLE - Permission denied\",\"locked.doc\","
                             "\"C:\\Docs\\\"\r\n"));
    // The burn's row and its own log say the same.
    const QVector<QStringList> rows = logRows();
    ASSERT_FALSE(rows.isEmpty());
    const QStringList* burn = nullptr;
    for (const QStringList& r : rows) {
        if (r.value(6).startsWith(QLatin1String("Burn Completed")))
            burn = &r;
    }
    ASSERT_NE(burn, nullptr) << where();
    EXPECT_EQ(burn->value(6), QStringLiteral("Burn Completed with errors, 2 file(s) could not be written/verified, "
                                             "Verify the disk to ensure data quality"));
    EXPECT_EQ(listfile::readAllLines(binDir() + QStringLiteral("/logs/") + burn->value(7) + QStringLiteral(".csv")),
              (QVector<QStringList>{
                  {QStringLiteral("Could Not Copy, FOLDER NOT READABLE - Permission denied"),
                   QStringLiteral("C:\\Private\\")},
                  {QStringLiteral("Could Not Copy, FILE NOT READABLE - Permission denied"),
                   QStringLiteral("C:\\Docs\\locked.doc")}}));
    ::chmod(QFile::encodeName(homeDir() + QStringLiteral("/Private")).constData(), 0755);
}

TEST_F(ScheduledRuns, ABoxNobodyCouldAnswerBecomesARowInstead)
{
    // The extension catalogue cannot be read: the listing window's box would
    // wait for nobody. The run logs it, finds nothing selected and ends.
    smallHome();
    ACCDATA::ReadStateRow(QStringLiteral("CDWRITE")); // the first start's files.mde
    ACCDATA::CloseAll();
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("drop"));
        d.setDatabaseName(binDir() + QStringLiteral("/files.mde"));
        ASSERT_TRUE(d.open());
        QSqlQuery q(d);
        ASSERT_TRUE(q.exec(QStringLiteral("DROP TABLE SUFFIX")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("drop"));
    ASSERT_TRUE(burner::VirtualDrives::insertBlank(drive));
    runScheduled(false);
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    const QStringList texts = logTexts();
    EXPECT_FALSE(texts.filter(QStringLiteral("SUFFIX")).isEmpty()) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Full Backup - Nothing to Backup")));
    // Back at the idle menu a user may be there again: boxes show.
    platform::MsgBox(QStringLiteral("A box for the user"));
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("A box for the user")});
}
