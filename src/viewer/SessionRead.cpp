/*
 * Reads a session folder into one SessionRead, either directly or as a job. DISK.NFO comes first
 * because the disc number and set size it gives steer the choice and check of the lists. The file
 * names are then classified, the key is read, and the disc list is loaded and compared last. A
 * stop leaves the later fields at their defaults.
 */
#include "viewer/SessionRead.h"

#include "disctools/DiscFile.h"
#include "platform/Paths.h"

#include <QFileInfo>

#include <algorithm>

namespace viewer {

SessionRead readSession(const QString& folder, const std::function<bool()>& go, bool older, const QString& discRoot)
{
    SessionRead r;
    r.folder = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    r.info = readDiscInformation(r.folder);
    // Done before the return below, so the chooser has its entries even when DISK.NFO is missing
    // or damaged.
    if (older)
        r.older = sessionEntries(discRoot);
    if (!r.hasDiscInformation())
        return r;
    r.place = parseDiscPlace(r.info.place);
    const QFileInfo f(r.folder);
    r.folderReadable = f.isDir() && f.isReadable();
    r.files = files(r.folder);
    r.lists = sessionLists(r.files, r.place.discNumber.value_or(0));
    bool key = false;
    // Only names of files pass here, so a folder called "key" never sets the flag that leads to
    // reading the key.
    for (const QString& name : std::as_const(r.files)) {
        const SessionFile kind = classify(name);
        if (kind != SessionFile::Other && kind != SessionFile::FullSetList && kind != SessionFile::EncryptedSetList
            && kind != SessionFile::Key)
            r.anyLog = true;
        if (kind == SessionFile::Key)
            key = true;
        // The session's own lists are read only as plain files of it; what
        // stands in the place of one is named (the key says so itself).
        if (kind == SessionFile::Other || kind == SessionFile::Key)
            continue;
        const disctools::DiscFile opened = disctools::openDiscFile(r.folder + name, r.folder);
        if (!opened.isOpen())
            r.unreadable << opened.why(name) + QLatin1Char('.');
    }
    for (const QString& name : subfolders(r.folder)) {
        // A folder named "key" holds the backed-up files of that extension.
        const SessionFile kind = classify(name);
        if (kind == SessionFile::Other || kind == SessionFile::Key)
            continue;
        r.unreadable << name + QStringLiteral(" is a folder, not a file.");
        // Compared without case, as the folder's name may be written differently from the expected
        // list name.
        if (name.compare(r.lists.discListName, Qt::CaseInsensitive) == 0)
            r.discListIsFolder = true;
    }
    // The folder goes in without its closing '/', and the lookup finds the key file however its
    // name is cased.
    if (key)
        r.key = disctools::readDiscKey(platform::findNoCase(r.folder.chopped(1), QStringLiteral("KEY")));
    if (go && !go())
        return r;
    // Without a disc list the pointer stays null, so readers of the result must test it.
    if (!r.lists.discList.isEmpty()) {
        r.discList = std::make_shared<ListStore>();
        r.loaded = r.discList->load(r.folder + r.lists.discList, ListStore::Layout::DiscList, go);
        // Held against the set's list of the session for this disc.
        if (r.loaded.opened && !r.loaded.stopped)
            r.shortfall = verify::listShortfall(r.folder, r.files, r.lists.discList, r.loaded.records,
                                                filesNamed(*r.discList), r.place.discNumber.value_or(0),
                                                r.place.discsInSet.value_or(0), go);
    }
    return r;
}

SessionReadJob::SessionReadJob(const QString& folder, bool older, const QString& discRoot, QObject* parent)
    : platform::Job(parent)
    , m_folder(folder)
    , m_older(older)
    , m_discRoot(discRoot)
{
}

// The job's thread uses this object's members, so it must have finished before they are destroyed.
SessionReadJob::~SessionReadJob()
{
    requestStop();
    wait();
}

// After a stop the result may be only partly filled, and false is returned.
bool SessionReadJob::run()
{
    m_read = readSession(m_folder, [this] { return !stopRequested(); }, m_older, m_discRoot);
    return !stopRequested();
}

} // namespace viewer
