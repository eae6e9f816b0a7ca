// What a disc's own tool needs to open it goes on the disc, or the disc is
// not begun; and no file a run reads by its name holds the run up. The built
// corvane in processes of its own: scheduled starts of an encrypted set
// whose key file goes between them (the disc those starts burn once it is
// back opened by the disc's own CvViewer), a Large File Backup from the menu
// of the interactive program without its key file, and a named pipe put at
// the note of the disc in the tray or at the key file: each start ends of
// itself, naming what stands there, and the next one runs.
#include "ProgramProcess.h"

#include "burner/VirtualDrives.h"
#include "shell/ACCDATA.h"
#include "support/DiscImage.h"
#include "support/PlannedDisc.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kDrive = QStringLiteral("Disc Needs CD");
const QString kKeyPassword = QStringLiteral("a private key");

class DiscNeeds : public ProgramProcessTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ProgramProcessTest::SetUp());
        freshDatabasesAndWriter(kDrive, burner::MediumKind::CdRw);
    }

    // The switch run to its end; its exit status (-1, the test failed, when
    // it did not end within the deadline: it waits for something).
    int run(const QString& sw, int deadlineMs = 180000)
    {
        QProcess p;
        p.setProcessEnvironment(programEnvironment());
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(program(), {sw});
        return runToEnd(p, deadlineMs);
    }

    QString keyFile() const { return binDir() + QStringLiteral("/KEY"); }
    static QByteArray bytesOf(const QString& path)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        return f.readAll();
    }
    static void putBack(const QString& path, const QByteArray& bytes)
    {
        ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0) << path.toStdString();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        ASSERT_EQ(f.write(bytes), bytes.size());
        f.close();
        ASSERT_TRUE(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }
    static void pipeAt(const QString& path)
    {
        ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0) << path.toStdString();
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << path.toStdString();
    }

    QStringList logTextsFrom(qsizetype from) { return logTexts().mid(from); }
    ACCDATA::StateRow encryptedRow()
    {
        const ACCDATA::StateRow row = ACCDATA::ReadStateRow(QStringLiteral("CDWRITEENC"));
        ACCDATA::CloseAll();
        return row;
    }

    // The disc read back into `disc`, opened by its own CvViewer as a user
    // starts it from the disc: its exit status and what its start said (its
    // message boxes), from its start-up report.
    struct ViewerStart {
        int exitCode = -1;
        QString messages;
        QString report;
    };
    ViewerStart viewerOn(const QString& disc)
    {
        const QString report = tmpPath(QStringLiteral("viewer-report"));
        const QString home = tmpPath(QStringLiteral("viewer-home"));
        const QString temp = tmpPath(QStringLiteral("viewer-tmp"));
        QDir().mkpath(home);
        QDir().mkpath(temp);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("LD_LIBRARY_PATH"));
        env.remove(QStringLiteral("QT_PLUGIN_PATH"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("TMPDIR"), temp);
        env.insert(QStringLiteral("CORVANE_MEDIA"), disc);
        env.insert(QStringLiteral("CORVANE_VIEWER_REPORT"), report);
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(disc);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(disc + QStringLiteral("/Cvviewer.exe"), QStringList());
        ViewerStart s;
        s.exitCode = runToEnd(p, 120000);
        const QStringList lines = QString::fromUtf8(bytesOf(report)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        s.report = lines.join(QLatin1Char('\n'));
        for (const QString& l : lines) {
            if (l.startsWith(QLatin1String("messages=")))
                s.messages = l.mid(9);
        }
        return s;
    }
};

} // namespace

// A set of two discs by two scheduled "/encrypt" starts, the key file gone
// between them: the second start names it, ends with 1 and writes nothing
// on the blank, and the set stays where it was. Once the key file is back
// the next start burns the set's last disc with it, and the disc's own
// CvViewer opens the disc.
TEST_F(DiscNeeds, AnEncryptedSetIsNotContinuedWithoutItsKeyFileAndGoesOnOnceItIsBack)
{
    // The disc tools' own libraries go on the discs: the disc's CvViewer
    // runs from the disc.
    ASSERT_NO_FATAL_FAILURE(shipBuiltDiscRuntime());
    savePrivateKey(kKeyPassword, 1000);
    // Discs that leave some 4 MB for files beside the disc's own: 6 files of
    // 1 MB take two.
    const qint64 blocks = support::discBlocksGiving(4200000);
    for (int i = 0; i < 6; ++i)
        makeFile(QStringLiteral("Docs/part%1.txt").arg(i), QByteArray(1000000, char('a' + i)));
    ASSERT_NO_FATAL_FAILURE(blank(blocks));
    ASSERT_EQ(run(QStringLiteral("/encrypt")), 0);
    ASSERT_EQ(encryptedRow().CDNUM, 2) << "the set is not one of two discs";
    ASSERT_EQ(encryptedRow().CURRENTCD, 1);

    const QByteArray key = bytesOf(keyFile());
    ASSERT_FALSE(key.isEmpty());
    ASSERT_TRUE(QFile::remove(keyFile()));
    ASSERT_TRUE(burner::VirtualDrives::eject(kDrive));
    ASSERT_NO_FATAL_FAILURE(blank(blocks));
    qsizetype before = logTexts().size();
    EXPECT_EQ(run(QStringLiteral("/encrypt")), 1);
    QStringList texts = logTextsFrom(before);
    EXPECT_TRUE(texts.contains(QStringLiteral("Error Burn Failed, the key file %1 is missing or damaged").arg(keyFile())))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts.filter(QStringLiteral("Burn Completed")).isEmpty()) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(discimage::sessions(tray()).isEmpty()) << "the blank was written";
    EXPECT_EQ(encryptedRow().CDNUM, 2);
    EXPECT_EQ(encryptedRow().CURRENTCD, 1);

    QFile back(keyFile());
    ASSERT_TRUE(back.open(QIODevice::WriteOnly));
    ASSERT_EQ(back.write(key), key.size());
    back.close();
    before = logTexts().size();
    EXPECT_EQ(run(QStringLiteral("/encrypt")), 0);
    texts = logTextsFrom(before);
    EXPECT_EQ(texts.filter(QStringLiteral("Burn Completed")).size(), 1) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(encryptedRow().CURRENTCD, 0);
    const QString disc = readBack(tray());
    EXPECT_EQ(bytesOf(disc + QStringLiteral("/KEY")), key);
    const ViewerStart viewer = viewerOn(disc);
    EXPECT_EQ(viewer.exitCode, 0) << viewer.report.toStdString();
    EXPECT_EQ(viewer.messages, QString()) << viewer.report.toStdString();
}

namespace {

struct PipeCase {
    const char* label;
    const char* sw;
    bool encrypted;
    // Where the pipe goes: the tray's note, else the key file.
    bool atTheNote;
    // The row that names it, %1 its path, %2 the drive.
    const char* row;
};

class PipeAtAName : public DiscNeeds, public ::testing::WithParamInterface<PipeCase> {};

} // namespace

// A named pipe at a name a scheduled start reads: the start ends of itself
// (the test waits for its end, no writer ever comes), names what stands
// there, ends with 1 and writes nothing on the blank; it holds nothing
// after it, so with the file put back the next start runs and burns.
TEST_P(PipeAtAName, TheStartEndsNamingItAndTheNextStartRuns)
{
    const PipeCase& k = GetParam();
    makeFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'));
    if (k.encrypted)
        savePrivateKey(kKeyPassword, 1000);
    ASSERT_NO_FATAL_FAILURE(blank());
    const QString path = k.atTheNote ? tray() + QStringLiteral(".medium") : keyFile();
    const QByteArray was = bytesOf(path);
    ASSERT_FALSE(was.isEmpty());
    ASSERT_NO_FATAL_FAILURE(pipeAt(path));

    qsizetype before = logTexts().size();
    EXPECT_EQ(run(QLatin1String(k.sw), 120000), 1);
    QStringList texts = logTextsFrom(before);
    const QString row = QString::fromLatin1(k.row).replace(QLatin1String("%1"), path).replace(QLatin1String("%2"), kDrive);
    EXPECT_TRUE(texts.contains(row))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(discimage::sessions(tray()).isEmpty()) << "the blank was written";

    ASSERT_NO_FATAL_FAILURE(putBack(path, was));
    before = logTexts().size();
    EXPECT_EQ(run(QLatin1String(k.sw)), 0);
    texts = logTextsFrom(before);
    EXPECT_EQ(texts.filter(QStringLiteral("Burn Completed")).size(), 1) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(discimage::sessions(tray()).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    , PipeAtAName,
    ::testing::Values(PipeCase{"AtTheNoteOfTheDiscInTheTray", "/full", false, true,
                               "Error No Media detected, error 6100 - The note %1 of the disc in the virtual drive %2 "
                               "is a named pipe (FIFO), not a file"},
                      PipeCase{"AtTheKeyFile", "/encrypt", true, false,
                               "Encrypted Backup - the key file %1 is a named pipe (FIFO), not a file, nothing was "
                               "enciphered or burnt"}),
    [](const ::testing::TestParamInfo<PipeCase>& i) { return std::string(i.param.label); });

#ifdef CORVANE_WINDOW_DRIVER

// A Large File Backup from the menu with the key file gone: the user's
// "Split File & Backup >>" is refused before anything is split or burnt,
// naming the key file; the blank in the tray stays blank.
TEST_F(DiscNeeds, ALargeFileBackupWithoutItsKeyFileIsRefusedBeforeItsFirstDisc)
{
    savePrivateKey(kKeyPassword, 1000);
    const qint64 blocks = support::discBlocksGiving(6000000);
    ASSERT_NO_FATAL_FAILURE(blank(blocks));
    const QString big = makeFile(QStringLiteral("Docs/big.txt"), QByteArray(1000, 'b'));
    ASSERT_EQ(::truncate(QFile::encodeName(big).constData(), 10000000), 0);
    ASSERT_TRUE(QFile::remove(keyFile()));

    const QString refused =
        QStringLiteral("Large File Backup - the key file %1 is missing or damaged, nothing was split or burnt")
            .arg(keyFile());
    const qsizetype before = logTexts().size();
    const QStringList reported = atTheMenu(
        programEnvironment(),
        QStringLiteral("answer OK\ntrigger LFB\nclick InsertDisk.Command1\nclick LargeFile.Command1\n"
                       "wait LargeFile.Command6\ntickall LargeFile.LFDISPLAY\nclick LargeFile.Command7\nend\n"),
        [&](const QStringList&) {
            const QStringList texts = logTextsFrom(before);
            return texts.contains(refused) || !texts.filter(QStringLiteral("Burn Completed")).isEmpty();
        });
    const QStringList texts = logTextsFrom(before);
    EXPECT_TRUE(texts.contains(refused)) << texts.join(QLatin1Char('|')).toStdString()
                                         << reported.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(texts.filter(QStringLiteral("Burn Completed")).isEmpty());
    EXPECT_TRUE(discimage::sessions(tray()).isEmpty()) << "the blank was written";
    EXPECT_TRUE(burner::VirtualDrives::ejectedImages(kDrive).isEmpty());
    EXPECT_TRUE(QDir(binDir() + QStringLiteral("/largefiles")).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(binDir() + QStringLiteral("/LARGEFILEBACKUP.csv")));
}

#endif
