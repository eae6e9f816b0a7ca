#pragma once

#include "engine/DriveList.h"
#include "engine/FullSetRecord.h"
#include "engine/SetRow.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <functional>
#include <limits>
#include <memory>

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

// What an incremental set counts as changed since the last complete full
// set: every file the full set does not hold as it is now, and at least
// every file whose times say it changed since the set was listed.
//
// The times: a file is changed when any of its times (FileChange: its
// status change too, which no user sets back) is at or after the set's
// instant, or falls on or after the set's day. So no clock put back across
// midnight, move of zone, copy that keeps an old date, file dated back or
// file moved in keeps a file changed after the set out of the next
// incremental set; and a file whose mode alone changed since comes again,
// the safe side. A full set that keeps no moment is judged by its day alone.
//
// What the set holds (FullSetRecord): beside its times, each file is held
// against what the full set listed at its place, as an archiver's
// listed-incremental snapshot is. A file the set did not list there (its
// folder moved in or renamed since, a folder the set left out given an
// ordinary name, an extension ticked since) or listed as another file, at
// another size or last written at another instant, or one no verified disc
// of the set holds whole (not found, not readable or in use when the burn
// reached it, its place on the disc taken, ...; a disc never verified), is
// changed whatever its times say: so neither a clock that was wrong when the
// set was listed, a rename nor a burn that could not copy it keeps it out.
// Without a record to hold files against (the set's list, times file or the
// file of its verified discs missing, damaged or another listing's; a set of
// an earlier version) files are judged by their times, and a folder by its own
// (see drivescan): its files are taken when the folder's status changed since
// the set (moved, renamed, or its entries changed: the safe side), and the
// run names it and why there is no record.
//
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
    // the date its row gives; none when neither is a date. No record.
    static ChangeReference ofFullSet(const QString& fullDate, const QString& fullMoment);
    // The same, with the set's record read from its lists in `bin`
    // (FullSetRecord::load, tied to them by the set's moment where it keeps
    // one); `yield` is called now and then while it is read.
    static ChangeReference ofFullSet(const QString& fullDate, const QString& fullMoment, const QString& bin,
                                     const std::function<void()>& yield = {});
    // A day alone, as of a full set that keeps no moment.
    static ChangeReference ofDay(PackedDate day);

    bool known() const { return m_day != 0; }
    PackedDate day() const { return m_day; }

    // Whether the incremental takes a file whose times say `change`:
    // its times take it, or the full set does not hold it as it is now.
    // `found()` gives what the scan found of the file (FileAsFound); it is
    // asked only when the times alone do not take the file.
    template <class Found>
    bool takes(const FileChange& change, Found&& found) const
    {
        if (takenByTimes(change))
            return true;
        return m_day != 0 && m_record && !m_record->holds(found());
    }
    // The same for a row of a scan's list.
    bool takes(const DriveList& list, qint64 row) const
    {
        return takes(list.change(row), [&] { return FileAsFound::ofRow(list, row); });
    }
    // Whether a file's times alone take it: the least the incremental takes.
    bool takenByTimes(const FileChange& file) const
    {
        return m_day != 0 && (file.latestDay >= m_day || file.latest >= m_instant);
    }

    // Whether files are held against the full set's record.
    bool holdsAgainstTheSet() const { return m_record != nullptr; }
    // Whether the full set listed the file of that row of a scan's list
    // though no verified disc of the set holds it whole (false without the
    // set's record).
    bool notOnTheSetsDiscs(const DriveList& list, qint64 row) const;
    // What the run says of a file it takes for that (drive form).
    static QString notOnTheSetsDiscsText(const QString& file);
    // Asks the record for the place of that key (FileAsFound::key) ahead of
    // the test, which then need not wait for it.
    void prefetch(quint64 key) const
    {
        if (m_record)
            m_record->prefetch(key);
    }
    // Whether folders are judged by their own times: a reference without a
    // record to hold files against.
    bool judgesFoldersByTheirTimes() const { return m_day != 0 && !m_record; }
    // Why the set's record could not be used, as the event log says it
    // before the scan; empty when it is used, or none was asked for.
    QString recordProblemText() const;
    // What the run says of a folder (drive form) the scan found moved,
    // renamed or changed since the set by its own times
    // (DriveList::movedFolders).
    static QString movedFolderText(const QString& folder);

    // Whether the full set was listed after `now` (a local time of this
    // run): a set from the future, by its instant where it keeps one, else
    // by its day against now's.
    bool listedAfter(const QDateTime& now) const;
    // What the run says, before it looks, of a set listed after now: what
    // the incremental then takes, and what it cannot, with the set's record
    // and without it.
    QString listedAfterText() const;

private:
    PackedDate m_day = 0;
    // The instant, in whole seconds since 1970 (a change in the second the
    // listing began counts); none known: never reached.
    qint64 m_instant = std::numeric_limits<qint64>::max();
    std::shared_ptr<const FullSetRecord> m_record;
    QString m_recordProblem; // FullSetRecord::Loaded::problem
};

} // namespace engine
