// The full-erase dialog: every erasable disc gets one full erase per
// Continue, the tray opens afterwards, a clock runs in the caption, and the
// dialog holds the program busy while it is up.

#include "DiscTestSupport.h"

#include "discs/InsertErase.h"
#include "shell/ShellHelpers.h"

#include <QFile>
#include <QSignalSpy>

namespace {

const QString kCannotErase = QStringLiteral("Disk can not be erased, Check disk is inserted correctly");

class EraseDialog : public DiscTest {
protected:
    InsertErase* open() { return forms::load<InsertErase>(QStringLiteral("InsertErase")); }

    // Three signs together mean the dialog is ready for a disc: visible, Continue enabled and back
    // at its height of 3915 twips, which is 261 pixels at 96 dpi. One sign alone could be met
    // while an erase is still winding up.
    bool waitInsertState(InsertErase* d)
    {
        return waitUntil([&] {
            return d->isVisible() && d->findChild<QPushButton*>(QStringLiteral("Command1"))->isEnabled()
                && d->heightTwips() == 3915;
        });
    }
};

TEST_F(EraseDialog, LoadWritesTheMarkerAndHoldsTheProgramBusy)
{
    useScript();
    // Cleared first, so that the 1 below can only come from loading the dialog.
    ctx().BusyFlag = 0;
    auto* d = open();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(busymarker::isSet());
    EXPECT_EQ(ctx().BusyFlag, 1);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("   Corvane - Disk Eraser"));
    EXPECT_TRUE(d->isVisible());
}

TEST_F(EraseDialog, VirtualDiscHoldingDataIsFullyErasedAndEjected)
{
    useVirtualDrive(burner::MediumKind::DvdRw, true);
    // Data goes on the disc first; otherwise the zero check on the image would prove nothing.
    putDataOnVirtualDisc();
    // Ejected images are counted from this starting number: one erase must give before + 1, the
    // second before + 2.
    const int before = burner::VirtualDrives::ejectedImages(driveName).size();
    auto* d = open();
    ASSERT_NE(d, nullptr);
    press(d, "Command1");
    ASSERT_TRUE(waitUntil([&] { return d->windowTitle() == QStringLiteral(" Erase Completed Successfully"); }, 60000));
    ASSERT_TRUE(waitInsertState(d));
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(d->EraseStep(), 0);
    EXPECT_EQ(d->EraseSeconds(), 0);
    // The tray opened: the erased disc lies beside the drive, blank.
    EXPECT_FALSE(burner::VirtualDrives::hasDisc(driveName));
    const QStringList out = burner::VirtualDrives::ejectedImages(driveName);
    // Fatal on purpose, because last() may not be called on an empty list.
    ASSERT_EQ(out.size(), before + 1);
    QFile img(out.last());
    ASSERT_TRUE(img.open(QIODevice::ReadOnly));
    // Compares the first 1,048,576 bytes with zeros. A shorter image fails too, since read() then
    // returns fewer bytes.
    EXPECT_EQ(img.read(1 << 20), QByteArray(1 << 20, '\0'));
    // The next Continue puts a disc in and erases it again.
    press(d, "Command1");
    ASSERT_TRUE(waitUntil([&] { return burner::VirtualDrives::ejectedImages(driveName).size() == before + 2; }, 60000));
    EXPECT_TRUE(waitInsertState(d));
}

TEST_F(EraseDialog, WriteOnceDiscIsRefused)
{
    useVirtualDrive(burner::MediumKind::DvdR, true);
    auto* d = open();
    ASSERT_NE(d, nullptr);
    press(d, "Command1");
    ASSERT_TRUE(waitUntil([&] { return !boxes.shown.isEmpty(); }));
    EXPECT_EQ(boxes.texts(), QStringList{kCannotErase});
    ASSERT_TRUE(waitInsertState(d));
    EXPECT_EQ(d->windowTitle(), QStringLiteral(" Corvane - Full Erase"));
    // A refusal leaves the tray shut, whereas both a finished and a failed erase open it.
    EXPECT_TRUE(burner::VirtualDrives::hasDisc(driveName));
}

struct EraseCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    qint64 total;
    int writable;
    int erasable;
    // The answer when erasability is asked again. With 0 or -1 a disc first reported erasable is
    // refused after all; with -2, as the first two rows show, the erase goes ahead.
    int erasableAgain;
    const char* box; // "" when a full erase starts
};

class EraseDecisions : public EraseDialog, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(EraseDecisions, FollowTheTable)
{
    const EraseCase& c = GetParam();
    // The script is filled in before useScript() and before the dialog opens. Free space is set
    // equal to the total in every row.
    script->total = c.total;
    script->free = c.total;
    script->writable = c.writable;
    script->erasable = c.erasable;
    script->erasableAgain = c.erasableAgain;
    useScript();
    auto* d = open();
    ASSERT_NE(d, nullptr);
    press(d, "Command1");
    // Waits for either outcome, so a wrong decision ends the wait and fails in the checks below
    // instead of running out the time.
    ASSERT_TRUE(waitUntil([&] { return !boxes.shown.isEmpty() || !erases().isEmpty(); }));
    if (QString::fromLatin1(c.box).isEmpty()) {
        // Blank or not, writable or not: a full erase, never a quick one.
        EXPECT_EQ(erases(), QStringList{QStringLiteral("full erase:  Full Erase ... Please Wait")});
        EXPECT_TRUE(waitUntil([&] { return d->windowTitle() == QStringLiteral(" Erase Completed Successfully"); }));
        EXPECT_TRUE(waitInsertState(d));
        EXPECT_EQ(calls.filter(QStringLiteral("EjectMedium")).size(), 1);
    } else {
        EXPECT_EQ(boxes.texts(), QStringList{QLatin1String(c.box)});
        EXPECT_TRUE(erases().isEmpty());
    }
}

// The rows show which answer wins. Writable 0 with erasable 1 is erased, writable 1 with erasable
// 0 is refused, and 0 with 0 gets a message of its own. An erasable answer of -1 is refused even
// though the later answer would be 1.
INSTANTIATE_TEST_SUITE_P(
    Table, EraseDecisions,
    ::testing::Values(
        EraseCase{"BlankRewritable", 2295104, 1, 1, -2, ""},
        EraseCase{"ClosedRewritable", 2295104, 0, 1, -2, ""},
        EraseCase{"NoDisc", 0, 0, 0, -2, "No Disk Detected, Check disk is inserted correctly"},
        EraseCase{"WriteOnce", 2295104, 1, 0, -2, "Disk can not be erased, Check disk is inserted correctly"},
        EraseCase{"ErasableNoLonger", 2295104, 1, 1, 0, "Disk can not be erased, Check disk is inserted correctly"},
        EraseCase{"ErasableCallFailsNow", 2295104, 1, 1, -1, "Disk can not be erased, Check disk is inserted correctly"},
        EraseCase{"PanelSaysNeither", 2295104, 0, 0, 1, "Disk is not Writable or Erasable, try another disk"},
        EraseCase{"PanelAnswerMissing", 2295104, 1, -1, 1, "Disk Information not available, try another disk"}),
    [](const ::testing::TestParamInfo<EraseCase>& i) { return std::string(i.param.name); });

TEST_F(EraseDialog, FailedEraseEjectsAndReturnsToInsertState)
{
    script->eraseFails = {true};
    useScript();
    auto* d = open();
    ASSERT_NE(d, nullptr);
    press(d, "Command1");
    ASSERT_TRUE(waitUntil([&] { return !boxes.shown.isEmpty(); }));
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral(" Erase Failed")});
    ASSERT_TRUE(waitInsertState(d));
    // The tray opens once after a failure as well, just as after success.
    EXPECT_EQ(calls.filter(QStringLiteral("EjectMedium")).size(), 1);
    EXPECT_EQ(d->EraseStep(), 0);
    EXPECT_EQ(d->picture().left(6), QStringLiteral("Insert"));
    // Only the start is compared, as a clock time may follow it.
    EXPECT_TRUE(d->windowTitle().startsWith(QStringLiteral(" Full Erase")));
    // Both timers run during an erase, so they must be disarmed once it has failed; this may come
    // a little after the dialog is back.
    EXPECT_TRUE(waitUntil([&] { return !d->timerArmed(7) && !d->timerArmed(5); }));
}

TEST_F(EraseDialog, ClockCountsTheSecondsWhileTheControlIsErasing)
{
    // Minutes are not padded and do not roll over into hours: 75 seconds give 1:15 and 3600 give
    // 60:00.
    EXPECT_EQ(InsertErase::clockCaption(7), QStringLiteral(" Full Erase - 0:07"));
    EXPECT_EQ(InsertErase::clockCaption(75), QStringLiteral(" Full Erase - 1:15"));
    EXPECT_EQ(InsertErase::clockCaption(3600), QStringLiteral(" Full Erase - 60:00"));

    // Long enough that the erase cannot finish while the clock is being watched.
    script->eraseMs = 600000; // ten minutes of program time
    script->state = 0;
    useScript();
    auto* d = open();
    ASSERT_NE(d, nullptr);
    press(d, "Command1");
    ASSERT_TRUE(waitUntil([&] { return d->timerArmed(5); }));
    EXPECT_EQ(d->windowTitle(), QStringLiteral(" Full Erase ... Please Wait"));
    // While the control reports state 0 the count stays at 0 (0:01 at most).
    ASSERT_TRUE(waitUntil([&] { return d->windowTitle().startsWith(QStringLiteral(" Full Erase - ")); }));
    platform::clock().waitMs(3000, 50);
    // Three seconds have passed, yet the count may be 1 at most: it follows the control's state
    // and not merely the time.
    EXPECT_LE(d->EraseSeconds(), 1);
    const QString still = d->picture();
    EXPECT_EQ(still, QStringLiteral("ERASE 1"));
    // Under way: it counts, and the frames move.
    script->state = MCDBControl::StateErasing;
    // Four is beyond the 1 allowed before, so reaching it proves that counting has begun.
    ASSERT_TRUE(waitUntil([&] { return d->EraseSeconds() >= 4; }));
    // The caption may lag one tick behind the counter: at 4 seconds both 0:04 and 0:03 are
    // accepted.
    EXPECT_TRUE(d->windowTitle() == InsertErase::clockCaption(d->EraseSeconds())
                || d->windowTitle() == InsertErase::clockCaption(d->EraseSeconds() - 1));
    EXPECT_NE(d->picture(), QString());
    EXPECT_TRUE(d->timerArmed(7));
    // Exit is off during an erase, so the dialog cannot be left half-way.
    EXPECT_FALSE(d->findChild<QPushButton*>(QStringLiteral("Command2"))->isEnabled());
}

TEST_F(EraseDialog, CancelDeletesTheMarkerAndAsksTheMainWindowToClose)
{
    useScript();
    auto* d = open();
    ASSERT_NE(d, nullptr);
    press(d, "Command2");
    // Checked without waiting: the marker file must be gone when the click returns, before the
    // dialog itself is closed.
    EXPECT_FALSE(QFile::exists(busymarker::path()));
    EXPECT_EQ(requests::armLog(), QStringList{QStringLiteral("Menu.CloseEraseDialog 10")});
    // Menu carries out the close request, so what can be checked depends on whether this test
    // program has that form registered. BusyFlag is checked only where it does.
    if (forms::isRegistered(QStringLiteral("Menu"))) {
        EXPECT_TRUE(waitUntil([] { return !forms::isLoaded(QStringLiteral("InsertErase")); }));
        EXPECT_EQ(ctx().BusyFlag, 0);
    } else {
        // The dialog neither hides nor unloads itself.
        EXPECT_TRUE(forms::isLoaded(QStringLiteral("InsertErase")));
    }
}

} // namespace
