#include "support/HeldBurnControl.h"

#include "burner/IsoBurnControl.h"

#include <QTimer>

#include <utility>

namespace {

struct Hold {
    // The phase whose next start is held.
    HeldBurnControl::Phase next = HeldBurnControl::Phase::None;
    // The phase held right now, and whether its end came in.
    HeldBurnControl::Phase held = HeldBurnControl::Phase::None;
    bool ended = false;
    // The kept events, in the order they came.
    std::vector<std::pair<QPointer<HeldBurnControl>, std::function<void()>>> kept;
    std::vector<QPointer<HeldBurnControl>> holders;
};

Hold& hold()
{
    static Hold h;
    return h;
}

} // namespace

void HeldBurnControl::install()
{
    hold() = Hold();
    MCDBControl::setFactory([](QObject* parent) { return new HeldBurnControl(parent); });
}

void HeldBurnControl::uninstall()
{
    MCDBControl::setFactory(nullptr);
    hold() = Hold();
}

void HeldBurnControl::holdNext(Phase phase)
{
    hold().next = phase;
}

bool HeldBurnControl::holding()
{
    return hold().held != Phase::None && hold().ended;
}

HeldBurnControl::Phase HeldBurnControl::heldPhase()
{
    return hold().held != Phase::None ? hold().held : hold().next;
}

void HeldBurnControl::letGo()
{
    Hold& h = hold();
    auto kept = std::exchange(h.kept, {});
    for (const QPointer<HeldBurnControl>& c : h.holders) {
        if (c)
            c->m_held = Phase::None;
    }
    h.holders.clear();
    h.held = Phase::None;
    h.ended = false;
    // Queued, as the control's own events are: never inside the caller.
    for (auto& [control, emitIt] : kept) {
        if (control)
            QTimer::singleShot(0, control.data(), emitIt);
    }
}

HeldBurnControl::HeldBurnControl(QObject* parent)
    : RecordingBurnControl(parent, new IsoBurnControl)
{
}

void HeldBurnControl::innerWriteDone(int device, bool failed)
{
    pass(Phase::Write, true, [this, device, failed] { emit OnWriteDone(device, failed); });
}

void HeldBurnControl::innerVerifyDone(int device, int fileId, bool failed)
{
    pass(Phase::Verify, fileId == -1, [this, device, fileId, failed] { emit OnVerifyDone(device, fileId, failed); });
}

HeldBurnControl::~HeldBurnControl() = default;

void HeldBurnControl::pass(Phase phase, bool final, std::function<void()> emitIt)
{
    if (m_held != phase) {
        emitIt();
        return;
    }
    hold().kept.emplace_back(QPointer<HeldBurnControl>(this), std::move(emitIt));
    if (final)
        hold().ended = true;
}

int HeldBurnControl::Burn()
{
    const bool held = hold().next == Phase::Write;
    if (held) {
        hold().next = Phase::None;
        hold().held = Phase::Write;
        hold().ended = false;
        hold().holders.emplace_back(this);
        m_held = Phase::Write;
    }
    const int started = RecordingBurnControl::Burn();
    if (!started && held) {
        // Nothing started, so no end will come: the hold waits for the next.
        m_held = Phase::None;
        hold().held = Phase::None;
        hold().next = Phase::Write;
    }
    return started;
}

bool HeldBurnControl::VerifyDisc(bool stopOnMismatch, bool fireEventOnAllFiles)
{
    if (hold().next == Phase::Verify) {
        hold().next = Phase::None;
        hold().held = Phase::Verify;
        hold().ended = false;
        hold().holders.emplace_back(this);
        m_held = Phase::Verify;
    }
    // A verification that cannot start still ends with its event.
    return RecordingBurnControl::VerifyDisc(stopOnMismatch, fireEventOnAllFiles);
}

int HeldBurnControl::State()
{
    const int s = RecordingBurnControl::State();
    // The disc is done with, the window is not told yet.
    if (m_held == Phase::Write && s == StateIdle)
        return StateWriting;
    if (m_held == Phase::Verify && s == StateIdle)
        return StateVerifying;
    return s;
}
