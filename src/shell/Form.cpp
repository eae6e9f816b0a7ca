/*
 * Keeps windows under their names, one table of factories and one of loaded forms, and hands timed
 * requests from one window to another. Arming a request by its full name loads the receiving form
 * if it has to, finds the request there and starts its timer; the handler then runs from the event
 * loop. Unloading takes the form out of the table, silences its timers, runs its Unload event and
 * leaves the freeing to the event loop. The tables have no lock, so they belong to the window
 * thread.
 */
#include "shell/Form.h"

#include "guibase/ColumnWidths.h"
#include "platform/Clock.h"

#include <QCloseEvent>
#include <QDebug>

DeferredRequest::DeferredRequest(const QString& fullName, std::function<void()> handler, QObject* parent)
    : QObject(parent)
    , m_name(fullName)
    , m_handler(std::move(handler))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &DeferredRequest::fire);
}

void DeferredRequest::arm(int ms)
{
    m_armed = true;
    // Starting a running timer restarts it, so arming twice gives one call, after the later delay.
    m_timer.start(platform::clock().scaled(ms));
}

void DeferredRequest::disarm()
{
    m_armed = false;
    m_timer.stop();
}

void DeferredRequest::fire()
{
    if (!m_armed)
        return;
    // Disarmed before the handler runs, so a handler that arms the same request again is not
    // cancelled on return.
    disarm();
    if (m_handler)
        m_handler();
}

Form::Form(const QString& formName, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_formName(formName)
{
    setObjectName(formName);
    setAttribute(Qt::WA_QuitOnClose, false);
}

Form::~Form() = default;

DeferredRequest* Form::addRequest(const QString& shortName, std::function<void()> handler)
{
    const QString full = m_formName + QLatin1Char('.') + shortName;
    auto* r = new DeferredRequest(full, std::move(handler), this);
    r->setObjectName(full);
    m_requests.insert(shortName, r);
    return r;
}

DeferredRequest* Form::request(const QString& name) const
{
    QString shortName = name;
    // Cuts the form's own prefix: in the form "Loggings", "Loggings.Go" loses nine characters and
    // is looked up as "Go".
    if (name.startsWith(m_formName + QLatin1Char('.')))
        shortName = name.mid(m_formName.size() + 1);
    return m_requests.value(shortName, nullptr);
}

QStringList Form::requestNames() const
{
    QStringList out;
    for (auto it = m_requests.begin(); it != m_requests.end(); ++it)
        out << it.value()->name();
    return out;
}

void Form::bringToFront()
{
    show();
    raise();
    activateWindow();
}

void Form::closeEvent(QCloseEvent* e)
{
    // The close box unloads a window, as the user expects of a dialog.
    e->ignore();
    // The ignored event keeps Qt from closing the window itself, so a refusal leaves it as it was.
    if (queryUnload())
        forms::unload(m_formName);
}

namespace forms {

namespace {
QHash<QString, Factory>& factories()
{
    static QHash<QString, Factory> f;
    return f;
}
// The guarded pointers turn null when a form is deleted by other means than unload(); get() then
// drops the entry.
QHash<QString, QPointer<Form>>& loaded()
{
    static QHash<QString, QPointer<Form>> l;
    return l;
}
} // namespace

void registerForm(const QString& name, Factory factory)
{
    factories().insert(name, std::move(factory));
}

void unregisterForm(const QString& name)
{
    factories().remove(name);
}

void unregisterAll()
{
    factories().clear();
}

bool isRegistered(const QString& name)
{
    return factories().contains(name);
}

QStringList registeredNames()
{
    QStringList names = factories().keys();
    names.sort();
    return names;
}

Form* get(const QString& name)
{
    auto it = loaded().find(name);
    if (it == loaded().end())
        return nullptr;
    if (it.value().isNull()) {
        loaded().erase(it);
        return nullptr;
    }
    return it.value().data();
}

Form* load(const QString& name)
{
    if (Form* f = get(name))
        return f;
    auto it = factories().find(name);
    if (it == factories().end())
        return nullptr;
    Form* f = it.value()();
    if (!f)
        return nullptr;
    // Entered before the Load event, so code there that asks for this name gets this form and not
    // a second one.
    loaded().insert(name, f);
    // Every chooser of a window reads whole when pointed at (a writer's
    // or a drive's name may be longer than its box).
    columns::tipCutChoices(f);
    f->onLoad();
    return get(name); // the Load event may have unloaded it again
}

bool isLoaded(const QString& name)
{
    return get(name) != nullptr;
}

void unload(const QString& name)
{
    Form* f = get(name);
    if (!f)
        return;
    // Removed first, so an unload() of the same name from within onUnload() finds nothing and
    // ends.
    loaded().remove(name);
    for (const QString& r : f->requestNames()) {
        if (DeferredRequest* d = f->request(r))
            d->disarm();
    }
    // This search misses the requests' timers, which are members without a parent; the loop above
    // stops those.
    for (QTimer* t : f->findChildren<QTimer*>())
        t->stop();
    f->onUnload();
    f->hide();
    // Freed later because the call may come from one of the form's own handlers, as it does from
    // closeEvent().
    f->deleteLater();
}

void unloadAll()
{
    // A copy of the names, since unload() changes the table during the loop.
    const QStringList names = loaded().keys();
    for (const QString& n : names)
        unload(n);
}

QStringList loadedNames()
{
    QStringList out;
    for (auto it = loaded().begin(); it != loaded().end(); ++it) {
        if (!it.value().isNull())
            out << it.key();
    }
    out.sort();
    return out;
}

} // namespace forms

namespace requests {

QStringList& standInLog()
{
    static QStringList l;
    return l;
}

QStringList& armLog()
{
    static QStringList l;
    return l;
}

bool arm(const QString& fullName, int ms)
{
    // Logged before the lookup and with the unscaled delay, so requests that reach no window are
    // listed too.
    armLog() << fullName + QLatin1Char(' ') + QString::number(ms);
    const QString formName = fullName.section(QLatin1Char('.'), 0, 0);
    Form* f = forms::load(formName);
    DeferredRequest* r = f ? f->request(fullName) : nullptr;
    if (!r) {
        standInLog() << fullName;
        qInfo().noquote() << "request to a window not built into this program:" << fullName;
        return false;
    }
    r->arm(ms);
    return true;
}

void disarm(const QString& fullName)
{
    // Uses get() and not load(): cancelling a request must not create its window.
    Form* f = forms::get(fullName.section(QLatin1Char('.'), 0, 0));
    if (DeferredRequest* r = f ? f->request(fullName) : nullptr)
        r->disarm();
}

bool isArmed(const QString& fullName)
{
    Form* f = forms::get(fullName.section(QLatin1Char('.'), 0, 0));
    DeferredRequest* r = f ? f->request(fullName) : nullptr;
    return r && r->isArmed();
}

} // namespace requests
