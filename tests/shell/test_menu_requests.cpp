// The requests other windows send the main window, and the end of a run.
#include "MenuTestSupport.h"

#include "platform/Clock.h"
#include "platform/Paths.h"
#include "shell/ShellHelpers.h"

#include <QWidget>

using namespace menutest;

namespace {

// The windows that the requests under test load or unload, registered as fakes so that a request
// can be judged by what is loaded afterwards. A window added to a request's work belongs here too,
// otherwise the real one or none would be used.
const QStringList kOtherWindows = {
    QStringLiteral("Welcome"),       QStringLiteral("WriteFiles"),        QStringLiteral("LargeFile"),
    QStringLiteral("ConfigList"),    QStringLiteral("Passkeyconfig"),     QStringLiteral("InsertErase"),
    QStringLiteral("Filelisting"),   QStringLiteral("FilelistingAuto"),   QStringLiteral("Incremental"),
    QStringLiteral("IncrementalAuto"), QStringLiteral("FilelistingMANEncrypt"), QStringLiteral("FilelistingAutoEncrypt"),
    QStringLiteral("InsertDisk"),
};

// A system that refuses to power off, as logind does for an inhibitor.
const QString kRefusal = QStringLiteral("Operation inhibited by \"backup\" (PID 4711 \"tool\", user ann)");
// Behaves as the recording system except for the power-off, which it refuses with a reason. The
// text contains quotes and brackets, so the test also shows that the reason reaches the log
// unaltered.
class RefusingSystem : public platform::RecordingSystem {
public:
    bool powerOff(QString* why) override
    {
        // Recorded under a text of its own, so a refused attempt cannot be taken for the plain
        // "powerOff" of a system that complied.
        calls << QStringLiteral("powerOff refused");
        // The reason is optional for the caller, hence the null check. The return value alone says
        // that the machine stays on.
        if (why)
            *why = kRefusal;
        return false;
    }
};

} // namespace

// The members are public because the callbacks in RequestCase reach them from outside the class
// through a pointer to the fixture.
class MenuRequestTest : public CorvaneTest {
public:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        setWriterAndKey(0, QStringLiteral("key"));
        for (const QString& w : kOtherWindows)
            registerFake(w);
        // This fake also gets a request of its own, because the menu arms
        // CONFIG.StartDeviceDetection after opening the window.
        registerFake(QStringLiteral("CONFIG"), {QStringLiteral("StartDeviceDetection")});
        // Cleared before the menu is loaded, so the record starts with what the menu itself loads.
        FakeWindow::loads.clear();
        m = loadMenu();
        ASSERT_TRUE(m);
        // The load's own request is not part of these tests.
        m->request(QStringLiteral("UnloadSplash"))->disarm();
        boxes.clear();
    }
    // Puts the full set into continue mode in the database only: the menu
    // shows it once it has been refreshed.
    void storeContinuedFullSet() { setRow("CDWRITE", {3, 2, "05/03/2026", "2/3"}); }
    // No full set again, and the menu shows it.
    void forgetFullSet()
    {
        // The row alone would not be enough: without the refresh CFB would stay enabled, and the
        // next refreshed() would be true before the request had done anything.
        setRow("CDWRITE", {});
        m->REFRES();
    }
    // True once the menu has read the row written by storeContinuedFullSet, so it tells whether a
    // request refreshed the menu. It has meaning only if the full set was forgotten before.
    bool refreshed() { return item(m, "CFB")->isEnabled(); }
    bool loaded(const char* w) { return forms::isLoaded(QLatin1String(w)); }
    void load(const char* w) { forms::load(QLatin1String(w)); }
    // Waits longer than a delay of ms would take, in real time.
    void letTimersRun(int ms)
    {
        // The condition is never true, so the wait lasts its full time while events are handled.
        // The clock scales the delay for the tests, and the 20 ms on top give a timer that is due
        // the chance to fire.
        waitUntil([] { return false; }, platform::clock().scaled(ms) + 20);
    }
    int ended() const { return programEnded; }

    Menu* m = nullptr;
};

// One request with its usual delay. prepare sets up a state in which done is false, and done turns
// true when the request has worked. Both run several times per case, so prepare must be
// repeatable.
struct RequestCase {
    const char* name;
    int ms;
    std::function<void(MenuRequestTest*)> prepare;
    std::function<bool(MenuRequestTest*)> done;
};

TEST_F(MenuRequestTest, EveryRequestFiresOnceAndNothingWhenDisarmed)
{
    // programEnded is a counter that does not go back during this test, so the case for
    // QuitProgram notes its value in prepare and waits for it to grow.
    int endedBefore = 0;
    const std::vector<RequestCase> cases = {
        {"UnloadSplash", 100, [](auto* t) { t->load("Welcome"); }, [](auto* t) { return !t->loaded("Welcome"); }},
        {"CloseListingForm", 1000, [](auto* t) { t->load("LargeFile"); }, [](auto* t) { return !t->loaded("LargeFile"); }},
        {"CloseListingRun", 100,
         [](auto* t) {
             // CloseListingRun picks the window by the backup code, and 3 belongs to
             // FilelistingAuto. With another code the window loaded here could stay open and the
             // case would time out.
             ctx().BackupMode = 3;
             t->load("FilelistingAuto");
         },
         [](auto* t) { return !t->loaded("FilelistingAuto"); }},
        {"FinishBackupRun", 5000, [](auto*) { busymarker::write(); }, [](auto*) { return !busymarker::isSet(); }},
        {"CloseExtensionCatalogue", 100, [](auto* t) { t->load("ConfigList"); },
         [](auto* t) { return !t->loaded("ConfigList"); }},
        {"OpenDeviceSetup", 10, [](auto*) { forms::unload(QStringLiteral("CONFIG")); },
         [](auto* t) { return t->loaded("CONFIG"); }},
        {"CloseKeyDialog", 10, [](auto* t) { t->load("Passkeyconfig"); },
         [](auto* t) { return !t->loaded("Passkeyconfig"); }},
        {"ResumeLargeFileBackup", 100, [](auto* t) { t->load("Passkeyconfig"); },
         [](auto* t) { return !t->loaded("Passkeyconfig"); }},
        {"ResumeEncryptedBackup", 100, [](auto* t) { t->load("Passkeyconfig"); },
         [](auto* t) { return !t->loaded("Passkeyconfig"); }},
        {"CloseSplashAndOpenDeviceSetup", 100, [](auto* t) { t->load("Welcome"); },
         [](auto* t) { return !t->loaded("Welcome"); }},
        {"QuitProgram", 100, [&](auto* t) { endedBefore = t->ended(); },
         [&](auto* t) { return t->ended() > endedBefore; }},
        {"CloseEraseDialog", 10, [](auto* t) { t->load("InsertErase"); },
         [](auto* t) { return !t->loaded("InsertErase"); }},
    };

    QStringList expectedNames;
    for (const RequestCase& c : cases)
        expectedNames << QStringLiteral("Menu.") + QLatin1String(c.name);
    // Compares the menu's whole list with the table, sorted because the order is of no interest. A
    // request added to the menu fails here until it has a case of its own.
    QStringList names = m->requestNames();
    names.sort();
    expectedNames.sort();
    EXPECT_EQ(names, expectedNames);

    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString full = QStringLiteral("Menu.") + QLatin1String(c.name);
        DeferredRequest* r = m->request(full);
        ASSERT_TRUE(r);
        // The cases share one window and one context, so the busy state left by the previous
        // request is removed first.
        ctx().BusyFlag = 0;
        // Disarmed before it fires: nothing.
        c.prepare(this);
        // Checks the preparation itself: if done were true already, the checks below would pass
        // without the request having run.
        ASSERT_FALSE(c.done(this));
        ASSERT_TRUE(requests::arm(full, c.ms));
        // Disarmed before events are handled again, so the timer has no chance to fire in between.
        // The wait then covers the full delay to show that nothing comes late.
        requests::disarm(full);
        letTimersRun(c.ms);
        EXPECT_FALSE(c.done(this));
        // Armed: it fires once.
        ASSERT_TRUE(requests::arm(full, c.ms));
        EXPECT_TRUE(waitUntil([&] { return c.done(this); }, 5000));
        // Firing uses up the arming, so a request has to be armed anew for a second run.
        EXPECT_FALSE(r->isArmed());
        // Fired again without being armed: nothing.
        c.prepare(this);
        // The state is prepared again first, otherwise the effect of the previous firing would
        // hide whether this call did something.
        r->fire();
        letTimersRun(c.ms);
        EXPECT_FALSE(c.done(this));
    }
}

TEST_F(MenuRequestTest, EachRequestDoesItsWork)
{
    RunContext& c = ctx();
    // Runs the request at once without waiting for its timer. The arm call is needed because fire
    // does nothing on a request that is not armed. The checks can follow directly, since the work
    // is done when fire returns.
    auto fire = [this](const char* name) {
        DeferredRequest* r = m->request(QLatin1String(name));
        r->arm(10);
        r->fire();
    };

    // The large-file window after a failed split: unloaded, refreshed, the
    // busy marker and BusyFlag as the window left them.
    load("LargeFile");
    busymarker::write();
    c.BusyFlag = 0;
    // Written after the window is loaded and directly before firing, so that a refresh seen
    // afterwards must come from the request.
    storeContinuedFullSet();
    fire("CloseListingForm");
    EXPECT_FALSE(loaded("LargeFile"));
    EXPECT_TRUE(busymarker::isSet());
    EXPECT_EQ(c.BusyFlag, 0);
    EXPECT_TRUE(refreshed());
    forgetFullSet();

    load("ConfigList");
    // Set to 1 so that the change to 0 can be seen: closing this window also makes the program
    // idle, which CloseListingForm leaves alone.
    c.BusyFlag = 1;
    storeContinuedFullSet();
    fire("CloseExtensionCatalogue");
    EXPECT_FALSE(loaded("ConfigList"));
    EXPECT_EQ(c.BusyFlag, 0);
    EXPECT_TRUE(refreshed());
    forgetFullSet();

    storeContinuedFullSet();
    fire("OpenDeviceSetup");
    EXPECT_TRUE(loaded("CONFIG"));
    // The log entries hold the full request name and the delay in milliseconds. Opening the setup
    // window is followed by the start of the detection 100 ms later.
    EXPECT_TRUE(requests::armLog().contains(QStringLiteral("CONFIG.StartDeviceDetection 100")));
    EXPECT_TRUE(refreshed());
    forgetFullSet();
    forms::unload(QStringLiteral("CONFIG"));

    // Dialogs that end a busy step: unloaded, the program idle again.
    for (const auto& [window, request] : {std::pair{"Passkeyconfig", "CloseKeyDialog"},
                                          std::pair{"InsertErase", "CloseEraseDialog"}}) {
        SCOPED_TRACE(request);
        load(window);
        c.BusyFlag = 1;
        fire(request);
        EXPECT_FALSE(loaded(window));
        EXPECT_EQ(c.BusyFlag, 0);
    }

    load("Welcome");
    // OpenDeviceSetup has left the same entry in the log. Without clearing it, the check below
    // would pass even if this request armed nothing.
    requests::armLog().clear();
    fire("CloseSplashAndOpenDeviceSetup");
    EXPECT_FALSE(loaded("Welcome"));
    EXPECT_TRUE(loaded("CONFIG"));
    EXPECT_TRUE(requests::armLog().contains(QStringLiteral("CONFIG.StartDeviceDetection 100")));
    forms::unload(QStringLiteral("CONFIG"));

    // After a new private key, the item that asked for it runs again.
    const struct {
        // Each entry names the window that the resumed item opens and one context value that
        // proves which item ran: code 12 for the large-file backup, the encrypted family for the
        // other. The lambdas capture nothing, so they convert to plain function pointers.
        const char* request;
        const char* window;
        int (*value)(const RunContext&);
        int expected;
    } resumes[] = {{"ResumeLargeFileBackup", "InsertDisk", [](const RunContext& x) { return x.BackupMode; }, 12},
                   {"ResumeEncryptedBackup", "Tbackup", [](const RunContext& x) { return int(x.BackupFamily); },
                    int(kinds::Family::Encrypted)}};
    for (const auto& r : resumes) {
        SCOPED_TRACE(r.request);
        load("Passkeyconfig");
        c.BusyFlag = 0;
        fire(r.request);
        EXPECT_FALSE(loaded("Passkeyconfig"));
        EXPECT_TRUE(loaded(r.window));
        EXPECT_EQ(r.value(c), r.expected);
        // It was 0 before the request, so the resumed item itself has marked the program busy, as
        // a start from the menu does.
        EXPECT_EQ(c.BusyFlag, 1);
        forms::unload(QLatin1String(r.window));
    }

    // Resumed, but no configured drive is present: idle again.
    setDrives({QStringLiteral("NONE")});
    for (const char* name : {"ResumeLargeFileBackup", "ResumeEncryptedBackup"}) {
        SCOPED_TRACE(name);
        boxes.clear();
        load("Passkeyconfig");
        fire(name);
        EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("No Disks to backup have been selected")});
        EXPECT_EQ(c.BusyFlag, 0);
    }

    // The program's end: the icon goes, the program ends.
    fire("QuitProgram");
    EXPECT_EQ(programEnded, 1);
    EXPECT_FALSE(iconShown(m));
}

// A run that found nothing to back up: an interactive instance stays,
// idle; a scheduled instance ends as every scheduled run ends (the
// interactive program started again, this one quitting, status 0), without
// the power-off of the "& Shutdown" codes, which is for a written disc.
TEST_F(MenuRequestTest, CloseListingRunUnloadsTheListingWindowOfTheCodeAndEndsAScheduledInstance)
{
    // Maps backup codes to the listing window that must close. A code and its shutdown variant
    // share a window, as 3 and 4 do. Codes 5 and 23 have none, so for them no listing window may
    // be unloaded.
    const struct {
        int mode;
        const char* window;
    } cases[] = {
        {2, "Filelisting"},   {3, "FilelistingAuto"}, {4, "FilelistingAuto"},   {7, "Incremental"},
        {8, "IncrementalAuto"}, {9, "IncrementalAuto"}, {12, "LargeFile"},       {20, "FilelistingMANEncrypt"},
        {21, "FilelistingAutoEncrypt"}, {22, "FilelistingAutoEncrypt"}, {5, nullptr}, {23, nullptr},
    };
    const QStringList listing = {QStringLiteral("Filelisting"),     QStringLiteral("FilelistingAuto"),
                                 QStringLiteral("Incremental"),     QStringLiteral("IncrementalAuto"),
                                 QStringLiteral("LargeFile"),       QStringLiteral("FilelistingMANEncrypt"),
                                 QStringLiteral("FilelistingAutoEncrypt")};
    const QString self = QStringLiteral("start ") + platform::programFolder() + QStringLiteral("/corvane /nosplash");
    for (const auto& c : cases) {
        // An empty start mode stands for a run from the menu, a filled one for a scheduled
        // instance. FULLSHUT is used because it asks for a shutdown, so the test can show that
        // none is made here.
        for (const QString& startMode : {QString(), QStringLiteral("FULLSHUT")}) {
            SCOPED_TRACE(c.mode);
            SCOPED_TRACE(startMode.toStdString());
            const bool scheduled = !startMode.isEmpty();
            for (const QString& w : listing)
                forms::load(w);
            RunContext& x = ctx();
            x.BackupMode = c.mode;
            x.BusyFlag = 1;
            x.UnattendedRun = 1;
            x.StartMode = startMode;
            // Starts from 1 to show that the request itself sets the status to 0, in both kinds of
            // instance.
            x.ExitStatus = 1;
            sys.calls.clear();
            busymarker::write();
            storeContinuedFullSet();
            m->request(QStringLiteral("CloseListingRun"))->arm(100);
            // The cleared BusyFlag is the sign that the request has run. The checks that follow do
            // not wait again, so its other effects must be in place by then.
            ASSERT_TRUE(waitUntil([&] { return x.BusyFlag == 0; }, 5000));
            // All seven windows are open, so this finds both a window left open and a wrong one
            // closed. With a null window the inner condition is false and all must still be
            // loaded.
            for (const QString& w : listing)
                EXPECT_EQ(forms::isLoaded(w), !(c.window && w == QLatin1String(c.window))) << w.toStdString();
            EXPECT_FALSE(busymarker::isSet());
            // UnattendedRun and the code are left as they are, unlike after FinishBackupRun, which
            // clears UnattendedRun when the menu becomes idle.
            EXPECT_EQ(x.UnattendedRun, 1);
            EXPECT_EQ(x.BackupMode, c.mode);
            EXPECT_EQ(x.ExitStatus, 0);
            EXPECT_TRUE(refreshed());
            // The comparison is exact: a scheduled instance starts the program once and makes no
            // other system call, so a power-off would fail here.
            EXPECT_EQ(sys.calls, scheduled ? QStringList{self} : QStringList());
            EXPECT_EQ(requests::isArmed(QStringLiteral("Menu.QuitProgram")), scheduled);
            // The request is armed but has not fired yet. Left armed, it would end the program in
            // the middle of a later case.
            requests::disarm(QStringLiteral("Menu.QuitProgram"));
            forgetFullSet();
        }
    }
}

class FinishRunTest : public MenuRequestTest {
protected:
    // Puts the program into the state at the end of a written disc, then lets FinishBackupRun fire
    // by its timer. The recorders are cleared after the preparation, so what they hold afterwards
    // comes from the request.
    void finish(int mode, const QString& startMode)
    {
        RunContext& c = ctx();
        c.BackupMode = mode;
        c.StartMode = startMode;
        c.BusyFlag = 1;
        c.UnattendedRun = 1;
        load("WriteFiles");
        busymarker::write();
        storeContinuedFullSet();
        sys.calls.clear();
        requests::armLog().clear();
        programEnded = 0;
        ASSERT_TRUE(requests::arm(QStringLiteral("Menu.FinishBackupRun"), 3000));
        // The marker is removed on every way a run ends, shutdown included, so it serves as the
        // common sign of completion. A failure here leaves only this helper, and the calling test
        // goes on to its own checks.
        ASSERT_TRUE(waitUntil([] { return !busymarker::isSet(); }, 5000));
        // Quitting is a second request with its own delay. It is awaited only if it was armed,
        // otherwise each interactive case would wait out the 5 seconds.
        if (requests::armLog().contains(QStringLiteral("Menu.QuitProgram 100"))) {
            EXPECT_TRUE(waitUntil([this] { return programEnded > 0; }, 5000));
        }
    }
    void reset()
    {
        forgetFullSet();
        // A run that quits removes the icon, so it is put back for the next case.
        m->CreateIcon();
    }
};

TEST_F(FinishRunTest, AnInteractiveRunReturnsToTheIdleMenu)
{
    // The codes without a shutdown, continued and unattended ones among them. With an empty start
    // mode they all end in the same way: writing window closed, menu refreshed, program still
    // running.
    for (int mode : {0, 2, 3, 5, 7, 8, 10, 12, 14, 20, 21, 23}) {
        SCOPED_TRACE(mode);
        finish(mode, QString());
        EXPECT_FALSE(loaded("WriteFiles"));
        EXPECT_EQ(ctx().BusyFlag, 0);
        EXPECT_EQ(ctx().UnattendedRun, 0);
        EXPECT_TRUE(refreshed());
        EXPECT_TRUE(sys.calls.isEmpty());
        EXPECT_EQ(programEnded, 0);
        reset();
    }
}

TEST_F(FinishRunTest, ShutdownCodesPowerOffWhoeverStartedTheRun)
{
    // The shutdown codes. The code alone decides on the power-off, so the result must be the same
    // for an empty start mode and for FULLSHUT.
    for (int mode : {4, 6, 9, 11, 16, 22, 24}) {
        for (const QString& start : {QString(), QStringLiteral("FULLSHUT")}) {
            SCOPED_TRACE(QStringLiteral("%1 '%2'").arg(mode).arg(start).toStdString());
            finish(mode, start);
            EXPECT_FALSE(loaded("WriteFiles"));
            EXPECT_EQ(sys.calls, QStringList{QStringLiteral("powerOff")});
            // Nothing else: the machine goes down as the run left it.
            EXPECT_EQ(ctx().BusyFlag, 1);
            EXPECT_EQ(programEnded, 0);
            // The stored full set is still unseen by the menu, which shows that the request stops
            // after the power-off call and does not go on to the idle or the quitting branch.
            EXPECT_FALSE(refreshed());
            // Searches the joined log, so the request is found whatever delay it was armed with.
            EXPECT_FALSE(requests::armLog().join(QLatin1Char(' ')).contains(QLatin1String("QuitProgram")));
            reset();
        }
    }
}

// A filled start mode is enough to make a run a scheduled one, here with the code 0 and with the
// slash forms as well. The new instance is started first and this one quits 100 ms later.
TEST_F(FinishRunTest, AScheduledRunStartsTheProgramAgainAndQuits)
{
    const QString self = QStringLiteral("start ") + platform::programFolder() + QStringLiteral("/corvane /nosplash");
    const struct {
        int mode;
        const char* start;
    } cases[] = {{3, "FULL"}, {5, "FULL"}, {21, "ENCRYPT"}, {23, "ENCRYPT"}, {0, "/full"}, {0, "/encrypt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        finish(c.mode, QLatin1String(c.start));
        EXPECT_EQ(sys.calls, QStringList{self});
        EXPECT_TRUE(requests::armLog().contains(QStringLiteral("Menu.QuitProgram 100")));
        EXPECT_EQ(programEnded, 1);
        EXPECT_FALSE(iconShown(m)) << "the icon is removed";
        reset();
    }
}

TEST_F(FinishRunTest, ARefusedPowerOffIsLoggedWithItsReasonAndEndsTheRunAsOneWithout)
{
    RefusingSystem refusing;
    // The system is kept as a pointer to a local object, so it has to be put back at the end of
    // this test. A fatal check in this body would skip that and leave the pointer dangling, which
    // is why the checks here are EXPECTs.
    platform::setSystem(&refusing);
    // The rows of the run (its title is their type) that say why the
    // machine stays on.
    auto refusalRows = [this](const QString& kindText) {
        QStringList texts;
        for (const QStringList& row : logRows()) {
            // Column 2 holds the row's type and column 6 its message. The two halves of the test
            // use different titles, so the row of the first does not count in the second.
            if (row.value(2) == kindText)
                texts << row.value(6);
        }
        return texts;
    };
    const QStringList expectedRow = {
        QStringLiteral("Error Power Off refused by the system, the run ended without it - ") + kRefusal};

    // From the menu: idle again, the icon answers.
    ctx().BackupKindText = QStringLiteral("FullBackup & Shutdown");
    // 4 is a shutdown code, but after the refusal the run must end like one with code 3: idle,
    // refreshed and still running.
    finish(4, QString());
    EXPECT_EQ(refusing.calls, QStringList{QStringLiteral("powerOff refused")});
    EXPECT_EQ(ctx().BusyFlag, 0);
    EXPECT_EQ(ctx().UnattendedRun, 0);
    EXPECT_TRUE(refreshed());
    EXPECT_EQ(programEnded, 0);
    // Comparing the whole list also checks that the refusal is logged once and not repeated.
    EXPECT_EQ(refusalRows(QStringLiteral("FullBackup & Shutdown")), expectedRow);
    reset();

    // A scheduled shutdown instance starts the program again and quits.
    refusing.calls.clear();
    ctx().BackupKindText = QStringLiteral("FullScheduled Continued & Shutdown");
    finish(6, QStringLiteral("FULLSHUT"));
    // The order counts: the power-off is tried first, and the program is started again only after
    // it was refused. value() gives an empty string for a missing entry, so a short list fails the
    // check without reading out of range.
    EXPECT_EQ(refusing.calls.value(0), QStringLiteral("powerOff refused"));
    EXPECT_TRUE(refusing.calls.value(1).endsWith(QLatin1String("/corvane /nosplash")));
    EXPECT_EQ(programEnded, 1);
    EXPECT_EQ(refusalRows(QStringLiteral("FullScheduled Continued & Shutdown")), expectedRow);
    platform::setSystem(&sys);
}
