#pragma once

#include <QLabel>

namespace platform {

// A label for a text that comes from outside the program and may be longer
// than the room the window has for it (a drive's name, a library's error
// message in a status bar): where the text does not fit, it shows the text
// shortened (at its end, unless told otherwise) and tells the whole text as
// its tooltip. It asks for the room of the whole text and takes less.
class ElidingLabel : public QLabel {
public:
    using QLabel::QLabel;

    QSize minimumSizeHint() const override;
    // Where a text that does not fit is shortened.
    void setElideMode(Qt::TextElideMode mode) { m_mode = mode; }
    // Whether the label shows its text shortened.
    bool shortened() const;
    // What the label shows.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    Qt::TextElideMode m_mode = Qt::ElideRight;
};

// A label for a value a window shows. One that shows a file's name, which
// may be longer than its room, is an ElidingLabel that shortens the name in
// its middle and tells the whole name as its tooltip; any other is a plain
// QLabel. The window gives it its name and looks.
QLabel* makeValueLabel(QWidget* parent, bool fileName);

} // namespace platform
