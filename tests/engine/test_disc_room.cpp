// The room a disc gives its files, as the listing counts it, against the
// images the burning control composes, and the grouping that uses it.

#include "burner/BurnerFixture.h"
#include "base/encypher.h"
#include "engine/DiscRoom.h"
#include "engine/ListingRules.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <limits>
#include <map>
#include <set>

#include <fcntl.h>
#include <unistd.h>

using namespace discplan;
using namespace discplan::discroom;

namespace {

// One file of an image: its folder on the disc ("" for the root, "a\b"
// below it), its name and size.
struct Entry {
    QString folder;
    QString name;
    qint64 size;
};

// What the listing's rule says the entries take beyond an empty session:
// each file's data in whole blocks and its records, each folder once, and a
// continuation block for each folder that holds a name needing one.
qint64 ruleRoom(const QVector<Entry>& entries)
{
    qint64 room = 0;
    QSet<QString> folders;
    QSet<QString> continued;
    for (const Entry& e : entries) {
        const Records r = recordsOf(e.name, false);
        room += inBlocks(e.size) + recordRoom(r);
        if (r.continuation > 0)
            continued.insert(e.folder);
        QString path;
        for (const QString& level : e.folder.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
            const QString parent = path;
            path += QLatin1Char('\\') + level;
            if (folders.contains(path))
                continue;
            folders.insert(path);
            room += folderRoom(level);
            if (recordsOf(level, true).continuation > 0)
                continued.insert(parent);
        }
    }
    return room + qint64(continued.size()) * kContinuationBlock;
}

QString repeated(const QString& unit, int times, const QString& tail = QString())
{
    QString s;
    for (int i = 0; i < times; ++i)
        s += unit;
    return s + tail;
}

} // namespace

class DiscRoomImage : public BurnerFixture {
protected:
    QString sparse(const QString& rel, qint64 size)
    {
        const QString path = tmp.filePath(QStringLiteral("src/") + rel);
        QDir().mkpath(QFileInfo(path).path());
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        return path;
    }
    // The blocks the burning control's image takes beyond an empty session,
    // the entries put in place as the writer puts them.
    qint64 imageBlocks(const QVector<Entry>& entries)
    {
        auto c = control();
        c->JolietFS = true;
        c->SkipLongFilename = true;
        c->ReplaceFile = true;
        c->ClearAll();
        const qint64 empty = c->ImageSize();
        QSet<QString> made;
        int n = 0;
        for (const Entry& e : entries) {
            QString path;
            for (const QString& level : e.folder.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
                const QString parent = path.isEmpty() ? QStringLiteral("\\") : path;
                path += QLatin1Char('\\') + level;
                if (!made.contains(path)) {
                    EXPECT_NE(c->CreateDir(parent, level), 0) << level.toStdString();
                    made.insert(path);
                }
            }
            const QString src = sparse(QString::number(n++) + QLatin1Char('/') + e.name, e.size);
            EXPECT_NE(c->InsertFile(path.isEmpty() ? QStringLiteral("\\") : path, src), 0) << e.name.toStdString();
        }
        return c->ImageSize() - empty;
    }
};

TEST_F(DiscRoomImage, TheRuleNeverChargesLessThanTheBurnerWritesNorMuchMore)
{
    struct Shape {
        const char* what;
        QVector<Entry> entries;
    };
    QVector<Shape> shapes;
    auto many = [](int n, const QString& folder, const std::function<QString(int)>& name, qint64 size) {
        QVector<Entry> out;
        for (int i = 0; i < n; ++i)
            out.push_back({folder, name(i), size});
        return out;
    };
    const auto numbered = [](const QString& stem) {
        return [stem](int i) { return stem + QString::number(i) + QStringLiteral(".doc"); };
    };
    shapes.push_back({"files of a block", many(400, QStringLiteral("doc\\Docs"), numbered(QStringLiteral("f")), 2048)});
    shapes.push_back(
        {"files just over a block", many(400, QStringLiteral("doc\\Docs"), numbered(QStringLiteral("f")), 2049)});
    shapes.push_back({"names of 100 characters",
                      many(300, QStringLiteral("doc"), numbered(repeated(QStringLiteral("n"), 92)), 1)});
    // Long in bytes, within the 103 characters a Joliet name may have: their
    // Rock Ridge names go on in the folder's continuation area.
    shapes.push_back({"names of 206 bytes",
                      many(200, QStringLiteral("doc"), [](int i) { return repeated(QStringLiteral("é"), 95) + QString::number(i) + QStringLiteral(".doc"); }, 10)});
    shapes.push_back({"names of 255 bytes",
                      many(120, QStringLiteral("doc"),
                           [](int i) { return repeated(QStringLiteral("あ"), 83) + QString::number(i % 10) + QString::number(i / 10) + QStringLiteral(".d"); }, 10)});
    // Names whose first 31 characters are the same: the ISO names are changed
    // to differ.
    shapes.push_back({"colliding ISO names",
                      many(300, QStringLiteral("doc"), [](int i) { return QStringLiteral("The minutes of the meeting held on day ") + QString::number(i) + QStringLiteral(".doc"); }, 100)});
    {
        QVector<Entry> folders;
        for (int i = 0; i < 300; ++i)
            folders.push_back({QStringLiteral("doc\\Mail\\m") + QString::number(i), QStringLiteral("a.doc"), 2049});
        shapes.push_back({"a folder for each file", folders});
    }
    {
        QVector<Entry> deep;
        QString folder = QStringLiteral("doc");
        for (int level = 0; level < 40; ++level) {
            folder += QStringLiteral("\\level") + QString::number(level);
            deep.push_back({folder, QStringLiteral("x.doc"), 5000});
        }
        shapes.push_back({"forty folders deep", deep});
    }
    {
        QVector<Entry> longFolders;
        for (int i = 0; i < 60; ++i)
            longFolders.push_back({QStringLiteral("doc\\") + repeated(QStringLiteral("ü"), 100) + QString::number(i),
                                   QStringLiteral("a.doc"), 700});
        shapes.push_back({"folders with long names", longFolders});
    }
    // Longer than Joliet takes: Joliet carries them shortened.
    shapes.push_back({"names of 104 to 253 characters",
                      many(150, QStringLiteral("doc"), [](int i) { return repeated(QStringLiteral("x"), 100 + i) + QStringLiteral(".doc"); }, 10)});
    // A folder that only other plain ISO 9660 names (8.3) lay out soundly.
    shapes.push_back({"names only another layout writes", many(24, QStringLiteral("pdf"), [](int i) {
                          QString n;
                          for (int k = 0; k < 79; ++k)
                              n += QChar(char16_t(0x4E00 + (k * 31 + 7) % 500));
                          return n + QChar(char16_t(0x4E00 + i / 64)) + QChar(char16_t(0x4E00 + i % 64)) + QStringLiteral(".pdf");
                      }, 10)});
    shapes.push_back({"a large file", {{QStringLiteral("avi\\Films"), QStringLiteral("film.avi"), 300000001}}});

    ASSERT_TRUE(burner::VirtualDrives::insertBlank(driveName, burner::MediumKind::DvdR));
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.what);
        const qint64 written = imageBlocks(s.entries) * kBlock;
        const qint64 charged = ruleRoom(s.entries);
        EXPECT_GE(charged, written);
        // Not wasteful: the records of a block's file take at most a third
        // more than they do.
        EXPECT_LE(charged, written + written / 3 + 64 * kBlock) << charged << " charged, " << written << " written";
    }
}

TEST_F(DiscRoomImage, AnEmptySessionAndTheBlocksBeforeItAreChargedToEveryDisc)
{
    ASSERT_TRUE(burner::VirtualDrives::insertBlank(driveName, burner::MediumKind::CdR));
    auto c = control();
    const qint64 total = c->TotalBlocksOnDisc();
    // A blank starts its first session 32 blocks in: an image of that much
    // less than the disc is refused, one of a block less is not.
    const QString path = sparse(QStringLiteral("fill.bin"), 0);
    const qint64 empty = c->ImageSize();
    EXPECT_EQ((empty + 32) * kBlock, kSessionBytes);
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), (total - empty - 32 + 1) * kBlock), 0);
    ASSERT_NE(c->InsertFile(QStringLiteral("\\"), path), 0);
    ASSERT_GT(c->ImageSize(), total - 32);
    QSignalSpy done(c.get(), &MCDBControl::OnWriteDone);
    EXPECT_EQ(c->Burn(), 0) << "an image of " << c->ImageSize() << " blocks on a disc of " << total;
}

// ---------------------------------------------------------------- the rule

namespace {

QString programBinWith(QTemporaryDir& dir, qint64 viewerBytes)
{
    const QString bin = dir.path() + QStringLiteral("/bin");
    QDir().mkpath(bin);
    for (const auto& [name, size] : {std::pair<const char*, qint64>{"Cvviewer.exe", viewerBytes},
                                     {"Cvrj.exe", 1000}, {"CQ.ICO", 3000}, {"Autorun.inf", 70}}) {
        QFile f(bin + QLatin1Char('/') + QLatin1String(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_TRUE(f.resize(size));
    }
    return bin;
}

} // namespace

TEST(DiscRoomRule, AFileTakesItsBlocksItsRecordsItsLinesAndItsFoldersOnce)
{
    DiscRoom full(kinds::Family::Full, 1000000000);
    const QString docs = QStringLiteral("C:\\Docs\\");
    // 2,048 bytes are a block, 2,049 two; the same records and lines.
    const DiscRoom::File block = full.file(u"a.doc", 2048, docs, u"doc");
    const DiscRoom::File over = full.file(u"b.doc", 2049, docs, u"doc");
    EXPECT_EQ(over.own - block.own, kBlock);
    EXPECT_GT(block.own, kBlock + recordRoom(recordsOf(u"a.doc", false)));
    // Both lie in \doc\Docs\: the folder and the one above it, each once.
    EXPECT_EQ(block.folder, over.folder);
    EXPECT_EQ(full.chainRoom(block.folder), folderRoom(u"doc") + folderRoom(u"Docs"));
    EXPECT_EQ(full.onEmptyDisc(block), block.own + folderRoom(u"doc") + folderRoom(u"Docs"));
    // The same folder selected by another extension is another folder on the
    // disc; a file from the root of its drive lies in the suffix folder.
    EXPECT_NE(full.file(u"a.txt", 10, docs, u"txt").folder, block.folder);
    const DiscRoom::File atRoot = full.file(u"c.doc", 2048, u"C:\\", u"doc");
    EXPECT_EQ(full.chainRoom(atRoot.folder), folderRoom(u"doc"));
    // Its two lines name a shorter folder, and its copy-list line carries
    // the suffix as well.
    const qint64 shorter = textFieldBytes(u"C:\\Docs\\") - textFieldBytes(u"C:\\");
    EXPECT_EQ(atRoot.own - block.own, 1 + textFieldBytes(u"doc") - 2 * shorter);

    // The set's list: the disc list's line and "Disk N"; an incremental set's
    // line carries the creation date as well.
    DiscRoom inc(kinds::Family::Incremental, 1000000000);
    const DiscRoom::File incBlock = inc.file(u"a.doc", 2048, docs, u"doc");
    EXPECT_EQ(incBlock.own, block.own);
    EXPECT_EQ(incBlock.setLine, block.setLine + 1 + 12);
    EXPECT_EQ(block.setLine + 1, qint64(QByteArrayLiteral("\"a.doc\",\"2048\",\"C:\\Docs\\\",\"doc\",\"05/03/2009\",\"Disk 1\"\r\n").size()));

    // An enciphered copy: its cipher buffer (12 bytes and more, in eights)
    // under its name with ".dec".
    DiscRoom enc(kinds::Family::Encrypted, 1000000000);
    EXPECT_EQ(cipher::encypher::bufferLength(2036), 2048);
    EXPECT_EQ(cipher::encypher::bufferLength(2037), 2056);
    EXPECT_EQ(enc.file(u"e.doc", 2037, docs, u"doc").own - enc.file(u"e.doc", 2036, docs, u"doc").own, kBlock);
    EXPECT_EQ(full.file(u"e.doc", 2037, docs, u"doc").own, full.file(u"e.doc", 2036, docs, u"doc").own);
    EXPECT_GE(enc.file(u"e.doc", 2036, docs, u"doc").own, full.file(u"e.doc", 2036, docs, u"doc").own);
}

TEST(DiscRoomRule, NamesTheLayoutCannotCarryAreCountedWhereTheWriterPutsThem)
{
    DiscRoom full(kinds::Family::Full, 1000000000);
    // A name too long for the folder's records: the folder's continuation
    // area, one block of it for all such names of the folder.
    const QString longName = repeated(QStringLiteral("あ"), 90, QStringLiteral(".doc"));
    ASSERT_GT(recordsOf(longName, false).continuation, 0);
    const DiscRoom::File a = full.file(longName, 10, u"C:\\Docs\\", u"doc");
    const DiscRoom::File b = full.file(QStringLiteral("b") + longName, 10, u"C:\\Docs\\", u"doc");
    const DiscRoom::File plain = full.file(u"plain.doc", 10, u"C:\\Docs\\", u"doc");
    EXPECT_EQ(a.folder, b.folder);
    EXPECT_EQ(full.parentOf(a.folder), plain.folder);
    EXPECT_EQ(full.chainRoom(a.folder), full.chainRoom(plain.folder) + kContinuationBlock);

    // A folder the disc cannot make (more than Rock Ridge's 255 bytes): the
    // file goes to \doc\Errors only, its records and lines once. A folder
    // too long for Joliet alone is made (Joliet shortens its name).
    const QString tooLong = repeated(QStringLiteral("x"), 256);
    EXPECT_FALSE(folderNameFits(tooLong));
    EXPECT_FALSE(folderNameFits(repeated(QStringLiteral("é"), 128)));
    EXPECT_TRUE(folderNameFits(repeated(QStringLiteral("x"), 255)));
    EXPECT_TRUE(folderNameFits(repeated(QStringLiteral("x"), 104)));
    const QString unmade = QStringLiteral("C:\\Docs\\") + tooLong + QStringLiteral("\\");
    const DiscRoom::File inErrors = full.file(u"t.doc", 5000, unmade, u"doc");
    const DiscRoom::File once = full.file(u"t.doc", 5000, u"C:\\Docs\\", u"doc");
    EXPECT_EQ(inErrors.own - once.own, 2 * (textFieldBytes(unmade) - textFieldBytes(u"C:\\Docs\\")));
    EXPECT_EQ(full.chainRoom(inErrors.folder), folderRoom(u"doc") + folderRoom(u"Errors"));
    // A folder outside the drive form: \doc\Errors alone, the same folder.
    const DiscRoom::File network = full.file(u"n.doc", 5000, u"\\\\server\\share\\", u"doc");
    EXPECT_EQ(network.folder, inErrors.folder);
    EXPECT_EQ(full.chainRoom(network.folder), folderRoom(u"doc") + folderRoom(u"Errors"));
}

// A file and a folder of one name in one folder (C:\A\x.txt and the folder
// of D:\A\x.txt\) meet on a disc that holds both, and one of them goes to
// the extension's Errors folder: the later of the two is charged an Errors
// folder besides, whichever comes first; an enciphered copy meets a folder
// named like the copy.
TEST(DiscRoomRule, AFileAndAFolderOfOneNameAreChargedAnErrorsFolder)
{
    // What a disc that holds C:\A\x.txt and D:\A\<folder>\y.txt is charged.
    auto both = [](DiscRoom& room, bool fileFirst, const QString& folder) {
        const QString inFolder = QStringLiteral("D:\\A\\") + folder + QStringLiteral("\\");
        DiscRoom::File file, below;
        if (fileFirst) {
            file = room.file(u"x.txt", 100, u"C:\\A\\", u"txt");
            below = room.file(u"y.txt", 100, inFolder, u"txt");
        } else {
            below = room.file(u"y.txt", 100, inFolder, u"txt");
            file = room.file(u"x.txt", 100, u"C:\\A\\", u"txt");
        }
        // The file's folders are the folder's folders above it.
        return file.own + below.own + room.chainRoom(below.folder);
    };
    for (kinds::Family family : {kinds::Family::Full, kinds::Family::Encrypted}) {
        const bool enciphered = family == kinds::Family::Encrypted;
        const QString ending = enciphered ? QStringLiteral(".dec") : QString();
        for (const bool fileFirst : {true, false}) {
            SCOPED_TRACE((fileFirst ? "the file first, " : "the folder first, ") + ending.toStdString());
            DiscRoom meeting(family, 1000000000), apart(family, 1000000000);
            // A folder named as the file is on the disc, against one of
            // another name as long.
            EXPECT_EQ(both(meeting, fileFirst, QStringLiteral("x.txt") + ending),
                      both(apart, fileFirst, QStringLiteral("w.txt") + ending) + folderRoom(u"Errors"));
            // A folder named as the plain file meets no enciphered copy.
            if (enciphered) {
                DiscRoom plainName(family, 1000000000), other(family, 1000000000);
                EXPECT_EQ(both(plainName, fileFirst, QStringLiteral("x.txt")), both(other, fileFirst, QStringLiteral("w.txt")));
            }
        }
    }
}

TEST(DiscRoomRule, AFolderMeetsEveryEarlierFileOfItsNameHoweverManyFilesCameBefore)
{
    // Files C:\A\f0.txt, f1.txt, ... then folders C:\A\<name>\: a folder
    // named as one of the files is charged an Errors folder, one named as
    // none is not, against a room whose files have other names as long.
    struct Row {
        int files;
        std::vector<int> named; // folders named as the file of that number
    };
    const std::vector<Row> rows = {
        {1, {0}}, {15, {0, 14}}, {16, {0, 15}}, {17, {0, 16}}, {1000, {0, 499, 999}}, {5000, {0, 2500, 4999}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.files);
        DiscRoom room(kinds::Family::Full, 1000000000000), other(kinds::Family::Full, 1000000000000);
        for (int i = 0; i < r.files; ++i) {
            room.file(QStringLiteral("f%1.txt").arg(i), 100, u"C:\\A\\", u"txt");
            other.file(QStringLiteral("g%1.txt").arg(i), 100, u"C:\\A\\", u"txt");
        }
        for (int k : r.named) {
            const QString folder = QStringLiteral("C:\\A\\f%1.txt\\").arg(k);
            const DiscRoom::File below = room.file(u"y.txt", 100, folder, u"txt");
            const DiscRoom::File apart = other.file(u"y.txt", 100, folder, u"txt");
            EXPECT_EQ(room.chainRoom(below.folder), other.chainRoom(apart.folder) + folderRoom(u"Errors")) << k;
        }
        const QString none = QStringLiteral("C:\\A\\f%1.txt\\").arg(r.files);
        EXPECT_EQ(room.chainRoom(room.file(u"y.txt", 100, none, u"txt").folder),
                  other.chainRoom(other.file(u"y.txt", 100, none, u"txt").folder));
    }
}

TEST(DiscRoomRule, FilesOfExtensionsInTurnGoToTheFoldersOfExtensionsOneAtATime)
{
    // The same files asked for an extension at a time and with the
    // extensions in turn (one of them too long a name for the root's
    // records, so its folder lies in the root's continuation area) take the
    // same room in the same folders, found again however they are asked for.
    const QString longSuffix = repeated(QStringLiteral("あ"), 60);
    ASSERT_GT(recordsOf(longSuffix, true).continuation, 0);
    const QStringList suffixes{QStringLiteral("doc"), longSuffix, QStringLiteral("txt")};
    const QStringList folders{QStringLiteral("C:\\A\\"), QStringLiteral("C:\\A\\B\\"), QStringLiteral("D:\\A\\B\\"),
                              QStringLiteral("C:\\A\\B\\x.doc\\"), QStringLiteral("C:\\")};
    struct Asked {
        int suffix;
        int folder;
        QString name;
        size_t at; // in turn
    };
    std::vector<Asked> inTurn;
    for (int k = 0; k < 30; ++k)
        inTurn.push_back({k % 3, (k * 7) % 5, k % 4 == 0 ? QStringLiteral("x.doc") : QStringLiteral("f%1.doc").arg(k),
                          size_t(k)});
    std::vector<Asked> oneAtATime = inTurn;
    std::stable_sort(oneAtATime.begin(), oneAtATime.end(), [](const Asked& a, const Asked& b) { return a.suffix < b.suffix; });
    DiscRoom mixed(kinds::Family::Full, 1000000000);
    DiscRoom apart(kinds::Family::Full, 1000000000);
    std::vector<qint64> mixedRoom(inTurn.size()), apartRoom(inTurn.size());
    std::vector<qint64> mixedChain(inTurn.size()), apartChain(inTurn.size());
    std::vector<quint32> mixedFolder(inTurn.size());
    for (const Asked& a : inTurn) {
        const DiscRoom::File f = mixed.file(a.name, 100, folders[a.folder], suffixes[a.suffix]);
        mixedRoom[a.at] = mixed.onEmptyDisc(f);
        mixedChain[a.at] = mixed.chainRoom(f.folder);
        mixedFolder[a.at] = f.folder;
    }
    const size_t nodes = mixed.nodeCount();
    for (const Asked& a : oneAtATime) {
        const DiscRoom::File f = apart.file(a.name, 100, folders[a.folder], suffixes[a.suffix]);
        apartRoom[a.at] = apart.onEmptyDisc(f);
        apartChain[a.at] = apart.chainRoom(f.folder);
    }
    EXPECT_EQ(mixedRoom, apartRoom);
    EXPECT_EQ(mixedChain, apartChain);
    // Asked again, every file's folder is the one it was given, and no
    // folder is made twice.
    for (const Asked& a : inTurn)
        EXPECT_EQ(mixed.file(a.name, 1, folders[a.folder], suffixes[a.suffix]).folder, mixedFolder[a.at]) << a.at;
    EXPECT_EQ(mixed.nodeCount(), nodes);
    // C:\A\B\ and D:\A\B\ are one folder on the disc, in each extension's tree.
    for (const QString& suffix : suffixes)
        EXPECT_EQ(mixed.file(u"p.doc", 1, folders[1], suffix).folder, mixed.file(u"q.doc", 1, folders[2], suffix).folder)
            << suffix.size();
    EXPECT_EQ(mixed.nodeCount(), apart.nodeCount());
    // The long extension's folder lies in the root's continuation area.
    const DiscRoom::File underLong = apart.file(u"y.doc", 100, u"C:\\A\\", longSuffix);
    quint32 top = underLong.folder;
    while (apart.parentOf(top) != DiscRoom::kTop)
        top = apart.parentOf(top);
    EXPECT_EQ(apart.folderName(top), QString());
}

TEST(DiscRoomRule, PlaceIdsMakeEachFolderAndExtensionsPlaceOnce)
{
    // Folders of one to a dozen extensions, asked for in no order and again:
    // each pair's place is made once, and the same place comes back; a
    // folder's note, none at first, is the one its first place left.
    QRandomGenerator rng(71);
    PlaceIds ids;
    std::map<std::pair<quint32, quint32>, quint32> made;
    std::set<quint32> folders;
    quint32 next = 0;
    for (int i = 0; i < 20000; ++i) {
        const quint32 folder = quint32(rng.bounded(i < 10000 ? 300 : 5000));
        const quint32 suffix = quint32(rng.bounded(1 + int(folder % 12)));
        bool asked = false;
        const quint32 place = ids.find(suffix, folder, [&](quint32& note) {
            asked = true;
            EXPECT_EQ(note, folders.count(folder) ? folder * 7 : PlaceIds::kNone) << folder;
            note = folder * 7;
            return next++;
        });
        folders.insert(folder);
        const auto key = std::make_pair(suffix, folder);
        const auto known = made.find(key);
        if (known == made.end()) {
            EXPECT_TRUE(asked) << suffix << " " << folder;
            made.emplace(key, place);
        } else {
            EXPECT_FALSE(asked) << suffix << " " << folder;
            EXPECT_EQ(place, known->second) << suffix << " " << folder;
        }
    }
    EXPECT_EQ(size_t(next), made.size());
    ids.clear();
    bool asked = false;
    ids.find(0, 0, [&](quint32& note) {
        asked = true;
        EXPECT_EQ(note, PlaceIds::kNone);
        return 0u;
    });
    EXPECT_TRUE(asked);
}

TEST(DiscRoomRule, WhatEveryDiscCarriesIsCountedAsItWillBe)
{
    QTemporaryDir small, large, data;
    const QString smallBin = programBinWith(small, 1);
    const QString largeBin = programBinWith(large, 2049);
    const QString dataBin = data.path();
    // The disc tool in whole blocks.
    EXPECT_EQ(discOwnRoom(kinds::Family::Full, largeBin, dataBin) - discOwnRoom(kinds::Family::Full, smallBin, dataBin),
              kBlock);
    // The session, the tool, its icon and autorun file, the lists' first
    // blocks: every disc has them whatever its files.
    const qint64 own = discOwnRoom(kinds::Family::Full, smallBin, dataBin);
    EXPECT_GE(own, kSessionBytes + 4 * kBlock + kBlock + inBlocks(3000) + kBlock + 4 * kBlock);
    // An encrypted disc carries the key as well: a block at least.
    EXPECT_GE(discOwnRoom(kinds::Family::Encrypted, smallBin, dataBin), own + kBlock);
    // One room for every kind: the most any of them carries.
    const qint64 cd = burner::capacityBlocks(burner::MediumKind::CdR);
    EXPECT_EQ(emptyDiscRoom(cd, smallBin, dataBin),
              capacityBytes(cd, 0) - discOwnRoom(kinds::Family::Encrypted, smallBin, dataBin));
    EXPECT_EQ(emptyDiscRoom(10000, smallBin, dataBin), 0); // 20 MB: nothing left
}

TEST(DiscRoomRule, TooLargeIsWhatDoesNotFitAnEmptyDisc)
{
    const qint64 room = 50000000;
    DiscRoom full(kinds::Family::Full, room);
    const QString folder = QStringLiteral("C:\\Films\\");
    // The largest size that fits: one byte more does not.
    qint64 lo = 0, hi = room;
    while (lo + 1 < hi) {
        const qint64 mid = (lo + hi) / 2;
        (full.tooLarge(full.file(u"f.avi", mid, folder, u"avi")) ? hi : lo) = mid;
    }
    EXPECT_FALSE(full.tooLarge(full.file(u"f.avi", lo, folder, u"avi")));
    EXPECT_TRUE(full.tooLarge(full.file(u"f.avi", lo + 1, folder, u"avi")));
    EXPECT_LT(full.onEmptyDisc(full.file(u"f.avi", lo, folder, u"avi")), room);
    EXPECT_GE(full.onEmptyDisc(full.file(u"f.avi", lo + 1, folder, u"avi")), room);
    // Below the room by the file's records, lines and folders, and the
    // block it starts.
    EXPECT_LT(lo, room - folderRoom(u"Films") - folderRoom(u"avi"));
    EXPECT_GT(lo, room - 3 * kBlock - folderRoom(u"Films") - folderRoom(u"avi"));
    EXPECT_EQ(lo % kBlock, 0);
}

TEST(DiscRoomRule, MinimumDiscsCountEachFolderOnceAndTheSetsLists)
{
    DiscRoom full(kinds::Family::Full, 10 * 1000000);
    EXPECT_EQ(full.minimumDiscs(), 0);
    qint64 own = 0;
    for (int i = 0; i < 1000; ++i) {
        const QString name = QStringLiteral("f") + QString::number(i) + QStringLiteral(".doc");
        const DiscRoom::File f = full.file(name, 8000, u"C:\\Docs\\", u"doc");
        own += f.own;
        full.select(f);
    }
    EXPECT_EQ(full.selectedRoom(), own + folderRoom(u"doc") + folderRoom(u"Docs"));
    // 1,000 files of 4 blocks and more: about 8.5 MB, and the set's list.
    EXPECT_EQ(full.minimumDiscs(), 1);
    full.addSetBytes(2000000); // a longer set list leaves less room on each disc
    EXPECT_EQ(full.minimumDiscs(), 2);
    full.clearSelection();
    EXPECT_EQ(full.minimumDiscs(), 0);
    // So does what every disc carries besides (the folders the scan could
    // not read, the list of files that failed to encrypt).
    for (int i = 0; i < 1000; ++i)
        full.select(full.file(QStringLiteral("f") + QString::number(i) + QStringLiteral(".doc"), 8000, u"C:\\Docs\\",
                              u"doc"));
    EXPECT_EQ(full.minimumDiscs(), 1);
    full.setEveryDisc(2000000);
    EXPECT_EQ(full.minimumDiscs(), 2);
}

// ---------------------------------------------------------------- grouping

namespace {

using Discs = std::vector<std::vector<quint32>>;

// Per file: own room, folder node; per node: room, parent.
GroupingInput input(LargeTable<qint64> own, LargeTable<quint32> folder, LargeTable<qint64> rooms,
                    LargeTable<quint32> parents)
{
    GroupingInput in;
    in.own = std::move(own);
    in.folder = std::move(folder);
    in.folderRoom = std::move(rooms);
    in.parent = std::move(parents);
    return in;
}

constexpr quint32 kNone = GroupingInput::kNoFolder;

} // namespace

TEST(GroupingByRoom, AFolderIsChargedTheFirstTimeADiscHoldsIt)
{
    // Four files of 2,000 in one folder of 3,000, on discs of 20,000: each
    // needs 5,000 on an empty disc, but the folder is charged once.
    const GroupingInput one = input({2000, 2000, 2000, 2000}, {0, 0, 0, 0}, {3000}, {kNone});
    const DiscGroups g = groupIntoDiscs(one, 20000);
    EXPECT_EQ(g.discs, (Discs{{0, 1, 2, 3}}));
    EXPECT_EQ(g.used, (std::vector<qint64>{11000}));
    // On discs of 12,000 the third would still fit by its own 2,000 beside
    // the 5,000 left, but a file fits when what it takes on an empty disc
    // does: it waits for the next disc, which holds the folder again.
    const DiscGroups g2 = groupIntoDiscs(one, 12000);
    EXPECT_EQ(g2.discs, (Discs{{0, 1}, {2, 3}}));
    EXPECT_EQ(g2.used, (std::vector<qint64>{7000, 7000}));
    // A file in a folder below another: both folders the first time, only
    // the inner one for a file beside... the outer one is already there.
    const GroupingInput nested = input({100, 100, 100}, {1, 0, 1}, {1000, 500}, {kNone, 0});
    const DiscGroups g3 = groupIntoDiscs(nested, 100000);
    EXPECT_EQ(g3.used, (std::vector<qint64>{1800}));
    // A file that does not fit an empty disc with its folders is never
    // placed.
    const DiscGroups g4 = groupIntoDiscs(input({100, 8000}, {0, 0}, {2000}, {kNone}), 10000);
    EXPECT_EQ(g4.discs, (Discs{{0}}));
    EXPECT_EQ(g4.unplaced, (std::vector<quint32>{1}));
    // Nor is one whose size is near the largest a 64-bit count holds; the
    // files beside it are placed as ever.
    const qint64 huge = std::numeric_limits<qint64>::max() - 10000;
    const DiscGroups g5 = groupIntoDiscs(input({huge, 100, huge / 2, 200}, {kNone, 0, 0, kNone}, {2000}, {kNone}), 10000);
    EXPECT_EQ(g5.discs, (Discs{{1, 3}}));
    EXPECT_EQ(g5.used, (std::vector<qint64>{2300}));
    EXPECT_EQ(g5.unplaced, (std::vector<quint32>{0, 2}));
}

TEST(ChunkedTable, EntriesStayWhereTheyArePastTheFirstLargePage)
{
    // Three large pages' worth of entries and some: each holds what was put
    // in, in order, and an entry past the first page never moves while the
    // table grows.
    ChunkedTable<quint64> t;
    const size_t perPage = platform::kLargePage / sizeof(quint64);
    const quint64* second = nullptr;
    for (size_t i = 0; i < 3 * perPage + 5; ++i) {
        t.push_back(i * 7 + 1);
        if (i == perPage)
            second = &t[perPage];
    }
    ASSERT_EQ(t.size(), 3 * perPage + 5);
    EXPECT_EQ(second, &t[perPage]);
    for (size_t i : {size_t(0), perPage - 1, perPage, 2 * perPage, 3 * perPage + 4})
        EXPECT_EQ(t[i], i * 7 + 1) << i;
    size_t next = 0;
    bool inOrder = true;
    t.forEach([&](const quint64& v) { inOrder = inOrder && v == next++ * 7 + 1; });
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(next, t.size());
}

TEST(GroupingByRoom, PropertyNoDiscOverItsRoomNothingLostOrDoubledSameAsTheWalk)
{
    QRandomGenerator rng(20240306);
    for (int round = 0; round < 300; ++round) {
        const qint64 room = 1000 + rng.bounded(20000);
        // A random tree of folders, each made below an earlier one or at the
        // top.
        const int nodes = rng.bounded(40);
        LargeTable<qint64> rooms(static_cast<size_t>(nodes));
        LargeTable<quint32> parents(static_cast<size_t>(nodes));
        for (int k = 0; k < nodes; ++k) {
            rooms[size_t(k)] = 1 + rng.bounded(room / 8);
            parents[size_t(k)] = k == 0 || rng.bounded(3) == 0 ? kNone : quint32(rng.bounded(k));
        }
        const int n = rng.bounded(300);
        LargeTable<qint64> own(static_cast<size_t>(n));
        LargeTable<quint32> folder(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            const int kind = rng.bounded(10);
            own[size_t(i)] = kind < 7 ? 1 + rng.bounded(room / 10) : 1 + rng.bounded(room);
            folder[size_t(i)] = nodes == 0 || rng.bounded(8) == 0 ? kNone : quint32(rng.bounded(nodes));
        }
        const GroupingInput in = input(own, folder, rooms, parents);
        const DiscGroups fast = groupIntoDiscs(in, room);
        const DiscGroups walk = groupIntoDiscsByWalk(in, room);
        ASSERT_EQ(fast.discs, walk.discs) << "round " << round;
        ASSERT_EQ(fast.unplaced, walk.unplaced) << "round " << round;
        ASSERT_EQ(fast.used, walk.used) << "round " << round;
        std::vector<int> seen(size_t(n), 0);
        for (size_t d = 0; d < fast.discs.size(); ++d) {
            ASSERT_FALSE(fast.discs[d].empty());
            // What the disc holds: its files and every folder above them,
            // each once.
            qint64 used = 0;
            std::set<quint32> held;
            for (quint32 i : fast.discs[d]) {
                used += own[i];
                ++seen[i];
                for (quint32 k = folder[i]; k != kNone; k = parents[k])
                    held.insert(k);
            }
            for (quint32 k : held)
                used += rooms[k];
            EXPECT_EQ(used, fast.used[d]) << "round " << round;
            EXPECT_LT(used, room);
        }
        for (quint32 i : fast.unplaced) {
            ++seen[i];
            qint64 alone = own[i];
            for (quint32 k = folder[i]; k != kNone; k = parents[k])
                alone += rooms[k];
            EXPECT_GE(alone, room);
        }
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(seen[size_t(i)], 1) << "file " << i << " round " << round;
    }
}
