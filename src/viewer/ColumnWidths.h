#pragma once

class QModelIndex;
class QTreeView;

// The widths of the viewer's list columns, sized to what they show: fixed
// pixel widths cut headings and results on a desktop whose font takes more
// pixels than the one they were chosen for.
namespace viewer {

// The rows a fit looks at: the first ones, those the user sees first. A
// list of any length costs the same.
inline constexpr int kFitSampleRows = 200;

// Sizes each column of a list view to its heading and to the widest of its
// cells among the first `sampleRows` rows. A heading always fits. When the
// columns do not all fit the view, the widest give up room alike (a long
// name or folder is cut, never a heading, a size or an extension that fits
// beside them), and the list scrolls sideways only when the headings alone
// are wider than the view. The last column takes what room is left.
void fitColumns(QTreeView* view, int sampleRows = kFitSampleRows);

// Fits the columns again, when needed, for a cell just filled in (a result
// of a run): a text of the program's own is never cut, one taken from the
// disc (a name) is treated as any cell of a fit.
enum class CellText { Own, FromTheDisc };
void widenToFit(QTreeView* view, const QModelIndex& cell, CellText text);

} // namespace viewer
