// A large-file backup from end to end, as a user runs it: a file larger than
// two CDs is split by the large-file window and burnt as a set of three
// virtual CD-RWs, the program ends after the first disc and the set is
// continued from the menu of the next start. Every disc is read back with
// xorriso and the pieces are joined again with cat.

#include "EndToEnd.h"

#include "base/KeyStore.h"
#include "cipher/SavePrivateKey.h"
#include "largefile/LargeFile.h"
#include "base/ListFile.h"
#include "shell/ACCDATA.h"
#include "shell/Form.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"
#include "support/DiscImage.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTreeWidget>

namespace {

// Larger than two CDs (usable 699,688,000 bytes each): three pieces, one a
// disc.
constexpr qint64 kVideo = 1600000000;
// Larger than one CD as well, but left unticked.
constexpr qint64 kScans = 800000000;

// The SHA-256 of the bytes `cat` gives for the files, in their order.
QString catSha256(const QStringList& files)
{
    QProcess p;
    p.start(QStringLiteral("bash"),
            QStringList{QStringLiteral("-c"), QStringLiteral("set -o pipefail; cat \"$@\" | sha256sum"),
                        QStringLiteral("cat")}
                + files);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("<cat failed: ") + QString::fromLocal8Bit(p.readAllStandardError()) + QLatin1Char('>');
    return QString::fromLatin1(p.readAllStandardOutput()).section(QLatin1Char(' '), 0, 0);
}

} // namespace

class LargeFileEndToEnd : public EndToEnd {
protected:
    void SetUp() override
    {
        EndToEnd::SetUp();
        // The user made a private key once; the large-file item asks for it.
        savePrivateKey(QStringLiteral("an e2e password"), 1000);
    }

    // A sparse file with blocks of random data spread over it (at the start,
    // every 97 MB and at the end), so no two pieces hold the same bytes.
    QString sparseVideo(const QString& rel, qint64 size)
    {
        const QString path = makeFile(rel);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadWrite));
        EXPECT_TRUE(f.resize(size));
        QRandomGenerator g(2024);
        QVector<qint64> at;
        for (qint64 o = 0; o < size; o += 97000000)
            at << o;
        at << size - 65536;
        for (qint64 o : at) {
            QByteArray b(65536, Qt::Uninitialized);
            for (char& c : b)
                c = char(g.bounded(256));
            EXPECT_TRUE(f.seek(o));
            EXPECT_EQ(f.write(b), 65536);
        }
        return path;
    }

    LargeFile* window() { return forms::get<LargeFile>(QStringLiteral("LargeFile")); }
};

TEST_F(LargeFileEndToEnd, AFileLargerThanTwoCdsIsSplitBurntInterruptedAndContinued)
{
    const QString video = sparseVideo(QStringLiteral("Videos/holiday 2019.mkv"), kVideo);
    makeFile(QStringLiteral("Videos/trailer.mkv"), QByteArray(300000, 't')); // smaller than a disc
    const QString scans = makeFile(QStringLiteral("Archive/scans.pdf"), QByteArray(4096, 's'));
    ASSERT_TRUE(QFile::resize(scans, kScans));
    const QString original = catSha256({video});
    ASSERT_EQ(original.size(), 64) << original.toStdString();

    // The first disc: Continue puts a blank CD-RW in; the large-file window
    // takes over, detects it and lists the PDF (ticked in the catalogue).
    startProgram(QString());
    ASSERT_TRUE(waitForIdleMenu()) << where();
    ASSERT_NO_FATAL_FAILURE(largeFileListing());
    EXPECT_EQ(ctx().BackupMode, 12);
    EXPECT_EQ(ctx().BackupKindText, QStringLiteral("LargeFile Backup Manual"));
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("InsertDisk")));
    EXPECT_TRUE(busymarker::isSet());
    LargeFile* w = window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("Label16"))->text(), QStringLiteral("CD Detected"));
    // The user ticks the video extension too and filters again.
    EXPECT_EQ(w->listedFileCount(), 1);
    emit w->findChild<ClickLabel*>(QStringLiteral("Label34"))->clicked();
    auto* list1 = w->findChild<QTreeWidget*>(QStringLiteral("list1"));
    ASSERT_NE(list1, nullptr);
    const auto mkv = list1->findItems(QStringLiteral(".mkv"), Qt::MatchExactly, 0);
    ASSERT_EQ(mkv.size(), 1);
    mkv.first()->setCheckState(0, Qt::Checked);
    press(QStringLiteral("LargeFile"), "cmdSearch");
    ASSERT_TRUE(waitForButton(QStringLiteral("LargeFile"), "Command6", 60000)) << where();
    ASSERT_EQ(w->listedFileCount(), 2);

    // The video ticked; three discs; "Split File && Backup >>".
    TickedFileList* files = w->oversizedFiles();
    int row = -1;
    for (int i = 0; i < files->rowCount(); ++i) {
        if (files->data(files->index(i, 0)).toString() == QStringLiteral("C:\\Videos\\holiday 2019.mkv"))
            row = i;
    }
    ASSERT_GE(row, 0);
    ASSERT_TRUE(files->setData(files->index(row, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("Label10"))->text(), QStringLiteral("3"));
    press(QStringLiteral("LargeFile"), "Command7");

    // Split, recorded, the last disc burnt first; then the next disc is
    // asked for.
    ASSERT_TRUE(waitForButton(QStringLiteral("InsertNextDisk"), "Command1", 600000)) << where();
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("LargeFile")));
    EXPECT_EQ(ctx().DiscCount, 3);
    EXPECT_EQ(ctx().CurrentDisc, 2);
    ACCDATA::StateRow row1 = ACCDATA::ReadStateRow(QStringLiteral("CDWRITELGE"));
    EXPECT_EQ(row1.CDNUM, 3);
    EXPECT_EQ(row1.CURRENTCD, 2);
    ASSERT_EQ(ejected().size(), 1);
    const QString bin = ctx().DataFolder + QStringLiteral("/bin");
    const QByteArray catalogue = [&] {
        QFile f(bin + QStringLiteral("/LARGEFILEBACKUP.csv"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // Pieces of the CD's capacity less the room of the installation's
    // (empty) runtime folder.
    EXPECT_EQ(catalogue, QByteArray("\"C:\\Videos\\\",\"holiday 2019.mkv\",698368000,1,1\r\n"
                                    "\"C:\\Videos\\\",\"holiday 2019.mkv\",698368000,2,2\r\n"
                                    "\"C:\\Videos\\\",\"holiday 2019.mkv\",203264000,3,3\r\n"));

    // The program ends while it asks for the next disc.
    endProgram();
    EXPECT_TRUE(busymarker::isSet());

    // The next start offers to continue the set; it runs by itself.
    ASSERT_NO_FATAL_FAILURE(
        continueFromMenu("CLFB", "LFB", QStringLiteral("Continue Large File Backup - Disk 2/3"), 14, 2, 3));
    continueWithNextDisc(false);
    continueWithNextDisc(true);

    // The end of the run: idle, the set complete, its work files gone.
    EXPECT_TRUE(boxes.shown.isEmpty()) << where();
    EXPECT_EQ(ctx().BusyFlag, 0);
    EXPECT_FALSE(busymarker::isSet());
    const ACCDATA::StateRow done = ACCDATA::ReadStateRow(QStringLiteral("CDWRITELGE"));
    EXPECT_EQ(done.CDNUM, 3);
    EXPECT_EQ(done.CURRENTCD, 0);
    EXPECT_TRUE(menuItem("LFB")->isEnabled());
    EXPECT_FALSE(menuItem("CLFB")->isEnabled());
    EXPECT_FALSE(QFileInfo::exists(bin + QStringLiteral("/largefiles")));
    EXPECT_FALSE(QFileInfo::exists(bin + QStringLiteral("/LARGEFILEBACKUP.csv")));

    // One burn row per disc, in writing order.
    QStringList burns;
    for (const QStringList& r : logRows()) {
        if (r.value(6).startsWith(QLatin1String("Burn ")))
            burns << r.value(2) + QLatin1Char('|') + r.value(5);
    }
    EXPECT_EQ(burns, (QStringList{QStringLiteral("LargeFile Backup Manual|3/3"), QStringLiteral("LargeFile Continued|2/3"),
                                  QStringLiteral("LargeFile Continued|1/3")}))
        << where();

    // Every disc read back: its own piece, the rejoin program, the key and
    // both catalogues of the whole set, nothing else.
    const QStringList images = ejected();
    ASSERT_EQ(images.size(), 3);
    const QString kindOf[] = {QString(), QStringLiteral("LargeFile Continued"), QStringLiteral("LargeFile Continued"),
                              QStringLiteral("LargeFile Backup Manual")};
    QMap<int, QString> discDir;
    QByteArray fullList;
    for (int k = 0; k < images.size(); ++k) {
        const QString dir = tmpPath(QStringLiteral("readback/%1").arg(k + 1));
        QString error;
        ASSERT_TRUE(discimage::extract(images[k], dir, &error)) << error.toStdString();
        bool ok = false;
        const QVector<QStringList> nfo = listfile::readAllLines(dir + QStringLiteral("/DISK.NFO"), &ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(nfo.size(), 3);
        const int disc = nfo[1].value(0).section(QStringLiteral(" of "), 0, 0).toInt();
        SCOPED_TRACE(QStringLiteral("disc %1").arg(disc).toStdString());
        EXPECT_EQ(nfo[1].value(0), QStringLiteral("%1 of 3").arg(disc));
        EXPECT_EQ(nfo[0].value(0), kindOf[qBound(0, disc, 3)]);
        EXPECT_EQ(nfo[2].value(0), QStringLiteral("Dated ") + done.dateoflist);
        discDir.insert(disc, dir);

        QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.sort();
        QStringList expected = {QStringLiteral("holiday 2019.mkv.%1").arg(disc),
                                QStringLiteral("Cvrj.exe"),
                                QStringLiteral("Cvlibs"),
                                QStringLiteral("CQ.ICO"),
                                QStringLiteral("KEY"),
                                QStringLiteral("LARGEFILEBACKUP.csv"),
                                QStringLiteral("LargefullList.csv"),
                                QStringLiteral("DISK.NFO"),
                                QStringLiteral("CDlist.csv")};
        expected.sort();
        EXPECT_EQ(names, expected);
        QString why;
        EXPECT_TRUE(discimage::sameBytes(dir + QStringLiteral("/Cvrj.exe"), binDir() + QStringLiteral("/Cvrj.exe"), &why))
            << why.toStdString();
        EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/Cvrj.exe")).isExecutable());
        EXPECT_TRUE(discimage::sameBytes(dir + QStringLiteral("/KEY"), bin + QStringLiteral("/KEY"), &why)) << why.toStdString();
        QFile cat(dir + QStringLiteral("/LARGEFILEBACKUP.csv"));
        ASSERT_TRUE(cat.open(QIODevice::ReadOnly));
        EXPECT_EQ(cat.readAll(), catalogue);
        QFile full(dir + QStringLiteral("/LargefullList.csv"));
        ASSERT_TRUE(full.open(QIODevice::ReadOnly));
        const QByteArray f = full.readAll();
        EXPECT_TRUE(fullList.isEmpty() || f == fullList);
        fullList = f;
    }
    ASSERT_EQ(discDir.keys(), (QList<int>{1, 2, 3}));
    EXPECT_TRUE(fullList.startsWith("\"SUCCESS\",\"holiday 2019.mkv\",\"1600000000\",\"C:\\Videos\\\",\""));
    EXPECT_TRUE(fullList.endsWith("\",3,3\r\n"));

    // The pieces joined in the catalogue's order give the file back.
    bool ok = false;
    const QVector<QStringList> lines = listfile::readAllLines(discDir[1] + QStringLiteral("/LARGEFILEBACKUP.csv"), &ok);
    ASSERT_TRUE(ok);
    QStringList parts;
    const qint64 sizes[] = {698368000, 698368000, 203264000};
    for (const QStringList& l : lines) {
        const int piece = l.value(3).toInt();
        const int disc = l.value(4).toInt();
        const QString path = discDir.value(disc) + QLatin1Char('/') + l.value(1) + QLatin1Char('.') + QString::number(piece);
        EXPECT_EQ(QFileInfo(path).size(), sizes[qBound(0, piece - 1, 2)]) << path.toStdString();
        parts << path;
    }
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(catSha256(parts), original);
    for (const QString& dir : discDir)
        QDir(dir).removeRecursively();
}
