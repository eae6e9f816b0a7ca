// An encrypted set begun by an older version continues from that version's
// work tree, where each enciphered copy lies at
// <suffix>/<folder without its drive>/<name>.dec and one copy stood for
// C:\Docs\same.txt and D:\Docs\same.txt alike. The tree is brought to the
// layout with the drive's letter: each record's own copy moved to its path,
// a copy that two drives' records shared given to neither; stopped or killed
// anywhere, the next attempt finishes, and no copy ever lies at another
// record's path. A tree of this layout is left as it is. (Burnt through the
// writer onto a disc: tests/writer.)
#include "base/ListFile.h"
#include "base/PlaceRule.h"
#include "engine/WorkTree.h"
#include "support/QtPrint.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

struct Record {
    QString name, folder, suffix;
    int disc;
    bool shared = false; // its old copy is also another drive's file's
};

// A set of two discs. C:\x\a.doc's path in this layout is the path the
// older version gave C:\C\x\a.doc; same.txt of C: and D: had one copy.
const QVector<Record> kSet = {
    {"report.doc", "C:\\Docs\\", "doc", 2},
    {"a.doc", "C:\\x\\", "doc", 2},
    {"same.txt", "C:\\Docs\\", "txt", 2, true},
    {"top.txt", "C:\\", "txt", 2},
    {"a.doc", "C:\\C\\x\\", "doc", 1},
    {"same.txt", "D:\\Docs\\", "txt", 1, true},
    {"b.jpg", "D:\\Photos\\", "jpg", 1},
    {"twice.txt", "C:\\T\\", "txt", 1}, // listed twice: one file, one copy
    {"twice.txt", "C:\\T\\", "txt", 1},
    {"gone.txt", "C:\\Docs\\", "txt", 1}, // its copy is not there
};

QString relFolder(const QString& folder)
{
    return folder.mid(2).replace(QLatin1Char('\\'), QLatin1Char('/'));
}
// Where the older version made a record's copy, and where this one makes it
// (relative to the tree).
QString olderPath(const Record& r)
{
    return r.suffix + relFolder(r.folder) + r.name + QStringLiteral(".dec");
}
QString newPath(const Record& r)
{
    return r.suffix + QLatin1Char('/') + r.folder.left(1) + relFolder(r.folder) + r.name + QStringLiteral(".dec");
}
// What a record's copy holds here: something of its own.
QByteArray bytesOf(const Record& r)
{
    return "the copy of " + (r.folder + r.name).toUtf8();
}

void put(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path())) << path.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Every file below a folder: path relative to it -> bytes.
QMap<QString, QByteArray> filesBelow(const QString& folder)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        QFile f(p);
        out.insert(QDir(folder).relativeFilePath(p), f.open(QIODevice::ReadOnly) ? f.readAll() : "<unreadable>");
    }
    return out;
}

class OlderWorkTree : public ::testing::Test {
protected:
    QString tree() const { return m_tmp.filePath(QStringLiteral("bin/ENCODE")); }
    QString setList() const { return m_tmp.filePath(QStringLiteral("bin/EFulllist.csv")); }

    void writeSetList()
    {
        listfile::Writer w(setList());
        for (const Record& r : kSet) {
            EXPECT_TRUE(w.write({listfile::text(r.name), listfile::number(bytesOf(r).size()), listfile::text(r.folder),
                                 listfile::text(r.suffix), listfile::text(QStringLiteral("14/05/2011")),
                                 listfile::text(QStringLiteral("Disk %1").arg(r.disc))}));
        }
        EXPECT_TRUE(w.commit());
    }

    // The tree as the older version's pass left it: each record's copy at
    // its old path; the copy of same.txt is D:'s, whose worker wrote last;
    // gone.txt's copy is missing; a copy of no record of the set lies there too.
    void makeOlderTree()
    {
        QDir(tree()).removeRecursively();
        for (const Record& r : kSet) {
            if (r.name == QLatin1String("gone.txt"))
                continue;
            if (r.shared && r.folder.startsWith(u'C'))
                continue;
            put(tree() + QLatin1Char('/') + olderPath(r), bytesOf(r));
        }
        put(tree() + QStringLiteral("/txt/Old/stale.txt.dec"), "a copy of no record");
        writeSetList();
    }

    // The tree once brought to this layout: every record's own copy at its
    // path, nothing of a shared copy (the mark aside).
    static QMap<QString, QByteArray> broughtUp()
    {
        QMap<QString, QByteArray> out;
        for (const Record& r : kSet) {
            if (!r.shared && r.name != QLatin1String("gone.txt"))
                out.insert(newPath(r), bytesOf(r));
        }
        return out;
    }

    // The files of the tree but its mark.
    QMap<QString, QByteArray> copies() const
    {
        QMap<QString, QByteArray> out = filesBelow(tree());
        out.remove(placerule::kWorkTreeMarker);
        return out;
    }

    // Whatever point the work stopped at: a copy at a path of this layout
    // is its record's own (what lies set aside is no record's path).
    void expectNoCopyAtAnotherRecordsPath() const
    {
        const QMap<QString, QByteArray> own = broughtUp();
        const QMap<QString, QByteArray> all = copies();
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            if (it.key().startsWith(u'#'))
                continue;
            EXPECT_EQ(it.value(), own.value(it.key(), "<no record has this path>")) << it.key().toStdString();
        }
    }

    void expectBroughtUp() const
    {
        EXPECT_TRUE(placerule::isMarkedWorkTree(tree()));
        EXPECT_EQ(copies(), broughtUp());
    }

    static QVector<std::pair<QString, int>> sharedOf(const placerule::WorkTreeUpgrade& up)
    {
        QVector<std::pair<QString, int>> out;
        for (const placerule::SharedOlderCopy& s : up.shared)
            out.push_back({s.file, s.disc});
        return out;
    }

    QTemporaryDir m_tmp;
};

} // namespace

TEST_F(OlderWorkTree, EachRecordsOwnCopyIsMovedToItsPathAndACopyTwoDrivesSharedToNone)
{
    makeOlderTree();
    const placerule::WorkTreeUpgrade up = placerule::bringWorkTreeUp(tree(), setList());
    EXPECT_TRUE(up.ok) << up.error.toStdString();
    EXPECT_FALSE(up.stopped);
    EXPECT_EQ(up.moved, 6);
    expectBroughtUp();
    // Both records of the shared copy are named, with their discs.
    EXPECT_EQ(sharedOf(up), (QVector<std::pair<QString, int>>{{QStringLiteral("C:\\Docs\\same.txt"), 2},
                                                              {QStringLiteral("D:\\Docs\\same.txt"), 1}}));

    // Once: a second call finds the tree marked and leaves it.
    const placerule::WorkTreeUpgrade again = placerule::bringWorkTreeUp(tree(), setList());
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.moved, 0);
    EXPECT_TRUE(again.shared.isEmpty());
    expectBroughtUp();
}

// Stopped before any record (the window went away meanwhile): the tree is
// as far as it got, never with a copy at another record's path, and the
// next attempt finishes it.
TEST_F(OlderWorkTree, StoppedAtAnyRecordTheNextAttemptFinishesIt)
{
    // The work asks before the record that shows the tree is an older one
    // (the first), then before each record of both readings of the list.
    const int asks = 1 + 2 * int(kSet.size());
    for (int stopAt = 0; stopAt < asks; ++stopAt) {
        SCOPED_TRACE(stopAt);
        makeOlderTree();
        const QMap<QString, QByteArray> older = filesBelow(tree());
        int asked = 0;
        const placerule::WorkTreeUpgrade stopped =
            placerule::bringWorkTreeUp(tree(), setList(), [&] { return asked++ < stopAt; });
        EXPECT_TRUE(stopped.stopped);
        EXPECT_FALSE(stopped.ok);
        EXPECT_FALSE(placerule::isMarkedWorkTree(tree()));
        if (stopAt == 0)
            EXPECT_EQ(filesBelow(tree()), older); // stopped while it looked
        else
            expectNoCopyAtAnotherRecordsPath();

        const placerule::WorkTreeUpgrade up = placerule::bringWorkTreeUp(tree(), setList());
        EXPECT_TRUE(up.ok) << up.error.toStdString();
        expectBroughtUp();
        EXPECT_EQ(up.shared.size(), 2);
    }
}

// Killed at the steps that are not a record's: while the older tree is set
// aside, with a copy at both its paths (a move without the atomic rename,
// killed between its link and its unlink), and after the mark, before what
// was left of the older tree went.
TEST_F(OlderWorkTree, KilledAnywhereTheNextAttemptFinishesIt)
{
    const QString part = tree() + QLatin1Char('/') + placerule::kOlderTreeSettingAside;
    const QString aside = tree() + QLatin1Char('/') + placerule::kOlderTreeSetAside;
    const struct {
        const char* what;
        std::function<void()> killed; // from the older tree to the state it was killed in
    } cases[] = {
        {"setting aside, nothing moved yet", [&] { ASSERT_TRUE(QDir().mkpath(part)); }},
        {"setting aside, one extension moved",
         [&] {
             ASSERT_TRUE(QDir().mkpath(part));
             ASSERT_TRUE(QDir().rename(tree() + QStringLiteral("/doc"), part + QStringLiteral("/doc")));
         }},
        {"a copy at both its paths",
         [&] {
             int asked = 0;
             // Set aside, and the first records of the second reading done.
             placerule::bringWorkTreeUp(tree(), setList(), [&] { return asked++ < int(kSet.size()) + 2; });
             ASSERT_TRUE(QFileInfo(aside).isDir());
             const Record& r = kSet.at(4); // C:\C\x\a.doc, not moved yet
             const QString to = tree() + QLatin1Char('/') + newPath(r);
             ASSERT_TRUE(QDir().mkpath(QFileInfo(to).path()));
             ASSERT_EQ(::link(QFile::encodeName(aside + QLatin1Char('/') + olderPath(r)).constData(),
                              QFile::encodeName(to).constData()),
                       0);
         }},
        {"marked, the older tree not gone yet",
         [&] {
             ASSERT_TRUE(placerule::bringWorkTreeUp(tree(), setList()).ok);
             put(aside + QStringLiteral("/txt/Docs/same.txt.dec"), "the shared copy, left over");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        makeOlderTree();
        c.killed();
        // Until the older tree is aside whole the tree is not read at this
        // layout's paths (it is not marked); from then on no copy lies at
        // another record's path.
        if (QFileInfo(aside).isDir())
            expectNoCopyAtAnotherRecordsPath();
        const placerule::WorkTreeUpgrade up = placerule::bringWorkTreeUp(tree(), setList());
        EXPECT_TRUE(up.ok) << up.error.toStdString();
        expectBroughtUp();
    }
}

TEST_F(OlderWorkTree, ATreeOfThisLayoutOrNoTreeIsLeftAsItIs)
{
    // The pass of this version: every record's own copy, same.txt of both
    // drives too, and the mark.
    QString why;
    ASSERT_TRUE(placerule::markWorkTree(tree(), &why)) << why.toStdString();
    for (const Record& r : kSet)
        put(tree() + QLatin1Char('/') + newPath(r), bytesOf(r));
    writeSetList();
    const QMap<QString, QByteArray> before = filesBelow(tree());
    const placerule::WorkTreeUpgrade up = placerule::bringWorkTreeUp(tree(), setList());
    EXPECT_TRUE(up.ok);
    EXPECT_EQ(up.moved, 0);
    EXPECT_TRUE(up.shared.isEmpty());
    EXPECT_EQ(filesBelow(tree()), before);

    // No tree: nothing is made.
    QDir(tree()).removeRecursively();
    EXPECT_TRUE(placerule::bringWorkTreeUp(tree(), setList()).ok);
    EXPECT_FALSE(QFileInfo::exists(tree()));
}

// A version before the mark made the tree of this layout without it: its
// copies are read where they lie, none moved, for in this layout C:\C\x\'s
// copy lies at C:\x\'s older path. A copy lost to a failed file changes
// nothing.
TEST_F(OlderWorkTree, ATreeOfThisLayoutMadeBeforeItsMarkIsOnlyMarked)
{
    for (const Record& r : kSet) {
        if (r.name != QLatin1String("gone.txt"))
            put(tree() + QLatin1Char('/') + newPath(r), bytesOf(r));
    }
    writeSetList();
    const QMap<QString, QByteArray> before = filesBelow(tree());
    const placerule::WorkTreeUpgrade up = placerule::bringWorkTreeUp(tree(), setList());
    EXPECT_TRUE(up.ok) << up.error.toStdString();
    EXPECT_EQ(up.moved, 0);
    EXPECT_TRUE(up.shared.isEmpty());
    EXPECT_TRUE(placerule::isMarkedWorkTree(tree()));
    EXPECT_EQ(copies(), before);
}

// Which records shared a copy, the whole set's list tells (the two may be on
// two discs): without it an older tree is not read at this layout's paths.
TEST_F(OlderWorkTree, WithoutTheSetsListAnOlderTreeIsNotBroughtUp)
{
    makeOlderTree();
    const QMap<QString, QByteArray> older = filesBelow(tree());
    ASSERT_TRUE(QFile::remove(setList()));
    const placerule::WorkTreeUpgrade up = placerule::bringWorkTreeUp(tree(), setList());
    EXPECT_FALSE(up.ok);
    EXPECT_FALSE(up.stopped);
    EXPECT_TRUE(up.error.contains(setList())) << up.error.toStdString();
    // Not knowing which layout it is, it touches nothing.
    EXPECT_FALSE(placerule::isMarkedWorkTree(tree()));
    EXPECT_EQ(filesBelow(tree()), older);
    // With the list back, it is.
    writeSetList();
    EXPECT_TRUE(placerule::bringWorkTreeUp(tree(), setList()).ok);
    expectBroughtUp();

    // An empty tree needs no list: it is only marked.
    QDir(tree()).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(tree()));
    ASSERT_TRUE(QFile::remove(setList()));
    EXPECT_TRUE(placerule::bringWorkTreeUp(tree(), setList()).ok);
    EXPECT_TRUE(placerule::isMarkedWorkTree(tree()));
    EXPECT_TRUE(copies().isEmpty());
}

// The children of a tree are extension folders; the tree's own files have
// names no extension folder can have.
TEST(WorkTreeNames, TheMarkAndTheSetAsideTreeCanBeNoExtensionsFolder)
{
    const struct {
        QString name;
        bool extension;
    } cases[] = {
        {"doc", true},
        {"tar.gz", true},
        {"c++", true},
        {"Übersicht~1_-", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a..b", false},
        {"a/b", false},
        {"a b", false},
        {"#doc", false},
        {placerule::kWorkTreeMarker, false},
        {placerule::kOlderTreeSettingAside, false},
        {placerule::kOlderTreeSetAside, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(placerule::isExtensionFolderName(c.name), c.extension) << c.name.toStdString();
}
