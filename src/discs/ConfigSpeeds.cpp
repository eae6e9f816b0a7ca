#include "discs/ConfigSpeeds.h"

#include "burner/MCDBControl.h"

#include <cfenv>
#include <cmath>

namespace configspeeds {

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

QString entryText(int writeSpeed)
{
    return QString::number(factorOf(writeSpeed)) + QStringLiteral("x(") + QString::number(writeSpeed)
        + QStringLiteral(" KB/s)");
}

int leadingFactor(const QString& text)
{
    // The number a reader takes from the start of the text: leading blanks,
    // then digits up to the first character that is not one.
    int i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    qint64 n = 0;
    bool any = false;
    while (i < text.size() && text.at(i).isDigit() && n < 100000000) {
        n = n * 10 + text.at(i).digitValue();
        any = true;
        ++i;
    }
    return any ? static_cast<int>(n) : 0;
}

Probe probeSpeeds(MCDBControl& mcdb, int writeSpeedFactor)
{
    Probe p;
    const int n = factorOf(mcdb.MaxWriteSpeed());
    QString last;
    for (int i = 1; i <= n; ++i) {
        const int s = speedOf(i);
        mcdb.SetDeviceSpeed(s, s);
        p.lastSpeed = s;
        const int w = mcdb.WriteSpeed();
        const QString t = entryText(w);
        if (t == last)
            continue;
        p.entries << t;
        last = t;
        if (factorOf(w) == writeSpeedFactor)
            p.shown = static_cast<int>(p.entries.size()) - 1;
    }
    return p;
}

QString speedLabel(double kbs)
{
    return QString::number(factorOf(kbs)) + QStringLiteral("x(") + general(kbs) + QStringLiteral(" KB/s)");
}

QString statusTextOf(const QString& deviceName)
{
    const int comma = deviceName.indexOf(QLatin1Char(','));
    if (comma < 0)
        return QStringLiteral("Device: ") + deviceName;
    return deviceName.mid(comma + 1);
}

QString classText(qint64 totalBlocks)
{
    if (totalBlocks == 0)
        return QStringLiteral("Not Detected");
    if (totalBlocks >= 1 && totalBlocks <= 399999)
        return QStringLiteral("CD Detected");
    if (totalBlocks >= 400001 && totalBlocks <= 2299999)
        return QStringLiteral("DVD Detected");
    if (totalBlocks >= 2300001 && totalBlocks <= 4199999)
        return QStringLiteral("DVD DL Detected");
    return QString();
}

QString general(double v)
{
    // Fifteen significant digits, as a double is shown in its shortest
    // decimal text, then without trailing zeros.
    QString s = QString::number(v, 'f', qMax(0, 14 - static_cast<int>(std::floor(std::log10(qMax(1.0, std::fabs(v)))))));
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

QString amountText(double blocks)
{
    const double v = blocks * 0.002;
    QString fixed = QString::number(std::fabs(v), 'f', 3);
    const int dot = static_cast<int>(fixed.indexOf(QLatin1Char('.')));
    QString whole = fixed.left(dot);
    for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3)
        whole.insert(i, QLatin1Char(','));
    return (v < 0 ? QStringLiteral("-") : QString()) + whole + fixed.mid(dot) + QStringLiteral(" KB");
}

} // namespace configspeeds
