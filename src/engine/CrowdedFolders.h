#pragma once

#include "engine/DiscRoom.h"

#include <functional>
#include <vector>

// The folders of a backup set that hold so many long names that the disc
// library may not lay a disc's part of them out soundly (see
// burner/TreeLayouts.h), and how much of them one disc holds. The grouping
// gives a full disc's files to settle(): each such folder keeps the entries
// the library's layouts can write together on one disc, and the others wait
// for a later disc, so no disc of the set is planned that its writer cannot
// write whole.
namespace discplan {

class CrowdedFolders {
public:
    // The files of a set as the grouping has them (their rooms and their
    // names' lengths, with the folder nodes of `room`) and each one's name,
    // asked for only for a file in or below a crowded folder; on the disc the
    // name ends in `discSuffix` besides (an enciphered copy's ".dec").
    CrowdedFolders(const DiscRoom& room, const DiscRoom::Files& files,
                   const std::function<QStringView(size_t)>& name, const QString& discSuffix = QString());

    // Whether any folder of the set is such a folder.
    bool any() const { return m_any; }
    // Per file, 1 when it lies in or below such a folder (a disc's part of
    // that folder depends on it); empty when no folder is such a folder.
    const LargeTable<quint8>& guarded() const { return m_guarded; }
    // The files of a full disc (positions, in the order placed) that it
    // gives back.
    std::vector<quint32> settle(const std::vector<quint32>& disc) const;

private:
    const DiscRoom& m_room;
    std::vector<QByteArray> m_names; // each file's name on the disc, for guarded files
    LargeTable<quint32> m_folder;    // each file's folder on the disc
    std::vector<quint8> m_crowded;   // per node: a crowded folder
    LargeTable<quint8> m_guarded;
    bool m_any = false;
};

} // namespace discplan
