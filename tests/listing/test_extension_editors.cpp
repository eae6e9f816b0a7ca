// The extension editor of the catalogue window ("Configure File Extensions")
// and of the manual listing windows ("Add File Extension") is one editor
// with one rule: each window, driven as a user drives it, takes, refuses,
// stores, deletes and logs every suffix of one table alike.
#include "ListingFixture.h"

#include "scope/ConfigList.h"
#include "support/CatalogueRows.h"
#include "support/HeldDatabase.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <optional>

namespace {

enum class EditorOf { Catalogue, Listing };

void PrintTo(EditorOf e, std::ostream* os)
{
    *os << (e == EditorOf::Catalogue ? "the catalogue window" : "a listing window");
}

// A catalogue row as the table compares them: "suffix|description|category|SEL".
QStringList catalogue()
{
    QStringList out;
    for (const CatalogueRow& r : catalogueRows())
        out << QStringList{r.suf, r.desc, r.cat, QString::number(r.sel)}.join(QLatin1Char('|'));
    return out;
}

const char* const kFullStop = "Do not enter the fullstop, only the suffix";
const char* const kEmpty = "Enter a Suffix and Description!";

// One act in the editor: keys typed and text pasted into each box, then
// "Save File Extension".
struct Case {
    const char* name;
    const char* typed;            // keys typed into the suffix box
    const char* pasted;           // then pasted into it
    const char* typedDescription; // keys typed into the description box
    const char* pastedDescription;
    const char* suffixShown;      // what the suffix box holds before Save
    const char* descriptionShown; // what the description box holds
    QStringList boxes;            // every box shown, typing and saving
    const char* added;            // the catalogue row Save adds ("" for none)
    bool emptied;                 // Save leaves both boxes empty
};

QString fullStop()
{
    return QString::fromLatin1(kFullStop);
}

QString notAName(const char* suffix)
{
    return QString::fromUtf8(suffix) + QStringLiteral(": a suffix may hold only letters, digits and . _ + ~ -");
}

const std::vector<Case>& cases()
{
    static const std::vector<Case> table = {
        {"capitals typed become small letters", "TXT2", "", "Text Two", "", "txt2", "text two", {}, ".txt2|text two",
         true},
        {"a typed full stop is refused", "A.B", "", "ab", "", "ab", "ab", {fullStop()}, ".ab|ab", true},
        {"a sign no folder name may hold is kept, then refused", "X/Y Z", "", "signs", "", "x/y z", "signs",
         {notAName("x/y z")}, "", false},
        {"the marks _+~- stay", "C++~_-1", "", "marks", "", "c++~_-1", "marks", {}, ".c++~_-1|marks", true},
        {"at most ten characters", "abcdefghijkl", "", "long", "", "abcdefghij", "long", {}, ".abcdefghij|long", true},
        {"a pasted suffix in small letters, its inner dot kept", "", "Tar.GZ", "archives", "", "tar.gz", "archives",
         {}, ".tar.gz|archives", true},
        {"a pasted leading full stop is refused", "", ".Dat2", "data", "", ".dat2", "data", {fullStop()}, "", false},
        {"pasted dots cannot make ..", "a", "..B", "dots", "", "a..b", "dots", {notAName("a..b")}, "", false},
        {"a suffix the catalogue holds in other letters", "OLD3", "", "again", "", "old3", "again",
         {QStringLiteral("old3: suffix already exists")}, "", true},
        {"a pasted description in small letters", "odt2", "", "", "Office DOCS", "odt2", "office docs", {},
         ".odt2|office docs", true},
        {"no description", "qqq", "", "", "", "qqq", "", {QString::fromLatin1(kEmpty)}, "", false},
        {"no suffix", "", "", "nothing", "", "", "nothing", {QString::fromLatin1(kEmpty)}, "", false},
    };
    return table;
}

} // namespace

class ExtensionEditors : public ListingTest, public ::testing::WithParamInterface<EditorOf> {
protected:
    void SetUp() override
    {
        ListingTest::SetUp();
        manualFullBackupRun();
        ConfigList::TickAllFlag = 0;
        ConfigList::SelectionSuffix.clear();
        ConfigList::SelectionValue = 0;
        ACCDATA::EnsureDatabases();
    }

    // The window's editor, open as a user opens it.
    Form* openEditor()
    {
        if (GetParam() == EditorOf::Catalogue) {
            ctx().BusyFlag = 1;
            return forms::load<ConfigList>(QStringLiteral("ConfigList"));
        }
        auto* w = openTakingOver<Filelisting>(QStringLiteral("Filelisting"));
        if (!w)
            return nullptr;
        click(w, "Command1"); // "List Backup Files >>"
        click(w, "Command5"); // "Add File Extension"
        return w;
    }

    static void paste(QLineEdit* box, const char* text)
    {
        if (!*text)
            return;
        QApplication::clipboard()->setText(QString::fromUtf8(text));
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    }
};

TEST_P(ExtensionEditors, OneTableOfSuffixes)
{
    addCatalogueRow(QStringLiteral(".OLD3"), QStringLiteral("an older row"), QStringLiteral("User Defined"), 1);
    Form* w = openEditor();
    ASSERT_NE(w, nullptr);
    auto* suffix = child<QLineEdit>(w, "Text2");
    auto* description = child<QLineEdit>(w, "Text3");
    ASSERT_TRUE(suffix && description);
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        suffix->clear();
        description->clear();
        boxes.clear();
        const QStringList rowsBefore = catalogue();
        const int logBefore = logRows().size();

        suffix->setFocus();
        QTest::keyClicks(suffix, QString::fromUtf8(c.typed));
        paste(suffix, c.pasted);
        description->setFocus();
        QTest::keyClicks(description, QString::fromUtf8(c.typedDescription));
        paste(description, c.pastedDescription);
        EXPECT_EQ(suffix->text(), QString::fromUtf8(c.suffixShown));
        EXPECT_EQ(description->text(), QString::fromUtf8(c.descriptionShown));

        click(w, "Command8"); // "Save File Extension"
        EXPECT_EQ(boxes.texts(), c.boxes);
        for (const auto& shown : boxes.shown)
            EXPECT_EQ(shown.icon, platform::MsgIcon::Critical);
        EXPECT_TRUE(w->isVisible());

        const QStringList rowsAfter = catalogue();
        const QStringList added = rowsAfter.mid(rowsBefore.size());
        const QVector<QStringList> log = logRows();
        if (*c.added) {
            EXPECT_EQ(added, QStringList{QString::fromUtf8(c.added) + QStringLiteral("|User Defined|1")});
            const QString suf = QString::fromUtf8(c.added).section(QLatin1Char('|'), 0, 0);
            EXPECT_EQ(log.size(), logBefore + 1) << "the row added is logged";
            if (log.size() > logBefore) {
                EXPECT_TRUE(log.last().contains(QStringLiteral("New File Extension [") + suf
                                                + QStringLiteral("] added to Backup Search")))
                    << log.last().join(QLatin1Char('|')).toStdString();
            }
        } else {
            EXPECT_EQ(added, QStringList()) << "nothing is added";
            EXPECT_EQ(rowsAfter.size(), rowsBefore.size());
            EXPECT_EQ(log.size(), logBefore) << "nothing was added, so nothing is logged";
        }
        if (c.emptied) {
            EXPECT_TRUE(suffix->text().isEmpty() && description->text().isEmpty());
        } else {
            EXPECT_EQ(suffix->text(), QString::fromUtf8(c.suffixShown));
            EXPECT_EQ(description->text(), QString::fromUtf8(c.descriptionShown));
        }
        EXPECT_TRUE(child<QWidget>(w, "List3")->isEnabled());
        EXPECT_TRUE(child<QWidget>(w, "Command8")->isEnabled());
    }
}

// Deleting, in either window: a row is chosen with a double-click on it,
// the boxes show it as the catalogue holds it (its category too), and
// "Delete Selected Extension" removes a row of the user's (its category
// "User Defined", or none at all as a row added by hand may have) and logs
// it, keeps a row the program shipped with, and says in one box why a row
// could not be deleted while another program holds the catalogue.
TEST_P(ExtensionEditors, OneRuleOfDeletion)
{
    addCatalogueRow(QStringLiteral(".mine"), QStringLiteral("my own"), QStringLiteral("User Defined"), 1);
    // Added by hand with sqlite3, without description or category texts.
    {
        ACCDATA::OpenFilesDatabase();
        QSqlQuery q(QSqlDatabase::database(ACCDATA::DbConnection()));
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO SUFFIX (suf, Desc, CAT, SEL) VALUES ('.hand', '', '', 1)")));
    }
    Form* w = openEditor();
    ASSERT_NE(w, nullptr);
    auto* list = child<QTreeWidget>(w, "List3");
    auto* suffix = child<QLineEdit>(w, "Text2");
    auto* description = child<QLineEdit>(w, "Text3");
    auto* category = child<QComboBox>(w, "Combo1");
    ASSERT_TRUE(list && suffix && description && category);
    const auto doubleClick = [&](const QString& text) {
        QTreeWidgetItem* row = rowOf(list, text);
        ASSERT_NE(row, nullptr) << text.toStdString();
        list->scrollToItem(row);
        const QPoint at = list->visualItemRect(row).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    };
    const struct Case {
        const char* row;
        const char* description;
        const char* category;
        bool held;         // another program holds the catalogue meanwhile
        const char* box;   // the one box shown, or none
        bool deleted;
    } cases[] = {
        {".doc", "Word Document", "Documents", false, "Cancelled, User Defined extensions only can be deleted", false},
        {".mine", "my own", "User Defined", true,
         "The file extension .mine could not be deleted, the previous file extensions stay in force: ", false},
        {".mine", "my own", "User Defined", false, nullptr, true},
        {".hand", "", "", false, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.row) + (c.held ? ", held" : ""));
        const QString row = QString::fromLatin1(c.row);
        boxes.clear();
        const QStringList rowsBefore = catalogue();
        const int logBefore = logRows().size();
        ASSERT_NO_FATAL_FAILURE(doubleClick(row));
        EXPECT_EQ(suffix->text(), row);
        EXPECT_EQ(description->text(), QString::fromLatin1(c.description));
        EXPECT_EQ(category->currentText(), QString::fromLatin1(c.category));
        ASSERT_TRUE(enabled(w, "Command10"));
        {
            std::optional<HeldDatabase> hold;
            if (c.held)
                hold.emplace(ACCDATA::filesFile());
            click(w, "Command10"); // "Delete Selected Extension"
        }
        if (c.box) {
            ASSERT_EQ(boxes.shown.size(), 1) << boxes.texts().join(QLatin1Char('|')).toStdString();
            EXPECT_TRUE(boxes.shown[0].text.startsWith(QString::fromLatin1(c.box)))
                << boxes.shown[0].text.toStdString();
            EXPECT_EQ(boxes.shown[0].icon, platform::MsgIcon::Critical);
        } else {
            EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
        }
        const QVector<QStringList> log = logRows();
        if (c.deleted) {
            QStringList left = rowsBefore;
            left.removeIf([&](const QString& r) { return r.startsWith(row + QLatin1Char('|')); });
            EXPECT_EQ(catalogue(), left);
            EXPECT_EQ(rowOf(list, row), nullptr);
            ASSERT_EQ(log.size(), logBefore + 1);
            EXPECT_TRUE(log.last().contains(QStringLiteral("File Extension [") + row
                                            + QStringLiteral("] deleted from Backup Search")))
                << log.last().join(QLatin1Char('|')).toStdString();
            // The editor is ready for a new extension.
            EXPECT_TRUE(suffix->text().isEmpty() && description->text().isEmpty());
            EXPECT_EQ(category->currentText(), QStringLiteral("User Defined"));
            EXPECT_FALSE(enabled(w, "Command10"));
            EXPECT_TRUE(shown(w, "Command8"));
            EXPECT_FALSE(shown(w, "Command11"));
        } else {
            EXPECT_EQ(catalogue(), rowsBefore);
            EXPECT_NE(rowOf(list, row), nullptr);
            EXPECT_EQ(log.size(), logBefore) << "nothing was deleted, so nothing is logged";
            // The choice stays: the boxes show the row, to try again or
            // start a new extension.
            EXPECT_EQ(suffix->text(), row);
            EXPECT_EQ(category->currentText(), QString::fromLatin1(c.category));
            EXPECT_TRUE(enabled(w, "Command10"));
            EXPECT_TRUE(shown(w, "Command11"));
            EXPECT_FALSE(shown(w, "Command8"));
        }
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(list->isEnabled());
        click(w, "Command11"); // "New File Extension"
        EXPECT_EQ(category->currentText(), QStringLiteral("User Defined"));
    }
}

INSTANTIATE_TEST_SUITE_P(BothWindows, ExtensionEditors, ::testing::Values(EditorOf::Catalogue, EditorOf::Listing),
                         [](const ::testing::TestParamInfo<EditorOf>& p) {
                             return p.param == EditorOf::Catalogue ? std::string("Catalogue") : std::string("Listing");
                         });
