// The drives the backups search, without a window: the `drives` row held
// against the platform's drive map (drives of every kind, a drive whose
// folder is missing, a letter the map has not, a drive named in two slots),
// as a run searches them and as the drives window offers them.

#include "engine/SearchDrives.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/QtPrint.h"

using engine::SearchDrives;

namespace {

// A map with a drive of every kind, each on a folder of its own; K: is a
// hard disk whose folder is not there.
class SearchDrivesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QStringList entries;
        for (const char* e : {"C:fixed", "D:fixed", "E:removable", "F:network", "G:cdrom", "H:ramdisk", "K:fixed"}) {
            const QString letter = QString::fromLatin1(e).left(2);
            const QString folder = m_dir.filePath(letter.left(1));
            if (letter != QLatin1String("K:"))
                QDir().mkpath(folder);
            entries << letter + QLatin1Char('=') + folder + QLatin1Char(':') + QString::fromLatin1(e).mid(2);
        }
        m_map = platform::DriveMap::parse(entries.join(QLatin1Char(';')));
    }

    // Twelve fields: those given by slot, "NONE" elsewhere.
    static QStringList row(std::initializer_list<std::pair<int, const char*>> set)
    {
        QStringList r(SearchDrives::kSlots, QStringLiteral("NONE"));
        for (const auto& s : set)
            r[s.first] = QString::fromLatin1(s.second);
        return r;
    }
    static QStringList roots(const SearchDrives& s)
    {
        const auto r = s.roots();
        return QStringList(r.begin(), r.end());
    }
    // Each slot as "<letter>", "*" when searched, "?" when not there.
    static QStringList shown(const SearchDrives& s)
    {
        QStringList out;
        for (int k = 0; k < SearchDrives::kSlots; ++k) {
            const SearchDrives::Slot& x = s.slot(k);
            out << (x.letter.isEmpty() ? QString()
                                       : x.letter + (x.searched ? QStringLiteral("*") : QString())
                                             + (x.present ? QString() : QStringLiteral("?")));
        }
        return out;
    }

    QTemporaryDir m_dir;
    platform::DriveMap m_map;
};

QStringList twelve(QStringList l)
{
    while (l.size() < SearchDrives::kSlots)
        l << QString();
    return l;
}

} // namespace

TEST_F(SearchDrivesTest, TheKindOfEachDriveOfTheMap)
{
    using platform::DriveType;
    using engine::DriveKind;
    const struct {
        DriveType type;
        bool searched;
        DriveKind kind;
    } cases[] = {
        {DriveType::Fixed, true, DriveKind::Hard},          {DriveType::Removable, true, DriveKind::Removable},
        {DriveType::RamDisk, true, DriveKind::Removable},   {DriveType::Remote, true, DriveKind::Network},
        {DriveType::CdRom, false, DriveKind::Hard},         {DriveType::NoRootDir, false, DriveKind::Hard},
        {DriveType::Unknown, false, DriveKind::Hard},
    };
    for (const auto& c : cases) {
        DriveKind kind = DriveKind::Hard;
        EXPECT_EQ(engine::searchedKind(c.type, &kind), c.searched) << int(c.type);
        if (c.searched) {
            EXPECT_EQ(kind, c.kind) << int(c.type);
        }
    }
    for (int k = 0; k < SearchDrives::kSlots; ++k)
        EXPECT_EQ(int(SearchDrives::kindOfSlot(k)), k / 4) << k;
}

TEST_F(SearchDrivesTest, ARunSearchesTheDrivesOfTheRowThatAreThereInSlotsOfTheirKind)
{
    const struct {
        const char* what;
        QStringList row;
        QStringList roots;   // by slot
        QStringList missing; // in slot order
    } cases[] = {
        {"a hard disk in a hard-disk slot", row({{1, "D:"}}), {"", "D:"}, {}},
        {"every kind in its own slots", row({{0, "C:"}, {4, "E:"}, {5, "H:"}, {8, "F:"}}),
         {"C:", "", "", "", "E:", "H:", "", "", "F:"}, {}},
        {"a hard disk in a removable slot", row({{4, "D:"}}), {}, {"D:"}},
        {"a network drive in a hard-disk slot", row({{3, "F:"}}), {}, {"F:"}},
        {"a letter in another case is another letter", row({{0, "d:"}}), {}, {"d:"}},
        {"an optical drive and a letter the map has not", row({{0, "C:"}, {1, "G:"}, {2, "X:"}}), {"C:"},
         {"G:", "X:"}},
        {"a mapped drive whose folder is missing", row({{0, "K:"}, {1, "C:"}}), {"", "C:"}, {"K:"}},
        {"one drive in two slots of its kind is searched once", row({{0, "C:"}, {2, "C:"}}), {"C:"}, {}},
        {"a drive in two slots beside a missing one and another", row({{0, "K:"}, {1, "D:"}, {2, "C:"}, {3, "D:"}}),
         {"", "D:", "C:"}, {"K:"}},
        {"one drive in slots of two kinds", row({{3, "E:"}, {4, "E:"}, {5, "E:"}}), {"", "", "", "", "E:"}, {"E:"}},
        {"one missing drive in two slots", row({{8, "N:"}, {9, "N:"}}), {}, {"N:", "N:"}},
        {"every field NONE", row({}), {}, {}},
        {"empty fields are no drives", QStringList(12, QString()), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SearchDrives s = SearchDrives::ofRow(c.row, m_map);
        EXPECT_TRUE(s.readable());
        EXPECT_EQ(roots(s), twelve(c.roots));
        EXPECT_EQ(s.missing(), c.missing);
        // A run with no drive there to search is refused.
        EXPECT_EQ(SearchDrives::anyToSearch(s.roots()), !c.roots.isEmpty());
        // What it would store is the row it was read from.
        QStringList stored;
        for (const QString& field : c.row)
            stored << (field.isEmpty() ? QStringLiteral("NONE") : field);
        EXPECT_EQ(s.row(), stored);
    }
    // A row that could not be read (or holds fewer fields) searches nothing
    // and says so.
    for (const QStringList& unread : {QStringList(), QStringList{QStringLiteral("C:")}}) {
        const SearchDrives s = SearchDrives::ofRow(unread, m_map);
        EXPECT_FALSE(s.readable());
        EXPECT_EQ(roots(s), twelve({}));
        EXPECT_TRUE(s.missing().isEmpty());
        EXPECT_FALSE(SearchDrives::anyToSearch(s.roots()));
    }
    // What such a run is refused with, as the menu's start items say it.
    EXPECT_EQ(SearchDrives::noDriveText(), QStringLiteral("No Disks to backup have been selected"));
}

TEST_F(SearchDrivesTest, TheDrivesWindowIsOfferedEachKindsDrivesAndStoresWhatIsTicked)
{
    const std::array<QString, 12> none{};
    std::array<QString, 12> lastE{};
    lastE[4] = QStringLiteral("E:");
    const struct {
        const char* what;
        QStringList stored;
        std::array<QString, 12> lastRoots;
        QStringList shown;
    } cases[] = {
        {"the map's drives by kind in letter order, the row's ticked", row({{0, "C:"}, {5, "H:"}}), none,
         {"C:*", "D:", "", "", "E:", "H:*", "", "", "F:"}},
        {"a drive the last search found is ticked", row({}), lastE, {"C:", "D:", "", "", "E:*", "H:", "", "", "F:"}},
        {"a drive of another kind in the row is not ticked", row({{4, "D:"}}), none,
         {"C:", "D:", "", "", "E:", "H:", "", "", "F:"}},
        {"a drive that is not there keeps a slot of its kind, ticked", row({{0, "C:"}, {8, "N:"}, {9, "n:"}}), none,
         {"C:*", "D:", "", "", "E:", "H:", "", "", "F:", "N:*?"}},
        {"a drive in two slots has one", row({{0, "D:"}, {3, "D:"}}), none,
         {"C:", "D:*", "", "", "E:", "H:", "", "", "F:"}},
        {"a row that could not be read ticks nothing", {}, none, {"C:", "D:", "", "", "E:", "H:", "", "", "F:"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SearchDrives s = SearchDrives::forChoosing(c.stored, c.lastRoots, m_map);
        EXPECT_EQ(shown(s), twelve(c.shown));
    }

    // Five hard disks for four slots: the ticked ones keep theirs.
    QStringList entries;
    for (const char* l : {"C", "D", "E", "F", "G"}) {
        const QString folder = m_dir.filePath(QStringLiteral("five/") + QLatin1String(l));
        QDir().mkpath(folder);
        entries << QLatin1String(l) + QStringLiteral(":=") + folder + QStringLiteral(":fixed");
    }
    const platform::DriveMap five = platform::DriveMap::parse(entries.join(QLatin1Char(';')));
    EXPECT_EQ(shown(SearchDrives::forChoosing(row({}), none, five)), twelve({"C:", "D:", "E:", "F:"}));
    EXPECT_EQ(shown(SearchDrives::forChoosing(row({{1, "G:"}}), none, five)), twelve({"C:", "D:", "E:", "G:*"}));

    // The user's ticks make the row stored; an empty slot cannot be ticked.
    SearchDrives s = SearchDrives::forChoosing(row({{0, "C:"}, {8, "N:"}}), none, m_map);
    s.setSearched(0, false);
    s.setSearched(4, true);
    s.setSearched(3, true);
    s.setSearched(12, true);
    EXPECT_EQ(s.row(), row({{4, "E:"}, {9, "N:"}}));
    EXPECT_EQ(shown(s), twelve({"C:", "D:", "", "", "E:*", "H:", "", "", "F:", "N:*?"}));
}
