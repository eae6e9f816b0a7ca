#include "platform/InstanceServer.h"
#include "platform/MessageBox.h"
#include "shell/ACCDATA.h"
#include "shell/Form.h"
#include "shell/FormCatalog.h"
#include "shell/ShellHelpers.h"
#include "shell/Welcome.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <QWidget>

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
    server.setCloseHandler([] {
        Form* menu = forms::get(QStringLiteral("Menu"));
        if (!menu || !menu->windowTitle().toLower().contains(QLatin1String("corvane menu")) || !menu->isEnabled())
            return false;
        QTimer::singleShot(0, [] { GLOB::EndProgram(); });
        return true;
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
    if (server.listen())
        instance::setOwnSocket(server.socketPath());

    registerCorvaneForms();

    QStringList args = QCoreApplication::arguments().mid(1);
    Welcome::setCommandLine(args.join(QLatin1Char(' ')));
    forms::load(QStringLiteral("Welcome"));
    return app.exec();
}
