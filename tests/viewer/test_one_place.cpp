// One place on a disc, one file, by one rule (placerule) on both sides of a
// disc: C:\Docs\same.txt and D:\Docs\same.txt have one place, and the first
// of them whose file passes the writer's open check has it. Written by the
// disc composer and read back by the viewer's rule from the disc's list and
// error list alone, for every way the first can fail, one size and two,
// plain, incremental and enciphered; and a set whose two files of one place
// go onto two discs.
#include "../writer/WriterFixture.h"

#include "base/PlaceRule.h"
#include "engine/WorkTree.h"
#include "base/encypher.h"
#include "engine/EncryptPass.h"
#include "encrypted/EncryptedTestSupport.h"
#include "support/PlaceRulePrint.h"
#include "viewer/DiscLists.h"
#include "viewer/DiscRestore.h"
#include "viewer/ViewerModels.h"
#include "engine/DiscComposer.h"

#include <QSignalSpy>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>

using placerule::Fate;

namespace {

const QByteArray kKey = QByteArray("a file key of this test, seventy-two bytes long......................").left(72);

using encryptedtest::readAll;

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A write lease on a file: while it is held, an open of the file that may
// not wait fails as the file being in use (EWOULDBLOCK), as a file locked by
// another program does.
class InUse {
public:
    explicit InUse(const QString& path)
    {
        m_oldHandler = ::signal(SIGIO, SIG_IGN); // the lease breaker's signal to the holder
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        m_ok = m_fd >= 0 && ::fcntl(m_fd, F_SETLEASE, F_WRLCK) == 0;
    }
    ~InUse()
    {
        if (m_fd >= 0) {
            ::fcntl(m_fd, F_SETLEASE, F_UNLCK);
            ::close(m_fd);
        }
        ::signal(SIGIO, m_oldHandler);
    }
    bool ok() const { return m_ok; }

private:
    int m_fd = -1;
    bool m_ok = false;
    sighandler_t m_oldHandler = SIG_DFL;
};

} // namespace

class OnePlaceTest : public WriterTest {
protected:
    // The kinds of set whose discs hold listed files: the operation code,
    // the disc's list and whether its files are enciphered.
    struct Kind {
        const char* what;
        int mode;
        QString list;
        bool enciphered;
    };
    static std::vector<Kind> kinds()
    {
        return {{"full", 2, QStringLiteral("Fullbackuplist1.csv"), false},
                {"incremental", 7, QStringLiteral("Incbackuplist1.csv"), false},
                {"encrypted", 20, QStringLiteral("Ebackuplist1.csv"), true}};
    }

    QString dDrive() const { return tmpPath(QStringLiteral("d-drive")); }
    platform::DriveMap drives() const
    {
        return platform::DriveMap::parse(QStringLiteral("C:=%1:fixed;D:=%2:fixed").arg(homeDir(), dDrive()));
    }
    // A list row of a file of drive C: or D: as the listing gives it.
    QStringList row(QChar drive, const QString& rel) const
    {
        const QString native = (drive == u'C' ? homeDir() : dDrive()) + QLatin1Char('/') + rel;
        const QFileInfo fi(native);
        return {fi.fileName(), QString::number(fi.size()),
                drive + QStringLiteral(":\\") + QFileInfo(rel).path().replace(QLatin1Char('/'), QLatin1Char('\\'))
                    + QLatin1Char('\\'),
                fi.suffix(), fi.lastModified().date().toString(QStringLiteral("dd/MM/yyyy"))};
    }
    // The work copy of a record, enciphered from its file as the pass makes
    // it (in a tree marked as of this layout).
    QString workCopy(const QStringList& r) const
    {
        const QString tree = bin() + QStringLiteral("/ENCODE");
        QString why;
        EXPECT_TRUE(placerule::markWorkTree(tree, &why)) << why.toStdString();
        return placerule::workCopyFolder(tree, r.at(3), r.at(2)) + placerule::workCopyName(r.at(0));
    }
    QString native(const QStringList& r) const
    {
        return drives().toNative(r.at(2) + r.at(0));
    }

    // The fates the viewer's rule gives every record of a disc's list from
    // the list and the error list, found by name as the check, the restore
    // and "Open Files" find them.
    std::vector<Fate> fatesOnDisc(const QString& list, const QString& errorList)
    {
        viewer::ListStore store;
        EXPECT_TRUE(store.load(list, viewer::ListStore::Layout::DiscList).opened);
        placerule::ErrorListNames said;
        for (const QStringList& e : listfile::readAllLines(errorList))
            said.add(e.value(0), e.value(1), e.value(2));
        const std::vector<quint32> byName = viewer::restore::recordsByName(store);
        std::vector<Fate> found(size_t(store.count()), Fate::Owner);
        for (const viewer::restore::Refused& r : viewer::restore::recordsNotAtTheirPlace(store, byName, said, byName))
            found[r.record] = r.fate;
        return found;
    }
};

TEST_F(OnePlaceTest, TheFirstRecordOfAPlaceWhoseFileCanBeCopiedHasItOnBothSidesOfTheDisc)
{
    enum class First { Copied, InUse, NotFound, Changed, Unreadable };
    const struct {
        First first;
        const char* what;
        QString text; // the error list's record of the refused one
    } firsts[] = {
        {First::Copied, "first copied", placerule::kPlaceTakenText},
        {First::InUse, "first in use", QStringLiteral("Could Not Copy, FILE IN USE")},
        {First::NotFound, "first gone", QStringLiteral("Could Not Copy, FILE NOT FOUND")},
        {First::Changed, "first changed", QStringLiteral("Could Not Copy, FILE CHANGED SINCE THE LISTING")},
        {First::Unreadable, "first unreadable", QStringLiteral("Could Not Copy, FILE NOT READABLE - Permission denied")},
    };
    for (const Kind& k : kinds()) {
        for (const int dSize : {20, 33}) { // one size, and two
            for (const auto& f : firsts) {
                SCOPED_TRACE(QStringLiteral("%1, sizes 20 and %2, %3").arg(k.what).arg(dSize).arg(f.what).toStdString());
                compose::deleteMatching(bin(), QStringLiteral("*.csv"));
                QDir(bin() + QStringLiteral("/ENCODE")).removeRecursively();
                QDir(homeDir()).removeRecursively();
                QDir(dDrive()).removeRecursively();
                const QByteArray cBytes(20, 'C'), dBytes(dSize, 'D');
                writeBytes(homeDir() + QStringLiteral("/Docs/other.txt"), "another file");
                writeBytes(homeDir() + QStringLiteral("/Docs/same.txt"), cBytes);
                writeBytes(dDrive() + QStringLiteral("/Docs/same.txt"), dBytes);
                const QVector<QStringList> rows = {row(u'C', QStringLiteral("Docs/other.txt")),
                                                   row(u'C', QStringLiteral("Docs/same.txt")),
                                                   row(u'D', QStringLiteral("Docs/same.txt"))};
                QStringList sources;
                for (const QStringList& r : rows) {
                    if (!k.enciphered) {
                        sources << native(r);
                        continue;
                    }
                    sources << workCopy(r);
                    QDir().mkpath(QFileInfo(sources.last()).path());
                    cipher::encypher e;
                    ASSERT_TRUE(e.EncryptFile(native(r), sources.last(), true, kKey));
                }
                writeList(bin() + QLatin1Char('/') + k.list, rows);

                // The first one's file (or its copy) fails its open check.
                const QString firstSource = sources.at(1);
                std::unique_ptr<InUse> held;
                switch (f.first) {
                case First::Copied:
                    break;
                case First::InUse:
                    held = std::make_unique<InUse>(firstSource);
                    ASSERT_TRUE(held->ok());
                    break;
                case First::NotFound:
                    ASSERT_TRUE(QFile::remove(firstSource));
                    break;
                case First::Changed: {
                    QFile grown(firstSource);
                    ASSERT_TRUE(grown.open(QIODevice::Append));
                    grown.write(QByteArray(8, 'x'));
                    break;
                }
                case First::Unreadable:
                    // The user the composition runs as reaches the files,
                    // reads the disc's work list (written by this test's
                    // user, its owner's alone) and writes the disc's lists;
                    // the first file is not for him.
                    for (const QString& s : sources)
                        WithoutRootFileRights::openUp(s);
                    WithoutRootFileRights::openUp(bin() + QLatin1Char('/') + k.list);
                    WithoutRootFileRights::openUp(bin(), true);
                    ASSERT_EQ(::chmod(QFile::encodeName(firstSource).constData(), 0), 0);
                    break;
                }
                FakeBurner b;
                compose::ComposeResult r;
                {
                    std::unique_ptr<WithoutRootFileRights> asUser;
                    if (f.first == First::Unreadable) {
                        asUser = std::make_unique<WithoutRootFileRights>();
                        ASSERT_TRUE(asUser->ok());
                    }
                    compose::DiscComposer c(b, k.mode, 1, ctx().DataFolder, platform::programBin(), drives());
                    r = c.run(compose::ComposeHooks{});
                }
                held.reset();
                ASSERT_EQ(r.outcome, compose::ComposeResult::Composed);

                // The writer: the place holds the file of the first record
                // whose file passed, and the other is named.
                const bool firstCopied = f.first == First::Copied;
                const int owner = firstCopied ? 1 : 2;
                const QString place = QStringLiteral("\\txt\\Docs\\same.txt") + (k.enciphered ? ".dec" : "");
                EXPECT_EQ(b.files.value(place), sources.at(owner));
                if (b.files.contains(place)) {
                    EXPECT_EQ(k.enciphered ? encryptedtest::decipher(b.files.value(place), kKey)
                                           : readAll(b.files.value(place)),
                              firstCopied ? cBytes : dBytes);
                }
                EXPECT_EQ(b.files.value(QStringLiteral("\\txt\\Docs\\other.txt") + (k.enciphered ? ".dec" : "")),
                          sources.at(0));
                const QString errorList = bin() + QStringLiteral("/errorlist1.csv");
                EXPECT_EQ(listfile::readAllLines(errorList),
                          (QVector<QStringList>{{f.text, QStringLiteral("same.txt"),
                                                 firstCopied ? QStringLiteral("D:\\Docs\\") : QStringLiteral("C:\\Docs\\")}}));
                // Never "changed" for the other drive's file.
                EXPECT_EQ(r.changedFiles, f.first == First::Changed ? QStringList{QStringLiteral("C:\\Docs\\same.txt")}
                                                                    : QStringList());

                // The viewer: from the disc's lists alone, the same record has
                // the place, and the other has no file there.
                const std::vector<Fate> fates = fatesOnDisc(bin() + QLatin1Char('/') + k.list, errorList);
                EXPECT_EQ(fates, (std::vector<Fate>{Fate::Owner, firstCopied ? Fate::Owner : Fate::NotCopied,
                                                    firstCopied ? Fate::PlaceTaken : Fate::Owner}));
            }
        }
    }
}

// A set whose two files of one place go onto two discs: the encryption pass
// makes a copy of each, and each disc holds its own file's copy at the
// place (one copy for both would put one file's bytes on both discs).
TEST_F(OnePlaceTest, AnEncryptedSetOverTwoDiscsBurnsEachFileOfAPlaceFromItsOwnCopy)
{
    const QByteArray cBytes(700, 'C'), dBytes(700, 'D');
    writeBytes(homeDir() + QStringLiteral("/Docs/same.txt"), cBytes);
    writeBytes(dDrive() + QStringLiteral("/Docs/same.txt"), dBytes);
    const QStringList c = row(u'C', QStringLiteral("Docs/same.txt"));
    const QStringList d = row(u'D', QStringLiteral("Docs/same.txt"));
    // The pass, as the encrypted window hands it the selection, into the
    // tree it marked.
    encryptpass::PassFiles files;
    const QString tree = bin() + QStringLiteral("/ENCODE");
    QString why;
    ASSERT_TRUE(placerule::markWorkTree(tree, &why)) << why.toStdString();
    for (const QStringList& r : {c, d})
        files.add(drives().find(r.at(2).left(2))->root, drives().toNative(r.at(2)),
                  encryptpass::copyFolder(tree, r.at(3), r.at(2)), r.at(0), r.at(1).toLongLong());
    {
        encryptpass::EncryptPassJob job(files, kKey, 1);
        QSignalSpy finished(&job, &platform::Job::finished);
        job.start();
        ASSERT_TRUE(finished.wait(30000));
        ASSERT_TRUE(finished.first().first().toBool());
    }
    writeList(bin() + QStringLiteral("/Ebackuplist2.csv"), {d});
    writeList(bin() + QStringLiteral("/Ebackuplist1.csv"), {c});
    for (const auto& [disc, bytes] : {std::pair{2, dBytes}, std::pair{1, cBytes}}) {
        SCOPED_TRACE(disc);
        compose::removePerDiscLists(ctx().DataFolder, disc);
        FakeBurner b;
        compose::DiscComposer composer(b, 21, disc, ctx().DataFolder, platform::programBin(), drives());
        ASSERT_EQ(composer.run(compose::ComposeHooks{}).outcome, compose::ComposeResult::Composed);
        EXPECT_EQ(encryptedtest::decipher(b.files.value(QStringLiteral("\\txt\\Docs\\same.txt.dec")), kKey), bytes);
        EXPECT_FALSE(QFileInfo::exists(bin() + QStringLiteral("/errorlist%1.csv").arg(disc)));
    }
}

// Files of two drives that meet on the disc other than at one place: a file
// where the other's folder goes (either come first), the user's own Errors
// folder against a file that cannot go to its folder, two files of one name
// that both cannot; plain, and enciphered, where a folder named like the
// copy meets it. The writer never puts anything where something already is
// (the control sees no second name at any entry), sends a file that cannot
// lie at its folder to a free name of its Errors folder or names it as
// having no place at all; read back from the disc's lists, the records
// whose files lie at their places are the owners, and the others not.
TEST_F(OnePlaceTest, FilesThatMeetOnTheDiscAreNeverPutWhereSomethingIs)
{
    const QString toFolder = placerule::copiedToErrorsText(QStringLiteral("txt"));
    const QString toInsert = placerule::copiedErrorsText(QStringLiteral("txt"));
    const QString nowhere = placerule::kNoFreePlaceText;
    struct Member {
        char drive;
        const char* rel;  // "{x.txt}": a folder named as the file x.txt is on the disc
        const char* errs; // where the error list names it: "" not, "folder" (its folder could not be made),
                          // "insert" (its place is a folder), "nowhere"
    };
    const struct {
        const char* what;
        std::vector<Member> members; // the disc's list, in its order
    } cases[] = {
        {"a file, then a folder of its name", {{'C', "A/x.txt", ""}, {'C', "A/y.txt", ""}, {'D', "A/{x.txt}/y.txt", "folder"}}},
        {"a folder, then a file of its name", {{'D', "A/{x.txt}/y.txt", ""}, {'C', "A/x.txt", "insert"}, {'C', "A/y.txt", ""}}},
        {"the user's own Errors folder after",
         {{'C', "B/{x.txt}/z.txt", ""}, {'D', "B/x.txt", "nowhere"}, {'C', "Errors/x.txt", ""}}},
        {"the user's own Errors folder before",
         {{'C', "Errors/x.txt", ""}, {'D', "B/x.txt", ""}, {'C', "B/{x.txt}/z.txt", "folder"}}},
        {"two files of one name that both cannot go to their folders",
         {{'C', "P/m.txt", ""}, {'C', "Q/m.txt", ""}, {'D', "P/{m.txt}/k.txt", "folder"}, {'D', "Q/{m.txt}/k.txt", "nowhere"}}},
    };
    for (const Kind& k : kinds()) {
        const QString ending = k.enciphered ? QStringLiteral(".dec") : QString();
        for (const auto& c : cases) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(k.what, c.what).toStdString());
            compose::deleteMatching(bin(), QStringLiteral("*.csv"));
            QDir(bin() + QStringLiteral("/ENCODE")).removeRecursively();
            QDir(homeDir()).removeRecursively();
            QDir(dDrive()).removeRecursively();
            QVector<QStringList> rows;
            QStringList sources;
            int i = 0;
            for (const Member& m : c.members) {
                QString rel = QString::fromUtf8(m.rel);
                const qsizetype open = rel.indexOf(QLatin1Char('{'));
                if (open >= 0) {
                    const qsizetype close = rel.indexOf(QLatin1Char('}'));
                    rel.replace(open, close - open + 1, rel.mid(open + 1, close - open - 1) + ending);
                }
                writeBytes((m.drive == 'C' ? homeDir() : dDrive()) + QLatin1Char('/') + rel,
                           QByteArray(10 + i++, m.drive));
                rows << row(QLatin1Char(m.drive), rel);
                if (!k.enciphered) {
                    sources << native(rows.last());
                    continue;
                }
                sources << workCopy(rows.last());
                QDir().mkpath(QFileInfo(sources.last()).path());
                cipher::encypher e;
                ASSERT_TRUE(e.EncryptFile(native(rows.last()), sources.last(), true, kKey));
            }
            writeList(bin() + QLatin1Char('/') + k.list, rows);
            FakeBurner b;
            b.ReplaceFile = false;
            compose::ComposeResult r;
            {
                compose::DiscComposer composer(b, k.mode, 1, ctx().DataFolder, platform::programBin(), drives());
                r = composer.run(compose::ComposeHooks{});
            }
            ASSERT_EQ(r.outcome, compose::ComposeResult::Composed);
            // Nothing met anything at its name.
            EXPECT_EQ(b.clashes, QStringList());

            const QString errorList = bin() + QStringLiteral("/errorlist1.csv");
            const QVector<QStringList> errors = listfile::readAllLines(errorList);
            QVector<QStringList> expectedErrors;
            QStringList expectedNowhere;
            std::vector<Fate> expectedFates;
            for (int m = 0; m < rows.size(); ++m) {
                const QStringList& rw = rows.at(m);
                const QString errs = QString::fromUtf8(c.members[size_t(m)].errs);
                const QString own = QStringLiteral("\\txt\\") + rw.at(2).mid(3) + rw.at(0) + ending;
                const QString inErrors = QStringLiteral("\\txt\\Errors\\") + rw.at(0) + ending;
                expectedFates.push_back(errs.isEmpty() ? Fate::Owner : Fate::NotCopied);
                if (errs.isEmpty()) {
                    EXPECT_EQ(b.files.value(own), sources.at(m)) << own.toStdString();
                    continue;
                }
                EXPECT_FALSE(b.files.contains(own)) << own.toStdString();
                if (errs == QLatin1String("nowhere")) {
                    expectedErrors.push_back({nowhere, rw.at(0), rw.at(2)});
                    expectedNowhere << rw.at(2) + rw.at(0);
                    EXPECT_NE(b.files.value(inErrors), sources.at(m)) << inErrors.toStdString();
                    continue;
                }
                // Into the Errors folder, and into no other folder.
                const bool afterFolder = errs == QLatin1String("folder");
                expectedErrors.push_back({afterFolder != k.enciphered ? toFolder : toInsert, rw.at(0), rw.at(2)});
                EXPECT_EQ(b.files.value(inErrors), sources.at(m)) << inErrors.toStdString();
                EXPECT_EQ(b.files.keys(sources.at(m)), QStringList{inErrors});
            }
            EXPECT_EQ(errors, expectedErrors);
            EXPECT_EQ(r.noFreePlace, expectedNowhere);
            // The copy list names the files at their places only.
            EXPECT_EQ(listfile::readAllLines(bin() + QStringLiteral("/CDlist.csv")).size(),
                      qsizetype(std::count(expectedFates.begin(), expectedFates.end(), Fate::Owner)));
            EXPECT_EQ(fatesOnDisc(bin() + QLatin1Char('/') + k.list, errorList), expectedFates);
        }
    }
}
