#pragma once

#include <QString>
#include <QHash>

#include <memory>

namespace platform {
class OpenFolder;
}

// A disc tool's private folders ("<prefix>" and six characters): what a run
// makes there (Cvrj's copy of itself, CvViewer's deciphered copies of a
// disc's files) is its alone, and goes with it.
//
// A private folder is made in a place of the user's own
// (platform/OwnPlace.h), where no other user may rename or replace anything
// on its path: Cvrj's copy runs from it, and the loader finds the copy's
// libraries by their path; the desktop opens a deciphered copy by its path.
// The temporary folder ($TMPDIR, else /tmp) when it is such a place (/tmp,
// sticky, is), else the user's runtime folder, else the user's cache folder
// (made when missing, below a folder of the user's own only). A place
// shared by all users without the sticky bit, or another's, is passed over
// and nothing is made in it (root started with a user's HOME, TMPDIR and
// runtime folder makes nothing of his there); where no place serves, the
// folder is not made and problem() says why.
//
// The folder is made private (mode 0700, its maker's) and held by its open
// descriptor, and everything in it is made through that descriptor, never
// through its path. Each folder carries a marker file its maker wrote, and is
// held in use (platform::holdInUse) by the run that made it for as long as it
// runs, however it ends. A later run of the tool removes every folder of its
// prefix, in each of those places, that is its user's, of mode 0700, marked,
// and held by nobody: what a killed run left is gone at the next start, a
// running one's is never touched, and a user's own folder of a like name
// ("cvviewer-notes1") is not the tool's.
//
// A run's private folder also keeps the ledger of the hidden part files the
// run makes elsewhere (a restore's, a join's; notePartFiles()): a start that
// removes a killed run's folder first removes those of its part files that
// are still there, still the files it made, and held by nobody.
namespace disctools {

// Removes the folders "<prefix>XXXXXX" of this user, in every place a
// private folder is made in, that one of the tools made and no running
// program holds, with the part files their ledgers name.
void removeAbandonedFolders(const QString& prefix);

// A private folder that goes with the object (with all it holds).
class PrivateFolder {
public:
    // Makes a new folder "<prefix>XXXXXX" in the first place of the user's
    // own that takes it (see above). Its
    // descriptor holds it for the life of the run; with keepOverExec a
    // program this run turns into (exec) gets it and goes on holding it
    // (adopt), otherwise no program the run starts holds it. With
    // keepOverExec the folder holds the program to run, so a place whose
    // file system runs no programs (mounted noexec) is passed over. So is
    // every place named in passOver (its path as place() gives it), with
    // why, for problem() ("the copy could not be run - Permission denied":
    // one where the program copied before could not be run).
    explicit PrivateFolder(const QString& prefix, bool keepOverExec = false,
                           const QHash<QString, QString>& passOver = {});
    // Takes over a folder made so by the run this program was before an
    // exec: `fd` holds it, `path` named it when it was made (its user may
    // have moved it since). Invalid unless fd is a folder a tool made: this
    // user's, private and marked.
    static std::unique_ptr<PrivateFolder> adopt(int fd, const QString& path);
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    bool isValid() const { return m_folder != nullptr; }
    // Its path when it was made (for texts and for the desktop).
    const QString& path() const { return m_path; }
    // The place it was made in (empty when it is not valid).
    QString place() const;
    // The folder as held: everything in it is made through it.
    const std::shared_ptr<platform::OpenFolder>& folder() const { return m_folder; }
    // Why it could not be made (empty when it is valid).
    const QString& problem() const { return m_problem; }
    // What is said when a file could not be made in it for the system's
    // reason `error` (a full folder), naming the place it is in.
    QString problemWith(int error) const;
    // Whether its path names it still (false once somebody moved it).
    bool stillAtItsPath() const;
    // The folder `name` in it (made when missing); null with *error.
    std::shared_ptr<platform::OpenFolder> subfolder(const QString& name, int* error) const;

    // From now on, every part file this program makes outside the folder is
    // noted in its ledger, until the folder goes.
    void notePartFiles();

private:
    PrivateFolder() = default;
    // Makes the folder in m_temporary; 0, or the system's reason.
    int makeIn(const QString& prefix, bool keepOverExec);
    // Removes all it holds, then the folder itself while its name still
    // names it.
    void remove();

    struct Ledger;
    QString m_path;
    QString m_name;
    std::shared_ptr<platform::OpenFolder> m_temporary; // the place it is in
    bool m_inTemporary = false;                        // the temporary folder
    std::shared_ptr<platform::OpenFolder> m_folder;
    QString m_problem;
    std::unique_ptr<Ledger> m_ledger;
};

} // namespace disctools
