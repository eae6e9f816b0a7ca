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
#include <QDirIterator>
#include <QFileInfo>
#include <QDateTime>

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
    // The writer saved is made: its folder, a blank in its tray.
    EXPECT_TRUE(burner::VirtualDrives::hasDisc(drive));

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

// "I Do not Accept", or the licence window's close box, on a first start:
// the program ends and leaves the installation and the data folder as they
// were before it started (no database, no logs folder of its own making);
// a data folder or a database that was there before stays as it was.
TEST_F(FirstStart, DecliningTheLicenceLeavesNothingBehind)
{
    // Every file and folder below the program folder and the data folder,
    // with its size and time of change.
    auto tree = [this] {
        QStringList out;
        for (const QString& root : {programDir(), tmpPath(QStringLiteral("xdg-data")), tmpPath(QStringLiteral("drive"))}) {
            QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QFileInfo fi(it.next());
                out << fi.filePath()
                        + (fi.isDir() ? QStringLiteral("/")
                                      : QLatin1Char(' ') + QString::number(fi.size()) + QLatin1Char(' ')
                                            + QString::number(fi.lastModified().toMSecsSinceEpoch()));
            }
        }
        if (QFileInfo::exists(tmpPath(QStringLiteral("corvane.ini"))))
            out << QStringLiteral("corvane.ini");
        out.sort();
        return out;
    };
    struct Case {
        const char* what;
        bool closeBox; // the close box, else "I Do not Accept"
        bool perUserStore; // the data folder is the per-user store, there before
        bool settingsThere; // the settings database is there before
    };
    const Case cases[] = {
        {"I Do not Accept", false, false, false},
        {"the close box", true, false, false},
        {"I Do not Accept, with a per-user store", false, true, false},
        {"I Do not Accept, the settings there from an earlier start", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case from a new installation.
        for (const char* db : {"data.mde", "files.mde", "logs.mde"})
            QFile::remove(programDir() + QStringLiteral("/bin/") + QLatin1String(db));
        QDir(programDir() + QStringLiteral("/bin/logs")).removeRecursively();
        QDir(tmpPath(QStringLiteral("xdg-data/Corvane"))).removeRecursively();
        if (c.perUserStore)
            QDir().mkpath(tmpPath(QStringLiteral("xdg-data/Corvane/bin")));
        if (c.settingsThere) {
            ACCDATA::LoadUserData(); // the settings row of an earlier start, the licence not accepted
            ACCDATA::CloseAll();
            ASSERT_TRUE(QFileInfo::exists(programDir() + QStringLiteral("/bin/data.mde")));
        }
        const QStringList before = tree();
        const int ended = programEnded;
        startProgram(QString());
        ASSERT_TRUE(waitForButton(QStringLiteral("EULA"), "Command1")) << where();
        if (c.closeBox)
            forms::get(QStringLiteral("EULA"))->close();
        else
            press(QStringLiteral("EULA"), "Command1");
        ASSERT_EQ(programEnded, ended + 1) << where();
        endProgram();
        EXPECT_EQ(tree(), before);
    }
    // A start that declined did not count as the program's first start:
    // the next one shows the licence again, and accepting it stores it.
    startProgram(QString());
    ASSERT_TRUE(waitForButton(QStringLiteral("EULA"), "Command2")) << where();
    forms::get(QStringLiteral("EULA"))->findChild<QCheckBox*>(QStringLiteral("Check1"))->click();
    press(QStringLiteral("EULA"), "Command2");
    ASSERT_TRUE(waitUntil([] { return forms::isLoaded(QStringLiteral("Menu")); })) << where();
    EXPECT_TRUE(logged(QStringLiteral("End User License Accepted, Success")));
}

} // namespace
