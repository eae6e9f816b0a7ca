#include "engine/DriveList.h"
#include "engine/ListingRules.h"
#include "base/BackupKind.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/QtPrint.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace listing;

TEST(MediaClass, EveryBoundaryOfTheTable)
{
    struct Case {
        qint64 blocks;
        MediaClass cls;
        const char* text;
        const char* manualPicture;
    };
    const Case cases[] = {
        {-1, MediaClass::Unclassed, "", ""},
        {0, MediaClass::NotDetected, "Not Detected", "NONE"},
        {1, MediaClass::CD, "CD Detected", "CD"},
        {359844, MediaClass::CD, "CD Detected", "CD"},
        {399999, MediaClass::CD, "CD Detected", "CD"},
        {400000, MediaClass::Unclassed, "", ""},
        {400001, MediaClass::DVD, "DVD Detected", "DVD"},
        {2295104, MediaClass::DVD, "DVD Detected", "DVD"},
        {2299999, MediaClass::DVD, "DVD Detected", "DVD"},
        {2300000, MediaClass::Unclassed, "", ""},
        {2300001, MediaClass::DVDDL, "DVD DL Detected", "DVD DL"},
        {4173824, MediaClass::DVDDL, "DVD DL Detected", "DVD DL"},
        {4199999, MediaClass::DVDDL, "DVD DL Detected", "DVD DL"},
        {4200000, MediaClass::Unclassed, "", ""},
        {4200001, MediaClass::BluRay, "Blu Ray", "BLURAY"},
        {12219392, MediaClass::BluRay, "Blu Ray", "BLURAY"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mediaClassOf(c.blocks), c.cls) << c.blocks;
        EXPECT_EQ(classText(c.cls), QString::fromLatin1(c.text)) << c.blocks;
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
    const auto write = [](const QString& path, qint64 size) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(size));
    };
    write(rt + QStringLiteral("/a.so"), 3000);
    write(rt + QStringLiteral("/plugins/b.so"), 1);
    EXPECT_EQ(listing::discRuntimeReserveOf(bin.path()), 2000000);
    write(rt + QStringLiteral("/c.so"), 1000000);
    EXPECT_EQ(listing::discRuntimeReserveOf(bin.path()), 3000000);
}

TEST(MediaSize, TextsAndCapacityAreExact)
{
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
    EXPECT_EQ(capacityBytes(2295104, 40000000), 4530208000LL);
    EXPECT_EQ(capacityBytes(360000, 40000000), 660000000LL);
    EXPECT_EQ(capacityBytes(30000, 40000000), 0LL); // 60 MB: no room
    EXPECT_EQ(capacityBytes(10000, 40000000), 0LL); // never less than none
    EXPECT_EQ(capacityFromMediaMB(4700), 4680000000LL);
    EXPECT_EQ(capacityFromMediaMB(21), 1000000LL);
    EXPECT_EQ(capacityFromMediaMB(4590.208), 4570208000LL);
}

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
    EXPECT_EQ(minimumDiscsFor(100, capacityBytes(10000, 0)), 0);             // a disc without room
}

// "Minimum disks Required" divides by the room of a disc, which is nothing
// for a medium of 20 MB or less.
TEST(MinimumDiscs, TinyCapacitiesNeverDivideByZero)
{
    struct Case {
        qint64 blocks;
        qint64 bytes;
        qint64 discs;
    };
    const Case cases[] = {
        {0, 1000, 0},            // no disc
        {1, 1000, 0},            // 0.002 MB
        {9999, 1000, 0},         // 19.998 MB
        {10000, 1000, 0},        // exactly 20 MB: no usable room
        {10000, 0, 0},
        {10001, 1000, 1},        // 0.002 MB usable; 0.001 MB selected
        {10001, 2000, 1},
        {10001, 3000, 2},        // 0.003 / 0.002 = 1.5
        {10500, 1000000, 1},     // 1 MB usable
        {10500, 1000001, 1},     // 1.000 MB to three decimals
        {10500, 1000500, 2},     // 1.001 MB
        {10500, 2500000, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(minimumDiscsFor(c.bytes, capacityBytes(c.blocks, 0)), c.discs)
            << c.blocks << " blocks, " << c.bytes;
}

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
// The plain rule, character by character: the name's last characters are
// the extension's, each compared with the one in its place by its simple
// case folding (one character to one, as a case-insensitive comparison
// takes it).
bool plainExtensionRule(QStringView name, QStringView ext)
{
    const QList<uint> n = name.toUcs4(), e = ext.toUcs4();
    if (e.isEmpty() || e.size() > n.size())
        return false;
    const qsizetype from = n.size() - e.size();
    for (qsizetype i = 0; i < e.size(); ++i) {
        if (QChar::toCaseFolded(char32_t(n[from + i])) != QChar::toCaseFolded(char32_t(e[i])))
            return false;
    }
    return true;
}
} // namespace

// Names whose case mapping changes length: U+0130 lower-cases to two
// characters ("i" and U+0307); "ŉ", "ﬁ" and "ß" upper-case to two, U+1E9E
// lower-cases to "ß". Whatever stands before an extension, and whatever the
// folder, the filter of every listing (and of the large-file search) takes
// the files the plain rule takes.
TEST(ExtensionMatch, NamesWhoseCaseMappingChangesLengthMatchAsThePlainRule)
{
    const QString I = QString(QChar(0x130)); // İ
    const QString dotI = QStringLiteral("i") + QChar(0x307);
    struct Name {
        QString folder, name;
    };
    const Name names[] = {
        {QStringLiteral("C:\\Case\\"), I + QStringLiteral("stanbul.txt")},
        {QStringLiteral("C:\\Case\\"), QStringLiteral("Istanbul.txt")},
        {QStringLiteral("C:\\") + I + QStringLiteral("\\"), I + QStringLiteral(".txt")},
        {QStringLiteral("C:\\Docs\\"), I + QStringLiteral("zmir ") + I + I + QStringLiteral(".doc")},
        {QStringLiteral("C:\\Docs\\"), QStringLiteral("report.") + I + QStringLiteral("txt")},
        {QStringLiteral("C:\\Docs\\"), QStringLiteral("photo.") + I + QStringLiteral("MG")},
        {QStringLiteral("C:\\Docs\\"), QStringLiteral("photo.") + dotI + QStringLiteral("mg")},
        {QStringLiteral("C:\\Docs\\"), QStringLiteral("photo.img")},
        {QStringLiteral("C:\\Docs\\"), I + QStringLiteral(".tar.gz")},
        {QStringLiteral("C:\\Docs\\"), QStringLiteral("\u0149 ROCK.TXT")},
        {QStringLiteral("C:\\Docs\\"), QStringLiteral("\uFB01les.PDF")},
        {QStringLiteral("C:\\Docs\\"), QStringLiteral("STRASSE.TXT")},
        {QStringLiteral("C:\\Docs\\"), QStringLiteral("Stra\u00DFe.Txt")},
        {QStringLiteral("C:\\Docs\\"), QStringLiteral("STRA\u1E9EE.TXT")},
        {QStringLiteral("C:\\Docs\\"), QStringLiteral("ma\u00DF.\u1E9E")},
        {QStringLiteral("C:\\Docs\\"), QStringLiteral("mass.SS")},
        {QStringLiteral("C:\\Docs\\"), QStringLiteral("x.\uFB01")},
        {QStringLiteral("C:\\Docs\\"), QStringLiteral("x.FI")},
        {QStringLiteral("C:\\Docs\\"), QStringLiteral("x.\u0149")},
        {QStringLiteral("C:\\Docs\\"), QStringLiteral("x.\u02BCN")},
        {QStringLiteral("C:\\Docs\\"), QStringLiteral("drawing.\u017FVG")}, // long s: folds to "s", lowers to itself
        {QStringLiteral("C:\\Docs\\"), QStringLiteral("no dot ") + I},
        {QStringLiteral("C:\\Docs\\"), QStringLiteral("\U00010400.\U00010400")}, // Deseret, outside the BMP
    };
    const QString exts[] = {
        QStringLiteral(".txt"),  QStringLiteral(".TXT"),   QStringLiteral(".doc"),  QStringLiteral(".img"),
        QStringLiteral(".") + I + QStringLiteral("mg"),    QStringLiteral(".") + dotI + QStringLiteral("mg"),
        QStringLiteral(".gz"),   QStringLiteral(".tar.gz"), QStringLiteral(".pdf"),  QStringLiteral(".\u00DF"),
        QStringLiteral(".\u1E9E"), QStringLiteral(".ss"), QStringLiteral(".\uFB01"), QStringLiteral(".fi"),
        QStringLiteral(".\u0149"), QStringLiteral(".\u02BCn"), QStringLiteral(".\U00010428"), QStringLiteral(".svg"),
        // Texts without a dot are compared as they are.
        QStringLiteral("txt"), I + QStringLiteral(".txt"), QStringLiteral("e.txt"), I,
    };
    constexpr int kExts = int(std::size(exts));

    DriveList list(false);
    for (const Name& n : names)
        list.append(n.name, 100, list.addFolder(n.folder), listdate::pack(2024, 5, 1), 0);
    list.publish();
    const QVector<QString> extText(std::begin(exts), std::end(exts));
    QVector<std::vector<quint32>> matches;
    ASSERT_TRUE(matchExtensions(list, extText, QVector<bool>(kExts, true), &matches, [] { return true; }));
    ASSERT_EQ(matches.size(), kExts);

    auto matched = [&](int e, qint64 row) {
        const std::vector<quint32>& m = matches[e];
        return std::find(m.begin(), m.end(), quint32(row)) != m.end();
    };
    for (int e = 0; e < kExts; ++e) {
        for (qint64 r = 0; r < list.count(); ++r) {
            const QString name = list.name(r).toString();
            const bool plain = plainExtensionRule(name, exts[e]);
            EXPECT_EQ(matched(e, r), plain) << qPrintable(name) << " " << qPrintable(exts[e]);
            EXPECT_EQ(extensionMatches(name, exts[e]), plain) << qPrintable(name) << " " << qPrintable(exts[e]);
        }
        // In the list's order, each file once.
        EXPECT_TRUE(std::is_sorted(matches[e].begin(), matches[e].end())) << qPrintable(exts[e]);
        EXPECT_EQ(std::adjacent_find(matches[e].begin(), matches[e].end()), matches[e].end()) << qPrintable(exts[e]);
    }

    // What the plain rule says of the names of the report.
    auto rowOf = [&](const QString& name) {
        for (qint64 r = 0; r < list.count(); ++r) {
            if (list.name(r) == name)
                return r;
        }
        ADD_FAILURE() << qPrintable(name);
        return qint64(-1);
    };
    auto extOf = [&](const QString& ext) { return int(std::find(std::begin(exts), std::end(exts), ext) - std::begin(exts)); };
    EXPECT_TRUE(matched(extOf(QStringLiteral(".txt")), rowOf(I + QStringLiteral("stanbul.txt"))));
    EXPECT_TRUE(matched(extOf(QStringLiteral(".txt")), rowOf(QStringLiteral("Istanbul.txt"))));
    EXPECT_TRUE(matched(extOf(QStringLiteral(".TXT")), rowOf(I + QStringLiteral(".txt"))));
    EXPECT_TRUE(matched(extOf(QStringLiteral(".doc")), rowOf(I + QStringLiteral("zmir ") + I + I + QStringLiteral(".doc"))));
    EXPECT_TRUE(matched(extOf(QStringLiteral(".gz")), rowOf(I + QStringLiteral(".tar.gz"))));
    EXPECT_TRUE(matched(extOf(QStringLiteral(".tar.gz")), rowOf(I + QStringLiteral(".tar.gz"))));
    EXPECT_TRUE(matched(extOf(QStringLiteral(".txt")), rowOf(QStringLiteral("\u0149 ROCK.TXT"))));
    EXPECT_TRUE(matched(extOf(QStringLiteral(".pdf")), rowOf(QStringLiteral("\uFB01les.PDF"))));
    EXPECT_TRUE(matched(extOf(QStringLiteral(".txt")), rowOf(QStringLiteral("STRA\u1E9EE.TXT"))));
    // An extension is its own characters: "İMG" is not "img", nor "i" and
    // U+0307; U+1E9E is "ß", which is not "ss".
    const qint64 photoI = rowOf(QStringLiteral("photo.") + I + QStringLiteral("MG"));
    EXPECT_TRUE(matched(extOf(QStringLiteral(".") + I + QStringLiteral("mg")), photoI));
    EXPECT_FALSE(matched(extOf(QStringLiteral(".img")), photoI));
    EXPECT_FALSE(matched(extOf(QStringLiteral(".") + dotI + QStringLiteral("mg")), photoI));
    EXPECT_TRUE(matched(extOf(QStringLiteral(".\u00DF")), rowOf(QStringLiteral("ma\u00DF.\u1E9E"))));
    EXPECT_FALSE(matched(extOf(QStringLiteral(".ss")), rowOf(QStringLiteral("ma\u00DF.\u1E9E"))));
    EXPECT_TRUE(matched(extOf(QStringLiteral(".\U00010428")), rowOf(QStringLiteral("\U00010400.\U00010400"))));
    EXPECT_TRUE(matched(extOf(QStringLiteral(".svg")), rowOf(QStringLiteral("drawing.\u017FVG"))));
}

namespace {
std::vector<std::vector<quint32>> discsOf(const std::vector<qint64>& sizes, qint64 cap)
{
    return groupIntoDiscs(sizes, cap).discs;
}
using Discs = std::vector<std::vector<quint32>>;
} // namespace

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
    EXPECT_EQ(discsOf({}, 100), Discs{});
    // A file as big as the disc can never be placed.
    const DiscGroups g = groupIntoDiscs({100, 10}, 100);
    EXPECT_EQ(g.discs, (Discs{{1}}));
    EXPECT_EQ(g.unplaced, (std::vector<quint32>{0}));
}

TEST(Grouping, TheSearchPlansWhatTheWalkPlansOnEdgeCases)
{
    struct Row {
        const char* what;
        std::vector<qint64> sizes;
        qint64 cap;
    };
    std::vector<qint64> lastLeaf(16, 95); // a tree of exactly 16 leaves, the one that fits in the last
    lastLeaf.back() = 4;
    std::vector<qint64> pastPowerOfTwo(17, 95); // one leaf past a power of two
    pastPowerOfTwo.back() = 4;
    // Thousands of files, so the search climbs and comes down several levels:
    // the one that fits after the first is the last of all, then one just
    // past a span of 256 and one just before it.
    std::vector<qint64> farDown(4099, 95);
    farDown.back() = 4;
    std::vector<qint64> spanEdges(600, 95);
    spanEdges[255] = 3;
    spanEdges[256] = 2;
    spanEdges[257] = 1;
    // Sizes that fit a disc's end here and there over several levels.
    std::vector<qint64> scattered(5000);
    for (size_t i = 0; i < scattered.size(); ++i)
        scattered[i] = 1 + qint64((i * 7919) % 97);
    const std::vector<Row> rows = {
        {"ties: equal files, two to a disc", {50, 50, 50, 50, 50}, 101},
        {"a file equal to the room left waits", {30, 70, 70, 29, 1}, 100},
        {"the file that fits is the last of the list", {90, 90, 90, 95, 95, 9}, 100},
        {"the file that fits only the last disc", {80, 75, 70, 28}, 100},
        {"full discs: one file each, one too big", {99, 100, 99, 101, 99}, 100},
        {"the last leaf of a power-of-two tree", lastLeaf, 100},
        {"one leaf past a power of two", pastPowerOfTwo, 100},
        {"the only small file thousands of files down", farDown, 100},
        {"small files on both sides of a span's edge", spanEdges, 100},
        {"thousands of files of scattered sizes", scattered, 100},
        {"small files after large ones, far down the list", {70, 70, 70, 70, 20, 20, 20, 20, 9, 9, 9, 9, 1}, 100},
        {"nothing fits", {100, 200}, 100},
        {"one file", {5}, 100},
    };
    for (const Row& r : rows) {
        const DiscGroups fast = groupIntoDiscs(r.sizes, r.cap);
        const DiscGroups walk = groupIntoDiscsByWalk(r.sizes, r.cap);
        EXPECT_EQ(fast.discs, walk.discs) << r.what;
        EXPECT_EQ(fast.unplaced, walk.unplaced) << r.what;
        EXPECT_EQ(fast.used, walk.used) << r.what;
    }
    // The walk itself on two of them: the small file goes to the first disc
    // whose room left is above it.
    EXPECT_EQ(discsOf({90, 90, 90, 95, 95, 9}, 100), (Discs{{0, 5}, {1}, {2}, {3}, {4}}));
    EXPECT_EQ(discsOf({80, 75, 70, 28}, 100), (Discs{{0}, {1}, {2, 3}}));
}

TEST(Grouping, PropertyNoDiscOverCapacityNothingLostOrDoubledSameAsTheWalk)
{
    QRandomGenerator rng(20240305);
    for (int round = 0; round < 300; ++round) {
        const qint64 cap = 1 + rng.bounded(1000);
        const int n = rng.bounded(200);
        std::vector<qint64> sizes(static_cast<size_t>(n));
        for (auto& s : sizes) {
            // Mostly small files, some near the capacity, a few too big.
            const int kind = rng.bounded(10);
            s = kind < 7 ? 1 + rng.bounded(qMax<qint64>(1, cap / 5)) : kind < 9 ? 1 + rng.bounded(cap) : cap + rng.bounded(5);
        }
        const DiscGroups fast = groupIntoDiscs(sizes, cap);
        const DiscGroups walk = groupIntoDiscsByWalk(sizes, cap);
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
            EXPECT_GE(sizes[i], cap);
        }
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(seen[size_t(i)], 1) << "file " << i << " round " << round;
    }
}
