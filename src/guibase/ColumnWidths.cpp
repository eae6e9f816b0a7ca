#include "guibase/ColumnWidths.h"

#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QToolTip>
#include <QTreeView>
#include <QVariant>

#include <algorithm>
#include <vector>

namespace columns {

namespace {

// Widths a run's cells asked for since the last fit, kept on the view: the
// least width of each column (texts of the program's own) and the widest
// cell it has met outside the sample.
const char* const kLeast = "viewerColumnLeast";
const char* const kMet = "viewerColumnMet";

// The heading of a list's columns: a tree's, or a table's across its top;
// none for a view without columns.
QHeaderView* headerOf(const QAbstractItemView* view)
{
    if (auto* tree = qobject_cast<const QTreeView*>(view))
        return tree->header();
    if (auto* table = qobject_cast<const QTableView*>(view))
        return table->horizontalHeader();
    return nullptr;
}

// What a cell's column needs beside its text: a table that draws its grid
// gives the line a pixel of each column.
int gridOf(const QAbstractItemView* view)
{
    const auto* table = qobject_cast<const QTableView*>(view);
    return table && table->showGrid() ? 1 : 0;
}

std::vector<int> widths(const QAbstractItemView* view, const char* name, int columns)
{
    std::vector<int> out(size_t(columns), 0);
    const QVariantList kept = view->property(name).toList();
    for (int c = 0; c < columns && c < kept.size(); ++c)
        out[size_t(c)] = kept.at(c).toInt();
    return out;
}

void keep(QAbstractItemView* view, const char* name, const std::vector<int>& w)
{
    QVariantList list;
    for (int v : w)
        list << v;
    view->setProperty(name, list);
}

// The room the rows get: the view less its frame (the view may still be
// hidden, its viewport not yet laid out) and a vertical scroll bar when its
// rows need one.
int roomOf(const QAbstractItemView* view, const QHeaderView* header)
{
    const QAbstractItemModel* model = view->model();
    int room = view->width() - 2 * view->frameWidth();
    // A table's row headings, where it shows them, take their part.
    if (auto* table = qobject_cast<const QTableView*>(view); table && !table->verticalHeader()->isHidden())
        room -= table->verticalHeader()->width();
    if (model->rowCount() > 0 && view->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) {
        const int rowHeight = std::max(1, view->sizeHintForIndex(model->index(0, 0)).height());
        if (qint64(rowHeight) * model->rowCount() > view->height() - header->sizeHint().height())
            room -= view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view->verticalScrollBar());
    }
    return room;
}

void layOut(QAbstractItemView* view, int sampleRows)
{
    QAbstractItemModel* model = view->model();
    QHeaderView* header = headerOf(view);
    if (!model || !header)
        return;
    const int columns = model->columnCount();
    const int rows = std::min(model->rowCount(), sampleRows);
    const std::vector<int> least = widths(view, kLeast, columns);
    const std::vector<int> met = widths(view, kMet, columns);
    // Each column at least its heading, at most its widest cell.
    std::vector<int> low(size_t(columns), 0), high(size_t(columns), 0);
    const int grid = gridOf(view);
    int widest = 0;
    for (int c = 0; c < columns; ++c) {
        if (header->isSectionHidden(c))
            continue;
        int content = met[size_t(c)];
        for (int r = 0; r < rows; ++r)
            content = std::max(content, view->sizeHintForIndex(model->index(r, c)).width() + grid);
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
    const int room = roomOf(view, header);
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
        if (!header->isSectionHidden(c))
            header->resizeSection(c, std::min(high[size_t(c)], std::max(low[size_t(c)], level)));
    }
    header->setStretchLastSection(total(level) <= room);
}

// What a list keeps of its fit and its tips: the rows a fit looks at, the
// width it was fitted to, and the tooltips of its cut cells.
class Keeper : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kName = "columnKeeper";

    explicit Keeper(QAbstractItemView* view)
        : QObject(view)
        , m_view(view)
        , m_viewport(view->viewport())
    {
        setObjectName(QLatin1String(kName));
        view->installEventFilter(this);
        m_viewport->installEventFilter(this);
    }
    static Keeper* of(const QAbstractItemView* view)
    {
        return view->findChild<Keeper*>(QLatin1String(kName), Qt::FindDirectChildrenOnly);
    }
    static Keeper* on(QAbstractItemView* view)
    {
        Keeper* k = of(view);
        return k ? k : new Keeper(view);
    }

    int sampleRows = 0; // 0: the columns are not fitted
    int fittedWidth = -1;

protected:
    // The view's own members are called only for its resize and its
    // viewport's tooltip: a view being destroyed still sends its children's
    // removal and its hiding here, when it is a view no longer.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_view && event->type() == QEvent::Resize && sampleRows > 0
            && m_view->width() != fittedWidth) {
            // The room changed (the window laid out, a view shown): fit again.
            fittedWidth = m_view->width();
            layOut(m_view, sampleRows);
        }
        if (watched == m_viewport && event->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(event);
            const QModelIndex cell = m_view->indexAt(help->pos());
            if (!cell.isValid() || !cell.data(Qt::ToolTipRole).toString().isEmpty())
                return false; // the model's own tooltip, or none
            const QString tip = tipOf(m_view, cell);
            if (tip.isEmpty()) {
                QToolTip::hideText();
                return true;
            }
            QToolTip::showText(help->globalPos(), tip, m_view->viewport(), m_view->visualRect(cell));
            return true;
        }
        return false;
    }

private:
    QAbstractItemView* m_view;
    // The viewport the tooltips are shown for, as the view had it when the
    // keeper came; compared, never called.
    QObject* m_viewport;
};

// What a chooser keeps: its whole entry told when pointed at.
class ChoiceKeeper : public QObject {
public:
    static constexpr const char* kName = "choiceKeeper";

    explicit ChoiceKeeper(QComboBox* box)
        : QObject(box)
        , m_box(box)
    {
        setObjectName(QLatin1String(kName));
        box->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_box || event->type() != QEvent::ToolTip || !m_box->toolTip().isEmpty())
            return false;
        auto* help = static_cast<QHelpEvent*>(event);
        if (isChoiceCut(m_box))
            QToolTip::showText(help->globalPos(), m_box->currentText(), m_box);
        else
            QToolTip::hideText();
        return true;
    }

private:
    QComboBox* m_box;
};

} // namespace

void tipCutChoice(QComboBox* box)
{
    if (!box->findChild<QObject*>(QLatin1String(ChoiceKeeper::kName), Qt::FindDirectChildrenOnly))
        new ChoiceKeeper(box);
}

void tipCutChoices(QWidget* window)
{
    for (QComboBox* box : window->findChildren<QComboBox*>())
        tipCutChoice(box);
}

bool isChoiceCut(const QComboBox* box)
{
    const QString text = box->currentText();
    if (text.isEmpty())
        return false;
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    option.currentText = text;
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
    const QIcon icon = box->itemIcon(box->currentIndex());
    const int need = box->fontMetrics().horizontalAdvance(text) + (icon.isNull() ? 0 : box->iconSize().width() + 4);
    return need > field.width();
}

void fitColumns(QAbstractItemView* view, int sampleRows)
{
    // What cells of an earlier run asked for goes with them.
    view->setProperty(kLeast, QVariant());
    view->setProperty(kMet, QVariant());
    Keeper* keeper = Keeper::on(view);
    keeper->sampleRows = qMax(1, sampleRows);
    keeper->fittedWidth = view->width();
    layOut(view, keeper->sampleRows);
}

void tipCutCells(QAbstractItemView* view)
{
    Keeper::on(view);
}

bool isCut(const QAbstractItemView* view, const QModelIndex& cell)
{
    if (!cell.isValid() || cell.data(Qt::DisplayRole).toString().isEmpty())
        return false;
    const QRect rect = view->visualRect(cell);
    const int need = view->sizeHintForIndex(cell).width();
    if (rect.width() < need)
        return true; // narrower than its text
    // Wide enough, but the part that holds the text may lie partly out of
    // the view (a line wider than a one-column list).
    const QRect text(rect.topLeft(), QSize(need, rect.height()));
    const QRect shown = text & view->viewport()->rect();
    return !shown.isEmpty() && shown != text;
}

QString tipOf(const QAbstractItemView* view, const QModelIndex& cell)
{
    const QString own = cell.data(Qt::ToolTipRole).toString();
    if (!own.isEmpty())
        return own;
    if (!Keeper::of(view) || !isCut(view, cell))
        return QString();
    return cell.data(Qt::DisplayRole).toString();
}

void widenToFit(QAbstractItemView* view, const QModelIndex& cell, CellText text)
{
    const QHeaderView* header = headerOf(view);
    if (!cell.isValid() || !view->model() || !header || header->isSectionHidden(cell.column()))
        return;
    const int c = cell.column();
    const int width = view->sizeHintForIndex(cell).width() + gridOf(view);
    if (width <= header->sectionSize(c))
        return;
    const int columns = view->model()->columnCount();
    std::vector<int> asked = widths(view, text == CellText::Own ? kLeast : kMet, columns);
    if (width <= asked[size_t(c)])
        return; // already as wide as the fit allows
    asked[size_t(c)] = width;
    keep(view, text == CellText::Own ? kLeast : kMet, asked);
    layOut(view, kFitSampleRows);
}

} // namespace columns

#include "ColumnWidths.moc"
