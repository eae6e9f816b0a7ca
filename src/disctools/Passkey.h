#pragma once

#include "base/KeyStore.h"

#include <QByteArray>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace disctools {

// The private-key password prompt of the disc tools. The typed password is
// checked against the verifier of the disc's key record exactly as Corvane
// derives it (cipher::unlockFileKey); the password is never read from the
// disc. The derivation runs off the window thread, so the window and the
// disc watch keep running meanwhile.
//
// The host makes the prompt with its caption ("  Encrypted Disk  -  Login"
// in CvViewer, " Corvane Split Disk" in Cvrj), opens it, and answers its
// signals: unlocked() after a right password (the prompt has hidden itself;
// the host shows its own window and closes the prompt shortly after), and
// exitRequested() for Exit (the host ends the program).
class Passkey : public QWidget {
    Q_OBJECT
public:
    Passkey(const QString& caption, const cipher::KeyRecord& record, QWidget* parent = nullptr);
    ~Passkey() override;

    // Shows the prompt, not modal, with the keyboard focus in the password box.
    void open();

    // Login (also Enter in the password box) and Exit.
    void Command2_Click();
    void Command1_Click();

    QLineEdit* passwordBox() const { return m_text1; }
    bool checking() const { return m_checking; }

signals:
    // Login was pressed (CvViewer clears its decipher-progress flag here).
    void loginStarted();
    // The password was right; fileKey is the key of the disc's files.
    void unlocked(const QByteArray& fileKey);
    void exitRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QByteArray deriveOffThread(const QString& password);
    void setButtonsEnabled(bool on);

    cipher::KeyRecord m_record;
    QLabel* m_image1 = nullptr;
    QLabel* m_label3 = nullptr;
    QLineEdit* m_text1 = nullptr;
    QPushButton* m_command1 = nullptr; // Exit
    QPushButton* m_command2 = nullptr; // Login
    bool m_checking = false;
};

} // namespace disctools
