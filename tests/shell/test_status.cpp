// The small status windows other windows load, fill and unload.
#include "MenuTestSupport.h"

#include "platform/Clock.h"
#include "shell/StatusWindows.h"
#include "support/HeldDatabase.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

using namespace menutest;

namespace {

// The writer configuration, which Success closes.
class FakeConfig : public Form {
public:
    FakeConfig()
        : Form(QStringLiteral("CONFIG"))
    {
    }
};

} // namespace

// Adds a CONFIG form to the base fixture, so the Success tests can load one and then check that it
// was closed along with Success.
class StatusWindowTest : public CorvaneTest {
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        forms::registerForm(QStringLiteral("CONFIG"), [] { return new FakeConfig; });
    }
};

TEST_F(StatusWindowTest, EachWindowHasItsControlsCaptionAndSize)
{
    const struct {
        const char* name;
        int images; // Image1..ImageN
        bool progress;
        bool timer;
        bool shows;
    } cases[] = {
        {"Success", 1, false, false, true},       {"ChangeDev", 8, false, true, true},
        {"LoadBackupList", 5, true, true, true},  {"AutoDetect", 5, false, true, true},
        {"Nothing2Backup", 1, false, false, true}, {"CreatingList", 5, true, true, true},
        {"Faulty", 1, false, false, false},       {"tidying", 1, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QLatin1String(c.name);
        // ASSERT ends the whole test here, so an unregistered name is reported as such and the
        // later rows are not run.
        ASSERT_TRUE(forms::isRegistered(name));
        Form* w = forms::load(name);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->windowTitle(), QStringLiteral("   Corvane"));
        EXPECT_FALSE(w->windowFlags() & Qt::WindowCloseButtonHint) << "no control box";
        EXPECT_FALSE(w->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(w->isVisible(), c.shows);
        for (int k = 1; k <= c.images; ++k)
            EXPECT_TRUE(w->findChild<QLabel*>(QStringLiteral("Image%1").arg(k))) << k;
        // The count is exact: for ChangeDev, Image1 to Image8 must exist and Image9 must not.
        EXPECT_FALSE(w->findChild<QLabel*>(QStringLiteral("Image%1").arg(c.images + 1)));
        auto* pb1 = w->findChild<QProgressBar*>(QStringLiteral("PB1"));
        EXPECT_EQ(pb1 != nullptr, c.progress);
        // This looks for a QTimer child. Success has none, although a later test reaches something
        // called Timer1 on it: that one is a DeferredRequest got through request().
        EXPECT_EQ(w->findChild<QTimer*>(QStringLiteral("Timer1")) != nullptr, c.timer);
        auto* image1 = w->findChild<QLabel*>(QStringLiteral("Image1"));
        ASSERT_TRUE(image1);
        EXPECT_FALSE(image1->pixmap().isNull());
        // Faulty also holds a text box and an OK button, so its size is not compared with its
        // picture.
        if (qstrcmp(c.name, "Faulty") != 0) {
            // The window takes its picture's size, with room for PB1.
            EXPECT_EQ(w->width(), image1->width());
            if (pb1) {
                // The progress bar needs extra height below or above the picture and must lie
                // wholly inside the window. Without a bar the two heights are equal.
                EXPECT_GT(w->height(), image1->height());
                EXPECT_TRUE(w->rect().contains(pb1->geometry()));
            } else {
                EXPECT_EQ(w->height(), image1->height());
            }
        }
        if (c.shows) {
            EXPECT_EQ(w->cursor().shape(), Qt::WaitCursor);
        }
        // The unload takes effect at once, as isLoaded is checked without a wait. The pointer w
        // must not be used after this line.
        forms::unload(name);
        EXPECT_FALSE(forms::isLoaded(name));
    }
}

TEST_F(StatusWindowTest, AnimatedWindowsCycleTheirFrames)
{
    // ticks lists the frame shown after each hand-driven tick. The two list windows wrap from 5
    // back to 2, while AutoDetect and ChangeDev turn round at their last frame and again at 2.
    // Frame 1 does not come back in any sequence.
    const struct {
        const char* name;
        int atLoad;
        QVector<int> ticks;
        int firstInterval, laterInterval;
    } cases[] = {
        {"LoadBackupList", 2, {2, 3, 4, 5, 2, 3}, 100, 200},
        {"CreatingList", 2, {2, 3, 4, 5, 2, 3}, 100, 200},
        {"AutoDetect", 2, {2, 3, 4, 5, 4, 3, 2, 3}, 100, 100},
        {"ChangeDev", 1, {2, 3, 4, 5, 6, 7, 8, 7, 6, 5, 4, 3, 2, 3}, 100, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* w = qobject_cast<StatusWindow*>(forms::load(QLatin1String(c.name)));
        ASSERT_TRUE(w);
        auto* timer = w->findChild<QTimer*>(QStringLiteral("Timer1"));
        // Stop the real timer; the ticks are driven by hand.
        ASSERT_TRUE(timer->isActive());
        // The interval is read before the first tick because the list windows change theirs from
        // 100 to 200. It is compared through the clock's own scaling, so the check holds whatever
        // factor the clock uses.
        EXPECT_EQ(timer->interval(), platform::clock().scaled(c.firstInterval));
        timer->stop();
        // The step starts at 1 even where frame 2 is already showing. That is why the first tick
        // of those windows gives 2 again and not 3.
        EXPECT_EQ(w->pictureStep(), 1);
        EXPECT_EQ(w->shownFrame(), c.atLoad);
        auto* image1 = w->findChild<QLabel*>(QStringLiteral("Image1"));
        QVector<int> seen;
        for (int k = 0; k < c.ticks.size(); ++k) {
            w->Timer1_Timer();
            seen << w->shownFrame();
            auto* frame = w->findChild<QLabel*>(QStringLiteral("Image%1").arg(w->shownFrame()));
            ASSERT_TRUE(frame);
            // Copies of a QPixmap share one cache key until one of them is changed, so equal keys
            // show that Image1 displays that frame's own picture.
            EXPECT_EQ(image1->pixmap().cacheKey(), frame->pixmap().cacheKey());
        }
        EXPECT_EQ(seen, c.ticks);
        EXPECT_EQ(timer->interval(), platform::clock().scaled(c.laterInterval));
        forms::unload(QLatin1String(c.name));
    }
    // The window's own timer drives it as well.
    auto* w = qobject_cast<StatusWindow*>(forms::load(QStringLiteral("AutoDetect")));
    // A fresh load has its timer running. By the sequence above, frame 5 comes with the fourth
    // tick (2, 3, 4, 5).
    EXPECT_TRUE(waitUntil([w] { return w->shownFrame() == 5; }, 5000));
}

TEST_F(StatusWindowTest, SuccessStoresTheWriterAndClosesItselfAndTheConfigurationOnce)
{
    // A reference to the live context, so the checks below see what the windows write into it.
    RunContext& c = ctx();
    forms::load(QStringLiteral("CONFIG"));
    // The speed is not an argument of showSuccess. It is taken from the context, and the 8 must
    // come back from the stored settings below.
    c.WriteSpeedFactor = 8;
    c.BusyFlag = 1;
    c.BackupMode = 1;
    // Differs from the writer handed over, so a 2 afterwards must have been written by the call.
    c.WriterIndex = 1000;
    // The test burn hands over the writer it found good.
    statuswindows::showSuccess(2, QStringLiteral("addr2"));
    Form* s = forms::get(QStringLiteral("Success"));
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->isVisible());
    // Stored and read back into the run context.
    EXPECT_EQ(c.WriterIndex, 2);
    EXPECT_EQ(c.WriterAddress, QStringLiteral("addr2"));
    // Both fields are spoiled in memory, so the 2 and the 8 can only come back from what was
    // stored.
    c.WriterIndex = 1000;
    c.WriteSpeedFactor = 0;
    ACCDATA::LoadUserData();
    EXPECT_EQ(c.WriterIndex, 2);
    EXPECT_EQ(c.WriteSpeedFactor, 8);

    // Closing is deferred to this request. It is checked before waitUntil lets it run; s and t1
    // are not to be used once the window has gone.
    DeferredRequest* t1 = s->request(QStringLiteral("Timer1"));
    ASSERT_TRUE(t1);
    EXPECT_TRUE(t1->isArmed());
    EXPECT_TRUE(waitUntil([] { return !forms::isLoaded(QStringLiteral("Success")); }, 5000));
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("CONFIG")));
    EXPECT_EQ(c.BusyFlag, 0);
    EXPECT_EQ(c.BackupMode, 0);

    // A second firing does nothing.
    s = forms::load(QStringLiteral("Success"));
    t1 = s->request(QStringLiteral("Timer1"));
    t1->fire();
    // The first firing has already done the closing work. CONFIG and the busy flag are put back so
    // that a repeat would show: it would unload the one and clear the other.
    forms::load(QStringLiteral("CONFIG"));
    c.BusyFlag = 1;
    t1->fire();
    EXPECT_TRUE(forms::isLoaded(QStringLiteral("CONFIG")));
    EXPECT_EQ(c.BusyFlag, 1);
}

// The settings held by another program past the program's wait when the
// verified test burn would store its writer: one box says what was not
// stored and why, and nothing else is said; the test is not logged as a
// success, the settings keep the writer they had, and both windows close.
TEST_F(StatusWindowTest, ASuccessWhoseWriterCannotBeStoredSaysItInOneBox)
{
    RunContext& c = ctx();
    ACCDATA::EnsureDatabases();
    // The settings that must survive: writer 1, addr1, speed 4. Each differs from what the failed
    // save would have stored (2, addr2, 8).
    ASSERT_TRUE(ACCDATA::SaveWriterSettings(1, QStringLiteral("addr1"), 4));
    forms::load(QStringLiteral("CONFIG"));
    c.WriteSpeedFactor = 8;
    c.BusyFlag = 1;
    c.BackupMode = 1;
    const int logged = int(logRows().size());
    {
        // The hold lasts for this block only. It must cover the save inside showSuccess and end
        // before ReadUserData opens the settings again.
        HeldDatabase hold(ACCDATA::dataFile());
        ASSERT_TRUE(hold.held());
        statuswindows::showSuccess(2, QStringLiteral("addr2"));
    }
    // ASSERT, because the next lines index the first box.
    ASSERT_EQ(boxes.shown.size(), 1) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(boxes.shown[0].icon, platform::MsgIcon::Critical);
    EXPECT_TRUE(boxes.shown[0].text.startsWith(QStringLiteral(
        "The writer settings could not be saved, the previous writer and write speed stay in force: ")))
        << boxes.shown[0].text.toStdString();
    // SQLite's own wording for a busy database, so the box must pass on the real reason after its
    // fixed opening.
    EXPECT_TRUE(boxes.shown[0].text.contains(QStringLiteral("database is locked"))) << boxes.shown[0].text.toStdString();
    EXPECT_TRUE(waitUntil(
        [] { return !forms::isLoaded(QStringLiteral("Success")) && !forms::isLoaded(QStringLiteral("CONFIG")); },
        5000));
    // Counted again after both windows have closed, since the closing could have raised a second
    // box.
    EXPECT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(int(logRows().size()), logged) << "no success is logged";
    EXPECT_EQ(c.BusyFlag, 0);
    c.WriterIndex = 1000;
    QString why;
    // The context still holds the values of the failed save, so the settings are read afresh. The
    // speed must turn from 8 back to the stored 4.
    ASSERT_TRUE(ACCDATA::ReadUserData(&why)) << why.toStdString();
    EXPECT_EQ(c.WriterIndex, 1);
    EXPECT_EQ(c.WriterAddress, QStringLiteral("addr1"));
    EXPECT_EQ(c.WriteSpeedFactor, 4);
}

TEST_F(StatusWindowTest, ShowFaultFillsTheKindAndTheMessage)
{
    // One call loads Faulty, fills its label and text box and shows it. The line break in the
    // message must be kept.
    statuswindows::showFault(QStringLiteral("FullBackup Manual"), QStringLiteral("Error 7162\nsecond line"));
    Form* f = forms::get(QStringLiteral("Faulty"));
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->findChild<QLabel*>(QStringLiteral("Label1"))->text(), QStringLiteral("FullBackup Manual"));
    EXPECT_EQ(f->findChild<QTextEdit*>(QStringLiteral("Text1"))->toPlainText(),
              QStringLiteral("Error 7162\nsecond line"));
}

TEST_F(StatusWindowTest, FaultyShowsWhatItsCallerFilledAndStaysUntilOk)
{
    Form* f = forms::load(QStringLiteral("Faulty"));
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->isVisible()) << "its callers show it after filling it";
    auto* label = f->findChild<QLabel*>(QStringLiteral("Label1"));
    auto* text = f->findChild<QTextEdit*>(QStringLiteral("Text1"));
    auto* ok = f->findChild<QPushButton*>(QStringLiteral("Command1"));
    ASSERT_TRUE(label && text && ok);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_TRUE(label->font().bold());
    label->setText(QStringLiteral("FullBackup Manual"));
    text->setPlainText(QStringLiteral("Error 101 Burn Failed - no disc\nsecond line"));
    f->show();
    EXPECT_EQ(text->toPlainText(), QStringLiteral("Error 101 Burn Failed - no disc\nsecond line"));
    // QTextEdit reports the alignment of the paragraph the cursor is in, so this checks that the
    // centring holds for text set after the load.
    EXPECT_EQ(text->alignment(), Qt::AlignCenter);
    f->close(); // no close box: the window stays
    // The condition is never true, so the whole wait is spent. An unload deferred by close() would
    // get its chance to run before the check.
    waitUntil([] { return false; }, 50);
    EXPECT_TRUE(forms::isLoaded(QStringLiteral("Faulty")));
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("Faulty")));
}
