#include "shell/Tbackup.h"

#include "engine/BackupSet.h"
#include "guibase/MessageBox.h"
#include "shell/ACCDATA.h"
#include "shell/RunContext.h"
#include "shell/StatusWindows.h"

#include <QApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

namespace {

int& modeChosen()
{
    static int v = 0;
    return v;
}

constexpr int kWidth = 480;
constexpr int kStripHeight = 64;
constexpr int kButtonHeight = 128;
constexpr int kMargin = 6;

// A button's picture: what the way does, in words and a sign.
QPixmap buttonPicture(int w, int h, const QString& title, const QString& line, int sign)
{
    QPixmap pm(w, h);
    pm.fill(QColor(0x14, 0x18, 0x20));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent(0x2a, 0x6f, 0xb5);
    p.setPen(QPen(accent, 3));
    p.setBrush(Qt::NoBrush);
    const QPointF c(w / 2.0, h / 3.0);
    const double r = h / 6.0;
    if (sign == 1) {
        // a hand: the user goes through the run
        p.drawRoundedRect(QRectF(c.x() - r * 0.7, c.y() - r, r * 1.4, r * 2), 4, 4);
    } else {
        p.drawEllipse(c, r, r);
        p.drawLine(c, c + QPointF(0, -r * 0.7));
        p.drawLine(c, c + QPointF(r * 0.5, 0));
        if (sign == 3) {
            p.setPen(QPen(QColor(0xc0, 0x39, 0x2b), 3));
            p.drawArc(QRectF(c.x() + r * 0.9, c.y() - r * 0.2, r, r), 120 * 16, 300 * 16);
            p.drawLine(QPointF(c.x() + r * 1.4, c.y() - r * 0.4), QPointF(c.x() + r * 1.4, c.y() + r * 0.3));
        }
    }
    QFont f(QStringLiteral("Verdana"));
    f.setPixelSize(12);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(4, int(h * 0.58), w - 8, 18), Qt::AlignCenter, title);
    f.setBold(false);
    f.setPixelSize(10);
    p.setFont(f);
    p.setPen(QColor(0xc8, 0xd0, 0xdc));
    p.drawText(QRect(4, int(h * 0.58) + 18, w - 8, h - int(h * 0.58) - 18), Qt::AlignHCenter | Qt::TextWordWrap,
               line);
    return pm;
}

} // namespace

Tbackup::Tbackup()
    : Form(QStringLiteral("Tbackup"))
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QStringLiteral("   Corvane"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);

    m_image6 = new QLabel(this);
    m_image6->setObjectName(QStringLiteral("Image6"));
    m_image6->setGeometry(0, 0, kWidth, kStripHeight);

    // The four title pictures, below the visible area.
    const struct {
        const char* name;
        const char* title;
    } strips[] = {{"Image5", "Full Backup"},
                  {"Image3", "Incremental Backup"},
                  {"Image1", "Large File Backup"},
                  {"Image2", "Encrypted Backup"}};
    for (const auto& s : strips) {
        auto* l = new QLabel(this);
        l->setObjectName(QLatin1String(s.name));
        l->setPixmap(statuspics::picture(kWidth, kStripHeight, QString::fromLatin1(s.title),
                                         QStringLiteral("Choose how this backup runs")));
        l->setGeometry(0, 1000, kWidth, kStripHeight);
        l->hide();
    }

    const int bw = (kWidth - 4 * kMargin) / 3;
    const struct {
        const char* title;
        const char* line;
    } ways[3] = {{"Manual", "You start each step yourself"},
                 {"Automatic", "The backup runs by itself"},
                 {"Auto + Power Off", "Runs by itself, then turns the computer off"}};
    for (int k = 0; k < 3; ++k) {
        auto* b = new QPushButton(this);
        b->setObjectName(QStringLiteral("Command%1").arg(k + 1));
        b->setGeometry(kMargin + k * (bw + kMargin), kStripHeight + kMargin, bw, kButtonHeight);
        // The picture as large as the button holds it with the margins the
        // style gives a button.
        QPixmap probe(bw, kButtonHeight);
        probe.fill(Qt::black);
        b->setIcon(probe);
        b->setIconSize(probe.size());
        const QSize room = b->iconSize() - (b->minimumSizeHint() - b->size()).expandedTo(QSize(0, 0));
        const QPixmap pic = buttonPicture(room.width(), room.height(), QString::fromLatin1(ways[k].title),
                                          QString::fromLatin1(ways[k].line), k + 1);
        b->setIcon(pic);
        b->setIconSize(pic.size());
        b->setToolTip(QString::fromLatin1(ways[k].title));
        b->setAccessibleName(QString::fromLatin1(ways[k].title));
        m_buttons[k] = b;
    }
    m_buttons[0]->setDefault(true);
    connect(m_buttons[0], &QPushButton::clicked, this, &Tbackup::Command1_Click);
    connect(m_buttons[1], &QPushButton::clicked, this, &Tbackup::Command2_Click);
    connect(m_buttons[2], &QPushButton::clicked, this, &Tbackup::Command3_Click);
}

Tbackup::~Tbackup()
{
    // The Terminate event: a chooser that goes away without a choice
    // leaves the program idle (unless its unload has seen to that already:
    // a later chooser may own ModeChosen by now).
    if (!m_closeHandled)
        closedWithoutChoice();
}

int Tbackup::ModeChosen()
{
    return modeChosen();
}

int Tbackup::modeFor(int family, int continueFlag, int button)
{
    static const int table[4][2][3] = {
        // incremental
        {{7, 8, 9}, {0, 10, 11}},
        // full
        {{2, 3, 4}, {0, 5, 6}},
        // large file: a new set never comes here
        {{0, 0, 0}, {0, 14, 16}},
        // encrypted
        {{20, 21, 22}, {0, 23, 24}},
    };
    if (family < 0 || family > 3 || (continueFlag != 0 && continueFlag != 1) || button < 1 || button > 3)
        return 0;
    return table[family][continueFlag][button - 1];
}

void Tbackup::onLoad()
{
    RunContext& c = ctx();
    // 1.
    modeChosen() = 0;
    // 2. Only the title strip and the buttons are seen.
    setFixedSize(kWidth, kStripHeight + kButtonHeight + 2 * kMargin);
    // 3. The incremental listing takes this date as its reference.
    const engine::BackupSet full(kinds::Family::Full);
    QString error;
    const engine::SetRow row = full.readRow(ACCDATA::setStore(), &error);
    if (row.read) {
        c.FullState.dateoflist = row.date;
    } else {
        // Said, never taken for a date: a new set that counts its changes
        // from the full set does not begin without it; the others go on
        // (they do not read it).
        c.LastMessage = QStringLiteral("Backup state ") + full.stateTable() + QStringLiteral(" could not be read")
            + (error.isEmpty() ? QString() : QStringLiteral(" - ") + error);
        ACCDATA::WriteLogEvent();
        if (kinds::family(c.BackupFamily).scanTest == kinds::ScanTest::ChangedSinceFull && c.ContinueFlag == 0) {
            platform::MsgBox(c.LastMessage, platform::MsgIcon::Critical);
            c.BusyFlag = 0;
            forms::unload(formName());
            return;
        }
    }
    // 4.
    const char* strip = nullptr;
    switch (c.BackupFamily) {
    case kinds::Family::Full: strip = "Image5"; break;
    case kinds::Family::Incremental: strip = "Image3"; break;
    case kinds::Family::LargeFile: strip = "Image1"; break;
    case kinds::Family::Encrypted: strip = "Image2"; break;
    }
    if (auto* from = strip ? findChild<QLabel*>(QLatin1String(strip)) : nullptr)
        m_image6->setPixmap(from->pixmap());
    // 5. A continued set has no manual way.
    if (c.ContinueFlag == 1)
        m_buttons[0]->setEnabled(false);
    // 6.
    if (QScreen* s = QApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    show();
    raise();
    activateWindow();
    repaint();
    QCoreApplication::processEvents();
}

void Tbackup::keyPressEvent(QKeyEvent* e)
{
    // Enter chooses the default way, when it is offered.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (m_buttons[0]->isEnabled())
            m_buttons[0]->click();
        return;
    }
    Form::keyPressEvent(e);
}

void Tbackup::Command1_Click()
{
    choose(1);
}

void Tbackup::Command2_Click()
{
    choose(2);
}

void Tbackup::Command3_Click()
{
    choose(3);
}

void Tbackup::choose(int button)
{
    RunContext& c = ctx();
    const int mode = modeFor(int(c.BackupFamily), c.ContinueFlag, button);
    if (mode == 0)
        return; // no such way for this run
    // 1.
    for (QPushButton* b : m_buttons)
        b->setEnabled(false);
    // 2.
    modeChosen() = 1;
    c.UnattendedRun = button == 1 ? 0 : 1;
    // 3.
    c.BackupMode = mode;
    c.BackupKindText = runcodes::kindText(mode);
    if (c.BackupFamily == kinds::Family::Encrypted)
        c.PasskeyReturnTo = 0;
    // 4.
    hide();
    // 5. The dialog's request unloads the chooser.
    const QString dialog = c.ContinueFlag == 1 ? QStringLiteral("InsertNextDisk") : QStringLiteral("InsertDisk");
    if (!forms::load(dialog)) {
        // Nobody would carry the run on nor close the chooser: the program
        // is idle again (a dialog that refused at its load, the drive being
        // in use by another run, has seen to that itself).
        if (!forms::isRegistered(dialog)) {
            requests::standInLog() << dialog;
            qInfo().noquote() << "window not built into this program:" << dialog;
        }
        ctx().BusyFlag = 0;
        forms::unload(QStringLiteral("Tbackup"));
        return;
    }
    requests::arm(dialog + QStringLiteral(".CloseModeChooser"), 10);
}

bool Tbackup::queryUnload()
{
    closedWithoutChoice();
    return true;
}

void Tbackup::onUnload()
{
    closedWithoutChoice();
}

void Tbackup::closedWithoutChoice()
{
    m_closeHandled = true;
    unsetCursor();
    if (modeChosen() == 0)
        ctx().BusyFlag = 0;
}
