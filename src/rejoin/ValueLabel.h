#pragma once

#include "guibase/ElidingLabel.h"

namespace rejoin {

// A value of the rejoin window: its whole text where it fits, and where it
// cannot (a name longer than the widest window the screen allows) the text
// shortened in its middle, its whole text then the label's tooltip. text()
// is the whole text either way. Unlike a status bar's label it asks for the
// room of its whole text, so the window widens for it as far as it may.
class ValueLabel : public platform::ElidingLabel {
    Q_OBJECT
public:
    explicit ValueLabel(QWidget* parent = nullptr)
        : platform::ElidingLabel(parent)
    {
        setElideMode(Qt::ElideMiddle);
    }

    QSize minimumSizeHint() const override { return QLabel::minimumSizeHint(); }
};

} // namespace rejoin
