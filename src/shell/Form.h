#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>

class Form;

// A one-shot hand-over between windows: the sender arms it with a delay and
// returns; when it fires, its handler does nothing unless it is still armed,
// disarms it and then acts. It belongs to the receiving window and dies with
// it. Delays go through the program clock.
class DeferredRequest : public QObject {
    Q_OBJECT
public:
    DeferredRequest(const QString& fullName, std::function<void()> handler, QObject* parent);

    void arm(int ms);
    void disarm();
    bool isArmed() const { return m_armed; }
    const QString& name() const { return m_name; }
    // Runs the handler now, as the timer would (tests and direct calls).
    void fire();

private:
    QString m_name;
    std::function<void()> m_handler;
    QTimer m_timer;
    bool m_armed = false;
};

// A window of the program: loaded on demand, unloaded by the receiver of the
// request that ends its stage. Its requests are named "<Form>.<Request>".
class Form : public QWidget {
    Q_OBJECT
public:
    explicit Form(const QString& formName, QWidget* parent = nullptr);
    ~Form() override;

    const QString& formName() const { return m_formName; }
    // The request with that short or full name, or nullptr.
    DeferredRequest* request(const QString& name) const;
    QStringList requestNames() const;

    // The Load event: runs once, right after the form is created by the
    // registry, before anybody else can reach it.
    virtual void onLoad() {}
    // The Unload event: runs when the registry unloads the form.
    virtual void onUnload() {}
    // Whether the close box may unload the form (the form's own answer);
    // the default unloads it.
    virtual bool queryUnload() { return true; }

    // Shows the form in front of the others without leaving it topmost.
    void bringToFront();

protected:
    DeferredRequest* addRequest(const QString& shortName, std::function<void()> handler);
    void closeEvent(QCloseEvent* e) override;

private:
    QString m_formName;
    QHash<QString, DeferredRequest*> m_requests;
};

namespace forms {

using Factory = std::function<Form*()>;

// Makes a window known by its name; a later registration replaces it.
void registerForm(const QString& name, Factory factory);
void unregisterForm(const QString& name);
// Forgets every registration (tests start from the program's own windows).
void unregisterAll();
bool isRegistered(const QString& name);
// Every window name known, sorted.
QStringList registeredNames();

// The loaded form, creating and loading it when needed; nullptr when no
// window of that name is registered.
Form* load(const QString& name);
template <class T>
T* load(const QString& name)
{
    return qobject_cast<T*>(load(name));
}
// The loaded form, or nullptr.
Form* get(const QString& name);
template <class T>
T* get(const QString& name)
{
    return qobject_cast<T*>(get(name));
}
bool isLoaded(const QString& name);
// Runs the form's Unload event, hides it and frees it; nothing when it is not
// loaded.
void unload(const QString& name);
void unloadAll();
QStringList loadedNames();

} // namespace forms

namespace requests {

// Arms "<Form>.<Request>" with a delay in ms, loading the form first when it
// is not loaded. A request to a window that is not built into this program
// is recorded in the stand-in log and otherwise does nothing; returns false
// then.
bool arm(const QString& fullName, int ms);
void disarm(const QString& fullName);
bool isArmed(const QString& fullName);

// Requests that reached no window.
QStringList& standInLog();
// Every request armed, in order ("<name> <ms>"); for tests and diagnostics.
QStringList& armLog();

} // namespace requests
