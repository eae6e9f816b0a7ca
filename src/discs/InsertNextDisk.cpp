#include "discs/InsertNextDisk.h"

#include "burner/MCDBControl.h"
#include "base/ListFile.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/PlainFile.h"
#include "base/BackupKind.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>

InsertNextDisk::InsertNextDisk()
    : DiscDialog(QStringLiteral("InsertNextDisk"))
{
    // The detecting animation runs on Timer7 here; Timer6 carries the
    // writer window's Retry.
    makeTimer(7, [this] { Timer7_Timer(); });
    m_requestTimers[3] = addRequest(QStringLiteral("CloseModeChooser"), [this] {
        if (!yieldEvents())
            return;
        if (!yieldEvents())
            return;
        forms::unload(QStringLiteral("Tbackup"));
    });
    m_requestTimers[6] = addRequest(QStringLiteral("CloseWriterForRetry"), [] { forms::unload(QStringLiteral("WriteFiles")); });
    m_use = engine::DiscUse::NextDisc;
    m_verdicts.reErase = QStringLiteral("Quick Re-Erase Disk");
    m_verdicts.unavailable = QStringLiteral("Disk information not available, try another disk");
    m_verdicts.yieldBeforeUnavailable = false;

    // The disc x / y over the picture, and the room the disc needs.
    QFont big(QStringLiteral("Tahoma"));
    big.setPixelSize(30);
    big.setBold(true);
    auto overlay = [this](const char* name, const QFont& font, const QColor& colour) {
        auto* l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        l->setFont(font);
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, colour);
        l->setPalette(p);
        l->setAttribute(Qt::WA_TranslucentBackground);
        l->raise();
        return l;
    };
    const QColor gold(255, 210, 60);
    Label2 = overlay("Label2", big, gold);
    Label1 = overlay("Label1", big, gold);
    Label3 = overlay("Label3", big, gold);
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label2->setGeometry(196, 40, 50, 40);
    Label1->setText(QStringLiteral("/"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setGeometry(246, 40, 20, 40);
    Label3->setGeometry(266, 40, 56, 40);
    QFont small(QStringLiteral("Tahoma"));
    small.setPixelSize(13);
    small.setBold(true);
    Label15 = overlay("Label15", small, Qt::white);
    Label15->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label15->setGeometry(176, 84, 140, 20);
}

void InsertNextDisk::setDiscLabelsVisible(bool on)
{
    Label1->setVisible(on);
    Label2->setVisible(on);
    Label3->setVisible(on);
}

qint64 InsertNextDisk::bytesToMilliMB(qint64 bytes)
{
    if (bytes <= 0)
        return 0;
    qint64 q = bytes / 1000;
    const qint64 r = bytes % 1000;
    if (r > 500 || (r == 500 && (q % 2) != 0))
        ++q;
    return q;
}

namespace {

// The decimals of thousandths without trailing zeros ("" for none).
QString milliDecimals(qint64 frac)
{
    QString f = frac == 0 ? QString() : QStringLiteral("%1").arg(frac, 3, 10, QLatin1Char('0'));
    while (f.endsWith(QLatin1Char('0')))
        f.chop(1);
    return f;
}

} // namespace

QString InsertNextDisk::plainMilli(qint64 milli)
{
    const bool negative = milli < 0;
    const qint64 m = negative ? -milli : milli;
    QString s = QString::number(m / 1000);
    if (m % 1000 != 0)
        s += QLatin1Char('.') + milliDecimals(m % 1000);
    return negative ? QLatin1Char('-') + s : s;
}

QString InsertNextDisk::hashPattern(qint64 milli)
{
    const qint64 m = milli < 0 ? -milli : milli;
    QString s = m / 1000 == 0 ? QString() : QString::number(m / 1000);
    s += QLatin1Char('.') + milliDecimals(m % 1000);
    return milli < 0 ? QLatin1Char('-') + s : s;
}

QString InsertNextDisk::requiredMBText() const
{
    return plainMilli(m_requiredMilli);
}

namespace {

// A size field: a plain decimal text of bytes.
qint64 sizeField(const QString& text)
{
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    if (ok)
        return n;
    const double d = text.trimmed().toDouble(&ok);
    return ok ? qint64(d) : 0;
}

} // namespace

qint64 InsertNextDisk::listBytes(int backupMode, int disc, const QString& dataFolder)
{
    const QString bin = dataFolder + QStringLiteral("/bin");
    const kinds::FamilySpec* spec = kinds::familySpecOf(backupMode);
    if (!spec)
        return 0;
    const QString listName = kinds::perDiscListName(spec->family, disc);

    qint64 total = 0;
    QStringList rec;
    if (!listName.isEmpty()) {
        listfile::Reader reader(platform::findNoCase(bin, listName));
        if (!reader.isOpen())
            return 0;
        for (;;) {
            QCoreApplication::processEvents();
            if (!reader.readRecord(5, rec))
                break;
            if (!reader.damage().isEmpty())
                continue; // the writer names it and burns nothing of it
            if (rec.value(0).isEmpty())
                break;
            total += sizeField(rec.value(1));
        }
        return total;
    }

    // The large-file codes: the real sizes of this disc's pieces.
    listfile::Reader reader(platform::findNoCase(bin, spec->pieceCatalogue));
    if (!reader.isOpen())
        return 0;
    const QString pieces = bin + QLatin1Char('/') + spec->workFolder;
    const QString discText = QString::number(disc);
    for (;;) {
        QCoreApplication::processEvents();
        if (!reader.readRecord(5, rec) || !reader.damage().isEmpty() || rec.value(1).isEmpty())
            break; // a damaged catalogue ends the burn as the writer reads it
        if (rec.value(4).trimmed() != discText)
            continue;
        const platform::PlainFile piece =
            platform::PlainFile::open(platform::findNoCase(pieces, rec.value(1) + QLatin1Char('.') + rec.value(3).trimmed()));
        if (!piece.isOpen())
            continue;
        total += piece.size();
    }
    return total;
}

void InsertNextDisk::onLoad()
{
    RunContext& c = ctx();
    // A continued set starts its run here; between the discs of a set the
    // run holds the drive already. While another Corvane run has it, this
    // run does not go on: the box says so and the program is idle again, as
    // after Cancel (the set stays in continue mode), with the other run's
    // marker left alone.
    if (!busymarker::holdOrRefuse(busymarker::Use::Run)) {
        c.BusyFlag = 0;
        forms::unload(QStringLiteral("WriteFiles"));
        forms::unload(QStringLiteral("Tbackup"));
        shellmenu::refresh();
        forms::unload(formName());
        return;
    }
    // The insert animation runs from the window's design.
    armTimer(4, 100);
    m_eraseStep = 0;
    Label2->setText(QString::number(c.CurrentDisc));
    Label3->setText(QString::number(c.DiscCount));
    showPicture(QStringLiteral("Insert 1"));
    setWidthTwips(5160);
    setHeightTwips(3915);
    m_pictureStep = 1;
    setBusyPointer(false);
    m_requiredMilli = 0;
    m_requiredMilli = bytesToMilliMB(listBytes(c.BackupMode, c.CurrentDisc, c.DataFolder));
    if (unloaded())
        return;
    showRequiredRoom();
    centerOnScreen();
    show();
    repaintNow();
    ONTOP::SetTopMost(this, true);
    ONTOP::SetTopMost(this, false);
}

void InsertNextDisk::showRequiredRoom()
{
    Label15->setText(requiredMBText() + QStringLiteral(" MB"));
}

void InsertNextDisk::Command1_Click()
{
    Label15->clear();
    setDiscLabelsVisible(false);
    stopTimer(4);
    m_pictureStep = 1;
    m_tickStep = 1;
    setButtonsEnabled(false);
    setWindowTitle(QStringLiteral("Detecting Disk"));
    setBusyPointer(false);
    if (!yieldEvents())
        return;
    setHeightTwips(3270);
    selectWriter();
    putBlankIntoEmptyVirtualTray();
    armTimer(7, 100);
}

void InsertNextDisk::Timer7_Timer()
{
    if (!isArmed(7))
        return;
    setBusyPointer(true);
    if (!yieldEvents())
        return;
    nextDetectingFrame();
    if (!yieldEvents())
        return;
    ++m_pictureStep;
    ++m_tickStep;
    if (m_tickStep < 5 || !isArmed(7))
        return;
    // Asked up to twice, the detection the later the second time; a
    // question that fails counts as not ready.
    for (const int detectionDelayMs : {500, 2000}) {
        if (m_mcdb && m_mcdb->TestUnitReady() == 1) {
            stopTimer(7);
            armTimer(1, detectionDelayMs);
            setBusyPointer(true);
            m_tickStep = 0;
            return;
        }
    }
    // Not ready at all: back to waiting, without a word.
    stopTimers({5, 7, 1});
    armTimer(4, 100);
    setButtonsEnabled(true);
    showRequiredRoom();
    setHeightTwips(3915);
    setBusyPointer(false);
    m_tickStep = 0;
}

void InsertNextDisk::StartDetection()
{
    // The detection stops Timer1 itself.
    if (!isArmed(1))
        return;
    setBusyPointer(true);
    if (!yieldEvents())
        return;
    ClearMediaInfo();
    if (!yieldEvents())
        return;
    DetectDisc();
    if (!yieldEvents())
        return;
    setBusyPointer(false);
}

void InsertNextDisk::DetectDisc()
{
    stopTimer(1);
    showPicture(QStringLiteral("DETECTING 1"));
    readDisc();
    if (unloaded())
        return;
    decide();
}

void InsertNextDisk::acceptDisc()
{
    // Free-space check: the free blocks asked again, 0.002 MB each.
    const qint64 freeBlocks = m_mcdb ? m_mcdb->FreeBlocksOnDisc() : 0;
    const qint64 freeMilli = freeBlocks * 2;
    if (m_requiredMilli > freeMilli) {
        ReturnToInsertState(QStringLiteral("Disk has insufficient free space [required/available] = ")
                            + requiredMBText() + QLatin1Char('/') + hashPattern(freeMilli)
                            + QStringLiteral(", Insert media with required space available"));
        return;
    }
    handOn();
}

void InsertNextDisk::handOn()
{
    stopTimers({1, 5});
    if (!yieldEvents())
        return;
    const int code = ctx().BackupMode;
    if (code == 4 || code == 6 || code == 11 || code == 22 || code == 24)
        discs::lockWorkstation();
    // Loads the writer window first when it is not loaded (after Retry or
    // for a continued set); the dialog stays as it is until that request
    // unloads it.
    requests::arm(QStringLiteral("WriteFiles.StartBurnNextDisc"), 1000);
}

void InsertNextDisk::ReturnToInsertState(const QString& message)
{
    stopTimers({5, 1});
    hide();
    setBusyPointer(false);
    criticalBox(message);
    if (unloaded())
        return;
    showRequiredRoom();
    setWindowTitle(QStringLiteral("Insert Disk"));
    setHeightTwips(3915);
    setDiscLabelsVisible(true);
    showPicture(QStringLiteral("Insert 4"));
    armTimer(4, 100);
    setButtonsEnabled(true);
    show();
    repaintNow();
    if (m_mcdb)
        m_mcdb->EjectMedium();
}

void InsertNextDisk::mcdb_OnEraseDone(int deviceId, bool failed)
{
    if (!yieldEvents() || !yieldEvents())
        return;
    if (failed) {
        // The step of the failed erase, the frame, the caption and the
        // pointer all stay.
        stopTimers({1, 2, 5});
        if (!eraseFailedBox(QStringLiteral("Erase Failed")))
            return;
        setHeightTwips(3915);
        show();
    } else {
        DiscDialog::mcdb_OnEraseDone(deviceId, failed);
    }
    if (yieldEvents())
        yieldEvents();
}

void InsertNextDisk::Command2_Click()
{
    // The state row stays as it is: the set remains in continue mode.
    ctx().BusyFlag = 0;
    busymarker::remove();
    forms::unload(QStringLiteral("WriteFiles"));
    shellmenu::refresh();
    if (!yieldEvents())
        return;
    forms::unload(formName());
}
