/*
 * Offers the drives in a grid of check boxes and stores the ones the user ticks. m_choice is the
 * one record of the selection: Command1_Click builds it from the stored row, the scan roots and
 * the drives present and copies it into the widgets, a toggle by the user writes back into it, and
 * Command2_Click saves its row and has the main window refresh. The filling has to come before a
 * save, since until then m_choice holds nothing of the stored drives. Save and Exit both clear
 * BusyFlag and unload the form by name.
 */
#include "scope/CONFIGDRIVE.h"

#include "base/LetterCase.h"
#include "platform/Drives.h"
#include "guibase/MessageBox.h"
#include "guibase/Twips.h"
#include "scope/Banner.h"
#include "shell/ACCDATA.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
constexpr int kSlotsPerKind = engine::SearchDrives::kPerKind;
} // namespace

CONFIGDRIVE::CONFIGDRIVE()
    : Form(QStringLiteral("CONFIGDRIVE"))
{
    setWindowTitle(QStringLiteral("   Corvane - Drive Selection"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::MSWindowsFixedSizeDialogHint);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSizeF(8.25);
    setFont(f);
    const int w = tw(10830);
    const int h = tw(3360);
    setFixedSize(w, h);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 6);
    lay->setSpacing(4);
    lay->addWidget(scopebanner::make(this, QStringLiteral("Drives to search"), w, tw(600)));

    auto* frame = new QGroupBox(this);
    frame->setObjectName(QStringLiteral("Frame1"));
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(10, 6, 10, 6);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);
    const char* headings[3] = {"Hard Disks", "Removable Disks", "Network Disks"};
    // Twelve is three kinds times kSlotsPerKind. The vectors get their size first because the loop
    // writes them by slot number instead of appending.
    m_checks.resize(12);
    m_labels.resize(12);
    for (int kind = 0; kind < 3; ++kind) {
        auto* head = new QLabel(QString::fromLatin1(headings[kind]), frame);
        head->setObjectName(QStringLiteral("Label%1").arg(kind + 1));
        QFont hf = head->font();
        hf.setBold(true);
        head->setFont(hf);
        // Each kind takes three grid columns: check box, label and a gap. Network disks, kind 2,
        // have their boxes in column 6 and their labels in column 7, with the heading spanning
        // both.
        grid->addWidget(head, 0, kind * 3, 1, 2, Qt::AlignLeft);
        for (int s = 0; s < kSlotsPerKind; ++s) {
            // Slots run kind by kind, and m_choice uses the same number. With four slots a kind,
            // the second network slot is 2 * 4 + 1 = 9, named Check10 and Label13; the offset of 4
            // leaves Label1 to Label3 to the headings.
            const int k = kind * kSlotsPerKind + s;
            auto* box = new QCheckBox(frame);
            box->setObjectName(QStringLiteral("Check%1").arg(k + 1));
            // Boxes start disabled; Command1_Click enables those whose slot has a drive letter.
            box->setEnabled(false);
            auto* label = new QLabel(frame);
            label->setObjectName(QStringLiteral("Label%1").arg(k + 4));
            label->setFrameShape(QFrame::Box);
            label->setAlignment(Qt::AlignCenter);
            label->setMinimumWidth(tw(1500));
            label->setFixedHeight(tw(285));
            grid->addWidget(box, s + 1, kind * 3);
            grid->addWidget(label, s + 1, kind * 3 + 1);
            m_checks[k] = box;
            m_labels[k] = label;
            // A tick the user gives or takes changes the choice.
            connect(box, &QCheckBox::toggled, this, [this, k](bool on) { m_choice.setSearched(k, on); });
        }
        // The check box stands right beside its label; the space between
        // the three columns takes the rest of the width.
        grid->setColumnStretch(kind * 3, 0);
        grid->setColumnStretch(kind * 3 + 1, 0);
        if (kind < 2)
            grid->setColumnStretch(kind * 3 + 2, 1);
    }
    lay->addWidget(frame);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(10, 0, 10, 0);
    m_command3 = new QPushButton(QStringLiteral("Exit"), this);
    m_command3->setObjectName(QStringLiteral("Command3"));
    m_command2 = new QPushButton(QStringLiteral("Save"), this);
    m_command2->setObjectName(QStringLiteral("Command2"));
    buttons->addWidget(m_command3);
    buttons->addStretch(1);
    buttons->addWidget(m_command2);
    lay->addLayout(buttons);

    // The drive list and the slot-filling button lie out of the user's sight.
    m_drive1 = new QComboBox(this);
    m_drive1->setObjectName(QStringLiteral("Drive1"));
    m_drive1->hide();
    m_command1 = new QPushButton(this);
    m_command1->setObjectName(QStringLiteral("Command1"));
    m_command1->hide();

    connect(m_command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(m_command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    connect(m_command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
}

void CONFIGDRIVE::onLoad()
{
    // Unticking a ticked box fires toggled and clears that slot in m_choice as well; the filling
    // below then replaces m_choice as a whole.
    for (QCheckBox* b : m_checks)
        b->setChecked(false);
    if (QScreen* s = QApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    show();
    // On false the form has already been hidden and unloaded, so nothing more may be done with it
    // here.
    if (!Command1_Click())
        return;
    show();
}

void CONFIGDRIVE::onUnload()
{
    // A failed filling unloads the form without touching BusyFlag itself and relies on this.
    ctx().BusyFlag = 0;
}

bool CONFIGDRIVE::Command1_Click()
{
    // The drives to search as stored: a read that failed leaves nothing to
    // choose from (a saved drive not there now would be dropped by a Save).
    QString unread;
    const QStringList stored = ACCDATA::ReadSearchDrives(&unread);
    if (stored.isEmpty()) {
        hide();
        platform::MsgBox(ACCDATA::SearchDrivesUnreadText(unread), platform::MsgIcon::Critical);
        forms::unload(formName());
        return false;
    }
    const platform::DriveMap map = platform::DriveMap::current();
    m_drive1->clear();
    for (const platform::Drive& d : map.drives()) {
        if (map.typeOf(d.letter) != platform::DriveType::NoRootDir)
            m_drive1->addItem(lettercase::lowerEach(d.letter) + QStringLiteral(" [") + d.root + QLatin1Char(']'));
    }
    // The drives offered, from the drives row as stored and what the main
    // window found at its last refresh.
    m_choice = engine::SearchDrives::forChoosing(stored, ctx().ScanRoots, map);
    for (int k = 0; k < engine::SearchDrives::kSlots; ++k) {
        const engine::SearchDrives::Slot& slot = m_choice.slot(k);
        QLabel* label = m_labels[k];
        QCheckBox* box = m_checks[k];
        // Holds back toggled while the program sets the tick, since the handler would write the
        // value straight back into m_choice. It lasts until the end of this turn of the loop.
        const QSignalBlocker quiet(box);
        label->setText(slot.letter);
        box->setEnabled(!slot.letter.isEmpty());
        box->setChecked(slot.searched);
        // A drive that is in the choice but absent keeps its enabled box, so the user can still
        // drop it; grey italics and the tip mark it.
        if (!slot.letter.isEmpty() && !slot.present) {
            const QString tip = QStringLiteral("%1 is not available now; it stays a drive to search "
                                               "unless you untick it")
                                    .arg(slot.letter);
            label->setToolTip(tip);
            box->setToolTip(tip);
            label->setStyleSheet(QStringLiteral("color: gray; font-style: italic;"));
        }
    }
    return true;
}

void CONFIGDRIVE::Command2_Click()
{
    m_command2->setEnabled(false);
    m_command3->setEnabled(false);
    // Qt keeps override cursors on a stack, so both ways out below restore it once. On failure
    // that happens before the box, which would otherwise show the wait cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString why;
    if (!ACCDATA::SaveSearchDrives(m_choice.row(), &why)) {
        // The drives to search stay as stored; the window keeps the user's
        // choice, to save again or leave.
        QApplication::restoreOverrideCursor();
        platform::MsgBox(saveFailedText(why), platform::MsgIcon::Critical);
        m_command2->setEnabled(true);
        m_command3->setEnabled(true);
        return;
    }
    ctx().BusyFlag = 0;
    // The main window brings the drives to search up to date from the row.
    shellmenu::refresh();
    hide();
    m_command3->setEnabled(true);
    QApplication::restoreOverrideCursor();
    forms::unload(formName());
}

QString CONFIGDRIVE::saveFailedText(const QString& reason)
{
    // The reason is appended as it stands, so an empty one leaves the text ending after the colon.
    return QStringLiteral("The drives to search could not be saved, the previous drives stay in force: ") + reason;
}

void CONFIGDRIVE::Command3_Click()
{
    forms::unload(formName());
    ctx().BusyFlag = 0;
}
