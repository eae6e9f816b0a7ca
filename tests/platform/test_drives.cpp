/*
 * Checks how a DriveMap ties drive letters to native folders. A map is built from a text of
 * letter=folder entries, each with an optional type, or by current(), which detects the drives
 * unless an override replaces them. The map then translates paths both ways: toDriveForm finds the
 * root a native path lies under, toNative puts the root back in place of the letter. A path that
 * belongs to no drive gives an empty string both ways.
 */
#include "platform/Drives.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include "support/QtPrint.h"

using platform::DriveMap;
using platform::DriveType;

TEST(DriveMap, ParsesSpecWithTypes)
{
    QTemporaryDir a, b, c;
    // G: counts among the four drives although its folder is missing; its type and presence tell
    // the difference. An entry without a type is Fixed when its folder exists, and F: is not in
    // the text at all.
    const DriveMap m = DriveMap::parse(QStringLiteral("c:=%1;D:=%2:removable;E:=%3:network;G:=/no/such/folder")
                                           .arg(a.path(), b.path(), c.path()));
    ASSERT_EQ(m.drives().size(), 4);
    EXPECT_EQ(m.typeOf(QStringLiteral("C:")), DriveType::Fixed);
    EXPECT_EQ(m.typeOf(QStringLiteral("d:")), DriveType::Removable);
    EXPECT_EQ(m.typeOf(QStringLiteral("E:\\")), DriveType::Remote);
    EXPECT_EQ(m.typeOf(QStringLiteral("F:")), DriveType::NoRootDir);
    EXPECT_EQ(m.typeOf(QStringLiteral("G:")), DriveType::NoRootDir); // mapped but missing
    EXPECT_TRUE(m.isPresent(QStringLiteral("c")));
    EXPECT_FALSE(m.isPresent(QStringLiteral("G:")));
}

TEST(DriveMap, ConvertsBetweenNativeAndDriveForm)
{
    // The root of D: lies inside that of C:, so a path below it fits both drives.
    const DriveMap m = DriveMap::parse(QStringLiteral("C:=/home/ann;D:=/home/ann/mnt/photos:removable;E:=/srv/share"));
    const struct {
        const char* native;
        // For a folder the result ends in one backslash, whether or not the native path ends in a
        // slash.
        bool folder;
        const char* drive;
    } cases[] = {
        {"/home/ann/Docs/Work", true, "C:\\Docs\\Work\\"},
        {"/home/ann/Docs/Work/", true, "C:\\Docs\\Work\\"},
        {"/home/ann/Docs/a, b.txt", false, "C:\\Docs\\a, b.txt"},
        {"/home/ann", true, "C:\\"},
        {"/home/ann/mnt/photos/2024/x.jpg", false, "D:\\2024\\x.jpg"}, // the deeper root wins
        {"/srv/share/Über/é.doc", false, "E:\\Über\\é.doc"},
        {"/home/anna/x.txt", false, ""}, // a prefix of the name is not a folder
        {"/etc/passwd", false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m.toDriveForm(QString::fromUtf8(c.native), c.folder), QString::fromUtf8(c.drive)) << c.native;
    }
    EXPECT_EQ(m.toNative(QStringLiteral("C:\\Docs\\Work\\")), QStringLiteral("/home/ann/Docs/Work/"));
    EXPECT_EQ(m.toNative(QStringLiteral("C:\\Docs\\a, b.txt")), QStringLiteral("/home/ann/Docs/a, b.txt"));
    EXPECT_EQ(m.toNative(QStringLiteral("c:\\")), QStringLiteral("/home/ann/"));
    EXPECT_EQ(m.toNative(QStringLiteral("D:")), QStringLiteral("/home/ann/mnt/photos/"));
    EXPECT_EQ(m.toNative(QStringLiteral("Z:\\x")), QString());
    // A drive-form path can't climb out of its drive.
    EXPECT_EQ(m.toNative(QStringLiteral("C:\\..\\..\\etc\\passwd")), QString());
    // Here the .. cancels Docs and stays within the drive, so the path resolves to x.txt in the
    // root.
    EXPECT_EQ(m.toNative(QStringLiteral("C:\\Docs\\..\\x.txt")), QStringLiteral("/home/ann/x.txt"));
}

// A letter whose upper case is more than one character ("ß" upper-cases to
// "SS", "ŉ" to "ʼN", "ﬁ" to "FI") stays one letter before its colon, so a
// drive-form path of it finds its drive.
TEST(DriveMap, ALetterWhoseUpperCaseIsLongerStaysOneLetter)
{
    // A letter with a single-character upper case is still raised, as ä to Ä; those with a longer
    // one keep their form and just get the colon.
    const struct {
        const char* typed;
        const char* letter;
    } cases[] = {
        {"c", "C:"}, {"\u00e4:", "\u00c4:"}, {"\u00df", "\u00df:"}, {"\u0149", "\u0149:"},
        {"\ufb01:", "\ufb01:"}, {"\u1e9e", "\u1e9e:"}, {"\u0130", "\u0130:"}, {"i", "I:"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::normaliseLetter(QString::fromUtf8(c.typed)), QString::fromUtf8(c.letter)) << c.typed;

    const DriveMap m = DriveMap::parse(QStringLiteral("\u00df=/srv/a;\u0149=/srv/b;\ufb01=/srv/c"));
    ASSERT_EQ(m.drives().size(), 3);
    // Two characters are the letter and its colon; ß raised to SS would make three.
    for (const platform::Drive& d : m.drives())
        EXPECT_EQ(d.letter.size(), 2) << qPrintable(d.letter);
    EXPECT_EQ(m.toNative(QStringLiteral("\u00df:\\x.txt")), QStringLiteral("/srv/a/x.txt"));
    EXPECT_EQ(m.toNative(QStringLiteral("\u0149:\\")), QStringLiteral("/srv/b/"));
    EXPECT_EQ(m.toDriveForm(QStringLiteral("/srv/c/y.doc"), false), QStringLiteral("\ufb01:\\y.doc"));
}

TEST(DriveMap, EnvironmentAndOverrideReplaceDetection)
{
    QTemporaryDir a;
    DriveMap::setOverride(QStringLiteral("C:=") + a.path());
    const DriveMap m = DriveMap::current();
    ASSERT_EQ(m.drives().size(), 1);
    EXPECT_EQ(m.drives()[0].root, a.path());
    DriveMap::clearOverride();
    // Detection always gives the home folder as C:.
    qunsetenv("CORVANE_DRIVES");
    const DriveMap d = DriveMap::current();
    ASSERT_FALSE(d.drives().isEmpty());
    EXPECT_EQ(d.drives()[0].letter, QStringLiteral("C:"));
    EXPECT_EQ(d.drives()[0].root, QDir::homePath());
    for (const auto& drive : d.drives()) {
        EXPECT_NE(drive.root, QStringLiteral("/proc"));
        EXPECT_FALSE(drive.root.startsWith(QStringLiteral("/sys")));
    }
}
