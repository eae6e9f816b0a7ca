#include "listing/ExtensionCatalogue.h"
#include "shell/ACCDATA.h"
#include "support/Fixture.h"

#include <QHash>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTreeWidget>

namespace {

// A catalogue row as stored; an invalid QVariant stores no value.
struct Stored {
    QVariant suf, desc, cat, sel;
};

QVariant t(const char* s) { return QString::fromLatin1(s); }

// Replaces the catalogue with these rows, in this order.
void storeCatalogue(const QVector<Stored>& rows)
{
    ACCDATA::OpenFilesDatabase();
    QSqlQuery q(QSqlDatabase::database(ACCDATA::DbConnection()));
    ASSERT_TRUE(q.exec(QStringLiteral("DELETE FROM SUFFIX")));
    for (const Stored& r : rows) {
        ASSERT_TRUE(q.prepare(QStringLiteral("INSERT INTO SUFFIX (suf, Desc, CAT, SEL) VALUES (?, ?, ?, ?)")));
        for (const QVariant& v : {r.suf, r.desc, r.cat, r.sel})
            q.addBindValue(v);
        ASSERT_TRUE(q.exec());
    }
}

QStringList selColumn()
{
    QStringList out;
    ACCDATA::OpenFilesDatabase();
    QSqlQuery q(QSqlDatabase::database(ACCDATA::DbConnection()));
    EXPECT_TRUE(q.exec(QStringLiteral("SELECT suf, SEL FROM SUFFIX ORDER BY id")));
    while (q.next())
        out << q.value(0).toString() + QLatin1Char('=') + q.value(1).toString();
    return out;
}

// "suffix|description|category|x" per row, x for a ticked one.
QStringList rowsOf(const QTreeWidget& list)
{
    QStringList out;
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        const QTreeWidgetItem* r = list.topLevelItem(i);
        out << QStringList{r->text(0), r->text(1), r->text(2), r->checkState(0) == Qt::Checked ? "x" : ""}.join('|');
    }
    return out;
}

} // namespace

class ExtensionCatalogueTest : public CorvaneTest {
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        ACCDATA::EnsureDatabases();
        list.setColumnCount(5);
    }
    QTreeWidget list;
};

TEST_F(ExtensionCatalogueTest, LoadSkipsEmptySuffixesAndTicksOnlySelOne)
{
    storeCatalogue({{t(".doc"), t("Word"), t("Office"), 1},
                    {t(""), t("blank"), t("Office"), 1},
                    {t(".xls"), t("Sheet"), t("Office"), 0},
                    {t(".ppt"), t("Slides"), t("Office"), 0},
                    {t(".doc"), t("Word again"), t("User Defined"), 0},
                    {t(".jpg"), t("Picture"), t("Images"), 1}});
    new QTreeWidgetItem(&list, QStringList{QStringLiteral("old row")});
    QSignalSpy changed(&list, &QTreeWidget::itemChanged);
    int dressed = 0;
    extcatalogue::load(&list, [&](QTreeWidgetItem* row) {
        EXPECT_EQ(row->treeWidget(), nullptr) << "dressed before the list shows it";
        ++dressed;
    });
    EXPECT_EQ(rowsOf(list), QStringList({".doc|Word|Office|x", ".xls|Sheet|Office|", ".ppt|Slides|Office|",
                                         ".doc|Word again|User Defined|", ".jpg|Picture|Images|x"}));
    EXPECT_EQ(dressed, 5);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(list.topLevelItem(0)->flags() & Qt::ItemIsUserCheckable);

    storeCatalogue({});
    extcatalogue::load(&list);
    EXPECT_EQ(list.topLevelItemCount(), 0);
    EXPECT_TRUE(boxes.texts().isEmpty());
}

// A row without its suffix or its tick (as a torn page leaves it), or with
// a tick Corvane never stores (a bit turned), is no row read: the load
// shows no row at all, and its box names the table, the row, the column and
// files.mde.
TEST_F(ExtensionCatalogueTest, ARowWithoutItsSuffixOrTickLoadsNothingAndNamesTheDatabase)
{
    const struct {
        const char* what;
        Stored bad;
        const char* why;
    } cases[] = {
        {"no suffix", {QVariant(), t("B"), t("Office"), 1}, "holds no value in suf"},
        {"no SEL", {t(".b"), t("B"), t("Office"), QVariant()}, "holds no value in SEL"},
        {"SEL not a number", {t(".b"), t("B"), t("Office"), t("yes")}, "holds no number in SEL"},
        {"SEL 2", {t(".b"), t("B"), t("Office"), 2}, "holds 2 in SEL, which Corvane never stores"},
        {"SEL -1", {t(".b"), t("B"), t("Office"), -1}, "holds -1 in SEL, which Corvane never stores"},
        {"a torn suffix", {QString(QStringLiteral(".b") + QChar(0) + QChar(0)), t("B"), t("Office"), 1},
         "holds a torn text in suf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        storeCatalogue({{t(".a"), t("A"), t("Office"), 1}, c.bad, {t(".c"), t("C"), t("Office"), 1}});
        new QTreeWidgetItem(&list, QStringList{QStringLiteral("old row")});
        QString failure;
        EXPECT_FALSE(extcatalogue::load(&list, {}, &failure));
        EXPECT_EQ(list.topLevelItemCount(), 0);
        const QString why = QStringLiteral("The table SUFFIX is damaged, its row 2 %1 (files.mde)").arg(QLatin1String(c.why));
        EXPECT_EQ(failure, why);
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].text, QStringLiteral("The file extensions could not be read - ") + why);
        EXPECT_EQ(boxes.shown[0].icon, platform::MsgIcon::Critical);
    }
}

// A row put in by hand the short way, with a suffix and a tick and nothing
// else: shown and ticked like any other, its description and category empty.
TEST_F(ExtensionCatalogueTest, AHandMadeRowWithoutDescriptionOrCategoryIsShownAndTicked)
{
    storeCatalogue({{t(".doc"), t("Word"), t("Office"), 1}, {t(".TXT"), QVariant(), QVariant(), 1},
                    {t(".md"), QVariant(), t("Notes"), 0}});
    EXPECT_TRUE(extcatalogue::load(&list));
    EXPECT_EQ(rowsOf(list), QStringList({".doc|Word|Office|x", ".TXT|||x", ".md||Notes|"}));
    EXPECT_TRUE(boxes.texts().isEmpty());
}

// A tick stands for its extension: every row of it takes it, in whatever
// letter case the row spells it (an older or hand-made catalogue may hold
// one extension twice), no row of another extension does, and a suffix no
// row holds stores nothing and says so.
TEST_F(ExtensionCatalogueTest, SavingATickChangesEveryRowOfItsExtension)
{
    storeCatalogue({{t(".doc"), t("Word"), t("Office"), 1},
                    {t(".DOC"), t("Upper"), t("Office"), 1},
                    {t(".doc"), t("Word again"), t("Office"), 1},
                    {t(".docx"), t("Newer"), t("Office"), 1},
                    {QStringLiteral(".İmg"), t("Dotted"), t("Images"), 0},
                    {t(".img"), t("Plain"), t("Images"), 0}});
    EXPECT_TRUE(extcatalogue::saveSelection(QStringLiteral(".doc"), 0));
    EXPECT_EQ(selColumn(), QStringList({".doc=0", ".DOC=0", ".doc=0", ".docx=1", ".İmg=0", ".img=0"}));
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_TRUE(extcatalogue::saveSelection(QStringLiteral(".Doc"), 1));
    EXPECT_EQ(selColumn(), QStringList({".doc=1", ".DOC=1", ".doc=1", ".docx=1", ".İmg=0", ".img=0"}));
    // A letter is not the letters its case mapping spells: ".İmg" is not
    // ".img".
    EXPECT_TRUE(extcatalogue::saveSelection(QStringLiteral(".İMG"), 1));
    EXPECT_EQ(selColumn(), QStringList({".doc=1", ".DOC=1", ".doc=1", ".docx=1", ".İmg=1", ".img=0"}));
    EXPECT_TRUE(boxes.texts().isEmpty());
    for (const char* other : {"doc", ".do"}) {
        EXPECT_FALSE(extcatalogue::saveSelection(QString::fromLatin1(other), 0)) << other;
        EXPECT_EQ(selColumn(), QStringList({".doc=1", ".DOC=1", ".doc=1", ".docx=1", ".İmg=1", ".img=0"}));
    }
    EXPECT_EQ(boxes.texts(), QStringList(2, QStringLiteral("Failed to locate File Extension in database")));

    EXPECT_TRUE(extcatalogue::holds(QStringLiteral(".Doc"), Qt::CaseInsensitive));
    EXPECT_FALSE(extcatalogue::holds(QStringLiteral(".Doc"), Qt::CaseSensitive));
    EXPECT_TRUE(extcatalogue::holds(QStringLiteral(".DOC"), Qt::CaseSensitive));
    EXPECT_FALSE(extcatalogue::holds(QStringLiteral(".pdf"), Qt::CaseInsensitive));
}

// A list shown from the catalogue holds it as read; a read that fails
// leaves the list empty and offers nothing: the tick of every row stores
// nothing and says nothing more than the read did.
TEST_F(ExtensionCatalogueTest, AListThatWasNotReadOffersNothingToStore)
{
    storeCatalogue({{t(".a"), t("A"), t("Office"), 1}, {t(".b"), t("B"), t("Office"), 1}});
    EXPECT_FALSE(extcatalogue::wasRead(&list)) << "never shown";
    EXPECT_FALSE(extcatalogue::saveAllSelections(&list, 0));
    EXPECT_EQ(selColumn(), QStringList({".a=1", ".b=1"}));
    EXPECT_TRUE(boxes.texts().isEmpty());

    EXPECT_TRUE(extcatalogue::show(&list));
    EXPECT_TRUE(extcatalogue::wasRead(&list));
    EXPECT_EQ(rowsOf(list), QStringList({".a|A|Office|x", ".b|B|Office|x"}));
    EXPECT_TRUE(extcatalogue::saveAllSelections(&list, 0));
    EXPECT_EQ(selColumn(), QStringList({".a=0", ".b=0"}));

    // The table as a failed read meets it.
    ACCDATA::OpenFilesDatabase();
    ASSERT_TRUE(QSqlQuery(QSqlDatabase::database(ACCDATA::DbConnection()))
                    .exec(QStringLiteral("ALTER TABLE SUFFIX RENAME TO SUFFIX_AWAY")));
    QString failure;
    EXPECT_FALSE(extcatalogue::show(&list, {}, &failure));
    EXPECT_FALSE(failure.isEmpty());
    EXPECT_EQ(list.topLevelItemCount(), 0);
    EXPECT_FALSE(extcatalogue::wasRead(&list));
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(boxes.shown[0].text.startsWith(QStringLiteral("The file extensions could not be read - ")));
    ASSERT_TRUE(QSqlQuery(QSqlDatabase::database(ACCDATA::DbConnection()))
                    .exec(QStringLiteral("ALTER TABLE SUFFIX_AWAY RENAME TO SUFFIX")));
    EXPECT_FALSE(extcatalogue::saveAllSelections(&list, 1));
    EXPECT_EQ(selColumn(), QStringList({".a=0", ".b=0"}));
    EXPECT_EQ(boxes.shown.size(), 1);
}

// Whose a row is, by what its category holds as stored: a row shipped with
// the program is the program's; one of "User Defined", or one without a
// category text (added by hand, NULL or empty), the user's; a rowid no row
// has, or a row whose suffix is no longer the one chosen, is gone.
TEST_F(ExtensionCatalogueTest, TheOwnerOfARowIsWhatItsStoredCategorySays)
{
    storeCatalogue({{t(".doc"), t("Word"), t("Documents"), 1},
                    {t(".mine"), t("mine"), t("User Defined"), 1},
                    {t(".hand"), QVariant(), QVariant(), 1},
                    {t(".bare"), t(""), t(""), 1},
                    {t(".odd"), t("odd"), t("user defined"), 1}});
    QHash<QString, qint64> ids;
    ACCDATA::OpenFilesDatabase();
    QSqlQuery q(QSqlDatabase::database(ACCDATA::DbConnection()));
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT rowid, suf FROM SUFFIX")));
    while (q.next())
        ids.insert(q.value(1).toString(), q.value(0).toLongLong());
    using O = extcatalogue::Owner;
    const struct {
        const char* suffix;
        qint64 row;
        O owner;
    } cases[] = {
        {".doc", ids.value(".doc"), O::Program},   {".mine", ids.value(".mine"), O::User},
        {".hand", ids.value(".hand"), O::User},    {".bare", ids.value(".bare"), O::User},
        {".odd", ids.value(".odd"), O::Program},   {".DOC", ids.value(".doc"), O::Gone},
        {".mine", ids.value(".doc"), O::Gone},     {".doc", 999999, O::Gone},
        {".doc", -1, O::Gone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.suffix) + " " + std::to_string(c.row));
        O owner = O::User;
        QString why = QStringLiteral("untouched");
        EXPECT_TRUE(extcatalogue::ownerOf(c.row, QString::fromLatin1(c.suffix), &owner, &why));
        EXPECT_EQ(owner, c.owner);
    }
    EXPECT_TRUE(boxes.texts().isEmpty());
    ASSERT_TRUE(q.exec(QStringLiteral("DROP TABLE SUFFIX")));
    O owner = O::User;
    QString why;
    EXPECT_FALSE(extcatalogue::ownerOf(ids.value(".mine"), QStringLiteral(".mine"), &owner, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("no such table"))) << why.toStdString();
}

TEST_F(ExtensionCatalogueTest, AMissingTableShowsItsErrorAndHoldsNothing)
{
    ACCDATA::OpenFilesDatabase();
    QSqlQuery q(QSqlDatabase::database(ACCDATA::DbConnection()));
    ASSERT_TRUE(q.exec(QStringLiteral("DROP TABLE SUFFIX")));
    new QTreeWidgetItem(&list, QStringList{QStringLiteral("old row")});
    extcatalogue::load(&list);
    EXPECT_EQ(list.topLevelItemCount(), 0);
    extcatalogue::saveSelection(QStringLiteral(".doc"), 1);
    ASSERT_EQ(boxes.shown.size(), 2);
    for (const auto& b : boxes.shown) {
        EXPECT_FALSE(b.text.isEmpty());
        EXPECT_EQ(b.icon, platform::MsgIcon::Critical);
    }
    EXPECT_FALSE(extcatalogue::holds(QStringLiteral(".doc"), Qt::CaseInsensitive));
}

// The tick a change stores is the changed row's own, also where an earlier
// row carries the same suffix.
TEST_F(ExtensionCatalogueTest, TheSelectionOfATickIsTheChangedRows)
{
    storeCatalogue({{t(".doc"), t("Word"), t("Office"), 1},
                    {t(".doc"), t("Word again"), t("Office"), 0},
                    {t(".xls"), t("Sheet"), t("Office"), 0}});
    extcatalogue::load(&list);
    QString suffix = QStringLiteral("before");
    int value = 7;
    EXPECT_TRUE(extcatalogue::selectionOf(&list, list.topLevelItem(1), suffix, value));
    EXPECT_EQ(suffix, QStringLiteral(".doc"));
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(extcatalogue::selectionOf(&list, list.topLevelItem(0), suffix, value));
    EXPECT_EQ(suffix, QStringLiteral(".doc"));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(extcatalogue::selectionOf(&list, list.topLevelItem(2), suffix, value));
    EXPECT_EQ(suffix, QStringLiteral(".xls"));
    EXPECT_EQ(value, 0);
    EXPECT_EQ(extcatalogue::rowsOf(&list, QStringLiteral(".doc")),
              (QList<QTreeWidgetItem*>{list.topLevelItem(0), list.topLevelItem(1)}));
    const QTreeWidgetItem stranger(QStringList{QStringLiteral(".ppt")});
    value = 7;
    EXPECT_FALSE(extcatalogue::selectionOf(&list, &stranger, suffix, value));
    EXPECT_EQ(suffix, QString());
    EXPECT_EQ(value, 0);
}
