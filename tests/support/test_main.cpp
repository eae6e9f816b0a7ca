#include "platform/Clock.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // CI has no display: draw the windows offscreen unless told otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    platform::clock().setSpeed(0.01);
    return RUN_ALL_TESTS();
}
