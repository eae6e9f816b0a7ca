#include "writer/WriterFormat.h"

#include <QLocale>
#include <cfenv>
#include <cmath>

namespace writer {

qint64 roundHalfEven(double v)
{
    // nearbyint rounds in the current mode, which is to nearest with ties
    // to even unless somebody changed it.
    const int old = std::fegetround();
    if (old != FE_TONEAREST)
        std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(v);
    if (old != FE_TONEAREST)
        std::fesetround(old);
    return static_cast<qint64>(r);
}

int factorOf(double kbs)
{
    return static_cast<int>(roundHalfEven(kbs / kSpeedStep));
}

int speedOf(int factor)
{
    return static_cast<int>(roundHalfEven(factor * kSpeedStep));
}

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
    const qint64 m = n / 60;
    const qint64 s = n % 60;
    if (m > 0)
        return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("0:%1").arg(s, 2, 10, QLatin1Char('0'));
}

qint64 labelNumber(const QString& text)
{
    QString digits;
    bool seenDigit = false;
    bool seenPoint = false;
    for (const QChar c : text.trimmed()) {
        if (c.isDigit()) {
            digits += c;
            seenDigit = true;
        } else if (c == QLatin1Char(',') && seenDigit && !seenPoint) {
            continue; // thousands separator
        } else if (c == QLatin1Char('.') && !seenPoint) {
            digits += c;
            seenPoint = true;
        } else {
            break;
        }
    }
    bool ok = false;
    const double v = digits.toDouble(&ok);
    return ok ? roundHalfEven(v) : 0;
}

qint64 remainingSeconds(qint64 totalMB, qint64 doneMB, qint64 speedKBs)
{
    if (speedKBs <= 0)
        return 0;
    return roundHalfEven(static_cast<double>(totalMB - doneMB) * 1000.0 / static_cast<double>(speedKBs));
}

QString mediaClassText(qint64 total)
{
    if (total == 0)
        return QStringLiteral("Not Detected");
    if (total > 0 && total < 400000)
        return QStringLiteral("CD Detected");
    if (total > 400000 && total < 2300000)
        return QStringLiteral("DVD Detected");
    if (total > 2300000 && total < 4200000)
        return QStringLiteral("DVD DL Detected");
    return QString();
}

QString completeSetRefusal(int m)
{
    const kinds::FamilySpec* f = kinds::familySpecOf(m);
    return f ? f->completeSetRefusal : QString();
}

} // namespace writer
