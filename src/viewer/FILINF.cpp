#include "viewer/FILINF.h"

#include "base/ListFile.h"
#include "platform/Clock.h"
#include "guibase/ColumnWidths.h"
#include "guibase/MessageBox.h"
#include "platform/Paths.h"
#include "disctools/DiscFinder.h"
#include "viewer/DiscInfo.h"
#include "disctools/DiscKey.h"
#include "viewer/DiscRestore.h"
#include "viewer/DiscVerify.h"
#include "viewer/FailureTexts.h"
#include "disctools/DiscToolPictures.h"
#include "guibase/Twips.h"
#include "disctools/Passkey.h"
#include "disctools/PrivateFolder.h"
#include "disctools/ProgramEnd.h"
#include "viewer/SessionRead.h"
#include "viewer/ViewerModels.h"
#include "disctools/checkwindow.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace viewer {

using columns::fitColumns;

namespace {

const QString kMakeSelection = QStringLiteral("Make a Selection >>");
const QString kFilesOnDisk = QStringLiteral("Files on Disk");
const QString kAllFiles = QStringLiteral("All Files");
const QString kLastSession = QStringLiteral("Last Session");
const QString kFullSet = QStringLiteral("Full Backup list - All Disks");
const QString kIncrementalSet = QStringLiteral("Incremental Backup list - All Disks");
const QString kEncryptedSet = QStringLiteral("Encrypted Backup list - All Disks");

// The size column as text, written into a buffer (no allocation in a sort).
struct SizeDigits {
    char text[24];
    size_t length = 0;
    explicit SizeDigits(qint64 size)
    {
        if (size < 0)
            return;
        const auto r = std::to_chars(text, text + sizeof text, size);
        length = size_t(r.ptr - text);
    }
    int compare(const SizeDigits& o) const
    {
        const int c = std::memcmp(text, o.text, std::min(length, o.length));
        if (c != 0)
            return c;
        return length < o.length ? -1 : length > o.length ? 1 : 0;
    }
};

} // namespace

QTreeView* FILINF::makeList(const QString& name, QWidget* parent)
{
    auto* v = new QTreeView(parent);
    v->setObjectName(name);
    v->setRootIsDecorated(false);
    v->setItemsExpandable(false);
    v->setUniformRowHeights(true);
    v->setAllColumnsShowFocus(true);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->header()->setStretchLastSection(true);
    v->header()->setSectionsClickable(true);
    v->header()->setSortIndicatorShown(false);
    v->hide();
    return v;
}

QPushButton* FILINF::makeButton(const QString& caption, const QString& name, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

FILINF::FILINF()
    : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("FILINF"));
    buildWindow();
    // A drive, session or extension longer than its chooser reads whole
    // when pointed at.
    columns::tipCutChoices(this);
}

FILINF::~FILINF()
{
    busyPointer(false);
    delete m_passkey;
    // A read of the disc (a session's, a check) is let go: it touches
    // nothing of the window, and one a damaged disc holds up must not hold
    // up the end. A running restore stops here and is waited for: a file
    // being restored is thrown away, never left half written.
    disctools::letGo(m_readJob);
    disctools::letGo(m_verifyJob);
    delete m_restoreJob;
    // The views go with the window's children, after the lists they show:
    // they keep no row of them.
    m_list3Model->clear();
    m_list8Model->clear();
    m_listView1Model->clear();
    m_list9Model->clear();
}

void FILINF::buildWindow()
{
    // It closes through its Exit buttons.
    const int w = tw(9030), h = tw(6030);
    disctools::makeFixedWindow(this, QStringLiteral("Corvane Disk Viewer"), w, h);

    const int barH = 20;
    m_sb1 = new QStatusBar(this);
    m_sb1->setObjectName(QStringLiteral("SB1"));
    m_sb1->setSizeGripEnabled(false);
    m_sb1->setGeometry(0, h - barH, w, barH);
    m_sb1Panel = new QLabel(m_sb1);
    m_sb1Panel->setObjectName(QStringLiteral("SB1Panel1"));
    m_sb1->addWidget(m_sb1Panel, 1);

    // The three frames lie on the same place; one is shown at a time.
    const QRect frameRect(0, 0, w, h - barH);
    m_frame1 = new QFrame(this);
    m_frame1->setObjectName(QStringLiteral("Frame1"));
    m_frame1->setGeometry(frameRect);
    m_frame2 = new QFrame(this);
    m_frame2->setObjectName(QStringLiteral("Frame2"));
    m_frame2->setGeometry(frameRect);
    m_frame2->hide();
    m_frame3 = new QFrame(this);
    m_frame3->setObjectName(QStringLiteral("Frame3"));
    m_frame3->setGeometry(frameRect);
    m_frame3->hide();

    QWidget* f1 = m_frame1;
    const int bannerH = 44;
    m_image1 = new QLabel(f1);
    m_image1->setObjectName(QStringLiteral("Image1"));
    m_image1->setGeometry(0, 0, w, bannerH);
    m_image1->setPixmap(disctools::bannerPicture(w, bannerH, QStringLiteral("Corvane Disk Viewer"),
                                                 QStringLiteral("Browse, search and restore a backup disk")));

    auto* sessionLabel = new QLabel(QStringLiteral("Session"), f1);
    sessionLabel->setObjectName(QStringLiteral("SessionLabel"));
    sessionLabel->setGeometry(8, bannerH + 4, 140, 16);
    m_combo4 = new QComboBox(f1);
    m_combo4->setObjectName(QStringLiteral("Combo4"));
    // Wide enough for its longest entry.
    m_combo4->addItem(kLastSession);
    m_combo4->setGeometry(8, bannerH + 20, qMax(140, m_combo4->minimumSizeHint().width()), 22);
    m_combo4->clear();
    m_combo4->setPlaceholderText(kMakeSelection);
    m_combo4->setEnabled(false);

    auto* extLabel = new QLabel(QStringLiteral("View Files on Disk by Extension"), f1);
    extLabel->setObjectName(QStringLiteral("ExtensionLabel"));
    extLabel->setGeometry(158, bannerH + 4, 200, 16);
    m_combo2 = new QComboBox(f1);
    m_combo2->setObjectName(QStringLiteral("Combo2"));
    m_combo2->setGeometry(158, bannerH + 20, 180, 22);
    m_combo2->setMaxVisibleItems(20);
    m_combo2->setEnabled(false);
    setChooserPlaceholder(m_combo2);

    m_label11 = new QLabel(QStringLiteral("  Number of Files in Log"), f1);
    m_label11->setObjectName(QStringLiteral("Label11"));
    m_label11->setGeometry(348, bannerH + 4, 150, 16);
    m_label12 = new QLabel(f1);
    m_label12->setObjectName(QStringLiteral("Label12"));
    m_label12->setGeometry(348, bannerH + 20, 100, 22);
    m_label12->setFrameShape(QFrame::Panel);
    m_label12->setFrameShadow(QFrame::Sunken);
    m_label12->setAlignment(Qt::AlignCenter);

    // Never shown: the view chooser and the kind of the set's list.
    m_combo1 = new QComboBox(f1);
    m_combo1->setObjectName(QStringLiteral("Combo1"));
    m_combo1->hide();
    setChooserPlaceholder(m_combo1);
    m_combo3 = new QComboBox(f1);
    m_combo3->setObjectName(QStringLiteral("Combo3"));
    m_combo3->hide();
    setChooserPlaceholder(m_combo3);

    // The list area: the picture behind the lists, which lie on one place.
    const QRect listRect(8, bannerH + 50, 444, 242);
    m_image2 = new QLabel(f1);
    m_image2->setObjectName(QStringLiteral("Image2"));
    m_image2->setGeometry(listRect);
    m_image2->setPixmap(disctools::discPicture(listRect.width(), listRect.height()));

    m_list3Model = new DiscFileModel(m_discStore, this);
    m_list3 = makeList(QStringLiteral("List3"), f1);
    m_list3->setModel(m_list3Model);
    m_list8Model = new SetListModel(m_setStore,
                                    {QStringLiteral("  Disk"), QStringLiteral("  Filename"),
                                     QStringLiteral("  Original Directory"), QStringLiteral("  File Size"),
                                     QStringLiteral("  Date Backup")},
                                    this);
    m_list8 = makeList(QStringLiteral("List8"), f1);
    m_list8->setModel(m_list8Model);
    m_listView1Model = new SetListModel(m_setStore,
                                        {QStringLiteral("Disk"), QStringLiteral("Filename"),
                                         QStringLiteral("  Original Directory"), QStringLiteral("Size"),
                                         QStringLiteral("Dated")},
                                        this);
    m_listView1 = makeList(QStringLiteral("ListView1"), f1);
    m_listView1->setModel(m_listView1Model);
    m_listView1->header()->setSectionsClickable(false);
    // The error log.
    m_list4 = makeList(QStringLiteral("List4"), f1);
    for (QTreeView* v : {m_list3, m_list8, m_listView1, m_list4})
        v->setGeometry(listRect);
    // Each list's columns fit their headings from the start, and what they
    // show once it is loaded.
    for (QTreeView* v : {m_list3, m_list8, m_listView1})
        fitColumns(v);
    m_list3->viewport()->installEventFilter(this);
    // Typed characters are discarded: only a listed entry can be chosen.
    m_combo1->installEventFilter(this);
    m_combo2->installEventFilter(this);

    // The search bar under the lists.
    m_frame5 = new QFrame(f1);
    m_frame5->setObjectName(QStringLiteral("Frame5"));
    m_frame5->setGeometry(8, listRect.bottom() + 6, 444, 30);
    m_frame5->hide();
    m_text2 = new QLineEdit(m_frame5);
    m_text2->setObjectName(QStringLiteral("Text2"));
    m_text2->setGeometry(0, 2, 236, 26);
    m_text2->setAlignment(Qt::AlignCenter);
    m_text2->installEventFilter(this);
    m_command12 = makeButton(QStringLiteral("Search   >>"), QStringLiteral("Command12"), m_frame5);
    m_command12->setGeometry(242, 2, 98, 26);
    m_command13 = makeButton(QStringLiteral("<<   Back"), QStringLiteral("Command13"), m_frame5);
    m_command13->setGeometry(346, 2, 98, 26);

    // The commands, in a column beside the lists.
    const int bx = 462, bw = w - bx - 8, bh = 28;
    int by = listRect.top();
    auto place = [&](QPushButton* b) {
        b->setGeometry(bx, by, bw, bh);
        by += bh + 6;
    };
    m_command15 = makeButton(QStringLiteral("Search Disk List"), QStringLiteral("Command15"), f1);
    place(m_command15);
    m_command11 = makeButton(QStringLiteral("Search Complete List"), QStringLiteral("Command11"), f1);
    place(m_command11);
    m_command1 = makeButton(QStringLiteral("View Disk Error Log"), QStringLiteral("Command1"), f1);
    place(m_command1);
    m_command3 = makeButton(QStringLiteral("Verify Files on Disk"), QStringLiteral("Command3"), f1);
    place(m_command3);
    m_command9 = makeButton(QStringLiteral("Open Files"), QStringLiteral("Command9"), f1);
    place(m_command9);
    m_command2 = makeButton(QStringLiteral("Copy Files"), QStringLiteral("Command2"), f1);
    place(m_command2);
    m_command5 = makeButton(QStringLiteral("Exit"), QStringLiteral("Command5"), f1);
    m_command5->setGeometry(bx, listRect.bottom() + 8, bw, bh);
    for (QPushButton* b : {m_command1, m_command3, m_command2, m_command9})
        b->setEnabled(false);

    // Timers: the start-up load, the closing of the password prompt, the
    // disc watch.
    m_timer1 = new QTimer(this);
    m_timer1->setSingleShot(true);
    connect(m_timer1, &QTimer::timeout, this, [this] { LoadDiscLogs(); });
    m_timer3 = new QTimer(this);
    m_timer3->setSingleShot(true);
    connect(m_timer3, &QTimer::timeout, this, [this] { ClosePasskey(); });
    m_timer4 = new QTimer(this);
    connect(m_timer4, &QTimer::timeout, this, [this] { Timer4_Timer(); });

    connect(m_combo4, &QComboBox::activated, this, [this] { Combo4_Click(); });
    connect(m_combo2, &QComboBox::activated, this, [this] { Combo2_Click(); });
    connect(m_list3Model, &DiscFileModel::itemCheck, this, [this](int row) { List3_ItemCheck(row); });
    connect(m_list3->header(), &QHeaderView::sectionClicked, this, [this](int c) { List3_ColumnClick(c); });
    connect(m_list8->header(), &QHeaderView::sectionClicked, this, [this](int c) { List8_ColumnClick(c); });
    connect(m_command11, &QPushButton::clicked, this, [this] { Command11_Click(); });
    connect(m_command15, &QPushButton::clicked, this, [this] { Command15_Click(); });
    connect(m_command12, &QPushButton::clicked, this, [this] { Command12_Click(); });
    connect(m_command13, &QPushButton::clicked, this, [this] { Command13_Click(); });
    connect(m_command5, &QPushButton::clicked, this, [this] { Command5_Click(); });

    buildVerifyView();
    buildCopyFrame();
}

// ---------------------------------------------------------------- helpers

QString FILINF::statusText() const
{
    return m_sb1Panel->text();
}

bool FILINF::isTimerArmed(int n) const
{
    switch (n) {
    case 1:
        return m_timer1Armed;
    case 3:
        return m_timer3Armed;
    case 4:
        return m_timer4->isActive();
    }
    return false;
}

void FILINF::setStatus(const QString& text)
{
    m_sb1Panel->setText(text);
}

void FILINF::busyPointer(bool on)
{
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++m_busy;
    } else {
        while (m_busy > 0) {
            QApplication::restoreOverrideCursor();
            --m_busy;
        }
    }
}

bool FILINF::yieldEvents()
{
    // Timers and painting go on; what the user does waits for the end of
    // the step, so no command can start in the middle of another.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return !disctools::programEnding();
}

void FILINF::message(const QString& text)
{
    platform::MsgBox(text, platform::MsgIcon::Critical, platform::MsgButtons::Ok, QString(), this);
}

void FILINF::setChooserPlaceholder(QComboBox* combo)
{
    // A drop-down list shows a text that is not one of its entries only as
    // its placeholder, with no entry chosen.
    combo->setPlaceholderText(kMakeSelection);
    combo->setCurrentIndex(-1);
}

QString FILINF::firstFileStartingWith(const QString& prefix) const
{
    for (const QString& name : files(SessionPath)) {
        if (name.toLower().startsWith(prefix))
            return SessionPath + name;
    }
    return QString();
}

void FILINF::clearLists()
{
    m_list3Model->clear();
    m_list8Model->clear();
    m_listView1Model->clear();
    m_list1.clear();
    m_discStore.clear();
    m_setStore.clear();
}

// ---------------------------------------------------------------- start-up

void FILINF::Form_Load()
{
    // 1. Not while Corvane writes a disc.
    WriterWindowFound = 0;
    disctools::checkwindow::CloseWindow(WriterWindowFound);
    if (WriterWindowFound == 1) {
        disctools::EndProgram(disctools::kExitRefused);
        return;
    }
    // 3. The window stays hidden through the whole start-up load and is
    // shown once, at its end, when there is something to show: a window
    // hidden and shown again within milliseconds can stay unmapped under a
    // window manager.
    setStatus(QStringLiteral("Loading"));
    busyPointer(true);
    // 4. The folder that holds the program is the newest session.
    SessionPath = disctools::discs::programFolder() + QLatin1Char('/');
    m_driveRoot = disctools::discs::driveOf(SessionPath);
    disctools::centreOnScreen(this);
    // 5. DISK.NFO, and with it all the load of the newest session reads,
    // off the window thread: a disc that is slow or damaged holds nothing up.
    readSessionOffWindow(SessionPath, true, [this](SessionRead& read) {
        const QString unread = discInformationProblem(read.info, SessionPath, true);
        if (!unread.isEmpty()) {
            message(unread);
            disctools::EndProgram(disctools::kExitRefused);
            return;
        }
        showDiscInformation(read, false);
        m_read = std::make_unique<SessionRead>(std::move(read));
        // 6.
        m_timer1Armed = true;
        m_timer1->start(platform::clock().scaled(10));
    });
}

void FILINF::readSessionOffWindow(const QString& folder, bool startup, std::function<void(SessionRead&)> then)
{
    auto* job = new SessionReadJob(folder, startup, disctools::discs::programFolder(), this);
    m_readJob = job;
    connect(job, &platform::Job::finished, this, [this, job, then = std::move(then)] {
        if (m_readJob == job)
            m_readJob = nullptr;
        job->deleteLater();
        if (!disctools::programEnding())
            then(job->result());
    });
    job->start();
}

QString FILINF::discInformationProblem(const DiscInformation& info, const QString& folder, bool atStart)
{
    // A damaged file is not a missing one: the user is told which, and why.
    if (!info.damage.isEmpty())
        return QStringLiteral("Disk Information file damaged\n\n") + info.damage;
    if (info.place.isEmpty())
        return texts::noDiscInformation(folder, atStart);
    return QString();
}

void FILINF::showDiscInformation(const SessionRead& read, bool emptyCaptionFirst)
{
    if (read.place.discNumber)
        DiscNumber = *read.place.discNumber;
    if (read.place.discsInSet)
        DiscsInSet = *read.place.discsInSet;
    if (DiscNumber == 1 && DiscsInSet == 1)
        m_command12->setEnabled(false);
    if (emptyCaptionFirst)
        setWindowTitle(QString());
    setWindowTitle(captionOf(read.info));
}

void FILINF::LoadDiscLogs()
{
    if (!m_timer1Armed)
        return;
    m_timer1Armed = false;
    m_timer1->stop();
    if (!m_read)
        return;

    // 1. (The window is still hidden: the start-up shows it at its end.)
    for (QPushButton* b : {m_command1, m_command3, m_command2})
        b->setEnabled(false);
    m_logFound = m_incrementalListFound = m_encryptedListFound = false;
    SessionKey.reset();
    FileCipherKey.clear();
    // 2., 3. The session chooser: the newest session, then the older ones,
    // each entry with the folder it stands for.
    m_combo4->addItem(kLastSession, disctools::discs::programFolder());
    m_combo4->setCurrentIndex(m_combo4->count() - 1);
    for (const SessionEntry& e : m_read->older) {
        m_combo4->addItem(e.text, e.folder);
        m_combo4->setEnabled(true);
    }
    fitChooser(m_combo4);
    m_shownSession = 0;
    // 4. - 6.
    loadSession(true);
}

QString FILINF::discListMissingText(const SessionRead& read) const
{
    QString why = QStringLiteral("Disk logs are incorrect, the file list of this Disk is missing\n\nDISK.NFO gives "
                                 "Disk %1 of %2, and this session holds no ")
                      .arg(read.place.discNumber.value_or(DiscNumber))
                      .arg(read.place.discsInSet.value_or(DiscsInSet));
    if (read.lists.family)
        why += read.lists.discListName
               + (read.lists.otherDiscList.isEmpty() ? QString()
                                                     : QStringLiteral(" (it holds ") + read.lists.otherDiscList + QLatin1Char(')'));
    else
        why += QStringLiteral("file list of it");
    return why + QLatin1Char('.');
}

QString FILINF::unreadableText(const SessionRead& read)
{
    if (read.unreadable.isEmpty())
        return QString();
    return QStringLiteral("Disk logs are incorrect, a log of this Disk cannot be read\n\n")
           + read.unreadable.join(QLatin1Char('\n'));
}

bool FILINF::lacksDiscList(const SessionRead& read, bool startup)
{
    // A session without its own list for this disc would show, check and
    // restore another disc's list, or none: it is damaged, as a damaged
    // DISK.NFO is. (A start that finds no log at all says so instead.)
    return read.folderReadable && read.lists.discList.isEmpty() && (read.anyLog || read.discListIsFolder || !startup);
}

void FILINF::loadSession(bool startup)
{
    m_listProblems.clear();
    m_discListPath.clear();
    m_combo1->clear();
    setChooserPlaceholder(m_combo1);
    const SessionRead& read = *m_read;
    // What the session's own files are not, each said.
    const QString unreadable = unreadableText(read);
    if (startup && lacksDiscList(read, true)) {
        busyPointer(false);
        disctools::noteRefused();
        hide();
        if (!unreadable.isEmpty())
            message(unreadable);
        message(discListMissingText(read));
        disctools::EndProgram(disctools::kExitRefused);
        return;
    }
    if (!unreadable.isEmpty())
        m_listProblems << unreadable;
    QString kind;
    if (read.lists.family) {
        switch (read.lists.family->family) {
        case kinds::Family::Full:
            kind = QStringLiteral("FUL");
            break;
        case kinds::Family::Incremental:
            kind = QStringLiteral("INC");
            break;
        case kinds::Family::Encrypted:
            kind = QStringLiteral("ENC");
            break;
        case kinds::Family::LargeFile:
            break;
        }
    }
    if (!scanSession(read.lists.discList, kind))
        return;
    endOfLoad(startup);
}

bool FILINF::scanSession(const QString& discList, const QString& listKind)
{
    if (!m_read->folderReadable) {
        setStatus(QStringLiteral("Error during log access"));
        message(QStringLiteral("Loading disk logs failed, try again?\n\n") + QDir::toNativeSeparators(SessionPath)
                + QStringLiteral(" cannot be read."));
        busyPointer(false);
        hide();
        disctools::EndProgram(disctools::kExitRefused);
        return false;
    }
    auto setList = [this](const QString& title) {
        m_combo3->addItem(title);
        m_combo3->setCurrentIndex(m_combo3->count() - 1);
        m_command11->setEnabled(true);
    };
    for (const QString& name : std::as_const(m_read->files)) {
        if (disctools::programEnding())
            return false;
        switch (classify(name)) {
        case SessionFile::Other:
            break;
        case SessionFile::FullOversized:
        case SessionFile::ErrorList:
        case SessionFile::EncryptFailures:
        case SessionFile::IncrementalOversized:
        case SessionFile::EncryptedOversized:
            m_command1->setEnabled(true);
            m_logFound = true;
            break;
        case SessionFile::FullDiscList:
        case SessionFile::IncrementalDiscList:
            m_command3->setEnabled(true);
            m_logFound = true;
            break;
        case SessionFile::FullSetList:
            setList(kFullSet);
            break;
        case SessionFile::IncrementalSetList:
            setList(kIncrementalSet);
            m_incrementalListFound = true;
            break;
        case SessionFile::Key:
            if (!readKeyFile())
                return false;
            break;
        case SessionFile::EncryptedSetList:
            setList(kEncryptedSet);
            break;
        case SessionFile::EncryptedDiscList:
            m_encryptedListFound = true;
            m_command3->setEnabled(true);
            m_logFound = true;
            break;
        }
    }
    if (disctools::programEnding())
        return false;
    // The disc's own list, of the session's kind, whatever other lists it
    // holds: the one list shown, checked and copied from.
    if (!discList.isEmpty()) {
        ListKind = listKind;
        m_discListPath = SessionPath + discList;
        m_combo1->addItem(kFilesOnDisk);
        m_combo1->setCurrentIndex(m_combo1->count() - 1);
        Combo1_Click();
    }
    return !disctools::programEnding();
}

bool FILINF::readKeyFile()
{
    SessionKey.reset();
    FileCipherKey.clear();
    if (m_read && m_read->key && m_read->key->record) {
        SessionKey = m_read->key->record;
        return true;
    }
    // The password is never read from the disc: a key file that is not one
    // sound key record ends the viewer, saying why.
    setStatus(QStringLiteral("Error during log access"));
    busyPointer(false);
    hide();
    message(QStringLiteral("Private Key failure to load\n\n")
            + (m_read && m_read->key ? m_read->key->failure : QStringLiteral("The key file KEY is not on the disc.")));
    disctools::EndProgram(disctools::kExitRefused);
    return false;
}

void FILINF::endOfLoad(bool startup)
{
    m_read.reset();
    setStatus(QStringLiteral("Disk Logs have been Loaded"));
    if (SessionKey) {
        m_command2->setText(QStringLiteral("Decrypt && Copy"));
        m_command8->setText(QStringLiteral("Decrypt File(s)"));
    }
    if (!SessionKey && m_encryptedListFound) {
        message(QStringLiteral("Failed to find decryption key on disk, can not continue error 910\n\n")
                + QDir::toNativeSeparators(SessionPath)
                + QStringLiteral(" holds the file list of an encrypted backup but no key file KEY."));
        disctools::EndProgram(disctools::kExitRefused);
        return;
    }
    busyPointer(false);
    if (startup) {
        m_timer4->start(platform::clock().scaled(1000));
        if (!m_logFound && !m_incrementalListFound) {
            hide();
            message(texts::noLogs(SessionPath));
            disctools::EndProgram(disctools::kExitRefused);
            return;
        }
    }
    // A disc file list that lost records, or holds damaged ones, or cannot
    // be held against the set's list, offers only what it kept: the user is
    // told before choosing from it, and the program ends with 1.
    for (const QString& problem : m_listProblems) {
        disctools::noteRefused();
        message(problem);
    }
    // Shown once: at start-up this is its first show. While the password
    // prompt is up it is hidden; the prompt shows it after the password.
    if (SessionKey) {
        hide();
        openPasskey();
    } else {
        show();
    }
    if (startup)
        emit startupLoaded();
}

void FILINF::openPasskey()
{
    delete m_passkey;
    m_passkey = new disctools::Passkey(QStringLiteral("  Encrypted Disk  -  Login"), *SessionKey);
    connect(m_passkey, &disctools::Passkey::loginStarted, this, [this] { DecryptProgressFlag = 0; });
    connect(m_passkey, &disctools::Passkey::unlocked, this, [this](const QByteArray& fileKey) {
        FileCipherKey = fileKey;
        show();
        m_timer3Armed = true;
        m_timer3->start(platform::clock().scaled(100));
    });
    connect(m_passkey, &disctools::Passkey::exitRequested, this, [] { disctools::EndProgram(); });
    m_passkey->open();
}

void FILINF::ClosePasskey()
{
    if (!m_timer3Armed)
        return;
    m_timer3Armed = false;
    m_timer3->stop();
    if (m_passkey)
        m_passkey->deleteLater();
    m_passkey = nullptr;
}

void FILINF::Timer4_Timer()
{
    // The disc went out (or its information file went empty): the viewer
    // ends, and cannot say it did what it was asked.
    const QFileInfo nfo(platform::findNoCase(m_driveRoot, QStringLiteral("disk.nfo")));
    if (!nfo.isFile() || nfo.size() == 0)
        disctools::EndProgram(disctools::kExitRefused);
}

void FILINF::Command5_Click()
{
    disctools::EndProgram();
}

// ---------------------------------------------------------------- sessions

void FILINF::Combo4_Click()
{
    if (jobRunning())
        return;
    // Each entry stands for its own folder.
    const int chosen = m_combo4->currentIndex();
    QString folder = m_combo4->itemData(chosen).toString();
    if (chosen <= 0 || folder.isEmpty())
        folder = disctools::discs::programFolder();
    loadChosenSession(folder + QLatin1Char('/'), chosen);
}

void FILINF::NEWSESSION()
{
    loadChosenSession(SessionPath, m_combo4->currentIndex());
}

void FILINF::loadChosenSession(const QString& folder, int entry)
{
    if (jobRunning())
        return;
    // While the session is read, nothing but Exit answers: its controls keep
    // what they show until it is known whether the session can be shown.
    std::vector<std::pair<QWidget*, bool>> before;
    for (QWidget* c : m_frame1->findChildren<QWidget*>()) {
        if ((qobject_cast<QAbstractButton*>(c) || qobject_cast<QComboBox*>(c) || qobject_cast<QLineEdit*>(c))
            && c != m_command5) {
            before.emplace_back(c, c->isEnabled());
            c->setEnabled(false);
        }
    }
    busyPointer(true);
    readSessionOffWindow(folder, false, [this, folder, entry, before](SessionRead& read) {
        busyPointer(false);
        for (const auto& [c, enabled] : before)
            c->setEnabled(enabled);
        // A session that cannot be shown is not loaded: the one shown stays,
        // with everything it offered.
        auto refuse = [this](const QString& why) {
            message(why);
            m_combo4->setCurrentIndex(m_shownSession);
        };
        // 2.
        const QString unread = discInformationProblem(read.info, folder, false);
        if (!unread.isEmpty()) {
            // A damaged one is a problem of the disc: the program ends with 1.
            if (!read.info.damage.isEmpty())
                disctools::noteRefused();
            refuse(unread);
            return;
        }
        // 4. A large-file session is rejoined by its own program.
        if (read.isLargeFile()) {
            hide();
            message(QStringLiteral(
                "This session is a Large File split and has to be rejoined using Rejoin.exe from the session folder"));
            show();
            m_combo4->setCurrentIndex(m_shownSession);
            return;
        }
        if (lacksDiscList(read, false)) {
            disctools::noteRefused();
            const QString unreadable = unreadableText(read);
            if (!unreadable.isEmpty())
                message(unreadable);
            refuse(discListMissingText(read));
            return;
        }
        // The chooser's step 4: the session's lists replace the ones shown.
        SessionPath = folder;
        m_shownSession = entry;
        m_list4->hide();
        clearLists();
        // NEWSESSION 1.
        m_encryptedListFound = false;
        SessionKey.reset();
        FileCipherKey.clear();
        for (QPushButton* b : {m_command1, m_command3, m_command2})
            b->setEnabled(false);
        // 2. (the caption emptied before it is set), 3.
        showDiscInformation(read, true);
        m_command8->setText(QStringLiteral("Copy File(s)   >>"));
        m_command2->setText(QStringLiteral("Copy Files"));
        // 5.
        m_logFound = m_incrementalListFound = m_encryptedListFound = false;
        m_combo2->clear();
        setChooserPlaceholder(m_combo2);
        // 6., 7.
        m_read = std::make_unique<SessionRead>(std::move(read));
        loadSession(false);
    });
}

void FILINF::fitChooser(QComboBox* combo)
{
    // An entry that names what a session is reads whole in the open list.
    int widest = combo->width();
    for (int i = 0; i < combo->count(); ++i)
        widest = std::max(widest, combo->fontMetrics().horizontalAdvance(combo->itemText(i)) + 32);
    combo->view()->setMinimumWidth(widest);
}

// ---------------------------------------------------------------- disc file list

void FILINF::beginListLoad()
{
    m_label12->clear();
    m_list8Model->clear();
    m_listView1Model->clear();
    m_setStore.clear();
    busyPointer(true);
    m_list8->hide();
    m_list4->hide();
    m_list3->hide();
    for (QPushButton* b : {m_command2, m_command9, m_command1, m_command3})
        b->setEnabled(false);
    repaint();
}

void FILINF::Combo1_Click()
{
    // 1. (List3 is empty whenever a session is loaded; its rows would point
    // into the list being replaced.)
    m_list3Model->clear();
    m_list1.clear();
    m_discStore.clear();
    // 1., 2.
    beginListLoad();
    if (m_combo1->currentText() != kFilesOnDisk) {
        busyPointer(false);
        return;
    }
    // 3.
    setStatus(QStringLiteral("Loading File Extension List"));
    m_list3->show();
    auto failed = [this] {
        setStatus(QStringLiteral("File Extension List Failed to Load"));
        busyPointer(false);
        m_command1->setEnabled(true);
        m_command3->setEnabled(true);
    };
    // 4., 5. The disc's list the scan found.
    const QString list = m_discListPath;
    if (list.isEmpty()) {
        failed();
        return;
    }
    // 6. The list as the session's read found it.
    ListStore::LoadResult r;
    std::optional<verify::ListShortfall> shortfall;
    if (m_read && m_read->discList) {
        m_discStore = std::move(*m_read->discList);
        m_read->discList.reset();
        r = m_read->loaded;
        shortfall = m_read->shortfall;
    }
    if (shortfall && shortfall->setListMissing)
        m_listProblems << QStringLiteral("Disk logs are incorrect, the complete list of the set is missing\n\n")
                              + shortfall->text() + QStringLiteral(". Only the files ") + QFileInfo(list).fileName()
                              + QStringLiteral(" names are shown and can be copied.");
    else if (shortfall && shortfall->discListShort)
        m_listProblems << QStringLiteral("Disk logs are incorrect, the file list of this Disk is incomplete\n\n")
                              + shortfall->text() + QStringLiteral(". Only the files it names are shown and can be copied.");
    m_setListFile.clear();
    m_setListProblem.clear();
    if (shortfall) {
        // The set's list is read as the disc's own: what is wrong with it is
        // said, and again where it is shown.
        QStringList faults;
        for (const verify::ListFault& f : shortfall->setListFaults())
            faults << f.text + QLatin1Char('.');
        if (!faults.isEmpty()) {
            m_setListFile = shortfall->setList;
            m_setListProblem = QStringLiteral("Disk logs are incorrect, the complete list of the set is damaged\n\n")
                               + faults.join(QLatin1Char(' ')) + QStringLiteral(" The files of this Disk are shown as ")
                               + QFileInfo(list).fileName() + QStringLiteral(" names them; \"Search Complete List\" shows ")
                               + shortfall->setList + QStringLiteral(" as it is.");
            m_listProblems << m_setListProblem;
        }
    }
    if (r.opened && !r.stopped && r.damaged > 0)
        m_listProblems << QStringLiteral("Disk logs are incorrect, the file list of this Disk holds damaged records\n\n")
                              + verify::damagedRecordsText(QFileInfo(list).fileName(), r)
                              + (r.damaged == 1 ? QStringLiteral(". It is shown greyed, and no file can be copied from it.")
                                                : QStringLiteral(". They are shown greyed, and no file can be copied from them."));
    // list1: the records by file name.
    m_list1.resize(size_t(m_discStore.count()));
    for (size_t i = 0; i < m_list1.size(); ++i)
        m_list1[i] = quint32(i);
    std::stable_sort(m_list1.begin(), m_list1.end(), [this](quint32 a, quint32 b) {
        return compareListText(m_discStore.name(int(a)), m_discStore.name(int(b))) < 0;
    });
    if (r.stopped)
        return;
    if (!r.opened || r.readFailed) {
        failed();
        return;
    }
    // 7.
    m_label12->setText(QString::number(r.records));
    // 8. The chooser: "All Files" and each extension once, in order (an
    // extension in two letter cases is one, as the filter ignores case).
    QStringList extensions;
    for (int i = 0; i < m_discStore.count(); ++i) {
        if (!m_discStore.damaged(i))
            extensions << m_discStore.extension(i);
    }
    extensions.removeDuplicates();
    std::sort(extensions.begin(), extensions.end(),
              [](const QString& a, const QString& b) { return compareListText(a, b) < 0; });
    m_combo2->addItem(kAllFiles);
    QString last;
    int added = 0;
    for (const QString& e : extensions) {
        if (e.compare(last, Qt::CaseInsensitive) != 0) {
            m_combo2->addItem(e);
            last = e;
            ++added;
        }
    }
    // 9.
    m_combo2->setEnabled(added > 0);
    if (added > 0)
        setChooserPlaceholder(m_combo2);
    setStatus(QStringLiteral("File Extension List Loaded"));
    busyPointer(false);
    m_command1->setEnabled(true);
    m_command3->setEnabled(true);
}

void FILINF::Combo2_Click()
{
    filterDiscList(m_combo2->currentIndex() >= 0 ? m_combo2->currentText() : kMakeSelection);
}

void FILINF::filterDiscList(const QString& choice)
{
    // 1.
    m_list3Model->clear();
    m_list3->show();
    m_list8->hide();
    m_listView1->hide();
    m_list4->hide();
    // 2.
    m_label12->clear();
    busyPointer(true);
    setStatus(QStringLiteral("Loading Matching File Extensions"));
    // 3.
    m_command2->setEnabled(false);
    m_command9->setEnabled(false);
    m_list3->setEnabled(false);
    m_list3->setBackgroundRole(QPalette::Button);
    m_list3->hide();
    // 4. "All Files", or the files whose extension is the one chosen (case
    // ignored): ".c" never takes report.doc.
    const bool all = choice.toLower() == QLatin1String("all files");
    std::vector<DiscFileModel::Row> rows;
    rows.reserve(m_list1.size());
    for (quint32 rec : m_list1) {
        if (all || (!m_discStore.damaged(int(rec))
                    && m_discStore.extension(int(rec)).compare(choice, Qt::CaseInsensitive) == 0))
            rows.push_back({rec, false});
    }
    m_list3Model->setRows(std::move(rows));
    m_list3Model->sortBy(m_list3Model->sortKey());
    fitColumns(m_list3);
    // 5.
    m_label12->setText(QString::number(m_list3Model->count()));
    m_list3->setEnabled(true);
    m_list3->setBackgroundRole(QPalette::Base);
    busyPointer(false);
    setStatus(QStringLiteral("Matching File Extensions Loaded"));
    m_list3->show();
}

void FILINF::List3_ColumnClick(int column)
{
    static const DiscFileModel::SortKey keys[] = {DiscFileModel::SortKey::Name, DiscFileModel::SortKey::Folder,
                                                  DiscFileModel::SortKey::Extension};
    if (column >= 0 && column < 3)
        m_list3Model->sortBy(keys[column]);
}

void FILINF::List3_DblClick()
{
    if (m_list3Model->count() == 0)
        return;
    if (m_list3Model->isTicked(0)) {
        m_list3Model->setAllTicked(false);
        m_command2->setEnabled(false);
        m_command9->setEnabled(false);
        setStatus(QStringLiteral("All Files deselected"));
    } else {
        m_list3Model->setAllTicked(true);
        m_command2->setEnabled(true);
        m_command9->setEnabled(true);
        setStatus(QStringLiteral("All Files selected"));
    }
}

void FILINF::List3_ItemCheck(int row)
{
    m_command2->setEnabled(false);
    m_command9->setEnabled(false);
    m_list3->setEnabled(false);
    const auto& rows = m_list3Model->rows();
    const QStringView clicked = m_discStore.name(int(rows[size_t(row)].record));
    for (const DiscFileModel::Row& r : rows) {
        if (m_discStore.name(int(r.record)) == clicked)
            setStatus(r.ticked ? QStringLiteral("File Selected") : QStringLiteral("File deselected"));
    }
    if (m_list3Model->anyTicked()) {
        m_command2->setEnabled(true);
        m_command9->setEnabled(true);
    }
    m_list3->setEnabled(true);
}

// ---------------------------------------------------------------- complete list and search

void FILINF::Command11_Click()
{
    // 1.
    m_searchButtonState = QStringLiteral("Search");
    m_command12->setText(m_searchButtonState);
    m_frame5->show();
    m_searchMode = 1;
    m_text2->setEnabled(true);
    m_text2->setFocus();
    m_command11->setEnabled(false);
    // 2., 3.
    beginListLoad();
    // 4.
    struct Kind {
        QString loading, prefix, loaded;
        ListStore::Layout layout;
    };
    const QString chosen = m_combo3->currentIndex() >= 0 ? m_combo3->currentText() : kMakeSelection;
    Kind kind;
    if (chosen == kFullSet)
        kind = {QStringLiteral("Loading Full Backup List"), QStringLiteral("fulllist"),
                QStringLiteral("Full Backup List Loaded"), ListStore::Layout::CompleteList};
    else if (chosen == kIncrementalSet)
        kind = {QStringLiteral("Loading Full Backup List"), QStringLiteral("incfulllist"),
                QStringLiteral("Full Backup List Loaded"), ListStore::Layout::IncrementalCompleteList};
    else if (chosen == kEncryptedSet)
        kind = {QStringLiteral("Loading Encrypted Backup List"), QStringLiteral("efulllist"),
                QStringLiteral("Encrypted Backup List Loaded"), ListStore::Layout::CompleteList};
    else {
        busyPointer(false);
        hide();
        message(texts::noSetList(SessionPath));
        disctools::EndProgram(disctools::kExitRefused);
        return;
    }
    // 5.
    setStatus(kind.loading);
    m_list8->setBackgroundRole(QPalette::Button);
    m_combo2->setEnabled(false);
    setChooserPlaceholder(m_combo2);
    const QString list = firstFileStartingWith(kind.prefix);
    if (!list.isEmpty()) {
        const ListStore::LoadResult r = m_setStore.load(list, kind.layout, [this] { return yieldEvents(); });
        if (r.stopped)
            return;
    }
    // A set's list the load of the session found at fault is shown as it
    // is, and what is wrong with it said again.
    const bool faulty = !list.isEmpty() && !m_setListProblem.isEmpty()
                        && QFileInfo(list).fileName() == m_setListFile;
    std::vector<quint32> rows(size_t(m_setStore.count()));
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = quint32(i);
    m_list8Model->setRows(std::move(rows));
    fitColumns(m_list8);
    m_list8->setEnabled(true);
    m_list8->setBackgroundRole(QPalette::Base);
    m_list8->show();
    setStatus(kind.loaded);
    m_label12->setText(QString::number(m_list8Model->count()));
    busyPointer(false);
    if (faulty)
        message(m_setListProblem);
    // 6.
    m_frame5->show();
    m_text2->setFocus();
}

void FILINF::Command15_Click()
{
    m_searchButtonState = QStringLiteral("Search");
    m_command12->setText(m_searchButtonState);
    const int all = m_combo2->findText(kAllFiles);
    m_combo2->setCurrentIndex(all);
    filterDiscList(all >= 0 ? kAllFiles : kMakeSelection);
    m_searchMode = 2;
    m_frame5->show();
    m_text2->setEnabled(true);
    m_text2->setFocus();
}

void FILINF::Text2_KeyUp(int key)
{
    if (m_text2->text().isEmpty()) {
        m_command12->setEnabled(false);
        m_listView1->hide();
        m_label12->setText(QString::number(m_list8Model->count()));
        return;
    }
    m_command12->setEnabled(true);
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        Command12_Click();
}

void FILINF::Command12_Click()
{
    if (m_searchButtonState == QLatin1String("Search")) {
        // 1.
        m_searchButtonState = QStringLiteral("New Search");
        m_command12->setText(m_searchButtonState);
        m_text2->setEnabled(false);
        // 2. A name that holds the text, case ignored on both sides, as it
        // is or as the lists show it (a tab as <TAB>).
        const QString text = m_text2->text();
        auto matches = [&](const ListStore& store, quint32 rec) {
            const QStringView name = store.name(int(rec));
            return name.contains(text, Qt::CaseInsensitive)
                || (listfile::shownOtherwise(name) && listfile::shownName(name).contains(text, Qt::CaseInsensitive));
        };
        if (m_searchMode == 1) {
            // 3.
            m_listView1Model->clear();
            m_listView1->hide();
            std::vector<quint32> found;
            for (quint32 rec : m_list8Model->rows()) {
                if (matches(m_setStore, rec))
                    found.push_back(rec);
            }
            m_listView1->show();
            if (!found.empty()) {
                m_listView1Model->setRows(std::move(found));
                m_listView1->setEnabled(true);
                m_label12->setText(QString::number(m_listView1Model->count()));
            } else {
                m_listView1Model->showNoMatch();
                m_label12->setText(QStringLiteral("0"));
                m_listView1->setEnabled(false);
            }
            fitColumns(m_listView1);
        } else if (m_searchMode == 2) {
            // 4. Ticks on the rows that stay stay.
            m_list3->setEnabled(false);
            m_list3Model->keepRows([&](quint32 rec) { return matches(m_discStore, rec); });
            m_label12->setText(QString::number(m_list3Model->count()));
            m_list3->setEnabled(true);
        }
        return;
    }
    // A new search.
    m_searchButtonState = QStringLiteral("Search");
    m_command12->setText(m_searchButtonState);
    if (m_searchMode == 2) {
        const int all = m_combo2->findText(kAllFiles);
        m_combo2->setCurrentIndex(all);
        filterDiscList(all >= 0 ? kAllFiles : kMakeSelection);
    } else if (m_searchMode == 1) {
        m_listView1->hide();
        m_list8->show();
        m_label12->setText(QString::number(m_list8Model->count()));
    }
    m_text2->setEnabled(true);
    m_text2->clear();
    m_text2->setFocus();
}

void FILINF::Command13_Click()
{
    m_text2->clear();
    m_frame5->hide();
    m_command11->setEnabled(true);
    m_listView1->hide();
    m_combo2->setEnabled(true);
    m_command1->setEnabled(true);
    m_command3->setEnabled(true);
    m_label12->clear();
    m_text2->setEnabled(false);
}

void FILINF::List8_ColumnClick(int column)
{
    std::vector<quint32> rows = m_list8Model->rows();
    const ListStore& s = m_setStore;
    auto byText = [](auto text) {
        return [text](quint32 a, quint32 b) { return compareListText(text(a), text(b)) < 0; };
    };
    switch (column) {
    case 0:
        std::stable_sort(rows.begin(), rows.end(), byText([&s](quint32 r) { return QStringView(s.discText(int(r))); }));
        break;
    case 1:
        std::stable_sort(rows.begin(), rows.end(), byText([&s](quint32 r) { return s.name(int(r)); }));
        break;
    case 2:
        std::stable_sort(rows.begin(), rows.end(), byText([&s](quint32 r) { return QStringView(s.folder(int(r))); }));
        break;
    case 3:
        // Descending by the size as text, as the list shows it.
        std::stable_sort(rows.begin(), rows.end(), [&s](quint32 a, quint32 b) {
            return SizeDigits(s.size(int(a))).compare(SizeDigits(s.size(int(b)))) > 0;
        });
        break;
    default:
        return;
    }
    m_list8Model->setRows(std::move(rows));
}

// ---------------------------------------------------------------- events

bool FILINF::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_text2 && event->type() == QEvent::KeyRelease) {
        Text2_KeyUp(static_cast<QKeyEvent*>(event)->key());
        return false;
    }
    if ((watched == m_combo1 || watched == m_combo2) && event->type() == QEvent::KeyPress
        && !static_cast<QKeyEvent*>(event)->text().isEmpty())
        return true;
    if (watched == m_list3->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        List3_DblClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace viewer
