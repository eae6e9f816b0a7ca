#include "base/LetterCase.h"

namespace lettercase {

namespace {

// The text with every character mapped by `map` (a one-character mapping of
// QChar's), surrogate pairs as whole characters. A mapping that would move a
// character into or out of the Basic Multilingual Plane (Unicode has none)
// leaves it as it is, so the length never changes.
template <class Map>
QString mapEach(QStringView text, Map map)
{
    QString out(text.size(), Qt::Uninitialized);
    QChar* o = out.data();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            const char32_t cp = QChar::surrogateToUcs4(c, text[i + 1]);
            const char32_t m = map(cp);
            const char32_t keep = QChar::requiresSurrogates(m) ? m : cp;
            o[i] = QChar(QChar::highSurrogate(keep));
            o[i + 1] = QChar(QChar::lowSurrogate(keep));
            ++i;
            continue;
        }
        const char32_t m = map(char32_t(c.unicode()));
        o[i] = QChar::requiresSurrogates(m) ? c : QChar(char16_t(m));
    }
    return out;
}

} // namespace

QString lowerEach(QStringView text)
{
    return mapEach(text, [](char32_t c) { return QChar::toLower(c); });
}

QString upperEach(QStringView text)
{
    return mapEach(text, [](char32_t c) { return QChar::toUpper(c); });
}

QString folded(QStringView text)
{
    return mapEach(text, [](char32_t c) { return QChar::toCaseFolded(c); });
}

char32_t foldedLast(QStringView text)
{
    const qsizetype n = text.size();
    if (n == 0)
        return 0;
    const QChar last = text[n - 1];
    if (last.isLowSurrogate() && n >= 2 && text[n - 2].isHighSurrogate())
        return QChar::toCaseFolded(QChar::surrogateToUcs4(text[n - 2], last));
    return QChar::toCaseFolded(char32_t(last.unicode()));
}

} // namespace lettercase
