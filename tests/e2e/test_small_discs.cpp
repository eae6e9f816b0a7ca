// A full backup of thousands of small files onto small discs, from end to
// end: every disc the grouping plans holds what the disc holds for it (each
// file in whole blocks, its records and its folders, the lists of the set),
// so the writer burns each one and the set completes; every disc is read
// back with xorriso.

#include "EndToEnd.h"

#include "burner/VirtualDrives.h"
#include "shell/ACCDATA.h"
#include "shell/Form.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"
#include "support/PlannedDisc.h"

#include <QRandomGenerator>

#include <unistd.h>

namespace {

const QString kManual = QStringLiteral("FullBackup Manual");

// Discs that give the files 4,400,000 bytes (14,000 blocks, 28 MB, with the
// disc tools of a plain build), of which a grouping by bytes would fill 8
// MB: 3,000 files of 2,049 bytes, each in two folders of its own, take some
// 40 MB on a disc.
constexpr qint64 kDiscRoom = 4400000;
constexpr int kFiles = 3000;
constexpr qint64 kFileBytes = 2049;

} // namespace

class SmallDiscs : public EndToEnd {
protected:
    // What a user puts into the drive: a small blank CD of that many blocks.
    void smallBlank()
    {
        ASSERT_TRUE(burner::VirtualDrives::insertSmallBlank(drive, kind, support::discBlocksGiving(kDiscRoom)));
    }

    void prepareLetters()
    {
        home.clear();
        QRandomGenerator g(30);
        for (int i = 0; i < kFiles; ++i) {
            const QString rel = QStringLiteral("Mail/m%1/att/note.txt").arg(i, 5, 10, QLatin1Char('0'));
            QByteArray content(int(kFileBytes), Qt::Uninitialized);
            for (char& c : content)
                c = char(g.bounded(256));
            makeFile(rel, content);
            home.push_back({rel, kFileBytes, true, false});
        }
    }
};

TEST_F(SmallDiscs, ThousandsOfFilesJustOverABlockCompleteTheirSetAndReadBack)
{
    prepareLetters();
    startProgram(QString());
    ASSERT_TRUE(waitForIdleMenu()) << where();

    // Full Backup, Manual; the first disc is a small blank.
    ASSERT_NO_FATAL_FAILURE(chooseMenuItem("FBA"));
    ASSERT_TRUE(waitLoaded(QStringLiteral("Tbackup"))) << where();
    press(QStringLiteral("Tbackup"), "Command1");
    ASSERT_TRUE(waitForButton(QStringLiteral("InsertDisk"), "Command1")) << where();
    ASSERT_NO_FATAL_FAILURE(smallBlank());
    press(QStringLiteral("InsertDisk"), "Command1");
    ASSERT_TRUE(waitForButton(QStringLiteral("Filelisting"), "Command1", 60000)) << where();
    press(QStringLiteral("Filelisting"), "Command1"); // "List Backup Files >>"
    ASSERT_TRUE(waitForButton(QStringLiteral("Filelisting"), "Command7", 60000)) << where();
    press(QStringLiteral("Filelisting"), "Command7"); // "Backup Files >>"

    // The last disc of the set is burnt first; then each further disc.
    ASSERT_TRUE(waitForButton(QStringLiteral("InsertNextDisk"), "Command1", 180000)) << where();
    const int discs = ctx().DiscCount;
    EXPECT_GE(discs, 5);
    while (ctx().CurrentDisc >= 1 && forms::isLoaded(QStringLiteral("InsertNextDisk"))) {
        ASSERT_NO_FATAL_FAILURE(smallBlank());
        ASSERT_NO_FATAL_FAILURE(continueWithNextDisc(ctx().CurrentDisc == 1));
    }

    // The set is complete and every disc was burnt and verified.
    EXPECT_TRUE(boxes.shown.isEmpty()) << where();
    EXPECT_EQ(ctx().BusyFlag, 0);
    const ACCDATA::StateRow row = ACCDATA::ReadStateRow(QStringLiteral("CDWRITE"));
    EXPECT_EQ(row.CDNUM, discs);
    EXPECT_EQ(row.CURRENTCD, 0);
    int burnt = 0;
    for (const QStringList& r : logRows()) {
        const QString text = r.join(QLatin1Char('|'));
        EXPECT_FALSE(text.contains(QStringLiteral("Error"))) << text.toStdString();
        burnt += text.contains(QStringLiteral("Burn Completed, verify data")) ? 1 : 0;
    }
    EXPECT_EQ(burnt, discs);

    const QStringList images = ejected();
    ASSERT_EQ(images.size(), discs);
    QMap<int, QString> titles;
    for (int d = 1; d <= discs; ++d)
        titles.insert(d, kManual);
    expectDiscSet(images, discs, titles);
}
