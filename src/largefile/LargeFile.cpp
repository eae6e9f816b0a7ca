#include "largefile/LargeFile.h"

#include "engine/DiscComposer.h"
#include "engine/ListingRules.h"
#include "engine/SetMoment.h"
#include "platform/Clock.h"
#include "guibase/ColumnWidths.h"
#include "platform/Paths.h"
#include "platform/PrivateFile.h"
#include "shell/ACCDATA.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"
#include "shell/StatusWindows.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>
#include <limits>

using splitjob::SplitJob;
using splitjob::SplitState;

namespace {

// Progress bars count whole chunks: an int holds the chunks of any file.
int chunks(qint64 bytes)
{
    return int(qBound<qint64>(0, bytes / splitjob::kChunkBytes, qint64(std::numeric_limits<int>::max())));
}

// Free bytes of the drive that holds the folder (0 when it cannot be read):
// what the pieces may take.
qint64 freeBytesOf(const QString& folder)
{
    const QStorageInfo st(folder);
    return st.isValid() && st.isReady() ? qMax<qint64>(0, st.bytesAvailable()) : 0;
}

} // namespace

// ============================================================ the oversized list

TickedFileList::TickedFileList(const DriveList* source, QVector<ColumnSpec> columns, QObject* parent)
    : FileRefList(source, std::move(columns), parent)
{
    // An emptied list forgets its ticks: the rows it refers to are gone.
    connect(this, &QAbstractItemModel::modelReset, this, [this] {
        if (count() == 0)
            m_ticked.clear();
    });
}

void TickedFileList::setTicked(qint64 i, bool on)
{
    if (i < 0 || i >= count())
        return;
    const quint32 r = ref(i).row;
    if (on == m_ticked.contains(r))
        return;
    if (on)
        m_ticked.insert(r);
    else
        m_ticked.remove(r);
    const QModelIndex at = index(int(i), 0);
    emit dataChanged(at, at, {Qt::CheckStateRole});
}

void TickedFileList::untickAll()
{
    for (qint64 i = 0; i < count(); ++i)
        setTicked(i, false);
    m_ticked.clear();
}

Qt::ItemFlags TickedFileList::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = FileRefList::flags(index);
    if (index.isValid() && index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant TickedFileList::data(const QModelIndex& index, int role) const
{
    if (role == Qt::CheckStateRole && index.isValid() && index.column() == 0 && index.row() < rowCount())
        return isTicked(index.row()) ? Qt::Checked : Qt::Unchecked;
    return FileRefList::data(index, role);
}

bool TickedFileList::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != 0 || index.row() >= rowCount())
        return FileRefList::setData(index, value, role);
    setTicked(index.row(), value.toInt() == Qt::Checked);
    emit itemCheck(index.row());
    return true;
}

// ============================================================ construction

LargeFile::LargeFile()
    : ListingWindow(makeProfile())
{
    addRequest(QStringLiteral("TakeOverFromInsertDisk"), [this] { TakeOverFromInsertDisk(); });
    m_diskInfo->setObjectName(QStringLiteral("Frame8"));
    m_command7->setText(QStringLiteral("Split File && Backup >>"));
    m_label14 = findChild<QLabel*>(QStringLiteral("Label14"));
    // The counters hold byte counts of eleven digits and more.
    for (QLabel* l : m_frame11->findChildren<QLabel*>()) {
        if (l->frameShape() == QFrame::Panel)
            l->setMinimumWidth(130);
    }

    // The oversized list with its check boxes and the per-extension list
    // show the full path first, and each value under the heading that names
    // it.
    using C = FileRefList::Cell;
    using Columns = QVector<FileRefList::ColumnSpec>;
    const Columns pathFirst = {{QStringLiteral("File"), C::FullPath},
                               {QStringLiteral("Size"), C::Size},
                               {QStringLiteral("Directory Path"), C::DirectoryPath}};
    m_ticks = new TickedFileList(
        m_driveList, pathFirst + Columns{{QStringLiteral("Dated"), C::Date}, {QStringLiteral("Created"), C::Created}},
        this);
    m_lfView->setModel(m_ticks);
    delete m_lfModel;
    m_lfModel = m_ticks;
    m_set.attach(*m_driveList, *m_exList, *m_lfModel);
    auto* view2 = new FileRefList(
        m_driveList, pathFirst + Columns{{QStringLiteral("DAte"), C::Empty}, {QStringLiteral("Created"), C::Empty}}, this);
    m_listView2->setModel(view2);
    delete m_view2Model;
    m_view2Model = view2;
    for (QTreeView* v : {m_lfView, m_listView2})
        columns::fitColumns(v);
    // A click in the oversized list ticks a file; it does not switch lists.
    m_lfView->viewport()->removeEventFilter(this);
    // The switch also puts the per-extension list away.
    connect(static_cast<ClickLabel*>(m_label28), &ClickLabel::clicked, m_listView2, &QWidget::hide);
    m_lfView->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(m_ticks, &TickedFileList::itemCheck, this, &LargeFile::LFDISPLAY_ItemCheck);

    // The split panel takes the counters' place while a split runs.
    auto* place = new QWidget(m_frame6);
    auto* stack = new QGridLayout(place);
    stack->setContentsMargins(0, 0, 0, 0);
    delete m_frame6->layout()->replaceWidget(m_frame11, place);
    stack->addWidget(m_frame11, 0, 0);
    stack->addWidget(buildSplitPanel(), 0, 0);

    m_splitTimer = new QTimer(this);
    m_splitTimer->setObjectName(QStringLiteral("Timer1"));
    connect(m_splitTimer, &QTimer::timeout, this, &LargeFile::Timer1_Timer);
}

LargeFile::~LargeFile() = default;

ListingProfile LargeFile::makeProfile()
{
    ListingProfile p;
    p.formName = QStringLiteral("LargeFile");
    p.family = kinds::Family::LargeFile;
    p.bannerTitle = QStringLiteral("Large File Backup");
    p.mediaSizeCaption = QStringLiteral("@ Media Size (MB)");
    // Once the full erase was tried, a disc that is still not writable is
    // refused.
    p.discUse = engine::DiscUse::LargeFileListing;
    p.counterRows = {{QStringLiteral("Label7"), QStringLiteral("Current Search")},
                     {QStringLiteral("lblFilesFound"), QStringLiteral("Total Filtered Files")},
                     {QStringLiteral("lblFilesSearched"), QStringLiteral("Total Files Searched")},
                     {QStringLiteral("Label34"), QStringLiteral("Total Backup Files")},
                     {QStringLiteral("Label6"), QStringLiteral("Total Backup Files ")},
                     {QStringLiteral("Label10"), QStringLiteral("Disk Required")},
                     {QStringLiteral("Label14"), QStringLiteral("Disk Free Space")},
                     {QStringLiteral("Label12"), QStringLiteral("@ Media Size (MB)")}};
    p.switchCounter = QStringLiteral("Label34");
    return p;
}

QWidget* LargeFile::buildSplitPanel()
{
    auto* frame = new QGroupBox(m_frame6);
    frame->setObjectName(QStringLiteral("Frame1"));
    m_frame1 = frame;
    auto* g = new QGridLayout(frame);
    g->setVerticalSpacing(3);
    auto value = [frame](const char* name) {
        auto* l = new QLabel(frame);
        l->setObjectName(QLatin1String(name));
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        l->setAlignment(Qt::AlignCenter);
        l->setMinimumWidth(90);
        return l;
    };
    int r = 0;
    auto row = [&](const char* caption, QWidget* w) {
        g->addWidget(new QLabel(QLatin1String(caption), frame), r, 0);
        g->addWidget(w, r, 1);
        ++r;
    };
    // The file: its name and its row in the list.
    m_l49 = value("Label49");
    m_l33 = value("Label33");
    m_l33->setMinimumWidth(24);
    auto* name = new QWidget(frame);
    auto* nameRow = new QHBoxLayout(name);
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->addWidget(m_l49, 1);
    nameRow->addWidget(m_l33);
    row("Name File", name);
    row("Disks Required", m_l44 = value("Label44"));
    row("File Size ", m_l56 = value("Label56"));
    row("@ Media Size (MB)", m_l46 = value("Label46"));
    row("HD Free Space ", m_l50 = value("Label50"));
    row("Current Split Size", m_l55 = value("Label55"));
    row("Current Media", m_l59 = value("Label59"));
    row("Media Free", m_l61 = value("Label61"));
    row("Splt", m_l52 = value("Label52"));
    row("Time to complete", m_l28 = value("Label28"));
    m_pbar2 = new QProgressBar(frame);
    m_pbar2->setObjectName(QStringLiteral("PBar2"));
    row("Overall Split Progress", m_pbar2);
    m_pbar1 = new QProgressBar(frame);
    m_pbar1->setObjectName(QStringLiteral("PBAR1"));
    row("File Split Progress", m_pbar1);
    for (QProgressBar* b : {m_pbar1, m_pbar2}) {
        b->setTextVisible(false);
        b->setRange(0, 1);
        b->setValue(0);
    }
    g->setRowStretch(r, 1);
    frame->hide();
    return frame;
}

// ============================================================ opening

void LargeFile::onLoad()
{
    // The busy marker, the media page, empty lists, the data folder, the
    // catalogues of the last set gone and the burner selected.
    ListingWindow::onLoad();
    // Then the pieces of the last set, while "tidying" shows.
    Form* tidying = forms::load(QStringLiteral("tidying"));
    yieldEvents();
    if (tidying) {
        tidying->show();
        tidying->repaint();
    }
    yieldEvents();
    removeSetWork();
    yieldEvents();
    forms::unload(QStringLiteral("tidying"));
}

void LargeFile::onUnload()
{
    m_splitTimer->stop();
    ListingWindow::onUnload();
}

// The work of a set in the data folder: both catalogues and the pieces.
void LargeFile::removeSetWork()
{
    const QString bin = ctx().DataFolder + QStringLiteral("/bin");
    QDir dir(bin);
    dir.setNameFilters({kind().loadPattern});
    dir.setFilter(QDir::Files | QDir::Hidden);
    for (const QString& f : dir.entryList())
        dir.remove(f);
    DeleteFolderIfExists(platform::findNoCase(bin, kind().workFolder));
}

void LargeFile::TakeOverFromInsertDisk()
{
    forms::unload(QStringLiteral("InsertDisk"));
    Command3_Click();
}

bool LargeFile::offersListing() const
{
    // A disc that is there and has room for a file.
    return m_media.writable == engine::Answer::Yes
        && discplan::mediaClassOf(m_media.totalBlocks) != discplan::MediaClass::NotDetected
        && discplan::emptyDiscRoom(m_media.totalBlocks, ctx().DataFolder) > 0;
}

// ============================================================ scan and filter

void LargeFile::Command1_Click()
{
    // The free space the pieces may take, compared with the file's size when
    // the split is asked for.
    m_freeBytes = freeBytesOf(ctx().DataFolder);
    m_label14->setText(discplan::groupedWhole(m_freeBytes, true));
    ListingWindow::Command1_Click();
}

void LargeFile::cmdSearch_Click()
{
    // The extension list stays usable while the filter runs; a press meanwhile
    // waits for the next one (the button stays enabled after a changed tick).
    if (m_filtering)
        return;
    m_filtering = true;
    RunContext& c = ctx();
    QPointer<LargeFile> self(this);

    // 1.
    beginScanPass();
    m_list1->setEnabled(true);
    // 2. One disc's usable capacity, in bytes; the files are those a full,
    // incremental or encrypted backup sets aside as too large for its discs.
    m_capacity = discplan::capacityBytes(m_listBlocks);
    m_bytes = 0;
    // 3.
    m_timer4->stop();
    show();
    m_ticks->clear();
    m_timer2->stop();
    const int rows = m_list1->topLevelItemCount();
    m_pb1->setMaximum(qMax(1, rows));
    m_pb1->setValue(0);
    m_listed = 0;

    // 4. The files of the ticked extensions, found in one look at each name.
    discplan::ScanPass pass = scanPassOfList1();
    const auto keepGoing = [&] {
        yieldEvents();
        return !self.isNull();
    };
    if (!pass.match(keepGoing))
        return;
    const qint64 n = m_driveList->count();
    // The files a full, an incremental or an encrypted backup of this disc
    // sets aside as too large, each by its own set as its grouping counts it.
    // An incremental set takes what the last complete full set does not
    // hold as it is now: the set's record is read for it.
    const engine::ChangeReference fullReference = engine::ChangeReference::ofFullSet(
        c.FullState.dateoflist, c.FullState.datecd, c.DataFolder + QStringLiteral("/bin"), [&] { keepGoing(); });
    if (!self)
        return;
    const std::vector<quint8> offered =
        m_set.offeredForSplitting(pass.matches(), pass.extText(), m_listBlocks, c.DataFolder, fullReference,
                                  [this](kinds::Family family) { return everyDiscBytes(family); });

    // The offered files in the order of the extension list; a file whose
    // name ends with two ticked extensions (".gz" and ".tar.gz") is listed
    // once, under the first of them.
    std::vector<bool> listed(size_t(n), false);
    ScanRow row;
    discplan::ScanPass::Steps steps = scanRowSteps(pass, row, keepGoing);
    steps.started = [&c, start = steps.started](int i) {
        c.ExtensionFileCount = 0;
        start(i);
    };
    steps.file = [&](int, quint32 r) {
        if (listed[r] || !offered[r])
            return true;
        const qint64 size = m_driveList->size(r);
        listed[r] = true;
        m_exList->append(r, row.suffix);
        ++row.files;
        row.bytes += size;
        m_bytes += size;
        ++m_listed;
        {
            const QSignalBlocker block(m_list1);
            row.item->setText(3, QString::number(row.files));
            row.item->setText(4, QString::number(row.bytes));
        }
        if (rows > 1 && m_exList->count() <= rows)
            m_list1->scrollToItem(m_list1->topLevelItem(int(m_exList->count()) - 1));
        m_ticks->append(r);
        return true;
    };
    steps.done = [&](int) {
        c.ExtensionFileCount = qint32(row.files);
    };
    if (!pass.walk(steps))
        return;
    // The count of the files found is the count of the files listed.
    c.FilesFound = qint32(qMin<qint64>(m_listed, std::numeric_limits<qint32>::max()));

    // 5. Rescan stays as a changed tick left it. The scan's counters show
    // their last figures (a scan quicker than one tick shows them here).
    endScanPass(m_ticks, &ListingWindow::Timer4_Timer);
    m_list1->setEnabled(true);
    m_command6->setEnabled(true);
    m_command5->setEnabled(true);
    setBusyPointer(false);
    m_filtering = false;

    if (m_ticks->count() > 0) {
        // 6. The list of oversized files, waiting for a tick.
        setLabel28Enabled(true);
        m_list1->hide();
        m_lfView->show();
        yieldEvents();
        platform::clock().sleepMs(500);
        yieldEvents();
    } else if (c.UnattendedRun == 1) {
        // 8.
        m_command7->setEnabled(false);
        nothingToBackup();
    }
    // 7. Nothing listed in a run with a user: the extension list stays.
}

// ============================================================ the tick

int LargeFile::tickedRow() const
{
    for (qint64 i = 0; i < m_ticks->count(); ++i) {
        if (m_ticks->isTicked(i))
            return int(i);
    }
    return -1;
}

void LargeFile::LFDISPLAY_ItemCheck(int row)
{
    m_command7->setEnabled(false);
    m_bytes = 0;
    for (QLabel* l : {m_label6, m_label10, m_label34})
        l->setText(QStringLiteral("0"));
    // One file at most: ticking one unticks the others.
    int count = 0;
    for (qint64 i = 0; i < m_ticks->count(); ++i) {
        if (i == row && m_ticks->isTicked(i)) {
            m_command7->setEnabled(true);
            m_label34->setText(QString::number(++count));
            m_bytes += m_driveList->size(m_ticks->ref(i).row);
            m_label6->setText(discplan::groupedWhole(m_bytes, true));
            m_label10->setText(QString::number(largefile::discsRequired(m_bytes, m_capacity)));
        } else if (i != row) {
            m_ticks->setTicked(i, false);
        }
    }
}

void LargeFile::list1_ColumnClick(int)
{
    // The selected file of the oversized list becomes the ticked one.
    if (m_ticks->count() == 0)
        return;
    m_ticks->untickAll();
    const QModelIndexList selected = m_lfView->selectionModel()->selectedRows();
    const int row = selected.isEmpty() ? -1 : selected.first().row();
    m_ticks->setTicked(row, true);
    LFDISPLAY_ItemCheck(row);
}

// ============================================================ the split

void LargeFile::refuseNoRoom(const QString& text)
{
    // The selection as it was: the user may tick another file or leave.
    m_frame1->hide();
    m_frame11->show();
    m_lfView->setEnabled(true);
    m_list1->setEnabled(true);
    m_command7->setEnabled(tickedRow() >= 0);
    m_command6->setEnabled(true);
    m_command5->setEnabled(true);
    m_cmdSearch->setEnabled(m_searchWasEnabled);
    setLabel28Enabled(true);
    setBusyPointer(false);
    // Logged as every other failure of the split, on one line.
    RunContext& c = ctx();
    c.LastMessage = QString(text).replace(QStringLiteral("\n\n"), QStringLiteral(" "));
    c.LastMessage.replace(QLatin1Char('\n'), QLatin1Char(' '));
    ACCDATA::WriteLogEvent();
    criticalWhileHidden(text);
}

void LargeFile::Command7_Click()
{
    RunContext& c = ctx();
    if (m_job && !m_job->hasFinished())
        return;
    const int ticked = tickedRow();
    if (ticked < 0)
        return;
    // Every disc carries the key file Cvrj asks the password against: one
    // that is not there, sound and the private key's, splits nothing for
    // discs that would open nowhere.
    if (const QString why = compose::discKeyProblem(kind(), c.DataFolder + QStringLiteral("/bin"), c.PrivateKey);
        !why.isEmpty()) {
        failRun(kind().title + QStringLiteral(" - ") + why + QStringLiteral(", nothing was split or burnt"));
        return;
    }
    m_searchWasEnabled = m_cmdSearch->isEnabled();
    // 1.
    m_l59->setText(m_label10->text());
    m_discsRequired = int(largefile::discsRequired(m_bytes, m_capacity));
    // 2. The pieces take as much room as the file.
    if (!(m_freeBytes > m_bytes)) {
        refuseNoRoom(SplitJob::noRoomText(m_freeBytes, m_bytes));
        return;
    }
    // 3.
    m_l28->setText(QStringLiteral("Deleting Old Files"));
    m_l50->setText(m_label14->text());
    m_frame11->hide();
    m_frame1->show();
    // The pieces bear the file's name: their folder is its owner's alone.
    platform::makePrivateFolders(splitjob::piecesFolder(c.DataFolder));
    yieldEvents();
    // 4. The split works on the list as it stands: nothing in it changes
    // until the split ends.
    m_lfView->show();
    m_listView2->hide();
    m_list1->hide();
    m_l46->setText(m_label12->text());
    m_l44->setText(m_label10->text());
    disableSearchCommands();
    m_lfView->setEnabled(false);
    m_list1->setEnabled(false);
    // 5. By folder.
    FileRefList::Refs refs = m_ticks->refs();
    std::stable_sort(refs.begin(), refs.end(), [this](const FileRefList::Ref& a, const FileRefList::Ref& b) {
        return QString::compare(m_driveList->folder(a.row), m_driveList->folder(b.row), Qt::CaseInsensitive) < 0;
    });
    m_ticks->setRefs(std::move(refs));
    setBusyPointer(true);
    yieldEvents();
    repaint();

    // 6. The split runs off the window thread; Timer1 shows how far it is.
    splitjob::SplitRequest req;
    for (qint64 i = 0; i < m_ticks->count(); ++i) {
        const quint32 r = m_ticks->ref(i).row;
        req.rows.push_back({m_ticks->isTicked(i), m_driveList->name(r).toString(), QString::number(m_driveList->size(r)),
                            m_driveList->folder(r), m_driveList->dateText(r), m_driveList->identity(r)});
    }
    req.startRow = 1;
    req.selectedBytes = m_bytes;
    req.capacity = m_capacity;
    req.dataFolder = c.DataFolder;
    req.discsRequired = m_discsRequired;
    // The catalogues are written beside the last set's, and replace them
    // when this set's row is stored.
    m_newLists = std::make_shared<engine::NewSetLists>(kinds::Family::LargeFile, c.DataFolder + QStringLiteral("/bin"));
    req.lists = m_newLists;
    m_splitRows = req.rows;
    m_job = std::make_unique<SplitJob>(std::move(req));
    SplitJob* job = m_job.get();
    connect(job, &platform::Job::step, this, [this](qint64 row, const QString& name) {
        m_l33->setText(QString::number(row));
        m_l49->setText(name);
        const QString sizeText = m_splitRows.value(int(row) - 1).sizeText;
        m_l56->setText(discplan::groupedWhole(sizeText.toLongLong(), false));
    });
    connect(job, &SplitJob::pieceStarted, this, [this, job](int piece, int disc, qint64 limit) {
        m_l52->setText(QString::number(piece));
        m_l59->setText(QString::number(disc) + QLatin1Char('/') + QString::number(m_discsRequired));
        m_pbar1->setRange(0, qMax(1, chunks(limit)));
        m_pbar1->setValue(0);
        if (piece == 1) {
            m_pbar2->setRange(0, qMax(1, chunks(job->state().fileBytes + splitjob::kChunkBytes)));
            m_pbar2->setValue(0);
        }
    });
    connect(job, &platform::Job::finished, this, &LargeFile::splitFinished);
    m_clock = largefile::SplitClock();
    m_splitTimer->start(platform::clock().scaled(1000));
    m_l28->setText(QStringLiteral("Splitting Files"));
    job->start();
}

void LargeFile::Timer1_Timer()
{
    if (!m_job || !m_splitTimer->isActive())
        return;
    const SplitState s = m_job->state();
    m_l55->setText(discplan::groupedWhole(s.SplitPieceBytes, false) + QStringLiteral(" / ")
                   + discplan::groupedWhole(s.SplitRemaining, true));
    m_pbar1->setValue(qMin(m_pbar1->maximum(), chunks(s.SplitPieceBytes)));
    m_pbar2->setValue(qMin(m_pbar2->maximum(), chunks(s.fileBytes + splitjob::kChunkBytes - s.SplitRemaining)));
    const QString left = m_clock.tick(s.SplitPieceBytes, s.SplitRemaining);
    if (!left.isEmpty())
        m_l28->setText(left);
    m_l61->setText(discplan::groupedWhole(s.SplitDiscLeft - s.SplitPieceBytes, false));
    m_l50->setText(discplan::groupedWhole(freeBytesOf(ctx().DataFolder), true));
}

void LargeFile::splitFinished()
{
    RunContext& c = ctx();
    m_l28->setText(QStringLiteral("Finished"));
    m_splitTimer->stop();
    const SplitState s = m_job->state();
    // (A split that failed gave its catalogues up.)
    const std::shared_ptr<engine::NewSetLists> lists = std::move(m_newLists);
    switch (m_job->outcome()) {
    case SplitJob::Outcome::NoRoom:
        refuseNoRoom(s.SplitError);
        return;
    case SplitJob::Outcome::Failed:
        setBusyPointer(false);
        hide();
        // Logged as every other failure of the run; the split has already
        // removed what it wrote, so a full disc has room for the row.
        c.LastMessage = s.SplitError;
        ACCDATA::WriteLogEvent();
        statuswindows::showFault(c.BackupKindText, s.SplitError);
        c.BusyFlag = 0;
        // The run is over: a scheduled start must not find it still busy.
        busymarker::remove();
        requests::arm(QStringLiteral("Menu.CloseListingForm"), 1000);
        return;
    case SplitJob::Outcome::Split:
        break;
    }
    // The new set, recorded before the writer may start on it.
    QString error;
    bool isTheSet = false;
    if (!becomeTheSet(*lists, s.SplitDiscsUsed, &error, &isTheSet)) {
        // A set that is not recorded can't be burnt or continued: its pieces
        // only take room. (One that is keeps them for its next start.)
        if (!isTheSet)
            removeSetWork();
        failRun(error);
        return;
    }
    c.DiscCount = s.SplitDiscsUsed;
    c.CurrentDisc = s.SplitDiscsUsed;
    setBusyPointer(false);
    hide();
    requests::arm(writerRequest(), 1000);
}
