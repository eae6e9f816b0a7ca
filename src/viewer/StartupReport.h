#pragma once

#include "guibase/MessageBox.h"

#include <QElapsedTimer>
#include <QString>
#include <memory>

namespace viewer {

class FILINF;

// A record of the start-up for tests and measurements, made only when the
// environment variable CORVANE_VIEWER_REPORT names a file: message boxes
// are recorded instead of shown (each answered with its first button), and
// when the newest session has loaded (or the program ends before that) the
// file receives one "key=value" line each for the caption, the status, the
// count of the disc's files, the extensions offered, the sessions, the
// messages shown, whether the password prompt is up and the milliseconds
// since the program's start; then the program ends. Without the variable it
// does nothing.
class StartupReport {
public:
    explicit StartupReport(FILINF& window);
    ~StartupReport();
    // Writes the report if the program ended before the load did.
    void finish();

private:
    void write();

    FILINF& m_window;
    QString m_path;
    QElapsedTimer m_clock;
    std::unique_ptr<platform::RecordingMessageBoxes> m_boxes;
    bool m_written = false;
};

} // namespace viewer
