// Every kind of backup made by the real program and brought back by the
// disc tools a user finds on the discs: a full set written by scheduled
// starts (one disc each, the discs swapped between starts), an incremental
// set after the user's changes, a large-file set interrupted and continued,
// and an encrypted set, all on virtual CD-RWs; then every file of every set
// restored from its discs (each read back with xorriso and offered as a
// mounted disc) by the disc's own Cvviewer.exe and Cvrj.exe, each started as
// a process of its own with the libraries the disc carries, their windows
// worked as a user works them; the split file once with both discs at hand
// and once from one drive, the discs changed when Cvrj asks. Every restored
// file is compared with the file the set was made from, and nothing else
// may have been written.

#include "DiscTool.h"
#include "EndToEnd.h"

#include "platform/Clock.h"
#include "shell/ACCDATA.h"
#include "base/BackupKind.h"
#include "shell/Form.h"
#include "shell/Menu.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"
#include "support/DiscImage.h"
#include "encrypted/EncryptedTestSupport.h"

#include "largefile/LargeFile.h"
#include "base/ListFile.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace {

const QString kPassword = QStringLiteral("Ünder the stairs, \"2024\"");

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

using encryptedtest::filesBelow;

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
        ASSERT_NO_FATAL_FAILURE(shipBuiltDiscRuntime());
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
            // U+0130, whose lower case is two characters, before the
            // extension: in every kind of set.
            {"Documents/İzmir.doc", 4200, true},
            {"Documents/EMPTY.DOC", 0, false},
        };
        quint32 seed = 9000;
        auto add = [&](const QString& rel, int size, bool selected) {
            QByteArray bytes(size, Qt::Uninitialized);
            for (char& c : bytes)
                c = char((seed = seed * 1103515245u + 12345u) >> 16);
            makeFile(rel, bytes);
            home.push_back({rel, size, selected, false});
        };
        for (const auto& m : more)
            add(QString::fromUtf8(m.rel), m.size, m.selected);
        // Names longer than Joliet's 103 characters, up to the 255 bytes a
        // file system takes, in a folder of such a name.
        const QString& papers = kPapers;
        add(papers + QString(100, QLatin1Char('a')) + QStringLiteral(".pdf"), 4100, true);
        add(papers + QString(QChar(char16_t(0x8AD6))).repeated(60) + QStringLiteral(".pdf"), 2300, true);
        add(papers + QString(247, QLatin1Char('w')) + QStringLiteral(".pdf"), 5200, true);
        add(kLongest, 1900, true);
        // Names that begin with U+FEFF, of a file and of a folder, in every
        // kind of set; the split file's name too (which also holds U+0130).
        add(kMark + QStringLiteral("letter.doc"), 3100, true);
        add(kMark + QStringLiteral("Minutes/") + kMark + kMark + QStringLiteral("meeting.odt"), 2700, true);
        const QString split = QStringLiteral("Video/") + kSplitName;
        ASSERT_TRUE(QFile::rename(homeDir() + QStringLiteral("/Video/holiday.pdf"), homeDir() + QLatin1Char('/') + split));
        HomeFile* oversized = homeFile(QStringLiteral("Video/holiday.pdf"));
        ASSERT_NE(oversized, nullptr);
        oversized->rel = split;
    }
    const QString kMark = QString(QChar(0xFEFF));
    const QString kSplitName = kMark + QStringLiteral("İstanbul holiday.pdf");
    const QString kPapers = QStringLiteral("Papers/Proceedings of the International Conference on Names "
                                           "That Are Longer Than A Joliet Tree Holds, Volume 12/");
    // A name of 255 bytes: the longest a file system takes (an encrypted
    // set, whose copies' names end in ".dec", cannot take it).
    const QString kLongest = QStringLiteral("Papers/") + QString(251, QLatin1Char('z')) + QStringLiteral(".pdf");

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

    // Reads the images back, each into a folder of its own named after the
    // set; the set's folders in the order of their disc numbers (from each
    // disc's information file).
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
            ASSERT_TRUE(f.resize(bytes.size()));
            // Written through before the date is set, or the write dates it.
            ASSERT_TRUE(f.flush());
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
        write(kPapers + QString(100, QLatin1Char('a')) + QStringLiteral(".pdf"), QByteArray(6100, 'p'), false);
        write(kMark + QStringLiteral("letter.doc"), "a letter rewritten", false);
        write(QStringLiteral("Documents/İzmir.doc"), "a new chapter", false);
        removeFromHome(QStringLiteral("Documents/file0_1.docx"));
    }

    // A set of one disc started from the menu with Manual, on a blank put
    // into the empty drive, read back.
    void manualSetOfOneDisc(Set& set, const ManualStart& start)
    {
        startProgram(QString());
        ASSERT_TRUE(waitForIdleMenu()) << where();
        if (trayHoldsDisc()) {
            ASSERT_TRUE(burner::VirtualDrives::eject(drive));
        } // the blank the last run left
        const int before = ejected().size();
        ASSERT_NO_FATAL_FAILURE(manualRunOfOneDisc(start));
        ASSERT_NO_FATAL_FAILURE(readBack(set, ejected().mid(before)));
    }

    // The large-file item, the oversized file ticked, split and burnt; the
    // program ends while it asks for the next disc, and the next start
    // continues the set from the menu.
    void interruptedLargeFileSet(const QString& file, int discs)
    {
        startProgram(QString());
        ASSERT_TRUE(waitForIdleMenu()) << where();
        ASSERT_NO_FATAL_FAILURE(largeFileListing());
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

    using ToolRun = disctool::Run;

    // Starts a disc's own tool (`Cvviewer.exe` or `Cvrj.exe` in the disc's
    // folder) as a process of its own, as a user starts it from a file
    // manager: the discs `media` offered as mounted discs, drive C: standing
    // for `driveC`, and its windows worked by the script (disctool::run).
    ToolRun runDiscTool(const QString& disc, const QString& tool, const QStringList& media, const QString& driveC,
                        const QStringList& script,
                        const std::function<void(const QStringList&)>& meanwhile = nullptr)
    {
        return disctool::run({disc, tool, media, QStringLiteral("C:=") + driveC + QStringLiteral(":fixed"),
                              tmpPath(QString()).chopped(1), ++m_toolRuns},
                             script, meanwhile);
    }
    static std::string said(const ToolRun& r) { return disctool::said(r); }
    static QString reported(const ToolRun& r, const QString& key) { return disctool::reported(r, key); }

    // The viewer's restore of every file of a disc, as a user does it: (the
    // password,) "All Files", every row ticked, "Copy Files", the target
    // (the original folders, or a folder picked), "Copy File(s)   >>",
    // the results read, "Exit".
    // `pasted`: the password goes in through the clipboard rather than typed.
    ToolRun viewerRestore(const QString& disc, const QString& driveC, const QString& pickedFolder,
                          const QString& password = QString(), bool pasted = false)
    {
        QStringList script;
        if (!password.isEmpty())
            script << (pasted ? QStringLiteral("paste Passkey.Text1 ") : QStringLiteral("type Passkey.Text1 "))
                    + password
                   << QStringLiteral("click Passkey.Command2");
        script << QStringLiteral("choose Combo2 All Files") << QStringLiteral("tickall List3")
               << QStringLiteral("click Command2");
        if (!pickedFolder.isEmpty())
            script << QStringLiteral("click Check2") << QStringLiteral("folder ") + pickedFolder;
        script << QStringLiteral("text Text1") << QStringLiteral("click Command8") << QStringLiteral("wait Command10")
               << QStringLiteral("text Label25") << QStringLiteral("text Label23") << QStringLiteral("text Label14")
               << QStringLiteral("rows list9") << QStringLiteral("end") << QStringLiteral("click Command7");
        return runDiscTool(disc, QStringLiteral("Cvviewer.exe"), {disc}, driveC, script);
    }

    // The files of a folder are exactly the set's, each with the bytes of
    // the file the set was made from; `flat`: all in the folder itself, by
    // name, else under their paths below the home folder.
    void expectRestored(const Set& set, const QString& folder, bool flat, const std::string& diagnostics = {})
    {
        QMap<QString, QByteArray> want;
        for (auto it = set.sums.begin(); it != set.sums.end(); ++it)
            want.insert(flat ? it.key().section(QLatin1Char('/'), -1) : it.key(), it.value());
        ASSERT_EQ(want.size(), set.sums.size()) << "two files of the set share a name";
        const QStringList got = filesBelow(folder);
        EXPECT_EQ(got, QStringList(want.keys()))
            << set.name.toStdString() << " in " << folder.toStdString() << "\n" << diagnostics;
        for (auto it = want.begin(); it != want.end(); ++it) {
            const QString path = folder + QLatin1Char('/') + it.key();
            if (!got.contains(it.key()))
                continue;
            EXPECT_EQ(sha256Of(path), it.value()) << it.key().toStdString();
        }
    }

    // The disc's folders are as they were read back: a disc tool writes
    // nothing onto its disc.
    static QStringList discFiles(const Set& set)
    {
        QStringList all;
        for (const QString& d : set.discs)
            all << d + QLatin1Char(':') + filesBelow(d).join(QLatin1Char(','));
        return all;
    }

    // The same bytes copied with cp -r, for the figures: the set's files as
    // they lie on its discs (every folder of a disc but the tools' runtime),
    // in milliseconds. The discs were read back with their holes kept, which
    // cp keeps too; `options` can make it write them out as a disc gives
    // them.
    qint64 copyTime(const Set& set, const QStringList& options = {})
    {
        const QString target = tmpPath(QStringLiteral("cp-") + set.name);
        QStringList sources;
        for (const QString& d : set.discs) {
            for (const QString& e : QDir(d).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                if (e != kinds::kDiscRuntimeFolder)
                    sources << d + QLatin1Char('/') + e;
            }
            for (const QString& f : QDir(d).entryList(QDir::Files)) {
                if (QRegularExpression(QStringLiteral("\\.\\d+$")).match(f).hasMatch()) // the pieces of a split file
                    sources << d + QLatin1Char('/') + f;
            }
        }
        QDir().mkpath(target);
        QElapsedTimer clock;
        clock.start();
        QProcess cp;
        cp.start(QStringLiteral("cp"), QStringList{QStringLiteral("-r")} + options + sources + QStringList{target});
        EXPECT_TRUE(cp.waitForFinished(300000));
        const qint64 ms = clock.elapsed();
        EXPECT_EQ(cp.exitCode(), 0) << cp.readAllStandardError().toStdString();
        QDir(target).removeRecursively();
        return ms;
    }

    void figures(const Set& set, qint64 restoreMs)
    {
        const qint64 cpMs = copyTime(set);
        const qint64 cpFullMs = copyTime(set, {QStringLiteral("--sparse=never")});
        std::cout << "[          ] " << set.name.toStdString() << ": " << set.sums.size() << " file(s), " << set.bytes
                  << " bytes, " << set.discs.size() << " disc(s); restored in " << restoreMs << " ms, cp -r "
                  << cpMs << " ms, cp -r --sparse=never " << cpFullMs << " ms\n";
        RecordProperty((set.name + QStringLiteral("_files")).toStdString(), int(set.sums.size()));
        RecordProperty((set.name + QStringLiteral("_bytes")).toStdString(), QString::number(set.bytes).toStdString());
        RecordProperty((set.name + QStringLiteral("_discs")).toStdString(), int(set.discs.size()));
        RecordProperty((set.name + QStringLiteral("_restore_ms")).toStdString(), int(restoreMs));
        RecordProperty((set.name + QStringLiteral("_cp_ms")).toStdString(), int(cpMs));
        RecordProperty((set.name + QStringLiteral("_cp_sparse_never_ms")).toStdString(), int(cpFullMs));
    }

    // Runs a restore and checks what every run must give: the tool ended
    // by its own Exit, on the Qt libraries the disc carries.
    void expectCleanRun(const ToolRun& run, const QString& runtimeUnder)
    {
        EXPECT_EQ(run.exitCode, 0) << said(run);
        EXPECT_TRUE(run.report.contains(QStringLiteral("end"))) << said(run);
        EXPECT_TRUE(reported(run, QStringLiteral("qtcore")).startsWith(runtimeUnder)) << said(run);
    }

    QSet<QString> m_changed;
    int m_toolRuns = 0;
};

TEST_F(RestoreEveryKind, EverySetComesBackFromItsDiscsThroughTheDiscTools)
{
    ASSERT_NO_FATAL_FAILURE(prepareAwkwardHome());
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
    ASSERT_NO_FATAL_FAILURE(manualSetOfOneDisc(
        incremental, {"IB", QStringLiteral("Incremental Backup"), QStringLiteral("Incremental"), 7,
                      QStringLiteral("Incremental Manual")}));

    // The file larger than a CD, split over two discs; interrupted after
    // the first and continued.
    Set large = setOf(QStringLiteral("large"), [](const HomeFile& f) { return f.oversized; });
    {
        ASSERT_TRUE(burner::VirtualDrives::eject(drive)); // the blank the last run left
        const int before = ejected().size();
        ASSERT_NO_FATAL_FAILURE(interruptedLargeFileSet(QStringLiteral("C:\\Video\\") + kSplitName, 2));
        ASSERT_NO_FATAL_FAILURE(readBack(large, ejected().mid(before)));
    }

    // The scans and the file of the longest name moved off this computer;
    // then an encrypted set of the rest.
    removeFromHome(QStringLiteral("Scans/scan-a.pdf"));
    removeFromHome(QStringLiteral("Scans/2019/scan-b.jpg"));
    removeFromHome(kLongest);
    Set encrypted = setOf(QStringLiteral("encrypted"), plainSelection);
    ASSERT_NO_FATAL_FAILURE(manualSetOfOneDisc(
        encrypted, {"EAB", QStringLiteral("Encrypt and Backup"), QStringLiteral("FilelistingMANEncrypt"), 20,
                    QStringLiteral("ENCRYPT Backup Manual")}));
    endProgram();

    EXPECT_EQ(full.discs.size(), 2);
    EXPECT_EQ(incremental.discs.size(), 1);
    EXPECT_EQ(large.discs.size(), 2);
    EXPECT_EQ(encrypted.discs.size(), 1);

    // The full set into the original folders of a second home (a computer
    // with the same folders), each disc by its own viewer.
    const QString secondHome = tmpPath(QStringLiteral("second-home"));
    for (const QString& rel : full.sums.keys())
        QDir().mkpath(secondHome + QLatin1Char('/') + rel.section(QLatin1Char('/'), 0, -2));
    {
        const QStringList before = discFiles(full);
        qint64 ms = 0;
        for (const QString& disc : full.discs) {
            SCOPED_TRACE(disc.toStdString());
            const ToolRun run = viewerRestore(disc, secondHome, QString());
            ms += run.ms;
            expectCleanRun(run, disc + QLatin1Char('/') + kinds::kDiscRuntimeFolder + QLatin1Char('/'));
            EXPECT_EQ(reported(run, QStringLiteral("Text1")), QStringLiteral("ORIGINAL LOCATION")) << said(run);
            EXPECT_EQ(reported(run, QStringLiteral("Label14")), QStringLiteral("0")) << said(run);
            EXPECT_EQ(reported(run, QStringLiteral("Label23")), reported(run, QStringLiteral("Label25"))) << said(run);
        }
        expectRestored(full, secondHome, false);
        EXPECT_EQ(discFiles(full), before);
        figures(full, ms);
    }

    // The incremental set into a folder the user picks.
    {
        const QString folder = tmpPath(QStringLiteral("restored/incremental"));
        QDir().mkpath(folder);
        const ToolRun run = viewerRestore(incremental.discs.value(0), homeDir(), folder);
        expectCleanRun(run, incremental.discs.value(0) + QLatin1Char('/') + kinds::kDiscRuntimeFolder + QLatin1Char('/'));
        EXPECT_EQ(reported(run, QStringLiteral("Text1")), folder) << said(run);
        EXPECT_EQ(reported(run, QStringLiteral("Label14")), QStringLiteral("0")) << said(run);
        expectRestored(incremental, folder, true, said(run));
        figures(incremental, run.ms);
    }

    // The encrypted set, deciphered with the password into a folder the
    // user picks.
    {
        const QString folder = tmpPath(QStringLiteral("restored/encrypted"));
        QDir().mkpath(folder);
        const ToolRun run = viewerRestore(encrypted.discs.value(0), homeDir(), folder, kPassword);
        expectCleanRun(run, encrypted.discs.value(0) + QLatin1Char('/') + kinds::kDiscRuntimeFolder + QLatin1Char('/'));
        EXPECT_EQ(reported(run, QStringLiteral("Label14")), QStringLiteral("0")) << said(run);
        expectRestored(encrypted, folder, true, said(run));
        figures(encrypted, run.ms);
    }

    // The split file rejoined by Cvrj from its discs (both offered), with
    // the password, into a folder the user picks. Cvrj runs from a private
    // copy of itself and its runtime.
    {
        const QString folder = tmpPath(QStringLiteral("restored/large"));
        QDir().mkpath(folder);
        const QStringList before = discFiles(large);
        const ToolRun run = runDiscTool(large.discs.value(0), QStringLiteral("Cvrj.exe"), large.discs, homeDir(),
                                        {QStringLiteral("type Passkey.Text1 ") + kPassword,
                                         QStringLiteral("click Passkey.Command2"),
                                         // The join view, once the password is taken: until then the
                                         // password window's own Label3 is the one shown.
                                         QStringLiteral("wait Frame1.Command2"), QStringLiteral("text Joining.Label3"),
                                         QStringLiteral("text Joining.Label9"), QStringLiteral("text Joining.Label11"),
                                         QStringLiteral("click Frame1.Command2"), QStringLiteral("folder ") + folder,
                                         QStringLiteral("end"), QStringLiteral("box OK")});
        EXPECT_EQ(run.exitCode, 0) << said(run);
        EXPECT_TRUE(run.report.contains(QStringLiteral("end"))) << said(run);
        EXPECT_TRUE(reported(run, QStringLiteral("qtcore")).contains(QLatin1Char('/') + kinds::kDiscRuntimeFolder
                                                                      + QLatin1Char('/')))
            << said(run);
        EXPECT_EQ(reported(run, QStringLiteral("Joining.Label3")), kSplitName) << said(run);
        EXPECT_EQ(reported(run, QStringLiteral("Joining.Label11")), QStringLiteral("2")) << said(run);
        EXPECT_TRUE(run.report.contains(QStringLiteral("box=File Merged "))) << said(run);
        expectRestored(large, folder, true, said(run));
        EXPECT_EQ(discFiles(large), before);
        figures(large, run.ms);
    }

    // The same with one drive: Cvrj started from the disc that holds the
    // first piece asks for the disc of the second; the user takes the first
    // out, puts the second in and answers Yes. Cvrj runs from its private
    // copy, so the disc it started from may go.
    {
        const QString folder = tmpPath(QStringLiteral("restored/large, one drive"));
        QDir().mkpath(folder);
        const QString slot = tmpPath(QStringLiteral("the drive"));
        const QString shelf = tmpPath(QStringLiteral("shelf"));
        QDir().mkpath(shelf);
        QString firstPiece, secondPiece;
        for (const QString& d : large.discs) {
            if (QFileInfo::exists(d + QLatin1Char('/') + kSplitName + QStringLiteral(".1")))
                firstPiece = d;
            if (QFileInfo::exists(d + QLatin1Char('/') + kSplitName + QStringLiteral(".2")))
                secondPiece = d;
        }
        ASSERT_FALSE(firstPiece.isEmpty());
        ASSERT_FALSE(secondPiece.isEmpty());
        ASSERT_NE(firstPiece, secondPiece);
        ASSERT_TRUE(QDir().rename(firstPiece, slot));
        const QString swapped = tmpPath(QStringLiteral("disc swapped"));
        const ToolRun run = runDiscTool(
            slot, QStringLiteral("Cvrj.exe"), {slot}, homeDir(),
            {QStringLiteral("type Passkey.Text1 ") + kPassword, QStringLiteral("click Passkey.Command2"),
             QStringLiteral("click Frame1.Command2"), QStringLiteral("folder ") + folder,
             QStringLiteral("waitfile ") + swapped, QStringLiteral("box Yes"), QStringLiteral("end"),
             QStringLiteral("box OK")},
            [&](const QStringList& report) {
                if (QFileInfo::exists(swapped) || report.filter(QStringLiteral("asked=")).isEmpty())
                    return;
                ASSERT_TRUE(QDir().rename(slot, shelf + QStringLiteral("/first")));
                ASSERT_TRUE(QDir().rename(secondPiece, slot));
                QFile(swapped).open(QIODevice::WriteOnly);
            });
        // The discs back where they were read to.
        EXPECT_TRUE(QDir().rename(slot, secondPiece));
        EXPECT_TRUE(QDir().rename(shelf + QStringLiteral("/first"), firstPiece));
        EXPECT_EQ(run.exitCode, 0) << said(run);
        EXPECT_TRUE(run.report.contains(QStringLiteral("end"))) << said(run);
        EXPECT_TRUE(reported(run, QStringLiteral("qtcore")).contains(QStringLiteral("/cvrj-"))) << said(run);
        EXPECT_EQ(run.report.filter(QStringLiteral("asked=")),
                  QStringList{QStringLiteral("asked=Insert Disk For File - ") + kSplitName + QStringLiteral(".2")})
            << said(run);
        EXPECT_TRUE(run.report.contains(QStringLiteral("box=File Merged "))) << said(run);
        expectRestored(large, folder, true, said(run));
    }

    // Nothing was written beside the folders the user picked.
    EXPECT_EQ(QDir(tmpPath(QStringLiteral("restored"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("encrypted"), QStringLiteral("incremental"), QStringLiteral("large"),
                           QStringLiteral("large, one drive")}));
}

// Every name Linux allows, backed up by a scheduled full backup and taken
// back by the disc's own viewer: a name the lists carry (a tab, an escape,
// other control characters, DEL, blanks at either end of a folder's name, a
// leading dash, quotes and commas, U+FEFF at the start of a file's or a
// folder's name beside the same name without it) is listed, burnt, shown
// with its invisible characters made visible, restored under its own bytes
// and verified; one they cannot carry (a "\", a line break, bytes that are
// no UTF-8, a folder of such a name) is named on the disc's error list and
// in the burn's log, never silently missing. A letter whose lower case is
// longer (U+0130 lower-cases to "i" and U+0307) anywhere in a name or a
// folder's name changes nothing of this.
TEST_F(RestoreEveryKind, EveryNameABackupTakesIsRestoredOrNamedOnTheDisc)
{
    struct Name {
        QByteArray rel;    // under the home folder, as the file system holds it
        const char* shown; // its name as the viewer's lists show it
        QByteArray bytes = {}; // what it holds (empty: made from its name)
    };
    // A name that begins with U+FEFF beside its namesake without it, the two
    // files of one size: a decoding that drops the mark makes them one.
    const QByteArray a(20, 'A'), b(20, 'B');
    const Name carried[] = {
        {"bom.txt", "bom.txt", a},
        {"\xef\xbb\xbf" "bom.txt", "<U+FEFF>bom.txt", b},
        {"dir/in.txt", "in.txt", a},
        {"\xef\xbb\xbf" "dir/in.txt", "in.txt", b},
        {"\xef\xbb\xbf\xef\xbb\xbf" "twice.txt", "<U+FEFF><U+FEFF>twice.txt"},
        {"Docs/\xef\xbb\xbf" ".txt", "<U+FEFF>.txt"},
        {"Docs/plain.doc", "plain.doc"},
        {"Docs/tab\there.doc", "tab<TAB>here.doc"},
        {"Docs/esc\x1b[0mcolour.doc", "esc<ESC>[0mcolour.doc"},
        {"Docs/\x01start.txt", "<SOH>start.txt"},
        {"Docs/del\x7f.doc", "del<DEL>.doc"},
        {"Docs/-leading dash.doc", "-leading dash.doc"},
        {"Docs/ blanks around .txt", " blanks around .txt"},
        {"Docs/\"quoted\", comma.doc", "\"quoted\", comma.doc"},
        {"Docs/Trailing blank /inside.doc", "inside.doc"},
        {"Docs/tab\tfolder/inner.doc", "inner.doc"},
        {"Case/İstanbul.txt", "İstanbul.txt"},
        {"Case/Istanbul.txt", "Istanbul.txt"},
        {"İ/İ.txt", "İ.txt"},
    };
    // Not carried: each is named on the error list (name, folder), and the
    // folder of a name that cannot be carried is named as a folder.
    const Name setAside[] = {
        {"Docs/back\\slash.doc", "back\\slash.doc"},
        {"Docs/line\nbreak.doc", "line<LF>break.doc"},
        {"Docs/latin1-\xe9t\xe9.doc", "latin1-<E9>t<E9>.doc"},
        {"Docs/sub\\folder/x.doc", ""},
    };
    auto makeRaw = [this](const QByteArray& rel, const QByteArray& bytes) {
        const QByteArray path = QFile::encodeName(homeDir()) + '/' + rel;
        const QByteArray dir = path.left(path.lastIndexOf('/'));
        ASSERT_EQ(QProcess::execute(QStringLiteral("mkdir"), {QStringLiteral("-p"), QFile::decodeName(dir)}), 0);
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << path.toStdString();
        ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
        ::close(fd);
    };
    int n = 0;
    for (const Name& f : carried) {
        const QByteArray bytes = f.bytes.isEmpty() ? "the file " + f.rel + QByteArray(100 * ++n, 'x') : f.bytes;
        ASSERT_NO_FATAL_FAILURE(makeRaw(f.rel, bytes));
        home.push_back({listfile::decodeText(f.rel), bytes.size(), true, false});
    }
    for (const Name& f : setAside)
        ASSERT_NO_FATAL_FAILURE(makeRaw(f.rel, "set aside"));
    // Of an extension the backup does not take: named nowhere.
    ASSERT_NO_FATAL_FAILURE(makeRaw("Docs/back\\slash.mp3", "not taken"));

    Set set = setOf(QStringLiteral("names"), plainSelection);
    ASSERT_EQ(set.sums.size(), int(std::size(carried)));
    {
        const int before = ejected().size();
        ASSERT_NO_FATAL_FAILURE(scheduledFullSet(1));
        ASSERT_NO_FATAL_FAILURE(readBack(set, ejected().mid(before)));
    }
    endProgram();
    const QString disc = set.discs.value(0);

    // The disc's error list names each file set aside, and the folder; the
    // burn's row counts the folder as a folder, and its log names them all.
    const QString docs = QStringLiteral("C:\\Docs\\");
    const QString fileText = QStringLiteral("Could Not Copy, NAME CANNOT BE WRITTEN TO A BACKUP LIST");
    const QString folderText = QStringLiteral("Could Not Copy, FOLDER NAME CANNOT BE WRITTEN TO A BACKUP LIST");
    QVector<QStringList> wantErrors;
    for (const Name& f : setAside) {
        if (*f.shown)
            wantErrors.push_back({fileText, QString::fromUtf8(f.shown), docs});
        else
            wantErrors.push_back({folderText, QString(), docs + QStringLiteral("sub\\folder\\")});
    }
    auto sorted = [](QVector<QStringList> rows) {
        std::sort(rows.begin(), rows.end(), [](const QStringList& a, const QStringList& b) {
            return a.join(QLatin1Char('|')) < b.join(QLatin1Char('|'));
        });
        return rows;
    };
    EXPECT_EQ(sorted(listfile::readAllLines(disc + QStringLiteral("/errorlist1.csv"))), sorted(wantErrors));
    QString burnLog;
    for (const QStringList& r : logRows()) {
        if (r.value(6).startsWith(QLatin1String("Burn Completed"))) {
            EXPECT_EQ(r.value(6), QStringLiteral("Burn Completed with errors, 3 file(s) and 1 folder(s) could not be "
                                                 "written/verified, Verify the disk to ensure data quality"));
            burnLog = binDir() + QStringLiteral("/logs/") + r.value(7) + QStringLiteral(".csv");
        }
    }
    QVector<QStringList> wantLog;
    for (const QStringList& e : std::as_const(wantErrors))
        wantLog.push_back({e.at(0), e.at(2) + e.at(1)});
    EXPECT_EQ(sorted(listfile::readAllLines(burnLog)), sorted(wantLog)) << burnLog.toStdString();

    // The disc's viewer shows every file, restores each into the original
    // folders of a second home (a computer with the same folders), ...
    const QString secondHome = tmpPath(QStringLiteral("second-home"));
    for (const QString& rel : set.sums.keys())
        QDir().mkpath(secondHome + QLatin1Char('/') + rel.section(QLatin1Char('/'), 0, -2));
    const ToolRun restored =
        runDiscTool(disc, QStringLiteral("Cvviewer.exe"), {disc}, secondHome,
                    {QStringLiteral("choose Combo2 All Files"), QStringLiteral("rows List3"),
                     QStringLiteral("tickall List3"), QStringLiteral("click Command2"), QStringLiteral("click Command8"),
                     QStringLiteral("wait Command10"), QStringLiteral("text Label25"), QStringLiteral("text Label23"),
                     QStringLiteral("text Label14"), QStringLiteral("end"), QStringLiteral("click Command7")});
    expectCleanRun(restored, disc + QLatin1Char('/') + kinds::kDiscRuntimeFolder + QLatin1Char('/'));
    QStringList shown;
    for (const QString& row : restored.report.filter(QStringLiteral("List3.row=")))
        shown << row.mid(10).section(QLatin1Char('|'), 0, 0);
    shown.sort();
    QStringList wantShown;
    for (const Name& f : carried)
        wantShown << QString::fromUtf8(f.shown);
    wantShown.sort();
    EXPECT_EQ(shown, wantShown) << said(restored);
    EXPECT_EQ(reported(restored, QStringLiteral("Label25")), QString::number(std::size(carried))) << said(restored);
    EXPECT_EQ(reported(restored, QStringLiteral("Label23")), QString::number(std::size(carried))) << said(restored);
    EXPECT_EQ(reported(restored, QStringLiteral("Label14")), QStringLiteral("0")) << said(restored);
    expectRestored(set, secondHome, false, said(restored));

    // ... verifies every one of them, and its error log names what the
    // disc left out.
    const ToolRun checked = runDiscTool(
        disc, QStringLiteral("Cvviewer.exe"), {disc}, secondHome,
        {QStringLiteral("click Command3"), QStringLiteral("wait Command4"), QStringLiteral("text Label20"),
         QStringLiteral("text Label22"), QStringLiteral("text Label16"), QStringLiteral("text SB1Panel1"),
         QStringLiteral("click Command6"), QStringLiteral("click Command1"), QStringLiteral("wait List4"),
         QStringLiteral("rows List4"), QStringLiteral("end"), QStringLiteral("click Command5")});
    expectCleanRun(checked, disc + QLatin1Char('/') + kinds::kDiscRuntimeFolder + QLatin1Char('/'));
    EXPECT_EQ(reported(checked, QStringLiteral("Label20")), QString::number(std::size(carried))) << said(checked);
    EXPECT_EQ(reported(checked, QStringLiteral("Label22")), QString::number(std::size(carried))) << said(checked);
    EXPECT_EQ(reported(checked, QStringLiteral("Label16")), QStringLiteral("0")) << said(checked);
    EXPECT_EQ(reported(checked, QStringLiteral("SB1Panel1")),
              QStringLiteral("File Check Completed, every file on the Disk verified"))
        << said(checked);
    QVector<QStringList> logView;
    for (const QString& row : checked.report.filter(QStringLiteral("List4.row=")))
        logView.push_back(row.mid(10).split(QLatin1Char('|')));
    EXPECT_EQ(sorted(logView), sorted(wantErrors)) << said(checked);
}

// A password the user pastes when the private key is made, one that the key
// window cannot keep whole (more than its 50 characters, or an emoji where
// its fiftieth character ends), pasted again into the password prompts of the
// disc's own CvViewer and Cvrj, opens the encrypted set and the split file.
struct PastedPasswordCase {
    const char* name;
    QString password;
};

void PrintTo(const PastedPasswordCase& c, std::ostream* os)
{
    *os << c.name;
}

class PastedPassword : public RestoreEveryKind, public ::testing::WithParamInterface<PastedPasswordCase> {};

TEST_P(PastedPassword, OpensTheDiscsInBothDiscTools)
{
    const QString password = GetParam().password;
    ASSERT_NO_FATAL_FAILURE(prepareHome());
    // Small files only, for an encrypted set of one disc; the file larger
    // than a CD is the split file.
    for (const char* rel : {"Scans/scan-a.pdf", "Scans/2019/scan-b.jpg", "Archive/Old/Years/thesis.doc"})
        removeFromHome(QString::fromLatin1(rel));
    Set encrypted = setOf(QStringLiteral("encrypted"), plainSelection);
    Set large = setOf(QStringLiteral("large"), [](const HomeFile& f) { return f.oversized; });
    ASSERT_EQ(large.sums.size(), 1);

    // The private key: "Configure Encryption Key", the password pasted into
    // both boxes, Save, and Yes to the question whether to keep its first 50
    // characters.
    startProgram(QString());
    ASSERT_TRUE(waitForIdleMenu()) << where();
    ASSERT_NO_FATAL_FAILURE(chooseMenuItem("CEk"));
    ASSERT_TRUE(waitForButton(QStringLiteral("Passkeyconfig"), "Command1")) << where();
    Form* keyWindow = forms::get(QStringLiteral("Passkeyconfig"));
    QApplication::clipboard()->setText(password);
    for (const char* name : {"Text1", "Text2"}) {
        auto* box = keyWindow->findChild<QLineEdit*>(QLatin1String(name));
        ASSERT_NE(box, nullptr);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(box->text(), password) << name;
    }
    boxes.answers.push_back(platform::MsgYes);
    press(QStringLiteral("Passkeyconfig"), "Command2");
    ASSERT_TRUE(waitUnloaded(QStringLiteral("Passkeyconfig"))) << where();
    EXPECT_NE(ctx().PrivateKey, QStringLiteral("0"));
    EXPECT_EQ(boxes.shown.size(), 1) << "the key window says that it keeps 50 characters";
    EXPECT_EQ(boxes.shown.value(0).icon, platform::MsgIcon::Question);
    boxes.clear();

    // An encrypted set of one disc, and the split file over two discs.
    ASSERT_NO_FATAL_FAILURE(manualSetOfOneDisc(
        encrypted, {"EAB", QStringLiteral("Encrypt and Backup"), QStringLiteral("FilelistingMANEncrypt"), 20,
                    QStringLiteral("ENCRYPT Backup Manual")}));
    {
        startProgram(QString());
        ASSERT_TRUE(waitForIdleMenu()) << where();
        if (trayHoldsDisc()) {
            ASSERT_TRUE(burner::VirtualDrives::eject(drive));
        } // the blank the last run left
        const int before = ejected().size();
        ASSERT_NO_FATAL_FAILURE(largeFileListing());
        auto* w = forms::get<LargeFile>(QStringLiteral("LargeFile"));
        ASSERT_NE(w, nullptr);
        TickedFileList* files = w->oversizedFiles();
        ASSERT_EQ(files->rowCount(), 1);
        ASSERT_TRUE(files->setData(files->index(0, 0), Qt::Checked, Qt::CheckStateRole));
        press(QStringLiteral("LargeFile"), "Command7"); // "Split File && Backup >>"
        ASSERT_TRUE(waitForButton(QStringLiteral("InsertNextDisk"), "Command1", 300000)) << where();
        ASSERT_NO_FATAL_FAILURE(continueWithNextDisc(true));
        ASSERT_NO_FATAL_FAILURE(readBack(large, ejected().mid(before)));
    }
    EXPECT_TRUE(boxes.shown.isEmpty()) << where();
    endProgram();
    ASSERT_EQ(encrypted.discs.size(), 1);
    ASSERT_EQ(large.discs.size(), 2);

    // CvViewer, the password pasted as it was at set-up.
    {
        const QString folder = tmpPath(QStringLiteral("restored/encrypted"));
        QDir().mkpath(folder);
        const ToolRun run = viewerRestore(encrypted.discs.value(0), homeDir(), folder, password, true);
        expectCleanRun(run, encrypted.discs.value(0) + QLatin1Char('/') + kinds::kDiscRuntimeFolder + QLatin1Char('/'));
        EXPECT_TRUE(run.report.contains(QStringLiteral("Passkey.Text1.pasted=") + QString::number(password.size())))
            << said(run);
        EXPECT_EQ(reported(run, QStringLiteral("Label14")), QStringLiteral("0")) << said(run);
        expectRestored(encrypted, folder, true, said(run));
    }
    // Cvrj, the same.
    {
        const QString folder = tmpPath(QStringLiteral("restored/large"));
        QDir().mkpath(folder);
        const ToolRun run = runDiscTool(large.discs.value(0), QStringLiteral("Cvrj.exe"), large.discs, homeDir(),
                                        {QStringLiteral("paste Passkey.Text1 ") + password,
                                         QStringLiteral("click Passkey.Command2"),
                                         QStringLiteral("click Frame1.Command2"), QStringLiteral("folder ") + folder,
                                         QStringLiteral("end"), QStringLiteral("box OK")});
        EXPECT_EQ(run.exitCode, 0) << said(run);
        EXPECT_TRUE(run.report.contains(QStringLiteral("end"))) << said(run);
        EXPECT_TRUE(run.report.contains(QStringLiteral("box=File Merged "))) << said(run);
        expectRestored(large, folder, true, said(run));
    }
}

INSTANTIATE_TEST_SUITE_P(
    KeyWindow, PastedPassword,
    ::testing::Values(
        PastedPasswordCase{"SixtyCharacters",
                           QStringLiteral("Sixty characters, more than the fifty the key window keeps!!")},
        PastedPasswordCase{"AnEmojiAtTheCut",
                           QString(49, QLatin1Char('a')) + QStringLiteral("\U0001F600bcdef")}),
    [](const ::testing::TestParamInfo<PastedPasswordCase>& info) { return std::string(info.param.name); });
