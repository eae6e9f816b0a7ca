#pragma once

#include "engine/LargeFileSplit.h"
#include "support/QtPrint.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <sys/stat.h>

// A home folder mapped as drive C: that holds the files to split, and a data
// folder whose bin/ receives the pieces and the catalogues.
class SplitFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        // The files to split lie on a tmpfs where there is one: the kernel
        // reads a hole there without filling the page cache, so a sparse
        // file of gigabytes is read in a moment. The work folder stays in
        // the temporary folder, which has room for the pieces.
        m_homeTmp = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/corvane-split-XXXXXX"));
        const bool shm = m_homeTmp->isValid()
            && QStorageInfo(m_homeTmp->path()).fileSystemType() == QByteArrayLiteral("tmpfs");
        home = (shm ? m_homeTmp->path() : m_tmp.path()) + QStringLiteral("/home");
        data = m_tmp.path() + QStringLiteral("/data");
        ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/Videos")));
        ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/bin")));
        drives = platform::DriveMap::parse(QStringLiteral("C:=") + home);
    }

public:
    // The files to split on the work folder's own file system (where the
    // kernel copies between the two), not on a tmpfs beside it.
    void homeBesideTheWork()
    {
        home = m_tmp.path() + QStringLiteral("/home");
        ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/Videos")));
        drives = platform::DriveMap::parse(QStringLiteral("C:=") + home);
    }

    QString bin() const { return data + QStringLiteral("/bin"); }
    QString pieces() const { return splitjob::piecesFolder(data); }
    QString source(const QString& name) const { return home + QStringLiteral("/Videos/") + name; }

    // The byte at offset i of a dense test file.
    static char patternByte(qint64 i) { return char((i * 131 + (i >> 16) * 7 + 1) & 0xff); }

    // A file of `size` bytes of pattern data.
    void writeDense(const QString& path, qint64 size)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray b;
        for (qint64 i = 0; i < size; ++i)
            b.append(patternByte(i));
        ASSERT_EQ(f.write(b), size);
    }

    // A sparse file of `size` bytes: holes, with one marked byte at each
    // offset in `marks` (the byte is the offset's lowest byte, never 0).
    // Returns false when the folder's file system keeps no sparse files.
    bool writeSparse(const QString& path, qint64 size, const QVector<qint64>& marks = {})
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(size))
            return false;
        for (qint64 m : marks) {
            if (!f.seek(m) || f.write(QByteArray(1, markByte(m))) != 1)
                return false;
        }
        f.close();
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return false;
        return qint64(st.st_blocks) * 512 < 64 * 1024 * 1024;
    }
    static char markByte(qint64 offset) { return char((offset & 0x7f) | 0x80); }

    bool roomFor(qint64 bytes) const { return QStorageInfo(data).bytesAvailable() > bytes; }

    static splitjob::LargeFileRow row(const QString& name, qint64 size, const QString& folder = QStringLiteral("C:\\Videos\\"))
    {
        splitjob::LargeFileRow r;
        r.name = name;
        r.sizeText = QString::number(size);
        r.folder = folder;
        r.dateText = QStringLiteral("14/03/2024");
        return r;
    }

    splitjob::SplitRequest request(const splitjob::LargeFileRow& r, qint64 capacity)
    {
        splitjob::SplitRequest q = splitjob::SplitRequest::forFile(r, capacity, data, 3);
        q.drives = drives;
        return q;
    }

    // Runs the job to its end (the window thread's event loop going on).
    static void finish(splitjob::SplitJob& job)
    {
        QSignalSpy done(&job, &platform::Job::finished);
        job.start();
        ASSERT_TRUE(done.wait(600000));
    }

    // Names in the pieces folder, hidden ones included.
    QStringList pieceFiles() const
    {
        QStringList l = QDir(pieces()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        return l;
    }
    // Names of the catalogues and the pieces folder in bin/, any case.
    QStringList workEntries() const
    {
        QStringList out;
        for (const QString& n : QDir(bin()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
            if (n.startsWith(QStringLiteral("large"), Qt::CaseInsensitive))
                out << n;
        }
        return out;
    }
    static QByteArray readAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // What a failed split must leave: no piece, no temporary file, no
    // catalogue.
    void expectNothingLeft()
    {
        EXPECT_EQ(pieceFiles(), QStringList());
        EXPECT_FALSE(QFileInfo::exists(splitjob::backupCataloguePath(data)));
        EXPECT_FALSE(QFileInfo::exists(splitjob::fullListPath(data)));
    }

    QString home;
    QString data;
    platform::DriveMap drives;

private:
    QTemporaryDir m_tmp;
    std::unique_ptr<QTemporaryDir> m_homeTmp;
};

// A split job whose chunk hook the test scripts (it runs on the job's
// thread).
class HookedSplitJob : public splitjob::SplitJob {
public:
    using SplitJob::SplitJob;
    std::function<void(HookedSplitJob&, qint64)> onChunk;

protected:
    void chunkWritten(qint64 bytesRead) override
    {
        if (onChunk)
            onChunk(*this, bytesRead);
    }
};
