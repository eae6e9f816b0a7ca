// When a set was listed is an instant, kept with its state row: the day an
// incremental set counts its changes from is the day that holds it in the
// zone of the run, a file any of whose times is at or after it is changed,
// and a file its times file cannot tell is judged by its day where the set
// was listed.
#include "engine/SetMoment.h"

#include "support/ZoneScope.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

using engine::SetMoment;
using engine::SetRow;

namespace {

// The row a set listed at that moment (local time of the zone TZ names)
// keeps: its date there and its moment.
SetRow rowListedAt(const char* tz, const QDateTime& local, bool timesKept = true)
{
    const ZoneScope zone(tz);
    const QDateTime at(local.date(), local.time());
    SetMoment m = SetMoment::at(at);
    m.setTimesKept(timesKept);
    SetRow r;
    r.read = true;
    r.date = at.date().toString(QStringLiteral("dd/MM/yyyy"));
    r.datecd = m.text();
    return r;
}

} // namespace

// The moment goes into the row as a text and comes back from it, for the
// row's own set only.
TEST(SetMoment, ARowKeepsItsSetsMomentAndNoOther)
{
    const SetRow row = rowListedAt("<+01>-1", QDateTime(QDate(2024, 6, 15), QTime(0, 0, 30)));
    const SetMoment m = SetMoment::of(row);
    ASSERT_TRUE(m.known());
    EXPECT_TRUE(m.timesKept());
    EXPECT_EQ(m.here(), QDateTime(QDate(2024, 6, 14), QTime(23, 0, 30), Qt::UTC));
    EXPECT_EQ(m.text(), row.datecd);
    EXPECT_FALSE(SetMoment::of(rowListedAt("<+01>-1", QDateTime(QDate(2024, 6, 15), QTime(9, 0)), false)).timesKept());

    const struct {
        const char* label;
        QString date;
        QString datecd;
    } others[] = {
        {"a reset row", QStringLiteral("00/00/0000"), QStringLiteral("0")},
        {"an earlier version's row", row.date, QStringLiteral("0")},
        {"another set's moment", QStringLiteral("20/06/2024"), row.datecd},
        {"a damaged moment", row.date, row.datecd.left(8)},
        {"an offset of no zone", row.date, row.datecd.section(QLatin1Char(' '), 0, 0) + QStringLiteral(" 90000 T Z")},
        {"no date", QString(), row.datecd},
    };
    for (const auto& o : others) {
        SCOPED_TRACE(o.label);
        SetRow r = row;
        r.date = o.date;
        r.datecd = o.datecd;
        EXPECT_FALSE(SetMoment::of(r).known());
        EXPECT_EQ(SetMoment::of(r).text(), QStringLiteral("0"));
    }
    // A listing begun before midnight, its lists written after it.
    SetRow late = rowListedAt("<+01>-1", QDateTime(QDate(2024, 6, 14), QTime(23, 59, 50)));
    late.date = QStringLiteral("15/06/2024");
    EXPECT_TRUE(SetMoment::of(late).known());
}

// The day a set's row keeps is the one that held its listing's instant where
// it was listed, whichever zone asks, and the row reads back its moment.
TEST(SetMoment, ARowIsDatedByTheDayItsListingBeganWhereItRan)
{
    const struct {
        const char* label;
        const char* listedIn;
        QDateTime listedAt; // local there
        const char* askedIn;
    } cases[] = {
        {"just after midnight, asked west of it", "<+01>-1", QDateTime(QDate(2024, 6, 15), QTime(0, 0, 30)), "<UTC>0"},
        {"just before midnight, asked east of it", "<UTC>0", QDateTime(QDate(2024, 6, 14), QTime(23, 59, 59)),
         "<+14>-14"},
        {"where it was listed", "Europe/Berlin", QDateTime(QDate(2024, 3, 31), QTime(3, 30)), "Europe/Berlin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const SetRow row = rowListedAt(c.listedIn, c.listedAt);
        const ZoneScope zone(c.askedIn);
        const SetMoment m = SetMoment::of(row);
        ASSERT_TRUE(m.known());
        EXPECT_EQ(m.dayListed(), c.listedAt.date());
        EXPECT_EQ(m.dayListed().toString(QStringLiteral("dd/MM/yyyy")), row.date);
    }
    EXPECT_FALSE(SetMoment().dayListed().isValid());
}

// The incremental set of a run in another zone counts its changes from the
// day that holds the full set's instant there: a move west across midnight
// goes back a day, a move from the far east back two, a move east forward,
// and a run where the set was listed keeps its date. A full set that keeps
// no moment counts from its date.
TEST(SetMoment, TheChangesAreCountedFromTheDayThatHoldsTheFullSetsInstantHere)
{
    const struct {
        const char* label;
        const char* listedIn;
        QDateTime listedAt; // local there
        const char* runIn;
        QDate reference;
    } cases[] = {
        {"one hour west, across midnight", "<+01>-1", QDateTime(QDate(2024, 6, 15), QTime(0, 0, 30)), "<UTC>0",
         QDate(2024, 6, 14)},
        {"from UTC+14 to UTC-12", "<+14>-14", QDateTime(QDate(2024, 6, 15), QTime(1, 0)), "<-12>12",
         QDate(2024, 6, 13)},
        {"east across midnight", "<UTC>0", QDateTime(QDate(2024, 6, 15), QTime(23, 30)), "<+02>-2",
         QDate(2024, 6, 16)},
        {"the same zone", "Europe/Berlin", QDateTime(QDate(2024, 6, 15), QTime(23, 59)), "Europe/Berlin",
         QDate(2024, 6, 15)},
        {"a zone not a whole number of quarter hours", "<-004430>0:44:30",
         QDateTime(QDate(2024, 6, 15), QTime(0, 10)), "<UTC>0", QDate(2024, 6, 15)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const SetRow full = rowListedAt(c.listedIn, c.listedAt);
        const ZoneScope zone(c.runIn);
        EXPECT_EQ(engine::ChangeReference::ofFullSet(full.date, full.datecd).day(),
                  listdate::pack(c.reference.year(), c.reference.month(), c.reference.day()));
        // Without its moment: the date the row gives.
        EXPECT_EQ(engine::ChangeReference::ofFullSet(full.date, QStringLiteral("0")).day(),
                  listdate::pack(c.listedAt.date().year(), c.listedAt.date().month(), c.listedAt.date().day()));
    }
    EXPECT_EQ(engine::ChangeReference::ofFullSet(QStringLiteral("00/00/0000"), QStringLiteral("0")).day(), 0u);
}

// A file is judged by the day it was last written where the set was listed,
// whatever the zone of the start that judges it: by the zone's rules where
// that start knows the zone, else by the offset the listing had.
TEST(SetMoment, AFileIsDatedWhereTheSetWasListed)
{
    // Listed in Berlin in summer (UTC+2); a file written in winter (UTC+1)
    // at 23:30 there.
    const SetMoment berlin =
        SetMoment::of(rowListedAt("Europe/Berlin", QDateTime(QDate(2024, 6, 15), QTime(10, 0))));
    const qint64 winterNight = QDateTime(QDate(2024, 1, 10), QTime(22, 30), Qt::UTC).toSecsSinceEpoch();
    // Listed twelve hours behind UTC.
    const SetMoment west = SetMoment::of(rowListedAt("<-12>12", QDateTime(QDate(2024, 6, 15), QTime(10, 0))));
    const qint64 noonUtc = QDateTime(QDate(2024, 6, 15), QTime(12, 0), Qt::UTC).toSecsSinceEpoch();
    for (const char* runIn : {"Europe/Berlin", "<+14>-14", "<UTC>0", "America/New_York"}) {
        SCOPED_TRACE(runIn);
        const ZoneScope zone(runIn);
        EXPECT_EQ(berlin.dayWhereListed(winterNight), listdate::pack(2024, 1, 10));
        EXPECT_EQ(west.dayWhereListed(noonUtc), listdate::pack(2024, 6, 15));
        EXPECT_EQ(west.dayWhereListed(0), listdate::pack(1969, 12, 31));
    }
    // A set that keeps no moment: its day here, as before.
    const ZoneScope zone("<+14>-14");
    EXPECT_EQ(SetMoment().dayWhereListed(noonUtc), listdate::pack(2024, 6, 16));
}

// A file is changed when the file system says so: when any of its times is
// at or after the full set's instant, or falls on or after the set's day
// here. Summer time that ends at 00:01, the clock going back to 23:01 of the
// day before, right after a full set listed at 00:00:12: a file written a
// quarter of an hour later (23:15 of the day before by the clock) is changed,
// and the set is no set from the future then. A set that keeps no moment is
// judged by its day alone.
TEST(ChangeReference, AFileIsChangedWhenAnyOfItsTimesIsAtOrAfterTheFullSetsInstantOrDay)
{
    const char* const kClockBack = "NST3:30NDT,M3.2.0/0:01,M11.1.0/0:01";
    // The first Sunday of November 2024.
    const QDateTime listedAt(QDate(2024, 11, 3), QTime(0, 0, 12));
    const SetRow row = rowListedAt(kClockBack, listedAt);
    const ZoneScope zone(kClockBack);
    const qint64 listed = QDateTime(listedAt.date(), listedAt.time()).toSecsSinceEpoch();
    const QDateTime written = QDateTime::fromSecsSinceEpoch(listed + 15 * 60);
    // (The hour before midnight comes twice on that day: compare the clock.)
    ASSERT_EQ(written.toString(Qt::ISODate), QStringLiteral("2024-11-02T23:15:12")) << "the zone's clock did not go back";
    const engine::ChangeReference full = engine::ChangeReference::ofFullSet(row.date, row.datecd);
    const engine::ChangeReference dayOnly = engine::ChangeReference::ofFullSet(row.date, QStringLiteral("0"));
    const PackedDate dayBefore = listdate::pack(2024, 11, 2);
    const PackedDate day = listdate::pack(2024, 11, 3);
    ASSERT_EQ(full.day(), day);
    ASSERT_EQ(dayOnly.day(), day);
    const struct {
        const char* label;
        FileChange file;
        bool changed;
        bool changedByDayAlone;
    } cases[] = {
        {"written a quarter of an hour after the listing, the day before by the clock", {listed + 15 * 60, dayBefore},
         true, false},
        {"its status changed in the second the listing began", {listed, dayBefore}, true, false},
        {"a second before the listing, on its day", {listed - 1, day}, true, true},
        {"an hour before the listing, the day before", {listed - 3600, dayBefore}, false, false},
        {"known by its days alone, the day before", {FileChange::kNever, dayBefore}, false, false},
        {"known by its days alone, on the day", {FileChange::kNever, day}, true, true},
        {"a year later", {listed + 366 * 86400, listdate::pack(2025, 11, 3)}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(full.takenByTimes(c.file), c.changed);
        EXPECT_EQ(dayOnly.takenByTimes(c.file), c.changedByDayAlone);
        EXPECT_FALSE(engine::ChangeReference().takenByTimes(c.file));
    }
    // From the future: by the instant where the set keeps it, else by the day.
    EXPECT_FALSE(full.listedAfter(written));
    EXPECT_TRUE(full.listedAfter(QDateTime::fromSecsSinceEpoch(listed - 1)));
    EXPECT_TRUE(dayOnly.listedAfter(written));
    EXPECT_FALSE(dayOnly.listedAfter(QDateTime(QDate(2024, 11, 3), QTime(0, 30))));
    EXPECT_FALSE(engine::ChangeReference().listedAfter(written));
}
