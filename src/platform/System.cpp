#include "platform/System.h"

#include "platform/Clock.h"
#include "platform/OwnEnvironment.h"
#include "platform/OwnPlace.h"
#include "platform/Paths.h"
#include "platform/PrivateFile.h"
#include "platform/SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QStandardPaths>

namespace platform {

namespace {
System* g_system = nullptr;
}

bool RealSystem::powerOff(QString* why)
{
    // logind's normal power-off: a policy, an inhibitor or a missing session
    // may refuse it, and systemctl says so at once. Only its answer tells
    // whether the machine goes down; a refusal is given back with systemctl's
    // own words, on one line.
    const QString command = (QStringList{m_powerOffProgram} + m_powerOffArgs).join(QLatin1Char(' '));
    auto refuse = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    QProcess p;
    p.setProgram(m_powerOffProgram);
    p.setArguments(m_powerOffArgs);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start();
    if (!p.waitForStarted())
        return refuse(QStringLiteral("the command %1 could not be started: %2").arg(command, p.errorString()));
    const bool answered = clock().waitFor(
        [&p] {
            p.waitForFinished(0);
            return p.state() == QProcess::NotRunning;
        },
        kPowerOffAnswerMs);
    if (!answered) {
        p.kill();
        p.waitForFinished(1000);
        return refuse(QStringLiteral("the command %1 gave no answer within %2 seconds")
                          .arg(command)
                          .arg(kPowerOffAnswerMs / 1000));
    }
    if (p.exitStatus() != QProcess::NormalExit)
        return refuse(QStringLiteral("the command %1 ended abnormally").arg(command));
    if (p.exitCode() == 0)
        return true;
    const QString said = QString::fromLocal8Bit(p.readAllStandardError()).simplified();
    return refuse(said.isEmpty() ? QStringLiteral("the command %1 ended with status %2").arg(command).arg(p.exitCode())
                                 : said);
}

void RealSystem::setPowerOffCommand(const QString& program, const QStringList& args)
{
    m_powerOffProgram = program;
    m_powerOffArgs = args;
}

bool RealSystem::lockWorkstation()
{
    return QProcess::startDetached(QStringLiteral("loginctl"), {QStringLiteral("lock-session")});
}

QString autostartEntryPath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!QDir::isAbsolutePath(base)) {
        const QString home = settingsHomeFolder();
        // No home, no entry: never one below the root of the file system.
        if (home.isEmpty())
            return QString();
        base = home + QStringLiteral("/.config");
    }
    return base + QStringLiteral("/autostart/corvane.desktop");
}

bool RealSystem::installAutostart(const QString& program, QString* why)
{
    const auto refuse = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    const QString path = autostartEntryPath();
    if (path.isEmpty())
        return refuse(QStringLiteral("there is no home folder to keep it in"));
    // Only among the user's own settings: no folder on its way that is there
    // already is another user's (root started with a user's HOME makes
    // nothing in that user's settings).
    const QString folder = QFileInfo(path).absolutePath();
    // (The nearest folder on its way: what else stands there is said as
    // the folder that could not be made.)
    QString there = folder;
    while (!QFileInfo(there).isDir() && QFileInfo(there).absolutePath() != there)
        there = QFileInfo(there).absolutePath();
    if (const QString notOwn = whyNotUsersFolder(there, false); !notOwn.isEmpty())
        return refuse(QStringLiteral("its folder %1 is not a folder of your own - %2").arg(folder, notOwn));
    if (int err = 0; !makePrivateFolders(folder, &err))
        return refuse(QStringLiteral("its folder %1 could not be made - %2").arg(folder, errnoText(err)));
    QSaveFile f(path);
    QString quoted = program;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=Corvane\n"
                                         "Comment=Disc backup\nExec=\"%1\"\nTerminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(quoted);
    if (!f.open(QIODevice::WriteOnly) || f.write(entry.toUtf8()) < 0 || !f.commit())
        return refuse(QStringLiteral("%1 could not be written - %2").arg(path, f.errorString()));
    return true;
}

namespace {
// The environment a program of ours that this one starts gets
// (platform::ownProgramsEnvironment).
QProcessEnvironment ownProgramsProcessEnvironment()
{
    QProcessEnvironment env;
    for (const QByteArray& e : ownProgramsEnvironment()) {
        const qsizetype eq = e.indexOf('=');
        if (eq > 0)
            env.insert(QString::fromLocal8Bit(e.left(eq)), QString::fromLocal8Bit(e.mid(eq + 1)));
    }
    return env;
}
} // namespace

bool RealSystem::startProgram(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    p.setProcessEnvironment(ownProgramsProcessEnvironment());
    return p.startDetached();
}

bool RealSystem::startProgramAndWait(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessEnvironment(ownProgramsProcessEnvironment());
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

bool RecordingSystem::powerOff(QString* /*why*/)
{
    calls << QStringLiteral("powerOff");
    return true;
}

bool RecordingSystem::lockWorkstation()
{
    calls << QStringLiteral("lock");
    return true;
}

bool RecordingSystem::installAutostart(const QString& program, QString* /*why*/)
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
