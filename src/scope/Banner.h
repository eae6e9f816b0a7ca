#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace scopebanner {

// The picture banner across the top of a configuration window (`Image1`):
// the program's name and the window's subject on a blue band.
QLabel* make(QWidget* parent, const QString& subject, int width, int height);

} // namespace scopebanner
