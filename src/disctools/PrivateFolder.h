#pragma once

#include <QString>

// A disc tool's private folders in the temporary folder ($TMPDIR/<prefix>
// and six characters): what a run makes there (Cvrj's copy of itself,
// CvViewer's deciphered copies of a disc's files) is its alone, and goes
// with it. Each folder is held in use (platform::holdInUse) by the run that
// made it for as long as it runs, however it ends; a later run of the tool
// removes every folder of its prefix that nobody holds, so what a killed
// run left is gone at the next start and a running one's is never touched.
namespace disctools {

// Makes a new folder "<prefix>XXXXXX" in the temporary folder (mode 0700)
// and holds it in use through *hold, an open descriptor the caller keeps
// for the life of the run (closed on exec unless keepOverExec: a program
// the run starts must not hold the folder after the run has ended). Empty
// when none could be made.
QString makeHeldFolder(const QString& prefix, int* hold, bool keepOverExec);

// Removes the folders "<prefix>XXXXXX" of this user in the temporary folder
// that no running program holds.
void removeAbandonedFolders(const QString& prefix);

// A held folder that goes with the object (with all it holds).
class PrivateFolder {
public:
    explicit PrivateFolder(const QString& prefix);
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    bool isValid() const { return !m_path.isEmpty(); }
    const QString& path() const { return m_path; }

private:
    QString m_path;
    int m_hold = -1;
};

} // namespace disctools
