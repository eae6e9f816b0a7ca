// The requests other windows send the main window, and the end of a run.
#include "platform/Paths.h"
#include "platform/System.h"
#include "shell/ACCDATA.h"
#include "shell/BurnLog.h"
#include "shell/Menu.h"
#include "base/BackupKind.h"
#include "shell/MenuItems.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"

#include <QCoreApplication>

void Menu::buildRequests()
{
    m_unloadSplash = addRequest(QStringLiteral("UnloadSplash"), [] { forms::unload(QStringLiteral("Welcome")); });

    addRequest(QStringLiteral("CloseListingForm"), [this] {
        // The large-file window already cleared BusyFlag, removed its busy
        // marker and showed its failure.
        forms::unload(QStringLiteral("LargeFile"));
        REFRES();
    });

    addRequest(QStringLiteral("CloseListingRun"), [this] { CloseListingRun(); });

    addRequest(QStringLiteral("FinishBackupRun"), [this] { FinishBackupRun(); });

    addRequest(QStringLiteral("CloseExtensionCatalogue"), [this] {
        ctx().BusyFlag = 0;
        forms::unload(QStringLiteral("ConfigList"));
        REFRES();
    });

    addRequest(QStringLiteral("OpenDeviceSetup"), [this] {
        MenuItems::CONDEV_Click();
        REFRES();
    });

    addRequest(QStringLiteral("CloseKeyDialog"), [] {
        forms::unload(QStringLiteral("Passkeyconfig"));
        ctx().BusyFlag = 0;
    });

    addRequest(QStringLiteral("ResumeLargeFileBackup"), [this] {
        forms::unload(QStringLiteral("Passkeyconfig"));
        ctx().BusyFlag = 1;
        LFB_Click();
    });

    addRequest(QStringLiteral("ResumeEncryptedBackup"), [this] {
        forms::unload(QStringLiteral("Passkeyconfig"));
        ctx().BusyFlag = 1;
        EAB_Click();
    });

    addRequest(QStringLiteral("CloseSplashAndOpenDeviceSetup"), [] {
        forms::unload(QStringLiteral("Welcome"));
        MenuItems::CONDEV_Click();
    });

    addRequest(QStringLiteral("QuitProgram"), [this] {
        DeleteIcon();
        QCoreApplication::processEvents();
        GLOB::EndProgram();
    });

    addRequest(QStringLiteral("CloseEraseDialog"), [] {
        forms::unload(QStringLiteral("InsertErase"));
        ctx().BusyFlag = 0;
    });
}

void Menu::FinishBackupRun()
{
    RunContext& c = ctx();
    // 1.-2.
    forms::unload(QStringLiteral("WriteFiles"));
    busymarker::remove();
    // The files the set left out for their size, when no burn of the run
    // recorded them: as of the disc the run was to write.
    GLOB::LogSetAsideForSize(c.CurrentDisc);

    // 3. The "& Shutdown" codes power the machine off, whoever started the
    // run. Should the system refuse, the run ends as one without power-off,
    // so the program does not stay busy for ever, and the log says why the
    // machine is still on.
    if (kinds::isShutdownCode(c.BackupMode)) {
        QString why;
        if (platform::system().powerOff(&why))
            return;
        c.LastMessage = QStringLiteral("Error Power Off refused by the system, the run ended without it - ") + why;
        ACCDATA::WriteLogEvent();
    }

    // 4. A run started by a backup switch: start again as the interactive
    // program and quit.
    if (!c.StartMode.isEmpty()) {
        restartInteractive();
        return;
    }

    // 5. An interactive run returns to the idle menu.
    c.BusyFlag = 0;
    c.UnattendedRun = 0;
    REFRES();
}

void Menu::restartInteractive()
{
    // The new start waits for this one to end before it takes the instance
    // lock (it knows this process from the environment main() set).
    QCoreApplication::processEvents();
    platform::system().startProgram(platform::programFolder() + QStringLiteral("/corvane"),
                                    {QStringLiteral("/nosplash")});
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    requests::arm(QStringLiteral("Menu.QuitProgram"), 100);
}

void Menu::CloseListingRun()
{
    RunContext& c = ctx();
    // 1. The listing window of the run.
    const kinds::RunCode* code = kinds::code(c.BackupMode);
    const QString window = code ? code->listingForm : QString();
    if (!window.isEmpty())
        forms::unload(window);
    // 2.-4. Idle again. A scheduled run ends here only when it found nothing
    // to back up, which is no failure.
    c.ExitStatus = 0;
    busymarker::remove();
    c.BusyFlag = 0;
    REFRES();
    // A scheduled instance ends as every scheduled run ends, with the
    // interactive program started again, never staying resident beside it
    // (the power-off of the "& Shutdown" codes is for a run that wrote a
    // disc).
    if (!c.StartMode.isEmpty())
        restartInteractive();
}
