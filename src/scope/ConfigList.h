#pragma once

#include "shell/Form.h"

#include <QVector>
#include <vector>

class DriveList;
class FileRefList;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
namespace exteditor {
class Editor;
}

// The extension catalogue window: the editor of the table SUFFIX (add and
// delete the user's own extensions, tick them one by one or all at once)
// and, in the same place, the scan preview that shows what the ticked
// extensions would back up on the drives to search.
class ConfigList : public Form {
    Q_OBJECT
public:
    ConfigList();
    ~ConfigList() override;

    void onLoad() override;
    // The Exit buttons are the only way out: the close box does nothing.
    bool queryUnload() override { return false; }

    // Values of the window that outlive it (one set for the program).
    static int TickAllFlag;
    static QString SelectionSuffix;
    static int SelectionValue;
    // 1 once the preview's scan has run since the window opened.
    int ScanDone = 0;
    // Selected files of all rows of the latest Rescan.
    qint64 SelectedFileCount = 0;

    // ---- the editor ----
    void Command8_Click();  // Save File Extension
    void Command11_Click(); // New File Extension
    void Command10_Click(); // Delete Selected Extension
    void Command9_Click();  // Search File List
    void Command1_Click();  // Exit
    void List3_DblClick();
    void List3_ItemCheck(QTreeWidgetItem* changed);
    void List3_ColumnClick(int column);
    // SelectionValue into every catalogue row, from a list that holds the
    // catalogue as read; false when nothing was stored.
    bool SaveAllExtensionSelection(const QTreeWidget* list);

    // ---- the scan preview ----
    // Each reads the extension list once; one that could not be read (its
    // box said so) stays empty, and no pass counts from it.
    void Command4_Click();  // AUTOLIST: the scan, then the filter pass
    void cmdSearch_Click(); // Rescan Filelist: the filter pass
    // Add File Extension: the editor with the catalogue; false when the
    // catalogue could not be read (its box said so).
    bool Command5_Click();
    void Command2_Click();  // Exit
    void list1_ItemCheck(QTreeWidgetItem* changed);
    void list1_ColumnClick(int column);
    void list1_DblClick();
    void Label28_Click();
    void LFDISPLAY_Click();
    void ListView2_Click();
    void Timer2_Timer();
    void Timer4_Timer();

    // ---- the catalogue routines of this window ----
    // Each false when the catalogue could not be read (its box said so).
    bool LoadExtensionEditorList();
    bool LoadExtensionList();
    // False when the catalogue refused the tick (a box said why).
    bool SaveExtensionSelection();

    // The lists of the preview (models; LFDISPLAY and ListView2 are also
    // the names of their views).
    DriveList* drivelist() const { return m_drivelist; }
    FileRefList* exlist() const { return m_exlist; }
    FileRefList* lfdisplayList() const { return m_lfdisplay; }
    FileRefList* listView2List() const { return m_listView2; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildEditor(QGroupBox* frame);
    void buildSearch(QGroupBox* frame);
    bool loadCatalogue(QTreeWidget* list);
    // The filter pass over the scan, by the ticked rows of list1 as read.
    void filterPass();
    // The preview after a read of list1 that failed.
    void showUnreadList();
    void setTickSilently(QTreeWidgetItem* item, bool ticked);
    void setCellSilently(QTreeWidgetItem* item, int column, const QString& text);
    void criticalWhileHidden(const QString& text);
    void setLabel28Enabled(bool enabled);
    void showOnly(QWidget* view);
    // The click on the "Extension" header: ticks every row or none, in turn
    // across both lists, and stores that for the whole catalogue. False for
    // another header, which does nothing.
    bool tickAllFromHeader(QTreeWidget* list, int column);
    // Stores a tick the user changed in one of the two lists (every row of
    // its extension then shows it); false, the tick back as it was, when
    // the catalogue refused it.
    bool storeTick(QTreeWidget* list, QTreeWidgetItem* changed);
    void watchTicks(QTreeWidget* list, void (ConfigList::*itemCheck)(QTreeWidgetItem*));
    void yieldNow();

    // Editor
    QGroupBox* m_frame9 = nullptr;
    QTreeWidget* m_list3 = nullptr;
    QLineEdit* m_text2 = nullptr;
    QLineEdit* m_text3 = nullptr;
    QComboBox* m_combo1 = nullptr;
    QPushButton* m_command1 = nullptr;
    QPushButton* m_command8 = nullptr;
    QPushButton* m_command9 = nullptr;
    QPushButton* m_command10 = nullptr;
    QPushButton* m_command11 = nullptr;
    exteditor::Editor* m_editor = nullptr; // the boxes and Save of the editor

    // Preview
    QGroupBox* m_frame6 = nullptr;
    QTreeWidget* m_list1 = nullptr;
    QTreeView* m_lfdisplayView = nullptr;
    QTreeView* m_listView2View = nullptr;
    QProgressBar* m_pb1 = nullptr;
    QLabel* m_label7 = nullptr;
    QLabel* m_label28 = nullptr;
    QLabel* m_label34 = nullptr;
    QLabel* m_label6 = nullptr;
    QLabel* m_lblFilesFound = nullptr;
    QLabel* m_lblFilesSearched = nullptr;
    QPushButton* m_command2 = nullptr;
    QPushButton* m_command4 = nullptr;
    QPushButton* m_command5 = nullptr;
    QPushButton* m_cmdSearch = nullptr;
    QTimer* m_timer2 = nullptr;
    QTimer* m_timer4 = nullptr;

    DriveList* m_drivelist = nullptr;
    FileRefList* m_exlist = nullptr;
    FileRefList* m_lfdisplay = nullptr;
    FileRefList* m_listView2 = nullptr;

    // The bytes of the ticked files, kept exact for the totals.
    qint64 m_selectedBytes = 0;
    // Set while the program, not the user, changes ticks and cells.
    int m_silent = 0;
};
