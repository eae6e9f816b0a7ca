// What the plan of a set knows of each file, worked out once (its room, its
// lines in the set's list and in the list of files set aside, its name's
// lengths), against the plain rule written out for each name and folder.

#include "burner/TreeLayouts.h"
#include "base/encypher.h"
#include "engine/CrowdedFolders.h"
#include "engine/DiscRoom.h"
#include "engine/ListingRules.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <algorithm>

using namespace discplan;
using namespace discplan::discroom;

namespace {

QString times(const QString& unit, int n)
{
    return unit.repeated(n);
}

// Names as the scanner gives them: plain ASCII, quotes and commas (a list
// field doubles a quote), two-, three- and four-byte characters, names past
// Joliet's 103 characters and up to the 255 bytes of Rock Ridge, dots and
// extensions of every shape.
QStringList names()
{
    return {
        QStringLiteral("a.doc"),
        QStringLiteral("report \"final\", v2.doc"),
        QStringLiteral("\""),
        QStringLiteral("résumé.pdf"),
        QStringLiteral("日本語のファイル.txt"),
        QStringLiteral("😀 party 🎉.jpg"),
        QStringLiteral("mixé 写真 😀 \"q\".tar.gz"),
        QStringLiteral(".hidden"),
        QStringLiteral("no_extension"),
        QStringLiteral("archive.tar.gz"),
        QStringLiteral("..."),
        QStringLiteral("a.b.c.d.e"),
        times(QStringLiteral("x"), 103),
        times(QStringLiteral("x"), 104),
        times(QStringLiteral("x"), 200) + QStringLiteral(".txt"),
        times(QStringLiteral("x"), 255),
        times(QStringLiteral("あ"), 36) + QStringLiteral(".doc"),
        times(QStringLiteral("あ"), 83) + QStringLiteral(".doc"),
        times(QStringLiteral("😀"), 62) + QStringLiteral(".txt"),
        times(QStringLiteral("é"), 125) + QStringLiteral(".odt"),
        times(QStringLiteral("\""), 40) + QStringLiteral(".csv"),
    };
}

// A list field as the list writer writes it: quoted, a quote doubled.
qint64 plainField(const QString& s)
{
    return 2 + s.toUtf8().size() + s.count(QLatin1Char('"'));
}

qint64 plainDigits(qint64 v)
{
    return QString::number(v).size();
}

} // namespace

TEST(FileFigures, ANamesLengthsInEveryLayoutAreItsPlainCounts)
{
    for (const QString& name : names()) {
        const NameLengths n = nameLengths(name);
        EXPECT_EQ(n.units, name.size()) << name.toStdString();
        EXPECT_EQ(n.bytes, name.toUtf8().size()) << name.toStdString();
        EXPECT_EQ(n.quotes, name.count(QLatin1Char('"'))) << name.toStdString();
        EXPECT_EQ(textFieldBytes(name), plainField(name)) << name.toStdString();
        for (bool folder : {false, true}) {
            const Records a = recordsOf(name, folder);
            const Records b = recordsFor(name.size(), name.toUtf8().size(), folder);
            EXPECT_EQ(a.iso, b.iso) << name.toStdString();
            EXPECT_EQ(a.continuation, b.continuation) << name.toStdString();
            EXPECT_EQ(a.joliet, b.joliet) << name.toStdString();
        }
        EXPECT_EQ(folderNameFits(name), name.toUtf8().size() <= 255 && name != u"." && name != u"..")
            << name.toStdString();
    }
    // Every short length, with a quote or a character past ASCII at every
    // place of it (names are looked at several characters at a time).
    for (int length = 1; length <= 13; ++length) {
        for (int at = 0; at < length; ++at) {
            for (const QString& odd : {QStringLiteral("\""), QStringLiteral("é"), QStringLiteral("あ"),
                                       QStringLiteral("😀"), QStringLiteral("\"\"")}) {
                QString name = times(QStringLiteral("q"), length);
                name.replace(at, 1, odd);
                if (at + 1 < length)
                    name[name.size() - 1] = QLatin1Char('"');
                const NameLengths n = nameLengths(name);
                EXPECT_EQ(n.units, name.size()) << name.toStdString();
                EXPECT_EQ(n.bytes, name.toUtf8().size()) << name.toStdString();
                EXPECT_EQ(n.quotes, name.count(QLatin1Char('"'))) << name.toStdString();
            }
        }
    }
    // A lone surrogate (which no decoded name holds) counts as the three
    // bytes of a character, as it always has.
    const QChar lone[] = {QChar(char16_t(0xd800)), QChar(u'a'), QChar(char16_t(0xdc00))};
    EXPECT_EQ(nameLengths(QStringView(lone, 3)).bytes, 7);
    EXPECT_EQ(nameLengths(QString()).bytes, 0);
}

TEST(FileFigures, EachFilesFiguresAreThePlainRuleOfItsNameSizeAndFolder)
{
    struct Folder {
        QString text;
        QStringList levels;  // the folders made below the suffix folder
        bool errors = false; // the file lies in the suffix folder's Errors folder instead
    };
    const QString longLevel = times(QStringLiteral("é"), 120); // 240 bytes: its records need the continuation area
    const QString tooLong = times(QStringLiteral("x"), 256);
    const QVector<Folder> folders = {
        {QStringLiteral("C:\\"), {}},
        {QStringLiteral("C:\\Docs\\Work\\"), {QStringLiteral("Docs"), QStringLiteral("Work")}},
        {QStringLiteral("D:\\写真\\2024 \"夏\"\\"), {QStringLiteral("写真"), QStringLiteral("2024 \"夏\"")}},
        {QStringLiteral("C:\\") + longLevel + QStringLiteral("\\"), {longLevel}},
        // A folder the disc cannot hold: the file goes to \doc\Errors, and
        // to no folder of its path.
        {QStringLiteral("C:\\Docs\\") + tooLong + QStringLiteral("\\"), {}, true},
        {QStringLiteral("C:\\Docs\\") + tooLong + QStringLiteral("\\Below\\"), {}, true},
        {QStringLiteral("\\\\server\\share\\"), {}, true},
    };
    const QString suffix = QStringLiteral("doc");
    for (kinds::Family family : {kinds::Family::Full, kinds::Family::Incremental, kinds::Family::Encrypted}) {
        DiscRoom room(family, 1000000000);
        const bool enciphered = family == kinds::Family::Encrypted;
        for (const Folder& folder : folders) {
            // The folders above the file: each once, with the block of the
            // continuation area of the folder above when its name needs it.
            qint64 chain = folderRoom(suffix);
            for (const QString& level : folder.levels)
                chain += folderRoom(level) + (recordsOf(level, true).continuation > 0 ? kContinuationBlock : 0);
            if (folder.errors)
                chain += folderRoom(u"Errors");
            const bool driveRoot = folder.text.mid(2) == u"\\";
            for (const QString& name : names()) {
                for (qint64 size : {qint64(0), qint64(1), qint64(2048), qint64(2049), qint64(123456789012)}) {
                    const DiscRoom::File f = room.file(name, size, folder.text, suffix);
                    const QString what = name + QStringLiteral(" in ") + folder.text;
                    const qint64 units = name.size() + (enciphered ? 4 : 0);
                    const qint64 bytes = name.toUtf8().size() + (enciphered ? 4 : 0);
                    const Records r = recordsFor(units, bytes, false);
                    const qint64 nameField = plainField(name);
                    const qint64 sizeField = 2 + plainDigits(size);
                    const qint64 discLine =
                        recordBytes({nameField, sizeField, plainField(folder.text), plainField(suffix), 12});
                    const qint64 copyLine = enciphered || driveRoot
                                                ? recordBytes({13, nameField, plainField(folder.text), plainField(suffix)})
                                                : recordBytes({13, nameField, plainField(folder.text)});
                    const qint64 records = recordRoom(r) + discLine + copyLine;
                    const qint64 data = inBlocks(enciphered ? cipher::encypher::bufferLength(size) : size);
                    EXPECT_EQ(f.own, data + records) << what.toStdString();
                    EXPECT_EQ(f.setLine, discLine + 1 + 2 + 5 + (family == kinds::Family::Incremental ? 13 : 0))
                        << what.toStdString();
                    // Its line in the list of files set aside, as that list
                    // will hold it.
                    EXPECT_EQ(f.asideLine, recordBytes({2 + 23, nameField, sizeField, plainField(folder.text)}))
                        << what.toStdString();
                    EXPECT_EQ(f.asideLine, DiscRoom::oversizedLine(name, size, folder.text)) << what.toStdString();
                    EXPECT_EQ(room.onEmptyDisc(f) - f.own, chain + (r.continuation > 0 ? kContinuationBlock : 0))
                        << what.toStdString();
                }
            }
        }
    }
}

TEST(FileFigures, AFolderIsOneFolderOnTheDiscWhateverDriveOrExtensionAsksForIt)
{
    DiscRoom room(kinds::Family::Full, 1000000000);
    // The same folder of another drive is the same folder on the disc; its
    // lines name its own drive.
    const DiscRoom::File c = room.file(u"a.doc", 10, u"C:\\Docs\\Work\\", u"doc");
    const DiscRoom::File d = room.file(u"a.doc", 10, u"D:\\Docs\\Work\\", u"doc");
    EXPECT_EQ(c.folder, d.folder);
    EXPECT_EQ(c.own, d.own);
    // Another extension: another folder on the disc, the same room.
    const DiscRoom::File txt = room.file(u"a.txt", 10, u"C:\\Docs\\Work\\", u"txt");
    EXPECT_NE(txt.folder, c.folder);
    EXPECT_EQ(room.chainRoom(txt.folder) - folderRoom(u"txt"), room.chainRoom(c.folder) - folderRoom(u"doc"));
    // Asked again, a place is the one made before, and makes no node.
    const size_t nodes = room.nodeCount();
    EXPECT_EQ(room.place(u"doc", u"D:\\Docs\\Work\\"), room.place(u"doc", u"D:\\Docs\\Work\\"));
    EXPECT_EQ(room.place(u"doc", u"D:\\Docs\\"), room.place(u"doc", u"D:\\Docs\\"));
    EXPECT_EQ(room.nodeCount(), nodes);
    // The folders on the disc by name; an Errors folder as "Errors", a
    // continuation block as the folder above it.
    EXPECT_EQ(room.folderName(c.folder), QStringLiteral("Work"));
    EXPECT_EQ(room.folderName(room.parentOf(c.folder)), QStringLiteral("Docs"));
    EXPECT_EQ(room.folderName(room.parentOf(room.parentOf(c.folder))), QStringLiteral("doc"));
    const DiscRoom::File errors = room.file(u"n.doc", 10, u"\\\\server\\share\\", u"doc");
    EXPECT_EQ(room.folderName(errors.folder), QStringLiteral("Errors"));
    const DiscRoom::File continued = room.file(times(QStringLiteral("あ"), 83) + QStringLiteral(".doc"), 10,
                                               u"C:\\Docs\\Work\\", u"doc");
    EXPECT_EQ(room.parentOf(continued.folder), c.folder);
    EXPECT_EQ(room.discFolder(continued.folder), c.folder);
    EXPECT_TRUE(room.folderName(continued.folder).isEmpty());
}

TEST(FileFigures, TheSetAsideRuleReadsEachFilesOwnLine)
{
    // Files of every size on a small disc: some do not fit, and the list of
    // files set aside grows with each one.
    const qint64 empty = 40 * 1000 * 1000;
    DiscRoom room(kinds::Family::Full, empty);
    DiscRoom::Files files;
    std::vector<qint64> lines;
    const QStringList all = names();
    const QStringList folders = {QStringLiteral("C:\\"), QStringLiteral("C:\\Docs\\Work\\"),
                                 QStringLiteral("D:\\写真\\")};
    for (int i = 0; i < 300; ++i) {
        const QString& name = all[i % all.size()];
        const QString& folder = folders[i % folders.size()];
        const qint64 size = qint64(i) * 131071 + (i % 7 == 0 ? empty - 3 * kBlock * (i % 4) : 0);
        files.push_back(room.file(name, size, folder, u"doc"));
        lines.push_back(DiscRoom::oversizedLine(name, size, folder));
    }
    int asideAny = 0;
    for (int digits : {1, 3}) {
        for (qint64 everyDisc : {qint64(0), qint64(5 * 1000 * 1000)}) {
            const SetAside shared = setAside(room, files, everyDisc, 777, digits);
            const SetAside apart = setAside(room, files, lines, everyDisc, 777, digits);
            EXPECT_EQ(shared.aside, apart.aside);
            EXPECT_EQ(shared.discRoom, apart.discRoom);
            EXPECT_EQ(shared.asideBytes, apart.asideBytes);
            qint64 bytes = 777;
            for (size_t i = 0; i < files.size(); ++i) {
                if (shared.aside[i]) {
                    bytes += lines[i];
                    ++asideAny;
                }
            }
            EXPECT_EQ(shared.asideBytes, bytes);
        }
    }
    EXPECT_GT(asideAny, 0);
}

TEST(FileFigures, AFolderOfLongSubFolderNamesIsCrowdedByTheirBytes)
{
    // Sub-folders of long names put their Rock Ridge names into their
    // parent's continuation area: enough of them crowd it. A name of up to
    // 36 characters never needs the area, whatever its characters.
    struct Case {
        QString base; // each sub-folder's name: this and a character of its own
        int count;
        bool crowded;
    };
    for (const Case& c : {Case{times(QStringLiteral("あ"), 35), 400, false}, // 108 bytes: none in the area
                          Case{times(QStringLiteral("あ"), 36), 60, true},   // 111 bytes
                          Case{times(QStringLiteral("é"), 100), 30, true},   // 203 bytes
                          Case{times(QStringLiteral("é"), 100), 5, false},
                          Case{times(QStringLiteral("x"), 119), 60, true}, // 122 bytes
                          Case{times(QStringLiteral("x"), 119), 40, false}}) {
        DiscRoom room(kinds::Family::Full, 1000000000);
        DiscRoom::Files files;
        QStringList fileNames;
        qint64 bound = 0;
        for (int i = 0; i < c.count; ++i) {
            const QString level = c.base + QChar(char16_t(0x4e00 + i));
            bound += burner::continuationBound(level.toUtf8().size());
            files.push_back(room.file(u"a.doc", 10, QStringLiteral("C:\\Docs\\") + level + QStringLiteral("\\"), u"doc"));
            fileNames << QStringLiteral("a.doc");
        }
        ASSERT_EQ(bound > burner::kSoundContinuation, c.crowded) << c.base.size() << " x " << c.count;
        const CrowdedFolders crowded(room, files, [&](size_t i) { return QStringView(fileNames[int(i)]); });
        EXPECT_EQ(crowded.any(), c.crowded) << c.base.size() << " x " << c.count;
        EXPECT_EQ(crowded.guarded().size(), c.crowded ? files.size() : 0);
        for (quint8 g : crowded.guarded())
            EXPECT_EQ(bool(g), c.crowded);
    }
}

TEST(FileFigures, AFolderOfLongFileNamesIsCrowdedByTheirBytesOnTheDisc)
{
    // Files of long names put the rest of their Rock Ridge names into their
    // folder's continuation area; an enciphered copy's name ends in ".dec"
    // besides.
    struct Case {
        QString base; // each file's name: this, a character of its own and ".doc"
        int count;
        kinds::Family family;
        bool crowded;
    };
    // Names of 127 bytes put 51 each into the area, of 109 bytes none (113,
    // and 37, with ".dec"), of 167 bytes 91.
    for (const Case& c : {Case{times(QStringLiteral("é"), 60), 45, kinds::Family::Full, true},
                          Case{times(QStringLiteral("é"), 60), 30, kinds::Family::Full, false},
                          Case{times(QStringLiteral("x"), 102), 60, kinds::Family::Full, false},
                          Case{times(QStringLiteral("x"), 102), 60, kinds::Family::Encrypted, true},
                          Case{times(QStringLiteral("😀"), 40), 30, kinds::Family::Incremental, true}}) {
        DiscRoom room(c.family, 1000000000);
        const QString disc = c.family == kinds::Family::Encrypted ? QStringLiteral(".dec") : QString();
        DiscRoom::Files files;
        QStringList fileNames;
        qint64 bound = 0;
        for (int i = 0; i < c.count; ++i) {
            fileNames << c.base + QChar(char16_t(0x4e00 + i)) + QStringLiteral(".doc");
            bound += burner::continuationBound((fileNames.last() + disc).toUtf8().size());
            files.push_back(room.file(fileNames.last(), 10, u"C:\\Docs\\", u"doc"));
            EXPECT_EQ(files.back().nameBytes, fileNames.last().toUtf8().size());
        }
        EXPECT_EQ(bound > burner::kSoundContinuation, c.crowded) << c.base.size() << " x " << c.count;
        int asked = 0;
        const CrowdedFolders crowded(
            room, files,
            [&](size_t i) {
                ++asked;
                return QStringView(fileNames[int(i)]);
            },
            disc);
        EXPECT_EQ(crowded.any(), c.crowded) << c.base.size() << " x " << c.count;
        EXPECT_EQ(crowded.guarded().size(), c.crowded ? files.size() : 0);
        for (quint8 g : crowded.guarded())
            EXPECT_EQ(bool(g), c.crowded);
        // The names themselves are read only for the files of a crowded
        // folder.
        EXPECT_EQ(asked, c.crowded ? c.count : 0);
    }
}

namespace {

// The first fit written out plainly, each disc looking through the waiting
// files one by one: the grouping's reference, with files of crowded folders
// given back when a disc is full.
DiscGroups plainFirstFit(const GroupingInput& in, qint64 room)
{
    const size_t n = in.own.size();
    std::vector<qint64> alone(n);
    for (size_t i = 0; i < n; ++i) {
        alone[i] = in.own[i];
        for (quint32 k = in.folder[i]; k != GroupingInput::kNoFolder; k = in.parent[k])
            alone[i] += in.folderRoom[k];
    }
    std::vector<quint8> waiting(n, 1);
    std::vector<quint32> heldBy(in.folderRoom.size(), 0);
    size_t left = n;
    DiscGroups out;
    while (left > 0) {
        const quint32 number = quint32(out.discs.size() + 1);
        std::vector<quint32> disc;
        qint64 roomLeft = room;
        size_t pos = 0;
        bool settled = false;
        for (;;) {
            size_t i = pos;
            while (i < n && !(waiting[i] && alone[i] < roomLeft))
                ++i;
            if (i == n) {
                if (settled || !in.settle)
                    break;
                settled = true;
                bool any = false;
                for (quint32 k : disc)
                    any = any || in.guarded[k];
                if (!any)
                    break;
                const std::vector<quint32> back = in.settle(disc);
                if (back.empty())
                    break;
                std::vector<quint32> kept;
                for (quint32 k : disc) {
                    if (std::find(back.begin(), back.end(), k) == back.end()) {
                        kept.push_back(k);
                        continue;
                    }
                    waiting[k] = 1;
                    ++left;
                    roomLeft += in.own[k];
                }
                disc = kept;
                pos = 0;
                continue;
            }
            if (settled && in.guarded[i]) {
                pos = i + 1;
                continue;
            }
            disc.push_back(quint32(i));
            roomLeft -= in.own[i];
            for (quint32 k = in.folder[i]; k != GroupingInput::kNoFolder && heldBy[k] != number; k = in.parent[k]) {
                heldBy[k] = number;
                roomLeft -= in.folderRoom[k];
            }
            waiting[i] = 0;
            --left;
            pos = i + 1;
        }
        if (disc.empty())
            break;
        out.discs.push_back(disc);
        out.used.push_back(room - roomLeft);
    }
    for (size_t i = 0; i < n; ++i) {
        if (waiting[i])
            out.unplaced.push_back(quint32(i));
    }
    return out;
}

} // namespace

TEST(GroupingSettle, FilesGivenBackByAFullDiscWaitAsThePlainFirstFitHasThem)
{
    QRandomGenerator rng(54);
    int givenBack = 0;
    for (int round = 0; round < 400; ++round) {
        const qint64 room = 1000 + rng.bounded(20000);
        GroupingInput in;
        const int nodes = rng.bounded(30);
        for (int k = 0; k < nodes; ++k) {
            in.folderRoom.push_back(1 + rng.bounded(room / 8));
            in.parent.push_back(k == 0 || rng.bounded(3) == 0 ? GroupingInput::kNoFolder : quint32(rng.bounded(k)));
        }
        const int n = rng.bounded(400);
        for (int i = 0; i < n; ++i) {
            in.own.push_back(rng.bounded(10) < 7 ? 1 + rng.bounded(room / 10) : 1 + rng.bounded(room));
            in.folder.push_back(nodes == 0 || rng.bounded(8) == 0 ? GroupingInput::kNoFolder
                                                                 : quint32(rng.bounded(nodes)));
            in.guarded.push_back(rng.bounded(3) == 0 ? 1 : 0);
        }
        // A full disc keeps the first two of its guarded files and gives the
        // others back.
        in.settle = [&in, &givenBack](const std::vector<quint32>& disc) {
            std::vector<quint32> back;
            int seen = 0;
            for (quint32 i : disc) {
                if (in.guarded[i] && ++seen > 2)
                    back.push_back(i);
            }
            givenBack += int(back.size());
            return back;
        };
        const DiscGroups fast = groupIntoDiscs(in, room);
        const DiscGroups plain = plainFirstFit(in, room);
        ASSERT_EQ(fast.discs, plain.discs) << "round " << round;
        ASSERT_EQ(fast.used, plain.used) << "round " << round;
        ASSERT_EQ(fast.unplaced, plain.unplaced) << "round " << round;
    }
    EXPECT_GT(givenBack, 0);
}
