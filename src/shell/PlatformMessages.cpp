/*
 * Sorts Qt's messages through an installed handler whose behaviour follows one state guarded by a
 * mutex. After holdBack() installs it, handle() stores messages that match the noise test and
 * passes the others on. settle() then either discards the store and keeps filtering, or puts the
 * earlier handler back and replays the store. It does nothing unless holdBack() came first.
 */
#include "shell/PlatformMessages.h"

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>

#include <cstdio>
#include <cstring>
#include <vector>

namespace platformmessages {

namespace {

enum class State { Passing, Holding, Dropping };

// The context's raw pointers may not outlive the handler call, so the texts are copied.
struct Held {
    QtMsgType type;
    QByteArray file, function, category;
    int line;
    QString message;
};

QMutex s_mutex;
State s_state = State::Passing;
std::vector<Held> s_held;
QtMessageHandler s_previous = nullptr;

// To the handler that was there before.
void pass(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (s_previous) {
        s_previous(type, context, message);
        return;
    }
    std::fputs(qPrintable(qFormatLogMessage(type, context, message) + QLatin1Char('\n')), stderr);
}

void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        // The lock ends before pass(), so an earlier handler that logs something itself cannot
        // deadlock here.
        QMutexLocker lock(&s_mutex);
        if (s_state != State::Passing && isMissingDesktopNoise(type, context.category, message)) {
            if (s_state == State::Holding)
                s_held.push_back({type, QByteArray(context.file), QByteArray(context.function),
                                  QByteArray(context.category), context.line, message});
            return;
        }
    }
    pass(type, context, message);
}

} // namespace

bool isMissingDesktopNoise(QtMsgType type, const char* category, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && type != QtWarningMsg)
        return false;
    // Seven characters include the last dot: "qt.qpa.xcb" matches, "qt.qpa" does not.
    if (category && std::strncmp(category, "qt.qpa.", 7) == 0)
        return true;
    if (category && std::strcmp(category, "default") != 0)
        return false;
    return message.startsWith(QLatin1String("This plugin does not support "))
        || message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"));
}

void holdBack()
{
    QMutexLocker lock(&s_mutex);
    // Installing twice would make handle() its own s_previous, and pass() would recurse without
    // end.
    if (s_state != State::Passing)
        return;
    s_state = State::Holding;
    s_previous = qInstallMessageHandler(handle);
}

void settle(bool offscreen)
{
    std::vector<Held> held;
    QtMessageHandler previous = nullptr;
    {
        QMutexLocker lock(&s_mutex);
        if (s_state != State::Holding)
            return;
        held.swap(s_held);
        // The handler stays installed, and the swapped-out messages die with the local vector.
        if (offscreen) {
            s_state = State::Dropping;
            return;
        }
        s_state = State::Passing;
        previous = s_previous;
    }
    qInstallMessageHandler(previous);
    // Replayed in arrival order, with null context texts null again.
    for (const Held& h : held)
        pass(h.type,
             QMessageLogContext(h.file.isNull() ? nullptr : h.file.constData(), h.line,
                                h.function.isNull() ? nullptr : h.function.constData(),
                                h.category.isNull() ? nullptr : h.category.constData()),
             h.message);
}

} // namespace platformmessages
