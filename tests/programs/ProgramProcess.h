#pragma once

// What the tests of real corvane processes share: the built program, the
// start every one of them makes, the environment that makes a started
// process use this test's folders, the wait for a started program's end, a
// virtual drive as the configured writer, and the event log's texts.

#include "base/KeyStore.h"
#include "base/ListFile.h"
#include "burner/VirtualDrives.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "shell/ACCDATA.h"
#include "shell/RunContext.h"
#include "support/DiscImage.h"
#include "support/Fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <functional>

class ProgramProcessTest : public CorvaneTest {
protected:
    static QString program() { return QStringLiteral(CORVANE_BUILD_PROGRAM_DIR) + QStringLiteral("/corvane"); }

    // The built program is there; neither program looks for real drives;
    // the agreement is accepted. A fixture calls it in
    // ASSERT_NO_FATAL_FAILURE, so that it goes no further without the
    // program.
    void SetUp() override
    {
        CorvaneTest::SetUp();
        ASSERT_TRUE(QFile::exists(program())) << program().toStdString();
        platform::setSetting(QStringLiteral("Burner/ScanRealDrives"), false);
        ctx().EulaAccepted = 1;
        ACCDATA::SaveEulaFlag();
    }

    // The folders, settings, drives and home of this test, offscreen.
    QProcessEnvironment programEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CORVANE_PROGRAM_FOLDER"), programDir());
        env.insert(QStringLiteral("CORVANE_SETTINGS"), tmpPath(QStringLiteral("corvane.ini")));
        env.insert(QStringLiteral("CORVANE_DRIVES"), QStringLiteral("C:=") + homeDir() + QStringLiteral(":fixed"));
        env.insert(QStringLiteral("HOME"), homeDir());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

#ifdef CORVANE_FILE_FAULTS
    // That environment (or another) with the file-faults library preloaded
    // and its settings (CVTEST_...) added.
    static QProcessEnvironment withFaults(QProcessEnvironment env, const QList<QPair<const char*, QString>>& settings)
    {
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(CORVANE_FILE_FAULTS));
        for (const auto& s : settings)
            env.insert(QLatin1String(s.first), s.second);
        return env;
    }
#endif

    // "corvane /full" started with that environment (or the one given).
    void startScheduledFull(QProcess& p) const { startScheduledFull(p, programEnvironment()); }
    static void startScheduledFull(QProcess& p, const QProcessEnvironment& env)
    {
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(program(), {QStringLiteral("/full")});
    }

    // Waits for the end of the program just started in p: its exit code;
    // -1, the test failed, when it did not start or did not end normally
    // within timeoutMs.
    static int runToEnd(QProcess& p, int timeoutMs)
    {
        if (!p.waitForStarted(10000)) {
            ADD_FAILURE() << "the program did not start: " << p.errorString().toStdString();
            return -1;
        }
        return exitCodeAtEnd(p, timeoutMs);
    }
    // The same for a program whose start was already waited for (and whose
    // end may have been seen already, as events were processed).
    static int exitCodeAtEnd(QProcess& p, int timeoutMs)
    {
        const bool ended = p.state() == QProcess::NotRunning || p.waitForFinished(timeoutMs);
        EXPECT_TRUE(ended) << "the program did not end within " << timeoutMs << " ms";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        return ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // A virtual drive of that name and kind, its folder made with an empty
    // tray, as the only drive (no real drives are looked for) and the
    // configured writer.
    void configureVirtualWriter(const QString& name, burner::MediumKind kind)
    {
        burner::VirtualDriveConfig d;
        d.name = name;
        d.folder = tmpPath(QStringLiteral("drive"));
        d.kind = kind;
        QDir().mkpath(d.folder);
        burner::VirtualDrives::setConfigured({d});
        ACCDATA::SaveWriterIndexValue(0, burner::VirtualDrives::address(name));
        m_writer = name;
        m_writerKind = kind;
    }
    // The event log empty and every database there, as after a first start,
    // and that drive the configured writer, its tray empty.
    void freshDatabasesAndWriter(const QString& name, burner::MediumKind kind)
    {
        ACCDATA::ClearLogs();
        ACCDATA::EnsureDatabases();
        ACCDATA::CloseAll();
        configureVirtualWriter(name, kind);
        ACCDATA::CloseAll();
    }
    // The image in the tray of the drive configureVirtualWriter set up.
    QString tray() const { return tmpPath(QStringLiteral("drive")) + QStringLiteral("/tray.iso"); }
    // A blank of the drive's kind in its tray (of that many blocks; 0: the
    // kind's capacity).
    void blank(qint64 blocks = 0)
    {
        ASSERT_TRUE(blocks > 0 ? burner::VirtualDrives::insertSmallBlank(m_writer, m_writerKind, blocks)
                               : burner::VirtualDrives::insertBlank(m_writer));
    }
    // The disc image read back into a folder of its own.
    QString readBack(const QString& image)
    {
        const QString dir = tmpPath(QStringLiteral("read-%1").arg(++m_reads));
        QString why;
        EXPECT_TRUE(discimage::extract(image, dir, &why)) << why.toStdString();
        return dir;
    }

    // corvane with that switch and environment, held where the environment
    // says (the file-faults library's mark): started, and the test goes on
    // once the run is held (false: the run ended before). Its output goes to
    // the test's, or is kept for the test to read (SeparateChannels).
    bool startHeld(QProcess& p, const QProcessEnvironment& env, const QString& mark,
                   const QString& sw = QStringLiteral("/full"),
                   QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels)
    {
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(channels);
        p.start(program(), {sw});
        if (!p.waitForStarted(10000))
            return false;
        return waitUntil([&] { return QFileInfo::exists(mark) || p.state() == QProcess::NotRunning; }, 180000)
               && QFileInfo::exists(mark);
    }

    // The README's one sh block that makes a blank for a virtual drive's
    // tray, its lines trimmed, its one line that goes into the drive's folder
    // going into driveFolder instead; empty (the test failed) when the
    // README has no such block, more than one, or not one such line in it.
    static QStringList readmeBlankLines(const QString& driveFolder)
    {
        QFile readme(QStringLiteral(CORVANE_SOURCE_DIR) + QStringLiteral("/README.md"));
        if (!readme.open(QIODevice::ReadOnly | QIODevice::Text)) {
            ADD_FAILURE() << "README.md cannot be read";
            return {};
        }
        QList<QStringList> blocks;
        bool inSh = false;
        for (const QString& raw : QString::fromUtf8(readme.readAll()).split(QLatin1Char('\n'))) {
            const QString l = raw.trimmed();
            if (!inSh && l == QLatin1String("```sh")) {
                inSh = true;
                blocks.append(QStringList());
            } else if (inSh && l == QLatin1String("```")) {
                inSh = false;
            } else if (inSh) {
                blocks.last() << l;
            }
        }
        QStringList lines;
        for (const QStringList& b : std::as_const(blocks)) {
            if (!b.join(QLatin1Char('\n')).contains(QLatin1String("truncate")))
                continue;
            if (!lines.isEmpty()) {
                ADD_FAILURE() << "two blocks make a blank";
                return {};
            }
            lines = b;
        }
        if (lines.isEmpty()) {
            ADD_FAILURE() << "no block makes a blank";
            return {};
        }
        int cds = 0;
        for (QString& l : lines) {
            if (l.startsWith(QLatin1String("cd "))) {
                l = QStringLiteral("cd '%1'").arg(driveFolder);
                ++cds;
            }
        }
        if (cds != 1) {
            ADD_FAILURE() << cds << " lines go into a folder:\n" << lines.join(QLatin1Char('\n')).toStdString();
            return {};
        }
        return lines;
    }

    // Runs those lines with sh, as a user who pastes them into a terminal;
    // they must end well.
    static void runShellLines(const QStringList& lines)
    {
        QProcess sh;
        sh.setProcessChannelMode(QProcess::MergedChannels);
        sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-ec"), lines.join(QLatin1Char('\n'))});
        ASSERT_TRUE(sh.waitForStarted(10000));
        ASSERT_TRUE(sh.waitForFinished(60000));
        ASSERT_EQ(sh.exitCode(), 0) << sh.readAll().constData();
    }

#ifdef CORVANE_WINDOW_DRIVER
    // The interactive program with that environment, a user working it
    // through the driver's script (its menu items and buttons), until done()
    // holds for what the driver reported so far, or the program ends by
    // itself; then it is ended. The lines the driver reported (and the
    // program's process id into *pid, and the status it ended with by
    // itself into *status, -1 when it was ended, where given).
    QStringList atTheMenu(QProcessEnvironment env, const QString& script,
                          const std::function<bool(const QStringList& reported)>& done, qint64* pid = nullptr,
                          int* status = nullptr)
    {
        const QString scriptPath = tmpPath(QStringLiteral("script-%1").arg(++m_scripts));
        const QString report = tmpPath(QStringLiteral("report-%1").arg(m_scripts));
        {
            QFile f(scriptPath);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(script.toUtf8());
        }
        // Beside a library the environment preloads already (the file
        // faults').
        const QString preloaded = env.value(QStringLiteral("LD_PRELOAD"));
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(CORVANE_WINDOW_DRIVER)
                                                     + (preloaded.isEmpty() ? QString() : QLatin1Char(':') + preloaded));
        env.insert(QStringLiteral("CORVANE_DRIVER_SCRIPT"), scriptPath);
        env.insert(QStringLiteral("CORVANE_DRIVER_REPORT"), report);
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(program(), QStringList());
        EXPECT_TRUE(p.waitForStarted(10000));
        if (pid)
            *pid = p.processId();
        const auto reported = [&report] {
            QFile f(report);
            return f.open(QIODevice::ReadOnly)
                       ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                       : QStringList();
        };
        EXPECT_TRUE(waitUntil([&] { return p.state() == QProcess::NotRunning || done(reported()); }, 300000))
            << reported().join(QLatin1Char('\n')).toStdString();
        if (status)
            *status = p.state() == QProcess::NotRunning && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        if (p.state() != QProcess::NotRunning) {
            p.terminate();
            if (!p.waitForFinished(30000))
                p.kill();
        }
        p.waitForFinished(30000);
        return reported();
    }

#endif

    // The texts of the event log's rows, in order.
    QStringList logTexts()
    {
        QStringList out;
        for (const QStringList& r : logRows())
            out << r.value(6);
        ACCDATA::CloseAll();
        return out;
    }

    // The event log's last row of a completed burn, and the lines of that
    // burn's own log into *burnLog (left as it is when the row names none).
    QString burnRow(QVector<QStringList>* burnLog)
    {
        QString text;
        QString log;
        for (const QStringList& r : logRows()) {
            if (r.value(6).startsWith(QLatin1String("Burn Completed"))) {
                text = r.value(6);
                log = r.value(7);
            }
        }
        ACCDATA::CloseAll();
        if (!log.isEmpty())
            *burnLog = listfile::readAllLines(binDir() + QStringLiteral("/logs/") + log + QStringLiteral(".csv"));
        return text;
    }

private:
    int m_scripts = 0;
    int m_reads = 0;
    QString m_writer;
    burner::MediumKind m_writerKind = burner::MediumKind::CdRw;
};
