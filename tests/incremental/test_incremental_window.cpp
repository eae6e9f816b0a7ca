// The manual incremental window on a virtual CD: detection, the scan of the
// files changed since the last full set, the filter, the counters, the lists
// and the state row byte for byte, and a 2-disc set written by the real
// writer and read back with xorriso.

#include "IncrementalFixture.h"

#include "discs/InsertNextDisk.h"
#include "app/FormCatalog.h"
#include "shell/ShellHelpers.h"
#include "support/DiscImage.h"

#include <QDirIterator>
#include <QPushButton>
#include <QSet>
#include <QTreeView>

namespace {

QStringList headers(const QAbstractItemModel* m)
{
    QStringList out;
    for (int c = 0; c < m->columnCount(); ++c)
        out << m->headerData(c, Qt::Horizontal).toString();
    return out;
}

QStringList cells(const QAbstractItemModel* m, int row)
{
    QStringList out;
    for (int c = 0; c < m->columnCount(); ++c)
        out << m->index(row, c).data().toString();
    return out;
}

} // namespace

class IncrementalWindow : public IncrementalTest {
protected:
    void SetUp() override
    {
        IncrementalTest::SetUp();
        useDrive(burner::MediumKind::CdRw);
        // A blank CD in place of the DVD the listing tests start with.
        burner::VirtualDrives::eject(QStringLiteral("Listing Test Drive"));
        ASSERT_TRUE(burner::VirtualDrives::insertBlank(QStringLiteral("Listing Test Drive"), burner::MediumKind::CdRw));
    }

    // Changed since the full set: two documents that do not fit one CD
    // together, a note that fits beside the first, and a film larger than a
    // CD. Not changed: a document last written the day before. Changed but
    // of an extension that is not selected: a song.
    void changedFiles()
    {
        const QDate r = reference();
        bigDoc = writtenOn(QStringLiteral("Docs/big.doc"), 400000000, r); // on the day of the full set
        photo = writtenOn(QStringLiteral("Pictures/Photo.JPG"), 400000000, r.addDays(1));
        note = writtenOn(QStringLiteral("note.txt"), 200000000, r.addDays(3));
        film = writtenOn(QStringLiteral("Video/film.pdf"), 800000000, r.addDays(2));
        writtenOn(QStringLiteral("Docs/old.doc"), 100, r.addDays(-1));
        writtenOn(QStringLiteral("Music/song.mp3"), 100, r.addDays(1));
    }

    // The lists of that set: disc 1 takes big.doc and, behind Photo.JPG that
    // does not fit any more, note.txt; disc 2 takes Photo.JPG.
    QByteArray disc1() const
    {
        const QDate r = reference();
        return line({QStringLiteral("big.doc"), QStringLiteral("400000000"), QStringLiteral("C:\\Docs\\"),
                     QStringLiteral("doc"), plain(r)})
            + line({QStringLiteral("note.txt"), QStringLiteral("200000000"), QStringLiteral("C:\\"),
                    QStringLiteral("txt"), plain(r.addDays(3))});
    }
    QByteArray disc2() const
    {
        return line({QStringLiteral("Photo.JPG"), QStringLiteral("400000000"), QStringLiteral("C:\\Pictures\\"),
                     QStringLiteral("jpg"), plain(reference().addDays(1))});
    }
    QByteArray setList() const
    {
        const QDate r = reference();
        return line({QStringLiteral("big.doc"), QStringLiteral("400000000"), QStringLiteral("C:\\Docs\\"),
                     QStringLiteral("doc"), plain(r), createdText(bigDoc), QStringLiteral("Disk 1")})
            + line({QStringLiteral("note.txt"), QStringLiteral("200000000"), QStringLiteral("C:\\"),
                    QStringLiteral("txt"), plain(r.addDays(3)), createdText(note), QStringLiteral("Disk 1")})
            + line({QStringLiteral("Photo.JPG"), QStringLiteral("400000000"), QStringLiteral("C:\\Pictures\\"),
                    QStringLiteral("jpg"), plain(r.addDays(1)), createdText(photo), QStringLiteral("Disk 2")});
    }
    QByteArray largeList() const
    {
        return line({QStringLiteral("Oversized File for Disk"), QStringLiteral("film.pdf"), QStringLiteral("800000000"),
                     QStringLiteral("C:\\Video\\")});
    }

    // Lists the set in the manual window up to "Backup Files >>".
    Incremental* listed()
    {
        Incremental* w = openManual();
        if (!w)
            return nullptr;
        click(w, "Command1");
        EXPECT_TRUE(waitUntil([&] { return enabled(w, "Command7"); }, 5000));
        return w;
    }

    QString bigDoc, photo, note, film;
};

TEST_F(IncrementalWindow, ListsTheChangedFilesAndHandsATwoDiscSetToTheWriter)
{
    // The lists of the previous incremental set, in any letter case.
    makeFile(QStringLiteral("../program/bin/INCFULLLIST.csv"), "old");
    makeFile(QStringLiteral("../program/bin/incbackuplist5.csv"), "old");
    makeFile(QStringLiteral("../program/bin/Fulllist.csv"), "the full set's");
    changedFiles();

    Incremental* w = openManual();
    ASSERT_TRUE(w);
    EXPECT_TRUE(busymarker::isSet());
    EXPECT_FALSE(QFile::exists(bin(QStringLiteral("INCFULLLIST.csv"))));
    EXPECT_FALSE(QFile::exists(bin(QStringLiteral("incbackuplist5.csv"))));
    EXPECT_TRUE(QFile::exists(bin(QStringLiteral("Fulllist.csv"))));
    EXPECT_EQ(text(w, "Label16"), QStringLiteral("CD Detected"));
    EXPECT_EQ(child<QLabel>(w, "Image6")->property("picture").toString(), QStringLiteral("CD"));
    EXPECT_TRUE(enabled(w, "Command1"));
    EXPECT_TRUE(enabled(w, "Command2"));

    click(w, "Command1");
    EXPECT_EQ(text(w, "Label12"), QStringLiteral("719.688"));
    EXPECT_EQ(w->referenceDate(), listdate::pack(reference().year(), reference().month(), reference().day()));
    // Five changed files listed (the song too); three selected, one set aside.
    EXPECT_EQ(ctx().FilesFound, 5);
    EXPECT_EQ(w->selectedFileCount(), 3);
    EXPECT_EQ(w->oversizedCount(), 1);
    EXPECT_EQ(w->selectedBytes(), 1000000000LL);
    auto* list1 = child<QTreeWidget>(w, "list1");
    EXPECT_EQ(list1->headerItem()->text(0), QStringLiteral("Extension"));
    EXPECT_EQ(rowOf(list1, QStringLiteral(".doc"))->text(3), QStringLiteral("1")); // not old.doc
    EXPECT_EQ(rowOf(list1, QStringLiteral(".doc"))->text(4), QStringLiteral("400,000."));
    EXPECT_EQ(rowOf(list1, QStringLiteral(".jpg"))->text(3), QStringLiteral("1"));
    EXPECT_EQ(rowOf(list1, QStringLiteral(".pdf"))->text(3), QStringLiteral("0"));
    EXPECT_EQ(text(w, "lblFilesFound"), QStringLiteral("5"));
    EXPECT_EQ(text(w, "Label34"), QStringLiteral("3"));
    EXPECT_EQ(text(w, "Label6"), QStringLiteral("1000."));
    EXPECT_EQ(text(w, "Label10"), QStringLiteral("2")); // 1000 / 699.688
    EXPECT_EQ(text(w, "Label28"), QStringLiteral("1"));

    // The hidden selection list and the oversized list keep each cell where
    // the grouping step and the oversized-file list read it: the creation
    // date in the seventh column of the selection, an oversized file's date
    // under "drive".
    const QDate r = reference();
    EXPECT_EQ(headers(w->exList()), (QStringList{QStringLiteral("File"), QStringLiteral("Size"),
                                                 QStringLiteral("Directory Path"), QStringLiteral("SUFFIX"),
                                                 QStringLiteral("date"), QStringLiteral("created"),
                                                 QStringLiteral("Sizestring")}));
    EXPECT_EQ(cells(w->exList(), 0), (QStringList{QStringLiteral("big.doc"), QStringLiteral("400000000"),
                                                  QStringLiteral("C:\\Docs\\"), QStringLiteral("doc"), plain(r),
                                                  QString(), createdText(bigDoc)}));
    EXPECT_EQ(headers(w->oversizedList()),
              (QStringList{QStringLiteral("File"), QStringLiteral("Size"), QStringLiteral("Directory Path"),
                           QStringLiteral("drive"), QStringLiteral("Created")}));
    EXPECT_EQ(cells(w->oversizedList(), 0),
              (QStringList{QStringLiteral("film.pdf"), QStringLiteral("800000000"), QStringLiteral("C:\\Video\\"),
                           plain(r.addDays(2)), createdText(film)}));
    ASSERT_TRUE(waitUntil([&] { return enabled(w, "Command7"); }, 5000));

    click(w, "Command7");
    EXPECT_TRUE(w->isHidden());
    EXPECT_EQ(bytes(bin(QStringLiteral("Incbackuplist1.csv"))), disc1());
    EXPECT_EQ(bytes(bin(QStringLiteral("Incbackuplist2.csv"))), disc2());
    EXPECT_EQ(bytes(bin(QStringLiteral("IncFulllist.csv"))), setList());
    EXPECT_EQ(bytes(bin(QStringLiteral("Inclargelist.csv"))), largeList());
    EXPECT_FALSE(QFile::exists(bin(QStringLiteral("Incbackuplist3.csv"))));
    const ACCDATA::StateRow row = ACCDATA::ReadStateRow(QStringLiteral("CDWRITEINC"));
    EXPECT_EQ(row.CDNUM, 2);
    EXPECT_EQ(row.CURRENTCD, 2);
    EXPECT_EQ(row.numcd, QStringLiteral("2/2"));
    EXPECT_TRUE(dayOfThisTest(row.dateoflist)) << row.dateoflist.toStdString();
    // The full set is left as it was.
    EXPECT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITE")).CURRENTCD, 0);
    EXPECT_EQ(ctx().DiscCount, 2);
    EXPECT_EQ(ctx().CurrentDisc, 2);
    EXPECT_TRUE(requests::armLog().contains(QStringLiteral("WriteFiles.StartBurnFromIncremental 1000")));
    ASSERT_TRUE(waitUntil([&] { return !writerFired.isEmpty(); }));
    EXPECT_EQ(writerFired, QStringList{QStringLiteral("StartBurnFromIncremental")});
    // Only the word on the set dated after today.
    EXPECT_EQ(boxes.texts(), QStringList{referenceAfterTodayText()});
}

// A filter that ends before its counter timer first ticks (500 ms at real
// speed) still leaves its figures on the window.
TEST_F(IncrementalWindow, CountersShowTheFiguresOfAFilterShorterThanItsTimer)
{
    changedFiles();
    Incremental* w = openManual();
    ASSERT_TRUE(w);
    platform::clock().setSpeed(1.0);
    click(w, "Command1");
    platform::clock().setSpeed(0.01);
    EXPECT_EQ(text(w, "lblFilesFound"), QStringLiteral("5"));
    EXPECT_EQ(text(w, "lblFilesSearched"), QString::number(ctx().FilesSearched));
    EXPECT_EQ(text(w, "Label34"), QStringLiteral("3"));
    EXPECT_EQ(text(w, "Label6"), QStringLiteral("1000."));
    EXPECT_EQ(text(w, "Label10"), QStringLiteral("2"));
}

TEST_F(IncrementalWindow, TwoDiscSetIsWrittenByTheWriterAndReadsBack)
{
    registerCorvaneForms(); // the real writer in place of the stand-in
    changedFiles();
    ASSERT_NE(forms::load(QStringLiteral("Menu")), nullptr);
    ctx().BusyFlag = 1;
    Incremental* w = listed();
    ASSERT_TRUE(w);
    click(w, "Command7");

    // Disc 2 first; then the next-disc dialog asks for disc 1.
    ASSERT_TRUE(waitUntil(
        [] {
            Form* d = forms::get(QStringLiteral("InsertNextDisk"));
            auto* b = d ? d->findChild<QPushButton*>(QStringLiteral("Command1")) : nullptr;
            return b && b->isEnabled();
        },
        120000))
        << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("Incremental")));
    EXPECT_EQ(ctx().CurrentDisc, 1);
    EXPECT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITEINC")).numcd, QStringLiteral("1/2"));
    click(forms::get(QStringLiteral("InsertNextDisk")), "Command1");
    ASSERT_TRUE(waitUntil([] { return ctx().BusyFlag == 0 && !forms::isLoaded(QStringLiteral("WriteFiles")); }, 120000))
        << boxes.texts().join(QLatin1Char('|')).toStdString();
    // Only the word on the set dated after today.
    EXPECT_EQ(boxes.texts(), QStringList{referenceAfterTodayText()});
    EXPECT_FALSE(busymarker::isSet());
    const ACCDATA::StateRow row = ACCDATA::ReadStateRow(QStringLiteral("CDWRITEINC"));
    EXPECT_EQ(row.CDNUM, 2);
    EXPECT_EQ(row.CURRENTCD, 0);
    // The lists stay until the next full set is complete; the oversized
    // list went into the per-burn log.
    EXPECT_TRUE(QFile::exists(bin(QStringLiteral("IncFulllist.csv"))));
    EXPECT_FALSE(QFile::exists(bin(QStringLiteral("Inclargelist.csv"))));

    const QStringList images = burner::VirtualDrives::ejectedImages(QStringLiteral("Listing Test Drive"));
    ASSERT_GE(images.size(), 2);
    const QMap<int, QByteArray> perDisc = {{1, disc1()}, {2, disc2()}};
    const QMap<int, QStringList> filesOf = {{1, {QStringLiteral("/doc/Docs/big.doc"), QStringLiteral("/txt/note.txt")}},
                                            {2, {QStringLiteral("/jpg/Pictures/Photo.JPG")}}};
    for (int disc = 2, k = int(images.size()) - 2; disc >= 1; --disc, ++k) {
        SCOPED_TRACE(QStringLiteral("disc %1").arg(disc).toStdString());
        const QString dir = tmpPath(QStringLiteral("readback%1").arg(disc));
        QString error;
        ASSERT_TRUE(discimage::extract(images[k], dir, &error)) << error.toStdString();
        // Dated the day the disc was written.
        const QByteArray nfo = bytes(dir + QStringLiteral("/DISK.NFO"));
        const QString dated = QString::fromLatin1(nfo).section(QStringLiteral("Dated "), 1).left(10);
        EXPECT_TRUE(dayOfThisTest(dated)) << dated.toStdString();
        EXPECT_EQ(nfo, line({QStringLiteral("Incremental Manual")}) + line({QStringLiteral("%1 of 2").arg(disc)})
                           + line({QStringLiteral("Dated ") + dated}));
        EXPECT_EQ(bytes(dir + QStringLiteral("/Incbackuplist%1.csv").arg(disc)), perDisc.value(disc));
        EXPECT_EQ(bytes(dir + QStringLiteral("/IncFulllist.csv")), setList());
        EXPECT_EQ(bytes(dir + QStringLiteral("/Inclargelist.csv")), largeList());
        // Only this disc's files, under \<extension>\<folder>\, with their bytes.
        QSet<QString> found;
        QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString rel = it.next().mid(dir.size());
            if (rel.count(QLatin1Char('/')) > 1)
                found.insert(rel);
        }
        const QStringList want = filesOf.value(disc);
        EXPECT_EQ(found, QSet<QString>(want.begin(), want.end()));
        for (const QString& f : want) {
            QString why;
            const QString home = homeDir() + f.mid(f.indexOf(QLatin1Char('/'), 1));
            EXPECT_TRUE(discimage::sameBytes(dir + f, home, &why)) << f.toStdString() << ": " << why.toStdString();
        }
    }
}

TEST_F(IncrementalWindow, RescanAfterATickSelectsAgainAndExitEndsTheRun)
{
    changedFiles();
    Incremental* w = listed();
    ASSERT_TRUE(w);
    auto* list1 = child<QTreeWidget>(w, "list1");
    // Unticking .doc in the window only: the next filter leaves big.doc out.
    rowOf(list1, QStringLiteral(".doc"))->setCheckState(0, Qt::Unchecked);
    EXPECT_TRUE(enabled(w, "cmdSearch"));
    EXPECT_FALSE(enabled(w, "Command7"));
    click(w, "cmdSearch");
    EXPECT_EQ(w->selectedFileCount(), 2);
    EXPECT_EQ(w->selectedBytes(), 600000000LL);
    ASSERT_TRUE(waitUntil([&] { return enabled(w, "Command7"); }, 5000));
    // The catalogue keeps .doc selected.
    ACCDATA::OpenFilesDatabase();
    ACCDATA::Recordset& rs = ACCDATA::DbRecordset();
    ASSERT_TRUE(rs.open(QStringLiteral("SUFFIX")));
    for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
        if (rs.field(1).toString() == QLatin1String(".doc")) {
            EXPECT_EQ(rs.field(4).toInt(), 1);
        }
    }
    rs.close();

    click(w, "Command6");
    EXPECT_TRUE(shown(w, "Frame7"));
    click(w, "Command2");
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("Incremental")));
    EXPECT_FALSE(busymarker::isSet());
    EXPECT_EQ(ctx().BusyFlag, 0);
    EXPECT_FALSE(QFile::exists(bin(QStringLiteral("IncFulllist.csv"))));
    EXPECT_TRUE(writerFired.isEmpty());
}

// Every list and the state row are written checked: a write that fails ends
// the run with a logged failure, leaves no half-made set and hands nothing to
// the writer.
TEST_F(IncrementalWindow, AListOrStateRowThatCannotBeWrittenEndsTheRunWithoutHandOver)
{
    struct Case {
        const char* blocked; // a folder where this list goes; empty: the state row is missing
        const char* row;
    };
    const Case cases[] = {
        {"Incbackuplist2.csv", "Incremental Backup - the backup list could not be written"},
        {"IncFulllist.csv", "Incremental Backup - the backup list could not be written"},
        {"Inclargelist.csv", "Incremental Backup - the oversized-file list could not be written"},
        {"", "Incremental Backup - the backup state could not be written"}, // last: the row stays gone
    };
    changedFiles();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocked);
        requests::armLog().clear();
        ctx().BusyFlag = 1;
        Incremental* w = listed();
        ASSERT_TRUE(w);
        const QString blocked = bin(QString::fromLatin1(c.blocked));
        if (*c.blocked) {
            ASSERT_TRUE(QDir().mkpath(blocked));
        } else {
            ACCDATA::OpenFilesDatabase();
            ASSERT_TRUE(ACCDATA::DbRecordset().open(QStringLiteral("CDWRITEINC")));
            ASSERT_TRUE(ACCDATA::DbRecordset().deleteAll());
            ACCDATA::DbRecordset().close();
        }
        auto rows = [&] {
            int n = 0;
            for (const QStringList& row : logRows())
                n += row.join(QLatin1Char('|')).contains(QLatin1String(c.row)) ? 1 : 0;
            return n;
        };
        const int before = rows();
        click(w, "Command7");
        EXPECT_TRUE(forms::isLoaded(QStringLiteral("Faulty")));
        EXPECT_EQ(rows(), before + 1);
        EXPECT_TRUE(requests::armLog().contains(QStringLiteral("Menu.CloseListingRun 100")));
        EXPECT_FALSE(requests::armLog().join(QLatin1Char(' ')).contains(QStringLiteral("WriteFiles.")));
        EXPECT_EQ(ctx().BusyFlag, 0);
        for (const char* list : {"Incbackuplist1.csv", "Incbackuplist2.csv", "IncFulllist.csv", "Inclargelist.csv"}) {
            if (qstrcmp(list, c.blocked) != 0) {
                EXPECT_FALSE(QFile::exists(bin(QLatin1String(list)))) << list;
            }
        }
        EXPECT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITEINC")).CDNUM, 0);
        forms::unloadAll();
        settle();
        if (*c.blocked) {
            ASSERT_TRUE(QDir(blocked).removeRecursively());
        }
    }
    EXPECT_TRUE(writerFired.isEmpty());
}
