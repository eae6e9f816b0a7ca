#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>

// An X server of the test's own (Xvfb on a display number it chooses),
// ended with the test: a disc tool started on it meets a real window
// system's limits, which the offscreen platform does not have. Empty
// display: there is no Xvfb, or it gave no display.
class OwnXServer {
public:
    OwnXServer()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return;
        // Xvfb writes the number of the free display it took to the fd given.
        m_server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                              QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp")});
        if (!m_server.waitForStarted(30000))
            return;
        QByteArray said;
        while (!said.contains('\n') && m_server.state() == QProcess::Running && m_server.waitForReadyRead(60000))
            said += m_server.readAllStandardOutput();
        bool ok = false;
        const int number = said.trimmed().toInt(&ok);
        if (ok)
            m_display = QStringLiteral(":%1").arg(number);
    }
    ~OwnXServer()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(30000))
                m_server.kill();
        }
    }
    OwnXServer(const OwnXServer&) = delete;
    OwnXServer& operator=(const OwnXServer&) = delete;
    static bool available() { return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty(); }
    // The environment of a program to be started on an X display when one
    // is named (":7"), else offscreen.
    static void chooseDisplay(QProcessEnvironment& env, const QString& display)
    {
        if (display.isEmpty()) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.insert(QStringLiteral("DISPLAY"), display);
        }
    }
    QString display() const { return m_display; }

private:
    QProcess m_server;
    QString m_display;
};
