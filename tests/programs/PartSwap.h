#pragma once

// Another user ("nobody") who may write in the folder a disc tool writes a
// restored or joined file into: what he does to the tool's part file, and
// what he can read there after.

#include "support/Fixture.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace partswap {

// As that user: every file of `folder` whose name begins with `prefix`
// (".a.txt.part-") renamed to a name of his ("stolen-0", ...) and a file of
// his own, of 16 bytes, put at its name. How many he swapped; -1 (the test
// failed) when he could not be that user.
inline int swapPartFiles(const QString& folder, const QString& prefix)
{
    QByteArray answer;
    QString why;
    const QByteArray dir = QFile::encodeName(folder);
    const QByteArray start = QFile::encodeName(prefix);
    const bool ran = unprivileged::run(
        [dir, start] {
            int swapped = 0;
            DIR* d = ::opendir(dir.constData());
            if (!d)
                return QByteArray("-2");
            QList<QByteArray> names;
            while (const struct dirent* e = ::readdir(d)) {
                if (std::strncmp(e->d_name, start.constData(), size_t(start.size())) == 0)
                    names << QByteArray(e->d_name);
            }
            ::closedir(d);
            for (const QByteArray& name : names) {
                const QByteArray from = dir + '/' + name;
                const QByteArray to = dir + "/stolen-" + QByteArray::number(swapped);
                if (::rename(from.constData(), to.constData()) != 0)
                    continue;
                const int fd = ::open(from.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                if (fd >= 0) {
                    if (::write(fd, "nobody 16 bytes!", 16) != 16) {
                    }
                    ::close(fd);
                }
                ++swapped;
            }
            return QByteArray::number(swapped);
        },
        &answer, &why);
    EXPECT_TRUE(ran) << why.toStdString();
    return ran ? answer.toInt() : -1;
}

// As that user: the files of `folder` he can read that hold `bytes`
// anywhere in them (a file read whole: the tests' files are small).
inline QStringList readableHolding(const QString& folder, const QByteArray& bytes)
{
    QByteArray answer;
    QString why;
    const QString f = folder;
    const bool ran = unprivileged::run(
        [f, bytes] {
            QStringList found;
            for (const QString& name : QDir(f).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
                QFile file(f + QLatin1Char('/') + name);
                if (file.open(QIODevice::ReadOnly) && file.readAll().contains(bytes))
                    found << name;
            }
            return found.join(QLatin1Char('\n')).toUtf8();
        },
        &answer, &why);
    EXPECT_TRUE(ran) << why.toStdString();
    return QString::fromUtf8(answer).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace partswap
