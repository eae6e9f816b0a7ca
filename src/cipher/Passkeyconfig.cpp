/*
 * Takes a private-key password from two boxes and turns it into a stored key. Typing runs
 * UpdateSaveButton, which decides whether Save can be pressed; Command2_Click then checks the
 * texts, asks about an overlong password, derives a key, tests it and hands it to
 * ACCDATA::SavePrivateKey. A failed step ends in refuse, which keeps the dialog and its texts for
 * another try. After a save or Cancel the boxes are emptied and a menu request is armed, picked on
 * success by PasskeyReturnTo of the run context.
 */
#include "cipher/Passkeyconfig.h"

#include "base/KeyStore.h"
#include "cipher/SavePrivateKey.h"
#include "base/encypher.h"
#include "guibase/MessageBox.h"
#include "guibase/Twips.h"
#include "shell/RunContext.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>

namespace {

// The picture on the left: a key on a blue band.
QPixmap keyPicture(int w, int h)
{
    QPixmap pm(w, h);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, QColor(24, 58, 120));
    g.setColorAt(1, QColor(70, 130, 200));
    // A new QPixmap starts with undefined pixels, so the gradient has to cover the whole rectangle
    // before anything is drawn on it.
    p.fillRect(pm.rect(), g);

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(235, 200, 90));
    // The key is laid out from the centre and radius of its bow, so it scales with the picture:
    // for w = 100 the radius is 16 and the shaft runs from x = 32 to x = 80.
    const QPointF bow(w * 0.32, h * 0.42);
    const qreal r = w * 0.16;
    QPainterPath key;
    key.addEllipse(bow, r, r);
    key.addRect(QRectF(bow.x(), bow.y() - r * 0.22, w * 0.48, r * 0.44));
    key.addRect(QRectF(bow.x() + w * 0.30, bow.y(), r * 0.30, r * 0.70));
    key.addRect(QRectF(bow.x() + w * 0.40, bow.y(), r * 0.30, r * 0.95));
    QPainterPath hole;
    hole.addEllipse(bow, r * 0.45, r * 0.45);
    // The hole is taken out of the path instead of being painted over, so the gradient shows
    // through it.
    p.drawPath(key.subtracted(hole));

    p.setPen(Qt::white);
    QFont f(QStringLiteral("Verdana"));
    f.setPointSizeF(10);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(0, h * 0.68, w, h * 0.14), Qt::AlignCenter, QStringLiteral("Corvane"));
    f.setPointSizeF(7.5);
    f.setBold(false);
    p.setFont(f);
    p.drawText(QRectF(0, h * 0.80, w, h * 0.12), Qt::AlignCenter, QStringLiteral("Encrypted Private Key"));
    return pm;
}

// The parent owns the label, so the caller places it and does not delete it.
QLabel* centredLabel(const QString& text, const QString& name, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// Checks a new key before it is stored: the record as it will be read from
// the key file takes the password back to the same file key, and the file
// key enciphers and deciphers a buffer.
bool keyPassesSelfTest(const cipher::NewPrivateKey& key, const QString& password)
{
    // The record makes the round trip through its encoded form, so a fault in the encoding shows
    // now and not when a disc is opened. A record that does not decode is tested before it is
    // dereferenced.
    const auto record = cipher::decodeKeyRecord(cipher::encodeKeyRecord(key.record));
    if (!record || cipher::unlockFileKey(*record, password) != key.fileKey)
        return false;
    const QByteArray sample = QByteArrayLiteral("Corvane private key test");
    QByteArray buffer = sample;
    cipher::encypher e;
    // DecryptFailed is shared state: a failure left by an earlier decryption would otherwise
    // reject a good key. The comparison at the end also catches a result that is wrong without
    // raising the flag.
    cipher::flags().DecryptFailed = 0;
    e.EncryptByte(buffer, key.fileKey);
    e.DecryptByte(buffer, key.fileKey);
    return cipher::flags().DecryptFailed == 0 && buffer == sample;
}

} // namespace

Passkeyconfig::Passkeyconfig()
    : Form(QStringLiteral("Passkeyconfig"))
{
    setWindowTitle(QStringLiteral("   Corvane - Encrypted Private Key"));
    // Fixed single border, no control box, no minimise or maximise button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    QFont f(QStringLiteral("Verdana"));
    f.setPointSizeF(8.25);
    setFont(f);
    QFont bold = f;
    bold.setBold(true);

    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("Image1"));
    // The picture fills the left part of the window from top to bottom.
    m_picture->setGeometry(0, 0, tw(2520), tw(2865));
    m_picture->setPixmap(keyPicture(tw(2520), tw(2865)));

    // The right column ends at 2640 + 4575 = 7215 twips, which leaves 210 twips to the window's
    // edge at 7425.
    const int left = tw(2640), width = tw(4575);
    auto* label3 = centredLabel(QStringLiteral("Private Key Password "), QStringLiteral("Label3"), this);
    label3->setGeometry(left, tw(180), width, tw(255));

    m_text1 = new QLineEdit(this);
    m_text1->setObjectName(QStringLiteral("Text1"));
    m_text1->setGeometry(left, tw(450), width, tw(330));

    auto* line1 = new QFrame(this);
    line1->setObjectName(QStringLiteral("Line1"));
    line1->setFrameShape(QFrame::HLine);
    line1->setFrameShadow(QFrame::Sunken);
    line1->setGeometry(left, tw(900), width, tw(60));

    auto* label6 = centredLabel(QStringLiteral("Verify Private Key Password"), QStringLiteral("Label6"), this);
    label6->setGeometry(left, tw(1050), width, tw(255));

    m_text2 = new QLineEdit(this);
    m_text2->setObjectName(QStringLiteral("Text2"));
    m_text2->setGeometry(left, tw(1320), width, tw(330));

    for (QLineEdit* t : {m_text1, m_text2}) {
        t->setFont(bold);
        // What the disc tools' password box takes; the password is the
        // first 50 characters of it, and Save says so when there are more.
        t->setMaxLength(cipher::kPasswordBoxLength);
        t->setAlignment(Qt::AlignCenter);
        // A password is not shown on the screen; typing it twice guards
        // against typing errors.
        t->setEchoMode(QLineEdit::Password);
        t->installEventFilter(this);
        // The signal comes for changes made by code as well, so clearing a filled box also brings
        // the Save button up to date.
        connect(t, &QLineEdit::textChanged, this, [this] { UpdateSaveButton(); });
    }

    // Cancel is placed from the right edge, so a pixel lost in this division widens the gap
    // between the buttons and the column stays flush.
    const int buttonWidth = (width - tw(120)) / 2;
    m_command2 = new QPushButton(QStringLiteral("Save"), this);
    m_command2->setObjectName(QStringLiteral("Command2"));
    m_command2->setFont(bold);
    m_command2->setGeometry(left, tw(1920), buttonWidth, tw(435));
    m_command1 = new QPushButton(QStringLiteral("Cancel"), this);
    m_command1->setObjectName(QStringLiteral("Command1"));
    m_command1->setFont(bold);
    m_command1->setGeometry(left + width - buttonWidth, tw(1920), buttonWidth, tw(435));
    connect(m_command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    connect(m_command1, &QPushButton::clicked, this, [this] { Command1_Click(); });

    setFixedSize(tw(7425), tw(2865));
}

void Passkeyconfig::onLoad()
{
    clearTexts();
    // Needed besides clearTexts: clearing boxes that are already empty sends no textChanged, and
    // UpdateSaveButton would not run.
    m_command2->setEnabled(false);
    if (QScreen* s = QApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    show();
    bringToFront();
    m_text1->setFocus();
}

void Passkeyconfig::onUnload()
{
    // The password should not stay in the boxes once the dialog is closed, whichever way it was
    // left.
    clearTexts();
}

void Passkeyconfig::clearTexts()
{
    m_text1->clear();
    m_text2->clear();
}

void Passkeyconfig::UpdateSaveButton()
{
    // Two empty boxes are equal too; it is the minimum length that keeps Save off then.
    m_command2->setEnabled(m_text1->text() == m_text2->text()
                           && cipher::passwordCharacters(m_text1->text()) >= cipher::kPasswordMinCharacters);
}

bool Passkeyconfig::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && (watched == m_text1 || watched == m_text2)) {
        auto* k = static_cast<QKeyEvent*>(event);
        // The main key arrives as Key_Return and the one on the number pad as Key_Enter. In the
        // second box the key saves only while the button is enabled, so it cannot get round
        // UpdateSaveButton.
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            if (watched == m_text1) {
                m_text2->setFocus();
                return true;
            }
            if (m_command2->isEnabled()) {
                Command2_Click();
                return true;
            }
        }
    }
    return Form::eventFilter(watched, event);
}

// Shows an error and makes the dialog usable again. Command2_Click turns Save off at its start and
// the texts have not changed since, so no signal would turn it on; that is done here.
void Passkeyconfig::refuse(const QString& text, bool hideFirst)
{
    if (hideFirst)
        hide();
    platform::MsgBox(text, platform::MsgIcon::Critical);
    show();
    m_command2->setEnabled(true);
}

QString Passkeyconfig::longPasswordText()
{
    return QStringLiteral("The Private Key Password is longer than 50 characters, only its first 50 characters "
                          "will be your private key. Typed whole, or only its first 50 characters, it opens your "
                          "encrypted disks. Save it?");
}

QString Passkeyconfig::saveFailedText(const QString& reason)
{
    return QStringLiteral("The private key could not be saved, the previous key stays in force: ") + reason;
}

void Passkeyconfig::Command2_Click()
{
    RunContext& c = ctx();
    // Off while the save runs, so a second click or Enter does not start another. Each early
    // return below has to turn it on again, through refuse or directly.
    m_command2->setEnabled(false);
    const QString typed = m_text1->text();

    // The button state normally rules out this case and the next, but the method is public and can
    // be called without the button.
    if (typed.isEmpty() || m_text2->text().isEmpty()) {
        refuse(QStringLiteral("Enter a Private Key to continue!"), true);
        return;
    }
    if (typed != m_text2->text()) {
        refuse(QStringLiteral("Verified Private Key does not match?"), false);
        return;
    }
    // The password is the first 50 characters of what was typed, here and
    // in the disc tools' prompts alike: a longer one is cut only when the
    // user agrees.
    const QString password = cipher::passwordOf(typed);
    // The sizes differ exactly when something was cut: 60 typed letters give a password of 50, and
    // the question is asked.
    if (password.size() < typed.size()) {
        hide();
        const int answer =
            platform::MsgBox(longPasswordText(), platform::MsgIcon::Question, platform::MsgButtons::YesNo);
        show();
        if (answer != platform::MsgYes) {
            // The answer No leaves both texts as they are, so the user can shorten them.
            m_command2->setEnabled(true);
            return;
        }
    }

    // The derivation takes a moment on purpose (it is what makes guessing
    // passwords slow).
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The self-test stays under the wait cursor, as it unlocks the record with the password again.
    // It is skipped when no key came back, so key is not dereferenced empty. Qt stacks override
    // cursors: this one needs exactly one restore.
    const auto key = cipher::createPrivateKey(password);
    const bool tested = key && keyPassesSelfTest(*key, password);
    QApplication::restoreOverrideCursor();
    hide();
    if (!key) {
        refuse(QStringLiteral("Encrypting Key Failed, Error 101"), true);
        return;
    }
    if (!tested) {
        refuse(QStringLiteral("Encription test failed, Error 102"), true);
        return;
    }

    QString why;
    // On failure the reason is in why and the boxes keep their texts, so Save can be tried again.
    if (!ACCDATA::SavePrivateKey(key->record, cipher::privateKeyText(key->fileKey), &why)) {
        refuse(saveFailedText(why), true);
        return;
    }
    clearTexts();
    m_command2->setEnabled(true);

    // The value is used up before the request is armed, so a later visit does not resume the same
    // backup again. Arming instead of calling lets this handler finish first.
    switch (c.PasskeyReturnTo) {
    case 1:
        c.PasskeyReturnTo = 0;
        requests::arm(QStringLiteral("Menu.ResumeLargeFileBackup"), 100);
        break;
    case 2:
        c.PasskeyReturnTo = 0;
        requests::arm(QStringLiteral("Menu.ResumeEncryptedBackup"), 100);
        break;
    default:
        requests::arm(QStringLiteral("Menu.CloseKeyDialog"), 10);
        break;
    }
}

void Passkeyconfig::Command1_Click()
{
    hide();
    clearTexts();
    // Dropping the return value means that a backup waiting for the key is not resumed after
    // Cancel.
    ctx().PasskeyReturnTo = 0;
    requests::arm(QStringLiteral("Menu.CloseKeyDialog"), 10);
}
