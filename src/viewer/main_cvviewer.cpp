#include "guibase/MessageBox.h"
#include "disctools/DiscRuntime.h"
#include "viewer/FILINF.h"
#include "disctools/ProgramEnd.h"
#include "viewer/StartupReport.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    // Started from a disc, the Qt plugins come from the runtime folder
    // beside the program.
    disctools::prepareRuntime(argc > 0 ? argv[0] : nullptr);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("CvViewer"));
    platform::setMessageBoxTitle(QStringLiteral("Corvane Disk Viewer"));

    int status = 0;
    {
        viewer::FILINF window;
        viewer::StartupReport report(window);
        window.Form_Load();
        status = app.exec();
        report.finish();
    }
    // 0 after its work or the user's Exit, 1 after a refusal or a failure
    // (also one noted before a close from the desktop ended it).
    status = std::max(status, disctools::exitStatus());
    // A read of the disc still held up by it is not waited for: it holds
    // nothing that needs an end of its own.
    if (disctools::readsStillRunning()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
