#include "shell/Loggings.h"

#include "base/ListFile.h"
#include "guibase/ColumnWidths.h"
#include "guibase/MessageBox.h"
#include "platform/Job.h"
#include "platform/Paths.h"
#include "shell/ACCDATA.h"
#include "shell/Loadin.h"
#include "shell/RunContext.h"
#include "shell/TableRead.h"
#include "shell/TextRows.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace loggings {

// The lines of a burn's own log (its two fields), read off the window
// thread; a log that cannot be read to its end gives the lines before.
class BurnLogJob : public platform::Job {
public:
    explicit BurnLogJob(const QString& path)
        : m_path(path)
        , m_lines(2)
    {
    }
    ~BurnLogJob() override
    {
        requestStop();
        wait();
    }
    TextRows& lines() { return m_lines; }

protected:
    bool run() override
    {
        listfile::Reader reader(m_path);
        QStringList rec;
        for (qint64 n = 1; reader.isOpen(); ++n) {
            if ((n & 0x3ff) == 0 && stopRequested())
                return fail(QStringLiteral("stopped"));
            if (!reader.readRecord(2, rec))
                break;
            m_lines.addCell(rec.value(0));
            m_lines.addCell(rec.value(1));
            m_lines.endRow();
        }
        m_lines.squeeze();
        return true;
    }

private:
    QString m_path;
    TextRows m_lines;
};

} // namespace loggings

namespace {

// The height of a line of a list: every line has it, so a list of a million
// lines is laid out at once.
int lineHeight(const QAbstractItemView* view)
{
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.features = QStyleOptionViewItem::HasDisplay;
    option.text = QStringLiteral("Xg");
    return view->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), view).height();
}

// A list of the window in report view: lines of texts under headings, one
// line selected at a time, nothing edited.
QTableView* makeList(QWidget* parent, const char* name, TextRowsModel* model)
{
    auto* t = new QTableView(parent);
    t->setObjectName(QLatin1String(name));
    t->setModel(model);
    t->setShowGrid(false);
    t->setWordWrap(false);
    t->setCornerButtonEnabled(false);
    t->setTabKeyNavigation(false);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    t->verticalHeader()->hide();
    t->verticalHeader()->setMinimumSectionSize(1);
    t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    t->verticalHeader()->setDefaultSectionSize(lineHeight(t));
    t->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    t->horizontalHeader()->setHighlightSections(false);
    return t;
}

// A burn's log is named by its time stamp; anything that would lead out of
// the logs folder names no log.
bool isPlainName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && name != QLatin1String("..") && name != QLatin1String(".");
}

// The columns of `logs` (as the layer's recordset counts them) the lines
// show in list1's columns: id, dte, Type, dterun, Error, disknum, device,
// LOGFILE.
const QVector<int> kPositions = {0, 1, 2, 3, 6, 5, 4, 7};

} // namespace

Loggings::Loggings()
    : Form(QStringLiteral("Loggings"))
{
    setWindowTitle(QStringLiteral("   Corvane"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::MSWindowsFixedSizeDialogHint);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 8);
    auto* image1 = new QLabel(this);
    image1->setObjectName(QStringLiteral("Image1"));
    image1->setScaledContents(true);
    image1->setFixedHeight(70);
    image1->setPixmap(shellpics::banner(900, 70, QStringLiteral("Event log of your backups")));
    lay->addWidget(image1);

    auto* frame = new QGroupBox(QStringLiteral("Backup Logs"), this);
    frame->setObjectName(QStringLiteral("Frame1"));
    auto* grid = new QGridLayout(frame);
    m_table = new TextRowsModel({QStringLiteral("ID"), QStringLiteral("Date and Time"), QStringLiteral("Type of Event"),
                                 QStringLiteral("Date Backup Created"), QStringLiteral("Result"),
                                 QStringLiteral("Disk"), QStringLiteral("Device"), QStringLiteral("FILELOG")},
                                this);
    m_burnLog = new TextRowsModel({QStringLiteral("Error Event"), QStringLiteral("Filename")}, this);
    m_list1 = makeList(frame, "list1", m_table);
    // The id and the log name are what a click needs, not what the user
    // reads.
    m_list1->setColumnHidden(ColId, true);
    m_list1->setColumnHidden(ColFileLog, true);
    m_lv2 = makeList(frame, "LV2", m_burnLog);
    // The columns fit their headings now and their lines once they are
    // loaded.
    columns::fitColumns(m_list1);
    columns::fitColumns(m_lv2);
    m_lv2->hide();
    m_lv2->setEnabled(false);
    // The two lists share one place; one is shown at a time.
    grid->addWidget(m_list1, 0, 0);
    grid->addWidget(m_lv2, 0, 0);
    lay->addWidget(frame);
    lay->setContentsMargins(8, 0, 8, 8);
    setFixedSize(920, 520);

    connect(m_list1, &QAbstractItemView::clicked, this, [this](const QModelIndex& at) {
        if (at.isValid())
            list1_ItemClick(at.row());
    });
    m_lv2->installEventFilter(this);
    m_lv2->viewport()->installEventFilter(this);

    if (QScreen* s = QApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

Loggings::~Loggings() = default;

const TextRows& Loggings::tableLines() const
{
    return m_table->rows();
}

const TextRows& Loggings::burnLogLines() const
{
    return m_burnLog->rows();
}

bool Loggings::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_lv2 || watched == m_lv2->viewport())
        && (event->type() == QEvent::KeyRelease || event->type() == QEvent::MouseButtonRelease)) {
        LV2_Release();
        return false;
    }
    return Form::eventFilter(watched, event);
}

bool Loggings::queryUnload()
{
    ctx().BusyFlag = 0;
    return true;
}

void Loggings::onUnload()
{
    ctx().BusyFlag = 0;
    // A read going on ends (the window goes later, waiting for it); who
    // waits for the table hears that the window went, after this unload.
    if (m_tableJob)
        m_tableJob->requestStop();
    if (m_burnLogJob)
        m_burnLogJob->requestStop();
    endLoad(QString());
}

void Loggings::loadTable(std::function<void(const QString&)> done)
{
    m_loaded = std::move(done);
    m_table->clear();
    // SQLite's check reads every page of the table: once a connection, as
    // the layer's recordset does, this window's read standing for the
    // window thread's connection to the event log.
    const QString connection = databases::open(databases::Logs);
    m_tableJob = std::make_unique<ACCDATA::TableReadJob>(
        databases::Logs, QStringLiteral("logs"), kPositions, !databases::checkedWhole(connection, QStringLiteral("logs")));
    connect(m_tableJob.get(), &platform::Job::finished, this, [this, connection] {
        if (m_tableJob->succeeded())
            databases::setCheckedWhole(connection, QStringLiteral("logs"));
        tableRead();
    });
    m_tableJob->start();
}

void Loggings::tableRead()
{
    ACCDATA::TableReadJob* job = m_tableJob.release();
    job->deleteLater();
    if (!job->succeeded()) {
        endLoad(job->errorString());
        return;
    }
    m_table->setRows(std::move(job->rows()));
    columns::fitColumns(m_list1);
    endLoad(QString());
}

// The caller hears of the end once the job's signal is over (it may unload
// this window).
void Loggings::endLoad(const QString& unread)
{
    if (!m_loaded)
        return;
    QTimer::singleShot(0, qApp, [done = std::move(m_loaded), unread] { done(unread); });
    m_loaded = nullptr;
}

void Loggings::selectFirstLine()
{
    if (m_table->rowCount() == 0)
        return;
    const QModelIndex first = m_table->index(0, ColDate);
    m_list1->scrollTo(first);
    m_list1->setCurrentIndex(first);
}

void Loggings::noLogMessage(int line)
{
    hide();
    platform::MsgBox(m_table->rows().text(line, ColResult)
                         + QStringLiteral("\n\nThere are no additional logs recorded for this event"),
                     platform::MsgIcon::Critical);
    show();
    LV2_Release();
}

void Loggings::list1_ItemClick(int line)
{
    const TextRows& lines = m_table->rows();
    if (line < 0 || line >= lines.count())
        return;
    const QByteArray id = lines.bytes(line, ColId).toByteArray();
    m_burnLogJob.reset();
    m_burnLog->clear();
    const QString logs = ctx().DataFolder + QStringLiteral("/bin/logs");
    const QPointer<Loggings> self(this);
    for (qint64 i = 0; i < lines.count(); ++i) {
        if (lines.bytes(i, ColId) != id)
            continue;
        const QString fileLog = lines.text(i, ColFileLog);
        if (fileLog.isEmpty()) {
            noLogMessage(int(i));
            if (!self)
                return; // closed meanwhile
            continue;
        }
        m_list1->hide();
        m_lv2->setEnabled(false);
        m_lv2->show();
        const QString path = isPlainName(fileLog)
            ? platform::findNoCase(logs, fileLog + QStringLiteral(".csv"))
            : QString();
        const QFileInfo fi(path);
        if (path.isEmpty() || !fi.isFile() || fi.size() == 0) {
            noLogMessage(int(i));
            if (!self)
                return;
            continue;
        }
        // Its lines are read off the window thread; LV2 shows them, and
        // takes the user's keys and clicks, once they are all there.
        m_burnLogJob = std::make_unique<loggings::BurnLogJob>(path);
        connect(m_burnLogJob.get(), &platform::Job::finished, this, [this] { burnLogRead(); });
        m_burnLogJob->start();
        return;
    }
}

void Loggings::burnLogRead()
{
    loggings::BurnLogJob* job = m_burnLogJob.release();
    job->deleteLater();
    m_burnLog->setRows(std::move(job->lines()));
    columns::fitColumns(m_lv2);
    m_list1->hide();
    m_list1->setEnabled(false);
    m_lv2->show();
    m_lv2->setEnabled(true);
}

void Loggings::LV2_Release()
{
    m_list1->show();
    m_list1->setEnabled(true);
    m_lv2->setEnabled(false);
    m_lv2->hide();
}

namespace ACCDATA {

void LoadLogList(std::function<void(const QString& unread)> done)
{
    auto* viewer = forms::load<Loggings>(QStringLiteral("Loggings"));
    if (!viewer) {
        QTimer::singleShot(0, qApp, [done = std::move(done)] { done(QString()); });
        return;
    }
    // The window thread's look at the event log: its connection opened the
    // one way (the job opens its own to the same file).
    OpenLogsDatabase();
    viewer->loadTable(std::move(done));
}

} // namespace ACCDATA
