#include "platform/InstanceServer.h"
#include "platform/MessageBox.h"
#include "shell/ACCDATA.h"
#include "shell/Form.h"
#include "shell/FormCatalog.h"
#include "shell/ShellHelpers.h"
#include "shell/Welcome.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv)
{
    // The pictures live in the windows library; make them known before any use.
    Q_INIT_RESOURCE(corvane);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/CQ.ICO")));
    // The program lives in its notification-area icon: closing a window
    // never ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    platform::setMessageBoxTitle(QStringLiteral("   Corvane"));

    // The per-user socket: other instances ask it for our window captions,
    // and a scheduled start asks an interactive instance to close.
    platform::InstanceServer server;
    instance::serve(server);

    registerCorvaneForms();

    QStringList args = QCoreApplication::arguments().mid(1);
    Welcome::setCommandLine(args.join(QLatin1Char(' ')));
    forms::load(QStringLiteral("Welcome"));
    return app.exec();
}
