// How the window shows a restore of many files: their rows and counts are
// shown together, a refresh of the window at a time, never row by row; a
// row says a file came back only once the file is there under the name it
// gives; and what the rows, counts and tips say at the end is what each file
// came to.
#include "ViewerFixture.h"

#include "disctools/Desktop.h"
#include "platform/Clock.h"
#include "viewer/DiscRestore.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QSignalSpy>

using viewer::FILINF;

namespace {

constexpr int kFolders = 12;
constexpr int kNames = 100;

} // namespace

class RestoreRefreshTest : public ViewerTest {
protected:
    void SetUp() override
    {
        ViewerTest::SetUp();
        disctools::setDesktop(&desktop);
    }
    void TearDown() override
    {
        closeViewer();
        platform::clock().setSpeed(m_speed);
        ViewerTest::TearDown();
        disctools::setDesktop(nullptr);
    }

    // A session of kFolders folders that each hold the same kNames names,
    // every file's bytes its own.
    QString session()
    {
        const QString d = discFolder(QStringLiteral("many"));
        writeNfo(d, QStringLiteral("FullBackup Manual"), QStringLiteral("1 of 1"), QStringLiteral("Dated 01/02/2024"));
        QVector<QStringList> records;
        for (int f = 0; f < kFolders; ++f) {
            for (int n = 0; n < kNames; ++n) {
                const QString name = QStringLiteral("note%1.txt").arg(n);
                const QByteArray bytes = QStringLiteral("folder %1, %2\n").arg(f).arg(name).toUtf8().repeated(1 + n % 7);
                const QString folder = QStringLiteral("C:\\Notes\\d%1\\").arg(f);
                records << rec(name, bytes.size(), folder, QStringLiteral("txt"));
                writeBytes(d + QStringLiteral("/txt/Notes/d%1/").arg(f) + name, bytes);
                m_bytes.insert(qMakePair(f, n), bytes);
            }
        }
        writeFullLists(d, records);
        return d;
    }

    disctools::RecordingDesktop desktop;
    QMap<QPair<int, int>, QByteArray> m_bytes; // (folder, name) -> the file's bytes
    double m_speed = platform::clock().speed();
};

TEST_F(RestoreRefreshTest, ManyFilesAreShownAFewRefreshesAtATimeAndARowSaysSuccessOnlyOnceItsFileIsThere)
{
    const QString d = session();
    FILINF* v = startViewer(d);
    ASSERT_TRUE(startupLoaded());
    choose("Combo2", QStringLiteral("All Files"));
    ASSERT_EQ(v->discFileModel()->count(), kFolders * kNames);
    v->List3_DblClick(); // every file ticked
    const QString target = tmpPath(QStringLiteral("one folder"));
    QDir().mkpath(target);
    button("Command2")->click();
    desktop.folders.push_back(target);
    child<QCheckBox>("Check2")->click();
    ASSERT_TRUE(button("Command8")->isEnabled());

    // Each change of the result list: the rows it names that say their file
    // came back must find the file there, under the name they give.
    auto* list9 = child<QTreeView>("list9");
    QAbstractItemModel* results = list9->model();
    int changes = 0;
    QStringList early;
    const QString copiedAs = QStringLiteral("Copied as ");
    auto nameOf = [&](int row) {
        const QString result = results->index(row, 1).data().toString();
        if (result == QLatin1String("Copy Success"))
            return results->index(row, 0).data().toString();
        return result.startsWith(copiedAs) ? result.mid(copiedAs.size()) : QString();
    };
    QObject::connect(results, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex& to) {
                         ++changes;
                         for (int row = from.row(); row <= to.row(); ++row) {
                             const QString name = nameOf(row);
                             if (!name.isEmpty() && !QFileInfo::exists(target + QLatin1Char('/') + name))
                                 early << name;
                         }
                     });
    // The window's refreshes at the program's own pace: a report of the
    // job at most every 40 ms.
    platform::clock().setSpeed(1.0);
    QSignalSpy ended(v, &FILINF::restoreEnded);
    QElapsedTimer run;
    run.start();
    button("Command8")->click();
    ASSERT_TRUE(waitUntil([&] { return ended.count() > 0; }, 300000));
    const qint64 ms = run.elapsed();

    EXPECT_EQ(early, QStringList());
    // A refresh of the list for each report at most: one every 40 ms, one
    // when each batch of files is on the disc (256 files at least) and one
    // at the end; never one for each file.
    const int files = kFolders * kNames;
    EXPECT_GE(changes, 1);
    EXPECT_LE(changes, ms / 40 + files / 256 + 3) << "in " << ms << " ms";

    // What the rows, counts and tips say at the end: each name back once
    // under its own name and under each number from 1 once, every file's
    // bytes under the name its row gives.
    ASSERT_EQ(results->rowCount(), files);
    QMap<QString, QList<int>> numbers;
    const viewer::ListStore& list = v->discList();
    for (int row = 0; row < files; ++row) {
        SCOPED_TRACE(row);
        const QString result = results->index(row, 1).data().toString();
        const QString tip = results->index(row, 1).data(Qt::ToolTipRole).toString();
        const QString own = results->index(row, 0).data().toString();
        const QString name = nameOf(row);
        ASSERT_FALSE(name.isEmpty()) << result.toStdString();
        // A numbered name tells itself whole when pointed at; a success
        // under the file's own name has no tip.
        EXPECT_EQ(tip, result == QLatin1String("Copy Success") ? QString() : result);
        EXPECT_EQ(results->index(row, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        const int number = name == own ? 0 : name.section(QLatin1Char('('), -1).section(QLatin1Char(')'), 0, 0).toInt();
        EXPECT_EQ(name, number == 0 ? own : viewer::restore::numberedName(own, QStringLiteral("txt"), number));
        numbers[own] << number;
        const quint32 record = static_cast<viewer::RestoreResultsModel*>(results)->rows()[size_t(row)].record;
        const int folder = list.folder(int(record)).section(QLatin1Char('d'), -1).chopped(1).toInt();
        const int n = own.mid(4).section(QLatin1Char('.'), 0, 0).toInt();
        QFile f(target + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_EQ(f.readAll(), m_bytes.value(qMakePair(folder, n))) << name.toStdString();
    }
    ASSERT_EQ(numbers.size(), kNames);
    for (auto it = numbers.begin(); it != numbers.end(); ++it) {
        std::sort(it->begin(), it->end());
        QList<int> expected;
        for (int k = 0; k < kFolders; ++k)
            expected << k;
        EXPECT_EQ(*it, expected) << it.key().toStdString();
    }
    EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden).size(), files);
    EXPECT_EQ(child<QLabel>("Label25")->text(), QString::number(files));
    EXPECT_EQ(child<QLabel>("Label23")->text(), QString::number(kNames));
    EXPECT_EQ(child<QLabel>("Label24")->text(), QString::number(files - kNames));
    EXPECT_EQ(child<QLabel>("Label14")->text(), QStringLiteral("0"));
    EXPECT_EQ(v->statusText(), QStringLiteral("Finished"));
    EXPECT_EQ(viewerEnded, 0);
}
