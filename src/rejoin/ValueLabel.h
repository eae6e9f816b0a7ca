#pragma once

#include <QLabel>

namespace rejoin {

// A value of the rejoin window: its whole text where it fits, and where it
// cannot (a name longer than the widest window the screen allows) the text
// shortened in its middle, its whole text then the label's tooltip. text()
// is the whole text either way.
class ValueLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    // Whether the label shows its text shortened.
    bool shortened() const;
    // What the label shows.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};

} // namespace rejoin
