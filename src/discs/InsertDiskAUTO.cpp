#include "discs/InsertDiskAUTO.h"

#include "shell/ACCDATA.h"
#include "base/BackupKind.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"
#include "guibase/Twips.h"

#include <QPushButton>

InsertDiskAUTO::InsertDiskAUTO()
    : DiscDialog(QStringLiteral("InsertDiskAUTO"))
{
    makeTimer(6, [this] { Timer6_Timer(); });
    // Every refusal is logged under its error number.
    m_verdicts.noDisc = QStringLiteral("Error No Media detected, error 6100");
    m_verdicts.writtenPrefix = QStringLiteral("Error ");
    m_verdicts.notWritable = QStringLiteral("Error Can not write to disk, error 6102");
    m_verdicts.eraseFailed = QStringLiteral("Error Disk is not writabled, error 6103");
    m_verdicts.unavailable = QStringLiteral("Error Can not detect a disk, error 6106");
    m_verdicts.yieldBeforeUnavailable = false;
    // A client area of 5070 x 2895 twips; the buttons lie at 5520 twips,
    // below the edge at every size the dialog takes: only the keyboard
    // reaches them.
    setClientTwips(5070, 2895);
    setButtonTop(tw(5520));
}

void InsertDiskAUTO::onLoad()
{
    // 1. The busy marker (the scheduled start took it already). Should
    // another Corvane run have it after all, the disc is not looked at and
    // the run ends as every failure of this dialog does.
    if (!busymarker::write()) {
        ctx().LastMessage = busymarker::refusalText();
        ACCDATA::WriteLogEvent();
        requests::arm(QStringLiteral("Menu.FinishBackupRun"), 2000);
        return;
    }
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

void InsertDiskAUTO::refuseDisc(const QString& message)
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

namespace {

InsertDiskAUTO::Receiver toListing(int code, int delayMs, bool lock)
{
    const QString w = kinds::code(code)->listingForm;
    return {code, w, w + QStringLiteral(".CloseInsertDiskAUTO"), delayMs, lock};
}

InsertDiskAUTO::Receiver toWriter(int code, const char* request, bool lock)
{
    return {code, QStringLiteral("WriteFiles"), QStringLiteral("WriteFiles.") + QLatin1String(request), 1000, lock};
}

} // namespace

const QVector<InsertDiskAUTO::Receiver>& InsertDiskAUTO::receiverTable()
{
    static const QVector<Receiver> table = {
        toListing(3, 10, false),
        toListing(4, 1000, true),
        toWriter(5, "StartBurnScheduledFullContinue", false),
        toWriter(6, "StartBurnScheduledFullContinue", true),
        toListing(21, 1000, false),
        toListing(22, 1000, true),
        toWriter(23, "StartBurnScheduledEncryptContinue", false),
        toWriter(24, "StartBurnScheduledEncryptContinue", true),
    };
    return table;
}

void InsertDiskAUTO::handOn()
{
    hide();
    const int code = ctx().BackupMode;
    for (const Receiver& r : receiverTable()) {
        if (r.code != code)
            continue;
        if (r.lock)
            discs::lockWorkstation();
        forms::load(r.window);
        requests::arm(r.request, r.delayMs);
        return;
    }
    show();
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
    refuseDisc(QStringLiteral("Erase Failed"));
}

void InsertDiskAUTO::Command1_Click()
{
    // The family's Continue, with its own working height and without
    // selecting the writer again (the load did).
    beginDetection(2730 + kFrameHeightTwips, false);
}

void InsertDiskAUTO::Command2_Click()
{
    // Leaves the busy marker: later scheduled starts are refused as busy
    // until it is deleted.
    ctx().BusyFlag = 0;
    forms::unload(formName());
}
