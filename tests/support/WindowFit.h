#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QStringList>
#include <QVector>

class QWidget;

// Whether a window shows its controls whole: every visible label, value box
// and button at no less than its minimum size (the toolkit's hint for its
// text, or the least size the window gave it) and wholly inside the window;
// every heading of a list whole, and every cell a list shows cut telling its
// whole text as its tooltip. A control placed wholly outside the window on
// purpose (a button below the window's edge that only the keyboard reaches)
// is not seen and not judged.
namespace windowfit {

// The name a report gives the window: the form's name, else its object name
// or class.
QString windowName(const QWidget* window);

// One line per control of a shown window that does not show whole, naming
// the window, its size, the control and what is wrong. Lays the window out
// first, as the next event would.
QStringList misfits(QWidget* window);

// A label of a shown window as the user sees it at one moment (taken in
// the handler of an event, before the next one is handled): its text,
// whether it shows the text shortened, and what of the window does not
// show whole then.
struct LabelSeen {
    bool seen = false;
    QString text;
    bool shortened = false;
    QStringList misfits;
};
// Takes it now; fails the test when the window has no such label.
LabelSeen seeLabel(QWidget* window, const QString& name);

// What a user reads on pointing at each text a shown window shows cut in
// its lists (every visible cell narrower than its text, or partly out of
// its list) and in its choosers (the chosen entry of a combo box narrower
// than its text): the tooltip the window shows for it, found by sending the
// tooltip event a pointer that rests there sends. One line per cut text
// whose tooltip does not hold that text whole, naming the window, the list
// or chooser, and the text. `cutSeen`, when given, counts the cut texts
// looked at (a test that means to show them can tell it did).
QStringList cutTextsNotWholeOnHover(QWidget* window, int* cutSeen = nullptr);

// Sizes as text ("602x402 721x413"), smallest first: sets of sizes compared
// with their order left out.
QString sizesText(QVector<QSize> sizes);

// While it lives, every shown window of the program is looked at whenever
// its layout, its size or what it shows changes (after the change, at the
// next point where events are handled), so a test that drives windows
// through their stages judges each state a user could see, at each size the
// program gives the window.
class Watch : public QObject {
    Q_OBJECT
public:
    Watch();
    ~Watch() override;

    // Every fault seen, once each.
    QStringList faults() const { return m_faults; }
    // The client sizes each window was judged at, by window name.
    QVector<QSize> sizesOf(const QString& window) const { return m_sizes.value(window); }
    // Windows judged so far.
    QStringList windows() const { return m_sizes.keys(); }
    // Judges every shown window now.
    void lookNow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void look(QWidget* window);
    void runPending();

    QVector<QPointer<QWidget>> m_pending;
    bool m_posted = false;
    bool m_looking = false;
    QStringList m_faults;
    QHash<QString, QVector<QSize>> m_sizes;
};

} // namespace windowfit
