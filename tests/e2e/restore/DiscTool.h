#pragma once

// A disc's own tool (`Cvviewer.exe` or `Cvrj.exe` in the disc's folder)
// started as a process of its own, as a user starts it from a file manager,
// its windows worked by a script of the window driver preloaded into it.

#include "encrypted/EncryptedTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace disctool {

// What a disc tool started from a disc did.
struct Run {
    int exitCode = -1;
    QStringList report; // the driver's lines
    QString output;     // what the program printed
    qint64 ms = 0;      // from its start to its end
};

// Where and as what the tool runs: the discs `media` offered as mounted
// discs, the drive map it finds (a CORVANE_DRIVES value), and the test's
// folder for its script, report, home and temporary files (run `number` of
// the test names them).
struct Start {
    QString disc;
    QString tool;
    QStringList media;
    QString drives;
    QString work;
    int number = 0;
    // What the file-faults library makes the machine do (its variables):
    // none when empty.
    QMap<QString, QString> faults = {};
};

// Starts the tool and waits for its end. Its temporary files go to a folder
// of their own, which must be empty again when it has ended. `meanwhile` is
// called with the driver's report so far while the tool runs (what the user
// does away from the screen).
inline Run run(const Start& s, const QStringList& script,
               const std::function<void(const QStringList&)>& meanwhile = nullptr)
{
    Run run;
    const QString n = QString::number(s.number);
    const QString scriptFile = s.work + QStringLiteral("/script-") + n;
    const QString reportFile = s.work + QStringLiteral("/report-") + n;
    {
        QFile f(scriptFile);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(script.join(QLatin1Char('\n')).toUtf8());
    }
    const QString user = s.work + QStringLiteral("/user");
    const QString temp = s.work + QStringLiteral("/tool-tmp-") + n;
    QDir().mkpath(user + QStringLiteral("/Desktop"));
    QDir().mkpath(temp);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LD_LIBRARY_PATH"));
    env.remove(QStringLiteral("QT_PLUGIN_PATH"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), user);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), user + QStringLiteral("/.config"));
    env.insert(QStringLiteral("TMPDIR"), temp);
    env.insert(QStringLiteral("CORVANE_MEDIA"), s.media.join(QLatin1Char(':')));
    env.insert(QStringLiteral("CORVANE_DRIVES"), s.drives);
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(CORVANE_WINDOW_DRIVER)
                                                 + (s.faults.isEmpty() ? QString()
                                                                       : QStringLiteral(":" CORVANE_FILE_FAULTS)));
    for (auto it = s.faults.cbegin(); it != s.faults.cend(); ++it)
        env.insert(it.key(), it.value());
    env.insert(QStringLiteral("CORVANE_DRIVER_SCRIPT"), scriptFile);
    env.insert(QStringLiteral("CORVANE_DRIVER_REPORT"), reportFile);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(s.disc);
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    p.start(s.disc + QLatin1Char('/') + s.tool, QStringList());
    const auto readReport = [&] {
        QFile r(reportFile);
        return r.open(QIODevice::ReadOnly) ? QString::fromUtf8(r.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                           : QStringList();
    };
    bool ended = false;
    while (!ended && clock.elapsed() < 300000) {
        ended = p.waitForFinished(50);
        if (!ended && meanwhile)
            meanwhile(readReport());
    }
    run.ms = clock.elapsed();
    if (!ended)
        p.kill();
    EXPECT_TRUE(ended) << s.tool.toStdString() << " did not end";
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.output = QString::fromLocal8Bit(p.readAll());
    run.report = readReport();
    EXPECT_EQ(encryptedtest::filesBelow(temp), QStringList()) << "left in its temporary folder";
    EXPECT_TRUE(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        << "left in its temporary folder";
    return run;
}

// The driver's report and what the program printed, for a failure's message.
inline std::string said(const Run& r)
{
    return (r.report.join(QLatin1Char('\n')) + QStringLiteral("\n--- output:\n") + r.output).toStdString();
}

// The value the report gives for a key ("Label14=0"); empty when none.
inline QString reported(const Run& r, const QString& key)
{
    for (const QString& l : r.report) {
        if (l.startsWith(key + QLatin1Char('=')))
            return l.mid(key.size() + 1);
    }
    return QString();
}

// The cells of the rows the report gives for a list ("rows List6").
inline QVector<QStringList> rows(const Run& r, const QString& list)
{
    QVector<QStringList> out;
    const QString prefix = list + QStringLiteral(".row=");
    for (const QString& l : r.report) {
        if (l.startsWith(prefix))
            out.push_back(l.mid(prefix.size()).split(QLatin1Char('|')));
    }
    return out;
}

} // namespace disctool
