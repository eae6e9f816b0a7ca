// Scheduled runs as a timer starts them while nobody is at the machine: the
// status each start ends with, a set that goes on after a run was killed,
// and files and folders the run cannot read, named on the disc and in the
// burn's log. The real program on the virtual drive, discs read back with
// xorriso.
#include "EndToEnd.h"

#include "base/ListFile.h"
#include "guibase/MessageBox.h"
#include "shell/ACCDATA.h"
#include "shell/BusyMarker.h"
#include "shell/Form.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"
#include "support/DatabaseByHand.h"
#include "support/DiscImage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class ScheduledRuns : public EndToEnd {
protected:
    // A few small documents (one CD).
    void smallHome()
    {
        makeFile(QStringLiteral("Docs/a.doc"), QByteArray(3000, 'a'));
        makeFile(QStringLiteral("Docs/Work/b.txt"), QByteArray(5000, 'b'));
    }
    // A home that needs two CDs: two documents of 400 MB (holes, cheap to
    // make and to burn) that no CD holds together.
    void twoDiscHome()
    {
        for (const char* rel : {"Scans/one.pdf", "Scans/two.pdf"}) {
            const QString path = makeFile(QLatin1String(rel), "head");
            ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), 400000000), 0);
        }
    }
    // Starts "/full" and waits until that program has ended (or, when
    // `ends` is false, until its run returned to the idle menu).
    void runScheduled(bool ends = true)
    {
        const int before = programEnded;
        startProgram(QStringLiteral("/full"));
        if (ends)
            ASSERT_TRUE(waitUntil([&] { return programEnded > before; }, 180000)) << where();
        else
            ASSERT_TRUE(waitUntil([] { return ctx().BusyFlag == 0 && forms::isLoaded(QStringLiteral("Menu")) &&
                                              !forms::isLoaded(QStringLiteral("FilelistingAuto")); },
                                  60000))
                << where();
    }
    QStringList logTexts()
    {
        QStringList out;
        for (const QStringList& r : logRows())
            out << r.value(6);
        return out;
    }
    QString discFile(const QString& image, const QString& isoPath)
    {
        const QString dir = tmpPath(QStringLiteral("read-%1").arg(++m_reads));
        EXPECT_TRUE(discimage::extract(image, dir));
        QFile f(dir + isoPath);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    int m_reads = 0;
};

} // namespace

TEST_F(ScheduledRuns, EachStartEndsWithAStatusThatTellsATimerWhatHappened)
{
    smallHome();
    // No disc in the tray: refused, status 1.
    ASSERT_FALSE(trayHoldsDisc());
    runScheduled();
    EXPECT_EQ(lastExitStatus, 1) << where();
    EXPECT_TRUE(logTexts().contains(QStringLiteral("Error No Media detected, error 6100")));

    // A blank: the disc is written and verified, status 0.
    ASSERT_TRUE(burner::VirtualDrives::insertBlank(drive));
    runScheduled();
    EXPECT_EQ(lastExitStatus, 0) << where();
    EXPECT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITE")).CURRENTCD, 0);

    // Another live program holds the busy marker: refused at once, status 1.
    {
        MarkerLock other;
        ASSERT_EQ(other.take(busymarker::path()), MarkerLock::Taken);
        ASSERT_TRUE(other.write("NOW\r\n"));
        runScheduled();
        EXPECT_EQ(lastExitStatus, 1);
        EXPECT_EQ(logTexts().last(), QStringLiteral("Corvane is locked and could be already in use, error 127365a"));
    }

    // Nothing to back up: the instance stays as the idle menu, and will end
    // with 0.
    for (const char* rel : {"Docs/a.doc", "Docs/Work/b.txt"})
        ASSERT_TRUE(QFile::remove(homeDir() + QLatin1Char('/') + QLatin1String(rel)));
    makeFile(QStringLiteral("Music/song.mp3"), "not selected");
    ASSERT_TRUE(burner::VirtualDrives::insertBlank(drive));
    const int ended = programEnded;
    runScheduled(false);
    EXPECT_TRUE(logTexts().contains(QStringLiteral("Full Backup - Nothing to Backup")));
    EXPECT_EQ(programEnded, ended);
    EXPECT_EQ(ctx().ExitStatus, 0);
    EXPECT_TRUE(boxes.shown.isEmpty()) << where();
}

TEST_F(ScheduledRuns, ASetGoesOnByItselfAfterARunWasKilled)
{
    twoDiscHome();
    ASSERT_TRUE(burner::VirtualDrives::insertBlank(drive));
    runScheduled();
    ASSERT_EQ(lastExitStatus, 0) << where();
    ASSERT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITE")).CURRENTCD, 1);

    // The next start is killed (a power cut) while its run holds the busy
    // marker: the file stays behind.
    ASSERT_TRUE(burner::VirtualDrives::insertBlank(drive));
    startProgram(QStringLiteral("/full"));
    ASSERT_TRUE(waitLoaded(QStringLiteral("InsertDiskAUTO"))) << where();
    ASSERT_EQ(ctx().BackupMode, 5);
    ASSERT_TRUE(busymarker::isSet());
    endProgram();
    ASSERT_TRUE(busymarker::isSet());

    // The following start removes the stale marker, says so, and writes the
    // last disc of the set.
    runScheduled();
    EXPECT_EQ(lastExitStatus, 0) << where();
    const QStringList texts = logTexts();
    EXPECT_EQ(texts.filter(QStringLiteral("stale busy marker removed, left by process ")).size(), 1)
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts.filter(QStringLiteral("Corvane is locked")).isEmpty());
    EXPECT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITE")).CURRENTCD, 0);
    EXPECT_FALSE(busymarker::isSet());
}

TEST_F(ScheduledRuns, FilesAndFoldersTheRunCannotReadAreNamedOnTheDiscAndInTheBurnLog)
{
    makeFile(QStringLiteral("Docs/a.doc"), QByteArray(3000, 'a'));
    const QString lockedFile = makeFile(QStringLiteral("Docs/locked.doc"), QByteArray(2000, 'l'));
    makeFile(QStringLiteral("Private/secret.doc"), QByteArray(1000, 's'));
    ASSERT_EQ(::chmod(QFile::encodeName(lockedFile).constData(), 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(homeDir() + QStringLiteral("/Private")).constData(), 0), 0);
    ASSERT_TRUE(burner::VirtualDrives::insertBlank(drive));
    // The program runs as a user the permissions bind: it must reach its
    // own folders and databases, the home folder and the settings.
    ACCDATA::CloseAll();
    QDir().mkpath(binDir() + QStringLiteral("/logs"));
    for (const QString& f : QDir(binDir()).entryList(QDir::Files))
        ::chmod(QFile::encodeName(binDir() + QLatin1Char('/') + f).constData(), 0666);
    WithoutRootFileRights::openUp(binDir(), true);
    WithoutRootFileRights::openUp(binDir() + QStringLiteral("/logs"), true);
    WithoutRootFileRights::openUp(homeDir() + QStringLiteral("/Docs/a.doc"));
    WithoutRootFileRights::openUp(homeDir() + QStringLiteral("/Docs"));
    ::chmod(QFile::encodeName(tmpPath(QStringLiteral("corvane.ini"))).constData(), 0666);
    // Its runtime folder, where its instance lock lives: the user's own
    // (another user's folder, or one all may write in, is none of his).
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    WithoutRootFileRights::openUp(runtime);
    if (::geteuid() == 0) {
        ASSERT_EQ(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("nobody"), runtime}), 0);
    }
    {
        WithoutRootFileRights asUser;
        ASSERT_TRUE(asUser.ok());
        runScheduled();
    }
    EXPECT_EQ(lastExitStatus, 0) << where();
    ASSERT_TRUE(burner::VirtualDrives::eject(drive));
    const QStringList images = ejected();
    ASSERT_EQ(images.size(), 1);
    // Neither is on the disc; its error list names both, the folder first
    // (met by the listing), each with why.
    const QStringList paths = discimage::paths(images.first());
    EXPECT_TRUE(paths.contains(QStringLiteral("/doc/Docs/a.doc")));
    EXPECT_FALSE(paths.contains(QStringLiteral("/doc/Docs/locked.doc")));
    EXPECT_TRUE(paths.filter(QStringLiteral("Private")).isEmpty());
    EXPECT_EQ(discFile(images.first(), QStringLiteral("/errorlist1.csv")),
              QStringLiteral("\"Could Not Copy, FOLDER NOT READABLE - Permission denied\",\"\",\"C:\\Private\\\"\r\n"
                             "\"Could Not Copy, FILE NOT READABLE - Permission denied\",\"locked.doc\","
                             "\"C:\\Docs\\\"\r\n"));
    // The burn's row and its own log say the same.
    const QVector<QStringList> rows = logRows();
    ASSERT_FALSE(rows.isEmpty());
    const QStringList* burn = nullptr;
    for (const QStringList& r : rows) {
        if (r.value(6).startsWith(QLatin1String("Burn Completed")))
            burn = &r;
    }
    ASSERT_NE(burn, nullptr) << where();
    // The folder counts as a folder: it may have held many files. Neither
    // could be read, which the last row says: the disc itself is sound.
    EXPECT_EQ(burn->value(6), QStringLiteral("Burn Completed, 1 file(s) and 1 folder(s) not readable, not copied, "
                                             "verify data on disk to ensure data quality"));
    EXPECT_EQ(listfile::readAllLines(binDir() + QStringLiteral("/logs/") + burn->value(7) + QStringLiteral(".csv")),
              (QVector<QStringList>{
                  {QStringLiteral("Could Not Copy, FOLDER NOT READABLE - Permission denied"),
                   QStringLiteral("C:\\Private\\")},
                  {QStringLiteral("Could Not Copy, FILE NOT READABLE - Permission denied"),
                   QStringLiteral("C:\\Docs\\locked.doc")}}));
    ::chmod(QFile::encodeName(homeDir() + QStringLiteral("/Private")).constData(), 0755);
}

TEST_F(ScheduledRuns, ABoxNobodyCouldAnswerBecomesARowInstead)
{
    // The extension catalogue cannot be read: the listing window's box would
    // wait for nobody. The run logs it, names the read that failed (never
    // "Nothing to Backup": it searched nothing) and ends.
    smallHome();
    ACCDATA::ReadStateRow(QStringLiteral("CDWRITE")); // the first start's files.mde
    ACCDATA::CloseAll();
    ASSERT_NO_FATAL_FAILURE(
        changeDatabase(binDir() + QStringLiteral("/files.mde"), {QStringLiteral("DROP TABLE SUFFIX")}));
    ASSERT_TRUE(burner::VirtualDrives::insertBlank(drive));
    runScheduled();
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    const QStringList texts = logTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("The file extensions could not be read - no such table: SUFFIX Unable to "
                                              "execute statement (files.mde)")))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Full Backup - the file extensions could not be read, nothing was "
                                              "searched - no such table: SUFFIX Unable to execute statement "
                                              "(files.mde)")))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("Full Backup - Nothing to Backup")));
    EXPECT_EQ(lastExitStatus, 1);
    // Back at the idle menu a user may be there again: boxes show.
    platform::MsgBox(QStringLiteral("A box for the user"));
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("A box for the user")});
}

namespace {

QByteArray bytesOf(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// A value Corvane never stores, read where it keeps one (a bit turned in a
// page): a tick of 2 on the only ticked extension, a writer number that a
// 16-bit setting would take for the first drive, a set of -1 discs. The run
// names the database and the row, writes no disc, stores nothing over the
// row and ends with 1: never "Nothing to Backup", never another writer,
// never a new set begun in silence.
TEST_F(ScheduledRuns, AValueCorvaneNeverStoresIsNamedAndNothingIsStoredOverIt)
{
    const struct {
        const char* what;
        const char* database;
        QStringList statements;
        QString said;
    } cases[] = {
        {"a tick of 2", "files.mde",
         {"UPDATE SUFFIX SET SEL = 0", "UPDATE SUFFIX SET SEL = 2 WHERE suf = '.txt'"},
         "Full Backup - the file extensions could not be read, nothing was searched - The table SUFFIX is damaged, its "
         "row 5 holds 2 in SEL, which Corvane never stores (files.mde)"},
        {"a writer number that would wrap", "data.mde", {"UPDATE userdata SET WRITEDEV = 65536"},
         "The settings could not be read, the scheduled backup does not run - The table userdata is damaged, its row "
         "1 holds 65536 in WRITEDEV, which Corvane never stores (data.mde)"},
        {"a set of -1 discs", "files.mde", {"UPDATE CDWRITE SET CDNUM = -1"},
         "Backup state CDWRITE could not be read - The table CDWRITE is damaged, its row 1 holds -1 in CDNUM, which "
         "Corvane never stores (files.mde)"},
    };
    makeFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = binDir() + QLatin1Char('/') + QLatin1String(c.database);
        ACCDATA::EnsureDatabases();
        const QByteArray before = bytesOf(file);
        ACCDATA::CloseAll();
        ASSERT_NO_FATAL_FAILURE(changeDatabase(file, c.statements));
        const QByteArray changed = bytesOf(file);
        ASSERT_TRUE(burner::VirtualDrives::insertBlank(drive));
        const int rows = int(logRows().size());
        runScheduled();
        EXPECT_EQ(lastExitStatus, 1) << where();
        const QStringList texts = logTexts().mid(rows);
        EXPECT_TRUE(texts.contains(c.said)) << texts.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(texts.filter(QStringLiteral("Nothing to Backup")).isEmpty()) << texts.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(texts.filter(QStringLiteral("Burn Completed")).isEmpty()) << texts.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(discimage::paths(burner::VirtualDrives::trayImage(drive)), QStringList{QStringLiteral("/")});
        EXPECT_TRUE(bytesOf(file) == changed) << "the damaged row was stored over";
        // The row as it was, for the next case.
        ACCDATA::CloseAll();
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(before), before.size());
    }
}

// Every drive slot "NONE", or every one read back empty: a scheduled full
// backup has no drive to search. It says so, as the menu refuses the same,
// writes no disc and ends with 1: never "Nothing to Backup" every night.
TEST_F(ScheduledRuns, ARunWithNoDriveToSearchIsRefused)
{
    smallHome();
    for (const QString& slot : {QStringLiteral("NONE"), QStringLiteral("")}) {
        SCOPED_TRACE(slot.toStdString());
        ASSERT_TRUE(ACCDATA::SaveSearchDrives(QStringList(12, slot)));
        ACCDATA::CloseAll();
        ASSERT_TRUE(burner::VirtualDrives::insertBlank(drive));
        const int rows = int(logRows().size());
        runScheduled();
        EXPECT_EQ(lastExitStatus, 1) << where();
        const QStringList texts = logTexts().mid(rows);
        EXPECT_TRUE(texts.contains(QStringLiteral("No Disks to backup have been selected")))
            << texts.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(texts.filter(QStringLiteral("Nothing to Backup")).isEmpty()) << texts.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(discimage::paths(burner::VirtualDrives::trayImage(drive)), QStringList{QStringLiteral("/")});
        EXPECT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITE")).CDNUM, 0);
    }
}

// The home folder named in two slots: it is searched once, each file burnt
// and verified once, and the burn completes without an error.
TEST_F(ScheduledRuns, ADriveInTwoSlotsIsSearchedOnce)
{
    smallHome();
    QStringList drives(12, QStringLiteral("NONE"));
    drives[0] = drives[1] = QStringLiteral("C:");
    ASSERT_TRUE(ACCDATA::SaveSearchDrives(drives));
    ACCDATA::CloseAll();
    ASSERT_TRUE(burner::VirtualDrives::insertBlank(drive));
    runScheduled();
    EXPECT_EQ(lastExitStatus, 0) << where();
    const QStringList texts = logTexts();
    EXPECT_EQ(texts.filter(QStringLiteral("Burn")),
              QStringList{QStringLiteral("Burn Completed, verify data on disk to ensure data quality")})
        << texts.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(burner::VirtualDrives::eject(drive));
    const QStringList images = ejected();
    ASSERT_EQ(images.size(), 1);
    const QStringList paths = discimage::paths(images.first());
    EXPECT_EQ(paths.count(QStringLiteral("/doc/Docs/a.doc")), 1) << paths.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(paths.count(QStringLiteral("/txt/Docs/Work/b.txt")), 1) << paths.join(QLatin1Char(' ')).toStdString();
    // The disc's list of the set names each once.
    const QString list = discFile(images.first(), QStringLiteral("/CDlist.csv"));
    EXPECT_EQ(list.count(QStringLiteral("\"a.doc\"")), 1) << list.toStdString();
    EXPECT_EQ(list.count(QStringLiteral("\"b.txt\"")), 1) << list.toStdString();
}

namespace {

// A name of `chars` CJK characters and an extension (3 bytes a character),
// numbered by its last two characters.
QString cjkName(int chars, int i, const QString& extension)
{
    QString s;
    for (int k = 0; k < chars - 2; ++k)
        s += QChar(char16_t(0x4E00 + (k * 31 + 7) % 500));
    return s + QChar(char16_t(0x4E00 + i / 64)) + QChar(char16_t(0x4E00 + i % 64)) + extension;
}

} // namespace

TEST_F(ScheduledRuns, ASetWithFoldersOfManyLongNamesCompletesWithEveryFileOnADiscOrNamed)
{
    // A home as reported: 24 papers named in 81 CJK characters (247 bytes)
    // and 600 songs in 60, beside 244 ordinary files; and a library of 400
    // papers of 81 characters, more than the disc library writes in one
    // folder in any layout.
    QMap<QString, QByteArray> files; // path under the home folder -> bytes
    quint32 seed = 77;
    auto add = [&](const QString& rel, int size) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (char& c : bytes)
            c = char((seed = seed * 1103515245u + 12345u) >> 16);
        makeFile(rel, bytes);
        files.insert(rel, bytes);
    };
    for (int i = 0; i < 24; ++i)
        add(QStringLiteral("Papers/") + cjkName(81, i, QStringLiteral(".pdf")), 3000 + i);
    for (int i = 0; i < 600; ++i)
        add(QStringLiteral("Songs/") + cjkName(60, i, QStringLiteral(".pdf")), 500 + i);
    for (int i = 0; i < 244; ++i)
        add(QStringLiteral("Docs/note%1.txt").arg(i, 3, 10, QLatin1Char('0')), 700 + i);
    for (int i = 0; i < 400; ++i)
        add(QStringLiteral("Library/") + cjkName(81, i, QStringLiteral(".pdf")), 900 + i);

    // One disc per scheduled start until the set is complete; no start
    // fails, no disc is tried again.
    int starts = 0;
    do {
        ASSERT_LT(starts, 8) << where();
        ASSERT_TRUE(burner::VirtualDrives::insertBlank(drive));
        runScheduled();
        ++starts;
        ASSERT_EQ(lastExitStatus, 0) << where() << " " << logTexts().join(QStringLiteral(" | ")).toStdString();
    } while (ACCDATA::ReadStateRow(QStringLiteral("CDWRITE")).CURRENTCD != 0);
    const ACCDATA::StateRow row = ACCDATA::ReadStateRow(QStringLiteral("CDWRITE"));
    EXPECT_EQ(row.CDNUM, starts);
    // The library is spread over several discs.
    EXPECT_GE(starts, 2);
    EXPECT_TRUE(logTexts().filter(QStringLiteral("Error")).isEmpty()) << logTexts().join(QStringLiteral(" | ")).toStdString();

    // Every file is on a disc of the set with its bytes, or named in the
    // error list of a disc.
    ASSERT_TRUE(burner::VirtualDrives::eject(drive));
    const QStringList images = ejected();
    ASSERT_GE(images.size(), starts);
    QMap<QString, QString> onDisc; // the file's path on a disc -> where it was read back to
    QSet<QString> named;            // folder and name of the files the error lists name
    for (int d = 0; d < images.size(); ++d) {
        const QString dir = tmpPath(QStringLiteral("set-%1").arg(d));
        QString error;
        ASSERT_TRUE(discimage::extract(images.at(d), dir, &error)) << error.toStdString();
        for (const QString& p : discimage::paths(images.at(d)))
            onDisc.insert(p, dir + p);
        for (const QString& list : QDir(dir).entryList({QStringLiteral("errorlist*.csv")}, QDir::Files)) {
            for (const QStringList& r : listfile::readAllLines(dir + QLatin1Char('/') + list))
                named.insert(r.value(2) + r.value(1));
        }
    }
    int written = 0;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString rel = it.key();
        const QString suffix = rel.section(QLatin1Char('.'), -1);
        const QString discPath = QLatin1Char('/') + suffix + QLatin1Char('/') + rel;
        if (onDisc.contains(discPath)) {
            QFile f(onDisc.value(discPath));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << rel.toStdString();
            EXPECT_EQ(f.readAll(), it.value()) << rel.toStdString();
            ++written;
        } else {
            EXPECT_TRUE(named.contains(QStringLiteral("C:\\") + QString(rel).replace(QLatin1Char('/'), QLatin1Char('\\'))))
                << rel.toStdString();
        }
    }
    // The grouping spread the library in parts the discs hold: nothing was
    // left out.
    EXPECT_EQ(written, files.size());
}
