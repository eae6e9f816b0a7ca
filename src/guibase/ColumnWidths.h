#pragma once

#include <QString>

class QAbstractItemView;
class QComboBox;
class QModelIndex;
class QWidget;

// The widths of the list columns of Corvane and the disc tools, sized to
// what they show: fixed pixel widths cut headings and texts on a desktop
// whose font takes more pixels than the one they were chosen for. One rule
// for every list (a chooser's too): each heading whole, each column as wide as its widest
// cell where the room allows, and a cell the view still shows cut says its
// whole text when pointed at.
namespace columns {

// The rows a fit looks at: the first ones, those the user sees first. A
// list of any length costs the same.
inline constexpr int kFitSampleRows = 200;

// Sizes each column of a list view (a tree or a table of a model: its
// columns under one heading each) to its heading and to the widest of its
// cells among the first `sampleRows` rows. A heading always fits. When the
// columns do not all fit the view, the widest give up room alike (a long
// name or folder is cut, never a heading, a size or an extension that fits
// beside them), and the list scrolls sideways only when the headings alone
// are wider than the view. The last column takes what room is left. The
// view is fitted again whenever its width changes, and its cut cells tell
// their whole texts (tipCutCells).
void fitColumns(QAbstractItemView* view, int sampleRows = kFitSampleRows);

// Fits the columns again, when needed, for a cell just filled in (a result
// of a run): a text of the program's own is never cut, one taken from the
// disc (a name) is treated as any cell of a fit.
enum class CellText { Own, FromTheDisc };
void widenToFit(QAbstractItemView* view, const QModelIndex& cell, CellText text);

// A cell that the view shows cut (narrower than its text, or partly out of
// the view) shows its whole text as its tooltip when the model gives it no
// tooltip of its own.
void tipCutCells(QAbstractItemView* view);

// Whether the view shows the cell's text cut.
bool isCut(const QAbstractItemView* view, const QModelIndex& cell);
// The tooltip the view shows for the cell: the model's own, else, where
// cut cells tell their texts, the whole text of a cut cell; else empty.
QString tipOf(const QAbstractItemView* view, const QModelIndex& cell);

// A chooser (combo box) narrower than the entry it shows tells the whole
// entry when pointed at, unless it has a tooltip of its own; its open list
// is as wide as its widest entry already. tipCutChoices does so for every
// chooser of a window.
void tipCutChoice(QComboBox* box);
void tipCutChoices(QWidget* window);
// Whether the chooser shows its entry cut.
bool isChoiceCut(const QComboBox* box);

} // namespace columns
