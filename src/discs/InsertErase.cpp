#include "discs/InsertErase.h"

#include "burner/MCDBControl.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"

#include <QLabel>

InsertErase::InsertErase()
    : DiscDialog(QStringLiteral("InsertErase"))
{
    setWindowTitle(QStringLiteral("   Corvane - Disk Eraser"));
    m_insertCaption = QStringLiteral(" Corvane - Full Erase");
    makeTimer(6, [this] { Timer6_Timer(); });
    makeTimer(7, [this] { Timer7_Timer(); });
}

void InsertErase::onLoad()
{
    // No erase while another Corvane run has the drive: the box says so and
    // the main window closes the dialog, as after its Exit.
    if (!busymarker::holdOrRefuse(busymarker::Use::Erase)) {
        requests::arm(QStringLiteral("Menu.CloseEraseDialog"), 10);
        return;
    }
    // The dialog owns the writer while it is up: no backup may start on it
    // mid-erase. Menu.CloseEraseDialog gives the program back.
    ctx().BusyFlag = 1;
    m_eraseSeconds = 0;
    familyLoad();
}

void InsertErase::decide()
{
    using Act = engine::DiscVerdict::Act;
    using Why = engine::DiscVerdict::Why;
    // Whether the disc can be erased is asked again just before the erase,
    // of a disc the drive holds.
    if (m_disc.detected())
        m_disc.erasableNow = m_mcdb ? engine::answerOf(m_mcdb->Erasable()) : engine::Answer::None;
    const engine::DiscVerdict verdict = engine::discVerdict(engine::DiscUse::FullErase, m_disc, m_eraseStep, {});
    if (verdict.act == Act::FullErase) {
        startErase(false, 1, QStringLiteral(" Full Erase ... Please Wait"));
        return;
    }
    switch (verdict.why) {
    case Why::NoDisc:
        ReturnToInsertState(noDiscText(QStringLiteral("No Disk Detected, Check disk is inserted correctly")));
        return;
    case Why::NotErasable:
        ReturnToInsertState(QStringLiteral("Disk can not be erased, Check disk is inserted correctly"));
        return;
    case Why::NeitherWritableNorErasable:
        ReturnToInsertState(QStringLiteral("Disk is not Writable or Erasable, try another disk"));
        return;
    default:
        if (!yieldEvents())
            return;
        ReturnToInsertState(QStringLiteral("Disk Information not available, try another disk"));
        return;
    }
}

void InsertErase::Timer5_Timer()
{
    if (!isArmed(5))
        return;
    // The clock keeps its countdown while it runs: it fires once a second
    // for as long as this poll runs.
    if (!isArmed(7))
        armTimer(7, 1000);
    if (!m_mcdb)
        return;
    AnimateErase(m_mcdb->State());
}

void InsertErase::AnimateErase(int state)
{
    if (!yieldEvents())
        return;
    if (state == 0) {
        m_eraseSeconds = 0;
        return;
    }
    setBusyPointer(true);
    nextEraseFrame();
}

QString InsertErase::clockCaption(int seconds)
{
    const int minutes = seconds / 60;
    const int secs = seconds % 60;
    return QStringLiteral(" Full Erase - %1:%2").arg(minutes).arg(secs, 2, 10, QLatin1Char('0'));
}

void InsertErase::Timer7_Timer()
{
    if (!isArmed(5)) {
        stopTimer(7);
        return;
    }
    if (!isArmed(7))
        return;
    ++m_eraseSeconds;
    setWindowTitle(clockCaption(m_eraseSeconds));
}

void InsertErase::mcdb_OnEraseDone(int, bool failed)
{
    if (failed) {
        // The erase poll runs on behind the box.
        stopTimers({1, 2});
        if (!eraseFailedBox(QStringLiteral(" Erase Failed")))
            return;
        m_eraseStep = 0;
        setBusyPointer(false);
        m_eraseSeconds = 0;
        stopTimer(5);
        if (!showInsertState())
            return;
        if (m_mcdb)
            m_mcdb->EjectMedium();
        if (!yieldEvents())
            return;
        repaintNow();
        show();
        return;
    }
    m_eraseStep = 0;
    m_eraseSeconds = 0;
    if (!showEraseSuccess(QStringLiteral(" Erase Completed Successfully"), 3000))
        return;
    if (m_mcdb)
        m_mcdb->EjectMedium();
    showInsertState();
}

void InsertErase::Command2_Click()
{
    // The main window unloads the dialog 10 ms later and gives the program
    // back (BusyFlag 0).
    requests::arm(QStringLiteral("Menu.CloseEraseDialog"), 10);
    busymarker::release(busymarker::Use::Erase);
}
