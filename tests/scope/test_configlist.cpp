/*
 * These tests drive the file extension window through its own widgets and then compare what the
 * widgets show with the catalogue rows, the log rows and the message boxes recorded by the
 * fixture. The first fixture puts the window's static values back to their start, opens the window
 * and offers helpers that type, tick, double-click and click headings. The second builds on it
 * with a prepared file tree, a fixed set of ticked suffixes and one scan root, so that counts and
 * sizes can be worked out by hand. In both, catalogue rows are mostly added before open(), because
 * the window reads the catalogue while it loads. The window goes back and forth between an editor
 * view (Frame9, list3) and a search view (Frame6, list1), and the tests follow it there.
 */
#include "engine/DriveList.h"
#include "scope/ConfigList.h"
#include "shell/ACCDATA.h"
#include "shell/Form.h"
#include "shell/RunContext.h"
#include "support/CatalogueRows.h"
#include "support/Fixture.h"
#include "support/HeldDatabase.h"
#include "support/ReadOnlyDatabase.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

namespace {

// Counts the rows whose suffix is exactly this text, letter case included: a stored ".Foo" does
// not count as ".foo". The rows are fetched on each call, so a call after a press sees what the
// press stored.
int rowsWith(const QString& suf)
{
    int n = 0;
    for (const CatalogueRow& r : catalogueRows())
        n += r.suf == suf ? 1 : 0;
    return n;
}

// Gives the SEL of the first row with this suffix. Without such a row it returns -99, which equals
// neither 0 nor 1, so a check for ticked or for unticked fails on a missing row instead of passing
// by accident.
int selOf(const QString& suf)
{
    for (const CatalogueRow& r : catalogueRows()) {
        if (r.suf == suf)
            return r.sel;
    }
    return -99;
}

// Every row's SEL: 1 for the listed suffixes, 0 for the others.
void selectOnly(const QStringList& ticked)
{
    ACCDATA::OpenFilesDatabase();
    ACCDATA::Recordset& rs = ACCDATA::DbRecordset();
    // An ASSERT leaves just this helper, not the test or SetUp that called it. It also needs a
    // function that returns void, which is why the helper hands no result back.
    ASSERT_TRUE(rs.open(QStringLiteral("SUFFIX")));
    for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
        // The suffix is read by its position in the row, field 1, while SEL is written by name. A
        // change in the column order of SUFFIX would therefore break the match here without an
        // error. The comparison is exact, so the list must give each suffix as stored, with its
        // dot.
        rs.setField(QStringLiteral("SEL"), ticked.contains(rs.field(1).toString()) ? 1 : 0);
        ASSERT_TRUE(rs.update());
    }
    rs.close();
}

} // namespace

// Shared ground for the window tests. A test prepares the catalogue and the run context, calls
// open() and then reaches the widgets through child(), which looks them up by object name under w.
// After the window is unloaded, open() has to run again before w or any helper that relies on it
// is used.
class ConfigListTest : public CorvaneTest {
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        // The values of the window live as long as the program; a test
        // starts as the program does.
        ConfigList::TickAllFlag = 0;
        ConfigList::SelectionSuffix.clear();
        ConfigList::SelectionValue = 0;
        // This comes before any test body, since many tests add catalogue rows before they open
        // the window and need the database by then.
        ACCDATA::EnsureDatabases();
    }

    ConfigList* open()
    {
        // Marks the program as busy before the window loads. The tests that expect BusyFlag to be
        // 0 after a failed load or an exit would prove nothing if it had been 0 from the start.
        ctx().BusyFlag = 1;
        w = forms::load<ConfigList>(QStringLiteral("ConfigList"));
        EXPECT_NE(w, nullptr);
        return w;
    }

    template <class T>
    T* child(const char* name) const
    {
        // Looks the widget up by type and object name among the children of the window. A missing
        // one is reported by name with EXPECT, because a gtest ASSERT cannot be used in a function
        // that returns a value. The null pointer still goes back to the caller, so a test that is
        // unsure of a widget checks the result first.
        T* c = w ? w->findChild<T*>(QLatin1String(name)) : nullptr;
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    QPushButton* button(const char* name) const { return child<QPushButton>(name); }
    QLineEdit* text2() const { return child<QLineEdit>("Text2"); }
    QLineEdit* text3() const { return child<QLineEdit>("Text3"); }
    QTreeWidget* list3() const { return child<QTreeWidget>("List3"); }
    QTreeWidget* list1() const { return child<QTreeWidget>("list1"); }
    QString label(const char* name) const { return child<QLabel>(name)->text(); }

    // Finds the first top-level row whose column 0 equals the text exactly, or null if there is
    // none. Of two rows with one suffix it gives the upper one, so the test that deletes the
    // second of a pair walks the list itself.
    static QTreeWidgetItem* rowOf(QTreeWidget* list, const QString& text)
    {
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            if (list->topLevelItem(i)->text(0) == text)
                return list->topLevelItem(i);
        }
        return nullptr;
    }
    static QStringList rowTexts(QTreeWidget* list)
    {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out << list->topLevelItem(i)->text(0);
        return out;
    }

    void doubleClick(QTreeWidget* list, const QString& text)
    {
        QTreeWidgetItem* item = rowOf(list, text);
        ASSERT_NE(item, nullptr) << text.toStdString();
        // A real double-click makes the row current before the signal goes out, so the helper does
        // the same in that order. Emitting the signal directly needs no position on the screen and
        // works for a row that is scrolled out of view.
        list->setCurrentItem(item);
        emit list->itemDoubleClicked(item, 0);
    }

    // The user ticks or unticks a row's check box.
    void userTick(QTreeWidget* list, const QString& text, bool on)
    {
        QTreeWidgetItem* item = rowOf(list, text);
        ASSERT_NE(item, nullptr) << text.toStdString();
        // Qt emits itemChanged only when the check state really changes. Ticking a row that is
        // already ticked therefore reaches no handler and stores nothing, and a test that needs a
        // reaction has to ask for the opposite of the present state.
        item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    }

    // Emits the header's signal directly, so it reaches the handler whether or not the header is
    // visible or takes clicks. clickHeading() below goes through the mouse events instead and also
    // shows that a user could make that click.
    void headerClick(QTreeWidget* list, int column) { emit list->header()->sectionClicked(column); }
    // A click of the mouse on a column heading of the list, as the user
    // gives it.
    static void clickHeading(QTreeWidget* list, int column)
    {
        QHeaderView* h = list->header();
        ASSERT_TRUE(h->isVisible());
        // Aims at the middle of the section: a section that starts at 120 and is 80 wide is
        // clicked at x = 160. The middle keeps clear of the edges, where a press would take hold
        // of the resize handle. The viewport position already allows for sideways scrolling.
        const QPoint at(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
    }

    QStringList logTexts()
    {
        QStringList out;
        for (const QStringList& r : logRows())
            out << r.join(QLatin1Char('|'));
        return out;
    }
    bool logged(const QString& text)
    {
        for (const QStringList& r : logRows()) {
            // QStringList::contains compares whole entries, so the text must be the complete
            // content of one log field. A message that merely begins with the text does not count
            // as logged.
            if (r.contains(text))
                return true;
        }
        return false;
    }

    void typeSuffixAndDescription(const QString& suffix, const QString& description)
    {
        // keyClicks sends one key event per character, so the text passes through the key handling
        // of the boxes, which setText would go around. The typed text joins what a box already
        // holds; callers start with empty boxes, either cleared by hand or emptied by an earlier
        // save.
        text2()->setFocus();
        QTest::keyClicks(text2(), suffix);
        text3()->setFocus();
        QTest::keyClicks(text3(), description);
    }

    ConfigList* w = nullptr;
};

// ---------------------------------------------------------------- the editor

TEST_F(ConfigListTest, OpensOnTheEditorWithTheCatalogue)
{
    // The row with the empty suffix goes in before the window opens. It exists in the table but
    // must not appear in the list, which is why the expected texts further down leave out empty
    // suffixes.
    addCatalogueRow(QStringLiteral(""), QStringLiteral("no suffix"), QStringLiteral("User Defined"), 1);
    ASSERT_NE(open(), nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("   Corvane"));
    EXPECT_FALSE(w->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(child<QGroupBox>("Frame9")->isHidden());
    EXPECT_TRUE(child<QGroupBox>("Frame6")->isHidden());
    EXPECT_EQ(w->ScanDone, 0);

    QStringList expected;
    for (const CatalogueRow& r : catalogueRows()) {
        if (!r.suf.isEmpty())
            expected << r.suf;
    }
    ASSERT_FALSE(expected.isEmpty());
    // Comparing the two string lists checks count, content and order at once: the list shows the
    // rows in the order in which the table gives them.
    EXPECT_EQ(rowTexts(list3()), expected);
    for (const CatalogueRow& r : catalogueRows()) {
        // For the row with the empty suffix rowOf finds nothing, so the loop passes over it. That
        // each other row is present was settled by the comparison above, so nothing is missed
        // here.
        if (QTreeWidgetItem* item = rowOf(list3(), r.suf)) {
            EXPECT_EQ(item->checkState(0) == Qt::Checked, r.sel == 1) << r.suf.toStdString();
            EXPECT_EQ(item->text(1), r.desc);
            EXPECT_EQ(item->text(2), r.cat);
        }
    }
    EXPECT_FALSE(button("Command10")->isEnabled());
    EXPECT_TRUE(button("Command11")->isHidden());
    EXPECT_FALSE(button("Command8")->isHidden());
    EXPECT_TRUE(button("Command8")->isEnabled());
    EXPECT_TRUE(button("Command9")->isEnabled());
    EXPECT_TRUE(button("Command1")->isEnabled());
    EXPECT_EQ(child<QComboBox>("Combo1")->currentText(), QStringLiteral("User Defined"));
    EXPECT_TRUE(text2()->text().isEmpty());
    EXPECT_TRUE(text3()->text().isEmpty());
}

// A catalogue that cannot be read when the window opens (here: a database
// without its table) is said, and the window offers nothing to tick or
// edit: it closes, and the program is idle again.
TEST_F(ConfigListTest, ACatalogueThatCannotBeReadIsSaidAndTheWindowCloses)
{
    ACCDATA::OpenFilesDatabase();
    // The statement runs on the program's own connection to the files database, opened just
    // before. The next attempt of the window to read SUFFIX then fails although the database file
    // itself is there.
    ASSERT_TRUE(QSqlQuery(QSqlDatabase::database(ACCDATA::DbConnection())).exec(QStringLiteral("DROP TABLE SUFFIX")));
    ctx().BusyFlag = 1;
    // open() is not used here, since it expects a window and would count the null result as a
    // failure. The load itself has to give null, and the form must not stay registered as loaded.
    EXPECT_EQ(forms::load<ConfigList>(QStringLiteral("ConfigList")), nullptr);
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("ConfigList")));
    ASSERT_EQ(boxes.shown.size(), 1) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(boxes.shown[0].text.startsWith(QStringLiteral("The file extensions could not be read - ")))
        << boxes.shown[0].text.toStdString();
    EXPECT_TRUE(boxes.shown[0].text.contains(QStringLiteral("files.mde"))) << boxes.shown[0].text.toStdString();
    EXPECT_EQ(boxes.shown[0].icon, platform::MsgIcon::Critical);
    EXPECT_EQ(ctx().BusyFlag, 0);
    EXPECT_TRUE(logRows().isEmpty());
}

// Follows one extension from the keys to the table. "AbC" is already "abc" in the box, and Save
// puts the dot in front, so the row is stored as ".abc", ticked and in the category shown in
// Combo1. Afterwards the boxes are empty again, ready for the next entry, and Command10 stays off
// because no row is chosen.
TEST_F(ConfigListTest, SaveAddsATypedExtensionInLowerCaseAndLogsIt)
{
    ASSERT_NE(open(), nullptr);
    typeSuffixAndDescription(QStringLiteral("AbC"), QStringLiteral("My Files"));
    EXPECT_EQ(text2()->text(), QStringLiteral("abc"));
    EXPECT_EQ(text3()->text(), QStringLiteral("my files"));
    button("Command8")->click();

    ASSERT_EQ(rowsWith(QStringLiteral(".abc")), 1);
    for (const CatalogueRow& r : catalogueRows()) {
        if (r.suf == QLatin1String(".abc")) {
            EXPECT_EQ(r.desc, QStringLiteral("my files"));
            EXPECT_EQ(r.cat, QStringLiteral("User Defined"));
            EXPECT_EQ(r.sel, 1);
        }
    }
    EXPECT_TRUE(logged(QStringLiteral("New File Extension [.abc] added to Backup Search"))) << logTexts().join(
        QLatin1Char('\n')).toStdString();
    QTreeWidgetItem* item = rowOf(list3(), QStringLiteral(".abc"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->checkState(0), Qt::Checked);
    EXPECT_EQ(item->text(2), QStringLiteral("User Defined"));
    EXPECT_TRUE(text2()->text().isEmpty());
    EXPECT_TRUE(text3()->text().isEmpty());
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(list3()->isEnabled());
    EXPECT_TRUE(button("Command8")->isEnabled());
    EXPECT_TRUE(button("Command9")->isEnabled());
    EXPECT_TRUE(button("Command1")->isEnabled());
    EXPECT_FALSE(button("Command10")->isEnabled());
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
}

// Runs the suffix box through a table of typed and pasted text, then checks the description box
// and the Enter key. What a box refuses at the keyboard and what it leaves for Save to judge
// differ: a typed dot is dropped with a message, while a pasted one stays.
TEST_F(ConfigListTest, KeyFiltersOfTheTwoBoxes)
{
    struct Case {
        const char* name;
        const char* typed;  // keys typed into the suffix box
        const char* pasted; // then pasted into it
        const char* text;   // what the box holds
        const char* box;    // the message shown, if any
    };
    const Case cases[] = {
        {"upper case becomes lower case", "TXT", "", "txt", ""},
        {"a full stop is refused with a word", "a.b", "", "ab", "Do not enter the fullstop, only the suffix"},
        {"signs that cannot name a folder stay, for Save to refuse", "X/Y Z*?", "", "x/y z*?", ""},
        {"the marks _+~- stay", "C++~_-1", "", "c++~_-1", ""},
        {"at most 10 characters", "abcdefghijklm", "", "abcdefghij", ""},
        {"pasted text is taken in lower case, for Save to judge", "", "My.Ext/2", "my.ext/2", ""},
        {"pasted dots stay, for Save to refuse ..", "a", "..B..", "a..b..", ""},
    };
    ASSERT_NE(open(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The message boxes and the suffix box carry over from one case to the next, so both are
        // emptied first. Otherwise the message of the full stop case would be counted in the cases
        // after it.
        boxes.clear();
        text2()->clear();
        text2()->setFocus();
        QTest::keyClicks(text2(), QString::fromUtf8(c.typed));
        if (*c.pasted) {
            QApplication::clipboard()->setText(QString::fromUtf8(c.pasted));
            // The paste goes in at the cursor, after the typed keys: with "a" typed and "..B.." on
            // the clipboard the box ends up with "a..b..". Going through the clipboard and Ctrl+V
            // takes the route of the user, which raises no key event per character.
            QTest::keyClick(text2(), Qt::Key_V, Qt::ControlModifier);
        }
        EXPECT_EQ(text2()->text(), QString::fromUtf8(c.text));
        if (*c.box) {
            ASSERT_EQ(boxes.shown.size(), 1);
            EXPECT_EQ(boxes.shown[0].text, QString::fromUtf8(c.box));
            EXPECT_EQ(boxes.shown[0].icon, platform::MsgIcon::Critical);
            EXPECT_TRUE(w->isVisible());
        } else {
            EXPECT_TRUE(boxes.shown.isEmpty());
        }
    }

    // The description box takes any character, in lower case, typed or pasted.
    text3()->clear();
    text3()->setFocus();
    QTest::keyClicks(text3(), QStringLiteral("Photos.Of 2024"));
    EXPECT_EQ(text3()->text(), QStringLiteral("photos.of 2024"));
    QApplication::clipboard()->setText(QStringLiteral(" AND MORE"));
    QTest::keyClick(text3(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(text3()->text(), QStringLiteral("photos.of 2024 and more"));

    // Enter moves between the boxes and never saves.
    const int before = catalogueRows().size();
    w->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(w, 2000));
    // The description box still holds text from above, so with "zzz" here both boxes are filled
    // and a save would be possible. If Enter triggered one, a row would be added and the count at
    // the end would differ from the one taken before.
    text2()->setText(QStringLiteral("zzz"));
    text2()->setFocus();
    QTest::keyClick(text2(), Qt::Key_Return);
    EXPECT_EQ(w->focusWidget(), text3());
    QTest::keyClick(text3(), Qt::Key_Return);
    EXPECT_EQ(w->focusWidget(), text2());
    EXPECT_EQ(catalogueRows().size(), before);
}

TEST_F(ConfigListTest, RefusalsOfSave)
{
    // The row is stored with a capital letter, which typing in the window cannot produce. It shows
    // that Save ignores letter case when it looks for a duplicate: the typed "foo" is refused
    // because of ".Foo".
    addCatalogueRow(QStringLiteral(".Foo"), QStringLiteral("an old row"), QStringLiteral("User Defined"), 1);
    ASSERT_EQ(rowsWith(QStringLiteral(".txt")), 1);
    struct Case {
        const char* name;
        const char* suffix;
        const char* description;
        const char* box;
        const char* lookFor; // rows that must stay as many as before
    };
    const Case cases[] = {
        {"the same suffix", "txt", "text", "txt: suffix already exists", ".txt"},
        {"the same suffix in another letter case", "foo", "foo files", "foo: suffix already exists", ".foo"},
        {"no description", "qqq", "", "Enter a Suffix and Description!", ".qqq"},
        {"no suffix", "", "something", "Enter a Suffix and Description!", ".something"},
    };
    ASSERT_NE(open(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        text2()->clear();
        text3()->clear();
        const int rowsBefore = catalogueRows().size();
        const int logBefore = logRows().size();
        typeSuffixAndDescription(QString::fromUtf8(c.suffix), QString::fromUtf8(c.description));
        button("Command8")->click();
        EXPECT_EQ(catalogueRows().size(), rowsBefore);
        // The comparison yields 1 for ".txt" and 0 for the other suffixes. The case "foo" also
        // expects 0, although ".Foo" is stored, because rowsWith heeds letter case; a count of 1
        // would mean that a second row ".foo" had been added.
        EXPECT_EQ(rowsWith(QString::fromUtf8(c.lookFor)), 0 + (QString::fromUtf8(c.lookFor) == QLatin1String(".txt")));
        EXPECT_EQ(logRows().size(), logBefore) << "nothing was added, so nothing is logged";
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].text, QString::fromUtf8(c.box));
        EXPECT_EQ(boxes.shown[0].icon, platform::MsgIcon::Critical);
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(button("Command8")->isEnabled());
        EXPECT_TRUE(list3()->isEnabled());
        // A refused duplicate empties the boxes, as its suffix is in the list.
        if (QString::fromUtf8(c.box).endsWith(QLatin1String("already exists"))) {
            EXPECT_TRUE(text2()->text().isEmpty() && text3()->text().isEmpty());
        }
    }
    EXPECT_EQ(rowsWith(QStringLiteral(".Foo")), 1);
    // The override cursor is a stack of the whole application. A refusal that left the wait cursor
    // on it would leave the user with it after the message was closed.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Takes the window through choosing, deleting and starting afresh. Choosing a row fills the boxes,
// turns Command10 on and shows Command11 in place of Command8; Command11 or a finished delete
// brings Command8 back. The later parts rely on the state that the earlier ones leave behind.
TEST_F(ConfigListTest, DoubleClickDeleteAndNew)
{
    addCatalogueRow(QStringLiteral(".abc"), QStringLiteral("mine"), QStringLiteral("User Defined"), 1);
    ASSERT_NE(open(), nullptr);

    // A shipped row cannot be deleted.
    doubleClick(list3(), QStringLiteral(".doc"));
    // The box shows the suffix as stored, with its dot, whereas a new one is typed without it.
    // This is how a chosen row differs in the box from an entry that is still to be saved.
    EXPECT_EQ(text2()->text(), QStringLiteral(".doc"));
    EXPECT_EQ(child<QComboBox>("Combo1")->currentText(), QStringLiteral("Documents"));
    EXPECT_TRUE(button("Command10")->isEnabled());
    button("Command10")->click();
    // A refused delete leaves the row chosen, so the box still shows ".doc" and the user need not
    // pick it again. The same press on a row of the category "User Defined" goes through further
    // down.
    ASSERT_EQ(boxes.texts(), QStringList{QStringLiteral("Cancelled, User Defined extensions only can be deleted")});
    EXPECT_EQ(rowsWith(QStringLiteral(".doc")), 1);
    EXPECT_EQ(text2()->text(), QStringLiteral(".doc"));

    // New File Extension empties the boxes.
    EXPECT_FALSE(button("Command11")->isHidden());
    EXPECT_TRUE(button("Command8")->isHidden());
    button("Command11")->click();
    EXPECT_TRUE(text2()->text().isEmpty());
    EXPECT_EQ(child<QComboBox>("Combo1")->currentText(), QStringLiteral("User Defined"));
    EXPECT_TRUE(button("Command11")->isHidden());
    EXPECT_FALSE(button("Command8")->isHidden());
    EXPECT_FALSE(button("Command10")->isEnabled());

    // A row of the user's goes at once, without a question; the event log
    // says it went.
    boxes.clear();
    doubleClick(list3(), QStringLiteral(".abc"));
    EXPECT_EQ(text2()->text(), QStringLiteral(".abc"));
    EXPECT_EQ(text3()->text(), QStringLiteral("mine"));
    button("Command10")->click();
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_EQ(rowsWith(QStringLiteral(".abc")), 0);
    EXPECT_EQ(rowOf(list3(), QStringLiteral(".abc")), nullptr);
    EXPECT_TRUE(text2()->text().isEmpty());
    EXPECT_TRUE(text3()->text().isEmpty());
    EXPECT_FALSE(button("Command10")->isEnabled());
    EXPECT_FALSE(button("Command8")->isHidden());
    EXPECT_TRUE(button("Command8")->isEnabled());
    EXPECT_EQ(logTexts().size(), 1);
    EXPECT_TRUE(logged(QStringLiteral("File Extension [.abc] deleted from Backup Search")))
        << logTexts().join(QLatin1Char('\n')).toStdString();

    // A row that went from the table meanwhile.
    addCatalogueRow(QStringLiteral(".gone"), QStringLiteral("soon gone"), QStringLiteral("User Defined"), 1);
    button("Command11")->click();
    list3()->clear();
    // The new row was written behind the window's back, so the list has to be filled again before
    // it can be double-clicked.
    w->LoadExtensionEditorList();
    doubleClick(list3(), QStringLiteral(".gone"));
    {
        ACCDATA::OpenFilesDatabase();
        ACCDATA::Recordset& rs = ACCDATA::DbRecordset();
        ASSERT_TRUE(rs.open(QStringLiteral("SUFFIX")));
        // Removes the row from the table while the list still shows it and the window holds it as
        // the chosen one. The recordset is closed before the press, whose own work goes to the
        // same table.
        for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
            if (rs.field(1).toString() == QLatin1String(".gone"))
                rs.deleteCurrent();
        }
        rs.close();
    }
    button("Command10")->click();
    // Boxes were last cleared before the delete of ".abc", which showed none, so this message must
    // be the only one. The stale row leaves the list as well, since nothing in the table stands
    // behind it any more.
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Failed to locate File Extension in database")});
    EXPECT_EQ(rowOf(list3(), QStringLiteral(".gone")), nullptr);
    EXPECT_TRUE(text2()->text().isEmpty());

    // A key typed after a double-click leaves the chosen row.
    doubleClick(list3(), QStringLiteral(".doc"));
    EXPECT_TRUE(button("Command10")->isEnabled());
    // Once the text is edited it no longer stands for the chosen row, so the delete button goes
    // off. Otherwise a press would remove ".doc" while the box shows something else.
    QTest::keyClick(text2(), Qt::Key_X);
    EXPECT_FALSE(button("Command10")->isEnabled());
}

// A delete removes the row the double-click chose and no other: an
// extension of ten characters beside the one of its first nine (both
// added through the window, both ticked), and two rows of one suffix.
TEST_F(ConfigListTest, DeleteRemovesExactlyTheChosenRow)
{
    addCatalogueRow(QStringLiteral(".dup"), QStringLiteral("first"), QStringLiteral("User Defined"), 1);
    addCatalogueRow(QStringLiteral(".dup"), QStringLiteral("second"), QStringLiteral("User Defined"), 1);
    ASSERT_NE(open(), nullptr);
    // The longer suffix is saved first, which puts it before the shorter one in the table. A
    // delete that matched by the beginning of the text, or that took the first hit, would then
    // pick the wrong row in one of the cases below.
    for (const char* suffix : {"abcdefghij", "abcdefghi"}) {
        typeSuffixAndDescription(QString::fromLatin1(suffix), QStringLiteral("mine"));
        button("Command8")->click();
        ASSERT_EQ(rowsWith(QLatin1Char('.') + QString::fromLatin1(suffix)), 1) << suffix;
        EXPECT_EQ(selOf(QLatin1Char('.') + QString::fromLatin1(suffix)), 1);
    }
    // The rows of the suffixes in question, "suffix|description", in table order.
    const auto rowsInQuestion = [] {
        QStringList out;
        for (const CatalogueRow& r : catalogueRows()) {
            if (r.suf.startsWith(QLatin1String(".abcdefghi")) || r.suf == QLatin1String(".dup"))
                out << r.suf + QLatin1Char('|') + r.desc;
        }
        return out;
    };
    ASSERT_EQ(rowsInQuestion(), (QStringList{".dup|first", ".dup|second", ".abcdefghij|mine", ".abcdefghi|mine"}));
    struct Case {
        const char* name;
        QString chosen; // the row double-clicked
        int occurrence; // which of the rows of that text
        QStringList after;
    };
    // The cases build on each other: four rows at the start, then three, two and one. Their order
    // matters, because each expected list is what the previous case left minus the chosen row.
    const Case cases[] = {
        {"the longest suffix, beside its first nine characters", QStringLiteral(".abcdefghij"), 0,
         {".dup|first", ".dup|second", ".abcdefghi|mine"}},
        {"the second of two rows of one suffix", QStringLiteral(".dup"), 1, {".dup|first", ".abcdefghi|mine"}},
        {"the shorter one, alone now", QStringLiteral(".abcdefghi"), 0, {".dup|first"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        QTreeWidgetItem* item = nullptr;
        for (int i = 0, seen = 0; i < list3()->topLevelItemCount() && !item; ++i) {
            // The right side of && is evaluated only for rows with the wanted text, so seen counts
            // just those. For occurrence 1 the first ".dup" compares 0 with 1 and raises seen to
            // 1, and the second compares 1 with 1 and is taken.
            if (list3()->topLevelItem(i)->text(0) == c.chosen && seen++ == c.occurrence)
                item = list3()->topLevelItem(i);
        }
        ASSERT_NE(item, nullptr);
        list3()->setCurrentItem(item);
        emit list3()->itemDoubleClicked(item, 0);
        // The box shows the whole suffix the delete removes.
        EXPECT_EQ(text2()->text(), c.chosen);
        button("Command10")->click();
        EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(rowsInQuestion(), c.after);
        EXPECT_TRUE(text2()->text().isEmpty());
    }

    // After a long row was shown, typing keeps to ten characters again.
    addCatalogueRow(QStringLiteral(".klmnopqrst"), QStringLiteral("long"), QStringLiteral("User Defined"), 0);
    w->LoadExtensionEditorList();
    doubleClick(list3(), QStringLiteral(".klmnopqrst"));
    EXPECT_EQ(text2()->text(), QStringLiteral(".klmnopqrst"));
    // Command11 has to put the typing limit back after a stored suffix of 11 characters was shown.
    // Of the 13 keys that follow, the last three are dropped.
    button("Command11")->click();
    text2()->setFocus();
    QTest::keyClicks(text2(), QStringLiteral("uvwxyzabcdefg"));
    EXPECT_EQ(text2()->text(), QStringLiteral("uvwxyzabcd"));
}

// Unticks and ticks one row again, so that the table must end up exactly as it began. Two changes
// give two log rows, and the comparison of all SEL values shows that neither press touched a
// neighbour.
TEST_F(ConfigListTest, TickingOneRowStoresAndLogsIt)
{
    ASSERT_NE(open(), nullptr);
    const QVector<CatalogueRow> before = catalogueRows();
    ASSERT_EQ(selOf(QStringLiteral(".doc")), 1);
    userTick(list3(), QStringLiteral(".doc"), false);
    EXPECT_EQ(selOf(QStringLiteral(".doc")), 0);
    EXPECT_TRUE(logged(QStringLiteral("File Extension removed [.doc] from Backup Search")));
    userTick(list3(), QStringLiteral(".doc"), true);
    EXPECT_EQ(selOf(QStringLiteral(".doc")), 1);
    EXPECT_TRUE(logged(QStringLiteral("File Extension added [.doc] into Backup Search")));
    EXPECT_EQ(logRows().size(), 2);
    // No other row changed.
    const QVector<CatalogueRow> after = catalogueRows();
    ASSERT_EQ(after.size(), before.size());
    for (int i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i].sel, before[i].sel) << after[i].suf.toStdString();
    EXPECT_TRUE(list3()->isEnabled());
}

// With the catalogue read-only, a tick and a delete each say that they
// failed, log nothing and leave the catalogue, and the list, as they were.
TEST_F(ConfigListTest, ATickOrADeleteTheDatabaseRefusesSaysSoAndLogsNothing)
{
    addCatalogueRow(QStringLiteral(".abc"), QStringLiteral("mine"), QStringLiteral("User Defined"), 1);
    ASSERT_NE(open(), nullptr);
    const QVector<CatalogueRow> before = catalogueRows();
    // From here on the catalogue refuses writes but can still be read, until end() is called
    // further down. The rows to compare with were fetched before.
    ReadOnlyDatabase readOnly(ACCDATA::OpenFilesDatabase);

    userTick(list3(), QStringLiteral(".doc"), false);
    // Putting the check mark back after the failed store changes the item once more. One box, not
    // two, shows that this correction is not taken for another tick by the user.
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].icon, platform::MsgIcon::Critical);
    EXPECT_TRUE(boxes.shown[0].text.startsWith(
        QStringLiteral("The selection of .doc could not be saved, the previous selection stays in force: ")))
        << boxes.shown[0].text.toStdString();
    EXPECT_TRUE(logRows().isEmpty()) << logTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(rowOf(list3(), QStringLiteral(".doc"))->checkState(0), Qt::Checked) << "the list shows what is stored";

    boxes.clear();
    doubleClick(list3(), QStringLiteral(".abc"));
    button("Command10")->click();
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].icon, platform::MsgIcon::Critical);
    EXPECT_TRUE(boxes.shown[0].text.startsWith(
        QStringLiteral("The file extension .abc could not be deleted, the previous file extensions stay in force: ")))
        << boxes.shown[0].text.toStdString();
    // The row must stay in the list because it is still in the table. A window that dropped it
    // before the delete had succeeded would show a catalogue that does not exist.
    EXPECT_NE(rowOf(list3(), QStringLiteral(".abc")), nullptr);

    readOnly.end();
    const QVector<CatalogueRow> after = catalogueRows();
    ASSERT_EQ(after.size(), before.size());
    for (int i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].suf, before[i].suf);
        EXPECT_EQ(after[i].sel, before[i].sel) << after[i].suf.toStdString();
    }
    EXPECT_TRUE(logRows().isEmpty());
    EXPECT_TRUE(list3()->isEnabled());
}

TEST_F(ConfigListTest, TickAllAlternatesAcrossBothListsAndOpenings)
{
    // This row is in the table but in neither list. It tells whether a click on the heading stores
    // by the table or merely by the rows on show: allSel() looks at it too, allTicked() cannot.
    addCatalogueRow(QStringLiteral(""), QStringLiteral("no suffix"), QStringLiteral("User Defined"), 1);
    ctx().ScanRoots = {};
    ASSERT_NE(open(), nullptr);
    // Sums SEL over the table before any click; as the values are 0 and 1, this is the number of
    // ticked rows. The lambda is called on the spot so that the result can be const.
    const int ticksBefore = [&] {
        int n = 0;
        for (const CatalogueRow& r : catalogueRows())
            n += r.sel;
        return n;
    }();

    auto allSel = [](int v) {
        for (const CatalogueRow& r : catalogueRows()) {
            if (r.sel != v)
                return false;
        }
        return true;
    };
    auto allTicked = [](QTreeWidget* list, bool on) {
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            if ((list->topLevelItem(i)->checkState(0) == Qt::Checked) != on)
                return false;
        }
        // An empty list would pass the loop without a single comparison, so it counts as a failure
        // here, both for ticked and for unticked.
        return list->topLevelItemCount() > 0;
    };

    // Other headers change nothing.
    for (int col = 1; col < 5; ++col)
        headerClick(list3(), col);
    EXPECT_EQ(ConfigList::TickAllFlag, 0);
    int n = 0;
    for (const CatalogueRow& r : catalogueRows())
        n += r.sel;
    EXPECT_EQ(n, ticksBefore);

    // The first click after the start unticks everything, the empty row too.
    headerClick(list3(), 0);
    // TickAllFlag decides what the next click does: at 0 it unticks everything and becomes 1, at 1
    // it ticks everything and becomes 0. In this test the clicks on column 0 run untick, tick,
    // untick, across two lists and a reopened window, because the flag is static.
    EXPECT_TRUE(allTicked(list3(), false));
    EXPECT_TRUE(allSel(0));
    EXPECT_EQ(ConfigList::TickAllFlag, 1);

    // The search view's list shares the alternation.
    button("Command9")->click();
    EXPECT_FALSE(child<QGroupBox>("Frame6")->isHidden());
    headerClick(list1(), 3);
    EXPECT_TRUE(allSel(0));
    headerClick(list1(), 0);
    EXPECT_TRUE(allTicked(list1(), true));
    EXPECT_TRUE(allSel(1));
    EXPECT_EQ(ConfigList::TickAllFlag, 0);
    EXPECT_FALSE(button("cmdSearch")->isEnabled()) << "a header click does not ask for a Rescan";

    // Closing and opening again does not restart it.
    forms::unload(QStringLiteral("ConfigList"));
    settle();
    ASSERT_NE(open(), nullptr);
    headerClick(list3(), 0);
    EXPECT_TRUE(allTicked(list3(), false));
    EXPECT_TRUE(allSel(0));
    EXPECT_TRUE(logRows().isEmpty());
}

// "Search File List" while another program holds the catalogue past the
// program's wait: one box says the list could not be read, the list stays
// empty and offers nothing to store: a click on its "Extension" heading
// after the hold keeps every tick and shows nothing changing. The way back
// to the editor and a new search then show the catalogue as stored.
TEST_F(ConfigListTest, AListTheCatalogueRefusedOffersNothingToStore)
{
    ctx().ScanRoots = {};
    ASSERT_NE(open(), nullptr);
    const QVector<CatalogueRow> stored = catalogueRows();
    // A ticked row is needed as a witness. TickAllFlag is 0, so a heading click that did store
    // would untick everything, and only a row that was ticked can show that.
    ASSERT_EQ(selOf(QStringLiteral(".txt")), 1);
    const auto selections = [] {
        QStringList out;
        for (const CatalogueRow& r : catalogueRows())
            out << r.suf + QLatin1Char('=') + QString::number(r.sel);
        return out;
    };
    const QStringList before = selections();
    {
        // The hold ends with this block, when the object is destroyed. The press has to come back
        // inside it, after the window has given up waiting, so that the checks below already run
        // against a free database.
        HeldDatabase hold(ACCDATA::filesFile());
        ASSERT_TRUE(hold.held());
        QTest::mouseClick(button("Command9"), Qt::LeftButton); // "Search File List"
    }
    EXPECT_EQ(boxes.shown.size(), 1) << boxes.texts().join(QLatin1Char('|')).toStdString();
    for (const auto& box : boxes.shown) {
        EXPECT_EQ(box.icon, platform::MsgIcon::Critical);
        EXPECT_TRUE(box.text.startsWith(QStringLiteral("The file extensions could not be read - ")))
            << box.text.toStdString();
        EXPECT_TRUE(box.text.contains(QStringLiteral("database is locked"))) << box.text.toStdString();
    }
    EXPECT_FALSE(child<QGroupBox>("Frame6")->isHidden());
    EXPECT_EQ(list1()->topLevelItemCount(), 0);
    // ScanDone must stay 0 although the search view is on show. The next press of Command9 then
    // does the whole search, which is what brings it to 1 further down.
    EXPECT_EQ(w->ScanDone, 0) << "nothing was searched";
    EXPECT_TRUE(button("Command5")->isEnabled()) << "the way back to the editor";
    EXPECT_TRUE(button("Command2")->isEnabled());
    EXPECT_FALSE(button("cmdSearch")->isEnabled());
    EXPECT_EQ(label("Label34"), QStringLiteral("0"));

    // The hold is over: a click on the heading of the list that was not read.
    boxes.clear();
    // An ASSERT inside the helper leaves just the helper. The macro around the call stops the test
    // as well, since without the click the checks below would hold for no reason.
    ASSERT_NO_FATAL_FAILURE(clickHeading(list1(), 0));
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(selections(), before) << "every tick kept";
    EXPECT_EQ(selOf(QStringLiteral(".txt")), 1);
    EXPECT_EQ(ConfigList::TickAllFlag, 0);
    EXPECT_EQ(list1()->topLevelItemCount(), 0);
    EXPECT_TRUE(logRows().isEmpty());

    // Back to the editor, and the search again: the catalogue as stored.
    QTest::mouseClick(button("Command5"), Qt::LeftButton); // "Add File Extension"
    EXPECT_FALSE(child<QGroupBox>("Frame9")->isHidden());
    // The list can be compared with the number of all table rows because this test adds no row
    // with an empty suffix, which the editor would leave out.
    EXPECT_EQ(list3()->topLevelItemCount(), stored.size());
    QTest::mouseClick(button("Command9"), Qt::LeftButton);
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(rowTexts(list1()), rowTexts(list3()));
    ASSERT_NE(rowOf(list1(), QStringLiteral(".txt")), nullptr);
    EXPECT_EQ(rowOf(list1(), QStringLiteral(".txt"))->checkState(0), Qt::Checked);
    EXPECT_EQ(w->ScanDone, 1);
    // A heading of a list that was read stores every row, as it always did.
    ASSERT_NO_FATAL_FAILURE(clickHeading(list1(), 0));
    // The same click as before on a list that has been read: now it stores, unticks ".txt" and
    // moves the flag to 1. Without this counterpart the earlier check could pass merely because
    // the click never reached the heading.
    EXPECT_EQ(selOf(QStringLiteral(".txt")), 0);
    EXPECT_EQ(ConfigList::TickAllFlag, 1);
}

// "Add File Extension" back to the editor while the catalogue is held: one
// box, and the search view stays as it was (the editor is not offered with
// a list it could not read). And "Rescan Filelist" under the hold: one box,
// the list empty, nothing counted.
TEST_F(ConfigListTest, EachPressTheCatalogueRefusesSaysItOnce)
{
    ctx().ScanRoots = {};
    ASSERT_NE(open(), nullptr);
    QTest::mouseClick(button("Command9"), Qt::LeftButton);
    ASSERT_EQ(w->ScanDone, 1);
    ASSERT_GT(list1()->topLevelItemCount(), 0);
    ASSERT_TRUE(boxes.shown.isEmpty());
    const int listed = list1()->topLevelItemCount();
    const QStringList editorRows = rowTexts(list3());
    struct Press {
        const char* button;
        bool emptiesList1;
    };
    // Both buttons read the catalogue, but for different lists. Command5 would fill the editor's
    // list, so a failure leaves list1 with all its rows; cmdSearch fills list1 itself, so a
    // failure leaves it empty.
    for (const Press& p : {Press{"Command5", false}, Press{"cmdSearch", true}}) {
        SCOPED_TRACE(p.button);
        // A tick asks for a Rescan.
        userTick(list1(), QStringLiteral(".doc"), rowOf(list1(), QStringLiteral(".doc"))->checkState(0) != Qt::Checked);
        ASSERT_TRUE(button("cmdSearch")->isEnabled());
        boxes.clear();
        {
            HeldDatabase hold(ACCDATA::filesFile());
            ASSERT_TRUE(hold.held());
            QTest::mouseClick(button(p.button), Qt::LeftButton);
        }
        ASSERT_EQ(boxes.shown.size(), 1) << boxes.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(boxes.shown[0].text.startsWith(QStringLiteral("The file extensions could not be read - ")))
            << boxes.shown[0].text.toStdString();
        EXPECT_FALSE(child<QGroupBox>("Frame6")->isHidden()) << "the search view stays";
        EXPECT_TRUE(child<QGroupBox>("Frame9")->isHidden());
        EXPECT_EQ(list1()->topLevelItemCount(), p.emptiesList1 ? 0 : listed);
        EXPECT_TRUE(button("Command5")->isEnabled());
        EXPECT_TRUE(button("Command2")->isEnabled());
        if (p.emptiesList1) {
            EXPECT_EQ(label("Label34"), QStringLiteral("0"));
            EXPECT_FALSE(button("cmdSearch")->isEnabled());
        }
        // The list read again once the hold is over.
        boxes.clear();
        // Going to the editor and back reads both lists anew. It also gives the second round the
        // full list it needs, as a row of list1 has to be ticked there first.
        QTest::mouseClick(button("Command5"), Qt::LeftButton);
        EXPECT_EQ(rowTexts(list3()), editorRows);
        QTest::mouseClick(button("Command9"), Qt::LeftButton);
        EXPECT_EQ(list1()->topLevelItemCount(), listed);
        EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    }
}

// Tries the exit button of the editor view and that of the search view, each with a freshly opened
// window. A press hides the window at once and leaves the closing to a request, which the test
// finds in the request log.
TEST_F(ConfigListTest, ExitButtonsHideTheWindowAndAskTheMenuToCloseIt)
{
    for (const char* exitButton : {"Command1", "Command2"}) {
        SCOPED_TRACE(exitButton);
        requests::armLog().clear();
        ASSERT_NE(open(), nullptr);
        // Command2 belongs to the search view, so that view is brought up first. Command1 is
        // pressed in the editor, which is on show after opening.
        if (QLatin1String(exitButton) == QLatin1String("Command2"))
            button("Command9")->click();
        ASSERT_TRUE(button(exitButton)->isEnabled());
        button(exitButton)->click();
        EXPECT_FALSE(w->isVisible());
        EXPECT_TRUE(requests::armLog().contains(QStringLiteral("Menu.CloseExtensionCatalogue 100")))
            << requests::armLog().join(QLatin1Char('|')).toStdString();
        // Where the menu form is registered, something can carry out the request, and the test
        // waits up to 5000 ms for the window to be unloaded. Without it the entry in the log is
        // all there is to check.
        if (forms::isRegistered(QStringLiteral("Menu"))) {
            EXPECT_TRUE(waitUntil([] { return !forms::isLoaded(QStringLiteral("ConfigList")); }, 5000));
            EXPECT_EQ(ctx().BusyFlag, 0);
        }
        // Unloads the window even if the menu was not there to do it, so that the second round
        // starts with a new one.
        forms::unload(QStringLiteral("ConfigList"));
        settle();
    }
}

// ---------------------------------------------------------------- the preview

class ConfigListPreviewTest : public ConfigListTest {
protected:
    void SetUp() override
    {
        ConfigListTest::SetUp();
        // ".lz" is added before ".tar.lz" on purpose. A file counts under the first ticked row
        // that ends its name, so this order decides that x.tar.lz goes to ".lz" while both are
        // ticked.
        addCatalogueRow(QStringLiteral(".lz"), QStringLiteral("lzip"), QStringLiteral("User Defined"), 1);
        addCatalogueRow(QStringLiteral(".tar.lz"), QStringLiteral("tarball"), QStringLiteral("User Defined"), 1);
        addCatalogueRow(QStringLiteral(".big"), QStringLiteral("big"), QStringLiteral("User Defined"), 1);
        // Unticks everything else in the catalogue, so the figures do not depend on which rows are
        // ticked from the start. It has to follow the added rows, which it also sets.
        selectOnly({QStringLiteral(".doc"), QStringLiteral(".txt"), QStringLiteral(".lz"), QStringLiteral(".tar.lz"),
                    QStringLiteral(".big")});
        makeFile(QStringLiteral("docs/a.doc"), QByteArray(1600, 'a'));
        makeFile(QStringLiteral("docs/REPORT.DOC"), QByteArray(1234567, 'r'));
        makeFile(QStringLiteral("notes/b.txt"), QByteArray(2000, 'b'));
        makeFile(QStringLiteral("notes/empty.txt"));
        makeFile(QStringLiteral("pics/p.png"), QByteArray(500, 'p'));
        makeFile(QStringLiteral("arch/x.tar.lz"), QByteArray(700, 'x'));
        // The two sizes lie on either side of the limit: 4000000000 bytes is already too large and
        // lands in the list of oversized files, while one byte less is still counted under ".big".
        sparse(QStringLiteral("video/huge.big"), 4000000000LL);
        sparse(QStringLiteral("video/almost.big"), 3999999999LL);
        ctx().ScanRoots = {};
        // One root alone is searched; the other entries were emptied in the line before. The
        // prepared files show up under it, as in "C:\arch\".
        ctx().ScanRoots[0] = QStringLiteral("C:");
    }

    void sparse(const QString& rel, qint64 size)
    {
        QFile f(makeFile(rel));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Sets the length without writing any content. On a file system with sparse files the two
        // large files then take up almost no room, and the test need not write 8 GB.
        ASSERT_TRUE(f.resize(size));
    }

    // "Files" and "Size (KB)" of a list1 row.
    QStringList figures(const QString& suffix)
    {
        // Reports a missing row as a list of one entry, which cannot equal the pairs the tests
        // expect. The failure message then says "no row" instead of the test stopping on a null
        // pointer.
        QTreeWidgetItem* item = rowOf(list1(), suffix);
        if (!item)
            return {QStringLiteral("no row")};
        return {item->text(3), item->text(4)};
    }

    FileRefList* refList(const char* name) { return child<FileRefList>(name); }
    QTreeView* view(const char* name) { return child<QTreeView>(name); }
    QStringList names(const QAbstractItemModel* m)
    {
        QStringList out;
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, 0).data().toString();
        // Sorting makes the comparison independent of the order in which the files were found.
        // Capitals sort before small letters, so REPORT.DOC stands ahead of a.doc in the expected
        // lists.
        out.sort();
        return out;
    }
};

TEST_F(ConfigListPreviewTest, FiguresOfAPreparedTree)
{
    ASSERT_NE(open(), nullptr);
    button("Command9")->click();
    EXPECT_EQ(w->ScanDone, 1);

    // REPORT.DOC counts under .doc (letter case does not matter); the file
    // x.tar.lz counts once, under the first ticked row that ends its name.
    EXPECT_EQ(figures(QStringLiteral(".doc")), (QStringList{"2", "1236.167"}));
    EXPECT_EQ(figures(QStringLiteral(".txt")), (QStringList{"1", "2"}));
    EXPECT_EQ(figures(QStringLiteral(".lz")), (QStringList{"1", "0.7"}));
    EXPECT_EQ(figures(QStringLiteral(".tar.lz")), (QStringList{"0", "0"}));
    EXPECT_EQ(figures(QStringLiteral(".big")), (QStringList{"1", "3999999.999"}));
    EXPECT_EQ(figures(QStringLiteral(".png")), (QStringList{"0", "0"}));

    EXPECT_EQ(label("Label28"), QStringLiteral("1"));
    // The five files are a.doc, REPORT.DOC, b.txt, x.tar.lz and almost.big. Together they have
    // 1236167 + 2000 + 700 + 3999999999 = 4001238866 bytes, which Label6 shows in millions,
    // rounded to 4001.239.
    EXPECT_EQ(label("Label34"), QStringLiteral("5"));
    EXPECT_EQ(label("Label6"), QStringLiteral("4001.239"));
    // Seven is the number of files that are not empty, whether or not a ticked row takes them: the
    // five counted ones, p.png and huge.big.
    EXPECT_EQ(label("lblFilesFound"), QStringLiteral("7"));
    EXPECT_EQ(label("lblFilesSearched"), QString::number(ctx().FilesSearched));
    EXPECT_EQ(ctx().FilesSearched, 13) << "8 files (the empty one too) and 5 folders";
    EXPECT_TRUE(label("Label7").isEmpty());

    FileRefList* exlist = refList("EXLIST");
    ASSERT_NE(exlist, nullptr);
    EXPECT_EQ(exlist->count(), 5);
    EXPECT_EQ(names(exlist), (QStringList{"REPORT.DOC", "a.doc", "almost.big", "b.txt", "x.tar.lz"}));
    // The row of the tarball is searched for by name, since its place in EXLIST is not fixed by
    // anything the test sets up. That it is there at all was shown by the list of names above.
    for (qint64 i = 0; i < exlist->count(); ++i) {
        if (exlist->cellText(i, 0) == QLatin1String("x.tar.lz")) {
            EXPECT_EQ(exlist->cellText(i, 3), QStringLiteral("lz"));
            EXPECT_EQ(exlist->cellText(i, 1), QStringLiteral("700"));
            EXPECT_EQ(exlist->cellText(i, 2), QStringLiteral("C:\\arch\\"));
        }
    }

    // The controls after the pass.
    EXPECT_TRUE(list1()->isEnabled());
    EXPECT_TRUE(button("Command5")->isEnabled());
    EXPECT_TRUE(button("Command2")->isEnabled());
    EXPECT_FALSE(button("cmdSearch")->isEnabled());
    EXPECT_TRUE(child<QLabel>("Label28")->isEnabled());
    EXPECT_FALSE(button("Command1")->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The oversized file, shown by a click on the counter.
    QTreeView* lf = view("LFDISPLAY");
    ASSERT_NE(lf, nullptr);
    EXPECT_TRUE(lf->isHidden());
    // The counter works as a switch: the first click puts the list of oversized files in the place
    // of list1, the second brings list1 back.
    QTest::mouseClick(child<QLabel>("Label28"), Qt::LeftButton);
    EXPECT_FALSE(lf->isHidden());
    EXPECT_TRUE(list1()->isHidden());
    ASSERT_EQ(lf->model()->rowCount(), 1);
    EXPECT_EQ(lf->model()->index(0, 0).data().toString(), QStringLiteral("huge.big"));
    EXPECT_EQ(lf->model()->index(0, 1).data().toString(), QStringLiteral("4000000000"));
    EXPECT_EQ(lf->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("drive"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4}$"))
                    .match(lf->model()->index(0, 3).data().toString())
                    .hasMatch());
    QTest::mouseClick(child<QLabel>("Label28"), Qt::LeftButton);
    EXPECT_TRUE(lf->isHidden());
    EXPECT_FALSE(list1()->isHidden());

    // The files of one extension.
    doubleClick(list1(), QStringLiteral(".doc"));
    QTreeView* lv2 = view("ListView2");
    ASSERT_NE(lv2, nullptr);
    EXPECT_FALSE(lv2->isHidden());
    EXPECT_EQ(names(lv2->model()), (QStringList{"REPORT.DOC", "a.doc"}));
    // The click goes to the viewport, because that is the part of an item view that receives the
    // mouse. It closes the list of files and brings list1 back.
    QTest::mouseClick(lv2->viewport(), Qt::LeftButton);
    EXPECT_TRUE(lv2->isHidden());
    EXPECT_FALSE(list1()->isHidden());

    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_TRUE(logRows().isEmpty());
}

// An extension typed with a letter whose lower case is more than one
// character (U+0130: "i" and U+0307) is stored as the files bear it, and
// the preview takes them, as it takes a name that holds such a letter
// before its extension.
TEST_F(ConfigListPreviewTest, AnExtensionTypedWithALetterWhoseLowerCaseIsLongerTakesItsFiles)
{
    const QString I(QChar(0x130));
    // The suffix is expected with the letter U+0130 unchanged, whereas the plain letters after it
    // are in lower case. The usual conversion would turn the one character into two, and the
    // stored suffix would no longer match the names of the files.
    const QString ext = QLatin1Char('.') + I + QStringLiteral("mg");
    makeFile(QStringLiteral("pics/photo.") + I + QStringLiteral("MG"), QByteArray(1000, 'i'));
    makeFile(QStringLiteral("pics/") + I + QStringLiteral("zmir.") + I + QStringLiteral("mg"), QByteArray(2000, 'j'));
    makeFile(QStringLiteral("pics/plain.img"), QByteArray(300, 'p'));
    makeFile(QStringLiteral("notes/") + I + QStringLiteral("stanbul.txt"), QByteArray(500, 't'));
    ASSERT_NE(open(), nullptr);
    text2()->setFocus();
    // keyClicks reduces characters to Latin-1 and cannot send this letter, so the key event is
    // built with the text given outright. The remaining letters are plain and go the usual way.
    QTest::sendKeyEvent(QTest::Click, text2(), Qt::Key_unknown, I, Qt::ShiftModifier);
    QTest::keyClicks(text2(), QStringLiteral("MG"));
    EXPECT_EQ(text2()->text(), I + QStringLiteral("mg"));
    text3()->setFocus();
    QTest::sendKeyEvent(QTest::Click, text3(), Qt::Key_unknown, I, Qt::ShiftModifier);
    QTest::keyClicks(text3(), QStringLiteral("zmir Photos"));
    EXPECT_EQ(text3()->text(), I + QStringLiteral("zmir photos"));
    button("Command8")->click();
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(rowsWith(ext), 1) << "stored as " << rowTexts(list3()).join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(logged(QStringLiteral("New File Extension [") + ext + QStringLiteral("] added to Backup Search")));

    button("Command9")->click();
    // photo with 1000 bytes and the second picture with 2000 make 3 KB. plain.img stays out,
    // because an ordinary "i" is another letter; with its 300 bytes the figure would be 3.3.
    EXPECT_EQ(figures(ext), (QStringList{"2", "3"}));
    // b.txt with 2000 bytes and the new text file with 500 make 2.5 KB. The special letter sits
    // before the extension here and must not shift the place where the ending is compared.
    EXPECT_EQ(figures(QStringLiteral(".txt")), (QStringList{"2", "2.5"}));
    doubleClick(list1(), ext);
    EXPECT_EQ(names(view("ListView2")->model()),
              (QStringList{QStringLiteral("photo.") + I + QStringLiteral("MG"),
                           I + QStringLiteral("zmir.") + I + QStringLiteral("mg")}));
}

// A catalogue row whose last character lies outside the Basic Multilingual
// Plane (a Deseret capital, stored as two UTF-16 units) takes the names that
// end with it in any letter case, as the filter of the backups does.
TEST_F(ConfigListPreviewTest, ARowEndingInACharacterOutsideTheBasicPlaneTakesItsFiles)
{
    addCatalogueRow(QStringLiteral(".d\U00010400"), QStringLiteral("deseret"), QStringLiteral("User Defined"), 1);
    selectOnly({QStringLiteral(".d\U00010400")});
    makeFile(QStringLiteral("odd/upper.D\U00010400"), QByteArray(1000, 'u'));
    makeFile(QStringLiteral("odd/lower.d\U00010428"), QByteArray(2000, 'l'));
    // This name ends in a different letter that shares its first UTF-16 unit with the wanted one.
    // A comparison that looked at that unit alone would take the file too and show 3 files and 7
    // KB instead of 2 and 3.
    makeFile(QStringLiteral("odd/other.d\U00010401"), QByteArray(4000, 'o'));
    ASSERT_NE(open(), nullptr);
    button("Command9")->click();
    EXPECT_EQ(figures(QStringLiteral(".d\U00010400")), (QStringList{"2", "3"}));
}

TEST_F(ConfigListPreviewTest, TicksStoreAtOnceAndCountAtTheNextRescan)
{
    ASSERT_NE(open(), nullptr);
    button("Command9")->click();
    ASSERT_EQ(label("Label34"), QStringLiteral("5"));

    // Unticking changes the store and turns cmdSearch on, but the figures in the list stay at 1
    // file and 2 KB. They describe the last pass and change with the next one.
    userTick(list1(), QStringLiteral(".txt"), false);
    EXPECT_EQ(selOf(QStringLiteral(".txt")), 0);
    EXPECT_TRUE(button("cmdSearch")->isEnabled());
    EXPECT_EQ(figures(QStringLiteral(".txt")), (QStringList{"1", "2"}));
    userTick(list1(), QStringLiteral(".tar.lz"), true); // still ticked: nothing changes but the store
    userTick(list1(), QStringLiteral(".lz"), false);

    button("cmdSearch")->click();
    EXPECT_EQ(figures(QStringLiteral(".txt")), (QStringList{"0", "0"}));
    // Without .lz the tarball counts under .tar.lz.
    EXPECT_EQ(figures(QStringLiteral(".lz")), (QStringList{"0", "0"}));
    // The tarball moves over because the first ticked row that ends its name is now ".tar.lz". The
    // file is neither lost nor counted twice.
    EXPECT_EQ(figures(QStringLiteral(".tar.lz")), (QStringList{"1", "0.7"}));
    // The final figures are shown at once, however quick the pass was.
    EXPECT_EQ(label("Label34"), QStringLiteral("4"));
    // The total falls by the 2000 bytes of b.txt, from 4001238866 to 4001236866, shown as
    // 4001.237. The tarball merely changed rows and still counts.
    EXPECT_EQ(label("Label6"), QStringLiteral("4001.237"));
    EXPECT_FALSE(button("cmdSearch")->isEnabled());
    EXPECT_TRUE(logRows().isEmpty()) << "ticks in the preview are not logged";
}

TEST_F(ConfigListPreviewTest, ComingBackOnlyFiltersTheFirstScan)
{
    makeFile(QStringLiteral("old.dat"), QByteArray(3000, 'o'));
    ASSERT_NE(open(), nullptr);
    button("Command9")->click();
    const qint32 searched = ctx().FilesSearched;

    button("Command5")->click();
    EXPECT_FALSE(child<QGroupBox>("Frame9")->isHidden());
    EXPECT_TRUE(child<QGroupBox>("Frame6")->isHidden());
    EXPECT_TRUE(button("Command1")->isEnabled());
    // This file is made after the drives were scanned, so it must be missing from the figures of
    // the second view. old.dat was there in time but had no ticked row, and it is still found
    // later: the scan keeps files that no row has claimed yet.
    makeFile(QStringLiteral("new.dat"), QByteArray(5000, 'n'));
    typeSuffixAndDescription(QStringLiteral("dat"), QStringLiteral("data"));
    button("Command8")->click();
    ASSERT_EQ(rowsWith(QStringLiteral(".dat")), 1);

    button("Command9")->click();
    EXPECT_EQ(ctx().FilesSearched, searched) << "the drives are scanned once per opening";
    EXPECT_EQ(figures(QStringLiteral(".dat")), (QStringList{"1", "3"}));

    // A new opening scans again.
    forms::unload(QStringLiteral("ConfigList"));
    settle();
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(w->ScanDone, 0);
    button("Command9")->click();
    // The new window scans afresh and finds both files: 3000 and 5000 bytes make 8 KB. This also
    // shows that the 1 file before came from the kept scan and not from a fault in matching
    // ".dat".
    EXPECT_EQ(figures(QStringLiteral(".dat")), (QStringList{"2", "8"}));
}

TEST_F(ConfigListPreviewTest, NoDriveToSearch)
{
    ctx().ScanRoots = {};
    ASSERT_NE(open(), nullptr);
    button("Command9")->click();
    // The rows are listed even when there is nothing to search, and their figures read "0" instead
    // of staying blank.
    for (int i = 0; i < list1()->topLevelItemCount(); ++i) {
        EXPECT_EQ(list1()->topLevelItem(i)->text(3), QStringLiteral("0"));
        EXPECT_EQ(list1()->topLevelItem(i)->text(4), QStringLiteral("0"));
    }
    EXPECT_EQ(label("Label28"), QStringLiteral("0"));
    EXPECT_EQ(label("Label34"), QStringLiteral("0"));
    // With nothing to add up the total reads as a lone full stop, unlike the counters around it,
    // which show "0".
    EXPECT_EQ(label("Label6"), QStringLiteral("."));
    EXPECT_EQ(label("lblFilesFound"), QStringLiteral("0"));
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_TRUE(logRows().isEmpty());
}
