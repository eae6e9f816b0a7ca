#include "guibase/MessageBox.h"
#include "disctools/DiscRuntime.h"
#include "viewer/FILINF.h"
#include "disctools/ProgramEnd.h"
#include "disctools/Passkey.h"
#include "disctools/PrivateFolder.h"
#include "disctools/StartupReport.h"
#include "platform/OwnEnvironment.h"
#include "platform/Process.h"
#include "platform/ToolkitPlaces.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// What the start-up report (CORVANE_VIEWER_REPORT) tells of the window once
// the newest session has loaded: its caption, status, the count of the
// disc's files, the extensions offered and the sessions.
disctools::StartupReport::Items startupItems(const viewer::FILINF& window)
{
    auto items = [](const QComboBox* c) {
        QStringList out;
        if (c) {
            for (int i = 0; i < c->count(); ++i)
                out << c->itemText(i);
        }
        return out.join(QLatin1Char('|'));
    };
    const auto* label12 = window.findChild<QLabel*>(QStringLiteral("Label12"));
    return {{QStringLiteral("caption"), window.windowTitle()},
            {QStringLiteral("status"), window.statusText()},
            {QStringLiteral("files"), label12 ? label12->text() : QString()},
            {QStringLiteral("extensions"), items(window.findChild<QComboBox*>(QStringLiteral("Combo2")))},
            {QStringLiteral("sessions"), items(window.findChild<QComboBox*>(QStringLiteral("Combo4")))}};
}

} // namespace

int main(int argc, char** argv)
{
    // An encrypted disc's password and key are held from the prompt to the
    // end of the run, and what was deciphered passes through memory: from
    // the start no core dump holds the program's memory.
    platform::keepMemoryPrivate();
    // Root started with another user's environment runs on one of its own
    // (keeping his HOME for drive C: and the data folder alone): no library
    // and no program it starts takes his settings, caches or plugins. The
    // toolkit's files and the program's own go to places of the user's own,
    // never into another user's folders his environment names.
    platform::keepEnvironmentOwn();
    platform::keepToolkitPlacesOwn();
    // Started from a disc, the Qt plugins come from the runtime folder
    // beside the program.
    disctools::prepareRuntime(argc > 0 ? argv[0] : nullptr);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("CvViewer"));
    platform::setMessageBoxTitle(QStringLiteral("Corvane Disk Viewer"));
    // Nothing deciphered outlives a run: a logout, a shutdown or a kill
    // ends it as its Exit does, and what a run that could not end so (a
    // SIGKILL, a power cut) left is removed now.
    disctools::endOnSystemRequests();
    disctools::removeAbandonedFolders(QLatin1String(viewer::kOpenFolderPrefix));

    int status = 0;
    {
        viewer::FILINF window;
        disctools::StartupReport report(
            "CORVANE_VIEWER_REPORT", [&window] { return startupItems(window); },
            [&window] { return window.passkey() && window.passkey()->isVisible(); });
        QObject::connect(&window, &viewer::FILINF::startupLoaded, &window, [&report] { report.startEnded(); });
        window.Form_Load();
        status = app.exec();
        report.finish();
    }
    // 0 after its work or the user's Exit, 1 after a refusal or a failure
    // (also one noted before a close from the desktop ended it).
    status = std::max(status, disctools::exitStatus());
    // Ended by the system's request, once all went: by its signal.
    disctools::finishSystemRequest();
    // A read of the disc still held up by it is not waited for: it holds
    // nothing that needs an end of its own.
    if (disctools::readsStillRunning()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
