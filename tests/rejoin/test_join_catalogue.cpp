// The catalogue of a split file as Cvrj reads and checks it before a byte is
// joined.
#include "rejoin/JoinCatalogue.h"

#include "base/ListFile.h"
#include "support/QtPrint.h"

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

// The worked example's file under another name, on every line.
void named(Catalogue& c, const QString& name)
{
    for (PieceEntry& e : c.pieces)
        e.name = name;
    c.SplitFileName = c.listedName = name;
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
        {"a name that is no text", [](Catalogue& c) { named(c, QStringLiteral("movie") + QChar(0xd800) + ".iso"); },
         "not a plain file name"},
        // A disc holds a piece's name ("movie.iso.5") in at most 255 bytes.
        {"a name too long for its pieces", [](Catalogue& c) { named(c, QString(254, QLatin1Char('n'))); },
         "longer than the 255 bytes"},
        {"a name of two-byte characters too long for its pieces",
         [](Catalogue& c) { named(c, QString(127, QChar(0xe9))); }, "longer than the 255 bytes"},
        {"a name of 20 MB", [](Catalogue& c) { named(c, QString(20 << 20, QLatin1Char('n'))); },
         "longer than the 255 bytes"},
        {"two files, one of a name of 20 MB",
         [](Catalogue& c) { c.pieces[1].name = QString(20 << 20, QLatin1Char('n')); }, "more than one file"},
        {"names differ, one of 20 MB", [](Catalogue& c) { c.listedName = QString(20 << 20, QLatin1Char('n')); },
         "the piece catalogue \"movie.iso\""},
        {"a size of 20 MB", [](Catalogue& c) { c.SplitFileSize = QString(20 << 20, QLatin1Char('1')); }, "not a number"},
        {"a piece count of 20 MB", [](Catalogue& c) { c.listedPieces = QString(20 << 20, QLatin1Char('5')); },
         "says 5555"},
    };
    for (const auto& k : cases) {
        Catalogue c = worked();
        k.change(c);
        c.PieceCount = c.pieces.isEmpty() ? 0 : c.pieces.last().piece;
        const QString why = checkCatalogue(c);
        EXPECT_TRUE(why.contains(QLatin1String(k.says))) << k.what << ": " << why.left(300).toStdString();
        // Whatever the catalogue holds, the reason is told in a few lines.
        EXPECT_LT(why.size(), 600) << k.what;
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

    // The splitter gives the last piece its real size: the pieces add up to
    // the file. (An earlier one gave it counted by chunk, as the worked
    // example does: both are sound.)
    Catalogue real = worked();
    real.pieces.last().pieceBytes = 859776000LL;
    EXPECT_EQ(checkCatalogue(real), QString());
    EXPECT_EQ(real.expectedBytes(5), 859776000LL);
    real.SplitFileSize = QString::number(10000000000LL + 1);
    EXPECT_TRUE(checkCatalogue(real).contains(QLatin1String("do not add up")));

    // The longest name whose last piece ("<name>.5") a disc holds: 255
    // bytes, however many characters they are.
    for (const QString& name : {QString(253, QLatin1Char('n')), QString(126, QChar(0xe9)) + QLatin1Char('n')}) {
        Catalogue longest = worked();
        named(longest, name);
        EXPECT_EQ(checkCatalogue(longest), QString()) << name.size();
    }
}

// Sizes of up to 18 digits each: a few dozen pieces of about 10^18 bytes
// sum past 2^63. A sum that wrapped to a number that "adds up" to the
// file's size would pass the set, and the join would stop at its first
// piece; the sizes are held against the file's before they are added.
TEST(JoinCatalogue, PiecesWhoseSumWouldWrapAreRefused)
{
    // The largest size a split writes in 18 digits, a whole number of chunks.
    constexpr qint64 huge = 976562499999LL * kChunk;
    const struct {
        int pieces;
        const char* fileSize; // the sum of all but the last, wrapped, and one more piece
    } cases[] = {{19, "553255926270992384"}, {37, "106511852543008768"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.pieces);
        // As a 64-bit count wraps, the pieces do add up to that size.
        const quint64 wrapped = quint64(k.pieces - 1) * quint64(huge) + quint64(huge);
        ASSERT_EQ(QString::number(qint64(wrapped)), QLatin1String(k.fileSize));
        Catalogue c;
        for (int i = 1; i <= k.pieces; ++i)
            c.pieces << PieceEntry{QStringLiteral("C:\\"), QStringLiteral("big.bin"), huge, i, i};
        c.SplitFileFolder = QStringLiteral("C:\\");
        c.SplitFileName = c.listedName = QStringLiteral("big.bin");
        c.PieceCount = c.DiscTotal = k.pieces;
        c.listedPieces = c.listedDiscs = QString::number(k.pieces);
        c.SplitStatus = QStringLiteral("SUCCESS");
        c.SplitFileSize = QLatin1String(k.fileSize);
        EXPECT_TRUE(checkCatalogue(c).contains(QLatin1String("do not add up"))) << checkCatalogue(c).toStdString();
        EXPECT_EQ(c.expectedBytes(k.pieces), -1);
        EXPECT_EQ(c.expectedBytes(1), huge);
    }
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

// The catalogues and the disc information file are read a line at a time,
// no line longer than the longest a list holds, whatever the files hold: a
// line longer than any Corvane writes, a stray double quote or bytes that
// are no UTF-8 make a damaged disc, refused with where it is damaged before
// anything is joined.
TEST(JoinCatalogue, ADamagedCatalogueOrDiscInformationIsRefusedWithItsReason)
{
    const auto piece = [](const QByteArray& folder, const QByteArray& name, const char* rest) {
        return "\"" + folder + "\",\"" + name + "\"," + rest + "\r\n";
    };
    const auto pieces = [&](const QByteArray& folder, const QByteArray& name) {
        return piece(folder, name, "2048000,1,1") + piece(folder, name, "1024000,2,2") + piece(folder, name, "1024000,3,2");
    };
    const auto files = [](const QByteArray& name) {
        return "\"SUCCESS\",\"" + name + "\",\"4000000\",\"C:\\Films\\\",\"01/02/2024\",3,2\r\n";
    };
    const QByteArray folder = "C:\\Films\\";
    const QByteArray name = "a.avi";
    const QByteArray huge(20 << 20, 'n');
    const QByteArray nfo = "\"LargeFile Backup Manual\"\r\n\"1 of 2\"\r\n\"Dated 14/05/2011\"\r\n";
    // A folder that makes every piece line exactly `bytes` long.
    const auto folderOfLine = [&](qsizetype bytes) {
        const qsizetype rest = piece("", name, "2048000,1,1").size() - 2; // without CR LF
        return "C:\\" + QByteArray(bytes - rest - 4, 'F') + "\\";
    };
    const qsizetype longest = 64 * 1024; // the longest line a list holds
    const struct {
        const char* what;
        QByteArray pieces;
        QByteArray files;
        QByteArray nfo; // null: no DISK.NFO
        QString says;   // empty: sound
    } cases[] = {
        {"sound", pieces(folder, name), files(name), nfo, QString()},
        {"sound, without disc information", pieces(folder, name), files(name), QByteArray(), QString()},
        {"a line of the longest a list holds", pieces(folderOfLine(longest), name), files(name), nfo, QString()},
        {"a line one byte longer", pieces(folderOfLine(longest + 1), name), files(name), nfo,
         QStringLiteral("Line 1 of LARGEFILEBACKUP.csv is longer than any line Corvane writes.")},
        {"a name of 20 MB", pieces(folder, huge), files(huge), nfo,
         QStringLiteral("Line 1 of LARGEFILEBACKUP.csv is longer than any line Corvane writes.")},
        {"a folder of 20 MB on the last line",
         pieces(folder, name).replace("\"C:\\Films\\\",\"a.avi\",1024000,3", "\"C:\\" + huge + "\\\",\"a.avi\",1024000,3"),
         files(name), nfo, QStringLiteral("Line 3 of LARGEFILEBACKUP.csv is longer than any line Corvane writes.")},
        {"a piece catalogue without line ends", QByteArray(20 << 20, ','), files(name), nfo,
         QStringLiteral("Line 1 of LARGEFILEBACKUP.csv is longer than any line Corvane writes.")},
        {"a first line of 20 MB in the list of split files", pieces(folder, name), huge + "\r\n" + files(name), nfo,
         QStringLiteral("Line 1 of LargefullList.csv is longer than any line Corvane writes.")},
        {"a stray double quote", pieces(folder, name).replace("\"a.avi\",1024000,2", "\"a\"b.avi\",1024000,2"),
         files(name), nfo, QStringLiteral("Line 2 of LARGEFILEBACKUP.csv holds a stray double quote.")},
        {"a name that is no UTF-8", pieces(folder, "a\xff.avi"), files("a\xff.avi"), nfo,
         QStringLiteral("Line 1 of LARGEFILEBACKUP.csv holds text that is no UTF-8.")},
        {"a status that is no UTF-8", pieces(folder, name), files(name).replace("SUCCESS", "SUCC\xc3SS"), nfo,
         QStringLiteral("Line 1 of LargefullList.csv holds text that is no UTF-8.")},
        {"disc information with a first line of 20 MB", pieces(folder, name), files(name), huge + "\r\n" + nfo,
         QStringLiteral("Line 1 of DISK.NFO is longer than any line Corvane writes.")},
        {"disc information without line ends", pieces(folder, name), files(name), QByteArray(20 << 20, 'F'),
         QStringLiteral("Line 1 of DISK.NFO is longer than any line Corvane writes.")},
        {"disc information with a stray double quote in its date", pieces(folder, name), files(name),
         QByteArray(nfo).replace("Dated", "Da\"ted"), QStringLiteral("Line 3 of DISK.NFO holds a stray double quote.")},
        {"disc information whose place is no UTF-8", pieces(folder, name), files(name),
         QByteArray(nfo).replace("1 of 2", "1 \xe9" "f 2"), QStringLiteral("Line 2 of DISK.NFO holds text that is no UTF-8.")},
        // Nothing after the set's date is read.
        {"disc information with a long line after the date", pieces(folder, name), files(name), nfo + huge + "\r\n",
         QString()},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        QTemporaryDir d;
        ASSERT_TRUE(d.isValid());
        for (const auto& [file, bytes] : {std::pair{"LARGEFILEBACKUP.csv", k.pieces}, std::pair{"LargefullList.csv", k.files},
                                          std::pair{"DISK.NFO", k.nfo}}) {
            if (bytes.isNull())
                continue;
            QFile f(d.filePath(QLatin1String(file)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(bytes), bytes.size());
        }
        Catalogue c;
        ASSERT_EQ(readCatalogue(d.path(), c), CatalogueRead::Read);
        // What the window refuses: the catalogue's fault, else the disc
        // information's.
        QString why = checkCatalogue(c);
        const SetIdentity set = readSetIdentity(d.path());
        if (why.isEmpty())
            why = set.damage;
        EXPECT_EQ(why, k.says) << why.left(300).toStdString();
        if (k.says.isEmpty()) {
            EXPECT_EQ(c.PieceCount, 3);
            EXPECT_EQ(set.dated, k.nfo.isNull() ? QString() : QStringLiteral("Dated 14/05/2011"));
        }
        // A disc is of its own set unless its disc information is damaged.
        EXPECT_EQ(isOfSet(d.path(), readSetIdentity(d.path())), set.damage.isEmpty());
    }
}

namespace {
// The most memory the process has held since the last resetPeakMemory(), in
// bytes (the kernel's high-water mark of resident memory); -1 when unknown.
qint64 peakMemory()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}
// Makes the high-water mark what the process holds now.
bool resetPeakMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}
} // namespace

// What tells the discs of one set from another's (both catalogues and the
// set date) tells them apart as before, and is read a piece at a time: a
// catalogue or disc information file of any size on a disc at hand costs no
// more memory than a piece of it.
TEST(JoinCatalogue, TheSetOfADiscIsToldWithoutReadingItsFilesIntoMemory)
{
    QTemporaryDir d;
    ASSERT_TRUE(d.isValid());
    const auto disc = [&](const QString& folder, const QByteArray& dated, const QString& name = QStringLiteral("a.avi")) {
        const QString root = d.filePath(folder);
        QDir().mkpath(root);
        using listfile::number;
        using listfile::text;
        writeLines(root + QStringLiteral("/LARGEFILEBACKUP.csv"),
                   {{text("C:\\Films\\"), text(name), number(qint64(1024000)), number(qint64(1)), number(qint64(1))}});
        writeLines(root + QStringLiteral("/LargefullList.csv"),
                   {{text("SUCCESS"), text(name), text("1000000"), text("C:\\Films\\"), text("01/02/2024"),
                     number(qint64(1)), number(qint64(1))}});
        QFile nfo(root + QStringLiteral("/DISK.NFO"));
        EXPECT_TRUE(nfo.open(QIODevice::WriteOnly));
        nfo.write("\"LargeFile Backup Manual\"\r\n\"1 of 1\"\r\n\"" + dated + "\"\r\n");
        return root;
    };
    const SetIdentity set = readSetIdentity(disc(QStringLiteral("a"), "Dated 14/05/2011"));
    const struct {
        const char* what;
        QString root;
        bool ofSet;
    } discs[] = {
        {"another disc of the set", disc(QStringLiteral("b"), "Dated 14/05/2011"), true},
        {"another set's date", disc(QStringLiteral("c"), "Dated 15/05/2011"), false},
        // Catalogues of the same sizes, one byte apart.
        {"another file of a name as long", disc(QStringLiteral("d"), "Dated 14/05/2011", QStringLiteral("b.avi")), false},
        {"no disc information", [&] {
             const QString root = disc(QStringLiteral("e"), "Dated 14/05/2011");
             EXPECT_TRUE(QFile::remove(root + QStringLiteral("/DISK.NFO")));
             return root;
         }(), false},
        {"no catalogues", d.filePath(QStringLiteral("none")), false},
    };
    for (const auto& k : discs) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(readSetIdentity(k.root) == set, k.ofSet);
        EXPECT_EQ(isOfSet(k.root, set), k.ofSet);
    }
    for (const char* file : {"LARGEFILEBACKUP.csv", "LargefullList.csv", "DISK.NFO"}) {
        SCOPED_TRACE(file);
        // 256 MB without a line end (a file with a hole: it takes no room).
        const QString root = disc(QString::fromLatin1(file).section(QLatin1Char('.'), 0, 0), "Dated 14/05/2011");
        QFile f(root + QLatin1Char('/') + QLatin1String(file));
        ASSERT_TRUE(f.resize(0));
        ASSERT_TRUE(f.resize(256 << 20));
        ASSERT_TRUE(resetPeakMemory());
        const qint64 before = peakMemory();
        ASSERT_GT(before, 0);
        EXPECT_NE(readSetIdentity(root), set);
        EXPECT_FALSE(isOfSet(root, set));
        EXPECT_LT(peakMemory() - before, 32 << 20);
    }
}
