#pragma once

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
} // namespace MenuItems
