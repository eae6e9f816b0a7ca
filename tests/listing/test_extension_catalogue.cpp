#include "listing/ExtensionCatalogue.h"
#include "shell/ACCDATA.h"
#include "support/Fixture.h"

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
                    {t(".xls"), t("Sheet"), t("Office"), 2},
                    {t(".ppt"), t("Slides"), t("Office"), -1},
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

// A row without its suffix or its tick (as a torn page leaves it) is no row
// read: the load shows no row at all, and its box names the table, the row,
// the column and files.mde.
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

// A tick stands for its extension: every row of exactly that suffix takes
// it (an older or hand-made catalogue may hold one suffix twice), no row of
// another spelling does, and a suffix no row holds stores nothing and says
// so.
TEST_F(ExtensionCatalogueTest, SavingATickChangesEveryExactMatch)
{
    storeCatalogue({{t(".doc"), t("Word"), t("Office"), 1},
                    {t(".DOC"), t("Upper"), t("Office"), 1},
                    {t(".doc"), t("Word again"), t("Office"), 1}});
    EXPECT_TRUE(extcatalogue::saveSelection(QStringLiteral(".doc"), 0));
    EXPECT_EQ(selColumn(), QStringList({".doc=0", ".DOC=1", ".doc=0"}));
    EXPECT_TRUE(boxes.texts().isEmpty());
    for (const char* other : {".Doc", "doc"}) {
        EXPECT_FALSE(extcatalogue::saveSelection(QString::fromLatin1(other), 1)) << other;
        EXPECT_EQ(selColumn(), QStringList({".doc=0", ".DOC=1", ".doc=0"}));
    }
    EXPECT_EQ(boxes.texts(), QStringList(2, QStringLiteral("Failed to locate File Extension in database")));
    boxes.clear();
    EXPECT_TRUE(extcatalogue::saveSelection(QStringLiteral(".DOC"), 0));
    EXPECT_EQ(selColumn(), QStringList({".doc=0", ".DOC=0", ".doc=0"}));
    EXPECT_TRUE(boxes.texts().isEmpty());

    EXPECT_TRUE(extcatalogue::holds(QStringLiteral(".Doc"), Qt::CaseInsensitive));
    EXPECT_FALSE(extcatalogue::holds(QStringLiteral(".Doc"), Qt::CaseSensitive));
    EXPECT_TRUE(extcatalogue::holds(QStringLiteral(".DOC"), Qt::CaseSensitive));
    EXPECT_FALSE(extcatalogue::holds(QStringLiteral(".docx"), Qt::CaseInsensitive));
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
