/*
 * Asks for the password of an encrypted disc and tries it against the key record, handing the file
 * key on by signal when it fits. Login, by button or Enter, goes through Command2_Click(), which
 * runs the slow derivation on a worker thread while the window thread keeps handling events other
 * than user input. m_checking marks that time and turns away a second Login or an Exit. The
 * buttons are disabled from the start of a Login and enabled again only when it fails.
 */
#include "disctools/Passkey.h"

#include "guibase/MessageBox.h"
#include "disctools/DiscToolPictures.h"
#include "guibase/Twips.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <thread>

namespace disctools {

Passkey::Passkey(const QString& caption, const cipher::KeyRecord& record, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_record(record)
{
    setObjectName(QStringLiteral("Passkey"));
    // Left only through its two buttons.
    const int w = tw(4755), h = tw(1890);
    makeFixedWindow(this, caption, w, h);

    m_image1 = new QLabel(this);
    m_image1->setObjectName(QStringLiteral("Image1"));
    m_image1->setGeometry(0, 0, w, tw(450));
    m_image1->setPixmap(bannerPicture(w, tw(450), QStringLiteral("Corvane"), QStringLiteral("Encrypted Disk")));

    m_label3 = new QLabel(QStringLiteral("Private Key Access Password Required"), this);
    m_label3->setObjectName(QStringLiteral("Label3"));
    m_label3->setAlignment(Qt::AlignCenter);
    m_label3->setGeometry(0, tw(500), w, tw(255));

    m_text1 = new QLineEdit(this);
    m_text1->setObjectName(QStringLiteral("Text1"));
    m_text1->setGeometry(tw(240), tw(790), w - 2 * tw(240), tw(330));
    m_text1->setAlignment(Qt::AlignCenter);
    // The password is the first 50 characters of what the box holds, as the
    // key window keeps them (cipher::passwordOf).
    m_text1->setMaxLength(cipher::kPasswordBoxLength);
    m_text1->setEchoMode(QLineEdit::Password);
    // Each typed character shows as "*".
    m_text1->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    // The box has the focus and gets key presses first, so Enter has to be caught there.
    m_text1->installEventFilter(this);

    // Two equal buttons and three equal gaps share the width. In the units given to tw(), (4755 -
    // 720) / 2 = 2017, which puts the buttons at 240 and 2497.
    const int bw = (w - 3 * tw(240)) / 2;
    m_command1 = new QPushButton(QStringLiteral("Exit"), this);
    m_command1->setObjectName(QStringLiteral("Command1"));
    m_command1->setGeometry(tw(240), tw(1260), bw, tw(435));
    m_command2 = new QPushButton(QStringLiteral("Login"), this);
    m_command2->setObjectName(QStringLiteral("Command2"));
    m_command2->setGeometry(2 * tw(240) + bw, tw(1260), bw, tw(435));
    connect(m_command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(m_command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
}

Passkey::~Passkey() = default;

void Passkey::open()
{
    centreOnScreen(this);
    show();
    raise();
    activateWindow();
    m_text1->setFocus();
}

void Passkey::setButtonsEnabled(bool on)
{
    m_command1->setEnabled(on);
    m_command2->setEnabled(on);
}

QByteArray Passkey::deriveOffThread(const QString& password)
{
    // A key record may ask for up to ten million rounds (seconds of work):
    // the window, its timers and the disc watch go on meanwhile.
    QByteArray key;
    std::atomic<bool> done{false};
    const cipher::KeyRecord record = m_record;
    // key and done are borrowed from this stack frame, which the join() below keeps alive until
    // the worker has ended. The record and password are copies, so the worker touches no member of
    // the widget.
    std::thread worker([&key, &done, record, password] {
        // The key is stored before the flag is set; in the other order the loop could end with the
        // key still unwritten.
        key = cipher::unlockFileKey(record, password);
        done = true;
    });
    // User input stays queued during the wait, but timers and other events run and may call back
    // into this object. processEvents() returns at once when nothing is pending, and the short
    // sleep keeps the loop from spinning.
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    worker.join();
    return key;
}

void Passkey::Command2_Click()
{
    // Disabling the buttons does not stop Enter or a direct call, so this test is what prevents a
    // second derivation.
    if (m_checking)
        return;
    setButtonsEnabled(false);
    emit loginStarted();
    const QString typed = m_text1->text();
    if (typed.isEmpty()) {
        platform::MsgBox(QStringLiteral("Enter a password to continue!"), platform::MsgIcon::Critical,
                         platform::MsgButtons::Ok, QString(), this);
        setButtonsEnabled(true);
        return;
    }
    // Set only after the empty-text return, which therefore has nothing to reset.
    m_checking = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QByteArray fileKey = deriveOffThread(typed);
    QApplication::restoreOverrideCursor();
    m_checking = false;
    // An empty key means the password did not fit. On success the prompt hides before the signal,
    // so the receiver acts with it already gone.
    if (!fileKey.isEmpty()) {
        hide();
        emit unlocked(fileKey);
        return;
    }
    platform::MsgBox(QStringLiteral("Incorrect private Key entered?"), platform::MsgIcon::Critical,
                     platform::MsgButtons::Ok, QString(), this);
    setButtonsEnabled(true);
}

void Passkey::Command1_Click()
{
    if (m_checking)
        return;
    emit exitRequested();
}

bool Passkey::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_text1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The key does not reach the box; Login runs, even while its
            // button is disabled.
            Command2_Click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace disctools
