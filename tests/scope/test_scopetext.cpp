/*
 * Checks the text made of byte counts in decimal units, 1000 bytes to the kilobyte, with the
 * decimal separator chosen by the caller.
 */
#include "scope/ScopeText.h"

#include <gtest/gtest.h>

#include "support/QtPrint.h"

using namespace scopetext;

TEST(ScopeText, KilobytesShowTheFractionOnlyWhenThereIsOne)
{
    // Three decimals hold every single byte, so nothing is rounded here; 3999999999 is past a
    // signed 32-bit integer.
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
    // Halves round up at the third decimal, then trailing zeros go but the separator stays:
    // 1999500 is 1.9995, so 2.000, shown as "2."; 499 rounds to zero and leaves a bare ".".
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
