#pragma once

#include "support/RecordingBurnControl.h"
#include "platform/Clock.h"

#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <functional>

// A small stand-in for the burning control: an image kept as a map of paths,
// a disc described by a few numbers, and a burn and verify that play their
// states and events on timers (never inside the call that starts them).
// Every answer can be changed by a test to show a fault a virtual disc
// cannot show; the drive ("Fake Burner", selected from the start) and its
// disc are the recording control's `devices` and `medium`. Its `calls` name
// only what changes the image or the disc, each its own way (an inserted
// file by its file name).
class FakeBurner : public RecordingBurnControl {
    Q_OBJECT
public:
    explicit FakeBurner(QObject* parent = nullptr) : RecordingBurnControl(parent)
    {
        devices = {Device{QStringLiteral("Fake Burner"), QStringLiteral("fake:0"), true, 7056}};
        medium.total = medium.free = 359844;
        SelectDevice(0);
    }

    // ---- the drive ----
    bool reportZeroSpeed = false; // WriteSpeed answers 0 (else the speed asked for)

    // ---- the image ----
    QSet<QString> dirs;                  // "\doc\Users"
    QMap<QString, QString> files;        // image path -> source
    QStringList files_inOrder;
    // Every call that met something at its name: a file or folder where a
    // file goes, a file where a folder goes (refused; a file over a file
    // only where ReplaceFile is off).
    QStringList clashes;
    std::function<int(const QString&, const QString&)> createDirAnswer; // nullptr: succeed
    std::function<int(const QString&, const QString&)> insertAnswer;    // nullptr: succeed when the source exists
    bool importOk = true;

    // ---- the script of a burn and a verify ----
    enum class End { Ok, WriteFailed, BurnError };
    End burnEnd = End::Ok;
    int burnAnswer = 1;
    bool holdBurn = false; // Burn() starts a burn that plays nothing: it stays asked for
    qint64 leftInCache = 0; // CachePosition after the write
    qint64 bufferLeft = 0;  // DeviceBufferPosition after the write
    qint64 writtenShort = 0; // blocks the write falls short of the image
    QSet<int> verifyFailFiles;
    bool eraseFails = false;
    bool eraseFrees = true; // false: the erased disc still has no room
    int ejects = 0;
    int loads = 0;
    int verifies = 0;
    int burns = 0;
    int erases = 0;
    QString lastVolumeId;

    int WriteSpeed() override { return reportZeroSpeed ? 0 : askedWriteSpeed(); }
    int DeviceOperationSpeed() override { return m_state == 0 ? 0 : 1411; }
    qint64 DeviceBufferSize() override { return 4096; }
    qint64 DeviceBufferPosition() override { return m_state == 0 ? bufferLeft : 0; }
    qint64 CacheSize() override { return 8192; }
    qint64 CachePosition() override { return m_state == 0 ? leftInCache : 100; }

    bool EraseDisc(bool quick) override
    {
        ++erases;
        calls << QStringLiteral("EraseDisc(%1)").arg(quick);
        m_state = 2;
        QTimer::singleShot(platform::clock().scaled(300), this, [this] {
            m_state = 0;
            if (!eraseFails) {
                medium.sessions = 0;
                if (eraseFrees)
                    medium.free = medium.total;
            }
            emit OnEraseDone(0, eraseFails);
        });
        return true;
    }
    bool LoadMedium() override { ++loads; return true; }
    bool EjectMedium() override { ++ejects; return true; }

    void ClearAll() override
    {
        calls << QStringLiteral("ClearAll");
        dirs.clear();
        files.clear();
        files_inOrder.clear();
    }
    bool ImportSession(int n, const QString& dir) override
    {
        calls << QStringLiteral("ImportSession(%1,%2)").arg(n).arg(dir);
        return importOk;
    }
    int CreateDir(const QString& path, const QString& name) override
    {
        calls << QStringLiteral("CreateDir(%1,%2)").arg(path, name);
        if (createDirAnswer) {
            const int a = createDirAnswer(path, name);
            if (a == 0)
                return 0;
        }
        const QString made = norm(path + QLatin1Char('\\') + name);
        if (files.contains(made)) {
            clashes << QStringLiteral("folder over file ") + made;
            return 0;
        }
        dirs.insert(made);
        return 1;
    }
    int InsertFile(const QString& path, const QString& source) override
    {
        calls << QStringLiteral("InsertFile(%1,%2)").arg(path, QFileInfo(source).fileName());
        const QString p = norm(path);
        if (insertAnswer) {
            if (insertAnswer(p, source) == 0)
                return 0;
        } else if (!QFileInfo(source).isFile() || (p != QLatin1String("\\") && !dirs.contains(p))) {
            return 0;
        }
        const QString key = norm(p + QLatin1Char('\\') + QFileInfo(source).fileName());
        if (dirs.contains(key)) {
            clashes << QStringLiteral("file over folder ") + key;
            return 0;
        }
        if (files.contains(key)) {
            clashes << QStringLiteral("file over file ") + key;
            if (!ReplaceFile)
                return 0;
        }
        if (!files.contains(key))
            files_inOrder << key;
        files.insert(key, source);
        return 1;
    }
    qint64 ImageSize() override
    {
        if (imageSize >= 0)
            return imageSize;
        qint64 blocks = 160;
        for (const QString& s : files)
            blocks += (QFileInfo(s).size() + 2047) / 2048;
        return blocks;
    }
    int Burn() override
    {
        ++burns;
        lastVolumeId = VolumeId;
        if (burnAnswer == 0)
            return 0;
        m_written = 0;
        m_state = 1;
        if (holdBurn)
            return 1;
        const int step = platform::clock().scaled(1000) * 2 + 5;
        QTimer::singleShot(step, this, [this] {
            if (burnEnd == End::BurnError) {
                m_state = 8;
                error = QStringLiteral("Simulated write fault");
                errorNumber = 42;
                emit OnWriteDone(0, true);
                return;
            }
            m_written = ImageSize() - writtenShort;
            m_state = 4;
        });
        QTimer::singleShot(step * 3, this, [this] {
            if (burnEnd == End::BurnError) {
                m_state = 0;
                return;
            }
            m_state = 0;
            if (burnEnd == End::WriteFailed) {
                error = QStringLiteral("Simulated write failure");
                errorNumber = 7;
            } else {
                medium.sessions += 1;
                medium.free -= ImageSize();
            }
            emit OnWriteDone(0, burnEnd == End::WriteFailed);
        });
        return 1;
    }
    void AbortOperation() override { calls << QStringLiteral("AbortOperation"); }

    int State() override
    {
        const int s = m_state;
        return s;
    }
    qint64 BlocksWritten() override { return m_written; }
    qint64 VerifyDataSize() override { return ImageSize(); }
    qint64 VerifyProgress() override { return m_verified; }
    QString FileName(int id) override { return files_inOrder.value(id); }

    bool VerifyDisc(bool, bool) override
    {
        ++verifies;
        m_state = 9;
        m_verified = 0;
        QTimer::singleShot(platform::clock().scaled(200), this, [this] {
            bool any = false;
            for (int i = 0; i < files_inOrder.size(); ++i) {
                const bool bad = verifyFailFiles.contains(i);
                any = any || bad;
                m_verified += (QFileInfo(files.value(files_inOrder.at(i))).size() + 2047) / 2048;
                emit OnVerifyDone(0, i, bad);
            }
            m_verified = ImageSize();
            emit OnVerifyDone(0, -1, any);
            m_state = 0;
        });
        return true;
    }

    void setState(int s) { m_state = s; }

protected:
    void record(const QString&) override {}

    static QString norm(QString p)
    {
        p.replace(QLatin1Char('/'), QLatin1Char('\\'));
        while (p.contains(QStringLiteral("\\\\")))
            p.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        if (p.size() > 1 && p.endsWith(QLatin1Char('\\')))
            p.chop(1);
        if (!p.startsWith(QLatin1Char('\\')))
            p.prepend(QLatin1Char('\\'));
        return p;
    }

private:
    int m_state = 0;
    qint64 m_written = 0;
    qint64 m_verified = 0;
};
