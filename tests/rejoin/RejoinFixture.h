#pragma once

#include "support/Fixture.h"

#include "base/KeyStore.h"
#include "engine/LargeFileSplit.h"
#include "base/ListFile.h"
#include "guibase/MessageBox.h"
#include "platform/Paths.h"
#include "rejoin/Joining.h"
#include "disctools/Desktop.h"
#include "disctools/Passkey.h"
#include "disctools/ProgramEnd.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <deque>
#include <functional>
#include <memory>

// Message boxes recorded and answered by the test: a box whose text starts
// with a watched beginning is handed to the test's function (which may
// change the world, as a user inserting a disc does, before answering);
// the others are answered from the queue as usual.
class ScriptedBoxes : public platform::RecordingMessageBoxes {
public:
    int show(QWidget* parent, const QString& text, platform::MsgIcon icon, platform::MsgButtons buttons,
             const QString& title) override
    {
        if (onInsertDisc && text.startsWith(QLatin1String("Insert Disk For File - "))) {
            shown.push_back({text, icon, buttons, title});
            return onInsertDisc(text);
        }
        return RecordingMessageBoxes::show(parent, text, icon, buttons, title);
    }
    std::function<int(const QString&)> onInsertDisc;
};

// Cvrj on folders that stand for large-file discs (named in CORVANE_MEDIA,
// as mounted discs are found): the real window and join, message boxes
// answered by the test, the folder picker answered by the test, and a
// recorded end of the program. Base is CorvaneTest or a fixture made from it
// (the writer's, to burn the discs first).
template <class Base>
class RejoinFixture : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        qunsetenv("CORVANE_MEDIA");
        disctools::resetProgramEnding();
        disctools::setEndProgramHandler([this] { ++rejoinEnded; });
        platform::setMessageBoxes(&script);
        disctools::setDesktop(&desktop);
    }
    void TearDown() override
    {
        m_window.reset();
        this->settle();
        disctools::setDesktop(nullptr);
        disctools::setEndProgramHandler(nullptr);
        disctools::resetProgramEnding();
        platform::setMessageBoxes(&this->boxes);
        qunsetenv("CORVANE_MEDIA");
        Base::TearDown();
    }

public:
    static constexpr const char* kPassword = "split disc password";

    // A large-file set split by the real splitter into a work folder of its
    // own: its pieces, catalogues and key, as the writer takes them to the
    // discs.
    struct SplitSet {
        QString bin;      // the work folder's bin/
        QString name;     // the file's name
        QString original; // the file that was split
        int pieces = 0;
        int discs = 0;
    };

    // The byte at offset i of a test file, different for each seed.
    static char patternByte(qint64 i, int seed) { return char((i * 131 + (i >> 12) * 7 + seed * 29 + 1) & 0xff); }

    static void writePattern(const QString& path, qint64 size, int seed)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray b(size_t(size), Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            b[i] = patternByte(i, seed);
        ASSERT_EQ(f.write(b), size);
    }

    // Splits a file of `size` bytes of pattern data for discs of `capacity`
    // bytes (small discs keep the tests small); `dated` is the file's date
    // in the list of split files.
    SplitSet splitFile(const QString& setName, const QString& name, qint64 size, qint64 capacity, int seed,
                       const QString& dated = QStringLiteral("14/03/2024"))
    {
        const QString root = this->tmpPath(QStringLiteral("sets/") + setName);
        writePattern(originalOf(root, name), size, seed);
        return splitOriginal(root, name, size, capacity, dated);
    }

    // Where the file of a set in `root` lies before it is split.
    static QString originalOf(const QString& root, const QString& name)
    {
        return root + QStringLiteral("/home/Videos/") + name;
    }

    // Splits the file of `size` bytes at originalOf(root, name) as the
    // large-file window splits it, waiting up to `waitMs` for the split.
    SplitSet splitOriginal(const QString& root, const QString& name, qint64 size, qint64 capacity,
                           const QString& dated, int waitMs = 60000)
    {
        SplitSet s;
        s.name = name;
        s.original = originalOf(root, name);
        const QString data = root + QStringLiteral("/data");
        QDir().mkpath(data + QStringLiteral("/bin"));
        s.bin = data + QStringLiteral("/bin");
        splitjob::LargeFileRow row;
        row.name = name;
        row.sizeText = QString::number(size);
        row.folder = QStringLiteral("C:\\Videos\\");
        row.dateText = dated;
        splitjob::SplitRequest req = splitjob::SplitRequest::forFile(row, capacity, data, 3);
        req.drives = platform::DriveMap::parse(QStringLiteral("C:=") + root + QStringLiteral("/home"));
        splitjob::SplitJob job(req);
        QSignalSpy done(&job, &platform::Job::finished);
        job.start();
        EXPECT_TRUE(done.wait(waitMs));
        EXPECT_TRUE(job.succeeded()) << job.errorString().toStdString();
        s.pieces = job.state().SplitPieceNumber;
        s.discs = job.state().SplitDiscNumber;
        writeKey(s.bin + QStringLiteral("/KEY"));
        return s;
    }

    // The key file of a private key with the test's password; the key's
    // settings-row text (empty when it could not be written).
    static QString writeKey(const QString& path)
    {
        const auto key = cipher::createPrivateKey(QString::fromLatin1(kPassword), 1000);
        EXPECT_TRUE(key.has_value());
        if (!key)
            return QString();
        const QByteArray record = cipher::encodeKeyRecord(key->record);
        QByteArray framed;
        framed.append(char(record.size() & 0xff)).append(char((record.size() >> 8) & 0xff)).append(record);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        if (f.write(framed) != framed.size())
            return QString();
        return cipher::privateKeyText(key->fileKey);
    }

    // Disc `disc` of a split set as the writer lays it out: its own pieces,
    // both catalogues, the key and the disc information file; offered as a
    // disc unless told not to.
    QString layDisc(const SplitSet& s, int disc, const QString& folderName, bool offer = true,
                    const QString& dated = QStringLiteral("Dated 14/03/2024"))
    {
        const QString folder = this->tmpPath(QStringLiteral("media/") + folderName);
        QDir().mkpath(folder);
        bool ok = false;
        const QVector<QStringList> lines =
            listfile::readAllLines(splitjob::backupCataloguePath(QFileInfo(s.bin).path()), &ok);
        EXPECT_TRUE(ok);
        for (const QStringList& l : lines) {
            if (l.value(4).toInt() == disc) {
                const QString piece = splitjob::pieceName(s.name, l.value(3).toInt());
                EXPECT_TRUE(QFile::copy(s.bin + QStringLiteral("/largefiles/") + piece, folder + QLatin1Char('/') + piece));
            }
        }
        for (const char* f : {"LARGEFILEBACKUP.csv", "LargefullList.csv", "KEY"})
            EXPECT_TRUE(QFile::copy(s.bin + QLatin1Char('/') + QLatin1String(f), folder + QLatin1Char('/') + QLatin1String(f)));
        QFile nfo(folder + QStringLiteral("/DISK.NFO"));
        EXPECT_TRUE(nfo.open(QIODevice::WriteOnly));
        nfo.write(QStringLiteral("\"LargeFile Backup Manual\"\r\n\"%1 of %2\"\r\n\"%3\"\r\n")
                      .arg(disc)
                      .arg(s.discs)
                      .arg(dated)
                      .toUtf8());
        if (offer)
            offerDisc(folder);
        return folder;
    }

    // The folders that stand for the discs in the drives: these only, or
    // one more beside those.
    static void offerOnly(const QStringList& folders) { qputenv("CORVANE_MEDIA", folders.join(QLatin1Char(':')).toUtf8()); }
    static void offerDisc(const QString& folder)
    {
        offerOnly(qEnvironmentVariable("CORVANE_MEDIA").split(QLatin1Char(':'), Qt::SkipEmptyParts) << folder);
    }

    // Starts Cvrj from a folder (the folder of its program) and returns when
    // the start-up step has ended or the program has.
    rejoin::Joining* startRejoin(const QString& folder)
    {
        platform::setProgramFolder(folder);
        m_window = std::make_unique<rejoin::Joining>();
        m_started = false;
        QObject::connect(m_window.get(), &rejoin::Joining::startedUp, [this] { m_started = true; });
        m_window->Form_Load();
        EXPECT_TRUE(this->waitUntil([this] { return m_started || rejoinEnded > 0; }));
        return m_window.get();
    }
    rejoin::Joining* window() const { return m_window.get(); }

    // The password typed into the prompt and Enter pressed; true when the
    // join view came up.
    bool login(const QString& password = QString::fromLatin1(kPassword))
    {
        disctools::Passkey* p = m_window ? m_window->passkey() : nullptr;
        if (!p || !p->isVisible())
            return false;
        p->passwordBox()->setText(password);
        QTest::keyClick(p->passwordBox(), Qt::Key_Return);
        return this->waitUntil([this] { return shown("Frame1") || rejoinEnded > 0; });
    }

    // "Join File" into a folder; returns when the program ended.
    bool joinInto(const QString& folder)
    {
        folderAnswers.push_back(folder);
        button("Command2")->click();
        return this->waitUntil([this] { return rejoinEnded > 0; }, 120000);
    }

    template <class T>
    T* child(const char* name) const
    {
        return m_window ? m_window->findChild<T*>(QLatin1String(name)) : nullptr;
    }
    QPushButton* button(const char* name) const { return child<QPushButton>(name); }
    QString label(const char* name) const
    {
        auto* l = child<QLabel>(name);
        return l ? l->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
    }
    bool shown(const char* name) const
    {
        auto* w = child<QWidget>(name);
        return w && m_window->isVisible() && w->isVisibleTo(m_window.get());
    }

    static QByteArray sha256(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray("<cannot read ") + QFile::encodeName(path) + '>';
        QCryptographicHash h(QCryptographicHash::Sha256);
        h.addData(&f);
        return h.result().toHex();
    }
    // The text `from` in the file at `path` (it must be there) replaced by
    // `to`, as damage done to a disc's file.
    static void replaceInFile(const QString& path, const QByteArray& from, const QByteArray& to)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        QByteArray content = f.readAll();
        f.close();
        ASSERT_TRUE(content.contains(from)) << path.toStdString();
        content.replace(from, to);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(content), content.size());
    }
    // Every entry of a folder, hidden ones too (a temporary file left behind
    // shows here).
    static QStringList entries(const QString& folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    ScriptedBoxes script;
    // The folder picker answered by the test.
    disctools::RecordingDesktop desktop;
    std::deque<QString>& folderAnswers = desktop.folders;
    QStringList& pickerTitles = desktop.pickerTitles;
    int rejoinEnded = 0;

private:
    std::unique_ptr<rejoin::Joining> m_window;
    bool m_started = false;
};

using RejoinTest = RejoinFixture<CorvaneTest>;
