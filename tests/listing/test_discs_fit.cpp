// Every disc the full-backup grouping plans fits its disc: a table of sets
// at the edges of the room a disc gives (files of a block and just over,
// long names, many folders, a set's list larger than 20 MB) is listed and
// grouped by the manual full-backup window on a small virtual disc, and
// every disc of each set is composed by the writer's composition and burnt
// by the burning control onto a blank of that size.
//
// A folder of more long names than the image library in use writes in one
// folder, whatever the room, is spread over several discs in parts it
// writes; every part goes on its disc.

#include "ListingFixture.h"

#include "support/PlannedDisc.h"

#include <QDir>

namespace {

const QString kDrive = QStringLiteral("Listing Test Drive");

// One kind of file of a case: `count` files of `size` bytes named
// name(i), each in folder(i) below the home folder ('/' separated).
struct FileGroup {
    int count;
    qint64 size;
    std::function<QString(int)> folder;
    std::function<QString(int)> name;
};

struct FitCase {
    const char* what;
    qint64 room; // what the disc gives the files (support::discBlocksGiving)
    QVector<FileGroup> files;
    int minDiscs; // at least this many discs (the files take more than one)
};

QString numbered(const QString& stem, int i, int width = 5)
{
    return stem + QStringLiteral("%1").arg(i, width, 10, QLatin1Char('0'));
}

// A name of 81 CJK characters and ".pdf" (247 bytes), numbered by its last
// two characters.
QString cjkName(int i)
{
    QString s;
    for (int k = 0; k < 79; ++k)
        s += QChar(char16_t(0x4E00 + (k * 31 + 7) % 500));
    return s + QChar(char16_t(0x4E00 + i / 64)) + QChar(char16_t(0x4E00 + i % 64)) + QStringLiteral(".pdf");
}

QString repeated(const QString& unit, int times)
{
    QString s;
    for (int i = 0; i < times; ++i)
        s += unit;
    return s;
}

// A folder of 29 levels of 100 characters: about 3,000 characters in every
// line that names it.
QString deepFolder()
{
    QStringList levels;
    for (int k = 0; k < 29; ++k)
        levels << numbered(repeated(QStringLiteral("d"), 97), k, 3);
    return levels.join(QLatin1Char('/'));
}

} // namespace

class DiscsFitTest : public ListingTest {
protected:
    void SetUp() override
    {
        ListingTest::SetUp();
        manualFullBackupRun();
    }

    // A blank CD-R in the tray, cut to that many blocks.
    void smallBlank(qint64 blocks) { support::insertSmallBlank(kDrive, blocks); }

    void makeFiles(const QVector<FileGroup>& groups)
    {
        for (const FileGroup& g : groups) {
            const QByteArray content(int(g.size), 'x');
            for (int i = 0; i < g.count; ++i) {
                const QString dir = homeDir() + QLatin1Char('/') + g.folder(i);
                QDir().mkpath(dir);
                QFile f(dir + QLatin1Char('/') + g.name(i));
                ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << f.fileName().toStdString();
                ASSERT_EQ(f.write(content), g.size);
            }
        }
    }

    // The manual full-backup window lists and groups what the home folder
    // holds onto the disc in the tray; the number of discs.
    int listSet()
    {
        auto* w = openTakingOver<Filelisting>(QStringLiteral("Filelisting"));
        if (!w)
            return 0;
        click(w, "Command1");
        EXPECT_TRUE(waitUntil([&] { return enabled(w, "Command7"); }, 60000));
        if (!enabled(w, "Command7"))
            return 0;
        EXPECT_EQ(w->oversizedCount(), 0);
        click(w, "Command7");
        EXPECT_TRUE(waitUntil([&] { return !writerFired.isEmpty(); }, 60000));
        forms::unload(QStringLiteral("Filelisting"));
        forms::unload(QStringLiteral("CreatingList"));
        return ctx().DiscCount;
    }

    // Disc n of a set of that many, burnt as the writer's burn job makes it
    // onto a fresh blank of that size: every file of its list goes on.
    void burnDisc(int n, int discs, qint64 blocks)
    {
        ASSERT_NO_FATAL_FAILURE(smallBlank(blocks));
        const support::PlannedDiscResult r = support::burnPlannedDisc(kDrive, n, discs, blocks);
        EXPECT_EQ(r.problems, 0);
        EXPECT_EQ(r.filesAdded, r.rowsCounted);
    }
};

TEST_F(DiscsFitTest, EveryPlannedDiscOfTheEdgeCasesIsBurntWithinItsCapacity)
{
    // Discs that give the files 4,400,000 bytes (14,000 blocks, 28 MB, with
    // the disc tools of a plain build: 8 MB of usable capacity), which a
    // grouping by bytes fills with files that take far more on the disc.
    const QVector<FitCase> cases = {
        // Files just over a block take two: 2,049 bytes in 4,096 and more.
        {"files of 2,049 bytes beside files of 2,048",
         4400000,
         {{3600, 2049, [](int i) { return numbered(QStringLiteral("Mail/m"), i); },
           [](int i) { return numbered(QStringLiteral("note"), i) + QStringLiteral(".txt"); }},
          {400, 2048, [](int) { return QStringLiteral("Blocks"); },
           [](int i) { return numbered(QStringLiteral("block"), i) + QStringLiteral(".doc"); }}},
         2},
        // Names of 100 characters in folders of such names, and names whose
        // records go on in the folder's continuation area.
        {"long names",
         4400000,
         {{3200, 2049, [](int i) { return numbered(repeated(QStringLiteral("F"), 95), i); },
           [](int i) { return numbered(repeated(QStringLiteral("n"), 90), i) + QStringLiteral(".txt"); }},
          {20, 2049, [](int) { return QStringLiteral("Letters"); },
           [](int i) { return numbered(repeated(QStringLiteral("é"), 90), i) + QStringLiteral(".txt"); }}},
         2},
        // A folder of its own, three deep, for every file.
        {"many folders",
         4400000,
         {{2600, 2048, [](int i) { return numbered(QStringLiteral("Projects/p"), i) + QStringLiteral("/src/main"); },
           [](int) { return QStringLiteral("readme.txt"); }}},
         2},
        // 400 names of 81 CJK characters in one folder, which no layout of
        // the library writes whole: each disc takes a part it writes.
        {"a folder of more long names than one disc holds in one folder",
         4400000,
         {{400, 2049, [](int) { return QStringLiteral("Papers"); }, [](int i) { return cjkName(i); }},
          {50, 2049, [](int) { return QStringLiteral("Docs"); },
           [](int i) { return numbered(QStringLiteral("note"), i) + QStringLiteral(".pdf"); }}},
         3},
        // Every line of the lists names a folder of 3,000 characters: the
        // set's list, on every disc, grows past 20 MB.
        {"a set list larger than 20 MB",
         36400000,
         {{6800, 1, [](int) { return deepFolder(); },
           [](int i) { return numbered(QStringLiteral("n"), i) + QStringLiteral(".txt"); }}},
         3},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(homeDir()).removeRecursively();
        QDir().mkpath(homeDir());
        forms::unloadAll();
        settle();
        writerFired.clear();
        ASSERT_NO_FATAL_FAILURE(makeFiles(c.files));
        const qint64 blocks = support::discBlocksGiving(c.room);
        ASSERT_NO_FATAL_FAILURE(smallBlank(blocks));
        const int discs = listSet();
        ASSERT_GE(discs, c.minDiscs);
        // As the writer burns a set: its last disc first.
        for (int n = discs; n >= 1; --n)
            ASSERT_NO_FATAL_FAILURE(burnDisc(n, discs, blocks));
        if (std::string(c.what).find("20 MB") != std::string::npos) {
            EXPECT_GT(QFileInfo(bin(QStringLiteral("Fulllist.csv"))).size(), 20000000);
        }
    }
}
