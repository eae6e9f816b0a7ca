/*
 * Paints the banner once into a pixmap, the gradient first and the two texts over it, and hands
 * that picture to a fixed-size label owned by the given parent.
 */
#include "scope/Banner.h"

#include <QFont>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

namespace scopebanner {

QLabel* make(QWidget* parent, const QString& subject, int width, int height)
{
    QPixmap pic(width, height);
    QPainter p(&pic);
    QLinearGradient g(0, 0, width, 0);
    g.setColorAt(0.0, QColor(0x12, 0x3a, 0x6b));
    g.setColorAt(1.0, QColor(0x4f, 0x8f, 0xd0));
    p.fillRect(pic.rect(), g);
    QFont big(QStringLiteral("Tahoma"));
    big.setPixelSize(qMax(12, height / 2));
    big.setBold(true);
    p.setFont(big);
    p.setPen(Qt::white);
    const int margin = height / 3;
    p.drawText(QRect(margin, 0, width / 2, height), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Corvane"));
    QFont small(QStringLiteral("Tahoma"));
    small.setPixelSize(qMax(10, height / 3));
    p.setFont(small);
    // Starts at a third of the width and ends one margin short of the right edge: for 600 by 40,
    // with a margin of 13, it runs from 200 to 587.
    p.drawText(QRect(width / 3, 0, width * 2 / 3 - margin, height), Qt::AlignVCenter | Qt::AlignRight, subject);
    p.end();

    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("Image1"));
    label->setPixmap(pic);
    label->setFixedSize(width, height);
    return label;
}

} // namespace scopebanner
