#include "MenuTestSupport.h"

#include "burner/MCDBControl.h"
#include "burner/VirtualDrives.h"
#include "platform/Paths.h"
#include "platform/Clock.h"
#include "shell/ACCDATA.h"
#include "shell/BusyMarker.h"
#include "shell/Databases.h"
#include "shell/Form.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"
#include "shell/Welcome.h"
#include "support/Fixture.h"

#include "platform/InstanceLock.h"
#include "guibase/InstanceServer.h"

#include <QAction>
#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <QFile>
#include <QSemaphore>
#include <QThread>

#include <array>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Stands in for the main window and the dialogs the start-up hands on to, so
// the start-up's decisions can be seen on their own.
class FakeMenu : public Form {
public:
    static inline QMap<QString, bool> enabled;
    // The drives to search its refresh leaves the run.
    static inline std::array<QString, 12> roots;
    FakeMenu()
        : Form(QStringLiteral("Menu"))
    {
        ctx().ScanRoots = roots;
        setWindowTitle(QStringLiteral("Corvane Menu"));
        for (const char* n : {"FBA", "CFB", "EAB", "CEFB"}) {
            auto* a = new QAction(this);
            a->setObjectName(QLatin1String(n));
            a->setEnabled(enabled.value(QLatin1String(n)));
        }
        for (const char* r : {"FinishBackupRun", "CloseSplashAndOpenDeviceSetup", "UnloadSplash"})
            addRequest(QLatin1String(r), [] {});
    }
};

class FakeForm : public Form {
public:
    explicit FakeForm(const QString& name, const QStringList& reqs = {})
        : Form(name)
    {
        for (const QString& r : reqs)
            addRequest(r, [] {});
    }
};

} // namespace

class WelcomeTest : public CorvaneTest {
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        FakeMenu::enabled = {{"FBA", true}, {"EAB", true}};
        FakeMenu::roots = {QStringLiteral("C:")};
        forms::registerForm(QStringLiteral("Menu"), [] { return new FakeMenu; });
        forms::registerForm(QStringLiteral("EULA"), [] { return new FakeForm(QStringLiteral("EULA"), {"UnloadSplash"}); });
        forms::registerForm(QStringLiteral("InsertDiskAUTO"), [] { return new FakeForm(QStringLiteral("InsertDiskAUTO")); });
        forms::registerForm(QStringLiteral("FilelistingAutoEncrypt"),
                            [] { return new FakeForm(QStringLiteral("FilelistingAutoEncrypt")); });
    }
    void configure(int writer, int eula, const QString& key = QStringLiteral("0"), int skip = 0)
    {
        ACCDATA::SaveWriterIndexValue(writer, QString());
        ctx().EulaAccepted = eula;
        ACCDATA::SaveEulaFlag();
        ctx().SkipWelcomeScreen = skip;
        ACCDATA::SaveWelcomeVideoFlag();
        menutest::storeKey(key);
        resetContext();
    }
    // A start of a program that begins afresh (no window, box, row or
    // request left of the last), its settings' writer row holding `place`
    // and `address`.
    void freshWithWriter(int place, const QString& address)
    {
        forms::unloadAll();
        settle();
        boxes.clear();
        ACCDATA::ClearLogs();
        requests::armLog().clear();
        configure(0, 1, QStringLiteral("k"), 1);
        ACCDATA::SaveWriterIndexValue(place, address);
        resetContext();
    }
    void start(const QString& line)
    {
        Welcome::setCommandLine(line);
        forms::load(QStringLiteral("Welcome"));
    }
    QStringList logTexts()
    {
        QStringList out;
        for (const QStringList& r : logRows())
            out << r[6];
        return out;
    }
    bool armed(const QString& req) { return requests::armLog().filter(req).size() > 0; }
};

struct ScheduledCase {
    const char* line;
    bool fba, cfb, eab, cefb;
    int mode;
    const char* kind;
    const char* startMode;
};

TEST_F(WelcomeTest, ScheduledSwitchesChooseTheRunFromTheMenuState)
{
    const ScheduledCase cases[] = {
        {"/full", true, false, true, false, 3, "FullScheduled Auto", "FULL"},
        {"/FULL", true, false, true, false, 3, "FullScheduled Auto", "FULL"},
        {"/fullshut", true, false, true, false, 4, "FullScheduled & Shutdown", "FULLSHUT"},
        {"/full", false, true, false, false, 5, "FullScheduled Continued", "FULL"},
        {"/fullshut", false, true, false, false, 6, "FullScheduled Continued & Shutdown", "FULLSHUT"},
        {"/encrypt", true, false, true, false, 21, "Encrypt Scheduled", "ENCRYPT"},
        {"/encryptshut", true, false, true, false, 22, "Encrypt Scheduled & Shutdown", "ENCRYPTSHUT"},
        {"/encrypt", false, false, false, true, 23, "Encrypt Scheduled Continued", "ENCRYPT"},
        {"/EncryptShut", false, false, false, true, 24, "Encrypt Scheduled Continued & Shutdown", "ENCRYPTSHUT"},
    };
    for (const ScheduledCase& c : cases) {
        forms::unloadAll();
        settle();
        configure(0, 1, QStringLiteral("key"));
        FakeMenu::enabled = {{"FBA", c.fba}, {"CFB", c.cfb}, {"EAB", c.eab}, {"CEFB", c.cefb}};
        ctx().FullState = {3, 2, QStringLiteral("01/01/2026"), QStringLiteral("2/3"), true};
        ctx().EncState = {4, 1, QStringLiteral("01/01/2026"), QStringLiteral("1/4"), true};
        start(QString::fromLatin1(c.line));
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ctx().BackupMode, c.mode);
        EXPECT_EQ(ctx().BackupKindText, QString::fromLatin1(c.kind));
        EXPECT_EQ(ctx().StartMode, QString::fromLatin1(c.startMode));
        EXPECT_EQ(ctx().UnattendedRun, 1);
        EXPECT_EQ(ctx().BusyFlag, 1);
        // A continued set goes on with its row's discs; a new one has none
        // before it is planned (a row of the run names no disc of a set
        // before).
        const bool full = c.mode <= 6;
        const bool continued = c.cfb || c.cefb;
        EXPECT_EQ(ctx().DiscCount, !continued ? 0 : full ? 3 : 4);
        EXPECT_EQ(ctx().CurrentDisc, !continued ? 0 : full ? 2 : 1);
        EXPECT_TRUE(forms::isLoaded(QStringLiteral("InsertDiskAUTO")));
        ASSERT_TRUE(forms::get(QStringLiteral("Menu")));
        EXPECT_EQ(forms::get(QStringLiteral("Menu"))->windowTitle(), QStringLiteral("CQMENU"));
        EXPECT_EQ(forms::get(QStringLiteral("Welcome"))->windowTitle(), QStringLiteral("CQAUTO"));
        EXPECT_EQ(programEnded, 0);
    }
}

TEST_F(WelcomeTest, ScheduledStartRefusedForAnotherKindOrAnUnreadableStateEndsWithoutWaiting)
{
    // Nobody is there to answer a box or to end the interactive program: the
    // row says why, and the run ends as every refused scheduled run does.
    struct Case {
        const char* line;
        bool readable;
        const char* message;
    } cases[] = {
        {"/full", true, "Unabled to execute a Full Backup, there is another backup in [Continue Mode]"},
        {"/full", false, "Unable to execute a Full Backup, its backup state CDWRITE could not be read"},
        {"/encrypt", true, "Unabled to execute an Encrypted Backup, there is another backup in [Continue Mode]"},
        {"/encrypt", false, "Unable to execute an Encrypted Backup, its backup state CDWRITEENC could not be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + (c.readable ? " readable" : " unreadable"));
        forms::unloadAll();
        settle();
        ACCDATA::ClearLogs();
        requests::armLog().clear();
        boxes.clear();
        configure(0, 1, QStringLiteral("key"));
        // What the menu's refresh left: a large-file set waits, or the
        // kind's own row could not be read.
        FakeMenu::enabled = {{"CLFB", true}};
        ctx().FullState.readOk = c.readable;
        ctx().EncState.readOk = c.readable;
        start(QString::fromLatin1(c.line));
        EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(logTexts().contains(QString::fromLatin1(c.message)))
            << logTexts().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(sys.calls.filter(QStringLiteral("startWait")).isEmpty());
        EXPECT_TRUE(requests::armLog().contains(QStringLiteral("Menu.FinishBackupRun 1000")));
        EXPECT_EQ(ctx().ExitStatus, 1);
        EXPECT_FALSE(forms::isLoaded(QStringLiteral("InsertDiskAUTO")));
    }
}

// No drive to search (the menu's refresh found none chosen, or none there
// now): a new set would search nothing and find nothing to back up every
// night. It is refused as the menu's start items refuse it, before a disc
// is asked for; a set that goes on burns from its lists and needs none.
TEST_F(WelcomeTest, AScheduledNewSetWithNoDriveToSearchIsRefusedAndAContinuedOneGoesOn)
{
    const struct {
        const char* line;
        const char* item; // the menu's item the state offers
        int mode;         // 0: refused
    } cases[] = {
        {"/full", "FBA", 0},
        {"/fullshut", "FBA", 0},
        {"/encrypt", "EAB", 0},
        {"/full", "CFB", 5},
        {"/encrypt", "CEFB", 23},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " " + c.item);
        forms::unloadAll();
        settle();
        ACCDATA::ClearLogs();
        requests::armLog().clear();
        configure(0, 1, QStringLiteral("key"));
        FakeMenu::enabled = {{QLatin1String(c.item), true}};
        FakeMenu::roots = {};
        ctx().FullState = {3, 2, QStringLiteral("01/01/2026"), QStringLiteral("2/3"), true};
        ctx().EncState = {4, 1, QStringLiteral("01/01/2026"), QStringLiteral("1/4"), true};
        start(QString::fromLatin1(c.line));
        EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(ctx().BackupMode, c.mode);
        EXPECT_EQ(forms::isLoaded(QStringLiteral("InsertDiskAUTO")), c.mode != 0);
        EXPECT_EQ(logTexts().contains(QStringLiteral("No Disks to backup have been selected")), c.mode == 0)
            << logTexts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(requests::armLog().contains(QStringLiteral("Menu.FinishBackupRun 1000")), c.mode == 0);
        EXPECT_EQ(ctx().ExitStatus, 1);
    }
}

TEST_F(WelcomeTest, BackupSwitchWithoutWriterOrKeyRestartsThroughTheMenu)
{
    struct Case {
        const char* line;
        int writer;
        const char* key;
        const char* message;
    } cases[] = {
        {"/full", 1000, "k", "Your default Writer has not been configured, please configure your device before using "
                             "backup arguments"},
        {"/encrypt", 1000, "0", "Your default Writer has not been configured, please configure your device before "
                                "using backup arguments"},
        {"/encryptshut", 0, "0", "Your private encryption key is not configured, please configure your key before "
                                 "using backup arguments"},
    };
    for (const Case& c : cases) {
        forms::unloadAll();
        settle();
        ACCDATA::ClearLogs();
        requests::armLog().clear();
        configure(c.writer, 1, QString::fromLatin1(c.key));
        start(QString::fromLatin1(c.line));
        SCOPED_TRACE(c.line);
        const QStringList texts = logTexts();
        // The one row of the refusal (the attempt to close an interactive
        // instance may add its own row first).
        EXPECT_EQ(texts.filter(QStringLiteral("configured")), QStringList{QString::fromLatin1(c.message)});
        EXPECT_TRUE(requests::armLog().contains(QStringLiteral("Menu.FinishBackupRun 1000")));
        EXPECT_EQ(ctx().StartMode, QString::fromLatin1(c.line));
        EXPECT_FALSE(forms::isLoaded(QStringLiteral("InsertDiskAUTO")));
    }
}

TEST_F(WelcomeTest, ALiveHolderRefusesAStaleMarkerIsRemovedAndAnEmptyOneRuns)
{
    struct Case {
        const char* what;
        QByteArray content; // of the marker file; null: no file
        bool liveHolder;    // another process holds it (a second lock plays it)
        QStringList rows;   // the start's own rows
        bool runs;
    } cases[] = {
        {"held by a running backup", "NOW\r\n4243 0f0e\r\n", true,
         {QStringLiteral("Corvane is locked and could be already in use, error 127365a")}, false},
        {"left by a crashed run", "NOW\r\n4242 0f0e\r\n", false,
         {QStringLiteral("stale busy marker removed, left by process 4242"),
          QStringLiteral("Corvane application not running, error 100928")},
         true},
        {"empty", "", false, {QStringLiteral("Corvane application not running, error 100928")}, true},
        {"none", QByteArray(), false, {QStringLiteral("Corvane application not running, error 100928")}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forms::unloadAll();
        settle();
        busymarker::dropHold();
        ACCDATA::ClearLogs();
        programEnded = 0;
        lastExitStatus = -1;
        QFile::remove(busymarker::path());
        if (!c.content.isNull()) {
            QFile f(busymarker::path());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.content);
        }
        MarkerLock other;
        if (c.liveHolder) {
            ASSERT_EQ(other.take(busymarker::path()), MarkerLock::Taken);
        }
        configure(0, 1);
        start(QStringLiteral("/full"));
        EXPECT_EQ(logTexts(), c.rows);
        EXPECT_EQ(forms::isLoaded(QStringLiteral("InsertDiskAUTO")), c.runs);
        EXPECT_EQ(busymarker::heldHere(), c.runs);
        if (c.runs) {
            EXPECT_EQ(programEnded, 0);
        } else {
            EXPECT_EQ(programEnded, 1);
            EXPECT_EQ(lastExitStatus, 1);
            // The running backup's marker is untouched.
            QFile f(busymarker::path());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), c.content);
        }
    }
}

// A start that finds a database missing beside the others makes none in its
// place (with its defaults it would forget the settings, the catalogue or a
// set in progress): a box says which, and the program ends with 1 without
// going on to the agreement, the writer or the menu.
TEST_F(WelcomeTest, AnInteractiveStartWithADatabaseMissingBesideTheOthersSaysSoAndMakesNothing)
{
    for (const char* line : {"", "/nosplash"}) {
        for (databases::Which db : {databases::Logs, databases::Files, databases::Data}) {
            SCOPED_TRACE(std::string("\"") + line + "\" " + databases::fileName(db).toStdString());
            forms::unloadAll();
            settle();
            instance::releaseLock();
            configure(0, 1);
            ACCDATA::CloseAll();
            ASSERT_TRUE(QFile::remove(databases::path(db)));
            boxes.clear();
            programEnded = 0;
            lastExitStatus = -1;

            start(QString::fromLatin1(line));

            EXPECT_EQ(programEnded, 1);
            EXPECT_EQ(lastExitStatus, 1);
            ASSERT_EQ(boxes.shown.size(), 1);
            EXPECT_EQ(boxes.shown[0].icon, platform::MsgIcon::Critical);
            EXPECT_TRUE(boxes.shown[0].text.contains(databases::fileName(db) + QStringLiteral(" is missing from ")))
                << boxes.shown[0].text.toStdString();
            EXPECT_FALSE(QFile::exists(databases::path(db)));
            for (const char* w : {"EULA", "Menu", "CONFIG"})
                EXPECT_FALSE(forms::isLoaded(QLatin1String(w))) << w;
            QString why;
            ASSERT_TRUE(databases::create(db, databases::path(db), &why)) << why.toStdString();
        }
    }
}

TEST_F(WelcomeTest, AScheduledStartNeverReachesTheAgreement)
{
    // The agreement not accepted (as when the settings could not be read):
    // the splash timer of a scheduled start must never run the after-splash
    // step, however long the start-up window stays.
    configure(0, 0);
    start(QStringLiteral("/full"));
    ASSERT_TRUE(forms::isLoaded(QStringLiteral("InsertDiskAUTO")));
    platform::clock().waitMs(7000, 100);
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("EULA")));
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(WelcomeTest, AnythingButOneKnownSwitchIsAnInteractiveStart)
{
    for (const char* line : {"", "/full /encrypt", " /full", "/full ", "/fullx", "full"}) {
        forms::unloadAll();
        settle();
        configure(0, 1, QStringLiteral("0"), 1);
        start(QString::fromLatin1(line));
        SCOPED_TRACE(line);
        EXPECT_TRUE(ctx().StartMode.isEmpty());
        EXPECT_EQ(ctx().BackupMode, 0);
        EXPECT_TRUE(forms::isLoaded(QStringLiteral("Menu")));
        EXPECT_EQ(forms::get(QStringLiteral("Menu"))->windowTitle(), QStringLiteral("Corvane Menu"));
        EXPECT_FALSE(forms::isLoaded(QStringLiteral("InsertDiskAUTO")));
    }
}

TEST_F(WelcomeTest, InteractiveStartShowsTheSplashThenTheAgreementTheWriterMessageOrTheMenu)
{
    struct Case {
        int writer, eula;
        const char* expectForm;
        const char* expectRequest;
        const char* box;
    } cases[] = {
        {1000, 0, "EULA", "EULA.UnloadSplash 10", nullptr},
        {1000, 1, "Menu", "Menu.CloseSplashAndOpenDeviceSetup 100",
         "Your default Writer has not been configured, please test your device now"},
        {0, 1, "Menu", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        forms::unloadAll();
        settle();
        boxes.clear();
        requests::armLog().clear();
        configure(c.writer, c.eula);
        start(QString());
        Form* w = forms::get(QStringLiteral("Welcome"));
        ASSERT_TRUE(w);
        EXPECT_TRUE(w->isVisible()); // the splash
        EXPECT_FALSE(forms::isLoaded(QStringLiteral("Menu")));
        ASSERT_TRUE(waitUntil([&] { return forms::isLoaded(QLatin1String(c.expectForm)); }, 3000));
        if (c.expectRequest) {
            EXPECT_TRUE(requests::armLog().contains(QLatin1String(c.expectRequest)));
        }
        EXPECT_EQ(boxes.texts(), c.box ? QStringList{QLatin1String(c.box)} : QStringList{});
        EXPECT_EQ(ctx().VersionText, QStringLiteral("%1.%2.%3").arg(CORVANE_VERSION_MAJOR).arg(CORVANE_VERSION_MINOR).arg(CORVANE_VERSION_PATCH));
    }
}

TEST_F(WelcomeTest, SkippedSplashGoesStraightOnAndNosplashLoadsTheMenuAtOnce)
{
    configure(0, 1, QStringLiteral("0"), 1);
    start(QString());
    EXPECT_TRUE(forms::isLoaded(QStringLiteral("Menu")));
    EXPECT_FALSE(forms::get(QStringLiteral("Welcome"))->isVisible());

    forms::unloadAll();
    settle();
    configure(0, 1, QStringLiteral("0"), 0);
    start(QStringLiteral("/nosplash"));
    EXPECT_TRUE(forms::isLoaded(QStringLiteral("Menu")));
    EXPECT_TRUE(ctx().StartMode.isEmpty());
    EXPECT_TRUE(logRows().isEmpty()); // no busy, previous-instance or writer test
}

// The per-user store is the data folder: it holds the work lists of a set
// in continue mode, the per-burn logs and the key file, none of which an
// installation may take away.
TEST_F(WelcomeTest, InstallRegistersAutostartKeepsTheUsersDataAndEnds)
{
    const QString store = platform::perUserStore();
    const QStringList kept = {QStringLiteral("bin/Fullbackuplist1.csv"), QStringLiteral("bin/Fulllist.csv"),
                              QStringLiteral("bin/KEY"), QStringLiteral("bin/logs/20260305101500.csv"),
                              QStringLiteral("bin/ENCODE/C/Docs/a.doc.dec")};
    for (const QString& rel : kept) {
        const QString path = store + QLatin1Char('/') + rel;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(rel.toUtf8());
    }
    start(QStringLiteral("-install"));
    EXPECT_EQ(sys.calls, QStringList{QStringLiteral("autostart ") + programDir() + QStringLiteral("/corvane")});
    for (const QString& rel : kept) {
        QFile f(store + QLatin1Char('/') + rel);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << rel.toStdString();
        EXPECT_EQ(f.readAll(), rel.toUtf8());
    }
    EXPECT_EQ(programEnded, 1);
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("Menu")));
}

TEST_F(WelcomeTest, DataFolderIsThePerUserStoreWhenItExists)
{
    configure(0, 1, QStringLiteral("0"), 1);
    start(QString());
    EXPECT_EQ(ctx().DataFolder, programDir());
    EXPECT_TRUE(QFileInfo(programDir() + QStringLiteral("/bin/logs")).isDir());

    forms::unloadAll();
    settle();
    const QString store = platform::perUserStore();
    QDir().mkpath(store + QStringLiteral("/bin"));
    configure(0, 1, QStringLiteral("0"), 1);
    start(QString());
    EXPECT_EQ(ctx().DataFolder, store);
    EXPECT_TRUE(QFileInfo(store + QStringLiteral("/bin/logs")).isDir());
}

// What Corvane keeps is its user's. A per-user store of another user's (root
// started with that user's HOME, as `sudo -E` keeps it) is no data folder:
// the program folder is, and nothing is made in his store. A program folder
// whose bin/ (the databases) is another user's stops the start: a box says
// why, it ends with status 1, and nothing of his is opened or written.
TEST_F(WelcomeTest, AStoreOrADatabaseFolderOfAnotherUsersIsNeverTaken)
{
    const struct passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody)
        GTEST_SKIP() << "another user is needed: the test runs as root to give him a folder";
    const auto give = [](const QString& path, const QString& user = QStringLiteral("nobody")) {
        return QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), user, path}) == 0;
    };
    const QString store = platform::perUserStore();
    QDir().mkpath(store + QStringLiteral("/bin"));
    ASSERT_TRUE(give(QFileInfo(store).path()));
    configure(0, 1, QStringLiteral("0"), 1);
    start(QString());
    EXPECT_EQ(ctx().DataFolder, programDir());
    EXPECT_TRUE(QFileInfo(programDir() + QStringLiteral("/bin/logs")).isDir());
    EXPECT_EQ(QDir(store + QStringLiteral("/bin")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());

    forms::unloadAll();
    settle();
    ACCDATA::CloseAll();
    programEnded = 0;
    lastExitStatus = -1;
    ASSERT_TRUE(give(binDir()));
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(binDir() + QStringLiteral("/data.mde")).constData(), &before), 0);
    start(QString());
    EXPECT_EQ(programEnded, 1);
    EXPECT_EQ(lastExitStatus, 1);
    EXPECT_EQ(boxes.texts(),
              QStringList{QStringLiteral("Corvane does not start, the folder of its databases %1 is not a folder of "
                                         "your own - %1 is another user's folder")
                              .arg(binDir())});
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("Menu")));
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(binDir() + QStringLiteral("/data.mde")).constData(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    ASSERT_TRUE(give(binDir(), QStringLiteral("root")));
}

TEST_F(WelcomeTest, TheConfiguredWriterIsFoundAgainByItsAddressWhenTheOrderChanged)
{
    using burner::VirtualDrives;
    VirtualDrives::setConfigured({{QStringLiteral("Drive A"), tmpPath(QStringLiteral("va")), burner::MediumKind::CdRw},
                                  {QStringLiteral("Drive B"), tmpPath(QStringLiteral("vb")), burner::MediumKind::CdRw}});
    std::unique_ptr<MCDBControl> mcdb(MCDBControl::create(nullptr));
    const int indexOfB = mcdb->FindDevice(VirtualDrives::address(QStringLiteral("Drive B")));
    ASSERT_GE(indexOfB, 1);
    // Stored when Drive B stood one place further on.
    ACCDATA::SaveWriterIndexValue(indexOfB + 1, VirtualDrives::address(QStringLiteral("Drive B")));
    ctx().EulaAccepted = 1;
    ACCDATA::SaveEulaFlag();
    ctx().SkipWelcomeScreen = 1;
    ACCDATA::SaveWelcomeVideoFlag();
    resetContext();
    start(QString());
    EXPECT_EQ(ctx().WriterIndex, indexOfB);
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
}

// The stored address names no drive there now (the drive's section left
// corvane.ini): the drive at the stored place in the list may be another
// one, so a run uses none. The interactive start asks for the writer as when
// none was ever configured; a scheduled one logs which writer it could not
// find and ends through the menu, touching no drive. The settings keep what
// they hold until the user saves another writer.
TEST_F(WelcomeTest, AWriterFoundNowhereCountsAsNoWriter)
{
    using burner::VirtualDrives;
    VirtualDrives::setConfigured({{QStringLiteral("Drive A"), tmpPath(QStringLiteral("va")), burner::MediumKind::CdRw}});
    const QString gone = QStringLiteral("virtual:No Such Drive");
    auto prepare = [&] { freshWithWriter(0, gone); };

    prepare();
    start(QString());
    EXPECT_EQ(ctx().WriterIndex, 1000);
    EXPECT_EQ(boxes.texts(),
              QStringList{QStringLiteral("Your default Writer has not been configured, please test your device now")});
    EXPECT_TRUE(armed(QStringLiteral("Menu.CloseSplashAndOpenDeviceSetup")));

    for (const char* line : {"/full", "/encrypt"}) {
        SCOPED_TRACE(line);
        prepare();
        start(QString::fromLatin1(line));
        EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(logTexts().filter(QStringLiteral("Writer")),
                  QStringList{QStringLiteral("Your default Writer \"No Such Drive\" was not found, please configure your "
                                             "device before using backup arguments")});
        EXPECT_TRUE(requests::armLog().contains(QStringLiteral("Menu.FinishBackupRun 1000")));
        EXPECT_FALSE(forms::isLoaded(QStringLiteral("InsertDiskAUTO")));
        EXPECT_FALSE(forms::isLoaded(QStringLiteral("FilelistingAutoEncrypt")));
        EXPECT_EQ(ctx().ExitStatus, 1);
    }
    ACCDATA::LoadUserData();
    EXPECT_EQ(ctx().WriterIndex, 0);
    EXPECT_EQ(ctx().WriterAddress, gone);
}

// An older settings row keeps the writer by its place in the list alone.
// A place the list reaches is that writer; for a scheduled run one it does
// not reach (the sixth of one drive) names no writer: the run says which
// place and how many writers there are, never "No Media" of a drive that is
// not there. The row keeps what it holds.
TEST_F(WelcomeTest, AWriterStoredByAPlaceTheListDoesNotReachCountsAsNoWriter)
{
    using burner::VirtualDrives;
    VirtualDrives::setConfigured({{QStringLiteral("Drive A"), tmpPath(QStringLiteral("va")), burner::MediumKind::CdRw}});
    const QString why = QStringLiteral("data.mde names it by its place in the list of writers only, and 1 writer is there now");
    auto prepare = [&](int place) { freshWithWriter(place, QString()); };

    for (const char* line : {"/full", "/encrypt"}) {
        SCOPED_TRACE(line);
        prepare(5);
        start(QString::fromLatin1(line));
        EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(logTexts().filter(QStringLiteral("Writer")),
                  QStringList{QStringLiteral("Your default Writer \"number 6\" was not found, please configure your "
                                             "device before using backup arguments - ")
                              + why});
        EXPECT_FALSE(forms::isLoaded(QStringLiteral("InsertDiskAUTO")));
        EXPECT_EQ(ctx().ExitStatus, 1);
    }
    ACCDATA::LoadUserData();
    EXPECT_EQ(ctx().WriterIndex, 5);
    EXPECT_TRUE(ctx().WriterAddress.isEmpty());

    // The place the list reaches is the writer, as it always was.
    prepare(0);
    start(QStringLiteral("/full"));
    EXPECT_EQ(ctx().WriterIndex, 0);
    EXPECT_TRUE(logTexts().filter(QStringLiteral("Writer")).isEmpty()) << logTexts().join(QLatin1Char('|')).toStdString();
}

namespace {

// The interactive program, as a scheduled start meets it: another process's
// instance socket, here served on a thread of its own with a given answer to
// the request to close, or stuck (its thread busy) so it answers nothing.
class InteractiveProgram {
public:
    InteractiveProgram(platform::instances::CloseReply reply, bool answers, std::function<void()> onClose = {})
    {
        m_thread.start();
        m_server = new platform::InstanceServer;
        m_server->setCloseHandler([reply, onClose] {
            if (onClose)
                onClose();
            return reply;
        });
        m_server->moveToThread(&m_thread);
        bool ok = false;
        QMetaObject::invokeMethod(m_server, [this, &ok] { ok = m_server->listen(); }, Qt::BlockingQueuedConnection);
        EXPECT_TRUE(ok);
        if (!answers)
            QMetaObject::invokeMethod(m_server, [this] { m_stuck.acquire(); });
    }
    ~InteractiveProgram()
    {
        m_stuck.release();
        QMetaObject::invokeMethod(m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

private:
    QThread m_thread;
    QSemaphore m_stuck;
    platform::InstanceServer* m_server = nullptr;
};

} // namespace

TEST_F(WelcomeTest, AScheduledStartTheInteractiveProgramRefusesOrLeavesUnansweredTouchesNothing)
{
    using platform::instances::CloseReply;
    const QString refused =
        QStringLiteral("Corvane application is in use and refused to close, the scheduled backup does not run");
    const QString noAnswer =
        QStringLiteral("Corvane application did not answer the request to close, the scheduled backup does not run");
    const struct {
        const char* what;
        CloseReply reply;
        bool answers;
        QStringList rows;
        bool runs;
    } cases[] = {
        {"agreed", CloseReply::Agreed, true, {}, true},
        {"busy", CloseReply::Busy, true, {refused}, false},
        {"stuck", CloseReply::Agreed, false, {noAnswer}, false},
        {"a scheduled instance", CloseReply::NotInteractive, true,
         {QStringLiteral("Corvane application not running, error 100928")}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        forms::unloadAll();
        settle();
        busymarker::dropHold();
        QFile::remove(busymarker::path());
        ACCDATA::ClearLogs();
        programEnded = 0;
        lastExitStatus = -1;
        configure(0, 1);
        InteractiveProgram other(c.reply, c.answers);
        // An answer is waited for on the program clock: long enough for the
        // other thread, short where none comes.
        platform::clock().setSpeed(c.answers ? 1.0 : 0.01);
        start(QStringLiteral("/full"));
        platform::clock().setSpeed(0.01);
        EXPECT_EQ(logTexts(), c.rows);
        EXPECT_EQ(forms::isLoaded(QStringLiteral("InsertDiskAUTO")), c.runs);
        EXPECT_EQ(busymarker::heldHere(), c.runs);
        if (c.runs) {
            EXPECT_EQ(programEnded, 0);
        } else {
            EXPECT_EQ(programEnded, 1);
            EXPECT_EQ(lastExitStatus, 1);
            // Its own marker is gone with it.
            EXPECT_FALSE(busymarker::isSet());
        }
    }
}

// ------------------------------------------------------------------------
// One Corvane per user: the instance lock, which the kernel holds for the
// life of the process. Here another instance's hold is a second open file of
// this process (refused as another process's would be).

TEST_F(WelcomeTest, AStartThatIsNotScheduledEndsAtOnceWhileAnotherInstanceHoldsTheLock)
{
    const QStringList lines = {QString(), QStringLiteral("/nosplash"), QStringLiteral("-install")};
    platform::InstanceLock other;
    ASSERT_EQ(other.take(), platform::InstanceLock::Taken);
    for (const QString& line : lines) {
        SCOPED_TRACE(line.toStdString());
        forms::unloadAll();
        settle();
        configure(0, 1, QStringLiteral("0"), 1);
        ACCDATA::ClearLogs();
        sys.calls.clear();
        programEnded = 0;
        lastExitStatus = -1;
        start(line);
        EXPECT_EQ(programEnded, 1);
        EXPECT_EQ(lastExitStatus, 0);
        EXPECT_FALSE(forms::isLoaded(QStringLiteral("Menu")));
        EXPECT_FALSE(instance::holdsLock());
        EXPECT_TRUE(sys.calls.isEmpty()) << sys.calls.join(QLatin1Char('|')).toStdString(); // no autostart
        EXPECT_TRUE(logRows().isEmpty());
    }
    // Once it is free, the start is the one instance.
    other.release();
    forms::unloadAll();
    settle();
    programEnded = 0;
    start(QString());
    EXPECT_EQ(programEnded, 0);
    EXPECT_TRUE(forms::isLoaded(QStringLiteral("Menu")));
    EXPECT_TRUE(instance::holdsLock());
    EXPECT_EQ(platform::InstanceLock::holder(), QCoreApplication::applicationPid());
}

TEST_F(WelcomeTest, NosplashWaitsForTheScheduledRunThatStartedItAndNoOtherInstance)
{
    // A process that has ended: its id names nobody any more.
    // (Its id is read while it runs: a QProcess that has ended names none.)
    QProcess gone;
    gone.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(gone.waitForStarted(10000));
    const qint64 goneId = gone.processId();
    ASSERT_GT(goneId, 0);
    gone.kill();
    ASSERT_TRUE(gone.waitForFinished(10000));
    // A live program that is no Corvane.
    QProcess other;
    other.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(other.waitForStarted(10000));
    const qint64 self = QCoreApplication::applicationPid();
    const struct {
        const char* what;
        qint64 starter;
        qint64 named; // the process the lock file names (its holder is this one)
        bool holderEnds; // the holder lets go a moment after the start
        bool comesUp;
    } cases[] = {
        {"its starter ends", self, self, true, true},
        {"its starter stays past the wait", self, self, false, false},
        {"no starter", 0, self, true, false},
        {"a starter that has ended, the lock another's", goneId, self, true, false},
        // Its main thread has ended, its other threads still hold the lock.
        {"a starter that looks ended and still holds the lock", goneId, goneId, true, true},
        {"a live starter that is no Corvane, the lock another's", other.processId(), self, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        forms::unloadAll();
        settle();
        instance::releaseLock();
        configure(0, 1, QStringLiteral("0"), 1);
        programEnded = 0;
        lastExitStatus = -1;
        platform::InstanceLock holder;
        ASSERT_EQ(holder.take(), platform::InstanceLock::Taken);
        if (c.named != self) {
            QFile name(platform::InstanceLock::path());
            ASSERT_TRUE(name.open(QIODevice::WriteOnly | QIODevice::Truncate));
            name.write(QByteArray::number(c.named) + '\n');
        }
        ASSERT_EQ(platform::InstanceLock::holder(), c.named);
        // The holder ends a second (program clock) after the start. The
        // timer goes with the case (before the holder), so it never lets go
        // of the next case's holder.
        QTimer ends;
        ends.setSingleShot(true);
        QObject::connect(&ends, &QTimer::timeout, [&holder] { holder.release(); });
        if (c.holderEnds)
            ends.start(platform::clock().scaled(1000));
        instance::setStarter(c.starter);
        start(QStringLiteral("/nosplash"));
        instance::setStarter(0);
        EXPECT_EQ(forms::isLoaded(QStringLiteral("Menu")), c.comesUp);
        EXPECT_EQ(instance::holdsLock(), c.comesUp);
        EXPECT_EQ(programEnded, c.comesUp ? 0 : 1);
    }
    other.kill();
    other.waitForFinished(10000);
}

TEST_F(WelcomeTest, AScheduledStartRunsOnlyOnceTheInstanceLockIsItsOwn)
{
    using platform::instances::CloseReply;
    const QString stays =
        QStringLiteral("Corvane application is still running (process %1) and did not close, the scheduled backup "
                       "does not run")
            .arg(QCoreApplication::applicationPid());
    const QString notRunning = QStringLiteral("Corvane application not running, error 100928");
    const struct {
        const char* what;
        bool listens;
        CloseReply reply;
        bool endsWhenAsked; // the holder lets go once it agreed to close
        QStringList rows;
        bool runs;
    } cases[] = {
        {"the interactive instance closes", true, CloseReply::Agreed, true, {}, true},
        {"a holder that answers it is no interactive one and stays", true, CloseReply::NotInteractive, false,
         {notRunning, stays}, false},
        {"a holder that does not listen and stays", false, CloseReply::Agreed, false, {notRunning, stays}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        forms::unloadAll();
        settle();
        instance::releaseLock();
        busymarker::dropHold();
        QFile::remove(busymarker::path());
        ACCDATA::ClearLogs();
        programEnded = 0;
        lastExitStatus = -1;
        configure(0, 1);
        auto other = std::make_shared<platform::InstanceLock>();
        ASSERT_EQ(other->take(), platform::InstanceLock::Taken);
        std::unique_ptr<InteractiveProgram> program;
        if (c.listens) {
            program = std::make_unique<InteractiveProgram>(c.reply, true, [other, c] {
                if (c.endsWhenAsked)
                    other->release();
            });
        }
        platform::clock().setSpeed(0.05);
        start(QStringLiteral("/full"));
        platform::clock().setSpeed(0.01);
        EXPECT_EQ(logTexts(), c.rows);
        EXPECT_EQ(forms::isLoaded(QStringLiteral("InsertDiskAUTO")), c.runs);
        EXPECT_EQ(instance::holdsLock(), c.runs);
        if (c.runs) {
            EXPECT_EQ(programEnded, 0);
        } else {
            EXPECT_EQ(programEnded, 1);
            EXPECT_EQ(lastExitStatus, 1);
            EXPECT_FALSE(busymarker::isSet());
        }
        program.reset();
    }
}

TEST_F(WelcomeTest, WaitingForTheInteractiveProgramItStartsTheProgramLetsGoOfTheLockFirst)
{
    // What the system sees when asked to start the program and wait.
    struct Recorder : platform::RecordingSystem {
        bool startProgramAndWait(const QString& program, const QStringList& args) override
        {
            heldWhileWaiting = instance::holdsLock();
            return RecordingSystem::startProgramAndWait(program, args);
        }
        bool heldWhileWaiting = true;
    } recorder;
    platform::setSystem(&recorder);
    ASSERT_EQ(instance::takeLock(), instance::LockOutcome::Taken);
    GLOB::ShellAndWait(programDir() + QStringLiteral("/corvane"), {QStringLiteral("/nosplash")});
    EXPECT_EQ(recorder.count(QStringLiteral("startWait")), 1);
    EXPECT_FALSE(recorder.heldWhileWaiting);
    platform::setSystem(&sys);
}
