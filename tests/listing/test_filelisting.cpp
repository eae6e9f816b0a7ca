#include "ListingFixture.h"

#include "support/ScriptedBurner.h"
#include "engine/DriveList.h"
#include "engine/SetMoment.h"
#include "engine/VerifiedDiscs.h"
#include "shell/ShellHelpers.h"
#include "support/CatalogueRows.h"

#include <QDir>
#include <QLineEdit>
#include <QSet>
#include <QTextEdit>
#include <QTest>
#include <QTreeView>

namespace {

void selectInCatalogue(const QString& suf, int sel)
{
    ACCDATA::OpenFilesDatabase();
    ACCDATA::Recordset& rs = ACCDATA::DbRecordset();
    ASSERT_TRUE(rs.open(QStringLiteral("SUFFIX")));
    for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
        if (rs.field(1).toString() == suf) {
            rs.setField(QStringLiteral("SEL"), sel);
            ASSERT_TRUE(rs.update());
            break;
        }
    }
    rs.close();
}

} // namespace

class FilelistingTest : public ListingTest {
protected:
    void SetUp() override
    {
        ListingTest::SetUp();
        manualFullBackupRun();
    }

    // Loads the window as the first-disc dialog does and lets the take-over
    // request detect the disc.
    Filelisting* open() { return openTakingOver<Filelisting>(QStringLiteral("Filelisting")); }
};

// The full backup's window, opened after a complete full set and left
// without a new set, deletes that set's work lists but its list of the whole
// set, its times file and what its verified discs hold, as it wrote them:
// the incremental sets built on it hold every file against them. A list of
// that name in other letters goes.
TEST_F(FilelistingTest, AWindowLeftWithoutANewSetKeepsWhatTheIncrementalHoldsFilesAgainst)
{
    for (const char* name : {"Fulllist.csv", "Fulllist.times", "Fulllist.discs", "Fullbackuplist1.csv",
                             "Fulllargelist.csv", "FULLLIST.CSV"})
        makeFile(QStringLiteral("../program/bin/") + QLatin1String(name), "the last full set's");
    Filelisting* w = open();
    ASSERT_TRUE(w);
    QStringList left = QDir(binDir()).entryList({QStringLiteral("full*")}, QDir::Files);
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("Fulllist.csv"), QStringLiteral("Fulllist.discs"),
                                 QStringLiteral("Fulllist.times")}));
    EXPECT_EQ(bytes(bin(QStringLiteral("Fulllist.csv"))), QByteArray("the last full set's"));
}

TEST_F(FilelistingTest, BlankDvdToATwoDiscSetWithListsAndStateRowByteForByte)
{
    // The previous full backup's lists, in any letter case.
    makeFile(QStringLiteral("../program/bin/FULLLIST.csv"), "old");
    makeFile(QStringLiteral("../program/bin/fullbackuplist3.csv"), "old");
    sized(QStringLiteral("Docs/big.doc"), 3000000000LL);
    sized(QStringLiteral("Pictures/Photo.JPG"), 2000000000LL);
    sized(QStringLiteral("Docs/small.odt"), 100);
    sized(QStringLiteral("a,b \"q\".txt"), 10);
    sized(QStringLiteral("Big/huge.pdf"), 4000000000LL);
    sized(QStringLiteral("data.csv"), 50); // .csv is not ticked
    // FAULT of the row stays as it is; datecd takes the new set's moment.
    ASSERT_TRUE(ACCDATA::WriteStateRow(QStringLiteral("CDWRITE"),
                                       {{QStringLiteral("datecd"), QStringLiteral("01/01/2020")},
                                        {QStringLiteral("FAULT"), QStringLiteral("TRUE")}}));

    Filelisting* w = open();
    ASSERT_TRUE(w);
    EXPECT_TRUE(busymarker::isSet());
    EXPECT_FALSE(QFile::exists(bin(QStringLiteral("FULLLIST.csv"))));
    EXPECT_FALSE(QFile::exists(bin(QStringLiteral("fullbackuplist3.csv"))));
    EXPECT_EQ(text(w, "Label16"), QStringLiteral("DVD Detected"));
    EXPECT_EQ(text(w, "Label22"), QStringLiteral("4590.208"));
    EXPECT_EQ(text(w, "Label20"), QStringLiteral("4590.208"));
    EXPECT_EQ(text(w, "Label18"), QStringLiteral("0"));
    EXPECT_EQ(text(w, "Label25"), QStringLiteral("True"));
    EXPECT_EQ(text(w, "Label27"), QStringLiteral("False"));
    EXPECT_TRUE(child<QCheckBox>(w, "Check7")->isChecked());
    EXPECT_EQ(child<QLabel>(w, "Image6")->property("picture").toString(), QStringLiteral("DVD"));
    EXPECT_TRUE(enabled(w, "Command1"));
    EXPECT_TRUE(enabled(w, "Command2"));
    EXPECT_EQ(w->eraseStage(), 0);

    click(w, "Command1");
    EXPECT_TRUE(shown(w, "Frame6"));
    EXPECT_FALSE(shown(w, "Frame7"));
    EXPECT_EQ(text(w, "Label12"), QStringLiteral("4590.208"));
    // Six files listed; the filter took four and set one aside.
    EXPECT_EQ(ctx().FilesFound, 6);
    EXPECT_EQ(w->selectedFileCount(), 4);
    EXPECT_EQ(w->oversizedCount(), 1);
    EXPECT_EQ(w->selectedBytes(), 5000000110LL);
    EXPECT_EQ(text(w, "Label28"), QStringLiteral("1"));
    auto* list1 = child<QTreeWidget>(w, "list1");
    EXPECT_EQ(rowOf(list1, QStringLiteral(".doc"))->text(3), QStringLiteral("1"));
    EXPECT_EQ(rowOf(list1, QStringLiteral(".doc"))->text(4), QStringLiteral("3,000,000."));
    EXPECT_EQ(rowOf(list1, QStringLiteral(".jpg"))->text(3), QStringLiteral("1"));
    EXPECT_EQ(rowOf(list1, QStringLiteral(".txt"))->text(4), QStringLiteral(".01"));
    EXPECT_EQ(rowOf(list1, QStringLiteral(".pdf"))->text(3), QStringLiteral("0")); // only an oversized file
    EXPECT_EQ(rowOf(list1, QStringLiteral(".pdf"))->text(4), QStringLiteral("0"));
    EXPECT_EQ(rowOf(list1, QStringLiteral(".docx"))->text(4), QStringLiteral("0")); // ticked, no file
    EXPECT_EQ(rowOf(list1, QStringLiteral(".csv"))->text(3), QStringLiteral("0"));
    // The counters as the filter's timer shows them.
    w->Timer2_Timer();
    EXPECT_EQ(text(w, "lblFilesFound"), QStringLiteral("6"));
    EXPECT_EQ(text(w, "lblFilesSearched"), QString::number(ctx().FilesSearched));
    EXPECT_EQ(text(w, "Label34"), QStringLiteral("4"));
    EXPECT_EQ(text(w, "Label6"), QStringLiteral("5000.")); // MB
    EXPECT_EQ(text(w, "Label10"), QStringLiteral("2"));
    EXPECT_TRUE(enabled(w, "list1"));
    EXPECT_TRUE(enabled(w, "Command6"));
    EXPECT_TRUE(enabled(w, "Command5"));
    EXPECT_TRUE(enabled(w, "Label28"));
    EXPECT_FALSE(enabled(w, "cmdSearch"));
    ASSERT_TRUE(waitUntil([&] { return enabled(w, "Command7"); }, 5000));

    click(w, "Command7");
    EXPECT_TRUE(w->isHidden());
    EXPECT_TRUE(forms::isLoaded(QStringLiteral("CreatingList")));
    const QString date = QStringLiteral("05/03/2009");
    // Sorted by extension (doc, jpg, odt, txt); Photo.JPG does not fit
    // beside big.doc and waits for disc 2.
    const QByteArray d1 = line({QStringLiteral("big.doc"), QStringLiteral("3000000000"), QStringLiteral("C:\\Docs\\"),
                                QStringLiteral("doc"), date})
        + line({QStringLiteral("small.odt"), QStringLiteral("100"), QStringLiteral("C:\\Docs\\"), QStringLiteral("odt"),
                date})
        + line({QStringLiteral("a,b \"q\".txt"), QStringLiteral("10"), QStringLiteral("C:\\"), QStringLiteral("txt"),
                date});
    const QByteArray d2 = line({QStringLiteral("Photo.JPG"), QStringLiteral("2000000000"),
                                QStringLiteral("C:\\Pictures\\"), QStringLiteral("jpg"), date});
    EXPECT_EQ(bytes(bin(QStringLiteral("Fullbackuplist1.csv"))), d1);
    EXPECT_EQ(bytes(bin(QStringLiteral("Fullbackuplist2.csv"))), d2);
    EXPECT_EQ(bytes(bin(QStringLiteral("Fulllist.csv"))),
              QByteArray(d1).replace("\"\r\n", "\",\"Disk 1\"\r\n") + QByteArray(d2).replace("\"\r\n", "\",\"Disk 2\"\r\n"));
    EXPECT_EQ(bytes(bin(QStringLiteral("Fulllargelist.csv"))),
              line({QStringLiteral("Oversized File for Disk"), QStringLiteral("huge.pdf"), QStringLiteral("4000000000"),
                    QStringLiteral("C:\\Big\\")}));
    EXPECT_FALSE(QFile::exists(bin(QStringLiteral("Fullbackuplist3.csv"))));

    ACCDATA::OpenFilesDatabase();
    ACCDATA::Recordset& rs = ACCDATA::DbRecordset();
    ASSERT_TRUE(rs.open(QStringLiteral("CDWRITE")));
    EXPECT_EQ(rs.field(QStringLiteral("CDNUM")).toInt(), 2);
    EXPECT_EQ(rs.field(QStringLiteral("CURRENTCD")).toInt(), 2);
    EXPECT_TRUE(dayOfThisTest(rs.field(QStringLiteral("dateoflist")).toString()))
        << rs.field(QStringLiteral("dateoflist")).toString().toStdString();
    EXPECT_EQ(rs.field(QStringLiteral("numcd")).toString(), QStringLiteral("2/2"));
    // The set's moment: when its listing began, where, and that its times
    // file is kept (what the row held before is no moment of this set).
    engine::SetRow listed;
    listed.date = rs.field(QStringLiteral("dateoflist")).toString();
    listed.datecd = rs.field(QStringLiteral("datecd")).toString();
    const engine::SetMoment moment = engine::SetMoment::of(listed);
    EXPECT_TRUE(moment.known()) << listed.datecd.toStdString();
    EXPECT_TRUE(moment.timesKept());
    EXPECT_TRUE(QFile::exists(bin(QStringLiteral("Fulllist.times"))));
    // None of its discs verified yet: the record of its discs holds none.
    const engine::verifieddiscs::Kept discs =
        engine::verifieddiscs::load(kinds::Family::Full, binDir(), moment.stamp());
    EXPECT_TRUE(discs.problem.isEmpty()) << discs.problem.toStdString();
    EXPECT_FALSE(discs.isVerified(1));
    EXPECT_FALSE(discs.isVerified(2));
    EXPECT_EQ(rs.field(QStringLiteral("FAULT")).toString(), QStringLiteral("TRUE"));
    rs.close();
    EXPECT_EQ(ctx().DiscCount, 2);
    EXPECT_EQ(ctx().CurrentDisc, 2);
    // The capacity in bytes from now on: (4,590.208 - 20) MB less the room
    // of the installation's runtime folder.
    EXPECT_TRUE(requests::armLog().contains(QStringLiteral("WriteFiles.StartBurnFromFilelisting 1000")));
    ASSERT_TRUE(waitUntil([&] { return !writerFired.isEmpty(); }, 5000));
    EXPECT_EQ(writerFired, QStringList{QStringLiteral("StartBurnFromFilelisting")});
}

TEST_F(FilelistingTest, FilterFollowsTheTicksAndTheHeaderClick)
{
    sized(QStringLiteral("REPORT.DOC"), 10);
    sized(QStringLiteral("report.doc"), 20);
    sized(QStringLiteral("page.html"), 30);
    sized(QStringLiteral("archive.tar.gz"), 40);
    for (const char* e : {".htm", ".tar.gz"}) {
        ctx().EditExtension = QString::fromLatin1(e + 1);
        ctx().EditDescription = QStringLiteral("test");
        ACCDATA::AddExtension();
    }
    selectInCatalogue(QStringLiteral(".gz"), 1);
    Filelisting* w = open();
    ASSERT_TRUE(w);
    click(w, "Command1");
    // .doc matches both spellings; .htm does not take page.html; the archive
    // is taken once for .gz and once for .tar.gz.
    EXPECT_EQ(w->selectedFileCount(), 4);
    auto* list1 = child<QTreeWidget>(w, "list1");
    EXPECT_EQ(rowOf(list1, QStringLiteral(".doc"))->text(3), QStringLiteral("2"));
    EXPECT_EQ(rowOf(list1, QStringLiteral(".htm"))->text(3), QStringLiteral("0"));
    EXPECT_EQ(rowOf(list1, QStringLiteral(".gz"))->text(3), QStringLiteral("1"));
    EXPECT_EQ(rowOf(list1, QStringLiteral(".tar.gz"))->text(3), QStringLiteral("1"));
    FileRefList* ex = w->exList();
    QStringList suffixes;
    for (qint64 i = 0; i < ex->count(); ++i)
        suffixes << ex->cellText(i, 3);
    EXPECT_EQ(suffixes, (QStringList{QStringLiteral("doc"), QStringLiteral("doc"), QStringLiteral("gz"),
                                     QStringLiteral("tar.gz")}));
    EXPECT_EQ(ex->cellText(0, 5).size(), 11); // sizestring
    EXPECT_TRUE(ex->cellText(0, 5).startsWith(QStringLiteral("000000000")));

    // The per-extension list shows the files the row counted, in any letter
    // case.
    list1->setCurrentItem(rowOf(list1, QStringLiteral(".doc")));
    w->list1_DblClick();
    auto* v2 = child<QTreeView>(w, "ListView2");
    EXPECT_TRUE(shown(w, "ListView2"));
    ASSERT_EQ(v2->model()->rowCount(), 2);
    EXPECT_EQ(QSet<QString>({v2->model()->index(0, 0).data().toString(), v2->model()->index(1, 0).data().toString()}),
              QSet<QString>({QStringLiteral("REPORT.DOC"), QStringLiteral("report.doc")}));
    w->ListView2_Click();
    EXPECT_TRUE(shown(w, "list1"));

    // A tick change asks for a new pass; it is not stored.
    ASSERT_TRUE(waitUntil([&] { return enabled(w, "Command7"); }, 5000));
    rowOf(list1, QStringLiteral(".doc"))->setCheckState(0, Qt::Unchecked);
    EXPECT_TRUE(enabled(w, "cmdSearch"));
    EXPECT_FALSE(enabled(w, "Command7"));
    for (const CatalogueRow& r : catalogueRows()) {
        if (r.suf == QLatin1String(".doc")) {
            EXPECT_EQ(r.sel, 1);
        }
    }
    click(w, "cmdSearch");
    EXPECT_EQ(w->selectedFileCount(), 2);

    // The first click on "Extension" unticks every row, the second ticks
    // them all; a click on another header in between flips the toggle too.
    w->list1_ColumnClick(0);
    for (int i = 0; i < list1->topLevelItemCount(); ++i)
        EXPECT_EQ(list1->topLevelItem(i)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(text(w, "Label34"), QStringLiteral("0"));
    EXPECT_FALSE(enabled(w, "cmdSearch"));
    w->list1_ColumnClick(1);
    w->list1_ColumnClick(0);
    for (int i = 0; i < list1->topLevelItemCount(); ++i)
        EXPECT_EQ(list1->topLevelItem(i)->checkState(0), Qt::Unchecked);
    w->list1_ColumnClick(0);
    for (int i = 0; i < list1->topLevelItemCount(); ++i)
        EXPECT_EQ(list1->topLevelItem(i)->checkState(0), Qt::Checked);
    EXPECT_TRUE(enabled(w, "cmdSearch"));
}

// Rows that differ only in letter case are one extension (an older or
// hand-made catalogue may hold ".txt" and ".TXT"): a double-click on either
// row of the list shows every file it counted, each once, whatever its
// letter case; unticking one row in the editor unticks the other, and no
// file of the extension is taken any more.
TEST_F(FilelistingTest, RowsOfOneExtensionInTwoLetterCasesAreOneExtension)
{
    sized(QStringLiteral("notes/a.txt"), 10);
    sized(QStringLiteral("notes/B.TXT"), 20);
    sized(QStringLiteral("notes/c.Txt"), 30);
    addCatalogueRow(QStringLiteral(".TXT"), QStringLiteral("upper"), QStringLiteral("User Defined"), 1);
    Filelisting* w = open();
    ASSERT_TRUE(w);
    click(w, "Command1");
    auto* list1 = child<QTreeWidget>(w, "list1");
    const auto shownFiles = [&] {
        QStringList out;
        auto* v2 = child<QTreeView>(w, "ListView2");
        for (int i = 0; i < v2->model()->rowCount(); ++i)
            out << v2->model()->index(i, 0).data().toString();
        out.sort();
        return out;
    };
    for (const char* text : {".TXT", ".txt"}) {
        SCOPED_TRACE(text);
        QTreeWidgetItem* row = rowOf(list1, QString::fromLatin1(text));
        ASSERT_NE(row, nullptr);
        ASSERT_EQ(row->checkState(0), Qt::Checked);
        EXPECT_EQ(row->text(3), QStringLiteral("3"));
        list1->scrollToItem(row);
        const QPoint at = list1->visualItemRect(row).center();
        QTest::mouseClick(list1->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list1->viewport(), Qt::LeftButton, {}, at);
        EXPECT_TRUE(shown(w, "ListView2"));
        EXPECT_EQ(shownFiles(), (QStringList{QStringLiteral("B.TXT"), QStringLiteral("a.txt"), QStringLiteral("c.Txt")}));
        w->ListView2_Click();
        ASSERT_TRUE(shown(w, "list1"));
    }

    // In the editor: unticking .txt unticks .TXT, in the list and in the
    // catalogue.
    click(w, "Command5");
    auto* list3 = child<QTreeWidget>(w, "List3");
    ASSERT_TRUE(rowOf(list3, QStringLiteral(".txt")) && rowOf(list3, QStringLiteral(".TXT")));
    rowOf(list3, QStringLiteral(".txt"))->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(rowOf(list3, QStringLiteral(".TXT"))->checkState(0), Qt::Unchecked);
    for (const CatalogueRow& r : catalogueRows()) {
        if (r.suf.compare(QLatin1String(".txt"), Qt::CaseInsensitive) == 0) {
            EXPECT_EQ(r.sel, 0) << r.suf.toStdString();
        }
    }
    // The files of the extension are no longer taken.
    click(w, "Command9"); // "Rescan File List"
    EXPECT_EQ(rowOf(list1, QStringLiteral(".TXT"))->checkState(0), Qt::Unchecked);
    EXPECT_EQ(rowOf(list1, QStringLiteral(".txt"))->checkState(0), Qt::Unchecked);
    EXPECT_EQ(w->selectedFileCount(), 0);
    // And ticking .TXT ticks both again.
    click(w, "Command5");
    rowOf(list3, QStringLiteral(".TXT"))->setCheckState(0, Qt::Checked);
    EXPECT_EQ(rowOf(list3, QStringLiteral(".txt"))->checkState(0), Qt::Checked);
    for (const CatalogueRow& r : catalogueRows()) {
        if (r.suf.compare(QLatin1String(".txt"), Qt::CaseInsensitive) == 0) {
            EXPECT_EQ(r.sel, 1) << r.suf.toStdString();
        }
    }
}

TEST_F(FilelistingTest, OversizedListTogglesAndNothingSelectedStaysOpen)
{
    sized(QStringLiteral("huge.doc"), 4000000000LL);
    Filelisting* w = open();
    ASSERT_TRUE(w);
    click(w, "Command1");
    EXPECT_EQ(w->selectedFileCount(), 0);
    EXPECT_EQ(w->oversizedCount(), 1);
    // An interactive run with nothing selected neither logs nor closes.
    settle();
    platform::clock().waitMs(600);
    EXPECT_FALSE(enabled(w, "Command7"));
    EXPECT_FALSE(logged(QStringLiteral("Full Backup - Nothing to Backup")));
    EXPECT_FALSE(requests::armLog().join(QLatin1Char(' ')).contains(QStringLiteral("Menu.CloseListingRun")));
    w->Label28_Click();
    EXPECT_TRUE(shown(w, "LFDISPLAY"));
    EXPECT_FALSE(shown(w, "list1"));
    EXPECT_EQ(child<QTreeView>(w, "LFDISPLAY")->model()->index(0, 3).data().toString(), QStringLiteral("05/03/2009"));
    w->Label28_Click();
    EXPECT_FALSE(shown(w, "LFDISPLAY"));
    w->Label28_Click();
    w->LFDISPLAY_Click();
    EXPECT_TRUE(shown(w, "list1"));
    // Back to the media panel: the last detection stays.
    click(w, "Command6");
    EXPECT_TRUE(shown(w, "Frame7"));
    EXPECT_EQ(text(w, "Label16"), QStringLiteral("DVD Detected"));
    EXPECT_TRUE(enabled(w, "Command1"));
    // Exit: busy marker gone, the window unloaded, the state row untouched.
    click(w, "Command2");
    settle();
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("Filelisting")));
    EXPECT_FALSE(busymarker::isSet());
    EXPECT_EQ(ctx().BusyFlag, 0);
    EXPECT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITE")).CDNUM, 0);
}

TEST_F(FilelistingTest, NothingSelectedInAnUnattendedRunEndsTheRun)
{
    ctx().UnattendedRun = 1;
    sized(QStringLiteral("data.csv"), 10);
    Filelisting* w = open();
    ASSERT_TRUE(w);
    click(w, "Command1");
    EXPECT_TRUE(logged(QStringLiteral("Full Backup - Nothing to Backup")));
    EXPECT_TRUE(requests::armLog().contains(QStringLiteral("Menu.CloseListingRun 100")));
}

TEST_F(FilelistingTest, AMissingDriveIsLoggedOnceAndTheOthersAreScanned)
{
    ctx().ScanRoots[1] = QStringLiteral("E:");
    sized(QStringLiteral("a.doc"), 10);
    Filelisting* w = open();
    ASSERT_TRUE(w);
    click(w, "Command1");
    EXPECT_EQ(loggedCount(QStringLiteral("No Disk found in drive E:")), 1);
    EXPECT_EQ(w->selectedFileCount(), 1);
}

TEST_F(FilelistingTest, AListThatCannotBeWrittenEndsTheRunWithoutHandOver)
{
    sized(QStringLiteral("a.doc"), 10);
    // A folder where the first disc's list must go.
    QDir().mkpath(bin(QStringLiteral("Fullbackuplist1.csv")));
    Filelisting* w = open();
    ASSERT_TRUE(w);
    click(w, "Command1");
    ASSERT_TRUE(waitUntil([&] { return enabled(w, "Command7"); }, 5000));
    click(w, "Command7");
    Form* faulty = forms::get(QStringLiteral("Faulty"));
    ASSERT_TRUE(faulty);
    EXPECT_FALSE(faulty->isHidden());
    EXPECT_EQ(text(faulty, "Label1"), QStringLiteral("FullBackup Manual"));
    const QString shownText = child<QTextEdit>(faulty, "Text1")->toPlainText();
    EXPECT_TRUE(shownText.contains(QStringLiteral("Fullbackuplist1.csv"))) << shownText.toStdString();
    EXPECT_TRUE(logged(shownText));
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("CreatingList")));
    EXPECT_FALSE(QFile::exists(bin(QStringLiteral("Fulllist.csv"))));
    EXPECT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITE")).CDNUM, 0);
    EXPECT_TRUE(requests::armLog().contains(QStringLiteral("Menu.CloseListingRun 100")));
    EXPECT_FALSE(requests::armLog().join(QLatin1Char(' ')).contains(QStringLiteral("WriteFiles.")));
    settle();
    platform::clock().waitMs(1500);
    EXPECT_TRUE(writerFired.isEmpty());
}

TEST_F(FilelistingTest, AStateRowThatCannotBeWrittenEndsTheRunWithoutHandOver)
{
    sized(QStringLiteral("a.doc"), 10);
    ACCDATA::OpenFilesDatabase();
    ASSERT_TRUE(ACCDATA::DbRecordset().open(QStringLiteral("CDWRITE")));
    ASSERT_TRUE(ACCDATA::DbRecordset().deleteAll());
    ACCDATA::DbRecordset().close();
    Filelisting* w = open();
    ASSERT_TRUE(w);
    click(w, "Command1");
    ASSERT_TRUE(waitUntil([&] { return enabled(w, "Command7"); }, 5000));
    click(w, "Command7");
    EXPECT_TRUE(forms::isLoaded(QStringLiteral("Faulty")));
    bool rowLogged = false;
    for (const QStringList& row : logRows())
        rowLogged = rowLogged || row.join(QLatin1Char('|')).contains(QStringLiteral("the backup state could not be written"));
    EXPECT_TRUE(rowLogged);
    // The half-made set is not left behind.
    EXPECT_FALSE(QFile::exists(bin(QStringLiteral("Fullbackuplist1.csv"))));
    EXPECT_FALSE(requests::armLog().join(QLatin1Char(' ')).contains(QStringLiteral("WriteFiles.")));
}

// ---------------------------------------------------------------- erase

class FilelistingEraseTest : public FilelistingTest {
protected:
    void TearDown() override
    {
        ScriptedBurner::uninstall();
        FilelistingTest::TearDown();
    }
};

TEST_F(FilelistingEraseTest, RewritableThatStaysUnwritableIsQuickThenFullyErasedThenRefused)
{
    ScriptedBurner::install([](ScriptedBurner* b) {
        b->medium.writable = false;
        b->medium.erasable = true;
        b->medium.sessions = 1;
        b->script.erase.hasMediumAfter = true;
        b->script.erase.mediumAfter = b->medium;
    });
    Filelisting* w = open();
    ASSERT_TRUE(w);
    ScriptedBurner* b = ScriptedBurner::last();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->calls.filter(QStringLiteral("EraseDisc")),
              (QStringList{QStringLiteral("EraseDisc(1)"), QStringLiteral("EraseDisc(0)")}));
    EXPECT_EQ(w->eraseStage(), 2);
    EXPECT_FALSE(enabled(w, "Command1"));
    EXPECT_TRUE(enabled(w, "Command2"));
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_EQ(text(w, "Label25"), QStringLiteral("False"));
    // A later detection in the same window erases no more.
    click(w, "Command3");
    ASSERT_TRUE(waitUntil([&] { return enabled(w, "Command3"); }));
    EXPECT_EQ(b->calls.filter(QStringLiteral("EraseDisc")).size(), 2);
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(FilelistingEraseTest, QuickEraseThatMakesTheDiscWritableEnablesListing)
{
    ScriptedBurner::install([](ScriptedBurner* b) {
        b->medium.writable = false;
        b->medium.erasable = true;
    });
    Filelisting* w = open();
    ASSERT_TRUE(w);
    EXPECT_EQ(ScriptedBurner::last()->calls.filter(QStringLiteral("EraseDisc")),
              QStringList{QStringLiteral("EraseDisc(1)")});
    EXPECT_EQ(w->eraseStage(), 1);
    EXPECT_EQ(text(w, "Label25"), QStringLiteral("True"));
    EXPECT_TRUE(enabled(w, "Command1"));
}

TEST_F(FilelistingEraseTest, OutcomesWithAndWithoutAMessage)
{
    struct Case {
        const char* what;
        std::function<void(ScriptedBurner*)> setup;
        QStringList boxes;
        int erases;
    };
    const QVector<Case> cases = {
        {"closed write-once disc",
         [](ScriptedBurner* b) {
             b->medium.writable = false;
             b->medium.erasable = false;
         },
         {QStringLiteral("Disk is not Writable, try another disk")}, 0},
        {"empty drive, nothing to load",
         [](ScriptedBurner* b) {
             b->medium.total = 0;
             b->medium.free = 0;
             b->medium.writable = false;
             b->medium.erasable = false;
             b->script.blank = b->medium;
         },
         {}, 0},
        {"erase fails",
         [](ScriptedBurner* b) {
             b->medium.writable = false;
             b->medium.erasable = true;
             b->script.erase.failed = true;
         },
         {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        ScriptedBurner::install(c.setup);
        Filelisting* w = open();
        ASSERT_TRUE(w);
        EXPECT_EQ(boxes.texts(), c.boxes);
        EXPECT_EQ(ScriptedBurner::last()->calls.filter(QStringLiteral("EraseDisc")).size(), c.erases);
        EXPECT_FALSE(enabled(w, "Command1"));
        EXPECT_TRUE(enabled(w, "Command2"));
        EXPECT_TRUE(enabled(w, "Command3"));
        forms::unload(QStringLiteral("Filelisting"));
        settle();
        ScriptedBurner::uninstall();
    }
}

// A drive that still calls the medium rewritable while it reports no blocks
// after a quick erase (the scripted control answers "not erasable" without a
// disc, so this double answers from its script alone).
class RewritableWithoutBlocks : public ScriptedBurner {
public:
    using ScriptedBurner::ScriptedBurner;
    int Erasable() override { return medium.erasable ? 1 : 0; }
};

TEST_F(FilelistingEraseTest, EraseThatLeavesNoBlocksSaysTheEraseFailed)
{
    MCDBControl::setFactory([](QObject* parent) {
        auto* b = new RewritableWithoutBlocks(parent);
        b->medium.writable = false;
        b->medium.erasable = true;
        b->script.erase.hasMediumAfter = true;
        b->script.erase.mediumAfter = b->medium;
        b->script.erase.mediumAfter.total = 0;
        b->script.erase.mediumAfter.free = 0;
        return b;
    });
    Filelisting* w = open();
    MCDBControl::setFactory({});
    ASSERT_TRUE(w);
    EXPECT_EQ(text(w, "Label16"), QStringLiteral("Not Detected"));
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Erase Failed, disk is not Writable, try another disk")});
    EXPECT_FALSE(enabled(w, "Command1"));
    EXPECT_TRUE(enabled(w, "Command2"));
}

TEST_F(FilelistingEraseTest, UnclassedSizeKeepsTheDetectingPictureButStillDecides)
{
    ScriptedBurner::install([](ScriptedBurner* b) {
        b->medium.total = 400000;
        b->medium.free = 400000;
    });
    Filelisting* w = open();
    ASSERT_TRUE(w);
    EXPECT_EQ(text(w, "Label16"), QString());
    EXPECT_EQ(child<QLabel>(w, "Image6")->property("picture").toString(), QStringLiteral("DETECT"));
    for (const char* box : {"Check5", "Check6", "Check7", "Check8", "Check9"})
        EXPECT_FALSE(child<QCheckBox>(w, box)->isChecked());
    EXPECT_EQ(text(w, "Label22"), QStringLiteral("800"));
    EXPECT_TRUE(enabled(w, "Command1"));
}

// What the scan takes is the run's to say (files only, on every listing
// window), never a check box of the window's, a hidden one neither.
TEST_F(FilelistingTest, TheScanTakesTheRunsOptionsWhateverABoxOfTheWindowSays)
{
    sized(QStringLiteral("Notes/a.txt"), 10);
    sized(QStringLiteral("Notes/b.txt"), 20);
    Filelisting* w = open();
    ASSERT_TRUE(w);
    for (QCheckBox* box : w->findChildren<QCheckBox*>()) {
        if (box->objectName().startsWith(QLatin1String("chk")))
            box->setChecked(!box->isChecked());
    }
    click(w, "Command1");
    EXPECT_EQ(w->selectedFileCount(), 2);
}

// ---------------------------------------------------------------- editor

// A letter whose lower case is more than one character (U+0130: "i" and
// U+0307) stays as typed, so the extension is the one its files bear; the
// filter takes them, and takes a file whose name holds such a letter before
// its extension.
TEST_F(FilelistingTest, EditorKeepsALetterWhoseLowerCaseIsLongerAndTheFilterTakesItsFiles)
{
    const QString I(QChar(0x130));
    const QString ext = QLatin1Char('.') + I + QStringLiteral("mg");
    sized(QStringLiteral("Pictures/photo.") + I + QStringLiteral("MG"), 10);
    sized(QStringLiteral("Pictures/") + I + QStringLiteral("zmir.") + I + QStringLiteral("mg"), 20);
    sized(QStringLiteral("Pictures/plain.img"), 30);
    sized(QStringLiteral("Case/") + I + QStringLiteral("stanbul.txt"), 40);
    sized(QStringLiteral("Case/Istanbul.txt"), 50);
    Filelisting* w = open();
    ASSERT_TRUE(w);
    click(w, "Command1");
    auto* list1 = child<QTreeWidget>(w, "list1");
    ASSERT_TRUE(rowOf(list1, QStringLiteral(".txt")));
    EXPECT_EQ(rowOf(list1, QStringLiteral(".txt"))->text(3), QStringLiteral("2"));
    EXPECT_EQ(w->selectedFileCount(), 2);

    click(w, "Command5");
    auto* t2 = child<QLineEdit>(w, "Text2");
    auto* t3 = child<QLineEdit>(w, "Text3");
    QTest::sendKeyEvent(QTest::Click, t2, Qt::Key_unknown, I, Qt::ShiftModifier);
    QTest::keyClicks(t2, QStringLiteral("MG"));
    EXPECT_EQ(t2->text(), I + QStringLiteral("mg"));
    QTest::sendKeyEvent(QTest::Click, t3, Qt::Key_unknown, I, Qt::ShiftModifier);
    QTest::keyClicks(t3, QStringLiteral("zmir Photos"));
    EXPECT_EQ(t3->text(), I + QStringLiteral("zmir photos"));
    boxes.clear();
    click(w, "Command8");
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(catalogueRows().last().suf, ext);
    EXPECT_EQ(catalogueRows().last().desc, I + QStringLiteral("zmir photos"));
    EXPECT_TRUE(t2->text().isEmpty()); // stored: both boxes cleared

    click(w, "Command9");
    ASSERT_TRUE(rowOf(list1, ext));
    EXPECT_EQ(rowOf(list1, ext)->text(3), QStringLiteral("2"));
    EXPECT_EQ(w->selectedFileCount(), 4);
}

TEST_F(FilelistingTest, EditorAddsTicksAndDeletesExtensionsInTheCatalogue)
{
    sized(QStringLiteral("notes.xyz"), 10);
    Filelisting* w = open();
    ASSERT_TRUE(w);
    click(w, "Command1");
    EXPECT_EQ(w->selectedFileCount(), 0);
    click(w, "Command5");
    EXPECT_TRUE(shown(w, "Frame9"));
    EXPECT_FALSE(shown(w, "Frame6"));
    auto* list3 = child<QTreeWidget>(w, "List3");
    EXPECT_EQ(list3->topLevelItemCount(), catalogueRows().size());
    auto* t2 = child<QLineEdit>(w, "Text2");
    auto* t3 = child<QLineEdit>(w, "Text3");

    // Typing: capitals become small letters, a full stop is refused.
    QTest::keyClicks(t2, QStringLiteral("XY"));
    QTest::keyClicks(t2, QStringLiteral("."));
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Do not enter the fullstop, only the suffix")});
    QTest::keyClicks(t2, QStringLiteral("Z"));
    EXPECT_EQ(t2->text(), QStringLiteral("xyz"));
    boxes.clear();
    click(w, "Command8");
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Enter a Suffix and Description!")});
    QTest::keyClicks(t3, QStringLiteral("My Notes"));
    EXPECT_EQ(t3->text(), QStringLiteral("my notes"));
    boxes.clear();
    click(w, "Command8");
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_EQ(t2->text(), QString()); // stored: both boxes cleared
    const QVector<CatalogueRow> cat = catalogueRows();
    ASSERT_FALSE(cat.isEmpty());
    EXPECT_EQ(cat.last().suf, QStringLiteral(".xyz"));
    EXPECT_EQ(cat.last().desc, QStringLiteral("my notes"));
    EXPECT_EQ(cat.last().cat, QStringLiteral("User Defined"));
    EXPECT_EQ(cat.last().sel, 1);
    ASSERT_TRUE(rowOf(list3, QStringLiteral(".xyz")));
    EXPECT_EQ(rowOf(list3, QStringLiteral(".xyz"))->checkState(0), Qt::Checked);

    // The same suffix in other letters, and a name no disc folder may carry.
    struct Refusal {
        const char* suffix;
        const char* message;
    };
    for (const Refusal& r : {Refusal{"XYZ", "XYZ: suffix already exists"}, Refusal{"Doc", "Doc: suffix already exists"},
                             Refusal{"a/b", "a/b: a suffix may hold only letters, digits and . _ + ~ -"},
                             Refusal{"a..b", "a..b: a suffix may hold only letters, digits and . _ + ~ -"}}) {
        boxes.clear();
        t2->setText(QString::fromLatin1(r.suffix)); // pasted, not typed
        t3->setText(QStringLiteral("x"));
        click(w, "Command8");
        EXPECT_EQ(boxes.texts(), QStringList{QString::fromLatin1(r.message)});
    }
    EXPECT_EQ(catalogueRows().size(), cat.size());
    // A pasted suffix with a dot inside is a valid folder name.
    boxes.clear();
    t2->setText(QStringLiteral("Tar.XZ"));
    t3->setText(QStringLiteral("archive"));
    click(w, "Command8");
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_EQ(catalogueRows().last().suf, QStringLiteral(".tar.xz"));

    // Unticking in the editor stores the choice at once.
    rowOf(list3, QStringLiteral(".xyz"))->setCheckState(0, Qt::Unchecked);
    for (const CatalogueRow& r : catalogueRows()) {
        if (r.suf == QLatin1String(".xyz")) {
            EXPECT_EQ(r.sel, 0);
        }
    }
    EXPECT_TRUE(enabled(w, "cmdSearch"));
    rowOf(list3, QStringLiteral(".xyz"))->setCheckState(0, Qt::Checked);

    // "Rescan File List": the search list shows the catalogue, the filter
    // runs over the last scan and takes the new extension.
    click(w, "Command9");
    EXPECT_TRUE(shown(w, "Frame6"));
    auto* list1 = child<QTreeWidget>(w, "list1");
    ASSERT_TRUE(rowOf(list1, QStringLiteral(".xyz")));
    EXPECT_EQ(rowOf(list1, QStringLiteral(".xyz"))->checkState(0), Qt::Checked);
    EXPECT_EQ(w->selectedFileCount(), 1);

    // Deleting: a double-click picks the row, the button removes it.
    click(w, "Command5");
    w->List3_DblClick(rowOf(list3, QStringLiteral(".xyz")));
    EXPECT_EQ(t2->text(), QStringLiteral(".xyz"));
    EXPECT_EQ(t3->text(), QStringLiteral("my notes"));
    EXPECT_TRUE(shown(w, "Command11"));
    EXPECT_FALSE(shown(w, "Command8"));
    click(w, "Command10");
    EXPECT_FALSE(rowOf(list3, QStringLiteral(".xyz")));
    for (const CatalogueRow& r : catalogueRows())
        EXPECT_NE(r.suf, QStringLiteral(".xyz"));
    EXPECT_TRUE(t2->text().isEmpty());
    EXPECT_FALSE(enabled(w, "Command10"));
    EXPECT_TRUE(shown(w, "Command8"));
}

// The listing window's editor deletes the row it was given by the
// double-click: an extension of ten characters, not the ticked one of its
// first nine.
TEST_F(FilelistingTest, EditorDeletesTheChosenRowWhateverItsLength)
{
    Filelisting* w = open();
    ASSERT_TRUE(w);
    click(w, "Command1");
    click(w, "Command5");
    auto* list3 = child<QTreeWidget>(w, "List3");
    auto* t2 = child<QLineEdit>(w, "Text2");
    auto* t3 = child<QLineEdit>(w, "Text3");
    for (const char* suffix : {"abcdefghij", "abcdefghi"}) {
        QTest::keyClicks(t2, QString::fromLatin1(suffix));
        QTest::keyClicks(t3, QStringLiteral("mine"));
        click(w, "Command8");
        ASSERT_TRUE(rowOf(list3, QLatin1Char('.') + QString::fromLatin1(suffix))) << suffix;
    }
    w->List3_DblClick(rowOf(list3, QStringLiteral(".abcdefghij")));
    EXPECT_EQ(t2->text(), QStringLiteral(".abcdefghij"));
    click(w, "Command10");
    QStringList left;
    for (const CatalogueRow& r : catalogueRows()) {
        if (r.suf.startsWith(QLatin1String(".abcdefghi")))
            left << r.suf;
    }
    EXPECT_EQ(left, QStringList{QStringLiteral(".abcdefghi")});
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
}
