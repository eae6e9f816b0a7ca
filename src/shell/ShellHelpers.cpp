#include "shell/ShellHelpers.h"

#include "platform/Clock.h"
#include "platform/InstanceLink.h"
#include "platform/InstanceServer.h"
#include "platform/Paths.h"
#include "platform/System.h"
#include "shell/ACCDATA.h"
#include "shell/Form.h"
#include "shell/RunContext.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace GLOB {

namespace {
std::function<void()>& endHandler()
{
    static std::function<void()> h;
    return h;
}
} // namespace

int WaitSecondsSteps(int n)
{
    const int tenN = 10 * n;
    if (tenN > 32767 || tenN < -32768)
        return 0;
    return tenN < 0 ? 0 : tenN + 1;
}

void WaitSeconds(int n)
{
    const int steps = WaitSecondsSteps(n);
    for (int i = 0; i < steps; ++i) {
        QCoreApplication::processEvents();
        platform::clock().sleepMs(100);
        QCoreApplication::processEvents();
    }
}

void ShellAndWait(const QString& program, const QStringList& args)
{
    platform::system().startProgramAndWait(program, args);
}

void setEndProgramHandler(std::function<void()> handler)
{
    endHandler() = std::move(handler);
}

int ProgramExitStatus()
{
    // A row the event log could not take leaves nothing but the standard
    // error to say what happened: a scheduler must see a failed run.
    const RunContext& c = ctx();
    return c.ExitStatus != 0 ? c.ExitStatus : c.EventLogFailed ? 1 : 0;
}

void EndProgram()
{
    if (endHandler()) {
        endHandler()();
        return;
    }
    forms::unloadAll();
    // Also when the event loop has not started yet (a refusal during the
    // start-up): leave it as soon as it runs.
    const int status = ProgramExitStatus();
    QCoreApplication::exit(status);
    QTimer::singleShot(0, qApp, [status] { QCoreApplication::exit(status); });
}

} // namespace GLOB

namespace shellmenu {

void refresh()
{
    Form* menu = forms::get(QStringLiteral("Menu"));
    if (menu && menu->metaObject()->indexOfMethod("REFRES()") >= 0)
        QMetaObject::invokeMethod(menu, "REFRES", Qt::DirectConnection);
}

} // namespace shellmenu

namespace ONTOP {

void SetTopMost(QWidget* window, bool topMost)
{
    if (!window)
        return;
    const bool visible = window->isVisible();
    window->setAttribute(Qt::WA_ShowWithoutActivating, true);
    window->setWindowFlag(Qt::WindowStaysOnTopHint, topMost);
    // Changing the flags hides a shown window; show it again where it was.
    window->show();
    window->raise();
    Q_UNUSED(visible);
}

} // namespace ONTOP

namespace WIND {

QString ReadWindowsDir()
{
    ctx().WindowsDir = QString();
    return ctx().WindowsDir;
}

} // namespace WIND

void DeleteFolderIfExists(const QString& folder)
{
    QFileInfo fi(folder);
    if (folder.isEmpty() || !fi.isDir() || fi.isSymLink())
        return;
    QDir(folder).removeRecursively();
}

namespace checkwindow {

bool CloseWindow(const QString& captionText)
{
    using platform::instances::CloseOutcome;
    Q_UNUSED(captionText);
    RunContext& c = ctx();
    switch (platform::instances::askToClose(instance::ownSocket())) {
    case CloseOutcome::Closed:
        return true;
    case CloseOutcome::NotRunning:
        c.LastMessage = QStringLiteral("Corvane application not running, error 100928");
        ACCDATA::WriteLogEvent();
        return true;
    case CloseOutcome::Refused:
        c.LastMessage =
            QStringLiteral("Corvane application is in use and refused to close, the scheduled backup does not run");
        break;
    case CloseOutcome::NoAnswer:
        c.LastMessage = QStringLiteral(
            "Corvane application did not answer the request to close, the scheduled backup does not run");
        break;
    }
    ACCDATA::WriteLogEvent();
    return false;
}

} // namespace checkwindow

namespace instance {

namespace {
QString& own()
{
    static QString s;
    return s;
}
} // namespace

void setOwnSocket(const QString& path)
{
    own() = path;
}

QString ownSocket()
{
    return own();
}

platform::instances::CloseReply closeReply()
{
    using platform::instances::CloseReply;
    Form* menu = forms::get(QStringLiteral("Menu"));
    if (!menu || !menu->windowTitle().toLower().contains(QLatin1String("corvane menu")))
        return CloseReply::NotInteractive;
    // A run, a test burn or an erase is never ended from outside, nor is a
    // dialog the user is in the middle of.
    if (busymarker::inUse() || ctx().BusyFlag == 1 || !menu->isEnabled())
        return CloseReply::Busy;
    return CloseReply::Agreed;
}

bool serve(platform::InstanceServer& server)
{
    server.setCloseHandler([] {
        const platform::instances::CloseReply reply = closeReply();
        if (reply == platform::instances::CloseReply::Agreed)
            QTimer::singleShot(0, [] { GLOB::EndProgram(); });
        return reply;
    });
    // A window that is loaded counts while it is hidden too: the writer window
    // is hidden between discs, and the disc tools must not start then.
    server.setCaptionSource([] {
        QStringList captions;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->windowTitle().isEmpty() && (w->isVisible() || qobject_cast<Form*>(w)))
                captions << w->windowTitle();
        }
        return captions;
    });
    if (!server.listen())
        return false;
    setOwnSocket(server.socketPath());
    return true;
}

} // namespace instance
