// Disc composition against the test double: where every listed file lands,
// what the copy and error lists say, the root files of each kind, and the
// failures that end the job.
#include "writer/WriterFixture.h"

#include "base/KeyStore.h"
#include "base/encypher.h"
#include "engine/DiscComposer.h"
#include "engine/ListingRules.h"
#include "platform/ListedFile.h"
#include "support/ZoneScope.h"

#include <QDate>
#include <QDateTime>
#include <QFile>

#include <fcntl.h>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using compose::ComposeHooks;
using compose::ComposeResult;
using compose::DiscComposer;
using compose::Kind;

namespace {

// Composes one disc with hooks left at their defaults, taking the data folder from ctx() and the
// drive map as it stands at the call. The mode picks the kind and so the work list; where that
// list is kept per disc, the number goes into its name, as mode 2 with disc 2 reads
// Fullbackuplist2.csv. A test that needs its own drive map or the moment of a set builds a
// DiscComposer itself.
ComposeResult composeDisc(FakeBurner& b, int mode, int disc)
{
    DiscComposer c(b, mode, disc, ctx().DataFolder, platform::programBin(), platform::DriveMap::current());
    ComposeHooks h;
    return c.run(h);
}

// Root-file inserts in the order they were made.
QStringList rootInserts(const FakeBurner& b)
{
    QStringList out;
    // An insert into the root is logged with a lone backslash before the comma, so the prefix
    // leaves out files that went into folders, logged for example as "InsertFile(\doc\A,a1.doc)".
    // The prefix is 13 characters long and the closing bracket one more, hence mid(13, size - 14):
    // "InsertFile(\,KEY)" has 17 characters and gives the 3 of "KEY".
    for (const QString& c : b.calls)
        if (c.startsWith(QLatin1String("InsertFile(\\,")))
            out << c.mid(13, c.size() - 14);
    return out;
}

} // namespace

// Rests on WriterTest for the work folder and the helpers that make files and list rows. Most
// tests follow one path: put a work list in bin(), script the burner's answers, compose, then
// compare the burner's record with CDlist.csv, the error list and the result.
class ComposerTest : public WriterTest {
protected:
    // Google Test builds a fresh fixture for each test, not for each row of a table inside one. A
    // test that composes several discs in a loop calls this so that lists of an earlier case
    // cannot stand in for ones the next case means to lack. It takes away the CSV lists and KEY
    // alone; a work file of another kind, such as the times file, has to be removed by the test
    // that made it.
    void clearWorkFiles()
    {
        compose::deleteMatching(bin(), QStringLiteral("*.csv"));
        QFile::remove(bin() + QStringLiteral("/KEY"));
    }
};

// Follows one list with a nested folder, a file in the drive's root and a file that is gone
// through to all the places the composer reports to: the image, the copy list, the error list and
// the count. Disc 2 is used so that the numbered names, Fullbackuplist2.csv and errorlist2.csv,
// are seen to follow the disc.
TEST_F(ComposerTest, FullDiscPlacesFilesByExtensionAndFolderAndListsThemInOrder)
{
    // listRow makes the source file with the given content and returns its row; with false as the
    // last argument there is a row but no file, which is how gone.doc comes to be listed and
    // missing.
    writeList(bin() + QStringLiteral("/Fullbackuplist2.csv"),
              {listRow(QStringLiteral("Users/Owner/Docs/report.doc"), "r"),
               listRow(QStringLiteral("top.txt"), "t"),
               listRow(QStringLiteral("Users/Owner/Docs/Sub/deep.doc"), "d"),
               listRow(QStringLiteral("Users/Owner/gone.doc"), "g", false)});
    writeList(bin() + QStringLiteral("/Fulllist.csv"), {{QStringLiteral("x")}});
    // Opening for writing is enough to create the file, and the temporary QFile closes it again at
    // the end of the statement. An empty file does here, as the test asks only whether and where
    // it is inserted.
    QFile(bin() + QStringLiteral("/DISK.NFO")).open(QIODevice::WriteOnly);

    FakeBurner b;
    const ComposeResult r = composeDisc(b, 2, 2);
    ASSERT_EQ(r.outcome, ComposeResult::Composed);

    // The place on the disc is the extension's folder followed by the source path without its
    // drive: C:\Users\Owner\Docs\report.doc becomes \doc\Users\Owner\Docs\report.doc. A file in
    // the drive's root has no folders to add and lies directly in \txt.
    EXPECT_TRUE(b.files.contains(QStringLiteral("\\doc\\Users\\Owner\\Docs\\report.doc")));
    EXPECT_TRUE(b.files.contains(QStringLiteral("\\txt\\top.txt")));
    EXPECT_TRUE(b.files.contains(QStringLiteral("\\doc\\Users\\Owner\\Docs\\Sub\\deep.doc")));
    EXPECT_EQ(r.filesAdded, 3);

    // Rows stand in the order of the work list, not grouped by extension. On this full disc the
    // file from the drive's root gets a fourth field with its extension, while the files from
    // folders get three fields; the comparison is of the whole text, so quoting and line ends
    // count too.
    EXPECT_EQ(fileText(bin() + QStringLiteral("/CDlist.csv")),
              QStringLiteral("\"File Copied\",\"report.doc\",\"C:\\Users\\Owner\\Docs\\\"\r\n"
                             "\"File Copied\",\"top.txt\",\"C:\\\",\"txt\"\r\n"
                             "\"File Copied\",\"deep.doc\",\"C:\\Users\\Owner\\Docs\\Sub\\\"\r\n"));
    // The missing file appears here and nowhere else: it is neither in the copy list nor in the
    // count of 3 files added, and the disc is still composed.
    EXPECT_EQ(fileText(bin() + QStringLiteral("/errorlist2.csv")),
              QStringLiteral("\"Could Not Copy, FILE NOT FOUND\",\"gone.doc\",\"C:\\Users\\Owner\\\"\r\n"));

    // Root files in their order; the missing oversize list is left out.
    EXPECT_EQ(rootInserts(b), (QStringList{QStringLiteral("Fullbackuplist2.csv"), QStringLiteral("Fulllist.csv"),
                                           QStringLiteral("Cvviewer.exe"), QStringLiteral("CQ.ICO"),
                                           QStringLiteral("Autorun.inf"), QStringLiteral("errorlist2.csv"),
                                           QStringLiteral("CDlist.csv"), QStringLiteral("DISK.NFO")}));
}

// Pins the exact arguments of the folder calls, since the burner takes a parent and a name and the
// separator may stand on either side. For A\B the level A is asked for twice, as (\doc\,A) and as
// (\doc,\A), before B is made below \doc\A. A path of a single folder makes just the first of the
// two, as the batch test further down shows.
TEST_F(ComposerTest, FolderLevelsAreCreatedTopDownWithTheDocumentedCalls)
{
    writeList(bin() + QStringLiteral("/Fullbackuplist1.csv"), {listRow(QStringLiteral("A/B/f.doc"), "x")});
    FakeBurner b;
    ASSERT_EQ(composeDisc(b, 2, 1).outcome, ComposeResult::Composed);
    QStringList dirCalls;
    for (const QString& c : b.calls)
        if (c.startsWith(QLatin1String("CreateDir")))
            dirCalls << c;
    // Then, among the root files, the disc tools' runtime folder.
    EXPECT_EQ(dirCalls, (QStringList{QStringLiteral("CreateDir(\\,doc)"), QStringLiteral("CreateDir(\\doc\\,A)"),
                                     QStringLiteral("CreateDir(\\doc,\\A)"), QStringLiteral("CreateDir(\\doc\\A,B)"),
                                     QStringLiteral("CreateDir(\\,Cvlibs)")}));
    EXPECT_TRUE(b.calls.contains(QStringLiteral("InsertFile(\\doc\\A\\B,f.doc)")));
}

// The expected order is the composer's own and not that in which the files were made. The
// large-file kind differs most: it carries another program, and its full list comes after the icon
// instead of before the program. The lists are empty, so nothing is copied and nothing fails,
// which is why neither CDlist.csv nor an error list is expected.
TEST_F(ComposerTest, RootFilesOfEachKind)
{
    const struct {
        int mode;
        QStringList lists; // created in bin
        QStringList expected;
    } cases[] = {
        {7,
         {QStringLiteral("Inclargelist.csv"), QStringLiteral("Incbackuplist1.csv"), QStringLiteral("IncFullList.csv")},
         {QStringLiteral("Inclargelist.csv"), QStringLiteral("Incbackuplist1.csv"), QStringLiteral("IncFullList.csv"),
          QStringLiteral("Cvviewer.exe"), QStringLiteral("CQ.ICO"), QStringLiteral("Autorun.inf")}},
        {20,
         {QStringLiteral("elargelist.csv"), QStringLiteral("Ebackuplist1.csv"), QStringLiteral("EFulllist.csv"),
          QStringLiteral("ErrorEncrypt.csv"), QStringLiteral("KEY")},
         {QStringLiteral("elargelist.csv"), QStringLiteral("Ebackuplist1.csv"), QStringLiteral("EFulllist.csv"),
          QStringLiteral("ErrorEncrypt.csv"), QStringLiteral("KEY"), QStringLiteral("Cvviewer.exe"),
          QStringLiteral("CQ.ICO"), QStringLiteral("Autorun.inf")}},
        {16,
         {QStringLiteral("LARGEFILEBACKUP.csv"), QStringLiteral("LargefullList.csv"), QStringLiteral("KEY")},
         {QStringLiteral("LARGEFILEBACKUP.csv"), QStringLiteral("Cvrj.exe"), QStringLiteral("CQ.ICO"),
          QStringLiteral("LargefullList.csv"), QStringLiteral("KEY")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Without this the lists of the case before would still lie in bin(), and a root file
        // could be found there that the present case did not make.
        clearWorkFiles();
        for (const QString& l : c.lists)
            QFile(bin() + QLatin1Char('/') + l).open(QIODevice::WriteOnly);
        FakeBurner b;
        ASSERT_EQ(composeDisc(b, c.mode, 1).outcome, ComposeResult::Composed);
        EXPECT_EQ(rootInserts(b), c.expected);
    }
}

// A disc of a kind whose tool asks for the private key's password
// (encrypted, large-file) is begun only with the key file there, sound and
// the stored key's; the other kinds ask nothing of it.
TEST_F(ComposerTest, TheKeyFileIsAskedOfTheKindsWhoseToolNeedsIt)
{
    // Both keys are made from the same arguments, yet each call yields a key of its own. The
    // "another key's" case depends on that: its file is a sound record, only not the one that
    // matches the stored key.
    const auto key = cipher::createPrivateKey(QStringLiteral("the private key"), 1000);
    const auto other = cipher::createPrivateKey(QStringLiteral("the private key"), 1000);
    ASSERT_TRUE(key && other);
    const QString stored = cipher::privateKeyText(key->fileKey);
    const QString path = bin() + QStringLiteral("/KEY");
    enum class Key { None, Sound, Another };
    const struct {
        const char* what;
        kinds::Family family;
        Key file;
        QString privateKey;
        // An empty text means the disc may begin. Otherwise the text tells the three failures
        // apart: a key file that is absent, one that is sound but another key's, and a stored
        // private key that is itself unusable. In the last case the key file is in order, so the
        // message must speak of the private key and not of the file.
        QString problem;
    } cases[] = {
        {"full, no key file", kinds::Family::Full, Key::None, stored, QString()},
        {"incremental, no key file", kinds::Family::Incremental, Key::None, stored, QString()},
        {"encrypted", kinds::Family::Encrypted, Key::Sound, stored, QString()},
        {"large file", kinds::Family::LargeFile, Key::Sound, stored, QString()},
        {"encrypted, no key file", kinds::Family::Encrypted, Key::None, stored,
         QStringLiteral("the key file %1 is missing or damaged").arg(path)},
        {"large file, no key file", kinds::Family::LargeFile, Key::None, stored,
         QStringLiteral("the key file %1 is missing or damaged").arg(path)},
        {"large file, another key's", kinds::Family::LargeFile, Key::Another, stored,
         QStringLiteral("the key file %1 does not belong to the private key").arg(path)},
        {"encrypted, no private key stored", kinds::Family::Encrypted, Key::Sound, QStringLiteral("0"),
         QStringLiteral("the private key is missing or damaged")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The path is the same for all cases, so a key file written by the case before would make
        // a "no key file" case pass the check it is meant to fail.
        QFile::remove(path);
        if (c.file != Key::None) {
            ASSERT_TRUE(cipher::writeKeyFile(path, c.file == Key::Sound ? key->record : other->record));
        }
        // The check is called directly and nothing is composed. It gets the folder to look in and
        // the stored key's text, so a case can change either without touching the program's
        // settings.
        EXPECT_EQ(compose::discKeyProblem(kinds::family(c.family), bin(), c.privateKey), c.problem);
    }
}

TEST_F(ComposerTest, EncryptedDiscTakesTheEncipheredCopiesAndNamesThePlainFiles)
{
    ctx().BackupMode = 20;
    // The row is made without a plain file behind it. Composition succeeds all the same, which
    // shows that an encrypted disc is built from the enciphered copy and does not need the
    // original to be there.
    const QStringList row = listRow(QStringLiteral("Data/plan.xls"), "plain", false);
    writeList(bin() + QStringLiteral("/Ebackuplist1.csv"), {row});
    // The working tree keeps extension, drive letter and folders, then the name with ".dec" added:
    // xls/C/Data/plan.xls.dec. On the disc the drive letter is dropped and the ".dec" stays,
    // giving \xls\Data\plan.xls.dec, while the copy list names plan.xls as the user knows it.
    const QString enc = workTreePath(QStringLiteral("xls/C/Data/plan.xls.dec"));
    QFile f(enc);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The cipher buffer's length for the listed "plain".
    f.write(QByteArray(int(cipher::encypher::bufferLength(5)), 'c'));
    f.close();

    FakeBurner b;
    ASSERT_EQ(composeDisc(b, 20, 1).outcome, ComposeResult::Composed);
    EXPECT_EQ(b.files.value(QStringLiteral("\\xls\\Data\\plan.xls.dec")), enc);
    EXPECT_EQ(fileText(bin() + QStringLiteral("/CDlist.csv")),
              QStringLiteral("\"File Copied\",\"plan.xls\",\"C:\\Data\\\",\"xls\"\r\n"));
}

// Two things can go wrong for a file, its folder not being made or its insert being refused, and
// both send it to the Errors folder of its extension; a refusal there too leaves it off the disc.
// The text of the first error row tells which happened, and the table holds it for each
// combination.
TEST_F(ComposerTest, FolderAndInsertFailuresGoToTheErrorsFolderWithTheKindsTexts)
{
    // A name longer than Joliet's 103 characters is one the disc holds: a
    // failed insert of it is no name too long.
    const QString longName = QString(150, QLatin1Char('n')) + QStringLiteral(".doc");
    // The two texts for a file that reached the Errors folder are the other way round between the
    // kinds: in mode 2 "to Error Dir" means the folder failed, in mode 20 it means the insert
    // failed. The long encrypted name has 95 + 4 = 99 characters and comes to 103 with ".dec".
    const struct {
        int mode;
        bool folderFails;
        bool errorsInsertFails;
        QString name;
        QString firstRow; // first field of the first error row
    } cases[] = {
        {2, true, false, QStringLiteral("a.doc"), QStringLiteral("File Copied to Error Dirdoc\\Errors")},
        {2, false, false, QStringLiteral("a.doc"), QStringLiteral("File Copied doc\\Errors")},
        {2, true, true, QStringLiteral("a.doc"), QStringLiteral("Could Not Copy to CD")},
        {2, false, true, QStringLiteral("a.doc"), QStringLiteral("Could Not Copy")},
        {2, false, true, longName, QStringLiteral("Could Not Copy")},
        {20, true, false, QStringLiteral("a.doc"), QStringLiteral("File Copied doc\\Errors")},
        {20, false, false, QStringLiteral("a.doc"), QStringLiteral("File Copied to Error Dirdoc\\Errors")},
        {20, false, true, QString(95, QLatin1Char('e')) + QStringLiteral(".doc"), QStringLiteral("Could Not Copy")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3 %4").arg(c.mode).arg(c.folderFails).arg(c.errorsInsertFails).arg(c.name).toStdString());
        // Both lists are removed because the checks below read the first row of the error list,
        // which has to be the present case's and not one left by the case before.
        QFile::remove(bin() + QStringLiteral("/errorlist1.csv"));
        QFile::remove(bin() + QStringLiteral("/CDlist.csv"));
        const QString rel = QStringLiteral("P/Q/") + c.name;
        const QStringList row = listRow(rel, "x", c.mode != 20);
        // In mode 20 the source is the enciphered copy, whose length must be the cipher buffer's
        // for the listed size, here 1 byte. With any other length the file would be left out as
        // changed and the folder and insert failures would not be reached.
        if (c.mode == 20) {
            const QString enc = workTreePath(QStringLiteral("doc/C/P/Q/") + c.name + QStringLiteral(".dec"));
            QFile f(enc);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_TRUE(f.resize(cipher::encypher::bufferLength(1))); // the listed "x"
        }
        writeList(bin() + (c.mode == 20 ? QStringLiteral("/Ebackuplist1.csv") : QStringLiteral("/Fullbackuplist1.csv")),
                  {row});
        FakeBurner b;
        // Refuses the folder Q alone. P above it is made, so the failure comes at the last level
        // of P\Q, after part of the path already exists on the disc.
        if (c.folderFails)
            b.createDirAnswer = [](const QString&, const QString& n) { return n == QLatin1String("Q") ? 0 : 1; };
        const bool errorsFail = c.errorsInsertFails;
        // The Errors folder takes the file or not; its own folder never does.
        b.insertAnswer = [errorsFail](const QString& p, const QString&) {
            // Inserts are answered by folder: the Errors folder takes the file or refuses it as
            // the case says, the root takes its files so that the composition can finish, and any
            // other folder refuses. The file's own folder therefore fails even in the cases where
            // it could be made.
            if (p.endsWith(QLatin1String("\\Errors")))
                return errorsFail ? 0 : 1;
            return p == QLatin1String("\\") ? 1 : 0;
        };
        ASSERT_EQ(composeDisc(b, c.mode, 1).outcome, ComposeResult::Composed);
        const QVector<QStringList> rows = listfile::readAllLines(bin() + QStringLiteral("/errorlist1.csv"));
        // Stops the test here if no row was written, since first() may not be called on an empty
        // vector.
        ASSERT_FALSE(rows.isEmpty());
        EXPECT_EQ(rows.first().value(0), c.firstRow);
        EXPECT_EQ(rows.first().value(1), c.name);
        EXPECT_EQ(rows.first().value(2), QStringLiteral("C:\\P\\Q\\"));
    }
}

TEST(ComposerRule, AFilenameIsTooLongWhenItsNameOnTheDiscIsOverRockRidges255Bytes)
{
    // The limit is counted in UTF-8 bytes, not characters: 127 times "é" at 2 bytes plus one "x"
    // is 255 and fits, 128 times "é" is 256 and does not. The kind matters because an encrypted
    // disc adds the 4 bytes of ".dec", which leaves 251 for the name itself.
    const struct {
        QString name;
        Kind kind;
        bool tooLong;
    } cases[] = {
        {QString(255, QLatin1Char('a')), Kind::Full, false},
        {QString(256, QLatin1Char('a')), Kind::Full, true},
        {QString(150, QLatin1Char('a')), Kind::Incremental, false},
        {QStringLiteral("é").repeated(127) + QLatin1Char('x'), Kind::Full, false}, // 255 bytes in 128 characters
        {QStringLiteral("é").repeated(128), Kind::Full, true},
        {QStringLiteral("あ").repeated(86), Kind::Full, true}, // 258 bytes, 86 characters
        {QString(251, QLatin1Char('e')), Kind::Encrypted, false}, // with ".dec": 255
        {QString(252, QLatin1Char('e')), Kind::Encrypted, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compose::discNameTooLong(c.name, c.kind), c.tooLong) << c.name.size();
}

// A file whose folder cannot be made goes to its extension's Errors folder
// only: a second copy in the deepest folder that could be made would lie at
// a place that is no record's (another file of that name may have it).
TEST_F(ComposerTest, AFolderFailureSendsTheFileToTheErrorsFolderOnly)
{
    writeList(bin() + QStringLiteral("/Fullbackuplist1.csv"), {listRow(QStringLiteral("P/Q/R/a.doc"), "x")});
    FakeBurner b;
    // P and Q are made and only R is refused, so \doc\P\Q does exist on the disc when the file has
    // to be put somewhere. That is the folder the file must not end up in.
    b.createDirAnswer = [](const QString&, const QString& n) { return n == QLatin1String("R") ? 0 : 1; };
    ASSERT_EQ(composeDisc(b, 2, 1).outcome, ComposeResult::Composed);
    EXPECT_TRUE(b.files.contains(QStringLiteral("\\doc\\Errors\\a.doc")));
    EXPECT_FALSE(b.files.contains(QStringLiteral("\\doc\\P\\Q\\a.doc")));
    const QVector<QStringList> errors = listfile::readAllLines(bin() + QStringLiteral("/errorlist1.csv"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first().value(0), QStringLiteral("File Copied to Error Dirdoc\\Errors"));
    // Not at its place: the copy list does not name it.
    EXPECT_FALSE(QFileInfo::exists(bin() + QStringLiteral("/CDlist.csv")));
}

// Three rows, two problems. The first is in order and is there so that the odd ones have a sound
// neighbour with the same name. The second can be found but its folder has no proper place on the
// disc, so it goes to the Errors folder; the third lies on a network share that no drive letter
// covers, and is reported as not found.
TEST_F(ComposerTest, ARowWhoseFolderCannotBePlacedIsRecordedNotSkipped)
{
    // A folder without its trailing "\" still names a file that exists.
    makeFile(QStringLiteral("Odd/x.doc"), "x");
    // Folder and name are joined as they stand: "C:\Odd" and "x.doc" give C:\Oddx.doc. The file
    // made here is thus the one the second row names, distinct from Odd/x.doc of the first row.
    const QFileInfo made(makeFile(QStringLiteral("Oddx.doc"), "x"));
    // The rows are written by hand, so they need the true size, 1 byte, and the true day. If
    // either differed, the file would be left out as changed and the test would not reach the
    // question of its folder.
    const QString day = made.lastModified().date().toString(QStringLiteral("dd/MM/yyyy"));
    writeList(bin() + QStringLiteral("/Fullbackuplist1.csv"),
              {{QStringLiteral("x.doc"), QStringLiteral("1"), QStringLiteral("C:\\Odd\\"), QStringLiteral("doc"), day},
               {QStringLiteral("x.doc"), QStringLiteral("1"), QStringLiteral("C:\\Odd"), QStringLiteral("doc"), day},
               {QStringLiteral("y.doc"), QStringLiteral("1"), QStringLiteral("\\\\server\\share\\"),
                QStringLiteral("doc"), QStringLiteral("01/01/2024")}});
    FakeBurner b;
    ASSERT_EQ(composeDisc(b, 2, 1).outcome, ComposeResult::Composed);
    const QVector<QStringList> errors = listfile::readAllLines(bin() + QStringLiteral("/errorlist1.csv"));
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors.at(0), (QStringList{QStringLiteral("File Copied to Error Dirdoc\\Errors"),
                                         QStringLiteral("x.doc"), QStringLiteral("C:\\Odd")}));
    EXPECT_EQ(errors.at(1), (QStringList{QStringLiteral("Could Not Copy, FILE NOT FOUND"), QStringLiteral("y.doc"),
                                         QStringLiteral("\\\\server\\share\\")}));
    // The file goes in under the name its source has.
    EXPECT_TRUE(b.files.contains(QStringLiteral("\\doc\\Errors\\Oddx.doc")));
}

// A record whose name, or a name in whose folder, the disc tools would not
// take for a file's is named on the error list and left off the disc: a file
// there could be neither restored nor checked.
TEST_F(ComposerTest, ARowWhoseNameNoListCanCarryIsRecordedNotBurnt)
{
    // Each file really exists with the listed size and day, so a refusal can come only from the
    // name or the folder. Linux allows a backslash in a file name, but in the lists it separates
    // folders; "." and ".." as folder levels are refused too, though the path they give leads to
    // the file. A tab is accepted.
    const struct {
        const char* rel;  // under the home folder
        const char* name; // as the list gives it
        const char* folder;
        const char* shown; // the name the error list gives
        bool burnt;
    } rows[] = {
        {"Docs/tab\tname.doc", "tab\tname.doc", "C:\\Docs\\", "", true},
        {"Docs/back\\slash.doc", "back\\slash.doc", "C:\\Docs\\", "back\\slash.doc", false},
        {"Docs/up.doc", "up.doc", "C:\\Docs\\..\\Docs\\", "up.doc", false},
        {"Docs/dot.doc", "dot.doc", "C:\\Docs\\.\\", "dot.doc", false},
    };
    QVector<QStringList> list;
    for (const auto& r : rows) {
        const QFileInfo made(makeFile(QString::fromUtf8(r.rel), "x"));
        list.push_back({QString::fromUtf8(r.name), QStringLiteral("1"), QString::fromUtf8(r.folder),
                        QStringLiteral("doc"), made.lastModified().date().toString(QStringLiteral("dd/MM/yyyy"))});
    }
    writeList(bin() + QStringLiteral("/Fullbackuplist1.csv"), list);
    FakeBurner b;
    const ComposeResult res = composeDisc(b, 2, 1);
    ASSERT_EQ(res.outcome, ComposeResult::Composed);
    QVector<QStringList> want;
    for (const auto& r : rows) {
        const QString ending = QStringLiteral("\\") + QString::fromUtf8(r.name);
        const QStringList onDisc = b.files.keys();
        // Looks for the name at the end of any path on the disc instead of at one expected place,
        // so a refused file is noticed wherever it was put.
        EXPECT_EQ(std::any_of(onDisc.cbegin(), onDisc.cend(), [&](const QString& p) { return p.endsWith(ending); }),
                  r.burnt)
            << r.rel;
        if (!r.burnt)
            want.push_back({listfile::nameSetAsideText(), QString::fromUtf8(r.shown), QString::fromUtf8(r.folder)});
    }
    // These files differ from those whose folder or insert fails: they are not given a second
    // chance in the Errors folder.
    EXPECT_EQ(b.files.keys().filter(QStringLiteral("Errors")), QStringList());
    EXPECT_EQ(listfile::readAllLines(bin() + QStringLiteral("/errorlist1.csv")), want);
    EXPECT_EQ(res.problems, want.size());
}

// One place on the disc holds one file: a record for the place of a file
// already placed (the same file listed again, or the same folder and name on
// another drive, which the disc files in the same place) is named on the
// error list and not burnt over the first.
TEST_F(ComposerTest, ARecordForThePlaceOfAFileAlreadyPlacedIsNamedNotBurnt)
{
    // This folder plays drive D:, with a Docs/a.doc of its own. Since the disc path leaves out the
    // drive letter, C:\Docs\a.doc and D:\Docs\a.doc both come to \doc\Docs\a.doc.
    const QString other = tmpPath(QStringLiteral("other drive"));
    const QString otherFile = other + QStringLiteral("/Docs/a.doc");
    QDir().mkpath(other + QStringLiteral("/Docs"));
    {
        QFile f(otherFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("of drive D:");
    }
    const QStringList a = listRow(QStringLiteral("Docs/a.doc"), "of drive C:");
    const QStringList b = listRow(QStringLiteral("Docs/b.doc"), "b");
    // The row for drive D: is the first row with size, folder and day replaced by those of the
    // other file; "of drive D:" is 11 bytes. As the row matches its file, the one reason left to
    // refuse it is that the place is taken.
    QStringList d = a;
    d[1] = QStringLiteral("11");
    d[2] = QStringLiteral("D:\\Docs\\");
    d[4] = QFileInfo(otherFile).lastModified().date().toString(QStringLiteral("dd/MM/yyyy"));
    // The same record comes a second time after b.doc, and then the one of drive D:. Both repeats
    // must be refused, and the refusal must not depend on the two records standing next to each
    // other.
    writeList(bin() + QStringLiteral("/Fullbackuplist1.csv"), {a, b, a, d});
    const platform::DriveMap drives = platform::DriveMap::parse(QStringLiteral("C:=") + homeDir()
                                                                + QStringLiteral(":fixed;D:=") + other
                                                                + QStringLiteral(":fixed"));
    FakeBurner burner;
    // Built here and not through composeDisc, which would use the current drive map, so that the
    // composer gets the map with the second drive.
    DiscComposer c(burner, 2, 1, ctx().DataFolder, platform::programBin(), drives);
    const ComposeResult r = c.run(ComposeHooks{});
    ASSERT_EQ(r.outcome, ComposeResult::Composed);

    // Exactly one insert for the place: the later records are stopped before the burner is asked,
    // not refused by it. The next check then shows that the file placed is the one from drive C:,
    // the first listed.
    EXPECT_EQ(burner.calls.filter(QStringLiteral("InsertFile(\\doc\\Docs,a.doc)")).size(), 1);
    EXPECT_EQ(burner.files.value(QStringLiteral("\\doc\\Docs\\a.doc")), homeDir() + QStringLiteral("/Docs/a.doc"));
    EXPECT_TRUE(burner.files.contains(QStringLiteral("\\doc\\Docs\\b.doc")));
    EXPECT_EQ(listfile::readAllLines(bin() + QStringLiteral("/CDlist.csv")),
              (QVector<QStringList>{{QStringLiteral("File Copied"), QStringLiteral("a.doc"), QStringLiteral("C:\\Docs\\")},
                                    {QStringLiteral("File Copied"), QStringLiteral("b.doc"), QStringLiteral("C:\\Docs\\")}}));
    const QString taken = QStringLiteral("Could Not Copy, ITS PLACE ON THE DISC IS TAKEN");
    EXPECT_EQ(listfile::readAllLines(bin() + QStringLiteral("/errorlist1.csv")),
              (QVector<QStringList>{{taken, QStringLiteral("a.doc"), QStringLiteral("C:\\Docs\\")},
                                    {taken, QStringLiteral("a.doc"), QStringLiteral("D:\\Docs\\")}}));
    EXPECT_EQ(r.filesAdded, 2);
    EXPECT_EQ(r.problems, 2);
}

// A damaged line of the work list is that line's problem: it is named on the
// error list as the disc tools name a damaged line, and never read together
// with the next line as a record of its own.
TEST_F(ComposerTest, ADamagedLineOfTheWorkListIsNamedAndTheRestBurnt)
{
    const QStringList a = listRow(QStringLiteral("Docs/a.txt"), "ab");
    const QStringList b = listRow(QStringLiteral("Docs/b.txt"), "cd");
    // Gives the bytes of one complete record including its line end, so records can be joined by
    // simple concatenation. The damage is then done to these bytes, outside the encoder.
    auto encoded = [](const QStringList& row) {
        QVector<listfile::Field> f;
        for (const QString& t : row)
            f << listfile::text(t);
        return listfile::encodeRecord(f);
    };
    const struct {
        const char* what;
        // A row has five fields: name, size, folder, extension and day. mid(0, 4) drops the day
        // and still ends the line properly, and the replacement puts a quote inside the name. Both
        // leave the second line intact, so b.txt must be read as usual.
        QByteArray line; // the damaged first line
        QString why;
    } cases[] = {
        {"a line cut after its extension", encoded(a.mid(0, 4)),
         QStringLiteral("Line 1 of Fullbackuplist1.csv is missing fields")},
        {"a stray double quote in the name", QByteArray(encoded(a)).replace("a.txt", "a\"x.txt"),
         QStringLiteral("Line 1 of Fullbackuplist1.csv holds a stray double quote")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearWorkFiles();
        {
            QFile f(bin() + QStringLiteral("/Fullbackuplist1.csv"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.line + encoded(b));
        }
        FakeBurner burner;
        const ComposeResult r = composeDisc(burner, 2, 1);
        ASSERT_EQ(r.outcome, ComposeResult::Composed);
        EXPECT_EQ(burner.files.keys().filter(QStringLiteral("\\txt\\")),
                  QStringList{QStringLiteral("\\txt\\Docs\\b.txt")});
        EXPECT_EQ(listfile::readAllLines(bin() + QStringLiteral("/CDlist.csv")),
                  (QVector<QStringList>{{QStringLiteral("File Copied"), QStringLiteral("b.txt"), QStringLiteral("C:\\Docs\\")}}));
        const QVector<QStringList> errors = listfile::readAllLines(bin() + QStringLiteral("/errorlist1.csv"));
        ASSERT_EQ(errors.size(), 1);
        // The row gives the line's number and the list's name, counted from 1, since a damaged
        // line may have no file name that could be trusted to name it.
        EXPECT_EQ(errors.first().value(0), QStringLiteral("Could Not Copy, ") + c.why);
        EXPECT_EQ(r.filesAdded, 1);
        EXPECT_EQ(r.problems, 1);
    }
}

// A failure to open that is not a missing file must pass on the system's own reason. The test
// checks the fixed beginning, that the text is not the one for a missing file, and that something
// follows the beginning; the wording itself is left open because it comes from the system.
TEST_F(ComposerTest, AnOpenErrorOtherThanMissingCarriesItsMessage)
{
    const QString loop = homeDir() + QStringLiteral("/L/loop.doc");
    QDir().mkpath(homeDir() + QStringLiteral("/L"));
    // A link that points to itself has an entry in the folder but cannot be resolved, so opening
    // it fails with an error about too many links and not with "no such file".
    ASSERT_TRUE(QFile::link(loop, loop));
    writeList(bin() + QStringLiteral("/Fullbackuplist1.csv"),
              {{QStringLiteral("loop.doc"), QStringLiteral("1"), QStringLiteral("C:\\L\\"), QStringLiteral("doc"),
                QStringLiteral("01/01/2024")}});
    FakeBurner b;
    ASSERT_EQ(composeDisc(b, 2, 1).outcome, ComposeResult::Composed);
    const QVector<QStringList> errors = listfile::readAllLines(bin() + QStringLiteral("/errorlist1.csv"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().value(0).startsWith(QLatin1String("Could Not Copy, ")));
    EXPECT_NE(errors.first().value(0), QStringLiteral("Could Not Copy, FILE NOT FOUND"));
    EXPECT_GT(errors.first().value(0).size(), QStringLiteral("Could Not Copy, ").size());
}

// A listed file whose place something else took before the burn (a pipe, a
// device, a folder, a socket) changed since the listing: it is named with
// what it is now, and each gets its row in the event log. Nothing waits on
// the pipe.
TEST_F(ComposerTest, AListedFileThatIsNoLongerAPlainFileIsNamedInWords)
{
    struct Case {
        const char* name;
        const char* text;
    };
    QVector<Case> cases = {
        {"pipe.doc", "Could Not Copy, FILE IS NO LONGER A PLAIN FILE - a named pipe (FIFO)"},
        {"folder.doc", "Could Not Copy, FILE IS NO LONGER A PLAIN FILE - a folder"},
        {"socket.doc", "Could Not Copy, FILE IS NO LONGER A PLAIN FILE - a socket"},
    };
    // Making a device takes root.
    if (::geteuid() == 0)
        cases.push_back({"device.doc", "Could Not Copy, FILE IS NO LONGER A PLAIN FILE - a character device"});
    QVector<QStringList> rows;
    QVector<QStringList> errors;
    QStringList changed;
    std::vector<int> sockets;
    for (const Case& c : cases) {
        const QString rel = QStringLiteral("Docs/") + QLatin1String(c.name);
        // The row is made while a plain file is there, so its size and day are those of a real
        // listing. The file is then removed and something else put under the same name, which
        // mkfifo, mkdir, bind and mknod need: each fails if the name is already in use.
        rows << listRow(rel, "a plain file when listed");
        const QByteArray path = QFile::encodeName(homeDir() + QLatin1Char('/') + rel);
        ASSERT_EQ(::unlink(path.constData()), 0);
        if (qstrcmp(c.name, "pipe.doc") == 0) {
            // Opening a pipe for reading normally blocks until a writer comes, and there is none
            // here. A composer that opened the file before looking at what it is would make this
            // test hang instead of fail.
            ASSERT_EQ(::mkfifo(path.constData(), 0644), 0);
        } else if (qstrcmp(c.name, "folder.doc") == 0) {
            ASSERT_EQ(::mkdir(path.constData(), 0755), 0);
        } else if (qstrcmp(c.name, "socket.doc") == 0) {
            const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ASSERT_GE(s, 0);
            sockets.push_back(s);
            // The braces fill the address with zeros and the check below requires the path to be
            // shorter than the array, so the copied path is still followed by a zero byte. Binding
            // the socket is what creates its entry in the folder.
            struct sockaddr_un a {};
            a.sun_family = AF_UNIX;
            ASSERT_LT(size_t(path.size()), sizeof a.sun_path);
            std::memcpy(a.sun_path, path.constData(), size_t(path.size()));
            ASSERT_EQ(::bind(s, reinterpret_cast<const struct sockaddr*>(&a), sizeof a), 0);
        } else {
            ASSERT_EQ(::mknod(path.constData(), S_IFCHR | 0644, makedev(1, 3)), 0);
        }
        errors << QStringList{QLatin1String(c.text), QLatin1String(c.name), QStringLiteral("C:\\Docs\\")};
        // changedFiles holds the full path as the list gives it, folder and name joined, in the
        // order of the rows. Things that have replaced a file are thus reported as changes as well
        // as in the error list.
        changed << QStringLiteral("C:\\Docs\\") + QLatin1String(c.name);
    }
    rows << listRow(QStringLiteral("Docs/plain.doc"), "plain");
    writeList(bin() + QStringLiteral("/Fullbackuplist1.csv"), rows);
    FakeBurner b;
    const ComposeResult r = composeDisc(b, 2, 1);
    ASSERT_EQ(r.outcome, ComposeResult::Composed);
    EXPECT_EQ(listfile::readAllLines(bin() + QStringLiteral("/errorlist1.csv")), errors);
    EXPECT_EQ(r.changedFiles, changed);
    EXPECT_TRUE(b.files.contains(QStringLiteral("\\doc\\Docs\\plain.doc")));
    EXPECT_EQ(r.filesAdded, 1);
    for (int s : sockets)
        ::close(s);
}

// A list that is missing or broken at its root ends the job before anything is placed, with a text
// that depends on both the kind and the fault: a missing full list gives 412, one whose first
// record has no name gives 414. A blank line between two records counts like a missing list. A cut
// line or a stray quote is milder and costs only its own row, as the damaged-line test shows.
TEST_F(ComposerTest, DamagedOrMissingListsEndTheJobWithTheKindsText)
{
    const struct {
        int mode;
        QString list;
        QByteArray content; // empty: no file
        QString text;
    } cases[] = {
        {2, QStringLiteral("Fullbackuplist1.csv"), QByteArray(),
         QStringLiteral("Error Full backuplist does not exist, Reset Full Backup and start again - BQError 412")},
        {2, QStringLiteral("Fullbackuplist1.csv"), "\"a\",\"1\",\"C:\\\\\",\"doc\",\"d\"\r\n\r\n\"b\",\"1\",\"C:\\\\\",\"doc\",\"d\"\r\n",
         QStringLiteral("Error Full backuplist does not exist, Reset Full Backup and start again - BQError 412")},
        {7, QStringLiteral("Incbackuplist1.csv"), QByteArray(),
         QStringLiteral("Error Incremental backuplist does not exist, Reset Incremental Backup and start again - BQError 413")},
        {21, QStringLiteral("Ebackuplist1.csv"), QByteArray(),
         QStringLiteral("Error Encrypted backuplist does not exist, Reset Encrypted Backup and start again - BQError 411")},
        {2, QStringLiteral("Fullbackuplist1.csv"), "\"\",\"1\",\"C:\\\\\",\"doc\",\"d\"\r\n",
         QStringLiteral("Error Backupup List does not exist, Reset Backupup and start again - BQError 414")},
        {22, QStringLiteral("Ebackuplist1.csv"), "\"\",\"1\",\"C:\\\\\",\"doc\",\"d\"\r\n",
         QStringLiteral("Error Encrypted backuplist does not exist, Reset Encrypted Backup and start again - BQError 412")},
        {14, QStringLiteral("LARGEFILEBACKUP.csv"), QByteArray(),
         QStringLiteral("Error Largefile backuplist does not exist, Reset Largefile Backup and start again - BQError 412a1")},
        {14, QStringLiteral("LARGEFILEBACKUP.csv"), "\"C:\\\\\",\"\",1024000,1,1\r\n",
         QStringLiteral("Error Largefile backuplist does not exist, Reset Largefile Backup and start again - BQError 412a1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        clearWorkFiles();
        // A case without content leaves the list out altogether. That is not the same as an empty
        // list, which composes a disc of root files.
        if (!c.content.isEmpty()) {
            QFile f(bin() + QLatin1Char('/') + c.list);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        FakeBurner b;
        const ComposeResult r = composeDisc(b, c.mode, 1);
        EXPECT_EQ(r.outcome, ComposeResult::ListFailure);
        EXPECT_EQ(r.eventText, c.text);
        // Not even the root files may have gone in: the list has to be judged before the image is
        // begun.
        EXPECT_TRUE(b.files.isEmpty());
    }
}

// Counts how often the files of a list are handed over at once.
class BatchCountingBurner : public FakeBurner {
public:
    int batches = 0;
    int InsertEntries(const QVector<ImageEntry>& entries) override
    {
        // Counts the hand-over and leaves the work to the base class, so the calls are still
        // logged and the scripted answers still apply. Tests can then compare the number of
        // batches with the single calls made inside them.
        ++batches;
        return FakeBurner::InsertEntries(entries);
    }
};

// The calls made for the files of the list (the root files come after).
QStringList listCalls(const FakeBurner& b)
{
    QStringList out;
    for (const QString& c : b.calls) {
        // The first insert into the root marks the end of the list's own files. Stopping there
        // also keeps out the runtime folder Cvlibs, which is made among the root files and would
        // otherwise be counted as a folder of the list.
        if (c.startsWith(QLatin1String("InsertFile(\\,")))
            break;
        if (c.startsWith(QLatin1String("CreateDir")) || c.startsWith(QLatin1String("InsertFile")))
            out << c;
    }
    return out;
}

// Files are handed over in batches, but a failure in the middle must leave the same trace as calls
// made one at a time. The batch ends at the failing call, the failure is dealt with, and the rest
// goes over anew, without repeating calls already made or losing those not yet made.
TEST_F(ComposerTest, FailuresInsideABatchMakeTheCallsAndRowsOfOneCallAtATime)
{
    writeList(bin() + QStringLiteral("/Fullbackuplist1.csv"),
              {listRow(QStringLiteral("A/a1.doc"), "1"), listRow(QStringLiteral("A/a2.doc"), "2"),
               listRow(QStringLiteral("B/b1.doc"), "3"), listRow(QStringLiteral("gone.doc"), "4", false),
               listRow(QStringLiteral("A/a3.doc"), "5"), listRow(QStringLiteral("C/c1.doc"), "6")});
    BatchCountingBurner b;
    // a2.doc cannot be added to its folder, folder B cannot be made.
    b.insertAnswer = [&b](const QString& p, const QString& source) {
        // Refuses a2.doc in its own folder but lets the Errors folder take it. Other inserts
        // succeed only in the root or in a folder that has been made, so an insert into the
        // refused folder B, or one sent before its folder exists, would fail and show up in the
        // rows.
        if (source.endsWith(QLatin1String("a2.doc")) && !p.endsWith(QLatin1String("\\Errors")))
            return 0;
        return p == QLatin1String("\\") || b.dirs.contains(p) ? 1 : 0;
    };
    b.createDirAnswer = [](const QString&, const QString& n) { return n == QLatin1String("B") ? 0 : 1; };
    // The first batch makes doc and A, places a1.doc and stops at a2.doc, which goes to Errors.
    // The second stops at once at folder B, and b1.doc follows into Errors, which is not made
    // again. The third places a3.doc, makes C and places c1.doc. No call is made for gone.doc, as
    // there is no file to hand over.
    const ComposeResult r = composeDisc(b, 2, 1);
    ASSERT_EQ(r.outcome, ComposeResult::Composed);

    // Each call once, in the order the rows need them, answers included.
    EXPECT_EQ(listCalls(b), (QStringList{
                                QStringLiteral("CreateDir(\\,doc)"),
                                QStringLiteral("CreateDir(\\doc\\,A)"),
                                QStringLiteral("InsertFile(\\doc\\A,a1.doc)"),
                                QStringLiteral("InsertFile(\\doc\\A,a2.doc)"),
                                QStringLiteral("CreateDir(\\doc,Errors)"),
                                QStringLiteral("InsertFile(\\doc\\Errors,a2.doc)"),
                                QStringLiteral("CreateDir(\\doc\\,B)"),
                                QStringLiteral("InsertFile(\\doc\\Errors,b1.doc)"),
                                QStringLiteral("InsertFile(\\doc\\A,a3.doc)"),
                                QStringLiteral("CreateDir(\\doc\\,C)"),
                                QStringLiteral("InsertFile(\\doc\\C,c1.doc)"),
                            }));
    // The list went over in three batches: up to each failure, and the rest.
    EXPECT_EQ(b.batches, 3);

    EXPECT_EQ(listfile::readAllLines(bin() + QStringLiteral("/CDlist.csv")),
              (QVector<QStringList>{{QStringLiteral("File Copied"), QStringLiteral("a1.doc"), QStringLiteral("C:\\A\\")},
                                    {QStringLiteral("File Copied"), QStringLiteral("a3.doc"), QStringLiteral("C:\\A\\")},
                                    {QStringLiteral("File Copied"), QStringLiteral("c1.doc"), QStringLiteral("C:\\C\\")}}));
    // The rows keep the order of the list although the problems are found in different ways:
    // gone.doc fails without any call to the burner, yet stays behind a2.doc and b1.doc.
    EXPECT_EQ(listfile::readAllLines(bin() + QStringLiteral("/errorlist1.csv")),
              (QVector<QStringList>{
                  {QStringLiteral("File Copied doc\\Errors"), QStringLiteral("a2.doc"), QStringLiteral("C:\\A\\")},
                  {QStringLiteral("File Copied to Error Dirdoc\\Errors"), QStringLiteral("b1.doc"), QStringLiteral("C:\\B\\")},
                  {QStringLiteral("Could Not Copy, FILE NOT FOUND"), QStringLiteral("gone.doc"), QStringLiteral("C:\\")}}));
    // Only files at their proper place count as added. a2.doc and b1.doc are on the disc, in
    // Errors, but count as problems together with gone.doc.
    EXPECT_EQ(r.filesAdded, 3);
    EXPECT_EQ(r.problems, 3);
}

TEST_F(ComposerTest, TheFilesOfALongListGoOverInFewBatchesAndInListOrder)
{
    QVector<QStringList> rows;
    // Neighbouring files lie in different folders, since i % 7 changes with each file: f0 is in
    // F0, f8 in F1. Each folder comes up 100 times, so a composer that forgot which folders it had
    // made would repeat the folder calls many times over.
    for (int i = 0; i < 700; ++i)
        rows << listRow(QStringLiteral("F%1/f%2.txt").arg(i % 7).arg(i), QByteArray::number(i));
    writeList(bin() + QStringLiteral("/Fullbackuplist1.csv"), rows);
    BatchCountingBurner b;
    const ComposeResult r = composeDisc(b, 2, 1);
    ASSERT_EQ(r.outcome, ComposeResult::Composed);
    EXPECT_EQ(r.filesAdded, 700);
    // 708 calls (8 folders) in batches of 256.
    EXPECT_EQ(b.batches, 3);
    // Each folder is made once; every file goes to its own folder.
    const QStringList calls = listCalls(b);
    // The 8 folders are txt and F0 to F6 below it. With the 700 inserts that makes 708 calls,
    // which need two full batches of 256 and a third of 196.
    EXPECT_EQ(calls.filter(QStringLiteral("CreateDir")).size(), 8);
    ASSERT_EQ(calls.filter(QStringLiteral("InsertFile")).size(), 700);
    const QVector<QStringList> copied = listfile::readAllLines(bin() + QStringLiteral("/CDlist.csv"));
    ASSERT_EQ(copied.size(), 700);
    for (int i = 0; i < 700; ++i) {
        // Row i must name file i, so the copy list follows the work list across the batch borders
        // at 256 and 512 calls as well as within a batch.
        EXPECT_EQ(copied.at(i).value(1), QStringLiteral("f%1.txt").arg(i));
        EXPECT_TRUE(b.files.contains(QStringLiteral("\\txt\\F%1\\f%2.txt").arg(i % 7).arg(i)));
    }
}

TEST_F(ComposerTest, AnEmptyListGivesADiscOfRootFilesOnly)
{
    // The file exists but has no rows, which is a valid list with nothing to copy. The disc is
    // composed and still gets the viewer program and the list itself.
    QFile(bin() + QStringLiteral("/Fullbackuplist1.csv")).open(QIODevice::WriteOnly);
    FakeBurner b;
    const ComposeResult r = composeDisc(b, 2, 1);
    EXPECT_EQ(r.outcome, ComposeResult::Composed);
    EXPECT_EQ(r.filesAdded, 0);
    EXPECT_TRUE(b.files.contains(QStringLiteral("\\Cvviewer.exe")));
    EXPECT_TRUE(b.files.contains(QStringLiteral("\\Fullbackuplist1.csv")));
}

// In a large-file list a row stands for one piece, and its last field says which disc of the set
// holds it. Composing a disc places that disc's pieces only, but a piece missing anywhere in the
// set ends the job.
TEST_F(ComposerTest, LargeFileDiscHoldsOnlyItsOwnPieces)
{
    ctx().BackupMode = 12;
    QDir().mkpath(bin() + QStringLiteral("/largefiles"));
    QVector<QStringList> rows;
    // Pieces 1 and 2 belong to disc 2, pieces 3 and 4 to disc 1. The pieces lie in largefiles
    // under the file's name with the piece number added, and each row gives folder, name, size,
    // piece and disc.
    for (int piece = 1; piece <= 4; ++piece) {
        QFile f(bin() + QStringLiteral("/largefiles/video.avi.%1").arg(piece));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(10, char('0' + piece)));
        rows << QStringList{QStringLiteral("C:\\Films\\"), QStringLiteral("video.avi"), QStringLiteral("1024000"),
                            QString::number(piece), QString::number(piece <= 2 ? 2 : 1)};
    }
    writeList(bin() + QStringLiteral("/LARGEFILEBACKUP.csv"), rows, {2, 3, 4});
    FakeBurner b;
    ASSERT_EQ(composeDisc(b, 12, 2).outcome, ComposeResult::Composed);
    // Pieces go straight into the root under their own names, with neither an extension folder nor
    // the source's folders, and their rows in the copy list have an empty folder field.
    EXPECT_TRUE(b.files.contains(QStringLiteral("\\video.avi.1")));
    EXPECT_TRUE(b.files.contains(QStringLiteral("\\video.avi.2")));
    EXPECT_FALSE(b.files.contains(QStringLiteral("\\video.avi.3")));
    EXPECT_EQ(fileText(bin() + QStringLiteral("/CDlist.csv")),
              QStringLiteral("\"File Copied\",\"video.avi.1\",\"\"\r\n\"File Copied\",\"video.avi.2\",\"\"\r\n"));

    // A missing piece of another disc of the set stops the burn.
    QFile::remove(bin() + QStringLiteral("/largefiles/video.avi.4"));
    QFile::remove(bin() + QStringLiteral("/CDlist.csv"));
    FakeBurner b2;
    // The text the control reports as its error is expected at the end of the event text, after
    // the piece's name and the error number.
    b2.error = QStringLiteral("es");
    const ComposeResult r = composeDisc(b2, 12, 2);
    EXPECT_EQ(r.outcome, ComposeResult::PieceFailure);
    EXPECT_EQ(r.eventText, QStringLiteral("Error, Could not Copy, file not Found - video.avi.4 BQError 112.3, es"));
    const QVector<QStringList> errors = listfile::readAllLines(bin() + QStringLiteral("/errorlist2.csv"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first(), (QStringList{QStringLiteral("Could Not Copy, FILE NOT FOUND"),
                                           QStringLiteral("video.avi.4"), QString()}));

    // A piece the control refuses.
    QFile::remove(bin() + QStringLiteral("/errorlist2.csv"));
    FakeBurner b3;
    // Refuses video.avi.2 while piece 4 is still missing. The event text must nevertheless be the
    // one for a refused insert, so the refusal of piece 2 has to be met before the search comes to
    // piece 4.
    b3.insertAnswer = [](const QString&, const QString& s) { return s.endsWith(QLatin1String(".2")) ? 0 : 1; };
    const ComposeResult r3 = composeDisc(b3, 12, 2);
    EXPECT_EQ(r3.outcome, ComposeResult::PieceFailure);
    EXPECT_TRUE(r3.eventText.startsWith(
        QLatin1String("Error Burn Failed, File Could not be added to Disk - BQError 112.1, ")));
}

// A disc that already holds sessions gets a folder named after their number, into which the last
// one is imported before anything else is placed. If the folder or the import fails, that is noted
// in the error list and the disc is composed without the old content.
TEST_F(ComposerTest, PreviousSessionGoesBelowSessionNAndItsFailuresAreListed)
{
    QFile(bin() + QStringLiteral("/Fullbackuplist1.csv")).open(QIODevice::WriteOnly);
    FakeBurner b;
    // With two sessions the folder is Session2. The comparison takes the first two calls of all,
    // so it also fixes that the folder is made before the import and that both come ahead of the
    // other folders.
    b.medium.sessions = 2;
    ASSERT_EQ(composeDisc(b, 2, 1).outcome, ComposeResult::Composed);
    EXPECT_EQ(b.calls.mid(0, 2), (QStringList{QStringLiteral("CreateDir(\\,Session2)"),
                                              QStringLiteral("ImportSession(0,Session2)")}));
    EXPECT_FALSE(QFile::exists(bin() + QStringLiteral("/errorlist1.csv")));

    FakeBurner b2;
    b2.medium.sessions = 1;
    // The folder can be made but the import fails. The row has empty name and folder fields
    // because it concerns no single file.
    b2.importOk = false;
    ASSERT_EQ(composeDisc(b2, 2, 1).outcome, ComposeResult::Composed);
    EXPECT_EQ(listfile::readAllLines(bin() + QStringLiteral("/errorlist1.csv")).value(0),
              (QStringList{QStringLiteral("FAILED TO IMPORT PREVIOUS SESSION"), QString(), QString()}));

    QFile::remove(bin() + QStringLiteral("/errorlist1.csv"));
    FakeBurner b3;
    b3.medium.sessions = 1;
    // Refuses each folder, so Session1 cannot be made and the import, which needs it as its
    // target, must not be tried. The list is empty and the root files need no folder from it, so
    // the composition can still finish.
    b3.createDirAnswer = [](const QString&, const QString&) { return 0; };
    ASSERT_EQ(composeDisc(b3, 2, 1).outcome, ComposeResult::Composed);
    EXPECT_FALSE(b3.calls.contains(QStringLiteral("ImportSession(0,Session1)")));
    EXPECT_EQ(listfile::readAllLines(bin() + QStringLiteral("/errorlist1.csv")).value(0).value(0),
              QStringLiteral("FAILED TO Create Last Session Directory"));
}

TEST_F(ComposerTest, AFileChangedSinceTheListingIsLeftOutAndNamed)
{
    // The list records each file's size and last-write day; a file that no
    // longer matches would go onto the disc at a size the lists do not give.
    const QStringList kept = listRow(QStringLiteral("Docs/kept.doc"), "kept");
    // Each row records the file as it is now; the changes come afterwards. One file loses bytes
    // (10 to 4), one gains some (3 to 7), and one keeps its size but gets another day, so that
    // size and day are each seen to matter.
    const QStringList shrunk = listRow(QStringLiteral("Docs/shrunk.doc"), "0123456789");
    const QStringList grown = listRow(QStringLiteral("Docs/grown.doc"), "abc");
    const QStringList touched = listRow(QStringLiteral("Docs/touched.doc"), "same");
    ASSERT_EQ(::truncate(QFile::encodeName(homeDir() + QStringLiteral("/Docs/shrunk.doc")).constData(), 4), 0);
    {
        QFile f(homeDir() + QStringLiteral("/Docs/grown.doc"));
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("defg");
    }
    {
        // Same size, written three days before the day the list gives.
        QFile f(homeDir() + QStringLiteral("/Docs/touched.doc"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Qt sets a file's time only through an open file, hence the opening above, which does not
        // touch the content.
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
    }
    // The unchanged file stands between changed ones, so leaving out a file must not affect the
    // one after it. The error rows and changedFiles are expected in this same order.
    writeList(bin() + QStringLiteral("/Fullbackuplist1.csv"), {shrunk, kept, grown, touched});
    FakeBurner b;
    const ComposeResult r = composeDisc(b, 2, 1);
    ASSERT_EQ(r.outcome, ComposeResult::Composed);
    EXPECT_TRUE(b.files.contains(QStringLiteral("\\doc\\Docs\\kept.doc")));
    for (const char* gone : {"shrunk.doc", "grown.doc", "touched.doc"})
        EXPECT_FALSE(b.files.contains(QStringLiteral("\\doc\\Docs\\") + QLatin1String(gone))) << gone;
    const QString changed = QStringLiteral("Could Not Copy, FILE CHANGED SINCE THE LISTING");
    EXPECT_EQ(listfile::readAllLines(bin() + QStringLiteral("/errorlist1.csv")),
              (QVector<QStringList>{{changed, QStringLiteral("shrunk.doc"), QStringLiteral("C:\\Docs\\")},
                                    {changed, QStringLiteral("grown.doc"), QStringLiteral("C:\\Docs\\")},
                                    {changed, QStringLiteral("touched.doc"), QStringLiteral("C:\\Docs\\")}}));
    EXPECT_EQ(r.changedFiles, (QStringList{QStringLiteral("C:\\Docs\\shrunk.doc"),
                                           QStringLiteral("C:\\Docs\\grown.doc"),
                                           QStringLiteral("C:\\Docs\\touched.doc")}));
    EXPECT_EQ(listfile::readAllLines(bin() + QStringLiteral("/CDlist.csv")),
              (QVector<QStringList>{
                  {QStringLiteral("File Copied"), QStringLiteral("kept.doc"), QStringLiteral("C:\\Docs\\")}}));
}

// Whether a file changed since the listing is judged by when the listing
// saw it last written, kept beside the lists for the later starts of the
// set, never by the day the list gives: days taken under another time zone
// (each one a day off here) change no file, while a file written since the
// listing, at its listed size and on its listed day, is changed.
TEST_F(ComposerTest, AFileIsJudgedByTheInstantTheListingSawNotByTheZonesDay)
{
    QStringList kept = listRow(QStringLiteral("Docs/kept.doc"), "kept");
    QStringList touched = listRow(QStringLiteral("Docs/touched.doc"), "same");
    const int kind = int(kinds::Family::Full);
    // Records what a listing would have seen: begin, one add for each file, end, and then save
    // beside the lists. The times are taken from the files before touched.doc is rewritten, so
    // they are the ones it is later compared with.
    platform::listedfiles::begin(kind);
    for (QStringList* row : {&kept, &touched}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(homeDir() + QStringLiteral("/Docs/") + row->at(0)).constData(), &st), 0);
        platform::listedfiles::add(kind, row->at(2), row->at(0), {}, platform::writtenAt(st));
        // Moves the listed day of both files one day on. If the composer went by the day, kept.doc
        // would be left out along with touched.doc; that it reaches the disc shows that the
        // recorded time is what decides.
        const QDate day = QDate::fromString(row->at(4), QStringLiteral("dd/MM/yyyy"));
        ASSERT_TRUE(day.isValid());
        (*row)[4] = day.addDays(1).toString(QStringLiteral("dd/MM/yyyy"));
    }
    platform::listedfiles::end(kind);
    ASSERT_TRUE(platform::listedfiles::save(kind, bin() + QLatin1Char('/') + discplan::listedTimesName(kinds::Family::Full), 1));
    // Another start: what this one listed is not known, but kept.
    platform::listedfiles::forget(kind);
    {
        // Same size, a second later: the same day wherever it was listed.
        const QString path = homeDir() + QStringLiteral("/Docs/touched.doc");
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The new text has the same 4 bytes, so size cannot give the change away. The file is
        // closed before its time is set, since a write that reached it later would replace that
        // time.
        f.write("SAME");
        f.close();
        // Keeps the access time and moves the last write by a single second. Without this the
        // write above would leave the time of the test's run, and the difference to the recorded
        // time would be left to chance.
        const struct timespec t[2] = {st.st_atim, {st.st_mtim.tv_sec + 1, st.st_mtim.tv_nsec}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), t, 0), 0);
    }
    writeList(bin() + QStringLiteral("/Fullbackuplist1.csv"), {kept, touched});
    FakeBurner b;
    const ComposeResult r = composeDisc(b, 2, 1);
    // The record is kept by kind and not by the fixture, so it is dropped here before another test
    // of the same kind runs in this process.
    platform::listedfiles::forget(kind);
    ASSERT_EQ(r.outcome, ComposeResult::Composed);
    EXPECT_TRUE(b.files.contains(QStringLiteral("\\doc\\Docs\\kept.doc")));
    EXPECT_FALSE(b.files.contains(QStringLiteral("\\doc\\Docs\\touched.doc")));
    EXPECT_EQ(listfile::readAllLines(bin() + QStringLiteral("/errorlist1.csv")),
              (QVector<QStringList>{{QStringLiteral("Could Not Copy, FILE CHANGED SINCE THE LISTING"),
                                     QStringLiteral("touched.doc"), QStringLiteral("C:\\Docs\\")}}));
    EXPECT_EQ(r.changedFiles, QStringList{QStringLiteral("C:\\Docs\\touched.doc")});
}

// A later start of a set whose times file cannot tell when the listed files
// were last written (damaged, missing where the set kept one) names it, and
// judges each file by the day it was last written where the set was listed,
// whatever the zone it runs in: no unchanged file is left out. Where the set
// kept none (an earlier version's), nothing is named.
TEST_F(ComposerTest, ATimesFileThatCannotTellIsNamedAndTheFilesAreJudgedWhereTheSetWasListed)
{
    // Written at noon UTC: the 15th twelve hours behind UTC, where the set
    // was listed, the 16th fourteen hours ahead, where it is burnt.
    const qint64 noon = QDateTime(QDate(2024, 6, 15), QTime(12, 0), Qt::UTC).toSecsSinceEpoch();
    QVector<QStringList> rows;
    for (const char* name : {"a.doc", "b.doc"}) {
        QStringList row = listRow(QStringLiteral("Docs/") + QLatin1String(name), "listed");
        const struct timespec t[2] = {{time_t(noon), 0}, {time_t(noon), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(homeDir() + QStringLiteral("/Docs/") + QLatin1String(name)).constData(),
                              t, 0),
                  0);
        // Noon UTC is 00:00 on the 15th at twelve hours behind, and 02:00 on the 16th at fourteen
        // hours ahead. The listed day is therefore right where the set was listed and wrong where
        // it is burnt.
        row[4] = QStringLiteral("15/06/2024");
        rows << row;
    }
    engine::SetMoment kept;
    engine::SetMoment notKept;
    {
        // In a POSIX zone text the number is what must be added to local time to get UTC, so its
        // sign is the reverse of the name's: "<-12>12" is twelve hours behind UTC, "<+14>-14"
        // fourteen ahead. The moment is made inside this scope so that it takes the listing's
        // zone.
        const ZoneScope listed("<-12>12");
        kept = engine::SetMoment::at(QDateTime(QDate(2024, 6, 15), QTime(1, 0)));
        // Copied before the flag is set, so the two moments have the same zone and differ only in
        // whether the set says it kept a times file. That alone decides if a missing file is worth
        // naming.
        notKept = kept;
        kept.setTimesKept(true);
    }
    const QString times = bin() + QLatin1Char('/') + discplan::listedTimesName(kinds::Family::Full);
    const QString prefix = QStringLiteral("Times of the listing not used, files judged by their listed days - Fulllist.times ");
    const struct {
        const char* label;
        engine::SetMoment moment;
        QByteArray content; // empty: none
        QString problem;
        // How many of the two files reach the disc. With the listing's zone known both do,
        // whatever state the times file is in; without it the days are taken in the burning zone,
        // where both files read the 16th against a listed 15th, and both are left out as changed.
        int placed;
    } cases[] = {
        {"damaged", kept, QByteArray(100, 'x'), prefix + QStringLiteral("is damaged, it does not begin as one"), 2},
        {"missing where it was kept", kept, QByteArray(), prefix + QStringLiteral("is missing"), 2},
        {"never kept", notKept, QByteArray(), QString(), 2},
        // An earlier version's set knows no zone: its days are taken here.
        {"an earlier version's set", engine::SetMoment(), QByteArray(), QString(), 0},
    };
    const ZoneScope burnt("<+14>-14");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        clearWorkFiles();
        // clearWorkFiles does not cover the times file, and times once loaded may still be held in
        // memory. Both are cleared so that each case starts like a new run of the program with
        // nothing but the files it made.
        QFile::remove(times);
        platform::listedfiles::forget(int(kinds::Family::Full));
        if (!c.content.isEmpty()) {
            QFile f(times);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        writeList(bin() + QStringLiteral("/Fullbackuplist1.csv"), rows);
        FakeBurner b;
        DiscComposer composer(b, 2, 1, ctx().DataFolder, platform::programBin(), platform::DriveMap::current());
        // Given before run(), which needs the moment to judge the files. composeDisc does not set
        // one, so the composer is built here.
        composer.setSetMoment(c.moment);
        const ComposeResult r = composer.run(ComposeHooks());
        ASSERT_EQ(r.outcome, ComposeResult::Composed);
        EXPECT_EQ(r.listedTimesProblem, c.problem);
        EXPECT_EQ(r.filesAdded, c.placed);
        EXPECT_EQ(r.changedFiles.size(), 2 - c.placed);
    }
    QFile::remove(times);
}

TEST_F(ComposerTest, AnEncipheredCopyOfAnotherLengthThanItsListedSizeIsLeftOutAsChanged)
{
    // The list names the plain file at its listed size; its copy must be the
    // cipher buffer of that size, whatever day the copy was made.
    ctx().BackupMode = 20;
    using cipher::encypher;
    // A copy may be wrong in either direction: 5700 bytes enciphered for a listed 5000, or a
    // buffer 8 bytes short. An empty file still has a buffer of some length, so its copy is
    // accepted at bufferLength(0), while a copy of 0 bytes for the same listed size is not.
    const struct {
        const char* name;
        qint64 listed;
        qint64 copyLength;
        bool placed;
    } cases[] = {
        {"exact.doc", 5000, encypher::bufferLength(5000), true},
        {"grown.doc", 5000, encypher::bufferLength(5700), false},
        {"short.doc", 5000, encypher::bufferLength(5000) - 8, false},
        {"empty.doc", 0, encypher::bufferLength(0), true},
        {"cut.doc", 0, 0, false},
    };
    QVector<QStringList> rows;
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        // The content serves only to give the row its size; no plain file is made.
        rows << listRow(QStringLiteral("Data/") + name, QByteArray(int(c.listed), 'x'), false);
        const QString enc = workTreePath(QStringLiteral("doc/C/Data/") + name + QStringLiteral(".dec"));
        QFile f(enc);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Length is all that is compared, so the copies are sized without writing any cipher data
        // into them.
        ASSERT_TRUE(f.resize(c.copyLength));
    }
    writeList(bin() + QStringLiteral("/Ebackuplist1.csv"), rows);
    FakeBurner b;
    const ComposeResult r = composeDisc(b, 20, 1);
    ASSERT_EQ(r.outcome, ComposeResult::Composed);

    const QString changed = QStringLiteral("Could Not Copy, FILE CHANGED SINCE THE LISTING");
    QVector<QStringList> errors, copied;
    QStringList changedFiles;
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(b.files.contains(QStringLiteral("\\doc\\Data\\") + name + QStringLiteral(".dec")), c.placed) << c.name;
        if (c.placed) {
            // On an encrypted disc the row carries the extension as a fourth field even for a file
            // in a folder, unlike the rows of the full disc in the first test.
            copied << QStringList{QStringLiteral("File Copied"), name, QStringLiteral("C:\\Data\\"), QStringLiteral("doc")};
        } else {
            errors << QStringList{changed, name, QStringLiteral("C:\\Data\\")};
            changedFiles << QStringLiteral("C:\\Data\\") + name;
        }
    }
    EXPECT_EQ(listfile::readAllLines(bin() + QStringLiteral("/errorlist1.csv")), errors);
    EXPECT_EQ(listfile::readAllLines(bin() + QStringLiteral("/CDlist.csv")), copied);
    EXPECT_EQ(r.changedFiles, changedFiles);
    EXPECT_EQ(r.filesAdded, 2);
}

TEST_F(ComposerTest, AFileThatCannotBeReadSaysSoAndIsNotInUse)
{
    const QStringList open = listRow(QStringLiteral("Docs/open.doc"), "open");
    const QStringList locked = listRow(QStringLiteral("Docs/locked.doc"), "secret");
    // The unreadable file is listed first, so that open.doc also shows that the composition goes
    // on after it.
    writeList(bin() + QStringLiteral("/Fullbackuplist1.csv"), {locked, open});
    // Taking away all permissions does not stop root from reading, so the mode alone would prove
    // nothing when the tests run as root. That is why the disc is composed further down without
    // those rights.
    ASSERT_EQ(::chmod(QFile::encodeName(homeDir() + QStringLiteral("/Docs/locked.doc")).constData(), 0), 0);
    // The user the composition runs as must reach the home folder, read the
    // disc's work list (written by this test's user, its owner's alone) and
    // write the disc's lists.
    WithoutRootFileRights::openUp(homeDir() + QStringLiteral("/Docs"));
    WithoutRootFileRights::openUp(homeDir() + QStringLiteral("/Docs/open.doc"));
    WithoutRootFileRights::openUp(bin() + QStringLiteral("/Fullbackuplist1.csv"));
    WithoutRootFileRights::openUp(bin(), true);
    FakeBurner b;
    ComposeResult r;
    {
        // The reduced rights last to the end of this block. The result is declared outside it, so
        // the checks that follow run with the test's normal rights again.
        WithoutRootFileRights asUser;
        ASSERT_TRUE(asUser.ok());
        r = composeDisc(b, 2, 1);
    }
    ASSERT_EQ(r.outcome, ComposeResult::Composed);
    EXPECT_TRUE(b.files.contains(QStringLiteral("\\doc\\Docs\\open.doc")));
    EXPECT_FALSE(b.files.contains(QStringLiteral("\\doc\\Docs\\locked.doc")));
    EXPECT_EQ(listfile::readAllLines(bin() + QStringLiteral("/errorlist1.csv")),
              (QVector<QStringList>{{QStringLiteral("Could Not Copy, FILE NOT READABLE - Permission denied"),
                                     QStringLiteral("locked.doc"), QStringLiteral("C:\\Docs\\")}}));
    // A file that cannot be read is a problem but not a change: it has its row in the error list
    // and must not be reported as altered since the listing.
    EXPECT_TRUE(r.changedFiles.isEmpty());
}

// Folders that could not be read when the set was listed have no files in any work list, so
// nothing in composing a disc would bring them up. They are kept in a list of the set and copied
// into the error list of each disc, in front of whatever that disc adds.
TEST_F(ComposerTest, TheFoldersTheListingCouldNotReadAreRecordedOnEveryDiscOfTheSet)
{
    // The name field is empty because the row speaks of a whole folder. The rows are already in
    // the form of the error list and are expected there unchanged.
    const QVector<QStringList> unreadable = {
        {QStringLiteral("Could Not Copy, FOLDER NOT READABLE - Permission denied"), QString(),
         QStringLiteral("C:\\Private\\")},
        {QStringLiteral("Could Not Copy, FOLDER NOT READABLE - Permission denied"), QString(),
         QStringLiteral("C:\\Docs\\Locked\\")}};
    writeList(bin() + QStringLiteral("/Fullunreadable.csv"), unreadable);
    for (int disc : {2, 1}) {
        SCOPED_TRACE(disc);
        writeList(bin() + QStringLiteral("/Fullbackuplist%1.csv").arg(disc),
                  {listRow(QStringLiteral("Docs/a%1.doc").arg(disc), "a")});
        // Clears what an earlier start may have left for this disc number before composing. The
        // list of unreadable folders belongs to the set and must outlast this call, as the second
        // pass needs it again.
        compose::removePerDiscLists(ctx().DataFolder, disc);
        FakeBurner b;
        const ComposeResult r = composeDisc(b, 3, disc);
        ASSERT_EQ(r.outcome, ComposeResult::Composed);
        // Both folders count as problems although the disc's one file was copied, so a disc with
        // unreadable folders does not pass as complete.
        EXPECT_EQ(r.problems, 2);
        EXPECT_EQ(listfile::readAllLines(bin() + QStringLiteral("/errorlist%1.csv").arg(disc)), unreadable);
        // The error list itself goes onto the disc, so the folders that are missing from the
        // backup can be seen from any disc of the set.
        EXPECT_TRUE(rootInserts(b).contains(QStringLiteral("errorlist%1.csv").arg(disc)));
    }
    // The list of the set stays for the next disc.
    EXPECT_TRUE(QFile::exists(bin() + QStringLiteral("/Fullunreadable.csv")));
}
