#pragma once

#include "cipher/KeyStore.h"
#include "viewer/DiscLists.h"
#include "viewer/Passkey.h"

#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTimer;
class QTreeView;

namespace viewer {

class DiscFileModel;
class SetListModel;

// CvViewer's one main window: started from a backup disc, it reads the disc
// information into its caption, loads the newest session (or an older one
// chosen in the session chooser), shows the disc's files by extension,
// shows and searches the complete list of the set, and asks for the
// private-key password of an encrypted disc.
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

signals:
    // The start-up load has ended: the window shows the newest session (or
    // the password prompt is up).
    void startupLoaded();

private:
    void buildWindow();
    // What every list load starts with: the count cleared, the complete list
    // emptied, the lists hidden, the commands on files and logs disabled.
    void beginListLoad();
    void setStatus(const QString& text);
    void busyPointer(bool on);
    bool yieldEvents();
    void message(const QString& text);
    // The three DISK.NFO steps shared by the start-up and NEWSESSION; false
    // when item 2 is empty.
    bool readDiscInformation(bool emptyCaptionFirst);
    // Empties the view chooser, scans the session and ends the load.
    void loadSession(bool startup);
    // Scans the session's files; false when the program ended.
    bool scanSession();
    bool readKeyFile();
    void endOfLoad(bool startup);
    void openPasskey();
    void clearLists();
    void setChooserPlaceholder(QComboBox* combo);
    void filterDiscList(const QString& choice);
    QString perDiscListName() const;
    QString firstFileStartingWith(const QString& prefix) const;

    // Scan flags of one load.
    bool m_logFound = false;
    bool m_incrementalListFound = false;
    bool m_encryptedListFound = false;

    QString m_searchButtonState = QStringLiteral("Search");
    int m_searchMode = 0;
    QString m_driveRoot;
    int m_busy = 0;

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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace viewer
