// Scheduled runs ("/full", "/encrypt": the built corvane in a process of its
// own) that meet a failure nobody watches, none of which may pass for a run
// that went well: a folder that may be listed but not searched (run by an
// ordinary user), a configured writer that is no longer there, a virtual
// drive whose folder is not there or that the settings give no usable
// folder, a settings file that cannot be read, a search
// that could not look where it was told to (a drive that is not there, an
// extension catalogue that cannot be read), a stored choice that is none
// Corvane stores or names no drive, a listed file swapped for a link
// or another file once the run has listed it, a folder whose reading fails
// part-way, no home folder, a program folder without the disc's restore
// tools, files too large for any disc, a blank smaller than its kind and a
// shared runtime folder; and an incremental backup, run from the menu of the
// interactive program, from a full set dated after today.
#include "ProgramProcess.h"

#include "base/ListFile.h"
#include "burner/VirtualDrives.h"
#include "shell/ACCDATA.h"
#include "shell/MenuTestSupport.h"
#include "support/DatabaseByHand.h"
#include "support/DiscImage.h"
#include "support/StandingAt.h"
#include "support/SwappedFile.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kDrive = QStringLiteral("Hidden Failure CD");

class HiddenFailures : public ProgramProcessTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ProgramProcessTest::SetUp());
        ACCDATA::ClearLogs();
        ACCDATA::EnsureDatabases();
        ACCDATA::CloseAll();
    }

    // The drive of this test with a blank in its tray, the configured writer.
    void writerWithBlank()
    {
        configureVirtualWriter(kDrive, burner::MediumKind::CdRw);
        ASSERT_TRUE(burner::VirtualDrives::insertBlank(kDrive));
        ACCDATA::CloseAll();
    }

    // Starts the switch in a process of its own and waits for its end;
    // its exit status.
    int run(const QString& sw, const QProcessEnvironment& env = QProcessEnvironment())
    {
        QProcess p;
        p.setProcessEnvironment(env.isEmpty() ? programEnvironment() : env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(program(), {sw});
        return runToEnd(p, 180000);
    }

    // The records of a list file on the disc in the tray.
    QVector<QStringList> discList(const QString& isoPath)
    {
        const QString dir = tmpPath(QStringLiteral("read-%1").arg(++m_reads));
        QString why;
        EXPECT_TRUE(discimage::extract(tray(), dir, &why)) << why.toStdString();
        bool ok = false;
        const QVector<QStringList> rows = listfile::readAllLines(dir + isoPath, &ok);
        EXPECT_TRUE(ok) << isoPath.toStdString();
        return rows;
    }


private:
    int m_reads = 0;
};

struct Switch {
    const char* label;
    const char* sw;
    bool encrypted;
};

class UnsearchableFolder : public HiddenFailures, public ::testing::WithParamInterface<Switch> {};

} // namespace

// A folder of mode 644 may be listed but not searched: its names are known,
// nothing about its entries can be looked at. Its file is named, on the
// disc's error list, in the burn's row and in the burn's own log, as a file
// the run could not read; its folder as a folder. Run as an ordinary user,
// whom the modes bind.
TEST_P(UnsearchableFolder, ItsFilesAreNamedOnTheDiscAndInTheLog)
{
    if (!continueAsUnprivileged())
        return;
    const Switch& k = GetParam();
    makeFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'));
    makeFile(QStringLiteral("Docs/secret/s.txt"), QByteArray(2000, 's'));
    makeFile(QStringLiteral("Docs/secret/inner/t.txt"), QByteArray(1000, 't'));
    writerWithBlank();
    if (k.encrypted)
        savePrivateKey(QStringLiteral("a private key"), 1000);
    ASSERT_EQ(::chmod(QFile::encodeName(homeDir() + QStringLiteral("/Docs/secret")).constData(), 0644), 0);

    EXPECT_EQ(run(QLatin1String(k.sw)), 0);
    ::chmod(QFile::encodeName(homeDir() + QStringLiteral("/Docs/secret")).constData(), 0755);

    const QString readError = QStringLiteral("Could Not Copy, FILE NOT READABLE - Permission denied");
    const QString folderError = QStringLiteral("Could Not Copy, FOLDER NOT READABLE - Permission denied");
    const QVector<QStringList> errors = discList(QStringLiteral("/errorlist1.csv"));
    EXPECT_TRUE(errors.contains(QStringList{readError, QStringLiteral("s.txt"), QStringLiteral("C:\\Docs\\secret\\")}));
    EXPECT_TRUE(errors.contains(QStringList{folderError, QString(), QStringLiteral("C:\\Docs\\secret\\inner\\")}));
    EXPECT_EQ(errors.size(), 2);

    QVector<QStringList> burnLog;
    // Neither could be read, which the last row says: the disc is sound.
    EXPECT_EQ(burnRow(&burnLog), QStringLiteral("Burn Completed, 1 file(s) and 1 folder(s) not readable, not copied, "
                                                "verify data on disk to ensure data quality"));
    EXPECT_TRUE(burnLog.contains(QStringList{readError, QStringLiteral("C:\\Docs\\secret\\s.txt")}));
    EXPECT_TRUE(burnLog.contains(QStringList{folderError, QStringLiteral("C:\\Docs\\secret\\inner\\")}));
}

INSTANTIATE_TEST_SUITE_P(, UnsearchableFolder,
                         ::testing::Values(Switch{"Full", "/full", false}, Switch{"Encrypted", "/encrypt", true}),
                         [](const ::testing::TestParamInfo<Switch>& i) { return std::string(i.param.label); });

// The only documents lie in folders the run cannot search: no disc names
// them, so the event log does, and the run, with nothing to back up, still
// ends with 1. Run as an ordinary user, as above.
TEST_F(HiddenFailures, WhatCouldNotBeSearchedIsLoggedWhenNoDiscNamesIt)
{
    if (!continueAsUnprivileged())
        return;
    makeFile(QStringLiteral("Docs/secret/s.txt"), QByteArray(2000, 's'));
    makeFile(QStringLiteral("Private/p.txt"), QByteArray(1000, 'p'));
    makeFile(QStringLiteral("Music/song.mp3"), "not selected");
    writerWithBlank();
    ASSERT_EQ(::chmod(QFile::encodeName(homeDir() + QStringLiteral("/Docs/secret")).constData(), 0644), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(homeDir() + QStringLiteral("/Private")).constData(), 0), 0);

    EXPECT_EQ(run(QStringLiteral("/full")), 1);
    ::chmod(QFile::encodeName(homeDir() + QStringLiteral("/Docs/secret")).constData(), 0755);
    ::chmod(QFile::encodeName(homeDir() + QStringLiteral("/Private")).constData(), 0755);
    const QStringList texts = logTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Could Not Copy, FOLDER NOT READABLE - Permission denied - C:\\Private\\")))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(
        texts.contains(QStringLiteral("Could Not Copy, FILE NOT READABLE - Permission denied - C:\\Docs\\secret\\s.txt")));
    EXPECT_EQ(texts.filter(QStringLiteral("NOT READABLE")).size(), 2);
    EXPECT_TRUE(texts.contains(QStringLiteral("Full Backup - Nothing to Backup")));
    EXPECT_EQ(discimage::paths(tray()), QStringList{QStringLiteral("/")});
}

namespace {

struct MissingWriterCase {
    const char* label;
    // What stands in corvane.ini in place of the configured drive.
    const char* drives;
    // The other drive it lists, with a blank in its tray (empty: none).
    const char* otherFolder;
};

class MissingWriter : public HiddenFailures, public ::testing::WithParamInterface<MissingWriterCase> {};

} // namespace

// The stored writer names a virtual drive that corvane.ini no longer lists.
// The run says which writer it could not find and ends with 1; it writes
// onto no other drive and puts no blank into one (the default drive of a
// settings file without drives is not even made).
TEST_P(MissingWriter, TheRunNamesItAndTouchesNoOtherDrive)
{
    const MissingWriterCase& k = GetParam();
    makeFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'));
    writerWithBlank();
    const QString ini = tmpPath(QStringLiteral("corvane.ini"));
    {
        QSettings s(ini, QSettings::IniFormat);
        s.remove(QStringLiteral("VirtualDrives"));
        s.sync();
        ASSERT_EQ(s.status(), QSettings::NoError);
    }
    QString other;
    if (*k.otherFolder) {
        other = tmpPath(QLatin1String(k.otherFolder));
        QDir().mkpath(other);
    }
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray(k.drives).replace("%OTHER%", QFile::encodeName(other)));
    }
    if (!other.isEmpty()) {
        burner::VirtualDrives::reload();
        ASSERT_TRUE(burner::VirtualDrives::insertBlank(QStringLiteral("Another CD")));
    }
    // The default drive of this process's own settings is no concern of
    // the run's.
    const QString defaultDrive = programDir() + QStringLiteral("/virtualdrive");
    ASSERT_TRUE(QDir(defaultDrive).removeRecursively());

    EXPECT_EQ(run(QStringLiteral("/full")), 1);
    const QStringList texts = logTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Your default Writer \"") + kDrive
                               + QStringLiteral("\" was not found, please configure your device before using backup "
                                                "arguments")))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts.filter(QStringLiteral("Burn Completed")).isEmpty());
    EXPECT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITE")).CDNUM, 0);
    ACCDATA::CloseAll();
    // No other drive was touched.
    EXPECT_FALSE(QFileInfo::exists(defaultDrive));
    if (!other.isEmpty()) {
        EXPECT_EQ(discimage::paths(other + QStringLiteral("/tray.iso")), QStringList{QStringLiteral("/")});
        EXPECT_TRUE(burner::VirtualDrives::ejectedImages(QStringLiteral("Another CD")).isEmpty());
    }
    // Nor the configured one, which the program could not see: both hold
    // their blanks.
    EXPECT_EQ(discimage::paths(tray()), QStringList{QStringLiteral("/")});
}

INSTANTIATE_TEST_SUITE_P(
    , MissingWriter,
    ::testing::Values(MissingWriterCase{"NoDrivesListed", "", ""},
                      MissingWriterCase{"GarbageInPlaceOfTheDrives", "\n[VirtualDrives]\n\x01\x7f{{{ not = a drive\n",
                                        ""},
                      MissingWriterCase{"AnotherDriveListed",
                                        "\n[VirtualDrives]\nsize=1\n1\\name=Another CD\n1\\folder=%OTHER%\n"
                                        "1\\kind=CD-RW\n",
                                        "other-drive"}),
    [](const ::testing::TestParamInfo<MissingWriterCase>& i) { return std::string(i.param.label); });

namespace {

struct SearchFailureCase {
    const char* label;
    // Drive C: is (the home folder otherwise): "missing", "file".
    const char* c;
    // D: holds a document and is searched too.
    bool d;
    // The table of files.mde that is missing (empty: none).
    const char* dropTable;
    const char* row; // the failure's row in the event log
    bool discWritten;
    // Without a disc, how the run ends: it found nothing to back up, or it
    // searched nothing (its catalogue or its drives could not be read, or
    // no drive to search is there).
    const char* noDisc = "Full Backup - Nothing to Backup";
};

class SearchFailure : public HiddenFailures, public ::testing::WithParamInterface<SearchFailureCase> {};

} // namespace

// A search that could not look where it was told to kept files from the
// backup: the run ends with 1, also when it then found nothing to back up,
// and also when it wrote a disc of what it could find.
TEST_P(SearchFailure, TheRunEndsWithOne)
{
    const SearchFailureCase& k = GetParam();
    makeFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'));
    writerWithBlank();
    QString drives = QStringLiteral("C:=") + homeDir() + QStringLiteral(":fixed");
    if (qstrcmp(k.c, "missing") == 0) {
        drives = QStringLiteral("C:=") + tmpPath(QStringLiteral("no-such-folder")) + QStringLiteral(":fixed");
    } else if (qstrcmp(k.c, "file") == 0) {
        const QString file = tmpPath(QStringLiteral("a-file"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a folder");
        drives = QStringLiteral("C:=") + file + QStringLiteral(":fixed");
    }
    if (k.d) {
        const QString d = tmpPath(QStringLiteral("photos"));
        QDir().mkpath(d + QStringLiteral("/Notes"));
        QFile f(d + QStringLiteral("/Notes/b.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2000, 'b'));
        drives += QStringLiteral(";D:=") + d + QStringLiteral(":fixed");
    }
    if (k.d) {
        ASSERT_NO_FATAL_FAILURE(menutest::setDrives({QStringLiteral("C:"), QStringLiteral("D:")}));
        ACCDATA::CloseAll();
    }
    if (*k.dropTable) {
        ASSERT_NO_FATAL_FAILURE(changeDatabase(binDir() + QStringLiteral("/files.mde"),
                                               {QStringLiteral("DROP TABLE ") + QLatin1String(k.dropTable)}));
    }
    QProcessEnvironment env = programEnvironment();
    env.insert(QStringLiteral("CORVANE_DRIVES"), drives);

    EXPECT_EQ(run(QStringLiteral("/full"), env), 1);
    const QStringList texts = logTexts();
    EXPECT_FALSE(texts.filter(QLatin1String(k.row)).isEmpty()) << texts.join(QLatin1Char('|')).toStdString();
    if (k.discWritten) {
        EXPECT_TRUE(texts.contains(QStringLiteral("Burn Completed, verify data on disk to ensure data quality")))
            << texts.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(discimage::paths(tray()).contains(QStringLiteral("/txt/Notes/b.txt")));
    } else {
        EXPECT_FALSE(texts.filter(QLatin1String(k.noDisc)).isEmpty()) << texts.join(QLatin1Char('|')).toStdString();
        if (qstrcmp(k.noDisc, "Full Backup - Nothing to Backup") != 0) {
            EXPECT_FALSE(texts.contains(QStringLiteral("Full Backup - Nothing to Backup")))
                << texts.join(QLatin1Char('|')).toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    , SearchFailure,
    ::testing::Values(
        SearchFailureCase{"DriveAMissingFolder", "missing", false, "", "Drive Error C: is not Available", false,
                          "No Disks to backup have been selected"},
        SearchFailureCase{"DriveAFile", "file", false, "", "Drive Error C: is not Available", false,
                          "No Disks to backup have been selected"},
        SearchFailureCase{"OneOfTwoDrivesMissing", "missing", true, "", "Drive Error C: is not Available", true},
        SearchFailureCase{"NoExtensionCatalogue", "", false, "SUFFIX", "no such table", false,
                          "Full Backup - the file extensions could not be read, nothing was searched - no such table"},
        SearchFailureCase{"NoTableOfTheDrivesToSearch", "", false, "drives",
                          "Drive Error, the drives to search could not be read - no such table: drives", false,
                          "Unable to execute a Full Backup, the drives to search could not be read"}),
    [](const ::testing::TestParamInfo<SearchFailureCase>& i) { return std::string(i.param.label); });

namespace {

struct StoredChoiceCase {
    const char* label;
    QStringList statements; // run on files.mde before the run
    QStringList drives;     // the drive slots stored, "NONE" after them (empty: as they are)
    int status;
    const char* row;        // a row the run writes in the event log
    bool burnt;             // whether its disc holds Docs/a.txt (once)
};

class StoredChoice : public HiddenFailures, public ::testing::WithParamInterface<StoredChoiceCase> {};

} // namespace

// What files.mde holds, as a scheduled "/full" reads it: the only ticked
// extension holding a tick Corvane never stores, no drive chosen in any
// slot, the home drive chosen in two. A value Corvane never stores and no
// drive to search are refused, naming why, with no disc written; a drive in
// two slots is searched once, its file burnt and verified once.
TEST_P(StoredChoice, IsReadAsStoredOrTheRunSaysWhy)
{
    const StoredChoiceCase& k = GetParam();
    makeFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'));
    writerWithBlank();
    if (!k.drives.isEmpty()) {
        ASSERT_NO_FATAL_FAILURE(menutest::setDrives(k.drives));
        ACCDATA::CloseAll();
    }
    ASSERT_NO_FATAL_FAILURE(changeDatabase(binDir() + QStringLiteral("/files.mde"), k.statements));
    QProcessEnvironment env = programEnvironment();
    env.insert(QStringLiteral("CORVANE_DRIVES"), QStringLiteral("C:=") + homeDir() + QStringLiteral(":fixed"));

    EXPECT_EQ(run(QStringLiteral("/full"), env), k.status);
    const QStringList texts = logTexts();
    const std::string said = texts.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(texts.filter(QLatin1String(k.row)).isEmpty()) << said;
    if (k.burnt) {
        EXPECT_EQ(texts.filter(QStringLiteral("Burn")),
                  QStringList{QStringLiteral("Burn Completed, verify data on disk to ensure data quality")})
            << said;
        EXPECT_EQ(discimage::paths(tray()).count(QStringLiteral("/txt/Docs/a.txt")), 1);
        int listed = 0;
        for (const QStringList& row : discList(QStringLiteral("/CDlist.csv")))
            listed += int(row.contains(QStringLiteral("a.txt")));
        EXPECT_EQ(listed, 1);
    } else {
        EXPECT_TRUE(texts.filter(QStringLiteral("Nothing to Backup")).isEmpty()) << said;
        EXPECT_EQ(discimage::paths(tray()), QStringList{QStringLiteral("/")});
    }
}

INSTANTIATE_TEST_SUITE_P(
    , StoredChoice,
    ::testing::Values(
        StoredChoiceCase{"ATickOfTwoOnTheOnlyTickedExtension",
                         {QStringLiteral("UPDATE SUFFIX SET SEL = 0"),
                          QStringLiteral("UPDATE SUFFIX SET SEL = 2 WHERE suf = '.txt'")},
                         {}, 1, "holds 2 in SEL, which Corvane never stores (files.mde)", false},
        StoredChoiceCase{"NoDriveInAnySlot", {}, {QStringLiteral("NONE")}, 1, "No Disks to backup have been selected",
                         false},
        StoredChoiceCase{"TheHomeDriveInTwoSlots", {}, {QStringLiteral("C:"), QStringLiteral("C:")}, 0,
                         "Burn Completed", true}),
    [](const ::testing::TestParamInfo<StoredChoiceCase>& i) { return std::string(i.param.label); });

// The stored writer names a virtual drive that corvane.ini no longer lists;
// another one is listed now. A user starts Corvane: it says the writer is
// not configured, and after OK the writer configuration opens with the
// drive there now chosen, to be tested or saved; nothing is stored before
// the user does so.
TEST_F(HiddenFailures, AWriterGoneSinceItWasStoredOpensTheConfigurationAndStoresNothing)
{
    writerWithBlank();
    const QString other = tmpPath(QStringLiteral("other-drive"));
    QDir().mkpath(other);
    const QString ini = tmpPath(QStringLiteral("corvane.ini"));
    {
        QSettings s(ini, QSettings::IniFormat);
        s.remove(QStringLiteral("VirtualDrives"));
        s.sync();
        ASSERT_EQ(s.status(), QSettings::NoError);
    }
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("\n[VirtualDrives]\nsize=1\n1\\name=Another CD\n1\\folder=" + QFile::encodeName(other)
                + "\n1\\kind=CD-RW\n");
    }
    const auto storedWriter = [] {
        ACCDATA::OpenDataDatabase();
        ACCDATA::Recordset& rs = ACCDATA::DbRecordset();
        QString out;
        if (rs.open(QStringLiteral("userdata")) && !rs.eof())
            out = rs.field(QStringLiteral("WRITEDEV")).toString() + QLatin1Char('|')
                + rs.field(QStringLiteral("WRITEADDR")).toString() + QLatin1Char('|')
                + rs.field(QStringLiteral("WRITESPEED")).toString();
        rs.close();
        ACCDATA::CloseAll();
        return out;
    };
    const QString before = storedWriter();
    ASSERT_TRUE(before.contains(burner::VirtualDrives::address(kDrive))) << before.toStdString();

    QProcessEnvironment env = programEnvironment();
    env.insert(QStringLiteral("CORVANE_CLOCK_SPEED"), QStringLiteral("0.1"));
    const QStringList seen = atTheMenu(env,
                                       QStringLiteral("box OK\nwait CONFIG.Command4\ntext CONFIG.Text1\n"
                                                      "click CONFIG.Command5\nend\ntrigger EX\n"),
                                       [](const QStringList& reported) { return reported.contains(QStringLiteral("end")); });
    const QString said = seen.join(QLatin1Char('\n'));
    EXPECT_TRUE(seen.contains(
        QStringLiteral("box=Your default Writer has not been configured, please test your device now")))
        << said.toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("done wait CONFIG.Command4"))) << said.toStdString();
    EXPECT_TRUE(seen.filter(QStringLiteral("CONFIG.Text1=")).value(0).contains(QStringLiteral("Another CD")))
        << said.toStdString();
    // Left with Exit: nothing stored, neither tested nor saved.
    EXPECT_EQ(storedWriter(), before);
    EXPECT_TRUE(logTexts().filter(QStringLiteral("Write Device Configured")).isEmpty());
}

// The configured virtual drive's folder in corvane.ini is a file: no disc
// can be in it, and the refusal says why rather than only that no disc was
// found.
TEST_F(HiddenFailures, AVirtualDriveWhoseFolderIsAFileIsNamedSo)
{
    makeFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'));
    const QString file = tmpPath(QStringLiteral("not-a-folder"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("a file");
    }
    burner::VirtualDriveConfig d;
    d.name = kDrive;
    d.folder = file;
    d.kind = burner::MediumKind::CdRw;
    burner::VirtualDrives::setConfigured({d});
    ACCDATA::SaveWriterIndexValue(0, burner::VirtualDrives::address(kDrive));
    ACCDATA::CloseAll();

    EXPECT_EQ(run(QStringLiteral("/full")), 1);
    const QStringList texts = logTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Error No Media detected, error 6100 - The folder ") + file
                               + QStringLiteral(" of the virtual drive ") + kDrive
                               + QStringLiteral(" is a file, not a folder")))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(QFileInfo(file).isFile());
}

namespace {

struct FolderCase {
    const char* label;
    // The drive's folder as the settings give it (%1: the test's folder);
    // null: the settings give it none.
    const char* folder;
    // The event log's row (%1 the folder as given, %2 the settings file, %3
    // the drive).
    const char* row;
};

class DriveFolder : public HiddenFailures, public ::testing::WithParamInterface<FolderCase> {};

// The settings file as a user writes it: the drive of this test, its
// folder as given (none: no folder line).
void writeSettings(const QString& ini, const QString& drive, const char* folder)
{
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QByteArray text = "[Burner]\nScanRealDrives=false\n\n[VirtualDrives]\nsize=1\n1\\name=" + drive.toUtf8()
        + "\n1\\kind=CD-RW\n";
    if (folder)
        text += "1\\folder=" + QByteArray(folder) + "\n";
    ASSERT_EQ(f.write(text), text.size());
}

// What a tray holds, as a user would tell one disc from another: its bytes'
// size, its time of change and what a reader finds on it.
QString trayState(const QString& image)
{
    const QFileInfo fi(image);
    return QString::number(fi.size()) + QLatin1Char(' ')
        + QString::number(fi.lastModified().toMSecsSinceEpoch()) + QLatin1Char(' ')
        + discimage::paths(image).join(QLatin1Char(','));
}

} // namespace

// The user's drive holds the blank he put in for tonight; the settings give
// it a folder that is not there now (on a disc not plugged in), none at
// all, or one that is no absolute path (which a run would find from the
// folder it was started in). The scheduled run makes no folder and no blank
// anywhere, writes no disc, names the folder (or the settings file that
// gives none) and ends with 1; the user's blank is as it was.
TEST_P(DriveFolder, AScheduledRunMakesNothingAndSaysWhy)
{
    const FolderCase& k = GetParam();
    makeFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'));
    writerWithBlank();
    const QString before = trayState(tray());
    const QString ini = tmpPath(QStringLiteral("corvane.ini"));
    QByteArray folder;
    if (k.folder)
        folder = QByteArray(k.folder).replace("%1", QFile::encodeName(QDir::cleanPath(tmpPath(QString()))));
    ASSERT_NO_FATAL_FAILURE(writeSettings(ini, kDrive, k.folder ? folder.constData() : nullptr));
    // Started by a scheduler from a folder of its own.
    const QString startedIn = tmpPath(QStringLiteral("started-here"));
    ASSERT_TRUE(QDir().mkpath(startedIn));

    QProcess p;
    p.setWorkingDirectory(startedIn);
    startScheduledFull(p);
    EXPECT_EQ(runToEnd(p, 180000), 1);
    const QStringList texts = logTexts();
    const QString row = QString::fromUtf8(k.row)
                            .replace(QLatin1String("%1"), QFile::decodeName(folder))
                            .replace(QLatin1String("%2"), ini)
                            .replace(QLatin1String("%3"), kDrive);
    EXPECT_TRUE(texts.contains(row)) << "wanted: " << row.toStdString() << "\n"
                                     << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts.filter(QStringLiteral("Burn Completed")).isEmpty()) << texts.join(QLatin1Char('|')).toStdString();
    // Nothing made: not the folder, nor what is above it, nor the default
    // drive, nor anything where the run was started.
    EXPECT_FALSE(QFileInfo::exists(tmpPath(QStringLiteral("mnt"))));
    EXPECT_FALSE(QFileInfo::exists(programDir() + QStringLiteral("/virtualdrive")));
    EXPECT_EQ(QDir(startedIn).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList());
    EXPECT_EQ(trayState(tray()), before);
    EXPECT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITE")).CDNUM, 0);
}

INSTANTIATE_TEST_SUITE_P(
    , DriveFolder,
    ::testing::Values(
        FolderCase{"OnADiscNotPluggedIn", "%1/mnt/backup/cd",
                   "Error No Media detected, error 6100 - The folder %1 of the virtual drive %3 is not there"},
        FolderCase{"NoFolder", nullptr,
                   "Your default Writer \"%3\" was not found, please configure your device before using backup "
                   "arguments - The virtual drive %3 in %2 has no folder"},
        FolderCase{"ARelativeFolder", "cd",
                   "Your default Writer \"%3\" was not found, please configure your device before using backup "
                   "arguments - The folder %1 of the virtual drive %3 in %2 is not an absolute path"},
        FolderCase{"AFolderInHomeShorthand", "~/cd",
                   "Your default Writer \"%3\" was not found, please configure your device before using backup "
                   "arguments - The folder %1 of the virtual drive %3 in %2 is not an absolute path"}),
    [](const ::testing::TestParamInfo<FolderCase>& i) { return std::string(i.param.label); });

namespace {

struct SettingsFileCase {
    const char* label;
    // Puts it in the settings file's place.
    std::function<bool(const QString& ini)> make;
    // Why it cannot be read (%1: the file).
    const char* why;
    // Root reads every file: this one binds an ordinary user only.
    bool asUser = false;
};

class SettingsFile : public HiddenFailures, public ::testing::WithParamInterface<SettingsFileCase> {};

} // namespace

// The settings file cannot be read: a folder stands at its name, random
// bytes have taken its place, or it is not readable by its user. A
// scheduled run names it with why and ends with 1, and so does a start from
// the desktop, in a box; neither writes a disc nor anything over the file.
TEST_P(SettingsFile, ThatCannotBeReadIsNamedAndLeftAsItIs)
{
    const SettingsFileCase& k = GetParam();
    if (k.asUser && !continueAsUnprivileged())
        return;
    makeFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'));
    writerWithBlank();
    const QString before = trayState(tray());
    const QString ini = tmpPath(QStringLiteral("corvane.ini"));
    ASSERT_TRUE(QFile::remove(ini));
    ASSERT_TRUE(k.make(ini));
    const QByteArray there = whatStandsAt(ini);
    const QString why = QString::fromUtf8(k.why).arg(ini);

    EXPECT_EQ(run(QStringLiteral("/full")), 1);
    const QStringList texts = logTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("The settings could not be read, the scheduled backup does not run - ")
                               + why))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts.filter(QStringLiteral("was not found")).isEmpty()) << texts.join(QLatin1Char('|')).toStdString();

    // The start ends after the box: the writer configuration a start that
    // went on would open never comes.
    int status = -2;
    const QStringList seen = atTheMenu(
        programEnvironment(), QStringLiteral("box OK\nwait CONFIG.Command4\nend\n"),
        [](const QStringList& reported) { return reported.contains(QStringLiteral("end")); }, nullptr, &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(seen.filter(QStringLiteral("box=")),
              QStringList{QStringLiteral("box=Corvane does not start, its settings could not be read - ") + why})
        << seen.join(QLatin1Char('\n')).toStdString();

    EXPECT_EQ(whatStandsAt(ini), there);
    EXPECT_EQ(trayState(tray()), before);
}

INSTANTIATE_TEST_SUITE_P(
    , SettingsFile,
    ::testing::Values(
        SettingsFileCase{"AFolder", [](const QString& ini) { return QDir().mkpath(ini); },
                         "The settings file %1 is no plain file - a folder"},
        SettingsFileCase{"RandomBytes",
                         [](const QString& ini) {
                             QFile f(ini);
                             return f.open(QIODevice::WriteOnly) && f.write(noiseBytes(4096)) == 4096;
                         },
                         "The settings file %1 is damaged, it holds bytes that are no text"},
        SettingsFileCase{"NotReadableByItsUser",
                         [](const QString& ini) {
                             QFile f(ini);
                             return f.open(QIODevice::WriteOnly) && f.write("[VirtualDrives]\nsize=0\n") > 0
                                    && f.setPermissions(QFileDevice::Permissions());
                         },
                         "The settings file %1 could not be read - Permission denied", true}),
    [](const ::testing::TestParamInfo<SettingsFileCase>& i) { return std::string(i.param.label); });

namespace {

struct SwapCase {
    const char* label;
    const char* sw;
    bool encrypted;
    support::Swap swap; // made while the run is held
    const char* why; // the reason the disc gives (error list, or the enciphering's)
};

class SwappedAfterTheListing : public HiddenFailures, public ::testing::WithParamInterface<SwapCase> {};

} // namespace

// A listed file is swapped, once the run has listed it, for what the user
// never meant to back up: a link to a file outside the drive's folder (here
// a stand-in for a file only root may read), a link in place of its folder,
// a hard link to such a file, or another file renamed over it (all of the
// listed size and day). The run, held at its first look at what it listed
// (the writer reading the disc's work list; the encrypted pass marking its
// work tree) while the swap is made, burns none of them: the file is named
// with why, on the disc's error list (or the list of files that failed to
// encrypt) and in the event log, and the rest of the disc is written. Run as
// whichever user the tests run as: as root too, nothing outside the drive
// reaches the disc.
TEST_P(SwappedAfterTheListing, NothingButTheListedFileReachesTheDisc)
{
    const SwapCase& k = GetParam();
    const QByteArray listed(4096, 'L');
    const QByteArray secret = QByteArray("root only: ").append(QByteArray(4096 - 11, 'S'));
    const QByteArray other(4096, 'O');
    makeFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'));
    const QString target = makeFile(QStringLiteral("Docs/Z/t.txt"), listed);
    // Not of a ticked extension: the listing does not take it.
    const QString otherFile = makeFile(QStringLiteral("Docs/other.bin"), other);
    // Outside the drive's folder.
    const QString outside = tmpPath(QStringLiteral("outside/Z/t.txt"));
    QDir().mkpath(QFileInfo(outside).path());
    {
        QFile s(outside);
        ASSERT_TRUE(s.open(QIODevice::WriteOnly));
        s.write(secret);
        s.close();
        ASSERT_TRUE(s.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }
    writerWithBlank();
    if (k.encrypted)
        savePrivateKey(QStringLiteral("a private key"), 1000);

    const QString mark = tmpPath(QStringLiteral("held"));
    const QProcessEnvironment env = withFaults(
        programEnvironment(),
        {{"CVTEST_HOLD_OPEN", k.encrypted ? QStringLiteral("#drive-letter-layout") : QStringLiteral("Fullbackuplist1.csv")},
         {"CVTEST_HOLD_READ_ONLY", k.encrypted ? QStringLiteral("0") : QStringLiteral("1")},
         {"CVTEST_HOLD_MARK", mark}});
    QProcess p;
    ASSERT_TRUE(startHeld(p, env, mark, QLatin1String(k.sw))) << "the run ended before it read what it listed";

    // The swap, while the run is held.
    ASSERT_NO_FATAL_FAILURE(support::swapListedFile(k.swap, target, outside, otherFile));
    ASSERT_TRUE(QFile::remove(mark));
    EXPECT_EQ(exitCodeAtEnd(p, 180000), 0);

    // What the disc holds: the other file, and nothing of the swapped-in
    // bytes under any name.
    const QString dir = tmpPath(QStringLiteral("disc"));
    QString why;
    ASSERT_TRUE(discimage::extract(tray(), dir, &why)) << why.toStdString();
    const QStringList onDisc = discimage::paths(tray());
    EXPECT_TRUE(onDisc.contains(k.encrypted ? QStringLiteral("/txt/Docs/a.txt.dec") : QStringLiteral("/txt/Docs/a.txt")))
        << onDisc.join(QLatin1Char(' ')).toStdString();
    for (const QString& path : onDisc) {
        EXPECT_FALSE(path.contains(QLatin1String("/Z/t.txt"))) << path.toStdString();
        QFile f(dir + path);
        if (QFileInfo(f).isFile() && f.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = f.readAll();
            EXPECT_FALSE(bytes.contains(secret)) << path.toStdString();
            EXPECT_FALSE(bytes.contains(other)) << path.toStdString();
        }
    }
    // Named, with why.
    const QString reason = QLatin1String(k.why);
    const QStringList texts = logTexts();
    if (k.encrypted) {
        QString errorEncrypt;
        for (const QString& path : onDisc) {
            if (path.compare(QLatin1String("/errorencrypt.csv"), Qt::CaseInsensitive) == 0)
                errorEncrypt = path;
        }
        ASSERT_FALSE(errorEncrypt.isEmpty()) << onDisc.join(QLatin1Char(' ')).toStdString();
        bool ok = false;
        const QVector<QStringList> failed = listfile::readAllLines(dir + errorEncrypt, &ok);
        ASSERT_EQ(failed.size(), 1);
        EXPECT_EQ(failed.at(0).value(0), QStringLiteral("t.txt"));
        EXPECT_EQ(failed.at(0).value(2), QStringLiteral("C:\\Docs\\Z\\"));
        EXPECT_EQ(failed.at(0).value(5), reason);
        EXPECT_TRUE(texts.contains(QStringLiteral("Failed to Encrypt C:\\Docs\\Z\\t.txt - ") + reason))
            << texts.join(QLatin1Char('|')).toStdString();
    } else {
        bool ok = false;
        const QVector<QStringList> errors = listfile::readAllLines(dir + QStringLiteral("/errorlist1.csv"), &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(errors, (QVector<QStringList>{{reason, QStringLiteral("t.txt"), QStringLiteral("C:\\Docs\\Z\\")}}));
        EXPECT_TRUE(texts.contains(QStringLiteral("File changed since the listing, not copied - C:\\Docs\\Z\\t.txt")))
            << texts.join(QLatin1Char('|')).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    , SwappedAfterTheListing,
    ::testing::Values(
        SwapCase{"FullFileLink", "/full", false, support::Swap::FileLink,
                 "Could Not Copy, FILE OR ITS FOLDER IS NOW A LINK"},
        SwapCase{"FullFolderLink", "/full", false, support::Swap::FolderLink,
                 "Could Not Copy, FILE OR ITS FOLDER IS NOW A LINK"},
        SwapCase{"FullHardLink", "/full", false, support::Swap::HardLink,
                 "Could Not Copy, FILE REPLACED SINCE THE LISTING"},
        SwapCase{"FullAnotherFile", "/full", false, support::Swap::OtherFile,
                 "Could Not Copy, FILE REPLACED SINCE THE LISTING"},
        SwapCase{"EncryptedFileLink", "/encrypt", true, support::Swap::FileLink,
                 "the file or its folder is now a link"},
        SwapCase{"EncryptedFolderLink", "/encrypt", true, support::Swap::FolderLink,
                 "the file or its folder is now a link"},
        SwapCase{"EncryptedHardLink", "/encrypt", true, support::Swap::HardLink,
                 "the file was replaced since the listing"}),
    [](const ::testing::TestParamInfo<SwapCase>& i) { return std::string(i.param.label); });

// A folder whose reading fails part-way (a failing disc, a network or FUSE
// file system) is no folder read whole: the files it gave are backed up, the
// folder is named on the disc's error list and in the burn's log as the
// folder's failure, and the run ends with 1.
TEST_F(HiddenFailures, AFolderWhoseReadingFailsPartWayIsNamedAndTheRunEndsWithOne)
{
    makeFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'));
    for (int i = 0; i < 40; ++i)
        makeFile(QStringLiteral("Docs/Many/f%1.txt").arg(i, 3, 10, QLatin1Char('0')), QByteArray(100 + i, 'm'));
    writerWithBlank();
    const QProcessEnvironment env = withFaults(
        programEnvironment(),
        {{"CVTEST_CUT_FOLDER", homeDir() + QStringLiteral("/Docs/Many")}, {"CVTEST_CUT_AFTER", QStringLiteral("15")}});

    EXPECT_EQ(run(QStringLiteral("/full"), env), 1);
    const QString cut = QStringLiteral("Could Not Copy, FOLDER NOT READ WHOLE - Input/output error");
    const QVector<QStringList> errors = discList(QStringLiteral("/errorlist1.csv"));
    EXPECT_EQ(errors, (QVector<QStringList>{{cut, QString(), QStringLiteral("C:\\Docs\\Many\\")}}));
    const QStringList onDisc = discimage::paths(tray());
    EXPECT_TRUE(onDisc.contains(QStringLiteral("/txt/Docs/a.txt")));
    EXPECT_GE(onDisc.filter(QStringLiteral("/txt/Docs/Many/")).size(), 10);
    EXPECT_LT(onDisc.filter(QStringLiteral("/txt/Docs/Many/")).size(), 40);
    QVector<QStringList> burnLog;
    EXPECT_EQ(burnRow(&burnLog), QStringLiteral("Burn Completed, 1 folder(s) not readable, not copied, verify data "
                                                "on disk to ensure data quality"));
    EXPECT_TRUE(burnLog.contains(QStringList{cut, QStringLiteral("C:\\Docs\\Many\\")}));
}

namespace {

struct HomeCase {
    const char* label;
    bool emptyHome;    // HOME set but empty (else not set at all)
    bool databaseHome; // the user database names the test's home (else no entry)
};

class WithoutHome : public HiddenFailures, public ::testing::WithParamInterface<HomeCase> {};

} // namespace

// Started without HOME (as some service managers start jobs) and without
// CORVANE_DRIVES, the run takes the user's home from the system's user
// database as drive C:; with no home there either it refuses, says why and
// ends with 1, searching nothing (never the whole file system as C:).
TEST_P(WithoutHome, TheHomeComesFromTheUserDatabaseOrTheRunIsRefused)
{
    const HomeCase& k = GetParam();
    makeFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'));
    writerWithBlank();
    QProcessEnvironment env = programEnvironment();
    env.remove(QStringLiteral("CORVANE_DRIVES"));
    env.remove(QStringLiteral("HOME"));
    if (k.emptyHome)
        env.insert(QStringLiteral("HOME"), QString());
    env = withFaults(env, {{"CVTEST_PASSWD_HOME", k.databaseHome ? homeDir() : QString()}});

    if (k.databaseHome) {
        EXPECT_EQ(run(QStringLiteral("/full"), env), 0);
        EXPECT_TRUE(discimage::paths(tray()).contains(QStringLiteral("/txt/Docs/a.txt")));
        return;
    }
    EXPECT_EQ(run(QStringLiteral("/full"), env), 1);
    const QStringList texts = logTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Corvane cannot find your home folder (HOME is not set and the user "
                                              "database names none for user %1), it does not start")
                                   .arg(::getuid())))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(discimage::paths(tray()), QStringList{QStringLiteral("/")});
}

INSTANTIATE_TEST_SUITE_P(, WithoutHome,
                         ::testing::Values(HomeCase{"FromTheUserDatabase", false, true},
                                           HomeCase{"EmptyFromTheUserDatabase", true, true},
                                           HomeCase{"NowhereIsRefused", false, false},
                                           HomeCase{"EmptyAndNowhereIsRefused", true, false}),
                         [](const ::testing::TestParamInfo<HomeCase>& i) { return std::string(i.param.label); });

namespace {

struct ToolsCase {
    const char* label;
    const char* sw;
    bool encrypted;
    const char* missing; // of the program folder's bin/
};

class DiscWithoutItsTools : public HiddenFailures, public ::testing::WithParamInterface<ToolsCase> {};

} // namespace

// A disc carries the program that restores it, with its runtime folder, or
// it is not written: with one of them missing from the program folder the
// run names it, burns nothing and ends with 1.
TEST_P(DiscWithoutItsTools, TheBurnIsRefusedAndTheMissingToolNamed)
{
    const ToolsCase& k = GetParam();
    makeFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'));
    writerWithBlank();
    if (k.encrypted)
        savePrivateKey(QStringLiteral("a private key"), 1000);
    const QString missing = binDir() + QLatin1Char('/') + QLatin1String(k.missing);
    ASSERT_TRUE(QFileInfo::exists(missing)) << missing.toStdString();
    if (QFileInfo(missing).isDir())
        ASSERT_TRUE(QDir(missing).removeRecursively());
    else
        ASSERT_TRUE(QFile::remove(missing));

    EXPECT_EQ(run(QLatin1String(k.sw)), 1);
    const QStringList texts = logTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Error Burn Failed, the disc's restore tools are missing - ") + missing))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts.filter(QStringLiteral("Burn Completed")).isEmpty());
    EXPECT_EQ(discimage::paths(tray()), QStringList{QStringLiteral("/")});
}

INSTANTIATE_TEST_SUITE_P(, DiscWithoutItsTools,
                         ::testing::Values(ToolsCase{"FullWithoutTheViewer", "/full", false, "Cvviewer.exe"},
                                           ToolsCase{"FullWithoutTheRuntimeFolder", "/full", false, "Cvlibs"},
                                           ToolsCase{"EncryptedWithoutTheViewer", "/encrypt", true, "Cvviewer.exe"}),
                         [](const ::testing::TestParamInfo<ToolsCase>& i) { return std::string(i.param.label); });

namespace {

struct OversizedCase {
    const char* label;
    bool smallFileToo; // a file that fits is backed up beside it
    int exitStatus;
};

class SetAsideForSize : public HiddenFailures, public ::testing::WithParamInterface<OversizedCase> {};

} // namespace

// A file too large for any disc of the drive (800 MB, a CD drive) is named
// in the event log whatever else the run takes, and in the burn's log when
// a disc is written; a run that backs up nothing because of it ends with 1.
TEST_P(SetAsideForSize, TheFileIsNamedAndARunOfNothingElseFails)
{
    const OversizedCase& k = GetParam();
    const QString big = makeFile(QStringLiteral("Docs/big.txt"));
    ASSERT_EQ(::truncate(QFile::encodeName(big).constData(), 800000000), 0);
    if (k.smallFileToo)
        makeFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'));
    writerWithBlank();

    EXPECT_EQ(run(QStringLiteral("/full")), k.exitStatus);
    const QStringList texts = logTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Oversized File for Disk, not backed up - C:\\Docs\\big.txt")))
        << texts.join(QLatin1Char('|')).toStdString();
    if (!k.smallFileToo) {
        EXPECT_TRUE(texts.contains(QStringLiteral("Full Backup - Nothing to Backup")));
        return;
    }
    QVector<QStringList> burnLog;
    EXPECT_FALSE(burnRow(&burnLog).isEmpty());
    EXPECT_TRUE(burnLog.contains(QStringList{QStringLiteral("Oversized File for Disk"), QStringLiteral("C:\\Docs\\big.txt")}));
    EXPECT_TRUE(discimage::paths(tray()).contains(QStringLiteral("/txt/Docs/a.txt")));
}

INSTANTIATE_TEST_SUITE_P(, SetAsideForSize,
                         ::testing::Values(OversizedCase{"Alone", false, 1}, OversizedCase{"BesideAnother", true, 0}),
                         [](const ::testing::TestParamInfo<OversizedCase>& i) { return std::string(i.param.label); });

// A blank put in the tray smaller than its kind (a CD-RW drive's image of
// 1,000 blocks) holds as much as a disc of its kind, as the README says of
// a blank: a small file is backed up, not set aside as too large.
TEST_F(HiddenFailures, ABlankSmallerThanItsKindHoldsWhatADiscOfItsKindHolds)
{
    makeFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'));
    configureVirtualWriter(kDrive, burner::MediumKind::CdRw);
    ACCDATA::CloseAll();
    {
        QFile blank(tray());
        ASSERT_TRUE(blank.open(QIODevice::WriteOnly));
        ASSERT_TRUE(blank.resize(1000 * 2048));
    }

    EXPECT_EQ(run(QStringLiteral("/full")), 0);
    const QStringList texts = logTexts();
    EXPECT_TRUE(texts.filter(QStringLiteral("Oversized")).isEmpty()) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(discimage::paths(tray()).contains(QStringLiteral("/txt/Docs/a.txt")));
}

// The runtime folder the environment names is shared (mode 1777), though
// the user owns it: the run leaves its mode as it is, keeping its lock and
// socket in a private folder of its own below it, and runs.
TEST_F(HiddenFailures, ASharedRuntimeFolderKeepsItsMode)
{
    makeFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'));
    writerWithBlank();
    const QString shared = tmpPath(QStringLiteral("shared-run"));
    QDir().mkpath(shared);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    QProcessEnvironment env = programEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), shared);
    // A temporary folder of the test's own: the instance folder of a user
    // is looked for in the temporary folder too, where the system's /tmp
    // would hold the one another test's program made meanwhile.
    const QString temp = tmpPath(QStringLiteral("temp"));
    QDir().mkpath(temp);
    env.insert(QStringLiteral("TMPDIR"), temp);

    EXPECT_EQ(run(QStringLiteral("/full"), env), 0) << logTexts().join(QLatin1Char('|')).toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(shared).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 01777u);
    EXPECT_FALSE(QFileInfo::exists(shared + QStringLiteral("/corvane-") + QString::number(::getuid())
                                   + QStringLiteral(".lock")));
    EXPECT_TRUE(discimage::paths(tray()).contains(QStringLiteral("/txt/Docs/a.txt")));
}

// The full set an incremental backup counts its changes from is dated after
// today (the clock was a day ahead when it was made). The incremental, run
// by a user from the menu of the interactive program, says so in a message
// and in the event log before it looks for changes, instead of finding
// nothing in silence; the day rule itself stays.
TEST_F(HiddenFailures, AnIncrementalFromASetDatedAfterTodaySaysSo)
{
    makeFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'));
    writerWithBlank();
    const QString tomorrow = QDate::currentDate().addDays(1).toString(QStringLiteral("dd/MM/yyyy"));
    ASSERT_TRUE(ACCDATA::WriteStateRow(QStringLiteral("CDWRITE"), {{QStringLiteral("CDNUM"), 1},
                                                                   {QStringLiteral("CURRENTCD"), 0},
                                                                   {QStringLiteral("dateoflist"), tomorrow},
                                                                   {QStringLiteral("numcd"), QStringLiteral("0/1")},
                                                                   {QStringLiteral("FAULT"), QStringLiteral("FALSE")}}));
    ACCDATA::CloseAll();
    // A user at the menu: Incremental Backup, Manual, Continue with the
    // blank in the tray, "List Backup Files >>", and the message read (until
    // the script's end, or the program's: a step not done ends it).
    const QStringList lines =
        atTheMenu(programEnvironment(),
                  QStringLiteral("trigger IB\nclick Tbackup.Command1\nclick InsertDisk.Command1\nclick Incremental.Command1\n"
                                 "box OK\nwait Incremental.Command6\nend\n"),
                  [](const QStringList& reported) { return reported.contains(QStringLiteral("end")); });

    const QString said = QStringLiteral("The last Full Backup is dated ") + tomorrow
        + QStringLiteral(", after today's date: the Incremental Backup takes only the files changed on or after that "
                         "day, and a file changed before it is in neither backup. Make a new Full Backup to back up "
                         "every file");
    EXPECT_TRUE(lines.contains(QStringLiteral("box=") + said)) << lines.join(QLatin1Char('\n')).toStdString();
    const QStringList texts = logTexts();
    EXPECT_TRUE(texts.contains(said)) << texts.join(QLatin1Char('|')).toStdString();
}
