#pragma once

#include <QString>

#include <memory>

namespace disctools {
class PrivateFolder;
}

// How Cvrj lets go of its disc. A split file spans several discs, and the
// disc Cvrj was started from must come out of the drive for the next one:
// started from a disc (a mounted iso9660 or udf file system, or a folder of
// CORVANE_MEDIA), Cvrj copies itself and its runtime folder into a private
// folder (disctools/PrivateFolder.h: in a place of the user's own, where no
// other user can rename or replace what the loader then loads by path) and
// goes on as that copy, which reads the disc it was
// started from, works in its private folder (it holds nothing open on the
// disc) and removes that folder when it ends. The folder is held in use
// while it runs, so the copy of a run that was killed is removed by the next
// start of Cvrj and no running copy ever is. The copy is made through the
// folder's descriptor and run from it (execveat), never through its path: a
// folder renamed and replaced meanwhile by another user's is neither
// written into nor run from.
namespace rejoin {

// Call first in main(), before the application object. Started from a disc,
// it replaces this process with the private copy and does not return; it
// returns when the program goes on where it is: not started from a disc,
// already the copy, or no copy could be made and run (the program then runs
// from the disc, as it always can; startNote() says why when no place of
// the user's own could run it). A place where the copy cannot run (its file
// system mounted noexec, or its start failed there) is passed over for the
// next place of the user's own.
void runFromPrivateCopy(const char* argv0, char** argv);
// Why the program runs from the disc it was started from rather than from
// a copy (no place of the user's own to copy it to), for the window to say;
// empty otherwise.
QString startNote();

// In the copy: points the program at the disc it was started from and, when
// the program ends, removes the private folder. In a program that is not
// the copy, it makes a private folder of its own. Either keeps the ledger of
// the join's part files (disctools::PrivateFolder::notePartFiles), so a
// start after a killed run removes them.
class PrivateCopy {
public:
    PrivateCopy();
    ~PrivateCopy();
    bool isCopy() const { return m_isCopy; }
    // The disc folder the copy was started from.
    const QString& discFolder() const { return m_disc; }
    // Removes the folder (with the running program's copy) now.
    void remove();

private:
    bool m_isCopy = false;
    QString m_disc;
    std::unique_ptr<disctools::PrivateFolder> m_folder; // held while the program runs
};

} // namespace rejoin
