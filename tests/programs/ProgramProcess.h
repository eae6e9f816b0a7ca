#pragma once

// What the tests of real corvane processes share: the built program, the
// environment that makes a started process use this test's folders, a
// virtual drive as the configured writer, and the event log's texts.

#include "burner/VirtualDrives.h"
#include "shell/ACCDATA.h"
#include "support/Fixture.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

class ProgramProcessTest : public CorvaneTest {
protected:
    static QString program() { return QStringLiteral(CORVANE_BUILD_PROGRAM_DIR) + QStringLiteral("/corvane"); }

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

    // "corvane /full" started with that environment.
    void startScheduledFull(QProcess& p) const
    {
        p.setProcessEnvironment(programEnvironment());
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(program(), {QStringLiteral("/full")});
    }

    // A virtual drive of that name and kind, its folder made with an empty
    // tray (a missing folder is a drive used for the first time, which gets
    // a blank), as the only drive (no real drives are looked for) and the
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
    }

    // The texts of the event log's rows, in order.
    QStringList logTexts()
    {
        QStringList out;
        for (const QStringList& r : logRows())
            out << r.value(6);
        ACCDATA::CloseAll();
        return out;
    }
};
