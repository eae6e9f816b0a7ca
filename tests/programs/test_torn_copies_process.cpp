// The copies the built corvane makes of a user's file, each in a process of
// its own, while the file is written again under it: the encryption pass
// ("/encrypt"), the large-file split (from the menu of the interactive
// program) and the burn ("/full"), each held by the file-faults library in
// the middle of its read while the test writes the file again at its size.
// No copy mixes the file's old bytes and its new in silence: the pass and
// the split leave none and name the file, the burn names it as changed
// during the burn. And what they leave while a set is open: the enciphered
// copies and the pieces of a private file are its owner's alone, the
// large-file catalogue gives each piece its real size, and a kept count that
// cannot be put on the device is named before anything is burnt.
#include "ProgramProcess.h"

#include "base/ListFile.h"
#include "burner/VirtualDrives.h"
#include "engine/LargeFileSplit.h"
#include "engine/ListingRules.h"
#include "support/DiscImage.h"
#include "shell/ACCDATA.h"
#include "support/PlannedDisc.h"
#include "support/SwappedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <cctype>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kDrive = QStringLiteral("Torn Copies CD");

// The listed file read in the middle, and the size it keeps: larger than
// what a burn reads of the disc's head while it sizes the disc, so a hold
// past that comes in the read of the file itself.
constexpr int kListed = 6 * 1024 * 1024;
constexpr int kHeldFrom = 4 * 1024 * 1024;

// How the file read in the middle changes while the copy is held.
enum class Change { Cut, WrittenAgain, WrittenAgainTimesPutBack };

struct ChangeCase {
    const char* label;
    Change change;
};

const ChangeCase kChanges[] = {
    {"cut", Change::Cut},
    {"written again at its size", Change::WrittenAgain},
    {"written again at its size, its times put back", Change::WrittenAgainTimesPutBack},
};

class TornCopies : public ProgramProcessTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ProgramProcessTest::SetUp());
        freshDatabasesAndWriter(kDrive, burner::MediumKind::CdRw);
    }

    // The switch run to its end with that environment; its exit status.
    int run(const QString& sw, const QProcessEnvironment& env)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(program(), {sw});
        return runToEnd(p, 180000);
    }

    // The environment that holds the run at its first read of a file below
    // the home folder's Docs at or past `from` bytes, at `mark`.
    QProcessEnvironment heldInDocs(const QString& mark, qint64 from,
                                   const QList<QPair<const char*, QString>>& more = {}) const
    {
        return withFaults(programEnvironment(), QList<QPair<const char*, QString>>{
                                                    {"CVTEST_HOLD_READ", homeDir() + QStringLiteral("/Docs")},
                                                    {"CVTEST_HOLD_READ_FROM", QString::number(from)},
                                                    {"CVTEST_HOLD_MARK", mark}}
                                                    + more);
    }
    // The file the held run is reading (the library names it beside its mark).
    static QString heldFile(const QString& mark)
    {
        QFile f(mark + QStringLiteral(".file"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // The change, made to the file at `path` as it was listed (`listed`).
    static void change(Change c, const QString& path, const struct stat& listed)
    {
        switch (c) {
        case Change::Cut:
            ASSERT_TRUE(QFile::resize(path, 2000));
            return;
        case Change::WrittenAgain:
        case Change::WrittenAgainTimesPutBack:
            ASSERT_NO_FATAL_FAILURE(support::rewriteInPlace(path, QByteArray(qint64(listed.st_size), 'N'), listed,
                                                            c == Change::WrittenAgainTimesPutBack));
            return;
        }
    }

    static struct stat statusOf(const QString& path)
    {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        return st;
    }
    static mode_t modeOf(const QString& path) { return statusOf(path).st_mode & 07777; }
    // What the creation mask leaves of a mode (the started program has this
    // process's mask).
    static mode_t masked(mode_t mode)
    {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return mode & ~mask;
    }

    QStringList logTextsFrom(qsizetype from) { return logTexts().mid(from); }
};

class PassHeld : public TornCopies, public ::testing::WithParamInterface<ChangeCase> {};
struct BurnCase {
    const char* label;
    Change change;
    bool listFull; // the disc's error list can take no record once the disc is written
};

class BurnHeld : public TornCopies, public ::testing::WithParamInterface<BurnCase> {};

} // namespace

// "/encrypt" held in the middle of enciphering a file of 6 MiB while the
// file is cut, or written again at its size (its modification time moved or
// put back). The file's enciphered copy would hold its first 4 MiB as they
// were and the rest as they are: none is made. The file is named on the
// disc's list of files that failed to encrypt and in the event log as
// changed since the listing, the burn's row counts it, and the other file
// is burnt.
TEST_P(PassHeld, NoCopyOfAFileThatMovedWhileItWasEncipheredIsBurnt)
{
    makeFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'));
    const QString big = makeFile(QStringLiteral("Docs/big.txt"), QByteArray(kListed, 'b'));
    const struct stat listed = statusOf(big);
    savePrivateKey(QStringLiteral("a private key"), 1000);
    ASSERT_NO_FATAL_FAILURE(blank());

    const QString mark = tmpPath(QStringLiteral("held"));
    QProcess p;
    ASSERT_TRUE(startHeld(p, heldInDocs(mark, kHeldFrom), mark, QStringLiteral("/encrypt")))
        << "the pass never read the file past " << kHeldFrom;
    ASSERT_EQ(heldFile(mark), big);
    ASSERT_NO_FATAL_FAILURE(change(GetParam().change, big, listed));
    ASSERT_TRUE(QFile::remove(mark));
    EXPECT_EQ(exitCodeAtEnd(p, 180000), 0);

    const QStringList onDisc = discimage::paths(tray());
    EXPECT_TRUE(onDisc.contains(QStringLiteral("/txt/Docs/a.txt.dec"))) << onDisc.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(onDisc.filter(QStringLiteral("big.txt")).isEmpty()) << onDisc.join(QLatin1Char(' ')).toStdString();
    const QString disc = readBack(tray());
    QString failedList;
    for (const QString& path : onDisc) {
        if (path.compare(QLatin1String("/errorencrypt.csv"), Qt::CaseInsensitive) == 0)
            failedList = disc + path;
    }
    ASSERT_FALSE(failedList.isEmpty()) << onDisc.join(QLatin1Char(' ')).toStdString();
    const QVector<QStringList> failed = listfile::readAllLines(failedList);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.at(0).value(0), QStringLiteral("big.txt"));
    EXPECT_EQ(failed.at(0).value(2), QStringLiteral("C:\\Docs\\"));
    EXPECT_EQ(failed.at(0).value(5), QStringLiteral("the file changed since the listing"));
    const QStringList texts = logTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Failed to Encrypt C:\\Docs\\big.txt - the file changed since the listing")))
        << texts.join(QLatin1Char('|')).toStdString();
    QVector<QStringList> burnLog;
    EXPECT_EQ(burnRow(&burnLog), QStringLiteral("Burn Completed, 1 file(s) changed since the listing, not copied, "
                                                "verify data on disk to ensure data quality"));
}

INSTANTIATE_TEST_SUITE_P(, PassHeld, ::testing::ValuesIn(kChanges), [](const ::testing::TestParamInfo<ChangeCase>& i) {
    std::string n;
    for (const char* c = i.param.label; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            n += *c;
    return n;
});

// "/full" held in the middle of burning a file of 6 MiB while the file is
// written again at its size, its modification time put back (only its
// status-change time tells) or not. The disc holds what the burn read, a
// mix of the two, which nobody can verify: the file is named changed during
// the burn (event log, burn's log, the burn's row). Where the disc's error
// list can then take no record (its disc is full), the file is named and
// counted all the same, and so is the failed write.
TEST_P(BurnHeld, AFileWrittenAgainWhileItIsBurntIsNamedChangedDuringTheBurn)
{
    const bool listFull = GetParam().listFull;
    makeFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'));
    const QString big = makeFile(QStringLiteral("Docs/big.txt"), QByteArray(kListed, 'b'));
    const struct stat listed = statusOf(big);
    ASSERT_NO_FATAL_FAILURE(blank());

    const QString mark = tmpPath(QStringLiteral("held"));
    QList<QPair<const char*, QString>> faults;
    if (listFull)
        faults = {{"CVTEST_FAIL_WRITE", QStringLiteral("errorlist1.csv")}, {"CVTEST_FAIL_WRITE_ONCE_WRITTEN", tray()}};
    QProcess p;
    ASSERT_TRUE(startHeld(p, heldInDocs(mark, kHeldFrom, faults), mark))
        << "the burn never read the file past " << kHeldFrom;
    ASSERT_EQ(heldFile(mark), big);
    ASSERT_NO_FATAL_FAILURE(change(GetParam().change, big, listed));
    const qsizetype before = logTexts().size();
    ASSERT_TRUE(QFile::remove(mark));
    EXPECT_EQ(exitCodeAtEnd(p, 180000), 0);

    const QString disc = readBack(tray());
    QFile a(disc + QStringLiteral("/txt/Docs/a.txt"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    EXPECT_TRUE(a.readAll() == QByteArray(3000, 'a'));
    EXPECT_EQ(QFileInfo(disc + QStringLiteral("/txt/Docs/big.txt")).size(), kListed);
    const QStringList texts = logTextsFrom(before);
    EXPECT_TRUE(texts.contains(QStringLiteral("File changed while it was burnt, not verified - C:\\Docs\\big.txt")))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts.filter(QStringLiteral("changed since it was burnt")).isEmpty())
        << texts.join(QLatin1Char('|')).toStdString();
    QVector<QStringList> burnLog;
    EXPECT_EQ(burnRow(&burnLog), QStringLiteral("Burn Completed, 1 file(s) changed during the burn, not verified, "
                                                "verify data on disk to ensure data quality"));
    EXPECT_EQ(burnLog, (QVector<QStringList>{
                           {QStringLiteral("File Changed During the Burn, Not Verified"), QStringLiteral("C:\\Docs\\big.txt")}}));
    const QStringList errors = texts.filter(QStringLiteral("Error"));
    if (listFull)
        EXPECT_EQ(errors, QStringList{QStringLiteral("Error could not write errorlist1.csv - No space left on device")});
    else
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('|')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(, BurnHeld,
                         ::testing::Values(BurnCase{"TimesPutBack", Change::WrittenAgainTimesPutBack, false},
                                           BurnCase{"TheDiscsErrorListFull", Change::WrittenAgain, true}),
                         [](const ::testing::TestParamInfo<BurnCase>& i) { return std::string(i.param.label); });

// "/full" held in the middle of burning a file of two names (hard links),
// while it is written again at its size. The disc keeps one copy for both
// names, the mix the burn read: each name is named changed during the burn
// (event log, burn's log, the burn's row), whichever of them was read, and
// neither as changed since it was burnt, which would say the disc holds
// what was listed.
TEST_F(TornCopies, EveryNameOfAFileWrittenAgainWhileItIsBurntIsNamedChangedDuringTheBurn)
{
    makeFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'));
    const QString big = makeFile(QStringLiteral("Docs/big.txt"), QByteArray(kListed, 'b'));
    const QString twin = homeDir() + QStringLiteral("/Docs/twin.txt");
    ASSERT_EQ(::link(QFile::encodeName(big).constData(), QFile::encodeName(twin).constData()), 0);
    const struct stat listed = statusOf(big);
    ASSERT_NO_FATAL_FAILURE(blank());

    const QString mark = tmpPath(QStringLiteral("held"));
    QProcess p;
    ASSERT_TRUE(startHeld(p, heldInDocs(mark, kHeldFrom), mark)) << "the burn never read the file past " << kHeldFrom;
    const QString held = heldFile(mark);
    ASSERT_TRUE(held == big || held == twin) << held.toStdString();
    ASSERT_NO_FATAL_FAILURE(change(Change::WrittenAgain, big, listed));
    const qsizetype before = logTexts().size();
    ASSERT_TRUE(QFile::remove(mark));
    EXPECT_EQ(exitCodeAtEnd(p, 180000), 0);

    // One copy for both names, which holds neither the old bytes nor the new.
    const QString disc = readBack(tray());
    const QString onDisc[] = {disc + QStringLiteral("/txt/Docs/big.txt"), disc + QStringLiteral("/txt/Docs/twin.txt")};
    for (const QString& copy : onDisc) {
        QFile f(copy);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << copy.toStdString();
        const QByteArray bytes = f.readAll();
        EXPECT_EQ(bytes.size(), kListed);
        EXPECT_TRUE(bytes.contains('b') && bytes.contains('N')) << copy.toStdString() << " is no mix";
    }
    QString why;
    EXPECT_TRUE(discimage::sameBytes(onDisc[0], onDisc[1], &why)) << why.toStdString();

    const QStringList texts = logTextsFrom(before);
    for (const char* name : {"big.txt", "twin.txt"}) {
        EXPECT_TRUE(texts.contains(QStringLiteral("File changed while it was burnt, not verified - C:\\Docs\\")
                                   + QLatin1String(name)))
            << name << ": " << texts.join(QLatin1Char('|')).toStdString();
    }
    EXPECT_TRUE(texts.filter(QStringLiteral("changed since it was burnt")).isEmpty())
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts.filter(QStringLiteral("Error")).isEmpty()) << texts.join(QLatin1Char('|')).toStdString();
    QVector<QStringList> burnLog;
    EXPECT_EQ(burnRow(&burnLog), QStringLiteral("Burn Completed, 2 file(s) changed during the burn, not verified, "
                                                "verify data on disk to ensure data quality"));
    std::sort(burnLog.begin(), burnLog.end());
    EXPECT_EQ(burnLog,
              (QVector<QStringList>{
                  {QStringLiteral("File Changed During the Burn, Not Verified"), QStringLiteral("C:\\Docs\\big.txt")},
                  {QStringLiteral("File Changed During the Burn, Not Verified"), QStringLiteral("C:\\Docs\\twin.txt")}}));
}

// An encrypted set of two discs, its first disc burnt: the enciphered copies
// of the whole set wait in the work tree for the next start, each no wider
// than its file (the copy of a private file is its owner's alone).
TEST_F(TornCopies, TheEncipheredCopiesOfAnOpenSetAreNoWiderThanTheirFiles)
{
    const struct {
        const char* name;
        mode_t mode;
    } files[] = {{"private.txt", 0600}, {"shared.txt", 0640}, {"open.txt", 0644}, {"kept.txt", 0600}};
    for (const auto& f : files) {
        const QString path = makeFile(QStringLiteral("Docs/") + QLatin1String(f.name), QByteArray(1000000, f.name[0]));
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), f.mode), 0);
    }
    savePrivateKey(QStringLiteral("a private key"), 1000);
    ASSERT_NO_FATAL_FAILURE(blank(support::discBlocksGiving(2200000)));
    ASSERT_EQ(run(QStringLiteral("/encrypt"), programEnvironment()), 0);
    ACCDATA::CloseAll();
    ASSERT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITEENC")).CURRENTCD, 1) << "not a set of two discs";
    ACCDATA::CloseAll();
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const QString copy = binDir() + QStringLiteral("/ENCODE/txt/C/Docs/") + QLatin1String(f.name) + QStringLiteral(".dec");
        ASSERT_TRUE(QFileInfo(copy).isFile());
        EXPECT_EQ(modeOf(copy), masked(f.mode)) << QString::number(modeOf(copy), 8).toStdString();
    }
}

// A verified disc's count is kept before the burn, on the device: where its
// folder cannot be flushed, the burn does not begin, and the event log says
// why.
TEST_F(TornCopies, AKeptCountThatCannotBePutOnTheDeviceStopsTheBurnBeforeItBegins)
{
    makeFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'));
    ASSERT_NO_FATAL_FAILURE(blank());
    const QProcessEnvironment env = withFaults(
        programEnvironment(), {{"CVTEST_FAIL_SYNC", binDir()}, {"CVTEST_FAIL_SYNC_ONCE", QStringLiteral("CDWRITE.burning")}});
    EXPECT_EQ(run(QStringLiteral("/full"), env), 1);
    const QStringList texts = logTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Error Burn Failed, the count of this disc could not be kept - "
                                              "Input/output error (")
                               + QDir::toNativeSeparators(binDir()) + QLatin1Char(')')))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts.filter(QStringLiteral("Burn Completed")).isEmpty()) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(discimage::sessions(tray()).isEmpty()) << "the blank was written";
}

#ifdef CORVANE_WINDOW_DRIVER

namespace {

// What the second disc of a set of two holds of the file split: 3,856,000
// bytes, counted by chunk 4,096,000.
constexpr qint64 kLastPiece = 3856000;

class LargeFileSet : public TornCopies {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(TornCopies::SetUp());
        // The large-file item asks for a private key first.
        savePrivateKey(QStringLiteral("a private key"), 1000);
    }

    // A small blank in the tray, and the file to split over two of them:
    // the whole chunks that reach the disc's capacity on the first, the last
    // piece on the second; of bytes no two pieces share, the owner's alone.
    QString largeFileAndBlank()
    {
        const qint64 blocks = support::discBlocksGiving(6000000);
        const qint64 chunk = splitjob::kChunkBytes;
        firstPiece = (discplan::capacityBytes(blocks) + chunk - 1) / chunk * chunk;
        EXPECT_NO_FATAL_FAILURE(blank(blocks));
        const qint64 size = firstPiece + kLastPiece;
        QByteArray bytes(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = char((i * 131 + (i >> 16) * 7 + 1) & 0xff);
        const QString path = makeFile(QStringLiteral("Docs/big.txt"), bytes);
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
        return path;
    }

    // The user at the menu: the large-file item, the disc in the tray, the
    // listing, the one file too large ticked, split and backed up; then what
    // `after` says.
    static QString script(const QString& after)
    {
        return QStringLiteral("answer OK\ntrigger LFB\nclick InsertDisk.Command1\nclick LargeFile.Command1\n"
                              "wait LargeFile.Command6\ntickall LargeFile.LFDISPLAY\nclick LargeFile.Command7\n")
               + after;
    }

    QString pieces() const { return binDir() + QStringLiteral("/largefiles"); }

    qint64 firstPiece = 0;
};

} // namespace

// The set's last disc is written first (it holds the last piece); while the
// next-disc dialog asks for disc 1, the set is open: its pieces wait in the
// work folder, each the owner's alone as the file is, and the catalogue on
// the disc and in the work folder gives the last piece the size it has on
// the disc, so the pieces add up to the file.
TEST_F(LargeFileSet, ThePiecesOfAnOpenSetHaveTheirRealSizesAndAreNoWiderThanTheFile)
{
    const QString file = largeFileAndBlank();
    const qsizetype before = logTexts().size();
    const QStringList reported = atTheMenu(programEnvironment(),
                                           script(QStringLiteral("wait InsertNextDisk.Command1\nend\n")),
                                           [](const QStringList& r) { return r.contains(QStringLiteral("end")); });
    ASSERT_TRUE(reported.contains(QStringLiteral("end")))
        << reported.join(QLatin1Char('\n')).toStdString() << logTextsFrom(before).join(QLatin1Char('|')).toStdString();

    const QStringList ejected = burner::VirtualDrives::ejectedImages(kDrive);
    ASSERT_FALSE(ejected.isEmpty());
    const QString disc = readBack(ejected.last());
    EXPECT_EQ(QFileInfo(disc + QStringLiteral("/big.txt.2")).size(), kLastPiece);
    EXPECT_FALSE(QFileInfo::exists(disc + QStringLiteral("/big.txt.1")));
    for (const QString& catalogue : {disc + QStringLiteral("/LARGEFILEBACKUP.csv"),
                                     binDir() + QStringLiteral("/LARGEFILEBACKUP.csv")}) {
        SCOPED_TRACE(catalogue.toStdString());
        const QVector<QStringList> lines = listfile::readAllLines(catalogue);
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines.at(0).mid(2), (QStringList{QString::number(firstPiece), QStringLiteral("1"), QStringLiteral("1")}));
        EXPECT_EQ(lines.at(1).mid(2),
                  (QStringList{QString::number(kLastPiece), QStringLiteral("2"), QStringLiteral("2")}));
    }
    for (int piece : {1, 2}) {
        const QString path = pieces() + QStringLiteral("/big.txt.") + QString::number(piece);
        EXPECT_EQ(QFileInfo(path).size(), piece == 1 ? firstPiece : kLastPiece);
        EXPECT_EQ(modeOf(path), masked(0600)) << piece << ": " << QString::number(modeOf(path), 8).toStdString();
    }
    EXPECT_EQ(QDir(pieces()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    EXPECT_EQ(modeOf(file), mode_t(0600));
}

// The split held in the middle of the file while it is written again at its
// size: the pieces would join to its old bytes and its new. The split says
// so, leaves no piece and no catalogue, and nothing is burnt.
TEST_F(LargeFileSet, AFileWrittenAgainWhileItIsSplitLeavesNoPieceAndIsNamed)
{
    const QString file = largeFileAndBlank();
    const struct stat listed = statusOf(file);
    const QString mark = tmpPath(QStringLiteral("held"));
    const qsizetype before = logTexts().size();
    bool changed = false;
    const QString failure = QStringLiteral("Failed to Read Large File - big.txt (the file changed while it was split)");
    const QStringList reported = atTheMenu(
        heldInDocs(mark, 3 * 1024000), script(QStringLiteral("end\n")), [&](const QStringList&) {
            if (!changed && QFileInfo::exists(mark)) {
                changed = true;
                EXPECT_EQ(heldFile(mark), file);
                change(Change::WrittenAgain, file, listed);
                EXPECT_TRUE(QFile::remove(mark));
            }
            const QStringList texts = logTextsFrom(before);
            return !texts.filter(QStringLiteral("Failed to")).isEmpty()
                   || !texts.filter(QStringLiteral("Burn Completed")).isEmpty();
        });
    EXPECT_TRUE(changed) << "the split never read the file past " << 3 * 1024000;
    const QStringList texts = logTextsFrom(before);
    EXPECT_TRUE(texts.contains(failure)) << texts.join(QLatin1Char('|')).toStdString()
                                         << reported.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(texts.filter(QStringLiteral("Burn Completed")).isEmpty());
    EXPECT_TRUE(QDir(pieces()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(binDir() + QStringLiteral("/LARGEFILEBACKUP.csv")));
    EXPECT_FALSE(QFileInfo::exists(binDir() + QStringLiteral("/LargefullList.csv")));
    EXPECT_TRUE(burner::VirtualDrives::ejectedImages(kDrive).isEmpty());
    EXPECT_TRUE(discimage::sessions(tray()).isEmpty()) << "the blank was written";
}

#endif
