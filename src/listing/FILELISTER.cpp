/*
 * Runs the engine's drive scan for the listing windows and keeps the run's counters in step with
 * it. A window either calls ListFiles with its own list or goes through runEntry, which first
 * looks the list up by window name; both end in drivescan::scanDrive. The scan is given its
 * excluded folders and two callbacks: one publishes the counts and lets window events run, the
 * other reports files set aside.
 */
#include "listing/FILELISTER.h"

#include "platform/Paths.h"
#include "shell/ACCDATA.h"
#include "shell/Form.h"
#include "shell/RunContext.h"

#include <QCoreApplication>
#include <QPointer>

namespace FILELISTER {

namespace {

// Built on first use and empty until setSetAsideHandler stores one; the handler is shared by all
// scans run here, and an empty one selects the event log.
SetAsideHandler& setAsideHandler()
{
    static SetAsideHandler h;
    return h;
}

void reportSetAside(const QString& path, const QString& shown)
{
    if (setAsideHandler()) {
        setAsideHandler()(path);
        return;
    }
    ctx().LastMessage = QStringLiteral("File set aside, its name cannot be written to a backup list: ") + shown;
    ACCDATA::WriteLogEvent();
}

bool runEntry(const QString& formName, const QString& root, bool OnlyFiles, bool OnlyFolders, bool OnlyReadOnly,
              bool OnlyArchive, bool OnlyHidden, bool OnlySystem, const ListingTest& test)
{
    DriveList* list = driveListOf(formName);
    if (!list)
        return false;
    list->setDateStyle(DriveList::DateStyle::Padded);
    Options o;
    o.OnlyFiles = OnlyFiles;
    o.OnlyFolders = OnlyFolders;
    o.OnlyReadOnly = OnlyReadOnly;
    o.OnlyArchive = OnlyArchive;
    o.OnlyHidden = OnlyHidden;
    o.OnlySystem = OnlySystem;
    return ListFiles(*list, root, o, test);
}

ListingTest familyTest()
{
    ListingTest t;
    t.dateTexts = ctx().BackupFamily == kinds::Family::Incremental;
    return t;
}

} // namespace

void setSetAsideHandler(SetAsideHandler handler)
{
    setAsideHandler() = std::move(handler);
}

bool ListFiles(DriveList& target, const QString& root, const Options& options, const ListingTest& test, Report* report,
               QVector<FileEntry>* entries)
{
    RunContext& c = ctx();
    // The scan counts from where the run's counters stand (the roots
    // before this one), and they show its counts whenever events run.
    const qint64 searchedBefore = c.FilesSearched;
    const qint64 foundBefore = c.FilesFound;
    // Sets the counters from the fixed starting values instead of adding to them, so repeated
    // calls with a growing report count nothing twice: with 1000 searched before and 250 stored so
    // far, FilesSearched is 1250.
    const auto showCounts = [&](const Report& r) {
        c.FilesSearched = std::int32_t(searchedBefore + r.entriesStored);
        if (test.countFound)
            c.FilesFound = std::int32_t(foundBefore + r.rowsAdded);
    };
    drivescan::Surroundings run;
    run.excludedFolders = {qEnvironmentVariable("ALLUSERSPROFILE"), c.WindowsDir, platform::programFolder(),
                           c.DataFolder};
    QPointer<DriveList> list(&target);
    run.yield = [&](const Report& sofar) {
        showCounts(sofar);
        QCoreApplication::processEvents();
        // The window, and its list, may have gone while the events ran.
        return !list.isNull();
    };
    run.setAside = [](const QString& path, const QString& shown) { reportSetAside(path, shown); };
    // The final counts are read from the report, so one is needed even when the caller passes
    // none.
    Report local;
    Report& rep = report ? *report : local;
    const bool found = drivescan::scanDrive(target, root, options, test, run, &rep, entries);
    // Takes in whatever was stored after the last yield; it touches only the run's counters, as
    // the list may be gone by now.
    showCounts(rep);
    return found;
}

DriveList* driveListOf(const QString& formName)
{
    Form* f = forms::get(formName);
    return f ? f->findChild<DriveList*>(QStringLiteral("DRIVELIST")) : nullptr;
}

ListingTest tooLargeTest(qint64 emptyDiscRoom)
{
    return drivescan::tooLargeTest(emptyDiscRoom, ctx().BackupFamily == kinds::Family::Incremental);
}

bool ListFilesConfigList(QObject*, const QString& root, const QString&, qint32, qint32, bool OnlyFiles,
                         bool OnlyFolders, bool OnlyReadOnly, bool OnlyArchive, bool OnlyHidden, bool OnlySystem)
{
    return runEntry(QStringLiteral("ConfigList"), root, OnlyFiles, OnlyFolders, OnlyReadOnly, OnlyArchive, OnlyHidden,
                    OnlySystem, familyTest());
}

} // namespace FILELISTER
