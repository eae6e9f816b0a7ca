// Scheduled runs ("/full", "/encrypt": the built corvane in a process of its
// own) that meet a failure nobody watches, none of which may pass for a run
// that went well: a folder that may be listed but not searched (run by an
// ordinary user), a configured writer that is no longer there, and a search
// that could not look where it was told to (a drive that is not there, an
// extension catalogue that cannot be read).
#include "ProgramProcess.h"

#include "base/ListFile.h"
#include "burner/VirtualDrives.h"
#include "shell/ACCDATA.h"
#include "shell/MenuTestSupport.h"
#include "support/DiscImage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>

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
    QString tray() const { return tmpPath(QStringLiteral("drive")) + QStringLiteral("/tray.iso"); }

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

    // The event log's row of the burn and the lines of its own log.
    QString burnRow(QVector<QStringList>* burnLog)
    {
        QString text;
        QString log;
        for (const QStringList& r : logRows()) {
            if (r.value(6).startsWith(QLatin1String("Burn Completed"))) {
                text = r.value(6);
                log = r.value(7);
            }
        }
        ACCDATA::CloseAll();
        if (!log.isEmpty())
            *burnLog = listfile::readAllLines(binDir() + QStringLiteral("/logs/") + log + QStringLiteral(".csv"));
        return text;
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
    EXPECT_EQ(burnRow(&burnLog), QStringLiteral("Burn Completed with errors, 1 file(s) and 1 folder(s) could not be "
                                                "written/verified, Verify the disk to ensure data quality"));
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
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("search-failure"));
        db.setDatabaseName(binDir() + QStringLiteral("/files.mde"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("DROP TABLE ") + QLatin1String(k.dropTable)));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("search-failure"));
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
        EXPECT_TRUE(texts.contains(QStringLiteral("Full Backup - Nothing to Backup")))
            << texts.join(QLatin1Char('|')).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    , SearchFailure,
    ::testing::Values(
        SearchFailureCase{"DriveAMissingFolder", "missing", false, "", "Drive Error C: is not Available", false},
        SearchFailureCase{"DriveAFile", "file", false, "", "Drive Error C: is not Available", false},
        SearchFailureCase{"OneOfTwoDrivesMissing", "missing", true, "", "Drive Error C: is not Available", true},
        SearchFailureCase{"NoExtensionCatalogue", "", false, "SUFFIX", "no such table", false},
        SearchFailureCase{"NoTableOfTheDrivesToSearch", "", false, "drives",
                          "Drive Error, the drives to search could not be read - no such table: drives", false}),
    [](const ::testing::TestParamInfo<SearchFailureCase>& i) { return std::string(i.param.label); });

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
