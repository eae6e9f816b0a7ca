// The test burn with a scripted burning control: the image it builds, the
// write speed by disc class, every way the start stops, the erase that
// happens at most once, and the verdict after the write and the
// verification.

#include "test_config_support.h"

#include "platform/Paths.h"
#include "support/ReadOnlyDatabase.h"
#include "support/WindowFit.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStatusBar>

namespace {

using Step = ScriptedBurner::Step;

class ConfigTestBurn : public ConfigTest {
protected:
    // A configured writer with the scripted disc; runs a test to its verdict.
    CONFIG* runTest(std::function<void(ConfigBurner*)> setup = {})
    {
        useBurner(setup);
        ctx().WriterIndex = 0;
        CONFIG* w = openConfig();
        EXPECT_NE(w, nullptr);
        if (!w)
            return nullptr;
        startTestBurn(w);
        EXPECT_TRUE(waitForVerdict());
        return config();
    }
    static bool failed(CONFIG* w) { return w && child<QWidget>(w, "Frame6")->isVisible(); }
    static QString text4(CONFIG* w) { return child<QLineEdit>(w, "Text4")->text(); }
    static QStringList debugLines(CONFIG* w)
    {
        QStringList out;
        auto* l = child<QListWidget>(w, "lbDebug");
        for (int i = 0; i < l->count(); ++i)
            out << l->item(i)->text();
        return out;
    }
    QString pdf() const { return platform::findNoCase(platform::programBin(), QStringLiteral("help.pdf")); }
};

TEST_F(ConfigTestBurn, AVerifiedTestDiscMakesTheDeviceTheWriter)
{
    ctx().WriteSpeedFactor = 0;
    CONFIG* w = runTest([](ConfigBurner* b) {
        b->devices = {ScriptedBurner::Device{QStringLiteral("1:0:0,E: Writer"), QStringLiteral("adr-e"), true, 22160}};
    });
    ASSERT_NE(w, nullptr);
    ConfigBurner* b = configBurner();
    ASSERT_TRUE(forms::isLoaded(QStringLiteral("Success")));
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->timer1Interval(), 0);
    // One new image holding the manual at its root, labelled TESTCD.
    EXPECT_EQ(b->inserted, QStringList{pdf()});
    EXPECT_TRUE(b->calls.contains(QStringLiteral("InsertFile(\\,%1)").arg(pdf())));
    EXPECT_TRUE(b->calls.filter(QStringLiteral("ImportSession")).isEmpty());
    EXPECT_TRUE(b->calls.contains(QStringLiteral("EnableSorting(1)")));
    EXPECT_EQ(b->calls.count(QStringLiteral("Burn()")), 1);
    EXPECT_EQ(b->burnOptions.volumeId, QStringLiteral("TESTCD"));
    EXPECT_TRUE(b->burnOptions.joliet);
    EXPECT_TRUE(b->burnOptions.performOpc);
    EXPECT_TRUE(b->burnOptions.burnProof);
    EXPECT_FALSE(b->burnOptions.testWrite);
    EXPECT_FALSE(b->burnOptions.finalizeDisc);
    EXPECT_TRUE(b->burnOptions.replaceFile);
    EXPECT_FALSE(b->burnOptions.skipLongFilename);
    EXPECT_EQ(b->calls.filter(QStringLiteral("VerifyDisc")), QStringList{QStringLiteral("VerifyDisc(0,1)")});
    EXPECT_EQ(text(w, "Label41"), QStringLiteral("Verify Complete ... Write Successful"));
    for (const char* n : {"Check2", "Check3", "Check4", "Check5", "Check6", "Check7"})
        EXPECT_EQ(child<QCheckBox>(w, n)->checkState(), Qt::Checked) << n;
    // A DVD is written at 4x.
    EXPECT_EQ(text(w, "Label16"), QStringLiteral("DVD Detected"));
    EXPECT_EQ(text(w, "Label42"), QStringLiteral("4x(706 KB/s)"));
    EXPECT_EQ(text(w, "Label44"), QStringLiteral("4x(706 KB/s)"));
    EXPECT_EQ(ctx().WriteSpeedFactor, 4);
    // The verdict's one log row, with the device.
    const QVector<QStringList> rows = logRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows.first().contains(QStringLiteral("Write Device Configured, Success")));
    EXPECT_TRUE(rows.first().contains(QStringLiteral("Configuring Device Writer")));

    // Success stores the device and speed and closes both windows.
    ASSERT_TRUE(waitUntil([] {
        return !forms::isLoaded(QStringLiteral("CONFIG")) && !forms::isLoaded(QStringLiteral("Success"));
    }));
    const Stored s = stored();
    EXPECT_EQ(s.dev, 0);
    EXPECT_EQ(s.address, QStringLiteral("adr-e"));
    EXPECT_EQ(s.speed, 4);
    EXPECT_EQ(ctx().BusyFlag, 0);
    EXPECT_EQ(ctx().BackupMode, 0);
    EXPECT_EQ(ctx().WriterIndex, 0);
}

// The verified file's field ("Verified File") of a test disc whose file
// lies in a folder of a long name: the field shows it shortened, the whole
// of it as its tooltip, and the window keeps every control whole.
TEST_F(ConfigTestBurn, AVerifiedFileOfALongNameShowsShortenedInAWindowThatFits)
{
    const QString name = QStringLiteral("/home/ann/Downloads/corvane-source-as-unpacked-from-the-archive/build/"
                                        "program/bin/help.pdf");
    useBurner([&](ConfigBurner* b) { b->script.verifyFileNames = {name}; });
    ctx().WriterIndex = 0;
    CONFIG* w = openConfig();
    ASSERT_NE(w, nullptr);
    // Looked at as the window has shown the file, before the next event.
    windowfit::LabelSeen field;
    QObject::connect(w->mcdb(), &MCDBControl::OnVerifyDone, w, [&](int, int fileId, bool) {
        if (fileId == 0)
            field = windowfit::seeLabel(w, QStringLiteral("Label41"));
    });
    startTestBurn(w);
    ASSERT_TRUE(waitForVerdict());
    ASSERT_TRUE(field.seen);
    EXPECT_EQ(field.text, name + QStringLiteral(" - 0"));
    EXPECT_TRUE(field.shortened);
    EXPECT_TRUE(field.misfits.isEmpty()) << field.misfits.join(QLatin1Char('\n')).toStdString();
}

// A verified test disc whose writer the settings database refuses to store
// (it is read-only): the failure is shown, the test is not logged as a
// success, no picture says the settings are saved, and the writer in use
// stays.
TEST_F(ConfigTestBurn, AVerifiedTestWhoseWriterCannotBeStoredLogsNoSuccess)
{
    useBurner({});
    ctx().WriterIndex = 0;
    CONFIG* w = openConfig();
    ASSERT_NE(w, nullptr);
    const Stored before = stored();
    ReadOnlyDatabase readOnly(ACCDATA::OpenDataDatabase);
    bool pictureShown = false;
    startTestBurn(w);
    ASSERT_TRUE(waitUntil([&] {
        if (Form* success = forms::get(QStringLiteral("Success")); success && success->isVisible())
            pictureShown = true;
        return !forms::isLoaded(QStringLiteral("CONFIG")) && !forms::isLoaded(QStringLiteral("Success"));
    }));
    EXPECT_FALSE(pictureShown);
    EXPECT_EQ(logCount(QStringLiteral("Write Device Configured, Success")), 0);
    ASSERT_FALSE(boxes.shown.isEmpty());
    EXPECT_EQ(boxes.shown[0].icon, platform::MsgIcon::Critical);
    EXPECT_TRUE(boxes.shown[0].text.contains(QStringLiteral("readonly"))) << boxes.shown[0].text.toStdString();
    readOnly.end();
    EXPECT_EQ(stored().dev, before.dev);
    EXPECT_EQ(stored().speed, before.speed);
    EXPECT_EQ(ctx().WriterIndex, before.dev) << "the program goes on with the stored writer";
    EXPECT_EQ(ctx().BusyFlag, 0);
}

// ---- the write speed by disc class ----

struct SpeedCase {
    const char* name;
    qint64 total;
    int factor;        // WriteSpeedFactor before the test
    int requested;     // what SetDeviceSpeed gets
    int reported;      // what the device then reports
    const char* label; // Label42 and Label44
    int factorAfter;
};

class TestSpeed : public ConfigTestBurn, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(TestSpeed, ChosenByTheDiscClass)
{
    const SpeedCase& c = GetParam();
    ctx().WriteSpeedFactor = c.factor;
    CONFIG* w = runTest([&](ConfigBurner* b) {
        b->medium.total = c.total;
        b->medium.free = c.total;
        b->readings.insert(c.requested, c.reported);
    });
    ASSERT_NE(w, nullptr);
    ConfigBurner* b = configBurner();
    const QString call = QStringLiteral("SetDeviceSpeed(%1,%1)").arg(c.requested);
    // The last speed set before the burn is the test's.
    const int burn = static_cast<int>(b->calls.indexOf(QStringLiteral("Burn()")));
    ASSERT_GT(burn, 0);
    EXPECT_EQ(b->calls.mid(0, burn).filter(QStringLiteral("SetDeviceSpeed")).last(), call);
    EXPECT_EQ(text(w, "Label42"), QLatin1String(c.label));
    EXPECT_EQ(text(w, "Label44"), QLatin1String(c.label));
    EXPECT_EQ(ctx().WriteSpeedFactor, c.factorAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Classes, TestSpeed,
    ::testing::Values(SpeedCase{"Dvd", 2295104, 8, 706, 700, "4x(700 KB/s)", 4},
                      SpeedCase{"DvdDl", 4173824, 8, 353, 353, "2x(353 KB/s)", 2},
                      // A CD at the configured factor: the label shows the
                      // factor's speed whatever the device reports.
                      SpeedCase{"CdConfigured", 359844, 8, 1412, 1300, "8x(1411.68 KB/s)", 7},
                      // No factor: the device's maximum (22160 KB/s, 126 steps).
                      SpeedCase{"CdNoFactor", 359844, 0, 22234, 22160, "126x(22160 KB/s)", 126},
                      // No class (exactly 400,000 blocks): the CD rule.
                      SpeedCase{"NoClass", 400000, 3, 529, 529, "3x(529.38 KB/s)", 3}),
    [](const ::testing::TestParamInfo<SpeedCase>& i) { return std::string(i.param.name); });

// ---- how the start stops ----

struct StopCase {
    const char* name;
    std::function<void(ConfigBurner*)> setup;
    const char* status; // status panel and Text4
    int burnState;
    const char* banner;
    int erases;
    int burns = 0; // Burn asked for (and refused)
};

class TestStops : public ConfigTestBurn, public ::testing::WithParamInterface<StopCase> {};

TEST_P(TestStops, EndInTheFailurePanel)
{
    const StopCase& c = GetParam();
    CONFIG* w = runTest(c.setup);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(failed(w));
    EXPECT_EQ(w->panelText(2), QLatin1String(c.status));
    EXPECT_EQ(text4(w), QLatin1String(c.status));
    EXPECT_EQ(w->session()->state(), c.burnState);
    EXPECT_EQ(w->banner(), QLatin1String(c.banner));
    ConfigBurner* b = configBurner();
    EXPECT_EQ(b->calls.count(QStringLiteral("EraseDisc(1)")), c.erases);
    EXPECT_EQ(b->calls.count(QStringLiteral("Burn()")), c.burns);
    EXPECT_EQ(ctx().EraseTried, 0);
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("Success")));
    EXPECT_TRUE(logRows().isEmpty());
    for (const char* n : {"Command6", "Command7", "Command8"})
        EXPECT_TRUE(child<QPushButton>(w, n)->isEnabled()) << n;
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->timer1Interval(), 1000);
}

const qint64 kCd = 359844;

INSTANTIATE_TEST_SUITE_P(
    Starts, TestStops,
    ::testing::Values(
        StopCase{"NotWritable", [](ConfigBurner* b) { b->medium.writable = false; }, "Disk not writable, ()", 0,
                 "Image5", 0},
        StopCase{"NotReady",
                 [](ConfigBurner* b) { b->medium.ready = false; },
                 "Device Error not ready Drive not ready", 0, "Image5", 0},
        StopCase{"BurnRefused",
                 [](ConfigBurner* b) {
                     b->script.burnStart = 0;
                     b->script.burnStartError = QStringLiteral("Cannot start");
                 },
                 "Burn Disk Failed Cannot start", 0, "Image5", 0, 1},
        // An image of no files.
        StopCase{"NoData", [](ConfigBurner* b) { b->imageSize = 160; }, "No Data Present", 7, "Image5", 0},
        // A full write-once disc.
        StopCase{"NoRoomNotErasable",
                 [](ConfigBurner* b) {
                     b->medium.total = kCd;
                     b->medium.free = 10;
                     b->medium.erasable = false;
                 },
                 "Not Enough Space on Disk ", 0, "Image5", 0},
        // An image as large as the whole disc is never erased for.
        StopCase{"ImageAsLargeAsTheDisc",
                 [](ConfigBurner* b) {
                     b->medium.total = kCd;
                     b->medium.free = kCd;
                     b->imageSize = kCd;
                 },
                 "Not Enough Space on Disk ", 0, "Image5", 0},
        // Erased once; still no room: no second erase, the banner stays.
        StopCase{"ErasedStillNoRoom",
                 [](ConfigBurner* b) {
                     b->medium.total = kCd;
                     b->medium.free = 10;
                     b->script.erase.hasMediumAfter = true;
                     b->script.erase.mediumAfter = b->medium;
                 },
                 "Erased Disk, not enough space on disk", 0, "Image4", 1},
        StopCase{"EraseFailed",
                 [](ConfigBurner* b) {
                     b->medium.total = kCd;
                     b->medium.free = 10;
                     b->script.erase.failed = true;
                     b->script.erase.error = QStringLiteral("Erase error");
                 },
                 "Erased Disk, not enough space on disk", 0, "Image5", 1}),
    [](const ::testing::TestParamInfo<StopCase>& i) { return std::string(i.param.name); });

TEST_F(ConfigTestBurn, NotWritableGreysTheWritableTask)
{
    CONFIG* w = runTest([](ConfigBurner* b) { b->medium.writable = false; });
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(child<QCheckBox>(w, "Check2")->checkState(), Qt::Checked);
    EXPECT_EQ(child<QCheckBox>(w, "Check3")->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(text(w, "Label25"), QStringLiteral("False"));
}

TEST_F(ConfigTestBurn, NoDataPresentLeavesBurnAndEraseEnabledAndThePollIdle)
{
    CONFIG* w = runTest([](ConfigBurner* b) { b->imageSize = 160; });
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(child<QPushButton>(w, "Command1")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(w, "Command3")->isEnabled());
    // The poll shows Idle and leaves state 7 alone.
    ASSERT_TRUE(waitUntil([&] { return text(w, "Label51") == QLatin1String("Idle"); }));
    EXPECT_EQ(w->session()->state(), 7);
    EXPECT_EQ(text4(w), QStringLiteral("No Data Present"));
}

TEST_F(ConfigTestBurn, AnEraseThatMakesRoomIsFollowedByTheBurn)
{
    CONFIG* w = runTest([](ConfigBurner* b) {
        b->medium.total = kCd;
        b->medium.free = 10;
        b->medium.sessions = 1;
    });
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(forms::isLoaded(QStringLiteral("Success")));
    ConfigBurner* b = configBurner();
    EXPECT_EQ(b->calls.count(QStringLiteral("EraseDisc(1)")), 1);
    EXPECT_EQ(b->calls.count(QStringLiteral("Burn()")), 1);
    EXPECT_LT(b->calls.indexOf(QStringLiteral("EraseDisc(1)")), b->calls.indexOf(QStringLiteral("Burn()")));
    EXPECT_EQ(logCount(QStringLiteral("Write Device Configured, Success")), 1);
}

// ---- the verdict ----

TEST_F(ConfigTestBurn, FailedWriteShowsTheFailureAndLogsNothing)
{
    CONFIG* w = runTest([](ConfigBurner* b) {
        b->script.burn.failed = true;
        b->script.burn.error = QStringLiteral("Write error");
    });
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(failed(w));
    EXPECT_EQ(text4(w), QStringLiteral("Write Failed Write error"));
    EXPECT_EQ(child<QCheckBox>(w, "Check5")->checkState(), Qt::Unchecked);
    EXPECT_EQ(w->session()->state(), 0);
    EXPECT_TRUE(configBurner()->calls.filter(QStringLiteral("VerifyDisc")).isEmpty());
    EXPECT_TRUE(logRows().isEmpty());
    EXPECT_EQ(stored().dev, 1000);
}

TEST_F(ConfigTestBurn, DataLeftInTheCacheFailsTheWriteCheck)
{
    CONFIG* w = runTest([](ConfigBurner* b) { b->cachePosition = 512; });
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(failed(w));
    EXPECT_EQ(text4(w), QStringLiteral("Write Failed, "));
    EXPECT_EQ(text(w, "Label7"), QStringLiteral("512"));
    EXPECT_TRUE(configBurner()->calls.filter(QStringLiteral("VerifyDisc")).isEmpty());
    EXPECT_TRUE(logRows().isEmpty());
}

// The write is judged by the control's own counters against the image it
// was asked to write, once its done event has come in, as the writer judges
// it: not by what the bars last showed or the image sized again, and not on
// an idle reading that comes before the event.
struct JudgedCase {
    const char* name;
    std::function<void(ConfigBurner*)> setup;
    bool sizedAgainEmpty; // once the disc is burnt the control sizes the next, empty image
    bool verified;
    const char* status; // Text4 of a failure
};
class WriteJudgedByTheControl : public ConfigTestBurn, public ::testing::WithParamInterface<JudgedCase> {};

TEST_P(WriteJudgedByTheControl, NotByTheBars)
{
    const JudgedCase& c = GetParam();
    useBurner(c.setup);
    ctx().WriterIndex = 0;
    CONFIG* w = openConfig();
    ASSERT_NE(w, nullptr);
    ConfigBurner* b = configBurner();
    ASSERT_NE(b, nullptr);
    if (c.sizedAgainEmpty)
        QObject::connect(b, &MCDBControl::OnWriteDone, b, [b](int, bool) { b->imageSize = 160; });
    startTestBurn(w);
    ASSERT_TRUE(waitForVerdict());
    if (c.verified) {
        EXPECT_FALSE(failed(w)) << text4(w).toStdString();
        EXPECT_TRUE(forms::isLoaded(QStringLiteral("Success")));
        EXPECT_EQ(logCount(QStringLiteral("Write Device Configured, Success")), 1);
        return;
    }
    ASSERT_TRUE(failed(w));
    EXPECT_EQ(text4(w), QLatin1String(c.status));
    EXPECT_EQ(child<QCheckBox>(w, "Check6")->checkState(), Qt::Unchecked);
    EXPECT_NE(text(w, "Label35"), QStringLiteral("Verifying ..."));
    EXPECT_TRUE(b->calls.filter(QStringLiteral("VerifyDisc")).isEmpty());
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("Success")));
    EXPECT_TRUE(logRows().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Writes, WriteJudgedByTheControl,
    ::testing::Values(
        // Every block of the image written, but asked again once the disc is
        // burnt the control sizes the next image (an empty one): the write
        // is measured against the image it was asked to write.
        JudgedCase{"ImageSizedAgainAfterTheBurn", [](ConfigBurner* b) { b->imageSize = 1000; }, true, true, ""},
        // The drive reads idle after closing the session, before the write's
        // done event says it failed.
        JudgedCase{"IdleBeforeAFailedDoneEvent",
                   [](ConfigBurner* b) {
                       b->imageSize = 1000;
                       b->script.burn.failed = true;
                       b->script.burn.error = QStringLiteral("Write error");
                       b->script.burn.steps = {Step{MCDBControl::StateWriting, 1, 0, 5000, 500, -1},
                                               Step{MCDBControl::StateWriting, 1, 0, 5000, 1000, -1},
                                               Step{MCDBControl::StateClosingSession, 1, 0, 5000, 1000, -1},
                                               Step{MCDBControl::StateIdle, 3, 0, 1000000, 1000, -1}};
                   },
                   false, false, "Write Failed Write error"}),
    [](const ::testing::TestParamInfo<JudgedCase>& i) { return std::string(i.param.name); });

TEST_F(ConfigTestBurn, FailedVerificationIsLoggedAndNothingStored)
{
    CONFIG* w = runTest([](ConfigBurner* b) { b->script.verifyFailedFiles = {0}; });
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(failed(w));
    EXPECT_EQ(text4(w), QStringLiteral("Verify Failed Verify failed"));
    EXPECT_EQ(debugLines(w), QStringList({QStringLiteral("Verify Failed, at file %1 - 0").arg(pdf()),
                                          QStringLiteral("Verify Complete ... Write Failed")}));
    EXPECT_EQ(logCount(QStringLiteral("Write Device Configured, verify data Failed")), 1);
    EXPECT_EQ(logRows().size(), 1);
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("Success")));
    EXPECT_EQ(stored().dev, 1000);
    EXPECT_EQ(w->session()->state(), 0);
    // The poll goes on, idle, with the default pointer.
    ASSERT_TRUE(waitUntil([&] { return !w->busyPointer(); }));
    EXPECT_EQ(w->timer1Interval(), 1000);
}

// Only the final verify event ends the verification: a drive that reads
// idle before that event has come in is not judged.
struct LateCase {
    const char* name;
    bool finalFailed;
};
class LateFinalEvent : public ConfigTestBurn, public ::testing::WithParamInterface<LateCase> {};

TEST_P(LateFinalEvent, IdleBeforeTheFinalEventJudgesNothing)
{
    const bool finalFailed = GetParam().finalFailed;
    useBurner([](ConfigBurner* b) {
        b->holdVerify = true;
        b->verifyStates = {MCDBControl::StateVerifying, MCDBControl::StateVerifying};
    });
    ctx().WriterIndex = 0;
    CONFIG* w = openConfig();
    ASSERT_NE(w, nullptr);
    startTestBurn(w);
    ConfigBurner* b = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        b = configBurner();
        return b && b->verifying && b->verifyStates.empty();
    }));
    // The poll saw State 9 (the burn's state 5) and then idles for a while.
    ASSERT_TRUE(waitUntil([&] { return text(w, "Label51") == QLatin1String("Idle") && w->session()->state() == 5; }));
    waitUntil([] { return false; }, 150); // about 15 idle polls at this clock
    EXPECT_FALSE(failed(w));
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("Success")));
    EXPECT_TRUE(logRows().isEmpty());
    EXPECT_EQ(w->session()->state(), 5);
    EXPECT_FALSE(w->verifyFinished());

    b->endVerify({false}, finalFailed);
    ASSERT_TRUE(waitForVerdict());
    if (finalFailed) {
        EXPECT_TRUE(failed(w));
        EXPECT_EQ(logCount(QStringLiteral("Write Device Configured, verify data Failed")), 1);
    } else {
        EXPECT_TRUE(forms::isLoaded(QStringLiteral("Success")));
        EXPECT_EQ(logCount(QStringLiteral("Write Device Configured, Success")), 1);
    }
    EXPECT_EQ(logRows().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Verdicts, LateFinalEvent,
                         ::testing::Values(LateCase{"Good", false}, LateCase{"Bad", true}),
                         [](const ::testing::TestParamInfo<LateCase>& i) { return std::string(i.param.name); });

// State 6 and 8 stop the test without the failure panel.
struct AbortCase {
    const char* name;
    int state;
    const char* status;
};
class AbortStates : public ConfigTestBurn, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(AbortStates, SetTheStatusAndLeaveTheWritingFrame)
{
    const AbortCase& c = GetParam();
    useBurner([&](ConfigBurner* b) {
        b->script.burn.steps = {Step{MCDBControl::StateWriting, 1, 0, 5000, 10, -1},
                                Step{c.state, 1000000, 0, 1000000, -1, -1}};
    });
    ctx().WriterIndex = 0;
    CONFIG* w = openConfig();
    ASSERT_NE(w, nullptr);
    startTestBurn(w);
    ASSERT_TRUE(waitUntil([&] { return w->panelText(2).startsWith(QLatin1String(c.status)); }));
    EXPECT_EQ(w->session()->state(), 0);
    EXPECT_EQ(text(w, "Label51"), QStringLiteral("Aborting ..."));
    EXPECT_EQ(w->banner(), QStringLiteral("Image5"));
    EXPECT_TRUE(child<QWidget>(w, "Frame2")->isVisible());
    EXPECT_FALSE(failed(w));
    EXPECT_TRUE(logRows().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(States, AbortStates,
                         ::testing::Values(AbortCase{"Aborting", MCDBControl::StateAborting, "User Aborting "},
                                           AbortCase{"BurnError", MCDBControl::StateBurnError, "Burn Error, Aborting "}),
                         [](const ::testing::TestParamInfo<AbortCase>& i) { return std::string(i.param.name); });

TEST_F(ConfigTestBurn, OtherStatesAreShownAsNumbers)
{
    useBurner([](ConfigBurner* b) {
        b->script.burn.steps = {Step{3, 1000000, 0, 1000000, -1, -1}};
    });
    ctx().WriterIndex = 0;
    CONFIG* w = openConfig();
    ASSERT_NE(w, nullptr);
    startTestBurn(w);
    ASSERT_TRUE(waitUntil([&] { return text(w, "Label51") == QLatin1String(" State: 3"); }));
    EXPECT_EQ(w->session()->state(), 1);
}

// A missing manual ends the program with the three-part message.
struct PdfCase {
    const char* name;
    bool empty; // else missing
};
class MissingManual : public ConfigTestBurn, public ::testing::WithParamInterface<PdfCase> {};

TEST_P(MissingManual, EndsTheProgram)
{
    const QString path = pdf();
    ASSERT_TRUE(QFile::remove(path));
    if (GetParam().empty) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    CONFIG* w = runTest();
    ASSERT_EQ(programEnded, 1);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown.first().text, QStringLiteral("Test is performed by burning %1\nThis file is missing from the "
                                                       "installation !\n\nPlease reinstall the software")
                                            .arg(QDir::toNativeSeparators(path)));
    EXPECT_EQ(boxes.shown.first().icon, platform::MsgIcon::None);
    EXPECT_EQ(boxes.shown.first().buttons, platform::MsgButtons::Ok);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(configBurner()->calls.count(QStringLiteral("Burn()")), 0);
    EXPECT_TRUE(logRows().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Manual, MissingManual,
                         ::testing::Values(PdfCase{"Missing", false}, PdfCase{"Empty", true}),
                         [](const ::testing::TestParamInfo<PdfCase>& i) { return std::string(i.param.name); });

TEST_F(ConfigTestBurn, RetestEjectsReloadsListsAgainAndTestsAgain)
{
    CONFIG* w = runTest([](ConfigBurner* b) { b->medium.writable = false; });
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(failed(w));
    ConfigBurner* b = configBurner();
    // The next disc is writable.
    b->script.blank.writable = true;
    b->calls.clear();
    ShowRecorder shows;
    click(w, "Command8");
    ASSERT_TRUE(waitForVerdict());
    ASSERT_TRUE(forms::isLoaded(QStringLiteral("Success")));
    const QStringList c = b->calls;
    EXPECT_EQ(c.first(), QStringLiteral("EjectMedium()"));
    EXPECT_EQ(c.at(1), QStringLiteral("LoadMedium()"));
    EXPECT_EQ(c.count(QStringLiteral("DeviceCount()")), 1);
    EXPECT_EQ(shows.count(QStringLiteral("ChangeDev")), 1);
    EXPECT_EQ(child<QComboBox>(w, "cbDevices")->count(), 1);
    EXPECT_EQ(c.count(QStringLiteral("Burn()")), 1);
}

} // namespace
