// The writer window driven offscreen with the test double: the whole road of
// a disc, the count-down of the state row, the failures and their reports,
// the space rules with the one quick erase, the start requests and the
// operator buttons.
#include "WriterFixture.h"

#include "support/ScriptedBurner.h"
#include "support/WindowFit.h"
#include "engine/DiscComposer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>

namespace {
// The date is kept as text in the state row and comes back in the caption, the volume id and
// DISK.NFO, so those expectations spell it out as the literal 05/03/2024.
const QString kDate = QStringLiteral("05/03/2024");
}

class WriteFilesTest : public WriterTest {
protected:
    void SetUp() override
    {
        WriterTest::SetUp();
        useFake();
    }

    // A full set of `discs` discs with two files on each, the state row at
    // `current` discs still to write.
    void prepareFullSet(int discs, int current)
    {
        // The number of discs still to write is also the number of the list burnt next: a row at 2
        // of 3 burns Fullbackuplist2, then list 1. Lists are written for the whole set, so list 3
        // also exists in that case. The folder d1, d2 and so on in each path shows which list
        // ended up in an image.
        for (int d = 1; d <= discs; ++d) {
            writeList(bin() + QStringLiteral("/Fullbackuplist%1.csv").arg(d),
                      {listRow(QStringLiteral("Docs/d%1/a.doc").arg(d), "alpha"),
                       listRow(QStringLiteral("Docs/d%1/b.txt").arg(d), "beta")});
        }
        // One filler row is enough, because the tests look just at whether this list still exists
        // after a run.
        writeList(bin() + QStringLiteral("/Fulllist.csv"), {{QStringLiteral("all")}});
        // The record of a file set aside for its size. Name and folder are separate fields here;
        // the burn log joins them to C:\Big\big.iso.
        writeList(bin() + QStringLiteral("/Fulllargelist.csv"),
                  {{QStringLiteral("Oversized File for Disk"), QStringLiteral("big.iso"), QStringLiteral("9"),
                    QStringLiteral("C:\\Big\\")}});
        // Also writes numcd as current/discs, for example 2/3, and FAULT as FALSE, so a TRUE read
        // later comes from the run.
        setStateRow(QStringLiteral("CDWRITE"), discs, current, kDate);
    }

    // Loads the window and arms the request that starts the job. It needs the fake control:
    // useFake resets fake() to null and the load fills it, so a test with ScriptedBurner loads and
    // arms by itself. A failed ASSERT here leaves this helper, not the calling test.
    void start(const QString& request = QStringLiteral("StartBurnFromFilelisting"))
    {
        ASSERT_TRUE(forms::load(QStringLiteral("WriteFiles")));
        ASSERT_TRUE(fake());
        ASSERT_TRUE(requests::arm(QStringLiteral("WriteFiles.") + request, 1000));
    }

    bool finished(int timeoutMs = 20000)
    {
        return waitUntil([] { return StandInForm::fired().value(QStringLiteral("Menu.FinishBackupRun")) > 0; },
                         timeoutMs);
    }

    // isVisibleTo asks whether the frame would show if the window were shown, so the answer holds
    // even while the writer window itself is hidden. Without a writer or a frame of that name it
    // is false.
    bool visible(const QString& frame) const
    {
        auto* g = child<QWidget>(frame);
        return g && writer() && g->isVisibleTo(writer());
    }
};

// The plain good run of mode 2, which the base set-up chose: one disc is left, it is burnt and
// verified, and the row goes from 1 to 0.
TEST_F(WriteFilesTest, LastDiscOfASetIsBurntVerifiedCountedDownAndTidied)
{
    prepareFullSet(1, 1);
    QString caption;
    start();
    // The caption has to be caught while waiting, because the finish request unloads the writer
    // window and its title goes with it.
    ASSERT_TRUE(waitUntil([&] {
        if (writer() && writer()->windowTitle().contains(QLatin1String("Backup Disk")))
            caption = writer()->windowTitle();
        return StandInForm::fired().value(QStringLiteral("Menu.FinishBackupRun")) > 0;
    }));
    EXPECT_EQ(caption, QStringLiteral("  Backup Disk 1 of 1 - Dated 05/03/2024"));

    // The total stays at 1 while the discs left fall to 0, and numcd is rewritten to match, from
    // 1/1 to 0/1.
    const Row row = stateRow(QStringLiteral("CDWRITE"));
    EXPECT_EQ(row.CDNUM, 1);
    EXPECT_EQ(row.CURRENTCD, 0);
    EXPECT_EQ(row.numcd, QStringLiteral("0/1"));
    EXPECT_EQ(row.FAULT, QStringLiteral("FALSE"));
    EXPECT_EQ(ctx().CurrentDisc, 0);
    EXPECT_EQ(ctx().BusyFlag, 0);

    // The work lists of the completed set are gone, but the list of the
    // whole set, which the incremental sets built on it hold files against;
    // the oversize record reached the per-burn log first.
    EXPECT_FALSE(QFile::exists(bin() + QStringLiteral("/Fullbackuplist1.csv")));
    EXPECT_TRUE(QFile::exists(bin() + QStringLiteral("/Fulllist.csv")));
    EXPECT_FALSE(QFile::exists(bin() + QStringLiteral("/Fulllargelist.csv")));
    EXPECT_FALSE(ctx().BurnLogName.isEmpty());
    // fileText gives "<missing>" for a file it cannot open, so a missing log fails this check with
    // the text printed.
    EXPECT_TRUE(fileText(bin() + QStringLiteral("/logs/") + ctx().BurnLogName + QStringLiteral(".csv"))
                    .contains(QLatin1String("\"Oversized File for Disk\",\"C:\\Big\\big.iso\"")));
    // The one file the disc lacks was set aside for its size, which the last
    // row says: no error of the burn.
    EXPECT_TRUE(logTexts().contains(QStringLiteral("Burn Completed, 1 file(s) too large for the disk, not backed up, "
                                                   "verify data on disk to ensure data quality")))
        << logTexts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(logTexts().join(QLatin1Char('|')).contains(QLatin1String("could not be written/verified")));

    // The volume id is the number of the disc, the size of the set and the date.
    EXPECT_EQ(fake()->lastVolumeId, QStringLiteral("1/1 05/03/2024"));
    EXPECT_TRUE(fake()->JolietFS && fake()->SkipLongFilename && fake()->UDFBridge);
    // Nothing is ever replaced on the disc: what the composition never puts
    // where something is, the control refuses all the same.
    EXPECT_FALSE(fake()->FinalizeDisc || fake()->TestWrite || fake()->ReplaceFile);
    EXPECT_EQ(fake()->verifies, 1);
    // After the last disc of the set the tray is opened and drawn in again. With discs left, the
    // test of the kinds of run expects no load.
    EXPECT_EQ(fake()->ejects, 1);
    EXPECT_EQ(fake()->loads, 1);
    EXPECT_GE(StandInForm::fired().value(QStringLiteral("Menu.REFRES")), 1);
    // Comparing the whole list of delays shows two things at once: the delay is 5000 and the end
    // of the run was armed a single time.
    EXPECT_EQ(finishDelays(), QStringList{QStringLiteral("5000")});
    EXPECT_EQ(fileText(bin() + QStringLiteral("/DISK.NFO")),
              QStringLiteral("\"FullBackup Manual\"\r\n\"1 of 1\"\r\n\"Dated 05/03/2024\"\r\n"));
}

TEST_F(WriteFilesTest, DiscWithDiscsLeftOpensTheNextDiscDialogAndTheNextRequestBurnsTheNextList)
{
    prepareFullSet(2, 2);
    start();
    ASSERT_TRUE(waitUntil([] { return StandInForm::fired().value(QStringLiteral("InsertNextDisk.load")) > 0; }));
    EXPECT_EQ(stateRow(QStringLiteral("CDWRITE")).CURRENTCD, 1);
    EXPECT_EQ(stateRow(QStringLiteral("CDWRITE")).numcd, QStringLiteral("1/2"));
    // List 1 is still to be burnt, and the oversize list is kept until the set is complete.
    EXPECT_TRUE(QFile::exists(bin() + QStringLiteral("/Fullbackuplist1.csv")));
    EXPECT_TRUE(QFile::exists(bin() + QStringLiteral("/Fulllargelist.csv")));
    ASSERT_TRUE(writer());
    // The window is hidden but stays loaded, as the next request is sent to it.
    EXPECT_FALSE(writer()->isVisible());
    EXPECT_EQ(finishArmedCount(), 0);
    // A path in the image is the file's suffix, then its folder without the drive, then its name:
    // C:\Docs\d2\a.doc lies at \doc\Docs\d2\a.doc.
    EXPECT_TRUE(fake()->files.contains(QStringLiteral("\\doc\\Docs\\d2\\a.doc")));

    // The dialog hands the next disc back to the same window.
    FakeBurner* first = fake();
    ASSERT_TRUE(requests::arm(QStringLiteral("WriteFiles.StartBurnNextDisc"), 1000));
    ASSERT_TRUE(finished());
    // The factory makes a new control for a newly loaded window, so the same pointer shows that
    // the second disc went through the first window. It can still be read after the window is gone
    // because the fixture owns the controls.
    EXPECT_EQ(fake(), first);
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("InsertNextDisk")));
    EXPECT_TRUE(first->files.contains(QStringLiteral("\\doc\\Docs\\d1\\a.doc")));
    EXPECT_EQ(first->lastVolumeId, QStringLiteral("1/2 05/03/2024"));
    EXPECT_EQ(stateRow(QStringLiteral("CDWRITE")).CURRENTCD, 0);
    EXPECT_FALSE(QFile::exists(bin() + QStringLiteral("/Fullbackuplist1.csv")));
}

// The burning layer's own test double plays the two faults a virtual disc
// cannot show.
TEST_F(WriteFilesTest, ABurnErrorReachesTheFailurePanelTheLogAndTheFaultAndTheSetStaysContinuable)
{
    // Starts in the middle of a set, two discs left of three, so the row can show that a failed
    // burn changes neither number.
    prepareFullSet(3, 2);
    StandInForm::endsRun() = false;
    ScriptedBurner::install([](ScriptedBurner* b) {
        b->medium.total = 359844;
        b->medium.free = 359844;
        b->script.burn.failed = true;
        b->script.burn.error = QStringLiteral("Simulated write fault");
        b->script.burn.errorNumber = 42;
    });
    ASSERT_TRUE(forms::load(QStringLiteral("WriteFiles")));
    ASSERT_TRUE(requests::arm(QStringLiteral("WriteFiles.StartBurnFromFilelisting"), 1000));
    ASSERT_TRUE(finished());
    // This log line may come after the finish request, so it is waited for and not read at once.
    ASSERT_TRUE(waitUntil([&] { return logTexts().contains(QStringLiteral("Error, Simulated write fault - 42")); }));

    EXPECT_TRUE(visible(QStringLiteral("Frame6")));
    EXPECT_FALSE(visible(QStringLiteral("Frame2")));
    EXPECT_EQ(child<QLineEdit>(QStringLiteral("Text4"))->text(), QStringLiteral("Write Failed Simulated write fault"));
    EXPECT_TRUE(logTexts().contains(QStringLiteral("Error 101 Burn Failed - Simulated write fault - 42")));
    EXPECT_EQ(writer()->session()->state(), 0);

    // FAULT is set, but the counts stay at 2 of 3 and lists 2 and 1 are still there. A continued
    // run therefore burns list 2 again.
    const Row row = stateRow(QStringLiteral("CDWRITE"));
    EXPECT_EQ(row.FAULT, QStringLiteral("TRUE"));
    EXPECT_EQ(row.CDNUM, 3);
    EXPECT_EQ(row.CURRENTCD, 2);
    EXPECT_EQ(row.numcd, QStringLiteral("2/3"));
    EXPECT_EQ(ctx().CurrentDisc, 2);
    EXPECT_TRUE(QFile::exists(bin() + QStringLiteral("/Fullbackuplist2.csv")));
    EXPECT_TRUE(QFile::exists(bin() + QStringLiteral("/Fullbackuplist1.csv")));
    EXPECT_TRUE(QFile::exists(bin() + QStringLiteral("/Fulllist.csv")));
    ASSERT_TRUE(ScriptedBurner::last());
    // A write that failed must not go on to the verify.
    EXPECT_FALSE(ScriptedBurner::last()->calls.contains(QStringLiteral("VerifyDisc(0,1)")));
    ScriptedBurner::uninstall();
}

// The write succeeds and the verify reports one bad file. The disc was written, yet it must not be
// counted down, since its data did not read back as it should.
TEST_F(WriteFilesTest, AVerifyMismatchIsLoggedPerFileFaultedAndTheDiscDoesNotCount)
{
    prepareFullSet(3, 3);
    StandInForm::endsRun() = false;
    ScriptedBurner::install([](ScriptedBurner* b) {
        b->medium.total = 359844;
        b->medium.free = 359844;
        // File ids count from 0 in the order of the list: 0 is a.doc and 1 is b.txt.
        b->script.verifyFailedFiles = {1};
    });
    ASSERT_TRUE(forms::load(QStringLiteral("WriteFiles")));
    ASSERT_TRUE(requests::arm(QStringLiteral("WriteFiles.StartBurnFromFilelisting"), 1000));
    ASSERT_TRUE(finished());

    // The report names the source file on the computer, not its path in the image.
    const QString second = homeDir() + QStringLiteral("/Docs/d3/b.txt");
    auto* lb = child<QListWidget>(QStringLiteral("lbDebug"));
    ASSERT_TRUE(lb);
    QStringList items;
    for (int i = 0; i < lb->count(); ++i)
        items << lb->item(i)->text();
    // One line for the bad file with its id, then the closing line. The exact comparison also
    // shows that a.doc, which verified well, adds no line.
    EXPECT_EQ(items, (QStringList{QStringLiteral("Verify Failed, at file ") + second + QStringLiteral(" - 1"),
                                  QStringLiteral("Verify Complete ... Write Failed")}));
    EXPECT_TRUE(visible(QStringLiteral("Frame6")));
    EXPECT_EQ(child<QLineEdit>(QStringLiteral("Text4"))->text(), QStringLiteral("Verify Complete ... Write Failed"));
    EXPECT_TRUE(logTexts().contains(QStringLiteral("Error Disk Verification Failed - BQError 102")));
    // This failure ends the run after 3000, where the other failures tested here with a delay of
    // their own use 5000.
    EXPECT_EQ(finishDelays(), QStringList{QStringLiteral("3000")});

    const QString log = fileText(bin() + QStringLiteral("/logs/") + ctx().BurnLogName + QStringLiteral(".csv"));
    EXPECT_TRUE(log.contains(QStringLiteral("\"File Verification Failed\",\"") + second + QLatin1Char('"')))
        << log.toStdString();

    // The row stays at 3 of 3 with its list kept, so the same disc is burnt again when the set is
    // continued. The disc that failed is not ejected.
    const Row row = stateRow(QStringLiteral("CDWRITE"));
    EXPECT_EQ(row.FAULT, QStringLiteral("TRUE"));
    EXPECT_EQ(row.CURRENTCD, 3);
    EXPECT_EQ(row.numcd, QStringLiteral("3/3"));
    EXPECT_EQ(ctx().CurrentDisc, 3);
    EXPECT_TRUE(QFile::exists(bin() + QStringLiteral("/Fullbackuplist3.csv")));
    EXPECT_TRUE(QFile::exists(bin() + QStringLiteral("/Fulllargelist.csv")));
    ASSERT_TRUE(ScriptedBurner::last());
    EXPECT_FALSE(ScriptedBurner::last()->calls.contains(QStringLiteral("EjectMedium()")));
    ScriptedBurner::uninstall();
}

// A verified file whose name is longer than its field ("Verified File"):
// the field shows the name shortened, the whole of it as its tooltip, and
// the window keeps every control whole while it shows it.
TEST_F(WriteFilesTest, AVerifiedFileOfALongNameShowsShortenedInAWindowThatFits)
{
    // The name comes from the control's script, not from the two small files of the list, so its
    // length does not depend on what the file system allows.
    prepareFullSet(1, 1);
    StandInForm::endsRun() = false;
    const QString name = QStringLiteral("C:\\Documents\\Reports\\Annual report 2023, final version as sent to the "
                                        "board and the auditors with every appendix.doc");
    ScriptedBurner::install([&](ScriptedBurner* b) {
        b->medium.total = 359844;
        b->medium.free = 359844;
        b->script.verifyFileNames = {name};
    });
    ASSERT_TRUE(forms::load(QStringLiteral("WriteFiles")));
    ScriptedBurner* control = ScriptedBurner::last();
    ASSERT_TRUE(control);
    // Looked at as the writer has shown the file, before the next event.
    windowfit::LabelSeen field;
    // Qt calls slots in the order they were connected. This one is connected after the window has
    // loaded, so the window's own handler has filled the label first. Taking just file 0 keeps a
    // later report from overwriting what was seen.
    QObject::connect(control, &MCDBControl::OnVerifyDone, writer(), [&](int, int fileId, bool) {
        if (fileId == 0)
            field = windowfit::seeLabel(writer(), QStringLiteral("Label41"));
    });
    ASSERT_TRUE(requests::arm(QStringLiteral("WriteFiles.StartBurnFromFilelisting"), 1000));
    ASSERT_TRUE(finished());
    ASSERT_TRUE(field.seen);
    EXPECT_EQ(field.text, name + QStringLiteral(" - 0"));
    EXPECT_TRUE(field.shortened);
    EXPECT_TRUE(field.misfits.isEmpty()) << field.misfits.join(QLatin1Char('\n')).toStdString();
    ScriptedBurner::uninstall();
}

// A row with no discs left means that the set is already complete. The job is refused before a
// burn, and the text depends on the mode, which also chooses the table that is read.
TEST_F(WriteFilesTest, ACompleteSetIsRefusedWithTheTextOfItsKind)
{
    const struct {
        int mode;
        QString table;
        QString text;
    } cases[] = {
        {2, QStringLiteral("CDWRITE"), QStringLiteral("Error Burn Failed, Contents Already backed Up - BQError 106")},
        {16, QStringLiteral("CDWRITELGE"), QStringLiteral("Error Burn Failed, Contents Already backed Up - BQError 106.1")},
        {22, QStringLiteral("CDWRITEENC"), QStringLiteral("Error Burn Failed, Contents Already backed Up - BQError 106.2")},
        {8, QStringLiteral("CDWRITEINC"), QStringLiteral("Error Burn Failed, Contents Already backed Up - BQError 107")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Both records are static and outlive a case. Left as they are, finished() would return at
        // once and the list of delays would grow with each case.
        StandInForm::fired().clear();
        requests::armLog().clear();
        ctx().BackupMode = c.mode;
        // The row starts with FAULT at TRUE, so the FALSE expected below shows that the refusal
        // clears an old fault mark.
        setStateRow(c.table, 3, 0, kDate, QStringLiteral("TRUE"));
        start();
        ASSERT_TRUE(finished());
        EXPECT_EQ(logTexts().constLast(), c.text);
        EXPECT_EQ(finishDelays(), QStringList{QStringLiteral("5000")});
        EXPECT_EQ(stateRow(c.table).FAULT, QStringLiteral("FALSE"));
        // The -1 makes a missing control fail the comparison and avoids reading through a null
        // pointer.
        EXPECT_EQ(fake() ? fake()->burns : -1, 0);
        forms::unload(QStringLiteral("WriteFiles"));
        settle();
    }
}

// The check of the medium comes before the row is read and before DISK.NFO is written, so the run
// fails with its own counters still unrelated to the set.
TEST_F(WriteFilesTest, ADiscThatIsNotWritableFailsBeforeTheStateRowIsRead)
{
    prepareFullSet(2, 2);
    // Filled beforehand with a text no run writes; finding "old" afterwards shows that the file
    // was not rewritten.
    QFile nfo(bin() + QStringLiteral("/DISK.NFO"));
    ASSERT_TRUE(nfo.open(QIODevice::WriteOnly));
    nfo.write("old");
    nfo.close();
    // An unattended run arms its own end after this failure. The same failure in an interactive
    // run waits in the panel for Exit or Retry, as the exit and retry test shows.
    ctx().UnattendedRun = 1;
    // The run's counters are not those of the row: the fault record must
    // not write them into it.
    ctx().CurrentDisc = 1;
    ctx().DiscCount = 5;
    StandInForm::endsRun() = false;
    useFake([](FakeBurner& f) {
        f.medium.writable = false;
        f.error = QStringLiteral("no disc");
        f.errorNumber = 3;
    });
    ASSERT_TRUE(forms::load(QStringLiteral("WriteFiles")));
    ASSERT_TRUE(requests::arm(QStringLiteral("WriteFiles.StartBurnFromFilelisting"), 1000));
    ASSERT_TRUE(finished());
    EXPECT_EQ(panel2(), QStringLiteral("Disk not writable, (no disc)"));
    EXPECT_EQ(logTexts().constLast(), QStringLiteral("Error 122 Burn Failed, Media not Writeable - no disc - 3"));
    EXPECT_EQ(child<QCheckBox>(QStringLiteral("Check3"))->checkState(), Qt::PartiallyChecked);
    EXPECT_TRUE(visible(QStringLiteral("Frame6")));
    // With nobody at the window, Retry and Exit are disabled; in the interactive run Exit is
    // enabled.
    EXPECT_FALSE(child<QPushButton>(QStringLiteral("Command8"))->isEnabled());
    EXPECT_FALSE(child<QPushButton>(QStringLiteral("Command6"))->isEnabled());
    EXPECT_EQ(finishDelays(), QStringList{QStringLiteral("5000")});
    EXPECT_EQ(fileText(bin() + QStringLiteral("/DISK.NFO")), QStringLiteral("old"));
    // The row must keep its own 2 of 2. Had the run's counters been written, it would read 1 and
    // 1/5.
    const Row row = stateRow(QStringLiteral("CDWRITE"));
    EXPECT_EQ(row.FAULT, QStringLiteral("TRUE"));
    EXPECT_EQ(row.CURRENTCD, 2);
    EXPECT_EQ(row.numcd, QStringLiteral("2/2"));
}

// The control reports no error here. The writer itself must notice that data stayed in the cache
// (120) or in the drive's buffer (121), or that fewer blocks were written than the image has
// (123), and must then skip the verify.
TEST_F(WriteFilesTest, TheWriteCheckReadsTheControlsCounters)
{
    const struct {
        qint64 cache, buffer, shortBy;
        QString panel;
        QString event;
    } cases[] = {
        {5, 0, 0, QStringLiteral("Write Failed, e"), QStringLiteral("Error 120 Burn Failed - e - 9")},
        {0, 12, 0, QStringLiteral("Write Failed e"), QStringLiteral("Error 121 Burn Failed - e - 9")},
        // Read from the control, one block short already shows in the MB
        // texts: the first check (123) catches it.
        {0, 0, 1, QStringLiteral("Write Failed e"), QStringLiteral("Error 123 Burn Failed - e - 9")},
        {0, 0, 1000, QStringLiteral("Write Failed e"), QStringLiteral("Error 123 Burn Failed - e - 9")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event.toStdString());
        StandInForm::fired().clear();
        requests::armLog().clear();
        StandInForm::endsRun() = false;
        ctx().UnattendedRun = 1;
        prepareFullSet(1, 1);
        // The case is copied into the setup because the factory keeps it until the next useFake,
        // and runs it when the window loads.
        useFake([c](FakeBurner& f) {
            f.leftInCache = c.cache;
            f.bufferLeft = c.buffer;
            f.writtenShort = c.shortBy;
            // Fixes the image at 5000 blocks whatever the lists hold. The short cases then report
            // 4999 and 4000 blocks written; at 2048 bytes a block, one block short is 9.7637 MB
            // against 9.7656 MB.
            f.imageSize = 5000;
            f.error = QStringLiteral("e");
            f.errorNumber = 9;
        });
        start();
        ASSERT_TRUE(finished());
        EXPECT_EQ(panel2(), c.panel);
        EXPECT_TRUE(logTexts().contains(c.event));
        EXPECT_EQ(fake()->verifies, 0);
        EXPECT_EQ(stateRow(QStringLiteral("CDWRITE")).FAULT, QStringLiteral("TRUE"));
        EXPECT_EQ(stateRow(QStringLiteral("CDWRITE")).CURRENTCD, 1);
        // The window is unloaded by hand because endsRun() is off. The next case needs a fresh
        // window, as the control with its new setup is made on loading.
        forms::unload(QStringLiteral("WriteFiles"));
        settle();
    }
}

TEST_F(WriteFilesTest, SpaceRulesEraseOncePerAttempt)
{
    // A rewritable disc whose space is used up: one quick erase, then the
    // same attempt burns the erased disc.
    prepareFullSet(1, 1);
    // The two small files take one block each on top of the fake's 160, so 100 free blocks are too
    // few. The erase sets the sessions to 0 and frees the whole 359844 blocks, and the image then
    // fits.
    useFake([](FakeBurner& f) {
        f.medium.sessions = 1;
        f.medium.free = 100;
    });
    ASSERT_TRUE(forms::load(QStringLiteral("WriteFiles")));
    FakeBurner* f = fake();
    ASSERT_TRUE(f);
    ASSERT_TRUE(requests::arm(QStringLiteral("WriteFiles.StartBurnFromFilelisting"), 1000));
    ASSERT_TRUE(finished());
    // One erase and one burn: the erase is followed by the burn in the same attempt, without a new
    // start request.
    EXPECT_EQ(f->erases, 1);
    EXPECT_EQ(f->burns, 1);
    // The erased disc had no session left to import.
    EXPECT_EQ(f->calls.filter(QStringLiteral("ImportSession")).size(), 1);
    EXPECT_EQ(stateRow(QStringLiteral("CDWRITE")).CURRENTCD, 0);
}

TEST_F(WriteFilesTest, SpaceFailuresAndTheirTexts)
{
    // The texts count 2 KB a block and 1000 KB a MB: 350000 blocks show as 700 MB. The first case
    // lacks free space; in the second even the whole medium, 680 MB, is too small. In the third
    // the image equals the free space, which is not enough: the disc is erased, gains nothing and
    // fails with 700/700. The last image is the bare 160 blocks of an image without files.
    const struct {
        qint64 image, freeBlocks, total;
        int erasable;
        bool eraseKeepsFull;
        QString panel;
        QString event;
        int erases;
    } cases[] = {
        {350000, 300000, 400000, 0, false, QStringLiteral("Not Enough Space on Disk "),
         QStringLiteral("Error 112, Insufficient free space (required/available) = 700 MB/600 MB"), 0},
        {350000, 300000, 340000, 0, false, QStringLiteral("Not Enough Space on Disk "),
         QStringLiteral("Error 112, Insufficient media size (required/available) = 700 MB/680 MB"), 0},
        {350000, 350000, 400000, 1, true, QStringLiteral("Erased Disk, not enough space on disk"),
         QStringLiteral("Error 112, Insufficient free space (required/available) = 700 MB/700 MB"), 1},
        {160, 300000, 400000, 0, false, QStringLiteral("No Data Present"),
         QStringLiteral("Error 108 Burn Failed No Files to Backup -  - 0"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event.toStdString());
        StandInForm::fired().clear();
        requests::armLog().clear();
        StandInForm::endsRun() = false;
        prepareFullSet(1, 1);
        useFake([c](FakeBurner& f) {
            // A fixed size stands for an image of hundreds of MB, so no large files have to be
            // made.
            f.imageSize = c.image;
            f.medium.free = c.freeBlocks;
            f.medium.total = c.total;
            f.medium.erasable = c.erasable;
            f.eraseFrees = !c.eraseKeepsFull;
        });
        ctx().UnattendedRun = 1;
        ASSERT_TRUE(forms::load(QStringLiteral("WriteFiles")));
        FakeBurner* f = fake();
        ASSERT_TRUE(f);
        ASSERT_TRUE(requests::arm(QStringLiteral("WriteFiles.StartBurnFromFilelisting"), 1000));
        ASSERT_TRUE(finished());
        EXPECT_EQ(panel2(), c.panel);
        EXPECT_EQ(logTexts().constLast(), c.event);
        EXPECT_EQ(f->erases, c.erases);
        EXPECT_EQ(f->burns, 0);
        // The mark of a tried erase is back at 0 when the attempt has ended, so a later attempt
        // may erase again.
        EXPECT_EQ(ctx().EraseTried, 0);
        EXPECT_EQ(stateRow(QStringLiteral("CDWRITE")).FAULT, QStringLiteral("TRUE"));
        forms::unload(QStringLiteral("WriteFiles"));
        settle();
    }
}

TEST_F(WriteFilesTest, WriteSpeedFollowsTheClassOfTheDisc)
{
    // One step is 176.46 KB/s and the speed asked for is rounded: 4 steps are 705.84, so 706; 8
    // are 1411.68, so 1412; 40 are 7058.4, so 7058. The two larger media cut a factor of 12 to 4
    // and 2. On the smallest, factors 3 and 0 both ask for 40 steps. Where the control answers 0,
    // the label is worked out from the factor itself and the factor ends at 0.
    const struct {
        qint64 total;
        int factor;
        bool zero;
        int set;
        QString label;
        int factorAfter;
    } cases[] = {
        {2295104, 12, false, 706, QStringLiteral("4x(706 KB/s)"), 4},
        {4173824, 12, false, 353, QStringLiteral("2x(353 KB/s)"), 2},
        {359844, 3, false, 7058, QStringLiteral("40x(7058 KB/s)"), 40},
        {359844, 8, true, 1412, QStringLiteral("8x(1411.68 KB/s)"), 0},
        {359844, 0, true, 7058, QStringLiteral("0x(0 KB/s)"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        setStateRow(QStringLiteral("CDWRITE"), 1, 0, kDate); // refused right after the speed step
        ctx().WriteSpeedFactor = c.factor;
        useFake([c](FakeBurner& f) {
            f.medium.total = c.total;
            f.reportZeroSpeed = c.zero;
        });
        StandInForm::fired().clear();
        StandInForm::endsRun() = false;
        ASSERT_TRUE(forms::load(QStringLiteral("WriteFiles")));
        FakeBurner* f = fake();
        ASSERT_TRUE(requests::arm(QStringLiteral("WriteFiles.StartBurnFromFilelisting"), 1000));
        ASSERT_TRUE(finished());
        // What was asked of the control and what the labels show are checked apart, since they
        // differ when the control reports no speed: 7058 is asked for while the label reads 0x.
        EXPECT_EQ(f->askedWriteSpeed(), c.set);
        EXPECT_EQ(label(42), c.label);
        EXPECT_EQ(label(44), c.label);
        EXPECT_EQ(ctx().WriteSpeedFactor, c.factorAfter);
        forms::unload(QStringLiteral("WriteFiles"));
        settle();
    }
}

// A start request closes the window it came from and sets whether the drive may be changed: 1 for
// the listing windows, 0 for the requests that continue a set.
TEST_F(WriteFilesTest, StartRequestsUnloadTheirSenderAndOnlyListingsAllowDeviceChange)
{
    const struct {
        QString request;
        QString sender;
        int allowed;
    } cases[] = {
        {QStringLiteral("StartBurnFromFilelisting"), QStringLiteral("Filelisting"), 1},
        {QStringLiteral("StartBurnFromFilelistingAuto"), QStringLiteral("FilelistingAuto"), 1},
        {QStringLiteral("StartBurnFromIncremental"), QStringLiteral("Incremental"), 1},
        {QStringLiteral("StartBurnFromIncrementalAuto"), QStringLiteral("IncrementalAuto"), 1},
        {QStringLiteral("StartBurnFromLargeFile"), QStringLiteral("LargeFile"), 1},
        {QStringLiteral("StartBurnFromEncryptManual"), QStringLiteral("FilelistingMANEncrypt"), 1},
        {QStringLiteral("StartBurnFromEncryptAuto"), QStringLiteral("FilelistingAutoEncrypt"), 1},
        {QStringLiteral("StartBurnNextDisc"), QStringLiteral("InsertNextDisk"), 0},
        {QStringLiteral("StartBurnScheduledFullContinue"), QStringLiteral("InsertDiskAUTO"), 0},
        {QStringLiteral("StartBurnScheduledEncryptContinue"), QStringLiteral("InsertDiskAUTO"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.toStdString());
        forms::registerForm(c.sender, [c] { return new StandInForm(c.sender, {}); });
        ASSERT_TRUE(forms::load(c.sender));
        // Both rows have no discs left, so the job ends at the refusal and adds a single log line.
        // That line is what the count below relies on.
        setStateRow(QStringLiteral("CDWRITEINC"), 1, 0, kDate);
        setStateRow(QStringLiteral("CDWRITE"), 1, 0, kDate);
        ctx().BackupMode = 2;
        ctx().DeviceChangeAllowed = 0;
        StandInForm::fired().clear();
        const int before = logTexts().size();
        start(c.request);
        ASSERT_TRUE(finished());
        EXPECT_FALSE(forms::isLoaded(c.sender));
        EXPECT_EQ(ctx().DeviceChangeAllowed, c.allowed);
        EXPECT_EQ(logTexts().size(), before + 1); // the job ran once
        settle();
    }
}

// The two ways out of the failure panel in an interactive run: Exit ends the run, Retry keeps it
// going and passes the disc to the next-disc dialog.
TEST_F(WriteFilesTest, ExitAndRetryAfterAFailure)
{
    prepareFullSet(2, 2);
    StandInForm::endsRun() = false;
    useFake([](FakeBurner& f) { f.medium.writable = false; });
    ctx().CurrentDisc = 2;
    ctx().DiscCount = 2;
    start();
    ASSERT_TRUE(waitUntil([&] { return visible(QStringLiteral("Frame6")); }));
    settle();
    EXPECT_EQ(finishArmedCount(), 0); // interactive: the panel waits
    ASSERT_TRUE(child<QPushButton>(QStringLiteral("Command6"))->isEnabled());

    // A pending start request is cancelled by Exit.
    writer()->request(QStringLiteral("StartBurnNextDisc"))->arm(100000);
    child<QPushButton>(QStringLiteral("Command6"))->click();
    EXPECT_EQ(ctx().BusyFlag, 0);
    EXPECT_FALSE(writer()->isVisible());
    EXPECT_FALSE(writer()->request(QStringLiteral("StartBurnNextDisc"))->isArmed());
    EXPECT_EQ(finishDelays(), QStringList{QStringLiteral("100")});
    ASSERT_TRUE(finished());
    forms::unload(QStringLiteral("WriteFiles"));
    settle();

    // Retry hands the same disc to the next-disc dialog.
    StandInForm::endsRun() = true;
    // Clears the delays left by Exit. The run flag, which Exit cleared, is then set again, so that
    // its value after Retry means something.
    requests::armLog().clear();
    ctx().BusyFlag = 1;
    start();
    // Waits for the panel and not for finished(), whose count is still above 0 from the Exit part.
    ASSERT_TRUE(waitUntil([&] { return visible(QStringLiteral("Frame6")); }));
    child<QPushButton>(QStringLiteral("Command8"))->click();
    EXPECT_TRUE(forms::isLoaded(QStringLiteral("InsertNextDisk")));
    EXPECT_TRUE(requests::armLog().contains(QStringLiteral("InsertNextDisk.CloseWriterForRetry 100")));
    ASSERT_TRUE(waitUntil([] { return !forms::isLoaded(QStringLiteral("WriteFiles")); }));
    // Retry does not end the run: the flag stays set and the disc number stays at 2.
    EXPECT_EQ(ctx().BusyFlag, 1);
    EXPECT_EQ(ctx().CurrentDisc, 2);
}

// Calls FAULTRECORDED directly. The row has no discs left, so the test also shows that recording a
// fault does not tidy away the lists of the set.
TEST_F(WriteFilesTest, AFaultRecordMarksTheRowAndTouchesNothingElse)
{
    prepareFullSet(3, 0);
    ASSERT_TRUE(forms::load(QStringLiteral("WriteFiles")));
    // With modes 0 and 1 the call leaves the full set's row as it was.
    for (int mode : {0, 1}) {
        ctx().BackupMode = mode;
        writer()->FAULTRECORDED();
        EXPECT_EQ(stateRow(QStringLiteral("CDWRITE")).FAULT, QStringLiteral("FALSE"));
    }
    ctx().BackupMode = 3;
    // The counters match the row, 0 of 3, so that FAULT is the one value that should differ
    // afterwards.
    ctx().CurrentDisc = 0;
    ctx().DiscCount = 3;
    writer()->FAULTRECORDED();
    const Row row = stateRow(QStringLiteral("CDWRITE"));
    EXPECT_EQ(row.FAULT, QStringLiteral("TRUE"));
    EXPECT_EQ(row.CURRENTCD, 0);
    EXPECT_EQ(row.CDNUM, 3);
    EXPECT_EQ(row.numcd, QStringLiteral("0/3"));
    EXPECT_TRUE(QFile::exists(bin() + QStringLiteral("/Fullbackuplist1.csv")));
    EXPECT_TRUE(QFile::exists(bin() + QStringLiteral("/Fulllist.csv")));
}

TEST_F(WriteFilesTest, FaultShowsTheFailureWindowAndEndsTheRun)
{
    ASSERT_TRUE(forms::load(QStringLiteral("WriteFiles")));
    ctx().BackupKindText = QStringLiteral("LargeFile Backup Manual");
    ctx().LastMessage = QStringLiteral("Error, Could not Copy, file not Found - x.1 BQError 112.3, ");
    writer()->show();
    writer()->FAULT();
    EXPECT_FALSE(writer()->isVisible());
    EXPECT_EQ(ctx().BusyFlag, 0);
    EXPECT_EQ(finishDelays(), QStringList{QStringLiteral("5000")});
    // The first label of the failure window carries the kind of backup that failed.
    if (Form* f = forms::get(QStringLiteral("Faulty"))) {
        auto* l1 = f->findChild<QLabel*>(QStringLiteral("Label1"));
        ASSERT_TRUE(l1);
        EXPECT_EQ(l1->text(), ctx().BackupKindText);
    }
}

TEST_F(WriteFilesTest, TheIndicatorsAndTheErrorBoxBehaveAsIndicators)
{
    ASSERT_TRUE(forms::load(QStringLiteral("WriteFiles")));
    writer()->show();
    auto* box = child<QCheckBox>(QStringLiteral("Check4"));
    ASSERT_TRUE(box);
    // A click would normally toggle a check box. It is tried from both states, since staying
    // unchecked alone could also come from a box that clears itself.
    box->click();
    EXPECT_EQ(box->checkState(), Qt::Unchecked);
    box->setCheckState(Qt::Checked);
    box->click();
    EXPECT_EQ(box->checkState(), Qt::Checked);

    auto* text4 = child<QLineEdit>(QStringLiteral("Text4"));
    text4->setText(QStringLiteral("Write Failed because of something long"));
    // The field may be too short for its text, so a press on it shows the whole text in a message
    // box.
    QTest::mousePress(text4, Qt::LeftButton);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown.first().text, QStringLiteral("Write Failed because of something long"));

    auto* cb = child<QComboBox>(QStringLiteral("CBSPEED"));
    ASSERT_TRUE(cb);
    // A letter typed into the speed list brings up a message and leaves the list's text empty;
    // Return passes without one.
    QTest::keyClick(cb, Qt::Key_A);
    ASSERT_EQ(boxes.shown.size(), 2);
    EXPECT_EQ(boxes.shown.last().text, QStringLiteral("Make Selection only"));
    EXPECT_EQ(cb->currentText(), QString());
    QTest::keyClick(cb, Qt::Key_Return);
    EXPECT_EQ(boxes.shown.size(), 2);

    cb->addItem(QStringLiteral("Max"));
    // The factor comes from the entry's data, not from its text: 8 steps are 1411.68 KB/s, asked
    // of the control as 1412 although the entry reads 1411.
    cb->addItem(QStringLiteral("8x(1411 KB/s)"), 8); // an entry carries its number of steps
    cb->setCurrentIndex(1);
    writer()->CBSPEED_Click();
    EXPECT_EQ(ctx().WriteSpeedFactor, 8);
    EXPECT_EQ(qobject_cast<FakeBurner*>(writer()->mcdb())->askedWriteSpeed(), 1412);
}

TEST_F(WriteFilesTest, PollShowsTheClosingClockAndUnknownStates)
{
    ASSERT_TRUE(forms::load(QStringLiteral("WriteFiles")));
    WriteFiles* w = writer();
    auto* b = qobject_cast<FakeBurner*>(w->mcdb());
    ASSERT_TRUE(b);
    // Burn() then starts no timers, so the readings passed to ShowKitState by hand are the ones
    // that move the session on.
    b->holdBurn = true;
    // A write asked for and seen writing.
    ASSERT_TRUE(w->session()->write(1000));
    // The session is at 1 once a write is asked for, at 2 once a writing state has been seen, and
    // at 3 while the disc is being closed.
    w->ShowKitState(MCDBControl::StateWriting);
    ASSERT_EQ(w->session()->state(), 2);
    // Each closing reading counts as one second, so 61 of them show as 1:01 however fast the loop
    // runs.
    for (int i = 0; i < 61; ++i)
        w->ShowKitState(4);
    EXPECT_EQ(w->session()->state(), 3);
    EXPECT_EQ(label(7), QStringLiteral("1:01"));
    EXPECT_EQ(w->panelText(1), QStringLiteral("1:01"));
    // Goes on to 130 readings in total, past two minutes; the bar must still be inside its range,
    // at 238 of 240.
    for (int i = 61; i < 130; ++i)
        w->ShowKitState(4);
    EXPECT_EQ(child<writer::FloatBar>(QStringLiteral("pBarBufferSW"))->valueF(), 238);
    EXPECT_EQ(child<writer::FloatBar>(QStringLiteral("pBarBufferSW"))->maxF(), 240);
    // States without a text of their own are shown by number, with a leading space.
    for (int s : {3, 7, 10}) {
        w->ShowKitState(s);
        EXPECT_EQ(w->panelText(2), QStringLiteral(" State: %1").arg(s));
    }
    // A write asked for again, and an idle reading before the drive starts.
    ASSERT_TRUE(w->session()->write(1000));
    ASSERT_EQ(w->session()->state(), 1);
    // The drive may still read idle just after a write was asked for. That must not be taken for
    // the end of the burn, so the session stays at 1.
    w->ShowKitState(0);
    EXPECT_EQ(child<QLabel>(QStringLiteral("msg"))->text(), QStringLiteral("Idle"));
    EXPECT_EQ(w->session()->state(), 1);
}

// After a good disc with one more to go, the mode decides what follows: the next-disc dialog, or
// the end of the run with the set left to be continued. In each case the row goes from 2 to 1.
TEST_F(WriteFilesTest, AVerifiedDiscWithDiscsLeftGoesOnByTheKindOfRun)
{
    const struct {
        int mode;
        QString startMode;
        bool nextDialog;
        QString finish; // delay of the end of the run, empty: not armed
        int ejects;
    } cases[] = {
        {3, QString(), true, QString(), 1},                          // Auto: the next-disc dialog
        {4, QString(), false, QStringLiteral("5000"), 1},            // Auto & Shutdown: one disc per run
        {9, QString(), false, QStringLiteral("5000"), 1},
        {5, QStringLiteral("FULL"), false, QStringLiteral("100"), 0}, // scheduled: the tray stays shut
        {6, QStringLiteral("FULLSHUT"), false, QStringLiteral("100"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        StandInForm::fired().clear();
        requests::armLog().clear();
        StandInForm::endsRun() = false;
        ctx().BackupMode = c.mode;
        // Set for each case, empty ones included, so that a scheduled start mode does not carry
        // over into the next.
        ctx().StartMode = c.startMode;
        ctx().UnattendedRun = 1;
        const QString table = c.mode >= 7 ? QStringLiteral("CDWRITEINC") : QStringLiteral("CDWRITE");
        const QString list = c.mode >= 7 ? QStringLiteral("/Incbackuplist2.csv") : QStringLiteral("/Fullbackuplist2.csv");
        writeList(bin() + list, {listRow(QStringLiteral("Docs/a.doc"), "alpha")});
        setStateRow(table, 2, 2, kDate);
        start();
        // Waits for whichever of the two outcomes comes first; the settle() after it gives the
        // other a chance to show up, so the checks below would catch both happening.
        ASSERT_TRUE(waitUntil([&] {
            return StandInForm::fired().value(QStringLiteral("InsertNextDisk.load")) > 0
                   || StandInForm::fired().value(QStringLiteral("Menu.FinishBackupRun")) > 0;
        }));
        settle();
        EXPECT_EQ(StandInForm::fired().value(QStringLiteral("InsertNextDisk.load")) > 0, c.nextDialog);
        // Joining the delays turns "not armed" into an empty string and would show a second arming
        // as a comma.
        EXPECT_EQ(finishDelays().join(QLatin1Char(',')), c.finish);
        EXPECT_EQ(fake()->ejects, c.ejects);
        EXPECT_EQ(fake()->loads, 0);
        EXPECT_FALSE(writer()->isVisible());
        EXPECT_EQ(stateRow(table).CURRENTCD, 1);
        forms::unload(QStringLiteral("WriteFiles"));
        forms::unload(QStringLiteral("InsertNextDisk"));
        settle();
    }
}

// The erase is tried because only 10 blocks are free. When it fails the run ends without a burn or
// a second erase, and the row keeps both its count and FAULT at FALSE, unlike after the space
// failures.
TEST_F(WriteFilesTest, AFailedEraseEndsTheRunWithoutTouchingTheSet)
{
    prepareFullSet(1, 1);
    StandInForm::endsRun() = false;
    useFake([](FakeBurner& f) {
        f.medium.sessions = 1;
        f.medium.free = 10;
        f.eraseFails = true;
        f.error = QStringLiteral("erase refused");
    });
    start();
    ASSERT_TRUE(finished());
    EXPECT_EQ(panel2(), QStringLiteral("Erase Failed, erase refused"));
    EXPECT_EQ(logTexts().constLast(), QStringLiteral("Error Erase Failed - BQError 102"));
    EXPECT_EQ(finishDelays(), QStringList{QStringLiteral("5000")});
    EXPECT_EQ(fake()->erases, 1);
    EXPECT_EQ(fake()->burns, 0);
    const Row row = stateRow(QStringLiteral("CDWRITE"));
    EXPECT_EQ(row.CURRENTCD, 1);
    EXPECT_EQ(row.FAULT, QStringLiteral("FALSE"));
}

TEST_F(WriteFilesTest, AbortCopyStopsTheBurnAndEndsTheRun)
{
    prepareFullSet(2, 2);
    StandInForm::endsRun() = false;
    ScriptedBurner::install([](ScriptedBurner* b) {
        b->medium.total = 359844;
        b->medium.free = 359844;
        // A writing step this long cannot end by itself during the test, so the abort is what
        // stops it.
        ScriptedBurner::Step writing;
        writing.state = MCDBControl::StateWriting;
        writing.polls = 100000;
        writing.ms = 1000000;
        writing.maxMs = 1000000;
        b->script.burn.steps = {writing};
    });
    ASSERT_TRUE(forms::load(QStringLiteral("WriteFiles")));
    ASSERT_TRUE(requests::arm(QStringLiteral("WriteFiles.StartBurnFromFilelisting"), 1000));
    // The button is pressed only when the session has seen the drive writing; earlier there would
    // be no running burn to stop.
    ASSERT_TRUE(waitUntil([this] { return writer() && writer()->session()->state() == 2; }));
    child<QPushButton>(QStringLiteral("Command2"))->click();
    ASSERT_TRUE(finished());
    ScriptedBurner* b = ScriptedBurner::last();
    ASSERT_TRUE(b);
    const int abortAt = b->calls.indexOf(QStringLiteral("AbortOperation()"));
    ASSERT_GE(abortAt, 0);
    // The order matters: the burn is stopped first, then the image is emptied, and the medium must
    // be unlocked before the tray can open. Taking five calls from the abort on also shows that
    // nothing else comes between them.
    const QStringList after = b->calls.mid(abortAt, 5);
    EXPECT_EQ(after, (QStringList{QStringLiteral("AbortOperation()"), QStringLiteral("ClearAll()"),
                                  QStringLiteral("UnlockMedium()"), QStringLiteral("EjectMedium()"),
                                  QStringLiteral("LoadMedium()")}));
    EXPECT_TRUE(waitUntil([&] { return panel2().startsWith(QLatin1String("User Aborting ")); }));
    EXPECT_TRUE(finishDelays().contains(QStringLiteral("5000")));
    // An aborted disc is not counted down, so it is still the next one to burn.
    EXPECT_EQ(stateRow(QStringLiteral("CDWRITE")).CURRENTCD, 2);
    ScriptedBurner::uninstall();
}

TEST_F(WriteFilesTest, CompletingASetTidiesAwayTheWorkFilesOfItsKindOnly)
{
    // The encrypted and large-file discs carry the key file.
    ASSERT_NO_FATAL_FAILURE(useKey());
    // Work files of every kind lie side by side; only the completed kind's go.
    auto makeWorkFiles = [this] {
        // Opening for writing creates empty files. The test is about which names remain, not about
        // what the lists hold.
        for (const char* n : {"Fullbackuplist1.csv", "Fulllist.csv", "Incbackuplist1.csv", "IncFulllist.csv",
                              "Ebackuplist1.csv", "EFulllist.csv", "ErrorEncrypt.csv", "LARGEFILEBACKUP.csv",
                              "LargefullList.csv"}) {
            QFile f(bin() + QLatin1Char('/') + QLatin1String(n));
            f.open(QIODevice::WriteOnly);
        }
        QDir().mkpath(bin() + QStringLiteral("/ENCODE/doc"));
        QDir().mkpath(bin() + QStringLiteral("/largefiles"));
    };
    // Modes 20, 14 and 2 remove their own kind's work files, folders included, and leave the
    // others'. Mode 7 removes none of the files checked: its own lists are among those that must
    // stay.
    const struct {
        int mode;
        QString table;
        QStringList gone;
        QStringList kept;
    } cases[] = {
        {20, QStringLiteral("CDWRITEENC"),
         {QStringLiteral("Ebackuplist1.csv"), QStringLiteral("EFulllist.csv"), QStringLiteral("ErrorEncrypt.csv"),
          QStringLiteral("ENCODE")},
         {QStringLiteral("Fullbackuplist1.csv"), QStringLiteral("Incbackuplist1.csv"), QStringLiteral("largefiles")}},
        {14, QStringLiteral("CDWRITELGE"),
         {QStringLiteral("LARGEFILEBACKUP.csv"), QStringLiteral("LargefullList.csv"), QStringLiteral("largefiles")},
         {QStringLiteral("Ebackuplist1.csv"), QStringLiteral("Fulllist.csv"), QStringLiteral("ENCODE")}},
        {7, QStringLiteral("CDWRITEINC"), {},
         {QStringLiteral("Incbackuplist1.csv"), QStringLiteral("IncFulllist.csv"), QStringLiteral("Fulllist.csv")}},
        // A complete full set keeps its list of the whole set for the
        // incremental sets built on it.
        {2, QStringLiteral("CDWRITE"),
         {QStringLiteral("Fullbackuplist1.csv"), QStringLiteral("Incbackuplist1.csv"), QStringLiteral("IncFulllist.csv")},
         {QStringLiteral("Fulllist.csv"), QStringLiteral("Ebackuplist1.csv"), QStringLiteral("LARGEFILEBACKUP.csv"),
          QStringLiteral("ENCODE")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        StandInForm::fired().clear();
        // Made anew for each case, because the case before has removed some of them.
        makeWorkFiles();
        ctx().BackupMode = c.mode;
        // One disc of one is left, so a single burn completes the set and sets off the tidying.
        setStateRow(c.table, 1, 1, kDate);
        start();
        ASSERT_TRUE(finished());
        EXPECT_EQ(stateRow(c.table).CURRENTCD, 0);
        for (const QString& g : c.gone)
            EXPECT_FALSE(QFileInfo::exists(bin() + QLatin1Char('/') + g)) << g.toStdString();
        for (const QString& k : c.kept)
            EXPECT_TRUE(QFileInfo::exists(bin() + QLatin1Char('/') + k)) << k.toStdString();
        // Lets the unloading of the writer settle before the next case loads a new one.
        settle();
    }
}
