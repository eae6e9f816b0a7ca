/*
 * Paints the shell's pictures in memory and shows one of them in a small centred window during a
 * wait. Loading the window sets the wait pointer and gets the picture onto the screen before the
 * caller goes on; unloading gives the pointer back.
 */
#include "shell/Loadin.h"

#include <QApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace shellpics {

namespace {
void paintBand(QPainter& p, const QRect& r)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(0x1b, 0x36, 0x5d));
    g.setColorAt(1, QColor(0x2a, 0x6f, 0xb5));
    p.fillRect(r, g);
}
} // namespace

QPixmap banner(int width, int height, const QString& line)
{
    QPixmap pm(width, height);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    paintBand(p, pm.rect());
    QFont title = p.font();
    title.setBold(true);
    // Sizes follow the height, with a lower bound to stay readable: a height of 70 gives a title
    // of 28 pixels, a split at 45 and small text of 11.
    title.setPixelSize(qMax(12, height * 2 / 5));
    p.setFont(title);
    p.setPen(Qt::white);
    const int split = height * 13 / 20;
    p.drawText(QRect(16, 0, width - 32, split), Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("Corvane"));
    QFont small = p.font();
    small.setBold(false);
    small.setPixelSize(qMax(9, height / 6));
    p.setFont(small);
    p.setPen(QColor(0xdd, 0xe8, 0xf5));
    p.drawText(QRect(18, split, width - 36, height - split), Qt::AlignLeft | Qt::AlignVCenter, line);
    return pm;
}

QPixmap loading()
{
    const int w = 320, h = 120;
    QPixmap pm(w, h);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    paintBand(p, pm.rect());
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(30);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 12, w, 50), Qt::AlignCenter, QStringLiteral("Corvane"));
    f.setBold(false);
    f.setPixelSize(14);
    p.setFont(f);
    p.setPen(QColor(0xdd, 0xe8, 0xf5));
    p.drawText(QRect(0, 62, w, 24), Qt::AlignCenter, QStringLiteral("Loading, please wait..."));
    // A row of dots, as a still picture of progress.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 5; ++i) {
        // The opacity climbs from 90 to 250 in steps of 40, within the limit of 255; a sixth dot
        // would exceed it.
        p.setBrush(QColor(255, 255, 255, 90 + i * 40));
        // Centres run from 120 to 200, even about the middle of the 320 wide picture.
        p.drawEllipse(QPointF(w / 2.0 - 40 + i * 20, 98), 4.5, 4.5);
    }
    return pm;
}

} // namespace shellpics

Loadin::Loadin()
    : Form(QStringLiteral("Loadin"))
{
    setWindowTitle(QStringLiteral("   Corvane"));
    // Fixed single border, no control box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    m_image1 = new QLabel(this);
    m_image1->setObjectName(QStringLiteral("Image1"));
    m_image1->setScaledContents(true);
    m_image1->setPixmap(shellpics::loading());
    lay->addWidget(m_image1);
}

void Loadin::onLoad()
{
    // The window is the picture; the caption bar is the frame's own.
    setFixedSize(m_image1->pixmap().size());
    // Centred after the size is fixed, because rect() has to be the final one.
    if (QScreen* s = QApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    // Qt stacks override pointers, so this one needs exactly one restore; m_cursorSet remembers
    // that it is owed.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_cursorSet = true;
    show();
    repaint();
    // Lets the window system show the window before a long task holds the thread. Other pending
    // events, such as due requests, can run here too.
    QCoreApplication::processEvents();
}

void Loadin::onUnload()
{
    // Without the flag, an unload with no pointer set here could take away another's.
    if (m_cursorSet) {
        QApplication::restoreOverrideCursor();
        m_cursorSet = false;
    }
}
