/*
 * Builds image trees through a control from the fixture, burns them and compares the result with
 * what was put in. The usual path is source() for a file on the hard disk, CreateDir, InsertFile
 * or InsertEntries to place it, burn() to write a session, then files(), extract() or xorriso to
 * read the image back. The disc gathers sessions while ClearAll empties the tree between them, so
 * a later session shows older files only after ImportSession. The last tests call Burn and
 * VerifyDisc themselves and wait for OnWriteDone and OnVerifyDone, since those report their
 * outcome by signal. Expected failures are checked through the return value and mostly through
 * ErrorString as well.
 */
#include "BurnerFixture.h"
#include "support/SwappedFile.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSet>

#include <unistd.h>


#include "platform/Drives.h"

using burner::MediumKind;

// Burns three sessions on one disc, each importing the one before into a folder, so paths grow by
// one level per burn: /doc/... becomes /Session1/doc/... and then /Session2/Session1/doc/...
TEST_F(BurnerFixture, TwoSessionDiscReadsBackWithTheFirstUnderTheChosenFolder)
{
    auto c = control();
    const QByteArray reportText = pattern(70000, 1);
    const QString report = source(QStringLiteral("s1/report.doc"), reportText);
    const QString notes = source(QStringLiteral("s1/notes.txt"), "notes of session one");
    c->ClearAll();
    c->VolumeId = QStringLiteral("2/2 14/05/2011");
    ASSERT_EQ(1, c->CreateDir(QStringLiteral("\\"), QStringLiteral("doc")));
    // The name may itself be a path: this one call makes both Users and Owner below \doc, which
    // the InsertFile below relies on.
    ASSERT_EQ(1, c->CreateDir(QStringLiteral("\\doc"), QStringLiteral("Users\\Owner")));
    ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\doc\\Users\\Owner"), report));
    ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), notes));
    ASSERT_TRUE(burn(c.get()));
    EXPECT_EQ(1, c->SessionsOnDisc());
    const qint64 freeAfterOne = c->FreeBlocksOnDisc();
    EXPECT_LT(freeAfterOne, c->TotalBlocksOnDisc());

    // Session 2 as the writer makes it: the old content below \Session1.
    const QByteArray newText = pattern(5000, 2);
    const QString fresh = source(QStringLiteral("s2/fresh.csv"), newText);
    c->ClearAll();
    c->VolumeId = QStringLiteral("1/2 14/05/2011");
    ASSERT_EQ(1, c->CreateDir(QStringLiteral("\\"), QStringLiteral("Session1")));
    // Number 0 stands for the newest session. Here that is the single one burnt so far; at the
    // third burn the same 0 brings in session 2, with session 1 already nested in it.
    ASSERT_TRUE(c->ImportSession(0, QStringLiteral("Session1")));
    ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), fresh));
    // Taken before the burn, because it is compared afterwards both with the blocks written and
    // with a new ImageSize, which the burn must not have changed.
    const qint64 size = c->ImageSize();
    ASSERT_TRUE(burn(c.get()));
    // The writer's check after the burn: the image it asked for was written.
    EXPECT_EQ(size, c->BlocksWritten());
    EXPECT_EQ(size, c->ImageSize());
    EXPECT_EQ(2, c->SessionsOnDisc());
    EXPECT_LT(c->FreeBlocksOnDisc(), freeAfterOne);
    // Labels are numbered from 1, with 0 again for the newest, so 0 and 2 must agree while 1 still
    // gives the label of the first burn.
    EXPECT_EQ(QStringLiteral("1/2 14/05/2011"), c->ReadVolumeLabelOfDisc(0));
    EXPECT_EQ(QStringLiteral("2/2 14/05/2011"), c->ReadVolumeLabelOfDisc(1));
    EXPECT_EQ(QStringLiteral("1/2 14/05/2011"), c->ReadVolumeLabelOfDisc(2));

    const QString img = image();
    // The lists are compared in order, and the listing is sorted by character code: the capital S
    // of Session1 comes before the f of fresh.csv.
    EXPECT_EQ((QStringList{QStringLiteral("/Session1/doc/Users/Owner/report.doc"),
                           QStringLiteral("/Session1/notes.txt"), QStringLiteral("/fresh.csv")}),
              files(img));
    EXPECT_EQ(reportText, extract(img, QStringLiteral("/Session1/doc/Users/Owner/report.doc")));
    EXPECT_EQ(newText, extract(img, QStringLiteral("/fresh.csv")));

    // The stdio: prefix makes xorriso treat an ordinary file as a drive. Its table of contents is
    // a second opinion on the session count and labels, independent of the control's own answers.
    const QString toc = xorriso({QStringLiteral("-indev"), QStringLiteral("stdio:") + img, QStringLiteral("-toc")});
    EXPECT_TRUE(toc.contains(QStringLiteral("2 sessions"))) << toc.toStdString();
    EXPECT_TRUE(toc.contains(QStringLiteral("2/2 14/05/2011"))) << toc.toStdString();
    EXPECT_TRUE(toc.contains(QStringLiteral("1/2 14/05/2011"))) << toc.toStdString();
    // The first session is still there as it was.
    const QStringList first =
        xorriso({QStringLiteral("-load"), QStringLiteral("session"), QStringLiteral("1"), QStringLiteral("-indev"),
                 QStringLiteral("stdio:") + img, QStringLiteral("-find"), QStringLiteral("/"), QStringLiteral("-type"),
                 QStringLiteral("f")})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // xorriso prints found paths in single quotes, so the quotes belong to the match. The path has
    // no Session1 in front, because session 1 was loaded as it was burnt.
    EXPECT_TRUE(first.contains(QStringLiteral("'/doc/Users/Owner/report.doc'"))) << first.join(QLatin1Char('|')).toStdString();

    // A third session nests the second below \Session2.
    c->ClearAll();
    ASSERT_EQ(1, c->CreateDir(QStringLiteral("\\"), QStringLiteral("Session2")));
    ASSERT_TRUE(c->ImportSession(0, QStringLiteral("Session2")));
    ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), notes));
    ASSERT_TRUE(burn(c.get()));
    // The old report is reached through two levels of import, which shows that importing takes
    // over the whole tree of a session, including what that session had imported itself.
    EXPECT_TRUE(files(img).contains(QStringLiteral("/Session2/Session1/doc/Users/Owner/report.doc")));
}

// The second session does not import the first, so one.txt can be reached through session 1 alone.
// That makes the /Old/one.txt at the end proof that the number was obeyed and not replaced by the
// newest session.
TEST_F(BurnerFixture, ImportingAnEarlierSessionByNumber)
{
    auto c = control();
    c->VolumeId = QStringLiteral("one");
    ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), source(QStringLiteral("one.txt"), "1")));
    ASSERT_TRUE(burn(c.get()));
    c->ClearAll();
    c->VolumeId = QStringLiteral("two");
    ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), source(QStringLiteral("two.txt"), "2")));
    ASSERT_TRUE(burn(c.get()));

    c->ClearAll();
    // What the image holds before the import stays in it.
    ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), source(QStringLiteral("three.txt"), "3")));
    // The disc has two sessions, so 3 is past the end. The refusal must leave the tree as it was,
    // which the exact listing at the end confirms: only Old and three.txt are there.
    EXPECT_FALSE(c->ImportSession(3, QStringLiteral("Old")));
    EXPECT_FALSE(c->ErrorString().isEmpty());
    ASSERT_TRUE(c->ImportSession(1, QStringLiteral("Old")));
    // A call that succeeds clears the message of the refused one before it, so ErrorString speaks
    // of the latest call.
    EXPECT_TRUE(c->ErrorString().isEmpty());
    ASSERT_TRUE(burn(c.get()));
    EXPECT_EQ((QStringList{QStringLiteral("/Old/one.txt"), QStringLiteral("/three.txt")}), files(image()));
}

// With no session on the disc, even 0 for the newest has nothing to refer to, and the import must
// report that instead of adding an empty folder and succeeding.
TEST_F(BurnerFixture, ImportingFromABlankDiscFails)
{
    auto c = control();
    EXPECT_FALSE(c->ImportSession(0, QStringLiteral("Session1")));
    EXPECT_FALSE(c->ErrorString().isEmpty());
}

// Slashes and spaces lie outside the strict ISO 9660 character set for volume names, so the label
// must pass unaltered into the descriptor and back.
TEST_F(BurnerFixture, VolumeLabelIsReadBackByUsAndByXorriso)
{
    auto c = control();
    c->VolumeId = QStringLiteral("12/14 01/02/2024");
    ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), source(QStringLiteral("x.txt"), "x")));
    ASSERT_TRUE(burn(c.get()));
    EXPECT_EQ(QStringLiteral("12/14 01/02/2024"), c->ReadVolumeLabelOfDisc(0));
    // A new control asking the same disc sees the same.
    auto other = control();
    // The second control did not burn anything, so its answer has to come from the disc and not
    // from a VolumeId remembered by the first.
    EXPECT_EQ(QStringLiteral("12/14 01/02/2024"), other->ReadVolumeLabelOfDisc(0));
    const QString pvd = xorriso({QStringLiteral("-indev"), QStringLiteral("stdio:") + image(), QStringLiteral("-pvd_info")});
    // The run of spaces before the colon is xorriso's own column layout and is part of the match.
    EXPECT_TRUE(pvd.contains(QStringLiteral("Volume Id    : 12/14 01/02/2024"))) << pvd.toStdString();
}

// Checks the two name trees of one image separately: the second argument of files() is false for
// Rock Ridge and true for Joliet.
TEST_F(BurnerFixture, RockRidgeAndJolietKeepLongAndNonAsciiNames)
{
    auto c = control();
    const QString hundred = QString(96, QLatin1Char('n')) + QStringLiteral(".txt");
    // 96 letters and the four of ".txt" make 100, long but still within the 103 characters Joliet
    // is given here, so this name is expected whole in both trees.
    ASSERT_EQ(100, hundred.size());
    const QStringList names{hundred, QStringLiteral("Grüße aus Köln – ÄÖÜ ß.txt"), QStringLiteral("日本語のファイル.doc"),
                            QStringLiteral("ñandú, café; año.csv"), QStringLiteral("emoji 😀 face.txt"),
                            QStringLiteral("Mixed Case Name.TXT")};
    ASSERT_EQ(1, c->CreateDir(QStringLiteral("\\"), QStringLiteral("Größe")));
    QStringList want;
    // The content of each file is its index as text, so a file can be recognised by its bytes: the
    // long name at index 0 must hold "0".
    for (int i = 0; i < names.size(); ++i) {
        ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\Größe"), source(names[i], QByteArray::number(i))))
            << names[i].toStdString() << ": " << c->ErrorString().toStdString();
        want << QStringLiteral("/Größe/") + names[i];
    }
    // The names were added in the order of the list above, but the listing comes sorted and
    // QStringList compares position by position.
    want.sort();
    ASSERT_TRUE(burn(c.get()));
    EXPECT_EQ(want, files(image(), false));
    // The Joliet tree, as Windows reads it: the same names, except that
    // Joliet has no room for ";", which becomes "_".
    QStringList jolietWant = want;
    jolietWant.replaceInStrings(QStringLiteral(";"), QStringLiteral("_"));
    // Sorted again because ";" and "_" have different places in the character order, so the
    // exchange could move a name.
    jolietWant.sort();
    EXPECT_EQ(jolietWant, files(image(), true));
    EXPECT_EQ(QByteArray("0"), extract(image(), QStringLiteral("/Größe/") + hundred));
}

// The two limits are counted differently: Rock Ridge in UTF-8 bytes, up to 255, and Joliet in
// characters. A name past the Joliet limit is shortened in that tree alone; one past 255 bytes is
// refused altogether.
TEST_F(BurnerFixture, NamesTooLongForJolietGoOnTheDiscAndOnlyNamesTooLongForRockRidgeAreSkipped)
{
    // Names of 104 to 255 bytes (the longest a Linux file system takes),
    // ASCII and not, several of them alike in their first 103 characters.
    const QStringList names = {QString(100, QLatin1Char('a')) + QStringLiteral(".txt"),
                               QString(146, QLatin1Char('L')) + QStringLiteral(".txt"),
                               QString(146, QLatin1Char('L')) + QStringLiteral("2.txt"),
                               QString(251, QLatin1Char('m')) + QStringLiteral(".txt"),
                               QStringLiteral("é").repeated(125) + QStringLiteral(".txt")};
    auto c = control();
    // Switched on to show that it does not drop names which are too long for Joliet only: every
    // InsertFile in the loop must still return 1.
    c->SkipLongFilename = true;
    QStringList want;
    for (int i = 0; i < names.size(); ++i) {
        ASSERT_LE(names[i].toUtf8().size(), 255);
        ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), source(names[i], QByteArray::number(i))))
            << names[i].toStdString() << ": " << c->ErrorString().toStdString();
        want << QLatin1Char('/') + names[i];
    }
    // A name the disc cannot hold is refused, asked or not (the writer
    // names the file), as is a folder of such a name.
    const QString tooLong = QStringLiteral("é").repeated(126) + QStringLiteral(".txt");
    // Each é takes two bytes in UTF-8, so 126 of them and ".txt" make 256, one too many, although
    // the name has only 130 characters. With 125 it is 254 and fits, as in the list above.
    ASSERT_EQ(tooLong.toUtf8().size(), 256);
    EXPECT_EQ(0, c->CreateDir(QStringLiteral("\\"), tooLong));
    EXPECT_FALSE(c->ErrorString().isEmpty());
    c->SkipLongFilename = false;
    EXPECT_EQ(0, c->CreateDir(QStringLiteral("\\"), tooLong));
    // Exactly 255 bytes is still accepted. The folder stays empty and so does not show up in the
    // file listings below.
    ASSERT_EQ(1, c->CreateDir(QStringLiteral("\\"), QString(255, QLatin1Char('d'))));

    ASSERT_TRUE(burn(c.get()));
    // Rock Ridge keeps every name whole.
    want.sort();
    EXPECT_EQ(want, files(image(), false));
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(QByteArray::number(i), extract(image(), QLatin1Char('/') + names[i]));
    // Joliet holds each shortened (to 103 characters and the dot), each
    // still its own and with its extension.
    const QStringList joliet = files(image(), true);
    ASSERT_EQ(joliet.size(), names.size());
    // The set drops duplicates, so equal counts mean distinct names. The two names of 146 L share
    // far more than 103 characters and would become the same if they were merely cut.
    EXPECT_EQ(QSet<QString>(joliet.begin(), joliet.end()).size(), names.size());
    for (const QString& j : joliet) {
        // The 1 is for the leading slash, the 104 for 103 characters and the dot.
        EXPECT_LE(j.size(), 1 + 104) << j.toStdString();
        EXPECT_TRUE(j.endsWith(QStringLiteral(".txt"))) << j.toStdString();
    }
}

// Compares the mode column of xorriso's long listing for a file with execute rights and one
// without, so that neither dropping the bit nor giving it to everything would pass.
TEST_F(BurnerFixture, TheExecutableBitSurvives)
{
    const QString tool = source(QStringLiteral("Cvviewer.exe"), "#!/bin/sh\necho hi\n");
    // These flags are mode 0755, which the listing shows as -rwxr-xr-x. The icon keeps the mode it
    // was created with.
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    const QString plain = source(QStringLiteral("CQ.ICO"), "icon");
    auto c = control();
    ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), tool));
    ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), plain));
    ASSERT_TRUE(burn(c.get()));
    const QString lsl = xorriso({QStringLiteral("-indev"), QStringLiteral("stdio:") + image(), QStringLiteral("-lsl"),
                                 QStringLiteral("/")});
    // The checks inside the loop run only for matching lines, so without these flags a listing
    // that lacks both files would pass.
    bool sawTool = false;
    bool sawIcon = false;
    for (const QString& line : lsl.split(QLatin1Char('\n'))) {
        if (line.contains(QStringLiteral("Cvviewer.exe"))) {
            sawTool = true;
            EXPECT_TRUE(line.startsWith(QStringLiteral("-rwxr-xr-x"))) << line.toStdString();
        }
        if (line.contains(QStringLiteral("CQ.ICO"))) {
            sawIcon = true;
            EXPECT_FALSE(line.startsWith(QStringLiteral("-rwx"))) << line.toStdString();
        }
    }
    EXPECT_TRUE(sawTool && sawIcon) << lsl.toStdString();
}

// ImageSize has to be right before the burn, since it is compared with BlocksWritten afterwards,
// on a blank disc and again on one that already has a session.
TEST_F(BurnerFixture, AnImageWithoutFilesIsExactly160Blocks)
{
    auto c = control();
    c->ClearAll();
    EXPECT_TRUE(c->Prepare());
    EXPECT_EQ(160, c->ImageSize());
    c->JolietFS = false;
    // Leaving out the Joliet tree does not make the empty image smaller. The setting is put back
    // afterwards so that both later sizes are measured with Joliet on.
    EXPECT_EQ(160, c->ImageSize());
    c->JolietFS = true;

    // One byte of data makes it larger, and the burn writes exactly that.
    ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), source(QStringLiteral("b.txt"), "b")));
    const qint64 one = c->ImageSize();
    EXPECT_GT(one, 160);
    ASSERT_TRUE(burn(c.get()));
    EXPECT_EQ(one, c->BlocksWritten());

    // The same holds on an appendable disc.
    c->ClearAll();
    // ClearAll brings the size back to that of an empty image; the session already on the disc
    // does not count towards it.
    EXPECT_EQ(160, c->ImageSize());
    ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), source(QStringLiteral("c.txt"), QByteArray(5000, 'c'))));
    const qint64 two = c->ImageSize();
    // Data takes whole blocks of 2048 bytes: one byte needs 1 block and 5000 bytes need 3, hence
    // the difference of 2. The names b.txt and c.txt are equally long, so the folder records do
    // not add to it.
    EXPECT_EQ(one + 2, two);
    ASSERT_TRUE(burn(c.get()));
    EXPECT_EQ(two, c->BlocksWritten());
}

// Gathers the rules for paths: CreateDir is lenient and makes what is missing, while InsertFile
// demands that its folder exists. The burn at the end shows what the accepted calls left behind.
TEST_F(BurnerFixture, FoldersAndFilesOfTheImage)
{
    auto c = control();
    const QString a = source(QStringLiteral("a.txt"), "version one");
    const QString a2 = source(QStringLiteral("other/a.txt"), "version two");

    EXPECT_EQ(1, c->CreateDir(QStringLiteral("\\"), QStringLiteral("doc")));
    EXPECT_EQ(1, c->CreateDir(QStringLiteral("\\"), QStringLiteral("doc"))); // exists already
    // A backslash at the start of the name is ignored, so this still lands below \doc.
    EXPECT_EQ(1, c->CreateDir(QStringLiteral("\\doc"), QStringLiteral("\\Users\\Owner\\Docs")));
    EXPECT_EQ(1, c->CreateDir(QStringLiteral("/doc/Users"), QStringLiteral("Owner"))); // either separator
    EXPECT_EQ(1, c->CreateDir(QStringLiteral("\\deep\\one"), QStringLiteral("two\\three"))); // every level
    // An empty name asks for nothing beyond the parent and counts as success.
    EXPECT_EQ(1, c->CreateDir(QStringLiteral("\\"), QStringLiteral("")));

    EXPECT_EQ(1, c->InsertFile(QStringLiteral("\\doc\\Users\\Owner\\Docs"), a));
    // a.txt is a file in the tree by now, so a path cannot lead through it and no folder takes its
    // place.
    EXPECT_EQ(0, c->CreateDir(QStringLiteral("\\doc\\Users\\Owner\\Docs"), QStringLiteral("a.txt\\x")));
    // Unlike CreateDir, InsertFile does not make a missing folder on the way.
    EXPECT_EQ(0, c->InsertFile(QStringLiteral("\\nowhere"), a));
    EXPECT_EQ(0, c->InsertFile(QStringLiteral("\\"), tmp.filePath(QStringLiteral("missing.txt"))));
    EXPECT_FALSE(c->ErrorString().isEmpty());
    EXPECT_EQ(0, c->InsertFile(QStringLiteral("\\"), tmp.filePath(QStringLiteral("src"))));

    // ReplaceFile: the node of the same name is replaced, or refused.
    c->ReplaceFile = false;
    // Both sources are called a.txt, and it is the file name within the folder that clashes, not
    // the source path.
    EXPECT_EQ(0, c->InsertFile(QStringLiteral("\\doc\\Users\\Owner\\Docs"), a2));
    c->ReplaceFile = true;
    EXPECT_EQ(1, c->InsertFile(QStringLiteral("\\doc\\Users\\Owner\\Docs"), a2));
    EXPECT_TRUE(c->ErrorString().isEmpty());
    ASSERT_TRUE(burn(c.get()));
    EXPECT_EQ(QStringList{QStringLiteral("/doc/Users/Owner/Docs/a.txt")}, files(image()));
    EXPECT_EQ(QByteArray("version two"), extract(image(), QStringLiteral("/doc/Users/Owner/Docs/a.txt")));
    // The listing from files() leaves out empty folders, so the one made without its parents is
    // looked up by asking for directories.
    const QString dirs = xorriso({QStringLiteral("-indev"), QStringLiteral("stdio:") + image(), QStringLiteral("-find"),
                                  QStringLiteral("/deep"), QStringLiteral("-type"), QStringLiteral("d")});
    EXPECT_TRUE(dirs.contains(QStringLiteral("'/deep/one/two/three'"))) << dirs.toStdString();
}

TEST_F(BurnerFixture, SourcesMayBeGivenInDriveForm)
{
    const QString home = tmp.filePath(QStringLiteral("home"));
    QDir().mkpath(home + QStringLiteral("/Docs"));
    QFile f(home + QStringLiteral("/Docs/letter.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("dear");
    f.close();
    // Maps C: to the temporary home, so C:\Docs\letter.txt is read from home/Docs/letter.txt. The
    // mapping is set through a static call and belongs to no control, so it is cleared at the end.
    platform::DriveMap::setOverride(QStringLiteral("C:=") + home);
    auto c = control();
    ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), QStringLiteral("C:\\Docs\\letter.txt")))
        << c->ErrorString().toStdString();
    ASSERT_TRUE(burn(c.get()));
    // FileName gives back the path as it was handed in, in drive form, not the path it was
    // resolved to.
    EXPECT_EQ(QStringLiteral("C:\\Docs\\letter.txt"), c->FileName(0));
    EXPECT_EQ(QByteArray("dear"), extract(image(), QStringLiteral("/letter.txt")));
    platform::DriveMap::clearOverride();
}

// Steps handed over in one batch are taken in order up to the first that
// fails; the same source in two folders is on the disc twice with its bytes.
TEST_F(BurnerFixture, ABatchOfStepsIsTakenInOrderUpToTheFirstThatFails)
{
    const QString a = source(QStringLiteral("batch/a.txt"), "first");
    const QString b = source(QStringLiteral("batch/b.txt"), "second");
    const QByteArray shared = pattern(70000, 7);
    const QString same = source(QStringLiteral("batch/same.bin"), shared);
    auto c = control();
    using Step = MCDBControl::ImageEntry;
    // A step with true makes a folder, one with false adds a file. The result counts the steps
    // done: the folder and a.txt make 2, the missing file stops the batch, and b.txt after it is
    // not tried, which is why it is handed over again below.
    EXPECT_EQ(2, c->InsertEntries({Step{true, QStringLiteral("\\"), QStringLiteral("one")},
                                   Step{false, QStringLiteral("\\one"), a},
                                   Step{false, QStringLiteral("\\one"), tmp.filePath(QStringLiteral("missing.txt"))},
                                   Step{false, QStringLiteral("\\one"), b}}));
    EXPECT_TRUE(c->ErrorString().contains(QStringLiteral("missing.txt"))) << c->ErrorString().toStdString();
    EXPECT_NE(0, c->ErrorNumber());

    // The rest, handed over while the caller goes on with its own work.
    c->BeginInsertEntries({Step{false, QStringLiteral("\\one"), b}, Step{true, QStringLiteral("\\"), QStringLiteral("two")},
                           Step{false, QStringLiteral("\\two"), same}, Step{false, QStringLiteral("\\one"), same}});
    // Collects the result of the batch begun above: all four steps were done, and the error left
    // by the earlier batch is gone.
    EXPECT_EQ(4, c->EndInsertEntries());
    EXPECT_TRUE(c->ErrorString().isEmpty());
    EXPECT_EQ(0, c->EndInsertEntries()); // nothing handed over any more

    ASSERT_TRUE(burn(c.get()));
    EXPECT_EQ(files(image()), (QStringList{QStringLiteral("/one/a.txt"), QStringLiteral("/one/b.txt"),
                                           QStringLiteral("/one/same.bin"), QStringLiteral("/two/same.bin")}));
    EXPECT_EQ(QByteArray("first"), extract(image(), QStringLiteral("/one/a.txt")));
    EXPECT_EQ(QByteArray("second"), extract(image(), QStringLiteral("/one/b.txt")));
    EXPECT_EQ(shared, extract(image(), QStringLiteral("/two/same.bin")));
    EXPECT_EQ(shared, extract(image(), QStringLiteral("/one/same.bin")));

    // The verification knows every file added, in the order it was added.
    QSignalSpy verified(c.get(), &MCDBControl::OnVerifyDone);
    c->VerifyDisc(false, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !verified.isEmpty() && verified.last().at(1).toInt() == -1; }, 30000));
    // One signal comes per file and a last one with the number -1, which the wait above looks for.
    // Four files and the end make 5; folders are not reported.
    ASSERT_EQ(5, verified.size());
    for (const QList<QVariant>& e : verified)
        EXPECT_FALSE(e.at(2).toBool()) << e.at(1).toInt();
    // Numbers start at 0 and go to added files only. The folder, the missing file and the untried
    // step took none, so b.txt is 1, the copy in \two is 2 and the one in \one is 3.
    EXPECT_TRUE(c->FileName(0).endsWith(QStringLiteral("a.txt")));
    EXPECT_TRUE(c->FileName(1).endsWith(QStringLiteral("b.txt")));
    EXPECT_TRUE(c->FileName(3).endsWith(QStringLiteral("same.bin")));
    // A number past the last file gives an empty name.
    EXPECT_EQ(QString(), c->FileName(4));
}

// A source whose size changes after it was added fails the burn, and the
// failure names it.
TEST_F(BurnerFixture, ASourceThatChangesItsSizeAfterItWasAddedFailsTheBurn)
{
    auto c = control();
    ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), source(QStringLiteral("steady.bin"), pattern(30000, 1))));
    const QString growing = source(QStringLiteral("growing.log"), pattern(30000, 2));
    ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), growing));
    QFile f(growing);
    // The file was added with 30000 bytes and has 35000 when the burn reads it. Closing it before
    // the burn makes sure the extra bytes have left Qt's buffer.
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(pattern(5000, 3));
    f.close();
    QSignalSpy done(c.get(), &MCDBControl::OnWriteDone);
    // The 1 says only that the burn was started. How it ended comes with OnWriteDone, whose second
    // argument is true on failure, so the spy has to exist before this call.
    ASSERT_EQ(1, c->Burn());
    ASSERT_TRUE(done.wait(30000));
    EXPECT_TRUE(done.first().at(1).toBool());
    EXPECT_TRUE(c->ErrorString().contains(QStringLiteral("growing.log"))) << c->ErrorString().toStdString();
    // The failed burn must not leave a session behind, not even one with the unchanged steady.bin.
    EXPECT_EQ(0, c->SessionsOnDisc());
}

// A file a backup listed is added below the folder it was listed below and
// read only as the file it was then: swapped afterwards (before the burn
// reads it) for a link to a file outside that folder, a link in place of its
// folder, or another file renamed over it, or cut, grown or written again,
// it changed: the burn goes on and closes its session, gives the disc what
// the file still had of its size at most (no byte of what took its place),
// and the verification names it changed during the write, not a fault of
// the disc. A file of the program's own (no folder given) is read as before.
TEST_F(BurnerFixture, AListedSourceChangedAfterItWasAddedIsNamedAndTheBurnGoesOn)
{
    using support::Swap;
    // What happens to the file between adding and burning. The swap field of a case is read for
    // Swapped alone; in the other rows its value has no effect.
    enum class Change { Swapped, Cut, Grown, Saved };
    const struct {
        const char* label;
        Change change;
        Swap swap;
    } cases[] = {
        {"a link to a file outside", Change::Swapped, Swap::FileLink},
        {"a link in place of its folder", Change::Swapped, Swap::FolderLink},
        {"another file renamed over it", Change::Swapped, Swap::OtherFile},
        {"cut", Change::Cut, Swap::FileLink},
        {"grown", Change::Grown, Swap::FileLink},
        {"written again at its size", Change::Saved, Swap::FileLink},
    };
    // As long as the listed file, 30000 bytes, so a swap cannot be noticed by the size.
    const QByteArray secret = pattern(30000, 9);
    const QString outside = source(QStringLiteral("outside/Docs/t.txt"), secret);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        const QString drive = tmp.filePath(QStringLiteral("drive-%1").arg(k.label));
        const QString listed = drive + QStringLiteral("/Docs/t.txt");
        QDir().mkpath(drive + QStringLiteral("/Docs"));
        {
            QFile f(listed);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(pattern(30000, 4));
        }
        const QString other = drive + QStringLiteral("/other.bin");
        {
            QFile f(other);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(secret);
        }
        // A new blank disc for each case, so that the session count of 1 below holds every time
        // round the loop.
        ASSERT_TRUE(burner::VirtualDrives::insertBlank(driveName));
        auto c = control();
        MCDBControl::ImageEntry e{false, QStringLiteral("\\"), listed};
        // This makes the entry a listed one, tied to its folder. The own.bin added next has none
        // and serves as the file that must come through unmarked.
        e.beneath = drive;
        ASSERT_EQ(1, c->InsertEntries({e}));
        ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), source(QStringLiteral("own.bin"), pattern(3000, 5))));
        switch (k.change) {
        case Change::Swapped:
            // An ASSERT that fails inside a helper returns from the helper only; this wrapper
            // stops the test as well.
            ASSERT_NO_FATAL_FAILURE(support::swapListedFile(k.swap, listed, outside, other));
            break;
        case Change::Cut:
            ASSERT_TRUE(QFile::resize(listed, 10000));
            break;
        case Change::Grown: {
            QFile f(listed);
            ASSERT_TRUE(f.open(QIODevice::Append));
            // The appended part is the secret itself, so the search below also shows that nothing
            // past the first 30000 bytes was taken.
            f.write(secret);
            break;
        }
        case Change::Saved:
            ASSERT_NO_FATAL_FAILURE(writeAgainAtItsSize(listed));
            break;
        }
        QSignalSpy done(c.get(), &MCDBControl::OnWriteDone);
        ASSERT_EQ(1, c->Burn());
        ASSERT_TRUE(done.wait(30000));
        // A source without a folder that changes its size fails the burn; a listed one does not,
        // and its change comes to light in the verification.
        EXPECT_FALSE(done.first().at(1).toBool()) << c->ErrorString().toStdString();
        EXPECT_EQ(1, c->SessionsOnDisc());
        QFile img(image());
        ASSERT_TRUE(img.open(QIODevice::ReadOnly));
        // Searches the raw start of the image, the first 16 MiB, instead of one extracted file, so
        // the foreign bytes would be found under whatever name they had been written.
        EXPECT_FALSE(img.read(16 * 1024 * 1024).contains(secret));
        QSignalSpy verified(c.get(), &MCDBControl::OnVerifyDone);
        ASSERT_TRUE(c->VerifyDisc(false, true));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !verified.isEmpty() && verified.last().at(1).toInt() == -1; }, 30000));
        // The closing signal, number -1, carries the verdict on the disc as a whole, which stays
        // good although a single file is flagged.
        EXPECT_FALSE(verified.last().at(2).toBool()) << "the disc failed its verification";
        int named = 0;
        for (const QList<QVariant>& ev : std::as_const(verified)) {
            const int id = ev.at(1).toInt();
            if (id < 0)
                continue;
            const bool isListed = c->FileName(id).endsWith(QStringLiteral("t.txt"));
            // The flag must be set for t.txt and clear for own.bin, so comparing with isListed
            // checks both directions at once.
            EXPECT_EQ(ev.at(2).toBool(), isListed) << id;
            EXPECT_EQ(c->FileChanged(id), isListed) << id;
            EXPECT_EQ(c->FileChangedInWrite(id), isListed) << id;
            named += isListed ? 1 : 0;
        }
        // Without this count the loop would also pass if the listed file were not reported at all.
        EXPECT_EQ(named, 1);
    }
}

// Two names of one listed file (hard links, in two folders) take one copy on
// the disc, read through one of them. A file written again between its
// listing and its burn is named changed while it was burnt under each name,
// whichever the copy was read through; an untouched one is verified under
// both.
TEST_F(BurnerFixture, EveryNameOfAListedFileIsJudgedByTheOneCopyTheDiscHolds)
{
    // The untouched round shows that sharing one copy does not by itself flag a name; the second
    // round differs from it only in the rewrite.
    for (const bool writtenAgain : {false, true}) {
        SCOPED_TRACE(writtenAgain ? "written again" : "untouched");
        const QString drive = tmp.filePath(writtenAgain ? QStringLiteral("drive-again") : QStringLiteral("drive-kept"));
        const QString listed = drive + QStringLiteral("/Docs/t.txt");
        const QString twin = drive + QStringLiteral("/Other/twin.txt");
        QDir().mkpath(drive + QStringLiteral("/Docs"));
        QDir().mkpath(drive + QStringLiteral("/Other"));
        {
            QFile f(listed);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(pattern(30000, 4));
        }
        // A hard link is a second name for the same file, not a copy, so writing through t.txt
        // below changes what twin.txt holds too.
        ASSERT_EQ(0, ::link(QFile::encodeName(listed).constData(), QFile::encodeName(twin).constData()));
        ASSERT_TRUE(burner::VirtualDrives::insertBlank(driveName));
        auto c = control();
        MCDBControl::ImageEntry a{false, QStringLiteral("\\"), listed};
        a.beneath = drive;
        MCDBControl::ImageEntry b{false, QStringLiteral("\\"), twin};
        b.beneath = drive;
        ASSERT_EQ(2, c->InsertEntries({a, b}));
        ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), source(QStringLiteral("own.bin"), pattern(3000, 5))));
        if (writtenAgain) {
            ASSERT_NO_FATAL_FAILURE(writeAgainAtItsSize(listed));
        }
        QSignalSpy done(c.get(), &MCDBControl::OnWriteDone);
        ASSERT_EQ(1, c->Burn());
        ASSERT_TRUE(done.wait(30000));
        EXPECT_FALSE(done.first().at(1).toBool()) << c->ErrorString().toStdString();
        QSignalSpy verified(c.get(), &MCDBControl::OnVerifyDone);
        ASSERT_TRUE(c->VerifyDisc(false, true));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !verified.isEmpty() && verified.last().at(1).toInt() == -1; }, 30000));
        EXPECT_FALSE(verified.last().at(2).toBool()) << "the disc failed its verification";
        QStringList names;
        for (const QList<QVariant>& ev : std::as_const(verified)) {
            const int id = ev.at(1).toInt();
            if (id < 0)
                continue;
            const QString name = QFileInfo(c->FileName(id)).fileName();
            names << name;
            SCOPED_TRACE(name.toStdString());
            // In the second round both t.txt and twin.txt are expected as changed, though only
            // t.txt was written through; own.bin is expected unchanged in both rounds.
            const bool changed = writtenAgain && name != QLatin1String("own.bin");
            EXPECT_EQ(ev.at(2).toBool(), changed);
            EXPECT_EQ(c->FileChanged(id), changed);
            EXPECT_EQ(c->FileChangedInWrite(id), changed);
        }
        names.sort();
        // Both names must be reported, each once, even though the disc holds their data a single
        // time.
        EXPECT_EQ(names, (QStringList{QStringLiteral("own.bin"), QStringLiteral("t.txt"), QStringLiteral("twin.txt")}));
    }
}
