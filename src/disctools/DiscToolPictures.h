#pragma once

#include <QPixmap>
#include <QString>

class QWidget;

// The look of the disc tools' windows: their frame, and their pictures,
// drawn by the program (a disc carries no picture files, and no image-format
// plugin is needed).
namespace disctools {

// A window of fixed size with its caption and no minimise, maximise or
// close button, in the tools' font.
void makeFixedWindow(QWidget* window, const QString& caption, int width, int height);

// Centres a window on its screen. Call it while the window is hidden, with
// its size final, and show it after: a window manager places a window when
// it maps it, where the window then is; a move right after the show races
// that placement (and the frame the manager adds), so the window may stay
// in the screen's corner.
void centreOnScreen(QWidget* window);

// A banner: a blue band with a disc and the two lines of text.
QPixmap bannerPicture(int w, int h, const QString& title, const QString& subtitle);

// The picture shown where the lists lie while no list is shown.
QPixmap discPicture(int w, int h);

} // namespace disctools
