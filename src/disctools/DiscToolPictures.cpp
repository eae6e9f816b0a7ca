/*
 * Frames and places the tools' fixed-size windows and paints their two pictures with QPainter. A
 * window is framed first and centred afterwards, because centring works from its final size. Both
 * pictures lay a gradient, draw the same disc over it and put text beside or below, with positions
 * worked out from the width and height asked for.
 */
#include "disctools/DiscToolPictures.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QScreen>
#include <QWidget>

namespace disctools {

namespace {

// Painted from the outside in, as each smaller circle covers the middle of the one before: the
// shaded disc, the hub at 0.28 r, the hole at 0.12 r. The painter keeps the pen and brush set
// here, so callers set their own pen before drawing text.
void drawDisc(QPainter& p, QPointF centre, qreal r)
{
    QRadialGradient g(centre, r);
    g.setColorAt(0.0, QColor(250, 250, 255));
    g.setColorAt(0.55, QColor(200, 214, 236));
    g.setColorAt(0.8, QColor(226, 206, 236));
    g.setColorAt(1.0, QColor(176, 196, 226));
    p.setPen(QPen(QColor(120, 140, 170), 1));
    p.setBrush(g);
    p.drawEllipse(centre, r, r);
    p.setBrush(QColor(240, 240, 240));
    p.drawEllipse(centre, r * 0.28, r * 0.28);
    p.setBrush(Qt::white);
    p.drawEllipse(centre, r * 0.12, r * 0.12);
}

} // namespace

void makeFixedWindow(QWidget* window, const QString& caption, int width, int height)
{
    window->setWindowTitle(caption);
    // Set before the window is shown, since changing the flags of a visible window hides it.
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                           | Qt::MSWindowsFixedSizeDialogHint);
    window->setFixedSize(width, height);
    QFont f(QStringLiteral("Verdana"));
    f.setPointSizeF(8.25);
    window->setFont(f);
}

void centreOnScreen(QWidget* window)
{
    QScreen* s = window->screen();
    if (!s)
        s = QGuiApplication::primaryScreen();
    // For an available area of 1920 x 1040 at 0,0 and a 400 x 200 window this is (959, 519) -
    // (199, 99) = (760, 420).
    if (s)
        window->move(s->availableGeometry().center() - window->rect().center());
}

QPixmap bannerPicture(int w, int h, const QString& title, const QString& subtitle)
{
    QPixmap pm(w, h);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, w, 0);
    g.setColorAt(0, QColor(24, 58, 120));
    g.setColorAt(1, QColor(70, 130, 200));
    p.fillRect(pm.rect(), g);
    // With h = 30 the radius is 11.4 and the centre lies at x = 16.5, so the disc ends at 27.9 and
    // the text starts clear of it at 34.5.
    const qreal r = h * 0.38;
    drawDisc(p, QPointF(h * 0.55, h * 0.5), r);
    p.setPen(Qt::white);
    QFont f(QStringLiteral("Verdana"));
    f.setPixelSize(qMax(9, h * 2 / 5));
    f.setBold(true);
    p.setFont(f);
    const qreal left = h * 1.15;
    p.drawText(QRectF(left, 0, w - left - 6, h * 0.58), Qt::AlignLeft | Qt::AlignVCenter, title);
    f.setPixelSize(qMax(8, h / 4));
    f.setBold(false);
    p.setFont(f);
    p.drawText(QRectF(left, h * 0.52, w - left - 6, h * 0.42), Qt::AlignLeft | Qt::AlignVCenter, subtitle);
    return pm;
}

QPixmap discPicture(int w, int h)
{
    QPixmap pm(w, h);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, QColor(236, 241, 248));
    g.setColorAt(1, QColor(208, 220, 238));
    p.fillRect(pm.rect(), g);
    // With 300 x 200 the radius is 60, the disc ends at y = 150 and the caption takes 158 to 178.
    const qreal r = qMin(w, h) * 0.3;
    drawDisc(p, QPointF(w / 2.0, h * 0.45), r);
    p.setPen(QColor(60, 80, 120));
    QFont f(QStringLiteral("Verdana"));
    f.setPixelSize(12);
    p.setFont(f);
    p.drawText(QRectF(0, h * 0.45 + r + 8, w, 20), Qt::AlignHCenter | Qt::AlignTop,
               QStringLiteral("Choose an extension, or search the disk"));
    return pm;
}

} // namespace disctools
