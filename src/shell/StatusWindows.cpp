/*
 * Builds and drives the small windows that tell the user what the program is busy with, or how a
 * test burn or a backup ended, with pictures painted in code. registerAll gives the form registry
 * a factory for each name, and loading a form by that name creates its window. A StatusWindow
 * prepares its frames when built, and its timer then swaps them in the order of its cycle. Success
 * saves the tested writer while it loads and shows itself only if the save was stored; Faulty
 * stays hidden until showFault has filled in its texts.
 */
#include "shell/StatusWindows.h"

#include "guibase/Twips.h"
#include "platform/Clock.h"
#include "shell/ACCDATA.h"
#include "shell/RunContext.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

namespace statuspics {

QPixmap picture(int w, int h, const QString& title, const QString& line, int frame, int count, const QColor& accent)
{
    QPixmap pm(w, h);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, QColor(0x1d, 0x24, 0x30));
    g.setColorAt(1, QColor(0x0b, 0x0e, 0x14));
    p.fillRect(pm.rect(), g);
    p.fillRect(QRect(0, 0, w, 4), accent);

    QFont f(QStringLiteral("Verdana"));
    f.setPixelSize(qMax(12, h / 9));
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    const int titleH = qMax(18, h / 4);
    p.drawText(QRect(8, h / 8, w - 16, titleH), Qt::AlignCenter, title);

    QFont s(QStringLiteral("Verdana"));
    s.setPixelSize(qMax(10, h / 15));
    p.setFont(s);
    p.setPen(QColor(0xc8, 0xd0, 0xdc));
    p.drawText(QRect(8, h / 8 + titleH, w - 16, h / 3), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, line);

    if (count > 0) {
        // A row of marks; the one of this step is lit.
        const int r = qMax(3, h / 30);
        // Marks stand four radii apart and the row is centred: with h = 180 and four marks, r is
        // 6, gap 24 and total 72, so the centres lie at -36, -12, 12 and 36 from the middle.
        const int gap = r * 4;
        const int total = (count - 1) * gap;
        const int y = h - h / 6;
        for (int k = 1; k <= count; ++k) {
            const QPointF c(w / 2.0 - total / 2.0 + (k - 1) * gap, y);
            p.setPen(Qt::NoPen);
            p.setBrush(k == frame ? accent.lighter(150) : QColor(0x3a, 0x44, 0x55));
            p.drawEllipse(c, k == frame ? r * 1.4 : r, k == frame ? r * 1.4 : r);
        }
    }
    // Ends the painting first, so the pixmap is returned with no painter still active on it.
    p.end();
    return pm;
}

} // namespace statuspics

namespace {

// The window needs its final size before this call, since half of it is taken off the middle of
// the work area: a 300 x 200 window in a 1000 x 800 area at 0, 0 lands at 350, 300. Without a
// primary screen it stays where it is.
void centre(QWidget* w)
{
    if (QScreen* s = QApplication::primaryScreen())
        w->move(s->availableGeometry().center() - w->rect().center());
}

// CustomizeWindowHint drops the default title-bar buttons and only the title is asked for again,
// so the title bar offers no close button.
constexpr Qt::WindowFlags kFlags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
    | Qt::MSWindowsFixedSizeDialogHint;

} // namespace

// ---------------------------------------------------------------- picture windows

StatusWindow::StatusWindow(const QString& name, const QString& title, const QString& line, int imageWTwips,
                           int imageHTwips, int frameCount, QVector<int> cycle, bool progressBar)
    : Form(name)
    , m_cycle(std::move(cycle))
{
    setWindowFlags(kFlags);
    setWindowTitle(QStringLiteral("   Corvane"));
    const int w = tw(imageWTwips);
    const int h = tw(imageHTwips);

    m_image1 = new QLabel(this);
    m_image1->setObjectName(QStringLiteral("Image1"));
    m_image1->setGeometry(0, 0, w, h);
    m_image1->setPixmap(statuspics::picture(w, h, title, line, 0, frameCount ? frameCount : 0));
    // The frames lie outside the visible area and only lend their pictures.
    for (int k = 0; k < frameCount; ++k) {
        // Numbering starts at 2 because Image1 is the visible label: four frames become Image2 to
        // Image5, at positions 0 to 3 of m_frames. The cycles and showFrame use these numbers, not
        // the positions.
        auto* f = new QLabel(this);
        f->setObjectName(QStringLiteral("Image%1").arg(k + 2));
        f->setPixmap(statuspics::picture(w, h, title, line, k + 1, frameCount));
        f->setGeometry(0, h + 1000, w, h);
        f->hide();
        m_frames << f;
    }

    int height = h;
    // The bar sits just below the picture, so the window must be taller than its picture. The
    // frame height is taken off because setFixedSize measures the area inside the window frame.
    if (progressBar) {
        m_pb1 = new QProgressBar(this);
        m_pb1->setObjectName(QStringLiteral("PB1"));
        m_pb1->setTextVisible(false);
        m_pb1->setGeometry(0, h + tw(30), tw(4700), tw(255));
        height = h + tw(700 - kFrameHeightTwips);
    }
    // The window takes its picture's size.
    setFixedSize(w, height);

    // A window without a cycle gets no timer; onLoad takes a null m_timer1 to mean that the
    // picture stands still.
    if (!m_cycle.isEmpty()) {
        m_timer1 = new QTimer(this);
        m_timer1->setObjectName(QStringLiteral("Timer1"));
        connect(m_timer1, &QTimer::timeout, this, &StatusWindow::Timer1_Timer);
    }
}

// Frame 2 is the first entry of m_frames, so frame 5 takes m_frames[3]. A number with no picture
// leaves the old one up, though m_shownFrame still records it.
void StatusWindow::showFrame(int frame)
{
    m_shownFrame = frame;
    if (frame >= 2 && frame - 2 < m_frames.size())
        m_image1->setPixmap(m_frames[frame - 2]->pixmap());
}

// Gets the window on screen before it returns, so that it can be seen even if the caller then
// works for long without going back to the event loop.
void StatusWindow::onLoad()
{
    const bool changeDev = formName() == QLatin1String("ChangeDev");
    // 1.
    m_pictureStep = 1;
    // Frame 2 shows from the start and again at the first tick, as the step is still 1 then.
    // ChangeDev begins with no mark lit and gets frame 2 at its first tick.
    if (m_timer1 && !changeDev)
        showFrame(2);
    // 2.-3.
    centre(this);
    if (changeDev)
        setCursor(Qt::WaitCursor);
    show();
    setCursor(Qt::WaitCursor);
    // 4. tidying's callers repaint it themselves.
    if (formName() != QLatin1String("tidying"))
        repaint();
    // Delivers the waiting show and paint events. Handlers of other windows may run here too.
    QCoreApplication::processEvents();
    // 5. The picture cycle runs from here on (ChangeDev's by its load's
    // last step, the others' from the load itself: started once the load has
    // painted, so the first frame is the one the load chose).
    if (m_timer1)
        m_timer1->start(platform::clock().scaled(100));
}

void StatusWindow::onUnload()
{
    unsetCursor();
}

// Shows the frame of the current step, then moves on. With the cycle 2, 3, 4, 5 the steps run from
// 1 to 4; after the fourth the step is set to 0 and raised to 1, so frame 2 follows frame 5.
void StatusWindow::Timer1_Timer()
{
    if (m_cycle.isEmpty())
        return;
    const QString& n = formName();
    // The two list windows step at half the pace: their first tick comes after 100 ms, the later
    // ones after 200, both scaled by the program clock.
    if (n == QLatin1String("LoadBackupList") || n == QLatin1String("CreatingList"))
        m_timer1->setInterval(platform::clock().scaled(200));
    // Keeps the index into m_cycle within bounds whatever value the step holds.
    if (m_pictureStep < 1 || m_pictureStep > m_cycle.size())
        m_pictureStep = 1;
    showFrame(m_cycle[m_pictureStep - 1]);
    if (m_pictureStep == m_cycle.size())
        m_pictureStep = 0;
    ++m_pictureStep;
}

// ---------------------------------------------------------------- Success

namespace {
// The writer the last test burn found good, as its window handed it.
struct TestedWriter {
    int index = -1;
    QString address;
};
// Carries the writer from showSuccess to SuccessWindow::onLoad, because the registered factory
// takes no arguments. The index is -1 until showSuccess has been called.
TestedWriter& testedWriter()
{
    static TestedWriter w;
    return w;
}
} // namespace

SuccessWindow::SuccessWindow()
    : Form(QStringLiteral("Success"))
{
    setWindowFlags(kFlags);
    setWindowTitle(QStringLiteral("   Corvane"));
    const int w = tw(4770);
    const int h = tw(2670);
    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image1"));
    image->setGeometry(0, 0, w, h);
    image->setPixmap(statuspics::picture(w, h, QStringLiteral("Writer configured"),
                                         QStringLiteral("The test burn was verified and the writer settings "
                                                        "are saved."),
                                         0, 0, QColor(0x2e, 0x9e, 0x4f)));
    setFixedSize(w, h);
    // The closing steps, shared by a stored and a failed save; onLoad only chooses the delay.
    // BusyFlag is cleared after the writer configuration is unloaded, and this window goes last.
    // The windows are named rather than captured, so the steps hold no pointer to either.
    addRequest(QStringLiteral("Timer1"), [] {
        forms::unload(QStringLiteral("CONFIG"));
        ctx().BusyFlag = 0;
        forms::unload(QStringLiteral("Success"));
    });
}

void SuccessWindow::onLoad()
{
    // The writer and the speed of the test burn become the settings. Only
    // once they are stored does the picture say so and the event log count
    // the test a success (a save that is stored leaves them in the run
    // context); a save that failed has said why in its box, and the writer
    // configuration closes as it would.
    const bool stored = ACCDATA::SaveWriterSettings(testedWriter().index, testedWriter().address, ctx().WriteSpeedFactor);
    if (!stored) {
        // The settings as stored are in force again, as the box said. A read
        // of them that fails too says nothing more (one box for one failed
        // save): the writer configuration then puts back, as it closes, the
        // writer and speed it opened with.
        QString unread;
        ACCDATA::ReadUserData(&unread);
        // This window has not been shown on this path, so there is no picture to leave up and the
        // closing steps need no delay.
        request(QStringLiteral("Timer1"))->arm(0);
        return;
    }
    RunContext& c = ctx();
    // The text must be in the context before WriteLogEvent, which is given no text of its own.
    c.LastMessage = QStringLiteral("Write Device Configured, Success");
    ACCDATA::WriteLogEvent();
    centre(this);
    setCursor(Qt::WaitCursor);
    show();
    repaint();
    request(QStringLiteral("Timer1"))->arm(5000);
}

// Puts the operation code back to 0 whether or not the settings were stored, since both paths of
// onLoad end in unloading this window.
void SuccessWindow::onUnload()
{
    unsetCursor();
    ctx().BackupMode = 0;
}

// ---------------------------------------------------------------- Faulty

FaultyWindow::FaultyWindow()
    : Form(QStringLiteral("Faulty"))
{
    // The rows are stacked from the top: y holds the upper edge of the next one and grows by each
    // row's height, and the window's height is taken from its final value. A new row has to
    // advance y as well.
    setWindowFlags(kFlags);
    setWindowTitle(QStringLiteral("   Corvane"));
    QFont verdana(QStringLiteral("Verdana"));
    verdana.setPointSizeF(8.25);

    const int w = tw(4830);
    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image1"));
    image->setGeometry(0, 0, w, tw(1290));
    image->setPixmap(statuspics::picture(w, tw(1290), QStringLiteral("Backup failed"), QString(), 0, 0,
                                         QColor(0xc0, 0x39, 0x2b)));

    const int cw = tw(4815);
    int y = tw(1290);
    auto* label = new QLabel(this);
    // showFault finds this label and the text box below by their object names; with another name
    // here, the text would be left out without an error.
    label->setObjectName(QStringLiteral("Label1"));
    QFont bold = verdana;
    bold.setBold(true);
    label->setFont(bold);
    label->setAlignment(Qt::AlignCenter);
    label->setFrameStyle(QFrame::Box | QFrame::Plain);
    label->setGeometry(1, y, cw, tw(375));
    y += tw(375);

    auto* text = new QTextEdit(this);
    text->setObjectName(QStringLiteral("Text1"));
    text->setFont(verdana);
    text->setReadOnly(true);
    text->setAcceptRichText(false);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // This reaches only the paragraph the cursor is in, so the handler below centres the text that
    // is put in later.
    text->setAlignment(Qt::AlignCenter);
    text->setGeometry(1, y, cw, tw(1095));
    // Every paragraph the callers put in stays centred.
    connect(text, &QTextEdit::textChanged, text, [text] {
        // Merging the format changes the document, which would emit textChanged again and call
        // this handler without end; the blocker stops that. Merging sets the alignment and keeps
        // the other paragraph settings.
        QSignalBlocker block(text);
        QTextCursor c(text->document());
        c.select(QTextCursor::Document);
        QTextBlockFormat f;
        f.setAlignment(Qt::AlignCenter);
        c.mergeBlockFormat(f);
    });
    y += tw(1095);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("Command1"));
    ok->setFont(verdana);
    ok->setGeometry(1, y, cw, tw(495));
    y += tw(495);
    connect(ok, &QPushButton::clicked, this, [] { forms::unload(QStringLiteral("Faulty")); });

    setFixedSize(w + 2, y + 1);
    // Comes after setFixedSize, because centre works from the window's current size.
    centre(this);
}

// ---------------------------------------------------------------- registry

namespace statuswindows {

// The writer has to be stored before the load, because SuccessWindow::onLoad reads it to save the
// settings.
void showSuccess(int writerIndex, const QString& writerAddress)
{
    testedWriter() = {writerIndex, writerAddress};
    forms::load(QStringLiteral("Success"));
}

// Fills in the texts between loading and showing, so the window never appears empty. If the form
// cannot be loaded, nothing is shown.
void showFault(const QString& kind, const QString& message)
{
    Form* f = forms::load(QStringLiteral("Faulty"));
    if (!f)
        return;
    if (auto* label = f->findChild<QLabel*>(QStringLiteral("Label1")))
        label->setText(kind);
    // Set as plain text, so characters such as < in a message appear as they are and are not read
    // as markup.
    if (auto* text = f->findChild<QTextEdit*>(QStringLiteral("Text1")))
        text->setPlainText(message);
    f->show();
}

// Has to run before any of these windows is loaded by name. StatusWindow also compares some of the
// names to choose its cursor, repaint and pace, so a name changed here must be changed there too.
void registerAll()
{
    forms::registerForm(QStringLiteral("Success"), [] { return new SuccessWindow; });
    forms::registerForm(QStringLiteral("Faulty"), [] { return new FaultyWindow; });
    forms::registerForm(QStringLiteral("ChangeDev"), [] {
        // Seven frames, Image2 to Image8, lit forwards and back. Neither end is repeated, which
        // makes 12 steps, or 1.2 seconds a round at 100 ms each.
        return new StatusWindow(QStringLiteral("ChangeDev"), QStringLiteral("Changing writer"),
                                QStringLiteral("Please wait while the writer device is selected..."), 4770, 2670, 7,
                                {2, 3, 4, 5, 6, 7, 8, 7, 6, 5, 4, 3}, false);
    });
    forms::registerForm(QStringLiteral("LoadBackupList"), [] {
        // The marks run one way and jump from the last to the first: four steps of 200 ms make a
        // round of 0.8 seconds.
        return new StatusWindow(QStringLiteral("LoadBackupList"), QStringLiteral("Loading backup list"),
                                QStringLiteral("Please wait while the list of this disk is read..."), 4770, 2670, 4,
                                {2, 3, 4, 5}, true);
    });
    forms::registerForm(QStringLiteral("AutoDetect"), [] {
        // Four frames there and back give six steps, 0.6 seconds a round at 100 ms.
        return new StatusWindow(QStringLiteral("AutoDetect"), QStringLiteral("Detecting writers"),
                                QStringLiteral("Please wait while the disk writers are searched..."), 4770, 2670, 4,
                                {2, 3, 4, 5, 4, 3}, false);
    });
    forms::registerForm(QStringLiteral("Nothing2Backup"), [] {
        // With no frames and an empty cycle the picture has no marks and no timer runs; the window
        // does not close itself.
        return new StatusWindow(QStringLiteral("Nothing2Backup"), QStringLiteral("Nothing to back up"),
                                QStringLiteral("No files were selected for this backup."), 4830, 2730, 0, {}, false);
    });
    forms::registerForm(QStringLiteral("CreatingList"), [] {
        return new StatusWindow(QStringLiteral("CreatingList"), QStringLiteral("Creating backup lists"),
                                QStringLiteral("Please wait while the files are grouped into disks..."), 4770, 2670,
                                4, {2, 3, 4, 5}, true);
    });
    forms::registerForm(QStringLiteral("tidying"), [] {
        // Also a still picture. The lower-case name is the one onLoad compares with when it leaves
        // out the repaint.
        return new StatusWindow(QStringLiteral("tidying"), QStringLiteral("Tidying up"),
                                QStringLiteral("Please wait while the work files are removed..."), 4560, 3060, 0, {},
                                false);
    });
}

} // namespace statuswindows
