// The viewer's lists on any desktop: every heading fits its column, at the
// toolkit's font and at a larger one, and so does each result of a restore;
// a damaged list record tells its reason when pointed at.
#include "ViewerFixture.h"

#include "disctools/Desktop.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>

using viewer::FILINF;

// The discs here were listed on the day their information file gives.
const QString kListed = QStringLiteral("14/05/2011");

class ViewerColumnsTest : public ViewerTest {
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

    // A full disc with long names and folders, an error list, an oversized
    // file, and a file whose original folder is not on this machine.
    QString session(const QString& name)
    {
        const QString d = discFolder(name);
        writeNfo(d, QStringLiteral("FullBackup Manual"), QStringLiteral("2 of 3"), QStringLiteral("Dated 14/05/2011"));
        const QVector<QStringList> files = {
            rec(QStringLiteral("Annual report 2023, final version as sent to the board.doc"), 8,
                QStringLiteral("C:\\Users\\Ann\\Documents\\Reports\\Annual\\2023\\"), QStringLiteral("doc"), kListed),
            rec(QStringLiteral("notes.txt"), 5, QStringLiteral("C:\\Docs\\"), QStringLiteral("txt"), kListed),
            rec(QStringLiteral("gone.pdf"), 4, QStringLiteral("C:\\No such folder\\"), QStringLiteral("pdf"), kListed),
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
                  {{QStringLiteral("Could Not Copy, FILE NOT FOUND"), QStringLiteral("lost.doc"), QStringLiteral("C:\\Docs\\")}});
        writeBytes(d + QStringLiteral("/doc/Users/Ann/Documents/Reports/Annual/2023/") + files[0][0], "annual!!");
        writeBytes(d + QStringLiteral("/txt/Docs/notes.txt"), "notes");
        writeBytes(d + QStringLiteral("/pdf/No such folder/gone.pdf"), "gone");
        QDir().mkpath(homeDir() + QStringLiteral("/Users/Ann/Documents/Reports/Annual/2023"));
        QDir().mkpath(homeDir() + QStringLiteral("/Docs"));
        return d;
    }

    // Each list the window shows, as the user brings it up, with what must
    // fit in it.
    void showEveryList(const std::function<void(const char* view)>& look)
    {
        FILINF* v = viewerWindow();
        choose("Combo2", QStringLiteral("All Files"));
        look("List3");
        button("Command11")->click();
        look("List8");
        child<QLineEdit>("Text2")->setText(QStringLiteral("notes"));
        button("Command12")->click();
        look("ListView1");
        button("Command13")->click();
        button("Command1")->click();
        look("List4");
        QSignalSpy checked(v, &FILINF::verifyEnded);
        button("Command3")->click();
        EXPECT_TRUE(waitUntil([&] { return checked.count() > 0; }, 20000));
        look("List5");
        look("List6");
        button("Command6")->click();
        choose("Combo2", QStringLiteral("All Files"));
        v->List3_DblClick(); // every file ticked
        button("Command2")->click();
        child<QCheckBox>("Check1")->click();
        QSignalSpy restored(v, &FILINF::restoreEnded);
        button("Command8")->click();
        EXPECT_TRUE(waitUntil([&] { return restored.count() > 0; }, 20000));
        look("list9");
    }

    disctools::RecordingDesktop desktop;
};

TEST_F(ViewerColumnsTest, EveryHeadingAndEachRestoreResultFitsItsColumnAtAnyFontSize)
{
    // The window's own font, and the same on a desktop of more dots per
    // inch (its points take more pixels).
    const int sizes[] = {0, 15};
    int n = 0;
    for (int px : sizes) {
        SCOPED_TRACE(px);
        forgetLastStart();
        startViewer(session(QStringLiteral("columns%1").arg(++n)), [px](FILINF* w) {
            if (px > 0) {
                QFont f = w->font();
                f.setPixelSize(px);
                w->setFont(f);
            }
        });
        ASSERT_TRUE(startupLoaded());
        QStringList looked;
        showEveryList([&](const char* name) {
            SCOPED_TRACE(name);
            auto* view = child<QTreeView>(name);
            ASSERT_TRUE(view);
            looked << QString::fromLatin1(name);
            QHeaderView* h = view->header();
            const QFontMetrics fm(h->font());
            for (int c = 0; c < h->count(); ++c) {
                if (view->isColumnHidden(c))
                    continue;
                const QString heading = view->model()->headerData(c, Qt::Horizontal).toString();
                // The heading's text with the margins the style gives it.
                EXPECT_GE(h->sectionSize(c), h->sectionSizeHint(c)) << heading.toStdString();
                EXPECT_GT(h->sectionSize(c), fm.horizontalAdvance(heading)) << heading.toStdString();
            }
        });
        EXPECT_EQ(looked.size(), 7);
        // Every result of the restore reads in full, the one of a folder
        // that is not there too; one naming a long file name may be cut,
        // and says itself whole when pointed at.
        auto* list9 = child<QTreeView>("list9");
        QStringList results;
        for (int r = 0; r < list9->model()->rowCount(); ++r) {
            const QModelIndex cell = list9->model()->index(r, 1);
            const QString text = cell.data().toString();
            results << text;
            if (list9->header()->sectionSize(1) < list9->sizeHintForIndex(cell).width()) {
                EXPECT_TRUE(text.startsWith(QLatin1String("Copied as "))) << text.toStdString();
                EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), text);
            }
        }
        EXPECT_TRUE(results.contains(QStringLiteral("Target Directory Does not Exist")))
            << results.join('|').toStdString();
        // The second time round the long name was taken.
        EXPECT_EQ(results.filter(QStringLiteral("Copied as Annual report")).size(), px > 0 ? 1 : 0)
            << results.join('|').toStdString();
        EXPECT_EQ(viewerEnded, 0);
        closeViewer();
    }
}

TEST_F(ViewerColumnsTest, ADamagedRecordTellsItsReasonWhenPointedAt)
{
    const QString d = session(QStringLiteral("damaged"));
    QFile list(d + QStringLiteral("/Fullbackuplist2.csv"));
    ASSERT_TRUE(list.open(QIODevice::Append));
    list.write("\"cut.doc\",\"5\"\r\n\"evil.doc\",\"5\",\"C:\\..\\..\\etc\\\",\"doc\",\"14/05/2011\"\r\n");
    list.close();
    QFile all(d + QStringLiteral("/Fulllist.csv"));
    ASSERT_TRUE(all.open(QIODevice::Append));
    all.write("\"short.doc\",\"5\",\"C:\\Docs\\\"\r\n");
    all.close();
    startViewer(d);
    ASSERT_TRUE(startupLoaded());

    // The reason, in the disc's file list and in the complete list, on any
    // cell of the record's row; a sound record has no such tip.
    auto tips = [this](const char* name, int nameColumn) {
        QStringList out;
        QAbstractItemModel* m = child<QTreeView>(name)->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            const QString shown = m->index(r, nameColumn).data().toString();
            const QString tip = m->index(r, nameColumn).data(Qt::ToolTipRole).toString();
            if (!shown.startsWith(QLatin1String("Damaged list record"))) {
                EXPECT_TRUE(tip.isEmpty()) << shown.toStdString();
                continue;
            }
            EXPECT_EQ(tip, shown);
            for (int c = 0; c < m->columnCount(); ++c)
                EXPECT_EQ(m->index(r, c).data(Qt::ToolTipRole).toString(), tip) << c;
            out << tip;
        }
        return out;
    };
    choose("Combo2", QStringLiteral("All Files"));
    const QStringList discTips = tips("List3", 0);
    ASSERT_EQ(discTips.size(), 2);
    EXPECT_EQ(discTips.filter(QStringLiteral("fields missing")).size(), 1) << discTips.join('|').toStdString();
    EXPECT_EQ(discTips.filter(QStringLiteral("not a drive folder")).size(), 1) << discTips.join('|').toStdString();
    button("Command11")->click();
    const QStringList setTips = tips("List8", 1);
    ASSERT_EQ(setTips.size(), 1);
    EXPECT_TRUE(setTips.first().contains(QLatin1String("fields missing"))) << setTips.first().toStdString();
}
