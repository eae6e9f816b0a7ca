// Every unattended listing window waits for a writable disc for ten minutes
// at most: nobody may be there to insert one (an Auto and Shutdown run at
// night, a locked workstation), so the run is then given up and ends as a
// failed run does, and a shutdown run still powers the machine off.

#include "ListingFixture.h"

#include "shell/ShellHelpers.h"
#include "support/ScriptedBurner.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

namespace {

// One unattended run of a new set that reaches a listing window from the
// mode chooser: the window, its code and how the run ends.
struct UnattendedCase {
    QString form;
    int mode;
    QString kindText;
    QString kindTitle;  // the kind's title, as the failure row names it
    QString endRequest; // how the given-up run ends
};

// Every unattended listing window of the kind table with every code that
// opens it.
QVector<UnattendedCase> unattendedCases()
{
    QVector<UnattendedCase> out;
    for (const kinds::ListingForm& f : kinds::listingForms()) {
        if (!f.unattended)
            continue;
        for (const kinds::RunCode& r : kinds::codes()) {
            if (r.listingForm != f.form)
                continue;
            out.push_back({f.form, r.code, r.kindText, kinds::family(f.family).title,
                           kinds::isShutdownCode(r.code) ? QStringLiteral("Menu.FinishBackupRun 5000")
                                                         : QStringLiteral("Menu.CloseListingRun 100")});
        }
    }
    return out;
}

} // namespace

class UnattendedDiscWaitTest : public ListingTest {
protected:
    void TearDown() override
    {
        ScriptedBurner::uninstall();
        platform::setMessageBoxes(&boxes);
        ListingTest::TearDown();
    }
};

TEST_F(UnattendedDiscWaitTest, EveryUnattendedWindowGivesUpAfterTenMinutesWithoutAWritableDisc)
{
    const QVector<UnattendedCase> cases = unattendedCases();
    // The full, incremental and encrypted windows, each Auto and Auto and
    // Shutdown.
    ASSERT_EQ(cases.size(), 6);
    platform::clock().setSpeed(0.001); // ten minutes in 0.6 s
    sized(QStringLiteral("a.doc"), 10);
    // Real boxes: the one open when the time is up must close itself. A
    // window that waits longer is found out by the wait below; meanwhile
    // its boxes are answered after a few seconds, so the test ends.
    platform::setMessageBoxes(nullptr);
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            box->reject();
    });
    answerer.start(3000);
    for (const UnattendedCase& c : cases) {
        SCOPED_TRACE((c.form + QLatin1Char(' ') + QString::number(c.mode)).toStdString());
        RunContext& x = ctx();
        x.BackupMode = c.mode;
        x.UnattendedRun = 1;
        x.StartMode.clear();
        x.BackupKindText = c.kindText;
        x.BusyFlag = 1;
        requests::armLog().clear();
        const QString given =
            QStringLiteral("Error No Writable Disk inserted within 10 minutes, ") + c.kindTitle + QStringLiteral(" ended");
        const int givenBefore = loggedCount(given);
        // A disc that is not writable (and could be erased) stays in the drive.
        ScriptedBurner::install([](ScriptedBurner* b) {
            b->medium.total = 359844;
            b->medium.free = 0;
            b->medium.writable = false;
            b->medium.erasable = true;
        });
        QElapsedTimer t;
        t.start();
        auto* w = forms::load<ListingWindow>(c.form);
        ASSERT_TRUE(w);
        // The window's control goes with the window when the run's end
        // unloads it, which may happen before this test looks: its calls are
        // read from the record that outlives it.
        ASSERT_TRUE(ScriptedBurner::last());
        ASSERT_EQ(ScriptedBurner::last()->parent(), w);
        const qsizetype control = ScriptedBurner::recordedCalls().size() - 1;
        auto calls = [control] { return ScriptedBurner::recordedCalls().value(control); };
        const bool ended = waitUntil([&] { return requests::armLog().contains(c.endRequest); }, 20000);
        EXPECT_TRUE(ended) << requests::armLog().join(QLatin1Char(' ')).toStdString();
        if (ended) {
            EXPECT_GE(t.elapsed(), 550);
            EXPECT_EQ(loggedCount(given), givenBefore + 1);
            EXPECT_TRUE(forms::isLoaded(QStringLiteral("Faulty")));
            EXPECT_EQ(x.BusyFlag, 0);
            EXPECT_TRUE(writerFired.isEmpty());
            EXPECT_FALSE(calls().join(QLatin1Char(' ')).contains(QLatin1String("EraseDisc")));
            // The poll has stopped: no further detection, whether the run's
            // end has unloaded the window yet or not.
            auto detections = [&] { return calls().filter(QStringLiteral("TotalBlocksOnDisc")).size(); };
            const qsizetype seen = detections();
            platform::clock().waitMs(200);
            EXPECT_EQ(detections(), seen);
        }
        forms::unloadAll();
        settle();
        ScriptedBurner::uninstall();
    }
}
