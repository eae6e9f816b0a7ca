// CvViewer on discs the writer burnt: a two-disc full set, an incremental
// set, an encrypted set and a disc of three sessions, each read back with
// xorriso and offered as a disc.
#include "ViewerDiscFixture.h"

#include "base/KeyStore.h"
#include "base/encypher.h"
#include "engine/DiscComposer.h"
#include "disctools/Passkey.h"

#include <QCheckBox>
#include <QSignalSpy>
#include <QTest>

using viewer::FILINF;

namespace {
const QString kDate = QStringLiteral("14/05/2011");
const QString kVerified = QStringLiteral("File Check Completed, every file on the Disk verified");
}

TEST_F(ViewerDiscTest, AFullTwoDiscSetShowsEachDiscAndFindsFilesOnTheOther)
{
    ctx().BackupMode = 2;
    ctx().BackupKindText = QStringLiteral("FullBackup Manual");
    const QVector<QStringList> disc1 = {listRow(QStringLiteral("Docs/report.doc"), "report"),
                                        listRow(QStringLiteral("Docs/Sub/notes.txt"), "notes"),
                                        listRow(QStringLiteral("code.c"), "int main;")};
    const QVector<QStringList> disc2 = {listRow(QStringLiteral("Pictures/Ünïcode, \"name\".jpg"), "jpeg"),
                                        listRow(QStringLiteral("Docs/plan.doc"), QByteArray(3000, 'p'))};
    writeFullSet({{1, disc1}, {2, disc2}});
    setStateRow(QStringLiteral("CDWRITE"), 2, 2, kDate);
    ASSERT_TRUE(burnSet(QStringLiteral("StartBurnFromFilelisting"), 2));
    const QStringList images = burner::VirtualDrives::ejectedImages(kDrive);
    ASSERT_EQ(images.size(), 2); // disc 2 first

    FILINF* v = startViewer(extractDisc(images.at(0), QStringLiteral("full-disc2")));
    ASSERT_TRUE(startupLoaded());
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
    EXPECT_EQ(v->windowTitle(), QStringLiteral("  FullBackup Manual  [2 of 2]  Dated 14/05/2011"));
    EXPECT_EQ(v->ListKind, QStringLiteral("FUL"));
    EXPECT_EQ(label12(), QStringLiteral("2"));
    EXPECT_EQ(items("Combo2"), (QStringList{QStringLiteral("All Files"), QStringLiteral("doc"), QStringLiteral("jpg")}));
    EXPECT_EQ(items("Combo4"), QStringList{QStringLiteral("Last Session")});
    choose("Combo2", QStringLiteral("jpg"));
    EXPECT_EQ(rows("List3"), (QVector<QStringList>{{QStringLiteral("Ünïcode, \"name\".jpg"),
                                                    QStringLiteral("C:\\Pictures\\"), QStringLiteral("jpg"),
                                                    QStringLiteral("00000000004")}}));
    // Each listed file lies on the extracted disc where the layout puts it.
    const QString jpg = platform::programFolder() + QStringLiteral("/jpg/Pictures/Ünïcode, \"name\".jpg");
    EXPECT_TRUE(QFileInfo(jpg).isFile()) << jpg.toStdString();
    // Its own two files are all the set's list gives disc 2: the check
    // finds the disc whole.
    EXPECT_EQ(checkDisc(), kVerified);
    EXPECT_TRUE(rows("List6").isEmpty());

    // From disc 2 the complete list tells which disc holds a file.
    button("Command11")->click();
    EXPECT_EQ(label12(), QStringLiteral("5"));
    QTest::keyClicks(child<QLineEdit>("Text2"), QStringLiteral("NOTES"));
    button("Command12")->click();
    EXPECT_EQ(rows("ListView1"), (QVector<QStringList>{{QStringLiteral("Disk 1"), QStringLiteral("notes.txt"),
                                                        QStringLiteral("C:\\Docs\\Sub\\"), QStringLiteral("5"),
                                                        disc1.at(1).at(4)}})); // the day it was listed with

    // Disc 1 of the set.
    startViewer(extractDisc(images.at(1), QStringLiteral("full-disc1")));
    EXPECT_EQ(viewerWindow()->windowTitle(), QStringLiteral("  FullBackup Manual  [1 of 2]  Dated 14/05/2011"));
    EXPECT_EQ(items("Combo2"),
              (QStringList{QStringLiteral("All Files"), QStringLiteral("c"), QStringLiteral("doc"), QStringLiteral("txt")}));
    choose("Combo2", QStringLiteral("c"));
    EXPECT_EQ(column("List3", 0), QStringList{QStringLiteral("code.c")});
    EXPECT_EQ(checkDisc(), kVerified);
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
    EXPECT_EQ(viewerEnded, 0);
    EXPECT_EQ(disctools::exitStatus(), disctools::kExitDone);
}

TEST_F(ViewerDiscTest, AnIncrementalSetShowsItsFilesAndItsCompleteList)
{
    ctx().BackupMode = 7;
    ctx().BackupKindText = QStringLiteral("Incremental Manual");
    QStringList changed = listRow(QStringLiteral("Data/sheet.xls"), "cells");
    changed[4] = QStringLiteral("3/4/2024"); // day/month/year without leading zeros
    QStringList added = listRow(QStringLiteral("Data/new.doc"), "new");
    added[4] = QStringLiteral("13/4/2024");
    writeList(bin() + QStringLiteral("/Incbackuplist1.csv"), {changed, added});
    writeList(bin() + QStringLiteral("/IncFulllist.csv"),
              {QStringList(changed) << QStringLiteral("1/1/2024") << QStringLiteral("Disk 1"),
               QStringList(added) << QStringLiteral("13/4/2024") << QStringLiteral("Disk 1")});
    writeList(bin() + QStringLiteral("/Inclargelist.csv"),
              {{QStringLiteral("Oversized File for Disk"), QStringLiteral("film.mkv"), QStringLiteral("800000000"),
                QStringLiteral("C:\\Films\\")}});
    const QString image = burnOneDisc(QStringLiteral("CDWRITEINC"), QStringLiteral("StartBurnFromIncremental"), kDate);
    ASSERT_FALSE(image.isEmpty());

    FILINF* v = startViewer(extractDisc(image, QStringLiteral("incremental")));
    ASSERT_TRUE(startupLoaded());
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
    EXPECT_EQ(v->windowTitle(), QStringLiteral("  Incremental Manual  [1 of 1]  Dated 14/05/2011"));
    EXPECT_EQ(v->ListKind, QStringLiteral("INC"));
    EXPECT_EQ(items("Combo3"), QStringList{QStringLiteral("Incremental Backup list - All Disks")});
    EXPECT_TRUE(button("Command1")->isEnabled()); // the oversized list is a log
    choose("Combo2", QStringLiteral("All Files"));
    EXPECT_EQ(column("List3", 0), (QStringList{QStringLiteral("new.doc"), QStringLiteral("sheet.xls")}));
    button("Command11")->click();
    EXPECT_EQ(v->statusText(), QStringLiteral("Full Backup List Loaded"));
    EXPECT_EQ(rows("List8"), (QVector<QStringList>{{QStringLiteral("Disk 1"), QStringLiteral("sheet.xls"),
                                                    QStringLiteral("C:\\Data\\"), QStringLiteral("5"), QString()},
                                                   {QStringLiteral("Disk 1"), QStringLiteral("new.doc"),
                                                    QStringLiteral("C:\\Data\\"), QStringLiteral("3"), QString()}}));
    button("Command13")->click();
    // Both files were listed with another day than they were last written
    // on: the writer left them out as changed since the listing, and its
    // error list on the disc names them. The disc's list still names them,
    // as the set's list does: a disc whose logs account for every problem.
    EXPECT_EQ(checkDisc(), QStringLiteral("File Check Completed"));
    EXPECT_EQ(column("List6", 1), QStringList(2, QStringLiteral("File Missing")));
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
    EXPECT_EQ(disctools::exitStatus(), disctools::kExitDone);
}

TEST_F(ViewerDiscTest, AnEncryptedSetOpensWithTheRightPasswordOnly)
{
    ctx().BackupMode = 20;
    ctx().BackupKindText = QStringLiteral("ENCRYPT Backup Manual");
    const QString password = QStringLiteral("Tr0ub4dor & 3");
    // The key as the key store makes and keeps it.
    const std::optional<cipher::NewPrivateKey> key = cipher::createPrivateKey(password);
    ASSERT_TRUE(key);
    ASSERT_NO_FATAL_FAILURE(useKey(*key));
    const QByteArray secret = "the quarterly figures, enciphered on the disc";
    const QStringList row = listRow(QStringLiteral("Work/figures.xls"), secret);
    {
        const QString enc = workTreePath(QStringLiteral("xls/C/Work/figures.xls.dec"));
        cipher::encypher e;
        ASSERT_TRUE(e.EncryptFile(homeDir() + QStringLiteral("/Work/figures.xls"), enc, true, key->fileKey));
    }
    writeList(bin() + QStringLiteral("/Ebackuplist1.csv"), {row});
    writeList(bin() + QStringLiteral("/EFulllist.csv"), {setRow(row, 1)});
    writeList(bin() + QStringLiteral("/ErrorEncrypt.csv"),
              {{QStringLiteral("locked.doc"), QStringLiteral("10"), QStringLiteral("C:\\Work\\"), QStringLiteral("doc"),
                QStringLiteral("01/02/2024"), QStringLiteral("Failed to Encrypt")}});
    const QString image = burnOneDisc(QStringLiteral("CDWRITEENC"), QStringLiteral("StartBurnFromEncryptManual"), kDate);
    ASSERT_FALSE(image.isEmpty());

    FILINF* v = startViewer(extractDisc(image, QStringLiteral("encrypted")));
    ASSERT_TRUE(startupLoaded());
    EXPECT_EQ(v->windowTitle(), QStringLiteral("  ENCRYPT Backup Manual  [1 of 1]  Dated 14/05/2011"));
    EXPECT_EQ(v->ListKind, QStringLiteral("ENC"));
    ASSERT_TRUE(v->SessionKey.has_value());
    disctools::Passkey* prompt = v->passkey();
    ASSERT_NE(prompt, nullptr);
    EXPECT_FALSE(v->isVisible());
    QLineEdit* box = prompt->passwordBox();

    box->setText(QStringLiteral("Tr0ub4dor & 4"));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Incorrect private Key entered?")});
    EXPECT_TRUE(v->FileCipherKey.isEmpty());
    EXPECT_FALSE(v->isVisible());

    box->setText(password);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(v->isVisible());
    EXPECT_EQ(v->FileCipherKey, key->fileKey);
    EXPECT_EQ(label12(), QStringLiteral("1"));
    EXPECT_EQ(button("Command2")->text(), QStringLiteral("Decrypt && Copy"));
    // The key the password gave opens the enciphered copy on the disc.
    const QString out = tmpPath(QStringLiteral("figures.xls"));
    cipher::encypher e;
    ASSERT_TRUE(e.DecryptFile(platform::programFolder() + QStringLiteral("/xls/Work/figures.xls.dec"), out, true,
                              v->FileCipherKey));
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), secret);
    EXPECT_TRUE(waitUntil([v] { return v->passkey() == nullptr; }, 2000));
    // The file that failed to encrypt is in no list: the disc is whole.
    EXPECT_EQ(checkDisc(), kVerified);
    EXPECT_EQ(viewerEnded, 0);
    EXPECT_EQ(disctools::exitStatus(), disctools::kExitDone);
}

TEST_F(ViewerDiscTest, ADiscOfThreeSessionsOffersEachSession)
{
    // Scheduled runs leave the disc in the tray: three burns, three sessions.
    ctx().StartMode = QStringLiteral("FULL");
    struct Burn {
        int mode;
        QString kind, table, request, list, setList, date;
        QString file;
    };
    const Burn burns[] = {
        {3, QStringLiteral("FullScheduled Auto"), QStringLiteral("CDWRITE"), QStringLiteral("StartBurnFromFilelistingAuto"),
         QStringLiteral("Fullbackuplist1.csv"), QStringLiteral("Fulllist.csv"), QStringLiteral("01/01/2024"),
         QStringLiteral("First/one.txt")},
        {8, QStringLiteral("Incremental Backup Auto"), QStringLiteral("CDWRITEINC"),
         QStringLiteral("StartBurnFromIncrementalAuto"), QStringLiteral("Incbackuplist1.csv"),
         QStringLiteral("IncFulllist.csv"), QStringLiteral("02/02/2024"), QStringLiteral("Second/two.doc")},
        {3, QStringLiteral("FullScheduled Auto"), QStringLiteral("CDWRITE"), QStringLiteral("StartBurnFromFilelistingAuto"),
         QStringLiteral("Fullbackuplist1.csv"), QStringLiteral("Fulllist.csv"), QStringLiteral("03/03/2024"),
         QStringLiteral("Third/three.pdf")},
    };
    for (const Burn& b : burns) {
        SCOPED_TRACE(b.file.toStdString());
        compose::deleteMatching(bin(), QStringLiteral("*.csv"));
        ctx().BackupMode = b.mode;
        ctx().BackupKindText = b.kind;
        const QStringList row = listRow(b.file, b.file.toUtf8());
        writeList(bin() + QLatin1Char('/') + b.list, {row});
        QStringList set = row;
        if (b.mode == 8)
            set << QStringLiteral("01/01/2024");
        writeList(bin() + QLatin1Char('/') + b.setList, {set << QStringLiteral("Disk 1")});
        setStateRow(b.table, 1, 1, b.date);
        ASSERT_TRUE(burnSet(b.request, 1));
        ASSERT_TRUE(burner::VirtualDrives::ejectedImages(kDrive).isEmpty());
    }

    FILINF* v = startViewer(extractDisc(burner::VirtualDrives::trayImage(kDrive), QStringLiteral("three")));
    ASSERT_TRUE(startupLoaded());
    // Every file of the session shown, ticked and copied back to its own
    // folder (beside the file there, under the next free name): all come
    // back.
    auto restoreAll = [&](int files) {
        choose("Combo2", QStringLiteral("All Files"));
        v->List3_DblClick();
        button("Command2")->click();
        child<QCheckBox>("Check1")->click();
        QSignalSpy ended(v, &FILINF::restoreEnded);
        button("Command8")->click();
        ASSERT_TRUE(waitUntil([&] { return ended.count() > 0; }, 30000));
        EXPECT_EQ(child<QLabel>("Label25")->text(), QString::number(files)); // Total Files
        EXPECT_EQ(child<QLabel>("Label23")->text(), QStringLiteral("0"));    // Success
        EXPECT_EQ(child<QLabel>("Label24")->text(), QString::number(files)); // Copied as
        EXPECT_EQ(child<QLabel>("Label14")->text(), QStringLiteral("0"));    // Failed
        button("Command10")->click();
    };
    EXPECT_EQ(items("Combo4"), (QStringList{QStringLiteral("Last Session"), QStringLiteral("Session2"),
                                            QStringLiteral("Session1")}));
    EXPECT_TRUE(child<QComboBox>("Combo4")->isEnabled());
    EXPECT_EQ(v->windowTitle(), QStringLiteral("  FullScheduled Auto  [1 of 1]  Dated 03/03/2024"));
    choose("Combo2", QStringLiteral("All Files"));
    EXPECT_EQ(column("List3", 0), QStringList{QStringLiteral("three.pdf")});
    // Each session is checked against its own set's list, and its files
    // (not those of the older sessions it holds) come back.
    EXPECT_EQ(checkDisc(), kVerified);
    restoreAll(1);

    choose("Combo4", QStringLiteral("Session2"));
    EXPECT_EQ(v->windowTitle(), QStringLiteral("  Incremental Backup Auto  [1 of 1]  Dated 02/02/2024"));
    EXPECT_EQ(v->ListKind, QStringLiteral("INC"));
    EXPECT_TRUE(v->SessionPath.endsWith(QLatin1String("/three/Session2/")));
    choose("Combo2", QStringLiteral("doc"));
    EXPECT_EQ(column("List3", 0), QStringList{QStringLiteral("two.doc")});
    EXPECT_EQ(checkDisc(), kVerified);
    restoreAll(1);

    choose("Combo4", QStringLiteral("Session1"));
    EXPECT_EQ(v->windowTitle(), QStringLiteral("  FullScheduled Auto  [1 of 1]  Dated 01/01/2024"));
    EXPECT_TRUE(v->SessionPath.endsWith(QLatin1String("/three/Session2/Session1/")));
    choose("Combo2", QStringLiteral("txt"));
    EXPECT_EQ(column("List3", 0), QStringList{QStringLiteral("one.txt")});
    EXPECT_EQ(checkDisc(), kVerified);
    restoreAll(1);

    choose("Combo4", QStringLiteral("Last Session"));
    EXPECT_EQ(v->windowTitle(), QStringLiteral("  FullScheduled Auto  [1 of 1]  Dated 03/03/2024"));
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
    EXPECT_EQ(viewerEnded, 0);
    EXPECT_EQ(disctools::exitStatus(), disctools::kExitDone);
}

// A work list that names one file twice (same folder, same name) gives a
// disc with that file once: the second record is not burnt but named on the
// disc's error list, the burn's closing event counts it, and the disc's
// viewer does not call the disc verified. Its check finds two records for
// one file of the disc, which the error list accounts for.
TEST_F(ViewerDiscTest, AFileListedTwiceIsBurntOnceAndTheSecondRecordIsNamed)
{
    ctx().BackupMode = 2;
    ctx().BackupKindText = QStringLiteral("FullBackup Manual");
    const QStringList twice = listRow(QStringLiteral("Docs/twice.doc"), "written once");
    const QStringList once = listRow(QStringLiteral("Docs/once.txt"), "once");
    writeFullSet({{1, {twice, once, twice}}});
    const QString image = burnOneDisc(QStringLiteral("CDWRITE"), QStringLiteral("StartBurnFromFilelisting"), kDate);
    ASSERT_FALSE(image.isEmpty());
    const QString disc = extractDisc(image, QStringLiteral("twice"));

    auto bytesOf = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    EXPECT_EQ(QDir(disc + QStringLiteral("/doc/Docs")).entryList(QDir::Files), QStringList{QStringLiteral("twice.doc")});
    EXPECT_EQ(bytesOf(disc + QStringLiteral("/doc/Docs/twice.doc")), QByteArray("written once"));
    EXPECT_EQ(bytesOf(disc + QStringLiteral("/CDlist.csv")),
              QByteArray("\"File Copied\",\"twice.doc\",\"C:\\Docs\\\"\r\n"
                         "\"File Copied\",\"once.txt\",\"C:\\Docs\\\"\r\n"));
    EXPECT_EQ(bytesOf(disc + QStringLiteral("/errorlist1.csv")),
              QByteArray("\"Could Not Copy, ITS PLACE ON THE DISC IS TAKEN\",\"twice.doc\",\"C:\\Docs\\\"\r\n"));
    EXPECT_TRUE(logTexts().contains(QStringLiteral(
        "Burn Completed with errors, 1 file(s) could not be written/verified, Verify the disk to ensure data quality")))
        << logTexts().join(QStringLiteral(" | ")).toStdString();

    startViewer(disc);
    ASSERT_TRUE(startupLoaded());
    QSignalSpy ended(viewerWindow(), &FILINF::verifyEnded);
    button("Command3")->click();
    ASSERT_TRUE(waitUntil([&] { return ended.count() > 0; }, 30000));
    // The disc's list names the file twice: whose record the one file of
    // the place is cannot be told, and neither record is taken for it.
    EXPECT_EQ(rows("List6"),
              (QVector<QStringList>{
                  {QStringLiteral("\\doc\\Docs\\twice.doc"), QStringLiteral("Owner Unknown (listed twice)")},
                  {QStringLiteral("\\doc\\Docs\\twice.doc"), QStringLiteral("Owner Unknown (listed twice)")}}));
    EXPECT_EQ(child<QLabel>("Label20")->text(), QStringLiteral("3")); // Files in Backup
    EXPECT_EQ(child<QLabel>("Label22")->text(), QStringLiteral("1")); // Files OK
    EXPECT_EQ(child<QLabel>("Label16")->text(), QStringLiteral("2")); // Errors Found
    EXPECT_EQ(viewerWindow()->statusText(), QStringLiteral("File Check Completed, Disk logs are incorrect"));
    EXPECT_EQ(viewerEnded, 0);
}
