// A verified disc is counted: what its count-down stores is kept before the
// burn, held once the disc is verified, and stored by the next start onto
// the set it was counted for, and only that set.

#include "support/Fixture.h"

#include "base/ListFile.h"
#include "engine/KeptCount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using engine::BackupSet;
using engine::SetRow;
using kinds::Family;

namespace {

// The full set's row as the database would hold it, which refuses to be read
// or written when told to.
class FullRowStore : public engine::SetStore {
public:
    SetRow row;
    bool unreadable = false;
    bool refuses = false;

    SetRow readRow(const QString& table, QString* error) override
    {
        if (table != QLatin1String("CDWRITE") || unreadable) {
            *error = QStringLiteral("database is locked (files.mde)");
            return SetRow();
        }
        SetRow r = row;
        r.read = true;
        return r;
    }
    bool writeRow(const QString&, const Values& values) override
    {
        if (refuses)
            return false;
        for (const auto& [column, value] : values) {
            if (column == QLatin1String("CURRENTCD"))
                row.current = value.toInt();
            else if (column == QLatin1String("numcd"))
                row.numcd = value.toString();
        }
        return true;
    }
    bool writeRows(const QStringList& tables, const Values& values) override
    {
        if (refuses)
            return false;
        for (const QString& table : tables)
            if (table == QLatin1String("CDWRITE"))
                writeRow(table, values);
        return true;
    }
    QString lastError() const override { return QStringLiteral("database is locked (files.mde)"); }
};

class KeptCount : public CorvaneTest {
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        QDir().mkpath(bin());
    }
    QString bin() const { return tmpPath(QStringLiteral("data/bin")); }
    bool there(const QString& name) const { return QFileInfo::exists(bin() + QLatin1Char('/') + name); }
    // The set's lists as a listing writes them (a new listing writes them
    // again, as other files).
    void listSet(const QString& mark)
    {
        for (const char* name : {"Fulllist.csv", "Fullbackuplist1.csv", "IncFulllist.csv"}) {
            listfile::Writer out(bin() + QLatin1Char('/') + QLatin1String(name));
            ASSERT_TRUE(out.write({listfile::text(mark)}));
            ASSERT_TRUE(out.commit());
        }
    }
};

} // namespace

// What the next start does with a count kept from a run, by how the run and
// the set went since.
TEST_F(KeptCount, AVerifiedDiscsCountIsStoredOnceOntoItsOwnSet)
{
    enum class Since { Nothing, NotVerified, SetReset, ListedAgain, Refused, Unreadable };
    const struct {
        const char* what;
        int discs;
        Since since;
        int current;       // the row's discs left afterwards
        bool stored;       // storeKept stored all it kept
        bool keptAfter;    // the kept count is still there
        bool completed;    // the set completed (its lists tidied away)
    } cases[] = {
        {"a verified disc of two", 2, Since::Nothing, 1, true, false, false},
        {"the verified last disc", 1, Since::Nothing, 0, true, false, true},
        {"a burn that never verified its disc", 2, Since::NotVerified, 2, true, false, false},
        {"the set reset meanwhile", 2, Since::SetReset, 0, true, false, false},
        {"a new set of the same discs listed the same day", 2, Since::ListedAgain, 2, true, false, false},
        {"the database still refuses", 2, Since::Refused, 2, false, true, false},
        {"the row cannot be read", 2, Since::Unreadable, 2, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const BackupSet set(Family::Full);
        FullRowStore store;
        store.row = SetRow{true, c.discs, c.discs, QStringLiteral("02/01/2026"),
                           QStringLiteral("%1/%1").arg(c.discs)};
        ASSERT_NO_FATAL_FAILURE(listSet(QStringLiteral("first")));
        QString why;
        ASSERT_TRUE(engine::keptcount::keepBeforeBurn(set, bin(), store.row, &why)) << why.toStdString();
        if (c.since != Since::NotVerified) {
            ASSERT_TRUE(engine::keptcount::holdVerified(set, bin(), &why)) << why.toStdString();
        }
        switch (c.since) {
        case Since::SetReset:
            store.row = SetRow{true, 0, 0, QStringLiteral("00/00/0000"), QStringLiteral("0")};
            break;
        case Since::ListedAgain:
            ASSERT_NO_FATAL_FAILURE(listSet(QStringLiteral("second")));
            break;
        case Since::Refused:
            store.refuses = true;
            break;
        case Since::Unreadable:
            store.unreadable = true;
            break;
        case Since::Nothing:
        case Since::NotVerified:
            break;
        }

        const engine::keptcount::Applied applied = engine::keptcount::storeKept(store, bin());
        EXPECT_EQ(applied.stored, c.stored);
        if (!c.stored) {
            EXPECT_EQ(applied.error, QStringLiteral("database is locked (files.mde)"));
        }
        EXPECT_EQ(store.row.current, c.current);
        EXPECT_EQ(there(QStringLiteral("CDWRITE.verified")), c.keptAfter);
        EXPECT_FALSE(there(QStringLiteral("CDWRITE.burning")));
        EXPECT_EQ(applied.completed, c.completed ? QVector<Family>{Family::Full} : QVector<Family>{});
        for (const char* list : {"Fullbackuplist1.csv", "IncFulllist.csv"})
            EXPECT_EQ(there(QLatin1String(list)), !c.completed) << list;
        // The list of the whole full set stays for the incremental sets
        // built on it, complete or not.
        EXPECT_TRUE(there(QStringLiteral("Fulllist.csv")));

        // Once the database takes it, a count still kept is stored, once.
        if (c.keptAfter) {
            store.refuses = false;
            store.unreadable = false;
            EXPECT_TRUE(engine::keptcount::storeKept(store, bin()).stored);
            EXPECT_EQ(store.row.current, c.discs - 1);
            EXPECT_FALSE(there(QStringLiteral("CDWRITE.verified")));
            EXPECT_TRUE(engine::keptcount::storeKept(store, bin()).stored);
            EXPECT_EQ(store.row.current, c.discs - 1);
        }
        engine::keptcount::drop(set, bin());
    }
}

// A count that cannot be kept before the burn says why: nothing is burnt.
TEST_F(KeptCount, ACountThatCannotBeKeptSaysWhy)
{
    const BackupSet set(Family::Full);
    const SetRow row{true, 2, 2, QStringLiteral("02/01/2026"), QStringLiteral("2/2")};
    QString why;
    {
        // The data folder is a file: nothing can go below it.
        QFile f(tmpPath(QStringLiteral("a-file")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_FALSE(engine::keptcount::keepBeforeBurn(set, tmpPath(QStringLiteral("a-file/bin")), row, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("CDWRITE.burning"))) << why.toStdString();
}
