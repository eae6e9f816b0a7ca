#pragma once

// What the tests of real corvane processes share: the built program, the
// environment that makes a started process use this test's folders, a
// virtual drive as the configured writer, and the event log's texts.

#include "burner/VirtualDrives.h"
#include "shell/ACCDATA.h"
#include "support/Fixture.h"

#include <QDir>
#include <QFile>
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

    // The README's one sh block that makes a blank for a virtual drive's
    // tray, its lines trimmed; empty (the test failed) when the README has
    // none, or more than one.
    static QStringList readmeBlankLines()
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
        if (lines.isEmpty())
            ADD_FAILURE() << "no block makes a blank";
        return lines;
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
