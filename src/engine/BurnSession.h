#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class MCDBControl;

namespace engine {

// One burn of a prepared image, as the writer window and the writer
// configuration's test burn both run it: the write, the write check and the
// verification. The session decides; a window asks it and shows what it
// emits.
//
// The session owns the state of its burn; a window asks it (state()) and
// moves it only through the session's own steps:
//   0 no burn, 1 the write asked for, 2 writing, 3 written (closing the
//   session or done), 4 the write checked and the verification asked for,
//   5 verifying (seen or ended); 7 a window preparing a burn (checking the
//   disc and composing the image, prepare()).
// A window's poll hands each reading of the control's State to observe();
// on an idle reading it calls settle(), which judges the write once its done
// event has come in and calls the verdict once the verification's final
// event has.
class BurnSession : public QObject {
    Q_OBJECT
public:
    enum State : int {
        NoBurn = 0,
        WriteAsked = 1,
        Writing = 2,
        Written = 3,
        VerifyAsked = 4,
        Verifying = 5,
        Preparing = 7,
    };

    // What the write check found, by the control's counters.
    enum class WriteFault {
        None,
        AmountsDiffer,   // the written amount, in MB as shown, is not the image's
        BlocksShort,     // fewer (or more) blocks written than the image holds
        DriveBufferHeld, // the drive's buffer still holds data
        CacheHeld,       // the program's cache still holds data
    };

    // How long a session counts as a burn in progress (inProgress()).
    enum class Span {
        // From prepare() until the burn ends: one burn on its own (the
        // writer configuration's test).
        OneBurn,
        // The session's whole life: the writer of a run's set has the drive
        // from its first disc to its last, between the discs and after a
        // failure too, while it composes hidden as while it writes.
        WholeLife,
    };

    // The session listens to the control's write and verify events.
    BurnSession(MCDBControl& control, Span span, QObject* parent = nullptr);
    ~BurnSession() override;

    int state() const { return m_state; }
    // Whether this session has a burn in progress now.
    bool inProgress() const;
    // Whether any session of this program has: what the program answers the
    // disc tools, which do not start while Corvane writes a disc.
    static bool anyInProgress();
    // Blocks of the image being written, as the control gave them when the
    // write was asked for (a control need not size an image again once it
    // is burnt).
    qint64 image() const { return m_image; }
    // Whether the running write's done event has come in.
    bool writeDone() const { return m_writeDone; }
    // Whether the verification's final event has come in, and its answer.
    bool verifyFinished() const { return m_verifyFinished; }
    bool verified() const { return m_verified; }

    // A window prepares a burn (state 7): it checks the disc, sets the
    // speed and composes the image before write().
    void prepare();
    // Starts writing the prepared image of `image` blocks (state 1). False,
    // with the state 0, when the control could not start.
    bool write(qint64 image);
    // One reading of the control's State by a window's poll: the state of
    // the burn moves on by it. Answers the state before the reading.
    int observe(int controlState);
    // What an idle drive lets happen: the write judged once its done event
    // has come in (writeChecked), the verdict once the verification's final
    // event has (verdict). Answers whether it did either.
    bool settle();
    // The write check by the control's own counters against the image.
    WriteFault checkWrite();
    // Starts the verification of the written disc (state 4 stays).
    bool verify();
    // The burn is over (a failure, or the verdict shown): state 0.
    void end();

    // Shows the burn in a window: its procedures for the control's write
    // and verify events (the final one with FileId -1), and what it does
    // with the write check and the verdict.
    template <class Window, class Checked, class Verdict>
    void showIn(Window* window, void (Window::*writeDone)(int, bool), void (Window::*verifyDone)(int, int, bool),
                Checked checked, Verdict verdictShown)
    {
        connect(this, &BurnSession::writeEnded, window, writeDone);
        connect(this, &BurnSession::fileVerified, window, verifyDone);
        connect(this, &BurnSession::verifyEnded, window,
                [window, verifyDone](int deviceId, bool failed) { (window->*verifyDone)(deviceId, -1, failed); });
        connect(this, &BurnSession::writeChecked, window, checked);
        connect(this, &BurnSession::verdict, window, verdictShown);
    }

    // The failure text of a write fault, before the control's ErrorString,
    // and its number in the event log.
    static QString faultText(WriteFault fault);
    static int faultNumber(WriteFault fault);

signals:
    void stateChanged(int state);
    // The control's done event of the write.
    void writeEnded(int deviceId, bool failed);
    // The write check: WriteFault::None lets the verification go on (the
    // state is then 4); any other fault ends the burn (state 0).
    void writeChecked(engine::BurnSession::WriteFault fault);
    // One verified file, by the control's FileId.
    void fileVerified(int deviceId, int fileId, bool failed);
    // One file the verification did not count: its source is no longer the
    // file the burn wrote (MCDBControl::FileChanged), which says nothing of
    // the disc. It comes instead of fileVerified.
    void fileChanged(int deviceId, int fileId);
    // The verification's final event. The state becomes 5 after its slots
    // have run, unless one of them ended the burn.
    void verifyEnded(int deviceId, bool failed);
    // The verification is over and the drive idle: the burn's outcome.
    void verdict(bool verified);

private:
    void setState(int s);
    void onWriteDone(int deviceId, bool failed);
    void onVerifyDone(int deviceId, int fileId, bool failed);

    QPointer<MCDBControl> m_control;
    Span m_span = Span::OneBurn;
    int m_state = NoBurn;
    qint64 m_image = 0;
    bool m_writeDone = false;
    bool m_verifyFinished = false;
    bool m_verified = false;
};

} // namespace engine
