/*
 * Checks the rules that turn a disc's block count and a list of file sizes into a backup plan.
 * Blocks give a media class with its texts, and also a capacity; the capacity gives the minimum
 * number of discs and limits the grouping of files. Most tests walk a table of cases and print the
 * failing input. The grouping is also compared, on random sizes, with a plain walk that serves as
 * the reference.
 */
#include "listing/ListingRules.h"
#include "base/BackupKind.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/QtPrint.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace listing;

// The limits are open on both sides: 399999 is a CD and 400001 a DVD, but exactly 400000 belongs
// to no class and has empty texts. The same holds at 2300000 and 4200000. Zero blocks means no
// disc, while a negative count is unclassed.
TEST(MediaClass, EveryBoundaryOfTheTable)
{
    struct Case {
        qint64 blocks;
        MediaClass cls;
        const char* text;
        const char* box;
        const char* manualPicture;
    };
    const Case cases[] = {
        {-1, MediaClass::Unclassed, "", "", ""},
        {0, MediaClass::NotDetected, "Not Detected", "Check9", "NONE"},
        {1, MediaClass::CD, "CD Detected", "Check8", "CD"},
        {359844, MediaClass::CD, "CD Detected", "Check8", "CD"},
        {399999, MediaClass::CD, "CD Detected", "Check8", "CD"},
        {400000, MediaClass::Unclassed, "", "", ""},
        {400001, MediaClass::DVD, "DVD Detected", "Check7", "DVD"},
        {2295104, MediaClass::DVD, "DVD Detected", "Check7", "DVD"},
        {2299999, MediaClass::DVD, "DVD Detected", "Check7", "DVD"},
        {2300000, MediaClass::Unclassed, "", "", ""},
        {2300001, MediaClass::DVDDL, "DVD DL Detected", "Check6", "DVD DL"},
        {4173824, MediaClass::DVDDL, "DVD DL Detected", "Check6", "DVD DL"},
        {4199999, MediaClass::DVDDL, "DVD DL Detected", "Check6", "DVD DL"},
        {4200000, MediaClass::Unclassed, "", "", ""},
        {4200001, MediaClass::BluRay, "Blu Ray", "Check5", "BLURAY"},
        {12219392, MediaClass::BluRay, "Blu Ray", "Check5", "BLURAY"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mediaClassOf(c.blocks), c.cls) << c.blocks;
        EXPECT_EQ(classText(c.cls), QString::fromLatin1(c.text)) << c.blocks;
        EXPECT_EQ(classBoxName(c.cls), QString::fromLatin1(c.box)) << c.blocks;
        EXPECT_EQ(pictureName(c.cls, false), QString::fromLatin1(c.manualPicture)) << c.blocks;
    }
    // The unattended windows show the detecting picture for an empty drive.
    EXPECT_EQ(pictureName(MediaClass::NotDetected, true), QStringLiteral("DETECT"));
}

TEST(MediaSize, TheRuntimeFolderOfTheInstallationIsKeptFreeOnEveryDisc)
{
    // Its files in whole blocks, a block per folder, rounded up to a MB and
    // one MB more; nothing without the folder.
    QTemporaryDir bin;
    EXPECT_EQ(listing::discRuntimeReserveOf(bin.path()), 0);
    const QString rt = bin.path() + QLatin1Char('/') + kinds::kDiscRuntimeFolder;
    ASSERT_TRUE(QDir().mkpath(rt + QStringLiteral("/plugins")));
    // resize gives the file its length without writing content. A failed ASSERT in here leaves
    // only the lambda, not the test around it.
    const auto write = [](const QString& path, qint64 size) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(size));
    };
    write(rt + QStringLiteral("/a.so"), 3000);
    write(rt + QStringLiteral("/plugins/b.so"), 1);
    // Two small files and their folders take a few blocks, far below 1000000 bytes. That rounds up
    // to one MB, and the extra MB makes 2000000.
    EXPECT_EQ(listing::discRuntimeReserveOf(bin.path()), 2000000);
    write(rt + QStringLiteral("/c.so"), 1000000);
    // The new file alone fills one MB, so the total with the others rounds up to two, and one more
    // makes 3000000.
    EXPECT_EQ(listing::discRuntimeReserveOf(bin.path()), 3000000);
}

TEST(MediaSize, TextsAndCapacityAreExact)
{
    // A block counts as 2 KB and a MB as 1000 KB, so 2295104 blocks are 4590.208 MB. Trailing
    // zeros are dropped, but unlike the patterns of formatThousandths a leading zero stays, as in
    // 0.5.
    EXPECT_EQ(mbText(2295104), QStringLiteral("4590.208"));
    EXPECT_EQ(mbText(359847), QStringLiteral("719.694"));
    EXPECT_EQ(mbText(360000), QStringLiteral("720"));
    EXPECT_EQ(mbText(250), QStringLiteral("0.5"));
    EXPECT_EQ(mbText(0), QStringLiteral("0"));
    // (media MB - 20) x 1,000,000, less the room of the disc tools' runtime
    // folder when the installation ships one.
    EXPECT_EQ(capacityBytes(2295104, 0), 4570208000LL);
    EXPECT_EQ(capacityBytes(360000, 0), 700000000LL);
    EXPECT_EQ(capacityBytes(10000, 0), 0LL); // 20 MB: no room
    // 4590.208 less 20 less 40 MB is 4530.208 MB. In the last two cases below the subtraction
    // gives 0 and -40, and both must come out as 0.
    EXPECT_EQ(capacityBytes(2295104, 40000000), 4530208000LL);
    EXPECT_EQ(capacityBytes(360000, 40000000), 660000000LL);
    EXPECT_EQ(capacityBytes(30000, 40000000), 0LL); // 60 MB: no room
    EXPECT_EQ(capacityBytes(10000, 40000000), 0LL); // never less than none
    EXPECT_EQ(capacityFromMediaMB(4700), 4680000000LL);
    EXPECT_EQ(capacityFromMediaMB(21), 1000000LL);
    // The argument is a fraction that binary floating point can't hold exactly, yet the result
    // must be exact to the byte and agree with the block count above.
    EXPECT_EQ(capacityFromMediaMB(4590.208), 4570208000LL);
}

// Values are whole thousandths, so 1234500 stands for 1234.5. The point stays even with nothing
// beside it, which makes zero a lone point, and the commas group only the digits before it.
TEST(NumberPatterns, PointAlwaysShownNoLeadingZero)
{
    struct Case {
        qint64 thousandths;
        const char* plain;
        const char* grouped;
    };
    const Case cases[] = {
        {1234000, "1234.", "1,234."}, {250, ".25", ".25"},           {1234500, "1234.5", "1,234.5"},
        {12000, "12.", "12."},        {1, ".001", ".001"},           {0, ".", "."},
        {1234567890123, "1234567890.123", "1,234,567,890.123"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatThousandths(c.thousandths, false), QString::fromLatin1(c.plain));
        EXPECT_EQ(formatThousandths(c.thousandths, true), QString::fromLatin1(c.grouped));
    }
    EXPECT_EQ(sizeKBText(1500), QStringLiteral("1.5"));
    EXPECT_EQ(sizeKBText(1), QStringLiteral(".001"));
    // Bytes are rounded to thousandths of a MB: 1.234567 becomes 1.235.
    EXPECT_EQ(selectedMBText(1234567), QStringLiteral("1.235"));
    EXPECT_EQ(selectedMBText(9140400000LL), QStringLiteral("9140.4"));
}

TEST(MinimumDiscs, CountsAgainstTheUsableSize)
{
    const qint64 dvd = 2295100; // 4590.2 MB: usable 4570.2 MB
    struct Case {
        qint64 bytes;
        qint64 discs;
    };
    const Case cases[] = {
        {0, 0},
        {1, 1},
        {4570200000LL, 1},  // exactly the usable size
        {4570200499LL, 1},  // the same to three decimals of a MB
        {4570201000LL, 1},  // more, but the quotient held to four decimals is 1
        {4571000000LL, 2},  // a little more
        {9000000000LL, 2},  // 9000 / 4570.2
        {9140400000LL, 2},  // exactly twice
        {9140401000LL, 2},  // the quotient is held to four decimals
        {9141000000LL, 3},  // a little more
        {9200000000LL, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(minimumDiscsFor(c.bytes, capacityBytes(dvd, 0)), c.discs) << c.bytes;
    EXPECT_EQ(minimumDiscsFor(9000000000LL, capacityBytes(2240000, 0)), 3); // 9000 / 4460
    // A capacity of 0 must give 0 and never reach the division.
    EXPECT_EQ(minimumDiscsFor(100, capacityBytes(10000, 0)), 0);             // a disc without room
}

// Both functions compare the end of the name, dot included, so "mydoc" doesn't match ".doc" and
// ".tar.gz" matches as a whole. An empty extension matches nothing, although every string ends
// with an empty one.
TEST(ExtensionMatch, IgnoresCaseInTheFilterOnly)
{
    struct Case {
        const char* name;
        const char* ext;
        bool filter;
        bool exact;
    };
    const Case cases[] = {
        {"report.doc", ".doc", true, true},   {"REPORT.DOC", ".doc", true, false}, {"Photo.JPG", ".jpg", true, false},
        {"mydoc", ".doc", false, false},      {"page.html", ".htm", false, false}, {"page.htm", ".html", false, false},
        {"archive.tar.gz", ".gz", true, true}, {"archive.tar.gz", ".tar.gz", true, true}, {"doc", ".doc", false, false},
        {".doc", ".doc", true, true},         {"x.doc", "", false, false},
    };
    for (const Case& c : cases) {
        const QString n = QString::fromLatin1(c.name), e = QString::fromLatin1(c.ext);
        EXPECT_EQ(extensionMatches(n, e), c.filter) << c.name << " " << c.ext;
        EXPECT_EQ(extensionMatchesExactly(n, e), c.exact) << c.name << " " << c.ext;
    }
}

namespace {
// Keeps only the discs and drops the unplaced files, so a test that cares about those calls
// groupIntoDiscs itself.
std::vector<std::vector<quint32>> discsOf(const std::vector<qint64>& sizes, qint64 cap)
{
    return groupIntoDiscs(sizes, cap).discs;
}
using Discs = std::vector<std::vector<quint32>>;
} // namespace

// Results hold positions in the size list, not sizes. Each disc goes through the remaining files
// in order and takes one only if it is smaller than the room left. In the first example 60 leaves
// 40, 50 waits, 30 leaves 10 and 40 waits; disc 2 then takes 50 and 40.
TEST(Grouping, ExamplesOfTheWalk)
{
    // 60, 50, 30, 40 into 100: disc 1 takes 60 and 30, disc 2 50 and 40.
    EXPECT_EQ(discsOf({60, 50, 30, 40}, 100), (Discs{{0, 2}, {1, 3}}));
    // a.avi 600,000, b.doc 500,000, c.jpg 400,000, d.txt 100,000 into 1,000,000:
    // c.jpg would leave exactly 0 after a.avi and waits.
    EXPECT_EQ(discsOf({600000, 500000, 400000, 100000}, 1000000), (Discs{{0, 3}, {1, 2}}));
    EXPECT_EQ(discsOf({60, 40}, 100), (Discs{{0}, {1}}));
    EXPECT_EQ(discsOf({99}, 100), (Discs{{0}}));        // capacity - 1 fits an empty disc
    EXPECT_EQ(discsOf({1, 99}, 100), (Discs{{0}, {1}})); // equal to the room left: waits
    // No files means no disc at all, not one empty disc.
    EXPECT_EQ(discsOf({}, 100), Discs{});
    // A file as big as the disc can never be placed.
    const DiscGroups g = groupIntoDiscs({100, 10}, 100);
    // The small file keeps its position 1 although the file before it was set aside.
    EXPECT_EQ(g.discs, (Discs{{1}}));
    EXPECT_EQ(g.unplaced, (std::vector<quint32>{0}));
}

TEST(Grouping, PropertyNoDiscOverCapacityNothingLostOrDoubledSameAsTheWalk)
{
    // The fixed seed repeats the same rounds on each run, so the round number in a failure message
    // is enough to find the case again.
    QRandomGenerator rng(20240305);
    for (int round = 0; round < 300; ++round) {
        const qint64 cap = 1 + rng.bounded(1000);
        // Can be 0, so the empty list is among the inputs.
        const int n = rng.bounded(200);
        std::vector<qint64> sizes(static_cast<size_t>(n));
        for (auto& s : sizes) {
            // Mostly small files, some near the capacity, a few too big.
            const int kind = rng.bounded(10);
            // With a capacity of 1000 the three kinds give 1 to 200, 1 to 1000 and 1000 to 1004.
            // qMax keeps the bound at 1 or more when the capacity is below 5 and the division
            // gives 0.
            s = kind < 7 ? 1 + rng.bounded(qMax<qint64>(1, cap / 5)) : kind < 9 ? 1 + rng.bounded(cap) : cap + rng.bounded(5);
        }
        const DiscGroups fast = groupIntoDiscs(sizes, cap);
        const DiscGroups walk = groupIntoDiscsByWalk(sizes, cap);
        // Compares the order of discs and of files within them, not just the contents.
        ASSERT_EQ(fast.discs, walk.discs) << "round " << round;
        ASSERT_EQ(fast.unplaced, walk.unplaced) << "round " << round;
        std::vector<int> seen(size_t(n), 0);
        for (const auto& disc : fast.discs) {
            ASSERT_FALSE(disc.empty());
            qint64 sum = 0;
            for (quint32 i : disc) {
                sum += sizes[i];
                ++seen[i];
            }
            EXPECT_LT(sum, cap); // every placement leaves room above 0
        }
        for (quint32 i : fast.unplaced) {
            ++seen[i];
            // Only a file that fits no empty disc may be left over; anything smaller than the
            // capacity has to be placed.
            EXPECT_GE(sizes[i], cap);
        }
        // A count of 0 is a lost file and 2 a doubled one, across discs and unplaced files
        // together.
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(seen[size_t(i)], 1) << "file " << i << " round " << round;
    }
}
