// The installation every test starts from, beside a program folder that was
// used: ./tools/run.sh runs Corvane from the build tree, whose bin/ then holds
// the program's own files (its databases, the key file, the last disc's
// information file, a work list, the settings of its virtual drives) beside
// what the build ships. A test sees none of them: the suite passes the same
// on a used tree as on a clean one.
#include "support/Fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

// What a run of the program leaves in bin/, each with bytes like its own.
const struct {
    const char* name;
    const char* content;
} kLeftByARun[] = {
    {"KEY", "\x10\x00stray key record"},
    {"DISK.NFO", "\"FullBackup Manual\"\r\n\"1 of 2\"\r\n\"Dated 05/03/2009\"\r\n"},
    {"corvane.ini", "[VirtualDrives]\nsize=1\n1\\name=Stray Virtual CD-R\n1\\folder=/nonexistent\n1\\kind=CD-R\n"},
    {"CDlist.csv", "\"stray.doc\",\"10\",\"C:\\Docs\\\",\"doc\",\"05/03/2009\"\r\n"},
    {"Fullbackuplist1.csv", "\"stray.doc\",\"10\",\"C:\\Docs\\\",\"doc\",\"05/03/2009\"\r\n"},
    {"logs.mde", "not a database of this test"},
    {"files.mde", "not a database of this test"},
    {"data.mde", "not a database of this test"},
};

} // namespace

// A fresh installation holds what the build ships and none of what a run of
// the program left beside it.
TEST_F(CorvaneTest, TheInstallationOfATestHoldsOnlyWhatTheBuildShips)
{
    const QStringList files = QDir(binDir()).entryList(QDir::Files | QDir::Hidden);
    for (const auto& left : kLeftByARun)
        EXPECT_FALSE(files.contains(QLatin1String(left.name), Qt::CaseInsensitive)) << left.name;
    for (const char* shipped : {"Cvviewer.exe", "Cvrj.exe", "CQ.ICO", "Autorun.inf", "help.pdf"})
        EXPECT_TRUE(files.contains(QLatin1String(shipped))) << shipped;
    EXPECT_TRUE(QFileInfo(binDir() + QStringLiteral("/Cvlibs")).isDir());
}

// The same test in a process of its own while the build's bin/ holds what a
// run left there (what it already holds stays as it is; what this test puts
// there goes again).
TEST(SuiteInstallationProcess, ATestBesideAUsedProgramFolderSeesNothingOfIt)
{
    const QString bin = QStringLiteral(CORVANE_BUILD_PROGRAM_DIR) + QStringLiteral("/bin/");
    ASSERT_TRUE(QFileInfo(bin + QStringLiteral("Cvviewer.exe")).isFile()) << bin.toStdString();
    QStringList made;
    struct Tidy {
        QStringList& made;
        ~Tidy()
        {
            for (const QString& f : made)
                QFile::remove(f);
        }
    } tidy{made};
    for (const auto& left : kLeftByARun) {
        const QString path = bin + QLatin1String(left.name);
        if (QFileInfo::exists(path))
            continue;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::NewOnly | QIODevice::WriteOnly)) << path.toStdString();
        made << path;
        ASSERT_TRUE(f.write(left.content) > 0);
    }

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=CorvaneTest.TheInstallationOfATestHoldsOnlyWhatTheBuildShips")});
    ASSERT_TRUE(p.waitForStarted(30000)) << p.errorString().toStdString();
    ASSERT_TRUE(p.waitForFinished(120000));
    const QByteArray out = p.readAll();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}
