// The lists as the viewer reads them: the fields of a line, the records it
// keeps and those it shows as damaged, the sizes, the session rules and the
// disc information. No window.
#include "base/ListFile.h"
#include "base/PlaceMap.h"
#include "support/QtPrint.h"
#include "viewer/DiscInfo.h"
#include "viewer/DiscLists.h"
#include "viewer/DiscVerify.h"
#include "viewer/ViewerModels.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace viewer;

namespace {

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

} // namespace

TEST(ListRecords, DamagedRecordsAreKeptButNeverTakenAsFiles)
{
    QTemporaryDir dir;
    // Good records and one of every kind of damage, one a line.
    const QByteArray list =
        "\"good.doc\",\"100\",\"C:\\Docs\\\",\"doc\",\"01/02/2024\"\r\n"
        "\"missing.doc\",\"100\",\"C:\\Docs\\\",\"doc\"\r\n"                       // a field missing
        "\"extra.doc\",\"100\",\"C:\\Docs\\\",\"doc\",\"01/02/2024\",\"x\"\r\n"     // one too many
        "\"stray\"quote.doc\",\"100\",\"C:\\Docs\\\",\"doc\",\"01/02/2024\"\r\n"    // stray quote
        "\"up.doc\",\"100\",\"C:\\Docs\\..\\..\\etc\\\",\"doc\",\"01/02/2024\"\r\n" // ".." in the folder
        "\"rel.doc\",\"100\",\"Docs\\\",\"doc\",\"01/02/2024\"\r\n"                 // no drive
        "\"sep\\name.doc\",\"100\",\"C:\\Docs\\\",\"doc\",\"01/02/2024\"\r\n"      // a separator in the name
        "\"..\",\"100\",\"C:\\Docs\\\",\"doc\",\"01/02/2024\"\r\n"                   // a name that is a folder step
        "\"size.doc\",\"1e3\",\"C:\\Docs\\\",\"doc\",\"01/02/2024\"\r\n"            // a size that is no number
        "\"ext.doc\",\"100\",\"C:\\Docs\\\",\"../x\",\"01/02/2024\"\r\n"            // an extension no folder can be
        "\"noext\",\"7\",\"C:\\\",\"\",\"01/02/2024\"\r\n"                           // no extension: sound
        "\"Ünïcode, \"\"quoted\"\".txt\",\"5\",\"C:\\Ä\\\",\"txt\",\"01/02/2024\"\r\n"
        "\"big.iso\",\"123456789012\",\"C:\\\",\"iso\",\"01/02/2024\"\r\n";
    const QString path = writeFile(dir, QStringLiteral("Fullbackuplist1.csv"), list);
    ListStore store;
    const ListStore::LoadResult r = store.load(path, ListStore::Layout::DiscList);
    ASSERT_TRUE(r.opened);
    EXPECT_FALSE(r.readFailed);
    EXPECT_EQ(r.records, 13);
    EXPECT_EQ(r.damaged, 9);
    ASSERT_EQ(store.count(), 13);

    const bool damaged[] = {false, true, true, true, true, true, true, true, true, true, false, false, false};
    for (int i = 0; i < 13; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(store.damaged(i), damaged[i]) << store.nameText(i).toStdString();
        if (damaged[i]) {
            // Shown for what it is, with no folder, extension or size to use.
            EXPECT_TRUE(store.nameText(i).startsWith(QStringLiteral("Damaged list record %1 (").arg(i + 1)));
            EXPECT_TRUE(store.folder(i).isEmpty());
            EXPECT_TRUE(store.extension(i).isEmpty());
            EXPECT_EQ(store.size(i), -1);
        }
    }
    EXPECT_EQ(store.nameText(0), QStringLiteral("good.doc"));
    EXPECT_EQ(store.folder(0), QStringLiteral("C:\\Docs\\"));
    EXPECT_EQ(store.size(0), 100);
    EXPECT_EQ(store.paddedSize(0), QStringLiteral("00000000100"));
    EXPECT_TRUE(store.nameText(4).contains(QLatin1String("a folder that is not a drive folder")));
    EXPECT_EQ(store.nameText(11), QStringLiteral("Ünïcode, \"quoted\".txt"));
    EXPECT_EQ(store.folder(11), QStringLiteral("C:\\Ä\\"));
    // A twelve-digit size keeps all its digits.
    EXPECT_EQ(store.paddedSize(12), QStringLiteral("123456789012"));
    EXPECT_EQ(store.sizeText(12), QStringLiteral("123456789012"));
}

TEST(ListRecords, ALineLongerThanAnyRecordIsCutAndTheNextRecordsAreRead)
{
    QTemporaryDir dir;
    // 5 MB without a line end, between two sound records.
    const QByteArray sound = "\"a.txt\",\"1\",\"C:\\\",\"txt\",\"01/02/2024\"\r\n";
    const QString path =
        writeFile(dir, QStringLiteral("Fullbackuplist1.csv"), sound + QByteArray(5 << 20, 'x') + "\r\n" + sound);
    ListStore store;
    const ListStore::LoadResult r = store.load(path, ListStore::Layout::DiscList);
    EXPECT_FALSE(r.readFailed);
    ASSERT_EQ(store.count(), 3);
    EXPECT_FALSE(store.damaged(0));
    EXPECT_TRUE(store.damaged(1));
    EXPECT_TRUE(store.nameText(1).contains(QLatin1String("longer than any record")));
    EXPECT_LT(store.nameText(1).size(), 300);
    EXPECT_FALSE(store.damaged(2));
    EXPECT_EQ(store.nameText(2), QStringLiteral("a.txt"));
}

TEST(ListRecords, TheIncrementalCompleteListEndsAtItsFirstRecordWithoutAName)
{
    QTemporaryDir dir;
    const QString path = writeFile(
        dir, QStringLiteral("IncFulllist.csv"),
        "\"a.txt\",\"1\",\"C:\\\",\"txt\",\"1/2/2024\",\"1/1/2024\",\"Disk 1\"\r\n"
        "\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n"
        "\"b.txt\",\"1\",\"C:\\\",\"txt\",\"1/2/2024\",\"1/1/2024\",\"Disk 1\"\r\n");
    ListStore store;
    store.load(path, ListStore::Layout::IncrementalCompleteList);
    ASSERT_EQ(store.count(), 1);
    EXPECT_EQ(store.discText(0), QStringLiteral("Disk 1"));
    EXPECT_EQ(store.date(0), QString()); // the incremental complete list shows no date
}

// Every field of every record of each layout, where neighbouring records
// share their texts and where they do not, with a damaged record between
// them and the same texts again after it.
TEST(ListRecords, EachLayoutKeepsEveryFieldOfEveryRecord)
{
    struct Row {
        const char* name;
        qint64 size;
        const char* folder;
        const char* extension;
        const char* date;
        const char* created; // the incremental complete list's second date
        const char* disc;
    };
    const Row rows[] = {
        {"a.txt", 1, "C:\\Docs\\", "txt", "01/02/2024", "01/01/2024", "Disk 1"},
        {"b.txt", 22, "C:\\Docs\\", "txt", "01/02/2024", "01/01/2024", "Disk 1"},
        {"c.doc", 333, "C:\\Work\\", "doc", "02/02/2024", "02/01/2024", "Disk 2"},
        {"d.txt", 0, "C:\\Docs\\", "txt", "01/02/2024", "01/01/2024", "Disk 1"},
        {"x.txt", -1, "C:\\Docs\\", "txt", "01/02/2024", "01/01/2024", "Disk 1"}, // a size that is no number
        {"e.doc", 4444, "C:\\Work\\", "doc", "02/02/2024", "02/01/2024", "Disk 2"},
        {"f", 5, "C:\\", "", "03/02/2024", "03/01/2024", "Disk 10"},
        {"g.doc", 6, "C:\\Work\\", "doc", "01/02/2024", "01/01/2024", "Disk 1"},
        {"Grüße.txt", 7, "C:\\Ä\\", "txt", "01/02/2024", "01/01/2024", "Disk 1"},
    };
    using Layout = ListStore::Layout;
    for (const Layout layout : {Layout::DiscList, Layout::CompleteList, Layout::IncrementalCompleteList}) {
        SCOPED_TRACE(int(layout));
        QByteArray list;
        for (const Row& r : rows) {
            const QByteArray size = r.size < 0 ? QByteArray("12x") : QByteArray::number(r.size);
            list += "\"" + QByteArray(r.name) + "\",\"" + size + "\",\"" + r.folder + "\",\""
                + r.extension + "\",\"" + r.date + "\"";
            if (layout == Layout::CompleteList)
                list += ",\"" + QByteArray(r.disc) + "\"";
            else if (layout == Layout::IncrementalCompleteList)
                list += ",\"" + QByteArray(r.created) + "\",\"" + r.disc + "\"";
            list += "\r\n";
        }
        QTemporaryDir dir;
        ListStore store;
        const ListStore::LoadResult r = store.load(writeFile(dir, QStringLiteral("list.csv"), list), layout);
        EXPECT_EQ(r.records, 9);
        EXPECT_EQ(r.damaged, 1);
        ASSERT_EQ(store.count(), 9);
        for (int i = 0; i < store.count(); ++i) {
            const Row& row = rows[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(store.damaged(i), row.size < 0);
            if (row.size < 0)
                continue;
            EXPECT_EQ(store.nameText(i), QString::fromUtf8(row.name));
            EXPECT_EQ(store.size(i), row.size);
            EXPECT_EQ(store.folder(i), QString::fromUtf8(row.folder));
            EXPECT_EQ(store.extension(i), QString::fromUtf8(row.extension));
            EXPECT_EQ(store.date(i), layout == Layout::IncrementalCompleteList ? QString() : QString::fromUtf8(row.date));
            EXPECT_EQ(store.discText(i), layout == Layout::DiscList ? QString() : QString::fromUtf8(row.disc));
        }
    }
}

TEST(ListRecords, AListThatCannotBeOpenedSaysSo)
{
    ListStore store;
    const ListStore::LoadResult r = store.load(QStringLiteral("/nonexistent/Fulllist.csv"),
                                               ListStore::Layout::CompleteList);
    EXPECT_FALSE(r.opened);
    EXPECT_EQ(store.count(), 0);
}

TEST(ListRecords, SizesAboveElevenDigitsKeepNumericOrderInTheDiscList)
{
    QTemporaryDir dir;
    QByteArray list;
    const QList<qint64> sizes = {500, 123456789012LL, 99999999999LL, 2000, 1000000000000LL, 0};
    for (qint64 s : sizes)
        list += "\"f" + QByteArray::number(s) + ".bin\",\"" + QByteArray::number(s) + "\",\"C:\\\",\"bin\",\"x\"\r\n";
    const QString path = writeFile(dir, QStringLiteral("Fullbackuplist1.csv"), list);
    ListStore store;
    store.load(path, ListStore::Layout::DiscList);
    DiscFileModel model(store);
    std::vector<DiscFileModel::Row> rows;
    for (int i = 0; i < store.count(); ++i)
        rows.push_back({quint32(i), false});
    model.setRows(rows);
    model.sortBy(DiscFileModel::SortKey::Size);
    QList<qint64> got;
    for (const auto& r : model.rows())
        got << store.size(int(r.record));
    EXPECT_EQ(got, (QList<qint64>{0, 500, 2000, 99999999999LL, 123456789012LL, 1000000000000LL}));
}

// The pool the store keeps its folders, extensions, dates and disc texts in:
// one id for each text, the same id whenever its bytes come again, however
// many texts it holds (its table grows as it fills) and whatever they hold.
TEST(ListRecords, TheTextPoolKeepsEachTextOnceUnderOneId)
{
    TextPool pool;
    // Texts that differ in one byte, in length only, by a leading mark, or
    // not in UTF-8 at all; and thousands of folders as a large list has them.
    QList<QByteArray> texts = {QByteArray(),
                               "C:\\",
                               "C:\\Docs\\",
                               "C:\\Docs\\W\\",
                               "C:\\Docs\\X\\",
                               "C:\\Docs\\X\\\\",
                               "doc",
                               "Doc",
                               "\xef\xbb\xbf" "bom",
                               "bom",
                               "caf\xc3\xa9",
                               "caf\xe9",
                               QByteArray("a\0b", 3),
                               QByteArray("a\0c", 3),
                               QByteArray(5000, 'x')};
    for (int i = 0; i < 5000; ++i)
        texts << "C:\\Users\\Owner\\P" + QByteArray::number(i / 100) + "\\Sub" + QByteArray::number(i % 100) + "\\";
    QList<quint32> ids;
    for (const QByteArray& t : std::as_const(texts))
        ids << pool.intern(QByteArrayView(t));
    ASSERT_EQ(pool.size(), texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(ids[i], quint32(i)) << texts[i].left(40).toStdString();
        // Asked again, in the other order too: the id it had.
        const qsizetype j = texts.size() - 1 - i;
        EXPECT_EQ(pool.intern(QByteArrayView(texts[j])), ids[j]) << texts[j].left(40).toStdString();
        EXPECT_EQ(pool.text(ids[i]), listfile::decodeText(texts[i]));
    }
    EXPECT_EQ(pool.size(), texts.size());
    EXPECT_EQ(pool.text(ids[8]), QStringLiteral("\uFEFFbom"));
    EXPECT_EQ(pool.text(ids[10]), QStringLiteral("caf\u00E9"));
    EXPECT_EQ(pool.intern(QStringLiteral("caf\u00E9")), ids[10]);
    EXPECT_EQ(pool.intern(QStringLiteral("C:\\Users\\Owner\\P49\\Sub99\\")), ids.back());

    // Emptied, it starts again from 0.
    pool.clear();
    EXPECT_EQ(pool.size(), 0);
    EXPECT_EQ(pool.intern(QByteArrayView("doc")), 0u);
    EXPECT_EQ(pool.intern(QByteArrayView()), 1u);
    EXPECT_EQ(pool.intern(QByteArrayView("doc")), 0u);
    EXPECT_EQ(pool.text(0), QStringLiteral("doc"));
}

TEST(DiscInformationFile, CaptionAndPlace)
{
    QTemporaryDir dir;
    writeFile(dir, QStringLiteral("DISK.NFO"), "\"FullBackup Manual\"\r\n\"10 of 12\"\r\n\"Dated 14/05/2011\"\r\n");
    const DiscInformation info = readDiscInformation(dir.path());
    EXPECT_EQ(captionOf(info), QStringLiteral("  FullBackup Manual  [10 of 12]  Dated 14/05/2011"));
    const struct {
        QString place;
        std::optional<int> disc, set;
    } cases[] = {
        {QStringLiteral("2 of 3"), 2, 3},
        {QStringLiteral("10 of 12"), 10, 12},
        {QStringLiteral("1 of 1"), 1, 1},
        {QStringLiteral("disc two"), std::nullopt, std::nullopt}, // no "of"
        {QStringLiteral("x of y"), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place.toStdString());
        const DiscPlace p = parseDiscPlace(c.place);
        EXPECT_EQ(p.discNumber, c.disc);
        EXPECT_EQ(p.discsInSet, c.set);
    }
    // A missing file, or one without a second item, gives no place.
    QTemporaryDir empty;
    EXPECT_TRUE(readDiscInformation(empty.path()).place.isEmpty());
    writeFile(empty, QStringLiteral("disk.nfo"), "\"only one item\"\r\n");
    EXPECT_TRUE(readDiscInformation(empty.path()).place.isEmpty());
}

// A caption shows each item of DISK.NFO whole up to what a caption can
// show, and the start of a longer one: a title of megabytes is more than a
// window system takes.
TEST(DiscInformationFile, TheCaptionShowsEachItemAsFarAsItCan)
{
    DiscInformation info;
    info.kind = QString(listfile::kLongestLine, QLatin1Char('F'));
    info.place = QStringLiteral("1 of 1");
    info.dated = QString(kShownItemLength, QLatin1Char('D'));
    EXPECT_EQ(captionOf(info), QStringLiteral("  ") + QString(kShownItemLength - 1, QLatin1Char('F')) + QChar(0x2026)
                                   + QStringLiteral("  [1 of 1]  ") + info.dated);
    // A character of two UTF-16 units is never cut in two.
    const QString clef = QStringLiteral("\U0001D11E");
    info.kind = QString(kShownItemLength - 2, QLatin1Char('x')) + clef + clef;
    EXPECT_EQ(shownItem(info.kind), QString(kShownItemLength - 2, QLatin1Char('x')) + QChar(0x2026));
    info.kind = QString(kShownItemLength - 3, QLatin1Char('x')) + clef + clef;
    EXPECT_EQ(shownItem(info.kind), QString(kShownItemLength - 3, QLatin1Char('x')) + clef + QChar(0x2026));
}

// A DISK.NFO that is there but cannot give the disc's place in its set is
// damaged, and says why; a missing one is only missing.
TEST(DiscInformationFile, ADamagedFileSaysWhy)
{
    const struct {
        const char* what;
        QByteArray bytes; // empty: no file
        QString damage;
    } cases[] = {
        {"sound", "\"FullBackup Manual\"\r\n\"2 of 3\"\r\n\"Dated 14/05/2011\"\r\n", QString()},
        {"sound, without its date", "\"FullBackup Manual\"\r\n\"1 of 1\"\r\n", QString()},
        {"missing", QByteArray(), QString()},
        {"one item", "\"FullBackup Manual\"\r\n",
         QStringLiteral("DISK.NFO ends before the line that gives the Disk's number")},
        {"an empty second item", "\"FullBackup Manual\"\r\n\"\"\r\n\"Dated 1/1/2024\"\r\n",
         QStringLiteral("DISK.NFO ends before the line that gives the Disk's number")},
        {"no \"of\"", "\"FullBackup Manual\"\r\n\"disc two\"\r\n",
         QStringLiteral("Line 2 of DISK.NFO reads \"disc two\" where the Disk's number in its set belongs, such as "
                        "\"1 of 2\"")},
        {"no number of discs", "\"FullBackup Manual\"\r\n\"2 of\"\r\n",
         QStringLiteral("Line 2 of DISK.NFO reads \"2 of\" where the Disk's number in its set belongs, such as "
                        "\"1 of 2\"")},
        {"disc 0", "\"FullBackup Manual\"\r\n\"0 of 1\"\r\n",
         QStringLiteral("Line 2 of DISK.NFO reads \"0 of 1\" where the Disk's number in its set belongs, such as "
                        "\"1 of 2\"")},
        {"a control character shown", "\"FullBackup Manual\"\r\n\"\t of 2\"\r\n",
         QStringLiteral("Line 2 of DISK.NFO reads \"<TAB> of 2\" where the Disk's number in its set belongs, such as "
                        "\"1 of 2\"")},
        {"a disc number larger than the set's", "\"FullBackup Manual\"\r\n\"2 of 1\"\r\n",
         QStringLiteral("Line 2 of DISK.NFO reads \"2 of 1\", a Disk number larger than the number of Disks in its set")},
        {"sound, its items on one line", "\"FullBackup Manual\",\"2 of 3\",\"Dated 14/05/2011\"\r\n", QString()},
        // A line is read as a list's line is: no longer than the longest a
        // list holds, whatever the file holds.
        {"a first line of 20 MB", QByteArray(20 << 20, 'F') + "\r\n\"1 of 1\"\r\n",
         QStringLiteral("Line 1 of DISK.NFO is longer than any line Corvane writes")},
        {"a second line without its end", "\"FullBackup Manual\"\r\n\"1 of 1" + QByteArray(100000, ' '),
         QStringLiteral("Line 2 of DISK.NFO is longer than any line Corvane writes")},
        {"sound, a long first line a list could hold",
         "\"" + QByteArray(listfile::kLongestLine - 2, 'F') + "\"\r\n\"1 of 1\"\r\n", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        if (!c.bytes.isEmpty())
            writeFile(dir, QStringLiteral("DISK.NFO"), c.bytes);
        EXPECT_EQ(readDiscInformation(dir.path()).damage, c.damage);
    }
    QTemporaryDir dir;
    writeFile(dir, QStringLiteral("Disk.Nfo"), QByteArray());
    EXPECT_EQ(readDiscInformation(dir.path()).damage, QStringLiteral("DISK.NFO is empty"));
    if (::geteuid() != 0) { // a file its reader may not open
        QFile::setPermissions(dir.filePath(QStringLiteral("Disk.Nfo")), QFileDevice::WriteOwner);
        EXPECT_TRUE(readDiscInformation(dir.path()).damage.startsWith(QLatin1String("DISK.NFO cannot be read: ")));
    }
}

// The records a set's list gives one disc are counted as the viewer reads
// the list: a damaged line names no disc, the incremental list ends at its
// first record without a name. Each record is judged as a list's load
// judges it, and a sound one that gives a disc the set has not is counted
// apart.
TEST(SetLists, TheRecordsOfOneDiscAreCountedAndTheOthersJudged)
{
    QTemporaryDir dir;
    const QByteArray full = "\"a.doc\",\"1\",\"C:\\\",\"doc\",\"01/02/2024\",\"Disk 1\"\r\n"
                            "\"b.doc\",\"1\",\"C:\\\",\"doc\",\"01/02/2024\",\"Disk 2\"\r\n"
                            "\"c.doc\",\"1\",\"C:\\\",\"doc\",\"01/02/2024\",\"Disk 1\"\r\n"
                            "\"d\"x.doc\",\"1\",\"C:\\\",\"doc\",\"01/02/2024\",\"Disk 1\"\r\n" // a stray quote
                            "\"e.doc\",\"1\",\"C:\\\",\"doc\",\"Disk 1\"\r\n"                  // a field short
                            "\"f.doc\",\"1\",\"C:\\\",\"doc\",\"01/02/2024\",\"Disk 11\"\r\n"
                            "\r\n"
                            "\"g.doc\",\"1\",\"C:\\\",\"doc\",\"01/02/2024\",\"Disk 1\"\r\n"
                            "\"h.doc\",\"x\",\"C:\\\",\"doc\",\"01/02/2024\",\"Disk 1\"\r\n"        // no size
                            "\"i.doc\",\"1\",\"C:\\..\\\",\"doc\",\"01/02/2024\",\"Disk 1\"\r\n"    // a folder of ".."
                            "\"j.doc\",\"1\",\"C:\\\",\"d/c\",\"01/02/2024\",\"Disk 1\"\r\n"      // no extension's
                            "\"k.doc\",\"1\",\"C:\\\",\"doc\",\"01/02/2024\",\"Disk 02\"\r\n"
                            "\"l.doc\",\"1\",\"C:\\\",\"doc\",\"01/02/2024\",\"Disc 1\"";
    const QString fullList = writeFile(dir, QStringLiteral("Fulllist.csv"), full);
    const auto layout = ListStore::Layout::CompleteList;
    SetListSurvey s = surveySetList(fullList, layout, 1, 2);
    EXPECT_TRUE(s.read.opened);
    EXPECT_EQ(s.read.records, 12);
    EXPECT_EQ(s.ofDisc, 3);
    EXPECT_EQ(s.read.damaged, 5);
    EXPECT_EQ(s.read.damagedNumbers, (QList<qint64>{4, 5, 8, 9, 10}));
    // "Disk 11", "Disk 02" and "Disc 1" name no disc of a set of 2.
    EXPECT_EQ(s.otherDisc, 3);
    EXPECT_EQ(s.otherDiscNumbers, (QList<qint64>{6, 11, 12}));
    EXPECT_EQ(s.otherDiscText, QStringLiteral("Disk 11"));
    // The load of the list judges the same records damaged.
    ListStore store;
    const ListStore::LoadResult loaded = store.load(fullList, layout);
    EXPECT_EQ(loaded.records, s.read.records);
    EXPECT_EQ(loaded.damagedNumbers, s.read.damagedNumbers);
    EXPECT_EQ(surveySetList(fullList, layout, 2, 2).ofDisc, 1);
    // A set of 11 has a disc 11; without the set's size no disc is judged.
    EXPECT_EQ(surveySetList(fullList, layout, 1, 11).otherDisc, 2);
    EXPECT_EQ(surveySetList(fullList, layout, 1, 0).otherDisc, 0);

    const QString inc = writeFile(dir, QStringLiteral("IncFulllist.csv"),
                                  "\"a.doc\",\"1\",\"C:\\\",\"doc\",\"1/2/2024\",\"1/1/2024\",\"Disk 1\"\r\n"
                                  "\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n"
                                  "\"b.doc\",\"1\",\"C:\\\",\"doc\",\"1/2/2024\",\"1/1/2024\",\"Disk 1\"\r\n");
    s = surveySetList(inc, ListStore::Layout::IncrementalCompleteList, 1, 1);
    EXPECT_EQ(s.ofDisc, 1);
    EXPECT_EQ(s.read.records, 1);
    // Whatever the disc of the record without a name, the list ends there;
    // a name that only starts with a quote is a name.
    const QString inc2 = writeFile(dir, QStringLiteral("IncFulllist2.csv"),
                                   "\"\"\"a\"\".doc\",\"1\",\"C:\\\",\"doc\",\"1/2/2024\",\"1/1/2024\",\"Disk 1\"\r\n"
                                   " \"\" ,\"1\",\"C:\\\",\"doc\",\"1/2/2024\",\"1/1/2024\",\"Disk 2\"\r\n"
                                   "\"b.doc\",\"1\",\"C:\\\",\"doc\",\"1/2/2024\",\"1/1/2024\",\"Disk 1\"\r\n");
    EXPECT_EQ(surveySetList(inc2, ListStore::Layout::IncrementalCompleteList, 1, 1).ofDisc, 1);
    s = surveySetList(inc2, layout, 1, 1); // 7 fields: not this layout
    EXPECT_EQ(s.ofDisc, 0);
    EXPECT_EQ(s.read.damaged, 3);
    s = surveySetList(dir.filePath(QStringLiteral("none.csv")), layout, 1, 1);
    EXPECT_FALSE(s.read.opened);
    EXPECT_EQ(s.ofDisc, 0);
}

// A record of the folder and name of one before it names no other file;
// another folder, another letter case or a damaged record does.
TEST(SetLists, TheFilesADiscListNamesAreCountedOnceEach)
{
    QTemporaryDir dir;
    const QString list = writeFile(dir, QStringLiteral("Fullbackuplist1.csv"),
                                   "\"a.doc\",\"1\",\"C:\\Docs\\\",\"doc\",\"01/02/2024\"\r\n"
                                   "\"a.doc\",\"1\",\"C:\\Docs\\\",\"doc\",\"01/02/2024\"\r\n"  // listed twice
                                   "\"a.doc\",\"1\",\"D:\\Docs\\\",\"doc\",\"01/02/2024\"\r\n"  // another drive
                                   "\"A.doc\",\"1\",\"C:\\Docs\\\",\"doc\",\"01/02/2024\"\r\n"  // another name
                                   "\"a.doc\",\"1\",\"C:\\Docs\\\",\"doc\"\r\n"                 // damaged
                                   "\"a.doc\",\"1\",\"C:\\Docs\\\",\"doc\"\r\n");               // damaged
    ListStore store;
    ASSERT_TRUE(store.load(list, ListStore::Layout::DiscList).opened);
    EXPECT_EQ(store.count(), 6);
    EXPECT_EQ(filesNamed(store), 5);
}

// A disc list is short when it holds fewer records than the set's list of
// its session gives its disc, or none at all; each kind of disc list is
// held against the set's list of its own kind. The set's list is read as
// the disc's own lists are: one that gives the disc fewer records than its
// list holds, or gives a disc the set has not, is at fault itself.
TEST(SetLists, ADiscListShorterThanTheSetsListIsNamedAndSoIsAWrongSetList)
{
    QTemporaryDir dir;
    auto line = [](const char* name, int disc) {
        return QByteArray("\"") + name + "\",\"1\",\"C:\\\",\"doc\",\"01/02/2024\",\"Disk " + QByteArray::number(disc)
               + "\"\r\n";
    };
    writeFile(dir, QStringLiteral("Fulllist.csv"), line("a", 1) + line("b", 1) + line("c", 2) + line("d", 1));
    writeFile(dir, QStringLiteral("EFulllist.csv"), line("a", 2));
    const QStringList files{QStringLiteral("EFulllist.csv"), QStringLiteral("Fulllist.csv")};
    const struct {
        const char* list;
        qint64 records;
        qint64 named; // the files they name
        int disc;
        int discs;
        QStringList faults; // empty: both whole
        QString shortfall;  // the disc list's
    } cases[] = {
        {"Fullbackuplist1.csv", 3, 3, 1, 3, {}, {}},
        {"Fullbackuplist1.csv", 2, 2, 1, 3,
         {QStringLiteral("List Incomplete: Fullbackuplist1.csv names 2 of the 3 files Fulllist.csv gives Disk 1")},
         QStringLiteral("Fullbackuplist1.csv names 2 of the 3 files Fulllist.csv gives Disk 1")},
        {"FULLBACKUPLIST2.CSV", 0, 0, 2, 3,
         {QStringLiteral("List Incomplete: FULLBACKUPLIST2.CSV names 0 of the 1 file Fulllist.csv gives Disk 2")},
         QStringLiteral("FULLBACKUPLIST2.CSV names 0 of the 1 file Fulllist.csv gives Disk 2")},
        {"Fullbackuplist3.csv", 0, 0, 3, 3, {QStringLiteral("List Incomplete: Fullbackuplist3.csv names no file")},
         QStringLiteral("Fullbackuplist3.csv names no file")},
        {"Ebackuplist2.csv", 1, 1, 2, 2, {}, {}},
        {"Ebackuplist1.csv", 0, 0, 1, 2, {QStringLiteral("List Incomplete: Ebackuplist1.csv names no file")},
         QStringLiteral("Ebackuplist1.csv names no file")},
        // A record listed twice names one file: the set's list is whole.
        {"Fullbackuplist1.csv", 4, 3, 1, 3, {}, {}},
        // More than the set's list gives its disc: the set's list lost them.
        {"Fullbackuplist1.csv", 4, 4, 1, 3,
         {QStringLiteral("List Incomplete: Fulllist.csv gives Disk 1 only 3 of the 4 files Fullbackuplist1.csv names")},
         {}},
        {"Fullbackuplist3.csv", 1, 1, 3, 3, {QStringLiteral("List Incomplete: Fulllist.csv names no file of Disk 3")}, {}},
        // A disc the set has not.
        {"Fullbackuplist1.csv", 3, 3, 1, 1,
         {QStringLiteral("List Damaged: Fulllist.csv gives 1 record to \"Disk 2\", and this Disk is 1 of 1: record 3")},
         {}},
        // No set's list of its kind in the session: nothing tells what the
        // list should name, whatever it holds.
        {"Incbackuplist1.csv", 1, 1, 1, 1,
         {QStringLiteral("List Missing: This session holds no IncFulllist.csv to hold Incbackuplist1.csv against")},
         QStringLiteral("This session holds no IncFulllist.csv to hold Incbackuplist1.csv against")},
        {"Incbackuplist1.csv", 0, 0, 1, 1,
         {QStringLiteral("List Missing: This session holds no IncFulllist.csv to hold Incbackuplist1.csv against")},
         QStringLiteral("This session holds no IncFulllist.csv to hold Incbackuplist1.csv against")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " " + std::to_string(c.records) + " of disc " + std::to_string(c.disc));
        const std::optional<verify::ListShortfall> s =
            verify::listShortfall(dir.path(), files, QLatin1String(c.list), c.records, c.named, c.disc, c.discs);
        EXPECT_EQ(s.has_value(), !c.faults.isEmpty());
        if (!s) {
            continue;
        }
        QStringList faults;
        for (const verify::ListFault& f : s->faults())
            faults << verify::problemText(f.problem) + QStringLiteral(": ") + f.text;
        EXPECT_EQ(faults, c.faults);
        EXPECT_EQ(s->text(), c.shortfall);
    }
}

TEST(Sessions, TheChooserListsTheNestedSessionsNewestFirst)
{
    QTemporaryDir dir;
    for (const char* d : {"Session2/Session1", "Session2/txt", "doc", "Cvlibs"})
        QDir().mkpath(dir.filePath(QLatin1String(d)));
    for (const char* d : {"Session2", "Session2/Session1"})
        writeFile(dir, QLatin1String(d) + QStringLiteral("/DISK.NFO"), "\"FullBackup Manual\"\r\n\"1 of 1\"\r\n");
    auto texts = [](const std::vector<SessionEntry>& entries) {
        QStringList out;
        for (const SessionEntry& e : entries)
            out << e.text;
        return out;
    };
    const std::vector<SessionEntry> entries = sessionEntries(dir.path());
    EXPECT_EQ(texts(entries), (QStringList{QStringLiteral("Session2"), QStringLiteral("Session1")}));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].folder, dir.filePath(QStringLiteral("Session2")));
    EXPECT_EQ(entries[1].folder, dir.filePath(QStringLiteral("Session2/Session1")));

    // A session folder is known by the one rule the writer names it by,
    // letter case and all.
    const struct {
        QString name;
        std::optional<int> number;
    } numbers[] = {{QStringLiteral("Session12"), 12},     {QStringLiteral("Session2"), 2},
                   {QStringLiteral("Session1"), 1},       {QStringLiteral("session"), std::nullopt},
                   {QStringLiteral("SessionX"), std::nullopt}, {QStringLiteral("session1"), std::nullopt},
                   {QStringLiteral("SESSION1"), std::nullopt}, {QStringLiteral("Session01"), std::nullopt},
                   {QStringLiteral("Session0"), std::nullopt}, {QStringLiteral("mysession"), std::nullopt},
                   {QStringLiteral("OldSession"), std::nullopt}, {QStringLiteral("Session1 old"), std::nullopt},
                   {QStringLiteral("Session"), std::nullopt}, {QStringLiteral("Session１"), std::nullopt}};
    for (const auto& n : numbers) {
        EXPECT_EQ(placerule::sessionFolderNumber(n.name), n.number) << n.name.toStdString();
        if (n.number) {
            EXPECT_EQ(placerule::sessionFolderName(*n.number), n.name);
        }
    }
    // A folder of another name inside a session is a user's, never an
    // older session, whatever it holds.
    QTemporaryDir odd;
    for (const char* d : {"Session5", "Session5/OldSession"})
        writeFile(odd, QLatin1String(d) + QStringLiteral("/Fulllist.csv"), "\"a.doc\"\r\n");
    EXPECT_EQ(texts(sessionEntries(odd.path())), QStringList{QStringLiteral("Session5")});
}

// Each entry of the chooser is its own folder, and one the writer would not
// have made so says what it is: a session held twice, one that holds no
// backup (the writer test's session on a write-once disc), and a folder of
// backed-up files whose name holds "session" beside the real older session.
TEST(Sessions, EachEntryIsItsOwnFolderAndTheUnusualOnesAreNamed)
{
    const QByteArray nfo = "\"FullBackup Manual\"\r\n\"1 of 1\"\r\n";
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, QByteArray>> files; // below the disc's root
        QStringList texts;
        QStringList folders; // below the disc's root
    };
    const Case cases[] = {
        {"a session held twice",
         {{"Session1/DISK.NFO", nfo}, {"Session1/Session1/DISK.NFO", nfo}},
         {QStringLiteral("Session1"), QStringLiteral("Session1 (held again: Session1\\Session1)")},
         {QStringLiteral("Session1"), QStringLiteral("Session1/Session1")}},
        {"the writer test's session under a backup",
         {{"Session2/DISK.NFO", nfo}, {"Session2/Session1/help.pdf", "%PDF"}},
         {QStringLiteral("Session2"), QStringLiteral("Session1 (no backup)")},
         {QStringLiteral("Session2"), QStringLiteral("Session2/Session1")}},
        {"a folder of *.session files beside the older session",
         {{"session/Docs/a.session", "a"}, {"Session3/DISK.NFO", nfo}},
         {QStringLiteral("Session3")},
         {QStringLiteral("Session3")}},
        // A user's folder never stands for a session, nor hides one,
        // whatever its files' names begin like (a list, KEY).
        {"a user's session folder with keyboard.session",
         {{"session/keyboard.session", "k"}, {"Session1/DISK.NFO", nfo}},
         {QStringLiteral("Session1")},
         {QStringLiteral("Session1")}},
        {"mysession with key.mysession",
         {{"mysession/key.mysession", "k"}, {"Session1/DISK.NFO", nfo}},
         {QStringLiteral("Session1")},
         {QStringLiteral("Session1")}},
        {"an extension's folder named like a session, in lower case",
         {{"session1/Fulllist.session1", "f"}, {"Session2/DISK.NFO", nfo}, {"Session2/Session1/DISK.NFO", nfo}},
         {QStringLiteral("Session2"), QStringLiteral("Session1")},
         {QStringLiteral("Session2"), QStringLiteral("Session2/Session1")}},
        {"user's folders inside an older session",
         {{"Session2/DISK.NFO", nfo}, {"Session2/session/keyboard.session", "k"},
          {"Session2/mysession/key.mysession", "k"}, {"Session2/Session1/DISK.NFO", nfo}},
         {QStringLiteral("Session2"), QStringLiteral("Session1")},
         {QStringLiteral("Session2"), QStringLiteral("Session2/Session1")}},
        {"a user's session folder alone: no older session",
         {{"session/keyboard.session", "k"}, {"mysession/key.mysession", "k"}},
         {},
         {}},
        {"the real ones, three deep",
         {{"Session3/DISK.NFO", nfo}, {"Session3/Session2/DISK.NFO", nfo},
          {"Session3/Session2/Session1/DISK.NFO", nfo}},
         {QStringLiteral("Session3"), QStringLiteral("Session2"), QStringLiteral("Session1")},
         {QStringLiteral("Session3"), QStringLiteral("Session3/Session2"), QStringLiteral("Session3/Session2/Session1")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        for (const auto& [rel, bytes] : c.files)
            writeFile(dir, QLatin1String(rel), bytes);
        QStringList texts, folders;
        for (const SessionEntry& e : sessionEntries(dir.path())) {
            texts << e.text;
            folders << QDir(dir.path()).relativeFilePath(e.folder);
        }
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(folders, c.folders);
    }
}

// A session is of the kind of what it holds, never another kind for one
// file gone; its disc list is the one of its disc's number.
TEST(Sessions, ASessionIsOfTheKindOfWhatItHolds)
{
    const struct {
        const char* what;
        QStringList files;
        int disc;
        std::optional<kinds::Family> family;
        QString discList, otherDiscList, setList;
    } cases[] = {
        {"a full disc", {"CDlist.csv", "Cvviewer.exe", "DISK.NFO", "Fullbackuplist1.csv", "Fulllargelist.csv", "Fulllist.csv"},
         1, kinds::Family::Full, "Fullbackuplist1.csv", "", "Fulllist.csv"},
        {"disc 2 of a full set", {"Fullbackuplist2.csv", "Fulllist.csv"}, 2, kinds::Family::Full, "Fullbackuplist2.csv", "",
         "Fulllist.csv"},
        {"a disc whose number is not its list's", {"Fullbackuplist1.csv", "Fulllist.csv"}, 2, kinds::Family::Full, "",
         "Fullbackuplist1.csv", "Fulllist.csv"},
        {"disc 1 of a set of twelve", {"Fullbackuplist12.csv", "Fulllist.csv"}, 1, kinds::Family::Full, "",
         "Fullbackuplist12.csv", "Fulllist.csv"},
        {"an incremental disc", {"Incbackuplist1.csv", "IncFullList.csv", "Inclargelist.csv"}, 1,
         kinds::Family::Incremental, "Incbackuplist1.csv", "", "IncFullList.csv"},
        {"an incremental disc without its set's list", {"errorlist1.csv", "Incbackuplist1.csv", "Inclargelist.csv"}, 1,
         kinds::Family::Incremental, "Incbackuplist1.csv", "", ""},
        {"an incremental disc with its set's list only", {"IncFulllist.csv"}, 1, kinds::Family::Incremental, "", "",
         "IncFulllist.csv"},
        {"an encrypted disc", {"Ebackuplist1.csv", "EFulllist.csv", "errorencrypt.csv", "KEY"}, 1,
         kinds::Family::Encrypted, "Ebackuplist1.csv", "", "EFulllist.csv"},
        {"an encrypted disc with its KEY only", {"DISK.NFO", "KEY"}, 1, kinds::Family::Encrypted, "", "", ""},
        {"disc lists of two kinds: the one of this disc", {"Ebackuplist2.csv", "Fullbackuplist1.csv"}, 1,
         kinds::Family::Full, "Fullbackuplist1.csv", "", ""},
        {"no list of any kind", {"DISK.NFO", "errorlist1.csv", "Cvviewer.exe"}, 1, std::nullopt, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SessionLists l = sessionLists(c.files, c.disc);
        EXPECT_EQ(l.family ? std::optional(l.family->family) : std::nullopt, c.family);
        EXPECT_EQ(l.discList, c.discList);
        EXPECT_EQ(l.otherDiscList, c.otherDiscList);
        EXPECT_EQ(l.setList, c.setList);
        if (l.family) {
            EXPECT_EQ(l.discListName, kinds::perDiscListName(l.family->family, c.disc));
            EXPECT_EQ(l.setListName, l.family->setList);
        }
    }
}

TEST(Sessions, SessionFilesAreKnownByTheStartOfTheirNames)
{
    const struct {
        const char* name;
        SessionFile kind;
    } cases[] = {
        {"Fulllargelist.csv", SessionFile::FullOversized},  {"FullBackuplist12.csv", SessionFile::FullDiscList},
        {"errorlist3.csv", SessionFile::ErrorList},         {"ErrorEncrypt.csv", SessionFile::EncryptFailures},
        {"Fulllist.csv", SessionFile::FullSetList},         {"IncFullList.csv", SessionFile::IncrementalSetList},
        {"Incbackuplist1.csv", SessionFile::IncrementalDiscList},
        {"Inclargelist.csv", SessionFile::IncrementalOversized},
        {"KEY", SessionFile::Key},                          {"EFulllist.csv", SessionFile::EncryptedSetList},
        {"Ebackuplist1.csv", SessionFile::EncryptedDiscList}, {"elargelist.csv", SessionFile::EncryptedOversized},
        {"DISK.NFO", SessionFile::Other},                   {"Cvviewer.exe", SessionFile::Other},
        {"CDlist.csv", SessionFile::Other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classify(QLatin1String(c.name)), c.kind) << c.name;
}

// Every name a list carries is a file's name to the viewer, whatever
// control characters it holds, and its lists show those characters visibly;
// a record whose name no list can carry is damaged, shown with its control
// characters visible too.
TEST(ListRecords, EveryNameAListCarriesIsAFileAndIsShownVisibly)
{
    const struct {
        const char* name;
        const char* folder;
        const char* shownName;
        const char* shownFolder;
    } carried[] = {
        {"tab\there.doc", "C:\\Docs\\", "tab<TAB>here.doc", "C:\\Docs\\"},
        {"esc\x1b[0m.doc", "C:\\Docs\\", "esc<ESC>[0m.doc", "C:\\Docs\\"},
        {"\x01start.doc", "C:\\", "<SOH>start.doc", "C:\\"},
        {"del\x7f.doc", "C:\\Docs\\", "del<DEL>.doc", "C:\\Docs\\"},
        {" blanks .doc", "C:\\Trailing blank \\", " blanks .doc", "C:\\Trailing blank \\"},
        {"-dash.doc", "C:\\tab\tfolder\\", "-dash.doc", "C:\\tab<TAB>folder\\"},
        {"\"quoted\", comma.doc", "C:\\Docs\\", "\"quoted\", comma.doc", "C:\\Docs\\"},
        // U+FEFF at the start of a name, and of a folder's, is no byte-order
        // mark: kept, and shown, since it shows as nothing.
        {"\xef\xbb\xbf" "bom.doc", "C:\\\xef\xbb\xbf" "dir\\", "<U+FEFF>bom.doc", "C:\\<U+FEFF>dir\\"},
        {"\xef\xbb\xbf\xef\xbb\xbf" "twice.doc", "C:\\Docs\\", "<U+FEFF><U+FEFF>twice.doc", "C:\\Docs\\"},
        {"\xef\xbb\xbf" ".doc", "C:\\Docs\\", "<U+FEFF>.doc", "C:\\Docs\\"},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Fullbackuplist1.csv"));
    {
        listfile::Writer w(path);
        for (const auto& c : carried)
            ASSERT_TRUE(w.write({listfile::text(listfile::decodeText(c.name)), listfile::text(QStringLiteral("10")),
                                 listfile::text(listfile::decodeText(c.folder)), listfile::text(QStringLiteral("doc")),
                                 listfile::text(QStringLiteral("01/02/2024"))}));
        // Not what Corvane writes: a separator in the name.
        ASSERT_TRUE(w.write({listfile::text(QStringLiteral("back\\slash\t.doc")), listfile::text(QStringLiteral("10")),
                             listfile::text(QStringLiteral("C:\\Docs\\")), listfile::text(QStringLiteral("doc")),
                             listfile::text(QStringLiteral("01/02/2024"))}));
        ASSERT_TRUE(w.commit());
    }
    ListStore store;
    const ListStore::LoadResult r = store.load(path, ListStore::Layout::DiscList);
    const int n = int(std::size(carried));
    ASSERT_EQ(store.count(), n + 1);
    EXPECT_EQ(r.damaged, 1);
    DiscFileModel model(store);
    std::vector<DiscFileModel::Row> rows;
    for (int i = 0; i <= n; ++i)
        rows.push_back({quint32(i), false});
    model.setRows(rows);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(carried[i].name);
        EXPECT_FALSE(store.damaged(i)) << store.nameText(i).toStdString();
        EXPECT_EQ(store.nameText(i).toUtf8(), QByteArray(carried[i].name));
        EXPECT_EQ(store.folder(i).toUtf8(), QByteArray(carried[i].folder));
        EXPECT_FALSE(model.index(i, 0).data(Qt::ForegroundRole).isValid()); // not greyed
        EXPECT_EQ(model.index(i, 0).data().toString(), QString::fromUtf8(carried[i].shownName));
        EXPECT_EQ(model.index(i, 1).data().toString(), QString::fromUtf8(carried[i].shownFolder));
    }
    EXPECT_TRUE(store.damaged(n));
    EXPECT_TRUE(model.index(n, 0).data(Qt::ForegroundRole).isValid()); // greyed
    EXPECT_EQ(model.index(n, 0).data().toString(),
              QStringLiteral("Damaged list record %1 (a file name that cannot be a file's): "
                             "\"back\\slash<TAB>.doc\",\"10\",\"C:\\Docs\\\",\"doc\",\"01/02/2024\"")
                  .arg(n + 1));
}
