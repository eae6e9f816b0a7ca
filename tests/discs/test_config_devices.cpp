// The writer configuration's device list: the detection and its three
// endings, the save without a test, Exit, the device found again by its
// address, the views, and the device under test standing in for the
// configured writer while the first-disc dialog looks for the disc.

#include "test_config_support.h"
#include "support/FreshDatabase.h"

#include "discs/InsertDisk.h"

#include <QFile>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTest>

namespace {

using Device = ScriptedBurner::Device;

Device dev(const QString& name, const QString& address, bool burner = true)
{
    return Device{name, address, burner, 22160};
}

class ConfigDevices : public ConfigTest {
protected:
    void useDevices(const QVector<Device>& devices)
    {
        useBurner([devices](ConfigBurner* b) { b->devices = devices; });
    }
    static QComboBox* devices(CONFIG* w) { return child<QComboBox>(w, "cbDevices"); }
};

TEST_F(ConfigDevices, FirstConfigurationWithOneBurnerIsSavedAtOnceWithoutShowingTheWindow)
{
    useDevices({dev(QStringLiteral("0:0:0,D: Reader"), QStringLiteral("adr-r"), false),
                dev(QStringLiteral("1:0:0,E: Writer"), QStringLiteral("adr-w"))});
    ShowRecorder shows;
    // The window closes on its own timer after the save, maybe before this
    // test looks: it is held.
    WindowKeeper keeper;
    CONFIG* w = openConfig(&keeper);
    ASSERT_NE(w, nullptr);
    // Both devices are listed; the sole burner is chosen and stored with
    // the speed factor of a new installation.
    EXPECT_EQ(items(devices(w)), QStringList({"0:0:0,D: Reader", "1:0:0,E: Writer"}));
    EXPECT_EQ(devices(w)->currentIndex(), 1);
    const Stored s = stored();
    EXPECT_EQ(s.dev, 1);
    EXPECT_EQ(s.address, QStringLiteral("adr-w"));
    EXPECT_EQ(s.speed, 0);
    EXPECT_EQ(ctx().WriterIndex, 1);
    EXPECT_TRUE(requests::armLog().contains(QStringLiteral("CONFIG.CloseAfterSave 5000")));
    // The window owns the program until it has closed.
    EXPECT_TRUE(!forms::isLoaded(QStringLiteral("CONFIG")) || ctx().BusyFlag == 1);
    EXPECT_TRUE(boxes.shown.isEmpty());
    ASSERT_TRUE(waitUntil([] { return !forms::isLoaded(QStringLiteral("CONFIG")); }));
    EXPECT_EQ(ctx().BusyFlag, 0);
    EXPECT_EQ(shows.count(QStringLiteral("CONFIG")), 0);
    EXPECT_EQ(shows.count(QStringLiteral("AutoDetect")), 1);
    EXPECT_TRUE(logRows().isEmpty());
}

TEST_F(ConfigDevices, SeveralBurnersAskForAChoiceAndExitStoresNothing)
{
    useDevices({dev(QStringLiteral("0:0:0,C: Reader"), QStringLiteral("a0"), false), dev(QStringLiteral("1:0:0,D: One"), QStringLiteral("a1")),
                dev(QStringLiteral("2:0:0,E: Reader"), QStringLiteral("a2"), false), dev(QStringLiteral("3:0:0,F: Three"), QStringLiteral("a3"))});
    CONFIG* w = openConfig();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(boxes.texts(), QStringList{QStringLiteral(
                                 "There are multiple burning devices available, you must select your default device now!")});
    EXPECT_EQ(boxes.shown.first().icon, platform::MsgIcon::Critical);
    EXPECT_EQ(devices(w)->currentIndex(), 1);
    EXPECT_EQ(child<QLineEdit>(w, "Text1")->text(), QStringLiteral("1:0:0,D: One"));
    EXPECT_EQ(child<QLineEdit>(w, "Text3")->text(), QStringLiteral("Device Writable"));
    EXPECT_EQ(ctx().WriterIndex, 1);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->banner(), QStringLiteral("Image3"));
    EXPECT_EQ(w->heightTwips(), 3240);
    EXPECT_FALSE(child<QStatusBar>(w, "SB1")->isVisible());
    click(w, "Command5");
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("CONFIG")));
    EXPECT_EQ(stored().dev, 1000);
    // The choice went with the window: no writer is configured.
    EXPECT_EQ(ctx().WriterIndex, 1000);
    EXPECT_EQ(ctx().BusyFlag, 0);
    EXPECT_EQ(ctx().BackupMode, 1);
}

TEST_F(ConfigDevices, ConfiguredDeviceGoneLeavesTheListWithoutAChoice)
{
    useDevices({dev(QStringLiteral("A"), QStringLiteral("a")), dev(QStringLiteral("B"), QStringLiteral("b"))});
    ctx().WriterIndex = 2;
    CONFIG* w = openConfig();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(devices(w)->count(), 2);
    EXPECT_EQ(devices(w)->currentIndex(), -1);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(stored().dev, 1000);
    EXPECT_TRUE(child<QLineEdit>(w, "Text1")->text().isEmpty());
    // With no device chosen there is nothing to save.
    EXPECT_FALSE(child<QPushButton>(w, "Command9")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(w, "Command4")->isEnabled());
}

TEST_F(ConfigDevices, NoBurnerSelectsNothing)
{
    useDevices({dev(QStringLiteral("Reader"), QStringLiteral("r"), false)});
    CONFIG* w = openConfig();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(devices(w)->currentIndex(), -1);
    EXPECT_EQ(ctx().WriterIndex, 1000);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(stored().dev, 1000);
    EXPECT_FALSE(child<QPushButton>(w, "Command9")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(w, "Command4")->isEnabled());
}

TEST_F(ConfigDevices, NegativeIndexTakesTheFirstDevice)
{
    useDevices({dev(QStringLiteral("0:0:0,D: First"), QStringLiteral("a")), dev(QStringLiteral("B"), QStringLiteral("b"))});
    ctx().WriterIndex = -1;
    CONFIG* w = openConfig();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(devices(w)->currentIndex(), 0);
    EXPECT_EQ(w->panelText(1), QStringLiteral("D: First"));
    EXPECT_EQ(configBurner()->SelectedDevice(), 0);
}

// The stored writer is found again by its address when the devices come in
// another order; the list index stays what is stored, the address beside it.
TEST_F(ConfigDevices, DeviceFoundAgainByItsAddressWhenTheOrderChanges)
{
    ACCDATA::SaveWriterIndexValue(1, QStringLiteral("adr-b"));
    resetContext();
    ACCDATA::LoadUserData();
    ASSERT_EQ(ctx().WriterIndex, 1);
    ASSERT_EQ(ctx().WriterAddress, QStringLiteral("adr-b"));
    // A new drive came first.
    useDevices({dev(QStringLiteral("0:0:0,C: New"), QStringLiteral("adr-new")), dev(QStringLiteral("1:0:0,D: A"), QStringLiteral("adr-a")),
                dev(QStringLiteral("2:0:0,E: B"), QStringLiteral("adr-b"))});
    CONFIG* w = openConfig();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(devices(w)->currentIndex(), 2);
    EXPECT_EQ(child<QLineEdit>(w, "Text1")->text(), QStringLiteral("2:0:0,E: B"));
    EXPECT_EQ(w->panelText(1), QStringLiteral("E: B"));
    EXPECT_EQ(configBurner()->SelectedDevice(), 2);
    EXPECT_EQ(ctx().WriterIndex, 2);
    // Saved, the new index goes with the same address.
    click(w, "Command9");
    const Stored s = stored();
    EXPECT_EQ(s.dev, 2);
    EXPECT_EQ(s.address, QStringLiteral("adr-b"));
}

// A stored address found nowhere: the device at the stored place may be
// another one, so the window asks for the writer as when none is configured.
// The settings keep what they hold until the user saves.
TEST_F(ConfigDevices, UnknownAddressAsksForTheWriterAsWhenNoneIsConfigured)
{
    ACCDATA::SaveWriterIndexValue(1, QStringLiteral("adr-gone"));
    resetContext();
    ACCDATA::LoadUserData();
    useDevices({dev(QStringLiteral("A"), QStringLiteral("adr-a")), dev(QStringLiteral("B"), QStringLiteral("adr-b"))});
    CONFIG* w = openConfig();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral(
                                 "There are multiple burning devices available, you must select your default device now!")});
    EXPECT_EQ(devices(w)->currentIndex(), 0);
    EXPECT_TRUE(w->isVisible());
    const Stored s = stored();
    EXPECT_EQ(s.dev, 1);
    EXPECT_EQ(s.address, QStringLiteral("adr-gone"));
}

// The same with one burner there now (another virtual drive, say): it is
// chosen and the window shows, to be tested or saved; it is not stored
// untested, as a first configuration's sole burner is, and Exit leaves no
// writer configured.
TEST_F(ConfigDevices, UnknownAddressWithOneBurnerShowsItAndStoresNothing)
{
    ACCDATA::SaveWriterIndexValue(1, QStringLiteral("adr-gone"));
    resetContext();
    ACCDATA::LoadUserData();
    useDevices({dev(QStringLiteral("0:0:0,C: Reader"), QStringLiteral("adr-r"), false),
                dev(QStringLiteral("1:0:0,D: Now"), QStringLiteral("adr-now"))});
    requests::armLog().clear();
    CONFIG* w = openConfig();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(devices(w)->currentIndex(), 1);
    EXPECT_EQ(child<QLineEdit>(w, "Text1")->text(), QStringLiteral("1:0:0,D: Now"));
    EXPECT_TRUE(child<QPushButton>(w, "Command4")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(w, "Command9")->isEnabled());
    EXPECT_FALSE(requests::armLog().contains(QStringLiteral("CONFIG.CloseAfterSave 5000")));
    Stored s = stored();
    EXPECT_EQ(s.dev, 1);
    EXPECT_EQ(s.address, QStringLiteral("adr-gone"));
    click(w, "Command5");
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("CONFIG")));
    s = stored();
    EXPECT_EQ(s.dev, 1);
    EXPECT_EQ(s.address, QStringLiteral("adr-gone"));
    EXPECT_EQ(ctx().WriterIndex, 1000);
    EXPECT_EQ(ctx().BusyFlag, 0);
}

TEST_F(ConfigDevices, ChoosingAnotherDeviceThenSavingWithoutATest)
{
    useDevices({dev(QStringLiteral("0:0:0,D: One"), QStringLiteral("a")), dev(QStringLiteral("1:0:0,E: Two"), QStringLiteral("b")),
                dev(QStringLiteral("2:0:0,F: Reader"), QStringLiteral("c"), false)});
    ctx().WriterIndex = 0;
    CONFIG* w = openConfig();
    ASSERT_NE(w, nullptr);
    ShowRecorder shows;
    ConfigBurner* b = configBurner();
    b->calls.clear();
    // A reader: the saves are refused by their buttons.
    choose(devices(w), 2);
    EXPECT_EQ(shows.count(QStringLiteral("ChangeDev")), 1);
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("ChangeDev")));
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(b->calls.contains(QStringLiteral("SelectDevice(2)")));
    EXPECT_EQ(w->panelText(1), QStringLiteral("F: Reader"));
    EXPECT_EQ(child<QLineEdit>(w, "Text3")->text(), QStringLiteral("Device Not Writable"));
    EXPECT_FALSE(child<QPushButton>(w, "Command9")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(w, "Command4")->isEnabled());
    // The second writer, at 16x.
    choose(devices(w), 1);
    EXPECT_EQ(shows.count(QStringLiteral("ChangeDev")), 2);
    EXPECT_EQ(child<QLineEdit>(w, "Text1")->text(), QStringLiteral("1:0:0,E: Two"));
    EXPECT_TRUE(child<QPushButton>(w, "Command9")->isEnabled());
    auto* speed1 = child<QComboBox>(w, "SPEED1");
    const int i16 = speed1->findText(QStringLiteral("16x(2823 KB/s)"));
    ASSERT_GT(i16, 0);
    choose(speed1, i16);
    EXPECT_EQ(ctx().WriteSpeedFactor, 16);
    EXPECT_EQ(stored().dev, 1000); // choosing stores nothing

    requests::armLog().clear();
    click(w, "Command9");
    EXPECT_FALSE(w->isVisible());
    for (const char* n : {"Command9", "Command4", "Command5"})
        EXPECT_FALSE(child<QPushButton>(w, n)->isEnabled()) << n;
    const Stored s = stored();
    EXPECT_EQ(s.dev, 1);
    EXPECT_EQ(s.address, QStringLiteral("b"));
    EXPECT_EQ(s.speed, 16);
    EXPECT_EQ(requests::armLog(), QStringList{QStringLiteral("CONFIG.CloseAfterSave 5000")});
    EXPECT_EQ(ctx().BusyFlag, 1);
    ASSERT_TRUE(waitUntil([] { return !forms::isLoaded(QStringLiteral("CONFIG")); }));
    EXPECT_EQ(ctx().BusyFlag, 0);
    EXPECT_EQ(ctx().WriterIndex, 1);
    EXPECT_TRUE(logRows().isEmpty());
}

// A save without a test that the settings refuse (read-only, their row
// gone, or the speed refused after the writer was taken) says so once,
// stores nothing (the writer goes with its speed or not at all) and leaves
// the window open with the choice, to save again or leave; the writer in use
// stays the stored one.
TEST_F(ConfigDevices, ASaveWithoutATestTheSettingsRefuseKeepsTheWindowOpen)
{
    struct Fault {
        const char* what;
        const char* sql;
    };
    const Fault faults[] = {
        {"a read-only settings database", "PRAGMA query_only = ON"},
        {"the settings row gone", "DELETE FROM userdata"},
        {"the speed refused",
         "CREATE TRIGGER refuse BEFORE UPDATE OF WRITESPEED ON userdata "
         "BEGIN SELECT RAISE(ABORT, 'attempt to write a readonly database'); END"},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.what);
        forms::unloadAll();
        settle();
        freshDatabase(databases::Data);
        useDevices({dev(QStringLiteral("0:0:0,D: One"), QStringLiteral("a")),
                    dev(QStringLiteral("1:0:0,E: Two"), QStringLiteral("b"))});
        ctx().WriterIndex = 0;
        ctx().WriterAddress = QStringLiteral("a");
        ASSERT_TRUE(ACCDATA::SaveWriterIndexValue(0, QStringLiteral("a")));
        CONFIG* w = openConfig();
        ASSERT_NE(w, nullptr);
        choose(devices(w), 1);
        ASSERT_TRUE(child<QPushButton>(w, "Command9")->isEnabled());
        boxes.clear();
        requests::armLog().clear();
        ACCDATA::OpenDataDatabase();
        ASSERT_TRUE(QSqlQuery(QSqlDatabase::database(ACCDATA::DbConnection())).exec(QString::fromLatin1(f.sql)));
        click(w, "Command9");
        ACCDATA::OpenDataDatabase();
        QSqlQuery(QSqlDatabase::database(ACCDATA::DbConnection())).exec(QStringLiteral("PRAGMA query_only = OFF"));
        EXPECT_EQ(boxes.shown.size(), 1) << boxes.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(requests::armLog().isEmpty()) << requests::armLog().join(QLatin1Char('|')).toStdString();
        for (const char* n : {"Command9", "Command4", "Command5"})
            EXPECT_TRUE(child<QPushButton>(w, n)->isEnabled()) << n;
        EXPECT_EQ(ctx().WriterIndex, 0);
        EXPECT_NE(stored().address, QStringLiteral("b"));
        EXPECT_TRUE(logRows().isEmpty());
    }
}

// The first-disc dialog detects, and erases, the disc in the device that is
// tested, not in the writer configured before; the configured writer comes
// back when the test does not make the new one the default.
TEST_F(ConfigDevices, FirstDiscDialogLooksInTheDeviceUnderTestAndCancelRestoresTheWriter)
{
    ACCDATA::SaveWriterIndexValue(0, QStringLiteral("a"));
    resetContext();
    ACCDATA::LoadUserData();
    useDevices({dev(QStringLiteral("One"), QStringLiteral("a")), dev(QStringLiteral("Two"), QStringLiteral("b"))});
    CONFIG* w = openConfig();
    ASSERT_NE(w, nullptr);
    choose(devices(w), 1);
    click(w, "Command4");
    EXPECT_EQ(ctx().BackupMode, 1);
    auto* dialog = forms::get<InsertDisk>(QStringLiteral("InsertDisk"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->heightTwips(), 4410);
    EXPECT_EQ(w->banner(), QStringLiteral("Image4"));
    EXPECT_TRUE(child<QStatusBar>(w, "SB1")->isVisibleTo(w));
    EXPECT_FALSE(child<QWidget>(w, "Frame7")->isVisibleTo(w));
    EXPECT_EQ(ctx().WriterIndex, 1);
    EXPECT_EQ(ctx().WriterAddress, QStringLiteral("b"));
    auto* dialogBurner = qobject_cast<ConfigBurner*>(dialog->mcdb());
    ASSERT_NE(dialogBurner, nullptr);
    EXPECT_TRUE(dialogBurner->calls.contains(QStringLiteral("SelectDevice(1)")));
    EXPECT_FALSE(dialogBurner->calls.contains(QStringLiteral("SelectDevice(0)")));
    // Cancel in the dialog ends the configuration.
    auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("Command2"));
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    settle();
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("CONFIG")));
    EXPECT_EQ(ctx().BackupMode, 0);
    EXPECT_EQ(ctx().BusyFlag, 0);
    EXPECT_EQ(ctx().WriterIndex, 0);
    EXPECT_EQ(ctx().WriterAddress, QStringLiteral("a"));
    EXPECT_EQ(stored().dev, 0);
}

TEST_F(ConfigDevices, FailurePanelDisplayDevicesAndTaskBoxes)
{
    useBurner([](ConfigBurner* b) { b->medium.writable = false; });
    ctx().WriterIndex = 0;
    CONFIG* w = openConfig();
    ASSERT_NE(w, nullptr);
    startTestBurn(w);
    ASSERT_TRUE(waitForVerdict());
    auto* frame6 = child<QGroupBox>(w, "Frame6");
    EXPECT_TRUE(frame6->isVisible());
    // A click on a task box leaves its tick as it was.
    for (const char* n : {"Check2", "Check4"}) {
        auto* box = child<QCheckBox>(w, n);
        const Qt::CheckState before = box->checkState();
        QTest::mouseClick(box, Qt::LeftButton);
        EXPECT_EQ(box->checkState(), before) << n;
    }
    // Text4 shows its whole text in a box.
    boxes.clear();
    QTest::mousePress(child<QLineEdit>(w, "Text4"), Qt::LeftButton);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown.first().text, child<QLineEdit>(w, "Text4")->text());
    EXPECT_EQ(boxes.shown.first().icon, platform::MsgIcon::None);

    click(w, "Command7");
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->heightTwips(), 3240);
    EXPECT_EQ(w->banner(), QStringLiteral("Image3"));
    EXPECT_TRUE(child<QWidget>(w, "Frame7")->isVisible());
    EXPECT_FALSE(child<QWidget>(w, "Frame5")->isVisible());
    EXPECT_FALSE(child<QStatusBar>(w, "SB1")->isVisible());
    for (const char* n : {"Command8", "Command7", "Command6"})
        EXPECT_FALSE(child<QPushButton>(w, n)->isEnabled()) << n;
    // The next test enables them again.
    w->Command1_Click();
    for (const char* n : {"Command8", "Command7", "Command6"})
        EXPECT_TRUE(child<QPushButton>(w, n)->isEnabled()) << n;
}

} // namespace
