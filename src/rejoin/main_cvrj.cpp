#include "guibase/MessageBox.h"
#include "rejoin/Joining.h"
#include "rejoin/RejoinStart.h"
#include "disctools/DiscRuntime.h"
#include "disctools/Passkey.h"
#include "disctools/ProgramEnd.h"
#include "disctools/StartupReport.h"
#include "platform/OwnEnvironment.h"
#include "platform/Process.h"
#include "platform/ToolkitPlaces.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // The password is typed, and the key derived from it, at any moment of
    // a run: from the start no core dump holds the program's memory.
    platform::keepMemoryPrivate();
    // Root started with another user's environment runs on one of its own
    // (keeping his HOME for drive C: and the data folder alone): no library
    // and no program it starts takes his settings, caches or plugins. The
    // toolkit's files and the program's own go to places of the user's own,
    // never into another user's folders his environment names.
    platform::keepEnvironmentOwn();
    platform::keepToolkitPlacesOwn();
    // Started from a disc, the program goes on as a private copy of itself,
    // so the disc can be taken out for the next one.
    rejoin::runFromPrivateCopy(argc > 0 ? argv[0] : nullptr, argv);
    rejoin::PrivateCopy copy;
    // The Qt plugins come from the runtime folder beside the program.
    disctools::prepareRuntime(argc > 0 ? argv[0] : nullptr);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Cvrj"));
    platform::setMessageBoxTitle(QStringLiteral("Corvane  -  Rejoin File"));
    // Any signal whose default ends a program (a logout, a shutdown, kill,
    // Ctrl+C, a closed terminal, ...) ends it as its Exit does: a join
    // stops, its part file goes, then its private copy.
    disctools::endOnSystemRequests();

    int status = 0;
    {
        rejoin::Joining window;
        // The start report (CORVANE_REJOIN_REPORT): the running program and
        // the disc read.
        disctools::StartupReport report(
            "CORVANE_REJOIN_REPORT",
            [&window] {
                return disctools::StartupReport::Items{
                    {QStringLiteral("program"), disctools::runningProgramPath(nullptr)},
                    {QStringLiteral("disc"), window.drive()}};
            },
            [&window] { return window.passkey() && window.passkey()->isVisible(); });
        QObject::connect(&window, &rejoin::Joining::startedUp, &window, [&report] { report.startEnded(); });
        window.Form_Load();
        status = app.exec();
        report.finish();
    }
    // Ended by the system's request, once all went (its private copy and
    // the ledger of its part files with it): by its signal.
    copy.remove();
    disctools::finishSystemRequest();
    // 0 after a join or the user's Exit, 1 after a refusal or a failure.
    return status != 0 ? status : disctools::exitStatus();
}
