/*
 * Shows a text whole where it fits and with an ellipsis where it does not. shortened() makes that
 * decision from the current text, font and width, and painting, shownText() and the tooltip all
 * ask it, so they agree without any stored state.
 */
#include "guibase/ElidingLabel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace platform {

QLabel* makeValueLabel(QWidget* parent, bool fileName)
{
    if (!fileName)
        return new QLabel(parent);
    auto* l = new ElidingLabel(parent);
    l->setElideMode(Qt::ElideMiddle);
    return l;
}

QSize ElidingLabel::minimumSizeHint() const
{
    // Room for the ellipsis: any less and nothing of the text shows.
    const QSize whole = QLabel::minimumSizeHint();
    // Everything around the text counts too, and qMin keeps a short text from asking for more than
    // its own width.
    const QMargins m = contentsMargins();
    const int least = fontMetrics().horizontalAdvance(QStringLiteral("M\u2026")) + m.left() + m.right()
        + 2 * frameWidth() + 2 * margin() + 2 * indent();
    return QSize(qMin(whole.width(), least), whole.height());
}

bool ElidingLabel::shortened() const
{
    return fontMetrics().horizontalAdvance(text()) > contentsRect().width() - 2 * margin();
}

QString ElidingLabel::shownText() const
{
    return shortened() ? fontMetrics().elidedText(text(), m_mode, contentsRect().width() - 2 * margin())
                       : text();
}

void ElidingLabel::paintEvent(QPaintEvent* event)
{
    if (!shortened()) {
        QLabel::paintEvent(event);
        return;
    }
    // QLabel's own painting would draw the unshortened text as well, so only the frame is taken
    // from the base class.
    QFrame::paintEvent(event); // the frame
    QPainter p(this);
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&p, room, QStyle::visualAlignment(layoutDirection(), alignment()), palette(), isEnabled(),
                          shownText(), foregroundRole());
}

bool ElidingLabel::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        if (shortened())
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        else
            QToolTip::hideText();
        // The event ends here, whether the tip was shown or hidden; a tooltip set on the label
        // takes the QLabel path below.
        return true;
    }
    return QLabel::event(event);
}

} // namespace platform
