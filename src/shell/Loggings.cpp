#include "shell/Loggings.h"

#include "base/ListFile.h"
#include "guibase/ColumnWidths.h"
#include "guibase/MessageBox.h"
#include "platform/Paths.h"
#include "shell/ACCDATA.h"
#include "shell/Loadin.h"
#include "shell/RunContext.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

enum Column { ColId, ColDate, ColType, ColRun, ColResult, ColDisk, ColDevice, ColFileLog, ColumnCount };

QTreeWidget* makeList(QWidget* parent, const char* name, const QStringList& headers)
{
    auto* t = new QTreeWidget(parent);
    t->setObjectName(QLatin1String(name));
    t->setColumnCount(headers.size());
    t->setHeaderLabels(headers);
    t->setRootIsDecorated(false);
    t->setUniformRowHeights(true);
    t->setAllColumnsShowFocus(true);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return t;
}

// A burn's log is named by its time stamp; anything that would lead out of
// the logs folder names no log.
bool isPlainName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && name != QLatin1String("..") && name != QLatin1String(".");
}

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
    m_list1 = makeList(frame, "list1",
                       {QStringLiteral("ID"), QStringLiteral("Date and Time"), QStringLiteral("Type of Event"),
                        QStringLiteral("Date Backup Created"), QStringLiteral("Result"), QStringLiteral("Disk"),
                        QStringLiteral("Device"), QStringLiteral("FILELOG")});
    // The id and the log name are what a click needs, not what the user
    // reads.
    m_list1->setColumnHidden(ColId, true);
    m_list1->setColumnHidden(ColFileLog, true);
    m_lv2 = makeList(frame, "LV2", {QStringLiteral("Error Event"), QStringLiteral("Filename")});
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

    connect(m_list1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { list1_ItemClick(item); });
    m_lv2->installEventFilter(this);
    m_lv2->viewport()->installEventFilter(this);

    if (QScreen* s = QApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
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
}

void Loggings::showTable()
{
    m_list1->show();
    m_list1->setEnabled(true);
    m_lv2->setEnabled(false);
    m_lv2->hide();
}

void Loggings::noLogMessage(QTreeWidgetItem* line)
{
    hide();
    platform::MsgBox(line->text(ColResult) + QStringLiteral("\n\nThere are no additional logs recorded for this event"),
                     platform::MsgIcon::Critical);
    show();
    showTable();
}

void Loggings::list1_ItemClick(QTreeWidgetItem* item)
{
    if (!item)
        return;
    const QString id = item->text(ColId);
    m_lv2->clear();
    const QString logs = ctx().DataFolder + QStringLiteral("/bin/logs");
    for (int i = 0; i < m_list1->topLevelItemCount(); ++i) {
        QTreeWidgetItem* line = m_list1->topLevelItem(i);
        if (line->text(ColId) != id)
            continue;
        const QString fileLog = line->text(ColFileLog);
        if (fileLog.isEmpty()) {
            noLogMessage(line);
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
            noLogMessage(line);
            continue;
        }
        listfile::Reader reader(path);
        QStringList rec;
        const QPointer<Loggings> self(this);
        while (reader.isOpen()) {
            QCoreApplication::processEvents();
            if (!self)
                return; // closed meanwhile
            if (!reader.readRecord(2, rec))
                break;
            auto* row = new QTreeWidgetItem(m_lv2);
            row->setText(0, rec.value(0));
            row->setText(1, rec.value(1));
        }
        columns::fitColumns(m_lv2);
        m_list1->hide();
        m_list1->setEnabled(false);
        m_lv2->show();
        m_lv2->setEnabled(true);
        return;
    }
}

void Loggings::LV2_Release()
{
    m_list1->show();
    m_list1->setEnabled(true);
    m_lv2->setEnabled(false);
    m_lv2->hide();
}

namespace ACCDATA {

bool LoadLogList(QString* error)
{
    auto* viewer = forms::load<Loggings>(QStringLiteral("Loggings"));
    if (!viewer)
        return true;
    QPointer<QTreeWidget> list1 = viewer->list1();
    OpenLogsDatabase();
    Recordset& rs = DbRecordset();
    if (!rs.open(QStringLiteral("logs"))) {
        if (error)
            *error = rs.lastError();
        return false;
    }
    // The rows are taken from the recordset first: window events run while
    // the lines are added, and any of them may open another table on the
    // layer's one recordset.
    QVector<QStringList> rows;
    rows.reserve(rs.rowCount());
    for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
        QStringList row;
        for (int pos = 0; pos < ColumnCount; ++pos)
            row << rs.field(pos).toString();
        rows << row;
    }
    rs.close();
    // The columns of `logs` shown by the line's sub-items 1 to 7.
    static const int kPositions[] = {1, 2, 3, 6, 5, 4, 7};
    for (const QStringList& row : rows) {
        if (!list1)
            return true; // the viewer was closed meanwhile
        auto* line = new QTreeWidgetItem(list1);
        line->setText(ColId, row[0]);
        QCoreApplication::processEvents();
        if (!list1)
            return true;
        for (int sub = 1; sub <= 7; ++sub)
            line->setText(sub, row[kPositions[sub - 1]]);
    }
    if (list1)
        columns::fitColumns(list1);
    return true;
}

} // namespace ACCDATA
