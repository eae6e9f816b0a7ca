#include "platform/InstanceServer.h"
#include "platform/MessageBox.h"
#include "shell/ACCDATA.h"
#include "shell/Form.h"
#include "shell/FormCatalog.h"
#include "shell/ShellHelpers.h"
#include "shell/Welcome.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// The command line as the start-up compares it: the arguments joined by
// blanks, lower-cased.
QByteArray commandLine(int argc, char** argv)
{
    QByteArray line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return line.toLower();
}

bool set(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v;
}

// Whether the environment names a desktop to show windows on (or the Qt
// platform to use). A start from cron names none.
bool desktopNamed()
{
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char** argv)
{
    // Without a desktop Qt's platform plugin would abort the program before
    // it could say a word. A scheduled start (and the autostart
    // registration) shows nothing anybody waits for: it runs the same steps
    // with its windows drawn off-screen and logs as always. An interactive
    // start has nothing to offer without a desktop and says so.
    if (!desktopNamed()) {
        const QByteArray line = commandLine(argc, argv);
        const bool unattended = line == "/full" || line == "/fullshut" || line == "/encrypt"
            || line == "/encryptshut" || line == "-install";
        if (!unattended) {
            std::fprintf(stderr, "corvane: no desktop to show the program on (neither DISPLAY nor WAYLAND_DISPLAY "
                                 "is set); start it from the desktop session\n");
            return 1;
        }
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    // The Corvane that started this one (a finished scheduled run starting
    // the interactive program again); the programs this one starts learn
    // of this one the same way.
    if (const char* starter = std::getenv(instance::kStarterVariable))
        instance::setStarter(std::strtoll(starter, nullptr, 10));
    ::setenv(instance::kStarterVariable, QByteArray::number(qint64(::getpid())).constData(), 1);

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
