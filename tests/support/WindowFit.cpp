/*
 * Measures shown windows against what their controls and texts need and reports each shortfall as
 * a line of text. Both checks, misfits() for geometry and cutTextsNotWholeOnHover() for tooltips,
 * first skip windows that are not judged, then force any waiting layout through, so the sizes they
 * read are current. Watch filters the application's events, runs misfits() at once when a window
 * shows or resizes and again from a queued call, and gathers distinct lines and sizes under the
 * name windowName() gives. Laying out raises the very events Watch listens for, so a flag mutes it
 * while it looks.
 */
#include "support/WindowFit.h"

#include "guibase/ColumnWidths.h"
#include "guibase/ElidingLabel.h"
#include "shell/Form.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>
#include <QTreeView>
#include <QWidget>

#include <algorithm>

#include <gtest/gtest.h>

namespace windowfit {

namespace {

// The controls a user reads or presses.
bool isControl(const QWidget* w)
{
    // qobject_cast accepts subclasses too, so check boxes and tool buttons count as buttons. Plain
    // containers and lists match nothing here; misfits() goes through lists separately.
    return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w)
        || qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w)
        || qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QProgressBar*>(w)
        || qobject_cast<const QGroupBox*>(w);
}

// Parts of a list, a scrolled area, a combo box or a spin box: they scroll or
// are sized by their owner.
bool insideCompound(const QWidget* w, const QWidget* window)
{
    // The walk starts at the parent: a combo box is itself judged, while the line edit inside an
    // editable one is not. It stops before the window, so a window that is itself a scrolled area
    // does not exempt what it holds.
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea*>(p) || qobject_cast<const QComboBox*>(p)
            || qobject_cast<const QAbstractSpinBox*>(p))
            return true;
    }
    return false;
}

// The least size at which the control shows whole. A frame is judged by its
// caption; what it holds is judged control by control.
QSize leastSize(const QWidget* w)
{
    // A group box's own size hint would also count the layout inside it, so the least size is
    // built from the title and the style's frame alone.
    if (const auto* g = qobject_cast<const QGroupBox*>(w)) {
        QStyleOptionGroupBox option;
        option.initFrom(g);
        option.text = g->title();
        option.subControls = QStyle::SC_GroupBoxFrame | (g->title().isEmpty() ? QStyle::SC_None : QStyle::SC_GroupBoxLabel);
        const QFontMetrics fm = g->fontMetrics();
        const QSize title(fm.horizontalAdvance(g->title()) + fm.horizontalAdvance(QLatin1Char(' ')), fm.height());
        return g->style()->sizeFromContents(QStyle::CT_GroupBox, &option, title, g).expandedTo(g->minimumSize());
    }
    // A widget without a hint of its own returns -1x-1; raising that to 0x0 makes it "no demand".
    QSize least = w->minimumSizeHint().expandedTo(QSize(0, 0));
    if (const auto* l = qobject_cast<const QLabel*>(w)) {
        // A label that scales its picture to fit can show it whole at any size, so it asks for
        // nothing.
        if (l->hasScaledContents())
            return QSize(0, 0);
        // The lines a wrapped text needs depend on the width the label really has. If it takes
        // three lines of 16 at the present width, the least height is 48, whatever the general
        // hint says.
        if (l->wordWrap() && l->hasHeightForWidth())
            least.setHeight(l->heightForWidth(l->width()));
    }
    return least.expandedTo(w->minimumSize());
}

QString describe(const QWidget* w)
{
    QString text;
    if (const auto* l = qobject_cast<const QLabel*>(w))
        text = l->text();
    else if (const auto* b = qobject_cast<const QAbstractButton*>(w))
        text = b->text().isEmpty() ? b->accessibleName() : b->text();
    else if (const auto* g = qobject_cast<const QGroupBox*>(w))
        text = g->title();
    else if (const auto* e = qobject_cast<const QLineEdit*>(w))
        text = e->text();
    else if (const auto* c = qobject_cast<const QComboBox*>(w))
        text = c->currentText();
    // 40 characters stay as they are; 41 become the first 37 and three dots, 40 again.
    if (text.size() > 40)
        text = text.left(37) + QStringLiteral("...");
    const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    return text.isEmpty() ? name : name + QStringLiteral(" \"") + text + QLatin1Char('"');
}

QString sizeText(const QSize& s)
{
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

// Null, child widgets and hidden windows are turned away here, so callers need not test for them.
// Tooltips and popups are left out too, which keeps the tips raised by tipOnHover() out of a
// Watch's findings.
bool isJudged(const QWidget* window)
{
    if (!window || !window->isWindow() || !window->isVisible())
        return false;
    const Qt::WindowType type = window->windowType();
    return type != Qt::ToolTip && type != Qt::Popup && type != Qt::Desktop;
}

} // namespace

// Watch files sizes under this name, so two windows that share a name share one entry.
QString windowName(const QWidget* window)
{
    if (const auto* f = qobject_cast<const Form*>(window))
        return f->formName();
    return window->objectName().isEmpty() ? QString::fromLatin1(window->metaObject()->className())
                                          : window->objectName();
}

namespace {
// What is waiting to be laid out is laid out, as the next event would.
void layOutNow(QWidget* window)
{
    // Laying out one widget can make its parent ask for a new layout, hence several rounds; the
    // fixed number ends it even if layouts keep asking. The null receiver means other windows'
    // requests are delivered too, while posted events of other kinds stay queued.
    for (int i = 0; i < 8; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (QLayout* l = window->layout())
        l->activate();
}
} // namespace

QStringList misfits(QWidget* window)
{
    QStringList out;
    if (!isJudged(window))
        return out;
    // Must come before any size is read: activating the layout can still move the controls and
    // resize the window.
    layOutNow(window);

    const QRect inside = window->rect();
    const QString where = windowName(window) + QStringLiteral(" at ") + sizeText(window->size());
    const QList<QWidget*> children = window->findChildren<QWidget*>();
    for (const QWidget* w : children) {
        // Child dialogs are windows in their own right and are judged by their own call.
        // isVisibleTo() drops controls on pages that are hidden at the moment.
        if (w->isWindow() || !w->isVisibleTo(window) || !isControl(w) || insideCompound(w, window))
            continue;
        const QRect full(w->mapTo(window, QPoint(0, 0)), w->size());
        // What of it can be seen: every parent clips it.
        QRect seen = full & inside;
        // All rectangles are in window coordinates, so they can be intersected. An 80x24 button at
        // x 560 in a window 600 wide leaves 40x24 seen, and is reported as partly outside.
        for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
            seen &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
        if (seen.isEmpty())
            continue; // out of sight as a whole
        QStringList why;
        if (seen != full)
            why << QStringLiteral("lies partly outside (%1 of %2 seen)").arg(sizeText(seen.size()), sizeText(full.size()));
        const QSize least = leastSize(w);
        if (w->width() < least.width() || w->height() < least.height())
            why << QStringLiteral("is %1, less than its least %2").arg(sizeText(w->size()), sizeText(least));
        if (!why.isEmpty())
            out << where + QStringLiteral(": ") + describe(w) + QLatin1Char(' ') + why.join(QStringLiteral(" and "));
    }

    // Lists: each heading whole; a cell shown cut tells its whole text.
    for (const QAbstractItemView* v : window->findChildren<QAbstractItemView*>()) {
        if (!v->isVisibleTo(window) || insideCompound(v, window) || !v->model())
            continue;
        const QString list = where + QStringLiteral(": list ") + v->objectName();
        if (const auto* tree = qobject_cast<const QTreeView*>(v); tree && !tree->isHeaderHidden()) {
            const QHeaderView* h = tree->header();
            for (int c = 0; c < h->count(); ++c) {
                // A hidden section has size 0 and would otherwise count as narrower than its hint.
                if (h->isSectionHidden(c))
                    continue;
                if (h->sectionSize(c) < h->sectionSizeHint(c))
                    out << list + QStringLiteral(": heading \"%1\" is %2 wide, less than its %3")
                                      .arg(v->model()->headerData(c, Qt::Horizontal).toString())
                                      .arg(h->sectionSize(c))
                                      .arg(h->sectionSizeHint(c));
            }
        }
        const QAbstractItemModel* m = v->model();
        const QRect room = v->viewport()->rect();
        // Bounds the work on long lists: the first 500 top-level rows are looked at, and child
        // rows of a tree are not.
        const int rows = qMin(m->rowCount(), 500);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < m->columnCount(); ++c) {
                const QModelIndex cell = m->index(r, c);
                // Cells scrolled away or in hidden columns have no part in the viewport and are
                // passed over.
                if (!v->visualRect(cell).intersects(room))
                    continue;
                const QString text = cell.data(Qt::DisplayRole).toString();
                // Any tip will do here; whether it holds the whole text is what
                // cutTextsNotWholeOnHover() checks.
                if (columns::isCut(v, cell) && columns::tipOf(v, cell).isEmpty())
                    out << list + QStringLiteral(": the cell \"%1\" is cut and tells no more").arg(text);
            }
        }
    }
    return out;
}

namespace {

// The tooltip shown when the pointer rests at `pos` of `target`. A tip
// goes only after a delay once hidden: a tip of no widget stands before the
// event, and whatever the event leaves standing in its place is its answer.
QString tipOnHover(QWidget* target, const QPoint& pos)
{
    // The invisible characters around the words keep this marker from equalling a real tip.
    const QString before = QStringLiteral("\u2063no tip\u2063");
    QToolTip::showText(target->mapToGlobal(pos), before);
    QHelpEvent help(QEvent::ToolTip, pos, target->mapToGlobal(pos));
    QCoreApplication::sendEvent(target, &help);
    // An unchanged marker means the widget did not answer, a hidden tip means it answered with
    // none; both give an empty string.
    const QString tip = QToolTip::isVisible() && QToolTip::text() != before ? QToolTip::text() : QString();
    QToolTip::hideText();
    return tip;
}

// Whether the user sees the point of the widget: no other control of the
// window lies over it.
bool seenAt(QWidget* window, QWidget* w, const QPoint& pos)
{
    // childAt() gives the innermost child at the point, so a part of the widget, such as a combo
    // box's line edit, counts as the widget itself.
    QWidget* top = window->childAt(w->mapTo(window, pos));
    return top && (top == w || w->isAncestorOf(top));
}

// Whether a tooltip holds the text whole (a tip may say more, such as why).
bool holdsWhole(const QString& tip, const QString& text)
{
    // A tip may be rich text: "R&amp;D" holds "R&D" only once rendered. The raw string is tried as
    // well, since a plain tip containing "<" could lose text when read as HTML.
    QTextDocument plain;
    plain.setHtml(tip);
    return tip.contains(text) || plain.toPlainText().contains(text);
}

} // namespace

QStringList cutTextsNotWholeOnHover(QWidget* window, int* cutSeen)
{
    QStringList out;
    int seen = 0;
    if (!isJudged(window))
        return out;
    layOutNow(window);
    const QString where = windowName(window) + QStringLiteral(": ");
    for (QAbstractItemView* v : window->findChildren<QAbstractItemView*>()) {
        if (!v->isVisibleTo(window) || insideCompound(v, window) || !v->model())
            continue;
        const QAbstractItemModel* m = v->model();
        QWidget* port = v->viewport();
        const QRect room = port->rect();
        const int rows = qMin(m->rowCount(), 500);
        // Each row is brought into view as the user scrolls to it, and the
        // list is left where it was.
        const int across = v->horizontalScrollBar()->value(), down = v->verticalScrollBar()->value();
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < m->columnCount(); ++c) {
                const QModelIndex cell = m->index(r, c);
                // Scrolling once at the row's first column is enough. scrollTo() may also shift
                // the list sideways, so the horizontal position is put back and the columns in
                // view stay those the user had.
                if (c == 0 && !v->visualRect(cell).intersects(room)) {
                    v->scrollTo(cell);
                    v->horizontalScrollBar()->setValue(across);
                }
                // Clipped so that its centre is a point the pointer can reach: a cell from 150 to
                // 449 in a viewport 200 wide is hovered at 174, not at 299.
                const QRect rect = v->visualRect(cell) & room;
                const QString text = cell.data(Qt::DisplayRole).toString();
                if (rect.isEmpty() || text.isEmpty() || !columns::isCut(v, cell) || !seenAt(window, port, rect.center()))
                    continue;
                ++seen;
                const QString tip = tipOnHover(port, rect.center());
                if (!holdsWhole(tip, text))
                    out << where + QStringLiteral("list %1: \"%2\" is cut and tells %3")
                                       .arg(v->objectName(), text,
                                            tip.isEmpty() ? QStringLiteral("nothing") : QLatin1Char('"') + tip + QLatin1Char('"'));
            }
        }
        v->horizontalScrollBar()->setValue(across);
        v->verticalScrollBar()->setValue(down);
    }
    // Choosers inside scrolled areas are included here; seenAt() drops those whose middle is not
    // in sight.
    for (QComboBox* box : window->findChildren<QComboBox*>()) {
        if (!box->isVisibleTo(window) || box->currentText().isEmpty())
            continue;
        const QPoint middle = box->rect().center();
        if (!columns::isChoiceCut(box) || !seenAt(window, box, middle))
            continue;
        ++seen;
        const QString tip = tipOnHover(box, middle);
        if (!holdsWhole(tip, box->currentText()))
            out << where + QStringLiteral("chooser %1: \"%2\" is cut and tells %3")
                               .arg(box->objectName(), box->currentText(),
                                    tip.isEmpty() ? QStringLiteral("nothing") : QLatin1Char('"') + tip + QLatin1Char('"'));
    }
    // Added to, not set, so one counter can run over several windows; the caller starts it at
    // zero. A window that is not judged leaves it untouched.
    if (cutSeen)
        *cutSeen += seen;
    return out;
}

QString sizesText(QVector<QSize> sizes)
{
    // Compares numbers, not text, so 602x402 comes before 1000x700. The vector is taken by value,
    // and the caller's order stays as it was.
    std::sort(sizes.begin(), sizes.end(), [](const QSize& a, const QSize& b) {
        return a.width() != b.width() ? a.width() < b.width() : a.height() < b.height();
    });
    QStringList out;
    for (const QSize& z : sizes)
        out << sizeText(z);
    return out.join(QLatin1Char(' '));
}

Watch::Watch()
{
    // On the application object the filter sees the events of all its widgets, so the QApplication
    // must exist before a Watch is made and outlive it.
    qApp->installEventFilter(this);
}

Watch::~Watch()
{
    qApp->removeEventFilter(this);
}

// Every path returns false: the filter observes and lets each event go on to its receiver.
bool Watch::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Resize:
    case QEvent::LayoutRequest:
    case QEvent::FontChange:
        break;
    default:
        return false;
    }
    // misfits() delivers layout requests and may resize the window; without this test those events
    // would lead back into look() or queue another look after each one.
    if (m_looking || !watched->isWidgetType())
        return false;
    QWidget* window = static_cast<QWidget*>(watched)->window();
    if (!window)
        return false;
    // A window that shows or takes a new size is judged at once: the program
    // may hide it again before events are handled, and the user has seen it.
    if (watched == window && (event->type() == QEvent::Show || event->type() == QEvent::Resize))
        look(window);
    // A burst of events leaves one entry per window. A window just judged above is queued as well,
    // because the filter runs before the window handles the event and its handler may still change
    // things.
    for (const QPointer<QWidget>& p : m_pending) {
        if (p == window)
            return false;
    }
    m_pending << window;
    if (!m_posted) {
        m_posted = true;
        // Tied to this object, so Qt drops the call if the Watch is destroyed first. m_posted
        // keeps it to one call for all the windows waiting.
        QMetaObject::invokeMethod(this, [this] { runPending(); }, Qt::QueuedConnection);
    }
    return false;
}

void Watch::runPending()
{
    // Flag and list are reset before any look, so a later event can queue a new call. When
    // lookNow() has emptied the list already, the queued call finds nothing to do.
    m_posted = false;
    const QVector<QPointer<QWidget>> pending = std::exchange(m_pending, {});
    for (const QPointer<QWidget>& w : pending) {
        // The pointer is null if the window was deleted while it waited.
        if (w)
            look(w);
    }
}

LabelSeen seeLabel(QWidget* window, const QString& name)
{
    LabelSeen s;
    s.seen = true;
    // Runs first because it lays the window out, and whether the label shortens its text depends
    // on the width it gets.
    s.misfits = misfits(window);
    auto* label = window->findChild<QLabel*>(name);
    if (!label) {
        ADD_FAILURE() << "no label " << name.toStdString();
        return s;
    }
    s.text = label->text();
    auto* eliding = dynamic_cast<platform::ElidingLabel*>(label);
    s.shortened = eliding && eliding->shortened();
    return s;
}

void Watch::lookNow()
{
    runPending();
    for (QWidget* w : QApplication::topLevelWidgets())
        look(w);
}

void Watch::look(QWidget* window)
{
    if (!isJudged(window))
        return;
    m_looking = true;
    const QStringList found = misfits(window);
    m_looking = false;
    // Read after misfits(), which may have changed the size. The entry is made even when nothing
    // is wrong, which is how windows() knows the window was judged.
    QVector<QSize>& sizes = m_sizes[windowName(window)];
    if (!sizes.contains(window->size()))
        sizes << window->size();
    // Each line names the window's size, so the same control failing at two sizes gives two
    // faults, while repeated looks at one size add none.
    for (const QString& f : found) {
        if (!m_faults.contains(f))
            m_faults << f;
    }
}

} // namespace windowfit
