#include "shell/Menu.h"

#include "platform/Clock.h"
#include "shell/MenuItems.h"
#include "shell/RunContext.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

// The stand-in for the notification-area icon on desktops without one. The
// user must not be able to close it: it is the only way into the program.
class IconStandIn : public QWidget {
public:
    // CustomizeWindowHint together with only the title hint gives a title bar without asking for a
    // close button.
    explicit IconStandIn(QWidget* owner)
        : QWidget(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    {
        setObjectName(QStringLiteral("IconStandIn"));
        setWindowTitle(QStringLiteral("Corvane"));
        // Qt leaves this window out when it decides whether the last window has closed.
        setAttribute(Qt::WA_QuitOnClose, false);
    }

protected:
    // Covers close requests that come without a button, such as a keyboard shortcut. DeleteIcon
    // can still take the window away, because hide() sends no close event.
    void closeEvent(QCloseEvent* e) override { e->ignore(); }
};

} // namespace

Menu::Menu()
    : Form(QStringLiteral("Menu"))
{
    // Never shown: no border, no taskbar entry.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Corvane Menu"));

    // The two labels serve as picture stores: CreateIcon and setIconPicture read their pixmaps, so
    // they must exist before either runs. They stay hidden.
    m_picture1 = new QLabel(this);
    m_picture1->setObjectName(QStringLiteral("Picture1"));
    m_picture1->setPixmap(QPixmap(QStringLiteral(":/idle.png")));
    m_picture1->hide();
    m_picture2 = new QLabel(this);
    m_picture2->setObjectName(QStringLiteral("Picture2"));
    m_picture2->setPixmap(QPixmap(QStringLiteral(":/busy.png")));
    m_picture2->hide();

    buildMenu();
    buildDrivePanel();
    buildRequests();

    // Created here but idle until onLoad starts it, after which each timeout reapplies the tray
    // icon.
    m_timer18 = new QTimer(this);
    m_timer18->setObjectName(QStringLiteral("Timer18"));
    connect(m_timer18, &QTimer::timeout, this, &Menu::Timer18_Timer);
}

Menu::~Menu()
{
    DeleteIcon();
}

// The object name set here is the key by which item() finds the action later, so renaming one
// breaks its lookups without a compile error.
QAction* Menu::addItem(QMenu* menu, const char* name, const char* caption)
{
    QAction* a = menu->addAction(QString::fromLatin1(caption));
    a->setObjectName(QLatin1String(name));
    return a;
}

// The search is recursive, so entries of submenus are found as well. An unknown name gives
// nullptr, which callers have to check.
QAction* Menu::item(const QString& name) const
{
    return findChild<QAction*>(name);
}

void Menu::buildMenu()
{
    m_menu = new QMenu(QStringLiteral("File"), this);
    m_menu->setObjectName(QStringLiteral("mnucommon"));

    // For items handled by a member function of this window.
    auto start = [this](const char* name, const char* caption, void (Menu::*handler)()) {
        QAction* a = addItem(m_menu, name, caption);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    // For lines that only inform: they start disabled and have no handler connected here.
    auto status = [this](const char* name, const char* caption) {
        QAction* a = addItem(m_menu, name, caption);
        a->setEnabled(false);
        return a;
    };
    // For items handled by a free function. Passing this as the context ends the connection when
    // the window is destroyed.
    auto plain = [this](QMenu* into, const char* name, const char* caption, void (*handler)()) {
        QAction* a = addItem(into, name, caption);
        connect(a, &QAction::triggered, this, [handler] { handler(); });
        return a;
    };
    auto submenu = [this](const char* name, const char* caption) {
        QMenu* sub = m_menu->addMenu(QString::fromLatin1(caption));
        sub->setObjectName(QLatin1String(name));
        // The submenu and its entry in the parent menu are separate objects. Naming the entry too
        // lets item(), which looks for actions, find it under the same name.
        sub->menuAction()->setObjectName(QLatin1String(name));
        return sub;
    };

    start("FBA", "Full Backup", &Menu::FBA_Click);
    start("CFB", "Continue Full Backup", &Menu::CFB_Click);
    status("lfbd", "No Full Backup Completed");
    m_menu->addSeparator();
    start("IB", "Incremental Backup", &Menu::IB_Click);
    start("CIB", "Continue Incremental Backup", &Menu::CIB_Click);
    status("NIB", "No Incremental Backup Allowed");
    m_menu->addSeparator();
    start("EAB", "Encrypt and Backup", &Menu::EAB_Click);
    start("CEFB", "Continue Encrypted File backup", &Menu::CEFB_Click);
    status("NEBC", "No Encrypted Backup Completed");
    m_menu->addSeparator();
    start("LFB", "Large File Backup", &Menu::LFB_Click);
    start("CLFB", "Continue Large File Backup - ", &Menu::CLFB_Click);
    m_menu->addSeparator();

    QMenu* cfg = submenu("cfg", "Configuration");
    plain(cfg, "CONDEV", "Configure Device Writer", &MenuItems::CONDEV_Click);
    plain(cfg, "CDTS", "Configure Drives to Search", &MenuItems::CDTS_Click);
    plain(cfg, "CFE", "Configure File Extensions", &MenuItems::CFE_Click);
    plain(cfg, "CEk", "Configure Encryption Key", &MenuItems::CEk_Click);

    plain(m_menu, "logs", "Logs", &MenuItems::logs_Click);

    QMenu* rab = submenu("RAB", "Resets");
    plain(rab, "RALL", "All Backups", &MenuItems::RALL_Click);
    rab->addSeparator();
    plain(rab, "RFB", "Full Backup", &MenuItems::RFB_Click);
    plain(rab, "RIB", "Incremental Backup", &MenuItems::RIB_Click);
    plain(rab, "EBR", "Encrypted Backup", &MenuItems::EBR_Click);
    plain(rab, "RLFB", "Large File Backup", &MenuItems::RLFB_Click);
    rab->addSeparator();
    plain(rab, "RESETLOG", "Logs", &MenuItems::RESETLOG_Click);

    QMenu* about = submenu("About", "Help");
    plain(about, "FED", "Full Erase Disk", &MenuItems::FED_Click);
    plain(about, "VMAN", "View Manual", &MenuItems::VMAN_Click);
    plain(about, "upws", "Updates and Purchase Website", &MenuItems::upws_Click);
    QAction* vlm = addItem(about, "vlm", "Play Welcome Screen");
    vlm->setCheckable(true);
    // Qt flips a checkable item before it reports the click; the item's own
    // action decides the check from the state the user saw, so undo the flip.
    connect(vlm, &QAction::triggered, this, [vlm](bool checked) {
        // Example: the item shows checked, the click makes it unchecked and passes false, and this
        // line checks it again before the handler runs. setChecked does not emit triggered, so the
        // slot is not entered a second time.
        vlm->setChecked(!checked);
        MenuItems::vlm_Click();
    });
    // The caption is a placeholder that onLoad replaces with the version text; no action is
    // connected here.
    addItem(about, "VER", "Version");
    about->addSeparator();

    m_menu->addSeparator();
    plain(m_menu, "EX", "Exit", &MenuItems::EX_Click);
}

// Creates the widgets of the drive check, which hold its state without being displayed. The button
// can still be clicked from code, which runs Command1_Click.
void Menu::buildDrivePanel()
{
    m_getDisks = new QPushButton(QStringLiteral("Get Disks"), this);
    m_getDisks->setObjectName(QStringLiteral("Command1"));
    m_getDisks->hide();
    connect(m_getDisks, &QPushButton::clicked, this, &Menu::Command1_Click);

    m_drive1 = new QListWidget(this);
    m_drive1->setObjectName(QStringLiteral("Drive1"));
    m_drive1->hide();

    auto* frame = new QGroupBox(this);
    frame->setObjectName(QStringLiteral("Frame5"));
    frame->hide();
    const char* headings[3] = {"Hard Disks", "Removable Disks", "Network Drives"};
    for (int k = 0; k < 3; ++k) {
        auto* l = new QLabel(QString::fromLatin1(headings[k]), frame);
        // The headings take Label1 to Label3, so the slot labels below start at n + 4 and run from
        // Label4 to Label15, beside Check1 to Check12.
        l->setObjectName(QStringLiteral("Label%1").arg(k + 1));
    }
    for (int n = 0; n < 12; ++n) {
        m_present[n] = new QCheckBox(frame);
        m_present[n]->setObjectName(QStringLiteral("Check%1").arg(n + 1));
        m_slot[n] = new QLabel(frame);
        m_slot[n]->setObjectName(QStringLiteral("Label%1").arg(n + 4));
    }
}

// The order matters: the icon has to exist before the state is refreshed, and the captions set by
// name need the menu built in the constructor.
void Menu::onLoad()
{
    RunContext& c = ctx();
    // The main window up makes a start without a backup switch the
    // interactive program.
    c.Interactive = c.StartSwitch.isEmpty();
    // 1.
    hide();
    // The start-up window goes 100 ms after this load, whoever armed it.
    m_unloadSplash->arm(100);
    m_timer18->start(platform::clock().scaled(64000));
    // 2.
    CreateIcon();
    // 3.
    hide();
    // Must follow CreateIcon, which resets the picture to number 1 and would overwrite a picture
    // chosen by the refresh.
    REFRES();
    hide();
    // 4.
    if (QAction* ver = item(QStringLiteral("VER")))
        ver->setText(QStringLiteral("Version: ") + c.VersionText);
    // 5.
    if (QAction* vlm = item(QStringLiteral("vlm")))
        vlm->setChecked(c.SkipWelcomeScreen != 1);
    // 6.
    hide();
}

void Menu::onUnload()
{
    DeleteIcon();
}

void Menu::CreateIcon()
{
    m_icon = m_picture1->pixmap();
    m_iconPicture = 1;
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        if (!m_tray) {
            m_tray = new QSystemTrayIcon(this);
            m_tray->setObjectName(QStringLiteral("TrayIcon"));
            // The icon's presses reach MouseMove as the classic message
            // numbers; the menu is never attached, so it cannot open while
            // a dialog or a run owns the program.
            connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
                // MouseMove acts on 513 and 516 alone, so a double or middle click is passed on
                // but opens nothing.
                switch (r) {
                case QSystemTrayIcon::Trigger: MouseMove(513); break;
                case QSystemTrayIcon::Context: MouseMove(516); break;
                case QSystemTrayIcon::DoubleClick: MouseMove(515); break;
                case QSystemTrayIcon::MiddleClick: MouseMove(519); break;
                default: break;
                }
            });
        }
        m_tray->setIcon(m_icon);
        m_tray->setToolTip(QStringLiteral("Corvane"));
        m_tray->show();
        return;
    }
    if (!m_standIn) {
        m_standIn = new IconStandIn(this);
        auto* lay = new QHBoxLayout(m_standIn);
        lay->setContentsMargins(4, 4, 4, 4);
        m_standInButton = new QPushButton(QStringLiteral("Menu"), m_standIn);
        m_standInButton->setObjectName(QStringLiteral("MenuButton"));
        m_standInButton->setToolTip(QStringLiteral("Corvane"));
        lay->addWidget(m_standInButton);
        // Uses pressed rather than clicked, so the menu opens on the press, as it does for the
        // tray icon.
        connect(m_standInButton, &QPushButton::pressed, this, [this] { MouseMove(513); });
        m_standIn->adjustSize();
        if (QScreen* s = QApplication::primaryScreen()) {
            const QRect g = s->availableGeometry();
            // Needs the size from adjustSize above. With an available area of 1920 by 1040 at the
            // origin, right() is 1919 and bottom() 1039, so a window of 100 by 40 goes to x = 1919
            // - 100 - 16 = 1803 and y = 1039 - 40 - 48 = 951.
            m_standIn->move(g.right() - m_standIn->width() - 16, g.bottom() - m_standIn->height() - 48);
        }
    }
    m_standIn->setWindowIcon(m_icon);
    m_standInButton->setIcon(m_icon);
    m_standIn->show();
}

// Hides without deleting, so CreateIcon can show the same objects again and repeated calls, as
// from onUnload and then the destructor, do no harm.
void Menu::DeleteIcon()
{
    if (m_tray)
        m_tray->hide();
    if (m_standIn)
        m_standIn->hide();
}

// 2 selects the second picture and any other number the first, though the number is stored as
// given.
void Menu::setIconPicture(int picture)
{
    m_iconPicture = picture;
    m_icon = (picture == 2 ? m_picture2 : m_picture1)->pixmap();
    // Changed in place: a removed icon is not added again here.
    if (m_tray && m_tray->isVisible())
        m_tray->setIcon(m_icon);
    if (m_standIn) {
        m_standIn->setWindowIcon(m_icon);
        m_standInButton->setIcon(m_icon);
    }
}

void Menu::Timer18_Timer()
{
    // The icon shows the picture and tip last set; it is not added again
    // when it was removed.
    if (m_tray && m_tray->isVisible()) {
        m_tray->setIcon(m_icon);
        m_tray->setToolTip(QStringLiteral("Corvane"));
    }
}

void Menu::MouseMove(int message)
{
    // Tested before anything else, so a press during a run neither refreshes the state nor opens
    // the menu.
    if (ctx().BusyFlag == 1)
        return;
    if (message != 513 && message != 516)
        return;
    // What a refusal left greyed comes back once the store answers again:
    // the menu shows the store as it is when the user opens it.
    if (!m_refreshedWhole)
        REFRES();
    // The window pointer clears itself when the window is destroyed, but the button pointer does
    // not, so the window is tested first.
    if (m_standIn && m_standInButton) {
        // The open popup takes over the mouse, so the button may not see its release and would
        // stay drawn as pressed.
        m_standInButton->setDown(false);
        // Below the button, or above it where the screen ends.
        QPoint at = m_standInButton->mapToGlobal(QPoint(0, m_standInButton->height()));
        // The menu may not have been laid out yet, so its height is taken from the size hint.
        const int h = m_menu->sizeHint().height();
        if (QScreen* s = m_standInButton->screen()) {
            // Example: a button at y = 1000 that is 30 high puts the menu at 1030. With a menu
            // height of 400 and a screen bottom of 1039, 1430 is too far, so the menu moves to
            // 1000 - 400 = 600 and ends at the button's top edge.
            if (at.y() + h > s->availableGeometry().bottom())
                at = m_standInButton->mapToGlobal(QPoint(0, 0)) - QPoint(0, h);
        }
        popupMenu(at);
        return;
    }
    popupMenu(QCursor::pos());
}

// popup() returns at once instead of waiting for a choice; the chosen item runs later through its
// triggered connection.
void Menu::popupMenu(const QPoint& at)
{
    if (m_standIn)
        m_standIn->activateWindow();
    m_menu->popup(at);
}
