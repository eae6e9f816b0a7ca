/*
 * Turns the writer's numbers into display text: speeds, sizes, clock times, media classes and
 * refusals. No function keeps changing state, so they can be called in any order. An empty string
 * means there is nothing to show, as with zero whole MB.
 */
#include "writer/WriterFormat.h"

#include <QLocale>

namespace writer {

QString speedLabel(double kbs)
{
    return QString::number(factorOf(kbs)) + QStringLiteral("x(") + formatGeneral(kbs) + QStringLiteral(" KB/s)");
}

QString formatGrouped3(double v)
{
    static const QLocale en(QLocale::English, QLocale::UnitedStates);
    return en.toString(v, 'f', 3);
}

QString formatGeneral(double v)
{
    return QString::number(v, 'g', 15);
}

QString formatWholeMB(qint64 blocks)
{
    const qint64 mb = roundHalfEven(static_cast<double>(blocks) * 2.0 / 1000.0);
    return mb == 0 ? QString() : QString::number(mb);
}

QString clockText(qint64 n)
{
    // Minutes do not roll over into hours: 3725 gives 62:05.
    const qint64 m = n / 60;
    const qint64 s = n % 60;
    if (m > 0)
        return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("0:%1").arg(s, 2, 10, QLatin1Char('0'));
}

qint64 remainingSeconds(qint64 totalMB, qint64 doneMB, qint64 speedKBs)
{
    if (speedKBs <= 0)
        return 0;
    return roundHalfEven(static_cast<double>(totalMB - doneMB) * 1000.0 / static_cast<double>(speedKBs));
}

qint64 Progress::remainingSeconds() const
{
    // Both counters are rounded before subtracting. With 1000 and 300 blocks at 700 KB/s that
    // leaves 2 - 1 = 1 MB and 1 s, where the unrounded 1.4 MB would give 2 s.
    const auto wholeMB = [](qint64 blocks) { return roundHalfEven(static_cast<double>(blocks) * 0.002); };
    return writer::remainingSeconds(wholeMB(totalBlocks), wholeMB(doneBlocks), speedKBs);
}

QString mediaClassText(qint64 total)
{
    const discplan::MediaClass c = discplan::mediaClassOf(total);
    return c == discplan::MediaClass::BluRay ? QString() : discplan::classText(c);
}

QString completeSetRefusal(int m)
{
    const kinds::FamilySpec* f = kinds::familySpecOf(m);
    return f ? f->completeSetRefusal : QString();
}

} // namespace writer
