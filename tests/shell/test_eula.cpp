/*
 * Drives the licence form through its own widgets and then reads what each action leaves behind:
 * the run context, the stored user data, the event log, the message boxes and the loaded forms.
 * The fixture registers the fakes and loads a new form for each test. The last test drops that
 * form and reaches it again through Welcome, as a program start does.
 */
#include "ShellFakes.h"
#include "shell/ACCDATA.h"
#include "shell/EULA.h"
#include "shell/RunContext.h"
#include "shell/Welcome.h"
#include "support/Fixture.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

class EulaTest : public CorvaneTest {
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        fakes::registerAll();
        eula = forms::load<EULA>(QStringLiteral("EULA"));
        // A failure here keeps the test body from running, so the tests use the pointer without
        // checking it.
        ASSERT_TRUE(eula);
    }
    int storedEula() { return fakes::storedUserdata("EULA"); }
    QCheckBox* check1() { return eula->findChild<QCheckBox*>(QStringLiteral("Check1")); }
    QPushButton* button(const char* name) { return eula->findChild<QPushButton*>(QLatin1String(name)); }

    // Not owned here, and not to be used once the form is unloaded, as it is after accepting.
    EULA* eula = nullptr;
};

TEST_F(EulaTest, ShowsTheAgreementWithTheBoxUnticked)
{
    EXPECT_TRUE(eula->isVisible());
    EXPECT_EQ(eula->windowTitle(), QStringLiteral("   Corvane"));
    ASSERT_TRUE(check1());
    EXPECT_FALSE(check1()->isChecked());
    EXPECT_EQ(check1()->text(), QStringLiteral("I accept the End User License Agreement"));
    EXPECT_EQ(button("Command1")->text(), QStringLiteral("I Do not Accept"));
    EXPECT_EQ(button("Command2")->text(), QStringLiteral("Continue"));
    auto* text1 = eula->findChild<QPlainTextEdit*>(QStringLiteral("Text1"));
    ASSERT_TRUE(text1);
    EXPECT_TRUE(text1->isReadOnly());
    // It opens with the warning about rewritable discs.
    EXPECT_TRUE(text1->toPlainText().startsWith(QStringLiteral("WARNING: Corvane erases rewritable discs")));
    EXPECT_TRUE(text1->toPlainText().contains(QStringLiteral("without prompt or user intervention")));
}

TEST_F(EulaTest, ContinueWithoutTheTickStoresNothing)
{
    QTest::mouseClick(button("Command2"), Qt::LeftButton);
    EXPECT_EQ(boxes.texts(),
              QStringList{QStringLiteral("You must agree to [End user license agreement] first, tick the [I Agree] box")});
    EXPECT_EQ(boxes.shown.value(0).icon, platform::MsgIcon::Critical);
    EXPECT_TRUE(eula->isVisible());
    EXPECT_EQ(ctx().EulaAccepted, 0);
    EXPECT_EQ(storedEula(), 0);
    EXPECT_TRUE(logRows().isEmpty());
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("Menu")));
    EXPECT_TRUE(button("Command2")->isEnabled());
}

TEST_F(EulaTest, EveryKeyReleasedOnTheBoxTurnsItOver)
{
    // The box goes on with A, off with 7, on with Return and off with Space. If both the box and
    // the form turned it over for Space, it would end ticked.
    QTest::keyClick(check1(), Qt::Key_A);
    EXPECT_TRUE(check1()->isChecked());
    QTest::keyClick(check1(), Qt::Key_7);
    EXPECT_FALSE(check1()->isChecked());
    QTest::keyClick(check1(), Qt::Key_Return);
    EXPECT_TRUE(check1()->isChecked());
    // The space bar is the box's own key: one turn per press and release.
    QTest::keyClick(check1(), Qt::Key_Space);
    EXPECT_FALSE(check1()->isChecked());
}

TEST_F(EulaTest, AcceptingStoresLogsAndOpensTheWriterConfiguration)
{
    check1()->setChecked(true);
    QTest::mouseClick(button("Command2"), Qt::LeftButton);

    EXPECT_EQ(ctx().EulaAccepted, 1);
    EXPECT_EQ(storedEula(), 1);
    const QVector<QStringList> rows = logRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][2], QStringLiteral("EULA"));
    EXPECT_EQ(rows[0][6], QStringLiteral("End User License Accepted, Success"));
    EXPECT_TRUE(forms::isLoaded(QStringLiteral("Menu")));
    // The writer setup is reached by a request armed on Menu, so the arm log is read here, not a
    // setup window.
    EXPECT_EQ(requests::armLog(), QStringList{QStringLiteral("Menu.OpenDeviceSetup 10")});
    // The agreement is not needed again and keeps nothing alive.
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("EULA")));
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_EQ(programEnded, 0);
}

TEST_F(EulaTest, DecliningOrClosingEndsTheProgram)
{
    QTest::mouseClick(button("Command1"), Qt::LeftButton);
    EXPECT_EQ(programEnded, 1);
    // Ending the program only raises a counter here, so the same form can still be closed after
    // the button: 1, then 2.
    eula->close();
    EXPECT_EQ(programEnded, 2);
    EXPECT_EQ(storedEula(), 0);
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("Menu")));
}

TEST_F(EulaTest, TheStartUpShowsItAndItUnloadsTheSplash)
{
    // The form from SetUp has to go first, or the EULA check below would hold without Welcome
    // having loaded anything.
    forms::unloadAll();
    settle();
    // An interactive start with the splash switched off and no acceptance.
    ctx().SkipWelcomeScreen = 1;
    ACCDATA::SaveWelcomeVideoFlag();
    Welcome::setCommandLine(QString());
    forms::load(QStringLiteral("Welcome"));
    EXPECT_TRUE(forms::isLoaded(QStringLiteral("EULA")));
    EXPECT_TRUE(requests::isArmed(QStringLiteral("EULA.UnloadSplash")));
    // The splash is unloaded by the armed request and not within the load itself, hence the wait.
    EXPECT_TRUE(waitUntil([] { return !forms::isLoaded(QStringLiteral("Welcome")); }, 5000));
    EXPECT_TRUE(forms::get(QStringLiteral("EULA"))->isVisible());
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("Menu")));
}
