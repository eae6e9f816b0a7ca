#include "scope/ScopeText.h"

#include <gtest/gtest.h>

#include "support/QtPrint.h"

using namespace scopetext;

TEST(ScopeText, KilobytesShowTheFractionOnlyWhenThereIsOne)
{
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {1500, "1.5"},       {2000, "2"},         {1234567, "1234.567"},         {1600, "1.6"},
        {1, "0.001"},        {0, "0"},            {3999999999LL, "3999999.999"}, {10, "0.01"},
        {999, "0.999"},      {1000000, "1000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kilobytes(c.bytes, QLatin1Char('.')), QString::fromLatin1(c.text)) << c.bytes;
    EXPECT_EQ(kilobytes(1500, QLatin1Char(',')), QStringLiteral("1,5"));
}

TEST(ScopeText, MegabytesFollowThePictureWithThreeDecimals)
{
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {1234567, "1.235"}, {500000, ".5"},      {0, "."},           {1600, ".002"},       {499, "."},
        {500, ".001"},      {1000000, "1."},     {5000000000LL, "5000."}, {1999500, "2."}, {123456789, "123.457"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(megabytesPicture(c.bytes, QLatin1Char('.')), QString::fromLatin1(c.text)) << c.bytes;
    EXPECT_EQ(megabytesPicture(1234567, QLatin1Char(',')), QStringLiteral("1,235"));
}

TEST(ScopeText, SuffixKeepsLowerCaseLettersDigitsAndTheFourMarks)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"TXT", "txt"},           {"tar.gz", "targz"},     {"..", ""},           {"c++", "c++"},
        {"a_b~c-d", "a_b~c-d"},   {"a/b\\c", "abc"},       {"my ext", "myext"},  {"x*?:<>|\"", "x"},
        {"abcdefghijkl", "abcdefghij"}, {"Mp3", "mp3"},    {"\r\nab", "ab"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(filterSuffix(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    EXPECT_EQ(filterSuffix(QStringLiteral("ÉTÉ")), QStringLiteral("été"));
    // A letter whose lower case is more than one character (U+0130: "i" and
    // U+0307, a mark no suffix may hold) stays as typed, so the suffix is
    // the one its files bear; every other letter takes its lower case.
    const QString I(QChar(0x130));
    EXPECT_EQ(filterSuffix(I + QStringLiteral("MG")), I + QStringLiteral("mg"));
    EXPECT_EQ(filterSuffix(QStringLiteral("STRA\u1E9EE")), QStringLiteral("stra\u00DFe"));
    EXPECT_EQ(filterSuffix(I.repeated(12)), I.repeated(10));
}

TEST(ScopeText, DescriptionIsLowerCaseOnOneLine)
{
    EXPECT_EQ(filterDescription(QStringLiteral("My Files")), QStringLiteral("my files"));
    EXPECT_EQ(filterDescription(QStringLiteral("Two\nLines.")), QStringLiteral("two lines."));
    EXPECT_EQ(filterDescription(QString(120, QLatin1Char('A'))).size(), 100);
    // Every character keeps its place: the limit counts what was typed.
    const QString I(QChar(0x130));
    EXPECT_EQ(filterDescription(I + QStringLiteral("stanbul Photos")), I + QStringLiteral("stanbul photos"));
    EXPECT_EQ(filterDescription(I.repeated(120)), I.repeated(100));
}
