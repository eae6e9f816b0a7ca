// What an off-screen start without a desktop keeps off standard error: Qt's
// words about the desktop that is not there, and nothing else.
#include "shell/PlatformMessages.h"

#include <gtest/gtest.h>

// Type, category and text decide together. "This plugin does not support raise()" is held back as
// a warning of "default", but shows as a critical message or under "qt.sql".
TEST(PlatformMessages, OnlyQtsWordsAboutTheMissingDesktopAreHeldBack)
{
    // Several rows are near misses. "qt.qpahelp" begins with the letters of "qt.qpa" without being
    // one of its subcategories, so a bare prefix comparison would hide too much. The
    // QStandardPaths line about permissions shares its opening word with the one about
    // XDG_RUNTIME_DIR, yet has to show.
    const struct {
        QtMsgType type;
        const char* category;
        const char* message;
        bool noise;
    } cases[] = {
        {QtWarningMsg, "default", "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-ann'", true},
        {QtWarningMsg, "default", "This plugin does not support propagateSizeHints()", true},
        {QtWarningMsg, "default", "This plugin does not support raise()", true},
        {QtWarningMsg, "qt.qpa.xcb", "could not connect to display :4093", true},
        {QtInfoMsg, "qt.qpa.plugin", "Could not load the Qt platform plugin \"xcb\" in \"\" even though it was found.", true},
        // Anything graver always shows.
        {QtCriticalMsg, "qt.qpa.xcb", "could not connect to display :4093", false},
        {QtFatalMsg, "qt.qpa.plugin", "This application failed to start because no Qt platform plugin could be initialized.", false},
        {QtCriticalMsg, "default", "This plugin does not support raise()", false},
        // Corvane's own words, and Qt's on anything else.
        {QtWarningMsg, "default", "window not built into this program: Foo", false},
        {QtInfoMsg, "default", "request to a window not built into this program: Menu.Foo", false},
        {QtWarningMsg, "default", "QStandardPaths: wrong permissions on runtime directory /tmp/x, 0755 instead of 0700", false},
        {QtWarningMsg, "qt.sql", "This plugin does not support raise()", false},
        {QtWarningMsg, "qt.qpahelp", "could not connect to display :0", false},
        {QtWarningMsg, "default", "QSqlDatabasePrivate::database: unable to open database", false},
    };
    // The loop sets no trace, so the category and text streamed into a failure are what point to
    // the row.
    for (const auto& c : cases)
        EXPECT_EQ(platformmessages::isMissingDesktopNoise(c.type, c.category, QString::fromLatin1(c.message)), c.noise)
            << c.category << ": " << c.message;
}
