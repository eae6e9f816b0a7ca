#include "largefile/LargeFileRules.h"
#include "engine/ListingRules.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

TEST(LargeFileRules, DiscsRequired)
{
    struct Case {
        qint64 file;
        qint64 capacity;
        qint64 discs;
    };
    const Case cases[] = {
        {0, 4570000000LL, 0},
        {-5, 4570000000LL, 0},
        {4200000000LL, 4570000000LL, 1},     // fits one disc although above the file limit
        {10000000000LL, 4570000000LL, 3},    // 2.1882
        {4570000000LL, 4570000000LL, 1},     // 4570 MB is above 4569.99998 MB ... but rounds to 1.0000
        {9140000000LL, 4570000000LL, 2},     // exactly two discs
        {9140045700LL, 4570000000LL, 2},     // 2.00001 rounds to 2 at four decimals
        {9140500000LL, 4570000000LL, 3},     // 2.0001
        {1600000000LL, 699688000LL, 3},      // a CD: 2.2868
        {699688000LL, 699688000LL, 1},
        {10000000, 4000000, 3},              // 2.50001
        {5000000, 20, 0},                    // no room on the disc at all
        {1, 20, 1},                          // 0.000 MB is not above 0 MB
    };
    for (const Case& c : cases)
        EXPECT_EQ(largefile::discsRequired(c.file, c.capacity), c.discs) << c.file << " on " << c.capacity;
}

TEST(LargeFileRules, TimeToComplete)
{
    for (auto [s, t] : {std::pair{5, "0:05"}, {59, "0:59"}, {65, "1:05"}, {600, "10:00"}, {754, "12:34"}})
        EXPECT_EQ(largefile::minutesText(s), QLatin1String(t));

    // One tick a second: the rate is what the piece grew since the last tick.
    largefile::SplitClock clock;
    EXPECT_EQ(clock.tick(1024000, 100000000), QString()); // no rate yet
    EXPECT_EQ(clock.tick(3072000, 61440000), QStringLiteral("0:30")); // 2,048,000 a second
    EXPECT_EQ(clock.tick(3072000, 61440000), QString());              // did not grow
    EXPECT_EQ(clock.tick(5120000, 0), QString());                     // nothing left: no time
    EXPECT_EQ(clock.tick(1024000, 40960000), QString());              // a new piece began
    EXPECT_EQ(clock.tick(2048000, 40960000), QStringLiteral("0:40"));
}

TEST(LargeFileRules, GroupedNumbers)
{
    struct Case {
        qint64 v;
        bool zeroShows;
        const char* text;
    };
    for (const Case& c : {Case{0, false, ""}, Case{0, true, "0"}, Case{999, false, "999"}, Case{1000, true, "1,000"},
                          Case{10000000000LL, true, "10,000,000,000"}, Case{-1024000, false, "-1,024,000"}})
        EXPECT_EQ(discplan::groupedWhole(c.v, c.zeroShows), QLatin1String(c.text)) << c.v;
}
