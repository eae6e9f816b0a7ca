#include "platform/Settings.h"

#include "platform/Paths.h"
#include "platform/PlainFile.h"
#include "platform/PrivateFile.h"
#include "platform/Process.h"
#include "platform/SafeFile.h"

#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
QString& fileOverride()
{
    static QString s;
    return s;
}

// How many bytes at the end of `bytes` begin a UTF-8 sequence that bytes
// still to come would complete.
qsizetype openSequenceAtTheEnd(QByteArrayView bytes)
{
    for (qsizetype back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const uchar c = uchar(bytes[bytes.size() - back]);
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte: its lead lies further back
        const qsizetype length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}
} // namespace

QString settingsFile()
{
    if (!fileOverride().isEmpty())
        return fileOverride();
    const QString env = qEnvironmentVariable("CORVANE_SETTINGS");
    if (!env.isEmpty())
        return env;
    return computeDataFolder() + QStringLiteral("/bin/corvane.ini");
}

void setSettingsFile(const QString& path)
{
    fileOverride() = path;
}

QString settingsUnreadable()
{
    const QString file = settingsFile();
    const QString shown = QDir::toNativeSeparators(file);
    const auto couldNotRead = [&shown](int err) {
        return QStringLiteral("The settings file %1 could not be read - %2").arg(shown, errnoText(err));
    };
    // Not blocking on a named pipe put at its name.
    PlainFile plain = PlainFile::open(file);
    switch (plain.fault()) {
    case PlainFile::Fault::None:
        break;
    case PlainFile::Fault::Missing:
        return QString();
    case PlainFile::Fault::NotPlain:
        return QStringLiteral("The settings file %1 is no plain file - %2").arg(shown, notPlainFileText(plain.type()));
    case PlainFile::Fault::Unreadable:
        return couldNotRead(plain.error());
    }
    const OpenFd fd(plain.release());
    // Settings are lines of UTF-8 text: a NUL byte or bytes that are no
    // UTF-8 (a write torn by a crash, another file saved over it) are no
    // settings the user wrote. Read a piece at a time, a character cut
    // between two pieces kept for the next.
    const QString damaged = QStringLiteral("The settings file %1 is damaged, it holds bytes that are no text").arg(shown);
    QByteArray open;
    char piece[65536];
    for (;;) {
        const ssize_t n = ::read(fd.fd, piece, sizeof piece);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return couldNotRead(errno);
        }
        if (n == 0)
            break;
        if (std::memchr(piece, 0, size_t(n)))
            return damaged;
        open.append(piece, n);
        const qsizetype whole = open.size() - openSequenceAtTheEnd(open);
        if (!QByteArrayView(open).first(whole).isValidUtf8())
            return damaged;
        open.remove(0, whole);
    }
    return open.isEmpty() ? QString() : damaged;
}

QVariant setting(const QString& key, const QVariant& defaultValue)
{
    // The settings reader opens the file the usual way, which waits for
    // ever on a named pipe at its name: it is handed only a plain file (or
    // none). Anything else holds no setting.
    const QString file = settingsFile();
    const PlainFile plain = PlainFile::open(file);
    if (plain.fault() != PlainFile::Fault::None && plain.fault() != PlainFile::Fault::Missing)
        return defaultValue;
    QSettings s(file, QSettings::IniFormat);
    return s.value(key, defaultValue);
}

namespace {
// QSettings locks the file while it writes it: a lock file beside it, made
// with the creation mask's mode, which it removes when it is done. One left
// by a writer that was killed is removed by the next writer only when it
// can lock it, so another user who opened it (readable by all in a folder
// all may enter) and holds a lock on it would keep every later setting out.
// A lock file whose writer has ended is no writer's: it goes, whoever holds
// a lock on it.
void removeEndedWritersLock(const QString& file)
{
    const QString lock = file + QStringLiteral(".lock");
    QFile f;
    if (!PlainFile::open(lock).openIn(f))
        return;
    bool ok = false;
    const qint64 pid = f.readLine(64).trimmed().toLongLong(&ok);
    if (ok && pid > 0 && !processAlive(pid))
        QFile::remove(lock);
}

bool refuse(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}
} // namespace

bool setSetting(const QString& key, const QVariant& value, QString* error)
{
    const QString file = settingsFile();
    if (const QString why = settingsUnreadable(); !why.isEmpty())
        return refuse(error, why);
    // Its folder is the data folder's bin/, where the work lists are kept.
    makePrivateFolders(QFileInfo(file).path());
    removeEndedWritersLock(file);
    QSettings s(file, QSettings::IniFormat);
    // The file is written anew from what was read: lines the reader passed
    // over would go with it.
    if (s.status() != QSettings::NoError)
        return refuse(error, QStringLiteral("The settings file %1 holds lines that are no settings, it is not "
                                            "written over")
                                 .arg(QDir::toNativeSeparators(file)));
    s.setValue(key, value);
    s.sync();
    if (s.status() != QSettings::NoError)
        return refuse(error, QStringLiteral("The settings file %1 could not be written")
                                 .arg(QDir::toNativeSeparators(file)));
    return true;
}

} // namespace platform
