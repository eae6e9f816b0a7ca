/*
 * Paints a label's text whole or cut in its middle and answers tooltip requests, both from one
 * width test made anew at each call, so no state goes stale after a resize.
 */
#include "rejoin/ValueLabel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace rejoin {

bool ValueLabel::shortened() const
{
    // Strictly wider: 120 pixels of text in 120 still count as whole, 121 do not.
    return fontMetrics().horizontalAdvance(text()) > contentsRect().width();
}

QString ValueLabel::shownText() const
{
    return shortened() ? fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width()) : text();
}

void ValueLabel::paintEvent(QPaintEvent* event)
{
    if (!shortened()) {
        QLabel::paintEvent(event);
        return;
    }
    // Drawn directly, since setting the shortened text would lose the whole one.
    QPainter p(this);
    style()->drawItemText(&p, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shownText(), foregroundRole());
}

bool ValueLabel::event(QEvent* event)
{
    // A tooltip set explicitly goes to QLabel instead.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        if (shortened())
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}

} // namespace rejoin
