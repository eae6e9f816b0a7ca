#include "engine/CrowdedFolders.h"

#include "burner/TreeLayouts.h"

#include <QHash>
#include <QSet>

namespace discplan {

CrowdedFolders::CrowdedFolders(const DiscRoom& room, const DiscRoom::Files& files,
                               const std::function<QStringView(size_t)>& name, const QString& discSuffix)
    : m_room(room)
{
    const size_t nodes = room.nodeCount();
    const qint64 suffixBytes = discroom::nameLengths(discSuffix).bytes;
    // What each folder's entries could put into its continuation area (a
    // name of a few characters never needs it).
    std::vector<qint64> bound(nodes, 0);
    for (const DiscRoom::File& f : files) {
        const quint32 folder = room.discFolder(f.folder);
        if (folder != DiscRoom::kTop)
            bound[folder] += burner::continuationBound(qint64(f.nameBytes) + suffixBytes);
    }
    for (size_t n = 0; n < nodes; ++n) {
        const quint32 node = quint32(n);
        if (room.discFolder(node) != node)
            continue; // a continuation block
        const quint32 parent = room.discFolder(room.parentOf(node));
        // A name of a few characters never needs the area: only a longer
        // one is looked at.
        const QStringView folderName = room.folderNameView(node);
        if (parent != DiscRoom::kTop && burner::continuationBound(3 * folderName.size()) > 0)
            bound[parent] += burner::continuationBound(folderName.toUtf8().size());
    }
    m_crowded.assign(nodes, 0);
    for (size_t n = 0; n < nodes; ++n) {
        m_crowded[n] = bound[n] > burner::kSoundContinuation ? 1 : 0;
        m_any = m_any || m_crowded[n];
    }
    // Most sets have no such folder: nothing per file is kept for them.
    if (!m_any)
        return;
    m_guarded.assign(files.size(), 0);
    m_folder.resize(files.size());
    for (size_t i = 0; i < files.size(); ++i)
        m_folder[i] = room.discFolder(files[i].folder);
    // A file is guarded when it lies in or below a crowded folder; each
    // folder is looked at once.
    std::vector<qint8> below(nodes, -1);
    std::vector<quint32> path;
    auto under = [&](quint32 node) {
        quint32 k = node;
        while (k != DiscRoom::kTop && below[k] < 0) {
            path.push_back(k);
            k = room.discFolder(room.parentOf(k));
        }
        qint8 v = k == DiscRoom::kTop ? 0 : below[k];
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            v = v || m_crowded[*it];
            below[*it] = v;
        }
        path.clear();
        return node == DiscRoom::kTop ? false : bool(below[node]);
    };
    m_names.resize(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        if (!under(m_folder[i]))
            continue;
        m_guarded[i] = 1;
        m_names[i] = (name(i).toString() + discSuffix).toUtf8();
    }
}

std::vector<quint32> CrowdedFolders::settle(const std::vector<quint32>& disc) const
{
    if (!m_any)
        return {};
    // The disc's part of each crowded folder: its entries in the order the
    // disc took them, a sub-folder with the first of its files.
    QHash<quint32, int> partOf;
    QVector<burner::FolderNames> parts;
    // Per part and entry, the files the entry stands for on this disc.
    QVector<QVector<std::vector<quint32>>> holds;
    QHash<quint64, QPair<int, int>> subfolderAt; // (part, child node) -> (part, entry)
    auto part = [&](quint32 folder) {
        auto at = partOf.constFind(folder);
        if (at == partOf.cend()) {
            at = partOf.insert(folder, int(parts.size()));
            parts.push_back({});
            holds.push_back({});
        }
        return at.value();
    };
    for (quint32 i : disc) {
        if (!m_guarded[i])
            continue;
        const quint32 folder = m_folder[i];
        if (folder != DiscRoom::kTop && m_crowded[folder]) {
            const int p = part(folder);
            parts[p].entries.push_back({m_names[i], false});
            holds[p].push_back({i});
        }
        // Each crowded folder above holds the sub-folder the file lies in.
        for (quint32 c = folder; c != DiscRoom::kTop;) {
            const quint32 parent = m_room.discFolder(m_room.parentOf(c));
            if (parent == DiscRoom::kTop)
                break;
            if (m_crowded[parent]) {
                const int p = part(parent);
                const quint64 key = quint64(p) << 32 | c;
                auto at = subfolderAt.constFind(key);
                if (at == subfolderAt.cend()) {
                    at = subfolderAt.insert(key, {p, int(parts[p].entries.size())});
                    parts[p].entries.push_back({m_room.folderName(c).toUtf8(), true});
                    holds[p].push_back({});
                }
                holds[p][at.value().second].push_back(i);
            }
            c = parent;
        }
    }
    std::vector<quint32> back;
    if (parts.isEmpty())
        return back;
    const burner::FolderFit fit = burner::fitFolders(parts);
    QSet<quint32> gone;
    for (qsizetype p = 0; p < parts.size(); ++p) {
        for (qsizetype e = fit.kept.value(p); e < holds[p].size(); ++e) {
            for (quint32 i : holds[p][e]) {
                if (!gone.contains(i)) {
                    gone.insert(i);
                    back.push_back(i);
                }
            }
        }
    }
    return back;
}

} // namespace discplan
