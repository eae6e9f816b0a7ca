// The README's test burn on a write-once disc, then a backup onto the same
// disc, as a new user goes through them: the writer test's session stays on
// the disc as its first session, and the backup imports it as Session1. The
// disc's viewer names that session for what it is (it holds no backup), and
// choosing it leaves the backup it shows, and every command, as they were.

#include "EndToEnd.h"
#include "viewer/ViewerFixture.h"

#include "burner/VirtualDrives.h"
#include "shell/Form.h"
#include "shell/RunContext.h"
#include "support/DiscImage.h"

#include <QComboBox>

namespace {

class WriteOnceSessions : public ViewerFixture<EndToEnd> {
protected:
    WriteOnceSessions() { kind = burner::MediumKind::CdR; }

    bool logged(const QString& text)
    {
        for (const QStringList& row : logRows()) {
            if (row.value(6) == text)
                return true;
        }
        return false;
    }
};

} // namespace

TEST_F(WriteOnceSessions, TheWriterTestsSessionIsNamedAndChoosingItLeavesTheBackupShown)
{
    for (int i = 0; i < 5; ++i)
        makeFile(QStringLiteral("Docs/letter%1.doc").arg(i), QByteArray(2000 + i, char('a' + i)));
    startProgram(QString());
    ASSERT_TRUE(waitForIdleMenu()) << where();

    // The test burn (README "First start", step 4): Continue puts a blank
    // CD-R in, the test writes and verifies it, and the disc stays.
    ASSERT_NO_FATAL_FAILURE(writerTestFromMenu());
    EXPECT_TRUE(logged(QStringLiteral("Write Device Configured, Success"))) << where();
    ASSERT_TRUE(trayHoldsDisc());

    // A full backup onto the same disc: Manual, Continue takes the disc as
    // it is, the listing and the burn.
    ASSERT_NO_FATAL_FAILURE(chooseMenuItem("FBA"));
    ASSERT_TRUE(waitLoaded(QStringLiteral("Tbackup"))) << where();
    press(QStringLiteral("Tbackup"), "Command1"); // Manual
    ASSERT_TRUE(waitForButton(QStringLiteral("InsertDisk"), "Command1")) << where();
    press(QStringLiteral("InsertDisk"), "Command1");
    ASSERT_TRUE(waitForButton(QStringLiteral("Filelisting"), "Command1", 60000)) << where(); // "List Backup Files >>"
    press(QStringLiteral("Filelisting"), "Command1");
    ASSERT_TRUE(waitForButton(QStringLiteral("Filelisting"), "Command7", 60000)) << where(); // "Backup Files >>"
    press(QStringLiteral("Filelisting"), "Command7");
    ASSERT_TRUE(waitUntil([] { return ctx().BusyFlag == 0 && !forms::isLoaded(QStringLiteral("WriteFiles")); }, 180000))
        << where();
    const QStringList images = ejected();
    ASSERT_EQ(images.size(), 1) << where();
    ASSERT_EQ(discimage::sessions(images.first()).size(), 2) << "the test's session and the backup's";
    endProgram();

    // The disc in the viewer.
    const QString disc = tmpPath(QStringLiteral("media/write-once"));
    QString why;
    ASSERT_TRUE(discimage::extract(images.first(), disc, &why)) << why.toStdString();
    offerDisc(disc);
    viewer::FILINF* v = startViewer(disc);
    ASSERT_TRUE(startupLoaded());
    const QString caption = v->windowTitle();
    const QStringList extensions = items("Combo2");
    EXPECT_EQ(extensions, (QStringList{QStringLiteral("All Files"), QStringLiteral("doc")}));
    EXPECT_EQ(items("Combo4"), (QStringList{QStringLiteral("Last Session"), QStringLiteral("Session1 (no backup)")}));
    EXPECT_TRUE(child<QComboBox>("Combo4")->isEnabled());
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();

    choose("Combo4", QStringLiteral("Session1 (no backup)"));
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Disk Information file not found\n\n") + disc
                                         + QStringLiteral("/Session1/DISK.NFO is not there.")});
    EXPECT_EQ(viewerEnded, 0);
    EXPECT_EQ(v->windowTitle(), caption);
    EXPECT_EQ(child<QComboBox>("Combo4")->currentText(), QStringLiteral("Last Session"));
    EXPECT_EQ(items("Combo2"), extensions);
    for (const char* b : {"Command3", "Command5", "Command11", "Command15"})
        EXPECT_TRUE(button(b)->isEnabled()) << b;
    EXPECT_TRUE(child<QComboBox>("Combo2")->isEnabled());
    EXPECT_TRUE(child<QComboBox>("Combo4")->isEnabled());
    // The backup is there to restore from.
    choose("Combo2", QStringLiteral("All Files"));
    EXPECT_EQ(label12(), QStringLiteral("5"));
}
