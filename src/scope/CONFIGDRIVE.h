#pragma once

#include "engine/SearchDrives.h"
#include "shell/Form.h"

#include <QVector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

// The drives to search: twelve slots, four each for hard disks, removable
// disks and network drives, filled with the drives present now and ticked
// with the drives the backups search. The slots (`Check1`..`Check12`,
// `Label4`..`Label15`) show the engine's choice of drives
// (engine::SearchDrives), a tick changes it, and Save stores its row in
// `drives`.
class CONFIGDRIVE : public Form {
    Q_OBJECT
public:
    CONFIGDRIVE();

    void onLoad() override;
    void onUnload() override;

    // The slot filling (the Click of the hidden `Command1`). Drives to
    // search that cannot be read are said in a box and the window closes:
    // it never offers to save a choice made on drives it did not read
    // (false then).
    bool Command1_Click();
    // Save. A save the database refuses says so and leaves the window open.
    void Command2_Click();
    // Exit.
    void Command3_Click();

    // Slot k (0..11): its check box and its label.
    QCheckBox* slotCheck(int k) const { return m_checks.value(k); }
    QLabel* slotLabel(int k) const { return m_labels.value(k); }

    // The message shown when the drives could not be stored.
    static QString saveFailedText(const QString& reason);

private:
    // The drives offered and which of them the user has ticked.
    engine::SearchDrives m_choice;
    QVector<QCheckBox*> m_checks;
    QVector<QLabel*> m_labels;
    QComboBox* m_drive1 = nullptr;
    QPushButton* m_command1 = nullptr;
    QPushButton* m_command2 = nullptr;
    QPushButton* m_command3 = nullptr;
};
