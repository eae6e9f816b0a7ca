// The writer configuration window: its two views, its buttons and requests,
// the device list and the two write-speed choosers. The test burn and its
// monitoring are in ConfigTestBurn.cpp.
#include "discs/CONFIG.h"

#include "burner/MCDBControl.h"
#include "burner/VirtualDrives.h"
#include "discs/ConfigSpeeds.h"
#include "platform/Clock.h"
#include "guibase/ColumnWidths.h"
#include "guibase/ElidingLabel.h"
#include "guibase/MessageBox.h"
#include "guibase/Twips.h"
#include "shell/ACCDATA.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"
#include "writer/WriterFormat.h"
#include "writer/WriterPanels.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QScreen>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>

#include <cmath>

using namespace configspeeds;
using writer::factorOf;
using writer::speedOf;

using writer::FloatBar;
using writer::TaskBox;

namespace {

// Outer sizes of the designs in twips.
constexpr int kWidthTwips = 10905;
// The two views differ in height, and setHeightTwips switches between them. The figures include
// the window frame, which clientHeight takes off.
constexpr int kConfigHeightTwips = 3240;
constexpr int kTestHeightTwips = 4410;
// Qt sizes a window without its frame, so the frame's share is subtracted from the design width
// before it is used for layout or setFixedSize.
constexpr int kClientW = tw(kWidthTwips - kFrameWidthTwips);
constexpr int kBannerH = 48;
constexpr int kStatusH = 22;

int clientHeight(int heightTwips)
{
    return tw(heightTwips - kFrameHeightTwips);
}

// The accents tell the states apart: blue for configuring, green for a running test, red for a
// failed one.
const QColor kBlue(0x2a, 0x6f, 0xb5);
const QColor kGreen(0x2e, 0x9e, 0x4f);
const QColor kRed(0xc0, 0x39, 0x2b);

// A disc drawn as the pictures show it: silver rings round a hole.
void drawDisc(QPainter& p, const QPointF& c, double r, const QColor& accent)
{
    QRadialGradient g(c, r);
    g.setColorAt(0.0, QColor(0xf4, 0xf6, 0xfa));
    g.setColorAt(0.55, QColor(0xb8, 0xc2, 0xd0));
    g.setColorAt(0.8, accent.lighter(160));
    g.setColorAt(1.0, QColor(0x8a, 0x96, 0xa8));
    p.setPen(QPen(QColor(0x50, 0x5a, 0x6a), 1));
    p.setBrush(g);
    p.drawEllipse(c, r, r);
    p.setBrush(QColor(0x1d, 0x24, 0x30));
    // The hole is drawn last, over the filled disc, and keeps its proportion: a radius of 18 gives
    // a hole of 3.24.
    p.drawEllipse(c, r * 0.18, r * 0.18);
}

// The banner pictures: the program's name, the subject of the view and a
// disc, on a band in the view's colour.
QPixmap bannerPicture(int w, int h, const QString& subject, const QString& line, const QColor& accent)
{
    QPixmap pm(w, h);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, w, 0);
    g.setColorAt(0, QColor(0x1d, 0x24, 0x30));
    g.setColorAt(1, accent.darker(140));
    // The gradient comes first because the pixels of a new QPixmap are undefined; the accent line
    // then covers its lowest three rows.
    p.fillRect(pm.rect(), g);
    p.fillRect(QRect(0, h - 3, w, 3), accent);
    // With h = 48 the centre is (30, 23) and the radius 18, so the disc spans x 12 to 48 and y 5
    // to 41, clear of the accent line that starts at y 45 and of the name that starts at x 62.
    drawDisc(p, QPointF(h / 2.0 + 6, h / 2.0 - 1), h / 2.0 - 6, accent);
    QFont big(QStringLiteral("Verdana"));
    big.setPixelSize(18);
    big.setBold(true);
    p.setFont(big);
    p.setPen(Qt::white);
    p.drawText(QRect(h + 14, 4, 200, h - 8), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Corvane"));
    QFont mid(QStringLiteral("Verdana"));
    mid.setPixelSize(15);
    mid.setBold(true);
    p.setFont(mid);
    // The subject sits at the bottom of the upper half and the line below it at the top of the
    // lower half, so the two stay together in the middle. Both end 12 pixels before the right
    // edge.
    p.drawText(QRect(w / 3, 4, w * 2 / 3 - 12, h / 2), Qt::AlignBottom | Qt::AlignRight, subject);
    QFont small(QStringLiteral("Verdana"));
    small.setPixelSize(11);
    p.setFont(small);
    p.setPen(QColor(0xc8, 0xd0, 0xdc));
    p.drawText(QRect(w / 3, h / 2 + 2, w * 2 / 3 - 12, h / 2 - 6), Qt::AlignTop | Qt::AlignRight, line);
    // The painter has to let go of the pixmap before it is handed out.
    p.end();
    return pm;
}

// CustomizeWindowHint switches the default title-bar buttons off and only the title is asked for
// again, so there is no close box and the window is left by its own buttons.
constexpr Qt::WindowFlags kFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint;

} // namespace

// ---------------------------------------------------------------- window

CONFIG::CONFIG()
    : Form(QStringLiteral("CONFIG"))
{
    setWindowFlags(kFlags);
    setWindowTitle(QStringLiteral("   Corvane"));
    buildUi();

    // The control may come back null, and then there is no session either. Methods that use the
    // drive have to test m_mcdb first.
    m_mcdb = MCDBControl::create(this);
    if (m_mcdb) {
        m_mcdb->setObjectName(QStringLiteral("mcdb"));
        // Erasing is the one signal of the control connected here directly; the ends of writing
        // and verifying reach the window through the session.
        connect(m_mcdb, &MCDBControl::OnEraseDone, this, &CONFIG::mcdb_OnEraseDone);
        // The test burn's write and verification are the session's; the
        // window shows what it says.
        m_session = new engine::BurnSession(*m_mcdb, engine::BurnSession::Span::OneBurn, this);
        m_session->showIn(this, &CONFIG::mcdb_OnWriteDone, &CONFIG::mcdb_OnVerifyDone, &CONFIG::CheckWriteThenVerify,
                          &CONFIG::ReportVerifyResult);
    }

    // Created but not started: setTimer1 starts and stops it and keeps its interval.
    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    connect(m_timer1, &QTimer::timeout, this, &CONFIG::Timer1_Timer);

    // Requests are armed by form name and request name, as Command9_Click does with
    // CONFIG.CloseAfterSave. A changed name here has to be changed where it is armed too.
    addRequest(QStringLiteral("StartDeviceDetection"), [this] { StartDeviceDetection(); }); // Timer3
    addRequest(QStringLiteral("StartTestBurn"), [this] { StartTestBurn(); });               // Timer4
    addRequest(QStringLiteral("CloseAfterSave"), [this] { CloseAfterSave(); });             // Timer6
}

CONFIG::~CONFIG() = default;

// Builds both views at once, over the same area below the banner. The test view and the status bar
// start hidden, so the window opens on the configuration; later changes only show, hide and
// resize.
void CONFIG::buildUi()
{
    // setBanner finds the pictures by these names, so the names used there must match the ones
    // inserted here.
    m_pictures.insert(QStringLiteral("Image3"),
                      bannerPicture(kClientW, kBannerH, QStringLiteral("Configure Device Writer"),
                                    QStringLiteral("Choose the burner and the write speed every backup uses"),
                                    kBlue));
    m_pictures.insert(QStringLiteral("Image4"),
                      bannerPicture(kClientW, kBannerH, QStringLiteral("Testing Device Writer"),
                                    QStringLiteral("A test disc is written and read back"), kGreen));
    m_pictures.insert(QStringLiteral("Image5"),
                      bannerPicture(kClientW, kBannerH, QStringLiteral("Device Writer Test Failed"),
                                    QStringLiteral("The test disc could not be written or read back"), kRed));
    // The stored pictures lie out of sight and lend their pictures to the banner.
    for (const QString& n : {QStringLiteral("Image3"), QStringLiteral("Image4"), QStringLiteral("Image5")}) {
        auto* holder = new QLabel(this);
        holder->setObjectName(n);
        holder->setPixmap(m_pictures.value(n));
        holder->setGeometry(0, 1000, kClientW, kBannerH);
        holder->hide();
    }
    m_image1 = new QLabel(this);
    m_image1->setObjectName(QStringLiteral("Image1"));
    m_image1->setGeometry(0, 0, kClientW, kBannerH);

    buildConfigView();
    buildTestView();

    // Out of sight: the focus target and two buttons of the test.
    const int hidden = clientHeight(kTestHeightTwips) + 200;
    // These widgets lie 200 pixels below the taller view, so neither height uncovers them. They
    // are moved away and not hidden because a hidden widget cannot take the keyboard focus, which
    // focusText2 gives to Text2.
    m_text2 = new QLineEdit(QStringLiteral("Text2"), this);
    m_text2->setObjectName(QStringLiteral("Text2"));
    m_text2->setGeometry(10, hidden, 100, 20);
    m_command2 = new QPushButton(QStringLiteral("Abort Copy"), this);
    m_command2->setObjectName(QStringLiteral("Command2"));
    m_command2->setGeometry(120, hidden, 100, 24);
    connect(m_command2, &QPushButton::clicked, this, &CONFIG::Command2_Click);
    m_command3 = new QPushButton(QStringLiteral("Erase"), this);
    m_command3->setObjectName(QStringLiteral("Command3"));
    m_command3->setGeometry(230, hidden, 100, 24);
}

// Makes a sunken white box for one value and files it under n, where L finds it. The number must
// be used once only: a second box with the same number would replace the first in m_labels while
// both stayed on the screen.
QLabel* CONFIG::valueBox(QWidget* parent, int n, bool fileName)
{
    QLabel* l = platform::makeValueLabel(parent, fileName);
    l->setObjectName(QStringLiteral("Label%1").arg(n));
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Without this a child label does not paint its own background, and the white set in the
    // palette below would not show.
    l->setAutoFillBackground(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, Qt::white);
    l->setPalette(pal);
    l->setIndent(3);
    m_labels.insert(n, l);
    return l;
}

// Gives null for a number no valueBox call has registered.
QLabel* CONFIG::L(int n) const
{
    return m_labels.value(n);
}

void CONFIG::buildConfigView()
{
    m_frame7 = new QGroupBox(this);
    m_frame7->setObjectName(QStringLiteral("Frame7"));
    // The frame fills the space between the banner and the lower edge of the shorter view. Its
    // children are placed relative to it, not to the window.
    m_frame7->setGeometry(4, kBannerH + 2, kClientW - 8, clientHeight(kConfigHeightTwips) - kBannerH - 5);

    auto caption = [this](const QString& text, int y) {
        auto* l = new QLabel(text, m_frame7);
        l->setGeometry(4, y, 184, 24);
        l->setAlignment(Qt::AlignVCenter | Qt::AlignRight);
        return l;
    };
    caption(QStringLiteral("Primary Device :-"), 10);
    m_cbDevices = new QComboBox(m_frame7);
    m_cbDevices->setObjectName(QStringLiteral("cbDevices"));
    m_cbDevices->setEditable(false);
    m_cbDevices->setGeometry(194, 10, 342, 24);
    // QComboBox sends activated for a choice by the user but not for setCurrentIndex. Code that
    // selects an entry therefore calls the handler itself, as LoadDevices does.
    connect(m_cbDevices, &QComboBox::activated, this, [this](int) { cbDevices_Click(); });

    m_text3 = new QLineEdit(m_frame7);
    m_text3->setObjectName(QStringLiteral("Text3"));
    m_text3->setReadOnly(true);
    // The frame is kClientW - 8 wide; taking off the start at 542 and another 10 leaves a margin
    // of 10 at the right. The fields below use the same sum.
    m_text3->setGeometry(542, 10, kClientW - 8 - 542 - 10, 24);
    m_text3->installEventFilter(this);

    caption(QStringLiteral("Current Primary Device :-"), 40);
    m_text1 = new QLineEdit(m_frame7);
    m_text1->setObjectName(QStringLiteral("Text1"));
    m_text1->setReadOnly(true);
    m_text1->setGeometry(194, 40, kClientW - 8 - 194 - 10, 24);
    m_text1->installEventFilter(this);

    caption(QStringLiteral("Change Primary Write Speed"), 70);
    m_speed1 = new QComboBox(m_frame7);
    m_speed1->setObjectName(QStringLiteral("SPEED1"));
    // Editable with a read-only line edit: code can show a text that is no chosen entry, such as
    // "Device Not Writable", through setEditText, while the user cannot type one.
    m_speed1->setEditable(true);
    m_speed1->lineEdit()->setReadOnly(true);
    m_speed1->setInsertPolicy(QComboBox::NoInsert);
    m_speed1->setGeometry(194, 70, 200, 24);
    m_speed1->installEventFilter(this);
    // In an editable chooser the keyboard focus can lie with the line edit, so the filter has to
    // watch both objects.
    m_speed1->lineEdit()->installEventFilter(this);
    connect(m_speed1, &QComboBox::activated, this, [this](int) { SPEED1_Click(); });

    m_frame8 = new QWidget(m_frame7);
    m_frame8->setObjectName(QStringLiteral("Frame8"));
    m_frame8->setGeometry(194, 102, kClientW - 8 - 194 - 10, 30);
    const QString tip = QStringLiteral("Test Device and Save Settings");
    m_command5 = new QPushButton(QStringLiteral("Exit"), m_frame8);
    m_command5->setObjectName(QStringLiteral("Command5"));
    m_command5->setGeometry(0, 0, 100, 28);
    m_command5->setDefault(true);
    m_command5->setAutoDefault(true);
    m_command9 = new QPushButton(QStringLiteral("Save Device(s) No test"), m_frame8);
    m_command9->setObjectName(QStringLiteral("Command9"));
    m_command9->setGeometry(110, 0, 190, 28);
    // The doubled ampersand shows as one; a single one would be taken as a shortcut mark.
    m_command4 = new QPushButton(QStringLiteral("Test Device && Save as Default"), m_frame8);
    m_command4->setObjectName(QStringLiteral("Command4"));
    m_command4->setGeometry(310, 0, m_frame8->width() - 310, 28);
    for (QPushButton* b : {m_command5, m_command9, m_command4})
        b->setToolTip(tip);
    connect(m_command5, &QPushButton::clicked, this, &CONFIG::Command5_Click);
    connect(m_command9, &QPushButton::clicked, this, &CONFIG::Command9_Click);
    connect(m_command4, &QPushButton::clicked, this, &CONFIG::Command4_Click);
}

// Builds the task list at the left and four panels at the right, for disc information, writing,
// verifying and failure. The panels share one rectangle, so a step hides them with hideTestFrames
// and brings its own up with showFrame.
void CONFIG::buildTestView()
{
    // What is left of the test view between the 48-pixel banner and the 22-pixel status bar.
    const int frame5H = clientHeight(kTestHeightTwips) - kBannerH - kStatusH;
    m_frame5 = new QWidget(this);
    m_frame5->setObjectName(QStringLiteral("Frame5"));
    m_frame5->setGeometry(0, kBannerH, kClientW, frame5H);
    m_frame5->hide();

    // Current Task
    m_frame3 = new QGroupBox(QStringLiteral("Current Task"), m_frame5);
    m_frame3->setObjectName(QStringLiteral("Frame3"));
    m_frame3->setGeometry(4, 2, 242, frame5H - 4);
    const char* tasks[] = {"Check CD / DVD Disk Information", "CD / DVD is Writable", "Burning Disk",
                           "Burn Complete", "Verifying Disk", "Verify Complete"};
    // The index into m_check is the number in the object name, not the place in the text list: box
    // 2 shows tasks[0] at y = 22, box 7 shows tasks[5] at y = 162.
    for (int i = 2; i <= 7; ++i) {
        auto* box = new TaskBox(QString::fromLatin1(tasks[i - 2]), m_frame3);
        box->setObjectName(QStringLiteral("Check%1").arg(i));
        box->setGeometry(8, 22 + (i - 2) * 28, 230, 24);
        m_check[i] = box;
    }

    const QRect panel(250, 2, kClientW - 250 - 4, frame5H - 4);
    auto caption = [](QWidget* parent, const QString& text, int x, int y, int w) {
        auto* l = new QLabel(text, parent);
        l->setGeometry(x, y, w, 20);
        return l;
    };

    // Disk Information
    m_frame1 = new QGroupBox(QStringLiteral("Disk Information"), m_frame5);
    m_frame1->setObjectName(QStringLiteral("frame1"));
    m_frame1->setGeometry(panel);
    {
        const char* names[] = {"CD / DVD ",       "Media Label",           "Number Sessions ", "Total Disk Space ",
                               "Available Disk Space ", "Writable Disk", "Re-Writable Disk"};
        const int numbers[] = {16, 31, 18, 22, 20, 25, 27};
        // The two lists go together by place, so an entry added to one needs its partner in the
        // other and a new loop limit. The first row pairs "CD / DVD" with Label16 at y = 20, the
        // last "Re-Writable Disk" with Label27 at y = 164.
        for (int i = 0; i < 7; ++i) {
            const int y = 20 + i * 24;
            caption(m_frame1, QString::fromLatin1(names[i]), 12, y, 160);
            valueBox(m_frame1, numbers[i])->setGeometry(176, y, panel.width() - 12 - 176, 20);
        }
    }

    // Writing Disk
    m_frame2 = new QGroupBox(QStringLiteral("Writing Disk"), m_frame5);
    m_frame2->setObjectName(QStringLiteral("Frame2"));
    m_frame2->setGeometry(panel);
    {
        // This gives a left box from 112 to 274, the sign at 276 and a right box from 294 to 456.
        // Fields across the full row use x1 + w2 - x0 = 344 and so end flush with the right box.
        const int x0 = 112, w2 = 162, sepX = x0 + w2 + 2, x1 = sepX + 18;
        // One row with a name and two value boxes; a and b are the label numbers. "Data Written"
        // puts Label9 before the stroke and Label3 after it.
        auto pair = [&](const QString& name, int y, int a, const QString& sep, int b) {
            caption(m_frame2, name, 10, y, 100);
            valueBox(m_frame2, a)->setGeometry(x0, y, w2, 20);
            auto* s = caption(m_frame2, sep, sepX, y, 16);
            s->setAlignment(Qt::AlignCenter);
            valueBox(m_frame2, b)->setGeometry(x1, y, w2, 20);
        };
        caption(m_frame2, QStringLiteral("Current Task"), 10, 20, 100);
        valueBox(m_frame2, 51)->setGeometry(x0, 20, x1 + w2 - x0, 20);
        pair(QStringLiteral("Device Speed"), 44, 42, QStringLiteral("/"), 29);
        pair(QStringLiteral("Data Written"), 68, 9, QStringLiteral("/"), 3);
        pair(QStringLiteral("Blocks Written"), 92, 14, QStringLiteral("of"), 11);
        caption(m_frame2, QStringLiteral("Progress"), 10, 116, 100);
        m_pbarDisc = new FloatBar(m_frame2);
        m_pbarDisc->setObjectName(QStringLiteral("pbarDisc"));
        m_pbarDisc->setGeometry(x0, 118, x1 + w2 - x0, 16);
        caption(m_frame2, QStringLiteral("Total Buffer"), 10, 140, 100);
        valueBox(m_frame2, 5)->setGeometry(x0, 140, 80, 20);
        m_pBarBuffHW = new FloatBar(m_frame2);
        m_pBarBuffHW->setObjectName(QStringLiteral("pBarBuffHW"));
        // The bar starts 88 pixels in, 80 for the value box and 8 for the gap, and is shorter by
        // the same 88, so its right edge stays in line.
        m_pBarBuffHW->setGeometry(x0 + 88, 142, x1 + w2 - x0 - 88, 16);
        caption(m_frame2, QStringLiteral("Used Cache "), 10, 164, 100);
        valueBox(m_frame2, 7)->setGeometry(x0, 164, 80, 20);
        m_pBarBufferSW = new FloatBar(m_frame2);
        m_pBarBufferSW->setObjectName(QStringLiteral("pBarBufferSW"));
        m_pBarBufferSW->setGeometry(x0 + 88, 166, x1 + w2 - x0 - 88, 16);
    }

    // Verify Disk
    m_frame4 = new QGroupBox(QStringLiteral("Verify Disk"), m_frame5);
    m_frame4->setObjectName(QStringLiteral("Frame4"));
    m_frame4->setGeometry(panel);
    {
        const int x0 = 112, right = panel.width() - 12;
        caption(m_frame4, QStringLiteral("Current Task"), 10, 20, 100);
        valueBox(m_frame4, 35)->setGeometry(x0, 20, right - x0, 20);
        caption(m_frame4, QStringLiteral("Device Speed"), 10, 44, 100);
        valueBox(m_frame4, 44)->setGeometry(x0, 44, 160, 20);
        auto* s = caption(m_frame4, QStringLiteral("/"), x0 + 162, 44, 16);
        s->setAlignment(Qt::AlignCenter);
        valueBox(m_frame4, 32)->setGeometry(x0 + 180, 44, 160, 20);
        caption(m_frame4, QStringLiteral("Progress"), 10, 68, 100);
        m_pb1 = new FloatBar(m_frame4);
        m_pb1->setObjectName(QStringLiteral("PB1"));
        m_pb1->setGeometry(x0, 70, right - x0, 16);
        caption(m_frame4, QStringLiteral("Verfying"), 10, 92, 100);
        valueBox(m_frame4, 37)->setGeometry(x0, 92, 130, 20);
        caption(m_frame4, QStringLiteral("Image Size"), x0 + 140, 92, 80);
        valueBox(m_frame4, 39)->setGeometry(x0 + 222, 92, 120, 20);
        caption(m_frame4, QStringLiteral("Files Verified"), 10, 116, 100);
        valueBox(m_frame4, 41, true)->setGeometry(x0, 116, right - x0, 20);
        caption(m_frame4, QStringLiteral("Error Log"), 10, 140, 100);
        m_lbDebug = new QListWidget(m_frame4);
        m_lbDebug->setObjectName(QStringLiteral("lbDebug"));
        columns::tipCutCells(m_lbDebug);
        m_lbDebug->setGeometry(x0, 140, right - x0, panel.height() - 140 - 8);
    }

    // Write Failed
    m_frame6 = new QGroupBox(QStringLiteral("Write Failed"), m_frame5);
    m_frame6->setObjectName(QStringLiteral("Frame6"));
    m_frame6->setGeometry(panel);
    {
        const int x0 = 136, right = panel.width() - 12;
        caption(m_frame6, QStringLiteral("Error"), 10, 24, 124);
        m_text4 = new QLineEdit(m_frame6);
        m_text4->setObjectName(QStringLiteral("Text4"));
        m_text4->setReadOnly(true);
        m_text4->setGeometry(x0, 22, right - x0, 24);
        m_text4->installEventFilter(this);
        caption(m_frame6, QStringLiteral("Change Write Speed"), 10, 58, 124);
        m_cbSpeed = new QComboBox(m_frame6);
        // cbDevices_Click fills this chooser together with SPEED1 and with the same entries, so a
        // place in either list stands for the same factor in m_offeredFactors.
        m_cbSpeed->setObjectName(QStringLiteral("CBSPEED"));
        m_cbSpeed->setEditable(true);
        m_cbSpeed->lineEdit()->setReadOnly(true);
        m_cbSpeed->setInsertPolicy(QComboBox::NoInsert);
        m_cbSpeed->setGeometry(x0, 56, 200, 24);
        m_cbSpeed->installEventFilter(this);
        m_cbSpeed->lineEdit()->installEventFilter(this);
        connect(m_cbSpeed, &QComboBox::activated, this, [this](int) { CBSPEED_Click(); });
        auto* pic = new QLabel(m_frame6);
        pic->setObjectName(QStringLiteral("Image2"));
        pic->setPixmap(writer::failurePicture(64));
        pic->setGeometry(34, 92, 64, 64);
        const int by = panel.height() - 44, bx = 112;
        m_command6 = new QPushButton(QStringLiteral("Exit"), m_frame6);
        m_command6->setObjectName(QStringLiteral("Command6"));
        m_command6->setGeometry(bx, by, 96, 28);
        m_command7 = new QPushButton(QStringLiteral("Display Devices"), m_frame6);
        m_command7->setObjectName(QStringLiteral("Command7"));
        m_command7->setGeometry(bx + 104, by, 124, 28);
        // "Burn" lies under "Retest Burner", in the same place.
        m_command1 = new QPushButton(QStringLiteral("Burn"), m_frame6);
        m_command1->setObjectName(QStringLiteral("Command1"));
        m_command1->setGeometry(bx + 236, by, right - bx - 236, 28);
        m_command8 = new QPushButton(QStringLiteral("Retest Burner"), m_frame6);
        m_command8->setObjectName(QStringLiteral("Command8"));
        // Made after Command1 under the same parent, so it lies on top and takes the clicks.
        // Command1_Click is still reached, called from StartTestBurn and Command8_Click.
        m_command8->setGeometry(bx + 236, by, right - bx - 236, 28);
        connect(m_command6, &QPushButton::clicked, this, &CONFIG::Command6_Click);
        connect(m_command7, &QPushButton::clicked, this, &CONFIG::Command7_Click);
        connect(m_command8, &QPushButton::clicked, this, &CONFIG::Command8_Click);
        connect(m_command1, &QPushButton::clicked, this, &CONFIG::Command1_Click);
    }
    // Child widgets appear together with their parent unless they were hidden explicitly; without
    // this all four panels would show at once, one over the other.
    hideTestFrames();

    m_sb1 = new QStatusBar(this);
    m_sb1->setObjectName(QStringLiteral("SB1"));
    m_sb1->setSizeGripEnabled(false);
    m_sb1->setGeometry(0, clientHeight(kTestHeightTwips) - kStatusH, kClientW, kStatusH);
    // The drive's name and the messages of the burning library may be
    // longer than the bar: shortened, with the whole text as tooltip.
    m_panel1 = new platform::ElidingLabel(m_sb1);
    m_panel1->setObjectName(QStringLiteral("Panel1"));
    m_panel1->setFixedWidth(260);
    m_panel2 = new platform::ElidingLabel(m_sb1);
    m_panel2->setObjectName(QStringLiteral("Panel2"));
    m_sb1->addWidget(m_panel1);
    // The stretch factor gives this panel the width left over by the fixed 260 pixels of the
    // first.
    m_sb1->addWidget(m_panel2, 1);
    m_sb1->hide();
}

void CONFIG::onLoad()
{
    const RunContext& c = ctx();
    // What the run writes with at the moment of opening. The choosers change these values in the
    // run context directly, so onUnload needs the copies to take back a choice that was not
    // stored.
    m_openingIndex = c.WriterIndex;
    m_openingAddress = c.WriterAddress;
    m_openingSpeed = c.WriteSpeedFactor;
    m_openingTaken = ACCDATA::SettingsTaken();
    // The configuration view; nothing else happens until a request fires.
    setHeightTwips(kConfigHeightTwips);
    setBanner(QStringLiteral("Image3"));
    // Centred after the height is set, because rect() must already have the size of the
    // configuration view. The window is not shown here; StartDeviceDetection does that after the
    // devices are listed.
    if (QScreen* s = QApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

void CONFIG::onUnload()
{
    // Set before anything else: yield, waitSeconds and setTimer1 look at it, so a method that was
    // waiting when the window closed stops and the timer is not started again.
    m_unloaded = true;
    testBurnOver();
    m_timer1->stop();
    m_timer1Interval = 0;
    restoreConfiguredWriter();
    // A device or a speed chosen here and never stored is not what the run
    // writes with, nor what the window shows when it opens again (unless the
    // run took the settings from their row meanwhile: it holds them then).
    if (ACCDATA::SettingsTaken() == m_openingTaken) {
        RunContext& c = ctx();
        c.WriterIndex = m_openingIndex;
        c.WriterAddress = m_openingAddress;
        c.WriteSpeedFactor = m_openingSpeed;
        // The stored writer where it is now, or none when it is gone.
        configuredwriter::findAgain(m_mcdb);
    }
    // Command8_Click leaves early when the window closes in one of its pauses, with the wait
    // cursor still set.
    unsetCursor();
}

// ---------------------------------------------------------------- small tools

bool CONFIG::yield()
{
    // Handling events may close or even delete this window. The QPointer becomes null in that
    // case, so m_unloaded is read only while the object exists. A caller that gets false must
    // return without touching a member.
    QPointer<CONFIG> self(this);
    QCoreApplication::processEvents();
    return self && !m_unloaded;
}

// Waits n seconds under the same rule as yield: on false the window is gone or unloaded and the
// caller must stop. The test stands before the call of yield because that is itself a member call.
bool CONFIG::waitSeconds(int n)
{
    QPointer<CONFIG> self(this);
    GLOB::WaitSeconds(n);
    if (!self || m_unloaded)
        return false;
    return yield();
}

// Events are handled before the pause, so that a panel text set just before gets painted, and
// after it, so that a window closed in the meantime is noticed.
bool CONFIG::yieldAndPause(int ms)
{
    if (!yield())
        return false;
    platform::clock().sleepMs(ms);
    return yield();
}

// The number 1 means the left panel; every other number means the right one.
void CONFIG::setPanel(int panel, const QString& text)
{
    (panel == 1 ? m_panel1 : m_panel2)->setText(text);
}

QString CONFIG::panelText(int panel) const
{
    return (panel == 1 ? m_panel1 : m_panel2)->text();
}

void CONFIG::setBanner(const QString& picture)
{
    m_banner = picture;
    m_image1->setPixmap(m_pictures.value(picture));
}

void CONFIG::setHeightTwips(int twips)
{
    m_heightTwips = twips;
    setFixedSize(kClientW, clientHeight(twips));
}

void CONFIG::setBusyPointer(bool busy)
{
    m_busyPointer = busy;
    if (busy)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

// Starts or restarts the timer, or stops it for 0 and below. m_timer1Interval keeps the interval
// as it was asked for, while the timer runs with the value scaled by the clock. An unloaded window
// records the interval but does not start.
void CONFIG::setTimer1(int ms)
{
    m_timer1Interval = ms;
    if (ms > 0 && !m_unloaded)
        m_timer1->start(platform::clock().scaled(ms));
    else
        m_timer1->stop();
}

void CONFIG::hideTestFrames()
{
    // The casts give the list one common element type; the loop could not deduce one from pointers
    // to different classes.
    for (QWidget* f : {static_cast<QWidget*>(m_frame1), static_cast<QWidget*>(m_frame2),
                       static_cast<QWidget*>(m_frame4), static_cast<QWidget*>(m_frame6)})
        f->hide();
}

void CONFIG::showFrame(QWidget* frame)
{
    // Raising matters because the panels overlap: a panel that is merely shown can stay covered by
    // one made later.
    frame->show();
    frame->raise();
}

// Testing and saving are offered for a burner only, and Text3 gives the reason. Exit is left
// alone, so the window can be left with any device selected.
void CONFIG::setSaveButtons(bool burner)
{
    m_text3->setText(burner ? QStringLiteral("Device Writable") : QStringLiteral("Device Not Writable"));
    m_command4->setEnabled(burner);
    m_command9->setEnabled(burner);
}

// Moves the focus to the box outside the visible area, so that no read-only field or chooser keeps
// it.
void CONFIG::focusText2()
{
    m_text2->setFocus(Qt::OtherFocusReason);
}

void CONFIG::criticalBox(const QString& text)
{
    platform::MsgBox(text, platform::MsgIcon::Critical, platform::MsgButtons::Ok);
}

bool CONFIG::eventFilter(QObject* watched, QEvent* event)
{
    // The read-only boxes hand the focus on; Text4 shows its whole text.
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == m_text1 || watched == m_text3) {
            focusText2();
            return true;
        }
        if (watched == m_text4) {
            // The message box runs its own event loop and the window may be deleted meanwhile, so
            // the pointer is tested before the focus is moved.
            QPointer<CONFIG> self(this);
            platform::MsgBox(m_text4->text(), platform::MsgIcon::None, platform::MsgButtons::Ok);
            if (self)
                focusText2();
            return true;
        }
    }
    // The speed choosers take a choice only from their lists: Enter and Tab
    // move on, any other typed key is refused.
    if (event->type() == QEvent::KeyPress) {
        // A key can arrive at the chooser or at its line edit, and both count as the same control.
        const bool chooser = watched == m_speed1 || watched == m_cbSpeed || watched == m_speed1->lineEdit()
            || watched == m_cbSpeed->lineEdit();
        if (chooser) {
            auto* k = static_cast<QKeyEvent*>(event);
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || k->key() == Qt::Key_Tab) {
                focusText2();
                return true;
            }
            // Keys without a text, such as the arrows, pass through and can still move in the
            // list; a typed 7 is refused.
            if (!k->text().isEmpty()) {
                QPointer<CONFIG> self(this);
                hide();
                criticalBox(QStringLiteral("Make Selection only"));
                if (self && !m_unloaded)
                    show();
                return true;
            }
        }
    }
    return Form::eventFilter(watched, event);
}

// ---------------------------------------------------------------- requests

void CONFIG::StartDeviceDetection()
{
    RunContext& c = ctx();
    if (!yield())
        return;
    // With 0 here, the cbDevices_Click calls made by LoadDevices open no ChangeDev window and
    // leave showing and hiding to this method.
    c.DeviceChangeAllowed = 0;
    forms::load(QStringLiteral("AutoDetect"));
    // The detection ends the same way when the window closes during one of
    // its pauses (a sole burner saved at once closes it on a timer of its
    // own): the status window goes and device changes are allowed again.
    auto detectionOver = [] {
        // The lambda captures nothing, so it can still be called after this window was deleted.
        forms::unload(QStringLiteral("AutoDetect"));
        ctx().DeviceChangeAllowed = 1;
    };
    if (!yield() || !waitSeconds(1))
        return detectionOver();
    // LoadDevices can put up a message box and waits in cbDevices_Click, so the window may be gone
    // when it returns. That is why self is tested before the member calls that follow.
    QPointer<CONFIG> self(this);
    LoadDevices();
    if (!self || !yield() || !waitSeconds(1))
        return detectionOver();
    detectionOver();
    // A sole burner saved at once closes the window without showing it.
    if (!request(QStringLiteral("CloseAfterSave"))->isArmed())
        show();
}

// The second half of the test begun by Command4_Click: the insert dialog loaded there is closed,
// then the burn starts.
void CONFIG::StartTestBurn()
{
    forms::unload(QStringLiteral("InsertDisk"));
    Command1_Click();
}

// Ends what Command9_Click began. The window goes the same way as with Exit, but what was saved
// stays in force.
void CONFIG::CloseAfterSave()
{
    hide();
    ctx().BusyFlag = 0;
    forms::unload(formName());
}

// ---------------------------------------------------------------- buttons

void CONFIG::Command9_Click()
{
    // All three stay off after a successful save as well, since the window is then hidden and
    // waits to be unloaded. Only a refused save turns them on again.
    m_command9->setEnabled(false);
    m_command4->setEnabled(false);
    m_command5->setEnabled(false);
    // The speed is stored with its writer or not at all. A save the
    // settings refused (its box said why) leaves the window open with the
    // choice, to save again or leave; the writer in use stays the stored one.
    if (!ACCDATA::SaveWriterSettings(m_cbDevices->currentIndex(), m_cbDevices->currentData().toString(),
                                     ctx().WriteSpeedFactor)) {
        m_command9->setEnabled(true);
        m_command4->setEnabled(true);
        m_command5->setEnabled(true);
        return;
    }
    // The save stores the chosen device; what stood in for it is history.
    m_standIn = false;
    makeDrive(m_cbDevices->currentData().toString());
    ACCDATA::LoadUserData();
    hide();
    // The window is hidden at once but unloaded only when the request fires. In between,
    // StartDeviceDetection sees the armed request and does not show it again.
    requests::arm(QStringLiteral("CONFIG.CloseAfterSave"), 5000);
}

void CONFIG::Command4_Click()
{
    m_command4->setEnabled(false);
    m_command9->setEnabled(false);
    m_command5->setEnabled(false);
    if (!yield())
        return;
    // Paints at once, so the disabled buttons are seen before the steps below take their time.
    repaint();
    // The first-disc dialog detects (and may erase) the disc for the test.
    if (!testBurnBegins()) {
        m_command4->setEnabled(true);
        m_command9->setEnabled(true);
        m_command5->setEnabled(true);
        return;
    }
    ctx().BackupMode = 1;
    useDeviceUnderTest();
    // The insert dialog then finds the new drive's blank in its tray.
    makeDrive(ctx().WriterAddress);
    QPointer<CONFIG> self(this);
    forms::load(QStringLiteral("InsertDisk"));
    if (!self || m_unloaded)
        return;
    // The change to the test view is made while the window is hidden, so the half-changed layout
    // is not seen.
    hide();
    m_frame7->hide();
    m_sb1->show();
    setHeightTwips(kTestHeightTwips);
    setBanner(QStringLiteral("Image4"));
    // Turned on for the next time the configuration view appears, which Command7_Click brings back
    // without touching these buttons.
    m_command4->setEnabled(true);
    m_command9->setEnabled(true);
    m_command5->setEnabled(true);
    if (!yield())
        return;
    repaint();
}

void CONFIG::Command5_Click()
{
    // Leaves without storing: onUnload puts the device and the speed of the opening back.
    // Unloading comes last because the window may not outlive it.
    ctx().BusyFlag = 0;
    forms::unload(formName());
}

void CONFIG::Command6_Click()
{
    Command5_Click();
}

void CONFIG::Command7_Click()
{
    // Goes back from the failure panel to the device list as it was last loaded, without a new
    // search. The three failure buttons stay off until RESETFRAME turns them on.
    m_command8->setEnabled(false);
    m_command7->setEnabled(false);
    m_command6->setEnabled(false);
    hide();
    m_sb1->hide();
    setBanner(QStringLiteral("Image3"));
    m_frame5->hide();
    m_frame7->show();
    setHeightTwips(kConfigHeightTwips);
    show();
}

void CONFIG::Command8_Click()
{
    // The disc is ejected and loaded again for the next test; the failure
    // frame stays while another Corvane run has the drive.
    if (!testBurnBegins())
        return;
    // Each pause from here on can end with the window closed, so a false result ends the method at
    // once. onUnload then takes care of the pointer.
    setBusyPointer(true);
    m_command8->setEnabled(false);
    m_command7->setEnabled(false);
    m_command6->setEnabled(false);
    setBanner(QStringLiteral("Image4"));
    setPanel(2, QStringLiteral("Eject Media"));
    m_frame6->hide();
    showFrame(m_frame1);
    if (m_mcdb)
        m_mcdb->EjectMedium();
    if (!yieldAndPause(2000))
        return;
    if (m_mcdb)
        m_mcdb->LoadMedium();
    setPanel(2, QStringLiteral("Loading Media"));
    if (!yieldAndPause(2000))
        return;
    QPointer<CONFIG> self(this);
    // The devices are read anew after the reload. LoadDevices selects each device in turn while it
    // counts, and goes back to the configured one before its speeds are probed.
    LoadDevices();
    if (!self || m_unloaded)
        return;
    setPanel(2, QString());
    if (!yieldAndPause(2000))
        return;
    setBusyPointer(false);
    // The same start of the burn as in StartTestBurn, but without the insert dialog, as the disc
    // has just been loaded again.
    Command1_Click();
}

void CONFIG::Command2_Click()
{
    if (m_mcdb)
        writer::abortCopy(*m_mcdb);
}

// Brings the test view back to its start: no panel visible, and the failure buttons on again after
// Command7_Click or Command8_Click turned them off.
void CONFIG::RESETFRAME()
{
    hideTestFrames();
    m_command8->setEnabled(true);
    m_command7->setEnabled(true);
    m_command6->setEnabled(true);
}

// ---------------------------------------------------------------- the device under test

void CONFIG::useDeviceUnderTest()
{
    // Makes the selected device the run's writer for the length of a test. Without a control or a
    // selected device nothing changes.
    RunContext& c = ctx();
    const int device = m_mcdb ? m_mcdb->SelectedDevice() : -1;
    if (device < 0)
        return;
    if (!m_standIn) {
        m_configuredIndex = c.WriterIndex;
        m_configuredAddress = c.WriterAddress;
        m_standIn = true;
    }
    c.WriterIndex = device;
    c.WriterAddress = m_mcdb->DeviceAddress(device);
}

// Acts only when a virtual drive is found at the address; for any other address it does nothing.
void CONFIG::makeDrive(const QString& address)
{
    QString drive;
    if (burner::VirtualDrives::nameAt(address, &drive))
        burner::VirtualDrives::makeDrive(drive);
}

void CONFIG::restoreConfiguredWriter()
{
    if (!m_standIn)
        return;
    m_standIn = false;
    ctx().WriterIndex = m_configuredIndex;
    ctx().WriterAddress = m_configuredAddress;
}

// ---------------------------------------------------------------- devices

void CONFIG::LoadDevices()
{
    RunContext& c = ctx();
    if (!m_mcdb)
        return;
    // 1. The configured device, found again by its address when the order
    // of the devices has changed since it was stored; one that is not there
    // leaves no device configured.
    configuredwriter::findAgain(m_mcdb);
    // Kept apart because the loop below may overwrite WriterIndex. The value 1000 means that no
    // device is configured, and the decision after the loop needs to know that it was so at the
    // start.
    const int configured = c.WriterIndex;
    m_lbDebug->clear();
    {
        const QSignalBlocker block(m_cbDevices);
        m_cbDevices->clear();
    }

    // 2.
    const int count = m_mcdb->DeviceCount();
    bool taken = false;
    int burners = 0;
    for (int i = 0; i < count; ++i) {
        const QString name = m_mcdb->DeviceName(i);
        {
            const QSignalBlocker block(m_cbDevices);
            // The address goes along as the entry's data, and Command9_Click stores it together
            // with the index.
            m_cbDevices->addItem(name, m_mcdb->DeviceAddress(i));
            // A chooser that was empty makes its first entry current by itself; -1 takes that back
            // until a device is selected on purpose.
            m_cbDevices->setCurrentIndex(-1);
        }
        // DeviceIsBurner is asked without an index and answers for the selected device, so each
        // one is selected first. After the loop the last device is selected, and the branches
        // below have to select the right one again.
        m_mcdb->SelectDevice(i);
        const bool burner = m_mcdb->DeviceIsBurner() == 1;
        // With nothing configured the first burner found is taken. For a reader followed by two
        // burners, WriterIndex becomes 1 and burners ends at 2, so the user is still asked below.
        if (burner && c.WriterIndex == 1000 && !taken) {
            c.WriterIndex = i;
            taken = true;
        }
        if (burner)
            ++burners;
        // This also holds for a burner taken just above, because its index was set in the same
        // pass.
        if (c.WriterIndex == i) {
            m_text1->setText(name);
            setSaveButtons(burner);
        }
    }

    QPointer<CONFIG> self(this);
    // Asked after each step that can handle events, such as a message box or selectEntry. It tests
    // self before it reads a member, so it works after the window was deleted.
    auto gone = [&self] { return !self || self->m_unloaded; };
    // Selecting an entry is a Click of the list.
    auto selectEntry = [this](int index) {
        // False means only that the index lies outside the list. A window closed during the click
        // still gives true, which is why callers ask gone() as well.
        if (index < 0 || index >= m_cbDevices->count())
            return false;
        {
            const QSignalBlocker block(m_cbDevices);
            m_cbDevices->setCurrentIndex(index);
        }
        cbDevices_Click();
        return true;
    };

    // 3. Only a first configuration (no writer ever stored) takes a sole
    // burner without a test; a stored writer that is not there now leaves
    // the window to show the burner there now, for the user to test or save.
    const bool firstConfiguration = configured == 1000 && c.WriterAddress.isEmpty();
    if (configured == 1000) {
        if (burners > 1) {
            // The status window is taken away before the message, so that it does not stand beside
            // a question the user has to answer.
            if (Form* wait = forms::get(QStringLiteral("AutoDetect")))
                wait->hide();
            hide();
            criticalBox(QStringLiteral("There are multiple burning devices available, you must select your default "
                                       "device now!"));
            if (gone())
                return;
            // Back from the last device of the loop to the first burner, since the speeds are
            // probed on the selected device.
            m_mcdb->SelectDevice(c.WriterIndex);
            selectEntry(c.WriterIndex);
            if (gone())
                return;
            show();
        } else if (burners == 1) {
            m_mcdb->SelectDevice(c.WriterIndex);
            selectEntry(c.WriterIndex);
            if (gone())
                return;
            // Command9_Click stores the current entry of the list, which selectEntry has just set,
            // so the order of the two matters.
            if (firstConfiguration)
                Command9_Click();
        } else {
            // No burner: there is nothing a save could store.
            setSaveButtons(false);
        }
        return;
    }
    if (c.WriterIndex >= 0) {
        m_mcdb->SelectDevice(c.WriterIndex);
        if (gone())
            return;
        if (!selectEntry(c.WriterIndex)) {
            // The configured device is gone: a save would store no device.
            setSaveButtons(false);
            return;
        }
        if (gone())
            return;
        setPanel(1, statusTextOf(m_mcdb->DeviceName(c.WriterIndex)));
        return;
    }
    // A negative index leads here: the first device is shown, but WriterIndex is left as it is.
    // With no devices at all selectEntry gives false and nothing more happens.
    m_mcdb->SelectDevice(0);
    if (!selectEntry(0) || gone())
        return;
    setPanel(1, statusTextOf(m_mcdb->DeviceName(0)));
}

void CONFIG::cbDevices_Click()
{
    RunContext& c = ctx();
    if (!m_mcdb)
        return;
    // True when the user changes the device in the open window, false during the detection, which
    // has its own status window. It is read once, so the end of the method matches its beginning
    // even if the flag changes during a wait.
    const bool visible = c.DeviceChangeAllowed == 1;
    // 1.
    if (visible) {
        forms::load(QStringLiteral("ChangeDev"));
        hide();
        if (Form* wait = forms::get(QStringLiteral("ChangeDev")))
            wait->show();
        if (!yield())
            return;
        if (!waitSeconds(2))
            return;
        const int index = m_cbDevices->currentIndex();
        // Needed for the user's choice only; LoadDevices selects the device itself before it calls
        // this method.
        m_mcdb->SelectDevice(index);
        setPanel(1, statusTextOf(m_mcdb->DeviceName(index)));
    }

    // 2.
    for (QComboBox* chooser : {m_speed1, m_cbSpeed}) {
        const QSignalBlocker block(chooser);
        chooser->clear();
        // "Max" has to be the first entry: speedChosen takes place 0 for it and counts the probed
        // speeds from place 1.
        chooser->addItem(QStringLiteral("Max"));
        chooser->setCurrentIndex(-1);
        chooser->setEditText(QString());
    }

    // 3. The probe.
    const Probe probe = probeSpeeds(*m_mcdb, c.WriteSpeedFactor);
    // Kept in the order of the probe's entries, because speedChosen goes from a place in the list
    // to the factor at the same place here, less one for "Max".
    m_offeredFactors = probe.factors;
    for (QComboBox* chooser : {m_speed1, m_cbSpeed}) {
        const QSignalBlocker block(chooser);
        chooser->addItems(probe.entries);
        chooser->setCurrentIndex(-1);
        chooser->setEditText(QString());
        // The kept speed is shown as text only and the current index stays -1, so showing it does
        // not count as a new choice.
        if (probe.shown >= 0)
            chooser->setEditText(probe.entries.at(probe.shown));
    }

    // 4. No speed of the probe is the one kept.
    if (probe.shown < 0) {
        // Falls back to "Max" in both choosers. The handlers are called by hand, since
        // setCurrentIndex does not send activated; CBSPEED_Click comes last and works on the
        // factor SPEED1_Click has left.
        for (QComboBox* chooser : {m_speed1, m_cbSpeed}) {
            const QSignalBlocker block(chooser);
            chooser->setCurrentIndex(0);
        }
        SPEED1_Click();
        CBSPEED_Click();
    }

    // 5.
    if (m_speed1->count() < 2) {
        // Fewer than two entries means that the probe added no speed to "Max", so there is nothing
        // to choose from.
        m_speed1->setEditText(QStringLiteral("Device Not Writable"));
        m_speed1->setEnabled(false);
    } else {
        m_speed1->setEnabled(true);
    }

    // 6.
    m_text1->setText(m_mcdb->DeviceName(m_cbDevices->currentIndex()));
    setSaveButtons(m_mcdb->DeviceIsBurner() == 1);

    // 7.
    if (!waitSeconds(1))
        return;

    // 8.
    if (visible) {
        // The counterpart of the first step: the ChangeDev window goes before this one is shown
        // again.
        forms::unload(QStringLiteral("ChangeDev"));
        if (!yield())
            return;
        show();
    }
}

// Turns the chosen entry into the run's write speed, under the rule its chooser passes in. The
// result is held in the run context only: Command9_Click stores it, and onUnload takes it back if
// it was not stored.
void CONFIG::speedChosen(QComboBox* chooser, engine::KeptSpeed rule)
{
    RunContext& c = ctx();
    if (!m_mcdb)
        return;
    // The entry the user chose, by its place among those offered: "Max"
    // first, then the speeds the probe found, each by its number of steps.
    const int index = chooser->currentIndex();
    // The size itself is a valid index because "Max" comes first: with three factors the places
    // run from 0 to 3, and place 3 reads factor 2. An index of -1 means that no entry is chosen.
    if (index < 0 || index > m_offeredFactors.size())
        return;
    engine::OfferedSpeed chosen;
    chosen.highest = index == 0;
    chosen.factor = chosen.highest ? 0 : m_offeredFactors.at(index - 1);
    engine::ControlSpeeds drive(*m_mcdb);
    c.WriteSpeedFactor = engine::chooseOfferedSpeed(chosen, rule, c.WriteSpeedFactor, drive);
}

void CONFIG::SPEED1_Click()
{
    // SPEED1 keeps what the device took, CBSPEED the number chosen.
    speedChosen(m_speed1, engine::KeptSpeed::WhatTheDriveTook);
}

void CONFIG::CBSPEED_Click()
{
    speedChosen(m_cbSpeed, engine::KeptSpeed::TheNumberChosen);
}
