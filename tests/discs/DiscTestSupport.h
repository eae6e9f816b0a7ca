#pragma once

#include "burner/MCDBControl.h"
#include "support/RecordingBurnControl.h"
#include "burner/VirtualDrives.h"
#include "discs/DiscDialog.h"
#include "platform/Clock.h"
#include "shell/Form.h"
#include "app/FormCatalog.h"
#include "shell/RunContext.h"
#include "support/Fixture.h"

#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <utility>
#include <memory>

// A disc in a drive as a few numbers, answered by a burning control that
// plays each erase's end as a queued event. For the answers a virtual disc
// cannot give: a failed call (-1 for a yes/no answer), a drive that is not
// ready, an erase that fails or that leaves the disc unwritable.
struct DiscScript {
    qint64 total = 2295104;
    qint64 free = 2295104;
    int writable = 1;  // 1 True, 0 False, anything else: the call failed
    int erasable = 1;
    int sessions = 0;
    QString label;
    std::deque<int> ready;  // answers of TestUnitReady in turn; then readyAfter
    int readyAfter = 1;
    std::deque<bool> eraseFails; // outcome of each erase in turn; then success
    // What a successful erase leaves (quick, full); nullptr: a blank of the
    // same size, writable.
    std::function<void(DiscScript&, bool quick)> afterErase;
    int state = 0;        // what State() answers
    int eraseMs = 300;    // how long an erase takes (program clock)
    // With eraseMs -1 an erase runs until the test takes this out and calls
    // it (set while such an erase runs): what is watched during it then has
    // all the time it needs, however slowly a loaded machine runs the window.
    std::function<void()> endErase;
    // Answer of Erasable() asked again after the panel is filled (the
    // erase dialog's second question); -2 keeps `erasable`.
    int erasableAgain = -2;
};

class ScriptedDisc : public RecordingBurnControl {
    Q_OBJECT
public:
    ScriptedDisc(std::shared_ptr<DiscScript> script, QStringList* calls, QObject* parent)
        : RecordingBurnControl(parent)
        , s(std::move(script))
        , log(calls)
    {
        // One writer that reports no speed, selected from the start; the disc
        // in it is the script's, shared with the test.
        devices = {Device{QStringLiteral("Scripted Writer"), QStringLiteral("scripted:0"), true, 0}};
        RecordingBurnControl::SelectDevice(0);
    }

    bool SelectDevice(int id) override
    {
        note(QStringLiteral("SelectDevice %1").arg(id));
        return RecordingBurnControl::SelectDevice(id);
    }

    int TestUnitReady() override
    {
        int a = s->readyAfter;
        if (!s->ready.empty()) {
            a = s->ready.front();
            s->ready.pop_front();
        }
        note(QStringLiteral("TestUnitReady %1").arg(a));
        return a;
    }
    int Writable() override { return s->writable; }
    int Erasable() override
    {
        // The erase dialog asks twice per detection: the panel, then again.
        ++erasableAsked;
        if (erasableAsked % 2 == 0 && s->erasableAgain != -2)
            return s->erasableAgain;
        return s->erasable;
    }
    int SessionsOnDisc() override { return s->sessions; }
    qint64 TotalBlocksOnDisc() override { return s->total; }
    qint64 FreeBlocksOnDisc() override { return s->free; }
    QString ReadVolumeLabelOfDisc(int) override { return s->label; }
    bool EraseDisc(bool quick) override
    {
        auto* w = qobject_cast<QWidget*>(parent());
        note(QStringLiteral("%1 erase: %2").arg(quick ? QStringLiteral("quick") : QStringLiteral("full"),
                                                w ? w->windowTitle() : QString()));
        bool fails = false;
        if (!s->eraseFails.empty()) {
            fails = s->eraseFails.front();
            s->eraseFails.pop_front();
        }
        auto done = [this, quick, fails] {
            if (!fails) {
                if (s->afterErase) {
                    s->afterErase(*s, quick);
                } else {
                    s->free = s->total;
                    s->writable = 1;
                    s->sessions = 0;
                }
            }
            emit OnEraseDone(0, fails);
        };
        if (s->eraseMs < 0)
            s->endErase = done;
        else
            QTimer::singleShot(platform::clock().scaled(s->eraseMs), this, done);
        return true;
    }
    bool EjectMedium() override
    {
        note(QStringLiteral("EjectMedium"));
        return true;
    }

    int State() override { return s->state; }

    std::shared_ptr<DiscScript> s;

private:
    void note(const QString& line)
    {
        if (log)
            log->append(line);
    }
    QStringList* log;
    int erasableAsked = 0;
};

// A window that stands for a receiver of a disc dialog's hand-on: it notes
// how many locks were recorded when it loaded, and its request unloads the
// dialog as the real receivers do (none when `dialog` is empty, so a test
// can still look at the dialog after its hand-on).
class FakeReceiver : public Form {
    Q_OBJECT
public:
    FakeReceiver(const QString& name, const QStringList& requestNames, const QString& dialog,
                 platform::RecordingSystem* sys)
        : Form(name)
        , m_sys(sys)
    {
        for (const QString& r : requestNames) {
            addRequest(r, [this, r, dialog] {
                fired << r;
                if (!dialog.isEmpty())
                    forms::unload(dialog);
            });
        }
        // The writer configuration's test-burn frame, hidden at design.
        auto* frame = new QWidget(this);
        frame->setObjectName(QStringLiteral("Frame5"));
        frame->hide();
    }
    void onLoad() override { locksAtLoad = m_sys->count(QStringLiteral("lock")); }

    int locksAtLoad = -1;
    QStringList fired;

private:
    platform::RecordingSystem* m_sys;
};

class DiscTest : public CorvaneTest {
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        script = std::make_shared<DiscScript>();
    }

    void TearDown() override
    {
        forms::unloadAll();
        settle();
        MCDBControl::setFactory(nullptr);
        for (const QString& n : fakes)
            forms::unregisterForm(n);
        fakes.clear();
        // Whatever a fake replaced comes back for the next test.
        registerCorvaneForms();
        if (usedVirtualDrive)
            burner::VirtualDrives::setConfigured({});
        CorvaneTest::TearDown();
    }

    // Every burning control made from now on plays `script`.
    void useScript()
    {
        auto s = script;
        QStringList* log = &calls;
        MCDBControl::setFactory([s, log](QObject* parent) { return new ScriptedDisc(s, log, parent); });
        ctx().WriterIndex = 0;
    }

    // One virtual drive of the given kind for this test, selected as the
    // configured writer; its tray is empty unless `blank` is true.
    void useVirtualDrive(burner::MediumKind kind, bool blank)
    {
        usedVirtualDrive = true;
        burner::VirtualDriveConfig c;
        c.name = driveName;
        c.folder = tmpPath(QStringLiteral("virtualdrive"));
        c.kind = kind;
        burner::VirtualDrives::setConfigured({c});
        // Made as the user who configures it makes it (with a blank, which
        // an empty tray gives back).
        burner::VirtualDrives::makeDrive(driveName);
        if (blank)
            burner::VirtualDrives::insertBlank(driveName, kind);
        else if (burner::VirtualDrives::hasDisc(driveName))
            burner::VirtualDrives::eject(driveName);
        std::unique_ptr<MCDBControl> m(MCDBControl::create());
        ctx().WriterIndex = m->FindDevice(burner::VirtualDrives::address(driveName));
        ASSERT_GE(ctx().WriterIndex, 0);
    }

    // Burns one small file onto the disc in the virtual drive.
    void putDataOnVirtualDisc()
    {
        const QString file = makeFile(QStringLiteral("data/report.txt"), QByteArray(50000, 'x'));
        std::unique_ptr<MCDBControl> m(MCDBControl::create());
        m->SelectDevice(ctx().WriterIndex);
        m->ClearAll();
        ASSERT_NE(m->InsertFile(QStringLiteral("\\"), file), 0);
        QSignalSpy spy(m.get(), &MCDBControl::OnWriteDone);
        ASSERT_NE(m->Burn(), 0) << m->ErrorString().toStdString();
        ASSERT_TRUE(spy.wait(60000));
        ASSERT_FALSE(spy.first().at(1).toBool());
        ASSERT_LT(m->FreeBlocksOnDisc(), m->TotalBlocksOnDisc());
    }

    // Registers a stand-in receiver under `name` for this test.
    void registerFake(const QString& name, const QStringList& requests, const QString& dialog)
    {
        fakes << name;
        platform::RecordingSystem* s = &sys;
        forms::registerForm(name, [=] { return new FakeReceiver(name, requests, dialog, s); });
    }

    template <class T = DiscDialog>
    T* dialog(const QString& name)
    {
        return forms::get<T>(name);
    }

    // Presses a button of a dialog as a user would.
    static void press(DiscDialog* d, const char* button)
    {
        auto* b = d->findChild<QPushButton*>(QLatin1String(button));
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isEnabled()) << button;
        b->click();
    }

    bool armed(const QString& entry) const { return requests::armLog().contains(entry); }
    int logCount(const QString& text)
    {
        int n = 0;
        for (const QStringList& row : logRows())
            n += row.contains(text) ? 1 : 0;
        return n;
    }
    QStringList erases() const { return calls.filter(QStringLiteral("erase:")); }

    std::shared_ptr<DiscScript> script;
    QStringList calls;
    QStringList fakes;
    bool usedVirtualDrive = false;
    const QString driveName = QStringLiteral("Test Virtual DVD-RW");
};
