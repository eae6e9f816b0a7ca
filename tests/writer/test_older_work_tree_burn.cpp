// An encrypted set begun by an older version and continued by this one, disc
// by disc, straight from the work tree and the lists the older version left:
// the writer window burns it onto the virtual drive, every disc is read back
// and each enciphered file on it deciphered. Each record's disc file holds
// its own file's bytes, never another's; a copy the older version shared
// between two drives' files is burnt for neither, and each disc's error list
// names its record. A tree of this version's layout burns as it is.
#include "WriterFixture.h"

#include "engine/WorkTree.h"
#include "base/encypher.h"
#include "encrypted/EncryptedTestSupport.h"
#include "support/DiscImage.h"
#include "engine/DiscComposer.h"

namespace {

const QString kDate = QStringLiteral("14/05/2011");
const QByteArray kKey = QByteArray("a file key of this test, seventy-two bytes long......................").left(72);
const QString kNotFound = QStringLiteral("Could Not Copy, FILE NOT FOUND");
const QString kSharedLog =
    QStringLiteral("Enciphered copy of an older version shared by two drives' files, not copied - ");

struct Record {
    QString name, folder, suffix;
    int disc;
    QByteArray bytes;
    bool shared = false; // the older version made one copy for it and another drive's file
};

// A set of two discs, the last list burnt first. C:\x\a.doc's path in this
// layout is where the older version put C:\C\x\a.doc's copy, of the same
// size; same.txt of C: and D: (one size) had one copy, of D:'s file.
const QVector<Record> kSet = {
    {"report.doc", "C:\\Docs\\", "doc", 2, encryptedtest::pattern(1, 5000)},
    {"a.doc", "C:\\x\\", "doc", 2, encryptedtest::pattern(2, 3000)},
    {"same.txt", "C:\\Docs\\", "txt", 2, encryptedtest::pattern(3, 2000), true},
    {"top.txt", "C:\\", "txt", 2, encryptedtest::pattern(4, 100)},
    {"a.doc", "C:\\C\\x\\", "doc", 1, encryptedtest::pattern(5, 3000)},
    {"same.txt", "D:\\Docs\\", "txt", 1, encryptedtest::pattern(6, 2000), true},
    {"b.jpg", "D:\\Photos\\", "jpg", 1, encryptedtest::pattern(7, 4000)},
};

QString relFolder(const QString& folder)
{
    return folder.mid(2).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// Whose file's bytes an enciphered file on a disc holds: a record of the
// set ("C:\x\a.doc"), or why none.
QString whose(const QString& onDisc)
{
    if (!QFileInfo::exists(onDisc))
        return QStringLiteral("<not on the disc>");
    const QByteArray bytes = encryptedtest::decipher(onDisc, kKey);
    for (const Record& r : kSet) {
        if (r.bytes == bytes)
            return r.folder + r.name;
    }
    return QStringLiteral("<no file's bytes>");
}

} // namespace

class OlderWorkTreeBurnTest : public VirtualWriterTest {
protected:
    QString tree() const { return bin() + QStringLiteral("/ENCODE"); }

    // A copy enciphered from bytes, at a path of the tree.
    void encipher(const QByteArray& bytes, const QString& rel)
    {
        const QString plain = tmpPath(QStringLiteral("plain"));
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
        f.close();
        const QString out = tree() + QLatin1Char('/') + rel;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(out).path()));
        cipher::encypher e;
        ASSERT_TRUE(e.EncryptFile(plain, out, true, kKey)) << rel.toStdString();
    }

    // The lists of the set as the grouping wrote them, and its state row:
    // two discs, none burnt yet.
    void writeLists()
    {
        QVector<QStringList> set;
        QMap<int, QVector<QStringList>> discs;
        for (const Record& r : kSet) {
            const QStringList row = {r.name, QString::number(r.bytes.size()), r.folder, r.suffix, kDate};
            discs[r.disc] << row;
            set << (QStringList(row) << QStringLiteral("Disk %1").arg(r.disc));
        }
        for (auto it = discs.cbegin(); it != discs.cend(); ++it)
            writeList(bin() + QStringLiteral("/Ebackuplist%1.csv").arg(it.key()), it.value());
        writeList(bin() + QStringLiteral("/EFulllist.csv"), set);
        setStateRow(QStringLiteral("CDWRITEENC"), 2, 2, kDate);
    }
};

TEST_F(OlderWorkTreeBurnTest, AnEncryptedSetBegunByAnOlderVersionContinuesWithEachFilesOwnBytes)
{
    enum class Tree { Older, OlderHalfBroughtUp, ThisLayout };
    const struct {
        const char* what;
        Tree tree;
    } cases[] = {
        {"older layout", Tree::Older},
        // A continuation that stopped (its window closed) while the tree was
        // being brought to this layout.
        {"older layout, half brought up", Tree::OlderHalfBroughtUp},
        {"this layout", Tree::ThisLayout},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        compose::deleteMatching(bin(), QStringLiteral("*.csv"));
        QDir(tree()).removeRecursively();
        writeLists();
        const bool older = c.tree != Tree::ThisLayout;
        if (older) {
            // The older pass: <suffix>/<folder without drive>/<name>.dec, one
            // copy for both same.txt (D:'s worker wrote last).
            for (const Record& r : kSet) {
                if (r.shared && r.folder.startsWith(u'C'))
                    continue;
                encipher(r.bytes, r.suffix + relFolder(r.folder) + r.name + QStringLiteral(".dec"));
            }
        } else {
            QString why;
            ASSERT_TRUE(placerule::markWorkTree(tree(), &why)) << why.toStdString();
            for (const Record& r : kSet)
                encipher(r.bytes, r.suffix + QLatin1Char('/') + r.folder.left(1) + relFolder(r.folder) + r.name
                                      + QStringLiteral(".dec"));
        }
        if (c.tree == Tree::OlderHalfBroughtUp) {
            int asked = 0;
            // The whole list read once, then three records moved.
            ASSERT_TRUE(placerule::bringWorkTreeUp(tree(), bin() + QStringLiteral("/EFulllist.csv"), [&] {
                            return asked++ < int(kSet.size()) + 3;
                        }).stopped);
        }

        // The set continued: the writer's next-disc start, disc 2 then disc 1,
        // with the private key's key file the discs carry.
        ASSERT_NO_FATAL_FAILURE(useKey());
        ctx().BackupMode = 23;
        ctx().BackupKindText = QStringLiteral("ENCRYPT Continued");
        burner::VirtualDrives::loadBlank(kDrive);
        const int ejectedBefore = burner::VirtualDrives::ejectedImages(kDrive).size();
        const int loggedBefore = logTexts().size();
        ASSERT_TRUE(burnSet(QStringLiteral("StartBurnNextDisc"), 2))
            << logTexts().join(QStringLiteral(" | ")).toStdString();
        const QStringList images = burner::VirtualDrives::ejectedImages(kDrive).mid(ejectedBefore);
        ASSERT_EQ(images.size(), 2);
        EXPECT_EQ(stateRow(QStringLiteral("CDWRITEENC")).CURRENTCD, 0);

        for (int i = 0; i < 2; ++i) {
            const int disc = 2 - i;
            SCOPED_TRACE(disc);
            const QString folder = tmpPath(QStringLiteral("disc-%1-%2").arg(int(c.tree)).arg(disc));
            QString error;
            ASSERT_TRUE(discimage::extract(images.at(i), folder, &error)) << error.toStdString();
            QVector<QStringList> named;
            for (const Record& r : kSet) {
                if (r.disc != disc)
                    continue;
                const QString onDisc = folder + QLatin1Char('/') + r.suffix + relFolder(r.folder) + r.name
                                       + QStringLiteral(".dec");
                if (older && r.shared) {
                    // Nobody can tell whose bytes the one copy holds.
                    EXPECT_EQ(whose(onDisc), QStringLiteral("<not on the disc>"));
                    named << QStringList{kNotFound, r.name, r.folder};
                } else {
                    EXPECT_EQ(whose(onDisc), r.folder + r.name);
                }
            }
            EXPECT_EQ(listfile::readAllLines(platform::findNoCase(folder, QStringLiteral("Errorlist%1.csv").arg(disc))),
                      named);
        }
        // The event log says why, once.
        const QStringList logged = logTexts().mid(loggedBefore);
        EXPECT_EQ(logged.filter(kSharedLog),
                  older ? QStringList({kSharedLog + QStringLiteral("C:\\Docs\\same.txt"),
                                       kSharedLog + QStringLiteral("D:\\Docs\\same.txt")})
                        : QStringList())
            << logged.join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(logged.filter(QStringLiteral("Burn Completed")).size(), 2);
    }
}

// Which records shared a copy only the whole set's list tells (the two may
// be on two discs): an older tree whose set has lost it is not read at this
// layout's paths, where C:\x\a.doc would find C:\C\x\a.doc's copy of its
// size. Nothing is burnt, and the event text says why.
TEST_F(WriterTest, AnOlderWorkTreeWhoseSetsListIsMissingIsNotBurntFrom)
{
    writeList(bin() + QStringLiteral("/Ebackuplist1.csv"),
              {{QStringLiteral("a.doc"), QStringLiteral("3000"), QStringLiteral("C:\\x\\"), QStringLiteral("doc"), kDate}});
    const QString tree = bin() + QStringLiteral("/ENCODE");
    const QString olderCopyOfAnother = tree + QStringLiteral("/doc/C/x/a.doc.dec");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(olderCopyOfAnother).path()));
    QFile f(olderCopyOfAnother);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(cipher::encypher::bufferLength(3000)));
    f.close();

    FakeBurner b;
    compose::DiscComposer composer(b, 23, 1, ctx().DataFolder, platform::programBin(), platform::DriveMap::current());
    const compose::ComposeResult r = composer.run(compose::ComposeHooks{});
    EXPECT_EQ(r.outcome, compose::ComposeResult::WriteFailure);
    EXPECT_EQ(r.eventText, QStringLiteral("Error Burn Failed, the enciphered copies of an older version could not be "
                                          "moved to their places in the work tree - the list of the set %1 is missing")
                               .arg(bin() + QStringLiteral("/EFulllist.csv")));
    EXPECT_TRUE(b.files.isEmpty()) << b.files.keys().join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(placerule::isMarkedWorkTree(tree));
}
