#include "shell/ShellHelpers.h"

#include "burner/MCDBControl.h"
#include "burner/VirtualDrives.h"

#include "platform/Clock.h"
#include "platform/InstanceLink.h"
#include "platform/InstanceLock.h"
#include "engine/BurnSession.h"
#include "guibase/InstanceServer.h"
#include "guibase/MessageBox.h"
#include "platform/Paths.h"
#include "platform/System.h"
#include "shell/ACCDATA.h"
#include "shell/Form.h"
#include "shell/RunContext.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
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
    // The program waited for is this program's own interactive start: it
    // can only come up once this one lets go of the instance lock.
    instance::releaseLock();
    platform::system().startProgramAndWait(program, args);
}

void setEndProgramHandler(std::function<void()> handler)
{
    endHandler() = std::move(handler);
}

int ProgramExitStatus()
{
    // A row the event log could not take leaves nothing but the standard
    // error to say what happened: a scheduler must see a failed run. So must
    // it a run that left files out for a failure no disc names (the search's
    // rows are in the event log); a start without a backup switch has no
    // run of its own to report.
    const RunContext& c = ctx();
    if (c.ExitStatus != 0)
        return c.ExitStatus;
    if (c.EventLogFailed)
        return 1;
    return c.SearchFailed && !c.StartMode.isEmpty() ? 1 : 0;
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

namespace configuredwriter {

namespace {
// A writer stored without an address whose place the list did not reach
// when it was looked for (place -1: none), for the row that says so.
struct PlaceNotFound {
    int place = -1;
    int writers = 0;
};
PlaceNotFound& placeNotFound()
{
    static PlaceNotFound notFound;
    return notFound;
}
} // namespace

bool findAgain(MCDBControl* mcdb, bool placeMustBeThere)
{
    RunContext& c = ctx();
    placeNotFound() = {};
    if (c.WriterIndex == 1000)
        return true;
    if (c.WriterAddress.isEmpty()) {
        // An older settings row names the writer by its place in the list
        // only: for a run, a place the list does not reach now names no
        // writer, never the "no disc" of a drive that is not there.
        if (!placeMustBeThere || !mcdb || c.WriterIndex < mcdb->DeviceCount())
            return true;
        placeNotFound() = {c.WriterIndex, mcdb->DeviceCount()};
        c.WriterIndex = 1000;
        return false;
    }
    const int found = mcdb ? mcdb->FindDevice(c.WriterAddress) : -1;
    if (found >= 0) {
        c.WriterIndex = found;
        return true;
    }
    c.WriterIndex = 1000;
    return false;
}

QString shownName()
{
    const QString address = ctx().WriterAddress;
    if (address.isEmpty() && placeNotFound().place >= 0)
        return QStringLiteral("number %1").arg(placeNotFound().place + 1);
    QString name;
    return burner::VirtualDrives::nameAt(address, &name) ? name : address;
}

QString whyNotFound()
{
    if (ctx().WriterAddress.isEmpty() && placeNotFound().place >= 0) {
        const int n = placeNotFound().writers;
        return QStringLiteral("data.mde names it by its place in the list of writers only, and %1 there now")
            .arg(n == 0 ? QStringLiteral("no writer is") : n == 1 ? QStringLiteral("1 writer is")
                                                                  : QStringLiteral("%1 writers are").arg(n));
    }
    QString name;
    return burner::VirtualDrives::nameAt(ctx().WriterAddress, &name) ? burner::VirtualDrives::whyNotListed(name)
                                                                      : QString();
}

} // namespace configuredwriter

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

bool DeleteFolderIfExists(const QString& folder)
{
    QFileInfo fi(folder);
    if (folder.isEmpty() || !fi.isDir() || fi.isSymLink())
        return true;
    return QDir(folder).removeRecursively();
}

namespace checkwindow {

bool CloseWindow()
{
    using platform::instances::CloseOutcome;
    RunContext& c = ctx();
    auto refuse = [&c](const QString& text) {
        c.LastMessage = text;
        ACCDATA::WriteLogEvent();
        return false;
    };
    QElapsedTimer waited;
    waited.start();
    const qint64 bound = platform::clock().scaled(instance::kClosedEndWaitMs);
    for (bool first = true;; first = false) {
        switch (platform::instances::askToClose(instance::ownSocket())) {
        case CloseOutcome::Closed:
            break;
        case CloseOutcome::NotRunning:
            if (first) {
                c.LastMessage = QStringLiteral("Corvane application not running, error 100928");
                ACCDATA::WriteLogEvent();
            }
            break;
        case CloseOutcome::Refused:
            return refuse(QStringLiteral(
                "Corvane application is in use and refused to close, the scheduled backup does not run"));
        case CloseOutcome::NoAnswer:
            return refuse(QStringLiteral(
                "Corvane application did not answer the request to close, the scheduled backup does not run"));
        }
        // The run goes on only as the one instance: once the instance that
        // agreed (or one that does not listen, or one still starting) has
        // ended and its lock is free. Whoever holds it meanwhile is asked
        // again every second.
        QString why;
        instance::LockOutcome lock = instance::LockOutcome::Held;
        platform::clock().waitFor(
            [&] {
                lock = instance::takeLock(&why);
                return lock != instance::LockOutcome::Held;
            },
            1000, 50);
        if (lock == instance::LockOutcome::Taken)
            return true;
        if (lock == instance::LockOutcome::Failed)
            return refuse(QStringLiteral("Corvane could not take its instance lock ") + why
                          + QStringLiteral(", the scheduled backup does not run"));
        if (waited.elapsed() >= bound) {
            const qint64 holder = platform::InstanceLock::holder();
            return refuse(QStringLiteral("Corvane application is still running")
                          + (holder > 0 ? QStringLiteral(" (process %1)").arg(holder) : QString())
                          + QStringLiteral(" and did not close, the scheduled backup does not run"));
        }
    }
}

} // namespace checkwindow

namespace busymarker {

bool holdOrRefuse(Use use)
{
    if (hold(use))
        return true;
    RunContext& c = ctx();
    c.LastMessage = refusalText();
    ACCDATA::WriteLogEvent();
    // Nobody may be there in a scheduled run: the box is the row then.
    platform::MsgBox(c.LastMessage, platform::MsgIcon::Critical);
    return false;
}

} // namespace busymarker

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
    const RunContext& c = ctx();
    if (!c.Interactive)
        return CloseReply::NotInteractive;
    // A run, a test burn or an erase is never ended from outside, nor is a
    // dialog the user is in the middle of.
    if (busymarker::inUse() || c.BusyFlag == 1)
        return CloseReply::Busy;
    return CloseReply::Agreed;
}

namespace {
platform::InstanceLock& programLock()
{
    static platform::InstanceLock l;
    return l;
}
qint64& starterPid()
{
    static qint64 p = 0;
    return p;
}
} // namespace

LockOutcome takeLock(QString* why)
{
    const bool heldAlready = programLock().held();
    switch (programLock().take(why)) {
    case platform::InstanceLock::Taken:
        // The names instances ended by a signal left would pile up beside
        // the lock; the one instance there is clears them away.
        if (!heldAlready)
            platform::instances::removeSocketsOfEndedInstances();
        return LockOutcome::Taken;
    case platform::InstanceLock::Held:
        return LockOutcome::Held;
    case platform::InstanceLock::Failed:
        break;
    }
    return LockOutcome::Failed;
}

bool holdsLock()
{
    return programLock().held();
}

void releaseLock()
{
    programLock().release();
}

void setStarter(qint64 pid)
{
    starterPid() = pid;
}

qint64 starter()
{
    return starterPid();
}

bool serve(platform::InstanceServer& server)
{
    server.setCloseHandler([] {
        const platform::instances::CloseReply reply = closeReply();
        if (reply == platform::instances::CloseReply::Agreed)
            QTimer::singleShot(0, [] { GLOB::EndProgram(); });
        return reply;
    });
    // The disc tools do not start while a burn of this program is in
    // progress: its burn sessions say so, at every stage of the burn (the
    // writer hides while it composes the image, and between discs).
    server.setWritingSource([] { return engine::BurnSession::anyInProgress(); });
    if (!server.listen())
        return false;
    setOwnSocket(server.socketPath());
    return true;
}

} // namespace instance
