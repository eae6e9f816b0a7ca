// The map of a disc's places, without a disc: where a record of a disc's
// list goes, what each entry of the disc's tree is as the writer fills it,
// and whose file the disc tools take a place for from the disc's lists.
#include "base/PlaceMap.h"
#include "base/PlaceRule.h"
#include "support/PlaceRulePrint.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

using placerule::Layout;
using placerule::PlaceMap;

namespace {

const char* shapeName(Layout::Shape s)
{
    return s == Layout::Shape::Own ? "Own" : s == Layout::Shape::ErrorsOnly ? "ErrorsOnly" : "Nowhere";
}

} // namespace

TEST(PlaceMap, ARecordGoesToItsExtensionsFolderItsFoldersAndItsName)
{
    const QString tooLong(256, QLatin1Char('x'));
    const struct {
        const char* what;
        QString suffix, folder, name;
        bool enciphered;
        Layout::Shape shape;
        QString path; // below a session folder; empty unless Own
    } cases[] = {
        {"a folder", "doc", "C:\\Users\\Owner\\Docs\\", "report.doc", false, Layout::Shape::Own,
         "doc/Users/Owner/Docs/report.doc"},
        {"an enciphered copy", "doc", "C:\\Docs\\", "report.doc", true, Layout::Shape::Own, "doc/Docs/report.doc.dec"},
        {"the root of a drive", "pdf", "D:\\", "c.pdf", false, Layout::Shape::Own, "pdf/c.pdf"},
        {"a folder of 255 bytes", "txt", "C:\\" + QString(255, QLatin1Char('y')) + "\\", "a.txt", false,
         Layout::Shape::Own, "txt/" + QString(255, QLatin1Char('y')) + "/a.txt"},
        // Its folder has no place: the Errors folder.
        {"a network folder", "doc", "\\\\server\\share\\", "a.doc", false, Layout::Shape::ErrorsOnly, ""},
        {"no separator after the drive", "doc", "C:Docs\\", "a.doc", false, Layout::Shape::ErrorsOnly, ""},
        {"no separator at the end", "doc", "C:\\Docs", "a.doc", false, Layout::Shape::ErrorsOnly, ""},
        {"a folder the disc cannot hold", "doc", "C:\\Docs\\" + tooLong + "\\Below\\", "a.doc", false,
         Layout::Shape::ErrorsOnly, ""},
        {"an empty folder name", "doc", "C:\\Docs\\\\", "a.doc", false, Layout::Shape::ErrorsOnly, ""},
        {"a folder step", "doc", "C:\\Docs\\..\\", "a.doc", false, Layout::Shape::ErrorsOnly, ""},
        // No folder at all for its extension.
        {"no extension", "", "C:\\Docs\\", "Makefile", false, Layout::Shape::Nowhere, ""},
        {"an extension of two dots", "a..b", "C:\\Docs\\", "x.a..b", false, Layout::Shape::Nowhere, ""},
        {"an extension with a separator", "a/b", "C:\\Docs\\", "x.a/b", false, Layout::Shape::Nowhere, ""},
        {"a name that is a folder step", "doc", "C:\\Docs\\", "..", false, Layout::Shape::Nowhere, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Layout l = placerule::layoutOf(c.suffix, c.folder, c.name, c.enciphered);
        EXPECT_STREQ(shapeName(l.shape), shapeName(c.shape));
        EXPECT_EQ(l.relativePath(), c.path);
        EXPECT_EQ(l.leaf(), c.enciphered ? c.name + QStringLiteral(".dec") : c.name);
        EXPECT_EQ(l.atDriveRoot(), c.shape == Layout::Shape::Own && c.folder.size() == 3);
    }
    // The folder's shape and levels, for the room count and the disc tools.
    EXPECT_EQ(placerule::folderShape(u"C:\\"), placerule::FolderShape::DriveRoot);
    EXPECT_EQ(placerule::folderShape(u"C:\\A\\B\\"), placerule::FolderShape::Levels);
    EXPECT_EQ(placerule::folderShape(u"\\\\server\\share\\"), placerule::FolderShape::Outside);
    const auto levels = placerule::folderLevels(u"C:\\A\\B c\\");
    ASSERT_EQ(levels.size(), 2);
    EXPECT_EQ(levels.at(0), u"A");
    EXPECT_EQ(levels.at(1), u"B c");
    // An extension's folder holds letters, digits and ._+~- only.
    for (QChar c : QStringLiteral("aZ09é²._+~-"))
        EXPECT_TRUE(placerule::isExtensionFolderChar(c)) << int(c.unicode());
    for (QChar c : QStringLiteral(" /\\:*?\"<>|#"))
        EXPECT_FALSE(placerule::isExtensionFolderChar(c)) << int(c.unicode());
    EXPECT_TRUE(placerule::isFolderLevelName(QString(255, QLatin1Char('x'))));
    EXPECT_FALSE(placerule::isFolderLevelName(QString(128, QChar(0xe9)))); // 256 bytes
    EXPECT_FALSE(placerule::isFolderLevelName(u"a\nb"));
}

// The writer asks the map before each file goes in, the records in list
// order, each a step: what lies in the way of its own place, and whether
// its Errors folder name is free.
TEST(PlaceMap, NothingIsPutWhereSomethingAlreadyIs)
{
    using Ask = PlaceMap::Ask;
    struct Step {
        const char* folder;
        const char* name;
        Ask::What ask;     // what lies in the way of its own place
        bool errorsFree;   // whether its name in \txt\Errors is free (asked where its place is not)
        bool take = true;  // it takes what it may
    };
    const struct {
        const char* what;
        bool enciphered;
        std::vector<const char*> reserved; // the records of the list (folder and name, "|" between) before any goes in
        std::vector<Step> steps;
    } cases[] = {
        {"a file, then a folder of its name",
         false,
         {},
         {{"C:\\A\\", "x.txt", Ask::Free, true}, {"D:\\A\\x.txt\\", "y.txt", Ask::FileOnTheWay, true}}},
        {"a folder, then a file of its name",
         false,
         {},
         {{"C:\\A\\x.txt\\", "y.txt", Ask::Free, true}, {"D:\\A\\", "x.txt", Ask::FolderThere, true}}},
        {"one place of two drives", false, {}, {{"C:\\A\\", "x.txt", Ask::Free, true}, {"D:\\A\\", "x.txt", Ask::Taken, true}}},
        {"the user's own Errors folder",
         false,
         {"C:\\Errors\\|x.txt", "C:\\Errors\\Sub\\|s.txt"},
         {{"C:\\B\\x.txt\\", "z.txt", Ask::Free, true},
          {"D:\\B\\", "x.txt", Ask::FolderThere, false},
          {"D:\\C\\", "Sub", Ask::Free, false, false}, // the user's folder Errors\Sub
          {"D:\\C\\", "w.txt", Ask::Free, true, false},
          {"C:\\Errors\\", "x.txt", Ask::Free, false}}},
        {"a file named Errors at the root of its drive",
         false,
         {"C:\\|Errors"},
         {{"D:\\", "x.txt", Ask::Free, false, false}, {"C:\\", "Errors", Ask::Free, false}}},
        {"two files of one name that both fall back",
         false,
         {},
         {{"C:\\P\\", "m.txt", Ask::Free, true},
          {"C:\\Q\\", "m.txt", Ask::Free, true},
          {"D:\\P\\m.txt\\", "k.txt", Ask::FileOnTheWay, true},
          {"D:\\Q\\m.txt\\", "k.txt", Ask::FileOnTheWay, false}}},
        {"a folder named like an enciphered copy",
         true,
         {},
         {{"C:\\EA\\", "q.txt", Ask::Free, true},
          {"D:\\EA\\q.txt.dec\\", "w.txt", Ask::FileOnTheWay, true},
          {"D:\\EA\\q.txt\\", "v.txt", Ask::Free, true}}},
    };
    const QString txt = QStringLiteral("txt");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlaceMap map;
        std::vector<QString> texts; // the views of the layouts stay valid
        texts.reserve(2 * (c.reserved.size() + c.steps.size()));
        for (const char* r : c.reserved) {
            const QString rec = QString::fromUtf8(r);
            texts.push_back(rec.section(QLatin1Char('|'), 0, 0));
            texts.push_back(rec.section(QLatin1Char('|'), 1));
            map.reserve(placerule::layoutOf(txt, texts[texts.size() - 2], texts.back(), c.enciphered));
        }
        PlaceMap::Record record = 0;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(std::string(s.folder) + s.name);
            texts.push_back(QString::fromUtf8(s.folder));
            texts.push_back(QString::fromUtf8(s.name));
            const Layout l = placerule::layoutOf(txt, texts[texts.size() - 2], texts.back(), c.enciphered);
            const Ask a = map.ask(l, record);
            EXPECT_EQ(a.what, s.ask);
            EXPECT_EQ(map.errorsFree(l, record), s.errorsFree);
            if (a.what == Ask::Taken) {
                EXPECT_EQ(a.owner, record - 1);
            }
            if (s.take) {
                if (a.what == Ask::Free) {
                    map.take(l, record);
                    // Asked again for itself (its row planned anew), free.
                    EXPECT_EQ(map.ask(l, record).what, Ask::Free);
                    EXPECT_EQ(map.ask(l, record + 100).what, Ask::Taken);
                } else if (s.errorsFree) {
                    map.takeErrors(l, record);
                    EXPECT_TRUE(map.errorsFree(l, record));
                    EXPECT_FALSE(map.errorsFree(l, record + 100));
                }
            }
            ++record;
        }
    }
    // What each entry is.
    PlaceMap map;
    const QString a = QStringLiteral("C:\\A\\"), x = QStringLiteral("x.txt");
    map.take(placerule::layoutOf(txt, a, x, false), 7);
    PlaceMap::Record owner = PlaceMap::kNoRecord;
    EXPECT_EQ(map.entryAt({txt, QStringLiteral("A"), x}, &owner), PlaceMap::Entry::File);
    EXPECT_EQ(owner, 7);
    EXPECT_EQ(map.entryAt({txt, QStringLiteral("A")}), PlaceMap::Entry::Folder);
    EXPECT_EQ(map.entryAt({txt, QStringLiteral("B")}), PlaceMap::Entry::None);
}

// The disc's own names at its root (its earlier sessions' folder, its lists
// and programs) take no record's folder or file.
TEST(PlaceMap, TheDiscsOwnNamesAreNoRecordsPlace)
{
    PlaceMap map;
    map.keepForDisc(u"Session1");
    map.keepForDisc(u"CDlist.csv");
    const QString folder = QStringLiteral("C:\\Docs\\"), name = QStringLiteral("a.x");
    for (const QString& suffix : {QStringLiteral("Session1"), QStringLiteral("CDlist.csv")}) {
        const Layout l = placerule::layoutOf(suffix, folder, name, false);
        ASSERT_EQ(l.shape, Layout::Shape::Own);
        EXPECT_EQ(map.ask(l, 0).what, PlaceMap::Ask::FileOnTheWay) << suffix.toStdString();
        EXPECT_FALSE(map.errorsFree(l, 0)) << suffix.toStdString();
    }
    EXPECT_EQ(map.entryAt({QStringLiteral("Session1")}), PlaceMap::Entry::DiscOwn);
    // Letter case makes another name on the disc.
    EXPECT_EQ(map.ask(placerule::layoutOf(u"session1", folder, name, false), 0).what, PlaceMap::Ask::Free);
}

// Whose file a place holds by the disc's lists: a place of one record is
// that record's whatever the error list; a place of more only where the
// error list is whole and names all but at most one of them.
TEST(PlaceMap, APlaceOfMoreThanOneRecordIsGivenOnlyWhereTheListsAccountForEach)
{
    using placerule::Doubt;
    using placerule::Fate;
    using State = placerule::ErrorListNames::State;
    const struct {
        const char* what;
        QVarLengthArray<Fate, 4> said;
        bool twice;
        qsizetype others;
        State state;
        Doubt doubt;
        qsizetype owner;
    } cases[] = {
        {"one record, no error list", {Fate::Owner}, false, 0, State::Missing, Doubt::None, 0},
        {"one record, a damaged error list", {Fate::Owner}, false, 0, State::Damaged, Doubt::None, 0},
        {"one record named", {Fate::NotCopied}, false, 0, State::Whole, Doubt::None, -1},
        {"two, the second refused", {Fate::Owner, Fate::PlaceTaken}, false, 0, State::Whole, Doubt::None, 0},
        {"two, the first not copied", {Fate::NotCopied, Fate::Owner}, false, 0, State::Whole, Doubt::None, 1},
        {"two, neither", {Fate::NotCopied, Fate::PlaceTaken}, false, 0, State::Whole, Doubt::None, -1},
        {"two, no error list", {Fate::Owner, Fate::Owner}, false, 0, State::Missing, Doubt::NoErrorList, -1},
        {"two, a damaged error list", {Fate::Owner, Fate::PlaceTaken}, false, 0, State::Damaged,
         Doubt::ErrorListDamaged, -1},
        {"two, the error list silent", {Fate::Owner, Fate::Owner}, false, 0, State::Whole, Doubt::ErrorListSilent, -1},
        {"three, one named", {Fate::Owner, Fate::PlaceTaken, Fate::Owner}, false, 0, State::Whole,
         Doubt::ErrorListSilent, -1},
        {"one file listed twice", {Fate::Owner, Fate::PlaceTaken}, true, 0, State::Whole, Doubt::ListedTwice, -1},
        {"one record and an Errors copy", {Fate::Owner}, false, 1, State::Whole, Doubt::AnotherCopy, -1},
        {"one record and an Errors copy, no error list", {Fate::Owner}, false, 1, State::Missing, Doubt::NoErrorList, -1},
        {"an Errors copy alone", {}, false, 1, State::Whole, Doubt::None, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const placerule::PlaceReading r = placerule::readPlace(c.said, c.twice, c.others, c.state);
        EXPECT_EQ(r.doubt, c.doubt);
        EXPECT_EQ(r.owner, c.owner);
        for (qsizetype i = 0; i < c.said.size(); ++i) {
            const Fate f = r.fateOf(i, c.said[i]);
            if (c.doubt != Doubt::None)
                EXPECT_EQ(f, Fate::Unknown) << i;
            else if (i == c.owner)
                EXPECT_EQ(f, Fate::Owner) << i;
            else
                EXPECT_NE(f, Fate::Owner) << i;
        }
    }
}

// What the error list says it put into an Errors folder, and where a
// version before this one may have put a second copy.
TEST(PlaceMap, TheErrorListTellsWhichFilesItPutIntoAnErrorsFolder)
{
    placerule::ErrorListNames said;
    EXPECT_EQ(said.state(), placerule::ErrorListNames::State::Missing);
    said.add(placerule::copiedToErrorsText(QStringLiteral("txt")), QStringLiteral("y.txt"), QStringLiteral("D:\\A\\x.txt\\"));
    said.add(placerule::copiedErrorsText(QStringLiteral("doc")), QStringLiteral("y.txt"), QStringLiteral("E:\\B\\"));
    said.add(QStringLiteral("Could Not Copy to CD"), QStringLiteral("z.txt"), QStringLiteral("C:\\Z\\"));
    said.add(placerule::kNoFreePlaceText, QStringLiteral("w.txt"), QStringLiteral("C:\\W\\"));
    EXPECT_EQ(said.state(), placerule::ErrorListNames::State::Whole);
    const auto& copies = said.errorsCopiesOf(u"y.txt");
    ASSERT_EQ(copies.size(), 2);
    EXPECT_EQ(copies.at(0).suffix, QStringLiteral("txt"));
    EXPECT_EQ(copies.at(0).folder, QStringLiteral("D:\\A\\x.txt\\"));
    EXPECT_EQ(copies.at(1).suffix, QStringLiteral("doc"));
    EXPECT_TRUE(said.errorsCopiesOf(u"w.txt").isEmpty());
    EXPECT_TRUE(said.errorsCopiesOf(u"z.txt").isEmpty());
    // A second copy only where the copy list names the file as copied too,
    // or cannot be read.
    EXPECT_TRUE(said.wantsCopyList());
    EXPECT_FALSE(said.mayHaveSecondCopy(u"D:\\A\\x.txt\\", u"y.txt"));
    said.addCopied(u"D:\\A\\x.txt\\", u"y.txt");
    said.addCopied(u"C:\\W\\", u"w.txt");
    EXPECT_TRUE(said.mayHaveSecondCopy(u"D:\\A\\x.txt\\", u"y.txt"));
    EXPECT_FALSE(said.mayHaveSecondCopy(u"C:\\W\\", u"w.txt"));
    EXPECT_FALSE(said.mayHaveSecondCopy(u"C:\\Z\\", u"z.txt"));
    said.setCopyListUnreadable();
    EXPECT_TRUE(said.mayHaveSecondCopy(u"C:\\Z\\", u"z.txt"));
    EXPECT_FALSE(said.mayHaveSecondCopy(u"C:\\W\\", u"w.txt"));
}
