// The writer window burning the virtual drive through the real burning
// control, every disc read back with xorriso: a three-disc full set, a
// second burn onto an appendable disc, and a source file deleted before the
// burn.
#include "WriterFixture.h"

#include "burner/VirtualDrives.h"
#include "base/BackupKind.h"
#include "shell/ShellHelpers.h"
#include "support/DiscImage.h"

#include <QProcess>
#include <QScopeGuard>
#include <sys/stat.h>

namespace {

// These tests drive the writer window through complete burns onto the virtual drive and judge the
// result by what can be read back from the disc images. Each test writes the backup lists and a
// state row, starts a burn, waits for the set to end or for the next-disc dialog, then compares
// listings, extracted files and log texts. The state row steers the run: it names the disc to
// write next and is counted down as discs are finished, so the highest disc number leaves the
// drive first. The lists have to be in place before the burn request fires. Image reading goes
// through the xorriso program or the discimage helpers, independently of the window under test.
const QString kDate = QStringLiteral("14/05/2011");

// Runs xorriso with the given commands and returns standard output followed by standard error as
// one text, so callers have to pick out the lines they want. The exit code isn't checked: a failed
// command shows up only through missing lines or a missing output file. A program that can't start
// or needs more than 60 seconds adds a non-fatal failure, and whatever text was read is still
// returned.
QString xorriso(const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The UTF-8 locale, together with the -local_charset option below, lets names such as "Ünïcode
    // näme.jpg" pass unchanged in both directions.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    // xorriso carries out its arguments in order, so these settings must stand ahead of the
    // caller's commands. With the abort threshold at FATAL, lesser problem reports don't end the
    // run early.
    p.start(QStringLiteral("xorriso"),
            QStringList{QStringLiteral("-abort_on"), QStringLiteral("FATAL"), QStringLiteral("-local_charset"),
                        QStringLiteral("UTF-8")}
                + args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
}

// "ls -l" lines of every file and folder of the newest session, by path.
QMap<QString, QString> sessionListing(const QString& img)
{
    // Keyed by absolute disc path, with the ten-character type and permission string as the value,
    // for example "/txt" giving "drwxr-xr-x". The root folder "/" is an entry too, which is why
    // callers that compare whole listings remove it.
    QMap<QString, QString> out;
    const QString text = xorriso({QStringLiteral("-indev"), QStringLiteral("stdio:") + img, QStringLiteral("-find"),
                                  QStringLiteral("/"), QStringLiteral("-exec"), QStringLiteral("lsdl")});
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The path is the quoted end of an lsdl line. Requiring the closing quote and a leading
        // "-" or "d" drops xorriso's own messages, which share the text, and also any entry that
        // is neither a regular file nor a folder.
        const int q = line.indexOf(QLatin1Char('\''));
        if (q < 0 || !line.endsWith(QLatin1Char('\'')) || !(line.startsWith(QLatin1Char('-')) || line.startsWith(QLatin1Char('d'))))
            continue;
        // Cuts the quotes off: with the first quote at 50 and a line of 56 characters ending in
        // '/txt', mid(51, 4) leaves /txt.
        out.insert(line.mid(q + 1, line.size() - q - 2), line.left(10));
    }
    return out;
}

} // namespace

// Adds the two steps the disc tests share to the virtual writer fixture: taking a single file out
// of an image, and running a set with a detailed report when it doesn't end.
class WriterDiscTest : public VirtualWriterTest {
protected:
    // Returns the bytes of one file on the disc. An empty file gives an empty array, while a path
    // that isn't on the disc gives "<missing>", so the two can't be confused in a comparison.
    QByteArray extract(const QString& img, const QString& isoPath)
    {
        const QString out = tmpPath(QStringLiteral("extracted.bin"));
        // The same output path serves each call. Without this removal a failed extraction would
        // hand back the content of the file extracted before it.
        QFile::remove(out);
        // xorriso refuses to copy out of an image onto the local file system until -osirrox is
        // switched on, so that command has to come before -extract.
        xorriso({QStringLiteral("-osirrox"), QStringLiteral("on"), QStringLiteral("-indev"),
                 QStringLiteral("stdio:") + img, QStringLiteral("-extract"), isoPath, out});
        QFile f(out);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Plays the next-disc dialog: every time the writer opens it, a blank
    // goes into the tray and the writer gets the next disc.
    bool runSet(int discs)
    {
        const bool ok = burnSet(QStringLiteral("StartBurnFromFilelisting"), discs);
        // A set that doesn't end could have stopped in the window, the burn session, the burning
        // control or the dialog, so the state of each goes into the message. A value of -1 means
        // that the object was already gone. The failure added here is non-fatal; callers stop the
        // test by wrapping the call in ASSERT_TRUE.
        if (!ok)
            ADD_FAILURE() << "the set did not end; writer " << (writer() ? "loaded" : "gone") << ", burn state "
                          << (writer() && writer()->session() ? writer()->session()->state() : -1) << ", control state "
                          << (writer() && writer()->mcdb() ? writer()->mcdb()->State() : -1)
                          << ", next-disc loads " << StandInForm::fired().value(QStringLiteral("InsertNextDisk.load"))
                          << ", current disc " << ctx().CurrentDisc << "/" << ctx().DiscCount << ", row "
                          << stateRow(QStringLiteral("CDWRITE")).numcd.toStdString() << ", finish "
                          << finishDelays().join(QLatin1Char(',')).toStdString()
                          << "; panel: " << panel2().toStdString()
                          << "; log: " << logTexts().join(QStringLiteral(" | ")).toStdString();
        return ok;
    }
};

TEST_F(WriterDiscTest, AThreeDiscFullSetIsWrittenLastListFirstWithTheExactLayout)
{
    // Keyed by disc number from 1 to 3, the same number that goes into the name of the
    // Fullbackuplist file. The lists differ in depth of folders, file size, a file directly under
    // the drive root and a name outside ASCII.
    QMap<int, QVector<QStringList>> lists;
    lists[1] = {listRow(QStringLiteral("Users/Owner/Docs/report.doc"), "report one"),
                listRow(QStringLiteral("Users/Owner/notes.txt"), "notes")};
    lists[2] = {listRow(QStringLiteral("Users/Owner/Docs/Deep/Deeper/plan.doc"), QByteArray(70000, 'p'))};
    lists[3] = {listRow(QStringLiteral("readme.txt"), "at the root of C:"),
                listRow(QStringLiteral("Pictures/Ünïcode näme.jpg"), "jpeg")};
    for (int d = 1; d <= 3; ++d)
        writeList(bin() + QStringLiteral("/Fullbackuplist%1.csv").arg(d), lists[d]);
    writeList(bin() + QStringLiteral("/Fulllist.csv"), lists[1] + lists[2] + lists[3]);
    // Only a record: no huge.iso is created. The list file itself must appear on each disc of the
    // set, and the file it names on none of them.
    writeList(bin() + QStringLiteral("/Fulllargelist.csv"),
              {{QStringLiteral("Oversized File for Disk"), QStringLiteral("huge.iso"), QStringLiteral("900000000"),
                QStringLiteral("C:\\Big\\")}});
    // Disc 3 of 3 is next. The writer counts down from here, so three burns take the row through 2
    // and 1 to 0.
    setStateRow(QStringLiteral("CDWRITE"), 3, 3, kDate);

    ASSERT_TRUE(runSet(3));

    // Images come back in the order in which they left the drive. The size check has to be fatal
    // because the loop below indexes three entries.
    const QStringList images = burner::VirtualDrives::ejectedImages(kDrive);
    ASSERT_EQ(images.size(), 3);
    // (The installation's runtime folder is empty.)
    const QStringList rootFiles = {QStringLiteral("/Fulllargelist.csv"), QStringLiteral("/Fulllist.csv"),
                                   QStringLiteral("/Cvviewer.exe"), QStringLiteral("/Cvlibs"),
                                   QStringLiteral("/CQ.ICO"), QStringLiteral("/Autorun.inf"),
                                   QStringLiteral("/CDlist.csv"), QStringLiteral("/DISK.NFO")};
    // A backed-up file lands in a folder named after its extension, with its source path below
    // that and the drive dropped: C:\Users\Owner\notes.txt becomes /txt/Users/Owner/notes.txt, and
    // C:\readme.txt becomes /txt/readme.txt. Parent folders are spelled out because the listing
    // reports folders as well as files.
    const QMap<int, QStringList> content = {
        {3, {QStringLiteral("/txt"), QStringLiteral("/txt/readme.txt"), QStringLiteral("/jpg"),
             QStringLiteral("/jpg/Pictures"), QStringLiteral("/jpg/Pictures/Ünïcode näme.jpg")}},
        {2, {QStringLiteral("/doc"), QStringLiteral("/doc/Users"), QStringLiteral("/doc/Users/Owner"),
             QStringLiteral("/doc/Users/Owner/Docs"), QStringLiteral("/doc/Users/Owner/Docs/Deep"),
             QStringLiteral("/doc/Users/Owner/Docs/Deep/Deeper"),
             QStringLiteral("/doc/Users/Owner/Docs/Deep/Deeper/plan.doc")}},
        {1, {QStringLiteral("/doc"), QStringLiteral("/doc/Users"), QStringLiteral("/doc/Users/Owner"),
             QStringLiteral("/doc/Users/Owner/Docs"), QStringLiteral("/doc/Users/Owner/Docs/report.doc"),
             QStringLiteral("/txt"), QStringLiteral("/txt/Users"), QStringLiteral("/txt/Users/Owner"),
             QStringLiteral("/txt/Users/Owner/notes.txt")}},
    };
    // The first disc out of the drive is the last of the set.
    for (int i = 0; i < 3; ++i) {
        const int disc = 3 - i;
        SCOPED_TRACE(disc);
        const QString img = images.at(i);
        const QMap<QString, QString> ls = sessionListing(img);
        // The comparison is of the complete listing, so a stray file fails it as much as a missing
        // one. Each disc carries the shared root files but only its own Fullbackuplist: disc 2 has
        // Fullbackuplist2.csv and neither of the other two.
        QStringList expected = rootFiles + content[disc];
        expected << QStringLiteral("/Fullbackuplist%1.csv").arg(disc);
        QStringList got = ls.keys();
        got.removeAll(QStringLiteral("/"));
        expected.sort();
        got.sort();
        EXPECT_EQ(got, expected);
        EXPECT_TRUE(ls.value(QStringLiteral("/Cvviewer.exe")).startsWith(QLatin1String("-rwx")))
            << ls.value(QStringLiteral("/Cvviewer.exe")).toStdString();
        // Three quoted lines with CRLF endings: the kind of backup, the place in the set and the
        // date from the state row. For the second image out of the drive the middle line is "2 of
        // 3".
        EXPECT_EQ(extract(img, QStringLiteral("/DISK.NFO")),
                  QStringLiteral("\"FullBackup Manual\"\r\n\"%1 of 3\"\r\n\"Dated 14/05/2011\"\r\n").arg(disc).toUtf8());
        EXPECT_EQ(discimage::volumeId(img), QStringLiteral("%1/3 14/05/2011").arg(disc));
        // Checks the program on the disc byte for byte against the installed one. Comparing inside
        // EXPECT_TRUE keeps a mismatch from printing both binaries into the test output.
        QFile viewer(platform::programBin() + QStringLiteral("/Cvviewer.exe"));
        ASSERT_TRUE(viewer.open(QIODevice::ReadOnly));
        EXPECT_TRUE(extract(img, QStringLiteral("/Cvviewer.exe")) == viewer.readAll());
    }
    // The first image is disc 3. The row for readme.txt, which lies directly under C:\, carries
    // its extension as a fourth field, while the row for the picture in a folder ends after three.
    EXPECT_EQ(extract(images.at(0), QStringLiteral("/CDlist.csv")),
              QByteArray("\"File Copied\",\"readme.txt\",\"C:\\\",\"txt\"\r\n"
                         "\"File Copied\",\"Ünïcode näme.jpg\",\"C:\\Pictures\\\"\r\n"));
    // The second image is disc 2. At 70000 bytes the file spans 35 sectors of 2048 bytes, so this
    // reads back more than a single block.
    EXPECT_EQ(extract(images.at(1), QStringLiteral("/doc/Users/Owner/Docs/Deep/Deeper/plan.doc")),
              QByteArray(70000, 'p'));
    // The third image is disc 1. The expected bytes are made by writing the same rows again with
    // each field as text, so the list on the disc has to match in quoting and line ends too. The
    // file is opened for reading only after the commit; if that fails, the empty result makes the
    // comparison fail.
    EXPECT_EQ(extract(images.at(2), QStringLiteral("/Fullbackuplist1.csv")),
              [&] {
                  QFile f(tmpPath(QStringLiteral("list1.csv")));
                  listfile::Writer w(tmpPath(QStringLiteral("list1.csv")));
                  for (const QStringList& r : lists[1]) {
                      QVector<listfile::Field> fields;
                      for (const QString& s : r)
                          fields << listfile::text(s);
                      w.write(fields);
                  }
                  w.commit();
                  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
              }());

    // The set is counted down to 0 and its work files are gone.
    const Row row = stateRow(QStringLiteral("CDWRITE"));
    EXPECT_EQ(row.CURRENTCD, 0);
    EXPECT_EQ(row.numcd, QStringLiteral("0/3"));
    EXPECT_EQ(row.FAULT, QStringLiteral("FALSE"));
    // But the list of the whole set, which the incremental sets built on
    // it hold files against.
    QStringList left = QDir(bin()).entryList({QStringLiteral("full*.csv"), QStringLiteral("errorlist*.csv")},
                                            QDir::Files);
    EXPECT_EQ(left, QStringList{QStringLiteral("Fulllist.csv")}) << left.join(QLatin1Char(' ')).toStdString();
    // The dialog comes up between discs and not after the last one, so three discs need two loads.
    EXPECT_EQ(StandInForm::fired().value(QStringLiteral("InsertNextDisk.load")), 2);
    EXPECT_EQ(logTexts().filter(QStringLiteral("Burn Completed")).size(), 3);
}

TEST_F(WriterDiscTest, ASecondBurnOnAnAppendableDiscKeepsTheFirstUnderSession1)
{
    // A scheduled run leaves the disc in the tray.
    ctx().StartMode = QStringLiteral("FULL");
    ctx().BackupMode = 3;
    ctx().BackupKindText = QStringLiteral("FullScheduled Auto");
    writeList(bin() + QStringLiteral("/Fullbackuplist1.csv"), {listRow(QStringLiteral("First/one.txt"), "first")});
    setStateRow(QStringLiteral("CDWRITE"), 1, 1, QStringLiteral("01/01/2024"));
    ASSERT_TRUE(runSet(1));
    // Nothing was ejected, so the first disc is still in the tray, and the next burn has to append
    // to it instead of starting on a blank.
    EXPECT_TRUE(burner::VirtualDrives::ejectedImages(kDrive).isEmpty());

    // Events recorded during the first burn are dropped here, so they can't be taken for results
    // of the second. The scheduled mode set above in the context stays in force for both burns.
    StandInForm::fired().clear();
    requests::armLog().clear();
    writeList(bin() + QStringLiteral("/Fullbackuplist1.csv"), {listRow(QStringLiteral("Second/two.txt"), "second")});
    // A different date from the first burn lets the two DISK.NFO files on the same disc be told
    // apart below.
    setStateRow(QStringLiteral("CDWRITE"), 1, 1, QStringLiteral("02/01/2024"));
    ASSERT_TRUE(runSet(1));

    const QString img = burner::VirtualDrives::trayImage(kDrive);
    // The listing shows the tree of the newest session. The second burn's files take the root, and
    // the whole content of the first, its own DISK.NFO and viewer included, moves under /Session1.
    const QMap<QString, QString> ls = sessionListing(img);
    EXPECT_TRUE(ls.contains(QStringLiteral("/txt/Second/two.txt")));
    EXPECT_FALSE(ls.contains(QStringLiteral("/txt/First/one.txt")));
    EXPECT_TRUE(ls.contains(QStringLiteral("/Session1/txt/First/one.txt")));
    EXPECT_TRUE(ls.contains(QStringLiteral("/Session1/DISK.NFO")));
    EXPECT_TRUE(ls.contains(QStringLiteral("/Session1/Cvviewer.exe")));
    // Reading the content as well as the name shows that the moved entry still leads to the data
    // written by the first burn.
    EXPECT_EQ(extract(img, QStringLiteral("/Session1/txt/First/one.txt")), QByteArray("first"));
    EXPECT_EQ(extract(img, QStringLiteral("/DISK.NFO")),
              QByteArray("\"FullScheduled Auto\"\r\n\"1 of 1\"\r\n\"Dated 02/01/2024\"\r\n"));
    EXPECT_EQ(extract(img, QStringLiteral("/Session1/DISK.NFO")),
              QByteArray("\"FullScheduled Auto\"\r\n\"1 of 1\"\r\n\"Dated 01/01/2024\"\r\n"));
    EXPECT_EQ(finishDelays(), QStringList{QStringLiteral("100")});
}

TEST_F(WriterDiscTest, ASourceDeletedBeforeTheBurnIsListedAsNotFoundAndTheBurnGoesOn)
{
    const QStringList kept = listRow(QStringLiteral("Docs/kept.doc"), "kept");
    const QStringList gone = listRow(QStringLiteral("Docs/gone.doc"), "gone");
    // The file about to vanish stands first in the list, so finding the second one on the disc
    // proves that the writer carried on after the miss.
    writeList(bin() + QStringLiteral("/Fullbackuplist1.csv"), {gone, kept});
    setStateRow(QStringLiteral("CDWRITE"), 1, 1, kDate);
    // The removal follows the writing of the list on purpose: the list still names the file, as it
    // would if a user deleted it between the listing and the burn.
    ASSERT_TRUE(QFile::remove(homeDir() + QStringLiteral("/Docs/gone.doc")));

    ASSERT_TRUE(runSet(1));
    const QStringList images = burner::VirtualDrives::ejectedImages(kDrive);
    ASSERT_EQ(images.size(), 1);
    const QMap<QString, QString> ls = sessionListing(images.first());
    EXPECT_TRUE(ls.contains(QStringLiteral("/doc/Docs/kept.doc")));
    EXPECT_FALSE(ls.contains(QStringLiteral("/doc/Docs/gone.doc")));
    EXPECT_EQ(extract(images.first(), QStringLiteral("/errorlist1.csv")),
              QByteArray("\"Could Not Copy, FILE NOT FOUND\",\"gone.doc\",\"C:\\Docs\\\"\r\n"));
    // The copy list names only what was really written. The missing file appears in the error list
    // and nowhere here.
    EXPECT_EQ(extract(images.first(), QStringLiteral("/CDlist.csv")),
              QByteArray("\"File Copied\",\"kept.doc\",\"C:\\Docs\\\"\r\n"));
    // A missing source doesn't hold up the set: the disc counts as done and the row goes to 0.
    EXPECT_EQ(stateRow(QStringLiteral("CDWRITE")).CURRENTCD, 0);
    // The error reached the burn's own log and the closing event row.
    EXPECT_TRUE(fileText(bin() + QStringLiteral("/logs/") + ctx().BurnLogName + QStringLiteral(".csv"))
                    .contains(QLatin1String("\"Could Not Copy, FILE NOT FOUND\",\"C:\\Docs\\gone.doc\"")));
    EXPECT_TRUE(logTexts().contains(
        QStringLiteral("Burn Completed, 1 file(s) not found, not copied, verify data on disk to ensure data quality")));
}

TEST_F(WriterDiscTest, ALargeFileDiscHoldsItsOwnPiecesTheCataloguesAndTheRejoinProgram)
{
    ctx().BackupMode = 12;
    ctx().BackupKindText = QStringLiteral("LargeFile Backup Manual");
    // The pieces are made directly in the data folder's largefiles folder, where the writer picks
    // them up, and not among the user's files.
    QDir().mkpath(bin() + QStringLiteral("/largefiles"));
    QVector<QStringList> rows;
    for (int piece = 1; piece <= 3; ++piece) {
        QFile f(bin() + QStringLiteral("/largefiles/video.avi.%1").arg(piece));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Each piece has its own fill byte, 'b', 'c' and 'd' for pieces 1 to 3, so a mixed-up
        // piece shows in its content. Piece 2 is checked below as 5000 times 'c'.
        f.write(QByteArray(5000, char('a' + piece)));
        // The last two fields are the piece number and the disc it belongs to: pieces 1 and 2 go
        // to disc 2, piece 3 to disc 1. As the set starts with disc 2, piece 3 must not be on the
        // first image.
        rows << QStringList{QStringLiteral("C:\\Films\\"), QStringLiteral("video.avi"), QStringLiteral("1024000"),
                            QString::number(piece), QString::number(piece <= 2 ? 2 : 1)};
    }
    writeList(bin() + QStringLiteral("/LARGEFILEBACKUP.csv"), rows, {2, 3, 4});
    writeList(bin() + QStringLiteral("/LargefullList.csv"), {{QStringLiteral("C:\\Films\\"), QStringLiteral("video.avi")}});
    // A fatal assertion inside useKey() returns only from that helper. The wrapper passes it on
    // and ends the test, since the disc must carry the key file.
    ASSERT_NO_FATAL_FAILURE(useKey());
    setStateRow(QStringLiteral("CDWRITELGE"), 2, 2, kDate);

    // The window is loaded and the burn armed by hand, without burnSet, because the test stops
    // halfway through the set: once the next-disc dialog has opened, disc 2 is out and disc 1 is
    // never supplied.
    forms::load(QStringLiteral("WriteFiles"));
    requests::arm(QStringLiteral("WriteFiles.StartBurnFromLargeFile"), 1000);
    ASSERT_TRUE(waitUntil([] { return StandInForm::fired().value(QStringLiteral("InsertNextDisk.load")) > 0; }, 60000))
        << logTexts().join(QStringLiteral(" | ")).toStdString();
    const QStringList images = burner::VirtualDrives::ejectedImages(kDrive);
    ASSERT_EQ(images.size(), 1);
    QStringList got = sessionListing(images.first()).keys();
    got.removeAll(QStringLiteral("/"));
    got.sort();
    QStringList expected = {QStringLiteral("/video.avi.1"), QStringLiteral("/video.avi.2"),
                            QStringLiteral("/LARGEFILEBACKUP.csv"), QStringLiteral("/Cvrj.exe"),
                            QStringLiteral("/Cvlibs"), QStringLiteral("/CQ.ICO"), QStringLiteral("/LargefullList.csv"),
                            QStringLiteral("/KEY"), QStringLiteral("/CDlist.csv"), QStringLiteral("/DISK.NFO")};
    expected.sort();
    EXPECT_EQ(got, expected);
    EXPECT_EQ(extract(images.first(), QStringLiteral("/video.avi.2")), QByteArray(5000, 'c'));
    EXPECT_EQ(extract(images.first(), QStringLiteral("/DISK.NFO")),
              QByteArray("\"LargeFile Backup Manual\"\r\n\"2 of 2\"\r\n\"Dated 14/05/2011\"\r\n"));
    // One of the two discs is written, so the row has gone from 2 to 1.
    EXPECT_EQ(stateRow(QStringLiteral("CDWRITELGE")).CURRENTCD, 1);
    // Piece 3 belongs to the disc still to come, so the work done after disc 2 must leave it in
    // place.
    EXPECT_TRUE(QFile::exists(bin() + QStringLiteral("/largefiles/video.avi.3")));
}

// The drive stays the run's between the discs of a set: the writer holds
// the busy marker from its first disc on, while the next-disc dialog asks
// for the next one, so no scheduled start takes the drive in between.
TEST_F(WriterDiscTest, TheWriterHoldsTheBusyMarkerBetweenTheDiscsOfASet)
{
    writeList(bin() + QStringLiteral("/Fullbackuplist1.csv"), {listRow(QStringLiteral("Docs/one.doc"), "one")});
    writeList(bin() + QStringLiteral("/Fullbackuplist2.csv"), {listRow(QStringLiteral("Docs/two.doc"), "two")});
    writeList(bin() + QStringLiteral("/Fulllist.csv"),
              {listRow(QStringLiteral("Docs/one.doc"), "one"), listRow(QStringLiteral("Docs/two.doc"), "two")});
    setStateRow(QStringLiteral("CDWRITE"), 2, 2, kDate);
    // A marker left over from elsewhere would make the later checks pass for the wrong reason, so
    // the test insists on starting without one.
    ASSERT_FALSE(busymarker::isSet());

    forms::load(QStringLiteral("WriteFiles"));
    // Loading the window is enough to take the marker; no burn has been requested at this point.
    EXPECT_TRUE(busymarker::heldHere());
    requests::arm(QStringLiteral("WriteFiles.StartBurnNextDisc"), 1000);
    ASSERT_TRUE(waitUntil([] { return StandInForm::fired().value(QStringLiteral("InsertNextDisk.load")) >= 1; }, 60000))
        << logTexts().join(QStringLiteral(" | ")).toStdString();
    // Disc 2 is out, the window hidden, disc 1 not in yet.
    ASSERT_TRUE(writer());
    EXPECT_FALSE(writer()->isVisible());
    EXPECT_TRUE(busymarker::isSet());
    EXPECT_TRUE(busymarker::heldHere());

    // The test does the dialog's part itself: the blank goes in first, and only then is the next
    // disc requested, since the request fires by itself after its delay.
    burner::VirtualDrives::loadBlank(kDrive);
    requests::arm(QStringLiteral("WriteFiles.StartBurnNextDisc"), 1000);
    ASSERT_TRUE(waitUntil([] { return StandInForm::fired().value(QStringLiteral("Menu.FinishBackupRun")) > 0; }, 60000));
    // The end-of-run request has been recorded and both discs are out, yet the marker is still
    // held.
    EXPECT_EQ(burner::VirtualDrives::ejectedImages(kDrive).size(), 2);
    // Until the end of the run lets it go (the main window's part).
    EXPECT_TRUE(busymarker::heldHere());
}

// What the writer adds of its own (the disc tool with its runtime folder,
// the icon and autorun file, the lists, catalogues, DISK.NFO and KEY) goes
// onto the disc readable by everyone, whatever its mode at home: a disc is
// read on other machines and by other users. The backed-up files keep their
// own modes. Every file at home here is its owner's alone, and the writer's
// own files are made under a mask that keeps them so.
TEST_F(WriterDiscTest, TheDiscsOwnFilesAreReadableByEveryUserWhateverTheirModeAtHome)
{
    // The three forms that the disc's own entries may take: 0644 for plain files, 0755 for
    // programs and 0755 for folders.
    const QString kFile = QStringLiteral("-rw-r--r--");
    const QString kProgram = QStringLiteral("-rwxr-xr-x");
    const QString kFolder = QStringLiteral("drwxr-xr-x");
    // The assertion returns only from the lambda, so a failed chmod marks the test as failed but
    // lets it run on. chmod sets the exact mode and isn't affected by the process mask.
    const auto setMode = [](const QString& path, mode_t mode) {
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
    };
    // The shipped files and a runtime folder, private to their owner.
    const QString programBin = platform::programBin();
    for (const char* name : {"Cvviewer.exe", "Cvrj.exe"})
        setMode(programBin + QLatin1Char('/') + QLatin1String(name), 0700);
    for (const char* name : {"CQ.ICO", "Autorun.inf"})
        setMode(programBin + QLatin1Char('/') + QLatin1String(name), 0600);
    const QString runtime = programBin + QLatin1Char('/') + kinds::kDiscRuntimeFolder;
    QDir().mkpath(runtime + QStringLiteral("/plugins/platforms"));
    for (const char* name : {"libtool.so.1", "plugins/platforms/libplatform.so", "README"}) {
        QFile f(runtime + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("runtime file");
    }
    // The runtime files get both kinds of private mode. A file its owner may execute has to come
    // out as a program, 0700 becoming rwxr-xr-x, and any other as a plain file, 0600 becoming
    // rw-r--r--.
    setMode(runtime + QStringLiteral("/libtool.so.1"), 0700);
    setMode(runtime + QStringLiteral("/plugins/platforms/libplatform.so"), 0700);
    setMode(runtime + QStringLiteral("/README"), 0600);
    // The empty name stands for the runtime folder itself. These modes are set last, once
    // everything inside has been created.
    for (const char* folder : {"", "/plugins", "/plugins/platforms"})
        setMode(runtime + QLatin1String(folder), 0700);
    const QMap<QString, QString> runtimeOnDisc = {
        {QLatin1Char('/') + kinds::kDiscRuntimeFolder, kFolder},
        {QLatin1Char('/') + kinds::kDiscRuntimeFolder + QStringLiteral("/libtool.so.1"), kProgram},
        {QLatin1Char('/') + kinds::kDiscRuntimeFolder + QStringLiteral("/README"), kFile},
        {QLatin1Char('/') + kinds::kDiscRuntimeFolder + QStringLiteral("/plugins"), kFolder},
        {QLatin1Char('/') + kinds::kDiscRuntimeFolder + QStringLiteral("/plugins/platforms"), kFolder},
        {QLatin1Char('/') + kinds::kDiscRuntimeFolder + QStringLiteral("/plugins/platforms/libplatform.so"), kProgram},
    };
    // Under mask 077 a file created with the usual 0666 ends up as 0600, so files that the writer
    // makes during the burn start out private as well. The mask belongs to the whole process; the
    // guard puts it back even when an assertion leaves the test early.
    const mode_t oldMask = ::umask(077);
    const auto restoreMask = qScopeGuard([oldMask] { ::umask(oldMask); });

    // One kind of backup: the mode and title for the context, the state table that steers it, and
    // the files to prepare and to expect. The runtime folder isn't listed in a case, as its
    // entries are the same for each and are added before the comparison.
    struct Case {
        const char* kind;
        int mode;
        QString title;
        QString stateTable;
        // The files of the data folder it takes; the disc's own files and
        // the user's files it must hold, with their modes on the disc.
        QStringList workFiles;
        QMap<QString, QString> own;
        QMap<QString, QString> users;
    };
    // The user's files keep the private modes they have at home, such as -rw------- for the diary
    // and -rwx------ for the script, beside the opened-up files of the disc itself. The encrypted
    // case has no user files because its list is left empty.
    const QVector<Case> cases = {
        {"full", 2, QStringLiteral("FullBackup Manual"), QStringLiteral("CDWRITE"),
         {QStringLiteral("Fulllist.csv"), QStringLiteral("Fulllargelist.csv")},
         {{QStringLiteral("/Cvviewer.exe"), kProgram},
          {QStringLiteral("/CQ.ICO"), kFile},
          {QStringLiteral("/Autorun.inf"), kFile},
          {QStringLiteral("/Fullbackuplist1.csv"), kFile},
          {QStringLiteral("/Fulllist.csv"), kFile},
          {QStringLiteral("/Fulllargelist.csv"), kFile},
          {QStringLiteral("/CDlist.csv"), kFile},
          {QStringLiteral("/DISK.NFO"), kFile}},
         {{QStringLiteral("/txt/Private/diary.txt"), QStringLiteral("-rw-------")},
          {QStringLiteral("/sh/Private/run.sh"), QStringLiteral("-rwx------")}}},
        {"encrypted", 20, QStringLiteral("EncryptedBackup Manual"), QStringLiteral("CDWRITEENC"),
         {QStringLiteral("EFulllist.csv"), QStringLiteral("elargelist.csv"), QStringLiteral("ErrorEncrypt.csv")},
         {{QStringLiteral("/Cvviewer.exe"), kProgram},
          {QStringLiteral("/CQ.ICO"), kFile},
          {QStringLiteral("/Autorun.inf"), kFile},
          {QStringLiteral("/Ebackuplist1.csv"), kFile},
          {QStringLiteral("/EFulllist.csv"), kFile},
          {QStringLiteral("/elargelist.csv"), kFile},
          {QStringLiteral("/ErrorEncrypt.csv"), kFile},
          {QStringLiteral("/KEY"), kFile},
          {QStringLiteral("/DISK.NFO"), kFile}},
         {}},
        {"large file", 12, QStringLiteral("LargeFile Backup Manual"), QStringLiteral("CDWRITELGE"),
         {QStringLiteral("LargefullList.csv")},
         {{QStringLiteral("/Cvrj.exe"), kProgram},
          {QStringLiteral("/CQ.ICO"), kFile},
          {QStringLiteral("/LARGEFILEBACKUP.csv"), kFile},
          {QStringLiteral("/LargefullList.csv"), kFile},
          {QStringLiteral("/KEY"), kFile},
          {QStringLiteral("/CDlist.csv"), kFile},
          {QStringLiteral("/DISK.NFO"), kFile}},
         {{QStringLiteral("/video.avi.1"), QStringLiteral("-rw-------")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // The work files of the case before go (the data folder is the
        // program folder here).
        const QStringList workFilePatterns = {QStringLiteral("*.csv"), QStringLiteral("KEY"), QStringLiteral("DISK.NFO")};
        for (const QString& f : QDir(bin()).entryList(workFilePatterns, QDir::Files))
            QFile::remove(bin() + QLatin1Char('/') + f);
        QDir(bin() + QStringLiteral("/largefiles")).removeRecursively();
        ctx().BackupMode = c.mode;
        ctx().BackupKindText = c.title;
        // Each case needs a fresh disc. Its images are told apart from those of the cases before
        // by counting the ejected ones.
        burner::VirtualDrives::loadBlank(kDrive);
        for (const QString& f : c.workFiles)
            writeList(bin() + QLatin1Char('/') + f, {{QStringLiteral("a record")}});
        // This has to follow the clean-up above, which deletes KEY along with the lists, and come
        // before the loop that makes the work files private.
        if (c.mode != 2) {
            ASSERT_NO_FATAL_FAILURE(useKey()); // the key file these discs carry
        }
        if (c.mode == 2) {
            const QStringList diary = listRow(QStringLiteral("Private/diary.txt"), "dear diary");
            const QStringList script = listRow(QStringLiteral("Private/run.sh"), "#!/bin/sh\n");
            setMode(homeDir() + QStringLiteral("/Private/diary.txt"), 0600);
            setMode(homeDir() + QStringLiteral("/Private/run.sh"), 0700);
            writeList(bin() + QStringLiteral("/Fullbackuplist1.csv"), {diary, script});
        } else if (c.mode == 20) {
            writeList(bin() + QStringLiteral("/Ebackuplist1.csv"), {});
        } else {
            QDir().mkpath(bin() + QStringLiteral("/largefiles"));
            // No mode is set on the piece: the mask alone makes it 0600, and that is the mode the
            // disc has to show for it.
            QFile piece(bin() + QStringLiteral("/largefiles/video.avi.1"));
            ASSERT_TRUE(piece.open(QIODevice::WriteOnly));
            piece.write(QByteArray(5000, 'v'));
            piece.close();
            writeList(bin() + QStringLiteral("/LARGEFILEBACKUP.csv"),
                      {{QStringLiteral("C:\\Films\\"), QStringLiteral("video.avi"), QStringLiteral("5000"),
                        QStringLiteral("1"), QStringLiteral("1")}},
                      {2, 3, 4});
        }
        // Runs after the lists and the key have been written, so that each work file is private to
        // its owner when the burn starts.
        for (const QString& f : QDir(bin()).entryList(workFilePatterns, QDir::Files))
            setMode(bin() + QLatin1Char('/') + f, 0600);
        setStateRow(c.stateTable, 1, 1, kDate);

        const QString request = c.mode == 12 ? QStringLiteral("StartBurnFromLargeFile")
                                             : QStringLiteral("StartBurnFromFilelisting");
        // Ejected images pile up over the cases, so the count must grow by exactly one, from 0 to
        // 1 in the first case, and the last image is the one just burnt.
        const int ejectedBefore = burner::VirtualDrives::ejectedImages(kDrive).size();
        ASSERT_TRUE(burnSet(request, 1)) << logTexts().join(QStringLiteral(" | ")).toStdString();
        const QStringList images = burner::VirtualDrives::ejectedImages(kDrive);
        ASSERT_EQ(images.size(), ejectedBefore + 1);
        const QMap<QString, QString> ls = sessionListing(images.last());

        QMap<QString, QString> expected = c.own;
        expected.insert(runtimeOnDisc);
        if (c.mode == 12)
            expected.remove(QStringLiteral("/Cvviewer.exe"));
        // Only the named paths are checked, so further files on the disc don't fail this test. A
        // path that isn't there reads as "<missing>" and shows up in the message next to its name.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            EXPECT_EQ(ls.value(it.key(), QStringLiteral("<missing>")), it.value()) << it.key().toStdString();
        for (auto it = c.users.cbegin(); it != c.users.cend(); ++it)
            EXPECT_EQ(ls.value(it.key(), QStringLiteral("<missing>")), it.value()) << it.key().toStdString();
        // Everyone may look into the disc.
        EXPECT_TRUE(ls.value(QStringLiteral("/")).endsWith(QLatin1String("r-x"))) << ls.value(QStringLiteral("/")).toStdString();
    }
    // Only the disc's copies changed: the files at home keep their modes.
    const auto modeAtHome = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    EXPECT_EQ(modeAtHome(programBin + QStringLiteral("/Cvrj.exe")), 0700);
    EXPECT_EQ(modeAtHome(runtime + QStringLiteral("/README")), 0600);
    EXPECT_EQ(modeAtHome(bin() + QStringLiteral("/KEY")), 0600);
}

TEST_F(WriterDiscTest, AFolderOfManyLongNamesIsWrittenAndReadsBackWhole)
{
    // 200 names of 190 bytes and more in one folder: the image library
    // miscounts such a folder's Rock Ridge continuation area in the usual
    // layout and would write a damaged disc.
    QVector<QStringList> rows;
    QStringList expected;
    for (int i = 0; i < 200; ++i) {
        // The letter takes two bytes in UTF-8, so 95 of them, three digits and ".txt" make 197
        // bytes. The digits are padded, file 7 being "007", which gives all 200 names the same
        // length.
        const QString name = QStringLiteral("é").repeated(95) + QStringLiteral("%1.txt").arg(i, 3, 10, QLatin1Char('0'));
        // The content is a different number for each file, 7919 for file 1 and 15838 for file 2,
        // so an entry that leads to another file's data is found out when it is read back.
        rows << listRow(QStringLiteral("Long/") + name, QByteArray::number(i * 7919));
        expected << QStringLiteral("/txt/Long/") + name;
    }
    writeList(bin() + QStringLiteral("/Fullbackuplist1.csv"), rows);
    setStateRow(QStringLiteral("CDWRITE"), 1, 1, kDate);

    ASSERT_TRUE(runSet(1));
    const QStringList images = burner::VirtualDrives::ejectedImages(kDrive);
    ASSERT_EQ(images.size(), 1);
    const QString out = tmpPath(QStringLiteral("readback"));
    QString error;
    // The whole image is unpacked at once and the files are then read from the local folder, which
    // also shows that the tree can be walked to its end.
    ASSERT_TRUE(discimage::extract(images.first(), out, &error)) << error.toStdString();
    QStringList got = discimage::paths(images.first()).filter(QStringLiteral("/txt/Long/"));
    got.sort();
    expected.sort();
    EXPECT_EQ(got, expected);
    for (int i = 0; i < 200; ++i) {
        const QString rel = QStringLiteral("txt/Long/") + QStringLiteral("é").repeated(95)
                            + QStringLiteral("%1.txt").arg(i, 3, 10, QLatin1Char('0'));
        QFile f(out + QLatin1Char('/') + rel);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << rel.toStdString();
        EXPECT_EQ(f.readAll(), QByteArray::number(i * 7919));
    }
    EXPECT_EQ(stateRow(QStringLiteral("CDWRITE")).CURRENTCD, 0);
    EXPECT_EQ(logTexts().filter(QStringLiteral("Burn Completed")).size(), 1);
}

TEST_F(WriterDiscTest, AFolderNoLayoutWritesWholeIsBurntAsFarAsItCanAndTheRestIsNamed)
{
    // A disc list made before the grouping knew of such folders: 600 names
    // of 203 bytes in one folder, which the image library writes damaged in
    // every layout, between ordinary files; a file gone since the listing
    // comes after them.
    QVector<QStringList> rows;
    rows << listRow(QStringLiteral("Docs/a.txt"), "a") << listRow(QStringLiteral("Docs/b.txt"), "b");
    QStringList crowded;
    for (int i = 0; i < 600; ++i) {
        // One hundred two-byte letters, three digits and ".txt" make 207 bytes a name. With 600 of
        // them in the folder, part of the list has to be left out.
        const QString name = QStringLiteral("é").repeated(100) + QStringLiteral("%1.txt").arg(i, 3, 10, QLatin1Char('0'));
        rows << listRow(QStringLiteral("Long/") + name, QByteArray::number(i * 7919));
        // Keeps the names in list order, since the checks below depend on which end of the folder
        // was dropped.
        crowded << name;
    }
    // The false argument leaves gone.txt without a source file. The ordinary z.txt after it shows
    // that the rest of the list is still worked through.
    rows << listRow(QStringLiteral("Docs/gone.txt"), "x", false) << listRow(QStringLiteral("Docs/z.txt"), "z");
    writeList(bin() + QStringLiteral("/Fullbackuplist1.csv"), rows);
    setStateRow(QStringLiteral("CDWRITE"), 1, 1, kDate);

    // The disc is written and the set completed, not tried again for ever.
    ASSERT_TRUE(runSet(1));
    EXPECT_EQ(stateRow(QStringLiteral("CDWRITE")).CURRENTCD, 0);
    const QStringList images = burner::VirtualDrives::ejectedImages(kDrive);
    ASSERT_EQ(images.size(), 1);
    const QString out = tmpPath(QStringLiteral("readback"));
    QString error;
    ASSERT_TRUE(discimage::extract(images.first(), out, &error)) << error.toStdString();
    const QStringList onDisc = discimage::paths(images.first());

    // The disc's error list names each file left out, with why, in the
    // order of the list: the first of the folder's files are on the disc,
    // the last ones not; the file gone since the listing follows them.
    const QVector<QStringList> errors = listfile::readAllLines(out + QStringLiteral("/errorlist1.csv"));
    // At least one crowded file must have been left out, besides the one that wasn't found. How
    // many is up to the writer, so the test takes the number from the error list and holds
    // everything else against it.
    ASSERT_GE(errors.size(), 2);
    const int left = int(errors.size()) - 1;
    // Some of the crowded files must have made it onto the disc; leaving out the whole folder
    // would fail here.
    ASSERT_LT(left, 600);
    for (int k = 0; k < left; ++k) {
        // The files left out are the tail of the folder. If 50 were dropped, the errors run from
        // crowded name 550 to 599, and names 0 to 549 are read back below.
        const QString name = crowded.at(600 - left + k);
        EXPECT_EQ(errors.at(k), (QStringList{QStringLiteral("Could Not Copy, FOLDER HOLDS TOO MANY LONG NAMES"), name,
                                             QStringLiteral("C:\\Long\\")}));
        EXPECT_FALSE(onDisc.contains(QStringLiteral("/txt/Long/") + name)) << k;
    }
    EXPECT_EQ(errors.last(), (QStringList{QStringLiteral("Could Not Copy, FILE NOT FOUND"), QStringLiteral("gone.txt"),
                                          QStringLiteral("C:\\Docs\\")}));
    for (int i = 0; i < 600 - left; ++i) {
        QFile f(out + QStringLiteral("/txt/Long/") + crowded.at(i));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << i;
        EXPECT_EQ(f.readAll(), QByteArray::number(i * 7919));
    }
    for (const char* plain : {"/txt/Docs/a.txt", "/txt/Docs/b.txt", "/txt/Docs/z.txt"})
        EXPECT_TRUE(onDisc.contains(QLatin1String(plain))) << plain;
    // The copy list names what is on the disc, nothing else.
    const QVector<QStringList> copies = listfile::readAllLines(out + QStringLiteral("/CDlist.csv"));
    // The three ordinary files plus the crowded ones that fitted: with 50 left out, 553 rows.
    EXPECT_EQ(copies.size(), 3 + 600 - left);
    // Turns a row back into its disc path: the folder field "C:\Long\" loses its first three
    // characters, its backslashes become slashes, and the name goes behind it, giving /txt/Long/
    // and the name. The fixed /txt/ holds because the files in this list all end in .txt.
    for (const QStringList& c : copies)
        EXPECT_TRUE(onDisc.contains(QStringLiteral("/txt/") + c.value(2).mid(3).replace(QLatin1Char('\\'), QLatin1Char('/'))
                                    + c.value(1)))
            << c.join(QLatin1Char('|')).toStdString();
    // The event log names the folder and how many of its files went.
    const QStringList log = logTexts();
    EXPECT_TRUE(log.contains(QStringLiteral("Folder holds too many long names for the disc, %1 file(s) not copied - "
                                            "C:\\Long\\")
                                 .arg(left)))
        << log.join(QStringLiteral(" | ")).toStdString();
    // Files left out and files not found are counted separately: the gone file stays at 1 and
    // isn't part of the first number. Files left out also change the opening to "Burn Completed
    // with errors", unlike a burn where a file was merely not found.
    EXPECT_TRUE(log.contains(QStringLiteral("Burn Completed with errors, %1 file(s) could not be written/verified, "
                                            "1 file(s) not found, not copied, Verify the disk to ensure data quality")
                                 .arg(left)))
        << log.join(QStringLiteral(" | ")).toStdString();
}
