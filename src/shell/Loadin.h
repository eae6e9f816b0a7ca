#pragma once

#include "shell/Form.h"

#include <QPixmap>

class QLabel;

// Pictures of the shell's small windows, drawn by the program itself.
namespace shellpics {
// A banner across the top of a window: the program's name on a blue band,
// with a line of text below it.
QPixmap banner(int width, int height, const QString& line);
// The picture of the "loading" window.
QPixmap loading();
} // namespace shellpics

// The small picture window that stands on the screen, with the hourglass
// pointer, while the event log is loaded or every backup kind is reset.
// Loading it shows it; unloading it restores the pointer.
class Loadin : public Form {
    Q_OBJECT
public:
    Loadin();
    void onLoad() override;
    void onUnload() override;
    bool queryUnload() override { return false; } // no control box

private:
    QLabel* m_image1 = nullptr;
    bool m_cursorSet = false;
};
