#include "viewer/ProgramEnd.h"

#include <QApplication>
#include <QMetaObject>
#include <QWidget>

namespace disctools {

namespace {
std::function<void()>& handler()
{
    static std::function<void()> h;
    return h;
}
bool& ending()
{
    static bool b = false;
    return b;
}
} // namespace

void EndProgram()
{
    ending() = true;
    if (handler()) {
        handler()();
        return;
    }
    for (QWidget* w : QApplication::topLevelWidgets())
        w->hide();
    // exit() does nothing before the event loop runs; the queued quit ends
    // the loop as soon as it starts.
    QCoreApplication::exit(0);
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

bool programEnding()
{
    return ending();
}

void setEndProgramHandler(std::function<void()> h)
{
    handler() = std::move(h);
}

void resetProgramEnding()
{
    ending() = false;
}

} // namespace disctools
