/*
 * Turns a stored row of drive letters into slots grouped by kind of drive, and back into a row.
 * ofRow keeps the row's slot order and checks each letter against the map, while forChoosing lays
 * the slots out afresh from the map and adds the row's letters that are gone. After that
 * setSearched changes ticks, roots gives what can be searched now, missing what is ticked but not
 * there, and row the entries to store. A slot's position carries its kind, kPerKind slots to each.
 */
#include "engine/SearchDrives.h"

#include "base/LetterCase.h"

#include <QVector>
#include <algorithm>

namespace engine {

namespace {

const QString kNone = QStringLiteral("NONE");

bool namesDrive(const QString& field)
{
    return !field.isEmpty() && field != kNone;
}

// A letter as the drives window compares it: "C:".
QString driveText(const QString& text)
{
    // For " c:\" the trim leaves "c:\", the cut "c:", and the result is "C:".
    return lettercase::upperEach(text.trimmed().left(2));
}

// "NONE" comes out of driveText as "NO" and fails on its second character, so an unused slot is
// not taken for a drive.
bool isDriveText(const QString& t)
{
    return t.size() == 2 && t[0].isLetter() && t[1] == QLatin1Char(':');
}

} // namespace

bool searchedKind(platform::DriveType type, DriveKind* kind)
{
    switch (type) {
    case platform::DriveType::Fixed:
        *kind = DriveKind::Hard;
        return true;
    case platform::DriveType::Removable:
    case platform::DriveType::RamDisk:
        *kind = DriveKind::Removable;
        return true;
    case platform::DriveType::Remote:
        *kind = DriveKind::Network;
        return true;
    case platform::DriveType::Unknown:
    case platform::DriveType::NoRootDir:
    case platform::DriveType::CdRom:
        break;
    }
    // *kind is not written on this path, so callers may use it only after true.
    return false;
}

SearchDrives SearchDrives::ofRow(const QStringList& row, const platform::DriveMap& map)
{
    SearchDrives s;
    // The kind follows from the position, so a row of another length cannot be assigned to slots.
    if (row.size() != kSlots) {
        s.m_readable = false;
        return s;
    }
    // Each drive of the map once, with the kind it is searched as.
    QVector<QPair<QString, DriveKind>> searchable;
    for (const platform::Drive& d : map.drives()) {
        DriveKind kind{};
        if (searchedKind(map.typeOf(d.letter), &kind))
            searchable.push_back({d.letter, kind});
    }
    for (int k = 0; k < kSlots; ++k) {
        Slot& slot = s.m_slots[k];
        slot.letter = row.at(k);
        slot.searched = namesDrive(slot.letter);
        // The kind has to agree too: a letter stored in a Hard slot that is now a network drive
        // counts as not present.
        slot.present = slot.searched && std::any_of(searchable.begin(), searchable.end(), [&](const auto& d) {
                           return d.first == slot.letter && d.second == kindOfSlot(k);
                       });
    }
    return s;
}

SearchDrives SearchDrives::forChoosing(const QStringList& row, const std::array<QString, kSlots>& lastRoots,
                                       const platform::DriveMap& map)
{
    struct Candidate {
        QString letter;
        bool ticked = false;
        bool absent = false;
    };
    const bool rowRead = row.size() == kSlots;
    QVector<Candidate> candidates[3];
    for (const platform::Drive& d : map.drives()) {
        DriveKind kind{};
        if (!searchedKind(map.typeOf(d.letter), &kind))
            continue;
        const QString text = driveText(d.letter);
        bool ticked = false;
        for (int s = 0; s < kPerKind; ++s) {
            const int k = static_cast<int>(kind) * kPerKind + s;
            // The run's last search says the same as the row unless that
            // search is out of date.
            if (driveText(lastRoots[k]) == text || (rowRead && driveText(row.at(k)) == text))
                ticked = true;
        }
        candidates[static_cast<int>(kind)].push_back({text, ticked, false});
    }
    if (rowRead) {
        for (int k = 0; k < kSlots; ++k) {
            const QString text = driveText(row.at(k));
            // Only a letter with no drive behind it is added as absent; one that now belongs to a
            // CD drive, say, is left out.
            if (!isDriveText(text) || map.typeOf(text) != platform::DriveType::NoRootDir)
                continue;
            QVector<Candidate>& list = candidates[k / kPerKind];
            const bool listed =
                std::any_of(list.begin(), list.end(), [&](const Candidate& x) { return x.letter == text; });
            if (!listed)
                list.push_back({text, true, true});
        }
    }

    SearchDrives s;
    s.m_readable = rowRead;
    for (int kind = 0; kind < 3; ++kind) {
        QVector<Candidate>& list = candidates[kind];
        // Unticked drives give way first, from the end, so removing one does not shift those still
        // to be looked at.
        for (int i = list.size() - 1; i >= 0 && list.size() > kPerKind; --i) {
            if (!list[i].ticked)
                list.remove(i);
        }
        // Only ticked ones are left here. Absent drives were appended last, so they go before
        // present ones; sorting earlier would lose that order.
        while (list.size() > kPerKind)
            list.removeLast();
        std::sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) { return a.letter < b.letter; });
        for (int i = 0; i < list.size(); ++i) {
            Slot& slot = s.m_slots[kind * kPerKind + i];
            slot.letter = list[i].letter;
            slot.searched = list[i].ticked;
            slot.present = !list[i].absent;
        }
    }
    return s;
}

std::array<QString, SearchDrives::kSlots> SearchDrives::roots() const
{
    std::array<QString, kSlots> out;
    for (int k = 0; k < kSlots; ++k) {
        const Slot& s = m_slots[k];
        // A letter held by two slots is given once, at the first; the later root stays empty, so
        // the drive is not searched twice.
        if (s.searched && s.present && std::find(out.begin(), out.begin() + k, s.letter) == out.begin() + k)
            out[k] = s.letter;
    }
    return out;
}

bool SearchDrives::anyToSearch(const std::array<QString, kSlots>& roots)
{
    return std::any_of(roots.begin(), roots.end(), [](const QString& root) { return !root.isEmpty(); });
}

QString SearchDrives::noDriveText()
{
    return QStringLiteral("No Disks to backup have been selected");
}

QStringList SearchDrives::missing() const
{
    QStringList out;
    for (const Slot& s : m_slots) {
        if (s.searched && !s.present)
            out << s.letter;
    }
    return out;
}

QStringList SearchDrives::row() const
{
    QStringList out;
    // Unticked slots are written as NONE rather than skipped, which keeps the later letters in the
    // positions of their kind. A ticked drive that is absent keeps its letter.
    for (const Slot& s : m_slots)
        out << (s.searched && namesDrive(s.letter) ? s.letter : kNone);
    return out;
}

void SearchDrives::setSearched(int k, bool on)
{
    if (k < 0 || k >= kSlots)
        return;
    // A slot without a drive cannot be ticked, whatever is asked.
    m_slots[k].searched = on && namesDrive(m_slots[k].letter);
}

} // namespace engine
