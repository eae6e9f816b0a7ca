// The catalogue of a split file as Cvrj reads and checks it before a byte is
// joined.
#include "rejoin/JoinCatalogue.h"

#include "base/ListFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace rejoin;

namespace {

constexpr qint64 kChunk = 1024000;

// The worked example of the splitter: 10,000,000,000 bytes on discs of
// 4,570,000,000 give five pieces on three discs.
Catalogue worked()
{
    Catalogue c;
    const qint64 bytes[] = {3980288000, 589824000, 3980288000, 589824000, 860160000};
    const int discs[] = {1, 1, 2, 2, 3};
    for (int i = 0; i < 5; ++i)
        c.pieces << PieceEntry{QStringLiteral("C:\\Images\\"), QStringLiteral("movie.iso"), bytes[i], i + 1, discs[i]};
    c.SplitFileFolder = QStringLiteral("C:\\Images\\");
    c.SplitFileName = QStringLiteral("movie.iso");
    c.PieceCount = 5;
    c.DiscTotal = 3;
    c.SplitStatus = QStringLiteral("SUCCESS");
    c.listedName = QStringLiteral("movie.iso");
    c.SplitFileSize = QStringLiteral("10000000000");
    c.listedPieces = QStringLiteral("5");
    c.listedDiscs = QStringLiteral("3");
    return c;
}

void writeLines(const QString& path, const QVector<QVector<listfile::Field>>& lines)
{
    listfile::Writer w(path);
    for (const auto& l : lines)
        ASSERT_TRUE(w.write(l));
    ASSERT_TRUE(w.commit());
}

} // namespace

TEST(JoinCatalogue, TheWorkedExampleIsSoundAndItsLastPieceHoldsWhatIsLeft)
{
    const Catalogue c = worked();
    EXPECT_EQ(checkCatalogue(c), QString());
    EXPECT_EQ(c.fileBytes(), 10000000000LL);
    EXPECT_EQ(c.expectedBytes(1), 3980288000LL);
    EXPECT_EQ(c.expectedBytes(4), 589824000LL);
    // Counted as 860,160,000; really 859,776,000.
    EXPECT_EQ(c.expectedBytes(5), 859776000LL);
    EXPECT_EQ(c.expectedBytes(6), -1);
}

TEST(JoinCatalogue, ACatalogueThatCannotGiveTheFileBackIsRefused)
{
    const struct {
        const char* what;
        std::function<void(Catalogue&)> change;
        const char* says;
    } cases[] = {
        {"no piece", [](Catalogue& c) { c.pieces.clear(); c.PieceCount = 0; c.DiscTotal = 0; }, "no piece"},
        {"a gap", [](Catalogue& c) { c.pieces.removeAt(2); }, "piece 4 where piece 3 belongs"},
        {"out of order", [](Catalogue& c) { std::swap(c.pieces[1], c.pieces[2]); }, "piece 3 where piece 2"},
        {"two files",
         [](Catalogue& c) { c.pieces[3].name = QStringLiteral("other.iso"); }, "more than one file"},
        {"two folders",
         [](Catalogue& c) { c.pieces[0].folder = QStringLiteral("D:\\"); }, "more than one file"},
        {"a disc skipped", [](Catalogue& c) { c.pieces[4].disc = 4; c.DiscTotal = 4; c.listedDiscs = "4"; },
         "on disc 4 after disc 2"},
        {"first piece not on disc 1",
         [](Catalogue& c) {
             for (PieceEntry& e : c.pieces)
                 ++e.disc;
             c.DiscTotal = 4;
             c.listedDiscs = QStringLiteral("4");
         },
         "first piece on disc 2"},
        {"piece count differs", [](Catalogue& c) { c.listedPieces = QStringLiteral("6"); }, "says 6 on 3"},
        {"disc count differs", [](Catalogue& c) { c.listedDiscs = QStringLiteral("2"); }, "says 5 on 2"},
        {"names differ", [](Catalogue& c) { c.listedName = QStringLiteral("film.iso"); }, "names \"film.iso\""},
        {"size not a number", [](Catalogue& c) { c.SplitFileSize = QStringLiteral("10 GB"); }, "not a number"},
        {"file larger than the pieces",
         [](Catalogue& c) { c.SplitFileSize = QStringLiteral("10000384001"); }, "do not add up"},
        {"file a chunk smaller",
         [](Catalogue& c) { c.SplitFileSize = QString::number(10000000000LL - kChunk); }, "do not add up"},
        {"a middle piece not whole chunks", [](Catalogue& c) { c.pieces[1].pieceBytes += 1; }, "which no split makes"},
        {"a piece without size", [](Catalogue& c) { c.pieces[2].pieceBytes = -1; }, "no size for piece 3"},
        {"a name with a folder", [](Catalogue& c) {
             for (PieceEntry& e : c.pieces)
                 e.name = QStringLiteral("../movie.iso");
             c.SplitFileName = c.listedName = QStringLiteral("../movie.iso");
         }, "not a plain file name"},
        {"a name of dots", [](Catalogue& c) {
             for (PieceEntry& e : c.pieces)
                 e.name = QStringLiteral("..");
             c.SplitFileName = c.listedName = QStringLiteral("..");
         }, "not a plain file name"},
    };
    for (const auto& k : cases) {
        Catalogue c = worked();
        k.change(c);
        c.PieceCount = c.pieces.isEmpty() ? 0 : c.pieces.last().piece;
        const QString why = checkCatalogue(c);
        EXPECT_TRUE(why.contains(QLatin1String(k.says))) << k.what << ": " << why.toStdString();
    }
}

TEST(JoinCatalogue, EdgeSetsThatTheSplitterMakesAreSound)
{
    // An empty file: one empty piece. A file ending on a chunk: its last
    // piece counted exactly.
    Catalogue empty;
    empty.pieces << PieceEntry{QStringLiteral("C:\\"), QStringLiteral("e.bin"), 0, 1, 1};
    empty.SplitFileFolder = QStringLiteral("C:\\");
    empty.SplitFileName = empty.listedName = QStringLiteral("e.bin");
    empty.PieceCount = empty.DiscTotal = 1;
    empty.SplitFileSize = QStringLiteral("0");
    empty.listedPieces = empty.listedDiscs = QStringLiteral("1");
    EXPECT_EQ(checkCatalogue(empty), QString());
    EXPECT_EQ(empty.expectedBytes(1), 0);

    Catalogue whole = worked();
    whole.SplitFileSize = QString::number(10000384000LL);
    EXPECT_EQ(checkCatalogue(whole), QString());
    EXPECT_EQ(whole.expectedBytes(5), 860160000LL);
}

TEST(JoinCatalogue, ReadsBothFilesWhateverTheirLetterCaseAndKeepsTheLastLine)
{
    QTemporaryDir d;
    ASSERT_TRUE(d.isValid());
    using listfile::number;
    using listfile::text;
    writeLines(d.path() + QStringLiteral("/largefilebackup.csv"),
               {{text("C:\\Films\\"), text("a, \"b\".avi"), number(qint64(2048000)), number(qint64(1)), number(qint64(1))},
                {text("C:\\Films\\"), text("a, \"b\".avi"), number(qint64(1024000)), number(qint64(2)), number(qint64(2))},
                {text("C:\\Films\\"), text("a, \"b\".avi"), number(qint64(1024000)), number(qint64(3)), number(qint64(2))}});
    writeLines(d.path() + QStringLiteral("/LARGEFULLLIST.CSV"),
               {{text("SUCCESS"), text("a, \"b\".avi"), text("4000000"), text("C:\\Films\\"), text("01/02/2024"),
                 number(qint64(3)), number(qint64(2))}});
    Catalogue c;
    ASSERT_EQ(readCatalogue(d.path(), c), CatalogueRead::Read);
    EXPECT_EQ(c.SplitFileName, QStringLiteral("a, \"b\".avi"));
    EXPECT_EQ(c.SplitFileFolder, QStringLiteral("C:\\Films\\"));
    EXPECT_EQ(c.PieceCount, 3);
    EXPECT_EQ(c.DiscTotal, 2);
    EXPECT_EQ(c.SplitStatus, QStringLiteral("SUCCESS"));
    EXPECT_EQ(c.SplitFileSize, QStringLiteral("4000000"));
    EXPECT_EQ(checkCatalogue(c), QString());
    EXPECT_EQ(c.expectedBytes(3), 4000000 - 3072000);

    // A piece line without its folder cannot be read.
    writeLines(d.path() + QStringLiteral("/largefilebackup.csv"),
               {{text(""), text("a.avi"), number(qint64(1024000)), number(qint64(1)), number(qint64(1))}});
    EXPECT_EQ(readCatalogue(d.path(), c), CatalogueRead::Unreadable);
    // Nor a disc without the list of split files.
    ASSERT_TRUE(QFile::remove(d.path() + QStringLiteral("/LARGEFULLLIST.CSV")));
    EXPECT_EQ(readCatalogue(d.path(), c), CatalogueRead::Unreadable);
}
