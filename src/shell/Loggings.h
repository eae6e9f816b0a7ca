#pragma once

#include "shell/Form.h"

#include <functional>
#include <memory>

class QTableView;
class TextRows;
class TextRowsModel;

namespace ACCDATA {
class TableReadJob;
}
namespace loggings {
class BurnLogJob;
}

// The event-log viewer: the table of the event log, and on a click on a
// line that has one, the lines of that burn's own log in its place. Both
// are read off the window thread (a log of a million rows, a burn that left
// out a hundred thousand files) into compact rows the lists show, so the
// program answers while they load.
class Loggings : public Form {
    Q_OBJECT
public:
    // The columns of list1.
    enum Column { ColId, ColDate, ColType, ColRun, ColResult, ColDisk, ColDevice, ColFileLog, ColumnCount };

    Loggings();
    ~Loggings() override;

    // The Close box and the end of the window: the program is free again.
    bool queryUnload() override;
    void onUnload() override;

    // Reads the event log into list1 (ACCDATA::LoadLogList).
    void loadTable(std::function<void(const QString& unread)> done);
    // Scrolls the first line of list1 into view and selects it.
    void selectFirstLine();

    // The ItemClick of list1, on its line `line` (counted from 0).
    void list1_ItemClick(int line);
    // The KeyUp and MouseUp of LV2: back to the table.
    void LV2_Release();

    QTableView* list1() const { return m_list1; }
    QTableView* LV2() const { return m_lv2; }
    // The lines each list shows.
    const TextRows& tableLines() const;
    const TextRows& burnLogLines() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void tableRead();
    void burnLogRead();
    void endLoad(const QString& unread);
    void noLogMessage(int line);

    QTableView* m_list1 = nullptr;
    QTableView* m_lv2 = nullptr;
    TextRowsModel* m_table = nullptr;
    TextRowsModel* m_burnLog = nullptr;
    std::unique_ptr<ACCDATA::TableReadJob> m_tableJob;
    std::unique_ptr<loggings::BurnLogJob> m_burnLogJob;
    // What LoadLogList's caller is told once the table is read; called once.
    std::function<void(const QString&)> m_loaded;
};

namespace ACCDATA {
// Fills list1 of Loggings (loading the window when needed) with the rows of
// the event log, in the table's order, read off the window thread; the
// window thread goes on answering meanwhile. `done` comes once, on the window
// thread, after LoadLogList has returned: with "" when the rows are in list1
// (or the window was closed meanwhile: Loggings is then no longer loaded),
// else with why the event log could not be read, naming the database: the
// list then shows none of it, never an empty event log.
void LoadLogList(std::function<void(const QString& unread)> done);
} // namespace ACCDATA
