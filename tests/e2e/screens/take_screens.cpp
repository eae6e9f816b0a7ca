// The pictures of docs/screens. The real windows are driven as the
// end-to-end tests drive them, but on an X display with a window manager and
// at the program's own speed, and each picture is taken with ImageMagick's
// `import` when the window shows what the README says: a window with its
// frame, or the whole screen where the user's desktop is part of the story.
// tools/screens.sh starts the display and runs this; CORVANE_SCREENS names
// the folder the pictures go to.

#include "EndToEnd.h"
#include "../../viewer/ViewerFixture.h"
#include "../../rejoin/RejoinFixture.h"

#include "base/KeyStore.h"
#include "engine/LargeFileSplit.h"
#include "largefile/LargeFile.h"
#include "listing/ListingWindow.h"
#include "platform/Clock.h"
#include "shell/ACCDATA.h"
#include "shell/Form.h"
#include "shell/Menu.h"
#include "shell/RunContext.h"
#include "disctools/Desktop.h"
#include "disctools/Passkey.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QHeaderView>

#include <functional>
#include <memory>

namespace {

// Builds the full path of a picture: for "event-log" it is the CORVANE_SCREENS folder, a slash and
// "event-log.png". Everything that takes, joins, crops, removes or checks a picture goes through
// here, so a short name is enough to find the same file again.
QString picture(const QString& name)
{
    return qEnvironmentVariable("CORVANE_SCREENS") + QLatin1Char('/') + name + QStringLiteral(".png");
}

// Lets the program run for a moment of real time, so the display shows what
// it draws.
void settleFor(int ms)
{
    // Real time is measured here, so the speed set on the program's own clock does not shorten the
    // wait. A round handles at most about 20 ms of events and then sleeps 10 ms; the last round
    // can run a little past `ms`.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

// Blocks for up to 30 seconds without handling the program's events, so the windows stay as they
// are while a picture is taken. False covers a program that cannot start, one that takes too long,
// a crash and an exit code other than 0.
bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The picture now, without letting the program go on: the window (with
// its frame) or, for nullptr, the whole screen.
bool grabNow(QWidget* w, const QString& name)
{
    // `repaint()` draws at once instead of queuing a paint event, because no events are handled
    // here. The short sleep gives the display time to show the result; using settleFor() instead
    // would let the program move past the state being photographed.
    if (w) {
        w->repaint();
        QThread::msleep(150);
        // `winId()` is the X window's number, which `import` accepts as its target. With `-frame`
        // the border and title bar that the window manager adds are in the picture too.
        return run(QStringLiteral("import"),
                   {QStringLiteral("-window"), QString::number(w->winId()), QStringLiteral("-frame"), picture(name)});
    }
    QThread::msleep(150);
    return run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), picture(name)});
}

// The picture once the program has drawn the window's present state.
void grab(QWidget* w, const QString& name)
{
    // nullptr stands for the whole screen and passes; a window must be visible before it can be
    // photographed. A failed assertion leaves just this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_TRUE(!w || w->isVisible()) << name.toStdString();
    // Events are handled during this wait, so pending paints and layout changes finish first. It
    // also means a state that lasts less than 700 ms is gone before the picture is taken; such
    // states are left to the Watcher.
    settleFor(700);
    ASSERT_TRUE(grabNow(w, name)) << name.toStdString();
}

// Takes a picture as soon as a state holds (it is looked at every 30 ms
// while the program handles events), so states that pass are caught too.
class Watcher : public QObject {
public:
    // Asks for a picture and returns at once; a timer does the rest while the test goes on.
    // `holds` has to be true at look after look for `delayMs` before the picture is taken. It must
    // be asked for before the step that brings the state about, or a short state may be missed.
    void when(std::function<bool()> holds, std::function<QWidget*()> target, const QString& name, int delayMs = 0)
    {
        // The timer is a child of the watcher, so a request whose state never comes ends with the
        // fixture.
        auto* t = new QTimer(this);
        ++m_pending;
        // Kept on the heap because the lambda captures by value: the copied pointer lets one look
        // start the measurement and a later look read it.
        auto* first = new QElapsedTimer;
        connect(t, &QTimer::timeout, this, [=, this] {
            if (!holds()) {
                // A state that lapses starts its wait again from zero, so two short appearances do
                // not add up to one long one.
                first->invalidate();
                return;
            }
            // The first look at which the state holds starts the measurement. With a delay of 0
            // the picture is taken in that same look; with 500 it is taken at the first look 500
            // ms or more later.
            if (!first->isValid())
                first->start();
            if (first->elapsed() < delayMs)
                return;
            // Stopped before the picture is taken, so one request gives one picture. `first` can
            // go here because no further look will use it.
            t->stop();
            delete first;
            // The window is looked up now and not when the picture was asked for, since its form
            // may not have been loaded then. A null result gives the whole screen.
            QWidget* w = target();
            if (grabNow(w, name))
                m_taken << name;
            // The request counts as served even if `import` failed, so that waiting for it ends;
            // the name is then absent from the taken list.
            --m_pending;
        });
        t->start(30);
    }
    // For a state the program holds while it pauses without handling
    // events: the picture is taken by a process of its own, `delayMs` after
    // the state first holds.
    void whenPausing(std::function<bool()> holds, std::function<QWidget*()> target, const QString& name, int delayMs)
    {
        // Differs from when() in who takes the picture: once the program blocks in its pause, no
        // timer of this process fires, so a detached shell sleeps and then photographs. `delayMs`
        // therefore has to be shorter than the pause, with room for `import` itself.
        auto* t = new QTimer(this);
        ++m_pending;
        connect(t, &QTimer::timeout, this, [=, this] {
            if (!holds())
                return;
            // Stopped at the first look that finds the state, without checking that it lasts; the
            // delay runs in the shell.
            t->stop();
            QWidget* w = target();
            // The text goes into the command without quotes, so the shell splits a window number
            // and `-frame` into two arguments.
            const QString window = w ? QString::number(w->winId()) + QStringLiteral(" -frame") : QStringLiteral("root");
            // A picture left by an earlier run is removed, so the size check in expectTaken() can
            // be met by the new one alone.
            QFile::remove(picture(name));
            // The delay becomes seconds for `sleep`: 1500 gives "sleep 1.5". The path stands in
            // quotes so that a folder with spaces in its name stays one argument.
            QProcess::startDetached(QStringLiteral("sh"),
                                    {QStringLiteral("-c"), QStringLiteral("sleep %1; import -window %2 '%3'")
                                                               .arg(delayMs / 1000.0)
                                                               .arg(window, picture(name))});
            // Here the name means that the process was asked to take the picture; the file appears
            // later. That is why expectTaken() waits for the files after the count has reached
            // zero.
            m_taken << name;
            --m_pending;
        });
        // Looked at whenever the program lets events run, however briefly.
        t->start(0);
    }
    int pending() const { return m_pending; }
    QStringList taken() const { return m_taken; }

private:
    // Raised when a picture is asked for and lowered when it has been tried or handed to the
    // shell. Zero means no request is still waiting for its state.
    int m_pending = 0;
    // Names in the order in which the pictures were taken or begun, which can differ from the
    // order they were asked for.
    QStringList m_taken;
};

// The form if it is loaded and visible, otherwise null, so a condition can test both with one
// call.
Form* shown(const QString& form)
{
    Form* f = forms::get(form);
    return f && f->isVisible() ? f : nullptr;
}

// `isVisibleTo(f)` asks whether the child or a parent of it inside the form is hidden. This is how
// the conditions tell which panel a window is showing. False also when the form is not shown or
// has no such child.
bool visibleIn(const QString& form, const char* child)
{
    Form* f = shown(form);
    auto* w = f ? f->findChild<QWidget*>(QLatin1String(child)) : nullptr;
    return w && w->isVisibleTo(f);
}

// Reads the label even if the form is hidden, and gives an empty text when the form or label does
// not exist. An empty result alone therefore proves nothing; conditions that look for an empty
// label also ask visibleIn() for its panel.
QString textIn(const QString& form, const char* label)
{
    Form* f = forms::get(form);
    auto* l = f ? f->findChild<QLabel*>(QLatin1String(label)) : nullptr;
    return l ? l->text() : QString();
}

// The encryption pass has done some of its bytes.
bool passUnderWay(const QString& form)
{
    // The bar must be past one fifth of its range, by whole-number division: with a range of 0 to
    // 100 the state holds from 21. Label15 must have text too, so the picture does not show a
    // panel that is still half filled.
    Form* f = forms::get(form);
    auto* bar = f ? f->findChild<QProgressBar*>(QStringLiteral("Progress")) : nullptr;
    return bar && bar->value() > bar->minimum() + (bar->maximum() - bar->minimum()) / 5
        && !textIn(form, "Label15").isEmpty();
}

} // namespace

// Runs the program against a virtual DVD-RW drive at its real pace and collects pictures. A test
// takes steady states itself with grab() and leaves passing ones to `watcher`, asked for in
// advance; expectTaken() at the end waits for those and checks their files.
class Screens : public EndToEnd {
protected:
    void SetUp() override
    {
        // Both are checked before anything is started: without a folder the pictures have no place
        // to go, and without a display there is nothing to photograph.
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("CORVANE_SCREENS")) << "CORVANE_SCREENS names no folder";
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "no display";
        // The medium and the drive's name are set before the base set-up runs, so that they are in
        // place for it.
        kind = burner::MediumKind::DvdRw;
        drive = QStringLiteral("Corvane Virtual DVD-RW");
        EndToEnd::SetUp();
        // The program's own pace: its pauses are what the user sees.
        platform::clock().setSpeed(1.0);
    }
    void TearDown() override
    {
        // The fast pace comes back before the base class clears up, so any pauses of the program
        // during that are short and the real pace does not stay on for a later test.
        platform::clock().setSpeed(0.01);
        EndToEnd::TearDown();
    }

    // Every picture asked for was taken.
    void expectTaken(const QStringList& names)
    {
        // First the requests must be served, for up to two minutes, then each named file must have
        // content, for up to 20 seconds apiece. The second wait is for pictures taken by a
        // detached process. These are EXPECTs, so one missing picture does not hide another.
        EXPECT_TRUE(waitUntil([&] { return watcher.pending() == 0; }, 120000))
            << "not taken: " << watcher.pending();
        for (const QString& n : names)
            EXPECT_TRUE(waitUntil([&] { return QFileInfo(picture(n)).size() > 0; }, 20000)) << n.toStdString();
    }

    // A home folder with a little of everything, one file too large for a
    // DVD and none too many.
    void prepareSmallHome()
    {
        // Fills a file with `size` bytes of 'x'. The contents do not matter for the pictures;
        // names, folders and sizes do, as those are what the windows list.
        auto file = [this](const QString& rel, int size) { makeFile(rel, QByteArray(size, 'x')); };
        file(QStringLiteral("Documents/Letters/letter to the council.doc"), 4100);
        file(QStringLiteral("Documents/report.docx"), 23000);
        file(QStringLiteral("Documents/Finance/budget 2024.xlsx"), 51000);
        file(QStringLiteral("Documents/notes.txt"), 700);
        file(QStringLiteral("Pictures/Holidays/beach.jpg"), 840000);
        file(QStringLiteral("Pictures/Family/garden.jpg"), 612000);
        file(QStringLiteral("Pictures/Family/birthday.png"), 845112);
        file(QStringLiteral("Mail/Inbox/invoice.eml"), 5886648);
        file(QStringLiteral("Mail/contacts.vcf"), 3300);
        file(QStringLiteral("Old Projects/Extensions/plan.odt"), 9300);
        // Made empty and then stretched to 4,800,000,000 bytes, more than the 4.7 billion of a
        // single-layer DVD. On a file system with sparse files this takes next to no space or
        // time.
        const QString big = makeFile(QStringLiteral("Video/holiday 2023, the whole trip.pdf"));
        QFile::resize(big, 4800000000LL);
    }

    // The tray icon's menu, opened with a click on the icon as the user does
    // (a click the desktop takes before the icon is in place is made again).
    QMenu* openTrayMenu()
    {
        auto* menu = forms::get<Menu>(QStringLiteral("Menu"));
        QSystemTrayIcon* icon = menu ? menu->trayIcon() : nullptr;
        if (!icon)
            return nullptr;
        // Up to five clicks, each followed by a wait of up to two seconds. The menu is looked at
        // before another click, since a click while it is open could close it again.
        for (int attempt = 0; attempt < 5 && !menu->mnucommon()->isVisible(); ++attempt) {
            const QRect r = icon->geometry();
            // Until the desktop has placed the icon its rectangle may be invalid; that attempt
            // then just waits instead of clicking at a meaningless point.
            if (r.isValid()) {
                run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(r.center().x()),
                                                QString::number(r.center().y()), QStringLiteral("click"),
                                                QStringLiteral("1")});
            }
            waitUntil([menu] { return menu->mnucommon()->isVisible(); }, 2000);
        }
        // Looked at again after a moment of events, because a menu that opened may have closed.
        // Callers get null for that as well as for a missing Menu form or icon.
        settleFor(300);
        return menu->mnucommon()->isVisible() ? menu->mnucommon() : nullptr;
    }

    // Points at an item of a shown menu.
    void pointAt(QMenu* m, QAction* a)
    {
        // `actionGeometry()` is relative to the menu, while `xdotool` needs screen coordinates.
        // Moving the real pointer makes the menu highlight the item and open its submenu as it
        // would for a user; the half second lets that happen before the picture.
        const QPoint at = m->mapToGlobal(m->actionGeometry(a).center());
        run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
        settleFor(500);
    }

    // Escape closes the innermost menu, so it is sent twice: once for an open submenu and once for
    // the tray menu itself. The pause between them lets the program handle the first.
    void closeMenus()
    {
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
        settleFor(200);
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
        settleFor(200);
    }

    // Belongs to the fixture and not to one run of the program, so a request made in one run still
    // counts when expectTaken() is called after another.
    Watcher watcher;
};

// ---------------------------------------------------------------- first start

class FirstStartScreens : public Screens {
protected:
    // `firstStart` has to be set before the base set-up, which comes after it and would otherwise
    // work with the old value.
    void SetUp() override
    {
        firstStart = true;
        Screens::SetUp();
    }
};

// Follows a new user from the splash through the licence, the search for drives and the writer's
// test burn to the idle tray menu. The numbers in the picture names give the order of the story.
TEST_F(FirstStartScreens, FirstStart)
{
    startProgram(QString());
    // Taken without waiting for a form: grab() lets 700 ms pass, and at the program's real pace
    // the splash is still up by then.
    ASSERT_NO_FATAL_FAILURE(grab(nullptr, QStringLiteral("first-start-1-splash")));
    ASSERT_TRUE(waitForButton(QStringLiteral("EULA"), "Command2")) << where();
    ASSERT_NO_FATAL_FAILURE(grab(nullptr, QStringLiteral("first-start-2-licence")));
    // Asked for before the licence is accepted, because the detecting window comes and goes by
    // itself while waitForIdleMenu() runs. The 500 ms give its contents time to appear.
    watcher.when([] { return shown(QStringLiteral("AutoDetect")) != nullptr; }, [] { return nullptr; },
                 QStringLiteral("first-start-3-detecting"), 500);
    forms::get(QStringLiteral("EULA"))->findChild<QCheckBox*>(QStringLiteral("Check1"))->click();
    press(QStringLiteral("EULA"), "Command2");
    ASSERT_TRUE(waitForIdleMenu(60000)) << where();
    settleFor(1000);

    // The submenu has to be open in the picture, so the pointer is moved onto its entry before the
    // screen is taken.
    QMenu* menu = openTrayMenu();
    ASSERT_NE(menu, nullptr);
    QAction* configuration = menuItem("cfg");
    ASSERT_NE(configuration, nullptr);
    pointAt(menu, configuration);
    ASSERT_NO_FATAL_FAILURE(grab(nullptr, QStringLiteral("first-start-4-menu-configuration")));
    closeMenus();

    ASSERT_NO_FATAL_FAILURE(chooseMenuItem("CONDEV"));
    // CONFIG can be up while AutoDetect is still loaded; waiting for that to go keeps it out of
    // the picture of the whole screen.
    ASSERT_TRUE(waitUntil([] {
        return shown(QStringLiteral("CONFIG")) && !forms::isLoaded(QStringLiteral("AutoDetect"));
    })) << where();
    ASSERT_TRUE(waitForButton(QStringLiteral("CONFIG"), "Command4")) << where();
    ASSERT_NO_FATAL_FAILURE(grab(nullptr, QStringLiteral("first-start-5-writer")));
    ASSERT_NO_FATAL_FAILURE(grab(forms::get(QStringLiteral("CONFIG")), QStringLiteral("config-devices")));
    press(QStringLiteral("CONFIG"), "Command4");
    ASSERT_TRUE(waitForButton(QStringLiteral("InsertDisk"), "Command1")) << where();
    ASSERT_NO_FATAL_FAILURE(grab(nullptr, QStringLiteral("first-start-6-insert-disc")));
    // The next two requests wait for the same text and differ in their target: this one takes the
    // whole screen, the other just the CONFIG window. Both have to stand before the disc is
    // confirmed below, as the success text passes without the test stopping there.
    watcher.when(
        [] {
            return shown(QStringLiteral("CONFIG"))
                && textIn(QStringLiteral("CONFIG"), "Label41").contains(QLatin1String("Write Successful"));
        },
        [] { return nullptr; }, QStringLiteral("first-start-7-test-burn"));
    watcher.when(
        [] {
            return shown(QStringLiteral("CONFIG"))
                && textIn(QStringLiteral("CONFIG"), "Label41").contains(QLatin1String("Write Successful"));
        },
        [] { return forms::get(QStringLiteral("CONFIG")); }, QStringLiteral("config-test"));
    watcher.when([] { return shown(QStringLiteral("Success")) != nullptr; }, [] { return nullptr; },
                 QStringLiteral("first-start-8-writer-configured"), 500);
    press(QStringLiteral("InsertDisk"), "Command1");
    // The configuration is over when its window is unloaded and the program no longer calls itself
    // busy. Two minutes allow for the test burn at real pace.
    ASSERT_TRUE(waitUntil([] { return !forms::isLoaded(QStringLiteral("CONFIG")) && ctx().BusyFlag == 0; }, 120000))
        << where();
    settleFor(1000);
    menu = openTrayMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_NO_FATAL_FAILURE(grab(nullptr, QStringLiteral("first-start-9-menu")));
    closeMenus();
    expectTaken({QStringLiteral("first-start-3-detecting"), QStringLiteral("first-start-7-test-burn"),
                 QStringLiteral("config-test"), QStringLiteral("first-start-8-writer-configured")});
}

// ---------------------------------------------------------------- listing windows

// The manual full-backup window's three panels, and the three stacked.
TEST_F(Screens, FullBackup)
{
    // The path to the listing window is menu, Tbackup, then InsertDisk. After that the buttons
    // serve as signals: Command1 ready means the media panel is complete, Command7 that the search
    // is done, and Command9 that the editor is open.
    prepareSmallHome();
    startProgram(QString());
    ASSERT_TRUE(waitForIdleMenu()) << where();
    ASSERT_NO_FATAL_FAILURE(chooseMenuItem("FBA"));
    ASSERT_TRUE(waitLoaded(QStringLiteral("Tbackup"))) << where();
    press(QStringLiteral("Tbackup"), "Command1");
    ASSERT_TRUE(waitForButton(QStringLiteral("InsertDisk"), "Command1")) << where();
    press(QStringLiteral("InsertDisk"), "Command1");
    const QString w = QStringLiteral("Filelisting");
    ASSERT_TRUE(waitForButton(w, "Command1", 60000)) << where();
    ASSERT_NO_FATAL_FAILURE(grab(forms::get(w), QStringLiteral("filelisting-media")));
    press(w, "Command1");
    ASSERT_TRUE(waitForButton(w, "Command7", 60000)) << where();
    ASSERT_NO_FATAL_FAILURE(grab(forms::get(w), QStringLiteral("filelisting-search")));
    press(w, "Command5");
    ASSERT_TRUE(waitForButton(w, "Command9")) << where();
    ASSERT_NO_FATAL_FAILURE(grab(forms::get(w), QStringLiteral("filelisting-editor")));
    // The three panels one above the other, a little apart.
    ASSERT_TRUE(run(QStringLiteral("convert"),
                    {picture(QStringLiteral("filelisting-media")), picture(QStringLiteral("filelisting-search")),
                     picture(QStringLiteral("filelisting-editor")), QStringLiteral("-background"),
                     QStringLiteral("#d8d8d8"), QStringLiteral("-gravity"), QStringLiteral("north"),
                     QStringLiteral("-splice"), QStringLiteral("0x16"), QStringLiteral("-append"),
                     QStringLiteral("-chop"), QStringLiteral("0x16"), picture(QStringLiteral("filelisting"))}));
}

// The event-log viewer after a few weeks of use: burns of every kind, a
// failed verify, changes of the catalogue and the drives.
TEST_F(Screens, EventLog)
{
    // WriteLogEvent() takes no arguments and finds what it logs in this shared context, so the
    // events are made by setting its fields as a backup would have left them.
    RunContext& c = ctx();
    c.WriterName = drive;
    // `disc` counts from 1, and 0 marks an event that belongs to no disc; such an event gets
    // neither a list date nor a burn log name.
    struct Row {
        const char* kind;
        const char* text;
        int disc, discs;
    };
    const Row rows[] = {
        {"", "File Extension added [.odt] into Backup Search", 0, 0},
        {"", "Disks Reconfigured for Backup Search", 0, 0},
        {"FullBackup Manual", "Burn Completed, verify data on disk to ensure data quality", 1, 2},
        {"FullBackup Manual", "Burn Completed, verify data on disk to ensure data quality", 2, 2},
        {"Incremental Manual", "Burn Completed, verify data on disk to ensure data quality", 1, 1},
        {"ENCRYPT Backup Manual", "Error 118 Burn Failed - Verify of disc failed, the data written does not match", 1, 1},
        {"FullScheduled Auto", "Burn Completed, verify data on disk to ensure data quality", 1, 1},
    };
    // Counts the events that have a disc and serves as the day of the month. The date patterns
    // have room for one digit, so it must stay below 10.
    int n = 0;
    for (const Row& r : rows) {
        // The fields changed in this loop are set anew for every row; one left out would carry
        // over from the row before.
        c.BackupKindText = QString::fromLatin1(r.kind);
        c.CurrentDisc = r.disc - 1; // as the writer has it once the disc is written
        c.DiscCount = r.discs;
        // The count is raised here and read again on the next line, so the order matters. The
        // first burn gets 01/05/2024 and the log name 20240501120000, the fifth 05/05/2024 and
        // 20240505120000.
        c.ListDate = r.disc ? QStringLiteral("0%1/05/2024").arg(++n) : QString();
        c.BurnLogName = r.disc ? QStringLiteral("2024050") + QString::number(n) + QStringLiteral("120000") : QString();
        c.LastMessage = QString::fromLatin1(r.text);
        ACCDATA::WriteLogEvent();
    }
    // Started after the events are written, so the log already holds them when the viewer opens.
    startProgram(QString());
    ASSERT_TRUE(waitForIdleMenu()) << where();
    ASSERT_NO_FATAL_FAILURE(chooseMenuItem("logs"));
    ASSERT_TRUE(waitUntil([] { return shown(QStringLiteral("Loggings")) != nullptr; })) << where();
    auto* viewer = forms::get(QStringLiteral("Loggings"));
    ASSERT_NO_FATAL_FAILURE(grab(viewer, QStringLiteral("event-log")));
    // A result pointed at tells itself whole.
    auto* list1 = viewer->findChild<QTableView*>(QStringLiteral("list1"));
    ASSERT_NE(list1, nullptr);
    // Row 2 and column 4, counted from 0: the third line's fifth column. `visualRect()` is
    // relative to the viewport, not to the table with its headers, so the viewport does the
    // mapping to the screen.
    const QRect result = list1->visualRect(list1->model()->index(2, 4));
    const QPoint at = list1->viewport()->mapToGlobal(result.center());
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    // The hover text appears after the pointer has rested for a while, so the program runs on for
    // 1.5 seconds. The text is a window of its own, which is why the whole screen is taken next.
    settleFor(1500);
    ASSERT_NO_FATAL_FAILURE(grab(nullptr, QStringLiteral("event-log-pointed")));
}

// A scheduled full backup: the unattended window's two panels, each while
// the window pauses (5 seconds after the disc is found, 3 after the
// selection is made).
TEST_F(Screens, ScheduledFullBackup)
{
    prepareSmallHome();
    const QString w = QStringLiteral("FilelistingAuto");
    // The panel counts as ready once Label25 has text. The picture follows 1.5 seconds into the
    // five-second pause, early enough for `import` to finish before the window moves on.
    watcher.whenPausing([w] { return visibleIn(w, "Frame7") && !textIn(w, "Label25").isEmpty(); },
                        [w] { return forms::get(w); }, QStringLiteral("filelisting-auto-media"), 1500);
    // Frame6 is visible before the selection is complete, so two labels decide: Label7 has been
    // emptied and Label10 filled. The pause is shorter here, three seconds, and so is the delay.
    watcher.whenPausing([w] { return visibleIn(w, "Frame6") && textIn(w, "Label7").isEmpty()
                                     && !textIn(w, "Label10").isEmpty(); },
                        [w] { return forms::get(w); }, QStringLiteral("filelisting-auto-search"), 1000);
    ASSERT_TRUE(burner::VirtualDrives::insertBlank(drive));
    // Read before the start, so an end that comes while startProgram() is still running is counted
    // too.
    const int endedBefore = programEnded;
    startProgram(QStringLiteral("/full"));
    // The run needs no answers, so its end is the sign that both panels have been shown; five
    // minutes allow for the search and the burn at real pace.
    ASSERT_TRUE(waitUntil([&] { return programEnded > endedBefore; }, 300000)) << where();
    expectTaken({QStringLiteral("filelisting-auto-media"), QStringLiteral("filelisting-auto-search")});
}

// The unattended incremental window's two panels, and the manual one's.
TEST_F(Screens, IncrementalBackup)
{
    prepareSmallHome();
    // Taken from the program's clock and not the system's, so that "yesterday" is a day before
    // what the program itself takes for today.
    const QDate yesterday = platform::clock().now().date().addDays(-1);
    // An incremental backup builds on an earlier full one, so the stored state is made to tell of
    // a set of one disc with a list from the day before.
    ASSERT_TRUE(ACCDATA::WriteStateRow(QStringLiteral("CDWRITE"),
                                       {{QStringLiteral("CDNUM"), 1},
                                        {QStringLiteral("CURRENTCD"), 0},
                                        {QStringLiteral("dateoflist"), yesterday.toString(QStringLiteral("dd/MM/yyyy"))},
                                        {QStringLiteral("numcd"), QStringLiteral("1/1")}}));
    // Manual: the media panel, the search panel, the oversized files and
    // the editor.
    startProgram(QString());
    ASSERT_TRUE(waitForIdleMenu()) << where();
    ASSERT_NO_FATAL_FAILURE(chooseMenuItem("IB"));
    ASSERT_TRUE(waitLoaded(QStringLiteral("Tbackup"))) << where();
    press(QStringLiteral("Tbackup"), "Command1");
    ASSERT_TRUE(waitForButton(QStringLiteral("InsertDisk"), "Command1")) << where();
    press(QStringLiteral("InsertDisk"), "Command1");
    const QString w = QStringLiteral("Incremental");
    ASSERT_TRUE(waitForButton(w, "Command1", 60000)) << where();
    ASSERT_NO_FATAL_FAILURE(grab(forms::get(w), QStringLiteral("incremental-media")));
    press(w, "Command1");
    ASSERT_TRUE(waitForButton(w, "Command7", 60000)) << where();
    ASSERT_NO_FATAL_FAILURE(grab(forms::get(w), QStringLiteral("incremental-search")));
    // The label's signal is sent directly, without a mouse. The first one brings up the oversized
    // files and the second, after the picture, puts them away so the editor can be opened from the
    // usual panel.
    emit forms::get(w)->findChild<ClickLabel*>(QStringLiteral("Label28"))->clicked();
    ASSERT_NO_FATAL_FAILURE(grab(forms::get(w), QStringLiteral("incremental-oversized")));
    emit forms::get(w)->findChild<ClickLabel*>(QStringLiteral("Label28"))->clicked();
    press(w, "Command5");
    ASSERT_TRUE(waitForButton(w, "Command9")) << where();
    ASSERT_NO_FATAL_FAILURE(grab(forms::get(w), QStringLiteral("incremental-editor")));
    endProgram();

    // Auto: the window runs by itself; each panel is taken while it shows.
    ASSERT_TRUE(burner::VirtualDrives::eject(drive));
    // Each panel while the window pauses: 5 seconds after the disc is
    // found, 3 after the selection is made.
    watcher.whenPausing([] { return visibleIn(QStringLiteral("IncrementalAuto"), "Frame7")
                                    && !textIn(QStringLiteral("IncrementalAuto"), "Label25").isEmpty(); },
                        [] { return forms::get(QStringLiteral("IncrementalAuto")); },
                        QStringLiteral("incremental-auto-media"), 1500);
    // The two requests stand before the second start below. They look the form up by name at every
    // look, so it does not matter that it is not loaded yet.
    watcher.whenPausing([] { return visibleIn(QStringLiteral("IncrementalAuto"), "Frame6")
                                    && textIn(QStringLiteral("IncrementalAuto"), "Label7").isEmpty()
                                    && !textIn(QStringLiteral("IncrementalAuto"), "Label10").isEmpty(); },
                        [] { return forms::get(QStringLiteral("IncrementalAuto")); },
                        QStringLiteral("incremental-auto-search"), 1000);
    startProgram(QString());
    ASSERT_TRUE(waitForIdleMenu()) << where();
    ASSERT_NO_FATAL_FAILURE(chooseMenuItem("IB"));
    ASSERT_TRUE(waitLoaded(QStringLiteral("Tbackup"))) << where();
    // The same dialog as in the manual run, but its other button, which leads to the window that
    // runs by itself.
    press(QStringLiteral("Tbackup"), "Command2");
    ASSERT_TRUE(waitForButton(QStringLiteral("InsertDisk"), "Command1")) << where();
    press(QStringLiteral("InsertDisk"), "Command1");
    // Once the writing window is loaded, the listing window has been through both of its pauses,
    // so the two pictures must at least have been begun.
    ASSERT_TRUE(waitLoaded(QStringLiteral("WriteFiles"), 120000)) << where();
    expectTaken({QStringLiteral("incremental-auto-media"), QStringLiteral("incremental-auto-search")});
    endProgram();
}

// The manual encrypted window's panels and its pass; then a scheduled
// encrypted start: its panels and its pass.
TEST_F(Screens, EncryptedBackup)
{
    prepareSmallHome();
    // 120 MB of real bytes make the encryption last long enough to be seen: the watcher looks
    // every 30 ms and needs the bar past a fifth of its way but not yet finished.
    makeFile(QStringLiteral("Documents/Tax/return-2023.pdf"), QByteArray(120000000, 't'));
    savePrivateKey(QStringLiteral("Tax papers 2024, kept safe"), cipher::kDefaultIterations);
    startProgram(QString());
    ASSERT_TRUE(waitForIdleMenu()) << where();
    ASSERT_NO_FATAL_FAILURE(chooseMenuItem("EAB"));
    ASSERT_TRUE(waitLoaded(QStringLiteral("Tbackup"))) << where();
    press(QStringLiteral("Tbackup"), "Command1");
    ASSERT_TRUE(waitForButton(QStringLiteral("InsertDisk"), "Command1")) << where();
    press(QStringLiteral("InsertDisk"), "Command1");
    const QString w = QStringLiteral("FilelistingMANEncrypt");
    ASSERT_TRUE(waitForButton(w, "Command1", 60000)) << where();
    ASSERT_NO_FATAL_FAILURE(grab(forms::get(w), QStringLiteral("encrypted-media")));
    press(w, "Command1");
    ASSERT_TRUE(waitForButton(w, "Command7", 60000)) << where();
    ASSERT_NO_FATAL_FAILURE(grab(forms::get(w), QStringLiteral("encrypted-search")));
    // Uses when() and not whenPausing(), as the program handles events during the pass and the bar
    // goes on moving. Asked for before Command7 starts the pass, since a later request could come
    // after it.
    watcher.when([w] { return visibleIn(w, "Frame2") && passUnderWay(w); }, [w] { return forms::get(w); },
                 QStringLiteral("encrypted-pass"));
    press(w, "Command7");
    // The writing window follows the pass, so its arrival means the pass is over and the program
    // can be ended.
    ASSERT_TRUE(waitLoaded(QStringLiteral("WriteFiles"), 300000)) << where();
    endProgram();
    ASSERT_NO_FATAL_FAILURE(startAndChoose("EBR"));
    // The program is back at its idle menu before it is ended, so what the entry started is
    // finished before the scheduled run begins.
    ASSERT_TRUE(waitForIdleMenu()) << where();
    endProgram();

    // No button is pressed in the scheduled run, so all three of its pictures are asked for and a
    // blank disc is inserted before the start.
    const QString a = QStringLiteral("FilelistingAutoEncrypt");
    watcher.whenPausing([a] { return visibleIn(a, "Frame7") && !textIn(a, "Label25").isEmpty(); },
                        [a] { return forms::get(a); }, QStringLiteral("encrypted-auto-media"), 1500);
    watcher.whenPausing([a] { return visibleIn(a, "Frame6") && textIn(a, "Label7").isEmpty()
                                     && !textIn(a, "Label10").isEmpty(); },
                        [a] { return forms::get(a); }, QStringLiteral("encrypted-auto-search"), 1000);
    watcher.when([a] { return visibleIn(a, "Frame2") && passUnderWay(a); }, [a] { return forms::get(a); },
                 QStringLiteral("encrypted-auto-pass"));
    ASSERT_TRUE(burner::VirtualDrives::insertBlank(drive));
    startProgram(QStringLiteral("/encrypt"));
    ASSERT_TRUE(waitLoaded(QStringLiteral("WriteFiles"), 300000)) << where();
    // Covers the manual run's picture too: the watcher has kept that request since before the
    // first program was ended.
    expectTaken({QStringLiteral("encrypted-pass"), QStringLiteral("encrypted-auto-media"),
                 QStringLiteral("encrypted-auto-search"), QStringLiteral("encrypted-auto-pass")});
    endProgram();
}

// The large-file window, on the desktop: its disc, the files it offers, the
// extensions and a split under way.
TEST_F(Screens, LargeFileBackup)
{
    savePrivateKey(QStringLiteral("an e2e password"), 1000);
    // Makes an empty file and stretches it, so sizes of up to 12.8 billion bytes cost almost no
    // disk space where the file system keeps sparse files.
    auto sparse = [this](const QString& rel, qint64 size) { QFile::resize(makeFile(rel), size); };
    sparse(QStringLiteral("Videos/holiday 2019.avi"), 9400000000LL);
    sparse(QStringLiteral("Videos/Wedding/ceremony.mkv"), 6100000000LL);
    sparse(QStringLiteral("Backups/home-2024.tar.gz"), 12800000000LL);
    // Shares its extension with the large ceremony.mkv but has just 300,000 bytes, so the folder
    // also holds a video that would fit on a disc.
    makeFile(QStringLiteral("Videos/trailer.mkv"), QByteArray(300000, 't'));
    startProgram(QString());
    ASSERT_TRUE(waitForIdleMenu()) << where();
    ASSERT_NO_FATAL_FAILURE(chooseMenuItem("LFB"));
    ASSERT_TRUE(waitForButton(QStringLiteral("InsertDisk"), "Command1")) << where();
    press(QStringLiteral("InsertDisk"), "Command1");
    const QString w = QStringLiteral("LargeFile");
    ASSERT_TRUE(waitForButton(w, "Command1", 60000)) << where();
    ASSERT_NO_FATAL_FAILURE(grab(nullptr, QStringLiteral("largefile-media")));
    press(w, "Command1");
    ASSERT_TRUE(waitForButton(w, "Command6", 60000)) << where();
    auto* lf = forms::get<LargeFile>(w);
    ASSERT_NE(lf, nullptr);
    // The user ticks the extensions of the videos and archives and filters
    // again.
    emit lf->findChild<ClickLabel*>(QStringLiteral("Label34"))->clicked();
    auto* list1 = lf->findChild<QTreeWidget*>(QStringLiteral("list1"));
    // "home-2024.tar.gz" is covered by ".gz", the part after its last dot. Exactly one row is
    // expected for each extension: none would mean it is not offered, two that it is listed twice.
    // The extension is printed with a failure.
    for (const char* ext : {".avi", ".mkv", ".gz"}) {
        const auto rows = list1->findItems(QLatin1String(ext), Qt::MatchExactly, 0);
        ASSERT_EQ(rows.size(), 1) << ext;
        rows.first()->setCheckState(0, Qt::Checked);
    }
    // Ticking the extensions does not filter by itself here; the search is started again, and
    // Command6 being ready marks its end.
    press(w, "cmdSearch");
    ASSERT_TRUE(waitForButton(w, "Command6", 60000)) << where();
    ASSERT_NE(lf, nullptr);
    // The extensions, then the files they offer with one ticked.
    emit lf->findChild<ClickLabel*>(QStringLiteral("Label34"))->clicked();
    ASSERT_NO_FATAL_FAILURE(grab(nullptr, QStringLiteral("largefile-extensions")));
    // A second click on the same label leaves the extensions and brings back the list of files.
    emit lf->findChild<ClickLabel*>(QStringLiteral("Label34"))->clicked();
    // The rows are ticked through the model, as a click on their check boxes would do. Of the
    // three large files, one has "holiday" in its name, the 9.4 billion byte video, so a single
    // file is split.
    TickedFileList* files = lf->oversizedFiles();
    for (int i = 0; i < files->rowCount(); ++i) {
        if (files->data(files->index(i, 0)).toString().contains(QLatin1String("holiday"))) {
            ASSERT_TRUE(files->setData(files->index(i, 0), Qt::Checked, Qt::CheckStateRole));
        }
    }
    // The tick has to be taken in before the split can start; the button becoming ready shows that
    // it was.
    ASSERT_TRUE(waitForButton(w, "Command7")) << where();
    ASSERT_NO_FATAL_FAILURE(grab(nullptr, QStringLiteral("largefile-search")));
    // Waits for Frame1 with the bar past its start, and for that to last 800 ms, so the picture
    // shows a split in motion. If the window has no such bar, the visible panel alone is enough.
    watcher.when(
        [w] {
            Form* f = shown(w);
            auto* bar = f ? f->findChild<QProgressBar*>(QStringLiteral("PBAR1")) : nullptr;
            return visibleIn(w, "Frame1") && (!bar || bar->value() > bar->minimum());
        },
        [] { return nullptr; }, QStringLiteral("largefile-split"), 800);
    press(w, "Command7");
    // Splitting gigabytes can take longer to get going than the two minutes expectTaken() allows,
    // so the request gets up to five minutes here; the call after it then checks the file.
    ASSERT_TRUE(waitUntil([&] { return watcher.pending() == 0; }, 300000)) << where();
    expectTaken({QStringLiteral("largefile-split")});
    endProgram();
}

// ---------------------------------------------------------------- the disc tools

using viewer::FILINF;

// CvViewer on discs laid out as Corvane writes them.
class ViewerScreens : public ViewerFixture<Screens> {
protected:
    // The desktop object is put in place after the base set-up and stands in for the real one
    // while the viewer runs.
    void SetUp() override
    {
        ViewerFixture<Screens>::SetUp();
        disctools::setDesktop(&desktop);
    }
    void TearDown() override
    {
        // The viewer is closed first, so nothing can call the desktop while it is being withdrawn.
        // The null matters because the object is a member and dies with the fixture; the global
        // pointer would outlive it.
        closeViewer();
        ViewerFixture<Screens>::TearDown();
        disctools::setDesktop(nullptr);
    }

    // Disc 2 of a full set of three: its files, the set's list, an error
    // list, and a file that changed on the disc (the check finds it).
    QString fullDisc(const QString& name)
    {
        const QString d = discFolder(name);
        const QString dated = QStringLiteral("14/05/2011");
        writeNfo(d, QStringLiteral("FullBackup Manual"), QStringLiteral("2 of 3"), QStringLiteral("Dated ") + dated);
        const QString docs = QStringLiteral("C:\\Users\\Ann\\Documents\\");
        // The fields are name, size, source folder, extension and date, in that order; the loops
        // further down pick them by position. Folders end with a backslash so that the name can be
        // added directly.
        const QVector<QStringList> files = {
            rec(QStringLiteral("report.docx"), 23, docs, QStringLiteral("docx"), dated),
            rec(QStringLiteral("letter to the council.doc"), 41, docs + QStringLiteral("Letters\\"),
                QStringLiteral("doc"), dated),
            rec(QStringLiteral("budget 2024.xlsx"), 51, docs + QStringLiteral("Finance\\"), QStringLiteral("xlsx"),
                dated),
            rec(QStringLiteral("notes.txt"), 70, docs, QStringLiteral("txt"), dated),
            rec(QStringLiteral("thanks.txt"), 35, docs + QStringLiteral("Letters\\"), QStringLiteral("txt"), dated),
            rec(QStringLiteral("beach.jpg"), 84, QStringLiteral("C:\\Users\\Ann\\Pictures\\Holidays\\"),
                QStringLiteral("jpg"), dated),
            rec(QStringLiteral("garden.jpg"), 61, QStringLiteral("C:\\Users\\Ann\\Pictures\\"), QStringLiteral("jpg"),
                dated),
            rec(QStringLiteral("plan.odt"), 93, QStringLiteral("C:\\Old Projects\\Extension 2019\\"),
                QStringLiteral("odt"), dated),
        };
        writeList(d + QStringLiteral("/Fullbackuplist2.csv"), files);
        // The set's list gives this disc exactly the files of its own list,
        // as the listing writes them; the pictures are on the other discs.
        QVector<QStringList> all;
        // The discs this one is not get two pictures each, numbered by (disc - 1) * 2 + i: disc 1
        // has 000 and 001, disc 3 has 004 and 005. The numbers of disc 2 stay free, because that
        // disc holds the documents above.
        for (int disc : {1, 3}) {
            for (int i = 0; i < 2; ++i) {
                all << (rec(QStringLiteral("Holiday in Rome %1.jpg").arg((disc - 1) * 2 + i, 3, 10, QLatin1Char('0')),
                            2011724 + 100000 * i, QStringLiteral("C:\\Users\\Ann\\Pictures\\Rome 2011\\"),
                            QStringLiteral("jpg"), dated)
                        << QStringLiteral("Disk %1").arg(disc));
            }
        }
        for (const QStringList& r : files)
            all << (QStringList(r) << QStringLiteral("Disk 2"));
        writeList(d + QStringLiteral("/Fulllist.csv"), all);
        writeList(d + QStringLiteral("/Fulllargelist.csv"),
                  {{QStringLiteral("Oversized File for Disk"), QStringLiteral("holiday 2023, the whole trip.mkv"),
                    QStringLiteral("4800000000"), QStringLiteral("C:\\Users\\Ann\\Videos\\")}});
        writeList(d + QStringLiteral("/errorlist2.csv"),
                  {{QStringLiteral("Could Not Copy, FILE CHANGED SINCE LISTING"), QStringLiteral("budget 2023.xlsx"),
                    docs + QStringLiteral("Finance\\")}});
        // A file lies under its extension, then its source path without the drive. `mid(3)` cuts
        // "C:\" off, so report.docx ends up at docx/Users/Ann/Documents/report.docx.
        for (const QStringList& r : files) {
            QString folder = r[2].mid(3);
            folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
            // notes.txt gets 30 bytes where the list says 70, which is the changed file the
            // verification is to find. The others have exactly the size in the list.
            const int size = r[0] == QLatin1String("notes.txt") ? 30 : r[1].toInt();
            writeBytes(d + QLatin1Char('/') + r[3] + QLatin1Char('/') + folder + r[0], QByteArray(size, 'x'));
        }
        // The user's home already has some of the source folders and an older report.docx with
        // other contents, so the restore meets an existing file and not just empty places.
        QDir().mkpath(homeDir() + QStringLiteral("/Users/Ann/Documents/Letters"));
        QDir().mkpath(homeDir() + QStringLiteral("/Users/Ann/Pictures"));
        makeFile(QStringLiteral("Users/Ann/Documents/report.docx"), "an older report");
        return d;
    }

    disctools::RecordingDesktop desktop;
};

TEST_F(ViewerScreens, FullDisc)
{
    FILINF* v = startViewer(fullDisc(QStringLiteral("full")));
    ASSERT_TRUE(startupLoaded());
    choose("Combo2", QStringLiteral("All Files"));
    ASSERT_NO_FATAL_FAILURE(grab(v, QStringLiteral("viewer-full")));
    button("Command11")->click(); // the complete list
    child<QLineEdit>("Text2")->setText(QStringLiteral("holiday"));
    button("Command12")->click();
    ASSERT_NO_FATAL_FAILURE(grab(v, QStringLiteral("viewer-full-search")));
    button("Command13")->click();
    // The spy is set up before the click: a check that ended within the click itself would
    // otherwise go unnoticed and the wait would run out.
    QSignalSpy checked(v, &FILINF::verifyEnded);
    button("Command3")->click();
    ASSERT_TRUE(waitUntil([&] { return checked.count() > 0; }, 60000));
    ASSERT_NO_FATAL_FAILURE(grab(v, QStringLiteral("viewer-verify")));
    button("Command6")->click();
    choose("Combo2", QStringLiteral("All Files"));
    v->List3_DblClick(); // every file ticked
    ASSERT_NO_FATAL_FAILURE(grab(v, QStringLiteral("viewer-restore-1-select")));
    button("Command2")->click();
    child<QCheckBox>("Check1")->click();
    ASSERT_NO_FATAL_FAILURE(grab(v, QStringLiteral("viewer-restore-2-copy-frame")));
    // Again made before the button is pressed, so the end of a quick restore is not lost.
    QSignalSpy restored(v, &FILINF::restoreEnded);
    button("Command8")->click();
    ASSERT_TRUE(waitUntil([&] { return restored.count() > 0; }, 60000));
    ASSERT_NO_FATAL_FAILURE(grab(v, QStringLiteral("viewer-restore-3-results")));
}

TEST_F(ViewerScreens, IncrementalDisc)
{
    const QString d = discFolder(QStringLiteral("inc"));
    const QString dated = QStringLiteral("02/06/2011");
    writeNfo(d, QStringLiteral("Incremental Manual"), QStringLiteral("1 of 1"), QStringLiteral("Dated 2/6/2011"));
    const QString docs = QStringLiteral("C:\\Users\\Ann\\Documents\\");
    const QVector<QStringList> files = {
        rec(QStringLiteral("Budget plan.xls"), 45056, docs, QStringLiteral("xls"), dated),
        rec(QStringLiteral("Minutes 02-06.doc"), 30720, docs + QStringLiteral("Meetings\\"), QStringLiteral("doc"), dated),
        rec(QStringLiteral("Holiday in Rome 005.jpg"), 2211724, QStringLiteral("C:\\Users\\Ann\\Pictures\\Rome 2011\\"),
            QStringLiteral("jpg"), dated)};
    writeList(d + QStringLiteral("/Incbackuplist1.csv"), files);
    QVector<QStringList> all;
    // The complete list of an incremental set has two columns more than the disc's own list, a
    // date and the disc; the full set's list above adds the disc alone.
    for (const QStringList& r : files)
        all << (QStringList(r) << QStringLiteral("01/06/2011") << QStringLiteral("Disk 1"));
    writeList(d + QStringLiteral("/IncFulllist.csv"), all);
    for (const QStringList& r : files) {
        QString folder = r[2].mid(3);
        folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // Sixteen bytes whatever the list says: this test neither verifies nor restores, so the
        // lengths are never compared.
        writeBytes(d + QLatin1Char('/') + r[3] + QLatin1Char('/') + folder + r[0], QByteArray(16, 'x'));
    }
    FILINF* v = startViewer(d);
    ASSERT_TRUE(startupLoaded());
    choose("Combo2", QStringLiteral("All Files"));
    ASSERT_NO_FATAL_FAILURE(grab(v, QStringLiteral("viewer-incremental")));
    button("Command11")->click();
    ASSERT_NO_FATAL_FAILURE(grab(v, QStringLiteral("viewer-incremental-complete")));
}

TEST_F(ViewerScreens, EncryptedDisc)
{
    const QString password = QStringLiteral("Correct Horse 7");
    const QString d = discFolder(QStringLiteral("enc"));
    const QString dated = QStringLiteral("09/03/2024");
    writeNfo(d, QStringLiteral("ENCRYPT Backup Manual"), QStringLiteral("1 of 1"), QStringLiteral("Dated 9/3/2024"));
    const QVector<QStringList> files = {
        rec(QStringLiteral("return-2023.pdf"), 335937536, QStringLiteral("C:\\Users\\Ann\\Documents\\Tax\\"),
            QStringLiteral("pdf"), dated),
        rec(QStringLiteral("passport scan.jpg"), 812004, QStringLiteral("C:\\Users\\Ann\\Documents\\Papers\\"),
            QStringLiteral("jpg"), dated)};
    writeList(d + QStringLiteral("/Ebackuplist1.csv"), files);
    QVector<QStringList> all;
    for (const QStringList& r : files)
        all << (QStringList(r) << QStringLiteral("Disk 1"));
    writeList(d + QStringLiteral("/EFulllist.csv"), all);
    // The lists and the key are all this disc gets; no enciphered files are laid on it, since
    // nothing is opened or restored. 2000 rounds keep the key quick to make and to unlock.
    const cipher::NewPrivateKey key = *cipher::createPrivateKey(password, 2000);
    ASSERT_TRUE(cipher::writeKeyFile(d + QStringLiteral("/KEY"), key.record));
    FILINF* v = startViewer(d);
    ASSERT_TRUE(startupLoaded());
    disctools::Passkey* p = v->passkey();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(waitUntil([p] { return p->isVisible(); }));
    // Part of the password first, so that the picture shows a login being typed; the whole one
    // replaces it before Return is pressed.
    p->passwordBox()->setText(QStringLiteral("Correct Hor"));
    ASSERT_NO_FATAL_FAILURE(grab(p, QStringLiteral("viewer-encrypted-login")));
    p->passwordBox()->setText(password);
    QTest::keyClick(p->passwordBox(), Qt::Key_Return);
    // The main window appears after a successful login, so its visibility also tells that the
    // password was accepted.
    ASSERT_TRUE(waitUntil([v] { return v->isVisible(); }));
    choose("Combo2", QStringLiteral("All Files"));
    ASSERT_NO_FATAL_FAILURE(grab(v, QStringLiteral("viewer-encrypted")));
}

TEST_F(ViewerScreens, Sessions)
{
    const QString root = discFolder(QStringLiteral("sessions"));
    // Lays one complete session into the folder `d`: the description, the disc's own list and the
    // set's list. The sessions differ in kind, date and the name of their document, which makes
    // them easy to tell apart in the pictures.
    auto session = [this](const QString& d, const QString& kind, const QString& dated, const QString& file) {
        writeNfo(d, kind, QStringLiteral("1 of 1"), QStringLiteral("Dated ") + dated);
        const QVector<QStringList> files = {
            rec(file, 51200, QStringLiteral("C:\\Users\\Ann\\Documents\\"), QStringLiteral("doc"), dated),
            rec(QStringLiteral("garden.jpg"), 612000, QStringLiteral("C:\\Users\\Ann\\Pictures\\"), QStringLiteral("jpg"),
                dated)};
        writeList(d + QStringLiteral("/Fullbackuplist1.csv"), files);
        QVector<QStringList> all;
        for (const QStringList& r : files)
            all << (QStringList(r) << QStringLiteral("Disk 1"));
        writeList(d + QStringLiteral("/Fulllist.csv"), all);
    };
    // The newest session is at the root and each older one lies inside the next newer: March at
    // the root, February in Session2, January in Session2/Session1.
    session(root, QStringLiteral("FullScheduled Auto"), QStringLiteral("03/03/2024"), QStringLiteral("March report.doc"));
    session(root + QStringLiteral("/Session2"), QStringLiteral("FullScheduled Auto"), QStringLiteral("02/02/2024"),
            QStringLiteral("February report.doc"));
    session(root + QStringLiteral("/Session2/Session1"), QStringLiteral("FullBackup Manual"),
            QStringLiteral("01/01/2024"), QStringLiteral("January report.doc"));
    FILINF* v = startViewer(root);
    ASSERT_TRUE(startupLoaded());
    auto* sessions = child<QComboBox>("Combo4");
    ASSERT_NE(sessions, nullptr);
    // The open list is a window of its own, so a picture of the viewer's window would lack it. The
    // whole screen is taken and cut down to the viewer afterwards.
    sessions->showPopup();
    ASSERT_NO_FATAL_FAILURE(grab(nullptr, QStringLiteral("viewer-sessions-chooser-screen")));
    sessions->hidePopup();
    choose("Combo4", QStringLiteral("Session1"));
    choose("Combo2", QStringLiteral("All Files"));
    ASSERT_NO_FATAL_FAILURE(grab(v, QStringLiteral("viewer-sessions-older")));
    // The chooser's list lies over the window: the window's part of the
    // screen.
    const QRect r = v->frameGeometry();
    // The cut is given as width x height + left + top in screen pixels, for example 800x600+40+30.
    // It fits as long as the window has not moved since the screen was taken. `+repage` drops the
    // offset that the cut would otherwise keep in the file.
    ASSERT_TRUE(run(QStringLiteral("convert"),
                    {picture(QStringLiteral("viewer-sessions-chooser-screen")), QStringLiteral("-crop"),
                     QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()),
                     QStringLiteral("+repage"), picture(QStringLiteral("viewer-sessions-chooser"))}));
    // The whole screen was needed just for the cut and is not one of the pictures to keep.
    QFile::remove(picture(QStringLiteral("viewer-sessions-chooser-screen")));
}

// Cvrj on the discs of a split file.
class RejoinScreens : public RejoinFixture<Screens> {
protected:
    // A file of `size` bytes (sparse: a few blocks of data) split as the
    // large-file window splits it, for discs of `capacity` bytes.
    SplitSet splitSparse(const QString& name, qint64 size, qint64 capacity)
    {
        const QString root = tmpPath(QStringLiteral("sets/shots"));
        const QString original = originalOf(root, name);
        // The folder has to be there first, because opening a QFile creates the file but no
        // folders.
        QDir().mkpath(QFileInfo(original).path());
        QFile f(original);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The size comes first and leaves a hole; the 64 KB written at the middle then give the
        // file some real data. EXPECT is used because ASSERT cannot stand in a function that
        // returns a value.
        EXPECT_TRUE(f.resize(size));
        EXPECT_TRUE(f.seek(size / 2));
        f.write(QByteArray(65536, 'v'));
        // Closed before the split, so that buffered bytes are in the file when it is read.
        f.close();
        return splitOriginal(root, name, size, capacity, QStringLiteral("14/03/2024"), 600000);
    }
};

TEST_F(RejoinScreens, Rejoin)
{
    const QString name = QStringLiteral("Family holidays 2019 - Tuscany and Umbria, full master copy.mkv");
    // 900,000,000 bytes on discs of 300,000,000 make three pieces, which the box for the third
    // disc below relies on.
    const SplitSet s = splitSparse(name, 900000000, 300000000);
    ASSERT_EQ(s.discs, 3);
    QStringList discs;
    for (int disc = 1; disc <= 3; ++disc)
        discs << layDisc(s, disc, QStringLiteral("disc%1").arg(disc), disc == 1);
    const QString target = tmpPath(QStringLiteral("home/Restored videos"));
    QDir().mkpath(target);
    // The boxes carry Cvrj's title, as its start sets it.
    platform::setMessageBoxTitle(QStringLiteral("Corvane  -  Rejoin File"));
    // Starts from the first disc alone; the other two are offered as the join asks for them.
    // `discs` counts from 0, so disc 1 is at 0.
    startRejoin(discs.at(0));
    ASSERT_EQ(rejoinEnded, 0);
    disctools::Passkey* p = window()->passkey();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(waitUntil([p] { return p->isVisible(); }));
    p->passwordBox()->setText(QStringLiteral("secret"));
    ASSERT_NO_FATAL_FAILURE(grab(p, QStringLiteral("rejoin-password")));
    ASSERT_TRUE(login());
    ASSERT_NO_FATAL_FAILURE(grab(window(), QStringLiteral("rejoin-join")));
    // The join under way, a quarter through the first piece or more.
    watcher.when(
        [this] {
            // The bar must be past a fifth of its maximum: with a maximum of 100 the state holds
            // from 21.
            auto* bar = child<QProgressBar>("pb1");
            return window() && window()->isVisible() && bar && bar->isVisible()
                && bar->value() > bar->maximum() / 5;
        },
        [this] { return window(); }, QStringLiteral("rejoin-progress"));
    // Called when the join wants another disc. `script.shown` already includes the present box, so
    // its size gives the place of the next disc: at the first box n is 1 and discs.at(1) is disc
    // 2, at the second n is 2 and gives disc 3.
    script.onInsertDisc = [&](const QString& text) {
        const int n = int(script.shown.size());
        if (n == 2) {
            // The box as the program shows it, taken and answered.
            platform::setMessageBoxes(nullptr);
            // Set before the box opens, because MsgBox() does not return until it is answered. The
            // timer fires in the box's own event loop, takes the picture and closes the box with
            // Escape; without it the test would hang.
            QTimer::singleShot(800, [] {
                if (QWidget* box = QApplication::activeModalWidget()) {
                    grabNow(box, QStringLiteral("rejoin-insert-disc"));
                    QTest::keyClick(box, Qt::Key_Escape);
                }
            });
            // The real box repeats the icon, buttons and title of the one the script has just
            // received. Its answer is dropped: the Yes returned below is what the join gets.
            const auto& asked = script.shown.last();
            platform::MsgBox(text, asked.icon, asked.buttons, asked.title, window());
            // The script takes over again, so later boxes are answered and recorded without a
            // user.
            platform::setMessageBoxes(&script);
        }
        // Just the disc asked for is in the drive, as when a user changes discs by hand.
        offerOnly({discs.at(n)});
        return int(platform::MsgYes);
    };
    // The progress is shown every tick of the program's clock: a fast clock
    // shows it within the piece.
    platform::clock().setSpeed(0.01);
    // Returns when the join has ended; both requested pictures are taken while it runs, one by the
    // watcher's timer and one from the box above.
    ASSERT_TRUE(joinInto(target));
    // The text is compared exactly, including its closing space.
    EXPECT_EQ(script.texts().last(), QStringLiteral("File Merged "));
    expectTaken({QStringLiteral("rejoin-progress"), QStringLiteral("rejoin-insert-disc")});
    // The title is shared by the whole process, so the main program's is put back for tests that
    // follow.
    platform::setMessageBoxTitle(QStringLiteral("   Corvane"));
}
