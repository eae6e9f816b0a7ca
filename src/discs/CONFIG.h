#pragma once

#include "engine/BurnSession.h"
#include "engine/WriteSpeed.h"
#include "shell/Form.h"
#include "writer/WriterPanels.h"

#include <QHash>
#include <QPixmap>

class MCDBControl;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStatusBar;
class QTimer;

// The writer configuration: the user chooses the burner every backup writes
// with and its write speed, and saves the choice at once or proves it first
// by a test burn of the manual (help.pdf) onto a disc labelled "TESTCD".
//
// Two views in one window: the configuration view (device list, speed
// chooser, Exit / Save / Test) and the test view (task boxes, the disc,
// writing, verify and failure panels, the status bar).
class CONFIG : public Form {
    Q_OBJECT
public:
    CONFIG();
    ~CONFIG() override;

    void onLoad() override;
    void onUnload() override;
    // The window has no close box; it ends through its own buttons, its
    // save request, the Success window or the first-disc dialog's Cancel.
    bool queryUnload() override { return false; }

    // ---- requests (Timer3, Timer4, Timer6) ----
    void StartDeviceDetection();
    void StartTestBurn();
    void CloseAfterSave();

    // ---- buttons ----
    void Command5_Click(); // "Exit" of the configuration view
    void Command6_Click(); // "Exit" of the failure panel
    void Command9_Click(); // "Save Device(s) No test"
    void Command4_Click(); // "Test Device && Save as Default"
    void Command7_Click(); // "Display Devices"
    void Command8_Click(); // "Retest Burner"
    void Command2_Click(); // "Abort Copy"
    // The test burn (also the "Burn" button).
    void Command1_Click();
    void RESETFRAME();

    // ---- devices and speeds ----
    void LoadDevices();
    void cbDevices_Click();
    void SPEED1_Click();
    void CBSPEED_Click();

    // ---- the test burn ----
    void ShowDiscInfo();
    void ResetTestDisplay();
    void Timer1_Timer();
    void ShowBurnProgress(int state);
    void ShowWriteProgress();
    void CheckWriteThenVerify(engine::BurnSession::WriteFault fault);
    void ReportVerifyResult(bool verified);
    void mcdb_OnWriteDone(int deviceId, bool failed);
    void mcdb_OnEraseDone(int deviceId, bool failed);
    void mcdb_OnVerifyDone(int deviceId, int fileId, bool failed);

    // ---- what tests and neighbours read ----
    MCDBControl* mcdb() const { return m_mcdb; }
    // The session of the window's burns: its state is asked there.
    engine::BurnSession* session() const { return m_session; }
    // Panel 1 (device) or 2 (current step) of the status bar.
    QString panelText(int panel) const;
    // The picture the banner shows: "Image3", "Image4" or "Image5".
    QString banner() const { return m_banner; }
    // The interval of the poll Timer1 in ms (0: stopped).
    int timer1Interval() const { return m_timer1Interval; }
    int heightTwips() const { return m_heightTwips; }
    bool busyPointer() const { return m_busyPointer; }
    // Whether the final verify event of the running verification came in.
    bool verifyFinished() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildUi();
    void buildConfigView();
    void buildTestView();
    QLabel* L(int n) const;
    QLabel* valueBox(QWidget* parent, int n, bool fileName = false);

    void setPanel(int panel, const QString& text);
    void setBanner(const QString& picture);
    void setHeightTwips(int twips);
    void setBusyPointer(bool busy);
    void setTimer1(int ms);
    // Lets window events run; false when the window was unloaded meanwhile.
    bool yield();
    // GLOB::WaitSeconds, then a yield; false when the window was unloaded meanwhile.
    bool waitSeconds(int n);
    // Lets window events run, pauses ms on the program clock and lets them
    // run again; false when the window was unloaded meanwhile.
    bool yieldAndPause(int ms);
    void showFrame(QWidget* frame);
    void hideTestFrames();
    void setSaveButtons(bool burner);
    void focusText2();
    void criticalBox(const QString& text);

    // The drive is the test's from "Test Device & Save as Default" (or
    // "Retest Burner") to the verdict, whatever it is: the busy marker says
    // so to a scheduled start.
    // The test's use of the drive begins; false (the refusal shown) while
    // another Corvane run holds it.
    bool testBurnBegins();
    void testBurnOver();
    void startTest(bool afterErase);
    void failureDisplay(const QString& status, bool changeBanner = true, bool defaultPointer = true);
    void verifyRefresh();
    void writingRefresh();
    void speedChosen(QComboBox* chooser, engine::KeptSpeed rule);

    // The writer the first-disc dialog reads while a test waits for its
    // disc is the device under test; the configured one comes back unless
    // the test or a save stored another.
    void useDeviceUnderTest();
    void restoreConfiguredWriter();
    // The user makes the virtual drive at that address by saving or testing
    // it as the writer: its folder, when it is not there, with a blank in
    // its tray. No run makes one; a real drive is left alone.
    static void makeDrive(const QString& address);

    MCDBControl* m_mcdb = nullptr;

    QLabel* m_image1 = nullptr;
    QHash<QString, QPixmap> m_pictures;
    QString m_banner;

    // Configuration view
    QGroupBox* m_frame7 = nullptr;
    QComboBox* m_cbDevices = nullptr;
    QLineEdit* m_text1 = nullptr;
    QLineEdit* m_text3 = nullptr;
    QComboBox* m_speed1 = nullptr;
    // The steps of each speed the choosers offer after "Max", in their order.
    QVector<int> m_offeredFactors;
    QWidget* m_frame8 = nullptr;
    QPushButton* m_command5 = nullptr;
    QPushButton* m_command9 = nullptr;
    QPushButton* m_command4 = nullptr;

    // Test view
    QWidget* m_frame5 = nullptr;
    QGroupBox* m_frame3 = nullptr;
    writer::TaskBox* m_check[8] = {};
    QGroupBox* m_frame1 = nullptr;
    QGroupBox* m_frame2 = nullptr;
    QGroupBox* m_frame4 = nullptr;
    QGroupBox* m_frame6 = nullptr;
    QHash<int, QLabel*> m_labels;
    // The disc as its panel shows it (ShowDiscInfo).
    engine::DiscState m_disc;
    writer::FloatBar* m_pbarDisc = nullptr;
    writer::FloatBar* m_pBarBuffHW = nullptr;
    writer::FloatBar* m_pBarBufferSW = nullptr;
    writer::FloatBar* m_pb1 = nullptr;
    QListWidget* m_lbDebug = nullptr;
    QLineEdit* m_text4 = nullptr;
    QComboBox* m_cbSpeed = nullptr;
    QPushButton* m_command6 = nullptr;
    QPushButton* m_command7 = nullptr;
    QPushButton* m_command8 = nullptr;
    QPushButton* m_command1 = nullptr;
    QStatusBar* m_sb1 = nullptr;
    QLabel* m_panel1 = nullptr;
    QLabel* m_panel2 = nullptr;

    // Out of sight
    QLineEdit* m_text2 = nullptr;
    QPushButton* m_command2 = nullptr;
    QPushButton* m_command3 = nullptr;

    QTimer* m_timer1 = nullptr;
    int m_timer1Interval = 0;
    bool m_inPoll = false;

    int m_heightTwips = 3240;
    bool m_busyPointer = false;
    bool m_unloaded = false;
    // The burn of a test disc: the write, its check and the verification.
    engine::BurnSession* m_session = nullptr;

    // The configured writer while the device under test stands in for it.
    bool m_standIn = false;
    int m_configuredIndex = 1000;
    QString m_configuredAddress;

    // The writer and speed the run had when the window opened, and the
    // settings taken by then (ACCDATA::SettingsTaken): what the window chose
    // and did not store goes with it (the run keeps writing with what is
    // stored).
    int m_openingIndex = 1000;
    QString m_openingAddress;
    int m_openingSpeed = 0;
    int m_openingTaken = 0;
};
