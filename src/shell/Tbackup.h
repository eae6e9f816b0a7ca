#pragma once

#include "shell/Form.h"

class QLabel;
class QPushButton;

// The mode chooser: after a start item has set BackupFamily and ContinueFlag
// the user picks manual, automatic, or automatic and power off; the choice
// becomes BackupMode, BackupKindText and UnattendedRun, and the run goes on
// to the first-disc dialog (new set) or the next-disc dialog (continued set).
class Tbackup : public Form {
    Q_OBJECT
public:
    Tbackup();
    ~Tbackup() override;

    void onLoad() override;
    void onUnload() override;
    bool queryUnload() override;

    // The three choices.
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();

    // 0 from the chooser's load, 1 once a button was pressed.
    static int ModeChosen();

    // The operation code of (family, continue state, button 1..3); 0 where
    // the combination offers no way.
    static int modeFor(int family, int continueFlag, int button);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void choose(int button);
    void closedWithoutChoice();

    QLabel* m_image6 = nullptr;
    QPushButton* m_buttons[3] = {};
    bool m_closeHandled = false;
};
