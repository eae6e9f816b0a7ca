#pragma once

#include <QString>

#include <memory>

namespace platform {
class OpenFolder;
}

// A disc tool's private folders in the temporary folder ($TMPDIR/<prefix>
// and six characters): what a run makes there (Cvrj's copy of itself,
// CvViewer's deciphered copies of a disc's files) is its alone, and goes
// with it.
//
// The temporary folder may be shared with other users, and without the
// sticky bit anyone may rename what lies in it: a folder is therefore made
// private (mode 0700, its maker's) and held by its open descriptor, and
// everything in it is made through that descriptor, never through its path,
// so a folder renamed and replaced by another user's meanwhile gets nothing.
// Each folder carries a marker file its maker wrote, and is held in use
// (platform::holdInUse) by the run that made it for as long as it runs,
// however it ends. A later run of the tool removes every folder of its
// prefix that is its user's, of mode 0700, marked, and held by nobody: what
// a killed run left is gone at the next start, a running one's is never
// touched, and a user's own folder of a like name ("cvviewer-notes1") is
// not the tool's.
//
// A run's private folder also keeps the ledger of the hidden part files the
// run makes elsewhere (a restore's, a join's; notePartFiles()): a start that
// removes a killed run's folder first removes those of its part files that
// are still there, still the files it made, and held by nobody.
namespace disctools {

// Removes the folders "<prefix>XXXXXX" of this user in the temporary folder
// that one of the tools made and no running program holds, with the part
// files their ledgers name.
void removeAbandonedFolders(const QString& prefix);

// What is said when no private folder can be made in the temporary folder
// for the system's reason `error` ("the temporary folder /tmp/x does not
// exist"). The same for a file that could not be written in it (a full
// one).
QString temporaryFolderProblem(int error);

// A private folder that goes with the object (with all it holds).
class PrivateFolder {
public:
    // Makes a new folder "<prefix>XXXXXX" in the temporary folder. Its
    // descriptor holds it for the life of the run; with keepOverExec a
    // program this run turns into (exec) gets it and goes on holding it
    // (adopt), otherwise no program the run starts holds it.
    explicit PrivateFolder(const QString& prefix, bool keepOverExec = false);
    // Takes over a folder made so by the run this program was before an
    // exec: `fd` holds it, `path` names it. Invalid unless fd is that
    // folder, this user's and private.
    static std::unique_ptr<PrivateFolder> adopt(int fd, const QString& path);
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    bool isValid() const { return m_folder != nullptr; }
    // Its path when it was made (for texts and for the desktop).
    const QString& path() const { return m_path; }
    // The folder as held: everything in it is made through it.
    const std::shared_ptr<platform::OpenFolder>& folder() const { return m_folder; }
    // Why it could not be made (empty when it is valid).
    const QString& problem() const { return m_problem; }
    // Whether its path names it still (false once somebody moved it).
    bool stillAtItsPath() const;
    // The folder `name` in it (made when missing); null with *error.
    std::shared_ptr<platform::OpenFolder> subfolder(const QString& name, int* error) const;

    // From now on, every part file this program makes outside the folder is
    // noted in its ledger, until the folder goes.
    void notePartFiles();

private:
    PrivateFolder() = default;
    // Removes all it holds, then the folder itself while its name still
    // names it.
    void remove();

    struct Ledger;
    QString m_path;
    QString m_name;
    std::shared_ptr<platform::OpenFolder> m_temporary; // the temporary folder it is in
    std::shared_ptr<platform::OpenFolder> m_folder;
    QString m_problem;
    std::unique_ptr<Ledger> m_ledger;
};

} // namespace disctools
