#include "engine/SetMoment.h"

#include "platform/ListedFile.h"

#include <QTimeZone>

#include <ctime>

namespace engine {

namespace {

PackedDate packed(const QDate& d)
{
    return d.isValid() ? listdate::pack(d.year(), d.month(), d.day()) : 0;
}

// Whole seconds since 1970 of an instant in milliseconds, rounded down.
qint64 floorSeconds(qint64 ms)
{
    return ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
}

// The day that holds the instant in this run's zone, as the scan dates
// files.
PackedDate localDay(qint64 secs)
{
    const time_t t = time_t(secs);
    struct tm local {};
    return localtime_r(&t, &local) ? listdate::pack(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) : 0;
}

} // namespace

SetMoment SetMoment::at(const QDateTime& listedAt)
{
    SetMoment m;
    if (!listedAt.isValid())
        return m;
    m.m_known = true;
    m.m_ms = listedAt.toMSecsSinceEpoch();
    m.m_offset = listedAt.offsetFromUtc();
    m.m_zone = QTimeZone::systemTimeZoneId();
    return m;
}

QString SetMoment::text() const
{
    if (!m_known)
        return QStringLiteral("0");
    return QString::number(m_ms) + QLatin1Char(' ') + QString::number(m_offset) + QLatin1Char(' ')
           + QLatin1Char(m_timesKept ? 'T' : '-') + QLatin1Char(' ') + QString::fromLatin1(m_zone);
}

SetMoment SetMoment::parse(QStringView text)
{
    SetMoment m;
    // "<milliseconds> <offset> <T or -> <zone>"; the zone's name holds no
    // blank.
    const QList<QStringView> parts = text.split(u' ');
    if (parts.size() != 4)
        return m;
    bool ms = false;
    bool offset = false;
    m.m_ms = parts[0].toLongLong(&ms);
    m.m_offset = parts[1].toInt(&offset);
    // The offsets zones have had lie within a day.
    if (!ms || !offset || m.m_offset <= -86400 || m.m_offset >= 86400
        || (parts[2] != u"T" && parts[2] != u"-"))
        return SetMoment();
    m.m_timesKept = parts[2] == u"T";
    m.m_zone = parts[3].toLatin1();
    m.m_known = true;
    return m;
}

SetMoment SetMoment::of(const SetRow& row)
{
    const SetMoment m = parse(row.datecd);
    const PackedDate listed = listdate::parse(row.date);
    if (!m.m_known || listed == 0)
        return SetMoment();
    const QDate day = m.dayListed();
    if (packed(day) != listed && packed(day.addDays(1)) != listed)
        return SetMoment();
    return m;
}

PackedDate SetMoment::dayWhereListed(qint64 secs) const
{
    if (!m_known)
        return localDay(secs);
    const qint64 listedSecs = m_ms / 1000;
    // This run is where the set was listed: the day as the scan gave it.
    if (QTimeZone::systemTimeZoneId() == m_zone && QTimeZone::systemTimeZone().offsetFromUtc(
                                                       QDateTime::fromSecsSinceEpoch(listedSecs, Qt::UTC))
                                                       == m_offset)
        return localDay(secs);
    // A zone by its name (its rules, summer time and all) where this run
    // knows it as the listing did; else the offset the listing had.
    const QTimeZone named(m_zone);
    if (named.isValid() && named.offsetFromUtc(QDateTime::fromSecsSinceEpoch(listedSecs, Qt::UTC)) == m_offset)
        return packed(QDateTime::fromSecsSinceEpoch(secs, named).date());
    return packed(QDateTime::fromSecsSinceEpoch(secs + m_offset, Qt::UTC).date());
}

QDate SetMoment::dayListed() const
{
    // Exact at that instant, whatever zone asks.
    return m_known ? QDateTime::fromMSecsSinceEpoch(m_ms + qint64(m_offset) * 1000, Qt::UTC).date() : QDate();
}

PackedDate SetMoment::dayHere() const
{
    return m_known ? localDay(floorSeconds(m_ms)) : 0;
}

QDateTime SetMoment::here() const
{
    return m_known ? QDateTime::fromMSecsSinceEpoch(m_ms) : QDateTime();
}

ChangeReference ChangeReference::ofFullSet(const QString& fullDate, const QString& fullMoment)
{
    SetRow full;
    full.date = fullDate;
    full.datecd = fullMoment;
    const SetMoment m = SetMoment::of(full);
    if (!m.known())
        return ofDay(listdate::parse(fullDate));
    ChangeReference r;
    r.m_day = m.dayHere();
    if (r.m_day != 0)
        r.m_instant = floorSeconds(m.here().toMSecsSinceEpoch());
    return r;
}

ChangeReference ChangeReference::ofFullSet(const QString& fullDate, const QString& fullMoment, const QString& bin,
                                           const std::function<void()>& yield)
{
    ChangeReference r = ofFullSet(fullDate, fullMoment);
    if (!r.known())
        return r;
    // The times file a set keeps is tied to its lists by the set's moment;
    // a set that keeps none (an earlier version's) is read as it is.
    SetRow full;
    full.date = fullDate;
    full.datecd = fullMoment;
    const SetMoment m = SetMoment::of(full);
    const FullSetRecord::Loaded loaded =
        FullSetRecord::load(bin, m.known() ? std::optional<quint64>(m.stamp()) : std::nullopt, yield);
    r.m_record = loaded.record;
    r.m_recordProblem = loaded.problem;
    return r;
}

QString ChangeReference::recordProblemText() const
{
    if (m_recordProblem.isEmpty())
        return QString();
    return QStringLiteral("List of the last Full Backup not used, a file is judged by its dates, a moved or renamed "
                          "folder by its own - ")
           + m_recordProblem;
}

QString ChangeReference::movedFolderText(const QString& folder)
{
    return QStringLiteral("Folder moved, renamed or changed since the last Full Backup, its files taken whatever "
                          "their dates - ")
           + folder;
}

bool ChangeReference::notOnTheSetsDiscs(const DriveList& list, qint64 row) const
{
    if (!m_record || list.name(row).isEmpty())
        return false;
    return m_record->notOnItsDiscs(platform::listedfiles::keyOf(list.folder(row), list.name(row)));
}

QString ChangeReference::notOnTheSetsDiscsText(const QString& file)
{
    return QStringLiteral("Not on the last Full Backup's discs, taken - ") + file;
}

QString ChangeReference::listedAfterText() const
{
    const QString dated = QStringLiteral("The last Full Backup is dated ") + listdate::padded(m_day)
                          + QStringLiteral(", after today's date: ");
    // Held against the set's record, a file the set does not hold as it is
    // now is taken whatever its dates; one written again at its size with
    // its last-write time given back is held all the same.
    if (m_record)
        return dated
               + QStringLiteral("the Incremental Backup takes the files changed on or after that day and those the "
                                "Full Backup does not hold as they are, and a file written again before it at its size, "
                                "its time given back, is in neither backup. Make a new Full Backup to back up every "
                                "file");
    return dated
           + QStringLiteral("the Incremental Backup takes only the files changed on or after that day, and a file "
                            "changed before it is in neither backup. Make a new Full Backup to back up every file");
}

ChangeReference ChangeReference::ofDay(PackedDate day)
{
    ChangeReference r;
    r.m_day = day;
    return r;
}

bool ChangeReference::listedAfter(const QDateTime& now) const
{
    if (m_day == 0)
        return false;
    if (m_instant != std::numeric_limits<qint64>::max())
        return floorSeconds(now.toMSecsSinceEpoch()) < m_instant;
    const QDate today = now.date();
    return m_day > packed(today);
}

} // namespace engine
