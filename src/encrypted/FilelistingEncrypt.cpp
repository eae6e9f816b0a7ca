#include "encrypted/FilelistingEncrypt.h"

#include "base/KeyStore.h"
#include "engine/DiscComposer.h"
#include "engine/WorkTree.h"
#include "base/encypher.h"
#include "guibase/Twips.h"
#include "engine/ListingRules.h"
#include "platform/Clock.h"
#include "platform/Drives.h"
#include "platform/Paths.h"
#include "platform/PrivateFile.h"
#include "shell/ACCDATA.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"

#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QStorageInfo>
#include <QTimer>
#include <QTreeWidget>

#include <climits>

namespace {

int s_passWorkers = 0;

QString binFolder()
{
    return ctx().DataFolder + QStringLiteral("/bin");
}

// The list of the files that failed in the pass.
QString errorListPath()
{
    return binFolder() + QStringLiteral("/ErrorEncrypt.csv");
}

} // namespace

// ============================================================ construction

EncryptedListing::EncryptedListing(ListingProfile profile)
    : ListingWindow(std::move(profile))
{
    m_command7->setText(QStringLiteral("Encrypt && Backup Files >>"));

    // "HD Free Space" below the counters.
    auto* counters = qobject_cast<QGridLayout*>(m_frame11->layout());
    const int row = counters->rowCount();
    counters->addWidget(new QLabel(QStringLiteral("HD Free Space"), m_frame11), row, 0);
    m_label56 = new QLabel(m_frame11);
    m_label56->setObjectName(QStringLiteral("Label56"));
    m_label56->setFrameShape(QFrame::Panel);
    m_label56->setFrameShadow(QFrame::Sunken);
    m_label56->setAlignment(Qt::AlignCenter);
    // Room for the free bytes of a large disc with their separators.
    m_label56->setMinimumWidth(m_label56->fontMetrics().horizontalAdvance(QStringLiteral(" 99,999,999,999,999 ")));
    counters->addWidget(m_label56, row, 1);

    // The "Encrypting Files" panel shares the panels' place.
    if (auto* area = qobject_cast<QGridLayout*>(m_frame7->parentWidget()->layout()))
        area->addWidget(buildEncryptingPanel(), 0, 0);

    m_timer6 = new QTimer(this);
    m_timer6->setObjectName(QStringLiteral("Timer6"));
    connect(m_timer6, &QTimer::timeout, this, &EncryptedListing::Timer6_Timer);
}

EncryptedListing::~EncryptedListing() = default;

QWidget* EncryptedListing::buildEncryptingPanel()
{
    m_frame2 = new QGroupBox(QStringLiteral("Encrypting Files"), this);
    m_frame2->setObjectName(QStringLiteral("Frame2"));
    auto* g = new QGridLayout(m_frame2);
    g->setVerticalSpacing(4);
    QFont bold(QStringLiteral("Verdana"));
    bold.setPointSizeF(8.25);
    bold.setBold(true);
    auto value = [&](const char* name) {
        auto* l = new QLabel(m_frame2);
        l->setObjectName(QString::fromLatin1(name));
        l->setFont(bold);
        return l;
    };
    m_label32 = value("Label32");
    m_label15 = value("Label15");
    m_label33 = value("Label33");
    m_label45 = value("Label45");
    m_label47 = value("Label47");
    m_progress = new QProgressBar(m_frame2);
    m_progress->setObjectName(QStringLiteral("Progress"));
    m_progress->setTextVisible(false);
    const struct {
        const char* caption;
        QWidget* value;
    } rows[] = {{"  Current File Name", m_label32},          {"  Overall Progress", m_progress},
                {"  Bytes Completed", m_label15},            {"  Number of Files to Encrypt", m_label33},
                {"  Number of Files Encrypted", m_label45}, {"Number of Files Failed", m_label47}};
    int r = 0;
    for (const auto& row : rows) {
        g->addWidget(new QLabel(QString::fromLatin1(row.caption), m_frame2), r, 0);
        g->addWidget(row.value, r, 1);
        ++r;
    }
    g->setColumnStretch(1, 1);
    g->setRowStretch(r, 1);
    m_frame2->hide();
    return m_frame2;
}

void EncryptedListing::setPassWorkers(int workers)
{
    s_passWorkers = qMax(0, workers);
}

// ============================================================ load

void EncryptedListing::onLoad()
{
    // The skeleton's load: the busy marker, the lists emptied, the data
    // folder, the encrypted lists of an earlier run (e*.csv, which also
    // takes the writer's error lists) deleted, the writer selected. The
    // unattended window's detection waits until the work tree is ready.
    ListingWindow::onLoad();
    if (m_timer1)
        m_timer1->stop();

    // The enciphered copies of an earlier listing go; the pass starts from
    // an empty work tree.
    forms::load(QStringLiteral("tidying"));
    yieldEvents();
    const QString old = encryptpass::workTree(ctx().DataFolder);
    yieldEvents();
    DeleteFolderIfExists(old);
    forms::unload(QStringLiteral("tidying"));
    // The enciphered copies lie under the names of the user's folders and
    // files: the folder is its owner's alone.
    platform::makePrivateFolders(binFolder() + QStringLiteral("/ENCODE"));

    yieldEvents();
    m_label56->setText(QLocale(QLocale::English).toString(freeBytesForWorkTree()));
    repaint();
    yieldEvents();

    if (m_timer1) {
        m_timer1->start(platform::clock().scaled(100));
        return;
    }
    // The manual window detects the disc at once.
    m_diskInfo->show();
    m_command1->setEnabled(true);
    m_command2->setEnabled(true);
    m_command3->setEnabled(true);
    Command3_Click();
}

void EncryptedListing::onUnload()
{
    // A pass still running stops; its file in progress leaves no copy, and
    // the run ends without a set: the copies made so far go too.
    if (m_job) {
        m_job->requestStop();
        delete m_job;
        removeRunWorkFiles();
    }
    m_fileKey.clear();
    ListingWindow::onUnload();
}

qint64 EncryptedListing::freeBytesForWorkTree() const
{
    QStorageInfo fs(encryptpass::workTree(ctx().DataFolder));
    fs.refresh();
    return fs.isValid() ? fs.bytesAvailable() : 0;
}

// ============================================================ the command

void EncryptedListing::afterFilter()
{
    if (m_p.unattended) {
        ListingWindow::afterFilter();
        return;
    }
    // The command is offered whatever the filter selected; without files it
    // does nothing.
    m_command7->setEnabled(true);
}

void EncryptedListing::Command7_Click()
{
    if (m_job)
        return;
    // 1.-2. Room for the enciphered copies on the work tree's file system as
    // it is now (each copy is its file plus 12 to 19 bytes).
    std::vector<qint64> sizes;
    sizes.reserve(size_t(m_exList->count()));
    for (const FileRefList::Ref& r : m_exList->refs())
        sizes.push_back(m_driveList->size(r.row));
    const qint64 required = encryptpass::roomNeeded(sizes);
    const qint64 free = freeBytesForWorkTree();
    if (free <= required) {
        const QString diskspace = QStringLiteral("Diskspace = ") + QString::number(free);
        const QString needed = QStringLiteral("Required =  ") + discplan::selectedMBText(required);
        if (m_p.unattended) {
            // Nobody is there to make room: the run ends.
            failPass(kind().title + QStringLiteral(" - Insufficient Disk Space to Encrypt Files. ") + diskspace
                     + QStringLiteral(", ") + needed);
        } else {
            criticalWhileHidden(QStringLiteral("Insufficient Disk Space to Encrypt Files.\n\n") + diskspace
                                + QLatin1Char('\n') + needed);
        }
        return;
    }

    // 3.
    m_list1->setPalette(QPalette());

    // 4. Only the banner and the "Encrypting Files" panel show.
    if (m_exList->count() > 0) {
        hide();
        setFixedHeight(tw(m_p.unattended ? 3795 : 3705));
        m_frame6->hide();
        m_frame2->show();
        show();
        EncryptSelectedFiles();
        return;
    }
    // 5.
    if (m_p.unattended)
        nothingToBackup();
}

bool EncryptedListing::keyFileMatches(QString* why) const
{
    *why = compose::discKeyProblem(kind(), binFolder(), ctx().PrivateKey);
    return why->isEmpty();
}

void EncryptedListing::failPass(const QString& message)
{
    m_timer6->stop();
    if (m_job) {
        // Also from the job's own finished(): it goes once that returns.
        m_job->disconnect(this);
        m_job->requestStop();
        m_job->deleteLater();
        m_job = nullptr;
    }
    m_fileKey.clear();
    failRun(message);
}

void EncryptedListing::failRun(const QString& message)
{
    removeRunWorkFiles();
    ListingWindow::failRun(message);
}

void EncryptedListing::removeRunWorkFiles()
{
    m_errorList.reset();
    DeleteFolderIfExists(encryptpass::workTree(ctx().DataFolder));
    QFile::remove(platform::findNoCase(binFolder(), QStringLiteral("ErrorEncrypt.csv")));
}

// ============================================================ the pass

void EncryptedListing::EncryptSelectedFiles()
{
    // 1.-2. The file key, checked against the key file the discs will carry
    // before anything is enciphered under it.
    m_fileKey = cipher::fileCipherKey(ctx().PrivateKey);
    QString why;
    keyFileMatches(&why);
    // The work tree says it is of this version's layout (the writer brings a
    // tree that does not to it before it burns from it).
    const QString tree = encryptpass::workTree(ctx().DataFolder);
    if (!why.isEmpty() || !placerule::markWorkTree(tree, &why)) {
        failPass(kind().title + QStringLiteral(" - ") + why + QStringLiteral(", nothing was enciphered or burnt"));
        return;
    }

    // 3. Every row of EXLIST, in list order.
    const platform::DriveMap drives = platform::DriveMap::current();
    encryptpass::PassFiles files;
    // Each folder's native form and its drive's folder, which the files
    // below it are reached from.
    QHash<quint32, QPair<QString, QString>> nativeFolder;
    QHash<quint64, QString> copyFolder;
    for (const FileRefList::Ref& r : m_exList->refs()) {
        const quint32 folder = m_driveList->folderId(r.row);
        auto n = nativeFolder.find(folder);
        if (n == nativeFolder.end()) {
            const QString& driveForm = m_driveList->folderById(folder);
            const platform::Drive* d = drives.find(driveForm.left(2));
            n = nativeFolder.insert(folder, {d ? d->root : QString(), drives.toNative(driveForm)});
        }
        const quint64 pair = quint64(r.suffix) << 32 | folder;
        auto c = copyFolder.find(pair);
        if (c == copyFolder.end())
            c = copyFolder.insert(
                pair, encryptpass::copyFolder(tree, m_exList->suffixText(r.suffix), m_driveList->folderById(folder)));
        files.add(n.value().first, n.value().second, c.value(), m_driveList->name(r.row), m_driveList->size(r.row),
                  m_driveList->identity(r.row));
    }
    const qint64 count = files.count();
    m_failed.assign(size_t(count), false);
    m_encrypted = 0;
    m_failedCount = 0;
    m_firstFailure.clear();
    m_failureCauses.clear();
    m_causeIndex.clear();
    m_errorList.reset();
    // The overall bar and the bytes count the whole run: every file's
    // cipher buffer.
    m_runBytes = 0;
    for (qint64 i = 0; i < count; ++i)
        m_runBytes += cipher::encypher::bufferLength(files.size(i));
    m_doneBefore = 0;
    m_current = 0;
    m_currentLength = count > 0 ? cipher::encypher::bufferLength(files.size(0)) : 0;
    m_bytesDone = 0;
    m_barShift = 0;
    while ((m_runBytes >> m_barShift) > INT_MAX)
        ++m_barShift;
    m_label33->setText(QString::number(count));
    m_label45->setText(QStringLiteral("0"));
    m_label47->setText(QStringLiteral("0"));
    m_label32->clear();
    m_label15->clear();
    m_progress->setRange(0, int(m_runBytes >> m_barShift));
    m_progress->setValue(0);

    m_job = new encryptpass::EncryptPassJob(std::move(files), m_fileKey, s_passWorkers, this);
    connect(m_job, &platform::Job::step, this, &EncryptedListing::onPassStep);
    connect(m_job, &platform::Job::progress, this, &EncryptedListing::onPassProgress);
    connect(m_job, &encryptpass::EncryptPassJob::filesDone, this, &EncryptedListing::onFilesDone);
    connect(m_job, &platform::Job::finished, this, &EncryptedListing::onPassFinished);
    setBusyPointer(true);
    m_timer6->start(platform::clock().scaled(100));
    m_job->start();
}

void EncryptedListing::onPassStep(qint64 index, const QString& name)
{
    m_label32->setText(name);
    // Every file before this one is done (failed or not): its buffer counts.
    if (m_job) {
        for (; m_current < index; ++m_current)
            m_doneBefore += cipher::encypher::bufferLength(m_job->files().size(m_current));
        m_currentLength = cipher::encypher::bufferLength(m_job->files().size(index));
    }
    m_bytesDone = 0;
}

void EncryptedListing::onPassProgress(qint64 done, qint64)
{
    m_bytesDone = done;
}

qint64 EncryptedListing::runBytesDone() const
{
    // The offset is L once the file's buffer is done.
    return qMin(m_doneBefore + qBound<qint64>(0, m_bytesDone, m_currentLength), m_runBytes);
}

void EncryptedListing::showRunProgress()
{
    const qint64 done = runBytesDone();
    m_progress->setValue(int(done >> m_barShift));
    m_label15->setText(QString::number(done));
}

void EncryptedListing::Timer6_Timer()
{
    showRunProgress();
}

void EncryptedListing::onFilesDone(qint64 first, const QVector<encryptpass::FileOutcome>& outcomes)
{
    for (qsizetype k = 0; k < outcomes.size(); ++k) {
        const qint64 i = first + k;
        if (outcomes[k].ok) {
            ++m_encrypted;
            continue;
        }
        // The failure steps: the row loses its mark and is recorded.
        m_failed[size_t(i)] = true;
        ++m_failedCount;
        const FileRefList::Ref& r = m_exList->ref(i);
        const QString file = m_driveList->folder(r.row) + m_driveList->name(r.row).toString();
        if (m_firstFailure.isEmpty())
            m_firstFailure = file + QStringLiteral(": ") + outcomes[k].error;
        const QString& reason = outcomes[k].reason.isEmpty() ? outcomes[k].error : outcomes[k].reason;
        auto cause = m_causeIndex.constFind(reason);
        if (cause == m_causeIndex.constEnd()) {
            cause = m_causeIndex.insert(reason, m_failureCauses.size());
            m_failureCauses.push_back({reason, file, 0});
        }
        ++m_failureCauses[cause.value()].files;
        if (!m_errorList)
            m_errorList = std::make_unique<listfile::Writer>(errorListPath(), listfile::Writer::Append);
        QVector<listfile::Field> f = m_set.discRecord(r);
        // The record keeps the listed size; the last field says why.
        f.push_back(listfile::text(outcomes[k].changed ? outcomes[k].error : QStringLiteral("Failed to Encrypt")));
        m_errorList->write(f);
    }
    m_label45->setText(QString::number(m_encrypted));
    m_label47->setText(QString::number(m_failedCount));
}

void EncryptedListing::onPassFinished(bool ok)
{
    if (!ok) {
        failPass(kind().title + QStringLiteral(" - the selected files could not be enciphered: ")
                 + (m_job ? m_job->errorString() : QString()));
        return;
    }
    m_job->deleteLater();
    m_job = nullptr;
    // Every file was tried: the whole run is done.
    m_doneBefore = m_runBytes;
    showRunProgress();
    // The last figures stay in sight for a moment.
    QTimer::singleShot(platform::clock().scaled(2000), this, &EncryptedListing::finishPass);
}

void EncryptedListing::logPassFailures()
{
    RunContext& c = ctx();
    for (const FailureCause& f : m_failureCauses) {
        c.LastMessage = f.files == 1
            ? QStringLiteral("Failed to Encrypt %1 - %2").arg(f.firstFile, f.reason)
            : QStringLiteral("Failed to Encrypt %1 files, the first %2 - %3").arg(f.files).arg(f.firstFile, f.reason);
        ACCDATA::WriteLogEvent();
    }
    m_failureCauses.clear();
    m_causeIndex.clear();
}

void EncryptedListing::finishPass()
{
    m_timer6->stop();
    setBusyPointer(false);
    // The files left out and why, before anything else is logged.
    logPassFailures();
    if (m_errorList && !m_errorList->commit()) {
        failPass(kind().title + QStringLiteral(" - the list of files that failed to encrypt could not be written: ")
                 + errorListPath() + QLatin1Char(' ') + m_errorList->errorString());
        return;
    }
    m_errorList.reset();
    if (m_encrypted == 0) {
        failPass(kind().title + QStringLiteral(" - none of the %1 selected files could be enciphered (%2), no backup "
                                               "list was written")
                                    .arg(m_failedCount)
                                    .arg(m_firstFailure));
        return;
    }
    // What the discs will carry must open what was enciphered.
    QString why;
    if (!keyFileMatches(&why)) {
        failPass(kind().title + QStringLiteral(" - ") + why + QStringLiteral(", nothing was burnt"));
        return;
    }
    m_fileKey.clear();

    // Files that failed go into no list.
    FileRefList::Refs kept;
    kept.reserve(size_t(m_encrypted));
    const FileRefList::Refs& refs = m_exList->refs();
    for (size_t i = 0; i < refs.size(); ++i) {
        if (!m_failed[i])
            kept.push_back(refs[i]);
    }
    m_set.takeSelection(std::move(kept));
    BuildEncryptedDiscLists();
}

bool EncryptedListing::isMarked(qint64 row) const
{
    return row >= 0 && row < m_exList->count() && !(size_t(row) < m_failed.size() && m_failed[size_t(row)]);
}

void EncryptedListing::BuildEncryptedDiscLists()
{
    m_timer6->stop();
    BuildFullBackupDiscLists();
}

// ============================================================ the two windows

FilelistingMANEncrypt::FilelistingMANEncrypt()
    : EncryptedListing(makeProfile())
{
    addRequest(QStringLiteral("CloseInsertDisk"), [] { forms::unload(QStringLiteral("InsertDisk")); });
}

ListingProfile FilelistingMANEncrypt::makeProfile()
{
    ListingProfile p;
    p.formName = QStringLiteral("FilelistingMANEncrypt");
    p.family = kinds::Family::Encrypted;
    p.hasEditor = true;
    p.list1TicksStored = true;
    p.detectWithoutErase = true;
    p.createdColumns = false;
    p.bannerTitle = QStringLiteral("Encrypted Backup");
    p.searchPanelCaption = QStringLiteral("File Search");
    p.command6Caption = QStringLiteral(" Exit / Media Detect");
    p.filterTimerMs = 500;
    p.heightTwips = 5760;
    return p;
}

FilelistingAutoEncrypt::FilelistingAutoEncrypt()
    : EncryptedListing(makeProfile())
{
    addRequest(QStringLiteral("CloseInsertDisk"), [] { forms::unload(QStringLiteral("InsertDisk")); });
    addRequest(QStringLiteral("CloseInsertDiskAUTO"), [] { forms::unload(QStringLiteral("InsertDiskAUTO")); });
}

ListingProfile FilelistingAutoEncrypt::makeProfile()
{
    // The manual window run without a user: no extension editor, no box
    // that waits in a scheduled run.
    ListingProfile p = FilelistingMANEncrypt::makeProfile();
    p.formName = QStringLiteral("FilelistingAutoEncrypt");
    p.unattended = true;
    p.scheduledFailureEnds = true;
    p.hasEditor = false;
    p.detectWithoutErase = false;
    p.bannerTitle = QStringLiteral("Unattended Encrypted Backup");
    p.list1FirstHeader = QStringLiteral("Suffix");
    p.mediaPanelCaption = QStringLiteral("Media Detected");
    p.mediaPictureName = QStringLiteral("Image4");
    p.heightTwips = 3795;
    return p;
}
