#pragma once

// Two drives backed up onto one disc by the real program, started as a
// timer starts it ("/full", "/encrypt", with both drives searched), and the
// disc brought back by its own Cvviewer.exe into the original folders of a
// machine with the same folders. The disc keeps no drive letter, so the
// files of C: and D: meet on it: one place, or a file where the other's
// folder goes.

#include "DiscTool.h"
#include "programs/ProgramProcess.h"

#include "base/BackupKind.h"
#include "base/ListFile.h"
#include "platform/Paths.h"
#include "shell/MenuTestSupport.h"
#include "support/DiscImage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

class TwoDrivesTest : public ProgramProcessTest {
protected:
    static QString kDrive() { return QStringLiteral("Two Drives CD"); }
    static QString kPassword() { return QStringLiteral("two drives, one place"); }

    // One file of either drive: its drive, its path below the drive's folder
    // ('/' separated) and its bytes.
    struct Source {
        QChar drive;
        QString rel;
        QByteArray bytes;
        QString folder() const // as the lists give it, "C:\Docs\"
        {
            return drive + QStringLiteral(":\\")
                   + rel.section(QLatin1Char('/'), 0, -2).replace(QLatin1Char('/'), QLatin1Char('\\')) + QLatin1Char('\\');
        }
        QString name() const { return rel.section(QLatin1Char('/'), -1); }
        QString file() const { return folder() + name(); }
    };

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ProgramProcessTest::SetUp());
        // This installation ships the disc tools' runtime as the build laid
        // it out, so every disc carries it.
        ASSERT_NO_FATAL_FAILURE(shipBuiltDiscRuntime());
        configureVirtualWriter(kDrive(), burner::MediumKind::CdRw);
        ASSERT_TRUE(burner::VirtualDrives::insertBlank(kDrive()));
        // Both drives searched.
        ASSERT_NO_FATAL_FAILURE(menutest::setDrives({QStringLiteral("C:"), QStringLiteral("D:")}));
        ACCDATA::CloseAll();
    }

    static QString drives(const QString& c, const QString& d) { return QStringLiteral("C:=%1:fixed;D:=%2:fixed").arg(c, d); }
    // A drive's folder on a machine ("home": the one backed up).
    QString root(QChar drive, const QString& machine) const { return tmpPath(machine + QLatin1Char('-') + drive); }
    QString pathOn(const Source& s, const QString& machine) const
    {
        return root(s.drive, machine) + QLatin1Char('/') + s.rel;
    }

    // The machine backed up holds these files and nothing else.
    void writeSources(const QVector<Source>& sources)
    {
        const QString home = QStringLiteral("home");
        QDir(root(u'C', home)).removeRecursively();
        QDir(root(u'D', home)).removeRecursively();
        QDir().mkpath(root(u'C', home));
        QDir().mkpath(root(u'D', home));
        for (const Source& s : sources) {
            const QString path = pathOn(s, home);
            QDir().mkpath(QFileInfo(path).path());
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
            ASSERT_EQ(f.write(s.bytes), s.bytes.size());
        }
    }

    // A scheduled start of the real program with both drives, to its end;
    // the disc it wrote, read back into `disc`, and a blank in the tray.
    void backUp(bool encrypted, const QString& disc)
    {
        ACCDATA::ClearLogs();
        ACCDATA::CloseAll();
        QProcess p;
        QProcessEnvironment env = programEnvironment();
        env.insert(QStringLiteral("CORVANE_DRIVES"),
                   drives(root(u'C', QStringLiteral("home")), root(u'D', QStringLiteral("home"))));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(program(), {encrypted ? QStringLiteral("/encrypt") : QStringLiteral("/full")});
        ASSERT_EQ(runToEnd(p, 300000), 0) << logTexts().join(QLatin1Char('|')).toStdString();
        QString error;
        ASSERT_TRUE(discimage::extract(burner::VirtualDrives::trayImage(kDrive()), disc, &error)) << error.toStdString();
        ASSERT_TRUE(burner::VirtualDrives::eject(kDrive()));
        ASSERT_TRUE(burner::VirtualDrives::insertBlank(kDrive()));
    }

    // The disc's viewer started from `disc` on the machine `machine` (its
    // drives' folders made for every source), given the password where the
    // set is enciphered, then these steps.
    disctool::Run viewer(const QString& disc, bool encrypted, const QVector<Source>& sources, const QString& machine,
                         const QStringList& steps)
    {
        for (const Source& s : sources)
            QDir().mkpath(QFileInfo(pathOn(s, machine)).path());
        QStringList script;
        if (encrypted)
            script << QStringLiteral("type Passkey.Text1 ") + kPassword() << QStringLiteral("click Passkey.Command2");
        return disctool::run({disc, QStringLiteral("Cvviewer.exe"), {disc}, drives(root(u'C', machine), root(u'D', machine)),
                              tmpPath(QString()).chopped(1), ++m_toolRuns},
                             script + steps);
    }

    // The steps of a restore of the files whose rows `tick` names (all
    // when empty) into their original folders, reporting the counts and
    // the result list.
    static QStringList restoreSteps(const QStringList& tick = {})
    {
        QStringList steps{QStringLiteral("choose Combo2 All Files")};
        if (tick.isEmpty())
            steps << QStringLiteral("tickall List3");
        for (const QString& t : tick)
            steps << QStringLiteral("tick List3 ") + t;
        steps << QStringLiteral("click Command2") << QStringLiteral("click Command8") << QStringLiteral("wait Command10")
              << QStringLiteral("text Label23") << QStringLiteral("text Label14") << QStringLiteral("rows list9")
              << QStringLiteral("end") << QStringLiteral("click Command7");
        return steps;
    }
    // The steps of the disc check, reporting its counts, verdict and problems.
    static QStringList checkSteps()
    {
        return {QStringLiteral("click Command3"), QStringLiteral("wait Command4"), QStringLiteral("text Label20"),
                QStringLiteral("text Label22"),   QStringLiteral("text Label16"),  QStringLiteral("text SB1Panel1"),
                QStringLiteral("rows List6"),     QStringLiteral("end"),           QStringLiteral("click Command4")};
    }

    // The disc's error list, record by record (none when it has none).
    static QVector<QStringList> errorList(const QString& disc)
    {
        const QString list = platform::findNoCase(disc, QStringLiteral("errorlist1.csv"));
        return QFileInfo(list).isFile() ? listfile::readAllLines(list) : QVector<QStringList>();
    }
    static bool named(const QVector<QStringList>& errors, const Source& s)
    {
        for (const QStringList& e : errors) {
            if (e.value(1) == s.name() && e.value(2) == s.folder())
                return true;
        }
        return false;
    }

    int m_toolRuns = 0;
};
