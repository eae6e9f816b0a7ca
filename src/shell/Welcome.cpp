#include "shell/Welcome.h"

#include "base/BackupKind.h"
#include "burner/MCDBControl.h"
#include "engine/KeptCount.h"
#include "engine/NewSetLists.h"
#include "engine/SearchDrives.h"
#include "guibase/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Clock.h"
#include "platform/InstanceLink.h"
#include "platform/InstanceLock.h"
#include "platform/OwnPlace.h"
#include "platform/Settings.h"
#include "platform/System.h"
#include "shell/ACCDATA.h"
#include "shell/Databases.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString& pendingCommandLine()
{
    static QString s;
    return s;
}

// What this start made: the logs folder (empty: it was there, or none was
// made), and the databases from this index of those the run created.
QString& logsFolderMade()
{
    static QString s;
    return s;
}
qsizetype& databasesBeforeTheStart()
{
    static qsizetype n = 0;
    return n;
}

QString selfProgram()
{
    return platform::programFolder() + QStringLiteral("/corvane");
}

// The configured writer found again among the drives there now; false (and
// no writer configured) when it is not there. A scheduled run, which uses it
// at once, also takes a writer stored by its place alone as not there when
// the list does not reach that place.
bool findConfiguredWriter(bool scheduled = false)
{
    if (ctx().WriterIndex == 1000)
        return true;
    std::unique_ptr<MCDBControl> mcdb(MCDBControl::create(nullptr));
    return configuredwriter::findAgain(mcdb.get(), scheduled);
}

// While a scheduled run owns the program nobody is there to answer a box:
// each one becomes an event-log row instead (once, when the caller has not
// logged the same text already) and counts as dismissed.
void watchForUnwatchedBoxes()
{
    platform::setUnwatchedBoxHandler([](const QString& text) {
        RunContext& c = ctx();
        if (c.StartMode.isEmpty() || c.BusyFlag != 1)
            return false;
        if (c.LastMessage != text) {
            c.LastMessage = text;
            ACCDATA::WriteLogEvent();
        }
        return true;
    });
}

// Why the folders Corvane keeps its files in are not the user's own: the
// program folder's bin/ (the databases, the busy marker), which is his, and
// the data folder, in no other user's folder (a program folder of root's
// holding a bin/ of the user's will do). Empty when both are his.
QString foldersNotTheUsers()
{
    const QString bin = platform::programBin();
    if (const QString why = platform::whyNotUsersFolder(bin); !why.isEmpty())
        return QStringLiteral("Corvane does not start, the folder of its databases %1 is not a folder of your own - %2")
            .arg(bin, why);
    const QString data = platform::computeDataFolder();
    if (const QString why = platform::whyNotUsersFolder(data, false); !why.isEmpty())
        return QStringLiteral("Corvane does not start, its data folder %1 is not a folder of your own - %2")
            .arg(data, why);
    return QString();
}

bool menuItemEnabled(Form* menu, const char* name)
{
    auto* a = menu ? menu->findChild<QAction*>(QLatin1String(name)) : nullptr;
    return a && a->isEnabled();
}
} // namespace

Welcome::Welcome()
    : Form(QStringLiteral("Welcome"))
{
    setWindowTitle(QStringLiteral("Corvane"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    m_image = new QLabel(this);
    m_image->setObjectName(QStringLiteral("Image1"));
    m_image->setScaledContents(true);
    m_image->setPixmap(QPixmap(QStringLiteral(":/splash.png")));
    lay->addWidget(m_image);
    m_timer1 = addRequest(QStringLiteral("Timer1"), [this] { AfterSplash(); });
}

void Welcome::setCommandLine(const QString& line)
{
    pendingCommandLine() = line;
}

QString Welcome::commandLine()
{
    return pendingCommandLine();
}

void Welcome::onLoad()
{
    RunContext& c = ctx();
    watchForUnwatchedBoxes();
    databasesBeforeTheStart() = databases::createdThisRun().size();
    logsFolderMade().clear();

    const QString C = pendingCommandLine().toLower();
    const bool backupSwitch = C == QLatin1String("/full") || C == QLatin1String("/fullshut")
        || C == QLatin1String("/encrypt") || C == QLatin1String("/encryptshut");
    const bool switchRoad = backupSwitch || C == QLatin1String("/nosplash");
    // Every row this start logs, also before its run has a title, is of
    // the scheduled backup it was started for.
    c.StartSwitch = backupSwitch ? C : QString();

    // The user's files are drive C:, the home folder. Without one (no HOME,
    // as some service managers start jobs, and none in the user database)
    // there is nothing to take for it, and never the whole file system: the
    // start ends, saying why, and touches nothing.
    if (platform::homeFolder().isEmpty()) {
        c.ExitStatus = 1;
        c.LastMessage = QStringLiteral("Corvane cannot find your home folder (HOME is not set and the user database "
                                       "names none for user %1), it does not start")
                            .arg(::getuid());
        ACCDATA::WriteLogEvent();
        std::fprintf(stderr, "corvane: %s\n", qPrintable(c.LastMessage));
        GLOB::EndProgram();
        return;
    }

    // What Corvane keeps (the databases in the program folder's bin/, the
    // lists, key and virtual drive in the data folder) is its user's: a
    // folder of another user's there (root started with a user's HOME, as
    // `sudo -E` keeps it, and his program folder) is neither read nor
    // written. A per-user store of another user's is passed over by the
    // data folder rule; a program folder of another user's stops the start,
    // saying why, and nothing is logged into its event log.
    if (const QString why = foldersNotTheUsers(); !why.isEmpty()) {
        c.ExitStatus = 1;
        c.LastMessage = why;
        std::fprintf(stderr, "corvane: %s\n", qPrintable(why));
        if (!switchRoad && C != QLatin1String("-install"))
            platform::MsgBox(why, platform::MsgIcon::Critical);
        GLOB::EndProgram();
        return;
    }

    // One Corvane per user. Every start but a scheduled one wants to be that
    // one from the outset and ends at once when another instance is it; a
    // scheduled start closes the interactive instance first (step 3).
    if (!backupSwitch && !takeInstanceLock(C == QLatin1String("/nosplash")))
        return;

    // The databases are made only where none of them is (a first start).
    // One missing beside the others is never made again with its defaults:
    // the start says why and ends, making nothing and touching nothing (a
    // scheduled one leaves the interactive program running).
    if (C != QLatin1String("-install")) {
        QString why;
        if (!databases::prepare(&why)) {
            c.ExitStatus = 1;
            c.LastMessage = why;
            if (backupSwitch)
                ACCDATA::WriteLogEvent(); // on standard error when the event log cannot take it
            else
                platform::MsgBox(why, platform::MsgIcon::Critical);
            GLOB::EndProgram();
            return;
        }
    }

    // An interactive start reads its settings and looks at the other two
    // databases before anything else, the splash included: a busy one is
    // waited for (a window says which), one that refuses is named and the
    // start ends, and no default ever stands in for what could not be read
    // (a licence asked again, a write speed or a key stored over).
    if (!backupSwitch && C != QLatin1String("-install") && !interactiveDatabasesAnswer())
        return;

    // The splash timer runs from the moment the window loads.
    m_timer1->arm(5000);

    // 1.
    hide();
    c.StartMode.clear();

    // 2. (C and the roads above.)

    if (switchRoad) {
        // 3.
        // A scheduled start ends with status 0 only once its disc is
        // written and verified, or when there is nothing to back up.
        if (backupSwitch) {
            c.ExitStatus = 1;
            // A scheduled instance never shows the agreement: the splash
            // step must not run, also not while something waits.
            m_timer1->disarm();
        }
        QString settingsError;
        bool settingsRead = true;
        if (backupSwitch) {
            settingsRead = ACCDATA::ReadUserData(&settingsError); // an interactive start read them above
            if (settingsRead) {
                settingsError = platform::settingsUnreadable();
                settingsRead = settingsError.isEmpty();
            }
        }
        if (C != QLatin1String("/nosplash")) {
            setWindowTitle(QStringLiteral("CQAUTO"));
            if (!takeBusyMarker())
                return;
            if (!checkwindow::CloseWindow()) {
                // The interactive program stays, and so does whatever it
                // does with the drive: this start touches nothing.
                busymarker::remove();
                GLOB::EndProgram();
                return;
            }
        }
        c.StartMode = C;
        if (!settingsRead) {
            // Nobody is there to answer the database's box: the run ends
            // with a row that says why.
            c.LastMessage = QStringLiteral("The settings could not be read, the scheduled backup does not run - ")
                + settingsError;
            ACCDATA::WriteLogEvent();
            requests::arm(QStringLiteral("Menu.FinishBackupRun"), 1000);
            return;
        }
        if (backupSwitch && c.WriterIndex == 1000) {
            c.LastMessage = QStringLiteral("Your default Writer has not been configured, please configure your device "
                                           "before using backup arguments");
            ACCDATA::WriteLogEvent();
            requests::arm(QStringLiteral("Menu.FinishBackupRun"), 1000);
            return;
        }
        // The writer the settings name, or none: a drive at its stored place
        // in the list may be another one now.
        if (backupSwitch && !findConfiguredWriter(true)) {
            const QString why = configuredwriter::whyNotFound();
            c.LastMessage = QStringLiteral("Your default Writer \"") + configuredwriter::shownName()
                + QStringLiteral("\" was not found, please configure your device before using backup arguments")
                + (why.isEmpty() ? QString() : QStringLiteral(" - ") + why);
            ACCDATA::WriteLogEvent();
            requests::arm(QStringLiteral("Menu.FinishBackupRun"), 1000);
            return;
        }
    }
    // 4. Only one interactive instance: the instance lock, taken above.

    // 5. The data folder: the per-user store when it is there and the
    // user's own, else the program folder (checked above).
    c.DataFolder = platform::computeDataFolder();
    // The per-burn logs name the user's files: their folder is its owner's
    // alone.
    if (::mkdir(QFile::encodeName(c.DataFolder + QStringLiteral("/bin/logs")).constData(), 0700) == 0)
        logsFolderMade() = c.DataFolder + QStringLiteral("/bin/logs");

    // 6. Registered to start at logon, and nothing else: the per-user store
    // is the data folder here, not a stale copy of the program folder, and
    // holds the work lists of a set in continue mode, the per-burn logs and
    // the key file.
    if (C == QLatin1String("-install")) {
        // One that could not be made is said, and the start ends with 1.
        if (QString why; !platform::system().installAutostart(selfProgram(), &why)) {
            c.ExitStatus = 1;
            c.LastMessage = QStringLiteral("Corvane is not registered to start at logon, its autostart entry could "
                                           "not be made - ")
                            + why;
            std::fprintf(stderr, "corvane: %s\n", qPrintable(c.LastMessage));
        }
        GLOB::EndProgram();
        return;
    }

    // The count of a disc the last run verified but could not store is
    // stored before the run reads its set (an interactive start did so
    // above): that disc is never burnt again.
    if (backupSwitch && !storeKeptCounts(false))
        return;

    // 7. (The settings were read moments ago.)
    const QPixmap pic = m_image->pixmap();
    if (!pic.isNull())
        setFixedSize(pic.size());
    findConfiguredWriter();
    WIND::ReadWindowsDir();
    c.VersionText = QStringLiteral("%1.%2.%3")
                        .arg(CORVANE_VERSION_MAJOR)
                        .arg(CORVANE_VERSION_MINOR)
                        .arg(CORVANE_VERSION_PATCH);

    // 8.
    if (c.StartMode == QLatin1String("/full") || c.StartMode == QLatin1String("/fullshut")) {
        scheduledStart();
    } else if (c.StartMode == QLatin1String("/encrypt") || c.StartMode == QLatin1String("/encryptshut")) {
        if (c.PrivateKey == QLatin1String("0")) {
            c.LastMessage = QStringLiteral("Your private encryption key is not configured, please configure your key "
                                           "before using backup arguments");
            ACCDATA::WriteLogEvent();
            requests::arm(QStringLiteral("Menu.FinishBackupRun"), 1000);
            return;
        }
        scheduledStart();
    } else if (c.StartMode == QLatin1String("/nosplash")) {
        c.StartMode.clear();
        LOGINLOAD();
        splashStep();
    } else {
        splashStep();
    }
}

bool Welcome::interactiveDatabasesAnswer()
{
    RunContext& c = ctx();
    const auto refuse = [&c](const QString& text) {
        c.ExitStatus = 1;
        c.LastMessage = text;
        platform::MsgBox(text, platform::MsgIcon::Critical);
        GLOB::EndProgram();
        return false;
    };
    QString why;
    if (!ACCDATA::ReadUserData(&why))
        return refuse(QStringLiteral("Corvane does not start, its settings could not be read - ") + why);
    // The settings file too: without it the writer and its drives are not
    // known, and nothing is stored over what could not be read.
    if (why = platform::settingsUnreadable(); !why.isEmpty())
        return refuse(QStringLiteral("Corvane does not start, its settings could not be read - ") + why);
    if (!ACCDATA::CheckDatabase(databases::Files, &why))
        return refuse(QStringLiteral("Corvane does not start, its backup sets and file extensions could not be read - ")
                      + why);
    if (!storeKeptCounts(true))
        return false;
    // The event log is not needed to back up: said once, and the program
    // goes on (its rows go to standard error meanwhile).
    if (!ACCDATA::CheckDatabase(databases::Logs, &why))
        platform::MsgBox(QStringLiteral("The event log could not be read, Corvane goes on without writing it - ") + why,
                         platform::MsgIcon::Exclamation);
    return true;
}

bool Welcome::storeKeptCounts(bool interactive)
{
    RunContext& c = ctx();
    const QString bin = platform::computeDataFolder() + QStringLiteral("/bin");
    const QString notStarted =
        interactive ? QStringLiteral("Corvane does not start - ") : QStringLiteral("the scheduled backup does not run - ");
    // The lists of a new set a run left beside its kind's last set when it
    // was killed: in place where the set's row is the new set's, else gone,
    // before anything reads a set's lists or counts a disc against them.
    const engine::NewSetLists::Settled settled = engine::NewSetLists::settle(ACCDATA::setStore(), bin);
    const engine::keptcount::Applied kept =
        settled.ok ? engine::keptcount::storeKept(ACCDATA::setStore(), bin) : engine::keptcount::Applied();
    if (settled.ok && kept.stored)
        return true;
    c.ExitStatus = 1;
    c.LastMessage = settled.ok
        ? QStringLiteral("The count of a verified disk is kept and could not be saved, ") + notStarted + kept.error
        : QStringLiteral("The lists of a backup set being written when Corvane last ended could not be settled, ")
            + notStarted + settled.error;
    if (interactive) {
        platform::MsgBox(c.LastMessage, platform::MsgIcon::Critical);
        GLOB::EndProgram();
    } else {
        ACCDATA::WriteLogEvent();
        requests::arm(QStringLiteral("Menu.FinishBackupRun"), 1000);
    }
    return false;
}

void Welcome::takeBackWhatTheStartMade()
{
    // Only what this run made, and a folder only while it is empty: a
    // database or a folder that was there before stays as it was.
    ACCDATA::CloseAll();
    const QStringList created = databases::createdThisRun();
    for (qsizetype i = databasesBeforeTheStart(); i < created.size(); ++i) {
        for (const char* companion : {"", "-journal", "-wal", "-shm"})
            QFile::remove(created[i] + QLatin1String(companion));
    }
    if (!logsFolderMade().isEmpty())
        QDir().rmdir(logsFolderMade());
    logsFolderMade().clear();
}

void Welcome::scheduledStart()
{
    RunContext& c = ctx();
    const QString sw = c.StartMode;
    // 1.
    show();
    if (sw == QLatin1String("/full"))
        repaint();
    // 2.
    const bool full = sw == QLatin1String("/full") || sw == QLatin1String("/fullshut");
    const bool shut = sw.endsWith(QLatin1String("shut"));
    c.StartMode = sw.mid(1).toUpper();
    // 3.
    Form* menu = forms::load(QStringLiteral("Menu"));
    if (menu)
        menu->setWindowTitle(QStringLiteral("CQMENU"));
    // 4.
    c.UnattendedRun = 1;
    // 5.
    int mode = 0;
    if (full) {
        if (menuItemEnabled(menu, "CFB"))
            mode = shut ? 6 : 5;
        else if (menuItemEnabled(menu, "FBA"))
            mode = shut ? 4 : 3;
    } else {
        if (menuItemEnabled(menu, "EAB"))
            mode = shut ? 22 : 21;
        else if (menuItemEnabled(menu, "CEFB"))
            mode = shut ? 24 : 23;
    }
    // A new set searches the drives: when they could not be read (the
    // menu's refresh logged why), or none is chosen or there now, there is
    // nothing to search, and the run ends before it looks (or takes a disc)
    // rather than finding nothing, as the menu's start items refuse it. A
    // set that goes on burns from its lists and needs no drive.
    if (mode != 0 && !kinds::isContinueCode(mode)) {
        QString refusal;
        if (c.SearchGaps.contains(QLatin1String("drives")))
            refusal = full ? QStringLiteral("Unable to execute a Full Backup, the drives to search could not be read")
                           : QStringLiteral("Unable to execute an Encrypted Backup, the drives to search could not "
                                            "be read");
        else if (!engine::SearchDrives::anyToSearch(c.ScanRoots))
            refusal = engine::SearchDrives::noDriveText();
        if (!refusal.isEmpty()) {
            c.LastMessage = refusal;
            ACCDATA::WriteLogEvent();
            requests::arm(QStringLiteral("Menu.FinishBackupRun"), 1000);
            return;
        }
    }
    if (mode != 0) {
        c.BusyFlag = 1;
        c.BackupMode = mode;
        c.BackupKindText = runcodes::scheduledKindText(mode);
        // A continued set goes on with its row's discs; a new one has none
        // until it is planned, so no row of the run names a set before.
        const BackupStateRow& row = full ? c.FullState : c.EncState;
        const bool continued = kinds::isContinueCode(mode);
        c.DiscCount = continued ? row.CDNUM : 0;
        c.CurrentDisc = continued ? row.CURRENTCD : 0;
        hide();
        if (!forms::load(QStringLiteral("InsertDiskAUTO")))
            requests::standInLog() << QStringLiteral("InsertDiskAUTO");
        return;
    }
    // 6. Another kind's set waits to be continued, or the kind's own state
    // could not be read (the menu's refresh logged why). Nobody is there to
    // answer a box nor to end the interactive program it would wait for: the
    // row is logged and the run ends as every refused scheduled run does,
    // starting the interactive program again.
    const BackupStateRow& own = full ? c.FullState : c.EncState;
    if (!own.readOk)
        c.LastMessage = (full ? QStringLiteral("Unable to execute a Full Backup, its backup state CDWRITE")
                              : QStringLiteral("Unable to execute an Encrypted Backup, its backup state CDWRITEENC"))
            + QStringLiteral(" could not be read");
    else
        c.LastMessage = full
            ? QStringLiteral("Unabled to execute a Full Backup, there is another backup in [Continue Mode]")
            : QStringLiteral("Unabled to execute an Encrypted Backup, there is another backup in [Continue Mode]");
    ACCDATA::WriteLogEvent();
    requests::arm(QStringLiteral("Menu.FinishBackupRun"), 1000);
}

bool Welcome::takeInstanceLock(bool restart)
{
    RunContext& c = ctx();
    QString why;
    instance::LockOutcome lock = instance::takeLock(&why);
    // The self-start of a finished scheduled run comes up while that run
    // still ends: it waits, a bounded time, for its starter to let go of the
    // lock. It waits only while the lock names its starter, a Corvane then;
    // another instance that stays, or a starter that is no Corvane, is no
    // reason to wait. Whether the starter still looks alive tells nothing
    // here: its main thread may have ended while its other threads, which
    // hold the lock as long as the process is there, still end.
    const qint64 starter = instance::starter();
    auto starterHoldsIt = [&] {
        return lock == instance::LockOutcome::Held && platform::InstanceLock::holder() == starter;
    };
    if (restart && starter > 0 && starterHoldsIt()) {
        platform::clock().waitFor(
            [&] {
                lock = instance::takeLock(&why);
                return !starterHoldsIt();
            },
            instance::kStarterEndWaitMs, 50);
    }
    switch (lock) {
    case instance::LockOutcome::Taken:
        return true;
    case instance::LockOutcome::Held:
        // Without a word: the running instance is the one the user has.
        c.ExitStatus = 0;
        break;
    case instance::LockOutcome::Failed:
        c.ExitStatus = 1;
        c.LastMessage = QStringLiteral("Corvane could not take its instance lock ") + why
            + QStringLiteral(", it does not start");
        ACCDATA::WriteLogEvent();
        std::fprintf(stderr, "corvane: %s\n", qPrintable(c.LastMessage));
        break;
    }
    GLOB::EndProgram();
    return false;
}

bool Welcome::takeBusyMarker()
{
    RunContext& c = ctx();
    const busymarker::Claim claim = busymarker::claim();
    switch (claim.outcome) {
    case busymarker::Claim::Taken:
        return true;
    case busymarker::Claim::TakenStale:
        // The run that left it has ended (a crash, a power cut): the set
        // goes on without anyone deleting it by hand.
        c.LastMessage = QStringLiteral("stale busy marker removed")
            + (claim.detail.isEmpty() ? QString() : QStringLiteral(", left by process ") + claim.detail);
        ACCDATA::WriteLogEvent();
        return true;
    case busymarker::Claim::Busy:
        c.LastMessage = QStringLiteral("Corvane is locked and could be already in use, error 127365a");
        break;
    case busymarker::Claim::Failed:
        c.LastMessage = QStringLiteral("Corvane could not create its busy marker ") + busymarker::path()
            + QStringLiteral(" - ") + claim.detail;
        break;
    }
    ACCDATA::WriteLogEvent();
    GLOB::EndProgram();
    return false;
}

void Welcome::splashStep()
{
    RunContext& c = ctx();
    if (c.SkipWelcomeScreen == 1) {
        m_timer1->disarm();
        AfterSplash();
        return;
    }
    if (QScreen* s = QApplication::primaryScreen())
        move(s->geometry().center() - rect().center());
    show();
    ONTOP::SetTopMost(this, true);
    setCursor(Qt::WaitCursor);
    repaint();
}

void Welcome::AfterSplash()
{
    if (m_afterSplashDone)
        return;
    m_afterSplashDone = true;
    RunContext& c = ctx();
    if (c.EulaAccepted == 0) {
        hide();
        forms::load(QStringLiteral("EULA"));
        requests::arm(QStringLiteral("EULA.UnloadSplash"), 10);
        return;
    }
    if (c.WriterIndex == 1000) {
        hide();
        // A stored writer the settings file no longer makes a drive of is
        // said with why.
        const QString why = configuredwriter::whyNotFound();
        platform::MsgBox(QStringLiteral("Your default Writer has not been configured, please test your device now")
                             + (why.isEmpty() ? QString() : QStringLiteral(" - ") + why),
                         platform::MsgIcon::Critical);
        forms::load(QStringLiteral("Menu"));
        requests::arm(QStringLiteral("Menu.CloseSplashAndOpenDeviceSetup"), 100);
        return;
    }
    LOGINLOAD();
}

void Welcome::LOGINLOAD()
{
    hide();
    if (!forms::isLoaded(QStringLiteral("Menu")))
        forms::load(QStringLiteral("Menu"));
}
