#pragma once

#include <QPixmap>
#include <QString>

class QWidget;

// The look of the disc tools' windows: their frame, and their pictures,
// drawn by the program (a disc carries no picture files, and no image-format
// plugin is needed).
namespace disctools {

// Twips to pixels at the classic 15 twips a pixel.
constexpr int tw(int twips) { return (twips + 7) / 15; }

// A window of fixed size with its caption and no minimise, maximise or
// close button, in the tools' font.
void makeFixedWindow(QWidget* window, const QString& caption, int width, int height);

// A banner: a blue band with a disc and the two lines of text.
QPixmap bannerPicture(int w, int h, const QString& title, const QString& subtitle);

// The picture shown where the lists lie while no list is shown.
QPixmap discPicture(int w, int h);

} // namespace disctools
