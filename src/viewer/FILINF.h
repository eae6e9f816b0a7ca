#pragma once

#include "disctools/DiscInformation.h"
#include "base/KeyStore.h"
#include "viewer/DiscLists.h"
#include "disctools/Passkey.h"

#include <QMap>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QProgressBar;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTimer;
class QTreeView;

namespace platform {
class DriveMap;
class Job;
}
namespace disctools {
class PrivateFolder;
}

namespace viewer {

class DiscFileModel;
class SetListModel;
class TextRowsModel;
class CheckedFilesModel;
class ProblemsModel;
class RestoreResultsModel;
struct SessionRead;
namespace verify {
class VerifyJob;
struct ErrorLogs;
struct ErrorListRecords;
}
namespace texts {
struct OpenFailure;
}
namespace restore {
class RestoreJob;
struct Item;
struct Result;
struct Report;
}

// The start of the names of the private folders the deciphered copies of
// opened files lie in ($TMPDIR/cvviewer-XXXXXX).
inline constexpr char kOpenFolderPrefix[] = "cvviewer-";

// CvViewer's one main window: started from a backup disc, it reads the disc
// information into its caption, loads the newest session (or an older one
// chosen in the session chooser), shows the disc's files by extension,
// shows and searches the complete list of the set, asks for the
// private-key password of an encrypted disc, shows the disc's error logs,
// checks the disc's files against its list, opens ticked files and copies
// (or deciphers) them back to their folders or a chosen one.
class FILINF : public QWidget {
    Q_OBJECT
public:
    FILINF();
    ~FILINF() override;

    // The start-up: the running-writer check, DISK.NFO into the caption and
    // the load of the newest session armed (or the end of the program).
    void Form_Load();

    // Deferred requests and public operations.
    void LoadDiscLogs(); // Timer1
    void ClosePasskey(); // Timer3
    void NEWSESSION();

    // User events.
    void Combo4_Click();
    void Combo1_Click();
    void Combo2_Click();
    void List3_ColumnClick(int column);
    void List3_DblClick();
    void List3_ItemCheck(int row);
    void Command11_Click(); // "Search Complete List"
    void Command15_Click(); // "Search Disk List"
    void Command12_Click(); // "Search   >>" / "New Search"
    void Command13_Click(); // "<<   Back"
    void Text2_KeyUp(int key);
    void List8_ColumnClick(int column);
    void Command5_Click(); // "Exit"
    void Timer4_Timer();   // the disc watch

    // The error logs and the disc check.
    void Command1_Click();  // "View Disk Error Log"
    void Command3_Click();  // "Verify Files on Disk"
    void Command14_Click(); // "Stop Verify"
    void Command6_Click();  // "<<  Back" of the check
    void List6_Click();
    // Opening files.
    void Command9_Click(); // "Open Files"
    // The restore.
    void Command2_Click();  // "Copy Files" / "Decrypt && Copy"
    void Check1_MouseUp();  // "Original Location "
    void Check2_MouseUp();  // "Different Location"
    void Drive2_Change();
    void Dir1_Change();
    void Command8_Click();  // "Copy File(s)   >>" / "Decrypt File(s)"
    void Command10_Click(); // "<<   Back" of the copy frame
    void Timer2_Timer();    // the decipher progress

    // Viewer-wide values.
    QString SessionPath; // the session folder, always ending with '/'
    int DiscNumber = 0;
    int DiscsInSet = 0;
    QString ListKind; // "FUL", "INC" or "ENC"
    // The session's key record; an encrypted session is one that has it.
    std::optional<cipher::KeyRecord> SessionKey;
    // The key of the session's enciphered files, once the password was given.
    QByteArray FileCipherKey;
    int WriterWindowFound = 0;
    int DecryptProgressFlag = 0;
    int VerifyStop = 0;

    // What tests and the start-up report read.
    QString statusText() const;
    QString searchButtonState() const { return m_searchButtonState; }
    int searchMode() const { return m_searchMode; }
    const ListStore& discList() const { return m_discStore; }
    const ListStore& setList() const { return m_setStore; }
    DiscFileModel* discFileModel() const { return m_list3Model; }
    SetListModel* setListModel() const { return m_list8Model; }
    SetListModel* searchResultModel() const { return m_listView1Model; }
    disctools::Passkey* passkey() const { return m_passkey; }
    bool isTimerArmed(int n) const;
    // Whether a read of a session, a disc check or a restore (or the
    // decipher before an open) is running.
    bool jobRunning() const;
    verify::VerifyJob* verifyJob() const;
    restore::RestoreJob* restoreJob() const;

signals:
    // The start-up load has ended: the window shows the newest session (or
    // the password prompt is up).
    void startupLoaded();
    // A disc check, a restore run or an open has ended.
    void verifyEnded();
    void restoreEnded();
    void openEnded();

private:
    // A list view of the window (hidden until shown) and a command button.
    static QTreeView* makeList(const QString& name, QWidget* parent);
    static QPushButton* makeButton(const QString& caption, const QString& name, QWidget* parent);
    static QPushButton* commandAt(const QString& caption, const QString& name, QWidget* parent, const QRect& r);
    static QTreeView* viewAt(const QString& name, QWidget* parent, const QRect& r);
    void buildWindow();
    // What every list load starts with: the count cleared, the complete list
    // emptied, the lists hidden, the commands on files and logs disabled.
    void beginListLoad();
    void setStatus(const QString& text);
    void busyPointer(bool on);
    bool yieldEvents();
    void message(const QString& text);
    // Reads a session off the window thread (with the chooser's entries at
    // the start-up), then hands the read to `then` on the window thread
    // (not when the program is ending meanwhile).
    void readSessionOffWindow(const QString& folder, bool startup, std::function<void(SessionRead&)> then);
    // Why the DISK.NFO of a session folder, as read, cannot be used
    // (missing, or damaged and why); empty when it can. At the start, where
    // to start the viewer instead of a folder without one.
    static QString discInformationProblem(const disctools::DiscInformation& info, const QString& folder,
                                          bool atStart);
    // The DISK.NFO steps shared by the start-up and NEWSESSION: the disc's
    // place and the caption.
    void showDiscInformation(const SessionRead& read, bool emptyCaptionFirst);
    QString discListMissingText(const SessionRead& read) const;
    static QString unreadableText(const SessionRead& read);
    // A session without its own list for this disc is not loaded.
    static bool lacksDiscList(const SessionRead& read, bool startup);
    // Reads the session in `folder`, the chooser's entry `entry`, and shows
    // it; one that cannot be shown is named and the session shown stays.
    void loadChosenSession(const QString& folder, int entry);
    // The open list of a chooser is wide enough for its longest entry.
    static void fitChooser(QComboBox* combo);
    // Empties the view chooser, scans the session read (m_read) and ends the
    // load.
    void loadSession(bool startup);
    // Scans the session's files and loads this disc's list (its name in the
    // session); false when the program ended.
    bool scanSession(const QString& discList, const QString& listKind);
    bool readKeyFile();
    void endOfLoad(bool startup);
    void openPasskey();
    void clearLists();
    void setChooserPlaceholder(QComboBox* combo);
    void filterDiscList(const QString& choice);
    QString firstFileStartingWith(const QString& prefix) const;

    void buildVerifyView();
    void buildCopyFrame();
    // The error-log load (the command's and the check's): its start, and
    // the logs as read; false when a list failed to load.
    void beginErrorLogLoad();
    bool showErrorLogs(const verify::ErrorLogs& logs);
    void verifyFinished(bool ok);
    // A check stopped: the lists stay greyed, the status keeps its stage.
    void verifyStopped();
    void endVerify(const QString& status);
    void setVerifyListsEnabled(bool on);
    void setCopyControlsEnabled(bool on);
    void restoreReported(const restore::Report& report);
    void restoreFinished();
    void openEnciphered(const std::vector<int>& rows);
    // The run's private folder, made at its first use (invalid, with why,
    // when the temporary folder cannot hold one): one that somebody moved
    // meanwhile is let go, with all it held, and a new one made.
    disctools::PrivateFolder& privateFolder();
    // The end of "Open Files": the files that did not open are named, in
    // one box, and the commands are there again.
    void endOpen(const std::vector<texts::OpenFailure>& failed);
    // A record of the disc's list as a failure names it: its name and
    // folder, or the damaged record as shown.
    QString shownRecord(quint32 record) const;
    // A record of the disc list as a file to bring back (no source when
    // the record names no file).
    restore::Item restoreItem(quint32 record, bool enciphered) const;
    void setCurrentFileProgress(qint64 done, qint64 total);
    // The folder that stands for a drive letter of a list, asked of the
    // user for a letter this machine does not map (once per run).
    QString targetForOriginal(platform::DriveMap& drives, const QString& folder);

    // The session being loaded, as read off the window thread; the read of a
    // session running now.
    std::unique_ptr<SessionRead> m_read;
    QPointer<platform::Job> m_readJob;
    // The chooser's entry of the session shown.
    int m_shownSession = 0;

    // Scan flags of one load.
    bool m_logFound = false;
    bool m_incrementalListFound = false;
    bool m_encryptedListFound = false;

    QString m_searchButtonState = QStringLiteral("Search");
    int m_searchMode = 0;
    QString m_driveRoot;
    int m_busy = 0;

    // This disc's list in the session: the one list the browse, the check
    // and the restore read (empty: the session holds none).
    QString m_discListPath;
    // What is wrong with the disc's lists, each said at the end of the load
    // that read them (none: they are whole).
    QStringList m_listProblems;
    // What is wrong with the session's set's list (its name in the session
    // and what the load said of it), said again when "Search Complete List"
    // shows it.
    QString m_setListFile;
    QString m_setListProblem;
    ListStore m_discStore; // the per-disc list (list1's records)
    std::vector<quint32> m_list1; // its records by file name
    ListStore m_setStore;  // the complete list (List8's records)

    // Controls.
    QFrame* m_frame1 = nullptr;
    QFrame* m_frame2 = nullptr;
    QFrame* m_frame3 = nullptr;
    QFrame* m_frame5 = nullptr;
    QLabel* m_image1 = nullptr;
    QLabel* m_image2 = nullptr;
    QComboBox* m_combo1 = nullptr;
    QComboBox* m_combo2 = nullptr;
    QComboBox* m_combo3 = nullptr;
    QComboBox* m_combo4 = nullptr;
    QTreeView* m_list3 = nullptr;
    QTreeView* m_list4 = nullptr;
    QTreeView* m_list8 = nullptr;
    QTreeView* m_listView1 = nullptr;
    DiscFileModel* m_list3Model = nullptr;
    SetListModel* m_list8Model = nullptr;
    SetListModel* m_listView1Model = nullptr;
    QLineEdit* m_text2 = nullptr;
    QLabel* m_label11 = nullptr;
    QLabel* m_label12 = nullptr;
    QPushButton* m_command1 = nullptr;  // View Disk Error Log
    QPushButton* m_command2 = nullptr;  // Copy Files
    QPushButton* m_command3 = nullptr;  // Verify Files on Disk
    QPushButton* m_command5 = nullptr;  // Exit
    QPushButton* m_command8 = nullptr;  // Copy File(s)   >>  (Frame3)
    QPushButton* m_command9 = nullptr;  // Open Files
    QPushButton* m_command11 = nullptr; // Search Complete List
    QPushButton* m_command12 = nullptr; // Search   >>
    QPushButton* m_command13 = nullptr; // <<   Back
    QPushButton* m_command15 = nullptr; // Search Disk List
    QStatusBar* m_sb1 = nullptr;
    QLabel* m_sb1Panel = nullptr;
    QTimer* m_timer1 = nullptr;
    QTimer* m_timer3 = nullptr;
    QTimer* m_timer4 = nullptr;
    bool m_timer1Armed = false;
    bool m_timer3Armed = false;
    QPointer<disctools::Passkey> m_passkey;

    // The error log and the disc check.
    TextRowsModel* m_list4Model = nullptr;
    CheckedFilesModel* m_list5Model = nullptr;
    ProblemsModel* m_list6Model = nullptr;
    TextRowsModel* m_list7Model = nullptr;
    QTreeView* m_list5 = nullptr;
    QTreeView* m_list6 = nullptr;
    QTreeView* m_list7 = nullptr;
    QLabel* m_label16 = nullptr; // Errors Found
    QLabel* m_label17 = nullptr; // Errors in Logs
    QLabel* m_label20 = nullptr; // Files in Backup
    QLabel* m_label22 = nullptr; // Files OK
    QPushButton* m_command4 = nullptr;  // Exit (check)
    QPushButton* m_command6 = nullptr;  // <<  Back (check)
    QPushButton* m_command14 = nullptr; // Stop Verify
    QPointer<verify::VerifyJob> m_verifyJob;
    // The session's error list as the check's stage 3 read it.
    std::unique_ptr<verify::ErrorListRecords> m_errorListRecords;
    bool m_verifyStage3 = false;
    qint64 m_filesOk = 0;
    qint64 m_errorsFound = 0;
    bool m_combo4WasEnabled = false;

    // The copy frame.
    QCheckBox* m_check1 = nullptr;
    QCheckBox* m_check2 = nullptr;
    QLineEdit* m_text1 = nullptr;
    QComboBox* m_drive2 = nullptr;
    QTreeView* m_dir1 = nullptr;
    QFileSystemModel* m_dir1Model = nullptr;
    QTreeView* m_list9 = nullptr;
    RestoreResultsModel* m_list9Model = nullptr;
    QPushButton* m_command7 = nullptr;  // Exit (copy frame)
    QPushButton* m_command10 = nullptr; // <<   Back (copy frame)
    QFrame* m_frame4 = nullptr;
    QProgressBar* m_pb1 = nullptr;
    QProgressBar* m_pb2 = nullptr;
    QLabel* m_label25 = nullptr; // Total Files
    QLabel* m_label23 = nullptr; // Success
    QLabel* m_label24Heading = nullptr;
    QLabel* m_label24 = nullptr; // Copied as / Decrypted as (under a numbered name)
    QLabel* m_label14 = nullptr; // Failed
    QTimer* m_timer2 = nullptr;
    QPointer<restore::RestoreJob> m_restoreJob;
    qint64 m_cipherLength = 0;
    int m_successes = 0;
    int m_renamed = 0;
    int m_failures = 0;
    bool m_originalMode = true;
    bool m_targetMissing = false;
    QSet<QString> m_fittedTexts; // the program's own texts of the run's results, fitted once

    QMap<QString, QString> m_askedDrives; // letter -> folder the user gave
    // Deciphered copies of files opened from an encrypted disc, and the
    // ledger of a restore's part files: a private folder that goes with the
    // viewer (a start of the viewer removes what one that was killed left).
    std::unique_ptr<disctools::PrivateFolder> m_openFolder;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace viewer
