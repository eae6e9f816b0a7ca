// "corvane -install", the built program in a process of its own: its
// autostart entry goes into the user's settings folder, never into a folder
// a relative XDG_CONFIG_HOME names below wherever it was started; an entry
// it could not make is said on standard error, and the start ends with 1.
#include "ProgramProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

struct InstallCase {
    const char* label;
    // XDG_CONFIG_HOME as the environment gives it (%1: the test's folder).
    const char* configHome;
    // A file made where the entry's folder would be (below the test's
    // folder); none when empty.
    const char* fileInTheWay;
    // Where the entry is to be (below the home folder); none when empty.
    const char* entry;
    int exitStatus;
    // What standard error says (%1: the test's folder); nothing when empty.
    const char* said;
};

class Install : public ProgramProcessTest, public ::testing::WithParamInterface<InstallCase> {};

} // namespace

TEST_P(Install, TheEntryGoesIntoTheUsersSettingsOrTheStartSaysWhyAndFails)
{
    const InstallCase& k = GetParam();
    const QString top = tmpPath(QStringLiteral("install"));
    const QString work = top + QStringLiteral("/work");
    ASSERT_TRUE(QDir().mkpath(work));
    if (*k.fileInTheWay) {
        const QString path = top + QLatin1Char('/') + QLatin1String(k.fileInTheWay);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QProcessEnvironment env = programEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromLatin1(k.configHome).arg(top));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(work);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program(), {QStringLiteral("-install")});
    EXPECT_EQ(runToEnd(p, 60000), k.exitStatus);
    const QString said = QString::fromLocal8Bit(p.readAllStandardError());
    if (*k.said) {
        EXPECT_TRUE(said.contains(QString::fromLatin1(k.said).arg(top))) << said.toStdString();
    }

    // The entry is where the user's settings are, and nowhere else.
    const QString inHome = homeDir() + QStringLiteral("/.config/autostart/corvane.desktop");
    EXPECT_EQ(QFileInfo::exists(inHome), *k.entry != 0) << inHome.toStdString();
    if (*k.entry) {
        QFile entry(homeDir() + QLatin1Char('/') + QLatin1String(k.entry));
        ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
        EXPECT_TRUE(entry.readAll().startsWith("[Desktop Entry]\n"));
    }
    EXPECT_EQ(QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList())
        << "made in the folder it was started in";
}

INSTANTIATE_TEST_SUITE_P(
    , Install,
    ::testing::Values(
        // XDG says a relative path is no settings folder, and is ignored.
        InstallCase{"ARelativeSettingsFolderIsNotTaken", "config", "", ".config/autostart/corvane.desktop", 0, ""},
        InstallCase{"AFileWhereTheEntrysFolderWouldBe", "%1/config", "config/autostart", "", 1,
                    "corvane: Corvane is not registered to start at logon, its autostart entry could not be made - "
                    "its folder %1/config/autostart could not be made - "}),
    [](const ::testing::TestParamInfo<InstallCase>& i) { return std::string(i.param.label); });
