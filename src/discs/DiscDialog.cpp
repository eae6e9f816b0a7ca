/*
 * Asks for a disc, detects what is in the writer, and accepts, erases or refuses it. Continue
 * leads through the detecting animation of Timer 6 to Timer 1, whose StartDetection fills m_disc
 * and lets decide act on the engine's verdict. A successful erase arms Timer 1 again, so the disc
 * is judged anew with m_eraseStep telling what was tried. The animations share m_pictureStep and
 * m_tickStep, which detection sets back to 1. Most steps let events run, and a false yieldEvents
 * means the dialog is unloaded and the caller must return at once.
 */
#include "discs/DiscDialog.h"

#include "burner/MCDBControl.h"
#include "burner/VirtualDrives.h"
#include "engine/KeptCount.h"
#include "platform/Clock.h"
#include "guibase/MessageBox.h"
#include "guibase/Twips.h"
#include "platform/System.h"
#include "shell/ACCDATA.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"
#include "writer/WriterFormat.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace {

// The client area of an outer size of the design, in pixels. Cut to whole
// pixels, not rounded: the width after a failed erase (4930 twips, 322.7
// pixels of client area) has always been the 322 pixels of its picture.
QSize clientPixels(int widthTwips, int heightTwips)
{
    return QSize((widthTwips - kFrameWidthTwips) / kTwipsPerPixel, (heightTwips - kFrameHeightTwips) / kTwipsPerPixel);
}

// The picture store: control name and the name the dialogs use.
struct StoredPicture {
    const char* control;
    // Also the name storedPicture looks up below :/discs/, so it has to match the resource as well
    // as the calls to showPicture.
    const char* name;
};
constexpr StoredPicture kStore[] = {
    {"Image5", "Insert 1"},     {"Image15", "Insert 2"},    {"Image16", "Insert 3"},
    {"Image17", "Insert 4"},    {"Image3", "DETECTING 1"},  {"Image18", "DETECTING 2"},
    {"Image2", "ERASE 1"},      {"Image11", "ERASE 2"},     {"Image12", "ERASE 3"},
    {"Image13", "ERASE 4"},     {"Image14", "ERASE Success"},
};

// Holds both faces in one icon, so that enabling or disabling the button is enough to change its
// picture.
QIcon buttonFace(const QString& on, const QString& off)
{
    QIcon icon;
    icon.addPixmap(QPixmap(on), QIcon::Normal);
    icon.addPixmap(QPixmap(off), QIcon::Disabled);
    return icon;
}

} // namespace

// Stands outside the unnamed namespace because Q_INIT_RESOURCE cannot be used inside a namespace.
// The flag makes repeated calls harmless; storedPicture calls it too, as it may be used before a
// dialog exists.
static void initDiscResources()
{
    static bool done = false;
    if (!done) {
        Q_INIT_RESOURCE(discs);
        done = true;
    }
}

DiscDialog::DiscDialog(const QString& formName)
    : Form(formName)
{
    initDiscResources();
    setWindowTitle(QStringLiteral("   Corvane"));
    // CustomizeWindowHint drops the default title bar controls and only the title is asked for
    // again, so there is no close button and the user leaves through the two buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSizeF(8.25);
    setFont(f);

    // The one visible picture, 4830 x 2730 twips at the top, stretched.
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setScaledContents(true);
    Image1->setGeometry(0, 0, tw(4830), tw(2730));

    // The store the frames are copied from; never shown.
    for (const StoredPicture& s : kStore) {
        auto* store = new QLabel(this);
        store->setObjectName(QLatin1String(s.control));
        store->setAccessibleName(QLatin1String(s.name));
        store->setPixmap(storedPicture(QLatin1String(s.name)));
        store->hide();
    }

    // The two picture buttons along the bottom edge; Cancel is the default.
    Command1 = new QPushButton(this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setAccessibleName(QStringLiteral("Continue"));
    Command1->setIcon(buttonFace(QStringLiteral(":/discs/continue.png"), QStringLiteral(":/discs/continue_off.png")));
    Command2 = new QPushButton(this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setAccessibleName(QStringLiteral("Cancel"));
    Command2->setIcon(buttonFace(QStringLiteral(":/discs/cancel.png"), QStringLiteral(":/discs/cancel_off.png")));
    for (QPushButton* b : {Command1, Command2}) {
        b->setFlat(true);
        b->setFixedSize(154, 38);
        // The face as large as the button holds it with the margins the
        // style gives a button.
        b->setIconSize(QSize(150, 34));
        // How far the style's minimum size exceeds the fixed 154 x 38. A minimum of 160 x 40 gives
        // 6 x 2 and an icon of 144 x 32; a smaller minimum is raised to 0 x 0 and leaves the icon
        // at 150 x 34.
        const QSize over = (b->minimumSizeHint() - b->size()).expandedTo(QSize(0, 0));
        b->setIconSize(b->iconSize() - over);
        b->setFocusPolicy(Qt::StrongFocus);
    }
    Command2->setDefault(true);
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });

    // The hidden disc panel: the texts of the last detection.
    m_panel = new QFrame(this);
    m_panel->setObjectName(QStringLiteral("Frame1"));
    m_panel->setAccessibleName(QStringLiteral("Disk Information"));
    m_panel->hide();
    // The labels are made with their object names because panelText finds them by name.
    auto label = [this](const char* name) {
        auto* l = new QLabel(m_panel);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    Label16 = label("Label16");
    Label31 = label("Label31");
    Label18 = label("Label18");
    Label22 = label("Label22");
    Label20 = label("Label20");
    Label25 = label("Label25");
    Label27 = label("Label27");
    // "Media Selection", placed outside the window.
    m_mediaFrame = new QFrame(this);
    m_mediaFrame->setObjectName(QStringLiteral("Frame2"));
    m_mediaFrame->setAccessibleName(QStringLiteral("Media Selection"));
    m_mediaFrame->setGeometry(-2000, -2000, 200, 120);
    auto check = [this](const char* name, const char* text) {
        auto* c = new QCheckBox(QLatin1String(text), m_mediaFrame);
        c->setObjectName(QLatin1String(name));
        return c;
    };
    Check5 = check("Check5", "Blu Ray Media");
    Check6 = check("Check6", "DVD DL ");
    Check7 = check("Check7", "DVD ");
    Check8 = check("Check8", "CD");
    Check9 = check("Check9", "No Media Detected");

    // Timers every dialog has; the detecting animation's timer differs and
    // is made by each dialog.
    makeTimer(1, [this] { StartDetection(); });
    makeTimer(2, [this] { Timer2_Timer(); });
    makeTimer(4, [this] { Timer4_Timer(); });
    makeTimer(5, [this] { Timer5_Timer(); });

    // The control can be null, and the code below checks for that before it uses it. Without one
    // the dialog still opens, but a detection finds no disc.
    m_mcdb = MCDBControl::create(this);
    if (m_mcdb) {
        m_mcdb->setObjectName(QStringLiteral("mcdb"));
        connect(m_mcdb, &MCDBControl::OnEraseDone, this, &DiscDialog::eraseDoneSlot);
    }

    showPicture(QStringLiteral("Insert 4"));
    setWidthTwips(5160);
    setHeightTwips(3915);
}

DiscDialog::~DiscDialog() = default;

QPixmap DiscDialog::storedPicture(const QString& name)
{
    initDiscResources();
    return QPixmap(QStringLiteral(":/discs/") + name);
}

// From here on yieldEvents returns false, which ends the steps still on the stack. The pending
// flag is dropped so that a late erase event does nothing.
void DiscDialog::onUnload()
{
    m_unloaded = true;
    m_erasePending = false;
}

// Creates the timer stopped; armTimer starts it. It repeats until stopped, so a handler meant to
// run once has to stop its own timer, as StartDetection does. The number must be from 1 to 7, the
// range timer accepts.
void DiscDialog::makeTimer(int n, std::function<void()> handler)
{
    auto* t = new QTimer(this);
    t->setObjectName(QStringLiteral("Timer%1").arg(n));
    connect(t, &QTimer::timeout, this, std::move(handler));
    m_timers[n] = t;
}

// Return and Enter press the focused picture button, or Cancel when neither has the focus. If that
// button is disabled the key is swallowed, so it cannot reach the form during a detection.
void DiscDialog::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        QPushButton* target = focused && (focused == Command1 || focused == Command2) ? focused : Command2;
        if (target->isEnabled())
            target->click();
        return;
    }
    Form::keyPressEvent(e);
}

// Gives null for a number outside 1 to 7 and for a timer a dialog has not made; arming or stopping
// such a timer then does nothing to it.
QTimer* DiscDialog::timer(int n) const
{
    return n >= 1 && n <= 7 ? m_timers[n] : nullptr;
}

bool DiscDialog::timerArmed(int n) const
{
    QTimer* t = timer(n);
    return t && t->isActive();
}

QString DiscDialog::panelText(const QString& label) const
{
    auto* l = findChild<QLabel*>(label);
    return l ? l->text() : QString();
}

// ---- Small tools ----

void DiscDialog::showPicture(const QString& name)
{
    // The name is kept because AnimateErase chooses the next frame from the picture now shown.
    m_picture = name;
    Image1->setPixmap(storedPicture(name));
}

void DiscDialog::setBusyPointer(bool busy)
{
    m_busyPointer = busy;
    if (busy)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

// The width is an outer size, frame included. Both measures are remembered, since a change of one
// has to compute the fixed size from the two together, and the buttons are then centred anew.
void DiscDialog::setWidthTwips(int w)
{
    m_widthTwips = w;
    setFixedSize(clientPixels(m_widthTwips, m_heightTwips));
    placeButtons();
}

void DiscDialog::setHeightTwips(int h)
{
    m_heightTwips = h;
    setFixedSize(clientPixels(m_widthTwips, m_heightTwips));
    placeButtons();
}

// Takes the client size and adds the frame, which clientPixels takes off again, so that the stored
// values stay outer sizes like those of the other setters.
void DiscDialog::setClientTwips(int w, int h)
{
    m_widthTwips = w + kFrameWidthTwips;
    m_heightTwips = h + kFrameHeightTwips;
    setFixedSize(clientPixels(m_widthTwips, m_heightTwips));
    placeButtons();
}

void DiscDialog::setButtonTop(int top)
{
    m_buttonTop = top;
    placeButtons();
}

void DiscDialog::placeButtons()
{
    // Cancel and Continue side by side, centred in the width the dialog has
    // now (it is narrower after a failed erase).
    if (!Command1 || !Command2)
        return;
    constexpr int gap = 6;
    // In a dialog 322 pixels wide, 322 - 154 - 154 - 6 leaves 8, so Cancel starts at 4 and
    // Continue at 164. In one narrower than 314 the row starts at 0 instead of off the left edge.
    const int left = qMax(0, (width() - Command1->width() - Command2->width() - gap) / 2);
    Command2->move(left, m_buttonTop);
    Command1->move(left + Command2->width() + gap, m_buttonTop);
}

// Starting a timer that is already running restarts its interval. The time passes through the
// platform clock, which may scale it.
void DiscDialog::armTimer(int n, int ms)
{
    if (QTimer* t = timer(n))
        t->start(platform::clock().scaled(ms));
}

void DiscDialog::stopTimer(int n)
{
    if (QTimer* t = timer(n))
        t->stop();
    // A timer number can also have a request timer, which has to be disarmed with it. The range is
    // checked again because timer only guards its own lookup.
    if (n >= 1 && n <= 7 && m_requestTimers[n])
        m_requestTimers[n]->disarm();
}

void DiscDialog::stopTimers(std::initializer_list<int> ns)
{
    for (int n : ns)
        stopTimer(n);
}

// Asked before and after the events: an unloaded dialog runs none, and one unloaded by them
// reports false. The member is read after the events, so the object has to outlive the call even
// when it is unloaded meanwhile.
bool DiscDialog::yieldEvents()
{
    if (m_unloaded)
        return false;
    QCoreApplication::processEvents();
    return !m_unloaded;
}

void DiscDialog::repaintNow()
{
    if (isVisible())
        repaint();
}

void DiscDialog::centerOnScreen()
{
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect avail = screen->availableGeometry();
    // The outer size is used, not that of the widget, so that the window is centred together with
    // its frame.
    const QSize outer(tw(m_widthTwips), tw(m_heightTwips));
    move(avail.center() - QPoint(outer.width() / 2, outer.height() / 2));
}

void DiscDialog::criticalBox(const QString& text)
{
    platform::MsgBox(text, platform::MsgIcon::Critical, platform::MsgButtons::Ok, discs::boxTitle());
}

void DiscDialog::putBlankIntoEmptyVirtualTray()
{
    if (!m_mcdb)
        return;
    QString drive;
    // nameAt fails for a device that is not a virtual drive, and nothing is loaded then.
    if (burner::VirtualDrives::nameAt(m_mcdb->DeviceAddress(ctx().WriterIndex), &drive))
        burner::VirtualDrives::loadBlank(drive);
}

// Adds the reason a virtual drive's disc cannot be used, as in "refusal - reason". For another
// device, or when no reason is known, the refusal is returned unchanged.
QString DiscDialog::noDiscText(const QString& refusal) const
{
    QString drive;
    if (!m_mcdb || !burner::VirtualDrives::nameAt(m_mcdb->DeviceAddress(ctx().WriterIndex), &drive))
        return refusal;
    const QString why = burner::VirtualDrives::unusable(drive);
    return why.isEmpty() ? refusal : refusal + QStringLiteral(" - ") + why;
}

void DiscDialog::selectWriter()
{
    if (m_mcdb)
        m_mcdb->SelectDevice(ctx().WriterIndex);
}

void DiscDialog::setButtonsEnabled(bool on)
{
    Command1->setEnabled(on);
    Command2->setEnabled(on);
}

namespace {
// Why the last read of the run's state row failed.
QString& unreadRow()
{
    // Kept beside the row because discVerdict passes back only a verdict. setRowOfTheRun writes
    // it, and decide puts it into the message when the set is unreadable.
    static QString why;
    return why;
}
} // namespace

// Supplies the engine with the state of the backup set, read afresh at each call. If a kept count
// cannot be stored, the row is not read at all, since it would be behind the discs already
// written.
engine::SetRow DiscDialog::setRowOfTheRun()
{
    const QString table = runcodes::stateTableOf(ctx().BackupMode);
    if (table.isEmpty())
        return engine::SetRow{true, 0, 0, QString(), QString()}; // a run of no set: no discs
    // A verified disc whose count the database refused before is counted
    // first: only then does the row say which discs the set still needs.
    const engine::keptcount::Applied kept
        = engine::keptcount::storeKept(ACCDATA::setStore(), ctx().DataFolder + QStringLiteral("/bin"));
    if (!kept.stored) {
        unreadRow() = QStringLiteral("the count of a verified disk is kept and could not be saved - ") + kept.error;
        return engine::SetRow();
    }
    const ACCDATA::StateRow row = ACCDATA::ReadStateRow(table);
    // Emptied on a good read, so that an old reason cannot turn up in a later message.
    unreadRow() = row.ok ? QString() : QStringLiteral("the backup state ") + table
            + QStringLiteral(" could not be read - ") + row.error;
    return engine::SetRow{row.ok, row.CDNUM, row.CURRENTCD, row.dateoflist, row.numcd, row.datecd};
}

QString DiscDialog::writtenDiscText(int k)
{
    return QStringLiteral("This disk is already disk %1 of the backup set being written, insert another disk")
        .arg(k);
}

// An answer of None gives an empty text, so the panel shows an unknown as blank and not as False.
QString DiscDialog::boolText(engine::Answer answer)
{
    switch (answer) {
    case engine::Answer::Yes: return QStringLiteral("True");
    case engine::Answer::No: return QStringLiteral("False");
    case engine::Answer::None: break;
    }
    return QString();
}

QString DiscDialog::spaceText(qint64 blocks)
{
    return writer::formatGeneral(double(blocks) * 0.002);
}

// ---- The family's steps ----

void DiscDialog::familyLoad()
{
    // The insert animation runs from the window's design.
    armTimer(4, 100);
    // 1.
    selectWriter();
    // 2.
    m_eraseStep = 0;
    showPicture(QStringLiteral("Insert 4"));
    // 3.
    setWidthTwips(5160);
    setHeightTwips(3915);
    if (!yieldEvents())
        return;
    // 4.
    m_pictureStep = 1;
    setBusyPointer(false);
    centerOnScreen();
    show();
    repaintNow();
    // 5.
    ONTOP::SetTopMost(this, true);
    // Being topmost for a moment brings the dialog to the front; taking it back at once lets other
    // windows cover it later.
    ONTOP::SetTopMost(this, false);
    yieldEvents();
}

// Plays the insert pictures once, from Insert 4 down to Insert 1, and then stops its own timer.
// The pointer shows busy until the last picture is up.
void DiscDialog::Timer4_Timer()
{
    if (!isArmed(4))
        return;
    setBusyPointer(true);
    if (!yieldEvents())
        return;
    switch (m_pictureStep) {
    case 1: showPicture(QStringLiteral("Insert 4")); break;
    case 2: showPicture(QStringLiteral("Insert 3")); break;
    case 3: showPicture(QStringLiteral("Insert 2")); break;
    case 4:
        showPicture(QStringLiteral("Insert 1"));
        // Set to 0 because the increment at the end makes it 1, ready for the next run.
        m_pictureStep = 0;
        setBusyPointer(false);
        stopTimer(4);
        break;
    default: break;
    }
    ++m_pictureStep;
}

void DiscDialog::Command1_Click()
{
    beginDetection(3270, true);
}

// Prepares a detection and leaves the rest to Timer 6. The insert animation is stopped and the
// counters are set back before Timer 6 starts using them.
void DiscDialog::beginDetection(int workingHeightTwips, bool selectWriterAgain)
{
    // 1.
    stopTimer(4);
    m_pictureStep = 1;
    m_tickStep = 1;
    // 2.
    setButtonsEnabled(false);
    setWindowTitle(QStringLiteral("Detecting Disk"));
    if (!yieldEvents())
        return;
    setHeightTwips(workingHeightTwips);
    if (!yieldEvents())
        return;
    // 3.
    if (selectWriterAgain)
        selectWriter();
    // Done after the writer is selected and before the drive is asked whether it is ready, so that
    // an empty virtual tray already holds its blank by then.
    putBlankIntoEmptyVirtualTray();
    // 4.
    armTimer(6, 100);
    if (!yieldEvents())
        return;
    setBusyPointer(true);
    if (!yieldEvents() || !yieldEvents())
        return;
    // 5.
    ClearMediaInfo();
}

// Plays four detecting frames and then hands over to Timer 1. m_tickStep starts at 1 and reaches 5
// on the fourth tick, about 400 ms after Timer 6 was armed at 100 ms.
void DiscDialog::Timer6_Timer()
{
    if (!isArmed(6))
        return;
    setBusyPointer(true);
    if (!yieldEvents())
        return;
    nextDetectingFrame();
    ++m_pictureStep;
    ++m_tickStep;
    // Asked again because the yield above can have stopped the timer; without that, a cancelled
    // detection would go on to arm Timer 1.
    if (m_tickStep < 5 || !isArmed(6))
        return;
    stopTimer(6);
    const bool ready = m_mcdb && m_mcdb->TestUnitReady() == 1;
    setBusyPointer(ready);
    m_pictureStep = 1;
    m_tickStep = 1;
    // Detection goes ahead in either case; a drive that is not ready is given 2000 ms instead of
    // 100 before the disc is read.
    armTimer(1, ready ? 100 : 2000);
}

void DiscDialog::nextDetectingFrame()
{
    if (m_pictureStep == 1) {
        showPicture(QStringLiteral("DETECTING 2"));
    } else if (m_pictureStep == 2) {
        showPicture(QStringLiteral("DETECTING 1"));
        // Timer6_Timer adds one after this, so the step runs 1, 2, 1, 2 and the two pictures
        // alternate.
        m_pictureStep = 0;
    }
}

void DiscDialog::StartDetection()
{
    if (!isArmed(1))
        return;
    // The timer repeats, so it is stopped before the first yield; otherwise a slow read could be
    // followed by a second detection.
    stopTimer(1);
    setBusyPointer(true);
    if (!yieldEvents())
        return;
    ClearMediaInfo();
    DetectDisc();
}

void DiscDialog::ClearMediaInfo()
{
    for (QCheckBox* c : {Check5, Check6, Check7, Check8, Check9})
        c->setChecked(false);
    for (QLabel* l : {Label16, Label18, Label20, Label22, Label25, Label27, Label31})
        l->clear();
    // Needed as well as the cleared panel: readDisc leaves the media class alone for a block count
    // of no class, and the class of the previous disc would remain.
    m_disc = engine::DiscState();
}

// Fills m_disc and the hidden panel from the control. It can return early with m_disc still
// cleared, when the dialog is unloaded or there is no control; DetectDisc tells the first case by
// m_unloaded and judges the second as it stands.
void DiscDialog::readDisc()
{
    RunContext& c = ctx();
    // 1.
    setBusyPointer(true);
    setWindowTitle(QStringLiteral("Detecting Disk"));
    if (!yieldEvents())
        return;
    repaintNow();
    if (!yieldEvents() || !m_mcdb)
        return;
    // 2.
    c.WriterName = m_mcdb->DeviceName(c.WriterIndex);
    // 3.
    const qint64 blocks = m_mcdb->TotalBlocksOnDisc();
    // 4. Media class; a count of no class leaves the panel's as it is.
    const discplan::MediaClass cls = discplan::mediaClassOf(blocks);
    if (cls != discplan::MediaClass::Unclassed) {
        m_disc.mediaClass = cls;
        Label16->setText(discplan::classText(cls));
        // classBox gives null only for Unclassed, which the condition has ruled out.
        classBox(cls)->setChecked(true);
    }
    // 5. The panel, in this order.
    m_disc.volumeLabel = m_mcdb->ReadVolumeLabelOfDisc(0);
    Label31->setText(m_disc.volumeLabel);
    Label18->setText(QString::number(m_mcdb->SessionsOnDisc()));
    m_disc.totalBlocks = m_mcdb->TotalBlocksOnDisc();
    Label22->setText(spaceText(m_disc.totalBlocks) + QStringLiteral("KB"));
    m_disc.freeBlocks = m_mcdb->FreeBlocksOnDisc();
    Label20->setText(spaceText(m_disc.freeBlocks) + QStringLiteral("KB"));
    m_disc.writable = engine::answerOf(m_mcdb->Writable());
    Label25->setText(boolText(m_disc.writable));
    m_disc.erasable = engine::answerOf(m_mcdb->Erasable());
    Label27->setText(boolText(m_disc.erasable));
}

QCheckBox* DiscDialog::classBox(discplan::MediaClass c) const
{
    switch (c) {
    case discplan::MediaClass::NotDetected: return Check9;
    case discplan::MediaClass::CD: return Check8;
    case discplan::MediaClass::DVD: return Check7;
    case discplan::MediaClass::DVDDL: return Check6;
    case discplan::MediaClass::BluRay: return Check5;
    case discplan::MediaClass::Unclassed: break;
    }
    return nullptr;
}

void DiscDialog::DetectDisc()
{
    readDisc();
    if (m_unloaded)
        return;
    decide();
}

void DiscDialog::decide()
{
    using Act = engine::DiscVerdict::Act;
    using Why = engine::DiscVerdict::Why;
    const Verdicts& v = m_verdicts;
    // m_eraseStep tells the engine what was tried on this disc: 0 nothing, 1 a quick erase, 2 a
    // full one. setRowOfTheRun is passed as a function, so the state row is read only if the
    // engine asks for it.
    const engine::DiscVerdict verdict = engine::discVerdict(m_use, m_disc, m_eraseStep, &setRowOfTheRun);
    switch (verdict.act) {
    case Act::QuickErase:
        startErase(true, 1, verdict.why == Why::HoldsData ? QStringLiteral("Quick Erase Disk") : v.reErase);
        return;
    case Act::FullErase:
        startErase(false, 2, QStringLiteral("Full Erase Disk"));
        return;
    case Act::Accept:
        acceptDisc();
        return;
    case Act::Refuse:
        break;
    }
    switch (verdict.why) {
    case Why::NoDisc:
        refuseDisc(noDiscText(v.noDisc));
        return;
    case Why::DiscOfTheSet:
        refuseDisc(v.writtenPrefix + writtenDiscText(verdict.disc));
        return;
    case Why::SetUnreadable:
        // The read that failed, named: the disc may be one the set still
        // needs, and is not erased.
        refuseDisc(v.writtenPrefix + QStringLiteral("This disk is labelled as a disk of a backup set, it is not "
                                                    "erased: ")
                   + unreadRow());
        return;
    case Why::NeitherWritableNorErasable:
        refuseDisc(v.notWritable);
        return;
    case Why::NotWritableAfterErase:
        refuseDisc(v.eraseFailed);
        return;
    default:
        if (v.yieldBeforeUnavailable && !yieldEvents())
            return;
        // The virtual drive's reason is added only when no disc was detected; a detected disc gets
        // the plain text.
        refuseDisc(m_disc.detected() ? v.unavailable : noDiscText(v.unavailable));
        return;
    }
}

void DiscDialog::acceptDisc()
{
    // The timers are stopped before the yield, so that no further tick can start a detection or
    // change the picture while the disc is handed on.
    stopTimers({1, 2, 3, 4, 5, 6});
    if (!yieldEvents())
        return;
    handOn();
}

// Starts the erase and returns; eraseDoneSlot carries on when the control reports it done. The
// step is stored first, because the detection after the erase is judged by it.
void DiscDialog::startErase(bool quick, int step, const QString& caption)
{
    stopTimer(1);
    armTimer(5, 200);
    m_eraseStep = step;
    showPicture(QStringLiteral("ERASE 1"));
    setWindowTitle(caption);
    if (!yieldEvents())
        return;
    repaintNow();
    if (!yieldEvents())
        return;
    // Set before the request, since the done event may arrive during the call and eraseDoneSlot
    // would otherwise drop it.
    m_erasePending = true;
    if (m_mcdb)
        m_mcdb->EraseDisc(quick);
    yieldEvents();
}

void DiscDialog::ReturnToInsertState(const QString& message)
{
    stopTimers({1, 5});
    hide();
    setBusyPointer(false);
    criticalBox(message);
    // The dialog can be unloaded while the message box is open, and must not be shown again then.
    if (m_unloaded)
        return;
    setWindowTitle(m_insertCaption);
    showInsertState();
}

// Puts the dialog back to asking for a disc, with the insert animation running. The buttons are
// enabled only once the window is shown. False means that it was unloaded on the way.
bool DiscDialog::showInsertState()
{
    setHeightTwips(3915);
    showPicture(QStringLiteral("Insert 4"));
    armTimer(4, 100);
    if (!yieldEvents())
        return false;
    repaintNow();
    if (!yieldEvents())
        return false;
    show();
    setButtonsEnabled(true);
    if (!yieldEvents())
        return false;
    repaintNow();
    return yieldEvents();
}

void DiscDialog::eraseDoneSlot(int deviceId, bool failed)
{
    // Every erase ends with one done event; act on the one this dialog is
    // owed and on no other.
    if (!m_erasePending || m_unloaded)
        return;
    // Cleared before the handler, which lets events run: a second done event arriving meanwhile is
    // then ignored.
    m_erasePending = false;
    mcdb_OnEraseDone(deviceId, failed);
}

void DiscDialog::mcdb_OnEraseDone(int, bool failed)
{
    if (failed) {
        stopTimers({1, 2, 5});
        if (!eraseFailedBox(QStringLiteral("Erase Failed")))
            return;
        // Back to 0, so that the next Continue begins with no erase tried. Nothing is armed here;
        // the dialog waits for the user.
        m_eraseStep = 0;
        showPicture(QStringLiteral("Insert 4"));
        setWidthTwips(4830 + 100);
        setHeightTwips(3915);
        m_pictureStep = 1;
        setBusyPointer(false);
        if (!yieldEvents())
            return;
        repaintNow();
        show();
        return;
    }
    if (!showEraseSuccess(QStringLiteral("Erase Complete"), 5000))
        return;
    // The same disc is detected again after a second. m_eraseStep is left at 1 or 2, so the
    // verdict knows that an erase has been done.
    armTimer(1, 1000);
}

bool DiscDialog::eraseFailedBox(const QString& text)
{
    setButtonsEnabled(true);
    hide();
    criticalBox(text);
    return !m_unloaded;
}

bool DiscDialog::showEraseSuccess(const QString& caption, int pauseMs)
{
    stopTimers({2, 5});
    showPicture(QStringLiteral("ERASE Success"));
    setWindowTitle(caption);
    repaintNow();
    // The picture is painted and events are run before the sleep, so that the success is on screen
    // during the pause.
    if (!yieldEvents())
        return false;
    platform::clock().sleepMs(pauseMs);
    return yieldEvents();
}

void DiscDialog::Timer5_Timer()
{
    if (!isArmed(5))
        return;
    setBusyPointer(true);
    nextEraseFrame();
}

// Runs through ERASE 1, 2, 3, 4, 3, 2 and starts over, one frame a tick: at 200 ms a full round
// takes 1.2 seconds. The 0 in the last case becomes 1 through the increment below.
void DiscDialog::nextEraseFrame()
{
    switch (m_tickStep) {
    case 1: showPicture(QStringLiteral("ERASE 1")); break;
    case 2: showPicture(QStringLiteral("ERASE 2")); break;
    case 3: showPicture(QStringLiteral("ERASE 3")); break;
    case 4: showPicture(QStringLiteral("ERASE 4")); break;
    case 5: showPicture(QStringLiteral("ERASE 3")); break;
    case 6:
        showPicture(QStringLiteral("ERASE 2"));
        m_tickStep = 0;
        break;
    default: break;
    }
    ++m_tickStep;
}

void DiscDialog::Timer2_Timer()
{
    if (!isArmed(2))
        return;
    if (!yieldEvents() || !m_mcdb)
        return;
    AnimateErase(m_mcdb->State());
    yieldEvents();
}

// Goes by the control's state and the picture shown, not by a counter: 1, 2, 3, 4 and back to 1. A
// picture outside that series, such as the success one, is left in place.
void DiscDialog::AnimateErase(int state)
{
    if (state != MCDBControl::StateErasing)
        return;
    setBusyPointer(true);
    if (m_picture == QLatin1String("ERASE 1"))
        showPicture(QStringLiteral("ERASE 2"));
    else if (m_picture == QLatin1String("ERASE 2"))
        showPicture(QStringLiteral("ERASE 3"));
    else if (m_picture == QLatin1String("ERASE 3"))
        showPicture(QStringLiteral("ERASE 4"));
    else if (m_picture == QLatin1String("ERASE 4"))
        showPicture(QStringLiteral("ERASE 1"));
}

// Cancel clears the run's state before the menu is refreshed, so that the menu is built from the
// cleared state. In mode 1 the CONFIG window is unloaded too. The dialog unloads itself last, as
// nothing of it is needed after that.
void DiscDialog::Command2_Click()
{
    RunContext& c = ctx();
    c.BusyFlag = 0;
    busymarker::remove();
    if (c.BackupMode == 1) {
        forms::unload(QStringLiteral("CONFIG"));
        c.BackupMode = 0;
    }
    shellmenu::refresh();
    forms::unload(formName());
}

namespace discs {

void lockWorkstation()
{
    platform::system().lockWorkstation();
}

QString boxTitle()
{
    // The program's caption, as every box of Corvane has it.
    return QString();
}

} // namespace discs
