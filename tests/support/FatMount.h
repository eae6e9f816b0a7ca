#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A FAT file system, as on a USB stick or a memory card: an image file
// made with mkfs.vfat (dosfstools) and mounted at a folder by fusefat, a
// FAT driver of its own in user space, which needs no kernel module. As on
// any FAT mount, every file and folder there shows one owner (the one who
// mounted it) and one mode (0700), whatever it was made with or given
// later, and no file is made without a name. Unmounted when it goes. Only
// root mounts one.
class FatMount {
public:
    // `image` is made (`megabytes` large), `at` is the folder it is mounted at.
    FatMount(const QString& image, const QString& at, int megabytes = 64)
        : m_at(at)
    {
        const QString mkfs = tool(QStringLiteral("mkfs.vfat"));
        const QString fusefat = tool(QStringLiteral("fusefat"));
        if (mkfs.isEmpty() || fusefat.isEmpty()) {
            m_why = QStringLiteral("mkfs.vfat (dosfstools) or fusefat is not installed (tools/deps.sh installs them)");
            return;
        }
        if (::geteuid() != 0) {
            m_why = QStringLiteral("only root mounts a file system");
            return;
        }
        // A machine without the kernel's FUSE device (some containers) mounts
        // no file system in user space: that is no fault of ours to report.
        if (const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC); fd < 0) {
            m_why = QStringLiteral("this machine has no FUSE device (/dev/fuse) to mount FAT with");
            m_noFuse = true;
            return;
        } else {
            ::close(fd);
        }
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(megabytes) << 20)) {
            m_why = image + QStringLiteral(": ") + file.errorString();
            return;
        }
        file.close();
        QDir().mkpath(at);
        if (const QString said = run(mkfs, {image}); !said.isEmpty()) {
            m_why = said;
            return;
        }
        // Its start ends once the file system is mounted; the driver goes on
        // in the background until it is unmounted.
        if (const QString said = run(fusefat, {QStringLiteral("-o"), QStringLiteral("rw+"), image, at}, true);
            !said.isEmpty()) {
            m_why = said;
            return;
        }
        struct stat st {};
        struct stat above {};
        if (::stat(QFile::encodeName(at).constData(), &st) != 0
            || ::stat(QFile::encodeName(at + QStringLiteral("/..")).constData(), &above) != 0 || st.st_dev == above.st_dev) {
            m_why = at + QStringLiteral(" is no mount after fusefat");
            return;
        }
        m_mounted = true;
    }
    ~FatMount()
    {
        if (m_mounted)
            run(QStringLiteral("umount"), {m_at});
    }
    FatMount(const FatMount&) = delete;
    FatMount& operator=(const FatMount&) = delete;

    bool ok() const { return m_mounted; }
    // Whether the machine cannot mount one at all (no FUSE device).
    bool unavailable() const { return m_noFuse; }
    // Why it could not be mounted.
    const QString& why() const { return m_why; }
    const QString& path() const { return m_at; }

private:
    static QString tool(const QString& name)
    {
        const QString found = QStandardPaths::findExecutable(name);
        return found.isEmpty() ? QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
                               : found;
    }
    // Runs a program to its end: empty when it ended well, else what it said.
    // `quiet`: what it says is not read (a driver that goes on in the
    // background must not write into a pipe nobody reads any longer).
    static QString run(const QString& program, const QStringList& arguments, bool quiet = false)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        if (quiet)
            p.setStandardOutputFile(QProcess::nullDevice());
        p.start(program, arguments);
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished(10000);
            return program + QStringLiteral(" did not end");
        }
        if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return QString();
        return program + QStringLiteral(" ") + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ")
               + QString::fromLocal8Bit(p.readAll()).trimmed();
    }

    QString m_at;
    QString m_why;
    bool m_mounted = false;
    bool m_noFuse = false;
};
