/*
 * Shows the licence agreement as a fixed-size dialog and holds the start there until the user
 * accepts or declines. The tick box and the Continue button work together: Continue goes on only
 * with the box ticked, then records the acceptance in the run context, has it stored and logged,
 * and hands over to the Menu form. Declining by button and closing the window unaccepted take the
 * same way out, which takes back what the start made and ends the program. The m_accepted flag
 * tells a close after acceptance from a refusal.
 */
#include "shell/EULA.h"

#include "platform/Clock.h"
#include "guibase/MessageBox.h"
#include "shell/ACCDATA.h"
#include "shell/Loadin.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"
#include "shell/Welcome.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

// Only builds and connects the widgets; the form stays hidden until onLoad() places and shows it.
EULA::EULA()
    : Form(QStringLiteral("EULA"))
{
    setWindowTitle(QStringLiteral("   Corvane"));
    // Fixed single border with a close box, no minimize or maximize button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::MSWindowsFixedSizeDialogHint);
    QFont f(QStringLiteral("Verdana"));
    f.setPointSizeF(8.25);
    setFont(f);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 10);
    auto* image1 = new QLabel(this);
    image1->setObjectName(QStringLiteral("Image1"));
    // The box frame takes a little off the label's inside, so the 560 by 72 banner is scaled to
    // what remains instead of being cut.
    image1->setScaledContents(true);
    image1->setFrameShape(QFrame::Box);
    image1->setFixedHeight(72);
    image1->setPixmap(shellpics::banner(560, 72, QStringLiteral("End User License Agreement")));
    lay->addWidget(image1);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 6, 12, 0);
    m_text1 = new QPlainTextEdit(this);
    m_text1->setObjectName(QStringLiteral("Text1"));
    m_text1->setReadOnly(true);
    m_text1->setFrameShape(QFrame::NoFrame);
    m_text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text1->setPlainText(agreementText());
    body->addWidget(m_text1, 1);

    m_check1 = new QCheckBox(QStringLiteral("I accept the End User License Agreement"), this);
    m_check1->setObjectName(QStringLiteral("Check1"));
    // The italic and bold fonts are copies of f, so the form's own font stays plain for the
    // agreement text.
    QFont italic = f;
    italic.setItalic(true);
    m_check1->setFont(italic);
    // The caption stands on the left of the box.
    m_check1->setLayoutDirection(Qt::RightToLeft);
    // Sends the box's events through eventFilter() before the box handles them itself.
    m_check1->installEventFilter(this);
    auto* checkRow = new QHBoxLayout;
    checkRow->addWidget(m_check1);
    // The stretch keeps the check box at its own width on the left; filling the row, it would
    // carry its right-to-left caption to the far edge.
    checkRow->addStretch(1);
    body->addLayout(checkRow);

    QFont bold = f;
    bold.setBold(true);
    m_command1 = new QPushButton(QStringLiteral("I Do not Accept"), this);
    m_command1->setObjectName(QStringLiteral("Command1"));
    m_command1->setFont(bold);
    m_command2 = new QPushButton(QStringLiteral("Continue"), this);
    m_command2->setObjectName(QStringLiteral("Command2"));
    m_command2->setFont(bold);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_command1);
    buttons->addStretch(1);
    buttons->addWidget(m_command2);
    body->addLayout(buttons);
    lay->addLayout(body, 1);

    setFixedSize(560, 470);
    connect(m_command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(m_command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    // The handler captures nothing and finds the Welcome form by name, so it does not depend on
    // this form's members.
    addRequest(QStringLiteral("UnloadSplash"), [] { forms::unload(QStringLiteral("Welcome")); });
}

// The adjoining literals form one string: a piece that does not end in a line break must end in a
// space, or two words run together. The text quotes the captions of both buttons, so a caption
// changed in the constructor must change here too.
QString EULA::agreementText()
{
    return QStringLiteral(
        "WARNING: Corvane erases rewritable discs (CD-RW, DVD-RW, DVD+RW, BD-RE) without prompt or user "
        "intervention when a backup needs a blank disc. Keep rewritable discs that hold anything you want to "
        "keep away from your writer while Corvane is running.\n"
        "\n"
        "END USER LICENSE AGREEMENT\n"
        "\n"
        "Please read this agreement before you use Corvane (the \"Software\"): the program Corvane and the "
        "disc tools CvViewer and Cvrj that it writes onto your backup discs, with their manual. By ticking "
        "the box below and choosing Continue you agree to its terms. If you do not agree, choose "
        "\"I Do not Accept\" and the Software ends without changing anything.\n"
        "\n"
        "1. Licence. You may install and use the Software on the computers you own or control, and make as "
        "many backup discs with it as you need. CvViewer and Cvrj may be copied with the discs they are on "
        "and run on any computer, so that a disc can be restored wherever you need it.\n"
        "\n"
        "2. Your data. The Software copies, enciphers and splits the files you choose and writes them onto "
        "discs. You alone decide which files are backed up and where copies are kept. Keep your private "
        "key password safe: an encrypted backup cannot be read without it, and nobody, including the "
        "makers of the Software, can recover it for you.\n"
        "\n"
        "3. Discs and writers. Recordable media and disc writers vary in quality. Verify your discs after "
        "writing them (the Software verifies every disc it writes and reports the files it could not "
        "write or verify), keep more than one copy of data that matters, and test a restore from time to "
        "time.\n"
        "\n"
        "4. Restrictions. You may not remove the notices of the Software, nor pass it off as your own "
        "work.\n"
        "\n"
        "5. No warranty. The Software is provided \"as is\", without warranty of any kind, express or "
        "implied, including but not limited to the warranties of merchantability, fitness for a "
        "particular purpose and non-infringement.\n"
        "\n"
        "6. Limitation of liability. In no event shall the authors or copyright holders be liable for any "
        "claim, damages or other liability, including the loss of data, whether in an action of "
        "contract, tort or otherwise, arising from, out of or in connection with the Software or its use.\n"
        "\n"
        "7. Termination. This licence ends if you break its terms; you must then stop using the Software. "
        "Discs you have already written remain yours.\n"
        "\n"
        "8. Entire agreement. This agreement is the whole agreement between you and the makers of the "
        "Software about its use.\n");
}

void EULA::onLoad()
{
    m_check1->setChecked(false);
    // Centres in screen coordinates, clear of panels and taskbars. On a 1920 by 1080 area starting
    // at 0,0 the centre is 959,539 and the form's is 279,234, so it moves to 680,305. Without a
    // primary screen the position is left alone.
    if (QScreen* s = QApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    show();
}

bool EULA::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_check1 && event->type() == QEvent::KeyRelease) {
        auto* k = static_cast<QKeyEvent*>(event);
        // A held key sends repeated releases; counting only the last one turns the box over once
        // for each key press.
        if (!k->isAutoRepeat())
            Check1_KeyUp(k->key());
    }
    // The release is passed on even after it was handled here: the box needs to see the space
    // bar's release to turn itself over.
    return Form::eventFilter(watched, event);
}

void EULA::Check1_KeyUp(int key)
{
    // The space bar already turns the box over by itself; every other key
    // released on the box turns it over here.
    if (key == Qt::Key_Space || !m_check1->isEnabled())
        return;
    m_check1->setChecked(!m_check1->isChecked());
}

void EULA::Command1_Click()
{
    // Declined: the program ends without changing anything.
    Welcome::takeBackWhatTheStartMade();
    GLOB::EndProgram();
}

void EULA::Command2_Click()
{
    RunContext& c = ctx();
    // Without the tick nothing is recorded: the form comes back after the message, and m_accepted
    // stays false, so closing it still counts as declining.
    if (!m_check1->isChecked()) {
        hide();
        platform::MsgBox(QStringLiteral("You must agree to [End user license agreement] first, tick the [I Agree] box"),
                         platform::MsgIcon::Critical);
        show();
        return;
    }
    // Must be set before the unload at the end of this method, since queryUnload() treats a form
    // without it as declined and ends the program.
    m_accepted = true;
    c.EulaAccepted = 1;
    // Disabled for good, as the form is unloaded below: Continue cannot run twice, and
    // Check1_KeyUp() leaves a disabled box alone.
    m_check1->setEnabled(false);
    m_command2->setEnabled(false);
    m_command1->setEnabled(false);
    setCursor(Qt::WaitCursor);
    // The acceptance holds for this run either way; the log says whether
    // the settings keep it (a refusal has said why in its box, and the next
    // start asks again).
    const bool stored = ACCDATA::SaveEulaFlag();
    // Fetched straight after the save, before WriteLogEvent(), another ACCDATA call, is made.
    const QString why = stored ? QString() : ACCDATA::LastError();
    platform::clock().sleepMs(2000);
    // WriteLogEvent() takes no argument, so the message is set in the run context first. With a
    // reason of "disk full" it ends in "could not be stored - disk full".
    c.LastMessage = stored ? QStringLiteral("End User License Accepted, Success")
                           : QStringLiteral("End User License Accepted for this start only, it could not be stored - ")
            + why;
    ACCDATA::WriteLogEvent();
    unsetCursor();
    hide();
    forms::load(QStringLiteral("Menu"));
    requests::arm(QStringLiteral("Menu.OpenDeviceSetup"), 10);
    // Not needed again: it must not keep the program alive.
    forms::unload(QStringLiteral("EULA"));
}

// Returning true lets the form go. Otherwise closing the window is a refusal, handled as in
// Command1_Click(), and false keeps the form from being unloaded on top of the program's own
// ending.
bool EULA::queryUnload()
{
    if (m_accepted)
        return true;
    Welcome::takeBackWhatTheStartMade();
    GLOB::EndProgram();
    return false;
}
