#include "listing/ListingWindow.h"

#include "base/LetterCase.h"
#include "base/PlaceMap.h"
#include "burner/MCDBControl.h"
#include "engine/CrowdedFolders.h"
#include "listing/ExtensionCatalogue.h"
#include "listing/FILELISTER.h"
#include "base/ListFile.h"
#include "engine/ListingRules.h"
#include "platform/Clock.h"
#include "platform/ListedFile.h"
#include "guibase/ColumnWidths.h"
#include "guibase/MessageBox.h"
#include "guibase/Twips.h"
#include "platform/Paths.h"
#include "shell/ACCDATA.h"
#include "shell/BurnLog.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"
#include "shell/StatusWindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

using listing::MediaClass;

void ClickLabel::mouseReleaseEvent(QMouseEvent* e)
{
    QLabel::mouseReleaseEvent(e);
    if (isEnabled() && e->button() == Qt::LeftButton)
        emit clicked();
}

namespace {

QLabel* valueLabel(QWidget* parent, const QString& name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setMinimumWidth(90);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// The panels of an unattended window hold their rows close: its height
// (the design's) holds the banner and one panel's rows, no more.
constexpr QMargins kCompactMargins(6, 2, 6, 2);

// A button of an unattended window's panel: it lies in its panel below the
// panel's edge, never in sight; the window presses it itself.
void placeOutOfSight(std::initializer_list<QPushButton*> buttons)
{
    int x = 0;
    for (QPushButton* b : buttons) {
        b->adjustSize();
        b->move(x, 10000);
        x += b->width() + 6;
    }
}

QPushButton* button(QWidget* parent, const QString& name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

QCheckBox* hiddenBox(QWidget* parent, const QString& name, const QString& caption, bool ticked = false)
{
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(name);
    c->setChecked(ticked);
    c->hide();
    return c;
}

// A stored media picture: a disc with the class written across it.
QPixmap mediaPicture(const QString& text, const QColor& tint)
{
    QPixmap pm(120, 120);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(QPointF(60, 60), 58);
    g.setColorAt(0, QColor(0xf4, 0xf6, 0xfa));
    g.setColorAt(0.7, tint.lighter(150));
    g.setColorAt(1, tint);
    p.setBrush(g);
    p.setPen(QPen(tint.darker(150), 2));
    p.drawEllipse(QPointF(60, 60), 56, 56);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(60, 60), 12, 12);
    QFont f(QStringLiteral("Verdana"));
    f.setBold(true);
    f.setPixelSize(text.size() > 4 ? 15 : 20);
    p.setFont(f);
    p.setPen(QColor(0x10, 0x18, 0x28));
    p.drawText(QRect(0, 74, 120, 30), Qt::AlignCenter, text);
    return pm;
}

QString binFolder()
{
    return ctx().DataFolder + QStringLiteral("/bin");
}

} // namespace

// ============================================================ construction

ListingWindow::ListingWindow(ListingProfile profile)
    : Form(profile.formName)
    , m_p(std::move(profile))
{
    setWindowTitle(QStringLiteral("   Corvane"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    buildUi();

    m_timer2 = new QTimer(this);
    m_timer2->setObjectName(QStringLiteral("Timer2"));
    connect(m_timer2, &QTimer::timeout, this, &ListingWindow::Timer2_Timer);
    m_timer4 = new QTimer(this);
    m_timer4->setObjectName(QStringLiteral("Timer4"));
    connect(m_timer4, &QTimer::timeout, this, &ListingWindow::Timer4_Timer);
    if (m_p.unattended) {
        m_timer1 = new QTimer(this);
        m_timer1->setObjectName(QStringLiteral("Timer1"));
        connect(m_timer1, &QTimer::timeout, this, &ListingWindow::Timer1_Timer);
    }

    m_mcdb = MCDBControl::create(this);
    if (m_mcdb) {
        m_mcdb->setObjectName(QStringLiteral("mcdb"));
        connect(m_mcdb, &MCDBControl::OnEraseDone, this, &ListingWindow::OnEraseDone, Qt::QueuedConnection);
    }
}

ListingWindow::~ListingWindow() = default;

void ListingWindow::buildUi()
{
    const int w = tw(10815);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(m_p.unattended ? 2 : 4);

    auto* banner = new QLabel(this);
    banner->setObjectName(QStringLiteral("Image1"));
    banner->setPixmap(statuspics::picture(w, 56, QStringLiteral("Corvane"), m_p.bannerTitle));
    root->addWidget(banner);

    auto* area = new QWidget(this);
    auto* grid = new QGridLayout(area);
    grid->setContentsMargins(6, 0, 6, m_p.unattended ? 2 : 6);
    grid->addWidget(buildMediaPanel(), 0, 0);
    grid->addWidget(buildSearchPanel(), 0, 0);
    grid->addWidget(buildEditorPanel(), 0, 0);
    root->addWidget(area, 1);

    // The hidden lists: tables, not widgets.
    m_driveList = new DriveList(m_p.createdColumns, this);
    m_driveList->setObjectName(QStringLiteral("DRIVELIST"));
    using C = FileRefList::Cell;
    QVector<FileRefList::ColumnSpec> ex = {{QStringLiteral("File"), C::File},
                                           {QStringLiteral("Size"), C::Size},
                                           {QStringLiteral("Directory Path"), C::DirectoryPath},
                                           {QStringLiteral("SUFFIX"), C::Suffix},
                                           {QStringLiteral("date"), C::Date},
                                           {QStringLiteral("sizestring"), C::SizeString}};
    if (m_p.createdColumns)
        ex.push_back({QStringLiteral("Created"), C::Empty});
    if (!m_p.exListColumns.isEmpty())
        ex = m_p.exListColumns;
    m_exList = new FileRefList(m_driveList, ex, this);
    m_exList->setObjectName(QStringLiteral("EXLIST"));
    QVector<FileRefList::ColumnSpec> lf = {{QStringLiteral("File"), C::File},
                                           {QStringLiteral("Size"), C::Size},
                                           {QStringLiteral("Directory Path"), C::DirectoryPath},
                                           {QStringLiteral("drive"), C::Date}};
    if (m_p.createdColumns)
        lf.push_back({QStringLiteral("Created"), C::Created});
    m_lfModel = new FileRefList(m_driveList, lf, this);
    m_lfView->setModel(m_lfModel);
    QVector<FileRefList::ColumnSpec> v2 = {{QStringLiteral("File"), C::File},
                                           {QStringLiteral("Size"), C::Size},
                                           {QStringLiteral("Directory Path"), C::DirectoryPath},
                                           {QStringLiteral("DAte"), C::Empty}};
    if (m_p.createdColumns)
        v2.push_back({QStringLiteral("Created"), C::Empty});
    m_view2Model = new FileRefList(m_driveList, v2, this);
    m_listView2->setModel(m_view2Model);
    // Every list fits its headings from the start, and its rows once they
    // are filled.
    for (QTreeView* v : {static_cast<QTreeView*>(m_list1), m_lfView, m_listView2})
        columns::fitColumns(v);
    if (m_list3)
        columns::fitColumns(m_list3);

    const QString names[] = {QStringLiteral("DETECT"), QStringLiteral("NONE"), QStringLiteral("CD"),
                             QStringLiteral("DVD"), QStringLiteral("DVD DL"), QStringLiteral("BLURAY")};
    const QColor tints[] = {QColor(0x9a, 0xa4, 0xb4), QColor(0x80, 0x80, 0x80), QColor(0xc0, 0x9a, 0x3a),
                            QColor(0x3a, 0x7a, 0xc0), QColor(0x6a, 0x4a, 0xb0), QColor(0x2a, 0x50, 0xa0)};
    for (int i = 0; i < 6; ++i)
        m_pictures.insert(names[i], mediaPicture(i == 0 ? QStringLiteral("...") : names[i], tints[i]));

    setFixedSize(w, tw(m_p.heightTwips));
}

QWidget* ListingWindow::buildMediaPanel()
{
    m_frame7 = new QGroupBox(m_p.mediaPanelCaption, this);
    m_frame7->setObjectName(QStringLiteral("Frame7"));
    auto* h = new QHBoxLayout(m_frame7);
    if (m_p.unattended)
        h->setContentsMargins(kCompactMargins);

    m_image = new QLabel(m_frame7);
    m_image->setObjectName(m_p.mediaPictureName);
    m_image->setFixedSize(128, 128);
    m_image->setAlignment(Qt::AlignCenter);
    h->addWidget(m_image, 0, Qt::AlignTop);

    // The rows of the disc: in the "Disk Information" frame of a manual
    // window; straight on the panel of an unattended one, whose height holds
    // the rows but not a frame around them.
    QGridLayout* g = nullptr;
    if (m_p.unattended) {
        m_diskInfo = new QWidget(m_frame7);
        g = new QGridLayout(m_diskInfo);
        g->setContentsMargins(0, 0, 0, 0);
        g->setVerticalSpacing(2);
    } else {
        m_diskInfo = new QGroupBox(QStringLiteral("Disk Information"), m_frame7);
        g = new QGridLayout(m_diskInfo);
    }
    m_diskInfo->setObjectName(QStringLiteral("Frame1"));
    struct Row {
        QLabel** label;
        const char* name;
        const char* caption;
    } rows[] = {
        {&m_label16, "Label16", "CD / DVD "},
        {&m_label31, "Label31", "Media Label"},
        {&m_label18, "Label18", "Number Sessions "},
        {&m_label22, "Label22", "Total Disk Space (MB)"},
        {&m_label20, "Label20", "Available Disk Space (MB)"},
        {&m_label25, "Label25", "Writable Disk"},
        {&m_label27, "Label27", "Re-Writable Disk"},
    };
    int r = 0;
    for (const Row& row : rows) {
        g->addWidget(new QLabel(QString::fromLatin1(row.caption), m_diskInfo), r, 0);
        *row.label = valueLabel(m_diskInfo, QString::fromLatin1(row.name));
        (*row.label)->setMinimumWidth(160);
        g->addWidget(*row.label, r, 1);
        ++r;
    }
    if (m_p.unattended)
        g->setRowStretch(r, 1);
    h->addWidget(m_diskInfo, 1);

    const char* boxes[] = {"Blu Ray Media", "DVD DL ", "DVD ", "CD", "No Media Detected"};
    for (int i = 0; i < 5; ++i)
        m_check[i] = hiddenBox(m_frame7, QStringLiteral("Check%1").arg(5 + i), QString::fromLatin1(boxes[i]));

    m_command3 = button(m_frame7, QStringLiteral("Command3"), QStringLiteral("Auto Detect Media"));
    m_command1 = button(m_frame7, QStringLiteral("Command1"), QStringLiteral("List Backup Files >>"));
    m_command2 = button(m_frame7, QStringLiteral("Command2"), QStringLiteral("Exit"));
    if (m_p.unattended) {
        placeOutOfSight({m_command3, m_command1, m_command2});
    } else {
        auto* buttons = new QVBoxLayout;
        buttons->addWidget(m_command3);
        buttons->addWidget(m_command1);
        buttons->addStretch(1);
        buttons->addWidget(m_command2);
        h->addLayout(buttons);
    }
    connect(m_command3, &QPushButton::clicked, this, &ListingWindow::Command3_Click);
    connect(m_command1, &QPushButton::clicked, this, &ListingWindow::Command1_Click);
    connect(m_command2, &QPushButton::clicked, this, &ListingWindow::Command2_Click);
    return m_frame7;
}

QWidget* ListingWindow::buildSearchPanel()
{
    m_frame6 = new QGroupBox(m_p.searchPanelCaption, this);
    m_frame6->setObjectName(QStringLiteral("Frame6"));
    auto* outer = new QVBoxLayout(m_frame6);
    if (m_p.unattended)
        outer->setContentsMargins(kCompactMargins);
    auto* top = new QHBoxLayout;
    outer->addLayout(top, 1);

    auto* listArea = new QWidget(m_frame6);
    auto* stack = new QGridLayout(listArea);
    stack->setContentsMargins(0, 0, 0, 0);
    m_list1 = new QTreeWidget(listArea);
    m_list1->setObjectName(QStringLiteral("list1"));
    m_list1->setRootIsDecorated(false);
    m_list1->setUniformRowHeights(true);
    m_list1->setHeaderLabels({m_p.list1FirstHeader, QStringLiteral("Description"), QStringLiteral("Category"),
                              QStringLiteral("Files"), QStringLiteral("Size (KB)")});
    m_list1->header()->setSectionsClickable(true);
    m_lfView = new QTreeView(listArea);
    m_lfView->setObjectName(QStringLiteral("LFDISPLAY"));
    m_listView2 = new QTreeView(listArea);
    m_listView2->setObjectName(QStringLiteral("ListView2"));
    for (QTreeView* v : {m_lfView, m_listView2}) {
        v->setRootIsDecorated(false);
        v->setUniformRowHeights(true);
        v->viewport()->installEventFilter(this);
        v->hide();
    }
    stack->addWidget(m_list1, 0, 0);
    stack->addWidget(m_lfView, 0, 0);
    stack->addWidget(m_listView2, 0, 0);
    top->addWidget(listArea, 1);
    connect(m_list1, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (column == 0 && !m_filling)
            list1_ItemCheck(item);
    });
    connect(m_list1, &QTreeWidget::itemDoubleClicked, this, [this] { list1_DblClick(); });
    connect(m_list1->header(), &QHeaderView::sectionClicked, this, &ListingWindow::list1_ColumnClick);

    m_frame11 = new QWidget(m_frame6);
    m_frame11->setObjectName(QStringLiteral("Frame11"));
    auto* g = new QGridLayout(m_frame11);
    g->setContentsMargins(0, 0, 0, 0);
    if (m_p.unattended)
        g->setVerticalSpacing(0);
    QVector<ListingProfile::CounterRow> rows = m_p.counterRows;
    if (rows.isEmpty()) {
        rows = {{QStringLiteral("Label7"), QStringLiteral("Current Search")},
                {QStringLiteral("lblFilesFound"), QStringLiteral("Total Filtered Files")},
                {QStringLiteral("lblFilesSearched"), QStringLiteral("Total Files Searched")},
                {QStringLiteral("Label28"), QStringLiteral("Total Oversized Files")},
                {QStringLiteral("Label34"), QStringLiteral("Total Backup Files")},
                {QStringLiteral("Label6"), QStringLiteral("Total Backup Files (MB)")},
                {QStringLiteral("Label10"), QStringLiteral("Minimum disks Required")},
                {QStringLiteral("Label12"), m_p.mediaSizeCaption}};
    }
    const QHash<QString, QLabel**> counters = {{QStringLiteral("Label7"), &m_label7},
                                               {QStringLiteral("lblFilesFound"), &m_lblFilesFound},
                                               {QStringLiteral("lblFilesSearched"), &m_lblFilesSearched},
                                               {QStringLiteral("Label34"), &m_label34},
                                               {QStringLiteral("Label6"), &m_label6},
                                               {QStringLiteral("Label10"), &m_label10},
                                               {QStringLiteral("Label12"), &m_label12}};
    int r = 0;
    for (const ListingProfile::CounterRow& row : rows) {
        g->addWidget(new QLabel(row.caption, m_frame11), r, 0);
        QLabel* l = nullptr;
        if (row.name == m_p.switchCounter) {
            m_label28 = new ClickLabel(m_frame11);
            m_label28->setObjectName(row.name);
            m_label28->setFrameShape(QFrame::Panel);
            m_label28->setFrameShadow(QFrame::Sunken);
            m_label28->setAlignment(Qt::AlignCenter);
            m_label28->setAutoFillBackground(true);
            connect(m_label28, &ClickLabel::clicked, this, &ListingWindow::Label28_Click);
            l = m_label28;
        } else {
            l = valueLabel(m_frame11, row.name);
        }
        if (QLabel** slot = counters.value(row.name))
            *slot = l;
        g->addWidget(l, r, 1);
        ++r;
    }
    Q_ASSERT(m_label7 && m_lblFilesFound && m_lblFilesSearched && m_label28 && m_label34 && m_label6 && m_label10
             && m_label12);
    g->addWidget(new QLabel(QStringLiteral("Extensions Searched"), m_frame11), r, 0);
    m_pb1 = new QProgressBar(m_frame11);
    m_pb1->setObjectName(QStringLiteral("PB1"));
    m_pb1->setTextVisible(false);
    m_pb1->setValue(0);
    g->addWidget(m_pb1, r, 1);
    top->addWidget(m_frame11);

    m_cmdSearch = button(m_frame6, QStringLiteral("cmdSearch"), QStringLiteral("Rescan Filelist"));
    m_command5 = button(m_frame6, QStringLiteral("Command5"), QStringLiteral("Add File Extension"));
    m_command6 = button(m_frame6, QStringLiteral("Command6"), m_p.command6Caption);
    m_command7 = button(m_frame6, QStringLiteral("Command7"), QStringLiteral("Backup Files >>"));
    m_command4 = button(m_frame6, QStringLiteral("Command4"), QStringLiteral("AUTOLIST"));
    m_command4->hide();
    if (m_p.unattended) {
        placeOutOfSight({m_command6, m_command5, m_cmdSearch, m_command7});
    } else {
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(m_command6);
        buttons->addWidget(m_command5);
        buttons->addWidget(m_cmdSearch);
        buttons->addStretch(1);
        buttons->addWidget(m_command7);
        outer->addLayout(buttons);
    }
    for (QPushButton* b : {m_cmdSearch, m_command5, m_command6, m_command7})
        b->setEnabled(false);
    connect(m_cmdSearch, &QPushButton::clicked, this, &ListingWindow::cmdSearch_Click);
    connect(m_command5, &QPushButton::clicked, this, &ListingWindow::Command5_Click);
    connect(m_command6, &QPushButton::clicked, this, &ListingWindow::Command6_Click);
    connect(m_command7, &QPushButton::clicked, this, &ListingWindow::Command7_Click);
    connect(m_command4, &QPushButton::clicked, this, &ListingWindow::Command4_Click);

    m_chkFiles = hiddenBox(m_frame6, QStringLiteral("chkFiles"), QStringLiteral("Only &Files"), true);
    m_chkFolders = hiddenBox(m_frame6, QStringLiteral("chkFolders"), QStringLiteral("Only F&olders"));
    m_chkReadOnly = hiddenBox(m_frame6, QStringLiteral("chkReadOnly"), QStringLiteral("Only &Read Only"));
    m_chkArchive = hiddenBox(m_frame6, QStringLiteral("chkArchive"), QStringLiteral("Only &Archive"));
    m_chkHidden = hiddenBox(m_frame6, QStringLiteral("chkHidden"), QStringLiteral("Only &Hidden"));
    m_chkSystem = hiddenBox(m_frame6, QStringLiteral("chkSystem"), QStringLiteral("Only &System"));
    m_lstresult = new QListWidget(m_frame6);
    m_lstresult->setObjectName(QStringLiteral("lstresult"));
    m_lstresult->hide();
    m_frame6->hide();
    return m_frame6;
}

QWidget* ListingWindow::buildEditorPanel()
{
    m_frame9 = new QGroupBox(QStringLiteral("Add suffix to File Search"), this);
    m_frame9->setObjectName(QStringLiteral("Frame9"));
    m_frame9->hide();
    if (!m_p.hasEditor)
        return m_frame9;
    auto* h = new QHBoxLayout(m_frame9);
    m_list3 = new QTreeWidget(m_frame9);
    m_list3->setObjectName(QStringLiteral("List3"));
    m_list3->setRootIsDecorated(false);
    m_list3->setHeaderLabels({QStringLiteral("Suffix"), QStringLiteral("Description"), QStringLiteral("Category"),
                              QStringLiteral("Files"), QStringLiteral("Size (KB)")});
    h->addWidget(m_list3, 1);
    connect(m_list3, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (column == 0 && !m_filling)
            List3_ItemCheck(item);
    });
    connect(m_list3, &QTreeWidget::itemDoubleClicked, this, &ListingWindow::List3_DblClick);

    auto* side = new QGridLayout;
    side->addWidget(new QLabel(QStringLiteral("File Entension"), m_frame9), 0, 0);
    m_text2 = new QLineEdit(m_frame9);
    m_text2->setObjectName(QStringLiteral("Text2"));
    m_text2->setMaxLength(10);
    m_text2->setAlignment(Qt::AlignCenter);
    side->addWidget(m_text2, 0, 1);
    side->addWidget(new QLabel(QStringLiteral("Description"), m_frame9), 1, 0);
    m_text3 = new QLineEdit(m_frame9);
    m_text3->setObjectName(QStringLiteral("Text3"));
    m_text3->setMaxLength(100);
    side->addWidget(m_text3, 1, 1);
    side->addWidget(new QLabel(QStringLiteral("Category"), m_frame9), 2, 0);
    m_combo1 = new QComboBox(m_frame9);
    m_combo1->setObjectName(QStringLiteral("Combo1"));
    m_combo1->addItem(QStringLiteral("User Defined"));
    m_combo1->setEnabled(false);
    side->addWidget(m_combo1, 2, 1);
    auto* hint = new QLabel(QStringLiteral("Do not enter the fullstop prior to the file extension."), m_frame9);
    hint->setObjectName(QStringLiteral("Label33"));
    hint->setWordWrap(true);
    side->addWidget(hint, 3, 0, 1, 2);
    m_command8 = button(m_frame9, QStringLiteral("Command8"), QStringLiteral("Save File Extension"));
    m_command11 = button(m_frame9, QStringLiteral("Command11"), QStringLiteral("New File Extension"));
    m_command11->hide();
    m_command10 = button(m_frame9, QStringLiteral("Command10"), QStringLiteral("Delete Selected Extension"));
    m_command10->setEnabled(false);
    m_command9 = button(m_frame9, QStringLiteral("Command9"), QStringLiteral("Rescan File List"));
    side->addWidget(m_command8, 4, 0, 1, 2);
    side->addWidget(m_command11, 4, 0, 1, 2);
    side->addWidget(m_command10, 5, 0, 1, 2);
    side->setRowStretch(6, 1);
    side->addWidget(m_command9, 7, 0, 1, 2);
    h->addLayout(side);
    connect(m_command8, &QPushButton::clicked, this, &ListingWindow::Command8_Click);
    connect(m_command9, &QPushButton::clicked, this, &ListingWindow::Command9_Click);
    connect(m_command10, &QPushButton::clicked, this, &ListingWindow::Command10_Click);
    connect(m_command11, &QPushButton::clicked, this, &ListingWindow::Command11_Click);
    m_text2->installEventFilter(this);
    m_text3->installEventFilter(this);
    return m_frame9;
}

// ============================================================ helpers

void ListingWindow::setBusyPointer(bool busy)
{
    if (busy)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

void ListingWindow::yieldEvents()
{
    QCoreApplication::processEvents();
}

void ListingWindow::setPicture(const QString& name)
{
    if (m_pictures.contains(name)) {
        m_image->setPixmap(m_pictures.value(name));
        m_image->setProperty("picture", name);
    }
}

void ListingWindow::setLabel28Enabled(bool on)
{
    m_label28->setEnabled(on);
    QPalette pal = m_label28->palette();
    pal.setColor(QPalette::Window, on ? palette().color(QPalette::Base) : palette().color(QPalette::Button));
    m_label28->setPalette(pal);
}

void ListingWindow::showList1()
{
    m_lfView->hide();
    m_listView2->hide();
    m_list1->show();
}

void ListingWindow::disableSearchCommands()
{
    for (QPushButton* b : {m_command7, m_command6, m_command5, m_cmdSearch})
        b->setEnabled(false);
    setLabel28Enabled(false);
}

void ListingWindow::criticalWhileHidden(const QString& text)
{
    hide();
    platform::MsgBox(text, platform::MsgIcon::Critical);
    show();
}

bool ListingWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == m_lfView->viewport()) {
            LFDISPLAY_Click();
            return false;
        }
        if (watched == m_listView2->viewport()) {
            ListView2_Click();
            return false;
        }
    }
    if (event->type() == QEvent::KeyPress && (watched == m_text2 || watched == m_text3)) {
        auto* k = static_cast<QKeyEvent*>(event);
        auto* box = static_cast<QLineEdit*>(watched);
        if (box == m_text2)
            m_command10->setEnabled(false);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            (box == m_text2 ? m_text3 : m_text2)->setFocus();
            return true;
        }
        const QString t = k->text();
        if (t.isEmpty() || !t[0].isPrint())
            return false;
        if (box == m_text2 && t == QLatin1String(".")) {
            criticalWhileHidden(QStringLiteral("Do not enter the fullstop, only the suffix"));
            m_text2->setFocus();
            return true;
        }
        // Each character in its own lower case (U+0130 has none of one
        // character and stays), so what is inserted is what was typed.
        const QString lower = lettercase::lowerEach(t);
        if (t != lower) {
            box->insert(lower);
            return true;
        }
        return false;
    }
    return Form::eventFilter(watched, event);
}

void ListingWindow::failRun(const QString& message)
{
    RunContext& c = ctx();
    c.LastMessage = message;
    ACCDATA::WriteLogEvent();
    forms::unload(QStringLiteral("CreatingList"));
    hide();
    statuswindows::showFault(c.BackupKindText, c.LastMessage);
    c.BusyFlag = 0;
    setBusyPointer(false);
    // A scheduled or shutdown run ends as any failed run does; otherwise the
    // listing run closes and the menu comes back.
    if (!c.StartMode.isEmpty() || runcodes::isShutdownCode(c.BackupMode))
        requests::arm(QStringLiteral("Menu.FinishBackupRun"), 5000);
    else
        requests::arm(QStringLiteral("Menu.CloseListingRun"), 100);
}

// ============================================================ load

void ListingWindow::onLoad()
{
    busymarker::write();
    setPicture(QStringLiteral("DETECT"));
    m_frame7->show();
    m_diskInfo->show();
    yieldEvents();
    m_lfModel->clear();
    m_driveList->clear();
    m_exList->clear();
    m_view2Model->clear();
    m_command1->setEnabled(false);
    m_command2->setEnabled(false);
    m_command3->setEnabled(false);
    setLabel28Enabled(false);
    if (QScreen* s = QApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    show();
    ctx().DataFolder = platform::computeDataFolder();
    removeWorkLists();
    yieldEvents();
    if (m_mcdb)
        m_mcdb->SelectDevice(ctx().WriterIndex);
    if (m_timer1)
        m_timer1->start(platform::clock().scaled(100));
}

void ListingWindow::removeWorkLists()
{
    QDir bin(binFolder());
    bin.setNameFilters({kind().loadPattern});
    bin.setFilter(QDir::Files | QDir::Hidden);
    for (const QString& f : bin.entryList())
        bin.remove(f);
}

void ListingWindow::onUnload()
{
    m_timer2->stop();
    m_timer4->stop();
    if (m_timer1)
        m_timer1->stop();
}

// ============================================================ extension lists

bool ListingWindow::LoadExtensionList()
{
    const bool loaded = extcatalogue::load(m_list1);
    columns::fitColumns(m_list1);
    return loaded;
}

void ListingWindow::LoadExtensionEditorList()
{
    // A window without the editor has no list to fill.
    if (m_list3) {
        extcatalogue::load(m_list3);
        columns::fitColumns(m_list3);
    }
}

bool ListingWindow::SaveExtensionSelection()
{
    return extcatalogue::saveSelection(SelectionSuffix, SelectionValue);
}

bool ListingWindow::takeTick(QTreeWidget* list, QTreeWidgetItem* item, bool stored)
{
    if (!extcatalogue::selectionOf(list, item, SelectionSuffix, SelectionValue))
        return false;
    const bool taken = !stored || SaveExtensionSelection();
    m_filling = true;
    if (taken) {
        for (QTreeWidgetItem* row : extcatalogue::rowsOf(list, SelectionSuffix))
            row->setCheckState(0, SelectionValue == 1 ? Qt::Checked : Qt::Unchecked);
    } else {
        item->setCheckState(0, SelectionValue == 1 ? Qt::Unchecked : Qt::Checked);
    }
    m_filling = false;
    return taken;
}

// ============================================================ disc

void ListingWindow::Timer1_Timer()
{
    // No detection while one runs or its message box is open.
    if (m_detecting)
        return;
    Command3_Click();
}

void ListingWindow::Command3_Click()
{
    m_detecting = true;
    if (!m_p.unattended) {
        show();
        setPicture(QStringLiteral("DETECT"));
    }
    setBusyPointer(true);
    m_command1->setEnabled(false);
    m_command2->setEnabled(false);
    m_command3->setEnabled(false);
    setLabel28Enabled(false);
    if (!m_p.unattended) {
        m_diskInfo->show();
        yieldEvents();
        repaint();
        yieldEvents();
        if (m_mcdb && !m_p.detectWithoutErase)
            m_mcdb->LoadMedium();
    }
    yieldEvents();
    yieldEvents();
    ClearMediaInfo();
    yieldEvents();
    QPointer<ListingWindow> self(this);
    DetectMedia();
    if (!self)
        return;
    yieldEvents();
    if (self)
        m_detecting = false;
}

void ListingWindow::ClearMediaInfo()
{
    for (QCheckBox* c : m_check)
        c->setChecked(false);
    for (QLabel* l : {m_label20, m_label27, m_label25, m_label22, m_label18, m_label16, m_label31})
        l->clear();
    m_media.mediaClass = MediaClass::Unclassed;
}

void ListingWindow::DetectMedia()
{
    yieldEvents();
    const qint64 blocks = m_mcdb ? m_mcdb->TotalBlocksOnDisc() : 0;
    const MediaClass cls = listing::mediaClassOf(blocks);
    if (cls != MediaClass::Unclassed) {
        m_label16->setText(listing::classText(cls));
        setPicture(listing::pictureName(cls, m_p.unattended));
        for (QCheckBox* c : m_check) {
            if (c->objectName() == listing::classBoxName(cls))
                c->setChecked(true);
        }
    }
    yieldEvents();
    // The class the panel shows: a count of no class leaves it as it was.
    const MediaClass shown = cls != MediaClass::Unclassed ? cls : m_media.mediaClass;
    m_media = engine::DiscState();
    m_media.mediaClass = shown;
    if (m_mcdb) {
        // A reading that fails is no "yes": the panel says "False", and the
        // disc counts as not writable.
        auto trueFalse = [](engine::Answer a) {
            return a == engine::Answer::Yes ? QStringLiteral("True") : QStringLiteral("False");
        };
        m_media.volumeLabel = m_mcdb->ReadVolumeLabelOfDisc(0);
        m_label31->setText(m_media.volumeLabel);
        m_label18->setText(QString::number(m_mcdb->SessionsOnDisc()));
        m_media.totalBlocks = m_mcdb->TotalBlocksOnDisc();
        m_label22->setText(listing::mbText(m_media.totalBlocks));
        m_media.freeBlocks = m_mcdb->FreeBlocksOnDisc();
        m_label20->setText(listing::mbText(m_media.freeBlocks));
        m_media.writable = engine::answerOf(m_mcdb->Writable());
        m_label25->setText(trueFalse(m_media.writable));
        m_media.erasable = engine::answerOf(m_mcdb->Erasable());
        m_label27->setText(trueFalse(m_media.erasable));
    }
    yieldEvents();
    repaint();
    if (m_p.unattended)
        decideAutomatic();
    else
        decideManual();
}

void ListingWindow::decideManual()
{
    using Act = engine::DiscVerdict::Act;
    using Why = engine::DiscVerdict::Why;
    if (m_p.detectWithoutErase) {
        m_timer2->stop();
        const bool writable =
            engine::discVerdict(engine::DiscUse::ListingWithoutErase, m_media, m_eraseStage, {}).act == Act::Accept;
        if (!writable)
            criticalWhileHidden(QStringLiteral("Insert a Writable Disk"));
        EndMediaDetect();
        m_command1->setEnabled(writable);
        return;
    }
    const engine::DiscVerdict verdict = engine::discVerdict(m_p.discUse, m_media, m_eraseStage, {});
    if (verdict.act == Act::QuickErase || verdict.act == Act::FullErase) {
        // A quick erase first, a full one if the disc is still not writable.
        const bool quick = verdict.act == Act::QuickErase;
        m_eraseStage = quick ? 1 : 2;
        m_erasing = true;
        if (!m_mcdb || !m_mcdb->EraseDisc(quick)) {
            // The erase could not start: treated as a failed erase (the
            // control's done event, should one come, is then ignored).
            m_erasing = false;
            EndMediaDetect();
        }
        return;
    }
    // A disc that cannot be written is refused; listing stays off.
    auto refuse = [this](const QString& text) {
        criticalWhileHidden(text);
        EndMediaDetect();
        m_command1->setEnabled(false);
    };
    if (verdict.act == Act::Refuse && verdict.why == Why::NeitherWritableNorErasable) {
        refuse(QStringLiteral("Disk is not Writable, try another disk"));
        return;
    }
    if (verdict.act == Act::Refuse && verdict.why == Why::NotWritableAfterErase) {
        refuse(QStringLiteral("Erase Failed, disk is not Writable, try another disk"));
        return;
    }
    EndMediaDetect();
    m_command1->setEnabled(offersListing());
}

void ListingWindow::decideAutomatic()
{
    RunContext& c = ctx();
    // Nobody may be there: the disc is never erased.
    if (engine::discVerdict(engine::DiscUse::ListingWithoutErase, m_media, m_eraseStage, {}).act
        == engine::DiscVerdict::Act::Accept) {
        m_timer1->stop();
        m_timer2->stop();
        yieldEvents();
        platform::clock().sleepMs(5000);
        yieldEvents();
        EndMediaDetect();
        m_command1->setEnabled(true);
        Command1_Click();
        return;
    }
    m_timer2->stop();
    hide();
    if (m_p.scheduledFailureEnds && !c.StartMode.isEmpty()) {
        m_timer1->stop();
        c.LastMessage = QStringLiteral("Error No Disk Detected, Error 7162");
        ACCDATA::WriteLogEvent();
        yieldEvents();
        requests::arm(QStringLiteral("Menu.FinishBackupRun"), 2000);
        return;
    }
    // The wait is limited, and the box is closed when the time is up:
    // nobody may be there to answer it (the workstation may be locked).
    if (!m_discWait.isValid())
        m_discWait.start();
    const qint64 limit = platform::clock().scaled(kWritableDiscWaitMs);
    auto waitIsOver = [this, limit] { return m_discWait.elapsed() >= limit; };
    if (!waitIsOver()) {
        QTimer closer;
        closer.setSingleShot(true);
        connect(&closer, &QTimer::timeout, this, [] {
            if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                box->reject();
        });
        closer.start(int(qMax<qint64>(1, limit - m_discWait.elapsed())));
        platform::MsgBox(QStringLiteral("Insert a Writable Disk"), platform::MsgIcon::Critical);
    }
    if (waitIsOver()) {
        m_timer1->stop();
        failRun(QStringLiteral("Error No Writable Disk inserted within %1 minutes, ").arg(kWritableDiscWaitMs / 60000)
                + kind().title + QStringLiteral(" ended"));
        return;
    }
    show();
}

void ListingWindow::EndMediaDetect()
{
    m_command3->setEnabled(true);
    if (!m_p.unattended)
        m_command2->setEnabled(true);
    setBusyPointer(false);
}

void ListingWindow::OnEraseDone(int, bool failed)
{
    if (!m_erasing)
        return;
    m_erasing = false;
    if (failed)
        EndMediaDetect();
    else
        DetectMedia();
}

// ============================================================ scan and filter

void ListingWindow::Command1_Click()
{
    m_frame7->hide();
    m_frame6->show();
    setBusyPointer(true);
    m_label12->setText(m_label22->text());
    m_listBlocks = m_media.totalBlocks;
    ctx().MediaSizeMB = double(m_listBlocks) * 0.002;
    yieldEvents();
    repaint();
    QPointer<ListingWindow> self(this);
    Command4_Click();
    if (self)
        setBusyPointer(false);
}

void ListingWindow::Command4_Click()
{
    RunContext& c = ctx();
    if (!readyToScan())
        return;
    for (QLabel* l : {m_label6, m_label10, m_label34, m_label7})
        l->clear();
    m_label28->clear();
    m_list1->setEnabled(false);
    m_timer4->start(platform::clock().scaled(1000));
    c.FilesFound = 0;
    c.SelectedKB = 0;
    m_selectedBytes = 0;
    if (!m_p.unattended)
        show();
    // Whatever keeps files from this search is a failure of the run, logged
    // where it happens: a drive to search that is not there (the main
    // window's refresh logged it), a catalogue that cannot be read, a drive
    // whose root cannot be searched, and what the scan left out when no disc
    // will name it (nothingToBackup).
    c.SearchFailed = !c.SearchGaps.isEmpty();
    if (!LoadExtensionList())
        c.SearchFailed = true;
    m_driveList->clear();
    c.FilesFound = 0;
    c.FilesSearched = 0;
    // The scan fills this window's own table, with the test of its kind.
    FILELISTER::Options options;
    options.OnlyFiles = m_chkFiles->isChecked();
    options.OnlyFolders = m_chkFolders->isChecked();
    options.OnlyReadOnly = m_chkReadOnly->isChecked();
    options.OnlyArchive = m_chkArchive->isChecked();
    options.OnlyHidden = m_chkHidden->isChecked();
    options.OnlySystem = m_chkSystem->isChecked();
    const FILELISTER::ListingTest test = scanTest();
    m_driveList->setDateStyle(kind().plainDates ? DriveList::DateStyle::Plain : DriveList::DateStyle::Padded);
    QPointer<ListingWindow> self(this);
    if (test.kind == FILELISTER::ListingTest::DateTest && !sayReferenceAfterToday(test.reference))
        return;
    for (const QString& root : c.ScanRoots) {
        if (root.isEmpty())
            continue;
        FILELISTER::Report report;
        const bool ok = FILELISTER::ListFiles(*m_driveList, root + QLatin1Char('\\'), options, test, &report);
        if (!self)
            return;
        if (!ok) {
            c.LastMessage = QStringLiteral("No Disk found in drive ") + root;
            ACCDATA::WriteLogEvent();
            // An empty drive holds nothing to miss.
            if (!report.rootSearched)
                c.SearchFailed = true;
        }
        // A folder that gave only part of its entries kept files from the
        // backup that no list can name: every disc names the folder, and
        // the run did not back up all it was to.
        if (report.foldersCut > 0)
            c.SearchFailed = true;
    }
    cmdSearch_Click();
}

bool ListingWindow::sayReferenceAfterToday(PackedDate reference)
{
    const QDate today = platform::clock().now().date();
    if (reference == 0 || reference <= listdate::pack(today.year(), today.month(), today.day()))
        return true;
    // The set the changes are counted from is dated after today (the clock
    // was ahead when it was listed, or is behind now): by the day rule the
    // scan finds only files changed on or after that day, and says so
    // rather than finding nothing in silence.
    ctx().LastMessage = QStringLiteral("The last Full Backup is dated ") + listdate::padded(reference)
        + QStringLiteral(", after today's date: the Incremental Backup takes only the files changed on or after that "
                         "day. Check the date of this computer, or make a new Full Backup");
    ACCDATA::WriteLogEvent();
    if (m_p.unattended || ctx().UnattendedRun == 1)
        return true;
    QPointer<ListingWindow> self(this);
    platform::MsgBox(ctx().LastMessage, platform::MsgIcon::Exclamation);
    return !self.isNull();
}

listing::DiscRoom::File ListingWindow::roomOf(quint32 driveRow, quint32 suffix)
{
    if (!m_room)
        m_room = std::make_unique<listing::DiscRoom>(listing::DiscRoom::forDisc(roomFamily(), m_listBlocks, ctx().DataFolder));
    // The files of one folder share its place: one look-up per file.
    const quint32 place = m_roomFolders.find(suffix, m_driveList->folderId(driveRow), [&](quint32& folder) {
        return m_room->place(m_exList->suffixText(suffix), folder, m_driveList->folder(driveRow));
    });
    return m_room->fileAt(place, m_driveList->name(driveRow), m_driveList->size(driveRow));
}

bool ListingWindow::isOversized(quint32 driveRow, const listing::DiscRoom::File& room) const
{
    const qint64 limit = kind().fileLimit > 0 ? kind().fileLimit : listing::kFileLimit;
    return m_driveList->size(driveRow) >= limit || m_room->tooLarge(room);
}

void ListingWindow::cmdSearch_Click()
{
    RunContext& c = ctx();
    // 1. Start.
    QPalette pal = m_list1->palette();
    pal.setColor(QPalette::Base, palette().color(QPalette::Button));
    m_list1->setPalette(pal);
    beginScanPass();
    m_label28->setText(QStringLiteral("0"));
    m_list1->setEnabled(false);
    m_timer4->stop();

    // 3. Totals.
    m_selectedBytes = 0;
    c.SelectedKB = 0;
    if (!m_p.unattended)
        show();
    m_lfModel->clear();
    m_timer2->start(platform::clock().scaled(m_p.filterTimerMs));
    const int rows = m_list1->topLevelItemCount();
    m_pb1->setMaximum(qMax(1, rows));
    m_selectedCount = 0;
    m_oversizedCount = 0;
    // The room of this disc, counted afresh for this selection.
    m_room = std::make_unique<listing::DiscRoom>(listing::DiscRoom::forDisc(roomFamily(), m_listBlocks, ctx().DataFolder));
    m_room->setEveryDisc(everyDiscBytes(m_p.family));
    m_roomFolders.clear();
    // What each selected file takes on a disc, in the order of `EXLIST`, and
    // the extension row that selected it.
    listing::DiscRoom::Files selectedRooms;
    std::vector<ExtensionRow> extRows;

    // The files of each ticked extension, in the scan's order.
    listing::ScanPass pass = scanPassOfList1();
    QPointer<ListingWindow> self(this);
    const auto keepGoing = [&] {
        yieldEvents();
        return !self.isNull();
    };
    if (!pass.match(keepGoing))
        return;
    QElapsedTimer yieldClock;
    yieldClock.start();

    // 4. The extension rows in order.
    ScanRow row;
    listing::ScanPass::Steps steps = scanRowSteps(pass, row, keepGoing);
    steps.file = [&](int, quint32 r) {
        if (!filterKeeps(r))
            return true;
        const qint64 size = m_driveList->size(r);
        const listing::DiscRoom::File room = roomOf(r, row.suffix);
        if (isOversized(r, room)) {
            m_lfModel->append(r);
            ++m_oversizedCount;
            m_label28->setText(QString::number(m_oversizedCount));
            m_room->addSetBytes(room.asideLine);
            return true;
        }
        m_exList->append(r, row.suffix);
        selectedRooms.push_back(room);
        m_room->select(room);
        ++row.files;
        row.bytes += size;
        m_selectedBytes += size;
        ++m_selectedCount;
        if (yieldClock.elapsed() > 20) {
            {
                const QSignalBlocker block(m_list1);
                row.item->setText(3, QString::number(row.files));
                row.item->setText(4, listing::sizeKBText(row.bytes));
            }
            yieldEvents();
            yieldClock.restart();
            if (!self)
                return false;
        }
        return true;
    };
    steps.done = [&](int i) {
        if (row.files > 0) {
            // A ticked row that selected nothing keeps its "0" and "0".
            const QSignalBlocker block(m_list1);
            row.item->setText(3, QString::number(row.files));
            row.item->setText(4, listing::sizeKBText(row.bytes));
        }
        c.ExtensionFileCount = qint32(row.files);
        c.ExtensionKB = double(row.bytes) / 1000.0;
        c.SelectedKB = double(m_selectedBytes) / 1000.0;
        extRows.push_back({i, row.suffix, row.files, row.bytes});
    };
    if (!pass.walk(steps))
        return;
    // The counters and lists say what the grouping will burn and set aside.
    setAsideWhatTheSetCannotHold(selectedRooms, extRows);

    // 5. End of the pass.
    endScanPass(m_lfModel, &ListingWindow::Timer2_Timer);
    m_list1->setPalette(QPalette());
    if (!m_p.unattended) {
        m_list1->setEnabled(true);
        m_command6->setEnabled(true);
        m_command5->setEnabled(m_p.hasEditor);
        setLabel28Enabled(true);
        m_list1->scrollToTop();
        m_list1->setFocus();
    }
    setBusyPointer(false);
    afterFilter();
}

void ListingWindow::beginScanPass()
{
    setBusyPointer(true);
    showList1();
    m_exList->clear();
    disableSearchCommands();
}

listing::ScanPass ListingWindow::scanPassOfList1() const
{
    const int rows = m_list1->topLevelItemCount();
    QVector<QString> extText(rows);
    QVector<bool> ticked(rows);
    for (int i = 0; i < rows; ++i) {
        const QTreeWidgetItem* it = m_list1->topLevelItem(i);
        extText[i] = it->text(0);
        ticked[i] = it->checkState(0) == Qt::Checked;
    }
    return listing::ScanPass(*m_driveList, std::move(extText), std::move(ticked));
}

listing::ScanPass::Steps ListingWindow::scanRowSteps(const listing::ScanPass& pass, ScanRow& row,
                                                     std::function<bool()> keepGoing)
{
    listing::ScanPass::Steps steps;
    steps.keepGoing = std::move(keepGoing);
    steps.reached = [this, &pass, &row](int i) {
        QTreeWidgetItem* it = m_list1->topLevelItem(i);
        if (i >= 7)
            m_list1->scrollToItem(it);
        m_pb1->setValue(i + 1);
        {
            const QSignalBlocker block(m_list1);
            it->setText(3, QStringLiteral("0"));
            it->setText(4, QStringLiteral("0"));
        }
        m_label7->setText(pass.extText()[i]);
        row.item = it;
    };
    steps.started = [this, &pass, &row](int i) {
        row.files = 0;
        row.bytes = 0;
        row.suffix = m_exList->addSuffix(pass.suffixOf(i));
    };
    return steps;
}

void ListingWindow::endScanPass(FileRefList* shown, void (ListingWindow::*counters)())
{
    m_exList->publish();
    shown->publish();
    columns::fitColumns(m_list1);
    columns::fitColumns(m_lfView);
    m_timer2->stop();
    m_timer4->stop();
    (this->*counters)();
    m_label7->clear();
    m_pb1->setValue(0);
}

qint64 ListingWindow::asideListBytes() const
{
    qint64 bytes = 0;
    for (const FileRefList::Ref& r : m_lfModel->refs()) {
        if (!m_driveList->name(r.row).isEmpty())
            bytes += listing::DiscRoom::oversizedLine(m_driveList->name(r.row), m_driveList->size(r.row),
                                                      m_driveList->folder(r.row));
    }
    return bytes;
}

void ListingWindow::setAsideWhatTheSetCannotHold(const listing::DiscRoom::Files& files,
                                                 std::vector<ExtensionRow>& extRows)
{
    FileRefList::Refs& refs = m_exList->refs();
    // The files that do not fit an empty disc of the set beside the set's
    // lists, as the grouping will find them: it sets aside no more.
    const qint64 everyDisc = everyDiscBytes(m_p.family);
    const listing::SetAside rule =
        listing::setAside(*m_room, files, everyDisc, asideListBytes(), listing::setListDigits(files.size()));
    std::vector<ExtensionRow*> rowOfSuffix(size_t(m_exList->suffixCount()), nullptr);
    for (ExtensionRow& e : extRows)
        rowOfSuffix[e.suffix] = &e;
    m_room->clearSelection();
    m_room->setEveryDisc(everyDisc);
    size_t kept = 0;
    for (size_t i = 0; i < refs.size(); ++i) {
        if (!rule.aside[i]) {
            refs[kept++] = refs[i];
            m_room->select(files[i]);
            continue;
        }
        const qint64 size = m_driveList->size(refs[i].row);
        m_lfModel->append(refs[i].row);
        ++m_oversizedCount;
        m_selectedBytes -= size;
        if (ExtensionRow* e = rowOfSuffix[refs[i].suffix]) {
            --e->files;
            e->bytes -= size;
            e->changed = true;
        }
    }
    m_room->addSetBytes(rule.asideBytes);
    if (kept == refs.size())
        return;
    refs.resize(kept);
    m_selectedCount = qint64(kept);
    ctx().SelectedKB = double(m_selectedBytes) / 1000.0;
    m_label28->setText(QString::number(m_oversizedCount));
    // The extension rows count what they keep ("0" and "0" for none, as
    // for a row that selected nothing).
    const QSignalBlocker block(m_list1);
    for (const ExtensionRow& e : extRows) {
        QTreeWidgetItem* it = e.changed ? m_list1->topLevelItem(e.row) : nullptr;
        if (!it)
            continue;
        it->setText(3, QString::number(e.files));
        it->setText(4, e.files > 0 ? listing::sizeKBText(e.bytes) : QStringLiteral("0"));
    }
}

void ListingWindow::afterFilter()
{
    const RunContext& c = ctx();
    QPointer<ListingWindow> self(this);
    if (m_p.unattended) {
        if (m_selectedCount == 0) {
            nothingToBackup();
            return;
        }
        yieldEvents();
        platform::clock().sleepMs(3000);
        yieldEvents();
        if (!self)
            return;
        m_command7->setEnabled(true);
        Command7_Click();
        return;
    }
    if (m_selectedCount > 0) {
        yieldEvents();
        platform::clock().waitMs(500);
        yieldEvents();
        if (self)
            m_command7->setEnabled(true);
    } else if (c.UnattendedRun == 1) {
        nothingToBackup();
    }
}

void ListingWindow::nothingToBackup()
{
    RunContext& c = ctx();
    hide();
    forms::load(QStringLiteral("Nothing2Backup"));
    // No disc names what the scan left out: the event log does (a name no
    // list can carry has its row from the scan), and the run did not back up
    // all it was to.
    for (const QStringList& r : unreadableByTheScan()) {
        c.LastMessage = r.at(0) + QStringLiteral(" - ") + r.at(2) + r.at(1);
        ACCDATA::WriteLogEvent();
    }
    if (!leftOutByTheScan().isEmpty())
        c.SearchFailed = true;
    // Nor does it name the files too large for a disc: the event log does
    // (of no disc and no burn's log), and a run that backs up nothing
    // because of them did not go well.
    c.SetAsideForSize = setAsideForSize();
    if (!c.SetAsideForSize.isEmpty())
        c.SearchFailed = true;
    GLOB::LogSetAsideForSize(0);
    c.LastMessage = kind().nothingToBackupText;
    ACCDATA::WriteLogEvent();
    yieldEvents();
    platform::clock().sleepMs(5000);
    yieldEvents();
    forms::unload(QStringLiteral("Nothing2Backup"));
    requests::arm(QStringLiteral("Menu.CloseListingRun"), 100);
}

void ListingWindow::Timer4_Timer()
{
    m_lblFilesFound->setText(QString::number(ctx().FilesFound));
    m_lblFilesSearched->setText(QString::number(ctx().FilesSearched));
}

void ListingWindow::Timer2_Timer()
{
    Timer4_Timer();
    m_label6->setText(listing::selectedMBText(m_selectedBytes));
    m_label34->setText(QString::number(m_selectedCount));
    m_label10->setText(QString::number(m_room ? m_room->minimumDiscs() : 0));
}

// ============================================================ grouping

FILELISTER::ListingTest ListingWindow::scanTest() const
{
    if (m_p.scanTest)
        return m_p.scanTest(*this);
    FILELISTER::ListingTest t;
    switch (kind().scanTest) {
    case kinds::ScanTest::None:
        // The date texts are built for the incremental family only.
        t.dateTexts = ctx().BackupFamily == int(kinds::Family::Incremental);
        break;
    case kinds::ScanTest::ChangedSinceFull:
        t = FILELISTER::incrementalTest(ctx().FullState.dateoflist);
        break;
    case kinds::ScanTest::LargerThanOneDisc:
        // Every file, with its dates: which files a set of the other kinds
        // sets aside as too large depends on the whole set, whose lists
        // every disc carries; the window's filter counts what it offers.
        t.dateTexts = true;
        t.countFound = false;
        break;
    }
    return t;
}

QString ListingWindow::writerRequest() const
{
    const kinds::ListingForm* f = kinds::listingForm(m_p.formName);
    return f ? QStringLiteral("WriteFiles.") + f->writerRequest : QString();
}

void ListingWindow::sortForGrouping(FileRefList::Refs& refs) const
{
    if (kind().grouping == kinds::GroupingOrder::LargestFirst) {
        std::stable_sort(refs.begin(), refs.end(), [this](const FileRefList::Ref& a, const FileRefList::Ref& b) {
            return m_driveList->size(a.row) > m_driveList->size(b.row);
        });
        return;
    }
    // By extension, keeping the filter's order within one.
    const int ns = m_exList->suffixCount();
    QVector<quint32> ids(ns);
    std::iota(ids.begin(), ids.end(), 0u);
    std::sort(ids.begin(), ids.end(), [&](quint32 a, quint32 b) {
        const int ci = QString::compare(m_exList->suffixText(a), m_exList->suffixText(b), Qt::CaseInsensitive);
        if (ci != 0)
            return ci < 0;
        return m_exList->suffixText(a) < m_exList->suffixText(b);
    });
    QVector<quint32> rank(ns);
    for (int k = 0; k < ns; ++k)
        rank[int(ids[k])] = quint32(k);
    // Few extensions, many files: each file goes straight to its place,
    // counted per extension, in one pass that keeps the filter's order.
    std::vector<size_t> at(size_t(ns) + 1, 0);
    for (const FileRefList::Ref& r : refs)
        ++at[rank[int(r.suffix)] + 1];
    for (size_t k = 1; k < at.size(); ++k)
        at[k] += at[k - 1];
    FileRefList::Refs sorted(refs.size());
    for (const FileRefList::Ref& r : refs)
        sorted[at[rank[int(r.suffix)]]++] = r;
    refs.swap(sorted);
}

QVector<listfile::Field> ListingWindow::discRecord(const FileRefList::Ref& r) const
{
    return {listfile::text(m_driveList->name(r.row).toString()),
            listfile::text(QString::number(m_driveList->size(r.row))), listfile::text(m_driveList->folder(r.row)),
            listfile::text(m_exList->suffixText(r.suffix)),
            listfile::text(m_driveList->cellText(r.row, DriveList::Date))};
}

void ListingWindow::Command7_Click()
{
    BuildFullBackupDiscLists();
}

void ListingWindow::BuildFullBackupDiscLists()
{
    RunContext& c = ctx();
    // 1.-3.
    const qint64 total = m_selectedCount;
    hide();
    QProgressBar* bar = nullptr;
    if (Form* cl = forms::load(QStringLiteral("CreatingList"))) {
        bar = cl->findChild<QProgressBar*>(QStringLiteral("PB1"));
        if (bar) {
            bar->setMaximum(int(qMin<qint64>(total + 6, std::numeric_limits<int>::max())));
            bar->setValue(0);
        }
    }
    showList1();
    m_list1->setEnabled(false);
    disableSearchCommands();
    beforeGrouping();
    yieldEvents();

    // 4. The order in which discs are filled.
    FileRefList::Refs refs = m_exList->refs();
    if (m_p.groupingOrder)
        m_p.groupingOrder(*this, refs);
    else
        sortForGrouping(refs);

    // 5.-7. First fit disc by disc, each file counted as the disc holds it.
    setBusyPointer(true);
    c.MediaSizeMB = double(listing::capacityBytes(m_listBlocks));
    const listing::DiscGroups groups = planDiscs(refs);
    m_exList->setRefs(refs);
    if (!groups.unplaced.empty() || groups.discs.empty()) {
        failRun(kind().title + QStringLiteral(" - the selected files do not fit the disc, no backup list was written"));
        return;
    }

    const QString bin = binFolder();
    QStringList written;
    const QString setPath = bin + QLatin1Char('/') + kind().setList;
    listfile::Writer setList(setPath, listfile::Writer::Replace);
    // A list that failed has let go of its file; what the others wrote goes
    // too, before the failure is logged: on a full disc the event log needs
    // that room.
    auto removeWritten = [&] {
        setList.discard();
        for (const QString& f : written)
            QFile::remove(f);
    };
    auto record = [&](const FileRefList::Ref& r) {
        return m_p.discRecord ? m_p.discRecord(*this, r) : discRecord(r);
    };
    qint64 placed = 0;
    QElapsedTimer yieldClock;
    yieldClock.start();
    QPointer<ListingWindow> self(this);
    const int discs = int(groups.discs.size());
    // Which file each listed name led to, for the burn of this run to tell
    // it from one put in its place since (the encrypted pass reads the
    // files before this, from the rows themselves).
    const int family = int(m_p.family);
    const bool rememberFiles = m_p.family != kinds::Family::Encrypted;
    // When each listed file was last written, kept beside the lists for the
    // later starts of the set; what an earlier listing kept goes first, so
    // it never stands beside lists it does not describe.
    const QString timesName = rememberFiles ? listing::listedTimesName(m_p.family) : QString();
    if (!timesName.isEmpty())
        QFile::remove(platform::findNoCase(bin, timesName));
    platform::listedfiles::begin(family);
    for (int d = 0; d < discs; ++d) {
        const QString path = bin + QLatin1Char('/') + kinds::perDiscListName(m_p.family, d + 1);
        listfile::Writer disc(path, listfile::Writer::Replace);
        bool ok = disc.isOpen();
        for (quint32 i : groups.discs[size_t(d)]) {
            if (rememberFiles)
                platform::listedfiles::add(family, m_driveList->folder(refs[i].row), m_driveList->name(refs[i].row),
                                           m_driveList->identity(refs[i].row), m_driveList->writtenAt(refs[i].row));
            QVector<listfile::Field> f = record(refs[i]);
            ok = disc.write(f) && ok;
            if (m_p.setExtra)
                f += m_p.setExtra(*this, refs[i]);
            f.push_back(listfile::text(QStringLiteral("Disk ") + QString::number(d + 1)));
            setList.write(f);
            ++placed;
            if (yieldClock.elapsed() > 20) {
                if (bar)
                    bar->setValue(int(qMin<qint64>(6 + placed, bar->maximum())));
                yieldEvents();
                yieldClock.restart();
                if (!self)
                    return;
            }
        }
        ok = disc.commit() && ok;
        written << path;
        if (!ok) {
            removeWritten();
            failRun(kind().title + QStringLiteral(" - the backup list could not be written: ") + path + QStringLiteral(" ")
                    + disc.errorString());
            return;
        }
    }
    platform::listedfiles::end(family);
    if (bar)
        bar->setValue(int(qMin<qint64>(6 + placed, bar->maximum())));
    if (!setList.commit() || setList.records() != placed) {
        removeWritten();
        failRun(kind().title + QStringLiteral(" - the backup list could not be written: ") + setPath + QStringLiteral(" ")
                + setList.errorString());
        return;
    }
    written << setPath;
    // Without it a later start judges the files by their listed days.
    if (!timesName.isEmpty() && platform::listedfiles::save(family, bin + QLatin1Char('/') + timesName))
        written << bin + QLatin1Char('/') + timesName;

    // 8. The oversized files.
    bool anyOversized = false;
    for (const FileRefList::Ref& r : m_lfModel->refs())
        anyOversized = anyOversized || !m_driveList->name(r.row).isEmpty();
    // One more list of the set; false when it could not be written (the run
    // has failed then).
    auto writeSetList = [&](const QString& name, const QString& what,
                            const std::function<bool(listfile::Writer&)>& fill) {
        const QString path = bin + QLatin1Char('/') + name;
        listfile::Writer list(path, listfile::Writer::Replace);
        bool ok = list.isOpen();
        ok = fill(list) && ok;
        ok = list.commit() && ok;
        written << path;
        if (!ok) {
            removeWritten();
            failRun(kind().title + QStringLiteral(" - the ") + what + QStringLiteral(" could not be written: ") + path
                    + QStringLiteral(" ") + list.errorString());
        }
        return ok;
    };
    const auto oversized = [&](listfile::Writer& big) {
        bool ok = true;
        for (const FileRefList::Ref& r : m_lfModel->refs()) {
            if (m_driveList->name(r.row).isEmpty())
                continue;
            ok = big.write({listfile::text(QStringLiteral("Oversized File for Disk")),
                            listfile::text(m_driveList->name(r.row).toString()),
                            listfile::text(QString::number(m_driveList->size(r.row))),
                            listfile::text(m_driveList->folder(r.row))})
                && ok;
        }
        return ok;
    };
    if (anyOversized && !writeSetList(kind().oversizedList, QStringLiteral("oversized-file list"), oversized))
        return;

    // What the scan left out (folders it could not read, names no list can
    // carry): the writer records each on every disc of the set, so the
    // backup never looks complete.
    const QVector<QStringList> leftOut = leftOutByTheScan();
    const auto folders = [&](listfile::Writer& list) {
        bool ok = true;
        for (const QStringList& r : leftOut)
            ok = list.write({listfile::text(r.at(0)), listfile::text(r.at(1)), listfile::text(r.at(2))}) && ok;
        return ok;
    };
    if (!leftOut.isEmpty() && !kind().unreadableList.isEmpty()
        && !writeSetList(kind().unreadableList, QStringLiteral("list of unreadable folders"), folders))
        return;

    // 9. The state row of the new set.
    QString rowError;
    if (!writeNewSetRow(discs, &rowError)) {
        removeWritten();
        failRun(rowError);
        return;
    }
    m_exList->setRefs({});
    // The files set aside for size: the set's list of them goes on every
    // disc and into every burn's log, and the run's first burn that records
    // them names each in the event log, with its disc and its log.
    c.SetAsideForSize = setAsideForSize();

    // 10.-12.
    c.CurrentDisc = discs;
    c.DiscCount = discs;
    setBusyPointer(false);
    hide();
    requests::arm(writerRequest(), 1000);
}

QStringList ListingWindow::setAsideForSize() const
{
    QStringList files;
    if (kind().oversizedList.isEmpty())
        return files;
    for (const FileRefList::Ref& r : m_lfModel->refs()) {
        if (!m_driveList->name(r.row).isEmpty())
            files << m_driveList->folder(r.row) + m_driveList->name(r.row).toString();
    }
    return files;
}

QVector<QStringList> ListingWindow::leftOutByTheScan() const
{
    QVector<QStringList> out = unreadableByTheScan();
    const QVector<DriveList::SetAsideName>& aside = m_driveList->setAsideNames();
    if (aside.isEmpty())
        return out;
    const QStringList ticked = tickedExtensions();
    for (const DriveList::SetAsideName& a : aside) {
        if (a.isFolder)
            out.push_back({listfile::folderNameSetAsideText(), QString(), a.folder + a.shown});
        else if (endsWithOneOf(a.shown, ticked))
            out.push_back({listfile::nameSetAsideText(), a.shown, a.folder});
    }
    return out;
}

QVector<QStringList> ListingWindow::unreadableByTheScan() const
{
    QVector<QStringList> out;
    for (const DriveList::UnreadableFolder& u : m_driveList->unreadableFolders())
        out.push_back({(u.cut ? QStringLiteral("Could Not Copy, FOLDER NOT READ WHOLE - ")
                              : QStringLiteral("Could Not Copy, FOLDER NOT READABLE - "))
                           + u.reason,
                       QString(), u.folder});
    const QVector<DriveList::UnreadableFile>& files = m_driveList->unreadableFiles();
    if (files.isEmpty())
        return out;
    const QStringList ticked = tickedExtensions();
    for (const DriveList::UnreadableFile& u : files) {
        if (endsWithOneOf(u.name, ticked))
            out.push_back({QStringLiteral("Could Not Copy, FILE NOT READABLE - ") + u.reason, u.name, u.folder});
    }
    return out;
}

QStringList ListingWindow::tickedExtensions() const
{
    QStringList ticked;
    for (int i = 0; i < m_list1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* it = m_list1->topLevelItem(i);
        if (it->checkState(0) == Qt::Checked)
            ticked << it->text(0);
    }
    return ticked;
}

bool ListingWindow::endsWithOneOf(const QString& name, const QStringList& extensions)
{
    return std::any_of(extensions.cbegin(), extensions.cend(),
                       [&name](const QString& ext) { return listing::extensionMatches(name, ext); });
}

qint64 ListingWindow::everyDiscBytes(kinds::Family family) const
{
    using namespace listing::discroom;
    // What the scan left out (a row of each disc's error list) and the list
    // of files that failed to encrypt.
    qint64 everyDisc = 0;
    for (const QStringList& r : leftOutByTheScan())
        everyDisc += recordBytes({textFieldBytes(r.at(0)), textFieldBytes(r.at(1)), textFieldBytes(r.at(2))});
    if (family == kinds::Family::Encrypted)
        everyDisc += inBlocks(QFileInfo(platform::findNoCase(binFolder(), QStringLiteral("ErrorEncrypt.csv"))).size());
    return everyDisc;
}

listing::DiscGroups ListingWindow::planDiscs(FileRefList::Refs& refs)
{
    using listing::DiscRoom;
    using namespace listing::discroom;
    if (!m_room)
        m_room = std::make_unique<DiscRoom>(DiscRoom::forDisc(roomFamily(), m_listBlocks, ctx().DataFolder));
    DiscRoom& room = *m_room;

    const qint64 everyDisc = everyDiscBytes(m_p.family);
    qint64 oversized = asideListBytes();

    DiscRoom::Files files;
    files.reserve(refs.size());
    for (const FileRefList::Ref& r : refs)
        files.push_back(roomOf(r.row, r.suffix));
    int digits = 1;
    for (;;) {
        // A file that does not fit even an empty disc of this set is set
        // aside as too large, as the filter sets aside the others.
        const listing::SetAside rule = listing::setAside(room, files, everyDisc, oversized, digits);
        const qint64 discRoom = rule.discRoom;
        oversized = rule.asideBytes;
        size_t kept = 0;
        for (size_t i = 0; i < refs.size(); ++i) {
            if (!rule.aside[i]) {
                refs[kept] = refs[i];
                files[kept] = files[i];
                ++kept;
                continue;
            }
            m_lfModel->append(refs[i].row);
            ++m_oversizedCount;
        }
        if (kept < refs.size()) {
            refs.resize(kept);
            files.resize(kept);
            m_lfModel->publish();
            m_selectedCount = qint64(kept);
        }
        listing::GroupingInput in = listing::groupingInput(room, files);
        // A folder of so many long names that the disc library may not write
        // it whole on one disc is spread over the discs in parts it writes.
        const listing::CrowdedFolders crowded(
            room, files, [&](size_t i) { return m_driveList->name(refs[i].row); },
            m_p.family == kinds::Family::Encrypted ? QStringLiteral(".dec") : QString());
        if (crowded.any()) {
            in.guarded = crowded.guarded();
            in.settle = [&crowded](const std::vector<quint32>& disc) { return crowded.settle(disc); };
        }
        listing::DiscGroups groups = listing::groupIntoDiscs(in, discRoom);
        // The set's list names each file's disc: more discs than its numbers
        // were counted with take longer lines.
        const int needed = int(QString::number(qMax<size_t>(1, groups.discs.size())).size());
        if (needed > digits) {
            digits = needed;
            continue;
        }
        return groups;
    }
}

bool ListingWindow::writeNewSetRow(int discs, QString* error)
{
    const QString nText = QString::number(discs);
    if (ACCDATA::WriteStateRow(kind().stateTable,
                               {{QStringLiteral("CDNUM"), discs},
                                {QStringLiteral("CURRENTCD"), discs},
                                {QStringLiteral("dateoflist"),
                                 platform::clock().now().date().toString(QStringLiteral("dd/MM/yyyy"))},
                                {QStringLiteral("numcd"), nText + QLatin1Char('/') + nText}}))
        return true;
    if (error)
        *error = kind().title + QStringLiteral(" - the backup state could not be written: ") + ACCDATA::LastError();
    return false;
}

// ============================================================ buttons and lists

void ListingWindow::Command2_Click()
{
    ctx().BusyFlag = 0;
    busymarker::remove();
    forms::unload(formName());
}

void ListingWindow::Command6_Click()
{
    showList1();
    disableSearchCommands();
    m_frame6->hide();
    m_frame7->show();
}

void ListingWindow::Label28_Click()
{
    if (!m_lfView->isHidden()) {
        LFDISPLAY_Click();
    } else {
        m_lfView->show();
        m_list1->hide();
        if (m_p.unattended)
            m_frame11->hide();
    }
}

void ListingWindow::LFDISPLAY_Click()
{
    m_lfView->hide();
    m_list1->show();
    if (m_p.unattended)
        m_frame11->show();
}

void ListingWindow::ListView2_Click()
{
    m_listView2->hide();
    m_list1->show();
}

void ListingWindow::list1_DblClick()
{
    m_listView2->show();
    m_list1->hide();
    m_view2Model->clear();
    QTreeWidgetItem* cur = m_list1->currentItem();
    const QString ext = cur ? cur->text(0) : QString();
    for (const FileRefList::Ref& r : m_exList->refs()) {
        if (listing::extensionMatchesExactly(m_driveList->name(r.row), ext))
            m_view2Model->append(r.row);
    }
    m_view2Model->publish();
    columns::fitColumns(m_listView2);
}

void ListingWindow::list1_ColumnClick(int column)
{
    if (m_p.unattended)
        return; // the hidden text box cannot take the focus: nothing happens
    if (m_list1->headerItem()->text(column) == m_p.list1FirstHeader) {
        m_list1->setEnabled(false);
        m_filling = true;
        for (int i = 0; i < m_list1->topLevelItemCount(); ++i)
            m_list1->topLevelItem(i)->setCheckState(0, m_selectAllState == 1 ? Qt::Checked : Qt::Unchecked);
        m_filling = false;
        m_cmdSearch->setEnabled(m_selectAllState == 1);
        m_command7->setEnabled(false);
        for (QLabel* l : {m_label34, m_label6, m_label10})
            l->setText(QStringLiteral("0"));
    }
    m_selectAllState = m_selectAllState == 1 ? 0 : 1;
    m_list1->setEnabled(true);
}

void ListingWindow::list1_ItemCheck(QTreeWidgetItem* item)
{
    m_list1->setEnabled(false);
    takeTick(m_list1, item, m_p.unattended || m_p.list1TicksStored);
    m_cmdSearch->setEnabled(true);
    m_cmdSearch->show();
    m_command7->setEnabled(false);
    m_list1->setEnabled(true);
    if (!m_p.unattended)
        m_list1->setFocus();
}

// ============================================================ extension editor

void ListingWindow::Command5_Click()
{
    if (!m_p.hasEditor)
        return;
    showList1();
    m_command8->setEnabled(false);
    m_command9->setEnabled(false);
    disableSearchCommands();
    m_frame6->hide();
    m_frame9->show();
    m_text2->setFocus();
    m_list3->setEnabled(false);
    LoadExtensionEditorList();
    m_list3->setEnabled(true);
    m_command8->setEnabled(true);
    m_command9->setEnabled(true);
}

void ListingWindow::Command8_Click()
{
    RunContext& c = ctx();
    m_command10->setEnabled(false);
    m_text2->setFocus();
    if (m_text2->text().isEmpty() || m_text3->text().isEmpty()) {
        criticalWhileHidden(QStringLiteral("Enter a Suffix and Description!"));
        m_text2->setFocus();
        return;
    }
    setBusyPointer(true);
    m_list3->setEnabled(false);
    m_command8->setEnabled(false);
    m_command9->setEnabled(false);
    hide();
    const QString suffix = m_text2->text();
    // Extensions become folder names on the discs (letters, digits and
    // "._+~-" only, no ".."), and one spelling whatever the letter case.
    const bool valid = placerule::isExtensionFolderName(suffix);
    const bool exists = valid && extcatalogue::holds(QLatin1Char('.') + suffix, Qt::CaseInsensitive);
    if (!valid) {
        platform::MsgBox(suffix + QStringLiteral(": a suffix may hold only letters, digits and . _ + ~ -"),
                         platform::MsgIcon::Critical);
    } else if (exists) {
        platform::MsgBox(suffix + QStringLiteral(": suffix already exists"), platform::MsgIcon::Critical);
    } else {
        c.EditExtension = suffix;
        c.EditDescription = m_text3->text();
        ACCDATA::AddExtension();
    }
    show();
    LoadExtensionEditorList();
    m_command8->setEnabled(true);
    m_command9->setEnabled(true);
    for (int i = 0; i < m_list3->topLevelItemCount(); ++i) {
        if (m_list3->topLevelItem(i)->text(0) == QLatin1Char('.') + m_text2->text()) {
            m_text2->clear();
            m_text3->clear();
            m_text2->setFocus();
            break;
        }
    }
    m_list3->setEnabled(true);
    setBusyPointer(false);
}

void ListingWindow::List3_DblClick(QTreeWidgetItem* item)
{
    if (!item)
        return;
    extcatalogue::choose(m_text2, item);
    m_text3->setText(item->text(1));
    m_command10->setEnabled(true);
    m_command11->show();
    m_command8->hide();
}

void ListingWindow::Command11_Click()
{
    m_text2->clear();
    m_text3->clear();
    m_command10->setEnabled(false);
    m_command11->hide();
    m_command8->show();
}

void ListingWindow::Command10_Click()
{
    setBusyPointer(true);
    m_list3->setEnabled(false);
    // The row the double-click chose, never another that reads like it.
    const extcatalogue::Chosen row = extcatalogue::chosen(m_text2);
    ctx().EditExtension = row.suffix;
    ACCDATA::DeleteExtension(row.row);
    LoadExtensionEditorList();
    m_list3->setEnabled(true);
    Command11_Click(); // empty boxes, ready for a new extension
    setBusyPointer(false);
}

void ListingWindow::List3_ItemCheck(QTreeWidgetItem* item)
{
    m_list3->setEnabled(false);
    takeTick(m_list3, item, true);
    m_cmdSearch->setEnabled(true);
    m_list3->setEnabled(true);
}

void ListingWindow::Command9_Click()
{
    Command11_Click(); // empty boxes, ready for a new extension
    disableSearchCommands();
    m_frame6->show();
    m_frame9->hide();
    LoadExtensionList();
    cmdSearch_Click();
}
