#pragma once

// Shared by the writer-configuration tests: a fixture that opens the
// window as the menu item does, and a scripted burning control with the
// few answers the plain scripted one does not give (speeds a device settles
// on, data left in the cache, a verification whose end the test decides).

#include "support/ScriptedBurner.h"
#include "burner/VirtualDrives.h"
#include "discs/CONFIG.h"
#include "discs/ConfigSpeeds.h"
#include "shell/ACCDATA.h"
#include "shell/Form.h"
#include "shell/MenuItems.h"
#include "shell/RunContext.h"
#include "support/Fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QDir>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSqlQuery>
#include <deque>

// Holds a window a test inspects: the window may be unloaded meanwhile (a
// sole burner's save closes it on a timer of its own, which a busy machine
// can let run out before the test looks), but it is not deleted before the
// keeper goes; what it showed stays readable.
class WindowKeeper : public QObject {
public:
    WindowKeeper() = default;
    ~WindowKeeper() override
    {
        if (m_window) {
            m_window->removeEventFilter(this);
            if (m_deleteAsked)
                delete m_window.data();
        }
    }
    void hold(QWidget* w)
    {
        m_window = w;
        if (w)
            w->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == m_window && e->type() == QEvent::DeferredDelete) {
            m_deleteAsked = true;
            return true;
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
    bool m_deleteAsked = false;
};

class ConfigBurner : public ScriptedBurner {
    Q_OBJECT
public:
    using ScriptedBurner::ScriptedBurner;

    // What WriteSpeed answers after SetDeviceSpeed(s): readings[s]; a speed
    // without a reading falls back to the plain control's answer.
    QHash<int, int> readings;
    int maxSpeed = -1; // -1: the device's own maximum
    qint64 cachePosition = 0;
    // A verification the test ends itself: VerifyDisc starts nothing, State
    // answers `verifyStates` in turn, then idle, until the test sends the
    // events.
    bool holdVerify = false;
    std::deque<int> verifyStates;
    bool verifying = false;

    int MaxWriteSpeed() override { return maxSpeed >= 0 ? maxSpeed : ScriptedBurner::MaxWriteSpeed(); }
    int WriteSpeed() override
    {
        return readings.contains(lastSet()) ? readings.value(lastSet()) : ScriptedBurner::WriteSpeed();
    }
    qint64 CachePosition() override { return cachePosition; }
    bool VerifyDisc(bool stop, bool all) override
    {
        if (!holdVerify)
            return ScriptedBurner::VerifyDisc(stop, all);
        calls << QStringLiteral("VerifyDisc(%1,%2)").arg(stop ? 1 : 0).arg(all ? 1 : 0);
        verifying = true;
        return true;
    }
    int State() override
    {
        if (holdVerify && verifying) {
            if (verifyStates.empty())
                return StateIdle;
            const int s = verifyStates.front();
            verifyStates.pop_front();
            return s;
        }
        return ScriptedBurner::State();
    }
    // Ends a held verification: the file events, then the final one.
    void endVerify(const QVector<bool>& filesFailed, bool failed)
    {
        verifying = false;
        for (int i = 0; i < filesFailed.size(); ++i)
            emit OnVerifyDone(SelectedDevice(), i, filesFailed[i]);
        emit OnVerifyDone(SelectedDevice(), -1, failed);
    }

    int lastSet() const { return askedWriteSpeed(); }
};

// Notes every window of the program that is shown, by its name.
class ShowRecorder : public QObject {
public:
    ShowRecorder() { qApp->installEventFilter(this); }
    ~ShowRecorder() override { qApp->removeEventFilter(this); }
    QStringList shown;
    int count(const QString& form) const { return static_cast<int>(shown.count(form)); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show) {
            if (auto* f = qobject_cast<Form*>(o))
                shown << f->formName();
        }
        return false;
    }
};

class ConfigTest : public CorvaneTest {
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        // The virtual drives of this test's own settings.
        burner::VirtualDrives::reload();
    }

    void TearDown() override
    {
        forms::unloadAll();
        settle();
        ScriptedBurner::uninstall();
        CorvaneTest::TearDown();
    }

    // Every burning control made from now on is a ConfigBurner set up by `setup`.
    void useBurner(std::function<void(ConfigBurner*)> setup = {})
    {
        burners.clear();
        MCDBControl::setFactory([this, setup](QObject* parent) -> MCDBControl* {
            auto* b = new ConfigBurner(parent);
            if (setup)
                setup(b);
            burners.append(QPointer<ConfigBurner>(b));
            return b;
        });
    }

    // The control of the writer configuration.
    ConfigBurner* configBurner()
    {
        CONFIG* w = config();
        return w ? qobject_cast<ConfigBurner*>(w->mcdb()) : nullptr;
    }

    static CONFIG* config() { return forms::get<CONFIG>(QStringLiteral("CONFIG")); }

    // The menu item "Configure Device Writer", then waits until the
    // detection is over. With a keeper the window is held from its load on
    // and returned also when it has been unloaded meanwhile.
    CONFIG* openConfig(WindowKeeper* keeper = nullptr)
    {
        ctx().DeviceChangeAllowed = 0;
        MenuItems::CONDEV_Click();
        EXPECT_EQ(ctx().BusyFlag, 1);
        EXPECT_EQ(ctx().BackupMode, 1);
        auto* w = config();
        EXPECT_NE(w, nullptr);
        if (!w)
            return nullptr;
        EXPECT_FALSE(w->isVisible());
        EXPECT_TRUE(requests::isArmed(QStringLiteral("CONFIG.StartDeviceDetection")));
        if (keeper)
            keeper->hold(w);
        EXPECT_TRUE(waitUntil([] {
            return ctx().DeviceChangeAllowed == 1 && !forms::isLoaded(QStringLiteral("AutoDetect"));
        }));
        return keeper ? w : config();
    }

    template <class T>
    static T* child(QWidget* w, const char* name)
    {
        return w ? w->findChild<T*>(QLatin1String(name)) : nullptr;
    }
    static QString text(QWidget* w, const char* label)
    {
        auto* l = child<QLabel>(w, label);
        return l ? l->text() : QStringLiteral("<no %1>").arg(QLatin1String(label));
    }
    static QStringList items(QComboBox* box)
    {
        QStringList out;
        for (int i = 0; box && i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }
    static void click(QWidget* w, const char* button)
    {
        auto* b = child<QPushButton>(w, button);
        ASSERT_NE(b, nullptr) << button;
        ASSERT_TRUE(b->isEnabled()) << button;
        b->click();
    }
    // Chooses an entry of a list as a user does.
    static void choose(QComboBox* box, int index)
    {
        ASSERT_NE(box, nullptr);
        box->setCurrentIndex(index);
        emit box->activated(index);
    }

    // "Test Device && Save as Default", then what the first-disc dialog does
    // with a ready disc: it shows the test frame and arms the request.
    void startTestBurn(CONFIG* w)
    {
        click(w, "Command4");
        ASSERT_TRUE(forms::isLoaded(QStringLiteral("InsertDisk")));
        ASSERT_FALSE(w->isVisible());
        child<QWidget>(w, "Frame5")->setVisible(true);
        ASSERT_TRUE(requests::arm(QStringLiteral("CONFIG.StartTestBurn"), 1000));
    }
    // Waits for the end of a test: a failure on show, the Success window, or
    // the end of the program.
    bool waitForVerdict()
    {
        return waitUntil([this] {
            CONFIG* w = config();
            const bool failed = w && child<QWidget>(w, "Frame6")->isVisible() && w->isVisible();
            return failed || forms::isLoaded(QStringLiteral("Success")) || programEnded > 0;
        });
    }

    // The settings row: WRITEDEV, WRITESPEED, WRITEADDR.
    struct Stored {
        int dev = -2;
        int speed = -2;
        QString address;
    };
    Stored stored()
    {
        Stored s;
        ACCDATA::OpenDataDatabase();
        ACCDATA::Recordset& rs = ACCDATA::DbRecordset();
        if (!rs.open(QStringLiteral("userdata")) || rs.eof())
            return s;
        s.dev = rs.field(QStringLiteral("WRITEDEV")).toInt();
        s.speed = rs.field(QStringLiteral("WRITESPEED")).toInt();
        s.address = rs.field(QStringLiteral("WRITEADDR")).toString();
        rs.close();
        return s;
    }

    int logCount(const QString& text)
    {
        int n = 0;
        for (const QStringList& row : logRows())
            n += row.contains(text) ? 1 : 0;
        return n;
    }

    QList<QPointer<ConfigBurner>> burners;
};
