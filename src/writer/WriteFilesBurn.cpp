// The burn job of the writer window: the checks of the inserted disc, the
// write speed, the state row, the names of the disc, DISK.NFO, the image
// options, the composition of the image, and the space check with at most
// one quick erase per attempt before the burn starts.
#include "writer/WriteFiles.h"

#include "burner/MCDBControl.h"
#include "base/ListFile.h"
#include "platform/Clock.h"
#include "platform/Drives.h"
#include "platform/Paths.h"
#include "shell/ACCDATA.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"
#include "engine/BackupSet.h"
#include "engine/DiscComposer.h"
#include "engine/KeptCount.h"
#include "engine/NewSetLists.h"
#include "writer/WriterFormat.h"

#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

void WriteFiles::Command1_Click()
{
    const bool continuing = m_eraseContinuation;
    m_eraseContinuation = false;
    runBurnJob(!continuing);
}

void WriteFiles::setImageOptions()
{
    m_mcdb->EnableSorting(1);
    m_mcdb->JolietFS = true;
    m_mcdb->PerformOPC = true;
    m_mcdb->BurnProof = true;
    m_mcdb->TestWrite = false;
    m_mcdb->FinalizeDisc = false; // every burn adds a session; the disc stays open
    // The composition puts nothing where something already is (it asks the
    // map of the disc's places first): a name met twice all the same is
    // refused by the control, never replaced.
    m_mcdb->ReplaceFile = false;
    m_mcdb->SkipLongFilename = true;
    m_mcdb->UDFBridge = true;
}

void WriteFiles::failureReport(const QString& panel, const QString& event, bool setIdle)
{
    RunContext& c = ctx();
    unsetCursor();
    setPanel(2, panel);
    m_text4->setText(panelText(2));
    RESETFRAME();
    m_frame6->show();
    if (setIdle && m_session)
        m_session->end();
    logEvent(event);
    FAULTRECORDED();
    if (c.UnattendedRun == 1) {
        m_command8->setEnabled(false);
        m_command6->setEnabled(false);
        armFinish(5000);
    }
}

void WriteFiles::refuseBusyDrive()
{
    // The failure frame says why; nothing of the set is touched (no fault
    // is recorded, no list removed) and the disc is not looked at. Retry
    // tries again; an unattended run ends as any failed one.
    RunContext& c = ctx();
    const QString text = busymarker::refusalText();
    m_frame5->show();
    setPanel(2, text);
    m_text4->setText(text);
    RESETFRAME();
    m_frame6->show();
    show();
    unsetCursor();
    m_session->end();
    logEvent(text);
    if (c.UnattendedRun == 1) {
        m_command8->setEnabled(false);
        m_command6->setEnabled(false);
        armFinish(5000);
    }
}

void WriteFiles::runBurnJob(bool newAttempt)
{
    RunContext& c = ctx();
    if (!m_mcdb)
        return;
    // This burn has no log until its write is done: no row of it names the
    // log of a burn before.
    c.BurnLogName.clear();
    // 0. The drive is the run's (taken at the window's load, or now); while
    // another Corvane run has it, no burn begins.
    if (!busymarker::hold(busymarker::Use::Run)) {
        refuseBusyDrive();
        return;
    }

    // 1. Reset of the display.
    ResetProgressDisplay();
    m_command1->setEnabled(false);
    m_command3->setEnabled(false);
    if (newAttempt)
        c.EraseTried = 0;
    m_frame1->hide();
    m_frame2->hide();
    m_frame4->hide();
    m_frame6->hide();
    m_frame5->show();
    m_frame1->show();
    m_session->prepare();
    setPanel(2, QStringLiteral("Checking Disk Information"));
    yield();
    m_frame1->show();
    yield();
    forms::unload(QStringLiteral("CreatingList"));
    show();
    setCursor(Qt::WaitCursor);
    repaint();
    m_check[2]->setCheckState(Qt::Checked);
    ShowDiscInfo();
    yieldAndPause(1000);
    if (m_unloaded)
        return;

    // 2. The disc must be writable.
    if (m_mcdb->Writable() != 1) {
        const QString es = m_mcdb->ErrorString();
        setPanel(2, QStringLiteral("Disk not writable, (") + es + QStringLiteral(")"));
        m_text4->setText(panelText(2));
        m_session->end();
        m_check[3]->setCheckState(Qt::PartiallyChecked);
        yieldAndPause(1000);
        RESETFRAME();
        m_frame6->show();
        unsetCursor();
        logEvent(QStringLiteral("Error 122 Burn Failed, Media not Writeable - ") + es + QStringLiteral(" - ")
                 + QString::number(m_mcdb->ErrorNumber()));
        FAULTRECORDED();
        if (c.UnattendedRun == 1) {
            m_command8->setEnabled(false);
            m_command6->setEnabled(false);
            armFinish(5000);
        }
        return;
    }
    m_check[3]->setCheckState(Qt::Checked);
    yieldAndPause(2000);
    m_mcdb->ClearAll();
    m_frame1->hide();
    m_frame2->show();
    yield();
    repaint();
    yield();
    m_mcdb->ClearAll();

    // 3. Write speed by the class of the disc.
    setPanel(2, QStringLiteral("Checking Disk Write Speed"));
    {
        engine::ControlSpeeds drive(*m_mcdb);
        const engine::WriteSpeedChoice speed =
            engine::chooseWriteSpeed(m_disc.mediaClass, engine::SpeedRule::DriveMaximum, c.WriteSpeedFactor, drive);
        const QString text = writer::speedLabel(speed.shownKBs);
        L(42)->setText(text);
        L(44)->setText(text);
        c.WriteSpeedFactor = speed.factor;
        yield();
        m_mcdb->ClearAll();
    }

    // 4. The state row of the kind, with the count of a verified disc the
    // database refused before (it is that disc's set's, never burnt again).
    const engine::BackupSet set = engine::BackupSet::ofRun(c.BackupMode);
    const QString bin = c.DataFolder + QStringLiteral("/bin");
    // A new set's lists that could not all be put in place when it became
    // the set are put there before a disc is burnt from them.
    const engine::NewSetLists::Settled settled = engine::NewSetLists::settle(ACCDATA::setStore(), bin);
    if (!settled.ok) {
        c.DiscCount = 0;
        c.CurrentDisc = 0;
        logEvent(QStringLiteral("Error Burn Failed, the lists of the backup set could not be put in place - ")
                 + settled.error);
        FAULT();
        return;
    }
    const engine::keptcount::Applied kept = engine::keptcount::storeKept(ACCDATA::setStore(), bin);
    if (!kept.stored) {
        c.DiscCount = 0;
        c.CurrentDisc = 0;
        logEvent(QStringLiteral("Error Burn Failed, the count of a verified disc is kept and could not be stored - ")
                 + kept.error);
        FAULT();
        return;
    }
    const engine::BackupSet::BurnStart start = set.startBurn(ACCDATA::setStore());
    switch (start.outcome) {
    case engine::BackupSet::BurnStart::Outcome::Unreadable:
        c.DiscCount = 0;
        c.CurrentDisc = 0;
        logEvent(QStringLiteral("Error Burn Failed, the backup state ") + set.stateTable()
                 + QStringLiteral(" could not be read - ") + start.error);
        FAULT();
        return;
    case engine::BackupSet::BurnStart::Outcome::NotStored:
        c.DiscCount = 0;
        c.CurrentDisc = 0;
        logEvent(QStringLiteral("Error Burn Failed, the backup state could not be saved - ") + start.error);
        FAULT();
        return;
    case engine::BackupSet::BurnStart::Outcome::Burn:
    case engine::BackupSet::BurnStart::Outcome::Complete:
        break;
    }
    c.DiscCount = start.row.discs;
    c.CurrentDisc = start.row.current;
    m_setMoment = engine::SetMoment::of(start.row);
    if (set.hasKind())
        c.ListDate = start.row.date;
    if (start.outcome == engine::BackupSet::BurnStart::Outcome::Complete) {
        hide();
        logEvent(writer::completeSetRefusal(c.BackupMode));
        armFinish(5000);
        return;
    }
    // What the count-down of this disc will store is kept before it is
    // burnt: a verified disc is counted even when the database refuses then.
    QString notKept;
    if (!engine::keptcount::keepBeforeBurn(set, bin, start.row, &notKept)) {
        logEvent(QStringLiteral("Error Burn Failed, the count of this disc could not be kept - ") + notKept);
        FAULT();
        return;
    }

    // 5. The names of the disc.
    m_mcdb->VolumeId = QStringLiteral("%1/%2 %3").arg(c.CurrentDisc).arg(c.DiscCount).arg(c.ListDate);
    setWindowTitle(QStringLiteral("  Backup Disk %1 of %2 - Dated %3").arg(c.CurrentDisc).arg(c.DiscCount).arg(c.ListDate));

    // A disc carries the program that restores it, with the program's
    // runtime folder, or it is not written: without them nobody could read
    // it back without Corvane.
    const QStringList missingTools = compose::missingDiscTools(c.BackupMode, platform::programBin());
    if (!missingTools.isEmpty()) {
        logEvent(QStringLiteral("Error Burn Failed, the disc's restore tools are missing - ")
                 + missingTools.join(QStringLiteral(", ")));
        FAULT();
        return;
    }
    // And the key file its tool asks the password against, the private
    // key's own: a disc without it, or with another key's, opens nowhere.
    // The set stays where it was, to go on once the key file is back.
    if (const kinds::FamilySpec* spec = kinds::familySpecOf(c.BackupMode)) {
        if (const QString why = compose::discKeyProblem(*spec, bin, c.PrivateKey); !why.isEmpty()) {
            logEvent(QStringLiteral("Error Burn Failed, ") + why);
            FAULT();
            return;
        }
    }

    // 6. The disc information file.
    {
        const QString nfoPath = bin + QStringLiteral("/DISK.NFO");
        const QString existing = platform::findNoCase(bin, QStringLiteral("DISK.NFO"));
        if (existing != nfoPath)
            QFile::remove(existing); // the file keeps its own spelling on the disc
        listfile::Writer nfo(nfoPath);
        nfo.write({listfile::text(c.BackupKindText)});
        nfo.write({listfile::text(QStringLiteral("%1 of %2").arg(c.CurrentDisc).arg(c.DiscCount))});
        nfo.write({listfile::text(QStringLiteral("Dated ") + c.ListDate)});
        if (!nfo.commit()) {
            // A disc without its information file cannot be read back by the
            // disc tools: nothing is burnt.
            logEvent(QStringLiteral("Error Burn Failed, could not write DISK.NFO - ") + nfo.errorString());
            FAULT();
            return;
        }
    }

    // 7. The per-disc lists of the previous burn.
    compose::removePerDiscLists(c.DataFolder, c.CurrentDisc);

    // 8. The window hides while the list is loaded.
    setCursor(Qt::WaitCursor);
    hide();

    // 9. Image options.
    setImageOptions();

    // 10. The image.
    if (!composeImage())
        return;

    // 11. Prepare, check the space and burn.
    spaceCheckAndBurn();
}

bool WriteFiles::composeImage()
{
    RunContext& c = ctx();
    compose::DiscComposer composer(*m_mcdb, c.BackupMode, c.CurrentDisc, c.DataFolder, platform::programBin(),
                                  platform::DriveMap::current());
    composer.setSetMoment(m_setMoment);
    compose::ComposeHooks hooks;
    hooks.yield = [this] { yield(); };
    hooks.loadListWindow = [] { forms::load(QStringLiteral("LoadBackupList")); };
    hooks.unloadListWindow = [] { forms::unload(QStringLiteral("LoadBackupList")); };
    hooks.setProgressMax = [this](double m) { setListWindowBar(m, 0, true, false); };
    hooks.setProgressValue = [this](double v) { setListWindowBar(0, v, false, true); };
    m_listBar.clear();
    hooks.setStatus = [this](const QString& t) { setPanel(2, t); };
    hooks.abandoned = [this] { return m_unloaded; };

    const compose::ComposeResult r = composer.run(hooks);
    // Said once, when the work tree of an older version is brought to this
    // version's layout, whatever becomes of this disc: these files are on
    // none of the discs to come (each disc's error list names them).
    for (const QString& f : r.sharedOlderCopies)
        logEvent(QStringLiteral("Enciphered copy of an older version shared by two drives' files, not copied - ") + f);
    // A times file that could not tell when the listed files were last
    // written: they are judged by their listed days, where they were listed.
    // The row names the disc being written (its count is not yet down).
    if (!r.listedTimesProblem.isEmpty()) {
        c.LastMessage = r.listedTimesProblem;
        ACCDATA::WriteLogEventOfDisc(c.CurrentDisc);
    }
    m_changedFiles = r.changedFiles;
    m_leftOutUnnamed = r.leftOutUnnamed;
    m_crowdedFolders = r.crowdedFolders;
    m_noFreePlace = r.noFreePlace;
    switch (r.outcome) {
    case compose::ComposeResult::Composed:
        return true;
    case compose::ComposeResult::ListFailure:
        forms::unload(QStringLiteral("LoadBackupList"));
        logEvent(r.eventText);
        armFinish(1000);
        return false;
    case compose::ComposeResult::PieceFailure:
        logEvent(r.eventText);
        FAULT();
        return false;
    case compose::ComposeResult::WriteFailure:
        forms::unload(QStringLiteral("LoadBackupList"));
        logEvent(r.eventText);
        FAULT();
        return false;
    case compose::ComposeResult::Abandoned:
        return false;
    }
    return false;
}

void WriteFiles::spaceCheckAndBurn()
{
    RunContext& c = ctx();

    // 1. Preparation.
    show();
    setCursor(Qt::WaitCursor);
    setPanel(2, QStringLiteral("Preparing to Write Data"));
    yield();
    repaint();
    yield();
    m_mcdb->Prepare();
    m_check[1]->setCheckState(Qt::Checked);
    const qint64 image = m_mcdb->ImageSize();
    m_pbarDisc->setMaxF(static_cast<double>(image));
    setImageOptions();

    const QString es = m_mcdb->ErrorString();
    auto en = [this] { return QString::number(m_mcdb->ErrorNumber()); };

    // 2. An image without files.
    if (image == MCDBControl::kEmptySessionBlocks) {
        unsetCursor();
        setPanel(2, QStringLiteral("No Data Present"));
        ResetProgressDisplay();
        m_command1->setEnabled(true);
        m_command3->setEnabled(true);
        failureReport(QStringLiteral("No Data Present"),
                      QStringLiteral("Error 108 Burn Failed No Files to Backup - ") + es + QStringLiteral(" - ") + en(),
                      false);
        return;
    }

    const qint64 freeBlocks = m_mcdb->FreeBlocksOnDisc();
    const qint64 totalBlocks = m_mcdb->TotalBlocksOnDisc();

    // 3. The image fits the free space.
    if (image < freeBlocks) {
        if (m_mcdb->TestUnitReady() != 1) {
            m_session->end();
            const QString e = m_mcdb->ErrorString();
            failureReport(QStringLiteral("Device Error not ready ") + e,
                          QStringLiteral("Error 111 Burn Failed, Device not ready - ") + e + QStringLiteral(" - ") + en());
            return;
        }
        if (m_mcdb->Writable() != 1) {
            const QString e = m_mcdb->ErrorString();
            failureReport(QStringLiteral("Disk not writable ") + e,
                          QStringLiteral("Error 110 Burn Failed, Disk not writeable - ") + e + QStringLiteral(" - ") + en());
            return;
        }
        setPanel(2, QStringLiteral("Writing Data ..."));
        if (m_session->write(image)) {
            setCursor(Qt::WaitCursor);
            m_timer1->setEnabled(true);
            m_timer1->setInterval(1000);
            m_check[4]->setCheckState(Qt::Checked);
            return;
        }
        const QString e = m_mcdb->ErrorString();
        failureReport(QStringLiteral("Burn Disk Failed ") + e,
                      QStringLiteral("Error 109 Burn Failed - ") + e + QStringLiteral(" - ") + en());
        return;
    }

    // 4. The image does not fit the free space.
    m_session->end();
    const bool fitsErased = image < totalBlocks;
    const bool erasable = m_mcdb->Erasable() == 1;
    const QString req = writer::formatWholeMB(image);
    if (fitsErased && erasable && c.EraseTried != 1) {
        c.EraseTried = 1;
        m_mcdb->EraseDisc(true);
        setPanel(2, QStringLiteral("Erasing Disk"));
        m_text4->setText(panelText(2));
        setCursor(Qt::WaitCursor);
        return;
    }
    if (fitsErased && erasable) {
        c.EraseTried = 0;
        failureReport(QStringLiteral("Erased Disk, not enough space on disk"),
                      QStringLiteral("Error 112, Insufficient free space (required/available) = ") + req
                          + QStringLiteral(" MB/") + writer::formatWholeMB(freeBlocks) + QStringLiteral(" MB"));
        return;
    }
    c.EraseTried = 0;
    if (image > totalBlocks)
        failureReport(QStringLiteral("Not Enough Space on Disk "),
                      QStringLiteral("Error 112, Insufficient media size (required/available) = ") + req
                          + QStringLiteral(" MB/") + writer::formatWholeMB(totalBlocks) + QStringLiteral(" MB"));
    else
        failureReport(QStringLiteral("Not Enough Space on Disk "),
                      QStringLiteral("Error 112, Insufficient free space (required/available) = ") + req
                          + QStringLiteral(" MB/") + writer::formatWholeMB(freeBlocks) + QStringLiteral(" MB"));
}
