#include "rejoin/Joining.h"

#include "base/ListFile.h"
#include "platform/Clock.h"
#include "guibase/ColumnWidths.h"
#include "platform/Drives.h"
#include "guibase/MessageBox.h"
#include "platform/Paths.h"
#include "rejoin/RejoinStart.h"
#include "rejoin/ValueLabel.h"
#include "disctools/Desktop.h"
#include "disctools/DiscFile.h"
#include "disctools/DiscFinder.h"
#include "disctools/DiscKey.h"
#include "disctools/DiscToolPictures.h"
#include "disctools/Passkey.h"
#include "disctools/ProgramEnd.h"
#include "disctools/checkwindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStorageInfo>
#include <QTimer>

namespace rejoin {

namespace {

QString pickFolder(QWidget* owner, const QString& title)
{
    return disctools::desktop().pickFolder(owner, title, QDir::homePath());
}

constexpr qint64 kTargetMargin = 1000000000; // room kept free beside the joined file
constexpr int kBar = 1000;                   // the progress bar's steps

// Where to start the program when the disc it was started from is no disc
// of a large-file set.
const QString kStartFromSet = QStringLiteral("Start Cvrj.exe from a Disk of the large-file set.");

// The native folder that stands for drive C:.
QString driveC()
{
    const QString c = platform::DriveMap::current().toNative(QStringLiteral("C:"));
    return c.isEmpty() ? QDir::homePath() : c;
}

} // namespace

QString groupedBytes(qint64 bytes)
{
    QString digits = QString::number(qAbs(bytes));
    for (int i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return bytes < 0 ? QLatin1Char('-') + digits : digits;
}

Joining::Joining(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("Joining"));
    buildWindow();
}

Joining::~Joining()
{
    // The join stops and its temporary file goes before the window does.
    m_job.reset();
    delete m_passkey;
}

namespace {

constexpr int kMinWidth = 500; // the window's width when everything fits
constexpr int kHeight = 330;
constexpr int kFrameX = 10;    // the frames' place in the window
constexpr int kFrameY = 68;
constexpr int kInner = 14;     // margin inside a frame
constexpr int kGap = 6;        // between a caption and its value
constexpr int kMinCaption = 150;

} // namespace

QLabel* Joining::valueLabel(QWidget* frame, const char* name, const QString& caption, int row)
{
    auto* c = new QLabel(caption, frame);
    QFont bold = c->font();
    bold.setBold(true);
    c->setFont(bold);
    auto* v = new ValueLabel(frame);
    v->setObjectName(QLatin1String(name));
    v->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_rows.push_back({c, v, row});
    return v;
}

void Joining::buildWindow()
{
    disctools::makeFixedWindow(this, QStringLiteral("   Corvane  -  Rejoin File"), kMinWidth, kHeight);

    m_banner = new QLabel(this);

    auto makeFrame = [this](const char* name, const QString& caption) {
        auto* f = new QFrame(this);
        f->setObjectName(QLatin1String(name));
        f->setFrameShape(QFrame::StyledPanel);
        auto* title = new QLabel(caption, f);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        title->setGeometry(10, 4, 300, 20);
        return f;
    };
    auto makeButton = [](const QString& text, const char* name, QWidget* parent) {
        auto* b = new QPushButton(text, parent);
        b->setObjectName(QLatin1String(name));
        return b;
    };

    // The join view.
    m_frame1 = makeFrame("Frame1", QStringLiteral("Join Large File"));
    // Each view's rows: its value label, the label's name and the caption
    // beside it.
    struct Row {
        QLabel** label;
        const char* name;
        const char* caption;
    };
    auto addRows = [this](QWidget* frame, std::initializer_list<Row> rows) {
        int row = 0;
        for (const Row& r : rows)
            *r.label = valueLabel(frame, r.name, QString::fromLatin1(r.caption), row++);
    };
    addRows(m_frame1, {{&m_label3, "Label3", "Filename"},
                       {&m_label5, "Label5", "Original Path"},
                       {&m_label7, "Label7", "Original File Size"},
                       {&m_label22, "Label22", "Target Space Free"},
                       {&m_label9, "Label9", "Number Splits"},
                       {&m_label11, "Label11", "Number of Disks"}});
    m_command1 = makeButton(QStringLiteral("Exit"), "Command1", m_frame1);
    m_command2 = makeButton(QStringLiteral("Join File"), "Command2", m_frame1);

    // The progress view.
    m_frame2 = makeFrame("Frame2", QStringLiteral("Join Large File"));
    addRows(m_frame2, {{&m_label20, "Label20", "Filename"},
                       {&m_label27, "Label27", "Target Path"},
                       {&m_label14, "Label14", "Original Size"},
                       {&m_label18, "Label18", "Join Size"},
                       {&m_label16, "Label16", "Split Name"},
                       {&m_label30, "Label30", "Split"}});
    m_progressCaption = new QLabel(QStringLiteral("Current Progress"), m_frame2);
    QFont bold = m_progressCaption->font();
    bold.setBold(true);
    m_progressCaption->setFont(bold);
    m_pb1 = new QProgressBar(m_frame2);
    m_pb1->setObjectName(QStringLiteral("pb1"));
    m_pb1->setRange(0, kBar);
    m_pb1->setValue(0);
    m_frame2->hide();

    // The media view, over the join view.
    m_frame3 = makeFrame("Frame3", QStringLiteral("Automatic Media"));
    m_drive1 = new QComboBox(m_frame3);
    m_drive1->setObjectName(QStringLiteral("Drive1"));
    columns::tipCutChoice(m_drive1);
    m_file1 = new QListWidget(m_frame3);
    m_file1->setObjectName(QStringLiteral("File1"));
    columns::tipCutCells(m_file1);
    m_command4 = makeButton(QStringLiteral("Exit"), "Command4", m_frame3);
    m_command5 = makeButton(QStringLiteral("Select Current Media"), "Command5", m_frame3);
    for (QWidget* c : std::initializer_list<QWidget*>{m_drive1, m_file1, m_command4, m_command5})
        c->setEnabled(false);
    m_frame3->raise();

    // The captions' column is as wide as its widest caption.
    m_captionWidth = qMax(kMinCaption, m_progressCaption->sizeHint().width());
    for (const ValueRow& r : m_rows)
        m_captionWidth = qMax(m_captionWidth, r.caption->sizeHint().width());
    arrange(kMinWidth);

    // Timer1 the progress display; Timer2 the start-up step; Timer3 the
    // close; Timer4 the closing of the password prompt.
    auto makeTimer = [this](bool once, void (Joining::*handler)()) {
        auto* t = new QTimer(this);
        t->setSingleShot(once);
        connect(t, &QTimer::timeout, this, handler);
        return t;
    };
    m_timer1 = makeTimer(false, &Joining::Timer1_Timer);
    m_timer2 = makeTimer(true, &Joining::StartUp);
    m_timer3 = makeTimer(true, &Joining::CloseRejoinWindow);
    m_timer4 = makeTimer(true, &Joining::ClosePasskey);

    connect(m_command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(m_command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    connect(m_command4, &QPushButton::clicked, this, [this] { Command4_Click(); });
    connect(m_command5, &QPushButton::clicked, this, [this] { Command5_Click(); });
    connect(m_drive1, &QComboBox::activated, this, [this] { Drive1_Change(); });
}

void Joining::arrange(int w)
{
    setFixedSize(w, kHeight);
    m_banner->setGeometry(0, 0, w, 60);
    m_banner->setPixmap(disctools::bannerPicture(w, 60, QStringLiteral("Corvane"), QStringLiteral("Rejoin File")));
    const int fw = w - 2 * kFrameX;
    const int fh = kHeight - kFrameY - kFrameX;
    for (QFrame* f : {m_frame1, m_frame2, m_frame3})
        f->setGeometry(kFrameX, kFrameY, fw, fh);
    const int valueX = kInner + m_captionWidth + kGap;
    const int valueWidth = fw - valueX - kInner;
    for (const ValueRow& r : m_rows) {
        const int y = 30 + r.row * 26;
        r.caption->setGeometry(kInner, y, m_captionWidth, 20);
        r.value->setGeometry(valueX, y, valueWidth, 20);
    }
    const int by = fh - 44;
    const auto button = [](QPushButton* b, int minWidth) { return qMax(minWidth, b->sizeHint().width()); };
    m_command1->setGeometry(kInner, by, button(m_command1, 140), 30);
    m_command2->setGeometry(fw - kInner - button(m_command2, 140), by, button(m_command2, 140), 30);
    m_progressCaption->setGeometry(kInner, by + 5, m_captionWidth, 20);
    m_pb1->setGeometry(valueX, by + 2, valueWidth, 26);
    m_drive1->setGeometry(kInner, 30, fw - 2 * kInner, 26);
    m_file1->setGeometry(kInner, 62, fw - 2 * kInner, by - 72);
    m_command4->setGeometry(kInner, by, button(m_command4, 140), 30);
    m_command5->setGeometry(fw - kInner - button(m_command5, 180), by, button(m_command5, 180), 30);
}

bool Joining::fitToContent()
{
    // The widest value the views show, the name of the last piece included
    // (shown while the pieces are joined).
    int widest = 0;
    for (const ValueRow& r : m_rows)
        widest = qMax(widest, r.value->sizeHint().width());
    if (!m_catalogue.SplitFileName.isEmpty()) {
        const QString lastPiece =
            m_catalogue.SplitFileName + QLatin1Char('.') + QString::number(m_catalogue.PieceCount);
        widest = qMax(widest, m_label16->fontMetrics().horizontalAdvance(lastPiece) + 2);
    }
    const int needed = 2 * kFrameX + kInner + m_captionWidth + kGap + widest + kInner;
    // Never wider than the screen: a value longer still is shortened in its
    // middle, its whole text a tooltip.
    int most = needed;
    if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen())
        most = qMax(kMinWidth, s->availableGeometry().width() - 2 * kFrameX);
    const int w = qBound(kMinWidth, needed, most);
    if (w <= width())
        return false;
    arrange(w);
    return true;
}

void Joining::arm(QTimer* timer, int ms)
{
    timer->start(platform::clock().scaled(ms));
}

void Joining::message(const QString& text, int icon, int buttons)
{
    platform::MsgBox(text, static_cast<platform::MsgIcon>(icon), static_cast<platform::MsgButtons>(buttons), QString(),
                     isVisible() ? this : nullptr);
}

// ---------------------------------------------------------------- start

void Joining::Form_Load()
{
    hide();
    WriterWindowFound = 0;
    disctools::checkwindow::CloseWindow(WriterWindowFound);
    if (WriterWindowFound == 1) {
        // Corvane is writing a disc: the program ends without a word.
        disctools::noteRefused();
        arm(m_timer3, 100);
        return;
    }
    arm(m_timer2, 100);
}

void Joining::StartUp()
{
    // A program that could not let its disc go says so first.
    if (const QString note = startNote(); !note.isEmpty())
        message(note, int(platform::MsgIcon::Information));
    m_frame3->show();
    m_frame3->raise();
    m_frame1->hide();

    // The drive: the root of the disc the program runs from.
    m_drive = disctools::discs::driveOf(disctools::discs::programFolder());
    m_drive1->clear();
    QStringList roots = disctools::discs::discRoots();
    if (!roots.contains(m_drive))
        roots.prepend(m_drive);
    for (const QString& r : roots)
        m_drive1->addItem(QDir::toNativeSeparators(r), r);
    m_drive1->setCurrentIndex(m_drive1->findData(m_drive));
    Drive1_Change();

    // The key file: one sound key record, or the program ends.
    // (What stands in its place, a pipe or a folder, a link off the disc, is
    // named by the key's reading.)
    const QString keyPath = platform::findNoCase(m_drive, QStringLiteral("KEY"));
    const QFileInfo keyInfo(keyPath);
    if ((!keyInfo.exists() && !keyInfo.isSymLink()) || (keyInfo.isFile() && keyInfo.size() == 0)) {
        hide();
        message(QStringLiteral("NO KEY FOUND ON DISK ?\n\n") + QDir::toNativeSeparators(keyPath)
                    + (keyInfo.exists() ? QStringLiteral(" is empty. ") : QStringLiteral(" is not there. "))
                    + kStartFromSet,
                int(platform::MsgIcon::Critical));
        emit startedUp();
        disctools::EndProgram(disctools::kExitRefused);
        return;
    }
    const disctools::DiscKey key = disctools::readDiscKey(keyPath);
    if (!key.record) {
        // The password is never read from the disc: a key file that is not
        // one sound key record ends the program, saying why.
        hide();
        message(QStringLiteral("Private Key failure to load\n\n") + key.failure, int(platform::MsgIcon::Critical));
        emit startedUp();
        disctools::EndProgram(disctools::kExitRefused);
        return;
    }
    m_key = key.record;

    // The list of split files: a plain file of the disc, not empty; what
    // stands in its place is named.
    const disctools::DiscFile fullList = disctools::openDiscFile(fullListPath(m_drive), m_drive);
    if (!fullList.isOpen() || fullList.size() == 0) {
        hide();
        const bool missing = fullList.isOpen() || fullList.fault() == disctools::DiscFile::Fault::Missing;
        // Named with where it was looked for, and what is there instead.
        QString why = fullList.why(QStringLiteral("LargefullList.csv")) + QLatin1Char('.');
        if (fullList.isOpen())
            why = QDir::toNativeSeparators(fullListPath(m_drive)) + QStringLiteral(" is empty. ") + kStartFromSet;
        else if (missing)
            why = QDir::toNativeSeparators(m_drive + QStringLiteral("/LargefullList.csv")) + QStringLiteral(" is not there. ")
                  + kStartFromSet;
        message(QStringLiteral("Log File not Found, unable to continue\n\n") + why, int(platform::MsgIcon::Critical));
        disctools::noteRefused();
        arm(m_timer3, 100);
        emit startedUp();
        return;
    }
    showFreeSpace(driveC());

    // The password prompt; the window waits hidden behind it.
    hide();
    m_passkey = new disctools::Passkey(QStringLiteral(" Corvane Split Disk"), *m_key);
    connect(m_passkey, &disctools::Passkey::unlocked, this, [this](const QByteArray&) {
        // The window is shown by the join view, laid out and centred first:
        // shown any earlier, it would be placed before it is centred.
        Command5_Click();
        arm(m_timer4, 100);
    });
    connect(m_passkey, &disctools::Passkey::exitRequested, this, [] { disctools::EndProgram(); });
    m_passkey->open();
    emit startedUp();
}

void Joining::Drive1_Change()
{
    const QString root = m_drive1->currentData().toString();
    m_file1->clear();
    const QFileInfo fi(root);
    if (!fi.isDir() || !fi.isReadable()) {
        const bool wasShown = isVisible();
        hide();
        message(QStringLiteral("The ") + QDir::toNativeSeparators(root) + QStringLiteral(" drive is not available"),
                int(platform::MsgIcon::Critical));
        if (wasShown)
            show();
        const QString c = driveC();
        if (root != c) {
            if (m_drive1->findData(c) < 0)
                m_drive1->addItem(QDir::toNativeSeparators(c), c);
            m_drive1->setCurrentIndex(m_drive1->findData(c));
            Drive1_Change();
        }
        return;
    }
    // The file list shows the full-backup oversized list of a disc; a
    // large-file disc has none, so the media view is left through the
    // password prompt.
    for (const QString& n : QDir(root).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase)) {
        if (n.compare(QLatin1String("fulllargelist.csv"), Qt::CaseInsensitive) == 0)
            m_file1->addItem(n);
    }
    m_command5->setEnabled(m_file1->count() > 0);
}

void Joining::CloseRejoinWindow()
{
    hide();
    disctools::EndProgram();
}

void Joining::ClosePasskey()
{
    if (m_passkey) {
        m_passkey->hide();
        m_passkey->deleteLater();
        m_passkey = nullptr;
    }
}

// ---------------------------------------------------------------- the set

void Joining::Command5_Click()
{
    m_command5->setEnabled(false);
    if (readCatalogue(m_drive, m_catalogue) != CatalogueRead::Read) {
        m_command5->setEnabled(true);
        hide();
        message(QStringLiteral("Could not find largefulllist.csv")
                    + (m_catalogue.unreadable.isEmpty() ? QString() : QStringLiteral("\n\n") + m_catalogue.unreadable),
                int(platform::MsgIcon::Critical), int(platform::MsgButtons::AbortRetryIgnore));
        disctools::EndProgram(disctools::kExitRefused);
        return;
    }
    // What tells this set's discs from others', read now: the disc may be
    // out of the drive by the time the join starts.
    m_set = readSetIdentity(m_drive);
    // A catalogue that cannot give the file back, or a disc whose files are
    // damaged, is refused before a byte is written.
    QString why = checkCatalogue(m_catalogue);
    if (why.isEmpty())
        why = m_set.damage;
    if (!why.isEmpty()) {
        hide();
        message(QStringLiteral("The split file cannot be rejoined from this disc set:\n\n") + why,
                int(platform::MsgIcon::Critical));
        disctools::EndProgram(disctools::kExitRefused);
        return;
    }
    // The texts of the disc are shown as far as a window shows them (the
    // name and the size are short once the catalogue is sound).
    m_label3->setText(shownText(m_catalogue.SplitFileName));
    m_label5->setText(shownText(m_catalogue.SplitFileFolder));
    m_label7->setText(shownText(m_catalogue.SplitFileSize));
    m_label14->setText(shownText(m_catalogue.SplitFileSize));
    m_label9->setText(QString::number(m_catalogue.PieceCount));
    m_label11->setText(QString::number(m_catalogue.DiscTotal));
    fitToContent();
    m_frame3->hide();
    showJoinView();
}

void Joining::showJoinView()
{
    m_frame2->hide();
    m_frame1->show();
    m_command1->setEnabled(true);
    m_command2->setEnabled(true);
    // Centred while hidden, then shown (never moved once shown).
    if (!isVisible())
        disctools::centreOnScreen(this);
    show();
}

qint64 Joining::showFreeSpace(const QString& folder)
{
    // The room the user may fill, as everywhere else: blocks the file
    // system keeps for the administrator are no room for the joined file.
    const QStorageInfo storage(folder);
    m_shownFree = storage.isValid() ? qMax<qint64>(0, storage.bytesAvailable()) : 0;
    m_label22->setText(groupedBytes(m_shownFree));
    // The drive as the user knows it ("C:\"), else where it is mounted.
    const QString driveForm = platform::DriveMap::current().toDriveForm(folder, true);
    m_shownFreeDrive = driveForm.isEmpty() ? QDir::toNativeSeparators(storage.rootPath()) : driveForm.left(3);
    return m_shownFree;
}

// ---------------------------------------------------------------- the join

void Joining::Command2_Click()
{
    if (m_catalogue.SplitStatus != QLatin1String("SUCCESS")) {
        hide();
        message(QStringLiteral("Split Failed according to log files\n\nLargefullList.csv gives the split as \"")
                    + listfile::cutText(m_catalogue.SplitStatus, listfile::kLongestDiscName)
                    + QStringLiteral("\", not \"SUCCESS\": this set cannot give the file back. Back the file up again."),
                int(platform::MsgIcon::Critical));
        disctools::EndProgram(disctools::kExitRefused);
        return;
    }
    hide();
    const qint64 size = m_catalogue.fileBytes();
    if (size > m_shownFree - kTargetMargin) {
        message(QStringLiteral("Drive  ") + m_shownFreeDrive
                    + QStringLiteral("  has insufficient free space, please change target drive"),
                int(platform::MsgIcon::None));
        show();
    }
    const QString folder = pickFolder(this, QStringLiteral("Select a directory to Rejoin [") + m_catalogue.SplitFileName
                                                + QStringLiteral("] to:-"));
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        message(QStringLiteral("No Directory Selected"), int(platform::MsgIcon::Critical));
        show();
        return;
    }
    const QString target = QDir(folder).absoluteFilePath(m_catalogue.SplitFileName);
    m_label27->setText(QDir::toNativeSeparators(folder));
    JoinTarget = target;
    m_command2->setEnabled(false);
    m_command1->setEnabled(false);
    m_label20->setText(m_label3->text());
    m_frame1->hide();
    m_frame2->show();
    m_label14->setText(m_label7->text());
    m_label18->setText(QStringLiteral("0"));
    m_pb1->setValue(0);
    // Widened for the target's path, the progress view is centred again
    // before it is shown.
    if (fitToContent()) {
        hide();
        disctools::centreOnScreen(this);
    }
    show();

    // The target needs the file's size and a margin.
    const qint64 free = showFreeSpace(folder);
    if (size > free - kTargetMargin) {
        hide();
        message(QStringLiteral("Drive  ") + m_shownFreeDrive
                    + QStringLiteral("  has insufficient free space, please change target drive"),
                int(platform::MsgIcon::None));
        showJoinView();
        return;
    }

    show();
    JoinRequest request;
    request.catalogue = m_catalogue;
    request.set = m_set;
    request.startDisc = m_drive;
    request.target = JoinTarget;
    m_job = std::make_unique<JoinJob>(std::move(request));
    connect(m_job.get(), &platform::Job::step, this, [this](qint64 piece, const QString& name) {
        m_label30->setText(QStringLiteral("%1 / %2").arg(piece).arg(m_catalogue.PieceCount));
        m_label16->setText(name);
    });
    connect(m_job.get(), &platform::Job::question, this,
            [this](int id, const QString& text, const QStringList&) { jobQuestion(id, text); });
    connect(m_job.get(), &platform::Job::finished, this, [this](bool ok) { jobFinished(ok); });
    arm(m_timer1, 1000);
    m_job->start();
}

void Joining::jobQuestion(int id, const QString& text)
{
    JoinJob* job = m_job.get();
    hide();
    if (job->pendingQuestion() == JoinJob::Question::OpenToOthers) {
        const int a = platform::MsgBox(text, platform::MsgIcon::Exclamation, platform::MsgButtons::YesNo);
        show();
        job->answer(id, a == platform::MsgYes ? 0 : 1);
        return;
    }
    if (job->pendingQuestion() == JoinJob::Question::Overwrite) {
        const int a = platform::MsgBox(text, platform::MsgIcon::Question, platform::MsgButtons::YesNo,
                                       QStringLiteral("Overwrite Warning"));
        show();
        job->answer(id, a == platform::MsgYes ? JoinJob::Overwrite : JoinJob::KeepIt);
        return;
    }
    int a = platform::MsgBox(text, platform::MsgIcon::None, platform::MsgButtons::YesNoFolder);
    int answer = JoinJob::LookAgain;
    if (a == platform::MsgNo) {
        answer = JoinJob::GiveUp;
    } else if (a == platform::MsgFolder) {
        const QString folder = pickFolder(nullptr, QStringLiteral("Select the folder that holds ") + m_label16->text());
        if (!folder.isEmpty())
            job->addSearchFolder(folder);
    }
    show();
    repaint();
    job->answer(id, answer);
}

void Joining::Timer1_Timer()
{
    if (!m_job)
        return;
    const JoinProgress p = m_job->progressNow();
    const qint64 done = p.pieceBytes - qMax<qint64>(0, p.PieceBytesLeft);
    m_pb1->setValue(p.pieceBytes > 0 ? int(double(done) / double(p.pieceBytes) * kBar) : 0);
    m_label18->setText(QString::number(p.JoinedBytes));
}

void Joining::jobFinished(bool ok)
{
    m_timer1->stop();
    Timer1_Timer();
    hide();
    if (ok) {
        // A target that refused the disc's dates: the file is joined, and
        // the message says what it lacks.
        const QString refused = m_job->timesRefused();
        message(QStringLiteral("File Merged ")
                    + (refused.isEmpty() ? QString()
                                         : QStringLiteral("\n\n") + JoinJob::timesRefusedText(JoinTarget, refused)),
                int(platform::MsgIcon::None));
    } else if (m_job->keptExisting() || m_job->declined()) {
        // The user's answer, no failure: nothing is to be done again.
        message(m_job->errorString(), int(platform::MsgIcon::Information));
        disctools::EndProgram(disctools::kExitDone);
        return;
    } else if (m_job->gaveUp()) {
        message(QStringLiteral("Error encountered, can not rejoin files\n\n") + m_job->errorString()
                    + QStringLiteral(" Start Cvrj.exe again with the Disk that holds it at hand."),
                int(platform::MsgIcon::Critical));
    } else {
        message(QStringLiteral("Error Encountered during Merge File, restart this application to continue \n\n")
                    + m_job->errorString(),
                int(platform::MsgIcon::Critical));
    }
    disctools::EndProgram(ok ? disctools::kExitDone : disctools::kExitRefused);
}

void Joining::Command1_Click()
{
    disctools::EndProgram();
}

void Joining::Command4_Click()
{
    hide();
    disctools::EndProgram();
}

void Joining::closeEvent(QCloseEvent* event)
{
    // No close button; a close from the desktop waits for the join.
    if (m_job && m_job->isRunning()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
    disctools::EndProgram();
}

} // namespace rejoin
