// A setting the database refuses is never shown, kept or logged as saved.
// Every tick and list of the settings that the user changes (the extension
// catalogue's two lists, one row or all at once; the extension lists of the
// listing windows that store their ticks; the splash's menu tick) and the
// licence, each against a database that refuses: read-only, a row gone,
// a refusal part-way through a change of every row. And a catalogue that
// holds one extension twice: a tick of either row stands for the extension.
#include "../listing/ListingFixture.h"
#include "support/FreshDatabase.h"
#include "ShellFakes.h"

#include "encrypted/FilelistingEncrypt.h"
#include "listing/Filelisting.h"
#include "scope/ConfigList.h"
#include "shell/EULA.h"
#include "shell/MenuItems.h"
#include "support/ReadOnlyDatabase.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <functional>
#include <optional>

namespace {

// Runs SQL on a database of the program, as another program (or the user
// with sqlite3) would.
void sql(void (*open)(), const QString& statement)
{
    open();
    QSqlQuery q(QSqlDatabase::database(ACCDATA::DbConnection()));
    EXPECT_TRUE(q.exec(statement)) << statement.toStdString();
}

// The catalogue as stored: "suffix=SEL" of every row with a suffix, in
// table order (the order the lists show).
QStringList storedTicks()
{
    QStringList out;
    ACCDATA::OpenFilesDatabase();
    QSqlQuery q(QSqlDatabase::database(ACCDATA::DbConnection()));
    EXPECT_TRUE(q.exec(QStringLiteral("SELECT suf, SEL FROM SUFFIX ORDER BY rowid")));
    while (q.next()) {
        if (!q.value(0).toString().isEmpty())
            out << q.value(0).toString() + QLatin1Char('=') + q.value(1).toString();
    }
    return out;
}

// A list as shown: "suffix=1" for a ticked row, "suffix=0" else.
QStringList shownTicks(QTreeWidget* list)
{
    QStringList out;
    for (int i = 0; list && i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(0) + QLatin1Char('=')
                + (list->topLevelItem(i)->checkState(0) == Qt::Checked ? QLatin1Char('1') : QLatin1Char('0'));
    return out;
}

} // namespace

class RefusedSaves : public ListingTest {
protected:
    void SetUp() override
    {
        ListingTest::SetUp();
        ACCDATA::EnsureDatabases();
        ConfigList::TickAllFlag = 0;
        forms::registerForm(QStringLiteral("Menu"), [] { return new fakes::FakeMenu; });
    }

    // A list of extensions the user works in, and how the window gets it
    // shown.
    struct List {
        const char* what;
        std::function<QTreeWidget*()> show;
        bool logs;          // a tick of it is logged
        bool headingTicksAll; // its "Extension" heading ticks every row and stores it
    };
    std::vector<List> lists()
    {
        auto configList = [] {
            ctx().BusyFlag = 1;
            return forms::load<ConfigList>(QStringLiteral("ConfigList"));
        };
        return {
            {"the catalogue's editor",
             [=] {
                 ConfigList* w = configList();
                 return w ? w->findChild<QTreeWidget*>(QStringLiteral("List3")) : nullptr;
             },
             true, true},
            {"the catalogue's scan",
             [=] {
                 ctx().ScanRoots = {};
                 ConfigList* w = configList();
                 if (!w)
                     return static_cast<QTreeWidget*>(nullptr);
                 w->findChild<QPushButton*>(QStringLiteral("Command9"))->click(); // "Search File List"
                 return w->findChild<QTreeWidget*>(QStringLiteral("list1"));
             },
             false, true},
            {"the full backup's extension editor",
             [] {
                 auto* w = forms::load<Filelisting>(QStringLiteral("Filelisting"));
                 if (!w)
                     return static_cast<QTreeWidget*>(nullptr);
                 w->LoadExtensionEditorList();
                 return w->findChild<QTreeWidget*>(QStringLiteral("List3"));
             },
             false, false},
            {"the encrypted backup's extensions",
             [] {
                 auto* w = forms::load<FilelistingMANEncrypt>(QStringLiteral("FilelistingMANEncrypt"));
                 if (!w)
                     return static_cast<QTreeWidget*>(nullptr);
                 w->LoadExtensionList();
                 return w->findChild<QTreeWidget*>(QStringLiteral("list1"));
             },
             false, false},
        };
    }

    void closeWindows()
    {
        for (const char* f : {"ConfigList", "Filelisting", "FilelistingMANEncrypt"})
            forms::unload(QLatin1String(f));
        settle();
    }

    static void tick(QTreeWidget* list, int row, bool on)
    {
        list->topLevelItem(row)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    }
    static int rowOf(QTreeWidget* list, const QString& text, int nth = 0)
    {
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            if (list->topLevelItem(i)->text(0) == text && nth-- == 0)
                return i;
        }
        return -1;
    }
};

// One tick, or every row at once from the "Extension" heading, that the
// catalogue refuses: one box says why, the catalogue stays as it was, the
// list shows what the catalogue holds, and nothing is logged.
TEST_F(RefusedSaves, ATickTheCatalogueRefusesIsNeitherShownNorLogged)
{
    struct Fault {
        const char* what;
        bool all;                         // the heading's tick-all, else one row
        std::function<void()> make;       // before the tick
        std::function<void()> undo;       // after it
        const char* box = nullptr;        // the box's text, when it is the program's own
    };
    std::optional<ReadOnlyDatabase> readOnly;
    const Fault faults[] = {
        {"a read-only catalogue, one row", false, [&] { readOnly.emplace(ACCDATA::OpenFilesDatabase); },
         [&] { readOnly.reset(); }},
        {"a read-only catalogue, every row", true, [&] { readOnly.emplace(ACCDATA::OpenFilesDatabase); },
         [&] { readOnly.reset(); }},
        {"the row gone from the catalogue", false,
         [] { sql(ACCDATA::OpenFilesDatabase, QStringLiteral("DELETE FROM SUFFIX WHERE suf = '.doc'")); }, [] {},
         "Failed to locate File Extension in database"},
        {"a refusal part-way through every row", true,
         [] {
             sql(ACCDATA::OpenFilesDatabase,
                 QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF SEL ON SUFFIX WHEN OLD.rowid = "
                                "(SELECT rowid FROM SUFFIX ORDER BY rowid LIMIT 1 OFFSET 13) "
                                "BEGIN SELECT RAISE(ABORT, 'attempt to write a readonly database'); END"));
         },
         [] { sql(ACCDATA::OpenFilesDatabase, QStringLiteral("DROP TRIGGER refuse")); }},
    };
    for (const List& l : lists()) {
        for (const Fault& f : faults) {
            if (f.all && !l.headingTicksAll)
                continue;
            SCOPED_TRACE(std::string(l.what) + ", " + f.what);
            // Each case from the catalogue as shipped.
            freshDatabase(databases::Files);
            ACCDATA::EnsureDatabases();
            QTreeWidget* list = l.show();
            ASSERT_NE(list, nullptr);
            const int doc = rowOf(list, QStringLiteral(".doc"));
            ASSERT_GE(doc, 0);
            const QStringList shownBefore = shownTicks(list);
            boxes.clear();
            const int logged = int(logRows().size());
            const int flag = ConfigList::TickAllFlag;
            f.make();
            const QStringList storedBefore = storedTicks();
            if (f.all)
                emit list->header()->sectionClicked(0);
            else
                tick(list, doc, list->topLevelItem(doc)->checkState(0) != Qt::Checked);
            f.undo();
            EXPECT_EQ(boxes.shown.size(), 1) << boxes.texts().join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(boxes.shown.value(0).icon, platform::MsgIcon::Critical);
            if (f.box) {
                EXPECT_EQ(boxes.shown.value(0).text, QString::fromLatin1(f.box));
            } else {
                // What was not stored, that the selection stays as it was,
                // and why.
                EXPECT_TRUE(boxes.shown.value(0).text.startsWith(
                    f.all ? QStringLiteral("The selection of every file extension could not be saved, the previous "
                                           "selections stay in force: ")
                          : QStringLiteral("The selection of .doc could not be saved, the previous selection stays "
                                           "in force: ")))
                    << boxes.shown.value(0).text.toStdString();
            }
            EXPECT_EQ(storedTicks(), storedBefore);
            EXPECT_EQ(shownTicks(list), shownBefore) << "the list shows what the catalogue holds";
            EXPECT_EQ(ConfigList::TickAllFlag, flag) << "the next click tries the same again";
            EXPECT_EQ(int(logRows().size()), logged) << "nothing is logged as done";
            EXPECT_TRUE(list->isEnabled());
            closeWindows();
        }
    }
}

// A catalogue that holds one extension twice (an older or hand-made one):
// a tick of either row stands for the extension, stored in both rows and
// shown on both, and logged (where ticks are logged) as what is stored.
TEST_F(RefusedSaves, ATickOfAnExtensionTheCatalogueHoldsTwiceStandsForBoth)
{
    for (const List& l : lists()) {
        for (int nth : {1, 0}) {
            SCOPED_TRACE(std::string(l.what) + (nth ? ", the second row" : ", the first row"));
            sql(ACCDATA::OpenFilesDatabase, QStringLiteral("DELETE FROM SUFFIX WHERE suf = '.dup'"));
            for (const char* desc : {"first", "second"})
                sql(ACCDATA::OpenFilesDatabase,
                    QStringLiteral("INSERT INTO SUFFIX (suf, Desc, CAT, SEL) VALUES ('.dup', '%1', 'User Defined', 0)")
                        .arg(QLatin1String(desc)));
            QTreeWidget* list = l.show();
            ASSERT_NE(list, nullptr);
            const int row = rowOf(list, QStringLiteral(".dup"), nth);
            ASSERT_GE(row, 0);
            boxes.clear();
            const int logged = int(logRows().size());
            tick(list, row, true);
            EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(storedTicks().filter(QStringLiteral(".dup=")), QStringList(2, QStringLiteral(".dup=1")));
            EXPECT_EQ(shownTicks(list).filter(QStringLiteral(".dup=")), QStringList(2, QStringLiteral(".dup=1")));
            const QVector<QStringList> rows = logRows();
            if (l.logs) {
                ASSERT_EQ(int(rows.size()), logged + 1);
                EXPECT_EQ(rows.last().value(6), QStringLiteral("File Extension added [.dup] into Backup Search"));
            } else {
                EXPECT_EQ(int(rows.size()), logged);
            }
            // And off again, from the other row.
            tick(list, rowOf(list, QStringLiteral(".dup"), 1 - nth), false);
            EXPECT_EQ(storedTicks().filter(QStringLiteral(".dup=")), QStringList(2, QStringLiteral(".dup=0")));
            EXPECT_EQ(shownTicks(list).filter(QStringLiteral(".dup=")), QStringList(2, QStringLiteral(".dup=0")));
            if (l.logs) {
                EXPECT_EQ(logRows().last().value(6),
                          QStringLiteral("File Extension removed [.dup] from Backup Search"));
            }
            closeWindows();
        }
    }
}

// Rows of one extension in two letter cases (".txt" as shipped, ".TXT" added
// by hand): a tick or an untick of either stands for the extension, stored
// in both rows and shown on both.
TEST_F(RefusedSaves, ATickOfAnExtensionInTwoLetterCasesStandsForBoth)
{
    for (const List& l : lists()) {
        for (const char* changed : {".txt", ".TXT"}) {
            SCOPED_TRACE(std::string(l.what) + ", " + changed);
            sql(ACCDATA::OpenFilesDatabase, QStringLiteral("DELETE FROM SUFFIX WHERE suf = '.TXT'"));
            sql(ACCDATA::OpenFilesDatabase, QStringLiteral("UPDATE SUFFIX SET SEL = 1 WHERE suf = '.txt'"));
            sql(ACCDATA::OpenFilesDatabase,
                QStringLiteral("INSERT INTO SUFFIX (suf, Desc, CAT, SEL) VALUES ('.TXT', 'upper', 'User Defined', 1)"));
            const auto both = [](const QStringList& ticks) {
                return ticks.filter(QRegularExpression(QStringLiteral("^\\.(txt|TXT)=")));
            };
            QTreeWidget* list = l.show();
            ASSERT_NE(list, nullptr);
            ASSERT_EQ(both(shownTicks(list)), (QStringList{".txt=1", ".TXT=1"}));
            boxes.clear();
            const int row = rowOf(list, QString::fromLatin1(changed));
            ASSERT_GE(row, 0);
            tick(list, row, false);
            EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(both(storedTicks()), (QStringList{".txt=0", ".TXT=0"}));
            EXPECT_EQ(both(shownTicks(list)), (QStringList{".txt=0", ".TXT=0"}));
            if (l.logs) {
                EXPECT_EQ(logRows().last().value(6), QStringLiteral("File Extension removed [") + QLatin1String(changed)
                                                         + QStringLiteral("] from Backup Search"));
            }
            tick(list, row, true);
            EXPECT_EQ(both(storedTicks()), (QStringList{".txt=1", ".TXT=1"}));
            EXPECT_EQ(both(shownTicks(list)), (QStringList{".txt=1", ".TXT=1"}));
            closeWindows();
        }
    }
}

// The settings row refuses (read-only, or the row is gone): the splash's
// menu tick shows what is stored, and the licence's acceptance is logged as
// not stored (it holds for this start only; the next start asks again).
TEST_F(RefusedSaves, ASettingTheSettingsRowRefusesIsNeitherShownNorLoggedAsSaved)
{
    struct Fault {
        const char* what;
        std::function<void()> make;
        std::function<void()> undo;
    };
    std::optional<ReadOnlyDatabase> readOnly;
    const Fault faults[] = {
        {"a read-only settings database", [&] { readOnly.emplace(ACCDATA::OpenDataDatabase); },
         [&] { readOnly.reset(); }},
        {"the settings row gone", [] { sql(ACCDATA::OpenDataDatabase, QStringLiteral("DELETE FROM userdata")); },
         [] {
             sql(ACCDATA::OpenDataDatabase, QStringLiteral("INSERT INTO userdata (WRITEDEV, EULA, WELVID, WRITESPEED, "
                                                           "UPASSWORD) VALUES (1000, 0, 0, 0, '0')"));
         }},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.what);
        // The splash's tick in the menu.
        {
            ctx().SkipWelcomeScreen = 0;
            ACCDATA::SaveWelcomeVideoFlag();
            Form* menu = forms::load(QStringLiteral("Menu"));
            ASSERT_NE(menu, nullptr);
            auto* vlm = menu->findChild<QAction*>(QStringLiteral("vlm"));
            ASSERT_NE(vlm, nullptr);
            ASSERT_TRUE(vlm->isChecked());
            boxes.clear();
            f.make();
            vlm->setChecked(false); // the user's click turns it over, then the item runs
            MenuItems::vlm_Click();
            f.undo();
            EXPECT_EQ(boxes.shown.size(), 1);
            EXPECT_TRUE(boxes.shown.value(0).text.startsWith(
                QStringLiteral("The Play Welcome Screen choice could not be saved, the previous choice stays in force: ")))
                << boxes.shown.value(0).text.toStdString();
            EXPECT_TRUE(vlm->isChecked()) << "the splash still plays";
            EXPECT_EQ(ctx().SkipWelcomeScreen, 0);
            EXPECT_EQ(fakes::storedUserdata("WELVID"), 0);
            forms::unload(QStringLiteral("Menu"));
            settle();
        }
        // The licence.
        {
            ctx().EulaAccepted = 0;
            ACCDATA::SaveEulaFlag();
            auto* eula = forms::load<EULA>(QStringLiteral("EULA"));
            ASSERT_NE(eula, nullptr);
            boxes.clear();
            const int logged = int(logRows().size());
            f.make();
            eula->findChild<QCheckBox*>(QStringLiteral("Check1"))->setChecked(true);
            QTest::mouseClick(eula->findChild<QPushButton*>(QStringLiteral("Command2")), Qt::LeftButton);
            f.undo();
            EXPECT_EQ(boxes.shown.size(), 1);
            EXPECT_EQ(boxes.shown.value(0).icon, platform::MsgIcon::Critical);
            EXPECT_TRUE(boxes.shown.value(0).text.startsWith(
                QStringLiteral("The acceptance of the End User License Agreement could not be saved, it holds for this "
                               "start only: ")))
                << boxes.shown.value(0).text.toStdString();
            EXPECT_EQ(fakes::storedUserdata("EULA"), 0);
            const QVector<QStringList> rows = logRows();
            EXPECT_EQ(int(rows.size()), logged + 1);
            EXPECT_EQ(rows.last().value(2), QStringLiteral("EULA"));
            EXPECT_TRUE(rows.last().value(6).startsWith(
                QStringLiteral("End User License Accepted for this start only, it could not be stored - ")))
                << rows.last().value(6).toStdString();
            EXPECT_EQ(ctx().EulaAccepted, 1) << "accepted for this start";
            forms::unloadAll();
            settle();
        }
    }
}
