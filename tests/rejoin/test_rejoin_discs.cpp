// A large-file set burnt by the real writer on the virtual drive, three
// CD-RWs for a file larger than two of them, each disc read back with
// xorriso and put in the "drive" one by one: Cvrj started from disc 1 joins
// the file again byte for byte.
#include "RejoinFixture.h"
#include "writer/WriterFixture.h"

#include "support/DiscImage.h"

#include <QRandomGenerator>

namespace {
// Larger than two CDs (usable 699,688,000 bytes each): three pieces, one a
// disc.
constexpr qint64 kVideo = 1600000000;
constexpr qint64 kCdCapacity = 699688000;
const QString kDate = QStringLiteral("14/05/2011");
} // namespace

using RejoinDiscTest = RejoinFixture<VirtualWriterTest>;

TEST_F(RejoinDiscTest, AThreeDiscSetIsJoinedFromItsDiscsOneByOne)
{
    // A sparse file with blocks of random data spread over it, so no two
    // pieces hold the same bytes.
    const QString video = makeFile(QStringLiteral("Videos/holiday.mkv"));
    {
        QFile f(video);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(kVideo));
        QRandomGenerator g(24);
        for (qint64 o = 0; o < kVideo; o += 97000000) {
            QByteArray b(65536, Qt::Uninitialized);
            for (char& c : b)
                c = char(g.bounded(256));
            ASSERT_TRUE(f.seek(qMin(o, kVideo - b.size())));
            ASSERT_EQ(f.write(b), b.size());
        }
    }

    // Split into the work folder as the large-file window does, then burnt
    // from the last disc down to disc 1.
    splitjob::LargeFileRow row;
    row.name = QStringLiteral("holiday.mkv");
    row.sizeText = QString::number(kVideo);
    row.folder = QStringLiteral("C:\\Videos\\");
    row.dateText = QStringLiteral("01/05/2011");
    splitjob::SplitJob split(splitjob::SplitRequest::forFile(row, kCdCapacity, ctx().DataFolder, 3));
    QSignalSpy splitDone(&split, &platform::Job::finished);
    split.start();
    ASSERT_TRUE(splitDone.wait(600000));
    ASSERT_TRUE(split.succeeded()) << split.errorString().toStdString();
    ASSERT_EQ(split.state().SplitDiscNumber, 3);
    // The key the set is burnt with, as the key window leaves it.
    ctx().PrivateKey = writeKey(bin() + QStringLiteral("/KEY"));
    ctx().BackupMode = 12;
    ctx().BackupKindText = QStringLiteral("LargeFile Backup Manual");
    setStateRow(QStringLiteral("CDWRITELGE"), 3, 3, kDate);
    ASSERT_TRUE(burnSet(QStringLiteral("StartBurnFromLargeFile"), 3))
        << logTexts().join(QStringLiteral(" | ")).toStdString();
    const QStringList images = burner::VirtualDrives::ejectedImages(kDrive);
    ASSERT_EQ(images.size(), 3); // disc 3 first
    const QString original = sha256(video);

    // Disc 1 in the drive; Cvrj started from it.
    auto readBack = [this](const QString& image, const QString& name) {
        const QString folder = tmpPath(QStringLiteral("media/") + name);
        QString error;
        EXPECT_TRUE(discimage::extract(image, folder, &error)) << error.toStdString();
        return folder;
    };
    const QString disc1 = readBack(images.at(2), QStringLiteral("disc1"));
    EXPECT_TRUE(QFileInfo(disc1 + QStringLiteral("/Cvrj.exe")).isExecutable());
    offerOnly({disc1});
    startRejoin(disc1);
    ASSERT_EQ(rejoinEnded, 0) << script.texts().join('|').toStdString();
    ASSERT_TRUE(login());
    EXPECT_EQ(label("Label3"), QStringLiteral("holiday.mkv"));
    EXPECT_EQ(label("Label9"), QStringLiteral("3"));
    EXPECT_EQ(label("Label11"), QStringLiteral("3"));

    // Each further disc is asked for by its piece; the user takes the disc
    // at hand out and puts the next one in.
    QStringList asked;
    script.onInsertDisc = [&](const QString& text) {
        asked << text;
        const int disc = asked.size() + 1;
        const QString folder = readBack(images.at(3 - disc), QStringLiteral("disc%1").arg(disc));
        QDir(tmpPath(QStringLiteral("media/disc%1").arg(disc - 1))).removeRecursively();
        offerOnly({folder});
        return int(platform::MsgYes);
    };
    const QString target = tmpPath(QStringLiteral("restored"));
    QDir().mkpath(target);
    ASSERT_TRUE(joinInto(target));
    EXPECT_EQ(asked, (QStringList{QStringLiteral("Insert Disk For File - holiday.mkv.2"),
                                  QStringLiteral("Insert Disk For File - holiday.mkv.3")}));
    EXPECT_EQ(script.texts().last(), QStringLiteral("File Merged "));
    EXPECT_EQ(sha256(target + QStringLiteral("/holiday.mkv")), original);
    EXPECT_EQ(entries(target), QStringList{QStringLiteral("holiday.mkv")});
}
