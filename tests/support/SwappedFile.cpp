/*
 * Changes what stands at a path after other code has listed or read it. One function puts a link,
 * another folder or another file there; the other keeps the file and its size and changes its
 * bytes and times. Both use gtest's fatal assertions, so a failed step returns at once and leaves
 * the earlier steps done.
 */
#include "support/SwappedFile.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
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
        // The link takes the name the rename just freed: with /a/x listed and /b/x outside, /a now
        // leads to /b and /a/x opens /b/x.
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

void rewriteInPlace(const QString& path, const QByteArray& bytes, const struct stat& before, bool timesPutBack)
{
    const QByteArray p = QFile::encodeName(path);
    for (;;) {
        QFile f(path);
        // ReadWrite does not truncate, so a reader keeps the same inode and does not find the file
        // empty.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << p.constData();
        ASSERT_EQ(f.write(bytes), bytes.size());
        f.close();
        if (timesPutBack) {
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, p.constData(), times, 0), 0);
        }
        struct stat now {};
        ASSERT_EQ(::stat(p.constData(), &now), 0);
        ASSERT_EQ(now.st_size, before.st_size) << "not a rewrite at the file's size";
        // utimensat cannot set the status-change time, so a differing one proves a write the clock
        // could tell apart; an equal one means another round.
        if (now.st_ctim.tv_sec != before.st_ctim.tv_sec || now.st_ctim.tv_nsec != before.st_ctim.tv_nsec)
            return;
    }
}

} // namespace support
