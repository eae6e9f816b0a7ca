// What CvViewer's exit status tells a script about its restores and checks:
// 0 after its work or the user's Exit, 1 once a restore left a file it was
// asked for behind (failed, refused, or with no folder to go to) or a check
// ended with a problem the disc's logs do not account for.
#include "ViewerFixture.h"

#include "disctools/Desktop.h"

#include <QCheckBox>
#include <QSignalSpy>

using viewer::FILINF;

class ViewerExitStatusTest : public ViewerTest {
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

    // A full-backup session: fine.txt and other.txt sound, short.txt shorter
    // than listed, link.txt a link to a file elsewhere, old.txt from a
    // folder the home folder no longer has.
    QString session(const QString& name)
    {
        const QString outside = tmpPath(name + QStringLiteral("-outside"));
        writeBytes(outside + QStringLiteral("/secret"), "secret");
        const QString d = discFolder(name);
        writeNfo(d, QStringLiteral("FullBackup Manual"), QStringLiteral("1 of 1"), QStringLiteral("Dated 01/02/2024"));
        const QString docs = QStringLiteral("C:\\Docs\\");
        const QVector<QStringList> records = {rec(QStringLiteral("fine.txt"), 4, docs, QStringLiteral("txt")),
                                              rec(QStringLiteral("other.txt"), 5, docs, QStringLiteral("txt")),
                                              rec(QStringLiteral("short.txt"), 9, docs, QStringLiteral("txt")),
                                              rec(QStringLiteral("link.txt"), 6, docs, QStringLiteral("txt")),
                                              rec(QStringLiteral("old.txt"), 3, QStringLiteral("C:\\Old\\"),
                                                  QStringLiteral("txt"))};
        writeFullLists(d, records);
        writeBytes(d + QStringLiteral("/txt/Docs/fine.txt"), "fine");
        writeBytes(d + QStringLiteral("/txt/Docs/other.txt"), "other");
        writeBytes(d + QStringLiteral("/txt/Docs/short.txt"), "short");
        writeBytes(d + QStringLiteral("/txt/Old/old.txt"), "old");
        EXPECT_TRUE(QFile::link(outside + QStringLiteral("/secret"), d + QStringLiteral("/txt/Docs/link.txt")));
        return d;
    }

    // Ticks the files named in the disc file list ("All Files").
    void tick(const QStringList& names)
    {
        choose("Combo2", QStringLiteral("All Files"));
        viewer::DiscFileModel* m = viewerWindow()->discFileModel();
        for (int r = 0; r < m->count(); ++r)
            m->setData(m->index(r, 0),
                       names.contains(m->index(r, 0).data().toString()) ? Qt::Checked : Qt::Unchecked,
                       Qt::CheckStateRole);
    }
    // Restores the ticked files to their original folders (folder empty)
    // or to a chosen one, then goes back to the list.
    void restore(const QStringList& names, const QString& folder)
    {
        tick(names);
        ASSERT_TRUE(button("Command2")->isEnabled());
        button("Command2")->click();
        if (folder.isEmpty()) {
            child<QCheckBox>("Check1")->click();
        } else {
            desktop.folders.push_back(folder);
            child<QCheckBox>("Check2")->click();
        }
        QSignalSpy ended(viewerWindow(), &FILINF::restoreEnded);
        ASSERT_TRUE(button("Command8")->isEnabled());
        button("Command8")->click();
        ASSERT_TRUE(waitUntil([&] { return ended.count() > 0; }, 30000));
        button("Command10")->click();
    }
    void check()
    {
        QSignalSpy ended(viewerWindow(), &FILINF::verifyEnded);
        ASSERT_TRUE(button("Command3")->isEnabled());
        button("Command3")->click();
        ASSERT_TRUE(waitUntil([&] { return ended.count() > 0; }, 30000));
    }

    disctools::RecordingDesktop desktop;
};

TEST_F(ViewerExitStatusTest, ARestoreThatLeftAFileBehindEndsWithOne)
{
    struct Run {
        QStringList files;
        bool original; // to the original folders, else to a chosen one
    };
    struct Case {
        const char* what;
        std::vector<Run> runs;
        int status;
    };
    const QStringList fine{QStringLiteral("fine.txt")};
    const Case cases[] = {
        {"every file restored", {{{QStringLiteral("fine.txt"), QStringLiteral("other.txt")}, false}}, 0},
        {"a file that failed", {{{QStringLiteral("fine.txt"), QStringLiteral("short.txt")}, false}}, 1},
        {"a link off the disc refused", {{{QStringLiteral("fine.txt"), QStringLiteral("link.txt")}, false}}, 1},
        {"a file whose folder is gone", {{{QStringLiteral("old.txt")}, true}}, 1},
        {"a run that failed, then one that did not",
         {{{QStringLiteral("short.txt")}, false}, {{QStringLiteral("other.txt")}, false}},
         1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forgetLastStart();
        ++n;
        QDir().mkpath(homeDir() + QStringLiteral("/Docs"));
        startViewer(session(QStringLiteral("restore%1").arg(n)));
        ASSERT_TRUE(startupLoaded());
        int k = 0;
        for (const Run& r : c.runs) {
            const QString target = tmpPath(QStringLiteral("target%1-%2").arg(n).arg(++k));
            QDir().mkpath(target);
            restore(r.files, r.original ? QString() : target);
        }
        EXPECT_EQ(viewerEnded, 0);
        button("Command5")->click(); // Exit
        EXPECT_EQ(viewerEnded, 1);
        EXPECT_EQ(disctools::exitStatus(), c.status);
    }
}

TEST_F(ViewerExitStatusTest, ACheckThatFoundAProblemTheLogsDoNotAccountForEndsWithOne)
{
    struct Case {
        const char* what;
        std::function<void(const QString&)> make;
        const char* verdict;
        int status;
    };
    const QString docs = QStringLiteral("C:\\Docs\\");
    const Case cases[] = {
        {"every file sound",
         [](const QString& d) {
             QFile::remove(d + QStringLiteral("/txt/Docs/link.txt"));
             writeBytes(d + QStringLiteral("/txt/Docs/link.txt"), "linked");
             writeBytes(d + QStringLiteral("/txt/Docs/short.txt"), "not short");
         },
         "File Check Completed, every file on the Disk verified", 0},
        {"each problem in the logs",
         [&](const QString& d) {
             writeList(d + QStringLiteral("/errorlist1.csv"),
                       {{QStringLiteral("Could Not Copy"), QStringLiteral("short.txt"), docs},
                        {QStringLiteral("Could Not Copy"), QStringLiteral("link.txt"), docs}});
         },
         "File Check Completed", 0},
        {"a problem the logs do not name",
         [&](const QString& d) {
             writeList(d + QStringLiteral("/errorlist1.csv"),
                       {{QStringLiteral("Could Not Copy"), QStringLiteral("short.txt"), docs}});
         },
         "File Check Completed, Disk logs are incorrect", 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forgetLastStart();
        const QString d = session(QStringLiteral("check%1").arg(++n));
        c.make(d);
        startViewer(d);
        ASSERT_TRUE(startupLoaded());
        check();
        EXPECT_EQ(viewerWindow()->statusText(), QString::fromUtf8(c.verdict));
        EXPECT_EQ(viewerEnded, 0);
        button("Command4")->click(); // the check view's Exit
        EXPECT_EQ(viewerEnded, 1);
        EXPECT_EQ(disctools::exitStatus(), c.status);
    }
}

// One record of a disc's list that names no file (here a stray quote in
// it) is one problem of the check, named by its record number: every other
// file is still checked, the count says so and the program ends with 1.
// A restore of the others brings every one of them back.
TEST_F(ViewerExitStatusTest, ACheckAndARestoreGoOnPastARecordTheyCannotUse)
{
    constexpr int kRecords = 40;
    constexpr int kDamaged = 17; // its record number
    const QString d = discFolder(QStringLiteral("one-damaged"));
    writeNfo(d, QStringLiteral("FullBackup Manual"), QStringLiteral("1 of 1"), QStringLiteral("Dated 01/02/2024"));
    QByteArray list;
    QStringList names;
    QVector<QStringList> set; // the set's list, as the listing wrote it
    for (int i = 1; i <= kRecords; ++i) {
        if (i == kDamaged) {
            list += "\"broken\"record.txt\",\"3\",\"C:\\Docs\\\",\"txt\",\"01/02/2024\"\r\n";
            set << rec(QStringLiteral("broken\"record.txt"), 3, QStringLiteral("C:\\Docs\\"), QStringLiteral("txt"));
            continue;
        }
        const QString name = QStringLiteral("file %1.txt").arg(i, 2, 10, QLatin1Char('0'));
        const QByteArray bytes = name.toUtf8().repeated(i);
        list += listfile::encodeRecord({listfile::text(name), listfile::text(QString::number(bytes.size())),
                                        listfile::text(QStringLiteral("C:\\Docs\\")), listfile::text(QStringLiteral("txt")),
                                        listfile::text(QStringLiteral("01/02/2024"))});
        writeBytes(d + QStringLiteral("/txt/Docs/") + name, bytes);
        names << name;
        set << rec(name, bytes.size(), QStringLiteral("C:\\Docs\\"), QStringLiteral("txt"));
    }
    writeBytes(d + QStringLiteral("/Fullbackuplist1.csv"), list);
    writeSetList(d, set);

    startViewer(d);
    ASSERT_TRUE(startupLoaded());
    check();
    auto label = [this](const char* name) { return child<QLabel>(name)->text(); };
    EXPECT_EQ(label("Label20"), QString::number(kRecords)); // "Files in Backup"
    EXPECT_EQ(label("Label22"), QString::number(kRecords - 1)); // "Files OK"
    EXPECT_EQ(label("Label16"), QStringLiteral("1")); // "Errors Found"
    const QVector<QStringList> problems = rows("List6");
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].value(0).startsWith(QStringLiteral("Damaged list record %1 (").arg(kDamaged)))
        << problems[0].join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(problems[0].value(1), QStringLiteral("Record Unusable"));
    EXPECT_EQ(viewerWindow()->statusText(), QStringLiteral("File Check Completed, Disk logs are incorrect"));
    button("Command4")->click(); // the check view's Exit
    EXPECT_EQ(viewerEnded, 1);
    EXPECT_EQ(disctools::exitStatus(), 1);

    forgetLastStart();
    startViewer(d);
    ASSERT_TRUE(startupLoaded());
    const QString target = tmpPath(QStringLiteral("past-the-damaged"));
    QDir().mkpath(target);
    restore(names, target);
    EXPECT_EQ(child<QLabel>("Label23")->text(), QString::number(kRecords - 1));
    EXPECT_EQ(QDir(target).entryList(QDir::Files, QDir::Name), names);
    for (int i = 0; i < names.size(); ++i) {
        QFile f(target + QLatin1Char('/') + names[i]);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), names[i].toUtf8().repeated(i < kDamaged - 1 ? i + 1 : i + 2));
    }
    button("Command5")->click(); // Exit
    // The start told of the damaged record, as of any damage of the disc's
    // lists: the program ends with 1 however the restore of the others went.
    EXPECT_EQ(disctools::exitStatus(), 1);
}
