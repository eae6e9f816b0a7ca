#include "discs/InsertDiskAUTO.h"

#include "burner/MCDBControl.h"
#include "shell/ACCDATA.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"

#include <QLabel>
#include <QPushButton>

InsertDiskAUTO::InsertDiskAUTO()
    : DiscDialog(QStringLiteral("InsertDiskAUTO"))
{
    makeTimer(6, [this] { Timer6_Timer(); });
    // A client area of 5070 x 2895 twips; the buttons lie at 5520 twips,
    // below the edge at every size the dialog takes: only the keyboard
    // reaches them.
    setClientTwips(5070, 2895);
    Command2->move(Command2->x(), 5520 / 15);
    Command1->move(Command1->x(), 5520 / 15);
}

void InsertDiskAUTO::onLoad()
{
    // 1. The busy marker.
    busymarker::write();
    // 2.
    m_eraseStep = 0;
    showPicture(QStringLiteral("DETECTING 1"));
    m_pictureStep = 1;
    setBusyPointer(true);
    if (!yieldEvents())
        return;
    // 3.
    centerOnScreen();
    show();
    ONTOP::SetTopMost(this, true);
    repaintNow();
    ONTOP::SetTopMost(this, false);
    Command2->setFocus();
    if (!yieldEvents())
        return;
    // 4.
    selectWriter();
    // 5.
    armTimer(1, 3000);
}

void InsertDiskAUTO::decide()
{
    const int written = m_eraseStep == 0 && E() && (notW() || holdsData()) ? writtenDiscOfThisSet() : 0;
    if (Label16->text() == QLatin1String("Not Detected")) {
        refuse(QStringLiteral("Error No Media detected, error 6100"));
    } else if (written > 0) {
        refuse(QStringLiteral("Error ") + writtenDiscText(written));
    } else if (W() && E() && m_eraseStep == 0 && holdsData()) {
        startErase(true, 1, QStringLiteral("Quick Erase Disk"));
    } else if (notW() && E() && m_eraseStep == 0) {
        startErase(true, 1, QStringLiteral("Quick reErase Disk"));
    } else if (notW() && E() && m_eraseStep == 1) {
        startErase(false, 2, QStringLiteral("Full Erase Disk"));
    } else if (notW() && notE()) {
        refuse(QStringLiteral("Error Can not write to disk, error 6102"));
    } else if (notW() && E() && m_eraseStep == 2) {
        refuse(QStringLiteral("Error Disk is not writabled, error 6103"));
    } else if (W()) {
        stopTimers({1, 2, 3, 4, 5, 6});
        if (!yieldEvents())
            return;
        handOn();
    } else {
        refuse(QStringLiteral("Error Can not detect a disk, error 6106"));
    }
}

void InsertDiskAUTO::refuse(const QString& message)
{
    RunContext& c = ctx();
    c.LastMessage = message;
    ACCDATA::WriteLogEvent();
    if (!yieldEvents())
        return;
    // The dialog stays as it is; the end of the run restarts the program or
    // powers the machine off.
    requests::arm(QStringLiteral("Menu.FinishBackupRun"), 2000);
}

void InsertDiskAUTO::handOn()
{
    hide();
    switch (ctx().BackupMode) {
    case 3:
        forms::load(QStringLiteral("FilelistingAuto"));
        requests::arm(QStringLiteral("FilelistingAuto.CloseInsertDiskAUTO"), 10);
        break;
    case 4:
        discs::lockWorkstation();
        forms::load(QStringLiteral("FilelistingAuto"));
        requests::arm(QStringLiteral("FilelistingAuto.CloseInsertDiskAUTO"), 1000);
        break;
    case 5:
        forms::load(QStringLiteral("WriteFiles"));
        requests::arm(QStringLiteral("WriteFiles.StartBurnScheduledFullContinue"), 1000);
        break;
    case 6:
        discs::lockWorkstation();
        forms::load(QStringLiteral("WriteFiles"));
        requests::arm(QStringLiteral("WriteFiles.StartBurnScheduledFullContinue"), 1000);
        break;
    case 21:
        forms::load(QStringLiteral("FilelistingAutoEncrypt"));
        requests::arm(QStringLiteral("FilelistingAutoEncrypt.CloseInsertDiskAUTO"), 1000);
        break;
    case 22:
        discs::lockWorkstation();
        forms::load(QStringLiteral("FilelistingAutoEncrypt"));
        requests::arm(QStringLiteral("FilelistingAutoEncrypt.CloseInsertDiskAUTO"), 1000);
        break;
    case 23:
        forms::load(QStringLiteral("WriteFiles"));
        requests::arm(QStringLiteral("WriteFiles.StartBurnScheduledEncryptContinue"), 1000);
        break;
    case 24:
        discs::lockWorkstation();
        forms::load(QStringLiteral("WriteFiles"));
        requests::arm(QStringLiteral("WriteFiles.StartBurnScheduledEncryptContinue"), 1000);
        break;
    default:
        show();
        break;
    }
}

void InsertDiskAUTO::mcdb_OnEraseDone(int deviceId, bool failed)
{
    if (!failed) {
        DiscDialog::mcdb_OnEraseDone(deviceId, failed);
        return;
    }
    // Nobody is there to answer a box: a failed erase is logged like every
    // other failure of the run, and the run ends.
    stopTimers({1, 2, 5});
    refuse(QStringLiteral("Erase Failed"));
}

void InsertDiskAUTO::Command1_Click()
{
    // The family's Continue, with its own working height and without
    // selecting the writer again (the load did).
    stopTimer(4);
    m_pictureStep = 1;
    m_tickStep = 1;
    setButtonsEnabled(false);
    setWindowTitle(QStringLiteral("Detecting Disk"));
    if (!yieldEvents())
        return;
    setHeightTwips(2730 + 375);
    if (!yieldEvents())
        return;
    putBlankIntoEmptyVirtualTray();
    armTimer(6, 100);
    if (!yieldEvents())
        return;
    setBusyPointer(true);
    if (!yieldEvents() || !yieldEvents())
        return;
    ClearMediaInfo();
}

void InsertDiskAUTO::Command2_Click()
{
    // Leaves the busy marker: later scheduled starts are refused as busy
    // until it is deleted.
    ctx().BusyFlag = 0;
    forms::unload(formName());
}
