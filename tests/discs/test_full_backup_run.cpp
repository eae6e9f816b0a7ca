// A whole interactive full backup of two discs on the virtual drive, driven
// as a user drives it: the menu's "Full Backup", the mode chooser's Manual,
// Continue in the first-disc dialog, the listing window's two steps, the
// writer, Continue in the next-disc dialog, the writer again and the end of
// the run.

#include "DiscTestSupport.h"

#include "discs/InsertDisk.h"
#include "discs/InsertNextDisk.h"
#include "shell/ACCDATA.h"
#include "shell/ShellHelpers.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QProcess>

#include <unistd.h>

namespace {

// Every path of the newest session of an image, read back with xorriso.
QStringList discPaths(const QString& image)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xorriso"), {QStringLiteral("-abort_on"), QStringLiteral("FATAL"), QStringLiteral("-indev"),
                                        QStringLiteral("stdio:") + image, QStringLiteral("-find"), QStringLiteral("/")});
    if (!p.waitForFinished(60000))
        return {};
    QStringList out;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QString path = line.trimmed();
        if (path.startsWith(QLatin1Char('\'')) && path.endsWith(QLatin1Char('\'')))
            path = path.mid(1, path.size() - 2);
        out << path;
    }
    return out;
}

class FullBackupRun : public DiscTest {
protected:
    QString sparse(const QString& rel, qint64 size)
    {
        const QString p = makeFile(rel);
        EXPECT_EQ(::truncate(QFile::encodeName(p).constData(), size), 0);
        return p;
    }
    template <class T = QWidget>
    T* child(Form* f, const char* name)
    {
        return f ? f->findChild<T*>(QLatin1String(name)) : nullptr;
    }
    bool enabledButton(const QString& form, const char* name)
    {
        auto* b = child<QPushButton>(forms::get(form), name);
        return b && b->isEnabled() && b->isVisibleTo(forms::get(form));
    }
    void click(const QString& form, const char* name)
    {
        auto* b = child<QPushButton>(forms::get(form), name);
        ASSERT_NE(b, nullptr) << form.toStdString() << "." << name;
        ASSERT_TRUE(b->isEnabled()) << form.toStdString() << "." << name;
        b->click();
    }
};

TEST_F(FullBackupRun, TwoDiscsFromTheMenuToTheEndOfTheRun)
{
    for (const char* w : {"Menu", "Tbackup", "Filelisting", "WriteFiles"}) {
        if (!forms::isRegistered(QLatin1String(w)))
            GTEST_SKIP() << w << " is not built into this program";
    }
    // Two documents that do not fit on one CD together, and a small note.
    sparse(QStringLiteral("Docs/thesis.doc"), 360000000);
    sparse(QStringLiteral("Docs/Archive/letters.doc"), 350000000);
    makeFile(QStringLiteral("notes.txt"), "remember the milk");
    useVirtualDrive(burner::MediumKind::CdRw, false);

    ASSERT_NE(forms::load(QStringLiteral("Menu")), nullptr);
    auto* fba = forms::get(QStringLiteral("Menu"))->findChild<QAction*>(QStringLiteral("FBA"));
    ASSERT_NE(fba, nullptr);
    fba->trigger();
    ASSERT_TRUE(waitUntil([] { return forms::isLoaded(QStringLiteral("Tbackup")); }));
    EXPECT_EQ(ctx().BusyFlag, 1);
    click(QStringLiteral("Tbackup"), "Command1"); // Manual

    // The first disc: the tray is empty; Continue puts a blank CD in.
    ASSERT_TRUE(waitUntil([] { return forms::isLoaded(QStringLiteral("InsertDisk")); }));
    EXPECT_TRUE(waitUntil([] { return !forms::isLoaded(QStringLiteral("Tbackup")); }));
    EXPECT_EQ(ctx().BackupMode, 2);
    ASSERT_TRUE(waitUntil([this] { return enabledButton(QStringLiteral("InsertDisk"), "Command1"); }));
    click(QStringLiteral("InsertDisk"), "Command1");

    // The listing window takes over, detects the disc, lists and groups.
    ASSERT_TRUE(waitUntil([this] { return enabledButton(QStringLiteral("Filelisting"), "Command1"); }, 30000))
        << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("InsertDisk")));
    click(QStringLiteral("Filelisting"), "Command1");
    ASSERT_TRUE(waitUntil([this] { return enabledButton(QStringLiteral("Filelisting"), "Command7"); }, 30000));
    click(QStringLiteral("Filelisting"), "Command7");

    // The writer burns disc 2 (the last list first), then asks for the next.
    ASSERT_TRUE(waitUntil([] { return forms::isLoaded(QStringLiteral("InsertNextDisk")); }, 120000))
        << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(ctx().DiscCount, 2);
    EXPECT_EQ(ctx().CurrentDisc, 1);
    auto* next = forms::get<InsertNextDisk>(QStringLiteral("InsertNextDisk"));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->findChild<QLabel*>(QStringLiteral("Label2"))->text(), QStringLiteral("1"));
    EXPECT_EQ(next->findChild<QLabel*>(QStringLiteral("Label3"))->text(), QStringLiteral("2"));
    EXPECT_FALSE(burner::VirtualDrives::hasDisc(driveName)); // the writer ejected disc 2
    ASSERT_TRUE(waitUntil([this] { return enabledButton(QStringLiteral("InsertNextDisk"), "Command1"); }));
    click(QStringLiteral("InsertNextDisk"), "Command1");

    // The writer burns disc 1 and the run ends.
    ASSERT_TRUE(waitUntil([] { return ctx().BusyFlag == 0 && !forms::isLoaded(QStringLiteral("WriteFiles")); }, 120000))
        << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("InsertNextDisk")));
    EXPECT_FALSE(busymarker::isSet());
    EXPECT_EQ(ctx().UnattendedRun, 0);
    const ACCDATA::StateRow row = ACCDATA::ReadStateRow(QStringLiteral("CDWRITE"));
    EXPECT_EQ(row.CDNUM, 2);
    EXPECT_EQ(row.CURRENTCD, 0);

    // Two discs came out of the drive: disc 2 first, then disc 1.
    const QStringList images = burner::VirtualDrives::ejectedImages(driveName);
    ASSERT_GE(images.size(), 2);
    const QStringList disc2 = discPaths(images.at(images.size() - 2));
    const QStringList disc1 = discPaths(images.at(images.size() - 1));
    const int onDisc2 = disc2.filter(QStringLiteral(".doc")).size();
    const int onDisc1 = disc1.filter(QStringLiteral(".doc")).size();
    EXPECT_EQ(onDisc1 + onDisc2, 2) << disc1.join(QLatin1Char(' ')).toStdString() << " / "
                                     << disc2.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(onDisc1, 1);
    EXPECT_EQ(disc1.filter(QStringLiteral("notes.txt")).size() + disc2.filter(QStringLiteral("notes.txt")).size(), 1);
    EXPECT_TRUE(disc1.contains(QStringLiteral("/Fullbackuplist1.csv")));
    EXPECT_TRUE(disc2.contains(QStringLiteral("/Fullbackuplist2.csv")));
    EXPECT_TRUE(disc1.contains(QStringLiteral("/DISK.NFO")));
}

} // namespace
