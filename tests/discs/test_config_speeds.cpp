// The write-speed rules of the writer configuration: the conversions, the
// chooser entries a device's probe readings give, and the two choosers.

#include "test_config_support.h"
#include "writer/WriterFormat.h"

#include <QTest>

using namespace configspeeds;
using namespace writer;

namespace {

// ---- conversions and texts ----

TEST(ConfigSpeedRules, RoundsHalvesToTheEvenNeighbour)
{
    EXPECT_EQ(roundHalfEven(0.5), 0);
    EXPECT_EQ(roundHalfEven(1.5), 2);
    EXPECT_EQ(roundHalfEven(2.5), 2);
    EXPECT_EQ(roundHalfEven(3.5), 4);
    EXPECT_EQ(roundHalfEven(2.4999), 2);
    EXPECT_EQ(roundHalfEven(-2.5), -2);
    // 25 steps are exactly 4411.5 KB/s.
    EXPECT_EQ(speedOf(25), 4412);
    EXPECT_EQ(speedOf(4), 706);
    EXPECT_EQ(speedOf(2), 353);
    EXPECT_EQ(speedOf(8), 1412);
    EXPECT_EQ(factorOf(1412), 8);
    EXPECT_EQ(factorOf(2823), 16);
    EXPECT_EQ(factorOf(88), 0);
    EXPECT_EQ(factorOf(89), 1);
}

TEST(ConfigSpeedRules, EntryAndLabelTexts)
{
    EXPECT_EQ(entryText(1412), QStringLiteral("8x(1412 KB/s)"));
    EXPECT_EQ(entryText(50), QStringLiteral("0x(50 KB/s)"));
    EXPECT_EQ(speedLabel(706), QStringLiteral("4x(706 KB/s)"));
    EXPECT_EQ(speedLabel(8 * kSpeedStep), QStringLiteral("8x(1411.68 KB/s)"));
    EXPECT_EQ(speedLabel(3 * kSpeedStep), QStringLiteral("3x(529.38 KB/s)"));
    EXPECT_EQ(statusTextOf(QStringLiteral("1:0:0,E: Plextor PX-716A")), QStringLiteral("E: Plextor PX-716A"));
    EXPECT_EQ(statusTextOf(QStringLiteral("Corvane Virtual DVD-RW")), QStringLiteral("Device: Corvane Virtual DVD-RW"));
    EXPECT_EQ(statusTextOf(QStringLiteral("a,b,c")), QStringLiteral("b,c"));
}

TEST(ConfigSpeedRules, DiscClassesAndNumbers)
{
    EXPECT_EQ(mediaClassText(0), QStringLiteral("Not Detected"));
    EXPECT_EQ(mediaClassText(359844), QStringLiteral("CD Detected"));
    EXPECT_EQ(mediaClassText(399999), QStringLiteral("CD Detected"));
    EXPECT_EQ(mediaClassText(400000), QString());
    EXPECT_EQ(mediaClassText(400001), QStringLiteral("DVD Detected"));
    EXPECT_EQ(mediaClassText(2300000), QString());
    EXPECT_EQ(mediaClassText(4173824), QStringLiteral("DVD DL Detected"));
    EXPECT_EQ(mediaClassText(4200000), QString());
    EXPECT_EQ(mediaClassText(12219392), QString());
    EXPECT_EQ(mediaClassText(-1), QString());
    EXPECT_EQ(formatGeneral(359844 * 0.002), QStringLiteral("719.688"));
    EXPECT_EQ(formatGeneral(2295104 * 0.002), QStringLiteral("4590.208"));
    EXPECT_EQ(formatGeneral(0), QStringLiteral("0"));
    EXPECT_EQ(formatGeneral(1000 * 0.002), QStringLiteral("2"));
    EXPECT_EQ(amountText(0), QStringLiteral("0.000 KB"));
    EXPECT_EQ(amountText(2295104), QStringLiteral("4,590.208 KB"));
    EXPECT_EQ(amountText(12219392), QStringLiteral("24,438.784 KB"));
    EXPECT_EQ(amountText(600000000), QStringLiteral("1,200,000.000 KB"));
}

// ---- the probe of a device, through the window's device list ----

struct ProbeCase {
    const char* name;
    int maxSpeed;              // what the device reports as its maximum
    QVector<int> readings;     // what it settles on at each probe step 1..N
    int factor;                // WriteSpeedFactor before the probe
    QStringList entries;       // the choosers afterwards
    QString shown;             // what both show
    bool speed1Enabled;
};

class SpeedList : public ConfigTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(SpeedList, ProbeReadingsGiveTheEntries)
{
    const ProbeCase& p = GetParam();
    useBurner([&](ConfigBurner* b) {
        b->devices = {ScriptedBurner::Device{QStringLiteral("1:0:0,E: Probe Writer"), QStringLiteral("probe:0"), true,
                                                    p.maxSpeed}};
        b->maxSpeed = p.maxSpeed;
        for (int i = 0; i < p.readings.size(); ++i)
            b->readings.insert(speedOf(i + 1), p.readings[i]);
    });
    ctx().WriterIndex = 0; // configured, so the window shows itself
    ctx().WriteSpeedFactor = p.factor;
    CONFIG* w = openConfig();
    ASSERT_NE(w, nullptr);
    auto* speed1 = child<QComboBox>(w, "SPEED1");
    auto* cbspeed = child<QComboBox>(w, "CBSPEED");
    EXPECT_EQ(items(speed1), p.entries);
    EXPECT_EQ(items(cbspeed), p.entries);
    EXPECT_EQ(speed1->currentText(), p.shown);
    // CBSPEED is never marked unwritable: it shows "Max" then.
    EXPECT_EQ(cbspeed->currentText(), p.speed1Enabled ? p.shown : QStringLiteral("Max"));
    EXPECT_EQ(speed1->isEnabled(), p.speed1Enabled);
    EXPECT_TRUE(cbspeed->isEnabled());
    // The device is left at the last speed probed; showing an entry does
    // not set the speed, and a factor shown keeps its value.
    ConfigBurner* b = configBurner();
    ASSERT_NE(b, nullptr);
    const int steps = factorOf(p.maxSpeed);
    if (steps > 0) {
        EXPECT_EQ(b->lastSet(), speedOf(steps));
    }
    EXPECT_EQ(ctx().WriteSpeedFactor, p.factor);
    EXPECT_TRUE(w->isVisible());
}

const QStringList kMax{QStringLiteral("Max")};

INSTANTIATE_TEST_SUITE_P(
    Readings, SpeedList,
    ::testing::Values(
        // Only consecutive repeats are dropped.
        ProbeCase{"RepeatsApart", 706, {1412, 1412, 2823, 1412}, 8,
                  kMax + QStringList{"8x(1412 KB/s)", "16x(2823 KB/s)", "8x(1412 KB/s)"}, "8x(1412 KB/s)", true},
        ProbeCase{"NoFactorShowsMax", 706, {1412, 1412, 2823, 1412}, 0,
                  kMax + QStringList{"8x(1412 KB/s)", "16x(2823 KB/s)", "8x(1412 KB/s)"}, "Max", true},
        ProbeCase{"FactorNotOfferedShowsMax", 706, {1412, 1412, 2823, 1412}, 12,
                  kMax + QStringList{"8x(1412 KB/s)", "16x(2823 KB/s)", "8x(1412 KB/s)"}, "Max", true},
        ProbeCase{"EveryStepTaken", 530, {176, 353, 529}, 2,
                  kMax + QStringList{"1x(176 KB/s)", "2x(353 KB/s)", "3x(529 KB/s)"}, "2x(353 KB/s)", true},
        // A speed below one step is factor 0, which is also "not set".
        ProbeCase{"SlowSpeedIsFactorZero", 265, {50, 353}, 0,
                  kMax + QStringList{"0x(50 KB/s)", "2x(353 KB/s)"}, "0x(50 KB/s)", true},
        // Below 88.23 KB/s there is no step to probe.
        ProbeCase{"NoWriteSpeed", 88, {}, 0, kMax, "Device Not Writable", false},
        ProbeCase{"NoSpeedAtAll", 0, {}, 4, kMax, "Device Not Writable", false}),
    [](const ::testing::TestParamInfo<ProbeCase>& i) { return std::string(i.param.name); });

// ---- the two choosers ----

class SpeedChoosers : public ConfigTest {
protected:
    // One writer whose probe offers 8x, 16x and 0x (its maximum 706 KB/s).
    void useProbeWriter()
    {
        useBurner([](ConfigBurner* b) {
            b->devices = {ScriptedBurner::Device{QStringLiteral("Probe Writer"), QStringLiteral("probe:0"), true, 706}};
            b->maxSpeed = 706;
            const int r[] = {1412, 1412, 2823, 50};
            for (int i = 0; i < 4; ++i)
                b->readings.insert(speedOf(i + 1), r[i]);
        });
    }
    CONFIG* open()
    {
        useProbeWriter();
        ctx().WriterIndex = 0;
        ctx().WriteSpeedFactor = 5;
        return openConfig();
    }
};

TEST_F(SpeedChoosers, Speed1StoresWhatTheDeviceTookAndCbspeedTheNumberChosen)
{
    CONFIG* w = open();
    ASSERT_NE(w, nullptr);
    auto* speed1 = child<QComboBox>(w, "SPEED1");
    auto* cbspeed = child<QComboBox>(w, "CBSPEED");
    ASSERT_EQ(items(speed1), kMax + QStringList({"8x(1412 KB/s)", "16x(2823 KB/s)", "0x(50 KB/s)"}));
    ConfigBurner* b = configBurner();

    // 16x asks for 16 steps (2823 KB/s, no reading: the device takes its
    // maximum, 706 KB/s); SPEED1 keeps the factor of what it took.
    choose(speed1, 2);
    EXPECT_EQ(b->lastSet(), 2823);
    EXPECT_EQ(ctx().WriteSpeedFactor, 4);
    // "Max" changes nothing.
    b->calls.clear();
    choose(speed1, 0);
    EXPECT_TRUE(b->calls.filter(QStringLiteral("SetDeviceSpeed")).isEmpty());
    EXPECT_EQ(ctx().WriteSpeedFactor, 4);
    // A factor 0 entry asks for the highest probed speed; SPEED1 stores the
    // factor read back (the device reports 50 KB/s there: 0) ...
    choose(speed1, 3);
    EXPECT_EQ(b->lastSet(), speedOf(4));
    EXPECT_EQ(ctx().WriteSpeedFactor, 0);
    // ... and CBSPEED the number chosen.
    choose(cbspeed, 1);
    EXPECT_EQ(b->lastSet(), 1412);
    EXPECT_EQ(ctx().WriteSpeedFactor, 8);
    choose(cbspeed, 3);
    EXPECT_EQ(b->lastSet(), speedOf(4));
    EXPECT_EQ(ctx().WriteSpeedFactor, 0);
    // Nothing is stored by a chooser.
    EXPECT_EQ(stored().speed, 0);
}

// A speed chosen and left with Exit is neither what the run writes with nor
// what the window shows when it opens again: the stored one is.
TEST_F(SpeedChoosers, ASpeedChosenAndNotSavedGoesWithTheWindow)
{
    useProbeWriter();
    ASSERT_TRUE(ACCDATA::SaveWriterSettings(0, QStringLiteral("probe:0"), 8));
    for (const char* exit : {"Command5", "Command6"}) {
        SCOPED_TRACE(exit);
        CONFIG* w = openConfig();
        ASSERT_NE(w, nullptr);
        auto* speed1 = child<QComboBox>(w, "SPEED1");
        EXPECT_EQ(speed1->currentText(), QStringLiteral("8x(1412 KB/s)"));
        choose(speed1, 2); // 16x: the device takes 706 KB/s
        EXPECT_EQ(ctx().WriteSpeedFactor, 4);
        if (qstrcmp(exit, "Command6") == 0)
            w->Command6_Click(); // the failure panel's Exit
        else
            click(w, exit);
        EXPECT_FALSE(forms::isLoaded(QStringLiteral("CONFIG")));
        EXPECT_EQ(ctx().WriteSpeedFactor, 8);
        EXPECT_EQ(ctx().WriterIndex, 0);
        EXPECT_EQ(ctx().WriterAddress, QStringLiteral("probe:0"));
        EXPECT_EQ(stored().speed, 8);
    }
    CONFIG* w = openConfig();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(child<QComboBox>(w, "SPEED1")->currentText(), QStringLiteral("8x(1412 KB/s)"));
}

TEST_F(SpeedChoosers, TypedKeysAreRefusedEnterAndTabMoveOn)
{
    CONFIG* w = open();
    ASSERT_NE(w, nullptr);
    for (const char* name : {"SPEED1", "CBSPEED"}) {
        auto* box = child<QComboBox>(w, name);
        ASSERT_NE(box, nullptr);
        const QString before = box->currentText();
        boxes.clear();
        QTest::keyClick(box->lineEdit(), Qt::Key_A);
        ASSERT_EQ(boxes.texts(), QStringList{QStringLiteral("Make Selection only")}) << name;
        EXPECT_EQ(boxes.shown.first().icon, platform::MsgIcon::Critical);
        EXPECT_EQ(box->currentText(), before);
        EXPECT_TRUE(w->isVisible());
        boxes.clear();
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        QTest::keyClick(box->lineEdit(), Qt::Key_Tab);
        EXPECT_TRUE(boxes.shown.isEmpty()) << name;
        EXPECT_EQ(box->currentText(), before);
    }
}

} // namespace
