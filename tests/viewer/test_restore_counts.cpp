// What the restore's counters and progress bars say once a run is over:
// every file asked for is counted once, under "Success" only when it came
// back under its own name, under "Copied as" ("Decrypted as") when it came
// back under a numbered one, and under "Failed" when it did not come back
// at all (copy or decipher failed, its folder is gone, no name is free), so the counts
// add up to "Total Files"; the bars stand full after "Finished".
#include "ViewerFixture.h"

#include "base/KeyStore.h"
#include "base/encypher.h"
#include "disctools/Desktop.h"
#include "disctools/Passkey.h"
#include "viewer/DiscRestore.h"

#include <QCheckBox>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

using viewer::FILINF;

namespace {

// How the file of one row is made to end.
enum class Fate {
    Copied,        // its folder is there, its name free
    CopiedAs,      // its folder is there, its name taken
    TargetMissing, // its folder is gone
    Fails,         // its copy on the disc is not the file listed
    NoFreeName,    // its name and every numbered one taken
};

struct Row {
    const char* name; // in C:\<folder>\, extension txt
    Fate fate;
};

struct Case {
    const char* what;
    bool encrypted;
    std::vector<Row> rows;
};

} // namespace

class RestoreCountsTest : public ViewerTest {
protected:
    void SetUp() override
    {
        ViewerTest::SetUp();
        disctools::setDesktop(&desktop);
    }
    void TearDown() override
    {
        closeViewer();
        ViewerTest::TearDown();
        disctools::setDesktop(nullptr);
    }

    static QString folderOf(Fate fate) { return fate == Fate::TargetMissing ? QStringLiteral("Gone") : QStringLiteral("Docs"); }

    // A session holding the rows' files, each made to end as its row says;
    // the home folder ready for a restore to the original folders.
    QString session(const QString& name, const Case& c)
    {
        const QString d = discFolder(name);
        writeNfo(d, c.encrypted ? QStringLiteral("ENCRYPT Backup Manual") : QStringLiteral("FullBackup Manual"),
                 QStringLiteral("1 of 1"), QStringLiteral("Dated 01/02/2024"));
        std::optional<cipher::NewPrivateKey> key, other;
        if (c.encrypted) {
            key = cipher::createPrivateKey(kPassword, 2000);
            other = cipher::createPrivateKey(QStringLiteral("another password"), 2000);
            EXPECT_TRUE(key && other && cipher::writeKeyFile(d + QStringLiteral("/KEY"), key->record));
        }
        QDir(homeDir()).removeRecursively();
        QDir().mkpath(homeDir() + QStringLiteral("/Docs"));
        QVector<QStringList> records;
        int index = 0;
        for (const Row& r : c.rows) {
            const QString file = QString::fromUtf8(r.name);
            const QString folder = folderOf(r.fate);
            // Sizes grow down the table, so the restore (smallest first)
            // keeps the table's order.
            const QByteArray bytes = file.toUtf8() + QByteArray(100 * ++index, '.');
            records << rec(file, bytes.size(), QStringLiteral("C:\\") + folder + QStringLiteral("\\"), QStringLiteral("txt"));
            const QString onDisc = d + QStringLiteral("/txt/") + folder + QLatin1Char('/') + file;
            if (c.encrypted) {
                const QString plain = tmpPath(QStringLiteral("plain/") + file);
                writeBytes(plain, bytes);
                QDir().mkpath(QFileInfo(onDisc).path());
                cipher::encypher e;
                // A copy enciphered under another key deciphers to nothing
                // sound.
                EXPECT_TRUE(e.EncryptFile(plain, onDisc + QStringLiteral(".dec"), true,
                                          (r.fate == Fate::Fails ? other : key)->fileKey));
            } else {
                writeBytes(onDisc, r.fate == Fate::Fails ? bytes.left(3) : bytes);
            }
            if (r.fate == Fate::CopiedAs || r.fate == Fate::NoFreeName)
                writeBytes(homeDir() + QStringLiteral("/Docs/") + file, "already here");
            for (int k = 1; r.fate == Fate::NoFreeName && k <= viewer::restore::kMaxNumberedNames; ++k)
                writeBytes(homeDir() + QStringLiteral("/Docs/") + viewer::restore::numberedName(file, QStringLiteral("txt"), k),
                           "taken");
        }
        if (c.encrypted) {
            writeList(d + QStringLiteral("/Ebackuplist1.csv"), records);
            QVector<QStringList> set;
            for (const QStringList& r : records)
                set << setRow(r, 1);
            writeList(d + QStringLiteral("/EFulllist.csv"), set);
        } else {
            writeFullLists(d, records);
        }
        return d;
    }

    QString label(const char* name) const
    {
        const QLabel* l = child<QLabel>(name);
        EXPECT_TRUE(l) << name;
        return l ? l->text() : QString();
    }
    int count(const char* name) const { return label(name).toInt(); }

    const QString kPassword = QStringLiteral("Correct Horse 7");
    disctools::RecordingDesktop desktop;
};

TEST_F(RestoreCountsTest, EveryFileAskedForIsCountedOnceAndTheCountsAddUpToTheTotal)
{
    const Case cases[] = {
        {"one file of each end", false,
         {{"copied.txt", Fate::Copied}, {"renamed.txt", Fate::CopiedAs}, {"missing.txt", Fate::TargetMissing},
          {"broken.txt", Fate::Fails}}},
        {"folders gone among files copied", false,
         {{"a.txt", Fate::Copied}, {"b.txt", Fate::TargetMissing}, {"c.txt", Fate::Copied},
          {"d.txt", Fate::TargetMissing}, {"e.txt", Fate::Copied}, {"f.txt", Fate::TargetMissing}}},
        {"every file under a numbered name", false, {{"one.txt", Fate::CopiedAs}, {"two.txt", Fate::CopiedAs}}},
        {"every copy failed", false, {{"x.txt", Fate::Fails}, {"y.txt", Fate::Fails}}},
        {"a name with no free numbered one", false, {{"full.txt", Fate::NoFreeName}, {"free.txt", Fate::Copied}}},
        {"one file of each end, enciphered", true,
         {{"copied.txt", Fate::Copied}, {"renamed.txt", Fate::CopiedAs}, {"missing.txt", Fate::TargetMissing},
          {"broken.txt", Fate::Fails}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        closeViewer();
        forgetLastStart();
        FILINF* v = startViewer(session(QStringLiteral("counts%1").arg(++n), c));
        ASSERT_TRUE(startupLoaded());
        if (c.encrypted) {
            ASSERT_TRUE(v->passkey());
            v->passkey()->passwordBox()->setText(kPassword);
            QTest::keyClick(v->passkey()->passwordBox(), Qt::Key_Return);
        }
        choose("Combo2", QStringLiteral("All Files"));
        v->List3_DblClick(); // every file ticked
        button("Command2")->click();
        child<QCheckBox>("Check1")->click(); // to the original folders
        QSignalSpy ended(v, &FILINF::restoreEnded);
        ASSERT_TRUE(button("Command8")->isEnabled());
        button("Command8")->click();
        ASSERT_TRUE(waitUntil([&] { return ended.count() > 0; }, 30000));
        EXPECT_EQ(v->statusText(), QStringLiteral("Finished"));

        const QString success = c.encrypted ? QStringLiteral("Decrypted") : QStringLiteral("Copy Success");
        const QString as = c.encrypted ? QStringLiteral("Decrypted as ") : QStringLiteral("Copied as ");
        const QString failed = c.encrypted ? QStringLiteral("Failed to Decrypt") : QStringLiteral("Failed to Copy");
        QVector<QStringList> expected;
        int copied = 0, renamed = 0, notBack = 0;
        for (const Row& r : c.rows) {
            const QString file = QString::fromUtf8(r.name);
            const QString shown = c.encrypted ? file + QStringLiteral(".dec") : file;
            switch (r.fate) {
            case Fate::Copied:
                expected << QStringList{shown, success};
                ++copied;
                break;
            case Fate::CopiedAs:
                expected << QStringList{shown, as + file.chopped(4) + QStringLiteral("(1).txt")};
                ++renamed;
                break;
            case Fate::TargetMissing:
                expected << QStringList{shown, QStringLiteral("Target Directory Does not Exist")};
                ++notBack;
                break;
            case Fate::Fails:
            case Fate::NoFreeName:
                expected << QStringList{shown, failed};
                ++notBack;
                break;
            }
        }
        QVector<QStringList> results;
        for (const QStringList& r : rows("list9"))
            results << QStringList{r.value(0), r.value(1)};
        EXPECT_EQ(results, expected);

        // The counts, and the captions they stand under.
        EXPECT_EQ(label("Label25Heading"), QStringLiteral("Total Files"));
        EXPECT_EQ(label("Label23Heading"), QStringLiteral("Success"));
        EXPECT_EQ(label("Label24Heading"), c.encrypted ? QStringLiteral("Decrypted as") : QStringLiteral("Copied as"));
        EXPECT_EQ(label("Label14Heading"), QStringLiteral("Failed"));
        EXPECT_EQ(count("Label25"), int(c.rows.size()));
        EXPECT_EQ(count("Label23"), copied);
        EXPECT_EQ(count("Label24"), renamed);
        EXPECT_EQ(count("Label14"), notBack);
        EXPECT_EQ(count("Label23") + count("Label24") + count("Label14"), count("Label25"));

        // A row that did not come back is ticked in the result list, as in
        // the disc's list, which offers it again.
        QAbstractItemModel* list9 = child<QTreeView>("list9")->model();
        for (int r = 0; r < list9->rowCount(); ++r) {
            const bool back = c.rows[size_t(r)].fate == Fate::Copied || c.rows[size_t(r)].fate == Fate::CopiedAs;
            EXPECT_EQ(list9->index(r, 0).data(Qt::CheckStateRole).toInt(), back ? Qt::Unchecked : Qt::Checked) << r;
        }

        // The bars show the run as done, not as never begun.
        for (const char* bar : {"PB1", "PB2"}) {
            auto* pb = child<QProgressBar>(bar);
            EXPECT_GT(pb->maximum(), pb->minimum()) << bar;
            EXPECT_EQ(pb->value(), pb->maximum()) << bar;
        }

        button("Command7")->click(); // Exit
        EXPECT_EQ(disctools::exitStatus(), notBack > 0 ? 1 : 0);
    }
}
