#include "support/SwappedFile.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

namespace support {

void swapListedFile(Swap swap, const QString& listed, const QString& outside, const QString& other)
{
    const QByteArray l = QFile::encodeName(listed);
    const QByteArray o = QFile::encodeName(outside);
    switch (swap) {
    case Swap::FileLink:
        ASSERT_EQ(::unlink(l.constData()), 0);
        ASSERT_EQ(::symlink(o.constData(), l.constData()), 0);
        break;
    case Swap::FolderLink: {
        const QByteArray folder = QFile::encodeName(QFileInfo(listed).path());
        ASSERT_EQ(::rename(folder.constData(), (folder + "-gone").constData()), 0);
        ASSERT_EQ(::symlink(QFile::encodeName(QFileInfo(outside).path()).constData(), folder.constData()), 0);
        break;
    }
    case Swap::HardLink:
        ASSERT_EQ(::unlink(l.constData()), 0);
        ASSERT_EQ(::link(o.constData(), l.constData()), 0);
        break;
    case Swap::OtherFile:
        ASSERT_EQ(::rename(QFile::encodeName(other).constData(), l.constData()), 0);
        break;
    }
}

} // namespace support
