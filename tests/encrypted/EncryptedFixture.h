#pragma once

#include "base/KeyStore.h"
#include "engine/WorkTree.h"
#include "cipher/SavePrivateKey.h"
#include "base/encypher.h"
#include "EncryptedTestSupport.h"
#include "encrypted/FilelistingEncrypt.h"
#include "base/ListFile.h"
#include "listing/ListingFixture.h"
#include "support/ScriptedBurner.h"

#include <QDir>
#include <QDirIterator>
#include <QGroupBox>
#include <QTemporaryDir>

#include <unistd.h>

// Records the writer's start requests of the encrypted windows.
class EncryptedWriterStandIn : public Form {
public:
    explicit EncryptedWriterStandIn(QStringList* log)
        : Form(QStringLiteral("WriteFiles"))
    {
        for (const char* r : {"StartBurnFromEncryptManual", "StartBurnFromEncryptAuto"}) {
            const QString name = QString::fromLatin1(r);
            addRequest(name, [log, name] { *log << name; });
        }
    }
};

// An encrypted-listing test: the listing fixture (a fresh installation, a
// virtual DVD-R with a blank, drive C: scanned) with a private key made
// from `password` and the writer's encrypted requests recorded.
class EncryptedTest : public ListingTest {
protected:
    void SetUp() override
    {
        ListingTest::SetUp();
        forms::registerForm(QStringLiteral("WriteFiles"), [this] { return new EncryptedWriterStandIn(&writerFired); });
        fileKey = makeKey(password);
        ASSERT_FALSE(fileKey.isEmpty());
        RunContext& c = ctx();
        c.BackupMode = 20;
        c.BackupFamily = kinds::Family::Encrypted;
        c.UnattendedRun = 0;
        c.BackupKindText = QStringLiteral("ENCRYPT Backup Manual");
    }
    void TearDown() override
    {
        EncryptedListing::setPassWorkers(0);
        ScriptedBurner::uninstall();
        ListingTest::TearDown();
    }

    // A new private key: KEY in bin/ and the derived key in the settings.
    QByteArray makeKey(const QString& pw)
    {
        auto k = cipher::createPrivateKey(pw, 1000);
        if (!k)
            return QByteArray();
        QString why;
        EXPECT_TRUE(ACCDATA::SavePrivateKey(k->record, cipher::privateKeyText(k->fileKey), &why))
            << why.toStdString();
        return k->fileKey;
    }

    // A file under the home folder with these bytes, last written on
    // 5 March 2009 at noon.
    QString file(const QString& rel, const QByteArray& content)
    {
        const QString p = makeFile(rel, content);
        QFile f(p);
        f.open(QIODevice::ReadWrite);
        f.setFileTime(QDateTime(QDate(2009, 3, 5), QTime(12, 0)), QFileDevice::FileModificationTime);
        return p;
    }
    static QByteArray pattern(quint32 seed, qint64 n) { return encryptedtest::pattern(seed, n); }

    // Opens a window as the first-disc dialog does and waits for its
    // detection (the manual window) or loads the unattended one.
    EncryptedListing* openManual()
    {
        auto* w = forms::load<EncryptedListing>(QStringLiteral("FilelistingMANEncrypt"));
        EXPECT_TRUE(w);
        if (!w)
            return nullptr;
        w->request(QStringLiteral("CloseInsertDisk"))->arm(100);
        EXPECT_TRUE(waitUntil([&] { return enabled(w, "Command3"); }));
        return w;
    }
    void unattended(int mode, const QString& startMode)
    {
        RunContext& c = ctx();
        c.BackupMode = mode;
        c.UnattendedRun = 1;
        c.StartMode = startMode;
        c.BackupKindText = startMode.isEmpty() ? QStringLiteral("ENCRYPT Backup Auto") : QStringLiteral("Encrypt Scheduled");
    }
    // "List Backup Files >>", then waits for the filter's end.
    void listFiles(EncryptedListing* w)
    {
        click(w, "Command1");
        ASSERT_TRUE(waitUntil([&] { return enabled(w, "Command7"); }, 30000));
    }

    // A value of the "Encrypting Files" panel.
    QString passText(Form* w, const char* name)
    {
        auto* frame = child<QGroupBox>(w, "Frame2");
        auto* l = frame ? frame->findChild<QLabel*>(QLatin1String(name)) : nullptr;
        return l ? l->text() : QStringLiteral("<missing>");
    }

    // The work tree, or a path in it.
    QString encode(const QString& rel = QString())
    {
        return bin(QStringLiteral("ENCODE")) + (rel.isEmpty() ? QString() : QLatin1Char('/') + rel);
    }
    // Every file below the work tree, relative to it, but the mark of its
    // layout: the enciphered copies.
    QStringList workTreeFiles()
    {
        QStringList files = encryptedtest::filesBelow(encode());
        files.removeOne(placerule::kWorkTreeMarker);
        return files;
    }
    static QByteArray decipher(const QString& path, const QByteArray& key)
    {
        return encryptedtest::decipher(path, key);
    }
    QVector<QStringList> lines(const QString& name)
    {
        bool ok = false;
        QVector<QStringList> l = listfile::readAllLines(bin(name), &ok);
        return ok ? l : QVector<QStringList>{{QStringLiteral("<missing>")}};
    }
    // The name field of each line of a list.
    QStringList names(const QString& list)
    {
        QStringList out;
        for (const QStringList& l : lines(list))
            out << l.value(0);
        return out;
    }

    const QString password = QStringLiteral("correct horse battery");
    QByteArray fileKey;
};
