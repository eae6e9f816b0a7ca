#include "viewer/ColumnWidths.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QTreeView>
#include <QVariant>

#include <algorithm>
#include <vector>

namespace viewer {

namespace {

// Widths a run's cells asked for since the last fit, kept on the view: the
// least width of each column (texts of the program's own) and the widest
// cell it has met outside the sample.
const char* const kLeast = "viewerColumnLeast";
const char* const kMet = "viewerColumnMet";

std::vector<int> widths(const QTreeView* view, const char* name, int columns)
{
    std::vector<int> out(size_t(columns), 0);
    const QVariantList kept = view->property(name).toList();
    for (int c = 0; c < columns && c < kept.size(); ++c)
        out[size_t(c)] = kept.at(c).toInt();
    return out;
}

void keep(QTreeView* view, const char* name, const std::vector<int>& w)
{
    QVariantList list;
    for (int v : w)
        list << v;
    view->setProperty(name, list);
}

// The room the rows get: the view less its frame (the view may still be
// hidden, its viewport not yet laid out) and a vertical scroll bar when its
// rows need one.
int roomOf(const QTreeView* view)
{
    const QAbstractItemModel* model = view->model();
    int room = view->width() - 2 * view->frameWidth();
    if (model->rowCount() > 0 && view->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) {
        const int rowHeight = std::max(1, view->sizeHintForIndex(model->index(0, 0)).height());
        if (qint64(rowHeight) * model->rowCount() > view->height() - view->header()->sizeHint().height())
            room -= view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view->verticalScrollBar());
    }
    return room;
}

void layOut(QTreeView* view, int sampleRows)
{
    QAbstractItemModel* model = view->model();
    if (!model)
        return;
    QHeaderView* header = view->header();
    const int columns = model->columnCount();
    const int rows = std::min(model->rowCount(), sampleRows);
    const std::vector<int> least = widths(view, kLeast, columns);
    const std::vector<int> met = widths(view, kMet, columns);
    // Each column at least its heading, at most its widest cell.
    std::vector<int> low(size_t(columns), 0), high(size_t(columns), 0);
    int widest = 0;
    for (int c = 0; c < columns; ++c) {
        if (view->isColumnHidden(c))
            continue;
        int content = met[size_t(c)];
        for (int r = 0; r < rows; ++r)
            content = std::max(content, view->sizeHintForIndex(model->index(r, c)).width());
        low[size_t(c)] = std::max(header->sectionSizeHint(c), least[size_t(c)]);
        high[size_t(c)] = std::max(low[size_t(c)], content);
        widest = std::max(widest, high[size_t(c)]);
    }
    auto total = [&](int level) {
        int sum = 0;
        for (int c = 0; c < columns; ++c)
            sum += std::min(high[size_t(c)], std::max(low[size_t(c)], level));
        return sum;
    };
    // The widest level at which the columns fit the room: the columns wider
    // than it are cut to it, the others show whole.
    const int room = roomOf(view);
    int level = widest;
    if (total(level) > room) {
        int lo = 0, hi = widest;
        while (lo < hi) {
            const int mid = lo + (hi - lo + 1) / 2;
            if (total(mid) <= room)
                lo = mid;
            else
                hi = mid - 1;
        }
        level = lo;
    }
    // The last column is sized too: it keeps that width when no room is
    // left for it to stretch over.
    header->setStretchLastSection(false);
    for (int c = 0; c < columns; ++c) {
        if (!view->isColumnHidden(c))
            header->resizeSection(c, std::min(high[size_t(c)], std::max(low[size_t(c)], level)));
    }
    header->setStretchLastSection(total(level) <= room);
}

} // namespace

void fitColumns(QTreeView* view, int sampleRows)
{
    // What cells of an earlier run asked for goes with them.
    view->setProperty(kLeast, QVariant());
    view->setProperty(kMet, QVariant());
    layOut(view, sampleRows);
}

void widenToFit(QTreeView* view, const QModelIndex& cell, CellText text)
{
    if (!cell.isValid() || !view->model() || view->isColumnHidden(cell.column()))
        return;
    const int c = cell.column();
    const int width = view->sizeHintForIndex(cell).width();
    if (width <= view->header()->sectionSize(c))
        return;
    const int columns = view->model()->columnCount();
    std::vector<int> asked = widths(view, text == CellText::Own ? kLeast : kMet, columns);
    if (width <= asked[size_t(c)])
        return; // already as wide as the fit allows
    asked[size_t(c)] = width;
    keep(view, text == CellText::Own ? kLeast : kMet, asked);
    layOut(view, kFitSampleRows);
}

} // namespace viewer
