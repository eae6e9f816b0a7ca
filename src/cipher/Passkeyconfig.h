#pragma once

#include "shell/Form.h"

class QLabel;
class QLineEdit;
class QPushButton;

// The private-key dialog: the user types the password twice; Save derives
// the file key from its first 50 characters (asking first when there are
// more), checks it, stores it (ACCDATA::SavePrivateKey) and
// hands back to where the menu came from (PasskeyReturnTo). Cancel leaves
// without a key. The password itself is never stored.
class Passkeyconfig : public Form {
    Q_OBJECT
public:
    Passkeyconfig();

    void onLoad() override;
    void onUnload() override;
    // No close box: Save or Cancel are the ways out.
    bool queryUnload() override { return false; }

    // Save is enabled exactly when both texts are equal and hold at least
    // six characters (run after every change of either box).
    void UpdateSaveButton();
    // "Save"
    void Command2_Click();
    // "Cancel": back to the menu without a key.
    void Command1_Click();

    // The message shown when the key could not be stored.
    static QString saveFailedText(const QString& reason);
    // The question Save asks before it cuts a password of more than 50
    // characters.
    static QString longPasswordText();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refuse(const QString& text, bool hideFirst);
    void clearTexts();

    QLabel* m_picture = nullptr;
    QLineEdit* m_text1 = nullptr;
    QLineEdit* m_text2 = nullptr;
    QPushButton* m_command2 = nullptr;
    QPushButton* m_command1 = nullptr;
};
