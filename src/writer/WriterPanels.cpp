/*
 * Fills the labels and bars of the burn panels from the burning control, and empties them again.
 * Values go from MCDBControl through the text functions into labels looked up by number. The hash
 * must hold each number used, since QHash::value gives a null pointer for a missing one and the
 * result is dereferenced unchecked. Bars take maximum and value in separate calls, and both calls
 * recompute the drawn fraction.
 */
#include "writer/WriterPanels.h"

#include "burner/MCDBControl.h"
#include "writer/WriterFormat.h"

#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <cmath>

namespace writer {

FloatBar::FloatBar(QWidget* parent)
    : QProgressBar(parent)
{
    setRange(0, 10000);
    setValue(0);
    setTextVisible(false);
}

void FloatBar::setMaxF(double m)
{
    m_max = m;
    refresh();
}

void FloatBar::setValueF(double v)
{
    m_value = v;
    refresh();
}

void FloatBar::refresh()
{
    // The fraction is mapped to 0..10000: value 250 of maximum 1000 gives 2500. A maximum of zero
    // or less shows an empty bar instead of dividing by it, and the clamp keeps a value above the
    // maximum at full.
    double f = m_max > 0 ? m_value / m_max : 0;
    f = qBound(0.0, f, 1.0);
    const int v = static_cast<int>(std::lround(f * 10000));
    if (v == value())
        return;
    // A progress bar paints itself at once when its value changes; the bars
    // of a window change together, so they are painted with the rest of it
    // the next time its events run.
    setUpdatesEnabled(false);
    setValue(v);
    // Switching updates on again schedules the repaint that setValue could not do.
    setUpdatesEnabled(true);
}

TaskBox::TaskBox(const QString& text, QWidget* parent)
    : QCheckBox(text, parent)
{
    setTristate(true);
    // Without focus the box takes no key presses either.
    setFocusPolicy(Qt::NoFocus);
}

namespace {

// A failed call reads "False".
QString trueFalse(engine::Answer answer)
{
    return answer == engine::Answer::Yes ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

engine::DiscState showDiscPanel(MCDBControl& mcdb, const QHash<int, QLabel*>& labels)
{
    engine::DiscState disc;
    disc.totalBlocks = mcdb.TotalBlocksOnDisc();
    disc.mediaClass = discplan::mediaClassOf(disc.totalBlocks);
    const QString cls = mediaClassText(disc.totalBlocks);
    // Without a class text, label 16 keeps its text, while the returned state still carries the
    // class found.
    if (!cls.isEmpty())
        labels.value(16)->setText(cls);
    disc.volumeLabel = mcdb.ReadVolumeLabelOfDisc(0);
    labels.value(31)->setText(disc.volumeLabel);
    labels.value(18)->setText(QString::number(mcdb.SessionsOnDisc()));
    labels.value(22)->setText(formatGeneral(static_cast<double>(disc.totalBlocks) * 0.002) + QStringLiteral("KB"));
    disc.freeBlocks = mcdb.FreeBlocksOnDisc();
    labels.value(20)->setText(formatGeneral(static_cast<double>(disc.freeBlocks) * 0.002) + QStringLiteral("KB"));
    disc.writable = engine::answerOf(mcdb.Writable());
    labels.value(25)->setText(trueFalse(disc.writable));
    disc.erasable = engine::answerOf(mcdb.Erasable());
    labels.value(27)->setText(trueFalse(disc.erasable));
    return disc;
}

void showBuffers(MCDBControl& mcdb, FloatBar* buffHW, FloatBar* bufferSW, const QHash<int, QLabel*>& labels)
{
    const qint64 bufPos = mcdb.DeviceBufferPosition();
    // The added 1 keeps the maximum positive when the drive reports a size of 0. With size and
    // position both 99 the bar stands at 99/100.
    buffHW->setMaxF(static_cast<double>(mcdb.DeviceBufferSize() + 1));
    buffHW->setValueF(static_cast<double>(bufPos));
    labels.value(5)->setText(QString::number(bufPos));
    const qint64 cachePos = mcdb.CachePosition();
    bufferSW->setMaxF(static_cast<double>(mcdb.CacheSize()));
    bufferSW->setValueF(static_cast<double>(cachePos));
    labels.value(7)->setText(QString::number(cachePos));
}

void clearProgress(const QHash<int, QLabel*>& labels, QListWidget* errorLog, FloatBar* disc, FloatBar* buffHW,
                   FloatBar* bufferSW, FloatBar* verify)
{
    // Disc panel, writing panel, verify panel.
    for (int n : {16, 31, 18, 22, 20, 25, 27, 42, 29, 9, 3, 14, 11, 5, 7, 35, 44, 32, 37, 39, 41})
        labels.value(n)->clear();
    errorLog->clear();
    disc->setValueF(0);
    disc->setMaxF(100);
    buffHW->setMaxF(100);
    bufferSW->setMaxF(100);
    verify->setValueF(0);
    verify->setMaxF(100);
}

void abortCopy(MCDBControl& mcdb)
{
    // The job is cleared only after the operation is told to stop, and the medium is unlocked
    // before the eject because a drive holds a locked disc.
    mcdb.AbortOperation();
    mcdb.ClearAll();
    mcdb.UnlockMedium();
    mcdb.EjectMedium();
    mcdb.LoadMedium();
}

QPixmap failurePicture(int s)
{
    QPixmap pm(s, s);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0xc6, 0x28, 0x28));
    p.setPen(Qt::NoPen);
    // The margin of one pixel keeps the smoothed edge inside the pixmap.
    p.drawEllipse(QRectF(1, 1, s - 2, s - 2));
    QFont f(QStringLiteral("Tahoma"));
    f.setBold(true);
    f.setPixelSize(s * 2 / 3);
    p.setFont(f);
    // The disc was drawn without a pen, and text needs one to appear.
    p.setPen(Qt::white);
    p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("!"));
    return pm;
}

} // namespace writer
