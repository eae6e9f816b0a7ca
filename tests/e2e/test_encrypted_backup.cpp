// Encrypted backups from end to end: the private key made from the menu, the
// manual encrypted window, the encryption pass, the writer and the next-disc
// dialog on virtual CDs; and scheduled "/encrypt" starts that write one disc
// each. Every disc is read back with xorriso; every enciphered copy is
// deciphered with the key derived from the password and that disc's KEY,
// and nothing on a disc gives the key away without the password.

#include "EndToEnd.h"

#include "base/KeyStore.h"
#include "cipher/SavePrivateKey.h"
#include "base/encypher.h"
#include "platform/Paths.h"
#include "shell/ACCDATA.h"
#include "shell/Form.h"
#include "shell/Menu.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"
#include "support/DiscImage.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QSet>
#include <QTemporaryDir>

#include <cstring>
#include <unordered_set>

namespace {

const QString kPassword = QStringLiteral("Tax papers 2024, kept safe");

// Whether a file holds any 8-byte run of the key, or another of the
// needles; read in chunks that overlap by the longest needle.
bool holdsAny(const QString& path, const QByteArray& key, const QVector<QByteArray>& needles, QString* what)
{
    std::unordered_set<quint64> runs;
    for (int i = 0; i + 8 <= key.size(); ++i) {
        quint64 v;
        std::memcpy(&v, key.constData() + i, 8);
        runs.insert(v);
    }
    int overlap = 7;
    for (const QByteArray& n : needles)
        overlap = qMax(overlap, int(n.size()) - 1);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray carry;
    for (;;) {
        const QByteArray chunk = f.read(1 << 20);
        if (chunk.isEmpty())
            break;
        const QByteArray data = carry + chunk;
        for (qsizetype i = 0; i + 8 <= data.size(); ++i) {
            quint64 v;
            std::memcpy(&v, data.constData() + i, 8);
            if (runs.count(v)) {
                *what = QStringLiteral("a run of the file key");
                return true;
            }
        }
        for (const QByteArray& n : needles) {
            if (data.contains(n)) {
                *what = QString::fromLatin1(n.left(12)) + QStringLiteral("...");
                return true;
            }
        }
        carry = data.right(overlap);
    }
    return false;
}

} // namespace

class EncryptedEndToEnd : public EndToEnd {
protected:
    // The prepared home folder without its largest file: filled largest
    // first, the set takes two CDs (370 MB and the small files, then 360 MB;
    // the 800 MB file is set aside).
    void prepareTwoDiscHome()
    {
        prepareHome();
        removeFromHome(QStringLiteral("Archive/Old/Years/thesis.doc"));
    }

    // The private key as the settings hold it, with the key file in bin/.
    void makeKey() { savePrivateKey(kPassword, cipher::kDefaultIterations); }

    // The encrypted layout: each file's copy is "<name>.dec" and holds the
    // file's cipher buffer under the key that the password and the disc's own
    // KEY give. The first look at a disc also checks that nothing on it
    // yields the key without the password.
    DiscLayout layout()
    {
        DiscLayout l;
        l.family = kinds::Family::Encrypted;
        l.copyEnding = QStringLiteral(".dec");
        l.holds = [this](const QString& discDir, const QString& copy, const QString& original, QString* why) {
            if (!m_discKeys.contains(discDir)) {
                m_discKeys.insert(discDir, keyOfDisc(discDir));
                expectNothingYieldsTheKey(discDir, m_discKeys.value(discDir), copy, original);
            }
            const QByteArray key = m_discKeys.value(discDir);
            if (key.isEmpty()) {
                *why = QStringLiteral("no key from this disc's KEY and the password");
                return false;
            }
            if (QFileInfo(copy).size() != cipher::encypher::bufferLength(QFileInfo(original).size())) {
                *why = QStringLiteral("not the length of the file's cipher buffer");
                return false;
            }
            const QString plain = tmpPath(QStringLiteral("deciphered"));
            QFile::remove(plain);
            cipher::encypher e;
            if (!e.DecryptFile(copy, plain, true, key)) {
                *why = QStringLiteral("cannot be deciphered");
                return false;
            }
            const bool same = discimage::sameBytes(plain, original, why);
            QFile::remove(plain);
            return same;
        };
        return l;
    }

    // The file key from the disc's KEY and the password, as the disc tools
    // derive it.
    QByteArray keyOfDisc(const QString& discDir)
    {
        const auto record = cipher::readKeyFile(platform::findNoCase(discDir, QStringLiteral("KEY")));
        EXPECT_TRUE(record) << "no readable KEY on " << discDir.toStdString();
        if (!record)
            return QByteArray();
        EXPECT_TRUE(cipher::unlockFileKey(*record, QStringLiteral("tax papers 2024, kept safe")).isEmpty());
        return cipher::unlockFileKey(*record, kPassword);
    }

    void expectNothingYieldsTheKey(const QString& discDir, const QByteArray& key, const QString& someCopy,
                                   const QString& itsOriginal)
    {
        ASSERT_EQ(key.size(), cipher::kFileKeyLength);
        // The key is the one the program keeps in its settings.
        EXPECT_EQ(key, cipher::fileCipherKey(storedKeyText()));
        // No file of the disc but the copies holds the key, its text forms or
        // the password (the copies are nothing but cipher buffers of the
        // files, checked one by one).
        const QVector<QByteArray> needles = {key.toHex(), key.toHex().toUpper(),
                                             cipher::privateKeyText(key).toLatin1(), kPassword.toUtf8()};
        QDirIterator it(discDir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        int looked = 0;
        while (it.hasNext()) {
            const QString f = it.next();
            if (f.endsWith(QLatin1String(".dec")))
                continue;
            ++looked;
            QString what;
            EXPECT_FALSE(holdsAny(f, key, needles, &what)) << f.toStdString() << " holds " << what.toStdString();
        }
        EXPECT_GE(looked, 6);
        // No key made from what KEY holds, without the password, deciphers a
        // copy.
        QFile keyFile(platform::findNoCase(discDir, QStringLiteral("KEY")));
        ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
        const QByteArray whole = keyFile.readAll();
        const QByteArray rec = whole.mid(2);
        const QVector<QByteArray> guesses = {whole, rec, rec.mid(8, cipher::kSaltLength), rec.mid(24),
                                             rec.mid(8), rec.mid(4)};
        QByteArray original;
        {
            QFile o(itsOriginal);
            ASSERT_TRUE(o.open(QIODevice::ReadOnly));
            original = o.read(1 << 20);
        }
        for (const QByteArray& g : guesses) {
            const QString plain = tmpPath(QStringLiteral("guess"));
            QFile::remove(plain);
            cipher::encypher e;
            if (e.DecryptFile(someCopy, plain, true, g)) {
                QFile p(plain);
                ASSERT_TRUE(p.open(QIODevice::ReadOnly));
                EXPECT_NE(p.read(1 << 20), original) << "a key made from KEY deciphers " << someCopy.toStdString();
            }
            QFile::remove(plain);
        }
    }

    QString storedKeyText()
    {
        ACCDATA::LoadUserData();
        return ctx().PrivateKey;
    }

    // The work lists and copies of the encrypted set are gone once it is
    // complete.
    void expectWorkFilesTidied()
    {
        const QString bin = ctx().DataFolder + QStringLiteral("/bin");
        EXPECT_FALSE(QFileInfo::exists(platform::findNoCase(bin, QStringLiteral("ENCODE"))));
        QDir d(bin);
        d.setNameFilters({QStringLiteral("e*.csv")});
        EXPECT_TRUE(d.entryList(QDir::Files).isEmpty()) << d.entryList(QDir::Files).join(QLatin1Char(' ')).toStdString();
    }

private:
    QMap<QString, QByteArray> m_discKeys;
};

TEST_F(EncryptedEndToEnd, EncryptedSetFromTheMenuWithTheKeyMadeOnTheWay)
{
    prepareTwoDiscHome();
    // No key yet: the menu says so and opens the key dialog, which hands
    // back to the encrypted backup once the key is saved.
    ASSERT_NO_FATAL_FAILURE(startAndChoose("EAB"));
    ASSERT_TRUE(waitLoaded(QStringLiteral("Passkeyconfig"))) << where();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("A private encryption key should be created first")});
    Form* keyDialog = forms::get(QStringLiteral("Passkeyconfig"));
    keyDialog->findChild<QLineEdit*>(QStringLiteral("Text1"))->setText(kPassword);
    keyDialog->findChild<QLineEdit*>(QStringLiteral("Text2"))->setText(kPassword);
    press(QStringLiteral("Passkeyconfig"), "Command2");

    ASSERT_TRUE(waitLoaded(QStringLiteral("Tbackup"))) << where();
    EXPECT_NE(ctx().PrivateKey, QStringLiteral("0"));
    press(QStringLiteral("Tbackup"), "Command1"); // Manual
    ASSERT_TRUE(waitForButton(QStringLiteral("InsertDisk"), "Command1")) << where();
    EXPECT_EQ(ctx().BackupMode, 20);
    EXPECT_EQ(ctx().BackupKindText, QStringLiteral("ENCRYPT Backup Manual"));
    press(QStringLiteral("InsertDisk"), "Command1");

    const QString window = QStringLiteral("FilelistingMANEncrypt");
    ASSERT_TRUE(waitForButton(window, "Command1", 60000)) << where();
    press(window, "Command1"); // "List Backup Files >>"
    ASSERT_TRUE(waitForButton(window, "Command7", 60000)) << where();
    press(window, "Command7"); // "Encrypt && Backup Files >>"

    // Disc 2 is written first; then the next-disc dialog asks for disc 1.
    ASSERT_TRUE(waitForButton(QStringLiteral("InsertNextDisk"), "Command1", 300000)) << where();
    EXPECT_EQ(ctx().DiscCount, 2);
    EXPECT_EQ(ctx().CurrentDisc, 1);
    EXPECT_FALSE(forms::isLoaded(window));
    continueWithNextDisc(true);

    EXPECT_EQ(boxes.texts().size(), 1) << where();
    EXPECT_EQ(ctx().BusyFlag, 0);
    EXPECT_FALSE(busymarker::isSet());
    const ACCDATA::StateRow row = ACCDATA::ReadStateRow(QStringLiteral("CDWRITEENC"));
    EXPECT_EQ(row.CDNUM, 2);
    EXPECT_EQ(row.CURRENTCD, 0);
    EXPECT_TRUE(menuItem("EAB")->isEnabled());
    EXPECT_FALSE(menuItem("CEFB")->isEnabled());
    expectWorkFilesTidied();

    const QStringList images = ejected();
    ASSERT_EQ(images.size(), 2);
    const QString manual = QStringLiteral("ENCRYPT Backup Manual");
    expectBurnRows(2, {manual, manual});
    expectDiscSet(images, 2, {{1, manual}, {2, manual}}, layout());
}

TEST_F(EncryptedEndToEnd, ScheduledEncryptedSetIsContinuedByTheNextStart)
{
    prepareTwoDiscHome();
    makeKey();
    struct Start {
        int mode;
        int discsLeftAfter;
    };
    const Start starts[] = {{21, 1}, {23, 0}};
    int n = 0;
    for (const Start& s : starts) {
        SCOPED_TRACE(QStringLiteral("start %1").arg(++n).toStdString());
        ASSERT_TRUE(burner::VirtualDrives::insertBlank(drive));
        const int endedBefore = programEnded;
        const int selfStartsBefore = sys.count(QStringLiteral("start "));
        startProgram(QStringLiteral("/encrypt"));
        ASSERT_TRUE(waitUntil([&] { return ctx().BackupMode == s.mode || programEnded > endedBefore; }, 20000))
            << where();
        EXPECT_EQ(ctx().BackupMode, s.mode);
        EXPECT_EQ(ctx().StartMode, QStringLiteral("ENCRYPT"));
        ASSERT_TRUE(waitUntil([&] { return programEnded > endedBefore; }, 300000)) << where();
        // After its disc the program starts itself again and quits.
        EXPECT_EQ(sys.count(QStringLiteral("start ")), selfStartsBefore + 1) << where();
        EXPECT_EQ(sys.calls.last(), QStringLiteral("start ") + programDir() + QStringLiteral("/corvane /nosplash"));
        EXPECT_EQ(sys.count(QStringLiteral("powerOff")), 0);
        EXPECT_EQ(sys.count(QStringLiteral("lock")), 0);
        EXPECT_TRUE(boxes.shown.isEmpty()) << where();
        EXPECT_TRUE(trayHoldsDisc());
        EXPECT_FALSE(busymarker::isSet());
        const ACCDATA::StateRow row = ACCDATA::ReadStateRow(QStringLiteral("CDWRITEENC"));
        EXPECT_EQ(row.CDNUM, 2);
        EXPECT_EQ(row.CURRENTCD, s.discsLeftAfter);

        if (s.discsLeftAfter > 0) {
            // The program it started offers to continue the set.
            startProgram(QStringLiteral("/nosplash"));
            ASSERT_TRUE(waitForIdleMenu()) << where();
            ASSERT_NE(menuItem("CEFB"), nullptr);
            EXPECT_TRUE(menuItem("CEFB")->isEnabled());
            EXPECT_EQ(menuItem("CEFB")->text(), QStringLiteral("Continue Encrypted backup - Disk 1/2"));
            EXPECT_FALSE(menuItem("EAB")->isEnabled());
        }
    }
    expectWorkFilesTidied();
    expectBurnRows(2, {QStringLiteral("Encrypt Scheduled"), QStringLiteral("Encrypt Scheduled Continued")});
    // The user takes the last disc out.
    ASSERT_TRUE(burner::VirtualDrives::eject(drive));
    const QStringList images = ejected();
    ASSERT_EQ(images.size(), 2);
    expectDiscSet(images, 2, {{2, QStringLiteral("Encrypt Scheduled")}, {1, QStringLiteral("Encrypt Scheduled Continued")}},
                  layout());
}
