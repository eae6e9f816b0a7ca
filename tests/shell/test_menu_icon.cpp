// The main window: its menu, its icon (or the stand-in where the desktop has
// no notification area) and the decoding of the icon's presses.
#include "MenuTestSupport.h"

#include "platform/Clock.h"
#include "shell/ShellHelpers.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

using namespace menutest;

namespace {

// The menu as lines: "name caption" for an item ("[x]" disabled), "-" for a
// separator, submenus indented.
void describe(QMenu* menu, QStringList& out, const QString& indent = QString())
{
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) {
            out << indent + QStringLiteral("-");
            continue;
        }
        // An item's own line goes out before its submenu is walked, so "cfg Configuration" comes
        // directly before its children, each two spaces further in. The object name leads the
        // line, so a renamed item fails the comparison as surely as a changed caption.
        out << indent + a->objectName() + QLatin1Char(' ') + a->text() + (a->isEnabled() ? QString() : QStringLiteral(" [x]"));
        if (a->menu())
            describe(a->menu(), out, indent + QStringLiteral("  "));
    }
}

// QIcon offers no comparison of its own, so icons are rendered at one fixed size and compared
// pixel by pixel.
QImage imageOf(const QIcon& icon)
{
    return icon.pixmap(16, 16).toImage();
}

} // namespace

class MenuIconTest : public CorvaneTest {
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        // The splash test loads a form under this name and waits for it to go, so the name has to
        // be registered before any test body runs.
        registerFake(QStringLiteral("Welcome"));
    }
    // Hides the menu without choosing an item, then lets pending events run, so that the next case
    // starts from a closed menu. Callers also use it where nothing opened; the hide then changes
    // nothing.
    void closePopup(Menu* m)
    {
        m->mnucommon()->hide();
        settle();
    }
};

TEST_F(MenuIconTest, TheMenuCarriesEveryItemInOrderWithItsDesignCaption)
{
    // Built directly instead of through loadMenu(), because loading changes captions and states:
    // here CFB reads "Continue Full Backup" and is enabled, while the opened menu further down
    // shows "Continue Full backup [x]".
    Menu design; // not loaded: the captions as designed
    EXPECT_EQ(design.mnucommon()->title(), QStringLiteral("File"));
    EXPECT_EQ(design.mnucommon()->objectName(), QStringLiteral("mnucommon"));
    QStringList lines;
    describe(design.mnucommon(), lines);
    // The whole list is compared at once, so an added, missing or moved entry fails too. The About
    // submenu ends in a separator of its own, which is why an indented "-" stands right before a
    // top-level one.
    const QStringList expected = {
        "FBA Full Backup",
        "CFB Continue Full Backup",
        "lfbd No Full Backup Completed [x]",
        "-",
        "IB Incremental Backup",
        "CIB Continue Incremental Backup",
        "NIB No Incremental Backup Allowed [x]",
        "-",
        "EAB Encrypt and Backup",
        "CEFB Continue Encrypted File backup",
        "NEBC No Encrypted Backup Completed [x]",
        "-",
        "LFB Large File Backup",
        "CLFB Continue Large File Backup - ",
        "-",
        "cfg Configuration",
        "  CONDEV Configure Device Writer",
        "  CDTS Configure Drives to Search",
        "  CFE Configure File Extensions",
        "  CEk Configure Encryption Key",
        "logs Logs",
        "RAB Resets",
        "  RALL All Backups",
        "  -",
        "  RFB Full Backup",
        "  RIB Incremental Backup",
        "  EBR Encrypted Backup",
        "  RLFB Large File Backup",
        "  -",
        "  RESETLOG Logs",
        "About Help",
        "  FED Full Erase Disk",
        "  VMAN View Manual",
        "  upws Updates and Purchase Website",
        "  vlm Play Welcome Screen",
        "  VER Version",
        "  -",
        "-",
        "EX Exit",
    };
    EXPECT_EQ(lines, expected);
    // The drive panel of the refresh, never shown.
    EXPECT_TRUE(design.findChild<QPushButton*>(QStringLiteral("Command1")));
    for (int k = 1; k <= 15; ++k)
        EXPECT_TRUE(design.findChild<QLabel*>(QStringLiteral("Label%1").arg(k))) << k;
}

// Whether this program is the interactive one is a value of its run, told
// when its main window is up: a start without a backup switch is, a
// scheduled one is not, whatever the main window's caption.
TEST_F(MenuIconTest, TheMainWindowUpMakesOnlyAStartWithoutABackupSwitchTheInteractiveProgram)
{
    const struct {
        const char* startSwitch;
        bool interactive;
    } cases[] = {{"", true}, {"/full", false}, {"/encryptshut", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.startSwitch);
        forms::unloadAll();
        settle();
        // Cleared before each load, so that a true can come only from this load and the first
        // case's true does not carry over into "/full". The switch must also be set before
        // loadMenu(), as the result is checked straight after it.
        ctx().Interactive = false;
        ctx().BusyFlag = 0;
        ctx().StartSwitch = QLatin1String(c.startSwitch);
        Menu* m = loadMenu();
        ASSERT_TRUE(m);
        EXPECT_EQ(ctx().Interactive, c.interactive);
        // The captions are crossed on purpose: the interactive case gets a foreign one, the others
        // get the caption a loaded main window has by itself. A reply that went by the caption
        // would come out wrong in all three cases.
        m->setWindowTitle(c.interactive ? QStringLiteral("CQMENU") : QStringLiteral("Corvane Menu"));
        EXPECT_EQ(instance::closeReply(), c.interactive ? platform::instances::CloseReply::Agreed
                                                        : platform::instances::CloseReply::NotInteractive);
    }
}

TEST_F(MenuIconTest, LoadStaysHiddenShowsTheVersionAndTheSplashTickAndRemovesTheSplash)
{
    for (int skip : {0, 1}) {
        SCOPED_TRACE(skip);
        forms::unloadAll();
        settle();
        // Set before the load, since the VER caption and the vlm tick are expected to be ready
        // when loadMenu() returns.
        ctx().VersionText = QStringLiteral("1.1.5");
        ctx().SkipWelcomeScreen = skip;
        forms::load(QStringLiteral("Welcome"));
        Menu* m = loadMenu();
        ASSERT_TRUE(m);
        EXPECT_EQ(m->windowTitle(), QStringLiteral("Corvane Menu"));
        EXPECT_FALSE(m->isVisible());
        EXPECT_EQ(item(m, "VER")->text(), QStringLiteral("Version: 1.1.5"));
        // The tick is the inverse of the setting: skip 0 gives a ticked item, skip 1 an unticked
        // one.
        EXPECT_EQ(item(m, "vlm")->isChecked(), skip == 0);
        // Timer18 refreshes the icon every 64 seconds.
        auto* t18 = m->findChild<QTimer*>(QStringLiteral("Timer18"));
        ASSERT_TRUE(t18);
        EXPECT_TRUE(t18->isActive());
        EXPECT_FALSE(t18->isSingleShot());
        // Compared through the clock's own scaling, so the check holds at whatever speed the test
        // clock runs.
        EXPECT_EQ(t18->interval(), platform::clock().scaled(64000));
        // The start-up window goes 100 ms after the load, unasked.
        EXPECT_TRUE(waitUntil([] { return !forms::isLoaded(QStringLiteral("Welcome")); }, 5000));
    }
}

TEST_F(MenuIconTest, OnlyAPressOpensTheMenuAndNothingWhileBusy)
{
    Menu* m = loadMenu();
    ASSERT_TRUE(m);
    const struct {
        int message;
        bool opens;
    } cases[] = {{513, true}, {516, true}, {512, false}, {514, false}, {515, false},
                 {517, false}, {518, false}, {519, false}, {520, false}};
    // Nine messages at two busy states make 18 combinations, and only two of them, 513 and 516
    // with BusyFlag 0, may open the menu.
    for (int busy : {0, 1}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(QStringLiteral("busy %1 message %2").arg(busy).arg(c.message).toStdString());
            ctx().BusyFlag = busy;
            m->MouseMove(c.message);
            // Visibility is read straight after the call, so MouseMove has to open the menu
            // without waiting for it to close, as QMenu::exec() would.
            EXPECT_EQ(m->mnucommon()->isVisible(), c.opens && busy == 0);
            closePopup(m);
        }
    }
}

TEST_F(MenuIconTest, TheIconShowsAndItsMenuOpens)
{
    Menu* m = loadMenu();
    ASSERT_TRUE(m);
    QMenu* menu = m->mnucommon();
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        // A desktop with a notification area.
        QSystemTrayIcon* tray = m->trayIcon();
        ASSERT_TRUE(tray);
        EXPECT_TRUE(tray->isVisible());
        EXPECT_EQ(tray->toolTip(), QStringLiteral("Corvane"));
        EXPECT_FALSE(m->standInWindow());
        EXPECT_EQ(tray->contextMenu(), nullptr) << "the menu must not open by itself while busy";
        ctx().BusyFlag = 1;
        // The signal is emitted by hand in place of a real click, so what is tested is the handler
        // connected to it and its regard for BusyFlag.
        emit tray->activated(QSystemTrayIcon::Trigger);
        EXPECT_FALSE(menu->isVisible());
        ctx().BusyFlag = 0;
        emit tray->activated(QSystemTrayIcon::Trigger);
        EXPECT_TRUE(menu->isVisible());
        closePopup(m);
        emit tray->activated(QSystemTrayIcon::Context);
        EXPECT_TRUE(menu->isVisible());
    } else {
        // Offscreen and bare desktops: the tool window with its button.
        EXPECT_FALSE(m->trayIcon());
        QWidget* standIn = m->standInWindow();
        ASSERT_TRUE(standIn);
        EXPECT_TRUE(standIn->isVisible());
        auto* button = standIn->findChild<QPushButton*>(QStringLiteral("MenuButton"));
        ASSERT_TRUE(button);
        EXPECT_EQ(button->text(), QStringLiteral("Menu"));
        ctx().BusyFlag = 1;
        QTest::mousePress(button, Qt::LeftButton);
        QTest::mouseRelease(button, Qt::LeftButton);
        EXPECT_FALSE(menu->isVisible());
        ctx().BusyFlag = 0;
        // The press alone must open the menu. A handler on the button's clicked signal would fail
        // here, because that signal comes with the release.
        QTest::mousePress(button, Qt::LeftButton);
        EXPECT_TRUE(menu->isVisible());
        // The user cannot close the stand-in: it is the way into the program.
        standIn->close();
        // close() hides a widget unless its close event is refused, so a window still visible here
        // has refused it.
        EXPECT_TRUE(standIn->isVisible());
    }
    // The open menu shows the state of a fresh installation.
    QStringList lines;
    describe(menu, lines);
    EXPECT_EQ(lines.mid(0, 3), (QStringList{"FBA Full Backup", "CFB Continue Full backup [x]",
                                            "lfbd Log: No Full Backup Completed [x]"}));
    closePopup(m);
}

TEST_F(MenuIconTest, TheIconSwitchesWhileASetWaitsAndIsNotAddedAgainOnceRemoved)
{
    Menu* m = loadMenu();
    ASSERT_TRUE(m);
    const QImage normal = imageOf(QIcon(QStringLiteral(":/idle.png")));
    const QImage waiting = imageOf(QIcon(QStringLiteral(":/busy.png")));
    // Guards the comparisons below: if both pictures failed to load, their images would be equal
    // and every later check would pass without proving anything.
    ASSERT_NE(normal, waiting);
    EXPECT_EQ(imageOf(m->icon()), normal);
    // A filled row in this table makes REFRES take the waiting picture; the empty row set further
    // down makes the next REFRES go back to the idle one.
    setRow("CDWRITEENC", {2, 1, "08/03/2026", "1/2"});
    m->REFRES();
    EXPECT_EQ(m->iconPicture(), 2);
    EXPECT_EQ(imageOf(m->icon()), waiting);
    // Null where there is a tray icon, and used only in the branch without one.
    QWidget* shown = m->trayIcon() ? nullptr : m->standInWindow();
    if (m->trayIcon())
        EXPECT_EQ(imageOf(m->trayIcon()->icon()), waiting);
    else
        EXPECT_EQ(imageOf(shown->windowIcon()), waiting);
    setRow("CDWRITEENC", {});
    m->REFRES();
    EXPECT_EQ(imageOf(m->icon()), normal);

    m->DeleteIcon();
    // Both ways of refreshing are tried after the removal, the timer's handler and the direct
    // call, as either could put the icon back.
    m->Timer18_Timer();
    m->REFRES();
    EXPECT_FALSE(iconShown(m));
}

TEST_F(MenuIconTest, UnloadingTheWindowOrExitRemovesTheIcon)
{
    Menu* m = loadMenu();
    ASSERT_TRUE(m);
    item(m, "EX")->trigger();
    EXPECT_EQ(programEnded, 1);
    EXPECT_FALSE(iconShown(m));

    // Exit has just removed the icon, and the test goes on with the same window, so one is created
    // again for the unload to remove.
    m->CreateIcon();
    // Both pointers are taken before the unload, after which m must not be used. A QPointer turns
    // null when its object is destroyed, so the last check demands an icon that is hidden but
    // still exists when unload() returns.
    QPointer<QWidget> standIn = m->standInWindow();
    QPointer<QSystemTrayIcon> tray = m->trayIcon();
    forms::unload(QStringLiteral("Menu"));
    EXPECT_TRUE((standIn && !standIn->isVisible()) || (tray && !tray->isVisible()));
}
