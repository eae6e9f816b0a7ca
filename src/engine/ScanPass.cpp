/*
 * Finds the files of the ticked extensions in one matching step, keeps them per row, then hands
 * them out through callbacks, so match has to run before walk.
 */
#include "engine/ScanPass.h"

#include <utility>

namespace discplan {

ScanPass::ScanPass(const DriveList& list, QVector<QString> extText, QVector<bool> ticked)
    : m_list(list), m_extText(std::move(extText)), m_ticked(std::move(ticked))
{
    // A shorter tick list is filled up with false and a longer one cut, so a row's index is valid
    // in both lists.
    m_ticked.resize(m_extText.size());
}

bool ScanPass::match(const std::function<bool()>& keepGoing)
{
    return matchExtensions(m_list, m_extText, m_ticked, &m_matches, keepGoing);
}

bool ScanPass::walk(const Steps& steps) const
{
    for (int i = 0; i < rows(); ++i) {
        if (steps.keepGoing && !steps.keepGoing())
            return false;
        if (steps.reached)
            steps.reached(i);
        if (!m_ticked[i])
            continue;
        if (steps.started)
            steps.started(i);
        // Without a match before it, a ticked row is still started and done, with no files.
        if (i < m_matches.size()) {
            const std::vector<quint32>& rows = m_matches[i];
            for (size_t k = 0; k < rows.size(); ++k) {
                m_list.fetchAhead(rows, k);
                if (!steps.file(i, rows[k]))
                    return false;
            }
        }
        if (steps.done)
            steps.done(i);
    }
    return true;
}

} // namespace discplan
