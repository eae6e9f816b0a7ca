#include "incremental/Incremental.h"

#include "engine/SetMoment.h"
#include "platform/Paths.h"
#include "shell/ACCDATA.h"
#include "shell/RunContext.h"

#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

namespace {

// The selection list: the sixth column stays empty and the seventh, headed
// as the size text, carries the creation date.
QVector<FileRefList::ColumnSpec> selectionColumns(const char* created, const char* sizeString)
{
    using C = FileRefList::Cell;
    return {{QStringLiteral("File"), C::File},
            {QStringLiteral("Size"), C::Size},
            {QStringLiteral("Directory Path"), C::DirectoryPath},
            {QStringLiteral("SUFFIX"), C::Suffix},
            {QStringLiteral("date"), C::Date},
            {QString::fromLatin1(created), C::Empty},
            {QString::fromLatin1(sizeString), C::Created}};
}

} // namespace

// ============================================================ shared

IncrementalListing::IncrementalListing(ListingProfile profile)
    : ListingWindow(std::move(profile))
{
}

bool IncrementalListing::readyToScan()
{
    const QString text = ctx().FullState.dateoflist;
    // The full set's record, which every file found is held against: a
    // million files take a few tenths of a second to read.
    QPointer<IncrementalListing> self(this);
    m_reference = engine::ChangeReference::ofFullSet(text, ctx().FullState.datecd,
                                                     ctx().DataFolder + QStringLiteral("/bin"), [this] { yieldEvents(); });
    if (!self)
        return false;
    if (m_reference.known()) {
        // Without it a folder moved or renamed since is judged by its own
        // times: the run says why before it looks.
        const QString problem = m_reference.recordProblemText();
        if (!problem.isEmpty()) {
            ctx().LastMessage = problem;
            ACCDATA::WriteLogEvent();
        }
        return true;
    }
    failRun(kind().title + QStringLiteral(" - the date of the last full backup (\"") + text
            + QStringLiteral("\") is no date, so the changed files cannot be told: nothing was listed. "
                             "Complete a Full Backup, then run the incremental backup again"));
    return false;
}

ListingProfile IncrementalListing::baseProfile(const QString& formName)
{
    ListingProfile p;
    p.formName = formName;
    p.family = kinds::Family::Incremental;
    p.mediaSizeCaption = QStringLiteral("@ Media Size (MB)");
    p.filterTimerMs = 500;
    return p;
}

// ============================================================ manual

Incremental::Incremental()
    : IncrementalListing(makeProfile())
{
    addRequest(QStringLiteral("TakeOverFromInsertDisk"), [this] { TakeOverFromInsertDisk(); });
}

ListingProfile Incremental::makeProfile()
{
    ListingProfile p = baseProfile(QStringLiteral("Incremental"));
    p.hasEditor = true;
    p.bannerTitle = QStringLiteral("Incremental Backup");
    p.exListColumns = selectionColumns("created", "Sizestring");
    return p;
}

void Incremental::TakeOverFromInsertDisk()
{
    forms::unload(QStringLiteral("InsertDisk"));
    Command3_Click();
}

// ============================================================ unattended

IncrementalAuto::IncrementalAuto()
    : IncrementalListing(makeProfile())
{
    addRequest(QStringLiteral("CloseInsertDisk"), [] { forms::unload(QStringLiteral("InsertDisk")); });
}

ListingProfile IncrementalAuto::makeProfile()
{
    ListingProfile p = baseProfile(QStringLiteral("IncrementalAuto"));
    p.unattended = true;
    p.bannerTitle = QStringLiteral("Unattended Incremental Backup");
    p.createdColumns = false; // the oversized and per-extension lists show no creation date
    p.list1FirstHeader = QStringLiteral("Suffix");
    p.mediaPanelCaption = QStringLiteral("Media Detected");
    p.searchPanelCaption = QStringLiteral("File Search");
    p.command6Caption = QStringLiteral("<<  Media Detection");
    p.mediaPictureName = QStringLiteral("Image4");
    p.heightTwips = 3795;
    p.exListColumns = selectionColumns("Created", "SIZESTRING");
    return p;
}

void IncrementalAuto::afterFilter()
{
    // "Add File Extension" stays disabled: this window has no editor.
    m_list1->setEnabled(true);
    m_command6->setEnabled(true);
    setLabel28Enabled(true);
    ListingWindow::afterFilter();
}

void IncrementalAuto::beforeGrouping()
{
    ctx().DataFolder = platform::computeDataFolder();
    removeWorkLists();
}
