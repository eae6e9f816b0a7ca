#include "EndToEnd.h"

#include "burner/MCDBControl.h"
#include "burner/VirtualDrives.h"
#include "base/KeyStore.h"
#include "base/ListFile.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "shell/ACCDATA.h"
#include "shell/Form.h"
#include "app/FormCatalog.h"
#include "shell/Menu.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"
#include "shell/Welcome.h"
#include "support/DiscImage.h"

#include <QAction>
#include <QLabel>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSet>
#include <QWindow>

#include <memory>
#include <unistd.h>

namespace {

// Extensions the catalogue selects at first start, and some it leaves out.
const char* const kSelected[] = {"doc", "docx", "odt", "txt", "pdf", "xlsx", "ppt", "jpg", "png", "eml", "vcf"};
const char* const kLeftOut[] = {"mp3", "zip", "csv", "md", "mkv"};

// Sizes of the three large files: no two of them fit one CD together
// (usable 699,688,000 bytes), so the set needs three discs. Their content is
// a hole between a written head and tail, cheap to make and to burn.
constexpr qint64 kLarge[] = {360000000, 370000000, 380000000};
// Larger than a CD: set aside as oversized.
constexpr qint64 kOversized = 800000000;

QByteArray pattern(quint32 seed, int size)
{
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator g(seed);
    for (int i = 0; i < size; ++i)
        b[i] = char(g.bounded(256));
    return b;
}

// "C:\Docs\Work\" for "Docs/Work/a.doc", "C:\" for "a.doc".
QString driveFolderOf(const QString& rel)
{
    const int slash = rel.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral("C:\\");
    return QStringLiteral("C:\\") + QString(rel.left(slash)).replace(QLatin1Char('/'), QLatin1Char('\\'))
        + QLatin1Char('\\');
}

QString fileNameOf(const QString& rel)
{
    return rel.mid(rel.lastIndexOf(QLatin1Char('/')) + 1);
}

QString suffixOf(const QString& rel)
{
    const QString n = fileNameOf(rel);
    const int dot = n.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : n.mid(dot + 1);
}

} // namespace

void EndToEnd::SetUp()
{
    CorvaneTest::SetUp();
    // The writer: one virtual CD drive, set up through the burner's
    // settings. A first start makes it; after one it is made, its tray
    // empty.
    burner::VirtualDriveConfig d;
    d.name = drive;
    d.folder = tmpPath(QStringLiteral("drive"));
    d.kind = kind;
    burner::VirtualDrives::setConfigured({d});
    if (firstStart)
        return;
    ASSERT_TRUE(burner::VirtualDrives::makeDrive(drive));
    if (burner::VirtualDrives::hasDisc(drive))
        burner::VirtualDrives::eject(drive);
    m_blanksEjected = int(burner::VirtualDrives::ejectedImages(drive).size());

    // What the first start leaves behind: the licence accepted and the
    // writer configured (its index and address in the settings row).
    const QString address = burner::VirtualDrives::address(drive);
    int index = -1;
    {
        std::unique_ptr<MCDBControl> probe(MCDBControl::create());
        index = probe->FindDevice(address);
    }
    ASSERT_GE(index, 0);
    ACCDATA::SaveWriterIndexValue(index, address);
    ctx().EulaAccepted = 1;
    ACCDATA::SaveEulaFlag();
    ACCDATA::CloseAll();
}

void EndToEnd::TearDown()
{
    forms::unloadAll();
    settle();
    burner::VirtualDrives::setConfigured({});
    CorvaneTest::TearDown();
}

void EndToEnd::prepareHome()
{
    home.clear();
    auto add = [this](const QString& rel, const QByteArray& content, qint64 size, bool selected, bool oversized) {
        const QString path = makeFile(rel, content);
        if (size > content.size()) {
            EXPECT_EQ(::truncate(QFile::encodeName(path).constData(), size), 0) << rel.toStdString();
        }
        home.push_back({rel, size, selected, oversized});
        return path;
    };

    // A few hundred ordinary files in nested folders.
    const QStringList folders = {QStringLiteral("Documents"),
                                 QStringLiteral("Documents/Work/2023/Q1"),
                                 QStringLiteral("Documents/Work/2023/Q2/Reports/Final"),
                                 QStringLiteral("Pictures/Holidays/Spain"),
                                 QStringLiteral("Pictures/Family"),
                                 QStringLiteral("Mail/Inbox/Archive"),
                                 QStringLiteral("Projects/alpha/docs"),
                                 QStringLiteral("Projects/beta")};
    quint32 seed = 1;
    for (int f = 0; f < folders.size(); ++f) {
        for (int i = 0; i < 30; ++i) {
            const char* ext = kSelected[(f * 7 + i) % std::size(kSelected)];
            const int size = int((seed * 7919u) % 20000u) + 1;
            const QString rel = QStringLiteral("%1/file%2_%3.%4").arg(folders[f]).arg(f).arg(i).arg(QLatin1String(ext));
            add(rel, pattern(seed++, size), size, true, false);
        }
        for (int i = 0; i < 4; ++i) {
            const char* ext = kLeftOut[(f + i) % std::size(kLeftOut)];
            const QString rel = QStringLiteral("%1/other%2_%3.%4").arg(folders[f]).arg(f).arg(i).arg(QLatin1String(ext));
            add(rel, pattern(seed++, 3000), 3000, false, false);
        }
    }
    // Awkward names: a comma, double quotes, letters beyond ASCII (in a
    // folder name too), an upper-case extension, a name without one.
    add(QStringLiteral("Documents/report, final.doc"), pattern(seed++, 5000), 5000, true, false);
    add(QStringLiteral("Documents/the \"best\" plan.txt"), pattern(seed++, 700), 700, true, false);
    add(QStringLiteral("Documents/Übersicht/café résumé.odt"), pattern(seed++, 9000), 9000, true, false);
    add(QStringLiteral("Pictures/Ørsted 2019/ÆBLE.JPG"), pattern(seed++, 4000), 4000, true, false);
    add(QStringLiteral("Documents/Makefile"), pattern(seed++, 300), 300, false, false);
    // Empty files: the scanner leaves them out, whatever their extension.
    add(QStringLiteral("Documents/empty.txt"), QByteArray(), 0, false, false);
    add(QStringLiteral("Pictures/Family/Empty/nothing.png"), QByteArray(), 0, false, false);
    add(QStringLiteral("Music/empty.mp3"), QByteArray(), 0, false, false);
    // Three large files, and one larger than a CD.
    const QString large[] = {QStringLiteral("Scans/scan-a.pdf"), QStringLiteral("Scans/2019/scan-b.jpg"),
                             QStringLiteral("Archive/Old/Years/thesis.doc")};
    for (int k = 0; k < 3; ++k) {
        const QString path = add(large[k], pattern(seed++, 65536), kLarge[k], true, false);
        // A written tail after the hole.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(kLarge[k] - 4096));
        ASSERT_EQ(f.write(pattern(seed++, 4096)), 4096);
    }
    add(QStringLiteral("Video/holiday.pdf"), pattern(seed++, 4096), kOversized, true, true);
}

EndToEnd::HomeFile* EndToEnd::homeFile(const QString& rel)
{
    for (HomeFile& f : home) {
        if (f.rel == rel)
            return &f;
    }
    return nullptr;
}

void EndToEnd::removeFromHome(const QString& rel)
{
    ASSERT_TRUE(QFile::remove(homeDir() + QLatin1Char('/') + rel)) << rel.toStdString();
    home.removeIf([&](const HomeFile& f) { return f.rel == rel; });
}

void EndToEnd::endProgram()
{
    forms::unloadAll();
    settle();
    ACCDATA::CloseAll();
    resetContext();
    // The ended process no longer holds the busy marker; the file stays
    // when the run did not remove it.
    busymarker::dropHold();
}

void EndToEnd::waitPastTheBurnSecond(const QString& burnLog)
{
    if (burnLog.isEmpty())
        return;
    EXPECT_TRUE(waitUntil(
        [&] { return platform::clock().now().toString(QStringLiteral("yyyyMMddHHmmss")) > burnLog; }, 5000));
}

void EndToEnd::startProgram(const QString& commandLine)
{
    endProgram();
    // The event log names the last burn's log (a first start has none).
    if (QFileInfo::exists(binDir() + QStringLiteral("/logs.mde"))) {
        QString lastLog;
        for (const QStringList& row : logRows())
            lastLog = qMax(lastLog, row.value(7));
        ACCDATA::CloseAll();
        waitPastTheBurnSecond(lastLog);
    }
    Welcome::setCommandLine(commandLine);
    // A scheduled start may hand on and unload the start-up window within
    // its own load.
    forms::load(QStringLiteral("Welcome"));
}

bool EndToEnd::waitForIdleMenu(int timeoutMs)
{
    return waitUntil(
        [] {
            return forms::isLoaded(QStringLiteral("Menu")) && !forms::isLoaded(QStringLiteral("Welcome"))
                && ctx().BusyFlag == 0;
        },
        timeoutMs);
}

QAction* EndToEnd::menuItem(const char* name)
{
    auto* menu = forms::get<Menu>(QStringLiteral("Menu"));
    return menu ? menu->item(QLatin1String(name)) : nullptr;
}

void EndToEnd::chooseMenuItem(const char* name)
{
    QAction* item = menuItem(name);
    ASSERT_NE(item, nullptr) << name;
    ASSERT_TRUE(item->isEnabled()) << name;
    item->trigger();
}

void EndToEnd::writerTestFromMenu()
{
    ASSERT_NO_FATAL_FAILURE(chooseMenuItem("CONDEV"));
    ASSERT_TRUE(waitForButton(QStringLiteral("CONFIG"), "Command4")) << where();
    press(QStringLiteral("CONFIG"), "Command4");
    ASSERT_TRUE(waitForButton(QStringLiteral("InsertDisk"), "Command1")) << where();
    press(QStringLiteral("InsertDisk"), "Command1");
    ASSERT_TRUE(waitUntil([] { return !forms::isLoaded(QStringLiteral("CONFIG")) && ctx().BusyFlag == 0; }, 60000))
        << where();
}

void EndToEnd::startAndChoose(const char* name)
{
    startProgram(QString());
    ASSERT_TRUE(waitForIdleMenu()) << where();
    chooseMenuItem(name);
}

void EndToEnd::largeFileListing()
{
    ASSERT_NO_FATAL_FAILURE(chooseMenuItem("LFB"));
    ASSERT_TRUE(waitForButton(QStringLiteral("InsertDisk"), "Command1")) << where();
    press(QStringLiteral("InsertDisk"), "Command1");
    ASSERT_TRUE(waitForButton(QStringLiteral("LargeFile"), "Command1", 60000)) << where();
    press(QStringLiteral("LargeFile"), "Command1"); // "List Backup Files >>"
    ASSERT_TRUE(waitForButton(QStringLiteral("LargeFile"), "Command6", 60000)) << where();
}

bool EndToEnd::waitLoaded(const QString& form, int timeoutMs)
{
    return waitUntil([&] { return forms::isLoaded(form); }, timeoutMs);
}

bool EndToEnd::waitUnloaded(const QString& form, int timeoutMs)
{
    return waitUntil([&] { return !forms::isLoaded(form); }, timeoutMs);
}

namespace {

// What the loaded windows show: each label's text, each button enabled (+)
// or not (-).
QString controlsShown()
{
    QString out;
    for (const QString& n : forms::loadedNames()) {
        Form* f = forms::get(n);
        out += QStringLiteral("\ncontrols of ") + n + QLatin1Char(':');
        for (QLabel* l : f->findChildren<QLabel*>()) {
            if (!l->text().isEmpty())
                out += QStringLiteral(" [%1=%2]").arg(l->objectName(), l->text());
        }
        for (QPushButton* b : f->findChildren<QPushButton*>())
            out += QStringLiteral(" {%1%2}").arg(b->objectName(), b->isEnabled() ? QStringLiteral("+") : QStringLiteral("-"));
    }
    return out;
}

} // namespace

std::string EndToEnd::where()
{
    QStringList rows;
    for (const QStringList& r : logRows())
        rows << r.join(QLatin1Char('|'));
    return (QStringLiteral("windows: ") + forms::loadedNames().join(QLatin1Char(' ')) + QStringLiteral("\nboxes: ")
            + boxes.texts().join(QLatin1Char('|')) + QStringLiteral("\nlog: ") + rows.join(QLatin1Char('\n'))
            + QStringLiteral("\nsystem: ") + sys.calls.join(QLatin1Char('|')) + QStringLiteral("\nstand-ins: ")
            + requests::standInLog().join(QLatin1Char(' ')) + controlsShown())
        .toStdString();
}

void EndToEnd::manualRunToFirstNextDiscDialog()
{
    manualRunToFirstNextDiscDialog(ManualStart());
}

void EndToEnd::manualRunToFirstNextDiscDialog(const ManualStart& start)
{
    ASSERT_NO_FATAL_FAILURE(manualRunToBurn(start));
    // The writer burns the last disc of the set first, verifies and ejects
    // it, and asks for the next.
    ASSERT_TRUE(waitForButton(QStringLiteral("InsertNextDisk"), "Command1", 180000)) << where();
    EXPECT_FALSE(trayHoldsDisc());
}

void EndToEnd::manualRunOfOneDisc(const ManualStart& start)
{
    const int before = ejected().size();
    ASSERT_NO_FATAL_FAILURE(manualRunToBurn(start));
    // Written, verified and ejected; the writer closes the tray again, which
    // puts a fresh blank into a virtual drive.
    ASSERT_TRUE(waitUntil([] { return ctx().BusyFlag == 0 && !forms::isLoaded(QStringLiteral("WriteFiles")); },
                          180000))
        << where();
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("InsertNextDisk")));
    EXPECT_EQ(ejected().size(), before + 1) << where();
}

void EndToEnd::manualRunToBurn(const ManualStart& start)
{
    ASSERT_NO_FATAL_FAILURE(manualRunToListing(start));
    press(start.listing, "Command7"); // "Backup Files >>"
}

void EndToEnd::manualRunToListing()
{
    manualRunToListing(ManualStart());
}

void EndToEnd::manualRunToListing(const ManualStart& start)
{
    ASSERT_NE(menuItem(start.item), nullptr);
    EXPECT_EQ(menuItem(start.item)->text(), start.itemText);
    ASSERT_NO_FATAL_FAILURE(chooseMenuItem(start.item));
    ASSERT_TRUE(waitLoaded(QStringLiteral("Tbackup"))) << where();
    EXPECT_EQ(ctx().BusyFlag, 1);
    press(QStringLiteral("Tbackup"), "Command1"); // Manual

    // The first disc: the tray is empty; Continue puts a blank CD in.
    ASSERT_TRUE(waitForButton(QStringLiteral("InsertDisk"), "Command1")) << where();
    EXPECT_EQ(ctx().BackupMode, start.mode);
    EXPECT_EQ(ctx().BackupKindText, start.kindText);
    EXPECT_TRUE(waitUnloaded(QStringLiteral("Tbackup")));
    EXPECT_FALSE(trayHoldsDisc());
    press(QStringLiteral("InsertDisk"), "Command1");

    // The listing window takes over, lists and groups.
    ASSERT_TRUE(waitForButton(start.listing, "Command1", 60000)) << where();
    EXPECT_TRUE(trayHoldsDisc());
    EXPECT_TRUE(busymarker::isSet());
    press(start.listing, "Command1"); // "List Backup Files >>"
    ASSERT_TRUE(waitForButton(start.listing, "Command7", 60000)) << where();
}

void EndToEnd::continueWithNextDisc(bool last)
{
    const int before = ejected().size();
    const int current = ctx().CurrentDisc;
    waitPastTheBurnSecond(ctx().BurnLogName);
    press(QStringLiteral("InsertNextDisk"), "Command1");
    if (last) {
        ASSERT_TRUE(waitUntil(
            [] { return ctx().BusyFlag == 0 && !forms::isLoaded(QStringLiteral("WriteFiles")); }, 180000))
            << where();
    } else {
        ASSERT_TRUE(waitUntil(
            [&] { return ctx().CurrentDisc == current - 1 && buttonReady(QStringLiteral("InsertNextDisk"), "Command1"); },
            180000))
            << where();
    }
    EXPECT_EQ(ejected().size(), before + 1) << where();
    // Between discs the tray stays open; after the last one the writer
    // closes it again, which puts a fresh blank into a virtual drive.
    EXPECT_EQ(trayHoldsDisc(), last);
}

void EndToEnd::continueFromMenu(const char* item, const char* newSetItem, const QString& caption, int mode, int disc,
                                int discs)
{
    startProgram(QString());
    ASSERT_TRUE(waitForIdleMenu()) << where();
    QAction* cont = menuItem(item);
    ASSERT_NE(cont, nullptr);
    EXPECT_EQ(cont->text(), caption);
    EXPECT_FALSE(menuItem(newSetItem)->isEnabled());
    ASSERT_TRUE(cont->isEnabled());
    ASSERT_TRUE(cont->isVisible());
    cont->trigger();

    // A continued set runs by itself: Manual is not offered.
    ASSERT_TRUE(waitLoaded(QStringLiteral("Tbackup"))) << where();
    EXPECT_FALSE(buttonReady(QStringLiteral("Tbackup"), "Command1"));
    press(QStringLiteral("Tbackup"), "Command2");
    ASSERT_TRUE(waitForButton(QStringLiteral("InsertNextDisk"), "Command1")) << where();
    EXPECT_EQ(ctx().BackupMode, mode);
    EXPECT_EQ(ctx().CurrentDisc, disc);
    EXPECT_EQ(ctx().DiscCount, discs);
}

void EndToEnd::expectBurnRows(int discs, const QStringList& kinds, int earlier)
{
    const QString setAside = QStringLiteral("Oversized File for Disk, not backed up - C:\\Video\\holiday.pdf");
    QVector<QStringList> burns;
    int setAsideRows = 0;
    const QVector<QStringList> rows = logRows();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QStringList& row = rows[i];
        if (row.value(6).startsWith(QLatin1String("Burn ")))
            burns << row;
        if (row.value(6) != setAside)
            continue;
        ++setAsideRows;
        // The row of the file a run set aside for its size is of that run:
        // its kind, the disc whose burn recorded it and that burn's log, as
        // the burn's own row that follows it.
        SCOPED_TRACE(row.join(QLatin1Char('|')).toStdString());
        qsizetype burn = i + 1;
        while (burn < rows.size() && !rows[burn].value(6).startsWith(QLatin1String("Burn ")))
            ++burn;
        ASSERT_LT(burn, rows.size()) << "no burn after the row of the file set aside";
        EXPECT_EQ(row.value(2), rows[burn].value(2));
        EXPECT_EQ(row.value(5), rows[burn].value(5));
        EXPECT_FALSE(row.value(7).isEmpty());
        EXPECT_EQ(row.value(7), rows[burn].value(7));
    }
    EXPECT_GT(setAsideRows, 0) << "the file set aside for its size has no row";
    ASSERT_EQ(burns.size(), earlier + discs) << where();
    for (int k = 0; k < discs; ++k) {
        const QStringList& row = burns[earlier + k];
        SCOPED_TRACE(row.join(QLatin1Char('|')).toStdString());
        EXPECT_EQ(row.value(2), kinds.value(k));
        EXPECT_EQ(row.value(4), drive);
        EXPECT_EQ(row.value(5), QStringLiteral("%1/%2").arg(discs - k).arg(discs));
        // The one file the disc lacks was set aside for its size: no error
        // of the burn.
        EXPECT_EQ(row.value(6), QStringLiteral("Burn Completed, 1 file(s) too large for the disk, not backed up, "
                                               "verify data on disk to ensure data quality"));
        bool ok = false;
        // The per-burn logs live in the data folder.
        const QVector<QStringList> burnLog = listfile::readAllLines(
            platform::computeDataFolder() + QStringLiteral("/bin/logs/") + row.value(7) + QStringLiteral(".csv"), &ok);
        EXPECT_TRUE(ok) << "per-burn log " << row.value(7).toStdString();
        EXPECT_EQ(burnLog, (QVector<QStringList>{{QStringLiteral("Oversized File for Disk"),
                                                   QStringLiteral("C:\\Video\\holiday.pdf")}}));
    }
}

QStringList EndToEnd::ejected() const
{
    return burner::VirtualDrives::ejectedImages(drive).mid(m_blanksEjected);
}

bool EndToEnd::trayHoldsDisc() const
{
    return burner::VirtualDrives::hasDisc(drive);
}


EndToEnd::DiscLayout EndToEnd::incrementalLayout()
{
    DiscLayout l;
    l.family = kinds::Family::Incremental;
    return l;
}

void EndToEnd::expectDiscSet(const QStringList& images, int discs, const QMap<int, QString>& kinds)
{
    expectDiscSet(images, discs, kinds, DiscLayout(), home);
}

void EndToEnd::expectDiscSet(const QStringList& images, int discs, const QMap<int, QString>& titles,
                             const DiscLayout& layout)
{
    expectDiscSet(images, discs, titles, layout, home);
}

void EndToEnd::expectDiscSet(const QStringList& images, int discs, const QMap<int, QString>& titles,
                             const DiscLayout& given, const QVector<HomeFile>& files)
{
    DiscLayout layout = given;
    if (!layout.holds) {
        layout.holds = [](const QString&, const QString& copy, const QString& original, QString* why) {
            return discimage::sameBytes(copy, original, why);
        };
    }
    const kinds::FamilySpec& spec = kinds::family(layout.family);
    // The lists' dates as the kind writes them; the incremental set list has
    // the creation date before the disc.
    const QString dateFormat = spec.plainDates ? QStringLiteral("d/M/yyyy") : QStringLiteral("dd/MM/yyyy");
    const bool creationDate = spec.setListFields == 7;
    // Every disc, read back with xorriso; its number from its information
    // file.
    ASSERT_EQ(images.size(), discs);
    QMap<int, QString> discDir;
    QString firstDir;
    bool ok = false;
    for (int k = 0; k < images.size(); ++k) {
        QString error;
        const QString dir = tmpPath(QStringLiteral("readback/%1").arg(k + 1));
        ASSERT_TRUE(discimage::extract(images[k], dir, &error)) << images[k].toStdString() << ": " << error.toStdString();
        const QVector<QStringList> nfo = listfile::readAllLines(dir + QStringLiteral("/DISK.NFO"), &ok);
        ASSERT_TRUE(ok) << "DISK.NFO on " << images[k].toStdString();
        ASSERT_EQ(nfo.size(), 3);
        const QStringList numbers = nfo[1].value(0).split(QStringLiteral(" of "));
        ASSERT_EQ(numbers.size(), 2) << nfo[1].value(0).toStdString();
        const int disc = numbers[0].toInt();
        EXPECT_EQ(numbers[1].toInt(), discs);
        EXPECT_FALSE(discDir.contains(disc)) << "disc " << disc << " written twice";
        discDir.insert(disc, dir);
        EXPECT_EQ(nfo[0].value(0), titles.value(disc)) << "disc " << disc;
        EXPECT_EQ(nfo[2].value(0), QStringLiteral("Dated ") + ACCDATA::ReadStateRow(spec.stateTable).dateoflist);
        // Every disc carries the same lists of the whole set.
        if (k == 0) {
            firstDir = dir;
        } else {
            for (const QString& same : {spec.setList, spec.oversizedList}) {
                QString why;
                const bool there = QFileInfo::exists(firstDir + QLatin1Char('/') + same);
                EXPECT_EQ(QFileInfo::exists(dir + QLatin1Char('/') + same), there) << same.toStdString();
                if (there) {
                    EXPECT_TRUE(discimage::sameBytes(dir + QLatin1Char('/') + same, firstDir + QLatin1Char('/') + same,
                                                     &why))
                        << same.toStdString() << ": " << why.toStdString();
                }
            }
        }
    }
    ASSERT_EQ(discDir.size(), discs);

    // The whole-set list: one row per file with the disc it is on.
    const QVector<QStringList> full = listfile::readAllLines(firstDir + QLatin1Char('/') + spec.setList, &ok);
    ASSERT_TRUE(ok) << spec.setList.toStdString();
    const int fields = creationDate ? 7 : 6;
    struct Row {
        QStringList fields; // the per-disc list's five fields, then the creation date if any
        int disc = 0;
    };
    QMap<QString, Row> byPath; // folder + name
    QMap<int, QVector<QStringList>> perDisc;
    for (const QStringList& r : full) {
        ASSERT_EQ(r.size(), fields) << r.join(QLatin1Char('|')).toStdString();
        ASSERT_TRUE(r[fields - 1].startsWith(QLatin1String("Disk "))) << r[fields - 1].toStdString();
        const int disc = r[fields - 1].mid(5).toInt();
        ASSERT_GE(disc, 1);
        ASSERT_LE(disc, discs);
        const QString key = r[2] + r[0];
        EXPECT_FALSE(byPath.contains(key)) << "listed twice: " << key.toStdString();
        byPath.insert(key, {r.mid(0, fields - 1), disc});
        perDisc[disc] << r.mid(0, 5);
    }

    // Every selected file that fits a disc is listed once, with its size,
    // folder, extension and date; nothing else is.
    int expected = 0;
    for (const HomeFile& f : files) {
        const QString key = driveFolderOf(f.rel) + fileNameOf(f.rel);
        if (!f.selected || f.oversized) {
            EXPECT_FALSE(byPath.contains(key)) << "listed but not selected: " << f.rel.toStdString();
            continue;
        }
        ++expected;
        auto it = byPath.constFind(key);
        if (it == byPath.constEnd()) {
            ADD_FAILURE() << "not listed: " << f.rel.toStdString();
            continue;
        }
        const QStringList& r = it->fields;
        EXPECT_EQ(r[1], QString::number(f.size)) << f.rel.toStdString();
        EXPECT_EQ(r[3], suffixOf(f.rel).toLower()) << f.rel.toStdString();
        const QFileInfo info(homeDir() + QLatin1Char('/') + f.rel);
        EXPECT_EQ(r[4], info.lastModified().date().toString(dateFormat)) << f.rel.toStdString();
        if (creationDate) {
            const QDateTime born = info.birthTime().isValid() ? info.birthTime() : info.metadataChangeTime();
            EXPECT_EQ(r[5], born.date().toString(dateFormat)) << f.rel.toStdString();
        }
    }
    EXPECT_EQ(byPath.size(), expected);
    EXPECT_EQ(perDisc.size(), discs);

    // The oversized list names the file larger than a disc.
    QStringList expectedLarge;
    for (const HomeFile& f : files) {
        if (f.oversized && f.selected)
            expectedLarge << (QStringList{QStringLiteral("Oversized File for Disk"), fileNameOf(f.rel),
                                          QString::number(f.size), driveFolderOf(f.rel)})
                                 .join(QLatin1Char('|'));
    }
    // A set without such a file has no such list.
    const QString largePath = firstDir + QLatin1Char('/') + spec.oversizedList;
    EXPECT_EQ(QFileInfo::exists(largePath), !expectedLarge.isEmpty()) << spec.oversizedList.toStdString();
    QStringList gotLarge;
    for (const QStringList& r : listfile::readAllLines(largePath, &ok))
        gotLarge << r.join(QLatin1Char('|'));
    EXPECT_EQ(gotLarge, expectedLarge);

    for (auto d = discDir.constBegin(); d != discDir.constEnd(); ++d) {
        const int disc = d.key();
        const QString& dir = d.value();
        SCOPED_TRACE(QStringLiteral("disc %1").arg(disc).toStdString());

        // The disc's own list, the disc tool and its files.
        const QString ownList = kinds::perDiscListName(layout.family, disc);
        const QVector<QStringList> own = listfile::readAllLines(dir + QLatin1Char('/') + ownList, &ok);
        EXPECT_TRUE(ok) << ownList.toStdString();
        EXPECT_EQ(own, perDisc.value(disc));
        for (const char* tool : {"Cvviewer.exe", "CQ.ICO", "Autorun.inf", "CDlist.csv"})
            EXPECT_TRUE(QFileInfo(dir + QLatin1Char('/') + QLatin1String(tool)).isFile()) << tool;
        // No file failed to go on the disc.
        const QString errors = platform::findNoCase(dir, QStringLiteral("Errorlist%1.csv").arg(disc));
        EXPECT_TRUE(!QFileInfo::exists(errors) || QFileInfo(errors).size() == 0) << "errors on disc " << disc;

        // Every file of this disc under \<extension>\<folder>\ with the bytes
        // of the file at home, and no other backed-up file.
        QSet<QString> wanted;
        for (const QStringList& r : perDisc.value(disc)) {
            const QString rel = QString(r[2].mid(3)).replace(QLatin1Char('\\'), QLatin1Char('/')) + r[0];
            const QString onDisc = QLatin1Char('/') + r[3] + QLatin1Char('/') + rel + layout.copyEnding;
            wanted.insert(onDisc);
            QString why;
            EXPECT_TRUE(layout.holds(dir, dir + onDisc, homeDir() + QLatin1Char('/') + rel, &why))
                << onDisc.toStdString() << ": " << why.toStdString();
        }
        QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString rel = it.next().mid(dir.size());
            if (rel.count(QLatin1Char('/')) == 1)
                continue; // the disc's own files at its root
            EXPECT_TRUE(wanted.contains(rel)) << "on the disc but not in its list: " << rel.toStdString();
        }
    }
    for (const QString& dir : discDir)
        QDir(dir).removeRecursively();
}
