#include "engine/BackupSet.h"

#include "engine/CrowdedFolders.h"
#include "engine/VerifiedDiscs.h"
#include "platform/ListedFile.h"
#include "platform/Paths.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <numeric>

namespace engine {

namespace {

const QString kCDNUM = QStringLiteral("CDNUM");
const QString kCURRENTCD = QStringLiteral("CURRENTCD");
const QString kDateOfList = QStringLiteral("dateoflist");
const QString kNumcd = QStringLiteral("numcd");
const QString kDateCd = QStringLiteral("datecd");
const QString kFault = QStringLiteral("FAULT");

QString numcdOf(int current, int discs)
{
    return QString::number(current) + QLatin1Char('/') + QString::number(discs);
}

bool endsWithOneOf(const QString& name, const QStringList& extensions)
{
    return std::any_of(extensions.cbegin(), extensions.cend(),
                       [&name](const QString& ext) { return discplan::extensionMatches(name, ext); });
}

} // namespace

BackupSet::BackupSet(kinds::Family family)
    : m_family(family)
    , m_kind(&kinds::family(family))
{
}

BackupSet BackupSet::ofRun(int backupMode)
{
    kinds::Family family;
    if (kinds::familyOf(backupMode, &family))
        return BackupSet(family);
    return BackupSet();
}

QString BackupSet::stateTable() const
{
    return m_kind ? m_kind->stateTable : QString();
}

QStringList BackupSet::workFiles() const
{
    if (!m_kind)
        return {};
    QStringList files;
    switch (m_family) {
    case kinds::Family::Full:
        files << QStringLiteral("full*.csv");
        break;
    case kinds::Family::Incremental:
        files << QStringLiteral("INC*.csv");
        break;
    case kinds::Family::LargeFile:
        files << QStringLiteral("LARGEFULLLIST.csv") << QStringLiteral("LARGEfilebackup.csv");
        break;
    case kinds::Family::Encrypted:
        files << QStringLiteral("e*.csv");
        break;
    }
    const QString times = discplan::listedTimesName(m_family);
    if (!times.isEmpty())
        files << times;
    const QString discs = verifieddiscs::fileName(m_family);
    if (!discs.isEmpty())
        files << discs;
    return files;
}

// ============================================================ how the set stands

SetRow BackupSet::readRow(SetStore& store, QString* error) const
{
    return m_kind ? store.readRow(m_kind->stateTable, error) : SetRow();
}

Standing BackupSet::standing(const SetRow& r, bool fullComplete) const
{
    if (!r.read)
        return Standing::Unreadable;
    switch (m_family) {
    case kinds::Family::Full:
        if (r.discs == 0)
            return Standing::NoSet;
        return r.current == 0 ? Standing::Complete : Standing::Incomplete;
    case kinds::Family::Incremental:
        // Changes are counted from a complete full set: without one no
        // incremental set is begun or continued.
        if (!fullComplete)
            return Standing::Barred;
        if (r.discs == 0)
            return r.current == 0 ? Standing::NoSet : Standing::Barred;
        return r.current == 0 ? Standing::Complete : Standing::Incomplete;
    case kinds::Family::LargeFile:
        // A large-file set is continued while it has discs to write,
        // whatever else its row says.
        if (r.current != 0)
            return Standing::Incomplete;
        return r.discs == 0 ? Standing::NoSet : Standing::Complete;
    case kinds::Family::Encrypted:
        // A row whose "numcd" is "0" holds no set.
        if (r.discs == 0 || r.numcd == QLatin1String("0"))
            return Standing::NoSet;
        return r.current == 0 ? Standing::Complete : Standing::Incomplete;
    }
    return Standing::NoSet;
}

// ============================================================ the writer

BackupSet::BurnStart BackupSet::startBurn(SetStore& store) const
{
    BurnStart s;
    if (!m_kind)
        return s; // no set: no discs
    // A row that cannot be read is no set of no discs: the burn names the
    // database's refusal and ends, the set and its lists as they are. A row
    // that cannot be written now could not be counted down after the burn
    // either: nothing is burnt.
    const SetRow row = store.readRow(m_kind->stateTable, &s.error);
    if (!row.read) {
        s.outcome = BurnStart::Outcome::Unreadable;
        return s;
    }
    s.error.clear();
    if (!store.writeRow(m_kind->stateTable, {{kFault, QStringLiteral("FALSE")}})) {
        s.outcome = BurnStart::Outcome::NotStored;
        s.error = store.lastError();
        return s;
    }
    s.row = row;
    if (s.row.current == 0 && s.row.discs > 0)
        s.outcome = BurnStart::Outcome::Complete;
    return s;
}

BackupSet::CountDown BackupSet::countDown(SetStore& store, int current, int discs) const
{
    CountDown d;
    d.current = current;
    if (current <= 0)
        return d;
    const int left = current - 1;
    if (m_kind
        && !store.writeRow(m_kind->stateTable,
                           {{kCURRENTCD, left}, {kNumcd, numcdOf(left, discs)}, {kFault, QStringLiteral("FALSE")}})) {
        // The disc is good but the set could not be counted down: the set
        // stays as the row says.
        d.stored = false;
        d.error = store.lastError();
        return d;
    }
    d.current = left;
    d.completed = left == 0 && m_kind != nullptr;
    return d;
}

bool BackupSet::recordFault(SetStore& store) const
{
    // The mark and nothing else: the counts, the completion of the set and
    // its lists stay as they are.
    return !m_kind || store.writeRow(m_kind->stateTable, {{kFault, QStringLiteral("TRUE")}});
}

SetRow BackupSet::newSetRow(int discs, const QDate& today, const SetMoment& listed) const
{
    // A set is of its listing: the changes an incremental set takes are
    // counted from it, and the row's date and moment go together (a moment
    // whose day is not the row's is read as none).
    const QDate day = listed.known() ? listed.dayListed() : today;
    SetRow r;
    r.read = true;
    r.discs = discs;
    r.current = discs;
    r.date = day.toString(QStringLiteral("dd/MM/yyyy"));
    r.numcd = numcdOf(discs, discs);
    r.datecd = listed.text();
    return r;
}

bool BackupSet::storeNewSet(SetStore& store, const SetRow& row) const
{
    return m_kind
        && store.writeRow(m_kind->stateTable, {{kCDNUM, row.discs},
                                               {kCURRENTCD, row.current},
                                               {kDateOfList, row.date},
                                               {kDateCd, row.datecd},
                                               {kNumcd, row.numcd}});
}

bool BackupSet::recordNewSet(SetStore& store, int discs, const QDate& today, const SetMoment& listed) const
{
    return storeNewSet(store, newSetRow(discs, today, listed));
}

NewSetLists::Became BackupSet::becomeTheSet(NewSetLists& lists, SetStore& store, const SetRow& row) const
{
    return lists.becomeTheSet(row, [&](QString* why) {
        if (storeNewSet(store, row))
            return true;
        *why = m_kind ? store.lastError() : QStringLiteral("no backup kind");
        return false;
    });
}

SetMoment BackupSet::listingMoment() const
{
    return m_scan ? SetMoment::at(m_scan->listedAt()) : SetMoment();
}

bool BackupSet::reset(SetStore& store, const QVector<kinds::Family>& families)
{
    QStringList tables;
    for (kinds::Family f : families)
        tables << kinds::family(f).stateTable;
    return store.writeRows(tables, {{kCDNUM, 0},
                                    {kCURRENTCD, 0},
                                    {kDateOfList, QStringLiteral("00/00/0000")},
                                    {kDateCd, QStringLiteral("0")},
                                    {kNumcd, QStringLiteral("0")}});
}

// ============================================================ choosing the files

void BackupSet::attach(const DriveList& scan, FileRefList& selection, FileRefList& aside)
{
    m_scan = &scan;
    m_selection = &selection;
    m_aside = &aside;
}

void BackupSet::makeRoom()
{
    m_room = std::make_unique<discplan::DiscRoom>(
        discplan::DiscRoom::forDisc(m_discs.roomFamily, m_discs.totalBlocks, m_discs.dataFolder));
    m_roomFolders.clear();
}

void BackupSet::beginChoice(const Discs& discs)
{
    m_discs = discs;
    m_selection->clear();
    m_aside->clear();
    m_selectedBytes = 0;
    m_selectedCount = 0;
    m_asideCount = 0;
    m_selectedRooms.clear();
    // The room of these discs, counted afresh for this choice.
    makeRoom();
    m_room->setEveryDisc(discs.everyDisc);
}

discplan::DiscRoom::File BackupSet::roomOf(quint32 scanRow, quint32 suffix)
{
    if (!m_room)
        makeRoom();
    // The files of one folder share its place: one look-up per file.
    const quint32 place = m_roomFolders.find(suffix, m_scan->folderId(scanRow), [&](quint32& folder) {
        return m_room->place(m_selection->suffixText(suffix), folder, m_scan->folder(scanRow));
    });
    return m_room->fileAt(place, m_scan->name(scanRow), m_scan->size(scanRow));
}

BackupSet::Choice BackupSet::offer(quint32 scanRow, quint32 suffix)
{
    if (m_family == kinds::Family::Incremental && !m_discs.reference.takes(*m_scan, scanRow))
        return Choice::Passed;
    const qint64 size = m_scan->size(scanRow);
    const discplan::DiscRoom::File room = roomOf(scanRow, suffix);
    const qint64 limit = m_kind->fileLimit > 0 ? m_kind->fileLimit : discplan::kFileLimit;
    if (size >= limit || m_room->tooLarge(room)) {
        m_aside->append(scanRow);
        ++m_asideCount;
        m_room->addSetBytes(room.asideLine);
        return Choice::Aside;
    }
    m_selection->append(scanRow, suffix);
    m_selectedRooms.push_back(room);
    m_room->select(room);
    m_selectedBytes += size;
    ++m_selectedCount;
    return Choice::Selected;
}

qint64 BackupSet::asideListBytes() const
{
    qint64 bytes = 0;
    for (const FileRefList::Ref& r : m_aside->refs()) {
        if (!m_scan->name(r.row).isEmpty())
            bytes += discplan::DiscRoom::oversizedLine(m_scan->name(r.row), m_scan->size(r.row), m_scan->folder(r.row));
    }
    return bytes;
}

BackupSet::Settled BackupSet::settleChoice()
{
    Settled lost;
    lost.files.assign(size_t(m_selection->suffixCount()), 0);
    lost.bytes.assign(size_t(m_selection->suffixCount()), 0);
    FileRefList::Refs& refs = m_selection->refs();
    const discplan::DiscRoom::Files files = std::move(m_selectedRooms);
    m_selectedRooms = {};
    // The files that do not fit an empty disc of the set beside the set's
    // lists, as the plan will find them: it sets aside no more.
    const discplan::SetAside rule = discplan::setAside(*m_room, files, m_discs.everyDisc, asideListBytes(),
                                                     discplan::setListDigits(files.size()));
    m_room->clearSelection();
    m_room->setEveryDisc(m_discs.everyDisc);
    size_t kept = 0;
    for (size_t i = 0; i < refs.size(); ++i) {
        if (!rule.aside[i]) {
            refs[kept++] = refs[i];
            m_room->select(files[i]);
            continue;
        }
        const qint64 size = m_scan->size(refs[i].row);
        m_aside->append(refs[i].row);
        ++m_asideCount;
        m_selectedBytes -= size;
        ++lost.files[refs[i].suffix];
        lost.bytes[refs[i].suffix] += size;
        lost.any = true;
    }
    m_room->addSetBytes(rule.asideBytes);
    if (kept < refs.size()) {
        refs.resize(kept);
        m_selectedCount = qint64(kept);
    }
    return lost;
}

void BackupSet::takeSelection(FileRefList::Refs refs)
{
    m_selection->setRefs(std::move(refs));
    m_selectedCount = m_selection->count();
}

QVector<QStringList> BackupSet::unreadableByTheScan(const QStringList& ticked) const
{
    QVector<QStringList> out;
    for (const DriveList::UnreadableFolder& u : m_scan->unreadableFolders())
        out.push_back({(u.cut ? QStringLiteral("Could Not Copy, FOLDER NOT READ WHOLE - ")
                              : QStringLiteral("Could Not Copy, FOLDER NOT READABLE - "))
                           + u.reason,
                       QString(), u.folder});
    for (const DriveList::UnreadableFile& u : m_scan->unreadableFiles()) {
        if (endsWithOneOf(u.name, ticked))
            out.push_back({QStringLiteral("Could Not Copy, FILE NOT READABLE - ") + u.reason, u.name, u.folder});
    }
    return out;
}

QVector<QStringList> BackupSet::leftOutByTheScan(const QStringList& ticked) const
{
    QVector<QStringList> out = unreadableByTheScan(ticked);
    for (const DriveList::SetAsideName& a : m_scan->setAsideNames()) {
        if (a.isFolder)
            out.push_back({listfile::folderNameSetAsideText(), QString(), a.folder + a.shown});
        else if (endsWithOneOf(a.shown, ticked))
            out.push_back({listfile::nameSetAsideText(), a.shown, a.folder});
    }
    return out;
}

qint64 BackupSet::everyDiscBytes(kinds::Family family, const QVector<QStringList>& leftOut, const QString& bin)
{
    using namespace discplan::discroom;
    // A row of each disc's error list for what the scan left out, and the
    // list of files that failed to encrypt.
    qint64 everyDisc = 0;
    for (const QStringList& r : leftOut)
        everyDisc += recordBytes({textFieldBytes(r.at(0)), textFieldBytes(r.at(1)), textFieldBytes(r.at(2))});
    if (family == kinds::Family::Encrypted)
        everyDisc += inBlocks(QFileInfo(platform::findNoCase(bin, QStringLiteral("ErrorEncrypt.csv"))).size());
    return everyDisc;
}

QStringList BackupSet::setAsideForSize() const
{
    QStringList files;
    if (m_kind->oversizedList.isEmpty())
        return files;
    for (const FileRefList::Ref& r : m_aside->refs()) {
        if (!m_scan->name(r.row).isEmpty())
            files << m_scan->folder(r.row) + m_scan->name(r.row).toString();
    }
    return files;
}

QStringList BackupSet::notOnTheFullSetsDiscs() const
{
    QStringList files;
    if (m_family != kinds::Family::Incremental || !m_discs.reference.holdsAgainstTheSet())
        return files;
    for (const FileRefList::Ref& r : m_selection->refs()) {
        if (m_discs.reference.notOnTheSetsDiscs(*m_scan, r.row))
            files << m_scan->folder(r.row) + m_scan->name(r.row).toString();
    }
    return files;
}

std::vector<quint8> BackupSet::offeredForSplitting(const QVector<std::vector<quint32>>& matches,
                                                   const QVector<QString>& extText, qint64 totalBlocks,
                                                   const QString& dataFolder, const ChangeReference& fullReference,
                                                   const std::function<qint64(kinds::Family)>& everyDisc) const
{
    using discplan::DiscRoom;
    const DriveList& scan = *m_scan;
    std::vector<quint8> offered(size_t(scan.count()), 0);
    for (kinds::Family family : {kinds::Family::Full, kinds::Family::Incremental, kinds::Family::Encrypted}) {
        // An incremental set needs the date of a full one.
        if (family == kinds::Family::Incremental && !fullReference.known())
            continue;
        DiscRoom room = DiscRoom::forDisc(family, totalBlocks, dataFolder);
        DiscRoom::Files files;
        std::vector<quint32> rowOf;
        qint64 already = 0;
        discplan::PlaceIds places;
        for (qsizetype i = 0; i < matches.size(); ++i) {
            if (matches[i].empty())
                continue;
            const QString suffix = extText[i].mid(1);
            const std::vector<quint32>& rows = matches[i];
            for (size_t k = 0; k < rows.size(); ++k) {
                const quint32 r = rows[k];
                scan.fetchAhead(rows, k);
                if (family == kinds::Family::Incremental && !fullReference.takes(scan, r))
                    continue;
                const quint32 place = places.find(quint32(i), scan.folderId(r), [&](quint32& folder) {
                    return room.place(suffix, folder, scan.folder(r));
                });
                const DiscRoom::File f = room.fileAt(place, scan.name(r), scan.size(r));
                // What the choice of that kind sets aside, then what its
                // plan does.
                if (scan.size(r) >= discplan::kFileLimit || room.tooLarge(f)) {
                    offered[r] = 1;
                    already += f.asideLine;
                    continue;
                }
                files.push_back(f);
                rowOf.push_back(r);
            }
        }
        // The set's list names each file's disc, counted as that set's
        // choice counts it before its discs are planned.
        const discplan::SetAside rule =
            discplan::setAside(room, files, everyDisc(family), already, discplan::setListDigits(files.size()));
        for (size_t k = 0; k < files.size(); ++k) {
            if (rule.aside[k])
                offered[rowOf[k]] = 1;
        }
    }
    return offered;
}

// ============================================================ the plan

void BackupSet::orderForFilling(FileRefList::Refs& refs) const
{
    if (m_kind->grouping == kinds::GroupingOrder::LargestFirst) {
        std::stable_sort(refs.begin(), refs.end(), [this](const FileRefList::Ref& a, const FileRefList::Ref& b) {
            return m_scan->size(a.row) > m_scan->size(b.row);
        });
        return;
    }
    // By extension, keeping the choice's order within one.
    const FileRefList& sel = *m_selection;
    const int ns = sel.suffixCount();
    QVector<quint32> ids(ns);
    std::iota(ids.begin(), ids.end(), 0u);
    std::sort(ids.begin(), ids.end(), [&](quint32 a, quint32 b) {
        const int ci = QString::compare(sel.suffixText(a), sel.suffixText(b), Qt::CaseInsensitive);
        if (ci != 0)
            return ci < 0;
        return sel.suffixText(a) < sel.suffixText(b);
    });
    QVector<quint32> rank(ns);
    for (int k = 0; k < ns; ++k)
        rank[int(ids[k])] = quint32(k);
    // Few extensions, many files: each file goes straight to its place,
    // counted per extension, in one pass that keeps the choice's order.
    std::vector<size_t> at(size_t(ns) + 1, 0);
    for (const FileRefList::Ref& r : refs)
        ++at[rank[int(r.suffix)] + 1];
    for (size_t k = 1; k < at.size(); ++k)
        at[k] += at[k - 1];
    FileRefList::Refs sorted(refs.size());
    for (const FileRefList::Ref& r : refs)
        sorted[at[rank[int(r.suffix)]]++] = r;
    refs.swap(sorted);
}

discplan::DiscGroups BackupSet::planSet(qint64 everyDisc)
{
    using discplan::DiscRoom;
    FileRefList::Refs refs = m_selection->refs();
    orderForFilling(refs);
    if (!m_room)
        makeRoom();
    DiscRoom& room = *m_room;
    qint64 oversized = asideListBytes();

    DiscRoom::Files files;
    files.reserve(refs.size());
    for (const FileRefList::Ref& r : refs)
        files.push_back(roomOf(r.row, r.suffix));
    int digits = 1;
    for (;;) {
        // A file that does not fit even an empty disc of this set is set
        // aside as too large, as the choice sets aside the others.
        const discplan::SetAside rule = discplan::setAside(room, files, everyDisc, oversized, digits);
        const qint64 discRoom = rule.discRoom;
        oversized = rule.asideBytes;
        size_t kept = 0;
        for (size_t i = 0; i < refs.size(); ++i) {
            if (!rule.aside[i]) {
                refs[kept] = refs[i];
                files[kept] = files[i];
                ++kept;
                continue;
            }
            m_aside->append(refs[i].row);
            ++m_asideCount;
        }
        if (kept < refs.size()) {
            refs.resize(kept);
            files.resize(kept);
            m_aside->publish();
            m_selectedCount = qint64(kept);
        }
        discplan::GroupingInput in = discplan::groupingInput(room, files);
        // A folder of so many long names that the disc library may not write
        // it whole on one disc is spread over the discs in parts it writes.
        const discplan::CrowdedFolders crowded(
            room, files, [&](size_t i) { return m_scan->name(refs[i].row); },
            m_family == kinds::Family::Encrypted ? QStringLiteral(".dec") : QString());
        if (crowded.any()) {
            in.guarded = crowded.guarded();
            in.settle = [&crowded](const std::vector<quint32>& disc) { return crowded.settle(disc); };
        }
        discplan::DiscGroups groups = discplan::groupIntoDiscs(in, discRoom);
        // The set's list names each file's disc: more discs than its numbers
        // were counted with take longer lines.
        const int needed = int(QString::number(qMax<size_t>(1, groups.discs.size())).size());
        if (needed > digits) {
            digits = needed;
            continue;
        }
        m_selection->setRefs(std::move(refs));
        return groups;
    }
}

// ============================================================ the lists and the row

QVector<listfile::Field> BackupSet::discRecord(const FileRefList::Ref& r) const
{
    return {listfile::text(m_scan->name(r.row).toString()), listfile::text(QString::number(m_scan->size(r.row))),
            listfile::text(m_scan->folder(r.row)), listfile::text(m_selection->suffixText(r.suffix)),
            listfile::text(m_scan->cellText(r.row, DriveList::Date))};
}

void BackupSet::addSetFields(QVector<listfile::Field>& f, const FileRefList::Ref& r, int disc) const
{
    // The incremental set's list keeps when each file was made.
    if (m_family == kinds::Family::Incremental)
        f.push_back(listfile::text(listdate::plain(m_scan->created(r.row))));
    f.push_back(listfile::text(QStringLiteral("Disk ") + QString::number(disc)));
}

QVector<listfile::Field> BackupSet::setRecord(const FileRefList::Ref& r, int disc) const
{
    QVector<listfile::Field> f = discRecord(r);
    addSetFields(f, r, disc);
    return f;
}

BackupSet::Written BackupSet::writeSet(const discplan::DiscGroups& groups, const QString& bin,
                                       const QVector<QStringList>& leftOut, SetStore& store, const QDate& today,
                                       const std::function<bool(qint64 placed)>& keepGoing)
{
    using Fault = Written::Fault;
    Written w;
    if (!groups.unplaced.empty() || groups.discs.empty()) {
        w.fault = Fault::DoesNotFit;
        return w;
    }
    const FileRefList::Refs& refs = m_selection->refs();
    // The lists are written beside the last set's, which stay whole until
    // this set's row is stored: what the sets built on the last one hold
    // their files against is never gone before a new record is there.
    NewSetLists lists(m_family, bin);
    // Which fault each list is, should its place refuse it.
    QHash<QString, Fault> faultOf;
    // A list that failed has let go of its file; what the others wrote goes
    // too, before the failure is told: on a full disc the event log needs
    // that room.
    auto fail = [&](Fault fault, const QString& path, const QString& error) {
        lists.discard();
        w.fault = fault;
        w.path = path;
        w.error = error;
        return w;
    };
    const QString setName = m_kind->setList;
    if (!lists.isOpen())
        return fail(Fault::SetList, lists.place(), lists.errorString());
    listfile::Writer setList(lists.path(setName), listfile::Writer::Replace);
    const int discs = int(groups.discs.size());
    // Which file each listed name led to, for the burn of this run to tell
    // it from one put in its place since (the encryption pass reads the
    // files before this, from the rows themselves).
    const int family = int(m_family);
    const bool rememberFiles = m_family != kinds::Family::Encrypted;
    // When each listed file was last written, kept beside the lists for the
    // later starts of the set.
    const QString timesName = rememberFiles ? discplan::listedTimesName(m_family) : QString();
    // What the verified discs of the set hold.
    const QString discsName = verifieddiscs::fileName(m_family);
    SetMoment moment = listingMoment();
    if (!moment.known())
        moment = SetMoment::at(QDateTime(today, QTime(0, 0)));
    platform::listedfiles::begin(family);
    if (rememberFiles) {
        for (const DriveList::DriveFolder& f : m_scan->driveFolders())
            platform::listedfiles::addDriveFolder(family, f.drive, f.seen);
    }
    for (int d = 0; d < discs; ++d) {
        const QString name = kinds::perDiscListName(m_family, d + 1);
        listfile::Writer disc(lists.path(name), listfile::Writer::Replace);
        bool ok = disc.isOpen();
        for (quint32 i : groups.discs[size_t(d)]) {
            const FileRefList::Ref& r = refs[i];
            if (rememberFiles)
                platform::listedfiles::add(family, m_scan->folder(r.row), m_scan->name(r.row), m_scan->identity(r.row),
                                           m_scan->writtenAt(r.row));
            QVector<listfile::Field> f = discRecord(r);
            ok = disc.write(f) && ok;
            addSetFields(f, r, d + 1);
            setList.write(f);
            ++w.placed;
            if (!keepGoing(w.placed))
                return fail(Fault::Abandoned, QString(), QString());
        }
        ok = disc.commit() && ok;
        if (!ok)
            return fail(Fault::DiscList, lists.placeOf(name), disc.errorString());
        lists.add(name);
        faultOf.insert(name, Fault::DiscList);
    }
    platform::listedfiles::end(family);
    if (!setList.commit() || setList.records() != w.placed)
        return fail(Fault::SetList, lists.placeOf(setName), setList.errorString());
    lists.add(setName);
    faultOf.insert(setName, Fault::SetList);
    // Without it a later start judges the files by their listed days, where
    // they were listed.
    if (!timesName.isEmpty() && platform::listedfiles::save(family, lists.path(timesName), moment.stamp())) {
        lists.add(timesName);
        moment.setTimesKept(true);
    }
    // No disc of the set is verified yet: the sets built on it hold none of
    // its files until one is. Without the file they hold none at all.
    if (!discsName.isEmpty() && verifieddiscs::begin(m_family, lists.folder(), moment.stamp(), nullptr))
        lists.add(discsName);

    // One more list of the set; false when it could not be written.
    auto writeSetList = [&](const QString& name, Fault fault, const std::function<bool(listfile::Writer&)>& fill,
                            QString* path, QString* error) {
        *path = lists.placeOf(name);
        listfile::Writer list(lists.path(name), listfile::Writer::Replace);
        bool ok = list.isOpen();
        ok = fill(list) && ok;
        ok = list.commit() && ok;
        if (!ok) {
            *error = list.errorString();
            return false;
        }
        lists.add(name);
        faultOf.insert(name, fault);
        return true;
    };
    QString path, error;

    // The files set aside as too large.
    bool anyOversized = false;
    for (const FileRefList::Ref& r : m_aside->refs())
        anyOversized = anyOversized || !m_scan->name(r.row).isEmpty();
    const auto oversized = [&](listfile::Writer& big) {
        bool ok = true;
        for (const FileRefList::Ref& r : m_aside->refs()) {
            if (m_scan->name(r.row).isEmpty())
                continue;
            ok = big.write({listfile::text(QStringLiteral("Oversized File for Disk")),
                            listfile::text(m_scan->name(r.row).toString()),
                            listfile::text(QString::number(m_scan->size(r.row))), listfile::text(m_scan->folder(r.row))})
                && ok;
        }
        return ok;
    };
    if (anyOversized && !writeSetList(m_kind->oversizedList, Fault::OversizedList, oversized, &path, &error))
        return fail(Fault::OversizedList, path, error);

    // What the scan left out (folders it could not read, names no list can
    // carry): the writer records each on every disc of the set, so the
    // backup never looks complete.
    const auto folders = [&](listfile::Writer& list) {
        bool ok = true;
        for (const QStringList& r : leftOut)
            ok = list.write({listfile::text(r.at(0)), listfile::text(r.at(1)), listfile::text(r.at(2))}) && ok;
        return ok;
    };
    if (!leftOut.isEmpty() && !m_kind->unreadableList.isEmpty()
        && !writeSetList(m_kind->unreadableList, Fault::UnreadableList, folders, &path, &error))
        return fail(Fault::UnreadableList, path, error);

    // The new set becomes the set with its row, once its lists are there.
    const SetRow row = newSetRow(discs, today, moment);
    const NewSetLists::Became became = becomeTheSet(lists, store, row);
    using Outcome = NewSetLists::Became::Outcome;
    switch (became.outcome) {
    case Outcome::Set:
        break;
    case Outcome::NotSealed:
        return fail(faultOf.value(became.name, Fault::SetList), lists.placeOf(became.name), became.error);
    case Outcome::RowRefused:
        return fail(Fault::StateRow, QString(), became.error);
    case Outcome::Later:
        w.fault = Fault::InPlaceLater;
        w.path = lists.placeOf(became.name);
        w.error = became.error;
        break;
    }
    w.discs = discs;
    return w;
}

} // namespace engine
