#include "LargeFileWindowFixture.h"

#include "engine/LargeFileSplit.h"
#include "base/ListFile.h"
#include "engine/ListingRules.h"
#include "platform/Drives.h"
#include "platform/Paths.h"
#include "engine/DiscComposer.h"
#include "shell/Menu.h"
#include "shell/MenuItems.h"
#include "support/FileSizeLimit.h"
#include "support/PlannedDisc.h"

#include <QDate>
#include <QDir>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QSet>
#include <QStorageInfo>
#include <QTextEdit>

#include <memory>
#include <sys/stat.h>


namespace {

// A small scripted disc: it gives the files of a set 2,400,000 bytes beside
// what every disc carries (support::discBlocksGiving). With the disc tools of
// a plain build it is 26 MB, whose usable capacity is 6,000,000 bytes less
// the 2,000,000 the installation's (empty) runtime folder keeps on every
// disc, some 4,000,000, so files of a few megabytes are larger than a disc.
constexpr qint64 kSmallDiscRoom = 2400000;

QString today()
{
    return platform::clock().now().date().toString(QStringLiteral("dd/MM/yyyy"));
}

} // namespace

// ---------------------------------------------------------------- opening

TEST_F(LargeFileWindowTest, OpeningRemovesTheLastSetAndTakeOverDetectsTheDisc)
{
    // What an earlier large-file set left, in any letter case.
    makeFile(QStringLiteral("../program/bin/largefiles/old.iso.1"), "old piece");
    makeFile(QStringLiteral("../program/bin/LargeFileBackup.csv"), "old");
    makeFile(QStringLiteral("../program/bin/LARGEFULLLIST.csv"), "old");
    makeFile(QStringLiteral("../program/bin/Fulllist.csv"), "another kind's list");

    LargeFile* w = open();
    ASSERT_TRUE(w);
    EXPECT_TRUE(busymarker::isSet());
    EXPECT_FALSE(QFileInfo::exists(pieces()));
    EXPECT_FALSE(QFile::exists(bin(QStringLiteral("LargeFileBackup.csv"))));
    EXPECT_FALSE(QFile::exists(bin(QStringLiteral("LARGEFULLLIST.csv"))));
    EXPECT_TRUE(QFile::exists(bin(QStringLiteral("Fulllist.csv"))));
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("tidying")));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("   Corvane"));
    // A blank DVD-R: listing offered, nothing erased.
    EXPECT_TRUE(shown(w, "Frame7"));
    EXPECT_TRUE(shown(w, "Frame8"));
    EXPECT_FALSE(shown(w, "Frame6"));
    EXPECT_EQ(text(w, "Label16"), QStringLiteral("DVD Detected"));
    EXPECT_EQ(text(w, "Label22"), QStringLiteral("4590.208"));
    EXPECT_TRUE(enabled(w, "Command1"));
    EXPECT_TRUE(enabled(w, "Command2"));
    EXPECT_EQ(w->eraseStage(), 0);
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_EQ(child<QPushButton>(w, "Command7")->text(), QStringLiteral("Split File && Backup >>"));

    // "Exit": the program is free again, nothing else is touched.
    click(w, "Command2");
    settle();
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("LargeFile")));
    EXPECT_EQ(ctx().BusyFlag, 0);
    EXPECT_FALSE(busymarker::isSet());
    EXPECT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITELGE")).CDNUM, 0);
}

// The media page: what a detection leads to. Listing is offered only for a
// writable disc that is there and has room for a piece.
TEST_F(LargeFileWindowTest, DetectionOffersListingOnlyForAWritableDiscWithRoom)
{
    // The smallest disc that has room for a file beside what every disc
    // carries (the session, the disc tools, the lists).
    qint64 roomy = 10001;
    while (discplan::emptyDiscRoom(roomy, ctx().DataFolder) == 0)
        ++roomy;
    struct Case {
        const char* what;
        qint64 blocks;
        bool writable;
        bool erasable;
        bool stays; // an erase leaves the disc as it was
        bool offered;
        QStringList boxes;
        int erases;
    };
    const QVector<Case> cases = {
        {"blank CD", 359844, true, true, false, true, {}, 0},
        {"room for a file", roomy, true, true, false, true, {}, 0},
        {"no room beside what every disc carries", roomy - 1, true, true, false, false, {}, 0},
        // The usable capacity is the media size less 20 MB.
        {"no room on the disc", 10000, true, true, false, false, {}, 0},
        {"smaller than the margin", 5000, true, true, false, false, {}, 0},
        {"a writable drive without a disc", 0, true, false, false, false, {}, 0},
        {"closed write-once disc", 359844, false, false, false, false,
         {QStringLiteral("Disk is not Writable, try another disk")}, 0},
        {"rewritable disc that becomes writable", 359844, false, true, false, true, {}, 1},
        {"rewritable disc that stays unwritable", 359844, false, true, true, false,
         {QStringLiteral("Erase Failed, disk is not Writable, try another disk")}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        ScriptedBurner::install([&c](ScriptedBurner* b) {
            b->medium.total = c.blocks;
            b->medium.free = c.blocks;
            b->medium.writable = c.writable;
            b->medium.erasable = c.erasable;
            b->script.blank = b->medium;
            if (c.stays) {
                b->script.erase.hasMediumAfter = true;
                b->script.erase.mediumAfter = b->medium;
            }
        });
        LargeFile* w = open();
        ASSERT_TRUE(w);
        EXPECT_EQ(enabled(w, "Command1"), c.offered);
        EXPECT_EQ(boxes.texts(), c.boxes);
        EXPECT_EQ(ScriptedBurner::last()->calls.filter(QStringLiteral("EraseDisc")).size(), c.erases);
        EXPECT_TRUE(enabled(w, "Command2"));
        EXPECT_TRUE(enabled(w, "Command3"));
        if (c.stays) {
            // Both erases were tried: a new detection erases no more and
            // says so again.
            EXPECT_EQ(w->eraseStage(), 2);
            boxes.clear();
            click(w, "Command3");
            ASSERT_TRUE(waitUntil([&] { return enabled(w, "Command3"); }));
            EXPECT_EQ(boxes.texts(), c.boxes);
            EXPECT_EQ(ScriptedBurner::last()->calls.filter(QStringLiteral("EraseDisc")).size(), 2);
        }
        forms::unload(QStringLiteral("LargeFile"));
        settle();
        ScriptedBurner::uninstall();
    }
}

// ---------------------------------------------------------------- scan and filter

TEST_F(LargeFileWindowTest, OnlyFilesLargerThanADiscOrTheFileLimitAreListedOnceEach)
{
    addExtension(QStringLiteral("tar.gz"));
    sized(QStringLiteral("Films/over.avi"), 4000000001LL);
    // Reaches the limit, which the other windows set aside, though it would
    // fit the disc.
    sized(QStringLiteral("Films/exact.avi"), 4000000000LL);
    sized(QStringLiteral("Films/fits.mkv"), 4200000000LL);   // fits a DVD, but above the limit
    sized(QStringLiteral("Films/MOVIE.AVI"), 5000000000LL);  // the extension in capitals
    sized(QStringLiteral("Backups/home.tar.gz"), 6000000000LL); // ends with .gz and .tar.gz
    sized(QStringLiteral("Films/other.mp4"), 9000000000LL);  // .mp4 is not ticked
    sized(QStringLiteral("small.avi"), 1000);

    LargeFile* w = open();
    ASSERT_TRUE(w);
    list(w);
    EXPECT_EQ(text(w, "Label12"), QStringLiteral("4590.208"));
    // (4,590.208 - 20) MB less the room of the installation's runtime folder.
    EXPECT_EQ(w->capacity(), 4568208000LL);
    EXPECT_GT(w->freeBytes(), 0);
    EXPECT_EQ(text(w, "Label14"), discplan::groupedWhole(w->freeBytes(), true));

    // Full path, size, folder, date and no creation date; one row per file.
    QStringList rows = oversizedRows(w);
    rows.sort();
    EXPECT_EQ(rows, (QStringList{
                        QStringLiteral("C:\\Backups\\home.tar.gz|6000000000|C:\\Backups\\|05/03/2009|"),
                        QStringLiteral("C:\\Films\\MOVIE.AVI|5000000000|C:\\Films\\|05/03/2009|"),
                        QStringLiteral("C:\\Films\\exact.avi|4000000000|C:\\Films\\|05/03/2009|"),
                        QStringLiteral("C:\\Films\\fits.mkv|4200000000|C:\\Films\\|05/03/2009|"),
                        QStringLiteral("C:\\Films\\over.avi|4000000001|C:\\Films\\|05/03/2009|"),
                    }));
    // In the order of the extension list: .avi, .mkv, then .gz.
    EXPECT_LT(rowOf(w, QStringLiteral("C:\\Films\\over.avi")), rowOf(w, QStringLiteral("C:\\Films\\fits.mkv")));
    EXPECT_LT(rowOf(w, QStringLiteral("C:\\Films\\MOVIE.AVI")), rowOf(w, QStringLiteral("C:\\Films\\fits.mkv")));
    EXPECT_EQ(rowOf(w, QStringLiteral("C:\\Backups\\home.tar.gz")), 4);
    EXPECT_EQ(w->listedFileCount(), 5);
    EXPECT_EQ(w->selectedBytes(), 23200000001LL);
    EXPECT_EQ(w->exList()->count(), 5);
    struct Counts {
        const char* ext;
        const char* files;
        const char* bytes;
    };
    for (const Counts& k : {Counts{".avi", "3", "13000000001"}, Counts{".mkv", "1", "4200000000"},
                            Counts{".gz", "1", "6000000000"}, Counts{".tar.gz", "0", "0"}, Counts{".mp4", "0", "0"}}) {
        SCOPED_TRACE(k.ext);
        QTreeWidgetItem* row = extensionRow(w, QLatin1String(k.ext));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->text(3), QLatin1String(k.files));
        EXPECT_EQ(row->text(4), QLatin1String(k.bytes));
    }
    // The oversized list in front, waiting for a tick.
    EXPECT_TRUE(shown(w, "LFDISPLAY"));
    EXPECT_FALSE(shown(w, "list1"));
    EXPECT_TRUE(enabled(w, "Label34"));
    EXPECT_FALSE(enabled(w, "Command7"));
    EXPECT_TRUE(enabled(w, "Command6"));
    EXPECT_TRUE(enabled(w, "Command5"));
    EXPECT_FALSE(enabled(w, "cmdSearch"));
    EXPECT_EQ(text(w, "Label34"), QString());
    const QHeaderView* h = lfDisplay(w)->header();
    QStringList headings;
    for (int i = 0; i < h->count(); ++i)
        headings << h->model()->headerData(i, Qt::Horizontal).toString();
    EXPECT_EQ(headings, (QStringList{QStringLiteral("File"), QStringLiteral("Size"), QStringLiteral("Directory Path"),
                                     QStringLiteral("Dated"), QStringLiteral("Created")}));

    // The switch label shows the extension list and back.
    auto* sw = child<ClickLabel>(w, "Label34");
    ASSERT_TRUE(sw);
    emit sw->clicked();
    EXPECT_TRUE(shown(w, "list1"));
    EXPECT_FALSE(shown(w, "LFDISPLAY"));
    // A double click on .avi lists the three files the row counted, whatever
    // the letter case of their ".avi".
    list1(w)->setCurrentItem(extensionRow(w, QStringLiteral(".avi")));
    w->list1_DblClick();
    EXPECT_TRUE(shown(w, "ListView2"));
    auto* view2 = child<QTreeView>(w, "ListView2");
    ASSERT_EQ(view2->model()->rowCount(), 3);
    QStringList view2Rows;
    for (int i = 0; i < 3; ++i)
        view2Rows << view2->model()->index(i, 0).data().toString() + QLatin1Char('|')
                + view2->model()->index(i, 1).data().toString() + QLatin1Char('|')
                + view2->model()->index(i, 2).data().toString();
    view2Rows.sort();
    EXPECT_EQ(view2Rows, (QStringList{QStringLiteral("C:\\Films\\MOVIE.AVI|5000000000|C:\\Films\\"),
                                      QStringLiteral("C:\\Films\\exact.avi|4000000000|C:\\Films\\"),
                                      QStringLiteral("C:\\Films\\over.avi|4000000001|C:\\Films\\")}));
    // The switch shows the oversized list alone.
    emit sw->clicked();
    EXPECT_TRUE(shown(w, "LFDISPLAY"));
    EXPECT_FALSE(shown(w, "ListView2"));
    EXPECT_FALSE(shown(w, "list1"));
    emit sw->clicked();
    w->list1_DblClick();
    w->ListView2_Click();
    EXPECT_TRUE(shown(w, "list1"));
    EXPECT_FALSE(shown(w, "ListView2"));

    // Unticking an extension asks for a new filter of the same scan; the
    // catalogue keeps its tick.
    extensionRow(w, QStringLiteral(".mkv"))->setCheckState(0, Qt::Unchecked);
    EXPECT_TRUE(enabled(w, "cmdSearch"));
    EXPECT_FALSE(enabled(w, "Command7"));
    const qint64 searched = ctx().FilesSearched;
    click(w, "cmdSearch");
    EXPECT_EQ(ctx().FilesSearched, searched);
    EXPECT_EQ(w->listedFileCount(), 4);
    EXPECT_EQ(rowOf(w, QStringLiteral("C:\\Films\\fits.mkv")), -1);
    ACCDATA::OpenFilesDatabase();
    ACCDATA::Recordset& rs = ACCDATA::DbRecordset();
    ASSERT_TRUE(rs.open(QStringLiteral("SUFFIX")));
    for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
        if (rs.field(1).toString() == QLatin1String(".mkv")) {
            EXPECT_EQ(rs.field(4).toInt(), 1);
        }
    }
    rs.close();
}

// Both file lists of the window show each value under the heading that
// names it, the headings' texts as they are.
TEST_F(LargeFileWindowTest, EachValueOfBothFileListsStandsUnderTheHeadingThatNamesIt)
{
    sized(QStringLiteral("Films/holiday.avi"), 5000000000LL);

    LargeFile* w = open();
    ASSERT_TRUE(w);
    list(w);
    list1(w)->setCurrentItem(extensionRow(w, QStringLiteral(".avi")));
    w->list1_DblClick();

    using Cells = QVector<QPair<const char*, const char*>>;
    const struct {
        const char* list;
        Cells cells; // heading, the value under it
    } lists[] = {
        {"LFDISPLAY",
         {{"File", "C:\\Films\\holiday.avi"},
          {"Size", "5000000000"},
          {"Directory Path", "C:\\Films\\"},
          {"Dated", "05/03/2009"},
          {"Created", ""}}},
        {"ListView2",
         {{"File", "C:\\Films\\holiday.avi"},
          {"Size", "5000000000"},
          {"Directory Path", "C:\\Films\\"},
          {"DAte", ""},
          {"Created", ""}}},
    };
    for (const auto& l : lists) {
        SCOPED_TRACE(l.list);
        const QAbstractItemModel* m = child<QTreeView>(w, l.list)->model();
        ASSERT_EQ(m->rowCount(), 1);
        ASSERT_EQ(m->columnCount(), l.cells.size());
        for (int col = 0; col < l.cells.size(); ++col) {
            EXPECT_EQ(m->headerData(col, Qt::Horizontal).toString(), QLatin1String(l.cells[col].first));
            EXPECT_EQ(m->index(0, col).data().toString(), QLatin1String(l.cells[col].second))
                << "under " << l.cells[col].first;
        }
    }
}

TEST_F(LargeFileWindowTest, EveryFileAFullBackupSetsAsideIsListedForSplitting)
{
    // On a small disc: videos a block apart from well inside an empty disc's
    // room to past it. The ones near the edge fit an empty disc but not
    // beside the lists every disc of the set carries.
    const qint64 disc = support::discBlocksGiving(kSmallDiscRoom);
    scriptedDisc(disc);
    const QString folder = QStringLiteral("C:\\Films\\");
    discplan::DiscRoom room = discplan::DiscRoom::forDisc(kinds::Family::Full, disc, ctx().DataFolder);
    qint64 edge = room.emptyRoom();
    while (room.tooLarge(room.file(u"v00.avi", edge, folder, u"avi")))
        --edge;
    ASSERT_GT(edge, 1000000);
    QStringList all;
    for (int i = 0; i < 16; ++i) {
        const QString name = QStringLiteral("v%1.avi").arg(i, 2, 10, QLatin1Char('0'));
        sized(QStringLiteral("Films/") + name, edge + (i - 12) * 2048);
        all << name;
    }

    // A full backup of the disc: what it keeps and what it sets aside.
    forms::registerForm(QStringLiteral("WriteFiles"), [this] { return new WriterStandIn(&writerFired); });
    RunContext& c = ctx();
    c.BackupMode = 2;
    c.BackupFamily = kinds::Family::Full;
    c.BackupKindText = QStringLiteral("FullBackup Manual");
    auto* full = openTakingOver<Filelisting>(QStringLiteral("Filelisting"));
    ASSERT_TRUE(full);
    click(full, "Command1");
    ASSERT_TRUE(waitUntil([&] { return enabled(full, "Command7"); }));
    // The filter sets aside what the grouping will: more than the files
    // that do not fit an empty disc (those the set's lists leave no room).
    const qint64 filtered = full->oversizedCount();
    click(full, "Command7");
    ASSERT_TRUE(waitUntil([&] { return !writerFired.isEmpty(); }));
    QSet<QString> setAside;
    for (const QStringList& r : listfile::readAllLines(bin(QStringLiteral("Fulllargelist.csv"))))
        setAside.insert(r.value(1));
    EXPECT_EQ(setAside.size(), filtered);
    EXPECT_GT(setAside.size(), 3);
    EXPECT_LT(setAside.size(), all.size());
    forms::unload(QStringLiteral("Filelisting"));
    forms::unload(QStringLiteral("CreatingList"));
    settle();

    // The large-file window offers every one of them (and those an
    // encrypted set, whose copies are a little larger, sets aside), so no
    // file falls between the two; its count is its list's.
    c.BackupMode = 12;
    c.BackupFamily = kinds::Family::LargeFile;
    c.BackupKindText = QStringLiteral("LargeFile Backup Manual");
    LargeFile* w = open();
    ASSERT_TRUE(w);
    list(w);
    QSet<QString> offered;
    // The name of each file: its full path's last part.
    for (const QString& r : oversizedRows(w))
        offered.insert(r.section(QLatin1Char('|'), 0, 0).section(QLatin1Char('\\'), -1));
    for (const QString& name : std::as_const(setAside))
        EXPECT_TRUE(offered.contains(name)) << name.toStdString();
    EXPECT_FALSE(offered.contains(all.first()));
    EXPECT_EQ(text(w, "lblFilesFound"), QString::number(offered.size()));
    EXPECT_EQ(w->listedFileCount(), offered.size());
}

TEST_F(LargeFileWindowTest, AFileTheListsOfAFullSetOfThousandsOfFilesLeaveNoRoomIsOffered)
{
    // 3,000 documents of 100-character names: the set's list, on every disc,
    // takes some 500 KB. A video that fits an empty disc by 100 KB does not
    // fit beside it.
    const qint64 disc = support::discBlocksGiving(kSmallDiscRoom);
    scriptedDisc(disc);
    const int documents = 3000;
    for (int i = 0; i < documents; ++i)
        sized(QStringLiteral("Docs/") + QStringLiteral("recording of the meeting of the board of directors held in "
                                                        "the spring, part %1.avi")
                                            .arg(i, 5, 10, QLatin1Char('0')),
              1);
    const QString folder = QStringLiteral("C:\\Films\\");
    discplan::DiscRoom room = discplan::DiscRoom::forDisc(kinds::Family::Full, disc, ctx().DataFolder);
    qint64 fitsEmpty = room.emptyRoom();
    while (room.tooLarge(room.file(u"film.avi", fitsEmpty, folder, u"avi")))
        fitsEmpty -= 1000;
    const qint64 film = fitsEmpty - 100000;
    sized(QStringLiteral("Films/film.avi"), film);

    // The full backup sets it aside.
    forms::registerForm(QStringLiteral("WriteFiles"), [this] { return new WriterStandIn(&writerFired); });
    RunContext& c = ctx();
    c.BackupMode = 2;
    c.BackupFamily = kinds::Family::Full;
    c.BackupKindText = QStringLiteral("FullBackup Manual");
    auto* full = openTakingOver<Filelisting>(QStringLiteral("Filelisting"));
    ASSERT_TRUE(full);
    click(full, "Command1");
    ASSERT_TRUE(waitUntil([&] { return enabled(full, "Command7"); }, 60000));
    // It fits an empty disc alone, not beside the set's list.
    EXPECT_EQ(full->oversizedCount(), 1);
    click(full, "Command7");
    ASSERT_TRUE(waitUntil([&] { return !writerFired.isEmpty(); }, 60000));
    const QVector<QStringList> aside = listfile::readAllLines(bin(QStringLiteral("Fulllargelist.csv")));
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(aside.first(), (QStringList{QStringLiteral("Oversized File for Disk"), QStringLiteral("film.avi"),
                                          QString::number(film), folder}));
    forms::unload(QStringLiteral("Filelisting"));
    forms::unload(QStringLiteral("CreatingList"));
    settle();

    // The large-file window offers it, and only it: its count and its list
    // agree.
    c.BackupMode = 12;
    c.BackupFamily = kinds::Family::LargeFile;
    c.BackupKindText = QStringLiteral("LargeFile Backup Manual");
    LargeFile* w = open();
    ASSERT_TRUE(w);
    list(w);
    EXPECT_EQ(oversizedRows(w), QStringList{QStringLiteral("C:\\Films\\film.avi|") + QString::number(film)
                                            + QStringLiteral("|C:\\Films\\|05/03/2009|")});
    EXPECT_EQ(w->listedFileCount(), 1);
    EXPECT_EQ(text(w, "lblFilesFound"), QStringLiteral("1"));
    EXPECT_EQ(text(w, "lblFilesSearched"), QString::number(ctx().FilesSearched));
    EXPECT_GT(ctx().FilesSearched, documents);
}

TEST_F(LargeFileWindowTest, NothingListedWaitsInARunWithAUserAndEndsAnUnattendedOne)
{
    sized(QStringLiteral("Films/small.avi"), 5000);
    LargeFile* w = open();
    ASSERT_TRUE(w);
    list(w);
    EXPECT_EQ(w->listedFileCount(), 0);
    EXPECT_TRUE(shown(w, "list1"));
    EXPECT_FALSE(enabled(w, "Label34"));
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_FALSE(requests::armLog().join(QLatin1Char(' ')).contains(QStringLiteral("Menu.")));

    ctx().UnattendedRun = 1;
    click(w, "Command6");
    list(w);
    EXPECT_EQ(loggedCount(QStringLiteral("Full Backup - Nothing to Backup")), 1);
    EXPECT_TRUE(requests::armLog().contains(QStringLiteral("Menu.CloseListingRun 100")));
}

// ---------------------------------------------------------------- the tick

TEST_F(LargeFileWindowTest, OneFileIsTickedAtATimeWithItsSizeAndDiscs)
{
    sized(QStringLiteral("A/a.avi"), 4200000000LL);
    sized(QStringLiteral("B/b.avi"), 10000000000LL);
    sized(QStringLiteral("C/c.avi"), 5000000000LL);
    LargeFile* w = open();
    ASSERT_TRUE(w);
    list(w);
    const int a = rowOf(w, QStringLiteral("C:\\A\\a.avi"));
    const int b = rowOf(w, QStringLiteral("C:\\B\\b.avi"));
    const int c = rowOf(w, QStringLiteral("C:\\C\\c.avi"));
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_GE(c, 0);

    tick(w, a);
    EXPECT_TRUE(enabled(w, "Command7"));
    EXPECT_EQ(text(w, "Label34"), QStringLiteral("1"));
    EXPECT_EQ(text(w, "Label6"), QStringLiteral("4,200,000,000"));
    EXPECT_EQ(text(w, "Label10"), QStringLiteral("1")); // fits one DVD of 4,570,208,000 bytes
    tick(w, b);
    EXPECT_FALSE(w->oversizedFiles()->isTicked(a));
    EXPECT_TRUE(w->oversizedFiles()->isTicked(b));
    EXPECT_EQ(text(w, "Label34"), QStringLiteral("1"));
    EXPECT_EQ(text(w, "Label6"), QStringLiteral("10,000,000,000"));
    EXPECT_EQ(text(w, "Label10"), QStringLiteral("3"));
    EXPECT_EQ(w->selectedBytes(), 10000000000LL);
    tick(w, b, false);
    EXPECT_FALSE(enabled(w, "Command7"));
    for (const char* l : {"Label34", "Label6", "Label10"})
        EXPECT_EQ(text(w, l), QStringLiteral("0")) << l;
    EXPECT_EQ(w->selectedBytes(), 0);

    // A click on a heading of the extension list ticks the selected file
    // alone.
    tick(w, a);
    lfDisplay(w)->selectionModel()->select(w->oversizedFiles()->index(c, 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    w->list1_ColumnClick(2);
    EXPECT_FALSE(w->oversizedFiles()->isTicked(a));
    EXPECT_TRUE(w->oversizedFiles()->isTicked(c));
    EXPECT_EQ(text(w, "Label6"), QStringLiteral("5,000,000,000"));
    EXPECT_EQ(text(w, "Label10"), QStringLiteral("2"));
    EXPECT_TRUE(enabled(w, "Command7"));
}

// ---------------------------------------------------------------- the split

class LargeFileSplitTest : public LargeFileWindowTest {
protected:
    void SetUp() override
    {
        LargeFileWindowTest::SetUp();
        m_disc = support::discBlocksGiving(kSmallDiscRoom);
        m_capacity = discplan::capacityBytes(m_disc);
        scriptedDisc(m_disc);
    }
    // The disc in the tray and its usable capacity, which the pieces fill.
    qint64 m_disc = 0;
    qint64 m_capacity = 0;
    // Opens, lists and ticks the file.
    LargeFile* ready(const QString& fullPath)
    {
        LargeFile* w = open();
        if (!w)
            return nullptr;
        EXPECT_EQ(text(w, "Label22"), discplan::mbText(m_disc)); // the disc's MB
        list(w);
        EXPECT_EQ(w->capacity(), m_capacity);
        const int row = rowOf(w, fullPath);
        EXPECT_GE(row, 0);
        if (row < 0)
            return nullptr;
        tick(w, row);
        EXPECT_TRUE(enabled(w, "Command7"));
        return w;
    }
    bool waitForSplit(LargeFile* w)
    {
        return waitUntil([&] { return w->splitJob() && w->splitJob()->hasFinished(); }, 60000);
    }
    QByteArray slice(const QString& path, qint64 from, qint64 n)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly) || !f.seek(from))
            return QByteArray("<unreadable>");
        return f.read(n);
    }
    // The event-log rows of the split's space refusal (each under the run's
    // kind).
    QStringList spaceRefusalRows()
    {
        QStringList out;
        for (const QStringList& r : logRows()) {
            if (!r.value(6).startsWith(QLatin1String("Insufficient Disk Space to Split Files.")))
                continue;
            out << r.value(6);
            EXPECT_EQ(r.value(2), QStringLiteral("LargeFile Backup Manual"));
        }
        return out;
    }
};

TEST_F(LargeFileSplitTest, TheTickedFileIsSplitRecordedAndHandedToTheWriter)
{
    // Under the creation mask most users have, which lets everyone read what
    // is made with the default mode: the pieces' folder (the pieces bear the
    // file's name) and the catalogues are their owner's alone.
    const struct Mask {
        mode_t before = ::umask(022);
        ~Mask() { ::umask(before); }
    } mask;
    ASSERT_FALSE(QFileInfo::exists(pieces()));
    // Two and a half discs (10,000,000 bytes on a plain build's disc).
    const qint64 size = m_capacity * 5 / 2;
    const QString src = dense(QStringLiteral("Films/clip.avi"), int(size));
    dense(QStringLiteral("Films/other.avi"), int(m_capacity * 5 / 4), 3);
    {
        QFile f(src);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2009, 3, 5), QTime(12, 0)), QFileDevice::FileModificationTime));
    }
    LargeFile* w = ready(QStringLiteral("C:\\Films\\clip.avi"));
    ASSERT_TRUE(w);
    EXPECT_EQ(text(w, "Label10"), QStringLiteral("3"));
    click(w, "Command7");
    // While it splits nothing else can start.
    EXPECT_TRUE(shown(w, "Frame1"));
    EXPECT_TRUE(shown(w, "LFDISPLAY"));
    for (const char* b : {"Command7", "Command6", "Command5", "cmdSearch", "LFDISPLAY", "list1"})
        EXPECT_FALSE(enabled(w, b)) << b;
    ASSERT_TRUE(waitForSplit(w));
    ASSERT_TRUE(waitUntil([&] { return !writerFired.isEmpty(); }, 10000)) << boxes.texts().join('|').toStdString();

    // The pieces: the chunks that reach the capacity (4 on a plain build's
    // disc), as many again, the rest; one a disc. The catalogue gives each
    // piece its real size: whole chunks, but for the last.
    EXPECT_EQ(pieceFiles(),
              (QStringList{QStringLiteral("clip.avi.1"), QStringLiteral("clip.avi.2"), QStringLiteral("clip.avi.3")}));
    const qint64 chunk = splitjob::kChunkBytes;
    const qint64 piece = (m_capacity + chunk - 1) / chunk * chunk;
    const qint64 rest = size - 2 * piece;
    EXPECT_TRUE(bytes(pieces() + QStringLiteral("/clip.avi.1")) == slice(src, 0, piece));
    EXPECT_TRUE(bytes(pieces() + QStringLiteral("/clip.avi.2")) == slice(src, piece, piece));
    EXPECT_TRUE(bytes(pieces() + QStringLiteral("/clip.avi.3")) == slice(src, 2 * piece, piece));
    EXPECT_EQ(bytes(bin(QStringLiteral("LARGEFILEBACKUP.csv"))),
              QStringLiteral("\"C:\\Films\\\",\"clip.avi\",%1,1,1\r\n"
                             "\"C:\\Films\\\",\"clip.avi\",%1,2,2\r\n"
                             "\"C:\\Films\\\",\"clip.avi\",%2,3,3\r\n")
                  .arg(piece)
                  .arg(rest)
                  .toLatin1());
    EXPECT_EQ(bytes(bin(QStringLiteral("LargefullList.csv"))),
              QStringLiteral("\"SUCCESS\",\"clip.avi\",\"%1\",\"C:\\Films\\\",\"05/03/2009\",3,3\r\n")
                  .arg(size)
                  .toLatin1());
    const auto modeOf = [](const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    EXPECT_EQ(modeOf(pieces()), 0700);
    EXPECT_EQ(modeOf(bin(QStringLiteral("LARGEFILEBACKUP.csv"))), 0600);
    EXPECT_EQ(modeOf(bin(QStringLiteral("LargefullList.csv"))), 0600);

    // The new set, recorded; the writer starts at its last disc.
    const ACCDATA::StateRow row = ACCDATA::ReadStateRow(QStringLiteral("CDWRITELGE"));
    EXPECT_EQ(row.CDNUM, 3);
    EXPECT_EQ(row.CURRENTCD, 3);
    EXPECT_EQ(row.dateoflist, today());
    EXPECT_EQ(row.numcd, QStringLiteral("3/3"));
    EXPECT_EQ(ctx().DiscCount, 3);
    EXPECT_EQ(ctx().CurrentDisc, 3);
    EXPECT_TRUE(requests::armLog().contains(QStringLiteral("WriteFiles.StartBurnFromLargeFile 1000")));
    EXPECT_EQ(writerFired, QStringList{QStringLiteral("StartBurnFromLargeFile")});
    EXPECT_TRUE(w->isHidden());
    EXPECT_EQ(ctx().BusyFlag, 1);
    EXPECT_TRUE(busymarker::isSet());
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join('|').toStdString();

    // The split panel as the split left it.
    EXPECT_EQ(text(w, "Label49"), QStringLiteral("clip.avi"));
    EXPECT_EQ(text(w, "Label33"), QString::number(rowOf(w, QStringLiteral("C:\\Films\\clip.avi")) + 1));
    EXPECT_EQ(text(w, "Label56"), QLocale(QLocale::English).toString(size)); // "10,000,000"
    EXPECT_EQ(text(w, "Label44"), QStringLiteral("3"));
    EXPECT_EQ(text(w, "Label46"), discplan::mbText(m_disc));
    EXPECT_EQ(text(w, "Label52"), QStringLiteral("3"));
    EXPECT_EQ(text(w, "Label59"), QStringLiteral("3/3"));
    EXPECT_EQ(text(w, "Label28"), QStringLiteral("Finished"));
}

// A split that fails: the source gone before the split, or the data folder
// unable to hold a piece (a file-size limit stands in for a full disc).
struct FailedSplitCase {
    const char* label;
    bool sourceGone;
    rlim_t fileLimit; // 0: none
    const char* error;
};

class FailedSplit : public LargeFileSplitTest, public ::testing::WithParamInterface<FailedSplitCase> {};

TEST_P(FailedSplit, ShowsAndLogsWhyAndGivesTheProgramBack)
{
    const FailedSplitCase& k = GetParam();
    // One and a half discs (6,000,000 bytes on a plain build's disc).
    const QString src = dense(QStringLiteral("Films/clip.avi"), int(m_capacity * 3 / 2));
    LargeFile* w = ready(QStringLiteral("C:\\Films\\clip.avi"));
    ASSERT_TRUE(w);
    if (k.sourceGone) {
        ASSERT_TRUE(QFile::remove(src));
    } // between the listing and the split
    {
        std::unique_ptr<FileSizeLimit> limit;
        if (k.fileLimit) {
            limit = std::make_unique<FileSizeLimit>(k.fileLimit);
            ASSERT_TRUE(limit->ok());
        }
        click(w, "Command7");
        ASSERT_TRUE(waitForSplit(w));
    }
    const QString error = QString::fromLatin1(k.error);
    Form* faulty = forms::get(QStringLiteral("Faulty"));
    ASSERT_TRUE(faulty);
    EXPECT_FALSE(faulty->isHidden());
    EXPECT_EQ(text(faulty, "Label1"), QStringLiteral("LargeFile Backup Manual"));
    EXPECT_EQ(child<QTextEdit>(faulty, "Text1")->toPlainText(), error);
    EXPECT_TRUE(w->isHidden());
    EXPECT_EQ(ctx().BusyFlag, 0);
    // Nothing is running any more: the busy marker goes too.
    EXPECT_FALSE(busymarker::isSet());
    EXPECT_TRUE(requests::armLog().contains(QStringLiteral("Menu.CloseListingForm 1000")));
    // The log keeps the failure as the window showed it, why included.
    int rows = 0;
    for (const QStringList& r : logRows()) {
        if (r.value(6) != error)
            continue;
        ++rows;
        EXPECT_EQ(r.value(2), QStringLiteral("LargeFile Backup Manual"));
    }
    EXPECT_EQ(rows, 1) << k.label;
    EXPECT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITELGE")).CDNUM, 0);
    EXPECT_EQ(pieceFiles(), QStringList());
    settle();
    platform::clock().waitMs(1500);
    EXPECT_TRUE(writerFired.isEmpty());
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("LargeFile")));
}

INSTANTIATE_TEST_SUITE_P(, FailedSplit,
                         ::testing::Values(FailedSplitCase{"SourceGone", true, 0,
                                                           "Failed to Open File for Reading - No such file or directory"},
                                           FailedSplitCase{"DataFolderFull", false, 1500000,
                                                           "Failed to Write to Split File - 1 - File too large"}),
                         [](const ::testing::TestParamInfo<FailedSplitCase>& i) { return std::string(i.param.label); });

TEST_F(LargeFileSplitTest, AStateRowThatCannotBeWrittenStartsNoWriter)
{
    dense(QStringLiteral("Films/clip.avi"), int(m_capacity * 3 / 2)); // one and a half discs
    ACCDATA::OpenFilesDatabase();
    ASSERT_TRUE(ACCDATA::DbRecordset().open(QStringLiteral("CDWRITELGE")));
    ASSERT_TRUE(ACCDATA::DbRecordset().deleteAll());
    ACCDATA::DbRecordset().close();
    LargeFile* w = ready(QStringLiteral("C:\\Films\\clip.avi"));
    ASSERT_TRUE(w);
    click(w, "Command7");
    ASSERT_TRUE(waitForSplit(w));
    ASSERT_TRUE(waitUntil([] { return forms::isLoaded(QStringLiteral("Faulty")); }, 5000));
    bool rowLogged = false;
    for (const QStringList& r : logRows())
        rowLogged = rowLogged
            || r.join(QLatin1Char('|')).contains(QStringLiteral("Large File Backup - the backup state could not be written: "));
    EXPECT_TRUE(rowLogged);
    // A set nobody recorded is not left behind.
    EXPECT_FALSE(QFileInfo::exists(pieces()));
    EXPECT_FALSE(QFile::exists(bin(QStringLiteral("LARGEFILEBACKUP.csv"))));
    EXPECT_FALSE(QFile::exists(bin(QStringLiteral("LargefullList.csv"))));
    EXPECT_EQ(ctx().BusyFlag, 0);
    EXPECT_TRUE(requests::armLog().contains(QStringLiteral("Menu.CloseListingRun 100")));
    EXPECT_FALSE(requests::armLog().join(QLatin1Char(' ')).contains(QStringLiteral("WriteFiles.")));
    settle();
    platform::clock().waitMs(1500);
    EXPECT_TRUE(writerFired.isEmpty());
}

TEST_F(LargeFileSplitTest, TooLittleRoomForThePiecesIsRefusedAndTheSelectionStays)
{
    const qint64 room = QStorageInfo(binDir()).bytesAvailable();
    ASSERT_GT(room, 0);
    const qint64 size = room + 1000000000LL;
    const QString src = makeFile(QStringLiteral("Films/huge.avi"));
    if (!QFile::resize(src, size))
        GTEST_SKIP() << "the temporary folder keeps no sparse file of " << size << " bytes";
    LargeFile* w = ready(QStringLiteral("C:\\Films\\huge.avi"));
    ASSERT_TRUE(w);
    click(w, "Command7");
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Insufficient Disk Space to Split Files.\n\nDiskspace = ")
                                         + QString::number(w->freeBytes()) + QStringLiteral("\nRequired =  ")
                                         + QString::number(size)});
    // The event log keeps the refusal as the box said it, on one line.
    EXPECT_EQ(spaceRefusalRows(), QStringList{QStringLiteral("Insufficient Disk Space to Split Files. Diskspace = ")
                                              + QString::number(w->freeBytes()) + QStringLiteral(" Required =  ")
                                              + QString::number(size)});
    EXPECT_EQ(w->splitJob(), nullptr);
    EXPECT_FALSE(w->isHidden());
    EXPECT_FALSE(shown(w, "Frame1"));
    EXPECT_TRUE(enabled(w, "Command7"));
    EXPECT_TRUE(enabled(w, "Command6"));
    EXPECT_TRUE(enabled(w, "LFDISPLAY"));
    EXPECT_EQ(text(w, "Label59"), text(w, "Label10"));
    EXPECT_FALSE(QFileInfo::exists(pieces()));
    EXPECT_EQ(ctx().BusyFlag, 1);
    EXPECT_TRUE(requests::armLog().filter(QStringLiteral("Menu.")).isEmpty());
}

TEST_F(LargeFileSplitTest, AFileThatGrewBeyondTheRoomSinceItWasListedIsRefusedByTheSplit)
{
    const QString src = makeFile(QStringLiteral("Films/growing.avi"), QByteArray(m_capacity * 5 / 4, 'g'));
    LargeFile* w = ready(QStringLiteral("C:\\Films\\growing.avi"));
    ASSERT_TRUE(w);
    // Listed at a disc and a quarter (5 MB on a plain build's disc); by the
    // time of the split it is larger than the room left, which only the
    // split itself can see.
    const qint64 size = QStorageInfo(binDir()).bytesAvailable() + 1000000000LL;
    if (!QFile::resize(src, size))
        GTEST_SKIP() << "the temporary folder keeps no sparse file of " << size << " bytes";
    click(w, "Command7");
    ASSERT_TRUE(waitForSplit(w));
    EXPECT_EQ(w->splitJob()->outcome(), splitjob::SplitJob::Outcome::NoRoom);
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts().first().startsWith(QStringLiteral("Insufficient Disk Space to Split Files.\n\nDiskspace = ")));
    EXPECT_TRUE(boxes.texts().first().endsWith(QStringLiteral("\nRequired =  ") + QString::number(size)));
    const QStringList rows = spaceRefusalRows();
    ASSERT_EQ(rows.size(), 1);
    QString oneLine = boxes.texts().first();
    oneLine.replace(QStringLiteral("\n\n"), QStringLiteral(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
    EXPECT_EQ(rows.first(), oneLine);
    // Back to the selection: the same file may be tried again, or another.
    EXPECT_FALSE(w->isHidden());
    EXPECT_FALSE(shown(w, "Frame1"));
    for (const char* b : {"Command7", "Command6", "Command5", "LFDISPLAY", "list1"})
        EXPECT_TRUE(enabled(w, b)) << b;
    EXPECT_EQ(pieceFiles(), QStringList());
    EXPECT_EQ(ctx().BusyFlag, 1);
    EXPECT_TRUE(busymarker::isSet());
    EXPECT_TRUE(requests::armLog().filter(QStringLiteral("Menu.")).isEmpty());
    EXPECT_TRUE(requests::armLog().filter(QStringLiteral("WriteFiles.")).isEmpty());
}

// The disc of a large-file set carries, besides its pieces, both catalogues,
// the key, Cvrj, its icon and the disc tools' runtime folder; the pieces of a
// disc may run over its usable capacity by less than a chunk of the split.
// The capacity leaves room for all of it: each disc of a set whose pieces
// run over by nearly a chunk is burnt onto a blank of that size.
TEST_F(LargeFileWindowTest, EveryDiscOfASplitSetIsBurntWithinItsCapacity)
{
    const QString drive = QStringLiteral("Listing Test Drive");
    ASSERT_NO_FATAL_FAILURE(shipBuiltDiscRuntime());
    ASSERT_GT(discplan::discRuntimeReserve(), 0);
    // A disc whose capacity is a whole number of chunks and a little more:
    // each piece then takes nearly a chunk more than the capacity.
    qint64 blocks = support::discBlocksGiving(17000000);
    while ((discplan::capacityBytes(blocks) % splitjob::kChunkBytes) == 0
           || (discplan::capacityBytes(blocks) % splitjob::kChunkBytes) > 4000)
        ++blocks;
    const qint64 capacity = discplan::capacityBytes(blocks);
    auto blank = [&] { support::insertSmallBlank(drive, blocks); };
    // A long name makes long catalogue lines.
    const QString name = QString(90, QLatin1Char('v')) + QStringLiteral(".avi");
    sized(QStringLiteral("Films/") + name, capacity * 5 / 2);
    ASSERT_NO_FATAL_FAILURE(blank());

    LargeFile* w = open();
    ASSERT_TRUE(w);
    ASSERT_TRUE(enabled(w, "Command1"));
    list(w);
    const int row = rowOf(w, QStringLiteral("C:\\Films\\") + name);
    ASSERT_GE(row, 0);
    tick(w, row);
    click(w, "Command7");
    ASSERT_TRUE(waitUntil([&] { return w->splitJob() && w->splitJob()->hasFinished(); }, 120000));
    ASSERT_TRUE(waitUntil([&] { return !writerFired.isEmpty(); }, 10000)) << boxes.texts().join('|').toStdString();
    const int discs = ctx().DiscCount;
    ASSERT_EQ(discs, 3);
    // The pieces of the first two discs run over the capacity.
    const QVector<QStringList> pieces = listfile::readAllLines(bin(QStringLiteral("LARGEFILEBACKUP.csv")));
    ASSERT_EQ(pieces.size(), 3);
    EXPECT_GT(pieces[0].value(2).toLongLong(), capacity + splitjob::kChunkBytes - 5000);

    for (int n = discs; n >= 1; --n) {
        ASSERT_NO_FATAL_FAILURE(blank());
        EXPECT_EQ(support::burnPlannedDisc(drive, n, discs, blocks).filesAdded, 1);
    }
}

// ---------------------------------------------------------------- the menu

TEST_F(LargeFileSplitTest, TheMenuStartsTheWindowAfterTheKeyAndTheResetClearsItsSet)
{
    dense(QStringLiteral("Films/clip.avi"), int(m_capacity * 3 / 2)); // two discs
    Menu* menu = forms::load<Menu>(QStringLiteral("Menu"));
    ASSERT_TRUE(menu);
    // The key dialog's save resumes the large-file item: the first-disc
    // dialog, then this window.
    ctx().PrivateKey = keyText;
    ctx().BackupMode = 0;
    menu->request(QStringLiteral("ResumeLargeFileBackup"))->arm(0);
    menu->request(QStringLiteral("ResumeLargeFileBackup"))->fire();
    ASSERT_TRUE(waitUntil([&] { return enabled(forms::get(QStringLiteral("InsertDisk")), "Command1"); }));
    EXPECT_EQ(ctx().BackupMode, 12);
    EXPECT_EQ(ctx().BusyFlag, 1);
    click(forms::get(QStringLiteral("InsertDisk")), "Command1");
    ASSERT_TRUE(waitUntil([&] { return enabled(forms::get(QStringLiteral("LargeFile")), "Command1"); }));
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("InsertDisk")));
    auto* w = forms::get<LargeFile>(QStringLiteral("LargeFile"));
    ASSERT_TRUE(w);
    list(w);
    tick(w, rowOf(w, QStringLiteral("C:\\Films\\clip.avi")));
    click(w, "Command7");
    ASSERT_TRUE(waitForSplit(w));
    ASSERT_TRUE(waitUntil([&] { return !writerFired.isEmpty(); }, 10000));
    ASSERT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITELGE")).CURRENTCD, 2);
    // The writer never came; the set waits to be continued.
    forms::unload(QStringLiteral("LargeFile"));
    ctx().BusyFlag = 0;
    menu->REFRES();
    EXPECT_FALSE(menu->item(QStringLiteral("LFB"))->isEnabled());
    EXPECT_EQ(menu->item(QStringLiteral("CLFB"))->text(), QStringLiteral("Continue Large File Backup - Disk 2/2"));

    // The large-file reset removes the set: its row, pieces and catalogues.
    MenuItems::RLFB_Click();
    const ACCDATA::StateRow row = ACCDATA::ReadStateRow(QStringLiteral("CDWRITELGE"));
    EXPECT_EQ(row.CDNUM, 0);
    EXPECT_EQ(row.CURRENTCD, 0);
    EXPECT_FALSE(QFileInfo::exists(pieces()));
    EXPECT_FALSE(QFile::exists(bin(QStringLiteral("LARGEFILEBACKUP.csv"))));
    EXPECT_FALSE(QFile::exists(bin(QStringLiteral("LargefullList.csv"))));
    EXPECT_FALSE(busymarker::isSet());
    EXPECT_EQ(ctx().BusyFlag, 0);
    EXPECT_TRUE(menu->item(QStringLiteral("LFB"))->isEnabled());
    EXPECT_FALSE(menu->item(QStringLiteral("CLFB"))->isEnabled());
}
