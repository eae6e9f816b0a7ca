#pragma once

#include "platform/Job.h"
#include "platform/ListedFile.h"

#include <QByteArray>
#include <QHash>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>
#include <vector>

// The encryption pass of an encrypted backup: every selected file is
// enciphered whole under the file key into the work tree
//
//   <data folder>/bin/ENCODE/<extension>/<drive letter>/<folder without its drive>/<name>.dec
//
// (the writer takes the copies from there and burns each at its place on
// the disc, the disc viewer deciphers them). Every file has a copy of its
// own: C:\Docs\a.doc and D:\Docs\a.doc, which have one place on a disc,
// are two copies here, so two workers never write one copy and no file is
// burnt from another's (placerule). The window marks the tree as of this
// layout before its pass; a tree an older version made, without the drive,
// is brought to it by the writer (placerule::bringWorkTreeUp, engine/WorkTree.h).
namespace encryptpass {

// The work tree of a data folder.
QString workTree(const QString& dataFolder);
// The folder of a file's enciphered copy in the tree: the extension it was
// selected by, its drive's letter, then its folder ("C:\Docs\Work\")
// without the drive.
QString copyFolder(const QString& tree, const QString& suffix, const QString& driveFormFolder);
// The name of a file's enciphered copy.
QString copyName(QStringView name);

// The room the enciphered copies of files of these sizes take in the work
// tree: each copy is its cipher buffer, n + 12 rounded up to a multiple of 8.
qint64 roomNeeded(const std::vector<qint64>& sizes);

// The files of one pass, in list order, compactly: every folder once, the
// names in one store, so a pass over hundreds of thousands of files stays
// small. Made on the window thread and handed to the job.
class PassFiles {
public:
    // A file: its drive's folder (native), its folder (native, '/' at the
    // end, below the drive's folder), the folder of its copy (native, '/' at
    // the end), its name, its listed size and the file the listing saw.
    void add(const QString& driveFolder, const QString& sourceFolder, const QString& copyFolder, QStringView name,
             qint64 size, const platform::FileIdentity& listed = {});

    qint64 count() const { return qint64(m_files.size()); }
    QStringView name(qint64 i) const;
    qint64 size(qint64 i) const { return m_files[size_t(i)].size; }
    QString sourcePath(qint64 i) const;
    const QString& driveFolderOf(qint64 i) const { return m_folders[int(m_files[size_t(i)].driveFolder)]; }
    const platform::FileIdentity& listed(qint64 i) const { return m_files[size_t(i)].listed; }
    const QString& copyFolderOf(qint64 i) const { return m_folders[int(m_files[size_t(i)].copyFolder)]; }
    QString copyPath(qint64 i) const;

private:
    quint32 folderId(const QString& folder);
    struct File {
        qint64 size;
        platform::FileIdentity listed;
        quint32 driveFolder;
        quint32 sourceFolder;
        quint32 copyFolder;
        quint32 nameAt;
        quint32 nameLength;
    };
    QStringList m_folders;
    QHash<QString, quint32> m_folderIds;
    QString m_names;
    std::vector<File> m_files;
};

// How one file of the pass ended.
struct FileOutcome {
    bool ok = false;
    QString error; // why it failed
    // The cause alone, as the system gave it where it did ("No space left
    // on device"), without the file's names: failures of one cause are
    // reported together.
    QString reason;
    // It failed because its size is not the listed one (the copy would be
    // burnt under a size that is not its own), or because it was written
    // while it was read (the copy would mix its old bytes and its new).
    bool changed = false;
};

// The pass as a job off the window thread. Several files are enciphered at
// once (one per processor unless told otherwise), each by an object of its
// own, but everything the window is told comes in list order, as a pass
// over one file after the other would tell it:
//
//   - step(i, name): file i is now the first in the list not yet done (the
//     "current file"); progress(done, L): how far its cipher buffer of L
//     bytes is (done is an offset in the buffer);
//   - filesDone(first, outcomes): the files first, first + 1, ... are done,
//     each with its outcome, never out of order.
//
// A file that fails (gone, unreadable, its copy not writable) leaves no copy
// and the pass goes on. A file is read only as every listed file is opened
// for a burn (platform/ListedFile.h): a link at a level below its drive's
// folder, or another file in its place, fails as changed. A file is enciphered at its listed size or not at
// all: one whose size at open is another fails as changed, and only the
// listed number of bytes is read, so every copy is the cipher buffer of
// exactly the bytes the lists give (a file that shrinks while it is read
// fails as changed too, and so does one written while it is read, at its
// size too: once its last byte is read, its size, modification and
// status-change times must be those it was opened with). A copy appears
// under its final name only when it is complete, with the file's mode (never
// wider than the file) and its times. run() succeeds when every file was
// tried; a stopped pass fails and leaves no partial copy.
class EncryptPassJob : public platform::Job {
    Q_OBJECT
public:
    // workers: how many files are enciphered at once; 0 = one per processor.
    EncryptPassJob(PassFiles files, QByteArray fileKey, int workers = 0, QObject* parent = nullptr);
    // Stops the pass and waits for it while the files and the key it works
    // on are still there.
    ~EncryptPassJob() override;

    const PassFiles& files() const { return m_files; }
    int workers() const { return m_workers; }

signals:
    void filesDone(qint64 first, const QVector<encryptpass::FileOutcome>& outcomes);

protected:
    bool run() override;

private:
    // The order in which the workers take the files.
    std::vector<qint64> schedule(int workers) const;

    PassFiles m_files;
    QByteArray m_key;
    int m_workers;
};

} // namespace encryptpass

Q_DECLARE_METATYPE(encryptpass::FileOutcome)
