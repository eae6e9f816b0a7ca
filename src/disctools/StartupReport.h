#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>
#include <utility>

namespace platform {
class RecordingMessageBoxes;
}

namespace disctools {

// A record of a disc tool's start for tests and measurements, made only
// when the environment variable the tool names holds a file's path: message
// boxes are recorded instead of shown (each answered with its first
// button), and when the start has ended (or the program ends before that)
// the file receives one "key=value" line each for the tool's own items,
// then "passwordPrompt" (1 while the password prompt is up, else 0),
// "messages" (the texts of the message boxes shown, joined by " | ", line
// ends as blanks) and "elapsedMs" (the milliseconds since the report was
// made); after a start that ended the program ends. Without the variable it
// does nothing.
class StartupReport {
public:
    using Items = QVector<std::pair<QString, QString>>;
    StartupReport(const char* variable, std::function<Items()> items, std::function<bool()> promptUp);
    ~StartupReport();
    StartupReport(const StartupReport&) = delete;
    StartupReport& operator=(const StartupReport&) = delete;

    bool active() const { return !m_path.isEmpty(); }
    // The tool's start has ended: the report is written and the program
    // ends.
    void startEnded();
    // Writes the report when the program ends before its start did.
    void finish();

private:
    void write();

    QString m_path;
    std::function<Items()> m_items;
    std::function<bool()> m_promptUp;
    QElapsedTimer m_clock;
    std::unique_ptr<platform::RecordingMessageBoxes> m_boxes;
    bool m_written = false;
};

} // namespace disctools
