// A write-once virtual drive used as the README tells a user to: a blank
// made by the README's own lines (no note beside it) is written by a
// scheduled run ("/full", the built corvane in a process of its own). The
// disc keeps the drive's kind, and neither the next scheduled run nor an
// interactive full backup (this test's process with the program's real
// start-up, windows and burning control) erases it: each appends its
// session and leaves every block of the sessions before as it was.
//
// The kinds share one road (a write-once disc is one that is not
// rewritable, whatever its size), so one CD-R stands for them all; the
// burning layer's own tests take every kind.
#include "ProgramProcess.h"

#include "burner/VirtualDrives.h"
#include "shell/ACCDATA.h"
#include "shell/Form.h"
#include "shell/Menu.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"
#include "shell/Welcome.h"
#include "support/DiscImage.h"

#include <QAction>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace {

const QString kBurnDone = QStringLiteral("Burn Completed, verify data on disk to ensure data quality");
const QString kDrive = QStringLiteral("Process Test CD-R");

class WriteOnceProcess : public ProgramProcessTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ProgramProcessTest::SetUp());
        ACCDATA::ClearLogs();
        ACCDATA::CloseAll();
    }

    QString folder() const { return tmpPath(QStringLiteral("drive")); }
    QString tray() const { return folder() + QStringLiteral("/tray.iso"); }

    // The kind the note beside an image names; empty without a note.
    static QString notedKind(const QString& image)
    {
        QFile f(image + QStringLiteral(".medium"));
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        for (const QString& l : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
            if (l.startsWith(QLatin1String("kind=")))
                return l.mid(5);
        }
        return QString();
    }

    // "corvane /full" run to its end; its exit status.
    int scheduledRun()
    {
        ACCDATA::ClearLogs();
        ACCDATA::CloseAll();
        QProcess p;
        startScheduledFull(p);
        return runToEnd(p, 180000);
    }

    // The sessions of a disc and the digest of their blocks.
    struct Written {
        QVector<discimage::Session> sessions;
        QByteArray digest;
    };
    static Written written(const QString& image, int sessions)
    {
        Written w;
        w.sessions = discimage::sessions(image).mid(0, sessions);
        QFile f(image);
        if (!f.open(QIODevice::ReadOnly))
            return w;
        QCryptographicHash h(QCryptographicHash::Md5);
        for (const discimage::Session& s : std::as_const(w.sessions)) {
            if (!f.seek(s.start * 2048))
                return w;
            for (qint64 left = s.blocks * 2048; left > 0;) {
                const QByteArray piece = f.read(qMin<qint64>(left, 1 << 20));
                if (piece.isEmpty())
                    return w;
                h.addData(piece);
                left -= piece.size();
            }
        }
        w.digest = h.result();
        return w;
    }
    // The disc holds the sessions it held before, block for block, and
    // `added` sessions more.
    static void expectKept(const QString& image, const Written& before, int added)
    {
        const QVector<discimage::Session> now = discimage::sessions(image);
        ASSERT_EQ(now.size(), before.sessions.size() + added) << image.toStdString();
        const Written same = written(image, int(before.sessions.size()));
        for (int i = 0; i < before.sessions.size(); ++i) {
            EXPECT_EQ(same.sessions.at(i).start, before.sessions.at(i).start) << "session " << i + 1;
            EXPECT_EQ(same.sessions.at(i).blocks, before.sessions.at(i).blocks) << "session " << i + 1;
        }
        EXPECT_EQ(same.digest, before.digest) << "the blocks of the sessions written before changed";
    }
    // The newest session holds the file with its bytes at home.
    void expectNewestHolds(const QString& image, const QString& rel)
    {
        const QString read = tmpPath(QStringLiteral("readback"));
        QDir(read).removeRecursively();
        QString why;
        ASSERT_TRUE(discimage::extract(image, read, &why)) << why.toStdString();
        EXPECT_TRUE(discimage::sameBytes(read + QLatin1Char('/') + QFileInfo(rel).suffix() + QLatin1Char('/') + rel,
                                         homeDir() + QLatin1Char('/') + rel, &why))
            << rel.toStdString() << ": " << why.toStdString();
    }

    std::string seen()
    {
        return (QStringLiteral("windows: ") + forms::loadedNames().join(QLatin1Char(' ')) + QStringLiteral("\nboxes: ")
                + boxes.texts().join(QLatin1Char('|')) + QStringLiteral("\nlog: ") + logTexts().join(QLatin1Char('|')))
            .toStdString();
    }
};

} // namespace

TEST_F(WriteOnceProcess, TheReadmesBlankKeepsTheDrivesKindAndNoLaterRunErasesItsDisc)
{
    const QString doc = QStringLiteral("Docs/a.doc");
    QByteArray content;
    for (int i = 0; i < 40000; ++i)
        content += char('a' + (i * 7) % 26);
    makeFile(doc, content);
    configureVirtualWriter(kDrive, burner::MediumKind::CdR);
    ACCDATA::CloseAll();
    ASSERT_FALSE(QFileInfo::exists(tray()));

    // The README's lines as a user with a CD drive runs them: in the drive's
    // folder, with the number of blocks the README gives for a CD.
    QStringList lines = readmeBlankLines(folder());
    ASSERT_FALSE(lines.isEmpty());
    const QRegularExpression cdBlocks(QStringLiteral("\\bCD (\\d+)\\b"));
    int counts = 0;
    for (QString& l : lines) {
        if (l.startsWith(QLatin1String("blocks="))) {
            const QRegularExpressionMatch m = cdBlocks.match(l);
            ASSERT_TRUE(m.hasMatch()) << l.toStdString();
            l = QStringLiteral("blocks=") + m.captured(1);
            ++counts;
        }
    }
    ASSERT_EQ(counts, 1) << lines.join(QLatin1Char('\n')).toStdString();
    ASSERT_NO_FATAL_FAILURE(runShellLines(lines));
    ASSERT_EQ(QFileInfo(tray()).size(), burner::capacityBlocks(burner::MediumKind::CdR) * 2048);
    ASSERT_TRUE(notedKind(tray()).isEmpty());

    // The first scheduled run writes its disc, which stays a CD-R.
    EXPECT_EQ(scheduledRun(), 0) << seen();
    EXPECT_TRUE(logTexts().contains(kBurnDone)) << seen();
    EXPECT_EQ(notedKind(tray()), QStringLiteral("CD-R"));
    ASSERT_NO_FATAL_FAILURE(expectNewestHolds(tray(), doc));
    const Written first = written(tray(), 1);
    ASSERT_EQ(first.sessions.size(), 1);

    // The next one appends its session.
    EXPECT_EQ(scheduledRun(), 0) << seen();
    EXPECT_TRUE(logTexts().contains(kBurnDone)) << seen();
    ASSERT_NO_FATAL_FAILURE(expectKept(tray(), first, 1));
    EXPECT_EQ(notedKind(tray()), QStringLiteral("CD-R"));
    ASSERT_NO_FATAL_FAILURE(expectNewestHolds(tray(), doc));
    const Written second = written(tray(), 2);

    // An interactive full backup: Full Backup, Manual, and Continue in the
    // first-disc dialog take the disc as it is, which the listing window
    // then offers to list.
    ACCDATA::ClearLogs();
    ACCDATA::CloseAll();
    Welcome::setCommandLine(QString());
    forms::load(QStringLiteral("Welcome"));
    ASSERT_TRUE(waitUntil(
        [] {
            return forms::isLoaded(QStringLiteral("Menu")) && !forms::isLoaded(QStringLiteral("Welcome"))
                && ctx().BusyFlag == 0;
        },
        60000))
        << seen();
    QAction* fba = forms::get<Menu>(QStringLiteral("Menu"))->item(QStringLiteral("FBA"));
    ASSERT_NE(fba, nullptr);
    ASSERT_TRUE(fba->isEnabled());
    fba->trigger();
    ASSERT_TRUE(waitForButton(QStringLiteral("Tbackup"), "Command1", 60000)) << seen(); // Manual
    press(QStringLiteral("Tbackup"), "Command1");
    ASSERT_TRUE(waitForButton(QStringLiteral("InsertDisk"), "Command1", 60000)) << seen(); // Continue
    press(QStringLiteral("InsertDisk"), "Command1");
    ASSERT_TRUE(waitForButton(QStringLiteral("Filelisting"), "Command1", 120000)) << seen(); // "List Backup Files >>"
    press(QStringLiteral("Filelisting"), "Command1");
    ASSERT_NO_FATAL_FAILURE(expectKept(tray(), second, 0));
    ASSERT_TRUE(waitForButton(QStringLiteral("Filelisting"), "Command7", 120000)) << seen(); // "Backup Files >>"
    press(QStringLiteral("Filelisting"), "Command7");
    ASSERT_TRUE(waitUntil([] { return ctx().BusyFlag == 0 && !forms::isLoaded(QStringLiteral("WriteFiles")); },
                          300000))
        << seen();
    EXPECT_TRUE(logTexts().contains(kBurnDone)) << seen();
    EXPECT_TRUE(boxes.shown.isEmpty()) << seen();

    // Written, verified and ejected: the disc is the drive's first numbered
    // image, with every session before it as it was.
    const QStringList ejected = burner::VirtualDrives::ejectedImages(kDrive);
    ASSERT_EQ(ejected.size(), 1) << ejected.join(QLatin1Char(' ')).toStdString();
    ASSERT_NO_FATAL_FAILURE(expectKept(ejected.first(), second, 1));
    EXPECT_EQ(notedKind(ejected.first()), QStringLiteral("CD-R"));
    ASSERT_NO_FATAL_FAILURE(expectNewestHolds(ejected.first(), doc));
}
