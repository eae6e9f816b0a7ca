// The one rule for the columns of every list of Corvane and the disc tools:
// each heading whole, each column as wide as its widest cell where the room
// allows, and a cell shown cut tells its whole text when pointed at.

#include "guibase/ColumnWidths.h"

#include "support/QtPrint.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QListWidget>
#include <QPointer>
#include <QTableView>
#include <QTest>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

const QString kLong = QStringLiteral("Could Not Copy, FILE CHANGED SINCE THE LIST WAS MADE: C:\\Users\\Ann\\Documents\\"
                                     "Reports\\Annual\\2023\\final version as sent to the board.doc");

// An event-log-like list in a window of the given width.
struct Window {
    explicit Window(int width)
    {
        root = std::make_unique<QWidget>();
        auto* lay = new QVBoxLayout(root.get());
        list = new QTreeWidget(root.get());
        list->setRootIsDecorated(false);
        list->setHeaderLabels({QStringLiteral("Date Backup Created"), QStringLiteral("Result"),
                               QStringLiteral("Device")});
        lay->addWidget(list);
        root->setFixedSize(width, 200);
    }
    QTreeWidgetItem* add(const QString& date, const QString& result, const QString& device)
    {
        return new QTreeWidgetItem(list, {date, result, device});
    }
    void show()
    {
        root->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    }
    std::unique_ptr<QWidget> root;
    QTreeWidget* list = nullptr;
};

// Rows of an event log, as many as asked, each made when the view asks for
// it; the deepest row asked for is kept. The first row's result is long.
class ManyRows : public QAbstractTableModel {
public:
    explicit ManyRows(int rows)
        : m_rows(rows)
    {
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 4; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return QVariant();
        deepest = std::max(deepest, index.row());
        if (index.row() == 0 && index.column() == 2)
            return kLong;
        return QStringLiteral("%1 %2").arg(index.row()).arg(index.column());
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o == Qt::Horizontal && role == Qt::DisplayRole)
            return QStringList{QStringLiteral("ID"), QStringLiteral("Date Backup Created"), QStringLiteral("Result"),
                               QStringLiteral("Device")}
                .value(section);
        return QAbstractTableModel::headerData(section, o, role);
    }
    mutable int deepest = -1;

private:
    int m_rows;
};

// What the list shows when the pointer rests on the cell.
QString tooltipShownAt(QAbstractItemView* view, const QModelIndex& cell)
{
    QToolTip::hideText();
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
    const QPoint at = view->visualRect(cell).center();
    QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

} // namespace

TEST(ColumnWidths, ALongTextIsShownWholeWhereTheRoomAllowsElseItsCellTellsIt)
{
    const struct {
        int width;
        bool roomForAll;
    } cases[] = {{1600, true}, {560, false}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.width);
        Window w(tc.width);
        w.add(QStringLiteral("14/05/2011"), kLong, QStringLiteral("Corvane Virtual DVD-RW"));
        columns::fitColumns(w.list);
        w.show();
        const QModelIndex cell = w.list->model()->index(0, 1);
        const QHeaderView* h = w.list->header();
        // Every heading whole, at any room.
        for (int c = 0; c < h->count(); ++c)
            EXPECT_GE(h->sectionSize(c), h->sectionSizeHint(c)) << c;
        EXPECT_EQ(columns::isCut(w.list, cell), !tc.roomForAll);
        if (tc.roomForAll) {
            EXPECT_GE(h->sectionSize(1), w.list->sizeHintForIndex(cell).width());
            EXPECT_TRUE(columns::tipOf(w.list, cell).isEmpty());
            EXPECT_TRUE(tooltipShownAt(w.list, cell).isEmpty());
        } else {
            // The short cells beside it keep their whole texts.
            EXPECT_FALSE(columns::isCut(w.list, w.list->model()->index(0, 0)));
            EXPECT_FALSE(columns::isCut(w.list, w.list->model()->index(0, 2)));
            EXPECT_EQ(columns::tipOf(w.list, cell), kLong);
            EXPECT_EQ(tooltipShownAt(w.list, cell), kLong);
        }
        // A cell shown whole tells nothing more.
        EXPECT_TRUE(tooltipShownAt(w.list, w.list->model()->index(0, 0)).isEmpty());
    }
}

TEST(ColumnWidths, AToolTipOfTheListsOwnIsKept)
{
    Window w(420);
    QTreeWidgetItem* row = w.add(QStringLiteral("14/05/2011"), kLong, QStringLiteral("Corvane Virtual DVD-RW"));
    row->setToolTip(1, QStringLiteral("Damaged list record: 2 fields missing"));
    columns::fitColumns(w.list);
    w.show();
    const QModelIndex cell = w.list->model()->index(0, 1);
    ASSERT_TRUE(columns::isCut(w.list, cell));
    EXPECT_EQ(columns::tipOf(w.list, cell), QStringLiteral("Damaged list record: 2 fields missing"));
    EXPECT_EQ(tooltipShownAt(w.list, cell), QStringLiteral("Damaged list record: 2 fields missing"));
}

TEST(ColumnWidths, AListFittedBeforeItIsLaidOutFitsTheRoomItGets)
{
    // Filled and fitted while its window is hidden and not laid out yet, as
    // the event log is before it shows.
    Window w(1600);
    w.add(QStringLiteral("14/05/2011"), kLong, QStringLiteral("Corvane Virtual DVD-RW"));
    columns::fitColumns(w.list);
    w.show();
    const QModelIndex cell = w.list->model()->index(0, 1);
    EXPECT_FALSE(columns::isCut(w.list, cell));
    // Narrower later: fitted again, the long cell gives way and tells it.
    w.root->setFixedSize(420, 200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.list->width() < 420; }));
    EXPECT_TRUE(columns::isCut(w.list, cell));
    EXPECT_EQ(tooltipShownAt(w.list, cell), kLong);
    const QHeaderView* h = w.list->header();
    for (int c = 0; c < h->count(); ++c)
        EXPECT_GE(h->sectionSize(c), h->sectionSizeHint(c)) << c;
}

TEST(ColumnWidths, ALineOfAOneColumnListWiderThanTheListTellsIt)
{
    QListWidget list;
    list.setFixedSize(200, 120);
    list.addItem(QStringLiteral("Verify Failed, at file ") + kLong);
    list.addItem(QStringLiteral("Verify OK"));
    columns::tipCutCells(&list);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    const QModelIndex longLine = list.model()->index(0, 0);
    const QModelIndex shortLine = list.model()->index(1, 0);
    EXPECT_TRUE(columns::isCut(&list, longLine));
    EXPECT_EQ(tooltipShownAt(&list, longLine), longLine.data().toString());
    EXPECT_FALSE(columns::isCut(&list, shortLine));
    EXPECT_TRUE(tooltipShownAt(&list, shortLine).isEmpty());
}

TEST(ColumnWidths, AListWithoutTheRuleTellsNothing)
{
    // The tips come with the rule: a cut cell of a list that does not follow
    // it says nothing (what the window checks find and name).
    Window w(420);
    w.add(QStringLiteral("14/05/2011"), kLong, QStringLiteral("Corvane Virtual DVD-RW"));
    w.list->setColumnWidth(1, 100);
    w.show();
    const QModelIndex cell = w.list->model()->index(0, 1);
    EXPECT_TRUE(columns::isCut(w.list, cell));
    EXPECT_TRUE(columns::tipOf(w.list, cell).isEmpty());
}

// A list goes with its window, or alone while its window stays: its
// fitting then touches nothing of the list being destroyed (the view's own
// members called on what is a view no longer is what the sanitizer run
// catches), also while a cut cell of it tells its text.
TEST(ColumnWidths, AFittedListIsDestroyedWithItsWindowOrAlone)
{
    for (const bool alone : {false, true}) {
        SCOPED_TRACE(alone ? "alone" : "with its window");
        Window w(420);
        w.add(QStringLiteral("14/05/2011"), kLong, QStringLiteral("Corvane Virtual DVD-RW"));
        columns::fitColumns(w.list);
        auto* lines = new QListWidget(w.root.get());
        lines->addItem(QStringLiteral("Verify Failed, at file ") + kLong);
        columns::tipCutCells(lines);
        w.root->layout()->addWidget(lines);
        w.show();
        const QModelIndex cell = w.list->model()->index(0, 1);
        ASSERT_EQ(tooltipShownAt(w.list, cell), kLong);
        QPointer<QTreeWidget> list(w.list);
        QPointer<QListWidget> other(lines);
        if (alone) {
            delete w.list;
            EXPECT_FALSE(other.isNull());
            // The window goes on: its other list still tells a cut line.
            const QModelIndex line = lines->model()->index(0, 0);
            ASSERT_TRUE(QTest::qWaitFor([&] { return columns::isCut(lines, line); }));
            EXPECT_EQ(tooltipShownAt(lines, line), line.data().toString());
        } else {
            w.root.reset();
            EXPECT_TRUE(other.isNull());
        }
        EXPECT_TRUE(list.isNull());
        QToolTip::hideText();
    }
}

// A chooser narrower than its entry tells the entry whole when pointed at;
// one that shows its entry whole tells nothing, and a tooltip of its own is
// kept.
TEST(ColumnWidths, AChooserTellsTheEntryItShowsCut)
{
    QWidget root;
    root.setFixedSize(400, 100);
    auto* box = new QComboBox(&root);
    box->setGeometry(10, 10, 140, 24);
    box->addItem(QStringLiteral("C:  /home/ann"));
    box->addItem(QStringLiteral("D:  /media/ann/a card reader with a long name, for the photos of the holidays"));
    columns::tipCutChoices(&root);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    auto tipShown = [box] {
        const QString none = QStringLiteral("\u2063none\u2063");
        const QPoint at = box->rect().center();
        QToolTip::showText(box->mapToGlobal(at), none);
        QHelpEvent help(QEvent::ToolTip, at, box->mapToGlobal(at));
        QApplication::sendEvent(box, &help);
        const QString tip = QToolTip::isVisible() && QToolTip::text() != none ? QToolTip::text() : QString();
        QToolTip::hideText();
        return tip;
    };
    box->setCurrentIndex(0);
    EXPECT_FALSE(columns::isChoiceCut(box));
    EXPECT_EQ(tipShown(), QString());
    box->setCurrentIndex(1);
    EXPECT_TRUE(columns::isChoiceCut(box));
    EXPECT_EQ(tipShown(), box->itemText(1));
    box->setToolTip(QStringLiteral("where the files go"));
    EXPECT_EQ(tipShown(), QStringLiteral("where the files go"));
}

// A table of a model (the event log's list) is fitted as a tree is: each
// heading whole, a hidden column left hidden, a long cell whole where the
// room allows, else cut and telling its text. A million rows are fitted from
// the first ones alone, as a list of any length is.
TEST(ColumnWidths, ATableOfAMillionRowsIsFittedFromItsFirstRows)
{
    for (const int width : {1600, 560}) {
        SCOPED_TRACE(width);
        ManyRows model(1000000);
        QWidget root;
        auto* lay = new QVBoxLayout(&root);
        auto* table = new QTableView(&root);
        table->setModel(&model);
        table->verticalHeader()->hide();
        table->setColumnHidden(0, true);
        lay->addWidget(table);
        root.setFixedSize(width, 200);
        columns::fitColumns(table);
        EXPECT_GE(model.deepest, 0) << "the fit looked at no row";
        EXPECT_LT(model.deepest, columns::kFitSampleRows);
        root.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
        EXPECT_LT(model.deepest, columns::kFitSampleRows);
        const QHeaderView* h = table->horizontalHeader();
        EXPECT_TRUE(table->isColumnHidden(0));
        for (int c = 1; c < h->count(); ++c)
            EXPECT_GE(h->sectionSize(c), h->sectionSizeHint(c)) << c;
        const QModelIndex cell = model.index(0, 2);
        if (width > 1000) {
            EXPECT_FALSE(columns::isCut(table, cell));
            EXPECT_TRUE(tooltipShownAt(table, cell).isEmpty());
        } else {
            EXPECT_TRUE(columns::isCut(table, cell));
            EXPECT_FALSE(columns::isCut(table, model.index(0, 3)));
            EXPECT_EQ(tooltipShownAt(table, cell), kLong);
        }
    }
}
