#pragma once

#include "base/encypher.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

// What the encrypted-backup tests share: file contents, the files below a
// work tree and the plain content of an enciphered copy.
namespace encryptedtest {

// n pseudo-random bytes (xorshift) from a seed.
inline QByteArray pattern(quint32 seed, qint64 n)
{
    QByteArray b(int(n), Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 7;
    for (qint64 i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[int(i)] = char(x);
    }
    return b;
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every file below a folder, hidden ones too, relative to it, sorted.
inline QStringList filesBelow(const QString& dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next().mid(dir.size() + 1);
    out.sort();
    return out;
}

// The plain content of an enciphered copy under a key.
inline QByteArray decipher(const QString& path, const QByteArray& key)
{
    QTemporaryDir d;
    const QString out = d.filePath(QStringLiteral("plain"));
    cipher::encypher e;
    if (!e.DecryptFile(path, out, true, key))
        return QByteArray("<cannot be deciphered>");
    return readAll(out);
}

} // namespace encryptedtest
