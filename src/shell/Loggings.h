#pragma once

#include "shell/Form.h"

class QTreeWidget;
class QTreeWidgetItem;

// The event-log viewer: the table of the event log, and on a click on a
// line that has one, the lines of that burn's own log in its place.
class Loggings : public Form {
    Q_OBJECT
public:
    Loggings();

    // The Close box and the end of the window: the program is free again.
    bool queryUnload() override;
    void onUnload() override;

    // The ItemClick of list1.
    void list1_ItemClick(QTreeWidgetItem* item);
    // The KeyUp and MouseUp of LV2: back to the table.
    void LV2_Release();

    QTreeWidget* list1() const { return m_list1; }
    QTreeWidget* LV2() const { return m_lv2; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void noLogMessage(QTreeWidgetItem* line);
    void showTable();

    QTreeWidget* m_list1 = nullptr;
    QTreeWidget* m_lv2 = nullptr;
};

namespace ACCDATA {
// Fills list1 of Loggings (loading the window when needed) with the rows of
// the event log, in the order the table yields them. False, with the
// reason naming the database, when the event log cannot be read: the list
// is then no empty event log.
bool LoadLogList(QString* error = nullptr);
} // namespace ACCDATA
