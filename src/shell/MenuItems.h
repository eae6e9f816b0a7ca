#pragma once

#include <QString>
#include <QUrl>
#include <functional>

// The settings, help and reset items of the main window's menu. The main
// window connects its items to these.
namespace MenuItems {
// Resets
void RALL_Click();     // "All Backups"
void RFB_Click();      // "Full Backup"
void RIB_Click();      // "Incremental Backup"
void EBR_Click();      // "Encrypted Backup"
void RLFB_Click();     // "Large File Backup"
void RESETLOG_Click(); // "Logs"
// Configuration
void CONDEV_Click();   // "Configure Device Writer"
void CDTS_Click();     // "Configure Drives to Search"
void CFE_Click();      // "Configure File Extensions"
void CEk_Click();      // "Configure Encryption Key"
// Logs, help, exit
void logs_Click();     // "Logs"
void FED_Click();      // "Full Erase Disk"
void VMAN_Click();     // "View Manual"
void upws_Click();     // "Updates and Purchase Website"
void vlm_Click();      // "Play Welcome Screen"
void EX_Click();       // "Exit"

// Opening a document or a web address with the desktop's handler. The
// result is numbered as the classic shell call's: above 32 is success, 32
// and below name the failure (2 file not found, 3 path not found, 5 access
// denied, 31 no program for it, ...).
using Opener = std::function<int(const QUrl&)>;
int openWithDesktop(const QUrl& url);
// Replaces the opener (tests); an empty one restores the desktop's.
void setOpener(Opener opener);
// The message for a failed opening's result.
QString openFailureText(int result);
// The whole box of a failed opening: that message, the file or address it
// is about and, where there is one, what the user can do next.
QString openFailureMessage(const QUrl& url, int result);
// The manual: the program folder's bin/help.pdf.
QString manualPath();
// The updates page: the setting "updates/url" when it is set (a web address
// or a file), else the page shipped in the program folder's bin/.
QUrl updatesAddress();
} // namespace MenuItems
