#pragma once

// Small helpers of the main-window tests: stand-ins for the windows of other
// folders, and writers of the stored state the main window reads.
#include "shell/ACCDATA.h"
#include "shell/Form.h"
#include "shell/Menu.h"
#include "shell/RunContext.h"
#include "support/Fixture.h"

#include <QAction>
#include <QMenu>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSystemTrayIcon>
#include <QWidget>

namespace menutest {

// A window of another folder: it has the requests the main window's road
// arms, and counts its loads.
class FakeWindow : public Form {
public:
    static inline QMap<QString, int> loads;
    FakeWindow(const QString& name, const QStringList& reqs, std::function<void()> onRequest = {})
        : Form(name)
    {
        for (const QString& r : reqs)
            addRequest(r, onRequest ? onRequest : [] {});
    }
    void onLoad() override { ++loads[formName()]; }
};

inline void registerFake(const QString& name, const QStringList& reqs = {}, std::function<void()> onRequest = {})
{
    forms::registerForm(name, [=] { return new FakeWindow(name, reqs, onRequest); });
}

// Stand-ins for the listing windows of the kinds this program does not hold
// yet (incremental, encrypted, large file), so a test sees the menu as it is
// once they are built.
inline void registerLaterKindWindows()
{
    for (const char* name : {"Incremental", "IncrementalAuto", "FilelistingMANEncrypt", "FilelistingAutoEncrypt",
                             "LargeFile"})
        registerFake(QLatin1String(name));
}

struct Row {
    int cdnum = 0;
    int currentcd = 0;
    const char* date = "00/00/0000";
    const char* numcd = "0";
};

// Writes the one row of a state table by column name.
inline void setRow(const char* table, const Row& r)
{
    ASSERT_TRUE(ACCDATA::WriteStateRow(QLatin1String(table), {{QStringLiteral("CDNUM"), r.cdnum},
                                                              {QStringLiteral("CURRENTCD"), r.currentcd},
                                                              {QStringLiteral("dateoflist"), QLatin1String(r.date)},
                                                              {QStringLiteral("numcd"), QLatin1String(r.numcd)}}))
        << table;
}

// Writes the rows of the four kinds: full, incremental, large file, encrypted.
inline void setStateRows(const Row& full, const Row& inc, const Row& large, const Row& enc)
{
    setRow("CDWRITE", full);
    setRow("CDWRITEINC", inc);
    setRow("CDWRITELGE", large);
    setRow("CDWRITEENC", enc);
}

// Makes a state table unreadable: its row is gone.
inline void removeRow(const char* table)
{
    ACCDATA::OpenFilesDatabase();
    ACCDATA::Recordset& rs = ACCDATA::DbRecordset();
    ASSERT_TRUE(rs.open(QLatin1String(table)));
    ASSERT_TRUE(rs.deleteAll());
    rs.close();
}

// The twelve drive slots HD1..NET4 of the table drives.
inline void setDrives(const QStringList& slotTexts)
{
    static const char* cols[12] = {"HD1", "HD2", "HD3", "HD4", "REM1", "REM2", "REM3", "REM4",
                                   "NET1", "NET2", "NET3", "NET4"};
    ACCDATA::OpenFilesDatabase();
    ACCDATA::Recordset& rs = ACCDATA::DbRecordset();
    ASSERT_TRUE(rs.open(QStringLiteral("drives")));
    for (int k = 0; k < 12; ++k)
        rs.setField(QLatin1String(cols[k]), k < slotTexts.size() ? slotTexts[k] : QStringLiteral("NONE"));
    ASSERT_TRUE(rs.update());
    rs.close();
}

// Stores the private key ("0": none) where the start-up reads it.
inline void storeKey(const QString& key)
{
    ACCDATA::OpenDataDatabase();
    ACCDATA::Recordset& rs = ACCDATA::DbRecordset();
    ASSERT_TRUE(rs.open(QStringLiteral("userdata")));
    rs.setField(QStringLiteral("UPASSWORD"), key);
    ASSERT_TRUE(rs.update());
    rs.close();
}

inline void setWriterAndKey(int writer, const QString& key)
{
    ACCDATA::SaveWriterIndexValue(writer, QString());
    storeKey(key);
    ctx().WriterIndex = writer;
    ctx().PrivateKey = key;
}

inline Menu* loadMenu()
{
    return forms::load<Menu>(QStringLiteral("Menu"));
}

// Whether the icon (or its stand-in where there is no notification area)
// is shown.
inline bool iconShown(Menu* m)
{
    if (m->trayIcon())
        return m->trayIcon()->isVisible();
    return m->standInWindow() && m->standInWindow()->isVisible();
}

inline QAction* item(Menu* m, const char* name)
{
    return m->item(QLatin1String(name));
}

// The Error column of every event-log row.
inline QStringList errorColumn(const QVector<QStringList>& rows)
{
    QStringList out;
    for (const QStringList& r : rows)
        out << r.value(6);
    return out;
}

} // namespace menutest
