#pragma once

#include "base/BackupKind.h"
#include "engine/SearchDrives.h"
#include "shell/Form.h"

#include <QIcon>
#include <QPointer>

struct BackupStateRow;
class QAction;
class QCheckBox;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QSystemTrayIcon;
class QTimer;

// The hidden main window: it owns the notification-area icon and its menu
// `mnucommon`, keeps the backup-state display and the drive check up to date
// (REFRES), starts every backup run from its items and ends it through its
// requests. It is never shown; the user reaches the program through the icon,
// or through a small tool window with a "Menu" button where the desktop has
// no notification area.
class Menu : public Form {
    Q_OBJECT
public:
    Menu();
    ~Menu() override;

    void onLoad() override;
    void onUnload() override;

    // Brings captions, enabled items, checks, the icon, the continue state
    // and ScanRoots up to date from the four state rows and the drives.
    Q_INVOKABLE void REFRES();
    // The presence check behind the hidden "Get Disks" button: the drives to
    // search from the row and the machine's drives, shown and made the
    // run's ScanRoots.
    Q_INVOKABLE void Command1_Click();

    // The icon.
    Q_INVOKABLE void CreateIcon();
    Q_INVOKABLE void DeleteIcon();
    // A mouse message of the icon, numbered as the classic window messages
    // (513 left press, 516 right press, 512 move, 514/517 releases, 515/518
    // double clicks, 519 middle press); only a press opens the menu, and
    // nothing at all happens while BusyFlag is 1. A menu whose last refresh
    // could not read the store (another program held it) is refreshed
    // before it opens.
    void MouseMove(int message);
    // The icon refresh of Timer18.
    void Timer18_Timer();

    // The start items.
    Q_INVOKABLE void FBA_Click();
    Q_INVOKABLE void CFB_Click();
    Q_INVOKABLE void IB_Click();
    Q_INVOKABLE void CIB_Click();
    Q_INVOKABLE void EAB_Click();
    Q_INVOKABLE void CEFB_Click();
    Q_INVOKABLE void LFB_Click();
    Q_INVOKABLE void CLFB_Click();

    // The end of a run (the action of Menu.FinishBackupRun).
    void FinishBackupRun();

    QMenu* mnucommon() const { return m_menu; }
    QAction* item(const QString& name) const;
    // 1 while the icon shows the normal picture, 2 while a set waits to be
    // continued.
    int iconPicture() const { return m_iconPicture; }
    const QIcon& icon() const { return m_icon; }
    // The notification-area icon, or nullptr where the desktop has none.
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    // The stand-in tool window, or nullptr while the real icon is used.
    QWidget* standInWindow() const { return m_standIn; }

private:
    void buildMenu();
    void buildDrivePanel();
    void buildRequests();
    void setIconPicture(int picture);
    void popupMenu(const QPoint& at);

    // A REFRES step: the items, captions and status line of a kind's set as
    // the engine judges its state row; false when the row could not be read.
    bool showState(kinds::Family family);
    void lockByMenuState();
    void logUnreadableRow(const QString& table, const QString& error);

    // Start-item checks; each true when the item may go on.
    bool writerCheck();
    bool fullSetCheck();
    bool driveCheck();
    bool keyCheck(int returnTo);
    // REFRES, then the drive check on the counters it left.
    bool refreshedDriveCheck();
    // Marks the program busy and opens the first window of a run of the
    // family; a continued set (its state row given) takes its disc counters.
    void beginRun(kinds::Family family, const BackupStateRow* continued,
                  const QString& window = QStringLiteral("Tbackup"));
    void openWindow(const QString& name);

    // Requests.
    void CloseListingRun();
    // The end of a scheduled instance: the interactive program is started
    // again (" /nosplash", not waited for) and this one quits.
    void restartInteractive();

    QAction* addItem(QMenu* menu, const char* name, const char* caption);

    QMenu* m_menu = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QPointer<QWidget> m_standIn;
    QPushButton* m_standInButton = nullptr;
    QLabel* m_picture1 = nullptr;
    QLabel* m_picture2 = nullptr;
    QIcon m_icon;
    int m_iconPicture = 1;
    QTimer* m_timer18 = nullptr;
    QPushButton* m_getDisks = nullptr;
    QListWidget* m_drive1 = nullptr;
    QCheckBox* m_present[12] = {};
    QLabel* m_slot[12] = {};
    // The drives to search as the last refresh found them, and why the row
    // could not be read when it could not.
    engine::SearchDrives m_searchDrives;
    QString m_searchUnread;
    // Whether the last refresh read every row it shows: a refresh that could
    // not leaves items greyed that the store may allow.
    bool m_refreshedWhole = false;
    DeferredRequest* m_unloadSplash = nullptr;
};
