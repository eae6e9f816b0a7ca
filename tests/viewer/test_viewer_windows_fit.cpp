// CvViewer's windows show their controls whole in every view: each label,
// value box and button at no less than its minimum size and inside the
// window, each heading of a list whole, and each cell a list shows cut (a
// long name, an error text) telling its whole text when pointed at.

#include "ViewerFixture.h"

#include "base/KeyStore.h"
#include "support/WindowFit.h"
#include "disctools/Desktop.h"
#include "disctools/Passkey.h"

#include <QCheckBox>
#include <QSignalSpy>
#include <QTest>

using viewer::FILINF;

// The discs here were listed on the day their information file gives.
const QString kListed = QStringLiteral("14/05/2011");

class WindowsFit : public ViewerTest {
protected:
    void SetUp() override
    {
        ViewerTest::SetUp();
        disctools::setDesktop(&desktop);
        watch = std::make_unique<windowfit::Watch>();
    }
    void TearDown() override
    {
        watch.reset();
        closeViewer();
        ViewerTest::TearDown();
        disctools::setDesktop(nullptr);
    }

    // A full disc of long names and folders, an error list of long texts,
    // a file changed since the list was made and one whose folder is not on
    // this machine.
    QString session(const QString& name)
    {
        const QString d = discFolder(name);
        writeNfo(d, QStringLiteral("FullBackup Manual"), QStringLiteral("2 of 3"), QStringLiteral("Dated 14/05/2011"));
        const QString longName = QStringLiteral("Annual report 2023, final version as sent to the board and "
                                                "the auditors with every appendix.doc");
        const QVector<QStringList> files = {
            rec(longName, 8, QStringLiteral("C:\\Users\\Ann\\Documents\\Reports\\Annual\\2023\\Final\\"),
                QStringLiteral("doc"), kListed),
            rec(QStringLiteral("notes.txt"), 5, QStringLiteral("C:\\Docs\\"), QStringLiteral("txt"), kListed),
            rec(QStringLiteral("gone.pdf"), 4, QStringLiteral("C:\\No such folder\\"), QStringLiteral("pdf"), kListed),
            // Listed at 9 bytes, 5 on the disc: the check finds it.
            rec(QStringLiteral("changed since the list was made, the minutes of the meeting.txt"), 9,
                QStringLiteral("C:\\Docs\\"), QStringLiteral("txt"), kListed),
        };
        writeList(d + QStringLiteral("/Fullbackuplist2.csv"), files);
        QVector<QStringList> all;
        for (const QStringList& r : files)
            all << (QStringList(r) << QStringLiteral("Disk 2"));
        writeList(d + QStringLiteral("/Fulllist.csv"), all);
        writeList(d + QStringLiteral("/Fulllargelist.csv"),
                  {{QStringLiteral("Oversized File for Disk"), QStringLiteral("film.mkv"), QStringLiteral("900000000"),
                    QStringLiteral("C:\\Films\\")}});
        writeList(d + QStringLiteral("/errorlist2.csv"),
                  {{QStringLiteral("Could Not Copy, FILE CHANGED SINCE LISTING"), QStringLiteral("budget.xls"),
                    QStringLiteral("C:\\Users\\Ann\\Documents\\Finance\\Budgets\\2023\\")},
                   {QStringLiteral("Could Not Copy, FILE NOT FOUND"), QStringLiteral("lost.doc"),
                    QStringLiteral("C:\\Docs\\")}});
        writeBytes(d + QStringLiteral("/doc/Users/Ann/Documents/Reports/Annual/2023/Final/") + longName, "annual!!");
        writeBytes(d + QStringLiteral("/txt/Docs/notes.txt"), "notes");
        writeBytes(d + QStringLiteral("/pdf/No such folder/gone.pdf"), "gone");
        writeBytes(d + QStringLiteral("/txt/Docs/") + files[3][0], "short");
        QDir().mkpath(homeDir() + QStringLiteral("/Users/Ann/Documents/Reports/Annual/2023/Final"));
        QDir().mkpath(homeDir() + QStringLiteral("/Docs"));
        return d;
    }

    void expectFit(const QMap<QString, QVector<QSize>>& sizes)
    {
        watch->lookNow();
        EXPECT_TRUE(watch->faults().isEmpty()) << watch->faults().join(QLatin1Char('\n')).toStdString();
        for (auto it = sizes.cbegin(); it != sizes.cend(); ++it)
            EXPECT_EQ(windowfit::sizesText(watch->sizesOf(it.key())), windowfit::sizesText(it.value()))
                << it.key().toStdString();
    }

    disctools::RecordingDesktop desktop;
    std::unique_ptr<windowfit::Watch> watch;
};

// Every view of the window: the disc's files, the complete list and its
// search, the error log, the check of the disc and the restore.
TEST_F(WindowsFit, CvViewerInEveryView)
{
    FILINF* v = startViewer(session(QStringLiteral("fit")));
    ASSERT_TRUE(startupLoaded());
    choose("Combo2", QStringLiteral("All Files"));
    button("Command11")->click(); // the complete list
    child<QLineEdit>("Text2")->setText(QStringLiteral("notes"));
    button("Command12")->click(); // its search
    button("Command13")->click();
    button("Command1")->click(); // "View Disk Error Log"
    ASSERT_TRUE(shown("List4"));
    watch->lookNow();
    QSignalSpy checked(v, &FILINF::verifyEnded);
    button("Command3")->click(); // the check of the disc
    ASSERT_TRUE(waitUntil([&] { return checked.count() > 0; }, 20000));
    ASSERT_TRUE(shown("List5"));
    watch->lookNow();
    button("Command6")->click();
    choose("Combo2", QStringLiteral("All Files"));
    v->List3_DblClick(); // every file ticked
    button("Command2")->click();
    child<QCheckBox>("Check1")->click();
    QSignalSpy restored(v, &FILINF::restoreEnded);
    button("Command8")->click();
    ASSERT_TRUE(waitUntil([&] { return restored.count() > 0; }, 20000));
    // 9030 x 6030 twips.
    expectFit({{QStringLiteral("FILINF"), {QSize(602, 402)}}});
}

// The password prompt of an encrypted disc.
TEST_F(WindowsFit, CvViewerPasswordPrompt)
{
    const QString d = discFolder(QStringLiteral("enc"));
    writeNfo(d, QStringLiteral("ENCRYPT Backup Manual"), QStringLiteral("1 of 1"), QStringLiteral("Dated 14/05/2011"));
    writeList(d + QStringLiteral("/Ebackuplist1.csv"),
              {rec(QStringLiteral("a.doc"), 1, QStringLiteral("C:\\"), QStringLiteral("doc"), kListed)});
    writeList(d + QStringLiteral("/EFulllist.csv"),
              {rec(QStringLiteral("a.doc"), 1, QStringLiteral("C:\\"), QStringLiteral("doc"), kListed) << QStringLiteral("Disk 1")});
    const cipher::NewPrivateKey key = *cipher::createPrivateKey(QStringLiteral("Correct Horse 7"), 2000);
    ASSERT_TRUE(cipher::writeKeyFile(d + QStringLiteral("/KEY"), key.record));
    FILINF* v = startViewer(d);
    ASSERT_TRUE(startupLoaded());
    ASSERT_NE(v->passkey(), nullptr);
    ASSERT_TRUE(v->passkey()->isVisible());
    // 4755 x 1890 twips.
    expectFit({{QStringLiteral("Passkey"), {QSize(317, 126)}}});
}
