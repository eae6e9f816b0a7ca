// Incremental backups from end to end, as a user runs them: a full set, then
// files changed, added and deleted, then an incremental set started from the
// menu with Manual (interrupted and continued at the next start) and one
// with Auto, on virtual CDs read back with xorriso.

#include "EndToEnd.h"

#include "burner/VirtualDrives.h"
#include "platform/Clock.h"
#include "shell/ACCDATA.h"
#include "shell/Form.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"
#include "support/DiscImage.h"

#include <QAction>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

const QString kIncManual = QStringLiteral("Incremental Manual");
const QString kIncAuto = QStringLiteral("Incremental Backup Auto");
const QString kIncContinued = QStringLiteral("Incremental Continued");

QString dayText(const QDate& d)
{
    return d.toString(QStringLiteral("dd/MM/yyyy"));
}

} // namespace

// A file's birth time is the moment the test makes it and cannot be set
// back, so the program runs on later days instead: the full set ten days
// from now, the incremental sets twelve days from now. The changes between
// them are dated with their last-write times.
class IncrementalBackup : public EndToEnd {
protected:
    void TearDown() override
    {
        platform::clock().setShift(0);
        EndToEnd::TearDown();
    }
    static void runDaysFromNow(int days) { platform::clock().setShift(qint64(days) * 86400); }
    static QDate programDay() { return platform::clock().now().date(); }

    // Writes new bytes at the start of a home file and dates its last write.
    void rewrite(const QString& rel, const QByteArray& bytes, const QDateTime& when)
    {
        QFile f(homeDir() + QLatin1Char('/') + rel);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << rel.toStdString();
        ASSERT_EQ(f.write(bytes), bytes.size());
        if (f.size() < bytes.size()) {
            ASSERT_TRUE(f.resize(bytes.size()));
        }
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
        f.close();
        changed << rel;
        if (HomeFile* h = homeFile(rel))
            h->size = QFileInfo(f.fileName()).size();
    }
    void add(const QString& rel, const QByteArray& bytes, const QDateTime& when)
    {
        makeFile(rel, bytes);
        home.push_back({rel, bytes.size(), true, false});
        rewrite(rel, bytes, when);
    }
    // The home folder as an incremental set must hold it: the changed and
    // added files of a selected extension; every other file left out.
    QVector<HomeFile> changedFiles() const
    {
        QVector<HomeFile> out = home;
        for (HomeFile& f : out)
            f.selected = f.selected && changed.contains(f.rel);
        return out;
    }

    QSet<QString> changed;
};

TEST_F(IncrementalBackup, ChangedAndAddedFilesGoOnIncrementalSetsFromTheMenuManualContinuedAndAuto)
{
    prepareHome();
    startProgram(QString());
    ASSERT_TRUE(waitForIdleMenu()) << where();
    ASSERT_NE(menuItem("IB"), nullptr);
    // Without a complete full set there is nothing to compare with.
    EXPECT_FALSE(menuItem("IB")->isEnabled());

    // The full set of three discs.
    runDaysFromNow(10);
    const QDate fullDay = programDay();
    manualRunToFirstNextDiscDialog();
    continueWithNextDisc(false);
    continueWithNextDisc(true);
    ASSERT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITE")).dateoflist, dayText(fullDay));
    ASSERT_EQ(ejected().size(), 3);
    EXPECT_TRUE(menuItem("IB")->isEnabled());

    // Then the user works on the files.
    const QDateTime onTheDay(fullDay, QTime(18, 30));               // later on the day of the full set
    const QDateTime twoDaysLater(fullDay.addDays(2), QTime(9, 15)); // and two days after it
    rewrite(QStringLiteral("Documents/file0_0.doc"), "a new first paragraph", onTheDay);
    rewrite(QStringLiteral("Pictures/Family/file4_1.jpg"), QByteArray(30000, 'j'), twoDaysLater);
    rewrite(QStringLiteral("Documents/report, final.doc"), "final, really", twoDaysLater);
    // Two of the large files, which do not fit one CD together.
    rewrite(QStringLiteral("Scans/scan-a.pdf"), QByteArray(65536, 's'), twoDaysLater);
    rewrite(QStringLiteral("Archive/Old/Years/thesis.doc"), QByteArray(65536, 't'), onTheDay);
    // The file larger than a CD: set aside again.
    rewrite(QStringLiteral("Video/holiday.pdf"), QByteArray(4096, 'h'), twoDaysLater);
    add(QStringLiteral("Documents/new letter.odt"), QByteArray(12000, 'n'), twoDaysLater);
    add(QStringLiteral("Projects/gamma/plan.txt"), "step one", twoDaysLater);
    // A file of an extension that is not selected.
    const QString song = homeDir() + QStringLiteral("/Documents/other0_0.mp3");
    {
        QFile f(song);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(twoDaysLater, QFileDevice::FileModificationTime));
    }
    // And one document deleted.
    ASSERT_TRUE(QFile::remove(homeDir() + QStringLiteral("/Documents/file0_1.docx")));
    homeFile(QStringLiteral("Documents/file0_1.docx"))->selected = false;

    // The user takes the blank out of the drive that the end of the full
    // run left in it.
    ASSERT_TRUE(burner::VirtualDrives::eject(drive));
    int before = int(ejected().size());

    // An incremental backup from the menu, Manual.
    runDaysFromNow(12);
    EndToEnd::ManualStart manual;
    manual.item = "IB";
    manual.itemText = QStringLiteral("Incremental Backup");
    manual.listing = QStringLiteral("Incremental");
    manual.mode = 7;
    manual.kindText = kIncManual;
    manualRunToFirstNextDiscDialog(manual);
    EXPECT_EQ(ctx().DiscCount, 2);
    EXPECT_EQ(ctx().CurrentDisc, 1);
    // The program ends while it asks for the second disc; the next start
    // offers to continue the set, which runs by itself.
    endProgram();
    startProgram(QString());
    ASSERT_TRUE(waitForIdleMenu()) << where();
    QAction* cib = menuItem("CIB");
    ASSERT_NE(cib, nullptr);
    ASSERT_TRUE(cib->isEnabled());
    EXPECT_EQ(cib->text(), QStringLiteral("Continue Incremental Backup - Disk 1/2"));
    EXPECT_FALSE(menuItem("IB")->isEnabled());
    cib->trigger();
    ASSERT_TRUE(waitLoaded(QStringLiteral("Tbackup"))) << where();
    EXPECT_FALSE(buttonReady(QStringLiteral("Tbackup"), "Command1"));
    press(QStringLiteral("Tbackup"), "Command2");
    ASSERT_TRUE(waitForButton(QStringLiteral("InsertNextDisk"), "Command1")) << where();
    EXPECT_EQ(ctx().BackupMode, 10);
    EXPECT_EQ(ctx().CurrentDisc, 1);
    continueWithNextDisc(true);
    EXPECT_TRUE(boxes.shown.isEmpty()) << where();
    EXPECT_EQ(ctx().BusyFlag, 0);
    EXPECT_FALSE(busymarker::isSet());
    const ACCDATA::StateRow inc = ACCDATA::ReadStateRow(QStringLiteral("CDWRITEINC"));
    EXPECT_EQ(inc.CDNUM, 2);
    EXPECT_EQ(inc.CURRENTCD, 0);
    EXPECT_EQ(inc.dateoflist, dayText(programDay()));
    // The full set is untouched, and a new incremental set is offered.
    EXPECT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITE")).dateoflist, dayText(fullDay));
    EXPECT_TRUE(menuItem("IB")->isEnabled());
    EXPECT_FALSE(menuItem("CIB")->isEnabled());
    QStringList images = ejected().mid(before);
    ASSERT_EQ(images.size(), 2);
    expectBurnRows(2, {kIncManual, kIncContinued}, 3);
    expectDiscSet(images, 2, {{2, kIncManual}, {1, kIncContinued}}, incrementalLayout(), changedFiles());

    // One more file, then an incremental backup from the menu, Auto: it
    // holds everything changed since the full set.
    add(QStringLiteral("Mail/Inbox/reply.eml"), "thanks", QDateTime(programDay(), QTime(8, 0)));
    ASSERT_TRUE(burner::VirtualDrives::eject(drive));
    before = int(ejected().size());
    menuItem("IB")->trigger();
    ASSERT_TRUE(waitLoaded(QStringLiteral("Tbackup"))) << where();
    press(QStringLiteral("Tbackup"), "Command2"); // Auto
    ASSERT_TRUE(waitForButton(QStringLiteral("InsertDisk"), "Command1")) << where();
    EXPECT_EQ(ctx().BackupMode, 8);
    EXPECT_EQ(ctx().BackupKindText, kIncAuto);
    press(QStringLiteral("InsertDisk"), "Command1");
    // The unattended window lists and groups by itself; the writer asks for
    // the second disc.
    ASSERT_TRUE(waitForButton(QStringLiteral("InsertNextDisk"), "Command1", 180000)) << where();
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("IncrementalAuto")));
    EXPECT_EQ(ctx().DiscCount, 2);
    continueWithNextDisc(true);
    EXPECT_TRUE(boxes.shown.isEmpty()) << where();
    EXPECT_EQ(ctx().BusyFlag, 0);
    EXPECT_EQ(ctx().UnattendedRun, 0);
    EXPECT_EQ(sys.count(QStringLiteral("powerOff")), 0);
    EXPECT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITEINC")).numcd, QStringLiteral("0/2"));
    images = ejected().mid(before);
    ASSERT_EQ(images.size(), 2);
    expectBurnRows(2, {kIncAuto, kIncAuto}, 5);
    expectDiscSet(images, 2, {{1, kIncAuto}, {2, kIncAuto}}, incrementalLayout(), changedFiles());
}

// A full backup listed on one day, its window left open and "Backup Files >>"
// pressed two days later: the set is of its listing, its day and moment. A
// listed file written again in between (not on the full disc: it changed
// since the listing) and a file made in between are on the next incremental
// set, on the day the full set was written and on the day after.
TEST_F(IncrementalBackup, AFullSetWrittenDaysAfterItsListingLeavesNothingChangedSinceItsListingOutOfTheNextIncremental)
{
    const QString kept = QStringLiteral("Docs/kept.txt");
    const QString again = QStringLiteral("Docs/again.txt");
    const QString made = QStringLiteral("Docs/made.txt");
    makeFile(kept, "as listed, and as burnt");
    makeFile(again, "as listed");
    startProgram(QString());
    ASSERT_TRUE(waitForIdleMenu()) << where();

    runDaysFromNow(10);
    const QDate listedDay = programDay();
    ASSERT_NO_FATAL_FAILURE(manualRunToListing());
    const QDateTime inBetween(listedDay.addDays(1), QTime(10, 0));
    rewrite(again, "written again the day after the listing", inBetween);
    add(made, "made the day after the listing", inBetween);

    runDaysFromNow(12);
    int before = int(ejected().size());
    press(QStringLiteral("Filelisting"), "Command7"); // "Backup Files >>"
    ASSERT_TRUE(waitUntil([] { return ctx().BusyFlag == 0 && !forms::isLoaded(QStringLiteral("WriteFiles")); },
                          180000))
        << where();
    ASSERT_EQ(ejected().size(), before + 1) << where();
    EXPECT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITE")).dateoflist, dayText(listedDay));
    const QStringList full = discimage::paths(ejected().last());
    EXPECT_TRUE(full.contains(QStringLiteral("/txt/Docs/kept.txt"))) << full.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(full.contains(QStringLiteral("/txt/Docs/again.txt"))) << full.join(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(menuItem("IB")->isEnabled());

    for (int days : {12, 13}) {
        SCOPED_TRACE(days - 10);
        runDaysFromNow(days);
        waitPastTheBurnSecond(ctx().BurnLogName);
        ASSERT_TRUE(burner::VirtualDrives::eject(drive));
        before = int(ejected().size());
        const qsizetype rowsBefore = logRows().size();
        menuItem("IB")->trigger();
        ASSERT_TRUE(waitLoaded(QStringLiteral("Tbackup"))) << where();
        press(QStringLiteral("Tbackup"), "Command2"); // Auto
        ASSERT_TRUE(waitForButton(QStringLiteral("InsertDisk"), "Command1")) << where();
        press(QStringLiteral("InsertDisk"), "Command1");
        ASSERT_TRUE(waitUntil(
            [] {
                return ctx().BusyFlag == 0 && !forms::isLoaded(QStringLiteral("IncrementalAuto"))
                       && !forms::isLoaded(QStringLiteral("WriteFiles"));
            },
            180000))
            << where();
        QStringList texts;
        for (const QStringList& row : logRows().mid(rowsBefore))
            texts << row.value(6);
        EXPECT_FALSE(texts.contains(QStringLiteral("Incremental - Nothing to Backup")))
            << texts.join(QLatin1Char('|')).toStdString();
        ASSERT_EQ(ejected().size(), before + 1) << texts.join(QLatin1Char('|')).toStdString();
        const QString disc = tmpPath(QStringLiteral("incremental-%1").arg(days));
        QString error;
        ASSERT_TRUE(discimage::extract(ejected().last(), disc, &error)) << error.toStdString();
        for (const QString& rel : {again, made}) {
            QString why;
            EXPECT_TRUE(discimage::sameBytes(disc + QStringLiteral("/txt/") + rel, homeDir() + QLatin1Char('/') + rel,
                                             &why))
                << rel.toStdString() << ": " << why.toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(disc + QStringLiteral("/txt/") + kept));
    }
}
