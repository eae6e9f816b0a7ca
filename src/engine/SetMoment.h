#pragma once

#include "engine/DriveList.h"
#include "engine/SetRow.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <limits>

namespace engine {

// When a set was listed, as its state row keeps it (the column "datecd",
// which nothing else reads): the instant its listing began, the time zone
// the listing ran in (its name and its offset from UTC then), and whether
// the listing kept its times file beside the lists
// (discplan::listedTimesName). A set's moment is an instant, the same in
// every zone: which day it fell on depends on where it is asked. A row reset,
// or written by an earlier version, keeps none ("0").
class SetMoment {
public:
    SetMoment() = default;
    // The moment of a listing begun at `listedAt` (a local time of this
    // run), in the zone this run is in.
    static SetMoment at(const QDateTime& listedAt);
    // The moment a state row keeps, when it is its set's: the day it fell
    // on where it was listed is the row's date (a row keeps the day of its
    // set's listing, dayListed), or the day before (an earlier version's
    // row dated by the day its lists were written, of a listing begun before
    // midnight and written after it). Any other text (none, "0", a moment
    // left by another set) is no moment.
    static SetMoment of(const SetRow& row);

    bool known() const { return m_known; }
    // The text the row keeps; "0" for no moment.
    QString text() const;
    // What ties the set's times file to its lists.
    quint64 stamp() const { return quint64(m_ms); }
    bool timesKept() const { return m_timesKept; }
    void setTimesKept(bool kept) { m_timesKept = kept; }

    // The calendar day that holds the instant `secs` (seconds since 1970,
    // UTC) where the listing ran: the day the set's lists give a file last
    // written then.
    PackedDate dayWhereListed(qint64 secs) const;
    // The day, in the zone of this run, that holds the listing's instant.
    PackedDate dayHere() const;
    // The calendar day that held the listing's instant where it ran: the
    // date its set's state row keeps, however long after it the set's lists
    // were written. Invalid for no moment.
    QDate dayListed() const;
    // The listing's instant as a local time of this run.
    QDateTime here() const;

private:
    static SetMoment parse(QStringView text);

    bool m_known = false;
    qint64 m_ms = 0;      // the instant, in milliseconds since 1970 (UTC)
    int m_offset = 0;     // the listing zone's offset from UTC then, in seconds
    QByteArray m_zone;    // the listing zone's name, as Qt knows zones
    bool m_timesKept = false;
};

// Since when an incremental set counts a file as changed: the listing of the
// last complete full set. A file is changed when the file system says so:
// when any of its times (FileChange: its status change too, which no user
// sets back) is at or after the set's instant, or falls on or after the
// set's day. So no clock put back
// across midnight, move of zone, copy that keeps an old date, file dated back
// or file moved in keeps a file changed after the set out of the next
// incremental set; and a file whose mode alone changed since comes again,
// the safe side. A full set that keeps no moment is judged by its day alone.
// This is the one test of every "changed since the full set": the scan, the
// set's choice and the large-file window's offer.
class ChangeReference {
public:
    // No reference: nothing counts as changed.
    ChangeReference() = default;
    // The last complete full set's, from its row's "dateoflist" and
    // "datecd". Its day is the day, in the zone of this run, that holds the
    // instant the set was listed (so no change of zone, west or east, leaves
    // out a file changed after it), or, for a full set that keeps no moment,
    // the date its row gives; none when neither is a date.
    static ChangeReference ofFullSet(const QString& fullDate, const QString& fullMoment);
    // A day alone, as of a full set that keeps no moment.
    static ChangeReference ofDay(PackedDate day);

    bool known() const { return m_day != 0; }
    PackedDate day() const { return m_day; }
    bool takes(const FileChange& file) const
    {
        return m_day != 0 && (file.latestDay >= m_day || file.latest >= m_instant);
    }
    // Whether the full set was listed after `now` (a local time of this
    // run): a set from the future, by its instant where it keeps one, else
    // by its day against now's.
    bool listedAfter(const QDateTime& now) const;

private:
    PackedDate m_day = 0;
    // The instant, in whole seconds since 1970 (a change in the second the
    // listing began counts); none known: never reached.
    qint64 m_instant = std::numeric_limits<qint64>::max();
};

} // namespace engine
