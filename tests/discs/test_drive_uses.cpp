// Every use of the drive holds the busy marker for as long as it lasts, and
// while one goes on the program refuses a scheduled start's request to
// close: the test burn (from "Test Device & Save as Default" to its verdict,
// however it ends), the full-erase dialog, and a continued set from its
// next-disc dialog on.
#include "DiscTestSupport.h"
#include "test_config_support.h"

#include "listing/ListFile.h"
#include "platform/Paths.h"
#include "shell/ShellHelpers.h"

#include <QAction>
#include <QDir>

namespace {

using platform::instances::CloseReply;

class TestBurnUse : public ConfigTest {
protected:
    void SetUp() override
    {
        ConfigTest::SetUp();
        ASSERT_NE(forms::load(QStringLiteral("Menu")), nullptr);
    }
};

class DiscDialogUse : public DiscTest {
protected:
    void SetUp() override
    {
        DiscTest::SetUp();
        useScript();
        ASSERT_NE(forms::load(QStringLiteral("Menu")), nullptr);
    }
    static QPushButton* button(const QString& form, const char* name)
    {
        Form* f = forms::get(form);
        return f ? f->findChild<QPushButton*>(QLatin1String(name)) : nullptr;
    }
    bool press(const QString& form, const char* name)
    {
        if (!waitUntil([&] { return button(form, name) && button(form, name)->isEnabled(); }))
            return false;
        button(form, name)->click();
        return true;
    }
};

} // namespace

TEST_F(TestBurnUse, TheTestBurnHoldsTheMarkerFromItsRequestToItsEndHoweverItEnds)
{
    enum class End { Verified, VerifyFailed, WriteFailed, Cancelled };
    const struct {
        const char* what;
        End end;
    } cases[] = {
        {"verified", End::Verified},
        {"verification failed", End::VerifyFailed},
        {"write failed", End::WriteFailed},
        {"cancelled at the insert-disc dialog", End::Cancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        useBurner([&](ConfigBurner* b) {
            b->holdVerify = true;
            if (c.end == End::WriteFailed) {
                b->script.burn.failed = true;
                b->script.burn.error = QStringLiteral("Write error");
            }
        });
        ctx().WriterIndex = 0;
        CONFIG* w = openConfig();
        ASSERT_NE(w, nullptr);
        // The configuration view alone does not use the drive.
        EXPECT_FALSE(busymarker::isSet());

        click(w, "Command4");
        ASSERT_TRUE(forms::isLoaded(QStringLiteral("InsertDisk")));
        // From here on the drive is the test's.
        EXPECT_TRUE(busymarker::heldHere());
        EXPECT_EQ(instance::closeReply(), CloseReply::Busy);

        if (c.end == End::Cancelled) {
            auto* cancel = forms::get(QStringLiteral("InsertDisk"))->findChild<QPushButton*>(QStringLiteral("Command2"));
            ASSERT_NE(cancel, nullptr);
            cancel->click();
            ASSERT_TRUE(waitUntil([] { return !forms::isLoaded(QStringLiteral("CONFIG")); }));
        } else {
            child<QWidget>(w, "Frame5")->setVisible(true);
            ASSERT_TRUE(requests::arm(QStringLiteral("CONFIG.StartTestBurn"), 1000));
            if (c.end != End::WriteFailed) {
                ASSERT_TRUE(waitUntil([this] { return configBurner() && configBurner()->verifying; }));
                EXPECT_TRUE(busymarker::heldHere());
                EXPECT_EQ(instance::closeReply(), CloseReply::Busy);
                const bool failed = c.end == End::VerifyFailed;
                configBurner()->endVerify({failed}, failed);
            }
            ASSERT_TRUE(waitForVerdict());
        }
        // The drive is free again, whatever the verdict.
        EXPECT_FALSE(busymarker::isSet());
        EXPECT_FALSE(busymarker::heldHere());
        if (c.end == End::Verified) {
            ASSERT_TRUE(waitUntil([] {
                return !forms::isLoaded(QStringLiteral("CONFIG")) && !forms::isLoaded(QStringLiteral("Success"));
            }));
            EXPECT_EQ(logCount(QStringLiteral("Write Device Configured, Success")), 1);
        } else if (c.end != End::Cancelled) {
            // The failure panel waits for the user: the program is still his.
            ASSERT_TRUE(child<QWidget>(config(), "Frame6")->isVisible());
            EXPECT_EQ(instance::closeReply(), CloseReply::Busy);
            click(config(), "Command6"); // Exit
            ASSERT_FALSE(forms::isLoaded(QStringLiteral("CONFIG")));
        }
        EXPECT_EQ(ctx().BusyFlag, 0);
        EXPECT_EQ(instance::closeReply(), CloseReply::Agreed);
        ACCDATA::ClearLogs();
    }
}

TEST_F(DiscDialogUse, TheEraseDialogHoldsTheMarkerAndRefusesTheCloseUntilItsExit)
{
    ASSERT_EQ(instance::closeReply(), CloseReply::Agreed);
    MenuItems::FED_Click();
    ASSERT_TRUE(forms::isLoaded(QStringLiteral("InsertErase")));
    EXPECT_TRUE(busymarker::heldHere());
    EXPECT_EQ(instance::closeReply(), CloseReply::Busy);

    ASSERT_TRUE(press(QStringLiteral("InsertErase"), "Command2")); // Exit
    ASSERT_TRUE(waitUntil([] { return !forms::isLoaded(QStringLiteral("InsertErase")); }));
    EXPECT_FALSE(busymarker::isSet());
    EXPECT_EQ(ctx().BusyFlag, 0);
    EXPECT_EQ(instance::closeReply(), CloseReply::Agreed);
}

TEST_F(DiscDialogUse, AContinuedSetHoldsTheMarkerFromItsNextDiscDialogOn)
{
    // Disc 1 of 2 is left of a full set.
    const QString bin = ctx().DataFolder + QStringLiteral("/bin");
    QDir().mkpath(bin);
    {
        listfile::Writer list(bin + QStringLiteral("/Fullbackuplist1.csv"));
        ASSERT_TRUE(list.write({listfile::text(QStringLiteral("a.doc")), listfile::text(QStringLiteral("4000")),
                                listfile::text(QStringLiteral("C:\\")), listfile::text(QStringLiteral("doc")),
                                listfile::text(QStringLiteral("01/02/2024"))}));
        ASSERT_TRUE(list.commit());
    }
    ASSERT_TRUE(ACCDATA::WriteStateRow(QStringLiteral("CDWRITE"),
                                       {{QStringLiteral("CDNUM"), 2},
                                        {QStringLiteral("CURRENTCD"), 1},
                                        {QStringLiteral("dateoflist"), QStringLiteral("01/02/2024")},
                                        {QStringLiteral("numcd"), QStringLiteral("1/2")}}));
    Form* menu = forms::get(QStringLiteral("Menu"));
    QMetaObject::invokeMethod(menu, "REFRES");
    auto* cfb = menu->findChild<QAction*>(QStringLiteral("CFB"));
    ASSERT_NE(cfb, nullptr);
    ASSERT_TRUE(cfb->isEnabled());
    cfb->trigger();
    ASSERT_TRUE(press(QStringLiteral("Tbackup"), "Command2")); // Automatic
    ASSERT_TRUE(waitUntil([] { return forms::isLoaded(QStringLiteral("InsertNextDisk")); }));
    EXPECT_TRUE(busymarker::heldHere());
    EXPECT_EQ(instance::closeReply(), CloseReply::Busy);

    ASSERT_TRUE(press(QStringLiteral("InsertNextDisk"), "Command2")); // Cancel
    ASSERT_TRUE(waitUntil([] { return !forms::isLoaded(QStringLiteral("InsertNextDisk")); }));
    EXPECT_FALSE(busymarker::isSet());
    EXPECT_EQ(instance::closeReply(), CloseReply::Agreed);
    EXPECT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITE")).CURRENTCD, 1);
}
