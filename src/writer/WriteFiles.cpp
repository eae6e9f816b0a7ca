// The writer window: its panels, load, start requests, failure panel and
// operator actions. The burn job is in WriteFilesBurn.cpp, the monitoring,
// verification and end of a disc in WriteFilesMonitor.cpp.
#include "writer/WriteFiles.h"

#include "burner/MCDBControl.h"
#include "platform/Clock.h"
#include "guibase/ColumnWidths.h"
#include "guibase/ElidingLabel.h"
#include "guibase/MessageBox.h"
#include "platform/Paths.h"
#include "shell/ACCDATA.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"
#include "shell/StatusWindows.h"
#include "engine/BackupSet.h"
#include "writer/WriterFormat.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>
#include <cmath>

namespace writer {

// ---------------------------------------------------------------- WindowTimer

WindowTimer::WindowTimer(const QString& name, QObject* parent, std::function<void()> onTick)
    : QObject(parent)
    , m_onTick(std::move(onTick))
{
    // The inner QTimer carries the same object name as its owner, so a search by name for a plain
    // QObject can match either; ask for the WindowTimer type to get the owner.
    setObjectName(name);
    m_timer.setObjectName(name);
    // The window timer itself is the context object of the connection, so the lambda cannot run
    // once the timer is destroyed. An empty callback makes the tick do nothing.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_onTick)
            m_onTick();
    });
}

// Setting an interval above 0 while enabled starts a full new period, even when the value is
// unchanged, because QTimer::start restarts a running timer. An interval of 0 stops the ticking
// but leaves the enabled flag as it was.
void WindowTimer::setInterval(int ms)
{
    m_interval = ms;
    apply();
}

// The interval survives being disabled: after setEnabled(false) and setInterval(10) nothing ticks,
// and a later setEnabled(true) starts with those 10 ms.
void WindowTimer::setEnabled(bool on)
{
    m_enabled = on;
    apply();
}

void WindowTimer::apply()
{
    // The timer repeats until the interval goes to 0 or the flag is cleared; it is not a single
    // shot. Only the running QTimer gets the scaled delay, while interval() keeps returning the
    // value that was set.
    if (m_enabled && m_interval > 0)
        m_timer.start(platform::clock().scaled(m_interval));
    else
        m_timer.stop();
}

} // namespace writer

using writer::FloatBar;
using writer::TaskBox;
using writer::WindowTimer;

namespace {

// Paints the banner in proportion to its height, so the height must be well above 14 for a disc
// and readable text to remain. It needs a running GUI application because it paints on a QPixmap.
QPixmap headerPicture(int w, int h)
{
    QPixmap pm(w, h);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, w, 0);
    g.setColorAt(0, QColor(0x12, 0x2f, 0x57));
    g.setColorAt(1, QColor(0x3a, 0x7b, 0xc8));
    p.fillRect(pm.rect(), g);
    // A disc.
    const int d = h - 14;
    // The disc keeps 7 pixels free above and below. With the 65-pixel banner, d is 65 - 14 = 51
    // and the disc spans x 14 to 65.
    const QRectF disc(14, 7, d, d);
    QRadialGradient rg(disc.center(), d / 2.0);
    rg.setColorAt(0, QColor(0xf0, 0xf4, 0xfa));
    rg.setColorAt(0.7, QColor(0xb8, 0xc8, 0xdc));
    rg.setColorAt(1, QColor(0x8a, 0xa2, 0xc4));
    p.setBrush(rg);
    p.setPen(QPen(QColor(0x0c, 0x22, 0x40), 1));
    p.drawEllipse(disc);
    p.setBrush(QColor(0x12, 0x2f, 0x57));
    // The hub is filled with the starting colour of the background gradient, which makes it look
    // like a hole. The two last arguments are radii, so d = 51 gives a hole about 12.75 pixels
    // wide.
    p.drawEllipse(disc.center(), d / 8.0, d / 8.0);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(h / 2 - 4);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    // The upper text takes six tenths of the height and the lower one four tenths. For 656 by 65
    // the title starts at x 81, 16 pixels right of the disc, is 565 wide and 39 high, and so
    // leaves 10 pixels free at the right edge.
    p.drawText(QRect(d + 30, 0, w - d - 40, h * 6 / 10), Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("Corvane"));
    f.setBold(false);
    f.setPixelSize(h / 5);
    p.setFont(f);
    p.drawText(QRect(d + 31, h * 6 / 10, w - d - 40, h * 4 / 10), Qt::AlignLeft | Qt::AlignTop,
               QStringLiteral("Writing your backup disc"));
    return pm;
}

QGroupBox* panelBox(const QString& name, const QString& title, QWidget* parent)
{
    auto* g = new QGroupBox(title, parent);
    g->setObjectName(name);
    return g;
}

} // namespace

WriteFiles::WriteFiles()
    : Form(QStringLiteral("WriteFiles"))
{
    // CustomizeWindowHint takes away the default title-bar buttons and WindowTitleHint brings back
    // the title alone, so there is no close button to go with queryUnload's refusal.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QStringLiteral("   Corvane "));
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSizeF(8.25);
    setFont(f);

    // The control may be null, and then there is no session either. Code that uses m_mcdb or
    // m_session has to allow for that, as onLoad, Command2_Click and CBSPEED_Click do.
    m_mcdb = MCDBControl::create(this);
    if (m_mcdb) {
        m_mcdb->setObjectName(QStringLiteral("mcdb"));
        connect(m_mcdb, &MCDBControl::OnEraseDone, this, &WriteFiles::mcdb_OnEraseDone);
        // The disc's write and verification are the session's; the window
        // shows what it says.
        m_session = new engine::BurnSession(*m_mcdb, engine::BurnSession::Span::WholeLife, this);
        // The handlers given here use timers and widgets that are made further down in this
        // constructor, so the session must not report anything before the constructor is done.
        m_session->showIn(this, &WriteFiles::mcdb_OnWriteDone, &WriteFiles::mcdb_OnVerifyDone,
                          &WriteFiles::CheckWriteAndStartVerify, [this](bool verified) {
                              // The poll is stopped before the finishing steps, so Timer1 does not
                              // tick into them if they let window events run.
                              m_timer1->setInterval(0);
                              FinishVerifiedDisc(verified);
                          });
        connect(m_session, &engine::BurnSession::fileChanged, this, &WriteFiles::verifyFoundChanged);
    }

    // A new WindowTimer has interval 0, so creating these three starts nothing; each waits for a
    // setInterval call.
    m_timer1 = new WindowTimer(QStringLiteral("Timer1"), this, [this] { Timer1_Timer(); });
    m_timer9 = new WindowTimer(QStringLiteral("Timer9"), this, [this] { Timer9_Timer(); });
    m_timer10 = new WindowTimer(QStringLiteral("Timer10"), this, [this] { Timer10_Timer(); });

    buildUi();

    // The start requests, each on its own timer: one for each listing window
    // of the kind table, and those of the disc dialogs.
    auto addStart = [this](const QString& name, const QString& timer, std::function<void()> steps) {
        // The timer name is stored as a property of the request and sets no delay here; the
        // request runs its steps when it is armed and falls due.
        DeferredRequest* r = addRequest(name, std::move(steps));
        r->setProperty("timer", timer);
    };
    // The lambda copies the form name and the unload order, because the loop variable is gone by
    // the time the request runs.
    for (const kinds::ListingForm& f : kinds::listingForms()) {
        addStart(f.writerRequest, f.writerTimer,
                 [this, form = f.form, first = f.writerUnloadsFirst] { startFromListing(form, first); });
    }
    // The three dialog requests share startFromDialog and differ in the dialog they unload; both
    // scheduled ones unload InsertDiskAUTO and are told apart by request name alone.
    addStart(QStringLiteral("StartBurnNextDisc"), QStringLiteral("Timer4"),
             [this] { startFromDialog(QStringLiteral("InsertNextDisk")); });
    addStart(QStringLiteral("StartBurnScheduledFullContinue"), QStringLiteral("Timer13"),
             [this] { startFromDialog(QStringLiteral("InsertDiskAUTO")); });
    addStart(QStringLiteral("StartBurnScheduledEncryptContinue"), QStringLiteral("Timer14"),
             [this] { startFromDialog(QStringLiteral("InsertDiskAUTO")); });
}

WriteFiles::~WriteFiles() = default;

// Gives null for a number that has no value box, so a caller must use a number from buildUi. The
// msg box and the caption Label6 are kept in their own members and are not found here.
QLabel* WriteFiles::L(int n) const
{
    return m_labels.value(n, nullptr);
}

void WriteFiles::buildUi()
{
    // The fixed height of 300 is filled to the edge by the status bar, which starts at 276 and is
    // 24 high. Anything placed lower is out of view.
    setFixedSize(656, 300);

    auto* image3 = new QLabel(this);
    image3->setObjectName(QStringLiteral("Image3"));
    image3->setGeometry(0, 0, 656, 65);
    image3->setPixmap(headerPicture(656, 65));
    image3->setScaledContents(true);
    m_image3 = image3;

    m_frame5 = panelBox(QStringLiteral("Frame5"), QString(), this);
    m_frame5->setFlat(true);
    m_frame5->setGeometry(7, 68, 641, 204);
    m_frame5->hide();

    // Tasks
    m_frame3 = panelBox(QStringLiteral("Frame3"), QStringLiteral("Tasks"), m_frame5);
    m_frame3->setGeometry(0, 0, 224, 204);
    auto* tasks = new QVBoxLayout(m_frame3);
    tasks->setContentsMargins(6, 6, 2, 6);
    const struct {
        int n;
        const char* text;
    } boxes[] = {{2, "Check CD / DVD Disk Information"},
                 {3, "CD / DVD is Writable"},
                 {1, "Backup lists loaded"},
                 {4, "Burning Disk"},
                 {5, "Burn Complete"},
                 {6, "Verifying Disk"},
                 {7, "Verify Complete"}};
    // The table order is the order on screen, while n is the index in m_check: the first box shown
    // is m_check[2] and the third is m_check[1]. Slot 0 of the array stays null.
    for (const auto& b : boxes) {
        auto* c = new TaskBox(QString::fromLatin1(b.text), m_frame3);
        c->setObjectName(QStringLiteral("Check%1").arg(b.n));
        m_check[b.n] = c;
        tasks->addWidget(c);
    }

    // The frames for disc information, writing, verifying and failure all get this one rectangle
    // and lie on top of each other, so one should be visible at a time. It starts 6 pixels right
    // of the 224-wide task list and ends at 641, the width of Frame5.
    const QRect panelRect(230, 0, 411, 204);
    QFont bold = font();
    bold.setBold(true);
    // A value box; one that shows a file's name shows it shortened where
    // it is longer than the box.
    auto value = [&](QWidget* parent, int n, bool fileName = false) {
        QLabel* l = platform::makeValueLabel(parent, fileName);
        l->setObjectName(QStringLiteral("Label%1").arg(n));
        l->setFrameShape(QFrame::Box);
        l->setAlignment(Qt::AlignCenter);
        l->setFont(bold);
        l->setMinimumHeight(18);
        // Registering the box under its number is what lets L(n) find it and showEvent freeze its
        // size. A number used twice would replace the earlier entry, so numbers must be unique
        // across the panels.
        m_labels.insert(n, l);
        return l;
    };
    auto caption = [](QWidget* parent, const QString& text) {
        auto* l = new QLabel(text, parent);
        return l;
    };
    auto slash = [](QWidget* parent) {
        auto* l = new QLabel(QStringLiteral("/"), parent);
        l->setAlignment(Qt::AlignCenter);
        return l;
    };

    // Disc information
    m_frame1 = panelBox(QStringLiteral("frame1"), QStringLiteral("Disk Information"), m_frame5);
    m_frame1->setGeometry(panelRect);
    {
        auto* g = new QGridLayout(m_frame1);
        g->setContentsMargins(8, 4, 8, 4);
        g->setVerticalSpacing(3);
        const struct {
            const char* cap;
            int n;
        } rows[] = {{"CD / DVD ", 16},     {"Media Label", 31},           {"Number Sessions ", 18},
                    {"Total Disk Space ", 22}, {"Available Disk Space ", 20}, {"Writable Disk", 25},
                    {"Re-Writable Disk", 27}};
        int r = 0;
        for (const auto& row : rows) {
            g->addWidget(caption(m_frame1, QString::fromLatin1(row.cap)), r, 0);
            g->addWidget(value(m_frame1, row.n), r, 1);
            ++r;
        }
        g->setColumnStretch(1, 1);
    }

    // Writing
    m_frame2 = panelBox(QStringLiteral("Frame2"), QStringLiteral("Writing Data"), m_frame5);
    m_frame2->setGeometry(panelRect);
    {
        auto* g = new QGridLayout(m_frame2);
        g->setContentsMargins(8, 4, 8, 4);
        g->setVerticalSpacing(3);
        g->addWidget(caption(m_frame2, QStringLiteral("Current Task")), 0, 0);
        m_msg = new QLabel(m_frame2);
        m_msg->setObjectName(QStringLiteral("msg"));
        m_msg->setFrameShape(QFrame::Box);
        m_msg->setAlignment(Qt::AlignCenter);
        m_msg->setFont(bold);
        g->addWidget(m_msg, 0, 1, 1, 3);
        g->addWidget(caption(m_frame2, QStringLiteral("Device Speed")), 1, 0);
        g->addWidget(value(m_frame2, 42), 1, 1);
        g->addWidget(slash(m_frame2), 1, 2);
        g->addWidget(value(m_frame2, 29), 1, 3);
        g->addWidget(caption(m_frame2, QStringLiteral("Data Written")), 2, 0);
        g->addWidget(value(m_frame2, 9), 2, 1);
        g->addWidget(slash(m_frame2), 2, 2);
        g->addWidget(value(m_frame2, 3), 2, 3);
        g->addWidget(caption(m_frame2, QStringLiteral("Blocks Written")), 3, 0);
        g->addWidget(value(m_frame2, 14), 3, 1);
        g->addWidget(slash(m_frame2), 3, 2);
        g->addWidget(value(m_frame2, 11), 3, 3);
        g->addWidget(caption(m_frame2, QStringLiteral("Progress")), 4, 0);
        m_pbarDisc = new FloatBar(m_frame2);
        m_pbarDisc->setObjectName(QStringLiteral("pbarDisc"));
        g->addWidget(m_pbarDisc, 4, 1, 1, 3);
        g->addWidget(caption(m_frame2, QStringLiteral("Total Buffer")), 5, 0);
        g->addWidget(value(m_frame2, 5), 5, 1);
        m_pBarBuffHW = new FloatBar(m_frame2);
        m_pBarBuffHW->setObjectName(QStringLiteral("pBarBuffHW"));
        g->addWidget(m_pBarBuffHW, 5, 2, 1, 2);
        m_label6 = caption(m_frame2, QStringLiteral("Used Cache"));
        m_label6->setObjectName(QStringLiteral("Label6"));
        g->addWidget(m_label6, 6, 0);
        g->addWidget(value(m_frame2, 7), 6, 1);
        m_pBarBufferSW = new FloatBar(m_frame2);
        m_pBarBufferSW->setObjectName(QStringLiteral("pBarBufferSW"));
        g->addWidget(m_pBarBufferSW, 6, 2, 1, 2);
        // The two value columns share the spare width equally, so in the rows of the form done /
        // total the slash stays between boxes of similar width.
        g->setColumnStretch(1, 1);
        g->setColumnStretch(3, 1);
    }

    // Verifying
    m_frame4 = panelBox(QStringLiteral("Frame4"), QStringLiteral("Verifying Data"), m_frame5);
    m_frame4->setGeometry(panelRect);
    {
        auto* g = new QGridLayout(m_frame4);
        g->setContentsMargins(8, 4, 8, 4);
        g->setVerticalSpacing(2);
        g->addWidget(caption(m_frame4, QStringLiteral("Current Task")), 0, 0);
        g->addWidget(value(m_frame4, 35), 0, 1, 1, 3);
        g->addWidget(caption(m_frame4, QStringLiteral("Device Speed")), 1, 0);
        g->addWidget(value(m_frame4, 44), 1, 1);
        g->addWidget(slash(m_frame4), 1, 2);
        g->addWidget(value(m_frame4, 32), 1, 3);
        g->addWidget(caption(m_frame4, QStringLiteral("Progress")), 2, 0);
        m_pb1 = new FloatBar(m_frame4);
        m_pb1->setObjectName(QStringLiteral("PB1"));
        g->addWidget(m_pb1, 2, 1, 1, 3);
        g->addWidget(caption(m_frame4, QStringLiteral("Verfying")), 3, 0);
        g->addWidget(value(m_frame4, 37), 3, 1, 1, 3);
        g->addWidget(caption(m_frame4, QStringLiteral("Image Size")), 4, 0);
        g->addWidget(value(m_frame4, 39), 4, 1, 1, 3);
        g->addWidget(caption(m_frame4, QStringLiteral("Verified File")), 5, 0);
        g->addWidget(value(m_frame4, 41, true), 5, 1, 1, 3);
        g->addWidget(caption(m_frame4, QStringLiteral("Error Log")), 6, 0, Qt::AlignTop);
        m_lbDebug = new QListWidget(m_frame4);
        m_lbDebug->setObjectName(QStringLiteral("lbDebug"));
        m_lbDebug->setMinimumHeight(34);
        // A line wider than the log says itself whole when pointed at.
        columns::tipCutCells(m_lbDebug);
        g->addWidget(m_lbDebug, 6, 1, 1, 3);
        // The error log takes the height left over by the other rows; without the stretch the
        // spare space would be spread over all of them.
        g->setRowStretch(6, 1);
        g->setColumnStretch(1, 1);
        g->setColumnStretch(3, 1);
    }

    // Failure panel
    m_frame6 = panelBox(QStringLiteral("Frame6"), QStringLiteral("Write Failed"), m_frame5);
    m_frame6->setGeometry(panelRect);
    {
        auto* g = new QGridLayout(m_frame6);
        g->setContentsMargins(10, 8, 10, 8);
        g->addWidget(caption(m_frame6, QStringLiteral("Error")), 0, 0);
        m_text4 = new QLineEdit(m_frame6);
        m_text4->setObjectName(QStringLiteral("Text4"));
        m_text4->setReadOnly(true);
        QPalette pal = m_text4->palette();
        pal.setColor(QPalette::Base, QColor(0xd4, 0xd0, 0xc8));
        pal.setColor(QPalette::Text, Qt::black);
        m_text4->setPalette(pal);
        // The filter turns a click on this read-only field into a message box with the full text,
        // since a long error does not fit the line.
        m_text4->installEventFilter(this);
        g->addWidget(m_text4, 0, 1, 1, 2);
        g->addWidget(caption(m_frame6, QStringLiteral("Change Write Speed")), 1, 0);
        m_cbSpeed = new QComboBox(m_frame6);
        m_cbSpeed->setObjectName(QStringLiteral("CBSPEED"));
        // The filter decides which keys reach the list: Enter and Tab leave it, and a typed
        // character is answered with a message.
        m_cbSpeed->installEventFilter(this);
        // QComboBox::activated comes from the operator's choice and not from changes made by code,
        // so filling or presetting the list does not alter the write speed. It also comes when the
        // same entry is chosen again.
        connect(m_cbSpeed, &QComboBox::activated, this, [this](int) { CBSPEED_Click(); });
        g->addWidget(m_cbSpeed, 1, 1, 1, 2);
        auto* image2 = new QLabel(m_frame6);
        image2->setObjectName(QStringLiteral("Image2"));
        image2->setPixmap(writer::failurePicture(56));
        image2->setAlignment(Qt::AlignCenter);
        g->addWidget(image2, 2, 0, 2, 1);
        m_command6 = new QPushButton(QStringLiteral("Exit"), m_frame6);
        m_command6->setObjectName(QStringLiteral("Command6"));
        connect(m_command6, &QPushButton::clicked, this, &WriteFiles::Command6_Click);
        m_command8 = new QPushButton(QStringLiteral("Retry"), m_frame6);
        m_command8->setObjectName(QStringLiteral("Command8"));
        connect(m_command8, &QPushButton::clicked, this, &WriteFiles::Command8_Click);
        g->addWidget(m_command8, 3, 1);
        g->addWidget(m_command6, 3, 2);
        g->setRowStretch(2, 1);
        g->setColumnStretch(1, 1);
        g->setColumnStretch(2, 1);
    }
    m_frame1->hide();
    m_frame2->hide();
    m_frame4->hide();
    m_frame6->hide();

    // Status bar
    m_sb1 = new QStatusBar(this);
    m_sb1->setObjectName(QStringLiteral("SB1"));
    m_sb1->setSizeGripEnabled(false);
    m_sb1->setGeometry(0, 276, 656, 24);
    // The drive's name and the messages of the burning library may be
    // longer than the bar: shortened, with the whole text as tooltip.
    m_panel1 = new platform::ElidingLabel(m_sb1);
    m_panel1->setObjectName(QStringLiteral("Panel1"));
    m_panel1->setFrameShape(QFrame::StyledPanel);
    m_panel1->setMinimumWidth(150);
    m_panel2 = new platform::ElidingLabel(m_sb1);
    m_panel2->setObjectName(QStringLiteral("Panel2"));
    m_panel2->setFrameShape(QFrame::StyledPanel);
    // With stretch 0 the drive panel keeps to its own width, at least 150 pixels, and the message
    // panel takes the rest of the bar.
    m_sb1->addWidget(m_panel1, 0);
    m_sb1->addWidget(m_panel2, 1);
    m_sb1->hide();

    // Controls below the client area, never in view.
    m_command1 = new QPushButton(QStringLiteral("Burn"), this);
    m_command1->setObjectName(QStringLiteral("Command1"));
    m_command1->setGeometry(10, 360, 80, 24);
    // The hidden button runs the same slot that the start requests call directly, so there is one
    // way into the burn job.
    connect(m_command1, &QPushButton::clicked, this, &WriteFiles::Command1_Click);
    m_command2 = new QPushButton(QStringLiteral("Abort Copy"), this);
    m_command2->setObjectName(QStringLiteral("Command2"));
    m_command2->setGeometry(100, 360, 80, 24);
    connect(m_command2, &QPushButton::clicked, this, &WriteFiles::Command2_Click);
    m_command3 = new QPushButton(QStringLiteral("Erase"), this);
    m_command3->setObjectName(QStringLiteral("Command3"));
    m_command3->setGeometry(190, 360, 80, 24);
    m_text2 = new QLineEdit(this);
    m_text2->setObjectName(QStringLiteral("Text2"));
    // The field lies below the 300-pixel window but is not hidden, because focusAway gives it the
    // keyboard focus and a hidden widget could not take it.
    m_text2->setGeometry(280, 360, 80, 22);
    m_lSize = new QLabel(this);
    m_lSize->setObjectName(QStringLiteral("lSize"));
    m_lSize->setGeometry(370, 360, 120, 22);
}

// ---------------------------------------------------------------- helpers

QString WriteFiles::panelText(int panel) const
{
    // Every number other than 1 means the second panel, here and in setPanel.
    return panel == 1 ? m_panel1->text() : m_panel2->text();
}

// Takes the timer's own number, not an index; numbers other than 1, 9 and 10 give null.
WindowTimer* WriteFiles::timer(int n) const
{
    switch (n) {
    case 1: return m_timer1;
    case 9: return m_timer9;
    case 10: return m_timer10;
    default: return nullptr;
    }
}

void WriteFiles::setPanel(int panel, const QString& text)
{
    (panel == 1 ? m_panel1 : m_panel2)->setText(text);
}

// Runs whatever events are pending, including timer ticks, clicks and deferred requests, so the
// window's state can change during the call. Code that goes on afterwards should look again at
// what it relies on, such as m_unloaded.
void WriteFiles::yield()
{
    QCoreApplication::processEvents();
}

void WriteFiles::pause(int ms)
{
    platform::clock().sleepMs(ms);
}

void WriteFiles::yieldAndPause(int ms)
{
    yield();
    pause(ms);
    yield();
}

// The text travels through the run's LastMessage, as WriteLogEvent takes no argument. Logging
// therefore replaces the message that FAULT would show, so the fault text has to be set last.
void WriteFiles::logEvent(const QString& text)
{
    ctx().LastMessage = text;
    ACCDATA::WriteLogEvent();
}

// Ends the run by arming the menu's request, not by calling it, so the caller can return first.
// Callers choose the delay: 100 ms after "Exit", 5000 ms after a fault.
void WriteFiles::armFinish(int ms)
{
    requests::arm(QStringLiteral("Menu.FinishBackupRun"), ms);
}

void WriteFiles::focusAway()
{
    // The field is made near the end of buildUi, after the event filters that lead here are
    // installed, hence the check.
    if (m_text2)
        m_text2->setFocus();
}

// The list-loading bar is looked up once and then remembered. The QPointer turns null when that
// window is destroyed, so the next call searches again and does not touch a dead bar.
void WriteFiles::setListWindowBar(double max, double value, bool setMax, bool setValue)
{
    if (!m_listBar) {
        Form* w = forms::get(QStringLiteral("LoadBackupList"));
        // Setting a maximum brings the window up, while a value alone does not: a late value after
        // the window was unloaded is dropped and does not reopen it.
        if (setMax && !w)
            w = forms::load(QStringLiteral("LoadBackupList")); // setting the bar loads the window
        if (!w)
            return;
        // The search starts at the loading window, as this window has a PB1 of its own in the
        // verify panel.
        m_listBar = w->findChild<QProgressBar*>(QStringLiteral("PB1"));
        if (!m_listBar)
            return;
    }
    // A FloatBar takes the fractional numbers as they are; the rounding below is for a plain
    // QProgressBar, which holds integers.
    if (auto* fb = qobject_cast<FloatBar*>(m_listBar.data())) {
        if (setMax)
            fb->setMaxF(max);
        if (setValue)
            fb->setValueF(value);
        return;
    }
    auto clampInt = [](double v) {
        // Rounds first and then limits to 0..INT_MAX, so 2.5 becomes 3, -2 becomes 0 and
        // 3000000000 becomes 2147483647 without overflowing.
        return static_cast<int>(std::clamp(std::llround(v), 0LL, static_cast<long long>(INT_MAX)));
    };
    // The maximum goes first because the value is then limited by it; in the other order a new
    // value would be cut to the old maximum.
    if (setMax)
        m_listBar->setMaximum(clampInt(max));
    // QProgressBar ignores a value beyond its maximum, so it is cut to the maximum and the bar
    // shows full: with a maximum of 100, 120 is set as 100.
    if (setValue)
        m_listBar->setValue(std::min(clampInt(value), m_listBar->maximum()));
}

// ---------------------------------------------------------------- load

void WriteFiles::onLoad()
{
    RunContext& c = ctx();
    // The drive is the run's from here to its end (Menu.FinishBackupRun),
    // also while the window waits hidden between the discs of a set. While
    // another Corvane run has it, the window loads all the same and its
    // burn job refuses (writer/WriteFilesBurn.cpp): nothing is touched.
    busymarker::hold(busymarker::Use::Run);
    m_sb1->show();
    setFixedSize(656, 300);
    m_closingSeconds = 0;
    // A message left by an earlier step must not appear as the reason for a fault of this disc.
    c.LastMessage.clear();
    c.DataFolder = platform::computeDataFolder();
    if (m_mcdb) {
        m_mcdb->SelectDevice(c.WriterIndex);
        // With index 1000 the device is still selected but no name is asked for, and panel 1 keeps
        // its text.
        if (c.WriterIndex != 1000)
            setPanel(1, m_mcdb->DeviceName(c.WriterIndex));
    }
}

void WriteFiles::showEvent(QShowEvent* e)
{
    // Centred on the screen the first time it shows.
    if (!m_placed) {
        m_placed = true;
        if (QScreen* s = screen())
            move(s->availableGeometry().center() - rect().center());
        // The value fields keep the size the layout gave them, so a new
        // text repaints the field only and never lays the panel out again
        // (the verify poll runs every 10 ms).
        for (QGroupBox* g : {m_frame1, m_frame2, m_frame4}) {
            // The panels are still hidden, so their layouts may not have run yet. Activating them
            // gives the labels their real sizes; without it the next loop would freeze default
            // sizes.
            if (g->layout())
                g->layout()->activate();
        }
        // Every label in the map sits in one of the three panels laid out above. A value box added
        // to another panel needs that panel in the loop too.
        for (QLabel* l : std::as_const(m_labels))
            l->setFixedSize(l->size());
        // The msg box is not in the label map, so it is frozen separately.
        m_msg->setFixedSize(m_msg->size());
    }
    Form::showEvent(e);
}

// The object can outlive this call while a burn job further up the stack is still inside yield(),
// so the flag tells that job that its window is gone, and the three timers stop ticking.
void WriteFiles::onUnload()
{
    m_unloaded = true;
    m_timer1->setInterval(0);
    m_timer9->setInterval(0);
    m_timer10->setInterval(0);
}

// ---------------------------------------------------------------- start requests

void WriteFiles::startFromListing(const QString& sender, bool unloadFirst)
{
    // Both branches do the same two steps; the kind table says whether the listing window goes
    // before or after the panels are cleared.
    if (unloadFirst) {
        forms::unload(sender);
        RESETFRAME();
    } else {
        RESETFRAME();
        forms::unload(sender);
    }
    ctx().DeviceChangeAllowed = 1;
    // Clearing the flag makes the next job a new attempt and not the continuation of one that
    // stopped for a quick erase.
    m_eraseContinuation = false;
    Command1_Click();
}

// Unlike a start from a listing, this keeps the panels as they are and leaves DeviceChangeAllowed
// alone.
void WriteFiles::startFromDialog(const QString& sender)
{
    forms::unload(sender);
    m_eraseContinuation = false;
    Command1_Click();
}

// ---------------------------------------------------------------- public operations

void WriteFiles::RESETFRAME()
{
    m_frame1->hide();
    m_frame2->hide();
    m_frame4->hide();
    m_frame6->hide();
    // "Exit" and "Retry" switch both buttons off; without this a later failure in the same window
    // would show a panel that cannot be answered.
    m_command8->setEnabled(true);
    m_command6->setEnabled(true);
}

// Closes the run with a fault window. The text shown is the run's LastMessage, so the caller has
// to set it beforehand. Marking the set as faulty is separate, in FAULTRECORDED.
void WriteFiles::FAULT()
{
    RunContext& c = ctx();
    hide();
    statuswindows::showFault(c.BackupKindText, c.LastMessage);
    c.BusyFlag = 0;
    armFinish(5000);
}

void WriteFiles::FAULTRECORDED()
{
    // The fault is marked and nothing else: the counters, the completion of
    // the set and its lists stay as they are, so the set can be continued.
    engine::BackupSet::ofRun(ctx().BackupMode).recordFault(ACCDATA::setStore());
}

// ---------------------------------------------------------------- operator actions

void WriteFiles::disarmStarts()
{
    for (const char* r : {"StartBurnFromFilelistingAuto", "StartBurnFromFilelisting", "StartBurnNextDisc"}) {
        // A request that is not registered under its name is skipped.
        if (DeferredRequest* d = request(QString::fromLatin1(r)))
            d->disarm();
    }
}

// Gives up the run: the poll and pending starts are stopped before the finish is armed, so no new
// burn begins in the 100 ms before it.
void WriteFiles::Command6_Click()
{
    hide();
    m_timer1->setInterval(0);
    disarmStarts();
    ctx().BusyFlag = 0;
    // Both buttons go off so that a second click cannot arm another ending or a retry beside this
    // one.
    m_command8->setEnabled(false);
    m_command6->setEnabled(false);
    armFinish(100);
}

// Hands the disc back to the insert dialog. In contrast to "Exit", BusyFlag stays set and no
// finish is armed, because the run goes on.
void WriteFiles::Command8_Click()
{
    m_timer1->setInterval(0);
    disarmStarts();
    m_command8->setEnabled(false);
    m_command6->setEnabled(false);
    hide();
    forms::load(QStringLiteral("InsertNextDisk"));
    // The dialog is loaded before its request is armed, and the delay lets this click handler
    // return before the writer window is closed.
    requests::arm(QStringLiteral("InsertNextDisk.CloseWriterForRetry"), 100);
}

void WriteFiles::Command2_Click()
{
    if (m_mcdb)
        writer::abortCopy(*m_mcdb);
}

void WriteFiles::CBSPEED_Click()
{
    // An entry carries its number of steps; "Max" and an entry without one
    // change nothing here.
    bool ok = false;
    // An entry without a number makes ok false. Of the numbers, 1 to 999 are accepted, so 16 goes
    // on and 0 or 1000 returns with the speed unchanged.
    const int steps = m_cbSpeed->currentData().toInt(&ok);
    if (!ok || steps < 1 || steps > 999 || !m_mcdb)
        return;
    engine::ControlSpeeds drive(*m_mcdb);
    // The factor in force is passed in as well, and whatever the choice returns replaces it for
    // the run.
    ctx().WriteSpeedFactor =
        engine::chooseOfferedSpeed({false, steps}, engine::KeptSpeed::TheNumberChosen, ctx().WriteSpeedFactor, drive);
}

// Returning true swallows the event, so the widget itself does not see it; false lets it through.
bool WriteFiles::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_text4 && event->type() == QEvent::MouseButtonPress) {
        platform::MsgBox(m_text4->text(), platform::MsgIcon::None, platform::MsgButtons::Ok, QString(), this);
        focusAway();
        return true;
    }
    if (watched == m_cbSpeed && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || k->key() == Qt::Key_Tab) {
            focusAway();
            return true;
        }
        if (k->text().isEmpty())
            return false; // arrows and other keys without a character choose in the list
        // The message box gets no parent here, so the window is taken away while it is open and
        // shown again afterwards.
        hide();
        platform::MsgBox(QStringLiteral("Make Selection only"), platform::MsgIcon::Critical);
        show();
        return true;
    }
    return Form::eventFilter(watched, event);
}
