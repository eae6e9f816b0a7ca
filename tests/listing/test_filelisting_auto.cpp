/*
 * Runs scheduled and automatic full backups through the unattended listing window and checks what
 * each leaves behind: CSV lists, the CDWRITE state row, armed requests, log rows and message
 * boxes. The tests first fill the shared run context and the source files, then load a window,
 * since the run starts from that load. The work goes on under timers, so a test waits for a mark
 * of the end, such as a fired writer request or an entry in the arm log, before it looks at files.
 */
#include "ListingFixture.h"

#include "support/ScriptedBurner.h"
#include "shell/ShellHelpers.h"
#include "shell/Welcome.h"

#include <QDir>
#include <QTimer>
#include <QTreeWidget>

namespace {

// The scheduled insert-disc dialog as the full-backup run needs it: for a
// new set it hides, loads the unattended listing window and arms that
// window's request to unload it.
class InsertDiskAutoStandIn : public Form {
public:
    InsertDiskAutoStandIn()
        : Form(QStringLiteral("InsertDiskAUTO"))
    {
    }
    void onLoad() override
    {
        busymarker::write();
        // Passing this as the timer's context object cancels the callback if the form is destroyed
        // before the delay is over.
        QTimer::singleShot(platform::clock().scaled(3000), this, [this] {
            hide();
            forms::load(QStringLiteral("FilelistingAuto"));
            // Mode 3 asks for the unload after 10, any other mode after 1000.
            requests::arm(QStringLiteral("FilelistingAuto.CloseInsertDiskAUTO"), ctx().BackupMode == 3 ? 10 : 1000);
        });
    }
};

} // namespace

class FilelistingAutoTest : public ListingTest {
protected:
    void SetUp() override
    {
        ListingTest::SetUp();
        forms::registerForm(QStringLiteral("InsertDiskAUTO"), [] { return new InsertDiskAutoStandIn; });
    }
    void TearDown() override
    {
        // Done here and not in the test that installs the burner, so that a failed ASSERT leaving
        // that test early still removes it. It therefore also runs after tests that installed
        // none.
        ScriptedBurner::uninstall();
        ListingTest::TearDown();
    }
    // Fills the context as a scheduled start would and must run before the window is loaded. The
    // interactive test sets only some of these fields and leaves StartMode and BackupFamily alone.
    void scheduled(int mode)
    {
        RunContext& c = ctx();
        c.StartMode = QStringLiteral("FULL");
        c.BackupMode = mode;
        c.BackupFamily = kinds::Family::Full;
        c.UnattendedRun = 1;
        c.BackupKindText = runcodes::scheduledKindText(mode);
    }
    // With 4570208000 usable bytes on the disc, big.doc leaves 1570208000, so photo.jpg with
    // 2000000000 has to wait for disc 2, while the 10 bytes of notes.txt still fit on disc 1.
    // film.pdf is bigger than a whole disc and belongs on the oversized list.
    void twoDiscSet()
    {
        sized(QStringLiteral("Docs/big.doc"), 3000000000LL);
        sized(QStringLiteral("Pictures/photo.jpg"), 2000000000LL);
        sized(QStringLiteral("notes.txt"), 10);
        sized(QStringLiteral("Video/film.pdf"), 5000000000LL);
    }
    void expectTwoDiscSet()
    {
        const QString date = QStringLiteral("05/03/2009");
        const QByteArray d1 = line({QStringLiteral("big.doc"), QStringLiteral("3000000000"), QStringLiteral("C:\\Docs\\"),
                                    QStringLiteral("doc"), date})
            + line({QStringLiteral("notes.txt"), QStringLiteral("10"), QStringLiteral("C:\\"), QStringLiteral("txt"), date});
        const QByteArray d2 = line({QStringLiteral("photo.jpg"), QStringLiteral("2000000000"),
                                    QStringLiteral("C:\\Pictures\\"), QStringLiteral("jpg"), date});
        EXPECT_EQ(bytes(bin(QStringLiteral("Fullbackuplist1.csv"))), d1);
        EXPECT_EQ(bytes(bin(QStringLiteral("Fullbackuplist2.csv"))), d2);
        // The complete list is both disc lists in order with one more column. Replacing the
        // closing quote and line end of a row appends "Disk 1" or "Disk 2" to it.
        EXPECT_EQ(bytes(bin(QStringLiteral("Fulllist.csv"))),
                  QByteArray(d1).replace("\"\r\n", "\",\"Disk 1\"\r\n")
                      + QByteArray(d2).replace("\"\r\n", "\",\"Disk 2\"\r\n"));
        EXPECT_EQ(bytes(bin(QStringLiteral("Fulllargelist.csv"))),
                  line({QStringLiteral("Oversized File for Disk"), QStringLiteral("film.pdf"),
                        QStringLiteral("5000000000"), QStringLiteral("C:\\Video\\")}));
        const ACCDATA::StateRow row = ACCDATA::ReadStateRow(QStringLiteral("CDWRITE"));
        EXPECT_EQ(row.CDNUM, 2);
        EXPECT_EQ(row.CURRENTCD, 2);
        // The text holds current disc and total, so it has to agree with CURRENTCD and CDNUM
        // above; a single disc gives 1/1.
        EXPECT_EQ(row.numcd, QStringLiteral("2/2"));
        // This date moves with the day the test runs, so a helper judges it and the row is printed
        // on failure.
        EXPECT_TRUE(dayOfThisTest(row.dateoflist)) << row.dateoflist.toStdString();
        EXPECT_EQ(ctx().DiscCount, 2);
        EXPECT_EQ(ctx().CurrentDisc, 2);
    }
};

TEST_F(FilelistingAutoTest, ScheduledRunListsGroupsAndHandsATwoDiscSetToTheWriter)
{
    scheduled(3);
    twoDiscSet();
    // A leftover list from an earlier run. The exact comparison in expectTwoDiscSet fails if any
    // of its text survives.
    makeFile(QStringLiteral("../program/bin/Fulllargelist.csv"), "old");
    forms::load(QStringLiteral("InsertDiskAUTO"));
    ASSERT_TRUE(waitUntil([&] { return !writerFired.isEmpty(); }, 30000));
    EXPECT_EQ(writerFired, QStringList{QStringLiteral("StartBurnFromFilelistingAuto")});
    EXPECT_TRUE(requests::armLog().contains(QStringLiteral("WriteFiles.StartBurnFromFilelistingAuto 1000")));
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("InsertDiskAUTO")));
    Form* w = forms::get(QStringLiteral("FilelistingAuto"));
    ASSERT_TRUE(w); // the writer's request unloads it
    EXPECT_TRUE(w->isHidden());
    EXPECT_EQ(text(w, "Label16"), QStringLiteral("DVD Detected"));
    EXPECT_EQ(child<QLabel>(w, "Image4")->property("picture").toString(), QStringLiteral("DVD"));
    EXPECT_EQ(text(w, "Label12"), QStringLiteral("4590.208"));
    EXPECT_FALSE(enabled(w, "list1"));
    EXPECT_FALSE(enabled(w, "Command2"));
    EXPECT_FALSE(enabled(w, "Command5"));
    EXPECT_TRUE(boxes.shown.isEmpty());
    // The marker written when the insert-disc form loaded must still be there at the hand-over to
    // the writer.
    EXPECT_TRUE(busymarker::isSet());
    expectTwoDiscSet();
}

TEST_F(FilelistingAutoTest, FullSwitchFromTheCommandLineReachesTheWriter)
{
    // A configured writer and an accepted agreement, as a scheduled start
    // finds them; the real start-up window and main window take the run.
    ACCDATA::SaveWriterIndexValue(ctx().WriterIndex,
                                  burner::VirtualDrives::address(QStringLiteral("Listing Test Drive")));
    ctx().EulaAccepted = 1;
    ACCDATA::SaveEulaFlag();
    // Forgets the values in memory after they were saved, so the start-up has to read writer and
    // agreement back from storage. The data folder is set again because the reset comes after the
    // fixture's set-up.
    resetContext();
    ctx().DataFolder = programDir();
    twoDiscSet();
    Welcome::setCommandLine(QStringLiteral("/full"));
    forms::load(QStringLiteral("Welcome"));
    ASSERT_TRUE(waitUntil([&] { return !writerFired.isEmpty(); }, 30000))
        << requests::standInLog().join(QLatin1Char(' ')).toStdString();
    // The switch alone must produce the mode and start text that scheduled(3) sets by hand.
    EXPECT_EQ(ctx().BackupMode, 3);
    EXPECT_EQ(ctx().StartMode, QStringLiteral("FULL"));
    EXPECT_EQ(writerFired, QStringList{QStringLiteral("StartBurnFromFilelistingAuto")});
    expectTwoDiscSet();
}

TEST_F(FilelistingAutoTest, ScheduledRunWithoutADiscLogsOnceAndEndsTheRun)
{
    scheduled(4);
    // Ejected before the window loads, so that its first look at the drive already finds no disc.
    burner::VirtualDrives::eject(QStringLiteral("Listing Test Drive"));
    auto* w = forms::load<ListingWindow>(QStringLiteral("FilelistingAuto"));
    ASSERT_TRUE(w);
    ASSERT_TRUE(waitUntil([&] { return requests::armLog().contains(QStringLiteral("Menu.FinishBackupRun 2000")); }));
    platform::clock().waitMs(500); // the poll has stopped: no second row
    EXPECT_EQ(loggedCount(QStringLiteral("Error No Disk Detected, Error 7162")), 1);
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_TRUE(w->isHidden());
    EXPECT_EQ(text(w, "Label16"), QStringLiteral("Not Detected"));
    EXPECT_EQ(child<QLabel>(w, "Image4")->property("picture").toString(), QStringLiteral("DETECT"));
    EXPECT_FALSE(QFile::exists(bin(QStringLiteral("Fulllist.csv"))));
}

TEST_F(FilelistingAutoTest, InteractiveAutoRunAsksForAWritableDiscUntilOneIsIn)
{
    ctx().BackupMode = 3;
    ctx().UnattendedRun = 1;
    ctx().BackupKindText = QStringLiteral("FullBackup Auto");
    ScriptedBurner::install([](ScriptedBurner* b) {
        b->medium.writable = false;
        b->medium.erasable = false;
    });
    sized(QStringLiteral("a.doc"), 10);
    auto* w = forms::load<ListingWindow>(QStringLiteral("FilelistingAuto"));
    ASSERT_TRUE(w);
    // Three boxes prove that the question is repeated while the medium stays unwritable; one box
    // would also appear if the window asked once and gave up.
    ASSERT_TRUE(waitUntil([&] { return boxes.shown.size() >= 3; }));
    for (const QString& t : boxes.texts())
        EXPECT_EQ(t, QStringLiteral("Insert a Writable Disk"));
    EXPECT_TRUE(writerFired.isEmpty());
    // Changes the medium under the running poll, with no reload of the window, and the same run
    // must then go on to the writer.
    ScriptedBurner::last()->medium.writable = true;
    ASSERT_TRUE(waitUntil([&] { return !writerFired.isEmpty(); }, 20000));
    EXPECT_FALSE(ScriptedBurner::lastCalls().join(QLatin1Char(' ')).contains(QStringLiteral("EraseDisc")));
    EXPECT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITE")).numcd, QStringLiteral("1/1"));
    EXPECT_EQ(bytes(bin(QStringLiteral("Fullbackuplist1.csv"))),
              line({QStringLiteral("a.doc"), QStringLiteral("10"), QStringLiteral("C:\\"), QStringLiteral("doc"),
                    QStringLiteral("05/03/2009")}));
    EXPECT_FALSE(QFile::exists(bin(QStringLiteral("Fulllargelist.csv"))));
}

TEST_F(FilelistingAutoTest, NothingToBackUpEndsTheRunWithoutLists)
{
    scheduled(3);
    // The main window's request goes to a stand-in, so the window is still
    // there to be looked at when the run has ended.
    forms::unregisterForm(QStringLiteral("Menu"));
    sized(QStringLiteral("only.csv"), 10); // .csv is not selected
    sized(QStringLiteral("huge.doc"), 4000000000LL);
    auto* w = forms::load<ListingWindow>(QStringLiteral("FilelistingAuto"));
    ASSERT_TRUE(w);
    ASSERT_TRUE(waitUntil([&] { return requests::armLog().contains(QStringLiteral("Menu.CloseListingRun 100")); }, 20000));
    EXPECT_TRUE(logged(QStringLiteral("Full Backup - Nothing to Backup")));
    // huge.doc is selected but counted as oversized, which leaves no file to place. The run ends
    // before any list is written, so even the oversized list is absent.
    EXPECT_EQ(w->oversizedCount(), 1);
    EXPECT_FALSE(QFile::exists(bin(QStringLiteral("Fulllargelist.csv"))));
    EXPECT_FALSE(QFile::exists(bin(QStringLiteral("Fulllist.csv"))));
    EXPECT_TRUE(writerFired.isEmpty());
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("Nothing2Backup")));
}

TEST_F(FilelistingAutoTest, ScheduledListFailureShowsTheFailureAndEndsTheRun)
{
    scheduled(3);
    sized(QStringLiteral("a.doc"), 10);
    // A folder with the list's name makes opening that file for writing fail.
    QDir().mkpath(bin(QStringLiteral("Fulllist.csv")));
    auto* w = forms::load<ListingWindow>(QStringLiteral("FilelistingAuto"));
    ASSERT_TRUE(w);
    ASSERT_TRUE(waitUntil([&] { return forms::isLoaded(QStringLiteral("Faulty")); }, 20000));
    EXPECT_TRUE(requests::armLog().contains(QStringLiteral("Menu.FinishBackupRun 5000")));
    EXPECT_EQ(ctx().BusyFlag, 0);
    EXPECT_FALSE(QFile::exists(bin(QStringLiteral("Fullbackuplist1.csv"))));
    // A failed run must not announce discs to the writer, so the count stays 0 and no disc list is
    // left.
    EXPECT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITE")).CDNUM, 0);
    EXPECT_TRUE(writerFired.isEmpty());
}
