// The menu items that start a backup run or continue an interrupted set.
#include "guibase/MessageBox.h"
#include "shell/ACCDATA.h"
#include "shell/Menu.h"
#include "shell/MenuItems.h"
#include "shell/RunContext.h"

#include <QDebug>

namespace {
void refuse(const char* text)
{
    platform::MsgBox(QString::fromLatin1(text), platform::MsgIcon::Critical);
}
} // namespace

void Menu::openWindow(const QString& name)
{
    if (forms::load(name))
        return;
    // A window that refused at its load (the drive in use by another run)
    // has given the program back itself.
    if (forms::isRegistered(name))
        return;
    // A window that is not built into this program cannot end the run:
    // give the program back so the icon answers again.
    requests::standInLog() << name;
    qInfo().noquote() << "window not built into this program:" << name;
    ctx().BusyFlag = 0;
}

bool Menu::writerCheck()
{
    if (ctx().WriterIndex != 1000)
        return true;
    refuse("Your default Writer has not been configured, please test your device now");
    MenuItems::CONDEV_Click();
    return false;
}

bool Menu::fullSetCheck()
{
    const BackupStateRow& full = ctx().FullState;
    if (!(full.CURRENTCD != 0 && full.CDNUM > 0))
        return true;
    refuse("A Full Backup must be completed prior to using Incremental Backups");
    // Also when a resumed item had set it: the program is idle again.
    ctx().BusyFlag = 0;
    return false;
}

bool Menu::driveCheck()
{
    if (engine::SearchDrives::anyToSearch(ctx().ScanRoots))
        return true;
    // Drives to search that could not be read (another program holding
    // files.mde) are no choice of none: said as what they are.
    platform::MsgBox(m_searchDrives.readable() ? engine::SearchDrives::noDriveText()
                                               : ACCDATA::SearchDrivesUnreadText(m_searchUnread),
                     platform::MsgIcon::Critical);
    ctx().BusyFlag = 0;
    return false;
}

bool Menu::keyCheck(int returnTo)
{
    RunContext& c = ctx();
    if (c.PrivateKey != QLatin1String("0"))
        return true;
    refuse("A private encryption key should be created first");
    c.PasskeyReturnTo = returnTo;
    openWindow(QStringLiteral("Passkeyconfig"));
    return false;
}

bool Menu::refreshedDriveCheck()
{
    REFRES();
    return driveCheck();
}

void Menu::beginRun(kinds::Family family, const BackupStateRow* continued, const QString& window)
{
    RunContext& c = ctx();
    // The run's rows name its own discs and burns' logs, none of a run
    // before: a new set has no discs until it is planned.
    c.DiscCount = continued ? continued->CDNUM : 0;
    c.CurrentDisc = continued ? continued->CURRENTCD : 0;
    c.BurnLogName.clear();
    c.SetAsideForSize.clear();
    c.BusyFlag = 1;
    c.ContinueFlag = continued ? 1 : 0;
    c.BackupFamily = family;
    openWindow(window);
}

void Menu::FBA_Click()
{
    if (writerCheck() && refreshedDriveCheck())
        beginRun(kinds::Family::Full, nullptr);
}

void Menu::CFB_Click()
{
    if (writerCheck() && refreshedDriveCheck())
        beginRun(kinds::Family::Full, &ctx().FullState);
}

void Menu::IB_Click()
{
    if (fullSetCheck() && refreshedDriveCheck())
        beginRun(kinds::Family::Incremental, nullptr);
}

void Menu::CIB_Click()
{
    if (fullSetCheck() && refreshedDriveCheck())
        beginRun(kinds::Family::Incremental, &ctx().IncState);
}

void Menu::EAB_Click()
{
    if (writerCheck() && refreshedDriveCheck() && keyCheck(2))
        beginRun(kinds::Family::Encrypted, nullptr);
}

void Menu::CEFB_Click()
{
    if (!refreshedDriveCheck())
        return;
    RunContext& c = ctx();
    c.BackupMode = 21;
    c.BackupKindText = QStringLiteral("FullBackup ENCRYPT - Continued");
    beginRun(kinds::Family::Encrypted, &c.EncState);
}

void Menu::LFB_Click()
{
    if (!(writerCheck() && keyCheck(1) && refreshedDriveCheck()))
        return;
    RunContext& c = ctx();
    c.PasskeyReturnTo = 0;
    c.BackupKindText = QStringLiteral("LargeFile Backup Manual");
    c.BackupMode = 12;
    beginRun(kinds::Family::LargeFile, nullptr, QStringLiteral("InsertDisk"));
}

void Menu::CLFB_Click()
{
    // Neither a refresh nor a drive check: the counters come from the copy
    // the last refresh left.
    RunContext& c = ctx();
    c.BackupKindText = QStringLiteral("LargeFile Backup Continued");
    beginRun(kinds::Family::LargeFile, &c.LargeState);
}
