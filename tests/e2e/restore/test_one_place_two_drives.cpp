// Two drives that both hold Docs/same.txt: the disc keeps no drive letter,
// so C:\Docs\same.txt and D:\Docs\same.txt have one place on it. Backed up
// by the real program started as a timer starts it ("/full", "/encrypt",
// with both drives searched), then brought back by the disc's own
// Cvviewer.exe into the original folders of a machine with the same
// folders, and checked by it: every file that comes back holds its own
// source's bytes, every file that does not is named on the disc's error
// list, and the check names the record the disc holds no file for.

#include "TwoDrives.h"

#include <QMap>

namespace {

const QString kPlaceTaken = QStringLiteral("Could Not Copy, ITS PLACE ON THE DISC IS TAKEN");

} // namespace

class OnePlaceTwoDrives : public TwoDrivesTest {
protected:
    // One case: the kind of set, the pair's sizes, the first one unreadable,
    // the other files of drive C:, and how often the whole is done.
    struct Case {
        bool encrypted = false;
        int cSize = 0;
        int dSize = 0;
        bool cUnreadable = false;
        int fillers = 0;
        int runs = 1;
    };

    void runCase(const Case& c)
    {
        QByteArray fileKey;
        if (c.encrypted) {
            ASSERT_NO_FATAL_FAILURE(savePrivateKey(kPassword(), 1000, &fileKey));
        }
        for (int run = 1; run <= c.runs; ++run) {
            SCOPED_TRACE(QStringLiteral("run %1").arg(run).toStdString());
            ASSERT_NO_FATAL_FAILURE(runOnce(c, fileKey, run));
        }
    }

    void runOnce(const Case& c, const QByteArray& fileKey, int run)
    {
        // The drives of the machine backed up: the fillers of C:, then the
        // pair, each of its own bytes.
        const QString home = QStringLiteral("home");
        QVector<Source> sources;
        const quint32 seed = quint32(run) * 1000u;
        for (int i = 0; i < c.fillers; ++i)
            sources.push_back({u'C', QStringLiteral("Notes/note%1.txt").arg(i, 3, 10, QLatin1Char('0')),
                               encryptedtest::pattern(seed + quint32(i), 20000 + 97 * i)});
        const Source cFile{u'C', QStringLiteral("Docs/same.txt"), encryptedtest::pattern(seed + 500, c.cSize)};
        const Source dFile{u'D', QStringLiteral("Docs/same.txt"), encryptedtest::pattern(seed + 600, c.dSize)};
        ASSERT_NE(cFile.bytes, dFile.bytes);
        sources << cFile << dFile;
        ASSERT_NO_FATAL_FAILURE(writeSources(sources));
        const QString cPath = pathOn(cFile, home);
        if (c.cUnreadable) {
            ASSERT_TRUE(QFile::setPermissions(cPath, QFileDevice::Permissions()));
        }

        const QString disc = tmpPath(QStringLiteral("disc%1").arg(run));
        ASSERT_NO_FATAL_FAILURE(backUp(c.encrypted, disc));
        const QStringList events = logTexts();
        if (c.cUnreadable) {
            ASSERT_TRUE(QFile::setPermissions(cPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        }

        // The disc's list names both, C:'s first: C:'s is the first record
        // of the place.
        const QString list = platform::findNoCase(disc, c.encrypted ? QStringLiteral("Ebackuplist1.csv")
                                                                    : QStringLiteral("Fullbackuplist1.csv"));
        QStringList pairFolders;
        for (const QStringList& r : listfile::readAllLines(list)) {
            if (r.value(0) == QLatin1String("same.txt"))
                pairFolders << r.value(2);
        }
        ASSERT_EQ(pairFolders, (QStringList{QStringLiteral("C:\\Docs\\"), QStringLiteral("D:\\Docs\\")}));

        // The first record whose file could be copied has the place: C:'s,
        // unless its file could not be read; the other is named.
        const Source& owner = c.cUnreadable ? dFile : cFile;
        const Source& refused = c.cUnreadable ? cFile : dFile;
        const QString refusedText =
            c.cUnreadable ? QStringLiteral("Could Not Copy, FILE NOT READABLE - Permission denied") : kPlaceTaken;
        const QVector<QStringList> errors = errorList(disc);
        EXPECT_EQ(errors, (QVector<QStringList>{{refusedText, refused.name(), refused.folder()}}));
        // No file is said to have changed because of the other drive's.
        EXPECT_TRUE(events.filter(QStringLiteral("changed since the listing")).isEmpty())
            << events.join(QLatin1Char('|')).toStdString();
        // The disc's one file at the place is the owner's (an enciphered one
        // deciphered here, by the cipher alone).
        const QString place = disc + QStringLiteral("/txt/Docs/same.txt") + (c.encrypted ? QStringLiteral(".dec") : QString());
        EXPECT_EQ(c.encrypted ? encryptedtest::decipher(place, fileKey) : encryptedtest::readAll(place), owner.bytes)
            << "the disc's file at the place is not " << owner.folder().toStdString() << "'s";

        // The disc's viewer restores every file into the original folders of
        // a machine that has the same folders, ...
        const QString second = QStringLiteral("restored%1").arg(run);
        const disctool::Run restored = viewer(disc, c.encrypted, sources, second, restoreSteps());
        // A file asked for stayed behind: the viewer ends with 1.
        EXPECT_EQ(restored.exitCode, 1) << disctool::said(restored);
        EXPECT_TRUE(restored.report.contains(QStringLiteral("end"))) << disctool::said(restored);
        // ... each with its own source's bytes, or named on the disc's error
        // list: never both, never neither, never another file's bytes.
        for (const Source& s : std::as_const(sources)) {
            const QString target = pathOn(s, second);
            const bool back = QFileInfo::exists(target);
            EXPECT_NE(back, named(errors, s)) << s.folder().toStdString() << s.name().toStdString() << " restored " << back
                                      << ", named " << named(errors, s) << "\n" << disctool::said(restored);
            if (back) {
                EXPECT_EQ(encryptedtest::readAll(target), s.bytes)
                    << s.folder().toStdString() << s.name().toStdString() << " holds another file's bytes";
            }
        }
        EXPECT_EQ(disctool::reported(restored, QStringLiteral("Label23")), QString::number(sources.size() - 1))
            << disctool::said(restored);
        EXPECT_EQ(disctool::reported(restored, QStringLiteral("Label14")), QStringLiteral("1")) << disctool::said(restored);
        // The pair's rows: the owner's came back, the other's failed.
        const QString shownName = c.encrypted ? QStringLiteral("same.txt.dec") : QStringLiteral("same.txt");
        QMap<QString, QString> pairResults;
        for (const QStringList& r : disctool::rows(restored, QStringLiteral("list9"))) {
            if (r.value(0) == shownName)
                pairResults.insert(r.value(2), r.value(1));
        }
        const QString success = c.encrypted ? QStringLiteral("Decrypted") : QStringLiteral("Copy Success");
        const QString failure = c.encrypted ? QStringLiteral("Failed to Decrypt") : QStringLiteral("Failed to Copy");
        EXPECT_EQ(pairResults, (QMap<QString, QString>{{owner.folder(), success}, {refused.folder(), failure}}))
            << disctool::said(restored);

        // Its check counts the one record the disc holds no file for, names
        // it, and finds the disc's error list accounts for it.
        const disctool::Run checked = viewer(disc, c.encrypted, sources, second, checkSteps());
        EXPECT_EQ(checked.exitCode, 0) << disctool::said(checked);
        EXPECT_EQ(disctool::reported(checked, QStringLiteral("Label20")), QString::number(sources.size()))
            << disctool::said(checked);
        EXPECT_EQ(disctool::reported(checked, QStringLiteral("Label22")), QString::number(sources.size() - 1))
            << disctool::said(checked);
        EXPECT_EQ(disctool::reported(checked, QStringLiteral("Label16")), QStringLiteral("1")) << disctool::said(checked);
        EXPECT_EQ(disctool::reported(checked, QStringLiteral("SB1Panel1")), QStringLiteral("File Check Completed"))
            << disctool::said(checked);
        const QString row = QStringLiteral("\\txt\\Docs\\") + shownName;
        const QStringList problem = c.cUnreadable
                                        ? QStringList{row, QStringLiteral("File Missing")}
                                        : QStringList{row, QStringLiteral("File Listed Twice (D:\\Docs\\)")};
        EXPECT_EQ(disctool::rows(checked, QStringLiteral("List6")), QVector<QStringList>{problem})
            << disctool::said(checked);
    }
};

// Enciphered, one size: a hundred files of C: come first, so the pass's
// workers run side by side when they reach the pair; done three times, so
// that two workers writing one copy would show.
TEST_F(OnePlaceTwoDrives, AnEncryptedSetOfOneSizeGivesEachFileItsOwnBytesOrNamesIt)
{
    runCase({.encrypted = true, .cSize = 5000, .dSize = 5000, .fillers = 100, .runs = 3});
}

// Enciphered, other sizes: the copy of the one never stands for the other.
TEST_F(OnePlaceTwoDrives, AnEncryptedSetOfTwoSizesGivesEachFileItsOwnBytesOrNamesIt)
{
    runCase({.encrypted = true, .cSize = 7000, .dSize = 3000, .fillers = 100});
}

// Plain, the first file unreadable (run as an ordinary user, whom its mode
// binds): the second has the place, and the first is named.
TEST_F(OnePlaceTwoDrives, AFullSetWhoseFirstFileCannotBeReadGivesTheSecondItsPlace)
{
    if (!continueAsUnprivileged())
        return;
    runCase({.cSize = 5000, .dSize = 5000, .cUnreadable = true, .fillers = 3});
}
