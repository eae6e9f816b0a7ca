// FILINF's disc commands: the error logs, the disc check, opening files and
// the restore. The check and the restore read and write gigabytes, so they
// run as jobs; the window shows what they send and keeps every command that
// could start another check, copy or session change disabled until they end.
#include "viewer/FILINF.h"

#include "base/ListFile.h"
#include "platform/Clock.h"
#include "guibase/ColumnWidths.h"
#include "platform/Drives.h"
#include "guibase/MessageBox.h"
#include "disctools/Desktop.h"
#include "disctools/DiscFile.h"
#include "viewer/DiscInfo.h"
#include "viewer/DiscRestore.h"
#include "viewer/DiscVerify.h"
#include "viewer/FailureTexts.h"
#include "disctools/PrivateFolder.h"
#include "disctools/ProgramEnd.h"
#include "viewer/ViewerModels.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <array>

namespace viewer {

using columns::CellText;
using columns::fitColumns;
using columns::widenToFit;

namespace {

QLabel* makeLabel(const QString& text, const QString& name, QWidget* parent, const QRect& r)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setGeometry(r);
    return l;
}

// A count shown in a sunken box.
QLabel* makeCount(const QString& name, QWidget* parent, const QRect& r)
{
    QLabel* l = makeLabel(QString(), name, parent, r);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// A list the program fills shows the button face while it is greyed.
void setListBackground(QTreeView* v, bool window)
{
    v->setBackgroundRole(window ? QPalette::Base : QPalette::Button);
    v->viewport()->setBackgroundRole(window ? QPalette::Base : QPalette::Button);
}

const QString kOriginalLocation = QStringLiteral("ORIGINAL LOCATION");

} // namespace

// ---------------------------------------------------------------- building

QPushButton* FILINF::commandAt(const QString& caption, const QString& name, QWidget* parent, const QRect& r)
{
    QPushButton* b = makeButton(caption, name, parent);
    b->setGeometry(r);
    return b;
}

QTreeView* FILINF::viewAt(const QString& name, QWidget* parent, const QRect& r)
{
    QTreeView* v = makeList(name, parent);
    v->header()->setSectionsClickable(false);
    v->setGeometry(r);
    v->show();
    return v;
}

void FILINF::buildVerifyView()
{
    QWidget* f2 = m_frame2;
    const int w = f2->width();
    const int half = (w - 24) / 2;
    makeLabel(QStringLiteral("File Size Verified"), QStringLiteral("Label1"), f2, QRect(8, 8, half, 16));
    makeLabel(QStringLiteral("File missing / Size verification incorrect"), QStringLiteral("Label2"), f2,
              QRect(16 + half, 8, half, 16));
    m_list5Model = new CheckedFilesModel(this);
    m_list5 = viewAt(QStringLiteral("List5"), f2, QRect(8, 26, half, 250));
    m_list5->setModel(m_list5Model);
    m_list6Model = new ProblemsModel(*m_list5Model, this);
    m_list6 = viewAt(QStringLiteral("List6"), f2, QRect(16 + half, 26, half, 250));
    m_list6->setModel(m_list6Model);
    m_list7Model = new TextRowsModel({QStringLiteral("  Filenames"), QStringLiteral("  Result")}, this);
    m_list7 = viewAt(QStringLiteral("List7"), f2, QRect(8, 26, 10, 10));
    m_list7->setModel(m_list7Model);
    m_list7->hide();

    // The four counts in a row under the lists.
    struct Count {
        const char* heading;
        const char* headingName;
        const char* valueName;
        QLabel** value;
    };
    const Count counts[] = {{"Errors in Logs", "Label15", "Label17", &m_label17},
                            {"Errors Found", "Label18", "Label16", &m_label16},
                            {"Files in Backup", "Label19", "Label20", &m_label20},
                            {"Files OK", "Label21", "Label22", &m_label22}};
    const int cw = (w - 16) / 4;
    int x = 8;
    for (const Count& c : counts) {
        makeLabel(QString::fromLatin1(c.heading), QString::fromLatin1(c.headingName), f2, QRect(x, 284, cw - 8, 16));
        *c.value = makeCount(QString::fromLatin1(c.valueName), f2, QRect(x, 300, cw - 8, 22));
        x += cw;
    }
    const int by = f2->height() - 40;
    m_command14 = commandAt(QStringLiteral("Stop Verify"), QStringLiteral("Command14"), f2, QRect(8, by, 120, 28));
    // The stop stays clickable with the arrow while the check shows the
    // hourglass.
    m_command14->setCursor(Qt::ArrowCursor);
    m_command6 = commandAt(QStringLiteral("<<  Back"), QStringLiteral("Command6"), f2, QRect(w - 256, by, 120, 28));
    m_command4 = commandAt(QStringLiteral("Exit"), QStringLiteral("Command4"), f2, QRect(w - 128, by, 120, 28));

    m_list4Model = new TextRowsModel(
        {QStringLiteral("  Error"), QStringLiteral("  Filename"), QStringLiteral("  Original Directory")}, this);
    m_list4->setModel(m_list4Model);
    for (QTreeView* v : {m_list4, m_list5, m_list6})
        fitColumns(v);

    connect(m_command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(m_command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
    connect(m_command14, &QPushButton::clicked, this, [this] { Command14_Click(); });
    connect(m_command6, &QPushButton::clicked, this, [this] { Command6_Click(); });
    connect(m_command4, &QPushButton::clicked, this, [] { disctools::EndProgram(); });
    connect(m_list6, &QTreeView::clicked, this, [this] { List6_Click(); });
    connect(m_command9, &QPushButton::clicked, this, [this] { Command9_Click(); });
}

void FILINF::buildCopyFrame()
{
    QWidget* f3 = m_frame3;
    const int w = f3->width(), h = f3->height();
    auto* box = new QGroupBox(QStringLiteral(" File List"), f3);
    box->setObjectName(QStringLiteral("Frame3Box"));
    box->setGeometry(4, 4, w - 8, 286);

    m_check1 = new QCheckBox(QStringLiteral("Original Location "), box);
    m_check1->setObjectName(QStringLiteral("Check1"));
    m_check1->setGeometry(12, 28, 160, 20);
    m_check1->setChecked(true);
    m_check2 = new QCheckBox(QStringLiteral("Different Location"), box);
    m_check2->setObjectName(QStringLiteral("Check2"));
    m_check2->setGeometry(12, 52, 160, 20);
    makeLabel(QStringLiteral("Files Copied To:-"), QStringLiteral("Label3"), box, QRect(180, 22, 200, 16));
    m_text1 = new QLineEdit(kOriginalLocation, box);
    m_text1->setObjectName(QStringLiteral("Text1"));
    m_text1->setGeometry(180, 40, w - 200, 24);
    m_text1->setReadOnly(true);
    m_text1->setMaxLength(250);
    m_text1->setAlignment(Qt::AlignCenter);
    makeLabel(QStringLiteral("Select Drive"), QStringLiteral("Label4"), box, QRect(12, 80, 160, 16));
    m_drive2 = new QComboBox(box);
    m_drive2->setObjectName(QStringLiteral("Drive2"));
    m_drive2->setGeometry(12, 98, 160, 24);
    makeLabel(QStringLiteral("Select Folder"), QStringLiteral("Label8"), box, QRect(180, 80, 160, 16));
    m_dir1Model = new QFileSystemModel(this);
    m_dir1Model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    m_dir1 = viewAt(QStringLiteral("Dir1"), box, QRect(180, 98, w - 200, 176));
    m_dir1->setHeaderHidden(true);
    m_dir1->setRootIsDecorated(true);
    m_dir1->setItemsExpandable(true);
    for (QWidget* c : {static_cast<QWidget*>(m_drive2), static_cast<QWidget*>(m_dir1)}) {
        c->setEnabled(false);
        c->setBackgroundRole(QPalette::Button);
    }

    // The result list covers the mode controls during a run.
    m_list9 = viewAt(QStringLiteral("list9"), box, QRect(8, 20, w - 24, 258));
    m_list9Model = new RestoreResultsModel(m_discStore, this);
    m_list9->setModel(m_list9Model);
    fitColumns(m_list9);
    m_list9->hide();

    m_frame4 = new QFrame(f3);
    m_frame4->setObjectName(QStringLiteral("Frame4"));
    m_frame4->setGeometry(4, 292, w - 8, 50);
    m_frame4->hide();
    makeLabel(QStringLiteral("Overall"), QStringLiteral("PB1Label"), m_frame4, QRect(4, 4, 80, 18));
    m_pb1 = new QProgressBar(m_frame4);
    m_pb1->setObjectName(QStringLiteral("PB1"));
    m_pb1->setGeometry(86, 4, 170, 18);
    m_pb1->setTextVisible(false);
    makeLabel(QStringLiteral("Current File "), QStringLiteral("PB2Label"), m_frame4, QRect(4, 28, 80, 18));
    m_pb2 = new QProgressBar(m_frame4);
    m_pb2->setObjectName(QStringLiteral("PB2"));
    m_pb2->setGeometry(86, 28, 170, 18);
    m_pb2->setTextVisible(false);
    m_pb2->setRange(0, 1000);
    // Every file of a run is counted once: under its own name, under a
    // numbered one, or not brought back; the three add up to the total.
    struct Count {
        const char* heading;
        const char* name;
        QLabel** value;
        QLabel** headingLabel;
    };
    const Count counts[] = {{"Total Files", "Label25", &m_label25, nullptr},
                            {"Success", "Label23", &m_label23, nullptr},
                            {"Copied as", "Label24", &m_label24, &m_label24Heading},
                            {"Failed", "Label14", &m_label14, nullptr}};
    int x = 264;
    for (const Count& c : counts) {
        QLabel* heading = makeLabel(QString::fromLatin1(c.heading), QString::fromLatin1(c.name) + QStringLiteral("Heading"),
                                    m_frame4, QRect(x, 4, 76, 18));
        if (c.headingLabel)
            *c.headingLabel = heading;
        *c.value = makeCount(QString::fromLatin1(c.name), m_frame4, QRect(x, 24, 76, 22));
        x += 82;
    }

    const int by = h - 40;
    m_command10 = commandAt(QStringLiteral("<<   Back"), QStringLiteral("Command10"), f3, QRect(8, by, 120, 28));
    m_command7 = commandAt(QStringLiteral("Exit"), QStringLiteral("Command7"), f3, QRect(136, by, 120, 28));
    m_command8 = commandAt(QStringLiteral("Copy File(s)   >>"), QStringLiteral("Command8"), f3,
                             QRect(w - 168, by, 160, 28));

    m_timer2 = new QTimer(this);
    connect(m_timer2, &QTimer::timeout, this, [this] { Timer2_Timer(); });

    connect(m_command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    // A click on a check box of the pair is answered as its mouse-up.
    connect(m_check1, &QCheckBox::clicked, this, [this] { Check1_MouseUp(); });
    connect(m_check2, &QCheckBox::clicked, this, [this] { Check2_MouseUp(); });
    connect(m_drive2, &QComboBox::activated, this, [this] { Drive2_Change(); });
    connect(m_dir1, &QTreeView::clicked, this, [this] { Dir1_Change(); });
    connect(m_dir1, &QTreeView::activated, this, [this] { Dir1_Change(); });
    connect(m_command8, &QPushButton::clicked, this, [this] { Command8_Click(); });
    connect(m_command10, &QPushButton::clicked, this, [this] { Command10_Click(); });
    connect(m_command7, &QPushButton::clicked, this, [] { disctools::EndProgram(); });
}

bool FILINF::jobRunning() const
{
    return m_readJob || m_verifyJob || m_restoreJob;
}

verify::VerifyJob* FILINF::verifyJob() const
{
    return m_verifyJob;
}

restore::RestoreJob* FILINF::restoreJob() const
{
    return m_restoreJob;
}

// ---------------------------------------------------------------- error logs

void FILINF::Command1_Click()
{
    beginErrorLogLoad();
    showErrorLogs(verify::readErrorLogs(SessionPath, files(SessionPath)));
}

void FILINF::beginErrorLogLoad()
{
    // 1.
    m_command1->setEnabled(false);
    m_text2->setEnabled(false);
    m_label12->clear();
    setStatus(QStringLiteral("Loading Error Logs"));
    m_combo1->setEnabled(false);
    m_combo2->setEnabled(false);
    m_list3->hide();
    m_list8->hide();
    m_listView1->hide();
    m_list4Model->clear();
    m_list3Model->clear();
    m_list4->hide();
    m_list4->setEnabled(false);
    for (QPushButton* b : {m_command2, m_command3, m_command9})
        b->setEnabled(false);
    setChooserPlaceholder(m_combo2);
    repaint();
}

bool FILINF::showErrorLogs(const verify::ErrorLogs& logs)
{
    // 2. - 5. (as read)
    std::vector<QStringList> rows;
    rows.reserve(logs.rows.size());
    for (const verify::LogRow& r : logs.rows)
        rows.push_back({r.error, listfile::shownName(r.name), listfile::shownName(r.folder)});
    m_list4Model->setRows(std::move(rows));
    fitColumns(m_list4);
    auto enableCommands = [this] {
        m_command1->setEnabled(true);
        m_command3->setEnabled(true);
        m_combo1->setEnabled(true);
        m_combo2->setEnabled(true);
    };
    if (!logs.ok) {
        setStatus(QStringLiteral("Error Logs Failed to load from Disk"));
        m_list3->show();
        m_list4->hide();
        enableCommands();
        return false;
    }
    // 6.
    m_list4->setEnabled(true);
    setStatus(QStringLiteral("Error Logs Loaded"));
    m_label12->setText(QString::number(m_list4Model->count()));
    enableCommands();
    m_list4->show();
    return true;
}

// ---------------------------------------------------------------- the check

void FILINF::setVerifyListsEnabled(bool on)
{
    for (QTreeView* v : {m_list5, m_list6, m_list7}) {
        v->setEnabled(on);
        setListBackground(v, on);
    }
}

void FILINF::Command3_Click()
{
    if (jobRunning())
        return;
    // 1.
    VerifyStop = 0;
    m_command14->setEnabled(true);
    m_text2->setEnabled(false);
    for (QLabel* l : {m_label16, m_label17, m_label20, m_label22})
        l->setText(QStringLiteral("0"));
    m_filesOk = m_errorsFound = 0;
    m_errorListRecords.reset();
    m_verifyStage3 = false;
    m_command4->setEnabled(false);
    m_command6->setEnabled(false);
    m_frame1->hide();
    m_frame2->show();
    setVerifyListsEnabled(false);
    m_list5Model->clear();
    m_list6Model->clear();
    m_list7Model->clear();
    m_frame2->setCursor(Qt::WaitCursor);
    repaint();
    // 2. The error-log load, read by the check's job like everything else
    // the check reads of the disc.
    const bool viewLogEnabled = m_command1->isEnabled();
    beginErrorLogLoad();
    // No other check, copy or session change while this one runs.
    m_command3->setEnabled(false);
    m_combo4WasEnabled = m_combo4->isEnabled();
    m_combo4->setEnabled(false);

    // 3. Stage 1: the disc's own list, the one the browse shows and the
    // restore copies from (a session without one fails at stage 1).
    const QString list = m_discListPath;
    const bool enciphered = SessionKey.has_value();
    auto* job = new verify::VerifyJob(SessionPath, list, enciphered, this);
    job->setDiscNumber(DiscNumber, DiscsInSet);
    job->setFileKey(FileCipherKey);
    m_verifyJob = job;
    connect(job, &verify::VerifyJob::errorLogsRead, this, [this, viewLogEnabled](const verify::ErrorLogs& logs) {
        showErrorLogs(logs);
        // "View Disk Error Log" keeps the state it had.
        if (!viewLogEnabled)
            m_command1->setEnabled(false);
        m_command3->setEnabled(false);
        m_label17->setText(m_label12->text());
        setStatus(QStringLiteral("Stage 1: Loading backuplist from Disk"));
    });
    connect(job, &verify::VerifyJob::listLoaded, this,
            [this, enciphered](std::shared_ptr<const ListStore> store, bool complete) {
                m_list5Model->setStore(std::move(store), enciphered);
                fitColumns(m_list5);
                m_label20->setText(QString::number(m_list5Model->count()));
                if (m_list5Model->count() > 0)
                    m_list5->scrollTo(m_list5Model->index(m_list5Model->count() - 1, 0));
                if (complete)
                    setStatus(QStringLiteral("Stage 2: Checking Disk for missing/incorrect file sizes"));
            });
    connect(job, &verify::VerifyJob::checked, this, [this](const std::vector<verify::Check>& batch) {
        if (batch.empty())
            return;
        std::vector<bool> ticks;
        std::vector<verify::Check> problems;
        ticks.reserve(batch.size());
        for (const verify::Check& c : batch) {
            ticks.push_back(c.problem == verify::Problem::None);
            if (c.problem != verify::Problem::None)
                problems.push_back(c);
        }
        m_list5Model->tick(batch.front().row, batch.back().row, ticks);
        m_filesOk += qint64(batch.size() - problems.size());
        m_errorsFound += qint64(problems.size());
        m_list6Model->append(problems);
        m_list5->scrollTo(m_list5Model->index(batch.back().row, 0));
        if (!problems.empty())
            m_list6->scrollTo(m_list6Model->index(m_list6Model->count() - 1, 0));
        m_label16->setText(QString::number(m_errorsFound));
        m_label22->setText(QString::number(m_filesOk));
    });
    // A list that lost records is a problem no error list accounts for.
    connect(job, &verify::VerifyJob::listShort, this, [this](const verify::ListShortfall& s) {
        for (const verify::ListFault& f : s.faults()) {
            m_list6Model->appendOtherProblems({f.text}, f.problem);
            m_label16->setText(QString::number(++m_errorsFound));
        }
    });
    // So is a file of the disc that no record names.
    connect(job, &verify::VerifyJob::notListed, this, [this](const QStringList& files) {
        m_list6Model->appendOtherProblems(files, verify::Problem::NotListed);
        m_errorsFound += files.size();
        m_list6->scrollTo(m_list6Model->index(m_list6Model->count() - 1, 0));
        m_label16->setText(QString::number(m_errorsFound));
    });
    // 5. Stage 3, the error list, when something was found.
    connect(job, &verify::VerifyJob::readingErrorList, this, [this] {
        m_verifyStage3 = true;
        setStatus(QStringLiteral("Stage 3: Loading Error logs from Disk"));
    });
    connect(job, &verify::VerifyJob::errorListRead, this, [this](const verify::ErrorListRecords& records) {
        m_errorListRecords = std::make_unique<verify::ErrorListRecords>(records);
    });
    connect(job, &platform::Job::finished, this, [this](bool ok) { verifyFinished(ok); });
    job->start();
}

void FILINF::verifyFinished(bool ok)
{
    verify::VerifyJob* job = m_verifyJob;
    const verify::VerifyJob::Failure failure = job ? job->failure() : verify::VerifyJob::Failure::None;
    if (job)
        job->deleteLater();
    m_verifyJob = nullptr;
    if (!ok && failure == verify::VerifyJob::Failure::Stopped) {
        verifyStopped();
        return;
    }
    if (!ok) {
        // The check could not say the disc is sound: the program ends with 1.
        disctools::noteRefused();
        endVerify(failure == verify::VerifyJob::Failure::ListFailed ? QStringLiteral("Failed to Load backuplist from Disk")
                                                                    : QStringLiteral("File Checking failed"));
        return;
    }
    // 5. Stage 3: the error list the job read, when something was found.
    qint64 accounted = 0;
    if (m_errorsFound > 0) {
        setStatus(QStringLiteral("Stage 3: Loading Error logs from Disk"));
        const verify::ErrorListRecords records = m_errorListRecords ? *m_errorListRecords : verify::ErrorListRecords{};
        std::vector<QStringList> rows;
        rows.reserve(records.rows.size());
        for (const verify::ErrorListRecord& r : records.rows)
            rows.push_back({listfile::shownName(r.file()), r.message});
        m_list7Model->setRows(std::move(rows));
        if (!m_errorListRecords || !records.ok) {
            disctools::noteRefused();
            endVerify(QStringLiteral("Failed to Load errorlist from Disk"));
            return;
        }
        // 6. The logs account for the problems only when they name each
        // problem's file; as many records as problems say nothing.
        const ListStore* list = m_list5Model->store();
        accounted = list ? verify::accountedFor(*list, m_list6Model->rows(), records) : 0;
    }
    // A problem the disc's logs do not account for: the program ends with 1.
    if (accounted < m_errorsFound)
        disctools::noteRefused();
    // 6., 7.
    endVerify(verify::verdict(m_errorsFound, accounted));
}

void FILINF::verifyStopped()
{
    // The lists stay greyed, the status keeps its stage, no verdict.
    fitColumns(m_list6);
    m_command4->setEnabled(true);
    m_command6->setEnabled(true);
    m_frame2->unsetCursor();
    m_command3->setEnabled(true);
    m_combo4->setEnabled(m_combo4WasEnabled);
    emit verifyEnded();
}

void FILINF::endVerify(const QString& status)
{
    fitColumns(m_list6);
    setStatus(status);
    setVerifyListsEnabled(true);
    m_command4->setEnabled(true);
    m_command6->setEnabled(true);
    m_frame2->unsetCursor();
    m_command14->setEnabled(false);
    m_command3->setEnabled(true);
    m_combo4->setEnabled(m_combo4WasEnabled);
    emit verifyEnded();
}

void FILINF::Command14_Click()
{
    m_command14->setEnabled(false);
    VerifyStop = 1;
    m_frame2->unsetCursor();
    if (!m_verifyJob)
        return;
    // What the check found so far is shown; a stop during stage 3 only
    // disables the button, and the check runs to its verdict.
    QCoreApplication::sendPostedEvents(m_verifyJob, QEvent::MetaCall);
    if (!m_verifyJob || m_verifyStage3)
        return;
    // The check ends now, also while a read of the disc is slow: the job is
    // left to end on its own.
    disctools::letGo(m_verifyJob);
    m_verifyJob = nullptr;
    verifyStopped();
}

void FILINF::Command6_Click()
{
    m_command6->setEnabled(false);
    m_frame1->show();
    m_frame2->hide();
    m_command6->setEnabled(true);
    m_command14->setEnabled(true);
    m_list3Model->sortBy(DiscFileModel::SortKey::Extension);
}

void FILINF::List6_Click()
{
    hide();
    platform::MsgBox(QStringLiteral("View the error logs for more information on these files"), platform::MsgIcon::None,
                     platform::MsgButtons::Ok, QString(), this);
    show();
}

// ---------------------------------------------------------------- opening files

namespace {
const QString kNoProgram = QStringLiteral("The desktop found no program to open it.");
// Why no deciphered copy of a file could be made, from why the temporary
// folder could not hold it.
QString noCopyText(const QString& problem)
{
    return QStringLiteral("No deciphered copy of it can be made: ") + problem + QLatin1Char('.');
}
} // namespace

void FILINF::Command9_Click()
{
    if (jobRunning())
        return;
    // 1.
    m_text2->setEnabled(false);
    // 3.
    std::vector<int> ticked;
    for (int r = 0; r < m_list3Model->count(); ++r) {
        if (m_list3Model->isTicked(r))
            ticked.push_back(r);
    }
    if (ticked.size() > 1) {
        hide();
        const int answer =
            platform::MsgBox(QStringLiteral("Opening multiple files can take time, do you wish to proceed?"),
                             platform::MsgIcon::None, platform::MsgButtons::YesNo, QString(), this);
        show();
        if (answer != platform::MsgYes)
            return;
    }
    // 4.
    for (QWidget* c : std::initializer_list<QWidget*>{m_command1, m_command2, m_command3, m_command5, m_command9,
                                                      m_combo1, m_combo2, m_combo4})
        c->setEnabled(false);
    // 2. An enciphered file is deciphered into a private folder first.
    if (SessionKey) {
        openEnciphered(ticked);
        return;
    }
    // 5. The disc's file at the place of a record whose file is not there
    // (the session's error list says so, an earlier record's file has the
    // place, or the session's lists cannot say whose file it holds) is never
    // this one's.
    std::vector<quint32> records;
    records.reserve(ticked.size());
    for (int r : ticked)
        records.push_back(m_list3Model->rows()[size_t(r)].record);
    const std::vector<restore::Refused> refused =
        restore::recordsNotAtTheirPlace(m_discStore, m_list1, verify::errorListNames(SessionPath), records);
    std::vector<texts::OpenFailure> failed;
    for (quint32 rec : records) {
        if (!yieldEvents())
            return;
        // A damaged record names no file to open; a refused one's is not its own.
        if (m_discStore.damaged(int(rec))) {
            failed.push_back(
                {shownRecord(rec), QStringLiteral("Its record of the disc's list is damaged and names no file.")});
            continue;
        }
        const QString path = restore::discPath(SessionPath, m_discStore.folder(int(rec)), m_discStore.extension(int(rec)),
                                               m_discStore.nameText(int(rec)), false);
        if (const restore::Refused* r = restore::refusalOf(refused, rec)) {
            failed.push_back({shownRecord(rec), restore::refusedText(QDir::toNativeSeparators(path), *r)});
            continue;
        }
        if (path.isEmpty() || !restore::insideFolder(path, SessionPath))
            continue;
        // Only a plain file of the session is handed to the desktop: a pipe
        // would hold the program that opens it, a link off the disc would
        // open a file of this machine as the backed-up one.
        // (A file that is not there is the desktop's to report, as ever.)
        const disctools::DiscFile onDisc = disctools::openDiscFile(path, SessionPath);
        if (onDisc.fault() == disctools::DiscFile::Fault::NotPlain
            || onDisc.fault() == disctools::DiscFile::Fault::LeadsOff) {
            failed.push_back({shownRecord(rec), onDisc.why(path)});
            continue;
        }
        if (!disctools::desktop().openUrl(QUrl::fromLocalFile(path)))
            failed.push_back({shownRecord(rec), kNoProgram, true});
    }
    // 6.
    endOpen(failed);
}

QString FILINF::shownRecord(quint32 record) const
{
    const int rec = int(record);
    if (m_discStore.damaged(rec))
        return m_discStore.nameText(rec);
    return listfile::shownName(m_discStore.nameText(rec)) + QStringLiteral(" (")
           + listfile::shownName(m_discStore.folder(rec)) + QLatin1Char(')');
}

void FILINF::endOpen(const std::vector<texts::OpenFailure>& failed)
{
    // One box for all that did not open, each named with why.
    if (!failed.empty())
        message(texts::openFailures(failed, SessionKey.has_value()));
    for (QWidget* c : std::initializer_list<QWidget*>{m_command1, m_command2, m_command3, m_command5, m_command9,
                                                      m_combo1, m_combo2})
        c->setEnabled(true);
    m_combo4->setEnabled(m_combo4->count() > 1);
    emit openEnded();
}

restore::Item FILINF::restoreItem(quint32 record, bool enciphered) const
{
    const int rec = int(record);
    restore::Item item;
    item.enciphered = enciphered;
    if (!m_discStore.damaged(rec)) {
        item.name = m_discStore.nameText(rec);
        item.suffix = m_discStore.extension(rec);
        item.listedSize = m_discStore.size(rec);
        item.source = restore::discPath(SessionPath, m_discStore.folder(rec), item.suffix, item.name, enciphered);
        item.record = rec;
        item.listedDate = m_discStore.date(rec);
    }
    return item;
}

disctools::PrivateFolder& FILINF::privateFolder()
{
    if (m_openFolder && (!m_openFolder->isValid() || !m_openFolder->stillAtItsPath()))
        m_openFolder.reset(); // before the new one: one folder notes part files at a time
    if (!m_openFolder) {
        m_openFolder = std::make_unique<disctools::PrivateFolder>(QLatin1String(kOpenFolderPrefix));
        m_openFolder->notePartFiles();
    }
    return *m_openFolder;
}

void FILINF::openEnciphered(const std::vector<int>& rows)
{
    disctools::PrivateFolder& privateFolder = this->privateFolder();
    std::vector<restore::Item> items;
    // What stands in the place of an enciphered copy (a pipe, a folder, a
    // link off the disc) is named, as for a plain disc's file; so is a
    // temporary folder that cannot hold the deciphered copy.
    auto damaged = std::make_shared<std::vector<QString>>(rows.size());
    for (int r : rows) {
        const quint32 rec = m_list3Model->rows()[size_t(r)].record;
        restore::Item item = restoreItem(rec, true);
        if (!item.source.isEmpty()) {
            const disctools::DiscFile onDisc = disctools::openDiscFile(item.source, SessionPath);
            if (onDisc.fault() == disctools::DiscFile::Fault::NotPlain
                || onDisc.fault() == disctools::DiscFile::Fault::LeadsOff)
                (*damaged)[items.size()] = onDisc.why(item.source);
        }
        // A folder of its own for each file, so it keeps its name, made
        // through the private folder as it is held.
        int error = 0;
        if (privateFolder.isValid())
            item.folder = privateFolder.subfolder(QString::number(rec), &error);
        if (!item.folder && (*damaged)[items.size()].isEmpty())
            (*damaged)[items.size()] = noCopyText(privateFolder.isValid() ? privateFolder.problemWith(error)
                                                                          : privateFolder.problem());
        items.push_back(std::move(item));
    }
    busyPointer(true);
    auto* job = new restore::RestoreJob(std::move(items), SessionPath, FileCipherKey, this);
    job->setList(&m_discStore, &m_list1);
    m_restoreJob = job;
    // The files are opened once deciphered, in list order.
    auto results = std::make_shared<std::vector<restore::Result>>(rows.size());
    connect(job, &restore::RestoreJob::reported, this, [results](const restore::Report& report) {
        for (const restore::Report::End& e : report.ended)
            (*results)[size_t(e.row)] = e.result;
    });
    std::vector<quint32> records;
    for (int r : rows)
        records.push_back(m_list3Model->rows()[size_t(r)].record);
    connect(job, &platform::Job::finished, this, [this, results, damaged, records](bool) {
        if (m_restoreJob)
            m_restoreJob->deleteLater();
        m_restoreJob = nullptr;
        busyPointer(false);
        std::vector<texts::OpenFailure> failed;
        for (size_t i = 0; i < results->size(); ++i) {
            if (!(*damaged)[i].isEmpty()) {
                failed.push_back({shownRecord(records[i]), (*damaged)[i]});
                continue;
            }
            const restore::Result& r = (*results)[i];
            if (r.outcome != restore::Outcome::Restored) {
                // The folder of the copies, full or refusing the copy, is
                // named as such.
                const QString why = r.writeError != 0 ? noCopyText(m_openFolder->problemWith(r.writeError)) : r.error;
                failed.push_back({shownRecord(records[i]), why.isEmpty() ? QStringLiteral("It could not be deciphered.") : why});
                continue;
            }
            const QString copy = m_openFolder->path() + QStringLiteral("/%1/").arg(records[i]) + r.name;
            if (!disctools::desktop().openUrl(QUrl::fromLocalFile(copy)))
                failed.push_back({shownRecord(records[i]), kNoProgram, true});
        }
        endOpen(failed);
    });
    job->start();
}

// ---------------------------------------------------------------- the restore

void FILINF::Command2_Click()
{
    if (jobRunning())
        return;
    // A. 1., 2.
    m_list3Model->sortBy(DiscFileModel::SortKey::Size);
    m_frame1->hide();
    m_text2->setEnabled(false);
    m_frame3->show();
    // 3.
    m_list9Model->clear();
    for (QWidget* c : {static_cast<QWidget*>(m_drive2), static_cast<QWidget*>(m_dir1)}) {
        c->setEnabled(false);
        c->setBackgroundRole(QPalette::Button);
    }
    m_command8->setEnabled(true);
    m_label14->clear();
}

void FILINF::Check1_MouseUp()
{
    m_check2->setChecked(false);
    m_check1->setChecked(true);
    for (QWidget* c : {static_cast<QWidget*>(m_drive2), static_cast<QWidget*>(m_dir1)}) {
        c->setEnabled(false);
        c->setBackgroundRole(QPalette::Button);
    }
    m_command8->setEnabled(true);
    m_text1->setText(kOriginalLocation);
}

void FILINF::Check2_MouseUp()
{
    hide();
    m_check1->setChecked(false);
    m_check2->setChecked(true);
    for (QWidget* c : {static_cast<QWidget*>(m_drive2), static_cast<QWidget*>(m_dir1)}) {
        c->setEnabled(true);
        c->setBackgroundRole(QPalette::Base);
    }
    m_command8->setEnabled(false);
    m_text1->clear();
    // The drives this machine maps, for the drive list.
    m_drive2->clear();
    const platform::DriveMap drives = platform::DriveMap::current();
    for (const platform::Drive& d : drives.drives())
        m_drive2->addItem(d.letter + QStringLiteral("  ") + d.root, d.root);
    QString desktopFolder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!QFileInfo(desktopFolder).isDir())
        desktopFolder = QDir::homePath();
    m_dir1Model->setRootPath(QStringLiteral("/"));
    m_dir1->setModel(m_dir1Model);
    m_dir1->setRootIndex(m_dir1Model->index(QStringLiteral("/")));
    for (int c = 1; c < m_dir1Model->columnCount(); ++c)
        m_dir1->hideColumn(c);
    m_dir1->setCurrentIndex(m_dir1Model->index(desktopFolder));
    const QString picked = disctools::desktop().pickFolder(
        this, QStringLiteral("Select a directory to Copy the selected File(s) to"), desktopFolder);
    if (!picked.isEmpty()) {
        const QString path = QDir::cleanPath(picked);
        for (int i = 0; i < m_drive2->count(); ++i) {
            if (restore::insideFolder(path, m_drive2->itemData(i).toString()))
                m_drive2->setCurrentIndex(i);
        }
        m_text1->setText(path);
        const QModelIndex at = m_dir1Model->index(path);
        m_dir1->setCurrentIndex(at);
        m_dir1->scrollTo(at);
        m_command8->setEnabled(true);
    } else {
        m_text1->clear();
        m_command8->setEnabled(false);
        message(QStringLiteral("No Directory Selected"));
    }
    show();
}

void FILINF::Drive2_Change()
{
    const QString root = m_drive2->currentData().toString();
    if (root.isEmpty())
        return;
    m_dir1->setRootIndex(m_dir1Model->index(root));
    m_dir1->setCurrentIndex(m_dir1Model->index(root));
    Dir1_Change();
}

void FILINF::Dir1_Change()
{
    const QString path = m_dir1Model->filePath(m_dir1->currentIndex());
    if (path.isEmpty()) {
        m_text1->clear();
        m_command8->setEnabled(false);
        return;
    }
    m_text1->setText(path);
    m_command8->setEnabled(true);
}

void FILINF::setCopyControlsEnabled(bool on)
{
    for (QWidget* c : std::initializer_list<QWidget*>{m_command8, m_command7, m_command10, m_check1, m_check2,
                                                      m_drive2, m_dir1})
        c->setEnabled(on);
}

QString FILINF::targetForOriginal(platform::DriveMap& drives, const QString& folder)
{
    // A letter this machine has no drive for: the user says which folder
    // stands for it (once a run); cancelled, its files have no target.
    if (isSoundFolder(folder)) {
        const QString letter = platform::normaliseLetter(folder.left(2));
        if (!drives.find(letter)) {
            if (!m_askedDrives.contains(letter))
                m_askedDrives.insert(letter, disctools::desktop().pickFolder(
                                                 this, QStringLiteral("Select the folder that stands for drive %1").arg(letter),
                                                 QDir::homePath()));
            const QString given = m_askedDrives.value(letter);
            if (given.isEmpty())
                return QString();
            drives = drives.withDrive(letter, given);
        }
    }
    return restore::originalFolder(drives, folder);
}

void FILINF::Command8_Click()
{
    // A run never starts while another runs.
    if (jobRunning())
        return;
    const bool enciphered = SessionKey.has_value();
    // 1.
    m_pb1->setValue(0);
    setStatus(QString());
    m_successes = m_renamed = m_failures = 0;
    m_label14->setText(QStringLiteral("0"));
    m_label23->setText(QStringLiteral("0"));
    m_label24->setText(QStringLiteral("0"));
    m_label24Heading->setText(enciphered ? QStringLiteral("Decrypted as") : QStringLiteral("Copied as"));
    DecryptProgressFlag = 1;
    std::vector<bool> before;
    const std::initializer_list<QWidget*> frameControls{m_command8, m_command7, m_command10, m_check1,
                                                        m_check2,   m_drive2,   m_dir1};
    for (QWidget* c : frameControls)
        before.push_back(c->isEnabled());
    setCopyControlsEnabled(false);
    m_list9Model->clear();
    // 2.
    std::vector<RestoreResultsModel::Row> rows;
    for (int r = 0; r < m_list3Model->count(); ++r) {
        if (m_list3Model->isTicked(r))
            rows.push_back({m_list3Model->rows()[size_t(r)].record, r, QString(), QString(), false});
    }
    // 3.
    m_label25->setText(QString::number(rows.size()));
    m_pb1->setRange(0, std::max<int>(1, int(rows.size())));
    m_frame4->show();
    // 4.
    m_originalMode = m_check1->isChecked();
    const QString chosen = m_text1->text();
    // 5.
    if (rows.empty() || (!m_originalMode && chosen.isEmpty())) {
        size_t i = 0;
        for (QWidget* c : frameControls)
            c->setEnabled(before[i++]);
        return;
    }
    if (!m_originalMode && !QFileInfo(chosen).isDir()) {
        message(QStringLiteral("Target Directory Does not exist\n\n") + QDir::toNativeSeparators(chosen));
        setCopyControlsEnabled(true);
        return;
    }
    // 6.
    m_list9Model->setRows(rows, enciphered);
    fitColumns(m_list9);
    m_list9->show();
    setListBackground(m_list9, false);
    m_frame3->setCursor(Qt::WaitCursor);

    // The files, each with the folder it goes to.
    platform::DriveMap drives = platform::DriveMap::current();
    m_askedDrives.clear();
    std::vector<restore::Item> items;
    items.reserve(rows.size());
    for (const RestoreResultsModel::Row& row : rows) {
        restore::Item item = restoreItem(row.record, enciphered);
        if (!item.source.isEmpty())
            item.targetFolder =
                m_originalMode ? targetForOriginal(drives, m_discStore.folder(int(row.record))) : chosen;
        items.push_back(std::move(item));
    }
    m_targetMissing = false;
    m_fittedTexts.clear();
    // The part files the restore makes are noted where the next start finds
    // them, should this run be killed (a temporary folder that cannot hold
    // the note does not keep the restore from running).
    privateFolder();
    auto* job = new restore::RestoreJob(std::move(items), SessionPath, FileCipherKey, this);
    job->setList(&m_discStore, &m_list1);
    m_restoreJob = job;
    connect(job, &platform::Job::progress, this, [this](qint64 done, qint64 total) { setCurrentFileProgress(done, total); });
    connect(job, &restore::RestoreJob::reported, this, [this](const restore::Report& report) { restoreReported(report); });
    // A target on whose way others may write: the user says whether to
    // restore there.
    connect(job, &platform::Job::question, this, [this, job](int id, const QString& text, const QStringList&) {
        const int a = platform::MsgBox(text, platform::MsgIcon::Exclamation, platform::MsgButtons::YesNo, QString(), this);
        job->answer(id, a == platform::MsgYes ? 0 : 1);
    });
    connect(job, &platform::Job::finished, this, [this] { restoreFinished(); });
    job->start();
}

void FILINF::setCurrentFileProgress(qint64 done, qint64 total)
{
    // Sizes are 64-bit: the bar shows thousandths of the file.
    m_pb2->setValue(total > 0 ? int(std::min<qint64>(1000, done * 1000 / total)) : 0);
}

void FILINF::Timer2_Timer()
{
    if (m_restoreJob)
        setCurrentFileProgress(m_restoreJob->cipherBytesDone(), m_cipherLength);
}

void FILINF::restoreReported(const restore::Report& report)
{
    // Rows and counts of a report are set together and shown once: one
    // change of the result list for the rows it touched, one width fit for
    // the texts it brings, each count and bar set once.
    const bool enciphered = SessionKey.has_value();
    const int rows = m_list9Model->count();
    int first = rows, last = -1;                  // rows of list9 set
    int firstSource = m_list3Model->count(), lastSource = -1; // rows of the disc file list ticked or not
    int shown = -1;                               // the row the list scrolls to
    int overall = m_pb1->value();
    bool refused = false;
    // The texts to fit: a text of the program's own once a run, of those
    // taken from the disc the longest few of the report.
    std::vector<int> ownCells;
    std::array<int, 3> discCells{-1, -1, -1};
    auto fit = [&](int row, columns::CellText kind) {
        if (kind == columns::CellText::Own) {
            const QString& text = m_list9Model->rows()[size_t(row)].result;
            if (!m_fittedTexts.contains(text)) {
                m_fittedTexts.insert(text);
                ownCells.push_back(row);
            }
            return;
        }
        auto length = [this](int r) { return m_list9Model->rows()[size_t(r)].result.size(); };
        int candidate = row;
        for (int& cell : discCells) {
            if (candidate < 0)
                break;
            if (cell < 0 || length(cell) < length(candidate))
                std::swap(cell, candidate);
        }
    };
    auto touched = [&](int row) {
        first = std::min(first, row);
        last = std::max(last, row);
    };
    auto tickSource = [&](int row, bool ticked) {
        const int sourceRow = m_list9Model->rows()[size_t(row)].sourceRow;
        if (sourceRow < m_list3Model->count()) {
            m_list3Model->setTickedQuietly(sourceRow, ticked);
            firstSource = std::min(firstSource, sourceRow);
            lastSource = std::max(lastSource, sourceRow);
        }
    };

    // The rows begun: their file is being copied (those also ended below
    // get their result instead).
    const QString busyText = enciphered ? QStringLiteral("Decrypting") : QStringLiteral("Copying");
    for (int row : report.started) {
        if (row < 0 || row >= rows)
            continue;
        overall = std::max(overall, row + 1);
        m_list9Model->setResultQuietly(row, busyText);
        touched(row);
        fit(row, columns::CellText::Own);
        shown = row;
    }
    if (report.decipherRow >= 0) {
        m_cipherLength = report.decipherLength;
        m_timer2->start(platform::clock().scaled(250));
    }
    if (!report.started.empty())
        m_pb2->setValue(report.lastStartedLong ? 0 : m_pb2->maximum());

    const QString failedText = enciphered ? QStringLiteral("Failed to Decrypt") : QStringLiteral("Failed to Copy");
    for (const restore::Report::End& end : report.ended) {
        const int row = end.row;
        const restore::Result& r = end.result;
        if (row < 0 || row >= rows)
            continue;
        touched(row);
        overall = std::max(overall, row + 1);
        const quint32 record = m_list9Model->rows()[size_t(row)].record;
        // A file that did not come back is ticked, here and in the disc's
        // list (which offers it again), and counted as failed, whatever the
        // reason; it makes the restore a partial one: the program ends with
        // 1, so a script can tell.
        auto notBack = [&] {
            refused = true;
            m_list9Model->setTickedQuietly(row, true);
            tickSource(row, true);
            ++m_failures;
        };
        shown = row;
        switch (r.outcome) {
        case restore::Outcome::NoTargetFolder:
            m_list9Model->setResultQuietly(row, QStringLiteral("Target Directory Does not Exist"));
            fit(row, columns::CellText::Own);
            shown = rows - 1;
            if (m_originalMode) {
                setStatus(QStringLiteral("Target Directory Does not Exist"));
                m_timer2->stop();
            }
            m_targetMissing = true;
            notBack();
            continue;
        case restore::Outcome::NoFreeName: {
            const QString why = QStringLiteral("No free name: %1 and its numbered names up to (%2) are all taken")
                                    .arg(m_discStore.nameText(int(record)))
                                    .arg(restore::kMaxNumberedNames);
            m_list9Model->setResultQuietly(row, failedText, why);
            fit(row, columns::CellText::Own);
            notBack();
            break;
        }
        case restore::Outcome::Restored: {
            m_list9Model->setTickedQuietly(row, false);
            tickSource(row, false);
            QString text;
            if (r.number > 0)
                text = (enciphered ? QStringLiteral("Decrypted as ") : QStringLiteral("Copied as ")) + r.name;
            else
                text = enciphered ? QStringLiteral("Decrypted") : QStringLiteral("Copy Success");
            // A long new name may not fit its column: its tip gives it whole.
            QString why = r.number > 0 ? text : QString();
            // A target that refused the disc's times: the file is back, and
            // its row says so.
            if (!r.timesRefused.isEmpty()) {
                text += QStringLiteral(" (dates not kept)");
                why = (why.isEmpty() ? QString() : why + QLatin1Char('\n'))
                      + restore::timesRefusedText(r.name, r.timesRefused);
            }
            m_list9Model->setResultQuietly(row, text, why);
            fit(row, r.number > 0 || !r.timesRefused.isEmpty() ? columns::CellText::FromTheDisc
                                                                 : columns::CellText::Own);
            // Only a file back under its own name is a success; one under a
            // numbered name has a count of its own, captioned as its rows read.
            if (r.number > 0)
                ++m_renamed;
            else
                ++m_successes;
            if (r.number > 0 && row + 1 < rows)
                shown = row + 1;
            break;
        }
        case restore::Outcome::Failed:
        case restore::Outcome::Unsafe:
            notBack();
            if (m_discStore.damaged(int(record))) {
                // A damaged record names no file to copy: its failure, and
                // the damage as why.
                m_list9Model->setResultQuietly(row, failedText, m_discStore.nameText(int(record)));
                fit(row, columns::CellText::Own);
            } else if (r.outcome == restore::Outcome::Unsafe) {
                // One that names a file or a path may be cut, and tells
                // itself whole when pointed at.
                m_list9Model->setResultQuietly(row, r.error, r.error);
                fit(row, columns::CellText::FromTheDisc);
            } else {
                m_list9Model->setResultQuietly(row, failedText, r.error);
                fit(row, columns::CellText::Own);
            }
            break;
        }
    }
    if (refused)
        disctools::noteRefused();

    // Shown once for the whole report.
    m_list9Model->rowsChanged(first, last);
    m_list3Model->ticksChanged(firstSource, lastSource);
    m_pb1->setValue(overall);
    auto count = [](QLabel* label, int value) {
        const QString text = QString::number(value);
        if (label->text() != text)
            label->setText(text);
    };
    count(m_label14, m_failures);
    count(m_label23, m_successes);
    count(m_label24, m_renamed);
    for (int row : ownCells)
        widenToFit(m_list9, m_list9Model->index(row, 1), CellText::Own);
    for (int row : discCells) {
        if (row >= 0)
            widenToFit(m_list9, m_list9Model->index(row, 1), CellText::FromTheDisc);
    }
    if (shown >= 0)
        m_list9->scrollTo(m_list9Model->index(shown, 0));
}

void FILINF::restoreFinished()
{
    if (m_restoreJob)
        m_restoreJob->deleteLater();
    m_restoreJob = nullptr;
    // 8.
    setListBackground(m_list9, true);
    m_command7->setEnabled(true);
    m_command10->setEnabled(true);
    m_timer2->stop();
    setStatus(QStringLiteral("Finished"));
    // Every file of the run has had its turn: the bars stand full, so they
    // do not read as a run that never began.
    m_pb1->setValue(m_pb1->maximum());
    m_pb2->setValue(m_pb2->maximum());
    m_frame3->unsetCursor();
    // A missing target folder lets the user choose another and run again.
    if (m_targetMissing)
        setCopyControlsEnabled(true);
    emit restoreEnded();
}

void FILINF::Command10_Click()
{
    // E.
    m_frame3->hide();
    m_frame1->show();
    m_list9Model->clear();
    m_list9->hide();
    m_frame4->hide();
    for (QWidget* c : std::initializer_list<QWidget*>{m_command10, m_command7, m_check1, m_check2, m_drive2, m_dir1})
        c->setEnabled(true);
    m_command8->setEnabled(false);
    m_list3Model->sortBy(DiscFileModel::SortKey::Extension);
}

} // namespace viewer
