/*
 * Writes byte counts as decimal text in integer arithmetic, so no floating-point error enters;
 * both writers share one trimming of the fraction.
 */
#include "scope/ScopeText.h"

#include <QLocale>

namespace scopetext {

namespace {
// The digits of the fraction without trailing zeros ("500" -> "5").
QString trimmedFraction(qint64 thousandths)
{
    // Padding to three digits keeps the place value: 50 becomes "050", then "05", while 0 trims to
    // an empty text.
    QString f = QStringLiteral("%1").arg(thousandths, 3, 10, QLatin1Char('0'));
    while (f.endsWith(QLatin1Char('0')))
        f.chop(1);
    return f;
}
} // namespace

QString kilobytes(qint64 bytes, QChar decimalSign)
{
    const bool negative = bytes < 0;
    const qint64 b = negative ? -bytes : bytes;
    QString out = QString::number(b / 1000);
    const QString frac = trimmedFraction(b % 1000);
    if (!frac.isEmpty())
        out += decimalSign + frac;
    return negative ? QLatin1Char('-') + out : out;
}

QString megabytesPicture(qint64 bytes, QChar decimalSign)
{
    const bool negative = bytes < 0;
    const qint64 b = negative ? -bytes : bytes;
    // Thousandths of a MB are whole kilobytes, rounded half away from zero.
    const qint64 kb = (b + 500) / 1000;
    // Rounding can carry into the whole part: 999500 bytes make kb 1000, written "1.".
    const qint64 whole = kb / 1000;
    QString out = whole == 0 ? QString() : QString::number(whole);
    out += decimalSign + trimmedFraction(kb % 1000);
    // A negative count that rounds to zero loses its minus: -400 gives ".".
    return negative && kb != 0 ? QLatin1Char('-') + out : out;
}

QChar decimalSign()
{
    const QString d = QLocale().decimalPoint();
    return d.isEmpty() ? QLatin1Char('.') : d.at(0);
}

} // namespace scopetext
