// The first start of a new installation, as a new user goes through it:
// splash, licence, the writer found and saved, the writer test from the
// menu, and the menu ready for a full backup.

#include "EndToEnd.h"

#include "burner/VirtualDrives.h"
#include "shell/ACCDATA.h"
#include "shell/Form.h"
#include "shell/RunContext.h"

#include <QAction>
#include <QCheckBox>

namespace {

class FirstStart : public EndToEnd {
protected:
    void SetUp() override
    {
        firstStart = true;
        EndToEnd::SetUp();
    }
    bool logged(const QString& text)
    {
        for (const QStringList& row : logRows()) {
            if (row.value(6) == text)
                return true;
        }
        return false;
    }
};

TEST_F(FirstStart, LicenceWriterAndTestBurnLeaveTheMenuReadyForAFullBackup)
{
    startProgram(QString());
    // The splash, then the licence.
    EXPECT_TRUE(forms::isLoaded(QStringLiteral("Welcome")));
    ASSERT_TRUE(waitForButton(QStringLiteral("EULA"), "Command2")) << where();
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("Menu")));
    auto* accept = forms::get(QStringLiteral("EULA"))->findChild<QCheckBox*>(QStringLiteral("Check1"));
    ASSERT_NE(accept, nullptr);
    accept->click();
    press(QStringLiteral("EULA"), "Command2");

    // The writers are searched; the only one is saved as the writer at once.
    ASSERT_TRUE(waitUntil(
        [] {
            return forms::isLoaded(QStringLiteral("Menu")) && !forms::isLoaded(QStringLiteral("CONFIG"))
                && ctx().BusyFlag == 0 && ctx().WriterIndex != 1000;
        },
        30000))
        << where();
    EXPECT_TRUE(boxes.shown.isEmpty()) << where();
    EXPECT_TRUE(logged(QStringLiteral("End User License Accepted, Success"))) << where();
    // What the settings row now holds.
    ctx().EulaAccepted = 0;
    ctx().WriterAddress.clear();
    ACCDATA::LoadUserData();
    EXPECT_EQ(ctx().EulaAccepted, 1);
    EXPECT_NE(ctx().WriterIndex, 1000);
    EXPECT_EQ(ctx().WriterAddress, burner::VirtualDrives::address(drive));

    // The writer test from the menu: the configuration window, its test,
    // Continue in the insert dialog (a blank goes in), the burn verified.
    ASSERT_TRUE(waitForIdleMenu()) << where();
    ASSERT_NO_FATAL_FAILURE(writerTestFromMenu());
    EXPECT_TRUE(logged(QStringLiteral("Write Device Configured, Success"))) << where();
    EXPECT_TRUE(boxes.shown.isEmpty()) << where();

    // The menu offers a full backup, and it starts.
    QAction* fba = menuItem("FBA");
    ASSERT_NE(fba, nullptr);
    EXPECT_EQ(fba->text(), QStringLiteral("Full Backup"));
    EXPECT_TRUE(fba->isEnabled());
    fba->trigger();
    EXPECT_TRUE(waitLoaded(QStringLiteral("Tbackup"))) << where();
}

} // namespace
