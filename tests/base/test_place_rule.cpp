// The one rule of a place on a disc, without a disc: the writer's places,
// and what a disc's error list says of the records of its list. (Where each
// record's enciphered work copy lies: tests/encrypted.)
#include "base/ListFile.h"
#include "base/PlaceRule.h"
#include "support/PlaceRulePrint.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

using placerule::Fate;

namespace {

const QString kTaken = QStringLiteral("Could Not Copy, ITS PLACE ON THE DISC IS TAKEN");
const QString kGone = QStringLiteral("Could Not Copy, FILE NOT FOUND");

} // namespace

// The writer goes through a list's records in list order: a record whose
// place is taken is refused whatever its file; otherwise the one whose file
// could be copied takes the place.
TEST(PlaceRule, TheFirstRecordOfAPlaceWhoseFileCouldBeCopiedHasIt)
{
    const struct {
        const char* what;
        QVector<bool> copied; // each record of one place, in list order
        QVector<Fate> fates;
    } cases[] = {
        {"one, copied", {true}, {Fate::Owner}},
        {"one, not copied", {false}, {Fate::NotCopied}},
        {"the first copied", {true, true, false}, {Fate::Owner, Fate::PlaceTaken, Fate::PlaceTaken}},
        {"the first not copied", {false, true, true}, {Fate::NotCopied, Fate::Owner, Fate::PlaceTaken}},
        {"none copied", {false, false}, {Fate::NotCopied, Fate::NotCopied}},
    };
    auto layout = [](const QString& suffix, const QString& folder, const QString& name) {
        return placerule::layoutOf(suffix, folder, name, false);
    };
    const QString txt = QStringLiteral("txt"), name = QStringLiteral("a.txt");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        placerule::PlaceMap places;
        const QStringList folders = {QStringLiteral("C:\\Docs\\"), QStringLiteral("D:\\Docs\\"),
                                     QStringLiteral("E:\\Docs\\")};
        QVector<Fate> fates;
        for (int i = 0; i < c.copied.size(); ++i) {
            const placerule::Layout l = layout(txt, folders.at(i), name);
            bool asked = false;
            const bool taken = places.ask(l, i).what == placerule::PlaceMap::Ask::Taken;
            const Fate f = placerule::fate(taken, [&] {
                asked = true;
                return c.copied.at(i);
            });
            // The file of a record whose place is taken is not looked at.
            EXPECT_EQ(asked, f != Fate::PlaceTaken) << i;
            if (f == Fate::Owner)
                places.take(l, i);
            fates << f;
        }
        EXPECT_EQ(fates, c.fates);
    }
    // Another extension, folder or name (letter case and all) is another
    // place; another drive is not.
    placerule::PlaceMap places;
    places.take(layout(txt, QStringLiteral("C:\\Docs\\"), name), 0);
    auto taken = [&](const QString& suffix, const QString& folder, const QString& n) {
        return places.ask(layout(suffix, folder, n), 1).what == placerule::PlaceMap::Ask::Taken;
    };
    EXPECT_TRUE(taken(txt, QStringLiteral("D:\\Docs\\"), name));
    EXPECT_FALSE(taken(QStringLiteral("doc"), QStringLiteral("C:\\Docs\\"), name));
    EXPECT_FALSE(taken(txt, QStringLiteral("C:\\Docs\\Sub\\"), name));
    EXPECT_FALSE(taken(txt, QStringLiteral("C:\\docs\\"), name));
    EXPECT_FALSE(taken(txt, QStringLiteral("C:\\Docs\\"), QStringLiteral("A.txt")));
    // The record itself asking again (its row planned anew) finds it free.
    EXPECT_EQ(places.ask(layout(txt, QStringLiteral("D:\\Docs\\"), name), 0).what, placerule::PlaceMap::Ask::Free);
}

// The error list names the records the writer did not put at their place,
// in the order it met them: of the records of one file, those it could not
// copy come first, those it refused last. Read back with the same rule, the
// records of a place get the fates the writer gave them.
TEST(PlaceRule, TheErrorListTellsTheFateOfEveryRecordOfAPlace)
{
    const QString c = QStringLiteral("C:\\Docs\\"), d = QStringLiteral("D:\\Docs\\");
    const QString unreadable = QStringLiteral("Could Not Copy, FILE NOT READABLE - Permission denied");
    const struct {
        const char* what;
        QStringList folders;           // the records of one place (a.txt), in list order
        QVector<QStringList> errors;   // the error list: text, name, folder
        QVector<Fate> fates;
    } cases[] = {
        {"no error list: the first has it", {c, d}, {}, {Fate::Owner, Fate::PlaceTaken}},
        {"the second refused", {c, d}, {{kTaken, "a.txt", d}}, {Fate::Owner, Fate::PlaceTaken}},
        {"the first not copied", {c, d}, {{unreadable, "a.txt", c}}, {Fate::NotCopied, Fate::Owner}},
        {"the first not copied, the third refused", {c, d, c}, {{kGone, "a.txt", c}, {kTaken, "a.txt", c}},
         {Fate::NotCopied, Fate::Owner, Fate::PlaceTaken}},
        {"one file twice, the second refused", {c, c}, {{kTaken, "a.txt", c}}, {Fate::Owner, Fate::PlaceTaken}},
        {"one file twice, neither copied", {c, c}, {{kGone, "a.txt", c}, {kGone, "a.txt", c}},
         {Fate::NotCopied, Fate::NotCopied}},
        {"both not copied", {c, d}, {{kGone, "a.txt", c}, {kGone, "a.txt", d}}, {Fate::NotCopied, Fate::NotCopied}},
        // The one the writer took the place for could not be put there (its
        // folder's names too many for the disc): the place is empty.
        {"taken, then left out", {c, d},
         {{QStringLiteral("Could Not Copy, FOLDER HOLDS TOO MANY LONG NAMES"), "a.txt", c}, {kTaken, "a.txt", d}},
         {Fate::NotCopied, Fate::PlaceTaken}},
        // Records that name another file, a folder or a name set aside at
        // the listing say nothing of these.
        {"others named",
         {c, d},
         {{kGone, "b.txt", c},
          {kGone, "A.txt", d},
          {kGone, "a.txt", QStringLiteral("d:\\Docs\\")},
          {QStringLiteral("Could Not Copy, FOLDER NOT READABLE - Permission denied"), QString(), c},
          {listfile::nameSetAsideText(), "a.txt", c}},
         {Fate::Owner, Fate::PlaceTaken}},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        placerule::ErrorListNames said;
        for (const QStringList& e : t.errors)
            said.add(e.at(0), e.at(1), e.at(2));
        QHash<QString, qsizetype> of, seen;
        for (const QString& f : t.folders)
            ++of[f];
        bool taken = false;
        QVector<Fate> fates;
        for (const QString& f : t.folders) {
            const Fate fate = placerule::fateOnDisc(said.said(f, u"a.txt", seen[f]++, of[f]), [&] { return taken; });
            taken = taken || fate == Fate::Owner;
            fates << fate;
        }
        EXPECT_EQ(fates, t.fates);
    }
    placerule::ErrorListNames said;
    said.add(kGone, QStringLiteral("a.txt"), c);
    EXPECT_TRUE(said.names(c, u"a.txt"));
    EXPECT_FALSE(said.names(d, u"a.txt"));
    EXPECT_FALSE(said.mayName(u"b.txt"));
}
