#pragma once

#include "support/RecordingBurnControl.h"

#include <QPointer>
#include <functional>
#include <vector>

// The burning control the programs use (the real one, on the virtual drives)
// with a hand on the end of a write or a verification: the end of the phase
// the test holds is kept back from the window, and meanwhile the control
// reads as still writing (or verifying), until the test lets it go. The disc
// is written and read back for real; only the moment the window learns of
// the end is the test's. So a test keeps a window in the middle of its write
// or its verification for as long as something else takes, without a real
// wait and without a faked burn.
//
//   HeldBurnControl::install();                       // every create() from now on
//   HeldBurnControl::holdNext(HeldBurnControl::Phase::Write);
//   ... start the burn; wait until HeldBurnControl::holding() ...
//   HeldBurnControl::letGo();                         // the window goes on
//   HeldBurnControl::uninstall();
class HeldBurnControl : public RecordingBurnControl {
    Q_OBJECT
public:
    enum class Phase { None, Write, Verify };

    // Every MCDBControl::create() gives a held control over a real one from
    // now on; uninstall restores the plain factory and forgets a held end.
    static void install();
    static void uninstall();
    // The next write (or verification) of any control is held: its done
    // event(s) wait for letGo().
    static void holdNext(Phase phase);
    // Whether a held phase has ended on the disc and waits for letGo().
    static bool holding();
    // The phase that is held or will be (None once it was let go).
    static Phase heldPhase();
    // Hands the kept events on to the window, in the order they came.
    static void letGo();

    explicit HeldBurnControl(QObject* parent = nullptr);
    ~HeldBurnControl() override;

    int Burn() override;
    int State() override;
    bool VerifyDisc(bool stopOnMismatch, bool fireEventOnAllFiles) override;

protected:
    void innerWriteDone(int deviceId, bool failed) override;
    void innerVerifyDone(int deviceId, int fileId, bool failed) override;

private:
    // A done event of the real control: kept while its phase is held here.
    void pass(Phase phase, bool final, std::function<void()> emitIt);

    // The phase of this control that is held (its events are kept).
    Phase m_held = Phase::None;
};
