#pragma once

#include "discs/DiscDialog.h"

// Wipes a rewritable disc outside any backup run: every erasable disc gets
// one full erase per Continue, then the tray opens and the dialog waits for
// the next disc. An elapsed-time clock runs in the caption while the disc is
// erased.
class InsertErase : public DiscDialog {
    Q_OBJECT
public:
    InsertErase();
    void onLoad() override;

    void Command2_Click() override;
    void Timer5_Timer() override; // erase-state poll
    void Timer7_Timer();          // elapsed-time clock
    void AnimateErase(int state) override;
    void mcdb_OnEraseDone(int deviceId, bool failed) override;

    int EraseSeconds() const { return m_eraseSeconds; }
    // " Full Erase - m:ss"
    static QString clockCaption(int seconds);

protected:
    void decide() override;

private:
    int m_eraseSeconds = 0;
};
