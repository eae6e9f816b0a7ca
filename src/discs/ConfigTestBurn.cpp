// The test burn of the writer configuration: the manual is written as a
// one-file disc labelled "TESTCD", checked, verified and judged; a verified
// disc makes the device the configured writer through the Success window.
#include "discs/CONFIG.h"

#include "burner/MCDBControl.h"
#include "discs/ConfigSpeeds.h"
#include "platform/Clock.h"
#include "guibase/MessageBox.h"
#include "platform/Paths.h"
#include "shell/ACCDATA.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"
#include "shell/StatusWindows.h"
#include "writer/WriterFormat.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

using configspeeds::amountText;
using writer::speedLabel;

namespace {
const QString kVerifyGood = QStringLiteral("Verify Complete ... Write Successful");
const QString kVerifyBad = QStringLiteral("Verify Complete ... Write Failed");
} // namespace

// ---------------------------------------------------------------- display

void CONFIG::ResetTestDisplay()
{
    // Boxes 2 to 7 follow the steps of one test: 2 disc read, 3 disc writable, 4 write started, 5
    // write reported done, 6 write checked, 7 verification over. A restart has to clear them, or
    // ticks of the last run would stand beside the new one.
    for (int i = 2; i <= 7; ++i)
        m_check[i]->setCheckState(Qt::Unchecked);
    m_frame1->hide();
    m_frame2->hide();
    writer::clearProgress(m_labels, m_lbDebug, m_pbarDisc, m_pBarBuffHW, m_pBarBufferSW, m_pb1);
}

// The reading is kept in m_disc as well as shown: startTest takes the media class for the write
// speed from it, so this has to run after LoadMedium and before the speed is chosen.
void CONFIG::ShowDiscInfo()
{
    if (m_mcdb)
        m_disc = writer::showDiscPanel(*m_mcdb, m_labels);
}

// The shared end of a failed test. The busy marker is given up first, then the text goes to the
// status panel and to frame 6. The buttons stay as they are; the idle poll enables them once the
// session has no burn. Callers pass defaultPointer as false when the burn had already started.
void CONFIG::failureDisplay(const QString& status, bool changeBanner, bool defaultPointer)
{
    testBurnOver();
    // After the burn has started the next idle poll gives the pointer back.
    if (defaultPointer)
        setBusyPointer(false);
    setPanel(2, status);
    if (changeBanner)
        setBanner(QStringLiteral("Image5"));
    m_text4->setText(status);
    RESETFRAME();
    showFrame(m_frame6);
}

// ---------------------------------------------------------------- start of a test

void CONFIG::Command1_Click()
{
    startTest(false);
}

// True means the marker is held for this test, and a path that ends the test has to give it back
// through testBurnOver. It stays held while an erase or a write is running, because startTest
// returns long before those are over.
bool CONFIG::testBurnBegins()
{
    // Never while another Corvane run has the drive: the box says so, and
    // the disc is not looked at.
    return busymarker::holdOrRefuse(busymarker::Use::TestBurn);
}

void CONFIG::testBurnOver()
{
    busymarker::release(busymarker::Use::TestBurn);
}

// Runs from the disc check up to the request to write and then returns. What follows is driven by
// the Timer1 poll and the control's done events. With afterErase true it is the second pass of the
// same test, on the disc just erased.
void CONFIG::startTest(bool afterErase)
{
    RunContext& c = ctx();
    if (m_unloaded || !m_mcdb)
        return;
    if (!testBurnBegins()) {
        failureDisplay(busymarker::refusalText(), true, true);
        return;
    }
    // 1.
    setTimer1(1000);
    ResetTestDisplay();
    m_command1->setEnabled(false);
    m_command3->setEnabled(false);
    hideTestFrames();
    showFrame(m_frame1);
    // Only a fresh test clears the flag. On the pass after an erase it has to stay 1, since that
    // is what keeps step 13 from erasing again and again.
    if (!afterErase)
        c.EraseTried = 0;
    m_session->prepare();
    show();
    setBusyPointer(true);
    setPanel(2, QStringLiteral("Checking Disk Information"));
    if (!yield())
        return;
    repaint();

    // 2. (The device under test is the drive the user makes.)
    makeDrive(m_mcdb->DeviceAddress(m_mcdb->SelectedDevice()));
    // The medium is loaded before anything is asked of the disc; the panel, the class and the
    // writable answer below all rest on it.
    m_mcdb->LoadMedium();
    m_check[2]->setCheckState(Qt::Checked);
    ShowDiscInfo();

    // 3.
    if (m_mcdb->Writable() != 1) {
        // This path does not use failureDisplay, because the disc panel is to stay in view for two
        // seconds before frame 6 replaces it.
        testBurnOver();
        const QString status = QStringLiteral("Disk not writable, (") + m_mcdb->ErrorString() + QStringLiteral(")");
        setPanel(2, status);
        m_text4->setText(status);
        setBanner(QStringLiteral("Image5"));
        m_session->end();
        // Half checked: the step was reached, but the disc did not pass it.
        m_check[3]->setCheckState(Qt::PartiallyChecked);
        if (!yieldAndPause(2000))
            return;
        RESETFRAME();
        showFrame(m_frame6);
        setBusyPointer(false);
        return;
    }

    // 4.
    m_check[3]->setCheckState(Qt::Checked);
    if (!yieldAndPause(2000))
        return;
    m_mcdb->ClearAll();
    m_frame1->hide();
    showFrame(m_frame2);
    if (!yield())
        return;
    repaint();
    if (!yield())
        return;
    m_mcdb->ClearAll();
    setPanel(2, QStringLiteral("Checking Disk Write Speed"));

    // 5. The write speed by the disc's class.
    engine::ControlSpeeds drive(*m_mcdb);
    // The choice is made from the class ShowDiscInfo stored, the factor kept in the run context
    // and the speeds the drive offers. It returns the speed to show and the factor to keep, which
    // step 7 writes back.
    const engine::WriteSpeedChoice speed =
        engine::chooseWriteSpeed(m_disc.mediaClass, engine::SpeedRule::KeptFactor, c.WriteSpeedFactor, drive);

    // 6.
    L(42)->setText(speedLabel(speed.shownKBs));
    L(44)->setText(speedLabel(speed.shownKBs));

    // 7.
    c.WriteSpeedFactor = static_cast<qint16>(speed.factor);
    if (!yield())
        return;
    m_mcdb->ClearAll();

    // 8. The file of the test.
    const QString pdf = platform::findNoCase(platform::programBin(), QStringLiteral("help.pdf"));
    // isFile is false for a missing path and for a folder, and a file of 0 bytes is treated the
    // same way, as it would give the test nothing to write. Without the file no test is possible,
    // so the program ends after the message.
    const QFileInfo info(pdf);
    if (!info.isFile() || info.size() == 0) {
        testBurnOver();
        setBusyPointer(false);
        platform::MsgBox(QStringLiteral("Test is performed by burning ") + QDir::toNativeSeparators(pdf)
                             + QStringLiteral("\nThis file is missing from the installation !\n\n"
                                              "Please reinstall the software"),
                         platform::MsgIcon::None, platform::MsgButtons::Ok);
        GLOB::EndProgram();
        return;
    }

    // 9.
    m_mcdb->InsertFile(QStringLiteral("\\"), pdf);
    if (!yield())
        return;
    setPanel(2, QStringLiteral("Preparing to Write Data"));
    m_mcdb->Prepare();
    // Counted in blocks and taken after Prepare, when the file is already in. The same number is
    // the bar's maximum, is compared with the room on the disc and is handed to the session as the
    // size to expect.
    const qint64 image = m_mcdb->ImageSize();
    m_pbarDisc->setMaxF(static_cast<double>(image));

    // 10. A new image holding the one file.
    m_mcdb->EnableSorting(1);
    m_mcdb->JolietFS = true;
    m_mcdb->PerformOPC = true;
    m_mcdb->BurnProof = true;
    m_mcdb->TestWrite = false;
    m_mcdb->FinalizeDisc = false;
    m_mcdb->ReplaceFile = true;
    m_mcdb->SkipLongFilename = false;
    m_mcdb->VolumeId = QStringLiteral("TESTCD");

    // 11.
    if (image == MCDBControl::kEmptySessionBlocks) {
        // An image of exactly the empty-session size means that no file went in. The display is
        // reset and both buttons are enabled here directly, without waiting for an idle poll.
        testBurnOver();
        setBusyPointer(false);
        setPanel(2, QStringLiteral("No Data Present"));
        setBanner(QStringLiteral("Image5"));
        ResetTestDisplay();
        m_command1->setEnabled(true);
        m_command3->setEnabled(true);
        m_text4->setText(QStringLiteral("No Data Present"));
        RESETFRAME();
        showFrame(m_frame6);
        return;
    }

    // 12.
    if (image < m_mcdb->FreeBlocksOnDisc()) {
        // The comparison is strict: an image of 5000 blocks with 5000 free goes to step 13 as
        // having no room. The drive and the disc are asked once more here, since the steps above
        // have let time and events pass since the first check.
        if (m_mcdb->TestUnitReady() != 1) {
            m_session->end();
            failureDisplay(QStringLiteral("Device Error not ready ") + m_mcdb->ErrorString());
        } else if (m_mcdb->Writable() != 1) {
            failureDisplay(QStringLiteral("Disk not writable ") + m_mcdb->ErrorString());
            m_session->end();
        } else {
            setPanel(2, QStringLiteral("Writing Data ..."));
            // True says only that the write is under way. The marker stays held and the outcome
            // comes later, through the write-done event and the session's own check.
            if (m_session->write(image)) {
                m_check[4]->setCheckState(Qt::Checked);
                return;
            }
            failureDisplay(QStringLiteral("Burn Disk Failed ") + m_mcdb->ErrorString());
        }
        return;
    }

    // 13. No room.
    m_session->end();
    // Suppose the image has 5000 blocks, 100 are free and the erasable disc holds 300000: the
    // first pass erases it and returns, and mcdb_OnEraseDone starts the second. If there is still
    // no room then, EraseTried is 1 and the test fails. A disc holding 4000 blocks in total is
    // never erased, as that could not make the image fit.
    const bool erasable = m_mcdb->Erasable() == 1;
    if (image < m_mcdb->TotalBlocksOnDisc() && erasable && c.EraseTried != 1) {
        // Set before the erase is asked for, so that the pass started by its done event finds it.
        c.EraseTried = 1;
        m_mcdb->EraseDisc(true);
        return;
    }
    if (image < m_mcdb->TotalBlocksOnDisc() && erasable) {
        // Erased once in this test and still no room.
        failureDisplay(QStringLiteral("Erased Disk, not enough space on disk"), false);
        c.EraseTried = 0;
        return;
    }
    failureDisplay(QStringLiteral("Not Enough Space on Disk ") + m_mcdb->ErrorString());
    c.EraseTried = 0;
}

void CONFIG::mcdb_OnEraseDone(int, bool failed)
{
    if (m_unloaded)
        return;
    if (failed) {
        setPanel(2, QStringLiteral("Erase Failed, ") + m_mcdb->ErrorString());
        setBanner(QStringLiteral("Image5"));
    } else {
        setPanel(2, QStringLiteral("Erase Success"));
        L(51)->setText(QStringLiteral("Erase Success"));
        // The pause lets the success text be read before ResetTestDisplay clears the display for
        // the second pass.
        if (!yieldAndPause(2000))
            return;
        ResetTestDisplay();
    }
    // The test again, on the erased disc; it does not erase a second time.
    startTest(true);
}

// ---------------------------------------------------------------- the poll

void CONFIG::Timer1_Timer()
{
    // An interval of 0 means the poll is off. m_inPoll keeps a tick that arrives while this one is
    // yielding or pausing from starting a second poll inside the first.
    if (m_timer1Interval == 0 || m_inPoll || m_unloaded || !m_mcdb)
        return;
    // The window can be destroyed while the poll runs. A QPointer turns null when its object is
    // deleted, so the members are touched afterwards only if the window still exists.
    QPointer<CONFIG> self(this);
    m_inPoll = true;
    if (yield()) {
        // Keeps the low 16 bits as a signed number: 65535 would be read as -1.
        const int state = static_cast<qint16>(m_mcdb->State());
        ShowBurnProgress(state);
        if (self)
            yield();
    }
    if (self)
        m_inPoll = false;
}

// The repeated display while blocks are being written. The maximum is set again from the session's
// image before the value, and the amount is read back from the bar so that the text and the bar
// agree.
void CONFIG::writingRefresh()
{
    L(51)->setText(QStringLiteral("Writing Disk ..."));
    const qint64 written = m_mcdb->BlocksWritten();
    L(14)->setText(QString::number(written));
    m_pbarDisc->setMaxF(static_cast<double>(m_session->image()));
    m_pbarDisc->setValueF(static_cast<double>(written));
    L(9)->setText(amountText(m_pbarDisc->valueF()));
    L(29)->setText(QString::number(m_mcdb->DeviceOperationSpeed()) + QStringLiteral(" KB/s"));
    writer::showBuffers(*m_mcdb, m_pBarBuffHW, m_pBarBufferSW, m_labels);
}

// VerifyDataSize becomes the maximum of both bars, but only m_pb1 gets the progress. Labels 37 and
// 39 are read back from m_pb1, so they follow the order of the lines here.
void CONFIG::verifyRefresh()
{
    m_pbarDisc->setMaxF(static_cast<double>(m_mcdb->VerifyDataSize()));
    m_pb1->setMaxF(m_pbarDisc->maxF());
    m_pb1->setValueF(static_cast<double>(m_mcdb->VerifyProgress()));
    L(37)->setText(amountText(m_pb1->valueF()));
    L(39)->setText(amountText(m_pb1->maxF()));
    L(32)->setText(QString::number(m_mcdb->DeviceOperationSpeed()) + QStringLiteral(" KB/s"));
}

bool CONFIG::verifyFinished() const
{
    return m_session && m_session->verifyFinished();
}

// The session returns the state it was in before this reading. The first writing reading after the
// request therefore still finds WriteAsked and fills in the totals; the next one finds Writing and
// refreshes the running figures.
void CONFIG::ShowBurnProgress(int state)
{
    using engine::BurnSession;
    if (!yield())
        return;
    // The session moves the burn on by the reading; the window shows it by
    // the state the burn was in.
    const int before = m_session->observe(state);
    switch (state) {
    case MCDBControl::StateIdle:
        L(51)->setText(QStringLiteral("Idle"));
        // With no burn in the session, idle really means free, so the pointer and the buttons are
        // given back. During a burn an idle reading may just be the gap between writing and
        // checking, and the buttons must stay off.
        if (before == BurnSession::NoBurn) {
            setBusyPointer(false);
            m_command1->setEnabled(true);
            m_command3->setEnabled(true);
        }
        // The written disc checked, or the verdict (CheckWriteThenVerify,
        // ReportVerifyResult), once the session says it is due.
        m_session->settle();
        break;
    case MCDBControl::StateClosingSession:
        if (before == BurnSession::Writing) {
            L(51)->setText(QStringLiteral("Finalising Session ..."));
            ShowWriteProgress();
            setPanel(2, QStringLiteral("Finalising Session"));
        }
        // Then as for a write in progress.
        [[fallthrough]];
    case MCDBControl::StateWriting:
        if (before == BurnSession::WriteAsked) {
            L(51)->setText(QStringLiteral("Writing Disk ..."));
            L(3)->setText(amountText(m_pbarDisc->maxF()));
            L(11)->setText(QString::number(m_session->image()));
        } else {
            writingRefresh();
        }
        break;
    case MCDBControl::StateErasing:
        L(51)->setText(QStringLiteral("Erasing ..."));
        break;
    case MCDBControl::StatePreparing:
        L(51)->setText(QStringLiteral("Preparing ..."));
        break;
    case MCDBControl::StateAborting:
        L(51)->setText(QStringLiteral("Aborting ..."));
        setBanner(QStringLiteral("Image5"));
        setPanel(2, QStringLiteral("User Aborting ") + m_mcdb->ErrorString());
        break;
    case MCDBControl::StateBurnError:
        L(51)->setText(QStringLiteral("Aborting ..."));
        setBanner(QStringLiteral("Image5"));
        setPanel(2, QStringLiteral("Burn Error, Aborting ") + m_mcdb->ErrorString());
        break;
    case MCDBControl::StateVerifying:
        verifyRefresh();
        setPanel(2, QStringLiteral("Verifying Data ..."));
        // CheckWriteThenVerify sets the poll to 10 ms so that verifying shows up quickly; once it
        // has been seen, one reading a second is enough.
        setTimer1(1000);
        break;
    case MCDBControl::StateSmartReferences:
        break;
    default:
        L(51)->setText(QStringLiteral(" State: ") + QString::number(state));
        break;
    }
}

void CONFIG::ShowWriteProgress()
{
    if (!m_mcdb)
        return;
    const qint64 image = m_session->image();
    const qint64 written = m_mcdb->BlocksWritten();
    m_pbarDisc->setMaxF(static_cast<double>(image));
    m_pbarDisc->setValueF(static_cast<double>(written));
    // The amounts of the bar as it is now, beside the blocks: a write that
    // ends before a poll has shown it writing has written every block, not
    // none.
    L(9)->setText(amountText(m_pbarDisc->valueF()));
    L(3)->setText(amountText(m_pbarDisc->maxF()));
    L(14)->setText(QString::number(written));
    L(11)->setText(QString::number(image));
    L(29)->setText(QString::number(m_mcdb->DeviceOperationSpeed()) + QStringLiteral(" KB/s"));
    writer::showBuffers(*m_mcdb, m_pBarBuffHW, m_pBarBufferSW, m_labels);
}

// ---------------------------------------------------------------- write done and the write check

void CONFIG::mcdb_OnWriteDone(int, bool failed)
{
    if (m_unloaded)
        return;
    ShowWriteProgress();
    // Success here ticks box 5 and nothing more. The marker is not released, because the write
    // still has to be checked and verified.
    if (!failed) {
        setPanel(2, QStringLiteral("Data Write Success"));
        m_check[5]->setCheckState(Qt::Checked);
        return;
    }
    m_frame2->hide();
    showFrame(m_frame1);
    ShowDiscInfo();
    failureDisplay(QStringLiteral("Write Failed ") + m_mcdb->ErrorString(), true, false);
}

// The step between writing and verifying. A fault ends the test with the session's text for it;
// otherwise the disc is read again for the panel and verification is started, with frame 4 in
// place of frame 1.
void CONFIG::CheckWriteThenVerify(engine::BurnSession::WriteFault fault)
{
    if (m_unloaded)
        return;
    // The session has judged the write by the control's own counters.
    if (fault != engine::BurnSession::WriteFault::None) {
        failureDisplay(engine::BurnSession::faultText(fault) + m_mcdb->ErrorString(), true, false);
        return;
    }

    L(35)->setText(QStringLiteral("Verifying ..."));
    m_check[6]->setCheckState(Qt::Checked);
    m_frame2->hide();
    showFrame(m_frame1);
    if (!yield())
        return;
    ShowDiscInfo();
    setPanel(2, QStringLiteral("Preparing to Verify Data"));
    if (!yieldAndPause(2000))
        return;
    m_frame1->hide();
    showFrame(m_frame4);
    // The fast poll is set before verification starts. It falls back to 1000 ms at the first
    // verifying reading, or at the closing verify event if no poll saw one.
    setTimer1(10);
    m_session->verify();
}

// ---------------------------------------------------------------- verification and the verdict

void CONFIG::mcdb_OnVerifyDone(int, int fileId, bool failed)
{
    if (m_unloaded)
        return;
    // File id -1 stands for the verification as a whole, any other id for a single file. Failed
    // files are collected in the list, while a good one only replaces the text of label 41. The
    // verdict itself is left to ReportVerifyResult.
    if (fileId == -1) {
        if (failed) {
            m_lbDebug->addItem(kVerifyBad);
            L(41)->setText(kVerifyBad);
        } else {
            L(41)->setText(kVerifyGood);
        }
        setTimer1(1000);
        return;
    }
    const QString line = m_mcdb->FileName(fileId) + QStringLiteral(" - ") + QString::number(fileId);
    if (failed)
        m_lbDebug->addItem(QStringLiteral("Verify Failed, at file ") + line);
    else
        L(41)->setText(line);
}

// Box 7 is ticked for either result: it says that verification has finished, not that it
// succeeded. The figures are refreshed once more first, so that the display ends on the last
// values.
void CONFIG::ReportVerifyResult(bool verified)
{
    RunContext& c = ctx();
    if (m_unloaded)
        return;
    // 1.
    verifyRefresh();
    L(35)->setText(QStringLiteral("Verifying Complete ..."));
    m_check[7]->setCheckState(Qt::Checked);
    if (!yieldAndPause(2000))
        return;
    m_session->end();

    // 2.
    if (verified) {
        setPanel(2, QStringLiteral("Verifying Data Completed ..."));
        L(35)->setText(QStringLiteral("Verifying Complete ..."));
        // The Success window logs the success once it has stored the writer.
        testBurnOver();
        if (!yield())
            return;
        hide();
        // Polling stops because the window is hidden and its work is over. After a failed
        // verification it goes on, as the idle poll has to give back the pointer and the buttons.
        setTimer1(0);
        // The Success window stores the device under test as the writer.
        m_standIn = false;
        statuswindows::showSuccess(m_cbDevices->currentIndex(), m_cbDevices->currentData().toString());
        return;
    }

    // 3.
    failureDisplay(QStringLiteral("Verify Failed ") + m_mcdb->ErrorString(), true, false);
    // WriteLogEvent takes no argument, so the text has to be in the run context before the call.
    c.LastMessage = QStringLiteral("Write Device Configured, verify data Failed");
    ACCDATA::WriteLogEvent();
}
