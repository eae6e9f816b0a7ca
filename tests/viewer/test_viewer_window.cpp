// CvViewer's main window on folders laid out as Corvane lays out a disc
// session: the start-up and its refusals, the sessions, the disc file list by
// extension, the complete list and the search, the ticks, the password
// prompt and the disc watch.
#include "ViewerFixture.h"

#include "base/KeyStore.h"
#include "disctools/Passkey.h"

#include <QTest>

using viewer::FILINF;

namespace {

const QString kDated = QStringLiteral("Dated 14/05/2011");

QStringList withDisc(QStringList r, int disc)
{
    return r << QStringLiteral("Disk %1").arg(disc);
}

} // namespace

class ViewerWindowTest : public ViewerTest {
protected:
    // A full-backup session: disc `disc` of `of`, its files, the set list.
    QString fullSession(const QString& name, int disc = 1, int of = 2)
    {
        const QString d = discFolder(name);
        writeNfo(d, QStringLiteral("FullBackup Manual"), QStringLiteral("%1 of %2").arg(disc).arg(of), kDated);
        writeList(d + QStringLiteral("/Fullbackuplist%1.csv").arg(disc), discFiles);
        QVector<QStringList> all;
        for (const QStringList& r : discFiles)
            all << withDisc(r, disc);
        all << withDisc(rec(QStringLiteral("elsewhere.doc"), 9, QStringLiteral("C:\\Other\\"), QStringLiteral("doc")),
                        disc == 1 ? 2 : 1);
        writeList(d + QStringLiteral("/Fulllist.csv"), all);
        writeList(d + QStringLiteral("/Fulllargelist.csv"),
                  {{QStringLiteral("Oversized File for Disk"), QStringLiteral("huge.iso"), QStringLiteral("900000000"),
                    QStringLiteral("C:\\Big\\")}});
        writeBytes(d + QStringLiteral("/Cvviewer.exe"), "program");
        return d;
    }

    QVector<QStringList> discFiles = {
        rec(QStringLiteral("report.doc"), 2000, QStringLiteral("C:\\Docs\\"), QStringLiteral("doc")),
        rec(QStringLiteral("report.c"), 500, QStringLiteral("C:\\Src\\"), QStringLiteral("c")),
        rec(QStringLiteral("NOTES.TXT"), 70, QStringLiteral("C:\\"), QStringLiteral("txt")),
        rec(QStringLiteral("REPORT.TXT"), 123456789012LL, QStringLiteral("C:\\Docs\\Old\\"), QStringLiteral("txt")),
        rec(QStringLiteral("plan.doc"), 3, QStringLiteral("C:\\Docs\\"), QStringLiteral("doc")),
        rec(QStringLiteral("Makefile"), 11, QStringLiteral("C:\\Src\\"), QString()),
    };
};

TEST_F(ViewerWindowTest, AFullDiscShowsItsCaptionItsExtensionsAndAsksNoPassword)
{
    FILINF* v = startViewer(fullSession(QStringLiteral("full")));
    ASSERT_TRUE(startupLoaded());
    EXPECT_EQ(viewerEnded, 0);
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(v->windowTitle(), QStringLiteral("  FullBackup Manual  [1 of 2]  Dated 14/05/2011"));
    EXPECT_EQ(v->statusText(), QStringLiteral("Disk Logs have been Loaded"));
    EXPECT_TRUE(v->isVisible());
    EXPECT_EQ(v->ListKind, QStringLiteral("FUL"));
    EXPECT_EQ(v->DiscNumber, 1);
    EXPECT_EQ(v->DiscsInSet, 2);
    EXPECT_FALSE(v->SessionKey.has_value());
    EXPECT_EQ(v->passkey(), nullptr);
    EXPECT_EQ(label12(), QStringLiteral("6"));
    // Each extension once, the file without one under "All Files" only.
    EXPECT_EQ(items("Combo2"), (QStringList{QStringLiteral("All Files"), QStringLiteral("c"), QStringLiteral("doc"),
                                            QStringLiteral("txt")}));
    EXPECT_TRUE(child<QComboBox>("Combo2")->isEnabled());
    EXPECT_EQ(child<QComboBox>("Combo2")->currentIndex(), -1); // "Make a Selection >>"
    // Typed characters choose nothing.
    QTest::keyClicks(child<QComboBox>("Combo2"), QStringLiteral("dt "));
    EXPECT_EQ(child<QComboBox>("Combo2")->currentIndex(), -1);
    EXPECT_TRUE(rows("List3").isEmpty());
    EXPECT_EQ(items("Combo4"), QStringList{QStringLiteral("Last Session")});
    EXPECT_FALSE(child<QComboBox>("Combo4")->isEnabled());
    EXPECT_EQ(items("Combo3"), QStringList{QStringLiteral("Full Backup list - All Disks")});
    EXPECT_TRUE(button("Command1")->isEnabled());  // View Disk Error Log
    EXPECT_TRUE(button("Command3")->isEnabled());  // Verify Files on Disk
    EXPECT_TRUE(button("Command11")->isEnabled()); // Search Complete List
    EXPECT_FALSE(button("Command2")->isEnabled());
    EXPECT_FALSE(button("Command9")->isEnabled());
    EXPECT_EQ(button("Command2")->text(), QStringLiteral("Copy Files"));
    EXPECT_TRUE(v->isTimerArmed(4)); // the disc watch runs
}

TEST_F(ViewerWindowTest, AnExtensionChoiceListsExactlyTheFilesOfThatExtension)
{
    startViewer(fullSession(QStringLiteral("full")));
    const struct {
        QString choice;
        QStringList names; // sorted by extension, then in name order
    } cases[] = {
        // ".c" never takes report.doc, whose name also ends in "c".
        {QStringLiteral("c"), {QStringLiteral("report.c")}},
        {QStringLiteral("doc"), {QStringLiteral("plan.doc"), QStringLiteral("report.doc")}},
        // Case does not matter.
        {QStringLiteral("txt"), {QStringLiteral("NOTES.TXT"), QStringLiteral("REPORT.TXT")}},
        {QStringLiteral("All Files"),
         {QStringLiteral("Makefile"), QStringLiteral("report.c"), QStringLiteral("plan.doc"),
          QStringLiteral("report.doc"), QStringLiteral("NOTES.TXT"), QStringLiteral("REPORT.TXT")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice.toStdString());
        choose("Combo2", c.choice);
        EXPECT_EQ(column("List3", 0), c.names);
        EXPECT_EQ(label12(), QString::number(c.names.size()));
        EXPECT_EQ(viewerWindow()->statusText(), QStringLiteral("Matching File Extensions Loaded"));
        EXPECT_TRUE(shown("List3"));
    }
    // Sizes are padded to eleven characters; twelve digits stay twelve.
    choose("Combo2", QStringLiteral("txt"));
    EXPECT_EQ(column("List3", 3), (QStringList{QStringLiteral("00000000070"), QStringLiteral("123456789012")}));
    EXPECT_EQ(rows("List3").at(0), (QStringList{QStringLiteral("NOTES.TXT"), QStringLiteral("C:\\"),
                                                QStringLiteral("txt"), QStringLiteral("00000000070")}));
}

// A damaged record is shown greyed under "All Files", and is ticked with the
// rest: a restore of every file names it as one it could not copy, and the
// start has said the list holds it.
TEST_F(ViewerWindowTest, DamagedRecordsAreShownUnderAllFilesAndTickedWithTheRest)
{
    discFiles << QStringList{QStringLiteral("evil.doc"), QStringLiteral("5"), QStringLiteral("C:\\..\\..\\etc\\"),
                             QStringLiteral("doc"), QStringLiteral("01/02/2024")};
    const QString d = fullSession(QStringLiteral("damaged"));
    // A line cut short, appended by hand.
    QFile f(d + QStringLiteral("/Fullbackuplist1.csv"));
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("\"cut.doc\",\"5\"\r\n");
    f.close();
    startViewer(d);
    EXPECT_EQ(label12(), QStringLiteral("8"));
    EXPECT_TRUE(boxes.texts().join(QLatin1Char('|'))
                    .contains(QStringLiteral("Fullbackuplist1.csv holds 2 damaged records of 8: records 7 and 8")))
        << boxes.texts().join(QLatin1Char('|')).toStdString();
    choose("Combo2", QStringLiteral("doc"));
    EXPECT_EQ(column("List3", 0), (QStringList{QStringLiteral("plan.doc"), QStringLiteral("report.doc")}));
    choose("Combo2", QStringLiteral("All Files"));
    QStringList damaged;
    viewer::DiscFileModel* m = viewerWindow()->discFileModel();
    for (int r = 0; r < m->count(); ++r) {
        if (m->index(r, 0).data(Qt::ForegroundRole).isValid()) // greyed
            damaged << m->index(r, 0).data().toString();
    }
    ASSERT_EQ(damaged.size(), 2);
    EXPECT_TRUE(damaged.filter(QStringLiteral("fields missing")).size() == 1) << damaged.join('|').toStdString();
    EXPECT_TRUE(damaged.filter(QStringLiteral("not a drive folder")).size() == 1) << damaged.join('|').toStdString();
    // A double-click on the list ticks every row, the damaged ones too.
    viewerWindow()->List3_DblClick();
    for (int r = 0; r < m->count(); ++r) {
        EXPECT_TRUE(m->isTicked(r)) << r;
        EXPECT_TRUE(m->flags(m->index(r, 0)) & Qt::ItemIsUserCheckable) << r;
    }
}

TEST_F(ViewerWindowTest, TicksEnableTheCommandsThatWorkOnTickedFiles)
{
    startViewer(fullSession(QStringLiteral("ticks")));
    choose("Combo2", QStringLiteral("doc"));
    viewer::DiscFileModel* m = viewerWindow()->discFileModel();
    ASSERT_EQ(m->count(), 2);
    // A tick by the user.
    ASSERT_TRUE(m->setData(m->index(1, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(viewerWindow()->statusText(), QStringLiteral("File Selected"));
    EXPECT_TRUE(button("Command2")->isEnabled());
    EXPECT_TRUE(button("Command9")->isEnabled());
    ASSERT_TRUE(m->setData(m->index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(viewerWindow()->statusText(), QStringLiteral("File deselected"));
    EXPECT_FALSE(button("Command2")->isEnabled());
    // A double-click on the list ticks all (the first row is unticked) ...
    auto* list = child<QTreeView>("List3");
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(5, list->viewport()->height() - 5));
    EXPECT_EQ(viewerWindow()->statusText(), QStringLiteral("All Files selected"));
    EXPECT_TRUE(m->isTicked(0) && m->isTicked(1));
    EXPECT_TRUE(button("Command9")->isEnabled());
    // ... and unticks all when the first is ticked.
    viewerWindow()->List3_DblClick();
    EXPECT_EQ(viewerWindow()->statusText(), QStringLiteral("All Files deselected"));
    EXPECT_FALSE(m->anyTicked());
    EXPECT_FALSE(button("Command2")->isEnabled());
    // A new filter starts unticked and disables both.
    viewerWindow()->List3_DblClick();
    choose("Combo2", QStringLiteral("doc"));
    EXPECT_FALSE(m->anyTicked());
    EXPECT_FALSE(button("Command2")->isEnabled());
}

TEST_F(ViewerWindowTest, TheDiscFileListSortsByTheColumnClicked)
{
    startViewer(fullSession(QStringLiteral("sort")));
    choose("Combo2", QStringLiteral("All Files"));
    viewerWindow()->List3_ColumnClick(0);
    EXPECT_EQ(column("List3", 0), (QStringList{QStringLiteral("Makefile"), QStringLiteral("NOTES.TXT"),
                                               QStringLiteral("plan.doc"), QStringLiteral("report.c"),
                                               QStringLiteral("report.doc"), QStringLiteral("REPORT.TXT")}));
    viewerWindow()->List3_ColumnClick(1);
    EXPECT_EQ(column("List3", 1).first(), QStringLiteral("C:\\"));
    // "Sizes" changes nothing; the folder order stays.
    const QStringList before = column("List3", 0);
    viewerWindow()->List3_ColumnClick(3);
    EXPECT_EQ(column("List3", 0), before);
    // The sort stays in force for the next filter.
    choose("Combo2", QStringLiteral("doc"));
    EXPECT_EQ(column("List3", 1), (QStringList{QStringLiteral("C:\\Docs\\"), QStringLiteral("C:\\Docs\\")}));
}

TEST_F(ViewerWindowTest, TheCompleteListIsSearchedWithoutRegardToCase)
{
    startViewer(fullSession(QStringLiteral("search")));
    button("Command11")->click();
    EXPECT_EQ(viewerWindow()->statusText(), QStringLiteral("Full Backup List Loaded"));
    EXPECT_EQ(viewerWindow()->searchMode(), 1);
    EXPECT_TRUE(shown("Frame5"));
    EXPECT_TRUE(shown("List8"));
    EXPECT_FALSE(button("Command11")->isEnabled());
    EXPECT_FALSE(button("Command1")->isEnabled());
    EXPECT_FALSE(child<QComboBox>("Combo2")->isEnabled());
    EXPECT_EQ(label12(), QStringLiteral("7"));
    EXPECT_EQ(rows("List8").first(),
              (QStringList{QStringLiteral("Disk 1"), QStringLiteral("report.doc"), QStringLiteral("C:\\Docs\\"),
                           QStringLiteral("2000"), QStringLiteral("01/02/2024")}));

    auto* text2 = child<QLineEdit>("Text2");
    QTest::keyClicks(text2, QStringLiteral("Report"));
    EXPECT_TRUE(button("Command12")->isEnabled());
    QTest::keyClick(text2, Qt::Key_Return); // Enter runs the search
    EXPECT_EQ(column("ListView1", 1), (QStringList{QStringLiteral("report.doc"), QStringLiteral("report.c"),
                                                   QStringLiteral("REPORT.TXT")}));
    EXPECT_EQ(label12(), QStringLiteral("3"));
    EXPECT_TRUE(shown("ListView1"));
    EXPECT_EQ(viewerWindow()->searchButtonState(), QStringLiteral("New Search"));
    EXPECT_EQ(button("Command12")->text(), QStringLiteral("New Search"));
    EXPECT_FALSE(text2->isEnabled());

    // New Search: the whole list again, the box empty and ready.
    button("Command12")->click();
    EXPECT_FALSE(shown("ListView1"));
    EXPECT_TRUE(shown("List8"));
    EXPECT_EQ(label12(), QStringLiteral("7"));
    EXPECT_TRUE(text2->isEnabled());
    EXPECT_TRUE(text2->text().isEmpty());

    // A file on the other disc of the set is found from this one.
    QTest::keyClicks(text2, QStringLiteral("ELSEWHERE"));
    button("Command12")->click();
    EXPECT_EQ(rows("ListView1"), (QVector<QStringList>{{QStringLiteral("Disk 2"), QStringLiteral("elsewhere.doc"),
                                                        QStringLiteral("C:\\Other\\"), QStringLiteral("9"),
                                                        QStringLiteral("01/02/2024")}}));

    // Nothing matching: one row saying so, the count 0, the list disabled.
    button("Command12")->click();
    QTest::keyClicks(text2, QStringLiteral("zzz"));
    button("Command12")->click();
    EXPECT_EQ(rows("ListView1"), (QVector<QStringList>{QStringList(5, QStringLiteral("No Files Matching"))}));
    EXPECT_EQ(label12(), QStringLiteral("0"));
    EXPECT_FALSE(child<QTreeView>("ListView1")->isEnabled());

    // An emptied box disables the search and shows the complete list's count.
    button("Command12")->click();
    QTest::keyClick(text2, Qt::Key_Backspace);
    EXPECT_FALSE(button("Command12")->isEnabled());
    EXPECT_EQ(label12(), QStringLiteral("7"));

    // Back closes the bar.
    button("Command13")->click();
    EXPECT_FALSE(shown("Frame5"));
    EXPECT_TRUE(button("Command11")->isEnabled());
    EXPECT_TRUE(button("Command1")->isEnabled());
    EXPECT_TRUE(button("Command3")->isEnabled());
    EXPECT_TRUE(child<QComboBox>("Combo2")->isEnabled());
    EXPECT_TRUE(label12().isEmpty());
    EXPECT_FALSE(text2->isEnabled());
}

// A name with a control character shows it by its name, and a search
// finds the file by what the name holds and by what the list shows.
TEST_F(ViewerWindowTest, ANameWithAControlCharacterIsShownAndFoundAsItIsShown)
{
    discFiles.push_back(rec(QStringLiteral("tab\there.doc"), 5, QStringLiteral("C:\\Docs\\"), QStringLiteral("doc")));
    startViewer(fullSession(QStringLiteral("control-search")));
    button("Command11")->click();
    auto* text2 = child<QLineEdit>("Text2");
    for (const QString& text : {QStringLiteral("B<TaB>h"), QStringLiteral("tab\th"), QStringLiteral("<tab>")}) {
        SCOPED_TRACE(text.toStdString());
        text2->setText(text);
        QTest::keyClick(text2, Qt::Key_Return);
        EXPECT_EQ(column("ListView1", 1), QStringList{QStringLiteral("tab<TAB>here.doc")});
        button("Command12")->click(); // New Search
    }
}

TEST_F(ViewerWindowTest, TheDiscListSearchKeepsTheMatchingRowsAndTheirTicks)
{
    startViewer(fullSession(QStringLiteral("disc-search")));
    button("Command15")->click();
    EXPECT_EQ(viewerWindow()->searchMode(), 2);
    EXPECT_EQ(child<QComboBox>("Combo2")->currentText(), QStringLiteral("All Files"));
    EXPECT_EQ(label12(), QStringLiteral("6"));
    viewer::DiscFileModel* m = viewerWindow()->discFileModel();
    // Tick REPORT.TXT (the last row, by extension) and plan.doc.
    for (int r = 0; r < m->count(); ++r) {
        const QString name = m->index(r, 0).data().toString();
        if (name == QLatin1String("REPORT.TXT") || name == QLatin1String("plan.doc"))
            m->setData(m->index(r, 0), Qt::Checked, Qt::CheckStateRole);
    }
    auto* text2 = child<QLineEdit>("Text2");
    QTest::keyClicks(text2, QStringLiteral("rEpOrT"));
    button("Command12")->click();
    EXPECT_EQ(column("List3", 0), (QStringList{QStringLiteral("report.c"), QStringLiteral("report.doc"),
                                               QStringLiteral("REPORT.TXT")}));
    EXPECT_EQ(label12(), QStringLiteral("3"));
    EXPECT_FALSE(m->isTicked(0));
    EXPECT_TRUE(m->isTicked(2));
    EXPECT_TRUE(button("Command2")->isEnabled()); // the buttons keep their state
    // New Search shows every file again, unticked.
    button("Command12")->click();
    EXPECT_EQ(m->count(), 6);
    EXPECT_FALSE(m->anyTicked());
}

TEST_F(ViewerWindowTest, TheCompleteListSortsAsTextByTheHeadingClicked)
{
    const QString d = fullSession(QStringLiteral("list-sort"));
    writeList(d + QStringLiteral("/Fulllist.csv"),
              {withDisc(rec(QStringLiteral("b.doc"), 500, QStringLiteral("C:\\B\\"), QStringLiteral("doc")), 2),
               withDisc(rec(QStringLiteral("a.doc"), 2000, QStringLiteral("C:\\A\\"), QStringLiteral("doc")), 10),
               withDisc(rec(QStringLiteral("c.doc"), 70, QStringLiteral("C:\\C\\"), QStringLiteral("doc")), 1)});
    startViewer(d);
    button("Command11")->click();
    viewerWindow()->List8_ColumnClick(0);
    EXPECT_EQ(column("List8", 0),
              (QStringList{QStringLiteral("Disk 1"), QStringLiteral("Disk 10"), QStringLiteral("Disk 2")}));
    viewerWindow()->List8_ColumnClick(1);
    EXPECT_EQ(column("List8", 1), (QStringList{QStringLiteral("a.doc"), QStringLiteral("b.doc"), QStringLiteral("c.doc")}));
    // Sizes compare as the texts they are, descending.
    viewerWindow()->List8_ColumnClick(3);
    EXPECT_EQ(column("List8", 3), (QStringList{QStringLiteral("70"), QStringLiteral("500"), QStringLiteral("2000")}));
    viewerWindow()->List8_ColumnClick(4); // no change
    EXPECT_EQ(column("List8", 3), (QStringList{QStringLiteral("70"), QStringLiteral("500"), QStringLiteral("2000")}));
}

TEST_F(ViewerWindowTest, TheSearchStartsDisabledOnTheOnlyDiscOfASet)
{
    for (const auto& [place, enabled] : {std::pair{QStringLiteral("1 of 1"), false}, {QStringLiteral("1 of 3"), true}}) {
        SCOPED_TRACE(place.toStdString());
        const QString d = fullSession(QStringLiteral("one-") + QString(place).replace(QLatin1Char(' '), QLatin1Char('-')));
        writeNfo(d, QStringLiteral("FullBackup Manual"), place, kDated);
        startViewer(d);
        EXPECT_EQ(button("Command12")->isEnabled(), enabled);
    }
}

TEST_F(ViewerWindowTest, StartUpRefusals)
{
    // Each names the file it is about; one started away from a disc says
    // where to start it.
    const QString startFromDisc =
        QStringLiteral("Start Cvviewer.exe from the backup Disk, or from a copy of the whole Disk.");
    const struct {
        const char* what;
        std::function<void(const QString&)> spoil;
        QString message; // empty: no message, the viewer shows the session; %1: the session folder
        bool ends;
    } cases[] = {
        {"no disc information", [](const QString& d) { QFile::remove(d + QStringLiteral("/DISK.NFO")); },
         QStringLiteral("Disk Information file not found\n\n%1/DISK.NFO is not there: this folder is no session of a "
                        "backup Disk. ")
             + startFromDisc,
         true},
        // A file that is there but damaged is not a missing one.
        {"disc information of one item",
         [](const QString& d) { writeBytes(d + QStringLiteral("/DISK.NFO"), "\"FullBackup Manual\"\r\n"); },
         QStringLiteral("Disk Information file damaged\n\nDISK.NFO ends before the line that gives the Disk's number"),
         true},
        {"only the complete list",
         [](const QString& d) {
             QFile::remove(d + QStringLiteral("/Fullbackuplist1.csv"));
             QFile::remove(d + QStringLiteral("/Fulllargelist.csv"));
         },
         QStringLiteral("No Logs found on Disk ??\n\n%1/ holds no file list of a backup Disk (such as "
                        "Fullbackuplist1.csv). ")
             + startFromDisc,
         true},
        {"only the incremental complete list",
         [](const QString& d) {
             for (const char* f : {"/Fullbackuplist1.csv", "/Fulllargelist.csv", "/Fulllist.csv"})
                 QFile::remove(d + QLatin1String(f));
             writeList(d + QStringLiteral("/IncFulllist.csv"),
                       {{QStringLiteral("a.txt"), QStringLiteral("1"), QStringLiteral("C:\\"), QStringLiteral("txt"),
                         QStringLiteral("1/2/2024"), QStringLiteral("1/1/2024"), QStringLiteral("Disk 1")}});
         },
         // Its disc's own list is not there: damaged, not an empty list.
         QStringLiteral("Disk logs are incorrect, the file list of this Disk is missing\n\nDISK.NFO gives Disk 1 of 2, "
                        "and this session holds no Incbackuplist1.csv."),
         true},
        {"an encrypted list without a key",
         [](const QString& d) {
             QFile::rename(d + QStringLiteral("/Fullbackuplist1.csv"), d + QStringLiteral("/Ebackuplist1.csv"));
         },
         QStringLiteral("Failed to find decryption key on disk, can not continue error 910\n\n%1/ holds the file "
                        "list of an encrypted backup but no key file KEY."),
         true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        forgetLastStart();
        const QString d = fullSession(QStringLiteral("refusal%1").arg(++n));
        c.spoil(d);
        startViewer(d);
        EXPECT_EQ(boxes.texts(), c.message.isEmpty() ? QStringList() : QStringList{c.message.arg(d)});
        for (const auto& b : boxes.shown)
            EXPECT_EQ(b.icon, platform::MsgIcon::Critical);
        EXPECT_EQ(viewerEnded > 0, c.ends);
        // A refused start exits with 1.
        EXPECT_EQ(disctools::exitStatus(), c.ends ? disctools::kExitRefused : disctools::kExitDone);
    }
}

TEST_F(ViewerWindowTest, TheViewerEndsWithinASecondWhenTheDiscGoesOut)
{
    const QString d = fullSession(QStringLiteral("watch"));
    startViewer(d);
    ASSERT_EQ(viewerEnded, 0);
    // Still there: the watch lets it be.
    QTest::qWait(50);
    EXPECT_EQ(viewerEnded, 0);
    // An emptied information file counts as a disc gone, too.
    writeBytes(d + QStringLiteral("/DISK.NFO"), QByteArray());
    EXPECT_TRUE(waitUntil([this] { return viewerEnded > 0; }, 2000));
    EXPECT_TRUE(boxes.texts().isEmpty());
    // It could not go on with its disc: not an end the user chose.
    EXPECT_EQ(disctools::exitStatus(), disctools::kExitRefused);
}

TEST_F(ViewerWindowTest, ExitEndsWithZeroAMissingCompleteListWithOne)
{
    startViewer(fullSession(QStringLiteral("exit")));
    ASSERT_TRUE(startupLoaded());
    button("Command5")->click();
    EXPECT_EQ(viewerEnded, 1);
    EXPECT_EQ(disctools::exitStatus(), disctools::kExitDone);

    forgetLastStart();
    const QString d = fullSession(QStringLiteral("no-complete-list"));
    QFile::remove(d + QStringLiteral("/Fulllist.csv"));
    startViewer(d);
    ASSERT_TRUE(startupLoaded());
    // The start named what is missing; the search of the complete list
    // cannot go on without it.
    EXPECT_EQ(boxes.texts(),
              QStringList{QStringLiteral("Disk logs are incorrect, the complete list of the set is missing\n\nThis session "
                                         "holds no Fulllist.csv to hold Fullbackuplist1.csv against. Only the files "
                                         "Fullbackuplist1.csv names are shown and can be copied.")});
    viewerWindow()->Command11_Click();
    EXPECT_EQ(boxes.texts().mid(1), QStringList{QStringLiteral("No Disk Lists found, error 811721!\n\n") + d
                                                + QStringLiteral("/ holds no complete list of the set (Fulllist.csv, "
                                                                 "IncFulllist.csv or EFulllist.csv).")});
    EXPECT_EQ(viewerEnded, 1);
    EXPECT_EQ(disctools::exitStatus(), disctools::kExitRefused);
}

// A set's list at fault is named at the start and again where it is shown:
// "Search Complete List" shows it as it is, and says what is wrong with it.
TEST_F(ViewerWindowTest, ASetListAtFaultIsNamedWhereItIsShown)
{
    const QString heading = QStringLiteral("Disk logs are incorrect, the complete list of the set is damaged\n\n");
    const QString tail = QStringLiteral(" The files of this Disk are shown as Fullbackuplist1.csv names them; \"Search "
                                        "Complete List\" shows Fulllist.csv as it is.");
    const struct {
        const char* what;
        QByteArray setList; // empty: as written
        QString said;       // empty: nothing
        int shown;          // the records the complete list shows
    } cases[] = {
        {"a sound set's list", QByteArray(), QString(), 7},
        {"one of a line of a blank", QByteArray(" "), QStringLiteral("Fulllist.csv names no file of Disk 1. Fulllist.csv holds 1 "
                                                         "damaged record of 1: record 1."),
         1},
        {"one of another set",
         "\"a.doc\",\"1\",\"C:\\\",\"doc\",\"01/02/2024\",\"Disk 3\"\r\n",
         QStringLiteral("Fulllist.csv names no file of Disk 1. Fulllist.csv gives 1 record to \"Disk 3\", and this Disk "
                        "is 1 of 2: record 1."),
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        forgetLastStart();
        const QString d = fullSession(QString::fromLatin1(c.what).replace(QLatin1Char(' '), QLatin1Char('-')));
        if (!c.setList.isEmpty())
            writeBytes(d + QStringLiteral("/Fulllist.csv"), c.setList);
        startViewer(d);
        ASSERT_TRUE(startupLoaded());
        const QString said = c.said.isEmpty() ? QString() : heading + c.said + tail;
        EXPECT_EQ(boxes.texts(), c.said.isEmpty() ? QStringList() : QStringList{said});
        boxes.clear();
        button("Command11")->click();
        EXPECT_EQ(viewerWindow()->statusText(), QStringLiteral("Full Backup List Loaded"));
        EXPECT_EQ(rows("List8").size(), c.shown);
        EXPECT_EQ(boxes.texts(), c.said.isEmpty() ? QStringList() : QStringList{said});
        // The program ends with 1 whatever ends it.
        EXPECT_EQ(disctools::exitStatus(), c.said.isEmpty() ? disctools::kExitDone : disctools::kExitRefused);
    }
}

// ---------------------------------------------------------------- sessions

class ViewerSessionTest : public ViewerWindowTest {
protected:
    // The newest session full (disc 1 of 2), Session2 incremental, Session1
    // full of an older set.
    QString threeSessions()
    {
        const QString root = fullSession(QStringLiteral("sessions"));
        const QString s2 = root + QStringLiteral("/Session2");
        writeNfo(s2, QStringLiteral("Incremental Manual"), QStringLiteral("1 of 1"), QStringLiteral("Dated 2/3/2024"));
        writeList(s2 + QStringLiteral("/Incbackuplist1.csv"),
                  {rec(QStringLiteral("changed.xls"), 42, QStringLiteral("C:\\Data\\"), QStringLiteral("xls"),
                       QStringLiteral("2/3/2024"))});
        writeList(s2 + QStringLiteral("/IncFulllist.csv"),
                  {{QStringLiteral("changed.xls"), QStringLiteral("42"), QStringLiteral("C:\\Data\\"),
                    QStringLiteral("xls"), QStringLiteral("2/3/2024"), QStringLiteral("1/1/2024"),
                    QStringLiteral("Disk 1")}});
        const QString s1 = s2 + QStringLiteral("/Session1");
        writeNfo(s1, QStringLiteral("FullBackup Manual"), QStringLiteral("1 of 1"), QStringLiteral("Dated 01/01/2024"));
        writeFullLists(s1, {rec(QStringLiteral("first.pdf"), 1, QStringLiteral("C:\\"), QStringLiteral("pdf"))});
        QDir().mkpath(s2 + QStringLiteral("/xls/Data"));
        return root;
    }
};

TEST_F(ViewerSessionTest, TheChooserLoadsAnOlderSessionAndTheNewestAgain)
{
    FILINF* v = startViewer(threeSessions());
    EXPECT_EQ(items("Combo4"), (QStringList{QStringLiteral("Last Session"), QStringLiteral("Session2"),
                                            QStringLiteral("Session1")}));
    EXPECT_TRUE(child<QComboBox>("Combo4")->isEnabled());

    choose("Combo4", QStringLiteral("Session2"));
    EXPECT_TRUE(v->SessionPath.endsWith(QLatin1String("/sessions/Session2/")));
    EXPECT_EQ(v->windowTitle(), QStringLiteral("  Incremental Manual  [1 of 1]  Dated 2/3/2024"));
    EXPECT_EQ(v->ListKind, QStringLiteral("INC"));
    EXPECT_EQ(items("Combo2"), (QStringList{QStringLiteral("All Files"), QStringLiteral("xls")}));
    EXPECT_EQ(label12(), QStringLiteral("1"));
    // The complete list of the incremental set: no date, the full list's texts.
    button("Command11")->click();
    EXPECT_EQ(v->statusText(), QStringLiteral("Full Backup List Loaded"));
    EXPECT_EQ(rows("List8"), (QVector<QStringList>{{QStringLiteral("Disk 1"), QStringLiteral("changed.xls"),
                                                    QStringLiteral("C:\\Data\\"), QStringLiteral("42"), QString()}}));
    button("Command13")->click();

    choose("Combo4", QStringLiteral("Session1"));
    EXPECT_EQ(v->windowTitle(), QStringLiteral("  FullBackup Manual  [1 of 1]  Dated 01/01/2024"));
    EXPECT_EQ(v->ListKind, QStringLiteral("FUL"));
    choose("Combo2", QStringLiteral("pdf"));
    EXPECT_EQ(column("List3", 0), QStringList{QStringLiteral("first.pdf")});

    choose("Combo4", QStringLiteral("Last Session"));
    EXPECT_EQ(v->windowTitle(), QStringLiteral("  FullBackup Manual  [1 of 2]  Dated 14/05/2011"));
    EXPECT_TRUE(rows("List3").isEmpty()); // the chooser emptied the list
    EXPECT_EQ(label12(), QStringLiteral("6"));
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
    EXPECT_EQ(viewerEnded, 0);
}

TEST_F(ViewerSessionTest, ALargeFileSessionIsLeftToTheRejoinProgram)
{
    const QString root = threeSessions();
    writeNfo(root + QStringLiteral("/Session2"), QStringLiteral("LargeFile Backup Manual"), QStringLiteral("1 of 1"),
             kDated);
    FILINF* v = startViewer(root);
    choose("Combo4", QStringLiteral("Session2"));
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("This session is a Large File split and has to be rejoined "
                                                        "using Rejoin.exe from the session folder")});
    EXPECT_EQ(child<QComboBox>("Combo4")->currentText(), QStringLiteral("Last Session"));
    EXPECT_EQ(v->SessionPath, platform::programFolder() + QLatin1Char('/'));
    EXPECT_EQ(v->windowTitle(), QStringLiteral("  FullBackup Manual  [1 of 2]  Dated 14/05/2011"));
    EXPECT_EQ(label12(), QStringLiteral("6"));
}

TEST_F(ViewerSessionTest, ANewestSessionOfALargeFileSetIsRefusedOnceNotForever)
{
    const QString root = threeSessions();
    writeNfo(root, QStringLiteral("LargeFile Backup Manual"), QStringLiteral("1 of 2"), kDated);
    startViewer(root);
    choose("Combo4", QStringLiteral("Last Session"));
    EXPECT_EQ(boxes.texts().size(), 1);
    EXPECT_EQ(viewerEnded, 0);
}

// A session that cannot be shown is not loaded, and the one shown stays
// with all it offered: the window is never left with nothing to do.
TEST_F(ViewerSessionTest, ASessionWithoutItsDiscInformationIsNotLoaded)
{
    const QString root = threeSessions();
    QFile::remove(root + QStringLiteral("/Session2/Session1/DISK.NFO"));
    FILINF* v = startViewer(root);
    const QString caption = v->windowTitle();
    const QStringList extensions = items("Combo2");
    choose("Combo4", QStringLiteral("Session1"));
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Disk Information file not found\n\n") + root
                                         + QStringLiteral("/Session2/Session1/DISK.NFO is not there.")});
    EXPECT_EQ(viewerEnded, 0);
    EXPECT_EQ(v->windowTitle(), caption);
    EXPECT_EQ(child<QComboBox>("Combo4")->currentText(), QStringLiteral("Last Session"));
    EXPECT_EQ(v->SessionPath, platform::programFolder() + QLatin1Char('/'));
    EXPECT_TRUE(button("Command1")->isEnabled());
    EXPECT_TRUE(button("Command3")->isEnabled());
    EXPECT_TRUE(child<QComboBox>("Combo4")->isEnabled());
    EXPECT_EQ(items("Combo2"), extensions);
    EXPECT_EQ(label12(), QStringLiteral("6"));
}

TEST_F(ViewerSessionTest, ASessionWithADamagedDiscInformationIsNotLoadedAndSaysWhy)
{
    const QString root = threeSessions();
    writeBytes(root + QStringLiteral("/Session2/Session1/DISK.NFO"),
               "\"FullBackup Manual\"\r\n\"one of them\"\r\n\"Dated 01/01/2024\"\r\n");
    FILINF* v = startViewer(root);
    const QString caption = v->windowTitle();
    choose("Combo4", QStringLiteral("Session1"));
    EXPECT_EQ(boxes.texts(),
              QStringList{QStringLiteral("Disk Information file damaged\n\nLine 2 of DISK.NFO reads \"one of them\" "
                                         "where the Disk's number in its set belongs, such as \"1 of 2\"")});
    EXPECT_EQ(viewerEnded, 0);
    EXPECT_EQ(v->windowTitle(), caption);
    // The session shown stays.
    EXPECT_EQ(child<QComboBox>("Combo4")->currentText(), QStringLiteral("Last Session"));
    EXPECT_TRUE(button("Command3")->isEnabled());
    EXPECT_EQ(label12(), QStringLiteral("6"));
    // The viewer stays, but ends with 1: the disc could not be read whole.
    button("Command5")->click();
    EXPECT_EQ(disctools::exitStatus(), disctools::kExitRefused);
}

// A disc as the writer never makes one: Session1 inside Session1, and a
// session that holds no backup (as the writer test leaves on a write-once
// disc). Each entry of the chooser shows its own session's files, the one
// held again and the one that holds none say so, and choosing the latter
// leaves the session shown as it was, every command as it offered it.
TEST_F(ViewerSessionTest, EachEntryShowsItsOwnSessionAndTheUnusualOnesSaySo)
{
    const QString root = fullSession(QStringLiteral("twice"));
    const QString outer = root + QStringLiteral("/Session1");
    writeNfo(outer, QStringLiteral("FullBackup Manual"), QStringLiteral("1 of 1"), QStringLiteral("Dated 01/01/2024"));
    writeFullLists(outer, {rec(QStringLiteral("outer.pdf"), 1, QStringLiteral("C:\\"), QStringLiteral("pdf"))});
    const QString inner = outer + QStringLiteral("/Session1");
    writeNfo(inner, QStringLiteral("FullBackup Manual"), QStringLiteral("1 of 1"), QStringLiteral("Dated 02/01/2024"));
    writeFullLists(inner, {rec(QStringLiteral("inner.xls"), 2, QStringLiteral("C:\\"), QStringLiteral("xls"))});
    writeBytes(inner + QStringLiteral("/Session1/help.pdf"), "%PDF the writer test");

    FILINF* v = startViewer(root);
    const QString twice = QStringLiteral("Session1 (held again: Session1\\Session1)");
    const QString none = QStringLiteral("Session1 (no backup)");
    EXPECT_EQ(items("Combo4"), (QStringList{QStringLiteral("Last Session"), QStringLiteral("Session1"), twice, none}));

    choose("Combo4", QStringLiteral("Session1"));
    EXPECT_EQ(v->windowTitle(), QStringLiteral("  FullBackup Manual  [1 of 1]  Dated 01/01/2024"));
    EXPECT_EQ(items("Combo2"), (QStringList{QStringLiteral("All Files"), QStringLiteral("pdf")}));
    choose("Combo4", twice);
    EXPECT_EQ(v->SessionPath, inner + QLatin1Char('/'));
    EXPECT_EQ(v->windowTitle(), QStringLiteral("  FullBackup Manual  [1 of 1]  Dated 02/01/2024"));
    EXPECT_EQ(items("Combo2"), (QStringList{QStringLiteral("All Files"), QStringLiteral("xls")}));
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();

    // The session that holds no backup says why it cannot be shown; the
    // one shown stays.
    choose("Combo4", none);
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Disk Information file not found\n\n") + inner
                                         + QStringLiteral("/Session1/DISK.NFO is not there.")});
    EXPECT_EQ(child<QComboBox>("Combo4")->currentText(), twice);
    EXPECT_EQ(v->SessionPath, inner + QLatin1Char('/'));
    EXPECT_EQ(items("Combo2"), (QStringList{QStringLiteral("All Files"), QStringLiteral("xls")}));
    for (const char* b : {"Command1", "Command3", "Command5", "Command11", "Command15"})
        EXPECT_TRUE(button(b)->isEnabled()) << b;
    EXPECT_TRUE(child<QComboBox>("Combo2")->isEnabled());
    EXPECT_TRUE(child<QComboBox>("Combo4")->isEnabled());
    EXPECT_EQ(viewerEnded, 0);
}

// ---------------------------------------------------------------- key and password

class ViewerKeyTest : public ViewerWindowTest {
protected:
    const QString password = QStringLiteral("Correct Horse 7");

    // An encrypted session whose KEY holds the given bytes (a sound key
    // for the password when empty).
    QString encryptedSession(const QString& name, const QByteArray& keyBytes = QByteArray())
    {
        const QString d = discFolder(name);
        writeNfo(d, QStringLiteral("ENCRYPT Backup Manual"), QStringLiteral("1 of 1"), kDated);
        writeList(d + QStringLiteral("/Ebackuplist1.csv"), discFiles);
        QVector<QStringList> all;
        for (const QStringList& r : discFiles)
            all << withDisc(r, 1);
        writeList(d + QStringLiteral("/EFulllist.csv"), all);
        if (keyBytes.isEmpty()) {
            key = *cipher::createPrivateKey(password, 2000);
            EXPECT_TRUE(cipher::writeKeyFile(d + QStringLiteral("/KEY"), key.record));
        } else {
            writeBytes(d + QStringLiteral("/KEY"), keyBytes);
        }
        return d;
    }
    cipher::NewPrivateKey key;
};

TEST_F(ViewerKeyTest, AMalformedKeyIsRefusedSayingWhy)
{
    const auto sound = cipher::createPrivateKey(QStringLiteral("pw"), 1000);
    ASSERT_TRUE(sound);
    const QByteArray good = cipher::keyFileBytes(sound->record);
    QByteArray badTag = good;
    badTag[2] = 'X';
    QByteArray hugeCount = good;
    hugeCount[6] = char(0xff), hugeCount[7] = char(0xff), hugeCount[8] = char(0xff), hugeCount[9] = char(0x7f);
    const struct {
        const char* what;
        QByteArray bytes;
        QString reason;
    } cases[] = {
        {"one byte", QByteArray(1, '\x38'), QStringLiteral("too short to hold its length")},
        {"an empty record", QByteArray(2, '\0'), QStringLiteral("announces an empty key record")},
        // The length says more than the file holds: nothing past its end is read.
        {"cut short", good.left(30), QStringLiteral("cut short: it announces 56 bytes of key record but holds only 28")},
        {"bytes after the record", good + "junk", QStringLiteral("holds 4 byte(s) after its 56-byte key record")},
        {"a record of another length", QByteArray("\x05\x00hello", 7),
         QStringLiteral("is 5 bytes long; a key record is 56 bytes")},
        {"an unknown format", badTag, QStringLiteral("not of a format this program knows")},
        {"an absurd iteration count", hugeCount, QStringLiteral("iteration count outside 1 to 10000000")},
        // The classic key file: the enciphered password, 24 to 64 bytes.
        {"the classic key file", QByteArray("\x18\x00", 2) + QByteArray(24, 'k'),
         QStringLiteral("is 24 bytes long; a key record is 56 bytes")},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        forgetLastStart();
        startViewer(encryptedSession(QStringLiteral("badkey%1").arg(++n), c.bytes));
        ASSERT_EQ(boxes.texts().size(), 1);
        EXPECT_TRUE(boxes.texts().first().startsWith(QLatin1String("Private Key failure to load\n\n")))
            << boxes.texts().first().toStdString();
        EXPECT_TRUE(boxes.texts().first().contains(c.reason)) << boxes.texts().first().toStdString();
        EXPECT_EQ(viewerEnded, 1);
        EXPECT_EQ(disctools::exitStatus(), disctools::kExitRefused);
        EXPECT_EQ(viewerWindow()->passkey(), nullptr);
    }
}

TEST_F(ViewerKeyTest, ThePasswordIsCheckedAgainstTheKeyRecord)
{
    FILINF* v = startViewer(encryptedSession(QStringLiteral("enc")));
    ASSERT_TRUE(startupLoaded());
    disctools::Passkey* p = v->passkey();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->isVisible());
    EXPECT_FALSE(v->isVisible());
    EXPECT_EQ(p->windowTitle(), QStringLiteral("  Encrypted Disk  -  Login"));
    EXPECT_EQ(button("Command2")->text(), QStringLiteral("Decrypt && Copy"));
    EXPECT_EQ(child<QPushButton>("Command8")->text(), QStringLiteral("Decrypt File(s)"));
    EXPECT_TRUE(v->FileCipherKey.isEmpty());
    QLineEdit* box = p->passwordBox();
    EXPECT_EQ(box->maxLength(), 250);
    EXPECT_EQ(box->echoMode(), QLineEdit::Password);
    auto* login = p->findChild<QPushButton*>(QStringLiteral("Command2"));

    // Empty, wrong, and right but for its case.
    login->click();
    box->setText(password.toLower());
    login->click();
    box->setText(QStringLiteral("wrong"));
    login->click();
    EXPECT_EQ(boxes.texts(), (QStringList{QStringLiteral("Enter a password to continue!"),
                                          QStringLiteral("Incorrect private Key entered?"),
                                          QStringLiteral("Incorrect private Key entered?")}));
    EXPECT_TRUE(p->isVisible());
    EXPECT_FALSE(v->isVisible());
    EXPECT_EQ(box->text(), QStringLiteral("wrong")); // the typed text stays

    // Enter with the right password opens the viewer, with the file key as
    // Corvane derives it; the prompt goes shortly after.
    box->setText(password);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(box->text(), password); // the key did not reach the box
    EXPECT_TRUE(v->isVisible());
    EXPECT_FALSE(p->isVisible());
    EXPECT_EQ(v->FileCipherKey, key.fileKey);
    EXPECT_TRUE(waitUntil([v] { return v->passkey() == nullptr; }, 2000));
    EXPECT_EQ(boxes.texts().size(), 3);
    EXPECT_EQ(viewerEnded, 0);
}

TEST_F(ViewerKeyTest, ExitOnThePromptEndsTheViewer)
{
    FILINF* v = startViewer(encryptedSession(QStringLiteral("enc-exit")));
    ASSERT_NE(v->passkey(), nullptr);
    v->passkey()->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
    EXPECT_EQ(viewerEnded, 1);
    // The user's Exit is no failure.
    EXPECT_EQ(disctools::exitStatus(), disctools::kExitDone);
}

TEST_F(ViewerKeyTest, TheDiscWatchEndsTheViewerWhileThePromptIsUp)
{
    const QString d = encryptedSession(QStringLiteral("enc-watch"));
    FILINF* v = startViewer(d);
    ASSERT_NE(v->passkey(), nullptr);
    QFile::remove(d + QStringLiteral("/DISK.NFO"));
    EXPECT_TRUE(waitUntil([this] { return viewerEnded > 0; }, 2000));
}

// ---------------------------------------------------------------- showing the window

namespace {
// The Show and Hide events a window gets, in order ("S", "H").
class ShowHideRecorder : public QObject {
public:
    QString seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            seen += QLatin1Char('S');
        else if (event->type() == QEvent::Hide)
            seen += QLatin1Char('H');
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

TEST_F(ViewerKeyTest, AStartUpShowsTheMainWindowOnceWhenItIsReady)
{
    // Hiding and showing a window again within milliseconds can leave it
    // unmapped under a window manager: a start shows it once, or not at all.
    struct Case {
        const char* what;
        std::function<QString()> disc;
        QString seen; // by the end of the start-up
    };
    const Case cases[] = {
        {"a full disc", [this] { return fullSession(QStringLiteral("show-full")); }, QStringLiteral("S")},
        // The password prompt stands in for it until the password is given.
        {"an encrypted disc", [this] { return encryptedSession(QStringLiteral("show-enc")); }, QString()},
        {"no disc information",
         [this] {
             const QString d = fullSession(QStringLiteral("show-nfo"));
             QFile::remove(d + QStringLiteral("/DISK.NFO"));
             return d;
         },
         QString()},
        {"no logs",
         [this] {
             const QString d = fullSession(QStringLiteral("show-nologs"));
             QFile::remove(d + QStringLiteral("/Fullbackuplist1.csv"));
             QFile::remove(d + QStringLiteral("/Fulllargelist.csv"));
             return d;
         },
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forgetLastStart();
        ShowHideRecorder shown;
        FILINF* v = startViewer(c.disc(), [&shown](FILINF* w) { w->installEventFilter(&shown); });
        QTest::qWait(50); // nothing shows or hides it after the load either
        EXPECT_EQ(shown.seen, c.seen);
        EXPECT_EQ(v->isVisible(), c.seen == QLatin1String("S"));
        if (v->passkey()) {
            // The correct password shows it, once.
            EXPECT_TRUE(v->passkey()->isVisible());
            v->passkey()->passwordBox()->setText(password);
            QTest::keyClick(v->passkey()->passwordBox(), Qt::Key_Return);
            EXPECT_TRUE(waitUntil([v] { return v->passkey() == nullptr; }, 2000));
            EXPECT_EQ(shown.seen, QStringLiteral("S"));
            EXPECT_TRUE(v->isVisible());
        }
        v->removeEventFilter(&shown);
    }
}
