// Folders of many long names: the image library (libisofs 1.5.4) can
// miscount a folder's Rock Ridge continuation area and write every block
// after the directory tree off its address. The burning layer checks each
// tree before it writes and lays a tree out differently where the usual
// layout would be damaged; these discs are read back whole.
#include "BurnerFixture.h"

#include "burner/TreeLayouts.h"
#include "support/DiscImage.h"

#include <QtEndian>

#include <sys/stat.h>

namespace {

// A folder of the image: count files named by name(i), each with bytes of
// its own.
struct Folder {
    QString name;
    int count = 0;
    std::function<QString(int)> fileName;
};

QString numbered(const QString& stem, int i)
{
    return stem + QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
}

// Names of `chars` CJK characters with an extension, as a folder of papers
// or songs in Chinese or Japanese has them (3 bytes a character): the last
// two characters number the file.
std::function<QString(int)> cjkNames(int chars, const QString& extension = QStringLiteral(".pdf"))
{
    return [chars, extension](int i) {
        QString s;
        for (int k = 0; k < chars - 2; ++k)
            s += QChar(char16_t(0x4E00 + (k * 31 + 7) % 500));
        s += QChar(char16_t(0x4E00 + i / 64));
        s += QChar(char16_t(0x4E00 + i % 64));
        return s + extension;
    };
}

// Names of pseudo-random lengths (lo to hi bytes of ASCII letters), the
// same for a seed on every run.
std::function<QString(int)> randomNames(quint32 seed, int lo, int hi)
{
    return [seed, lo, hi](int i) {
        quint32 x = seed * 2654435761u + static_cast<quint32>(i) * 40503u + 1u;
        auto next = [&x] {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            return x;
        };
        const int len = lo + static_cast<int>(next() % static_cast<quint32>(hi - lo + 1)) - 3;
        QString s;
        for (int k = 0; k < len; ++k)
            s += QChar(QLatin1Char(static_cast<char>('a' + next() % 26)));
        return numbered(s, i);
    };
}

struct Case {
    std::string name;
    QVector<Folder> folders;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// The directory records of the root folder of the newest session of an image
// written by the burning layer: the plain ISO 9660 name of each and the
// length of its Rock Ridge PX entry (44 with the inode number of Rock Ridge
// 1.12, 36 in 1.10), read from the bytes as a reader of the disc finds them.
struct RootRecord {
    QByteArray isoName;
    int pxLength = 0;
};

QVector<RootRecord> rootRecords(const QString& image)
{
    QVector<RootRecord> out;
    QFile f(image);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // The volume descriptors of the newest session are at block 16.
    f.seek(16 * 2048);
    const QByteArray pvd = f.read(2048);
    if (pvd.size() != 2048 || pvd.at(0) != 1 || pvd.mid(1, 5) != "CD001")
        return out;
    const uchar* root = reinterpret_cast<const uchar*>(pvd.constData()) + 156;
    const quint32 lba = qFromLittleEndian<quint32>(root + 2);
    const quint32 size = qFromLittleEndian<quint32>(root + 10);
    f.seek(qint64(lba) * 2048);
    const QByteArray dir = f.read(size);
    for (int at = 0; at < dir.size();) {
        const int len = static_cast<uchar>(dir.at(at));
        if (len == 0) { // the rest of this block is unused
            at = (at / 2048 + 1) * 2048;
            continue;
        }
        const int nameLen = static_cast<uchar>(dir.at(at + 32));
        const QByteArray isoName = dir.mid(at + 33, nameLen);
        if (isoName != QByteArray(1, '\0') && isoName != QByteArray(1, '\1')) {
            RootRecord r;
            r.isoName = isoName;
            for (int s = at + 33 + nameLen + (nameLen % 2 ? 0 : 1); s + 4 <= at + len;) {
                const int fieldLen = static_cast<uchar>(dir.at(s + 2));
                if (fieldLen < 4)
                    break;
                if (dir.mid(s, 2) == "PX")
                    r.pxLength = fieldLen;
                s += fieldLen;
            }
            out.append(r);
        }
        at += len;
    }
    return out;
}

class LongNamesTest : public BurnerFixture {
protected:
    // Puts the folders into the image (source files under src/); returns
    // the disc path and source of every file.
    QMap<QString, QString> addFolders(MCDBControl* c, const QVector<Folder>& folders)
    {
        QMap<QString, QString> files;
        int seed = 0;
        for (const Folder& folder : folders) {
            EXPECT_EQ(1, c->CreateDir(QStringLiteral("\\"), folder.name));
            for (int i = 0; i < folder.count; ++i) {
                const QString name = folder.fileName(i);
                const QString src = source(folder.name + QLatin1Char('/') + name, pattern(100 + (i % 50) * 97, ++seed));
                EXPECT_EQ(1, c->InsertFile(QLatin1Char('\\') + folder.name, src));
                files.insert(QLatin1Char('/') + folder.name + QLatin1Char('/') + name, src);
            }
        }
        return files;
    }

    // Every file of the newest session has its name and its bytes.
    void expectReadsBack(const QMap<QString, QString>& files)
    {
        const QString out = tmp.filePath(QStringLiteral("readback-%1").arg(++m_readBacks));
        QString error;
        ASSERT_TRUE(discimage::extract(image(), out, &error)) << error.toStdString();
        QStringList onDisc = BurnerFixture::files(image());
        EXPECT_EQ(files.keys(), onDisc);
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            QString why;
            EXPECT_TRUE(discimage::sameBytes(it.value(), out + it.key(), &why)) << why.toStdString();
        }
    }

private:
    int m_readBacks = 0;
};

class LongNamesCase : public LongNamesTest, public ::testing::WithParamInterface<Case> {};

} // namespace

TEST_P(LongNamesCase, BurnsAndReadsBackWithEveryNameAndByte)
{
    auto c = control();
    c->VolumeId = QStringLiteral("long names");
    const QMap<QString, QString> files = addFolders(c.get(), GetParam().folders);
    const qint64 size = c->ImageSize();
    ASSERT_TRUE(burn(c.get())) << c->ErrorString().toStdString();
    // The size the windows were told is the size written.
    EXPECT_EQ(size, c->BlocksWritten());
    EXPECT_EQ(1, c->SessionsOnDisc());
    expectReadsBack(files);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, LongNamesCase,
    ::testing::Values(
        Case{"TwoHundredNamesOf95AccentedLetters",
             {{QStringLiteral("d"), 200, [](int i) { return numbered(QStringLiteral("é").repeated(95), i); }}}},
        Case{"ThirtyTwoAsciiNamesOf200Bytes",
             {{QStringLiteral("ascii"), 32, [](int i) { return numbered(QString(197, QLatin1Char('a')), i); }}}},
        Case{"NamesOfMixedLengths", {{QStringLiteral("mixed"), 200, randomNames(3, 120, 250)}}},
        Case{"OtherNamesOfMixedLengths", {{QStringLiteral("mixed"), 200, randomNames(5, 120, 250)}}},
        Case{"TwoSuchFoldersAndAShortOne",
             {{QStringLiteral("one"), 200, [](int i) { return numbered(QStringLiteral("é").repeated(95), i); }},
              {QStringLiteral("two"), 32, [](int i) { return numbered(QString(197, QLatin1Char('b')), i); }},
              {QStringLiteral("short"), 20, [](int i) { return numbered(QStringLiteral("s"), i); }}}},
        // Folders that Rock Ridge 1.12 and 1.10, with ";1" and without,
        // all damage: other plain ISO 9660 names hold them.
        Case{"TwentyFourNamesOf81CjkCharacters", {{QStringLiteral("papers"), 24, cjkNames(81)}}},
        Case{"SixHundredNamesOf60CjkCharacters", {{QStringLiteral("songs"), 600, cjkNames(60)}}},
        Case{"BothOnOneDisc",
             {{QStringLiteral("papers"), 24, cjkNames(81)}, {QStringLiteral("songs"), 600, cjkNames(60)}}}),
    caseName<Case>);

// A folder no layout of the library writes whole.
const Folder kCrowded{QStringLiteral("d"), 600, [](int i) { return numbered(QStringLiteral("é").repeated(100), i); }};

TEST_F(LongNamesTest, ATreeNoLayoutCanWriteFailsBeforeAByteReachesTheDisc)
{
    auto c = control();
    const qint64 total = c->TotalBlocksOnDisc();
    addFolders(c.get(), {kCrowded});
    // The image still has a size; only its write fails.
    EXPECT_GT(c->ImageSize(), 160);
    QSignalSpy done(c.get(), &MCDBControl::OnWriteDone);
    ASSERT_EQ(1, c->Burn()) << c->ErrorString().toStdString();
    ASSERT_TRUE(done.wait(10000));
    EXPECT_FALSE(done.wait(300)); // exactly one done event
    ASSERT_EQ(1, done.size());
    EXPECT_TRUE(done.first().at(1).toBool());
    EXPECT_TRUE(c->ErrorString().contains(QStringLiteral("too many long names"))) << c->ErrorString().toStdString();
    // The windows read a failed write as every failed write.
    EXPECT_EQ(MCDBControl::StateBurnError, c->State());
    EXPECT_EQ(0, c->State());
    EXPECT_EQ(0, c->SessionsOnDisc());
    EXPECT_EQ(total, c->FreeBlocksOnDisc());
    struct stat st;
    ASSERT_EQ(0, ::stat(QFile::encodeName(image()).constData(), &st));
    EXPECT_LT(static_cast<qint64>(st.st_blocks) * 512, 1 << 20); // nothing was written

    // The drive and the control go on: a tree that lays out burns.
    c->ClearAll();
    const QMap<QString, QString> files =
        addFolders(c.get(), {{QStringLiteral("ok"), 3, [](int i) { return numbered(QStringLiteral("f"), i); }}});
    ASSERT_TRUE(burn(c.get())) << c->ErrorString().toStdString();
    expectReadsBack(files);
}

TEST_F(LongNamesTest, ATreeThatWorksTodayKeepsRockRidge112AndItsIsoNames)
{
    auto c = control();
    // Ordinary names, and a few long ones whose continuation areas cross a
    // block boundary and are laid out soundly all the same.
    QMap<QString, QString> files = addFolders(
        c.get(),
        {{QStringLiteral("docs"), 150,
          [](int i) { return numbered(QStringLiteral("report "), i) + QStringLiteral(".doc"); }},
         {QStringLiteral("long"), 20, [](int i) { return numbered(QStringLiteral("é").repeated(95), i); }}});
    for (const QString& name : {QStringLiteral("a.txt"), QStringLiteral("b.csv")}) {
        const QString src = source(name, name.toUtf8());
        ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), src));
        files.insert(QLatin1Char('/') + name, src);
    }
    ASSERT_TRUE(burn(c.get())) << c->ErrorString().toStdString();
    const QVector<RootRecord> records = rootRecords(image());
    ASSERT_EQ(4, records.size());
    for (const RootRecord& r : records) {
        SCOPED_TRACE(r.isoName.toStdString());
        EXPECT_EQ(44, r.pxLength); // Rock Ridge 1.12: PX with the inode number
        if (!r.isoName.startsWith("DOCS") && !r.isoName.startsWith("LONG")) {
            EXPECT_TRUE(r.isoName.endsWith(";1")); // plain ISO 9660 names with their version
        }
    }
    expectReadsBack(files);
}

TEST_F(LongNamesTest, AFolderNoLayoutWritesWholeKeepsWhatOneLayoutWritesAndNamesTheRest)
{
    auto c = control();
    c->SkipLongFilename = true;
    // The crowded folder and a folder of ordinary names beside it.
    QMap<QString, QString> files = addFolders(
        c.get(), {kCrowded, {QStringLiteral("plain"), 30, [](int i) { return numbered(QStringLiteral("note "), i); }}});
    const QVector<MCDBControl::LeftOutFile> out = c->SkipUnwritableFolders();
    ASSERT_FALSE(out.isEmpty());
    ASSERT_LT(out.size(), kCrowded.count);
    // The files added last go first, each named by its source and folder;
    // nothing of the other folder goes.
    QStringList gone;
    for (const MCDBControl::LeftOutFile& f : out) {
        EXPECT_EQ(f.discFolder, QStringLiteral("/d"));
        gone << f.source;
    }
    for (int i = kCrowded.count - int(out.size()); i < kCrowded.count; ++i) {
        const QString path = QStringLiteral("/d/") + kCrowded.fileName(i);
        EXPECT_TRUE(gone.contains(files.value(path))) << i;
        files.remove(path);
    }
    // What is left burns in one of the layouts and reads back whole; asked
    // again, nothing more goes.
    EXPECT_TRUE(c->SkipUnwritableFolders().isEmpty());
    const qint64 size = c->ImageSize();
    ASSERT_TRUE(burn(c.get())) << c->ErrorString().toStdString();
    EXPECT_EQ(size, c->BlocksWritten());
    expectReadsBack(files);
}

TEST_F(LongNamesTest, NothingIsLeftOutUnlessAsked)
{
    auto c = control();
    addFolders(c.get(), {kCrowded});
    // Without SkipLongFilename (the test burn) the tree stays as it is.
    EXPECT_TRUE(c->SkipUnwritableFolders().isEmpty());
    // A tree every folder of which one layout writes: nothing goes.
    auto d = control();
    d->SkipLongFilename = true;
    addFolders(d.get(), {{QStringLiteral("papers"), 24, cjkNames(81)}, {QStringLiteral("songs"), 600, cjkNames(60)}});
    EXPECT_TRUE(d->SkipUnwritableFolders().isEmpty());
}

TEST_F(LongNamesTest, TheFitOfAFolderIsWhatTheLibraryWritesInOneLayout)
{
    // 200 names of 81 CJK characters: no layout writes them in one folder.
    burner::FolderNames folder;
    for (int i = 0; i < 200; ++i)
        folder.entries.push_back({cjkNames(81)(i).toUtf8(), false});
    const burner::FolderFit fit = burner::fitFolders({folder});
    ASSERT_EQ(fit.kept.size(), 1);
    const int kept = fit.kept.at(0);
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 200);
    EXPECT_NE(fit.layouts, 0u);
    // A disc of those first names is written soundly and reads back.
    auto c = control();
    const QMap<QString, QString> files = addFolders(c.get(), {{QStringLiteral("papers"), kept, cjkNames(81)}});
    ASSERT_TRUE(burn(c.get())) << c->ErrorString().toStdString();
    expectReadsBack(files);

    // A folder that must keep its entries narrows the layouts for the next:
    // the two together keep no more than one layout writes.
    burner::FolderNames fixed;
    for (int i = 0; i < 24; ++i)
        fixed.fixed.push_back({cjkNames(81)(i).toUtf8(), false});
    const burner::FolderFit both = burner::fitFolders({fixed, folder});
    EXPECT_NE(both.layouts, 0u);
    ASSERT_GT(both.kept.at(1), 0);
    EXPECT_LT(both.kept.at(1), 200);
    c.reset();
    ASSERT_TRUE(burner::VirtualDrives::insertBlank(driveName));
    auto d = control();
    const QMap<QString, QString> two = addFolders(
        d.get(), {{QStringLiteral("a"), 24, cjkNames(81)}, {QStringLiteral("b"), both.kept.at(1), cjkNames(81)}});
    ASSERT_TRUE(burn(d.get())) << d->ErrorString().toStdString();
    expectReadsBack(two);
    // Short names never need a look: their bound is nothing.
    EXPECT_EQ(burner::continuationBound(109), 0);
    EXPECT_EQ(burner::continuationBound(247), 171);
}
