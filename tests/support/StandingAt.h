#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// What stands at a path, for a test to compare before and after a program
// had it in hand: a folder with the names in it, a file with its mode and
// its bytes (read a piece at a time; "unreadable" when the test cannot),
// anything else with its type and mode, or nothing.
inline QByteArray whatStandsAt(const QString& path)
{
    if (QFileInfo(path).isDir())
        return "folder:"
            + QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).join(u',').toUtf8();
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return "nothing";
    // A named pipe or a device is looked at, never opened (a pipe nobody
    // writes into would hold the test).
    if (!S_ISREG(st.st_mode))
        return "no file, mode " + QByteArray::number(st.st_mode, 8);
    QByteArray out = "file mode " + QByteArray::number(st.st_mode & 07777, 8) + ":";
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out + "unreadable";
    char piece[65536];
    ssize_t n = 0;
    while ((n = ::read(fd, piece, sizeof piece)) > 0)
        out.append(piece, n);
    ::close(fd);
    return out;
}

// Bytes no program wrote as text: the same noise every run.
inline QByteArray noiseBytes(int size)
{
    QByteArray b(size, '\0');
    quint32 x = 2463534242u;
    for (char& c : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x);
    }
    return b;
}
