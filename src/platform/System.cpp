#include "platform/System.h"

#include "platform/Clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace platform {

namespace {
System* g_system = nullptr;
}

bool RealSystem::powerOff()
{
    // logind's normal power-off: running programs may still object.
    return QProcess::startDetached(QStringLiteral("systemctl"), {QStringLiteral("poweroff")});
}

bool RealSystem::lockWorkstation()
{
    return QProcess::startDetached(QStringLiteral("loginctl"), {QStringLiteral("lock-session")});
}

QString autostartEntryPath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart/corvane.desktop");
}

bool RealSystem::installAutostart(const QString& program)
{
    const QString path = autostartEntryPath();
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QString quoted = program;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=Corvane\n"
                                         "Comment=Disc backup\nExec=\"%1\"\nTerminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(quoted);
    f.write(entry.toUtf8());
    return f.commit();
}

bool RealSystem::startProgram(const QString& program, const QStringList& args)
{
    return QProcess::startDetached(program, args);
}

bool RealSystem::startProgramAndWait(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(5000)) {
        clock().waitMs(200);
        return false;
    }
    while (p.state() != QProcess::NotRunning) {
        QCoreApplication::processEvents();
        p.waitForFinished(200);
    }
    return true;
}

bool RecordingSystem::powerOff()
{
    calls << QStringLiteral("powerOff");
    return true;
}

bool RecordingSystem::lockWorkstation()
{
    calls << QStringLiteral("lock");
    return true;
}

bool RecordingSystem::installAutostart(const QString& program)
{
    calls << QStringLiteral("autostart ") + program;
    return true;
}

namespace {
// "<verb> <program> <args>", as a start is recorded.
QString startLine(const char* verb, const QString& program, const QStringList& args)
{
    return QLatin1String(verb) + QLatin1Char(' ') + program
        + (args.isEmpty() ? QString() : QLatin1Char(' ') + args.join(QLatin1Char(' ')));
}
} // namespace

bool RecordingSystem::startProgram(const QString& program, const QStringList& args)
{
    calls << startLine("start", program, args);
    return true;
}

bool RecordingSystem::startProgramAndWait(const QString& program, const QStringList& args)
{
    calls << startLine("startWait", program, args);
    return true;
}

int RecordingSystem::count(const QString& prefix) const
{
    int n = 0;
    for (const QString& c : calls)
        n += c.startsWith(prefix) ? 1 : 0;
    return n;
}

System& system()
{
    static RealSystem real;
    return g_system ? *g_system : real;
}

void setSystem(System* s)
{
    g_system = s;
}

} // namespace platform
