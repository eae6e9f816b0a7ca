// A scheduled start whose databases cannot be read: nobody is at the machine,
// so no box may wait for an answer and the agreement must never show. Each
// fault is logged with its reason and the run ends through the end-of-run
// request, with a status that tells a timer it failed. The real windows and
// databases.
#include "shell/ACCDATA.h"
#include "support/FreshDatabase.h"
#include "shell/Form.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"
#include "shell/Welcome.h"
#include "support/Fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

class ScheduledStartTest : public CorvaneTest {
public:
    // A first start's databases with a writer configured and the agreement
    // accepted, then the fault.
    void installWithWriter()
    {
        ACCDATA::SaveWriterIndexValue(0, QString());
        ctx().EulaAccepted = 1;
        ACCDATA::SaveEulaFlag();
        ACCDATA::ReadStateRow(QStringLiteral("CDWRITE")); // creates files.mde
        ACCDATA::CloseAll();
        resetContext();
        ctx().DataFolder = programDir();
    }
    void overwrite(const QString& db)
    {
        QFile f(binDir() + QLatin1Char('/') + db);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("this is not a database, whatever its name says");
    }
    void dropTable(const QString& db, const QString& table) { change(db, QStringLiteral("DROP TABLE ") + table); }
    void emptyTable(const QString& db, const QString& table) { change(db, QStringLiteral("DELETE FROM ") + table); }
    void change(const QString& db, const QString& sql)
    {
        {
            QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("drop"));
            d.setDatabaseName(binDir() + QLatin1Char('/') + db);
            ASSERT_TRUE(d.open());
            QSqlQuery q(d);
            ASSERT_TRUE(q.exec(sql));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("drop"));
    }
    QStringList logTexts()
    {
        QStringList out;
        for (const QStringList& r : logRows())
            out << r.value(6);
        return out;
    }
};

TEST_F(ScheduledStartTest, UnreadableDatabasesAreLoggedAndTheRunEndsWithoutABox)
{
    struct Case {
        const char* what;
        std::function<void(ScheduledStartTest&)> fault;
        QString row; // the start of the row that gives the reason
    };
    const Case cases[] = {
        {"settings database is no database", [](ScheduledStartTest& t) { t.overwrite(QStringLiteral("data.mde")); },
         QStringLiteral("The settings could not be read, the scheduled backup does not run - ")},
        {"state database is no database", [](ScheduledStartTest& t) { t.overwrite(QStringLiteral("files.mde")); },
         QStringLiteral("Unable to execute a Full Backup, its backup state CDWRITE could not be read")},
        {"full state table missing",
         [](ScheduledStartTest& t) { t.dropTable(QStringLiteral("files.mde"), QStringLiteral("CDWRITE")); },
         QStringLiteral("Unable to execute a Full Backup, its backup state CDWRITE could not be read")},
        // A table without its row is named with its database.
        {"settings row missing",
         [](ScheduledStartTest& t) { t.emptyTable(QStringLiteral("data.mde"), QStringLiteral("userdata")); },
         QStringLiteral("The settings could not be read, the scheduled backup does not run - The table userdata has "
                        "no row (data.mde)")},
        {"full state row missing",
         [](ScheduledStartTest& t) { t.emptyTable(QStringLiteral("files.mde"), QStringLiteral("CDWRITE")); },
         QStringLiteral("Backup state CDWRITE could not be read - The table CDWRITE has no row (files.mde)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forms::unloadAll();
        settle();
        ACCDATA::CloseAll();
        busymarker::dropHold();
        freshDatabase(databases::Data);
        freshDatabase(databases::Files);
        installWithWriter();
        c.fault(*this);
        ACCDATA::ClearLogs();
        boxes.clear();
        sys.calls.clear();
        programEnded = 0;
        lastExitStatus = -1;

        Welcome::setCommandLine(QStringLiteral("/full"));
        forms::load(QStringLiteral("Welcome"));
        bool agreementShown = false;
        QElapsedTimer t;
        t.start();
        ASSERT_TRUE(waitUntil(
            [&] {
                agreementShown = agreementShown || forms::isLoaded(QStringLiteral("EULA"));
                return programEnded > 0;
            },
            20000))
            << logTexts().join(QLatin1Char('|')).toStdString();
        // Ended by the program's own timers: a few seconds of its clock.
        EXPECT_LT(t.elapsed(), 5000);
        EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(agreementShown);
        EXPECT_FALSE(forms::isLoaded(QStringLiteral("InsertDiskAUTO")));
        EXPECT_EQ(lastExitStatus, 1);
        // The interactive program is started again, not waited for.
        EXPECT_EQ(sys.calls.filter(QStringLiteral("startWait")), QStringList());
        EXPECT_EQ(sys.calls.filter(QStringLiteral("nosplash")).size(), 1);
        const QStringList texts = logTexts();
        EXPECT_EQ(texts.filter(c.row).size(), 1) << texts.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(texts.filter(QStringLiteral("Continue Mode")).isEmpty());
        EXPECT_FALSE(busymarker::isSet());
    }
}

} // namespace
