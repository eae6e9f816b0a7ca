#pragma once

#include "engine/BackupSet.h"
#include "engine/BurnSession.h"
#include "engine/SetMoment.h"
#include "shell/Form.h"
#include "writer/WriterFormat.h"
#include "writer/WriterPanels.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

class MCDBControl;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStatusBar;

namespace writer {

// A timer as the window's timers work: an interval (0 = disarmed) and an
// enabled flag; it ticks while both allow it. Delays go through the
// program clock.
class WindowTimer : public QObject {
    Q_OBJECT
public:
    WindowTimer(const QString& name, QObject* parent, std::function<void()> onTick);
    void setInterval(int ms);
    int interval() const { return m_interval; }
    void setEnabled(bool on);
    bool isEnabled() const { return m_enabled; }
    bool isRunning() const { return m_timer.isActive(); }

private:
    void apply();
    QTimer m_timer;
    int m_interval = 0;
    bool m_enabled = true;
    std::function<void()> m_onTick;
};

} // namespace writer

// The window in which one disc of a backup set is written: it composes the
// disc image through its burning control, burns it, checks and verifies it,
// counts the set down and hands over to the next disc or the end of the run.
class WriteFiles : public Form {
    Q_OBJECT
public:
    WriteFiles();
    ~WriteFiles() override;

    void onLoad() override;
    void onUnload() override;
    // No close box: a close from the desktop would take the burning control
    // and the burn with it, and leave the run without its end. The window
    // goes only when the end of the run (or "Retry") unloads it.
    bool queryUnload() override { return false; }

    // ---- public operations ----
    // The burn job of one disc (also the Click of the off-screen "Burn").
    Q_INVOKABLE void Command1_Click();
    Q_INVOKABLE void RESETFRAME();
    Q_INVOKABLE void FAULT();
    Q_INVOKABLE void FAULTRECORDED();

    // ---- operator actions ----
    void Command6_Click(); // "Exit"
    void Command8_Click(); // "Retry"
    void Command2_Click(); // "Abort Copy"
    void CBSPEED_Click();

    // ---- monitoring ----
    void Timer1_Timer();
    void ShowKitState(int state);
    void ShowWriteCounters();
    void ShowDiscInfo();
    void ResetProgressDisplay();
    void Timer9_Timer();
    void Timer10_Timer();
    void CheckWriteAndStartVerify(engine::BurnSession::WriteFault fault);
    void FinishVerifiedDisc(bool verified);

    // ---- events of the burning control ----
    void mcdb_OnWriteDone(int deviceId, bool failed);
    void mcdb_OnVerifyDone(int deviceId, int fileId, bool failed);
    // A file the verification did not count: its source changed while the
    // disc was written or since (engine::BurnSession::fileChanged).
    void verifyFoundChanged(int deviceId, int fileId);
    void mcdb_OnEraseDone(int deviceId, bool failed);

    MCDBControl* mcdb() const { return m_mcdb; }
    // The session of the window's burns: its state is asked there.
    engine::BurnSession* session() const { return m_session; }
    QString panelText(int panel) const;
    writer::WindowTimer* timer(int n) const;
    qint32 closingSeconds() const { return m_closingSeconds; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* e) override;

private:
    void buildUi();
    void setPanel(int panel, const QString& text);
    void yield();
    void pause(int ms);
    // Lets window events run before and after the pause.
    void yieldAndPause(int ms);
    void logEvent(const QString& text);
    // The burn job's refusal while another Corvane run holds the drive.
    void refuseBusyDrive();
    void armFinish(int ms);
    void focusAway();
    // Panel 1: the time still needed by the MB total and done and the speed
    // in KB/s that those labels show; left as it is when there is none.
    void showRemainingTime(const writer::Progress& progress);
    // Whether the poll refreshes the write or verify counters this time.
    bool countersDue();
    // Disarms the start requests that a new burn would repeat.
    void disarmStarts();

    // The burn job and its last stage.
    void runBurnJob(bool newAttempt);
    bool composeImage();
    void spaceCheckAndBurn();
    void setImageOptions();
    // The failure report of the burn job and the write check.
    void failureReport(const QString& panel, const QString& event, bool setIdle = true);

    // Start requests.
    void startFromListing(const QString& sender, bool unloadFirst);
    void startFromDialog(const QString& sender);

    // Status windows of the shell, reached by name.
    void setListWindowBar(double max, double value, bool setMax, bool setValue);
    void tidyCompletedSet(int backupMode);
    // After a verified disc: what it did not copy whole, kept for the
    // set's record (engine::verifieddiscs); a row when it cannot be kept.
    void keepWhatTheDiscHolds(const engine::BackupSet& set, const QString& bin);

    MCDBControl* m_mcdb = nullptr;

    // Frames
    QWidget* m_image3 = nullptr;
    QGroupBox* m_frame5 = nullptr;
    QGroupBox* m_frame3 = nullptr;
    QGroupBox* m_frame1 = nullptr;
    QGroupBox* m_frame2 = nullptr;
    QGroupBox* m_frame4 = nullptr;
    QGroupBox* m_frame6 = nullptr;
    QStatusBar* m_sb1 = nullptr;
    QLabel* m_panel1 = nullptr;
    QLabel* m_panel2 = nullptr;

    // Task boxes Check1..Check7
    writer::TaskBox* m_check[8] = {};

    // Labels by number (Label3 .. Label44) and msg
    QLabel* L(int n) const;
    QHash<int, QLabel*> m_labels;
    // The disc as its panel shows it (ShowDiscInfo).
    engine::DiscState m_disc;
    QLabel* m_msg = nullptr;
    QLabel* m_label6 = nullptr;
    writer::FloatBar* m_pbarDisc = nullptr;
    writer::FloatBar* m_pBarBuffHW = nullptr;
    writer::FloatBar* m_pBarBufferSW = nullptr;
    writer::FloatBar* m_pb1 = nullptr;
    QListWidget* m_lbDebug = nullptr;

    // Failure panel
    QLineEdit* m_text4 = nullptr;
    QComboBox* m_cbSpeed = nullptr;
    QPushButton* m_command6 = nullptr;
    QPushButton* m_command8 = nullptr;

    // Off-screen controls
    QPushButton* m_command1 = nullptr;
    QPushButton* m_command2 = nullptr;
    QPushButton* m_command3 = nullptr;
    QLineEdit* m_text2 = nullptr;
    QLabel* m_lSize = nullptr;

    writer::WindowTimer* m_timer1 = nullptr;
    writer::WindowTimer* m_timer9 = nullptr;
    writer::WindowTimer* m_timer10 = nullptr;

    qint32 m_closingSeconds = 0;
    // What the poll last found of the write and of the verification: the
    // time left is computed from these, never read back from a label.
    writer::Progress m_writeProgress;
    writer::Progress m_verifyProgress;
    // The burn of the disc: the write, its check and the verification.
    engine::BurnSession* m_session = nullptr;
    bool m_eraseContinuation = false; // the next burn job continues the attempt after our quick erase
    bool m_inPoll = false;
    QElapsedTimer m_verifyShown;
    QElapsedTimer m_countersShown; // when the poll's counters were last refreshed
    QStringList m_changedFiles; // left out of the disc being written: changed since the listing
    QStringList m_changedSinceBurn; // on the disc, not verified: the source changed since the burn
    QStringList m_changedInBurn; // on the disc as far as it still was, not verified: it changed while it was burnt
    QStringList m_changedInBurnUnlisted; // of those, the ones the disc's error list could not take
    QStringList m_verifyFailed; // on the disc, its check failed
    bool m_leftOutUnnamed = false; // the composition left out a file its error list cannot name
    engine::SetMoment m_setMoment; // when the set being written was listed
    // Folders whose files the disc library could not write all together,
    // with how many were left out.
    QVector<QPair<QString, int>> m_crowdedFolders;
    QStringList m_noFreePlace; // left out: neither its place nor its Errors folder name was free
    QPointer<QProgressBar> m_listBar; // PB1 of the list-loading window while the list loads      // when the verify display was last refreshed
    bool m_unloaded = false;
    bool m_placed = false;
};
