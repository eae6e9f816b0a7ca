// The unattended incremental window: it waits for a writable disc without
// erasing one, one detection at a time (and not forever: the limit every
// unattended window keeps is tested with the listing skeleton), then lists,
// groups and hands the set to the writer by itself.

#include "IncrementalFixture.h"

#include "engine/ListingRules.h"
#include "shell/ShellHelpers.h"
#include "support/ScriptedBurner.h"

#include <QEventLoop>
#include <QTimer>

namespace {

// Message boxes that stay open a little while, as a user's would, letting
// window events run meanwhile; they note how deeply they were nested.
class SlowBoxes : public platform::RecordingMessageBoxes {
public:
    int show(QWidget* parent, const QString& text, platform::MsgIcon icon, platform::MsgButtons buttons,
             const QString& title) override
    {
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
        --depth;
        if (afterBox)
            afterBox(int(shown.size()) + 1);
        return RecordingMessageBoxes::show(parent, text, icon, buttons, title);
    }
    int depth = 0;
    int maxDepth = 0;
    std::function<void(int)> afterBox;
};

} // namespace

class IncrementalAutoTest : public IncrementalTest {
protected:
    void SetUp() override
    {
        IncrementalTest::SetUp();
        auto_(8);
    }
    void TearDown() override
    {
        ScriptedBurner::uninstall();
        IncrementalTest::TearDown();
    }
    void auto_(int mode)
    {
        RunContext& c = ctx();
        c.BackupMode = mode;
        c.UnattendedRun = 1;
        c.BackupKindText = mode == 9 ? QStringLiteral("Incremental Auto & Shutdown")
                                     : QStringLiteral("Incremental Backup Auto");
    }
    // A disc in the drive that is not writable (and could be erased).
    void unwritableDisc()
    {
        ScriptedBurner::install([](ScriptedBurner* b) {
            b->medium.total = 359844;
            b->medium.free = 0;
            b->medium.writable = false;
            b->medium.erasable = true;
        });
    }
    // Erases asked of every control the run made, those its windows have
    // deleted meanwhile included.
    int erases()
    {
        int n = 0;
        for (const QStringList& calls : ScriptedBurner::recordedCalls())
            n += calls.filter(QStringLiteral("EraseDisc")).size();
        return n;
    }
};

TEST_F(IncrementalAutoTest, WaitsForAWritableDiscWithoutErasingThenHandsTheSetOver)
{
    unwritableDisc();
    const QDate r = reference();
    const QString doc = writtenOn(QStringLiteral("Docs/report.doc"), 1500, r);
    const QString mail = writtenOn(QStringLiteral("Mail/letter.eml"), 2500000, r.addDays(1));
    writtenOn(QStringLiteral("Docs/unchanged.doc"), 10, r.addDays(-1));
    writtenOn(QStringLiteral("Video/huge.pdf"), 4000000000LL, r.addDays(1));
    auto* w = forms::load<ListingWindow>(QStringLiteral("IncrementalAuto"));
    ASSERT_TRUE(w);
    EXPECT_TRUE(busymarker::isSet());
    EXPECT_FALSE(enabled(w, "Command2"));
    ASSERT_TRUE(waitUntil([&] { return boxes.shown.size() >= 3; }));
    for (const QString& t : boxes.texts())
        EXPECT_EQ(t, QStringLiteral("Insert a Writable Disk"));
    EXPECT_EQ(text(w, "Label25"), QStringLiteral("False"));
    EXPECT_TRUE(writerFired.isEmpty());
    // A list left in the work folder meanwhile is not carried into the set.
    makeFile(QStringLiteral("../program/bin/Incbackuplist7.csv"), "stale");

    ScriptedBurner::last()->medium.writable = true;
    ScriptedBurner::last()->medium.free = 359844;
    ASSERT_TRUE(waitUntil([&] { return !writerFired.isEmpty(); }, 20000));
    EXPECT_EQ(writerFired, QStringList{QStringLiteral("StartBurnFromIncrementalAuto")});
    EXPECT_TRUE(requests::armLog().contains(QStringLiteral("WriteFiles.StartBurnFromIncrementalAuto 1000")));
    EXPECT_EQ(erases(), 0);
    EXPECT_FALSE(QFile::exists(bin(QStringLiteral("Incbackuplist7.csv"))));
    // .doc before .eml: the selection is grouped by extension.
    EXPECT_EQ(bytes(bin(QStringLiteral("Incbackuplist1.csv"))),
              line({QStringLiteral("report.doc"), QStringLiteral("1500"), QStringLiteral("C:\\Docs\\"),
                    QStringLiteral("doc"), plain(r)})
                  + line({QStringLiteral("letter.eml"), QStringLiteral("2500000"), QStringLiteral("C:\\Mail\\"),
                          QStringLiteral("eml"), plain(r.addDays(1))}));
    EXPECT_EQ(bytes(bin(QStringLiteral("IncFulllist.csv"))),
              line({QStringLiteral("report.doc"), QStringLiteral("1500"), QStringLiteral("C:\\Docs\\"),
                    QStringLiteral("doc"), plain(r), createdText(doc), QStringLiteral("Disk 1")})
                  + line({QStringLiteral("letter.eml"), QStringLiteral("2500000"), QStringLiteral("C:\\Mail\\"),
                          QStringLiteral("eml"), plain(r.addDays(1)), createdText(mail), QStringLiteral("Disk 1")}));
    EXPECT_EQ(bytes(bin(QStringLiteral("Inclargelist.csv"))),
              line({QStringLiteral("Oversized File for Disk"), QStringLiteral("huge.pdf"), QStringLiteral("4000000000"),
                    QStringLiteral("C:\\Video\\")}));
    const ACCDATA::StateRow row = ACCDATA::ReadStateRow(QStringLiteral("CDWRITEINC"));
    EXPECT_EQ(row.numcd, QStringLiteral("1/1"));
    EXPECT_EQ(row.CURRENTCD, 1);
    // The unattended window's lists and panels.
    EXPECT_EQ(child<QTreeWidget>(w, "list1")->headerItem()->text(0), QStringLiteral("Suffix"));
    EXPECT_EQ(w->oversizedList()->columnCount(), 4);
    EXPECT_EQ(w->exList()->headerData(5, Qt::Horizontal).toString(), QStringLiteral("Created"));
    EXPECT_EQ(w->exList()->headerData(6, Qt::Horizontal).toString(), QStringLiteral("SIZESTRING"));
    EXPECT_EQ(text(w, "Label12"), QStringLiteral("719.688"));
    EXPECT_TRUE(w->isHidden());
}

// A poll tick while a detection waits at its message box must not start a
// second detection inside the first.
TEST_F(IncrementalAutoTest, DetectionPollNeverRunsInsideItself)
{
    unwritableDisc();
    writtenOn(QStringLiteral("a.doc"), 10, reference());
    SlowBoxes slow;
    slow.afterBox = [](int n) {
        if (n == 5)
            ScriptedBurner::last()->medium.writable = true;
    };
    platform::setMessageBoxes(&slow);
    auto* w = forms::load<ListingWindow>(QStringLiteral("IncrementalAuto"));
    ASSERT_TRUE(w);
    ASSERT_TRUE(waitUntil([&] { return !writerFired.isEmpty(); }, 20000)) << slow.shown.size();
    platform::setMessageBoxes(&boxes);
    EXPECT_EQ(slow.maxDepth, 1);
    EXPECT_EQ(slow.shown.size(), 5);
    EXPECT_EQ(writerFired, QStringList{QStringLiteral("StartBurnFromIncrementalAuto")});
}

TEST_F(IncrementalAutoTest, NothingChangedEndsTheRunWithoutListsOrPowerOff)
{
    auto_(9);
    // The main window's request goes to a stand-in, so the window can be
    // looked at after its filter.
    forms::unregisterForm(QStringLiteral("Menu"));
    makeFile(QStringLiteral("../program/bin/IncFulllist.csv"), "the previous set's");
    writtenOn(QStringLiteral("old.doc"), 10, reference().addDays(-1));
    writtenOn(QStringLiteral("changed.mp3"), 10, reference().addDays(1)); // not selected
    auto* w = forms::load<ListingWindow>(QStringLiteral("IncrementalAuto"));
    ASSERT_TRUE(w);
    ASSERT_TRUE(waitUntil([&] { return requests::armLog().contains(QStringLiteral("Menu.CloseListingRun 100")); },
                          20000));
    EXPECT_TRUE(logged(QStringLiteral("Incremental - Nothing to Backup")));
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("Nothing2Backup")));
    EXPECT_TRUE(w->isHidden());
    EXPECT_EQ(w->selectedFileCount(), 0);
    // Unlike the unattended full backup, the extension list answers again
    // after the filter; there is no editor to open.
    EXPECT_TRUE(enabled(w, "list1"));
    EXPECT_TRUE(enabled(w, "Command6"));
    EXPECT_TRUE(enabled(w, "Label28"));
    EXPECT_FALSE(enabled(w, "Command5"));
    EXPECT_FALSE(QFile::exists(bin(QStringLiteral("IncFulllist.csv"))));
    EXPECT_FALSE(QFile::exists(bin(QStringLiteral("Incbackuplist1.csv"))));
    EXPECT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITEINC")).CDNUM, 0);
    EXPECT_FALSE(requests::armLog().join(QLatin1Char(' ')).contains(QStringLiteral("FinishBackupRun")));
    EXPECT_TRUE(writerFired.isEmpty());
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(IncrementalAutoTest, ADiscOfTwentyMegabytesHoldsNothingAndShowsNoDiscsNeeded)
{
    ScriptedBurner::install([](ScriptedBurner* b) {
        b->medium.total = 10000;
        b->medium.free = 10000;
    });
    forms::unregisterForm(QStringLiteral("Menu"));
    writtenOn(QStringLiteral("a.doc"), 10, reference());
    auto* w = forms::load<ListingWindow>(QStringLiteral("IncrementalAuto"));
    ASSERT_TRUE(w);
    ASSERT_TRUE(waitUntil([&] { return requests::armLog().contains(QStringLiteral("Menu.CloseListingRun 100")); },
                          20000));
    EXPECT_EQ(text(w, "Label12"), QStringLiteral("20"));
    EXPECT_EQ(w->oversizedCount(), 1);
    EXPECT_EQ(w->selectedFileCount(), 0);
    w->Timer2_Timer();
    EXPECT_EQ(text(w, "Label10"), QStringLiteral("0"));
    EXPECT_TRUE(logged(QStringLiteral("Incremental - Nothing to Backup")));
    EXPECT_TRUE(writerFired.isEmpty());
}
