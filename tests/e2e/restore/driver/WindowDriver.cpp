// A user at the keyboard of a program running in a process of its own: this
// library, preloaded into the program (LD_PRELOAD), reads a script of steps
// from the file named by CORVANE_DRIVER_SCRIPT once the application object
// exists and works through it on the window thread, as a user would: waits
// for a control (found by its object name) to be shown and enabled, presses
// it, ticks every row of a list, picks an entry of a chooser, types into a
// box, answers message boxes and picks a folder in a folder picker. What it
// saw goes line by line into the file named by CORVANE_DRIVER_REPORT (a "%p"
// in that name stands for the process id, for a program that starts another
// of its kind with the same environment). A step that cannot be done within
// its time ends the program with status 3 after reporting the windows that
// were up; a message box the script does not answer next ends it with status
// 4 after reporting its text.
//
// The library links the Qt the program loads first: a program that finds
// its Qt through its own run path keeps it (the report names the Qt Core
// library that was loaded, so a test can tell).
//
// Script lines ("#" starts a comment; NAME may be "Window.NAME" to look only
// inside the window or frame of that name):
//   wait NAME              until NAME is shown and enabled
//   click NAME             wait, then press the button
//   tickall NAME           wait, then tick every row of the list view NAME
//   tick NAME TEXT         wait, then tick the rows of the list view NAME
//                          whose first cell is TEXT
//   choose NAME TEXT       wait, then pick the entry TEXT of the chooser
//   type NAME TEXT         wait, then put TEXT into the line box
//   paste NAME TEXT        wait, then paste TEXT into the emptied line box
//                          through the clipboard, as the user's Ctrl+V
//   text NAME              report "NAME=<its text>"
//   rows NAME              report "NAME.row=<cells joined by |>" per row
//   box BUTTON             wait for a message box, report "box=<its text>"
//                          and press its button whose caption starts with BUTTON
//   folder PATH            wait for a folder picker, pick PATH
//   waitfile PATH          wait until PATH exists (the test's sign that it
//                          did what the user does away from the screen,
//                          such as changing the disc); a message box shown
//                          meanwhile is reported once as "asked=<its text>"
//   close NAME             wait, then close the window that holds NAME, as
//                          the desktop's close does
//   answer A|B|...         from now on, answer every message box the next
//                          steps do not expect: report "box=<its text>" and
//                          press its first button whose caption starts with
//                          A, else with B, ... (a box with none of them is
//                          unexpected), also once the script is done
//   trigger NAME           wait until the menu item (action) NAME of any
//                          window is enabled, then choose it, as from the
//                          menu of the notification-area icon
//   dumpable               report "dumpable=<0 or 1>": whether a core dump
//                          of the program would be written now
//   desktop                from now on, what the program asks the desktop
//                          to open also goes on to the desktop's own opener
//                          (the platform's), as without this library
//   end                    report "end" (the program ends by itself)
//
// What the program asks the desktop to open (a file it opens "with the
// program for its type") is not opened: it is reported as "opened=<path>"
// (after a "desktop" step it is opened all the same, and "handed=<1 or 0>"
// reports whether the desktop's opener took it).

#include <QAbstractButton>
#include <QAction>
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QStatusBar>
#include <QTextStream>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdlib>
#include <functional>
#include <sys/prctl.h>

namespace {

constexpr int kStepTimeoutMs = 60000;

// Takes the desktop's part for file addresses: reports each one asked for.
class OpenRecorder : public QObject {
    Q_OBJECT
public:
    explicit OpenRecorder(std::function<void(const QString&)> report)
        : QObject(qApp)
        , m_report(std::move(report))
    {
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open");
    }
    ~OpenRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    void passOn() { m_passOn = true; }

public slots:
    void open(const QUrl& url)
    {
        m_report(QStringLiteral("opened=") + url.toLocalFile());
        if (!m_passOn)
            return;
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        const bool handed = QDesktopServices::openUrl(url);
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open");
        m_report(QStringLiteral("handed=") + QString::number(handed ? 1 : 0));
    }

private:
    std::function<void(const QString&)> m_report;
    bool m_passOn = false;
};

class Driver : public QObject {
public:
    Driver()
        : QObject(qApp)
    {
        QFile script(qEnvironmentVariable("CORVANE_DRIVER_SCRIPT"));
        if (script.open(QIODevice::ReadOnly)) {
            for (const QString& line : QString::fromUtf8(script.readAll()).split(QLatin1Char('\n'))) {
                const QString l = line.trimmed();
                if (!l.isEmpty() && !l.startsWith(QLatin1Char('#')))
                    m_steps << l;
            }
        }
        m_report.setFileName(qEnvironmentVariable("CORVANE_DRIVER_REPORT")
                                 .replace(QStringLiteral("%p"), QString::number(QCoreApplication::applicationPid())));
        m_report.open(QIODevice::WriteOnly | QIODevice::Truncate);
        report(QStringLiteral("qtcore=") + loadedQtCore());
        m_opener = new OpenRecorder([this](const QString& line) { report(line); });
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, &Driver::tick);
        m_timer.start();
        m_stepClock.start();
    }

private:
    void report(const QString& line)
    {
        m_report.write(line.toUtf8() + '\n');
        m_report.flush();
    }

    static QString loadedQtCore()
    {
        QFile maps(QStringLiteral("/proc/self/maps"));
        if (!maps.open(QIODevice::ReadOnly))
            return QString();
        for (const QByteArray& line : maps.readAll().split('\n')) {
            const int at = line.indexOf('/');
            if (at >= 0 && line.contains("libQt6Core.so"))
                return QString::fromLocal8Bit(line.mid(at));
        }
        return QString();
    }

    // The shown widget of that name in any shown window; "Window.Name"
    // looks only inside the shown window (or frame) named Window.
    static QWidget* find(const QString& name)
    {
        const QString inside = name.section(QLatin1Char('.'), 0, -2);
        const QString own = name.section(QLatin1Char('.'), -1);
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            QList<QWidget*> scopes{top};
            if (!inside.isEmpty()) {
                scopes = top->findChildren<QWidget*>(inside);
                if (top->objectName() == inside)
                    scopes.prepend(top);
            } else if (top->objectName() == own) {
                return top;
            }
            for (QWidget* scope : scopes) {
                if (!scope->isVisible())
                    continue;
                for (QWidget* w : scope->findChildren<QWidget*>(own)) {
                    if (w->isVisible())
                        return w;
                }
            }
        }
        return nullptr;
    }
    static QWidget* ready(const QString& name)
    {
        QWidget* w = find(name);
        return w && w->isEnabled() ? w : nullptr;
    }
    static QString textOf(QWidget* w)
    {
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            return b->text();
        if (auto* l = qobject_cast<QLabel*>(w))
            return l->text();
        if (auto* e = qobject_cast<QLineEdit*>(w))
            return e->text();
        if (auto* c = qobject_cast<QComboBox*>(w))
            return c->currentText();
        if (auto* s = qobject_cast<QStatusBar*>(w))
            return s->currentMessage();
        return w->windowTitle();
    }
    template <class T>
    static T* shownTop()
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* t = qobject_cast<T*>(top); t && t->isVisible())
                return t;
        }
        return nullptr;
    }

    // One attempt at the current step: true when it is done.
    bool attempt(const QString& step)
    {
        const QString verb = step.section(QLatin1Char(' '), 0, 0);
        const QString name = step.section(QLatin1Char(' '), 1, 1);
        const QString rest = step.section(QLatin1Char(' '), 2);
        const QString all = step.section(QLatin1Char(' '), 1); // everything after the verb
        if (verb == QLatin1String("end")) {
            report(QStringLiteral("end"));
            return true;
        }
        if (verb == QLatin1String("desktop")) {
            m_opener->passOn();
            return true;
        }
        if (verb == QLatin1String("dumpable")) {
            report(QStringLiteral("dumpable=") + QString::number(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0)));
            return true;
        }
        if (verb == QLatin1String("answer")) {
            m_standingAnswers = all.split(QLatin1Char('|'), Qt::SkipEmptyParts);
            return true;
        }
        if (verb == QLatin1String("box")) {
            auto* box = shownTop<QMessageBox>();
            if (!box)
                return false;
            report(QStringLiteral("box=") + box->text());
            for (QAbstractButton* b : box->buttons()) {
                if (b->text().remove(QLatin1Char('&')).startsWith(all)) {
                    b->click();
                    return true;
                }
            }
            report(QStringLiteral("no button ") + all);
            box->done(0);
            return true;
        }
        if (verb == QLatin1String("folder")) {
            auto* picker = shownTop<QFileDialog>();
            if (!picker)
                return false;
            report(QStringLiteral("picker=") + picker->windowTitle());
            // The folder opened and its path typed into the name box, as a
            // user types it (the box's text is what the dialog takes).
            picker->setDirectory(all);
            auto* name = picker->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name) {
                report(QStringLiteral("picker without a name box"));
                return true;
            }
            name->setText(all);
            // As the user's "Choose": the dialog's own accept, which takes
            // the folder in its name box.
            QMetaObject::invokeMethod(picker, "accept", Qt::QueuedConnection);
            return true;
        }
        if (verb == QLatin1String("waitfile")) {
            if (auto* box = shownTop<QMessageBox>(); box && box != m_asked) {
                m_asked = box;
                report(QStringLiteral("asked=") + box->text());
            }
            return QFileInfo::exists(all);
        }
        if (verb == QLatin1String("text")) {
            QWidget* w = find(name);
            if (!w)
                return false;
            report(name + QLatin1Char('=') + textOf(w));
            return true;
        }
        if (verb == QLatin1String("rows")) {
            auto* v = qobject_cast<QAbstractItemView*>(find(name));
            if (!v || !v->model())
                return false;
            QAbstractItemModel* m = v->model();
            for (int r = 0; r < m->rowCount(); ++r) {
                QStringList cells;
                for (int c = 0; c < m->columnCount(); ++c)
                    cells << m->index(r, c).data().toString();
                report(name + QStringLiteral(".row=") + cells.join(QLatin1Char('|')));
            }
            return true;
        }
        if (verb == QLatin1String("trigger")) {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                for (QAction* a : top->findChildren<QAction*>(name)) {
                    if (!a->isEnabled())
                        continue;
                    // From the event loop, as a chosen menu item is.
                    QTimer::singleShot(0, a, &QAction::trigger);
                    return true;
                }
            }
            return false;
        }
        QWidget* w = ready(name);
        if (!w)
            return false;
        if (verb == QLatin1String("wait"))
            return true;
        if (verb == QLatin1String("click")) {
            auto* b = qobject_cast<QAbstractButton*>(w);
            if (!b)
                return false;
            // Pressed from the event loop: a press that opens a modal box
            // or window must not hold up the driver inside this step.
            QTimer::singleShot(0, b, &QAbstractButton::click);
            return true;
        }
        if (verb == QLatin1String("close")) {
            QTimer::singleShot(0, w->window(), &QWidget::close);
            return true;
        }
        if (verb == QLatin1String("tickall")) {
            auto* v = qobject_cast<QAbstractItemView*>(w);
            if (!v || !v->model() || v->model()->rowCount() == 0)
                return false;
            QAbstractItemModel* m = v->model();
            int ticked = 0;
            for (int r = 0; r < m->rowCount(); ++r)
                ticked += m->setData(m->index(r, 0), Qt::Checked, Qt::CheckStateRole) ? 1 : 0;
            report(name + QStringLiteral(".ticked=") + QString::number(ticked));
            return true;
        }
        if (verb == QLatin1String("tick")) {
            // The rows whose first cells are these ("same.txt|C:\Docs\").
            auto* v = qobject_cast<QAbstractItemView*>(w);
            if (!v || !v->model() || v->model()->rowCount() == 0)
                return false;
            QAbstractItemModel* m = v->model();
            const QStringList cells = rest.split(QLatin1Char('|'));
            int ticked = 0;
            for (int r = 0; r < m->rowCount(); ++r) {
                bool same = cells.size() <= m->columnCount();
                for (int c = 0; same && c < cells.size(); ++c)
                    same = m->index(r, c).data().toString() == cells.at(c);
                if (same)
                    ticked += m->setData(m->index(r, 0), Qt::Checked, Qt::CheckStateRole) ? 1 : 0;
            }
            if (ticked == 0)
                return false;
            report(name + QStringLiteral(".ticked=") + QString::number(ticked));
            return true;
        }
        if (verb == QLatin1String("choose")) {
            auto* c = qobject_cast<QComboBox*>(w);
            if (!c)
                return false;
            const int i = c->findText(rest);
            if (i < 0)
                return false;
            QTimer::singleShot(0, c, [c, i] {
                c->setCurrentIndex(i);
                emit c->activated(i);
            });
            return true;
        }
        if (verb == QLatin1String("type")) {
            auto* e = qobject_cast<QLineEdit*>(w);
            if (!e)
                return false;
            e->setText(rest);
            return true;
        }
        if (verb == QLatin1String("paste")) {
            auto* e = qobject_cast<QLineEdit*>(w);
            if (!e)
                return false;
            QGuiApplication::clipboard()->setText(rest);
            e->clear();
            e->setFocus();
            e->paste();
            report(name + QStringLiteral(".pasted=") + QString::number(e->text().size()));
            return true;
        }
        report(QStringLiteral("unknown step ") + step);
        return true;
    }

    // One step a tick, so what a step started shows before the next looks.
    // A step that opens a modal loop (a box, a picker) leaves the next steps
    // to the timer inside that loop.
    void tick()
    {
        if (m_busy)
            return;
        m_busy = true;
        // A standing answer holds from the moment the script comes to it,
        // for a box already up too.
        while (m_next < m_steps.size() && m_steps[m_next].startsWith(QLatin1String("answer "))) {
            attempt(m_steps[m_next]);
            report(QStringLiteral("done ") + m_steps[m_next]);
            ++m_next;
            m_stepClock.restart();
        }
        // A box the script does not expect ends the run at once, saying
        // what it asked.
        const QString current = m_next < m_steps.size() ? m_steps[m_next] : QString();
        if (auto* box = shownTop<QMessageBox>(); box && !current.startsWith(QLatin1String("box "))
                                                 && !current.startsWith(QLatin1String("waitfile "))
                                                 && answerStanding(box)) {
            m_busy = false;
            return;
        }
        if (auto* box = shownTop<QMessageBox>(); box && !current.startsWith(QLatin1String("box "))
                                                 && !current.startsWith(QLatin1String("waitfile "))) {
            report(QStringLiteral("unexpected box=") + box->text());
            if (m_next < m_steps.size())
                report(QStringLiteral("at ") + m_steps[m_next]);
            std::_Exit(4);
        }
        if (m_next < m_steps.size() && attempt(m_steps[m_next])) {
            report(QStringLiteral("done ") + m_steps[m_next]);
            ++m_next;
            m_stepClock.restart();
        }
        m_busy = false;
        if (m_next >= m_steps.size()) {
            // A standing answer answers the boxes of the program's own end.
            if (m_standingAnswers.isEmpty())
                m_timer.stop();
            return;
        }
        if (m_stepClock.elapsed() > kStepTimeoutMs) {
            report(QStringLiteral("timeout ") + m_steps[m_next]);
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->isVisible())
                    report(QStringLiteral("window=") + top->metaObject()->className() + QLatin1Char(' ')
                           + top->objectName() + QLatin1Char(' ') + top->windowTitle() + QLatin1Char(' ')
                           + textOf(top));
                if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible())
                    report(QStringLiteral("box=") + box->text());
            }
            std::_Exit(3);
        }
    }

    // Presses the box's button of the standing answer, reporting its text;
    // false when there is none.
    bool answerStanding(QMessageBox* box)
    {
        for (const QString& caption : std::as_const(m_standingAnswers)) {
            for (QAbstractButton* b : box->buttons()) {
                if (b->text().remove(QLatin1Char('&')).startsWith(caption)) {
                    report(QStringLiteral("box=") + box->text());
                    b->click();
                    return true;
                }
            }
        }
        return false;
    }

    QStringList m_steps;
    OpenRecorder* m_opener = nullptr;
    QStringList m_standingAnswers;
    int m_next = 0;
    QPointer<QMessageBox> m_asked;
    bool m_busy = false;
    QFile m_report;
    QTimer m_timer;
    QElapsedTimer m_stepClock;
};

void startDriver()
{
    if (qEnvironmentVariableIsEmpty("CORVANE_DRIVER_SCRIPT"))
        return;
    // Made once the event loop runs, owned by the application object.
    QTimer::singleShot(0, qApp, [] { new Driver; });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startDriver)

#include "WindowDriver.moc"
