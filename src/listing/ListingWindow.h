#pragma once

#include "engine/BackupSet.h"
#include "engine/DiscRoom.h"
#include "engine/DiscVerdict.h"
#include "engine/DriveList.h"
#include "listing/FILELISTER.h"
#include "base/ListFile.h"
#include "engine/ListingRules.h"
#include "engine/ScanPass.h"
#include "base/BackupKind.h"
#include "shell/Form.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>

class MCDBControl;
namespace exteditor {
class Editor;
}
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

// A label that reports clicks while it is enabled (the oversized count).
class ClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
};

class ListingWindow;

// What sets one listing window apart from the others; everything else is
// the shared skeleton below. The kind of backup (its lists, state row,
// texts and scan test) comes from the kind table by `family`, and its set
// (the files it takes, its plan, lists and row) from the engine's set of
// that kind; the writer request from the table's row of `formName`. A
// window states its captions and, where its steps differ, fills a hook.
struct ListingProfile {
    QString formName;
    kinds::Family family = kinds::Family::Full;
    // Unattended: a 100 ms detection poll, no erase, no user; the filter
    // presses "Backup Files >>" itself. Its height holds the banner and one
    // panel: the panels hold their rows close, the disc's rows without a
    // frame of their own, and their buttons lie below the panels' edges, out
    // of sight (the window presses them itself).
    bool unattended = false;
    // A scheduled run without a writable disc logs and ends the run instead
    // of asking for a disc (the unattended full-backup window).
    bool scheduledFailureEnds = false;
    // The extension editor panel with `List3`.
    bool hasEditor = false;
    // A tick changed in `list1` is stored in the catalogue at once, so a
    // reload of the list and the next run keep it. The unattended windows
    // always store it; a manual window that does not holds the tick only
    // until the list is loaded again.
    bool list1TicksStored = false;
    // Detection only (a manual window): the tray is not closed first, and a
    // disc that is not writable is refused with "Insert a Writable Disk",
    // never erased.
    bool detectWithoutErase = false;
    // The hidden lists and the file lists carry a "Created" column.
    bool createdColumns = true;
    QString bannerTitle = QStringLiteral("Full Backup");
    QString list1FirstHeader = QStringLiteral("Extension");
    QString mediaPanelCaption;
    QString searchPanelCaption = QStringLiteral("Search");
    QString mediaSizeCaption = QStringLiteral("Media Size (MB)");
    QString command6Caption = QStringLiteral("Exit / Media Detect");
    QString mediaPictureName = QStringLiteral("Image6");
    int filterTimerMs = 100;
    int heightTwips = 6195;
    // The rules of the verdict on the disc (engine::discVerdict) where the
    // window may erase it: when a rewritable disc that is still not writable
    // is refused with "Erase Failed, ...". Listing: the full-backup windows,
    // only a disc that reads as none after the quick erase;
    // LargeFileListing: any such disc once the full erase was tried.
    engine::DiscUse discUse = engine::DiscUse::Listing;
    // The counters beside the lists, top to bottom (object name, caption);
    // empty: the skeleton's rows. Every counter the skeleton writes must be
    // among them; a name it does not know is a plain value label the window
    // fills itself. `switchCounter` is the clickable one that switches
    // between the extension list and the oversized list.
    struct CounterRow {
        QString name;
        QString caption;
    };
    QVector<CounterRow> counterRows;
    QString switchCounter = QStringLiteral("Label28");
    // The never-shown selection list `EXLIST`; empty: the skeleton's columns.
    QVector<FileRefList::ColumnSpec> exListColumns;

    // ---- Hooks: left empty, the skeleton's step for the kind ----
    // The test the scan applies to every file it meets.
    std::function<FILELISTER::ListingTest(const ListingWindow&)> scanTest;
};

// The listing-window skeleton every listing window shares: the disc panel
// with detection and erase, the drive scan ("AUTOLIST") into `DRIVELIST`,
// the extension list and its filter ("Rescan Filelist") into `EXLIST` and
// `LFDISPLAY`, the counters, the extension editor and the grouping into
// discs with the lists, the state row and the hand-over to the writer.
// Which files the set takes and sets aside, its plan, its lists and its row
// are the engine's set (engine/BackupSet.h); the window walks the ticked
// rows, shows what the set says and hands it over. A window is a profile
// plus, where its steps differ, small overrides.
//
// Sizes are kept as numbers: the media size in blocks from the detection,
// the selection in bytes; the labels only show them.
class ListingWindow : public Form {
    Q_OBJECT
public:
    explicit ListingWindow(ListingProfile profile);
    ~ListingWindow() override;

    void onLoad() override;
    void onUnload() override;
    bool queryUnload() override { return false; } // no close box

    const ListingProfile& profile() const { return m_p; }
    // How long every unattended window waits for a writable disc before it
    // gives the run up with a logged failure: nobody may be there to insert
    // one (an Auto and Shutdown run at night, a locked workstation).
    static constexpr int kWritableDiscWaitMs = 10 * 60 * 1000;
    // The kind of backup this window lists.
    const kinds::FamilySpec& kind() const { return kinds::family(m_p.family); }

    // ---- Extension lists ----
    // False when the catalogue could not be read (its box said why, and so
    // does *failure where given): the list is left empty and offers nothing
    // (extcatalogue::show).
    bool LoadExtensionList(QString* failure = nullptr);
    bool LoadExtensionEditorList();
    // Stores SelectionValue as SEL of every catalogue row of the extension
    // SelectionSuffix, letter case aside; false, nothing stored, when the
    // catalogue refused it (its box said why).
    bool SaveExtensionSelection();
    QString SelectionSuffix;
    int SelectionValue = 0;

    // ---- Disc ----
    void Command3_Click(); // "Auto Detect Media"
    void ClearMediaInfo();
    void DetectMedia();
    void EndMediaDetect();
    void OnEraseDone(int deviceId, bool failed);
    int eraseStage() const { return m_eraseStage; }

    // ---- Scan and filter ----
    virtual void Command1_Click();  // "List Backup Files >>"
    void Command4_Click();  // "AUTOLIST"
    virtual void cmdSearch_Click(); // "Rescan Filelist"
    void Timer2_Timer();
    void Timer4_Timer();
    // The bytes the last filter selected (the large-file window: of the file
    // ticked).
    virtual qint64 selectedBytes() const { return m_set.selectedBytes(); }
    qint64 selectedFileCount() const { return m_set.selectedCount(); }
    qint64 oversizedCount() const { return m_set.asideCount(); }
    // The media size "List Backup Files >>" took, in blocks.
    qint64 listedBlocks() const { return m_listBlocks; }

    // ---- Grouping ----
    // The skeleton's steps that a profile's hooks replace.
    FILELISTER::ListingTest scanTest() const;
    // "WriteFiles.<request>" of this window in the kind table.
    QString writerRequest() const;
    virtual void Command7_Click(); // "Backup Files >>"
    void BuildFullBackupDiscLists();

    // ---- Other buttons and list handlers ----
    void Command2_Click(); // "Exit"
    void Command6_Click(); // "Exit / Media Detect"
    void Label28_Click();
    void LFDISPLAY_Click();
    void ListView2_Click();
    void list1_DblClick();
    virtual void list1_ColumnClick(int column);
    void list1_ItemCheck(QTreeWidgetItem* item);

    // ---- Extension editor ----
    void Command5_Click();  // "Add File Extension"
    void Command8_Click();  // "Save File Extension"
    void Command9_Click();  // "Rescan File List"
    void Command10_Click(); // "Delete Selected Extension"
    void Command11_Click(); // "New File Extension"
    void List3_DblClick(QTreeWidgetItem* item);
    void editorButtonsEnabled(bool enabled);
    void List3_ItemCheck(QTreeWidgetItem* item);
    // A tick the user changed in an extension list: every row of its
    // extension shows it, once the catalogue holds it when `stored`; a tick
    // the catalogue refused goes back (false).
    bool takeTick(QTreeWidget* list, QTreeWidgetItem* item, bool stored);

    MCDBControl* mcdb() const { return m_mcdb; }
    DriveList* driveList() const { return m_driveList; }
    FileRefList* exList() const { return m_exList; }
    FileRefList* oversizedList() const { return m_lfModel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    // What every disc of a set of that kind carries besides its files and
    // the set's lists (the folders the scan could not read, the list of
    // files that failed to encrypt), for the extensions ticked now.
    qint64 everyDiscBytes(kinds::Family family) const;
    // What the scan left out that every disc names, for the extensions
    // ticked now (engine::BackupSet::leftOutByTheScan).
    QVector<QStringList> leftOutByTheScan() const;
    // The extensions ticked in list1 (".doc").
    QStringList tickedExtensions() const;

    // What the window does after the filter pass.
    virtual void afterFilter();
    // The ending of a run with nothing to back up.
    virtual void nothingToBackup();
    // Before a scan by the date test: a full set listed after now is said
    // (an event-log row; a message when a user runs the window). False when
    // the window went away meanwhile.
    bool sayReferenceAfterToday(const engine::ChangeReference& reference);
    // Whether the last detection lets "List Backup Files >>" be offered.
    virtual bool offersListing() const { return m_media.writable == engine::Answer::Yes; }
    // The new set of that many discs, whose lists are `lists`, becomes the
    // set: its state row written (N, N, the day and moment its listing
    // began, "N/N") and its lists put in place of the last set's. False with
    // *error when not; *isTheSet then says whether the row was written all
    // the same (its lists are put in place at the next start).
    bool becomeTheSet(engine::NewSetLists& lists, int discs, QString* error, bool* isTheSet);
    // What the changes of an incremental set are counted from (none: no
    // incremental set).
    virtual engine::ChangeReference changeReference() const { return {}; }
    // Whether the scan may run; false when the window has ended the run
    // instead.
    virtual bool readyToScan() { return true; }
    // The grouping's first step once the window is hidden, before the order
    // of the discs is made.
    virtual void beforeGrouping() {}
    // Deletes the kind's work lists under the data folder.
    void removeWorkLists();
    // Ends the run after a failed write: logs, shows the failure window and
    // hands over to nobody. A window whose run makes work files of its own
    // removes them first (a run that ends without a set leaves none).
    virtual void failRun(const QString& message);

    void setBusyPointer(bool busy);
    void yieldEvents();
    void setPicture(const QString& name);
    void setLabel28Enabled(bool on);
    // list1 in front of the two file views.
    void showList1();
    // The filter pass ("Rescan Filelist") of every listing window, the
    // engine's pass over the ticked rows of list1 (engine/ScanPass.h). Its
    // start: the busy pointer, list1 in front, the selection emptied and the
    // search commands out of use.
    void beginScanPass();
    // The pass over the rows of list1 as they are ticked now.
    discplan::ScanPass scanPassOfList1() const;
    // Where the pass is in list1: the row it walks, the files and bytes
    // taken of it so far, and its extension in the selection.
    struct ScanRow {
        QTreeWidgetItem* item = nullptr;
        qint64 files = 0;
        qint64 bytes = 0;
        quint32 suffix = 0;
    };
    // The steps of the pass every window shares: keepGoing before each row;
    // each row in view, on the bar, its counts back to 0 and its text in
    // Label7; a ticked row's counts and extension started in `row`. The
    // window adds what it does with a file and at a row's end.
    discplan::ScanPass::Steps scanRowSteps(const discplan::ScanPass& pass, ScanRow& row,
                                          std::function<bool()> keepGoing);
    // Its end: the selection and the list `shown` beside it published, the
    // columns fitted to their counts, the timers stopped and `counters`
    // showing the final figures (a pass can end before its timer first
    // ticks), Label7 and the bar cleared.
    void endScanPass(FileRefList* shown, void (ListingWindow::*counters)());
    // The search panel's commands and the oversized counter out of use.
    void disableSearchCommands();
    // The discs the set's choice is made for, as this window lists.
    engine::BackupSet::Discs choiceDiscs() const;
    // The search panel after a read of list1 that failed.
    void showUnreadList();
    // A critical box with the window hidden behind it.
    void criticalWhileHidden(const QString& text);

    ListingProfile m_p;
    MCDBControl* m_mcdb = nullptr;
    // The attribute options of this window's scans, the same for every
    // listing window: files only (folders fail the size test anyway).
    static constexpr FILELISTER::Options kScanOptions{.OnlyFiles = true};

    // Panels and controls, each named as the other windows and the tests find it.
    QLabel* m_image = nullptr;
    QGroupBox* m_frame7 = nullptr;   // media panel
    QWidget* m_diskInfo = nullptr;   // "Disk Information" (no frame in an unattended window)
    QGroupBox* m_frame6 = nullptr;   // search panel
    QWidget* m_frame11 = nullptr;    // counters
    QGroupBox* m_frame9 = nullptr;   // extension editor
    QLabel *m_label16, *m_label31, *m_label18, *m_label22, *m_label20, *m_label25, *m_label27;
    QCheckBox* m_check[5]; // Check5..Check9
    QPushButton *m_command1, *m_command2, *m_command3, *m_command4, *m_command5, *m_command6, *m_command7,
        *m_cmdSearch;
    QTreeWidget* m_list1 = nullptr;
    QTreeView* m_lfView = nullptr;
    QTreeView* m_listView2 = nullptr;
    QProgressBar* m_pb1 = nullptr;
    QLabel *m_label7, *m_lblFilesFound, *m_lblFilesSearched, *m_label34, *m_label6, *m_label10, *m_label12;
    ClickLabel* m_label28 = nullptr;
    QTreeWidget* m_list3 = nullptr;
    QLineEdit *m_text2 = nullptr, *m_text3 = nullptr;
    QComboBox* m_combo1 = nullptr;
    QPushButton *m_command8 = nullptr, *m_command9 = nullptr, *m_command10 = nullptr, *m_command11 = nullptr;
    exteditor::Editor* m_editor = nullptr; // the boxes and Save of the editor panel
    QTimer *m_timer1 = nullptr, *m_timer2 = nullptr, *m_timer4 = nullptr;

    DriveList* m_driveList = nullptr;
    FileRefList* m_exList = nullptr;
    FileRefList* m_lfModel = nullptr;
    FileRefList* m_view2Model = nullptr;
    QHash<QString, QPixmap> m_pictures;

    // The last detection, as the disc panel shows it.
    engine::DiscState m_media;
    qint64 m_listBlocks = 0;
    int m_eraseStage = 0;
    bool m_erasing = false;
    bool m_detecting = false;
    QElapsedTimer m_discWait; // since the first detection without a writable disc

    // The set this window makes: the files it takes and sets aside, their
    // room on the discs, the plan, the lists and the state row.
    engine::BackupSet m_set;
    int m_selectAllState = 0;
    bool m_filling = false; // the code, not the user, changes check boxes

private:
    void buildUi();
    QWidget* buildMediaPanel();
    QWidget* buildSearchPanel();
    QWidget* buildEditorPanel();
    void decideManual();
    void decideAutomatic();
    void Timer1_Timer();
    // A ticked extension row of the filter: the files it selected and their
    // bytes.
    struct ExtensionRow {
        int row = 0;
        quint32 suffix = 0;
        qint64 files = 0;
        qint64 bytes = 0;
    };
    // The filter's last step: the set settles its choice (what its discs
    // cannot hold beside its own lists goes to the oversized list), and the
    // counters and the extension rows count only what the grouping will burn.
    void showSettledChoice(std::vector<ExtensionRow>& extRows);
};
