// Getting files back from discs the writer burnt: restore to the original
// folders (through the drive map) and to a chosen folder, numbered names,
// deciphering, a hostile disc, a disc that gives out mid-restore, the disc
// check and opening files through the desktop.
#include "ViewerDiscFixture.h"

#include "base/KeyStore.h"
#include "base/PlaceRule.h"
#include "engine/WorkTree.h"
#include "base/encypher.h"
#include "disctools/Desktop.h"
#include "viewer/DiscRestore.h"
#include "viewer/DiscVerify.h"
#include "disctools/Passkey.h"

#include <QCheckBox>
#include <QDate>
#include <QDirIterator>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>

using viewer::FILINF;

namespace {

const QString kDate = QStringLiteral("14/05/2011");

// Bytes that differ from file to file and within a file.
QByteArray pattern(int size, int seed)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 31 + seed * 7 + i / 1024) % 251);
    return b;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file below a folder whose name marks an unfinished write.
QStringList leftovers(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        if (p.contains(QLatin1String(".part-")))
            out << p;
    }
    return out;
}

// Waits on a disc job's own thread until the window thread says so.
void waitFor(const std::atomic<bool>& flag)
{
    for (int i = 0; i < 2000 && !flag.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

} // namespace

class ViewerRestoreTest : public ViewerDiscTest {
protected:
    void SetUp() override
    {
        ViewerDiscTest::SetUp();
        disctools::setDesktop(&desktop);
    }
    void TearDown() override
    {
        // The window (and any job of it) goes before the hooks it may call.
        closeViewer();
        viewer::restore::setChunkHook({});
        ViewerDiscTest::TearDown();
        disctools::setDesktop(nullptr);
    }

    enum class Kind { Full, Incremental, Encrypted };

    // Burns one disc of a kind holding these files of the home folder and
    // offers it, read back, as a disc; its folder.
    QString burnDisc(Kind kind, const QVector<QPair<QString, QByteArray>>& files, const QString& name)
    {
        QVector<QStringList> rows;
        QStringList natives;
        for (const auto& [rel, content] : files) {
            rows << listRow(rel, content);
            natives << homeDir() + QLatin1Char('/') + rel;
        }
        return burnRecords(kind, rows, natives, name);
    }

    // The same for list records of any drive, each of the file at its
    // native path. On an encrypted disc each record's own work copy is made
    // from its file, as the encryption pass makes it.
    QString burnRecords(Kind kind, const QVector<QStringList>& rows, const QStringList& natives, const QString& name)
    {
        QString table, request;
        if (kind == Kind::Full) {
            ctx().BackupMode = 2;
            ctx().BackupKindText = QStringLiteral("FullBackup Manual");
            writeFullSet({{1, rows}});
            table = QStringLiteral("CDWRITE");
            request = QStringLiteral("StartBurnFromFilelisting");
        } else if (kind == Kind::Incremental) {
            ctx().BackupMode = 7;
            ctx().BackupKindText = QStringLiteral("Incremental Manual");
            writeList(bin() + QStringLiteral("/Incbackuplist1.csv"), rows);
            QVector<QStringList> set;
            for (const QStringList& r : rows)
                set << (QStringList(r) << QStringLiteral("1/1/2024") << QStringLiteral("Disk 1"));
            writeList(bin() + QStringLiteral("/IncFulllist.csv"), set);
            table = QStringLiteral("CDWRITEINC");
            request = QStringLiteral("StartBurnFromIncremental");
        } else {
            ctx().BackupMode = 20;
            ctx().BackupKindText = QStringLiteral("ENCRYPT Backup Manual");
            key = cipher::createPrivateKey(kPassword);
            EXPECT_TRUE(key);
            if (key)
                useKey(*key);
            const QString tree = bin() + QStringLiteral("/ENCODE");
            QString why;
            EXPECT_TRUE(placerule::markWorkTree(tree, &why)) << why.toStdString(); // as the pass marks it
            for (int i = 0; i < rows.size(); ++i) {
                const QString folder = placerule::workCopyFolder(tree, rows[i][3], rows[i][2]);
                const QString enc = folder + placerule::workCopyName(rows[i][0]);
                QDir().mkpath(folder);
                cipher::encypher e;
                EXPECT_TRUE(e.EncryptFile(natives[i], enc, true, key->fileKey));
                // The pass gives each copy its file's times; a pass of an
                // older version left the copy dated when it was made.
                if (copiesCarryTheirFilesTimes) {
                    struct stat st {};
                    EXPECT_EQ(::stat(QFile::encodeName(natives[i]).constData(), &st), 0);
                    const timespec times[2] = {st.st_atim, st.st_mtim};
                    EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(enc).constData(), times, 0), 0);
                }
            }
            writeList(bin() + QStringLiteral("/Ebackuplist1.csv"), rows);
            QVector<QStringList> set;
            for (const QStringList& r : rows)
                set << setRow(r, 1);
            writeList(bin() + QStringLiteral("/EFulllist.csv"), set);
            table = QStringLiteral("CDWRITEENC");
            request = QStringLiteral("StartBurnFromEncryptManual");
        }
        const QString image = burnOneDisc(table, request, kDate);
        return image.isEmpty() ? QString() : extractDisc(image, name);
    }

    // Whether the enciphered copies burnt take their files' times, as the
    // encryption pass gives them.
    bool copiesCarryTheirFilesTimes = true;

    // Starts the viewer from a disc; on an encrypted one gives the password.
    FILINF* start(const QString& disc, const QString& password = QString())
    {
        FILINF* v = startViewer(disc);
        EXPECT_TRUE(startupLoaded());
        if (!password.isEmpty() && v->passkey()) {
            QLineEdit* box = v->passkey()->passwordBox();
            box->setText(password);
            QTest::keyClick(box, Qt::Key_Return);
        }
        return v;
    }

    viewer::DiscFileModel* list3() const { return viewerWindow()->discFileModel(); }

    // Shows every file and ticks those named (all when none are named), as
    // the user's clicks do.
    void tick(const QStringList& names = {})
    {
        choose("Combo2", QStringLiteral("All Files"));
        viewer::DiscFileModel* m = list3();
        for (int r = 0; r < m->count(); ++r) {
            const QString name = m->index(r, 0).data().toString();
            if (names.isEmpty() || names.contains(name))
                m->setData(m->index(r, 0), Qt::Checked, Qt::CheckStateRole);
        }
    }

    // Opens the copy frame, picks the target (the original folders when
    // `folder` is empty) and runs the copy to its end.
    void restore(const QString& folder = QString())
    {
        ASSERT_TRUE(button("Command2")->isEnabled());
        button("Command2")->click();
        if (folder.isEmpty()) {
            child<QCheckBox>("Check1")->click();
        } else {
            desktop.folders.push_back(folder);
            child<QCheckBox>("Check2")->click();
            EXPECT_EQ(child<QLineEdit>("Text1")->text(), QDir::cleanPath(folder));
        }
        QSignalSpy ended(viewerWindow(), &FILINF::restoreEnded);
        ASSERT_TRUE(button("Command8")->isEnabled());
        button("Command8")->click();
        // While it runs nothing can start a second copy or leave the frame.
        if (viewerWindow()->jobRunning()) {
            for (const char* b : {"Command8", "Command7", "Command10"})
                EXPECT_FALSE(button(b)->isEnabled()) << b;
        }
        EXPECT_TRUE(waitUntil([&] { return ended.count() > 0; }, 60000));
    }
    // Back to the list frame, ready for another run.
    void back() { button("Command10")->click(); }
    // The disc job's first read of that file does not come back until
    // `released` (it has reached it once `reached`).
    static void holdTheFirstReadOf(const QString& name, std::atomic<bool>& reached, const std::atomic<bool>& released)
    {
        viewer::restore::setChunkHook([&reached, &released, name](const QString& file, qint64) {
            if (file.endsWith(name) && !reached) {
                reached = true;
                waitFor(released);
            }
        });
    }

    // The result list: file name and result of each row.
    QVector<QStringList> results() const
    {
        QVector<QStringList> out;
        for (const QStringList& r : rows("list9"))
            out << QStringList{r.value(0), r.value(1)};
        return out;
    }
    QString label(const char* name) const { return child<QLabel>(name)->text(); }

    bool sameAsDisc(const QString& restored, const QString& discFile)
    {
        QString why;
        const bool same = discimage::sameBytes(restored, discFile, &why);
        EXPECT_TRUE(same) << restored.toStdString() << ": " << why.toStdString();
        return same;
    }

    const QString kPassword = QStringLiteral("corvane restore 42");
    std::optional<cipher::NewPrivateKey> key;
    disctools::RecordingDesktop desktop;
};

TEST_F(ViewerRestoreTest, AFullDiscRestoresToTheOriginalFoldersAndToAChosenFolderNeverOverwriting)
{
    const QByteArray report = pattern(3000, 1), notes = pattern(5, 2), big = pattern(2500001, 3), gone = pattern(40, 4);
    const QString disc = burnDisc(Kind::Full,
                                  {{QStringLiteral("Docs/report.doc"), report},
                                   {QStringLiteral("Docs/Sub/notes.txt"), notes},
                                   {QStringLiteral("Media/big.bin"), big},
                                   {QStringLiteral("Old/gone.txt"), gone}},
                                  QStringLiteral("full"));
    ASSERT_FALSE(disc.isEmpty());
    // Since the backup: notes and big went, report.doc changed and a
    // report(1).doc came, the folder Old went.
    const QString home = homeDir();
    QFile::remove(home + QStringLiteral("/Docs/Sub/notes.txt"));
    QFile::remove(home + QStringLiteral("/Media/big.bin"));
    makeFile(QStringLiteral("Docs/report.doc"), "changed since");
    makeFile(QStringLiteral("Docs/report(1).doc"), "another");
    QDir(home + QStringLiteral("/Old")).removeRecursively();

    FILINF* v = start(disc);
    tick();
    restore();
    // Smallest first; the taken name gets the next free number.
    EXPECT_EQ(results(), (QVector<QStringList>{{QStringLiteral("notes.txt"), QStringLiteral("Copy Success")},
                                               {QStringLiteral("gone.txt"), QStringLiteral("Target Directory Does not Exist")},
                                               {QStringLiteral("report.doc"), QStringLiteral("Copied as report(2).doc")},
                                               {QStringLiteral("big.bin"), QStringLiteral("Copy Success")}}));
    EXPECT_EQ(label("Label25"), QStringLiteral("4"));
    EXPECT_EQ(label("Label23"), QStringLiteral("2")); // "Success"
    EXPECT_EQ(label("Label24"), QStringLiteral("1")); // "Copied as"
    EXPECT_EQ(label("Label14"), QStringLiteral("1")); // "Failed": its folder is gone
    EXPECT_EQ(v->statusText(), QStringLiteral("Finished"));
    EXPECT_EQ(readAll(home + QStringLiteral("/Docs/Sub/notes.txt")), notes);
    EXPECT_EQ(readAll(home + QStringLiteral("/Docs/report(2).doc")), report);
    EXPECT_EQ(readAll(home + QStringLiteral("/Docs/report.doc")), QByteArray("changed since"));
    EXPECT_EQ(readAll(home + QStringLiteral("/Docs/report(1).doc")), QByteArray("another"));
    sameAsDisc(home + QStringLiteral("/Media/big.bin"), disc + QStringLiteral("/bin/Media/big.bin"));
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/Old"))); // no folder is made
    EXPECT_TRUE(leftovers(home).isEmpty()) << leftovers(home).join('|').toStdString();
    // The disc file list keeps only the file that did not come back ticked.
    QStringList stillTicked;
    for (int r = 0; r < list3()->count(); ++r)
        if (list3()->isTicked(r))
            stillTicked << list3()->index(r, 0).data().toString();
    EXPECT_EQ(stillTicked, QStringList{QStringLiteral("gone.txt")});
    // A missing target lets the user pick another one; Exit and Back are back.
    EXPECT_TRUE(button("Command8")->isEnabled());
    EXPECT_TRUE(button("Command10")->isEnabled());
    EXPECT_TRUE(button("Command7")->isEnabled());

    // To a chosen folder: every file under its own name, then numbered.
    back();
    const QString chosen = tmpPath(QStringLiteral("chosen"));
    QDir().mkpath(chosen);
    tick();
    restore(chosen);
    EXPECT_EQ(column("list9", 1), QStringList(4, QStringLiteral("Copy Success")));
    EXPECT_EQ(desktop.pickerTitles.value(0), QStringLiteral("Select a directory to Copy the selected File(s) to"));
    EXPECT_EQ(readAll(chosen + QStringLiteral("/gone.txt")), gone);
    EXPECT_EQ(readAll(chosen + QStringLiteral("/report.doc")), report);
    sameAsDisc(chosen + QStringLiteral("/big.bin"), disc + QStringLiteral("/bin/Media/big.bin"));
    // A run leaves the copy command disabled until Back.
    EXPECT_FALSE(button("Command8")->isEnabled());
    back();
    tick({QStringLiteral("notes.txt")});
    restore(chosen);
    EXPECT_EQ(results(), (QVector<QStringList>{{QStringLiteral("notes.txt"), QStringLiteral("Copied as notes(1).txt")}}));
    EXPECT_EQ(readAll(chosen + QStringLiteral("/notes(1).txt")), notes);

    // A cancelled folder picker: no target, nothing copied.
    back();
    tick({QStringLiteral("notes.txt")});
    button("Command2")->click();
    boxes.clear();
    child<QCheckBox>("Check2")->click();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("No Directory Selected")});
    EXPECT_FALSE(button("Command8")->isEnabled());
    EXPECT_TRUE(child<QLineEdit>("Text1")->text().isEmpty());
    EXPECT_EQ(viewerEnded, 0);
}

TEST_F(ViewerRestoreTest, AnIncrementalDiscRestoresToTheOriginalFolders)
{
    const QByteArray sheet = pattern(70000, 5), added = pattern(1024000, 6);
    writeList(bin() + QStringLiteral("/Inclargelist.csv"),
              {{QStringLiteral("Oversized File for Disk"), QStringLiteral("film.mkv"), QStringLiteral("800000000"),
                QStringLiteral("C:\\Films\\")}});
    const QString disc = burnDisc(Kind::Incremental,
                                  {{QStringLiteral("Data/sheet.xls"), sheet}, {QStringLiteral("Data/Deep/new.doc"), added}},
                                  QStringLiteral("incremental"));
    ASSERT_FALSE(disc.isEmpty());
    QDir(homeDir() + QStringLiteral("/Data")).removeRecursively();
    QDir().mkpath(homeDir() + QStringLiteral("/Data/Deep"));

    FILINF* v = start(disc);
    EXPECT_EQ(v->ListKind, QStringLiteral("INC"));
    // The disc's error log: the file too large for a disc.
    button("Command1")->click();
    EXPECT_EQ(v->statusText(), QStringLiteral("Error Logs Loaded"));
    EXPECT_TRUE(shown("List4"));
    EXPECT_EQ(rows("List4"), (QVector<QStringList>{{QStringLiteral("Oversized File for Disk"), QStringLiteral("film.mkv"),
                                                   QStringLiteral("C:\\Films\\")}}));
    EXPECT_EQ(label12(), QStringLiteral("1"));
    EXPECT_FALSE(button("Command2")->isEnabled());
    tick();
    restore();
    EXPECT_EQ(column("list9", 1), QStringList(2, QStringLiteral("Copy Success")));
    EXPECT_EQ(readAll(homeDir() + QStringLiteral("/Data/sheet.xls")), sheet);
    EXPECT_EQ(readAll(homeDir() + QStringLiteral("/Data/Deep/new.doc")), added);
}

TEST_F(ViewerRestoreTest, AnEncryptedDiscDeciphersExactFilesOnlyWithItsKey)
{
    const QByteArray figures = pattern(300000, 7), plan = pattern(100, 8), tampered = pattern(64, 9);
    const QString disc = burnDisc(Kind::Encrypted,
                                  {{QStringLiteral("Work/figures.xls"), figures},
                                   {QStringLiteral("Work/plan.doc"), plan},
                                   {QStringLiteral("Work/tampered.txt"), tampered}},
                                  QStringLiteral("encrypted"));
    ASSERT_FALSE(disc.isEmpty());
    // The disc's list gives one file a size its enciphered copy does not
    // hold (a cipher buffer of the same length: only the size it declares
    // differs).
    {
        QFile list(disc + QStringLiteral("/Ebackuplist1.csv"));
        ASSERT_TRUE(list.open(QIODevice::ReadWrite));
        QByteArray text = list.readAll();
        ASSERT_EQ(text.count("\"64\""), 1);
        text.replace("\"64\"", "\"62\"");
        ASSERT_TRUE(list.seek(0));
        list.write(text);
    }
    ASSERT_EQ(cipher::encypher::bufferLength(62), cipher::encypher::bufferLength(64));
    QDir(homeDir() + QStringLiteral("/Work")).removeRecursively();
    QDir().mkpath(homeDir() + QStringLiteral("/Work"));

    // A wrong password gives no key: the window stays hidden behind the prompt.
    FILINF* v = start(disc, QStringLiteral("not the password"));
    EXPECT_TRUE(v->FileCipherKey.isEmpty());
    EXPECT_FALSE(v->isVisible());
    QLineEdit* box = v->passkey()->passwordBox();
    box->setText(kPassword);
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_EQ(v->FileCipherKey, key->fileKey);
    EXPECT_EQ(button("Command8")->text(), QStringLiteral("Decrypt File(s)"));

    tick();
    restore();
    EXPECT_EQ(results(),
              (QVector<QStringList>{{QStringLiteral("tampered.txt.dec"), QStringLiteral("Failed to Decrypt")},
                                    {QStringLiteral("plan.doc.dec"), QStringLiteral("Decrypted")},
                                    {QStringLiteral("figures.xls.dec"), QStringLiteral("Decrypted")}}));
    EXPECT_EQ(readAll(homeDir() + QStringLiteral("/Work/figures.xls")), figures);
    EXPECT_EQ(readAll(homeDir() + QStringLiteral("/Work/plan.doc")), plan);
    EXPECT_FALSE(QFileInfo::exists(homeDir() + QStringLiteral("/Work/tampered.txt")));
    EXPECT_EQ(label("Label14"), QStringLiteral("1"));
    EXPECT_TRUE(leftovers(homeDir()).isEmpty());

    // Again to the original folders: the names are taken now.
    back();
    tick({QStringLiteral("plan.doc")});
    restore();
    EXPECT_EQ(results(), (QVector<QStringList>{{QStringLiteral("plan.doc.dec"), QStringLiteral("Decrypted as plan(1).doc")}}));
    EXPECT_EQ(readAll(homeDir() + QStringLiteral("/Work/plan(1).doc")), plan);

    // Under any other key nothing at all comes back.
    QByteArray wrongKey = key->fileKey;
    wrongKey[0] = char(wrongKey[0] ^ 1);
    const QString target = tmpPath(QStringLiteral("wrong-key"));
    QDir().mkpath(target);
    viewer::restore::Item item;
    item.source = disc + QStringLiteral("/xls/Work/figures.xls.dec");
    item.targetFolder = target;
    item.name = QStringLiteral("figures.xls");
    item.suffix = QStringLiteral("xls");
    item.listedSize = figures.size();
    item.enciphered = true;
    viewer::restore::RestoreJob job({item}, disc, wrongKey);
    std::vector<viewer::restore::Result> ends;
    QObject::connect(&job, &viewer::restore::RestoreJob::reported, [&ends](const viewer::restore::Report& report) {
        for (const viewer::restore::Report::End& e : report.ended)
            ends.push_back(e.result);
    });
    QSignalSpy done(&job, &platform::Job::finished);
    job.start();
    ASSERT_TRUE(done.wait(20000));
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].outcome, viewer::restore::Outcome::Failed);
    EXPECT_TRUE(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

    // Opening an enciphered file deciphers it into a private folder first.
    back();
    tick({QStringLiteral("figures.xls")});
    QSignalSpy opened(v, &FILINF::openEnded);
    button("Command9")->click();
    ASSERT_TRUE(waitUntil([&] { return opened.count() > 0; }, 20000));
    ASSERT_EQ(desktop.opened.size(), 1);
    const QString copy = desktop.opened[0].toLocalFile();
    EXPECT_TRUE(copy.endsWith(QLatin1String("/figures.xls")));
    EXPECT_FALSE(copy.startsWith(homeDir()));
    EXPECT_EQ(readAll(copy), figures);
    // The private folder is the user's alone.
    const QFileInfo privateFolder(QFileInfo(QFileInfo(copy).path()).path());
    EXPECT_EQ(privateFolder.permissions() & (QFile::ReadOther | QFile::ReadGroup | QFile::ExeOther | QFile::ExeGroup),
              QFileDevice::Permissions());
    EXPECT_TRUE(button("Command9")->isEnabled());
    EXPECT_EQ(viewerEnded, 0);
}

TEST_F(ViewerRestoreTest, PlainFilesOpenFromTheDiscThroughTheDesktop)
{
    const QString disc = burnDisc(Kind::Full,
                                  {{QStringLiteral("Docs/a.doc"), "a"}, {QStringLiteral("Docs/b.txt"), "bb"},
                                   {QStringLiteral("c.pdf"), "ccc"}},
                                  QStringLiteral("open"));
    ASSERT_FALSE(disc.isEmpty());
    FILINF* v = start(disc);
    QSignalSpy opened(v, &FILINF::openEnded);

    // One file: no question.
    tick({QStringLiteral("b.txt")});
    button("Command9")->click();
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(disc + QStringLiteral("/txt/Docs/b.txt"))});

    // Three files: asked first; No opens nothing, Yes each once in list order.
    tick();
    desktop.opened.clear();
    boxes.answers = {platform::MsgNo};
    button("Command9")->click();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Opening multiple files can take time, do you wish to proceed?")});
    EXPECT_TRUE(desktop.opened.isEmpty());
    boxes.clear();
    boxes.answers = {platform::MsgYes};
    button("Command9")->click();
    EXPECT_EQ(desktop.opened, (QList<QUrl>{QUrl::fromLocalFile(disc + QStringLiteral("/doc/Docs/a.doc")),
                                           QUrl::fromLocalFile(disc + QStringLiteral("/pdf/c.pdf")),
                                           QUrl::fromLocalFile(disc + QStringLiteral("/txt/Docs/b.txt"))}));
    // A desktop that cannot open a file says so: one box names each file
    // and what to do instead.
    desktop.openResult = false;
    tick();
    boxes.clear();
    boxes.answers = {platform::MsgYes};
    button("Command9")->click();
    const QString noProgram = QStringLiteral("\nThe desktop found no program to open it.\n\n");
    EXPECT_EQ(boxes.texts(),
              (QStringList{QStringLiteral("Opening multiple files can take time, do you wish to proceed?"),
                           QStringLiteral("Failed to open file : a.doc (C:\\Docs\\)") + noProgram
                               + QStringLiteral("Failed to open file : c.pdf (C:\\)") + noProgram
                               + QStringLiteral("Failed to open file : b.txt (C:\\Docs\\)") + noProgram
                               + QStringLiteral("Copy the files with \"Copy Files\" and open the copies with a program "
                                                "of your choice.")}));
    // One file: the same for it.
    for (int r = 0; r < list3()->count(); ++r)
        list3()->setData(list3()->index(r, 0),
                         list3()->index(r, 0).data().toString() == QLatin1String("b.txt") ? Qt::Checked : Qt::Unchecked,
                         Qt::CheckStateRole);
    boxes.clear();
    button("Command9")->click();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Failed to open file : b.txt (C:\\Docs\\)") + noProgram
                                         + QStringLiteral("Copy the file with \"Copy Files\" and open the copy with a "
                                                          "program of your choice.")});
    EXPECT_TRUE(button("Command9")->isEnabled());
    EXPECT_EQ(opened.count(), 4);
}

// The disc keeps no drive letter: C:\Docs\a.doc and D:\Docs\a.doc have one
// place on it. Of a list that names both (one size, other bytes), the
// writer burns the first and names the second on the disc's error list, so
// the disc's file at that place is the first one's. The second is never
// restored from it, whether the first is ticked too or not, to its own
// folder or to a chosen one: its row fails and says why, and the first
// comes back as ever. "Open Files" does not open the first one's file as
// the second either.
class ViewerPlaceTakenTest : public ViewerRestoreTest {
protected:
    void restoreBothRecordsOfOnePlace(Kind kind)
    {
        const bool enciphered = kind == Kind::Encrypted;
        const QString dDrive = tmpPath(QStringLiteral("d-drive"));
        platform::DriveMap::setOverride(QStringLiteral("C:=%1:fixed;D:=%2:fixed").arg(homeDir(), dDrive));
        const QByteArray first(20, 'A'), second(20, 'B'), other = pattern(30, 1);
        const QString cDocs = QStringLiteral("C:\\Docs\\"), dDocs = QStringLiteral("D:\\Docs\\");
        const QString cFile = homeDir() + QStringLiteral("/Docs/a.doc"), dFile = dDrive + QStringLiteral("/Docs/a.doc");
        writeBytes(dFile, second);
        const QStringList firstRow = listRow(QStringLiteral("Docs/a.doc"), first);
        QStringList secondRow = firstRow;
        secondRow[2] = dDocs;
        const QString disc = burnRecords(kind, {firstRow, secondRow, listRow(QStringLiteral("Docs/b.txt"), other)},
                                         {cFile, dFile, homeDir() + QStringLiteral("/Docs/b.txt")},
                                         QStringLiteral("place-taken"));
        ASSERT_FALSE(disc.isEmpty());
        const QString place = disc + QStringLiteral("/doc/Docs/a.doc") + (enciphered ? QStringLiteral(".dec") : QString());
        ASSERT_TRUE(QFileInfo(place).isFile());
        ASSERT_TRUE(readAll(disc + QStringLiteral("/errorlist1.csv"))
                        .contains("\"Could Not Copy, ITS PLACE ON THE DISC IS TAKEN\",\"a.doc\",\"D:\\Docs\\\""));
        // The originals go, so that what comes back under their names shows.
        ASSERT_TRUE(QFile::remove(cFile));
        ASSERT_TRUE(QFile::remove(dFile));

        FILINF* v = start(disc, enciphered ? kPassword : QString());
        ASSERT_FALSE(enciphered && v->FileCipherKey.isEmpty());
        const QString failed = enciphered ? QStringLiteral("Failed to Decrypt") : QStringLiteral("Failed to Copy");
        const QString restored = enciphered ? QStringLiteral("Decrypted") : QStringLiteral("Copy Success");
        const QString why = place + QStringLiteral(": holds the file of an earlier record of the list");
        // Ticks exactly the a.doc rows of these folders.
        auto tickOnly = [this](const QStringList& folders) {
            choose("Combo2", QStringLiteral("All Files"));
            viewer::DiscFileModel* m = list3();
            for (int r = 0; r < m->count(); ++r) {
                const bool wanted = m->index(r, 0).data().toString() == QLatin1String("a.doc")
                                    && folders.contains(m->index(r, 1).data().toString());
                m->setData(m->index(r, 0), wanted ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
            }
        };
        // The result of the row of a folder, and the reason it gives.
        auto resultOf = [this](const QString& folder) {
            QAbstractItemModel* m = child<QTreeView>("list9")->model();
            for (int r = 0; r < m->rowCount(); ++r) {
                if (m->index(r, 2).data().toString() == folder)
                    return QStringList{m->index(r, 1).data().toString(), m->index(r, 1).data(Qt::ToolTipRole).toString()};
            }
            return QStringList{QStringLiteral("<no row>")};
        };
        // What a folder holds of a.doc and its numbered names.
        auto entries = [](const QString& folder) {
            return QDir(folder).entryList({QStringLiteral("a*")}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        };

        struct Case {
            const char* what;
            bool firstTicked;
            bool original; // else a chosen folder
        };
        const Case cases[] = {
            {"both ticked, to their own folders", true, true},
            {"the second alone, to its own folder", false, true},
            {"both ticked, to one chosen folder", true, false},
            {"the second alone, to a chosen folder", false, false},
        };
        int n = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const QString chosen = tmpPath(QStringLiteral("chosen%1").arg(++n));
            if (!c.original)
                QDir().mkpath(chosen);
            tickOnly(c.firstTicked ? QStringList{cDocs, dDocs} : QStringList{dDocs});
            restore(c.original ? QString() : chosen);
            EXPECT_EQ(resultOf(dDocs), (QStringList{failed, why}));
            if (c.firstTicked) {
                EXPECT_EQ(resultOf(cDocs).value(0), restored);
            }
            EXPECT_EQ(label("Label14"), QStringLiteral("1"));
            EXPECT_EQ(label("Label23"), c.firstTicked ? QStringLiteral("1") : QStringLiteral("0"));
            // Only the first record's file came back, under its own name.
            const QString firstTarget = c.original ? homeDir() + QStringLiteral("/Docs") : chosen;
            EXPECT_EQ(entries(firstTarget), c.firstTicked ? QStringList{QStringLiteral("a.doc")} : QStringList())
                << entries(firstTarget).join('|').toStdString();
            if (c.firstTicked) {
                EXPECT_EQ(readAll(firstTarget + QStringLiteral("/a.doc")), first);
            }
            EXPECT_TRUE(entries(dDrive + QStringLiteral("/Docs")).isEmpty())
                << entries(dDrive + QStringLiteral("/Docs")).join('|').toStdString();
            // The second stays ticked in the disc's file list, as a failed file does.
            int stillTicked = 0;
            for (int r = 0; r < list3()->count(); ++r)
                stillTicked += list3()->isTicked(r) ? 1 : 0;
            EXPECT_EQ(stillTicked, 1);
            QFile::remove(cFile);
            for (const QString& e : entries(dDrive + QStringLiteral("/Docs")))
                QFile::remove(dDrive + QStringLiteral("/Docs/") + e);
            back();
        }

        // Opening files: the first one's file once, never as the second.
        QSignalSpy opened(v, &FILINF::openEnded);
        desktop.opened.clear();
        boxes.clear();
        boxes.answers = {platform::MsgYes};
        tickOnly({cDocs, dDocs});
        button("Command9")->click();
        ASSERT_TRUE(waitUntil([&] { return opened.count() == 1; }, 20000));
        ASSERT_EQ(desktop.opened.size(), 1) << desktop.opened.size();
        if (enciphered)
            EXPECT_EQ(readAll(desktop.opened[0].toLocalFile()), first);
        else
            EXPECT_EQ(desktop.opened[0], QUrl::fromLocalFile(place));
        const QString refusedOpen = QStringLiteral("Failed to open file : a.doc (D:\\Docs\\)\n") + why + QLatin1Char('.');
        EXPECT_EQ(boxes.texts(),
                  (QStringList{QStringLiteral("Opening multiple files can take time, do you wish to proceed?"), refusedOpen}));
        desktop.opened.clear();
        boxes.clear();
        tickOnly({dDocs});
        button("Command9")->click();
        ASSERT_TRUE(waitUntil([&] { return opened.count() == 2; }, 20000));
        EXPECT_TRUE(desktop.opened.isEmpty()) << desktop.opened.size();
        EXPECT_EQ(boxes.texts(), QStringList{refusedOpen});
        EXPECT_EQ(viewerEnded, 0);
    }
};

TEST_F(ViewerPlaceTakenTest, OnAFullBackupDisc)
{
    restoreBothRecordsOfOnePlace(Kind::Full);
}

TEST_F(ViewerPlaceTakenTest, OnAnEncryptedDisc)
{
    restoreBothRecordsOfOnePlace(Kind::Encrypted);
}

TEST_F(ViewerRestoreTest, AHostileDiscRestoresNothingOutsideItsTarget)
{
    // A disc made by hand: a list that climbs out of its folders, names
    // another drive, and a link on the disc to a file elsewhere.
    const QString made = tmpPath(QStringLiteral("made"));
    const QString outside = tmpPath(QStringLiteral("outside"));
    writeBytes(outside + QStringLiteral("/secret.txt"), "secret");
    writeNfo(made, QStringLiteral("FullBackup Manual"), QStringLiteral("1 of 1"), QStringLiteral("Dated 1/1/2024"));
    writeBytes(made + QStringLiteral("/txt/Stuff/fine.txt"), "fine");
    writeBytes(made + QStringLiteral("/txt/escape/evil.txt"), "evil");
    QDir().mkpath(made + QStringLiteral("/txt/Docs"));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/secret.txt"), made + QStringLiteral("/txt/Docs/link.txt")));
    writeList(made + QStringLiteral("/Fullbackuplist1.csv"),
              {{QStringLiteral("evil.txt"), QStringLiteral("4"), QStringLiteral("C:\\..\\..\\escape\\"),
                QStringLiteral("txt"), QStringLiteral("01/01/2024")},
               {QStringLiteral("..\\..\\evil.txt"), QStringLiteral("4"), QStringLiteral("C:\\Stuff\\"),
                QStringLiteral("txt"), QStringLiteral("01/01/2024")},
               {QStringLiteral("evil.txt"), QStringLiteral("4"), QStringLiteral("C:\\Stuff\\"), QStringLiteral("../txt"),
                QStringLiteral("01/01/2024")},
               {QStringLiteral("link.txt"), QStringLiteral("6"), QStringLiteral("C:\\Docs\\"), QStringLiteral("txt"),
                QStringLiteral("01/01/2024")},
               {QStringLiteral("fine.txt"), QStringLiteral("4"), QStringLiteral("D:\\Stuff\\"), QStringLiteral("txt"),
                QStringLiteral("01/01/2024")}});
    const QString image = tmpPath(QStringLiteral("hostile.iso"));
    QProcess mk;
    mk.start(QStringLiteral("xorriso"), {QStringLiteral("-as"), QStringLiteral("mkisofs"), QStringLiteral("-R"),
                                         QStringLiteral("-J"), QStringLiteral("-o"), image, made});
    ASSERT_TRUE(mk.waitForFinished(60000) && mk.exitCode() == 0) << mk.readAllStandardError().toStdString();
    const QString disc = extractDisc(image, QStringLiteral("hostile"));
    ASSERT_TRUE(QFileInfo(disc + QStringLiteral("/txt/Docs/link.txt")).isSymLink());

    start(disc);
    tick();
    // The records that climb out of their folders are damaged: chosen with
    // the rest, each fails, saying why, and nothing is written for them.
    QStringList chosenRows;
    for (int r = 0; r < list3()->count(); ++r)
        if (list3()->isTicked(r))
            chosenRows << list3()->index(r, 0).data().toString();
    EXPECT_EQ(chosenRows.size(), 5);

    const QString target = tmpPath(QStringLiteral("target"));
    QDir().mkpath(target);
    restore(target);
    QVector<QStringList> r = results();
    ASSERT_EQ(r.size(), 5);
    QAbstractItemModel* list9 = child<QTreeView>("list9")->model();
    for (int row = 0; row < 3; ++row) { // the damaged records (no size) come first
        EXPECT_TRUE(r[row][0].startsWith(QLatin1String("Damaged list record "))) << r[row][0].toStdString();
        EXPECT_EQ(r[row][1], QStringLiteral("Failed to Copy"));
        EXPECT_EQ(list9->index(row, 1).data(Qt::ToolTipRole).toString(), r[row][0]); // why
    }
    r = r.mid(3);
    EXPECT_EQ(r[0], (QStringList{QStringLiteral("fine.txt"), QStringLiteral("Copy Success")}));
    EXPECT_EQ(r[1][0], QStringLiteral("link.txt"));
    EXPECT_TRUE(r[1][1].contains(QLatin1String("leads outside the disc"))) << r[1][1].toStdString();
    EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("fine.txt")});
    EXPECT_EQ(label("Label14"), QStringLiteral("4"));
    // Nothing was written beside the target or the disc.
    EXPECT_EQ(QDir(tmpPath(QString())).entryList(QStringList{QStringLiteral("evil*")}, QDir::AllEntries),
              QStringList());
    EXPECT_EQ(readAll(outside + QStringLiteral("/secret.txt")), QByteArray("secret"));

    // To its original folder: the drive D: is not on this machine, the user
    // is asked for the folder that stands for it; cancelled, there is none.
    back();
    tick({QStringLiteral("fine.txt")});
    restore();
    EXPECT_EQ(desktop.pickerTitles.value(1), QStringLiteral("Select the folder that stands for drive D:"));
    EXPECT_EQ(results(), (QVector<QStringList>{{QStringLiteral("fine.txt"), QStringLiteral("Target Directory Does not Exist")}}));
    // Given a folder, the file goes below it and nowhere else.
    back();
    const QString dDrive = tmpPath(QStringLiteral("d-drive"));
    QDir().mkpath(dDrive + QStringLiteral("/Stuff"));
    desktop.folders.push_back(dDrive);
    tick({QStringLiteral("fine.txt")});
    restore();
    EXPECT_EQ(results(), (QVector<QStringList>{{QStringLiteral("fine.txt"), QStringLiteral("Copy Success")}}));
    EXPECT_EQ(readAll(dDrive + QStringLiteral("/Stuff/fine.txt")), QByteArray("fine"));
}

TEST_F(ViewerRestoreTest, ADiscThatGivesOutMidRestoreLeavesNoPartialFile)
{
    const QByteArray small = pattern(10, 1), cut = pattern(3000000, 2), big = pattern(3100000, 3);
    const QString disc = burnDisc(Kind::Full,
                                  {{QStringLiteral("Docs/small.txt"), small},
                                   {QStringLiteral("Docs/cut.bin"), cut},
                                   {QStringLiteral("Docs/big.bin"), big}},
                                  QStringLiteral("gives-out"));
    ASSERT_FALSE(disc.isEmpty());
    const QString docs = homeDir() + QStringLiteral("/Docs");
    QDir(docs).removeRecursively();
    QDir().mkpath(docs);
    FILINF* v = start(disc);

    // The disc's data ends in the middle of a file.
    viewer::restore::setChunkHook([&](const QString& file, qint64 done) {
        if (file.endsWith(QLatin1String("cut.bin")) && done == viewer::restore::kChunkBytes)
            QFile::resize(file, 1500000);
    });
    tick({QStringLiteral("small.txt"), QStringLiteral("cut.bin")});
    restore();
    EXPECT_EQ(results(), (QVector<QStringList>{{QStringLiteral("small.txt"), QStringLiteral("Copy Success")},
                                               {QStringLiteral("cut.bin"), QStringLiteral("Failed to Copy")}}));
    EXPECT_FALSE(QFileInfo::exists(docs + QStringLiteral("/cut.bin")));
    EXPECT_TRUE(leftovers(docs).isEmpty()) << leftovers(docs).join('|').toStdString();

    // The disc goes while a file is copied: the viewer's disc watch ends the
    // program, the window goes and takes the unfinished file with it. A
    // removed folder still gives the bytes of a file open in it, which a
    // disc that is gone does not: the copy is held until the window going
    // has stopped it, or it could finish the file before.
    std::atomic<bool> ended{false};
    std::atomic<viewer::restore::RestoreJob*> job{nullptr};
    disctools::setEndProgramHandler([&] {
        ++viewerEnded;
        ended = true;
    });
    viewer::restore::setChunkHook([&](const QString& file, qint64) {
        if (file.endsWith(QLatin1String("big.bin")) && QFileInfo::exists(disc)) {
            QDir(disc).removeRecursively();
            waitFor(ended);
            for (int i = 0; i < 2000 && !(job.load() && job.load()->stopRequested()); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    back();
    tick({QStringLiteral("big.bin")});
    button("Command2")->click();
    child<QCheckBox>("Check1")->click();
    button("Command8")->click();
    ASSERT_TRUE(waitUntil([&] { return viewerEnded > 0; }, 20000));
    EXPECT_TRUE(v->jobRunning());
    for (auto* j : v->findChildren<viewer::restore::RestoreJob*>())
        if (j->isRunning())
            job = j;
    ASSERT_NE(job.load(), nullptr);
    closeViewer();
    EXPECT_FALSE(QFileInfo::exists(docs + QStringLiteral("/big.bin")));
    EXPECT_TRUE(leftovers(docs).isEmpty()) << leftovers(docs).join('|').toStdString();
    EXPECT_EQ(QDir(docs).entryList(QDir::Files | QDir::Hidden), (QStringList{QStringLiteral("small.txt")}));
}

TEST_F(ViewerRestoreTest, TheDiscCheckFindsEachMissingOrShortFileAndCanBeStopped)
{
    const QString disc = burnDisc(Kind::Full,
                                  {{QStringLiteral("Docs/a.doc"), pattern(2100000, 1)},
                                   {QStringLiteral("Docs/b.txt"), "bb"},
                                   {QStringLiteral("c.pdf"), "ccc"}},
                                  QStringLiteral("check"));
    ASSERT_FALSE(disc.isEmpty());
    FILINF* v = start(disc);
    QSignalSpy ended(v, &FILINF::verifyEnded);
    auto check = [&] {
        const int before = int(ended.count());
        button("Command3")->click();
        EXPECT_TRUE(shown("Frame2"));
        EXPECT_TRUE(waitUntil([&] { return ended.count() > before; }, 30000));
    };

    // A clean disc says so.
    check();
    EXPECT_EQ(v->statusText(), QStringLiteral("File Check Completed, every file on the Disk verified"));
    EXPECT_EQ(rows("List5"), (QVector<QStringList>{{QStringLiteral("\\doc\\Docs\\a.doc"), QStringLiteral("2100000")},
                                                   {QStringLiteral("\\txt\\Docs\\b.txt"), QStringLiteral("2")},
                                                   {QStringLiteral("\\pdf\\c.pdf"), QStringLiteral("3")}}));
    auto* list5 = child<QTreeView>("List5");
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(list5->model()->index(r, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked) << r;
    // A click on a tick box changes nothing.
    list5->model()->setData(list5->model()->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(list5->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(label("Label20"), QStringLiteral("3"));
    EXPECT_EQ(label("Label22"), QStringLiteral("3"));
    EXPECT_EQ(label("Label16"), QStringLiteral("0"));
    EXPECT_TRUE(button("Command4")->isEnabled());
    EXPECT_TRUE(button("Command6")->isEnabled());
    EXPECT_FALSE(button("Command14")->isEnabled());

    // A short file and a missing one are each named.
    QFile::resize(disc + QStringLiteral("/txt/Docs/b.txt"), 1);
    QFile::remove(disc + QStringLiteral("/pdf/c.pdf"));
    check();
    EXPECT_EQ(rows("List6"), (QVector<QStringList>{{QStringLiteral("\\txt\\Docs\\b.txt"), QStringLiteral("Size Incorrect")},
                                                   {QStringLiteral("\\pdf\\c.pdf"), QStringLiteral("File Missing")}}));
    EXPECT_EQ(label("Label16"), QStringLiteral("2"));
    EXPECT_EQ(label("Label22"), QStringLiteral("1"));
    // The disc's own error list records none of them.
    EXPECT_EQ(v->statusText(), QStringLiteral("File Check Completed, Disk logs are incorrect"));
    boxes.clear();
    child<QTreeView>("List6")->clicked(child<QTreeView>("List6")->model()->index(0, 0));
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("View the error logs for more information on these files")});

    // Stopped in the middle of the first file.
    std::atomic<bool> reached{false}, released{false};
    holdTheFirstReadOf(QStringLiteral("a.doc"), reached, released);
    button("Command3")->click();
    ASSERT_TRUE(waitUntil([&] { return reached.load(); }, 20000));
    // While it runs: no second check, no leaving, no session change.
    EXPECT_FALSE(button("Command4")->isEnabled());
    EXPECT_FALSE(button("Command6")->isEnabled());
    EXPECT_FALSE(button("Command3")->isEnabled());
    EXPECT_FALSE(child<QComboBox>("Combo4")->isEnabled());
    button("Command14")->click();
    released = true;
    ASSERT_TRUE(waitUntil([&] { return ended.count() == 3; }, 20000));
    EXPECT_EQ(v->VerifyStop, 1);
    EXPECT_EQ(v->statusText(), QStringLiteral("Stage 2: Checking Disk for missing/incorrect file sizes"));
    EXPECT_EQ(label("Label22"), QStringLiteral("0"));
    EXPECT_FALSE(list5->isEnabled());
    EXPECT_TRUE(button("Command4")->isEnabled());
    EXPECT_TRUE(button("Command6")->isEnabled());
    EXPECT_FALSE(button("Command14")->isEnabled());
    button("Command6")->click();
    EXPECT_TRUE(shown("Frame1"));
    EXPECT_FALSE(shown("Frame2"));
    EXPECT_EQ(viewerEnded, 0);
}

// A read of the disc that does not come back (a scratched disc the drive
// retries for minutes) holds up neither the window nor the end: "Stop Verify"
// ends the check at once, "Exit" is there and ends the program, and the
// window goes without waiting for the read, which ends on its own later.
TEST_F(ViewerRestoreTest, StopVerifyAndExitAnswerWhileAReadOfTheDiscIsHeldUp)
{
    const QString disc = burnDisc(Kind::Full,
                                  {{QStringLiteral("Docs/a.doc"), pattern(2100000, 1)}, {QStringLiteral("Docs/b.txt"), "bb"}},
                                  QStringLiteral("held"));
    ASSERT_FALSE(disc.isEmpty());
    FILINF* v = start(disc);
    QSignalSpy ended(v, &FILINF::verifyEnded);
    std::atomic<bool> reached{false}, released{false};
    holdTheFirstReadOf(QStringLiteral("a.doc"), reached, released);
    button("Command3")->click();
    ASSERT_TRUE(waitUntil([&] { return reached.load(); }, 20000));
    EXPECT_FALSE(button("Command4")->isEnabled());
    // The read is still held: the stop ends the check now.
    button("Command14")->click();
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(v->jobRunning());
    EXPECT_TRUE(button("Command4")->isEnabled());
    EXPECT_TRUE(button("Command6")->isEnabled());
    EXPECT_TRUE(button("Command3")->isEnabled());
    EXPECT_FALSE(child<QTreeView>("List5")->isEnabled()); // a stopped check: greyed, no verdict
    button("Command4")->click();
    EXPECT_EQ(viewerEnded, 1);
    // The window goes while the read is still held: it does not wait.
    closeViewer();
    EXPECT_TRUE(disctools::readsStillRunning());
    released = true;
    EXPECT_TRUE(waitUntil([] { return !disctools::readsStillRunning(); }, 20000));
    settle();
}

// ---------------------------------------------------------------- damaged copies

// Copies of one burnt disc, each damaged after the burn, read with the
// viewer: what the user reads at the start, what a restore of "All Files"
// to an empty folder brings back, what the disc check finds, and how the
// program ends. Each damage is named; only a sound copy restores every file
// asked for, ends its check "every file on the Disk verified" (or with every
// problem in its error list) and the program with 0.
class ViewerDamagedDiscTest : public ViewerRestoreTest {
protected:
    struct Damage {
        const char* what;
        std::function<void(const QString& disc)> spoil;
        QStringList said;     // the start's messages, each as it begins
        int offered;          // the files "All Files" shows; -1: the start ended the viewer
        int restored;         // of them, the files the restore of them all brings back
        QStringList problems; // the check's problems (List6's "  Error" column)
        QString verdict;      // the status at the check's end
        int exitStatus;
        QStringList leftOut = {}; // files not ticked for the restore (those the disc cannot hold)
    };

    // Burns one disc of the kind holding `count` files of the home folder
    // (named "file NN" in Docs, of three extensions); its image. The files
    // in `gone` are taken away after the listing, before the burn.
    QString burnFiles(Kind kind, int count, const QSet<int>& gone = {})
    {
        QVector<QPair<QString, QByteArray>> files;
        static const char* const exts[] = {"doc", "txt", "pdf"};
        for (int i = 0; i < count; ++i)
            files.push_back({QStringLiteral("Docs/file %1.%2").arg(i + 1, 2, 10, QLatin1Char('0')).arg(QLatin1String(exts[i % 3])),
                             pattern(40 + i, i)});
        if (gone.isEmpty()) {
            if (burnDisc(kind, files, QStringLiteral("sound")).isEmpty())
                return QString();
        } else {
            // As burnDisc does for an incremental disc, with the files gone
            // between the listing and the burn.
            EXPECT_EQ(kind, Kind::Incremental);
            ctx().BackupMode = 7;
            ctx().BackupKindText = QStringLiteral("Incremental Manual");
            QVector<QStringList> rows, set;
            for (const auto& [rel, content] : files)
                rows << listRow(rel, content);
            for (const QStringList& r : rows)
                set << (QStringList(r) << QStringLiteral("1/1/2024") << QStringLiteral("Disk 1"));
            writeList(bin() + QStringLiteral("/Incbackuplist1.csv"), rows);
            writeList(bin() + QStringLiteral("/IncFulllist.csv"), set);
            for (int i : gone)
                EXPECT_TRUE(QFile::remove(homeDir() + QLatin1Char('/') + files[i].first));
            if (burnOneDisc(QStringLiteral("CDWRITEINC"), QStringLiteral("StartBurnFromIncremental"), kDate).isEmpty())
                return QString();
        }
        return burner::VirtualDrives::ejectedImages(kDrive).value(0);
    }

    // Reads a fresh copy of the disc image, spoilt, for each case.
    void readDamagedCopies(const QString& image, const std::vector<Damage>& cases, const QString& password = QString())
    {
        int n = 0;
        for (const Damage& c : cases) {
            SCOPED_TRACE(c.what);
            closeViewer();
            forgetLastStart();
            const QString disc = extractDisc(image, QStringLiteral("copy-%1-%2").arg(QFileInfo(image).fileName()).arg(++n));
            c.spoil(disc);
            FILINF* v = startViewer(disc);
            if (!password.isEmpty() && viewerEnded == 0 && v->passkey()) {
                v->passkey()->passwordBox()->setText(password);
                QTest::keyClick(v->passkey()->passwordBox(), Qt::Key_Return);
            }
            const QStringList said = boxes.texts();
            EXPECT_EQ(said.size(), c.said.size()) << said.join(QStringLiteral(" | ")).toStdString();
            for (int i = 0; i < said.size() && i < c.said.size(); ++i)
                EXPECT_TRUE(said[i].startsWith(c.said[i])) << said[i].toStdString();
            if (c.offered < 0) {
                EXPECT_GT(viewerEnded, 0);
                EXPECT_EQ(disctools::exitStatus(), c.exitStatus);
                continue;
            }
            ASSERT_TRUE(startupLoaded());
            EXPECT_EQ(viewerEnded, 0);
            choose("Combo2", QStringLiteral("All Files"));
            EXPECT_EQ(label12(), QString::number(c.offered));

            // Every file shown ticked with a double-click on the list, and
            // copied to an empty folder: each one not brought back is
            // counted and named with its reason.
            if (c.offered > 0) {
                v->List3_DblClick();
                for (int r = 0; r < list3()->count(); ++r) {
                    if (c.leftOut.contains(list3()->index(r, 0).data().toString()))
                        list3()->setData(list3()->index(r, 0), Qt::Unchecked, Qt::CheckStateRole);
                }
                const QString target = tmpPath(QStringLiteral("restored-%1-%2").arg(QFileInfo(image).fileName()).arg(n));
                QDir().mkpath(target);
                restore(target);
                const int asked = c.offered - int(c.leftOut.size());
                EXPECT_EQ(label("Label25"), QString::number(asked));                // "Total Files"
                EXPECT_EQ(label("Label23"), QString::number(c.restored));           // "Success"
                EXPECT_EQ(label("Label14"), QString::number(asked - c.restored));   // "Failed"
                EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden).size(), c.restored);
                QAbstractItemModel* results = child<QTreeView>("list9")->model();
                int failed = 0;
                for (int r = 0; r < results->rowCount(); ++r) {
                    const QString result = results->index(r, 1).data().toString();
                    if (result == QLatin1String("Copy Success") || result == QLatin1String("Decrypted"))
                        continue;
                    ++failed;
                    EXPECT_EQ(result, password.isEmpty() ? QStringLiteral("Failed to Copy") : QStringLiteral("Failed to Decrypt"))
                        << results->index(r, 0).data().toString().toStdString();
                    EXPECT_FALSE(results->index(r, 1).data(Qt::ToolTipRole).toString().isEmpty()) << r; // why
                    EXPECT_EQ(results->index(r, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked) << r;
                }
                EXPECT_EQ(failed, asked - c.restored);
                back();
            }

            QSignalSpy ended(v, &FILINF::verifyEnded);
            button("Command3")->click();
            ASSERT_TRUE(waitUntil([&] { return ended.count() > 0; }, 30000));
            EXPECT_EQ(v->statusText(), c.verdict);
            EXPECT_EQ(column("List6", 1), c.problems);
            EXPECT_EQ(label("Label16"), QString::number(c.problems.size())); // "Errors Found"
            // The list's own problem names what it lacks as the start did,
            // whole when pointed at.
            QAbstractItemModel* problems = child<QTreeView>("List6")->model();
            for (int r = 0; r < problems->rowCount(); ++r) {
                const QString problem = problems->index(r, 1).data().toString();
                if (problem != QLatin1String("List Incomplete") && problem != QLatin1String("List Missing")
                    && problem != QLatin1String("List Damaged"))
                    continue;
                const QString shown = problems->index(r, 0).data().toString();
                EXPECT_EQ(problems->index(r, 0).data(Qt::ToolTipRole).toString(), shown);
                EXPECT_TRUE(said.join(QLatin1Char('|')).contains(shown + QStringLiteral(". "))) << shown.toStdString();
            }
            button("Command4")->click(); // the check view's Exit
            EXPECT_EQ(viewerEnded, 1);
            EXPECT_EQ(disctools::exitStatus(), c.exitStatus);
        }
    }

    // A list of a copy, line by line (each with its line end).
    static QList<QByteArray> lines(const QString& path)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        QList<QByteArray> out;
        while (!f.atEnd())
            out << f.readLine();
        return out;
    }
    static void rewrite(const QString& path, const QList<QByteArray>& lines)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        for (const QByteArray& l : lines)
            f.write(l);
    }
    // The list keeps its first n records and nothing after them.
    static std::function<void(const QString&)> keepRecords(const QString& list, int n)
    {
        return [list, n](const QString& d) { rewrite(d + QLatin1Char('/') + list, lines(d + QLatin1Char('/') + list).mid(0, n)); };
    }
    // The list ends in the middle of its last record.
    static std::function<void(const QString&)> cutInsideLastRecord(const QString& list)
    {
        return [list](const QString& d) {
            QList<QByteArray> l = lines(d + QLatin1Char('/') + list);
            ASSERT_FALSE(l.isEmpty());
            l.last() = l.last().left(l.last().size() / 2);
            rewrite(d + QLatin1Char('/') + list, l);
        };
    }
    // A UTF-8 byte-order mark before the list's first record.
    static std::function<void(const QString&)> markBeforeFirstRecord(const QString& list)
    {
        return [list](const QString& d) {
            QList<QByteArray> l = lines(d + QLatin1Char('/') + list);
            ASSERT_FALSE(l.isEmpty());
            l.first().prepend("\xEF\xBB\xBF");
            rewrite(d + QLatin1Char('/') + list, l);
        };
    }
    // Both the disc's list and the set's list keep their first n records.
    static std::function<void(const QString&)> keepAlike(const QString& list, const QString& setList, int n)
    {
        return [list, setList, n](const QString& d) {
            keepRecords(list, n)(d);
            keepRecords(setList, n)(d);
        };
    }
    static std::function<void(const QString&)> removed(const QString& file)
    {
        return [file](const QString& d) { EXPECT_TRUE(QFile::remove(d + QLatin1Char('/') + file)) << file.toStdString(); };
    }
    // DISK.NFO with another line 2.
    static std::function<void(const QString&)> discPlace(const QString& place)
    {
        return [place](const QString& d) {
            QList<QByteArray> l = lines(d + QStringLiteral("/DISK.NFO"));
            ASSERT_GE(l.size(), 2);
            l[1] = "\"" + place.toUtf8() + "\"\r\n";
            rewrite(d + QStringLiteral("/DISK.NFO"), l);
        };
    }

    // What the start says of a disc list that lost records.
    static QString incomplete(const QString& list, int kept, int of, const QString& setList)
    {
        return QStringLiteral("Disk logs are incorrect, the file list of this Disk is incomplete\n\n%1 names %2 of the %3 "
                              "files %4 gives Disk 1. Only the files it names are shown and can be copied.")
            .arg(list)
            .arg(kept)
            .arg(of)
            .arg(setList);
    }
    // ... of a disc list with damaged records: how many of how many, and
    // their numbers as the list counts its lines ("4, 31 and 61").
    static QString damagedRecords(const QString& list, int damaged, int of, const QString& numbers)
    {
        const QString records = damaged == 1 ? QStringLiteral("record") : QStringLiteral("records");
        return QStringLiteral("Disk logs are incorrect, the file list of this Disk holds damaged records\n\n%1 holds %2 "
                              "damaged %3 of %4: %3 %5. %6")
            .arg(list, QString::number(damaged), records, QString::number(of), numbers,
                 damaged == 1 ? QStringLiteral("It is shown greyed, and no file can be copied from it.")
                              : QStringLiteral("They are shown greyed, and no file can be copied from them."));
    }
    // ... of a session whose set's list is gone.
    static QString setListMissing(const QString& list, const QString& setList)
    {
        return QStringLiteral("Disk logs are incorrect, the complete list of the set is missing\n\nThis session holds no "
                              "%1 to hold %2 against. Only the files %2 names are shown and can be copied.")
            .arg(setList, list);
    }
    // ... of a session whose set's list is at fault: what is wrong with it,
    // and what is shown instead.
    static QString setListDamaged(const QString& list, const QString& setList, const QStringList& faults)
    {
        return QStringLiteral("Disk logs are incorrect, the complete list of the set is damaged\n\n%1. The files of "
                              "this Disk are shown as %2 names them; \"Search Complete List\" shows %3 as it is.")
            .arg(faults.join(QStringLiteral(". ")), list, setList);
    }
    // ... of a disc whose own list is not there.
    static QString ownListMissing(int disc, int of, const QString& list)
    {
        return QStringLiteral("Disk logs are incorrect, the file list of this Disk is missing\n\nDISK.NFO gives Disk %1 "
                              "of %2, and this session holds no %3")
            .arg(disc)
            .arg(of)
            .arg(list);
    }
    static QStringList notListed(int files) { return QStringList(files, QStringLiteral("File Not Listed")); }

    const QString kVerified = QStringLiteral("File Check Completed, every file on the Disk verified");
    const QString kIncorrect = QStringLiteral("File Check Completed, Disk logs are incorrect");
};

TEST_F(ViewerDamagedDiscTest, EachDamageOfAFullDiscIsNamedAndEndsWithOne)
{
    constexpr int kFiles = 66;
    const QString image = burnFiles(Kind::Full, kFiles);
    ASSERT_FALSE(image.isEmpty());
    const QString list = QStringLiteral("Fullbackuplist1.csv");
    const QString setList = QStringLiteral("Fulllist.csv");
    const QString nfo = QStringLiteral("/DISK.NFO");
    auto writeNfoBytes = [this, nfo](const QByteArray& bytes) {
        return [this, nfo, bytes](const QString& d) {
            QFile::remove(d + nfo);
            writeBytes(d + nfo, bytes);
        };
    };
    const QStringList unusable3(3, QStringLiteral("Record Unusable"));
    const std::vector<Damage> cases = {
        {"a sound copy", [](const QString&) {}, {}, kFiles, kFiles, {}, kVerified, 0},
        {"its list cut at a record's end", keepRecords(list, 40), {incomplete(list, 40, kFiles, setList)}, 40, 40,
         {QStringLiteral("List Incomplete")}, kIncorrect, 1},
        {"its list emptied", keepRecords(list, 0), {incomplete(list, 0, kFiles, setList)}, 0, 0,
         {QStringLiteral("List Incomplete")}, kIncorrect, 1},
        {"its list cut in the middle of a record",
         [list](const QString& d) {
             QList<QByteArray> l = lines(d + QLatin1Char('/') + list);
             const QByteArray half = l[40].left(l[40].size() / 2);
             l = l.mid(0, 40);
             l << half;
             rewrite(d + QLatin1Char('/') + list, l);
         },
         {incomplete(list, 41, kFiles, setList), damagedRecords(list, 1, 41, QStringLiteral("41"))}, 41, 40,
         {QStringLiteral("List Incomplete"), QStringLiteral("Record Unusable")}, kIncorrect, 1},
        {"its list cut inside its last record", cutInsideLastRecord(list),
         {damagedRecords(list, 1, kFiles, QStringLiteral("66"))}, kFiles, kFiles - 1, {QStringLiteral("Record Unusable")},
         kIncorrect, 1},
        {"a byte-order mark before its first record", markBeforeFirstRecord(list),
         {damagedRecords(list, 1, kFiles, QStringLiteral("1"))}, kFiles, kFiles - 1, {QStringLiteral("Record Unusable")},
         kIncorrect, 1},
        {"garbage in place of three records",
         [list](const QString& d) {
             QList<QByteArray> l = lines(d + QLatin1Char('/') + list);
             for (int i : {3, 30, 60})
                 l[i] = QByteArray("\x01\xfe\"garbage\"\"x,,\r\n");
             rewrite(d + QLatin1Char('/') + list, l);
         },
         {damagedRecords(list, 3, kFiles, QStringLiteral("4, 31 and 61"))}, kFiles, kFiles - 3, unusable3, kIncorrect, 1},
        {"a record pointing outside its folders",
         [list](const QString& d) {
             QList<QByteArray> l = lines(d + QLatin1Char('/') + list);
             ASSERT_TRUE(l[10].contains("\"C:\\Docs\\\""));
             l[10].replace("\"C:\\Docs\\\"", "\"C:\\..\\..\\escape\\\"");
             rewrite(d + QLatin1Char('/') + list, l);
         },
         {damagedRecords(list, 1, kFiles, QStringLiteral("11"))}, kFiles, kFiles - 1, {QStringLiteral("Record Unusable")},
         kIncorrect, 1},
        // Lists that lost records alike hold each other whole: the files of
        // the disc that no list names are what tells.
        {"its list and the set's list cut alike", keepAlike(list, setList, 20), {}, 20, 20, notListed(kFiles - 20),
         kIncorrect, 1},
        {"the set's list gone and its list cut", [list, setList](const QString& d) {
             removed(setList)(d);
             keepRecords(list, 12)(d);
         },
         {setListMissing(list, setList)}, 12, 12, QStringList{QStringLiteral("List Missing")} + notListed(kFiles - 12),
         kIncorrect, 1},
        // The set's list is read as the disc's own lists are: one that
        // names fewer files of this disc than its list, a disc the set has
        // not, or holds a damaged record is named, and the check says so.
        {"the set's list emptied", keepRecords(setList, 0),
         {setListDamaged(list, setList, {QStringLiteral("Fulllist.csv names no file of Disk 1")})}, kFiles, kFiles,
         {QStringLiteral("List Incomplete")}, kIncorrect, 1},
        {"the set's list of blank lines only",
         [setList](const QString& d) { rewrite(d + QLatin1Char('/') + setList, {"\r\n", "\r\n", "\n"}); },
         {setListDamaged(list, setList, {QStringLiteral("Fulllist.csv names no file of Disk 1")})}, kFiles, kFiles,
         {QStringLiteral("List Incomplete")}, kIncorrect, 1},
        {"the set's list cut short", keepRecords(setList, 5),
         {setListDamaged(list, setList,
                         {QStringLiteral("Fulllist.csv gives Disk 1 only 5 of the 66 files Fullbackuplist1.csv names")})},
         kFiles, kFiles, {QStringLiteral("List Incomplete")}, kIncorrect, 1},
        {"every record of the set's list on Disk 2 of a disc 1 of 1",
         [setList](const QString& d) {
             QList<QByteArray> l = lines(d + QLatin1Char('/') + setList);
             for (QByteArray& line : l) {
                 ASSERT_TRUE(line.contains("\"Disk 1\""));
                 line.replace("\"Disk 1\"", "\"Disk 2\"");
             }
             rewrite(d + QLatin1Char('/') + setList, l);
         },
         {setListDamaged(list, setList,
                         {QStringLiteral("Fulllist.csv names no file of Disk 1"),
                          QStringLiteral("Fulllist.csv gives 66 records to \"Disk 2\", and this Disk is 1 of 1: records "
                                         "1, 2, 3, 4, 5 and 61 more")})},
         kFiles, kFiles, {QStringLiteral("List Incomplete"), QStringLiteral("List Damaged")}, kIncorrect, 1},
        {"a stray quote in a record of the set's list",
         [setList](const QString& d) {
             QList<QByteArray> l = lines(d + QLatin1Char('/') + setList);
             ASSERT_TRUE(l[3].startsWith("\"file 04."));
             l[3].insert(3, '"');
             rewrite(d + QLatin1Char('/') + setList, l);
         },
         {setListDamaged(list, setList,
                         {QStringLiteral("Fulllist.csv gives Disk 1 only 65 of the 66 files Fullbackuplist1.csv names"),
                          QStringLiteral("Fulllist.csv holds 1 damaged record of 66: record 4")})},
         kFiles, kFiles, {QStringLiteral("List Incomplete"), QStringLiteral("List Damaged")}, kIncorrect, 1},
        {"its list gone", removed(list), {QStringLiteral("No Logs found on Disk ??")}, -1, 0, {}, QString(), 1},
        {"its list under another Disk's number",
         [list](const QString& d) { QFile::rename(d + QLatin1Char('/') + list, d + QStringLiteral("/Fullbackuplist2.csv")); },
         {ownListMissing(1, 1, list)}, -1, 0, {}, QString(), 1},
        {"a damaged KEY", [this](const QString& d) { writeBytes(d + QStringLiteral("/KEY"), QByteArray("\x05\x00""ab", 4)); },
         {QStringLiteral("Private Key failure to load")}, -1, 0, {}, QString(), 1},
        {"its disc information gone", [nfo](const QString& d) { QFile::remove(d + nfo); },
         {QStringLiteral("Disk Information file not found")}, -1, 0, {}, QString(), 1},
        {"a disc number line that cannot be read",
         writeNfoBytes("\"FullBackup Manual\"\r\n\"\xfe\x01#!\"\r\n\"Dated 14/05/2011\"\r\n"),
         {QStringLiteral("Disk Information file damaged\n\nLine 2 of DISK.NFO holds text that is no UTF-8")}, -1, 0,
         {}, QString(), 1},
        {"a disc number larger than the set's", discPlace(QStringLiteral("2 of 1")),
         {QStringLiteral("Disk Information file damaged\n\nLine 2 of DISK.NFO reads \"2 of 1\", a Disk number larger "
                         "than the number of Disks in its set")},
         -1, 0, {}, QString(), 1},
        {"the disc information of the set's second disc", discPlace(QStringLiteral("2 of 2")),
         {ownListMissing(2, 2, QStringLiteral("Fullbackuplist2.csv"))}, -1, 0, {}, QString(), 1},
        {"disc information cut after its first line", writeNfoBytes("\"FullBackup Manual\"\r\n"),
         {QStringLiteral("Disk Information file damaged\n\nDISK.NFO ends before the line that gives the Disk's number")},
         -1, 0, {}, QString(), 1},
        {"disc information emptied", writeNfoBytes(QByteArray()),
         {QStringLiteral("Disk Information file damaged\n\nDISK.NFO is empty")}, -1, 0, {}, QString(), 1},
        {"a first line of 20 MB", writeNfoBytes(QByteArray(20 << 20, 'F') + "\r\n\"1 of 1\"\r\n\"Dated 14/05/2011\"\r\n"),
         {QStringLiteral("Disk Information file damaged\n\nLine 1 of DISK.NFO is longer than any line Corvane writes")},
         -1, 0, {}, QString(), 1},
    };
    readDamagedCopies(image, cases);
}

// Both discs of a two-disc set read clean; each carrying the other's disc
// information is damaged.
TEST_F(ViewerDamagedDiscTest, EachDiscOfATwoDiscSetIsReadByItsOwnNumber)
{
    ctx().BackupMode = 2;
    ctx().BackupKindText = QStringLiteral("FullBackup Manual");
    QMap<int, QVector<QStringList>> discs;
    for (int i = 0; i < 9; ++i) {
        const QString rel = QStringLiteral("Docs/file %1.%2").arg(i).arg(i % 2 ? QStringLiteral("doc") : QStringLiteral("txt"));
        discs[1 + i % 2] << listRow(rel, pattern(30 + i, i));
    }
    writeFullSet(discs);
    setStateRow(QStringLiteral("CDWRITE"), 2, 2, kDate);
    ASSERT_TRUE(burnSet(QStringLiteral("StartBurnFromFilelisting"), 2));
    const QStringList images = burner::VirtualDrives::ejectedImages(kDrive);
    ASSERT_EQ(images.size(), 2); // disc 2 first
    readDamagedCopies(images.at(1),
                      {{"disc 1", [](const QString&) {}, {}, 5, 5, {}, kVerified, 0},
                       {"disc 1 with disc 2's disc information", discPlace(QStringLiteral("2 of 2")),
                        {ownListMissing(2, 2, QStringLiteral("Fullbackuplist2.csv"))}, -1, 0, {}, QString(), 1}});
    readDamagedCopies(images.at(0),
                      {{"disc 2", [](const QString&) {}, {}, 4, 4, {}, kVerified, 0},
                       {"disc 2 with disc 1's disc information", discPlace(QStringLiteral("1 of 2")),
                        {ownListMissing(1, 2, QStringLiteral("Fullbackuplist1.csv"))}, -1, 0, {}, QString(), 1},
                       {"disc 2 of a set of one", discPlace(QStringLiteral("2 of 1")),
                        {QStringLiteral("Disk Information file damaged\n\nLine 2 of DISK.NFO reads \"2 of 1\"")}, -1, 0,
                        {}, QString(), 1}});
}

TEST_F(ViewerDamagedDiscTest, AnIncrementalDiscListThatLostRecordsIsNamed)
{
    // The last file went before the burn: the writer names it on the
    // disc's error list, which accounts for it.
    constexpr int kFiles = 12;
    const QString image = burnFiles(Kind::Incremental, kFiles, {kFiles - 1});
    ASSERT_FALSE(image.isEmpty());
    const QString list = QStringLiteral("Incbackuplist1.csv");
    const QString setList = QStringLiteral("IncFulllist.csv");
    const QStringList gone{QStringLiteral("file 12.pdf")};
    const std::vector<Damage> cases = {
        {"a sound copy with a file it could not copy", [](const QString&) {}, {}, kFiles, kFiles - 1,
         {QStringLiteral("File Missing")}, QStringLiteral("File Check Completed"), 0, gone},
        // Asked for too, the file the writer could not copy is named.
        {"a sound copy, every file asked for", [](const QString&) {}, {}, kFiles, kFiles - 1,
         {QStringLiteral("File Missing")}, QStringLiteral("File Check Completed"), 1},
        {"its list cut at a record's end", keepRecords(list, 7), {incomplete(list, 7, kFiles, setList)}, 7, 7,
         {QStringLiteral("List Incomplete")}, kIncorrect, 1},
        {"its list emptied", keepRecords(list, 0), {incomplete(list, 0, kFiles, setList)}, 0, 0,
         {QStringLiteral("List Incomplete")}, kIncorrect, 1},
        {"a byte-order mark before its first record", markBeforeFirstRecord(list),
         {damagedRecords(list, 1, kFiles, QStringLiteral("1"))}, kFiles, kFiles - 2,
         {QStringLiteral("Record Unusable"), QStringLiteral("File Missing")}, kIncorrect, 1, gone},
        // An incremental session is one by what it holds, not by one file.
        {"the set's list gone", removed(setList), {setListMissing(list, setList)}, kFiles, kFiles - 1,
         {QStringLiteral("List Missing"), QStringLiteral("File Missing")}, kIncorrect, 1, gone},
        {"its list and the set's list cut alike", keepAlike(list, setList, 5), {}, 5, 5, notListed(kFiles - 1 - 5),
         kIncorrect, 1},
    };
    readDamagedCopies(image, cases);
}

TEST_F(ViewerDamagedDiscTest, AnEncryptedDiscListThatLostRecordsIsNamed)
{
    constexpr int kFiles = 12;
    const QString image = burnFiles(Kind::Encrypted, kFiles);
    ASSERT_FALSE(image.isEmpty());
    const QString list = QStringLiteral("Ebackuplist1.csv");
    const QString setList = QStringLiteral("EFulllist.csv");
    const std::vector<Damage> cases = {
        {"a sound copy", [](const QString&) {}, {}, kFiles, kFiles, {}, kVerified, 0},
        {"its list cut at a record's end", keepRecords(list, 7), {incomplete(list, 7, kFiles, setList)}, 7, 7,
         {QStringLiteral("List Incomplete")}, kIncorrect, 1},
        {"its list emptied", keepRecords(list, 0), {incomplete(list, 0, kFiles, setList)}, 0, 0,
         {QStringLiteral("List Incomplete")}, kIncorrect, 1},
        {"its list cut inside its last record", cutInsideLastRecord(list),
         {damagedRecords(list, 1, kFiles, QStringLiteral("12"))}, kFiles, kFiles - 1, {QStringLiteral("Record Unusable")},
         kIncorrect, 1},
        {"the set's list gone", removed(setList), {setListMissing(list, setList)}, kFiles, kFiles,
         {QStringLiteral("List Missing")}, kIncorrect, 1},
        {"its list and the set's list cut alike", keepAlike(list, setList, 7), {}, 7, 7, notListed(kFiles - 7),
         kIncorrect, 1},
    };
    readDamagedCopies(image, cases, kPassword);
}

// An enciphered copy whose last block was garbled on the disc (its zero
// padding with it) deciphers to bytes that are not the file: the restore
// refuses it as damaged ("Failed to Decrypt", its reason on the row), the
// check names it, the program ends with 1, and every other enciphered file of
// the same disc comes back whole.
TEST_F(ViewerDamagedDiscTest, AGarbledLastBlockOfAnEncipheredCopyIsRefusedAndEverySoundFileRestores)
{
    constexpr int kFiles = 12;
    const QString image = burnFiles(Kind::Encrypted, kFiles);
    ASSERT_FALSE(image.isEmpty());
    // File 6 holds 45 bytes: its last block ends with 7 bytes of padding.
    const QString garbled = QStringLiteral("pdf/Docs/file 06.pdf.dec");
    auto garbleLastBlock = [garbled](const QString& d) {
        QFile f(d + QLatin1Char('/') + garbled);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << garbled.toStdString();
        ASSERT_EQ(f.size(), 64);
        ASSERT_TRUE(f.seek(f.size() - 8));
        QByteArray last = f.read(8);
        for (char& c : last)
            c = char(~c);
        ASSERT_TRUE(f.seek(f.size() - 8));
        ASSERT_EQ(f.write(last), 8);
    };
    readDamagedCopies(image,
                      {{"the last block of a copy garbled", garbleLastBlock, {}, kFiles, kFiles - 1,
                        {QStringLiteral("Failed to Decrypt")}, kIncorrect, 1}},
                      kPassword);
    // The row of the garbled copy says why; each other file is its own bytes.
    const QString target = tmpPath(QStringLiteral("restored-%1-1").arg(QFileInfo(image).fileName()));
    static const char* const exts[] = {"doc", "txt", "pdf"};
    for (int i = 0; i < kFiles; ++i) {
        const QString name = QStringLiteral("file %1.%2").arg(i + 1, 2, 10, QLatin1Char('0')).arg(QLatin1String(exts[i % 3]));
        SCOPED_TRACE(name.toStdString());
        if (i == 5)
            EXPECT_FALSE(QFileInfo::exists(target + QLatin1Char('/') + name));
        else
            EXPECT_EQ(readAll(target + QLatin1Char('/') + name), pattern(40 + i, i));
    }
    EXPECT_TRUE(leftovers(target).isEmpty()) << leftovers(target).join('|').toStdString();
}

namespace {

// A file's access and modification times as the file system gives them.
struct FileTimes {
    timespec accessed{};
    timespec modified{};
    bool ok = false;
};
FileTimes timesOf(const QString& path)
{
    struct stat st {};
    FileTimes t;
    t.ok = ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    t.accessed = st.st_atim;
    t.modified = st.st_mtim;
    return t;
}
bool operator==(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}
std::string text(const timespec& t)
{
    return std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec);
}

} // namespace

// A restored file carries its own modification time and the disc's access
// time, whatever the kind of disc, to the original folder or a chosen one,
// under its own name or a numbered one. A plain disc holds each file with
// its own times; an encrypted one holds each file's enciphered copy, burnt
// with its file's times by the encryption pass, or, on a disc an older pass
// made, dated when it was enciphered: its file then takes the start of the
// day the list gives it.
class RestoreTimesTest : public ViewerRestoreTest {
protected:
    void restoresWithTheDiscsTimes(Kind kind)
    {
        const bool enciphered = kind == Kind::Encrypted;
        // Files last changed long ago, each at its own time, as a backup
        // finds them.
        const QVector<QPair<QString, QByteArray>> files = {
            {QStringLiteral("Old/letter.doc"), pattern(2000, 21)},
            {QStringLiteral("Old/Deep/photo.jpg"), pattern(1500000, 31)},
        };
        QVector<QStringList> rows;
        QStringList natives;
        qint64 when = 1300000000; // 2011
        for (const auto& [rel, content] : files) {
            const QString native = makeFile(rel, content);
            const timespec times[2] = {{when + 86400, 0}, {when, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(native).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
            when += 1000000;
            rows << listRow(rel, content, false);
            natives << native;
        }
        const QString disc = burnRecords(kind, rows, natives, QStringLiteral("dated"));
        ASSERT_FALSE(disc.isEmpty());
        // The original folders hold the files still: the restore numbers
        // them. A chosen folder gets them under their own names.
        const QString chosen = tmpPath(QStringLiteral("dated-chosen"));
        QDir().mkpath(chosen);
        start(disc, enciphered ? kPassword : QString());
        for (const QString& target : {QString(), chosen}) {
            SCOPED_TRACE(target.isEmpty() ? "original folders" : "a chosen folder");
            // What the disc holds of each file, read before the restore reads
            // the files (a read may change the access time of a disc read
            // back into a folder); a plain disc holds the file's own
            // modification time.
            QVector<FileTimes> onDisc;
            for (int i = 0; i < files.size(); ++i) {
                const QString path = viewer::restore::discPath(disc, rows[i][2], rows[i][3], rows[i][0], enciphered);
                onDisc << timesOf(path);
                ASSERT_TRUE(onDisc.last().ok) << path.toStdString();
                if (!enciphered) {
                    EXPECT_EQ(onDisc.last().modified.tv_sec, timesOf(natives[i]).modified.tv_sec) << path.toStdString();
                }
            }
            tick();
            restore(target);
            for (int i = 0; i < files.size(); ++i) {
                const QString name = QFileInfo(files[i].first).fileName();
                const QString folder = target.isEmpty() ? QFileInfo(natives[i]).path() : target;
                const QString restored = folder + QLatin1Char('/')
                                         + (target.isEmpty() ? viewer::restore::numberedName(name, rows[i][3], 1) : name);
                const FileTimes got = timesOf(restored);
                ASSERT_TRUE(got.ok) << restored.toStdString();
                // The file's own time, as the list gives it.
                timespec own = timesOf(natives[i]).modified;
                if (enciphered && !copiesCarryTheirFilesTimes)
                    own = {QDate::fromString(rows[i][4], QStringLiteral("dd/MM/yyyy")).startOfDay().toSecsSinceEpoch(), 0};
                EXPECT_TRUE(got.modified == own)
                    << restored.toStdString() << ": " << text(got.modified) << " against the file's "
                    << text(own);
                EXPECT_TRUE(got.accessed == onDisc[i].accessed)
                    << restored.toStdString() << ": " << text(got.accessed) << " against the disc's "
                    << text(onDisc[i].accessed);
            }
            back();
        }
    }
};

TEST_F(RestoreTimesTest, AFullDiscsFilesComeBackWithTheirOwnTimes)
{
    restoresWithTheDiscsTimes(Kind::Full);
}

TEST_F(RestoreTimesTest, AnEncryptedDiscsFilesComeBackWithTheirOwnTimes)
{
    restoresWithTheDiscsTimes(Kind::Encrypted);
}

TEST_F(RestoreTimesTest, AnOlderEncryptedDiscsFilesComeBackDatedTheDayTheListGivesThem)
{
    copiesCarryTheirFilesTimes = false;
    restoresWithTheDiscsTimes(Kind::Encrypted);
}
