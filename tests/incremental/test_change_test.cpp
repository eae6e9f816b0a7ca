// The change test of the incremental windows: which files count as changed
// since the last full set, in the scan and in the filter, and the refusal of
// a reference that is no date.

#include "IncrementalFixture.h"

#include "engine/SetMoment.h"
#include "shell/ShellHelpers.h"
#include "support/ZoneScope.h"

#include <QFileInfo>

#include <cstdlib>
#include <ctime>

namespace {

PackedDate packed(const QDate& d)
{
    return listdate::pack(d.year(), d.month(), d.day());
}

// The last Sunday of a month.
QDate lastSunday(int year, int month)
{
    QDate d(year, month, QDate(year, month, 1).daysInMonth());
    while (d.dayOfWeek() != Qt::Sunday)
        d = d.addDays(-1);
    return d;
}

} // namespace

class ChangeTest : public IncrementalTest {
protected:
    // The names the last filter selected, and those it set aside.
    QStringList selected(ListingWindow* w)
    {
        QStringList out;
        for (const FileRefList::Ref& r : w->exList()->refs())
            out << w->driveList()->name(r.row).toString();
        return out;
    }
    QStringList setAside(ListingWindow* w)
    {
        QStringList out;
        for (const FileRefList::Ref& r : w->oversizedList()->refs())
            out << w->driveList()->name(r.row).toString();
        return out;
    }
    // The "Date" text the scan gave a listed file.
    QString dateOf(ListingWindow* w, const QString& name)
    {
        DriveList* l = w->driveList();
        for (qint64 i = 0; i < l->count(); ++i) {
            if (l->name(i) == name)
                return l->cellText(i, DriveList::Date);
        }
        return QStringLiteral("<not listed>");
    }
};

// The filter takes what the set's change test takes (its cases are the
// engine's, engine/BackupSet): rows put into the found-file list by hand
// show that the window counts from the day of the full set, lists what the
// set selected and sets aside, and shows their counts.
TEST_F(ChangeTest, FilterShowsWhatTheSetTakesFromTheDayOfTheFullSet)
{
    const QDate r = reference();
    Incremental* w = openManual();
    ASSERT_TRUE(w);
    click(w, "Command1"); // scans the empty home folder: the reference is taken
    ASSERT_EQ(w->referenceDate(), packed(r));

    struct Case {
        const char* name;
        qint64 size;
        PackedDate created;
        PackedDate written;
        bool selected;
        bool setAside;
    };
    const Case cases[] = {
        {"day-before.doc", 10, packed(r.addDays(-1)), packed(r.addDays(-1)), false, false},
        {"written-on-the-day.doc", 10, packed(r.addDays(-30)), packed(r), true, false},
        {"created-after-written-before.doc", 10, packed(r.addDays(1)), packed(r.addDays(-300)), true, false},
        {"too-big-unchanged.doc", 4000000000LL, packed(r.addDays(-2)), packed(r.addDays(-2)), false, false},
        {"too-big-changed.doc", 4000000000LL, packed(r.addDays(-2)), packed(r), false, true},
    };
    DriveList* found = w->driveList();
    const quint32 folder = found->addFolder(QStringLiteral("C:\\Cases\\"));
    for (const Case& c : cases)
        found->append(QString::fromLatin1(c.name), c.size, folder, c.written, c.created);
    found->publish();
    w->cmdSearch_Click();

    const QStringList in = selected(w), aside = setAside(w);
    for (const Case& c : cases) {
        EXPECT_EQ(in.contains(QLatin1String(c.name)), c.selected) << c.name;
        EXPECT_EQ(aside.contains(QLatin1String(c.name)), c.setAside) << c.name;
    }
    EXPECT_EQ(w->selectedFileCount(), 2);
    EXPECT_EQ(w->oversizedCount(), 1);
    EXPECT_EQ(text(w, "Label28"), QStringLiteral("1"));
    w->Timer2_Timer();
    EXPECT_EQ(text(w, "Label34"), QStringLiteral("2"));
}

TEST_F(ChangeTest, ScanListsOnlyFilesWrittenOnOrAfterTheDay)
{
    const QDate r = reference();
    writtenOn(QStringLiteral("before.doc"), 10, r.addDays(-1));
    written(QStringLiteral("Early/on-the-day.doc"), 10, QDateTime(r, QTime(0, 0, 1)));
    written(QStringLiteral("Late/on-the-day-late.txt"), 10, QDateTime(r, QTime(23, 59, 59)));
    writtenOn(QStringLiteral("after.doc"), 10, r.addDays(1));
    Incremental* w = openManual();
    ASSERT_TRUE(w);
    click(w, "Command1");
    EXPECT_EQ(ctx().FilesFound, 3);
    QStringList in = selected(w);
    in.sort();
    EXPECT_EQ(in, (QStringList{QStringLiteral("after.doc"), QStringLiteral("on-the-day-late.txt"),
                               QStringLiteral("on-the-day.doc")}));
    EXPECT_EQ(dateOf(w, QStringLiteral("on-the-day.doc")), plain(r));
    EXPECT_EQ(dateOf(w, QStringLiteral("before.doc")), QStringLiteral("<not listed>"));
}

TEST_F(ChangeTest, AFileCreatedAfterTheFullSetButLastWrittenBeforeItCountsAsChanged)
{
    // Copied in today with an old last-write time, after a full set of
    // yesterday.
    setReference(QDate::currentDate().addDays(-1));
    const QString p = written(QStringLiteral("Copied/letter.doc"), 10, QDateTime(QDate(2009, 3, 5), QTime(12, 0)));
    Incremental* w = openManual();
    ASSERT_TRUE(w);
    click(w, "Command1");
    EXPECT_EQ(selected(w), QStringList{QStringLiteral("letter.doc")});
    EXPECT_EQ(dateOf(w, QStringLiteral("letter.doc")), QStringLiteral("5/3/2009"));
    EXPECT_EQ(w->exList()->cellText(0, 6), createdText(p));
}

// On the days the clocks change, the local calendar date of a file's time
// decides: the first seconds after midnight belong to the day, the last
// seconds before it to the day before.
TEST_F(ChangeTest, DaysTheClocksChangeCountFromLocalMidnight)
{
    ZoneScope zone("Europe/Berlin");
    const QTimeZone berlin(QByteArrayLiteral("Europe/Berlin"));
    ASSERT_TRUE(berlin.isValid());
    // Next year's days, so every file a test makes is created before them.
    const int year = QDate::currentDate().year() + 1;
    const QDate days[] = {lastSunday(year, 3), lastSunday(year, 10)};
    for (const QDate& day : days) {
        SCOPED_TRACE(day.toString(Qt::ISODate).toStdString());
        // The day is 23 or 25 hours long.
        ASSERT_NE(QDateTime(day, QTime(0, 0), berlin).secsTo(QDateTime(day.addDays(1), QTime(0, 0), berlin)), 86400);
        const QString tag = day.toString(QStringLiteral("MMM"));
        written(tag + QStringLiteral("/evening-before.doc"), 10, QDateTime(day.addDays(-1), QTime(23, 59, 30), berlin));
        written(tag + QStringLiteral("/just-after-midnight.doc"), 10, QDateTime(day, QTime(0, 0, 30), berlin));
        written(tag + QStringLiteral("/last-minute.doc"), 10, QDateTime(day, QTime(23, 59, 30), berlin));
        setReference(day);
        Incremental* w = openManual();
        ASSERT_TRUE(w);
        click(w, "Command1");
        const QStringList in = selected(w);
        EXPECT_FALSE(in.contains(QStringLiteral("evening-before.doc")));
        EXPECT_TRUE(in.contains(QStringLiteral("just-after-midnight.doc")));
        EXPECT_TRUE(in.contains(QStringLiteral("last-minute.doc")));
        EXPECT_EQ(dateOf(w, QStringLiteral("just-after-midnight.doc")), plain(day));
        EXPECT_EQ(dateOf(w, QStringLiteral("last-minute.doc")), plain(day));
        click(w, "Command6");
        click(w, "Command2"); // Exit
        ASSERT_FALSE(forms::isLoaded(QStringLiteral("Incremental")));
    }
}

// Summer time here ends at 00:01, the clock going back to 23:01 of the day
// before, a minute after a full set listed at 00:00:12. A file written
// since, on the day before by the clock, is changed: the scan lists it and
// the filter selects it, and nobody is told of a set dated after today.
TEST_F(ChangeTest, AFileWrittenAfterTheFullSetIsChangedThoughTheClockWentBackAcrossMidnight)
{
    const qint64 listed = QDateTime::currentSecsSinceEpoch() - 120;
    const qint64 midnight = listed - 12;
    const ZoneScope zone(summerTimeRule(aheadWithMidnightAt(midnight), midnight - 60 * 86400, listed + 60).constData());
    const QDateTime listedAt = QDateTime::fromSecsSinceEpoch(listed);
    ASSERT_EQ(listedAt.time(), QTime(0, 0, 12));
    // The full set of that moment, as its listing kept it.
    const QString day = listedAt.date().toString(QStringLiteral("dd/MM/yyyy"));
    const QString moment = engine::SetMoment::at(listedAt).text();
    ASSERT_TRUE(ACCDATA::WriteStateRow(QStringLiteral("CDWRITE"), {{QStringLiteral("CDNUM"), 1},
                                                                 {QStringLiteral("CURRENTCD"), 0},
                                                                 {QStringLiteral("dateoflist"), day},
                                                                 {QStringLiteral("datecd"), moment},
                                                                 {QStringLiteral("numcd"), QStringLiteral("0/1")}}));
    ctx().FullState.dateoflist = day;
    ctx().FullState.datecd = moment;
    const QString p = makeFile(QStringLiteral("Late/after.doc"), "written after the full set");
    ASSERT_EQ(QFileInfo(p).lastModified().date(), listedAt.date().addDays(-1)) << "the clock did not go back";
    Incremental* w = openManual();
    ASSERT_TRUE(w);
    click(w, "Command1");
    EXPECT_EQ(w->referenceDate(), packed(listedAt.date()));
    EXPECT_EQ(selected(w), QStringList{QStringLiteral("after.doc")});
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(loggedCount(QStringLiteral("The last Full Backup is dated ") + day
                          + QStringLiteral(", after today's date: the Incremental Backup takes only the files changed "
                                           "on or after that day, and a file changed before it is in neither backup. "
                                           "Make a new Full Backup to back up every file")),
              0);
}

// A reference that is no date would take every file for changed: the run is
// refused with a logged failure and nothing is scanned.
TEST_F(ChangeTest, ReferenceThatIsNoDateIsRefusedInBothWindows)
{
    struct Case {
        int mode;
        const char* reference;
        const char* endRequest;
    };
    const Case cases[] = {
        {7, "00/00/0000", "Menu.CloseListingRun 100"}, {7, "31/02/2024", "Menu.CloseListingRun 100"},
        {7, "", "Menu.CloseListingRun 100"},           {8, "00/00/0000", "Menu.CloseListingRun 100"},
        {8, "2024-01-20", "Menu.CloseListingRun 100"}, {9, "00/00/0000", "Menu.FinishBackupRun 5000"},
    };
    writtenOn(QStringLiteral("a.doc"), 10, reference().addDays(1));
    // The main window's requests go to a stand-in, so each window is still
    // there to be looked at when its run has ended.
    forms::unregisterForm(QStringLiteral("Menu"));
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("code %1, \"%2\"").arg(c.mode).arg(QLatin1String(c.reference)).toStdString());
        requests::armLog().clear();
        ctx().BackupMode = c.mode;
        ctx().UnattendedRun = c.mode == 7 ? 0 : 1;
        ctx().BusyFlag = 1;
        setReferenceText(QString::fromLatin1(c.reference));
        ListingWindow* w = nullptr;
        const QString row = QStringLiteral("Incremental Backup - the date of the last full backup (\"")
            + QLatin1String(c.reference)
            + QStringLiteral("\") is no date, so the changed files cannot be told: nothing was listed. Complete a "
                             "Full Backup, then run the incremental backup again");
        const int rowsBefore = loggedCount(row);
        if (c.mode == 7) {
            w = openManual();
            ASSERT_TRUE(w);
            click(w, "Command1");
        } else {
            w = forms::load<ListingWindow>(QStringLiteral("IncrementalAuto"));
            ASSERT_TRUE(w);
        }
        ASSERT_TRUE(waitUntil([&] { return requests::armLog().contains(QLatin1String(c.endRequest)); }, 10000));
        EXPECT_EQ(loggedCount(row), rowsBefore + 1);
        EXPECT_TRUE(forms::isLoaded(QStringLiteral("Faulty")));
        EXPECT_EQ(ctx().FilesSearched, 0);
        EXPECT_EQ(w->driveList()->count(), 0);
        EXPECT_EQ(ctx().BusyFlag, 0);
        EXPECT_FALSE(QFile::exists(bin(QStringLiteral("IncFulllist.csv"))));
        EXPECT_TRUE(writerFired.isEmpty());
        forms::unloadAll();
        settle();
    }
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
}
