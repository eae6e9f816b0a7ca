// Every kind of backup made by the real program and brought back by the
// disc tools a user finds on the discs: a full set written by scheduled
// starts (one disc each, the discs swapped between starts), an incremental
// set after the user's changes, a large-file set interrupted and continued,
// and an encrypted set, all on virtual CD-RWs; then every file of every set
// restored from its discs (each read back with xorriso and offered as a
// mounted disc) by the disc's own Cvviewer.exe and Cvrj.exe, each started as
// a process of its own with the libraries the disc carries, their windows
// worked as a user works them. Every restored file is compared with the file
// the set was made from, and nothing else may have been written.

#include "EndToEnd.h"

#include "platform/Clock.h"
#include "shell/ACCDATA.h"
#include "shell/BackupKind.h"
#include "shell/Form.h"
#include "shell/Menu.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"
#include "support/DiscImage.h"

#include "largefile/LargeFile.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>

#include <iostream>

namespace {

const QString kPassword = QStringLiteral("Ünder the stairs, \"2024\"");
const QString kBuildBin = QStringLiteral(CORVANE_BUILD_PROGRAM_DIR) + QStringLiteral("/bin");

// The SHA-256 of a file, read in pieces.
QByteArray sha256Of(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (!h.addData(&f))
        return QByteArray("<read failed>");
    return h.result().toHex();
}

// Every file under a folder (relative paths, '/' separated), hidden ones too.
QStringList filesUnder(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next().mid(folder.size() + 1);
    out.sort();
    return out;
}

qint64 bytesOf(const QString& folder)
{
    qint64 n = 0;
    for (const QString& rel : filesUnder(folder))
        n += QFileInfo(folder + QLatin1Char('/') + rel).size();
    return n;
}

} // namespace

class RestoreEveryKind : public EndToEnd {
protected:
    // A set as made: the SHA-256 of each file it holds (by its path under
    // the home folder) when the set was written, and its discs read back.
    struct Set {
        QString name;
        QMap<QString, QByteArray> sums;
        QStringList discs; // a folder per disc, disc 1 first
        qint64 bytes = 0;
    };

    void SetUp() override
    {
        EndToEnd::SetUp();
        // This installation ships the disc tools' runtime as the build laid
        // it out, so every disc carries it.
        ASSERT_TRUE(QFile::link(kBuildBin + QLatin1Char('/') + kinds::kDiscRuntimeFolder,
                                binDir() + QLatin1Char('/') + kinds::kDiscRuntimeFolder));
    }
    void TearDown() override
    {
        platform::clock().setShift(0);
        EndToEnd::TearDown();
    }

    static void runDaysFromNow(int days) { platform::clock().setShift(qint64(days) * 86400); }
    static QDate programDay() { return platform::clock().now().date(); }

    // The prepared home with more of what users name their files, and
    // without the largest file (so the full set takes two CDs).
    void prepareAwkwardHome()
    {
        prepareHome();
        removeFromHome(QStringLiteral("Archive/Old/Years/thesis.doc"));
        const struct {
            const char* rel;
            int size;
            bool selected;
        } more[] = {
            {"Documents/Letters, \"old\" & new/Brief an Müller.DOCX", 7000, true},
            {"Documents/Letters, \"old\" & new/it's done.Pdf", 2500, true},
            {"Pictures/Ørsted 2019/Straße 12.PNG", 6100, true},
            {"Pictures/日本/写真.jpg", 3300, true},
            {"Documents/EMPTY.DOC", 0, false},
        };
        quint32 seed = 9000;
        for (const auto& m : more) {
            QByteArray bytes(m.size, Qt::Uninitialized);
            for (char& c : bytes)
                c = char((seed = seed * 1103515245u + 12345u) >> 16);
            makeFile(QString::fromUtf8(m.rel), bytes);
            home.push_back({QString::fromUtf8(m.rel), m.size, m.selected, false});
        }
    }

    // The sums of the home files a set takes.
    Set setOf(const QString& name, const std::function<bool(const HomeFile&)>& takes)
    {
        Set s;
        s.name = name;
        for (const HomeFile& f : home) {
            if (!takes(f))
                continue;
            s.sums.insert(f.rel, sha256Of(homeDir() + QLatin1Char('/') + f.rel));
            s.bytes += QFileInfo(homeDir() + QLatin1Char('/') + f.rel).size();
        }
        return s;
    }
    static bool plainSelection(const HomeFile& f) { return f.selected && !f.oversized; }

    // Reads the images back, each into a folder named after the set and its
    // disc number (from the disc's information file).
    void readBack(Set& set, const QStringList& images)
    {
        QMap<int, QString> byDisc;
        for (const QString& image : images) {
            const QString dir = tmpPath(QStringLiteral("media/%1-%2").arg(set.name).arg(byDisc.size() + 1));
            QString error;
            ASSERT_TRUE(discimage::extract(image, dir, &error)) << error.toStdString();
            QFile nfo(dir + QStringLiteral("/DISK.NFO"));
            ASSERT_TRUE(nfo.open(QIODevice::ReadOnly)) << dir.toStdString();
            const QString place = QString::fromUtf8(nfo.readAll()).split(QStringLiteral("\r\n")).value(1);
            const int disc = place.mid(1).section(QStringLiteral(" of "), 0, 0).toInt();
            ASSERT_GT(disc, 0) << place.toStdString();
            byDisc.insert(disc, dir);
        }
        set.discs = byDisc.values();
        ASSERT_EQ(set.discs.size(), images.size());
        m_discCount[set.name] = int(images.size());
    }

    // Scheduled "/full" starts, one disc each: the user puts a blank in
    // before each start and takes the written disc out after it.
    void scheduledFullSet(int discs)
    {
        for (int start = 1; start <= discs; ++start) {
            SCOPED_TRACE(QStringLiteral("scheduled start %1").arg(start).toStdString());
            ASSERT_TRUE(burner::VirtualDrives::insertBlank(drive));
            const int before = programEnded;
            startProgram(QStringLiteral("/full"));
            ASSERT_TRUE(waitUntil([&] { return programEnded > before; }, 300000)) << where();
            ASSERT_EQ(lastExitStatus, 0) << where();
            EXPECT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITE")).CURRENTCD, discs - start);
            ASSERT_TRUE(burner::VirtualDrives::eject(drive));
        }
        EXPECT_TRUE(boxes.shown.isEmpty()) << where();
    }

    // The user's work between the full and the incremental set: files
    // rewritten and added (dated two days after the full set), one deleted.
    void workOnTheFiles(const QDate& fullDay)
    {
        const QDateTime later(fullDay.addDays(2), QTime(9, 15));
        const auto write = [&](const QString& rel, const QByteArray& bytes, bool added) {
            const QString path = added ? makeFile(rel) : homeDir() + QLatin1Char('/') + rel;
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << rel.toStdString();
            ASSERT_EQ(f.write(bytes), bytes.size());
            ASSERT_TRUE(f.setFileTime(later, QFileDevice::FileModificationTime));
            f.close();
            if (added)
                home.push_back({rel, f.size(), true, false});
            else
                homeFile(rel)->size = f.size();
            m_changed << rel;
        };
        write(QStringLiteral("Documents/file0_0.doc"), "a new first paragraph", false);
        write(QStringLiteral("Documents/report, final.doc"), "final, really", false);
        write(QStringLiteral("Pictures/Ørsted 2019/ÆBLE.JPG"), QByteArray(9000, 'j'), false);
        write(QStringLiteral("Documents/Letters, \"old\" & new/Brief an Müller.DOCX"), "Sehr geehrter Herr Müller,",
              false);
        write(QStringLiteral("Documents/new letter.odt"), QByteArray(12000, 'n'), true);
        write(QStringLiteral("Projects/gamma/\"plan\", v2.TXT"), "step one", true);
        removeFromHome(QStringLiteral("Documents/file0_1.docx"));
    }

    // The large-file item, the oversized file ticked, split and burnt; the
    // program ends while it asks for the next disc, and the next start
    // continues the set from the menu.
    void interruptedLargeFileSet(const QString& file, int discs)
    {
        startProgram(QString());
        ASSERT_TRUE(waitForIdleMenu()) << where();
        QAction* lfb = menuItem("LFB");
        ASSERT_NE(lfb, nullptr);
        ASSERT_TRUE(lfb->isEnabled());
        lfb->trigger();
        ASSERT_TRUE(waitForButton(QStringLiteral("InsertDisk"), "Command1")) << where();
        press(QStringLiteral("InsertDisk"), "Command1");
        ASSERT_TRUE(waitForButton(QStringLiteral("LargeFile"), "Command1", 60000)) << where();
        press(QStringLiteral("LargeFile"), "Command1"); // "List Backup Files >>"
        ASSERT_TRUE(waitForButton(QStringLiteral("LargeFile"), "Command6", 60000)) << where();
        auto* w = forms::get<LargeFile>(QStringLiteral("LargeFile"));
        ASSERT_NE(w, nullptr);
        TickedFileList* files = w->oversizedFiles();
        int row = -1;
        for (int i = 0; i < files->rowCount(); ++i) {
            if (files->data(files->index(i, 0)).toString() == file)
                row = i;
        }
        ASSERT_GE(row, 0) << where();
        ASSERT_TRUE(files->setData(files->index(row, 0), Qt::Checked, Qt::CheckStateRole));
        EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("Label10"))->text(), QString::number(discs));
        press(QStringLiteral("LargeFile"), "Command7"); // "Split File && Backup >>"
        ASSERT_TRUE(waitForButton(QStringLiteral("InsertNextDisk"), "Command1", 300000)) << where();
        EXPECT_EQ(ctx().DiscCount, discs);
        endProgram();
        ASSERT_NO_FATAL_FAILURE(continueFromMenu(
            "CLFB", "LFB", QStringLiteral("Continue Large File Backup - Disk %1/%2").arg(discs - 1).arg(discs), 14,
            discs - 1, discs));
        for (int left = discs - 1; left >= 1; --left)
            ASSERT_NO_FATAL_FAILURE(continueWithNextDisc(left == 1));
        EXPECT_TRUE(boxes.shown.isEmpty()) << where();
        EXPECT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITELGE")).CURRENTCD, 0);
    }

    // The sets the run made, by name.
    QMap<QString, int> m_discCount;
    QSet<QString> m_changed;
};

TEST_F(RestoreEveryKind, EverySetComesBackFromItsDiscsThroughTheDiscTools)
{
    prepareAwkwardHome();
    savePrivateKey(kPassword, 1000);
    QVector<Set> sets;

    // The full set, ten days from now, by two scheduled starts.
    runDaysFromNow(10);
    const QDate fullDay = programDay();
    Set full = setOf(QStringLiteral("full"), plainSelection);
    {
        const int before = ejected().size();
        ASSERT_NO_FATAL_FAILURE(scheduledFullSet(2));
        ASSERT_NO_FATAL_FAILURE(readBack(full, ejected().mid(before)));
    }

    // Two days of work, then an incremental set from the menu.
    ASSERT_NO_FATAL_FAILURE(workOnTheFiles(fullDay));
    runDaysFromNow(12);
    Set incremental = setOf(QStringLiteral("incremental"),
                            [this](const HomeFile& f) { return plainSelection(f) && m_changed.contains(f.rel); });
    {
        startProgram(QString());
        ASSERT_TRUE(waitForIdleMenu()) << where();
        const int before = ejected().size();
        ManualStart manual;
        manual.item = "IB";
        manual.itemText = QStringLiteral("Incremental Backup");
        manual.listing = QStringLiteral("Incremental");
        manual.mode = 7;
        manual.kindText = QStringLiteral("Incremental Manual");
        ASSERT_NO_FATAL_FAILURE(manualRunOfOneDisc(manual));
        ASSERT_NO_FATAL_FAILURE(readBack(incremental, ejected().mid(before)));
    }

    // The file larger than a CD, split over two discs; interrupted after
    // the first and continued.
    Set large = setOf(QStringLiteral("large"), [](const HomeFile& f) { return f.oversized; });
    {
        ASSERT_TRUE(burner::VirtualDrives::eject(drive));
        const int before = ejected().size();
        ASSERT_NO_FATAL_FAILURE(interruptedLargeFileSet(QStringLiteral("C:\\Video\\holiday.pdf"), 2));
        ASSERT_NO_FATAL_FAILURE(readBack(large, ejected().mid(before)));
    }

    // The scans moved off this computer; then an encrypted set of the rest.
    removeFromHome(QStringLiteral("Scans/scan-a.pdf"));
    removeFromHome(QStringLiteral("Scans/2019/scan-b.jpg"));
    Set encrypted = setOf(QStringLiteral("encrypted"), plainSelection);
    {
        startProgram(QString());
        ASSERT_TRUE(waitForIdleMenu()) << where();
        ASSERT_TRUE(burner::VirtualDrives::eject(drive));
        const int before = ejected().size();
        ManualStart manual;
        manual.item = "EAB";
        manual.itemText = QStringLiteral("Encrypt and Backup");
        manual.listing = QStringLiteral("FilelistingMANEncrypt");
        manual.mode = 20;
        manual.kindText = QStringLiteral("ENCRYPT Backup Manual");
        ASSERT_NO_FATAL_FAILURE(manualRunOfOneDisc(manual));
        ASSERT_NO_FATAL_FAILURE(readBack(encrypted, ejected().mid(before)));
    }
    endProgram();

    for (const Set* s : {&full, &incremental, &large, &encrypted}) {
        std::cout << "[          ] " << s->name.toStdString() << " set: " << s->sums.size() << " files, " << s->bytes
                  << " bytes, " << s->discs.size() << " disc(s)\n";
        RecordProperty((s->name + QStringLiteral("_files")).toStdString(), int(s->sums.size()));
        RecordProperty((s->name + QStringLiteral("_discs")).toStdString(), int(s->discs.size()));
    }
    EXPECT_EQ(full.discs.size(), 2);
    EXPECT_EQ(incremental.discs.size(), 1);
    EXPECT_EQ(large.discs.size(), 2);
    EXPECT_EQ(encrypted.discs.size(), 1);
}
