#pragma once

#include "disctools/DiscKey.h"
#include "platform/Job.h"
#include "viewer/DiscInfo.h"
#include "viewer/DiscLists.h"
#include "viewer/DiscVerify.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Everything a load of a session reads from the disc, read off the window
// thread: the window shows what was read and reads nothing itself, so a slow
// or damaged disc never holds it up.
namespace viewer {

// What a session holds, as read.
struct SessionRead {
    QString folder; // the session folder, ending with '/'
    DiscInformation info;
    // The disc's number and the set's size from DISK.NFO (when it gives
    // them).
    DiscPlace place;
    bool folderReadable = false;
    QStringList files; // the names of the session's files
    SessionLists lists;
    // Whether a log of any kind but the set's list and the key is among them.
    bool anyLog = false;
    // Why each of the session's own files (its lists, not its key) cannot
    // be read, "Fulllist.csv is a named pipe (FIFO), not a file.".
    QStringList unreadable;
    // The disc list's name is a folder's.
    bool discListIsFolder = false;
    // The key file's record, when the session holds one.
    std::optional<disctools::DiscKey> key;
    // This disc's list as read (null when the session holds none).
    std::shared_ptr<ListStore> discList;
    ListStore::LoadResult loaded;
    std::optional<verify::ListShortfall> shortfall;
    // The start-up's chooser (sessionEntries).
    std::vector<SessionEntry> older;

    // The session can be loaded only with a sound DISK.NFO.
    bool hasDiscInformation() const { return info.damage.isEmpty() && !info.place.isEmpty(); }
    // A large-file session is rejoined by its own program (its caption says
    // "LargeFile").
    bool isLargeFile() const { return captionOf(info).contains(QLatin1String("LargeFile")); }
};

// Reads the session in `folder` (and, with `older`, the chooser's entries
// of the disc at `discRoot`). go() is asked now and then whether to go on.
SessionRead readSession(const QString& folder, const std::function<bool()>& go, bool older = false,
                        const QString& discRoot = QString());

// The read as a job: result() once finished() came.
class SessionReadJob : public platform::Job {
    Q_OBJECT
public:
    SessionReadJob(const QString& folder, bool older, const QString& discRoot, QObject* parent = nullptr);
    ~SessionReadJob() override;
    SessionRead& result() { return m_read; }

protected:
    bool run() override;

private:
    QString m_folder;
    bool m_older;
    QString m_discRoot;
    SessionRead m_read;
};

} // namespace viewer
