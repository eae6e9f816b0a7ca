#include "listing/ListingWindow.h"

#include "burner/MCDBControl.h"
#include "engine/CrowdedFolders.h"
#include "listing/ExtensionCatalogue.h"
#include "listing/ExtensionEditor.h"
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
#include <QLineEdit>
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

using discplan::MediaClass;

void ClickLabel::mouseReleaseEvent(QMouseEvent* e)
{
    QLabel::mouseReleaseEvent(e);
    if (isEnabled() && e->button() == Qt::LeftButton)
        emit clicked();
}

namespace {

// The hidden class box the panel ticks for a class of disc: Check9 (none)
// .. Check5 (Blu-ray); none for a count of no class.
QString classBoxName(MediaClass c)
{
    switch (c) {
    case MediaClass::NotDetected: return QStringLiteral("Check9");
    case MediaClass::CD: return QStringLiteral("Check8");
    case MediaClass::DVD: return QStringLiteral("Check7");
    case MediaClass::DVDDL: return QStringLiteral("Check6");
    case MediaClass::BluRay: return QStringLiteral("Check5");
    case MediaClass::Unclassed: break;
    }
    return QString();
}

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

QCheckBox* hiddenBox(QWidget* parent, const QString& name, const QString& caption)
{
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(name);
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
    , m_set(m_p.family)
{
    setWindowTitle(QStringLiteral("   Corvane"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    buildUi();
    m_set.attach(*m_driveList, *m_exList, *m_lfModel);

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
    m_combo1->setEditable(true);
    m_combo1->lineEdit()->setReadOnly(true);
    m_combo1->setEditText(QStringLiteral("User Defined"));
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
    m_editor = new exteditor::Editor({this, m_text2, m_text3, m_combo1, m_command8, m_command11, m_command10, m_list3,
                                      [this] { return LoadExtensionEditorList(); }},
                                     [this](const QString& text) { criticalWhileHidden(text); }, this);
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
    for (const QString& f : bin.entryList()) {
        // What the sets built on the kind's last complete set hold files
        // against stays until this listing's own lists replace it (under
        // the name it was written with: one in other letters would stand
        // beside the new list, for a reader that ignores case to take).
        if (!kind().keptForNext.contains(f))
            bin.remove(f);
    }
}

void ListingWindow::onUnload()
{
    m_timer2->stop();
    m_timer4->stop();
    if (m_timer1)
        m_timer1->stop();
}

// ============================================================ extension lists

bool ListingWindow::LoadExtensionList(QString* failure)
{
    const bool loaded = extcatalogue::show(m_list1, {}, failure);
    columns::fitColumns(m_list1);
    return loaded;
}

bool ListingWindow::LoadExtensionEditorList()
{
    // A window without the editor has no list to fill.
    if (!m_list3)
        return false;
    const bool loaded = extcatalogue::show(m_list3);
    columns::fitColumns(m_list3);
    return loaded;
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
    const MediaClass cls = discplan::mediaClassOf(blocks);
    if (cls != MediaClass::Unclassed) {
        m_label16->setText(discplan::classText(cls));
        setPicture(discplan::pictureName(cls, m_p.unattended));
        for (QCheckBox* c : m_check) {
            if (c->objectName() == classBoxName(cls))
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
        m_label22->setText(discplan::mbText(m_media.totalBlocks));
        m_media.freeBlocks = m_mcdb->FreeBlocksOnDisc();
        m_label20->setText(discplan::mbText(m_media.freeBlocks));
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
    if (!m_p.unattended)
        show();
    // Whatever keeps files from this search is a failure of the run, logged
    // where it happens: a drive to search that is not there (the main
    // window's refresh logged it), a catalogue that cannot be read, a drive
    // whose root cannot be searched, and what the scan left out when no disc
    // will name it (nothingToBackup).
    c.SearchFailed = !c.SearchGaps.isEmpty();
    // Without the extensions to look for there is nothing to search: the
    // run names the read that failed (after its box), never "Nothing to
    // Backup".
    QString unread;
    if (!LoadExtensionList(&unread)) {
        failRun(kind().title + QStringLiteral(" - the file extensions could not be read, nothing was searched - ")
                + unread);
        return;
    }
    m_driveList->clear();
    c.FilesFound = 0;
    c.FilesSearched = 0;
    // The scan fills this window's own table, with the test of its kind.
    const FILELISTER::ListingTest test = scanTest();
    m_driveList->setDateStyle(kind().plainDates ? DriveList::DateStyle::Plain : DriveList::DateStyle::Padded);
    QPointer<ListingWindow> self(this);
    if (test.kind == FILELISTER::ListingTest::DateTest && !sayReferenceAfterToday(test.reference))
        return;
    for (const QString& root : c.ScanRoots) {
        if (root.isEmpty())
            continue;
        FILELISTER::Report report;
        const bool ok = FILELISTER::ListFiles(*m_driveList, root + QLatin1Char('\\'), kScanOptions, test, &report);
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
    // Each folder moved or renamed since the full set, judged so by its own
    // times for want of the set's record, whose files were taken.
    for (const QString& folder : m_driveList->movedFolders()) {
        c.LastMessage = engine::ChangeReference::movedFolderText(folder);
        ACCDATA::WriteLogEvent();
    }
    cmdSearch_Click();
}

bool ListingWindow::sayReferenceAfterToday(const engine::ChangeReference& reference)
{
    if (!reference.listedAfter(platform::clock().now()))
        return true;
    // The set the changes are counted from was listed after now (this
    // computer's clock was put back): by the day rule the scan finds only
    // files changed on or after its day, and held against the set's record
    // a file written again at its size with its time given back is held as
    // it was; the run says so of the set rather than leave it out in
    // silence.
    ctx().LastMessage = reference.listedAfterText();
    ACCDATA::WriteLogEvent();
    if (m_p.unattended || ctx().UnattendedRun == 1)
        return true;
    QPointer<ListingWindow> self(this);
    platform::MsgBox(ctx().LastMessage, platform::MsgIcon::Exclamation);
    return !self.isNull();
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

    // 3. Totals: the set's choice begins, for the discs of this window.
    if (!m_p.unattended)
        show();
    m_set.beginChoice(choiceDiscs());
    m_timer2->start(platform::clock().scaled(m_p.filterTimerMs));
    const int rows = m_list1->topLevelItemCount();
    m_pb1->setMaximum(qMax(1, rows));
    // The extension row that selected each file.
    std::vector<ExtensionRow> extRows;

    // The files of each ticked extension, in the scan's order.
    discplan::ScanPass pass = scanPassOfList1();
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
    discplan::ScanPass::Steps steps = scanRowSteps(pass, row, keepGoing);
    steps.file = [&](int, quint32 r) {
        switch (m_set.offer(r, row.suffix)) {
        case engine::BackupSet::Choice::Passed:
            return true;
        case engine::BackupSet::Choice::Aside:
            m_label28->setText(QString::number(m_set.asideCount()));
            return true;
        case engine::BackupSet::Choice::Selected:
            break;
        }
        ++row.files;
        row.bytes += m_driveList->size(r);
        if (yieldClock.elapsed() > 20) {
            {
                const QSignalBlocker block(m_list1);
                row.item->setText(3, QString::number(row.files));
                row.item->setText(4, discplan::sizeKBText(row.bytes));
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
            row.item->setText(4, discplan::sizeKBText(row.bytes));
        }
        c.ExtensionFileCount = qint32(row.files);
        extRows.push_back({i, row.suffix, row.files, row.bytes});
    };
    if (!pass.walk(steps))
        return;
    // The counters and lists say what the grouping will burn and set aside.
    showSettledChoice(extRows);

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

engine::BackupSet::Discs ListingWindow::choiceDiscs() const
{
    engine::BackupSet::Discs discs;
    discs.totalBlocks = m_listBlocks;
    discs.dataFolder = ctx().DataFolder;
    discs.roomFamily = m_p.family;
    discs.everyDisc = everyDiscBytes(m_p.family);
    discs.reference = changeReference();
    return discs;
}

void ListingWindow::beginScanPass()
{
    setBusyPointer(true);
    showList1();
    m_exList->clear();
    disableSearchCommands();
}

discplan::ScanPass ListingWindow::scanPassOfList1() const
{
    const int rows = m_list1->topLevelItemCount();
    QVector<QString> extText(rows);
    QVector<bool> ticked(rows);
    for (int i = 0; i < rows; ++i) {
        const QTreeWidgetItem* it = m_list1->topLevelItem(i);
        extText[i] = it->text(0);
        ticked[i] = it->checkState(0) == Qt::Checked;
    }
    return discplan::ScanPass(*m_driveList, std::move(extText), std::move(ticked));
}

discplan::ScanPass::Steps ListingWindow::scanRowSteps(const discplan::ScanPass& pass, ScanRow& row,
                                                     std::function<bool()> keepGoing)
{
    discplan::ScanPass::Steps steps;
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

void ListingWindow::showSettledChoice(std::vector<ExtensionRow>& extRows)
{
    const engine::BackupSet::Settled lost = m_set.settleChoice();
    if (!lost.any)
        return;
    m_label28->setText(QString::number(m_set.asideCount()));
    // The extension rows count what they keep ("0" and "0" for none, as
    // for a row that selected nothing); where two rows share an extension
    // the last of them shows what it lost.
    std::vector<ExtensionRow*> rowOfSuffix(lost.files.size(), nullptr);
    for (ExtensionRow& e : extRows)
        rowOfSuffix[e.suffix] = &e;
    const QSignalBlocker block(m_list1);
    for (size_t k = 0; k < rowOfSuffix.size(); ++k) {
        ExtensionRow* e = rowOfSuffix[k];
        if (!e || lost.files[k] == 0)
            continue;
        e->files -= lost.files[k];
        e->bytes -= lost.bytes[k];
        if (QTreeWidgetItem* it = m_list1->topLevelItem(e->row)) {
            it->setText(3, QString::number(e->files));
            it->setText(4, e->files > 0 ? discplan::sizeKBText(e->bytes) : QStringLiteral("0"));
        }
    }
}

void ListingWindow::afterFilter()
{
    const RunContext& c = ctx();
    QPointer<ListingWindow> self(this);
    if (m_p.unattended) {
        if (m_set.selectedCount() == 0) {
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
    if (m_set.selectedCount() > 0) {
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
    for (const QStringList& r : m_set.unreadableByTheScan(tickedExtensions())) {
        c.LastMessage = r.at(0) + QStringLiteral(" - ") + r.at(2) + r.at(1);
        ACCDATA::WriteLogEvent();
    }
    if (!leftOutByTheScan().isEmpty())
        c.SearchFailed = true;
    // Nor does it name the files too large for a disc: the event log does
    // (of no disc and no burn's log), and a run that backs up nothing
    // because of them did not go well.
    c.SetAsideForSize = m_set.setAsideForSize();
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
    m_label6->setText(discplan::selectedMBText(m_set.selectedBytes()));
    m_label34->setText(QString::number(m_set.selectedCount()));
    m_label10->setText(QString::number(m_set.minimumDiscs()));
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
        t.dateTexts = ctx().BackupFamily == kinds::Family::Incremental;
        break;
    case kinds::ScanTest::ChangedSinceFull:
        // The day the set's choice counts its changes from (readyToScan).
        t = FILELISTER::incrementalTest(changeReference());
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

void ListingWindow::Command7_Click()
{
    BuildFullBackupDiscLists();
}

void ListingWindow::BuildFullBackupDiscLists()
{
    RunContext& c = ctx();
    // 1.-3.
    const qint64 total = m_set.selectedCount();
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

    // 4.-7. The set's plan: its discs filled in the order of its kind, first
    // fit disc by disc, each file counted as the disc holds it.
    setBusyPointer(true);
    const QVector<QStringList> leftOut = leftOutByTheScan();
    const discplan::DiscGroups groups = m_set.planSet(everyDiscBytes(m_p.family));

    // The set's lists, what the scan left out among them (the writer records
    // each on every disc of the set, so the backup never looks complete),
    // and 9. the state row of the new set.
    QElapsedTimer yieldClock;
    yieldClock.start();
    QPointer<ListingWindow> self(this);
    const engine::BackupSet::Written written =
        m_set.writeSet(groups, binFolder(), leftOut, ACCDATA::setStore(), platform::clock().now().date(),
                       [&](qint64 placed) {
                           if (yieldClock.elapsed() <= 20)
                               return true;
                           if (bar)
                               bar->setValue(int(qMin<qint64>(6 + placed, bar->maximum())));
                           yieldEvents();
                           yieldClock.restart();
                           return !self.isNull();
                       });
    using Fault = engine::BackupSet::Written::Fault;
    if (written.fault == Fault::Abandoned)
        return;
    if (bar && written.fault != Fault::DoesNotFit)
        bar->setValue(int(qMin<qint64>(6 + written.placed, bar->maximum())));
    const QString title = kind().title;
    switch (written.fault) {
    case Fault::None:
    case Fault::Abandoned:
        break;
    case Fault::DoesNotFit:
        failRun(title + QStringLiteral(" - the selected files do not fit the disc, no backup list was written"));
        return;
    case Fault::DiscList:
    case Fault::SetList:
        failRun(title + QStringLiteral(" - the backup list could not be written: ") + written.path + QStringLiteral(" ")
                + written.error);
        return;
    case Fault::OversizedList:
        failRun(title + QStringLiteral(" - the oversized-file list could not be written: ") + written.path
                + QStringLiteral(" ") + written.error);
        return;
    case Fault::UnreadableList:
        failRun(title + QStringLiteral(" - the list of unreadable folders could not be written: ") + written.path
                + QStringLiteral(" ") + written.error);
        return;
    case Fault::StateRow:
        failRun(title + QStringLiteral(" - the backup state could not be written: ") + written.error);
        return;
    case Fault::InPlaceLater:
        // The set is the new one, its lists wait beside for the next start
        // and nothing is burnt now: what the run made for it (an encrypted
        // set's enciphered copies) stays with it.
        ListingWindow::failRun(title
                               + QStringLiteral(" - the backup list could not be put in place now, it is put in place "
                                                "when Corvane starts next: ")
                               + written.path + QStringLiteral(" ") + written.error);
        return;
    }
    // Each file the last full set listed though none of its verified discs
    // holds it whole, which this set takes.
    for (const QString& f : m_set.notOnTheFullSetsDiscs()) {
        c.LastMessage = engine::ChangeReference::notOnTheSetsDiscsText(f);
        ACCDATA::WriteLogEvent();
    }
    m_exList->setRefs({});
    // The files set aside for size: the set's list of them goes on every
    // disc and into every burn's log, and the run's first burn that records
    // them names each in the event log, with its disc and its log.
    c.SetAsideForSize = m_set.setAsideForSize();

    // 10.-12.
    c.CurrentDisc = written.discs;
    c.DiscCount = written.discs;
    setBusyPointer(false);
    hide();
    requests::arm(writerRequest(), 1000);
}

QVector<QStringList> ListingWindow::leftOutByTheScan() const
{
    return m_set.leftOutByTheScan(tickedExtensions());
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

qint64 ListingWindow::everyDiscBytes(kinds::Family family) const
{
    return engine::BackupSet::everyDiscBytes(family, leftOutByTheScan(), binFolder());
}

bool ListingWindow::becomeTheSet(engine::NewSetLists& lists, int discs, QString* error, bool* isTheSet)
{
    using Outcome = engine::NewSetLists::Became::Outcome;
    const engine::NewSetLists::Became b = m_set.becomeTheSet(
        lists, ACCDATA::setStore(), m_set.newSetRow(discs, platform::clock().now().date(), m_set.listingMoment()));
    *isTheSet = b.outcome == Outcome::Set || b.outcome == Outcome::Later;
    const QString title = kind().title;
    switch (b.outcome) {
    case Outcome::Set:
        return true;
    case Outcome::NotSealed:
        *error = title + QStringLiteral(" - the backup list could not be written: ") + lists.placeOf(b.name)
            + QStringLiteral(" ") + b.error;
        break;
    case Outcome::RowRefused:
        *error = title + QStringLiteral(" - the backup state could not be written: ") + b.error;
        break;
    case Outcome::Later:
        *error = title + QStringLiteral(" - the backup list could not be put in place now, it is put in place when "
                                        "Corvane starts next: ")
            + lists.placeOf(b.name) + QStringLiteral(" ") + b.error;
        break;
    }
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
    // The selected files of the row's extension, in any letter case, as the
    // pass counted them; each once, also where two ticked rows took it
    // (.gz and .tar.gz, or .txt and .TXT).
    std::vector<bool> listed(size_t(m_driveList->count()), false);
    for (const FileRefList::Ref& r : m_exList->refs()) {
        if (listed[r.row] || !discplan::extensionMatches(m_driveList->name(r.row), ext))
            continue;
        listed[r.row] = true;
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
    // The editor is offered with the catalogue it shows, or not at all: a
    // read that failed (its box said so) leaves the search panel as it was.
    m_list3->setEnabled(false);
    const bool read = LoadExtensionEditorList();
    m_list3->setEnabled(true);
    if (!read)
        return;
    showList1();
    m_command8->setEnabled(false);
    m_command9->setEnabled(false);
    disableSearchCommands();
    m_frame6->hide();
    m_frame9->show();
    m_text2->setFocus();
    m_command8->setEnabled(true);
    m_command9->setEnabled(true);
}

// "Save File Extension" and "Rescan File List" are held while the editor
// stores or deletes a row.
void ListingWindow::editorButtonsEnabled(bool enabled)
{
    m_command8->setEnabled(enabled);
    m_command9->setEnabled(enabled);
}

void ListingWindow::Command8_Click()
{
    m_editor->save([this] { editorButtonsEnabled(false); }, [this] { editorButtonsEnabled(true); });
}

void ListingWindow::List3_DblClick(QTreeWidgetItem* item)
{
    m_editor->choose(item);
}

void ListingWindow::Command11_Click()
{
    if (m_editor)
        m_editor->startNew();
}

void ListingWindow::Command10_Click()
{
    m_editor->remove([this] { editorButtonsEnabled(false); }, [this] { editorButtonsEnabled(true); });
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
    if (!LoadExtensionList()) {
        showUnreadList();
        return;
    }
    cmdSearch_Click();
}

void ListingWindow::showUnreadList()
{
    // No pass counts from a list that could not be read (its box said so):
    // it stays empty, the set chooses nothing, and the panel offers the way
    // back to the editor and out.
    beginScanPass();
    m_set.beginChoice(choiceDiscs());
    m_timer2->stop();
    m_timer4->stop();
    m_exList->publish();
    m_lfModel->publish();
    m_label7->clear();
    m_label28->setText(QStringLiteral("0"));
    Timer2_Timer();
    m_pb1->setValue(0);
    m_list1->setPalette(QPalette());
    m_list1->setEnabled(true);
    m_command6->setEnabled(true);
    m_command5->setEnabled(m_p.hasEditor);
    setBusyPointer(false);
}
