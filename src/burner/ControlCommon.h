#pragma once

#include <QString>
#include <QStringList>

// Rules every burning control follows alike, the real one and the scripted
// double, so that a window sees the same thing from either.
namespace burner {

// The write speed a control uses: the one asked for, capped at the drive's
// fastest; 0 when the drive reports no speed.
int effectiveWriteSpeed(int asked, int max);

// The volume label of a session from a disc's labels (oldest first): 0 or
// less gives the last session's, n that of session n, "" when there is none.
QString sessionLabel(const QStringList& labels, int sessionNo);

// What State() shows of an abort and of a failed write. An aborted operation
// reads aborting while it winds down; once it has ended, an abort not yet
// seen that way, or a burn error, is read once more before idle.
class StickyState {
public:
    // An operation starts.
    void begin();
    // AbortOperation while an operation runs.
    void abort();
    bool aborting() const { return m_aborting; }
    // State() while an operation runs: true when it reads aborting.
    bool readAborting();
    // A write has ended.
    void endWrite(bool failed);
    // An erase or a verify has ended.
    void endOther();
    // State() while no operation runs.
    int readIdle();

private:
    bool m_aborting = false;
    int m_sticky = 0;
    bool m_stickyPolled = true;
};

} // namespace burner
