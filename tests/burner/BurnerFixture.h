#pragma once

#include "burner/IsoBurnControl.h"
#include "burner/MCDBControl.h"
#include "burner/VirtualDrives.h"
#include "platform/Clock.h"
#include "platform/Settings.h"
#include "support/QtPrint.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

// The name of a parameterised case as a test name takes it (letters, digits
// and "_").
template <class Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    std::string s = info.param.name;
    for (char& ch : s)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return s;
}

// A temporary virtual drive and helpers to read what was written with
// xorriso, an independent reader.
class BurnerFixture : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString driveName = QStringLiteral("Test Drive");

    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        platform::setSettingsFile(tmp.filePath(QStringLiteral("corvane.ini")));
        useDrive(burner::MediumKind::DvdRw);
    }

    void TearDown() override
    {
        burner::VirtualDrives::setConfigured({});
        platform::setSettingsFile(QString());
        IsoBurnControl::setStallTimeoutMs(0);
    }

    // Configures the one virtual drive of this test and makes it as the
    // user who configures a drive does: a folder that is not there yet is
    // made with a blank in its tray (one that cannot be made is not, which
    // the test finds out).
    void useDrive(burner::MediumKind kind, const QString& folderName = QStringLiteral("vd"))
    {
        burner::VirtualDriveConfig c;
        c.name = driveName;
        c.folder = tmp.filePath(folderName);
        c.kind = kind;
        burner::VirtualDrives::setConfigured({c});
        burner::VirtualDrives::makeDrive(driveName);
    }

    std::unique_ptr<MCDBControl> control()
    {
        std::unique_ptr<MCDBControl> c(MCDBControl::create());
        const int id = c->FindDevice(burner::VirtualDrives::address(driveName));
        EXPECT_GE(id, 0);
        c->SelectDevice(id);
        return c;
    }

    QString image() const { return burner::VirtualDrives::trayImage(driveName); }

    QString source(const QString& rel, const QByteArray& content)
    {
        const QString path = tmp.filePath(QStringLiteral("src/") + rel);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        return path;
    }

    static QByteArray pattern(int size, int seed)
    {
        QByteArray b(size, '\0');
        quint32 x = 2463534242u + static_cast<quint32>(seed);
        for (int i = 0; i < size; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b[i] = static_cast<char>(x);
        }
        return b;
    }

    // A listed file saved again at its size after it was added, its
    // modification time moved on as a save moves it.
    static void writeAgainAtItsSize(const QString& listed)
    {
        QFile f(listed);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write(pattern(30000, 6));
        f.close();
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    }

    // Waits (bounded) for a burn to end and returns whether it failed;
    // fails the test when no event came.
    static bool waitWrite(MCDBControl* c, int timeoutMs = 60000)
    {
        QSignalSpy spy(c, &MCDBControl::OnWriteDone);
        EXPECT_TRUE(spy.wait(timeoutMs));
        if (spy.isEmpty())
            return true;
        return spy.first().at(1).toBool();
    }

    // Burns the current image and waits for the write to end (a write of
    // gigabytes on a busy machine may take minutes).
    static bool burn(MCDBControl* c, int timeoutMs = 60000)
    {
        QSignalSpy spy(c, &MCDBControl::OnWriteDone);
        if (c->Burn() == 0) {
            ADD_FAILURE() << "Burn refused: " << c->ErrorString().toStdString();
            return false;
        }
        EXPECT_TRUE(spy.wait(timeoutMs));
        return !spy.isEmpty() && !spy.first().at(1).toBool();
    }

    // Erases and returns the one erase event's Failed (fails the test when
    // not exactly one came, or when it came inside the call).
    static bool erase(MCDBControl* c, bool quick)
    {
        QSignalSpy spy(c, &MCDBControl::OnEraseDone);
        c->EraseDisc(quick);
        EXPECT_EQ(0, spy.count()); // never inside the call
        EXPECT_TRUE(spy.wait(20000));
        QTest::qWait(50);
        EXPECT_EQ(1, spy.count());
        return spy.isEmpty() || spy.first().at(1).toBool();
    }

    // Runs xorriso on an image; returns its standard output.
    static QString xorriso(const QStringList& args, int* exitCode = nullptr)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("xorriso"), QStringList{QStringLiteral("-abort_on"), QStringLiteral("FATAL"),
                                                       QStringLiteral("-local_charset"), QStringLiteral("UTF-8")}
                                               + args);
        EXPECT_TRUE(p.waitForFinished(60000));
        if (exitCode)
            *exitCode = p.exitCode();
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // Every file path of the image's newest session (Rock Ridge names, or
    // Joliet names with joliet=true), sorted.
    static QStringList files(const QString& img, bool joliet = false)
    {
        QStringList args;
        if (joliet)
            args << QStringLiteral("-read_fs") << QStringLiteral("norock");
        args << QStringLiteral("-indev") << (QStringLiteral("stdio:") + img) << QStringLiteral("-find")
             << QStringLiteral("/") << QStringLiteral("-type") << QStringLiteral("f");
        QStringList out;
        const QStringList lines = xorriso(args).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (QString l : lines) {
            l = l.trimmed();
            if (l.startsWith(QLatin1Char('\'')) && l.endsWith(QLatin1Char('\'')))
                out.append(l.mid(1, l.size() - 2).replace(QStringLiteral("'\"'\"'"), QStringLiteral("'")));
        }
        out.sort();
        return out;
    }

    // The content of one file of the newest session.
    QByteArray extract(const QString& img, const QString& isoPath)
    {
        const QString out = tmp.filePath(QStringLiteral("extracted.bin"));
        QFile::remove(out);
        xorriso({QStringLiteral("-osirrox"), QStringLiteral("on"), QStringLiteral("-indev"),
                 QStringLiteral("stdio:") + img, QStringLiteral("-extract"), isoPath, out});
        QFile f(out);
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray("<missing>");
        return f.readAll();
    }
};
