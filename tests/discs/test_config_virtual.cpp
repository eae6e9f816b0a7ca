// The writer configuration on a machine without an optical drive: the
// virtual drive is what the detection lists, and a test burn through the
// first-disc dialog writes and verifies a real disc image holding the
// manual under "TESTCD", read back here with xorriso.

#include "test_config_support.h"
#include "support/DiscImage.h"

#include "discs/InsertDisk.h"
#include "platform/Paths.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>
#include <functional>
#include <memory>

namespace {

QString xorriso(const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xorriso"),
            QStringList{QStringLiteral("-abort_on"), QStringLiteral("FATAL")} + args);
    EXPECT_TRUE(p.waitForFinished(60000));
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
}

// Every file of the newest session, sorted.
QStringList filesOf(const QString& image)
{
    const QString out = xorriso({QStringLiteral("-indev"), QStringLiteral("stdio:") + image, QStringLiteral("-find"),
                                 QStringLiteral("/"), QStringLiteral("-type"), QStringLiteral("f")});
    QStringList files;
    for (QString line : out.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('\'')) && line.endsWith(QLatin1Char('\'')))
            files << line.mid(1, line.size() - 2);
    }
    files.sort();
    return files;
}

QByteArray sha(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

class ConfigVirtual : public ConfigTest {
protected:
    void TearDown() override
    {
        if (usedDrives)
            burner::VirtualDrives::setConfigured({});
        ConfigTest::TearDown();
    }

    // CD-RW virtual drives of this test, each with a disc holding one data
    // session labelled "DATA".
    void useDrives(const QStringList& names)
    {
        usedDrives = true;
        QVector<burner::VirtualDriveConfig> list;
        for (const QString& n : names) {
            burner::VirtualDriveConfig c;
            c.name = n;
            c.folder = tmpPath(QStringLiteral("vd-") + QString::number(list.size()));
            c.kind = burner::MediumKind::CdRw;
            list << c;
        }
        burner::VirtualDrives::setConfigured(list);
        const QString file = makeFile(QStringLiteral("data/report.txt"), QByteArray(50000, 'x'));
        for (const QString& n : names) {
            ASSERT_TRUE(burner::VirtualDrives::insertBlank(n, burner::MediumKind::CdRw));
            std::unique_ptr<MCDBControl> m(MCDBControl::create());
            ASSERT_TRUE(m->SelectDevice(m->FindDevice(burner::VirtualDrives::address(n))));
            m->ClearAll();
            ASSERT_NE(m->InsertFile(QStringLiteral("\\"), file), 0);
            m->VolumeId = QStringLiteral("DATA");
            QSignalSpy spy(m.get(), &MCDBControl::OnWriteDone);
            ASSERT_NE(m->Burn(), 0) << m->ErrorString().toStdString();
            ASSERT_TRUE(spy.wait(60000));
            ASSERT_FALSE(spy.first().at(1).toBool());
        }
    }

    bool usedDrives = false;

    // The window can close while the detection pauses (the sole burner's
    // save closes it on a timer of its own, which a busy machine can let run
    // out first): the detection still takes its status window away and
    // allows device changes again. `closeWhen` says at which moment the
    // window goes.
    void closeDuringDetection(const std::function<bool()>& closeWhen)
    {
        ctx().DeviceChangeAllowed = 0;
        QTimer closer;
        closer.setInterval(0);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (forms::isLoaded(QStringLiteral("CONFIG")) && closeWhen()) {
                closer.stop();
                ctx().BusyFlag = 0;
                forms::unload(QStringLiteral("CONFIG"));
            }
        });
        closer.start();
        MenuItems::CONDEV_Click();
        ASSERT_TRUE(waitUntil([] { return !forms::isLoaded(QStringLiteral("CONFIG")); }));
        EXPECT_FALSE(closer.isActive()); // closed by the test, at the moment chosen
        EXPECT_TRUE(waitUntil([] {
            return !forms::isLoaded(QStringLiteral("AutoDetect")) && ctx().DeviceChangeAllowed == 1;
        }));
    }

    static bool soleVirtualDrive()
    {
        std::unique_ptr<MCDBControl> m(MCDBControl::create());
        return m->DeviceCount() == 1;
    }
};

TEST_F(ConfigVirtual, FirstStartListsTheVirtualDriveAndSavesItAsTheWriter)
{
    // No drive configured: the one virtual drive the program brings.
    const QString address = burner::VirtualDrives::address(burner::VirtualDrives::defaultDrive().name);
    {
        std::unique_ptr<MCDBControl> m(MCDBControl::create());
        if (m->DeviceCount() != 1)
            GTEST_SKIP() << "this machine has an optical drive";
        ASSERT_EQ(m->FindDevice(address), 0);
    }
    const QString folder = burner::VirtualDrives::defaultDrive().folder;
    ASSERT_FALSE(QFileInfo::exists(folder));
    // The sole burner is saved at once and the window closes on its own
    // timer, maybe before this test looks: it is held.
    WindowKeeper keeper;
    CONFIG* w = openConfig(&keeper);
    ASSERT_NE(w, nullptr);
    auto* list = child<QComboBox>(w, "cbDevices");
    ASSERT_EQ(items(list), QStringList{QStringLiteral("Corvane Virtual DVD-RW")});
    EXPECT_EQ(list->currentData().toString(), address);
    EXPECT_EQ(w->panelText(1), QString()); // a first configuration shows no status
    EXPECT_EQ(child<QLineEdit>(w, "Text3")->text(), QStringLiteral("Device Writable"));
    // The virtual DVD-RW writes up to 22,160 KB/s: 126 steps and "Max".
    EXPECT_EQ(child<QComboBox>(w, "SPEED1")->count(), 127);
    ASSERT_TRUE(waitUntil([] { return !forms::isLoaded(QStringLiteral("CONFIG")); }));
    const Stored s = stored();
    EXPECT_EQ(s.dev, 0);
    EXPECT_EQ(s.address, address);
    EXPECT_EQ(s.speed, 0);
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_EQ(ctx().BusyFlag, 0);
    // The drive the first start saved is made, with a blank in its tray.
    EXPECT_TRUE(burner::VirtualDrives::hasDisc(burner::VirtualDrives::defaultDrive().name));
    EXPECT_EQ(discimage::paths(folder + QStringLiteral("/tray.iso")), QStringList{QStringLiteral("/")});
}

TEST_F(ConfigVirtual, ClosingBeforeTheDevicesAreListedEndsTheDetection)
{
    if (!soleVirtualDrive())
        GTEST_SKIP() << "this machine has an optical drive";
    closeDuringDetection([] { return forms::isLoaded(QStringLiteral("AutoDetect")); });
}

TEST_F(ConfigVirtual, ClosingAfterTheSoleBurnerIsSavedEndsTheDetection)
{
    if (!soleVirtualDrive())
        GTEST_SKIP() << "this machine has an optical drive";
    closeDuringDetection([] { return requests::isArmed(QStringLiteral("CONFIG.CloseAfterSave")); });
    EXPECT_EQ(stored().address, burner::VirtualDrives::address(burner::VirtualDrives::defaultDrive().name));
}

namespace {

struct MakingCase {
    const char* name;
    const char* button; // "Save Device(s) No test" or "Test Device & Save as Default"
};

class MakingTheDrive : public ConfigVirtual, public ::testing::WithParamInterface<MakingCase> {};

} // namespace

// Two drives whose folders are not there yet: the one the user saves or
// tests as the writer is made, its folder with a blank in its tray (the
// insert dialog of the test finds it there); the other stays unmade.
TEST_P(MakingTheDrive, MakesTheChosenDriveWithABlank)
{
    const MakingCase& k = GetParam();
    usedDrives = true;
    const QString a = QStringLiteral("Virtual CD A");
    const QString b = QStringLiteral("Virtual CD B");
    const QString folderA = tmpPath(QStringLiteral("unmade-a"));
    const QString folderB = tmpPath(QStringLiteral("unmade-b"));
    burner::VirtualDrives::setConfigured(
        {{a, folderA, burner::MediumKind::CdRw}, {b, folderB, burner::MediumKind::CdRw}});

    CONFIG* w = openConfig();
    ASSERT_NE(w, nullptr);
    auto* list = child<QComboBox>(w, "cbDevices");
    if (list->count() != 2)
        GTEST_SKIP() << "this machine has an optical drive";
    EXPECT_FALSE(QFileInfo::exists(folderA));
    EXPECT_FALSE(QFileInfo::exists(folderB));
    choose(list, list->findData(burner::VirtualDrives::address(b)));
    click(w, k.button);
    if (qstrcmp(k.button, "Command4") == 0) {
        auto* dialog = forms::get<InsertDisk>(QStringLiteral("InsertDisk"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(burner::VirtualDrives::hasDisc(b));
        auto* cont = dialog->findChild<QPushButton*>(QStringLiteral("Command1"));
        ASSERT_TRUE(waitUntil([&] { return cont->isEnabled(); }));
        cont->click();
        ASSERT_TRUE(waitUntil([&] { return forms::isLoaded(QStringLiteral("Success")) || child<QWidget>(w, "Frame6")->isVisible(); },
                              120000))
            << w->panelText(2).toStdString();
        EXPECT_TRUE(forms::isLoaded(QStringLiteral("Success"))) << w->panelText(2).toStdString();
    }
    ASSERT_TRUE(waitUntil([] {
        return !forms::isLoaded(QStringLiteral("CONFIG")) && !forms::isLoaded(QStringLiteral("Success"));
    }));
    EXPECT_EQ(stored().address, burner::VirtualDrives::address(b));
    const QString tray = folderB + QStringLiteral("/tray.iso");
    EXPECT_EQ(burner::VirtualDrives::trayImage(b), tray);
    if (qstrcmp(k.button, "Command4") == 0)
        EXPECT_EQ(discimage::volumeId(tray), QStringLiteral("TESTCD"));
    else
        EXPECT_EQ(discimage::paths(tray), QStringList{QStringLiteral("/")});
    EXPECT_FALSE(QFileInfo::exists(folderA));
}

INSTANTIATE_TEST_SUITE_P(, MakingTheDrive,
                         ::testing::Values(MakingCase{"SaveDeviceNoTest", "Command9"},
                                           MakingCase{"TestDeviceAndSaveAsDefault", "Command4"}),
                         [](const ::testing::TestParamInfo<MakingCase>& i) { return std::string(i.param.name); });

// Two drives, the second one tested: the first-disc dialog erases the disc
// in the drive under test, the test burn writes the manual there, and that
// drive becomes the writer. The other drive's disc is not touched.
TEST_F(ConfigVirtual, TestBurnWritesAndVerifiesTheManualOnTheDriveUnderTest)
{
    const QString a = QStringLiteral("Virtual CD A");
    const QString b = QStringLiteral("Virtual CD B");
    useDrives({a, b});
    const QString imageA = burner::VirtualDrives::trayImage(a);
    ASSERT_FALSE(imageA.isEmpty());
    ASSERT_EQ(discimage::volumeId(burner::VirtualDrives::trayImage(b)), QStringLiteral("DATA"));

    CONFIG* w = openConfig();
    ASSERT_NE(w, nullptr);
    auto* list = child<QComboBox>(w, "cbDevices");
    const int ia = list->findData(burner::VirtualDrives::address(a));
    const int ib = list->findData(burner::VirtualDrives::address(b));
    ASSERT_GE(ia, 0);
    ASSERT_GE(ib, 0);
    if (list->count() != 2)
        GTEST_SKIP() << "this machine has an optical drive";
    // Two burners and none configured: the first one is offered.
    EXPECT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(list->currentIndex(), ia);

    choose(list, ib);
    click(w, "Command4");
    auto* dialog = forms::get<InsertDisk>(QStringLiteral("InsertDisk"));
    ASSERT_NE(dialog, nullptr);
    auto* cont = dialog->findChild<QPushButton*>(QStringLiteral("Command1"));
    ASSERT_NE(cont, nullptr);
    ASSERT_TRUE(waitUntil([&] { return cont->isEnabled(); }));
    cont->click();

    ASSERT_TRUE(waitUntil([&] { return forms::isLoaded(QStringLiteral("Success")) || child<QWidget>(w, "Frame6")->isVisible(); },
                          120000))
        << w->panelText(2).toStdString();
    ASSERT_TRUE(forms::isLoaded(QStringLiteral("Success"))) << w->panelText(2).toStdString();
    EXPECT_EQ(text(w, "Label16"), QStringLiteral("CD Detected"));
    EXPECT_EQ(text(w, "Label42"), QStringLiteral("48x(8470 KB/s)"));
    ASSERT_TRUE(waitUntil([] {
        return !forms::isLoaded(QStringLiteral("CONFIG")) && !forms::isLoaded(QStringLiteral("Success"));
    }));

    // The drive under test is the writer now, found by its address.
    const Stored s = stored();
    EXPECT_EQ(s.dev, ib);
    EXPECT_EQ(s.address, burner::VirtualDrives::address(b));
    EXPECT_EQ(s.speed, 48);
    EXPECT_EQ(ctx().WriterIndex, ib);
    EXPECT_EQ(ctx().BusyFlag, 0);
    EXPECT_EQ(ctx().BackupMode, 0);
    const QVector<QStringList> rows = logRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows.first().contains(QStringLiteral("Write Device Configured, Success")));
    EXPECT_TRUE(rows.first().contains(b));

    // The disc in B holds the manual alone, labelled TESTCD, read back by
    // an independent reader; A's disc is as it was.
    const QString imageB = burner::VirtualDrives::trayImage(b);
    ASSERT_FALSE(imageB.isEmpty());
    EXPECT_EQ(discimage::volumeId(imageB), QStringLiteral("TESTCD"));
    EXPECT_EQ(filesOf(imageB), QStringList{QStringLiteral("/help.pdf")});
    const QString out = tmpPath(QStringLiteral("help-readback.pdf"));
    int rc = -1;
    xorriso({QStringLiteral("-osirrox"), QStringLiteral("on"), QStringLiteral("-indev"), QStringLiteral("stdio:") + imageB,
             QStringLiteral("-extract"), QStringLiteral("/help.pdf"), out},
            &rc);
    EXPECT_EQ(rc, 0);
    const QString pdf = platform::findNoCase(platform::programBin(), QStringLiteral("help.pdf"));
    EXPECT_GT(QFileInfo(pdf).size(), 0);
    EXPECT_EQ(sha(out), sha(pdf));
    EXPECT_EQ(burner::VirtualDrives::trayImage(a), imageA);
    EXPECT_EQ(discimage::volumeId(imageA), QStringLiteral("DATA"));
    EXPECT_EQ(filesOf(imageA), QStringList{QStringLiteral("/report.txt")});
}

} // namespace
