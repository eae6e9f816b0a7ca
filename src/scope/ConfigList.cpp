/*
 * Lets the user tick and edit the file extensions a backup searches for, then previews which files
 * on the scan roots those ticks would pick. The window shows two group boxes in turn, the editor
 * round m_list3 and the preview round m_list1, both filled from one catalogue. On the way to the
 * preview, Command4_Click scans into m_drivelist once, later visits go through cmdSearch_Click,
 * and both end in filterPass, which sorts the files into m_exlist and m_lfdisplay. A tick travels
 * from itemChanged through watchTicks and storeTick to the catalogue, with SelectionSuffix and
 * SelectionValue carrying it.
 */
#include "scope/ConfigList.h"

#include "base/LetterCase.h"
#include "engine/DriveList.h"
#include "listing/ExtensionCatalogue.h"
#include "listing/ExtensionEditor.h"
#include "listing/FILELISTER.h"
#include "platform/Clock.h"
#include "guibase/ColumnWidths.h"
#include "guibase/MessageBox.h"
#include "guibase/Twips.h"
#include "platform/Paths.h"
#include "scope/Banner.h"
#include "scope/ScopeText.h"
#include "shell/ACCDATA.h"
#include "shell/RunContext.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSqlDatabase>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <array>

namespace {

// Where a row keeps the tick the program last saw, so that a change of any
// other cell is not taken for a tick.
constexpr int kTickRole = Qt::UserRole + 1;

// Files of this size or more cannot go onto a disc in one piece.
constexpr qint64 kOversizeBytes = 4000000000LL;

const QString kUserDefined = QStringLiteral("User Defined");

// Builds the table that both group boxes use. Other methods address its cells by number: 0 holds
// the tick and the extension, 3 the file count, 4 the kilobytes. Sorting stays off because
// filterPass gives a file to the first matching row and keeps its buckets by row number; the
// header is clickable all the same, so that a click on it can tick or untick all rows.
QTreeWidget* makeExtensionList(QWidget* parent, const QString& name)
{
    auto* list = new QTreeWidget(parent);
    list->setObjectName(name);
    list->setColumnCount(5);
    list->setHeaderLabels({QStringLiteral("Extension"), QStringLiteral("Description"), QStringLiteral("Category"),
                           QStringLiteral("Files"), QStringLiteral("Size (KB)")});
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSortingEnabled(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setAllColumnsShowFocus(true);
    list->header()->setSectionsClickable(true);
    list->header()->setSortIndicatorShown(false);
    columns::fitColumns(list);
    return list;
}

QTreeView* makeFileView(QWidget* parent, const QString& name, FileRefList* model)
{
    auto* view = new QTreeView(parent);
    view->setObjectName(name);
    view->setModel(model);
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setSortingEnabled(false);
    columns::fitColumns(view);
    return view;
}

QLabel* captionLabel(QWidget* parent, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

QLabel* valueLabel(QWidget* parent, const QString& name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setMinimumWidth(90);
    l->setFrameShape(QFrame::StyledPanel);
    l->setFrameShadow(QFrame::Sunken);
    return l;
}

} // namespace

// Shared by all instances and so kept after a window closes. TickAllFlag says what the next click
// on the Extension heading does, 1 for tick all and otherwise untick all; it starts at 0, so the
// first click unticks.
int ConfigList::TickAllFlag = 0;
QString ConfigList::SelectionSuffix;
int ConfigList::SelectionValue = 0;

ConfigList::ConfigList()
    : Form(QStringLiteral("ConfigList"))
{
    setWindowTitle(QStringLiteral("   Corvane"));
    // No close box and no minimise or maximise button: Exit closes it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSizeF(8.25);
    setFont(f);
    const int w = 620;
    setFixedSize(w, tw(5835));

    // The FileRefList models below are filled with row numbers of m_drivelist, not with copies of
    // the files. Once it is cleared or rescanned those numbers mean something else, so the models
    // have to be cleared and filled again too.
    m_drivelist = new DriveList(true, this);
    m_drivelist->setObjectName(QStringLiteral("DRIVELIST"));
    m_exlist = new FileRefList(m_drivelist,
                               {{QStringLiteral("File"), FileRefList::Cell::File},
                                {QStringLiteral("Size"), FileRefList::Cell::Size},
                                {QStringLiteral("Directory Path"), FileRefList::Cell::DirectoryPath},
                                {QStringLiteral("SUFFIX"), FileRefList::Cell::Suffix},
                                {QStringLiteral("date"), FileRefList::Cell::Date},
                                {QStringLiteral("drive"), FileRefList::Cell::Empty},
                                {QStringLiteral("Created"), FileRefList::Cell::Empty}},
                               this);
    m_exlist->setObjectName(QStringLiteral("EXLIST"));
    m_lfdisplay = new FileRefList(m_drivelist,
                                  {{QStringLiteral("File"), FileRefList::Cell::File},
                                   {QStringLiteral("Size"), FileRefList::Cell::Size},
                                   {QStringLiteral("Directory Path"), FileRefList::Cell::DirectoryPath},
                                   {QStringLiteral("drive"), FileRefList::Cell::Date},
                                   {QStringLiteral("Created"), FileRefList::Cell::Empty}},
                                  this);
    m_lfdisplay->setObjectName(QStringLiteral("LFDISPLAYList"));
    m_listView2 = new FileRefList(m_drivelist,
                                  {{QStringLiteral("File"), FileRefList::Cell::File},
                                   {QStringLiteral("Size"), FileRefList::Cell::Size},
                                   {QStringLiteral("Directory Path"), FileRefList::Cell::DirectoryPath},
                                   {QStringLiteral("DAte"), FileRefList::Cell::Empty},
                                   {QStringLiteral("Created"), FileRefList::Cell::Empty}},
                                  this);
    m_listView2->setObjectName(QStringLiteral("ListView2List"));

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 6);
    lay->setSpacing(4);
    lay->addWidget(scopebanner::make(this, QStringLiteral("File Extensions"), w, tw(600)));

    m_frame9 = new QGroupBox(QStringLiteral("Add suffix to File Search"), this);
    m_frame9->setObjectName(QStringLiteral("Frame9"));
    buildEditor(m_frame9);
    m_frame6 = new QGroupBox(QStringLiteral("Search"), this);
    m_frame6->setObjectName(QStringLiteral("Frame6"));
    buildSearch(m_frame6);
    auto* frames = new QHBoxLayout;
    frames->setContentsMargins(6, 0, 6, 0);
    frames->addWidget(m_frame9);
    frames->addWidget(m_frame6);
    lay->addLayout(frames, 1);
    // Both boxes share one row of the layout; hiding this one gives the editor the full width
    // until Command9_Click swaps them.
    m_frame6->hide();
}

ConfigList::~ConfigList() = default;

void ConfigList::buildEditor(QGroupBox* frame)
{
    auto* v = new QVBoxLayout(frame);
    v->setContentsMargins(6, 4, 6, 4);
    v->setSpacing(4);
    m_list3 = makeExtensionList(frame, QStringLiteral("List3"));
    v->addWidget(m_list3, 1);

    auto* boxes = new QGridLayout;
    boxes->setHorizontalSpacing(8);
    boxes->setVerticalSpacing(2);
    auto* label14 = new QLabel(QStringLiteral("File Entension"), frame);
    label14->setObjectName(QStringLiteral("Label14"));
    auto* label15 = new QLabel(QStringLiteral("Description"), frame);
    label15->setObjectName(QStringLiteral("Label15"));
    auto* label32 = new QLabel(QStringLiteral("Category"), frame);
    label32->setObjectName(QStringLiteral("Label32"));
    boxes->addWidget(label14, 0, 0);
    boxes->addWidget(label15, 0, 1);
    boxes->addWidget(label32, 0, 2);

    QFont bold = font();
    bold.setBold(true);
    m_text2 = new QLineEdit(frame);
    m_text2->setObjectName(QStringLiteral("Text2"));
    m_text2->setAlignment(Qt::AlignCenter);
    m_text2->setFont(bold);
    m_text2->setMaxLength(10);
    m_text3 = new QLineEdit(frame);
    m_text3->setObjectName(QStringLiteral("Text3"));
    m_text3->setAlignment(Qt::AlignCenter);
    m_text3->setFont(bold);
    m_text3->setMaxLength(100);
    m_combo1 = new QComboBox(frame);
    m_combo1->setObjectName(QStringLiteral("Combo1"));
    // Editable so that setEditText can show a text that is no item of the list, read-only so that
    // the user still cannot type into it.
    m_combo1->setEditable(true);
    m_combo1->lineEdit()->setReadOnly(true);
    m_combo1->setEditText(kUserDefined);
    m_combo1->setFocusPolicy(Qt::NoFocus);
    {
        QPalette p = m_combo1->lineEdit()->palette();
        p.setColor(QPalette::Base, p.color(QPalette::Button));
        m_combo1->lineEdit()->setPalette(p);
    }
    boxes->addWidget(m_text2, 1, 0);
    boxes->addWidget(m_text3, 1, 1);
    boxes->addWidget(m_combo1, 1, 2);
    boxes->setColumnStretch(1, 1);
    boxes->setColumnMinimumWidth(0, 110);
    boxes->setColumnMinimumWidth(2, 130);
    auto* label33 = new QLabel(QStringLiteral("Do not enter the fullstop prior to the file extension."), frame);
    label33->setObjectName(QStringLiteral("Label33"));
    QFont italic = font();
    italic.setItalic(true);
    label33->setFont(italic);
    boxes->addWidget(label33, 2, 0, 1, 3);
    v->addLayout(boxes);

    auto* buttons = new QHBoxLayout;
    m_command1 = new QPushButton(QStringLiteral("Exit"), frame);
    m_command1->setObjectName(QStringLiteral("Command1"));
    m_command10 = new QPushButton(QStringLiteral("Delete Selected Extension"), frame);
    m_command10->setObjectName(QStringLiteral("Command10"));
    m_command10->setEnabled(false);
    m_command8 = new QPushButton(QStringLiteral("Save File Extension"), frame);
    m_command8->setObjectName(QStringLiteral("Command8"));
    m_command11 = new QPushButton(QStringLiteral("New File Extension"), frame);
    m_command11->setObjectName(QStringLiteral("Command11"));
    m_command11->hide();
    m_command9 = new QPushButton(QStringLiteral("Search File List"), frame);
    m_command9->setObjectName(QStringLiteral("Command9"));
    buttons->addWidget(m_command1);
    buttons->addWidget(m_command10);
    buttons->addWidget(m_command8);
    buttons->addWidget(m_command11);
    buttons->addWidget(m_command9);
    v->addLayout(buttons);

    // The editor works directly on these widgets, so they must exist by now. It gets one function
    // to reload m_list3 and one to report an error, which hides this window while the box is up.
    m_editor = new exteditor::Editor({this, m_text2, m_text3, m_combo1, m_command8, m_command11, m_command10, m_list3,
                                      [this] { return LoadExtensionEditorList(); }},
                                     [this](const QString& text) { criticalWhileHidden(text); }, this);

    connect(m_command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(m_command8, &QPushButton::clicked, this, [this] { Command8_Click(); });
    connect(m_command9, &QPushButton::clicked, this, [this] { Command9_Click(); });
    connect(m_command10, &QPushButton::clicked, this, [this] { Command10_Click(); });
    connect(m_command11, &QPushButton::clicked, this, [this] { Command11_Click(); });
    connect(m_list3, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) { List3_DblClick(); });
    watchTicks(m_list3, &ConfigList::List3_ItemCheck);
    connect(m_list3->header(), &QHeaderView::sectionClicked, this, [this](int c) { List3_ColumnClick(c); });
}

void ConfigList::buildSearch(QGroupBox* frame)
{
    auto* v = new QVBoxLayout(frame);
    v->setContentsMargins(6, 4, 6, 4);
    v->setSpacing(3);

    auto* views = new QGridLayout;
    views->setContentsMargins(0, 0, 0, 0);
    m_list1 = makeExtensionList(frame, QStringLiteral("list1"));
    m_lfdisplayView = makeFileView(frame, QStringLiteral("LFDISPLAY"), m_lfdisplay);
    m_listView2View = makeFileView(frame, QStringLiteral("ListView2"), m_listView2);
    // All three views sit in the same grid cell, and showOnly decides which one is seen.
    views->addWidget(m_list1, 0, 0);
    views->addWidget(m_lfdisplayView, 0, 0);
    views->addWidget(m_listView2View, 0, 0);
    m_lfdisplayView->hide();
    m_listView2View->hide();
    v->addLayout(views, 1);

    auto* progress = new QHBoxLayout;
    progress->addWidget(new QLabel(QStringLiteral("Extensions Searched"), frame));
    m_pb1 = new QProgressBar(frame);
    m_pb1->setObjectName(QStringLiteral("PB1"));
    m_pb1->setTextVisible(false);
    // A thin bar, as thin as the style draws one whole.
    m_pb1->setFixedHeight(m_pb1->minimumSizeHint().height());
    m_pb1->setMinimum(0);
    // A range of 0 to 0 would turn the bar into Qt's busy animation, hence a maximum of at least 1
    // here and in filterPass.
    m_pb1->setMaximum(1);
    m_pb1->setValue(0);
    progress->addWidget(m_pb1, 1);
    v->addLayout(progress);

    auto* figures = new QGridLayout;
    figures->setHorizontalSpacing(6);
    figures->setVerticalSpacing(2);
    m_label7 = valueLabel(frame, QStringLiteral("Label7"));
    m_label28 = new QLabel(frame);
    m_label28->setObjectName(QStringLiteral("Label28"));
    m_label28->setFrameShape(QFrame::Box);
    m_label28->setAlignment(Qt::AlignCenter);
    m_label28->setMinimumWidth(90);
    QFont bold = font();
    bold.setBold(true);
    m_label28->setFont(bold);
    // Without this the label would not paint the background colour that setLabel28Enabled sets.
    m_label28->setAutoFillBackground(true);
    m_label28->setCursor(Qt::PointingHandCursor);
    m_label28->installEventFilter(this);
    m_lblFilesFound = valueLabel(frame, QStringLiteral("lblFilesFound"));
    m_label34 = valueLabel(frame, QStringLiteral("Label34"));
    m_lblFilesSearched = valueLabel(frame, QStringLiteral("lblFilesSearched"));
    m_label6 = valueLabel(frame, QStringLiteral("Label6"));
    figures->addWidget(captionLabel(frame, QStringLiteral("Current Search")), 0, 0);
    figures->addWidget(m_label7, 0, 1);
    figures->addWidget(captionLabel(frame, QStringLiteral("Files Over 4GB")), 0, 2);
    figures->addWidget(m_label28, 0, 3);
    figures->addWidget(captionLabel(frame, QStringLiteral("Total Filtered Files")), 1, 0);
    figures->addWidget(m_lblFilesFound, 1, 1);
    figures->addWidget(captionLabel(frame, QStringLiteral("Total Backup Files")), 1, 2);
    figures->addWidget(m_label34, 1, 3);
    figures->addWidget(captionLabel(frame, QStringLiteral("Total Files Searched")), 2, 0);
    figures->addWidget(m_lblFilesSearched, 2, 1);
    figures->addWidget(captionLabel(frame, QStringLiteral("Total Backup Files (MB)")), 2, 2);
    figures->addWidget(m_label6, 2, 3);
    figures->setColumnStretch(1, 1);
    figures->setColumnStretch(3, 1);
    v->addLayout(figures);

    auto* buttons = new QHBoxLayout;
    m_command2 = new QPushButton(QStringLiteral("Exit"), frame);
    m_command2->setObjectName(QStringLiteral("Command2"));
    m_command2->setEnabled(false);
    m_command5 = new QPushButton(QStringLiteral("Add File Extension"), frame);
    m_command5->setObjectName(QStringLiteral("Command5"));
    m_command5->setEnabled(false);
    m_cmdSearch = new QPushButton(QStringLiteral("Rescan Filelist"), frame);
    m_cmdSearch->setObjectName(QStringLiteral("cmdSearch"));
    m_cmdSearch->setEnabled(false);
    m_command4 = new QPushButton(QStringLiteral("AUTOLIST"), this);
    m_command4->setObjectName(QStringLiteral("Command4"));
    m_command4->hide();
    buttons->addWidget(m_command2);
    buttons->addWidget(m_command5);
    buttons->addWidget(m_cmdSearch);
    v->addLayout(buttons);

    // Both timers are created without an interval; Command4_Click starts Timer4 for the scan
    // counters and filterPass starts Timer2 for the totals.
    m_timer2 = new QTimer(this);
    m_timer2->setObjectName(QStringLiteral("Timer2"));
    m_timer4 = new QTimer(this);
    m_timer4->setObjectName(QStringLiteral("Timer4"));
    connect(m_timer2, &QTimer::timeout, this, [this] { Timer2_Timer(); });
    connect(m_timer4, &QTimer::timeout, this, [this] { Timer4_Timer(); });

    // Item views receive their mouse events on the viewport, so a filter on the view itself would
    // miss the clicks.
    m_lfdisplayView->viewport()->installEventFilter(this);
    m_listView2View->viewport()->installEventFilter(this);

    connect(m_command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    connect(m_command4, &QPushButton::clicked, this, [this] { Command4_Click(); });
    connect(m_command5, &QPushButton::clicked, this, [this] { Command5_Click(); });
    connect(m_cmdSearch, &QPushButton::clicked, this, [this] { cmdSearch_Click(); });
    connect(m_list1, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) { list1_DblClick(); });
    watchTicks(m_list1, &ConfigList::list1_ItemCheck);
    connect(m_list1->header(), &QHeaderView::sectionClicked, this, [this](int c) { list1_ColumnClick(c); });
    setLabel28Enabled(false);
}

// Turns mouse releases into clicks for a label, which has no clicked signal, and for the two file
// views. The label's release is used up here, while those of the views are passed on so that they
// finish their own mouse handling. Disabled widgets are ignored, which keeps Label28 from reacting
// during a pass.
bool ConfigList::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == m_label28 && m_label28->isEnabled()) {
            Label28_Click();
            return true;
        }
        if (watched == m_lfdisplayView->viewport() && m_lfdisplayView->isEnabled()) {
            LFDISPLAY_Click();
            return false;
        }
        if (watched == m_listView2View->viewport() && m_listView2View->isEnabled()) {
            ListView2_Click();
            return false;
        }
    }
    return Form::eventFilter(watched, event);
}

// ------------------------------------------------------------------ helpers

// Runs the handler on a tick the user changed in the list: a change of
// another cell, or a tick the program set, is none.
void ConfigList::watchTicks(QTreeWidget* list, void (ConfigList::*itemCheck)(QTreeWidgetItem*))
{
    connect(list, &QTreeWidget::itemChanged, this, [this, itemCheck](QTreeWidgetItem* item, int column) {
        // itemChanged comes for a change of any cell and any role. A value of m_silent above zero
        // marks the program's own changes.
        if (m_silent || column != 0)
            return;
        const bool now = item->checkState(0) == Qt::Checked;
        if (item->data(0, kTickRole).toBool() == now)
            return;
        // Remembered before the handler runs, so that a further signal for this row finds no
        // difference and the handler runs once for a tick.
        setTickSilently(item, now);
        (this->*itemCheck)(item);
    });
}

void ConfigList::setTickSilently(QTreeWidgetItem* item, bool ticked)
{
    // A counter and not a flag, so that nested silent changes stay silent until the outermost one
    // ends. itemChanged is emitted inside setCheckState and setData, so raising it round those two
    // calls is enough.
    ++m_silent;
    item->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
    // The remembered tick has to follow the visible one; otherwise the next change in column 0
    // would be taken for a tick by the user.
    item->setData(0, kTickRole, ticked);
    --m_silent;
}

void ConfigList::setCellSilently(QTreeWidgetItem* item, int column, const QString& text)
{
    ++m_silent;
    item->setText(column, text);
    --m_silent;
}

void ConfigList::criticalWhileHidden(const QString& text)
{
    // The window comes back after the box if it was visible before; a call on a hidden window
    // leaves it hidden.
    const bool wasVisible = isVisible();
    hide();
    platform::MsgBox(text, platform::MsgIcon::Critical);
    if (wasVisible)
        show();
}

void ConfigList::setLabel28Enabled(bool enabled)
{
    m_label28->setEnabled(enabled);
    QPalette p = m_label28->palette();
    p.setColor(QPalette::Window, palette().color(enabled ? QPalette::Base : QPalette::Button));
    m_label28->setPalette(p);
}

void ConfigList::showOnly(QWidget* view)
{
    for (QWidget* w : {static_cast<QWidget*>(m_list1), static_cast<QWidget*>(m_lfdisplayView),
                       static_cast<QWidget*>(m_listView2View)}) {
        if (w != view)
            w->hide();
    }
    view->show();
}

// Lets paints, timers and input through in the middle of long work. Handlers can therefore run
// inside filterPass, which is why it disables its controls before the first call.
void ConfigList::yieldNow()
{
    QCoreApplication::processEvents();
}

// The catalogue into a list; each row also remembers its tick and shows its
// counts on the right.
bool ConfigList::loadCatalogue(QTreeWidget* list)
{
    // The function runs for the rows the catalogue puts into the list. Remembering the tick as
    // loaded keeps watchTicks from taking the loading for a change by the user.
    const bool read = extcatalogue::show(list, [](QTreeWidgetItem* item) {
        item->setData(0, kTickRole, item->checkState(0) == Qt::Checked);
        item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(4, Qt::AlignRight | Qt::AlignVCenter);
    });
    columns::fitColumns(list);
    return read;
}

bool ConfigList::LoadExtensionEditorList()
{
    return loadCatalogue(m_list3);
}

bool ConfigList::LoadExtensionList()
{
    return loadCatalogue(m_list1);
}

// Sends what SelectionSuffix and SelectionValue hold, so both must be set first; storeTick does
// that through selectionOf.
bool ConfigList::SaveExtensionSelection()
{
    return extcatalogue::saveSelection(SelectionSuffix, SelectionValue);
}

bool ConfigList::SaveAllExtensionSelection(const QTreeWidget* list)
{
    return extcatalogue::saveAllSelections(list, SelectionValue);
}

// Ticks or unticks all rows when the Extension heading is clicked. The result says whether the
// click was on that heading, not whether the save succeeded.
bool ConfigList::tickAllFromHeader(QTreeWidget* list, int column)
{
    if (list->headerItem()->text(column) != QLatin1String("Extension"))
        return false;
    list->setEnabled(false);
    // With TickAllFlag 0, tick is false and SelectionValue 0: the rows are stored and shown
    // unticked and the flag turns to 1, so the next click ticks them all and turns it back to 0.
    const bool tick = TickAllFlag == 1;
    SelectionValue = tick ? 1 : 0;
    // The rows show the ticks once the catalogue holds them; a refusal, or a
    // list the catalogue could not be read into (nothing to store from it),
    // leaves the list, the catalogue and the alternation as they were.
    if (SaveAllExtensionSelection(list)) {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            setTickSilently(list->topLevelItem(i), tick);
        TickAllFlag = TickAllFlag == 1 ? 0 : 1;
    }
    list->setEnabled(true);
    return true;
}

// Stores one tick by the user. The two statics are filled from the changed row, the catalogue is
// written, and the rows then follow what was stored; false means that no new tick was stored.
bool ConfigList::storeTick(QTreeWidget* list, QTreeWidgetItem* changed)
{
    if (!extcatalogue::selectionOf(list, changed, SelectionSuffix, SelectionValue))
        return false;
    // Every row of the extension shows the tick the catalogue now holds; a
    // tick it refused (the box said why) goes back.
    if (!SaveExtensionSelection()) {
        // Back to the opposite of what was asked for: after a refused tick SelectionValue is 1 and
        // the row is unticked, after a refused untick it is 0 and the row is ticked again.
        setTickSilently(changed, SelectionValue != 1);
        return false;
    }
    for (QTreeWidgetItem* row : extcatalogue::rowsOf(list, SelectionSuffix))
        setTickSilently(row, SelectionValue == 1);
    return true;
}

// ------------------------------------------------------------------ opening

void ConfigList::onLoad()
{
    // Makes the next Search File List scan the drives again instead of reusing an older scan.
    ScanDone = 0;
    setFixedHeight(tw(5835));
    m_frame9->show();
    QCoreApplication::processEvents();
    // The file list and the three lists that refer to its rows are emptied together, so that none
    // of them is left pointing at rows that are gone.
    m_drivelist->clear();
    m_drivelist->publish();
    m_exlist->clear();
    m_exlist->publish();
    m_lfdisplay->clear();
    m_lfdisplay->publish();
    m_listView2->clear();
    m_listView2->publish();
    // A catalogue that could not be read (its box said so) is not offered
    // to be ticked or edited: the window closes and the program is idle.
    if (!Command5_Click()) {
        ctx().BusyFlag = 0;
        forms::unload(formName());
        return;
    }
    if (QScreen* s = QApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    show();
    m_list3->setFocus();
}

// ------------------------------------------------------------------ editor

void ConfigList::Command8_Click()
{
    // The first function locks the buttons and the second unlocks them again, except for Delete,
    // which it leaves off.
    m_editor->save(
        [this] {
            for (QPushButton* b : {m_command8, m_command9, m_command10, m_command1})
                b->setEnabled(false);
            m_command11->hide();
        },
        [this] {
            m_command10->setEnabled(false);
            m_command11->hide();
            for (QPushButton* b : {m_command1, m_command8, m_command9})
                b->setEnabled(true);
        });
}

void ConfigList::Command11_Click()
{
    m_editor->startNew();
}

void ConfigList::Command10_Click()
{
    // Both functions hold this array by reference, so they may run only while this method is still
    // active; remove must not keep them for later.
    const std::array<QPushButton*, 3> buttons{m_command1, m_command8, m_command9};
    m_editor->remove(
        [&buttons] {
            for (QPushButton* b : buttons)
                b->setEnabled(false);
        },
        [&buttons] {
            for (QPushButton* b : buttons)
                b->setEnabled(true);
        });
}

void ConfigList::List3_DblClick()
{
    m_editor->choose(m_list3->currentItem());
}

void ConfigList::List3_ItemCheck(QTreeWidgetItem* changed)
{
    RunContext& c = ctx();
    // Disabled while the tick is stored, so that no second tick comes in between. A disabled
    // widget loses the focus, hence the setFocus at the end.
    m_list3->setEnabled(false);
    // Logged once the catalogue holds the tick.
    if (storeTick(m_list3, changed)) {
        c.LastMessage = SelectionValue == 1
            ? QStringLiteral("File Extension added [") + SelectionSuffix + QStringLiteral("] into Backup Search")
            : QStringLiteral("File Extension removed [") + SelectionSuffix + QStringLiteral("] from Backup Search");
        ACCDATA::WriteLogEvent();
    }
    m_list3->setEnabled(true);
    m_list3->setFocus();
}

void ConfigList::List3_ColumnClick(int column)
{
    tickAllFromHeader(m_list3, column);
}

void ConfigList::Command9_Click()
{
    m_text2->clear();
    m_text3->clear();
    // The editor's buttons stay off while the preview is up; Command5_Click turns Save, Search and
    // Exit on again on the way back.
    m_command8->setEnabled(false);
    m_command9->setEnabled(false);
    m_command10->setEnabled(false);
    m_command1->setEnabled(false);
    m_command11->hide();
    m_command5->setEnabled(false);
    m_cmdSearch->setEnabled(false);
    setLabel28Enabled(false);
    m_frame6->show();
    m_frame9->hide();
    // The list is read once, by the scan or the Rescan that fills it.
    if (ScanDone == 1)
        cmdSearch_Click();
    else
        Command4_Click();
}

void ConfigList::Command1_Click()
{
    // The window vanishes at once, and the closing itself is left to the armed request instead of
    // being done inside this button's handler.
    hide();
    requests::arm(QStringLiteral("Menu.CloseExtensionCatalogue"), 100);
}

// ------------------------------------------------------------------ preview

bool ConfigList::Command5_Click()
{
    // The editor is offered with the catalogue it shows, or not at all: a
    // read that failed (its box said so) leaves the window as it was.
    m_list3->setEnabled(false);
    const bool read = LoadExtensionEditorList();
    m_list3->setEnabled(true);
    if (!read)
        return false;
    // From here the window goes back to the editor. onLoad opens it by the same path, so this also
    // resets whatever a preview left behind.
    showOnly(m_list1);
    m_command8->setEnabled(false);
    m_command9->setEnabled(false);
    m_command5->setEnabled(false);
    setLabel28Enabled(false);
    m_cmdSearch->setEnabled(false);
    m_frame6->hide();
    m_frame9->show();
    m_command8->setEnabled(true);
    m_command9->setEnabled(true);
    m_command1->setEnabled(true);
    m_list3->setFocus();
    return true;
}

void ConfigList::Command2_Click()
{
    // The Exit of the preview is that of the editor.
    Command1_Click();
}

// Scans the roots and then counts. The extensions are read before the scan, so an unreadable
// catalogue ends the command before a root is walked and leaves ScanDone as it was.
void ConfigList::Command4_Click()
{
    RunContext& c = ctx();
    m_label6->clear();
    m_label34->clear();
    m_label7->clear();
    m_label28->clear();
    m_list1->setEnabled(false);
    m_timer4->start(platform::clock().scaled(1000));
    c.FilesFound = 0;
    c.FilesSearched = 0;
    m_selectedBytes = 0;
    // Without the extensions there is nothing to search for (the box of the
    // read said why); the next "Search File List" scans.
    if (!LoadExtensionList()) {
        showUnreadList();
        return;
    }
    m_drivelist->clear();
    m_drivelist->publish();
    for (const QString& entry : c.ScanRoots) {
        // With the backslash added below, an empty root would become a bare backslash, which is
        // the root of the current drive.
        if (entry.isEmpty())
            continue;
        // A root that cannot be read adds nothing; the preview says nothing.
        FILELISTER::ListFilesConfigList(nullptr, entry + QLatin1Char('\\'), QString(), 0, -1, false, false, false,
                                        false, false, false);
    }
    m_drivelist->publish();
    // Set as soon as the scan is complete; from now on Command9_Click takes the shorter way
    // through cmdSearch_Click, until onLoad resets it.
    ScanDone = 1;
    filterPass();
}

// Reads the catalogue again for the current ticks and recounts the files of the last scan. Files
// created or deleted since then are not noticed.
void ConfigList::cmdSearch_Click()
{
    if (!LoadExtensionList()) {
        showUnreadList();
        return;
    }
    filterPass();
}

void ConfigList::showUnreadList()
{
    // The list stays empty: no pass counts from it, and nothing of it is
    // offered to tick or store. The way back to the editor and out stays.
    m_timer2->stop();
    m_timer4->stop();
    showOnly(m_list1);
    m_exlist->clear();
    m_exlist->publish();
    m_lfdisplay->clear();
    m_lfdisplay->publish();
    m_selectedBytes = 0;
    SelectedFileCount = 0;
    m_label7->clear();
    m_label28->setText(QStringLiteral("0"));
    // Called by hand, as the timer is stopped: it writes the zeros just set into the labels of the
    // totals.
    Timer2_Timer();
    m_pb1->setValue(0);
    m_list1->setEnabled(true);
    m_cmdSearch->setEnabled(false);
    setLabel28Enabled(false);
    m_command5->setEnabled(true);
    m_command2->setEnabled(true);
    m_list1->setFocus();
}

// Works in two phases: first a scanned file is assigned to at most one ticked row, then the rows
// are walked in order and their files go into m_exlist or m_lfdisplay and are counted. Both phases
// yield after about 20 ms of work so that the window keeps painting. Buttons, list and label are
// locked until the end, since the buckets rely on rows and files staying where they are.
void ConfigList::filterPass()
{
    RunContext& c = ctx();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_command2->setEnabled(false);
    showOnly(m_list1);
    m_label28->setText(QStringLiteral("0"));
    c.DataFolder = platform::computeDataFolder();
    m_exlist->clear();
    m_exlist->publish();
    m_command5->setEnabled(false);
    setLabel28Enabled(false);
    m_list1->setEnabled(false);
    m_cmdSearch->setEnabled(false);
    m_selectedBytes = 0;
    m_lfdisplay->clear();
    m_lfdisplay->publish();
    // Timer2 can fire only while yieldNow handles events; it shows m_selectedBytes and
    // SelectedFileCount as they grow.
    m_timer2->start(platform::clock().scaled(100));
    const int rows = m_list1->topLevelItemCount();
    m_pb1->setMaximum(qMax(1, rows));
    SelectedFileCount = 0;
    qint64 oversized = 0;

    // Every listed file goes to the first ticked row, in list order, whose
    // extension ends its name, whatever the letter case: a file is counted
    // once even where two ticked extensions end its name (.gz and .tar.gz).
    std::vector<std::vector<quint32>> bucket(size_t(qMax(0, rows)));
    {
        // Rows by the folded last character of their text (a whole
        // character, also one outside the Basic Multilingual Plane), so a
        // name is compared only with the rows it can end with.
        QHash<char32_t, QVector<int>> byLastChar;
        for (int r = 0; r < rows; ++r) {
            const QTreeWidgetItem* item = m_list1->topLevelItem(r);
            const QString text = item->text(0);
            if (item->checkState(0) != Qt::Checked || text.isEmpty())
                continue;
            // Rows are added in rising order, so each group keeps the list order on which the
            // first match below depends.
            byLastChar[lettercase::foldedLast(text)].push_back(r);
        }
        QElapsedTimer slice;
        slice.start();
        const qint64 n = m_drivelist->count();
        for (qint64 j = 0; j < n; ++j) {
            // The clock is read once in 1024 files, at 0, 1024, 2048 and so on, to keep its cost
            // off the files in between.
            if ((j & 1023) == 0 && slice.elapsed() > 20) {
                yieldNow();
                slice.restart();
            }
            const QStringView name = m_drivelist->name(j);
            if (name.isEmpty())
                continue;
            // A name ending in z is compared just with ticked rows ending in z; with no such row
            // the file is passed over without a comparison.
            const auto it = byLastChar.constFind(lettercase::foldedLast(name));
            if (it == byLastChar.constEnd())
                continue;
            for (int r : it.value()) {
                if (lettercase::hasExtension(name, m_list1->topLevelItem(r)->text(0))) {
                    bucket[size_t(r)].push_back(quint32(j));
                    // With .gz in row 4 and .tar.gz in row 9, both ticked, a.tar.gz goes into
                    // bucket 4 and row 9 does not count it.
                    break;
                }
            }
        }
    }

    const QChar sign = scopetext::decimalSign();
    for (int r = 0; r < rows; ++r) {
        yieldNow();
        QTreeWidgetItem* item = m_list1->topLevelItem(r);
        if (!item)
            break;
        m_pb1->setValue(r + 1);
        // Zeroed before the tick is tested, so that a row unticked since the last pass does not
        // keep its old figures.
        setCellSilently(item, 3, QStringLiteral("0"));
        setCellSilently(item, 4, QStringLiteral("0"));
        m_label7->setText(item->text(0));
        if (item->checkState(0) != Qt::Checked)
            continue;
        c.ExtensionFileCount = 0;
        qint64 extensionBytes = 0;
        // mid(1) drops the leading dot, so .txt is handed over as txt.
        const quint32 suffixId = m_exlist->addSuffix(item->text(0).mid(1));
        QElapsedTimer slice;
        slice.start();
        auto showRow = [&] {
            setCellSilently(item, 3, QString::number(c.ExtensionFileCount));
            setCellSilently(item, 4, scopetext::kilobytes(extensionBytes, sign));
            m_label28->setText(QString::number(oversized));
        };
        for (const quint32 j : bucket[size_t(r)]) {
            const qint64 size = m_drivelist->size(j);
            // A file of 3,999,999,999 bytes still counts for the row; one of 4,000,000,000 goes to
            // m_lfdisplay and stays out of the row's figures and the totals. A size of zero or
            // less takes that same branch.
            if (size <= 0 || size >= kOversizeBytes) {
                m_lfdisplay->append(j);
                ++oversized;
            } else {
                m_exlist->append(j, suffixId);
                ++c.ExtensionFileCount;
                extensionBytes += size;
                // extensionBytes starts anew for each ticked row while m_selectedBytes runs on, so
                // the total equals the sum over those rows.
                m_selectedBytes += size;
                ++SelectedFileCount;
            }
            if (slice.elapsed() > 20) {
                showRow();
                // Published before yielding, so that a view painted in between can show the rows
                // added so far.
                m_exlist->publish();
                m_lfdisplay->publish();
                yieldNow();
                slice.restart();
            }
        }
        showRow();
    }
    // Covers the files added since the last slice ended; a short pass may not have published any
    // before this.
    m_exlist->publish();
    m_lfdisplay->publish();
    columns::fitColumns(m_list1);
    columns::fitColumns(m_lfdisplayView);

    m_timer2->stop();
    m_timer4->stop();
    m_label7->clear();
    m_label28->setText(QString::number(oversized));
    m_list1->setEnabled(true);
    m_command5->setEnabled(true);
    m_command2->setEnabled(true);
    setLabel28Enabled(true);
    m_pb1->setValue(0);
    // Matches the setOverrideCursor at the start; a return added in between would leave the wait
    // cursor on.
    QApplication::restoreOverrideCursor();
    m_list1->setFocus();
    // The figures of the finished pass, not those of the last timer tick.
    Timer2_Timer();
}

// Copies the scan counters out of the run context. Timer2_Timer calls it too, so one call of that
// refreshes all four figures.
void ConfigList::Timer4_Timer()
{
    const RunContext& c = ctx();
    m_lblFilesFound->setText(QString::number(c.FilesFound));
    m_lblFilesSearched->setText(QString::number(c.FilesSearched));
}

void ConfigList::Timer2_Timer()
{
    Timer4_Timer();
    m_label6->setText(scopetext::megabytesPicture(m_selectedBytes, scopetext::decimalSign()));
    m_label34->setText(QString::number(SelectedFileCount));
}

void ConfigList::list1_ItemCheck(QTreeWidgetItem* changed)
{
    m_list1->setEnabled(false);
    storeTick(m_list1, changed);
    // Rescan is offered whether or not the tick could be stored. The counts in the list stay those
    // of the last pass until the next one.
    m_cmdSearch->setEnabled(true);
    m_cmdSearch->show();
    m_list1->setEnabled(true);
    m_list1->setFocus();
}

void ConfigList::list1_ColumnClick(int column)
{
    if (tickAllFromHeader(m_list1, column))
        m_list1->setFocus();
}

void ConfigList::list1_DblClick()
{
    showOnly(m_listView2View);
    m_listView2->clear();
    const QTreeWidgetItem* row = m_list1->currentItem();
    if (row) {
        // The same comparison as Rescan's: the selected files whose names
        // end with the row's extension, in any letter case.
        const QString text = row->text(0);
        for (const FileRefList::Ref& ref : m_exlist->refs()) {
            // Matches by name and not by the row that counted the file: where .gz has claimed
            // a.tar.gz, the row .tar.gz still lists it here although its own count left it out.
            // Files sent to m_lfdisplay are not found, as m_exlist does not hold them.
            if (lettercase::hasExtension(m_drivelist->name(ref.row), text))
                m_listView2->append(ref.row);
        }
    }
    m_listView2->publish();
    columns::fitColumns(m_listView2View);
}

void ConfigList::Label28_Click()
{
    // The click switches between the extensions and the large files. From the files of a single
    // row it leads to the large files, as their view is hidden then.
    if (!m_lfdisplayView->isHidden())
        showOnly(m_list1);
    else
        showOnly(m_lfdisplayView);
}

void ConfigList::LFDISPLAY_Click()
{
    // A click anywhere in the view leads back to the extensions; the mouse release arrives through
    // eventFilter.
    m_lfdisplayView->hide();
    m_list1->show();
}

void ConfigList::ListView2_Click()
{
    // The model keeps its rows while hidden; the next double click on an extension clears and
    // refills it.
    m_listView2View->hide();
    m_list1->show();
}
