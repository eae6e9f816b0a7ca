#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// What the programs ask of the operating system beyond files: power-off,
// locking the session, starting at logon and starting programs. Tests put a
// recorder in its place.
class System {
public:
    virtual ~System() = default;
    // A normal (not forced) request to power the machine off. It waits for
    // the system's answer, which comes at once; false when the system
    // refused or gave no answer, with the reason in *why (when given).
    virtual bool powerOff(QString* why) = 0;
    // Locks the user's session.
    virtual bool lockWorkstation() = 0;
    // Registers the program to start at logon (in the user's own settings
    // only: false, nothing made, where they are another user's). False, with
    // why in *why (when given), when the entry could not be made.
    virtual bool installAutostart(const QString& program, QString* why) = 0;
    // Starts one of our own programs and returns at once. It gets the
    // environment of our own programs (platform::ownProgramsEnvironment).
    virtual bool startProgram(const QString& program, const QStringList& args) = 0;
    // Starts one of our own programs the same way and returns when it has
    // ended, processing window events meanwhile (polled every 200 ms). False
    // when it cannot start.
    virtual bool startProgramAndWait(const QString& program, const QStringList& args) = 0;
};

// logind through systemctl/loginctl, XDG autostart, QProcess.
class RealSystem : public System {
public:
    bool powerOff(QString* why) override;
    bool lockWorkstation() override;
    bool installAutostart(const QString& program, QString* why) override;
    bool startProgram(const QString& program, const QStringList& args) override;
    bool startProgramAndWait(const QString& program, const QStringList& args) override;

    // The command that asks for the power-off ("systemctl poweroff"); tests
    // give a stand-in that answers as they need.
    void setPowerOffCommand(const QString& program, const QStringList& args);
    // How long powerOff waits for the command's answer (program clock).
    static constexpr int kPowerOffAnswerMs = 30000;

private:
    QString m_powerOffProgram = QStringLiteral("systemctl");
    QStringList m_powerOffArgs = {QStringLiteral("poweroff")};
};

// Records every request as a line ("powerOff", "lock", "autostart <p>",
// "start <p> <args>", "startWait <p> <args>") and performs none.
class RecordingSystem : public System {
public:
    bool powerOff(QString* why) override;
    bool lockWorkstation() override;
    bool installAutostart(const QString& program, QString* why) override;
    bool startProgram(const QString& program, const QStringList& args) override;
    bool startProgramAndWait(const QString& program, const QStringList& args) override;

    QStringList calls;
    int count(const QString& prefix) const;
};

System& system();
// Replaces the system object (not owned); nullptr restores the real one.
void setSystem(System* s);

// The XDG autostart entry file the real system writes: in
// $XDG_CONFIG_HOME, or ~/.config where that is not set or is no absolute
// path (one that is relative is no settings folder, as XDG says, and would
// put the entry wherever the program was started); empty without either.
QString autostartEntryPath();

} // namespace platform
