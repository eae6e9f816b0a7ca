// The burn monitoring of the writer window (the State poll, its counters and
// remaining times), the write check and the verification with the count-down
// of the state row, and the end of a disc and of the set.
#include "writer/WriteFiles.h"

#include "base/ListFile.h"
#include "burner/MCDBControl.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "shell/ACCDATA.h"
#include "shell/BurnLog.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"
#include "engine/BackupSet.h"
#include "engine/DiscComposer.h"
#include "engine/KeptCount.h"
#include "engine/VerifiedDiscs.h"
#include "writer/WriterFormat.h"

#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

using writer::formatGrouped3;

namespace {
const QString kVerifyGood = QStringLiteral("Verify Complete ... Write Successful");
const QString kVerifyBad = QStringLiteral("Verify Complete ... Write Failed");
const QString kChangedInBurn = QStringLiteral("File Changed During the Burn, Not Verified");
} // namespace

// ---------------------------------------------------------------- display procedures

void WriteFiles::ResetProgressDisplay()
{
    for (int i = 1; i <= 7; ++i)
        m_check[i]->setCheckState(Qt::Unchecked);
    m_frame1->hide();
    m_frame2->hide();
    writer::clearProgress(m_labels, m_lbDebug, m_pbarDisc, m_pBarBuffHW, m_pBarBufferSW, m_pb1);
    m_writeProgress = {};
    m_verifyProgress = {};
}

void WriteFiles::ShowDiscInfo()
{
    if (m_mcdb)
        m_disc = writer::showDiscPanel(*m_mcdb, m_labels);
}

void WriteFiles::ShowWriteCounters()
{
    if (!m_mcdb)
        return;
    // The image being written is the one the burn was started with.
    const qint64 image = m_session->image();
    const qint64 written = m_mcdb->BlocksWritten();
    m_pbarDisc->setMaxF(static_cast<double>(image));
    m_pbarDisc->setValueF(static_cast<double>(written));
    L(9)->setText(formatGrouped3(m_pbarDisc->valueF() * 0.002));
    L(3)->setText(formatGrouped3(m_pbarDisc->maxF() * 0.002));
    L(14)->setText(QString::number(written));
    L(11)->setText(QString::number(image));
    const int speed = m_mcdb->DeviceOperationSpeed();
    L(29)->setText(QString::number(speed) + QStringLiteral(" KB/s"));
    m_writeProgress = {image, written, speed};
    writer::showBuffers(*m_mcdb, m_pBarBuffHW, m_pBarBufferSW, m_labels);
}

// ---------------------------------------------------------------- the poll

void WriteFiles::Timer1_Timer()
{
    if (m_timer1->interval() == 0 || m_inPoll || !m_mcdb)
        return;
    m_inPoll = true;
    yield();
    if (!m_unloaded && m_timer1->interval() != 0) {
        const int state = static_cast<qint16>(m_mcdb->State());
        ShowKitState(state);
        yield();
    }
    m_inPoll = false;
}

void WriteFiles::ShowKitState(int state)
{
    using engine::BurnSession;
    yield();
    if (!m_session)
        return;
    // The session moves the burn on by the reading; the window shows it by
    // the state the burn was in.
    const int before = m_session->observe(state);
    switch (state) {
    case MCDBControl::StateIdle:
        m_msg->setText(QStringLiteral("Idle"));
        if (before == BurnSession::NoBurn) {
            unsetCursor();
            m_command1->setEnabled(true);
            m_command3->setEnabled(true);
        }
        // The written disc checked, or the verdict (CheckWriteAndStartVerify,
        // FinishVerifiedDisc), once the session says it is due.
        m_session->settle();
        break;
    case MCDBControl::StateWriting:
        if (before == BurnSession::WriteAsked) {
            m_timer9->setInterval(1000);
            m_msg->setText(QStringLiteral("Writing Disk ..."));
            L(3)->setText(formatGrouped3(m_pbarDisc->maxF() * 0.002));
            L(11)->setText(QString::number(m_session->image()));
            m_writeProgress.totalBlocks = m_session->image();
        } else if (countersDue()) {
            const qint64 written = m_mcdb->BlocksWritten();
            L(14)->setText(QString::number(written));
            m_pbarDisc->setMaxF(static_cast<double>(m_session->image()));
            m_pbarDisc->setValueF(static_cast<double>(written));
            L(9)->setText(formatGrouped3(m_pbarDisc->valueF() * 0.002));
            const int speed = m_mcdb->DeviceOperationSpeed();
            L(29)->setText(QString::number(speed));
            m_writeProgress = {m_session->image(), written, speed};
            writer::showBuffers(*m_mcdb, m_pBarBuffHW, m_pBarBufferSW, m_labels);
        }
        break;
    case MCDBControl::StateErasing:
        m_msg->setText(QStringLiteral("Erasing ..."));
        break;
    case MCDBControl::StateClosingSession:
        if (before == BurnSession::Writing) {
            m_msg->setText(QStringLiteral("Closing Session ..."));
            ShowWriteCounters();
            setPanel(2, QStringLiteral("Closing Session"));
            m_timer9->setInterval(0);
            setPanel(1, QString());
            m_label6->setText(QStringLiteral("Closing Session"));
            m_pBarBufferSW->setMaxF(240);
            m_pBarBuffHW->setValueF(0);
            L(5)->clear();
        }
        ++m_closingSeconds;
        L(7)->setText(writer::clockText(m_closingSeconds));
        setPanel(1, writer::clockText(m_closingSeconds));
        if (m_closingSeconds < 120)
            m_pBarBufferSW->setValueF(2.0 * m_closingSeconds);
        break;
    case MCDBControl::StatePreparing:
        m_msg->setText(QStringLiteral("Preparing"));
        setPanel(2, QStringLiteral("Preparing"));
        break;
    case MCDBControl::StateAborting:
        m_msg->setText(QStringLiteral("Aborting"));
        setPanel(2, QStringLiteral("User Aborting ") + m_mcdb->ErrorString());
        pause(3000);
        m_timer1->setInterval(0);
        armFinish(5000);
        break;
    case MCDBControl::StateBurnError: {
        m_msg->setText(QStringLiteral("Burn Error"));
        const QString es = m_mcdb->ErrorString();
        setPanel(2, QStringLiteral("Burn Error, Aborting ") + es);
        logEvent(QStringLiteral("Error, ") + es + QStringLiteral(" - ") + QString::number(m_mcdb->ErrorNumber()));
        pause(3000);
        m_timer1->setInterval(0);
        armFinish(5000);
        break;
    }
    case MCDBControl::StateVerifying: {
        if (!countersDue())
            break;
        m_pb1->setMaxF(m_pbarDisc->maxF());
        const qint64 verified = m_mcdb->VerifyProgress();
        m_pb1->setValueF(static_cast<double>(verified));
        L(37)->setText(formatGrouped3(m_pb1->valueF() * 0.002));
        L(39)->setText(formatGrouped3(m_pb1->maxF() * 0.002));
        const int speed = m_mcdb->DeviceOperationSpeed();
        L(32)->setText(QString::number(speed));
        m_verifyProgress = {m_session->image(), verified, speed};
        setPanel(2, QStringLiteral("Verifying Data ..."));
        break;
    }
    case MCDBControl::StateSmartReferences:
        m_pbarDisc->setMaxF(static_cast<double>(m_mcdb->SmartReferencesSize()));
        m_pbarDisc->setValueF(static_cast<double>(m_mcdb->SmartReferencesProgress()));
        m_msg->setText(QStringLiteral("Gen. Smart References ..."));
        break;
    default:
        setPanel(2, QStringLiteral(" State: ") + QString::number(state));
        break;
    }
}

bool WriteFiles::countersDue()
{
    // The counters follow the poll, but repaint at most 20 times a second
    // (with the program's clock the poll comes once a second, so every poll
    // shows them; a faster clock would spend the window on painting).
    if (m_countersShown.isValid() && m_countersShown.elapsed() < 50)
        return false;
    m_countersShown.restart();
    return true;
}

void WriteFiles::Timer9_Timer()
{
    if (m_timer9->interval() == 0)
        return;
    showRemainingTime(m_writeProgress);
}

void WriteFiles::Timer10_Timer()
{
    if (m_timer10->interval() == 0)
        return;
    showRemainingTime(m_verifyProgress);
}

void WriteFiles::showRemainingTime(const writer::Progress& progress)
{
    const qint64 n = progress.remainingSeconds();
    if (n > 0)
        setPanel(1, writer::clockText(n));
}

// ---------------------------------------------------------------- write done and the write check

void WriteFiles::mcdb_OnWriteDone(int, bool failed)
{
    RunContext& c = ctx();
    if (m_unloaded)
        return;
    setPanel(1, QString());
    ShowWriteCounters();
    if (!failed) {
        setPanel(2, QStringLiteral("Data Write Success"));
        m_check[5]->setCheckState(Qt::Checked);
        c.BurnLogName = platform::clock().now().toString(QStringLiteral("yyyyMMddHHmmss"));
        return;
    }
    m_frame2->hide();
    m_frame1->show();
    ShowDiscInfo();
    const QString es = m_mcdb->ErrorString();
    failureReport(QStringLiteral("Write Failed ") + es, QStringLiteral("Error 101 Burn Failed - ") + es
                                                            + QStringLiteral(" - ")
                                                            + QString::number(m_mcdb->ErrorNumber()));
}

void WriteFiles::CheckWriteAndStartVerify(engine::BurnSession::WriteFault fault)
{
    if (m_unloaded)
        return;
    // The session has judged the write by the control's own counters.
    if (fault != engine::BurnSession::WriteFault::None) {
        const QString es = m_mcdb->ErrorString();
        failureReport(engine::BurnSession::faultText(fault) + es,
                      QStringLiteral("Error %1 Burn Failed - ").arg(engine::BurnSession::faultNumber(fault)) + es
                          + QStringLiteral(" - ") + QString::number(m_mcdb->ErrorNumber()));
        return;
    }

    L(35)->setText(QStringLiteral("Verifying ..."));
    m_check[6]->setCheckState(Qt::Checked);
    m_frame2->hide();
    m_frame1->show();
    setCursor(Qt::WaitCursor);
    yield();
    ShowDiscInfo();
    setPanel(2, QStringLiteral("Preparing to Verify Data"));
    yieldAndPause(1000);
    if (m_unloaded)
        return;
    m_frame1->hide();
    m_frame4->show();
    // The verification is measured against the image from its first figure
    // on: the control may report its first files before any poll has seen
    // it verifying, and the bar would otherwise still hold the 100 blocks
    // of a cleared display.
    m_pb1->setMaxF(m_pbarDisc->maxF());
    m_pb1->setValueF(0);
    m_timer1->setInterval(10);
    m_verifyShown.invalidate();
    m_changedSinceBurn.clear();
    m_changedInBurn.clear();
    m_changedInBurnUnlisted.clear();
    m_verifyFailed.clear();
    m_session->verify();
    m_timer10->setInterval(1000);
}

// ---------------------------------------------------------------- verification

void WriteFiles::tidyCompletedSet(int backupMode)
{
    const QString bin = ctx().DataFolder + QStringLiteral("/bin");
    const kinds::FamilySpec* spec = kinds::familySpecOf(backupMode);
    if (!spec || (spec->tidyPatterns.isEmpty() && spec->workFolder.isEmpty()))
        return; // the incremental lists live until the next full set is complete
    hide();
    Form* tidying = forms::load(QStringLiteral("tidying"));
    yield();
    if (tidying) {
        tidying->show();
        tidying->repaint();
    }
    yield();
    yield();
    engine::keptcount::tidyCompleted(*spec, bin, [this] { yield(); });
    forms::unload(QStringLiteral("tidying"));
    show();
}

void WriteFiles::verifyFoundChanged(int, int fileId)
{
    if (m_unloaded)
        return;
    const QString name = m_mcdb->FileName(fileId);
    if (m_mcdb->FileChangedInWrite(fileId)) {
        // The disc holds what the file still had of its listed size: the
        // disc's error list here names it, and the burn's log takes it from
        // there.
        m_changedInBurn << name;
        m_lbDebug->addItem(QStringLiteral("Verify Skipped, file changed during the burn, at file ") + name
                           + QStringLiteral(" - ") + QString::number(fileId));
        const qsizetype cut = name.lastIndexOf(QLatin1Char('\\')) + 1;
        const QString path = compose::errorListOf(ctx().DataFolder, ctx().CurrentDisc);
        listfile::Writer errors(path, listfile::Writer::Append);
        errors.write({listfile::text(kChangedInBurn), listfile::text(name.mid(cut)), listfile::text(name.left(cut))});
        if (!errors.commit()) {
            // The error list does not name it: the burn's log and its count
            // take it from here, and the list's failure is named.
            m_changedInBurnUnlisted << name;
            QDir().mkpath(ctx().DataFolder + QStringLiteral("/bin/logs"));
            GLOB::AppendBurnLogLine(kChangedInBurn, name);
            logEvent(QStringLiteral("Error could not write ") + QFileInfo(path).fileName() + QStringLiteral(" - ")
                     + errors.errorString());
        }
        return;
    }
    m_changedSinceBurn << name;
    m_lbDebug->addItem(QStringLiteral("Verify Skipped, file changed since the burn, at file ") + name
                       + QStringLiteral(" - ") + QString::number(fileId));
    QDir().mkpath(ctx().DataFolder + QStringLiteral("/bin/logs"));
    GLOB::AppendBurnLogLine(QStringLiteral("File Changed Since the Burn, Not Verified"), name);
}

void WriteFiles::mcdb_OnVerifyDone(int, int fileId, bool failed)
{
    RunContext& c = ctx();
    if (m_unloaded)
        return;
    // A verified file only refreshes the display, and at most every 50 ms:
    // a disc of many small files reports thousands of them in a burst.
    const bool display = fileId == -1 || failed || !m_verifyShown.isValid() || m_verifyShown.elapsed() >= 50;
    if (display) {
        m_verifyShown.restart();
        m_verifyProgress.doneBlocks = m_mcdb->VerifyProgress();
        m_pb1->setValueF(static_cast<double>(m_verifyProgress.doneBlocks));
        L(37)->setText(formatGrouped3(m_pb1->valueF() * 0.002));
        L(39)->setText(formatGrouped3(m_pb1->maxF() * 0.002));
        update();
    }

    if (fileId != -1) {
        // No yield here: the events of the following files are already
        // queued, and handling them inside this one would nest one call per
        // file and let an earlier file overwrite the final result.
        if (!failed) {
            if (display)
                L(41)->setText(m_mcdb->FileName(fileId) + QStringLiteral(" - ") + QString::number(fileId));
        } else {
            const QString name = m_mcdb->FileName(fileId);
            m_lbDebug->addItem(QStringLiteral("Verify Failed, at file ") + name + QStringLiteral(" - ")
                               + QString::number(fileId));
            m_verifyFailed << name;
            QDir().mkpath(c.DataFolder + QStringLiteral("/bin/logs"));
            GLOB::AppendBurnLogLine(QStringLiteral("File Verification Failed"), name);
        }
        return;
    }

    yield();
    m_timer1->setEnabled(false);
    m_timer10->setInterval(0);
    setPanel(1, QString());

    if (failed) {
        m_lbDebug->addItem(kVerifyBad);
        L(41)->setText(kVerifyBad);
        GLOB::RecordBurnErrors(c.CurrentDisc); // not counted down: this is the disc just written
        GLOB::LogSetAsideForSize(c.CurrentDisc);
        logEvent(QStringLiteral("Error Disk Verification Failed - BQError 102"));
        // The disc does not count; the set stays as it was, marked faulted.
        FAULTRECORDED();
        m_timer1->setInterval(1000);
        m_timer1->setEnabled(true);
        yield();
        repaint();
        return;
    }

    L(41)->setText(kVerifyGood);
    const engine::BackupSet set = engine::BackupSet::ofRun(c.BackupMode);
    const QString bin = c.DataFolder + QStringLiteral("/bin");
    // What the disc holds of the set's list goes down before its count
    // holds: whatever ends the program after, the sets built on this one
    // hold only what a verified disc holds.
    keepWhatTheDiscHolds(set, bin);
    // The disc is verified: its count holds from now on. Stored in the set's
    // row, or, when the database refuses, kept and stored at the next start:
    // the disc is never burnt again.
    QString notHeld;
    const bool held = engine::keptcount::holdVerified(set, bin, &notHeld);
    const engine::BackupSet::CountDown counted = set.countDown(ACCDATA::setStore(), c.CurrentDisc, c.DiscCount);
    if (counted.stored)
        engine::keptcount::drop(set, bin);
    if (!counted.stored && !held) {
        // Neither stored nor kept: the set stays as the row says.
        GLOB::RecordBurnErrors(c.CurrentDisc);
        GLOB::LogSetAsideForSize(c.CurrentDisc);
        m_session->end();
        m_timer1->setInterval(0);
        logEvent(QStringLiteral("Error the disk is verified, but the backup state could not be saved - ") + counted.error
                 + QStringLiteral(", nor the count of this disk kept - ") + notHeld);
        FAULT();
        return;
    }
    const bool keptForLater = !counted.stored;
    // The disc just written, whichever way its count holds.
    const int disc = keptForLater ? c.CurrentDisc : counted.current + 1;
    const auto logOfDisc = [disc](const QString& text) {
        ctx().LastMessage = text;
        ACCDATA::WriteLogEventOfDisc(disc);
    };
    c.CurrentDisc = counted.current;
    const bool completed = counted.completed;
    // The disc is written, verified and counted: what a scheduled start
    // reports as success.
    if (!keptForLater)
        c.ExitStatus = 0;
    GLOB::RecordBurnErrors(disc);
    // The files the set left out for their size, as of this disc, whose log
    // names them.
    GLOB::LogSetAsideForSize(disc);
    // A file whose source changed since the burn could not be verified: the
    // burn's log names it already.
    c.BurnErrorCount += int(m_changedSinceBurn.size());
    c.BurnRecords.changedSinceBurn = std::int32_t(m_changedSinceBurn.size());
    // A file that changed during the burn is counted from the disc's error
    // list, or here where the list could not take its record (the burn's
    // log names it already).
    c.BurnErrorCount += int(m_changedInBurnUnlisted.size());
    c.BurnRecords.changedInBurn += std::int32_t(m_changedInBurnUnlisted.size());
    if (completed)
        tidyCompletedSet(c.BackupMode);
    // Each file left out because it changed since the listing, by name.
    for (const QString& f : std::as_const(m_changedFiles))
        logOfDisc(QStringLiteral("File changed since the listing, not copied - ") + f);
    // Each file whose source changed between the burn and the verification.
    for (const QString& f : std::as_const(m_changedSinceBurn))
        logOfDisc(QStringLiteral("File changed since it was burnt, not verified - ") + f);
    // Each file that changed while the disc was written.
    for (const QString& f : std::as_const(m_changedInBurn))
        logOfDisc(QStringLiteral("File changed while it was burnt, not verified - ") + f);
    // Each file that could go neither to its place nor into its Errors
    // folder, by name.
    for (const QString& f : std::as_const(m_noFreePlace))
        logOfDisc(QStringLiteral("File has no free place on the disc, not copied - ") + f);
    // Each folder the disc library could not write whole, with what it
    // left out (the error list names each file).
    for (const auto& [folder, count] : std::as_const(m_crowdedFolders))
        logOfDisc(QStringLiteral("Folder holds too many long names for the disc, ") + QString::number(count)
                  + QStringLiteral(" file(s) not copied - ") + folder);
    logOfDisc(GLOB::BurnCompletedText(c.BurnRecords));
    if (keptForLater) {
        // The run ends here, saying so; the set goes on with its next disc
        // once the count is stored.
        m_session->end();
        m_timer1->setInterval(0);
        logOfDisc(QStringLiteral("The backup state could not be saved now, the count of this verified disk is kept "
                                 "and saved when Corvane starts next - ")
                  + counted.error);
        FAULT();
        return;
    }
    m_timer1->setInterval(1000);
    m_timer1->setEnabled(true);
    yield();
    repaint();
}

void WriteFiles::keepWhatTheDiscHolds(const engine::BackupSet& set, const QString& bin)
{
    namespace vd = engine::verifieddiscs;
    const QString name = set.hasKind() ? vd::fileName(set.family()) : QString();
    if (name.isEmpty())
        return;
    RunContext& c = ctx();
    // The files the disc did not copy whole: its error list names them (as
    // the composition left them and as the burn added to it), and so does
    // its check. Where the composition left out a file it could not name (a
    // damaged line of the disc's list), or the error list cannot be read
    // whole, none of the disc's files can be told held: the disc is kept
    // as verified by no record, and the next incremental takes its files.
    std::vector<quint64> notCopied;
    if (m_leftOutUnnamed
        || !vd::notCopiedBy(compose::errorListOf(c.DataFolder, c.CurrentDisc),
                            m_changedSinceBurn + m_changedInBurn + m_verifyFailed, &notCopied))
        return;
    QString why;
    if (!vd::keepVerified(set.family(), bin, m_setMoment, c.CurrentDisc, notCopied, &why))
        logEvent(QStringLiteral("Error could not write ") + name + QStringLiteral(" - ") + why);
}

// ---------------------------------------------------------------- end of a disc

void WriteFiles::FinishVerifiedDisc(bool verified)
{
    RunContext& c = ctx();
    const bool scheduled = !c.StartMode.isEmpty();

    // 1. Final figures.
    m_pbarDisc->setMaxF(static_cast<double>(m_mcdb->VerifyDataSize()));
    m_pb1->setMaxF(m_pbarDisc->maxF());
    m_pb1->setValueF(static_cast<double>(m_mcdb->VerifyProgress()));
    m_timer10->setInterval(0);
    setPanel(1, QString());
    L(37)->setText(formatGrouped3(m_pb1->valueF() * 0.002));
    L(39)->setText(formatGrouped3(m_pb1->maxF() * 0.002));
    L(32)->setText(QString::number(m_mcdb->DeviceOperationSpeed()));
    L(35)->setText(QStringLiteral("Verifying Complete ..."));
    m_check[7]->setCheckState(Qt::Checked);

    // 2.
    yieldAndPause(2000);
    if (m_unloaded)
        return;

    // 3.
    m_session->end();
    shellmenu::refresh();
    unsetCursor();
    m_timer1->setInterval(0);

    // 4. By the result and the discs left.
    if (!verified) {
        // The failure panel shows what went wrong until the run ends.
        setPanel(2, kVerifyBad);
        m_text4->setText(panelText(2));
        RESETFRAME();
        m_frame6->show();
        m_command8->setEnabled(false);
        m_command6->setEnabled(false);
        armFinish(scheduled ? 100 : 3000);
        return;
    }
    if (c.CurrentDisc < 1) {
        yieldAndPause(100);
        if (!scheduled)
            m_mcdb->EjectMedium();
        yield();
        yield();
        if (!scheduled)
            m_mcdb->LoadMedium();
        yield();
        c.BusyFlag = 0;
        hide();
        armFinish(scheduled ? 100 : 5000);
        return;
    }
    if (!scheduled && !runcodes::isShutdownCode(c.BackupMode)) {
        hide();
        yieldAndPause(100);
        m_mcdb->EjectMedium();
        yield();
        yield();
        if (Form* next = forms::load(QStringLiteral("InsertNextDisk")))
            next->show();
        yield();
        return;
    }
    hide();
    yieldAndPause(100);
    if (!scheduled)
        m_mcdb->EjectMedium();
    yield();
    yield();
    armFinish(scheduled ? 100 : 5000);
}

// ---------------------------------------------------------------- erase done

void WriteFiles::mcdb_OnEraseDone(int, bool failed)
{
    if (m_unloaded)
        return;
    const QString es = m_mcdb->ErrorString();
    if (failed) {
        setPanel(2, QStringLiteral("Erase Failed, ") + es);
        logEvent(QStringLiteral("Error Erase Failed - BQError 102"));
        armFinish(5000);
        return;
    }
    setPanel(2, QStringLiteral("Erase Success, ") + es);
    m_msg->setText(QStringLiteral("Erase Success"));
    yieldAndPause(2000);
    if (m_unloaded)
        return;
    ResetProgressDisplay();
    m_eraseContinuation = true; // the same attempt: no second erase
    Command1_Click();
}
