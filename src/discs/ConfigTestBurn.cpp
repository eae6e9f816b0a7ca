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
using writer::factorOf;
using writer::kSpeedStep;
using writer::speedLabel;
using writer::speedOf;

namespace {
const QString kVerifyGood = QStringLiteral("Verify Complete ... Write Successful");
const QString kVerifyBad = QStringLiteral("Verify Complete ... Write Failed");
} // namespace

// ---------------------------------------------------------------- display

void CONFIG::ResetTestDisplay()
{
    for (int i = 2; i <= 7; ++i)
        m_check[i]->setCheckState(Qt::Unchecked);
    m_frame1->hide();
    m_frame2->hide();
    writer::clearProgress(m_labels, m_lbDebug, m_pbarDisc, m_pBarBuffHW, m_pBarBufferSW, m_pb1);
}

void CONFIG::ShowDiscInfo()
{
    if (m_mcdb)
        writer::showDiscPanel(*m_mcdb, m_labels);
}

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
    if (!afterErase)
        c.EraseTried = 0;
    c.BurnState = 7;
    m_verifyFinished = false;
    show();
    setBusyPointer(true);
    setPanel(2, QStringLiteral("Checking Disk Information"));
    if (!yield())
        return;
    repaint();

    // 2.
    m_mcdb->LoadMedium();
    m_check[2]->setCheckState(Qt::Checked);
    ShowDiscInfo();

    // 3.
    if (m_mcdb->Writable() != 1) {
        testBurnOver();
        const QString status = QStringLiteral("Disk not writable, (") + m_mcdb->ErrorString() + QStringLiteral(")");
        setPanel(2, status);
        m_text4->setText(status);
        setBanner(QStringLiteral("Image5"));
        c.BurnState = 0;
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
    const QString cls = L(16)->text();
    double speed = 0;
    if (cls == QLatin1String("DVD Detected")) {
        m_mcdb->SetDeviceSpeed(speedOf(4), speedOf(4));
        speed = m_mcdb->WriteSpeed();
    } else if (cls == QLatin1String("DVD DL Detected")) {
        m_mcdb->SetDeviceSpeed(speedOf(2), speedOf(2));
        speed = m_mcdb->WriteSpeed();
    } else if (c.WriteSpeedFactor != 0) {
        const int r = speedOf(c.WriteSpeedFactor);
        m_mcdb->SetDeviceSpeed(r, r);
        speed = c.WriteSpeedFactor * kSpeedStep;
    } else {
        const int r = speedOf(factorOf(m_mcdb->MaxWriteSpeed()));
        m_mcdb->SetDeviceSpeed(r, r);
        speed = m_mcdb->WriteSpeed();
    }

    // 6.
    L(42)->setText(speedLabel(speed));
    L(44)->setText(speedLabel(speed));

    // 7.
    c.WriteSpeedFactor = static_cast<qint16>(factorOf(m_mcdb->WriteSpeed()));
    if (!yield())
        return;
    m_mcdb->ClearAll();

    // 8. The file of the test.
    const QString pdf = platform::findNoCase(platform::programBin(), QStringLiteral("help.pdf"));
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
        if (m_mcdb->TestUnitReady() != 1) {
            c.BurnState = 0;
            failureDisplay(QStringLiteral("Device Error not ready ") + m_mcdb->ErrorString());
        } else if (m_mcdb->Writable() != 1) {
            failureDisplay(QStringLiteral("Disk not writable ") + m_mcdb->ErrorString());
            c.BurnState = 0;
        } else {
            c.BurnState = 1;
            setPanel(2, QStringLiteral("Writing Data ..."));
            if (m_mcdb->Burn() != 0) {
                m_check[4]->setCheckState(Qt::Checked);
                return;
            }
            failureDisplay(QStringLiteral("Burn Disk Failed ") + m_mcdb->ErrorString());
            c.BurnState = 0;
        }
        return;
    }

    // 13. No room.
    c.BurnState = 0;
    const bool erasable = m_mcdb->Erasable() == 1;
    if (image < m_mcdb->TotalBlocksOnDisc() && erasable && c.EraseTried != 1) {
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
    if (m_timer1Interval == 0 || m_inPoll || m_unloaded || !m_mcdb)
        return;
    QPointer<CONFIG> self(this);
    m_inPoll = true;
    if (yield()) {
        const int state = static_cast<qint16>(m_mcdb->State());
        ShowBurnProgress(state);
        if (self)
            yield();
    }
    if (self)
        m_inPoll = false;
}

void CONFIG::writingRefresh()
{
    L(51)->setText(QStringLiteral("Writing Disk ..."));
    const qint64 written = m_mcdb->BlocksWritten();
    L(14)->setText(QString::number(written));
    m_pbarDisc->setMaxF(static_cast<double>(m_mcdb->ImageSize()));
    m_pbarDisc->setValueF(static_cast<double>(written));
    L(9)->setText(amountText(m_pbarDisc->valueF()));
    L(29)->setText(QString::number(m_mcdb->DeviceOperationSpeed()) + QStringLiteral(" KB/s"));
    writer::showBuffers(*m_mcdb, m_pBarBuffHW, m_pBarBufferSW, m_labels);
}

void CONFIG::verifyRefresh()
{
    m_pbarDisc->setMaxF(static_cast<double>(m_mcdb->VerifyDataSize()));
    m_pb1->setMaxF(m_pbarDisc->maxF());
    m_pb1->setValueF(static_cast<double>(m_mcdb->VerifyProgress()));
    L(37)->setText(amountText(m_pb1->valueF()));
    L(39)->setText(amountText(m_pb1->maxF()));
    L(32)->setText(QString::number(m_mcdb->DeviceOperationSpeed()) + QStringLiteral(" KB/s"));
}

void CONFIG::ShowBurnProgress(int state)
{
    RunContext& c = ctx();
    if (!yield())
        return;
    switch (state) {
    case MCDBControl::StateIdle:
        L(51)->setText(QStringLiteral("Idle"));
        if (c.BurnState == 0) {
            setBusyPointer(false);
            m_command1->setEnabled(true);
            m_command3->setEnabled(true);
        }
        if (c.BurnState == 3) {
            CheckWriteThenVerify();
            break;
        }
        // The verification is over only when its final event has come in;
        // an idle drive before that event judges nothing.
        if (c.BurnState == 4 && m_verifyFinished)
            c.BurnState = 5;
        if (c.BurnState == 5 && m_verifyFinished)
            ReportVerifyResult();
        break;
    case MCDBControl::StateClosingSession:
        if (c.BurnState == 2) {
            L(51)->setText(QStringLiteral("Finalising Session ..."));
            c.BurnState = 3;
            ShowWriteProgress();
            setPanel(2, QStringLiteral("Finalising Session"));
        }
        // Then as for a write in progress.
        [[fallthrough]];
    case MCDBControl::StateWriting:
        if (c.BurnState == 1) {
            L(51)->setText(QStringLiteral("Writing Disk ..."));
            L(3)->setText(amountText(m_pbarDisc->maxF()));
            L(11)->setText(QString::number(m_mcdb->ImageSize()));
            c.BurnState = 2;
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
        c.BurnState = 0;
        break;
    case MCDBControl::StateBurnError:
        L(51)->setText(QStringLiteral("Aborting ..."));
        c.BurnState = 0;
        setBanner(QStringLiteral("Image5"));
        setPanel(2, QStringLiteral("Burn Error, Aborting ") + m_mcdb->ErrorString());
        break;
    case MCDBControl::StateVerifying:
        verifyRefresh();
        setPanel(2, QStringLiteral("Verifying Data ..."));
        if (c.BurnState == 4)
            c.BurnState = 5;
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
    const qint64 image = m_mcdb->ImageSize();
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
    RunContext& c = ctx();
    if (m_unloaded)
        return;
    ShowWriteProgress();
    if (!failed) {
        setPanel(2, QStringLiteral("Data Write Success"));
        m_check[5]->setCheckState(Qt::Checked);
        c.BurnState = 3;
        return;
    }
    c.BurnState = 0;
    m_frame2->hide();
    showFrame(m_frame1);
    ShowDiscInfo();
    failureDisplay(QStringLiteral("Write Failed ") + m_mcdb->ErrorString(), true, false);
}

void CONFIG::CheckWriteThenVerify()
{
    RunContext& c = ctx();
    const QString es = m_mcdb->ErrorString();
    QString failure;
    if (amountText(m_pbarDisc->valueF()) != amountText(m_pbarDisc->maxF()))
        failure = QStringLiteral("Write Failed ");
    else if (m_mcdb->BlocksWritten() != m_mcdb->ImageSize())
        failure = QStringLiteral("Write Failed ");
    else if (m_mcdb->DeviceBufferPosition() != 0)
        failure = QStringLiteral("Write Failed ");
    else if (m_pBarBufferSW->valueF() != 0)
        failure = QStringLiteral("Write Failed, ");
    if (!failure.isEmpty()) {
        failureDisplay(failure + es, true, false);
        c.BurnState = 0;
        return;
    }

    L(35)->setText(QStringLiteral("Verifying ..."));
    c.BurnState = 4;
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
    setTimer1(10);
    m_verifyFinished = false;
    m_mcdb->VerifyDisc(false, true);
}

// ---------------------------------------------------------------- verification and the verdict

void CONFIG::mcdb_OnVerifyDone(int, int fileId, bool failed)
{
    RunContext& c = ctx();
    if (m_unloaded)
        return;
    if (fileId == -1) {
        if (failed) {
            m_lbDebug->addItem(kVerifyBad);
            L(41)->setText(kVerifyBad);
        } else {
            L(41)->setText(kVerifyGood);
        }
        m_verifyFinished = true;
        setTimer1(1000);
        c.BurnState = 5;
        return;
    }
    const QString line = m_mcdb->FileName(fileId) + QStringLiteral(" - ") + QString::number(fileId);
    if (failed)
        m_lbDebug->addItem(QStringLiteral("Verify Failed, at file ") + line);
    else
        L(41)->setText(line);
}

void CONFIG::ReportVerifyResult()
{
    RunContext& c = ctx();
    // 1.
    verifyRefresh();
    L(35)->setText(QStringLiteral("Verifying Complete ..."));
    m_check[7]->setCheckState(Qt::Checked);
    if (!yieldAndPause(2000))
        return;
    c.BurnState = 0;

    // 2.
    if (L(41)->text() == kVerifyGood) {
        setPanel(2, QStringLiteral("Verifying Data Completed ..."));
        L(35)->setText(QStringLiteral("Verifying Complete ..."));
        // The Success window logs the success once it has stored the writer.
        testBurnOver();
        if (!yield())
            return;
        hide();
        setTimer1(0);
        // The Success window stores the device under test as the writer.
        m_standIn = false;
        forms::load(QStringLiteral("Success"));
        return;
    }

    // 3.
    failureDisplay(QStringLiteral("Verify Failed ") + m_mcdb->ErrorString(), true, false);
    c.BurnState = 0;
    c.LastMessage = QStringLiteral("Write Device Configured, verify data Failed");
    ACCDATA::WriteLogEvent();
}
