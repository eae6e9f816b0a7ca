#pragma once

#include "engine/DriveList.h"

#include <QString>
#include <QVector>
#include <functional>
#include <vector>

namespace discplan {

// One pass of a listing window's filter ("Rescan Filelist") over the files
// its scan listed: the files whose names end with each ticked row of the
// window's extension list, found in one look at every name (matchExtensions),
// then given row by row in the order of the list, each row's in the scan's
// order. The window says what is ticked and shows each step; which of a
// row's files it takes is its own rule.
//
// The pass runs on the window thread, as the window's filter always has:
// keepGoing is asked now and then while the names are looked at and before
// every row, so the window's events run; false from it (the window went
// away) ends the pass at once, and nothing of the window is touched after.
class ScanPass {
public:
    // The rows of the extension list: their texts (".doc") and ticks.
    ScanPass(const DriveList& list, QVector<QString> extText, QVector<bool> ticked);

    int rows() const { return int(m_extText.size()); }
    const QVector<QString>& extText() const { return m_extText; }
    bool ticked(int row) const { return m_ticked[row]; }
    // A row's extension without its dot ("doc"), as the lists name it.
    QString suffixOf(int row) const { return m_extText[row].mid(1); }

    // Finds the files of the ticked rows; false when keepGoing stopped it.
    bool match(const std::function<bool()>& keepGoing);
    // The files of each row (after match), as DriveList rows.
    const QVector<std::vector<quint32>>& matches() const { return m_matches; }

    struct Steps {
        std::function<bool()> keepGoing;       // asked before every row
        std::function<void(int row)> reached;  // every row, ticked or not, in order
        std::function<void(int row)> started;  // a ticked row, before its files
        // A file of a ticked row; false: the window went away, stop.
        std::function<bool(int row, quint32 driveRow)> file;
        std::function<void(int row)> done;     // a ticked row, after its files
    };
    // Walks the rows after match; false when keepGoing or file stopped it.
    bool walk(const Steps& steps) const;

private:
    const DriveList& m_list;
    QVector<QString> m_extText;
    QVector<bool> m_ticked;
    QVector<std::vector<quint32>> m_matches;
};

} // namespace discplan
