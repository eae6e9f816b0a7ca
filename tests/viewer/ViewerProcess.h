#pragma once

// The viewer as a program of its own, started from a disc as a user or a
// script starts it: its exit status tells how it ended. The start-up report
// (CORVANE_VIEWER_REPORT) answers its message boxes and ends it once the
// newest session is loaded; the window driver works its windows through a
// script of a user's steps.
#include "ViewerFixture.h"

#include "support/OwnXServer.h"
#include "support/UsersFolders.h"

#include <QMap>
#include <QProcess>

#include <functional>
#include <memory>

class ViewerProcessTest : public ViewerTest {
protected:
    static QString buildBin() { return QStringLiteral(CORVANE_BUILD_PROGRAM_DIR) + QStringLiteral("/bin"); }

    // A full-backup disc with the viewer beside its lists, as the writer
    // burns it (the runtime folder linked, not copied).
    QString disc(const QString& name)
    {
        const QString d = discFolder(name);
        writeNfo(d, QStringLiteral("FullBackup Manual"), QStringLiteral("1 of 1"), QStringLiteral("Dated 01/02/2024"));
        writeFullLists(d, {rec(QStringLiteral("a.doc"), 1, QStringLiteral("C:\\Docs\\"), QStringLiteral("doc"))});
        writeBytes(d + QStringLiteral("/doc/Docs/a.doc"), "a");
        EXPECT_TRUE(QFile::copy(buildBin() + QStringLiteral("/Cvviewer.exe"), d + QStringLiteral("/Cvviewer.exe")));
        EXPECT_TRUE(QFile::link(buildBin() + QStringLiteral("/Cvlibs"), d + QStringLiteral("/Cvlibs")));
        return d;
    }

    struct Run {
        bool ended = false; // within its deadline
        int exitCode = -1;
        QStringList report;
        QString output;
        QString said() const
        {
            return report.join(QLatin1Char('\n')) + QStringLiteral("\n--- output:\n") + output.left(4000);
        }
    };
    // The default deadline of a run: a run that does not end within it hung.
    static constexpr int kRunDeadlineMs = 60000;

    // Starts the disc's viewer and waits for its end; on an X display when
    // one is named (":7"), else offscreen.
    Run run(const QString& disc, const QString& display = QString(), int deadlineMs = kRunDeadlineMs)
    {
        const QString reportFile = tmpPath(QStringLiteral("report-%1").arg(++m_runs));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        OwnXServer::chooseDisplay(env, display);
        env.insert(QStringLiteral("CORVANE_VIEWER_REPORT"), reportFile);
        return launch(disc, env, reportFile, deadlineMs);
    }
    static QString reported(const Run& r, const QString& key)
    {
        for (const QString& l : r.report) {
            if (l.startsWith(key + QLatin1Char('=')))
                return l.mid(key.size() + 1);
        }
        return QString();
    }
    // Starts the disc's viewer with its windows worked by a script (the
    // window driver's steps) and waits for its end; `faults` turns on what
    // the file faults library makes the machine do (its variables).
    Run runDriven(const QString& disc, const QStringList& script, int deadlineMs = kRunDeadlineMs,
                  const QMap<QString, QString>& faults = {})
    {
        QString reportFile;
        const QProcessEnvironment env = drivenEnvironment(script, reportFile, faults);
        return launch(disc, env, reportFile, deadlineMs);
    }
    // The same, not waited for: the test ends it. Its report so far is
    // read from reportFile.
    struct Started {
        std::unique_ptr<QProcess> process;
        QString reportFile;
        QStringList report() const
        {
            QFile f(reportFile);
            return f.open(QIODevice::ReadOnly)
                       ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                       : QStringList();
        }
    };
    Started startDriven(const QString& disc, const QStringList& script, const QMap<QString, QString>& faults = {})
    {
        Started s;
        const QProcessEnvironment env = drivenEnvironment(script, s.reportFile, faults);
        s.process = std::make_unique<QProcess>();
        start(*s.process, disc, env);
        EXPECT_TRUE(s.process->waitForStarted(kRunDeadlineMs));
        return s;
    }
    int m_runs = 0;
    // The temporary folder ($TMPDIR) the runs are given; empty: the test's.
    QString runTemp;
    // Run in the started process before the viewer (another user's
    // rights, say); none when empty.
    std::function<void()> beforeStart;
    // Set in the viewer's environment besides (CORVANE_DRIVES, say; a
    // QT_PLUGIN_PATH too, which the test's own never gives); one
    // given a null value is removed from it.
    QMap<QString, QString> runEnvironment;

private:
    QProcessEnvironment drivenEnvironment(const QStringList& script, QString& reportFile,
                                           const QMap<QString, QString>& faults = {})
    {
        const QString n = QString::number(++m_runs);
        const QString scriptFile = tmpPath(QStringLiteral("script-") + n);
        reportFile = tmpPath(QStringLiteral("driven-") + n);
        {
            QFile f(scriptFile);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(script.join(QLatin1Char('\n')).toUtf8());
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(CORVANE_WINDOW_DRIVER)
                                                     + (faults.isEmpty() ? QString()
                                                                         : QStringLiteral(":" CORVANE_FILE_FAULTS)));
        for (auto it = faults.cbegin(); it != faults.cend(); ++it)
            env.insert(it.key(), it.value());
        env.insert(QStringLiteral("CORVANE_DRIVER_SCRIPT"), scriptFile);
        env.insert(QStringLiteral("CORVANE_DRIVER_REPORT"), reportFile);
        return env;
    }
    // Starts the disc's viewer with that environment: the disc offered as
    // the only disc, its own libraries.
    void start(QProcess& p, const QString& disc, QProcessEnvironment env)
    {
        if (!runTemp.isEmpty())
            env.insert(QStringLiteral("TMPDIR"), runTemp);
        env.remove(QStringLiteral("LD_LIBRARY_PATH"));
        env.remove(QStringLiteral("QT_PLUGIN_PATH"));
        setVariables(env, runEnvironment);
        env.insert(QStringLiteral("CORVANE_MEDIA"), disc);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setWorkingDirectory(disc);
        if (beforeStart)
            p.setChildProcessModifier(beforeStart);
        p.start(disc + QStringLiteral("/Cvviewer.exe"), QStringList());
    }
    // The disc's viewer run with that environment until it ends or its
    // deadline passes (then it is killed: a run that hangs fails, the suite
    // goes on).
    Run launch(const QString& disc, const QProcessEnvironment& env, const QString& reportFile, int deadlineMs)
    {
        Run r;
        QProcess p;
        start(p, disc, env);
        r.ended = p.waitForFinished(deadlineMs);
        if (!r.ended) {
            p.kill();
            p.waitForFinished(10000);
        }
        EXPECT_TRUE(r.ended) << "the viewer did not end within " << deadlineMs << " ms";
        r.exitCode = r.ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.output = QString::fromLocal8Bit(p.readAll());
        QFile f(reportFile);
        if (f.open(QIODevice::ReadOnly))
            r.report = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return r;
    }
};
