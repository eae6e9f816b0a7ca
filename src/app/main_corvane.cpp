#include "guibase/InstanceServer.h"
#include "guibase/MessageBox.h"
#include "shell/ACCDATA.h"
#include "shell/Form.h"
#include "app/FormCatalog.h"
#include "platform/Clock.h"
#include "platform/OwnEnvironment.h"
#include "platform/Process.h"
#include "platform/ToolkitPlaces.h"
#include "shell/PlatformMessages.h"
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

// The platforms to try when the environment names none, in Qt's own order,
// and then off-screen: a start from cron names no desktop, and one after the
// user logged out names a display that nobody serves any more. Qt takes the
// first of the list that it can open.
QByteArray platformsToTry()
{
    const char* session = std::getenv("XDG_SESSION_TYPE");
    const bool wayland = (session && std::strcmp(session, "wayland") == 0) || (set("WAYLAND_DISPLAY") && !set("DISPLAY"));
    QByteArray list;
    if (set("DISPLAY") || set("WAYLAND_DISPLAY"))
        list = wayland ? "wayland;xcb;" : "xcb;";
    return list + "offscreen";
}

} // namespace

int main(int argc, char** argv)
{
    // No core dump and no other process of the user reads this one's
    // memory: the settings row with the file key is read at every start, and
    // what was read of it stays in freed memory and the database's cache
    // until the program ends, so the program holds the key from its start.
    // A signal that ends it leaves no core.
    platform::keepMemoryPrivate();
    // Root started with another user's environment runs on one of its own
    // (keeping his HOME for drive C: and the data folder alone): no library
    // and no program it starts takes his settings, caches or plugins. The
    // toolkit's files and the program's own go to places of the user's own,
    // never into another user's folders his environment names.
    platform::keepEnvironmentOwn();
    platform::keepToolkitPlacesOwn();

    // Without a desktop Qt's platform plugin would abort the program before
    // it could say a word. A scheduled start (and the autostart
    // registration) shows nothing anybody waits for: it runs the same steps
    // with its windows drawn off-screen and logs as always. An interactive
    // start has nothing to offer without a desktop and says so.
    const QByteArray line = commandLine(argc, argv);
    const bool unattended
        = line == "/full" || line == "/fullshut" || line == "/encrypt" || line == "/encryptshut" || line == "-install";
    const bool platformChosen = !set("QT_QPA_PLATFORM");
    if (platformChosen) {
        ::setenv("QT_QPA_PLATFORM", platformsToTry().constData(), 1);
        // What Qt would say of the desktop that is not there waits until
        // it is known whether the platform is the off-screen one.
        platformmessages::holdBack();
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
    // The programs this one starts (the interactive program after a
    // scheduled run) choose their own platform: one that finds no desktop
    // must say so, not come up unseen.
    if (platformChosen) {
        ::unsetenv("QT_QPA_PLATFORM");
        // Off-screen because there is no desktop: standard error, which a
        // scheduler keeps, is for what Corvane says.
        platformmessages::settle(QGuiApplication::platformName() == QLatin1String("offscreen"));
        if (!unattended && QGuiApplication::platformName() == QLatin1String("offscreen")) {
            std::fprintf(stderr, "corvane: no desktop to show the program on (no display that answers in DISPLAY "
                                 "or WAYLAND_DISPLAY); start it from the desktop session\n");
            return 1;
        }
    }
    // The tests of the real program run its clock fast, as the suite runs
    // its own: every pause and wait of the program at that fraction of its
    // time.
    if (const QByteArray speed = qgetenv("CORVANE_CLOCK_SPEED"); !speed.isEmpty()) {
        bool ok = false;
        const double factor = speed.toDouble(&ok);
        if (ok && factor > 0 && factor <= 1)
            platform::clock().setSpeed(factor);
    }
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
