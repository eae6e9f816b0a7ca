#pragma once

#include <QPixmap>
#include <QString>

// The pictures of the disc tools' windows, drawn by the program (a disc
// carries no picture files, and no image-format plugin is needed).
namespace disctools {

// A banner: a blue band with a disc and the two lines of text.
QPixmap bannerPicture(int w, int h, const QString& title, const QString& subtitle);

// The picture shown where the lists lie while no list is shown.
QPixmap discPicture(int w, int h);

} // namespace disctools
