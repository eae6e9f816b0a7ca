#pragma once

#include "shell/Form.h"

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

// The licence agreement, shown on an interactive start until the user has
// accepted it: declining ends the program, accepting stores the acceptance
// and goes on to the main window and the writer configuration.
class EULA : public Form {
    Q_OBJECT
public:
    EULA();

    void onLoad() override;
    // Closing the window before accepting ends the program.
    bool queryUnload() override;

    // "I Do not Accept"
    void Command1_Click();
    // "Continue"
    void Command2_Click();
    // The KeyUp of the acceptance box.
    void Check1_KeyUp(int key);

    // The agreement as the window shows it.
    static QString agreementText();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPlainTextEdit* m_text1 = nullptr;
    QCheckBox* m_check1 = nullptr;
    QPushButton* m_command1 = nullptr;
    QPushButton* m_command2 = nullptr;
    bool m_accepted = false;
};
