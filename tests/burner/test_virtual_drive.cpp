#include "BurnerFixture.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <functional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using burner::MediumKind;
using burner::VirtualDriveConfig;
using burner::VirtualDrives;

namespace {

qint64 allocatedBytes(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return static_cast<qint64>(st.st_blocks) * 512;
}

} // namespace

TEST_F(BurnerFixture, WithoutSettingsThereIsOneVirtualDvdRwInTheDataFolder)
{
    // A fresh per-user store and no virtual-drive settings at all.
    const QString xdg = tmp.filePath(QStringLiteral("xdg"));
    QDir().mkpath(xdg + QStringLiteral("/Corvane"));
    const QByteArray oldXdg = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", xdg.toLocal8Bit());
    platform::setSettingsFile(tmp.filePath(QStringLiteral("empty.ini")));
    VirtualDrives::reload();

    const QVector<VirtualDriveConfig> list = VirtualDrives::configured();
    ASSERT_EQ(1, list.size());
    EXPECT_EQ(QStringLiteral("Corvane Virtual DVD-RW"), list[0].name);
    EXPECT_EQ(QDir::cleanPath(xdg + QStringLiteral("/Corvane/virtualdrive")), QDir::cleanPath(list[0].folder));
    EXPECT_EQ(MediumKind::DvdRw, list[0].kind);

    // Using it makes nothing; the user who makes it (the first start does)
    // finds a blank in its tray.
    std::unique_ptr<MCDBControl> c(MCDBControl::create());
    const int id = c->FindDevice(QStringLiteral("virtual:Corvane Virtual DVD-RW"));
    ASSERT_GE(id, 0);
    EXPECT_EQ(QStringLiteral("Corvane Virtual DVD-RW"), c->DeviceName(id));
    ASSERT_TRUE(c->SelectDevice(id));
    EXPECT_EQ(1, c->DeviceIsBurner());
    EXPECT_EQ(0, c->TestUnitReady());
    EXPECT_FALSE(QFileInfo::exists(list[0].folder));
    ASSERT_TRUE(VirtualDrives::makeDrive(list[0].name));
    EXPECT_EQ(1, c->TestUnitReady());
    EXPECT_EQ(2295104, c->TotalBlocksOnDisc());
    EXPECT_EQ(1, c->Erasable());

    c.reset();
    qputenv("XDG_DATA_HOME", oldXdg);
}

TEST_F(BurnerFixture, SeveralVirtualDrivesAreListedAfterTheRealOnes)
{
    VirtualDrives::setConfigured({{QStringLiteral("Disc A"), tmp.filePath(QStringLiteral("a")), MediumKind::CdR},
                                  {QStringLiteral("Disc B"), tmp.filePath(QStringLiteral("b")), MediumKind::BdRe}});
    EXPECT_EQ(2, VirtualDrives::configured().size());
    ASSERT_TRUE(VirtualDrives::makeDrive(QStringLiteral("Disc A")));
    ASSERT_TRUE(VirtualDrives::makeDrive(QStringLiteral("Disc B")));

    std::unique_ptr<MCDBControl> c(MCDBControl::create());
    const int n = c->DeviceCount();
    ASSERT_GE(n, 2);
    // Whatever real drives this machine has come first; ours are the last two.
    EXPECT_EQ(QStringLiteral("Disc A"), c->DeviceName(n - 2));
    EXPECT_EQ(QStringLiteral("Disc B"), c->DeviceName(n - 1));
    EXPECT_EQ(QStringLiteral("virtual:Disc B"), c->DeviceAddress(n - 1));
    EXPECT_EQ(n - 1, c->FindDevice(QStringLiteral("virtual:Disc B")));
    for (int i = 0; i < n - 2; ++i)
        EXPECT_FALSE(c->DeviceAddress(i).startsWith(QStringLiteral("virtual:")));

    ASSERT_TRUE(c->SelectDevice(n - 2));
    EXPECT_EQ(359844, c->TotalBlocksOnDisc());
    EXPECT_EQ(0, c->Erasable());
    ASSERT_TRUE(c->SelectDevice(n - 1));
    EXPECT_EQ(12219392, c->TotalBlocksOnDisc());
    EXPECT_EQ(1, c->Erasable());
    EXPECT_EQ(n - 1, c->SelectedDevice());
}

TEST_F(BurnerFixture, SelectingAMissingDeviceIsHarmless)
{
    auto c = control();
    EXPECT_FALSE(c->SelectDevice(1000));
    EXPECT_EQ(-1, c->SelectedDevice());
    EXPECT_EQ(0, c->TestUnitReady());
    EXPECT_EQ(0, c->Writable());
    EXPECT_EQ(0, c->Erasable());
    EXPECT_EQ(0, c->TotalBlocksOnDisc());
    EXPECT_EQ(0, c->FreeBlocksOnDisc());
    EXPECT_EQ(0, c->SessionsOnDisc());
    EXPECT_EQ(QString(), c->ReadVolumeLabelOfDisc(0));
    EXPECT_EQ(QString(), c->DeviceName(1000));
    EXPECT_EQ(0, c->DeviceIsBurner());
    EXPECT_FALSE(c->ErrorString().isEmpty());

    // A drive that goes from the configuration while selected reads as gone.
    auto d = control();
    VirtualDrives::setConfigured({});
    EXPECT_EQ(0, d->TotalBlocksOnDisc());
    EXPECT_EQ(0, d->Burn());
    QSignalSpy erased(d.get(), &MCDBControl::OnEraseDone);
    EXPECT_FALSE(d->EraseDisc(true));
    EXPECT_TRUE(erased.wait(5000));
    EXPECT_TRUE(erased.first().at(1).toBool());
}

struct KindCase {
    MediumKind kind;
    qint64 blocks;
    bool rewritable;
    const char* name;
};

// Test output names the kind.
void PrintTo(const KindCase& k, std::ostream* os)
{
    *os << k.name;
}

class BlankKinds : public BurnerFixture, public ::testing::WithParamInterface<KindCase> {};

TEST_P(BlankKinds, ABlankIsASparseImageOfTheCapacity)
{
    const KindCase k = GetParam();
    ASSERT_TRUE(VirtualDrives::insertBlank(driveName, k.kind));
    auto c = control();
    EXPECT_EQ(1, c->TestUnitReady());
    EXPECT_EQ(k.blocks, c->TotalBlocksOnDisc());
    EXPECT_EQ(k.blocks, c->FreeBlocksOnDisc());
    EXPECT_EQ(0, c->SessionsOnDisc());
    EXPECT_EQ(1, c->Writable());
    EXPECT_EQ(k.rewritable ? 1 : 0, c->Erasable());
    EXPECT_EQ(k.blocks, burner::capacityBlocks(k.kind));
    EXPECT_EQ(QString::fromLatin1(k.name), burner::kindName(k.kind));
    MediumKind parsed;
    ASSERT_TRUE(burner::kindFromName(QString::fromLatin1(k.name).toLower(), &parsed));
    EXPECT_EQ(k.kind, parsed);

    const QString img = image();
    EXPECT_EQ(k.blocks * 2048, QFileInfo(img).size());
    EXPECT_LT(allocatedBytes(img), 1 << 20);
}

const auto kEveryKind = ::testing::Values(KindCase{MediumKind::CdR, 359844, false, "CD-R"},
                                          KindCase{MediumKind::CdRw, 359844, true, "CD-RW"},
                                          KindCase{MediumKind::DvdR, 2295104, false, "DVD-R"},
                                          KindCase{MediumKind::DvdRw, 2295104, true, "DVD-RW"},
                                          KindCase{MediumKind::DvdRDl, 4173824, false, "DVD-R DL"},
                                          KindCase{MediumKind::DvdRwDl, 4173824, true, "DVD-RW DL"},
                                          KindCase{MediumKind::BdR, 12219392, false, "BD-R"},
                                          KindCase{MediumKind::BdRe, 12219392, true, "BD-RE"});

INSTANTIATE_TEST_SUITE_P(Kinds, BlankKinds, kEveryKind, caseName<KindCase>);

// A blank a user put into a drive's tray (zeros of the kind's capacity, no
// note beside it) is a disc of the drive's kind: its first write, the
// write's end, an erase, the closing and every later look keep that kind. A
// write-once disc is never erased, also when its note names a rewritable
// kind (as an older build noted a write-once drive's first written disc).
class NotelessBlank : public BurnerFixture, public ::testing::WithParamInterface<KindCase> {
protected:
    QString note() const
    {
        QFile f(tmp.filePath(QStringLiteral("drive/tray.iso.medium")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The kind the note names; empty without a note.
    QString notedKind() const
    {
        for (const QString& l : note().split(QLatin1Char('\n'))) {
            if (l.startsWith(QLatin1String("kind=")))
                return l.mid(5);
        }
        return QString();
    }
};

TEST_P(NotelessBlank, IsADiscOfTheDrivesKindAndAWriteOnceOneIsNeverErased)
{
    const KindCase k = GetParam();
    useDrive(k.kind, QStringLiteral("drive"));
    ASSERT_TRUE(VirtualDrives::eject(driveName));
    const QString tray = tmp.filePath(QStringLiteral("drive/tray.iso"));
    {
        QFile blank(tray);
        ASSERT_TRUE(blank.open(QIODevice::WriteOnly));
        ASSERT_TRUE(blank.resize(k.blocks * 2048));
    }
    ASSERT_TRUE(note().isEmpty());
    auto c = control();
    EXPECT_EQ(k.blocks, c->TotalBlocksOnDisc());
    EXPECT_EQ(1, c->Writable());
    EXPECT_EQ(k.rewritable ? 1 : 0, c->Erasable());

    const QString a = source(QStringLiteral("a.txt"), pattern(30000, 1));
    auto write = [&](const QString& label, const QString& file, bool close) {
        c->ClearAll();
        c->VolumeId = label;
        c->FinalizeDisc = close;
        ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), file));
        ASSERT_TRUE(burn(c.get())) << c->ErrorString().toStdString();
    };
    ASSERT_NO_FATAL_FAILURE(write(QStringLiteral("first"), a, false));
    EXPECT_EQ(1, c->SessionsOnDisc());
    EXPECT_EQ(1, c->Writable());
    EXPECT_EQ(k.rewritable ? 1 : 0, c->Erasable());
    // A write-once disc is noted before its write; a rewritable one may
    // still have no note.
    if (k.rewritable)
        EXPECT_TRUE(notedKind().isEmpty() || notedKind() == QLatin1String(k.name)) << note().toStdString();
    else
        EXPECT_EQ(notedKind(), QLatin1String(k.name)) << note().toStdString();

    if (k.rewritable) {
        EXPECT_FALSE(erase(c.get(), true)) << c->ErrorString().toStdString();
        EXPECT_EQ(0, c->SessionsOnDisc());
        EXPECT_EQ(notedKind(), QLatin1String(k.name)) << note().toStdString();
    } else {
        const QString older = QStringLiteral("kind=DVD-RW\nclosed=0\n");
        for (const QString& written : {note(), older}) {
            SCOPED_TRACE(written.toStdString());
            QFile n(tmp.filePath(QStringLiteral("drive/tray.iso.medium")));
            ASSERT_TRUE(n.open(QIODevice::WriteOnly | QIODevice::Truncate));
            n.write(written.toUtf8());
            n.close();
            // A control opened afterwards, as a later start of the program.
            c = control();
            EXPECT_EQ(0, c->Erasable());
            for (bool quick : {true, false})
                EXPECT_TRUE(erase(c.get(), quick)) << "erased " << (quick ? "quickly" : "in full");
            EXPECT_EQ(1, c->SessionsOnDisc());
            EXPECT_EQ(QStringLiteral("first"), c->ReadVolumeLabelOfDisc(0));
            EXPECT_EQ(QStringList{QStringLiteral("/a.txt")}, files(tray));
            EXPECT_EQ(pattern(30000, 1), extract(tray, QStringLiteral("/a.txt")));
        }
        // Without a note the disc is again of the drive's kind.
        ASSERT_TRUE(QFile::remove(tmp.filePath(QStringLiteral("drive/tray.iso.medium"))));
        c = control();
    }

    // The last session closes the disc: its note says so and keeps the kind.
    ASSERT_NO_FATAL_FAILURE(write(QStringLiteral("last"), source(QStringLiteral("b.txt"), "b"), true));
    EXPECT_EQ(notedKind(), QLatin1String(k.name)) << note().toStdString();
    EXPECT_TRUE(note().contains(QStringLiteral("closed=1"))) << note().toStdString();
    c = control();
    EXPECT_EQ(0, c->Writable());
    EXPECT_EQ(k.rewritable ? 1 : 0, c->Erasable());
    EXPECT_EQ(k.blocks, c->TotalBlocksOnDisc());
    if (!k.rewritable) {
        EXPECT_TRUE(erase(c.get(), true));
        EXPECT_EQ(2, c->SessionsOnDisc());
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, NotelessBlank, kEveryKind, caseName<KindCase>);

TEST_F(BurnerFixture, EjectMovesTheDiscToTheNextNumberedImageAndEmptiesTheTray)
{
    auto c = control();
    const QString a = source(QStringLiteral("a.txt"), "first disc");
    ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), a));
    ASSERT_TRUE(burn(c.get()));
    const QString trayImg = image();

    EXPECT_TRUE(c->EjectMedium());
    EXPECT_TRUE(image().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(trayImg));
    const QStringList ejected = VirtualDrives::ejectedImages(driveName);
    ASSERT_EQ(1, ejected.size());
    EXPECT_TRUE(ejected[0].endsWith(QStringLiteral("/disc0001.iso")));
    // The ejected disc is the written one.
    EXPECT_EQ(QStringList{QStringLiteral("/a.txt")}, files(ejected[0]));

    // An empty tray: no disc, not ready, nothing to write on.
    EXPECT_EQ(0, c->TestUnitReady());
    EXPECT_FALSE(c->ErrorString().isEmpty());
    EXPECT_EQ(0, c->TotalBlocksOnDisc());
    EXPECT_EQ(0, c->Writable());

    // LoadMedium puts a fresh blank of the drive's kind in ...
    EXPECT_TRUE(c->LoadMedium());
    EXPECT_EQ(1, c->TestUnitReady());
    EXPECT_EQ(2295104, c->FreeBlocksOnDisc());
    EXPECT_EQ(0, c->SessionsOnDisc());
    ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), a));
    ASSERT_TRUE(burn(c.get()));
    // ... but leaves a disc in the tray alone.
    EXPECT_TRUE(c->LoadMedium());
    EXPECT_EQ(1, c->SessionsOnDisc());

    EXPECT_TRUE(VirtualDrives::eject(driveName));
    EXPECT_EQ(2, VirtualDrives::ejectedImages(driveName).size());
    EXPECT_TRUE(VirtualDrives::ejectedImages(driveName)[1].endsWith(QStringLiteral("/disc0002.iso")));
    // An empty tray ejects without complaint; the dialogs' Continue loads.
    EXPECT_TRUE(c->EjectMedium());
    EXPECT_TRUE(VirtualDrives::loadBlank(driveName));
    EXPECT_TRUE(VirtualDrives::hasDisc(driveName));
    EXPECT_EQ(1, c->Writable());
}

// A virtual drive's address names it; a real drive's names no virtual one.
// A disc in the virtual drive holds copies of the user's files, whatever
// their modes: its folder and every disc in it are the user's alone, as the
// files set aside for a disc are.
TEST_F(BurnerFixture, TheDriveFolderAndItsDiscsAreTheUsersAlone)
{
    const auto modeOf = [](const QString& path) {
        struct stat st;
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    const QString folder = tmp.filePath(QStringLiteral("fresh/drive"));
    useDrive(MediumKind::DvdRw, QStringLiteral("fresh/drive"));
    auto c = control();
    ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), source(QStringLiteral("a.txt"), "a private letter")));
    ASSERT_TRUE(burn(c.get()));
    EXPECT_EQ(modeOf(tmp.filePath(QStringLiteral("fresh"))), 0700);
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(image()), 0600);
    ASSERT_TRUE(c->EjectMedium());
    ASSERT_EQ(VirtualDrives::ejectedImages(driveName).size(), 1);
    EXPECT_EQ(modeOf(VirtualDrives::ejectedImages(driveName)[0]), 0600);
    // The next blank too.
    ASSERT_TRUE(c->LoadMedium());
    EXPECT_EQ(modeOf(image()), 0600);
}

// A disc a user put in the tray himself (a blank made with truncate, which
// his creation mask left readable by everyone) is made his alone before
// anything is written into it. What is not his is not the drive's: another
// user's disc in the tray, a link there, or a drive folder of another
// user's hold no disc, are neither written nor taken out, and the drive
// says why; nothing is made in another user's folder.
TEST_F(BurnerFixture, ADiscPutInByHandIsMadePrivateAndNothingOfAnotherUsersIsUsed)
{
    const auto modeOf = [](const QString& path) {
        struct stat st;
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    const auto blankByHand = [](const QString& path, mode_t mode) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL, mode);
        const bool ok = fd >= 0 && ::fchmod(fd, mode) == 0
                        && ::ftruncate(fd, burner::capacityBlocks(MediumKind::DvdRw) * 2048) == 0;
        if (fd >= 0)
            ::close(fd);
        return ok;
    };
    // A drive whose folder the user made himself, his blank in its tray.
    const QString tray = tmp.filePath(QStringLiteral("byhand/tray.iso"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(tray).path()));
    ASSERT_TRUE(blankByHand(tray, 0644));
    VirtualDrives::setConfigured({{driveName, QFileInfo(tray).path(), MediumKind::DvdRw}});
    auto c = control();
    ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), source(QStringLiteral("a.txt"), "a private letter")));
    ASSERT_TRUE(burn(c.get()));
    EXPECT_EQ(modeOf(tray), 0600);
    ASSERT_TRUE(c->EjectMedium());
    ASSERT_EQ(VirtualDrives::ejectedImages(driveName).size(), 1);
    EXPECT_EQ(modeOf(VirtualDrives::ejectedImages(driveName)[0]), 0600);
    EXPECT_EQ(VirtualDrives::unusable(driveName), QString());

    const struct passwd* other = ::getpwnam("nobody");
    if (::geteuid() != 0 || !other)
        GTEST_SKIP() << "another user is needed: the test runs as root to give him a disc";
    const QString othersFolder = tmp.filePath(QStringLiteral("others"));
    ASSERT_TRUE(QDir().mkpath(othersFolder));
    ASSERT_EQ(::chown(QFile::encodeName(othersFolder).constData(), other->pw_uid, other->pw_gid), 0);
    struct Case {
        const char* what;
        QString folder;                  // the drive's
        std::function<bool()> put;       // what is in its tray
        QString said;                    // what the drive says
    };
    const QString othersDisc = tmp.filePath(QStringLiteral("vd2/tray.iso"));
    const QString linkDisc = tmp.filePath(QStringLiteral("vd3/tray.iso"));
    const Case cases[] = {
        {"another user's disc in the tray", tmp.filePath(QStringLiteral("vd2")),
         [&] {
             return QDir().mkpath(QFileInfo(othersDisc).path()) && blankByHand(othersDisc, 0644)
                    && ::chown(QFile::encodeName(othersDisc).constData(), other->pw_uid, other->pw_gid) == 0;
         },
         QStringLiteral("The disc %1 in the virtual drive %2 is another user's file").arg(othersDisc, driveName)},
        {"a link in the tray to a disc of the user's", tmp.filePath(QStringLiteral("vd3")),
         [&] { return QDir().mkpath(QFileInfo(linkDisc).path()) && QFile::link(tray, linkDisc); },
         QStringLiteral("The disc %1 in the virtual drive %2 is a symbolic link").arg(linkDisc, driveName)},
        {"a drive folder of another user's", othersFolder,
         [&] { return blankByHand(othersFolder + QStringLiteral("/tray.iso"), 0600); },
         QStringLiteral("The folder %1 of the virtual drive %2 is not a folder of your own - %1 is another user's folder")
             .arg(othersFolder, driveName)},
    };
    ASSERT_TRUE(VirtualDrives::loadBlank(driveName)); // a disc of the user's that the link leads to
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_TRUE(k.put());
        const QString disc = k.folder + QStringLiteral("/tray.iso");
        struct stat before {};
        ASSERT_EQ(::lstat(QFile::encodeName(disc).constData(), &before), 0);
        useDrive(MediumKind::DvdRw, QFileInfo(k.folder).fileName());
        EXPECT_EQ(VirtualDrives::unusable(driveName), k.said);
        EXPECT_FALSE(VirtualDrives::hasDisc(driveName));
        auto d = control();
        EXPECT_EQ(0, d->Writable());
        QString why;
        EXPECT_FALSE(VirtualDrives::eject(driveName, &why));
        EXPECT_FALSE(VirtualDrives::loadBlank(driveName, &why));
        // As it was: its mode too, and nothing beside it.
        struct stat after {};
        ASSERT_EQ(::lstat(QFile::encodeName(disc).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(QDir(k.folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("tray.iso")});
    }
    // A drive folder that does not exist yet is not made in another
    // user's folder.
    useDrive(MediumKind::DvdRw, QStringLiteral("others/new"));
    QString why;
    EXPECT_FALSE(VirtualDrives::makeDrive(driveName, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("is another user's folder"))) << why.toStdString();
    EXPECT_FALSE(VirtualDrives::loadBlank(driveName, &why));
    EXPECT_FALSE(QFileInfo::exists(othersFolder + QStringLiteral("/new")));
}

namespace {

struct StandsCase {
    const char* label;
    // What stands there, in the drive's folder `folder` (its tray
    // `folder`/tray.iso) of a drive whose folder was made with a blank.
    std::function<void(const QString& folder)> put;
    // What the drive says (%1 the folder, %2 the drive).
    const char* said;
};

// What stands at a path and, for a folder, in it: each name with its type,
// size and time of last change (nothing is opened).
QByteArray whatStands(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return "nothing";
    QByteArray out = QByteArray::number(st.st_mode, 8) + ' ' + QByteArray::number(qint64(st.st_size)) + ' '
                     + QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.' + QByteArray::number(qint64(st.st_mtim.tv_nsec));
    if (S_ISDIR(st.st_mode)) {
        for (const QString& name : QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            out += '\n' + QFile::encodeName(name) + ": " + whatStands(path + QLatin1Char('/') + name);
    }
    return out;
}

void pipeAt(const QString& path)
{
    QFile::remove(path);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << path.toStdString();
}

void folderAt(const QString& path, const std::function<void(const QString&)>& put)
{
    ASSERT_TRUE(QDir(path).removeRecursively());
    put(path);
}

class WhatStands : public BurnerFixture, public ::testing::WithParamInterface<StandsCase> {};

} // namespace

// What stands in place of the drive's folder, of the disc in its tray or of
// the note beside the disc, that is none of them, holds no disc: the drive
// says what it is (a pipe is never called a file, nor waited on), and
// nothing is made or written over it.
TEST_P(WhatStands, InPlaceOfTheFolderTheDiscOrItsNoteIsNamed)
{
    const StandsCase& k = GetParam();
    useDrive(MediumKind::CdR);
    const QString folder = tmp.filePath(QStringLiteral("vd"));
    ASSERT_TRUE(VirtualDrives::loadBlank(driveName));
    ASSERT_NO_FATAL_FAILURE(k.put(folder));
    const QByteArray before = whatStands(folder);

    EXPECT_EQ(VirtualDrives::unusable(driveName),
              QString::fromLatin1(k.said).replace(QLatin1String("%1"), folder).replace(QLatin1String("%2"), driveName));
    EXPECT_FALSE(VirtualDrives::hasDisc(driveName));
    QString why;
    EXPECT_FALSE(VirtualDrives::loadBlank(driveName, &why));
    EXPECT_FALSE(VirtualDrives::eject(driveName, &why));
    EXPECT_EQ(whatStands(folder), before);
}

INSTANTIATE_TEST_SUITE_P(
    , WhatStands,
    ::testing::Values(
        StandsCase{"AFolderThatIsALinkThatLeadsNowhere",
                   [](const QString& f) {
                       folderAt(f, [](const QString& p) {
                           ASSERT_TRUE(QFile::link(p + QStringLiteral(".gone"), p));
                       });
                   },
                   "The folder %1 of the virtual drive %2 is a symbolic link that leads nowhere"},
        StandsCase{"AFolderThatIsAFile",
                   [](const QString& f) {
                       folderAt(f, [](const QString& p) {
                           QFile file(p);
                           ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                       });
                   },
                   "The folder %1 of the virtual drive %2 is a file, not a folder"},
        StandsCase{"AFolderThatIsAPipe", [](const QString& f) { folderAt(f, pipeAt); },
                   "The folder %1 of the virtual drive %2 is a named pipe (FIFO), not a folder"},
        StandsCase{"APipeInTheTray", [](const QString& f) { pipeAt(f + QStringLiteral("/tray.iso")); },
                   "The disc %1/tray.iso in the virtual drive %2 is a named pipe (FIFO), not a file"},
        StandsCase{"AFolderInTheTray",
                   [](const QString& f) {
                       ASSERT_TRUE(QFile::remove(f + QStringLiteral("/tray.iso")));
                       ASSERT_TRUE(QDir().mkdir(f + QStringLiteral("/tray.iso")));
                   },
                   "The disc %1/tray.iso in the virtual drive %2 is a folder, not a file"},
        StandsCase{"APipeAtTheNoteOfTheDisc", [](const QString& f) { pipeAt(f + QStringLiteral("/tray.iso.medium")); },
                   "The note %1/tray.iso.medium of the disc in the virtual drive %2 is a named pipe (FIFO), not a "
                   "file"}),
    [](const ::testing::TestParamInfo<StandsCase>& i) { return std::string(i.param.label); });

TEST(VirtualDriveAddress, NamesTheDriveItIsBuiltFrom)
{
    for (const QString& name : {QStringLiteral("Corvane Virtual DVD-RW"), QStringLiteral("a:b"), QString()}) {
        QString got = QStringLiteral("unset");
        ASSERT_TRUE(VirtualDrives::nameAt(VirtualDrives::address(name), &got)) << name.toStdString();
        EXPECT_EQ(got, name);
    }
    for (const QString& address : {QStringLiteral("/dev/sr0"), QStringLiteral("Virtual:x"), QStringLiteral("virtual")}) {
        QString got;
        EXPECT_FALSE(VirtualDrives::nameAt(address, &got)) << address.toStdString();
    }
}

// A tray call that fails says why.
TEST_F(BurnerFixture, ATrayCallThatFailsGivesItsReason)
{
    QString why;
    EXPECT_FALSE(VirtualDrives::eject(QStringLiteral("No Such Drive"), &why));
    EXPECT_TRUE(why.contains(QStringLiteral("No Such Drive"))) << why.toStdString();

    // A drive whose folder cannot be made: a file stands where it would be.
    QFile blocker(tmp.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    useDrive(MediumKind::CdR, QStringLiteral("blocker/vd"));
    why.clear();
    EXPECT_FALSE(VirtualDrives::insertBlank(driveName, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("could not be created"))) << why.toStdString();
    why.clear();
    EXPECT_FALSE(VirtualDrives::makeDrive(driveName, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("could not be created"))) << why.toStdString();
    why.clear();
    EXPECT_FALSE(VirtualDrives::loadBlank(driveName, &why));
    EXPECT_EQ(why, QStringLiteral("The folder %1 of the virtual drive is not there")
                       .arg(tmp.filePath(QStringLiteral("blocker/vd"))));
    EXPECT_FALSE(VirtualDrives::hasDisc(driveName));
}

// A drive's folder and its first blank are made by the user who makes the
// drive, never by a use of it: a drive whose folder is not there (on a disc
// not plugged in tonight) is found, selected and asked about, its tray
// loaded, and nothing is made on the way; why it holds no disc names the
// folder. Made, it has a blank in its tray; a folder that is there stays as
// the user has it, its tray empty too.
TEST_F(BurnerFixture, ADrivesFolderIsMadeOnlyWhenTheUserMakesTheDrive)
{
    const QString mount = tmp.filePath(QStringLiteral("mnt/backup"));
    const QString folder = mount + QStringLiteral("/cd");
    VirtualDrives::setConfigured({{QStringLiteral("Away CD"), folder, MediumKind::CdR}});
    std::unique_ptr<MCDBControl> c(MCDBControl::create());
    const int id = c->FindDevice(VirtualDrives::address(QStringLiteral("Away CD")));
    ASSERT_GE(id, 0);
    ASSERT_TRUE(c->SelectDevice(id));
    EXPECT_EQ(0, c->TestUnitReady());
    EXPECT_EQ(0, c->TotalBlocksOnDisc());
    EXPECT_EQ(0, c->Writable());
    EXPECT_FALSE(c->LoadMedium());
    QString why;
    EXPECT_FALSE(VirtualDrives::loadBlank(QStringLiteral("Away CD"), &why));
    EXPECT_EQ(why, QStringLiteral("The folder %1 of the virtual drive is not there").arg(folder));
    EXPECT_FALSE(VirtualDrives::hasDisc(QStringLiteral("Away CD")));
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath(QStringLiteral("mnt"))));
    EXPECT_EQ(VirtualDrives::unusable(QStringLiteral("Away CD")),
              QStringLiteral("The folder %1 of the virtual drive Away CD is not there").arg(folder));

    ASSERT_TRUE(VirtualDrives::makeDrive(QStringLiteral("Away CD"), &why)) << why.toStdString();
    EXPECT_EQ(1, c->TestUnitReady());
    EXPECT_EQ(359844, c->TotalBlocksOnDisc());
    EXPECT_EQ(VirtualDrives::unusable(QStringLiteral("Away CD")), QString());

    // The disc taken out: making the drive again puts nothing in.
    ASSERT_TRUE(c->EjectMedium());
    ASSERT_TRUE(VirtualDrives::makeDrive(QStringLiteral("Away CD")));
    EXPECT_FALSE(VirtualDrives::hasDisc(QStringLiteral("Away CD")));
    EXPECT_EQ(VirtualDrives::ejectedImages(QStringLiteral("Away CD")).size(), 1);
}

namespace {

struct DriveLineCase {
    const char* name;
    // The drive's folder line in the settings (%1: the test's folder);
    // null: none.
    const char* folderLine;
    // Why it is no drive (%1 the folder as written, %2 the settings file);
    // null: it is one.
    const char* why;
};

class ListedDrive : public BurnerFixture, public ::testing::WithParamInterface<DriveLineCase> {};

} // namespace

// The settings make a drive of a folder they name by its absolute path,
// written with a trailing slash too. A drive given no folder, or one that
// is no absolute path (which would be found from whatever folder a run was
// started in, and "~" is no home there), is no drive: it is not listed, no
// default folder stands in for it, nothing is made, and why names the
// settings file.
TEST_P(ListedDrive, IsADriveOnlyWithAnAbsoluteFolder)
{
    const DriveLineCase& k = GetParam();
    const QString ini = tmp.filePath(QStringLiteral("corvane.ini"));
    QString folder = QString::fromUtf8(k.folderLine);
    if (folder.contains(QLatin1String("%1")))
        folder = folder.arg(tmp.path());
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[VirtualDrives]\nsize=1\n1\\name=Set CD\n1\\kind=CD-R\n");
        if (k.folderLine)
            f.write("1\\folder=" + folder.toUtf8() + "\n");
    }
    const QString cwd = tmp.filePath(QStringLiteral("started-here"));
    ASSERT_TRUE(QDir().mkpath(cwd));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(cwd));
    VirtualDrives::reload();
    const QVector<VirtualDriveConfig> got = VirtualDrives::configured();
    std::unique_ptr<MCDBControl> c(MCDBControl::create());
    const int id = c->FindDevice(VirtualDrives::address(QStringLiteral("Set CD")));
    if (id >= 0) {
        c->SelectDevice(id);
        c->TestUnitReady();
        c->LoadMedium();
    }
    const QString why = VirtualDrives::whyNotListed(QStringLiteral("Set CD"));
    ASSERT_TRUE(QDir::setCurrent(before));
    if (k.why) {
        EXPECT_TRUE(got.isEmpty());
        EXPECT_LT(id, 0);
        EXPECT_EQ(why, QString::fromUtf8(k.why).replace(QLatin1String("%1"), folder).replace(QLatin1String("%2"), ini));
    } else {
        ASSERT_EQ(got.size(), 1);
        EXPECT_EQ(got[0].folder, tmp.filePath(QStringLiteral("cd")));
        EXPECT_GE(id, 0);
        EXPECT_EQ(why, QString());
    }
    EXPECT_EQ(QDir(cwd).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    , ListedDrive,
    ::testing::Values(DriveLineCase{"NoFolder", nullptr, "The virtual drive Set CD in %2 has no folder"},
                      DriveLineCase{"AnEmptyFolder", "", "The virtual drive Set CD in %2 has no folder"},
                      DriveLineCase{"ARelativeFolder", "cd",
                                 "The folder %1 of the virtual drive Set CD in %2 is not an absolute path"},
                      DriveLineCase{"AFolderInHomeShorthand", "~/cd",
                                 "The folder %1 of the virtual drive Set CD in %2 is not an absolute path"},
                      DriveLineCase{"AnAbsoluteFolderWithATrailingSlash", "%1/cd/", nullptr}),
    caseName<DriveLineCase>);

TEST_F(BurnerFixture, VirtualDrivesAreStoredInTheSettings)
{
    const QVector<VirtualDriveConfig> want{
        {QStringLiteral("One"), tmp.filePath(QStringLiteral("one")), MediumKind::DvdRDl},
        {QStringLiteral("Two"), tmp.filePath(QStringLiteral("two")), MediumKind::BdR}};
    VirtualDrives::setConfigured(want);
    EXPECT_EQ(2, platform::setting(QStringLiteral("VirtualDrives/size")).toInt());
    EXPECT_EQ(QStringLiteral("DVD-R DL"), platform::setting(QStringLiteral("VirtualDrives/1/kind")).toString());
    EXPECT_EQ(QStringLiteral("Two"), platform::setting(QStringLiteral("VirtualDrives/2/name")).toString());
    const QVector<VirtualDriveConfig> got = VirtualDrives::configured();
    ASSERT_EQ(2, got.size());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(want[i].name, got[i].name);
        EXPECT_EQ(want[i].folder, got[i].folder);
        EXPECT_EQ(want[i].kind, got[i].kind);
    }
    // An unknown kind falls back to the default rather than dropping the drive.
    platform::setSetting(QStringLiteral("VirtualDrives/2/kind"), QStringLiteral("Floppy"));
    EXPECT_EQ(MediumKind::DvdRw, VirtualDrives::configured()[1].kind);
}

// A write that does not finish: on a write-once disc the blocks it wrote
// are spent, so the disc is neither blank nor appendable any more (its
// earlier session still reads); a rewritable disc stays as it was.
struct UnfinishedCase {
    const char* name;
    MediumKind kind;
    bool firstSession; // a session written before the one that does not finish
};

class UnfinishedWrite : public BurnerFixture, public ::testing::WithParamInterface<UnfinishedCase> {};

TEST_P(UnfinishedWrite, LeavesAWriteOnceDiscUnwritable)
{
    const UnfinishedCase& k = GetParam();
    ASSERT_TRUE(VirtualDrives::insertBlank(driveName, k.kind));
    auto c = control();
    if (k.firstSession) {
        c->ClearAll();
        ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), source(QStringLiteral("first.txt"), pattern(20000, 1))));
        c->VolumeId = QStringLiteral("first");
        ASSERT_TRUE(burn(c.get()));
        // A finished write leaves the disc appendable, whatever its kind.
        EXPECT_EQ(1, c->Writable());
        EXPECT_EQ(1, c->SessionsOnDisc());
    }
    const qint64 freeBefore = c->FreeBlocksOnDisc();
    const int sessionsBefore = c->SessionsOnDisc();

    // A write of 600 MB, stopped once it is well under way.
    const QString big = source(QStringLiteral("big.bin"), QByteArray());
    ASSERT_TRUE(QFile::resize(big, 600LL << 20));
    c->ClearAll();
    ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), big));
    c->VolumeId = QStringLiteral("second");
    QSignalSpy done(c.get(), &MCDBControl::OnWriteDone);
    ASSERT_EQ(1, c->Burn());
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->BlocksWritten() > 2000 || !done.isEmpty(); }, 30000));
    ASSERT_TRUE(done.isEmpty()) << "the write ended before it could be stopped";
    c->AbortOperation();
    ASSERT_TRUE(done.wait(30000));
    EXPECT_TRUE(done.first().at(1).toBool());

    EXPECT_EQ(1, c->TestUnitReady()); // the disc is there
    EXPECT_EQ(capacityBlocks(k.kind), c->TotalBlocksOnDisc());
    EXPECT_EQ(sessionsBefore, c->SessionsOnDisc());
    if (k.firstSession) {
        EXPECT_EQ(QStringLiteral("first"), c->ReadVolumeLabelOfDisc(0));
    }
    if (isRewritable(k.kind)) {
        EXPECT_EQ(1, c->Writable());
        EXPECT_EQ(freeBefore, c->FreeBlocksOnDisc());
        return;
    }
    // Full, as a drive reports such a disc: no free block, no erase, and a
    // burn onto it is refused before it starts.
    EXPECT_EQ(0, c->Writable());
    EXPECT_FALSE(c->ErrorString().isEmpty());
    EXPECT_EQ(0, c->FreeBlocksOnDisc());
    EXPECT_EQ(0, c->Erasable());
    c->ClearAll();
    ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), source(QStringLiteral("later.txt"), "later")));
    QSignalSpy again(c.get(), &MCDBControl::OnWriteDone);
    EXPECT_EQ(0, c->Burn());
    EXPECT_FALSE(again.wait(300));
    // Still a disc whose finished session reads.
    if (k.firstSession) {
        const QString toc = xorriso({QStringLiteral("-indev"), QStringLiteral("stdio:") + image(), QStringLiteral("-toc")});
        EXPECT_TRUE(toc.contains(QStringLiteral("1 session"))) << toc.toStdString();
    }
    // A control opened afterwards sees the same.
    c.reset();
    auto other = control();
    EXPECT_EQ(0, other->Writable());
    EXPECT_EQ(0, other->FreeBlocksOnDisc());
}

INSTANTIATE_TEST_SUITE_P(, UnfinishedWrite,
                         ::testing::Values(UnfinishedCase{"BlankCdR", MediumKind::CdR, false},
                                           UnfinishedCase{"AppendedCdR", MediumKind::CdR, true},
                                           UnfinishedCase{"BlankCdRw", MediumKind::CdRw, false},
                                           UnfinishedCase{"AppendedCdRw", MediumKind::CdRw, true}),
                         caseName<UnfinishedCase>);
