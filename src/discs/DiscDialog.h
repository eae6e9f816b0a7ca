#pragma once

#include "engine/DiscVerdict.h"
#include "shell/Form.h"

#include <QString>
#include <functional>

class MCDBControl;
class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QTimer;

// The machinery the four disc dialogs share: a black picture window that
// plays a disc going in, waits for Continue, gives the writer a moment,
// reads the disc through its burning control into a hidden panel, erases a
// rewritable disc when it must and refuses an unusable one. Each dialog
// decides and hands on in its own way; what is here is the reference
// behaviour of the first-disc dialog.
//
// Sizes are kept in twips as the dialogs reckon them (15 twips a pixel);
// the window's outer size is the client area plus a frame of 90 x 375
// twips.
class DiscDialog : public Form {
    Q_OBJECT
public:
    explicit DiscDialog(const QString& formName);
    ~DiscDialog() override;

    // ---- Handlers, public so the program and tests can reach them by name ----
    virtual void Command1_Click(); // Continue
    virtual void Command2_Click(); // Cancel
    virtual void Timer2_Timer();   // erase animation by the control's state
    virtual void Timer4_Timer();   // insert animation
    virtual void Timer5_Timer();   // erase animation
    virtual void Timer6_Timer();   // detecting animation and readiness test
    virtual void StartDetection(); // Timer1
    virtual void DetectDisc();
    virtual void mcdb_OnEraseDone(int deviceId, bool failed);
    void ClearMediaInfo();
    virtual void AnimateErase(int state);

    // ---- What tests and neighbours read ----
    MCDBControl* mcdb() const { return m_mcdb; }
    int PictureStep() const { return m_pictureStep; }
    int TickStep() const { return m_tickStep; }
    int EraseStep() const { return m_eraseStep; }
    // The name of the stored picture Image1 shows ("Insert 4", "ERASE 2", ...).
    QString picture() const { return m_picture; }
    int widthTwips() const { return m_widthTwips; }
    int heightTwips() const { return m_heightTwips; }
    bool busyPointer() const { return m_busyPointer; }
    // The timer of that number (1 to 7 as the dialog has them), or nullptr.
    QTimer* timer(int n) const;
    // Whether a timer runs (for Timer1 of the dialogs: whether the request
    // is armed).
    bool timerArmed(int n) const;
    // The panel's texts by label name ("Label16", "Label25", ...).
    QString panelText(const QString& label) const;

    // The stored picture by its name, as the dialogs ship it.
    static QPixmap storedPicture(const QString& name);

    void onUnload() override;
    // The dialogs have no close box: they end through their own buttons or
    // the receiver of their hand-on, never through a window-manager close.
    bool queryUnload() override { return false; }

protected:
    // Return and Enter press the button that has the focus, else the
    // default button (Cancel), so the dialog can be driven from the
    // keyboard when its buttons lie out of sight.
    void keyPressEvent(QKeyEvent* e) override;
    // Makes timer n with its handler (the detecting animation's timer and
    // the dialogs' own timers).
    void makeTimer(int n, std::function<void()> handler);

    // ---- Steps of the family ----
    // The family's load (steps 1 to 5).
    void familyLoad();
    // Continue: the detecting caption and animation at the working height
    // (twips), the writer selected again when asked, the panel cleared.
    void beginDetection(int workingHeightTwips, bool selectWriterAgain);
    // The detection up to the decisions: caption, WriterName, media class
    // and the panel.
    void readDisc();
    // Erase start: the timer, the step, the first frame, the caption, the
    // call.
    void startErase(bool quick, int step, const QString& caption);
    // The end of a successful erase: its picture and caption, then a pause
    // of pauseMs. False when the dialog was unloaded meanwhile.
    bool showEraseSuccess(const QString& caption, int pauseMs);
    // The box of a failed erase, the buttons on again and the dialog hidden
    // behind it. False when the dialog was unloaded meanwhile.
    bool eraseFailedBox(const QString& text);
    // Refuses the current disc with a box and offers the buttons again.
    virtual void ReturnToInsertState(const QString& message);
    // The insert state again: full height, the insert animation, the
    // buttons on. False when the dialog was unloaded meanwhile.
    bool showInsertState();
    // The dialog's own step after a writable disc; all timers stopped.
    virtual void handOn() {}
    // The verdict on the disc the panel shows (engine::discVerdict by
    // m_use), shown with the texts of m_verdicts.
    virtual void decide();
    // A disc the decisions refuse; the first-disc dialog returns to the
    // insert state with a box.
    virtual void refuseDisc(const QString& message) { ReturnToInsertState(message); }
    // A writable disc; the first-disc dialog stops every timer and hands on.
    virtual void acceptDisc();

    // ---- Small tools ----
    void showPicture(const QString& name);
    // The next frame of the erase animation (ERASE 1 to 4 and back) by the
    // tick step.
    void nextEraseFrame();
    // The next frame of the detecting animation by the picture step.
    void nextDetectingFrame();
    void setBusyPointer(bool busy);
    void setWidthTwips(int w);
    void setHeightTwips(int h);
    void setClientTwips(int w, int h);
    // Where the tops of Continue and Cancel lie (pixels). By default the
    // insert state's height holds them and the working height does not.
    void setButtonTop(int top);
    // Continue and Cancel side by side at their top, centred in the width.
    void placeButtons();
    void armTimer(int n, int ms);
    void stopTimer(int n);
    void stopTimers(std::initializer_list<int> ns);
    bool isArmed(int n) const { return timerArmed(n); }
    // Lets window events run; false when the dialog was unloaded meanwhile,
    // so the handler must not go on.
    bool yieldEvents();
    void repaintNow();
    // Places the window in the middle of its screen.
    void centerOnScreen();
    // Shows a modal box with the critical icon, the dialog hidden meanwhile
    // by the caller as its step says.
    void criticalBox(const QString& text);
    // A user's Continue puts a fresh blank into a virtual drive whose tray
    // is empty, as a user would put a disc in.
    void putBlankIntoEmptyVirtualTray();
    // A refusal for no disc detected, with why the writer can hold none at
    // all when that is so (a virtual drive whose folder is a file).
    QString noDiscText(const QString& refusal) const;
    void selectWriter();
    // The hidden box of a media class (Check9 none .. Check5 Blu-ray); null
    // for no class.
    QCheckBox* classBox(discplan::MediaClass c) const;
    void setButtonsEnabled(bool on);
    bool unloaded() const { return m_unloaded; }

    // The state row of the set the run writes (engine::discVerdict asks for
    // it); not read when the run writes no set.
    static engine::SetRow setRowOfTheRun();

    // Text of a boolean answer of the control: "True", "False", or empty
    // when the call failed.
    static QString boolText(engine::Answer answer);
    // blocks x 0.002 in the general number format ("4590.208").
    static QString spaceText(qint64 blocks);
    // The refusal of a disc the set being written still needs.
    static QString writtenDiscText(int disc);

    // Controls
    QLabel* Image1 = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
    QFrame* m_panel = nullptr;
    QFrame* m_mediaFrame = nullptr;
    QLabel* Label16 = nullptr; // media class
    QLabel* Label31 = nullptr; // volume label
    QLabel* Label18 = nullptr; // sessions
    QLabel* Label22 = nullptr; // total space
    QLabel* Label20 = nullptr; // free space
    QLabel* Label25 = nullptr; // writable
    QLabel* Label27 = nullptr; // erasable
    QCheckBox* Check5 = nullptr;
    QCheckBox* Check6 = nullptr;
    QCheckBox* Check7 = nullptr;
    QCheckBox* Check8 = nullptr;
    QCheckBox* Check9 = nullptr;

    // Timers 1 to 7; Timer1 is the detection request to itself. A timer
    // that carries another window's request is that request.
    QTimer* m_timers[8] = {};
    DeferredRequest* m_requestTimers[8] = {};
    MCDBControl* m_mcdb = nullptr;

    // The disc the last detection read, as its panel shows it.
    engine::DiscState m_disc;
    // What the disc is wanted for: the rules of its verdict.
    engine::DiscUse m_use = engine::DiscUse::FirstDisc;

    // The caption ReturnToInsertState sets.
    QString m_insertCaption = QStringLiteral("Insert Disk");

    // The texts in which the dialogs' refusals differ; the defaults are the
    // first-disc dialog's.
    struct Verdicts {
        // No disc in the drive.
        QString noDisc = QStringLiteral("No Disk Detected, Check disk is inserted correctly");
        // Put before the refusal of a disc the set being written holds.
        QString writtenPrefix;
        // The caption of the quick erase of a disc that is not writable.
        QString reErase = QStringLiteral("Quick reErase Disk");
        QString notWritable = QStringLiteral("Disk is not Writable, try another disk");
        // Still not writable after the full erase.
        QString eraseFailed = QStringLiteral("Erase Failed, disk is not Writable, try another disk");
        QString unavailable = QStringLiteral("Disk Information not available, try another disk");
        // Window events run before the last refusal.
        bool yieldBeforeUnavailable = true;
    };
    Verdicts m_verdicts;

    int m_pictureStep = 1;
    int m_tickStep = 0;
    int m_eraseStep = 0;
    // The erase started by this dialog whose done event is still owed.
    bool m_erasePending = false;

private:
    void eraseDoneSlot(int deviceId, bool failed);

    QString m_picture;
    int m_widthTwips = 5160;
    int m_heightTwips = 3915;
    // Client height 236 px in the insert state, 193 px while working: the
    // buttons at 195 can only be reached in the insert state.
    int m_buttonTop = 195;
    bool m_busyPointer = false;
    bool m_unloaded = false;
};

namespace discs {
// Locks the user's session (the result is not examined).
void lockWorkstation();
// The dialogs' caption of message boxes.
QString boxTitle();
} // namespace discs
