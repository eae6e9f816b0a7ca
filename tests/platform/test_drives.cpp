#include "platform/Drives.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::DriveMap;
using platform::DriveType;

TEST(DriveMap, ParsesSpecWithTypes)
{
    QTemporaryDir a, b, c;
    const DriveMap m = DriveMap::parse(QStringLiteral("c:=%1;D:=%2:removable;E:=%3:network")
                                           .arg(a.path(), b.path(), c.path()));
    ASSERT_EQ(m.drives().size(), 3);
    EXPECT_EQ(m.typeOf(QStringLiteral("C:")), DriveType::Fixed);
    EXPECT_EQ(m.typeOf(QStringLiteral("d:")), DriveType::Removable);
    EXPECT_EQ(m.typeOf(QStringLiteral("E:\\")), DriveType::Remote);
    EXPECT_EQ(m.typeOf(QStringLiteral("F:")), DriveType::NoRootDir);
}
