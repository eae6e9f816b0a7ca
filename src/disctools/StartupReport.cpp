/*
 * Puts a recorder in place of the program's message boxes while a report is wanted, and later
 * saves what it caught with the tool's items. The constructor's path test decides whether any of
 * this happens. Both startEnded() and finish() lead to write(), and m_written keeps finish() from
 * writing again.
 */
#include "disctools/StartupReport.h"

#include "disctools/ProgramEnd.h"
#include "guibase/MessageBox.h"

#include <QSaveFile>
#include <QStringList>

namespace disctools {

StartupReport::StartupReport(const char* variable, std::function<Items()> items, std::function<bool()> promptUp)
    : m_path(qEnvironmentVariable(variable))
    , m_items(std::move(items))
    , m_promptUp(std::move(promptUp))
{
    if (m_path.isEmpty())
        return;
    m_clock.start();
    m_boxes = std::make_unique<platform::RecordingMessageBoxes>();
    platform::setMessageBoxes(m_boxes.get());
}

StartupReport::~StartupReport()
{
    // The recorder was installed by raw pointer, so it is taken out before m_boxes frees it.
    if (m_boxes)
        platform::setMessageBoxes(nullptr);
}

void StartupReport::startEnded()
{
    if (!active())
        return;
    write();
    // The default status cannot hide a refusal noted earlier: EndProgram() keeps the larger of the
    // two.
    EndProgram();
}

void StartupReport::finish()
{
    if (active() && !m_written)
        write();
}

void StartupReport::write()
{
    m_written = true;
    Items items = m_items ? m_items() : Items{};
    items.push_back({QStringLiteral("passwordPrompt"), QString::number(m_promptUp && m_promptUp() ? 1 : 0)});
    items.push_back({QStringLiteral("messages"),
                     m_boxes->texts().join(QStringLiteral(" | ")).replace(QLatin1Char('\n'), QLatin1Char(' '))});
    items.push_back({QStringLiteral("elapsedMs"), QString::number(m_clock.elapsed())});
    QString text;
    for (const auto& [key, value] : std::as_const(items))
        text += key + QLatin1Char('=') + value + QLatin1Char('\n');
    // Whole or not at all: a reader never finds half a report.
    QSaveFile f(m_path);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(text.toUtf8());
        f.commit();
    }
}

} // namespace disctools
