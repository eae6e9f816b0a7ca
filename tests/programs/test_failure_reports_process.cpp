// Scheduled runs ("/full", the built corvane in a process of its own) that
// fail where nobody watches: a data folder that cannot hold the work lists
// (the kernel's file-size limit on the process stands in for a full disc),
// an event log that cannot be written either, and a write to a virtual CD-R
// killed half-way, after which the set goes on on the next disc.
#include "ProgramProcess.h"

#include "burner/VirtualDrives.h"
#include "shell/ACCDATA.h"
#include "support/DiscImage.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

const QString kDrive = QStringLiteral("Failure Test CD");

class FailureReports : public ProgramProcessTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ProgramProcessTest::SetUp());
        ACCDATA::ClearLogs();
        // Every database there, as after a first start.
        ACCDATA::EnsureDatabases();
        ACCDATA::CloseAll();
    }

    // The drive of this test with a blank in its tray, made here: a started
    // program only uses it.
    void writerWithBlank(burner::MediumKind kind)
    {
        configureVirtualWriter(kDrive, kind);
        ASSERT_TRUE(burner::VirtualDrives::insertBlank(kDrive));
        ACCDATA::CloseAll();
    }

    // "/full" in a process of its own; a fileLimit above 0 bounds the size
    // of every file it writes.
    std::unique_ptr<QProcess> start(rlim_t fileLimit = 0)
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(programEnvironment());
        // What it says on its standard error is read at its end; nothing
        // else is kept from it.
        p->setProcessChannelMode(fileLimit > 0 ? QProcess::ForwardedOutputChannel : QProcess::ForwardedChannels);
        if (fileLimit > 0)
            p->setChildProcessModifier([fileLimit] { FileSizeLimit::applyInChild(fileLimit); });
        p->start(program(), {QStringLiteral("/full")});
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }

    // The work lists of a full backup in the data folder.
    QStringList fullLists()
    {
        return QDir(binDir()).entryList({QStringLiteral("full*.csv")}, QDir::Files | QDir::Hidden);
    }
};

// Whether the image holds data at or after block lba.
bool dataFrom(const QString& image, qint64 lba)
{
    const int fd = ::open(QFile::encodeName(image).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool found = ::lseek(fd, off_t(lba * 2048), SEEK_DATA) >= 0;
    ::close(fd);
    return found;
}

struct FullFolderCase {
    const char* label;
    rlim_t fileLimit;
    bool logWritable; // the event log can still take a row
};

class DataFolderFull : public FailureReports, public ::testing::WithParamInterface<FullFolderCase> {};

} // namespace

// Lists of 800 files do not fit; in the second case neither does a row of
// the event log. Either way the run says why, and ends with 1 leaving no
// list behind.
TEST_P(DataFolderFull, AScheduledRunSaysWhyItCouldNotWriteItsLists)
{
    const FullFolderCase& k = GetParam();
    for (int i = 0; i < 800; ++i)
        makeFile(QStringLiteral("Docs/a document with a name of some length %1.doc").arg(i), "x");
    writerWithBlank(burner::MediumKind::CdRw);

    auto run = start(k.fileLimit);
    EXPECT_EQ(exitCodeAtEnd(*run, 120000), 1);
    const QString err = QString::fromLocal8Bit(run->readAllStandardError());
    const QStringList texts = logTexts();
    const QString listFailure = QStringLiteral("the backup list could not be written: ");
    if (k.logWritable) {
        // The row names the list and the system's reason.
        const QStringList rows = texts.filter(listFailure);
        ASSERT_EQ(rows.size(), 1) << texts.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(rows.first().contains(QStringLiteral("Fullbackuplist1.csv File too large")))
            << rows.first().toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("event log"))) << err.toStdString();
    } else {
        // The standard error, which a scheduler keeps, says what the log
        // could not take, and why.
        EXPECT_TRUE(texts.filter(listFailure).isEmpty());
        const QStringList lines = err.split(QLatin1Char('\n')).filter(QStringLiteral("the event log could not be written"));
        ASSERT_FALSE(lines.filter(listFailure).isEmpty()) << err.toStdString();
        EXPECT_TRUE(lines.filter(listFailure).first().contains(QStringLiteral("File too large")))
            << lines.filter(listFailure).first().toStdString();
    }
    EXPECT_TRUE(fullLists().isEmpty()) << fullLists().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITE")).CDNUM, 0);
    ACCDATA::CloseAll();
}

INSTANTIATE_TEST_SUITE_P(, DataFolderFull,
                         ::testing::Values(FullFolderCase{"ListsDoNotFit", 32 * 1024, true},
                                           FullFolderCase{"NeitherDoesTheEventLog", 2 * 1024, false}),
                         [](const ::testing::TestParamInfo<FullFolderCase>& i) { return std::string(i.param.label); });

// A CD-R cannot be written twice: the run killed while it writes leaves a
// disc that is neither blank nor appendable. The next start refuses it and
// says so; on a fresh blank the set completes, and the disc reads back.
TEST_F(FailureReports, AWriteKilledOnAVirtualCdRLeavesADiscThatIsNotWrittenAgain)
{
    const QString big = makeFile(QStringLiteral("Scans/big.pdf"), "head of the big file");
    ASSERT_EQ(::truncate(QFile::encodeName(big).constData(), 200000000), 0);
    const QString small = makeFile(QStringLiteral("Docs/a.doc"), QByteArray(3000, 'a'));
    writerWithBlank(burner::MediumKind::CdR);

    // Killed once the write has put blocks on the disc.
    auto killed = start();
    QElapsedTimer t;
    t.start();
    while (!dataFrom(tray(), 32) && killed->state() == QProcess::Running && t.elapsed() < 120000)
        QThread::msleep(2);
    ASSERT_EQ(killed->state(), QProcess::Running) << "the run ended before its write could be killed";
    killed->kill();
    ASSERT_TRUE(killed->waitForFinished(10000));
    ASSERT_TRUE(dataFrom(tray(), 32));
    ASSERT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITE")).CURRENTCD, 1);
    ACCDATA::CloseAll();
    // Half a session: a reader finds nothing on it.
    EXPECT_EQ(discimage::paths(tray()), QStringList{QStringLiteral("/")});

    // The next start finds the disc written to and asks for another.
    auto refused = start();
    EXPECT_EQ(exitCodeAtEnd(*refused, 120000), 1);
    EXPECT_TRUE(logTexts().contains(QStringLiteral("Error Can not write to disk, error 6102")))
        << logTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITE")).CURRENTCD, 1);
    ACCDATA::CloseAll();
    EXPECT_EQ(discimage::paths(tray()), QStringList{QStringLiteral("/")});

    // Another disc: the set completes on it.
    ASSERT_TRUE(burner::VirtualDrives::insertBlank(kDrive));
    auto next = start();
    EXPECT_EQ(exitCodeAtEnd(*next, 120000), 0);
    EXPECT_TRUE(logTexts().contains(QStringLiteral("Burn Completed, verify data on disk to ensure data quality")))
        << logTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITE")).CURRENTCD, 0);
    ACCDATA::CloseAll();

    // Every disc read back: the one the kill spoilt holds nothing readable,
    // the set's disc holds every file as it is at home.
    ASSERT_TRUE(burner::VirtualDrives::eject(kDrive));
    const QStringList discs = burner::VirtualDrives::ejectedImages(kDrive);
    ASSERT_EQ(discs.size(), 2);
    EXPECT_EQ(discimage::paths(discs.at(0)), QStringList{QStringLiteral("/")});
    const QString read = tmpPath(QStringLiteral("read"));
    ASSERT_TRUE(discimage::extract(discs.at(1), read));
    QString why;
    EXPECT_TRUE(discimage::sameBytes(read + QStringLiteral("/pdf/Scans/big.pdf"), big, &why)) << why.toStdString();
    EXPECT_TRUE(discimage::sameBytes(read + QStringLiteral("/doc/Docs/a.doc"), small, &why)) << why.toStdString();
}
