#include "base/LetterCase.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

using namespace lettercase;

// Each character becomes one character: the texts whose full case mappings
// are longer keep their length and their places.
TEST(LetterCase, EveryCharacterKeepsItsPlace)
{
    const QString I(QChar(0x130));
    const struct {
        QString text, lower, upper, folded;
    } cases[] = {
        {QStringLiteral("Report.DOC"), QStringLiteral("report.doc"), QStringLiteral("REPORT.DOC"),
         QStringLiteral("report.doc")},
        {I + QStringLiteral("stanbul.TXT"), I + QStringLiteral("stanbul.txt"), I + QStringLiteral("STANBUL.TXT"),
         I + QStringLiteral("stanbul.txt")},
        {QStringLiteral("Stra\u00DFe \u1E9E"), QStringLiteral("stra\u00DFe \u00DF"), QStringLiteral("STRA\u00DFE \u1E9E"),
         QStringLiteral("stra\u00DFe \u00DF")},
        {QStringLiteral("\u0149 \uFB01"), QStringLiteral("\u0149 \uFB01"), QStringLiteral("\u0149 \uFB01"),
         QStringLiteral("\u0149 \uFB01")},
        {QStringLiteral("\u017F \u212A \u03C2"), QStringLiteral("\u017F k \u03C2"), QStringLiteral("S \u212A \u03A3"),
         QStringLiteral("s k \u03C3")},
        {QStringLiteral("\U00010400x\U00010428"), QStringLiteral("\U00010428x\U00010428"),
         QStringLiteral("\U00010400X\U00010400"), QStringLiteral("\U00010428x\U00010428")},
        {QString(), QString(), QString(), QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lowerEach(c.text), c.lower) << qPrintable(c.text);
        EXPECT_EQ(upperEach(c.text), c.upper) << qPrintable(c.text);
        EXPECT_EQ(folded(c.text), c.folded) << qPrintable(c.text);
    }
    // A lone half of a surrogate pair stays as it is.
    const QString lone = QStringLiteral("a") + QChar(0xD801) + QStringLiteral("B") + QChar(0xDC00);
    EXPECT_EQ(folded(lone), QStringLiteral("a") + QChar(0xD801) + QStringLiteral("b") + QChar(0xDC00));
}

// Over every character of Unicode: one character for one, and a text stored
// in lower case is, without regard to case, the text typed (so a stored
// extension takes what the typed one would).
TEST(LetterCase, OverEveryCharacterTheMappingsKeepLengthAndTheStoredSpellingComparesAsTyped)
{
    int checked = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        // QString::fromUcs4 would take U+FEFF for a byte order mark and drop it.
        const QString s = QStringView(QChar::fromUcs4(c)).toString();
        const QString lower = lowerEach(s), upper = upperEach(s), fold = folded(s);
        ASSERT_EQ(lower.size(), s.size()) << std::hex << unsigned(c);
        ASSERT_EQ(upper.size(), s.size()) << std::hex << unsigned(c);
        ASSERT_EQ(fold.size(), s.size()) << std::hex << unsigned(c);
        ASSERT_EQ(folded(lower), fold) << std::hex << unsigned(c);
        ASSERT_EQ(QString::compare(lower, s, Qt::CaseInsensitive), 0) << std::hex << unsigned(c);
        ASSERT_EQ(foldedLast(QStringLiteral("x") + s), fold.toUcs4().value(0)) << std::hex << unsigned(c);
        ++checked;
    }
    EXPECT_EQ(checked, 0x110000 - 0x800);
}

TEST(LetterCase, AnExtensionIsComparedOnItsOwnCharacters)
{
    const QString I(QChar(0x130));
    const struct {
        QString name, ext;
        bool has;
    } cases[] = {
        {I + QStringLiteral("stanbul.txt"), QStringLiteral(".TXT"), true},
        {I + QStringLiteral(".txt"), QStringLiteral(".txt"), true},
        {QStringLiteral("photo.") + I + QStringLiteral("MG"), QLatin1Char('.') + I + QStringLiteral("mg"), true},
        {QStringLiteral("photo.") + I + QStringLiteral("MG"), QStringLiteral(".img"), false},
        {QStringLiteral("photo.i\u0307mg"), QLatin1Char('.') + I + QStringLiteral("mg"), false},
        {QStringLiteral("MASS.\u1E9E"), QStringLiteral(".\u00DF"), true},
        {QStringLiteral("MASS.\u1E9E"), QStringLiteral(".ss"), false},
        {QStringLiteral("x.\U00010400"), QStringLiteral(".\U00010428"), true},
        {QStringLiteral("doc"), QStringLiteral(".doc"), false},
        {QStringLiteral("x.doc"), QString(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hasExtension(c.name, c.ext), c.has) << qPrintable(c.name) << " " << qPrintable(c.ext);
    EXPECT_EQ(foldedLast(QString()), char32_t(0));
}
