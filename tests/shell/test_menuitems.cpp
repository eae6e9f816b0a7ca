/*
 * Runs the handlers behind the menu items that configure, erase, open the manual or the updates
 * page, switch the welcome screen and exit. The handlers are plain functions that take no
 * arguments, so the tests prepare the shared RunContext first, call one, and read back the
 * context, the message boxes, the loaded windows and the stored settings. Opening a document goes
 * through a replaceable opener; the fixture's own records each address and returns a result chosen
 * by the test, which lets failures be tried without a desktop. BusyFlag runs through nearly all of
 * it: 1 while a window holds the program, 0 when it is free.
 */
#include "ShellFakes.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "shell/ACCDATA.h"
#include "shell/MenuItems.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"
#include "support/Fixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>

class MenuItemsTest : public CorvaneTest {
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        // The fakes have to be registered before the load below, which finds the window by its
        // name.
        fakes::registerAll();
        ASSERT_TRUE(forms::load(QStringLiteral("Menu")));
        // The lambda reads openResult when it is called, so a test can change the result after
        // SetUp.
        MenuItems::setOpener([this](const QUrl& url) {
            opened << url;
            return openResult;
        });
    }
    void TearDown() override
    {
        // The installed lambda holds this fixture's address. Taking it out before the fixture is
        // destroyed keeps a later test from calling into a dead object.
        MenuItems::setOpener(nullptr);
        CorvaneTest::TearDown();
    }
    // Reads the stored value, not the RunContext, so a test can tell a saved choice from one
    // changed in memory only.
    int storedWelvid() { return fakes::storedUserdata("WELVID"); }
    QAction* vlm() { return forms::get(QStringLiteral("Menu"))->findChild<QAction*>(QStringLiteral("vlm")); }

    QList<QUrl> opened;
    // A result above 32 counts as success: in the table of texts below, 32 still gives a message
    // and 33 gives none.
    int openResult = 42;
};

TEST_F(MenuItemsTest, ConfigurationItemsOpenTheirWindowsAndTakeTheProgram)
{
    struct Case {
        void (*click)();
        const char* window;
        int backupMode; // -1: unchanged
    };
    const Case cases[] = {
        {&MenuItems::CONDEV_Click, "CONFIG", 1},
        {&MenuItems::CDTS_Click, "CONFIGDRIVE", -1},
        {&MenuItems::CFE_Click, "ConfigList", -1},
        {&MenuItems::CEk_Click, "Passkeyconfig", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        // Every window is closed first, so a loaded window after the click can only come from that
        // click.
        forms::unloadAll();
        settle();
        ctx().BusyFlag = 0;
        // 7 differs from the one mode a handler here stores (1), so finding 7 again shows the
        // field was left alone.
        ctx().BackupMode = 7;
        ctx().PasskeyReturnTo = 2;
        requests::armLog().clear();
        c.click();
        EXPECT_EQ(ctx().BusyFlag, 1);
        EXPECT_TRUE(forms::isLoaded(QLatin1String(c.window)));
        EXPECT_EQ(ctx().BackupMode, c.backupMode < 0 ? 7 : c.backupMode);
        EXPECT_EQ(ctx().PasskeyReturnTo, 2);
        EXPECT_TRUE(boxes.shown.isEmpty());
    }
    // The writer configuration is asked to look for the writers 100 ms later.
    forms::unloadAll();
    requests::armLog().clear();
    MenuItems::CONDEV_Click();
    // Compares the whole log, so a second request or another delay would fail as well.
    EXPECT_EQ(requests::armLog(), QStringList{QStringLiteral("CONFIG.StartDeviceDetection 100")});
    EXPECT_TRUE(requests::isArmed(QStringLiteral("CONFIG.StartDeviceDetection")));
    // At this point the window is loaded but hidden, and its request is still waiting to run.
    EXPECT_FALSE(forms::get(QStringLiteral("CONFIG"))->isVisible());
}

TEST_F(MenuItemsTest, AnExistingPrivateKeyIsNeverChangedHere)
{
    ctx().PrivateKey = QStringLiteral("c2VjcmV0");
    MenuItems::CEk_Click();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("You have already created a Private Key, this can not be "
                                                        "changed\n\nIf you require a change then the software must "
                                                        "be reinstalled")});
    // value(0) gives a default entry when no box was shown, so a missing box is a failed
    // comparison and not an access past the end.
    EXPECT_EQ(boxes.shown.value(0).icon, platform::MsgIcon::Critical);
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("Passkeyconfig")));
    EXPECT_EQ(ctx().BusyFlag, 0);
}

TEST_F(MenuItemsTest, EraseDialogHoldsTheProgramWhileOpen)
{
    ctx().WriterIndex = 0;
    MenuItems::FED_Click();
    EXPECT_TRUE(forms::isLoaded(QStringLiteral("InsertErase")));
    // The entry holds the window's name and BusyFlag at the moment of loading. It shows that the
    // flag was raised before the dialog loaded, which the final value below cannot show.
    EXPECT_EQ(fakes::record().busyAtLoad.last(), QStringLiteral("InsertErase 1"));
    EXPECT_EQ(ctx().BusyFlag, 1);
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(MenuItemsTest, EraseWithoutAWriterOpensTheWriterConfiguration)
{
    ctx().WriterIndex = 1000;
    MenuItems::FED_Click();
    EXPECT_EQ(boxes.texts(),
              QStringList{QStringLiteral("Your default Writer has not been configured, please test your device now")});
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("InsertErase")));
    EXPECT_TRUE(forms::isLoaded(QStringLiteral("CONFIG")));
    // The 1 belongs to the writer configuration here, not to the erase dialog, which never loaded.
    // BackupMode 1 is the same value CONDEV_Click stores.
    EXPECT_EQ(ctx().BusyFlag, 1);
    EXPECT_EQ(ctx().BackupMode, 1);
}

TEST_F(MenuItemsTest, AWindowThatIsNotThereLeavesTheIconUsable)
{
    forms::unregisterForm(QStringLiteral("CONFIGDRIVE"));
    MenuItems::CDTS_Click();
    // With no window to release it later, a BusyFlag left at 1 would keep the program taken.
    EXPECT_EQ(ctx().BusyFlag, 0);
}

TEST_F(MenuItemsTest, ManualAndUpdatesPageOpenWithTheDesktopHandler)
{
    MenuItems::VMAN_Click();
    MenuItems::upws_Click();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(binDir() + QStringLiteral("/help.pdf")));
    // No address set: the page shipped with the program.
    EXPECT_EQ(opened[1], QUrl::fromLocalFile(binDir() + QStringLiteral("/updates.html")));
    EXPECT_TRUE(boxes.shown.isEmpty());

    struct Address {
        const char* setting;
        const char* url;
    };
    const Address addresses[] = {
        {"www.example.org/corvane/updates.html", "http://www.example.org/corvane/updates.html"},
        {"https://example.org/corvane/", "https://example.org/corvane/"},
        {"/opt/corvane/updates.html", "file:///opt/corvane/updates.html"},
    };
    for (const Address& a : addresses) {
        platform::setSetting(QStringLiteral("updates/url"), QString::fromLatin1(a.setting));
        EXPECT_EQ(MenuItems::updatesAddress(), QUrl(QString::fromLatin1(a.url))) << a.setting;
    }
}

TEST_F(MenuItemsTest, OpenFailuresShowTheirTexts)
{
    struct Case {
        int result;
        const char* text; // nullptr: no message
    };
    // Codes without a text of their own, such as 0, 1 and 4, fall back to "Unknown error". 32 and
    // 33 sit on either side of the limit between failure and success.
    const Case cases[] = {
        {2, "Error, File not found"},
        {3, "Error, Path not found"},
        {5, "Error, Access denied"},
        {8, "Error, Out of memory"},
        {32, "Error, DLL not found"},
        {26, "Error, A sharing violation occurred"},
        {27, "Error, Incomplete or invalid file association"},
        {28, "Error, DDE Time out"},
        {29, "Error, DDE transaction failed"},
        {30, "Error, DDE busy"},
        {31, "Error, No association for file extension"},
        {11, "Error, Invalid EXE file or error in EXE image"},
        {0, "Error, Unknown error"},
        {1, "Error, Unknown error"},
        {4, "Error, Unknown error"},
        {33, nullptr},
        {42, nullptr},
    };
    for (const Case& c : cases) {
        // Both items must turn a result into the same text, so each row runs once through each.
        for (void (*click)() : {&MenuItems::VMAN_Click, &MenuItems::upws_Click}) {
            SCOPED_TRACE(c.result);
            boxes.clear();
            openResult = c.result;
            click();
            if (c.text) {
                // The text, then what it is about.
                ASSERT_EQ(boxes.texts().size(), 1);
                // Only the first paragraph is compared here; what follows the blank line depends
                // on the target and is checked in full by the next test.
                EXPECT_TRUE(boxes.texts()[0].startsWith(QString::fromLatin1(c.text) + QStringLiteral("\n\n")))
                    << boxes.texts()[0].toStdString();
                EXPECT_EQ(boxes.shown.value(0).icon, platform::MsgIcon::Critical);
            } else {
                EXPECT_TRUE(boxes.shown.isEmpty());
            }
        }
    }
    // These two items open no window of the program, so they must not hold it, whether the opening
    // worked or failed.
    EXPECT_EQ(ctx().BusyFlag, 0);
}

// Each failure names the file or the address it is about and, where there
// is one, what the user can do next.
TEST_F(MenuItemsTest, OpenFailuresNameWhatTheyAreAboutAndTheNextStep)
{
    // The messages show local paths with the platform's separators, so the expected text is built
    // the same way. Web addresses are not converted.
    const QString manual = QDir::toNativeSeparators(binDir() + QStringLiteral("/help.pdf"));
    const QString page = QDir::toNativeSeparators(binDir() + QStringLiteral("/updates.html"));
    const QString web = QStringLiteral("http://www.example.org/corvane/updates.html");
    const QString elsewhere = QStringLiteral("/opt/corvane/updates.html");
    // The advice depends on the result and on the kind of target. With 31 it names a PDF viewer
    // for the manual and a web browser for a page or an address. With 2 it suggests a new
    // installation for the shipped help.pdf, but only says "is not there" for a file under /opt.
    const struct {
        const char* setting; // updates/url; nullptr: View Manual
        int result;
        QString text;
    } cases[] = {
        {nullptr, 31,
         QStringLiteral("Error, No association for file extension\n\n") + manual
             + QStringLiteral("\n\nNo program of this desktop opens .pdf files: install a PDF viewer, or open the file "
                              "with a program of your choice.")},
        {"", 31,
         QStringLiteral("Error, No association for file extension\n\n") + page
             + QStringLiteral("\n\nNo program of this desktop opens .html files: install a web browser, or open the "
                              "file with a program of your choice.")},
        {"www.example.org/corvane/updates.html", 31,
         QStringLiteral("Error, No association for file extension\n\n") + web
             + QStringLiteral("\n\nNo web browser is set up on this desktop: install one, or open the address in a "
                              "browser of your choice.")},
        {nullptr, 2,
         QStringLiteral("Error, File not found\n\n") + manual
             + QStringLiteral(" is not there.\n\nBuild or install Corvane again: it puts the file back.")},
        {"/opt/corvane/updates.html", 2, QStringLiteral("Error, File not found\n\n") + elsewhere + QStringLiteral(" is not there.")},
        {nullptr, 5, QStringLiteral("Error, Access denied\n\n") + manual + QStringLiteral(" cannot be read by your user.")},
        {"www.example.org/corvane/updates.html", 0, QStringLiteral("Error, Unknown error\n\n") + web},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        boxes.clear();
        openResult = c.result;
        if (c.setting) {
            // A stored setting lasts into the following rows, so each row that opens the updates
            // page writes its own. The manual does not depend on it.
            platform::setSetting(QStringLiteral("updates/url"), QString::fromLatin1(c.setting));
            MenuItems::upws_Click();
        } else {
            MenuItems::VMAN_Click();
        }
        EXPECT_EQ(boxes.texts(), QStringList{c.text});
    }
}

TEST_F(MenuItemsTest, TheDesktopOpenerFindsMissingFilesItself)
{
    // No desktop handler is started for a file that is not there.
    EXPECT_EQ(MenuItems::openWithDesktop(QUrl::fromLocalFile(binDir() + QStringLiteral("/missing.pdf"))), 2);
    // 2 stands for a missing file in a folder that exists, 3 for a path whose folder is missing
    // too.
    EXPECT_EQ(MenuItems::openWithDesktop(QUrl::fromLocalFile(binDir() + QStringLiteral("/no/such/help.pdf"))), 3);
    MenuItems::setOpener(nullptr);
    // Fatal, because the real opener is back in place: if the manual were still there, the click
    // would start a viewer on the desktop running the tests.
    ASSERT_TRUE(QFile::remove(binDir() + QStringLiteral("/help.pdf")));
    MenuItems::VMAN_Click();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Error, File not found\n\n")
                                         + QDir::toNativeSeparators(binDir() + QStringLiteral("/help.pdf"))
                                         + QStringLiteral(" is not there.\n\nBuild or install Corvane again: it puts "
                                                          "the file back.")});
}

TEST_F(MenuItemsTest, PlayWelcomeScreenSwitchesAndStoresAtOnce)
{
    // The flag is the reverse of the tick: 0 means the screen plays and the item is ticked. The
    // first call gives flag 1, no tick and WELVID 1; the second brings all three back.
    ctx().SkipWelcomeScreen = 0;
    vlm()->setChecked(true);

    // A direct call leaves out Qt's own toggling of a checkable action, so the tick seen below is
    // the one the handler sets.
    MenuItems::vlm_Click();
    EXPECT_EQ(ctx().SkipWelcomeScreen, 1);
    EXPECT_FALSE(vlm()->isChecked());
    EXPECT_EQ(storedWelvid(), 1);

    MenuItems::vlm_Click();
    EXPECT_EQ(ctx().SkipWelcomeScreen, 0);
    EXPECT_TRUE(vlm()->isChecked());
    EXPECT_EQ(storedWelvid(), 0);
}

TEST_F(MenuItemsTest, ExitRemovesTheIconAndEndsLeavingTheEraseMarker)
{
    ctx().WriterIndex = 0;
    ASSERT_TRUE(busymarker::write()); // as the open erase dialog wrote it
    MenuItems::EX_Click();
    EXPECT_EQ(fakes::record().deleteIcon, 1);
    // The end of the program is counted here instead of carried out, which is why the checks after
    // EX_Click still run.
    EXPECT_EQ(programEnded, 1);
    // Exit must not tidy the marker away, or the trace of the open erase dialog would be lost.
    EXPECT_TRUE(busymarker::isSet());
}

TEST_F(MenuItemsTest, TheProgramShipsItsManualAndUpdatesPage)
{
    QFile pdf(binDir() + QStringLiteral("/help.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // Pages are counted in the raw bytes. The three endings after "/Type /Page" keep the page
    // tree's "/Type /Pages" out of the count.
    const QByteArray data = pdf.readAll();
    EXPECT_TRUE(data.startsWith("%PDF-"));
    // A manual of a few pages, not a placeholder.
    EXPECT_GE(data.count("/Type /Page\n") + data.count("/Type /Page\r") + data.count("/Type /Page "), 3);

    QFile page(binDir() + QStringLiteral("/updates.html"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    // The tag is searched without its closing bracket, so attributes such as a language do not
    // matter.
    EXPECT_TRUE(html.contains(QStringLiteral("<html"), Qt::CaseInsensitive));
    EXPECT_TRUE(html.contains(QStringLiteral("update"), Qt::CaseInsensitive));
}
