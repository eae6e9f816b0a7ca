/*
 * Turns the state of the window after start-up into one text file. The constructor swaps in the
 * recording message boxes and listens for the window's startupLoaded signal, which writes the
 * report and then asks the program to end; finish() writes it only if that has not happened. With
 * an empty path no clock, recorder or connection is set up.
 */
#include "viewer/StartupReport.h"

#include "viewer/FILINF.h"
#include "disctools/Passkey.h"
#include "disctools/ProgramEnd.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QSaveFile>

namespace viewer {

StartupReport::StartupReport(FILINF& window)
    : m_window(window)
    , m_path(qEnvironmentVariable("CORVANE_VIEWER_REPORT"))
{
    if (m_path.isEmpty())
        return;
    m_clock.start();
    m_boxes = std::make_unique<platform::RecordingMessageBoxes>();
    platform::setMessageBoxes(m_boxes.get());
    QObject::connect(&window, &FILINF::startupLoaded, &window, [this] {
        write();
        disctools::EndProgram();
    });
}

StartupReport::~StartupReport()
{
    // The global pointer is reset before m_boxes frees the recorder it points to.
    if (m_boxes)
        platform::setMessageBoxes(nullptr);
}

void StartupReport::finish()
{
    if (!m_path.isEmpty() && !m_written)
        write();
}

void StartupReport::write()
{
    // Set before the file is opened, so finish() makes no second attempt even if this one fails.
    m_written = true;
    auto items = [](const QComboBox* c) {
        QStringList out;
        if (c) {
            for (int i = 0; i < c->count(); ++i)
                out << c->itemText(i);
        }
        return out.join(QLatin1Char('|'));
    };
    const auto* label12 = m_window.findChild<QLabel*>(QStringLiteral("Label12"));
    QStringList lines;
    // Line breaks in messages become spaces, which keeps that entry on one line.
    lines << QStringLiteral("caption=") + m_window.windowTitle()
          << QStringLiteral("status=") + m_window.statusText()
          << QStringLiteral("files=") + (label12 ? label12->text() : QString())
          << QStringLiteral("extensions=") + items(m_window.findChild<QComboBox*>(QStringLiteral("Combo2")))
          << QStringLiteral("sessions=") + items(m_window.findChild<QComboBox*>(QStringLiteral("Combo4")))
          << QStringLiteral("messages=") + m_boxes->texts().join(QStringLiteral(" | ")).replace(QLatin1Char('\n'), QLatin1Char(' '))
          << QStringLiteral("passwordPrompt=") + QString::number(m_window.passkey() && m_window.passkey()->isVisible())
          << QStringLiteral("elapsedMs=") + QString::number(m_clock.elapsed());
    // QSaveFile replaces the target only at commit(), so a reader never meets a half-written
    // report.
    QSaveFile f(m_path);
    if (f.open(QIODevice::WriteOnly)) {
        f.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        f.commit();
    }
}

} // namespace viewer
