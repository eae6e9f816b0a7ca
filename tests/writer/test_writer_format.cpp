// The number and time texts of the writer window and the code tables it
// shares with the other windows.
#include "writer/WriterFormat.h"

#include <gtest/gtest.h>
#include "support/QtPrint.h"

using namespace writer;

// Minutes carry no leading zero while seconds are padded to two digits, so 754 seconds, 12 * 60 +
// 34, reads "12:34" and 5 reads "0:05".
TEST(WriterFormat, ClockText)
{
    const struct {
        qint64 n;
        const char* text;
    } cases[] = {{5, "0:05"}, {42, "0:42"}, {59, "0:59"}, {60, "1:00"}, {61, "1:01"},
                 {65, "1:05"}, {600, "10:00"}, {754, "12:34"}, {7, "0:07"}};
    for (const auto& c : cases)
        EXPECT_EQ(clockText(c.n), QLatin1String(c.text)) << c.n;
}

TEST(WriterFormat, NumberPatterns)
{
    // Block counts become MB at 0.002 each. This pattern keeps three decimals even for zero and
    // groups thousands with a comma.
    EXPECT_EQ(formatGrouped3(2295104 * 0.002), QStringLiteral("4,590.208"));
    EXPECT_EQ(formatGrouped3(0), QStringLiteral("0.000"));
    EXPECT_EQ(formatGrouped3(0.25), QStringLiteral("0.250"));
    // Unlike the grouped pattern, this one pads no decimals: 706 stays "706".
    EXPECT_EQ(formatGeneral(359844 * 0.002), QStringLiteral("719.688"));
    EXPECT_EQ(formatGeneral(1411.68), QStringLiteral("1411.68"));
    EXPECT_EQ(formatGeneral(706), QStringLiteral("706"));
    EXPECT_EQ(formatWholeMB(350000), QStringLiteral("700"));
    EXPECT_EQ(formatWholeMB(340000), QStringLiteral("680"));
    // Zero blocks give empty text, not "0".
    EXPECT_EQ(formatWholeMB(0), QString());
}

TEST(WriterFormat, RoundingHalvesToEven)
{
    EXPECT_EQ(roundHalfEven(705.84), 706);
    EXPECT_EQ(roundHalfEven(352.92), 353);
    // Only the exact ties tell this rule from ordinary rounding: 2.5 goes down to 2 and 3.5 up to
    // 4, both even.
    EXPECT_EQ(roundHalfEven(2.5), 2);
    EXPECT_EQ(roundHalfEven(3.5), 4);
}

TEST(WriterFormat, RemainingTimeFromTheFiguresOfThePoll)
{
    // 700 MB of the image, 100 MB written, 4000 KB/s: 150 seconds.
    EXPECT_EQ(remainingSeconds(700, 100, 4000), 150);
    EXPECT_EQ(clockText(150), QStringLiteral("2:30"));
    // Without a speed there is nothing to divide by, so the result is 0.
    EXPECT_EQ(remainingSeconds(700, 100, 0), 0);
    EXPECT_EQ(remainingSeconds(700, 700, 4000), 0);
    const struct {
        const char* what;
        // Holds total blocks, blocks done and KB/s, in that order. For the DVD row, 4590 MB less
        // 2295 MB leaves 2295 MB; 2295 * 1000 / 1411 is about 1626.5, which rounds to 1627.
        Progress p;
        qint64 seconds;
    } cases[] = {
        {"700 MB, 100 written, 4000 KB/s", {350000, 50000, 4000}, 150},
        {"a DVD's image, half verified, 1411 KB/s", {2295104, 1147552, 1411}, 1627},
        {"whole MB as shown: 4,590.708 MB is 4591", {2295354, 0, 4591}, 1000},
        {"every block done", {359844, 359844, 7058}, 0},
        {"no speed yet", {359844, 0, 0}, 0},
        {"nothing polled", {}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.p.remainingSeconds(), c.seconds) << c.what;
}

TEST(WriterFormat, MediaClassByBlocks)
{
    const struct {
        qint64 blocks;
        // The limits 400000, 2300000 and 4200000 belong to no class and give empty text, so the
        // comparisons around them must stay strict.
        const char* text;
    } cases[] = {{0, "Not Detected"},          {1, "CD Detected"},        {359844, "CD Detected"},
                 {399999, "CD Detected"},      {400000, ""},              {400001, "DVD Detected"},
                 {2295104, "DVD Detected"},    {2300000, ""},             {2300001, "DVD DL Detected"},
                 {4173824, "DVD DL Detected"}, {4200000, ""},             {12219392, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(mediaClassText(c.blocks), QLatin1String(c.text)) << c.blocks;
}
