/*
 * Stateless helpers for speed and label, and a state machine run as begin(), perhaps abort(), then
 * one end call, whose outcome readIdle() reports once.
 */
#include "burner/ControlCommon.h"

#include "burner/MCDBControl.h"

namespace burner {

int effectiveWriteSpeed(int asked, int max)
{
    if (max <= 0)
        return 0;
    // With max 4000, asking 0 or 9000 gives 4000, and 2000 stays 2000.
    return asked <= 0 || asked > max ? max : asked;
}

QString sessionLabel(const QStringList& labels, int sessionNo)
{
    if (labels.isEmpty())
        return QString();
    if (sessionNo <= 0)
        return labels.last();
    return sessionNo <= labels.size() ? labels.at(sessionNo - 1) : QString();
}

void StickyState::begin()
{
    m_aborting = false;
    m_sticky = 0;
    m_stickyPolled = true;
}

void StickyState::abort()
{
    m_aborting = true;
    m_stickyPolled = false;
}

bool StickyState::readAborting()
{
    if (!m_aborting)
        return false;
    m_stickyPolled = true;
    return true;
}

void StickyState::endWrite(bool failed)
{
    // A write that succeeds despite an abort leaves m_sticky at 0, so idle follows directly.
    if (failed) {
        if (m_aborting) {
            // m_stickyPolled stays as it is: an abort already shown by readAborting() is not shown
            // again.
            m_sticky = MCDBControl::StateAborting;
        } else {
            m_sticky = MCDBControl::StateBurnError;
            m_stickyPolled = false;
        }
    }
    m_aborting = false;
}

void StickyState::endOther()
{
    // No result is passed in, so an abort counts even when the operation finished first.
    if (m_aborting)
        m_sticky = MCDBControl::StateAborting;
    m_aborting = false;
}

int StickyState::readIdle()
{
    if (m_sticky != 0 && !m_stickyPolled) {
        m_stickyPolled = true;
        return m_sticky;
    }
    return MCDBControl::StateIdle;
}

} // namespace burner
