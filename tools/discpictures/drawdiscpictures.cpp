// Draws the pictures of the disc dialogs (the insert, detecting and erase
// frames and the two button faces) into the folder given on the command
// line. The PNG files it writes are kept in src/discs/pictures and shipped
// through discs.qrc; run it again only to change the artwork (from the top of
// the repository):
//
//   g++ -std=c++20 -fPIC tools/discpictures/drawdiscpictures.cpp $(pkg-config --cflags --libs Qt6Gui) -o draw
//   QT_QPA_PLATFORM=offscreen ./draw src/discs/pictures
//
// It is not part of any program and the build does not build it.

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

namespace {

constexpr int W = 322; // 4830 twips
constexpr int H = 182; // 2730 twips

QImage blank()
{
    QImage img(W, H, QImage::Format_RGB32);
    img.fill(Qt::black);
    return img;
}

void caption(QPainter& p, const QString& text, const QColor& colour = QColor(220, 220, 220))
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(13);
    f.setBold(true);
    p.setFont(f);
    p.setPen(colour);
    p.drawText(QRect(0, H - 24, W, 20), Qt::AlignCenter, text);
}

// A disc seen from above: silver with a rainbow sheen turned by angle.
void disc(QPainter& p, QPointF c, qreal r, qreal sheenAngle)
{
    p.save();
    QRadialGradient g(c, r);
    g.setColorAt(0.0, QColor(250, 250, 250));
    g.setColorAt(0.35, QColor(205, 210, 220));
    g.setColorAt(1.0, QColor(150, 155, 170));
    p.setPen(QPen(QColor(90, 90, 100), 1.2));
    p.setBrush(g);
    p.drawEllipse(c, r, r);
    // Sheen: two opposite coloured wedges.
    const QColor sheen[2] = {QColor(120, 200, 255, 110), QColor(255, 170, 90, 110)};
    for (int i = 0; i < 2; ++i) {
        QPainterPath wedge;
        wedge.moveTo(c);
        wedge.arcTo(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), sheenAngle + i * 180, 38);
        wedge.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(sheen[i]);
        p.drawPath(wedge);
    }
    // Clamping ring and hole.
    p.setPen(QPen(QColor(120, 120, 130), 1));
    p.setBrush(QColor(225, 225, 230));
    p.drawEllipse(c, r * 0.30, r * 0.30);
    p.setBrush(Qt::black);
    p.drawEllipse(c, r * 0.11, r * 0.11);
    p.restore();
}

// The drive seen from above with its tray out by `out` (0 closed, 1 fully
// out); the disc lies on the tray.
void drive(QPainter& p, qreal out, const QColor& led)
{
    const QRectF body(18, 36, 150, 104);
    const qreal trayLen = 132;
    const QRectF tray(body.right() - 8 - (trayLen - 8) * (1 - out) + 0, body.top() + 8, trayLen, body.height() - 16);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Tray and the disc on it, drawn first so the body hides what is inside.
    QLinearGradient tg(tray.topLeft(), tray.bottomLeft());
    tg.setColorAt(0, QColor(70, 70, 78));
    tg.setColorAt(1, QColor(40, 40, 46));
    p.setPen(QPen(QColor(110, 110, 120), 1));
    p.setBrush(tg);
    p.drawRoundedRect(tray, 4, 4);
    disc(p, QPointF(tray.center().x() + 4, tray.center().y()), 40, 30 + out * 90);
    // Body.
    QLinearGradient bg(body.topLeft(), body.bottomLeft());
    bg.setColorAt(0, QColor(95, 95, 105));
    bg.setColorAt(1, QColor(55, 55, 62));
    p.setBrush(bg);
    p.setPen(QPen(QColor(140, 140, 150), 1.5));
    p.drawRoundedRect(body, 6, 6);
    // Front edge with the slot and the light.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 30, 34));
    p.drawRect(QRectF(body.right() - 10, body.top() + 6, 6, body.height() - 12));
    p.setBrush(led);
    p.drawEllipse(QPointF(body.left() + 18, body.bottom() - 14), 5, 5);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(200, 200, 210));
    p.drawText(QRectF(body.left() + 30, body.bottom() - 22, 100, 16), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("DVD / CD"));
    p.restore();
}

QImage insertFrame(int n)
{
    // n = 4: tray fully out ... n = 1: tray closed, the dialog waits.
    QImage img = blank();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal out = (n - 1) / 3.0;
    drive(p, out, n == 1 ? QColor(60, 220, 90) : QColor(40, 90, 50));
    if (n == 1)
        caption(p, QStringLiteral("Insert a disc, then press Continue"));
    else
        caption(p, QStringLiteral("Insert Disk"));
    return img;
}

QImage detectingFrame(int n)
{
    QImage img = blank();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    drive(p, 0, n == 1 ? QColor(255, 170, 30) : QColor(90, 60, 20));
    // The disc being read, large beside the drive, with the laser's track.
    const QPointF c(240, 86);
    disc(p, c, 62, n == 1 ? 20 : 110);
    p.setPen(QPen(QColor(255, 60, 60, 200), 2.5));
    const qreal a = qDegreesToRadians(n == 1 ? -35.0 : -60.0);
    p.drawLine(c + QPointF(qCos(a) * 22, qSin(a) * 22), c + QPointF(qCos(a) * 58, qSin(a) * 58));
    caption(p, n == 1 ? QStringLiteral("Detecting disc .") : QStringLiteral("Detecting disc . ."));
    return img;
}

QImage eraseFrame(int n)
{
    QImage img = blank();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(W / 2.0, 80);
    const qreal r = 66;
    disc(p, c, r, 60);
    // The wiper: a dark sector that turns a quarter per frame.
    QPainterPath wedge;
    wedge.moveTo(c);
    wedge.arcTo(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 90 - (n - 1) * 90, -80);
    wedge.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(c, r * 0.30, r * 0.30);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 20, 24, 220));
    p.drawPath(wedge.subtracted(hole));
    p.setPen(QPen(QColor(255, 120, 40), 3));
    const qreal a = qDegreesToRadians(-(90.0 - (n - 1) * 90.0 - 80.0));
    p.drawLine(c + QPointF(qCos(a) * r * 0.32, qSin(a) * r * 0.32), c + QPointF(qCos(a) * r, qSin(a) * r));
    caption(p, QStringLiteral("Erasing disc, please wait"), QColor(255, 170, 90));
    return img;
}

QImage eraseSuccess()
{
    QImage img = blank();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(W / 2.0, 80);
    disc(p, c, 66, 60);
    QPainterPath tick;
    tick.moveTo(c + QPointF(-34, 2));
    tick.lineTo(c + QPointF(-8, 28));
    tick.lineTo(c + QPointF(40, -30));
    p.setPen(QPen(QColor(20, 110, 40), 16, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(tick);
    p.setPen(QPen(QColor(70, 230, 100), 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(tick);
    caption(p, QStringLiteral("Disc erased"), QColor(110, 240, 130));
    return img;
}

QImage button(const QString& text, bool cont, bool enabled)
{
    QImage img(150, 34, QImage::Format_ARGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(1.5, 1.5, img.width() - 3, img.height() - 3);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    if (enabled) {
        g.setColorAt(0, cont ? QColor(70, 150, 80) : QColor(150, 70, 70));
        g.setColorAt(1, cont ? QColor(30, 90, 40) : QColor(90, 30, 30));
    } else {
        g.setColorAt(0, QColor(70, 70, 72));
        g.setColorAt(1, QColor(45, 45, 48));
    }
    p.setPen(QPen(enabled ? QColor(210, 210, 210) : QColor(100, 100, 100), 1.5));
    p.setBrush(g);
    p.drawRoundedRect(r, 8, 8);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(14);
    f.setBold(true);
    p.setFont(f);
    p.setPen(enabled ? Qt::white : QColor(130, 130, 130));
    p.drawText(r, Qt::AlignCenter, text);
    return img;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    auto save = [&](const QImage& img, const QString& name) { return img.save(dir + QLatin1Char('/') + name); };
    bool ok = true;
    for (int n = 1; n <= 4; ++n)
        ok &= save(insertFrame(n), QStringLiteral("insert%1.png").arg(n));
    for (int n = 1; n <= 2; ++n)
        ok &= save(detectingFrame(n), QStringLiteral("detecting%1.png").arg(n));
    for (int n = 1; n <= 4; ++n)
        ok &= save(eraseFrame(n), QStringLiteral("erase%1.png").arg(n));
    ok &= save(eraseSuccess(), QStringLiteral("erasesuccess.png"));
    ok &= save(button(QStringLiteral("Continue  \u25B6"), true, true), QStringLiteral("continue.png"));
    ok &= save(button(QStringLiteral("Continue  \u25B6"), true, false), QStringLiteral("continue_off.png"));
    ok &= save(button(QStringLiteral("\u2716  Cancel"), false, true), QStringLiteral("cancel.png"));
    ok &= save(button(QStringLiteral("\u2716  Cancel"), false, false), QStringLiteral("cancel_off.png"));
    return ok ? 0 : 1;
}
